// Unattended runs of the real program and the files they may write: the
// project's own files and the installed projects are never written over,
// letter case counts where the file system tells names apart, and a hidden
// run leaves the desk user's recent projects alone.
#include "folderfiles.h"
#include "projectopswindow.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <unistd.h>

namespace
{
// A copy of the installed default server project that runs on its own:
// every file carries the project's name, and "ok.js" only logs.
class RunnableCopy : public InstalledCopy
{
public:
    RunnableCopy()
    {
        QFile::rename(path("default.selection.xml"), path("copy.selection.xml"));
        writeFile(path("ok.js"), "addLog('ok');\n");
    }
    QString projectFile() const { return path("copy.zel.xml"); }
    // An unattended run of "ok.js" in the project, with more arguments.
    QStringList arguments(const QStringList& more = QStringList()) const
    {
        return QStringList{"-h", "-c", "-s", projectFile(), "-f", "ok.js"} + more;
    }
};

// A file a run names with an option, and what the file is to the project.
struct Refusal
{
    const char* option;
    QString file;
    QString role;
};

// Runs of "ok.js", each with the option naming its file, are each refused,
// saying what the file is to the project, and neither the project nor the
// folder elsewhere changes. The runs go side by side: a refused run writes
// nothing, so any change is a fault whichever run made it.
void expectRefused(const RunnableCopy& project, const QString& elsewhere, const std::vector<Refusal>& refusals)
{
    const QMap<QString, QByteArray> inProject = kelvo::folderFiles(project.path());
    const QMap<QString, QByteArray> outsideProject = kelvo::folderFiles(elsewhere);
    std::vector<QStringList> arguments;
    for (const Refusal& refusal : refusals)
        arguments.push_back(project.arguments({refusal.option, refusal.file}));
    const std::vector<ProgramRun> runs = runPrograms(arguments);
    for (size_t i = 0; i < refusals.size(); ++i) {
        const Refusal& refusal = refusals[i];
        SCOPED_TRACE(refusal.option + (" " + refusal.file.toStdString()));
        EXPECT_EQ(runs[i].exitCode, 255);
        const QString told = QStringLiteral("\"%1\" belongs to the project \"%2\": it is %3. Nothing was run")
                                 .arg(refusal.file, project.projectFile(), refusal.role);
        EXPECT_TRUE(runs[i].errors.contains(told)) << runs[i].errors.toStdString();
    }
    EXPECT_EQ(kelvo::changedFiles(inProject, kelvo::folderFiles(project.path())), QStringList())
        << "nothing read as results, renamed or written";
    EXPECT_EQ(kelvo::changedFiles(outsideProject, kelvo::folderFiles(elsewhere)), QStringList())
        << "nothing read as results, renamed or written";
}

// The build's program in a folder of its own, with its storage engines and
// copies of the installed default projects: a test may name files in this
// installation without touching the build's.
class OwnInstallation
{
public:
    OwnInstallation()
    {
        const QString built = QStringLiteral(KELVO_BIN_DIR "/kelvo");
        m_bValid = (::link(QFile::encodeName(built).constData(), QFile::encodeName(program()).constData()) == 0
                    || QFile::copy(built, program()))
            && copyTree(QStringLiteral(KELVO_PLUGIN_DIR), path("plugins"))
            && copyTree(QStringLiteral(KELVO_BIN_DIR "/ServerProjects/default"), path("ServerProjects/default"))
            && copyTree(QStringLiteral(KELVO_BIN_DIR "/ClientProjects/default"), path("ClientProjects/default"));
    }
    bool isValid() const { return m_bValid; }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QString program() const { return path("kelvo"); }

private:
    QTemporaryDir m_dir;
    bool m_bValid = false;
};
} // namespace

