/* The receiving half of the secure connection: transport events, the
 * chunks of responses, the pending requests with their watchdog, and what
 * an event leaves to do once the mutexes are let go. */
#include <string.h>

#include "opcua_binaryencoderinternal.h"
#include "opcua_proxystub.h"
#include "opcua_secureconnection_internal.h"
#include "opcua_secureconversation.h"
#include "opcua_securestream.h"
#include "opcua_tcpmessage.h"
#include "opcua_tcpsecurechannel.h"
#include "opcua_trace.h"

/* Sets the state from the network thread, which holds the receive mutex
 * only: it lets go of it to take both in order. */
static OpcUa_Void OpcUa_SecureConnection_SetStateFromEvent(OpcUa_SecureConnection* pRecord, OpcUa_UInt32 uState)
{
    OpcUa_Mutex_Unlock(pRecord->ReceiveMutex);
    OpcUa_SecureConnection_LockBoth(pRecord);
    OpcUa_SecureConnection_SetState(pRecord, uState);
    OpcUa_Mutex_Unlock(pRecord->SendMutex);
}

/* The renew timer leaves the record; the outcome deletes it once no mutex
 * is held, since its callback takes them. Receive mutex held. */
static OpcUa_Void OpcUa_SecureConnection_TakeRenewTimer(OpcUa_SecureConnection* pRecord,
                                                        OpcUa_SecureConnection_Outcome* pOutcome)
{
    OpcUa_Mutex_Unlock(pRecord->ReceiveMutex);
    OpcUa_SecureConnection_LockBoth(pRecord);
    if (pOutcome->DeleteTimer == OpcUa_Null)
    {
        pOutcome->DeleteTimer = pRecord->RenewTimer;
        pRecord->RenewTimer = OpcUa_Null;
    }
    OpcUa_Mutex_Unlock(pRecord->SendMutex);
}

/*============================================================================
 * Pending requests
 *===========================================================================*/

OpcUa_StatusCode OpcUa_SecureConnection_AddPendingRequest(OpcUa_SecureConnection* pRecord,
                                                          OpcUa_UInt32 uRequestId,
                                                          OpcUa_UInt32 uTimeout,
                                                          OpcUa_UInt32 uRequestType,
                                                          OpcUa_Connection_PfnOnResponse* pfnCallback,
                                                          OpcUa_Void* pCallbackData,
                                                          OpcUa_SecureRequest** ppRequest)
{
    OpcUa_SecureRequest* pRequest = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || ppRequest == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppRequest = OpcUa_Null;
    pRequest = (OpcUa_SecureRequest*)OpcUa_Memory_Alloc(sizeof(OpcUa_SecureRequest));
    if (pRequest == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memset(pRequest, 0, sizeof(OpcUa_SecureRequest));
    pRequest->Connection = pRecord->Interface;
    pRequest->ResponseCallback = pfnCallback;
    pRequest->CallbackData = pCallbackData;
    pRequest->RequestType = uRequestType;
    pRequest->RequestId = uRequestId;
    pRequest->Timeout = uTimeout;
    pRequest->Start = OpcUa_GetTickCount();

    OpcUa_List_Enter(pRecord->PendingRequests);
    if (uTimeout == OpcUa_Infinite)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_SecureConnection_AddPendingRequest: Added request with Id %u and no timeout\n", uRequestId);
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_SecureConnection_AddPendingRequest: Added request with Id %u and timeout %u msec\n",
                    uRequestId, uTimeout);
    }
    uStatus = OpcUa_List_AddElement(pRecord->PendingRequests, pRequest);
    OpcUa_List_Leave(pRecord->PendingRequests);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Memory_Free(pRequest);
        return uStatus;
    }
    *ppRequest = pRequest;
    return OpcUa_Good;
}

