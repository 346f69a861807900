// Run control: the runs of the project's selection, stop requests, the
// automatic run of the command line and the test result it leaves.
#include "qvomainwindow.h"

#include "qvoabstracttestcase.h"
#include "qvodialogs.h"
#include "qvoglobals.h"
#include "qvoinputfile.h"
#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "qvorunfiles.h"
#include "qvosettingsmodel.h"
#include "qvostandarderror.h"
#include "qvouncaughtexception.h"
#include "qvowexproject.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QScriptEngine>
#include <QScriptEngineDebugger>
#include <QStatusBar>
#include <QTimer>

namespace
{
// The test result that the worst result of runs stands for: -1 an error,
// 1 a warning-class result, 0 none.
int testResultOf(int result)
{
    if (result <= QvoTestResult::Error)
        return -1;
    return result <= QvoTestResult::NotSupported ? 1 : 0;
}
} // namespace

void QvoMainWindow::sltStartDebugRun()
{
    runProject(RunDebug);
}

void QvoMainWindow::sltRunToFirstError()
{
    runProject(RunToFirstError);
}

void QvoMainWindow::runProject(int runState)
{
    // No run starts under another.
    if (!m_pProject || m_runState != RunIdle)
        return;
    const RunOnStack onStack(this);
    setRunState(runState);
    if (!m_pEngine)
        initializeScriptEngine();

    const QvoSettingsModel* settings = m_pProject->settingsModel();
    m_bSupressLogEntries = settings->readSetting(g_strKeySuppressLogEntries, false).toBool();
    m_bSupressLogTimestamps = settings->readSetting(g_strKeySuppressTimestamps, false).toBool();
    m_bSupressLogError = settings->readSetting(g_strKeySuppressLogError, false).toBool();
    m_bSupressLogWarning = settings->readSetting(g_strKeySuppressLogWarning, false).toBool();

    m_bOutputFailureRecorded = false;
    if (runState == RunDebug)
        m_pProject->startDebugTest(m_bSupressLogTimestamps);
    else
        m_pProject->startRunToError(m_bSupressLogTimestamps);
    recordOutputFailure(lastRunNode());
    // A run that closes the window counts them where it saves its results.
    if (!m_bClosesAfterRun)
        recordStandardErrorLeftOut(lastRunNode());

    cleanupScriptEngine();
    setRunState(RunIdle);
    showReady();
    showLastRun();
    // A run to the first error started by hand leaves the test result alone.
    if (runState == RunDebug)
        updateTestResult();
}

QvoMainWindow::RunOnStack::RunOnStack(QvoMainWindow* window)
    : m_pWindow(window)
{
    ++m_pWindow->m_runsOnStack;
}

// The run's caller may still look at what the run left: a close or another
// project asked for meanwhile goes ahead from the event loop.
QvoMainWindow::RunOnStack::~RunOnStack()
{
    if (--m_pWindow->m_runsOnStack == 0 && m_pWindow->m_afterRunAction)
        QTimer::singleShot(0, m_pWindow, [window = m_pWindow]() { window->runAfterRunAction(); });
}

// Not from inside a box that a run's end waits in: only once nothing of a
// run is on the stack.
void QvoMainWindow::runAfterRunAction()
{
    if (m_runsOnStack > 0 || !m_afterRunAction)
        return;
    const std::function<void()> action = std::move(m_afterRunAction);
    m_afterRunAction = nullptr;
    action();
}

bool QvoMainWindow::closeAfterRun()
{
    // A termination signal is the answer already. No hook starts while the
    // box is up; once the close is decided, none starts any more.
    if (!m_projectInfo.hidden && !m_bSignalled) {
        holdHooks(true);
        const QMessageBox::StandardButton answer =
            QvoDialogs::warning(this, tr("Test still running"),
                                tr("The current test run has not stopped yet.\nDo you still want to ignore that and "
                                   "close the program?"),
                                QMessageBox::Ignore | QMessageBox::Cancel, QMessageBox::Cancel);
        holdHooks(false);
        if (answer != QMessageBox::Ignore)
            return false;
    }
    endHooks(true);
    m_afterRunAction = [this]() { close(); };
    sltStopRun();
    if (m_pEngine)
        abortEvaluation(m_pEngine);
    if (m_pHookEngine)
        abortEvaluation(m_pHookEngine);
    return true;
}

