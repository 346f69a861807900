/*
 * Wraps a platform thread in an object that can tell whether its work is running and can be waited
 * for. Start sets the running flag and takes the semaphore's single count; the wrapper on the new
 * thread clears the flag and returns the count when the caller's function is done. Waiters block
 * on that count and then confirm the end by the flag, which the mutex guards. Delete joins the
 * platform thread before it releases the rest.
 */
#include "opcua_thread.h"

#include <string.h>

#include "opcua_proxystub.h"
#include "opcua_trace.h"

/* The semaphore is held while the thread runs, so taking it is waiting for
 * the end of the thread main. */
typedef struct _OpcUa_ThreadInternal
{
    OpcUa_RawThread hRawThread;
    OpcUa_Mutex hMutex;
    OpcUa_Semaphore hSemaphore;
    OpcUa_Boolean bRunning;
    OpcUa_PfnThreadMain* pfnThreadMain;
    OpcUa_Void* pArgument;
} OpcUa_ThreadInternal;

#define OPCUA_THREAD_PLATFORM OpcUa_ProxyStub_g_PlatformLayerCalltable

static OpcUa_Void OpcUa_Thread_InternalThreadMain(OpcUa_Void* pArgument)
{
    OpcUa_ThreadInternal* pThread = (OpcUa_ThreadInternal*)pArgument;

    pThread->pfnThreadMain(pThread->pArgument);

    /* Flag and count change within one locked section, so a waiter that gets the count and then
       locks the mutex finds the flag already false. */
    OpcUa_Mutex_Lock(pThread->hMutex);
    pThread->bRunning = OpcUa_False;
    OpcUa_Semaphore_Post(pThread->hSemaphore, 1);
    OpcUa_Mutex_Unlock(pThread->hMutex);
}

OpcUa_Void OpcUa_Thread_Delete(OpcUa_Thread* phThread)
{
    OpcUa_ThreadInternal* pThread = OpcUa_Null;

    if (phThread == OpcUa_Null || *phThread == OpcUa_Null)
    {
        return;
    }
    pThread = (OpcUa_ThreadInternal*)*phThread;
    /* The platform thread first: joining it guarantees that it no longer
     * touches the semaphore and the mutex. */
    if (pThread->hRawThread != OpcUa_Null)
    {
        OPCUA_THREAD_PLATFORM->pfnThread_Delete(&pThread->hRawThread);
    }
    OpcUa_Semaphore_Delete(&pThread->hSemaphore);
    OpcUa_Mutex_Delete(&pThread->hMutex);
    OpcUa_Memory_Free(pThread);
    *phThread = OpcUa_Null;
}

OpcUa_StatusCode OpcUa_Thread_Create(OpcUa_Thread* phThread, OpcUa_PfnThreadMain* pfnThreadMain, OpcUa_Void* pArgument)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_ThreadInternal* pThread = OpcUa_Null;

    if (phThread == OpcUa_Null || pfnThreadMain == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pThread = OpcUa_Memory_Alloc(sizeof(OpcUa_ThreadInternal));
    if (pThread == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* Zeroed so that a failure below can pass a partly built object to OpcUa_Thread_Delete, which
       tests the raw handle before it joins. */
    memset(pThread, 0, sizeof(OpcUa_ThreadInternal));
    pThread->pfnThreadMain = pfnThreadMain;
    pThread->pArgument = pArgument;

    uStatus = OPCUA_THREAD_PLATFORM->pfnThread_Create(&pThread->hRawThread);
    if (OpcUa_IsGood(uStatus))
    {
        /* The one count is available at first, because nothing runs yet. */
        uStatus = OpcUa_Semaphore_Create(&pThread->hSemaphore, 1, 1);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Mutex_Create(&pThread->hMutex);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Thread_Delete((OpcUa_Thread*)&pThread);
        return uStatus;
    }
    *phThread = pThread;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_Thread_Start(OpcUa_Thread hThread)
{
    OpcUa_ThreadInternal* pThread = (OpcUa_ThreadInternal*)hThread;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pThread == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pThread->hMutex);
    if (pThread->bRunning)
    {
        OpcUa_Mutex_Unlock(pThread->hMutex);
        return OpcUa_Good;
    }
    /* Takes the count for the length of the run, so that waiters block until the thread main gives
       it back. */
    uStatus = OpcUa_Semaphore_Wait(pThread->hSemaphore);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Mutex_Unlock(pThread->hMutex);
        return uStatus;
    }
    /* Set before the platform call, with the mutex held across it: a thread main that returns at
       once has to wait for the mutex, so it cannot report its end before the start is settled. */
    pThread->bRunning = OpcUa_True;
    uStatus = OPCUA_THREAD_PLATFORM->pfnThread_Start(pThread->hRawThread, OpcUa_Thread_InternalThreadMain, pThread);
    if (OpcUa_IsBad(uStatus))
    {
        /* Undone here, because no thread main will run to do it. The platform's own status goes to
           the trace only; the caller gets BadInternalError. */
        pThread->bRunning = OpcUa_False;
        OpcUa_Semaphore_Post(pThread->hSemaphore, 1);
        OpcUa_Mutex_Unlock(pThread->hMutex);
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_Thread_Start: Error during thread creation (0x%08X)!\n", uStatus);
        return OpcUa_BadInternalError;
    }
    OpcUa_Mutex_Unlock(pThread->hMutex);
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_Thread_WaitForShutdown(OpcUa_Thread hThread, OpcUa_UInt32 uTimeoutMs)
{
    OpcUa_ThreadInternal* pThread = (OpcUa_ThreadInternal*)hThread;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pThread == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pThread->hMutex);
    if (!pThread->bRunning)
    {
        OpcUa_Mutex_Unlock(pThread->hMutex);
        return OpcUa_Good;
    }
    /* Released before waiting: the ending thread needs this mutex to post, so holding it would
       block the very end being waited for. */
    OpcUa_Mutex_Unlock(pThread->hMutex);

    uStatus = OpcUa_Semaphore_TimedWait(pThread->hSemaphore, uTimeoutMs);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }

    OpcUa_Mutex_Lock(pThread->hMutex);
    /* A timeout is a good status and passes the check above, so the flag decides: still true means
       that the thread main runs on. */
    if (pThread->bRunning)
    {
        OpcUa_Mutex_Unlock(pThread->hMutex);
        return OpcUa_GoodNonCriticalTimeout;
    }
    /* Given back, so that the object can be started again. A wait that timed
     * out just before the end took nothing and gives nothing back: a second
     * count would let the next wait return while the next run goes on. */
    if (OpcUa_IsEqual(uStatus, OpcUa_Good))
    {
        OpcUa_Semaphore_Post(pThread->hSemaphore, 1);
    }
    OpcUa_Mutex_Unlock(pThread->hMutex);
    return OpcUa_Good;
}

/* A snapshot: the thread may end right after the unlock, so a true result can be out of date when
   the caller uses it. */
OpcUa_Boolean OpcUa_Thread_IsRunning(OpcUa_Thread hThread)
{
    OpcUa_ThreadInternal* pThread = (OpcUa_ThreadInternal*)hThread;
    OpcUa_Boolean bRunning = OpcUa_False;

    if (pThread == OpcUa_Null)
    {
        return OpcUa_False;
    }
    OpcUa_Mutex_Lock(pThread->hMutex);
    bRunning = pThread->bRunning;
    OpcUa_Mutex_Unlock(pThread->hMutex);
    return bRunning;
}
