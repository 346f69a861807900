#include "server_fixture.h"

#include "opcua_binarydecoder.h"
#include "opcua_binaryencoder.h"
#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"
#include "opcua_pki.h"
#include "opcua_proxystub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace kelvo;

namespace {

// A heap text for the store configuration, which frees its texts itself.
OpcUa_StringA heapText(const std::string& text)
{
    auto* copy = static_cast<OpcUa_StringA>(OpcUa_Memory_Alloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// A port of 127.0.0.1 that nothing listens on right now.
std::uint16_t freePort()
{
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

OpcUa_String attachedString(const std::string& text)
{
    OpcUa_String value;
    OpcUa_String_Initialize(&value);
    OpcUa_String_AttachReadOnly(&value, text.c_str());
    return value;
}

// The stack's own tables for a message.
OpcUa_MessageContext stackContext()
{
    OpcUa_MessageContext context;
    OpcUa_MessageContext_Initialize(&context);
    context.NamespaceUris = &OpcUa_ProxyStub_g_NamespaceUris;
    context.KnownTypes = &OpcUa_ProxyStub_g_EncodeableTypes;
    return context;
}

Message decodeMessage(OpcUa_Stream* pStream)
{
    Message message;
    OpcUa_Decoder* pDecoder = nullptr;
    OpcUa_Decoder* hDecoder = nullptr;
    OpcUa_MessageContext context = stackContext();
    if (OpcUa_BinaryDecoder_Create(&pDecoder) == OpcUa_Good &&
        OpcUa_BinaryDecoder_Open(pDecoder, pStream, &context, &hDecoder) == OpcUa_Good)
    {
        EXPECT_EQ(hDecoder->ReadMessage(hDecoder, &message.type, &message.object), OpcUa_Good);
    }
    OpcUa_Decoder_Close(pDecoder, &hDecoder);
    OpcUa_Decoder_Delete(&pDecoder);
    OpcUa_MessageContext_Clear(&context);
    return message;
}

OpcUa_StatusCode writeMessage(OpcUa_Stream* pStream, void* message, OpcUa_EncodeableType* type)
{
    OpcUa_Encoder* pEncoder = nullptr;
    OpcUa_Encoder* hEncoder = nullptr;
    OpcUa_MessageContext context = stackContext();
    OpcUa_StatusCode status = OpcUa_BinaryEncoder_Create(&pEncoder);
    if (status == OpcUa_Good)
        status = OpcUa_BinaryEncoder_Open(pEncoder, pStream, &context, &hEncoder);
    if (status == OpcUa_Good)
        status = hEncoder->WriteMessage(hEncoder, message, type);
    OpcUa_Encoder_Close(pEncoder, &hEncoder);
    OpcUa_Encoder_Delete(&pEncoder);
    OpcUa_MessageContext_Clear(&context);
    return status;
}

Bytes toBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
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
        std::lock_guard<std::mutex> lock(events->m_mutex);
        events->m_events.push_back(record);
        if (eEvent == eOpcUa_Endpoint_Event_SecureChannelOpenVerifyCertificate ||
            eEvent == eOpcUa_Endpoint_Event_SecureChannelRenewVerifyCertificate)
            answer = events->certificateAnswer;
    }
    events->m_changed.notify_all();
    return answer;
}

bool EndpointEvents::waitFor(eOpcUa_Endpoint_Event event, EndpointEvent* found, size_t count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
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

size_t EndpointEvents::count(eOpcUa_Endpoint_Event event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t seen = 0;
    for (const EndpointEvent& record : m_events)
        seen += record.event == event ? 1 : 0;
    return seen;
}

std::vector<EndpointEvent> EndpointEvents::all()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

/*============================================================================
 * Trust list and endpoint
 *===========================================================================*/

TrustList::TrustList()
{
    std::string pattern = ::testing::TempDir() + "kelvo_server_trust_XXXXXX";
    m_folder = ::mkdtemp(pattern.data()) != nullptr ? pattern : ::testing::TempDir();
    OpcUa_CertificateStoreConfiguration_Initialize(&m_configuration);
    m_configuration.strPkiType = heapText(OpcUa_PKI_Type_OpenSSL);
    m_configuration.strTrustedCertificateListLocation = heapText(m_folder);
}

TrustList::~TrustList()
{
    OpcUa_CertificateStoreConfiguration_Clear(&m_configuration);
    for (int i = 0; i < m_count; i++)
        std::remove((m_folder + "/trusted" + std::to_string(i) + ".der").c_str());
    ::rmdir(m_folder.c_str());
}

void TrustList::trust(const Bytes& certificate)
{
    std::ofstream file(m_folder + "/trusted" + std::to_string(m_count++) + ".der", std::ios::binary);
    file.write(reinterpret_cast<const char*>(certificate.data()), static_cast<std::streamsize>(certificate.size()));
}

TestEndpoint::TestEndpoint(const EndpointSettings& settings)
{
    std::vector<std::pair<std::string, OpcUa_UInt16>> policies = settings.policies;
    if (policies.empty())
        policies.emplace_back(OpcUa_SecurityPolicy_None, OpcUa_Endpoint_SecurityMode_None);
    m_policyUris.reserve(policies.size());
    for (const auto& policy : policies)
    {
        m_policyUris.push_back(policy.first);
        OpcUa_Endpoint_SecurityPolicyConfiguration configuration{};
        configuration.SecurityPolicyUri = attachedString(m_policyUris.back());
        configuration.MessageSecurityModes = policy.second;
        m_policies.push_back(configuration);
    }
    if (settings.serverCertificate != nullptr)
    {
        m_certificate = settings.serverCertificate->certificateValue();
        m_privateKey = settings.serverCertificate->privateKeyValue();
    }
    if (OpcUa_Endpoint_Create(&m_endpoint, OpcUa_Endpoint_SerializerType_Binary, settings.services) != OpcUa_Good)
        return;
    // Another test may take the port between the probe and the bind.
    for (int attempt = 0; attempt < 5 && !m_open; attempt++)
    {
        m_port = freePort();
        m_open = OpcUa_Endpoint_Open(m_endpoint, url().c_str(), OpcUa_TransportProfile_UaTcp, EndpointEvents::callback,
                                     &m_events, settings.serverCertificate != nullptr ? &m_certificate : nullptr,
                                     settings.serverCertificate != nullptr ? &m_privateKey : nullptr,
                                     m_trustList.configuration(), static_cast<OpcUa_UInt32>(m_policies.size()),
                                     m_policies.data()) == OpcUa_Good;
    }
}

TestEndpoint::~TestEndpoint()
{
    close();
    OpcUa_Endpoint_Delete(&m_endpoint);
}

void TestEndpoint::close()
{
    if (m_open)
        OpcUa_Endpoint_Close(m_endpoint);
    m_open = false;
}

/*============================================================================
 * Messages
 *===========================================================================*/

Message::~Message()
{
    if (object != nullptr)
        OpcUa_EncodeableObject_Delete(type, &object);
}

Message::Message(Message&& other) noexcept : type(other.type), object(other.object)
{
    other.object = nullptr;
}

Message& Message::operator=(Message&& other) noexcept
{
    if (this != &other)
    {
        if (object != nullptr)
            OpcUa_EncodeableObject_Delete(type, &object);
        type = other.type;
        object = other.object;
        other.object = nullptr;
    }
    return *this;
}

Bytes encodeMessage(void* message, OpcUa_EncodeableType* type)
{
    OpcUa_Stream* pStream = nullptr;
    Bytes bytes;
    if (OpcUa_MemoryStream_CreateWriteable(4096, 0, &pStream) != OpcUa_Good)
        return bytes;
    if (writeMessage(pStream, message, type) == OpcUa_Good)
    {
        OpcUa_Byte* pData = nullptr;
        OpcUa_UInt32 length = 0;
        if (OpcUa_MemoryStream_GetBuffer(pStream, &pData, &length) == OpcUa_Good)
            bytes.assign(pData, pData + length);
    }
    OpcUa_Stream_Delete(&pStream);
    return bytes;
}

void fillReadRequest(OpcUa_ReadRequest& request, OpcUa_UInt32 requestHandle)
{
    OpcUa_ReadRequest_Initialize(&request);
    request.RequestHeader.RequestHandle = requestHandle;
    request.RequestHeader.Timestamp = OpcUa_DateTime_UtcNow();
    request.TimestampsToReturn = OpcUa_TimestampsToReturn_Both;
    request.NoOfNodesToRead = 1;
    request.NodesToRead = static_cast<OpcUa_ReadValueId*>(OpcUa_Memory_Alloc(sizeof(OpcUa_ReadValueId)));
    OpcUa_ReadValueId_Initialize(request.NodesToRead);
    request.NodesToRead[0].NodeId.Identifier.Numeric = 2258; // the server's current time
    request.NodesToRead[0].AttributeId = 13;
}

/*============================================================================
 * Client
 *===========================================================================*/

TestClient::TestClient(std::uint16_t port, ClientSecurity security) : m_port(port), m_security(std::move(security))
{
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
        m_serverThumbprint = thumbprintOf(m_security.serverCertificate);
        m_serverThumbprintValue = byteStringOver(m_serverThumbprint);
    }
}

TestClient::~TestClient()
{
    OpcUa_TcpSecureChannel_Delete(&m_channel);
    OpcUa_String_Clear(&m_policyUri);
}

bool TestClient::connect()
{
    m_connection = RawConnection::connectTo(m_port);
    if (!m_connection.isOpen() || !m_connection.sendAll(hello(Limits(), localUrl(m_port))))
        return false;
    std::string answer;
    if (!receiveMessage(m_connection, answer) || answer.compare(0, 4, "ACKF") != 0)
        return false;
    m_limits = parseLimits(answer);
    return true;
}

bool TestClient::send(const Bytes& bytes)
{
    return m_connection.sendAll(std::string(bytes.begin(), bytes.end()));
}

bool TestClient::sendAll(const std::vector<Bytes>& chunks)
{
    for (const Bytes& chunk : chunks)
        if (!send(chunk))
            return false;
    return true;
}

Bytes TestClient::openSecureChannelChunk(OpcUa_UInt32 requestType, OpcUa_UInt32 requestedLifetime,
                                         const std::function<void(OpcUa_OpenSecureChannelRequest&)>& change)
{
    const bool secured = m_security.policyUri != OpcUa_SecurityPolicy_None;
    OpcUa_CryptoProvider* pProvider = newProvider(m_security.policyUri.c_str());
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
    if (change)
        change(request);

    // An Issue names no channel; a Renew names the client's.
    const OpcUa_UInt32 channelId = m_channel->SecureChannelId;
    if (requestType == OpcUa_SecurityTokenRequestType_Issue)
        m_channel->SecureChannelId = 0;
    ChunkRecorder recorder;
    recorder.chunkSize = m_limits.receiveBufferSize;
    OpcUa_Stream* pOutput = nullptr;
    OpcUa_StatusCode status = OpcUa_SecureStream_CreateOpenSecureChannelOutput(
        newRecordingStream(&recorder), m_channel, nextRequestId(), &m_policyUri,
        secured ? OpcUa_SecureChannel_SecurityMode_SignAndEncrypt : OpcUa_SecureChannel_SecurityMode_None, pProvider,
        &m_ownCertificate, &m_ownCertificate, &m_privateKey, &m_serverCertificate, &m_serverThumbprintValue, &pOutput);
    m_channel->SecureChannelId = channelId;
    EXPECT_EQ(status, OpcUa_Good);
    if (status == OpcUa_Good)
    {
        EXPECT_EQ(writeMessage(pOutput, &request, &OpcUa_OpenSecureChannelRequest_EncodeableType), OpcUa_Good);
        EXPECT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_Good);
        OpcUa_Stream_Delete(&pOutput);
    }
    deleteProvider(pProvider);
    EXPECT_EQ(recorder.chunks.size(), 1u);
    return recorder.chunks.empty() ? Bytes() : recorder.chunks.front();
}

Answer TestClient::openSecureChannel(OpcUa_UInt32 requestType, OpcUa_UInt32 requestedLifetime,
                                     const std::function<void(OpcUa_OpenSecureChannelRequest&)>& change)
{
    Bytes nonce;
    const Bytes chunk = openSecureChannelChunk(requestType, requestedLifetime,
                                               [&](OpcUa_OpenSecureChannelRequest& request) {
                                                   if (change)
                                                       change(request);
                                                   nonce.assign(request.ClientNonce.Data,
                                                                request.ClientNonce.Data +
                                                                    (request.ClientNonce.Length > 0
                                                                         ? request.ClientNonce.Length
                                                                         : 0));
                                               });
    if (!send(chunk))
    {
        Answer answer;
        answer.closed = true;
        return answer;
    }
    std::string bytes;
    if (!receiveMessage(m_connection, bytes))
    {
        Answer answer;
        answer.closed = true;
        return answer;
    }
    OpcUa_CryptoProvider* pProvider = newProvider(m_security.policyUri.c_str());
    return openAnswer(toBytes(bytes), pProvider, nonce, requestType);
}

Answer TestClient::openAnswer(const Bytes& chunk, OpcUa_CryptoProvider* pProvider, const Bytes& clientNonce,
                              OpcUa_UInt32 requestType)
{
    Answer answer;
    if (chunk.size() >= 12 && std::memcmp(chunk.data(), "ERR", 3) == 0)
    {
        answer.error = true;
        answer.errorStatus = readUInt32(chunk, 8);
        deleteProvider(pProvider);
        return answer;
    }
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
        auto* pSecureStream = static_cast<OpcUa_SecureStream*>(pInput->Handle);
        EXPECT_EQ(OpcUa_SecureStream_AppendInput(&pTransport, pInput, m_channel, pSecureStream->SenderPublicKey,
                                                 &m_privateKey, nullptr, pProvider),
                  OpcUa_Good);
        pSecureStream->CurrentBuffer = 0;
        answer.message = decodeMessage(pInput);
        OpcUa_Stream_Delete(&pInput);
    }
    OpcUa_Stream_Delete(&pTransport);
    OpcUa_String_Clear(&policyUri);
    OpcUa_ByteString_Clear(&senderCertificate);
    OpcUa_ByteString_Clear(&thumbprint);