// Also a signal that came while the user's own close asked: the next close
// asks as any close does.
void QvoMainWindow::closeCancelled()
{
    // Hooks a decision before it ended run again, and its answer is no
    // answer to a later question.
    endHooks(false);
    m_closeAnswer = QMessageBox::NoButton;
    if (!m_bSignalled)
        return;
    m_bSignalled = false;
    emit sigSignalledCloseCancelled();
}

void QvoMainWindow::closeOnSignal()
{
    if (m_bClosed)
        return;
    m_bSignalled = true;
    // A close under way goes on by itself; a box someone must answer is
    // answered first. A second signal does not wait: it ends the program.
    if (m_bClosing)
        return;
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(100, this, &QvoMainWindow::closeOnSignal);
        return;
    }
    // An automatic run ended before its project was open did nothing: it
    // does not pass.
    if (m_projectInfo.autorun && !m_bProjectOpened && m_projectInfo.testResult == 0) {
        log(Error, tr("The run was ended by a signal before it started."), QStringLiteral("QvoMainWindow"));
        m_projectInfo.testResult = -1;
    }
    close();
}

void QvoMainWindow::sltStopRun()
{
    requestStop(&QvoWexProject::stopTest);
    abortRunningScript();
}

void QvoMainWindow::sltStopCurrentUnit()
{
    requestStop(&QvoWexProject::stopCurrentUnit);
}

// The run notices the request between test cases; the running script goes
// on unless the user's Stop aborts it as well.
void QvoMainWindow::requestStop(void (QvoWexProject::*request)())
{
    m_bStopRequested = true;
    if (m_pProject)
        (m_pProject->*request)();
    if (m_pDebugger) {
        // A script held at a breakpoint goes on to its end.
        m_pDebugger->action(QScriptEngineDebugger::ContinueAction)->trigger();
        if (m_pDebugger->standardWindow()->isVisible())
            m_pDebugger->standardWindow()->hide();
    }
}

// The user's Stop also ends a script that is still evaluating (a loop that
// never ends, a script polling a value): the test case it belongs to records
// that it was stopped, and the run goes on to its cleanup as after a stop
// between test cases. A run of script files ends, between two files too.
void QvoMainWindow::abortRunningScript()
{
    if (m_runState == RunScriptFiles)
        m_bScriptAborted = true;
    if (m_runState == RunIdle || !m_pEngine || !m_pEngine->isEvaluating())
        return;
    m_bScriptAborted = true;
    if (QvoAbstractTestCase* testCase = m_pProject ? m_pProject->currentTestCase() : nullptr)
        testCase->abortRun();
    abortEvaluation(m_pEngine);
}

void QvoMainWindow::updateTestResult()
{
    m_projectInfo.testResult = m_pProject ? testResultOf(m_pProject->resultModel()->getOverallResult()) : 0;
}

void QvoMainWindow::addCallFinding(const QString& text, unsigned int statusCode, bool error)
{
    addRunFinding(error ? QvoTestResult::Error : QvoTestResult::Warning, text, nullptr, statusCode);
}

void QvoMainWindow::addRunFinding(QvoTestResult::TestResult finding, const QString& text, QScriptContext* context,
                                  unsigned int statusCode)
{
    if (QvoAbstractTestCase* testCase = m_pProject ? m_pProject->currentTestCase() : nullptr) {
        recordFinding(testCase->resultNode(), finding, text, context, statusCode);
        return;
    }
    recordRunFinding(finding, text, context, statusCode);
}

void QvoMainWindow::addRunNote(QvoTestResult::TestResult finding, const QString& text)
{
    recordRunFinding(finding, text, nullptr, QvoResultNode::NoStatusCode);
}

void QvoMainWindow::recordRunFinding(QvoTestResult::TestResult finding, const QString& text, QScriptContext* context,
                                     unsigned int statusCode)
{
    QvoResultNode* run = runFindingsNode(finding);
    if (!run)
        return;
    recordFinding(run, finding, text, context, statusCode);
    countRunResult(run);
}

QvoResultNode* QvoMainWindow::runFindingsNode(QvoTestResult::TestResult finding)
{
    if (!m_pProject)
        return nullptr;
    // A script's log outside a run (the editor's) is no result of one.
    if (finding == QvoTestResult::Log)
        return m_pProject->runNode();
    return m_pProject->findingsNode(m_bSupressLogTimestamps);
}

void QvoMainWindow::countRunResult(const QvoResultNode* run)
{
    // A run of the selection sets the test result when it ends; one to the
    // first error started by hand leaves it alone.
    if (!run || m_runState == RunDebug || m_runState == RunToFirstError)
        return;
    m_pProject->resultModel()->sltApplyPendingChanges();
    const int result = testResultOf(run->result());
    if (result < 0 || m_projectInfo.testResult == 0)
        m_projectInfo.testResult = result;
}

