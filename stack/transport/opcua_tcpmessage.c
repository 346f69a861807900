/*
 * Encodes and decodes the bodies of the Hello, Acknowledge and Error messages, and works out and
 * enforces the limits on message size and chunk count. Hello and Acknowledge share one pair of
 * helpers for their five numbers, and Hello adds the endpoint URL. The limits come from the global
 * proxy stub configuration and the buffer size, with 0 meaning no limit, and are checked chunk by
 * chunk against counters the caller keeps for each message. No state is held here between calls.
 */
#include "opcua_tcpmessage.h"

#include "opcua_binaryencoderinternal.h"
#include "opcua_proxystub.h"

/* The smaller of two limits, where 0 stands for none. */
static OpcUa_UInt32 OpcUa_TcpMessage_SmallerLimit(OpcUa_UInt32 uOne, OpcUa_UInt32 uOther)
{
    /* The whole condition before the question mark picks uOther: limits 0 and 5 give 5, 5 and 0
       give 5, 8 and 5 give 5, and two zeros give 0, still no limit. */
    return uOne == 0 || (uOther != 0 && uOther < uOne) ? uOther : uOne;
}

/* The size limit is the smaller of the transport's and the serializer's. The chunk limit is the
   smaller of the configured count and the number of chunks a message of that size needs when each
   one fills the receive buffer. Without a size limit, only the configured count applies. */
OpcUa_Void OpcUa_TcpMessage_GetRequestLimits(OpcUa_UInt32 uReceiveBufferSize,
                                             OpcUa_UInt32* puMaxMessageSize,
                                             OpcUa_UInt32* puMaxChunkCount)
{
    const OpcUa_ProxyStub_Configuration* pConfiguration = &OpcUa_ProxyStub_g_Configuration;
    OpcUa_UInt32 uBodyPerChunk = 0;
    OpcUa_UInt32 uNeeded = 0;

    *puMaxMessageSize = OpcUa_TcpMessage_SmallerLimit((OpcUa_UInt32)pConfiguration->iTcpTransport_MaxMessageLength,
                                                      (OpcUa_UInt32)pConfiguration->iSerializer_MaxMessageSize);
    if (*puMaxMessageSize != 0)
    {
        uBodyPerChunk = OpcUa_TcpMessage_ChunkBodySize(uReceiveBufferSize);
        /* Division rounded up: 2500 bytes at 1000 per chunk give (2500 + 999) / 1000 = 3. The sum
           is formed in 64 bits because a size limit near the 32-bit maximum would wrap. If the
           buffer leaves no room for a body, one chunk per byte is assumed, which also avoids
           dividing by zero. */
        uNeeded = uBodyPerChunk != 0 ? (OpcUa_UInt32)(((OpcUa_UInt64)*puMaxMessageSize + uBodyPerChunk - 1) / uBodyPerChunk)
                                     : *puMaxMessageSize;
    }
    *puMaxChunkCount = OpcUa_TcpMessage_SmallerLimit((OpcUa_UInt32)pConfiguration->iTcpTransport_MaxChunkCount, uNeeded);
}

OpcUa_Void OpcUa_TcpMessage_GetResponseLimits(OpcUa_UInt32 uReceiveBufferSize,
                                              OpcUa_UInt32* puMaxMessageSize,
                                              OpcUa_UInt32* puMaxChunkCount)
{
    /* Capping the buffer at the minimum size makes the computed body per chunk smaller and the
       count needed larger, so a message within the size limit still fits when it comes in chunks
       of only that size. A configured chunk limit can still lower the count. */
    OpcUa_TcpMessage_GetRequestLimits(uReceiveBufferSize < OPCUA_TCPMESSAGE_MIN_BUFFER_SIZE
                                          ? uReceiveBufferSize
                                          : OPCUA_TCPMESSAGE_MIN_BUFFER_SIZE,
                                      puMaxMessageSize, puMaxChunkCount);
}

OpcUa_UInt32 OpcUa_TcpMessage_ChunkBodySize(OpcUa_UInt32 uChunkLength)
{
    /* A chunk no longer than the overhead counts as 0 body bytes; the unsigned subtraction would
       otherwise wrap to a huge size. */
    return uChunkLength > OPCUA_TCPMESSAGE_CHUNK_OVERHEAD ? uChunkLength - OPCUA_TCPMESSAGE_CHUNK_OVERHEAD : 0;
}

/* Call once for each chunk, in order, with the same two counters, which start at 0. With a limit
   of 3 chunks, two intermediate chunks and a final one pass, but a third intermediate chunk fails
   at once. The final chunk resets both counters, even when it fails, so the next message starts
   afresh. If both limits are exceeded, the chunk count is the one named. */
