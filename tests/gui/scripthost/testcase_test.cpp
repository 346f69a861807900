// The test-case classes: the factory, the failures of a script test case,
// and how findings reach the result node.
#include "scripthosttest.h"

#include "qvoresultnode.h"
#include "qvoscripttestcase.h"
#include "qvostandardtestcase.h"
#include "qvotestcasenode.h"
#include "qvowexproject.h"

#include <QFile>
#include <QScriptEngine>

#include <gtest/gtest.h>

namespace
{
// The caller owns the node, while a test case gets only its bare pointer. The tests therefore
// declare the node before the test case, so that it is destroyed after it.
std::unique_ptr<QvoResultNode> newResultNode()
{
    return std::make_unique<QvoResultNode>(QStringLiteral("test"), QString(), true, QvoResultNode::NoStatusCode);
}
} // namespace

// The match is exact: a different case, a scope in front, the abstract base's name or an empty
// name all give null instead of an object.
TEST(TestCases, TheFactoryKnowsTwoClassesByTheirExactNames)
{
    QvoTestCaseNode node(QStringLiteral("t.js"));
    const struct
    {
        const char* name;
        const char* className; // null: no object
    } cases[] = {
        {"QvoScriptTestCase", "QvoScriptTestCase"},
        {"QvoStandardTestCase", "QvoStandardTestCase"},
        {"QvoAbstractTestCase", nullptr},
        {"qvoscripttestcase", nullptr},
        {"::QvoScriptTestCase", nullptr},
        {"Qvo::QvoStandardTestCase", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QvoAbstractTestCase> testCase(
            QvoAbstractTestCase::createInstance(QLatin1String(c.name), &node, nullptr, nullptr));
        if (!c.className) {
            EXPECT_EQ(testCase, nullptr);
            continue;
        }
        ASSERT_NE(testCase, nullptr);
        EXPECT_STREQ(testCase->metaObject()->className(), c.className);
        // The script class comes out of the factory with a null engine. One has to be set before
        // startRun, which otherwise records the "No engine defined" error of the next test.
        if (auto* script = qobject_cast<QvoScriptTestCase*>(testCase.get()))
            EXPECT_EQ(script->m_pEngine, nullptr);
    }
}

// startRun reports a failure only through the result node, so the test reads the findings there.
TEST(TestCases, EveryFailureOfAScriptTestCaseIsOneErrorFinding)
{
    QTemporaryDir dir;
    const QString script = dir.filePath("t.js");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("addLog('ran');");
    file.close();
    const QString missing = dir.filePath("missing.js");
    QScriptEngine engine;

    // Each row breaks one precondition and keeps the others, so the message can come from that
    // cause alone.
    const struct
    {
        const char* name;
        bool withNode;
        QString path;
        QScriptEngine* engine;
        QString error;
    } cases[] = {
        {"no test-case node", false, script, &engine,
         "Error: Internal error. No TestCaseNode associated with this test case."},
        {"a file that does not open", true, missing, &engine,
         "Error: Could not open file \"" + missing + "\": No such file or directory:"},
        {"no engine", true, script, nullptr, "Error: Cannot run script. No engine defined."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvoTestCaseNode node(QStringLiteral("t.js"));
        node.setAbsoluteFilePath(c.path);
        auto result = newResultNode();
        QvoScriptTestCase testCase(c.withNode ? &node : nullptr, result.get(), nullptr, c.engine);
        testCase.startRun();
        EXPECT_EQ(findingLines(result.get()), QStringList{c.error});
        // A run that could not begin still counts as finished, so whoever waits for its end is not
        // left waiting.
        EXPECT_TRUE(testCase.isFinished());
    }
}

TEST(TestCases, AnUncaughtExceptionIsRecordedWithItsBackTraceAndMarksTheRun)
{
    ProjectCopy project;
    auto window = makeHostWindow();
    ASSERT_TRUE(window->loadProject(project.info(), true));
    window->initializeScriptEngine();
    project.writeFile("thrower.js", "addLog('before');\nfunction f() {\n    throw new Error('boom');\n}\nf();\n");
    QvoTestCaseNode node(QStringLiteral("thrower.js"));
    node.setAbsoluteFilePath(project.path("thrower.js"));
    auto result = newResultNode();
    QvoScriptTestCase testCase(&node, result.get(), nullptr, window->scriptEngine());
    // Exceptions are recorded whatever the suppression says.
    QvoMainWindow::m_bSupressLogError = true;
    // The project keeps a bare pointer to this local object, so it is set just around the run and
    // cleared before the object goes out of scope.
    window->project()->m_pCurrentTestCase = &testCase;
    testCase.startRun();
    window->project()->m_pCurrentTestCase = nullptr;
    // The flag is static and would otherwise stay on for the tests that follow in this program.
    QvoMainWindow::m_bSupressLogError = false;

    // The first "Error: " is the kind of the finding, the second belongs to the exception's own
    // text, "Error: boom". The back trace is left out of these lines, so it is checked on the
    // node: child 0 is the log, child 1 the error.
    EXPECT_EQ(findingLines(result.get()), (QStringList{"Log: before", "Error: Error: boom"}));
    ASSERT_EQ(result->childrenCount(), 2);
    EXPECT_GT(result->child(1)->childrenCount(), 0) << "the back trace";
    EXPECT_TRUE(window->project()->m_bErrorOccured);
}

TEST(TestCases, SuppressedWarningsAndErrorsOnlyLowerTheResult)
{
    auto result = newResultNode();
    QvoScriptTestCase testCase(nullptr, result.get(), nullptr, nullptr);
    testCase.addWarning(QStringLiteral("w"), nullptr, QvoResultNode::NoStatusCode, true, false);
    EXPECT_EQ(result->result(), QvoTestResult::Warning);
    testCase.addError(QStringLiteral("e"), nullptr, QvoResultNode::NoStatusCode, true, false);
    EXPECT_EQ(result->result(), QvoTestResult::Error);
    // The result keeps the worst seen so far: Warning, then Error, and this later warning leaves
    // it at Error.
    testCase.addWarning(QStringLiteral("w"), nullptr, QvoResultNode::NoStatusCode, true, false);
    EXPECT_EQ(result->result(), QvoTestResult::Error) << "never raised again";
    // Three calls have changed the result, yet none has added a child.
    EXPECT_EQ(result->childrenCount(), 0);

    testCase.stopRun();
    EXPECT_TRUE(testCase.isStopped());
    testCase.startRun();
    EXPECT_FALSE(testCase.isStopped()) << "a finished run clears the stop mark";
}

TEST(TestCases, TheStandardTestCaseLogsItsName)
{
    for (const char* name : {"named.js", ""}) {
        SCOPED_TRACE(name);
        // The braces matter: with parentheses this line would declare a function taking a
        // QLatin1String called name.
        QvoTestCaseNode node{QLatin1String(name)};
        auto result = newResultNode();
        QvoStandardTestCase testCase(&node, result.get(), nullptr);
        testCase.startRun();
        // An empty name has the terminating zero as its first character and picks the second list:
        // the error replaces the name's line, and the run still goes on to its closing log.
        const QStringList expected =
            *name ? QStringList{"Log: Standard testcase has been started", "Log: TestCaseName: named.js",
                                "Log: Standard testcase finished"}
                  : QStringList{"Log: Standard testcase has been started", "Error: No TestCaseName defined",
                                "Log: Standard testcase finished"};
        EXPECT_EQ(findingLines(result.get()), expected);
    }
}
