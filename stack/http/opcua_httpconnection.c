/*
 * Carries request and response messages over HTTP POST for the client end of a connection. A fixed
 * array of slots holds one TCP connection and one request each, so several requests can run side
 * by side. A caller begins a request, writes into the stream it gets and ends it with a callback;
 * socket events then connect the slot, send queued bytes and read the reply, while a timer ends
 * requests that wait too long. One mutex guards the slots and the event callback. Handlers change
 * state and take callbacks out under it, then release it before running them.
 */
#include "opcua_httpconnection.h"

#include <string.h>

#include "opcua_socketeventname.h"
#include "opcua_trace.h"

/* Header lines common to all requests, each ended by CRLF so that further headers can follow. Host
   and OPCUA-SecurityPolicy are not here because their values come from Connect; BeginSendRequest
   adds them. */
#define OPCUA_HTTPSCONNECTION_REQUEST_HEADERS \
    "User-Agent: Ferrow-HTTPS-API/0.1\r\nConnection: keep-alive\r\nContent-Type: application/octet-stream\r\n"
/* The media type a response must carry to reach its owner. It repeats the Content-Type sent in the
   request headers above, so the two have to be changed together. */
#define OPCUA_HTTPSCONNECTION_BINARY_TYPE "application/octet-stream"

/* The record behind an interface whose slot for the operation holds it, or
 * null. */
#define OPCUA_HTTPSCONNECTION_RECORD(xConnection, xSlot, xOperation)                                        \
    (((xConnection) != OpcUa_Null && (xConnection)->Handle != OpcUa_Null                                     \
      && (xConnection)->xSlot == (xOperation)                                                                \
      && ((OpcUa_HttpsConnection*)(xConnection)->Handle)->SanityCheck == OpcUa_HttpsConnection_Signature)    \
         ? (OpcUa_HttpsConnection*)(xConnection)->Handle                                                     \
         : OpcUa_Null)

/* Raises an event; the callback is read under the lock and called without
 * it. */
static OpcUa_Void OpcUa_HttpsConnection_Notify(OpcUa_HttpsConnection* pRecord,
                                               OpcUa_ConnectionEvent eEvent,
                                               OpcUa_StatusCode uStatus)
{
    /* Local copies, so that the pair used after the unlock belongs together even if Connect
       registers another callback in the meantime. */
    OpcUa_Connection_EventCallback* pfnCallback = OpcUa_Null;
    OpcUa_Void* pCallbackData = OpcUa_Null;

    OpcUa_Mutex_Lock(pRecord->Mutex);
    pfnCallback = pRecord->pfnNotify;
    pCallbackData = pRecord->pNotifyData;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* The callback stays registered after the call, unlike a request's callback, because one
       connection raises many events. */
    if (pfnCallback != OpcUa_Null)
    {
        pfnCallback(pRecord->pInterface, pCallbackData, eEvent, OpcUa_Null, OpcUa_Null, uStatus);
    }
}

/* A request's response callback, taken out of its slot so that it runs
 * once. Called with the lock held. */
typedef struct _OpcUa_HttpsConnection_Completion
{
    /* Null means that nothing waits; OpcUa_HttpsConnection_Complete then does nothing, so callers
       may pass an empty completion. */
    OpcUa_Connection_PfnOnResponse* pfnCallback;
    OpcUa_Void* pCallbackData;
} OpcUa_HttpsConnection_Completion;

/* A response, a timeout, a disconnect and the kill callback can compete for the same request.
   Whichever comes first under the lock gets the callback and clears the slot; the others get null,
   so the owner hears one result. */
static OpcUa_HttpsConnection_Completion OpcUa_HttpsConnection_TakeCallback(OpcUa_HttpsConnection_Request* pRequest)
{
    OpcUa_HttpsConnection_Completion completion;

    completion.pfnCallback = pRequest->pfnCallback;
    completion.pCallbackData = pRequest->pCallbackData;
    pRequest->pfnCallback = OpcUa_Null;
    pRequest->pCallbackData = OpcUa_Null;
    return completion;
}

/* Runs a taken callback. Called without the lock. */
static OpcUa_Void OpcUa_HttpsConnection_Complete(OpcUa_HttpsConnection* pRecord,
                                                 const OpcUa_HttpsConnection_Completion* pCompletion,
                                                 OpcUa_StatusCode uStatus,
                                                 OpcUa_InputStream** ppResponse)
{
    /* The status and the stream go together: a failure is passed with a null stream pointer,
       success with the address of the stream pointer, through which the owner can take the stream. */
    if (pCompletion->pfnCallback != OpcUa_Null)
    {
        pCompletion->pfnCallback(pRecord->pInterface, pCompletion->pCallbackData, uStatus, ppResponse);
    }
}

/* Closes before deleting and accepts a pointer that is already null, so cleanup paths can call it
   without knowing whether the slot still holds a stream. */
static OpcUa_Void OpcUa_HttpsConnection_DeleteStream(OpcUa_Stream** ppStream)
{
    if (*ppStream != OpcUa_Null)
    {
        OpcUa_Stream_Close(*ppStream);
        OpcUa_Stream_Delete(ppStream);
    }
}

/* Ends the slot's TCP connection: socket, partial response and unsent bytes
 * go; the slot is free. A request stream being written stays hooked for
 * its EndSendRequest to fail. Called with the lock held. */
static OpcUa_Void OpcUa_HttpsConnection_FreeSlot(OpcUa_HttpsConnection_Request* pRequest)
{
    /* The socket pointer is cleared along with the close because SocketCallback compares it with
       the event's socket: a late event of the old socket no longer matches and is ignored. */
    if (pRequest->Socket != OpcUa_Null)
    {
        OpcUa_Socket_Close(pRequest->Socket);
        pRequest->Socket = OpcUa_Null;
    }
    /* Half a response belongs to the connection that ends here. If it stayed, the next
       connection's first bytes would be parsed as its continuation. */
    OpcUa_HttpsConnection_DeleteStream(&pRequest->pResponseStream);
    OpcUa_BufferList_Delete(&pRequest->pSendQueue);
    /* Callers that still need to know whether the owner awaits a connect must read bNotify before
       calling this. */
    pRequest->bNotify = OpcUa_False;
    pRequest->State = OpcUa_HttpsConnection_State_Free;
}

/* The slot's TCP connection failed or ended: the slot is freed and its
 * request, when one waits, completed with the status. */
static OpcUa_Void OpcUa_HttpsConnection_HandleDisconnect(OpcUa_HttpsConnection_Request* pRequest,
                                                         OpcUa_StatusCode uStatus)
{
    OpcUa_HttpsConnection* pRecord = pRequest->pRecord;
    OpcUa_HttpsConnection_Completion completion;

    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsConnection_HandleDisconnect: request %p!\n", (OpcUa_Void*)pRequest);
    /* Freeing the slot and taking the callback must share one hold of the lock. Once the slot is
       free and unlocked, another thread could begin and end a new request on it, and this failure
       would then complete the wrong request. */
    OpcUa_Mutex_Lock(pRecord->Mutex);
    OpcUa_HttpsConnection_FreeSlot(pRequest);
    completion = OpcUa_HttpsConnection_TakeCallback(pRequest);
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* This is the normal case for an idle keep-alive connection that the server ends: no request
       waits, so the slot just becomes free and the owner is not told. */
    if (completion.pfnCallback == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsConnection_HandleDisconnect: no notification possible!\n");
        return;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsConnection_HandleDisconnect: notify!\n");
    OpcUa_HttpsConnection_Complete(pRecord, &completion, uStatus, OpcUa_Null);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsConnection_HandleDisconnect: notify done!\n");
}

/* The request streams' disconnect callback. A failed write also fails the
 * flush, whose caller handles it: this only traces. */
static OpcUa_Void OpcUa_HttpsConnection_ConnectionDisconnectCB(OpcUa_Handle hConnection)
{
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                "OpcUa_HttpsConnection_ConnectionDisconnectCB: Connection of request %p is being reported as broken!\n",
                hConnection);
}

