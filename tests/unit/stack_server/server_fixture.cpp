/*
 * Runs both ends of an OPC UA connection in one test process, so tests can watch how the stack's
 * server side reacts to what a client sends. The server end is either a full endpoint or a secure
 * listener on a local port; its callbacks store what happened under a mutex and wake tests that
 * wait with a time limit. The client end lets the stack's own secure streams write chunks into a
 * recorder and sends the bytes itself over a raw connection, so a test can change, reorder or hold
 * back chunks. A client must connect, then open a secure channel, before it exchanges messages,
 * because chunk sizes come from the first step and keys from the second.
 */
#include "server_fixture.h"

#include "opcua_binarydecoder.h"
#include "opcua_binaryencoder.h"
#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"
#include "opcua_pki.h"
#include "opcua_proxystub.h"
#include "opcua_tcplistener.h"
#include "opcua_trace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// A heap text for the store configuration, which frees its texts itself.
OpcUa_StringA heapText(const std::string& text)
{
    // One byte more than the text, so that the copy below also takes the terminator from c_str().
    auto* copy = static_cast<OpcUa_StringA>(OpcUa_Memory_Alloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// A port of 127.0.0.1 that nothing listens on right now.
std::uint16_t freePort()
{
    // The address keeps port 0, so bind() lets the system choose a port and getsockname() reads
    // the choice back. The socket is closed before returning, so the port is free but not
    // reserved, and callers retry with a new one if the open fails. The result is 0 if bind() or
    // getsockname() fails.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The value borrows the characters of the text, so the text must neither change, move nor go away
// while the value is in use.
OpcUa_String attachedString(const std::string& text)
{
    OpcUa_String value;
    OpcUa_String_Initialize(&value);
    OpcUa_String_AttachReadOnly(&value, text.c_str());
    return value;
}

// The policy records of the settings over texts the caller keeps.
void policyRecords(const EndpointSettings& settings, std::vector<std::string>& uris,
                   std::vector<OpcUa_Endpoint_SecurityPolicyConfiguration>& records)
{
    std::vector<std::pair<std::string, OpcUa_UInt16>> policies = settings.policies;
    // Settings without policies mean one unsecured policy, so the records are never empty.
    if (policies.empty())
        policies.emplace_back(OpcUa_SecurityPolicy_None, OpcUa_Endpoint_SecurityMode_None);
    // The reserve must come before the loop. Each record points at the characters of a string in
    // this vector, and a short string keeps its characters inside the string object, so a
    // reallocation would leave the earlier records pointing at freed memory.
    uris.reserve(policies.size());
    for (const auto& policy : policies)
    {
        uris.push_back(policy.first);
        OpcUa_Endpoint_SecurityPolicyConfiguration configuration{};
        configuration.SecurityPolicyUri = attachedString(uris.back());
        configuration.MessageSecurityModes = policy.second;
        records.push_back(configuration);
    }
}

// Reads one whole message, its type and its object, from a stream that already stands at the start
// of the body. The returned Message owns the object. The stream itself is not deleted here;
// callers go on using it or delete it.
Message decodeMessage(OpcUa_Stream* pStream)
{
    Message message;
    OpcUa_Decoder* pDecoder = nullptr;
    OpcUa_Decoder* hDecoder = nullptr;
    OpcUa_MessageContext context = stackContext();
    if (OpcUa_BinaryDecoder_Create(&pDecoder) == OpcUa_Good &&
        OpcUa_BinaryDecoder_Open(pDecoder, pStream, &context, &hDecoder) == OpcUa_Good)
    {
        // A failed read is reported as a test failure but does not stop the test, so callers still
        // check the type or the object before they use the message.
        EXPECT_EQ(hDecoder->ReadMessage(hDecoder, &message.type, &message.object), OpcUa_Good);
    }
    OpcUa_Decoder_Close(pDecoder, &hDecoder);
    OpcUa_Decoder_Delete(&pDecoder);
    OpcUa_MessageContext_Clear(&context);
    return message;
}

} // namespace

/*============================================================================
 * Endpoint events
 *===========================================================================*/

OpcUa_StatusCode EndpointEvents::callback(OpcUa_Endpoint, OpcUa_Void* pData, eOpcUa_Endpoint_Event eEvent,
                                          OpcUa_StatusCode uStatus, OpcUa_UInt32 uSecureChannelId, OpcUa_Handle*,
                                          OpcUa_ByteString* pClientCertificate, OpcUa_String* pSecurityPolicyUri,
                                          OpcUa_UInt16 uSecurityMode, OpcUa_UInt32 uRequestedLifetime)
{
    // pData is the EndpointEvents that TestEndpoint passes when it opens the endpoint. The record
    // copies the policy text and notes only whether a certificate was there, so nothing in it
    // refers to the callback's arguments after the call. The values stand in the order of
    // EndpointEvent's fields.
    auto* events = static_cast<EndpointEvents*>(pData);
    EndpointEvent record{eEvent,
                         uStatus,
                         uSecureChannelId,
                         pClientCertificate != nullptr && pClientCertificate->Length > 0,
                         pSecurityPolicyUri != nullptr && !OpcUa_String_IsNull(pSecurityPolicyUri)
                             ? OpcUa_String_GetRawString(pSecurityPolicyUri)
                             : "",
                         uSecurityMode,
                         uRequestedLifetime};
    OpcUa_StatusCode answer = OpcUa_Good;
    {
        // Recording and choosing the answer share one lock. Only certificate checks, for a new or
        // a renewed channel, and open requests can be answered with a status the test has set;
        // other events get OpcUa_Good.
        std::lock_guard<std::mutex> lock(events->m_mutex);
        events->m_events.push_back(record);
        if (eEvent == eOpcUa_Endpoint_Event_SecureChannelOpenVerifyCertificate ||
            eEvent == eOpcUa_Endpoint_Event_SecureChannelRenewVerifyCertificate)
            answer = events->certificateAnswer;
        else if (eEvent == eOpcUa_Endpoint_Event_SecureChannelOpenRequested)
            answer = events->openAnswer;
    }
    // Notified after the lock is released, so a woken test does not run straight into a held
    // mutex. All waiters are woken because each may be waiting for a different event.
    events->m_changed.notify_all();
    return answer;
}

// Waits until the event has been recorded count times since the last clear(), counting records
// made before the call as well. With Opened, Closed, Opened recorded and a count of 2, asking for
// Opened gives the third record. A count of 0 never matches and runs into the time limit. On
// false, found is left untouched.
bool EndpointEvents::waitFor(eOpcUa_Endpoint_Event event, EndpointEvent* found, size_t count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Runs with the mutex held and counts from the first record on every wake-up, so a spurious
    // wake-up does no harm.
    auto arrived = [&] {
        size_t seen = 0;
        for (const EndpointEvent& record : m_events)
            if (record.event == event && ++seen == count)
            {
                if (found != nullptr)
                    *found = record;
                return true;
            }
        return false;
    };
    return m_changed.wait_for(lock, std::chrono::milliseconds(kLongWaitMs), arrived);
}

// A snapshot that does not wait. To check that something did not happen, first wait for an event
// that must come later, then count.
size_t EndpointEvents::count(eOpcUa_Endpoint_Event event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t seen = 0;
    for (const EndpointEvent& record : m_events)
        seen += record.event == event ? 1 : 0;
    return seen;
}

// Returns a copy, so a test can walk through it while callbacks go on adding records.
std::vector<EndpointEvent> EndpointEvents::all()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

void EndpointEvents::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Swapping with an empty vector gives back the storage too, where a plain clear() would keep
    // the capacity. Later waitFor() calls count from zero again.
    std::vector<EndpointEvent>().swap(m_events);
}

/*============================================================================
 * Trust list and endpoint
 *===========================================================================*/

TrustList::TrustList()
{
    // mkdtemp() replaces the X characters in place, so on success the pattern itself is the new
    // folder's path. If it fails, the general temporary folder is used.
    std::string pattern = ::testing::TempDir() + "kelvo_server_trust_XXXXXX";
    m_folder = ::mkdtemp(pattern.data()) != nullptr ? pattern : ::testing::TempDir();
    OpcUa_CertificateStoreConfiguration_Initialize(&m_configuration);
    // Both texts are heap copies because OpcUa_CertificateStoreConfiguration_Clear() in the
    // destructor frees them; a literal or a std::string's own buffer must not be put here.
    m_configuration.strPkiType = heapText(OpcUa_PKI_Type_OpenSSL);
    m_configuration.strTrustedCertificateListLocation = heapText(m_folder);
}

TrustList::~TrustList()
{
    OpcUa_CertificateStoreConfiguration_Clear(&m_configuration);
    // The file names are rebuilt from the running number that trust() uses, so both places must
    // keep the same pattern. The files go first because rmdir() removes only an empty folder.
    for (int i = 0; i < m_count; i++)
        std::remove((m_folder + "/trusted" + std::to_string(i) + ".der").c_str());
    ::rmdir(m_folder.c_str());
}

void TrustList::trust(const Bytes& certificate)
{
    // The number moves on with every call, so a certificate trusted twice gets two files and none
    // is overwritten. Binary mode keeps the encoded bytes as they are, and the stream's destructor
    // closes the file before the method returns.
    std::ofstream file(m_folder + "/trusted" + std::to_string(m_count++) + ".der", std::ios::binary);
    file.write(reinterpret_cast<const char*>(certificate.data()), static_cast<std::streamsize>(certificate.size()));
}

// Offers an unsecured policy and one that signs and encrypts. The settings hold only the pointers
// they are given, so the service table and the certificate must outlive the endpoint's
// construction at least.
EndpointSettings noneAndEncryptedSettings(OpcUa_ServiceType** services, const TestCertificate* serverCertificate)
{
    EndpointSettings settings;
    settings.policies = {{OpcUa_SecurityPolicy_None, OpcUa_Endpoint_SecurityMode_None},
                         {OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_Endpoint_SecurityMode_SignAndEncrypt}};
    settings.services = services;
    settings.serverCertificate = serverCertificate;
    return settings;
}

TestEndpoint::TestEndpoint(const EndpointSettings& settings)
{
    // The URI texts and records go into members rather than locals, so that the records' borrowed
    // texts last as long as the endpoint.
    policyRecords(settings, m_policyUris, m_policies);
    if (settings.serverCertificate != nullptr)
    {
        m_certificate = settings.serverCertificate->certificateValue();
        m_privateKey = settings.serverCertificate->privateKeyValue();
    }
    // After a failure here m_open stays false, which is how a test learns of it, since a
    // constructor returns no status.
    if (OpcUa_Endpoint_Create(&m_endpoint, OpcUa_Endpoint_SerializerType_Binary, settings.services) != OpcUa_Good)
        return;
    // Another test may take the port between the probe and the bind.
    for (int attempt = 0; attempt < 5 && !m_open; attempt++)
    {
        // Each attempt probes a new port, so one that was taken in the meantime is not tried again
        // on purpose. After five failures m_open is still false.
        m_port = freePort();
        // Without a server certificate both the certificate and the key are passed as null, not as
        // pointers to members that were never filled. &m_events comes back as the callback's
        // pData.
        m_open = OpcUa_Endpoint_Open(m_endpoint, url().c_str(), OpcUa_TransportProfile_UaTcp, EndpointEvents::callback,
                                     &m_events, settings.serverCertificate != nullptr ? &m_certificate : nullptr,
                                     settings.serverCertificate != nullptr ? &m_privateKey : nullptr,
                                     m_trustList.configuration(), static_cast<OpcUa_UInt32>(m_policies.size()),
                                     m_policies.data()) == OpcUa_Good;
    }
}

TestEndpoint::~TestEndpoint()
{
    // A test may already have closed the endpoint itself; close() then does nothing, and only the
    // delete is left.
    close();
    OpcUa_Endpoint_Delete(&m_endpoint);
}

void TestEndpoint::close()
{
    // Guarded by m_open, so the endpoint is closed once at most and only after a successful open.
    if (m_open)
        OpcUa_Endpoint_Close(m_endpoint);
    m_open = false;
}

/*============================================================================
 * Secure listener
 *===========================================================================*/

TestSecureListener::TestSecureListener(const EndpointSettings& settings)
{
    policyRecords(settings, m_policyUris, m_policies);
    if (settings.serverCertificate != nullptr)
    {
        m_certificate = settings.serverCertificate->certificateValue();
        m_privateKey = settings.serverCertificate->privateKeyValue();
    }
    const bool secured = settings.serverCertificate != nullptr;
    // The parts are made from the bottom up: the secure listener is given the encoder, the decoder
    // and the TCP listener, so these must exist first. The chain of || stops at the first failure,
    // and the early return leaves m_open false. onChannel gets this object as its data, as
    // onRequest does further down.
    if (OpcUa_BinaryEncoder_Create(&m_encoder) != OpcUa_Good || OpcUa_BinaryDecoder_Create(&m_decoder) != OpcUa_Good ||
        OpcUa_TcpListener_Create(nullptr, nullptr, nullptr, &m_transport) != OpcUa_Good ||
        OpcUa_SecureListener_Create(m_transport, m_decoder, m_encoder, &OpcUa_ProxyStub_g_NamespaceUris,
                                    &OpcUa_ProxyStub_g_EncodeableTypes, secured ? &m_certificate : nullptr,
                                    secured ? &m_privateKey : nullptr, m_trustList.configuration(),
                                    static_cast<OpcUa_UInt32>(m_policies.size()), m_policies.data(), onChannel, this,
                                    &m_secure) != OpcUa_Good)
        return;
    for (int attempt = 0; attempt < 5 && !m_open; attempt++)
    {
        m_port = freePort();
        const std::string url = localUrl(m_port);
        // The parameter has the type OpcUa_String*, but what goes in is a pointer to plain C text,
        // hence the two casts. The text lives until the end of this loop turn, which covers the
        // call.
        m_open = OpcUa_Listener_Open(m_secure, reinterpret_cast<OpcUa_String*>(const_cast<char*>(url.c_str())),
                                     onRequest, this) == OpcUa_Good;
    }
}

TestSecureListener::~TestSecureListener()
{
    // Torn down from the top: the secure listener goes before the transport it sits on, and the
    // encoder and decoder it was given go last. Streams still in m_requests belong to requests no
    // test has taken, so they are deleted here.
    if (m_open)
        OpcUa_Listener_Close(m_secure);
    OpcUa_Listener_Delete(&m_secure);
    OpcUa_Listener_Delete(&m_transport);
    for (HeldRequest& request : m_requests)
        OpcUa_Stream_Delete(&request.stream);
    OpcUa_Encoder_Delete(&m_encoder);
    OpcUa_Decoder_Delete(&m_decoder);
}

OpcUa_StatusCode TestSecureListener::onRequest(OpcUa_Listener*, OpcUa_Void* pData, eOpcUa_Listener_Event eEvent,
                                               OpcUa_Handle hConnection, OpcUa_InputStream** ppStream, OpcUa_StatusCode)
{
    auto* self = static_cast<TestSecureListener*>(pData);
    // Other events, and request events without a stream, are acknowledged and not recorded.
    if (eEvent != OpcUa_ListenerEvent_Request || ppStream == nullptr || *ppStream == nullptr)
        return OpcUa_Good;
    // A refusal returns before the stream is taken, so *ppStream stays set and remains the
    // listener's. Nothing is queued, and nextRequest() would not see this request.
    if (self->ownerAnswer != OpcUa_Good)
        return self->ownerAnswer;
    // From here on this object owns the stream. Setting *ppStream to null tells the listener so;
    // otherwise both sides would delete it.
    HeldRequest request;
    request.connection = hConnection;
    request.stream = *ppStream;
    *ppStream = nullptr;
    // The owner reads the request; the stream then only answers it.
    Message message = decodeMessage(request.stream);
    // The handle is read by viewing the object as its request header, which works only for request
    // types, as their structures begin with that header. Anything else is still queued, with the
    // handle left at its default.
    if (message.object != nullptr && OpcUa_ServerApi_IsRequestType(message.type))
        request.requestHandle = message.as<OpcUa_RequestHeader>()->RequestHandle;
    {
        // The request is decoded before the lock is taken and queued only when complete, so a
        // waiting test never sees one without its handle.
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_requests.push_back(request);
    }
    // nextRequest() and waitForChannelEvent() wait on the same condition variable. notify_one()
    // could wake the one this change does not concern and leave the other asleep.
    self->m_changed.notify_all();
    return OpcUa_Good;
}

// Keeps the kind of event, its status and the channel's id. It returns OpcUa_Good each time, so
// this callback never turns a channel down.
OpcUa_StatusCode TestSecureListener::onChannel(OpcUa_UInt32 uSecureChannelId,
                                               eOpcUa_SecureListener_SecureChannelEvent eEvent, OpcUa_StatusCode uStatus,
                                               OpcUa_ByteString*, OpcUa_String*, OpcUa_UInt16, OpcUa_UInt32,
                                               OpcUa_Void* pData)
{
    auto* self = static_cast<TestSecureListener*>(pData);
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_events.push_back({eEvent, uStatus, uSecureChannelId});
    }
    self->m_changed.notify_all();
    return OpcUa_Good;
}

