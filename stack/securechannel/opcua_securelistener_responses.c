/*
 * Turns a received request into an output stream for its response, and ends that response by
 * sending it, replacing it with a fault or aborting it. Begin finds the channel from the request,
 * counts one more active response on it and wraps a transport stream in a secure one; End or Abort
 * takes the count down again and finishes both streams. The count, the state and the transport
 * connection belong to the channel and are read under its StateMutex, which is released before the
 * transport is called. Once a response is out of the way, a held-back OpenSecureChannel response
 * gets its chance to go.
 */
#include "opcua_securelistener_responses.h"

#include <string.h>

#include "opcua_binaryencoder.h"
#include "opcua_binaryencoderinternal.h"
#include "opcua_core.h"
#include "opcua_messagecontext.h"
#include "opcua_proxystub.h"
#include "opcua_securelistener_opensecurechannel.h"
#include "opcua_trace.h"
#include "opcua_types.h"

/* The record of the secure stream of the given direction the pointer
 * holds, or null. */
static OpcUa_SecureStream* OpcUa_SecureListener_StreamRecord(OpcUa_Stream** ppStream, OpcUa_StreamType eType)
{
    OpcUa_Stream* pStream = ppStream != OpcUa_Null ? *ppStream : OpcUa_Null;
    OpcUa_SecureStream* pSecureStream = OpcUa_Null;

    /* The handle is read as a secure stream record only after the direction matches; the signature
       then turns away streams of another kind. The callers answer a null result with
       BadInvalidArgument. */
    if (pStream == OpcUa_Null || pStream->Handle == OpcUa_Null || pStream->Type != eType)
    {
        return OpcUa_Null;
    }
    pSecureStream = (OpcUa_SecureStream*)pStream->Handle;
    return pSecureStream->SanityCheck == OpcUa_SecureStream_Signature ? pSecureStream : OpcUa_Null;
}

/* One response of the channel less; false when none was counted. */
static OpcUa_Boolean OpcUa_SecureListener_EndActiveStream(OpcUa_SecureChannel* pChannel, const OpcUa_CharA* szFormat)
{
    OpcUa_Boolean bCounted = OpcUa_False;

    /* The test and the decrement happen under one lock, so two responses ending together cannot
       take the count below zero. The format must take two unsigned values, the remaining count and
       then the channel id. */
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    if (pChannel->ActiveOutputStreams > 0)
    {
        pChannel->ActiveOutputStreams--;
        bCounted = OpcUa_True;
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, szFormat, pChannel->ActiveOutputStreams, pChannel->SecureChannelId);
    }
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    return bCounted;
}

/* The owner of a response given up learns so from the result: it is told
 * nothing later. */
static OpcUa_Void OpcUa_SecureListener_ForgetReport(OpcUa_OutputStream* pStream)
{
    OpcUa_SecureStream* pSecureStream = (OpcUa_SecureStream*)pStream->Handle;

    pSecureStream->MessageSent = OpcUa_Null;
    pSecureStream->MessageSentContext = OpcUa_Null;
}

/* A response body starts with its type's NodeId (numeric in namespace 0:
 * the two-, four- or seven-byte form), then the ResponseHeader's Timestamp
 * and RequestHandle. The handle read from it, or 0 when the bytes do not
 * say. */
static OpcUa_UInt32 OpcUa_SecureListener_RequestHandleOf(const OpcUa_Byte* pBody, OpcUa_UInt32 uCount)
{
    static const OpcUa_UInt32 aNodeIdSizes[] = {2, 4, 7};
    OpcUa_UInt32 uOffset = 0;

    /* The first byte is the NodeId's encoding and serves as the index into the size table; 3 and
       above are forms not handled here. The empty body is tested first because that byte would not
       exist. */
    if (uCount == 0 || pBody[0] >= sizeof(aNodeIdSizes) / sizeof(aNodeIdSizes[0]))
    {
        return 0;
    }
    /* The 8 is the size of the Timestamp. For a first byte of 1 the offset is 4 + 8 = 12, so at
       least 16 bytes are needed and the handle lies in bytes 12 to 15. */
    uOffset = aNodeIdSizes[pBody[0]] + 8u;
    if (uCount < uOffset + 4u)
    {
        return 0;
    }
    /* The handle is little-endian: bytes 2A 01 00 00 give 0x2A + 0x100 = 298. */
    return (OpcUa_UInt32)pBody[uOffset] | ((OpcUa_UInt32)pBody[uOffset + 1] << 8) |
           ((OpcUa_UInt32)pBody[uOffset + 2] << 16) | ((OpcUa_UInt32)pBody[uOffset + 3] << 24);
}

