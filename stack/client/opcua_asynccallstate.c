/*
 * Lets one thread block until another reports the outcome of a call, with the record's Status as
 * the only test of whether it is still pending. Creation sets Status to BadWaitingForResponse; a
 * completion or an expired wait replaces it under WaitMutex, and whichever gets the lock first
 * decides the outcome. The semaphore only wakes the waiter, which then reads Status again.
 * Callback and CallbackData start as null and are not called here. Each thread using the record
 * needs its own reference for as long as it does so.
 */
#include "opcua_asynccallstate.h"

#include <string.h>

#include "opcua_trace.h"

OpcUa_StatusCode OpcUa_AsyncCallState_Create(OpcUa_Channel hChannel, OpcUa_AsyncCallState** ppAsyncState)
{
    OpcUa_AsyncCallState* pState = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (hChannel == OpcUa_Null || ppAsyncState == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppAsyncState = OpcUa_Null;
    pState = (OpcUa_AsyncCallState*)OpcUa_Memory_Alloc(sizeof(OpcUa_AsyncCallState));
    if (pState == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* The zeroed handles let Delete tell which of the mutex and semaphore exist if creation stops
       halfway. */
    memset(pState, 0, sizeof(OpcUa_AsyncCallState));
    pState->Channel = hChannel;
    pState->Status = OpcUa_BadWaitingForResponse;
    /* Must be set before the failure path below: Delete takes the count from 1 to 0 and so frees
       the partly built record. */
    pState->ReferenceCount = 1;
    uStatus = OpcUa_Mutex_Create(&pState->WaitMutex);
    if (OpcUa_IsGood(uStatus))
    {
        /* Starts at 0 so that the first wait blocks; a maximum of 1 is enough because only one
           completion posts. */
        uStatus = OpcUa_Semaphore_Create(&pState->WaitSemaphore, 0, 1);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_AsyncCallState_Delete(&pState);
        return uStatus;
    }
    *ppAsyncState = pState;
    return OpcUa_Good;
}

OpcUa_Void OpcUa_AsyncCallState_AddRef(OpcUa_AsyncCallState* pAsyncState)
{
    if (pAsyncState != OpcUa_Null)
    {
        __atomic_add_fetch(&pAsyncState->ReferenceCount, 1, __ATOMIC_ACQ_REL);
    }
}

OpcUa_Void OpcUa_AsyncCallState_Delete(OpcUa_AsyncCallState** ppAsyncState)
{
    OpcUa_AsyncCallState* pState = OpcUa_Null;

    if (ppAsyncState == OpcUa_Null || *ppAsyncState == OpcUa_Null)
    {
        return;
    }
    pState = *ppAsyncState;
    *ppAsyncState = OpcUa_Null;
    /* Exactly one caller sees the count reach 0, and the acquire-release order makes the other
       holders' earlier writes visible to it before the record is freed. */
    if (__atomic_sub_fetch(&pState->ReferenceCount, 1, __ATOMIC_ACQ_REL) != 0)
    {
        return;
    }
    if (pState->WaitMutex != OpcUa_Null)
    {
        OpcUa_Mutex_Delete(&pState->WaitMutex);
    }
    if (pState->WaitSemaphore != OpcUa_Null)
    {
        OpcUa_Semaphore_Delete(&pState->WaitSemaphore);
    }
    OpcUa_Memory_Free(pState);
}

OpcUa_StatusCode OpcUa_AsyncCallState_WaitForCompletion(OpcUa_AsyncCallState* pAsyncState, OpcUa_UInt32 uTimeout)
{
    OpcUa_UInt32 uElapsed = 0;
    OpcUa_Boolean bTimedOut = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pAsyncState == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pAsyncState->WaitMutex);
    /* A call completed before the wait began skips the loop and returns its status at once. */
    while (OpcUa_IsEqual(pAsyncState->Status, OpcUa_BadWaitingForResponse))
    {
        OpcUa_UInt32 uStart = OpcUa_GetTickCount();
        OpcUa_UInt32 uRemaining = OpcUa_Infinite;

        if (uTimeout != 0)
        {
            /* Keeps the unsigned subtraction below from wrapping: with a timeout of 1000 and 1001
               elapsed it would give a huge wait. */
            if (uElapsed > uTimeout)
            {
                bTimedOut = OpcUa_True;
                break;
            }
            uRemaining = uTimeout - uElapsed;
        }
        if (uRemaining != 0)
        {
            /* The completing thread needs this mutex to store its status, so it can't be held
               while waiting. */
            OpcUa_Mutex_Unlock(pAsyncState->WaitMutex);
            uStatus = OpcUa_Semaphore_TimedWait(pAsyncState->WaitSemaphore, uRemaining);
            if (OpcUa_IsBad(uStatus))
            {
                OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                            "OpcUa_AsyncCallState_WaitForCompletion: OPCUA_P_SEMAPHORE_TIMEDWAIT returned error "
                            "0x%08X!\n",
                            uStatus);
                /* The mutex is not held at this point, so there is nothing to unlock. */
                return uStatus;
            }
            OpcUa_Mutex_Lock(pAsyncState->WaitMutex);
            /* The timeout is a good status, so it passes the check above. Status is tested again
               because a completion may arrive between the end of the wait and the relock; that
               result is then returned instead of a timeout. */
            if (OpcUa_IsEqual(uStatus, OpcUa_GoodNonCriticalTimeout) &&
                OpcUa_IsEqual(pAsyncState->Status, OpcUa_BadWaitingForResponse))
            {
                bTimedOut = OpcUa_True;
                break;
            }
        }
        /* After a wake at 300 ms with the call still pending, a timeout of 1000 leaves 700 for the
           next round. The unsigned difference stays right when the tick counter wraps. */
        uElapsed += OpcUa_GetTickCount() - uStart;
    }
    if (bTimedOut)
    {
        /* Set under the mutex, so a completion that comes later finds the call no longer pending
           and is turned away. */
        pAsyncState->Status = OpcUa_BadOperationAbandoned;
    }
    uStatus = pAsyncState->Status;
    OpcUa_Mutex_Unlock(pAsyncState->WaitMutex);
    return bTimedOut ? OpcUa_BadTimeout : uStatus;
}

