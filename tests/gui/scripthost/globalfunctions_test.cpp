// The global script functions, called from scripts in the window's engine.
#include "scripthosttest.h"

#include "qvooutputmodel.h"
#include "qvoresultnode.h"
#include "qvoscripttestcase.h"
#include "qvostatuscodetext.h"
#include "qvowexproject.h"

#include <QCoreApplication>
#include <QScriptEngine>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

// Findings have two destinations, and the tests check both: below the node of the current test
// case, read with findings(), or in Script Output, read with outputLines(), when no test case is
// current. A script's exception is compared as text through raised(), which gives "none" if there
// was none.
class GlobalFunctions : public ScriptHostTest
{
protected:
    // The project holds a bare pointer to a test case that this fixture owns and destroys before
    // the window of the base class, so the pointer is cleared first. A test may have reset the
    // window already, hence the check.
    void TearDown() override
    {
        if (m_window && m_window->project())
            m_window->project()->m_pCurrentTestCase = nullptr;
        // The suppression flags are static and outlive the window; left set, they would hide
        // findings in the tests that follow.
        QvoMainWindow::m_bSupressLogEntries = false;
        QvoMainWindow::m_bSupressLogWarning = false;
        QvoMainWindow::m_bSupressLogError = false;
        QvoMainWindow::m_bSupressLogTimestamps = false;
    }

    QvoWexProject* project() { return m_window->project(); }

    // Makes a test case current; its findings go below node().
    void startTestCase()
    {
        // Each call starts with an empty node, so the table tests call this once per case and can
        // compare the complete list of findings.
        m_node = std::make_unique<QvoResultNode>(QStringLiteral("test"), QString(), true, QvoResultNode::NoStatusCode);
        m_testCase = std::make_unique<QvoScriptTestCase>(nullptr, m_node.get(), nullptr, nullptr);
        project()->m_pCurrentTestCase = m_testCase.get();
    }

    QStringList findings() const { return findingLines(m_node.get()); }

    // Declared before the test case, which points to it: members are destroyed in reverse order,
    // so the node outlives its user.
    std::unique_ptr<QvoResultNode> m_node;
    std::unique_ptr<QvoScriptTestCase> m_testCase;
};

TEST_F(GlobalFunctions, EngineHoldsTheTwentyFunctionsAndAFreshScriptOutput)
{
    m_window->cleanupScriptEngine();
    // Written while no engine exists, so that only the initialization that follows can have
    // removed the line.
    m_window->outputWidget()->addEntry(QStringLiteral("old line"), QvoOutputWidget::Normal);
    m_window->initializeScriptEngine();
    EXPECT_TRUE(outputLines(*m_window).isEmpty());
    for (const char* name : {"print", "include", "readSetting", "writeSetting", "findSettings", "wait",
                             "setNamespaceArray", "addLog", "addWarning", "addError", "addSkipped", "notImplemented",
                             "addNotSupported", "addHook", "removeHook", "clearAllHooks", "stopTest", "stopCurrentUnit",
                             "readFile", "writeFile"}) {
        SCOPED_TRACE(name);
        // The list is checked name by name for presence; a further function in the engine would
        // not make this test fail.
        EXPECT_EQ(eval(QStringLiteral("typeof %1").arg(QLatin1String(name))), QStringLiteral("function"));
        // Called as a constructor, none hands the engine a null object.
        EXPECT_EQ(eval(QStringLiteral("try { new %1('x'); 'done' } catch (e) { 'done' }").arg(QLatin1String(name))),
                  QStringLiteral("done"));
    }
}