    if (!answer.message.is(OpcUa_OpenSecureChannelResponse_EncodeableType))
    {
        deleteProvider(pProvider);
        return answer;
    }
    auto* response = answer.message.as<OpcUa_OpenSecureChannelResponse>();
    m_serverNonce.assign(response->ServerNonce.Data,
                         response->ServerNonce.Data + (response->ServerNonce.Length > 0 ? response->ServerNonce.Length : 0));
    m_revisedLifetime = response->SecurityToken.RevisedLifetime;
    OpcUa_SecurityKeyset* pClientKeyset = nullptr;
    OpcUa_SecurityKeyset* pServerKeyset = nullptr;
    EXPECT_EQ(OpcUa_SecureChannel_DeriveKeys(m_security.securityMode, pProvider, byteStringOver(clientNonce),
                                             response->ServerNonce, &pClientKeyset, &pServerKeyset),
              OpcUa_Good);
    const OpcUa_ChannelSecurityToken& token = response->SecurityToken;
    OpcUa_SecureChannel_PfnOpen* pfnInstall =
        requestType == OpcUa_SecurityTokenRequestType_Renew ? m_channel->Renew : m_channel->Open;
    EXPECT_EQ(pfnInstall(m_channel, &m_transport, token.ChannelId, token.TokenId, token.CreatedAt,
                         token.RevisedLifetime, m_security.securityMode,
                         m_security.serverCertificate.empty() ? nullptr : &m_serverCertificate,
                         &m_ownCertificate, pServerKeyset, pClientKeyset, pProvider),
              OpcUa_Good);
    // The client sends with the new token as soon as it has the response.
    m_channel->CurrentTokenActive = OpcUa_True;
    return answer;
}

