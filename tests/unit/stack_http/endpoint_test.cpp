// A server endpoint of this stack opened on an "http:" URL, called by this
// stack's HTTP connection with encoded service requests: GetEndpoints and a
// Read answered by installed services, the pseudo channel behind them, and
// the URLs and profiles an HTTP endpoint refuses.
#include "connection_owner.h"
#include "opcua_binarydecoder.h"
#include "opcua_binaryencoder.h"
#include "opcua_encodeableobject.h"
#include "opcua_endpoint.h"
#include "opcua_p_cryptofactory.h"
#include "opcua_proxystub.h"
#include "opcua_serverapi.h"
#include "rawpeer.h"
#include "tcp_fixture.h"

namespace {

using namespace kelvo;

constexpr OpcUa_Int32 kFirstValue = 4711;

// What the services saw of the call they answered.
struct Seen
{
    std::mutex mutex;
    OpcUa_UInt32 channelId = 0xFFFFFFFFu;
    std::string policy;
    OpcUa_UInt16 modes = 0;
    std::string endpointUrl;
};
Seen g_seen;

void noteCall(OpcUa_Endpoint endpoint, OpcUa_Handle context)
{
    OpcUa_UInt32 channelId = 0;
    OpcUa_Endpoint_SecurityPolicyConfiguration policy;
    OpcUa_Endpoint_GetMessageSecureChannelId(endpoint, context, &channelId);
    const OpcUa_StatusCode status = OpcUa_Endpoint_GetMessageSecureChannelSecurityPolicy(endpoint, context, &policy);
    std::lock_guard<std::mutex> lock(g_seen.mutex);
    g_seen.channelId = channelId;
    g_seen.policy = status == OpcUa_Good ? OpcUa_String_GetRawString(&policy.SecurityPolicyUri) : "failed";
    g_seen.modes = status == OpcUa_Good ? policy.MessageSecurityModes : 0;
}

OpcUa_StatusCode getEndpoints(OpcUa_Endpoint endpoint, OpcUa_Handle context, const OpcUa_RequestHeader* requestHeader,
                              const OpcUa_String* endpointUrl, OpcUa_Int32, const OpcUa_String*, OpcUa_Int32,
                              const OpcUa_String*, OpcUa_ResponseHeader* responseHeader, OpcUa_Int32* count,
                              OpcUa_EndpointDescription** endpoints)
{
    noteCall(endpoint, context);
    {
        std::lock_guard<std::mutex> lock(g_seen.mutex);
        g_seen.endpointUrl = OpcUa_String_IsNull(endpointUrl) ? "" : OpcUa_String_GetRawString(endpointUrl);
    }
    responseHeader->RequestHandle = requestHeader->RequestHandle;
    *endpoints = static_cast<OpcUa_EndpointDescription*>(OpcUa_Memory_Alloc(sizeof(OpcUa_EndpointDescription)));
    OpcUa_EndpointDescription_Initialize(*endpoints);
    OpcUa_String_AttachCopy(&(*endpoints)->EndpointUrl, OpcUa_String_GetRawString(endpointUrl));
    OpcUa_String_AttachCopy(&(*endpoints)->SecurityPolicyUri, OpcUa_SecurityPolicy_None);
    OpcUa_String_AttachCopy(&(*endpoints)->TransportProfileUri, OpcUa_TransportProfile_HttpsBinary);
    (*endpoints)->SecurityMode = 1;
    *count = 1;
    return OpcUa_Good;
}

OpcUa_StatusCode read(OpcUa_Endpoint endpoint, OpcUa_Handle context, const OpcUa_RequestHeader* requestHeader,
                      OpcUa_Double, OpcUa_TimestampsToReturn, OpcUa_Int32 nodeCount, const OpcUa_ReadValueId*,
                      OpcUa_ResponseHeader* responseHeader, OpcUa_Int32* resultCount, OpcUa_DataValue** results,
                      OpcUa_Int32*, OpcUa_DiagnosticInfo**)
{
    noteCall(endpoint, context);
    responseHeader->RequestHandle = requestHeader->RequestHandle;
    *results = static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue) * std::size_t(nodeCount)));
    for (OpcUa_Int32 i = 0; i < nodeCount; ++i) {
        OpcUa_DataValue_Initialize(&(*results)[i]);
        (*results)[i].Value.Datatype = OpcUaType_Int32;
        (*results)[i].Value.Value.Int32 = kFirstValue + i;
    }
    *resultCount = nodeCount;
    return OpcUa_Good;
}

