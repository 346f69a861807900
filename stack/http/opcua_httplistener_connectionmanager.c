/*
 * Keeps a listener's connections in a table by counted holds and throws out the silent ones. A
 * record starts with one hold, the table's; lookups and requests add more, and the last release
 * frees it. Dropping is a separate step: it closes the socket and clears bTableHold at once, while
 * the record stays listed until its holds are gone. The list's lock guards HoldCount and
 * bTableHold, and where a connection's mutex is needed too it is taken inside that lock. The
 * watchdog timer and the bulk removal share the same drop and release path.
 */
#include "opcua_httplistener_connectionmanager.h"

#include <string.h>

#include "opcua_trace.h"

/* The most connections one watchdog pass drops; the next pass takes the
 * rest. */
#define OPCUA_HTTPSLISTENER_WATCHDOG_BATCH 64u

/* Zeroes the record before anything else, so it must not own a stream, queue or mutex yet. The
   mutex comes last and its status is the result: after a failure there is no mutex to delete and
   the caller has just the memory to free. */
OpcUa_StatusCode OpcUa_HttpsListener_Connection_Initialize(OpcUa_HttpsListener_Connection* pConnection)
{
    if (pConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsListener_Connection_Initialize: %p!\n", (OpcUa_Void*)pConnection);
    memset(pConnection, 0, sizeof(*pConnection));
    OpcUa_String_Initialize(&pConnection->SecurityPolicy);
    return OpcUa_Mutex_Create(&pConnection->Mutex);
}

/* The new record has HoldCount 1 with bTableHold set, so its single hold counts as the table's
   even before AddConnection lists it. On failure *ppConnection is null. */
OpcUa_StatusCode OpcUa_HttpsListener_Connection_Create(OpcUa_HttpsListener_Connection** ppConnection)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppConnection = OpcUa_Memory_Alloc(sizeof(OpcUa_HttpsListener_Connection));
    if (*ppConnection == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    uStatus = OpcUa_HttpsListener_Connection_Initialize(*ppConnection);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Memory_Free(*ppConnection);
        *ppConnection = OpcUa_Null;
        return uStatus;
    }
    (*ppConnection)->HoldCount = 1;
    (*ppConnection)->bTableHold = OpcUa_True;
    return OpcUa_Good;
}

/* Takes no lock, so nobody else may be using the record by now. The socket is not closed here; a
   drop or the table's delete callback does that beforehand. The final memset leaves null pointers
   behind. */
OpcUa_Void OpcUa_HttpsListener_Connection_Clear(OpcUa_HttpsListener_Connection* pConnection)
{
    if (pConnection == OpcUa_Null)
    {
        return;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsListener_Connection_Clear: %p with socket %p!\n",
                (OpcUa_Void*)pConnection, pConnection->Socket);
    /* A request still being received when the record goes. After a drop this is null already,
       because the drop took the stream out. */
    if (pConnection->pPendingStream != OpcUa_Null)
    {
        OpcUa_Stream_Close(pConnection->pPendingStream);
        OpcUa_Stream_Delete(&pConnection->pPendingStream);
    }
    OpcUa_String_Clear(&pConnection->SecurityPolicy);
    OpcUa_BufferList_Delete(&pConnection->pSendQueue);
    if (pConnection->Mutex != OpcUa_Null)
    {
        OpcUa_Mutex_Delete(&pConnection->Mutex);
    }
    memset(pConnection, 0, sizeof(*pConnection));
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsListener_Connection_Clear: Done!\n");
}

OpcUa_Void OpcUa_HttpsListener_Connection_Delete(OpcUa_HttpsListener_Connection** ppConnection)
{
    if (ppConnection == OpcUa_Null || *ppConnection == OpcUa_Null)
    {
        return;
    }
    OpcUa_HttpsListener_Connection_Clear(*ppConnection);
    OpcUa_Memory_Free(*ppConnection);
    *ppConnection = OpcUa_Null;
}

