/*
 * Keeps connection records in a fixed array and hands them out, finds them and takes them back by
 * scanning or indexing it. Creation turns a free slot into a connection, lookups by socket, handle
 * or waiting time return pointers into the array, and deleting one record or removing all ends in
 * the same clearing step. That step keeps the slot's handle, because the next creation derives its
 * version from it. The in-use flag and the connection count change together under the table's
 * mutex. Deleting the table releases no records, so connections have to be removed before it.
 */
#include "opcua_tcplistener_connectionmanager.h"

#include <string.h>

#include "opcua_p_socket.h"
#include "opcua_trace.h"

/* The next version of a slot: 0 is never handed out, so a handle of
 * version 0 names no connection. */
static OpcUa_UInt32 OpcUa_TcpListener_Connection_NextVersion(OpcUa_UInt32 uHandle)
{
    OpcUa_UInt32 uVersion = OPCUA_TCPLISTENER_CONNECTION_VERSION(uHandle) + 1u;

    /* The version has only 16 bits in the handle, so it wraps past 0: version 0xFFFF gives
       0x10000, which is above the range and becomes 1, while version 1 simply becomes 2. */
    return uVersion > 0xFFFFu ? 1u : uVersion;
}

/* Makes a free slot a new connection with the next version; the mutex is
 * created last, so a failure leaves the slot free. */
static OpcUa_StatusCode OpcUa_TcpListener_Connection_Initialize(OpcUa_TcpListener_Connection* pConnection)
{
    /* Index and version are taken from the old handle first, because the memset below wipes it. */
    OpcUa_UInt32 uIndex = OPCUA_TCPLISTENER_CONNECTION_INDEX(pConnection->uConnectionId);
    OpcUa_UInt32 uVersion = OpcUa_TcpListener_Connection_NextVersion(pConnection->uConnectionId);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    memset(pConnection, 0, sizeof(*pConnection));
    pConnection->iDescriptor = -1;
    /* Slot 3 starts with handle 0x00000003, so its first connection gets 0x00010003 and the one
       after it 0x00020003. */
    pConnection->uConnectionId = (uVersion << 16) | uIndex;
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_Connection_Initialize: created %p->%u(v%u)!\n",
                (OpcUa_Void*)pConnection, uIndex, uVersion);
    OpcUa_String_Initialize(&pConnection->sURL);
    uStatus = OpcUa_Mutex_Create(&pConnection->Mutex);
    if (OpcUa_IsBad(uStatus))
    {
        /* Given back unused; the version stays counted, so no handle of the
         * failed attempt could ever match. */
        pConnection->Mutex = OpcUa_Null;
        return uStatus;
    }
    /* Set only once everything else has succeeded: the scans and lookups treat a slot without this
       flag as free. */
    pConnection->bUsed = OpcUa_True;
    return OpcUa_Good;
}

/* Releases what the record holds and frees the slot, keeping its handle. */
static OpcUa_Void OpcUa_TcpListener_Connection_Clear(OpcUa_TcpListener_Connection* pConnection)
{
    /* Both values are copied out because the record is zeroed at the end: the handle is written
       back afterwards, and the mutex is unlocked and deleted through the local copy. */
    OpcUa_UInt32 uConnectionId = pConnection->uConnectionId;
    OpcUa_Mutex hMutex = pConnection->Mutex;

    if (hMutex != OpcUa_Null)
    {
        /* Waits until a thread working under the record's mutex has left it, before the URL,
           stream and queue it may be using are released. */
        OpcUa_Mutex_Lock(hMutex);
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_TcpListener_Connection_Clear: clearing %p->%u(v%u)!\n",
                (OpcUa_Void*)pConnection, OPCUA_TCPLISTENER_CONNECTION_INDEX(uConnectionId),
                OPCUA_TCPLISTENER_CONNECTION_VERSION(uConnectionId));
    OpcUa_String_Clear(&pConnection->sURL);
    if (pConnection->pInputStream != OpcUa_Null)
    {
        /* The stream is present only while a chunk is being received, so a connection may end in
           the middle of one; it is closed before it is deleted. */
        OpcUa_Stream_Close(pConnection->pInputStream);
        OpcUa_Stream_Delete(&pConnection->pInputStream);
    }
    OpcUa_BufferList_Delete(&pConnection->pSendQueue);
    if (hMutex != OpcUa_Null)
    {
        OpcUa_Mutex_Unlock(hMutex);
        OpcUa_Mutex_Delete(&hMutex);
    }
    /* Zeroing also resets bUsed, which is what frees the slot. The Socket field is merely
       overwritten, not closed, so closing it is the listener's task beforehand. */
    memset(pConnection, 0, sizeof(*pConnection));
    pConnection->iDescriptor = -1;
    pConnection->uConnectionId = uConnectionId;
}

