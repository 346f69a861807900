/*
 * Logs a start line, the test case's name and a finish line, using no script engine.
 */
#include "qvostandardtestcase.h"

#include "qvoresultnode.h"
#include "qvotestcasenode.h"

QvoStandardTestCase::QvoStandardTestCase(const QvoTestCaseNode* testCaseNode, QvoResultNode* resultNode,
                                         QObject* parent)
    : QvoAbstractTestCase(testCaseNode, resultNode, parent)
{
}

void QvoStandardTestCase::run()
{
    addLog(tr("Standard testcase has been started"), QvoResultNode::NoStatusCode, false);
    // A missing node and an empty name are treated alike: both record an error, and the finish
    // line is still logged.
    const QString name = m_pTestCaseNode ? m_pTestCaseNode->name() : QString();
    if (!name.isEmpty())
        addLog(tr("TestCaseName: %1").arg(name), QvoResultNode::NoStatusCode, false);
    else
        recordError(tr("No TestCaseName defined"));
    addLog(tr("Standard testcase finished"), QvoResultNode::NoStatusCode, false);
}
