/* The records behind OpcUa_Socket and OpcUa_SocketManager, shared by the
 * socket operations and the manager. Nothing outside the socket layer
 * includes this (tests may, to look at a record). */
#ifndef OPCUA_P_SOCKET_INTERNAL_H_
#define OPCUA_P_SOCKET_INTERNAL_H_

#include "opcua_p_mutex.h"
#include "opcua_p_socket.h"
#include "opcua_p_thread.h"

OPCUA_BEGIN_EXTERN_C

/* The socket record's flag word. */
#define OPCUA_P_SOCKET_FLAG_EVENT_MASK 0x07FFu /* the events the loop watches for */
#define OPCUA_P_SOCKET_FLAG_CLOSING 0x0800u    /* shut down; the loop closes the descriptor */
#define OPCUA_P_SOCKET_FLAG_LISTENING 0x1000u
#define OPCUA_P_SOCKET_FLAG_INTRODUCED 0x2000u  /* OpcUa_P_Socket_SetIntroduced: no longer evicted */
#define OPCUA_P_SOCKET_FLAG_IN_CALLBACK 0x4000u /* the owner's callback runs for this socket */
#define OPCUA_P_SOCKET_FLAG_GIVING_WAY 0x8000u  /* evicted for a new connection: OpcUa_P_Socket_IsGivingWay */

/* Initial event masks. */
#define OPCUA_P_SOCKET_MASK_LISTENING 0x009Du /* READ, CLOSE, EXCEPT, TIMEOUT, ACCEPT */
#define OPCUA_P_SOCKET_MASK_ACCEPTED 0x001Du  /* READ, CLOSE, EXCEPT, TIMEOUT */
#define OPCUA_P_SOCKET_MASK_CLIENT 0x0059u    /* READ, EXCEPT, TIMEOUT, CONNECT */
#define OPCUA_P_SOCKET_MASK_SIGNAL 0x001Du

typedef struct _OpcUa_InternalSocketManager OpcUa_InternalSocketManager;

/* One element of a manager's array. Every field but pManager is guarded by
 * the manager's mutex, as is every field of the manager that may change. */
typedef struct _OpcUa_InternalSocket
{
    OpcUa_Int32 rawSocket; /* -1: none */
    OpcUa_Socket_EventCallback* pfnEventCallback;
    OpcUa_Void* pvUserData;
    OpcUa_InternalSocketManager* pManager; /* fixed for the manager's life */
    /* The listening port for listening and accepted sockets, the local port
     * of a client socket once it is connected. */
    OpcUa_UInt16 usPort;
    OpcUa_Boolean bInvalidSocket; /* not usable yet, or released */
    OpcUa_Boolean bSocketIsInUse;
    /* poll reported a hang-up or error that no watched event covered. Unlike
     * select, poll reports those whatever it is asked, so such a socket stays
     * out of the wait until its owner watches READ or WRITE again; otherwise
     * the loop would spin. */
    OpcUa_Boolean bHungUp;
    /* What the loop knows of the peer, kept with atomic access so that an
     * owner asks without the mutex (OpcUa_P_Socket_GetPeerState): its poll
     * found the peer's close or a failure (bPeerEnded), and its current
     * wait covers the socket's readability and the peer's close
     * (bWatched). */
    OpcUa_Boolean bPeerEnded;
    OpcUa_Boolean bWatched;
    OpcUa_UInt16 Flags;
    OpcUa_Int32 nTimeout;       /* idle time-out in ms, 0: none */
    OpcUa_UInt32 nLastActivity; /* OpcUa_P_Socket_Now() of the last event or write */
    /* Accepted by a manager that awaits its owners' handshakes, and not yet
     * called established: until its owner calls it introduced it may be
     * evicted for a new connection, and with nHandshakeTimeout (ms, 0: no
     * such limit) it goes that long after nAccepted whatever it sends. */
    OpcUa_Boolean bAwaitingHandshake;
    OpcUa_Int32 nHandshakeTimeout;
    OpcUa_UInt32 nAccepted;   /* OpcUa_P_Socket_Now() of the accept */
    /* The peer has sent bytes since the accept, or since the owner
     * introduced the socket: read by the owner, or seen waiting unread
     * (OpcUa_P_Socket_HasSpoken). */
    OpcUa_Boolean bPeerSpoke;
    OpcUa_UInt32 nIntroduced; /* OpcUa_P_Socket_Now() of OpcUa_P_Socket_SetIntroduced */
    /* OpcUa_P_Socket_Now() of the accept, or of the latest bytes the owner
     * read while the socket may give way: the eviction's measure of
     * progress. */
    OpcUa_UInt32 nProgress;
    /* The owner's deadline (OpcUa_P_Socket_SetDeadline): TIMEOUT once
     * nDeadline ms have passed since nDeadlineSet, once; 0: none. */
    OpcUa_Int32 nDeadline;
    OpcUa_UInt32 nDeadlineSet;
    /* Accepted sockets that may give way to a new connection, in the order
     * of their accepts (the manager's pOldestPending first): only a manager
     * that awaits handshakes lists them, and it drops one from the list once
     * it is established or introduced, or its record is freed. */
    OpcUa_Boolean bPending;
    struct _OpcUa_InternalSocket* pNewerPending;
    struct _OpcUa_InternalSocket* pOlderPending;
    /* Writers that hold the record (OpcUa_P_Socket_Hold): freed by the loop
     * meanwhile, it is not taken again before the last of them let go. */
    OpcUa_UInt32 uHolds;
} OpcUa_InternalSocket;

