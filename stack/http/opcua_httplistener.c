#include "opcua_httplistener.h"

#include <string.h>

#include "opcua_p_cryptofactory.h"
#include "opcua_p_socketmanager.h"
#include "opcua_proxystub.h"
#include "opcua_socketeventname.h"
#include "opcua_trace.h"

/* The socket manager's flags when client threads are asked for. */
#define OPCUA_HTTPSLISTENER_CLIENT_THREAD_FLAGS 5u

#define OPCUA_HTTPSLISTENER_SERVER_HEADER "Server: Ferrow-HTTPS-API/0.1\r\n"
#define OPCUA_HTTPSLISTENER_BINARY_TYPE "application/octet-stream"
#define OPCUA_HTTPSLISTENER_CONTENT_TYPE_HEADER "Content-Type: " OPCUA_HTTPSLISTENER_BINARY_TYPE "\r\n"

/* The answers the listener writes itself, each with an empty body. After
 * each the listener closes the connection, which it says, so that a client
 * does not send its next request into a closing connection. */
#define OPCUA_HTTPSLISTENER_CLOSE_HEADER "Connection: close\r\n"

typedef struct _OpcUa_HttpsListener_Answer
{
    OpcUa_UInt32 uStatus;
    const OpcUa_CharA* szReason;
    const OpcUa_CharA* szHeaders;
} OpcUa_HttpsListener_Answer;

static const OpcUa_HttpsListener_Answer g_BadRequest = {
    400, "Bad Request", OPCUA_HTTPSLISTENER_SERVER_HEADER OPCUA_HTTPSLISTENER_CLOSE_HEADER};
static const OpcUa_HttpsListener_Answer g_MethodNotAllowed = {
    405, "Method Not Allowed", OPCUA_HTTPSLISTENER_SERVER_HEADER OPCUA_HTTPSLISTENER_CLOSE_HEADER};
static const OpcUa_HttpsListener_Answer g_UnsupportedMediaType = {415, "Unsupported Media Type",
                                                                  OPCUA_HTTPSLISTENER_CLOSE_HEADER};
static const OpcUa_HttpsListener_Answer g_HeadAnswer = {
    200, "No Content",
    OPCUA_HTTPSLISTENER_SERVER_HEADER OPCUA_HTTPSLISTENER_CONTENT_TYPE_HEADER OPCUA_HTTPSLISTENER_CLOSE_HEADER};
static const OpcUa_HttpsListener_Answer g_RequestFailed = {
    500, "Internal Server Error",
    OPCUA_HTTPSLISTENER_SERVER_HEADER OPCUA_HTTPSLISTENER_CONTENT_TYPE_HEADER OPCUA_HTTPSLISTENER_CLOSE_HEADER};
static const OpcUa_HttpsListener_Answer g_ResponseFailed = {
    500, "Internal Server Error", OPCUA_HTTPSLISTENER_SERVER_HEADER OPCUA_HTTPSLISTENER_CLOSE_HEADER};

/* The record behind an interface whose slot for the operation holds it, or
 * null. */
#define OPCUA_HTTPSLISTENER_RECORD(xListener, xSlot, xOperation)                                           \
    (((xListener) != OpcUa_Null && (xListener)->Handle != OpcUa_Null && (xListener)->xSlot == (xOperation) \
      && ((OpcUa_HttpsListener*)(xListener)->Handle)->SanityCheck == OpcUa_HttpsListener_Signature)        \
         ? (OpcUa_HttpsListener*)(xListener)->Handle                                                       \
         : OpcUa_Null)

#define OPCUA_HTTPSLISTENER_HANDLE(xConnection) ((OpcUa_Handle)(xConnection))

static OpcUa_Boolean OpcUa_HttpsListener_IsClosing(OpcUa_HttpsListener* pListener)
{
    OpcUa_Boolean bClosing = OpcUa_False;

    OpcUa_Mutex_Lock(pListener->Mutex);
    bClosing = pListener->bClosing;
    OpcUa_Mutex_Unlock(pListener->Mutex);
    return bClosing;
}

/* Raises an event to the owner; the callback is read under the lock and
 * called without it. */
