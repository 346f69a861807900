#include "underlyingserver.h"

#include <QTcpServer>

#include <chrono>
#include <cstring>

#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_p_cryptofactory.h"
#include "opcua_p_pkifactory.h"
#include "opcua_types.h"
#include "opcua_pki.h"
#include "opcua_statuscodes.h"

namespace
{
// The begin callbacks get no user pointer, so the constructor sets this before the endpoint can
// open and the destructor clears it after the endpoint is deleted.
UnderlyingServer* s_pServer = nullptr;

OpcUa_ServiceType s_readService = {};
OpcUa_ServiceType s_getEndpointsService = {};
// The null entry ends the list for OpcUa_Endpoint_Create.
OpcUa_ServiceType* s_services[] = {&s_getEndpointsService, &s_readService, nullptr};

// The copy includes the terminating zero and comes from the stack's allocator, as m_pkiConfig owns
// it and is cleared with the stack's own function.
OpcUa_StringA heapText(const char* text)
{
    const size_t length = std::strlen(text) + 1;
    auto* copy = static_cast<OpcUa_StringA>(OpcUa_Memory_Alloc(length));
    std::memcpy(copy, text, length);
    return copy;
}
} // namespace

UnderlyingServer::UnderlyingServer()
{
    s_pServer = this;
    s_readService.RequestTypeId = OpcUa_ReadRequest_EncodeableType.TypeId;
    s_readService.ResponseType = &OpcUa_ReadResponse_EncodeableType;
    s_readService.BeginInvoke = &UnderlyingServer::beginRead;
    s_getEndpointsService.RequestTypeId = OpcUa_GetEndpointsRequest_EncodeableType.TypeId;
    s_getEndpointsService.ResponseType = &OpcUa_GetEndpointsResponse_EncodeableType;
    s_getEndpointsService.BeginInvoke = &UnderlyingServer::beginGetEndpoints;
    OpcUa_CertificateStoreConfiguration_Initialize(&m_pkiConfig);
    m_pkiConfig.strPkiType = heapText(OpcUa_PKI_Type_None);
    std::memset(&m_policy, 0, sizeof(m_policy));
    OpcUa_String_Initialize(&m_policy.SecurityPolicyUri);
    // Attached without a copy, which works because the policy constant outlives the server.
    OpcUa_String_AttachReadOnly(&m_policy.SecurityPolicyUri, OpcUa_SecurityPolicy_None);
    m_policy.MessageSecurityModes = OpcUa_Endpoint_SecurityMode_None;
    if (OpcUa_Endpoint_Create(&m_hEndpoint, OpcUa_Endpoint_SerializerType_Binary, s_services) != OpcUa_Good)
        return;
    // Another test may take the port between the probe and the open.
    for (int attempt = 0; attempt < 5 && !m_bOpen; ++attempt) {
        // Port 0 lets the system pick a free port. The probe must close before the endpoint can
        // bind that port, and each retry picks a new one, so m_url names the last port tried.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_url = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        const QByteArray url = m_url.toUtf8();
        m_bOpen = OpcUa_Endpoint_Open(m_hEndpoint, url.constData(), OpcUa_TransportProfile_UaTcp,
                                      &UnderlyingServer::onEvent, this, nullptr, nullptr, &m_pkiConfig, 1, &m_policy)
                  == OpcUa_Good;
    }
}

UnderlyingServer::~UnderlyingServer()
{
    if (m_hEndpoint) {
        OpcUa_Endpoint_Close(m_hEndpoint);
        // Cancelling needs the endpoint handle, so it comes before the delete. The list is swapped
        // out first so that the mutex is not held during calls into the stack.
        std::vector<HeldCall> held;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            held.swap(m_held);
        }
        for (HeldCall& call : held)
            OpcUa_Endpoint_CancelSendResponse(m_hEndpoint, OpcUa_BadShutdown, nullptr, &call.callContext);
        OpcUa_Endpoint_Delete(&m_hEndpoint);
    }
    OpcUa_String_Clear(&m_policy.SecurityPolicyUri);
    OpcUa_CertificateStoreConfiguration_Clear(&m_pkiConfig);
    s_pServer = nullptr;
}

// Counts held calls of both kinds, including those that arrived before the wait began; false after
// 60 seconds with fewer than count.
bool UnderlyingServer::waitForHeld(size_t count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_held.size() >= count; });
}

void UnderlyingServer::release()
{
    // Answers are sent after the lock is dropped. With a Read, a GetEndpoints and a Read held, two
    // are answered and the GetEndpoints stays in m_held.
    std::vector<HeldCall> held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (it->answerable) {
                held.push_back(*it);
                it = m_held.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const HeldCall& call : held)
        answer(call.callContext, call.requestHandle, call.nodes);
}

