// The project's run loops: a run of the selected test cases in group, unit
// and test-case order, framed by the library's run-hook scripts.
#include "qvowexproject.h"

#include "qvoapplicationinterface.h"
#include "qvoconformancegroup.h"
#include "qvoconformanceunit.h"
#include "qvoglobals.h"
#include "qvomainwindow.h"
#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "qvoscripttestcase.h"
#include "qvotestcasenode.h"

#include <QProgressBar>
#include <QStatusBar>

#include <memory>

// State of one run, made on the stack by the method that starts it and passed by reference through
// the helpers, so nothing in it carries over to the next run.
struct QvoWexProject::RunContext
{
    QString source;
    bool suppressTimestamps = false;
    bool stopOnError = false;
    // Null until startRunNode() sets it. The nodes of groups and library scripts are added below
    // it, so that call has to come first.
    QvoResultNode* runNode = nullptr;
    // One node per group and unit and run, made when its first test case runs.
    QMap<const QvoConformanceGroup*, QvoResultNode*> groupNodes;
    QMap<const QvoConformanceUnit*, QvoResultNode*> unitNodes;
    // Counts the conformance test cases begun so far; library scripts leave it alone.
    int progress = 0;
};

namespace
{
const char* const s_startTestSource = QT_TRANSLATE_NOOP("QvoWexProject", "Project::startTest()");
const char* const s_runToErrorSource = QT_TRANSLATE_NOOP("QvoWexProject", "Project::startRunToError()");

QvoMainWindow* window()
{
    return QvoMainWindow::m_pMainWindow;
}

// The timeout is in milliseconds; 0 keeps the text until another message replaces it.
void showStatus(const QString& text, int timeout)
{
    if (QvoMainWindow* w = window())
        w->statusBar()->showMessage(text, timeout);
}

void setProgressRange(int maximum)
{
    if (QvoMainWindow* w = window())
        w->progressBar()->setRange(0, maximum);
}

void setProgressValue(int value)
{
    if (QvoMainWindow* w = window())
        w->progressBar()->setValue(value);
}

// A copy of the project directory changed into the folder, or the project
// directory itself when there is no such folder.
QDir scriptFolder(QDir directory, const QString& folder)
{
    directory.cd(folder);
    return directory;
}
} // namespace

// Gives the maximum of the progress bar. A unit with two active test cases counts 3 + 1 = 4, for
// init, both cases and cleanup; a unit with none active adds nothing.
int QvoWexProject::countSelectedTestCases() const
{
    int count = 0;
    for (const QvoConformanceGroup* group : m_mapGroups) {
        for (const QvoConformanceUnit* unit : group->conformanceUnits()) {
            bool first = true;
            for (const QvoTestCaseNode* testCase : unit->testCaseList()) {
                if (!testCase->activeState())
                    continue;
                // The first adds the unit's init and cleanup as well.
                count += first ? 3 : 1;
                first = false;
            }
        }
    }
    return count;
}

// Runs one script for both library hooks and conformance test cases; only the folder below the
// project directory differs. The result node must already exist, because the instance is created
// with it.
void QvoWexProject::runTestCase(RunContext& run, QvoTestCaseNode* testCase, QvoResultNode* resultNode,
                                const QString& folder)
{
    std::unique_ptr<QvoAbstractTestCase> instance(
        QvoAbstractTestCase::createInstance(QStringLiteral("QvoScriptTestCase"), testCase, resultNode, this));
    if (!instance) {
        qvoLog(Error, tr("QvoAbstractTestCase::CreateInstance returned a null pointer."), run.source);
        return;
    }
    if (auto* scriptTestCase = qobject_cast<QvoScriptTestCase*>(instance.get())) {
        scriptTestCase->m_pEngine = window() ? window()->scriptEngine() : nullptr;
        // The absolute path is set for this run only and is emptied again below, so the node keeps
        // just its file name between runs.
        testCase->setAbsoluteFilePath(scriptFolder(m_dirProject, folder).absoluteFilePath(testCase->fileName()));
    }
    // A borrowed pointer that lets skipCurrentTestCase() reach the instance while startRun() has
    // not returned.
    m_pCurrentTestCase = instance.get();
    instance->startRun();
    testCase->setAbsoluteFilePath(QString());
    // Cleared before the unique_ptr deletes the instance on return; otherwise a later stop would
    // call into a deleted object.
    m_pCurrentTestCase = nullptr;
}