// Hands out requests in the order they arrived, one per call. If none comes within the time limit
// it returns false and leaves *request untouched.
bool TestSecureListener::nextRequest(HeldRequest* request)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(kLongWaitMs), [this] { return !m_requests.empty(); }))
        return false;
    *request = m_requests.front();
    // The erase completes the handover: the caller's copy now holds the stream, and the destructor
    // no longer finds it in the queue.
    m_requests.erase(m_requests.begin());
    return true;
}

// Finds the first matching event since the listener was made and does not remove it, so a second
// call for the same kind returns the same record at once. Use channelEvents() to tell repeated
// events apart.
bool TestSecureListener::waitForChannelEvent(eOpcUa_SecureListener_SecureChannelEvent event, ChannelEvent* found)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(kLongWaitMs), [&] {
        for (const ChannelEvent& record : m_events)
            if (record.event == event)
            {
                if (found != nullptr)
                    *found = record;
                return true;
            }
        return false;
    });
}

std::vector<ChannelEvent> TestSecureListener::channelEvents()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

// Starts the answer on the connection and stream the request came with. The request's own stream
// pointer is handed over by address, so use the same HeldRequest afterwards and not an older copy.
OpcUa_StatusCode TestSecureListener::beginResponse(HeldRequest& request, OpcUa_OutputStream** ppOutput)
{
    return OpcUa_Listener_BeginSendResponse(m_secure, request.connection, &request.stream, ppOutput);
}