static OpcUa_StatusCode OpcUa_HttpsListener_RaiseEvent(OpcUa_HttpsListener* pListener,
                                                       eOpcUa_Listener_Event eEvent,
                                                       OpcUa_HttpsListener_Connection* pConnection,
                                                       OpcUa_InputStream** ppStream,
                                                       OpcUa_StatusCode uStatus)
{
    OpcUa_Listener_EventCallback* pfnCallback = OpcUa_Null;
    OpcUa_Void* pCallbackData = OpcUa_Null;

    OpcUa_Mutex_Lock(pListener->Mutex);
    pfnCallback = pListener->pfnListenerCallback;
    pCallbackData = pListener->pListenerCallbackData;
    OpcUa_Mutex_Unlock(pListener->Mutex);
    if (pfnCallback == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    return pfnCallback(&pListener->Base, pCallbackData, eEvent, OPCUA_HTTPSLISTENER_HANDLE(pConnection), ppStream,
                       uStatus);
}

static OpcUa_Void OpcUa_HttpsListener_ReportPseudoChannel(OpcUa_HttpsListener* pListener,
                                                        eOpcUa_SecureListener_SecureChannelEvent eEvent)
{
    if (pListener->pfnSecureChannelCallback != OpcUa_Null)
    {
        pListener->pfnSecureChannelCallback(0, eEvent, OpcUa_Good, OpcUa_Null, OpcUa_Null, 0, 0,
                                            pListener->pSecureChannelCallbackData);
    }
}

static OpcUa_Void OpcUa_HttpsListener_DeleteStream(OpcUa_Stream** ppStream)
{
    if (*ppStream != OpcUa_Null)
    {
        OpcUa_Stream_Close(*ppStream);
        OpcUa_Stream_Delete(ppStream);
    }
}

static OpcUa_Void OpcUa_HttpsListener_Release(OpcUa_HttpsListener* pListener,
                                              OpcUa_HttpsListener_Connection** ppConnection)
{
    OpcUa_HttpsListener_ConnectionManager_ReleaseConnection(pListener->ConnectionManager, ppConnection);
}

/* A stream of a request handed to the owner is freed, whoever freed it:
 * the hold it carried goes back, and with the last of them the request. */
static OpcUa_Void OpcUa_HttpsListener_RequestStreamDeleted(OpcUa_Handle hConnection)
{
    OpcUa_HttpsListener_Connection* pConnection = (OpcUa_HttpsListener_Connection*)hConnection;
    OpcUa_HttpsListener* pListener = (OpcUa_HttpsListener*)pConnection->pListener->Handle;

    OpcUa_Mutex_Lock(pConnection->Mutex);
    --pConnection->RequestsInProgress;
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    OpcUa_HttpsListener_Release(pListener, &pConnection);
}

/* The caller's hold on the connection goes with the stream, which the owner
 * gets: the connection stays while the request is in progress. */
static OpcUa_Void OpcUa_HttpsListener_HoldForStream(OpcUa_HttpsListener_Connection* pConnection, OpcUa_Stream* pStream)
{
    OpcUa_Mutex_Lock(pConnection->Mutex);
    ++pConnection->RequestsInProgress;
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    OpcUa_HttpsStream_SetDeleteCallback(pStream, OpcUa_HttpsListener_RequestStreamDeleted,
                                        OPCUA_HTTPSLISTENER_HANDLE(pConnection));
}

/* Takes a hold on a connection handle from outside: it must name a record
 * of this listener. */
static OpcUa_HttpsListener_Connection* OpcUa_HttpsListener_HoldHandle(OpcUa_HttpsListener* pListener,
                                                                      OpcUa_Handle hConnection)
{
    OpcUa_HttpsListener_Connection* pConnection = (OpcUa_HttpsListener_Connection*)hConnection;

    if (pConnection == OpcUa_Null
        || OpcUa_IsBad(OpcUa_HttpsListener_ConnectionManager_HoldConnection(pListener->ConnectionManager, pConnection)))
    {
        return OpcUa_Null;
    }
    return pConnection;
}

/* Writes the connection's send queue until it is empty or the socket would
 * block. Called with the connection's mutex held. */
static OpcUa_StatusCode OpcUa_HttpsListener_DrainQueue(OpcUa_HttpsListener_Connection* pConnection,
                                                       OpcUa_UInt32* puWritten)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    *puWritten = 0;
    if (pConnection->Socket == OpcUa_Null)
    {
        return OpcUa_BadDisconnect;
    }
    while (!OpcUa_BufferList_IsEmpty(pConnection->pSendQueue))
    {
        OpcUa_UInt32 uWritten = 0;

        uStatus = OpcUa_BufferList_WriteFirst(pConnection->Socket, &pConnection->pSendQueue, &uWritten, OpcUa_Null);
        *puWritten += uWritten;
        if (uStatus != OpcUa_Good)
        {
            return uStatus;
        }
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsListener_WriteEventHandler: data sent!\n");
    }
    return OpcUa_Good;
}

/* Sends an answer of the listener's own, behind what waits in the
 * connection's send queue. */
static OpcUa_StatusCode OpcUa_HttpsListener_SendImmediateResponse(OpcUa_HttpsListener* pListener,
                                                                  OpcUa_HttpsListener_Connection* pConnection,
                                                                  const OpcUa_HttpsListener_Answer* pAnswer)
{
    OpcUa_OutputStream* pStream = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (OpcUa_HttpsListener_IsClosing(pListener))
    {
        return OpcUa_Good;
    }
    OpcUa_Mutex_Lock(pConnection->Mutex);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_INFO, "OpcUa_HttpsListener_SendImmediateResponse: to %s (socket %p) with StatusCode %d!\n",
                pConnection->PeerInfo, pConnection->Socket, (int)pAnswer->uStatus);
    if (pConnection->Socket == OpcUa_Null)
    {
        uStatus = OpcUa_BadDisconnect;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsStream_CreateResponse(pConnection->Socket, pAnswer->uStatus, pAnswer->szReason,
                                                   pAnswer->szHeaders, OPCUA_HTTPSLISTENER_HANDLE(pConnection),
                                                   OpcUa_HttpsListener_ConnectionDisconnectCB, &pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsStream_CloseOrQueue(pStream, &pConnection->pSendQueue);
    }
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    OpcUa_Stream_Delete(&pStream);
    return uStatus;
}

/* A connection that is lost or closed: dropped from the table, its owner
 * told (ChannelClosed) when it was connected, the table's hold given
 * back. */
static OpcUa_StatusCode OpcUa_HttpsListener_ProcessDisconnect(OpcUa_HttpsListener* pListener,
                                                              OpcUa_HttpsListener_Connection* pConnection)
{
    OpcUa_Boolean bWasConnected = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    uStatus = OpcUa_HttpsListener_ConnectionManager_DropConnection(pListener->ConnectionManager, pConnection,
                                                                   &bWasConnected);
    if (uStatus != OpcUa_Good)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_HttpsListener_ProcessDisconnect: Client connection %p already removed!\n",
                    (OpcUa_Void*)pConnection);
        return OpcUa_Good;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_HttpsListener_ProcessDisconnect: Connection %p reported as lost!\n",
                (OpcUa_Void*)pConnection);
    if (bWasConnected)
    {
        OpcUa_HttpsListener_RaiseEvent(pListener, OpcUa_ListenerEvent_ChannelClosed, pConnection, OpcUa_Null,
                                       OpcUa_Good);
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsListener_ProcessDisconnect: Deleting client connection %p!\n",
                (OpcUa_Void*)pConnection);
    OpcUa_HttpsListener_Release(pListener, &pConnection);
    return OpcUa_Good;
}

/* Ends a connection once what waits in its send queue is written (at once
 * when nothing waits); it reads no further requests meanwhile. */
static OpcUa_Void OpcUa_HttpsListener_CloseWhenSent(OpcUa_HttpsListener* pListener,
                                                    OpcUa_HttpsListener_Connection* pConnection)
{
    OpcUa_Boolean bNow = OpcUa_False;

    OpcUa_Mutex_Lock(pConnection->Mutex);
    pConnection->bCloseAfterSend = OpcUa_True;
    bNow = OpcUa_BufferList_IsEmpty(pConnection->pSendQueue);
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    if (bNow)
    {
        OpcUa_HttpsListener_ProcessDisconnect(pListener, pConnection);
    }
}