// A results or Script Output file that is one of the project's own files,
// however its path is written, is refused before anything is read or
// written; the project stays as it was and runs on the next start.
TEST(CommandLineFiles, AFileOfTheProjectIsNeitherResultsNorOutput)
{
    const struct
    {
        const char* option;
        const char* file;
        const char* role;
    } cases[] = {
        {"-r", "copy.zel.xml", "its settings file"},
        {"-r", "maintree/../copy.zel.xml", "its settings file"},
        {"-r", "copy.selection.xml", "its selection file"},
        {"-r", "uaprofiles.xml", "its catalogue"},
        {"-r", "libmodel.xml", "its library tree"},
        {"-r", "library/Base/serverSettings.js", "a file of its library folder"},
        {"-r", "maintree/Session Services/Session Base/Test Cases/001.js", "a file of its test script folder"},
        {"-r", "ok.js", "a script this run reads"},
        {"-o", "copy.zel.xml", "its settings file"},
        {"-o", "libmodel.xml", "its library tree"},
        {"-o", "copy.results.xml", "its results file"},
        {"-o", "ok.js", "a script this run reads"},
    };
    // A project of its own for each run: the runs go side by side.
    std::vector<std::unique_ptr<RunnableCopy>> projects;
    std::vector<QMap<QString, QByteArray>> before;
    std::vector<QStringList> arguments;
    for (const auto& c : cases) {
        projects.push_back(std::make_unique<RunnableCopy>());
        before.push_back(kelvo::folderFiles(projects.back()->path()));
        arguments.push_back(projects.back()->arguments({c.option, projects.back()->path(c.file)}));
    }
    const std::vector<ProgramRun> runs = runPrograms(arguments);
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i];
        const RunnableCopy& project = *projects[i];
        SCOPED_TRACE(std::string(c.option) + " " + c.file);
        const ProgramRun& refused = runs[i];
        EXPECT_EQ(refused.exitCode, 255);
        const QString told = QStringLiteral("\"%1\" belongs to the project \"%2\": it is %3. Nothing was run")
                                 .arg(project.path(c.file), project.projectFile(), c.role);
        EXPECT_TRUE(refused.errors.contains(told)) << refused.errors.toStdString();
        EXPECT_EQ(kelvo::changedFiles(before[i], kelvo::folderFiles(project.path())), QStringList())
            << "nothing read as results, renamed or written";
    }

    RunnableCopy project;
    ASSERT_EQ(runProgram(project.arguments({"-r", project.projectFile()})).exitCode, 255);
    const ProgramRun next = runProgram(project.arguments());
    EXPECT_EQ(next.exitCode, 0) << next.errors.toStdString();
}

