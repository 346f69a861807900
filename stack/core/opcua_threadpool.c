/*
 * Runs queued jobs on a fixed number of worker threads. AddJob reserves a place in uJobCount,
 * appends the job to the list and posts the job semaphore; a worker takes the job from the list,
 * runs it and gives the place back through ReleaseSlot, which may wake an adder waiting on a full
 * pool. The pool's mutex guards the counters and the shutdown flag, while the list has a lock of
 * its own. Clear sets the flag, joins the workers and only then releases what they share, so
 * callers must have stopped adding jobs before it begins.
 */
#include "opcua_threadpool.h"

#include <string.h>

#include "opcua_config.h"
#include "opcua_trace.h"

/* A queued job; the pool owns it until a worker has run it. */
typedef struct _OpcUa_ThreadPoolJob
{
    OpcUa_ThreadPool* pPool;
    OpcUa_PfnThreadPoolJobMain* pfnJob;
    /* Handed to pfnJob as it is; the pool does not free it, not even for a job that is dropped
       unrun. */
    OpcUa_Void* pArgument;
    OpcUa_UInt32 uNumber;
} OpcUa_ThreadPoolJob;

static OpcUa_ThreadPoolJob* OpcUa_ThreadPool_TakeJob(OpcUa_ThreadPool* pPool)
{
    OpcUa_ThreadPoolJob* pJob = OpcUa_Null;

    OpcUa_List_Enter(pPool->pJobs);
    pJob = (OpcUa_ThreadPoolJob*)OpcUa_List_RemoveFirstElement(pPool->pJobs);
    OpcUa_List_Leave(pPool->pJobs);
    return pJob;
}

static OpcUa_Boolean OpcUa_ThreadPool_IsShuttingDown(OpcUa_ThreadPool* pPool)
{
    OpcUa_Boolean bShuttingDown = OpcUa_False;

    OpcUa_Mutex_Lock(pPool->hMutex);
    bShuttingDown = pPool->bShuttingDown;
    OpcUa_Mutex_Unlock(pPool->hMutex);
    return bShuttingDown;
}

/* Gives a job's place back and wakes one waiting adder. Every freed place
 * wakes one while any waits: several adders blocked on a full pool would
 * otherwise sleep on after the first took the only wake-up. */
static OpcUa_Void OpcUa_ThreadPool_ReleaseSlot(OpcUa_ThreadPool* pPool)
{
    OpcUa_Mutex_Lock(pPool->hMutex);
    if (pPool->uJobCount > pPool->uMaxJobs)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_ThreadPool_ThreadMain: number of jobs larger than max: %u to %u!\n", pPool->uJobCount,
                    pPool->uMaxJobs);
    }
    /* The woken adder has to lock the mutex before it reads uJobCount, so it sees the count after
       the decrement below, although the post comes first. */
    if (pPool->uWaitingAdders > 0)
    {
        OpcUa_Semaphore_Post(pPool->hFreeSlotSemaphore, 1);
    }
    --pPool->uJobCount;
    OpcUa_Mutex_Unlock(pPool->hMutex);
}

static OpcUa_Void OpcUa_ThreadPool_ThreadMain(OpcUa_Void* pArgument)
{
    OpcUa_ThreadPool* pPool = (OpcUa_ThreadPool*)pArgument;
    OpcUa_ThreadPoolJob* pJob = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pPool == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_ThreadPool_ThreadMain: Threadpoolworker started with invalid poolhandle!\n");
        return;
    }
    /* The shutdown is looked for before each job, so none starts after it. */
    while (!OpcUa_ThreadPool_IsShuttingDown(pPool))
    {
        pJob = OpcUa_ThreadPool_TakeJob(pPool);
        /* The list, not the semaphore, says whether there is work. Workers drain it before they
           wait, so posts left over from jobs already taken merely cause another look. */
        if (pJob == OpcUa_Null)
        {
            /* Woken by a job or, at the latest, to look for the shutdown. */
            uStatus = OpcUa_Semaphore_TimedWait(pPool->hJobSemaphore, OPCUA_THREADPOOL_RELOOPTIME);
            if (OpcUa_IsBad(uStatus))
            {
                OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                            "OpcUa_ThreadPool_ThreadMain: SemaphoreWait reported error 0x%X! I quit...\n", uStatus);
                break;
            }
            continue;
        }
        /* Run without a lock held, so a job may add further jobs. Its own place is returned only
           afterwards: with uMaxJobs 10 and 4 jobs running, at most 6 more can be queued. */
        pJob->pfnJob(pJob->pArgument);
        OpcUa_ThreadPool_ReleaseSlot(pPool);
        OpcUa_Memory_Free(pJob);
    }
}

/* Lets running jobs finish, since the wait for them has no time limit, and drops the queued ones.
   It must not be called from a job of the same pool: that worker would wait for itself. */