/* The limits and the list are set before the timer is created, because a watchdog pass may run
   from then on and reads them. The timer keeps pManager as its callback data, so the manager must
   stay at this address until Clear has deleted the timer. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_Initialize(
    OpcUa_HttpsListener_ConnectionManager* pManager,
    OpcUa_HttpsListener_ConnectionManager_DeleteCallback* pfnDelete,
    OpcUa_Void* pUserData)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pManager == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    memset(pManager, 0, sizeof(*pManager));
    pManager->pfnDelete = pfnDelete;
    pManager->pUserData = pUserData;
    pManager->uIdleLimit = OPCUA_HTTPSLISTENER_IDLE_LIMIT;
    pManager->uWatchdogInterval = OPCUA_HTTPSLISTENER_WATCHDOG_INTERVAL;
    uStatus = OpcUa_List_Create(&pManager->Connections);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Timer_Create(&pManager->Watchdog, pManager->uWatchdogInterval,
                                     OpcUa_HttpsListener_ConnectionManager_WatchdogTimerCallback, OpcUa_Null, pManager);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_List_Delete(&pManager->Connections);
    }
    return uStatus;
}

/* Gives a manager whose watchdog is already running, or frees the memory again and leaves
   *ppManager null. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_Create(
    OpcUa_HttpsListener_ConnectionManager_DeleteCallback* pfnDelete,
    OpcUa_Void* pUserData,
    OpcUa_HttpsListener_ConnectionManager** ppManager)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppManager == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppManager = OpcUa_Memory_Alloc(sizeof(OpcUa_HttpsListener_ConnectionManager));
    if (*ppManager == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    uStatus = OpcUa_HttpsListener_ConnectionManager_Initialize(*ppManager, pfnDelete, pUserData);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Memory_Free(*ppManager);
        *ppManager = OpcUa_Null;
    }
    return uStatus;
}

/* Deletes a record nobody holds any more. Called without the list's lock. */
static OpcUa_Void OpcUa_HttpsListener_ConnectionManager_DeleteRecord(OpcUa_HttpsListener_ConnectionManager* pManager,
                                                                    OpcUa_HttpsListener_Connection* pConnection)
{
    /* The callback runs while the record is still whole, so it can read the socket. After a drop
       the socket is null; it can still be open for a record that Clear takes straight from the
       list. */
    if (pManager->pfnDelete != OpcUa_Null)
    {
        pManager->pfnDelete(pManager->pUserData, pConnection);
    }
    OpcUa_HttpsListener_Connection_Delete(&pConnection);
}

OpcUa_Void OpcUa_HttpsListener_ConnectionManager_Clear(OpcUa_HttpsListener_ConnectionManager* pManager)
{
    OpcUa_HttpsListener_Connection* pConnection = OpcUa_Null;

    if (pManager == OpcUa_Null)
    {
        return;
    }
    /* First, so that no watchdog pass runs on what follows. */
    if (pManager->Watchdog != OpcUa_Null)
    {
        OpcUa_Timer_Delete(&pManager->Watchdog);
    }
    if (pManager->Connections == OpcUa_Null)
    {
        return;
    }
    OpcUa_List_Enter(pManager->Connections);
    /* HoldCount is not looked at: a record goes even while somebody still has a hold on it. No
       connection handle may be used once this has begun. */
    while ((pConnection = OpcUa_List_RemoveFirstElement(pManager->Connections)) != OpcUa_Null)
    {
        OpcUa_HttpsListener_ConnectionManager_DeleteRecord(pManager, pConnection);
    }
    OpcUa_List_Leave(pManager->Connections);
    OpcUa_List_Delete(&pManager->Connections);
}

OpcUa_Void OpcUa_HttpsListener_ConnectionManager_Delete(OpcUa_HttpsListener_ConnectionManager** ppManager)
{
    if (ppManager == OpcUa_Null || *ppManager == OpcUa_Null)
    {
        return;
    }
    OpcUa_HttpsListener_ConnectionManager_Clear(*ppManager);
    OpcUa_Memory_Free(*ppManager);
    *ppManager = OpcUa_Null;
}

