#include <stddef.h>
#include "opcua_p_socketmanager.h"

#include <openssl/crypto.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include "opcua_p_memory.h"
#include "opcua_p_socket_internal.h"
#include "opcua_p_socket_raw.h"
#include "opcua_trace.h"
#include "opcua_p_utilities.h"

/* The manager's creation flags must fit in three bits. */
#define OPCUA_P_SOCKETMANAGER_MAX_FLAGS 7u

/* The signal socket is drained this much at a time. */
#define OPCUA_P_SOCKETMANAGER_SIGNAL_DRAIN 32u

/* Which of the three watched sets a socket is ready for after a wait. */
#define OPCUA_P_SOCKET_READY_READ 0x01u
#define OPCUA_P_SOCKET_READY_WRITE 0x02u
#define OPCUA_P_SOCKET_READY_EXCEPT 0x04u

/* What a connection waiting in a listening socket's backlog finds. */
typedef enum _OpcUa_SocketManager_Room
{
    OpcUa_SocketManager_Room_None = 0, /* nothing that frees soon: accepted and closed at once */
    OpcUa_SocketManager_Room_Soon = 1, /* it waits in the backlog for the loop's next pass */
    OpcUa_SocketManager_Room_Now = 2
} OpcUa_SocketManager_Room;

/* What one wait found, element by element. A socket counts as ready only
 * while it still holds the descriptor it was waited on with: a record freed
 * and taken again during the pass must not inherit its predecessor's
 * readiness. */
typedef struct _OpcUa_P_SocketManager_Pass
{
    struct pollfd aWait[OPCUA_P_SOCKETMANAGER_MAX_SOCKETS];
    OpcUa_UInt32 aElement[OPCUA_P_SOCKETMANAGER_MAX_SOCKETS];
    OpcUa_UInt32 uWaitCount;
    OpcUa_Byte aReady[OPCUA_P_SOCKETMANAGER_MAX_SOCKETS];
    OpcUa_Int32 aDescriptor[OPCUA_P_SOCKETMANAGER_MAX_SOCKETS];
    /* The records in use and ready when the wait was prepared, ascending:
     * the pass serves these, while callbacks may take and free records. */
    OpcUa_UInt32 aInUse[OPCUA_P_SOCKETMANAGER_MAX_SOCKETS];
    OpcUa_UInt32 uInUseCount;
} OpcUa_P_SocketManager_Pass;

OpcUa_UInt32 OpcUa_P_Socket_Now(OpcUa_Void)
{
    struct timespec now;

    clock_gettime(CLOCK_MONOTONIC, &now);
    return (OpcUa_UInt32)((OpcUa_UInt64)now.tv_sec * 1000u + (OpcUa_UInt64)now.tv_nsec / 1000000u);
}

/* Appends a socket just accepted to the sockets that may give way, as the
 * newest. Called with the mutex held. */
static OpcUa_Void OpcUa_SocketManager_ListPending(OpcUa_InternalSocketManager* pManager, OpcUa_InternalSocket* pSocket)
{
    pSocket->pOlderPending = pManager->pNewestPending;
    pSocket->pNewerPending = OpcUa_Null;
    if (pManager->pNewestPending != OpcUa_Null)
    {
        pManager->pNewestPending->pNewerPending = pSocket;
    }
    else
    {
        pManager->pOldestPending = pSocket;
    }
    pManager->pNewestPending = pSocket;
    pSocket->bPending = OpcUa_True;
}

/* Takes a socket out of those that may give way. Called with the mutex held. */
static OpcUa_Void OpcUa_SocketManager_UnlistPending(OpcUa_InternalSocketManager* pManager, OpcUa_InternalSocket* pSocket)
{
    if (!pSocket->bPending)
    {
        return;
    }
    if (pSocket->pOlderPending != OpcUa_Null)
    {
        pSocket->pOlderPending->pNewerPending = pSocket->pNewerPending;
    }
    else
    {
        pManager->pOldestPending = pSocket->pNewerPending;
    }
    if (pSocket->pNewerPending != OpcUa_Null)
    {
        pSocket->pNewerPending->pOlderPending = pSocket->pOlderPending;
    }
    else
    {
        pManager->pNewestPending = pSocket->pOlderPending;
    }
    pSocket->pOlderPending = OpcUa_Null;
    pSocket->pNewerPending = OpcUa_Null;
    pSocket->bPending = OpcUa_False;
}

/* Takes the lowest free record (element 0 only when allowed) and resets it:
 * in use but not yet valid. Null when all are taken. The first gap among
 * the indices in use that no writer holds is the record, so that taking
 * one costs what is in use. */
static OpcUa_InternalSocket* OpcUa_SocketManager_FindFreeSocket(OpcUa_InternalSocketManager* pManager,
                                                               OpcUa_Boolean bAllowElement0)
{
    OpcUa_InternalSocket* pFound = OpcUa_Null;
    OpcUa_UInt32 uIndex = bAllowElement0 ? 0 : 1;
    OpcUa_UInt32 uPosition = 0;

    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    while (uIndex < pManager->uintMaxSockets)
    {
        if (uPosition < pManager->uInUseCount && pManager->pInUse[uPosition] < uIndex)
        {
            ++uPosition;
            continue;
        }
        if (uPosition < pManager->uInUseCount && pManager->pInUse[uPosition] == uIndex)
        {
            ++uPosition;
        }
        else if (pManager->pSockets[uIndex].uHolds == 0)
        {
            break;
        }
        ++uIndex;
    }
    if (uIndex < pManager->uintMaxSockets)
    {
        OpcUa_InternalSocket* pSocket = &pManager->pSockets[uIndex];

        memmove(&pManager->pInUse[uPosition + 1], &pManager->pInUse[uPosition],
                (pManager->uInUseCount - uPosition) * sizeof(OpcUa_UInt32));
        pManager->pInUse[uPosition] = uIndex;
        ++pManager->uInUseCount;
        pSocket->bInvalidSocket = OpcUa_True;
        pSocket->Flags = 0;
        pSocket->nTimeout = 0;
        pSocket->nLastActivity = OpcUa_P_Socket_Now();
        pSocket->bAwaitingHandshake = OpcUa_False;
        pSocket->nHandshakeTimeout = 0;
        pSocket->nAccepted = pSocket->nLastActivity;
        pSocket->bPeerSpoke = OpcUa_False;
        pSocket->nIntroduced = pSocket->nLastActivity;
        pSocket->nProgress = pSocket->nLastActivity;
        pSocket->nDeadline = 0;
        pSocket->nDeadlineSet = pSocket->nLastActivity;
        pSocket->pfnEventCallback = OpcUa_Null;
        pSocket->pvUserData = OpcUa_Null;
        pSocket->rawSocket = OPCUA_P_SOCKET_INVALID;
        pSocket->usPort = 0;
        pSocket->bHungUp = OpcUa_False;
        __atomic_store_n(&pSocket->bPeerEnded, OpcUa_False, __ATOMIC_RELEASE);
        __atomic_store_n(&pSocket->bWatched, OpcUa_False, __ATOMIC_RELEASE);
        pSocket->bPending = OpcUa_False;
        pSocket->pNewerPending = OpcUa_Null;
        pSocket->pOlderPending = OpcUa_Null;
        pSocket->bSocketIsInUse = OpcUa_True;
        pFound = pSocket;
    }
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
    return pFound;
}

