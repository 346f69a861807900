#include "qvomainwindow.h"

#include "findtextdialog.h"
#include "qvodetailsnode.h"
#include "qvodialogs.h"
#include "qvoentrylimitdialog.h"
#include "qvologmodel.h"
#include "qvorunfiles.h"
#include "qvosamefile.h"
#include "qvosavefile.h"
#include "qvoinstalledprojects.h"
#include "qvoreaderwait.h"
#include "qvostandarderror.h"
#include "qvostatuscodetext.h"
#include "qvotextbrowser.h"
#include "qvowexproject.h"

#include <QTreeView>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

QvoMainWindow* QvoMainWindow::m_pMainWindow = nullptr;
bool QvoMainWindow::m_bSupressLogWarning = false;
bool QvoMainWindow::m_bSupressLogError = false;
bool QvoMainWindow::m_bSupressLogTimestamps = false;
bool QvoMainWindow::m_bSupressLogEntries = false;

namespace
{
const char* const s_applicationName = "OPC Unified Architecture Kelvo";
const char* const s_organizationName = "Brennic";
const char* const s_organizationDomain = "brennic.example";

QvoProxyServerFactory& proxyServerFactory()
{
    static QvoProxyServerFactory factory;
    return factory;
}

QSettings applicationSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                     QCoreApplication::applicationName());
}

// What updateGuiLockState does to one action in one column.
enum Lock
{
    Keep,
    On,
    Off
};

// Columns: no project; server test idle; a run in progress (server or client
// test); client test idle.
struct LockRow
{
    QAction* action;
    Lock noProject;
    Lock serverIdle;
    Lock running;
    Lock clientIdle;
};
} // namespace

QvoMainWindow::QvoMainWindow(const ApplicationCfg& cfg, const ProjectInfo& info, QWidget* parent)
    : QMainWindow(parent)
    , m_appCfg(cfg)
    , m_bHidden(info.hidden)
    , m_bClosesAfterRun(info.autorun && info.close)
    , m_strOutputRefusal(cfg.scriptOutput ? QvoRunFiles::outputRefusal(info, cfg.scriptOutputPath) : QString())
    , m_bOutputIsStderr(cfg.scriptOutput && m_strOutputRefusal.isEmpty() && qvoIsOpenAs(cfg.scriptOutputPath, STDERR_FILENO))
{
    // A hidden run gives the reader of a named pipe it writes time to start;
    // a window someone sees never waits for one.
    qvoSetPipeReaderWait(m_bHidden ? QvoUnattendedPipeReaderWait : 0);
    QCoreApplication::setApplicationName(QLatin1String(s_applicationName));
    QCoreApplication::setOrganizationDomain(QLatin1String(s_organizationDomain));
    QCoreApplication::setOrganizationName(QLatin1String(s_organizationName));

    initialize();
    m_projectInfo = info;
    readSettings();
    m_pActLangEnglish->setChecked(true);
    setupPlugins();
    createStatusBar();
    createDockWindows();
    initializeClientTrace();
    // The objects browser lists what scripts can use: an engine set up as
    // for a run, read once and taken down again.
    initializeScriptEngine();
    initializeObjectsModel();
    cleanupScriptEngine();
    setWindowTitle(QLatin1String(s_applicationName));
    fillMapWithErrorMessages(m_errorMessages);
    QvoDetailsNode::fillMetaTypeIdMap();
    createActions();
    m_pActSave->setEnabled(false);
    m_pActSaveAll->setEnabled(false);
    if (m_bFirstStart)
        setWindowState(Qt::WindowMaximized | Qt::WindowActive);
    if (m_bShowStartupDialog && !info.autorun)
        QTimer::singleShot(500, this, &QvoMainWindow::sltLaunchStartupWizard);
    loadHelpIndex();
    updateGuiLockState();
    if (info.autorun)
        QTimer::singleShot(1000, this, &QvoMainWindow::sltDoAutoRunTest);
    else if (!m_strOutputRefusal.isEmpty())
        log(Error, m_strOutputRefusal, QStringLiteral("QvoMainWindow"));
}

QvoMainWindow::~QvoMainWindow()
{
    // The window's own settings were taken when it closed, from the window
    // as the user left it; by now it is hidden and partly taken down.
    writeRecentProjects();
    cleanup();
    releaseDocuments();
}

void QvoMainWindow::initialize()
{
    m_pMainWindow = this;
    QvoApplicationInterface::setInstance(this);
    setupUi(this);
    m_guiState = GuiNoProject;
    m_runState = RunIdle;
    m_pFindTextDialog = new FindTextDialog(this);
    connect(m_pFindTextDialog, &FindTextDialog::find, this, &QvoMainWindow::sltFindText);
}

