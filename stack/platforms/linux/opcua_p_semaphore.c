/*
 * Wraps POSIX semaphores for the threads of one process: the handle is the address of a
 * heap-allocated sem_t. Create must succeed before the other calls, and Delete ends the handle's
 * life, so no thread may still wait on it or post to it by then. Both waits resume after a signal,
 * and an infinite timed wait becomes a plain one.
 */
#include "opcua_p_semaphore.h"

#include <errno.h>
#include <semaphore.h>
#include <time.h>

#include "opcua_p_memory.h"

OpcUa_StatusCode OpcUa_P_Semaphore_Create(OpcUa_Semaphore* phSemaphore,
                                          OpcUa_UInt32 uInitialCount,
                                          OpcUa_UInt32 uMaximumCount)
{
    sem_t* pSemaphore = OpcUa_Null;

    if (phSemaphore == OpcUa_Null || uMaximumCount == 0 || uMaximumCount < uInitialCount)
    {
        return OpcUa_BadInvalidArgument;
    }
    *phSemaphore = OpcUa_Null;
    pSemaphore = OpcUa_P_Memory_Alloc(sizeof(sem_t));
    if (pSemaphore == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* Fails if the initial count is above what sem_t can hold; the memory is then given back and
       the handle stays null. */
    if (sem_init(pSemaphore, 0, uInitialCount) != 0)
    {
        OpcUa_P_Memory_Free(pSemaphore);
        return OpcUa_BadInternalError;
    }
    *phSemaphore = pSemaphore;
    return OpcUa_Good;
}

OpcUa_Void OpcUa_P_Semaphore_Delete(OpcUa_Semaphore* phSemaphore)
{
    if (phSemaphore == OpcUa_Null || *phSemaphore == OpcUa_Null)
    {
        return;
    }
    sem_destroy((sem_t*)*phSemaphore);
    OpcUa_P_Memory_Free(*phSemaphore);
    *phSemaphore = OpcUa_Null;
}

OpcUa_StatusCode OpcUa_P_Semaphore_Wait(OpcUa_Semaphore hSemaphore)
{
    int iResult = 0;

    if (hSemaphore == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* A signal handler can end sem_wait with EINTR without a count taken, so the wait starts
       again. */
    do
    {
        iResult = sem_wait((sem_t*)hSemaphore);
    } while (iResult != 0 && errno == EINTR);
    return iResult == 0 ? OpcUa_Good : OpcUa_BadInternalError;
}

OpcUa_StatusCode OpcUa_P_Semaphore_TimedWait(OpcUa_Semaphore hSemaphore, OpcUa_UInt32 uMilliseconds)
{
    struct timespec deadline;
    int iResult = 0;

    if (hSemaphore == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (uMilliseconds == OpcUa_Infinite)
    {
        return OpcUa_P_Semaphore_Wait(hSemaphore);
    }
    /* sem_timedwait only knows the real-time clock; ThreadSanitizer does not
     * follow sem_clockwait, so waits stay on wall-clock deadlines. */
    if (clock_gettime(CLOCK_REALTIME, &deadline) != 0)
    {
        return OpcUa_BadInternalError;
    }
    /* At 10.7 s, a wait of 2500 ms gives 12 s and 1200000000 ns, carried over to 13 s and
       200000000 ns. Both nanosecond parts are below one second, so one carry is enough. */
    deadline.tv_sec += uMilliseconds / 1000;
    deadline.tv_nsec += (long)(uMilliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec > 999999999L)
    {
        deadline.tv_nsec -= 1000000000L;
        deadline.tv_sec += 1;
    }
    /* The deadline is absolute, so a retry after a signal does not lengthen the wait. */
    do
    {
        iResult = sem_timedwait((sem_t*)hSemaphore, &deadline);
    } while (iResult != 0 && errno == EINTR);
    if (iResult == 0)
    {
        return OpcUa_Good;
    }
    return errno == ETIMEDOUT ? OpcUa_GoodNonCriticalTimeout : OpcUa_BadInternalError;
}

OpcUa_StatusCode OpcUa_P_Semaphore_Post(OpcUa_Semaphore hSemaphore, OpcUa_UInt32 uReleaseCount)
{
    OpcUa_UInt32 uPosted = 0;

    if (hSemaphore == OpcUa_Null || uReleaseCount == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    for (uPosted = 0; uPosted < uReleaseCount; ++uPosted)
    {
        if (sem_post((sem_t*)hSemaphore) != 0)
        {
            return OpcUa_BadInternalError;
        }
    }
    return OpcUa_Good;
}