// Answers with a bare ServiceFault. The client matches the fault by the request handle, so it must
// be the one of the held request, though a test may pass another on purpose.
OpcUa_StatusCode TestSecureListener::endResponse(OpcUa_OutputStream** ppOutput, OpcUa_UInt32 requestHandle,
                                                 OpcUa_StatusCode result)
{
    OpcUa_ServiceFault fault;
    OpcUa_ServiceFault_Initialize(&fault);
    fault.ResponseHeader.RequestHandle = requestHandle;
    fault.ResponseHeader.ServiceResult = result;
    return endResponse(ppOutput, &fault, &OpcUa_ServiceFault_EncodeableType);
}

// The response is ended only if the message could be encoded. If encoding fails, *ppOutput is
// still open and the caller must delete it, as answer() does.
OpcUa_StatusCode TestSecureListener::endResponse(OpcUa_OutputStream** ppOutput, void* message,
                                                 OpcUa_EncodeableType* type)
{
    OpcUa_StatusCode status = encodeMessage(*ppOutput, message, type);
    if (status == OpcUa_Good)
        status = OpcUa_Listener_EndSendResponse(m_secure, OpcUa_Good, ppOutput);
    return status;
}

// Sends a complete fault response in one call. Tests that need to do something between the
// beginning and the end of a response call beginResponse() and endResponse() themselves.
OpcUa_StatusCode TestSecureListener::answer(HeldRequest& request, OpcUa_StatusCode result)
{
    OpcUa_OutputStream* pOutput = nullptr;
    OpcUa_StatusCode status = beginResponse(request, &pOutput);
    if (status == OpcUa_Good)
        status = endResponse(&pOutput, request.requestHandle, result);
    OpcUa_Stream_Delete(&pOutput);
    return status;
}

