// The secure connection on its own, over a UA TCP connection of its own:
// the refusals of Create and Connect, and the states a failed connect
// leaves behind.
#include "client_fixture.h"
#include "fakeserver.h"

#include "opcua_binarydecoder.h"
#include "opcua_binaryencoder.h"
#include "opcua_proxystub.h"
#include "opcua_secureconnection.h"
#include "opcua_tcpconnection.h"

using namespace kelvo;

namespace {

// The owner's events, in order.
struct OwnerEvents
{
    // Static so that it fits the stack's C callback type; the object comes back through pData,
    // which connectTo sets to m_events. The stream and the connection are ignored: these tests
    // judge by the event and its status alone.
    static OpcUa_StatusCode callback(OpcUa_Connection*,
                                     OpcUa_Void* pData,
                                     OpcUa_ConnectionEvent eEvent,
                                     OpcUa_InputStream**,
                                     OpcUa_Void*,
                                     OpcUa_StatusCode uStatus)
    {
        auto* self = static_cast<OwnerEvents*>(pData);
        // Events may be reported from another thread than the one waiting in waitFor, so the list
        // is changed only under the mutex that waitFor sleeps on.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->events.emplace_back(eEvent, uStatus);
        self->changed.notify_all();
        return OpcUa_Good;
    }

