// Single-script runs of the current editor tab: framed by the unit's init
// and cleanup test cases, stopped and failing, under the debugger, and the
// activation of a client-test script into an engine that stays.
#include "scripthosttest.h"

#include "qvoconformancemodel.h"
#include "qvolibmodel.h"
#include "qvoresultmodel.h"
#include "qvotreenode.h"
#include "qvowexproject.h"
#include "scriptedit.h"

#include <QAction>
#include <QProgressBar>
#include <QScriptEngine>
#include <QScriptEngineDebugger>
#include <QStatusBar>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
const QString s_unit = QStringLiteral("A Group/A1");

class CurrentRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_project.isValid());
        m_window = makeHostWindow();
        ASSERT_TRUE(m_window->loadProject(m_project.info(), true));
        m_resultRows = m_window->project()->resultModel()->rowCount();
    }

    // Opens a test case of the unit A1 and puts text into its editor.
    ScriptEdit* openTestCase(const QString& name, const QString& text = QString())
    {
        const QString path = s_unit + QStringLiteral("/Test Cases/") + name;
        m_window->viewTestScript(m_window->project()->conformanceModel()->getNodeByRelativeFilePath(path), false, 0);
        ScriptEdit* editor = m_window->currentEditor();
        if (editor && !text.isNull())
            editor->setPlainText(text);
        return editor;
    }

    // Runs a slot and notes the run state while a script of the run waits.
    int runAndWatch(const char* slot)
    {
        int seen = -1;
        QTimer::singleShot(0, m_window.get(), [this, &seen] { seen = m_window->runState(); });
        invokeSlot(*m_window, slot);
        return seen;
    }

    void expectNoResults()
    {
        EXPECT_EQ(m_window->project()->resultModel()->rowCount(), m_resultRows);
        EXPECT_EQ(m_window->project()->currentTestCase(), nullptr);
    }

    ProjectCopy m_project;
    std::unique_ptr<QvoMainWindow> m_window;
    int m_resultRows = 0;
};
} // namespace

TEST_F(CurrentRun, ATestCaseRunsBetweenItsUnitsInitAndCleanup)
{
    // Unsaved changes take part; the framing scripts come from their files.
    openTestCase(QStringLiteral("t1.js"), QStringLiteral("wait(20); addLog(\"edited t1\");"));
    EXPECT_EQ(runAndWatch("sltStartCurrent"), int(QvoMainWindow::RunCurrentScript));
    EXPECT_EQ(outputLines(*m_window), (QStringList{"N|A1/initialize.js", "N|edited t1", "N|A1/cleanup.js"}));
    EXPECT_EQ(m_window->runState(), int(QvoMainWindow::RunIdle));
    EXPECT_EQ(m_window->scriptEngine(), nullptr);
    EXPECT_EQ(m_window->statusBar()->currentMessage(), QStringLiteral("Ready"));
    EXPECT_EQ(m_window->progressBar()->maximum(), 3);
    EXPECT_EQ(m_window->progressBar()->value(), 0);
    EXPECT_EQ(m_window->getTestResult(), 0);
    expectNoResults();
}

TEST_F(CurrentRun, TheUnitsOwnInitOrCleanupRunsOnce)
{
    const struct
    {
        const char* name;
        QStringList output;
    } cases[] = {
        {"initialize.js", {"N|editor", "N|A1/cleanup.js"}},
        {"cleanup.js", {"N|A1/initialize.js", "N|editor"}},
    };
    for (const auto& c : cases) {
        openTestCase(QLatin1String(c.name), QStringLiteral("addLog(\"editor\");"));
        invokeSlot(*m_window, "sltStartCurrent");
        EXPECT_EQ(outputLines(*m_window), c.output) << c.name;
    }
}

TEST_F(CurrentRun, ALibraryScriptRunsAlone)
{
    m_window->viewLibScript(m_window->project()->libModel()->getNodeByRelativeFilePath(QStringLiteral("RunOnce/afterTest.js")),
                            false, 0);
    ASSERT_NE(m_window->currentEditor(), nullptr);
    invokeSlot(*m_window, "sltStartCurrent");
    EXPECT_EQ(outputLines(*m_window), QStringList{"N|after"});
    expectNoResults();
}

