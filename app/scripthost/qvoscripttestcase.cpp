/*
 * Reads a test case's script file and evaluates it in the engine handed to it. Each precondition
 * that fails records an error and ends the run before any script code is evaluated; afterwards an
 * abort is looked at before an exception.
 */
#include "qvoscripttestcase.h"

#include "qvoapplicationinterface.h"
#include "qvoinputfile.h"
#include "qvoresultnode.h"
#include "qvoscriptsource.h"
#include "qvotestcasenode.h"
#include "qvowexproject.h"

#include <QPointer>
#include <QScriptEngine>

QvoScriptTestCase::QvoScriptTestCase(const QvoTestCaseNode* testCaseNode, QvoResultNode* resultNode,
                                     QObject* parent, QScriptEngine* engine)
    : QvoAbstractTestCase(testCaseNode, resultNode, parent)
    , m_pEngine(engine)
{
}

void QvoScriptTestCase::run()
{
    if (!m_pTestCaseNode) {
        recordError(tr("Internal error. No TestCaseNode associated with this test case."));
        return;
    }
    const QString path = m_pTestCaseNode->absoluteFilePath();
    QString program;
    QString reason;
    if (!qvoReadInputText(path, &program, &reason)) {
        // Both texts are filled in by one call, so a "%2" within the path is not taken for a
        // placeholder.
        recordError(tr("Could not open file \"%1\": %2:").arg(path, reason));
        return;
    }
    if (!m_pEngine) {
        recordError(tr("Cannot run script. No engine defined."));
        return;
    }

    // The window may retire the engine while the script runs (it is then
    // deleted once the evaluation has returned, never before).
    QPointer<QScriptEngine> engine(m_pEngine);
    const QScriptValue result = qvoEvaluateScript(engine, program, path);
    // This comes before the exception check, so an aborted script counts as skipped and not as an
    // error.
    if (m_bAborted) {
        addSkipped(tr("The test case has been stopped by the user."), QvoResultNode::NoStatusCode, false);
        return;
    }
    // The guarded pointer turns null if the engine was deleted meanwhile, and no exception is
    // looked for then.
    if (engine && engine->hasUncaughtException()) {
        // Recorded whatever the suppression settings say.
        addError(&result, engine, false, false);
        // Without an application or a project the finding above is the only record.
        QvoApplicationInterface* application = QvoApplicationInterface::instance();
        if (QvoWexProject* project = application ? application->project() : nullptr)
            project->setErrorOccured();
    }
}
