// The project's life in the main window: loading, binding the docks to the
// project's models, opening by path and from the recent list, saving,
// selection files, closing, and the storage plug-ins the project needs.
#include "qvomainwindow.h"

#include "qvocolumnfit.h"
#include "qvoconformancemodel.h"
#include "qvoinstalledprojects.h"
#include "qvolibmodel.h"
#include "qvonewprojectdialog.h"
#include "qvoupgradedialog.h"
#include "qvoprofilemodel.h"
#include "qvoprojectcertificate.h"
#include "qvodialogs.h"
#include "qvoresultmodel.h"
#include "qvoresultview.h"
#include "qvosavefile.h"
#include "qvoclienttraceinterface.h"
#include "qvowaitcursor.h"
#include "qvowexproject.h"
#include "qvotabwidget.h"
#include "qvouserfile.h"
#include "scriptedit.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCloseEvent>
#include <QScriptEngine>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QTreeView>

#include <utility>

namespace
{
const char* const s_projectFilter = QT_TRANSLATE_NOOP("QvoMainWindow", "UAZEL Project (*.zel.xml);;All Files (*.*)");
const char* const s_selectionFilter = "SelectionFile (*.selection.xml);;All Files (*.*)";

// What a write given up for Open or a recent project says: the window stays.
QString givenUpToOpen()
{
    return QvoMainWindow::tr("given up to open another project");
}

QString& pluginBaseDirectory()
{
    static QString directory;
    return directory;
}
} // namespace

void QvoMainWindow::setPluginBaseDirectory(const QString& directory)
{
    pluginBaseDirectory() = directory;
}

void QvoMainWindow::setupPlugins()
{
    if (pluginBaseDirectory().isEmpty())
        m_pluginLoader.loadPlugins();
    else
        m_pluginLoader.loadPlugins(pluginBaseDirectory());
    m_pluginPath = m_pluginLoader.path();
    m_pluginFiles = m_pluginLoader.filenames();
    m_storageEngines = m_pluginLoader.storageEngines();
}

void QvoMainWindow::bindProjectViews()
{
    m_pProfileView->setModel(m_pProject->profileModel());
    m_pProfileView->expandToDepth(0);
    m_pConformanceView->setModel(m_pProject->conformanceModel());
    m_pLibraryView->setModel(m_pProject->libModel());
    m_pResultView->setModel(m_pProject->resultModel());
    // The names show in full from the start, not only once a folder opens.
    QvoColumnFit::onFirstFill(m_pConformanceView, [this]() { sltConformanceViewExpanded(); });
    QvoColumnFit::onFirstFill(m_pLibraryView, [this]() { sltLibViewExpanded(); });
    bindClientTraceView();
    m_resultsClearConnection = connect(m_pActResultsClear, &QAction::triggered, m_pProject->resultModel(),
                                       &QvoResultModel::clear);
}

void QvoMainWindow::unbindProjectViews()
{
    disconnect(m_resultsClearConnection);
    unbindClientTraceView();
    for (QTreeView* view : {m_pProfileView, m_pConformanceView, m_pLibraryView,
                            static_cast<QTreeView*>(m_pResultView), m_pClientTraceView})
        view->setModel(nullptr);
}