// The project's keys and scripts are its own under every name the file
// system gives them: a hard link, the target of a link the library holds
// (a file or a folder), anything below PKI/, and a file in a script folder
// that is not there yet, which is refused on the first run as on every
// later one.
TEST(CommandLineOwnFiles, KeysAndScriptsUnderAnyNameAreNeitherResultsNorOutput)
{
    RunnableCopy project;
    // The first run makes the project's key and certificate.
    const ProgramRun first = runProgram(project.arguments());
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    ASSERT_TRUE(QFileInfo(project.path("PKI/own/private/kelvo.pem")).isFile());
    ASSERT_TRUE(QFileInfo(project.path("PKI/own/certs/kelvo.der")).isFile());

    QTemporaryDir elsewhere;
    const auto outside = [&elsewhere](const char* name) { return elsewhere.filePath(QLatin1String(name)); };
    const QString script = project.path("library/Base/serverSettings.js");
    const QString testCase = project.path("maintree/Session Services/Session Base/Test Cases/001.js");
    writeFile(outside("helper.js"), "// shared by several projects\n");
    const QString linked = project.path("library/Base/helper.js");
    ASSERT_EQ(::link(QFile::encodeName(script).constData(), QFile::encodeName(outside("script.txt")).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(testCase).constData(), QFile::encodeName(outside("testcase.txt")).constData()), 0);
    ASSERT_TRUE(QFile::link(outside("helper.js"), linked));
    writeFile(outside("shared/common.js"), "// a folder of scripts several projects link to\n");
    ASSERT_TRUE(QFile::link(outside("shared"), project.path("library/Shared")));

    const QString library = QStringLiteral("a file of its library folder");
    const QString mainTree = QStringLiteral("a file of its test script folder");
    const QString pki = QStringLiteral("a file of its PKI folder");
    const struct
    {
        QString file;
        QString role;
    } cases[] = {
        {project.path("PKI/own/private/kelvo.pem"), pki},
        {project.path("PKI/own/certs/kelvo.der"), pki},
        {project.path("PKI/CA/certs/new.der"), pki},
        {outside("script.txt"), library + " (\"" + script + "\")"},
        {outside("testcase.txt"), mainTree + " (\"" + testCase + "\")"},
        {outside("helper.js"), library + " (\"" + linked + "\")"},
        {outside("shared/common.js"), library + " (\"" + project.path("library/Shared/common.js") + "\")"},
        {outside("shared/new.js"), library + " (\"" + project.path("library/Shared/new.js") + "\")"},
        {project.path("maintree/x.results.xml"), mainTree},
        {testCase, mainTree},
    };
    std::vector<Refusal> refusals;
    for (const char* option : {"-o", "-r"}) {
        for (const auto& c : cases)
            refusals.push_back({option, c.file, c.role});
    }
    expectRefused(project, elsewhere.path(), refusals);

    // A link that leads back into the library, and one that leads nowhere,
    // are passed over: a file of the user's own is still written.
    ASSERT_TRUE(QFile::link(project.path("library"), project.path("library/Base/loop")));
    ASSERT_TRUE(QFile::link(outside("gone.js"), project.path("library/Base/gone.js")));
    const QMap<QString, QByteArray> shared = kelvo::folderFiles(elsewhere.path());
    const ProgramRun harmless =
        runProgram(project.arguments({"-o", outside("output.txt"), "-r", outside("results.xml")}));
    EXPECT_EQ(harmless.exitCode, 0) << harmless.errors.toStdString();
    EXPECT_EQ(readFile(outside("output.txt")), QByteArray("ok\n"));
    EXPECT_EQ(kelvo::changedFiles(shared, kelvo::folderFiles(elsewhere.path())),
              QStringList({"output.txt (new)", "results.xml (new)"}));
}

// A link whose target is not there yet leads where a write through it
// would go: a link (or a chain of them) into the project's folders or onto
// its client trace, and a file a link in the library names, are refused
// and nothing is created.
TEST(CommandLineOwnFiles, LinksWhoseTargetIsNotThereYetAreFollowed)
{
    RunnableCopy project;
    QTemporaryDir elsewhere;
    const auto outside = [&elsewhere](const char* name) { return elsewhere.filePath(QLatin1String(name)); };
    const QString script = project.path("library/Base/new.js");
    const QString testCase = project.path("maintree/new.js");
    const QString key = project.path("PKI/own/private/new.pem");
    const QString named = project.path("library/Base/later.js");
    ASSERT_TRUE(QFile::link(script, outside("to-library")));
    ASSERT_TRUE(QFile::link(outside("to-library"), outside("chain")));
    ASSERT_TRUE(QFile::link(testCase, outside("to-maintree")));
    ASSERT_TRUE(QFile::link(key, outside("to-pki")));
    ASSERT_TRUE(QFile::link(project.path("trace.dat"), outside("to-trace")));
    ASSERT_TRUE(QFile::link(outside("later.js"), named));

    const QString library = QStringLiteral("a file of its library folder (\"%1\")");
    const std::vector<Refusal> cases = {
        {"-o", outside("to-library"), library.arg(script)},
        {"-r", outside("to-library"), library.arg(script)},
        {"-o", outside("chain"), library.arg(script)},
        {"-o", outside("to-maintree"), QStringLiteral("a file of its test script folder (\"%1\")").arg(testCase)},
        {"-r", outside("to-pki"), QStringLiteral("a file of its PKI folder (\"%1\")").arg(key)},
        {"-o", outside("to-trace"), QStringLiteral("its client trace")},
        {"-r", outside("to-trace"), QStringLiteral("its client trace")},
        {"-o", outside("later.js"), library.arg(named)},
    };
    expectRefused(project, elsewhere.path(), cases);
}

