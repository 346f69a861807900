// This stack's client channel and generated service calls against an
// endpoint of this stack on 127.0.0.1: every policy in every mode it runs
// in, each side trusting the other's certificate; calls answered by an
// installed service and by the default table, messages of many chunks both
// ways, and refusals and closes the client hears as the endpoint meant them.
#include "eventlog.h"
#include "opcua_clientapi.h"
#include "opcua_memorystream.h"
#include "server_fixture.h"
#include "opcua_proxystub.h"
#include "opcua_tcplistener.h"
#include "rawpeer.h"
#include "tcpwire.h"

#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using kelvo::EventLog;

struct Security
{
    std::string name;
    std::string policyUri;
    OpcUa_MessageSecurityMode mode;
};

// None with None, and each secured policy with Sign and SignAndEncrypt.
std::vector<Security> securities()
{
    std::vector<Security> list{{"None", OpcUa_SecurityPolicy_None, OpcUa_MessageSecurityMode_None}};
    for (const PolicyCase& policy : securedPolicies())
    {
        list.push_back({std::string(policy.name) + "Sign", policy.uri, OpcUa_MessageSecurityMode_Sign});
        list.push_back({std::string(policy.name) + "SignAndEncrypt", policy.uri, OpcUa_MessageSecurityMode_SignAndEncrypt});
    }
    return list;
}

OpcUa_UInt16 modeMask(OpcUa_MessageSecurityMode mode)
{
    switch (mode)
    {
    case OpcUa_MessageSecurityMode_Sign:
        return OpcUa_Endpoint_SecurityMode_Sign;
    case OpcUa_MessageSecurityMode_SignAndEncrypt:
        return OpcUa_Endpoint_SecurityMode_SignAndEncrypt;
    default:
        return OpcUa_Endpoint_SecurityMode_None;
    }
}

const TestCertificate& serverCertificate()
{
    return testCertificate(2048, 30);
}

const TestCertificate& clientCertificate(int index = 0)
{
    return testCertificate(2048, 40 + index);
}

// The four policies, the secured ones in both modes.
EndpointSettings everyPolicy(OpcUa_ServiceType** services)
{
    EndpointSettings settings;
    for (const PolicyCase& policy : policies())
        settings.policies.emplace_back(policy.uri, std::string(policy.uri) == OpcUa_SecurityPolicy_None
                                                       ? OpcUa_Endpoint_SecurityMode_None
                                                       : OpcUa_Endpoint_SecurityMode_Sign |
                                                             OpcUa_Endpoint_SecurityMode_SignAndEncrypt);
    settings.services = services;
    settings.serverCertificate = &serverCertificate();
    return settings;
}

// What the installed Read saw of the channel its last call came on.
struct SeenChannel
{
    std::mutex mutex;
    OpcUa_UInt32 channelId = 0;
    std::string policyUri;
    OpcUa_UInt16 modes = 0;
} g_seen;

// The text value of a node: long enough that many nodes fill many chunks.
std::string valueText(OpcUa_Int32 index)
{
    return "value " + std::to_string(index) + std::string(90, '.');
}

// Answers every node with its text, and notes the call's channel.
OpcUa_StatusCode readTexts(OpcUa_Endpoint hEndpoint, OpcUa_Handle hContext, const OpcUa_RequestHeader* pRequestHeader,
                           OpcUa_Double, OpcUa_TimestampsToReturn, OpcUa_Int32 nNodes, const OpcUa_ReadValueId*,
                           OpcUa_ResponseHeader* pResponseHeader, OpcUa_Int32* pnResults, OpcUa_DataValue** ppResults,
                           OpcUa_Int32*, OpcUa_DiagnosticInfo**)
{
    OpcUa_UInt32 channelId = 0;
    OpcUa_Endpoint_SecurityPolicyConfiguration policy{};
    const OpcUa_StatusCode idStatus = OpcUa_Endpoint_GetMessageSecureChannelId(hEndpoint, hContext, &channelId);
    const OpcUa_StatusCode policyStatus =
        OpcUa_Endpoint_GetMessageSecureChannelSecurityPolicy(hEndpoint, hContext, &policy);
    {
        std::lock_guard<std::mutex> lock(g_seen.mutex);
        g_seen.channelId = idStatus == OpcUa_Good ? channelId : 0;
        g_seen.policyUri = policyStatus == OpcUa_Good ? OpcUa_String_GetRawString(&policy.SecurityPolicyUri) : "";
        g_seen.modes = policyStatus == OpcUa_Good ? policy.MessageSecurityModes : 0;
    }
    pResponseHeader->RequestHandle = pRequestHeader->RequestHandle;
    if (nNodes <= 0)
        return OpcUa_Good;
    *ppResults = static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue) * std::size_t(nNodes)));
    if (*ppResults == nullptr)
        return OpcUa_BadOutOfMemory;
    for (OpcUa_Int32 i = 0; i < nNodes; i++)
    {
        OpcUa_DataValue_Initialize(&(*ppResults)[i]);
        (*ppResults)[i].Value.Datatype = OpcUaType_String;
        OpcUa_String_AttachCopy(&(*ppResults)[i].Value.Value.String, valueText(i).c_str());
    }
    *pnResults = nNodes;
    return OpcUa_Good;
}

