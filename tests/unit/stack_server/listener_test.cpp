// The secure listener between transport and endpoint: CloseSecureChannel,
// messages naming channels that are not the connection's, abort chunks,
// channels that never open, and its states, partly over a transport the
// test drives itself.
#include "server_fixture.h"

#include "opcua_binarydecoder.h"
#include "opcua_binaryencoder.h"
#include "opcua_bufferlist.h"
#include "opcua_proxystub.h"
#include "opcua_thread.h"
#include "opcua_trace.h"
#include "stack_fixture.h"

#include <fstream>
#include <memory>
#include <sstream>

#include <unistd.h>

namespace {

class ListenerTest : public OpenChannelTest
{
};

TEST_F(ListenerTest, CloseSecureChannelInChunksClosesTheConnectionWithoutAnError)
{
    open();
    OpcUa_CloseSecureChannelRequest request;
    OpcUa_CloseSecureChannelRequest_Initialize(&request);
    request.RequestHeader.RequestHandle = 5;
    std::vector<Bytes> chunks = m_client->messageChunks(&request, &OpcUa_CloseSecureChannelRequest_EncodeableType,
                                                        OpcUa_SecureStream_MessageType_CloseSecureChannel, 40);
    ASSERT_GT(chunks.size(), 1u);
    EXPECT_EQ(chunks.front()[3], 'C');
    ASSERT_TRUE(m_client->sendAll(chunks));
    EXPECT_TRUE(m_client->waitForClose()) << "closed without a message";
    EndpointEvent event;
    ASSERT_TRUE(m_endpoint->events().waitFor(eOpcUa_Endpoint_Event_SecureChannelClosed, &event));
    EXPECT_EQ(event.status, OpcUa_Good);
    EXPECT_EQ(event.channelId, m_client->channelId());
}

TEST_F(ListenerTest, AMessageNamingAnUnknownChannelClosesTheConnectionsChannel)
{
    open();
    TestClient named(m_endpoint->port());
    ASSERT_TRUE(named.connect());
    ASSERT_TRUE(named.openSecureChannel().message.is(OpcUa_OpenSecureChannelResponse_EncodeableType));
    const OpcUa_UInt32 namedId = named.channelId();
    OpcUa_UInt32 unknown = namedId + 1;
    while (unknown == 0 || unknown == m_client->channelId())
        unknown++;
    OpcUa_ReadRequest read;
    fillReadRequest(read, 6);
    std::vector<Bytes> chunks =
        named.messageChunks(&read, &OpcUa_ReadRequest_EncodeableType, OpcUa_SecureStream_MessageType_Message);
    OpcUa_ReadRequest_Clear(&read);
    ASSERT_EQ(chunks.size(), 1u);
    // None signs nothing: the id after the message header can be changed.
    writeUInt32(chunks.front(), 8, unknown);
    ASSERT_TRUE(named.sendAll(chunks));
    const Answer refused = named.receive();
    expectRefused(refused, OpcUa_BadSecureChannelIdInvalid, m_endpoint->events(),
                  eOpcUa_Endpoint_Event_SecureChannelClosed);
    EXPECT_EQ(refused.errorReason, "SecureChannel " + std::to_string(unknown) + " is not known to the server.");
    EXPECT_EQ(m_endpoint->events().all().back().channelId, namedId);
    // The first client's channel was not touched.
    expectFault(m_client->read(7), OpcUa_BadNotImplemented, 7);
}

TEST_F(ListenerTest, AMessageNamingAnotherConnectionsChannelIsRefusedAndThatChannelStays)
{
    open();
    TestClient intruder(m_endpoint->port());
    ASSERT_TRUE(intruder.connect());
    ASSERT_TRUE(intruder.openSecureChannel().message.is(OpcUa_OpenSecureChannelResponse_EncodeableType));
    const OpcUa_UInt32 intruderId = intruder.channelId();
    // The intruder's keys, the owner's channel id (None: no keys to guess).
    intruder.pretendChannel(*m_client);
    const Answer refused = intruder.read(8);
    expectRefused(refused, OpcUa_BadSecureChannelIdInvalid, m_endpoint->events(),
                  eOpcUa_Endpoint_Event_SecureChannelClosed);
    EXPECT_EQ(refused.errorReason,
              "SecureChannel " + std::to_string(m_client->channelId()) + " belongs to another connection.");
    EXPECT_EQ(m_endpoint->events().all().back().channelId, intruderId);
    expectFault(m_client->read(9), OpcUa_BadNotImplemented, 9);
}

TEST_F(ListenerTest, AMessageNamingAnUnknownTokenIsRefusedWithTheTokenAndChannelNamed)
{
    open();
    OpcUa_ReadRequest read;
    fillReadRequest(read, 6);
    std::vector<Bytes> chunks =
        m_client->messageChunks(&read, &OpcUa_ReadRequest_EncodeableType, OpcUa_SecureStream_MessageType_Message);
    OpcUa_ReadRequest_Clear(&read);
    ASSERT_EQ(chunks.size(), 1u);
    // None signs nothing: the token id after the channel id can be changed.
    const OpcUa_UInt32 unknown = m_client->tokenId() + 7;
    writeUInt32(chunks.front(), 12, unknown);
    ASSERT_TRUE(m_client->sendAll(chunks));
    const Answer refused = m_client->receive();
    expectRefused(refused, OpcUa_BadSecureChannelTokenUnknown, m_endpoint->events(),
                  eOpcUa_Endpoint_Event_SecureChannelClosed);
    EXPECT_EQ(refused.errorReason, "SecurityToken " + std::to_string(unknown) + " is not a current token of "
                                       + "SecureChannel " + std::to_string(m_client->channelId()) + ".");
}

TEST_F(ListenerTest, AnAbortChunkDropsThePartialMessageAndTheChannelGoesOn)
{
    open();
    OpcUa_ReadRequest read;
    fillReadRequest(read, 10);
    std::vector<Bytes> chunks =
        m_client->abortedMessageChunks(&read, &OpcUa_ReadRequest_EncodeableType, 48, OpcUa_BadRequestCancelledByClient);
    OpcUa_ReadRequest_Clear(&read);
    ASSERT_GT(chunks.size(), 1u);
    EXPECT_EQ(chunks.back()[3], 'A');
    ASSERT_TRUE(m_client->sendAll(chunks));
    expectFault(m_client->read(11), OpcUa_BadNotImplemented, 11);
    EXPECT_EQ(m_endpoint->events().count(eOpcUa_Endpoint_Event_SecureChannelClosed), 0u);
}

TEST_F(ListenerTest, AConnectionThatNeverOpensAChannelIsClosedByTheChannelTable)
{
    // The transport's handshake deadline would close the connection too,
    // with another status: it stays out of the way of the table's round.
    OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    configuration.iTcpListener_HelloTimeout = 600000;
    ASSERT_EQ(OpcUa_ProxyStub_ReInitialize(&configuration), OpcUa_Good);
    m_endpoint = std::make_unique<TestEndpoint>();
    TestClient idle(m_endpoint->port());
    ASSERT_TRUE(idle.connect());
    // The table's timer looks every 10 s and gives a new channel one more
    // round: two waits of the socket cover it.
    EXPECT_TRUE(idle.waitForClose() || idle.waitForClose());
    EndpointEvent event;
    ASSERT_TRUE(m_endpoint->events().waitFor(eOpcUa_Endpoint_Event_SecureChannelClosed, &event));
    EXPECT_EQ(event.status, OpcUa_BadSecureChannelClosed);
    EXPECT_EQ(event.channelId, 0u);
}

// Connections that go after their Hello never had a secure channel: none
// of them is reported as a channel that lost its transport. A client whose
// channel opened is, when it goes without closing it.
TEST_F(ListenerTest, OnlyAChannelThatOpenedIsReportedLostWithItsConnection)
{
    m_endpoint = std::make_unique<TestEndpoint>();
    for (int i = 0; i < 20; i++) {
        TestClient helloOnly(m_endpoint->port());
        ASSERT_TRUE(helloOnly.connect()) << i;
    }
    OpcUa_UInt32 channelId = 0;
    {
        // By its Hello the endpoint has taken the closes before it.
        TestClient opened(m_endpoint->port());
        ASSERT_TRUE(opened.connect());
        ASSERT_TRUE(opened.openSecureChannel().received());
        channelId = opened.channelId();
    }
    EndpointEvent lost;
    ASSERT_TRUE(m_endpoint->events().waitFor(eOpcUa_Endpoint_Event_TransportConnectionClosed, &lost));
    EXPECT_EQ(lost.channelId, channelId);
    EXPECT_EQ(m_endpoint->events().count(eOpcUa_Endpoint_Event_TransportConnectionClosed), 1u);
}

/*============================================================================
 * With the thread pool
 *===========================================================================*/

// A Read service that holds each call until the test lets it go, on
// whatever thread calls it.
class GatedRead
{
public:
    GatedRead() { s_gate = &m_gate; }
    ~GatedRead() { s_gate = nullptr; }

