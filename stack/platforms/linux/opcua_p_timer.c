/*
 * Fires periodic callbacks from a fixed table of timer records, using one thread that passes over
 * the table and then rests. While timers exist it sleeps until the next is due or the longest wait
 * is over; with an empty table it blocks on a semaphore that the first new timer posts. The
 * service must be started before timers are created. Stopping it ends the thread first, then runs
 * the kill callbacks on the caller's thread, and only then releases the mutex and semaphores.
 */
#include "opcua_p_timer.h"

#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>
#include <time.h>

#include "opcua_p_mutex.h"
#include "opcua_p_semaphore.h"
#include "opcua_p_thread.h"

/* A record is free while bUsed is false, and its address is the handle given out. uLastFired, at
   first the creation time, decides whether the timer is due; uDueTime serves only to work out the
   wait. */
typedef struct _OpcUa_P_InternalTimer
{
    OpcUa_Boolean bUsed;
    OpcUa_UInt32 msecInterval;
    OpcUa_P_Timer_Callback* fpTimerCallback;
    OpcUa_P_Timer_Callback* fpKillCallback;
    OpcUa_Void* pvCallbackData;
    OpcUa_UInt32 uLastFired;
    OpcUa_UInt32 uDueTime;
} OpcUa_P_InternalTimer;

/* The table, its count and the service state; the table and the count are
 * guarded by the table mutex. */
static OpcUa_P_InternalTimer g_OpcUa_P_Timer_Timers[OpcUa_P_Timer_MaxTimers];
static OpcUa_UInt32 g_uActiveTimerCount = 0;
static OpcUa_Mutex g_OpcUa_P_Timer_pTimers_Mutex = OpcUa_Null;
static OpcUa_Semaphore g_hTimerAddedSemaphore = OpcUa_Null;
static OpcUa_Semaphore g_hTimerThreadSemaphore = OpcUa_Null;
static atomic_bool g_bStopTimerThread = false;
static OpcUa_RawThread g_pTimerThread = OpcUa_Null;

/* Milliseconds of a monotonic clock, truncated to 32 bits: differences taken
 * modulo 2^32 stay right across the wrap, and setting the system clock
 * neither fires timers early nor holds them back. */
static OpcUa_UInt32 OpcUa_P_Timer_Now(OpcUa_Void)
{
    struct timespec now;

    clock_gettime(CLOCK_MONOTONIC, &now);
    return (OpcUa_UInt32)((OpcUa_UInt64)now.tv_sec * 1000u + (OpcUa_UInt64)now.tv_nsec / 1000000u);
}

/* One pass over the table: fires every due timer and returns how long the
 * thread may wait before the next pass. *pbAnyInUse tells whether timers
 * remain. */
static OpcUa_UInt32 OpcUa_P_Timer_ProcessTimers(OpcUa_Boolean* pbAnyInUse)
{
    OpcUa_UInt32 uStart = OpcUa_P_Timer_Now();
    OpcUa_UInt32 uWait = OpcUa_P_Timer_MaxWait;
    OpcUa_UInt32 uIndex = 0;

    OpcUa_P_Mutex_LockImp(g_OpcUa_P_Timer_pTimers_Mutex);
    for (uIndex = 0; uIndex < OpcUa_P_Timer_MaxTimers; ++uIndex)
    {
        OpcUa_P_InternalTimer* pTimer = &g_OpcUa_P_Timer_Timers[uIndex];
        OpcUa_UInt32 uNow = 0;
        OpcUa_UInt32 uElapsed = 0;

        if (!pTimer->bUsed)
        {
            continue;
        }
        uNow = OpcUa_P_Timer_Now();
        /* The unsigned difference survives the wrap: last fired at 4294967000 and now 704 gives
           1000. */
        uElapsed = uNow - pTimer->uLastFired;
        /* Missed intervals are not made up: with an interval of 100 and 350 elapsed there is one
           call, told 350, and the next is due 100 after now. */
        if (uElapsed >= pTimer->msecInterval)
        {
            /* Set before the call: the callback may delete this timer and a
             * new one may take its record. */
            pTimer->uLastFired = uNow;
            pTimer->uDueTime = uNow + pTimer->msecInterval;
            if (pTimer->fpTimerCallback != OpcUa_Null)
            {
                pTimer->fpTimerCallback(pTimer->pvCallbackData, pTimer, uElapsed);
            }
            /* The callback may have freed the record; if a new timer has taken it since, that
               timer's due time counts below. */
            if (!pTimer->bUsed)
            {
                continue;
            }
        }
        /* Keeps the smallest time left, counted from the start of the pass: start 1000 and due
           1050 lower a wait of 200 to 50. */
        if (pTimer->uDueTime - uStart < uWait)
        {
            uWait = pTimer->uDueTime - uStart;
        }
    }
    *pbAnyInUse = g_uActiveTimerCount > 0 ? OpcUa_True : OpcUa_False;
    OpcUa_P_Mutex_UnlockImp(g_OpcUa_P_Timer_pTimers_Mutex);
    return uWait;
}