/* Unlinks the first entry for which the match holds. */
static OpcUa_StatusCode OpcUa_SecureConnection_RemoveSecureRequest(OpcUa_Connection* pConnection,
                                                                   OpcUa_Boolean bById,
                                                                   OpcUa_UInt32 uValue,
                                                                   OpcUa_SecureRequest** ppRequest)
{
    OpcUa_SecureConnection* pRecord = OpcUa_SecureConnection_Record(pConnection);
    OpcUa_SecureRequest* pRequest = OpcUa_Null;

    if (pRecord == OpcUa_Null || ppRequest == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppRequest = OpcUa_Null;
    OpcUa_List_Enter(pRecord->PendingRequests);
    OpcUa_List_ResetCurrent(pRecord->PendingRequests);
    pRequest = (OpcUa_SecureRequest*)OpcUa_List_GetCurrentElement(pRecord->PendingRequests);
    while (pRequest != OpcUa_Null)
    {
        if ((bById ? pRequest->RequestId : pRequest->RequestType) == uValue)
        {
            OpcUa_List_DeleteCurrentElement(pRecord->PendingRequests);
            *ppRequest = pRequest;
            break;
        }
        pRequest = (OpcUa_SecureRequest*)OpcUa_List_GetNextElement(pRecord->PendingRequests);
    }
    OpcUa_List_Leave(pRecord->PendingRequests);
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureConnection_RemoveSecureRequestById(OpcUa_Connection* pConnection,
                                                                OpcUa_UInt32 uRequestId,
                                                                OpcUa_SecureRequest** ppRequest)
{
    return OpcUa_SecureConnection_RemoveSecureRequest(pConnection, OpcUa_True, uRequestId, ppRequest);
}

OpcUa_StatusCode OpcUa_SecureConnection_RemoveSecureRequestByType(OpcUa_Connection* pConnection,
                                                                  OpcUa_UInt32 uRequestType,
                                                                  OpcUa_SecureRequest** ppRequest)
{
    return OpcUa_SecureConnection_RemoveSecureRequest(pConnection, OpcUa_False, uRequestType, ppRequest);
}

OpcUa_Void OpcUa_SecureConnection_CompleteRequest(OpcUa_SecureRequest* pRequest,
                                                  OpcUa_StatusCode uStatus,
                                                  OpcUa_InputStream** ppStream)
{
    if (pRequest == OpcUa_Null)
    {
        return;
    }
    if (pRequest->ResponseCallback != OpcUa_Null)
    {
        pRequest->ResponseCallback(pRequest->Connection, pRequest->CallbackData, uStatus, ppStream);
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "WARNING: Callback is NULL!\n");
    }
    OpcUa_Memory_Free(pRequest);
}

/* Whether the watchdog ends the request now. */
static OpcUa_Boolean OpcUa_SecureConnection_IsExpired(const OpcUa_SecureRequest* pRequest, OpcUa_UInt32 uNow)
{
    return pRequest->Timeout != 0 && pRequest->Timeout != OpcUa_Infinite &&
           (OpcUa_UInt32)(uNow - pRequest->Start) >= pRequest->Timeout;
}

/* Unlinks every pending request (bExpiredOnly: those whose time is up)
 * into an array, so that they are completed after the list's lock is let
 * go: a completion may start a new request, which takes the send mutex
 * and then this lock. When no array can be had they are completed under
 * the lock instead, with uStatus. */
static OpcUa_StatusCode OpcUa_SecureConnection_CompletePending(OpcUa_SecureConnection* pRecord,
                                                               OpcUa_Boolean bExpiredOnly,
                                                               OpcUa_StatusCode uStatus)
{
    OpcUa_SecureRequest** ppTaken = OpcUa_Null;
    OpcUa_SecureRequest* pRequest = OpcUa_Null;
    OpcUa_UInt32 uCount = 0;
    OpcUa_UInt32 uTaken = 0;
    OpcUa_UInt32 uNow = OpcUa_GetTickCount();
    OpcUa_UInt32 uIndex = 0;

    OpcUa_List_Enter(pRecord->PendingRequests);
    OpcUa_List_GetNumberOfElements(pRecord->PendingRequests, &uCount);
    if (!bExpiredOnly)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureConnection_CancelOpenRequests: Canceling %u open requests.\n",
                    uCount);
    }
    if (uCount == 0)
    {
        OpcUa_List_Leave(pRecord->PendingRequests);
        return OpcUa_Good;
    }
    ppTaken = (OpcUa_SecureRequest**)OpcUa_Memory_Alloc(uCount * sizeof(OpcUa_SecureRequest*));
    OpcUa_List_ResetCurrent(pRecord->PendingRequests);
    pRequest = (OpcUa_SecureRequest*)OpcUa_List_GetCurrentElement(pRecord->PendingRequests);
    while (pRequest != OpcUa_Null)
    {
        if (bExpiredOnly && !OpcUa_SecureConnection_IsExpired(pRequest, uNow))
        {
            pRequest = (OpcUa_SecureRequest*)OpcUa_List_GetNextElement(pRecord->PendingRequests);
            continue;
        }
        if (bExpiredOnly)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                        "OpcUa_SecureConnection_WatchdogTimerCallback: Request %u timed out after %u msecs!\n",
                        pRequest->RequestId, (OpcUa_UInt32)(uNow - pRequest->Start));
        }
        OpcUa_List_DeleteCurrentElement(pRecord->PendingRequests);
        if (ppTaken != OpcUa_Null)
        {
            ppTaken[uTaken++] = pRequest;
        }
        else
        {
            OpcUa_SecureConnection_CompleteRequest(pRequest, uStatus, OpcUa_Null);
        }
        pRequest = (OpcUa_SecureRequest*)OpcUa_List_GetCurrentElement(pRecord->PendingRequests);
    }
    OpcUa_List_Leave(pRecord->PendingRequests);

    for (uIndex = 0; uIndex < uTaken; uIndex++)
    {
        OpcUa_SecureConnection_CompleteRequest(ppTaken[uIndex], uStatus, OpcUa_Null);
    }
    OpcUa_Memory_Free(ppTaken);
    return ppTaken != OpcUa_Null || uCount == 0 ? OpcUa_Good : OpcUa_BadOutOfMemory;
}

