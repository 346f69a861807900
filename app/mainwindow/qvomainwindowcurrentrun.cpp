// Single-script runs of the current editor tab: directly, under the script
// debugger, and the activation of a client-test script whose engine stays.
// A test case of a unit is framed by the unit's init and cleanup test cases,
// read from their files; the editor's own text runs with its unsaved changes.
#include "qvomainwindow.h"

#include "qvoconformanceunit.h"
#include "qvoglobals.h"
#include "qvoinputfile.h"
#include "qvoscriptsource.h"
#include "qvotestcasenode.h"
#include "qvowexproject.h"
#include "scriptedit.h"

#include <QAction>
#include <QMutexLocker>
#include <QPointer>
#include <QProgressBar>
#include <QScriptEngine>
#include <QScriptEngineDebugger>
#include <QStatusBar>

namespace
{
// A unit's init or cleanup test case that frames the current script; taken
// when the run starts, so that the run never reaches into the catalogue
// again while scripts run.
struct FramingScript
{
    bool present = false;
    QString name;
    QString path;

    // The file's text; false, silently, when it cannot be read.
    bool read(QString& text) const
    {
        return present && qvoReadInputText(path, &text);
    }
};

// What a single-script run takes from the current editor when it starts.
struct CurrentScript
{
    QString text;
    QString path;
    FramingScript init;
    FramingScript cleanup;
};

FramingScript framingScript(const QvoWexProject* project, const QvoTestCaseNode* framing,
                            const QvoTestCaseNode* current)
{
    FramingScript script;
    if (!project || !framing || framing == current)
        return script;
    QDir folder = project->projectDirectory();
    // Without a "maintree" folder the file is looked for in the project folder.
    folder.cd(g_strMainTreeFolder);
    script.present = true;
    script.name = framing->name();
    script.path = QDir::cleanPath(folder.absoluteFilePath(framing->fileName()));
    return script;
}

CurrentScript currentScript(const ScriptEdit* editor, const QvoWexProject* project)
{
    CurrentScript script;
    script.text = editor->toPlainText();
    script.path = editor->fileName();
    const QvoTestCaseNode* testCase = editor->testCase();
    const QvoConformanceUnit* unit = editor->conformanceUnit();
    if (testCase && unit) {
        script.init = framingScript(project, unit->initTestCase(), testCase);
        script.cleanup = framingScript(project, unit->cleanupTestCase(), testCase);
    }
    return script;
}

QString evaluatingText(const QString& what)
{
    return QStringLiteral("Evaluating ") + what;
}
} // namespace

// Evaluates one script of a run; an uncaught exception is reported in
// Script Output and makes the result true.
bool QvoMainWindow::evaluateReported(const QString& program, const QString& fileName)
{
    // The engine may be retired (the window closing) while the script runs.
    QPointer<QScriptEngine> engine(m_pEngine);
    if (!engine)
        return false;
    const QScriptValue result = qvoEvaluateScript(engine, program, fileName);
    if (!engine || !engine->hasUncaughtException())
        return false;
    reportException(result, engine);
    return true;
}

void QvoMainWindow::sltStartCurrent()
{
    // A client-test script installs hooks that must stay: it is activated.
    if (m_guiState == GuiClientTest) {
        sltActivateCurrent();
        return;
    }
    runCurrentScript(false);
}

void QvoMainWindow::sltStartCurrentDebug()
{
    runCurrentScript(true);
}

// A direct run reports an exception and ends there; under the debugger the
// debugger sees exceptions, nothing is skipped for them, and every
// evaluation holds the engine lock.
void QvoMainWindow::runCurrentScript(bool debug)
{
    m_pProgressBar->setRange(0, 3);
    // No run starts under another.
    if (!m_pCurrentEditor || m_runState != RunIdle)
        return;
    m_bStopRequested = false;
    m_bScriptAborted = false;
    if (!m_pEngine)
        initializeScriptEngine();
    const CurrentScript script = currentScript(m_pCurrentEditor, m_pProject);
    const RunOnStack onStack(this);
    setRunState(debug ? RunCurrentScriptDebug : RunCurrentScript);
    if (debug)
        attachDebugger();

    // One evaluation of the run; true when it threw and the run ends.
    auto evaluateStep = [this, debug](const QString& what, int progress, const QString& program,
                                      const QString& fileName, bool locked) {
        statusBar()->showMessage(evaluatingText(what), 0);
        m_pProgressBar->setValue(progress);
        QMutexLocker lock(debug || locked ? &m_mutex : nullptr);
        if (!debug)
            return evaluateReported(program, fileName);
        if (QScriptEngine* engine = m_pEngine)
            qvoEvaluateScript(engine, program, fileName);
        return false;
    };

    QString text;
    bool failed = script.init.read(text) && evaluateStep(script.init.name, 0, text, script.init.path, false);
    if (!failed && !m_bStopRequested) {
        // The debugger halts at the script's first statement and shows itself.
        if (debug && m_pDebugger)
            m_pDebugger->action(QScriptEngineDebugger::InterruptAction)->trigger();
        failed = evaluateStep(script.path, 1, script.text, script.path, false);
        if (debug && m_pDebugger && m_pDebugger->standardWindow()->isVisible())
            m_pDebugger->standardWindow()->hide();
    }
    if (!failed && script.cleanup.read(text))
        evaluateStep(script.cleanup.name, 2, text, script.cleanup.path, true);
    if (debug && m_pDebugger)
        m_pDebugger->detach();
    reportStoppedScript();

    setRunState(RunIdle);
    cleanupScriptEngine();
    showReady();
}

void QvoMainWindow::showReady()
{
    statusBar()->showMessage(tr("Ready"), 1000);
    m_pProgressBar->setValue(0);
}

void QvoMainWindow::sltActivateCurrent()
{
    // Not into the engine of a run of script files.
    if (!m_pCurrentEditor || m_runState != RunIdle)
        return;
    if (!m_pEngine)
        initializeScriptEngine();
    const QString text = m_pCurrentEditor->toPlainText();
    const QString path = m_pCurrentEditor->fileName();
    statusBar()->showMessage(evaluatingText(path), 0);
    m_pProgressBar->setValue(1);
    evaluateReported(text, path);
    // The hooks it installed stay; the script itself has ended.
    showReady();
}