/* The table's slot behind a record pointer, or null for a pointer that is
 * not one of its slots. */
static OpcUa_TcpListener_Connection* OpcUa_TcpListener_ConnectionManager_Slot(
    OpcUa_TcpListener_ConnectionManager* pManager,
    const OpcUa_TcpListener_Connection* pConnection)
{
    OpcUa_UInt32 uIndex = 0;

    for (uIndex = 0; uIndex < OPCUA_TCPLISTENER_MAX_CONNECTIONS; ++uIndex)
    {
        /* Exact comparison with each slot address also rejects a pointer into the middle of a
           record, which a plain range check on the array would let through. */
        if (&pManager->Connections[uIndex] == pConnection)
        {
            return &pManager->Connections[uIndex];
        }
    }
    return OpcUa_Null;
}

OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_Initialize(OpcUa_TcpListener_ConnectionManager* pManager)
{
    OpcUa_UInt32 uIndex = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pManager == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* This also nulls pListener, so the owner has to set it after initialisation;
       RemoveConnections passes it to its callback. */
    memset(pManager, 0, sizeof(*pManager));
    uStatus = OpcUa_Mutex_Create(&pManager->Mutex);
    if (OpcUa_IsBad(uStatus))
    {
        pManager->Mutex = OpcUa_Null;
        return uStatus;
    }
    for (uIndex = 0; uIndex < OPCUA_TCPLISTENER_MAX_CONNECTIONS; ++uIndex)
    {
        /* With bUsed zero and version 0 the slot is free, and its first connection will get
           version 1. */
        pManager->Connections[uIndex].uConnectionId = uIndex;
    }
    return OpcUa_Good;
}

OpcUa_Void OpcUa_TcpListener_ConnectionManager_Clear(OpcUa_TcpListener_ConnectionManager* pManager)
{
    if (pManager == OpcUa_Null)
    {
        return;
    }
    /* The null test covers a table whose mutex could not be created. URLs, streams, queues and
       record mutexes of connections still in use are not released here. */
    if (pManager->Mutex != OpcUa_Null)
    {
        OpcUa_Mutex_Delete(&pManager->Mutex);
    }
}

OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_Create(OpcUa_TcpListener_ConnectionManager** ppManager)
{
    OpcUa_TcpListener_ConnectionManager* pManager = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppManager == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppManager = OpcUa_Null;
    pManager = OpcUa_Memory_Alloc(sizeof(OpcUa_TcpListener_ConnectionManager));
    if (pManager == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    uStatus = OpcUa_TcpListener_ConnectionManager_Initialize(pManager);
    if (OpcUa_IsBad(uStatus))
    {
        /* A failed initialisation leaves no mutex behind, so freeing the memory is enough, and the
           caller's pointer stays null. */
        OpcUa_Memory_Free(pManager);
        return uStatus;
    }
    *ppManager = pManager;
    return OpcUa_Good;
}

OpcUa_Void OpcUa_TcpListener_ConnectionManager_Delete(OpcUa_TcpListener_ConnectionManager** ppManager)
{
    if (ppManager == OpcUa_Null || *ppManager == OpcUa_Null)
    {
        return;
    }
    OpcUa_TcpListener_ConnectionManager_Clear(*ppManager);
    OpcUa_Memory_Free(*ppManager);
    *ppManager = OpcUa_Null;
}

/* Scans for a free slot and initialises it while holding the table's mutex, so two threads cannot
   take the same slot. The new record has no socket yet; until the caller stores one, a lookup by
   socket cannot find it. */
OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_CreateConnection(OpcUa_TcpListener_ConnectionManager* pManager,
                                                                      OpcUa_TcpListener_Connection** ppConnection)
{
    OpcUa_UInt32 uIndex = 0;
    OpcUa_StatusCode uStatus = OpcUa_BadNotFound;

    if (pManager == OpcUa_Null || ppConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppConnection = OpcUa_Null;
    OpcUa_Mutex_Lock(pManager->Mutex);
    for (uIndex = 0; uIndex < OPCUA_TCPLISTENER_MAX_CONNECTIONS; ++uIndex)
    {
        OpcUa_TcpListener_Connection* pConnection = &pManager->Connections[uIndex];

        if (pConnection->bUsed)
        {
            continue;
        }
        uStatus = OpcUa_TcpListener_Connection_Initialize(pConnection);
        if (OpcUa_IsGood(uStatus))
        {
            ++pManager->uConnectionCount;
            *ppConnection = pConnection;
        }
        /* Leaves the loop after a failed initialisation too: that error is returned and no further
           slot is tried. It also keeps uIndex below the maximum, so the warning below appears only
           when every slot was in use. */
        break;
    }
    OpcUa_Mutex_Unlock(pManager->Mutex);
    if (uIndex == OPCUA_TCPLISTENER_MAX_CONNECTIONS)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_TcpListener_ConnectionManager_CreateConnection: Maximum number of connections (%u) reached!\n",
                    (OpcUa_UInt32)OPCUA_TCPLISTENER_MAX_CONNECTIONS);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_DeleteConnection(OpcUa_TcpListener_ConnectionManager* pManager,
                                                                      OpcUa_TcpListener_Connection** ppConnection)
{
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;

    if (pManager == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (ppConnection == OpcUa_Null || *ppConnection == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    /* The record is identified by its address, not by its handle, so a pointer from outside this
       table is refused before anything is touched. */
    pConnection = OpcUa_TcpListener_ConnectionManager_Slot(pManager, *ppConnection);
    if (pConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pConnection->Socket != OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_TcpListener_Connection_Delete: HANDLE LEAK!\n");
    }
    OpcUa_Mutex_Lock(pManager->Mutex);
    /* A slot given back twice must not count twice. */
    if (pConnection->bUsed)
    {
        OpcUa_TcpListener_Connection_Clear(pConnection);
        --pManager->uConnectionCount;
    }
    OpcUa_Mutex_Unlock(pManager->Mutex);
    return OpcUa_Good;
}

/* Makes one pass over the slots and keeps two candidates: the longest waiting silent connection
   goes directly into *ppConnection, the longest waiting stalled one into pStalled, which is used
   only if no silent one turned up. The result is a pointer into the table; nothing is closed or
   cleared here. */
OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_GetOldestPending(OpcUa_TcpListener_ConnectionManager* pManager,
                                                                      OpcUa_Socket hExcept,
                                                                      OpcUa_UInt32 uMinimumAge,
                                                                      OpcUa_TcpListener_Connection** ppConnection)
{
    OpcUa_TcpListener_Connection* pStalled = OpcUa_Null;
    OpcUa_UInt32 uIndex = 0;
    OpcUa_UInt32 uOldestSince = 0;
    OpcUa_UInt32 uOldestStalledSince = 0;

    if (pManager == OpcUa_Null || ppConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppConnection = OpcUa_Null;
    OpcUa_Mutex_Lock(pManager->Mutex);
    for (uIndex = 0; uIndex < OPCUA_TCPLISTENER_MAX_CONNECTIONS; ++uIndex)
    {
        OpcUa_TcpListener_Connection* pConnection = &pManager->Connections[uIndex];
        OpcUa_UInt32 uAge = 0;
        OpcUa_UInt32 uSince = 0;
        OpcUa_Boolean bSilent = OpcUa_False;

        /* The order of the tests matters: AwaitsHandshake needs a socket and fills uAge, uSince
           and bSilent, so the age can be compared only after it has returned true. */
        if (!pConnection->bUsed || pConnection->Socket == OpcUa_Null || pConnection->Socket == hExcept
            || !OpcUa_P_Socket_AwaitsHandshake(pConnection->Socket, &uAge, &uSince, &bSilent) || uAge < uMinimumAge)
        {
            continue;
        }
        /* Ordered by when each began to wait, not by ages read one after
         * another: the thread may be preempted between two readings, and a
         * younger connection must not pass for the older one. */
        if (bSilent)
        {
            /* The signed difference keeps the order right when the 32-bit time wraps: 0xFFFFFFF0
               minus 0x10 is 0xFFFFFFE0, or -32, so the earlier start wins although its number is
               larger. This holds while the two times are less than 2^31 apart. On a tie the lower
               slot stays, and the null test covers the first candidate, when uOldestSince has no
               meaning yet. */
            if (*ppConnection == OpcUa_Null || (OpcUa_Int32)(uSince - uOldestSince) < 0)
            {
                *ppConnection = pConnection;
                uOldestSince = uSince;
            }
        }
        else if ((pConnection->pInputStream != OpcUa_Null || pConnection->uCurrentChunk > 0)
                 && !OpcUa_P_Socket_HasUnreadInput(pConnection->Socket)
                 && (pStalled == OpcUa_Null || (OpcUa_Int32)(uSince - uOldestStalledSince) < 0))
        {
            /* Reached when the peer has sent something: a chunk is partly received or intermediate
               chunks are counted, and no bytes wait unread. Unread bytes rule a connection out
               because the listener may still complete the message with them. */
            pStalled = pConnection;
            uOldestStalledSince = uSince;
        }
    }
    /* A silent connection wins regardless of age: with one silent for 6 seconds and one stalled
       for 60, both past the minimum age, the silent one is returned. */
    if (*ppConnection == OpcUa_Null)
    {
        *ppConnection = pStalled;
    }
    OpcUa_Mutex_Unlock(pManager->Mutex);
    return *ppConnection != OpcUa_Null ? OpcUa_Good : OpcUa_BadNotFound;
}

OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_GetConnectionBySocket(
    OpcUa_TcpListener_ConnectionManager* pManager,
    OpcUa_Socket hSocket,
    OpcUa_TcpListener_Connection** ppConnection)
{
    OpcUa_UInt32 uIndex = 0;
    OpcUa_StatusCode uStatus = OpcUa_BadNotFound;

    if (pManager == OpcUa_Null || ppConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppConnection = OpcUa_Null;
    /* A slot in use can have a null Socket, either just after creation or once the listener closed
       it, so searching for null would match such a record. */
    if (hSocket == OpcUa_Null)
    {
        return OpcUa_BadNotFound;
    }
    OpcUa_Mutex_Lock(pManager->Mutex);
    for (uIndex = 0; uIndex < OPCUA_TCPLISTENER_MAX_CONNECTIONS; ++uIndex)
    {
        /* bUsed and Socket are compared under the table's mutex, but that mutex is released before
           the caller gets the record, so it does not protect later use of it. */
        if (pManager->Connections[uIndex].bUsed && pManager->Connections[uIndex].Socket == hSocket)
        {
            *ppConnection = &pManager->Connections[uIndex];
            uStatus = OpcUa_Good;
            break;
        }
    }
    OpcUa_Mutex_Unlock(pManager->Mutex);
    return uStatus;
}

OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_GetConnectionByHandle(
    OpcUa_TcpListener_ConnectionManager* pManager,
    OpcUa_UInt32 uHandle,
    OpcUa_TcpListener_Connection** ppConnection)
{
    OpcUa_UInt32 uIndex = OPCUA_TCPLISTENER_CONNECTION_INDEX(uHandle);
    OpcUa_UInt32 uVersion = OPCUA_TCPLISTENER_CONNECTION_VERSION(uHandle);
    OpcUa_TcpListener_Connection* pConnection = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_BadNotFound;

    if (pManager == OpcUa_Null || ppConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppConnection = OpcUa_Null;
    /* The low 16 bits can hold up to 65535, far more than the table has slots, so the index is
       checked before it is used on the array. */
    if (uIndex >= OPCUA_TCPLISTENER_MAX_CONNECTIONS)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_TcpListener_ConnectionManager_GetConnectionByHandle: FATAL ERROR! Connection ID %i out of bounds!\n",
                    (OpcUa_Int)uIndex);
        return OpcUa_BadNotFound;
    }
    OpcUa_Mutex_Lock(pManager->Mutex);
    pConnection = &pManager->Connections[uIndex];
    /* A freed slot keeps its last handle, so the version alone would still match a connection that
       has ended. After connection 0x00010003 ends, this test rejects its handle; once slot 3 is
       reused as 0x00020003, the version comparison below does. */
    if (!pConnection->bUsed)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_TcpListener_ConnectionManager_GetConnectionByHandle: Connection with id %i not usable!\n",
                    (OpcUa_Int)uIndex);
    }
    else if (OPCUA_TCPLISTENER_CONNECTION_VERSION(pConnection->uConnectionId) != uVersion)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_TcpListener_ConnectionManager_GetConnectionByHandle: Version %u of connection ID %i does not match argument %u!\n",
                    OPCUA_TCPLISTENER_CONNECTION_VERSION(pConnection->uConnectionId), (OpcUa_Int)uIndex, uVersion);
    }
    else
    {
        *ppConnection = pConnection;
        uStatus = OpcUa_Good;
    }
    OpcUa_Mutex_Unlock(pManager->Mutex);
    return uStatus;
}

OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_RemoveConnections(
    OpcUa_TcpListener_ConnectionManager* pManager,
    OpcUa_TcpListener_ConnectionManager_ConnectionDeleteCB* pfnConnectionDeleteCB)
{
    OpcUa_UInt32 uIndex = 0;

    if (pManager == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pManager->Mutex);
    for (uIndex = 0; uIndex < OPCUA_TCPLISTENER_MAX_CONNECTIONS; ++uIndex)
    {
        OpcUa_TcpListener_Connection* pConnection = &pManager->Connections[uIndex];

        if (!pConnection->bUsed)
        {
            continue;
        }
        if (pfnConnectionDeleteCB != OpcUa_Null)
        {
            /* Runs before the slot is cleared, while the socket and the other fields are still
               there for the callback to use, and with the table's mutex held. The callback must
               not give the slot back itself, because the count is lowered below in any case and
               would drop twice. */
            pfnConnectionDeleteCB(pManager->pListener, pConnection);
        }
        OpcUa_TcpListener_Connection_Clear(pConnection);
        --pManager->uConnectionCount;
    }
    OpcUa_Mutex_Unlock(pManager->Mutex);
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_GetConnectionCount(OpcUa_TcpListener_ConnectionManager* pManager,
                                                                        OpcUa_UInt32* puCount)
{
    if (pManager == OpcUa_Null || puCount == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The count is a snapshot: once the mutex is released, other threads may create or delete
       connections before the caller looks at it. */
    OpcUa_Mutex_Lock(pManager->Mutex);
    *puCount = pManager->uConnectionCount;
    OpcUa_Mutex_Unlock(pManager->Mutex);
    return OpcUa_Good;
}
