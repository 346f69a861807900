/* The sending half of the secure connection: output streams for service
 * requests, their registration and last chunk, and aborted requests. */
#include <string.h>

#include "opcua_binaryencoderinternal.h"
#include "opcua_secureconnection_internal.h"
#include "opcua_secureconversation.h"
#include "opcua_securestream.h"
#include "opcua_tcpsecurechannel.h"
#include "opcua_trace.h"

/*============================================================================
 * Sending
 *===========================================================================*/

/* The channel's count of output streams under way, changed under its
 * state mutex. */
OpcUa_StatusCode OpcUa_SecureConnection_CountStream(OpcUa_SecureChannel* pChannel,
                                                           OpcUa_Boolean bIncrement,
                                                           const OpcUa_CharA* szTrace)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_Mutex_Lock(pChannel->StateMutex);
    if (bIncrement)
    {
        pChannel->ActiveOutputStreams++;
        if (pChannel->ActiveOutputStreams == 0)
        {
            pChannel->ActiveOutputStreams--;
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                        "OpcUa_SecureConnection_BeginSendRequest: Internal error. Number of output data streams too "
                        "high! (0x%08X)",
                        OpcUa_BadInternalError);
            uStatus = OpcUa_BadInternalError;
        }
    }
    else if (pChannel->ActiveOutputStreams == 0)
    {
        uStatus = OpcUa_BadInternalError;
    }
    else
    {
        pChannel->ActiveOutputStreams--;
    }
    if (OpcUa_IsGood(uStatus) && szTrace != OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, szTrace, pChannel->ActiveOutputStreams, pChannel->SecureChannelId);
    }
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    return uStatus;
}

/* A secure output stream of the message type over a new transport stream,
 * with the next request id. Send mutex held. */
OpcUa_StatusCode OpcUa_SecureConnection_CreateOutputStream(OpcUa_SecureConnection* pRecord,
                                                                  OpcUa_Int32 eMessageType,
                                                                  OpcUa_OutputStream** ppStream)
{
    OpcUa_OutputStream* pTransportStream = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Connection_BeginSendRequest(pRecord->TransportConnection, &pTransportStream);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    uStatus = OpcUa_SecureStream_CreateOutput(pTransportStream, eMessageType, pRecord->NextRequestId++,
                                              pRecord->SecureChannel, ppStream);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Stream_Delete(&pTransportStream);
        return uStatus;
    }
    /* A request past the server's bounds fails here, before any of it
     * goes out. */
    ((OpcUa_SecureStream*)(*ppStream)->Handle)->TooLargeStatus = OpcUa_BadRequestTooLarge;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureConnection_BeginSendRequest(OpcUa_Connection* pConnection,
                                                         OpcUa_OutputStream** ppOutputStream)
{
    OpcUa_SecureConnection* pRecord =
        OPCUA_SECURECONNECTION_RECORD(pConnection, BeginSendRequest, OpcUa_SecureConnection_BeginSendRequest);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || ppOutputStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppOutputStream = OpcUa_Null;
    OpcUa_Mutex_Lock(pRecord->SendMutex);
    if (pRecord->SecureChannel == OpcUa_Null)
    {
        OpcUa_Mutex_Unlock(pRecord->SendMutex);
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->State != OpcUa_SecureConnectionState_Connected)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_SecureConnection_BeginSendRequest: Connection is not connected!\n");
        uStatus = OpcUa_SecureConnection_NotConnectedStatus(pRecord);
        OpcUa_Mutex_Unlock(pRecord->SendMutex);
        return uStatus;
    }
    if (!OpcUa_SecureChannel_IsOpen(pRecord->SecureChannel))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_SecureConnection_BeginSendRequest: SecureChannel is not connected!\n");
        OpcUa_Mutex_Unlock(pRecord->SendMutex);
        return OpcUa_BadInvalidState;
    }
    uStatus = OpcUa_SecureConnection_CountStream(pRecord->SecureChannel, OpcUa_True,
                                                 "OpcUa_SecureConnection_BeginSendRequest: %u streams now active at channel %u\n");
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureConnection_CreateOutputStream(pRecord, OpcUa_SecureStream_MessageType_Message,
                                                            ppOutputStream);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_SecureConnection_CountStream(pRecord->SecureChannel, OpcUa_False,
                                               "OpcUa_SecureConnection_BeginSendRequest: %u streams remaining at channel %u.\n");
        }
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Mutex_Unlock(pRecord->SendMutex);
        return uStatus;
    }
    /* The send mutex stays held for the caller's request. */
    return OpcUa_Good;
}