OpcUa_StatusCode OpcUa_SecureConnection_CancelOpenRequests(OpcUa_SecureConnection* pRecord,
                                                                  OpcUa_StatusCode uStatus)
{
    OpcUa_StatusCode uResult = OpcUa_SecureConnection_CompletePending(pRecord, OpcUa_False, uStatus);

    if (OpcUa_IsBad(uResult))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureConnection_CancelOpenRequests: Error notifying open requests.\n");
    }
    return uResult;
}

/* The watchdog ends what is due; once it stops, whatever is left. */
static OpcUa_StatusCode OpcUa_SecureConnection_Watchdog(OpcUa_Void* pvCallbackData, OpcUa_Boolean bStopping)
{
    OpcUa_SecureConnection* pRecord = OpcUa_SecureConnection_Record((OpcUa_Connection*)pvCallbackData);

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    return OpcUa_SecureConnection_CompletePending(pRecord, !bStopping,
                                                  bStopping ? OpcUa_BadDisconnect : OpcUa_BadTimeout);
}

OpcUa_StatusCode OpcUa_SecureConnection_WatchdogTimerCallback(OpcUa_Void* pvCallbackData,
                                                              OpcUa_Timer hTimer,
                                                              OpcUa_UInt32 msecElapsed)
{
    (void)hTimer;
    (void)msecElapsed;
    return OpcUa_SecureConnection_Watchdog(pvCallbackData, OpcUa_False);
}

OpcUa_StatusCode OpcUa_SecureConnection_WatchdogTimerKillCallback(OpcUa_Void* pvCallbackData,
                                                                  OpcUa_Timer hTimer,
                                                                  OpcUa_UInt32 msecElapsed)
{
    (void)hTimer;
    (void)msecElapsed;
    return OpcUa_SecureConnection_Watchdog(pvCallbackData, OpcUa_True);
}

/*============================================================================
 * Owner reports and outcomes
 *===========================================================================*/

OpcUa_Void OpcUa_SecureConnection_NotifyOwner(OpcUa_SecureConnection* pRecord,
                                              OpcUa_ConnectionEvent eEvent,
                                              OpcUa_StatusCode uStatus)
{
    OpcUa_Connection_EventCallback* pfnCallback = OpcUa_Null;
    OpcUa_Void* pCallbackData = OpcUa_Null;

    OpcUa_Mutex_Lock(pRecord->ReceiveMutex);
    pfnCallback = pRecord->EventCallback;
    pCallbackData = pRecord->EventCallbackData;
    OpcUa_Mutex_Unlock(pRecord->ReceiveMutex);
    if (pfnCallback != OpcUa_Null)
    {
        pfnCallback(pRecord->Interface, pCallbackData, eEvent, OpcUa_Null, OpcUa_Null, uStatus);
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_SecureConnection_NotifyOwner: Callback is NULL!\n");
    }
}

OpcUa_Void OpcUa_SecureConnection_Outcome_Initialize(OpcUa_SecureConnection_Outcome* pOutcome)
{
    memset(pOutcome, 0, sizeof(OpcUa_SecureConnection_Outcome));
}

/* What the owner is to hear of the event. */
static OpcUa_Void OpcUa_SecureConnection_Outcome_Report(OpcUa_SecureConnection_Outcome* pOutcome,
                                                        OpcUa_ConnectionEvent eEvent,
                                                        OpcUa_StatusCode uStatus)
{
    pOutcome->NotifyOwner = OpcUa_True;
    pOutcome->OwnerEvent = eEvent;
    pOutcome->OwnerStatus = uStatus;
}

OpcUa_Boolean OpcUa_SecureConnection_Lose(OpcUa_SecureConnection* pRecord,
                                        OpcUa_ConnectionEvent eEvent,
                                        OpcUa_StatusCode uStatus,
                                        OpcUa_SecureConnection_Outcome* pOutcome)
{
    /* While closing, the connection ending is the disconnect the owner
     * asked for. */
    const OpcUa_StatusCode uReported = pRecord->State == OpcUa_SecureConnectionState_Closing ? OpcUa_Good : uStatus;

    if (pRecord->State == OpcUa_SecureConnectionState_Disconnected ||
        pRecord->State == OpcUa_SecureConnectionState_Error)
    {
        return OpcUa_False;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_SecureConnection_Lose: Connection lost (0x%08X)!\n", uStatus);
    if (pOutcome->DeleteTimer == OpcUa_Null)
    {
        pOutcome->DeleteTimer = pRecord->RenewTimer;
        pRecord->RenewTimer = OpcUa_Null;
    }
    OpcUa_SecureConnection_SetState(pRecord, OpcUa_SecureConnectionState_Disconnected);
    OpcUa_SecureConnection_Outcome_Report(pOutcome, eEvent, uReported);
    pOutcome->CancelAll = OpcUa_True;
    pOutcome->CancelStatus = uStatus;
    return OpcUa_True;
}

/* The same from the network thread, which holds the receive mutex only: it
 * lets go of it to take both in order. */
static OpcUa_Boolean OpcUa_SecureConnection_LoseFromEvent(OpcUa_SecureConnection* pRecord,
                                                          OpcUa_ConnectionEvent eEvent,
                                                          OpcUa_StatusCode uStatus,
                                                          OpcUa_SecureConnection_Outcome* pOutcome)
{
    OpcUa_Boolean bLost = OpcUa_False;

    OpcUa_Mutex_Unlock(pRecord->ReceiveMutex);
    OpcUa_SecureConnection_LockBoth(pRecord);
    bLost = OpcUa_SecureConnection_Lose(pRecord, eEvent, uStatus, pOutcome);
    OpcUa_Mutex_Unlock(pRecord->SendMutex);
    return bLost;
}

static OpcUa_Void OpcUa_SecureConnection_StartRenewTimer(OpcUa_SecureConnection* pRecord, OpcUa_UInt32 uPeriod)
{
    OpcUa_Timer hTimer = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Timer_Create(&hTimer, uPeriod, OpcUa_SecureConnection_RenewTimerCallback,
                                                  OpcUa_SecureConnection_RenewTimerKillCallback, pRecord->Interface);

    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_SecureConnection_StartRenewTimer: Could not create renew timer of %u msec! 0x%08X\n",
                    uPeriod, uStatus);
        return;
    }
    /* The connection may have gone down or got a timer meanwhile. */
    OpcUa_SecureConnection_LockBoth(pRecord);
    if (pRecord->State == OpcUa_SecureConnectionState_Connected && pRecord->RenewTimer == OpcUa_Null)
    {
        pRecord->RenewTimer = hTimer;
        hTimer = OpcUa_Null;
    }
    OpcUa_SecureConnection_UnlockBoth(pRecord);
    if (hTimer != OpcUa_Null)
    {
        OpcUa_Timer_Delete(&hTimer);
    }
}