/* A response too large for the client, of which nothing went out, is
 * answered in its place by a ServiceFault with BadResponseTooLarge for the
 * same request: the client reads the failure of that one call and its
 * channel goes on. The fault is an answer like any other: should it wait in
 * the channel's queue, its owner is told once, with BadResponseTooLarge
 * when it went out. */
static OpcUa_StatusCode OpcUa_SecureListener_SendResponseTooLarge(OpcUa_OutputStream* pStream)
{
    /* Room for the start of the discarded body. The longest form handled needs 7 + 8 + 4 = 19
       bytes, so 32 are enough to reach the request handle. */
    OpcUa_Byte head[32];
    OpcUa_UInt32 uCount = sizeof(head);
    OpcUa_ServiceFault fault;
    OpcUa_MessageContext context;
    OpcUa_Encoder* pEncoder = OpcUa_Null;
    OpcUa_Encoder* hEncoder = OpcUa_Null;
    /* Restarting comes first, since the fault is written to the same stream and the old body's
       first bytes are needed for the request handle. uCount goes in as the capacity and afterwards
       bounds what is read from head. */
    OpcUa_StatusCode uStatus = OpcUa_SecureStream_Restart(pStream, head, &uCount);

    ((OpcUa_SecureStream*)pStream->Handle)->MessageSentStatus = OpcUa_BadResponseTooLarge;
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    OpcUa_ServiceFault_Initialize(&fault);
    fault.ResponseHeader.Timestamp = OpcUa_DateTime_UtcNow();
    /* The client matches the fault to its call by this handle; it is 0 when the old body was too
       short to hold one. */
    fault.ResponseHeader.RequestHandle = OpcUa_SecureListener_RequestHandleOf(head, uCount);
    fault.ResponseHeader.ServiceResult = OpcUa_BadResponseTooLarge;
    OpcUa_MessageContext_Initialize(&context);
    context.NamespaceUris = &OpcUa_ProxyStub_g_NamespaceUris;
    context.KnownTypes = &OpcUa_ProxyStub_g_EncodeableTypes;
    uStatus = OpcUa_BinaryEncoder_Create(&pEncoder);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryEncoder_Open(pEncoder, pStream, &context, &hEncoder);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The encoder is closed whether or not the write succeeded, and uStatus keeps the result
           of the write. */
        uStatus = hEncoder->WriteMessage(hEncoder, &fault, &OpcUa_ServiceFault_EncodeableType);
        OpcUa_BinaryEncoder_Close(pEncoder, &hEncoder);
    }
    OpcUa_BinaryEncoder_Delete(&pEncoder);
    OpcUa_MessageContext_Clear(&context);
    OpcUa_ServiceFault_Clear(&fault);
    if (OpcUa_IsGood(uStatus))
    {
        /* Closing sends the fault, so it is done only when the whole message was encoded.
           BadWouldBlock may come back from here, and both callers count it as success. */
        uStatus = OpcUa_Stream_Close(pStream);
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                "OpcUa_SecureListener_SendResponseTooLarge: Response for request handle %u too large for the client; "
                "ServiceFault sent with 0x%08X\n",
                OpcUa_SecureListener_RequestHandleOf(head, uCount), uStatus);
    return uStatus;
}

/* Needs the request's secure stream, whose channel id and request id decide where the response
   goes; hConnection is not used. Once the arguments are accepted, the request stream is consumed
   on success and on failure alike. On success the caller gets an output stream to finish with
   EndSendResponse or AbortSendResponse. */