    static OpcUa_StatusCode beginInvoke(OpcUa_Endpoint hEndpoint, OpcUa_Handle hContext, OpcUa_Void** ppRequest,
                                        OpcUa_EncodeableType* pRequestType)
    {
        Gate::work(s_gate);
        return OpcUa_Server_BeginRead(hEndpoint, hContext, ppRequest, pRequestType);
    }

    Gate& gate() { return m_gate; }

private:
    static Gate* s_gate;
    Gate m_gate;
};

Gate* GatedRead::s_gate = nullptr;

class ThreadPoolTest : public OpenChannelTest
{
protected:
    // The secure listener hands requests to a pool of one worker that takes
    // at most this many jobs at a time (queued or running) and refuses more.
    virtual OpcUa_Int32 maxJobs() const { return 1; }

    void SetUp() override
    {
        OpenChannelTest::SetUp();
        OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
        configuration.bSecureListener_ThreadPool_Enabled = OpcUa_True;
        configuration.iSecureListener_ThreadPool_MinThreads = 1;
        configuration.iSecureListener_ThreadPool_MaxThreads = 1;
        configuration.iSecureListener_ThreadPool_MaxJobs = maxJobs();
        configuration.bSecureListener_ThreadPool_BlockOnAdd = OpcUa_False;
        ASSERT_EQ(OpcUa_ProxyStub_ReInitialize(&configuration), OpcUa_Good);
        m_gated = std::make_unique<GatedRead>();
        openServingRead(readBegunBy(GatedRead::beginInvoke));
    }