/*============================================================================
 * Messages
 *===========================================================================*/

Message::~Message()
{
    // The type is needed for the delete, as it tells which nested fields to free. A null object
    // means there was nothing decoded or the object has moved on.
    if (object != nullptr)
        OpcUa_EncodeableObject_Delete(type, &object);
}

Message::Message(Message&& other) noexcept : type(other.type), object(other.object)
{
    // Clearing the source leaves one owner, so the object is not deleted twice.
    other.object = nullptr;
}

Message& Message::operator=(Message&& other) noexcept
{
    // Without this check a move to itself would delete the object and then keep nothing of it.
    if (this != &other)
    {
        // The old object must go before type is overwritten, because it has to be freed by its own
        // type and not by the new one's.
        if (object != nullptr)
            OpcUa_EncodeableObject_Delete(type, &object);
        type = other.type;
        object = other.object;
        other.object = nullptr;
    }
    return *this;
}

// Fills a request that reads one value. The caller must pass it to OpcUa_ReadRequest_Clear() when
// done, as sendRead() does; the node array comes from the stack's allocator so that this call can
// free it.
void fillReadRequest(OpcUa_ReadRequest& request, OpcUa_UInt32 requestHandle)
{
    OpcUa_ReadRequest_Initialize(&request);
    request.RequestHeader.RequestHandle = requestHandle;
    request.RequestHeader.Timestamp = OpcUa_DateTime_UtcNow();
    request.TimestampsToReturn = OpcUa_TimestampsToReturn_Both;
    request.NoOfNodesToRead = 1;
    request.NodesToRead = static_cast<OpcUa_ReadValueId*>(OpcUa_Memory_Alloc(sizeof(OpcUa_ReadValueId)));
    OpcUa_ReadValueId_Initialize(request.NodesToRead);
    // Only the number is set; the identifier's type and the namespace stay as the initialisation
    // left them.
    request.NodesToRead[0].NodeId.Identifier.Numeric = 2258; // the server's current time
    request.NodesToRead[0].AttributeId = 13;
}

void OpenChannelTest::open(const EndpointSettings& settings, const kelvo::Limits& offered)
{
    // The endpoint must be open before the client is made, because the client needs its port. A
    // failed ASSERT leaves only this method, so a test that goes on has to check for a fatal
    // failure itself.
    m_endpoint = std::make_unique<TestEndpoint>(settings);
    ASSERT_TRUE(m_endpoint->isOpen());
    m_client = std::make_unique<TestClient>(m_endpoint->port());
    ASSERT_TRUE(m_client->connect(offered));
    ASSERT_TRUE(m_client->openSecureChannel().message.is(OpcUa_OpenSecureChannelResponse_EncodeableType));
}

void OpenChannelTest::openServingRead(const OpcUa_ServiceType& read, const kelvo::Limits& offered)
{
    // The record is copied into the fixture because the service table points to it for as long as
    // the endpoint serves. The argument may be a temporary, such as the result of readBegunBy().
    m_read = read;
    m_services[0] = &m_read;
    EndpointSettings settings;
    settings.services = m_services;
    open(settings, offered);
}

// Works on a copy of the stack's Read record, so the shared record keeps its own BeginInvoke for
// other tests.
OpcUa_ServiceType readBegunBy(OpcUa_ServiceType_BeginInvokeFunction* pfnBeginInvoke)
{
    OpcUa_ServiceType read = OpcUa_Read_ServiceType;
    read.BeginInvoke = pfnBeginInvoke;
    return read;
}

void OpenChannelTest::TearDown()
{
    // Undoes open() in reverse: the client lets go of its connection while the endpoint still
    // runs, and the base class cleans up last.
    m_client.reset();
    m_endpoint.reset();
    ServerTest::TearDown();
}

// A Read service that answers without looking at the nodes: result i holds kReadValue + i, so
// three nodes give kReadValue, kReadValue + 1 and kReadValue + 2. A client can thus tell both the
// number and the order of the results. The array comes from the stack's allocator and passes to
// the stack with the response.
OpcUa_StatusCode readWithValues(OpcUa_Endpoint, OpcUa_Handle, const OpcUa_RequestHeader* pRequestHeader, OpcUa_Double,
                                OpcUa_TimestampsToReturn, OpcUa_Int32 nodeCount, const OpcUa_ReadValueId*,
                                OpcUa_ResponseHeader* pResponseHeader, OpcUa_Int32* pNoOfResults,
                                OpcUa_DataValue** pResults, OpcUa_Int32*, OpcUa_DiagnosticInfo**)
{
    // The handle must be copied back, as the client compares it with the one it sent.
    pResponseHeader->RequestHandle = pRequestHeader->RequestHandle;
    pResponseHeader->Timestamp = OpcUa_DateTime_UtcNow();
    // With no nodes the output count and array are left as they came in, and no empty allocation
    // is made.
    if (nodeCount <= 0)
        return OpcUa_Good;
    *pResults = static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue) * nodeCount));
    *pNoOfResults = nodeCount;
    for (OpcUa_Int32 i = 0; i < nodeCount; i++)
    {
        // Initialised first, so that the fields not set below, such as the status and the
        // timestamps, have defined values when the response is encoded.
        OpcUa_DataValue_Initialize(&(*pResults)[i]);
        (*pResults)[i].Value.Datatype = OpcUaType_Int32;
        (*pResults)[i].Value.Value.Int32 = kReadValue + i;
    }
    return OpcUa_Good;
}

// Like readBegunBy(), this changes a copy, here for a service of the caller's choice and its
// Invoke function. The result must be stored somewhere lasting before a service table points to
// it.
OpcUa_ServiceType withInvoke(const OpcUa_ServiceType& service, OpcUa_ServiceType_InvokeFunction* pfnInvoke)
{
    OpcUa_ServiceType record = service;
    record.Invoke = pfnInvoke;
    return record;
}

