#ifndef QVOABSTRACTTESTCASE_H
#define QVOABSTRACTTESTCASE_H

#include "qvotestresult.h"

#include <QObject>

class QScriptContext;
class QScriptEngine;
class QScriptValue;
class QvoResultNode;
class QvoTestCaseNode;

// One test case of a run: it joins the test-case node that names the script
// with the result node made for it in this run, and is the door through which
// every finding of the running script reaches the results tree. The run loops
// make one per test case, make it the project's current test case while
// startRun() runs, and delete it afterwards.
class QvoAbstractTestCase : public QObject, public QvoTestResult
{
    Q_OBJECT

public:
    // Only the unemitted error signal uses it.
    enum ContinueOption
    {
        Continue = 0,
        StopTestCase = 1,
        StopRun = 2
    };

    QvoAbstractTestCase(const QvoTestCaseNode* testCaseNode, QvoResultNode* resultNode, QObject* parent);
    ~QvoAbstractTestCase() override;

    // "QvoScriptTestCase" or "QvoStandardTestCase" (exact, no "::"); null
    // for any other name. The caller owns the object.
    static QvoAbstractTestCase* createInstance(const QString& className, const QvoTestCaseNode* testCaseNode,
                                               QvoResultNode* resultNode, QObject* parent);

    const QvoTestCaseNode* testCaseNode() const { return m_pTestCaseNode; }
    QvoResultNode* resultNode() const { return m_pResultNode; }
    bool isFinished() const { return m_bFinished; }
    bool isStopped() const { return m_bStopped; }

    // Runs the test case; returns when its work has ended.
    virtual void startRun();
    // Records the request only: a running script is not interrupted.
    virtual void stopRun();
    // The user's Stop aborts the running script as well: the test case
    // records that it was stopped.
    void abortRun();
    virtual void setResult(TestResult result);

    // A status code of 0xFFFFFFFF stands for none. A suppressed warning or
    // error makes no finding but still worsens the result.
    virtual void addLog(const QString& message, unsigned int statusCode, bool suppressTimestamp);
    virtual void addWarning(const QString& message, QScriptContext* context, unsigned int statusCode,
                            bool suppressEntry, bool suppressTimestamp);
    virtual void addError(const QString& message, QScriptContext* context, unsigned int statusCode,
                          bool suppressEntry, bool suppressTimestamp);
    virtual void addError(const QScriptValue* exception, const QScriptEngine* engine, bool suppressEntry,
                          bool suppressTimestamp);
    virtual void addSkipped(const QString& message, unsigned int statusCode, bool suppressTimestamp);
    virtual void addNotImplemented(const QString& message, unsigned int statusCode, bool suppressTimestamp);
    virtual void addNotSupported(const QString& message, unsigned int statusCode, bool suppressTimestamp);

signals:
    void error(const QString& sMessage, QvoAbstractTestCase::ContinueOption option);
    void error(const QString& sMessage);

protected:
    virtual void run() = 0;
    // An error finding without context or status code that is always recorded.
    void recordError(const QString& message);

    bool m_bFinished = false;
    bool m_bStopped = false;
    bool m_bAborted = false;
    const QvoTestCaseNode* m_pTestCaseNode;
    QvoResultNode* m_pResultNode;

private:
    void worsenResult(TestResult result);
};

#endif // QVOABSTRACTTESTCASE_H
