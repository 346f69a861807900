// The installed client project as a user runs it: the kelvo program is the
// proxy in front of node-opcua's server, a hook script given with -f shapes
// what node-opcua's client receives, and the -o file holds what the script
// and its hooks reported.
#include "clientprojectrun.h"
#include "kelvopeer.h"
#include "tcpconnections.h"
#include "waituntil.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using clientproject::application;
using clientproject::ClientProjectRun;

class ClientProjectPeerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { application(); }

    // Runs proxy_client.js against the URL; its output lines by step. The
    // clients of a test share their state, as one user's client keeps its
    // certificate from run to run: only the first makes one.
    QMap<QString, QJsonObject> runClient(const QString& url, const QString& scenario,
                                         const QStringList& more = QStringList())
    {
        return clientproject::runNode(
            QStringList{QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), url, m_clientState.path(), scenario} + more);
    }

private:
    QTemporaryDir m_clientState;
};

// Each shipped hook example does what its comment says to what the client
// receives; a hook that throws changes nothing and is reported with its
// file and line.
TEST_F(ClientProjectPeerTest, HookExamplesShapeWhatTheClientReceives)
{
    const int offered = runClient(QString::fromStdString(kelvo::peerEndpointUrl()), QStringLiteral("endpoints"))
                            .value("endpoints")
                            .value("count")
                            .toInt(-1);
    ASSERT_GT(offered, 0);
    const QString getEndpoints = QStringLiteral("maintree/Discovery Services/Client Discovery Get Endpoints/Test Cases/");
    const QString session = QStringLiteral("maintree/Session Services/Client Session Base/Test Cases/");
    // The endpoint URL of the run at hand.
    QString kelvoEndpoint;
    struct Case
    {
        QString script;
        QString printed;
        QString scenario;
        std::function<void(const QMap<QString, QJsonObject>&)> client;
        QStringList reported;
    };
    const Case cases[] = {
        {getEndpoints + "001.js", "Waiting for the client's GetEndpoints calls", "endpoints",
         [&](const QMap<QString, QJsonObject>& steps) {
             EXPECT_EQ(steps.value("endpoints").value("count").toInt(), offered);
         },
         {QStringLiteral("answered with %1 endpoints").arg(offered)}},
        {getEndpoints + "002.js", "now get no endpoints", "endpoints",
         [](const QMap<QString, QJsonObject>& steps) {
             EXPECT_EQ(steps.value("endpoints").value("count").toInt(-1), 0);
         },
         {"answered without endpoints"}},
        {session + "001.js", "Waiting for the client's sessions", "session",
         [](const QMap<QString, QJsonObject>& steps) {
             EXPECT_TRUE(steps.value("session").value("ok").toBool());
             EXPECT_EQ(steps.value("read").value("value").toInt(), 7);
         },
         {"CreateSession \"", "revised to", "ActivateSession answered with"}},
        // The README's hook: the endpoints name kelvo's endpoint, not the
        // real server's.
        {QStringLiteral(KELVO_FIXTURE_DIR "/endpointurlhook.js"), "GetEndpoints now points at", "endpoints",
         [&](const QMap<QString, QJsonObject>& steps) {
             const QVariantList urls = steps.value("endpoints").value("urls").toArray().toVariantList();
             EXPECT_EQ(urls.size(), offered);
             for (const QVariant& url : urls)
                 EXPECT_EQ(url.toString(), kelvoEndpoint) << url.toString().toStdString();
         },
         {}},
        {QStringLiteral(KELVO_FIXTURE_DIR "/throwinghook.js"), "Throwing hook registered", "endpoints",
         [&](const QMap<QString, QJsonObject>& steps) {
             EXPECT_EQ(steps.value("endpoints").value("count").toInt(), offered);
         },
         {"the hook gave up", "throwinghook.js:7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        ClientProjectRun run;
        ASSERT_TRUE(run.start(c.script, c.printed)) << run.output().toStdString();
        kelvoEndpoint = run.endpointUrl();
        c.client(runClient(run.endpointUrl(), c.scenario));
        // The program writes what its hooks report on its own time, after
        // the client already has its answer.
        const auto reportedAll = [&] {
            const QString output = run.output();
            return std::all_of(c.reported.begin(), c.reported.end(),
                               [&](const QString& text) { return output.contains(text); });
        };
        kelvo::waitUntil(reportedAll);
        const QString output = run.output();
        for (const QString& text : c.reported)
            EXPECT_TRUE(output.contains(text)) << text.toStdString() << "\n" << output.toStdString();
        if (!c.script.endsWith(QLatin1String("throwinghook.js")))
            EXPECT_FALSE(output.contains(QLatin1String("The hook for"))) << output.toStdString();
    }
}

// A selection names test cases, and only those run: of the unit's two
// (which has no init or cleanup test case), the one named, whose hook alone
// shapes what the client gets. The unit named without test cases chooses
// neither: nothing is left to run, and the run fails.
TEST_F(ClientProjectPeerTest, ASelectionRunsOnlyTheTestCasesItNames)
{
    const QStringList both = {QStringLiteral("001.js"), QStringLiteral("002.js")};
    for (const QStringList& chosen : {QStringList{both.first()}, QStringList{both.last()}, QStringList()}) {
        SCOPED_TRACE(chosen.join(QLatin1Char(' ')).toStdString());
        ClientProjectRun run;
        const QString results = run.path(QStringLiteral("out.xml"));
        EXPECT_EQ(run.runToEnd({QStringLiteral("-h"), QStringLiteral("-c"), QStringLiteral("-r"), results,
                                QStringLiteral("-l"), run.selectGetEndpoints(chosen)},
                               QString()),
                  chosen.isEmpty() ? -1 : 0)
            << run.output().toStdString();
        QFile file(results);
        const QString saved = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        QStringList ran;
        for (const QString& testCase : both)
            if (saved.contains(QStringLiteral("name=\"%1\"").arg(testCase)))
                ran << testCase;
        EXPECT_EQ(ran, chosen) << saved.toStdString();
    }
}

// Writes each text into its named pipe, in order, once a reader has opened
// it (a minute at most for each); false when one found no reader.
bool writeIntoPipes(const QList<QPair<QString, QByteArray>>& pipes)
{
    for (const auto& pipe : pipes) {
        int writer = -1;
        kelvo::waitUntil(
            [&] {
                writer = ::open(QFile::encodeName(pipe.first).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return writer >= 0;
            },
            std::chrono::seconds(60));
        if (writer < 0)
            return false;
        // Smaller than a pipe holds: written at once.
        const bool written = ::write(writer, pipe.second.constData(), pipe.second.size()) == pipe.second.size();
        ::close(writer);
        if (!written)
            return false;
    }
    return true;
}

// A script given with -f that is a named pipe, and a named pipe it includes,
// each register a hook: the program reads each once, as a program writes it,
// the hooks shape what the client gets, and the run ends.
TEST_F(ClientProjectPeerTest, HooksOfAScriptAndAnIncludeThatAreNamedPipes)
{
    ClientProjectRun run;
    const QString script = run.path(QStringLiteral("hook.fifo"));
    const QString included = run.path(QStringLiteral("readhook.fifo"));
    for (const QString& pipe : {script, included})
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << std::strerror(errno);
    const QByteArray scriptText = "include(\"" + included.toUtf8() + "\");\n"
                                  "var closed = false;\n"
                                  "addHook(474 /* CloseSessionResponse */,\n"
                                  "        function (request, response) { closed = true; });\n"
                                  "print(\"Waiting for the client to close its session\");\n"
                                  "for (var waited = 0; !closed && waited < 60000; waited += 20)\n"
                                  "    wait(20);\n"
                                  "clearAllHooks();\n"
                                  "print(\"Session closed: \" + closed);\n";
    const QByteArray includedText = "addHook(632 /* ReadResponse */, function (request, response) {\n"
                                    "    var result = response.Results[0];\n"
                                    "    var value = new UaVariant();\n"
                                    "    value.setInt32(42);\n"
                                    "    result.Value = value;\n"
                                    "    response.Results[0] = result;\n"
                                    "});\n";
    ASSERT_TRUE(run.launch({QStringLiteral("-h"), QStringLiteral("-c")}, script));
    std::future<bool> written =
        std::async(std::launch::async, writeIntoPipes, QList<QPair<QString, QByteArray>>{{script, scriptText},
                                                                                          {included, includedText}});
    ASSERT_TRUE(kelvo::waitUntil(
        [&] { return run.output().contains(QLatin1String("Waiting for the client to close its session")); },
        std::chrono::seconds(60)))
        << run.output().toStdString();
    EXPECT_TRUE(written.get());
    ASSERT_TRUE(run.waitForEndpoint()) << run.output().toStdString();
    const QMap<QString, QJsonObject> steps = runClient(run.endpointUrl(), QStringLiteral("session"));
    EXPECT_EQ(steps.value("read").value("value").toInt(), 42);
    EXPECT_EQ(run.waitForEnd(), 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(QLatin1String("Session closed: true"))) << run.output().toStdString();
}

// A hook that leaves a value no response can carry (nested past the depth
// limit, or holding itself) fails as one that throws: the client gets each
// Read as the server answered it, with its own RequestHandle, and Script
// Output says why, at the first line of the call that registered the hook.
TEST_F(ClientProjectPeerTest, AResponseTheHookLeftUnsendableReachesTheClientAsItCame)
{
    const QString script = QStringLiteral(KELVO_FIXTURE_DIR "/unsendablehook.js");
    ClientProjectRun run;
    ASSERT_TRUE(run.start(script, QStringLiteral("Unsendable hook registered"))) << run.output().toStdString();
    const QJsonObject reads =
        runClient(run.endpointUrl(), QStringLiteral("readon"), {QStringLiteral("2")}).value("readon");
    const std::string seen = QJsonDocument(reads).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(reads.value("sent").toArray().size(), 2) << "one nested Read, one holding itself: " << seen;
    EXPECT_EQ(reads.value("handles"), reads.value("sent")) << seen;
    EXPECT_EQ(reads.value("values").toArray(), (QJsonArray{7, 7})) << seen;
    const QString reported = QStringLiteral("The hook for ReadResponse (632) failed at %1:39, so the client gets the "
                                            "response unchanged: the response it left cannot be copied back: "
                                            "BadEncodingLimitsExceeded (0x80080000)")
                                 .arg(script);
    // Reported as a throwing hook is: a Script Output line, and the Trace's
    // Error that a hidden window copies there.
    const QString logged = QStringLiteral("Error: UaServer::callHookFunction: ") + reported;
    const auto lines = [&](const QString& line) { return run.output().split(QLatin1Char('\n')).count(line); };
    kelvo::waitUntil([&] { return lines(reported) == 2 && lines(logged) == 2; });
    EXPECT_EQ(lines(reported), 2) << run.output().toStdString();
    EXPECT_EQ(lines(logged), 2) << run.output().toStdString();
}

// Clients that go without closing their session or secure channel leave no
// connection to the real server behind, as they would leave none connected
// directly, so its connection limit is never used up and the next client is
// served; their sessions end with the real server's own session time-out.
TEST_F(ClientProjectPeerTest, VanishedClientsLeaveNoChannelToTheRealServer)
{
    ClientProjectRun run;
    const QString script =
        QStringLiteral("maintree/Discovery Services/Client Discovery Get Endpoints/Test Cases/001.js");
    ASSERT_TRUE(run.start(script, "Waiting for the client's GetEndpoints calls")) << run.output().toStdString();
    const quint16 peerPort = kelvo::peerPort();
    const int before = kelvo::connectionsTo(run.pid(), peerPort);
    ASSERT_GE(before, 0);
    for (int client = 0; client < 12; ++client) {
        SCOPED_TRACE(client);
        EXPECT_EQ(runClient(run.endpointUrl(), QStringLiteral("gone")).value("read").value("value").toInt(), 7);
    }
    EXPECT_TRUE(kelvo::waitUntil([&] { return kelvo::connectionsTo(run.pid(), peerPort) <= before; }))
        << kelvo::connectionsTo(run.pid(), peerPort) << " connections to the real server are left, " << before
        << " before the clients";
    const QMap<QString, QJsonObject> steps = runClient(run.endpointUrl(), QStringLiteral("session"));
    EXPECT_EQ(steps.value("read").value("value").toInt(), 7);
    EXPECT_EQ(steps.value("read").value("status").toInt(-1), 0);
}

// Answers go in chunks the client's receive buffer takes and requests come
// in chunks its send buffer makes, whichever of the two is the small one:
// Reads of 10,000 values through the program's proxy are Good either way.
TEST_F(ClientProjectPeerTest, LargeReadsPassForClientsWhoseBuffersDiffer)
{
    ClientProjectRun run;
    ASSERT_TRUE(run.start(QStringLiteral(KELVO_FIXTURE_DIR "/emptyreadhook.js"), QStringLiteral("Read hook registered")))
        << run.output().toStdString();
    for (const char* buffers : {"8192:65536", "65536:8192"}) {
        SCOPED_TRACE(buffers);
        const QMap<QString, QJsonObject> steps = runClient(run.endpointUrl(), QStringLiteral("bigread"),
                                                           {QStringLiteral("1"), QLatin1String(buffers)});
        EXPECT_EQ(steps.value("bigread").value("results").toInt(), 10000);
        EXPECT_EQ(steps.value("bigread").value("good").toInt(), 10000);
        EXPECT_EQ(steps.value("bigread").value("value").toInt(), 7);
    }
}

// A real server that sends its answers in chunks of 8 KB, the smallest
// legal size: values of 4 MiB and 15 MiB reach the client whole through the
// program's proxy, whose own client takes answers up to 16 MiB in chunks of
// any legal size.
TEST_F(ClientProjectPeerTest, LargeValuesOfAServerSendingSmallChunksPassThroughTheProxy)
{
    ClientProjectRun run(kelvo::peerEndpointUrl(KELVO_PEER_SMALL_CHUNKS_DIR));
    ASSERT_TRUE(run.startWaiting()) << run.output().toStdString();
    const QJsonObject read = runClient(run.endpointUrl(), QStringLiteral("largeread")).value("largeread");
    const struct
    {
        const char* node;
        int length;
    } values[] = {{"LargeByteString", 4 * 1024 * 1024}, {"HugeByteString", 15 * 1024 * 1024}};
    for (const auto& value : values) {
        SCOPED_TRACE(value.node);
        const QJsonObject got = read.value(QLatin1String(value.node)).toObject();
        EXPECT_EQ(static_cast<qint64>(got.value("status").toDouble(-1)), 0) << std::hex << got.value("status").toDouble();
        EXPECT_EQ(got.value("length").toInt(), value.length);
    }
}

} // namespace