/* Takes a record out of the indices in use. Called with the mutex held. */
static OpcUa_Void OpcUa_SocketManager_Unuse(OpcUa_InternalSocketManager* pManager, OpcUa_InternalSocket* pSocket)
{
    OpcUa_UInt32 uIndex = (OpcUa_UInt32)(pSocket - pManager->pSockets);
    OpcUa_UInt32 uLow = 0;
    OpcUa_UInt32 uHigh = pManager->uInUseCount;

    while (uLow < uHigh)
    {
        OpcUa_UInt32 uMiddle = uLow + (uHigh - uLow) / 2u;

        if (pManager->pInUse[uMiddle] < uIndex)
        {
            uLow = uMiddle + 1u;
        }
        else
        {
            uHigh = uMiddle;
        }
    }
    if (uLow < pManager->uInUseCount && pManager->pInUse[uLow] == uIndex)
    {
        --pManager->uInUseCount;
        memmove(&pManager->pInUse[uLow], &pManager->pInUse[uLow + 1],
                (pManager->uInUseCount - uLow) * sizeof(OpcUa_UInt32));
    }
}

/* Gives a record back, closing its descriptor. */
static OpcUa_Void OpcUa_SocketManager_ReleaseSocket(OpcUa_InternalSocket* pSocket)
{
    OpcUa_InternalSocketManager* pManager = pSocket->pManager;

    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    if (pSocket->rawSocket != OPCUA_P_SOCKET_INVALID)
    {
        OpcUa_P_RawSocket_Close(pSocket->rawSocket);
        pSocket->rawSocket = OPCUA_P_SOCKET_INVALID;
    }
    OpcUa_SocketManager_UnlistPending(pManager, pSocket);
    if (pSocket->bSocketIsInUse)
    {
        OpcUa_SocketManager_Unuse(pManager, pSocket);
        pManager->uHeldFreed += pSocket->uHolds > 0 ? 1u : 0u;
    }
    pSocket->bInvalidSocket = OpcUa_True;
    pSocket->bSocketIsInUse = OpcUa_False;
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
}

/* Makes a taken record a ready socket of the owner. */
static OpcUa_Void OpcUa_SocketManager_ActivateSocket(OpcUa_InternalSocket* pSocket,
                                                    OpcUa_Int32 iDescriptor,
                                                    OpcUa_UInt16 uFlags,
                                                    OpcUa_UInt16 uPort,
                                                    OpcUa_Socket_EventCallback* pfnEventCallback,
                                                    OpcUa_Void* pUserData)
{
    OpcUa_P_Mutex_LockImp(pSocket->pManager->pMutex);
    pSocket->rawSocket = iDescriptor;
    pSocket->Flags = uFlags;
    pSocket->usPort = uPort;
    pSocket->pfnEventCallback = pfnEventCallback;
    pSocket->pvUserData = pUserData;
    pSocket->nLastActivity = OpcUa_P_Socket_Now();
    pSocket->bInvalidSocket = OpcUa_False;
    OpcUa_P_Mutex_UnlockImp(pSocket->pManager->pMutex);
}

OpcUa_StatusCode OpcUa_P_SocketManager_InterruptLoop(OpcUa_InternalSocketManager* pManager, OpcUa_UInt32 uEvent)
{
    OpcUa_Boolean bWake = OpcUa_False;
    OpcUa_Byte signalByte = 0;

    if (uEvent == OPCUA_SOCKET_NO_EVENT)
    {
        return OpcUa_BadInternalError;
    }
    if (pManager == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    if ((pManager->uintPendingEvents & uEvent) != uEvent)
    {
        pManager->uintPendingEvents |= uEvent;
        bWake = OpcUa_True;
    }
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);

    /* A full signal pair already holds a wake-up, so a failed write loses
     * nothing. */
    if (bWake)
    {
        (void)OpcUa_P_RawSocket_Write(pManager->iSignalSocket, &signalByte, 1);
    }
    return OpcUa_Good;
}

/* Accepts the listener's pending connection into pRecord. Without a record
 * the connection is accepted and closed at once. */
static OpcUa_StatusCode OpcUa_Socket_HandleAcceptEvent(OpcUa_InternalSocket* pListener, OpcUa_InternalSocket* pRecord)
{
    OpcUa_Int32 iAccepted = OpcUa_P_RawSocket_Accept(pListener->rawSocket, OpcUa_True);

    if (pRecord == OpcUa_Null)
    {
        if (iAccepted != OPCUA_P_SOCKET_INVALID)
        {
            OpcUa_P_RawSocket_Close(iAccepted);
        }
        return OpcUa_BadMaxConnectionsReached;
    }
    if (iAccepted != OPCUA_P_SOCKET_INVALID && OpcUa_IsBad(OpcUa_P_RawSocket_SetBlockMode(iAccepted, OpcUa_False)))
    {
        OpcUa_P_RawSocket_Close(iAccepted);
        iAccepted = OPCUA_P_SOCKET_INVALID;
    }
    if (iAccepted == OPCUA_P_SOCKET_INVALID)
    {
        OpcUa_SocketManager_ReleaseSocket(pRecord);
        return OpcUa_BadCommunicationError;
    }
    OpcUa_SocketManager_ActivateSocket(pRecord, iAccepted, OPCUA_P_SOCKET_MASK_ACCEPTED, pListener->usPort,
                                       pListener->pfnEventCallback, pListener->pvUserData);
    pRecord->nTimeout = pListener->pManager->nAcceptedSocketTimeout;
    pRecord->bAwaitingHandshake = pListener->pManager->bHandshakes;
    pRecord->nHandshakeTimeout = pListener->pManager->nHandshakeTimeout;
    pRecord->nAccepted = pRecord->nLastActivity;
    pRecord->nProgress = pRecord->nAccepted;
    if (pRecord->bAwaitingHandshake)
    {
        OpcUa_SocketManager_ListPending(pListener->pManager, pRecord);
    }
    return OpcUa_Good;
}

static OpcUa_StatusCode OpcUa_Socket_HandleEvent(OpcUa_InternalSocket* pSocket, OpcUa_UInt32 uEvent);

/* Whether a full manager may make room with the socket for a new
 * connection: accepted, its owner's handshake still awaited and its peer
 * not yet introduced. An introduced one is its owner's to drop: its peer
 * may be waiting for the owner's answer. Called with the mutex held. */
static OpcUa_Boolean OpcUa_SocketManager_MayEvict(const OpcUa_InternalSocket* pSocket)
{
    return OpcUa_P_Socket_RunsAgainstHandshake(pSocket)
                   && (pSocket->Flags & (OPCUA_P_SOCKET_FLAG_CLOSING | OPCUA_P_SOCKET_FLAG_IN_CALLBACK
                                         | OPCUA_P_SOCKET_FLAG_INTRODUCED))
                          == 0
                   && pSocket->uHolds == 0
               ? OpcUa_True
               : OpcUa_False;
}

/* Whether a record in use is being closed: the loop frees it in this pass.
 * Called with the mutex held. */
static OpcUa_Boolean OpcUa_SocketManager_AnyClosing(const OpcUa_InternalSocketManager* pManager)
{
    OpcUa_UInt32 uPosition = 0;

    for (uPosition = 0; uPosition < pManager->uInUseCount; ++uPosition)
    {
        if ((pManager->pSockets[pManager->pInUse[uPosition]].Flags & OPCUA_P_SOCKET_FLAG_CLOSING) != 0)
        {
            return OpcUa_True;
        }
    }
    return OpcUa_False;
}

