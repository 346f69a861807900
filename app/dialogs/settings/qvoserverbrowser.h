#ifndef QVOSERVERBROWSER_H
#define QVOSERVERBROWSER_H

#include <QObject>
#include <QStringList>

#include <functional>

class QAbstractItemModel;
class QModelIndex;
class QvoWexProject;

// The address-space browser as the settings dialog's browser panel sees it:
// a session of its own on the server under test and the three models the
// panel shows (browse tree, attributes and references of the current node).
// The dialog makes one browser per opening of the panel and deletes it when
// the panel closes or the connection fails; deleting it ends its session.
//
// The browser itself is built on the script client classes; it plugs in by
// installing a factory (setFactory). Until one is installed the dialog's
// "Open Browser" button stays disabled and says why.
class QvoServerBrowser : public QObject
{
    Q_OBJECT

public:
    using Factory = std::function<QvoServerBrowser*(QvoWexProject* project, QObject* parent)>;

    // Installs the factory (an empty one: no browser).
    static void setFactory(Factory factory);
    static bool isAvailable();
    // A new browser for the project, or null when no factory is installed.
    static QvoServerBrowser* create(QvoWexProject* project, QObject* parent);

    explicit QvoServerBrowser(QObject* parent = nullptr);
    ~QvoServerBrowser() override;

    // Connects with the project's saved settings (blocking); false when that
    // failed, the reasons having gone out through newLog.
    virtual bool connectServer() = 0;
    // Fills the browse tree's top level.
    virtual void browseRoot() = 0;
    // The server's namespace table.
    virtual QStringList readNamespaceArray() = 0;

    // Owned by the browser; they live as long as it does.
    virtual QAbstractItemModel* addressSpaceModel() const = 0;
    virtual QAbstractItemModel* attributesModel() const = 0;
    virtual QAbstractItemModel* referencesModel() const = 0;

    // Reads the attributes and references of the browse-tree node into the
    // two models.
    virtual void showNode(const QModelIndex& browseIndex) = 0;

signals:
    // A message for the dialog's message line; red when bError is set.
    void newLog(const QString& message, bool bError);
};

#endif // QVOSERVERBROWSER_H