OpcUa_StatusCode OpcUa_SecureListener_BeginSendResponse(OpcUa_Listener* pListener,
                                                        OpcUa_Handle hConnection,
                                                        OpcUa_InputStream** ppRequestStream,
                                                        OpcUa_OutputStream** ppOutputStream)
{
    OpcUa_SecureListener* pRecord =
        OPCUA_SECURELISTENER_RECORD(pListener, BeginSendResponse, OpcUa_SecureListener_BeginSendResponse);
    OpcUa_SecureStream* pRequest = OpcUa_Null;
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_OutputStream* pTransportStream = OpcUa_Null;
    OpcUa_Handle hChannelConnection = OpcUa_Null;
    OpcUa_Boolean bCounted = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)hConnection;
    /* Cleared before any check, so that a caller never finds an old pointer here after a failure. */
    if (ppOutputStream != OpcUa_Null)
    {
        *ppOutputStream = OpcUa_Null;
    }
    pRequest = OpcUa_SecureListener_StreamRecord(ppRequestStream, OpcUa_StreamType_Input);
    if (pRecord == OpcUa_Null || pRequest == OpcUa_Null || ppOutputStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(pRecord->ChannelManager,
                                                                            pRequest->SecureChannelId, &pChannel);
    if (OpcUa_IsGood(uStatus))
    {
        /* Closed but not yet deleted: its record still supplies the request id and the inner
           stream further down. */
        OpcUa_Stream_Close(*ppRequestStream);
        OpcUa_Mutex_Lock(pChannel->StateMutex);
        /* One more would wrap the count from 4294967295 to 0, and the channel would look idle.
           bCounted stays false here, so the failure path takes nothing down. */
        if (pChannel->ActiveOutputStreams == OpcUa_UInt32_Max)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                        "OpcUa_SecureListener_BeginSendResponse: Internal error. Number of output data streams too "
                        "high! (0x%08X)",
                        OpcUa_BadInternalError);
            uStatus = OpcUa_BadInternalError;
        }
        else
        {
            /* Counted before the state is tested, within the same lock. If the channel turns out
               unusable, bCounted makes the failure path undo it. */
            pChannel->ActiveOutputStreams++;
            bCounted = OpcUa_True;
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureListener_BeginSendResponse: %u streams now active at channel %u\n",
                        pChannel->ActiveOutputStreams, pChannel->SecureChannelId);
            if (pChannel->State != OpcUa_SecureChannelState_Opened)
            {
                uStatus = OpcUa_BadInvalidState;
            }
            else if (pChannel->TransportConnection == OpcUa_Null)
            {
                uStatus = OpcUa_BadNotConnected;
            }
            /* After a renewal over a new connection the channel answers on
             * that one. */
            hChannelConnection = pChannel->TransportConnection;
        }
        OpcUa_Mutex_Unlock(pChannel->StateMutex);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Runs without the StateMutex, on the connection copied while it was held. */
        uStatus = OpcUa_Listener_BeginSendResponse(pRecord->TransportListener, hChannelConnection,
                                                   &pRequest->InnerStream, &pTransportStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureStream_CreateOutput(pTransportStream, OpcUa_SecureStream_MessageType_Message,
                                                  pRequest->RequestId, pChannel, ppOutputStream);
    }
    /* TooLargeStatus is given the same value that EndSendResponse compares with the result of
       closing the stream, which is how an oversized response is recognised there. */
    if (OpcUa_IsGood(uStatus))
    {
        ((OpcUa_SecureStream*)(*ppOutputStream)->Handle)->TooLargeStatus = OpcUa_BadResponseTooLarge;
        /* The channel reference goes with the stream. */
        OpcUa_Stream_Delete(ppRequestStream);
        return OpcUa_Good;
    }

    OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_SecureListener_BeginSendResponse: fail with 0x%08X\n", uStatus);
    /* Undoes only what was reached: the count if it was raised, then the channel reference, then
       the streams. */
    if (bCounted)
    {
        OpcUa_SecureListener_EndActiveStream(pChannel,
                                             "OpcUa_SecureListener_BeginSendResponse: %u streams remaining at channel %u.\n");
    }
    OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
    /* The inner stream is still here if the transport did not take it. It must be dealt with
       before the request stream is deleted, because pRequest is that stream's record. */
    if (pRequest->InnerStream != OpcUa_Null)
    {
        OpcUa_Stream_Close(pRequest->InnerStream);
        OpcUa_Stream_Delete(&pRequest->InnerStream);
    }
    OpcUa_Stream_Delete(ppRequestStream);
    OpcUa_Stream_Delete(&pTransportStream);
    return uStatus;
}