/* Translates an HTTP status into a stack status by range. Of all codes only 200 is good; other
   success codes such as 204 are not in the table and end as OpcUa_Bad, so their responses are not
   handed on. */
OpcUa_StatusCode OpcUa_HttpsConnection_ConvertHttpStatusCode(OpcUa_UInt32 uHttpStatus)
{
    static const struct
    {
        /* Both ends of a range are inclusive, and the ranges do not overlap, so the order of the
           rows does not matter. */
        OpcUa_UInt32 uFirst;
        OpcUa_UInt32 uLast;
        OpcUa_StatusCode uStatus;
    } aMapped[] = {
        {200, 200, OpcUa_Good},
        {300, 305, OpcUa_BadCommunicationError},
        {307, 307, OpcUa_BadCommunicationError},
        {400, 403, OpcUa_BadCommunicationError},
        {404, 404, OpcUa_BadNotFound},
        {405, 412, OpcUa_BadCommunicationError},
        {413, 413, OpcUa_BadRequestTooLarge},
        {414, 415, OpcUa_BadCommunicationError},
        {422, 422, OpcUa_BadCommunicationError},
        {500, 500, OpcUa_BadInternalError},
        {501, 501, OpcUa_BadNotImplemented},
        {502, 503, OpcUa_BadCommunicationError},
        {504, 504, OpcUa_BadTimeout},
        {505, 505, OpcUa_BadCommunicationError},
    };
    /* Stays in force for codes that fall between the rows, for example 306 or 416, and for 0. */
    OpcUa_StatusCode uStatus = OpcUa_Bad;
    OpcUa_UInt32 i = 0;

    for (i = 0; i < sizeof(aMapped) / sizeof(aMapped[0]); ++i)
    {
        /* For example, 410 lies in 405 to 412 and gives BadCommunicationError, while 404 has a row
           of its own and gives BadNotFound. */
        if (uHttpStatus >= aMapped[i].uFirst && uHttpStatus <= aMapped[i].uLast)
        {
            uStatus = aMapped[i].uStatus;
            break;
        }
    }
    /* The index reaches the row count only when no row matched, since a match leaves the loop
       early. */
    if (i == sizeof(aMapped) / sizeof(aMapped[0]))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_HttpsConnection_ConvertHttpStatusCode: unhandled HTTP status code (%u) returned!\n",
                    uHttpStatus);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_HttpsConnection_ConvertHttpStatusCode: HTTP error (%u) mapped to 0x%08X !\n", uHttpStatus,
                    uStatus);
    }
    return uStatus;
}

/* A TCP connection for the slot to the connection's URL. Called with the
 * lock held. */
static OpcUa_StatusCode OpcUa_HttpsConnection_OpenSocket(OpcUa_HttpsConnection* pRecord,
                                                         OpcUa_HttpsConnection_Request* pRequest)
{
    /* The slot itself is the callback data, so a socket event leads straight to its slot. That
       works because the slots are embedded in the record and keep their address until the record
       is freed. */
    return OpcUa_SocketManager_CreateClient(pRecord->SocketManager, OpcUa_String_GetRawString(&pRecord->Url), 0,
                                            OpcUa_Null, OpcUa_Null, OpcUa_Null, OpcUa_HttpsConnection_SocketCallback,
                                            OpcUa_Null, pRequest, &pRequest->Socket);
}

/* Sends a finished request stream on the slot's socket (behind what waits
 * in its send queue) and deletes it; the slot waits for the response.
 * Called with the lock held. */
static OpcUa_StatusCode OpcUa_HttpsConnection_SendRequest(OpcUa_HttpsConnection_Request* pRequest,
                                                          OpcUa_OutputStream** ppStream)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Unhooked first: from here on the stream is not the slot's, and GetRequestByStream can no
       longer find it. */
    pRequest->pRequestStream = OpcUa_Null;
    pRequest->State = OpcUa_HttpsConnection_State_WaitingForResponse;
    /* A stream begun on a free slot was created before any socket existed, so the slot's present
       socket is set now. For a reused connection this sets the slot's own socket. */
    OpcUa_HttpsStream_SetSocket(*ppStream, pRequest->Socket);
    /* Closing completes the message. Bytes that the socket does not take at once go to the send
       queue, which WriteEventHandler empties on later write events. */
    uStatus = OpcUa_HttpsStream_CloseOrQueue(*ppStream, &pRequest->pSendQueue);
    /* Deleted whether or not the close succeeded, so the caller's pointer must not be used after
       this function. On a bad status the caller still has to free the slot and drop the callback. */
    OpcUa_Stream_Delete(ppStream);
    return uStatus;
}

/* URL text must not change the request line or a header. */
static OpcUa_Boolean OpcUa_HttpsConnection_IsPlainText(const OpcUa_CharA* pText, OpcUa_UInt32 uLength)
{
    OpcUa_UInt32 i = 0;

    for (i = 0; i < uLength; ++i)
    {
        /* Refuses control characters, the space and DEL, and so also CR and LF, which would start
           a new header line. The cast matters where char is signed: byte 0xC3 would be negative
           there and count as less than a space, though it is allowed. Empty text passes. */
        if ((OpcUa_Byte)pText[i] <= ' ' || (OpcUa_Byte)pText[i] == 0x7F)
        {
            return OpcUa_False;
        }
    }
    return OpcUa_True;
}

/* Host (between "//" and the next "/", port included) and path (the rest
 * from that "/", or "/"). Called with the lock held. */
static OpcUa_StatusCode OpcUa_HttpsConnection_ParseUrl(OpcUa_HttpsConnection* pRecord)
{
    OpcUa_UInt32 uLength = 0;
    const OpcUa_CharA* pUrl = OpcUa_HttpsMessage_Bytes(&pRecord->Url, &uLength);
    const OpcUa_CharA* pHost = OpcUa_Null;
    const OpcUa_CharA* pPath = OpcUa_Null;
    /* One past the last byte of the URL; all lengths below are differences from it. */
    const OpcUa_CharA* pEnd = pUrl + uLength;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* The old parts go before anything is checked, so a URL that fails to parse leaves no host or
       path of an earlier one behind. */
    OpcUa_String_Clear(&pRecord->Host);
    OpcUa_String_Clear(&pRecord->Path);
    /* The scheme is not checked here; whatever stands before the first "//" is skipped. */
    pHost = pUrl != OpcUa_Null ? strstr(pUrl, "//") : OpcUa_Null;
    if (pHost == OpcUa_Null || !OpcUa_HttpsConnection_IsPlainText(pUrl, uLength))
    {
        return OpcUa_BadSyntaxError;
    }
    pHost += 2;
    pPath = memchr(pHost, '/', (OpcUa_Size)(pEnd - pHost));
    if (pPath == OpcUa_Null)
    {
        pPath = pEnd;
    }
    if (pPath == pHost)
    {
        return OpcUa_BadSyntaxError;
    }
    uStatus = OpcUa_String_AttachToString(pHost, (OpcUa_UInt32)(pPath - pHost), OpcUa_True, OpcUa_True, &pRecord->Host);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = pPath == pEnd ? OpcUa_String_AttachCopy(&pRecord->Path, "/")
                                : OpcUa_String_AttachToString(pPath, (OpcUa_UInt32)(pEnd - pPath), OpcUa_True,
                                                              OpcUa_True, &pRecord->Path);
    }
    /* Host and path are kept or dropped together. BeginSendRequest takes a null path to mean that
       there is nowhere to send to, so half a result must not stay. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_String_Clear(&pRecord->Host);
        OpcUa_String_Clear(&pRecord->Path);
    }
    return uStatus;
}

/* The first slot in the state with no request stream hooked, or null.
 * Called with the lock held. */