static OpcUa_Void OpcUa_P_Timer_Thread(OpcUa_Void* pArgument)
{
    OpcUa_Boolean bAnyInUse = OpcUa_False;
    OpcUa_UInt32 uWait = 0;

    (void)pArgument;
    while (!atomic_load(&g_bStopTimerThread))
    {
        uWait = OpcUa_P_Timer_ProcessTimers(&bAnyInUse);
        if (bAnyInUse)
        {
            /* Nothing cuts this sleep short, so a timer created meanwhile is first seen after it;
               the cap on uWait bounds that delay. */
            OpcUa_P_Thread_Sleep(uWait);
        }
        else
        {
            /* A post made between the pass and this wait is kept by the semaphore, so a first
               timer created just then is not missed. */
            OpcUa_P_Semaphore_Wait(g_hTimerAddedSemaphore);
        }
    }
    OpcUa_P_Semaphore_Post(g_hTimerThreadSemaphore, 1);
}

/* Releases what the service holds, for a failed start and for the end. */
static OpcUa_Void OpcUa_P_Timer_ReleaseService(OpcUa_Void)
{
    /* The thread goes first: deleting it joins it, and it uses the semaphores and the mutex
       released below. */
    OpcUa_P_Thread_Delete(&g_pTimerThread);
    OpcUa_P_Semaphore_Delete(&g_hTimerAddedSemaphore);
    OpcUa_P_Semaphore_Delete(&g_hTimerThreadSemaphore);
    OpcUa_P_Mutex_DeleteImp(&g_OpcUa_P_Timer_pTimers_Mutex);
}