/* EXCEPT-free drop of a socket: TIMEOUT, failed writes, close after send. */
static OpcUa_StatusCode OpcUa_HttpsListener_TimeoutEventHandler(OpcUa_HttpsListener* pListener, OpcUa_Socket hSocket)
{
    OpcUa_HttpsListener_Connection* pConnection = OpcUa_Null;

    OpcUa_HttpsListener_ConnectionManager_GetConnectionBySocket(pListener->ConnectionManager, hSocket, &pConnection);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsListener_TimeoutEventHandler: socket %p\n", hSocket);
    if (pConnection == OpcUa_Null)
    {
        OpcUa_Socket_Close(hSocket);
        return OpcUa_Good;
    }
    OpcUa_HttpsListener_ProcessDisconnect(pListener, pConnection);
    OpcUa_HttpsListener_Release(pListener, &pConnection);
    return OpcUa_Good;
}

static OpcUa_StatusCode OpcUa_HttpsListener_AcceptEventHandler(OpcUa_HttpsListener* pListener, OpcUa_Socket hSocket)
{
    OpcUa_HttpsListener_Connection* pConnection = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    uStatus = OpcUa_HttpsListener_ConnectionManager_GetConnectionBySocket(pListener->ConnectionManager, hSocket,
                                                                          &pConnection);
    if (OpcUa_IsGood(uStatus))
    {
        /* Cannot happen: a socket is accepted once. */
        OpcUa_HttpsListener_Release(pListener, &pConnection);
        return OpcUa_BadInvalidState;
    }
    uStatus = OpcUa_HttpsListener_Connection_Create(&pConnection);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Socket_Close(hSocket);
        return uStatus;
    }
    pConnection->Socket = hSocket;
    pConnection->pListener = &pListener->Base;
    pConnection->LastActivity = OpcUa_GetTickCount();
    pConnection->bConnected = OpcUa_True;
    if (OpcUa_IsGood(OpcUa_Socket_GetPeerInfo(hSocket, pConnection->PeerInfo, sizeof(pConnection->PeerInfo))))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_INFO,
                    "OpcUa_HttpsListener_AcceptEventHandler: Transport connection %p from %s accepted on socket %p!\n",
                    (OpcUa_Void*)pConnection, pConnection->PeerInfo, hSocket);
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_HttpsListener_AcceptEventHandler: Could not retrieve connection information for socket %p!\n",
                    hSocket);
    }
    /* Under the listener's lock: Close, once it has taken the lock, finds
     * every connection there will be. */
    OpcUa_Mutex_Lock(pListener->Mutex);
    uStatus = pListener->bClosing ? OpcUa_BadShutdown : OpcUa_Good;
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsListener_ConnectionManager_AddConnection(pListener->ConnectionManager, pConnection);
    }
    OpcUa_Mutex_Unlock(pListener->Mutex);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Socket_Close(hSocket);
        OpcUa_HttpsListener_Connection_Delete(&pConnection);
        return uStatus;
    }
    OpcUa_HttpsListener_RaiseEvent(pListener, OpcUa_ListenerEvent_ChannelOpened, pConnection, OpcUa_Null, OpcUa_Good);
    return OpcUa_Good;
}

static const OpcUa_CharA* OpcUa_HttpsListener_ReadFailureName(OpcUa_StatusCode uStatus)
{
    switch (uStatus)
    {
    case OpcUa_BadCommunicationError:
        return "OpcUa_BadCommunicationError";
    case OpcUa_BadEncodingError:
        return "OpcUa_BadEncodingError";
    case OpcUa_BadDecodingError:
        return "OpcUa_BadDecodingError";
    case OpcUa_BadEncodingLimitsExceeded:
        return "OpcUa_BadEncodingLimitsExceeded";
    case OpcUa_BadDisconnect:
        return "OpcUa_BadDisconnect";
    case OpcUa_BadConnectionClosed:
        return "OpcUa_BadConnectionClosed";
    case OpcUa_BadHttpMethodNotAllowed:
        return "OpcUa_BadHttpMethodNotAllowed";
    default:
        return "unmapped";
    }
}

/* Failures the peer caused by going away get no answer. */
static OpcUa_Boolean OpcUa_HttpsListener_PeerIsGone(OpcUa_StatusCode uStatus)
{
    return uStatus == OpcUa_BadDisconnect || uStatus == OpcUa_BadConnectionClosed
                   || uStatus == OpcUa_BadCommunicationError
               ? OpcUa_True
               : OpcUa_False;
}

/* A complete request. Only POST and HEAD get this far. The caller's hold on
 * the connection goes with the request to the owner, or is given back. */
static OpcUa_StatusCode OpcUa_HttpsListener_ProcessRequest(OpcUa_HttpsListener* pListener,
                                                           OpcUa_HttpsListener_Connection* pConnection,
                                                           OpcUa_InputStream** ppStream)
{
    const OpcUa_HttpsListener_Answer* pRefusal = OpcUa_Null;
    OpcUa_String sValue;
    OpcUa_UInt32 uMethod = 0;
    OpcUa_Boolean bHasCallback = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_String_Initialize(&sValue);
    OpcUa_HttpsStream_GetMethod(*ppStream, &uMethod);
    OpcUa_Mutex_Lock(pListener->Mutex);
    bHasCallback = pListener->pfnListenerCallback != OpcUa_Null ? OpcUa_True : OpcUa_False;
    OpcUa_Mutex_Unlock(pListener->Mutex);
    if (uMethod == OpcUa_HttpsStream_Method_Head)
    {
        pRefusal = &g_HeadAnswer;
    }
    else
    {
        /* Parameters after the media type are accepted. */
        OpcUa_HttpsStream_GetHeader(*ppStream, "Content-Type", OpcUa_False, &sValue);
        if (!OpcUa_HttpsMessage_StartsWith(&sValue, OPCUA_HTTPSLISTENER_BINARY_TYPE))
        {
            pRefusal = &g_UnsupportedMediaType;
        }
    }
    if (pRefusal != OpcUa_Null || !bHasCallback)
    {
        if (pRefusal != OpcUa_Null)
        {
            OpcUa_HttpsListener_SendImmediateResponse(pListener, pConnection, pRefusal);
        }
        OpcUa_HttpsListener_DeleteStream(ppStream);
        OpcUa_HttpsListener_CloseWhenSent(pListener, pConnection);
        OpcUa_HttpsListener_Release(pListener, &pConnection);
        return OpcUa_Good;
    }

    OpcUa_Mutex_Lock(pConnection->Mutex);
    ++pConnection->RequestCount;
    OpcUa_HttpsStream_GetHeader(*ppStream, "OPCUA-SecurityPolicy", OpcUa_True, &pConnection->SecurityPolicy);
    OpcUa_HttpsStream_GetHeader(*ppStream, "Connection", OpcUa_False, &sValue);
    pConnection->bKeepAlive = OpcUa_HttpsMessage_Equals(&sValue, "keep-alive", OpcUa_True);
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    OpcUa_HttpsListener_HoldForStream(pConnection, *ppStream);

    uStatus = OpcUa_HttpsListener_RaiseEvent(pListener, OpcUa_ListenerEvent_Request, pConnection, ppStream, OpcUa_Good);
    if (*ppStream != OpcUa_Null)
    {
        /* The owner did not take the request: no response will follow. */
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_HttpsListener_ReadEventHandler: InputStream wasn't correctly released! Deleting it!\n");
        OpcUa_HttpsListener_DeleteStream(ppStream);
    }
    return uStatus;
}

