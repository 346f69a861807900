// Run control: the runs of the project's selection, stop requests, the
// automatic run of the command line and the test result it leaves.
#include "qvomainwindow.h"

#include "qvoabstracttestcase.h"
#include "qvoglobals.h"
#include "qvoinputfile.h"
#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "qvorunfiles.h"
#include "qvosettingsmodel.h"
#include "qvouncaughtexception.h"
#include "qvowexproject.h"

#include <QAction>
#include <QDir>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QScriptEngine>
#include <QScriptEngineDebugger>
#include <QStatusBar>
#include <QTimer>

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
    if (!m_pProject)
        return;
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

    cleanupScriptEngine();
    endRun();
    showReady();
    showLastRun();
    // A run to the first error started by hand leaves the test result alone.
    if (runState == RunDebug)
        updateTestResult();
}

// Every run ends here: idle again, and a close that was asked for during
// the run happens now.
void QvoMainWindow::endRun()
{
    setRunState(RunIdle);
    if (m_bCloseAfterRun) {
        m_bCloseAfterRun = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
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
// between test cases.
void QvoMainWindow::abortRunningScript()
{
    if (m_runState == RunIdle || !m_pEngine || !m_pEngine->isEvaluating())
        return;
    m_bScriptAborted = true;
    if (QvoAbstractTestCase* testCase = m_pProject ? m_pProject->currentTestCase() : nullptr)
        testCase->abortRun();
    abortEvaluation(m_pEngine);
}

void QvoMainWindow::updateTestResult()
{
    if (!m_pProject) {
        m_projectInfo.testResult = 0;
        return;
    }
    const int result = m_pProject->resultModel()->getOverallResult();
    if (result <= QvoTestResult::Error)
        m_projectInfo.testResult = -1;
    else if (result <= QvoTestResult::NotSupported)
        m_projectInfo.testResult = 1;
    else
        m_projectInfo.testResult = 0;
}

void QvoMainWindow::addCallFinding(const QString& text, unsigned int statusCode, bool error)
{
    if (!m_pProject)
        return;
    if (QvoAbstractTestCase* testCase = m_pProject->currentTestCase()) {
        if (error)
            testCase->addError(text, nullptr, statusCode, false, m_bSupressLogTimestamps);
        else
            testCase->addWarning(text, nullptr, statusCode, false, m_bSupressLogTimestamps);
        return;
    }
    QvoResultNode* run = m_pProject->findingsNode(m_bSupressLogTimestamps);
    if (error)
        run->addError(text, nullptr, statusCode, m_bSupressLogTimestamps);
    else
        run->addWarning(text, nullptr, statusCode, m_bSupressLogTimestamps);
}

// A run of script files counts what its run node holds as well: the
// findings of its scripts and the proxy's Warnings about calls.
void QvoMainWindow::updateScriptRunResult()
{
    QvoResultNode* run = m_pProject ? m_pProject->runNode() : nullptr;
    if (!run)
        return;
    m_pProject->resultModel()->sltApplyPendingChanges();
    if (run->result() <= QvoTestResult::Error)
        m_projectInfo.testResult = -1;
    else if (run->result() <= QvoTestResult::NotSupported && m_projectInfo.testResult == 0)
        m_projectInfo.testResult = 1;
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
    // A hidden window's Script Output has it already.
    if (!m_bHidden)
        output(problem, QvoOutputWidget::Error);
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
    if (m_guiState == GuiClientTest && !(m_pUaServer && m_pUaServer->isListening()))
        return refuseRun(tr("The client project cannot run: the endpoint of its proxy server could not be opened "
                            "(the reason is logged before)."));
    if (request.scriptFiles.isEmpty() && m_pProject->countSelectedTestCases() == 0) {
        // A client project's work is its proxy, which a window someone sees
        // serves with nothing selected.
        if (m_guiState == GuiClientTest && !request.hidden && !request.close)
            return;
        // A mistyped selection must not pass as a run that found nothing wrong.
        return refuseRun(tr("The selection \"%1\" leaves no test case to run").arg(m_pProject->selectionFile()));
    }
    if (request.scriptFiles.isEmpty())
        sltStartDebugRun();
    else
        runScriptFiles();
    if (request.close) {
        // A call the proxy answered after the save would be lost: it takes
        // none from here on. Its Warnings about calls reach the results as
        // it stops, and count.
        stopProxyServer();
        // The run's last lines reach the -o file before its results are
        // saved: a file that could not take them is in the results.
        if (m_pOutputWidget)
            m_pOutputWidget->flushToFile();
        recordOutputFailure(request.scriptFiles.isEmpty() ? lastRunNode() : nullptr);
        if (request.scriptFiles.isEmpty())
            updateTestResult();
        else
            updateScriptRunResult();
        sltFileSaveAll();
        close();
    }
}

void QvoMainWindow::runScriptFiles()
{
    if (!m_pEngine)
        initializeScriptEngine();
    m_projectInfo.testResult = 0;
    // The results keep what the scripts record, and the proxy's Warnings.
    m_pProject->startScriptRun(m_bSupressLogTimestamps);
    m_bOutputFailureRecorded = false;
    recordOutputFailure();
    const QDir projectDirectory = m_pProject->projectDirectory();
    for (const QString& name : m_projectInfo.scriptFiles) {
        const QString path =
            QDir::cleanPath(QDir::isRelativePath(name) ? projectDirectory.absoluteFilePath(name) : name);
        QString program;
        QString reason;
        if (!qvoReadInputText(path, &program, &reason)) {
            const QString text = tr("Autostart failed. Can't open file %1: %2").arg(path, reason);
            output(text, QvoOutputWidget::Error);
            if (QvoResultNode* run = m_pProject->runNode())
                run->addError(text, nullptr, QvoResultNode::NoStatusCode, m_bSupressLogTimestamps);
            continue;
        }
        // Gone when the window closes meanwhile.
        if (!m_pEngine)
            return;
        statusBar()->showMessage(QStringLiteral("Evaluating ") + path, 0);
        m_pProgressBar->setValue(0);
        evaluateReported(program, path);
    }
    updateScriptRunResult();
    showReady();
}

// An uncaught exception of a script that runs without a test case: its text
// and back trace become error lines of Script Output (and the test result -1).
void QvoMainWindow::reportException(const QScriptValue& exception, const QScriptEngine* engine)
{
    const QvoUncaughtException uncaught(exception, *engine);
    // In a run of script files the results say it too.
    if (QvoResultNode* run = m_pProject ? m_pProject->runNode() : nullptr)
        run->addError(&exception, engine, m_bSupressLogTimestamps);
    output(uncaught.text, QvoOutputWidget::Error);
    for (const QString& line : uncaught.backtrace)
        output(tr("Backtrace: %1").arg(line), QvoOutputWidget::Error);
}
