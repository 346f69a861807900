/* Sockets of a socket manager, as their owners (the transports) see them: an
 * opaque handle, the events the manager's network thread reports, and the
 * non-blocking read, write and close. The manager itself is in
 * opcua_p_socketmanager.h. */
#ifndef OPCUA_P_SOCKET_H_
#define OPCUA_P_SOCKET_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

typedef OpcUa_Void* OpcUa_Socket;
typedef OpcUa_Void* OpcUa_SocketManager;

/* Socket events; a socket's event mask is a set of them (bits 0-10). */
#define OPCUA_SOCKET_NO_EVENT 0x0000u
#define OPCUA_SOCKET_READ_EVENT 0x0001u        /* data, or the end of the stream, can be read */
#define OPCUA_SOCKET_WRITE_EVENT 0x0002u       /* more data fits after a partial write */
#define OPCUA_SOCKET_CLOSE_EVENT 0x0004u       /* the manager is being deleted */
#define OPCUA_SOCKET_EXCEPT_EVENT 0x0008u      /* exceptional condition, or the connect failed */
#define OPCUA_SOCKET_TIMEOUT_EVENT 0x0010u     /* no activity for longer than the socket's time-out */
#define OPCUA_SOCKET_SHUTDOWN_EVENT 0x0020u    /* manager interrupt: stop the network loop */
#define OPCUA_SOCKET_CONNECT_EVENT 0x0040u     /* the non-blocking connect completed */
#define OPCUA_SOCKET_ACCEPT_EVENT 0x0080u      /* a listening socket accepted a connection */
#define OPCUA_SOCKET_NEED_BUFFER_EVENT 0x0100u /* for the transports; never raised here */
#define OPCUA_SOCKET_FREE_BUFFER_EVENT 0x0200u /* for the transports; never raised here */
#define OPCUA_SOCKET_RENEWLOOP_EVENT 0x0300u   /* manager interrupt: the loop rebuilds its descriptor set */

/* A socket owner's event callback, called on the manager's network thread
 * (one event at a time, the manager's lock released) as
 * (socket, event, user data, port, false). For ACCEPT the socket is the new
 * connection and user data and port are the listener's. The manager ignores
 * the result. */
typedef OpcUa_StatusCode (OpcUa_Socket_EventCallback)(OpcUa_Socket hSocket,
                                                      OpcUa_UInt32 uSocketEvent,
                                                      OpcUa_Void* pUserData,
                                                      OpcUa_UInt16 uPort,
                                                      OpcUa_Boolean bIsSsl);

/* The name the transports give the same callback. */
typedef OpcUa_Socket_EventCallback OpcUa_Socket_EventHandler;

/* Accepted for "https:" client sockets of the transports' interface. No TLS
 * is done and "https:" URLs are refused, so the socket layer neither keeps
 * nor calls it. */
typedef OpcUa_StatusCode (OpcUa_Socket_CertificateCallback)(OpcUa_Socket hSocket,
                                                            OpcUa_Void* pUserData,
                                                            const OpcUa_ByteString* pCertificate,
                                                            OpcUa_StatusCode uValidationStatus);

/* Reads what is there, at most uBufferSize (> 0) bytes, and arms READ again.
 * Good with *puBytesRead > 0; BadWouldBlock when nothing waits. The end of the
 * stream or a reset gives BadDisconnect, other failures BadCommunicationError;
 * both close the socket (the network thread frees it on its next pass). */
OpcUa_StatusCode OpcUa_P_Socket_Read(OpcUa_Socket hSocket,
                                     OpcUa_Byte* pBuffer,
                                     OpcUa_UInt32 uBufferSize,
                                     OpcUa_UInt32* puBytesRead);

/* Writes what the socket takes without waiting and returns that count, or
 * -1 (blocking writes are refused). When not everything fits, a WRITE event
 * follows once the socket can take more; the owner writes the rest then. */
OpcUa_Int32 OpcUa_P_Socket_Write(OpcUa_Socket hSocket,
                                 const OpcUa_Byte* pData,
                                 OpcUa_UInt32 uCount,
                                 OpcUa_Boolean bBlocking);