TEST_F(CurrentRun, StopDuringInitSkipsTheScriptButNotTheCleanup)
{
    m_project.writeTestCase(s_unit, QStringLiteral("initialize.js"), QStringLiteral("addLog(\"init\"); stopTest();"));
    openTestCase(QStringLiteral("t1.js"), QStringLiteral("addLog(\"main\");"));
    invokeSlot(*m_window, "sltStartCurrent");
    EXPECT_EQ(outputLines(*m_window), (QStringList{"N|init", "N|A1/cleanup.js"}));
    // The next run starts without the old request.
    invokeSlot(*m_window, "sltStartCurrent");
    EXPECT_EQ(outputLines(*m_window), (QStringList{"N|init", "N|A1/cleanup.js"}));
}

TEST_F(CurrentRun, StopAbortsTheRunningScriptAndTheCleanupStillRuns)
{
    openTestCase(QStringLiteral("t1.js"), QStringLiteral("addLog(\"main\"); while (true) {}"));
    actWhen(*m_window, [this] { return outputLines(*m_window).contains("N|main"); },
            [this] { m_window->m_pActStopRun->trigger(); });
    invokeSlot(*m_window, "sltStartCurrent");
    EXPECT_EQ(outputLines(*m_window), (QStringList{"N|A1/initialize.js", "N|main", "N|A1/cleanup.js",
                                                   "W|The script run has been stopped by the user."}));
    EXPECT_EQ(m_window->runState(), int(QvoMainWindow::RunIdle));
    EXPECT_EQ(m_window->scriptEngine(), nullptr);
    // The warning is a finding of the run made for what happens between
    // runs, which the test result follows.
    EXPECT_EQ(resultDump(*m_window->project()->resultModel()),
              (QStringList{"Between Runs1 (Warning)", " Warning: The script run has been stopped by the user."}));
    EXPECT_EQ(m_window->getTestResult(), 1);
    EXPECT_EQ(m_window->project()->currentTestCase(), nullptr);
    // The next run goes through.
    openTestCase(QStringLiteral("t1.js"), QStringLiteral("addLog(\"again\");"));
    invokeSlot(*m_window, "sltStartCurrent");
    EXPECT_EQ(outputLines(*m_window), (QStringList{"N|A1/initialize.js", "N|again", "N|A1/cleanup.js"}));
}

TEST_F(CurrentRun, AnExceptionIsReportedAndEndsTheRun)
{
    const struct
    {
        const char* where;
        QString init;
        QString main;
        QStringList normalLines;
    } cases[] = {
        // An exception in the init skips the script and the cleanup.
        {"init", QStringLiteral("function f() { throw new Error(\"init failed\"); }\nf();"), QStringLiteral("addLog(\"main\");"),
         {}},
        // One in the script skips the cleanup.
        {"main", QStringLiteral("addLog(\"init\");"), QStringLiteral("addLog(\"main\");\nnull.x;"), {"N|init", "N|main"}},
    };
    for (const auto& c : cases) {
        m_project.writeTestCase(s_unit, QStringLiteral("initialize.js"), c.init);
        openTestCase(QStringLiteral("t1.js"), c.main);
        invokeSlot(*m_window, "sltStartCurrent");
        const QStringList lines = outputLines(*m_window);
        EXPECT_EQ(lines.filter(QRegularExpression("^N\\|")), c.normalLines) << c.where;
        const QStringList errors = lines.filter(QRegularExpression("^E\\|"));
        ASSERT_GE(errors.size(), 2) << c.where;
        EXPECT_TRUE(errors.first().startsWith(c.where == QLatin1String("init") ? "E|Error: init failed" : "E|TypeError"))
            << errors.first().toStdString();
        EXPECT_TRUE(errors.at(1).startsWith("E|Backtrace: ")) << errors.at(1).toStdString();
        EXPECT_EQ(m_window->getTestResult(), -1);
        EXPECT_EQ(m_window->runState(), int(QvoMainWindow::RunIdle));
        // The exception is an Error of the run made for what happens
        // between runs, which the test result follows.
        const QStringList findings = resultDump(*m_window->project()->resultModel());
        ASSERT_FALSE(findings.isEmpty()) << c.where;
        EXPECT_EQ(findings.first(), QStringLiteral("Between Runs1 (Error)")) << c.where;
        EXPECT_EQ(findings.last(), QStringLiteral(" Error: ") + errors.first().mid(2)) << c.where;
        EXPECT_EQ(m_window->project()->currentTestCase(), nullptr);
    }
}