// The channel's connection-state events.
struct ClientEvents
{
    static OpcUa_StatusCode callback(OpcUa_Channel, OpcUa_Void* pData, eOpcUa_Channel_Event eEvent,
                                     OpcUa_StatusCode uStatus, OpcUa_Channel_SecurityToken*)
    {
        static_cast<ClientEvents*>(pData)->log.add({eEvent, uStatus});
        return OpcUa_Good;
    }
    bool waitFor(eOpcUa_Channel_Event event)
    {
        return log.waitFor([event](const std::pair<eOpcUa_Channel_Event, OpcUa_StatusCode>& entry) {
            return entry.first == event;
        });
    }
    EventLog<std::pair<eOpcUa_Channel_Event, OpcUa_StatusCode>> log;
};

// What a Read gave; its results go with it.
struct ReadAnswer
{
    ReadAnswer() { OpcUa_ResponseHeader_Initialize(&header); }
    ~ReadAnswer()
    {
        for (OpcUa_Int32 i = 0; i < count; i++)
            OpcUa_DataValue_Clear(&results[i]);
        OpcUa_Memory_Free(results);
        OpcUa_ResponseHeader_Clear(&header);
    }
    ReadAnswer(ReadAnswer&& other) noexcept
        : status(other.status), header(other.header), count(other.count), results(other.results)
    {
        OpcUa_ResponseHeader_Initialize(&other.header);
        other.count = 0;
        other.results = nullptr;
    }
    ReadAnswer(const ReadAnswer&) = delete;
    ReadAnswer& operator=(const ReadAnswer&) = delete;
    ReadAnswer& operator=(ReadAnswer&&) = delete;

    OpcUa_StatusCode status = OpcUa_Bad;
    OpcUa_ResponseHeader header;
    OpcUa_Int32 count = 0;
    OpcUa_DataValue* results = nullptr;
};

// A client channel that trusts the endpoint's certificate.
class OwnClient
{
public:
    OwnClient()
    {
        m_trustList.trust(serverCertificate().certificate);
        EXPECT_EQ(OpcUa_Channel_Create(&m_channel, OpcUa_Channel_SerializerType_Binary), OpcUa_Good);
    }
    ~OwnClient() { OpcUa_Channel_Delete(&m_channel); }
    OwnClient(const OwnClient&) = delete;
    OwnClient& operator=(const OwnClient&) = delete;

    // A synchronous connect with the client certificate of the index; the
    // channel's events go to events().
    OpcUa_StatusCode connect(const std::string& url, const Security& security, int certificate = 0)
    {
        OpcUa_ByteString ownCertificate = clientCertificate(certificate).certificateValue();
        OpcUa_ByteString ownKey = byteStringOver(clientCertificate(certificate).privateKey);
        OpcUa_ByteString peerCertificate = serverCertificate().certificateValue();
        OpcUa_String policyUri;
        OpcUa_String_Initialize(&policyUri);
        OpcUa_String_AttachReadOnly(&policyUri, security.policyUri.c_str());
        const bool secured = security.mode != OpcUa_MessageSecurityMode_None;
        OpcUa_Channel_SecurityToken* pToken = nullptr;
        const OpcUa_StatusCode status = OpcUa_Channel_Connect(
            m_channel, url.c_str(), OpcUa_TransportProfile_UaTcp, ClientEvents::callback, &m_events,
            secured ? &ownCertificate : nullptr, secured ? &ownKey : nullptr, secured ? &peerCertificate : nullptr,
            m_trustList.configuration(), &policyUri, 600000, security.mode, &pToken, kLongWaitMs);
        if (status == OpcUa_Good && pToken != nullptr && pToken->Token.TcpToken != nullptr)
            m_token = *pToken->Token.TcpToken;
        return status;
    }