/* A hold on a usable socket for a thread that writes to it without its
 * owner's lock: until the matching OpcUa_P_Socket_Release neither the
 * socket's record nor its manager is freed or taken again, not even by
 * OpcUa_P_SocketManager_Delete; a socket closed meanwhile fails the writes
 * (-1) and reads (BadDisconnect). Taken while the caller knows the manager
 * alive, such as under its owner's lock while the owner is open. A socket
 * that is not usable: BadDisconnect. */
OpcUa_StatusCode OpcUa_P_Socket_Hold(OpcUa_Socket hSocket);

/* Lets go of a hold; the last one on a deleted manager frees it. */
OpcUa_Void OpcUa_P_Socket_Release(OpcUa_Socket hSocket);

/* Shuts the socket down in both directions; the network thread closes the
 * descriptor and frees the socket on its next pass. A second close gives
 * Bad. */
OpcUa_StatusCode OpcUa_P_Socket_Close(OpcUa_Socket hSocket);

/* The owner of an accepted socket has completed its handshake on it: the
 * manager's handshake time-out no longer applies and the socket is not
 * evicted for new connections; the idle time-out and the owner's deadline
 * stay. */
OpcUa_StatusCode OpcUa_P_Socket_SetEstablished(OpcUa_Socket hSocket);

/* The peer of an accepted socket has introduced itself to the owner, whose
 * own rule now decides whether the socket gives way to a new connection:
 * the manager no longer evicts it, since it cannot tell a peer that went
 * silent from one waiting for the owner's answer. Whether the peer has
 * spoken counts afresh from here. The handshake time-out still runs until
 * the socket is established. */
OpcUa_StatusCode OpcUa_P_Socket_SetIntroduced(OpcUa_Socket hSocket);

/* Whether the owner's handshake on the socket is still awaited (accepted by
 * a manager that awaits handshakes, not yet established), how long ago (ms)
 * its peer introduced itself, or before that, the socket was accepted, the
 * millisecond clock's reading at that moment (to order sockets by, wrapping
 * as the clock does), and whether the peer has stayed silent since then: no
 * bytes read, none waiting unread (the test the manager's eviction uses). */
OpcUa_Boolean OpcUa_P_Socket_AwaitsHandshake(OpcUa_Socket hSocket,
                                             OpcUa_UInt32* puAge,
                                             OpcUa_UInt32* puSince,
                                             OpcUa_Boolean* pbSilent);

/* Whether the TIMEOUT the owner handles is its manager making room for a
 * new connection with this socket (OpcUa_P_SocketManager_SetHandshakeTimeout),
 * so that the owner may tell the peer why before the socket goes. */
OpcUa_Boolean OpcUa_P_Socket_IsGivingWay(OpcUa_Socket hSocket);

/* Whether bytes of the peer wait unread on the socket now. */
OpcUa_Boolean OpcUa_P_Socket_HasUnreadInput(OpcUa_Socket hSocket);

/* The descriptor under a usable socket, -1 for none: for a question that
 * must not wait for the socket's manager, whose lock every socket of it
 * takes. */
OpcUa_Int32 OpcUa_P_Socket_GetDescriptor(OpcUa_Socket hSocket);

/* Whether the peer has closed its side or the connection failed, though the
 * network loop may not have read so yet; does not wait. A descriptor closed
 * since it was taken answers true: its connection is gone too. A system
 * call: asked only where OpcUa_P_Socket_GetPeerState cannot tell. */
OpcUa_Boolean OpcUa_P_Socket_DescriptorPeerHasEnded(OpcUa_Int32 iDescriptor);

typedef enum _OpcUa_P_Socket_PeerState
{
    OpcUa_P_Socket_Peer_Unknown, /* the loop is not waiting on the socket now */
    OpcUa_P_Socket_Peer_Ended,   /* the loop found the peer's close or a failure */
    OpcUa_P_Socket_Peer_There    /* the loop waits on it, and would wake for its close */
} OpcUa_P_Socket_PeerState;