OpcUa_StatusCode UnderlyingServer::beginGetEndpoints(OpcUa_Endpoint,
                                                     OpcUa_Handle callContext,
                                                     OpcUa_Void**,
                                                     OpcUa_EncodeableType*)
{
    UnderlyingServer* server = s_pServer;
    {
        std::lock_guard<std::mutex> lock(server->m_mutex);
        // Marked not answerable, so release() passes over it and the handle and node count can
        // stay 0.
        server->m_held.push_back({callContext, 0, 0, false});
    }
    server->m_changed.notify_all();
    return OpcUa_Good;
}

OpcUa_StatusCode UnderlyingServer::beginRead(OpcUa_Endpoint,
                                             OpcUa_Handle callContext,
                                             OpcUa_Void** request,
                                             OpcUa_EncodeableType*)
{
    UnderlyingServer* server = s_pServer;
    const auto* read = static_cast<const OpcUa_ReadRequest*>(*request);
    const OpcUa_UInt32 handle = read->RequestHeader.RequestHandle;
    // MaxAge is a double, cut to an int here; any value other than Fault or Hold gets a normal
    // answer.
    switch (static_cast<int>(read->MaxAge)) {
    case Fault: {
        void* fault = nullptr;
        OpcUa_EncodeableObject_Create(&OpcUa_ServiceFault_EncodeableType, &fault);
        auto* header = &static_cast<OpcUa_ServiceFault*>(fault)->ResponseHeader;
        header->RequestHandle = handle;
        header->ServiceResult = OpcUa_BadSessionIdInvalid;
        header->Timestamp = OpcUa_DateTime_UtcNow();
        // The send status is Good because the fault travels as an ordinary response message; the
        // Bad status is in its header. A Read with handle 71 gets a ServiceFault with handle 71.
        OpcUa_Endpoint_EndSendResponse(server->m_hEndpoint, &callContext, OpcUa_Good, fault,
                                       &OpcUa_ServiceFault_EncodeableType);
        OpcUa_EncodeableObject_Delete(&OpcUa_ServiceFault_EncodeableType, &fault);
        break;
    }
    case Hold: {
        {
            std::lock_guard<std::mutex> lock(server->m_mutex);
            // Keeps just what answer() needs later, not the request itself.
            server->m_held.push_back({callContext, handle, read->NoOfNodesToRead, true});
        }
        server->m_changed.notify_all();
        break;
    }
    default:
        server->answer(callContext, handle, read->NoOfNodesToRead);
    }
    return OpcUa_Good;
}

// Gives one Int32 ReadValue per requested node, whichever nodes they are: three nodes give three
// equal results, none gives a null array.
void UnderlyingServer::answer(OpcUa_Handle callContext, OpcUa_UInt32 requestHandle, OpcUa_Int32 nodes)
{
    OpcUa_ReadResponse response;
    OpcUa_ReadResponse_Initialize(&response);
    response.ResponseHeader.RequestHandle = requestHandle;
    response.ResponseHeader.Timestamp = OpcUa_DateTime_UtcNow();
    response.NoOfResults = nodes;
    // Allocated with the stack's allocator because OpcUa_ReadResponse_Clear frees the array below.
    response.Results = nodes > 0 ? static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(nodes * sizeof(OpcUa_DataValue)))
                                 : nullptr;
    for (OpcUa_Int32 i = 0; i < nodes; ++i) {
        OpcUa_DataValue_Initialize(&response.Results[i]);
        response.Results[i].Value.Datatype = OpcUaType_Int32;
        response.Results[i].Value.Value.Int32 = ReadValue;
    }
    OpcUa_Endpoint_EndSendResponse(m_hEndpoint, &callContext, OpcUa_Good, &response,
                                   &OpcUa_ReadResponse_EncodeableType);
    OpcUa_ReadResponse_Clear(&response);
}

// Returns Good for every endpoint event, so none of them is refused here.
OpcUa_StatusCode UnderlyingServer::onEvent(OpcUa_Endpoint,
                                           OpcUa_Void*,
                                           eOpcUa_Endpoint_Event,
                                           OpcUa_StatusCode,
                                           OpcUa_UInt32,
                                           OpcUa_Handle*,
                                           OpcUa_ByteString*,
                                           OpcUa_String*,
                                           OpcUa_UInt16,
                                           OpcUa_UInt32)
{
    return OpcUa_Good;
}