std::vector<Bytes> TestClient::messageChunks(void* request, OpcUa_EncodeableType* type, OpcUa_Int32 messageType,
                                             OpcUa_UInt32 chunkSize)
{
    ChunkRecorder recorder;
    recorder.chunkSize = chunkSize != 0 ? chunkSize : m_limits.receiveBufferSize;
    OpcUa_Stream* pOutput = nullptr;
    EXPECT_EQ(OpcUa_SecureStream_CreateOutput(newRecordingStream(&recorder), messageType, nextRequestId(), m_channel,
                                              &pOutput),
              OpcUa_Good);
    if (pOutput == nullptr)
        return {};
    EXPECT_EQ(writeMessage(pOutput, request, type), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_Good);
    OpcUa_Stream_Delete(&pOutput);
    return recorder.chunks;
}

Answer TestClient::receive()
{
    Answer answer;
    OpcUa_Stream* pInput = nullptr;
    for (;;)
    {
        std::string text;
        if (!receiveMessage(m_connection, text))
        {
            answer.closed = true;
            break;
        }
        Bytes chunk = toBytes(text);
        if (std::memcmp(chunk.data(), "ERR", 3) == 0)
        {
            answer.error = true;
            answer.errorStatus = readUInt32(chunk, 8);
            break;
        }
        if (std::memcmp(chunk.data(), "MSG", 3) != 0)
        {
            ADD_FAILURE() << "unexpected message " << text.substr(0, 4);
            break;
        }
        if (pInput == nullptr)
            pInput = newInputStream(m_channel);
        EXPECT_EQ(appendChunk(pInput, m_channel, chunk), OpcUa_Good);
        if (chunk[3] == 'A')
        {
            // An aborted message: its status and reason are the answer.
            answer.error = true;
            auto* pSecureStream = static_cast<OpcUa_SecureStream*>(pInput->Handle);
            pSecureStream->CurrentBuffer = pSecureStream->BufferCount - 1;
            Bytes status(4);
            OpcUa_UInt32 count = 4;
            OpcUa_Stream_Read(pInput, status.data(), &count, nullptr, nullptr);
            answer.errorStatus = readUInt32(status, 0);
            break;
        }
        if (chunk[3] == 'F')
        {
            static_cast<OpcUa_SecureStream*>(pInput->Handle)->CurrentBuffer = 0;
            answer.message = decodeMessage(pInput);
            break;
        }
    }
    OpcUa_Stream_Delete(&pInput);
    return answer;
}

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

Answer TestClient::read(OpcUa_UInt32 requestHandle)
{
    OpcUa_ReadRequest request;
    fillReadRequest(request, requestHandle);
    Answer answer = call(&request, &OpcUa_ReadRequest_EncodeableType);
    OpcUa_ReadRequest_Clear(&request);
    return answer;
}

bool TestClient::closeSecureChannel()
{
    OpcUa_CloseSecureChannelRequest request;
    OpcUa_CloseSecureChannelRequest_Initialize(&request);
    const bool sent = sendAll(messageChunks(&request, &OpcUa_CloseSecureChannelRequest_EncodeableType,
                                            OpcUa_SecureStream_MessageType_CloseSecureChannel));
    OpcUa_CloseSecureChannelRequest_Clear(&request);
    return sent && waitForClose();
}
