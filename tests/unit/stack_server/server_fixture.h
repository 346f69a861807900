// What the server tests build on: an endpoint of this stack opened on
// 127.0.0.1 with the policies, services and certificates a test asks for,
// the endpoint events it reports, and a client on a plain socket that
// speaks UA TCP and secure conversation through the stack's own chunk and
// stream code (the stack's client channel is not used), so that tests can
// send what a real client sends and also what none would.
#pragma once

#include "opcua_endpoint.h"
#include "opcua_pki.h"
#include "opcua_serverapi.h"
#include "rawpeer.h"
#include "secconv_fixture.h"
#include "tcpwire.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One event the endpoint reported to its callback.
struct EndpointEvent
{
    eOpcUa_Endpoint_Event event;
    OpcUa_StatusCode status;
    OpcUa_UInt32 channelId;
    bool certificate;
    std::string policyUri;
    OpcUa_UInt16 securityMode;
    OpcUa_UInt32 requestedLifetime;
};

class EndpointEvents
{
public:
    static OpcUa_StatusCode callback(OpcUa_Endpoint hEndpoint, OpcUa_Void* pData, eOpcUa_Endpoint_Event eEvent,
                                     OpcUa_StatusCode uStatus, OpcUa_UInt32 uSecureChannelId,
                                     OpcUa_Handle* phRawRequestContext, OpcUa_ByteString* pClientCertificate,
                                     OpcUa_String* pSecurityPolicyUri, OpcUa_UInt16 uSecurityMode,
                                     OpcUa_UInt32 uRequestedLifetime);

    // Waits (generously) until an event of the kind arrived; the first one.
    bool waitFor(eOpcUa_Endpoint_Event event, EndpointEvent* found = nullptr, size_t count = 1);
    size_t count(eOpcUa_Endpoint_Event event);
    std::vector<EndpointEvent> all();

    // What the callback answers to the two certificate events.
    OpcUa_StatusCode certificateAnswer = OpcUa_Good;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<EndpointEvent> m_events;
};

// A folder of trusted certificates and the store configuration over it.
class TrustList
{
public:
    TrustList();
    ~TrustList();
    TrustList(const TrustList&) = delete;
    TrustList& operator=(const TrustList&) = delete;

    void trust(const Bytes& certificate);
    OpcUa_CertificateStoreConfiguration* configuration() { return &m_configuration; }

private:
    std::string m_folder;
    OpcUa_CertificateStoreConfiguration m_configuration;
    int m_count = 0;
};

struct EndpointSettings
{
    // Policy URI and mode mask; None with mode None when empty.
    std::vector<std::pair<std::string, OpcUa_UInt16>> policies;
    OpcUa_ServiceType** services = nullptr; // null: the stack's list
    const TestCertificate* serverCertificate = nullptr;
};

// An open endpoint on a free port of 127.0.0.1.
class TestEndpoint
{
public:
    explicit TestEndpoint(const EndpointSettings& settings = EndpointSettings());
    ~TestEndpoint();
    TestEndpoint(const TestEndpoint&) = delete;
    TestEndpoint& operator=(const TestEndpoint&) = delete;

    bool isOpen() const { return m_open; }
    std::uint16_t port() const { return m_port; }
    std::string url() const { return kelvo::localUrl(m_port); }
    OpcUa_Endpoint handle() const { return m_endpoint; }
    EndpointEvents& events() { return m_events; }
    TrustList& trustList() { return m_trustList; }
    void close();

private:
    OpcUa_Endpoint m_endpoint = nullptr;
    EndpointEvents m_events;
    TrustList m_trustList;
    std::vector<OpcUa_Endpoint_SecurityPolicyConfiguration> m_policies;
    std::vector<std::string> m_policyUris;
    OpcUa_ByteString m_certificate = {-1, nullptr};
    OpcUa_Key m_privateKey = {};
    std::uint16_t m_port = 0;
    bool m_open = false;
};

// What a client opens its channel with.
struct ClientSecurity
{
    std::string policyUri = OpcUa_SecurityPolicy_None;
    OpcUa_UInt32 securityMode = OpcUa_MessageSecurityMode_None;
    const TestCertificate* clientCertificate = nullptr; // required for secured policies
    Bytes serverCertificate;                            // the certificate the client encrypts for
};