static OpcUa_StatusCode OpcUa_HttpsListener_ReadEventHandler(OpcUa_HttpsListener* pListener, OpcUa_Socket hSocket)
{
    OpcUa_HttpsListener_Connection* pConnection = OpcUa_Null;
    OpcUa_InputStream* pStream = OpcUa_Null;
    OpcUa_Boolean bIgnore = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    uStatus = OpcUa_HttpsListener_ConnectionManager_GetConnectionBySocket(pListener->ConnectionManager, hSocket,
                                                                          &pConnection);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Socket_Close(hSocket);
        return OpcUa_BadNotFound;
    }
    OpcUa_Mutex_Lock(pConnection->Mutex);
    pConnection->LastActivity = OpcUa_GetTickCount();
    /* A connection closing after its last answer reads nothing more. */
    bIgnore = pConnection->bCloseAfterSend;
    if (!bIgnore)
    {
        pStream = pConnection->pPendingStream;
        pConnection->pPendingStream = OpcUa_Null;
    }
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    if (bIgnore)
    {
        OpcUa_HttpsListener_Release(pListener, &pConnection);
        return OpcUa_Good;
    }
    if (pStream != OpcUa_Null)
    {
        /* The partial request carries a hold of its own, which this call
         * now uses: the lookup's goes back. */
        OpcUa_HttpsListener_Connection* pLookup = pConnection;

        OpcUa_HttpsListener_Release(pListener, &pLookup);
    }
    else
    {
        uStatus = OpcUa_HttpsStream_CreateInput(hSocket, OpcUa_HttpsStream_MessageType_Request, &pStream);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_HttpsListener_Release(pListener, &pConnection);
            return uStatus;
        }
    }

    uStatus = OpcUa_HttpsStream_DataReady(pStream);
    if (uStatus == OpcUa_GoodCallAgain)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_HttpsListener_ReadEventHandler: CallAgain result for stream %p on socket %p!\n",
                    (OpcUa_Void*)pStream, hSocket);
        OpcUa_Mutex_Lock(pConnection->Mutex);
        /* Kept unless the connection was dropped meanwhile. */
        if (pConnection->Socket == hSocket)
        {
            pConnection->pPendingStream = pStream;
            pConnection->LastActivity = OpcUa_GetTickCount();
            pStream = OpcUa_Null;
        }
        OpcUa_Mutex_Unlock(pConnection->Mutex);
        if (pStream != OpcUa_Null)
        {
            OpcUa_HttpsListener_DeleteStream(&pStream);
            OpcUa_HttpsListener_Release(pListener, &pConnection);
        }
        return OpcUa_GoodCallAgain;
    }
    if (OpcUa_IsBad(uStatus))
    {
        if (!OpcUa_HttpsListener_PeerIsGone(uStatus))
        {
            OpcUa_HttpsListener_SendImmediateResponse(
                pListener, pConnection, uStatus == OpcUa_BadHttpMethodNotAllowed ? &g_MethodNotAllowed : &g_BadRequest);
        }
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsListener_ReadEventHandler: socket %p; status 0x%08X (%s)\n",
                    hSocket, uStatus, OpcUa_HttpsListener_ReadFailureName(uStatus));
        OpcUa_HttpsListener_DeleteStream(&pStream);
        if (OpcUa_HttpsListener_PeerIsGone(uStatus))
        {
            OpcUa_HttpsListener_ProcessDisconnect(pListener, pConnection);
        }
        else
        {
            OpcUa_HttpsListener_CloseWhenSent(pListener, pConnection);
        }
        OpcUa_HttpsListener_Release(pListener, &pConnection);
        return uStatus;
    }

    OpcUa_Mutex_Lock(pConnection->Mutex);
    pConnection->LastActivity = OpcUa_GetTickCount();
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    OpcUa_HttpsListener_ConnectionManager_HoldConnection(pListener->ConnectionManager, pConnection);
    uStatus = OpcUa_HttpsListener_ProcessRequest(pListener, pConnection, &pStream);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_HttpsListener_ReadEventHandler: Process Request returned an error (0x%08X)!\n", uStatus);
        if (!OpcUa_HttpsListener_IsClosing(pListener))
        {
            if (uStatus == OpcUa_BadDisconnect)
            {
                OpcUa_Trace(OPCUA_TRACE_LEVEL_INFO,
                            "OpcUa_HttpsListener_ReadEventHandler: Closing socket because handler returned OpcUa_BadDisconnect!\n");
            }
            else
            {
                OpcUa_HttpsListener_SendImmediateResponse(pListener, pConnection, &g_RequestFailed);
                OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_HttpsListener_ReadEventHandler: Closing socket (0x%08X)!\n",
                            uStatus);
            }
            OpcUa_HttpsListener_CloseWhenSent(pListener, pConnection);
        }
    }
    OpcUa_HttpsListener_Release(pListener, &pConnection);
    return uStatus;
}

