/* The UA TCP listener: the server side of UA TCP, beneath a secure
 * listener. It listens on the port of an "opc.tcp:" URL, answers each Hello
 * with an Acknowledge that fixes the connection's sizes and limits, hands
 * every secure conversation chunk to its owner, sends the owner's responses
 * back on the right connection and answers faults with an Error message
 * before it closes the connection. It does not look into the chunks.
 * An accepted connection has the Hello time-out (iTcpListener_HelloTimeout)
 * until its first whole message after the Hello, the OpenSecureChannel,
 * has come (the owner answers that in its own time) or the owner's answer
 * that opens a channel went. While the table is full, a newcomer takes the
 * place of the oldest connection without either that has stayed silent
 * since its Hello (OPCUA_TCPLISTENER_SILENT_AFTER_HELLO; bytes waiting
 * unread are not silence), or where none has, of the oldest whose message
 * stopped halfway, and is otherwise refused with an Error message
 * (BadTcpNotEnoughResources); one that gives way, and a socket without
 * Hello that gives way in the socket manager, is told so in the same
 * words. A message begun whose bytes stop coming for longer than the same
 * time-out, between its chunks or within one, is given up: an Error message
 * (BadTimeout) goes out and the connection is lost. A chunk larger than the
 * receive buffer is refused with an Error message (BadTcpMessageTooLarge)
 * before the connection goes.
 *
 * Its client connections live in a table of 50 slots and are named by
 * handles with a version (opcua_tcplistener_connectionmanager.h). One socket
 * manager of 1011 sockets (the table, OPCUA_TCPLISTENER_NEWCOMER_SOCKETS for
 * clients that have not said Hello yet and the listening socket), with one
 * network thread, serves the listening socket and every connection; all
 * events but Open and Close are raised
 * there. The owner calls the response and connection operations from its
 * own threads. The listener's lock serialises everything that touches a
 * connection record and is never held while an event runs, except Open's. */
#ifndef OPCUA_TCPLISTENER_H_
#define OPCUA_TCPLISTENER_H_

#include "opcua_list.h"
#include "opcua_tcplistener_connectionmanager.h"

OPCUA_BEGIN_EXTERN_C

#define OpcUa_TcpListener_Signature 0xE339EF96u

/* Sockets for clients that have not said Hello yet, beyond one per
 * connection. When all are taken, a newcomer takes the place of the one
 * connected longest whose peer has sent nothing for longer than the socket
 * manager's grace (OPCUA_P_SOCKETMANAGER_NEWCOMER_GRACE), or else of the one
 * connected longer ago than that whose latest bytes came first; a socket
 * within its grace goes only where there is none. So a client has this many
 * n-ths of a second for its Hello under a flood of n silent connections a
 * second, close to a second at a thousand a second, and the grace under a
 * trickle of connections that each send a byte. They also hold a burst of
 * clients past the limit until each is told so at its Hello instead of
 * being cut off unanswered. */
#define OPCUA_TCPLISTENER_NEWCOMER_SOCKETS 960u

/* The listening socket, a socket per connection and the newcomers'. */
#define OPCUA_TCPLISTENER_SOCKET_COUNT (OPCUA_TCPLISTENER_MAX_CONNECTIONS + OPCUA_TCPLISTENER_NEWCOMER_SOCKETS + 1u)

/* How long (ms) a connection may stay silent after its Hello before a
 * newcomer finding the table full may take its place: a client sends its
 * OpenSecureChannel right after the Acknowledge, so one silent this long
 * has stopped, while a crowd of real clients arriving together is refused
 * with a reason, not cut off. */
#define OPCUA_TCPLISTENER_SILENT_AFTER_HELLO 250u

/* An accepted socket without any traffic for this long is dropped. */
#define OPCUA_TCPLISTENER_DEFAULT_IDLE_TIMEOUT 600000u

/* A connection handle as the listener interface carries it. */
#define OPCUA_TCPLISTENER_HANDLE(xConnectionId) ((OpcUa_Handle)(uintptr_t)(xConnectionId))
#define OPCUA_TCPLISTENER_CONNECTION_ID(xHandle) ((OpcUa_UInt32)(uintptr_t)(xHandle))