    // The Read of the count of nodes with the handle, as read() sends it;
    // the caller clears it.
    static OpcUa_ReadRequest readRequest(OpcUa_UInt32 handle, OpcUa_Int32 count)
    {
        OpcUa_ReadRequest request;
        OpcUa_ReadRequest_Initialize(&request);
        request.RequestHeader.RequestHandle = handle;
        request.RequestHeader.TimeoutHint = kLongWaitMs;
        request.TimestampsToReturn = OpcUa_TimestampsToReturn_Neither;
        request.NodesToRead =
            static_cast<OpcUa_ReadValueId*>(OpcUa_Memory_Alloc(sizeof(OpcUa_ReadValueId) * std::size_t(count)));
        request.NoOfNodesToRead = count;
        for (OpcUa_Int32 i = 0; i < count; i++)
        {
            OpcUa_ReadValueId_Initialize(&request.NodesToRead[i]);
            request.NodesToRead[i].NodeId.Identifier.Numeric = static_cast<OpcUa_UInt32>(1000 + i);
            request.NodesToRead[i].AttributeId = 13;
        }
        return request;
    }

    // A Read of the count of nodes with the handle.
    ReadAnswer read(OpcUa_UInt32 handle, OpcUa_Int32 count)
    {
        OpcUa_ReadRequest request = readRequest(handle, count);
        ReadAnswer answer;
        OpcUa_Int32 nDiagnostics = 0;
        OpcUa_DiagnosticInfo* pDiagnostics = nullptr;
        answer.status = OpcUa_ClientApi_Read(m_channel, &request.RequestHeader, request.MaxAge,
                                             OpcUa_TimestampsToReturn_Neither, count, request.NodesToRead,
                                             &answer.header, &answer.count, &answer.results, &nDiagnostics,
                                             &pDiagnostics);
        for (OpcUa_Int32 i = 0; i < nDiagnostics; i++)
            OpcUa_DiagnosticInfo_Clear(&pDiagnostics[i]);
        OpcUa_Memory_Free(pDiagnostics);
        OpcUa_ReadRequest_Clear(&request);
        return answer;
    }

    OpcUa_Channel handle() const { return m_channel; }
    const OpcUa_ChannelSecurityToken& token() const { return m_token; }
    ClientEvents& events() { return m_events; }

private:
    TrustList m_trustList;
    OpcUa_Channel m_channel = nullptr;
    OpcUa_ChannelSecurityToken m_token{};
    ClientEvents m_events;
};

class OwnClientTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        m_read = withInvoke(OpcUa_Read_ServiceType, invokeFunction(readTexts));
        // Read is installed; Browse and GetEndpoints keep the stack's default
        // answer.
        m_services[0] = &m_read;
        m_services[1] = &OpcUa_Browse_ServiceType;
        m_services[2] = &OpcUa_GetEndpoints_ServiceType;
    }

    // An endpoint with every policy, trusting the client's certificate.
    std::unique_ptr<TestEndpoint> trustingEndpoint()
    {
        auto endpoint = std::make_unique<TestEndpoint>(everyPolicy(m_services));
        endpoint->trustList().trust(clientCertificate().certificate);
        return endpoint;
    }

    OpcUa_ServiceType m_read{};
    OpcUa_ServiceType* m_services[4] = {nullptr, nullptr, nullptr, nullptr};
};

const Security kEncrypted{"Basic256Sha256", OpcUa_SecurityPolicy_Basic256Sha256,
                          OpcUa_MessageSecurityMode_SignAndEncrypt};

class EverySecurityTest : public OwnClientTest, public ::testing::WithParamInterface<Security>
{
};

