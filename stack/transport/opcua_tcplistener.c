#include "opcua_tcplistener.h"

#include <string.h>

#include "opcua_p_socket_raw.h"
#include "opcua_proxystub.h"
#include "opcua_socketeventname.h"
#include "opcua_tcpmessage.h"
#include "opcua_tcpstream.h"
#include "opcua_trace.h"

/* The socket manager's flags when client threads are asked for. */
#define OPCUA_TCPLISTENER_CLIENT_THREAD_FLAGS 5u

/* The reasons an Error message gives for a message given up: its next
 * chunk did not come, or the chunk begun did not come whole. */
#define OPCUA_TCPLISTENER_MESSAGE_EXPIRED "The message's next chunk did not arrive in time."
#define OPCUA_TCPLISTENER_CHUNK_EXPIRED "The rest of the message's chunk did not arrive in time."

/* The reason an Error message gives for a chunk larger than the receive
 * buffer. */
#define OPCUA_TCPLISTENER_CHUNK_TOO_LARGE "The chunk is larger than the receive buffer size."

/* The reason an Error message gives for a Hello refused for its URL. */
#define OPCUA_TCPLISTENER_URL_TOO_LONG "The endpoint URL is longer than 4096 bytes."

/* The reason an Error message gives for a Hello whose header announces
 * more than a socket without connection holds. */
#define OPCUA_TCPLISTENER_HELLO_TOO_LARGE "The Hello is larger than the server takes."

/* The reason an Error message gives for a Hello whose fields do not
 * decode, such as a negative URL length. */
#define OPCUA_TCPLISTENER_HELLO_INVALID "The Hello could not be decoded."

/* The reason an Error message gives for a Hello refused while the process
 * is about to run out of descriptors. */
#define OPCUA_TCPLISTENER_SHORT_OF_DESCRIPTORS \
    "The server is short of descriptors; try again once other clients have gone."

/* The reason an Error message gives a peer whose connection was closed to
 * make room for a newer one. */
#define OPCUA_TCPLISTENER_MADE_ROOM "The server closed the connection to make room for a newer one."

static OpcUa_UInt32 OpcUa_TcpListener_DefaultChunkSize(OpcUa_Void)
{
    return (OpcUa_UInt32)OpcUa_ProxyStub_g_Configuration.iTcpListener_DefaultChunkSize;
}

/* What a socket without connection may send: nothing but a Hello is
 * served there, and the many such sockets a flood leaves must not each
 * hold a chunk of the full size. */
static OpcUa_UInt32 OpcUa_TcpListener_PendingChunkSize(OpcUa_Void)
{
    return OpcUa_TcpListener_DefaultChunkSize() < OPCUA_TCPMESSAGE_MAX_HELLO_SIZE ? OpcUa_TcpListener_DefaultChunkSize()
                                                                                 : OPCUA_TCPMESSAGE_MAX_HELLO_SIZE;
}

/* The record behind an interface whose slot for the operation holds it, or
 * null. */
#define OPCUA_TCPLISTENER_RECORD(xListener, xSlot, xOperation)                                        \
    (((xListener) != OpcUa_Null && (xListener)->Handle != OpcUa_Null && (xListener)->xSlot == (xOperation) \
      && ((OpcUa_TcpListener*)(xListener)->Handle)->SanityCheck == OpcUa_TcpListener_Signature)        \
         ? (OpcUa_TcpListener*)(xListener)->Handle                                                     \
         : OpcUa_Null)

static OpcUa_StatusCode OpcUa_TcpListener_ReadEventHandler(OpcUa_TcpListener* pListener, OpcUa_Socket hSocket);
static OpcUa_Void OpcUa_TcpListener_RefuseHello(OpcUa_Socket hSocket, OpcUa_StatusCode uError, const OpcUa_String* sReason);
static OpcUa_StatusCode OpcUa_TcpListener_SendErrorMessage(OpcUa_TcpListener* pListener,
                                                           OpcUa_TcpListener_Connection* pConnection,
                                                           OpcUa_StatusCode uError,
                                                           const OpcUa_String* sReason);

/* Raises an event to the owner. Called without the listener's lock (Open
 * excepted); the result matters for the request events only. */
static OpcUa_StatusCode OpcUa_TcpListener_RaiseEvent(OpcUa_TcpListener* pListener,
                                                     eOpcUa_Listener_Event eEvent,
                                                     OpcUa_UInt32 uConnectionId,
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
    return pfnCallback(&pListener->Base, pCallbackData, eEvent, OPCUA_TCPLISTENER_HANDLE(uConnectionId), ppStream,
                       uStatus);
}

/* Runs an event with the listener's lock released for it, as the caller
 * holds it once. */
static OpcUa_StatusCode OpcUa_TcpListener_RaiseEventUnlocked(OpcUa_TcpListener* pListener,
                                                             eOpcUa_Listener_Event eEvent,
                                                             OpcUa_UInt32 uConnectionId,
                                                             OpcUa_InputStream** ppStream,
                                                             OpcUa_StatusCode uStatus)
{
    OpcUa_StatusCode uResult = OpcUa_Good;

    OpcUa_Mutex_Unlock(pListener->Mutex);
    uResult = OpcUa_TcpListener_RaiseEvent(pListener, eEvent, uConnectionId, ppStream, uStatus);
    OpcUa_Mutex_Lock(pListener->Mutex);
    return uResult;
}

/* The bytes of a chunk read so far; 0 without a stream. */
static OpcUa_UInt32 OpcUa_TcpListener_BytesRead(const OpcUa_InputStream* pStream)
{
    return pStream != OpcUa_Null ? ((const OpcUa_TcpInputStream*)pStream->Handle)->Buffer.EndOfData : 0;
}

static OpcUa_Void OpcUa_TcpListener_DeleteInputStream(OpcUa_InputStream** ppStream)
{
    if (*ppStream != OpcUa_Null)
    {
        OpcUa_Stream_Close(*ppStream);
        OpcUa_Stream_Delete(ppStream);
    }
}

static OpcUa_TcpListener_Connection* OpcUa_TcpListener_FindById(OpcUa_TcpListener* pListener, OpcUa_UInt32 uConnectionId)
{
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;

    OpcUa_TcpListener_ConnectionManager_GetConnectionByHandle(pListener->ConnectionManager, uConnectionId, &pConnection);
    return pConnection;
}

/* Takes the listener's lock and looks the connection up; the lock stays
 * held only when the connection is found. */
static OpcUa_StatusCode OpcUa_TcpListener_LockConnection(OpcUa_TcpListener* pListener,
                                                        OpcUa_Handle hConnection,
                                                        OpcUa_TcpListener_Connection** ppConnection)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_Mutex_Lock(pListener->Mutex);
    uStatus = OpcUa_TcpListener_ConnectionManager_GetConnectionByHandle(
        pListener->ConnectionManager, OPCUA_TCPLISTENER_CONNECTION_ID(hConnection), ppConnection);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Mutex_Unlock(pListener->Mutex);
    }
    return uStatus;
}

/* What waits in the connection's queue goes with it: its senders are told
 * so once the locks are let go. Called with the listener's lock held. */
static OpcUa_Void OpcUa_TcpListener_DropSendQueue(OpcUa_TcpListener* pListener,
                                                  OpcUa_TcpListener_Connection* pConnection)
{
    OpcUa_Mutex_Lock(pConnection->Mutex);
    OpcUa_BufferList_TakeReports(&pConnection->pSendQueue, &pListener->pReports, OpcUa_BadConnectionClosed);
    OpcUa_Mutex_Unlock(pConnection->Mutex);
}

/* Tells the senders whose messages are done, without any lock: called by
 * the network thread once an event is handled, and by Close, where no
 * owner holds a lock of its own. Any connection dropped on another
 * thread is one whose loss the network thread is reporting meanwhile, so
 * its reports wait at most for the end of that event. */
static OpcUa_Void OpcUa_TcpListener_TellReports(OpcUa_TcpListener* pListener)
{
    OpcUa_BufferList_TellReportsGuarded(pListener->Mutex, &pListener->pReports);
}

static OpcUa_Void OpcUa_TcpListener_DeleteConnection(OpcUa_TcpListener* pListener,
                                                     OpcUa_TcpListener_Connection* pConnection)
{
    OpcUa_TcpListener_DropSendQueue(pListener, pConnection);
    OpcUa_TcpListener_ConnectionManager_DeleteConnection(pListener->ConnectionManager, &pConnection);
}

/* Takes the partial chunk of a socket without connection out of the
 * pending list; null when there is none. */
static OpcUa_InputStream* OpcUa_TcpListener_LookForPendingMessage(OpcUa_TcpListener* pListener, OpcUa_Socket hSocket)
{
    OpcUa_InputStream* pFound = OpcUa_Null;
    OpcUa_InputStream* pStream = OpcUa_Null;

    OpcUa_List_Enter(pListener->PendingMessages);
    OpcUa_List_ResetCurrent(pListener->PendingMessages);
    pStream = (OpcUa_InputStream*)OpcUa_List_GetCurrentElement(pListener->PendingMessages);
    while (pStream != OpcUa_Null)
    {
        if (((OpcUa_TcpInputStream*)pStream->Handle)->Socket == hSocket)
        {
            OpcUa_List_DeleteCurrentElement(pListener->PendingMessages);
            pFound = pStream;
            break;
        }
        pStream = (OpcUa_InputStream*)OpcUa_List_GetNextElement(pListener->PendingMessages);
    }
    OpcUa_List_Leave(pListener->PendingMessages);
    return pFound;
}

