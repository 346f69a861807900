#ifndef QVOPLUGINDIALOG_H
#define QVOPLUGINDIALOG_H

#include <QDialog>
#include <QIcon>
#include <QStringList>

class QLabel;
class QObject;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "Plugin Information": the plug-ins linked in statically and the plug-in
// files of the plug-in folder, each with the interface it implements.
class QvoPluginDialog : public QDialog
{
    Q_OBJECT

public:
    QvoPluginDialog(const QString& path, const QStringList& fileNames, QWidget* parent = nullptr);

private:
    void findPlugins(const QString& path, const QStringList& fileNames);
    void populateTreeWidget(QObject* plugin, const QString& text);
    void addItems(QTreeWidgetItem* pluginItem, const char* interfaceName, const QStringList& features);

    QLabel* m_pLabel = nullptr;
    QTreeWidget* m_pTreeWidget = nullptr;
    QPushButton* m_pOkButton = nullptr;
    QIcon m_interfaceIcon;
    QIcon m_featureIcon;
};

#endif // QVOPLUGINDIALOG_H
