// The automatic run of the command line: in the window, and end to end with
// the real program.
#include "scripthosttest.h"

#include "eventwait.h"
#include "kelvoenvironment.h"
#include "procmemory.h"
#include "sidebyside.h"
#include "slowpipe.h"
#include "waituntil.h"

#include "qvoconformancemodel.h"
#include "qvoresultmodel.h"
#include "qvostatuscodetext.h"
#include "qvowexproject.h"
#include "scriptedit.h"
#include "uascriptregistry.h"

#include <QAction>
#include <QDomDocument>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A window as the command line makes it, without the timer of the automatic
// run: the test starts that run itself.
std::unique_ptr<QvoMainWindow> autoRunWindow(ProjectInfo info)
{
    info.autorun = false;
    return makeHostWindow(info);
}

// A shown window whose script files are one that prints "started" and then
// waits in wait() for twenty seconds and more, and one after it.
std::unique_ptr<QvoMainWindow> windowWithAWaitingScript(const ProjectCopy& project)
{
    project.writeFile("scripts/long.js", "print('started');\nfor (var i = 0; i < 1000; ++i)\n    wait(20);\n");
    project.writeFile("scripts/after.js", "print('after');\n");
    ProjectInfo info = project.info();
    info.scriptFiles = QStringList{"scripts/long.js", "scripts/after.js"};
    auto window = autoRunWindow(info);
    window->show();
    return window;
}

} // namespace