static OpcUa_HttpsConnection_Request* OpcUa_HttpsConnection_GetRequestInState(OpcUa_HttpsConnection* pRecord,
                                                                              OpcUa_UInt32 uState)
{
    OpcUa_UInt32 i = 0;

    for (i = 0; i < OPCUA_HTTPSCONNECTION_SLOT_COUNT; ++i)
    {
        /* The state alone is not enough: when a connection ends while its request is still being
           written, the slot is free but the stream stays hooked. Handing that slot out would give
           it two requests. */
        if (pRecord->Requests[i].State == uState && pRecord->Requests[i].pRequestStream == OpcUa_Null)
        {
            return &pRecord->Requests[i];
        }
    }
    return OpcUa_Null;
}

/* The slot whose request stream it is, or null. Called with the lock
 * held. */
static OpcUa_HttpsConnection_Request* OpcUa_HttpsConnection_GetRequestByStream(OpcUa_HttpsConnection* pRecord,
                                                                               const OpcUa_OutputStream* pStream)
{
    OpcUa_UInt32 i = 0;

    /* A null stream has to be excluded up front, since it would match the first slot that has no
       request stream. */
    for (i = 0; pStream != OpcUa_Null && i < OPCUA_HTTPSCONNECTION_SLOT_COUNT; ++i)
    {
        if (pRecord->Requests[i].pRequestStream == pStream)
        {
            return &pRecord->Requests[i];
        }
    }
    return OpcUa_Null;
}

/* ---- socket events ---- */

static OpcUa_StatusCode OpcUa_HttpsConnection_ConnectEventHandler(OpcUa_HttpsConnection_Request* pRequest)
{
    /* The slot's TCP connection is up. Without a hooked stream it becomes ready for use; with a
       finished request waiting in the Connecting state, that request is sent now. */
    OpcUa_HttpsConnection* pRecord = pRequest->pRecord;
    OpcUa_OutputStream* pStream = OpcUa_Null;
    OpcUa_Boolean bNotify = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* Read and cleared in one step, so the owner is told of a connect once. */
    bNotify = pRequest->bNotify;
    pRequest->bNotify = OpcUa_False;
    /* The usual result of OpcUa_HttpsConnection_Connect, which opens a socket without any request.
       BeginSendRequest prefers slots in the Connected state. */
    if (pRequest->pRequestStream == OpcUa_Null)
    {
        pRequest->State = OpcUa_HttpsConnection_State_Connected;
    }
    else if (pRequest->State == OpcUa_HttpsConnection_State_Connecting)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsConnection_ConnectEventHandler: Sending buffered request!\n");
        /* A copy is needed because SendRequest clears the slot's own pointer before it uses the
           stream. */
        pStream = pRequest->pRequestStream;
        uStatus = OpcUa_HttpsConnection_SendRequest(pRequest, &pStream);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                        "OpcUa_HttpsConnection_ConnectEventHandler: could not send request! 0x%08X \n", uStatus);
        }
    }
    else
    {
        /* A request still being written goes out when it is ended. */
        pRequest->State = OpcUa_HttpsConnection_State_Writing;
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* HandleDisconnect takes the lock itself and runs the request's callback, so it is called
       after the unlock. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_HttpsConnection_HandleDisconnect(pRequest, uStatus);
    }
    else if (bNotify)
    {
        /* Reached for a connection opened by Connect. Slots that EndSendRequest connects have
           bNotify false, so the owner hears nothing of those extra connections. */
        OpcUa_HttpsConnection_Notify(pRecord, OpcUa_ConnectionEvent_Connect, OpcUa_Good);
    }
    return uStatus;
}

/* A connect that failed, or an exceptional condition: the slot is freed;
 * its request, or else the owner awaiting the connect, hears
 * BadCommunicationError. */
static OpcUa_StatusCode OpcUa_HttpsConnection_ExceptEventHandler(OpcUa_HttpsConnection_Request* pRequest)
{
    OpcUa_HttpsConnection* pRecord = pRequest->pRecord;
    OpcUa_HttpsConnection_Completion completion;
    OpcUa_Boolean bNotify = OpcUa_False;

    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* Must be read before FreeSlot, which resets it; otherwise the owner would not learn that its
       connect failed. */
    bNotify = pRequest->bNotify;
    OpcUa_HttpsConnection_FreeSlot(pRequest);
    OpcUa_HttpsConnection_DeleteStream(&pRequest->pRequestStream);
    completion = OpcUa_HttpsConnection_TakeCallback(pRequest);
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* One party is told: a waiting request through its own callback, or else the owner through the
       connect event. When neither waits, the slot is freed silently. */
    if (completion.pfnCallback != OpcUa_Null)
    {
        OpcUa_HttpsConnection_Complete(pRecord, &completion, OpcUa_BadCommunicationError, OpcUa_Null);
    }
    else if (bNotify)
    {
        OpcUa_HttpsConnection_Notify(pRecord, OpcUa_ConnectionEvent_Connect, OpcUa_BadCommunicationError);
    }
    return OpcUa_Good;
}

/* Sends what SendRequest could not write at once. Each pass of the outer loop empties the queue
   under the lock and then reports AsyncWriteComplete without it. It then looks again, since the
   callback may have led to new queued data, and ends with a pass that found nothing to send. */
static OpcUa_StatusCode OpcUa_HttpsConnection_WriteEventHandler(OpcUa_HttpsConnection_Request* pRequest)
{
    OpcUa_HttpsConnection* pRecord = pRequest->pRecord;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    for (;;)
    {
        OpcUa_UInt32 uWritten = 0;
        OpcUa_Boolean bSent = OpcUa_False;

        OpcUa_Mutex_Lock(pRecord->Mutex);
        /* Compares with OpcUa_Good itself, because GoodCallAgain also counts as good: the loop
           must stop when the socket takes no more, or it would keep trying while holding the lock. */
        while (!OpcUa_BufferList_IsEmpty(pRequest->pSendQueue) && uStatus == OpcUa_Good)
        {
            uStatus = OpcUa_BufferList_WriteFirst(pRequest->Socket, &pRequest->pSendQueue, &uWritten, OpcUa_Null);
            /* Marks that this pass had work. It keeps an event with an empty queue from raising a
               completion, and it is what ends the outer loop. */
            bSent = OpcUa_True;
        }
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_HttpsConnection_HandleDisconnect(pRequest, uStatus);
            return uStatus;
        }
        /* The remainder stays in the queue and the next write event goes on with it. No completion
           is reported for a partial send. */
        if (uStatus == OpcUa_GoodCallAgain)
        {
            if (uWritten == 0)
            {
                OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsConnection_WriteEventHandler: no data sent\n");
            }
            else
            {
                OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                            "OpcUa_HttpsConnection_WriteEventHandler: data partially sent (%i bytes)!\n",
                            (int)uWritten);
            }
            return OpcUa_GoodCallAgain;
        }
        /* An empty queue: either the event found nothing to do, or the previous pass sent and
           reported everything. */
        if (!bSent)
        {
            return OpcUa_Good;
        }
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsConnection_WriteEventHandler: data sent!\n");
        /* One event for the whole drained queue, however many buffers it held. */
        OpcUa_HttpsConnection_Notify(pRecord, OpcUa_ConnectionEvent_AsyncWriteComplete, OpcUa_Good);
    }
}