TEST_F(GlobalFunctions, ResultFunctionsRaiseForBadArgumentsAndStillRecordWhatTheyRead)
{
    // A wrong number of arguments is found first and records nothing, even if the types are wrong
    // too, as with ([], 1, 2). A wrong type raises as well, but the finding is still made from
    // what could be read: addLog(5) leaves an empty text, addError('e', 'bad') keeps the "e".
    const struct
    {
        const char* call;
        const char* raised;
        QStringList findings;
    } cases[] = {
        {"addLog('a')", "none", {"Log: a"}},
        {"addLog(5)", "TypeError: addLog(): first parameter must be a string.", {"Log: "}},
        {"addWarning()", "TypeError: addWarning(): takes 1 or 2 parameters. Got 0 instead.", {}},
        {"addWarning('a', 1, 2)", "TypeError: addWarning(): takes 1 or 2 parameters. Got 3 instead.", {}},
        {"addError('e', 'bad')", "TypeError: addError(): second parameter must be a number or a UaStatusCode.",
         {"Error: e"}},
        {"addError(1, {})", "TypeError: addError(): second parameter must be a number or a UaStatusCode.", {"Error: "}},
        {"addSkipped('s', null)", "TypeError: addSkipped(): second parameter must be a number or a UaStatusCode.",
         {"Skipped: s"}},
        {"notImplemented(null)", "TypeError: notImplemented(): first parameter must be a string.",
         {"Not Implemented: "}},
        {"addNotSupported('n', 7)", "none", {"Not Supported: n"}},
        {"addNotSupported([], 1, 2)", "TypeError: addNotSupported(): takes 1 or 2 parameters. Got 3 instead.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        startTestCase();
        EXPECT_EQ(raised(QLatin1String(c.call)), QLatin1String(c.raised));
        EXPECT_EQ(findings(), c.findings);
    }
}

TEST_F(GlobalFunctions, TheStatusArgumentIsANumberOrAStatusCodeObject)
{
    // Numbers are taken modulo 2^32: -2147483648 + 4294967296 is 2147483648, or 0x80000000, the
    // same code as the positive spelling. A status of 0 is a code like the others and has its
    // text, whereas -1 counts as no code at all. fromString reads hexadecimal digits without a
    // prefix.
    const struct
    {
        const char* argument;
        unsigned int code;
    } cases[] = {
        {"-2147483648", 0x80000000u},
        {"2147483648", 0x80000000u},
        {"0x800A0000", 0x800A0000u},
        {"-1", QvoResultNode::NoStatusCode},
        {"new UaStatusCode(0x80020000)", 0x80020000u},
        {"UaStatusCode.fromString('800A0000')", 0x800A0000u},
        {"new UaStatusCode(0)", 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        startTestCase();
        EXPECT_EQ(raised(QStringLiteral("addError('e', %1)").arg(QLatin1String(c.argument))), QStringLiteral("none"));
        // An assertion, since the next check reads child 0 and needs it to exist.
        ASSERT_EQ(m_node->childrenCount(), 1);
        const QString expected = c.code == QvoResultNode::NoStatusCode ? QString() : statusCodeText(c.code);
        // Column 3 is read as a view would show it: the text of the code, or nothing for an entry
        // without one.
        EXPECT_EQ(m_node->child(0)->data(3, Qt::DisplayRole).toString(), expected);
    }
}

TEST_F(GlobalFunctions, FindingsOfATestCaseFollowTheSuppressionFlags)
{
    startTestCase();
    QvoMainWindow::m_bSupressLogEntries = true;
    QvoMainWindow::m_bSupressLogWarning = true;
    // Suppression only keeps the entries out of the tree. The result of the node is still updated,
    // so a run with hidden warnings does not look passed.
    eval("addLog('hidden'); addWarning('hidden too');");
    EXPECT_TRUE(findings().isEmpty());
    EXPECT_EQ(m_node->result(), QvoTestResult::Warning) << "a suppressed warning still lowers the result";

    QvoMainWindow::m_bSupressLogError = true;
    // Cleared first, so that the true expected below must come from this addError and not from
    // something earlier.
    project()->m_bErrorOccured = false;
    eval("addError('hidden as well');");
    EXPECT_TRUE(findings().isEmpty());
    EXPECT_EQ(m_node->result(), QvoTestResult::Error);
    EXPECT_TRUE(project()->m_bErrorOccured) << "addError marks the run failed all the same";

    // Without a test case, a suppressed log still reaches Script Output.
    project()->m_pCurrentTestCase = nullptr;
    // The flag for log entries is still set here; it applies to findings of a test case only.
    eval("addLog('shown');");
    EXPECT_EQ(outputLines(*m_window), QStringList{"N|shown"});
}

TEST_F(GlobalFunctions, WithoutATestCaseFindingsBecomeScriptOutputAndMoveTheTestResult)
{
    // The steps build on each other in one window, so their order matters. The test result goes
    // from 0 to 1 with the first warning and to -1 with the error, and later warnings and logs do
    // not raise it again. Only addError and addWarning append where they were called from; the
    // name before the line number is blank because the script was evaluated without one.
    const struct
    {
        const char* call;
        const char* line;
        int testResult;
    } steps[] = {
        {"addLog('log')", "N|log", 0},
        {"print('printed')", "N|printed", 0},
        {"addSkipped('skipped')", "W|skipped", 1},
        {"notImplemented('later')", "W|later", 1},
        {"addError('error')", "E|error\ncalled from:   line: 1", -1},
        {"addWarning('warning')", "W|warning\ncalled from:   line: 1", -1},
        {"addNotSupported('unsupported')", "W|unsupported", -1},
        {"addLog('log again')", "N|log again", -1},
    };
    QStringList expected;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.call);
        eval(QLatin1String(step.call));
        expected << QLatin1String(step.line);
        // The complete output is compared after each step, so a line that is lost, doubled or out
        // of order shows up at the step that caused it.
        EXPECT_EQ(outputLines(*m_window), expected);
        EXPECT_EQ(m_window->getTestResult(), step.testResult);
    }
}

