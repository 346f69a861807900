#include "opcua_tcpmessage.h"

#include "opcua_binaryencoderinternal.h"

static OpcUa_StatusCode OpcUa_TcpMessage_EncodeLimits(OpcUa_OutputStream* pStream, const OpcUa_TcpMessage_Limits* pLimits)
{
    const OpcUa_UInt32 aValues[] = {pLimits->ProtocolVersion, pLimits->ReceiveBufferSize, pLimits->SendBufferSize,
                                    pLimits->MaxMessageSize, pLimits->MaxChunkCount};
    OpcUa_UInt32 uIndex = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    for (uIndex = 0; uIndex < sizeof(aValues) / sizeof(aValues[0]) && OpcUa_IsGood(uStatus); ++uIndex)
    {
        uStatus = OpcUa_UInt32_BinaryEncode(aValues[uIndex], pStream);
    }
    return uStatus;
}

static OpcUa_StatusCode OpcUa_TcpMessage_DecodeLimits(OpcUa_InputStream* pStream, OpcUa_TcpMessage_Limits* pLimits)
{
    OpcUa_UInt32* apValues[] = {&pLimits->ProtocolVersion, &pLimits->ReceiveBufferSize, &pLimits->SendBufferSize,
                                &pLimits->MaxMessageSize, &pLimits->MaxChunkCount};
    OpcUa_UInt32 uIndex = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    for (uIndex = 0; uIndex < sizeof(apValues) / sizeof(apValues[0]) && OpcUa_IsGood(uStatus); ++uIndex)
    {
        uStatus = OpcUa_UInt32_BinaryDecode(apValues[uIndex], pStream);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_TcpMessage_EncodeHello(OpcUa_OutputStream* pStream,
                                              const OpcUa_TcpMessage_Limits* pLimits,
                                              const OpcUa_String* sEndpointUrl)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pStream == OpcUa_Null || pLimits == OpcUa_Null || sEndpointUrl == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_TcpMessage_EncodeLimits(pStream, pLimits);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_String_BinaryEncode(sEndpointUrl, pStream);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_TcpMessage_DecodeHello(OpcUa_InputStream* pStream,
                                              OpcUa_TcpMessage_Limits* pLimits,
                                              OpcUa_String* sEndpointUrl)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pStream == OpcUa_Null || pLimits == OpcUa_Null || sEndpointUrl == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_TcpMessage_DecodeLimits(pStream, pLimits);
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_String_Clear(sEndpointUrl);
        uStatus = OpcUa_String_BinaryDecode(sEndpointUrl, OPCUA_TCPMESSAGE_MAX_URL_LENGTH, pStream);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_TcpMessage_EncodeAcknowledge(OpcUa_OutputStream* pStream, const OpcUa_TcpMessage_Limits* pLimits)
{
    if (pStream == OpcUa_Null || pLimits == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    return OpcUa_TcpMessage_EncodeLimits(pStream, pLimits);
}

OpcUa_StatusCode OpcUa_TcpMessage_DecodeAcknowledge(OpcUa_InputStream* pStream, OpcUa_TcpMessage_Limits* pLimits)
{
    if (pStream == OpcUa_Null || pLimits == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    return OpcUa_TcpMessage_DecodeLimits(pStream, pLimits);
}

OpcUa_StatusCode OpcUa_TcpMessage_EncodeError(OpcUa_OutputStream* pStream,
                                              OpcUa_StatusCode uError,
                                              const OpcUa_String* sReason)
{
    OpcUa_String nullReason;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_String_Initialize(&nullReason);
    uStatus = OpcUa_UInt32_BinaryEncode(uError, pStream);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_String_BinaryEncode(sReason != OpcUa_Null ? sReason : &nullReason, pStream);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_TcpMessage_DecodeError(OpcUa_InputStream* pStream,
                                              OpcUa_StatusCode* puError,
                                              OpcUa_String* sReason,
                                              OpcUa_UInt32 uMaxReasonLength)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pStream == OpcUa_Null || puError == OpcUa_Null || sReason == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_UInt32_BinaryDecode(puError, pStream);
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_String_Clear(sReason);
        uStatus = OpcUa_String_BinaryDecode(sReason, uMaxReasonLength, pStream);
    }
    return uStatus;
}
