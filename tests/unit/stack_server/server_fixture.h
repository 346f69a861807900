// What the server tests build on: an endpoint of this stack opened on
// 127.0.0.1 with the policies, services and certificates a test asks for,
// the endpoint events it reports, and a client on a plain socket that
// speaks UA TCP and secure conversation through the stack's own chunk and
// stream code (the stack's client channel is not used), so that tests can
// send what a real client sends and also what none would.
#pragma once

#include "opcua_endpoint.h"
#include "opcua_pki.h"
#include "opcua_securelistener.h"
#include "opcua_serverapi.h"
#include "rawpeer.h"
#include "secconv_fixture.h"
#include "tcpwire.h"

#include <condition_variable>
#include <functional>
#include <memory>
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
    // Forgets the events so far: for tests of many clients, whose events
    // would weigh on what they measure.
    void clear();

    // What the callback answers to the two certificate events, and to the
    // question on a new channel (Good: answer it now).
    OpcUa_StatusCode certificateAnswer = OpcUa_Good;
    OpcUa_StatusCode openAnswer = OpcUa_Good;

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

// None, and Basic256Sha256 with SignAndEncrypt, with the services and the
// server certificate.
EndpointSettings noneAndEncryptedSettings(OpcUa_ServiceType** services, const TestCertificate* serverCertificate);

// An open endpoint on a free port of 127.0.0.1.
// The stack's trace written to a file of its own while this lives: what a
// test reads to learn what the stack did and why.
class TraceFile
{
public:
    explicit TraceFile(const std::string& name);
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // How often the text stands in the trace so far.
    size_t count(const std::string& text) const;

private:
    std::string m_path;
};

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

// One request the listener handed to its owner, with the answer the owner
// gives: the owner keeps the stream, reads the request and responds later.
struct HeldRequest
{
    OpcUa_Handle connection = nullptr;
    OpcUa_InputStream* stream = nullptr;
    OpcUa_UInt32 requestHandle = 0;
};

// One event the secure listener reported to its channel callback.
struct ChannelEvent
{
    eOpcUa_SecureListener_SecureChannelEvent event;
    OpcUa_StatusCode status;
    OpcUa_UInt32 channelId;
};

// A secure listener on a UA TCP listener of 127.0.0.1, without an endpoint:
// the test is its owner.
class TestSecureListener
{
public:
    explicit TestSecureListener(const EndpointSettings& settings = EndpointSettings());
    ~TestSecureListener();
    TestSecureListener(const TestSecureListener&) = delete;
    TestSecureListener& operator=(const TestSecureListener&) = delete;

    bool isOpen() const { return m_open; }
    std::uint16_t port() const { return m_port; }
    OpcUa_Listener* listener() const { return m_secure; }

    // The next request the listener handed over (waiting generously).
    bool nextRequest(HeldRequest* request);

    // Begins the response to a held request, and ends one with a
    // ServiceFault of the result for the request's handle.
    OpcUa_StatusCode beginResponse(HeldRequest& request, OpcUa_OutputStream** ppOutput);
    OpcUa_StatusCode endResponse(OpcUa_OutputStream** ppOutput, OpcUa_UInt32 requestHandle,
                                 OpcUa_StatusCode result = OpcUa_BadNotImplemented);
    OpcUa_StatusCode endResponse(OpcUa_OutputStream** ppOutput, void* message, OpcUa_EncodeableType* type);
    // Both at once.
    OpcUa_StatusCode answer(HeldRequest& request, OpcUa_StatusCode result = OpcUa_BadNotImplemented);

    bool waitForChannelEvent(eOpcUa_SecureListener_SecureChannelEvent event, ChannelEvent* found = nullptr);
    std::vector<ChannelEvent> channelEvents();

    // What the owner answers to the requests it is handed: Good takes them.
    OpcUa_StatusCode ownerAnswer = OpcUa_Good;

private:
    static OpcUa_StatusCode onRequest(OpcUa_Listener*, OpcUa_Void* pData, eOpcUa_Listener_Event eEvent,
                                      OpcUa_Handle hConnection, OpcUa_InputStream** ppStream, OpcUa_StatusCode);
    static OpcUa_StatusCode onChannel(OpcUa_UInt32 uSecureChannelId, eOpcUa_SecureListener_SecureChannelEvent eEvent,
                                      OpcUa_StatusCode uStatus, OpcUa_ByteString*, OpcUa_String*, OpcUa_UInt16,
                                      OpcUa_UInt32, OpcUa_Void* pData);

    OpcUa_Listener* m_transport = nullptr;
    OpcUa_Listener* m_secure = nullptr;
    OpcUa_Encoder* m_encoder = nullptr;
    OpcUa_Decoder* m_decoder = nullptr;
    TrustList m_trustList;
    std::vector<std::string> m_policyUris;
    std::vector<OpcUa_Endpoint_SecurityPolicyConfiguration> m_policies;
    OpcUa_ByteString m_certificate = {-1, nullptr};
    OpcUa_Key m_privateKey = {};
    std::uint16_t m_port = 0;
    bool m_open = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<HeldRequest> m_requests;
    std::vector<ChannelEvent> m_events;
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
    // An Error message's reason text.
    std::string errorReason;
    bool closed = false;
};

class TestClient
{
public:
    TestClient(std::uint16_t port, ClientSecurity security = ClientSecurity());
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // The UA TCP handshake, offering the limits.
    bool connect(const kelvo::Limits& offered = kelvo::Limits());