TEST_F(GlobalFunctions, AnErrorWithoutATestCaseShowsItsCallChain)
{
    const QString script = QStringLiteral("// a.js\n"
                                          "function f() {\n"
                                          "    addError('deep');\n"
                                          "}\n"
                                          "function g() {\n"
                                          "    f();\n"
                                          "}\n"
                                          "\n"
                                          "g();\n");
    eval(script, QStringLiteral("/p/./x/../a.js"));
    EXPECT_EQ(outputLines(*m_window), QStringList{"E|deep\n"
                                                  "called from: /p/a.js  line: 3\n"
                                                  "    called from: /p/a.js  line: 6\n"
                                                  "        called from: /p/a.js  line: 9"});
}

TEST_F(GlobalFunctions, PrintJoinsItsArgumentsWithBlanks)
{
    // A call without arguments still makes an entry, an empty one; undefined and null are printed
    // as words.
    eval("print('x', 1, true); print(); print(undefined, null, 1.5);");
    EXPECT_EQ(outputLines(*m_window), (QStringList{"N|x 1 true", "N|", "N|undefined null 1.5"}));
    // With a test case current, addLog would make a finding; print must not, whatever the state.
    startTestCase();
    eval("print('not a finding');");
    EXPECT_TRUE(findings().isEmpty());
}

// The engine turns events after a count of its steps; each print of a long
// line is one step that takes long. A script printing such lines for longer
// than the engine's event interval lets the window take its input
// meanwhile, and prints every line.
TEST_F(GlobalFunctions, PrintingLongLinesLetsTheWindowTakeItsInput)
{
    bool turned = false;
    bool duringTheScript = false;
    // A timer of 0 ms fires at the first turn of the event loop. Asking isEvaluating() there tells
    // a turn during the script from one after it.
    QTimer::singleShot(0, [&] {
        turned = true;
        duringTheScript = m_window->scriptEngine()->isEvaluating();
    });
    // The output model may discard lines, so those are counted as well; otherwise the sum at the
    // end could not account for each print.
    int dropped = 0;
    QObject::connect(m_window->outputWidget()->model(), &QvoBatchedModel::sigDropped,
                     [&](int count) { dropped += count; });
    // Doubling one character 20 times gives 2^20 = 1048576. The loop prints at least once and goes
    // on for 150 ms, three times an interval of 50 ms, so the number of lines depends on the
    // machine and is returned for the comparison.
    const QString printed = eval("var s = 'x'; while (s.length < 1048576) s += s;\n"
                                 "var start = Date.now(), printed = 0;\n"
                                 "do { print(s); ++printed; } while (Date.now() - start < 3 * 50);\n"
                                 "printed;");
    EXPECT_TRUE(turned);
    EXPECT_TRUE(duringTheScript);
    // Lines may still be waiting in the model's batch; they have to become rows before they are
    // counted.
    m_window->outputWidget()->model()->flushPending();
    const QStringList lines = outputLines(*m_window);
    ASSERT_FALSE(lines.isEmpty());
    // The 2 stands for the "N|" that outputLines() puts before a normal line.
    EXPECT_EQ(lines.last().size(), 2 + 1048576);
    EXPECT_EQ(m_window->outputWidget()->model()->rowCount() + dropped, printed.toInt()) << printed.toStdString();
}