    void TearDown() override
    {
        // The endpoint (and its pool) go before the gate.
        m_client.reset();
        m_endpoint.reset();
        m_gated.reset();
        OpenChannelTest::TearDown();
    }

    std::unique_ptr<GatedRead> m_gated; // its gate needs the stack
};

// Room for a job still ending while the next request arrives.
class RoomyThreadPoolTest : public ThreadPoolTest
{
protected:
    OpcUa_Int32 maxJobs() const override { return 8; }
};

TEST_F(RoomyThreadPoolTest, RequestsAreAnsweredFromThePool)
{
    for (OpcUa_UInt32 handle : {5u, 6u})
    {
        ASSERT_TRUE(m_client->sendRead(handle));
        m_gated->gate().waitForStarts(1);
        m_gated->gate().release(1);
        expectFault(m_client->receive(), OpcUa_BadNotImplemented, handle);
    }
}

TEST_F(ThreadPoolTest, AFullPoolRefusesMoreRequests)
{
    ASSERT_TRUE(m_client->sendRead(1));
    // The worker holds the first request: the second finds the pool full.
    m_gated->gate().waitForStarts(1);
    ASSERT_TRUE(m_client->sendRead(2));
    EndpointEvent event;
    ASSERT_TRUE(m_endpoint->events().waitFor(eOpcUa_Endpoint_Event_SecureChannelClosed, &event));
    EXPECT_EQ(event.status, OpcUa_BadTcpServerTooBusy);
    m_gated->gate().release(1);
    // The first request is answered by the worker, if the connection still
    // takes it, then the Error message of the refused one follows.
    Answer answer = m_client->receive();
    if (answer.received())
    {
        expectFault(answer, OpcUa_BadNotImplemented, 1);
        answer = m_client->receive();
    }
    EXPECT_TRUE(answer.error);
    EXPECT_EQ(answer.errorStatus, OpcUa_BadTcpServerTooBusy);
}

TEST_F(RoomyThreadPoolTest, ARequestHandedOverAfterTheEndpointClosedGetsBadShutdown)
{
    // The endpoint's trace tells what it did with the request nobody hears
    // an answer to.
    const TraceFile trace("kelvo_server_shutdown");
    const auto traced = [&](const std::string& text) { return trace.count(text); };

    ASSERT_TRUE(m_client->sendRead(1));
    m_gated->gate().waitForStarts(1);
    // The second request waits in the pool behind the first.
    ASSERT_TRUE(m_client->sendRead(2));
    for (int wait = 0; wait < 1000 && traced("All 1 chunks received") < 2; wait++)
        OpcUa_Thread_Sleep(10);
    ASSERT_EQ(traced("All 1 chunks received"), 2u);

    m_endpoint->close();
    m_gated->gate().release(1);
    const std::string refused = "OpcUa_Endpoint_OnNotify: Shutting down! Ignoring request!";
    for (int wait = 0; wait < 1000 && traced(refused) == 0; wait++)
        OpcUa_Thread_Sleep(10);
    // Deleting the endpoint waits for the pool's jobs.
    m_client.reset();
    m_endpoint.reset();
    EXPECT_EQ(traced(refused), 1u);
    EXPECT_EQ(m_gated->gate().starts.load(), 1) << "the second request reached no service";
}

/*============================================================================
 * Over a transport the test drives
 *===========================================================================*/

// A transport listener that raises what the test tells it to and records
// what the secure listener asks of it.
class FakeTransport
{
public:
    FakeTransport()
    {
        m_base.Handle = this;
        m_base.Open = open;
        m_base.Close = close;
        m_base.GetReceiveBufferSize = receiveBufferSize;
        m_base.GetPeerInfo = peerInfo;
        m_base.CloseConnection = closeConnection;
        m_base.AddToSendQueue = addToSendQueue;
    }

