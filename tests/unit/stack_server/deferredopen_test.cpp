// The endpoint's say on a new secure channel: the answer to the client's
// OpenSecureChannel held until the endpoint's owner lets it go or refuses
// it, even while bare connections fill the endpoint's sockets; the id a
// further Issue on a connection replaces reported closed; and a client past
// the connection limit refused at its Hello.
#include "server_fixture.h"

#include "opcua_tcplistener.h"
#include "waituntil.h"

#include <memory>

namespace {

using kelvo::RawConnection;

class DeferredOpenTest : public ServerTest
{
protected:
    // The id of the channel the endpoint asks about (waiting generously).
    static OpcUa_UInt32 requested(TestEndpoint& endpoint, size_t count = 1)
    {
        EndpointEvent event;
        if (!endpoint.events().waitFor(eOpcUa_Endpoint_Event_SecureChannelOpenRequested, &event, count))
            return 0;
        std::vector<EndpointEvent> all = endpoint.events().all();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->event == eOpcUa_Endpoint_Event_SecureChannelOpenRequested)
                return it->channelId;
        return 0;
    }

    // The client's handshake and OpenSecureChannel: the id of the channel
    // the endpoint asks about, 0 when something failed first.
    static OpcUa_UInt32 requestOpen(TestEndpoint& endpoint, TestClient& client)
    {
        if (!client.connect() || !client.sendOpenSecureChannel())
            return 0;
        return requested(endpoint);
    }

    // The owner lets the held answer go, and the client gets it.
    static void releaseAndExpectAnswer(TestEndpoint& endpoint, TestClient& client, OpcUa_UInt32 channelId)
    {
        ASSERT_EQ(OpcUa_Endpoint_CompleteOpenSecureChannel(endpoint.handle(), channelId, OpcUa_Good, nullptr), OpcUa_Good);
        Answer answer = client.receive();
        ASSERT_TRUE(answer.message.is(OpcUa_OpenSecureChannelResponse_EncodeableType)) << std::hex
                                                                                        << answer.errorStatus;
        EXPECT_EQ(answer.message.as<OpcUa_OpenSecureChannelResponse>()->SecurityToken.ChannelId, channelId);
    }
};

TEST_F(DeferredOpenTest, TheAnswerWaitsForTheOwnerAndGoesOutWhenItSaysGood)
{
    TestEndpoint endpoint;
    endpoint.events().openAnswer = OpcUa_GoodCompletesAsynchronously;
    TestClient client(endpoint.port());
    const OpcUa_UInt32 channelId = requestOpen(endpoint, client);
    ASSERT_NE(channelId, 0u);
    EXPECT_EQ(endpoint.events().count(eOpcUa_Endpoint_Event_SecureChannelOpened), 0u);

    releaseAndExpectAnswer(endpoint, client, channelId);
    EndpointEvent opened;
    ASSERT_TRUE(endpoint.events().waitFor(eOpcUa_Endpoint_Event_SecureChannelOpened, &opened));
    EXPECT_EQ(opened.channelId, channelId);
    EXPECT_EQ(opened.status, OpcUa_Good);
    // Only once.
    EXPECT_EQ(OpcUa_Endpoint_CompleteOpenSecureChannel(endpoint.handle(), channelId, OpcUa_Good, nullptr), OpcUa_BadInvalidState);
}

// The owner's refusal, given later or at once, reaches the client as an
// Error message with its status, and its connection closes.
TEST_F(DeferredOpenTest, TheOwnersRefusalReachesTheClientWithItsStatus)
{
    for (const bool later : {true, false}) {
        SCOPED_TRACE(later);
        TestEndpoint endpoint;
        endpoint.events().openAnswer = later ? OpcUa_GoodCompletesAsynchronously : OpcUa_BadInternalError;
        TestClient client(endpoint.port());
        const OpcUa_UInt32 channelId = requestOpen(endpoint, client);
        ASSERT_NE(channelId, 0u);
        if (later)
            EXPECT_EQ(OpcUa_Endpoint_CompleteOpenSecureChannel(endpoint.handle(), channelId, OpcUa_BadTimeout, nullptr),
                      OpcUa_Good);
        Answer answer = client.receive();
        EXPECT_TRUE(answer.error);
        EXPECT_EQ(answer.errorStatus, later ? OpcUa_BadTimeout : OpcUa_BadInternalError);
        EXPECT_TRUE(client.waitForClose());
        EXPECT_EQ(endpoint.events().count(eOpcUa_Endpoint_Event_SecureChannelOpened), 0u);
    }
}