/* A good uStatus closes the stream, which sends the last chunk; any other status sends nothing
   more and is only passed to the transport. The output stream is deleted unless an early check
   fails, in which case the caller keeps it. GoodCompletesAsynchronously means that the outcome is
   reported later. */
OpcUa_StatusCode OpcUa_SecureListener_EndSendResponse(OpcUa_Listener* pListener,
                                                      OpcUa_StatusCode uStatus,
                                                      OpcUa_OutputStream** ppOutputStream)
{
    OpcUa_SecureListener* pRecord =
        OPCUA_SECURELISTENER_RECORD(pListener, EndSendResponse, OpcUa_SecureListener_EndSendResponse);
    OpcUa_SecureStream* pOutput = OpcUa_Null;
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_StatusCode uTransportStatus = uStatus;
    OpcUa_StatusCode uResult = OpcUa_Good;
    OpcUa_StatusCode uCloseStatus = OpcUa_Good;
    OpcUa_Boolean bReplaced = OpcUa_False;
    OpcUa_Boolean bWrittenWhole = OpcUa_False;
    OpcUa_Boolean bSentLater = OpcUa_False;

    pOutput = OpcUa_SecureListener_StreamRecord(ppOutputStream, OpcUa_StreamType_Output);
    if (pRecord == OpcUa_Null || pOutput == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureListener_EndSendResponse: ID %u, Status 0x%08X\n",
                pOutput->RequestId, uStatus);
    /* The channel is looked up afresh by its id, and the reference gained here is released on each
       path below. */
    uResult = OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(pRecord->ChannelManager,
                                                                            pOutput->SecureChannelId, &pChannel);
    if (OpcUa_IsGood(uResult))
    {
        OpcUa_Mutex_Lock(pChannel->StateMutex);
        if (pChannel->TransportConnection == OpcUa_Null)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                        "OpcUa_SecureListener_EndSendResponse: SecureChannel %u has no transport connection!\n",
                        pChannel->SecureChannelId);
            uResult = OpcUa_BadNoCommunication;
        }
        OpcUa_Mutex_Unlock(pChannel->StateMutex);
    }
    /* The count is taken down only when the connection check passed. After BadNoCommunication it
       still includes this response, and AbortSendResponse on the same stream can take it down. */
    if (OpcUa_IsGood(uResult) &&
        !OpcUa_SecureListener_EndActiveStream(pChannel, "OpcUa_SecureListener_EndSendResponse: %u stream remaining at channel %u!\n"))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_SecureListener_EndSendResponse: Inconsistent state! No data streams active!\n");
        uResult = OpcUa_BadInternalError;
    }
    if (OpcUa_IsBad(uResult))
    {
        /* Nothing was sent: the stream stays with the caller. */
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_SecureListener_EndSendResponse: Error 0x%08X while sending message\n",
                    uResult);
        OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
        return uResult;
    }

    /* Tests the two severity bits, so an uncertain status such as 0x40000000 is not sent as a
       success either. */
    if ((uStatus & 0xC0000000u) == 0)
    {
        uCloseStatus = OpcUa_Stream_Close(*ppOutputStream);
        /* Closing is where the size limit can still show. The fault then takes the place of the
           response, and from here on uCloseStatus speaks for the fault. */
        if (OpcUa_IsEqual(uCloseStatus, OpcUa_BadResponseTooLarge))
        {
            uCloseStatus = OpcUa_SecureListener_SendResponseTooLarge(*ppOutputStream);
            bReplaced = OpcUa_True;
        }
        /* Must be worked out before BadWouldBlock is turned into Good below; otherwise a chunk
           still partly waiting would count as written. */
        bWrittenWhole = OpcUa_IsGood(uCloseStatus) && !pOutput->Queued;
        if (OpcUa_IsEqual(uCloseStatus, OpcUa_BadWouldBlock))
        {
            /* The rest of the last chunk waits in the channel's queue. */
            uCloseStatus = OpcUa_Good;
        }
        if (OpcUa_IsBad(uCloseStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                        "OpcUa_SecureListener_EndSendResponse: closing secure stream reported error 0x%08X!\n",
                        uCloseStatus);
        }
        /* A failed close reaches the transport as BadDisconnect, while the caller gets the close's
           own status further down. */
        uTransportStatus = OpcUa_IsBad(uCloseStatus) ? OpcUa_BadDisconnect : OpcUa_Good;
    }
    uResult = OpcUa_Listener_EndSendResponse(pRecord->TransportListener, uTransportStatus, &pOutput->InnerStream);
    /* The error from closing is the earlier cause, so it replaces whatever the transport returned. */
    if (OpcUa_IsBad(uCloseStatus))
    {
        uResult = uCloseStatus;
    }
    /* Read now because pOutput is the record of the stream deleted next. */
    bSentLater = pOutput->MessageSentLater;
    OpcUa_Stream_Delete(ppOutputStream);
    /* This response no longer counts as active, so a renewal answer held back behind it may go.
       The StateMutex is not held here, as that call requires. */
    if (OpcUa_IsGood(uResult))
    {
        OpcUa_SecureListener_SendDelayedOpenSecureChannelResponse(pRecord, pChannel);
    }
    else if (bWrittenWhole)
    {
        /* Every chunk was on the socket before the transport's end ran: a
         * peer that read the answer may have closed its connection since,
         * which the transport then no longer finds. The answer went out. */
        uResult = OpcUa_Good;
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_SecureListener_EndSendResponse: Error 0x%08X while sending message\n",
                    uResult);
    }
    OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
    /* Tested before the replaced case: a fault still in the queue is reported as pending now and
       with BadResponseTooLarge later, while one written at once returns BadResponseTooLarge
       directly. */
    if (bSentLater)
    {
        /* Its sender is told once the queue drains or the connection goes,
         * whatever the transport said now. */
        return OpcUa_GoodCompletesAsynchronously;
    }
    /* The owner learns that its client got the fault, not the response. */
    return OpcUa_IsGood(uResult) && bReplaced ? OpcUa_BadResponseTooLarge : uResult;
}

