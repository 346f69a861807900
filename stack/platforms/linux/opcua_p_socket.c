/*
 * Carries out an owner's calls on its sockets and creates the raw descriptors for servers and
 * clients. A socket handle points to a record whose manager holds the mutex that guards its flags,
 * times and descriptor. Calls that change what the network loop should watch set flags under that
 * mutex and then interrupt the loop so that it builds its wait anew. Close only shuts the
 * connection down; the network thread closes the descriptor later. The Create functions return
 * bare descriptors that have no record yet.
 */
#include "opcua_p_socket.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include "opcua_p_socket_internal.h"
#include "opcua_p_socket_raw.h"
#include "opcua_trace.h"

/* A record an owner may use: taken and ready. Called under the mutex. */
static OpcUa_Boolean OpcUa_P_Socket_IsUsable(const OpcUa_InternalSocket* pSocket)
{
    /* The closing flag is not looked at, so a record that Close has merely shut down still counts
       as usable here. */
    return pSocket->bSocketIsInUse && !pSocket->bInvalidSocket ? OpcUa_True : OpcUa_False;
}

/* Makes one receive attempt under the manager's mutex and turns its outcome into a status.
   BadWouldBlock means no data now and leaves the socket open; an end of stream or a hard error
   also starts the close, so the owner need not do it. */