/* A complete response on the slot: its "Connection" header decides whether
 * the slot stays connected; the waiting request is completed with it. */
static OpcUa_Void OpcUa_HttpsConnection_ProcessResponse(OpcUa_HttpsConnection_Request* pRequest,
                                                        OpcUa_InputStream** ppResponse)
{
    OpcUa_HttpsConnection* pRecord = pRequest->pRecord;
    OpcUa_HttpsConnection_Completion completion;
    OpcUa_String sValue;
    OpcUa_UInt32 uHttpStatus = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsConnection_ProcessResponse: Response for request %p\n",
                (OpcUa_Void*)pRequest);
    OpcUa_String_Initialize(&sValue);
    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* The response has already left the slot, so freeing the slot below does not delete the stream
       that is being read here. */
    uStatus = OpcUa_HttpsStream_GetHeader(*ppResponse, "Connection", OpcUa_False, &sValue);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                    "OpcUa_HttpsConnection_ProcessResponse: Error looking for header \"Connection\"!\n");
    }
    else if (OpcUa_HttpsMessage_Equals(&sValue, "close", OpcUa_True))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsConnection_ProcessResponse: Connection close!\n");
        /* The slot goes before the owner is called, so a request started from within the callback
           does not pick the connection that the server is closing. */
        OpcUa_HttpsConnection_FreeSlot(pRequest);
    }
    else
    {
        if (uStatus == OpcUa_Good && OpcUa_HttpsMessage_Equals(&sValue, "keep-alive", OpcUa_True))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsConnection_ProcessResponse: Connection keep-alive!\n");
        }
        else if (uStatus == OpcUa_Good)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                        "OpcUa_HttpsConnection_ProcessResponse: Connection header with unexpected value!\n");
        }
        /* A request being written on the slot keeps it. */
        if (pRequest->State == OpcUa_HttpsConnection_State_WaitingForResponse)
        {
            pRequest->State = OpcUa_HttpsConnection_State_Connected;
        }
    }
    /* Taken in the same hold of the lock that makes the slot available. After the unlock another
       request may use the slot and store its own callback there. */
    completion = OpcUa_HttpsConnection_TakeCallback(pRequest);
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    if (completion.pfnCallback == OpcUa_Null)
    {
        /* Nobody waits: the request was never ended on this slot. */
        return;
    }
    /* From here the code works on the response and the taken callback, not on the slot, so the
       lock is not needed. */
    OpcUa_HttpsStream_GetStatusCode(*ppResponse, &uHttpStatus);
    uStatus = OpcUa_HttpsConnection_ConvertHttpStatusCode(uHttpStatus);
    /* An HTTP error ends the request with the mapped status and no stream: the error's body is not
       passed on, and the caller deletes it. A 500, for example, arrives as BadInternalError. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_HttpsConnection_Complete(pRecord, &completion, uStatus, OpcUa_Null);
        return;
    }
    OpcUa_HttpsStream_GetHeader(*ppResponse, "Content-Type", OpcUa_False, &sValue);
    /* A 200 with another content type, such as an HTML page from a proxy, must not reach the
       binary decoder; the request ends with BadEncodingError. */
    if (!OpcUa_HttpsMessage_Equals(&sValue, OPCUA_HTTPSCONNECTION_BINARY_TYPE, OpcUa_False))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_HttpsConnection_ProcessResponse: content-type missing!\n");
        OpcUa_HttpsConnection_Complete(pRecord, &completion, OpcUa_BadEncodingError, OpcUa_Null);
        return;
    }
    /* Passes the address of the pointer: an owner that keeps the stream clears it, and
       ReadEventHandler deletes whatever is still there afterwards. */
    OpcUa_HttpsConnection_Complete(pRecord, &completion, OpcUa_Good, ppResponse);
}

/* Serves the trace text alone. Statuses without a name show as "Bad", and the trace prints the
   numeric code next to it. */
static const OpcUa_CharA* OpcUa_HttpsConnection_ReadFailureName(OpcUa_StatusCode uStatus)
{
    switch (uStatus)
    {
    case OpcUa_BadCommunicationError:
        return "OpcUa_BadCommunicationError";
    case OpcUa_BadDecodingError:
        return "OpcUa_BadDecodingError";
    case OpcUa_BadDisconnect:
        return "OpcUa_BadDisconnect";
    case OpcUa_BadConnectionClosed:
        return "OpcUa_BadConnectionClosed";
    default:
        return "Bad";
    }
}

/* Feeds arriving bytes to the slot's response stream. A response may need many read events, during
   which the stream stays in the slot. Once it is complete it moves out and goes to
   ProcessResponse; a failure or the end of the connection goes to HandleDisconnect. */
static OpcUa_StatusCode OpcUa_HttpsConnection_ReadEventHandler(OpcUa_HttpsConnection_Request* pRequest)
{
    OpcUa_HttpsConnection* pRecord = pRequest->pRecord;
    OpcUa_InputStream* pResponse = OpcUa_Null;
    OpcUa_UInt32 uState = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* Created on the first read event of a response, so the slot needs no preparation when a
       request is sent. Later events for the same response find it in place. */
    if (pRequest->pResponseStream == OpcUa_Null)
    {
        uStatus = OpcUa_HttpsStream_CreateInput(pRequest->Socket, OpcUa_HttpsStream_MessageType_Response,
                                                &pRequest->pResponseStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsStream_DataReady(pRequest->pResponseStream);
        /* Fetched for the failure trace below; it decides nothing. */
        OpcUa_HttpsStream_GetState(pRequest->pResponseStream, &uState);
    }
    /* The response is not complete yet. Leaving the stream in the slot is what lets the next read
       event continue it. */
    if (uStatus == OpcUa_GoodCallAgain)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_HttpsConnection_ReadEventHandler: CallAgain result for stream %p on socket %p!\n",
                    (OpcUa_Void*)pRequest->pResponseStream, pRequest->Socket);
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return uStatus;
    }
    /* The stream leaves the slot: the slot may carry the next request while
     * the owner reads this response. */
    pResponse = pRequest->pResponseStream;
    /* Cleared before HandleDisconnect or ProcessResponse can free the slot, since FreeSlot deletes
       whatever response stream it finds there. */
    pRequest->pResponseStream = OpcUa_Null;
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_HttpsConnection_ReadEventHandler: %s (0x%08X) for stream %p on socket %p! (Streamstate %u)\n",
                    OpcUa_HttpsConnection_ReadFailureName(uStatus), uStatus, (OpcUa_Void*)pResponse, pRequest->Socket,
                    uState);
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* Both ways take the lock themselves and may run the owner's callback, so they follow the
       unlock. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_HttpsConnection_HandleDisconnect(pRequest, uStatus);
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsConnection_ReadEventHandler: MessageType RESPONSE\n");
        OpcUa_HttpsConnection_ProcessResponse(pRequest, &pResponse);
    }
    /* Runs after a failure and after a response. A stream that the owner took during its callback
       is null by now and is left alone. */
    OpcUa_HttpsConnection_DeleteStream(&pResponse);
    return uStatus;
}