OpcUa_Void OpcUa_SecureConnection_Finish(OpcUa_SecureConnection* pRecord, OpcUa_SecureConnection_Outcome* pOutcome)
{
    const OpcUa_Boolean bLoss = pOutcome->NotifyOwner && pOutcome->CancelAll;

    if (pOutcome->DeleteTimer != OpcUa_Null)
    {
        OpcUa_Timer_Delete(&pOutcome->DeleteTimer);
    }
    if (pOutcome->StartRenewTimer != 0)
    {
        OpcUa_SecureConnection_StartRenewTimer(pRecord, pOutcome->StartRenewTimer);
    }
    if (bLoss)
    {
        OpcUa_SecureConnection_NotifyOwner(pRecord, pOutcome->OwnerEvent, pOutcome->OwnerStatus);
    }
    if (pOutcome->Completed != OpcUa_Null)
    {
        OpcUa_SecureConnection_CompleteRequest(pOutcome->Completed, pOutcome->CompletedStatus,
                                               pOutcome->CompletedStream != OpcUa_Null ? &pOutcome->CompletedStream
                                                                                      : OpcUa_Null);
        pOutcome->Completed = OpcUa_Null;
    }
    if (pOutcome->CompletedStream != OpcUa_Null)
    {
        OpcUa_Stream_Delete(&pOutcome->CompletedStream);
    }
    if (pOutcome->NotifyOwner && !bLoss)
    {
        OpcUa_SecureConnection_NotifyOwner(pRecord, pOutcome->OwnerEvent, pOutcome->OwnerStatus);
    }
    if (pOutcome->CancelAll)
    {
        OpcUa_SecureConnection_CancelOpenRequests(pRecord, pOutcome->CancelStatus);
    }
}

/*============================================================================
 * Receiving
 *===========================================================================*/

/* Ends the connection after a response that cannot be completed in order:
 * the request being assembled (the pending input's, or uRequestId when it
 * is not 0) ends with the status, the transport is disconnected, the owner
 * hears Disconnect with the status and every other request ends with
 * uOthersStatus. Receive mutex held. */
static OpcUa_Void OpcUa_SecureConnection_AbortResponseAndClose(OpcUa_SecureConnection* pRecord,
                                                               OpcUa_StatusCode uStatus,
                                                               OpcUa_StatusCode uOthersStatus,
                                                               OpcUa_SecureConnection_Outcome* pOutcome)
{
    OpcUa_Stream* pPending = OpcUa_Null;
    OpcUa_SecureRequest* pRequest = OpcUa_Null;

    OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                "OpcUa_SecureConnection_AbortResponseAndClose: Clearing current input stream. 0x%08X\n", uStatus);
    if (pRecord->SecureChannel != OpcUa_Null)
    {
        OpcUa_SecureChannel_GetPendingInputStream(pRecord->SecureChannel, &pPending);
        OpcUa_SecureChannel_SetPendingInputStream(pRecord->SecureChannel, OpcUa_Null);
    }
    if (pPending != OpcUa_Null)
    {
        OpcUa_UInt32 uRequestId = ((OpcUa_SecureStream*)pPending->Handle)->RequestId;

        OpcUa_SecureConnection_RemoveSecureRequestById(pRecord->Interface, uRequestId, &pRequest);
        if (pRequest == OpcUa_Null)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                        "OpcUa_SecureConnection_AbortResponseAndClose: Unknown response with id %u\n", uRequestId);
        }
        OpcUa_Stream_Delete(&pPending);
    }
    OpcUa_Connection_Disconnect(pRecord->TransportConnection, OpcUa_False);
    pOutcome->Completed = pRequest;
    pOutcome->CompletedStatus = uStatus;
    if (OpcUa_SecureConnection_LoseFromEvent(pRecord, OpcUa_ConnectionEvent_Disconnect, uStatus, pOutcome))
    {
        pOutcome->CancelStatus = pRequest != OpcUa_Null ? uOthersStatus : uStatus;
    }
}