TEST_F(GlobalFunctions, WaitKeepsTheEventLoopRunningForPositiveTimesOnly)
{
    // A numeric string is not converted: wait('100') returns as quickly as wait(0) and raises
    // nothing.
    for (const char* call : {"wait(0)", "wait(-5)", "wait('100')", "wait()"}) {
        SCOPED_TRACE(call);
        bool fired = false;
        QTimer::singleShot(0, [&] { fired = true; });
        eval(QLatin1String(call));
        EXPECT_FALSE(fired) << "returned at once, without processing events";
        // Lets the timer that is still pending fire now, while the variable it writes to exists;
        // it belongs to this pass of the loop.
        QCoreApplication::processEvents();
    }
    bool fired = false;
    QTimer::singleShot(50, [&] { fired = true; });
    eval("wait(250)");
    EXPECT_TRUE(fired) << "timers run during the wait";
}

TEST_F(GlobalFunctions, IncludeEvaluatesAFileOncePerEngineInServerTestState)
{
    // The file counts its own evaluations in a global variable, and its last expression is what
    // include() returns the first time.
    m_project.writeFile("library/counter.js", "var includes = (typeof includes == 'undefined') ? 1 : includes + 1;\n"
                                              "function helper() { return 'helped'; }\n"
                                              "'result of the file';\n");
    EXPECT_EQ(eval("include('library/counter.js')"), QStringLiteral("result of the file"));
    // The same file under other spellings, relative with detours and absolute with a doubled
    // slash. The path is normalized before it is looked up, so the file is not evaluated again and
    // the result is undefined.
    EXPECT_EQ(eval("include('./library/../library/counter.js')"), QStringLiteral("undefined"));
    EXPECT_EQ(eval("include('" + m_project.path("library//counter.js") + "')"), QStringLiteral("undefined"));
    // Still 1 after three calls, and the function the file declares is global, usable from later
    // scripts.
    EXPECT_EQ(eval("includes + ' ' + helper()"), QStringLiteral("1 helped"));

    // A new engine includes everything again.
    m_window->cleanupScriptEngine();
    // The record of included files goes with its engine, as do the globals, so the count starts at
    // 1 again.
    m_window->initializeScriptEngine();
    eval("include('library/counter.js')");
    EXPECT_EQ(eval("includes"), QStringLiteral("1"));
}

TEST_F(GlobalFunctions, IncludeInClientTestStateEvaluatesEveryTime)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(m_window.get(), "sltChangeGuiState",
                                          Q_ARG(QvoMainWindow::GuiState, QvoMainWindow::GuiClientTest)));
    m_project.writeFile("library/counter.js", "var includes = (typeof includes == 'undefined') ? 1 : includes + 1;\n");
    // Neither a new engine nor another spelling is involved: the state alone makes the second call
    // evaluate the file again, and the count reaches 2.
    eval("include('library/counter.js'); include('library/counter.js');");
    EXPECT_EQ(eval("includes"), QStringLiteral("2"));
}