TEST_P(EverySecurityTest, TheClientOpensAChannelAndItsCallsAreAnsweredInManyChunks)
{
    const Security& security = GetParam();
    const bool secured = security.mode != OpcUa_MessageSecurityMode_None;
    const std::unique_ptr<TestEndpoint> owned = trustingEndpoint();
    TestEndpoint& endpoint = *owned;
    ASSERT_TRUE(endpoint.isOpen());
    OwnClient client;
    ASSERT_EQ(client.connect(endpoint.url(), security), OpcUa_Good);

    // Both ends agree on the channel.
    EndpointEvent opened;
    ASSERT_TRUE(endpoint.events().waitFor(eOpcUa_Endpoint_Event_SecureChannelOpened, &opened));
    EXPECT_EQ(opened.status, OpcUa_Good);
    EXPECT_NE(client.token().ChannelId, 0u);
    EXPECT_EQ(opened.channelId, client.token().ChannelId);
    EXPECT_EQ(client.token().RevisedLifetime, 600000u);
    EXPECT_EQ(opened.policyUri, security.policyUri);
    EXPECT_EQ(opened.securityMode, modeMask(security.mode));
    EXPECT_EQ(opened.certificate, secured);
    EXPECT_EQ(endpoint.events().count(eOpcUa_Endpoint_Event_SecureChannelOpenVerifyCertificate), secured ? 1u : 0u);

    // One node, then so many that the request takes several chunks and the
    // response (about 1 MB) many more.
    for (OpcUa_Int32 count : {1, 10000})
    {
        SCOPED_TRACE(count);
        const OpcUa_UInt32 handle = 100 + static_cast<OpcUa_UInt32>(count);
        const ReadAnswer answer = client.read(handle, count);
        ASSERT_EQ(answer.status, OpcUa_Good);
        EXPECT_EQ(answer.header.ServiceResult, OpcUa_Good);
        EXPECT_EQ(answer.header.RequestHandle, handle);
        ASSERT_EQ(answer.count, count);
        int wrong = 0;
        for (OpcUa_Int32 i = 0; i < answer.count; i++)
            wrong += answer.results[i].Value.Datatype != OpcUaType_String ||
                     valueText(i) != OpcUa_String_GetRawString(&answer.results[i].Value.Value.String);
        EXPECT_EQ(wrong, 0);
    }
    {
        std::lock_guard<std::mutex> lock(g_seen.mutex);
        EXPECT_EQ(g_seen.channelId, client.token().ChannelId);
        EXPECT_EQ(g_seen.policyUri, security.policyUri);
        // The channel's mode itself, not a bit of a mask.
        EXPECT_EQ(g_seen.modes, security.mode);
    }

    // The default table answers Browse with a fault the call turns into its
    // response header.
    OpcUa_RequestHeader request;
    OpcUa_RequestHeader_Initialize(&request);
    request.RequestHandle = 77;
    OpcUa_ViewDescription view;
    OpcUa_ViewDescription_Initialize(&view);
    OpcUa_BrowseDescription browse;
    OpcUa_BrowseDescription_Initialize(&browse);
    OpcUa_ResponseHeader header;
    OpcUa_ResponseHeader_Initialize(&header);
    OpcUa_Int32 nResults = 0;
    OpcUa_BrowseResult* pResults = nullptr;
    OpcUa_Int32 nDiagnostics = 0;
    OpcUa_DiagnosticInfo* pDiagnostics = nullptr;
    ASSERT_EQ(OpcUa_ClientApi_Browse(client.handle(), &request, &view, 0, 1, &browse, &header, &nResults, &pResults,
                                     &nDiagnostics, &pDiagnostics),
              OpcUa_Good);
    EXPECT_EQ(header.ServiceResult, OpcUa_BadNotImplemented);
    EXPECT_EQ(header.RequestHandle, 77u);
    EXPECT_EQ(nResults, 0);
    EXPECT_EQ(pResults, nullptr);
    OpcUa_ResponseHeader_Clear(&header);

    // The client says goodbye; the endpoint reports the channel closed.
    ASSERT_EQ(OpcUa_Channel_Disconnect(client.handle()), OpcUa_Good);
    EndpointEvent closed;
    ASSERT_TRUE(endpoint.events().waitFor(eOpcUa_Endpoint_Event_SecureChannelClosed, &closed));
    EXPECT_EQ(closed.channelId, client.token().ChannelId);
}

INSTANTIATE_TEST_SUITE_P(PoliciesAndModes, EverySecurityTest, ::testing::ValuesIn(securities()),
                         [](const ::testing::TestParamInfo<Security>& info) { return info.param.name; });

// Opens the endpoint refuses, with the status the client hears.
struct Refusal
{
    const char* name;
    std::vector<std::pair<std::string, OpcUa_UInt16>> offered;
    Security asked;
    int certificate; // 0 is trusted by the endpoint, 1 is not
    OpcUa_StatusCode status;
};

class RefusalTest : public OwnClientTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(RefusalTest, TheConnectFailsWithTheEndpointsReason)
{
    const Refusal& refusal = GetParam();
    EndpointSettings settings;
    settings.policies = refusal.offered;
    settings.services = m_services;
    settings.serverCertificate = &serverCertificate();
    TestEndpoint endpoint(settings);
    ASSERT_TRUE(endpoint.isOpen());
    endpoint.trustList().trust(clientCertificate().certificate);
    OwnClient client;
    EXPECT_EQ(client.connect(endpoint.url(), refusal.asked, refusal.certificate), refusal.status);
    for (const EndpointEvent& event : endpoint.events().all())
        EXPECT_FALSE(event.event == eOpcUa_Endpoint_Event_SecureChannelOpened && event.status == OpcUa_Good);
}