/* The key set of the chunk's token; on success the channel's state mutex
 * stays held until OpcUa_SecureChannel's ReleaseSecuritySet. */
static OpcUa_StatusCode OpcUa_SecureConnection_AppendChunk(OpcUa_SecureConnection* pRecord,
                                                           OpcUa_InputStream** ppChunk,
                                                           OpcUa_Stream* pMessage,
                                                           OpcUa_UInt32 uTokenId)
{
    OpcUa_SecureChannel* pChannel = pRecord->SecureChannel;
    OpcUa_SecurityKeyset* pReceiving = OpcUa_Null;
    OpcUa_CryptoProvider* pProvider = OpcUa_Null;
    OpcUa_StatusCode uStatus = pChannel->GetSecuritySet(pChannel, uTokenId, &pReceiving, OpcUa_Null, &pProvider);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    uStatus = OpcUa_SecureStream_AppendInput(ppChunk, pMessage, pChannel, &pReceiving->SigningKey,
                                             &pReceiving->EncryptionKey, &pReceiving->InitializationVector, pProvider);
    pChannel->ReleaseSecuritySet(pChannel, uTokenId);
    return uStatus;
}

/* A new input stream for the chunks of one MSG message on the channel. */
static OpcUa_StatusCode OpcUa_SecureConnection_CreateMessageStream(OpcUa_SecureConnection* pRecord,
                                                                   OpcUa_UInt32 uTokenId,
                                                                   OpcUa_UInt32 uChannelId,
                                                                   OpcUa_Stream** ppMessage)
{
    OpcUa_SecureChannel* pChannel = pRecord->SecureChannel;
    OpcUa_CryptoProvider* pProvider = OpcUa_Null;
    OpcUa_StatusCode uStatus = pChannel->GetSecuritySet(pChannel, uTokenId, OpcUa_Null, OpcUa_Null, &pProvider);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    uStatus = OpcUa_SecureStream_CreateInput(pProvider, (OpcUa_Int32)pChannel->SecurityMode,
                                             pRecord->MaxResponseChunks, ppMessage);
    pChannel->ReleaseSecuritySet(pChannel, uTokenId);
    if (OpcUa_IsGood(uStatus))
    {
        ((OpcUa_SecureStream*)(*ppMessage)->Handle)->SecureChannelId = uChannelId;
        ((OpcUa_SecureStream*)(*ppMessage)->Handle)->MessageType = OpcUa_SecureStream_MessageType_Message;
        ((OpcUa_SecureStream*)(*ppMessage)->Handle)->MaxBodySize = pRecord->MaxResponseSize;
    }
    return uStatus;
}

/* Reads the symmetric security header of a MSG chunk; a chunk for another
 * channel than this connection's is refused. */
static OpcUa_StatusCode OpcUa_SecureConnection_ReadSymmetricHeader(OpcUa_SecureConnection* pRecord,
                                                                   OpcUa_InputStream* pChunk,
                                                                   OpcUa_UInt32* puChannelId,
                                                                   OpcUa_UInt32* puTokenId)
{
    OpcUa_StatusCode uStatus = OpcUa_SecureStream_DecodeSymmetricSecurityHeader(pChunk, puChannelId, puTokenId);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    if (pRecord->SecureChannel == OpcUa_Null)
    {
        return OpcUa_BadSecureChannelClosed;
    }
    return *puChannelId == pRecord->SecureChannel->SecureChannelId ? OpcUa_Good : OpcUa_BadSecureChannelIdInvalid;
}

/* One MSG chunk. Receive mutex held. A chunk that fails its checks ends the
 * connection (its message cannot be trusted, and neither can the request id
 * it names); a response for a request no longer pending is dropped. */
