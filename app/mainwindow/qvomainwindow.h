#ifndef QVOMAINWINDOW_H
#define QVOMAINWINDOW_H

#include "applicationcfg.h"
#include "projectinfo.h"
#include "qvoapplicationinterface.h"
#include "qvomainwindowform.h"
#include "qvooutputwidget.h"
#include "qvopluginloader.h"
#include "qvoproxyservercontrol.h"
#include "qvorecentprojects.h"
#include "qvotestresult.h"
#include "uapublishresponseclass.h"

#include <QByteArray>
#include <QItemSelection>
#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRecursiveMutex>
#include <QScriptValue>
#include <QSet>
#include <QTextDocument>
#include <QVector>

#include <atomic>
#include <functional>

class FilterDialog;
class FindTextDialog;
class QDialog;
class QDir;
class QDockWidget;
class QEventLoop;
class QPlainTextEdit;
class QProgressBar;
class QScriptContext;
class QScriptEngine;
class QScriptEngineDebugger;
class QTimer;
class QSpinBox;
class QTreeView;
class QvoClientTraceModel;
class QvoObjectsModel;
class QvoLibNode;
class QvoLogModel;
class QvoResultNode;
class QvoResultView;
class QvoScriptWatcher;
class QvoServiceData;
class QvoStorageEngineInterface;
class QvoTabWidget;
class QvoTestCaseNode;
class QvoTreeNode;
class ScriptEdit;
class QvoTextBrowser;

// The one application window: docks, actions, GUI states, application
// settings, the Trace log and Script Output. Through the application
// interface it is what every part of the program logs to and asks for the
// open project.
class QvoMainWindow : public QMainWindow, public Ui_MainWindow, public QvoApplicationInterface
{
    Q_OBJECT

public:
    enum GuiState
    {
        GuiNoProject = 0,
        GuiServerTest = 1,
        GuiClientTest = 2
    };
    Q_ENUM(GuiState)

    // Run states: idle, then the five kinds of run.
    enum RunState
    {
        RunIdle = 1,
        RunToFirstError = 2,
        RunDebug = 3,
        RunCurrentScript = 4,
        RunCurrentScriptDebug = 5,
        // The script files of the command line (-f).
        RunScriptFiles = 6
    };

    QvoMainWindow(const ApplicationCfg& cfg, const ProjectInfo& info, QWidget* parent);
    ~QvoMainWindow() override;

    static QvoMainWindow* m_pMainWindow;
    static bool m_bSupressLogWarning;
    static bool m_bSupressLogError;
    static bool m_bSupressLogTimestamps;
    static bool m_bSupressLogEntries;