void QvoMainWindow::recordOutputFailure(QvoResultNode* run)
{
    const QString problem = m_pOutputWidget ? m_pOutputWidget->fileProblem() : QString();
    if (problem.isEmpty() || m_bOutputFailureRecorded || !m_pProject)
        return;
    if (!run)
        run = m_pProject->runNode();
    if (!run)
        return;
    m_bOutputFailureRecorded = true;
    run->addError(problem, nullptr, QvoResultNode::NoStatusCode, m_bSupressLogTimestamps);
    countRunResult(run);
    // A hidden window's Script Output has it already.
    if (!m_bHidden)
        showOutput(problem, QvoOutputWidget::Error);
}

void QvoMainWindow::recordStandardErrorLeftOut(QvoResultNode* run)
{
    if (!run || !m_pProject)
        return;
    QvoStandardError& standardError = QvoStandardError::instance();
    // Lines still held would be lost uncounted should the reader not come back.
    standardError.writeOrGiveUpHeld();
    QString failure;
    const qint64 leftOut = standardError.takeLeftOut(&failure);
    if (leftOut == 0)
        return;
    const QString text = failure.isEmpty()
        ? tr("Standard error is incomplete: %1 lines were left out because the program reading it took them too "
             "slowly")
              .arg(leftOut)
        : tr("Standard error is incomplete: %1 lines were not written: %2").arg(leftOut).arg(failure);
    run->addWarning(text, nullptr, QvoResultNode::NoStatusCode, m_bSupressLogTimestamps);
    countRunResult(run);
    showOutput(text, QvoOutputWidget::Warning);
}

void QvoMainWindow::recordRunError(const QString& reason, bool scriptFiles)
{
    QvoResultNode* run = scriptFiles ? m_pProject->startScriptRun(m_bSupressLogTimestamps)
                                     : m_pProject->startEmptyRun(m_bSupressLogTimestamps);
    run->addError(reason, nullptr, QvoResultNode::NoStatusCode, m_bSupressLogTimestamps);
    recordStandardErrorLeftOut(run);
    countRunResult(run);
    m_pProject->endRun();
}

QvoResultNode* QvoMainWindow::lastRunNode() const
{
    const QvoResultModel* results = m_pProject ? m_pProject->resultModel() : nullptr;
    const int runs = results ? results->rowCount() : 0;
    return runs > 0 ? results->nodeFromIndex(results->index(runs - 1, 0)) : nullptr;
}

void QvoMainWindow::sltDoAutoRunTest()
{
    // A run started by hand in the meantime goes first.
    if (m_runState != RunIdle) {
        QTimer::singleShot(1000, this, &QvoMainWindow::sltDoAutoRunTest);
        return;
    }
    {
        // Its own close as well as the user's waits until its results are kept.
        const RunOnStack onStack(this);
        autoRunTest();
    }
    runAfterRunAction();
}

void QvoMainWindow::autoRunTest()
{
    const ProjectInfo request = m_projectInfo;
    const QString source = QStringLiteral("QvoMainWindow::sltDoAutoRunTest()");
    // A hidden window could wait for ever: nobody sees it or closes it.
    const auto refuseRun = [this, &request, &source](const QString& reason) {
        if (!reason.isEmpty())
            log(Error, reason, source);
        m_projectInfo.testResult = -1;
        if (request.hidden || request.close)
            close();
    };
    // Nothing is read or written when a file the run would write is one the
    // project or the run reads, or lies in the installed projects.
    const QString refusal = QvoRunFiles::projectRefusal(request);
    if (!refusal.isEmpty() || !m_strOutputRefusal.isEmpty())
        return refuseRun(refusal.isEmpty() ? m_strOutputRefusal : refusal);
    // Nothing is saved: a file read badly is never written back.
    if (!loadProject(request, true))
        return refuseRun(QString());
    // A selection named on the command line is input only.
    if (request.selectionIsInput)
        m_pProject->setInputSelectionFile(request.selectionFile);
    if (m_guiState == GuiClientTest && !(m_pUaServer && m_pUaServer->isListening())) {
        const QString failure = m_pUaServer ? m_pUaServer->openFailure() : QString();
        const QString reason = failure.isEmpty()
            ? tr("The client project cannot run: the endpoint of its proxy server could not be opened "
                 "(the reason is logged before).")
            : tr("The client project cannot run: the endpoint of its proxy server could not be opened: %1")
                  .arg(failure);
        log(Error, reason, source);
        recordRunError(reason, !request.scriptFiles.isEmpty());
        return refuseRun(QString());
    }
    const bool scriptFiles = !request.scriptFiles.isEmpty();
    const bool nothingToRun = !scriptFiles && m_pProject->countSelectedTestCases() == 0;
    if (nothingToRun) {
        // A client project's work is its proxy, which a window someone sees
        // serves with nothing selected.
        if (m_guiState == GuiClientTest && !request.hidden && !request.close)
            return;
        // A mistyped selection must not pass as a run that found nothing
        // wrong: its results say so.
        const QString reason = tr("The selection \"%1\" leaves no test case to run").arg(m_pProject->selectionFile());
        log(Error, reason, source);
        recordRunError(reason, false);
    } else if (scriptFiles) {
        runScriptFiles();
    } else {
        sltStartDebugRun();
    }
    // A hidden window with nothing to run would wait for ever: it ends as
    // a run that closes itself.
    if (request.close || (nothingToRun && request.hidden)) {
        keepRunResults(scriptFiles, !nothingToRun);
        close();
    }
    // What comes after a run of script files is no part of it.
    if (scriptFiles && m_pProject)
        m_pProject->endRun();
}