static OpcUa_StatusCode OpcUa_SecureConnection_ProcessSessionCallResponse(OpcUa_SecureConnection* pRecord,
                                                                          OpcUa_InputStream** ppChunk,
                                                                          OpcUa_Boolean bFinal,
                                                                          OpcUa_SecureConnection_Outcome* pOutcome)
{
    OpcUa_Stream* pMessage = OpcUa_Null;
    OpcUa_SecureStream* pSecureMessage = OpcUa_Null;
    OpcUa_SecureRequest* pRequest = OpcUa_Null;
    OpcUa_Boolean bNew = OpcUa_False;
    OpcUa_UInt32 uChannelId = 0;
    OpcUa_UInt32 uTokenId = 0;
    OpcUa_StatusCode uStatus = OpcUa_SecureConnection_ReadSymmetricHeader(pRecord, *ppChunk, &uChannelId, &uTokenId);

    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "ProcessSessionCallResponse: Received chunk with SID %u, TID %u\n",
                    uChannelId, uTokenId);
        OpcUa_SecureChannel_GetPendingInputStream(pRecord->SecureChannel, &pMessage);
        if (pMessage == OpcUa_Null)
        {
            bNew = OpcUa_True;
            uStatus = OpcUa_SecureConnection_CreateMessageStream(pRecord, uTokenId, uChannelId, &pMessage);
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureConnection_AppendChunk(pRecord, ppChunk, pMessage, uTokenId);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                        bNew ? "OpcUa_SecureConnection_ProcessSessionCallResponse: Could not append chunk! (0x%08X)"
                             : "OpcUa_SecureConnection_ProcessSessionCallResponse: Could not append chunk! (0x%08X)\n",
                        uStatus);
        }
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* A message already under way names its request; a first chunk
         * that failed names none that can be trusted, so every request
         * ends with the status. */
        if (bNew)
        {
            OpcUa_Stream_Delete(&pMessage);
        }
        OpcUa_SecureConnection_AbortResponseAndClose(pRecord, uStatus, OpcUa_BadDisconnect, pOutcome);
        return uStatus;
    }
    pSecureMessage = (OpcUa_SecureStream*)pMessage->Handle;
    if (!bFinal)
    {
        OpcUa_SecureChannel_SetPendingInputStream(pRecord->SecureChannel, pMessage);
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureConnection_ProcessSessionCallResponse: Waiting for more chunks!\n");
        return OpcUa_Good;
    }
    OpcUa_SecureChannel_SetPendingInputStream(pRecord->SecureChannel, OpcUa_Null);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                "OpcUa_SecureConnection_ProcessSessionCallResponse: All %u chunks received; start processing!\n",
                pSecureMessage->BufferCount);
    OpcUa_SecureConnection_RemoveSecureRequestById(pRecord->Interface, pSecureMessage->RequestId, &pRequest);
    if (pRequest == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_SecureConnection_ProcessSessionCallResponse: Unknown response with id %u\n",
                    pSecureMessage->RequestId);
        OpcUa_Stream_Delete(&pMessage);
        return OpcUa_BadUnknownResponse;
    }
    OpcUa_SecureStream_Rewind(pMessage);
    pOutcome->Completed = pRequest;
    pOutcome->CompletedStatus = OpcUa_Good;
    pOutcome->CompletedStream = pMessage;
    return OpcUa_Good;
}

/* An abort chunk: the request it names ends with the error code it
 * carries. A message under way is dropped. Receive mutex held. */
static OpcUa_StatusCode OpcUa_SecureConnection_AbortResponse(OpcUa_SecureConnection* pRecord,
                                                             OpcUa_InputStream** ppChunk,
                                                             OpcUa_SecureConnection_Outcome* pOutcome)
{
    OpcUa_Stream* pMessage = OpcUa_Null;
    OpcUa_Stream* pPending = OpcUa_Null;
    OpcUa_SecureRequest* pRequest = OpcUa_Null;
    OpcUa_Int32 eType = -1;
    OpcUa_UInt32 uChannelId = 0;
    OpcUa_UInt32 uTokenId = 0;
    OpcUa_UInt32 uRequestId = 0;
    OpcUa_StatusCode uError = OpcUa_Good;
    OpcUa_StatusCode uStatus = OpcUa_SecureStream_CheckInputHeaderType(*ppChunk, &eType);

    if (OpcUa_IsGood(uStatus) && eType != OpcUa_SecureStream_InputType_Message)
    {
        uStatus = OpcUa_BadTcpMessageTypeInvalid;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureConnection_ReadSymmetricHeader(pRecord, *ppChunk, &uChannelId, &uTokenId);
    }
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureConnection_AbortResponse: SID %u, TID %u, Status 0x%08X\n",
                    uChannelId, uTokenId, OpcUa_Good);
        OpcUa_SecureChannel_GetPendingInputStream(pRecord->SecureChannel, &pPending);
        OpcUa_SecureChannel_SetPendingInputStream(pRecord->SecureChannel, OpcUa_Null);
        OpcUa_Stream_Delete(&pPending);
        uStatus = OpcUa_SecureConnection_CreateMessageStream(pRecord, uTokenId, uChannelId, &pMessage);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureConnection_AppendChunk(pRecord, ppChunk, pMessage, uTokenId);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uRequestId = ((OpcUa_SecureStream*)pMessage->Handle)->RequestId;
        uStatus = OpcUa_UInt32_BinaryDecode(&uError, pMessage);
    }
    OpcUa_Stream_Delete(&pMessage);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_SecureConnection_AbortResponseAndClose(pRecord, uStatus, OpcUa_BadDisconnect, pOutcome);
        return uStatus;
    }
    OpcUa_SecureConnection_RemoveSecureRequestById(pRecord->Interface, uRequestId, &pRequest);
    if (pRequest == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureConnection_AbortResponse: Unknown response with id %u\n",
                    uRequestId);
        return OpcUa_BadUnknownResponse;
    }
    /* An abort that claims success still ends its request without a
     * response. */
    pOutcome->Completed = pRequest;
    pOutcome->CompletedStatus = OpcUa_IsBad(uError) ? uError : OpcUa_BadUnexpectedError;
    return OpcUa_Good;
}

