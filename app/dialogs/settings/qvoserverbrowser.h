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
// The browser itself is built on the script client classes
// (QvoAddressSpaceBrowser); tests may install another factory (setFactory).
class QvoServerBrowser : public QObject
{
    Q_OBJECT

public:
    using Factory = std::function<QvoServerBrowser*(QvoWexProject* project, QObject* parent)>;

    // Installs the factory; an empty one brings back the built-in browser.
    static void setFactory(Factory factory);
    // A new browser for the project.
    static QvoServerBrowser* create(QvoWexProject* project, QObject* parent);

    explicit QvoServerBrowser(QObject* parent = nullptr);
    ~QvoServerBrowser() override;

    // Starts connecting with the project's saved settings and returns; the
    // outcome comes as sigConnectFinished, from the event loop, the reasons
    // of a failure having gone out through newLog.
    virtual void beginConnect() = 0;
    // Ends the attempt that runs: no outcome comes. The browser stays busy
    // until what the attempt opened is closed.
    virtual void cancelConnect() = 0;
    virtual bool isConnecting() const = 0;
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
    // Whether a server call waits right now (events are processed meanwhile):
    // the browser must not be deleted then.
    virtual bool isBusy() const { return false; }
    // Deletes the browser at once when no call waits; otherwise once the
    // waiting call has returned and the code that made it has unwound. For
    // an owner that goes away first: it must no longer be the parent.
    void deleteWhenIdle();

signals:
    // A message for the dialog's message line; red when bError is set.
    void newLog(const QString& message, bool bError);
    void sigConnectFinished(bool connected);
    // A server call that waited has returned. Its caller may still be on
    // the stack and make the next call: act on it queued, and only when the
    // browser is no longer busy.
    void sigCallReturned();
};

#endif // QVOSERVERBROWSER_H