/* Entry point for the events of all slot sockets. It finds the slot, drops events that do not
   concern its present socket, and passes the others to the handler for the event. */
OpcUa_StatusCode OpcUa_HttpsConnection_SocketCallback(OpcUa_Socket hSocket,
                                                      OpcUa_UInt32 uSocketEvent,
                                                      OpcUa_Void* pUserData,
                                                      OpcUa_UInt16 uPort,
                                                      OpcUa_Boolean bIsSsl)
{
    /* The slot that OpenSocket gave as callback data. */
    OpcUa_HttpsConnection_Request* pRequest = (OpcUa_HttpsConnection_Request*)pUserData;
    OpcUa_HttpsConnection* pRecord = OpcUa_Null;
    OpcUa_UInt32 uState = 0;
    OpcUa_Boolean bCurrent = OpcUa_False;

    (void)bIsSsl;
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, " * OpcUa_HttpsConnection_SocketCallback: Socket(%p), Port(%d), Data(%p), Event(%s)\n",
                hSocket, (int)uPort, pUserData, OpcUa_SocketEvent_Name(uSocketEvent, OpcUa_False));
    /* The signature check keeps the record's mutex from being used unless the record carries the
       expected mark. */
    if (pRequest == OpcUa_Null || pRequest->pRecord == OpcUa_Null
        || pRequest->pRecord->SanityCheck != OpcUa_HttpsConnection_Signature)
    {
        return OpcUa_BadInvalidArgument;
    }
    pRecord = pRequest->pRecord;
    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* State and socket are read in one hold of the lock, so the pair belongs to the same moment.
       The handlers take the lock again themselves. */
    uState = pRequest->State;
    /* An event of a socket the slot has given up is none of its business. */
    bCurrent = hSocket != OpcUa_Null && hSocket == pRequest->Socket;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    if (!bCurrent || uState == OpcUa_HttpsConnection_State_Free)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, " * OpcUa_HttpsConnection_SocketCallback: Ignoring Socket(%p) Event(%s) due state %u!\n",
                    hSocket, OpcUa_SocketEvent_Name(uSocketEvent, OpcUa_False), uState);
        return OpcUa_Good;
    }
    /* The mask keeps the upper half of a status, which holds severity and code, and drops the
       lower 16 information bits. The except handler returns plain OpcUa_Good and needs no mask. */
    switch (uSocketEvent)
    {
    case OPCUA_SOCKET_CONNECT_EVENT:
        return OpcUa_HttpsConnection_ConnectEventHandler(pRequest) & 0xFFFF0000u;
    case OPCUA_SOCKET_READ_EVENT:
        return OpcUa_HttpsConnection_ReadEventHandler(pRequest) & 0xFFFF0000u;
    case OPCUA_SOCKET_WRITE_EVENT:
        return OpcUa_HttpsConnection_WriteEventHandler(pRequest) & 0xFFFF0000u;
    case OPCUA_SOCKET_EXCEPT_EVENT:
        return OpcUa_HttpsConnection_ExceptEventHandler(pRequest);
    /* Other events need no action on a client slot and count as handled. */
    default:
        return OpcUa_Good;
    }
}

/* ---- the watchdog ---- */

static OpcUa_StatusCode OpcUa_HttpsConnection_WatchdogTimerCallback(OpcUa_Void* pvCallbackData,
                                                                    OpcUa_Timer hTimer,
                                                                    OpcUa_UInt32 msecElapsed)
{
    OpcUa_HttpsConnection* pRecord = (OpcUa_HttpsConnection*)pvCallbackData;
    OpcUa_UInt32 uNow = OpcUa_GetTickCount();
    OpcUa_UInt32 i = 0;

    (void)hTimer;
    (void)msecElapsed;
    for (i = 0; i < OPCUA_HTTPSCONNECTION_SLOT_COUNT; ++i)
    {
        OpcUa_HttpsConnection_Request* pRequest = &pRecord->Requests[i];
        OpcUa_HttpsConnection_Completion completion;

        /* Empty unless the slot turns out to have expired, so the Complete call at the end of each
           round does nothing for the other slots. */
        completion.pfnCallback = OpcUa_Null;
        OpcUa_Mutex_Lock(pRecord->Mutex);
        /* Timeouts of 0 and 0xFFFFFFFF switch the check off; without the test, 0 would expire at
           the first tick. A slot without a callback has no request waiting. Since the check runs
           on the timer's interval, a request can wait somewhat longer than its timeout. */
        if (pRequest->pfnCallback != OpcUa_Null && pRequest->Timeout != 0 && pRequest->Timeout != 0xFFFFFFFFu
            && uNow - pRequest->SendTime >= pRequest->Timeout)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                        "OpcUa_HttpsConnection_WatchdogTimerCallback: Request timed out after %u msecs!\n",
                        uNow - pRequest->SendTime);
            completion = OpcUa_HttpsConnection_TakeCallback(pRequest);
            /* A late response must not reach the slot's next request: the
             * slot's TCP connection goes with the request. */
            OpcUa_HttpsConnection_FreeSlot(pRequest);
            /* A callback is stored when EndSendRequest takes the stream over, so a stream still
               hooked here belongs to the slot, waiting for its connect, and no caller is writing
               it. */
            OpcUa_HttpsConnection_DeleteStream(&pRequest->pRequestStream);
        }
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        /* The lock is taken and released per slot, so the owner's callback runs without it and can
           begin a new request. */
        OpcUa_HttpsConnection_Complete(pRecord, &completion, OpcUa_BadTimeout, OpcUa_Null);
    }
    return OpcUa_Good;
}

/* Run when the watchdog is deleted: whatever still waits ends with
 * BadDisconnect. */
static OpcUa_StatusCode OpcUa_HttpsConnection_WatchdogKillCallback(OpcUa_Void* pvCallbackData,
                                                                   OpcUa_Timer hTimer,
                                                                   OpcUa_UInt32 msecElapsed)
{
    OpcUa_HttpsConnection* pRecord = (OpcUa_HttpsConnection*)pvCallbackData;
    OpcUa_UInt32 i = 0;

    (void)hTimer;
    (void)msecElapsed;
    /* Takes the callbacks and leaves sockets and streams alone; OpcUa_HttpsConnection_Delete,
       which deletes the timer, frees those next. */
    for (i = 0; i < OPCUA_HTTPSCONNECTION_SLOT_COUNT; ++i)
    {
        OpcUa_HttpsConnection_Completion completion;

        OpcUa_Mutex_Lock(pRecord->Mutex);
        completion = OpcUa_HttpsConnection_TakeCallback(&pRecord->Requests[i]);
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        OpcUa_HttpsConnection_Complete(pRecord, &completion, OpcUa_BadDisconnect, OpcUa_Null);
    }
    return OpcUa_Good;
}

/* ---- the interface ---- */