/* What a connection waiting to be accepted finds (only managers that await
 * handshakes make room or let it wait):
 * - a free record (Now, no victim);
 * - the socket accepted first among those that may be evicted whose peers
 *   have sent nothing, read or waiting unread, once past the newcomer's
 *   grace (Now, that victim);
 * - a socket being closed, which the pass frees, or a record freed that a
 *   writer still holds, which its release frees (Soon: the connection waits
 *   in the listening socket's backlog for the next pass);
 * - of those past the grace whose bytes have all been read, the one longest
 *   without progress, by when its latest bytes were read (Now, that
 *   victim): no trickle of peers that each send a byte holds the door;
 * - one whose bytes wait unread: the loop reads them in its next pass, which
 *   may complete a Hello the owner answers or refuses with a reason (Soon);
 * - only then one still within its grace, the one longest without progress
 *   (its accept while it has sent nothing), so that a flood faster than the
 *   grace still keeps no newcomer waiting (Now, that victim);
 * - nothing that changes soon (None: accepted and closed at once).
 * A socket just accepted is thus spared however late the loop reads the
 * bytes of the others. The list runs in the order of the accepts, so the
 * sockets within their grace come last; a socket's unread bytes are asked
 * for only while it would be the victim. Sockets no longer awaiting their
 * handshake leave the list on the way. Called with the mutex held. */
static OpcUa_SocketManager_Room OpcUa_SocketManager_FindRoom(OpcUa_InternalSocketManager* pManager,
                                                           OpcUa_InternalSocket** ppVictim)
{
    OpcUa_InternalSocket* pSocket = pManager->pOldestPending;
    OpcUa_InternalSocket* pStalled = OpcUa_Null;
    OpcUa_UInt32 uStalledProgress = 0;
    OpcUa_UInt32 uNow = 0;
    OpcUa_Boolean bInGrace = OpcUa_False;
    OpcUa_Boolean bUnread = OpcUa_False;

    *ppVictim = OpcUa_Null;
    if (pManager->uInUseCount + pManager->uHeldFreed < pManager->uintMaxSockets)
    {
        return OpcUa_SocketManager_Room_Now;
    }
    uNow = OpcUa_P_Socket_Now();
    while (pSocket != OpcUa_Null)
    {
        OpcUa_InternalSocket* pNewer = pSocket->pNewerPending;

        if (!OpcUa_P_Socket_RunsAgainstHandshake(pSocket)
            || (pSocket->Flags & OPCUA_P_SOCKET_FLAG_INTRODUCED) != 0)
        {
            /* For good: neither comes back before the record is freed. */
            OpcUa_SocketManager_UnlistPending(pManager, pSocket);
        }
        else if (OpcUa_SocketManager_MayEvict(pSocket))
        {
            OpcUa_UInt32 uProgress = 0;

            if (!bInGrace
                && (OpcUa_Int32)(uNow - pSocket->nAccepted) < (OpcUa_Int32)OPCUA_P_SOCKETMANAGER_NEWCOMER_GRACE)
            {
                if (pStalled != OpcUa_Null || bUnread)
                {
                    break;
                }
                bInGrace = OpcUa_True;
            }
            if (!bInGrace && !OpcUa_P_Socket_HasSpoken(pSocket))
            {
                *ppVictim = pSocket;
                return OpcUa_SocketManager_Room_Now;
            }
            uProgress = pSocket->bPeerSpoke ? pSocket->nProgress : pSocket->nAccepted;
            if (pStalled == OpcUa_Null || (OpcUa_Int32)(uProgress - uStalledProgress) < 0)
            {
                /* Its bytes are read in the next pass only while its owner
                 * reads. */
                if ((pSocket->Flags & OPCUA_SOCKET_READ_EVENT) != 0 && OpcUa_P_RawSocket_HasInput(pSocket->rawSocket))
                {
                    bUnread = OpcUa_True;
                }
                else
                {
                    pStalled = pSocket;
                    uStalledProgress = uProgress;
                }
            }
        }
        pSocket = pNewer;
    }
    if (pManager->uHeldFreed > 0 || OpcUa_SocketManager_AnyClosing(pManager))
    {
        return OpcUa_SocketManager_Room_Soon;
    }
    if (pStalled != OpcUa_Null)
    {
        *ppVictim = pStalled;
        return OpcUa_SocketManager_Room_Now;
    }
    return bUnread ? OpcUa_SocketManager_Room_Soon : OpcUa_SocketManager_Room_None;
}

/* Makes room for a connection in a full manager with the victim
 * OpcUa_SocketManager_FindRoom chose: it gets TIMEOUT and its record is
 * freed and taken again. Its descriptor is handed back still open, so that
 * the new connection cannot take its number while the loop's pass still
 * holds readiness for it; the caller closes it. */
static OpcUa_InternalSocket* OpcUa_SocketManager_EvictPendingSocket(OpcUa_InternalSocketManager* pManager,
                                                                   OpcUa_InternalSocket* pVictim,
                                                                   OpcUa_Int32* piDescriptor)
{
    OpcUa_Trace(OPCUA_TRACE_LEVEL_INFO,
                "OpcUa_SocketManager_EvictPendingSocket: manager full, socket %p not yet introduced makes room (%s)\n",
                (OpcUa_Void*)pVictim, pVictim->bPeerSpoke ? "its bytes stopped" : "silent");
    pVictim->Flags |= OPCUA_P_SOCKET_FLAG_GIVING_WAY;
    OpcUa_Socket_HandleEvent(pVictim, OPCUA_SOCKET_TIMEOUT_EVENT);
    if ((pVictim->Flags & OPCUA_P_SOCKET_FLAG_CLOSING) == 0)
    {
        (void)OpcUa_P_RawSocket_Shutdown(pVictim->rawSocket, SHUT_RDWR);
    }
    *piDescriptor = pVictim->rawSocket;
    pVictim->rawSocket = OPCUA_P_SOCKET_INVALID;
    OpcUa_SocketManager_ReleaseSocket(pVictim);
    return OpcUa_SocketManager_FindFreeSocket(pManager, OpcUa_False);
}

/* Handles one event of a socket and calls its owner. Called with the
 * manager's mutex held once; the mutex is released during the callback so
 * that the owner may use every socket operation. */
static OpcUa_StatusCode OpcUa_Socket_HandleEvent(OpcUa_InternalSocket* pSocket, OpcUa_UInt32 uEvent)
{
    OpcUa_InternalSocketManager* pManager = pSocket->pManager;
    OpcUa_InternalSocket* pTarget = pSocket;
    OpcUa_Socket_EventCallback* pfnEventCallback = OpcUa_Null;
    OpcUa_Int32 iEvicted = OPCUA_P_SOCKET_INVALID;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    pSocket->nLastActivity = OpcUa_P_Socket_Now();
    switch (uEvent)
    {
    case OPCUA_SOCKET_READ_EVENT:
        /* Armed again by the owner's next read. */
        pSocket->Flags &= (OpcUa_UInt16)~OPCUA_SOCKET_READ_EVENT;
        break;
    case OPCUA_SOCKET_WRITE_EVENT:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Socket_HandleEvent: OPCUA_SOCKET_WRITE_EVENT\n");
        pSocket->Flags &= (OpcUa_UInt16)~OPCUA_SOCKET_WRITE_EVENT;
        break;
    case OPCUA_SOCKET_CLOSE_EVENT:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Socket_HandleEvent: OPCUA_SOCKET_CLOSE_EVENT\n");
        break;
    case OPCUA_SOCKET_EXCEPT_EVENT:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Socket_HandleEvent: OPCUA_SOCKET_EXCEPT_EVENT\n");
        break;
    case OPCUA_SOCKET_TIMEOUT_EVENT:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Socket_HandleEvent: OPCUA_SOCKET_TIMEOUT_EVENT\n");
        /* The owner hears of its deadline once. */
        pSocket->nDeadline = 0;
        break;
    case OPCUA_SOCKET_CONNECT_EVENT:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Socket_HandleEvent: OPCUA_SOCKET_CONNECT_EVENT\n");
        OpcUa_P_RawSocket_GetLocalInfo(pSocket->rawSocket, OpcUa_Null, &pSocket->usPort);
        pSocket->Flags &= (OpcUa_UInt16)~OPCUA_SOCKET_CONNECT_EVENT;
        break;
    case OPCUA_SOCKET_ACCEPT_EVENT:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Socket_HandleEvent: OPCUA_SOCKET_ACCEPT_EVENT\n");
        pTarget = OpcUa_SocketManager_FindFreeSocket(pManager, OpcUa_False);
        if (pTarget == OpcUa_Null && pManager->bHandshakes)
        {
            OpcUa_InternalSocket* pVictim = OpcUa_Null;

            if (OpcUa_SocketManager_FindRoom(pManager, &pVictim) == OpcUa_SocketManager_Room_Soon)
            {
                /* Left in the backlog for the next pass. */
                return OpcUa_BadMaxConnectionsReached;
            }
            if (pVictim != OpcUa_Null)
            {
                pTarget = OpcUa_SocketManager_EvictPendingSocket(pManager, pVictim, &iEvicted);
            }
        }
        uStatus = OpcUa_Socket_HandleAcceptEvent(pSocket, pTarget);
        if (iEvicted != OPCUA_P_SOCKET_INVALID)
        {
            OpcUa_P_RawSocket_Close(iEvicted);
        }
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        break;
    default:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_Socket_HandleEvent: Unknown event!\n");
        break;
    }

    pfnEventCallback = pSocket->pfnEventCallback;
    if (pfnEventCallback == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Socket_HandleEvent: pfnEventCallback is OpcUa_Null\n");
        return OpcUa_Good;
    }
    {
        OpcUa_Void* pUserData = pSocket->pvUserData;
        OpcUa_UInt16 uPort = pSocket->usPort;

        pSocket->Flags |= OPCUA_P_SOCKET_FLAG_IN_CALLBACK;
        OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
        pfnEventCallback((OpcUa_Socket)pTarget, uEvent, pUserData, uPort, OpcUa_False);
        OpcUa_P_Mutex_LockImp(pManager->pMutex);
        pSocket->Flags &= (OpcUa_UInt16)~OPCUA_P_SOCKET_FLAG_IN_CALLBACK;
    }
    return OpcUa_Good;
}