static OpcUa_Void OpcUa_TcpListener_EmptyPendingMessages(OpcUa_TcpListener* pListener)
{
    OpcUa_InputStream* pStream = OpcUa_Null;

    OpcUa_List_Enter(pListener->PendingMessages);
    while ((pStream = (OpcUa_InputStream*)OpcUa_List_RemoveFirstElement(pListener->PendingMessages)) != OpcUa_Null)
    {
        OpcUa_TcpListener_DeleteInputStream(&pStream);
    }
    OpcUa_List_Leave(pListener->PendingMessages);
}

/* Closes a connection at once, or marks it to be closed once its send queue
 * is written. Called with the listener's lock held. */
static OpcUa_Void OpcUa_TcpListener_CloseConnectionLocked(OpcUa_TcpListener* pListener,
                                                          OpcUa_TcpListener_Connection* pConnection)
{
    OpcUa_Mutex_Lock(pConnection->Mutex);
    pConnection->bClosing = OpcUa_True;
    if (!OpcUa_BufferList_IsEmpty(pConnection->pSendQueue))
    {
        pConnection->bCloseWhenDone = OpcUa_True;
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_CloseConnection: Delaying deletion. Connection is in use.\n");
        OpcUa_Mutex_Unlock(pConnection->Mutex);
        return;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_CloseConnection: Closing socket.\n");
    pConnection->bConnected = OpcUa_False;
    if (pConnection->Socket != OpcUa_Null)
    {
        OpcUa_Socket_Close(pConnection->Socket);
        pConnection->Socket = OpcUa_Null;
    }
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    OpcUa_TcpListener_DeleteConnection(pListener, pConnection);
}

/* A lost connection: its owner hears ConnectionClosed once and the record
 * goes. Called with the listener's lock held, the socket closed. */
static OpcUa_StatusCode OpcUa_TcpListener_ProcessDisconnect(OpcUa_TcpListener* pListener,
                                                            OpcUa_TcpListener_Connection* pConnection)
{
    OpcUa_UInt32 uConnectionId = 0;

    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_ProcessDisconnect: Connection %p reported as lost!\n",
                (OpcUa_Void*)pConnection);
    OpcUa_Mutex_Lock(pConnection->Mutex);
    if (!pConnection->bConnected)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_TcpListener_ProcessDisconnect: Client connection %p with socket %p already set to disconnected!\n",
                    (OpcUa_Void*)pConnection, pConnection->Socket);
        OpcUa_Mutex_Unlock(pConnection->Mutex);
        return OpcUa_Good;
    }
    pConnection->bConnected = OpcUa_False;
    uConnectionId = pConnection->uConnectionId;
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    OpcUa_TcpListener_RaiseEventUnlocked(pListener, OpcUa_ListenerEvent_ChannelClosed, uConnectionId, OpcUa_Null,
                                         OpcUa_Good);
    /* The owner may have dropped it meanwhile. */
    pConnection = OpcUa_TcpListener_FindById(pListener, uConnectionId);
    if (pConnection != OpcUa_Null)
    {
        OpcUa_TcpListener_DeleteConnection(pListener, pConnection);
    }
    return OpcUa_Good;
}

/* EXCEPT, TIMEOUT and failed writes: the socket goes, with its partial chunk
 * and its connection. Called with the listener's lock held. */
static OpcUa_StatusCode OpcUa_TcpListener_TimeoutEventHandler(OpcUa_TcpListener* pListener, OpcUa_Socket hSocket)
{
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;
    OpcUa_InputStream* pStream = OpcUa_Null;

    OpcUa_TcpListener_ConnectionManager_GetConnectionBySocket(pListener->ConnectionManager, hSocket, &pConnection);
    if (pConnection != OpcUa_Null)
    {
        OpcUa_Mutex_Lock(pConnection->Mutex);
        pStream = pConnection->pInputStream;
        pConnection->pInputStream = OpcUa_Null;
    }
    else
    {
        pStream = OpcUa_TcpListener_LookForPendingMessage(pListener, hSocket);
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_TimeoutEventHandler: socket %p\n", hSocket);
    OpcUa_Socket_Close(hSocket);
    OpcUa_TcpListener_DeleteInputStream(&pStream);
    if (pConnection != OpcUa_Null)
    {
        pConnection->Socket = OpcUa_Null;
        OpcUa_Mutex_Unlock(pConnection->Mutex);
        OpcUa_TcpListener_ProcessDisconnect(pListener, pConnection);
    }
    return OpcUa_Good;
}

/* TIMEOUT: a connection whose message stopped coming halfway, after a
 * chunk or within one, is told so with an Error message before it goes (its
 * owner hears ConnectionClosed and drops the chunks it kept), and so is a
 * socket without connection that gives way to a newer one; otherwise as on
 * EXCEPT. Called with the listener's lock held. */
static OpcUa_StatusCode OpcUa_TcpListener_ExpiryEventHandler(OpcUa_TcpListener* pListener, OpcUa_Socket hSocket)
{
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;
    const OpcUa_CharA* szReason = OpcUa_Null;

    OpcUa_TcpListener_ConnectionManager_GetConnectionBySocket(pListener->ConnectionManager, hSocket, &pConnection);
    if (pConnection == OpcUa_Null && OpcUa_P_Socket_IsGivingWay(hSocket))
    {
        OpcUa_TcpListener_RefuseHello(hSocket, OpcUa_BadTcpNotEnoughResources,
                                      (const OpcUa_String*)OPCUA_TCPLISTENER_MADE_ROOM);
    }
    else if (pConnection != OpcUa_Null && pConnection->bConnected)
    {
        if (pConnection->uCurrentChunk > 0)
        {
            szReason = OPCUA_TCPLISTENER_MESSAGE_EXPIRED;
        }
        else if (OpcUa_TcpListener_BytesRead(pConnection->pInputStream) > 0)
        {
            szReason = OPCUA_TCPLISTENER_CHUNK_EXPIRED;
        }
    }
    if (szReason != OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_TcpListener_ExpiryEventHandler: message on connection %p given up after %u chunks\n",
                    (OpcUa_Void*)pConnection, pConnection->uCurrentChunk);
        OpcUa_TcpListener_SendErrorMessage(pListener, pConnection, OpcUa_BadTimeout, (const OpcUa_String*)szReason);
    }
    return OpcUa_TcpListener_TimeoutEventHandler(pListener, hSocket);
}

/* The reason an Error message gives where its sender names none: the
 * peer always learns why in words, not by the status alone. */
static const OpcUa_String* OpcUa_TcpListener_ErrorReason(OpcUa_StatusCode uError)
{
    static const struct
    {
        OpcUa_StatusCode uStatus;
        const OpcUa_CharA* szReason;
    } aReasons[] = {
        {OpcUa_BadTcpMessageTooLarge, "The message is larger than the limits the server stated."},
        {OpcUa_BadRequestTooLarge, "The request is larger than the limits the server stated."},
        {OpcUa_BadTcpNotEnoughResources, "The server has no room for another connection."},
        {OpcUa_BadTcpEndpointUrlInvalid, "The endpoint URL is not valid."},
        {OpcUa_BadDecodingError, "The message could not be decoded."},
        {OpcUa_BadTimeout, "The message did not arrive in time."},
        {OpcUa_BadSecurityChecksFailed, "The message failed the security checks."},
        {OpcUa_BadTcpSecureChannelUnknown, "The secure channel is not known."},
        {OpcUa_BadSecureChannelClosed, "The secure channel was closed."},
        {OpcUa_BadCommunicationError, "The message could not be processed."},
    };
    OpcUa_UInt32 uIndex = 0;

    for (uIndex = 0; uIndex < sizeof(aReasons) / sizeof(aReasons[0]); ++uIndex)
    {
        if (aReasons[uIndex].uStatus == uError)
        {
            return (const OpcUa_String*)aReasons[uIndex].szReason;
        }
    }
    return (const OpcUa_String*)"The server closed the connection on an error; the status code tells which.";
}

/* The one encoding of an Error message for both senders: a part the socket
 * does not take at once goes to ppQueue, which is guarded by hQueueLock only
 * where the connection's sender shares it. Without a reason the status's
 * own goes. The message is one chunk within the receive buffer the peer
 * stated (uPeerBufferSize; 0 before its Hello, whose smallest legal buffer
 * holds the longest reason), however long the reason it is given. */
static OpcUa_StatusCode OpcUa_TcpListener_WriteError(OpcUa_Socket hSocket,
                                                     OpcUa_StatusCode uError,
                                                     const OpcUa_String* sReason,
                                                     OpcUa_UInt32 uPeerBufferSize,
                                                     OpcUa_Mutex hQueueLock,
                                                     OpcUa_BufferList** ppQueue)
{
    OpcUa_UInt32 uSize = OpcUa_TcpListener_DefaultChunkSize();
    OpcUa_OutputStream* pStream = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (uPeerBufferSize != 0 && uPeerBufferSize < uSize)
    {
        uSize = uPeerBufferSize;
    }
    /* The status goes whatever the peer stated. */
    if (uSize < OPCUA_TCPMESSAGE_MIN_ERROR_SIZE)
    {
        uSize = OPCUA_TCPMESSAGE_MIN_ERROR_SIZE;
    }
    uStatus = OpcUa_TcpStream_CreateOutput(hSocket, OpcUa_TcpStream_MessageType_Error, OpcUa_Null, uSize, OpcUa_Null, 0,
                                           &pStream);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_TcpMessage_EncodeError(pStream, uError,
                                               sReason != OpcUa_Null ? sReason : OpcUa_TcpListener_ErrorReason(uError),
                                               uSize);
    }
    if (OpcUa_IsGood(uStatus))
    {
        if (hQueueLock != OpcUa_Null)
        {
            OpcUa_Mutex_Lock(hQueueLock);
        }
        uStatus = OpcUa_TcpStream_CloseOrQueue(pStream, ppQueue);
        if (hQueueLock != OpcUa_Null)
        {
            OpcUa_Mutex_Unlock(hQueueLock);
        }
    }
    OpcUa_Stream_Delete(&pStream);
    return uStatus;
}