template <typename Function>
OpcUa_ServiceType withInvoke(const OpcUa_ServiceType& service, Function* function)
{
    OpcUa_ServiceType record = service;
    record.Invoke = reinterpret_cast<OpcUa_ServiceType_InvokeFunction*>(function);
    return record;
}

// Endpoint events, kept.
struct EndpointEvents
{
    static OpcUa_StatusCode callback(OpcUa_Endpoint, OpcUa_Void* data, eOpcUa_Endpoint_Event event, OpcUa_StatusCode,
                                     OpcUa_UInt32 channelId, OpcUa_Handle*, OpcUa_ByteString*, OpcUa_String*,
                                     OpcUa_UInt16, OpcUa_UInt32)
    {
        static_cast<EndpointEvents*>(data)->log.add({int(event), channelId});
        return OpcUa_Good;
    }
    EventLog<std::pair<int, OpcUa_UInt32>> log;
};

class HttpEndpointTest : public TcpTest
{
protected:
    void SetUp() override
    {
        TcpTest::SetUp();
        ASSERT_EQ(OpcUa_BinaryEncoder_Create(&m_encoder), OpcUa_Good);
        ASSERT_EQ(OpcUa_BinaryDecoder_Create(&m_decoder), OpcUa_Good);
    }
    void TearDown() override
    {
        OpcUa_Connection_Delete(&m_connection);
        if (m_endpoint != nullptr)
            OpcUa_Endpoint_Close(m_endpoint);
        OpcUa_Endpoint_Delete(&m_endpoint);
        OpcUa_Encoder_Delete(&m_encoder);
        OpcUa_Decoder_Delete(&m_decoder);
        TcpTest::TearDown();
    }

    // An endpoint with the two services on a free port, and a connection to
    // it.
    void open()
    {
        m_services[0] = &m_getEndpoints;
        m_services[1] = &m_read;
        ASSERT_EQ(OpcUa_Endpoint_Create(&m_endpoint, OpcUa_Endpoint_SerializerType_Binary, m_services), OpcUa_Good);
        OpcUa_StatusCode status = OpcUa_Bad;
        // Another test may take the port between the probe and the bind.
        for (int attempt = 0; attempt < 5 && status != OpcUa_Good; ++attempt) {
            m_url = "http://127.0.0.1:" + std::to_string(RawListener(false).port()) + "/UA/Server";
            status = OpcUa_Endpoint_Open(m_endpoint, m_url.c_str(), OpcUa_TransportProfile_HttpsBinary,
                                         EndpointEvents::callback, &m_events, nullptr, nullptr, nullptr, 0, nullptr);
        }
        ASSERT_EQ(status, OpcUa_Good);
        ASSERT_EQ(OpcUa_HttpsConnection_Create(&m_connection), OpcUa_Good);
        OpcUa_ClientCredential credential{};
        credential.pRequestedSecurityPolicyUri =
            reinterpret_cast<OpcUa_String*>(const_cast<char*>("http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256"));
        ASSERT_EQ(OpcUa_Connection_Connect(m_connection, reinterpret_cast<OpcUa_String*>(const_cast<char*>(m_url.c_str())),
                                           &credential, 5000, ConnectionOwner::notify, &m_client),
                  OpcUa_GoodCompletesAsynchronously);
        ASSERT_TRUE(m_client.waitForEvent(OpcUa_ConnectionEvent_Connect));
    }