const std::pair<std::string, OpcUa_UInt16> kBasic256Sha256Encrypted{OpcUa_SecurityPolicy_Basic256Sha256,
                                                                      OpcUa_Endpoint_SecurityMode_SignAndEncrypt};

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        Refusal{"UntrustedClientCertificate",
                {kBasic256Sha256Encrypted},
                {"", OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_MessageSecurityMode_SignAndEncrypt},
                1,
                OpcUa_BadCertificateUntrusted},
        Refusal{"PolicyNotOffered",
                {kBasic256Sha256Encrypted},
                {"", OpcUa_SecurityPolicy_Basic256, OpcUa_MessageSecurityMode_SignAndEncrypt},
                0,
                OpcUa_BadSecurityPolicyRejected},
        Refusal{"ModeNotOffered",
                {kBasic256Sha256Encrypted},
                {"", OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_MessageSecurityMode_Sign},
                0,
                OpcUa_BadSecurityModeRejected}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The limits both ends state for one message, set before the endpoint and
// the client are made (each test starts the stack afresh); 0 is none. Each
// Read of the count of nodes ends as expected: the call's own status when
// Bad, else the response's service result.
struct MessageLimits
{
    const char* name;
    Security security;
    OpcUa_Int32 maxChunkCount;
    OpcUa_Int32 maxMessageSize;
    std::vector<std::pair<OpcUa_Int32, OpcUa_StatusCode>> reads;
};

class TooLargeTest : public OwnClientTest, public ::testing::WithParamInterface<MessageLimits>
{
};

// With 64 KB chunks a Read asks with about 18 bytes a node and is answered
// with about 106: 1,000 nodes are answered in two chunks (106 KB), 3,000 in
// five; 5,800 ask in two chunks (104 KB), 10,000 in three. A message past
// the limits is refused before any of it goes out, whether an intermediate
// or the final chunk passes them: a response is answered in its place by a
// fault for its request, a request fails at once. Every call after one
// refused is answered on the same channel.
TEST_P(TooLargeTest, AMessagePastThePeersLimitsFailsThatCallAndTheChannelGoesOn)
{
    const MessageLimits& limits = GetParam();
    OpcUa_ProxyStub_g_Configuration.iTcpTransport_MaxChunkCount = limits.maxChunkCount;
    OpcUa_ProxyStub_g_Configuration.iTcpTransport_MaxMessageLength = limits.maxMessageSize;
    const std::unique_ptr<TestEndpoint> endpoint = trustingEndpoint();
    ASSERT_TRUE(endpoint->isOpen());
    OwnClient client;
    ASSERT_EQ(client.connect(endpoint->url(), limits.security), OpcUa_Good);

    OpcUa_UInt32 handle = 200;
    for (const auto& read : limits.reads)
    {
        SCOPED_TRACE(read.first);
        const OpcUa_UInt32 given = ++handle;
        const ReadAnswer answer = client.read(given, read.first);
        EXPECT_EQ(OpcUa_IsBad(answer.status) ? answer.status : answer.header.ServiceResult, read.second);
        if (answer.status == OpcUa_Good)
            EXPECT_EQ(answer.header.RequestHandle, given);
        EXPECT_EQ(answer.count, read.second == OpcUa_Good ? read.first : 0);
        const ReadAnswer next = client.read(++handle, 1);
        ASSERT_EQ(next.status, OpcUa_Good);
        EXPECT_EQ(next.header.ServiceResult, OpcUa_Good);
        EXPECT_EQ(next.count, 1);
    }
    EXPECT_EQ(endpoint->events().count(eOpcUa_Endpoint_Event_SecureChannelClosed), 0u);
}

const std::vector<std::pair<OpcUa_Int32, OpcUa_StatusCode>> kTwoChunkReads{
    {3000, OpcUa_BadResponseTooLarge}, {10000, OpcUa_BadRequestTooLarge}, {1000, OpcUa_Good}};
const std::vector<std::pair<OpcUa_Int32, OpcUa_StatusCode>> kSizeReads{{3000, OpcUa_BadResponseTooLarge},
                                                                        {1000, OpcUa_BadResponseTooLarge},
                                                                        {10000, OpcUa_BadRequestTooLarge},
                                                                        {5800, OpcUa_BadRequestTooLarge}};