/* The first completion wins; BadInvalidState for any later one. */
static OpcUa_StatusCode OpcUa_AsyncCallState_Finish(OpcUa_AsyncCallState* pAsyncState,
                                                    OpcUa_Boolean bWithResponse,
                                                    OpcUa_Void* pResponse,
                                                    OpcUa_EncodeableType* pResponseType,
                                                    OpcUa_StatusCode uStatus)
{
    OpcUa_StatusCode uResult = OpcUa_BadInvalidState;

    if (pAsyncState == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pAsyncState->WaitMutex);
    if (OpcUa_IsEqual(pAsyncState->Status, OpcUa_BadWaitingForResponse))
    {
        if (bWithResponse)
        {
            pAsyncState->Response = pResponse;
            pAsyncState->ResponseType = pResponseType;
        }
        /* A status of BadWaitingForResponse must not be passed in, as the call would still count
           as pending. */
        pAsyncState->Status = uStatus;
        OpcUa_Semaphore_Post(pAsyncState->WaitSemaphore, 1);
        uResult = OpcUa_Good;
    }
    OpcUa_Mutex_Unlock(pAsyncState->WaitMutex);
    return uResult;
}

OpcUa_StatusCode OpcUa_AsyncCallState_Complete(OpcUa_AsyncCallState* pAsyncState,
                                               OpcUa_Void* pResponse,
                                               OpcUa_EncodeableType* pResponseType,
                                               OpcUa_StatusCode uStatus)
{
    return OpcUa_AsyncCallState_Finish(pAsyncState, OpcUa_True, pResponse, pResponseType, uStatus);
}

OpcUa_StatusCode OpcUa_AsyncCallState_SignalCompletion(OpcUa_AsyncCallState* pAsyncState, OpcUa_StatusCode uStatus)
{
    return OpcUa_AsyncCallState_Finish(pAsyncState, OpcUa_False, OpcUa_Null, OpcUa_Null, uStatus);
}