bool QvoMainWindow::loadProject(const ProjectInfo& requested, bool silent)
{
    // The caller may hand in the window's own descriptor, which this replaces.
    const ProjectInfo info = requested;
    const QString source = QStringLiteral("QvoMainWindow::loadProject()");
    bool loaded = false;
    {
        QvoWaitCursor cursor;
        if (!QFileInfo(info.projectFile).isFile() || qvoIsSpecialFile(info.projectFile)) {
            closeProject();
            log(Error,
                QFileInfo::exists(info.projectFile)
                    ? tr("Project file is no regular file (%1): \"%2\"")
                          .arg(qvoFileKindText(info.projectFile), info.projectFile)
                    : tr("Project file does not exist: \"%1\"").arg(info.projectFile),
                source);
            deleteRecentProject(info);
            sltChangeGuiState(GuiNoProject);
            return false;
        }

        // The new project is read whole before the open one goes: a project
        // that cannot be read leaves the window as it was.
        auto* project = new QvoWexProject(this);
        // A run that closes itself keeps its recorded calls only with -k; a
        // window that stays open keeps them for the person using it.
        project->setClientTraceKept(info.keepClientTrace || !unattended());
        project->setClientTraceRollsOver(info.keepClientTrace && unattended());
        project->setSettingsFile(info.projectFile);
        project->setSelectionFile(info.selectionFile);
        // A selection given on the command line is read as it is given.
        if (info.selectionIsInput)
            project->setInputSelectionFile(info.selectionFile);
        project->setResultsFile(info.resultFile);
        loaded = project->loadFromCurrentDir();
        if (!loaded) {
            const QString reason = project->loadError();
            delete project;
            resumeProxyServer();
            log(Error, tr("Could not load project: \"%1\"").arg(info.projectFile), source);
            deleteRecentProject(info);
            if (!silent && !m_projectInfo.hidden)
                QvoDialogs::warning(this, tr("Could not load project"),
                                    tr("The project \"%1\" cannot be opened.\n%2").arg(info.projectFile, reason));
            return false;
        }

        // The proxy server records into the project's client trace until it
        // has stopped.
        closeProject();
        m_pProject = project;
        m_bProjectOpened = true;
        m_bRanInProject = false;
        bindProjectViews();
        setWindowTitle(tr("%1 - %2").arg(QStringLiteral("OPC Unified Architecture Kelvo"), info.projectFile));
        sltChangeGuiState(m_pProject->projectType() == QvoWexProject::ServerProject ? GuiServerTest : GuiClientTest);
        addRecentProject(info);
        m_pConformanceView->resizeColumnToContents(0);

        // Opened or just created: what its certificate settings name and
        // is missing is made now, so that connections work.
        QvoProjectCertificate(*m_pProject).makeMissing();
        // The exit code stays that of the runs so far: a project opened
        // after a failed run does not turn it into a success.
        const int testResult = m_projectInfo.testResult;
        m_projectInfo = info;
        m_projectInfo.testResult = testResult;
        m_pProject->loadSelection();
        m_pProject->conformanceModel()->m_bModified = false;
        m_projectInfo.buildProjectDir();
        m_projectInfo.isServer = m_guiState == GuiServerTest;
    }
    if (silent)
        return loaded;

    bool newer = false;
    QString installedPath;
    if (m_pProject && checkUpdateAvailable(*m_pProject, newer, installedPath) && newer
        && QvoDialogs::information(this, QStringLiteral("Newer scripts are available"),
                                   QStringLiteral("A newer version of the test scripts is installed.\nDo you want to "
                                                  "automatically update the current project?\nThe installed scripts "
                                                  "replace the project's copies of them; your own conformance units, "
                                                  "scripts and settings are kept, and the project as it is now is "
                                                  "first backed up in a folder inside it."),
                                   QMessageBox::Ok | QMessageBox::Cancel)
               == QMessageBox::Ok) {
        QvoUpgradeDialog upgrade(m_projectInfo.projectFile, installedPath, this);
        QvoDialogs::exec(&upgrade);
        // The upgrade changed the project folder (or put it back): the open
        // project is read again from it.
        if (upgrade.started())
            return loadProject(m_projectInfo, true);
    }
    return loaded;
}

// The open project stays after all (its save failed, another could not be
// read): its proxy, stopped for the save, serves its clients again.
void QvoMainWindow::resumeProxyServer()
{
    if (m_pProject && m_guiState == GuiClientTest)
        startProxyServer();
}

void QvoMainWindow::closeProject()
{
    if (!m_pProject)
        return;
    stopProxyServer();
    unbindProjectViews();
    detachDocumentsFromProject();
    m_pProject->clear();
    delete m_pProject;
    m_pProject = nullptr;
}

bool QvoMainWindow::saveModifiedProject(bool proxyStopped)
{
    if (!m_pProject)
        return true;
    // Calls recorded a moment ago count as changes too.
    if (QvoClientTraceInterface* clientTrace = m_pProject->clientTraceModel())
        clientTrace->flushPending();
    // The user is asked before anything ends: Cancel leaves the calls the
    // proxy holds held and the -o file open. What their end would add (the
    // faults of the held calls, an -o file given up) is a change to ask
    // about.
    const bool ask = !unattended() && (m_pProject->isModified() || recordsWouldChange());
    const QMessageBox::StandardButton answer = ask ? askToSaveProject() : QMessageBox::NoButton;
    if (answer == QMessageBox::Cancel)
        return false;
    proxyStopped = endProjectRecords() || proxyStopped;
    if (QvoClientTraceInterface* clientTrace = m_pProject->clientTraceModel())
        clientTrace->flushPending();
    if (!m_pProject->isModified() || answer == QMessageBox::Discard)
        return true;
    if (unattended()) {
        log(Error, tr("The project has unsaved changes; they are discarded."),
            QStringLiteral("QvoMainWindow::saveModifiedProject()"));
        return true;
    }
    // A call that came after the question was answered at the stop: asked
    // about now, as nothing more can end.
    const QMessageBox::StandardButton late = ask ? answer : askToSaveProject();
    // A save that fails keeps the project open: the user may save elsewhere
    // or discard knowingly.
    if (late == QMessageBox::Save) {
        if (saveProjectFiles(proxyStopped ? tr("The calls the proxy server held were answered with BadShutdown "
                                               "before the save. The project stays open, and its proxy server "
                                               "serves clients again.")
                                          : QString()))
            return true;
    } else if (late == QMessageBox::Discard) {
        return true;
    }
    // The project stays open, and its proxy serves again.
    resumeProxyServer();
    return false;
}