    // One OpenSecureChannel request and its answer; on success the client
    // takes the new token (and id) over. The request can be changed before
    // it is sent.
    Answer openSecureChannel(OpcUa_UInt32 requestType = OpcUa_SecurityTokenRequestType_Issue,
                             OpcUa_UInt32 requestedLifetime = 600000,
                             const std::function<void(OpcUa_OpenSecureChannelRequest&)>& change = nullptr);

    // Only sends it; receive() takes the answer whenever it comes.
    bool sendOpenSecureChannel(OpcUa_UInt32 requestType = OpcUa_SecurityTokenRequestType_Issue,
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
    // The same for a message's bytes as they are, type id first.
    std::vector<Bytes> bodyChunks(const Bytes& body, OpcUa_Int32 messageType, OpcUa_UInt32 chunkSize = 0);
    // The next answer: a response (MSG), an OpenSecureChannel response, an
    // aborted message (error with the abort chunk's status) or an Error;
    // closed when nothing came for `wait`.
    Answer receive(std::chrono::milliseconds wait = kelvo::kSocketWait);

    // The chunks of a message the client gives up: its first chunks of the
    // size, then one abort chunk with the status.
    std::vector<Bytes> abortedMessageChunks(void* request, OpcUa_EncodeableType* type, OpcUa_UInt32 chunkSize,
                                            OpcUa_StatusCode status);

    // A Read of one node with the handle, as the tests send it, and its
    // answer; sendRead only sends it.
    Answer read(OpcUa_UInt32 requestHandle);
    bool sendRead(OpcUa_UInt32 requestHandle);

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

    // Names another client's channel and goes on with its sequence numbers,
    // without telling the server.
    void pretendChannel(const TestClient& other)
    {
        m_channel->SecureChannelId = other.m_channel->SecureChannelId;
        m_channel->SequenceNumber = other.m_channel->SequenceNumber;
    }

private:
    Answer openAnswer(const Bytes& chunk);
    // The chunks of what write puts into a secure output stream.
    std::vector<Bytes> writtenChunks(OpcUa_Int32 messageType, OpcUa_UInt32 chunkSize,
                                     const std::function<OpcUa_StatusCode(OpcUa_Stream*)>& write);
    // One whole UA TCP message from the socket; what arrived behind it waits
    // for the next call.
    bool nextMessage(Bytes& message, std::chrono::milliseconds wait = kelvo::kSocketWait);

    std::uint16_t m_port;
    ClientSecurity m_security;
    kelvo::RawConnection m_connection;
    kelvo::Limits m_limits;
    OpcUa_SecureChannel* m_channel = nullptr;
    int m_transport = 0; // what the channel record takes for its connection
    OpcUa_UInt32 m_requestId = 0;
    OpcUa_UInt32 m_revisedLifetime = 0;
    Bytes m_serverNonce;
    // The request whose OpenSecureChannel answer is awaited.
    Bytes m_pendingNonce;
    OpcUa_UInt32 m_pendingRequestType = OpcUa_SecurityTokenRequestType_Issue;
    std::string m_received; // bytes read past the last message
    OpcUa_UInt32 m_maxChunkCount = 1024; // chunks of one received message
    OpcUa_Key m_privateKey = {};
    OpcUa_ByteString m_ownCertificate = {-1, nullptr};
    OpcUa_ByteString m_serverCertificate = {-1, nullptr};
    Bytes m_serverThumbprint;
    OpcUa_ByteString m_serverThumbprintValue = {-1, nullptr};
    OpcUa_String m_policyUri;
};

// A ReadRequest of one node with the handle; the caller clears it.
void fillReadRequest(OpcUa_ReadRequest& request, OpcUa_UInt32 requestHandle);

// An Invoke function of Read that answers every node with the Int32
// kReadValue plus the node's index, and the request's handle.
constexpr OpcUa_Int32 kReadValue = 4711;
OpcUa_ServerApi_PfnRead readWithValues;

// The record of a service with its Invoke function replaced.
OpcUa_ServiceType withInvoke(const OpcUa_ServiceType& service, OpcUa_ServiceType_InvokeFunction* pfnInvoke);

template <typename Function>
OpcUa_ServiceType_InvokeFunction* invokeFunction(Function* function)
{
    return reinterpret_cast<OpcUa_ServiceType_InvokeFunction*>(function);
}

// The answer is a ServiceFault with the result and the request's handle.
void expectFault(const Answer& answer, OpcUa_StatusCode result, OpcUa_UInt32 requestHandle);

// The answer is the transport's Error message with the status, and the
// endpoint reported the event with the same status.
void expectRefused(const Answer& answer, OpcUa_StatusCode status, EndpointEvents& events,
                   eOpcUa_Endpoint_Event event);

class ServerTest : public SecConvTest
{
};

// An open endpoint and a client with a channel on it.
class OpenChannelTest : public ServerTest
{
protected:
    // The client's Hello offers the limits.
    void open(const EndpointSettings& settings = EndpointSettings(), const kelvo::Limits& offered = kelvo::Limits());
    // The same, with the endpoint's Read served as the service type says.
    void openServingRead(const OpcUa_ServiceType& read, const kelvo::Limits& offered = kelvo::Limits());
    void TearDown() override;

    std::unique_ptr<TestEndpoint> m_endpoint;
    std::unique_ptr<TestClient> m_client;
    OpcUa_ServiceType m_read{};
    OpcUa_ServiceType* m_services[2] = {nullptr, nullptr};
};

// The Read service begun by the function, which answers when it chooses.
OpcUa_ServiceType readBegunBy(OpcUa_ServiceType_BeginInvokeFunction* pfnBeginInvoke);
