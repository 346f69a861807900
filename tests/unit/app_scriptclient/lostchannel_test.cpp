// UaChannel against the stack tests' hand-written server (a socket on
// 127.0.0.1 that speaks UA TCP by hand), which answers a Read with an Error
// message, as servers do for a response too large for the client, and
// closes the connection: the script learns that its channel is gone.
#include "clienttest.h"

#include <dirent.h>
#include <sched.h>

#include <cstdlib>
#include <memory>

#include "fakeserver.h"
#include "opcua_statuscodes.h"
#include "uachannelclass.h"
#include "waituntil.h"

namespace
{
using kelvo::ClientRequest;
using kelvo::FakeServer;

class LostChannelTest : public ClientTest
{
protected:
    // A channel c on the URL, a session s on it, and read(), which reads
    // one value.
    void define(const std::string& url)
    {
        eval(QStringLiteral("var url = '%1'; var c = new UaChannel(); c.NetworkTimeout = 10000;"
                            "var s = new UaSession(c); s.DefaultTimeoutHint = 10000;"
                            "function read() {"
                            "  var request = new UaReadRequest(); s.buildRequestHeader(request.RequestHeader);"
                            "  var ids = new UaReadValueIds(); ids.length = 1; var id = new UaReadValueId();"
                            "  id.NodeId = UaNodeId.fromString('i=2258'); id.AttributeId = 13; ids[0] = id;"
                            "  request.NodesToRead = ids; return s.read(request, new UaReadResponse());"
                            "}")
                 .arg(QString::fromStdString(url)));
    }
};

// The Error message, and the connection closed behind it.
void refuseWithError(FakeServer& server, const ClientRequest&)
{
    const std::string reason = "The response is larger than the client's MaxMessageSize.";
    server.sendRaw(kelvo::error(OpcUa_BadTcpMessageTooLarge, &reason));
    server.closeConnection();
}

// Every thread of the process on the one core the test runs on while it
// lives, threads started meanwhile too: a thread that a network thread
// wakes then competes with it for the core, as on a loaded machine. The
// threads there at the end get the process's cores back.
class OneCore
{
public:
    OneCore()
    {
        sched_getaffinity(0, sizeof m_cores, &m_cores);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        setAll(one);
    }
    ~OneCore() { setAll(m_cores); }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    static void setAll(const cpu_set_t& cores)
    {
        DIR* tasks = opendir("/proc/self/task");
        if (!tasks)
            return;
        while (const dirent* task = readdir(tasks))
        {
            if (const int id = std::atoi(task->d_name))
                sched_setaffinity(id, sizeof cores, &cores);
        }
        closedir(tasks);
    }

