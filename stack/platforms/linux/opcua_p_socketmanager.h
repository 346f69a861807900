/* Socket managers: a fixed set of sockets served by one network thread that
 * waits on all of them and reports what happened to each socket's owner
 * through its event callback. After a READ event no further READ arrives
 * for that socket until its owner reads. */
#ifndef OPCUA_P_SOCKETMANAGER_H_
#define OPCUA_P_SOCKETMANAGER_H_

#include "opcua_p_socket.h"

OPCUA_BEGIN_EXTERN_C

/* Elements of a manager, its signal socket included: 1023 usable sockets,
 * enough for a listener at the connection limit with its room for clients
 * that have not said Hello yet (opcua_tcplistener.h). The manager keeps to
 * half of the process's descriptors (OpcUa_P_SocketManager_Create). */
#define OPCUA_P_SOCKETMANAGER_MAX_SOCKETS 1024u

/* Asks OpcUa_P_SocketManager_Create for the largest manager. */
#define OPCUA_P_SOCKETMANAGER_MAX_SOCKET_COUNT 0xFFFFFFFFu

/* Idle time-out of accepted sockets unless set otherwise: ten minutes. */
#define OPCUA_P_SOCKETMANAGER_ACCEPTED_SOCKET_TIMEOUT 600000u

/* How long a socket just accepted by a manager that awaits handshakes is
 * spared: within it, the socket gives way to a new connection only where no
 * older one can; past it, a silent socket gives way before any other. */
#define OPCUA_P_SOCKETMANAGER_NEWCOMER_GRACE 500u

/* The network thread waits at most this long per pass unless set shorter,
 * so time-outs and closings are served at least once a second. */
#define OPCUA_P_SOCKETMANAGER_MAX_LOOP_WAIT 1000u

/* A manager for uSocketCount sockets (at most 1023; 0xFFFFFFFF asks for
 * 1023) with its network thread running. Flags above 7 or too many sockets
 * give BadInvalidArgument. Where half of the process's soft limit of
 * descriptors is less, the manager holds that many elements instead. */
OpcUa_StatusCode OpcUa_P_SocketManager_Create(OpcUa_SocketManager* phManager,
                                              OpcUa_UInt32 uSocketCount,
                                              OpcUa_UInt32 uFlags);

/* Stops the network thread and waits for its end, then delivers CLOSE on
 * the calling thread to the owner of every socket still open, closes all
 * descriptors, frees the manager (once the last hold on one of its sockets
 * is let go, OpcUa_P_Socket_Hold) and nulls *phManager. Must not be called
 * from the manager's own network thread (it then refuses with a trace). */
OpcUa_Void OpcUa_P_SocketManager_Delete(OpcUa_SocketManager* phManager);

/* A listening socket on all local IPv4 addresses on the URL's port (a port
 * of 0 listens on a free one). Every connection it accepts becomes a socket
 * of the same manager with the listener's callback, user data and port and
 * the accepted-socket idle time-out; its owner learns of it through ACCEPT.
 * A full manager gives BadMaxConnectionsReached, and connections arriving
 * while it is full are closed at once without an event (but see
 * OpcUa_P_SocketManager_SetHandshakeTimeout). "https:" URLs give
 * BadNotSupported (no TLS is done); the TLS settings are ignored. */
OpcUa_StatusCode OpcUa_P_SocketManager_CreateServer(OpcUa_SocketManager hManager,
                                                    const OpcUa_CharA* szUrl,
                                                    OpcUa_ByteString* pServerCertificate,
                                                    OpcUa_Key* pServerPrivateKey,
                                                    OpcUa_Void* pPkiConfig,
                                                    OpcUa_Socket_EventCallback* pfnEventCallback,
                                                    OpcUa_Void* pUserData,
                                                    OpcUa_Socket* phSocket);

/* Starts a non-blocking connect to the URL's host and port (local port 0:
 * any); CONNECT (the callback's port then is the local one) or EXCEPT
 * follows. Full manager: BadMaxConnectionsReached; "https:": BadNotSupported. */