/* Whether a client's close (or a failure) has reached its socket, from what
 * the network loop knows, or from the kernel where the loop cannot tell. */
static OpcUa_Boolean OpcUa_TcpListener_PeerHasEnded(OpcUa_P_Socket_PeerState ePeer, OpcUa_Int32 iDescriptor)
{
    return ePeer == OpcUa_P_Socket_Peer_Ended ||
           (ePeer == OpcUa_P_Socket_Peer_Unknown && OpcUa_P_Socket_DescriptorPeerHasEnded(iDescriptor));
}

/* Sends an Error message behind what waits in the connection's queue; not
 * to a client whose close has arrived, which reads nothing more. */
static OpcUa_StatusCode OpcUa_TcpListener_SendErrorMessage(OpcUa_TcpListener* pListener,
                                                           OpcUa_TcpListener_Connection* pConnection,
                                                           OpcUa_StatusCode uError,
                                                           const OpcUa_String* sReason)
{
    if (pListener->bShutdown && pConnection->bConnected)
    {
        return OpcUa_Good;
    }
    if (pConnection->Socket != OpcUa_Null &&
        OpcUa_TcpListener_PeerHasEnded(OpcUa_P_Socket_GetPeerState(pConnection->Socket), pConnection->iDescriptor))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_INFO,
                    "OpcUa_TcpListener_SendErrorMessage: %s (socket %p) has closed; no Error message 0x%08X\n",
                    pConnection->PeerInfo, pConnection->Socket, uError);
        return OpcUa_BadConnectionClosed;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_INFO, "OpcUa_TcpListener_SendErrorMessage: to %s (socket %p) with StatusCode 0x%08X\n",
                pConnection->PeerInfo, pConnection->Socket, uError);
    return OpcUa_TcpListener_WriteError(pConnection->Socket, uError, sReason, pConnection->PeerReceiveBufferSize,
                                        pConnection->Mutex, &pConnection->pSendQueue);
}

static OpcUa_StatusCode OpcUa_TcpListener_SendAcknowledgeMessage(OpcUa_TcpListener_Connection* pConnection)
{
    OpcUa_OutputStream* pStream = OpcUa_Null;
    OpcUa_TcpMessage_Limits limits;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    uStatus = OpcUa_TcpStream_CreateOutput(pConnection->Socket, OpcUa_TcpStream_MessageType_Acknowledge, OpcUa_Null,
                                           pConnection->SendBufferSize, OpcUa_Null, 0, &pStream);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    limits.ProtocolVersion = pConnection->uProtocolVersion;
    limits.ReceiveBufferSize = pConnection->ReceiveBufferSize;
    limits.SendBufferSize = pConnection->SendBufferSize;
    limits.MaxMessageSize = pConnection->RequestMaxMessageSize;
    limits.MaxChunkCount = pConnection->RequestMaxChunkCount;
    uStatus = OpcUa_TcpMessage_EncodeAcknowledge(pStream, &limits);
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Mutex_Lock(pConnection->Mutex);
        uStatus = OpcUa_TcpStream_CloseOrQueue(pStream, &pConnection->pSendQueue);
        OpcUa_Mutex_Unlock(pConnection->Mutex);
    }
    OpcUa_Stream_Delete(&pStream);
    return uStatus;
}

/* The smaller of the two, at least the minimum. */
static OpcUa_UInt32 OpcUa_TcpListener_AdjustBufferSize(OpcUa_UInt32 uRequested)
{
    OpcUa_UInt32 uSize = uRequested < OpcUa_TcpListener_DefaultChunkSize() ? uRequested
                                                                            : OpcUa_TcpListener_DefaultChunkSize();

    return uSize < OPCUA_TCPMESSAGE_MIN_BUFFER_SIZE ? OPCUA_TCPMESSAGE_MIN_BUFFER_SIZE : uSize;
}

/* An Error message written straight to a socket that has no connection
 * record; a part the socket does not take at once is dropped. */
static OpcUa_Void OpcUa_TcpListener_RefuseHello(OpcUa_Socket hSocket, OpcUa_StatusCode uError, const OpcUa_String* sReason)
{
    OpcUa_BufferList* pRest = OpcUa_Null;

    OpcUa_TcpListener_WriteError(hSocket, uError, sReason, 0, OpcUa_Null, &pRest);
    OpcUa_BufferList_Delete(&pRest);
}

/* A full table makes room for a Hello by dropping the connection that has
 * waited longest without a secure channel and has sent nothing since its
 * Hello, or where none is silent, whose message stopped halfway:
 * connections that stop after their Hello, or after a byte more, must not
 * lock the endpoint until the handshake deadline. One whose OpenSecureChannel
 * waits for its answer, or still waits unread while the network thread runs
 * late, is never dropped. False when there is none. Called with the
 * listener's lock held. */
static OpcUa_Boolean OpcUa_TcpListener_EvictPendingConnection(OpcUa_TcpListener* pListener, OpcUa_Socket hSocket)
{
    OpcUa_TcpListener_Connection* pVictim = OpcUa_Null;

    if (OpcUa_IsBad(OpcUa_TcpListener_ConnectionManager_GetOldestPending(
            pListener->ConnectionManager, hSocket, OPCUA_TCPLISTENER_SILENT_AFTER_HELLO, &pVictim)))
    {
        return OpcUa_False;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_INFO,
                "OpcUa_TcpListener_EvictPendingConnection: table full, connection %p without channel makes room\n",
                (OpcUa_Void*)pVictim);
    OpcUa_TcpListener_SendErrorMessage(pListener, pVictim, OpcUa_BadTcpNotEnoughResources,
                                       (const OpcUa_String*)OPCUA_TCPLISTENER_MADE_ROOM);
    OpcUa_TcpListener_TimeoutEventHandler(pListener, pVictim->Socket);
    return OpcUa_True;
}

/* A Hello on a socket: a new connection with the agreed limits, answered
 * with an Acknowledge. Called with the listener's lock held. */