/* Zero is refused for both values. With an idle limit of 0 the watchdog's test "elapsed >= limit"
   would hold for every connection without a request in progress. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_SetIdleTimeout(OpcUa_HttpsListener_ConnectionManager* pManager,
                                                                     OpcUa_UInt32 msecIdleLimit,
                                                                     OpcUa_UInt32 msecWatchdogInterval)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pManager == OpcUa_Null || msecIdleLimit == 0 || msecWatchdogInterval == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The interval is fixed when a timer is created, so a new one replaces the old. The old timer
       is deleted before the list's lock is taken, since a watchdog pass takes that lock itself. */
    if (pManager->Watchdog != OpcUa_Null)
    {
        OpcUa_Timer_Delete(&pManager->Watchdog);
    }
    OpcUa_List_Enter(pManager->Connections);
    pManager->uIdleLimit = msecIdleLimit;
    pManager->uWatchdogInterval = msecWatchdogInterval;
    OpcUa_List_Leave(pManager->Connections);
    uStatus = OpcUa_Timer_Create(&pManager->Watchdog, msecWatchdogInterval,
                                 OpcUa_HttpsListener_ConnectionManager_WatchdogTimerCallback, OpcUa_Null, pManager);
    return uStatus;
}

/* Adds no hold, because the record already carries the table's from its creation. When the list
   refuses the element, the record stays with the caller. This stamps TimeAdded, but the idle test
   reads LastActivity, which is zero in a new record until it is set elsewhere. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_AddConnection(OpcUa_HttpsListener_ConnectionManager* pManager,
                                                                    OpcUa_HttpsListener_Connection* pConnection)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pManager == OpcUa_Null || pConnection == OpcUa_Null)
    {
        return OpcUa_Bad;
    }
    OpcUa_List_Enter(pManager->Connections);
    pConnection->TimeAdded = OpcUa_GetTickCount();
    uStatus = OpcUa_List_AddElement(pManager->Connections, pConnection);
    OpcUa_List_Leave(pManager->Connections);
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsListener_ConnectionManager_AddConnection: Connection added!\n");
    }
    return uStatus;
}

/* The listed record, dropped or not, or else the connection not dropped
 * whose socket it is (a null socket: the first not dropped); null when there
 * is none. Called under the list's lock. */
static OpcUa_HttpsListener_Connection* OpcUa_HttpsListener_ConnectionManager_Find(
    OpcUa_HttpsListener_ConnectionManager* pManager,
    OpcUa_Socket hSocket,
    const OpcUa_HttpsListener_Connection* pRecord)
{
    OpcUa_ListElement* pElement = OpcUa_Null;

    for (pElement = pManager->Connections->pFirst; pElement != OpcUa_Null; pElement = pElement->pNext)
    {
        OpcUa_HttpsListener_Connection* pConnection = (OpcUa_HttpsListener_Connection*)pElement->pData;

        /* The record search compares addresses and never reads through pRecord, so a handle whose
           record may be gone can be checked. The socket search skips dropped records. */
        if (pRecord != OpcUa_Null ? pConnection == pRecord
                                  : pConnection->bTableHold && (hSocket == OpcUa_Null || pConnection->Socket == hSocket))
        {
            return pConnection;
        }
    }
    return OpcUa_Null;
}