void expectFault(const Answer& answer, OpcUa_StatusCode result, OpcUa_UInt32 requestHandle)
{
    // A fatal check, because the cast below would otherwise read an object of another type. The
    // text shows whether the server sent an error or closed the connection instead.
    ASSERT_TRUE(answer.message.is(OpcUa_ServiceFault_EncodeableType))
        << "error " << answer.error << " 0x" << std::hex << answer.errorStatus << " closed " << answer.closed;
    const auto* fault = answer.message.as<OpcUa_ServiceFault>();
    EXPECT_EQ(fault->ResponseHeader.ServiceResult, result);
    EXPECT_EQ(fault->ResponseHeader.RequestHandle, requestHandle);
}

// Checks a refusal at both ends: the client must get an error with this status, and the server
// must report the event with the same status. The report may come after the client has its error,
// so the event is waited for and not just looked up.
void expectRefused(const Answer& answer, OpcUa_StatusCode status, EndpointEvents& events, eOpcUa_Endpoint_Event event)
{
    EXPECT_TRUE(answer.error);
    EXPECT_EQ(answer.errorStatus, status);
    EndpointEvent reported;
    ASSERT_TRUE(events.waitFor(event, &reported));
    EXPECT_EQ(reported.status, status);
}

/*============================================================================
 * Client
 *===========================================================================*/

TestClient::TestClient(std::uint16_t port, ClientSecurity security) : m_port(port), m_security(std::move(security))
{
    // The argument was moved into m_security, so everything below must read the member. The
    // channel object is the stack's own; it keeps the ids, tokens and keys with which the client
    // writes and reads its chunks.
    EXPECT_EQ(OpcUa_TcpSecureChannel_Create(&m_channel), OpcUa_Good);
    // Chunks leave the channel only while it has a connection.
    m_channel->TransportConnection = &m_transport;
    OpcUa_String_Initialize(&m_policyUri);
    OpcUa_String_AttachCopy(&m_policyUri, m_security.policyUri.c_str());
    if (m_security.clientCertificate != nullptr)
    {
        m_ownCertificate = m_security.clientCertificate->certificateValue();
        m_privateKey = m_security.clientCertificate->privateKeyValue();
    }
    if (!m_security.serverCertificate.empty())
    {
        m_serverCertificate = byteStringOver(m_security.serverCertificate);
        // The thumbprint is kept in a member of its own, so that the bytes behind
        // m_serverThumbprintValue last as long as the client.
        m_serverThumbprint = thumbprintOf(m_security.serverCertificate);
        m_serverThumbprintValue = byteStringOver(m_serverThumbprint);
    }
}

TestClient::~TestClient()
{
    OpcUa_TcpSecureChannel_Delete(&m_channel);
    OpcUa_String_Clear(&m_policyUri);
}

bool TestClient::connect(const Limits& offered)
{
    m_connection = RawConnection::connectTo(m_port);
    if (!m_connection.isOpen() || !m_connection.sendAll(hello(offered, localUrl(m_port))))
        return false;
    // Drops bytes left over from an earlier connection, so a client can connect again and not take
    // an old message for the new answer.
    m_received.clear();
    Bytes answer;
    // Any other first answer, such as an error message, makes the connect fail; it has been taken
    // from the buffer by then and is not available to receive().
    if (!nextMessage(answer) || std::memcmp(answer.data(), "ACKF", 4) != 0)
        return false;
    // The limits of the server's answer replace the previous ones. Their receiveBufferSize is the
    // chunk size for everything written later without a size of its own.
    m_limits = parseLimits(std::string(answer.begin(), answer.end()));
    return true;
}

// Cuts one message off the received bytes. Bytes 4 to 7 hold its whole size, header included, so
// at least 8 bytes are needed before the size is known. If 40 bytes have arrived and the size says
// 28, then 28 are returned and 12 stay for the next call. The wait applies to each receive and not
// to the whole message, so a slow sender can stretch it.
bool TestClient::nextMessage(Bytes& message, std::chrono::milliseconds wait)
{
    while (m_received.size() < 8 || m_received.size() < readUInt32(m_received, 4))
        if (!m_connection.receiveSome(m_received, static_cast<int>(wait.count())))
            return false;
    const std::size_t size = readUInt32(m_received, 4);
    // A size below the 8 bytes of the header cannot be right. Callers rely on this check when they
    // look at the first four bytes of the message.
    if (size < 8)
        return false;
    message.assign(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(size));
    m_received.erase(0, size);
    return true;
}

bool TestClient::send(const Bytes& bytes)
{
    return m_connection.sendAll(std::string(bytes.begin(), bytes.end()));
}

bool TestClient::sendAll(const std::vector<Bytes>& chunks)
{
    // Stops at the first chunk that cannot be sent; the ones before it are already out.
    for (const Bytes& chunk : chunks)
        if (!send(chunk))
            return false;
    return true;
}