namespace
{
// "kelvo ... -o /dev/stdout >> file": the shell's arguments for the program
// run with standard output the file, opened for appending by the shell.
QStringList appendingTo(const QString& file, const QStringList& arguments)
{
    return QStringList{"-c", "file=$1; shift; exec \"$@\" >> \"$file\"", "sh", file, QStringLiteral(KELVO_BIN_DIR "/kelvo")}
        + arguments;
}

ProgramRun runAppendingTo(const QString& file, const QStringList& arguments)
{
    return runProgram(appendingTo(file, arguments), QString(), QStringLiteral("sh"));
}
} // namespace

// A stream the shell opened onto one of the project's files is that file
// under another name: -o or -r /dev/stdout (or /dev/fd/1, /proc/self/fd/1)
// appended onto a library script, the settings or the private key is
// refused as the file itself is, before anything is read or written, and
// the project stays as it was byte for byte. A stream onto a file of the
// user's takes the results and Script Output both.
TEST(CommandLineOwnFiles, AStreamOntoAFileOfTheProjectIsThatFile)
{
    RunnableCopy project;
    // The first run makes the project's key.
    const ProgramRun first = runProgram(project.arguments());
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    const QString script = project.path("library/Base/serverSettings.js");
    const QString key = project.path("PKI/own/private/kelvo.pem");
    ASSERT_TRUE(QFileInfo(key).isFile());
    const QString library = QStringLiteral("a file of its library folder (\"%1\")").arg(script);
    const QString pki = QStringLiteral("a file of its PKI folder (\"%1\")").arg(key);
    const QString settings = QStringLiteral("its settings file");
    const struct
    {
        const char* option;
        const char* stream;
        QString file;
        QString role;
    } cases[] = {
        {"-o", "/dev/stdout", script, library},
        {"-r", "/dev/stdout", script, library},
        {"-o", "/dev/stdout", project.projectFile(), settings},
        {"-r", "/dev/stdout", project.projectFile(), settings},
        {"-o", "/dev/stdout", key, pki},
        {"-r", "/dev/stdout", key, pki},
        {"-r", "/dev/fd/1", project.projectFile(), settings},
        {"-o", "/proc/self/fd/1", key, pki},
    };
    // Side by side: a refused run writes nothing, so any change is a fault
    // whichever run made it.
    const QMap<QString, QByteArray> before = kelvo::folderFiles(project.path());
    std::vector<QStringList> arguments;
    for (const auto& c : cases)
        arguments.push_back(appendingTo(c.file, project.arguments({c.option, c.stream})));
    const std::vector<ProgramRun> runs = runPrograms(arguments, QStringLiteral("sh"));
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.option + (" " + (c.stream + (" >> " + c.file.toStdString()))));
        const ProgramRun& refused = runs[i];
        EXPECT_EQ(refused.exitCode, 255);
        const QString told = QStringLiteral("\"%1\" belongs to the project \"%2\": it is %3. Nothing was run")
                                 .arg(c.stream, project.projectFile(), c.role);
        EXPECT_TRUE(refused.errors.contains(told)) << refused.errors.toStdString();
    }
    EXPECT_EQ(kelvo::changedFiles(before, kelvo::folderFiles(project.path())), QStringList());

    QTemporaryDir elsewhere;
    const QString log = elsewhere.filePath("log");
    writeFile(log, "earlier text\n");
    const ProgramRun both = runAppendingTo(log, project.arguments({"-o", "/dev/stdout", "-r", "/dev/stdout"}));
    EXPECT_EQ(both.exitCode, 0) << both.errors.toStdString();
    // After the earlier text: the output and the results the script run
    // saves at its end.
    const QByteArray written = readFile(log);
    EXPECT_TRUE(written.startsWith("earlier text\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("\nok\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("<UaZelResults")) << written.toStdString();
}

