#include "bench_channel.h"

#include "opcua_clientapi.h"

namespace kelvo_bench {

const Security kSecurities[2] = {
    {"None", OpcUa_SecurityPolicy_None, OpcUa_MessageSecurityMode_None},
    {"Basic256Sha256SignAndEncrypt", OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_MessageSecurityMode_SignAndEncrypt},
};

const TestCertificate& serverCertificate()
{
    return testCertificate(2048, 30);
}

const TestCertificate& clientCertificate()
{
    return testCertificate(2048, 40);
}

BenchEndpoint::BenchEndpoint(OpcUa_ServiceType_InvokeFunction* pfnRead)
    : m_read(withInvoke(OpcUa_Read_ServiceType, pfnRead))
{
    m_services[0] = &m_read;
    m_endpoint = std::make_unique<TestEndpoint>(noneAndEncryptedSettings(m_services, &serverCertificate()));
    m_endpoint->trustList().trust(clientCertificate().certificate);
}

namespace {

OpcUa_StatusCode ignoreChannelEvent(OpcUa_Channel, OpcUa_Void*, eOpcUa_Channel_Event, OpcUa_StatusCode,
                                    OpcUa_Channel_SecurityToken*)
{
    return OpcUa_Good;
}

} // namespace

BenchClient::BenchClient()
{
    m_trustList.trust(serverCertificate().certificate);
    OpcUa_Channel_Create(&m_channel, OpcUa_Channel_SerializerType_Binary);
}

BenchClient::~BenchClient()
{
    OpcUa_Channel_Disconnect(m_channel);
    OpcUa_Channel_Delete(&m_channel);
}

OpcUa_StatusCode BenchClient::connect(std::uint16_t port, const Security& security)
{
    OpcUa_ByteString ownCertificate = clientCertificate().certificateValue();
    OpcUa_ByteString ownKey = byteStringOver(clientCertificate().privateKey);
    OpcUa_ByteString peerCertificate = serverCertificate().certificateValue();
    OpcUa_String policyUri;
    OpcUa_String_Initialize(&policyUri);
    OpcUa_String_AttachReadOnly(&policyUri, security.policyUri);
    const bool secured = security.mode != OpcUa_MessageSecurityMode_None;
    OpcUa_Channel_SecurityToken* pToken = nullptr;
    return OpcUa_Channel_Connect(m_channel, kelvo::localUrl(port).c_str(), OpcUa_TransportProfile_UaTcp,
                                 ignoreChannelEvent, nullptr, secured ? &ownCertificate : nullptr,
                                 secured ? &ownKey : nullptr, secured ? &peerCertificate : nullptr,
                                 m_trustList.configuration(), &policyUri, 600000, security.mode, &pToken,
                                 kLongWaitMs);
}

OpcUa_StatusCode BenchClient::readNodes(OpcUa_UInt32 uHandle,
                                        const std::vector<OpcUa_ReadValueId>& nodes,
                                        OpcUa_TimestampsToReturn eTimestamps,
                                        const std::function<bool(OpcUa_Int32, const OpcUa_DataValue*)>& check)
{
    OpcUa_RequestHeader request;
    OpcUa_RequestHeader_Initialize(&request);
    request.RequestHandle = uHandle;
    request.TimeoutHint = kLongWaitMs;
    OpcUa_ResponseHeader header;
    OpcUa_ResponseHeader_Initialize(&header);
    OpcUa_Int32 nResults = 0;
    OpcUa_DataValue* pResults = nullptr;
    OpcUa_Int32 nDiagnostics = 0;
    OpcUa_DiagnosticInfo* pDiagnostics = nullptr;
    OpcUa_StatusCode uStatus =
        OpcUa_ClientApi_Read(m_channel, &request, 0, eTimestamps, static_cast<OpcUa_Int32>(nodes.size()), nodes.data(),
                             &header, &nResults, &pResults, &nDiagnostics, &pDiagnostics);
    if (OpcUa_IsGood(uStatus))
        uStatus = header.ServiceResult;
    if (OpcUa_IsGood(uStatus) && !check(nResults, pResults))
        uStatus = OpcUa_BadUnexpectedError;
    for (OpcUa_Int32 i = 0; i < nResults; i++)
        OpcUa_DataValue_Clear(&pResults[i]);
    OpcUa_Memory_Free(pResults);
    for (OpcUa_Int32 i = 0; i < nDiagnostics; i++)
        OpcUa_DiagnosticInfo_Clear(&pDiagnostics[i]);
    OpcUa_Memory_Free(pDiagnostics);
    OpcUa_ResponseHeader_Clear(&header);
    return uStatus;
}

} // namespace kelvo_bench