INSTANTIATE_TEST_SUITE_P(
    Limits, TooLargeTest,
    ::testing::Values(MessageLimits{"NoneTwoChunks", securities().front(), 2, 0, kTwoChunkReads},
                      MessageLimits{"NoneSize", securities().front(), 0, 100000, kSizeReads},
                      MessageLimits{"EncryptedTwoChunks", kEncrypted, 2, 0, kTwoChunkReads},
                      MessageLimits{"EncryptedSize", kEncrypted, 0, 100000, kSizeReads}),
    [](const ::testing::TestParamInfo<MessageLimits>& info) { return std::string(info.param.name); });

struct RequestSize
{
    const char* name;
    Security security;
    OpcUa_Int32 nodes; // of the Read whose body is the server's size
};

class RequestSizeTest : public OwnClientTest, public ::testing::WithParamInterface<RequestSize>
{
};

// The size a server states is that of the request body, whatever the
// chunks' headers, padding and signatures add on the wire: a Read whose
// body is exactly the server's MaxMessageSize goes out and is answered (its
// answer, past the same size the client states, by a fault), one with a
// node more fails at once, and the channel goes on. That holds for a
// request in one chunk as for one of more chunks than the client keeps
// back before it sizes the request (15,000 nodes ask in five of 64 KB).
TEST_P(RequestSizeTest, ARequestWhoseBodyIsTheServersMessageSizeGoesOutAndOneNodeMoreFailsAtOnce)
{
    const OpcUa_Int32 nodes = GetParam().nodes;
    OpcUa_ReadRequest request = OwnClient::readRequest(1, nodes);
    OpcUa_OutputStream* pStream = nullptr;
    OpcUa_UInt32 body = 0;
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(65536, 0, &pStream), OpcUa_Good);
    EXPECT_EQ(encodeMessage(pStream, &request, &OpcUa_ReadRequest_EncodeableType), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_GetPosition(pStream, &body), OpcUa_Good);
    OpcUa_Stream_Delete(&pStream);
    OpcUa_ReadRequest_Clear(&request);
    // The Acknowledge states it; the client's Hello states it too.
    OpcUa_ProxyStub_g_Configuration.iTcpTransport_MaxMessageLength = static_cast<OpcUa_Int32>(body);
    const std::unique_ptr<TestEndpoint> endpoint = trustingEndpoint();
    ASSERT_TRUE(endpoint->isOpen());
    OwnClient client;
    ASSERT_EQ(client.connect(endpoint->url(), GetParam().security), OpcUa_Good);

    const ReadAnswer fits = client.read(2, nodes);
    EXPECT_EQ(fits.status, OpcUa_Good);
    EXPECT_EQ(fits.header.RequestHandle, 2u);
    EXPECT_EQ(client.read(3, nodes + 1).status, OpcUa_BadRequestTooLarge);
    const ReadAnswer next = client.read(4, 1);
    ASSERT_EQ(next.status, OpcUa_Good);
    EXPECT_EQ(next.header.ServiceResult, OpcUa_Good);
    EXPECT_EQ(next.count, 1);
    EXPECT_EQ(endpoint->events().count(eOpcUa_Endpoint_Event_SecureChannelClosed), 0u);
}

INSTANTIATE_TEST_SUITE_P(Limits, RequestSizeTest,
                         ::testing::Values(RequestSize{"None", securities().front(), 500},
                                           RequestSize{"Basic256Sha256", kEncrypted, 500},
                                           RequestSize{"NoneOutgrowingTheChunksKeptBack", securities().front(), 15000},
                                           RequestSize{"Basic256Sha256OutgrowingTheChunksKeptBack", kEncrypted, 15000}),
                         [](const ::testing::TestParamInfo<RequestSize>& info) { return std::string(info.param.name); });