QMessageBox::StandardButton QvoMainWindow::askToSaveProject()
{
    if (m_closeAnswer != QMessageBox::NoButton)
        return std::exchange(m_closeAnswer, QMessageBox::NoButton);
    // Nothing the answer decides about starts while the box is up.
    holdHooks(true);
    const QMessageBox::StandardButton answer =
        QvoDialogs::question(this, tr("Project is modified"), tr("The project has been changed.\nSave changes?"),
                             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
    holdHooks(false);
    return answer;
}

bool QvoMainWindow::decideCloseUnderHook()
{
    if (!closeAllOpenFiles())
        return false;
    if (!m_pProject || unattended())
        return true;
    if (QvoClientTraceInterface* clientTrace = m_pProject->clientTraceModel())
        clientTrace->flushPending();
    if (!m_pProject->isModified() && !recordsWouldChange())
        return true;
    const QMessageBox::StandardButton answer = askToSaveProject();
    if (answer != QMessageBox::Save && answer != QMessageBox::Discard)
        return false;
    m_closeAnswer = answer;
    return true;
}

void QvoMainWindow::holdHooks(bool held)
{
    if (m_pUaServer)
        m_pUaServer->holdHooks(held);
}

void QvoMainWindow::endHooks(bool ended)
{
    if (m_pUaServer)
        m_pUaServer->endHooks(ended);
}

bool QvoMainWindow::recordsWouldChange()
{
    return (m_pUaServer && m_pUaServer->holdsCalls()) || (m_pOutputWidget && m_pOutputWidget->holdsLinesForFile());
}

bool QvoMainWindow::endProjectRecords()
{
    const bool proxyStopped = m_pUaServer != nullptr;
    stopProxyServer();
    if (!m_pOutputWidget)
        return proxyStopped;
    m_pOutputWidget->flushToFile();
    // The failure belongs to the run whose lines it lost: the one under
    // way, else the last one this project ran.
    if (m_pOutputWidget->fileProblem().isEmpty() || m_bOutputFailureRecorded || !m_pProject)
        return proxyStopped;
    QvoResultNode* run = m_pProject->runNode();
    if (!run && m_bRanInProject)
        run = lastRunNode();
    if (run)
        recordOutputFailure(run);
    return proxyStopped;
}

bool QvoMainWindow::saveProjectFiles(const QString& note)
{
    const QScopedValueRollback<bool> saving(m_bSaving, true);
    QStringList failures;
    {
        QvoWaitCursor cursor;
        if (!m_pProject->saveToCurrentDir())
            failures << m_pProject->saveErrors();
        if (!m_pProject->saveSelection())
            failures << m_pProject->saveErrors();
    }
    reportSaveFailures(failures, note);
    return failures.isEmpty();
}

// Each file that could not be written, with the reason: in the Trace (and
// so on stderr for a hidden window) and, for the user, in one message.
void QvoMainWindow::reportSaveFailures(const QStringList& failures, const QString& note)
{
    if (failures.isEmpty())
        return;
    // The project has logged each file with its reason (and failed an
    // unattended run); the window tells the user once.
    if (unattended())
        return;
    QString text = tr("These files could not be written:\n%1").arg(failures.join(QLatin1Char('\n')));
    if (!note.isEmpty())
        text += QLatin1String("\n\n") + note;
    QvoDialogs::warning(this, tr("Save failed"), text);
}

bool QvoMainWindow::closeFile()
{
    if (!closeAllOpenFiles())
        return false;
    if (!saveModifiedProject())
        return false;
    closeProject();
    return true;
}

void QvoMainWindow::sltFileOpen()
{
    if (deferWhileReadersWait([this]() { sltFileOpen(); }, givenUpToOpen()))
        return;
    const QList<ProjectInfo>& recent = m_recentProjects.list();
    const QString start = recent.isEmpty() ? QString() : recent.first().projectFile;
    const QString path = QvoDialogs::getOpenFileName(this, tr("Open Project"), start, tr(s_projectFilter),
                                                     QFileDialog::ReadOnly);
    if (path.isEmpty())
        return;
    if (QvoInstalledProjects::containsPath(path)) {
        QvoDialogs::warning(this, tr("Invalid Path"),
                            tr("It is not allowed to open the default project. Please select an existing project "
                               "you created before or create a new project."));
        log(Error, tr("Attempt to open default project rejected: \"%1\"").arg(path),
            QStringLiteral("QvoMainWindow::sltFileOpen()"));
        return;
    }
    // The open project goes only once the chosen one has been read.
    if (!closeAllOpenFiles() || !saveModifiedProject())
        return;
    ProjectInfo info;
    info.projectFile = path;
    info.buildSelectionFilePath();
    info.buildResultFilePath();
    loadProject(info, false);
}

void QvoMainWindow::sltFileNew()
{
    if (deferWhileReadersWait([this]() { sltFileNew(); }, tr("given up to make a new project")))
        return;
    if (!closeFile())
        return;
    const QList<ProjectInfo>& recent = m_recentProjects.list();
    QString location;
    if (!recent.isEmpty()) {
        QDir parent = QFileInfo(recent.first().projectFile).absoluteDir();
        parent.cdUp();
        location = parent.absolutePath();
    }
    _NewProjectSettings settings;
    QvoNewProjectDialog dialog(settings, location, this);
    if (QvoDialogs::exec(&dialog) != QDialog::Accepted)
        return;

    const QString source = QStringLiteral("QvoMainWindow::sltFileNew()");
    ProjectInfo info;
    info.isServer = settings.isServer;
    info.projectFile = settings.projectFile;
    const QString folder = QFileInfo(info.projectFile).absolutePath();
    if (!QDir().mkpath(folder))
        log(Error, tr("Can't create path: \"%1\"").arg(folder), source);
    const QDir defaultProject(settings.defaultProjectDir);
    if (!defaultProject.exists()) {
        log(Error, tr("Default project not found: \"%1\"").arg(defaultProject.absolutePath()), source);
        return;
    }
    {
        QvoWaitCursor cursor;
        // Files already in the folder are kept; an existing project file is
        // what gets opened.
        copyNewProject(QDir(folder), defaultProject);
        renameDefaultProjectFiles(QDir(folder), QFileInfo(info.projectFile).fileName());
    }
    info.buildSelectionFilePath();
    info.buildResultFilePath();
    loadProject(info, false);
    if (m_pProject)
        sltProjectProperties();
}

// Every file named after the default project (settings, selection,
// results) takes the new project's name: "default.selection.xml" becomes
// "<name>.selection.xml" beside "<name>.zel.xml".
void QvoMainWindow::renameDefaultProjectFiles(QDir folder, const QString& projectFileName)
{
    static const QString defaultPrefix = QStringLiteral("default.");
    static const QString settingsSuffix = QStringLiteral(".zel.xml");
    if (!projectFileName.endsWith(settingsSuffix))
        return;
    const QString name = projectFileName.left(projectFileName.size() - settingsSuffix.size());
    const QStringList files = folder.entryList(QStringList(defaultPrefix + QLatin1Char('*')), QDir::Files);
    for (const QString& file : files) {
        const QString renamed = name + QLatin1Char('.') + file.mid(defaultPrefix.size());
        if (renamed != file && !folder.rename(file, renamed))
            log(Error, tr("Can't rename \"%1\" to \"%2\"").arg(folder.absoluteFilePath(file), renamed),
                QStringLiteral("QvoMainWindow::sltFileNew()"));
    }
}

void QvoMainWindow::sltOpenRecentProject()
{
    if (auto* action = qobject_cast<QAction*>(sender()))
        openRecentProject(action->text());
}

void QvoMainWindow::openRecentProject(const QString& path)
{
    if (deferWhileReadersWait([this, path]() { openRecentProject(path); }, givenUpToOpen()))
        return;
    if (!closeAllOpenFiles() || !saveModifiedProject())
        return;
    ProjectInfo info;
    info.projectFile = path;
    info.buildSelectionFilePath();
    info.buildResultFilePath();
    loadProject(info, false);
}

void QvoMainWindow::sltFileSaveAll()
{
    for (int index = 0; index < m_pTabWidget->count(); ++index) {
        // A document that cannot be written is reported and stays modified.
        if (auto* editor = qobject_cast<ScriptEdit*>(m_pTabWidget->widget(index)))
            writeDocument(editor);
    }
    if (m_pProject && m_pProject->isModified())
        saveProjectFiles();
}

void QvoMainWindow::sltLoadSelection()
{
    const QString path = QvoDialogs::getOpenFileName(this, QStringLiteral("Load Selection"), m_projectInfo.projectDir,
                                                     QLatin1String(s_selectionFilter), QFileDialog::ReadOnly);
    if (!path.isEmpty())
        loadSelection(path);
}

void QvoMainWindow::sltSaveSelection()
{
    // Of the project's own files only its selection files take a selection:
    // the one it reads, unless that is another of its files, and the one
    // beside its settings.
    QStringList selections;
    if (m_pProject) {
        ProjectInfo own;
        own.projectFile = m_pProject->settingsFile();
        own.buildSelectionFilePath();
        for (const QString& file : {m_pProject->selectionFile(), own.selectionFile}) {
            if (m_pProject->refusedAs(file, false).isEmpty())
                selections << file;
        }
    }
    const QString path = askSaveAsFile(this, QStringLiteral("Save Selection"), m_projectInfo.projectDir,
                                       QLatin1String(s_selectionFilter), selections);
    if (!path.isEmpty())
        saveSelection(path);
}

void QvoMainWindow::loadSelection(const QString& path)
{
    if (!m_pProject)
        return;
    m_pProject->setSelectionFile(path);
    m_pProject->loadSelection();
}

void QvoMainWindow::saveSelection(const QString& path)
{
    if (!m_pProject)
        return;
    const QString own = m_pProject->selectionFile();
    // The user's own choice writes even the file the command line gave as
    // input, and from then on it is the user's to write.
    if (!path.isEmpty() && QDir::cleanPath(path) == QDir::cleanPath(m_pProject->inputSelectionFile()))
        m_pProject->setInputSelectionFile(QString());
    m_pProject->setSelectionFile(path);
    if (!m_pProject->saveSelection())
        reportSaveFailures(m_pProject->saveErrors());
    m_pProject->setSelectionFile(own);
}

void QvoMainWindow::closeEvent(QCloseEvent* event)
{
    // A termination signal meanwhile leaves this close to go on.
    const QScopedValueRollback<bool> closing(m_bClosing, true);
    // A run still uses the project and the engine: the window closes once
    // it has ended; the waits of its script end with it.
    if (m_pProject && m_runState != RunIdle) {
        event->ignore();
        if (!closeAfterRun())
            closeCancelled();
        return;
    }
    // A save below still writes from the objects the close deletes.
    if (deferWhileReadersWait([this]() { close(); }, givenUpWhileClosing())) {
        event->ignore();
        return;
    }
    const CloseWaits closeWaits(this);
    // Documents first, with their questions; a tab may outlive its project.
    if (!closeAllOpenFiles()) {
        event->ignore();
        closeCancelled();
        return;
    }
    if (m_pProject) {
        // An automatic run of a client project is saved without a question
        // when it keeps its calls (-k) or closes itself, in which case the
        // project leaves the trace file as it was. In a window that stays
        // open the calls are the user's, asked about as for any project.
        const bool savedUnasked =
            m_projectInfo.autorun && !m_projectInfo.isServer && (m_projectInfo.keepClientTrace || unattended());
        // What the saves below report must reach the user before the window goes.
        const QScopedValueRollback<bool> saving(m_bSaving, true);
        // No call is answered, and no line given up, that the unasked save
        // would miss: what adds records ends before it. A close that asks
        // ends them only once the user has answered (see
        // saveModifiedProject).
        const bool proxyStopped = savedUnasked && endProjectRecords();
        if (savedUnasked) {
            // What fails stays modified and is asked about below.
            if (!m_pProject->saveToCurrentDir())
                reportSaveFailures(m_pProject->saveErrors());
        }
        if (!saveModifiedProject(proxyStopped)) {
            event->ignore();
            closeCancelled();
            return;
        }
    }
    saveWindowSettings();
    m_bClosed = true;
    cleanup();
    event->accept();
}