OpcUa_StatusCode OpcUa_P_Socket_Read(OpcUa_Socket hSocket,
                                     OpcUa_Byte* pBuffer,
                                     OpcUa_UInt32 uBufferSize,
                                     OpcUa_UInt32* puBytesRead)
{
    OpcUa_InternalSocket* pSocket = (OpcUa_InternalSocket*)hSocket;
    OpcUa_InternalSocketManager* pManager = OpcUa_Null;
    OpcUa_Boolean bRearmed = OpcUa_False;
    OpcUa_Boolean bInCallback = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_Int32 iRead = 0;
    int iError = 0;

    if (pSocket == OpcUa_Null || pBuffer == OpcUa_Null || puBytesRead == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puBytesRead = 0;
    /* recv into no room reads 0, which would look like the end of the
     * stream and close a healthy connection. */
    if (uBufferSize == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    pManager = pSocket->pManager;

    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    if (!OpcUa_P_Socket_IsUsable(pSocket))
    {
        OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
        return OpcUa_BadDisconnect;
    }
    /* Reading asks for further READ events: the bit is put back if it was cleared, and bRearmed
       remembers that, so the loop is woken only for a real change. */
    if ((pSocket->Flags & OPCUA_SOCKET_READ_EVENT) == 0)
    {
        pSocket->Flags |= OPCUA_SOCKET_READ_EVENT;
        bRearmed = OpcUa_True;
    }
    /* Sampled while the mutex is held, because the flags may change once it is released. */
    bInCallback = (pSocket->Flags & OPCUA_P_SOCKET_FLAG_IN_CALLBACK) != 0 ? OpcUa_True : OpcUa_False;

    /* The descriptor is read under the mutex: only the network thread closes
     * it, and only while holding the mutex. recv does not block. */
    iRead = OpcUa_P_RawSocket_Read(pSocket->rawSocket, pBuffer, uBufferSize);
    /* Kept at once, since the calls below may overwrite errno; it is put back just before the
       return so that the caller can still examine it. */
    iError = errno;
    if (iRead > 0)
    {
        *puBytesRead = (OpcUa_UInt32)iRead;
        /* Noted here because these bytes have now left the receive queue, where a later look for
           waiting input would no longer find them. */
        pSocket->bPeerSpoke = OpcUa_True;
        /* For a pending socket, each read that brings bytes counts as progress and renews its
           time. */
        if (pSocket->bPending)
        {
            pSocket->nProgress = OpcUa_P_Socket_Now();
        }
    }
    else if (iRead < 0 && (iError == EAGAIN || iError == EWOULDBLOCK || iError == EINTR))
    {
        uStatus = OpcUa_BadWouldBlock;
    }
    else
    {
        /* A result of 0 is the peer's orderly end and counts as a disconnect, like a reset or an
           abort. Another error, such as ETIMEDOUT, gives BadCommunicationError. */
        uStatus = iRead == 0 || iError == ECONNABORTED || iError == ECONNRESET ? OpcUa_BadDisconnect
                                                                               : OpcUa_BadCommunicationError;
        /* Close takes the same mutex again, so this relies on a mutex that its holder may lock
           twice. It also wakes the loop itself where needed, which is why the wake below leaves
           out these statuses. */
        OpcUa_P_Socket_Close(pSocket);
    }
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);

    /* Inside its callback the loop rebuilds its wait anyway; from any other
     * thread it must learn at once that READ is watched again. */
    if (bRearmed && !bInCallback && (OpcUa_IsGood(uStatus) || uStatus == OpcUa_BadWouldBlock))
    {
        OpcUa_P_SocketManager_InterruptLoop(pManager, OPCUA_SOCKET_RENEWLOOP_EVENT);
    }
    errno = iError;
    return uStatus;
}

/* Sends as much as the kernel takes without blocking and returns that count, or -1 on failure.
   With 1000 bytes offered and 600 taken before the send buffer is full, it returns 600 and
   switches on WRITE; the owner keeps the other 400 and offers them again after that event. A
   result of 0 is no error: nothing fitted yet. */
OpcUa_Int32 OpcUa_P_Socket_Write(OpcUa_Socket hSocket,
                                 const OpcUa_Byte* pData,
                                 OpcUa_UInt32 uCount,
                                 OpcUa_Boolean bBlocking)
{
    OpcUa_InternalSocket* pSocket = (OpcUa_InternalSocket*)hSocket;
    OpcUa_InternalSocketManager* pManager = OpcUa_Null;
    OpcUa_Boolean bInCallback = OpcUa_False;
    OpcUa_UInt32 uTaken = 0;
    OpcUa_Int32 iWritten = 0;

    if (pSocket == OpcUa_Null || pData == OpcUa_Null)
    {
        return -1;
    }
    if (bBlocking)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_P_Socket_Write: Blocking write not supported.\n");
        return -1;
    }
    /* The result must be able to say how much was taken. */
    if (uCount == 0 || uCount > (OpcUa_UInt32)OpcUa_Int32_Max)
    {
        return -1;
    }
    pManager = pSocket->pManager;

    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    if (!OpcUa_P_Socket_IsUsable(pSocket))
    {
        OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
        return -1;
    }
    /* Stamped before the first send, so an attempt counts as activity even if no byte is taken. */
    pSocket->nLastActivity = OpcUa_P_Socket_Now();
    /* One send may take only part of the data, so the loop goes on from uTaken until all is taken
       or the kernel would block. */
    while (uTaken < uCount)
    {
        iWritten = OpcUa_P_RawSocket_Write(pSocket->rawSocket, pData + uTaken, uCount - uTaken);
        if (iWritten > 0)
        {
            uTaken += (OpcUa_UInt32)iWritten;
            continue;
        }
        if (iWritten < 0 && errno == EINTR)
        {
            continue;
        }
        if (iWritten < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            break;
        }
        /* A hard error gives -1 even if earlier rounds took some bytes, so the caller cannot tell
           from the result how much went out. The socket is not closed here, unlike in the read. */
        OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
        return -1;
    }
    /* Nothing is left to wait for, or WRITE was already requested; either way the loop needs no
       wake. */
    if (uTaken == uCount || (pSocket->Flags & OPCUA_SOCKET_WRITE_EVENT) != 0)
    {
        OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
        return (OpcUa_Int32)uTaken;
    }
    /* Reached only after a partial or empty write with WRITE not yet set: the owner must hear when
       there is room again. */
    pSocket->Flags |= OPCUA_SOCKET_WRITE_EVENT;
    bInCallback = (pSocket->Flags & OPCUA_P_SOCKET_FLAG_IN_CALLBACK) != 0 ? OpcUa_True : OpcUa_False;
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);

    /* Within the socket's own callback the wake is left out, as in the read. */
    if (!bInCallback)
    {
        OpcUa_P_SocketManager_InterruptLoop(pManager, OPCUA_SOCKET_RENEWLOOP_EVENT);
    }
    return (OpcUa_Int32)uTaken;
}