/* Success gives the caller a hold that it must return with ReleaseConnection. A null socket is
   refused here because the search would take it as a match for the first connection not dropped. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_GetConnectionBySocket(
    OpcUa_HttpsListener_ConnectionManager* pManager,
    OpcUa_Socket hSocket,
    OpcUa_HttpsListener_Connection** ppConnection)
{
    if (ppConnection != OpcUa_Null)
    {
        *ppConnection = OpcUa_Null;
    }
    if (pManager == OpcUa_Null || hSocket == OpcUa_Null || ppConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_List_Enter(pManager->Connections);
    *ppConnection = OpcUa_HttpsListener_ConnectionManager_Find(pManager, hSocket, OpcUa_Null);
    /* The hold is taken under the same lock as the search; otherwise another thread could release
       the last hold and free the record in between. */
    if (*ppConnection != OpcUa_Null)
    {
        ++(*ppConnection)->HoldCount;
    }
    OpcUa_List_Leave(pManager->Connections);
    return *ppConnection != OpcUa_Null ? OpcUa_Good : OpcUa_BadNotFound;
}

/* Checks a handle against the table before touching the record, then adds a hold. It also succeeds
   for a dropped connection that is still listed, so a request in progress can outlive its socket. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_HoldConnection(OpcUa_HttpsListener_ConnectionManager* pManager,
                                                                     OpcUa_HttpsListener_Connection* pConnection)
{
    OpcUa_HttpsListener_Connection* pFound = OpcUa_Null;

    if (pManager == OpcUa_Null || pConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_List_Enter(pManager->Connections);
    pFound = OpcUa_HttpsListener_ConnectionManager_Find(pManager, OpcUa_Null, pConnection);
    if (pFound != OpcUa_Null)
    {
        ++pFound->HoldCount;
    }
    OpcUa_List_Leave(pManager->Connections);
    return pFound != OpcUa_Null ? OpcUa_Good : OpcUa_BadNotFound;
}

/* Gives back one hold and nulls the caller's pointer, whether or not the record goes. Good means
   that this was the last hold and the record is freed; GoodCallAgain means that others remain. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_ReleaseConnection(OpcUa_HttpsListener_ConnectionManager* pManager,
                                                                        OpcUa_HttpsListener_Connection** ppConnection)
{
    OpcUa_HttpsListener_Connection* pConnection = OpcUa_Null;
    OpcUa_Boolean bDelete = OpcUa_False;

    if (pManager == OpcUa_Null || ppConnection == OpcUa_Null || *ppConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pConnection = *ppConnection;
    *ppConnection = OpcUa_Null;
    OpcUa_List_Enter(pManager->Connections);
    /* Counting down and unlisting happen under one lock, so no search can find a record whose
       count has reached zero. */
    if (--pConnection->HoldCount <= 0)
    {
        OpcUa_List_DeleteElement(pManager->Connections, pConnection);
        bDelete = OpcUa_True;
    }
    OpcUa_List_Leave(pManager->Connections);
    if (!bDelete)
    {
        return OpcUa_GoodCallAgain;
    }
    OpcUa_HttpsListener_ConnectionManager_DeleteRecord(pManager, pConnection);
    return OpcUa_Good;
}

