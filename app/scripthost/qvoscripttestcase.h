#ifndef QVOSCRIPTTESTCASE_H
#define QVOSCRIPTTESTCASE_H

#include "qvoabstracttestcase.h"

class QScriptEngine;

// A test case whose work is its script file, evaluated in the run's engine.
// Every failure (no node, an unreadable file, no engine, an uncaught
// exception) becomes an error finding of the test case.
class QvoScriptTestCase : public QvoAbstractTestCase
{
    Q_OBJECT

public:
    QvoScriptTestCase(const QvoTestCaseNode* testCaseNode, QvoResultNode* resultNode, QObject* parent,
                      QScriptEngine* engine);

    // The run loops set it before startRun(); not owned.
    QScriptEngine* m_pEngine;

protected:
    void run() override;
};

#endif // QVOSCRIPTTESTCASE_H