    // The count is cumulative, because events is never cleared: after a Connect, waiting for the
    // Disconnect means waitFor(2). An event that came before the call counts too, since the
    // predicate is tested before sleeping. False means that kEventWait ran out.
    bool waitFor(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kEventWait, [&] { return events.size() >= n; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<OpcUa_ConnectionEvent, OpcUa_StatusCode>> events;
};

class SecureConnectionTest : public TcpTest
{
protected:
    void SetUp() override
    {
        TcpTest::SetUp();
        ASSERT_EQ(OpcUa_BinaryEncoder_Create(&m_encoder), OpcUa_Good);
        ASSERT_EQ(OpcUa_BinaryDecoder_Create(&m_decoder), OpcUa_Good);
        ASSERT_EQ(OpcUa_TcpConnection_Create(&m_transport), OpcUa_Good);
        // Created last, because it is built on the transport, the encoder and the decoder.
        ASSERT_EQ(OpcUa_SecureConnection_Create(m_transport, m_encoder, m_decoder, &OpcUa_ProxyStub_g_NamespaceUris,
                                                &OpcUa_ProxyStub_g_EncodeableTypes, &m_connection),
                  OpcUa_Good);
        // The defaults are a complete unsecured credential. connectTo passes it by address on each
        // call, so a test changes a field first and then connects.
        m_credential.pRequestedSecurityPolicyUri = OpcUa_String_FromCString(OpcUa_SecurityPolicy_None);
        m_credential.eMessageSecurityMode = OpcUa_MessageSecurityMode_None;
        m_credential.uRequestedLifetime = 600000;
    }
    void TearDown() override
    {
        // The secure connection is handed the transport, the encoder and the decoder, but the
        // fixture deletes all four itself. The encoder and the decoder go after the connection
        // that was created with them.
        OpcUa_Connection_Delete(&m_transport);
        OpcUa_Connection_Delete(&m_connection);
        OpcUa_Encoder_Delete(&m_encoder);
        OpcUa_Decoder_Delete(&m_decoder);
        TcpTest::TearDown();
    }

    // The status returned covers only the start of the connect; how it ended arrives later as an
    // event in m_events. The casts only adapt the C++ text to the stack's string type.
    OpcUa_StatusCode connectTo(const std::string& url)
    {
        return OpcUa_Connection_Connect(m_connection, reinterpret_cast<OpcUa_String*>(const_cast<char*>(url.c_str())),
                                        &m_credential, 10000, OwnerEvents::callback, &m_events);
    }

    OpcUa_Encoder* m_encoder = nullptr;
    OpcUa_Decoder* m_decoder = nullptr;
    OpcUa_Connection* m_transport = nullptr;
    OpcUa_Connection* m_connection = nullptr;
    OpcUa_ClientCredential m_credential{};
    OwnerEvents m_events;
};

TEST_F(SecureConnectionTest, CreateAndConnectRefuseMissingArguments)
{
    // A pointer that is neither null nor valid, so that the check for null below proves that the
    // refused Create reset its output.
    OpcUa_Connection* pOther = reinterpret_cast<OpcUa_Connection*>(0x1);
    EXPECT_EQ(OpcUa_SecureConnection_Create(nullptr, m_encoder, m_decoder, &OpcUa_ProxyStub_g_NamespaceUris,
                                            &OpcUa_ProxyStub_g_EncodeableTypes, &pOther),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(pOther, nullptr);
    EXPECT_EQ(OpcUa_SecureConnection_Create(m_transport, m_encoder, nullptr, &OpcUa_ProxyStub_g_NamespaceUris,
                                            &OpcUa_ProxyStub_g_EncodeableTypes, &pOther),
              OpcUa_BadInvalidArgument);

    // The order of these three connects matters. A missing policy does not spend the connection,
    // which is why the next call still gets as far as judging the policy; the unknown policy does
    // spend it.
    m_credential.pRequestedSecurityPolicyUri = nullptr;
    EXPECT_EQ(connectTo("opc.tcp://127.0.0.1:4840"), OpcUa_BadInvalidArgument);
    m_credential.pRequestedSecurityPolicyUri = OpcUa_String_FromCString("http://opcfoundation.org/UA/SecurityPolicy#Unknown");
    EXPECT_EQ(connectTo("opc.tcp://127.0.0.1:4840"), OpcUa_BadSecurityPolicyRejected);
    // A refused Connect leaves the connection in error: it is not used again.
    m_credential.pRequestedSecurityPolicyUri = OpcUa_String_FromCString(OpcUa_SecurityPolicy_None);
    EXPECT_EQ(connectTo("opc.tcp://127.0.0.1:4840"), OpcUa_BadInvalidState);
    // Requests need a secure channel.
    OpcUa_OutputStream* pStream = nullptr;
    EXPECT_EQ(OpcUa_Connection_BeginSendRequest(m_connection, &pStream), OpcUa_BadInvalidArgument);
    // A Connect refused on the spot is told by its return value alone; the owner gets no event.
    EXPECT_TRUE(m_events.events.empty());
}

TEST_F(SecureConnectionTest, ASecondConnectIsRefusedWhileTheFirstIsUnderWayOrFailed)
{
    // An Acknowledge with chunks too small for any header: the transport
    // refuses it and reports the connect as failed.
    FakeServer::Options options;
    options.chunkSize = 1024;
    FakeServer server(options);
    EXPECT_EQ(connectTo(server.url()), OpcUa_GoodCompletesAsynchronously);
    // The first connect may still be running or may have failed already when this call is made.
    // Both states give the same refusal, so the check does not depend on timing.
    EXPECT_EQ(connectTo(server.url()), OpcUa_BadInvalidState);
    ASSERT_TRUE(m_events.waitFor(1));
    // A connect that fails after it was started is still reported as a Connect event, with a Bad
    // status, and not as a Disconnect.
    EXPECT_EQ(m_events.events[0].first, OpcUa_ConnectionEvent_Connect);
    EXPECT_TRUE(OpcUa_IsBad(m_events.events[0].second));
    EXPECT_EQ(connectTo(server.url()), OpcUa_BadInvalidState);
    // There was never a connection to end, so Disconnect is refused too.
    EXPECT_EQ(OpcUa_Connection_Disconnect(m_connection, OpcUa_False), OpcUa_BadInvalidState);
}

TEST_F(SecureConnectionTest, ConnectedTheTokenAndTheChannelIdCanBeAskedFor)
{
    FakeServer server;
    OpcUa_UInt32 uValue = 0;
    OpcUa_ChannelSecurityToken* pToken = nullptr;
    // Before the connect both getters refuse with BadInvalidArgument, not with BadInvalidState.
    EXPECT_EQ(OpcUa_SecureConnection_GetChannelId(m_connection, &uValue), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_SecureConnection_GetSecurityToken(m_connection, &pToken), OpcUa_BadInvalidArgument);
    ASSERT_EQ(connectTo(server.url()), OpcUa_GoodCompletesAsynchronously);
    ASSERT_TRUE(m_events.waitFor(1));
    EXPECT_EQ(m_events.events[0], std::make_pair(OpcUa_ConnectionEvent_Connect, OpcUa_StatusCode(OpcUa_Good)));
    EXPECT_EQ(OpcUa_SecureConnection_GetChannelId(m_connection, &uValue), OpcUa_Good);
    // 7 is the default channelId of the server's options. The token below is 1 because the server
    // counts its tokens up from 0 and this is the first one it hands out.
    EXPECT_EQ(uValue, 7u);
    EXPECT_EQ(OpcUa_SecureConnection_GetCurrentTokenId(m_connection, &uValue), OpcUa_Good);
    EXPECT_EQ(uValue, 1u);
    ASSERT_EQ(OpcUa_SecureConnection_GetSecurityToken(m_connection, &pToken), OpcUa_Good);
    EXPECT_EQ(pToken->TokenId, 1u);
    EXPECT_EQ(connectTo(server.url()), OpcUa_BadInvalidState);

    // Disconnect with notification: one CloseSecureChannel message, the
    // owner told once.
    EXPECT_EQ(OpcUa_Connection_Disconnect(m_connection, OpcUa_True), OpcUa_Good);
    // Two events in total: the Connect from above and the Disconnect.
    ASSERT_TRUE(m_events.waitFor(2));
    EXPECT_EQ(m_events.events[1], std::make_pair(OpcUa_ConnectionEvent_Disconnect, OpcUa_StatusCode(OpcUa_Good)));
    // The server records chunks on its own thread, so the message may turn up there after the
    // owner was told; hence a wait and not a plain look. The test for empty guards back().
    EXPECT_TRUE(server.waitFor([](const std::vector<ClientChunk>& chunks) {
        return !chunks.empty() && chunks.back().messageType == "CLO";
    }));
    EXPECT_EQ(OpcUa_Connection_Disconnect(m_connection, OpcUa_False), OpcUa_BadInvalidState);
}

} // namespace