// Builds the chunk of an OpenSecureChannel request without sending it, so a test can alter it
// first. Tests that want the answer understood should use sendOpenSecureChannel(), which also
// remembers the nonce and the request type.
Bytes TestClient::openSecureChannelChunk(OpcUa_UInt32 requestType, OpcUa_UInt32 requestedLifetime,
                                         const std::function<void(OpcUa_OpenSecureChannelRequest&)>& change)
{
    const bool secured = m_security.policyUri != OpcUa_SecurityPolicy_None;
    OpcUa_CryptoProvider* pProvider = newProvider(m_security.policyUri.c_str());
    // The nonce is as long as the policy's symmetric key, or 32 bytes if the provider names no
    // length. The request id goes in as one byte, so ids 1 and 257 give the same nonce. An
    // unsecured policy gets an empty one.
    Bytes nonce = secured ? patternBytes(pProvider->SymmetricKeyLength > 0 ? pProvider->SymmetricKeyLength : 32,
                                         static_cast<uint8_t>(m_requestId))
                          : Bytes();
    OpcUa_OpenSecureChannelRequest request;
    OpcUa_OpenSecureChannelRequest_Initialize(&request);
    request.RequestHeader.RequestHandle = 1000 + m_requestId;
    request.RequestHeader.Timestamp = OpcUa_DateTime_UtcNow();
    request.RequestType = static_cast<OpcUa_Int32>(requestType);
    request.SecurityMode = static_cast<OpcUa_Int32>(m_security.securityMode);
    request.ClientNonce = byteStringOver(nonce);
    request.RequestedLifetime = requestedLifetime;
    // Runs after the defaults are set, so it can replace any of them. Whatever it makes the
    // request point to must live until the request has been encoded below.
    if (change)
        change(request);

    // An Issue names no channel; a Renew names the client's.
    const OpcUa_UInt32 channelId = m_channel->SecureChannelId;
    if (requestType == OpcUa_SecurityTokenRequestType_Issue)
        m_channel->SecureChannelId = 0;
    ChunkRecorder recorder;
    // The server's receive buffer size, as learned in connect(), so that the chunk fits what the
    // server accepts.
    recorder.chunkSize = m_limits.receiveBufferSize;
    OpcUa_Stream* pOutput = nullptr;
    // The opening message is signed and encrypted whenever the policy is not None, even if the
    // channel itself is to be signed only. That wish travels in request.SecurityMode, so the two
    // may differ.
    OpcUa_StatusCode status = OpcUa_SecureStream_CreateOpenSecureChannelOutput(
        newRecordingStream(&recorder), m_channel, nextRequestId(), &m_policyUri,
        secured ? OpcUa_SecureChannel_SecurityMode_SignAndEncrypt : OpcUa_SecureChannel_SecurityMode_None, pProvider,
        &m_ownCertificate, &m_ownCertificate, &m_privateKey, &m_serverCertificate, &m_serverThumbprintValue, &pOutput);
    // Restored right after the stream is made and whatever its status, so that a further Issue on
    // an open channel does not make the client forget the id it still uses.
    m_channel->SecureChannelId = channelId;
    EXPECT_EQ(status, OpcUa_Good);
    if (status == OpcUa_Good)
    {
        EXPECT_EQ(encodeMessage(pOutput, &request, &OpcUa_OpenSecureChannelRequest_EncodeableType), OpcUa_Good);
        // Closing writes the last chunk to the recorder; without it the recorder would stay empty
        // for a message this short.
        EXPECT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_Good);
        OpcUa_Stream_Delete(&pOutput);
    }
    deleteProvider(pProvider);
    // The request has to fit one chunk. If the stream could not be made, an empty chunk is
    // returned.
    EXPECT_EQ(recorder.chunks.size(), 1u);
    return recorder.chunks.empty() ? Bytes() : recorder.chunks.front();
}

bool TestClient::sendOpenSecureChannel(OpcUa_UInt32 requestType, OpcUa_UInt32 requestedLifetime,
                                       const std::function<void(OpcUa_OpenSecureChannelRequest&)>& change)
{
    // The caller's change runs first and the nonce is saved after it, so m_pendingNonce is what
    // really goes out. openAnswer() derives the keys from it, and they match the server's only if
    // both sides use the same nonce. A null nonce may have a negative length, which counts as 0.
    const Bytes chunk = openSecureChannelChunk(requestType, requestedLifetime,
                                               [&](OpcUa_OpenSecureChannelRequest& request) {
                                                   if (change)
                                                       change(request);
                                                   m_pendingNonce.assign(
                                                       request.ClientNonce.Data,
                                                       request.ClientNonce.Data +
                                                           (request.ClientNonce.Length > 0 ? request.ClientNonce.Length
                                                                                           : 0));
                                               });
    // One set of pending values is kept, so a second open request sent before the first answer is
    // read replaces the first one's nonce and type.
    m_pendingRequestType = requestType;
    return send(chunk);
}

Answer TestClient::openSecureChannel(OpcUa_UInt32 requestType, OpcUa_UInt32 requestedLifetime,
                                     const std::function<void(OpcUa_OpenSecureChannelRequest&)>& change)
{
    if (!sendOpenSecureChannel(requestType, requestedLifetime, change))
    {
        Answer answer;
        answer.closed = true;
        return answer;
    }
    return receive();
}

// Unlocks the answer to an open request and, if it is a success, installs the new keys in
// m_channel. Any other message, such as a fault, is returned as it is and leaves the channel
// unchanged. It relies on the nonce and the request type that sendOpenSecureChannel() saved.
Answer TestClient::openAnswer(const Bytes& chunk)
{
    Answer answer;
    OpcUa_CryptoProvider* pProvider = newProvider(m_security.policyUri.c_str());
    const Bytes& clientNonce = m_pendingNonce;
    const OpcUa_UInt32 requestType = m_pendingRequestType;
    const bool secured = m_security.policyUri != OpcUa_SecurityPolicy_None;
    OpcUa_Stream* pTransport = readableCopy(chunk);
    OpcUa_Int32 type = -1;
    OpcUa_UInt32 channelId = 0;
    OpcUa_String policyUri;
    OpcUa_ByteString senderCertificate;
    OpcUa_ByteString thumbprint;
    OpcUa_String_Initialize(&policyUri);
    OpcUa_ByteString_Initialize(&senderCertificate);
    OpcUa_ByteString_Initialize(&thumbprint);
    // The steps read on from one another in the same stream: first the message type, then the
    // security header, then the protected part. They cannot change places.
    EXPECT_EQ(OpcUa_SecureStream_CheckInputHeaderType(pTransport, &type), OpcUa_Good);
    EXPECT_EQ(type, OpcUa_SecureStream_InputType_OpenSecureChannel);
    EXPECT_EQ(OpcUa_SecureStream_DecodeAsymmetricSecurityHeader(pTransport, &channelId, &policyUri, &senderCertificate,
                                                                &thumbprint),
              OpcUa_Good);
    OpcUa_Stream* pInput = nullptr;
    EXPECT_EQ(OpcUa_SecureStream_CreateOpenSecureChannelInput(
                  pProvider, secured ? OpcUa_SecureChannel_SecurityMode_SignAndEncrypt : OpcUa_SecureChannel_SecurityMode_None,
                  &m_ownCertificate, &m_privateKey, &senderCertificate, &thumbprint, 1, &pInput),
              OpcUa_Good);
    if (pInput != nullptr)
    {
        // The sender's public key was set up with the input stream from the certificate in the
        // header. It serves to check the signature, while the client's private key decrypts.
        auto* pSecureStream = static_cast<OpcUa_SecureStream*>(pInput->Handle);
        EXPECT_EQ(OpcUa_SecureStream_AppendInput(&pTransport, pInput, m_channel, pSecureStream->SenderPublicKey,
                                                 &m_privateKey, nullptr, pProvider),
                  OpcUa_Good);
        // Goes back to the start of the collected data, so that the decoder reads the body from
        // its beginning.
        OpcUa_SecureStream_Rewind(pInput);
        answer.message = decodeMessage(pInput);
        OpcUa_Stream_Delete(&pInput);
    }
    OpcUa_Stream_Delete(&pTransport);
    OpcUa_String_Clear(&policyUri);
    OpcUa_ByteString_Clear(&senderCertificate);
    OpcUa_ByteString_Clear(&thumbprint);

    if (!answer.message.is(OpcUa_OpenSecureChannelResponse_EncodeableType))
    {
        // The provider has not been given to the channel on this path, so it is deleted here. On
        // success it goes to the channel below and must not be deleted.
        deleteProvider(pProvider);
        return answer;
    }
    auto* response = answer.message.as<OpcUa_OpenSecureChannelResponse>();
    m_serverNonce.assign(response->ServerNonce.Data,
                         response->ServerNonce.Data + (response->ServerNonce.Length > 0 ? response->ServerNonce.Length : 0));
    m_revisedLifetime = response->SecurityToken.RevisedLifetime;
    OpcUa_SecurityKeyset* pClientKeyset = nullptr;
    OpcUa_SecurityKeyset* pServerKeyset = nullptr;
    // Both nonces go into the keys, the client's first. The mode is the channel's own and not the
    // one that protected the opening message.
    EXPECT_EQ(OpcUa_SecureChannel_DeriveKeys(m_security.securityMode, pProvider, byteStringOver(clientNonce),
                                             response->ServerNonce, &pClientKeyset, &pServerKeyset),
              OpcUa_Good);
    const OpcUa_ChannelSecurityToken& token = response->SecurityToken;
    // Renew lets the channel carry on with a further token, while Open sets it up from the start;
    // the choice follows the request that was sent and not the response.
    OpcUa_SecureChannel_PfnOpen* pfnInstall =
        requestType == OpcUa_SecurityTokenRequestType_Renew ? m_channel->Renew : m_channel->Open;
    // The server's keys come before the client's because the channel takes the keys for receiving
    // first and those for sending second. On the server the two stand the other way round.
    EXPECT_EQ(pfnInstall(m_channel, &m_transport, token.ChannelId, token.TokenId, token.CreatedAt,
                         token.RevisedLifetime, m_security.securityMode,
                         m_security.serverCertificate.empty() ? nullptr : &m_serverCertificate,
                         &m_ownCertificate, pServerKeyset, pClientKeyset, pProvider),
              OpcUa_Good);
    // The client sends with the new token as soon as it has the response.
    m_channel->CurrentTokenActive = OpcUa_True;
    return answer;
}