static OpcUa_StatusCode OpcUa_TcpListener_ProcessHelloMessage(OpcUa_TcpListener* pListener,
                                                              OpcUa_Socket hSocket,
                                                              OpcUa_InputStream* pStream,
                                                              OpcUa_TcpListener_Connection* pConnection)
{
    OpcUa_TcpMessage_Limits requested;
    OpcUa_UInt32 uConnectionId = 0;
    OpcUa_Boolean bRefused = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pConnection != OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_TcpListener_ProcessHelloMessage: Connection for socket %p already present!\n", hSocket);
        uStatus = OpcUa_BadUnexpectedError;
    }
    if (OpcUa_IsGood(uStatus) && OpcUa_P_RawSocket_IsReserved(OpcUa_P_Socket_GetDescriptor(hSocket)))
    {
        /* Its descriptor is one the process keeps for its own threads and
         * files: served, the connection would take more of them. */
        uStatus = OpcUa_BadTcpServerTooBusy;
        OpcUa_TcpListener_RefuseHello(hSocket, uStatus, (const OpcUa_String*)OPCUA_TCPLISTENER_SHORT_OF_DESCRIPTORS);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_TcpListener_ConnectionManager_CreateConnection(pListener->ConnectionManager, &pConnection);
        if (OpcUa_IsEqual(uStatus, OpcUa_BadNotFound) && OpcUa_TcpListener_EvictPendingConnection(pListener, hSocket))
        {
            uStatus = OpcUa_TcpListener_ConnectionManager_CreateConnection(pListener->ConnectionManager, &pConnection);
        }
        if (OpcUa_IsEqual(uStatus, OpcUa_BadNotFound))
        {
            /* At the connection limit: the client is told so. */
            uStatus = OpcUa_BadTcpNotEnoughResources;
            OpcUa_TcpListener_RefuseHello(hSocket, uStatus, OpcUa_Null);
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        pConnection->Socket = hSocket;
        pConnection->iDescriptor = OpcUa_P_Socket_GetDescriptor(hSocket);
        pConnection->pListener = &pListener->Base;
        uStatus = OpcUa_Socket_GetPeerInfo(hSocket, pConnection->PeerInfo, sizeof(pConnection->PeerInfo));
        if (OpcUa_IsGood(uStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_INFO,
                        "OpcUa_TcpListener_ProcessHelloMessage: Transport connection from %s accepted on socket %p!\n",
                        pConnection->PeerInfo, hSocket);
        }
        else
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                        "OpcUa_TcpListener_ProcessHelloMessage: Could not retrieve connection information for socket %p!\n",
                        hSocket);
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        memset(&requested, 0, sizeof(requested));
        uStatus = OpcUa_TcpMessage_DecodeHello(pStream, &requested, &pConnection->sURL);
        /* Told why at once, and closed as after any Error message: such a
         * Hello does not get better with waiting. */
        if (uStatus == OpcUa_BadTcpEndpointUrlInvalid)
        {
            OpcUa_TcpListener_RefuseHello(hSocket, uStatus, (const OpcUa_String*)OPCUA_TCPLISTENER_URL_TOO_LONG);
            bRefused = OpcUa_True;
        }
        else if (OpcUa_IsBad(uStatus))
        {
            OpcUa_TcpListener_RefuseHello(hSocket, OpcUa_BadDecodingError,
                                          (const OpcUa_String*)OPCUA_TCPLISTENER_HELLO_INVALID);
            bRefused = OpcUa_True;
        }
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_ProcessHelloMessage: error 0x%08X\n", uStatus);
        if (pConnection != OpcUa_Null)
        {
            /* Otherwise the socket stays, without connection: its next
             * chunk but a Hello closes it, and so does the idle time-out. */
            pConnection->Socket = OpcUa_Null;
            OpcUa_TcpListener_DeleteConnection(pListener, pConnection);
        }
        if (pConnection == OpcUa_Null || bRefused)
        {
            OpcUa_Socket_Close(hSocket);
        }
        return uStatus;
    }

    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "Requested: PV:%u SB:%u RB:%u MMS:%u MCC:%u\n", requested.ProtocolVersion,
                requested.SendBufferSize, requested.ReceiveBufferSize, requested.MaxMessageSize, requested.MaxChunkCount);
    pConnection->uProtocolVersion = requested.ProtocolVersion;
    pConnection->PeerReceiveBufferSize = requested.ReceiveBufferSize;
    /* Each direction on its own: responses go in chunks the client can
     * receive and are held to the limits it stated; requests come in
     * chunks no larger than it sends and are held to this endpoint's own
     * limits, which the Acknowledge states whatever the Hello asked. Both
     * buffers take the smaller of the Hello's sizes: some clients read the
     * Acknowledge's send size as their own, and with the two equal every
     * client's chunks fit either way. */
    pConnection->SendBufferSize = OpcUa_TcpListener_AdjustBufferSize(requested.ReceiveBufferSize);
    pConnection->ReceiveBufferSize = OpcUa_TcpListener_AdjustBufferSize(requested.SendBufferSize);
    if (pConnection->ReceiveBufferSize < pConnection->SendBufferSize)
    {
        pConnection->SendBufferSize = pConnection->ReceiveBufferSize;
    }
    pConnection->ReceiveBufferSize = pConnection->SendBufferSize;
    pConnection->MaxMessageSize = requested.MaxMessageSize;
    pConnection->MaxChunkCount = requested.MaxChunkCount;
    OpcUa_TcpMessage_GetRequestLimits(pConnection->ReceiveBufferSize, &pConnection->RequestMaxMessageSize,
                                      &pConnection->RequestMaxChunkCount);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "Set:            SB:%u RB:%u MMS:%u MCC:%u\n", pConnection->SendBufferSize,
                pConnection->ReceiveBufferSize, pConnection->RequestMaxMessageSize, pConnection->RequestMaxChunkCount);
    pConnection->bConnected = OpcUa_True;
    /* From its Hello on, whether the connection gives way to a newcomer is
     * this listener's rule, which spares one whose OpenSecureChannel waits
     * for its answer; the socket manager cannot tell. */
    OpcUa_P_Socket_SetIntroduced(hSocket);
    OpcUa_TcpListener_SendAcknowledgeMessage(pConnection);
    uConnectionId = pConnection->uConnectionId;
    OpcUa_TcpListener_RaiseEventUnlocked(pListener, OpcUa_ListenerEvent_ChannelOpened, uConnectionId, OpcUa_Null,
                                         OpcUa_Good);
    return OpcUa_Good;
}

/* The connection no longer runs against the handshake deadline nor gives
 * way to newcomers. Called with the listener's lock held. */
static OpcUa_Void OpcUa_TcpListener_Establish(OpcUa_TcpListener_Connection* pConnection)
{
    if (!pConnection->bEstablished)
    {
        pConnection->bEstablished = OpcUa_True;
        OpcUa_P_Socket_SetEstablished(pConnection->Socket);
    }
}

/* Hands a secure conversation chunk to the owner and returns its answer.
 * Called with the listener's lock held, which is released for the event:
 * the caller looks the connection up again afterwards. */
static OpcUa_StatusCode OpcUa_TcpListener_ProcessRequest(OpcUa_TcpListener* pListener,
                                                         OpcUa_TcpListener_Connection* pConnection,
                                                         OpcUa_InputStream** ppStream)
{
    OpcUa_TcpInputStream* pInput = (OpcUa_TcpInputStream*)(*ppStream)->Handle;
    eOpcUa_Listener_Event eEvent = OpcUa_ListenerEvent_Request;
    const OpcUa_CharA* szExceeded = OpcUa_Null;
    OpcUa_UInt32 uConnectionId = pConnection->uConnectionId;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pInput->IsAbort)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                    "OpcUa_TcpListener_ProcessRequest: Message aborted after %u received chunks while %u are allowed!\n",
                    pConnection->uCurrentChunk, pConnection->RequestMaxChunkCount);
        pConnection->uCurrentChunk = 0;
        pConnection->uMessageSize = 0;
        eEvent = OpcUa_ListenerEvent_RequestAbort;
    }
    else
    {
        uStatus = OpcUa_TcpMessage_CountChunk(pInput->IsFinal, pInput->MessageLength, pConnection->RequestMaxChunkCount,
                                              pConnection->RequestMaxMessageSize, &pConnection->uCurrentChunk,
                                              &pConnection->uMessageSize, &szExceeded);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_TcpListener_ProcessRequest: %s limit exceeded!\n", szExceeded);
        }
        else if (!pInput->IsFinal)
        {
            eEvent = OpcUa_ListenerEvent_RequestPartial;
        }
    }
    /* The chunks of an unfinished message wait in the owner's memory: more
     * of it must come within the deadline, or the message is given up
     * (OpcUa_TcpListener_ExpiryEventHandler). */
    OpcUa_P_Socket_SetDeadline(pConnection->Socket, pConnection->uCurrentChunk > 0 ? pListener->uChunkTimeout : 0);
    /* The first whole message after the Hello, the OpenSecureChannel, ends
     * what the handshake deadline guards against, a peer that stays silent
     * or trickles: the owner answers it in its own time (the proxy waits
     * for a real server as long as it is told to). */
    if (OpcUa_IsGood(uStatus) && pInput->IsFinal && !pInput->IsAbort)
    {
        OpcUa_TcpListener_Establish(pConnection);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* The owner decides whether the connection goes. */
        OpcUa_TcpListener_DeleteInputStream(ppStream);
        OpcUa_TcpListener_RaiseEventUnlocked(pListener, eEvent, uConnectionId, OpcUa_Null, uStatus);
        return OpcUa_Good;
    }
    if (pListener->pfnListenerCallback == OpcUa_Null)
    {
        OpcUa_TcpListener_DeleteInputStream(ppStream);
        return OpcUa_Good;
    }
    /* The owner reads from the chunk header on. */
    OpcUa_Stream_SetPosition(*ppStream, 0);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_ProcessRequest: Handing TcpInputStream %p to upper layer!\n",
                (OpcUa_Void*)*ppStream);
    return OpcUa_TcpListener_RaiseEventUnlocked(pListener, eEvent, uConnectionId, ppStream, OpcUa_Good);
}

static const OpcUa_CharA* OpcUa_TcpListener_ReadFailureName(OpcUa_StatusCode uStatus)
{
    switch (uStatus)
    {
    case OpcUa_BadDecodingError:
        return "OpcUa_BadDecodingError";
    case OpcUa_BadCommunicationError:
        return "OpcUa_BadCommunicationError";
    case OpcUa_BadDisconnect:
        return "OpcUa_BadDisconnect";
    case OpcUa_BadConnectionClosed:
        return "OpcUa_BadConnectionClosed";
    case OpcUa_BadRequestTooLarge:
        return "OpcUa_BadRequestTooLarge";
    default:
        return "unmapped";
    }
}

/* A chunk larger than the receive buffer: the peer is told why before its
 * socket goes. Whatever still waits in the connection's queue goes with
 * the socket: a peer that does not read what it is sent would not read the
 * Error message either. A Hello past the largest one with a URL of 4096
 * bytes, but within what a connection's chunk may be, has a longer URL:
 * the rest of a Hello is of fixed size. */
static OpcUa_Void OpcUa_TcpListener_RefuseChunk(OpcUa_TcpListener* pListener,
                                                OpcUa_Socket hSocket,
                                                OpcUa_TcpListener_Connection* pConnection,
                                                OpcUa_TcpStream_MessageType eMessageType,
                                                OpcUa_UInt32 uMessageLength)
{
    const OpcUa_String* sReason = (const OpcUa_String*)OPCUA_TCPLISTENER_CHUNK_TOO_LARGE;

    if (pConnection != OpcUa_Null)
    {
        OpcUa_TcpListener_SendErrorMessage(pListener, pConnection, OpcUa_BadTcpMessageTooLarge, sReason);
    }
    else if (eMessageType == OpcUa_TcpStream_MessageType_Hello && uMessageLength > OPCUA_TCPMESSAGE_MAX_HELLO_SIZE &&
             uMessageLength <= OpcUa_TcpListener_DefaultChunkSize())
    {
        OpcUa_TcpListener_RefuseHello(hSocket, OpcUa_BadTcpEndpointUrlInvalid,
                                      (const OpcUa_String*)OPCUA_TCPLISTENER_URL_TOO_LONG);
    }
    else if (eMessageType == OpcUa_TcpStream_MessageType_Hello)
    {
        OpcUa_TcpListener_RefuseHello(hSocket, OpcUa_BadTcpMessageTooLarge,
                                      (const OpcUa_String*)OPCUA_TCPLISTENER_HELLO_TOO_LARGE);
    }
    else
    {
        OpcUa_TcpListener_RefuseHello(hSocket, OpcUa_BadTcpMessageTooLarge, sReason);
    }
}