/* One chunk of a response by its message type. Receive mutex held. */
static OpcUa_StatusCode OpcUa_SecureConnection_ProcessResponse(OpcUa_SecureConnection* pRecord,
                                                               OpcUa_StatusCode uStatus,
                                                               OpcUa_InputStream** ppChunk,
                                                               OpcUa_Boolean bFinal,
                                                               OpcUa_SecureConnection_Outcome* pOutcome)
{
    OpcUa_Int32 eType = -1;

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    if (ppChunk == OpcUa_Null || *ppChunk == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_SecureStream_CheckInputHeaderType(*ppChunk, &eType);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    switch (eType)
    {
    case OpcUa_SecureStream_InputType_OpenSecureChannel:
        return OpcUa_SecureConnection_ProcessOpenSecureChannelResponse(pRecord, ppChunk, uStatus, bFinal, pOutcome);
    case OpcUa_SecureStream_InputType_Message:
        return OpcUa_SecureConnection_ProcessSessionCallResponse(pRecord, ppChunk, bFinal, pOutcome);
    default:
        return OpcUa_Bad;
    }
}

OpcUa_StatusCode OpcUa_SecureConnection_OnResponse(OpcUa_Connection* pTransport,
                                                   OpcUa_Void* pCallbackData,
                                                   OpcUa_StatusCode uStatus,
                                                   OpcUa_InputStream** ppInputStream)
{
    OpcUa_SecureRequest* pRequest = (OpcUa_SecureRequest*)pCallbackData;
    OpcUa_SecureConnection* pRecord = OpcUa_Null;
    OpcUa_SecureConnection_Outcome outcome;

    (void)pTransport;
    if (pRequest == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pRecord = OpcUa_SecureConnection_Record(pRequest->Connection);
    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_SecureConnection_Outcome_Initialize(&outcome);
    OpcUa_Mutex_Lock(pRecord->ReceiveMutex);
    uStatus = OpcUa_SecureConnection_ProcessResponse(pRecord, uStatus, ppInputStream, OpcUa_True, &outcome);
    OpcUa_Mutex_Unlock(pRecord->ReceiveMutex);
    OpcUa_SecureConnection_Finish(pRecord, &outcome);
    return uStatus;
}

/*============================================================================
 * Transport events
 *===========================================================================*/

static OpcUa_Void OpcUa_SecureConnection_OnConnectEvent(OpcUa_SecureConnection* pRecord,
                                                        OpcUa_StatusCode uStatus,
                                                        OpcUa_SecureConnection_Outcome* pOutcome)
{
    OpcUa_UInt32 uReceiveBufferSize = 0;

    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_SecureConnection_OnNotify: Connect event: ERROR 0x%08X!\n", uStatus);
        OpcUa_SecureConnection_SetStateFromEvent(pRecord, OpcUa_SecureConnectionState_Error);
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_SecureConnection_OnNotify: Connect event: Notifying owner! 0x%08X\n",
                    uStatus);
        OpcUa_SecureConnection_Outcome_Report(pOutcome, OpcUa_ConnectionEvent_Connect, uStatus);
        return;
    }
    if (OpcUa_IsGood(OpcUa_Connection_GetReceiveBufferSize(pRecord->TransportConnection, &uReceiveBufferSize)) &&
        uReceiveBufferSize > 0)
    {
        /* The limits the transport's Hello stated: the transport counts
         * the chunks and no more than the least body they carry, the
         * stream the body itself. */
        OpcUa_TcpMessage_GetResponseLimits(uReceiveBufferSize, &pRecord->MaxResponseSize, &pRecord->MaxResponseChunks);
        if (pRecord->MaxResponseChunks == 0)
        {
            pRecord->MaxResponseChunks = OpcUa_UInt32_Max;
        }
    }
    if (pRecord->State != OpcUa_SecureConnectionState_Connecting)
    {
        return;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureConnection_OnNotify: Connect event: Trying to open secure channel.\n");
    /* Sending takes the send mutex, which comes before the receive mutex. */
    OpcUa_Mutex_Unlock(pRecord->ReceiveMutex);
    uStatus = OpcUa_SecureConnection_BeginOpenSecureChannel(pRecord, OpcUa_SecureConnection_Issue);
    OpcUa_Mutex_Lock(pRecord->ReceiveMutex);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_SecureConnection_OnNotify: Could not send Open Secure Channel Request! 0x%08X\n", uStatus);
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_SecureConnection_OnNotify: Connect event: Notifying owner! 0x%08X\n",
                    uStatus);
        OpcUa_SecureConnection_Outcome_Report(pOutcome, OpcUa_ConnectionEvent_Connect, uStatus);
    }
}

