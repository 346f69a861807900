// The files a user owns, through the real program run unattended: written
// valid or not at all, never written over after a bad read, never written
// when they are input or part of the installation.
#include "folderfiles.h"
#include "scripthosttest.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace
{
// The files beside the given one whose names begin with its name and
// ".damaged-".
QStringList keptFiles(const QString& path)
{
    const QFileInfo info(path);
    return info.dir().entryList({info.fileName() + ".damaged-*"}, QDir::Files);
}

struct Damage
{
    const char* name;
    std::function<QByteArray(const QByteArray&)> apply;
};

const Damage s_damages[] = {
    {"cut by 2 bytes", [](const QByteArray& whole) { return whole.left(whole.size() - 2); }},
    {"cut in half", [](const QByteArray& whole) { return whole.left(whole.size() / 2); }},
    {"random bytes", [](const QByteArray&) { return QByteArray::fromHex("8f00c3ff3c213e0a7f1b9e00ffee41"); }},
};
} // namespace

// A script that writes a lone surrogate into a setting and a finding leaves
// a project the next run opens.
TEST(UserFiles, TextXmlCannotCarryLeavesTheProjectReadable)
{
    ProjectCopy project;
    project.writeTestCase("A Group/A2", "t1.js",
                          "writeSetting('/Server Test/Server URL', 'opc.tcp://x\\ud800y:4840', true);\n"
                          "addLog('x\\ud800y' + String.fromCharCode(0xdc00) + 'z \\ud83d\\ude00');\n");
    const QString output = project.path("output.txt");
    const Outcome first = runKelvo({"-h", "-c", "-s", project.projectFile(), "-o", output}, output);
    EXPECT_EQ(first.exitCode, 0) << first.errors.toStdString();

    project.writeFile("read.js", "print('url: ' + readSetting('/Server Test/Server URL'));\n");
    const Outcome second = runKelvo({"-h", "-c", "-s", project.projectFile(), "-f", "read.js", "-o", output}, output);
    EXPECT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_TRUE(second.output.contains(QStringLiteral("url: opc.tcp://x\uFFFDy:4840\n"))) << second.output.toStdString();
    const QString results = QString::fromUtf8(project.readFile("run.results.xml"));
    EXPECT_TRUE(results.contains(QStringLiteral("x\uFFFDy\uFFFDz \U0001F600"))) << results.toStdString();
}

// A results file that cannot be read whole is kept beside it under another
// name, byte for byte, before the new one is written; the run names both
// files and ends with 1.
TEST(UserFiles, ADamagedResultsFileIsKeptAndNamed)
{
    for (const Damage& damage : s_damages) {
        SCOPED_TRACE(damage.name);
        ProjectCopy project;
        project.writeTestCase("A Group/A2", "t1.js", "addLog('fine');");
        ASSERT_EQ(runKelvo({"-h", "-c", "-s", project.projectFile()}, QString()).exitCode, 0);
        const QByteArray damaged = damage.apply(project.readFile("run.results.xml"));
        project.writeFile("run.results.xml", damaged);

        const QString output = project.path("output.txt");
        const Outcome outcome = runKelvo({"-h", "-c", "-s", project.projectFile(), "-o", output}, output);
        EXPECT_EQ(outcome.exitCode, 1);
        const QStringList kept = keptFiles(project.resultsFile());
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(project.readFile(kept.first()), damaged);
        const QString message = "\"" + project.resultsFile() + "\" cannot be read whole";
        for (const QString& report : {outcome.errors, outcome.output}) {
            EXPECT_TRUE(report.contains(message)) << report.toStdString();
            EXPECT_TRUE(report.contains("It is kept as \"" + project.path(kept.first()) + "\"")) << report.toStdString();
        }
        const QString results = QString::fromUtf8(project.readFile("run.results.xml"));
        EXPECT_EQ(results.count("name=\"Debug Run"), 1) << "a new file with this run: " << results.toStdString();
    }
}

// The same for the client trace of a client project.
TEST(UserFiles, ADamagedClientTraceIsKeptAndNamed)
{
    for (const Damage& damage : s_damages) {
        SCOPED_TRACE(damage.name);
        ProjectCopy project(QStringLiteral("client default"));
        ASSERT_TRUE(project.isValid());
        project.useFreeEndpoint();
        project.writeFile("log.js", "addLog('fine');\n");
        const QStringList arguments = {"-h", "-c", "-k", "-s", project.projectFile(), "-f", "log.js"};
        ASSERT_EQ(runKelvo(arguments, QString()).exitCode, 0);
        const QByteArray whole = project.readFile("trace.dat");
        ASSERT_FALSE(whole.isEmpty());
        const QByteArray damaged = damage.apply(whole);
        project.writeFile("trace.dat", damaged);

        const Outcome outcome = runKelvo(arguments, QString());
        EXPECT_EQ(outcome.exitCode, 1);
        const QStringList kept = keptFiles(project.path("trace.dat"));
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(project.readFile(kept.first()), damaged);
        EXPECT_TRUE(outcome.errors.contains("\"" + project.path("trace.dat") + "\" cannot be read whole"))
            << outcome.errors.toStdString();
        EXPECT_TRUE(outcome.errors.contains("It is kept as \"" + project.path(kept.first()) + "\""))
            << outcome.errors.toStdString();
        EXPECT_EQ(project.readFile("trace.dat"), whole) << "a new trace in its place";
    }
}