TEST(AutoRun, ScriptFilesRunInOrderAndSetTheTestResult)
{
    ProjectCopy project;
    project.writeFile("scripts/warn.js", "addWarning('careful');");
    project.writeFile("scripts/log.js", "addLog('fine');");
    project.writeFile("scripts/throw.js", "function f() {\n  throw new Error('boom');\n}\nf();\n");
    project.writeFile("scripts/files.js", "writeFile('/nonexistent-folder/x.txt', 'a');\nreadFile('missing.txt');\n");
    const QString missing = project.path("scripts/missing.js");
    const struct
    {
        const char* name;
        QStringList files;
        QStringList lines;
        int testResult;
        // The findings of the run's node in the results.
        QStringList findings;
    } cases[] = {
        {"a warning alone",
         {"scripts/warn.js"},
         {"W|careful\ncalled from: " + project.path("scripts/warn.js") + "  line: 1"},
         1,
         {"Warning|careful"}},
        {"only logs", {"scripts/log.js", project.path("scripts/./log.js")}, {"N|fine", "N|fine"}, 0, {"Log|fine", "Log|fine"}},
        {"a missing file, and the others still run",
         {"scripts/missing.js", "scripts/warn.js"},
         {"E|Autostart failed. Can't open file " + missing + ": " + QString::fromLocal8Bit(std::strerror(ENOENT)),
          "W|careful\ncalled from: " + project.path("scripts/warn.js") + "  line: 1"},
         -1,
         {"Error|Autostart failed. Can't open file " + missing + ": " + QString::fromLocal8Bit(std::strerror(ENOENT)),
          "Warning|careful"}},
        {"an uncaught exception with its back trace",
         {"scripts/throw.js", "scripts/log.js"},
         {"E|Error: boom", "E|Backtrace: f() at " + project.path("scripts/throw.js") + ":2",
          "E|Backtrace: <global>() at " + project.path("scripts/throw.js") + ":4", "N|fine"},
         -1,
         {"Error|Error: boom", "Log|fine"}},
        {"file functions that fail",
         {"scripts/files.js"},
         {"E|Could not write file \"/nonexistent-folder/x.txt\": " + QString::fromLocal8Bit(std::strerror(ENOENT)),
          "E|Could not read file \"missing.txt\""},
         -1,
         {"Error|Could not write file \"/nonexistent-folder/x.txt\": " + QString::fromLocal8Bit(std::strerror(ENOENT)),
          "Error|Could not read file \"missing.txt\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectInfo info = project.info();
        info.scriptFiles = c.files;
        auto window = autoRunWindow(info);
        invokeSlot(*window, "sltDoAutoRunTest");
        EXPECT_EQ(outputLines(*window), c.lines);
        EXPECT_EQ(window->getTestResult(), c.testResult);
        // A run of script files keeps its engine; its results are one run
        // holding what the scripts recorded outside a test case.
        EXPECT_NE(window->scriptEngine(), nullptr);
        QvoResultModel* results = window->project()->resultModel();
        results->sltApplyPendingChanges();
        ASSERT_EQ(results->rowCount(), 1);
        const QModelIndex run = results->index(0, 0);
        EXPECT_EQ(run.data().toString(), "Script Run1");
        QStringList findings;
        for (int row = 0; row < results->rowCount(run); ++row)
            findings << results->index(row, 0, run).data().toString() + "|"
                    + findingText(static_cast<const QvoResultNode*>(results->index(row, 0, run).internalPointer()));
        EXPECT_EQ(findings, c.findings);
    }
}

// A script named on the command line, or a file a script includes, that is
// a named pipe nobody writes into: a window someone sees does not wait for a
// writer (its thread would freeze) and says why the file was not read. A
// program that opens the pipe long after would end a window that waited,
// which then shows no such line.
TEST(AutoRun, AShownWindowDoesNotWaitForANamedPipeNobodyWrites)
{
    ProjectCopy project;
    const QString pipe = project.path("scripts/pipe.js");
    QDir().mkpath(project.path("scripts"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << std::strerror(errno);
    project.writeFile("scripts/include.js", "include('scripts/pipe.js');\n");
    std::atomic<bool> done{false};
    std::thread latecomer([&] {
        const auto late = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < late)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (!done) {
            const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const QString reason = QStringLiteral("no program writes into the named pipe");
    const struct
    {
        const char* name;
        QString file;
        QString line;
    } cases[] = {
        {"a script", pipe, "E|Autostart failed. Can't open file " + pipe + ": " + reason},
        {"an included file", "scripts/include.js",
         "E|Error: include(): can't open file for reading: " + pipe + " (" + reason + ")."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectInfo info = project.info();
        info.scriptFiles = QStringList{c.file};
        auto window = autoRunWindow(info);
        invokeSlot(*window, "sltDoAutoRunTest");
        const QStringList lines = outputLines(*window);
        EXPECT_TRUE(!lines.isEmpty() && lines.first() == c.line) << lines.join('\n').toStdString();
        EXPECT_EQ(window->getTestResult(), -1);
    }
    done = true;
    latecomer.join();
}

// A run of script files in a window someone sees is a run until it ends:
// Stop is there and nothing else starts, not even when asked for; Stop ends
// the script waiting in wait() and the files after it, and the results say
// the run was stopped.
TEST(AutoRun, ScriptFilesAreARunUntilTheyEnd)
{
    ProjectCopy project;
    auto window = windowWithAWaitingScript(project);
    struct
    {
        int runState = 0;
        QMap<QString, bool> enabled;
        int runsAfterStartDebugRun = -1;
    } seen;
    actWhen(*window, [&] { return outputLines(*window).contains("N|started"); },
            [&] {
                seen.runState = window->runState();
                for (QAction* action : {window->m_pActStartDebugRun, window->m_pActRunToFirstError,
                                        window->m_pActStartCurrent, window->m_pActOpen, window->m_pActStopRun})
                    seen.enabled.insert(action->objectName(), action->isEnabled());
                invokeSlot(*window, "sltStartDebugRun");
                window->project()->resultModel()->sltApplyPendingChanges();
                seen.runsAfterStartDebugRun = window->project()->resultModel()->rowCount();
                window->m_pActStopRun->trigger();
            });
    invokeSlot(*window, "sltDoAutoRunTest");

    EXPECT_EQ(seen.runState, int(QvoMainWindow::RunScriptFiles));
    const QMap<QString, bool> whileRunning = {{"m_pActStartDebugRun", false}, {"m_pActRunToFirstError", false},
                                              {"m_pActStartCurrent", false},  {"m_pActOpen", false},
                                              {"m_pActStopRun", true}};
    EXPECT_EQ(seen.enabled, whileRunning);
    EXPECT_EQ(seen.runsAfterStartDebugRun, 1) << "no run under the script's";
    EXPECT_EQ(outputLines(*window), (QStringList{"N|started", "W|The script run has been stopped by the user."}));
    EXPECT_EQ(resultDump(*window->project()->resultModel()),
              (QStringList{"Script Run1 (Warning)", " Warning: The script run has been stopped by the user."}));
    EXPECT_EQ(window->getTestResult(), 1);
    EXPECT_EQ(window->runState(), int(QvoMainWindow::RunIdle));
    EXPECT_TRUE(window->m_pActStartDebugRun->isEnabled());
    EXPECT_FALSE(window->m_pActStopRun->isEnabled());
}

// Closing the window while its script waits in wait() asks as for a run of
// the project; going on stops the script, records it stopped, and the
// window closes once the run has ended, asking about the modified project.
TEST(AutoRun, ClosingTheWindowDuringAScriptFileRunAsksAndRecordsTheScriptStopped)
{
    ProjectCopy project;
    ScriptedResponder responder;
    responder.answers = {QMessageBox::Ignore, QMessageBox::Save};
    auto window = windowWithAWaitingScript(project);
    actWhen(*window, [&] { return outputLines(*window).contains("N|started"); }, [&] { window->close(); });
    invokeSlot(*window, "sltDoAutoRunTest");
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return !window->isVisible(); }));

    ASSERT_EQ(responder.messages.size(), 2) << responder.messages.join('\n').toStdString();
    EXPECT_TRUE(responder.messages.at(0).startsWith("Test still running|")) << responder.messages.at(0).toStdString();
    EXPECT_TRUE(responder.messages.at(1).startsWith("Project is modified|")) << responder.messages.at(1).toStdString();
    const QString saved = QString::fromUtf8(project.readFile("run.results.xml"));
    EXPECT_TRUE(saved.contains("name=\"Script Run1\"")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("The script run has been stopped by the user.")) << saved.toStdString();
    EXPECT_EQ(window->getTestResult(), 1);
}

// A run of script files in a window that stays ends when its last file
// has: what a script of the editor records afterwards, outside a test
// case, goes into a run node of its own and leaves the run as it ended.
TEST(AutoRun, WhatIsRecordedAfterARunOfScriptFilesIsNoPartOfIt)
{
    ProjectCopy project;
    project.writeFile("scripts/log.js", "addLog('in the run');\n");
    ProjectInfo info = project.info();
    info.scriptFiles = QStringList{"scripts/log.js"};
    auto window = autoRunWindow(info);
    invokeSlot(*window, "sltDoAutoRunTest");
    window->viewTestScript(
        window->project()->conformanceModel()->getNodeByRelativeFilePath("A Group/A1/Test Cases/t1.js"), false, 0);
    ScriptEdit* editor = window->currentEditor();
    ASSERT_NE(editor, nullptr);
    editor->setPlainText("addWarning('after the run');");
    invokeSlot(*window, "sltStartCurrent");

    QvoResultModel* results = window->project()->resultModel();
    results->sltApplyPendingChanges();
    ASSERT_EQ(results->rowCount(), 2);
    EXPECT_EQ(resultDump(*results, 0), (QStringList{"Script Run1", " Log: in the run"}));
    EXPECT_EQ(resultDump(*results, 1), (QStringList{"Between Runs2 (Warning)", " Warning: after the run", " Log: A1/cleanup.js"}));
}

TEST(AutoRun, AProjectThatCannotBeOpened)
{
    ProjectInfo info;
    info.projectFile = QStringLiteral("/no/such/project.zel.xml");
    auto shown = autoRunWindow(info);
    invokeSlot(*shown, "sltDoAutoRunTest");
    EXPECT_EQ(shown->getTestResult(), -1) << "a visible window stays open, runs nothing and passes nothing";
    EXPECT_EQ(QvoMainWindow::m_pMainWindow, shown.get());
    shown.reset();

    // Nobody could close a hidden window: the run ends with -1.
    info.hidden = true;
    auto hidden = autoRunWindow(info);
    invokeSlot(*hidden, "sltDoAutoRunTest");
    EXPECT_EQ(hidden->getTestResult(), -1);
    EXPECT_EQ(QvoMainWindow::m_pMainWindow, nullptr) << "closed";
}

// The exit code of an unattended project run, and what it leaves on disk.
TEST(UnattendedRun, ExitCodeResultsSelectionAndScriptOutput)
{
    const struct
    {
        const char* name;
        const char* script;
        int exitCode;
    } cases[] = {
        {"only logs", "addLog('fine'); print('printed');", 0},
        {"a warning", "addWarning('careful'); print('printed');", 1},
        {"an error", "addError('bad'); print('printed');", 255},
        {"an uncaught exception", "print('printed'); throw new Error('boom');", 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project;
        project.writeTestCase("A Group/A2", "t1.js", QLatin1String(c.script));
        // Only the selection file says what runs; it is written back at the end.
        const QByteArray selection = project.readFile("run.selection.xml");
        project.writeFile("run.selection.xml", QByteArray());
        project.writeFile("chosen.selection.xml", selection);
        const QString results = project.path("out/results.xml");
        QDir().mkpath(project.path("out"));
        const QString output = project.path("out/output.txt");
        const Outcome outcome = runKelvo({"-h", "-c", "-s", project.projectFile(), "-r", results, "-l",
                                          project.path("chosen.selection.xml"), "-o", output},
                                         output);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_TRUE(outcome.output.contains("printed\n")) << outcome.output.toStdString();

        const QString resultsText = QString::fromUtf8(project.readFile("out/results.xml"));
        const int a = resultsText.indexOf("name=\"A Group\"");
        const int b = resultsText.indexOf("name=\"B Group\"");
        EXPECT_TRUE(resultsText.contains("name=\"Debug Run1\""));
        EXPECT_GT(a, 0);
        EXPECT_GT(b, a) << "groups in name order";
        EXPECT_LT(resultsText.indexOf("name=\"beforeTest.js\""), a);
        EXPECT_GT(resultsText.indexOf("name=\"afterTest.js\""), b);
        EXPECT_EQ(project.readFile("chosen.selection.xml"), selection) << "a selection given with -l is input only";
        EXPECT_TRUE(project.readFile("run.selection.xml").isEmpty()) << "and the project's own is not written either";
    }
}

TEST(UnattendedRun, ResultsLoadedFromTheResultsFileCount)
{
    ProjectCopy project;
    project.writeFile("run.results.xml",
                      "<UaZelResults>\n"
                      " <ResultNode name=\"Debug Run1\" timestamp=\"\" status=\"\" testresult=\"0\" description=\"\"/>\n"
                      "</UaZelResults>\n");
    const Outcome outcome = runKelvo({"-h", "-c", "-s", project.projectFile()}, QString());
    EXPECT_EQ(outcome.exitCode, 255);
    const QByteArray saved = project.readFile("run.results.xml");
    EXPECT_TRUE(saved.contains("name=\"Debug Run1\"") && saved.contains("name=\"Debug Run2\""))
        << "the new run is added to the loaded one";
}

TEST(UnattendedRun, ScriptFilesAndProjectsThatCannotBeOpened)
{
    ProjectCopy project;
    project.writeFile("warn.js", "addWarning('careful');");
    const QString output = project.path("output.txt");
    const struct
    {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString outputPart;
    } cases[] = {
        {"a missing file and a warning",
         {"-h", "-c", "-s", project.projectFile(), "-f", "missing.js", "-f", "warn.js", "-o", output},
         255,
         "Autostart failed. Can't open file " + project.path("missing.js") + ": "
             + QString::fromLocal8Bit(std::strerror(ENOENT)) + "\ncareful\n"},
        {"a warning alone", {"-h", "-c", "-s", project.projectFile(), "-f", "warn.js", "-o", output}, 1, "careful\n"},
        {"a hidden run of a missing project",
         {"-h", "-c", "-s", project.path("missing.zel.xml"), "-o", output},
         255,
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(output);
        const Outcome outcome = runKelvo(c.arguments, output);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_TRUE(outcome.output.contains(c.outputPart)) << outcome.output.toStdString();
    }
}

// A run of script files given -r writes that file: what its scripts
// recorded outside a test case, and what failed in their file functions,
// says why the exit code is what it is.
TEST(UnattendedRun, AScriptFileRunWritesWhatItRecordedIntoTheResultsFile)
{
    // A finding of the saved results, whatever order its attributes are in.
    const auto holds = [](const QString& saved, const QString& name, const QString& description) {
        const QString kind = QRegularExpression::escape("name=\"" + name + "\"");
        const QString text = QRegularExpression::escape("description=\"" + description.toHtmlEscaped() + "\"");
        return saved.contains(QRegularExpression(kind + "[^>]*" + text + "|" + text + "[^>]*" + kind));
    };
    const struct
    {
        const char* name;
        const char* script;
        int exitCode;
        // Kind and text of each finding.
        QList<QStringList> findings;
    } cases[] = {
        {"a log and a warning", "addLog('looked');\naddWarning('careful');\n", 1,
         {{"Log", "looked"}, {"Warning", "careful"}}},
        {"file functions that fail", "writeFile('/nonexistent-folder/x.txt', 'a');\nreadFile('missing.txt');\n", 255,
         {{"Error", "Could not write file \"/nonexistent-folder/x.txt\": " + QString::fromLocal8Bit(std::strerror(ENOENT))},
          {"Error", "Could not read file \"missing.txt\""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project;
        project.writeFile("probe.js", c.script);
        const QString results = project.path("out.xml");
        const Outcome outcome =
            runKelvo({"-h", "-c", "-s", project.projectFile(), "-f", "probe.js", "-r", results}, QString());
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        const QString saved = QString::fromUtf8(project.readFile("out.xml"));
        EXPECT_TRUE(saved.contains("name=\"Script Run1\"")) << saved.toStdString();
        for (const QStringList& finding : c.findings)
            EXPECT_TRUE(holds(saved, finding.at(0), finding.at(1))) << finding.join(": ").toStdString() << "\n"
                                                                    << saved.toStdString();
    }
}

namespace
{
// The peak resident memory of a hidden run whose script prints lines of 100
// bytes into a named pipe (-o). Its reader takes nothing for two seconds,
// then everything as fast as it can.
qint64 peakOfHiddenPrinting(int lines)
{
    ProjectCopy project;
    project.writeFile("print.js", QStringLiteral("var line = new Array(100).join('p');\n"
                                                 "for (var i = 0; i < %1; ++i)\n    print(line);\n")
                                      .arg(lines)
                                      .toUtf8());
    const QString pipe = project.path("output.fifo");
    if (::mkfifo(QFile::encodeName(pipe).constData(), 0600) != 0)
        return -1;
    const int readEnd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        char buffer[65536];
        while (!done) {
            pollfd ready = {readEnd, POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0 && ::read(readEnd, buffer, sizeof buffer) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    QTemporaryDir config;
    QProcess kelvo;
    kelvo.setProcessEnvironment(kelvo::programEnvironment(config.path(), true));
    kelvo.start(QStringLiteral(KELVO_BIN_DIR "/kelvo"),
                {"-h", "-c", "-s", project.projectFile(), "-f", "print.js", "-o", pipe});
    qint64 peak = -1;
    if (kelvo.waitForStarted()) {
        const qint64 pid = kelvo.processId();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        while (!kelvo.waitForFinished(20) && std::chrono::steady_clock::now() < end)
            peak = std::max(peak, kelvo::memoryOf(pid, "VmHWM"));
    }
    if (kelvo.state() != QProcess::NotRunning) {
        kelvo.kill();
        kelvo.waitForFinished();
        peak = -1;
    }
    done = true;
    reader.join();
    ::close(readEnd);
    EXPECT_EQ(kelvo.exitCode(), 0) << kelvo.readAllStandardError().toStdString();
    return peak;
}
} // namespace

// A hidden run holds at most 8 MiB of Script Output for a slow reader, as a
// window someone sees does: its printing then waits with the events going.
TEST(UnattendedRun, AHiddenRunHoldsWhatItPrintsForItsReaderBounded)
{
    const qint64 small = peakOfHiddenPrinting(10000);
    const qint64 large = peakOfHiddenPrinting(500000);
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    EXPECT_LT(large - small, 16 * 1024 * 1024) << "1 MB printed: " << small / 1024 << " KB at most, 50 MB: "
                                               << large / 1024 << " KB";
}

// The installed project names a server on 127.0.0.1:4840, where nothing
// listens during the tests: every test case that needs the server reports
// that it cannot connect, and the run ends with the error exit code.
TEST(UnattendedRun, TheDefaultServerProjectReportsAServerItCannotReach)
{
    ProjectCopy project(QStringLiteral("default"));
    ASSERT_TRUE(project.isValid());
    const Outcome outcome = runKelvo({"-h", "-c", "-s", project.projectFile()}, QString());
    EXPECT_EQ(outcome.exitCode, 255);
    const QString results = QString::fromUtf8(project.readFile("default.results.xml"));
    EXPECT_TRUE(results.contains("Test run against the server at opc.tcp://127.0.0.1:4840")) << results.toStdString();
    EXPECT_TRUE(results.contains("name=\"Session Base\""));
    EXPECT_TRUE(results.contains("Cannot connect to opc.tcp://127.0.0.1:4840")) << results.toStdString();
}

// The global functions meet the real UaStatusCode and UaStrings wrappers in
// the shipped program, not only in a window a test made.
TEST(UnattendedRun, GlobalFunctionsTakeTheRealWrappers)
{
    ProjectCopy project(QStringLiteral("default"));
    ASSERT_TRUE(project.isValid());
    project.writeFile("probe.js",
                      "var code = new UaStatusCode(0x80020000);\n"
                      "['addLog', 'addWarning', 'addError', 'addSkipped', 'notImplemented', 'addNotSupported']"
                      ".forEach(function (name) {\n"
                      "  try { this[name]('with ' + name, code); print(name + ' took it'); }\n"
                      "  catch (e) { print(name + ' raised ' + e); }\n"
                      "}, this);\n"
                      "var found = findSettings('opc.tcp://');\n"
                      "var isStrings = found && found.__proto__ === new UaStrings(0).__proto__;\n"
                      "print('findSettings gives ' + (isStrings ? 'a UaStrings' : found));\n"
                      "var uris = new UaStrings(2);\n"
                      "uris[0] = 'http://opcfoundation.org/UA/';\n"
                      "uris[1] = 'urn:kelvo:probe';\n"
                      "setNamespaceArray(uris);\n"
                      "print('setNamespaceArray took it');\n");
    const QString output = project.path("output.txt");
    const Outcome outcome = runKelvo({"-h", "-c", "-s", project.projectFile(), "-f", "probe.js", "-o", output}, output);
    // addError without a test case makes the run fail: that is its job.
    EXPECT_EQ(outcome.exitCode, 255);
    for (const char* name : {"addLog", "addWarning", "addError", "addSkipped", "notImplemented", "addNotSupported"})
        EXPECT_TRUE(outcome.output.contains(QStringLiteral("%1 took it\n").arg(QLatin1String(name))))
            << name << "\n" << outcome.output.toStdString();
    EXPECT_TRUE(outcome.output.contains("findSettings gives a UaStrings\n")) << outcome.output.toStdString();
    EXPECT_TRUE(outcome.output.contains("setNamespaceArray took it\n")) << outcome.output.toStdString();
    EXPECT_TRUE(project.readFile(QFileInfo(project.projectFile()).fileName()).contains("urn:kelvo:probe"))
        << "the namespace array is saved with the project";
}

// In a test case each finding keeps the code of the UaStatusCode it got.
TEST(UnattendedRun, FindingsRecordTheCodeOfAUaStatusCode)
{
    ProjectCopy project;
    project.writeTestCase("A Group/A2", "t1.js",
                          "var code = UaStatusCode.fromString('800A0000');\n"
                          "addLog('log finding', code); addWarning('warning finding', code);\n"
                          "addError('error finding', code); addSkipped('skipped finding', code);\n"
                          "notImplemented('missing finding', code); addNotSupported('unsupported finding', code);\n");
    const Outcome outcome = runKelvo({"-h", "-c", "-s", project.projectFile()}, QString());
    EXPECT_EQ(outcome.exitCode, 255);
    const QStringList lines = QString::fromUtf8(project.readFile("run.results.xml")).split('\n');
    const QString status = QStringLiteral("status=\"%1\"").arg(statusCodeText(0x800A0000u));
    for (const char* message :
         {"log finding", "warning finding", "error finding", "skipped finding", "missing finding", "unsupported finding"}) {
        const QStringList found = lines.filter(QLatin1String(message));
        ASSERT_EQ(found.size(), 1) << message;
        EXPECT_TRUE(found.first().contains(status)) << found.first().toStdString();
    }
}

// Every array property of every wrapper reads undefined once a script has
// replaced the array's global constructor, and the program lives on.
TEST(UnattendedRun, ArrayPropertiesReadUndefinedWhenTheirConstructorIsReplaced)
{
    QStringList arrays;
    for (const UaArrayScriptClassEntry& entry : uaArrayScriptClasses())
        arrays << QStringLiteral("'%1'").arg(entry.arrayName);
    QStringList classes;
    for (const UaScriptClassEntry& entry : uaScriptClasses())
        classes << QStringLiteral("'%1'").arg(entry.className.chopped(5));
    ProjectCopy project(QStringLiteral("default"));
    ASSERT_TRUE(project.isValid());
    const QString probe =
        QStringLiteral("var arrays = [%1];\nvar classes = [%2];\nvar global = this;\n").arg(arrays.join(','), classes.join(','))
        + QStringLiteral(
            "var prototypes = {}, saved = {};\n"
            "arrays.forEach(function (a) { saved[a] = global[a]; prototypes[a] = new global[a](1).__proto__; });\n"
            "function make(c) { try { return new global[c](); } catch (e) { return null; } }\n"
            "function arrayOf(value) {\n"
            "  if (!value || typeof value != 'object') return null;\n"
            "  for (var a in prototypes) if (value.__proto__ === prototypes[a]) return a;\n"
            "  return null;\n"
            "}\n"
            "var reads = [];\n"
            "classes.forEach(function (c) {\n"
            "  var object = make(c);\n"
            "  if (!object || typeof object != 'object') return;\n"
            "  for (var p in object) {\n"
            "    var value; try { value = object[p]; } catch (e) { continue; }\n"
            "    var a = arrayOf(value);\n"
            "    if (a) reads.push([c, p, a]);\n"
            "  }\n"
            "});\n"
            "var defined = [];\n"
            "reads.forEach(function (r) {\n"
            "  var object = make(r[0]);\n"
            "  global[r[2]] = 5;\n"
            "  var value; try { value = object[r[1]]; } catch (e) { value = 'raised ' + e; }\n"
            "  if (value !== undefined) defined.push(r[0] + '.' + r[1] + ' ' + value);\n"
            "  global[r[2]] = saved[r[2]];\n"
            "  if (arrayOf(object[r[1]]) != r[2]) defined.push(r[0] + '.' + r[1] + ' lost after the restore');\n"
            "});\n"
            "print('read: ' + reads.map(function (r) { return r[0] + '.' + r[1]; }).join(' '));\n"
            "print('defined: ' + defined.join(' | '));\n");
    project.writeFile("probe.js", probe.toUtf8());
    const QString output = project.path("output.txt");
    const Outcome outcome = runKelvo({"-h", "-c", "-s", project.projectFile(), "-f", "probe.js", "-o", output}, output);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    EXPECT_TRUE(outcome.output.contains(QRegularExpression("read: .*\\bUaReadRequest\\.NodesToRead\\b")))
        << outcome.output.toStdString();
    EXPECT_TRUE(outcome.output.contains("defined: \n")) << outcome.output.toStdString();
}

// A syntax error names the file and the line it is in, also in a file an
// include() reads.
TEST(UnattendedRun, ASyntaxErrorNamesItsFileAndLine)
{
    ProjectCopy project(QStringLiteral("default"));
    ASSERT_TRUE(project.isValid());
    project.writeFile("broken.js", "var a = 1;\nvar b = 2;\nvar c = ;\nvar d = 4;\n");
    project.writeFile("library/helper.js", "var a = 1;\nvar b = 2;\nvar c = 3;\nvar d = ;\n");
    project.writeFile("includes.js", "print('before');\ninclude('library/helper.js');\n");
    const struct
    {
        const char* script;
        QString place;
    } cases[] = {
        {"broken.js", project.path("broken.js") + ":3"},
        {"includes.js", project.path("library/helper.js") + ":4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const QString output = project.path("output.txt");
        const Outcome outcome = runKelvo({"-h", "-c", "-s", project.projectFile(), "-f", c.script, "-o", output}, output);
        EXPECT_EQ(outcome.exitCode, 255);
        EXPECT_TRUE(outcome.output.contains("SyntaxError: Parse error at " + c.place + "\n")) << outcome.output.toStdString();
        EXPECT_TRUE(outcome.output.contains("Backtrace: <global>() at " + c.place + "\n")) << outcome.output.toStdString();
    }
}

// A project whose files cannot be read whole is not run and not saved: the
// run ends with -1 and says on standard error and in the output file which
// file it could not read, and every file of the project stays as it was.
TEST(UnattendedRun, AProjectThatCannotBeReadWholeIsNeitherRunNorWritten)
{
    const struct
    {
        const char* name;
        std::function<QByteArray(const QByteArray&)> damage;
    } damages[] = {
        {"cut in half", [](const QByteArray& whole) { return whole.left(whole.size() / 2); }},
        {"empty", [](const QByteArray&) { return QByteArray(); }},
        {"random bytes", [](const QByteArray&) { return QByteArray::fromHex("8f00c3ff3c213e0a7f1b9e00ffee41"); }},
    };
    // A project of its own for each run: the runs go side by side.
    struct Run
    {
        std::string name;
        const char* file;
        ProjectCopy project;
        QMap<QString, QByteArray> before;
        QTemporaryDir elsewhere;
        Outcome outcome;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const char* file : {"run.zel.xml", "uaprofiles.xml", "libmodel.xml"}) {
        for (const auto& damage : damages) {
            runs.push_back(std::make_unique<Run>());
            Run& run = *runs.back();
            run.name = std::string(file) + ", " + damage.name;
            run.file = file;
            run.project.writeFile(file, damage.damage(run.project.readFile(file)));
            for (const QString& name : QDir(run.project.path()).entryList(QDir::Files))
                run.before.insert(name, run.project.readFile(name));
        }
    }
    kelvo::sideBySide(runs.size(), [&](std::size_t index) {
        Run& run = *runs[index];
        const QString output = QDir(run.elsewhere.path()).filePath("output.txt");
        run.outcome = runKelvo({"-h", "-c", "-s", run.project.projectFile(), "-o", output}, output);
    });
    for (const std::unique_ptr<Run>& run : runs) {
        SCOPED_TRACE(run->name);
        const ProjectCopy& project = run->project;
        const Outcome& outcome = run->outcome;
        EXPECT_EQ(outcome.exitCode, 255);
        const QString named = "Cannot read \"" + project.path(run->file) + "\": ";
        EXPECT_TRUE(outcome.errors.contains("Error: QvoWexProject::loadFromCurrentDir(): " + named))
            << outcome.errors.toStdString();
        EXPECT_TRUE(outcome.output.contains("Error: QvoWexProject::loadFromCurrentDir(): " + named))
            << outcome.output.toStdString();
        for (auto it = run->before.constBegin(); it != run->before.constEnd(); ++it)
            EXPECT_EQ(project.readFile(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(QDir(project.path()).entryList(QDir::Files), QStringList(run->before.keys()));
    }
}

// A selection that leaves nothing to run fails the run; an entry that names
// no test case is a warning of the run, beside the test cases it does name.
TEST(UnattendedRun, SelectionsThatNameNothing)
{
    const QByteArray unknownOnly = "<UaTestCaseSelection><ConformanceGroups><ConformanceGroup name=\"A Group\">"
                                   "<ConformanceUnit name=\"A1\"><TestCases><TestCase name=\"t9.js\"/></TestCases>"
                                   "</ConformanceUnit></ConformanceGroup></ConformanceGroups></UaTestCaseSelection>\n";
    const QByteArray goodAndUnknown =
        "<UaTestCaseSelection><ConformanceGroups><ConformanceGroup name=\"A Group\">"
        "<ConformanceUnit name=\"A1\"><TestCases><TestCase name=\"t1.js\"/><TestCase name=\"t9.js\"/></TestCases>"
        "</ConformanceUnit></ConformanceGroup></ConformanceGroups></UaTestCaseSelection>\n";
    {
        SCOPED_TRACE("nothing to run");
        ProjectCopy project;
        project.writeFile("chosen.selection.xml", unknownOnly);
        const QString output = project.path("output.txt");
        const Outcome outcome = runKelvo(
            {"-h", "-c", "-s", project.projectFile(), "-l", project.path("chosen.selection.xml"), "-o", output}, output);
        EXPECT_EQ(outcome.exitCode, 255);
        const QString message = "The selection \"" + project.path("chosen.selection.xml") + "\" leaves no test case to run";
        EXPECT_TRUE(outcome.errors.contains(message)) << outcome.errors.toStdString();
        EXPECT_TRUE(outcome.output.contains(message)) << outcome.output.toStdString();
        EXPECT_TRUE(outcome.errors.contains("Cannot find test case t9.js")) << outcome.errors.toStdString();
    }
    {
        SCOPED_TRACE("one good and one unknown entry");
        ProjectCopy project;
        project.writeTestCase("A Group/A1", "t1.js", "addLog('ran t1');");
        // A comment and the unknown entry stay: the file is input only, and
        // its mistake is told on every run.
        const QByteArray chosen = "<!-- mine -->\n" + goodAndUnknown;
        project.writeFile("chosen.selection.xml", chosen);
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            const Outcome outcome =
                runKelvo({"-h", "-c", "-s", project.projectFile(), "-l", project.path("chosen.selection.xml")}, QString());
            EXPECT_EQ(outcome.exitCode, 1);
            const QString results = QString::fromUtf8(project.readFile("run.results.xml"));
            EXPECT_TRUE(results.contains("ran t1")) << results.toStdString();
            EXPECT_EQ(results.count("The selection names no test case: &quot;A Group/A1/t9.js&quot;"), run)
                << results.toStdString();
            EXPECT_EQ(project.readFile("chosen.selection.xml"), chosen);
        }
    }
}

// Standard error a named pipe whose reader takes nothing until the run's
// results are written, or never while the program lives: the lines left out
// (each group the selection names that is not there is an Error line while
// the project loads) and those still held when the results are written are
// a Warning of the run itself with their number, not of the test case that
// happened to run; each of those lines is read or counted, and the notes on
// standard error, once it is read, count as many.
TEST(UnattendedRun, LinesLeftOutOfAStalledStandardErrorAreAWarningOfTheRun)
{
    constexpr int UnknownGroups = 400;
    const struct
    {
        const char* name;
        bool readerComesBack;
    } cases[] = {
        {"the reader comes back once the results are written", true},
        {"the reader never comes back while the program lives", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project;
        project.writeTestCase("A Group/A1", "t1.js", "addLog('ran t1');");
        // Lines of 3,000 bytes and more: past what the pipe and the queue hold.
        QByteArray selection = "<UaTestCaseSelection><ConformanceGroups>";
        for (int i = 0; i < UnknownGroups; ++i)
            selection += "<ConformanceGroup name=\"" + QByteArray(3000, 'g') + QByteArray::number(i) + "\"/>";
        selection += "<ConformanceGroup name=\"A Group\"><ConformanceUnit name=\"A1\"><TestCases>"
                     "<TestCase name=\"t1.js\"/></TestCases></ConformanceUnit></ConformanceGroup>"
                     "</ConformanceGroups></UaTestCaseSelection>\n";
        project.writeFile("chosen.selection.xml", selection);
        const QString results = project.path("results.xml");
        const QString fifo = project.path("stderr.fifo");
        kelvo::SlowPipe stalled(fifo);
        ASSERT_TRUE(stalled.isOpen());

        QTemporaryDir config;
        QProcess kelvo;
        kelvo.setStandardErrorFile(fifo);
        startKelvo(kelvo, config,
                   {"-h", "-c", "-s", project.projectFile(), "-l", project.path("chosen.selection.xml"), "-r", results});
        const bool saved = kelvo::waitUntil([&] { return QFile::exists(results); }, std::chrono::seconds(90));
        // The results are whole once they exist (written beside and renamed):
        // nothing the program does after can add to them.
        if (!c.readerComesBack)
            kelvo.kill();
        // Now a reader takes everything, to the program's end.
        kelvo::PipeDrain reader(fifo);
        const bool finished = kelvo.waitForFinished(60000);
        if (!finished)
            kelvo.kill();
        kelvo.waitForFinished();
        const std::string read = reader.finish();
        ASSERT_TRUE(saved && finished);
        if (c.readerComesBack)
            EXPECT_EQ(kelvo.exitCode(), 1);

        QDomDocument document;
        QFile file(results);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly) && document.setContent(&file));
        const QRegularExpression warning("^Standard error is incomplete: (\\d+) lines were left out because the "
                                         "program reading it took them too slowly$");
        QStringList where;
        int counted = 0;
        const QDomNodeList nodes = document.elementsByTagName("ResultNode");
        for (int i = 0; i < nodes.size(); ++i) {
            const QDomElement node = nodes.at(i).toElement();
            const QRegularExpressionMatch match = warning.match(node.attribute("description"));
            if (!match.hasMatch())
                continue;
            EXPECT_EQ(node.attribute("name"), "Warning");
            where << node.parentNode().toElement().attribute("name");
            counted += match.captured(1).toInt();
        }
        EXPECT_EQ(where, QStringList{"Debug Run1"}) << "one Warning, of the run itself";
        EXPECT_GT(counted, 0);
        const QString text = QString::fromStdString(read);
        EXPECT_GE(text.count("Cannot find conformance group") + counted, UnknownGroups)
            << "each line the reader did not get is counted";
        if (!c.readerComesBack)
            continue;
        const QRegularExpression note("kelvo: (\\d+) lines were left out here: the program reading standard error "
                                      "took them too slowly");
        int noted = 0;
        for (QRegularExpressionMatchIterator it = note.globalMatch(text); it.hasNext();)
            noted += it.next().captured(1).toInt();
        // What was still held when the results were written is given up
        // there, the reader having taken nothing for the stall's wait: noted
        // once where it was left out, and counted once.
        EXPECT_EQ(noted, counted);
    }
}

// A unit a selection names without test cases (no "TestCases", or an empty
// one) chooses nothing of it and is no mistake to report: alone it leaves
// nothing to run, and the run fails; beside a named test case only that one
// runs, with its own unit's init and cleanup.
TEST(UnattendedRun, AUnitNamedWithoutTestCasesChoosesNothingOfIt)
{
    const QByteArray named =
        "<ConformanceUnit name=\"A1\"><TestCases><TestCase name=\"t2.js\"/></TestCases></ConformanceUnit>";
    const QStringList namedRun = {"A1/initialize.js", "A1/t2.js", "A1/cleanup.js"};
    const struct
    {
        const char* name;
        QByteArray units;
        int exitCode;
        QStringList ran;
    } cases[] = {
        {"without TestCases", "<ConformanceUnit name=\"A1\"/>", 255, {}},
        {"with an empty TestCases", "<ConformanceUnit name=\"A1\"><TestCases/></ConformanceUnit>", 255, {}},
        {"beside a named test case", "<ConformanceUnit name=\"A2\"/>" + named, 0, namedRun},
        {"with an empty TestCases, beside a named test case",
         named + "<ConformanceUnit name=\"A2\"><TestCases></TestCases></ConformanceUnit>", 0, namedRun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project;
        const QString selection = project.path("chosen.selection.xml");
        project.writeFile("chosen.selection.xml",
                          "<UaTestCaseSelection><ConformanceGroups><ConformanceGroup name=\"A Group\">" + c.units
                              + "</ConformanceGroup></ConformanceGroups></UaTestCaseSelection>\n");
        const Outcome outcome = runKelvo({"-h", "-c", "-s", project.projectFile(), "-l", selection}, QString());
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.errors.toStdString();
        const QString refusal = "The selection \"" + selection + "\" leaves no test case to run";
        EXPECT_EQ(outcome.errors.contains(refusal), c.ran.isEmpty()) << outcome.errors.toStdString();
        EXPECT_FALSE(outcome.errors.contains("Cannot find")) << outcome.errors.toStdString();
        // Each test case of the fixture logs its unit and name.
        const QString results = QString::fromUtf8(project.readFile("run.results.xml"));
        QStringList ran;
        QRegularExpressionMatchIterator logged = QRegularExpression("A[12]/[a-z0-9]+\\.js").globalMatch(results);
        while (logged.hasNext())
            ran << logged.next().captured();
        EXPECT_EQ(ran, c.ran) << results.toStdString();
        EXPECT_FALSE(results.contains("The selection names no test case")) << results.toStdString();
    }
}