OpcUa_StatusCode OpcUa_P_SocketManager_CreateClient(OpcUa_SocketManager hManager,
                                                    const OpcUa_CharA* szUrl,
                                                    OpcUa_UInt16 uLocalPort,
                                                    OpcUa_ByteString* pClientCertificate,
                                                    OpcUa_Key* pClientPrivateKey,
                                                    OpcUa_Void* pPkiConfig,
                                                    OpcUa_Socket_EventCallback* pfnEventCallback,
                                                    OpcUa_Socket_CertificateCallback* pfnCertificateCallback,
                                                    OpcUa_Void* pUserData,
                                                    OpcUa_Socket* phSocket);

/* Posts an interrupt (SHUTDOWN, RENEWLOOP) to the manager's loop and wakes
 * it. bAllManagers is ignored. */
OpcUa_StatusCode OpcUa_P_SocketManager_SignalEvent(OpcUa_SocketManager hManager,
                                                   OpcUa_UInt32 uEvent,
                                                   OpcUa_Boolean bAllManagers);

/* Runs the manager's loop on the calling thread, each pass waiting at most
 * msecTimeout (capped at 1000 ms); with bRunOnce one pass, which gives Good,
 * or GoodCallAgain when the pass only took an interrupt. GoodShutdownEvent
 * once the manager is being stopped; BadCommunicationError when the wait
 * fails. */
OpcUa_StatusCode OpcUa_P_SocketManager_ServeLoop(OpcUa_SocketManager hManager,
                                                 OpcUa_UInt32 msecTimeout,
                                                 OpcUa_Boolean bRunOnce);

/* The idle time-out the manager gives sockets it accepts from now on
 * (0: none). */
OpcUa_StatusCode OpcUa_P_SocketManager_SetAcceptedSocketTimeout(OpcUa_SocketManager hManager,
                                                                OpcUa_UInt32 msecTimeout);

/* Sockets the manager accepts from now on await their owner's handshake
 * until it calls them established (OpcUa_P_Socket_SetEstablished). With
 * msecTimeout (0: no such limit) a socket that takes longer, counted from
 * the accept whatever the peer sends meanwhile, gets TIMEOUT. While the
 * manager is full, a new connection is accepted at once in place of one of
 * the sockets neither established nor introduced
 * (OpcUa_P_Socket_SetIntroduced), whose owner gets TIMEOUT
 * (OpcUa_P_Socket_IsGivingWay tells it why): the one accepted first among
 * those accepted longer than OPCUA_P_SOCKETMANAGER_NEWCOMER_GRACE ago whose
 * peers have sent nothing, neither read nor waiting unread, so that a flood
 * of connections that never speak cannot keep others waiting; else, of
 * those accepted that long ago, the one longest without progress (its
 * peer's latest bytes read), so that a trickle of peers that each send a
 * byte cannot hold the door; only where none is, the one longest without
 * progress among those within the grace (their accept while they have sent
 * nothing). A socket whose peer's bytes wait to be read makes progress:
 * while none but such a one may give way, or a socket is being closed, the
 * connection waits in the listening socket's backlog for the loop's next
 * pass instead of being accepted and closed at once; so does it rather than
 * take a place within the grace while bytes wait unread elsewhere.
 * once. A manager never asked keeps its sockets from eviction. */
OpcUa_StatusCode OpcUa_P_SocketManager_SetHandshakeTimeout(OpcUa_SocketManager hManager, OpcUa_UInt32 msecTimeout);

/* The longest wait of one pass of the network loop, and with it how late
 * an idle time-out may be noticed: 1 to OPCUA_P_SOCKETMANAGER_MAX_LOOP_WAIT
 * ms (larger values are cut to it). 0: BadInvalidArgument. */
OpcUa_StatusCode OpcUa_P_SocketManager_SetLoopInterval(OpcUa_SocketManager hManager, OpcUa_UInt32 msecInterval);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_SOCKETMANAGER_H_ */