typedef struct _OpcUa_TcpListener
{
    OpcUa_Listener Base; /* Base.Handle is this record */
    OpcUa_UInt32 SanityCheck;
    OpcUa_Mutex Mutex;
    OpcUa_Socket Socket; /* the listening socket */
    OpcUa_SocketManager SocketManager;
    OpcUa_Listener_EventCallback* pfnListenerCallback;
    OpcUa_Void* pListenerCallbackData;
    OpcUa_Boolean bShutdown; /* set by Close: events ignored, responses dropped */
    OpcUa_List* PendingMessages; /* partial chunks of sockets without connection */
    /* Senders of messages whose last bytes went to the socket or were
     * dropped with their connection, told once the network thread (or
     * Close) lets go of the locks; under the lock. */
    OpcUa_BufferList* pReports;
    OpcUa_TcpListener_ConnectionManager* ConnectionManager;
    OpcUa_ByteString* pServerCertificate;
    OpcUa_Key* pServerPrivateKey;
    OpcUa_Void* pPKIConfig;
    OpcUa_UInt32 uIdleTimeout; /* ms; handed to the socket manager at Open */
    OpcUa_UInt32 uLoopInterval; /* ms; the longest wait of one network loop pass */
    /* ms, from iTcpListener_HelloTimeout at Open (0: no limit): the
     * handshake deadline, and how long an unfinished message may wait for
     * more of its bytes. */
    OpcUa_UInt32 uChunkTimeout;
} OpcUa_TcpListener;

/* A closed listener; the certificate, key and store configuration are
 * only handed to the socket manager. *ppListener is null on failure. */
OpcUa_StatusCode OpcUa_TcpListener_Create(OpcUa_ByteString* pServerCertificate,
                                          OpcUa_Key* pServerPrivateKey,
                                          OpcUa_Void* pPKIConfig,
                                          OpcUa_Listener** ppListener);

/* How long an accepted socket may stay silent before it is dropped
 * (default 600000 ms, 0: never), and the longest wait of the network loop
 * (default and most 1000 ms), which bounds how late the drop comes. For
 * the next Open; an open listener gives BadInvalidState. */
OpcUa_StatusCode OpcUa_TcpListener_SetIdleTimeout(OpcUa_Listener* pListener,
                                                  OpcUa_UInt32 msecIdleTimeout,
                                                  OpcUa_UInt32 msecLoopInterval);

/* Listens on the URL's port on every local address and raises Open. An
 * open listener: BadInvalidState. On failure the listener is closed again
 * (Close is raised) and the failure returned. */
OpcUa_StatusCode OpcUa_TcpListener_Open(OpcUa_Listener* pListener,
                                        OpcUa_String* sUrl,
                                        OpcUa_Listener_EventCallback* pfnCallback,
                                        OpcUa_Void* pCallbackData);

/* Stops the network thread, drops every connection without ConnectionClosed
 * events and raises Close. Returns without waiting for the writers of
 * response streams: a stream holds its socket, whose writes fail from the
 * close on, and what the socket layer frees goes once the last such stream
 * is deleted. */
OpcUa_StatusCode OpcUa_TcpListener_Close(OpcUa_Listener* pListener);

/* Frees the listener (closing it first when still open) and nulls the
 * pointer. */
OpcUa_Void OpcUa_TcpListener_Delete(OpcUa_Listener** ppListener);

/* An output stream for the response on the connection; the request's
 * stream, when still given, is closed and deleted. BadDisconnect when the
 * connection is no longer acknowledged or the listener closes. */
OpcUa_StatusCode OpcUa_TcpListener_BeginSendResponse(OpcUa_Listener* pListener,
                                                     OpcUa_Handle hConnection,
                                                     OpcUa_InputStream** ppInputStream,
                                                     OpcUa_OutputStream** ppOutputStream);

/* Good (or BadDisconnect): sends the stream's last chunk. Another Bad
 * status: sends an Error message with it instead and closes the
 * connection. The stream is deleted in every case. */