void QvoMainWindow::keepRunResults(bool scriptFiles, bool wholeProject)
{
    // A call the proxy answered after the save would be lost, and so would
    // an -o file that could not take the last lines.
    endProjectRecords();
    recordStandardErrorLeftOut(scriptFiles ? m_pProject->runNode() : lastRunNode());
    if (!scriptFiles)
        updateTestResult();
    // A run that did nothing writes only what says so: a selection it could
    // not read stays as it was.
    if (wholeProject)
        sltFileSaveAll();
    else
        m_pProject->saveResultsFile();
}

// A run until its last file has ended, or Stop or a close ended it: no other
// run starts meanwhile.
void QvoMainWindow::runScriptFiles()
{
    setRunState(RunScriptFiles);
    m_bStopRequested = false;
    m_bScriptAborted = false;
    if (!m_pEngine)
        initializeScriptEngine();
    m_projectInfo.testResult = 0;
    // The results keep what the scripts record, and the proxy's Warnings.
    m_pProject->startScriptRun(m_bSupressLogTimestamps);
    m_bOutputFailureRecorded = false;
    recordOutputFailure();
    const QDir projectDirectory = m_pProject->projectDirectory();
    for (const QString& name : m_projectInfo.scriptFiles) {
        // Stopped, or the engine gone with a close.
        if (!m_pEngine || m_bScriptAborted)
            break;
        const QString path =
            QDir::cleanPath(QDir::isRelativePath(name) ? projectDirectory.absoluteFilePath(name) : name);
        QString program;
        QString reason;
        if (!qvoReadInputText(path, &program, &reason)) {
            output(tr("Autostart failed. Can't open file %1: %2").arg(path, reason), QvoOutputWidget::Error);
            continue;
        }
        statusBar()->showMessage(QStringLiteral("Evaluating ") + path, 0);
        m_pProgressBar->setValue(0);
        evaluateReported(program, path);
    }
    reportStoppedScript();
    if (!m_bClosesAfterRun && m_pProject)
        recordStandardErrorLeftOut(m_pProject->runNode());
    setRunState(RunIdle);
    showReady();
}

void QvoMainWindow::reportStoppedScript()
{
    if (!m_bScriptAborted)
        return;
    const QString text = tr("The script run has been stopped by the user.");
    addRunFinding(QvoTestResult::Warning, text);
    // Said at once: what the script queued for the slow reader of Script
    // Output goes on to it afterwards.
    m_pOutputWidget->addEntryNow(text, QvoOutputWidget::Warning);
}

// An uncaught exception of a script that runs without a test case: an Error
// of the run, whose text and back trace Script Output shows.
void QvoMainWindow::reportException(const QScriptValue& exception, const QScriptEngine* engine)
{
    const QvoUncaughtException uncaught(exception, *engine);
    if (QvoResultNode* run = runFindingsNode(QvoTestResult::Error)) {
        run->addError(&exception, engine, m_bSupressLogTimestamps);
        countRunResult(run);
    }
    showOutput(uncaught.text, QvoOutputWidget::Error);
    for (const QString& line : uncaught.backtrace)
        showOutput(tr("Backtrace: %1").arg(line), QvoOutputWidget::Error);
}