OpcUa_Void OpcUa_ThreadPool_Clear(OpcUa_ThreadPool* pPool)
{
    OpcUa_UInt32 i = 0;

    if (pPool == OpcUa_Null)
    {
        return;
    }
    OpcUa_Mutex_Lock(pPool->hMutex);
    pPool->bShuttingDown = OpcUa_True;
    if (pPool->hJobSemaphore != OpcUa_Null && pPool->uWorkerCount > 0)
    {
        /* Rouses sleeping workers early; one that misses this looks at the flag again after
           OPCUA_THREADPOOL_RELOOPTIME at the latest. */
        OpcUa_Semaphore_Post(pPool->hJobSemaphore, pPool->uWorkerCount);
    }
    /* Unlocked before joining, because each worker needs this mutex to read the flag. */
    OpcUa_Mutex_Unlock(pPool->hMutex);

    for (i = 0; pPool->phWorkers != OpcUa_Null && i < pPool->uWorkerCount; ++i)
    {
        if (pPool->phWorkers[i] == OpcUa_Null)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_ThreadPool_Clear: Thread %u in pool %p is empty.\n", i,
                        (OpcUa_Void*)pPool);
            continue;
        }
        OpcUa_Thread_WaitForShutdown(pPool->phWorkers[i], OpcUa_Infinite);
        OpcUa_Thread_Delete(&pPool->phWorkers[i]);
    }
    OpcUa_Memory_Free(pPool->phWorkers);
    OpcUa_Mutex_Delete(&pPool->hMutex);
    OpcUa_Semaphore_Delete(&pPool->hFreeSlotSemaphore);
    OpcUa_Semaphore_Delete(&pPool->hJobSemaphore);
    if (pPool->pJobs != OpcUa_Null)
    {
        OpcUa_ThreadPoolJob* pJob = OpcUa_Null;

        /* No list lock is needed now that the workers are gone. These jobs are freed without
           having run. */
        while ((pJob = OpcUa_List_RemoveFirstElement(pPool->pJobs)) != OpcUa_Null)
        {
            OpcUa_Memory_Free(pJob);
        }
        OpcUa_List_Delete(&pPool->pJobs);
    }
    memset(pPool, 0, sizeof(OpcUa_ThreadPool));
}