static OpcUa_StatusCode OpcUa_HttpsListener_WriteEventHandler(OpcUa_HttpsListener* pListener, OpcUa_Socket hSocket)
{
    OpcUa_HttpsListener_Connection* pConnection = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    uStatus = OpcUa_HttpsListener_ConnectionManager_GetConnectionBySocket(pListener->ConnectionManager, hSocket,
                                                                          &pConnection);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    for (;;)
    {
        OpcUa_UInt32 uWritten = 0;
        OpcUa_Boolean bClose = OpcUa_False;
        OpcUa_Boolean bEmpty = OpcUa_False;

        OpcUa_Mutex_Lock(pConnection->Mutex);
        uStatus = OpcUa_HttpsListener_DrainQueue(pConnection, &uWritten);
        bClose = pConnection->bCloseAfterSend;
        OpcUa_Mutex_Unlock(pConnection->Mutex);
        if (uStatus == OpcUa_GoodCallAgain)
        {
            if (uWritten == 0)
            {
                OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsListener_WriteEventHandler: no data sent\n");
            }
            else
            {
                OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                            "OpcUa_HttpsListener_WriteEventHandler: data partially sent (%i bytes)!\n", (int)uWritten);
            }
            OpcUa_HttpsListener_Release(pListener, &pConnection);
            return OpcUa_GoodCallAgain;
        }
        if (OpcUa_IsBad(uStatus) || bClose)
        {
            OpcUa_HttpsListener_Release(pListener, &pConnection);
            return OpcUa_HttpsListener_TimeoutEventHandler(pListener, hSocket);
        }
        OpcUa_HttpsListener_RaiseEvent(pListener, OpcUa_ListenerEvent_AsyncWriteComplete, pConnection, OpcUa_Null,
                                       OpcUa_Good);
        OpcUa_Mutex_Lock(pConnection->Mutex);
        bEmpty = OpcUa_BufferList_IsEmpty(pConnection->pSendQueue);
        OpcUa_Mutex_Unlock(pConnection->Mutex);
        if (bEmpty)
        {
            break;
        }
    }
    OpcUa_HttpsListener_Release(pListener, &pConnection);
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_HttpsListener_EventCallback(OpcUa_Socket hSocket,
                                                   OpcUa_UInt32 uSocketEvent,
                                                   OpcUa_Void* pUserData,
                                                   OpcUa_UInt16 uPort,
                                                   OpcUa_Boolean bIsSsl)
{
    OpcUa_HttpsListener* pListener = (OpcUa_HttpsListener*)pUserData;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)bIsSsl;
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, " * OpcUa_HttpsListener_EventCallback: Socket(%p), Port(%d), Data(%p), Event(%s)\n",
                hSocket, (int)uPort, pUserData, OpcUa_SocketEvent_Name(uSocketEvent, OpcUa_True));
    if (pListener == OpcUa_Null || pListener->SanityCheck != OpcUa_HttpsListener_Signature)
    {
        return OpcUa_BadInvalidArgument;
    }
    switch (uSocketEvent)
    {
    case OPCUA_SOCKET_READ_EVENT:
        uStatus = OpcUa_HttpsListener_ReadEventHandler(pListener, hSocket);
        break;
    case OPCUA_SOCKET_WRITE_EVENT:
        uStatus = OpcUa_HttpsListener_WriteEventHandler(pListener, hSocket);
        break;
    case OPCUA_SOCKET_TIMEOUT_EVENT:
        uStatus = OpcUa_HttpsListener_TimeoutEventHandler(pListener, hSocket);
        break;
    case OPCUA_SOCKET_ACCEPT_EVENT:
        uStatus = OpcUa_HttpsListener_AcceptEventHandler(pListener, hSocket);
        break;
    case OPCUA_SOCKET_NO_EVENT:
    case OPCUA_SOCKET_CLOSE_EVENT:
    case OPCUA_SOCKET_EXCEPT_EVENT:
    case OPCUA_SOCKET_SHUTDOWN_EVENT:
        break;
    default:
        OpcUa_HttpsListener_RaiseEvent(pListener, OpcUa_ListenerEvent_UnexpectedError, OpcUa_Null, OpcUa_Null,
                                       OpcUa_Good);
        break;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, " * OpcUa_HttpsListener_EventCallback: Event Handler returned.\n");
    return uStatus & 0xFFFF0000u;
}

OpcUa_Void OpcUa_HttpsListener_ConnectionDisconnectCB(OpcUa_Handle hConnection)
{
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                "OpcUa_HttpsListener_ConnectionDisconnectCB: Connection %p is being reported as disconnected!\n",
                hConnection);
}

OpcUa_Void OpcUa_HttpsListener_ConnectionDeleteCallback(OpcUa_Void* pListener,
                                                        OpcUa_HttpsListener_Connection* pConnection)
{
    (void)pListener;
    if (pConnection == OpcUa_Null)
    {
        return;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                "OpcUa_HttpsListener_ConnectionDeleteCallback: Connection to peer %s (socket %p) gets closed!\n",
                pConnection->PeerInfo, pConnection->Socket);
    if (pConnection->Socket != OpcUa_Null)
    {
        OpcUa_Socket_Close(pConnection->Socket);
        pConnection->Socket = OpcUa_Null;
    }
}

/* ---- lifetime ---- */