// The certificate, key and trust list its settings name are the project's
// own files wherever they lie: inside the project but outside PKI/, or in a
// folder of the user's, by their own name or through a link.
TEST(CommandLineOwnFiles, TheKeysItsSettingsNameAreItsOwnWhereverTheyLie)
{
    RunnableCopy project;
    QTemporaryDir elsewhere;
    const QString keys = elsewhere.filePath("keys");
    QByteArray settings = readFile(project.projectFile());
    ASSERT_TRUE(settings.contains("PKI/own/private/kelvo.pem") && settings.contains("PKI/CA/certs"));
    settings.replace("PKI/own/certs/kelvo.der", "mykeys/kelvo.der");
    settings.replace("PKI/own/private/kelvo.pem", QFile::encodeName(keys + "/kelvo.pem"));
    settings.replace("PKI/CA/certs", QFile::encodeName(keys + "/trusted"));
    writeFile(project.projectFile(), settings);
    writeFile(project.path("mykeys/kelvo.der"), "certificate");
    writeFile(keys + "/kelvo.pem", "private key");
    writeFile(keys + "/trusted/peer.der", "a trusted peer");
    ASSERT_TRUE(QFile::link(keys + "/kelvo.pem", elsewhere.filePath("key-link")));

    const auto named = [](const char* key) {
        return QStringLiteral("the file its setting \"/Advanced/Certificates/%1\" names").arg(QLatin1String(key));
    };
    const QString trusted =
        QStringLiteral("a file of the folder its setting \"/Advanced/Certificates/CertificateTrustListLocation\" names");
    const std::vector<Refusal> cases = {
        {"-o", keys + "/kelvo.pem", named("ClientPrivateKey")},
        {"-r", keys + "/kelvo.pem", named("ClientPrivateKey")},
        {"-o", elsewhere.filePath("key-link"), named("ClientPrivateKey")},
        {"-o", project.path("mykeys/kelvo.der"), named("ClientCertificate")},
        {"-r", project.path("mykeys/kelvo.der"), named("ClientCertificate")},
        {"-o", keys + "/trusted/peer.der", trusted},
        {"-r", keys + "/trusted/new.der", trusted},
    };
    expectRefused(project, elsewhere.path(), cases);
    EXPECT_EQ(readFile(keys + "/kelvo.pem"), QByteArray("private key"));
}

// A link in the library to a folder that holds the project is no way into
// its library: the project's own results file beside it is still its
// results file, and the project runs unattended. A results file refused
// without -r says so without naming -r.
TEST(CommandLineOwnFiles, ALibraryLinkAboveTheProjectLeavesItRunnable)
{
    RunnableCopy project;
    const QString parent = QFileInfo(project.path()).absolutePath();
    ASSERT_TRUE(QFile::link(parent, project.path("library/Base/up")));
    ASSERT_TRUE(QFile::link(project.path(), project.path("library/project")));
    const ProgramRun run = runProgram(project.arguments());
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();

    // The run saved its results into the project's own results file.
    const QString results = project.path("copy.results.xml");
    ASSERT_TRUE(QFile::remove(results));
    ASSERT_TRUE(QFile::link(project.path("library/Base/serverSettings.js"), results));
    const QByteArray script = readFile(project.path("library/Base/serverSettings.js"));
    const ProgramRun refused = runProgram(project.arguments());
    EXPECT_EQ(refused.exitCode, 255);
    EXPECT_TRUE(refused.errors.contains(QStringLiteral("The results file \"%1\" belongs to the project").arg(results)))
        << refused.errors.toStdString();
    EXPECT_FALSE(refused.errors.contains("(-r)")) << refused.errors.toStdString();
    EXPECT_EQ(readFile(project.path("library/Base/serverSettings.js")), script);
}

// A Script Output or results file that cannot be created or written fails
// the run with a message that names it.
TEST(CommandLineFiles, AnOutputFileThatCannotBeWrittenFailsTheRun)
{
    RunnableCopy project;
    // Every script of the selection only logs: a run of it records results.
    QDirIterator scripts(project.path(), {"*.js"}, QDir::Files, QDirIterator::Subdirectories);
    while (scripts.hasNext())
        writeFile(scripts.next(), "addLog('ok');\n");
    const QStringList selectionRun{"-h", "-c", "-s", project.projectFile()};
    const ProgramRun plain = runProgram(selectionRun);
    ASSERT_EQ(plain.exitCode, 0) << plain.errors.toStdString();

    // The script "ok.js" prints to Script Output; the selection records results.
    QTemporaryDir elsewhere;
    const struct
    {
        QStringList run;
        QString file;
    } cases[] = {
        {project.arguments({"-o"}), elsewhere.filePath("missing/output.txt")},
        {project.arguments({"-o"}), QStringLiteral("/dev/full")},
        {selectionRun + QStringList{"-r"}, elsewhere.filePath("missing/results.xml")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run.join(' ').toStdString() + " " + c.file.toStdString());
        if (!c.file.startsWith(elsewhere.path()) && !QFile::exists(c.file))
            continue;
        const ProgramRun run = runProgram(c.run + QStringList{c.file});
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_TRUE(run.errors.contains(QStringLiteral("Cannot write ")) && run.errors.contains("\"" + c.file + "\""))
            << run.errors.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath("missing")));
}