// Only builds the chunks; nothing is sent. Each call uses up a request id and moves on the
// channel's sequence numbers, so chunks of several messages should go out in the order they were
// built unless the test wants them out of order.
std::vector<Bytes> TestClient::messageChunks(void* request, OpcUa_EncodeableType* type, OpcUa_Int32 messageType,
                                             OpcUa_UInt32 chunkSize)
{
    return writtenChunks(messageType, chunkSize,
                         [&](OpcUa_Stream* pOutput) { return encodeMessage(pOutput, request, type); });
}

// Writes the bytes as the message body without an encoder, so a test can send a body that is no
// valid message inside chunks that are properly secured.
std::vector<Bytes> TestClient::bodyChunks(const Bytes& body, OpcUa_Int32 messageType, OpcUa_UInt32 chunkSize)
{
    return writtenChunks(messageType, chunkSize, [&](OpcUa_Stream* pOutput) {
        return OpcUa_Stream_Write(pOutput, body.data(), static_cast<OpcUa_UInt32>(body.size()));
    });
}

std::vector<Bytes> TestClient::writtenChunks(OpcUa_Int32 messageType, OpcUa_UInt32 chunkSize,
                                             const std::function<OpcUa_StatusCode(OpcUa_Stream*)>& write)
{
    ChunkRecorder recorder;
    // A size of 0 stands for the server's receive buffer size; a smaller one splits the message
    // into more chunks.
    recorder.chunkSize = chunkSize != 0 ? chunkSize : m_limits.receiveBufferSize;
    OpcUa_Stream* pOutput = nullptr;
    EXPECT_EQ(OpcUa_SecureStream_CreateOutput(newRecordingStream(&recorder), messageType, nextRequestId(), m_channel,
                                              &pOutput),
              OpcUa_Good);
    if (pOutput == nullptr)
        return {};
    EXPECT_EQ(write(pOutput), OpcUa_Good);
    // The final chunk is written on close, so the recorder is complete only after it.
    EXPECT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_Good);
    OpcUa_Stream_Delete(&pOutput);
    return recorder.chunks;
}

// Reads chunks until there is one complete answer: an error, the response to an open request, an
// aborted message or a whole message. Open responses also update the channel, so the answers must
// be read in the order they arrive.
Answer TestClient::receive(std::chrono::milliseconds wait)
{
    Answer answer;
    OpcUa_Stream* pInput = nullptr;
    for (;;)
    {
        Bytes chunk;
        if (!nextMessage(chunk, wait))
        {
            // Also set when the wait ran out or the size was not usable, so closed means that no
            // further message came and not strictly that the connection ended.
            answer.closed = true;
            break;
        }
        if (std::memcmp(chunk.data(), "ERR", 3) == 0)
        {
            answer.error = true;
            // After the 8 byte header come the status at 8, the length of the reason at 12 and its
            // text from 16. A 20 byte message with length 4 has its reason in bytes 16 to 19. A
            // negative length, or one beyond the end of the chunk, leaves the reason empty.
            answer.errorStatus = readUInt32(chunk, 8);
            const OpcUa_Int32 length = chunk.size() >= 16 ? OpcUa_Int32(readUInt32(chunk, 12)) : -1;
            if (length > 0 && chunk.size() >= 16 + std::size_t(length))
                answer.errorReason.assign(chunk.begin() + 16, chunk.begin() + 16 + length);
            break;
        }
        if (std::memcmp(chunk.data(), "OPN", 3) == 0)
        {
            answer = openAnswer(chunk);
            break;
        }
        if (std::memcmp(chunk.data(), "MSG", 3) != 0)
        {
            ADD_FAILURE() << "unexpected message " << std::string(chunk.begin(), chunk.begin() + 4);
            break;
        }
        // Made with the first chunk and kept over the loop turns, so that the chunks of one
        // message collect in it. A chunk marked neither 'A' nor 'F' just leads to the next turn.
        if (pInput == nullptr)
            pInput = newInputStream(m_channel, m_maxChunkCount);
        // Must come before the look at the chunk type below, as both endings read the decrypted
        // data from the stream.
        EXPECT_EQ(appendChunk(pInput, m_channel, chunk), OpcUa_Good);
        if (chunk[3] == 'A')
        {
            // An aborted message: its status and reason are the answer.
            answer.error = true;
            auto* pSecureStream = static_cast<OpcUa_SecureStream*>(pInput->Handle);
            // The abort's status is in the chunk that came last, so reading starts at the last
            // buffer and skips the body parts collected before. After two ordinary chunks and the
            // abort that is buffer 2 of 3. Only the four status bytes are read; errorReason stays
            // empty.
            pSecureStream->CurrentBuffer = pSecureStream->BufferCount - 1;
            Bytes status(4);
            OpcUa_UInt32 count = 4;
            OpcUa_Stream_Read(pInput, status.data(), &count, nullptr, nullptr);
            answer.errorStatus = readUInt32(status, 0);
            break;
        }
        if (chunk[3] == 'F')
        {
            OpcUa_SecureStream_Rewind(pInput);
            answer.message = decodeMessage(pInput);
            break;
        }
    }
    OpcUa_Stream_Delete(&pInput);
    return answer;
}

