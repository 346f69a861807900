/*
 * Creates test cases by class name, frames their run and passes their findings to the result node.
 * startRun() calls the subclass's run() synchronously and then sets the flags, while stop and
 * abort requests only set flags that a subclass may consult. Without a result node the findings
 * are dropped silently, so a test case can run with none.
 */
#include "qvoabstracttestcase.h"

#include "qvoresultnode.h"
#include "qvoscripttestcase.h"
#include "qvostandardtestcase.h"

QvoAbstractTestCase::QvoAbstractTestCase(const QvoTestCaseNode* testCaseNode, QvoResultNode* resultNode,
                                         QObject* parent)
    : QObject(parent)
    , m_pTestCaseNode(testCaseNode)
    , m_pResultNode(resultNode)
{
}

// Neither node is deleted here; both pointers are only borrowed.
QvoAbstractTestCase::~QvoAbstractTestCase() = default;

QvoAbstractTestCase* QvoAbstractTestCase::createInstance(const QString& className,
                                                         const QvoTestCaseNode* testCaseNode,
                                                         QvoResultNode* resultNode, QObject* parent)
{
    if (className.contains(QLatin1String("::")))
        return nullptr;
    if (className == QLatin1String("QvoStandardTestCase"))
        return new QvoStandardTestCase(testCaseNode, resultNode, parent);
    // The engine starts out null: the caller has to set m_pEngine before startRun(), or the run
    // ends with an error finding.
    if (className == QLatin1String("QvoScriptTestCase"))
        return new QvoScriptTestCase(testCaseNode, resultNode, parent, nullptr);
    return nullptr;
}

void QvoAbstractTestCase::startRun()
{
    run();
    m_bFinished = true;
    // The stop request ends with the run, so isStopped() has to be asked while run() is still
    // working. The abort flag is not cleared.
    m_bStopped = false;
}

void QvoAbstractTestCase::stopRun()
{
    m_bStopped = true;
}

void QvoAbstractTestCase::abortRun()
{
    m_bAborted = true;
    stopRun();
}

void QvoAbstractTestCase::setResult(TestResult result)
{
    if (m_pResultNode)
        m_pResultNode->setResult(result);
}

void QvoAbstractTestCase::addLog(const QString& message, unsigned int statusCode, bool suppressTimestamp)
{
    if (m_pResultNode)
        m_pResultNode->addLog(message, statusCode, suppressTimestamp);
}

void QvoAbstractTestCase::addWarning(const QString& message, QScriptContext* context, unsigned int statusCode,
                                     bool suppressEntry, bool suppressTimestamp)
{
    if (!m_pResultNode)
        return;
    // Suppression drops the message, context and status code, but the test case still ends no
    // better than a warning.
    if (suppressEntry)
        worsenResult(Warning);
    else
        m_pResultNode->addWarning(message, context, statusCode, suppressTimestamp);
}

void QvoAbstractTestCase::addError(const QString& message, QScriptContext* context, unsigned int statusCode,
                                   bool suppressEntry, bool suppressTimestamp)
{
    if (!m_pResultNode)
        return;
    if (suppressEntry)
        worsenResult(Error);
    else
        m_pResultNode->addError(message, context, statusCode, suppressTimestamp);
}

void QvoAbstractTestCase::addError(const QScriptValue* exception, const QScriptEngine* engine, bool suppressEntry,
                                   bool suppressTimestamp)
{
    if (!m_pResultNode)
        return;
    // As with the message overload, only the entry is suppressed and the result still becomes at
    // least as bad as an error.
    if (suppressEntry)
        worsenResult(Error);
    else
        m_pResultNode->addError(exception, engine, suppressTimestamp);
}

void QvoAbstractTestCase::addSkipped(const QString& message, unsigned int statusCode, bool suppressTimestamp)
{
    if (m_pResultNode)
        m_pResultNode->addSkipped(message, statusCode, suppressTimestamp);
}

void QvoAbstractTestCase::addNotImplemented(const QString& message, unsigned int statusCode, bool suppressTimestamp)
{
    if (m_pResultNode)
        m_pResultNode->addNotImplemented(message, statusCode, suppressTimestamp);
}

void QvoAbstractTestCase::addNotSupported(const QString& message, unsigned int statusCode, bool suppressTimestamp)
{
    if (m_pResultNode)
        m_pResultNode->addNotSupported(message, statusCode, suppressTimestamp);
}

void QvoAbstractTestCase::recordError(const QString& message)
{
    // Both suppression flags are false, so the finding is made whatever the settings are.
    addError(message, nullptr, QvoResultNode::NoStatusCode, false, false);
}

void QvoAbstractTestCase::worsenResult(TestResult result)
{
    // Smaller values are the worse results: the result only ever moves down here, and an equal or
    // worse one stays. There is no null check, so callers must have tested m_pResultNode first.
    if (m_pResultNode->result() > result)
        m_pResultNode->setResult(result);
}