/* The owner refused a chunk: BadDisconnect closes the connection, any other
 * Bad status sends an Error message with it first. */
static OpcUa_Void OpcUa_TcpListener_RefuseRequest(OpcUa_TcpListener* pListener,
                                                  OpcUa_UInt32 uConnectionId,
                                                  OpcUa_StatusCode uResult)
{
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (uResult != OpcUa_BadDisconnect)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_TcpListener_ReadEventHandler: Process Request returned an error (0x%08X)!\n", uResult);
    }
    if (pListener->bShutdown)
    {
        return;
    }
    pConnection = OpcUa_TcpListener_FindById(pListener, uConnectionId);
    if (pConnection == OpcUa_Null)
    {
        return;
    }
    if (uResult == OpcUa_BadDisconnect)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_INFO, "OpcUa_TcpListener_ReadEventHandler: Closing network connection!\n");
    }
    else
    {
        uStatus = OpcUa_TcpListener_SendErrorMessage(pListener, pConnection, uResult, OpcUa_Null);
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_TcpListener_ReadEventHandler: Closing socket (0x%08X)!\n", uStatus);
    }
    OpcUa_TcpListener_CloseConnectionLocked(pListener, pConnection);
}

/* A complete chunk, by its kind. Called with the listener's lock held. */
static OpcUa_StatusCode OpcUa_TcpListener_ProcessChunk(OpcUa_TcpListener* pListener,
                                                       OpcUa_Socket hSocket,
                                                       OpcUa_TcpListener_Connection* pConnection,
                                                       OpcUa_InputStream** ppStream)
{
    OpcUa_TcpStream_MessageType eMessageType = ((OpcUa_TcpInputStream*)(*ppStream)->Handle)->MessageType;
    OpcUa_UInt32 uConnectionId = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    switch (eMessageType)
    {
    case OpcUa_TcpStream_MessageType_Hello:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_ReadEventHandler: MessageType HELLO\n");
        uStatus = OpcUa_TcpListener_ProcessHelloMessage(pListener, hSocket, *ppStream, pConnection);
        break;
    case OpcUa_TcpStream_MessageType_SecureChannel:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_ReadEventHandler: MessageType SecureChannel Message\n");
        if (pConnection == OpcUa_Null)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                        "OpcUa_TcpListener_ReadEventHandler: Received request for nonexisting connection!\n");
            OpcUa_Socket_Close(hSocket);
            break;
        }
        uConnectionId = pConnection->uConnectionId;
        uStatus = OpcUa_TcpListener_ProcessRequest(pListener, pConnection, ppStream);
        if (*ppStream != OpcUa_Null)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                        "OpcUa_TcpListener_ReadEventHandler: InputStream wasn't correctly released! Deleting it!\n");
        }
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_TcpListener_RefuseRequest(pListener, uConnectionId, uStatus);
        }
        break;
    default:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_ReadEventHandler: Invalid MessageType (%d)\n",
                    (int)eMessageType);
        break;
    }
    OpcUa_TcpListener_DeleteInputStream(ppStream);
    return uStatus;
}

/* Called with the listener's lock held. */
static OpcUa_StatusCode OpcUa_TcpListener_ReadEventHandler(OpcUa_TcpListener* pListener, OpcUa_Socket hSocket)
{
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;
    OpcUa_InputStream* pStream = OpcUa_Null;
    OpcUa_UInt32 uBytesBefore = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    uStatus = OpcUa_TcpListener_ConnectionManager_GetConnectionBySocket(pListener->ConnectionManager, hSocket, &pConnection);
    if (OpcUa_IsBad(uStatus) && uStatus != OpcUa_BadNotFound)
    {
        return uStatus;
    }
    if (pConnection != OpcUa_Null)
    {
        OpcUa_Mutex_Lock(pConnection->Mutex);
        if (pConnection->bNoRcvUntilDone)
        {
            /* Read once the send queue is written. */
            pConnection->bRcvDataPending = OpcUa_True;
            OpcUa_Mutex_Unlock(pConnection->Mutex);
            return OpcUa_Good;
        }
        pStream = pConnection->pInputStream;
        pConnection->pInputStream = OpcUa_Null;
        OpcUa_Mutex_Unlock(pConnection->Mutex);
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_ReadEventHandler: Connection %p.\n", (OpcUa_Void*)pConnection);
    }
    else
    {
        pStream = OpcUa_TcpListener_LookForPendingMessage(pListener, hSocket);
    }
    if (pStream == OpcUa_Null)
    {
        uStatus = OpcUa_TcpStream_CreateInput(hSocket,
                                              pConnection != OpcUa_Null ? pConnection->ReceiveBufferSize
                                                                        : OpcUa_TcpListener_PendingChunkSize(),
                                              &pStream);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
    }

    uBytesBefore = OpcUa_TcpListener_BytesRead(pStream);
    uStatus = OpcUa_TcpStream_DataReady(pStream);
    if (uStatus == OpcUa_GoodCallAgain)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_TcpListener_ReadEventHandler: CallAgain result for stream %p on socket %p!\n",
                    (OpcUa_Void*)pStream, hSocket);
        if (pConnection != OpcUa_Null)
        {
            pConnection->pInputStream = pStream;
            /* A chunk begun waits in memory for its rest, which must come
             * within the deadline; it counts from the latest bytes, so that
             * a slow but steady sender is given the time it takes. */
            if (OpcUa_TcpListener_BytesRead(pStream) > uBytesBefore)
            {
                OpcUa_P_Socket_SetDeadline(hSocket, pListener->uChunkTimeout);
            }
            return OpcUa_Good;
        }
        uStatus = OpcUa_List_AddElement(pListener->PendingMessages, pStream);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_TcpListener_DeleteInputStream(&pStream);
            OpcUa_Socket_Close(hSocket);
        }
        return uStatus;
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_ReadEventHandler: socket %p; status 0x%08X (%s)\n",
                    hSocket, uStatus, OpcUa_TcpListener_ReadFailureName(uStatus));
        if (uStatus == OpcUa_BadRequestTooLarge)
        {
            OpcUa_TcpListener_RefuseChunk(pListener, hSocket, pConnection,
                                          ((OpcUa_TcpInputStream*)pStream->Handle)->MessageType,
                                          ((OpcUa_TcpInputStream*)pStream->Handle)->MessageLength);
        }
        OpcUa_Socket_Close(hSocket);
        OpcUa_TcpListener_DeleteInputStream(&pStream);
        if (pConnection != OpcUa_Null)
        {
            pConnection->Socket = OpcUa_Null;
            OpcUa_TcpListener_ProcessDisconnect(pListener, pConnection);
        }
        return uStatus;
    }
    return OpcUa_TcpListener_ProcessChunk(pListener, hSocket, pConnection, &pStream);
}

/* Drains the connection's send queue. Called with the listener's lock
 * held. */
static OpcUa_StatusCode OpcUa_TcpListener_WriteEventHandler(OpcUa_TcpListener* pListener, OpcUa_Socket hSocket)
{
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;
    OpcUa_UInt32 uConnectionId = 0;
    OpcUa_UInt32 uWritten = 0;
    OpcUa_Boolean bReadNow = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    uStatus = OpcUa_TcpListener_ConnectionManager_GetConnectionBySocket(pListener->ConnectionManager, hSocket, &pConnection);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    uConnectionId = pConnection->uConnectionId;
    for (;;)
    {
        OpcUa_Mutex_Lock(pConnection->Mutex);
        while (!OpcUa_BufferList_IsEmpty(pConnection->pSendQueue))
        {
            uStatus = OpcUa_BufferList_WriteFirst(hSocket, &pConnection->pSendQueue, &uWritten, &pListener->pReports);
            if (uStatus != OpcUa_Good)
            {
                break;
            }
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_WriteEventHandler: data sent!\n");
        }
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Mutex_Unlock(pConnection->Mutex);
            return OpcUa_TcpListener_TimeoutEventHandler(pListener, hSocket);
        }
        if (uStatus == OpcUa_GoodCallAgain)
        {
            if (uWritten == 0)
            {
                OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_WriteEventHandler: no data sent\n");
                OpcUa_Mutex_Unlock(pConnection->Mutex);
                return OpcUa_GoodCallAgain;
            }
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                        "OpcUa_TcpListener_WriteEventHandler: data partially sent (%i bytes)!\n", (int)uWritten);
            bReadNow = !pConnection->bNoRcvUntilDone && pConnection->bRcvDataPending;
            pConnection->bRcvDataPending = bReadNow ? OpcUa_False : pConnection->bRcvDataPending;
            OpcUa_Mutex_Unlock(pConnection->Mutex);
            if (bReadNow)
            {
                uStatus = OpcUa_TcpListener_ReadEventHandler(pListener, hSocket);
                if (OpcUa_IsBad(uStatus))
                {
                    return uStatus;
                }
            }
            return OpcUa_GoodCallAgain;
        }
        if (pConnection->bCloseWhenDone)
        {
            OpcUa_Mutex_Unlock(pConnection->Mutex);
            /* Closed as a lost connection: the owner hears ConnectionClosed. */
            return OpcUa_TcpListener_TimeoutEventHandler(pListener, hSocket);
        }
        pConnection->bNoRcvUntilDone = OpcUa_False;
        OpcUa_Mutex_Unlock(pConnection->Mutex);
        OpcUa_TcpListener_RaiseEventUnlocked(pListener, OpcUa_ListenerEvent_AsyncWriteComplete, uConnectionId,
                                             OpcUa_Null, OpcUa_Good);
        pConnection = OpcUa_TcpListener_FindById(pListener, uConnectionId);
        if (pConnection == OpcUa_Null)
        {
            return OpcUa_Good;
        }
        if (OpcUa_BufferList_IsEmpty(pConnection->pSendQueue))
        {
            break;
        }
    }
    OpcUa_Mutex_Lock(pConnection->Mutex);
    if (pConnection->bCloseWhenDone)
    {
        OpcUa_Mutex_Unlock(pConnection->Mutex);
        return OpcUa_TcpListener_TimeoutEventHandler(pListener, hSocket);
    }
    bReadNow = pConnection->bRcvDataPending;
    pConnection->bRcvDataPending = OpcUa_False;
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    return bReadNow ? OpcUa_TcpListener_ReadEventHandler(pListener, hSocket) : OpcUa_Good;
}