void QvoMainWindow::cleanup()
{
    // The proxy server's stack threads may log until they have stopped: they
    // end while the window is still the application interface and its log
    // model still exists.
    // The hooks it calls run in the script engine, which goes after it.
    stopProxyServer();
    m_pMainWindow = nullptr;
    delete m_pFindTextDialog;
    m_pFindTextDialog = nullptr;
    closeProject();
    if (m_pOutputWidget)
        m_pOutputWidget->clear();
    // Connections a script left open close with its engine; their stack
    // threads log until then, and some until the stack itself stops.
    cleanupScriptEngine();
    // The last lines reach the -o file while a failure to write them still
    // counts for the run.
    if (m_pOutputWidget)
        m_pOutputWidget->flushToFile();
    // Once no thread can log into the window any more, the log goes.
    if (QvoApplicationInterface::instance() == this)
        QvoApplicationInterface::setInstance(nullptr);
    delete m_pLogModel;
    m_pLogModel = nullptr;
    // The user's word to give up waits was for this window's close.
    qvoGiveUpReaderWaits(false);
}

void QvoMainWindow::createStatusBar()
{
    m_pProgressBar = new QProgressBar(this);
    m_pProgressBar->setMaximumWidth(250);
    m_pProgressBar->setRange(0, 1);
    m_pProgressBar->setValue(0);
    statusBar()->addPermanentWidget(m_pProgressBar);
    statusBar()->showMessage(tr("Ready"), 0);
}

void QvoMainWindow::loadHelpIndex()
{
    const QString path = QDir::cleanPath(
        QDir(QvoInstalledProjects::programDirectory()).absoluteFilePath(QStringLiteral("./help/helpindex.html")));
    QFile file(path);
    // Without a help index the Help dock stays empty.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    m_pHelpBrowser->setHtmlText(QTextStream(&file).readAll());
}

QvoMainWindow* QvoMainWindow::mainWindow()
{
    return this;
}

QvoWexProject* QvoMainWindow::project()
{
    return m_pProject;
}

void QvoMainWindow::log(QvoLogLevel level, const QString& message, const QString& source)
{
    // No model before the docks exist and after clean-up: the entry is dropped.
    if (QvoLogModel* model = m_pLogModel)
        model->addLog(level, source + QLatin1String(": ") + message);
    // Nobody sees the Trace of a hidden window: its warnings and errors go
    // where an unattended run is read.
    if ((m_bHidden || m_bClosesAfterRun) && level >= Warning)
        reportHidden(level, message, source);
}

// Nobody answers a message box in a run of the command line: there the
// report goes where the run is read (log() above) and worsens its exit code.
// A window a person saves or closes tells them, also after a run the
// command line started: a Trace row shows only the start of a long report,
// and a closing window's Trace goes with it.
void QvoMainWindow::reportFileProblem(QvoLogLevel level, const QString& message, const QString& source)
{
    log(level, message, source);
    if (m_iFileProblemResult != -1)
        m_iFileProblemResult = level >= Error ? -1 : 1;
    if (m_bHidden || unattended() || (m_projectInfo.autorun && !m_bSaving))
        return;
    const QString title = tr("Project files");
    if (level >= Error)
        QvoDialogs::critical(this, title, message);
    else
        QvoDialogs::warning(this, title, message);
}

void QvoMainWindow::reportFileNotWritten(const QString& message, const QString& source)
{
    log(Error, message, source);
    m_iFileProblemResult = -1;
    if (QThread::currentThread() == thread())
        recordOutputFailure();
    // A window started from a terminal also tells it there, as an
    // unattended run does (log() above): the exit code it worsens is read there.
    if (!m_bHidden && !m_bClosesAfterRun)
        reportHidden(Error, message, source);
}

int QvoMainWindow::getTestResult() const
{
    const int run = m_projectInfo.testResult;
    if (run < 0 || m_iFileProblemResult < 0)
        return -1;
    return std::max(run, m_iFileProblemResult);
}