TEST_F(GlobalFunctions, IncludeRaisesForBadArgumentsAndMissingFiles)
{
    // The message names the absolute path in cleaned form, not the spelling used in the script.
    const QString missing = QDir::cleanPath(m_project.path("library/missing.js"));
    const struct
    {
        QString call;
        QString raised;
    } cases[] = {
        {"include('a.js', 'b.js')", "TypeError: include(): takes exactly 1 parameter. Got 2 instead."},
        {"include()", "TypeError: include(): takes exactly 1 parameter. Got 0 instead."},
        {"include(5)", "TypeError: include(): takes a string parameter only."},
        {"include('library/x/../missing.js')", "Error: include(): can't open file for reading: " + missing + " ("
                                                    + QString::fromLocal8Bit(std::strerror(ENOENT)) + ")."},
        // Counted as included although it did not open.
        {"include('library/missing.js')", "none"},
    };
    // All cases share one engine and must run in this order: library/x/../missing.js and
    // library/missing.js are the same path, and only the first attempt raises.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call.toStdString());
        EXPECT_EQ(raised(c.call), c.raised);
    }
}

TEST_F(GlobalFunctions, IncludeReadsLatin1UpToTheFirstZeroByte)
{
    // The length is given explicitly because a bare character pointer would end at the zero byte,
    // and nothing behind it would reach the file.
    m_project.writeFile("library/bytes.js", QByteArray("var text = '\xc3\xa9';\0 var after = 1;", 30));
    eval("include('library/bytes.js')");
    // Each byte becomes one character: C3 is 195 and A9 is 169. Read as UTF-8 the two would be a
    // single character with the code 233.
    EXPECT_EQ(eval("text.length + ' ' + text.charCodeAt(0) + ' ' + text.charCodeAt(1)"), QStringLiteral("2 195 169"));
    // A declaration that was merely not executed would give the same "undefined", but the string
    // before the zero byte has been evaluated, so reading stopped there.
    EXPECT_EQ(eval("typeof after"), QStringLiteral("undefined"));
}