/* What the client sees depends on what it already holds. With nothing flushed and
   BadResponseTooLarge it gets a fault; with chunks flushed and a bad status it gets an abort
   chunk; otherwise nothing is written to it. Once the arguments are accepted, the stream is
   deleted and the transport told in every case. */
OpcUa_StatusCode OpcUa_SecureListener_AbortSendResponse(OpcUa_Listener* pListener,
                                                        OpcUa_StatusCode uStatus,
                                                        OpcUa_String* sReason,
                                                        OpcUa_OutputStream** ppOutputStream)
{
    OpcUa_SecureListener* pRecord =
        OPCUA_SECURELISTENER_RECORD(pListener, AbortSendResponse, OpcUa_SecureListener_AbortSendResponse);
    OpcUa_SecureStream* pOutput = OpcUa_Null;
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_Buffer* pChunk = OpcUa_Null;
    OpcUa_String noReason;
    OpcUa_StatusCode uResult = OpcUa_Good;

    pOutput = OpcUa_SecureListener_StreamRecord(ppOutputStream, OpcUa_StreamType_Output);
    if (pRecord == OpcUa_Null || pOutput == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_String_Initialize(&noReason);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                "OpcUa_SecureListener_AbortSendResponse: called for used stream! Triggering Abort Message!\n");
    /* A channel that can no longer be found is no error here: the stream must still be given up,
       only without the count and the delayed response. */
    if (OpcUa_IsGood(OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(
            pRecord->ChannelManager, pOutput->SecureChannelId, &pChannel)))
    {
        OpcUa_SecureListener_EndActiveStream(pChannel,
                                             "OpcUa_SecureListener_AbortSendResponse: %u streams remaining at channel %u!\n");
    }

    /* A fault can stand in for the response only while no chunk has left, since the client would
       otherwise take it for a continuation of the first message. */
    if (pOutput->FlushCount == 0 && OpcUa_IsEqual(uStatus, OpcUa_BadResponseTooLarge))
    {
        uResult = OpcUa_SecureListener_SendResponseTooLarge(*ppOutputStream);
        if (OpcUa_IsEqual(uResult, OpcUa_BadWouldBlock))
        {
            uResult = OpcUa_Good;
        }
        /* The queued fault keeps its report, so the owner hears the outcome later and must not
           treat the response as finished yet. */
        if (OpcUa_IsGood(uResult) && pOutput->MessageSentLater)
        {
            uResult = OpcUa_GoodCompletesAsynchronously;
        }
    }
    else if (pOutput->FlushCount > 0 && OpcUa_IsBad(uStatus) && pOutput->Buffers != OpcUa_Null)
    {
        /* Done before the abort chunk is written, so that a chunk left waiting in the queue brings
           no later report. */
        OpcUa_SecureListener_ForgetReport(*ppOutputStream);
        /* The client holds chunks of the message already: one abort chunk
         * with the status and the reason ends it. */
        pChunk = &pOutput->Buffers[0];
        /* The fourth byte of the message header is the chunk type, so a chunk starting with MSG
           now reads MSGA, the final chunk of an aborted message. */
        pChunk->Data[3] = 'A';
        /* Position and end of data both go back to just behind the headers. This drops the unsent
           body, so that the chunk carries only the status and the reason. */
        uResult = OpcUa_Buffer_SetPosition(pChunk, pOutput->HeaderLength);
        if (OpcUa_IsGood(uResult))
        {
            uResult = OpcUa_Buffer_SetEndOfData(pChunk, pOutput->HeaderLength);
        }
        if (OpcUa_IsGood(uResult))
        {
            /* The order is fixed by the protocol: first the error code as a UInt32, then the
               reason as a string. */
            uResult = OpcUa_UInt32_BinaryEncode(uStatus, *ppOutputStream);
        }
        if (OpcUa_IsGood(uResult))
        {
            uResult = OpcUa_String_BinaryEncode(sReason != OpcUa_Null ? sReason : &noReason, *ppOutputStream);
        }
        if (OpcUa_IsGood(uResult))
        {
            uResult = OpcUa_Stream_Close(*ppOutputStream);
        }
        /* The rest of the chunk waits in the queue and still goes out, so the abort counts as
           sent. */
        if (OpcUa_IsEqual(uResult, OpcUa_BadWouldBlock))
        {
            uResult = OpcUa_Good;
        }
        if (OpcUa_IsBad(uResult))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_SecureListener_AbortSendResponse: Could not send abort message!\n");
        }
    }
    /* A missing reason is replaced by the initialised noReason, so the transport is not handed a
       null string. Its result is not used; the caller gets that of the fault or abort chunk, or
       Good if neither was due. */
    OpcUa_Listener_AbortSendResponse(pRecord->TransportListener, uStatus, sReason != OpcUa_Null ? sReason : &noReason,
                                     &pOutput->InnerStream);
    OpcUa_Stream_Delete(ppOutputStream);
    if (pChannel != OpcUa_Null)
    {
        /* A response given up ends like one sent: a held-back renewal must
         * not wait for a further request. */
        OpcUa_SecureListener_SendDelayedOpenSecureChannelResponse(pRecord, pChannel);
    }
    OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
    return uResult;
}