/* Starts the close and leaves its end to the network thread. Only the first call on a socket in
   use shuts it down; a repeated call, or one on a record not in use, changes nothing and returns
   OpcUa_Bad. The caller must not close the descriptor itself. */
OpcUa_StatusCode OpcUa_P_Socket_Close(OpcUa_Socket hSocket)
{
    OpcUa_InternalSocket* pSocket = (OpcUa_InternalSocket*)hSocket;
    OpcUa_InternalSocketManager* pManager = OpcUa_Null;
    OpcUa_Boolean bWakeLoop = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Bad;

    if (pSocket == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pManager = pSocket->pManager;

    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    if (pSocket->bSocketIsInUse && (pSocket->Flags & OPCUA_P_SOCKET_FLAG_CLOSING) == 0)
    {
        /* Set under the same lock as the test above, so two threads closing at once cannot both
           shut the socket down. */
        pSocket->Flags |= OPCUA_P_SOCKET_FLAG_CLOSING;
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_P_Socket_Close: Shutting down socket %p!\n",
                             (OpcUa_Void*)pSocket);
        /* Only shut down: the descriptor stays valid until the network
         * thread, which may be waiting on it, closes it. */
        uStatus = OpcUa_P_RawSocket_Shutdown(pSocket->rawSocket, SHUT_RDWR) & 0xFFFF0000u;
        bWakeLoop = (pSocket->Flags & OPCUA_P_SOCKET_FLAG_IN_CALLBACK) == 0 ? OpcUa_True : OpcUa_False;
    }
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);

    /* The loop frees the socket on its next pass; a loop waiting without
     * this socket would otherwise hold its place for up to a second. */
    if (bWakeLoop)
    {
        OpcUa_P_SocketManager_InterruptLoop(pManager, OPCUA_SOCKET_RENEWLOOP_EVENT);
    }
    return uStatus;
}

/* Ends the wait for the handshake: from here on OpcUa_P_Socket_RunsAgainstHandshake answers false
   for this socket. */