OpcUa_StatusCode OpcUa_HttpsListener_Create(OpcUa_ByteString* pServerCertificate,
                                            OpcUa_Key* pServerPrivateKey,
                                            OpcUa_Void* pPKIConfig,
                                            OpcUa_SecureListener_SecureChannelCallback* pfnSecureChannelCallback,
                                            OpcUa_Void* pSecureChannelCallbackData,
                                            OpcUa_Listener** ppListener)
{
    OpcUa_HttpsListener* pListener = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppListener == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppListener = OpcUa_Null;
    pListener = OpcUa_Memory_Alloc(sizeof(OpcUa_HttpsListener));
    if (pListener == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memset(pListener, 0, sizeof(*pListener));
    pListener->SanityCheck = OpcUa_HttpsListener_Signature;
    pListener->pServerCertificate = pServerCertificate;
    pListener->pServerPrivateKey = pServerPrivateKey;
    pListener->pPKIConfig = pPKIConfig;
    pListener->pfnSecureChannelCallback = pfnSecureChannelCallback;
    pListener->pSecureChannelCallbackData = pSecureChannelCallbackData;
    uStatus = OpcUa_Mutex_Create(&pListener->Mutex);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsListener_ConnectionManager_Create(OpcUa_HttpsListener_ConnectionDeleteCallback, pListener,
                                                               &pListener->ConnectionManager);
    }
    if (OpcUa_IsBad(uStatus))
    {
        if (pListener->Mutex != OpcUa_Null)
        {
            OpcUa_Mutex_Delete(&pListener->Mutex);
        }
        OpcUa_Memory_Free(pListener);
        return uStatus;
    }
    pListener->Base.Handle = pListener;
    pListener->Base.Open = OpcUa_HttpsListener_Open;
    pListener->Base.Close = OpcUa_HttpsListener_Close;
    pListener->Base.BeginSendResponse = OpcUa_HttpsListener_BeginSendResponse;
    pListener->Base.EndSendResponse = OpcUa_HttpsListener_EndSendResponse;
    pListener->Base.AbortSendResponse = OpcUa_HttpsListener_AbortSendResponse;
    pListener->Base.GetReceiveBufferSize = OpcUa_HttpsListener_GetReceiveBufferSize;
    pListener->Base.GetSecurityPolicyConfiguration = OpcUa_HttpsListener_GetSecurityPolicyConfiguration;
    pListener->Base.CloseConnection = OpcUa_HttpsListener_CloseConnection;
    pListener->Base.Delete = OpcUa_HttpsListener_Delete;
    pListener->Base.AddToSendQueue = OpcUa_HttpsListener_AddToSendQueue;
    pListener->Base.GetPeerInfo = OpcUa_HttpsListener_GetPeerInfo;
    *ppListener = &pListener->Base;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_HttpsListener_SetIdleTimeout(OpcUa_Listener* pListener,
                                                    OpcUa_UInt32 msecIdleTimeout,
                                                    OpcUa_UInt32 msecWatchdogInterval)
{
    OpcUa_HttpsListener* pRecord = OPCUA_HTTPSLISTENER_RECORD(pListener, Open, OpcUa_HttpsListener_Open);

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    return OpcUa_HttpsListener_ConnectionManager_SetIdleTimeout(pRecord->ConnectionManager, msecIdleTimeout,
                                                               msecWatchdogInterval);
}

OpcUa_StatusCode OpcUa_HttpsListener_Open(OpcUa_Listener* pListener,
                                          OpcUa_String* sUrl,
                                          OpcUa_Listener_EventCallback* pfnCallback,
                                          OpcUa_Void* pCallbackData)
{
    OpcUa_HttpsListener* pRecord = OPCUA_HTTPSLISTENER_RECORD(pListener, Open, OpcUa_HttpsListener_Open);
    OpcUa_UInt32 uFlags = OpcUa_ProxyStub_g_Configuration.bTcpListener_ClientThreadsEnabled
                              ? OPCUA_HTTPSLISTENER_CLIENT_THREAD_FLAGS
                              : 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || OpcUa_String_IsNull(sUrl))
    {
        return OpcUa_BadInvalidArgument;
    }
    if (OpcUa_HttpsMessage_StartsWith(sUrl, "https:"))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_HttpsListener_Open: \"https:\" is not served: no TLS is done, use \"http:\". (%s)\n",
                    OpcUa_String_GetRawString(sUrl));
        return OpcUa_BadNotSupported;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    if (pRecord->Socket != OpcUa_Null || pRecord->SocketManager != OpcUa_Null)
    {
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_BadInvalidState;
    }
    pRecord->bClosing = OpcUa_False;
    pRecord->pfnListenerCallback = pfnCallback;
    pRecord->pListenerCallbackData = pCallbackData;
    uStatus = OpcUa_SocketManager_Create(&pRecord->SocketManager, OPCUA_HTTPSLISTENER_SOCKET_COUNT, uFlags);
    if (OpcUa_IsGood(uStatus))
    {
        /* Idle connections are the table's watchdog's business. */
        uStatus = OpcUa_P_SocketManager_SetAcceptedSocketTimeout(pRecord->SocketManager, 0);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SocketManager_CreateServer(pRecord->SocketManager, OpcUa_String_GetRawString(sUrl),
                                                   pRecord->pServerCertificate, pRecord->pServerPrivateKey,
                                                   pRecord->pPKIConfig, OpcUa_HttpsListener_EventCallback, pRecord,
                                                   &pRecord->Socket);
    }
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_HttpsListener_RaiseEvent(pRecord, OpcUa_ListenerEvent_Open, OpcUa_Null, OpcUa_Null, OpcUa_Good);
        OpcUa_HttpsListener_ReportPseudoChannel(pRecord, eOpcUa_SecureListener_SecureChannelOpen);
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_Good;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_HttpsListener_Open: Failed to open the listener (0x%08X)!\n", uStatus);
    pRecord->Socket = OpcUa_Null;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    OpcUa_HttpsListener_Close(pListener);
    return uStatus;
}