/* The poll events that stand for a socket's watched events. */
static short OpcUa_P_SocketManager_WaitEvents(OpcUa_UInt16 uFlags)
{
    short iEvents = 0;

    /* The peer's close is learnt here, where every socket is waited on
     * anyway, not by a question per message. */
    if ((uFlags & OPCUA_SOCKET_READ_EVENT) != 0)
    {
        iEvents |= POLLIN | POLLRDHUP;
    }
    /* While connecting, the connect's completion shows as writability. */
    if ((uFlags & (OPCUA_SOCKET_CONNECT_EVENT | OPCUA_SOCKET_WRITE_EVENT)) != 0)
    {
        iEvents |= POLLOUT;
    }
    if ((uFlags & OPCUA_SOCKET_EXCEPT_EVENT) != 0)
    {
        iEvents |= POLLPRI;
    }
    return iEvents;
}

/* Lists every ready record (element 0 included) the loop waits on. */
static OpcUa_Void OpcUa_P_SocketManager_PrepareWait(OpcUa_InternalSocketManager* pManager,
                                                   OpcUa_P_SocketManager_Pass* pPass)
{
    OpcUa_UInt32 uPosition = 0;
    OpcUa_Boolean bAcceptLater = OpcUa_False;
    OpcUa_InternalSocket* pVictim = OpcUa_Null;

    pPass->uWaitCount = 0;
    pPass->uInUseCount = 0;
    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    /* While a new connection would only wait for the sockets about to
     * free or speak, which end the wait themselves, the listening socket's
     * readiness would end every wait at once. */
    bAcceptLater = pManager->bHandshakes
                           && OpcUa_SocketManager_FindRoom(pManager, &pVictim) == OpcUa_SocketManager_Room_Soon
                       ? OpcUa_True
                       : OpcUa_False;
    for (uPosition = 0; uPosition < pManager->uInUseCount; ++uPosition)
    {
        OpcUa_UInt32 uIndex = pManager->pInUse[uPosition];
        const OpcUa_InternalSocket* pSocket = &pManager->pSockets[uIndex];
        short iEvents = 0;
        OpcUa_Boolean bClosing = OpcUa_False;

        pPass->aReady[uIndex] = 0;
        pPass->aDescriptor[uIndex] = OPCUA_P_SOCKET_INVALID;
        __atomic_store_n(&pManager->pSockets[uIndex].bWatched, OpcUa_False, __ATOMIC_RELEASE);
        if (pSocket->bInvalidSocket)
        {
            continue;
        }
        pPass->aInUse[pPass->uInUseCount++] = uIndex;
        iEvents = OpcUa_P_SocketManager_WaitEvents(pSocket->Flags);
        if (bAcceptLater && (pSocket->Flags & OPCUA_P_SOCKET_FLAG_LISTENING) != 0)
        {
            iEvents &= (short)~POLLIN;
        }
        bClosing = (pSocket->Flags & OPCUA_P_SOCKET_FLAG_CLOSING) != 0 ? OpcUa_True : OpcUa_False;
        /* A closing socket is waited on whatever it watches: its shut-down
         * wakes the loop, which then frees it. */
        if (!bClosing && (iEvents == 0 || (pSocket->bHungUp && (iEvents & (POLLIN | POLLOUT)) == 0)))
        {
            continue;
        }
        pPass->aWait[pPass->uWaitCount].fd = pSocket->rawSocket;
        pPass->aWait[pPass->uWaitCount].events = iEvents;
        pPass->aWait[pPass->uWaitCount].revents = 0;
        pPass->aElement[pPass->uWaitCount] = uIndex;
        pPass->aDescriptor[uIndex] = pSocket->rawSocket;
        __atomic_store_n(&pManager->pSockets[uIndex].bWatched, (iEvents & POLLRDHUP) != 0 ? OpcUa_True : OpcUa_False,
                         __ATOMIC_RELEASE);
        ++pPass->uWaitCount;
    }
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
}

/* Sorts what the wait found into the three sets the way select reports
 * them: hang-ups and errors make a socket readable and writable. */