    // Sends the request, encoded as a client channel encodes it, and decodes
    // the response; *response is of *type, which the caller deletes.
    void call(void* request, OpcUa_EncodeableType* requestType, void** response, OpcUa_EncodeableType** type)
    {
        *response = nullptr;
        *type = nullptr;
        OpcUa_OutputStream* stream = nullptr;
        ASSERT_EQ(OpcUa_Connection_BeginSendRequest(m_connection, &stream), OpcUa_Good);
        OpcUa_MessageContext context;
        OpcUa_MessageContext_Initialize(&context);
        context.NamespaceUris = &OpcUa_ProxyStub_g_NamespaceUris;
        context.KnownTypes = &OpcUa_ProxyStub_g_EncodeableTypes;
        OpcUa_Encoder* encoder = nullptr;
        ASSERT_EQ(m_encoder->Open(m_encoder, stream, &context, &encoder), OpcUa_Good);
        ASSERT_EQ(encoder->WriteMessage(encoder, request, requestType), OpcUa_Good);
        OpcUa_Encoder_Close(m_encoder, &encoder);
        OpcUa_MessageContext_Clear(&context);
        m_decoded = {nullptr, nullptr, OpcUa_Bad, this};
        const std::size_t before = m_client.completions();
        ASSERT_EQ(OpcUa_Connection_EndSendRequest(m_connection, &stream, 10000, decodeResponse, &m_decoded), OpcUa_Good);
        ASSERT_TRUE(m_client.waitForCompletion(nullptr, before + 1));
        ASSERT_EQ(m_decoded.status, OpcUa_Good);
        *response = m_decoded.object;
        *type = m_decoded.type;
    }

    struct Decoded
    {
        void* object;
        OpcUa_EncodeableType* type;
        OpcUa_StatusCode status;
        HttpEndpointTest* test;
    };

    // The connection's response callback, as the channel decodes.
    static OpcUa_StatusCode decodeResponse(OpcUa_Connection* connection, OpcUa_Void* data, OpcUa_StatusCode status,
                                           OpcUa_InputStream** stream)
    {
        auto* decoded = static_cast<Decoded*>(data);
        decoded->status = status;
        if (status == OpcUa_Good && stream != nullptr && *stream != nullptr) {
            OpcUa_MessageContext context;
            OpcUa_MessageContext_Initialize(&context);
            context.NamespaceUris = &OpcUa_ProxyStub_g_NamespaceUris;
            context.KnownTypes = &OpcUa_ProxyStub_g_EncodeableTypes;
            OpcUa_Decoder* decoder = nullptr;
            OpcUa_Decoder* instance = decoded->test->m_decoder;
            decoded->status = instance->Open(instance, *stream, &context, &decoder);
            if (decoded->status == OpcUa_Good)
                decoded->status = decoder->ReadMessage(decoder, &decoded->type, &decoded->object);
            OpcUa_Decoder_Close(instance, &decoder);
            OpcUa_MessageContext_Clear(&context);
        }
        return ConnectionOwner::response(connection, &decoded->test->m_client, status, stream);
    }

    OpcUa_ServiceType m_getEndpoints = withInvoke(OpcUa_GetEndpoints_ServiceType, getEndpoints);
    OpcUa_ServiceType m_read = withInvoke(OpcUa_Read_ServiceType, read);
    OpcUa_ServiceType* m_services[3] = {nullptr, nullptr, nullptr};
    OpcUa_Endpoint m_endpoint = nullptr;
    EndpointEvents m_events;
    std::string m_url;
    OpcUa_Encoder* m_encoder = nullptr;
    OpcUa_Decoder* m_decoder = nullptr;
    OpcUa_Connection* m_connection = nullptr;
    ConnectionOwner m_client;
    Decoded m_decoded{};
};