OpcUa_StatusCode OpcUa_HttpsConnection_Create(OpcUa_Connection** ppConnection)
{
    OpcUa_Connection* pInterface = OpcUa_Null;
    OpcUa_HttpsConnection* pRecord = OpcUa_Null;
    OpcUa_UInt32 i = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Builds the interface and its record, then the mutex, the socket manager and the watchdog.
       The output pointer is set at the very end, so on failure the caller keeps null. */
    if (ppConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppConnection = OpcUa_Null;
    pInterface = OpcUa_Memory_Alloc(sizeof(OpcUa_Connection));
    pRecord = OpcUa_Memory_Alloc(sizeof(OpcUa_HttpsConnection));
    if (pInterface == OpcUa_Null || pRecord == OpcUa_Null)
    {
        OpcUa_Memory_Free(pInterface);
        OpcUa_Memory_Free(pRecord);
        return OpcUa_BadOutOfMemory;
    }
    /* Delete tells from null fields which parts were made, so both blocks must be zeroed before
       the first step that can fail. */
    memset(pInterface, 0, sizeof(*pInterface));
    memset(pRecord, 0, sizeof(*pRecord));
    /* The signature and, further down, the operation slots must be set before the mutex is made:
       Delete checks both and would otherwise return without freeing a half-built connection. */
    pRecord->SanityCheck = OpcUa_HttpsConnection_Signature;
    pRecord->pInterface = pInterface;
    OpcUa_String_Initialize(&pRecord->Url);
    OpcUa_String_Initialize(&pRecord->Host);
    OpcUa_String_Initialize(&pRecord->Path);
    OpcUa_String_Initialize(&pRecord->SecurityPolicyUri);
    for (i = 0; i < OPCUA_HTTPSCONNECTION_SLOT_COUNT; ++i)
    {
        /* The way back from a slot to its record, which socket events need because they receive
           just the slot. */
        pRecord->Requests[i].pRecord = pRecord;
        pRecord->Requests[i].State = OpcUa_HttpsConnection_State_Free;
    }
    pInterface->Handle = pRecord;
    pInterface->Connect = OpcUa_HttpsConnection_Connect;
    pInterface->Disconnect = OpcUa_HttpsConnection_Disconnect;
    pInterface->BeginSendRequest = OpcUa_HttpsConnection_BeginSendRequest;
    pInterface->EndSendRequest = OpcUa_HttpsConnection_EndSendRequest;
    pInterface->AbortSendRequest = OpcUa_HttpsConnection_AbortSendRequest;
    pInterface->GetReceiveBufferSize = OpcUa_HttpsConnection_GetReceiveBufferSize;
    pInterface->Delete = OpcUa_HttpsConnection_Delete;
    pInterface->AddToSendQueue = OpcUa_HttpsConnection_AddToSendQueue;
    /* The mutex comes first because the callbacks of the socket manager and the timer lock it. */
    uStatus = OpcUa_Mutex_Create(&pRecord->Mutex);
    if (OpcUa_IsGood(uStatus))
    {
        /* Sized to the slot count, as each slot holds at most one socket. */
        uStatus = OpcUa_SocketManager_Create(&pRecord->SocketManager, OPCUA_HTTPSCONNECTION_SLOT_COUNT, 0);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Made last: its callback may run as soon as the timer exists, and it walks all the slots. */
        uStatus = OpcUa_Timer_Create(&pRecord->Watchdog, OPCUA_HTTPS_CONNECTION_TIMEOUT_INTERVAL,
                                     OpcUa_HttpsConnection_WatchdogTimerCallback,
                                     OpcUa_HttpsConnection_WatchdogKillCallback, pRecord);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Also works for a partly built connection: parts that were not made are null and skipped. */
        OpcUa_HttpsConnection_Delete(&pInterface);
        return uStatus;
    }
    *ppConnection = pInterface;
    return OpcUa_Good;
}

/* Stores URL, policy and event callback, then starts a TCP connection on a free slot. Success
   means that the attempt has begun: the result arrives later as a Connect event, with Good from
   ConnectEventHandler or BadCommunicationError from ExceptEventHandler. */
OpcUa_StatusCode OpcUa_HttpsConnection_Connect(OpcUa_Connection* pConnection,
                                               OpcUa_String* sUrl,
                                               OpcUa_ClientCredential* pCredential,
                                               OpcUa_UInt32 uTimeout,
                                               OpcUa_Connection_EventCallback* pfnCallback,
                                               OpcUa_Void* pCallbackData)
{
    /* The macro demands that the interface's Connect slot holds this very function before it reads
       the signature, so the handle of another connection type is not taken for this record. The
       other operations check their own slot in the same way. */
    OpcUa_HttpsConnection* pRecord = OPCUA_HTTPSCONNECTION_RECORD(pConnection, Connect, OpcUa_HttpsConnection_Connect);
    OpcUa_HttpsConnection_Request* pRequest = OpcUa_Null;
    /* A missing credential is allowed and counts as no policy. */
    const OpcUa_String* sPolicy = pCredential != OpcUa_Null ? pCredential->pRequestedSecurityPolicyUri : OpcUa_Null;
    OpcUa_UInt32 uPolicyLength = 0;
    const OpcUa_CharA* pPolicy = OpcUa_HttpsMessage_Bytes(sPolicy, &uPolicyLength);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)uTimeout;
    if (pRecord == OpcUa_Null || OpcUa_String_IsNull(sUrl) || pfnCallback == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (OpcUa_HttpsMessage_StartsWith(sUrl, "https:"))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_HttpsConnection_Connect: \"https:\" is not served: no TLS is done, use \"http:\". (%s)\n",
                    OpcUa_String_GetRawString(sUrl));
        return OpcUa_BadNotSupported;
    }
    /* The policy goes into a header line: it must not end it. */
    if (pPolicy != OpcUa_Null && !OpcUa_HttpsConnection_IsPlainText(pPolicy, uPolicyLength))
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* Also passes over a free slot whose request is still being written. */
    pRequest = OpcUa_HttpsConnection_GetRequestInState(pRecord, OpcUa_HttpsConnection_State_Free);
    if (pRequest == OpcUa_Null)
    {
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_BadNotFound;
    }
    /* Copied into the record because later requests need them: the URL for each new socket, and
       the policy as a header of each request. */
    uStatus = OpcUa_String_StrnCpy(&pRecord->SecurityPolicyUri, sPolicy, OpcUa_String_All);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_String_StrnCpy(&pRecord->Url, sUrl, OpcUa_String_All);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsConnection_ParseUrl(pRecord);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Set before the socket is opened, since the connect event reports through them. */
        pRecord->pfnNotify = pfnCallback;
        pRecord->pNotifyData = pCallbackData;
        pRequest->State = OpcUa_HttpsConnection_State_ConnectRequested;
        /* Marks this slot as the one whose connect the owner awaits; connections opened later for
           single requests leave it false. */
        pRequest->bNotify = OpcUa_True;
        uStatus = OpcUa_HttpsConnection_OpenSocket(pRecord, pRequest);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Returns the slot to the pool. The error goes back as the return value, and bNotify is
           reset with the slot, so no Connect event repeats it. */
        OpcUa_HttpsConnection_FreeSlot(pRequest);
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    return OpcUa_IsGood(uStatus) ? OpcUa_GoodCompletesAsynchronously : uStatus;
}

/* Ends all TCP connections and completes the waiting requests with BadDisconnect before any
   Disconnect event is raised. The record stays usable for another Connect. */