OpcUa_StatusCode OpcUa_TcpListener_EventCallback(OpcUa_Socket hSocket,
                                                 OpcUa_UInt32 uSocketEvent,
                                                 OpcUa_Void* pUserData,
                                                 OpcUa_UInt16 uPort,
                                                 OpcUa_Boolean bIsSsl)
{
    OpcUa_TcpListener* pListener = (OpcUa_TcpListener*)pUserData;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)bIsSsl;
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, " * OpcUa_TcpListener_EventCallback: Socket(%p), Port(%d), Data(%p), Event(%s)\n",
                hSocket, (int)uPort, pUserData, OpcUa_SocketEvent_Name(uSocketEvent, OpcUa_True));
    if (pListener == OpcUa_Null || pListener->SanityCheck != OpcUa_TcpListener_Signature)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pListener->Mutex);
    if (pListener->bShutdown)
    {
        OpcUa_Mutex_Unlock(pListener->Mutex);
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, " * OpcUa_TcpListener_EventCallback: Shutting down, ignoring Event.\n");
        return OpcUa_Good;
    }
    switch (uSocketEvent)
    {
    case OPCUA_SOCKET_READ_EVENT:
        uStatus = OpcUa_TcpListener_ReadEventHandler(pListener, hSocket);
        break;
    case OPCUA_SOCKET_WRITE_EVENT:
        uStatus = OpcUa_TcpListener_WriteEventHandler(pListener, hSocket);
        break;
    case OPCUA_SOCKET_EXCEPT_EVENT:
        uStatus = OpcUa_TcpListener_TimeoutEventHandler(pListener, hSocket);
        break;
    case OPCUA_SOCKET_TIMEOUT_EVENT:
        uStatus = OpcUa_TcpListener_ExpiryEventHandler(pListener, hSocket);
        break;
    case OPCUA_SOCKET_NO_EVENT:
    case OPCUA_SOCKET_CLOSE_EVENT:
    case OPCUA_SOCKET_SHUTDOWN_EVENT:
    case OPCUA_SOCKET_ACCEPT_EVENT:
        /* The socket manager accepts connections itself. */
        break;
    default:
        OpcUa_TcpListener_RaiseEventUnlocked(pListener, OpcUa_ListenerEvent_UnexpectedError, 0, OpcUa_Null, OpcUa_Good);
        break;
    }
    OpcUa_Mutex_Unlock(pListener->Mutex);
    OpcUa_TcpListener_TellReports(pListener);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, " * OpcUa_TcpListener_EventCallback: Event Handler returned with status 0x%08X.\n",
                uStatus);
    return uStatus;
}

OpcUa_Void OpcUa_TcpListener_ConnectionDisconnectCB(OpcUa_Handle hConnection)
{
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                "OpcUa_TcpListener_ConnectionDisconnectCB: Connection with id %u is being reported as disconnected!\n",
                OPCUA_TCPLISTENER_CONNECTION_ID(hConnection));
}

OpcUa_Void OpcUa_TcpListener_ConnectionDeleteCallback(OpcUa_Listener* pListener,
                                                      OpcUa_TcpListener_Connection* pConnection)
{
    if (pConnection == OpcUa_Null)
    {
        return;
    }
    if (pListener != OpcUa_Null)
    {
        OpcUa_TcpListener_DropSendQueue((OpcUa_TcpListener*)pListener->Handle, pConnection);
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                "OpcUa_TcpListener_ConnectionDeleteCallback: Connection %p to peer %s (socket %p) gets closed!!\n",
                (OpcUa_Void*)pConnection, pConnection->PeerInfo, pConnection->Socket);
    pConnection->Socket = OpcUa_Null;
    OpcUa_TcpListener_DeleteInputStream(&pConnection->pInputStream);
}

