// A termination signal (SIGTERM, as a CI job's time-out sends it; SIGINT, as
// Ctrl+C does; SIGHUP, as a closed terminal does) to the shipped program in the middle of an unattended run
// ends it as Stop and a close do: a client run (-h -c -k) whose real server
// (tests/peer/holding_server.js) holds five Reads answers each with
// BadShutdown and keeps the five faults in trace.dat and their Warnings in
// its results, and a server project's run of a script file keeps its
// stopped run; the exit code is read from those results.
#include "clientprojectrun.h"
#include "holdingserver.h"
#include "savedtrace.h"

#include "opcua_statuscodes.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace
{
using clientproject::ClientProjectRun;
using clientproject::HoldingServer;

// One number serves as the count the raw client sends, the count the server must hold before the
// signal goes out, and the length of the expected list of faults, so the three stay in step.
constexpr int HeldReads = 5;

const struct
{
    const char* name;
    int signal;
} s_signals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};

// The printed word tells the server project's test that the script is running. The many short
// waits then keep it busy long enough for the signal to arrive in the middle of the run.
const char* const s_waitingScript = "print(\"started\");\n"
                                    "for (var i = 0; i < 6000; ++i)\n"
                                    "    wait(20);\n";

// Replaces what the file held; a short write counts as a failure, as does a file that cannot be
// opened.
bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A file that cannot be opened reads as empty text, so callers can poll for output the program has
// not created yet.
QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The Warnings of a results file that say the client got a fault.
int faultWarnings(const QString& results)
{
    const QStringList elements = results.split(QLatin1String("<ResultNode"));
    return int(std::count_if(elements.begin(), elements.end(), [](const QString& element) {
        // Only the start tag is searched, so both texts must stand in the same tag. A ServiceFault
        // mentioned in an element's content, after the first '>', does not count.
        const QString head = element.left(element.indexOf(QLatin1Char('>')));
        return head.contains(QLatin1String("name=\"Warning\"")) && head.contains(QLatin1String("ServiceFault"));
    }));
}
} // namespace

TEST(SignalEndPeerTest, AClientRunEndsAsAStopAndKeepsTheCallsItAnswers)
{
    clientproject::application();
    for (const auto& c : s_signals) {
        SCOPED_TRACE(c.name);
        // Server and run are new for each signal, so no held call or saved fault carries over from
        // the signal before.
        HoldingServer real;
        ASSERT_TRUE(real.ready());
        ClientProjectRun run(real.url().toStdString());
        const QString script = run.path(QStringLiteral("waits.js"));
        ASSERT_TRUE(writeFile(script, s_waitingScript));
        const QString results = run.path(QStringLiteral("out.xml"));
        ASSERT_TRUE(run.launch({QStringLiteral("-h"), QStringLiteral("-c"), QStringLiteral("-k"), QStringLiteral("-r"),
                                results},
                               script));
        ASSERT_TRUE(run.waitForEndpoint()) << run.output().toStdString();
        const QStringList arguments{QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"), run.endpointUrl(),
                                    QStringLiteral("pipelined"), QString::number(HeldReads)};
        QProcess client;
        clientproject::startNode(client, arguments);
        // The signal must find all five Reads in flight. Sent earlier, it could end the run before
        // some were forwarded, and the counts below would not hold.
        ASSERT_TRUE(real.waitForHeld(HeldReads));
        // QProcess::terminate() sends only SIGTERM on Unix, so the signal is sent by its number. A
        // result of 0 means it was sent, not that the program has acted on it.
        ASSERT_EQ(::kill(pid_t(run.pid()), c.signal), 0);
        const int exitCode = run.waitForEnd();

        // Both files are read after the program's end, when it writes to them no more.
        const QJsonArray answers = clientproject::finishNode(client, arguments).value("answers").value("answers").toArray();
        QList<quint32> received;
        for (const QJsonValue& answer : answers)
            received << quint32(answer.toObject().value("status").toDouble());
        // Comparing whole lists checks number and status together: four faults, or five with one
        // other status, both fail.
        const QList<quint32> shutdowns = QVector<quint32>(HeldReads, quint32(OpcUa_BadShutdown)).toList();
        EXPECT_EQ(received, shutdowns);
        EXPECT_EQ(clientproject::savedServiceResults(run.path(QStringLiteral("trace.dat"))), shutdowns);
        const QString saved = readFile(results);
        EXPECT_EQ(faultWarnings(saved), HeldReads) << saved.toStdString();
        EXPECT_TRUE(saved.contains(QStringLiteral("The script run has been stopped by the user.")))
            << saved.toStdString();
        EXPECT_EQ(exitCode, 1) << run.output().toStdString();
    }
}

TEST(SignalEndPeerTest, AServerProjectsScriptRunEndsAsAStopAndIsKept)
{
    clientproject::application();
    for (const auto& c : s_signals) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        // The run works on a copy, so the installed project stays as it is. QFile::copy makes no
        // folders, hence the mkpath for files in subfolders.
        const QDir installed(QStringLiteral(KELVO_BIN_DIR "/ServerProjects/default"));
        QDirIterator it(installed.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString copy = folder.filePath(installed.relativeFilePath(file));
            QDir().mkpath(QFileInfo(copy).absolutePath());
            ASSERT_TRUE(QFile::copy(file, copy));
        }
        ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("waits.js")), s_waitingScript));
        const QString results = folder.filePath(QStringLiteral("out.xml"));
        const QString output = folder.filePath(QStringLiteral("out.txt"));
        QProcess kelvo;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Offscreen lets the program run without a display, and a configuration folder of its own
        // keeps the user's settings out of the run.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        kelvo.setProcessEnvironment(environment);
        // Forwarded output goes straight to the test's own and cannot be read from the process, so
        // the wait below polls the -o file instead.
        kelvo.setProcessChannelMode(QProcess::ForwardedChannels);
        kelvo.start(QStringLiteral(KELVO_BIN_DIR "/kelvo"),
                    {QStringLiteral("-h"), QStringLiteral("-c"), QStringLiteral("-s"),
                     folder.filePath(QStringLiteral("default.zel.xml")), QStringLiteral("-f"),
                     QStringLiteral("waits.js"), QStringLiteral("-r"), results, QStringLiteral("-o"), output});
        ASSERT_TRUE(kelvo.waitForStarted(30000));
        ASSERT_TRUE(kelvo::waitUntil(
            [&] { return kelvo.state() == QProcess::NotRunning || readFile(output).contains(QLatin1String("started")); },
            std::chrono::seconds(60)));
        ASSERT_EQ(::kill(pid_t(kelvo.processId()), c.signal), 0);
        ASSERT_TRUE(kelvo.waitForFinished(60000));
        // QProcess reports a process killed by a signal as CrashExit, so NormalExit shows that the
        // program handled the signal and exited by itself.
        EXPECT_EQ(kelvo.exitStatus(), QProcess::NormalExit);
        // An exit status arrives as 0 to 255; the cast gives negative codes back their sign, so
        // 255 would show as -1.
        EXPECT_EQ(qint8(kelvo.exitCode()), 1) << readFile(output).toStdString();
        const QString saved = readFile(results);
        EXPECT_TRUE(saved.contains(QStringLiteral("name=\"Script Run1\""))) << saved.toStdString();
        EXPECT_TRUE(saved.contains(QStringLiteral("The script run has been stopped by the user.")))
            << saved.toStdString();
    }
}