// Hook scripts get a result node directly below the run node, without group or unit, and do not
// move the progress bar.
void QvoWexProject::runLibraryScript(RunContext& run, const QString& fileName)
{
    showStatus(QStringLiteral("Evaluating %1").arg(fileName), 0);
    auto* resultNode = new QvoResultNode(fileName, QString(), run.suppressTimestamps, QvoResultNode::NoStatusCode);
    m_pResultModel->add(resultNode, run.runNode);
    // Not part of the conformance tree: it lives for this one script.
    QvoTestCaseNode node(fileName);
    node.setFileName(fileName);
    runTestCase(run, &node, resultNode, g_strRunOnceFolder);
}

void QvoWexProject::runConformanceTestCase(RunContext& run, QvoConformanceGroup* group, QvoConformanceUnit* unit,
                                           QvoTestCaseNode* testCase)
{
    showStatus(QStringLiteral("Evaluating %1").arg(testCase->name()), 0);
    // The value is taken before the increment, so it tells how many cases came before this one:
    // four cases show 0, 1, 2 and 3.
    setProgressValue(run.progress++);
    // A reference into the map: operator[] inserts a null pointer for a new group, and the
    // assignment below stores the node for the group's later test cases.
    QvoResultNode*& groupNode = run.groupNodes[group];
    if (!groupNode) {
        groupNode = new QvoResultNode(group->name(), group->description(), run.suppressTimestamps,
                                      QvoResultNode::NoStatusCode);
        m_pResultModel->add(groupNode, run.runNode);
    }
    QvoResultNode*& unitNode = run.unitNodes[unit];
    if (!unitNode) {
        unitNode = new QvoResultNode(unit->name(), unit->description(), run.suppressTimestamps,
                                     QvoResultNode::NoStatusCode);
        m_pResultModel->add(unitNode, groupNode);
    }
    auto* resultNode = new QvoResultNode(testCase->name(), testCase->description(), run.suppressTimestamps,
                                         QvoResultNode::NoStatusCode);
    m_pResultModel->add(resultNode, unitNode);
    runTestCase(run, testCase, resultNode, g_strMainTreeFolder);
}

// Runs init, the test cases and cleanup of one unit in that order. The stop flags are looked at
// between entries, so a request made during a script takes effect once that script has returned.
void QvoWexProject::walkUnit(RunContext& run, QvoConformanceGroup* group, QvoConformanceUnit* unit)
{
    // A skip applies to one unit only; without this reset it would carry over into the next.
    m_bStopCurrentUnit = false;
    const QList<QvoTestCaseNode*> testCases = unit->testCaseList();
    // A unit without test cases runs neither its init nor its cleanup.
    if (testCases.isEmpty())
        return;
    // Prepending and appending change this copy only; the unit's own list stays as it is.
    QList<QvoTestCaseNode*> entries = testCases;
    entries.prepend(unit->initTestCase());
    entries.append(unit->cleanupTestCase());
    QvoTestCaseNode* const cleanup = unit->cleanupTestCase();

    // A skip or stop lets the running test case finish, passes over the
    // rest and still runs the unit's cleanup, once.
    bool cleanupTaken = false;
    // With init, A, B, C, cleanup and a skip during A, the turn of B runs cleanup instead and the
    // method returns after it. If that cleanup is missing or inactive, the turn of C returns.
    for (QvoTestCaseNode* entry : qAsConst(entries)) {
        if (m_bStopCurrentUnit) {
            if (cleanupTaken)
                return;
            entry = cleanup;
            cleanupTaken = true;
        }
        // Init and cleanup may be null, and each entry can be deselected by itself.
        if (!entry || !entry->activeState())
            continue;
        runConformanceTestCase(run, group, unit, entry);
        if (m_bStopCurrentUnit) {
            if (cleanupTaken)
                return;
            qvoLog(Warning, tr("Current conformance unit is skipped."), run.source);
        }
        // stopTest() leaves the unit flag alone, so it is set here, after the check above. That
        // way a stop logs its own warning and not the one about a skipped unit, and cleanup still
        // gets its turn.
        if (m_bStopTest) {
            qvoLog(Warning, tr("Debug test has been stopped by the user."), run.source);
            m_bStopCurrentUnit = true;
        }
        // The error flag alone does not end a unit; an ordinary debug run passes over it because
        // stopOnError is false there.
        if (run.stopOnError && m_bErrorOccured) {
            qvoLog(Warning, tr("Stopping on first error."), run.source);
            m_bStopCurrentUnit = true;
        }
    }
}