// Any thread: one write per line on standard error, and the Script Output
// model (and with it the -o file) takes lines from any thread.
void QvoMainWindow::reportHidden(QvoLogLevel level, const QString& message, const QString& source)
{
    const bool error = level >= Error;
    const QString line = QStringLiteral("%1: %2: %3").arg(error ? tr("Error") : tr("Warning"), source, message);
    // Once: a hidden window's copy in Script Output reaches an -o file that
    // is standard error itself.
    if (!m_bHidden || !m_bOutputIsStderr)
        QvoStandardError::instance().say(line);
    // A window someone sees has its Trace; only a hidden one copies it to Script Output.
    if (!m_bHidden)
        return;
    if (QvoOutputWidget* output = m_pOutputWidget)
        output->addEntry(line, error ? QvoOutputWidget::Error : QvoOutputWidget::Warning);
}

// What makes a run warn or fail is in its results, which the exit code is
// read from; Script Output says why.
void QvoMainWindow::output(const QString& text, QvoOutputWidget::Severity severity)
{
    if (severity == QvoOutputWidget::Warning)
        addRunFinding(QvoTestResult::Warning, text);
    else if (severity == QvoOutputWidget::Error)
        addRunFinding(QvoTestResult::Error, text);
    showOutput(text, severity);
}

void QvoMainWindow::showOutput(const QString& text, QvoOutputWidget::Severity severity)
{
    m_pOutputWidget->addEntry(text, severity);
}

QString QvoMainWindow::errorMessage(unsigned int code) const
{
    return statusCodeText(m_errorMessages, code);
}

QvoStorageEngineInterface* QvoMainWindow::getStorageEngine(const QString& name) const
{
    return m_storageEngines.value(name, nullptr);
}

void QvoMainWindow::setProxyServerFactory(QvoProxyServerFactory factory)
{
    proxyServerFactory() = std::move(factory);
}

void QvoMainWindow::stopProxyServer()
{
    if (!m_pUaServer)
        return;
    m_pUaServer->shutdown();
    delete m_pUaServer;
    m_pUaServer = nullptr;
}

void QvoMainWindow::changeGuiLayout(QvoMainWindow::GuiState state)
{
    if (m_guiState == GuiServerTest)
        m_windowStateServerTest = saveState(0);
    else if (m_guiState == GuiClientTest)
        m_windowStateClientTest = saveState(0);

    if (state == GuiServerTest) {
        if (m_bServerTestGuiHasBeenStarted) {
            const QByteArray saved = m_windowStateServerTest;
            layOutWhenSized([this, saved]() { restoreState(saved, 0); });
        } else {
            m_pClientTraceDock->setVisible(false);
            m_pObjectsDock->setVisible(true);
            m_pObjectPropertiesDock->setVisible(true);
            layOutWhenSized([this]() { layOutFirstDocks(); });
        }
        m_bServerTestGuiHasBeenStarted = true;
    } else if (state == GuiClientTest) {
        if (m_bClientTestGuiHasBeenStarted) {
            const QByteArray saved = m_windowStateClientTest;
            layOutWhenSized([this, saved]() { restoreState(saved, 0); });
        } else {
            m_pObjectsDock->setVisible(false);
            m_pObjectPropertiesDock->setVisible(false);
            removeDockWidget(m_pClientTraceDock);
            addDockWidget(Qt::TopDockWidgetArea, m_pClientTraceDock);
            m_pClientTraceDock->setVisible(true);
            layOutWhenSized([this]() { layOutFirstDocks(); });
        }
        m_bClientTestGuiHasBeenStarted = true;
    }
}

void QvoMainWindow::sltChangeGuiState(QvoMainWindow::GuiState state)
{
    changeGuiLayout(state);
    stopProxyServer();
    if (state == GuiClientTest)
        startProxyServer();
    m_guiState = state;
    updateGuiLockState();
}

void QvoMainWindow::startProxyServer()
{
    if (m_pUaServer)
        return;
    const QvoProxyServerFactory& factory = proxyServerFactory();
    if (!factory) {
        reportNotAvailable("QvoMainWindow::sltChangeGuiState(): client-test proxy server");
        return;
    }
    m_pUaServer = factory(this);
    // The proxy server logs its own failures. A new server records; it must
    // not while the record toggle says it does not.
    if (m_pUaServer) {
        if (!m_pActClientTraceRecord->isChecked())
            m_pUaServer->setTraceEnabled(false);
        m_pUaServer->startup();
    }
}

void QvoMainWindow::setRunState(int runState)
{
    // Each run where lines are left out gets its own Warning.
    if (m_runState == RunIdle && runState != RunIdle) {
        m_bRanInProject = true;
        if (m_pOutputWidget)
            m_pOutputWidget->newRun();
    }
    m_runState = runState;
    updateGuiLockState();
}