/* The stream of a secure output stream the connection handed out. */
static OpcUa_SecureStream* OpcUa_SecureConnection_StreamRecord(OpcUa_OutputStream** ppStream)
{
    OpcUa_SecureStream* pSecureStream = OpcUa_Null;

    if (ppStream == OpcUa_Null || *ppStream == OpcUa_Null || (*ppStream)->Handle == OpcUa_Null ||
        (*ppStream)->Type != OpcUa_StreamType_Output)
    {
        return OpcUa_Null;
    }
    pSecureStream = (OpcUa_SecureStream*)(*ppStream)->Handle;
    return pSecureStream->SanityCheck == OpcUa_SecureStream_Signature ? pSecureStream : OpcUa_Null;
}

/* Sends the last chunk of the secure stream and hands the transport stream
 * to the transport, which deletes it; then deletes the secure stream. Once
 * the last chunk is out the request is sent: the transport may have been
 * closed by then (the answer came and failed its checks), which is the
 * pending request's outcome to tell, not the send's. On failure both
 * streams stay with the caller. */
OpcUa_StatusCode OpcUa_SecureConnection_SendStream(OpcUa_SecureConnection* pRecord,
                                                   OpcUa_OutputStream** ppStream,
                                                   OpcUa_UInt32 uTimeout,
                                                   OpcUa_SecureRequest* pRequest)
{
    OpcUa_SecureStream* pSecureStream = (OpcUa_SecureStream*)(*ppStream)->Handle;
    OpcUa_StatusCode uStatus = OpcUa_Stream_Close(*ppStream);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    uStatus = OpcUa_Connection_EndSendRequest(pRecord->TransportConnection, &pSecureStream->InnerStream, uTimeout,
                                              OpcUa_SecureConnection_OnResponse, pRequest);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_SecureConnection_SendStream: Transport closed after the last chunk went out (0x%08X)\n",
                    uStatus);
    }
    OpcUa_Stream_Delete(ppStream);
    return OpcUa_Good;
}

/* Sends a Renew the renew timer put off while a request was under way. Send
 * mutex held. */
static OpcUa_Void OpcUa_SecureConnection_SendDelayedRenew(OpcUa_SecureConnection* pRecord)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (!pRecord->RenewDelayed)
    {
        return;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_SecureConnection_EndSendRequest: Sending delayed renew message.\n");
    pRecord->RenewDelayed = OpcUa_False;
    uStatus = OpcUa_SecureConnection_BeginOpenSecureChannel(pRecord, OpcUa_SecureConnection_Renew);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_SecureConnection_RenewTimerCallback: Could not send OpenSecureChannel request to renew the "
                    "secure channel token! 0x%08X\n",
                    uStatus);
        OpcUa_Mutex_Lock(pRecord->ReceiveMutex);
        pRecord->RenewUnderWay = OpcUa_False;
        pRecord->RenewDelayed = OpcUa_False;
        OpcUa_Mutex_Unlock(pRecord->ReceiveMutex);
    }
}

/* Whether a send failed because the connection went. */
static OpcUa_Boolean OpcUa_SecureConnection_IsLossStatus(OpcUa_StatusCode uStatus)
{
    return OpcUa_IsEqual(uStatus, OpcUa_BadDisconnect) || OpcUa_IsEqual(uStatus, OpcUa_BadCommunicationError) ||
           OpcUa_IsEqual(uStatus, OpcUa_BadConnectionClosed);
}

/* A send that failed because the connection went loses it, under the send
 * mutex the sender has held since BeginSendRequest: no one else can have
 * found the loss meanwhile, so the sender reports it, and the outcome is
 * carried out once the send mutex is let go, before the call returns. */
