// UaChannel against the stack tests' hand-written server (a socket on
// 127.0.0.1 that speaks UA TCP by hand), which answers a Read with an Error
// message, as servers do for a response too large for the client, and
// closes the connection: the script learns that its channel is gone.
#include "clienttest.h"

#include "fakeserver.h"
#include "opcua_statuscodes.h"
#include "uachannelclass.h"
#include "waituntil.h"

namespace
{
using kelvo::ClientRequest;
using kelvo::FakeServer;

using LostChannelTest = ClientTest;

// The Error message, and the connection closed behind it.
void refuseWithError(FakeServer& server, const ClientRequest&)
{
    const std::string reason = "The response is larger than the client's MaxMessageSize.";
    server.sendRaw(kelvo::error(OpcUa_BadTcpMessageTooLarge, &reason));
    server.closeConnection();
}

TEST_F(LostChannelTest, AChannelTheServerClosedIsNotConnectedAndItsCallsSaySo)
{
    FakeServer server;
    server.onRequest(refuseWithError);
    eval(QStringLiteral("var url = '%1'; var c = new UaChannel(); c.NetworkTimeout = 10000;"
                        "var s = new UaSession(c); s.DefaultTimeoutHint = 10000;"
                        "function read() {"
                        "  var request = new UaReadRequest(); s.buildRequestHeader(request.RequestHeader);"
                        "  var ids = new UaReadValueIds(); ids.length = 1; var id = new UaReadValueId();"
                        "  id.NodeId = UaNodeId.fromString('i=2258'); id.AttributeId = 13; ids[0] = id;"
                        "  request.NodesToRead = ids; return s.read(request, new UaReadResponse());"
                        "}")
             .arg(QString::fromStdString(server.url())));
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
} // namespace