OpcUa_StatusCode OpcUa_P_InitializeTimers(OpcUa_Void)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* The thread handle marks a running service; a failed start and a stop both null it, so the
       service can be started again. */
    if (g_pTimerThread != OpcUa_Null)
    {
        return OpcUa_Good;
    }
    uStatus = OpcUa_P_Mutex_CreateImp(&g_OpcUa_P_Timer_pTimers_Mutex);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_Semaphore_Create(&g_hTimerThreadSemaphore, 0, 1);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_Semaphore_Create(&g_hTimerAddedSemaphore, 0, 1);
    }
    /* An earlier stop leaves the flag set, and a new thread would then end at once. */
    atomic_store(&g_bStopTimerThread, false);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_Thread_Create(&g_pTimerThread);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_Thread_Start(g_pTimerThread, OpcUa_P_Timer_Thread, OpcUa_Null);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_P_Timer_ReleaseService();
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_P_Timer_Create(OpcUa_Timer* phTimer,
                                      OpcUa_UInt32 msecInterval,
                                      OpcUa_P_Timer_Callback* fpTimerCallback,
                                      OpcUa_P_Timer_Callback* fpKillCallback,
                                      OpcUa_Void* pvCallbackData)
{
    OpcUa_P_InternalTimer* pTimer = OpcUa_Null;
    OpcUa_UInt32 uIndex = 0;
    OpcUa_UInt32 uNow = 0;

    if (phTimer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *phTimer = OpcUa_Null;
    if (g_OpcUa_P_Timer_pTimers_Mutex == OpcUa_Null)
    {
        return OpcUa_BadInvalidState;
    }

    OpcUa_P_Mutex_LockImp(g_OpcUa_P_Timer_pTimers_Mutex);
    for (uIndex = 0; uIndex < OpcUa_P_Timer_MaxTimers && pTimer == OpcUa_Null; ++uIndex)
    {
        if (!g_OpcUa_P_Timer_Timers[uIndex].bUsed)
        {
            pTimer = &g_OpcUa_P_Timer_Timers[uIndex];
        }
    }
    if (pTimer == OpcUa_Null)
    {
        OpcUa_P_Mutex_UnlockImp(g_OpcUa_P_Timer_pTimers_Mutex);
        return OpcUa_BadResourceUnavailable;
    }
    /* An interval of 0 would be due on every pass and keep the thread spinning without a wait. */
    if (msecInterval == 0)
    {
        OpcUa_P_Mutex_UnlockImp(g_OpcUa_P_Timer_pTimers_Mutex);
        return OpcUa_BadInvalidArgument;
    }

    uNow = OpcUa_P_Timer_Now();
    pTimer->pvCallbackData = pvCallbackData;
    pTimer->fpKillCallback = fpKillCallback;
    pTimer->fpTimerCallback = fpTimerCallback;
    pTimer->msecInterval = msecInterval;
    pTimer->uLastFired = uNow;
    pTimer->uDueTime = uNow + msecInterval;
    pTimer->bUsed = OpcUa_True;

    /* Wakes a thread that sleeps for want of timers. */
    if (g_uActiveTimerCount == 0)
    {
        OpcUa_P_Semaphore_Post(g_hTimerAddedSemaphore, 1);
    }
    ++g_uActiveTimerCount;

    *phTimer = pTimer;
    OpcUa_P_Mutex_UnlockImp(g_OpcUa_P_Timer_pTimers_Mutex);
    return OpcUa_Good;
}

/* The table record a handle names, or null for anything else. */
static OpcUa_P_InternalTimer* OpcUa_P_Timer_FromHandle(OpcUa_Timer hTimer)
{
    /* Compares addresses as integers, so a foreign pointer is tested without being read: it must
       lie in the table and at the start of a record. Whether the record is in use is checked by
       Delete under the mutex. */
    uintptr_t uFirst = (uintptr_t)&g_OpcUa_P_Timer_Timers[0];
    uintptr_t uHandle = (uintptr_t)hTimer;

    if (uHandle < uFirst || uHandle >= uFirst + sizeof(g_OpcUa_P_Timer_Timers)
        || (uHandle - uFirst) % sizeof(OpcUa_P_InternalTimer) != 0)
    {
        return OpcUa_Null;
    }
    return (OpcUa_P_InternalTimer*)hTimer;
}

OpcUa_StatusCode OpcUa_P_Timer_Delete(OpcUa_Timer* phTimer)
{
    OpcUa_P_InternalTimer* pTimer = OpcUa_Null;

    if (phTimer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pTimer = OpcUa_P_Timer_FromHandle(*phTimer);
    if (pTimer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }

    /* Firing holds this mutex too, so once a Delete on another thread returns, no callback of this
       timer is running or will follow. */
    OpcUa_P_Mutex_LockImp(g_OpcUa_P_Timer_pTimers_Mutex);
    if (!pTimer->bUsed)
    {
        OpcUa_P_Mutex_UnlockImp(g_OpcUa_P_Timer_pTimers_Mutex);
        return OpcUa_BadInvalidArgument;
    }
    /* bUsed is still set during the kill callback, so a timer created in it cannot take this
       record. */
    if (pTimer->fpKillCallback != OpcUa_Null)
    {
        pTimer->fpKillCallback(pTimer->pvCallbackData, pTimer, OpcUa_P_Timer_Now() - pTimer->uLastFired);
    }
    pTimer->bUsed = OpcUa_False;
    --g_uActiveTimerCount;
    OpcUa_P_Mutex_UnlockImp(g_OpcUa_P_Timer_pTimers_Mutex);

    *phTimer = OpcUa_Null;
    return OpcUa_Good;
}

OpcUa_Void OpcUa_P_Timer_CleanupTimers(OpcUa_Void)
{
    OpcUa_UInt32 uIndex = 0;

    if (g_pTimerThread == OpcUa_Null)
    {
        return;
    }
    /* Set before the post, so that a thread woken from an empty table sees the flag and leaves its
       loop. */
    atomic_store(&g_bStopTimerThread, true);
    OpcUa_P_Semaphore_Post(g_hTimerAddedSemaphore, 1);
    /* A sleeping thread finishes its sleep (at most OpcUa_P_Timer_MaxWait)
     * before it sees the stop request. */
    OpcUa_P_Semaphore_Wait(g_hTimerThreadSemaphore);
    OpcUa_P_Thread_Delete(&g_pTimerThread);

    /* Delete refuses the free records. */
    for (uIndex = 0; uIndex < OpcUa_P_Timer_MaxTimers; ++uIndex)
    {
        OpcUa_Timer hTimer = &g_OpcUa_P_Timer_Timers[uIndex];
        /* Takes the table mutex, which is why the service is released only after this loop. */
        OpcUa_P_Timer_Delete(&hTimer);
    }
    OpcUa_P_Timer_ReleaseService();
}