    // The application interface.
    QvoMainWindow* mainWindow() override;
    QvoWexProject* project() override;
    // Any thread: one Trace entry "source: message".
    void log(QvoLogLevel level, const QString& message, const QString& source) override;
    void reportFileProblem(QvoLogLevel level, const QString& message, const QString& source) override;
    void reportFileNotWritten(const QString& message, const QString& source) override;
    QString askSaveAsFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter,
                          const QStringList& kept = QStringList()) override;

    // One Script Output line. A warning or an error is also a finding of the
    // run (see addRunFinding), whose results the test result is read from.
    // GUI thread.
    void output(const QString& text, QvoOutputWidget::Severity severity);
    // The test result of the command-line run: 0, 1 (warning) or -1 (error),
    // as the results of the run say, worsened by the problems with the
    // user's files reported meanwhile.
    int getTestResult() const;
    // "BadTimeout (0x800a0000)".
    QString errorMessage(unsigned int code) const;

    // The storage engine filed under the name, or null.
    QvoStorageEngineInterface* getStorageEngine(const QString& name) const override;
    // The editor tabs of the files at or below a path; closing them asks nothing.
    QStringList unsavedDocuments(const QString& path) const override;
    void closeDocuments(const QString& path) override;
    // The folder whose "plugins" folder the next window scans; empty: the
    // program's folder. For tests, whose programs live elsewhere.
    static void setPluginBaseDirectory(const QString& directory);

    GuiState guiState() const { return m_guiState; }
    int runState() const { return m_runState; }
    // The run commands set the run state at the start and end of each run;
    // the actions follow it.
    void setRunState(int runState);
    // Enables and disables actions from the GUI state and the run state.
    void updateGuiLockState();

    // Recent projects, kept by the project loading.
    const QvoRecentProjects& recentProjects() const { return m_recentProjects; }
    void addRecentProject(const ProjectInfo& info);
    void deleteRecentProject(const ProjectInfo& info);
    QAction* recentProjectAction(int index) const { return m_recentProjectActions[index]; }

    // Makes the client-test proxy server whenever client-test state is entered.
    static void setProxyServerFactory(QvoProxyServerFactory factory);
    // Null outside client-test state.
    QvoProxyServerControl* proxyServer() const { return m_pUaServer; }

    // Project lifecycle. loadProject closes the open project, then opens the
    // one named by info; false, with the reason in the Trace log and no
    // project open, when it cannot be opened.
    bool loadProject(const ProjectInfo& info, bool silent);
    // Asks about an unsaved project, then closes it; false when the user
    // keeps it open.
    bool closeFile();
    // Drops the open project without questions.
    void closeProject();
    void loadSelection(const QString& path);
    void saveSelection(const QString& path);
    // The descriptor of the last project load (or of the command line).
    const ProjectInfo& projectInfo() const { return m_projectInfo; }

    // The script engine of the current run: made by initializeScriptEngine
    // with the global functions and every registered script class, destroyed
    // by cleanupScriptEngine (which never deletes an engine that is still
    // evaluating: that one is aborted and deleted once its evaluation has
    // returned). Both take the engine lock, which the GUI thread may take
    // again while it holds it, so a nested event loop can never block on it.
    // Another thread that holds the lock (a hook call) must not wait for the
    // GUI thread meanwhile.
    void initializeScriptEngine();
    void cleanupScriptEngine();
    // The objects browser's two models, read once from the engine of
    // initializeScriptEngine.
    void initializeObjectsModel();
    QvoObjectsModel* objectsModel() const { return m_pObjectsModel; }
    QvoObjectsModel* objectPropertiesModel() const { return m_pObjectPropertiesModel; }
    QScriptEngine* scriptEngine() const { return m_pEngine; }
    QScriptEngineDebugger* scriptDebugger() const { return m_pDebugger; }
    QRecursiveMutex& engineLock() { return m_mutex; }
    // Attaches the debugger to the engine for a run under the debugger; the
    // engine keeps the tool's own "print", which attaching would replace.
    void attachDebugger();

    // Hands the response of an asynchronous publish to the script's callback,
    // under the engine lock: only while the engine is evaluating a script and
    // the callback is valid; otherwise the response is dropped. makeResponse
    // wraps the response in the callback's engine. Returns whether the
    // callback was called.
    bool deliverPublishCompletion(const std::function<QScriptValue(QScriptEngine*)>& makeResponse,
                                  const QScriptValue& callbackFunction, const QScriptValue& callbackData);
    // A proxy hook the window's thread calls from its event loop: a close or
    // another project asked for meanwhile stops it (its evaluation is
    // aborted as a run's is) and goes ahead once it has returned. True when
    // the window stopped the scripts (Stop, a close) while it ran: the
    // engine then forgot the abort with the call it ended, and the caller
    // aborts a run's script the hook was called from once it has cleared
    // the hook's exception.
    bool callHook(QScriptEngine* engine, const std::function<void()>& call);
    // SIGTERM, SIGINT or SIGHUP: the window closes as Quit closes it, a run
    // under way stopped without a question. Nothing once the window has
    // closed: the results it kept and the exit code stand.
    void closeOnSignal();

    // The global script functions, installed in this order.
    static QScriptValue myPrintFunction(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue myIncludeFunction(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue readSetting(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue writeSetting(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue findSettings(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue waitFunction(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue setNamespaceArray(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue addResultLog(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue addResultWarning(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue addResultError(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue addResultSkipped(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue addResultNotImplemented(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue addResultNotSupported(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue addHook(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue removeHook(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue clearAllHooks(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue stopTest(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue stopCurrentUnit(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue readFile(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue writeFile(QScriptContext* context, QScriptEngine* engine);

    // Native forms for code without a script; false without an open project.
    static bool readFile(const QString& fileName, QString& content);
    // Why it failed goes to reason, when given and known.
    static bool writeFile(const QString& fileName, const QString& content, QString* reason = nullptr);
    // Saved values of the open project's settings; nothing without a project.
    QVariant readSetting(const QString& key);
    QStringList findSettings(const QVariant& value);

    // How the settings and file functions report a failure without raising:
    // an error of the running test case, else an error of the run that
    // Script Output says as well.
    void errorReport(const QString& text);

    // Sets the test result from the open project's results: the exit code
    // of an unattended project run.
    void updateTestResult();
    // What the proxy found: a Warning about a client's call, or an Error
    // (a hook that failed): a result of the running test case, else of the
    // run node (one made for it between runs). GUI thread.
    void addCallFinding(const QString& text, unsigned int statusCode, bool error);
    // A finding the window makes outside the scripts' own test cases (what
    // makes a run fail or warn: a script function that failed, an output,
    // the proxy): of the running test case, else of the run node, one made
    // for it between runs (a log goes only to a run that is there). The
    // test result follows the run node's result at once, but in a run of
    // the project's selection, whose end reads its results. GUI thread.
    void addRunFinding(QvoTestResult::TestResult finding, const QString& text, QScriptContext* context = nullptr,
                       unsigned int statusCode = 0xFFFFFFFF);

    // Service traffic into the Trace log; nothing calls them yet.
    void addTraceRequest(const QVariant& value);
    void addTraceResponse(const QVariant& value);

    // Script documents in the editor tabs. A test case's or library script's
    // file is open in at most one tab; opening it again makes its tab
    // current. Lines count from 1.
    void viewTestScript(const QvoTreeNode* node, bool gotoLine, int line);
    void viewLibScript(const QvoLibNode* node, bool gotoLine, int line);
    // A script by its path (a result's back trace): found in the test tree
    // below "maintree", else in the library tree.
    void openScriptFile(const QString& path, int line);
    void moveCursorToLine(QPlainTextEdit* editor, int line);
    // Closes every tab, asking about each unsaved document; false when the
    // user keeps one open.
    bool closeAllOpenFiles();
    QString testScriptPath(const QvoTestCaseNode* testCase) const;
    QString libScriptPath(const QvoLibNode* node) const;
    // The editor of a test case (QvoTestCaseNode) or library script
    // (QvoLibNode), or null.
    ScriptEdit* documentEditor(const void* node) const;
    // A script under a new name: its editor's file, tab title and tool tip.
    void retitleDocument(ScriptEdit* editor, const QString& path, const QString& title);
    // For commands that delete a test case, unit or library node: no open
    // editor refers to the node afterwards. Its tab stays open with its text
    // and file, as a script outside any unit.
    void forgetDocumentNode(const void* node);
    QvoTabWidget* tabWidget() const { return m_pTabWidget; }
    ScriptEdit* currentEditor() const { return m_pCurrentEditor; }
    FindTextDialog* findTextDialog() const { return m_pFindTextDialog; }

    // Project files, installed default projects and help.
    // Opens a help page of the "help" folder beside the program, or any
    // URL, in the desktop's default browser.
    static bool openFileInBrowser(const QString& path);
    // The About box's text.
    static QString aboutText(const QString& pluginPath, const QStringList& pluginFiles, const QString& stackVersion);
    // Copies a tree into an existing folder; false after the first failure,
    // but the copy goes on. Without overwrite, existing files stay.
    static bool copyDirectory(const QDir& target, const QDir& source, bool overwrite);
    // The same for a new project made from an installed one: what a project
    // makes for itself (its own key and certificate below "PKI/own") and
    // what its runs leave (results files) are not copied.
    static bool copyNewProject(const QDir& target, const QDir& source);
    // Removes the folder dir names with its content, hidden files included,
    // then leaves dir on the parent folder; false when something stayed.
    static bool removeDirectory(QDir& dir);
    // The profile and script version of a project folder.
    bool getProjectDetails(const QDir& dir, QString& profile, int& scriptVersion);
    // The installed default project of that kind and profile.
    bool getInstalledProjectVersion(bool isServer, const QString& profile, int& version, QString& path);
    // Whether newer test scripts are installed for the project: true when
    // an installed project of its profile was found, newer then telling.
    bool checkUpdateAvailable(const QvoWexProject& project, bool& newer, QString& path);

    QvoLogModel* logModel() const { return m_pLogModel; }
    QvoOutputWidget* outputWidget() const { return m_pOutputWidget; }
    QProgressBar* progressBar() const { return m_pProgressBar; }
    QDockWidget* clientTraceDock() const { return m_pClientTraceDock; }
    // The client trace pane.
    QTreeView* clientTraceView() const { return m_pClientTraceView; }
    QTreeView* detailsView() const { return m_pDetailsView; }
    QSpinBox* expandDepthSpinBox() const { return m_pExpandDepthSpinBox; }
    FilterDialog* filterDialog() const { return m_pFilterDialog; }

signals:
    // A close that a termination signal asked for was cancelled by the
    // user: the next signal is a first one again.
    void sigSignalledCloseCancelled();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    // The answer of an asynchronous publish, on the GUI thread: the script's
    // callback gets a copy of the response while the run's script runs.
    void sltPublishComplete(const UaPublishResponseClass& response,
                            const QScriptValue& callbackFunction,
                            const QScriptValue& callbackData);
    // A member whose type is a global class selects that class.
    void sltObjectPropertyActivated(const QModelIndex& index);
    void sltChangeGuiState(QvoMainWindow::GuiState state);
    void changeGuiLayout(QvoMainWindow::GuiState state);
    void sltSettingsChangeLanguage(QAction* pAction);
    void sltTraceClear();
    void sltTraceSaveAs();
    void sltTraceSettings();

    // Commands whose behaviour arrives with later work.
    void sltFileNew();
    void sltFileOpen();
    void sltFileSave();
    void sltFileSaveAll();
    void sltOpenRecentProject();
    void sltProjectProperties();
    void sltLoadSelection();
    void sltSaveSelection();
    void sltHelpAbout();
    void sltHelpAboutQt();
    void sltHelpContents();
    void sltHelpPlugins();
    void sltLaunchStartupWizard();
    void sltDoAutoRunTest();
    void sltStartCurrent();
    void sltStartCurrentDebug();
    void sltStopRun();
    void sltStopCurrentUnit();
    void sltStartDebugRun();
    void sltRunToFirstError();
    void sltOpenScriptFile(const QString& file, int line);
    void sltAddLibFolder();
    void sltAddNewLibScript();
    void sltDeleteLibNode();
    void sltAddExistingLibScript();
    void sltEditLibScriptProperties();
    void sltSortCurrentLibFolder();
    void sltDeleteConformanceScript();
    void sltAddConformanceScript();
    void sltAddConformanceUnit();
    void sltDeleteConformanceUnit();
    void sltEditTestCaseProperties();
    void sltMoveUpConformanceNode();
    void sltMoveDownConformanceNode();
    void sltImportTestScript();
    void sltExportTestScript();
    void sltSortCurrentTestCaseFolder();
    void sltImportConformanceGroup();
    void sltExportConformanceGroup();
    void sltFindTextDialog();
    void sltFindNext();
    void sltConformanceContextMenuRequested(const QPoint& pos);
    void sltConformanceViewExpanded();
    void sltScriptTestActivated(const QModelIndex& index);
    void sltLibContextMenuRequested(const QPoint& pos);
    void sltLibViewExpanded();
    void sltLibScriptActivated(const QModelIndex& index);
    void sltTabCloseRequest(int index);
    void sltCurrentTabChanged(int index);
    void sltClientTraceClear();
    void sltClientTraceSaveAs();
    void sltClientTraceAutoScroll(bool on);
    void sltClientTraceRecordToggled(bool on);
    void sltClientTracePauseToggled(bool on);
    void sltClientTraceShowFilterDialog();
    void sltClientDetailsTraceExpandToDepth(int depth);
    void sltClientDetailsTraceCollapseAll();
    void sltClientDetailsTraceExpandAll();
    void sltClientDetailsTraceExpanded(const QModelIndex& index);
    void sltCurrentChangedClientView(const QModelIndex& current, const QModelIndex& previous);
    void sltSelectionChangedClientView(const QItemSelection& selected, const QItemSelection& deselected);

    // Script documents and single-script runs.
    void sltScriptTestActivated(const QvoTreeNode* pTreeNode);
    void sltLibScriptActivated(const QvoLibNode* pLibNode);
    void sltDocumentWasModified();
    void sltScriptFileChanged(const QString& path);
    void sltFindText(const QString& text, QTextDocument::FindFlags flags);
    void sltActivateCurrent();

private:
    void initialize();
    void createStatusBar();
    void createDockWindows();
    void createActions();
    void retranslateCustomUi();
    void readSettings();
    // The window's geometry, dock layouts and start flags, from the window
    // as it is when it closes (nothing for a hidden run's window).
    void saveWindowSettings();
    // The recent projects, also after a hidden run.
    void writeRecentProjects();
    void updateRecentProjectActions();
    void loadHelpIndex();
    void stopProxyServer();
    // The client project's proxy, unless it runs already.
    void startProxyServer();
    void cleanup();
    void reportNotAvailable(const char* source);
    void setupPlugins();
    void bindProjectViews();
    void unbindProjectViews();
    // The client trace pane: the open project's trace model, its view, its
    // filter and the details of the current row.
    void initializeClientTrace();
    QvoClientTraceModel* clientTraceModel() const;
    void bindClientTraceView();
    void unbindClientTraceView();
    void setClientTraceDetails(const QvoServiceData* service);
    void runProject(int runState);
    void runScriptFiles();
    // The line alone, for a report whose finding its caller recorded itself.
    void showOutput(const QString& text, QvoOutputWidget::Severity severity);
    // The run node that takes a finding made outside a test case; null for a
    // log without a run.
    QvoResultNode* runFindingsNode(QvoTestResult::TestResult finding);
    // A finding of the run node, whatever test case runs (see addRunFinding).
    void recordRunFinding(QvoTestResult::TestResult finding, const QString& text, QScriptContext* context,
                          unsigned int statusCode);
    // The test result follows what the run node holds (see addRunFinding).
    void countRunResult(const QvoResultNode* run);
    // A script ended by Stop or a close: the run says so.
    void reportStoppedScript();
    // A Script Output file (-o) that failed is an Error of the run: of run
    // once per run; of the current run when run is null.
    void recordOutputFailure(QvoResultNode* run = nullptr);
    // The lines standard error's reader never got since they were last
    // counted: a Warning of run, with their number, when there were any.
    void recordStandardErrorLeftOut(QvoResultNode* run);
    // A finding about the run as a whole (an output left incomplete): of
    // the run node, never of the test case that happens to be running.
    void addRunNote(QvoTestResult::TestResult finding, const QString& text);
    // A run that cannot start, or has nothing to run: the Error that says
    // why, in a node of the run's own, named as the run would be.
    void recordRunError(const QString& reason, bool scriptFiles);
    // The newest run of the results, or null.
    QvoResultNode* lastRunNode() const;
    // Something below waits for the reader of what it writes, and uses what
    // a close or a new project would delete: true, and action runs once
    // those waits have ended; meanwhile a box shows them and may give them
    // up, for what givenUpFor says ("given up while the window closed").
    // A run, or the end of one, below uses them too: the action runs once
    // the outermost run has ended (see RunOnStack).
    bool deferWhileReadersWait(std::function<void()> action, const QString& givenUpFor);
    void showReaderWaitBox();
    void showNewReaderWaits();
    void runDeferredAction();
    // What a write given up as the window closes says.
    static QString givenUpWhileClosing();
    // While the window's own close runs: the waits of what it saves show in
    // the box, which may give them up, for this close only; a close of the
    // window system meanwhile keeps the window (see eventFilter).
    class CloseWaits
    {
    public:
        explicit CloseWaits(QvoMainWindow* window);
        ~CloseWaits();
        CloseWaits(const CloseWaits&) = delete;
        CloseWaits& operator=(const CloseWaits&) = delete;

    private:
        QvoMainWindow* m_pWindow;
        QTimer* m_pWatch;
    };
    // From a run's start until its end is done (with -c: its last output
    // given to the reader, its results saved): what a close or another
    // project asked for meanwhile waits, and runs as the outermost ends.
    class RunOnStack
    {
    public:
        explicit RunOnStack(QvoMainWindow* window);
        ~RunOnStack();
        RunOnStack(const RunOnStack&) = delete;
        RunOnStack& operator=(const RunOnStack&) = delete;

    private:
        QvoMainWindow* m_pWindow;
    };
    void openRecentProject(const QString& path);
    // A finding as a child of the node.
    static void recordFinding(QvoResultNode* node, QvoTestResult::TestResult finding, const QString& text,
                              QScriptContext* context, unsigned int status);
    void reportException(const QScriptValue& exception, const QScriptEngine* engine);
    void deleteEngineWhenIdle(QScriptEngine* engine);
    void abortEvaluation(QScriptEngine* engine);
    void connectPublishCompletion();
    void disconnectPublishCompletion();
    // Asks about a modified project that closes, before anything of it
    // ends; after Save or Discard what adds records to it ends (see
    // endProjectRecords) and Save keeps what that added. False, with
    // nothing ended, on Cancel; false too when the save failed
    // (proxyStopped: its caller stopped the proxy already).
    bool saveModifiedProject(bool proxyStopped = false);
    // With the proxy's hooks held while the box is up; the answer a close
    // gave before a hook on the stack was ended, when there is one.
    QMessageBox::StandardButton askToSaveProject();
    // A close asked for while a hook waits on the window's stack: the
    // documents and the project are asked about now, the hook left to wait
    // meanwhile; false when the user cancelled. The answer stands for the
    // close that goes ahead once the hook has returned.
    bool decideCloseUnderHook();
    void holdHooks(bool held);
    void endHooks(bool ended);
    // Whether ending the records would change the project: the proxy holds
    // calls, or Script Output's lines wait for the -o file's reader.
    bool recordsWouldChange();
    // What would still add records to the project ends: its proxy stops,
    // its held calls answered and recorded with their Warnings; Script
    // Output's last lines reach the -o reader or are given up, a failure
    // recorded in the run. True when a proxy was stopped.
    bool endProjectRecords();
    void resumeProxyServer();
    // Saves the project and its selection; false, after naming each file
    // that could not be written, when one could not.
    // note is said with the files that could not be written.
    bool saveProjectFiles(const QString& note = QString());
    void reportSaveFailures(const QStringList& failures, const QString& note = QString());
    // Why a Save as... must not write path: it is one of the files the open
    // project or its run reads or keeps. Empty when it may.
    QString saveAsRefusal(const QString& path) const;
    // A Save as... that wrote nothing: in the Trace as logText, and for the
    // user as a failed project save is.
    void reportSaveAsFailed(const QString& logText, const QString& path, const QString& reason, const QString& source);
    void renameDefaultProjectFiles(QDir folder, const QString& projectFileName);
    void reportHidden(QvoLogLevel level, const QString& message, const QString& source);
    // Nobody answers a question of a hidden window or of a run that closes
    // the window by itself when it ends.
    bool unattended() const { return m_projectInfo.hidden || m_bClosesAfterRun; }
    // The automatic run of the command line, and its end.
    void autoRunTest();
    // What a close or another project asked for while a run was on the
    // stack, once none is (see RunOnStack).
    void runAfterRunAction();
    // The end of a run of the command line that closes the window: the
    // proxy stopped, the last output given to its reader, the results saved
    // (with the whole project, when something ran).
    void keepRunResults(bool scriptFiles, bool wholeProject);
    // A close asked for during a run: asked about (not in a hidden window);
    // the script is stopped, and the window closes once the run has ended.
    // False when the user answered No.
    bool closeAfterRun();
    // The user cancelled a close: one a signal asked for is over too.
    void closeCancelled();
    // After a run of the project: the Results dock in front, the newest run
    // expanded and scrolled into view, its first error (if any) current.
    void showLastRun();
    // The status bar once a script has ended: "Ready", no progress.
    void showReady();
    void requestStop(void (QvoWexProject::*request)());
    void abortRunningScript();
    // Script documents and single-script runs.
    ScriptEdit* openDocument(const void* node, const QString& path, const QString& title);
    bool writeDocument(ScriptEdit* editor);
    bool documentUnsaved(const ScriptEdit* editor) const;
    bool reloadDocument(ScriptEdit* editor);
    void showScriptText(ScriptEdit* editor, const QString& text);
    void markDocumentSaved(ScriptEdit* editor);
    void reportUnreadableScript(const QString& path, const QString& reason);
    void followScriptFiles();
    bool confirmCloseDocument(ScriptEdit* editor, const QString& title, const QString& question);
    void removeDocumentTab(ScriptEdit* editor);
    void detachDocumentsFromProject();
    void releaseDocuments();
    void reportTextNotFound(const QString& text);
    bool evaluateReported(const QString& program, const QString& fileName);
    void runCurrentScript(bool debug);
    static QScriptValue addResult(QScriptContext* context, int finding);
    static QvoMainWindow* fromFunction(QScriptContext* context);

    struct DockSpec;
    static const QVector<DockSpec>& dockSpecs();

    // Dock layouts are applied once the window is on screen, and again once
    // a maximized window has its size: laid out in a smaller window, the
    // docks would keep squeezed sizes.
    void layOutWhenSized(std::function<void()> layout);
    bool awaitsMaximizedSize() const;
    void applyPendingLayout();
    void sltWindowSized();
    void layOutFirstDocks();

    QByteArray m_windowStateServerTest;
    QByteArray m_windowStateClientTest;
    std::function<void()> m_pendingLayout;
    bool m_bAwaitingSize = false;
    bool m_bServerTestGuiHasBeenStarted = false;
    bool m_bClientTestGuiHasBeenStarted = false;
    bool m_bFirstStart = true;
    bool m_bShowStartupDialog = true;
    QDockWidget* m_pConformanceDock = nullptr;
    QDockWidget* m_pProfileDock = nullptr;
    QDockWidget* m_pLibraryDock = nullptr;
    QDockWidget* m_pResultsDock = nullptr;
    QDockWidget* m_pClientTraceDock = nullptr;
    QDockWidget* m_pTraceDock = nullptr;
    QDockWidget* m_pOutputDock = nullptr;
    QDockWidget* m_pObjectsDock = nullptr;
    QDockWidget* m_pObjectPropertiesDock = nullptr;
    QDockWidget* m_pHelpDock = nullptr;
    QvoTextBrowser* m_pHelpBrowser = nullptr;
    QTreeView* m_pClientTraceView = nullptr;
    QTreeView* m_pDetailsView = nullptr;
    QSpinBox* m_pExpandDepthSpinBox = nullptr;
    FilterDialog* m_pFilterDialog = nullptr;
    QMetaObject::Connection m_clientTraceAutoScroll;
    // A fit of the details columns is queued.
    bool m_bDetailsFitPending = false;
    QTreeView* m_pProfileView = nullptr;
    QTreeView* m_pConformanceView = nullptr;
    QTreeView* m_pLibraryView = nullptr;
    QvoResultView* m_pResultView = nullptr;
    QTreeView* m_pTraceView = nullptr;
    QvoOutputWidget* m_pOutputWidget = nullptr;
    QvoLogModel* m_pLogModel = nullptr;
    QTreeView* m_pObjectsView = nullptr;
    QTreeView* m_pObjectPropertiesView = nullptr;
    QvoObjectsModel* m_pObjectsModel = nullptr;
    QvoObjectsModel* m_pObjectPropertiesModel = nullptr;
    QvoWexProject* m_pProject = nullptr;
    QvoTabWidget* m_pTabWidget = nullptr;
    // The files of the open script documents, for changes made elsewhere.
    QvoScriptWatcher* m_pScriptWatcher = nullptr;
    QMap<unsigned int, QString> m_errorMessages;
    QMap<QString, QvoStorageEngineInterface*> m_storageEngines;
    QProgressBar* m_pProgressBar = nullptr;
    QvoRecentProjects m_recentProjects;
    GuiState m_guiState = GuiNoProject;
    int m_runState = RunIdle;
    ApplicationCfg m_appCfg;
    // Made for an unattended run nobody sees; read from any thread, never changed.
    const bool m_bHidden;
    // A run of the command line that closes the window when it ends: nobody
    // reads its Trace, so its warnings and errors also go to stderr.
    const bool m_bClosesAfterRun;
    // While the window saves the project, at the user's word or as it
    // closes: what the save reports is shown, also in a window a run of the
    // command line opened and left to the user.
    bool m_bSaving = false;
    // Why Script Output is not written to the file of the command line
    // (-o); empty when it is.
    const QString m_strOutputRefusal;
    // The -o file is standard error itself ("-o /dev/stderr"): what goes
    // to Script Output reaches it already.
    const bool m_bOutputIsStderr;
    // The worst problem with a file reported: 0, 1 (warning) or -1 (error).
    int m_iFileProblemResult = 0;
    ProjectInfo m_projectInfo;
    QvoProxyServerControl* m_pUaServer = nullptr;
    QAction* m_recentProjectActions[QvoRecentProjects::MenuEntries] = {};
    QvoPluginLoader m_pluginLoader;
    QString m_pluginPath;
    QStringList m_pluginFiles;
    QScriptEngine* m_pEngine = nullptr;
    QScriptEngineDebugger* m_pDebugger = nullptr;
    // The engine lock; recursive so that the GUI thread, which holds it
    // around some evaluations, can take it again in a nested event loop.
    QRecursiveMutex m_mutex;
    // include(): resolved paths already included into this engine.
    QSet<QString> m_setIncludedFiles;
    // The event loops of the scripts' wait() calls now running, innermost last.
    QList<QEventLoop*> m_waitLoops;
    // The words that give up the writes of the scripts' writeFile() calls
    // now waiting for the program reading them.
    QList<std::atomic<bool>*> m_scriptWriteGiveUps;
    bool m_bStopRequested = false;
    // The hook now on the window's stack (see callHook), how often the
    // window aborted the scripts' evaluation, whether a run ran in the open
    // project, and whether a close or a termination signal is under way.
    QScriptEngine* m_pHookEngine = nullptr;
    int m_iEvaluationStops = 0;
    bool m_bRanInProject = false;
    bool m_bClosing = false;
    bool m_bSignalled = false;
    // Whether a project was ever open in the window, and whether the window
    // has closed (its last project's results kept).
    bool m_bProjectOpened = false;
    bool m_bClosed = false;
    // Set when Stop aborted a script of a single-script run or a run of
    // script files.
    bool m_bScriptAborted = false;
    // Runs (and their ends) now on the stack, and what waits for the last
    // of them to end: the newest request stands.
    int m_runsOnStack = 0;
    std::function<void()> m_afterRunAction;
    // The project's answer of the close that waits for a hook to return
    // (see decideCloseUnderHook); NoButton when none.
    QMessageBox::StandardButton m_closeAnswer = QMessageBox::NoButton;
    // What waits for the writes below (see deferWhileReadersWait), the timer
    // that looks whether they have ended, and their box.
    std::function<void()> m_deferredAction;
    // What giving the waits up is for: "given up while the window closed".
    QString m_strWaitsGivenUpFor;
    QTimer* m_pDeferredTimer = nullptr;
    QPointer<QDialog> m_pReaderWaitBox;
    bool m_bOutputFailureRecorded = false;
    QMetaObject::Connection m_resultsClearConnection;
    // Script documents: the editor of the current tab, the editors by the
    // test case or library node they show, the find dialog.
    ScriptEdit* m_pCurrentEditor = nullptr;
    QMap<const void*, ScriptEdit*> m_openDocuments;
    FindTextDialog* m_pFindTextDialog = nullptr;

    // The rows of the last context menu of the conformance and library
    // views; the command slots act on them.
    QPersistentModelIndex m_conformanceIndex;
    QPersistentModelIndex m_libraryIndex;
};

#endif // QVOMAINWINDOW_H