/* Disconnects at once but leaves the table's hold in HoldCount. Good means that this call did the
   drop and the caller now owes one ReleaseConnection for that hold; GoodNoData means that an
   earlier drop did it and nothing is owed. The caller needs a guarantee that the record is alive,
   such as a hold of its own. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_DropConnection(OpcUa_HttpsListener_ConnectionManager* pManager,
                                                                     OpcUa_HttpsListener_Connection* pConnection,
                                                                     OpcUa_Boolean* pbWasConnected)
{
    OpcUa_InputStream* pPending = OpcUa_Null;
    OpcUa_BufferList* pQueue = OpcUa_Null;
    OpcUa_Boolean bDropped = OpcUa_False;

    if (pbWasConnected != OpcUa_Null)
    {
        *pbWasConnected = OpcUa_False;
    }
    if (pManager == OpcUa_Null || pConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_List_Enter(pManager->Connections);
    /* The flag goes from true to false once, under the list's lock, so of two threads dropping the
       same connection just one closes the socket and releases the table's hold. */
    if (pConnection->bTableHold)
    {
        pConnection->bTableHold = OpcUa_False;
        bDropped = OpcUa_True;
        OpcUa_Mutex_Lock(pConnection->Mutex);
        if (pbWasConnected != OpcUa_Null)
        {
            *pbWasConnected = pConnection->bConnected;
        }
        pConnection->bConnected = OpcUa_False;
        pConnection->TimeDisconnected = OpcUa_GetTickCount();
        if (pConnection->Socket != OpcUa_Null)
        {
            OpcUa_Socket_Close(pConnection->Socket);
            pConnection->Socket = OpcUa_Null;
        }
        /* The stream and the queue move to local variables, so they can be freed after both locks
           are left, and the record's final clearing finds null and does not free them twice. */
        pPending = pConnection->pPendingStream;
        pConnection->pPendingStream = OpcUa_Null;
        pQueue = pConnection->pSendQueue;
        pConnection->pSendQueue = OpcUa_Null;
        OpcUa_Mutex_Unlock(pConnection->Mutex);
        /* The hold of the partial request goes with it; the caller still
         * has the table's, so the record stays. */
        if (pPending != OpcUa_Null)
        {
            --pConnection->HoldCount;
        }
    }
    OpcUa_List_Leave(pManager->Connections);
    if (pPending != OpcUa_Null)
    {
        OpcUa_Stream_Close(pPending);
        OpcUa_Stream_Delete(&pPending);
    }
    OpcUa_BufferList_Delete(&pQueue);
    return bDropped ? OpcUa_Good : OpcUa_GoodNoData;
}

/* Drops a connection the caller holds, then lets go of the table's hold
 * (when this drop took it) and of the caller's. The caller's hold keeps the
 * record alive while another thread drops and releases it meanwhile. */
static OpcUa_Void OpcUa_HttpsListener_ConnectionManager_DropHeld(OpcUa_HttpsListener_ConnectionManager* pManager,
                                                                OpcUa_HttpsListener_Connection* pConnection)
{
    OpcUa_HttpsListener_Connection* pHold = pConnection;

    /* Compared with Good itself, because GoodNoData is a good status too but brings no table hold
       to release. Example: an idle connection has HoldCount 1 and the watchdog makes it 2; after
       the drop, the first release leaves 1 and the second frees the record. With a request in
       progress it goes from 3 to 1 and waits for the response. */
    if (OpcUa_HttpsListener_ConnectionManager_DropConnection(pManager, pConnection, OpcUa_Null) == OpcUa_Good)
    {
        OpcUa_HttpsListener_Connection* pTableHold = pConnection;

        OpcUa_HttpsListener_ConnectionManager_ReleaseConnection(pManager, &pTableHold);
    }
    OpcUa_HttpsListener_ConnectionManager_ReleaseConnection(pManager, &pHold);
}