static OpcUa_Void OpcUa_SecureConnection_LoseOnSend(OpcUa_SecureConnection* pRecord,
                                                    OpcUa_StatusCode uStatus,
                                                    OpcUa_SecureConnection_Outcome* pOutcome)
{
    if (!OpcUa_SecureConnection_IsLossStatus(uStatus))
    {
        return;
    }
    OpcUa_SecureConnection_LockBoth(pRecord);
    OpcUa_SecureConnection_Lose(pRecord, OpcUa_ConnectionEvent_Disconnect, uStatus, pOutcome);
    OpcUa_SecureConnection_UnlockBoth(pRecord);
}

OpcUa_StatusCode OpcUa_SecureConnection_EndSendRequest(OpcUa_Connection* pConnection,
                                                       OpcUa_OutputStream** ppOutputStream,
                                                       OpcUa_UInt32 uTimeout,
                                                       OpcUa_Connection_PfnOnResponse* pfnCallback,
                                                       OpcUa_Void* pCallbackData)
{
    OpcUa_SecureConnection* pRecord =
        OPCUA_SECURECONNECTION_RECORD(pConnection, EndSendRequest, OpcUa_SecureConnection_EndSendRequest);
    OpcUa_SecureStream* pSecureStream = OpcUa_SecureConnection_StreamRecord(ppOutputStream);
    OpcUa_SecureRequest* pRequest = OpcUa_Null;
    OpcUa_SecureConnection_Outcome outcome;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || pSecureStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_SecureConnection_Outcome_Initialize(&outcome);
    if (pRecord->State != OpcUa_SecureConnectionState_Connected && pRecord->State != OpcUa_SecureConnectionState_Closing)
    {
        uStatus = OpcUa_SecureConnection_NotConnectedStatus(pRecord);
    }
    if (OpcUa_IsGood(uStatus) && pfnCallback != OpcUa_Null)
    {
        uStatus = OpcUa_SecureConnection_AddPendingRequest(pRecord, pSecureStream->RequestId, uTimeout,
                                                           OpcUa_SecureRequestType_Service, pfnCallback, pCallbackData,
                                                           &pRequest);
    }
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureConnection_EndSendRequest: ID %u\n", pSecureStream->RequestId);
        uStatus = OpcUa_SecureConnection_CountStream(pSecureStream->SecureChannel, OpcUa_False,
                                                     "OpcUa_SecureConnection_EndSendRequest: %u stream remaining at "
                                                     "channel %u!\n");
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                        "OpcUa_SecureConnection_EndSendRequest: Inconsistent state! No data streams active!\n");
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureConnection_SendStream(pRecord, ppOutputStream, uTimeout, pRequest);
    }
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_SecureConnection_SendDelayedRenew(pRecord);
        OpcUa_Mutex_Unlock(pRecord->SendMutex);
        return OpcUa_Good;
    }

    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureConnection_EndSendRequest: ERROR WHILE SENDING REQUEST (0x%08X)\n",
                uStatus);
    if (pRequest != OpcUa_Null)
    {
        OpcUa_SecureRequest* pRemoved = OpcUa_Null;

        OpcUa_SecureConnection_RemoveSecureRequestById(pConnection, pRequest->RequestId, &pRemoved);
        if (pRemoved != OpcUa_Null)
        {
            OpcUa_Memory_Free(pRemoved);
            /* The stream and the send mutex stay with the caller, who aborts
             * with the status, and the abort loses the connection. */
            return uStatus;
        }
        /* Already completed (a response or the watchdog got there first):
         * the callback has its outcome, the caller must not report the
         * request a second time. */
        OpcUa_SecureConnection_LoseOnSend(pRecord, uStatus, &outcome);
        uStatus = OpcUa_Good;
    }
    else if (pfnCallback != OpcUa_Null)
    {
        /* Nothing registered: the caller aborts. */
        return uStatus;
    }
    else
    {
        OpcUa_SecureConnection_LoseOnSend(pRecord, uStatus, &outcome);
    }
    OpcUa_Stream_Delete(ppOutputStream);
    OpcUa_Mutex_Unlock(pRecord->SendMutex);
    OpcUa_SecureConnection_Finish(pRecord, &outcome);
    return uStatus;
}