OpcUa_StatusCode OpcUa_P_Socket_SetEstablished(OpcUa_Socket hSocket)
{
    OpcUa_InternalSocket* pSocket = (OpcUa_InternalSocket*)hSocket;

    if (pSocket == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_P_Mutex_LockImp(pSocket->pManager->pMutex);
    pSocket->bAwaitingHandshake = OpcUa_False;
    OpcUa_P_Mutex_UnlockImp(pSocket->pManager->pMutex);
    return OpcUa_Good;
}

/* Starts a new phase of the handshake wait: its age now counts from this moment instead of from
   the accept, and the peer counts as silent until more input arrives. The socket still awaits its
   handshake until OpcUa_P_Socket_SetEstablished is called. */
OpcUa_StatusCode OpcUa_P_Socket_SetIntroduced(OpcUa_Socket hSocket)
{
    OpcUa_InternalSocket* pSocket = (OpcUa_InternalSocket*)hSocket;

    if (pSocket == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_P_Mutex_LockImp(pSocket->pManager->pMutex);
    /* Flag and time change under one lock, so OpcUa_P_Socket_AwaitsHandshake cannot see the flag
       with an old time. */
    pSocket->Flags |= OPCUA_P_SOCKET_FLAG_INTRODUCED;
    pSocket->nIntroduced = OpcUa_P_Socket_Now();
    /* The owner reads no further than the introduction itself, so what
     * follows it is unread yet. */
    pSocket->bPeerSpoke = OpcUa_False;
    OpcUa_P_Mutex_UnlockImp(pSocket->pManager->pMutex);
    return OpcUa_Good;
}

/* Stores a duration and its starting time rather than an end time. A request of 3000000000 ms is
   cut to 2147483647. The loop is not woken here. */
OpcUa_StatusCode OpcUa_P_Socket_SetDeadline(OpcUa_Socket hSocket, OpcUa_UInt32 msecTimeout)
{
    OpcUa_InternalSocket* pSocket = (OpcUa_InternalSocket*)hSocket;

    if (pSocket == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Bounded to what the signed millisecond comparisons of the loop hold. */
    if (msecTimeout > (OpcUa_UInt32)OpcUa_Int32_Max)
    {
        msecTimeout = (OpcUa_UInt32)OpcUa_Int32_Max;
    }
    OpcUa_P_Mutex_LockImp(pSocket->pManager->pMutex);
    pSocket->nDeadline = (OpcUa_Int32)msecTimeout;
    pSocket->nDeadlineSet = OpcUa_P_Socket_Now();
    OpcUa_P_Mutex_UnlockImp(pSocket->pManager->pMutex);
    return OpcUa_Good;
}

/* Takes no lock itself, so the caller must hold the manager's mutex, as
   OpcUa_P_Socket_AwaitsHandshake does. */
OpcUa_Boolean OpcUa_P_Socket_RunsAgainstHandshake(const OpcUa_InternalSocket* pSocket)
{
    return pSocket->bSocketIsInUse && !pSocket->bInvalidSocket && pSocket->bAwaitingHandshake ? OpcUa_True
                                                                                             : OpcUa_False;
}

/* Remembers a yes: once input was seen or read, the raw socket is not asked again until
   OpcUa_P_Socket_SetIntroduced clears the mark. It may write to the record and uses the
   descriptor, so it needs the manager's mutex and a usable socket. */
OpcUa_Boolean OpcUa_P_Socket_HasSpoken(OpcUa_InternalSocket* pSocket)
{
    if (!pSocket->bPeerSpoke && OpcUa_P_RawSocket_HasInput(pSocket->rawSocket))
    {
        pSocket->bPeerSpoke = OpcUa_True;
    }
    return pSocket->bPeerSpoke;
}

/* Reports whether the handshake is still due, with its age, starting time and whether the peer has
   been silent, all taken under one lock so that they fit together. The three outputs are optional.
   A null socket answers false and leaves them untouched; for another socket age and start are
   filled even if the answer is false. */
OpcUa_Boolean OpcUa_P_Socket_AwaitsHandshake(OpcUa_Socket hSocket,
                                             OpcUa_UInt32* puAge,
                                             OpcUa_UInt32* puSince,
                                             OpcUa_Boolean* pbSilent)
{
    OpcUa_InternalSocket* pSocket = (OpcUa_InternalSocket*)hSocket;
    OpcUa_Boolean bAwaits = OpcUa_False;
    OpcUa_UInt32 uSince = 0;

    if (pSocket == OpcUa_Null)
    {
        return OpcUa_False;
    }
    OpcUa_P_Mutex_LockImp(pSocket->pManager->pMutex);
    bAwaits = OpcUa_P_Socket_RunsAgainstHandshake(pSocket);
    uSince = (pSocket->Flags & OPCUA_P_SOCKET_FLAG_INTRODUCED) != 0 ? pSocket->nIntroduced : pSocket->nAccepted;
    /* The unsigned difference survives a wrap of the 32-bit millisecond count: a start of
       4294967290 and a present time of 5 give an age of 11. */
    if (puAge != OpcUa_Null)
    {
        *puAge = OpcUa_P_Socket_Now() - uSince;
    }
    if (puSince != OpcUa_Null)
    {
        *puSince = uSince;
    }
    /* The handshake test comes first and includes the usable state, so the descriptor of a freed
       or invalid record is not probed. */
    if (pbSilent != OpcUa_Null)
    {
        *pbSilent = bAwaits && !OpcUa_P_Socket_HasSpoken(pSocket) ? OpcUa_True : OpcUa_False;
    }
    OpcUa_P_Mutex_UnlockImp(pSocket->pManager->pMutex);
    return bAwaits;
}

/* A question about the socket's record, asked under its manager's mutex; a
 * null socket answers false. */
static OpcUa_Boolean OpcUa_P_Socket_Ask(OpcUa_Socket hSocket, OpcUa_Boolean (*pfnQuestion)(const OpcUa_InternalSocket*))
{
    const OpcUa_InternalSocket* pSocket = (const OpcUa_InternalSocket*)hSocket;
    OpcUa_Boolean bAnswer = OpcUa_False;

    if (pSocket == OpcUa_Null)
    {
        return OpcUa_False;
    }
    OpcUa_P_Mutex_LockImp(pSocket->pManager->pMutex);
    /* The question runs with the mutex held, so it should be short and must not block. */
    bAnswer = pfnQuestion(pSocket);
    OpcUa_P_Mutex_UnlockImp(pSocket->pManager->pMutex);
    return bAnswer;
}

static OpcUa_Boolean OpcUa_P_Socket_GivesWay(const OpcUa_InternalSocket* pSocket)
{
    return (pSocket->Flags & OPCUA_P_SOCKET_FLAG_GIVING_WAY) != 0 ? OpcUa_True : OpcUa_False;
}

/* Asks for input waiting at this moment and remembers nothing, unlike OpcUa_P_Socket_HasSpoken.
   The usable test comes first to keep the probe off a descriptor that is no longer valid. */
static OpcUa_Boolean OpcUa_P_Socket_InputWaits(const OpcUa_InternalSocket* pSocket)
{
    return OpcUa_P_Socket_IsUsable(pSocket) && OpcUa_P_RawSocket_HasInput(pSocket->rawSocket) ? OpcUa_True
                                                                                              : OpcUa_False;
}

OpcUa_Boolean OpcUa_P_Socket_IsGivingWay(OpcUa_Socket hSocket)
{
    return OpcUa_P_Socket_Ask(hSocket, OpcUa_P_Socket_GivesWay);
}

OpcUa_Boolean OpcUa_P_Socket_HasUnreadInput(OpcUa_Socket hSocket)
{
    return OpcUa_P_Socket_Ask(hSocket, OpcUa_P_Socket_InputWaits);
}

/* Gives the number as it stood under the mutex. It passes no ownership: the network thread may
   close the descriptor after the return, and the system may then give the same number to another
   file. */
OpcUa_Int32 OpcUa_P_Socket_GetDescriptor(OpcUa_Socket hSocket)
{
    OpcUa_InternalSocket* pSocket = (OpcUa_InternalSocket*)hSocket;
    OpcUa_Int32 iDescriptor = OPCUA_P_SOCKET_INVALID;

    if (pSocket == OpcUa_Null)
    {
        return iDescriptor;
    }
    OpcUa_P_Mutex_LockImp(pSocket->pManager->pMutex);
    if (OpcUa_P_Socket_IsUsable(pSocket))
    {
        iDescriptor = pSocket->rawSocket;
    }
    OpcUa_P_Mutex_UnlockImp(pSocket->pManager->pMutex);
    return iDescriptor;
}

/* Works on a bare number without record or mutex, so the caller must make sure that it still
   belongs to the intended connection. */
OpcUa_Boolean OpcUa_P_Socket_DescriptorPeerHasEnded(OpcUa_Int32 iDescriptor)
{
    return OpcUa_P_RawSocket_PeerHasEnded(iDescriptor);
}

/* Answers from atomic flags alone, so it does not wait for the manager's mutex. An end once noted
   wins over the rest. "There" needs both a polling manager and a watched socket, since otherwise
   an end could go unnoticed; in that case the answer is "Unknown". */
OpcUa_P_Socket_PeerState OpcUa_P_Socket_GetPeerState(OpcUa_Socket hSocket)
{
    OpcUa_InternalSocket* pSocket = (OpcUa_InternalSocket*)hSocket;

    if (pSocket == OpcUa_Null)
    {
        return OpcUa_P_Socket_Peer_Unknown;
    }
    if (__atomic_load_n(&pSocket->bPeerEnded, __ATOMIC_ACQUIRE))
    {
        return OpcUa_P_Socket_Peer_Ended;
    }
    return __atomic_load_n(&pSocket->pManager->bPolling, __ATOMIC_ACQUIRE) &&
                   __atomic_load_n(&pSocket->bWatched, __ATOMIC_ACQUIRE)
               ? OpcUa_P_Socket_Peer_There
               : OpcUa_P_Socket_Peer_Unknown;
}

OpcUa_StatusCode OpcUa_P_Socket_GetPeerInfo(OpcUa_Socket hSocket, OpcUa_CharA* szBuffer, OpcUa_UInt32 uBufferSize)
{
    OpcUa_InternalSocket* pSocket = (OpcUa_InternalSocket*)hSocket;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSocket == OpcUa_Null || szBuffer == OpcUa_Null || uBufferSize == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Leaves an empty text instead of old buffer contents should the lookup write nothing. */
    szBuffer[0] = '\0';
    OpcUa_P_Mutex_LockImp(pSocket->pManager->pMutex);
    uStatus = OpcUa_P_RawSocket_GetPeerInfo(pSocket->rawSocket, szBuffer, uBufferSize);
    OpcUa_P_Mutex_UnlockImp(pSocket->pManager->pMutex);
    return uStatus;
}

OpcUa_StatusCode OpcUa_P_Socket_GetLastError(OpcUa_Socket hSocket)
{
    OpcUa_InternalSocket* pSocket = (OpcUa_InternalSocket*)hSocket;
    /* Fetched before the mutex calls, which might change the thread's last error. */
    OpcUa_UInt32 uError = OpcUa_P_RawSocket_GetLastError();
    OpcUa_Int32 iDescriptor = OPCUA_P_SOCKET_INVALID;

    if (pSocket == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_P_Mutex_LockImp(pSocket->pManager->pMutex);
    iDescriptor = pSocket->rawSocket;
    OpcUa_P_Mutex_UnlockImp(pSocket->pManager->pMutex);
    /* A socket without a descriptor gives BadCommunicationError whatever the last error was, even
       0. */
    if (iDescriptor == OPCUA_P_SOCKET_INVALID)
    {
        return OpcUa_BadCommunicationError;
    }
    switch (uError)
    {
    case 0:
        return OpcUa_Good;
    case EAGAIN:
    /* A non-blocking connect under way is no failure, so it shares the status of a read that has
       no data yet. */
    case EINPROGRESS:
        return OpcUa_BadWouldBlock;
    case ECONNABORTED:
    case ECONNRESET:
        return OpcUa_BadDisconnect;
    default:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_P_Socket_GetLastError: Error 0x%08X\n", uError);
        return OpcUa_BadCommunicationError;
    }
}

/* Replaces the set of watched events. Bits outside the event mask are dropped from the request,
   and the loop is interrupted even from within a callback; the result of that interrupt is the
   result of the call. */
OpcUa_StatusCode OpcUa_Socket_SetEventMask(OpcUa_Socket hSocket, OpcUa_UInt32 uEventMask)
{
    OpcUa_InternalSocket* pSocket = (OpcUa_InternalSocket*)hSocket;
    OpcUa_InternalSocketManager* pManager = OpcUa_Null;

    if (pSocket == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pManager = pSocket->pManager;
    OpcUa_P_Mutex_LockImp(pManager->pMutex);
    if (pSocket->rawSocket == OPCUA_P_SOCKET_INVALID)
    {
        OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
        return OpcUa_BadCommunicationError;
    }
    /* The same field holds internal marks such as closing and in-callback, so only the event bits
       are exchanged and the others stay. */
    pSocket->Flags = (OpcUa_UInt16)((pSocket->Flags & ~OPCUA_P_SOCKET_FLAG_EVENT_MASK)
                                    | (uEventMask & OPCUA_P_SOCKET_FLAG_EVENT_MASK));
    OpcUa_P_Mutex_UnlockImp(pManager->pMutex);
    return OpcUa_P_SocketManager_InterruptLoop(pManager, OPCUA_SOCKET_RENEWLOOP_EVENT);
}

/* Returns the event bits alone, without the internal marks kept beside them; on failure the output
   is not written. */
OpcUa_StatusCode OpcUa_Socket_GetEventMask(OpcUa_Socket hSocket, OpcUa_UInt32* puEventMask)
{
    OpcUa_InternalSocket* pSocket = (OpcUa_InternalSocket*)hSocket;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSocket == OpcUa_Null || puEventMask == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_P_Mutex_LockImp(pSocket->pManager->pMutex);
    if (pSocket->rawSocket == OPCUA_P_SOCKET_INVALID)
    {
        uStatus = OpcUa_BadCommunicationError;
    }
    else
    {
        *puEventMask = pSocket->Flags & OPCUA_P_SOCKET_FLAG_EVENT_MASK;
    }
    OpcUa_P_Mutex_UnlockImp(pSocket->pManager->pMutex);
    return uStatus;
}

OpcUa_StatusCode OpcUa_P_Socket_InitializeNetwork(OpcUa_Void)
{
    return OpcUa_P_RawSocket_InitializeNetwork();
}

OpcUa_StatusCode OpcUa_P_Socket_CleanupNetwork(OpcUa_Void)
{
    return OpcUa_P_RawSocket_CleanupNetwork();
}

OpcUa_UInt32 OpcUa_P_Socket_InetAddr(const OpcUa_CharA* szDottedAddress)
{
    return OpcUa_P_RawSocket_InetAddr(szDottedAddress);
}

OpcUa_StatusCode OpcUa_P_Socket_GetHostName(OpcUa_CharA* szBuffer, OpcUa_UInt32 uBufferSize)
{
    if (szBuffer == OpcUa_Null || uBufferSize == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (gethostname(szBuffer, uBufferSize) != 0)
    {
        return OpcUa_Bad;
    }
    /* A name that was cut need not be terminated. */
    szBuffer[uBufferSize - 1] = '\0';
    return OpcUa_Good;
}

OpcUa_UInt32 OpcUa_P_Socket_NToHL(OpcUa_UInt32 uValue)
{
    return OpcUa_P_RawSocket_NToHL(uValue);
}

OpcUa_UInt16 OpcUa_P_Socket_NToHS(OpcUa_UInt16 uValue)
{
    return OpcUa_P_RawSocket_NToHS(uValue);
}

OpcUa_UInt32 OpcUa_P_Socket_HToNL(OpcUa_UInt32 uValue)
{
    return OpcUa_P_RawSocket_HToNL(uValue);
}

OpcUa_UInt16 OpcUa_P_Socket_HToNS(OpcUa_UInt16 uValue)
{
    return OpcUa_P_RawSocket_HToNS(uValue);
}

/* A new non-blocking TCP socket with TCP_NODELAY, or -1 with the failure. */
static OpcUa_Int32 OpcUa_P_Socket_CreateNonBlocking(OpcUa_StatusCode* puStatus)
{
    OpcUa_Int32 iDescriptor = OPCUA_P_SOCKET_INVALID;

    *puStatus = OpcUa_P_RawSocket_Create(&iDescriptor, OpcUa_True);
    if (OpcUa_IsGood(*puStatus))
    {
        *puStatus = OpcUa_P_RawSocket_SetBlockMode(iDescriptor, OpcUa_False);
    }
    /* If only the switch to non-blocking mode failed, the descriptor already exists and must be
       closed here, or it would leak. */
    if (OpcUa_IsBad(*puStatus) && iDescriptor != OPCUA_P_SOCKET_INVALID)
    {
        OpcUa_P_RawSocket_Close(iDescriptor);
        iDescriptor = OPCUA_P_SOCKET_INVALID;
    }
    return iDescriptor;
}

/* Passes no host, which leaves the choice of the local address to the bind step. */
OpcUa_Int32 OpcUa_P_Socket_CreateServer(OpcUa_UInt16 uPort, OpcUa_StatusCode* puStatus)
{
    return OpcUa_P_Socket_CreateServerAt(OpcUa_Null, uPort, puStatus);
}

/* The errno of this thread's latest server socket that could not listen. */
static __thread int g_iLastListenError = 0;

/* Hands out the stored error once; a second call gives 0. The value is kept per thread, so it must
   be fetched on the thread that tried to create the server. */
OpcUa_Int32 OpcUa_P_Socket_TakeListenError(OpcUa_Void)
{
    OpcUa_Int32 iError = g_iLastListenError;

    g_iLastListenError = 0;
    return iError;
}

/* Creates, binds and listens, in that order, and returns either a listening descriptor owned by
   the caller or the invalid value with nothing left open. The status output may be null. */
OpcUa_Int32 OpcUa_P_Socket_CreateServerAt(const OpcUa_CharA* szHost, OpcUa_UInt16 uPort, OpcUa_StatusCode* puStatus)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_Int32 iDescriptor = OpcUa_P_Socket_CreateNonBlocking(&uStatus);

    if (iDescriptor != OPCUA_P_SOCKET_INVALID)
    {
        /* Cleared so that a failure which sets no errno is recorded as 0 and not as a leftover
           from an earlier call. */
        errno = 0;
        uStatus = OpcUa_P_RawSocket_BindAddress(iDescriptor, szHost, uPort);
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_P_RawSocket_Listen(iDescriptor);
        }
        if (OpcUa_IsBad(uStatus))
        {
            /* Before the close, which may set errno itself: the owner
             * tells its user why, such as a port another program holds. */
            g_iLastListenError = errno;
            OpcUa_P_RawSocket_Close(iDescriptor);
            iDescriptor = OPCUA_P_SOCKET_INVALID;
        }
    }
    if (puStatus != OpcUa_Null)
    {
        *puStatus = uStatus;
    }
    return iDescriptor;
}

/* Begins a connection without waiting for it, so a good status with a descriptor does not yet mean
   connected. A local port of 0 skips the bind and lets the system choose; a remote port of 0 skips
   the connect and returns an unconnected socket. */
OpcUa_Int32 OpcUa_P_Socket_CreateClient(OpcUa_UInt16 uLocalPort,
                                        OpcUa_UInt16 uRemotePort,
                                        const OpcUa_CharA* szRemoteHost,
                                        OpcUa_StatusCode* puStatus)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_Int32 iDescriptor = OpcUa_P_Socket_CreateNonBlocking(&uStatus);

    if (iDescriptor != OPCUA_P_SOCKET_INVALID)
    {
        if (uLocalPort != 0)
        {
            uStatus = OpcUa_P_RawSocket_Bind(iDescriptor, uLocalPort);
        }
        /* A failed bind skips the connect, and its status stays the one reported. */
        if (OpcUa_IsGood(uStatus) && uRemotePort != 0)
        {
            uStatus = OpcUa_P_RawSocket_Connect(iDescriptor, uRemotePort, szRemoteHost);
            /* The outcome arrives as CONNECT or EXCEPT. */
            if (uStatus == OpcUa_BadWouldBlock)
            {
                uStatus = OpcUa_Good;
            }
        }
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_P_RawSocket_Close(iDescriptor);
            iDescriptor = OPCUA_P_SOCKET_INVALID;
        }
    }
    if (puStatus != OpcUa_Null)
    {
        *puStatus = uStatus;
    }
    return iDescriptor;
}