TEST_F(OwnClientTest, WithoutNoneOfferedANoneChannelOnlyDiscovers)
{
    EndpointSettings settings;
    settings.policies = {kBasic256Sha256Encrypted};
    settings.services = m_services;
    settings.serverCertificate = &serverCertificate();
    TestEndpoint endpoint(settings);
    ASSERT_TRUE(endpoint.isOpen());
    OwnClient client;
    ASSERT_EQ(client.connect(endpoint.url(), {"None", OpcUa_SecurityPolicy_None, OpcUa_MessageSecurityMode_None}),
              OpcUa_Good);

    OpcUa_RequestHeader request;
    OpcUa_RequestHeader_Initialize(&request);
    request.RequestHandle = 5;
    OpcUa_String url;
    OpcUa_String_Initialize(&url);
    const std::string endpointUrl = endpoint.url();
    OpcUa_String_AttachReadOnly(&url, endpointUrl.c_str());
    OpcUa_ResponseHeader header;
    OpcUa_ResponseHeader_Initialize(&header);
    OpcUa_Int32 nEndpoints = 0;
    OpcUa_EndpointDescription* pEndpoints = nullptr;
    ASSERT_EQ(OpcUa_ClientApi_GetEndpoints(client.handle(), &request, &url, 0, nullptr, 0, nullptr, &header,
                                           &nEndpoints, &pEndpoints),
              OpcUa_Good);
    // GetEndpoints reached the default table.
    EXPECT_EQ(header.ServiceResult, OpcUa_BadNotImplemented);
    EXPECT_EQ(header.RequestHandle, 5u);
    OpcUa_ResponseHeader_Clear(&header);

    EXPECT_EQ(client.read(6, 1).status, OpcUa_BadSecurityPolicyRejected);
    EXPECT_TRUE(client.events().waitFor(eOpcUa_Channel_Event_Disconnected));
}

TEST_F(OwnClientTest, AClosingEndpointDisconnectsTheClient)
{
    const std::unique_ptr<TestEndpoint> endpoint = trustingEndpoint();
    ASSERT_TRUE(endpoint->isOpen());
    OwnClient client;
    ASSERT_EQ(client.connect(endpoint->url(), kEncrypted), OpcUa_Good);
    endpoint->close();
    EXPECT_TRUE(client.events().waitFor(eOpcUa_Channel_Event_Disconnected));

    EXPECT_TRUE(OpcUa_IsBad(client.read(8, 1).status));
}

// Connections that never send a Hello, and the ones the endpoint must still
// serve beside them.
class SilentConnectionTest : public OwnClientTest
{
protected:
    // Before any endpoint or channel exists.
    void setHelloTimeout(OpcUa_Int32 msecTimeout)
    {
        OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
        configuration.iTcpListener_HelloTimeout = msecTimeout;
        ASSERT_EQ(OpcUa_ProxyStub_ReInitialize(&configuration), OpcUa_Good);
    }

    static std::vector<kelvo::RawConnection> connectSilently(const TestEndpoint& endpoint, int count)
    {
        std::vector<kelvo::RawConnection> connections;
        for (int i = 0; i < count; i++)
        {
            connections.push_back(kelvo::RawConnection::connectTo(endpoint.port()));
            EXPECT_TRUE(connections.back().isOpen()) << i;
        }
        return connections;
    }

    // Connections that complete their Hello (the Acknowledge arrives) and
    // then send nothing: no secure channel is ever opened on them.
    static std::vector<kelvo::RawConnection> connectAfterHello(const TestEndpoint& endpoint, int count)
    {
        std::vector<kelvo::RawConnection> connections;
        for (int i = 0; i < count; i++)
        {
            std::string answer;
            connections.push_back(kelvo::RawConnection::connectTo(endpoint.port()));
            EXPECT_TRUE(connections.back().sendAll(kelvo::hello(kelvo::Limits{}, endpoint.url()))) << i;
            EXPECT_TRUE(kelvo::receiveMessage(connections.back(), answer)) << i;
            EXPECT_EQ(answer.substr(0, 4), "ACKF") << i;
        }
        return connections;
    }

    // Still open: nothing arrived, not even the end of the stream.
    static bool stillOpen(const kelvo::RawConnection& connection)
    {
        pollfd descriptor{connection.fd(), POLLIN, 0};
        return ::poll(&descriptor, 1, 0) == 0;
    }
};