OpcUa_StatusCode OpcUa_ThreadPool_Initialize(OpcUa_ThreadPool* pPool,
                                             OpcUa_UInt32 uMinThreads,
                                             OpcUa_UInt32 uMaxThreads,
                                             OpcUa_UInt32 uMaxJobs,
                                             OpcUa_Boolean bBlockOnAdd,
                                             OpcUa_UInt32 uTimeout)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_UInt32 i = 0;

    if (pPool == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Discards whatever the record held, so a pool in use must be cleared before it is initialised
       again. */
    memset(pPool, 0, sizeof(OpcUa_ThreadPool));
    if (uMinThreads == 0 || uMinThreads != uMaxThreads)
    {
        return OpcUa_BadInvalidArgument;
    }
    pPool->phWorkers = OpcUa_Memory_Alloc((OpcUa_Size)uMinThreads * sizeof(OpcUa_Thread));
    if (pPool->phWorkers == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memset(pPool->phWorkers, 0, (OpcUa_Size)uMinThreads * sizeof(OpcUa_Thread));
    /* Set before a worker exists: after a partial start Clear goes by this count and skips the
       slots that are still null. */
    pPool->uWorkerCount = uMinThreads;
    pPool->uMinThreads = uMinThreads;
    pPool->uMaxThreads = uMaxThreads;
    pPool->uMaxJobs = uMaxJobs;
    pPool->bBlockOnAdd = bBlockOnAdd;
    pPool->uTimeout = uTimeout;

    uStatus = OpcUa_List_Create(&pPool->pJobs);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Semaphore_Create(&pPool->hJobSemaphore, 0, uMinThreads);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Semaphore_Create(&pPool->hFreeSlotSemaphore, 0, 1);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Mutex_Create(&pPool->hMutex);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Workers take this mutex for their first look at the shutdown flag, so none gets to a job
           before this loop is over. */
        OpcUa_Mutex_Lock(pPool->hMutex);
        for (i = 0; i < uMinThreads && OpcUa_IsGood(uStatus); ++i)
        {
            uStatus = OpcUa_Thread_Create(&pPool->phWorkers[i], OpcUa_ThreadPool_ThreadMain, pPool);
            if (OpcUa_IsGood(uStatus))
            {
                uStatus = OpcUa_Thread_Start(pPool->phWorkers[i]);
            }
        }
        OpcUa_Mutex_Unlock(pPool->hMutex);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_ThreadPool_Clear(pPool);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_ThreadPool_Create(OpcUa_ThreadPool** ppPool,
                                         OpcUa_UInt32 uMinThreads,
                                         OpcUa_UInt32 uMaxThreads,
                                         OpcUa_UInt32 uMaxJobs,
                                         OpcUa_Boolean bBlockOnAdd,
                                         OpcUa_UInt32 uTimeout)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_ThreadPool* pPool = OpcUa_Null;

    if (ppPool == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppPool = OpcUa_Null;
    if (uMinThreads != uMaxThreads)
    {
        return OpcUa_BadInvalidArgument;
    }
    pPool = OpcUa_Memory_Alloc(sizeof(OpcUa_ThreadPool));
    if (pPool == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    uStatus = OpcUa_ThreadPool_Initialize(pPool, uMinThreads, uMaxThreads, uMaxJobs, bBlockOnAdd, uTimeout);
    if (OpcUa_IsBad(uStatus))
    {
        /* Initialize has already released what it built, so only the record itself is left. */
        OpcUa_Memory_Free(pPool);
        return uStatus;
    }
    *ppPool = pPool;
    return OpcUa_Good;
}

OpcUa_Void OpcUa_ThreadPool_Delete(OpcUa_ThreadPool** ppPool)
{
    if (ppPool == OpcUa_Null || *ppPool == OpcUa_Null)
    {
        return;
    }
    OpcUa_ThreadPool_Clear(*ppPool);
    OpcUa_Memory_Free(*ppPool);
    *ppPool = OpcUa_Null;
}

/* Milliseconds left of an adder's wait that began at uStart. */
static OpcUa_UInt32 OpcUa_ThreadPool_RemainingWait(const OpcUa_ThreadPool* pPool, OpcUa_UInt32 uStart)
{
    OpcUa_UInt32 uElapsed = 0;

    if (pPool->uTimeout == OpcUa_Infinite)
    {
        return OpcUa_Infinite;
    }
    /* Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 0x20,
       that is 32 ms. With a timeout of 1000 and 400 elapsed, 600 is left; from 1000 elapsed on,
       the result is 0 rather than a wrapped number. */
    uElapsed = OpcUa_GetTickCount() - uStart;
    return uElapsed >= pPool->uTimeout ? 0 : pPool->uTimeout - uElapsed;
}

OpcUa_StatusCode OpcUa_ThreadPool_AddJob(OpcUa_ThreadPool* pPool,
                                         OpcUa_PfnThreadPoolJobMain* pfnJob,
                                         OpcUa_Void* pArgument)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_ThreadPoolJob* pJob = OpcUa_Null;
    OpcUa_UInt32 uStart = 0;

    if (pPool == OpcUa_Null || pfnJob == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStart = OpcUa_GetTickCount();
    OpcUa_Mutex_Lock(pPool->hMutex);
    /* A loop, because a wake-up is only a hint: another adder may have taken the place first, or
       the post may be left over from an adder that timed out. */
    while (pPool->uJobCount >= pPool->uMaxJobs)
    {
        if (!pPool->bBlockOnAdd)
        {
            OpcUa_Mutex_Unlock(pPool->hMutex);
            return OpcUa_BadWouldBlock;
        }
        /* Counted before the unlock, so that a place freed before the wait begins still posts the
           semaphore and the wake-up is not lost. */
        ++pPool->uWaitingAdders;
        OpcUa_Mutex_Unlock(pPool->hMutex);
        /* The timeout bounds the whole wait: a freed place that another
         * adder takes first does not start it again. */
        uStatus = OpcUa_Semaphore_TimedWait(pPool->hFreeSlotSemaphore, OpcUa_ThreadPool_RemainingWait(pPool, uStart));
        OpcUa_Mutex_Lock(pPool->hMutex);
        --pPool->uWaitingAdders;
        /* The timeout arrives as a good status; unchanged, it would send the loop round again
           instead of ending the wait. */
        if (OpcUa_IsEqual(uStatus, OpcUa_GoodNonCriticalTimeout))
        {
            uStatus = OpcUa_BadTimeout;
        }
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Mutex_Unlock(pPool->hMutex);
            return uStatus;
        }
    }
    /* Reserved in the same locked section as the check, so that two adders cannot both take the
       last place. */
    ++pPool->uJobCount;
    pJob = OpcUa_Memory_Alloc(sizeof(OpcUa_ThreadPoolJob));
    if (pJob == OpcUa_Null)
    {
        /* Unlocked first, because ReleaseSlot locks the mutex itself. */
        OpcUa_Mutex_Unlock(pPool->hMutex);
        OpcUa_ThreadPool_ReleaseSlot(pPool);
        return OpcUa_BadOutOfMemory;
    }
    pJob->pPool = pPool;
    pJob->pfnJob = pfnJob;
    pJob->pArgument = pArgument;
    pJob->uNumber = pPool->uNextJobNumber++;
    OpcUa_Mutex_Unlock(pPool->hMutex);

    /* The list's own lock, never taken while the pool's is held here. */
    OpcUa_List_Enter(pPool->pJobs);
    uStatus = OpcUa_List_AddElementToEnd(pPool->pJobs, pJob);
    OpcUa_List_Leave(pPool->pJobs);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Memory_Free(pJob);
        OpcUa_ThreadPool_ReleaseSlot(pPool);
        return uStatus;
    }
    return OpcUa_Semaphore_Post(pPool->hJobSemaphore, 1);
}