/* What the manager's loop knows of a live socket's peer, without a system
 * call or the manager's mutex. While the loop runs events (on its own
 * thread too) it is not looking: Unknown, and the kernel is to be asked. */
OpcUa_P_Socket_PeerState OpcUa_P_Socket_GetPeerState(OpcUa_Socket hSocket);

/* A deadline of the owner's: unless set again (or cleared with 0) within
 * msecTimeout, the socket gets TIMEOUT, once; the network loop notices it
 * within its loop interval, and not while bytes of the peer wait to be read
 * (their READ comes first). */
OpcUa_StatusCode OpcUa_P_Socket_SetDeadline(OpcUa_Socket hSocket, OpcUa_UInt32 msecTimeout);

/* The peer's "a.b.c.d:port" into a buffer of at least 64 bytes. */
OpcUa_StatusCode OpcUa_P_Socket_GetPeerInfo(OpcUa_Socket hSocket, OpcUa_CharA* szBuffer, OpcUa_UInt32 uBufferSize);

/* The calling thread's last socket error as a status: Good (none),
 * BadWouldBlock, BadDisconnect or BadCommunicationError. */
OpcUa_StatusCode OpcUa_P_Socket_GetLastError(OpcUa_Socket hSocket);

/* Replaces the events the network thread watches for (bits 0-10) and wakes it. */
OpcUa_StatusCode OpcUa_Socket_SetEventMask(OpcUa_Socket hSocket, OpcUa_UInt32 uEventMask);
OpcUa_StatusCode OpcUa_Socket_GetEventMask(OpcUa_Socket hSocket, OpcUa_UInt32* puEventMask);

/* Nothing to start or stop on this system: Good. */
OpcUa_StatusCode OpcUa_P_Socket_InitializeNetwork(OpcUa_Void);
OpcUa_StatusCode OpcUa_P_Socket_CleanupNetwork(OpcUa_Void);

/* IPv4 address in network byte order from dotted text; null text gives 0. */
OpcUa_UInt32 OpcUa_P_Socket_InetAddr(const OpcUa_CharA* szDottedAddress);

/* This machine's name; Bad when the system cannot tell it. */
OpcUa_StatusCode OpcUa_P_Socket_GetHostName(OpcUa_CharA* szBuffer, OpcUa_UInt32 uBufferSize);

OpcUa_UInt32 OpcUa_P_Socket_NToHL(OpcUa_UInt32 uValue);
OpcUa_UInt16 OpcUa_P_Socket_NToHS(OpcUa_UInt16 uValue);
OpcUa_UInt32 OpcUa_P_Socket_HToNL(OpcUa_UInt32 uValue);
OpcUa_UInt16 OpcUa_P_Socket_HToNS(OpcUa_UInt16 uValue);

/* The platform's own listening and connecting descriptors (non-blocking,
 * TCP_NODELAY): the descriptor, or -1 with the failure in *puStatus. A client
 * binds to uLocalPort unless it is 0 and connects when uRemotePort is not 0;
 * a connect still under way counts as success. */
OpcUa_Int32 OpcUa_P_Socket_CreateServer(OpcUa_UInt16 uPort, OpcUa_StatusCode* puStatus);

/* A listening descriptor on one local IPv4 address in dotted text (null:
 * every one). */
OpcUa_Int32 OpcUa_P_Socket_CreateServerAt(const OpcUa_CharA* szHost, OpcUa_UInt16 uPort, OpcUa_StatusCode* puStatus);

/* The errno with which a server socket of the calling thread failed to bind
 * or listen since the last call (EADDRINUSE: the port is taken), 0 for
 * none; the call forgets it. */
OpcUa_Int32 OpcUa_P_Socket_TakeListenError(OpcUa_Void);
OpcUa_Int32 OpcUa_P_Socket_CreateClient(OpcUa_UInt16 uLocalPort,
                                        OpcUa_UInt16 uRemotePort,
                                        const OpcUa_CharA* szRemoteHost,
                                        OpcUa_StatusCode* puStatus);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_SOCKET_H_ */
