// The automatic run of the command line: in the window, and end to end with
// the real program.
#include "scripthosttest.h"

#include "qvoresultmodel.h"
#include "qvowexproject.h"

#include <QMap>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// A window as the command line makes it, without the timer of the automatic
// run: the test starts that run itself.
std::unique_ptr<QvoMainWindow> autoRunWindow(ProjectInfo info)
{
    info.autorun = false;
    return makeHostWindow(info);
}

struct Outcome
{
    int exitCode = -2;
    QString output;
    QString errors; // standard error
};

// The real program, offscreen, with a settings folder of its own.
Outcome runKelvo(const QStringList& arguments, const QString& outputFile)
{
    QTemporaryDir config;
    QProcess kelvo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", config.path());
    kelvo.setProcessEnvironment(environment);
    kelvo.start(QStringLiteral(KELVO_BIN_DIR "/kelvo"), arguments);
    Outcome outcome;
    if (!kelvo.waitForFinished(90000)) {
        kelvo.kill();
        kelvo.waitForFinished();
        return outcome;
    }
    if (kelvo.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = kelvo.exitCode();
    outcome.errors = QString::fromLocal8Bit(kelvo.readAllStandardError());
    QFile file(outputFile);
    if (file.open(QIODevice::ReadOnly))
        outcome.output = QString::fromUtf8(file.readAll());
    return outcome;
}
} // namespace

TEST(AutoRun, ScriptFilesRunInOrderAndSetTheTestResult)
{
    ProjectCopy project;
    project.writeFile("scripts/warn.js", "addWarning('careful');");
    project.writeFile("scripts/log.js", "addLog('fine');");
    project.writeFile("scripts/throw.js", "function f() {\n  throw new Error('boom');\n}\nf();\n");
    const QString missing = project.path("scripts/missing.js");
    const struct
    {
        const char* name;
        QStringList files;
        QStringList lines;
        int testResult;
    } cases[] = {
        {"a warning alone", {"scripts/warn.js"}, {"W|careful\ncalled from: " + project.path("scripts/warn.js") + "  line: 1"}, 1},
        {"only logs", {"scripts/log.js", project.path("scripts/./log.js")}, {"N|fine", "N|fine"}, 0},
        {"a missing file, and the others still run",
         {"scripts/missing.js", "scripts/warn.js"},
         {"E|Autostart failed. Can't open file " + missing,
          "W|careful\ncalled from: " + project.path("scripts/warn.js") + "  line: 1"},
         -1},
        {"an uncaught exception with its back trace",
         {"scripts/throw.js", "scripts/log.js"},
         {"E|Error: boom", "E|Backtrace: f() at " + project.path("scripts/throw.js") + ":2",
          "E|Backtrace: <global>() at " + project.path("scripts/throw.js") + ":4", "N|fine"},
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectInfo info = project.info();
        info.scriptFiles = c.files;
        auto window = autoRunWindow(info);
        invokeSlot(*window, "sltDoAutoRunTest");
        EXPECT_EQ(outputLines(*window), c.lines);
        EXPECT_EQ(window->getTestResult(), c.testResult);
        // A run of script files keeps its engine; no results are made.
        EXPECT_NE(window->scriptEngine(), nullptr);
        EXPECT_EQ(window->project()->resultModel()->rowCount(), 0);
    }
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
        EXPECT_TRUE(project.readFile("chosen.selection.xml").contains("<TestCase name=\"t1.js\"/>"))
            << "the selection is saved";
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
         "Autostart failed. Can't open file " + project.path("missing.js") + "\ncareful\n"},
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
    for (const char* file : {"run.zel.xml", "uaprofiles.xml", "libmodel.xml"}) {
        for (const auto& damage : damages) {
            SCOPED_TRACE(std::string(file) + ", " + damage.name);
            ProjectCopy project;
            project.writeFile(file, damage.damage(project.readFile(file)));
            QMap<QString, QByteArray> before;
            for (const QString& name : QDir(project.path()).entryList(QDir::Files))
                before.insert(name, project.readFile(name));
            QTemporaryDir elsewhere;
            const QString output = QDir(elsewhere.path()).filePath("output.txt");
            const Outcome outcome = runKelvo({"-h", "-c", "-s", project.projectFile(), "-o", output}, output);
            EXPECT_EQ(outcome.exitCode, 255);
            const QString named = "Cannot read \"" + project.path(file) + "\": ";
            EXPECT_TRUE(outcome.errors.contains("Error: QvoWexProject::loadFromCurrentDir(): " + named))
                << outcome.errors.toStdString();
            EXPECT_TRUE(outcome.output.contains("Error: QvoWexProject::loadFromCurrentDir(): " + named))
                << outcome.output.toStdString();
            for (auto it = before.constBegin(); it != before.constEnd(); ++it)
                EXPECT_EQ(project.readFile(it.key()), it.value()) << it.key().toStdString();
            EXPECT_EQ(QDir(project.path()).entryList(QDir::Files), QStringList(before.keys()));
        }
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
        project.writeFile("chosen.selection.xml", goodAndUnknown);
        const Outcome outcome =
            runKelvo({"-h", "-c", "-s", project.projectFile(), "-l", project.path("chosen.selection.xml")}, QString());
        EXPECT_EQ(outcome.exitCode, 1);
        const QString results = QString::fromUtf8(project.readFile("run.results.xml"));
        EXPECT_TRUE(results.contains("ran t1")) << results.toStdString();
        EXPECT_TRUE(results.contains("The selection names no test case: &quot;A Group/A1/t9.js&quot;"))
            << results.toStdString();
    }
}