// Once, in the first run after the selection file was read: an entry that
// names nothing is a mistyped selection, not a test case that passed.
void QvoWexProject::reportUnmatchedSelection(RunContext& run)
{
    for (const QString& entry : qAsConst(m_lstUnmatchedSelection))
        run.runNode->addWarning(tr("The selection names no test case: \"%1\"").arg(entry), nullptr,
                                QvoResultNode::NoStatusCode, run.suppressTimestamps);
    m_lstUnmatchedSelection.clear();
}

// The new node stays the current run node, which findingsNode() returns, until another run starts
// or finishRun() clears it.
QvoResultNode* QvoWexProject::startScriptRun(bool suppressTimestamps)
{
    m_pRunNode = new QvoResultNode(tr("Script Run%1").arg(m_pResultModel->getTestRunNumber() + 1), QString(),
                                   suppressTimestamps, QvoResultNode::NoStatusCode);
    m_pResultModel->add(m_pRunNode, nullptr);
    return m_pRunNode;
}

// The node has to be created and added before the unmatched selection entries are reported, since
// their warnings are written to it.
void QvoWexProject::startRunNode(RunContext& run)
{
    run.runNode = new QvoResultNode(tr("Debug Run%1").arg(m_pResultModel->getTestRunNumber() + 1), QString(),
                                    run.suppressTimestamps, QvoResultNode::NoStatusCode);
    m_pResultModel->add(run.runNode, nullptr);
    m_pRunNode = run.runNode;
    reportUnmatchedSelection(run);
}

// The context is needed only for this call; the node stays reachable through m_pRunNode. Unmatched
// selection entries are reported here too.
QvoResultNode* QvoWexProject::startEmptyRun(bool suppressTimestamps)
{
    RunContext run;
    run.suppressTimestamps = suppressTimestamps;
    startRunNode(run);
    return m_pRunNode;
}

// During a run this is the run's own node. Outside one, the first call creates a node and later
// calls share it until a new run replaces it or finishRun() clears it.
QvoResultNode* QvoWexProject::findingsNode(bool suppressTimestamps)
{
    if (!m_pRunNode) {
        m_pRunNode = new QvoResultNode(tr("Between Runs%1").arg(m_pResultModel->getTestRunNumber() + 1), QString(),
                                       suppressTimestamps, QvoResultNode::NoStatusCode);
        m_pResultModel->add(m_pRunNode, nullptr);
    }
    return m_pRunNode;
}

void QvoWexProject::finishRun(const QString& source)
{
    // What comes after the run is no part of it.
    m_pRunNode = nullptr;
    showStatus(tr("Ready"), 1000);
    // A range of 0 to 1 with value 0 shows an empty bar; a maximum of 0 would turn it into Qt's
    // busy indicator.
    setProgressRange(1);
    setProgressValue(0);
    qvoLog(Info, tr("Test run has been finished."), source);
}