TEST_F(CurrentRun, WithoutAnEditorNothingRuns)
{
    invokeSlot(*m_window, "sltStartCurrent");
    invokeSlot(*m_window, "sltStartCurrentDebug");
    EXPECT_EQ(m_window->progressBar()->maximum(), 3);
    EXPECT_EQ(m_window->scriptEngine(), nullptr);
    EXPECT_EQ(m_window->runState(), int(QvoMainWindow::RunIdle));
}

TEST_F(CurrentRun, UnderTheDebuggerExceptionsAreLeftToIt)
{
    // Whenever the debugger halts a script, it is told to go on.
    QTimer resume;
    QObject::connect(&resume, &QTimer::timeout, m_window.get(), [this] {
        if (QScriptEngineDebugger* debugger = m_window->scriptDebugger())
            debugger->action(QScriptEngineDebugger::ContinueAction)->trigger();
    });
    resume.start(20);

    bool printKept = false;
    QTimer::singleShot(0, m_window.get(), [this, &printKept] {
        // The engine's own print is still the tool's, not the debugger's.
        QScriptEngine* engine = m_window->scriptEngine();
        printKept = engine && engine->globalObject().property("print").toString().contains("native");
    });
    openTestCase(QStringLiteral("t1.js"), QStringLiteral("print(\"in debugger\");\nwait(20);\nnull.x;"));
    EXPECT_EQ(runAndWatch("sltStartCurrentDebug"), int(QvoMainWindow::RunCurrentScriptDebug));
    resume.stop();

    const QStringList lines = outputLines(*m_window);
    EXPECT_EQ(lines, (QStringList{"N|A1/initialize.js", "N|in debugger", "N|A1/cleanup.js"}));
    EXPECT_EQ(m_window->getTestResult(), 0);
    EXPECT_EQ(m_window->runState(), int(QvoMainWindow::RunIdle));
    EXPECT_EQ(m_window->scriptEngine(), nullptr);
    EXPECT_EQ(m_window->scriptDebugger(), nullptr);
    EXPECT_EQ(m_window->statusBar()->currentMessage(), QStringLiteral("Ready"));
    EXPECT_TRUE(printKept);
    expectNoResults();
}

TEST_F(CurrentRun, InClientTestStateTheScriptIsActivatedIntoAnEngineThatStays)
{
    QMetaObject::invokeMethod(m_window.get(), "sltChangeGuiState", Qt::DirectConnection,
                              Q_ARG(QvoMainWindow::GuiState, QvoMainWindow::GuiClientTest));
    ASSERT_EQ(m_window->guiState(), QvoMainWindow::GuiClientTest);
    m_window->statusBar()->clearMessage();
    openTestCase(QStringLiteral("t1.js"),
                 QStringLiteral("wait(10);\nvar counter = (typeof counter == \"undefined\") ? 1 : counter + 1;\n"
                                "addLog(\"count \" + counter);"));
    EXPECT_EQ(runAndWatch("sltStartCurrent"), int(QvoMainWindow::RunIdle));
    QScriptEngine* engine = m_window->scriptEngine();
    ASSERT_NE(engine, nullptr);
    m_window->m_pActStartCurrent->trigger();
    EXPECT_EQ(m_window->scriptEngine(), engine);
    // No init or cleanup: the engine keeps the script's globals. The script
    // itself has ended, and the status bar says so.
    EXPECT_EQ(outputLines(*m_window), (QStringList{"N|count 1", "N|count 2"}));
    EXPECT_EQ(m_window->statusBar()->currentMessage(), QStringLiteral("Ready"));

    // An exception is reported; the engine stays.
    openTestCase(QStringLiteral("t2.js"), QStringLiteral("throw \"activation failed\";"));
    invokeSlot(*m_window, "sltStartCurrent");
    EXPECT_TRUE(outputLines(*m_window).contains("E|activation failed"));
    EXPECT_EQ(m_window->scriptEngine(), engine);
    EXPECT_EQ(m_window->runState(), int(QvoMainWindow::RunIdle));
}