// Neither the results nor Script Output go into the installed projects,
// which every New Project copies.
TEST(CommandLineFiles, NothingIsWrittenIntoTheInstalledProjects)
{
    OwnInstallation installation;
    ASSERT_TRUE(installation.isValid());
    const QString installed = installation.path("ServerProjects");
    const QMap<QString, QByteArray> before = kelvo::folderFiles(installed);
    for (const char* option : {"-o", "-r"}) {
        for (const QString& file : {installed + "/default/output.txt", installed + "/new/output.txt"}) {
            SCOPED_TRACE(option + (" " + file.toStdString()));
            RunnableCopy project;
            const ProgramRun run = runProgram(project.arguments({option, file}), QString(), installation.program());
            EXPECT_EQ(run.exitCode, 255);
            EXPECT_TRUE(run.errors.contains("\"" + file + "\" lies in the installed projects, which are never written"))
                << run.errors.toStdString();
            EXPECT_EQ(kelvo::changedFiles(before, kelvo::folderFiles(installed)), QStringList());
            EXPECT_FALSE(QDir(installed + "/new").exists());
        }
    }
}

// A folder of the user's beside the installed projects whose name differs
// only in letter case is the user's on a file system that tells such names
// apart; where it does not, it is the installed folder itself.
TEST(CommandLineFiles, LetterCaseCountsWhereTheFileSystemTellsNamesApart)
{
    OwnInstallation installation;
    ASSERT_TRUE(installation.isValid());
    const QString folder = installation.path("serverprojects/mine");
    const bool ignoresCase = QFileInfo::exists(installation.path("serverprojects"));
    RunnableCopy copy;
    ASSERT_TRUE(copyTree(copy.path(), folder));
    const ProgramRun run = runProgram({"-h", "-c", "-s", folder + "/copy.zel.xml", "-f", "ok.js"}, QString(),
                                      installation.program());
    EXPECT_EQ(run.exitCode, ignoresCase ? 255 : 0) << run.errors.toStdString();
    EXPECT_EQ(run.errors.contains("lies in the installed projects"), ignoresCase) << run.errors.toStdString();

    const ProgramRun installed = runProgram({"-h", "-c", "-s", installation.path("ServerProjects/default/default.zel.xml")},
                                            QString(), installation.program());
    EXPECT_EQ(installed.exitCode, 255);
    EXPECT_TRUE(installed.errors.contains("lies in the installed projects")) << installed.errors.toStdString();
}

// A hidden run is no project the desk user opened: Recent Projects stays as
// it was. A run someone sees lists its project first, as opening it does.
TEST(CommandLineFiles, AHiddenRunLeavesRecentProjectsAlone)
{
    QTemporaryDir config;
    const QString file = config.filePath("Brennic/OPC Unified Architecture Kelvo.ini");
    const auto recent = [&file] {
        QSettings settings(file, QSettings::IniFormat);
        QStringList projects;
        const int size = settings.beginReadArray("RecentProjects/ProjectList");
        for (int i = 0; i < size; ++i) {
            settings.setArrayIndex(i);
            projects << settings.value("ProjectFilePath").toString();
        }
        return projects;
    };
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.beginWriteArray("RecentProjects/ProjectList");
        const QStringList desk{"/home/desk/first.zel.xml", "/home/desk/second.zel.xml"};
        for (int i = 0; i < desk.size(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue("ProjectFilePath", desk.at(i));
        }
        settings.endArray();
    }
    const QStringList desk = recent();
    ASSERT_EQ(desk.size(), 2);

    RunnableCopy project;
    const ProgramRun hidden = runProgram(project.arguments(), config.path());
    EXPECT_EQ(hidden.exitCode, 0) << hidden.errors.toStdString();
    EXPECT_EQ(recent(), desk);

    const ProgramRun shown = runProgram(project.arguments().mid(1), config.path());
    EXPECT_EQ(shown.exitCode, 0) << shown.errors.toStdString();
    EXPECT_EQ(recent(), QStringList{project.projectFile()} + desk);
}