// Runs the whole selection regardless of errors. With nothing selected it returns before a run
// node is made, so unmatched selection entries stay stored for a later run.
void QvoWexProject::startDebugTest(bool suppressTimestamps)
{
    m_bStopTest = false;
    m_bStopCurrentUnit = false;
    const int count = countSelectedTestCases();
    if (count == 0) {
        showStatus(tr("Ready"), 1000);
        setProgressRange(1);
        setProgressValue(0);
        qvoLog(Info, tr("No test selected to run."), tr(s_startTestSource));
        return;
    }
    qvoLog(Info, tr("Debug test run has been started."), tr(s_startTestSource));
    setProgressRange(count);

    RunContext run;
    run.source = tr(s_startTestSource);
    run.suppressTimestamps = suppressTimestamps;
    startRunNode(run);

    runLibraryScript(run, g_strBeforeTestScript);
    // Copies: a change of the tree during the run leaves the walk alone.
    const QMap<QString, QvoConformanceGroup*> groups = m_mapGroups;
    // Only the containers are copied, not the groups and units they point to, so these objects
    // must stay alive until the walk is over.
    for (QvoConformanceGroup* group : groups) {
        if (m_bStopTest)
            break;
        const QList<QvoConformanceUnit*> units = group->conformanceUnits();
        for (QvoConformanceUnit* unit : units) {
            if (m_bStopTest)
                break;
            walkUnit(run, group, unit);
        }
    }
    // Reached after a stop as well, so the closing script runs whenever the opening one did.
    runLibraryScript(run, g_strAfterTestScript);
    finishRun(run.source);
}

// Like startDebugTest(), but ends at the first error. The run node is made even when nothing is
// selected, so unmatched selection entries are still reported; the hook scripts then stay out.
void QvoWexProject::startRunToError(bool suppressTimestamps)
{
    m_bStopTest = false;
    m_bStopCurrentUnit = false;
    // Must be cleared here, because an error left from an earlier run would end this one before
    // its first group.
    m_bErrorOccured = false;
    qvoLog(Info, tr("Run to first error run has been started."), tr(s_runToErrorSource));

    RunContext run;
    run.source = tr(s_runToErrorSource);
    run.suppressTimestamps = suppressTimestamps;
    run.stopOnError = true;
    startRunNode(run);
    const int count = countSelectedTestCases();
    setProgressRange(count);

    if (count > 0)
        runLibraryScript(run, g_strBeforeTestScript);
    const QMap<QString, QvoConformanceGroup*> groups = m_mapGroups;
    for (QvoConformanceGroup* group : groups) {
        // Also checked before the first group, so an error flagged during the opening script keeps
        // all units from running.
        if (m_bErrorOccured || m_bStopTest)
            break;
        const QList<QvoConformanceUnit*> units = group->conformanceUnits();
        for (QvoConformanceUnit* unit : units) {
            if (m_bErrorOccured || m_bStopTest)
                break;
            walkUnit(run, group, unit);
        }
    }
    if (count > 0)
        runLibraryScript(run, g_strAfterTestScript);
    finishRun(run.source);
}

// The flag stays set until the next run starts, which ends the loops over groups and units; the
// unit being walked still gets its cleanup.
void QvoWexProject::stopTest()
{
    m_bStopTest = true;
    skipCurrentTestCase();
}

// Ends only the unit being walked; the run goes on with the next one, where walkUnit() clears the
// flag.
void QvoWexProject::stopCurrentUnit()
{
    m_bStopCurrentUnit = true;
    skipCurrentTestCase();
}

// Without a running test case this does nothing, and the flags set by the callers act alone. The
// result is set to skipped before the script is told to stop.
void QvoWexProject::skipCurrentTestCase()
{
    if (m_pCurrentTestCase) {
        m_pCurrentTestCase->setResult(QvoTestResult::Skipped);
        m_pCurrentTestCase->stopRun();
    }
}

// Does not interrupt the running script; walkUnit() reads the flag after the script returns, and
// only a run to the first error acts on it.
void QvoWexProject::setErrorOccured()
{
    m_bErrorOccured = true;
}