static OpcUa_Void OpcUa_SecureConnection_OnDisconnectEvent(OpcUa_SecureConnection* pRecord,
                                                           OpcUa_StatusCode uStatus,
                                                           OpcUa_SecureConnection_Outcome* pOutcome)
{
    if (pRecord->State == OpcUa_SecureConnectionState_Opening)
    {
        OpcUa_SecureConnection_TakeRenewTimer(pRecord, pOutcome);
        OpcUa_SecureConnection_SetStateFromEvent(pRecord, OpcUa_SecureConnectionState_Disconnected);
        OpcUa_SecureConnection_ProcessOpenSecureChannelResponse(pRecord, OpcUa_Null, OpcUa_BadConnectionClosed,
                                                                OpcUa_True, pOutcome);
        return;
    }
    /* The requests under way end with BadDisconnect; the owner hears the
     * transport's status, a lost connection as lost, not as Good. */
    if (OpcUa_SecureConnection_LoseFromEvent(pRecord, OpcUa_ConnectionEvent_Disconnect, uStatus, pOutcome))
    {
        pOutcome->CancelStatus = OpcUa_BadDisconnect;
    }
}

/* The send buffers the channel queued while the socket was busy go to
 * the transport once it has written out its own. */
static OpcUa_Void OpcUa_SecureConnection_OnAsyncWriteComplete(OpcUa_SecureConnection* pRecord)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;

    OpcUa_Mutex_Lock(pRecord->SendMutex);
    pChannel = pRecord->SecureChannel;
    OpcUa_Mutex_Unlock(pRecord->SendMutex);
    if (pChannel == OpcUa_Null)
    {
        return;
    }
    pChannel->LockWriteMutex(pChannel);
    if (pChannel->SendQueue != OpcUa_Null)
    {
        OpcUa_Connection_AddToSendQueue(pRecord->TransportConnection, pChannel->SendQueue, 0);
        pChannel->SendBlocked = OpcUa_True;
    }
    else
    {
        pChannel->SendBlocked = OpcUa_False;
    }
    pChannel->SendQueue = OpcUa_Null;
    pChannel->UnlockWriteMutex(pChannel);
}

OpcUa_StatusCode OpcUa_SecureConnection_OnNotify(OpcUa_Connection* pTransport,
                                                 OpcUa_Void* pCallbackData,
                                                 OpcUa_ConnectionEvent eEvent,
                                                 OpcUa_InputStream** ppInputStream,
                                                 OpcUa_Void* pEventArgument,
                                                 OpcUa_StatusCode uStatus)
{
    OpcUa_SecureConnection* pRecord = OpcUa_SecureConnection_Record((OpcUa_Connection*)pCallbackData);
    OpcUa_SecureConnection_Outcome outcome;

    (void)pTransport;
    (void)pEventArgument;
    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (eEvent == OpcUa_ConnectionEvent_AsyncWriteComplete)
    {
        OpcUa_SecureConnection_OnAsyncWriteComplete(pRecord);
        return OpcUa_Good;
    }
    OpcUa_SecureConnection_Outcome_Initialize(&outcome);
    OpcUa_Mutex_Lock(pRecord->ReceiveMutex);
    switch (eEvent)
    {
    case OpcUa_ConnectionEvent_Connect:
        OpcUa_SecureConnection_OnConnectEvent(pRecord, uStatus, &outcome);
        break;
    case OpcUa_ConnectionEvent_Disconnect:
        OpcUa_SecureConnection_OnDisconnectEvent(pRecord, uStatus, &outcome);
        break;
    case OpcUa_ConnectionEvent_Response:
        if (OpcUa_IsGood(uStatus))
        {
            OpcUa_SecureConnection_ProcessResponse(pRecord, uStatus, ppInputStream, OpcUa_True, &outcome);
        }
        else
        {
            OpcUa_SecureConnection_AbortResponseAndClose(pRecord, uStatus, OpcUa_BadDisconnect, &outcome);
        }
        break;
    case OpcUa_ConnectionEvent_ResponsePartial:
        OpcUa_SecureConnection_ProcessResponse(pRecord, uStatus, ppInputStream, OpcUa_False, &outcome);
        break;
    case OpcUa_ConnectionEvent_ResponseAbort:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureConnection_OnNotify: ResponseAbort!\n");
        if (ppInputStream != OpcUa_Null && *ppInputStream != OpcUa_Null)
        {
            OpcUa_SecureConnection_AbortResponse(pRecord, ppInputStream, &outcome);
        }
        break;
    case OpcUa_ConnectionEvent_UnexpectedError:
        if (pRecord->State == OpcUa_SecureConnectionState_Opening)
        {
            OpcUa_SecureConnection_TakeRenewTimer(pRecord, &outcome);
            OpcUa_SecureConnection_SetStateFromEvent(pRecord, OpcUa_SecureConnectionState_Disconnected);
            OpcUa_SecureConnection_ProcessOpenSecureChannelResponse(pRecord, OpcUa_Null, uStatus, OpcUa_True, &outcome);
        }
        else
        {
            OpcUa_SecureConnection_LoseFromEvent(pRecord, OpcUa_ConnectionEvent_UnexpectedError, uStatus, &outcome);
        }
        break;
    default:
        break;
    }
    OpcUa_Mutex_Unlock(pRecord->ReceiveMutex);
    OpcUa_SecureConnection_Finish(pRecord, &outcome);
    return OpcUa_Good;
}