void QvoMainWindow::updateGuiLockState()
{
    const LockRow rows[] = {
        {m_pActRunToFirstError, Off, On, Off, Off},
        {m_pActStartDebugRun, Off, On, Off, Off},
        {m_pActStartCurrent, Off, On, Off, On},
        {m_pActStartCurrentDebug, Off, On, Off, Off},
        {m_pActResultsClear, Off, On, Off, On},
        {m_pActProjectProperties, Off, On, Off, On},
        {m_pActStopRun, Off, Off, On, Off},
        {m_pActNew, Keep, On, Off, On},
        {m_pActOpen, Keep, On, Off, On},
        {m_pActSave, Keep, On, Off, On},
        {m_pActSaveAll, Keep, On, Off, On},
        {m_pActImport, Keep, On, Off, On},
        {m_pActExport, Off, On, Off, On},
        {m_pActSaveSelection, Off, On, Off, Keep},
        {m_pActLoadSelection, Off, On, Off, Keep},
        {m_pMenuRecentProjects->menuAction(), On, On, Off, Keep},
    };

    const bool idle = m_runState == RunIdle;
    const bool running = m_runState >= RunToFirstError && m_runState <= RunScriptFiles;
    for (const LockRow& row : rows) {
        Lock lock = Keep;
        if (m_guiState == GuiNoProject)
            lock = row.noProject;
        else if (running)
            lock = row.running;
        else if (idle && m_guiState == GuiServerTest)
            lock = row.serverIdle;
        else if (idle && m_guiState == GuiClientTest)
            lock = row.clientIdle;
        if (lock != Keep)
            row.action->setEnabled(lock == On);
    }
    m_pMenuRecentProjects->setEnabled(m_pMenuRecentProjects->menuAction()->isEnabled());
}

void QvoMainWindow::readSettings()
{
    QSettings settings = applicationSettings();
    settings.beginGroup(QStringLiteral("MainWindow"));
    m_bFirstStart = settings.value(QStringLiteral("FirstStart"), true).toBool();
    m_bShowStartupDialog = settings.value(QStringLiteral("ShowStartupDialog"), true).toBool();
    m_bServerTestGuiHasBeenStarted = settings.value(QStringLiteral("ServerTestGuiHasBeenStarted"), false).toBool();
    m_bClientTestGuiHasBeenStarted = settings.value(QStringLiteral("ClientTestGuiHasBeenStarted"), false).toBool();
    // A hidden run keeps pace with the reader of a pipe or stream it writes
    // however slow; a window fails the write once the reader took nothing
    // for this long (milliseconds), rather than wait for ever.
    const int stalledWait = settings.value(QStringLiteral("StalledReaderWait"), QvoShownStalledReaderWait).toInt();
    qvoSetStalledReaderWait(m_bHidden ? 0 : stalledWait > 0 ? stalledWait : QvoShownStalledReaderWait);
    // The layouts are applied when their mode is entered.
    const QVariant serverState = settings.value(QStringLiteral("windowStateServerTest"));
    if (serverState.isValid())
        m_windowStateServerTest = serverState.toByteArray();
    const QVariant clientState = settings.value(QStringLiteral("windowStateClientTest"));
    if (clientState.isValid())
        m_windowStateClientTest = clientState.toByteArray();
    const QVariant geometry = settings.value(QStringLiteral("windowGeometry"));
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
    settings.endGroup();
    m_recentProjects.read(settings);
}

void QvoMainWindow::saveWindowSettings()
{
    // A hidden run's window was never seen: its size and docks are no
    // layout of the user's, and the next start must not inherit them.
    if (m_bHidden)
        return;
    QSettings settings = applicationSettings();
    settings.beginGroup(QStringLiteral("MainWindow"));
    settings.setValue(QStringLiteral("FirstStart"), false);
    settings.setValue(QStringLiteral("ShowStartupDialog"), m_bShowStartupDialog);
    settings.setValue(QStringLiteral("ServerTestGuiHasBeenStarted"), m_bServerTestGuiHasBeenStarted);
    settings.setValue(QStringLiteral("ClientTestGuiHasBeenStarted"), m_bClientTestGuiHasBeenStarted);
    // The layout on screen belongs to the current mode; no project counts as
    // client test.
    if (m_guiState == GuiServerTest) {
        settings.setValue(QStringLiteral("windowStateServerTest"), saveState(0));
        settings.setValue(QStringLiteral("windowStateClientTest"), m_windowStateClientTest);
    } else {
        settings.setValue(QStringLiteral("windowStateClientTest"), saveState(0));
        settings.setValue(QStringLiteral("windowStateServerTest"), m_windowStateServerTest);
    }
    // The normal geometry with the maximized or full-screen flag.
    settings.setValue(QStringLiteral("windowGeometry"), saveGeometry());
    settings.endGroup();
}