/* Takes one connection per round and leaves the lock before dropping it. The loop ends because a
   drop clears bTableHold, which hides the record from the next search even when a request keeps it
   listed. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_RemoveConnections(OpcUa_HttpsListener_ConnectionManager* pManager)
{
    if (pManager == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    for (;;)
    {
        OpcUa_HttpsListener_Connection* pConnection = OpcUa_Null;

        OpcUa_List_Enter(pManager->Connections);
        pConnection = OpcUa_HttpsListener_ConnectionManager_Find(pManager, OpcUa_Null, OpcUa_Null);
        if (pConnection != OpcUa_Null)
        {
            ++pConnection->HoldCount;
        }
        OpcUa_List_Leave(pManager->Connections);
        if (pConnection == OpcUa_Null)
        {
            return OpcUa_Good;
        }
        OpcUa_HttpsListener_ConnectionManager_DropHeld(pManager, pConnection);
    }
}

/* Counts connections not dropped. The list itself may be longer, as dropped records stay in it
   while they are held. The number can be out of date once the lock is left. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_GetConnectionCount(OpcUa_HttpsListener_ConnectionManager* pManager,
                                                                         OpcUa_UInt32* puCount)
{
    OpcUa_ListElement* pElement = OpcUa_Null;

    if (pManager == OpcUa_Null || puCount == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puCount = 0;
    OpcUa_List_Enter(pManager->Connections);
    for (pElement = pManager->Connections->pFirst; pElement != OpcUa_Null; pElement = pElement->pNext)
    {
        *puCount += ((OpcUa_HttpsListener_Connection*)pElement->pData)->bTableHold ? 1u : 0u;
    }
    OpcUa_List_Leave(pManager->Connections);
    return OpcUa_Good;
}

/* Works in two steps: idle connections are collected and held under the list's lock, then dropped
   after it is left. With the default 60000 ms limit and 10000 ms interval, a silent connection
   goes roughly 60 to 70 seconds after its last activity. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_WatchdogTimerCallback(OpcUa_Void* pvCallbackData,
                                                                             OpcUa_Timer hTimer,
                                                                             OpcUa_UInt32 msecElapsed)
{
    OpcUa_HttpsListener_ConnectionManager* pManager = (OpcUa_HttpsListener_ConnectionManager*)pvCallbackData;
    OpcUa_HttpsListener_Connection* apIdle[OPCUA_HTTPSLISTENER_WATCHDOG_BATCH];
    OpcUa_UInt32 uIdle = 0;
    OpcUa_UInt32 uCount = 0;
    OpcUa_UInt32 uNow = 0;
    OpcUa_ListElement* pElement = OpcUa_Null;
    OpcUa_UInt32 i = 0;

    (void)hTimer;
    (void)msecElapsed;
    if (pManager == OpcUa_Null || pManager->Connections == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The count serves to skip an empty table and to fill the trace; the loop below tests each
       record again under the lock. */
    OpcUa_HttpsListener_ConnectionManager_GetConnectionCount(pManager, &uCount);
    if (uCount == 0)
    {
        return OpcUa_Good;
    }
    OpcUa_List_Enter(pManager->Connections);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                "OpcUa_HttpsListener_ConnectionManager_WatchdogTimerCallback: Checking %u connections of listener %p!\n",
                uCount, pManager->pUserData);
    uNow = OpcUa_GetTickCount();
    for (pElement = pManager->Connections->pFirst; pElement != OpcUa_Null && uIdle < OPCUA_HTTPSLISTENER_WATCHDOG_BATCH;
         pElement = pElement->pNext)
    {
        OpcUa_HttpsListener_Connection* pConnection = (OpcUa_HttpsListener_Connection*)pElement->pData;
        OpcUa_Boolean bIdle = OpcUa_False;

        /* Already dropped and just waiting for its last hold, so there is nothing left to time
           out. */
        if (!pConnection->bTableHold)
        {
            continue;
        }
        /* The request count and the last activity are read together under the connection's mutex.
           Example across a wrap: last activity 0xFFFFFF00 and now 0x0000EB60 give 60512 ms, which
           is past a limit of 60000. */
        OpcUa_Mutex_Lock(pConnection->Mutex);
        /* Unsigned difference: right across a wrap of the tick count. */
        bIdle = pConnection->RequestsInProgress == 0 && uNow - pConnection->LastActivity >= pManager->uIdleLimit;
        OpcUa_Mutex_Unlock(pConnection->Mutex);
        if (bIdle)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                        "OpcUa_HttpsListener_ConnectionManager_WatchdogTimerCallback: Connection %p timeout!\n",
                        (OpcUa_Void*)pConnection);
            /* Keeps the pointer in apIdle valid after the lock is left, even if another thread
               drops and releases the connection first. DropHeld gives this hold back. */
            ++pConnection->HoldCount;
            apIdle[uIdle++] = pConnection;
        }
    }
    OpcUa_List_Leave(pManager->Connections);
    /* Dropped without an event: nobody is told of an idle connection. */
    for (i = 0; i < uIdle; ++i)
    {
        OpcUa_HttpsListener_ConnectionManager_DropHeld(pManager, apIdle[i]);
    }
    return OpcUa_Good;
}