OpcUa_StatusCode OpcUa_TcpListener_Create(OpcUa_ByteString* pServerCertificate,
                                          OpcUa_Key* pServerPrivateKey,
                                          OpcUa_Void* pPKIConfig,
                                          OpcUa_Listener** ppListener)
{
    OpcUa_TcpListener* pListener = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppListener == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppListener = OpcUa_Null;
    pListener = OpcUa_Memory_Alloc(sizeof(OpcUa_TcpListener));
    if (pListener == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memset(pListener, 0, sizeof(*pListener));
    pListener->SanityCheck = OpcUa_TcpListener_Signature;
    pListener->pServerCertificate = pServerCertificate;
    pListener->pServerPrivateKey = pServerPrivateKey;
    pListener->pPKIConfig = pPKIConfig;
    pListener->uIdleTimeout = OPCUA_TCPLISTENER_DEFAULT_IDLE_TIMEOUT;
    pListener->uLoopInterval = OPCUA_P_SOCKETMANAGER_MAX_LOOP_WAIT;
    uStatus = OpcUa_Mutex_Create(&pListener->Mutex);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_List_Create(&pListener->PendingMessages);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_TcpListener_ConnectionManager_Create(&pListener->ConnectionManager);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_List_Delete(&pListener->PendingMessages);
        if (pListener->Mutex != OpcUa_Null)
        {
            OpcUa_Mutex_Delete(&pListener->Mutex);
        }
        OpcUa_Memory_Free(pListener);
        return uStatus;
    }
    pListener->ConnectionManager->pListener = &pListener->Base;
    pListener->Base.Handle = pListener;
    pListener->Base.Open = OpcUa_TcpListener_Open;
    pListener->Base.Close = OpcUa_TcpListener_Close;
    pListener->Base.BeginSendResponse = OpcUa_TcpListener_BeginSendResponse;
    pListener->Base.EndSendResponse = OpcUa_TcpListener_EndSendResponse;
    pListener->Base.AbortSendResponse = OpcUa_TcpListener_AbortSendResponse;
    pListener->Base.GetReceiveBufferSize = OpcUa_TcpListener_GetReceiveBufferSize;
    pListener->Base.CloseConnection = OpcUa_TcpListener_CloseConnection;
    pListener->Base.Delete = OpcUa_TcpListener_Delete;
    pListener->Base.AddToSendQueue = OpcUa_TcpListener_AddToSendQueue;
    pListener->Base.GetPeerInfo = OpcUa_TcpListener_GetPeerInfo;
    *ppListener = &pListener->Base;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_TcpListener_SetIdleTimeout(OpcUa_Listener* pListener,
                                                  OpcUa_UInt32 msecIdleTimeout,
                                                  OpcUa_UInt32 msecLoopInterval)
{
    OpcUa_TcpListener* pRecord = OPCUA_TCPLISTENER_RECORD(pListener, Open, OpcUa_TcpListener_Open);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || msecLoopInterval == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    if (pRecord->SocketManager != OpcUa_Null)
    {
        uStatus = OpcUa_BadInvalidState;
    }
    else
    {
        pRecord->uIdleTimeout = msecIdleTimeout;
        pRecord->uLoopInterval = msecLoopInterval;
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    return uStatus;
}

OpcUa_StatusCode OpcUa_TcpListener_Open(OpcUa_Listener* pListener,
                                        OpcUa_String* sUrl,
                                        OpcUa_Listener_EventCallback* pfnCallback,
                                        OpcUa_Void* pCallbackData)
{
    OpcUa_TcpListener* pRecord = OPCUA_TCPLISTENER_RECORD(pListener, Open, OpcUa_TcpListener_Open);
    OpcUa_UInt32 uFlags = OpcUa_ProxyStub_g_Configuration.bTcpListener_ClientThreadsEnabled
                              ? OPCUA_TCPLISTENER_CLIENT_THREAD_FLAGS
                              : 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || OpcUa_String_IsNull(sUrl))
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    if (pRecord->Socket != OpcUa_Null || pRecord->SocketManager != OpcUa_Null)
    {
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_BadInvalidState;
    }
    pRecord->bShutdown = OpcUa_False;
    pRecord->pfnListenerCallback = pfnCallback;
    pRecord->pListenerCallbackData = pCallbackData;
    pRecord->uChunkTimeout = (OpcUa_UInt32)OpcUa_ProxyStub_g_Configuration.iTcpListener_HelloTimeout;
    uStatus = OpcUa_SocketManager_Create(&pRecord->SocketManager, OPCUA_TCPLISTENER_SOCKET_COUNT, uFlags);
    if (OpcUa_IsGood(uStatus))
    {
        /* Neither has a slot in the platform call table; this stack runs on
         * the one platform it is built with. */
        uStatus = OpcUa_P_SocketManager_SetAcceptedSocketTimeout(pRecord->SocketManager, pRecord->uIdleTimeout);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Sockets that never open a secure channel must not hold the
         * connection table until the idle time-out. */
        uStatus = OpcUa_P_SocketManager_SetHandshakeTimeout(pRecord->SocketManager, pRecord->uChunkTimeout);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_SocketManager_SetLoopInterval(pRecord->SocketManager, pRecord->uLoopInterval);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SocketManager_CreateServer(pRecord->SocketManager, OpcUa_String_GetRawString(sUrl),
                                                   pRecord->pServerCertificate, pRecord->pServerPrivateKey,
                                                   pRecord->pPKIConfig, OpcUa_TcpListener_EventCallback, pRecord,
                                                   &pRecord->Socket);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_TcpListener_Open: Failed to create listen socket!\n");
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_TcpListener_RaiseEvent(pRecord, OpcUa_ListenerEvent_Open, 0, OpcUa_Null, OpcUa_Good);
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_Good;
    }
    pRecord->Socket = OpcUa_Null;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    OpcUa_TcpListener_Close(pListener);
    return uStatus;
}

OpcUa_StatusCode OpcUa_TcpListener_Close(OpcUa_Listener* pListener)
{
    OpcUa_TcpListener* pRecord = OPCUA_TCPLISTENER_RECORD(pListener, Close, OpcUa_TcpListener_Close);
    OpcUa_SocketManager hManager = OpcUa_Null;

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    pRecord->bShutdown = OpcUa_True;
    if (pRecord->Socket != OpcUa_Null)
    {
        OpcUa_Socket_Close(pRecord->Socket);
        pRecord->Socket = OpcUa_Null;
    }
    hManager = pRecord->SocketManager;
    OpcUa_Mutex_Unlock(pRecord->Mutex);

    /* Joined without the lock: the network thread may be waiting for it. */
    if (hManager != OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_TcpListener_Close: Stopping communication.\n");
        OpcUa_SocketManager_Delete(&hManager);
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_TcpListener_Close: Communication stopped.\n");
    }

    OpcUa_Mutex_Lock(pRecord->Mutex);
    pRecord->SocketManager = OpcUa_Null;
    OpcUa_TcpListener_ConnectionManager_RemoveConnections(pRecord->ConnectionManager,
                                                          OpcUa_TcpListener_ConnectionDeleteCallback);
    OpcUa_TcpListener_EmptyPendingMessages(pRecord);
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* The answers that waited for a client go with the close. */
    OpcUa_TcpListener_TellReports(pRecord);
    OpcUa_TcpListener_RaiseEvent(pRecord, OpcUa_ListenerEvent_Close, 0, OpcUa_Null, OpcUa_Good);
    return OpcUa_Good;
}

OpcUa_Void OpcUa_TcpListener_Delete(OpcUa_Listener** ppListener)
{
    OpcUa_TcpListener* pRecord = OpcUa_Null;

    if (ppListener == OpcUa_Null)
    {
        return;
    }
    pRecord = OPCUA_TCPLISTENER_RECORD(*ppListener, Delete, OpcUa_TcpListener_Delete);
    if (pRecord == OpcUa_Null)
    {
        return;
    }
    /* A listener deleted while open would leave its network thread running
     * on freed memory. */
    if (pRecord->SocketManager != OpcUa_Null)
    {
        OpcUa_TcpListener_Close(*ppListener);
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    pRecord->SanityCheck = 0;
    OpcUa_TcpListener_EmptyPendingMessages(pRecord);
    OpcUa_List_Delete(&pRecord->PendingMessages);
    OpcUa_TcpListener_ConnectionManager_RemoveConnections(pRecord->ConnectionManager,
                                                          OpcUa_TcpListener_ConnectionDeleteCallback);
    OpcUa_TcpListener_ConnectionManager_Delete(&pRecord->ConnectionManager);
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    OpcUa_TcpListener_TellReports(pRecord);
    OpcUa_Mutex_Delete(&pRecord->Mutex);
    OpcUa_Memory_Free(pRecord);
    *ppListener = OpcUa_Null;
}

OpcUa_StatusCode OpcUa_TcpListener_BeginSendResponse(OpcUa_Listener* pListener,
                                                     OpcUa_Handle hConnection,
                                                     OpcUa_InputStream** ppInputStream,
                                                     OpcUa_OutputStream** ppOutputStream)
{
    OpcUa_TcpListener* pRecord =
        OPCUA_TCPLISTENER_RECORD(pListener, BeginSendResponse, OpcUa_TcpListener_BeginSendResponse);
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;
    OpcUa_P_Socket_PeerState ePeer = OpcUa_P_Socket_Peer_Unknown;
    OpcUa_Int32 iDescriptor = -1;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || hConnection == OpcUa_Null || ppInputStream == OpcUa_Null || ppOutputStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppOutputStream = OpcUa_Null;
    uStatus = OpcUa_TcpListener_LockConnection(pRecord, hConnection, &pConnection);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    OpcUa_Mutex_Lock(pConnection->Mutex);
    if (pConnection->SendBufferSize > OpcUa_TcpListener_DefaultChunkSize())
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_TcpListener_BeginSendResponse: Stored send buffer size of %u is too large in connection %p. Cancelling!\n",
                    pConnection->SendBufferSize, (OpcUa_Void*)pConnection);
        uStatus = OpcUa_BadInternalError;
    }
    else if (pConnection->Socket == OpcUa_Null || !pConnection->bConnected || pRecord->bShutdown)
    {
        /* A closing listener frees its sockets without the lock: no stream
         * takes one from here on. */
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_TcpListener_BeginSendResponse: Connection %p is not connected!\n",
                    (OpcUa_Void*)pConnection);
        uStatus = OpcUa_BadDisconnect;
    }
    else
    {
        iDescriptor = pConnection->iDescriptor;
        ePeer = OpcUa_P_Socket_GetPeerState(pConnection->Socket);
        uStatus = OpcUa_TcpStream_CreateOutput(pConnection->Socket, OpcUa_TcpStream_MessageType_SecureChannel, OpcUa_Null,
                                               pConnection->SendBufferSize, OpcUa_TcpListener_ConnectionDisconnectCB,
                                               pConnection->MaxChunkCount, ppOutputStream);
        /* The stream is written without the lock, through a close of the
         * listener too: its socket stays until the stream goes. */
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_TcpStream_HoldSocket(*ppOutputStream);
        }
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Stream_Delete(ppOutputStream);
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        ((OpcUa_TcpOutputStream*)(*ppOutputStream)->Handle)->hConnection =
            OPCUA_TCPLISTENER_HANDLE(pConnection->uConnectionId);
        OpcUa_TcpStream_SetMaxMessageSize(*ppOutputStream, pConnection->MaxMessageSize);
        OpcUa_TcpListener_DeleteInputStream(ppInputStream);
    }
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* The client closed while its request was being served, and the network
     * loop has not read so yet: UA TCP has no half-close, so nobody reads
     * this response, though writing it would still succeed. The loop knows
     * while it waits; the kernel is asked only while it runs events (the
     * service may be answering within one), outside the locks every
     * connection's traffic takes. */
    if (OpcUa_IsGood(uStatus) && OpcUa_TcpListener_PeerHasEnded(ePeer, iDescriptor))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_TcpListener_BeginSendResponse: The peer of connection %p has closed!\n",
                    (OpcUa_Void*)pConnection);
        OpcUa_Stream_Delete(ppOutputStream);
        uStatus = OpcUa_BadDisconnect;
    }
    return uStatus;
}

/* The connection a response stream was made for, or null. Called with the
 * listener's lock held. */
static OpcUa_StatusCode OpcUa_TcpListener_ConnectionOfStream(OpcUa_TcpListener* pListener,
                                                             OpcUa_OutputStream* pStream,
                                                             OpcUa_TcpListener_Connection** ppConnection)
{
    OpcUa_TcpOutputStream* pOutput = (OpcUa_TcpOutputStream*)pStream->Handle;

    *ppConnection = OpcUa_Null;
    if (pOutput->SanityCheck != OpcUa_TcpOutputStream_Signature)
    {
        return OpcUa_BadInvalidArgument;
    }
    return OpcUa_TcpListener_ConnectionManager_GetConnectionByHandle(
        pListener->ConnectionManager, OPCUA_TCPLISTENER_CONNECTION_ID(pOutput->hConnection), ppConnection);
}

/* Closes the socket of a connection that is no longer acknowledged and
 * gives its record back. Called with the listener's lock held. */
static OpcUa_Void OpcUa_TcpListener_DropConnection(OpcUa_TcpListener* pListener, OpcUa_TcpListener_Connection* pConnection)
{
    if (pConnection->Socket != OpcUa_Null)
    {
        OpcUa_Socket_Close(pConnection->Socket);
        pConnection->Socket = OpcUa_Null;
    }
    OpcUa_TcpListener_DeleteConnection(pListener, pConnection);
}

