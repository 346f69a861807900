/* A fixed set of worker threads that run jobs (a function and its argument)
 * in the order they were added, with a limit on the jobs queued or running.
 * When the limit is reached, adding a job fails at once (BadWouldBlock) or,
 * with block on add, waits for a finished job up to the pool's timeout
 * (BadTimeout). */
#ifndef OPCUA_THREADPOOL_H_
#define OPCUA_THREADPOOL_H_

#include "opcua_list.h"
#include "opcua_thread.h"

OPCUA_BEGIN_EXTERN_C

/* A job: takes the argument given with it. */
typedef OpcUa_Void (OpcUa_PfnThreadPoolJobMain)(OpcUa_Void* pArgument);

typedef struct _OpcUa_ThreadPool
{
    OpcUa_Mutex hMutex;            /* guards the job count and the shutdown flag */
    OpcUa_Thread* phWorkers;
    OpcUa_UInt32 uWorkerCount;
    OpcUa_UInt32 uMaxJobs;
    OpcUa_UInt32 uJobCount;        /* queued or running */
    OpcUa_Semaphore hJobSemaphore; /* one post per queued job */
    OpcUa_UInt32 uMaxThreads;
    OpcUa_UInt32 uMinThreads;
    OpcUa_UInt32 uNextJobNumber;
    OpcUa_List* pJobs;             /* oldest first, under its own lock */
    OpcUa_Boolean bShuttingDown;
    OpcUa_Boolean bBlockOnAdd;
    OpcUa_Semaphore hFreeSlotSemaphore; /* posted when a job ends while adders wait */
    OpcUa_UInt32 uTimeout;         /* ms an adder waits; OpcUa_Infinite: no limit */
    OpcUa_UInt32 uWaitingAdders;   /* adders blocked on a full pool */
} OpcUa_ThreadPool;

/* A running pool of uMinThreads workers; the pool is never resized, so
 * uMaxThreads must equal uMinThreads, and neither may be 0. */
OpcUa_StatusCode OpcUa_ThreadPool_Create(OpcUa_ThreadPool** ppPool,
                                         OpcUa_UInt32 uMinThreads,
                                         OpcUa_UInt32 uMaxThreads,
                                         OpcUa_UInt32 uMaxJobs,
                                         OpcUa_Boolean bBlockOnAdd,
                                         OpcUa_UInt32 uTimeout);
OpcUa_StatusCode OpcUa_ThreadPool_Initialize(OpcUa_ThreadPool* pPool,
                                             OpcUa_UInt32 uMinThreads,
                                             OpcUa_UInt32 uMaxThreads,
                                             OpcUa_UInt32 uMaxJobs,
                                             OpcUa_Boolean bBlockOnAdd,
                                             OpcUa_UInt32 uTimeout);

/* Queues pfnJob(pArgument) for the next free worker. */
OpcUa_StatusCode OpcUa_ThreadPool_AddJob(OpcUa_ThreadPool* pPool,
                                         OpcUa_PfnThreadPoolJobMain* pfnJob,
                                         OpcUa_Void* pArgument);

/* Returns once every worker has ended (running jobs finish first); queued
 * jobs are dropped unrun. No job may be added meanwhile. */
OpcUa_Void OpcUa_ThreadPool_Clear(OpcUa_ThreadPool* pPool);
OpcUa_Void OpcUa_ThreadPool_Delete(OpcUa_ThreadPool** ppPool);

OPCUA_END_EXTERN_C

#endif /* OPCUA_THREADPOOL_H_ */