TEST_F(SilentConnectionTest, ConnectionsWithoutAChannelAreDroppedAndAClientGetsInAfterThem)
{
    // More than the endpoint has room for that never say Hello, and as
    // many as it has room for that stop after their Hello: the Acknowledge
    // does not end the deadline, only an opened channel does. The deadline
    // is short for the silent ones, long enough for the client's own
    // handshake on a busy machine.
    const struct
    {
        const char* name;
        OpcUa_Int32 deadline;
        std::vector<kelvo::RawConnection> (*connect)(const TestEndpoint&, int);
        int count;
    } cases[] = {
        {"without Hello", 2000, connectSilently, static_cast<int>(OPCUA_TCPLISTENER_SOCKET_COUNT) + 9},
        {"after their Hello", 2000, connectAfterHello, static_cast<int>(OPCUA_TCPLISTENER_MAX_CONNECTIONS)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setHelloTimeout(c.deadline);
        const std::unique_ptr<TestEndpoint> endpoint = trustingEndpoint();
        ASSERT_TRUE(endpoint->isOpen());
        std::vector<kelvo::RawConnection> idle = c.connect(*endpoint, c.count);
        int dropped = 0;
        for (kelvo::RawConnection& connection : idle)
            dropped += connection.waitForClose() ? 1 : 0;
        EXPECT_EQ(dropped, c.count);

        OwnClient client;
        ASSERT_EQ(client.connect(endpoint->url(), securities().front()), OpcUa_Good);
        const ReadAnswer answer = client.read(3, 1);
        EXPECT_EQ(answer.status, OpcUa_Good);
        EXPECT_EQ(answer.header.ServiceResult, OpcUa_Good);
    }
}

TEST_F(SilentConnectionTest, AFullTableMakesRoomByDroppingTheOldestConnectionWithoutAChannel)
{
    // Connections without Hello fill the sockets (the listening one and the
    // first client's take two); connections past their Hello fill the
    // connection table first.
    const struct
    {
        const char* name;
        std::vector<kelvo::RawConnection> (*connect)(const TestEndpoint&, int);
        int count;
    } cases[] = {
        {"sockets without Hello", connectSilently, static_cast<int>(OPCUA_TCPLISTENER_SOCKET_COUNT) - 2},
        {"connections after their Hello", connectAfterHello, static_cast<int>(OPCUA_TCPLISTENER_MAX_CONNECTIONS) - 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The deadline stays out of the way here.
        setHelloTimeout(600000);
        const std::unique_ptr<TestEndpoint> endpoint = trustingEndpoint();
        ASSERT_TRUE(endpoint->isOpen());
        OwnClient first;
        ASSERT_EQ(first.connect(endpoint->url(), kEncrypted), OpcUa_Good);
        // The first client and these fill every place; the endpoint takes
        // connections in the order they arrive.
        std::vector<kelvo::RawConnection> idle = c.connect(*endpoint, c.count);
        // Only a connection silent for a while after its Hello gives way,
        // not a client about to send its OpenSecureChannel.
        std::this_thread::sleep_for(std::chrono::milliseconds(OPCUA_TCPLISTENER_SILENT_AFTER_HELLO));

        OwnClient second;
        ASSERT_EQ(second.connect(endpoint->url(), kEncrypted), OpcUa_Good);
        EXPECT_EQ(second.read(4, 1).status, OpcUa_Good);
        EXPECT_TRUE(idle.front().waitForClose());
        int open = 0;
        for (std::size_t i = 1; i < idle.size(); i++)
            open += stillOpen(idle[i]) ? 1 : 0;
        EXPECT_EQ(open, static_cast<int>(idle.size()) - 1);
        // A connection with a channel is never the one that makes room.
        EXPECT_EQ(first.read(5, 1).status, OpcUa_Good);

        // With every place taken by a connection with a channel, or the
        // one without that arrived first, a newcomer takes that one's place
        // and the clients keep theirs.
        OwnClient third;
        ASSERT_EQ(third.connect(endpoint->url(), kEncrypted), OpcUa_Good);
        EXPECT_TRUE(idle[1].waitForClose());
        EXPECT_TRUE(stillOpen(idle[2]));
        EXPECT_EQ(first.read(6, 1).status, OpcUa_Good);
        EXPECT_EQ(second.read(7, 1).status, OpcUa_Good);
        EXPECT_EQ(third.read(8, 1).status, OpcUa_Good);
    }
}

// The stack on an allocator that counts its blocks, as an application may
// give it one.
class CountedOwnClientTest : public OwnClientTest
{
protected:
    OpcUa_Port_CallTable* callTable() override { return m_allocator.table(); }

    CountedAllocator m_allocator;
};

TEST_F(CountedOwnClientTest, ASecuredChannelGivesBackEveryBlockBothEndsTook)
{
    const long before = CountedAllocator::liveBlocks();
    {
        const std::unique_ptr<TestEndpoint> endpoint = trustingEndpoint();
        ASSERT_TRUE(endpoint->isOpen());
        OwnClient client;
        ASSERT_EQ(client.connect(endpoint->url(), kEncrypted), OpcUa_Good);
        EXPECT_EQ(client.read(1, 3).status, OpcUa_Good);
        ASSERT_EQ(OpcUa_Channel_Disconnect(client.handle()), OpcUa_Good);
        EXPECT_TRUE(endpoint->events().waitFor(eOpcUa_Endpoint_Event_SecureChannelClosed));
    }
    EXPECT_EQ(CountedAllocator::liveBlocks(), before);
}

} // namespace