static OpcUa_Void OpcUa_P_SocketManager_CollectReady(OpcUa_InternalSocketManager* pManager,
                                                    OpcUa_P_SocketManager_Pass* pPass)
{
    OpcUa_UInt32 uEntry = 0;

    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    for (uEntry = 0; uEntry < pPass->uWaitCount; ++uEntry)
    {
        const struct pollfd* pWait = &pPass->aWait[uEntry];
        OpcUa_UInt32 uIndex = pPass->aElement[uEntry];
        short iReturned = pWait->revents;
        OpcUa_Byte uReady = 0;

        if ((iReturned & POLLNVAL) != 0)
        {
            iReturned |= POLLERR;
        }
        if ((iReturned & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
        {
            __atomic_store_n(&pManager->pSockets[uIndex].bPeerEnded, OpcUa_True, __ATOMIC_RELEASE);
        }
        if ((pWait->events & POLLIN) != 0 && (iReturned & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0)
        {
            uReady |= OPCUA_P_SOCKET_READY_READ;
        }
        if ((pWait->events & POLLOUT) != 0 && (iReturned & (POLLOUT | POLLERR)) != 0)
        {
            uReady |= OPCUA_P_SOCKET_READY_WRITE;
        }
        if ((pWait->events & POLLPRI) != 0 && (iReturned & POLLPRI) != 0)
        {
            uReady |= OPCUA_P_SOCKET_READY_EXCEPT;
        }
        if (uReady == 0 && (iReturned & (POLLHUP | POLLERR)) != 0)
        {
            pManager->pSockets[uIndex].bHungUp = OpcUa_True;
        }
        pPass->aReady[uIndex] = uReady;
    }
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
}

/* Empties the signal socket and takes the pending interrupts: GoodCallAgain
 * when the loop must rebuild its wait, GoodShutdownEvent when it must stop
 * (that one stays pending), else Good. */
static OpcUa_StatusCode OpcUa_P_SocketManager_TakeInterrupts(OpcUa_InternalSocketManager* pManager)
{
    OpcUa_Byte drain[OPCUA_P_SOCKETMANAGER_SIGNAL_DRAIN];
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    (void)OpcUa_P_RawSocket_Read(pManager->pSockets[0].rawSocket, drain, sizeof(drain));
    if ((pManager->uintPendingEvents & OPCUA_SOCKET_RENEWLOOP_EVENT) != 0)
    {
        pManager->uintPendingEvents &= ~OPCUA_SOCKET_RENEWLOOP_EVENT;
        uStatus = OpcUa_GoodCallAgain;
    }
    if ((pManager->uintPendingEvents & OPCUA_SOCKET_SHUTDOWN_EVENT) != 0)
    {
        uStatus = OpcUa_GoodShutdownEvent;
    }
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
    return uStatus;
}

/* The event a ready socket gets from one set, or NO_EVENT. */
static OpcUa_UInt32 OpcUa_P_SocketManager_ReadyEvent(OpcUa_InternalSocket* pSocket, OpcUa_Byte uSet)
{
    OpcUa_UInt16 uFlags = pSocket->Flags;

    switch (uSet)
    {
    case OPCUA_P_SOCKET_READY_EXCEPT:
        return (uFlags & OPCUA_SOCKET_EXCEPT_EVENT) != 0 ? OPCUA_SOCKET_EXCEPT_EVENT : OPCUA_SOCKET_NO_EVENT;
    case OPCUA_P_SOCKET_READY_WRITE:
        if ((uFlags & OPCUA_SOCKET_CONNECT_EVENT) != 0)
        {
            if (OpcUa_P_RawSocket_GetPendingError(pSocket->rawSocket) == 0)
            {
                return OPCUA_SOCKET_CONNECT_EVENT;
            }
            /* A failed connect is over: watching for its completion again
             * would report it on every pass until the owner closes. */
            pSocket->Flags &= (OpcUa_UInt16)~OPCUA_SOCKET_CONNECT_EVENT;
            return OPCUA_SOCKET_EXCEPT_EVENT;
        }
        return (uFlags & OPCUA_SOCKET_WRITE_EVENT) != 0 ? OPCUA_SOCKET_WRITE_EVENT : OPCUA_SOCKET_NO_EVENT;
    default:
        if ((uFlags & OPCUA_SOCKET_READ_EVENT) == 0)
        {
            return OPCUA_SOCKET_NO_EVENT;
        }
        return (uFlags & OPCUA_P_SOCKET_FLAG_LISTENING) != 0 ? OPCUA_SOCKET_ACCEPT_EVENT : OPCUA_SOCKET_READ_EVENT;
    }
}

/* Silent past the idle time-out, not established within the handshake
 * time-out, which counts from the accept so that trickling bytes do not
 * extend it, or past the owner's deadline while none of the peer's bytes
 * wait to be read: bytes that came while the loop ran late show that the
 * peer is still sending, and their read event lets the owner decide. */
static OpcUa_Boolean OpcUa_P_SocketManager_IsTimedOut(const OpcUa_InternalSocket* pSocket, OpcUa_Boolean bReadable)
{
    OpcUa_UInt32 uNow = OpcUa_P_Socket_Now();

    if (pSocket->nTimeout > 0 && (OpcUa_Int32)(uNow - pSocket->nLastActivity) > pSocket->nTimeout)
    {
        return OpcUa_True;
    }
    if (!bReadable && pSocket->nDeadline > 0 && (OpcUa_Int32)(uNow - pSocket->nDeadlineSet) > pSocket->nDeadline)
    {
        return OpcUa_True;
    }
    return pSocket->bAwaitingHandshake && pSocket->nHandshakeTimeout > 0
                   && (OpcUa_Int32)(uNow - pSocket->nAccepted) > pSocket->nHandshakeTimeout
               ? OpcUa_True
               : OpcUa_False;
}

/* Delivers one set's events in element order (the except pass also serves
 * idle time-outs), then frees the records whose sockets were closed. Called
 * with the mutex held once. */
static OpcUa_Void OpcUa_P_SocketManager_Dispatch(OpcUa_InternalSocketManager* pManager,
                                                 OpcUa_P_SocketManager_Pass* pPass,
                                                 OpcUa_Byte uSet)
{
    OpcUa_UInt32 uPosition = 0;

    for (uPosition = 0; uPosition < pPass->uInUseCount; ++uPosition)
    {
        OpcUa_UInt32 uIndex = pPass->aInUse[uPosition];
        OpcUa_InternalSocket* pSocket = &pManager->pSockets[uIndex];
        OpcUa_UInt32 uEvent = OPCUA_SOCKET_NO_EVENT;
        OpcUa_Byte uReady = 0;

        if (uIndex == 0 || !pSocket->bSocketIsInUse || pSocket->bInvalidSocket
            || (pSocket->Flags & OPCUA_P_SOCKET_FLAG_CLOSING) != 0)
        {
            continue;
        }
        uReady = pPass->aDescriptor[uIndex] == pSocket->rawSocket ? pPass->aReady[uIndex] : 0;
        if ((uReady & uSet) != 0)
        {
            uEvent = OpcUa_P_SocketManager_ReadyEvent(pSocket, uSet);
        }
        else if (uSet == OPCUA_P_SOCKET_READY_EXCEPT
                 && OpcUa_P_SocketManager_IsTimedOut(
                     pSocket, (uReady & OPCUA_P_SOCKET_READY_READ) != 0 ? OpcUa_True : OpcUa_False))
        {
            uEvent = OPCUA_SOCKET_TIMEOUT_EVENT;
        }
        if (uEvent != OPCUA_SOCKET_NO_EVENT)
        {
            OpcUa_Socket_HandleEvent(pSocket, uEvent);
        }
    }

    /* Releasing a record takes it out of the indices in use, so the next
     * one moves into its position. */
    for (uPosition = 0; uPosition < pManager->uInUseCount;)
    {
        OpcUa_UInt32 uIndex = pManager->pInUse[uPosition];
        OpcUa_InternalSocket* pSocket = &pManager->pSockets[uIndex];

        if (uIndex != 0 && (pSocket->Flags & OPCUA_P_SOCKET_FLAG_CLOSING) != 0
            && (pSocket->Flags & OPCUA_P_SOCKET_FLAG_IN_CALLBACK) == 0)
        {
            OpcUa_SocketManager_ReleaseSocket(pSocket);
            pPass->aReady[uIndex] = 0;
            continue;
        }
        ++uPosition;
    }
}

/* The network loop; see OpcUa_P_SocketManager_ServeLoop. */
static OpcUa_StatusCode OpcUa_P_SocketManager_ServeLoopInternal(OpcUa_InternalSocketManager* pManager,
                                                                OpcUa_UInt32 msecTimeout,
                                                                OpcUa_Boolean bRunOnce)
{
    OpcUa_P_SocketManager_Pass* pPass = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pManager == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Too large for every thread's stack at the largest manager. */
    pPass = OpcUa_P_Memory_Alloc(sizeof(OpcUa_P_SocketManager_Pass));
    if (pPass == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    do
    {
        OpcUa_UInt32 msecWait = msecTimeout;

        /* Read each pass: the interval may be changed while the loop runs. */
        OpcUa_P_Mutex_LockImp(pManager->pMutex);
        if (msecWait > pManager->uLoopInterval)
        {
            msecWait = pManager->uLoopInterval;
        }
        OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
        OpcUa_P_SocketManager_PrepareWait(pManager, pPass);
        __atomic_store_n(&pManager->bPolling, OpcUa_True, __ATOMIC_RELEASE);
        uStatus = OpcUa_P_RawSocket_Poll(pPass->aWait, pPass->uWaitCount, msecWait);
        __atomic_store_n(&pManager->bPolling, OpcUa_False, __ATOMIC_RELEASE);
        if (OpcUa_IsBad(uStatus))
        {
            uStatus = OpcUa_BadCommunicationError;
            break;
        }
        OpcUa_P_SocketManager_CollectReady(pManager, pPass);

        uStatus = OpcUa_Good;
        if ((pPass->aReady[0] & OPCUA_P_SOCKET_READY_READ) != 0)
        {
            uStatus = OpcUa_P_SocketManager_TakeInterrupts(pManager);
            if (uStatus == OpcUa_GoodShutdownEvent)
            {
                break;
            }
        }
        if (uStatus != OpcUa_GoodCallAgain)
        {
            OpcUa_P_Mutex_LockImp(pManager->pMutex);
            OpcUa_P_SocketManager_Dispatch(pManager, pPass, OPCUA_P_SOCKET_READY_EXCEPT);
            OpcUa_P_SocketManager_Dispatch(pManager, pPass, OPCUA_P_SOCKET_READY_WRITE);
            OpcUa_P_SocketManager_Dispatch(pManager, pPass, OPCUA_P_SOCKET_READY_READ);
            OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
        }
    } while (!bRunOnce);
    OpcUa_P_Memory_Free(pPass);
    return uStatus;
}

/* The stop request, set under the mutex; bStop sets it as well. */
static OpcUa_Boolean OpcUa_P_SocketManager_IsStopRequested(OpcUa_InternalSocketManager* pManager, OpcUa_Boolean bStop)
{
    OpcUa_Boolean bStopRequested = OpcUa_False;

    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    if (bStop)
    {
        pManager->bStopRequested = OpcUa_True;
    }
    bStopRequested = pManager->bStopRequested;
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
    return bStopRequested;
}

static OpcUa_Void OpcUa_P_SocketManager_ServerLoopThread(OpcUa_Void* pArgument)
{
    OpcUa_InternalSocketManager* pManager = (OpcUa_InternalSocketManager*)pArgument;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    pManager->uNetworkThreadId = OpcUa_P_Thread_GetCurrentThreadId();
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "NetworkThread: Message Loop started...\n");
    do
    {
        uStatus = OpcUa_P_SocketManager_ServeLoopInternal(pManager, OpcUa_Infinite, OpcUa_False);
    } while (!OpcUa_P_SocketManager_IsStopRequested(pManager, uStatus == OpcUa_GoodShutdownEvent)
             && OpcUa_IsGood(uStatus));

    if (OpcUa_P_SocketManager_IsStopRequested(pManager, OpcUa_False))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "NetworkThread: Stopped by stop flag.\n");
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "NetworkThread: Stopped by error.\n");
    }
    OPENSSL_thread_stop();
}