OpcUa_StatusCode OpcUa_HttpsListener_Close(OpcUa_Listener* pListener)
{
    OpcUa_HttpsListener* pRecord = OPCUA_HTTPSLISTENER_RECORD(pListener, Close, OpcUa_HttpsListener_Close);
    OpcUa_SocketManager hManager = OpcUa_Null;

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    pRecord->bClosing = OpcUa_True;
    if (pRecord->Socket != OpcUa_Null)
    {
        OpcUa_Socket_Close(pRecord->Socket);
        pRecord->Socket = OpcUa_Null;
    }
    hManager = pRecord->SocketManager;
    OpcUa_Mutex_Unlock(pRecord->Mutex);

    /* Sockets are closed while their manager still exists; no connection
     * is added once the closing flag is set. */
    OpcUa_HttpsListener_ConnectionManager_RemoveConnections(pRecord->ConnectionManager);
    if (hManager != OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_HttpsListener_Close: Stopping communication.\n");
        OpcUa_SocketManager_Delete(&hManager);
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    pRecord->SocketManager = OpcUa_Null;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    OpcUa_HttpsListener_ReportPseudoChannel(pRecord, eOpcUa_SecureListener_SecureChannelClose);
    OpcUa_HttpsListener_RaiseEvent(pRecord, OpcUa_ListenerEvent_Close, OpcUa_Null, OpcUa_Null, OpcUa_Good);
    return OpcUa_Good;
}

OpcUa_Void OpcUa_HttpsListener_Delete(OpcUa_Listener** ppListener)
{
    OpcUa_HttpsListener* pRecord = OpcUa_Null;

    if (ppListener == OpcUa_Null)
    {
        return;
    }
    pRecord = OPCUA_HTTPSLISTENER_RECORD(*ppListener, Delete, OpcUa_HttpsListener_Delete);
    if (pRecord == OpcUa_Null)
    {
        return;
    }
    /* A listener deleted while open would leave its network thread running
     * on freed memory. */
    if (pRecord->SocketManager != OpcUa_Null)
    {
        OpcUa_HttpsListener_Close(*ppListener);
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    pRecord->SanityCheck = 0;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    OpcUa_HttpsListener_ConnectionManager_Delete(&pRecord->ConnectionManager);
    OpcUa_Mutex_Delete(&pRecord->Mutex);
    OpcUa_Memory_Free(pRecord);
    *ppListener = OpcUa_Null;
}

/* ---- responses and connections ---- */

OpcUa_StatusCode OpcUa_HttpsListener_BeginSendResponse(OpcUa_Listener* pListener,
                                                       OpcUa_Handle hConnection,
                                                       OpcUa_InputStream** ppInputStream,
                                                       OpcUa_OutputStream** ppOutputStream)
{
    OpcUa_HttpsListener* pRecord =
        OPCUA_HTTPSLISTENER_RECORD(pListener, BeginSendResponse, OpcUa_HttpsListener_BeginSendResponse);
    OpcUa_HttpsListener_Connection* pConnection = OpcUa_Null;
    OpcUa_UInt32 uMethod = OpcUa_HttpsStream_Method_Unknown;
    OpcUa_Socket hSocket = OpcUa_Null;
    OpcUa_Boolean bKeepAlive = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || ppOutputStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppOutputStream = OpcUa_Null;
    pConnection = OpcUa_HttpsListener_HoldHandle(pRecord, hConnection);
    if (pConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (ppInputStream != OpcUa_Null && *ppInputStream != OpcUa_Null)
    {
        OpcUa_HttpsStream_GetMethod(*ppInputStream, &uMethod);
    }
    OpcUa_Mutex_Lock(pConnection->Mutex);
    hSocket = pConnection->Socket;
    bKeepAlive = pConnection->bKeepAlive;
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    /* A connection lost meanwhile still gets its stream: ending it gives
     * the request's hold back. */
    uStatus = OpcUa_HttpsStream_CreateResponse(
        hSocket, 200, "OK",
        uMethod == OpcUa_HttpsStream_Method_Get ? OPCUA_HTTPSLISTENER_SERVER_HEADER
                                                : OPCUA_HTTPSLISTENER_SERVER_HEADER OPCUA_HTTPSLISTENER_CONTENT_TYPE_HEADER,
        OPCUA_HTTPSLISTENER_HANDLE(pConnection), OpcUa_HttpsListener_ConnectionDisconnectCB, ppOutputStream);
    if (OpcUa_IsGood(uStatus) && bKeepAlive)
    {
        uStatus = OpcUa_HttpsStream_SetHeader(*ppOutputStream, "Connection", (const OpcUa_String*)"keep-alive");
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Stream_Delete(ppOutputStream);
        OpcUa_HttpsListener_Release(pRecord, &pConnection);
        return uStatus;
    }
    /* The response stream carries the request on: the hold just taken is
     * its own; the request's stream goes with its own hold. */
    OpcUa_HttpsListener_HoldForStream(pConnection, *ppOutputStream);
    if (ppInputStream != OpcUa_Null)
    {
        OpcUa_HttpsListener_DeleteStream(ppInputStream);
    }
    return OpcUa_Good;
}

/* The connection a response stream was made for, with a hold, or null. */
static OpcUa_HttpsListener_Connection* OpcUa_HttpsListener_ConnectionOfStream(OpcUa_HttpsListener* pListener,
                                                                              OpcUa_OutputStream* pStream)
{
    OpcUa_Handle hConnection = OpcUa_Null;

    if (OpcUa_IsBad(OpcUa_HttpsStream_GetConnection(pStream, &hConnection)))
    {
        return OpcUa_Null;
    }
    return OpcUa_HttpsListener_HoldHandle(pListener, hConnection);
}

OpcUa_StatusCode OpcUa_HttpsListener_EndSendResponse(OpcUa_Listener* pListener,
                                                     OpcUa_StatusCode uStatus,
                                                     OpcUa_OutputStream** ppOutputStream)
{
    OpcUa_HttpsListener* pRecord =
        OPCUA_HTTPSLISTENER_RECORD(pListener, EndSendResponse, OpcUa_HttpsListener_EndSendResponse);
    OpcUa_HttpsListener_Connection* pConnection = OpcUa_Null;
    OpcUa_StatusCode uResult = OpcUa_Good;

    if (pRecord == OpcUa_Null || ppOutputStream == OpcUa_Null || *ppOutputStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pConnection = OpcUa_HttpsListener_ConnectionOfStream(pRecord, *ppOutputStream);
    if (pConnection == OpcUa_Null)
    {
        OpcUa_Stream_Delete(ppOutputStream);
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsListener_EndSendResponse: Status 0x%08X\n", uStatus);
    if (OpcUa_IsBad(uStatus))
    {
        /* The prepared response is dropped for the failure answer. */
        OpcUa_HttpsListener_SendImmediateResponse(pRecord, pConnection, &g_ResponseFailed);
        OpcUa_HttpsListener_CloseWhenSent(pRecord, pConnection);
    }
    else
    {
        OpcUa_Boolean bClosing = OpcUa_HttpsListener_IsClosing(pRecord);

        OpcUa_Mutex_Lock(pConnection->Mutex);
        if (pConnection->Socket == OpcUa_Null || bClosing)
        {
            uResult = OpcUa_BadDisconnect;
        }
        else
        {
            /* The connection's socket now, not the one the stream was made
             * with: that one may be gone and its place taken. */
            OpcUa_HttpsStream_SetSocket(*ppOutputStream, pConnection->Socket);
            uResult = OpcUa_HttpsStream_CloseOrQueue(*ppOutputStream, &pConnection->pSendQueue);
        }
        OpcUa_Mutex_Unlock(pConnection->Mutex);
    }
    OpcUa_Stream_Delete(ppOutputStream);
    OpcUa_HttpsListener_Release(pRecord, &pConnection);
    return uResult;
}

OpcUa_StatusCode OpcUa_HttpsListener_AbortSendResponse(OpcUa_Listener* pListener,
                                                       OpcUa_StatusCode uStatus,
                                                       OpcUa_String* sReason,
                                                       OpcUa_OutputStream** ppOutputStream)
{
    OpcUa_HttpsListener* pRecord =
        OPCUA_HTTPSLISTENER_RECORD(pListener, AbortSendResponse, OpcUa_HttpsListener_AbortSendResponse);

    (void)uStatus;
    (void)sReason;
    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (ppOutputStream == OpcUa_Null || *ppOutputStream == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    /* Deleting it gives the request's hold back. */
    OpcUa_Stream_Delete(ppOutputStream);
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_HttpsListener_GetReceiveBufferSize(OpcUa_Listener* pListener,
                                                          OpcUa_Handle hConnection,
                                                          OpcUa_UInt32* puSize)
{
    OpcUa_HttpsListener* pRecord =
        OPCUA_HTTPSLISTENER_RECORD(pListener, GetReceiveBufferSize, OpcUa_HttpsListener_GetReceiveBufferSize);

    if (pRecord == OpcUa_Null || hConnection == OpcUa_Null || puSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puSize = 0xFFFFFFFFu;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_HttpsListener_GetSecurityPolicyConfiguration(OpcUa_Listener* pListener,
                                                                    OpcUa_InputStream* pInputStream,
                                                                    OpcUa_Endpoint_SecurityPolicyConfiguration* pConfiguration)
{
    OpcUa_HttpsListener* pRecord = OPCUA_HTTPSLISTENER_RECORD(pListener, GetSecurityPolicyConfiguration,
                                                              OpcUa_HttpsListener_GetSecurityPolicyConfiguration);
    OpcUa_HttpsListener_Connection* pConnection = OpcUa_Null;
    OpcUa_Socket hSocket = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || pConfiguration == OpcUa_Null
        || OpcUa_IsBad(OpcUa_HttpsStream_GetSocket(pInputStream, &hSocket)))
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_HttpsListener_ConnectionManager_GetConnectionBySocket(pRecord->ConnectionManager, hSocket,
                                                                          &pConnection);
    if (OpcUa_IsBad(uStatus))
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pConnection->Mutex);
    if (!OpcUa_String_IsEmpty(&pConnection->SecurityPolicy) && !OpcUa_String_IsNull(&pConnection->SecurityPolicy)
        && !OpcUa_HttpsMessage_Equals(&pConnection->SecurityPolicy, OpcUa_SecurityPolicy_None, OpcUa_False))
    {
        /* A header is no secure channel: what the client names is not what
         * protects its messages. */
        OpcUa_Trace(OPCUA_TRACE_LEVEL_INFO,
                    "OpcUa_HttpsListener_GetSecurityPolicyConfiguration: Connection %p names policy %.*s; reporting None.\n",
                    (OpcUa_Void*)pConnection, (int)OpcUa_String_StrSize(&pConnection->SecurityPolicy),
                    OpcUa_String_GetRawString(&pConnection->SecurityPolicy));
    }
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    OpcUa_String_Initialize(&pConfiguration->SecurityPolicyUri);
    OpcUa_String_AttachReadOnly(&pConfiguration->SecurityPolicyUri, OpcUa_SecurityPolicy_None);
    pConfiguration->MessageSecurityModes = OpcUa_Endpoint_SecurityMode_None;
    pConfiguration->pReserved = OpcUa_Null;
    OpcUa_HttpsListener_Release(pRecord, &pConnection);
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_HttpsListener_CloseConnection(OpcUa_Listener* pListener,
                                                     OpcUa_Handle hConnection,
                                                     OpcUa_StatusCode uStatus,
                                                     const OpcUa_String* sReason)
{
    OpcUa_HttpsListener* pRecord =
        OPCUA_HTTPSLISTENER_RECORD(pListener, CloseConnection, OpcUa_HttpsListener_CloseConnection);
    OpcUa_HttpsListener_Connection* pConnection = OpcUa_Null;

    /* An HTTP answer carries no reason of its own. */
    (void)sReason;
    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_HttpsListener_CloseConnection: Connection %p is being closed! 0x%08X\n",
                hConnection, uStatus);
    pConnection = OpcUa_HttpsListener_HoldHandle(pRecord, hConnection);
    if (pConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_HttpsListener_SendImmediateResponse(pRecord, pConnection, &g_RequestFailed);
    }
    /* Not connected any more: its end raises no ChannelClosed. */
    OpcUa_Mutex_Lock(pConnection->Mutex);
    pConnection->bConnected = OpcUa_False;
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    OpcUa_HttpsListener_CloseWhenSent(pRecord, pConnection);
    OpcUa_HttpsListener_Release(pRecord, &pConnection);
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_HttpsListener_AddToSendQueue(OpcUa_Listener* pListener,
                                                    OpcUa_Handle hConnection,
                                                    OpcUa_BufferList* pBufferList,
                                                    OpcUa_UInt32 uFlags)
{
    OpcUa_HttpsListener* pRecord =
        OPCUA_HTTPSLISTENER_RECORD(pListener, AddToSendQueue, OpcUa_HttpsListener_AddToSendQueue);
    OpcUa_HttpsListener_Connection* pConnection = OpcUa_Null;
    OpcUa_UInt32 uWritten = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pConnection = OpcUa_HttpsListener_HoldHandle(pRecord, hConnection);
    if (pConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pConnection->Mutex);
    if (pConnection->Socket == OpcUa_Null)
    {
        OpcUa_BufferList_Delete(&pBufferList);
        uStatus = OpcUa_BadDisconnect;
    }
    else if (OpcUa_BufferList_IsEmpty(pConnection->pSendQueue))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsListener_AddToSendQueue: Set buffer list of connection %p to %p.\n",
                    (OpcUa_Void*)pConnection, (OpcUa_Void*)pBufferList);
        pConnection->pSendQueue = pBufferList;
        /* No write event is due for an empty queue: it starts here. */
        OpcUa_HttpsListener_DrainQueue(pConnection, &uWritten);
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsListener_AddToSendQueue: Append buffer list %p to connection %p.\n",
                    (OpcUa_Void*)pBufferList, (OpcUa_Void*)pConnection);
        OpcUa_BufferList_Append(&pConnection->pSendQueue, pBufferList);
    }
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    if (OpcUa_IsGood(uStatus) && (uFlags & OPCUA_HTTPSLISTENER_CLOSE_WHEN_DONE) != 0)
    {
        OpcUa_HttpsListener_CloseWhenSent(pRecord, pConnection);
    }
    OpcUa_HttpsListener_Release(pRecord, &pConnection);
    return uStatus;
}

OpcUa_StatusCode OpcUa_HttpsListener_GetPeerInfo(OpcUa_Listener* pListener,
                                                 OpcUa_Handle hConnection,
                                                 OpcUa_String* sPeerInfo)
{
    OpcUa_HttpsListener* pRecord = OPCUA_HTTPSLISTENER_RECORD(pListener, GetPeerInfo, OpcUa_HttpsListener_GetPeerInfo);
    OpcUa_HttpsListener_Connection* pConnection = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || sPeerInfo == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pConnection = OpcUa_HttpsListener_HoldHandle(pRecord, hConnection);
    if (pConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pConnection->Mutex);
    uStatus = OpcUa_String_AttachCopy(sPeerInfo, pConnection->PeerInfo);
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    OpcUa_HttpsListener_Release(pRecord, &pConnection);
    return uStatus;
}