    cpu_set_t m_cores;
};

// A response past the 16 MiB the client's Hello states: the client gives
// the connection up itself.
void answerPastTheLimits(FakeServer& server, const ClientRequest& request)
{
    const std::string part(60000, 'K');
    std::string chunks;
    for (std::size_t sent = 0; sent <= 16777216; sent += part.size())
        chunks += server.messageChunk('C', request.requestId, part);
    server.sendRaw(chunks);
}

TEST_F(LostChannelTest, AChannelTheServerClosedIsNotConnectedAndItsCallsSaySo)
{
    FakeServer server;
    server.onRequest(refuseWithError);
    define(server.url());
    ASSERT_EQ(code("c.connect(url)"), OpcUa_Good);
    EXPECT_TRUE(isTrue("c.IsConnected"));

    // The call under way ends with the Error's status; the loss reaches the
    // channel from the network thread.
    EXPECT_EQ(code("read()"), OpcUa_BadTcpMessageTooLarge);
    EXPECT_TRUE(kelvo::waitUntil([&] { return !isTrue("c.IsConnected"); }));
    EXPECT_FALSE(isTrue("s.Channel.IsConnected")) << "the session's channel is the same";
    EXPECT_EQ(code("read()"), OpcUa_BadConnectionClosed);

    // Not connected, it connects again without a disconnect first.
    server.onRequest(nullptr);
    EXPECT_EQ(code("c.connect(url)"), OpcUa_Good);
    EXPECT_TRUE(isTrue("c.IsConnected"));
    EXPECT_EQ(code("read()"), OpcUa_Good);
    EXPECT_EQ(code("c.disconnect()"), OpcUa_Good);
    EXPECT_FALSE(isTrue("c.IsConnected"));
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(LostChannelTest, DisconnectAfterALossGivesTheStackChannelUp)
{
    FakeServer server;
    server.onRequest(refuseWithError);
    eval(QStringLiteral("var c = new UaChannel(); c.NetworkTimeout = 10000; var s = new UaSession(c);"
                        "s.DefaultTimeoutHint = 10000; var status = c.connect('%1');"
                        "var request = new UaReadRequest(); s.buildRequestHeader(request.RequestHeader);"
                        "var first = s.read(request, new UaReadResponse());")
             .arg(QString::fromStdString(server.url())));
    ASSERT_EQ(code("status"), OpcUa_Good);
    EXPECT_EQ(code("first"), OpcUa_BadTcpMessageTooLarge);
    ASSERT_TRUE(kelvo::waitUntil([&] { return !isTrue("c.IsConnected"); }));
    // Nothing is connected to disconnect; the stack channel goes all the same.
    EXPECT_EQ(code("c.disconnect()"), OpcUa_BadInvalidState);
    EXPECT_EQ(qscriptvalue_cast<UaChannelClass*>(eval("c"))->getChannel(), nullptr);
    EXPECT_EQ(code("c.disconnect()"), OpcUa_BadInvalidState);
}
// A script that reconnects once IsConnected turns false: the call that
// failed because the connection went returns only once the channel reads
// so, and connect() then opens it again at once, run after run. The server
// ends the connection with an Error, or the client ends it for a response
// past its limits (16 MiB a run, so fewer runs).
TEST_F(LostChannelTest, AFailedCallLeavesTheChannelNotConnectedAndReadyToConnect)
{
    const OneCore oneCore;
    const struct
    {
        const char* peer;
        FakeServer::RequestHandler answer;
        int runs;
    } peers[] = {{"Error and close", refuseWithError, 50}, {"past the client's limits", answerPastTheLimits, 3}};
    for (const auto& peer : peers)
    {
        SCOPED_TRACE(peer.peer);
        FakeServer server;
        server.onRequest(peer.answer);
        define(server.url());
        eval(QStringLiteral("var failed = 0, stale = 0, refused = [];"
                            "for (var run = 0; run < %1; run++) {"
                            "  var status = c.connect(url).StatusCode;"
                            "  if (status != 0) { refused.push(status.toString(16)); continue; }"
                            "  if (read().StatusCode == 0) continue;"
                            "  failed++;"
                            "  if (c.IsConnected) stale++;"
                            "}")
                 .arg(peer.runs));
        EXPECT_EQ(eval("failed").toInt32(), peer.runs);
        EXPECT_EQ(eval("stale").toInt32(), 0) << "IsConnected still true after the failed call";
        EXPECT_EQ(text("refused.join(' ')"), QString()) << "connect() refused after the failed call";
        EXPECT_EQ(server.connections(), peer.runs);
    }
}

// Calls over a lost channel fail with BadConnectionClosed until a connect
// succeeds, also after connects that failed, and the Trace log stays quiet.
TEST_F(LostChannelTest, CallsAfterAFailedReconnectSayTheConnectionIsClosed)
{
    auto lost = std::make_unique<FakeServer>();
    lost->onRequest(refuseWithError);
    define(lost->url());
    ASSERT_EQ(code("c.connect(url)"), OpcUa_Good);
    EXPECT_EQ(code("read()"), OpcUa_BadTcpMessageTooLarge);
    lost.reset();
    for (int attempt = 0; attempt < 2; attempt++)
    {
        SCOPED_TRACE(attempt);
        m_application.clear();
        EXPECT_TRUE(code("c.connect(url)") & 0x80000000u) << "nothing listens";
        EXPECT_FALSE(isTrue("c.IsConnected"));
        EXPECT_EQ(code("read()"), OpcUa_BadConnectionClosed);
        EXPECT_EQ(code("s.createSession(new UaCreateSessionRequest(), new UaCreateSessionResponse())"),
                  OpcUa_BadConnectionClosed);
        EXPECT_EQ(code("s.beginPublish(new UaPublishRequest(), function() {}, 1)"), OpcUa_BadConnectionClosed);
        EXPECT_EQ(code("new UaDiscovery(c).findServers(new UaFindServersRequest(), new UaFindServersResponse())"),
                  OpcUa_BadConnectionClosed);
        EXPECT_EQ(logged(Error), QStringList());
    }
    // Nothing is held to disconnect, and the loss stays marked.
    EXPECT_EQ(code("c.disconnect()"), OpcUa_BadInvalidState);
    EXPECT_EQ(code("read()"), OpcUa_BadConnectionClosed);

    FakeServer server;
    EXPECT_EQ(code(QStringLiteral("c.connect('%1')").arg(QString::fromStdString(server.url()))), OpcUa_Good);
    EXPECT_TRUE(isTrue("c.IsConnected"));
    EXPECT_EQ(code("read()"), OpcUa_Good);
    EXPECT_EQ(code("c.disconnect()"), OpcUa_Good);
    m_application.clear();
    EXPECT_EQ(code("read()"), 0x80000000u) << "a channel the script disconnected has no connection to lose";
    EXPECT_EQ(logged(Error), QStringList{"UaSession::read(): Invalid parameter Channel"});
}
} // namespace