/* Frees a manager whose network thread has ended (or never ran): closes
 * every descriptor without telling the owners. */
static OpcUa_Void OpcUa_P_SocketManager_Free(OpcUa_InternalSocketManager* pManager)
{
    OpcUa_UInt32 uIndex = 0;

    if (pManager->pSockets != OpcUa_Null)
    {
        for (uIndex = 0; uIndex < pManager->uintMaxSockets; ++uIndex)
        {
            if (pManager->pSockets[uIndex].rawSocket != OPCUA_P_SOCKET_INVALID)
            {
                OpcUa_P_RawSocket_Close(pManager->pSockets[uIndex].rawSocket);
            }
        }
        OpcUa_P_Memory_Free(pManager->pSockets);
    }
    if (pManager->pInUse != OpcUa_Null)
    {
        OpcUa_P_Memory_Free(pManager->pInUse);
    }
    if (pManager->iSignalSocket != OPCUA_P_SOCKET_INVALID)
    {
        OpcUa_P_RawSocket_Close(pManager->iSignalSocket);
    }
    OpcUa_P_Thread_Delete(&pManager->pThread);
    OpcUa_P_Mutex_DeleteImp(&pManager->pMutex);
    OpcUa_P_Memory_Free(pManager);
}

/* Element 0 becomes the read end of a local socket pair whose write end
 * wakes the loop. */
static OpcUa_StatusCode OpcUa_P_SocketManager_CreateSignalSocket(OpcUa_InternalSocketManager* pManager)
{
    OpcUa_InternalSocket* pSignal = OpcUa_SocketManager_FindFreeSocket(pManager, OpcUa_True);
    OpcUa_Int32 iReadEnd = OPCUA_P_SOCKET_INVALID;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSignal == OpcUa_Null)
    {
        return OpcUa_BadResourceUnavailable;
    }
    uStatus = OpcUa_P_RawSocket_CreateSocketPair(&iReadEnd, &pManager->iSignalSocket);
    if (OpcUa_IsGood(uStatus))
    {
        /* Stored at once, so that a failure below closes it with the rest. */
        pSignal->rawSocket = iReadEnd;
        uStatus = OpcUa_P_RawSocket_SetBlockMode(iReadEnd, OpcUa_False);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_RawSocket_SetBlockMode(pManager->iSignalSocket, OpcUa_False);
    }
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_SocketManager_ActivateSocket(pSignal, iReadEnd, OPCUA_P_SOCKET_MASK_SIGNAL, 0, OpcUa_Null, OpcUa_Null);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_P_SocketManager_Create(OpcUa_SocketManager* phManager,
                                              OpcUa_UInt32 uSocketCount,
                                              OpcUa_UInt32 uFlags)
{
    OpcUa_InternalSocketManager* pManager = OpcUa_Null;
    OpcUa_UInt32 uElements = uSocketCount + 1u;
    OpcUa_UInt32 uIndex = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (uFlags > OPCUA_P_SOCKETMANAGER_MAX_FLAGS || uElements > OPCUA_P_SOCKETMANAGER_MAX_SOCKETS
        || phManager == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (uElements == 0)
    {
        uElements = OPCUA_P_SOCKETMANAGER_MAX_SOCKETS;
    }
    /* A manager larger than the process's descriptors allow would meet a
     * failing accept with a connection left waiting, over and over: it
     * keeps to half of them, leaving the rest to the process. */
    if (uElements > OpcUa_P_RawSocket_DescriptorLimit() / 2u && OpcUa_P_RawSocket_DescriptorLimit() / 2u >= 2u)
    {
        uElements = OpcUa_P_RawSocket_DescriptorLimit() / 2u;
    }
    *phManager = OpcUa_Null;

    pManager = OpcUa_P_Memory_Alloc(sizeof(OpcUa_InternalSocketManager));
    if (pManager == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memset(pManager, 0, sizeof(*pManager));
    pManager->iSignalSocket = OPCUA_P_SOCKET_INVALID;
    pManager->uCreationFlags = uFlags;
    pManager->nAcceptedSocketTimeout = (OpcUa_Int32)OPCUA_P_SOCKETMANAGER_ACCEPTED_SOCKET_TIMEOUT;
    pManager->uLoopInterval = OPCUA_P_SOCKETMANAGER_MAX_LOOP_WAIT;

    uStatus = OpcUa_P_Mutex_CreateImp(&pManager->pMutex);
    if (OpcUa_IsGood(uStatus))
    {
        pManager->pSockets = OpcUa_P_Memory_Alloc(uElements * sizeof(OpcUa_InternalSocket));
        pManager->pInUse = OpcUa_P_Memory_Alloc(uElements * sizeof(OpcUa_UInt32));
        if (pManager->pSockets == OpcUa_Null || pManager->pInUse == OpcUa_Null)
        {
            uStatus = OpcUa_BadOutOfMemory;
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        memset(pManager->pSockets, 0, uElements * sizeof(OpcUa_InternalSocket));
        for (uIndex = 0; uIndex < uElements; ++uIndex)
        {
            pManager->pSockets[uIndex].rawSocket = OPCUA_P_SOCKET_INVALID;
            pManager->pSockets[uIndex].bInvalidSocket = OpcUa_True;
            pManager->pSockets[uIndex].pManager = pManager;
        }
        pManager->uintMaxSockets = uElements;
        uStatus = OpcUa_P_SocketManager_CreateSignalSocket(pManager);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_Thread_Create(&pManager->pThread);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_Thread_Start(pManager->pThread, OpcUa_P_SocketManager_ServerLoopThread, pManager);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_P_SocketManager_Free(pManager);
        return uStatus;
    }
    *phManager = pManager;
    return OpcUa_Good;
}

OpcUa_Void OpcUa_P_SocketManager_Delete(OpcUa_SocketManager* phManager)
{
    OpcUa_InternalSocketManager* pManager = OpcUa_Null;
    OpcUa_Boolean bOwnThread = OpcUa_False;
    OpcUa_Boolean bFree = OpcUa_False;
    OpcUa_UInt32 uIndex = 0;

    if (phManager == OpcUa_Null || *phManager == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_SocketManager_Delete: Invalid Socket Manager!\n");
        return;
    }
    pManager = (OpcUa_InternalSocketManager*)*phManager;
    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    bOwnThread = pManager->uNetworkThreadId == OpcUa_P_Thread_GetCurrentThreadId() ? OpcUa_True : OpcUa_False;
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
    /* The network thread cannot wait for its own end, and freeing the
     * manager under its running loop would pull the floor from under it. */
    if (bOwnThread)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                             "OpcUa_SocketManager_Delete: Called on the manager's own network thread!\n");
        return;
    }
    OpcUa_P_SocketManager_IsStopRequested(pManager, OpcUa_True);
    OpcUa_P_SocketManager_InterruptLoop(pManager, OPCUA_SOCKET_SHUTDOWN_EVENT);
    if (pManager->pThread == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_SocketManager_Delete: Invalid Thread Handle!\n");
        return;
    }
    OpcUa_P_Thread_Delete(&pManager->pThread);

    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    for (uIndex = 0; uIndex < pManager->uintMaxSockets; ++uIndex)
    {
        OpcUa_InternalSocket* pSocket = &pManager->pSockets[uIndex];

        if (pSocket->bSocketIsInUse && (pSocket->Flags & OPCUA_P_SOCKET_FLAG_CLOSING) == 0)
        {
            OpcUa_Socket_HandleEvent(pSocket, OPCUA_SOCKET_CLOSE_EVENT);
        }
        if (pSocket->bSocketIsInUse)
        {
            OpcUa_SocketManager_ReleaseSocket(pSocket);
        }
    }
    /* A writer that holds a socket finds it closed, not freed. */
    pManager->bDeleted = OpcUa_True;
    bFree = pManager->uHolds == 0 ? OpcUa_True : OpcUa_False;
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);

    if (bFree)
    {
        OpcUa_P_SocketManager_Free(pManager);
    }
    *phManager = OpcUa_Null;
}