    OpcUa_Listener* listener() { return &m_base; }

    OpcUa_StatusCode raise(eOpcUa_Listener_Event event, OpcUa_Handle connection, OpcUa_InputStream** stream = nullptr)
    {
        return m_callback(&m_base, m_data, event, connection, stream, OpcUa_Good);
    }

    OpcUa_UInt32 receiveBufferSizeToReport = 65536;
    std::vector<OpcUa_Handle> closedConnections;

private:
    static FakeTransport* self(OpcUa_Listener* listener) { return static_cast<FakeTransport*>(listener->Handle); }
    static OpcUa_StatusCode open(OpcUa_Listener* listener, OpcUa_String*, OpcUa_Listener_EventCallback* callback,
                                 OpcUa_Void* data)
    {
        self(listener)->m_callback = callback;
        self(listener)->m_data = data;
        return callback(listener, data, OpcUa_ListenerEvent_Open, nullptr, nullptr, OpcUa_Good);
    }
    static OpcUa_StatusCode close(OpcUa_Listener* listener)
    {
        return self(listener)->raise(OpcUa_ListenerEvent_Close, nullptr);
    }
    static OpcUa_StatusCode receiveBufferSize(OpcUa_Listener* listener, OpcUa_Handle, OpcUa_UInt32* size)
    {
        *size = self(listener)->receiveBufferSizeToReport;
        return OpcUa_Good;
    }
    static OpcUa_StatusCode peerInfo(OpcUa_Listener*, OpcUa_Handle, OpcUa_String* text)
    {
        return OpcUa_String_AttachCopy(text, "fake:1");
    }
    static OpcUa_StatusCode closeConnection(OpcUa_Listener* listener, OpcUa_Handle connection, OpcUa_StatusCode,
                                            const OpcUa_String*)
    {
        self(listener)->closedConnections.push_back(connection);
        return OpcUa_Good;
    }
    static OpcUa_StatusCode addToSendQueue(OpcUa_Listener*, OpcUa_Handle, OpcUa_BufferList* list, OpcUa_UInt32)
    {
        OpcUa_BufferList_Delete(&list);
        return OpcUa_Good;
    }

    OpcUa_Listener m_base{};
    OpcUa_Listener_EventCallback* m_callback = nullptr;
    OpcUa_Void* m_data = nullptr;
};

OpcUa_StatusCode ignoreRequests(OpcUa_Listener*, OpcUa_Void*, eOpcUa_Listener_Event, OpcUa_Handle, OpcUa_InputStream**,
                                OpcUa_StatusCode)
{
    return OpcUa_Good;
}

class FakeTransportTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        m_trust = std::make_unique<TrustList>();
        ASSERT_EQ(OpcUa_BinaryEncoder_Create(&m_encoder), OpcUa_Good);
        ASSERT_EQ(OpcUa_BinaryDecoder_Create(&m_decoder), OpcUa_Good);
        OpcUa_String_AttachReadOnly(&m_none.SecurityPolicyUri, OpcUa_SecurityPolicy_None);
        m_none.MessageSecurityModes = OpcUa_Endpoint_SecurityMode_None;
    }
    void TearDown() override
    {
        OpcUa_Listener_Delete(&m_listener);
        OpcUa_Encoder_Delete(&m_encoder);
        OpcUa_Decoder_Delete(&m_decoder);
        m_trust.reset();
        ServerTest::TearDown();
    }

    OpcUa_StatusCode create(OpcUa_Listener* transport, OpcUa_Decoder* decoder, OpcUa_Encoder* encoder,
                            OpcUa_Endpoint_SecurityPolicyConfiguration* policies, OpcUa_Void* pki,
                            OpcUa_Listener** listener)
    {
        return OpcUa_SecureListener_Create(transport, decoder, encoder, &OpcUa_ProxyStub_g_NamespaceUris,
                                           &OpcUa_ProxyStub_g_EncodeableTypes, nullptr, nullptr, pki, 1, policies,
                                           nullptr, nullptr, listener);
    }
    void createAndOpen()
    {
        ASSERT_EQ(create(m_transport.listener(), m_decoder, m_encoder, &m_none, m_trust->configuration(), &m_listener),
                  OpcUa_Good);
        ASSERT_EQ(OpcUa_Listener_Open(m_listener, reinterpret_cast<OpcUa_String*>(const_cast<char*>("opc.tcp://x:1")),
                                      ignoreRequests, nullptr),
                  OpcUa_Good);
    }

    FakeTransport m_transport;
    std::unique_ptr<TrustList> m_trust; // made once the stack runs
    OpcUa_Encoder* m_encoder = nullptr;
    OpcUa_Decoder* m_decoder = nullptr;
    OpcUa_Endpoint_SecurityPolicyConfiguration m_none{};
    OpcUa_Listener* m_listener = nullptr;
};