TEST_F(HttpEndpointTest, GetEndpointsThenAReadAreAnsweredOverHttp)
{
    open();
    OpcUa_GetEndpointsRequest endpointsRequest;
    OpcUa_GetEndpointsRequest_Initialize(&endpointsRequest);
    endpointsRequest.RequestHeader.RequestHandle = 11;
    OpcUa_String_AttachCopy(&endpointsRequest.EndpointUrl, m_url.c_str());
    void* response = nullptr;
    OpcUa_EncodeableType* type = nullptr;
    call(&endpointsRequest, &OpcUa_GetEndpointsRequest_EncodeableType, &response, &type);
    OpcUa_GetEndpointsRequest_Clear(&endpointsRequest);
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->TypeId, OpcUa_GetEndpointsResponse_EncodeableType.TypeId);
    auto* endpoints = static_cast<OpcUa_GetEndpointsResponse*>(response);
    EXPECT_EQ(endpoints->ResponseHeader.RequestHandle, 11u);
    ASSERT_EQ(endpoints->NoOfEndpoints, 1);
    EXPECT_STREQ(OpcUa_String_GetRawString(&endpoints->Endpoints[0].EndpointUrl), m_url.c_str());
    EXPECT_STREQ(OpcUa_String_GetRawString(&endpoints->Endpoints[0].TransportProfileUri),
                 OpcUa_TransportProfile_HttpsBinary);
    OpcUa_EncodeableObject_Delete(type, &response);

    OpcUa_ReadRequest readRequest;
    OpcUa_ReadRequest_Initialize(&readRequest);
    readRequest.RequestHeader.RequestHandle = 12;
    OpcUa_ReadValueId nodes[2];
    for (OpcUa_ReadValueId& node : nodes) {
        OpcUa_ReadValueId_Initialize(&node);
        node.AttributeId = 13;
    }
    readRequest.NoOfNodesToRead = 2;
    readRequest.NodesToRead = nodes;
    call(&readRequest, &OpcUa_ReadRequest_EncodeableType, &response, &type);
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->TypeId, OpcUa_ReadResponse_EncodeableType.TypeId);
    auto* values = static_cast<OpcUa_ReadResponse*>(response);
    EXPECT_EQ(values->ResponseHeader.RequestHandle, 12u);
    ASSERT_EQ(values->NoOfResults, 2);
    EXPECT_EQ(values->Results[0].Value.Value.Int32, kFirstValue);
    EXPECT_EQ(values->Results[1].Value.Value.Int32, kFirstValue + 1);
    OpcUa_EncodeableObject_Delete(type, &response);

    // No secure channel: id 0, and the policy is None whatever the client
    // named in its header.
    std::lock_guard<std::mutex> lock(g_seen.mutex);
    EXPECT_EQ(g_seen.channelId, 0u);
    EXPECT_EQ(g_seen.policy, OpcUa_SecurityPolicy_None);
    EXPECT_EQ(g_seen.modes, OpcUa_Endpoint_SecurityMode_None);
    EXPECT_EQ(g_seen.endpointUrl, m_url);
}

TEST_F(HttpEndpointTest, ThePseudoChannelOpensAndClosesWithTheEndpoint)
{
    open();
    std::pair<int, OpcUa_UInt32> event;
    ASSERT_TRUE(m_events.log.waitFor(
        [](const std::pair<int, OpcUa_UInt32>& e) { return e.first == eOpcUa_Endpoint_Event_SecureChannelOpened; },
        &event));
    EXPECT_EQ(event.second, 0u);
    ASSERT_EQ(OpcUa_Endpoint_Close(m_endpoint), OpcUa_Good);
    EXPECT_TRUE(m_events.log.waitFor(
        [](const std::pair<int, OpcUa_UInt32>& e) { return e.first == eOpcUa_Endpoint_Event_SecureChannelClosed; }));
}

TEST_F(HttpEndpointTest, OnlyPlainHttpWithTheBinaryProfileIsOpened)
{
    struct Case
    {
        const char* url;
        const char* profile;
    } cases[] = {
        {"https://127.0.0.1:0/", OpcUa_TransportProfile_HttpsBinary},
        {"http://127.0.0.1:0/", OpcUa_TransportProfile_UaTcp},
        {"http://127.0.0.1:0/", "http://opcfoundation.org/UA-Profile/Transport/https-uasoapxml-uabinary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.profile);
        OpcUa_Endpoint endpoint = nullptr;
        ASSERT_EQ(OpcUa_Endpoint_Create(&endpoint, OpcUa_Endpoint_SerializerType_Binary, nullptr), OpcUa_Good);
        EXPECT_EQ(OpcUa_Endpoint_Open(endpoint, c.url, c.profile, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
                  OpcUa_BadNotSupported);
        OpcUa_Endpoint_Delete(&endpoint);
    }
}

} // namespace