struct _OpcUa_InternalSocketManager
{
    /* Element 0 is the read end of the signal pair, never given to an owner. */
    OpcUa_InternalSocket* pSockets;
    OpcUa_UInt32 uintMaxSockets;
    /* The indices of the records in use, ascending: a network pass walks
     * these, so that it costs what is in use, not the capacity. */
    OpcUa_UInt32* pInUse;
    OpcUa_UInt32 uInUseCount;
    OpcUa_InternalSocket* pOldestPending;
    OpcUa_InternalSocket* pNewestPending;
    OpcUa_Int32 iSignalSocket; /* write end of the signal pair */
    OpcUa_UInt32 uintPendingEvents; /* interrupts posted to the loop */
    OpcUa_RawThread pThread;
    OpcUa_Mutex pMutex; /* recursive */
    OpcUa_UInt32 uCreationFlags; /* kept for the creator, not used here */
    OpcUa_Int32 nAcceptedSocketTimeout;
    /* Set by OpcUa_P_SocketManager_SetHandshakeTimeout: accepted sockets
     * await their owner's handshake, and a full manager makes room with
     * those whose peers stay silent. */
    OpcUa_Boolean bHandshakes;
    OpcUa_Int32 nHandshakeTimeout; /* given to accepted sockets, 0: none */
    OpcUa_UInt32 uLoopInterval; /* longest wait of one pass, ms */
    OpcUa_Boolean bStopRequested;
    OpcUa_UInt64 uNetworkThreadId; /* 0 until the network thread runs */
    /* The loop waits in poll, where a peer's close wakes it at once; with
     * atomic access, as bWatched. */
    OpcUa_Boolean bPolling;
    /* The holds on its sockets, and whether OpcUa_P_SocketManager_Delete has
     * run: the record goes with the last of both. */
    OpcUa_UInt32 uHolds;
    OpcUa_Boolean bDeleted;
    /* Records freed while writers still hold them: not free yet, though no
     * longer in use. */
    OpcUa_UInt32 uHeldFreed;
};

/* Milliseconds of a monotonic clock, truncated to 32 bits: idle time-outs
 * compare differences of it, so they survive the wrap and changes of the
 * system clock. */
OpcUa_UInt32 OpcUa_P_Socket_Now(OpcUa_Void);

/* Whether an accepted socket still runs against the handshake time-out:
 * the test the owner's view (OpcUa_P_Socket_AwaitsHandshake) and the
 * manager's eviction share, so that they cannot drift apart. Called with the
 * manager's mutex held. */
OpcUa_Boolean OpcUa_P_Socket_RunsAgainstHandshake(const OpcUa_InternalSocket* pSocket);

/* Whether the peer of an accepted socket has sent any bytes since the
 * accept, or since its owner introduced it, read or still waiting: the one
 * test of both the manager's eviction and the owner's
 * (OpcUa_P_Socket_AwaitsHandshake), so that a socket that spoke never gives
 * way while one that sent nothing is there. Bytes found waiting are
 * remembered. Called with the manager's mutex held. */
OpcUa_Boolean OpcUa_P_Socket_HasSpoken(OpcUa_InternalSocket* pSocket);

/* Posts uEvent to the manager's pending interrupts and wakes its loop unless
 * all those bits were pending already. Event 0: BadInternalError. */
OpcUa_StatusCode OpcUa_P_SocketManager_InterruptLoop(OpcUa_InternalSocketManager* pManager, OpcUa_UInt32 uEvent);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_SOCKET_INTERNAL_H_ */