TEST_F(GlobalFunctions, FilesRoundTripAndFailuresAreReported)
{
    EXPECT_EQ(eval("writeFile('data/../out.txt', 'line one\\nline two').valueOf()"), QStringLiteral("true"));
    EXPECT_EQ(m_project.readFile("out.txt"), QByteArray("line one\nline two"));
    // The content comes back as a String object, not a primitive, hence "object"; joining it to a
    // text gives the characters.
    EXPECT_EQ(eval("var r = readFile('out.txt'); typeof r + ':' + r"), QStringLiteral("object:line one\nline two"));
    EXPECT_TRUE(outputLines(*m_window).isEmpty());

    startTestCase();
    // These failures are reported as findings and returned as undefined or false, never raised.
    // readFile with a missing or non-string name gives undefined without a finding, while
    // writeFile explains each wrong argument.
    const struct
    {
        const char* call;
        const char* result;
        QStringList findings;
    } cases[] = {
        {"readFile('missing.txt')", "undefined", {"Error: Could not read file \"missing.txt\""}},
        {"readFile(5)", "undefined", {}},
        {"readFile()", "undefined", {}},
        {"writeFile('one').valueOf()", "false",
         {"Error: Could not write file. Wrong number of arguments. Signature is writeFile(string fileName, string "
          "fileContent)."}},
        {"writeFile(1, 'x').valueOf()", "false", {"Error: Could not write file. First argument is no string"}},
        {"writeFile('x', 1).valueOf()", "false", {"Error: Could not write file. Second argument is no string"}},
        {"writeFile('no/such/folder/x.txt', 'x').valueOf()", "false",
         {"Error: Could not write file \"no/such/folder/x.txt\": " + QString::fromLocal8Bit(std::strerror(ENOENT))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // A new test case per call keeps the report of one failure out of the list expected for
        // the next.
        startTestCase();
        EXPECT_EQ(eval(QLatin1String(c.call)), QLatin1String(c.result));
        EXPECT_EQ(findings(), c.findings);
    }
    EXPECT_FALSE(project()->m_bErrorOccured) << "a report does not mark the run failed";
}

TEST_F(GlobalFunctions, AWriteThatFailsHalfwayIsReportedAndKeepsTheOldFile)
{
    m_project.writeFile("big.txt", "old content");
    // Every byte past a small size is refused, as on a full disk.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The signal sent for exceeding the file size limit ends the process by default. Ignored, it
    // lets the write fail with EFBIG, which the function can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered; an unprivileged process could not raise the hard one again.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Joining 1000 empty elements puts 999 characters between them, well past the 64 bytes
    // allowed.
    const QString written = eval("writeFile('big.txt', new Array(1000).join('x')).valueOf()");
    // The limit holds for the whole process, so it is lifted before the checks below, which may
    // themselves write output.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(written, QStringLiteral("false"));
    // The file must not be truncated before the new content is complete: a failed write leaves it
    // as it was.
    EXPECT_EQ(m_project.readFile("big.txt"), QByteArray("old content"));
    EXPECT_EQ(outputLines(*m_window), QStringList{"E|Could not write file \"big.txt\": " + QString::fromLocal8Bit(std::strerror(EFBIG))});
}

TEST_F(GlobalFunctions, ReadSettingGivesSavedValuesAndReportsMissingKeys)
{
    EXPECT_EQ(eval("var v = readSetting('/Server Test/Server URL'); typeof v + ' ' + v"),
              QStringLiteral("object opc.tcp://127.0.0.1:4840"));
    // The stored 3 takes part as a number; as a string the sum would read "31".
    EXPECT_EQ(eval("readSetting('/Advanced/Count') + 1"), QStringLiteral("4"));
    // A key that is no string gives undefined in silence, while an unknown key also gives
    // undefined but is reported and moves the test result to -1.
    EXPECT_EQ(eval("readSetting(5)"), QStringLiteral("undefined"));
    EXPECT_TRUE(outputLines(*m_window).isEmpty());
    EXPECT_EQ(eval("readSetting('/No/Such')"), QStringLiteral("undefined"));
    EXPECT_EQ(outputLines(*m_window), QStringList{"E|Could not read setting \"/No/Such\""});
    EXPECT_EQ(m_window->getTestResult(), -1);
}

TEST_F(GlobalFunctions, WriteSettingChangesMemoryOrPersistsThroughTheStorageEngine)
{
    const QByteArray fileBefore = m_project.readFile("run.zel.xml");
    // With the persist flag false the value is visible to readSetting at once, but the project
    // file must stay byte for byte the same.
    eval("writeSetting('/Server Test/Server URL', 'opc.tcp://memory:1', false)");
    EXPECT_EQ(eval("readSetting('/Server Test/Server URL')"), QStringLiteral("opc.tcp://memory:1"));
    EXPECT_EQ(m_project.readFile("run.zel.xml"), fileBefore);

    eval("writeSetting('/Advanced/Count', 7, true)");
    EXPECT_NE(m_project.readFile("run.zel.xml"), fileBefore);
    // A fresh window reads the persisted value from the file.
    m_window.reset();
    auto reopened = makeHostWindow();
    ASSERT_TRUE(reopened->loadProject(m_project.info(), true));
    EXPECT_EQ(reopened->readSetting(QStringLiteral("/Advanced/Count")).toInt(), 7);
    // This value was set without the persist flag. It is in the file because a later persisting
    // call writes the complete settings, not just its own key.
    EXPECT_EQ(reopened->readSetting(QStringLiteral("/Server Test/Server URL")).toString(),
              QStringLiteral("opc.tcp://memory:1"))
        << "the file holds every saved value at the time of writing";
}

TEST_F(GlobalFunctions, WriteSettingRaisesForBadArgumentsAndMissingKeys)
{
    startTestCase();
    // The checks run in a fixed order: number of arguments, persist flag, type of the key,
    // existence of the key. So (5, 9, 'x') is blamed on the flag. The messages count from 0, which
    // makes the third argument number 2. Only the unknown key leaves a finding besides the
    // exception.
    const struct
    {
        const char* call;
        const char* raised;
        QStringList findings;
    } cases[] = {
        {"writeSetting('/Advanced/Count', 1)", "TypeError: writeSetting(): expects 3 arguments: key, value, persist flag.",
         {}},
        {"writeSetting('/Advanced/Count', 9, 1)", "TypeError: writeSetting(): argument 2 (persistflag) has to be a bool.",
         {}},
        {"writeSetting(5, 9, true)", "TypeError: writeSetting(): argument 1 (key) has to be a string.", {}},
        {"writeSetting(5, 9, 'x')", "TypeError: writeSetting(): argument 2 (persistflag) has to be a bool.", {}},
        {"writeSetting('/No/Such', 9, false)", "TypeError: writeSetting(): failed. Key does not exist: \"/No/Such\".",
         {"Error: Could not write setting \"/No/Such\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        startTestCase();
        EXPECT_EQ(raised(QLatin1String(c.call)), QLatin1String(c.raised));
        EXPECT_EQ(findings(), c.findings);
    }
    EXPECT_EQ(eval("readSetting('/Advanced/Count')"), QStringLiteral("3")) << "nothing was written";
}

TEST_F(GlobalFunctions, FindSettingsAndTheNamespaceArray)
{
    // The search goes by the saved value and returns the keys, here two settings that hold the
    // same NodeId.
    EXPECT_EQ(eval("var a = findSettings('ns=1;i=1000'); a.length + ' ' + a[0] + '|' + a[1]"),
              QStringLiteral("2 /Server Test/NodeIds/Int32|/Server Test/NodeIds/Other"));
    // No match is an empty list whose length can be read; a missing argument gives undefined
    // instead.
    EXPECT_EQ(eval("findSettings('nothing has this').length"), QStringLiteral("0"));
    EXPECT_EQ(eval("findSettings()"), QStringLiteral("undefined"));

    const QString message = QStringLiteral("TypeError: setNamespaceArray(): expects 1 argument of type UaStrings.");
    EXPECT_EQ(raised("setNamespaceArray(['a', 'b'])"), message) << "a plain array is no UaStrings";
    EXPECT_EQ(raised("setNamespaceArray()"), message);
    // Taken before the valid call; the file is compared afterwards to show that the moved NodeIds
    // were saved without a separate writeSetting.
    const QByteArray fileBefore = m_project.readFile("run.zel.xml");
    // The new array moves namespace 1 to index 2: NodeId settings follow.
    EXPECT_EQ(raised("var n = new UaStrings(3); n[0] = 'http://opcfoundation.org/UA/'; n[1] = 'urn:new';"
                     "n[2] = 'urn:first'; setNamespaceArray(n)"),
              QStringLiteral("none"));
    EXPECT_EQ(eval("readSetting('/Server Test/NodeIds/Int32')"), QStringLiteral("ns=2;i=1000"));
    EXPECT_NE(m_project.readFile("run.zel.xml"), fileBefore) << "the settings file is rewritten";
}

TEST_F(GlobalFunctions, FindSettingsGivesAUaStringsThatSetNamespaceArrayTakes)
{
    // The list of strings is a UaStrings, not a plain script array.
    EXPECT_EQ(eval("var a = findSettings('ns=1;i=1000'); a.__proto__ === new UaStrings(0).__proto__"),
              QStringLiteral("true"));
    // The variable comes from the evaluation before: scripts of one test share the engine and its
    // globals.
    EXPECT_EQ(eval("a instanceof Array"), QStringLiteral("false"));
    // With the global constructor replaced no array can be made: undefined.
    EXPECT_EQ(eval("UaStrings = 5; typeof findSettings('ns=1;i=1000')"), QStringLiteral("undefined"));
    // The replaced constructor is still in force, so findSettings hands on undefined, and
    // setNamespaceArray has to reject that like a value of any other wrong type.
    EXPECT_EQ(raised("setNamespaceArray(findSettings('x'))"),
              QStringLiteral("TypeError: setNamespaceArray(): expects 1 argument of type UaStrings."));
}