OpcUa_StatusCode OpcUa_P_Socket_Hold(OpcUa_Socket hSocket)
{
    OpcUa_InternalSocket* pSocket = (OpcUa_InternalSocket*)hSocket;
    OpcUa_InternalSocketManager* pManager = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_BadDisconnect;

    if (pSocket == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pManager = pSocket->pManager;
    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    if (pSocket->bSocketIsInUse && !pSocket->bInvalidSocket && !pManager->bDeleted)
    {
        ++pSocket->uHolds;
        ++pManager->uHolds;
        uStatus = OpcUa_Good;
    }
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
    return uStatus;
}

OpcUa_Void OpcUa_P_Socket_Release(OpcUa_Socket hSocket)
{
    OpcUa_InternalSocket* pSocket = (OpcUa_InternalSocket*)hSocket;
    OpcUa_InternalSocketManager* pManager = OpcUa_Null;
    OpcUa_Boolean bFree = OpcUa_False;
    OpcUa_Boolean bWake = OpcUa_False;

    if (pSocket == OpcUa_Null)
    {
        return;
    }
    pManager = pSocket->pManager;
    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    if (pSocket->uHolds > 0)
    {
        --pSocket->uHolds;
        --pManager->uHolds;
        if (pSocket->uHolds == 0 && !pSocket->bSocketIsInUse)
        {
            --pManager->uHeldFreed;
            /* A connection may wait in the backlog for this record. */
            bWake = pManager->bDeleted ? OpcUa_False : OpcUa_True;
        }
    }
    bFree = pManager->bDeleted && pManager->uHolds == 0 ? OpcUa_True : OpcUa_False;
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
    if (bWake)
    {
        OpcUa_P_SocketManager_InterruptLoop(pManager, OPCUA_SOCKET_RENEWLOOP_EVENT);
    }
    /* Deleted, the manager has no thread and no owner left: the last
     * holder is the only one still looking at it. */
    if (bFree)
    {
        OpcUa_P_SocketManager_Free(pManager);
    }
}

/* What CreateServer and CreateClient do first: check the arguments, refuse
 * "https:" (no TLS is done here, so a URL that promises it is not served in
 * clear), parse the URL (a client needs a port other than 0, which is a
 * listener's "any free port") and take a free record. On success the
 * caller owns the host text and the record. */
static OpcUa_StatusCode OpcUa_P_SocketManager_TakeSocketForUrl(OpcUa_InternalSocketManager* pManager,
                                                               const OpcUa_CharA* szUrl,
                                                               OpcUa_Socket* phSocket,
                                                               OpcUa_Boolean bListening,
                                                               const OpcUa_CharA* szCaller,
                                                               OpcUa_StringA* pszHost,
                                                               OpcUa_UInt16* puPort,
                                                               OpcUa_InternalSocket** ppSocket)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pManager == OpcUa_Null || szUrl == OpcUa_Null || phSocket == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (strncmp(szUrl, "https:", 6) == 0)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "%s: \"https:\" URLs are not supported (no TLS): %s\n",
                             szCaller, szUrl);
        return OpcUa_BadNotSupported;
    }
    uStatus = OpcUa_P_ParseUrl(szUrl, pszHost, puPort, OpcUa_Null);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    if (!bListening && *puPort == 0)
    {
        OpcUa_P_Memory_Free(*pszHost);
        *pszHost = OpcUa_Null;
        return OpcUa_BadSyntaxError;
    }
    *phSocket = OpcUa_Null;
    *ppSocket = OpcUa_SocketManager_FindFreeSocket(pManager, OpcUa_False);
    if (*ppSocket == OpcUa_Null)
    {
        OpcUa_P_Memory_Free(*pszHost);
        *pszHost = OpcUa_Null;
        return OpcUa_BadMaxConnectionsReached;
    }
    return OpcUa_Good;
}

/* Puts a new descriptor into the taken record and has the loop watch it; a
 * failure gives the record back. */
