// Help, About and the other information entry points of the main window,
// and the startup wizard.
#include "qvomainwindow.h"
#include "qvohelppages.h"

#include "opcua_proxystub.h"
#include "qvodialogs.h"
#include "qvoinstalledprojects.h"
#include "qvoplugindialog.h"
#include "qvostartupwizard.h"
#include "qvostorageengineinterface.h"

#include <QDir>
#include <QPluginLoader>

namespace
{
const char* const s_programVersion = "1.2.336.273";
} // namespace

bool QvoMainWindow::openFileInBrowser(const QString& path)
{
    return QvoHelpPages::open(path);
}

void QvoMainWindow::sltHelpContents()
{
    openFileInBrowser(QStringLiteral("index.htm"));
}

QString QvoMainWindow::aboutText(const QString& pluginPath, const QStringList& pluginFiles, const QString& stackVersion)
{
    // The last paragraph is left open on purpose: the plug-in lines are added to it, and it is
    // closed where the stack section begins.
    QString text = tr("<p><b>OPC Unified Architecture Kelvo</b></p><p>Version %1</p><p>Test Tool for OPC Unified "
                      "Architecture<br>Tests OPC UA servers and clients with scripts, over its own OPC UA "
                      "stack.</p><p><b>Plugins:</b>")
                       .arg(QLatin1String(s_programVersion));
    const QDir directory(pluginPath);
    for (const QString& fileName : pluginFiles) {
        // The loader goes without unloading: the program keeps using the plug-in.
        QPluginLoader loader(directory.absoluteFilePath(fileName));
        // instance() gives null for a file that cannot be loaded, and the cast gives null for a
        // plug-in of another kind; both are left out of the list without a message.
        if (auto* engine = qobject_cast<QvoStorageEngineInterface*>(loader.instance()))
            text += tr("<br>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;%1: %2 - V%3").arg(fileName, engine->name(), engine->version());
    }
    text += QLatin1String("</p><p><b>Ua Stack:</b><br>");
    // Empty parts are kept, so five backslashes always make six fields. "a\b\c\d\e\f" then shows
    // just "a", while "a\b" has two fields and is shown whole, with a line break for the
    // backslash.
    const QStringList fields = stackVersion.split(QLatin1Char('\\'), Qt::KeepEmptyParts);
    if (fields.size() == 6)
        text += QStringLiteral("Version:%1<br/>").arg(fields.first());
    else
        text += tr("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Version:<br/>") + QString(stackVersion).replace(QLatin1Char('\\'), QLatin1String("<br/>"))
            + QLatin1String("<br/>");
    return text + QLatin1String("</p>");
}

void QvoMainWindow::sltHelpAbout()
{
    QvoDialogs::information(this, tr("OPC Unified Architecture Kelvo"),
                            aboutText(m_pluginPath, m_pluginFiles, QString::fromUtf8(OpcUa_ProxyStub_GetVersion())));
}

void QvoMainWindow::sltHelpAboutQt()
{
    QvoDialogs::aboutQt(this, QString());
}

void QvoMainWindow::sltHelpPlugins()
{
    QvoPluginDialog dialog(m_pluginPath, m_pluginFiles, nullptr);
    QvoDialogs::exec(&dialog);
}

void QvoMainWindow::sltLaunchStartupWizard()
{
    // Handed to the wizard and read again once it is accepted. Declared first, it outlives the
    // wizard.
    StartupInfo info;
    QvoStartupWizard wizard(info, this);
    // A cancelled wizard leaves m_bShowStartupDialog as it was and opens no project.
    if (QvoDialogs::exec(&wizard) != QDialog::Accepted)
        return;
    m_bShowStartupDialog = info.showOnStartup;
    if (info.newProject)
        sltFileNew();
    else
        sltFileOpen();
}