// A client that does not wait for its answer loses the channel; the owner's
// later word on it finds nothing.
TEST_F(DeferredOpenTest, AFurtherOpenWhileTheAnswerWaitsClosesTheChannel)
{
    TestEndpoint endpoint;
    endpoint.events().openAnswer = OpcUa_GoodCompletesAsynchronously;
    TestClient client(endpoint.port());
    const OpcUa_UInt32 channelId = requestOpen(endpoint, client);
    ASSERT_NE(channelId, 0u);
    ASSERT_TRUE(client.sendOpenSecureChannel());
    Answer answer = client.receive();
    EXPECT_TRUE(answer.error);
    EXPECT_EQ(answer.errorStatus, OpcUa_BadInvalidState);
    EndpointEvent closed;
    ASSERT_TRUE(endpoint.events().waitFor(eOpcUa_Endpoint_Event_SecureChannelClosed, &closed));
    EXPECT_EQ(closed.channelId, channelId);
    EXPECT_TRUE(OpcUa_IsBad(OpcUa_Endpoint_CompleteOpenSecureChannel(endpoint.handle(), channelId, OpcUa_Good, nullptr)));
    EXPECT_EQ(endpoint.events().count(eOpcUa_Endpoint_Event_SecureChannelOpened), 0u);
}

// A connection whose OpenSecureChannel waits for the owner's answer keeps
// its socket while connections that never send anything fill every socket
// of the endpoint: past its Hello only the listener decides whether a
// connection gives way, and it spares one waiting for its answer.
TEST_F(DeferredOpenTest, AnAnswerHeldByTheOwnerOutlastsBareConnectionsFillingTheSockets)
{
    // What gives way here is the newcomers' doing alone: the handshake
    // deadline stays out of reach however long the connections take to
    // open on a busy machine.
    OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    configuration.iTcpListener_HelloTimeout = 600000;
    ASSERT_EQ(OpcUa_ProxyStub_ReInitialize(&configuration), OpcUa_Good);
    TestEndpoint endpoint;
    endpoint.events().openAnswer = OpcUa_GoodCompletesAsynchronously;
    TestClient client(endpoint.port());
    const OpcUa_UInt32 channelId = requestOpen(endpoint, client);
    ASSERT_NE(channelId, 0u);

    // The listening socket and the client's take two; the last few bare
    // connections find every socket taken and make room.
    const std::size_t overflow = 3;
    std::vector<RawConnection> bare;
    for (std::size_t i = 0; i < OPCUA_TCPLISTENER_SOCKET_COUNT - 2 + overflow; i++) {
        bare.push_back(RawConnection::connectTo(endpoint.port()));
        ASSERT_TRUE(bare.back().isOpen()) << i;
    }
    for (std::size_t i = 0; i < overflow; i++)
        EXPECT_TRUE(bare[i].waitForClose()) << "the bare connections that came first give way, " << i;

    releaseAndExpectAnswer(endpoint, client, channelId);
}

// Each Issue on one connection opens the channel under a new id; the id it
// replaced is reported closed, so that the owner lets go of it.
TEST_F(DeferredOpenTest, AFurtherIssueReportsTheIdItReplacesClosed)
{
    TestEndpoint endpoint;
    TestClient client(endpoint.port());
    ASSERT_TRUE(client.connect());
    std::vector<OpcUa_UInt32> ids;
    for (int i = 0; i < 3; i++) {
        Answer answer = client.openSecureChannel();
        ASSERT_TRUE(answer.message.is(OpcUa_OpenSecureChannelResponse_EncodeableType)) << std::hex << answer.errorStatus;
        ids.push_back(client.channelId());
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    ASSERT_TRUE(endpoint.events().waitFor(eOpcUa_Endpoint_Event_SecureChannelClosed, nullptr, 2));
    std::vector<OpcUa_UInt32> closed;
    for (const EndpointEvent& event : endpoint.events().all())
        if (event.event == eOpcUa_Endpoint_Event_SecureChannelClosed)
            closed.push_back(event.channelId);
    EXPECT_EQ(closed, std::vector<OpcUa_UInt32>({ids[0], ids[1]}));
}

// With every connection of the limit holding a secure channel, a further
// client is told why at its Hello (connections without a channel would make
// room instead); once a place is free again, a client gets in.
TEST_F(DeferredOpenTest, AClientPastTheConnectionLimitIsRefusedAtItsHello)
{
    TestEndpoint endpoint;
    std::vector<std::unique_ptr<TestClient>> clients;
    for (OpcUa_UInt32 i = 0; i < OPCUA_TCPLISTENER_MAX_CONNECTIONS; i++) {
        clients.push_back(std::make_unique<TestClient>(endpoint.port()));
        ASSERT_TRUE(clients.back()->connect()) << i;
        const Answer opened = clients.back()->openSecureChannel();
        ASSERT_TRUE(opened.message.is(OpcUa_OpenSecureChannelResponse_EncodeableType)) << i;
    }
    RawConnection refused = RawConnection::connectTo(endpoint.port());
    ASSERT_TRUE(refused.sendAll(kelvo::hello(kelvo::Limits(), endpoint.url())));
    std::string answer;
    ASSERT_TRUE(kelvo::receiveMessage(refused, answer));
    ASSERT_EQ(answer.substr(0, 4), "ERRF");
    EXPECT_EQ(kelvo::readUInt32(answer, 8), OpcUa_BadTcpNotEnoughResources);
    EXPECT_TRUE(refused.waitForClose());

    clients.pop_back();
    TestClient next(endpoint.port());
    EXPECT_TRUE(kelvo::waitUntil([&] { return next.connect(); }));
}

} // namespace