// Sends the whole request and waits for one answer. The request remains the caller's to clear. If
// a chunk cannot be sent, the answer is marked closed without waiting.
Answer TestClient::call(void* request, OpcUa_EncodeableType* type)
{
    if (!sendAll(messageChunks(request, type, OpcUa_SecureStream_MessageType_Message)))
    {
        Answer answer;
        answer.closed = true;
        return answer;
    }
    return receive();
}

// Does not read the answer, so a test can have several reads under way and call receive() for
// each.
bool TestClient::sendRead(OpcUa_UInt32 requestHandle)
{
    OpcUa_ReadRequest request;
    fillReadRequest(request, requestHandle);
    const bool sent = sendAll(messageChunks(&request, &OpcUa_ReadRequest_EncodeableType,
                                            OpcUa_SecureStream_MessageType_Message));
    // The chunks hold the encoded bytes, so the request can be cleared whether or not the sending
    // worked.
    OpcUa_ReadRequest_Clear(&request);
    return sent;
}

Answer TestClient::read(OpcUa_UInt32 requestHandle)
{
    if (!sendRead(requestHandle))
    {
        Answer answer;
        answer.closed = true;
        return answer;
    }
    return receive();
}

// Builds a message that its sender gives up halfway: ordinary chunks first, then one abort chunk
// with the status in place of the rest. The chunk size must be small enough for the message to
// need more than one chunk.
std::vector<Bytes> TestClient::abortedMessageChunks(void* request, OpcUa_EncodeableType* type,
                                                    OpcUa_UInt32 chunkSize, OpcUa_StatusCode status)
{
    ChunkRecorder recorder;
    recorder.chunkSize = chunkSize;
    OpcUa_Stream* pOutput = nullptr;
    EXPECT_EQ(OpcUa_SecureStream_CreateOutput(newRecordingStream(&recorder), OpcUa_SecureStream_MessageType_Message,
                                              nextRequestId(), m_channel, &pOutput),
              OpcUa_Good);
    if (pOutput == nullptr)
        return {};
    EXPECT_EQ(encodeMessage(pOutput, request, type), OpcUa_Good);
    // The chunk in the making becomes the abort chunk, as a sender that
    // gives a message up turns it.
    auto* pSecureStream = static_cast<OpcUa_SecureStream*>(pOutput->Handle);
    // At least one chunk must have gone out already, or the result would be a lone abort chunk
    // with no message before it. With a flush count of 2 the recorder already holds two chunks and
    // the abort becomes the third.
    EXPECT_GT(pSecureStream->FlushCount, 0u) << "the message fits one chunk of that size";
    OpcUa_Buffer* pChunk = &pSecureStream->Buffers[0];
    // Byte 3 of a chunk holds its type, the same byte that receive() checks for 'A' and 'F'.
    pChunk->Data[3] = 'A';
    // Position and end both go back to just behind the headers. This drops the body bytes written
    // so far and keeps the headers, so the abort's body starts where a body has to.
    OpcUa_Buffer_SetPosition(pChunk, pSecureStream->HeaderLength);
    OpcUa_Buffer_SetEndOfData(pChunk, pSecureStream->HeaderLength);
    Bytes body(4);
    writeUInt32(body, 0, status);
    // Four bytes of 0xFF are the length -1, which stands for a null string in the binary encoding.
    // The body is thus 8 bytes long: the status and this length.
    body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0xFF}); // no reason
    EXPECT_EQ(OpcUa_Stream_Write(pOutput, body.data(), static_cast<OpcUa_UInt32>(body.size())), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_Good);
    OpcUa_Stream_Delete(&pOutput);
    return recorder.chunks;
}

bool TestClient::closeSecureChannel()
{
    OpcUa_CloseSecureChannelRequest request;
    OpcUa_CloseSecureChannelRequest_Initialize(&request);
    const bool sent = sendAll(messageChunks(&request, &OpcUa_CloseSecureChannelRequest_EncodeableType,
                                            OpcUa_SecureStream_MessageType_CloseSecureChannel));
    OpcUa_CloseSecureChannelRequest_Clear(&request);
    // The protocol has no response to this request, so the sign of success is that the server
    // closes the connection.
    return sent && waitForClose();
}

/*============================================================================
 * Trace file
 *===========================================================================*/

TraceFile::TraceFile(const std::string& name)
    : m_path(::testing::TempDir() + name + "_" + std::to_string(getpid()) + ".log")
{
    // The process id in the name keeps test programs that run side by side apart. A file left by
    // an earlier process with the same id would spoil the counts, so it is removed first.
    std::remove(m_path.c_str());
    // Plain C text goes in behind the cast, as with the listener's URL. File and level are set
    // before the output is switched on, so that no line goes to an earlier file.
    OpcUa_Trace_SetTraceFile(reinterpret_cast<const OpcUa_String*>(m_path.c_str()));
    OpcUa_Trace_SetTraceLevel(0x3E);
    OpcUa_Trace_SetTraceOutput(OPCUA_TRACE_OUTPUT_FILE);
}

TraceFile::~TraceFile()
{
    // Output is switched off before the file is removed, so nothing is traced to it afterwards.
    // The settings hold for the whole process and the earlier ones are not restored, so use one
    // TraceFile at a time.
    OpcUa_Trace_SetTraceOutput(OPCUA_TRACE_OUTPUT_NONE);
    std::remove(m_path.c_str());
}

size_t TraceFile::count(const std::string& text) const
{
    std::ifstream file(m_path);
    std::ostringstream content;
    content << file.rdbuf();
    const std::string all = content.str();
    size_t count = 0;
    // Each search starts one character after the last hit, so overlapping hits count: "aa" is
    // found twice in "aaa". The file is read anew on every call, and one that does not exist gives
    // 0 for a text that is not empty.
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
        count++;
    return count;
}