OpcUa_StatusCode OpcUa_HttpsConnection_Disconnect(OpcUa_Connection* pConnection, OpcUa_Boolean bNotifyOnComplete)
{
    OpcUa_HttpsConnection* pRecord =
        OPCUA_HTTPSCONNECTION_RECORD(pConnection, Disconnect, OpcUa_HttpsConnection_Disconnect);
    /* Collects the callbacks of all slots under one hold of the lock, so they can run after it is
       released and after every slot has been freed. */
    OpcUa_HttpsConnection_Completion aCompletions[OPCUA_HTTPSCONNECTION_SLOT_COUNT];
    OpcUa_Boolean bHasNotify = OpcUa_False;
    OpcUa_UInt32 i = 0;

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    OpcUa_String_Clear(&pRecord->SecurityPolicyUri);
    for (i = 0; i < OPCUA_HTTPSCONNECTION_SLOT_COUNT; ++i)
    {
        OpcUa_HttpsConnection_FreeSlot(&pRecord->Requests[i]);
        aCompletions[i] = OpcUa_HttpsConnection_TakeCallback(&pRecord->Requests[i]);
    }
    bHasNotify = pRecord->pfnNotify != OpcUa_Null ? OpcUa_True : OpcUa_False;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    for (i = 0; i < OPCUA_HTTPSCONNECTION_SLOT_COUNT; ++i)
    {
        OpcUa_HttpsConnection_Complete(pRecord, &aCompletions[i], OpcUa_BadDisconnect, OpcUa_Null);
    }
    if (bNotifyOnComplete)
    {
        /* The connections have already been ended at this point; the status says that no callback
           was there to be told. */
        if (!bHasNotify)
        {
            return OpcUa_BadInvalidArgument;
        }
        OpcUa_HttpsConnection_Notify(pRecord, OpcUa_ConnectionEvent_Disconnect, OpcUa_Good);
    }
    return OpcUa_Good;
}

/* Reserves a slot and gives the caller a stream with the request's headers set. The stream stays
   hooked to the slot until EndSendRequest or AbortSendRequest is called with it, and that pointer
   is how both find the slot again. */
OpcUa_StatusCode OpcUa_HttpsConnection_BeginSendRequest(OpcUa_Connection* pConnection,
                                                        OpcUa_OutputStream** ppOutputStream)
{
    OpcUa_HttpsConnection* pRecord =
        OPCUA_HTTPSCONNECTION_RECORD(pConnection, BeginSendRequest, OpcUa_HttpsConnection_BeginSendRequest);
    OpcUa_HttpsConnection_Request* pRequest = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || ppOutputStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppOutputStream = OpcUa_Null;
    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* An open connection is reused before a new one is made, which saves the connection setup. */
    pRequest = OpcUa_HttpsConnection_GetRequestInState(pRecord, OpcUa_HttpsConnection_State_Connected);
    if (pRequest == OpcUa_Null)
    {
        pRequest = OpcUa_HttpsConnection_GetRequestInState(pRecord, OpcUa_HttpsConnection_State_Free);
    }
    /* All slots are busy. The bad status set here skips the steps below, which would otherwise use
       the null slot. */
    if (pRequest == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_HttpsConnection_BeginSendRequest: No free connection rescource available!\n");
        uStatus = OpcUa_BadResourceUnavailable;
    }
    if (OpcUa_IsGood(uStatus) && OpcUa_String_IsNull(&pRecord->Path))
    {
        /* Never connected: there is nowhere to send it. */
        uStatus = OpcUa_BadConnectionClosed;
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The socket is null for a free slot; SendRequest supplies the real one once the
           connection is up. */
        uStatus = OpcUa_HttpsStream_CreateRequest(pRequest->Socket, "POST", &pRecord->Path,
                                                  OPCUA_HTTPSCONNECTION_REQUEST_HEADERS,
                                                  OpcUa_HttpsConnection_ConnectionDisconnectCB, ppOutputStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsStream_SetHeader(*ppOutputStream, "Host", &pRecord->Host);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsStream_SetHeader(*ppOutputStream, "OPCUA-SecurityPolicy", &pRecord->SecurityPolicyUri);
    }
    if (OpcUa_IsGood(uStatus))
    {
        pRequest->pRequestStream = *ppOutputStream;
        /* Changing the state reserves the slot. ConnectRequested here opens no socket yet:
           EndSendRequest does so, and a request that is aborted before then costs no connection. */
        if (pRequest->State == OpcUa_HttpsConnection_State_Free)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                        "OpcUa_HttpsConnection_BeginSendRequest: New transport connection required for request %p!\n",
                        (OpcUa_Void*)pRequest);
            pRequest->State = OpcUa_HttpsConnection_State_ConnectRequested;
        }
        else
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                        "OpcUa_HttpsConnection_BeginSendRequest: Reusing existent connection %p for request %p!\n",
                        pRequest->Socket, (OpcUa_Void*)pRequest);
            pRequest->State = OpcUa_HttpsConnection_State_Writing;
        }
    }
    else
    {
        /* The slot's state and stream pointer were not touched yet, so deleting the stream is all
           the undoing needed. */
        OpcUa_Stream_Delete(ppOutputStream);
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    return uStatus;
}

/* Finishes a request and sends it, on the slot's connection or on a new one. Once the slot is
   found, the caller's stream is consumed on success and on failure alike. A bad return means that
   the callback is not run for this request, so the caller must handle the error itself. */
OpcUa_StatusCode OpcUa_HttpsConnection_EndSendRequest(OpcUa_Connection* pConnection,
                                                      OpcUa_OutputStream** ppOutputStream,
                                                      OpcUa_UInt32 uTimeout,
                                                      OpcUa_Connection_PfnOnResponse* pfnCallback,
                                                      OpcUa_Void* pCallbackData)
{
    OpcUa_HttpsConnection* pRecord =
        OPCUA_HTTPSCONNECTION_RECORD(pConnection, EndSendRequest, OpcUa_HttpsConnection_EndSendRequest);
    OpcUa_HttpsConnection_Request* pRequest = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || ppOutputStream == OpcUa_Null || pfnCallback == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    pRequest = OpcUa_HttpsConnection_GetRequestByStream(pRecord, *ppOutputStream);
    if (pRequest == OpcUa_Null)
    {
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_BadNotFound;
    }
    /* The time starts here and covers opening a connection as well as waiting for the reply. The
       watchdog compares these two values. */
    pRequest->Timeout = uTimeout;
    pRequest->SendTime = OpcUa_GetTickCount();
    /* From now on the slot has a waiting request: responses, disconnects and the watchdog can
       complete it as soon as the lock is released. */
    pRequest->pfnCallback = pfnCallback;
    pRequest->pCallbackData = pCallbackData;
    switch (pRequest->State)
    {
    case OpcUa_HttpsConnection_State_Free:
        /* The server ended the connection while the request was written:
         * nothing was sent, so it goes out on a new one. */
    case OpcUa_HttpsConnection_State_ConnectRequested:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsConnection_EndSendRequest: create new connection for request %p.\n",
                    (OpcUa_Void*)pRequest);
        /* Opened under the lock, so a connect event handled on the network thread waits until the
           state below is Connecting and then finds the stream ready to send. */
        uStatus = OpcUa_HttpsConnection_OpenSocket(pRecord, pRequest);
        if (OpcUa_IsGood(uStatus))
        {
            /* The stream stays with the slot until the connect event sends
             * it. */
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsConnection_EndSendRequest: waiting for connection %p.\n",
                        pRequest->Socket);
            pRequest->State = OpcUa_HttpsConnection_State_Connecting;
            *ppOutputStream = OpcUa_Null;
        }
        else
        {
            /* The result is discarded on purpose: the error is returned to the caller, and leaving
               the callback in the slot would report it a second time. */
            OpcUa_HttpsConnection_TakeCallback(pRequest);
            OpcUa_HttpsConnection_FreeSlot(pRequest);
            pRequest->pRequestStream = OpcUa_Null;
            OpcUa_Stream_Delete(ppOutputStream);
        }
        break;
    case OpcUa_HttpsConnection_State_Connected:
    case OpcUa_HttpsConnection_State_Writing:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsConnection_EndSendRequest: sending request %p on connection %p.\n",
                    (OpcUa_Void*)pRequest, pRequest->Socket);
        /* May leave part of the message in the send queue and still succeed; write events send the
           rest. */
        uStatus = OpcUa_HttpsConnection_SendRequest(pRequest, ppOutputStream);
        if (OpcUa_IsBad(uStatus))
        {
            /* SendRequest has already unhooked and deleted the stream, so what remains is to drop
               the callback and close the connection, on which part of the message may have been
               sent. */
            OpcUa_HttpsConnection_TakeCallback(pRequest);
            OpcUa_HttpsConnection_FreeSlot(pRequest);
        }
        break;
    default:
        /* The slot's state does not allow sending. The request is dropped without freeing the
           slot, and the caller learns of it through the return value. */
        OpcUa_HttpsConnection_TakeCallback(pRequest);
        pRequest->pRequestStream = OpcUa_Null;
        OpcUa_Stream_Delete(ppOutputStream);
        uStatus = OpcUa_BadConnectionClosed;
        break;
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_HttpsConnection_EndSendRequest: could not send request! 0x%08X (cookie %p)\n",
                    uStatus, pCallbackData);
    }
    return uStatus;
}