void QvoMainWindow::writeRecentProjects()
{
    // A hidden run is no project the desk user opened: their list stays as
    // it was, as their layout does.
    if (m_bHidden)
        return;
    QSettings settings = applicationSettings();
    m_recentProjects.write(settings);
}

void QvoMainWindow::addRecentProject(const ProjectInfo& info)
{
    m_recentProjects.add(info);
    updateRecentProjectActions();
}

void QvoMainWindow::deleteRecentProject(const ProjectInfo& info)
{
    m_recentProjects.remove(info);
    updateRecentProjectActions();
}

void QvoMainWindow::updateRecentProjectActions()
{
    const QList<ProjectInfo>& projects = m_recentProjects.list();
    for (int i = 0; i < QvoRecentProjects::MenuEntries; ++i) {
        QAction* action = m_recentProjectActions[i];
        if (!action)
            continue;
        action->setText(i < projects.size() ? projects.at(i).projectFile : QString());
        action->setVisible(i < projects.size());
    }
}

void QvoMainWindow::sltTraceClear()
{
    if (m_pLogModel)
        m_pLogModel->clear();
}

// Proposed beside the open project, whose run the log tells of; the
// program's folder holds no user's files.
void QvoMainWindow::sltTraceSaveAs()
{
    const QDir folder = m_pProject ? m_pProject->projectDirectory() : QDir(QCoreApplication::applicationDirPath());
    const QString fileName = askSaveAsFile(this, tr("Save trace as..."), folder.filePath(QStringLiteral("UaZelTrace.log")),
                                           tr("Log files (*.log)"));
    if (fileName.isEmpty() || !m_pLogModel)
        return;
    // The log tells of a write that failed itself.
    QString reason;
    if (!m_pLogModel->save(fileName, &reason))
        reportSaveFailures({tr("\"%1\": %2").arg(QDir::toNativeSeparators(fileName), reason)});
}

// Every Save as... of the window and of the project asks here: one list of
// the files it never writes, looked at before the question whether to
// replace a file that is there.
QString QvoMainWindow::askSaveAsFile(QWidget* parent, const QString& caption, const QString& proposed,
                                     const QString& filter, const QStringList& kept)
{
    const auto refusal = [this, &kept](const QString& path) {
        for (const QString& file : kept) {
            if (!file.isEmpty() && qvoIsSameFile(path, file))
                return QString();
        }
        return saveAsRefusal(path);
    };
    const QString path = QvoDialogs::getSaveFileName(parent, caption, proposed, filter,
                                                     [&refusal](const QString& file) { return !refusal(file).isEmpty(); });
    const QString reason = path.isEmpty() ? QString() : refusal(path);
    if (reason.isEmpty())
        return path;
    reportSaveAsFailed(tr("Can't save to \"%1\": %2").arg(path, reason), path, reason,
                       QStringLiteral("QvoMainWindow::askSaveAsFile()"));
    return QString();
}

QString QvoMainWindow::saveAsRefusal(const QString& path) const
{
    // The files of the project as it is open now, and the scripts of the
    // run the command line gave.
    ProjectInfo files;
    if (m_pProject) {
        files.projectFile = m_pProject->settingsFile();
        files.selectionFile = m_pProject->selectionFile();
        files.resultFile = m_pProject->resultsFile();
        files.scriptFiles = m_projectInfo.scriptFiles;
    }
    return QvoRunFiles::saveRefusal(files, path);
}

void QvoMainWindow::reportSaveAsFailed(const QString& logText, const QString& path, const QString& reason,
                                       const QString& source)
{
    log(Error, logText, source);
    reportSaveFailures({tr("\"%1\": %2").arg(QDir::toNativeSeparators(path), reason)});
}

void QvoMainWindow::sltTraceSettings()
{
    if (!m_pLogModel)
        return;
    auto* dialog = new QvoEntryLimitDialog(
        tr("Trace Settings"), tr("Max. Trace Entries: "),
        tr("Maximum number of trace entries to keep.\nValue between 1 and 1'000'000."), 1000000,
        m_pLogModel->maxEntries());
    dialog->addLevelChoice(m_pLogModel->level());
    if (QvoDialogs::exec(dialog) == QDialog::Accepted) {
        m_pLogModel->setLevel(dialog->level());
        m_pLogModel->setMaxEntries(dialog->maxEntries());
    }
    delete dialog;
}