/* Turns the current chunk into an abort chunk carrying the status and the
 * reason, and sends it. */
static OpcUa_StatusCode OpcUa_SecureConnection_SendAbortChunk(OpcUa_OutputStream* pStream,
                                                              OpcUa_StatusCode uStatus,
                                                              OpcUa_String* sReason)
{
    OpcUa_SecureStream* pSecureStream = (OpcUa_SecureStream*)pStream->Handle;
    OpcUa_Buffer* pBuffer = &pSecureStream->Buffers[0];
    OpcUa_String sError;
    OpcUa_StatusCode uResult = OpcUa_Good;

    OpcUa_String_Initialize(&sError);
    if (pBuffer->Data == OpcUa_Null || pBuffer->EndOfData < pSecureStream->HeaderLength)
    {
        return OpcUa_BadInvalidState;
    }
    pBuffer->Data[3] = 'A';
    pBuffer->Position = pSecureStream->HeaderLength;
    pBuffer->EndOfData = pSecureStream->HeaderLength;
    uResult = OpcUa_UInt32_BinaryEncode(uStatus, pStream);
    if (OpcUa_IsGood(uResult))
    {
        if (sReason == OpcUa_Null || OpcUa_String_IsNull(sReason))
        {
            OpcUa_String_AttachReadOnly(&sError, "Error");
            sReason = &sError;
        }
        uResult = OpcUa_String_BinaryEncode(sReason, pStream);
    }
    if (OpcUa_IsGood(uResult))
    {
        uResult = OpcUa_Stream_Close(pStream);
    }
    return uResult;
}

OpcUa_StatusCode OpcUa_SecureConnection_AbortSendRequest(OpcUa_Connection* pConnection,
                                                         OpcUa_StatusCode uStatus,
                                                         OpcUa_String* sReason,
                                                         OpcUa_OutputStream** ppOutputStream)
{
    OpcUa_SecureConnection* pRecord =
        OPCUA_SECURECONNECTION_RECORD(pConnection, AbortSendRequest, OpcUa_SecureConnection_AbortSendRequest);
    OpcUa_SecureStream* pSecureStream = OpcUa_SecureConnection_StreamRecord(ppOutputStream);
    OpcUa_SecureConnection_Outcome outcome;
    OpcUa_String sError;
    OpcUa_StatusCode uResult = OpcUa_Good;

    if (pRecord == OpcUa_Null || pSecureStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_SecureConnection_Outcome_Initialize(&outcome);
    if (pRecord->SecureChannel != OpcUa_Null)
    {
        OpcUa_SecureConnection_CountStream(pRecord->SecureChannel, OpcUa_False,
                                           "OpcUa_SecureConnection_AbortSendRequest: %u streams remaining at channel "
                                           "%u!\n");
    }
    if (pSecureStream->FlushCount > 0 && !OpcUa_SecureConnection_IsLossStatus(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                    "OpcUa_SecureConnection_AbortSendRequest: called for used stream! Triggering Abort Message!\n");
        uResult = OpcUa_SecureConnection_SendAbortChunk(*ppOutputStream, uStatus, sReason);
        if (OpcUa_IsBad(uResult))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_SecureConnection_AbortSendRequest: Could not send abort message!\n");
        }
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                    "OpcUa_SecureConnection_AbortSendRequest: Just cleaning up. (0x%08X)\n", uStatus);
    }
    /* Whether or not any of the message went out. */
    OpcUa_SecureConnection_LoseOnSend(pRecord, uStatus, &outcome);
    OpcUa_Stream_Delete(ppOutputStream);
    OpcUa_String_Initialize(&sError);
    if (sReason == OpcUa_Null)
    {
        OpcUa_String_AttachReadOnly(&sError, "Error");
        sReason = &sError;
    }
    OpcUa_Connection_AbortSendRequest(pRecord->TransportConnection, uStatus, sReason, OpcUa_Null);
    OpcUa_Mutex_Unlock(pRecord->SendMutex);
    OpcUa_SecureConnection_Finish(pRecord, &outcome);
    return uResult;
}