static OpcUa_StatusCode OpcUa_P_SocketManager_AddSocket(OpcUa_InternalSocket* pSocket,
                                                        OpcUa_Int32 iDescriptor,
                                                        OpcUa_UInt16 uFlags,
                                                        OpcUa_UInt16 uPort,
                                                        OpcUa_Socket_EventCallback* pfnEventCallback,
                                                        OpcUa_Void* pUserData,
                                                        OpcUa_Socket* phSocket)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (iDescriptor == OPCUA_P_SOCKET_INVALID)
    {
        OpcUa_SocketManager_ReleaseSocket(pSocket);
        return OpcUa_BadCommunicationError;
    }
    OpcUa_SocketManager_ActivateSocket(pSocket, iDescriptor, uFlags, uPort, pfnEventCallback, pUserData);
    uStatus = OpcUa_P_SocketManager_InterruptLoop(pSocket->pManager, OPCUA_SOCKET_RENEWLOOP_EVENT);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_SocketManager_ReleaseSocket(pSocket);
        return uStatus;
    }
    *phSocket = (OpcUa_Socket)pSocket;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_P_SocketManager_CreateServer(OpcUa_SocketManager hManager,
                                                    const OpcUa_CharA* szUrl,
                                                    OpcUa_ByteString* pServerCertificate,
                                                    OpcUa_Key* pServerPrivateKey,
                                                    OpcUa_Void* pPkiConfig,
                                                    OpcUa_Socket_EventCallback* pfnEventCallback,
                                                    OpcUa_Void* pUserData,
                                                    OpcUa_Socket* phSocket)
{
    OpcUa_InternalSocket* pSocket = OpcUa_Null;
    OpcUa_StringA szHost = OpcUa_Null;
    OpcUa_UInt16 uPort = 0;
    OpcUa_Int32 iDescriptor = OPCUA_P_SOCKET_INVALID;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)pServerCertificate;
    (void)pServerPrivateKey;
    (void)pPkiConfig;
    uStatus = OpcUa_P_SocketManager_TakeSocketForUrl((OpcUa_InternalSocketManager*)hManager, szUrl, phSocket,
                                                     OpcUa_True,
                                                     "OpcUa_P_SocketManager_CreateServer", &szHost, &uPort, &pSocket);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* The socket listens on the address the URL names (resolved by the
     * parse), so that an endpoint for 127.0.0.1 is not reachable from
     * elsewhere. */
    iDescriptor = OpcUa_P_Socket_CreateServerAt(szHost, uPort, &uStatus);
    OpcUa_P_Memory_Free(szHost);
    /* A listener on any free port reports the one it got. */
    if (uPort == 0)
    {
        OpcUa_P_RawSocket_GetLocalInfo(iDescriptor, OpcUa_Null, &uPort);
    }
    return OpcUa_P_SocketManager_AddSocket(pSocket, iDescriptor,
                                           OPCUA_P_SOCKET_MASK_LISTENING | OPCUA_P_SOCKET_FLAG_LISTENING, uPort,
                                           pfnEventCallback, pUserData, phSocket);
}

OpcUa_StatusCode OpcUa_P_SocketManager_CreateClient(OpcUa_SocketManager hManager,
                                                    const OpcUa_CharA* szUrl,
                                                    OpcUa_UInt16 uLocalPort,
                                                    OpcUa_ByteString* pClientCertificate,
                                                    OpcUa_Key* pClientPrivateKey,
                                                    OpcUa_Void* pPkiConfig,
                                                    OpcUa_Socket_EventCallback* pfnEventCallback,
                                                    OpcUa_Socket_CertificateCallback* pfnCertificateCallback,
                                                    OpcUa_Void* pUserData,
                                                    OpcUa_Socket* phSocket)
{
    OpcUa_InternalSocket* pSocket = OpcUa_Null;
    OpcUa_StringA szHost = OpcUa_Null;
    OpcUa_UInt16 uPort = 0;
    OpcUa_Int32 iDescriptor = OPCUA_P_SOCKET_INVALID;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)pClientCertificate;
    (void)pClientPrivateKey;
    (void)pPkiConfig;
    (void)pfnCertificateCallback;
    uStatus = OpcUa_P_SocketManager_TakeSocketForUrl((OpcUa_InternalSocketManager*)hManager, szUrl, phSocket,
                                                     OpcUa_False,
                                                     "OpcUa_P_SocketManager_CreateClient", &szHost, &uPort, &pSocket);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    iDescriptor = OpcUa_P_Socket_CreateClient(uLocalPort, uPort, szHost, &uStatus);
    OpcUa_P_Memory_Free(szHost);
    /* No descriptor left for it: said as such, not as a network failure. */
    if (iDescriptor == OPCUA_P_SOCKET_INVALID && uStatus == OpcUa_BadResourceUnavailable)
    {
        OpcUa_SocketManager_ReleaseSocket(pSocket);
        return uStatus;
    }
    /* The connect's outcome arrives later as CONNECT or EXCEPT. */
    return OpcUa_P_SocketManager_AddSocket(pSocket, iDescriptor, OPCUA_P_SOCKET_MASK_CLIENT, 0, pfnEventCallback,
                                           pUserData, phSocket);
}

OpcUa_StatusCode OpcUa_P_SocketManager_SignalEvent(OpcUa_SocketManager hManager,
                                                   OpcUa_UInt32 uEvent,
                                                   OpcUa_Boolean bAllManagers)
{
    (void)bAllManagers;
    return OpcUa_P_SocketManager_InterruptLoop((OpcUa_InternalSocketManager*)hManager, uEvent);
}

OpcUa_StatusCode OpcUa_P_SocketManager_ServeLoop(OpcUa_SocketManager hManager,
                                                 OpcUa_UInt32 msecTimeout,
                                                 OpcUa_Boolean bRunOnce)
{
    return OpcUa_P_SocketManager_ServeLoopInternal((OpcUa_InternalSocketManager*)hManager, msecTimeout, bRunOnce)
           & 0xFFFF0000u;
}

/* Both time-outs of accepted sockets are set alike: bounded to what the
   manager's signed millisecond fields hold, under its mutex. */
static OpcUa_StatusCode OpcUa_P_SocketManager_SetTimeoutField(OpcUa_SocketManager hManager,
                                                              OpcUa_UInt32 msecTimeout,
                                                              size_t fieldOffset)
{
    OpcUa_InternalSocketManager* pManager = (OpcUa_InternalSocketManager*)hManager;

    if (pManager == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (msecTimeout > (OpcUa_UInt32)OpcUa_Int32_Max)
    {
        msecTimeout = (OpcUa_UInt32)OpcUa_Int32_Max;
    }
    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    *(OpcUa_Int32*)((char*)pManager + fieldOffset) = (OpcUa_Int32)msecTimeout;
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_P_SocketManager_SetAcceptedSocketTimeout(OpcUa_SocketManager hManager,
                                                                OpcUa_UInt32 msecTimeout)
{
    return OpcUa_P_SocketManager_SetTimeoutField(hManager, msecTimeout,
                                                 offsetof(OpcUa_InternalSocketManager, nAcceptedSocketTimeout));
}

OpcUa_StatusCode OpcUa_P_SocketManager_SetHandshakeTimeout(OpcUa_SocketManager hManager, OpcUa_UInt32 msecTimeout)
{
    OpcUa_InternalSocketManager* pManager = (OpcUa_InternalSocketManager*)hManager;
    OpcUa_StatusCode uStatus = OpcUa_P_SocketManager_SetTimeoutField(
        hManager, msecTimeout, offsetof(OpcUa_InternalSocketManager, nHandshakeTimeout));

    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_P_Mutex_LockImp(pManager->pMutex);
        pManager->bHandshakes = OpcUa_True;
        OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_P_SocketManager_SetLoopInterval(OpcUa_SocketManager hManager, OpcUa_UInt32 msecInterval)
{
    OpcUa_InternalSocketManager* pManager = (OpcUa_InternalSocketManager*)hManager;

    if (pManager == OpcUa_Null || msecInterval == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (msecInterval > OPCUA_P_SOCKETMANAGER_MAX_LOOP_WAIT)
    {
        msecInterval = OPCUA_P_SOCKETMANAGER_MAX_LOOP_WAIT;
    }
    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    pManager->uLoopInterval = msecInterval;
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
    /* The loop may be waiting out the old interval. */
    return OpcUa_P_SocketManager_InterruptLoop(pManager, OPCUA_SOCKET_RENEWLOOP_EVENT);
}