// Results that cannot be written fail the run and name the file.
TEST(UserFiles, ResultsThatCannotBeWrittenFailTheRun)
{
    ProjectCopy project;
    project.writeTestCase("A Group/A2", "t1.js", "addLog('fine');");
    QDir().mkpath(project.path("folder.results.xml"));
    const struct
    {
        const char* name;
        QString path;
    } cases[] = {
        {"a missing folder", project.path("missing-folder/x.results.xml")},
        {"a folder in the file's place", project.path("folder.results.xml")},
    };
    // A shown window that closes after its run asks nobody either.
    for (const QStringList& mode : {QStringList{"-h", "-c"}, QStringList{"-c"}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (" " + mode.join(' ')).toStdString());
            const Outcome outcome = runKelvo(mode + QStringList{"-s", project.projectFile(), "-r", c.path}, QString());
            EXPECT_EQ(outcome.exitCode, 255);
            EXPECT_TRUE(outcome.errors.contains("Cannot write \"" + c.path + "\": ")) << outcome.errors.toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo(project.path("folder.results.xml")).isDir());
    EXPECT_FALSE(QDir(project.path("missing-folder")).exists());
}

// A damaged selection file is named with its line and column; nothing runs.
TEST(UserFiles, ADamagedSelectionFileIsNamedWithItsPlace)
{
    ProjectCopy project;
    const QByteArray damaged = project.readFile("run.selection.xml").left(120);
    project.writeFile("run.selection.xml", damaged);
    const Outcome outcome = runKelvo({"-h", "-c", "-s", project.projectFile()}, QString());
    EXPECT_EQ(outcome.exitCode, 255);
    const QRegularExpression named("The selection file \"" + QRegularExpression::escape(project.selectionFile())
                                   + "\" cannot be read: line \\d+, column \\d+: ");
    EXPECT_TRUE(outcome.errors.contains(named)) << outcome.errors.toStdString();
    EXPECT_EQ(project.readFile("run.selection.xml"), damaged) << "nothing saved in its place by a run that did nothing";
}

// The installed projects are never run in place: nothing in them changes.
TEST(UserFiles, AnInstalledProjectIsNotRunInPlace)
{
    const QString installed = QStringLiteral(KELVO_BIN_DIR "/ServerProjects/default");
    const QMap<QString, QByteArray> before = kelvo::folderFiles(installed);
    ASSERT_FALSE(before.isEmpty());
    const QTemporaryDir elsewhere;
    const QString output = QDir(elsewhere.path()).filePath("output.txt");
    for (const QString& settings : {installed + "/default.zel.xml", installed + "/../default/./default.zel.xml"}) {
        SCOPED_TRACE(settings.toStdString());
        const Outcome outcome = runKelvo({"-h", "-c", "-s", settings, "-o", output}, output);
        EXPECT_EQ(outcome.exitCode, 255);
        EXPECT_TRUE(outcome.errors.contains("lies in the installed projects, which are never written. Copy the project"))
            << outcome.errors.toStdString();
        EXPECT_TRUE(outcome.errors.contains("File > New Project")) << outcome.errors.toStdString();
        EXPECT_EQ(kelvo::folderFiles(installed), before);
    }
}

// A client project whose proxy endpoint cannot be opened does not pass, and
// its results say why, in the run's own node.
TEST(UserFiles, AClientProjectWhosePortIsTakenFails)
{
    ProjectCopy project(QStringLiteral("client default"));
    ASSERT_TRUE(project.isValid());
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    QByteArray settings = project.readFile("default.zel.xml");
    ASSERT_TRUE(settings.contains("opc.tcp://127.0.0.1:4841"));
    settings.replace("opc.tcp://127.0.0.1:4841", "opc.tcp://127.0.0.1:" + QByteArray::number(taken.serverPort()));
    project.writeFile("default.zel.xml", settings);
    const Outcome outcome = runKelvo({"-h", "-c", "-s", project.projectFile()}, QString());
    EXPECT_EQ(outcome.exitCode, 255);
    EXPECT_TRUE(outcome.errors.contains("OpcUa_Endpoint_Open failed: ")) << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains("the endpoint of its proxy server could not be opened"))
        << outcome.errors.toStdString();
    // Long messages are kept wrapped into lines.
    const QString results = QString::fromUtf8(project.readFile(QFileInfo(project.resultsFile()).fileName()))
                                .remove(QStringLiteral("&#10;"));
    const int run = results.indexOf("<ResultNode name=\"Debug Run1\"");
    const int error = results.indexOf(QStringLiteral("The client project cannot run: the endpoint of its proxy server "
                                                     "could not be opened: OpcUa_Endpoint_Open failed: "
                                                     "opc.tcp://127.0.0.1:%1 cannot listen: %2")
                                          .arg(taken.serverPort())
                                          .arg(QString::fromLocal8Bit(std::strerror(EADDRINUSE))));
    EXPECT_GE(run, 0) << results.toStdString();
    EXPECT_GT(error, run) << results.toStdString();
}

// A run that closes the window when it ends tells on stderr why its project
// cannot be opened, also when the window is shown.
TEST(UserFiles, AShownRunNamesAProjectItCannotOpen)
{
    ProjectCopy project;
    project.writeFile("uaprofiles.xml", project.readFile("uaprofiles.xml").left(50));
    const Outcome outcome = runKelvo({"-c", "-s", project.projectFile()}, QString());
    EXPECT_EQ(outcome.exitCode, 255);
    EXPECT_TRUE(outcome.errors.contains("Cannot read \"" + project.path("uaprofiles.xml") + "\": "))
        << outcome.errors.toStdString();
}