// A decoded message and its type; frees the message when it goes.
struct Message
{
    Message() = default;
    ~Message();
    Message(Message&& other) noexcept;
    Message& operator=(Message&& other) noexcept;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    template <typename Record>
    Record* as() const
    {
        return static_cast<Record*>(object);
    }
    bool is(const OpcUa_EncodeableType& expected) const { return type != nullptr && type->TypeId == expected.TypeId; }

    OpcUa_EncodeableType* type = nullptr;
    void* object = nullptr;
};

// What came back for a request: a decoded message, or the transport's Error
// message, or nothing when the connection closed.
struct Answer
{
    bool received() const { return message.object != nullptr; }
    Message message;
    bool error = false;
    OpcUa_StatusCode errorStatus = OpcUa_Good;
    bool closed = false;
};

class TestClient
{
public:
    TestClient(std::uint16_t port, ClientSecurity security = ClientSecurity());
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // The UA TCP handshake.
    bool connect();

    // One OpenSecureChannel request and its answer; on success the client
    // takes the new token (and id) over. The request can be changed before
    // it is sent.
    Answer openSecureChannel(OpcUa_UInt32 requestType = OpcUa_SecurityTokenRequestType_Issue,
                             OpcUa_UInt32 requestedLifetime = 600000,
                             const std::function<void(OpcUa_OpenSecureChannelRequest&)>& change = nullptr);

    // The OPN chunk of such a request without sending it.
    Bytes openSecureChannelChunk(OpcUa_UInt32 requestType, OpcUa_UInt32 requestedLifetime,
                                 const std::function<void(OpcUa_OpenSecureChannelRequest&)>& change = nullptr);

    // A service request (any encodeable message) in MSG chunks, and its
    // answer.
    Answer call(void* request, OpcUa_EncodeableType* type);
    std::vector<Bytes> messageChunks(void* request, OpcUa_EncodeableType* type, OpcUa_Int32 messageType,
                                     OpcUa_UInt32 chunkSize = 0);
    Answer receive();

    // A Read of one node with the handle, as the tests send it.
    Answer read(OpcUa_UInt32 requestHandle);

    // CloseSecureChannel; the server closes the connection after it.
    bool closeSecureChannel();

    bool send(const Bytes& bytes);
    bool sendAll(const std::vector<Bytes>& chunks);
    bool waitForClose() { return m_connection.waitForClose(); }

    OpcUa_UInt32 channelId() const { return m_channel->SecureChannelId; }
    OpcUa_UInt32 tokenId() const { return m_channel->CurrentToken.TokenId; }
    OpcUa_UInt32 revisedLifetime() const { return m_revisedLifetime; }
    Bytes serverNonce() const { return m_serverNonce; }
    OpcUa_UInt32 nextRequestId() { return ++m_requestId; }
    ClientSecurity& security() { return m_security; }
    kelvo::RawConnection& connection() { return m_connection; }
    const kelvo::Limits& limits() const { return m_limits; }

    // Changes the client's channel id without telling the server, as a
    // client naming another channel does.
    void pretendChannelId(OpcUa_UInt32 channelId) { m_channel->SecureChannelId = channelId; }

private:
    Answer openAnswer(const Bytes& chunk, OpcUa_CryptoProvider* pProvider, const Bytes& clientNonce,
                      OpcUa_UInt32 requestType);

    std::uint16_t m_port;
    ClientSecurity m_security;
    kelvo::RawConnection m_connection;
    kelvo::Limits m_limits;
    OpcUa_SecureChannel* m_channel = nullptr;
    int m_transport = 0; // what the channel record takes for its connection
    OpcUa_UInt32 m_requestId = 0;
    OpcUa_UInt32 m_revisedLifetime = 0;
    Bytes m_serverNonce;
    OpcUa_Key m_privateKey = {};
    OpcUa_ByteString m_ownCertificate = {-1, nullptr};
    OpcUa_ByteString m_serverCertificate = {-1, nullptr};
    Bytes m_serverThumbprint;
    OpcUa_ByteString m_serverThumbprintValue = {-1, nullptr};
    OpcUa_String m_policyUri;
};

// The encoded request body a Read of one node makes, by the stack's encoder.
Bytes encodeMessage(void* message, OpcUa_EncodeableType* type);

// A ReadRequest of one node with the handle; the caller clears it.
void fillReadRequest(OpcUa_ReadRequest& request, OpcUa_UInt32 requestHandle);

class ServerTest : public SecConvTest
{
};