OpcUa_StatusCode OpcUa_TcpMessage_CountChunk(OpcUa_Boolean bFinal,
                                             OpcUa_UInt32 uChunkLength,
                                             OpcUa_UInt32 uMaxChunkCount,
                                             OpcUa_UInt32 uMaxMessageSize,
                                             OpcUa_UInt32* puChunks,
                                             OpcUa_UInt32* puMessageSize,
                                             const OpcUa_CharA** pszExceeded)
{
    /* Both sums use 64 bits so that a counter already held at the 32-bit maximum still exceeds any
       limit instead of wrapping to a small value. */
    const OpcUa_UInt64 uChunks = (OpcUa_UInt64)*puChunks + 1;
    const OpcUa_UInt64 uSize = (OpcUa_UInt64)*puMessageSize + OpcUa_TcpMessage_ChunkBodySize(uChunkLength);
    /* An intermediate chunk at the limit leaves no room for the final one. */
    const OpcUa_Boolean bTooMany = uMaxChunkCount != 0 && (bFinal ? uChunks > uMaxChunkCount : uChunks >= uMaxChunkCount);
    /* A message of exactly the limit passes; one byte more fails. */
    const OpcUa_Boolean bTooLarge = uMaxMessageSize != 0 && uSize > uMaxMessageSize;

    *pszExceeded = bTooMany ? "Chunk count" : bTooLarge ? "Message size" : OpcUa_Null;
    /* Past a limit the counts go on, so that the rest of the message fails
     * as well, up to its final chunk. */
    *puChunks = bFinal ? 0 : uChunks < OpcUa_UInt32_Max ? (OpcUa_UInt32)uChunks : OpcUa_UInt32_Max;
    *puMessageSize = bFinal ? 0 : uSize < OpcUa_UInt32_Max ? (OpcUa_UInt32)uSize : OpcUa_UInt32_Max;
    return bTooMany || bTooLarge ? OpcUa_BadTcpMessageTooLarge : OpcUa_Good;
}

static OpcUa_StatusCode OpcUa_TcpMessage_EncodeLimits(OpcUa_OutputStream* pStream, const OpcUa_TcpMessage_Limits* pLimits)
{
    /* The array order is the order on the wire and has to match the one in DecodeLimits. */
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

    /* Stops at the first value that cannot be read, so after a failure the earlier fields are
       already overwritten and the later ones unchanged. */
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
    OpcUa_UInt32 uPosition = 0;
    OpcUa_Int32 iLength = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pStream == OpcUa_Null || pLimits == OpcUa_Null || sEndpointUrl == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The caller's string must already be initialised. It is emptied before anything is read, so a
       failure before the URL itself is decoded leaves it empty rather than holding an old URL. */
    OpcUa_String_Clear(sEndpointUrl);
    uStatus = OpcUa_TcpMessage_DecodeLimits(pStream, pLimits);
    if (OpcUa_IsGood(uStatus))
    {
        /* The length is read ahead of the string to give an overlong URL its own status. The
           position is kept because the string decoder reads the same length again, so the stream
           has to support going back. */
        uStatus = OpcUa_Stream_GetPosition(pStream, &uPosition);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The peer learns that it is the URL that is refused, not any
         * decoding fault. */
        uStatus = OpcUa_Int32_BinaryDecode(&iLength, pStream);
    }
    /* The comparison is signed, so a negative length, such as the -1 of a null string, passes on
       to the string decoder. A URL of exactly the maximum length is accepted. */
    if (OpcUa_IsGood(uStatus) && iLength > (OpcUa_Int32)OPCUA_TCPMESSAGE_MAX_URL_LENGTH)
    {
        return OpcUa_BadTcpEndpointUrlInvalid;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Stream_SetPosition(pStream, uPosition);
    }
    if (OpcUa_IsGood(uStatus))
    {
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

/* The bytes of the reason an Error message of at most uMaxMessageSize bytes
 * carries. */
static OpcUa_UInt32 OpcUa_TcpMessage_ErrorReasonLength(const OpcUa_String* sReason, OpcUa_UInt32 uMaxMessageSize)
{
    /* Here 0 is not "no limit": a maximum at or below the minimum Error size leaves no room for a
       reason, while one 10 bytes above it leaves 10. */
    OpcUa_UInt32 uRoom = uMaxMessageSize > OPCUA_TCPMESSAGE_MIN_ERROR_SIZE
                             ? uMaxMessageSize - OPCUA_TCPMESSAGE_MIN_ERROR_SIZE
                             : 0;

    if (uRoom > OPCUA_TCPMESSAGE_MAX_REASON_LENGTH)
    {
        uRoom = OPCUA_TCPMESSAGE_MAX_REASON_LENGTH;
    }
    return OpcUa_StringA_CutSize(OpcUa_String_GetRawString(sReason), OpcUa_String_StrSize(sReason), uRoom);
}

OpcUa_StatusCode OpcUa_TcpMessage_EncodeError(OpcUa_OutputStream* pStream,
                                              OpcUa_StatusCode uError,
                                              const OpcUa_String* sReason,
                                              OpcUa_UInt32 uMaxMessageSize)
{
    OpcUa_UInt32 uLength = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_UInt32_BinaryEncode(uError, pStream);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* A null reason is encoded as length -1 with no bytes after it, which keeps it distinct from a
       reason cut to nothing, encoded as length 0. */
    if (OpcUa_String_IsNull(sReason))
    {
        return OpcUa_Int32_BinaryEncode(-1, pStream);
    }
    uLength = OpcUa_TcpMessage_ErrorReasonLength(sReason, uMaxMessageSize);
    /* Length and bytes are written separately because the reason may be cut: the prefix has to
       state the cut length, not that of the whole string. */
    uStatus = OpcUa_Int32_BinaryEncode((OpcUa_Int32)uLength, pStream);
    if (OpcUa_IsGood(uStatus) && uLength > 0)
    {
        uStatus = OpcUa_Stream_Write(pStream, (const OpcUa_Byte*)OpcUa_String_GetRawString(sReason), uLength);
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
        /* The old reason is cleared only after the error code was read, so if that fails the
           caller's string is unchanged. The caller sets the longest reason accepted. */
        OpcUa_String_Clear(sReason);
        uStatus = OpcUa_String_BinaryDecode(sReason, uMaxReasonLength, pStream);
    }
    return uStatus;
}