TEST_F(FakeTransportTest, CreateRefusesMissingParts)
{
    OpcUa_Listener* listener = reinterpret_cast<OpcUa_Listener*>(1);
    OpcUa_Listener* transport = m_transport.listener();
    void* pki = m_trust->configuration();
    EXPECT_EQ(create(nullptr, m_decoder, m_encoder, &m_none, pki, &listener), OpcUa_BadInvalidArgument);
    EXPECT_EQ(listener, nullptr);
    EXPECT_EQ(create(transport, nullptr, m_encoder, &m_none, pki, &listener), OpcUa_BadInvalidArgument);
    EXPECT_EQ(create(transport, m_decoder, nullptr, &m_none, pki, &listener), OpcUa_BadInvalidArgument);
    EXPECT_EQ(create(transport, m_decoder, m_encoder, nullptr, pki, &listener), OpcUa_BadInvalidArgument);
    EXPECT_EQ(create(transport, m_decoder, m_encoder, &m_none, nullptr, &listener), OpcUa_BadInvalidArgument);
    EXPECT_EQ(create(transport, m_decoder, m_encoder, &m_none, pki, nullptr), OpcUa_BadInvalidArgument);
}

TEST_F(FakeTransportTest, OpenAndCloseOnlyFromTheirStates)
{
    createAndOpen();
    EXPECT_EQ(OpcUa_Listener_Open(m_listener, reinterpret_cast<OpcUa_String*>(const_cast<char*>("opc.tcp://x:1")),
                                  ignoreRequests, nullptr),
              OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Listener_Close(m_listener), OpcUa_Good);
    EXPECT_EQ(OpcUa_Listener_Close(m_listener), OpcUa_BadInvalidState);
}

TEST_F(FakeTransportTest, AConnectionWithoutReceiveBufferSizeGetsNoChannel)
{
    createAndOpen();
    m_transport.receiveBufferSizeToReport = 0;
    EXPECT_EQ(m_transport.raise(OpcUa_ListenerEvent_ChannelOpened, reinterpret_cast<OpcUa_Handle>(7)),
              OpcUa_BadInternalError);
    // A lost connection without a channel is the lookup's failure.
    EXPECT_EQ(m_transport.raise(OpcUa_ListenerEvent_ChannelClosed, reinterpret_cast<OpcUa_Handle>(7)),
              OpcUa_BadSecureChannelIdInvalid);
}

TEST_F(FakeTransportTest, AChunkAfterCloseGetsBadShutdown)
{
    createAndOpen();
    const OpcUa_Handle connection = reinterpret_cast<OpcUa_Handle>(8);
    ASSERT_EQ(m_transport.raise(OpcUa_ListenerEvent_ChannelOpened, connection), OpcUa_Good);
    ASSERT_EQ(OpcUa_Listener_Close(m_listener), OpcUa_Good);
    TestClient client(1);
    OpcUa_Stream* chunk = readableCopy(client.openSecureChannelChunk(OpcUa_SecurityTokenRequestType_Issue, 600000));
    EXPECT_EQ(m_transport.raise(OpcUa_ListenerEvent_Request, connection, &chunk), OpcUa_BadShutdown);
    EXPECT_EQ(chunk, nullptr) << "the chunk is the listener's";
}

} // namespace
