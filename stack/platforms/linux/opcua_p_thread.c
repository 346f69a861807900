/*
 * Runs functions on joinable POSIX threads behind an opaque handle, a small heap slot with the
 * thread's id and a started flag. A handle is created empty, then started, and later cleared or
 * deleted, which joins the thread; starting it again goes through the same clearing. The function
 * and its argument travel to the new thread in a separate heap record. The slot has no lock of its
 * own, so calls that change one handle must not overlap.
 */
#include "opcua_p_thread.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <time.h>

#include "opcua_p_memory.h"

/* Id counts only while bStarted is set; a zeroed slot stands for no thread. */
typedef struct _OpcUa_P_RawThreadSlot
{
    pthread_t Id;
    OpcUa_Boolean bStarted;
} OpcUa_P_RawThreadSlot;

/* Handed to the new thread, which frees it. */
typedef struct _OpcUa_P_ThreadStartRecord
{
    OpcUa_PfnInternalThreadMain* pfnStartFunction;
    OpcUa_Void* pArgument;
} OpcUa_P_ThreadStartRecord;

static OpcUa_Void* OpcUa_P_Thread_StartRoutine(OpcUa_Void* pRecord)
{
    OpcUa_P_ThreadStartRecord start;

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    /* Freed before the function runs, so a cancelled or never-returning
     * thread leaves nothing behind. */
    start = *(OpcUa_P_ThreadStartRecord*)pRecord;
    OpcUa_P_Memory_Free(pRecord);
    start.pfnStartFunction(start.pArgument);
    return OpcUa_Null;
}

OpcUa_Void OpcUa_P_Thread_Initialize(OpcUa_RawThread hRawThread)
{
    if (hRawThread != OpcUa_Null)
    {
        memset(hRawThread, 0, sizeof(OpcUa_P_RawThreadSlot));
    }
}

OpcUa_Void OpcUa_P_Thread_Clear(OpcUa_RawThread hRawThread)
{
    OpcUa_P_RawThreadSlot* pSlot = (OpcUa_P_RawThreadSlot*)hRawThread;

    if (pSlot == OpcUa_Null)
    {
        return;
    }
    if (pSlot->bStarted)
    {
        /* A thread cannot join itself, so it is detached and the system reclaims it when it ends. */
        if (pthread_equal(pSlot->Id, pthread_self()))
        {
            pthread_detach(pSlot->Id);
        }
        else
        {
            pthread_join(pSlot->Id, OpcUa_Null);
        }
    }
    /* Zeroing drops bStarted, so a later Clear or Delete does not join the same thread twice. */
    OpcUa_P_Thread_Initialize(hRawThread);
}

OpcUa_StatusCode OpcUa_P_Thread_Create(OpcUa_RawThread* phRawThread)
{
    OpcUa_RawThread hRawThread = OpcUa_Null;

    if (phRawThread == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    hRawThread = OpcUa_P_Memory_Alloc(sizeof(OpcUa_P_RawThreadSlot));
    if (hRawThread == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    OpcUa_P_Thread_Initialize(hRawThread);
    *phRawThread = hRawThread;
    return OpcUa_Good;
}

OpcUa_Void OpcUa_P_Thread_Delete(OpcUa_RawThread* phRawThread)
{
    if (phRawThread == OpcUa_Null || *phRawThread == OpcUa_Null)
    {
        return;
    }
    OpcUa_P_Thread_Clear(*phRawThread);
    OpcUa_P_Memory_Free(*phRawThread);
    *phRawThread = OpcUa_Null;
}

OpcUa_StatusCode OpcUa_P_Thread_Start(OpcUa_RawThread hRawThread,
                                      OpcUa_PfnInternalThreadMain* pfnStartFunction,
                                      OpcUa_Void* pArgument)
{
    OpcUa_P_RawThreadSlot* pSlot = (OpcUa_P_RawThreadSlot*)hRawThread;
    OpcUa_P_ThreadStartRecord* pRecord = OpcUa_Null;
    int iResult = 0;

    if (pSlot == OpcUa_Null || pfnStartFunction == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* A restarted handle would otherwise lose its ended thread unjoined. */
    OpcUa_P_Thread_Clear(hRawThread);

    pRecord = OpcUa_P_Memory_Alloc(sizeof(OpcUa_P_ThreadStartRecord));
    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    pRecord->pfnStartFunction = pfnStartFunction;
    pRecord->pArgument = pArgument;

    /* On success the record belongs to the new thread, which may free it before this call returns,
       so it must not be touched afterwards. */
    iResult = pthread_create(&pSlot->Id, OpcUa_Null, OpcUa_P_Thread_StartRoutine, pRecord);
    if (iResult != 0)
    {
        OpcUa_P_Memory_Free(pRecord);
        /* After a failure the content of Id is undefined; the emptied slot can be started again. */
        OpcUa_P_Thread_Initialize(hRawThread);
        return iResult == EAGAIN ? OpcUa_BadResourceUnavailable : OpcUa_BadInternalError;
    }
    pSlot->bStarted = OpcUa_True;
    return OpcUa_Good;
}

OpcUa_Void OpcUa_P_Thread_Sleep(OpcUa_UInt32 uMilliseconds)
{
    struct timespec remaining;

    remaining.tv_sec = uMilliseconds / 1000;
    /* 2500 ms become 2 s and 500000000 ns; tv_nsec must stay below one second. */
    remaining.tv_nsec = (long)(uMilliseconds % 1000) * 1000000L;
    /* An interrupted nanosleep stores the time left in remaining, so the next round sleeps only
       the rest. */
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}

OpcUa_UInt64 OpcUa_P_Thread_GetCurrentThreadId(OpcUa_Void)
{
    return (OpcUa_UInt64)pthread_self();
}

OpcUa_Int32 OpcUa_P_Thread_Cancel(OpcUa_RawThread hRawThread)
{
    OpcUa_P_RawThreadSlot* pSlot = (OpcUa_P_RawThreadSlot*)hRawThread;

    if (pSlot == OpcUa_Null || !pSlot->bStarted)
    {
        return ESRCH;
    }
    /* bStarted stays set, because a cancelled thread must still be joined by Clear or Delete. */
    return pthread_cancel(pSlot->Id);
}