OpcUa_StatusCode OpcUa_TcpListener_EndSendResponse(OpcUa_Listener* pListener,
                                                   OpcUa_StatusCode uStatus,
                                                   OpcUa_OutputStream** ppOutputStream);

/* Deletes the stream, sending nothing. */
OpcUa_StatusCode OpcUa_TcpListener_AbortSendResponse(OpcUa_Listener* pListener,
                                                     OpcUa_StatusCode uStatus,
                                                     OpcUa_String* sReason,
                                                     OpcUa_OutputStream** ppOutputStream);

/* The negotiated receive buffer size; 0 and BadNotFound for an unknown
 * connection. */
OpcUa_StatusCode OpcUa_TcpListener_GetReceiveBufferSize(OpcUa_Listener* pListener,
                                                        OpcUa_Handle hConnection,
                                                        OpcUa_UInt32* puSize);

/* What the client stated in its Hello for the responses it receives, as
 * the connection holds it: MaxMessageSize and MaxChunkCount (0: no limit)
 * and the size of the chunks responses go in, its receive buffer within this
 * listener's bounds. BadNotFound for an unknown connection. */
OpcUa_StatusCode OpcUa_TcpListener_GetPeerLimits(OpcUa_Listener* pListener,
                                                 OpcUa_Handle hConnection,
                                                 OpcUa_UInt32* puMaxMessageSize,
                                                 OpcUa_UInt32* puMaxChunkCount,
                                                 OpcUa_UInt32* puChunkSize);

/* Closes the connection at once, or once its send queue is written; raises
 * no ConnectionClosed. Unknown connection: BadInvalidArgument. While the
 * listener closes: Good, and the close drops the connection. */
OpcUa_StatusCode OpcUa_TcpListener_CloseConnection(OpcUa_Listener* pListener,
                                                   OpcUa_Handle hConnection,
                                                   OpcUa_StatusCode uStatus,
                                                   const OpcUa_String* sReason);

/* Flags of AddToSendQueue. */
#define OPCUA_TCPLISTENER_CLOSE_WHEN_DONE 0x1u /* close the connection once the queue is written */
#define OPCUA_TCPLISTENER_NO_RCV_UNTIL_DONE 0x2u /* read nothing until the queue is written */

/* Takes the chain over and appends it to the connection's send queue.
 * Unknown connection: BadInvalidArgument; while the listener closes:
 * BadInvalidState. Either way the chain stays the caller's. */
OpcUa_StatusCode OpcUa_TcpListener_AddToSendQueue(OpcUa_Listener* pListener,
                                                  OpcUa_Handle hConnection,
                                                  OpcUa_BufferList* pBufferList,
                                                  OpcUa_UInt32 uFlags);

/* A copy of the peer's "a.b.c.d:port". */
OpcUa_StatusCode OpcUa_TcpListener_GetPeerInfo(OpcUa_Listener* pListener,
                                               OpcUa_Handle hConnection,
                                               OpcUa_String* sPeerInfo);

/* The socket event handler of the listening socket and of every accepted
 * one, on the network thread. */
OpcUa_StatusCode OpcUa_TcpListener_EventCallback(OpcUa_Socket hSocket,
                                                 OpcUa_UInt32 uSocketEvent,
                                                 OpcUa_Void* pUserData,
                                                 OpcUa_UInt16 uPort,
                                                 OpcUa_Boolean bIsSsl);

/* Called for every connection Close removes: forgets its socket and drops
 * its partial chunk. */
OpcUa_Void OpcUa_TcpListener_ConnectionDeleteCallback(OpcUa_Listener* pListener,
                                                      OpcUa_TcpListener_Connection* pConnection);

/* The broken-connection callback kept by the listener's output streams;
 * it only traces. */
OpcUa_Void OpcUa_TcpListener_ConnectionDisconnectCB(OpcUa_Handle hConnection);

OPCUA_END_EXTERN_C

#endif /* OPCUA_TCPLISTENER_H_ */