/* Gives up a request that was begun but not ended. The status and the reason are not sent to the
   server, and a connection that was reserved for the request becomes available again. */
OpcUa_StatusCode OpcUa_HttpsConnection_AbortSendRequest(OpcUa_Connection* pConnection,
                                                        OpcUa_StatusCode uStatus,
                                                        OpcUa_String* sReason,
                                                        OpcUa_OutputStream** ppOutputStream)
{
    OpcUa_HttpsConnection* pRecord =
        OPCUA_HTTPSCONNECTION_RECORD(pConnection, AbortSendRequest, OpcUa_HttpsConnection_AbortSendRequest);
    OpcUa_HttpsConnection_Request* pRequest = OpcUa_Null;

    (void)uStatus;
    (void)sReason;
    if (pRecord == OpcUa_Null || ppOutputStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* Without a matching slot the caller's stream is left untouched and stays with the caller. */
    pRequest = OpcUa_HttpsConnection_GetRequestByStream(pRecord, *ppOutputStream);
    if (pRequest == OpcUa_Null)
    {
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_HttpsConnection_AbortSendRequest: no active stream detected!\n");
        return OpcUa_BadNotFound;
    }
    pRequest->pRequestStream = OpcUa_Null;
    OpcUa_HttpsConnection_TakeCallback(pRequest);
    /* An established connection goes back to Connected for the next request. In states without a
       usable connection, such as ConnectRequested, the slot is freed instead. */
    if (pRequest->State == OpcUa_HttpsConnection_State_Writing)
    {
        pRequest->State = OpcUa_HttpsConnection_State_Connected;
    }
    else if (pRequest->State != OpcUa_HttpsConnection_State_Connected)
    {
        OpcUa_HttpsConnection_FreeSlot(pRequest);
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* The slot no longer refers to the stream, so it can be deleted outside the lock. It is
       deleted without the close that SendRequest uses to complete a message. */
    OpcUa_Stream_Delete(ppOutputStream);
    return OpcUa_Good;
}

/* Reports the largest OpcUa_UInt32 as a constant. The record is checked but no field that can
   change is read, so no lock is taken. */
OpcUa_StatusCode OpcUa_HttpsConnection_GetReceiveBufferSize(OpcUa_Connection* pConnection, OpcUa_UInt32* puSize)
{
    if (OPCUA_HTTPSCONNECTION_RECORD(pConnection, GetReceiveBufferSize, OpcUa_HttpsConnection_GetReceiveBufferSize)
            == OpcUa_Null
        || puSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puSize = 0xFFFFFFFFu;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_HttpsConnection_AddToSendQueue(OpcUa_Connection* pConnection,
                                                      OpcUa_BufferList* pBufferList,
                                                      OpcUa_UInt32 uFlags)
{
    (void)pConnection;
    (void)pBufferList;
    (void)uFlags;
    /* The buffer list is not touched and remains the caller's to free; requests go out through
       BeginSendRequest and EndSendRequest. */
    return OpcUa_BadNotSupported;
}

/* Takes the connection apart in a fixed order: watchdog, slots, socket manager, strings, mutex,
   memory. Create also calls it after a failure, so parts that were not made are skipped. */
OpcUa_Void OpcUa_HttpsConnection_Delete(OpcUa_Connection** ppConnection)
{
    OpcUa_HttpsConnection* pRecord = OpcUa_Null;
    OpcUa_UInt32 i = 0;

    if (ppConnection == OpcUa_Null)
    {
        return;
    }
    pRecord = OPCUA_HTTPSCONNECTION_RECORD(*ppConnection, Delete, OpcUa_HttpsConnection_Delete);
    if (pRecord == OpcUa_Null)
    {
        return;
    }
    /* First: its kill callback ends what still waits. */
    if (pRecord->Watchdog != OpcUa_Null)
    {
        /* Done without holding the mutex, because the kill callback locks it for every slot. */
        OpcUa_Timer_Delete(&pRecord->Watchdog);
    }
    if (pRecord->Mutex != OpcUa_Null)
    {
        OpcUa_Mutex_Lock(pRecord->Mutex);
    }
    for (i = 0; i < OPCUA_HTTPSCONNECTION_SLOT_COUNT; ++i)
    {
        OpcUa_HttpsConnection_Request* pRequest = &pRecord->Requests[i];

        if (pRequest->State != OpcUa_HttpsConnection_State_Free)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_HttpsConnection_Delete: Rude disconnect!\n");
        }
        if (pRequest->pRequestStream != OpcUa_Null || pRequest->pResponseStream != OpcUa_Null)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_HttpsConnection_Delete: Active Streams!\n");
        }
        OpcUa_HttpsConnection_FreeSlot(pRequest);
        /* FreeSlot leaves the request stream alone for a later EndSendRequest. None can follow
           here, so the stream is deleted too. */
        OpcUa_HttpsConnection_DeleteStream(&pRequest->pRequestStream);
        OpcUa_HttpsConnection_TakeCallback(pRequest);
    }
    /* Events still under way find no callback from here on. */
    pRecord->pfnNotify = OpcUa_Null;
    if (pRecord->Mutex != OpcUa_Null)
    {
        /* Released before the network thread is joined: a socket callback may be waiting for this
           mutex, and joining while holding it would block both. Such a callback then finds its
           slot free and ignores the event. */
        OpcUa_Mutex_Unlock(pRecord->Mutex);
    }
    /* Joins the network thread: no socket event follows. */
    if (pRecord->SocketManager != OpcUa_Null)
    {
        OpcUa_SocketManager_Delete(&pRecord->SocketManager);
    }
    OpcUa_String_Clear(&pRecord->Url);
    OpcUa_String_Clear(&pRecord->Host);
    OpcUa_String_Clear(&pRecord->Path);
    OpcUa_String_Clear(&pRecord->SecurityPolicyUri);
    if (pRecord->Mutex != OpcUa_Null)
    {
        /* Deleted after the join, since socket callbacks lock it until the network thread has
           ended. */
        OpcUa_Mutex_Delete(&pRecord->Mutex);
    }
    pRecord->SanityCheck = 0;
    OpcUa_Memory_Free(pRecord);
    OpcUa_Memory_Free(*ppConnection);
    *ppConnection = OpcUa_Null;
}