// A run whose -o file is standard error itself tells each error there once.
TEST(CommandLineFiles, AnErrorReachesAnOutputFileThatIsStandardErrorOnce)
{
    const QString installed = QStringLiteral(KELVO_BIN_DIR "/ServerProjects/default/default.zel.xml");
    const ProgramRun run = runProgram({"-h", "-c", "-s", installed, "-o", "/dev/stderr"});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.errors.count("lies in the installed projects"), 1) << run.errors.toStdString();

    RunnableCopy project;
    writeFile(project.path("ok.js"), "print('printed');\n");
    const ProgramRun output = runProgram(project.arguments({"-o", "/dev/stderr"}));
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.errors.count("printed\n"), 1) << "Script Output reaches it: " << output.errors.toStdString();
}

// With -r naming a file elsewhere, the project's own results file still
// holds its earlier runs: Script Output (-o) is refused there as it is
// when the run writes its results into it, and the file stays as it was.
TEST(CommandLineOwnFiles, TheProjectsResultsFileIsNoOutputWhenTheResultsGoElsewhere)
{
    RunnableCopy project;
    QTemporaryDir elsewhere;
    const QString results = project.path("copy.results.xml");
    ASSERT_EQ(runProgram(project.arguments()).exitCode, 0);
    const QByteArray earlier = readFile(results);
    ASSERT_FALSE(earlier.isEmpty());
    const ProgramRun refused = runProgram(project.arguments({"-r", elsewhere.filePath("results.xml"), "-o", results}));
    EXPECT_EQ(refused.exitCode, 255);
    const QString told = QStringLiteral("\"%1\" belongs to the project \"%2\": it is its results file. Nothing was run")
                             .arg(results, project.projectFile());
    EXPECT_TRUE(refused.errors.contains(told)) << refused.errors.toStdString();
    EXPECT_EQ(readFile(results), earlier);
    EXPECT_FALSE(QFile::exists(elsewhere.filePath("results.xml")));
}

// Standard input closed by the shell ("<&-"): a script (-f), a selection
// (-l) or an include() read from it fails the run, saying that standard
// input is closed (in the results, and on standard error for the
// selection), instead of reading the empty stream put in its place.
TEST(CommandLineFiles, AClosedStandardInputIsNamedAsSuch)
{
    RunnableCopy project;
    QTemporaryDir elsewhere;
    const QString results = elsewhere.filePath("results.xml");
    writeFile(project.path("includes.js"), "include('/dev/stdin');\naddLog('after');\n");
    const struct
    {
        const char* name;
        QStringList arguments;
        bool inResults;
    } cases[] = {
        {"-f", {"-f", "/dev/stdin"}, true},
        {"-l", {"-l", "/dev/stdin"}, false},
        {"include()", {"-f", "includes.js"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(results);
        const QStringList kelvo{QStringLiteral(KELVO_BIN_DIR "/kelvo"), "-h", "-c", "-s", project.projectFile(), "-r",
                                results};
        const ProgramRun run =
            runProgram(QStringList{"-c", "exec \"$@\" <&-", "sh"} + kelvo + c.arguments, QString(), QStringLiteral("sh"));
        EXPECT_EQ(run.exitCode, 255) << run.errors.toStdString();
        const QString told = c.inResults ? QString::fromUtf8(readFile(results)) : run.errors;
        EXPECT_TRUE(told.contains("standard input is closed")) << told.toStdString();
    }
}