OpcUa_StatusCode OpcUa_TcpListener_EndSendResponse(OpcUa_Listener* pListener,
                                                   OpcUa_StatusCode uStatus,
                                                   OpcUa_OutputStream** ppOutputStream)
{
    OpcUa_TcpListener* pRecord = OPCUA_TCPLISTENER_RECORD(pListener, EndSendResponse, OpcUa_TcpListener_EndSendResponse);
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;
    OpcUa_StatusCode uResult = OpcUa_Good;

    if (pRecord == OpcUa_Null || ppOutputStream == OpcUa_Null || *ppOutputStream == OpcUa_Null
        || (*ppOutputStream)->Handle == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    uResult = OpcUa_TcpListener_ConnectionOfStream(pRecord, *ppOutputStream, &pConnection);
    if (OpcUa_IsGood(uResult))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_EndSendResponse: Status 0x%08X, Stream %p, Connection %p\n",
                    uStatus, (OpcUa_Void*)*ppOutputStream, (OpcUa_Void*)pConnection);
    }
    if (OpcUa_IsBad(uResult))
    {
        /* Nothing to send it on. */
    }
    else if (pRecord->bShutdown)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_TcpListener_EndSendResponse: Listener %p is shutting down. Aborting response!\n",
                    (OpcUa_Void*)pRecord);
    }
    else if (pConnection->bConnected)
    {
        if (OpcUa_IsBad(uStatus) && uStatus != OpcUa_BadDisconnect)
        {
            /* The Error message takes the response's place; the connection
             * goes once it is written. */
            OpcUa_TcpListener_SendErrorMessage(pRecord, pConnection, uStatus, OpcUa_Null);
            OpcUa_TcpListener_CloseConnectionLocked(pRecord, pConnection);
        }
        else
        {
            OpcUa_Mutex_Lock(pConnection->Mutex);
            uResult = OpcUa_TcpStream_CloseOrQueue(*ppOutputStream, &pConnection->pSendQueue);
            OpcUa_Mutex_Unlock(pConnection->Mutex);
            /* The owner's answer that opens a channel ends the handshake
             * too. */
            if (OpcUa_IsGood(uResult) && OpcUa_IsGood(uStatus))
            {
                OpcUa_TcpListener_Establish(pConnection);
            }
        }
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_TcpListener_EndSendResponse: Client connection %p with socket %p already disconnected!\n",
                    (OpcUa_Void*)pConnection, pConnection->Socket);
        if (pConnection->bClosing)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_EndSendResponse: Finalize deletion.\n");
            OpcUa_TcpListener_DropConnection(pRecord, pConnection);
        }
        else
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_EndSendResponse: Ignore deletion.\n");
        }
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    OpcUa_Stream_Delete(ppOutputStream);
    return uResult;
}

OpcUa_StatusCode OpcUa_TcpListener_AbortSendResponse(OpcUa_Listener* pListener,
                                                     OpcUa_StatusCode uStatus,
                                                     OpcUa_String* sReason,
                                                     OpcUa_OutputStream** ppOutputStream)
{
    OpcUa_TcpListener* pRecord =
        OPCUA_TCPLISTENER_RECORD(pListener, AbortSendResponse, OpcUa_TcpListener_AbortSendResponse);
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;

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
    if ((*ppOutputStream)->Handle == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_AbortSendResponse: called for stream %p\n",
                (OpcUa_Void*)*ppOutputStream);
    OpcUa_Mutex_Lock(pRecord->Mutex);
    if (!pRecord->bShutdown && OpcUa_IsGood(OpcUa_TcpListener_ConnectionOfStream(pRecord, *ppOutputStream, &pConnection))
        && !pConnection->bConnected)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_TcpListener_AbortSendResponse: Client connection %p with socket %p marked as disconnected! Finalize deletion.\n",
                    (OpcUa_Void*)pConnection, pConnection->Socket);
        OpcUa_TcpListener_DropConnection(pRecord, pConnection);
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    OpcUa_Stream_Delete(ppOutputStream);
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_TcpListener_GetReceiveBufferSize(OpcUa_Listener* pListener,
                                                        OpcUa_Handle hConnection,
                                                        OpcUa_UInt32* puSize)
{
    OpcUa_TcpListener* pRecord =
        OPCUA_TCPLISTENER_RECORD(pListener, GetReceiveBufferSize, OpcUa_TcpListener_GetReceiveBufferSize);
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || puSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puSize = 0;
    uStatus = OpcUa_TcpListener_LockConnection(pRecord, hConnection, &pConnection);
    if (OpcUa_IsGood(uStatus))
    {
        *puSize = pConnection->ReceiveBufferSize;
        OpcUa_Mutex_Unlock(pRecord->Mutex);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_TcpListener_GetPeerLimits(OpcUa_Listener* pListener,
                                                 OpcUa_Handle hConnection,
                                                 OpcUa_UInt32* puMaxMessageSize,
                                                 OpcUa_UInt32* puMaxChunkCount,
                                                 OpcUa_UInt32* puChunkSize)
{
    OpcUa_TcpListener* pRecord =
        OPCUA_TCPLISTENER_RECORD(pListener, GetReceiveBufferSize, OpcUa_TcpListener_GetReceiveBufferSize);
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || puMaxMessageSize == OpcUa_Null || puMaxChunkCount == OpcUa_Null ||
        puChunkSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_TcpListener_LockConnection(pRecord, hConnection, &pConnection);
    if (OpcUa_IsGood(uStatus))
    {
        *puMaxMessageSize = pConnection->MaxMessageSize;
        *puMaxChunkCount = pConnection->MaxChunkCount;
        *puChunkSize = pConnection->SendBufferSize;
        OpcUa_Mutex_Unlock(pRecord->Mutex);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_TcpListener_GetPeerInfo(OpcUa_Listener* pListener,
                                               OpcUa_Handle hConnection,
                                               OpcUa_String* sPeerInfo)
{
    OpcUa_TcpListener* pRecord = OPCUA_TCPLISTENER_RECORD(pListener, GetPeerInfo, OpcUa_TcpListener_GetPeerInfo);
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || sPeerInfo == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_TcpListener_LockConnection(pRecord, hConnection, &pConnection);
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Mutex_Lock(pConnection->Mutex);
        uStatus = OpcUa_String_AttachCopy(sPeerInfo, pConnection->PeerInfo);
        OpcUa_Mutex_Unlock(pConnection->Mutex);
        OpcUa_Mutex_Unlock(pRecord->Mutex);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_TcpListener_CloseConnection(OpcUa_Listener* pListener,
                                                   OpcUa_Handle hConnection,
                                                   OpcUa_StatusCode uStatus,
                                                   const OpcUa_String* sReason)
{
    OpcUa_TcpListener* pRecord = OPCUA_TCPLISTENER_RECORD(pListener, CloseConnection, OpcUa_TcpListener_CloseConnection);
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;
    OpcUa_UInt32 uConnectionId = OPCUA_TCPLISTENER_CONNECTION_ID(hConnection);

    if (pRecord == OpcUa_Null || uConnectionId == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_TcpListener_CloseConnection: Connection %u is being closed with status 0x%08X\n",
                uConnectionId, uStatus);
    if (OpcUa_IsBad(OpcUa_TcpListener_LockConnection(pRecord, hConnection, &pConnection)))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_TcpListener_CloseConnection: Connection %u not found.\n",
                    uConnectionId);
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->bShutdown)
    {
        /* The listener's close drops every connection; its sockets are no
         * longer to be touched here. */
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_Good;
    }
    if (OpcUa_IsBad(uStatus) && !OpcUa_IsEqual(uStatus, OpcUa_BadDisconnect))
    {
        /* The peer learns why: the Error message goes before the close. */
        OpcUa_TcpListener_SendErrorMessage(pRecord, pConnection, uStatus, sReason);
    }
    OpcUa_TcpListener_CloseConnectionLocked(pRecord, pConnection);
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_TcpListener_AddToSendQueue(OpcUa_Listener* pListener,
                                                  OpcUa_Handle hConnection,
                                                  OpcUa_BufferList* pBufferList,
                                                  OpcUa_UInt32 uFlags)
{
    OpcUa_TcpListener* pRecord = OPCUA_TCPLISTENER_RECORD(pListener, AddToSendQueue, OpcUa_TcpListener_AddToSendQueue);
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;
    OpcUa_UInt32 uConnectionId = OPCUA_TCPLISTENER_CONNECTION_ID(hConnection);
    OpcUa_Boolean bCloseNow = OpcUa_False;

    if (pRecord == OpcUa_Null || uConnectionId == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (OpcUa_IsBad(OpcUa_TcpListener_LockConnection(pRecord, hConnection, &pConnection)))
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pRecord->bShutdown)
    {
        /* Nothing is written any more: the caller keeps the list. */
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_BadInvalidState;
    }
    OpcUa_Mutex_Lock(pConnection->Mutex);
    if (OpcUa_BufferList_IsEmpty(pConnection->pSendQueue))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_AddToSendQueue: Set buffer list of connection %p to %p.\n",
                    (OpcUa_Void*)pConnection, (OpcUa_Void*)pBufferList);
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_AddToSendQueue: Append buffer list %p to connection %p.\n",
                    (OpcUa_Void*)pBufferList, (OpcUa_Void*)pConnection);
    }
    OpcUa_BufferList_Append(&pConnection->pSendQueue, pBufferList);
    if (OpcUa_BufferList_IsEmpty(pConnection->pSendQueue))
    {
        /* Nothing to wait for: no write event would ever come. */
        bCloseNow = (uFlags & OPCUA_TCPLISTENER_CLOSE_WHEN_DONE) != 0 ? OpcUa_True : OpcUa_False;
    }
    else
    {
        if ((uFlags & OPCUA_TCPLISTENER_CLOSE_WHEN_DONE) != 0)
        {
            pConnection->bCloseWhenDone = OpcUa_True;
        }
        if ((uFlags & OPCUA_TCPLISTENER_NO_RCV_UNTIL_DONE) != 0)
        {
            pConnection->bNoRcvUntilDone = OpcUa_True;
        }
    }
    OpcUa_Mutex_Unlock(pConnection->Mutex);
    if (bCloseNow)
    {
        OpcUa_TcpListener_CloseConnectionLocked(pRecord, pConnection);
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    return OpcUa_Good;
}
