#include "opcua_p_memorygiveback.h"

#include <pthread.h>
#include <stdatomic.h>
#include <time.h>

#include "opcua_p_memory.h"

typedef struct _OpcUa_P_MemoryGiveBack_State
{
    pthread_mutex_t Mutex;
    pthread_cond_t Changed;
    pthread_t Thread;
    /* Whether Thread is one to join: it may have ended already. */
    OpcUa_Boolean bJoinable;
    OpcUa_Boolean bRunning;
    OpcUa_Boolean bStopping;
} OpcUa_P_MemoryGiveBack_State;

static OpcUa_P_MemoryGiveBack_State OpcUa_P_MemoryGiveBack_g_State = {
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, OpcUa_False, OpcUa_False, OpcUa_False};
static pthread_once_t OpcUa_P_MemoryGiveBack_g_Once = PTHREAD_ONCE_INIT;
static atomic_uint OpcUa_P_MemoryGiveBack_g_uTurns = 0;
static atomic_bool OpcUa_P_MemoryGiveBack_g_bAsked = 0;

/* Waits measured on a clock that the wall clock's steps leave alone. */
static OpcUa_Void OpcUa_P_MemoryGiveBack_InitializeChanged(OpcUa_P_MemoryGiveBack_State* pState)
{
    pthread_condattr_t attributes;

    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&pState->Changed, &attributes);
    pthread_condattr_destroy(&attributes);
}

/* The child of a fork has none of its parent's threads. */
static OpcUa_Void OpcUa_P_MemoryGiveBack_ResetInChild(OpcUa_Void)
{
    OpcUa_P_MemoryGiveBack_State* pState = &OpcUa_P_MemoryGiveBack_g_State;

    pthread_mutex_init(&pState->Mutex, OpcUa_Null);
    OpcUa_P_MemoryGiveBack_InitializeChanged(pState);
    pState->bJoinable = OpcUa_False;
    pState->bRunning = OpcUa_False;
    pState->bStopping = OpcUa_False;
    atomic_store(&OpcUa_P_MemoryGiveBack_g_bAsked, 0);
}

static OpcUa_Void OpcUa_P_MemoryGiveBack_InitializeOnce(OpcUa_Void)
{
    pthread_cond_destroy(&OpcUa_P_MemoryGiveBack_g_State.Changed);
    OpcUa_P_MemoryGiveBack_InitializeChanged(&OpcUa_P_MemoryGiveBack_g_State);
    (void)pthread_atfork(OpcUa_Null, OpcUa_Null, OpcUa_P_MemoryGiveBack_ResetInChild);
}

static struct timespec OpcUa_P_MemoryGiveBack_After(struct timespec From, OpcUa_UInt32 uMilliseconds)
{
    From.tv_sec += uMilliseconds / 1000u;
    From.tv_nsec += (long)(uMilliseconds % 1000u) * 1000000L;
    if (From.tv_nsec >= 1000000000L)
    {
        ++From.tv_sec;
        From.tv_nsec -= 1000000000L;
    }
    return From;
}

static OpcUa_Boolean OpcUa_P_MemoryGiveBack_IsPast(const struct timespec* pNow, const struct timespec* pDeadline)
{
    return pNow->tv_sec > pDeadline->tv_sec
           || (pNow->tv_sec == pDeadline->tv_sec && pNow->tv_nsec >= pDeadline->tv_nsec);
}

/* Until the heaps were quiet for a while or the latest moment came; false
 * when the thread is to stop. Called and returns under the mutex. */
static OpcUa_Boolean OpcUa_P_MemoryGiveBack_AwaitQuiet(OpcUa_P_MemoryGiveBack_State* pState)
{
    struct timespec Now;
    struct timespec Latest;

    clock_gettime(CLOCK_MONOTONIC, &Now);
    Latest = OpcUa_P_MemoryGiveBack_After(Now, OPCUA_P_MEMORYGIVEBACK_WITHIN_MS);
    while (!pState->bStopping)
    {
        unsigned int uSeen = atomic_load_explicit(&OpcUa_P_MemoryGiveBack_g_uTurns, memory_order_relaxed);
        struct timespec Wake = OpcUa_P_MemoryGiveBack_After(Now, OPCUA_P_MEMORYGIVEBACK_QUIET_MS);

        if (OpcUa_P_MemoryGiveBack_IsPast(&Wake, &Latest))
        {
            Wake = Latest;
        }
        /* Only a stop signals: every other wake-up is the wait's end. */
        while (!pState->bStopping && pthread_cond_timedwait(&pState->Changed, &pState->Mutex, &Wake) == 0)
        {
        }
        clock_gettime(CLOCK_MONOTONIC, &Now);
        if (uSeen == atomic_load_explicit(&OpcUa_P_MemoryGiveBack_g_uTurns, memory_order_relaxed)
            || OpcUa_P_MemoryGiveBack_IsPast(&Now, &Latest))
        {
            break;
        }
    }
    return !pState->bStopping;
}

static OpcUa_Void* OpcUa_P_MemoryGiveBack_Run(OpcUa_Void* pArgument)
{
    OpcUa_P_MemoryGiveBack_State* pState = (OpcUa_P_MemoryGiveBack_State*)pArgument;

    pthread_mutex_lock(&pState->Mutex);
    while (OpcUa_P_MemoryGiveBack_AwaitQuiet(pState))
    {
        /* What is freed from now on asks again. */
        atomic_store(&OpcUa_P_MemoryGiveBack_g_bAsked, 0);
        pthread_mutex_unlock(&pState->Mutex);
        OpcUa_P_Memory_GiveBackIdle();
        pthread_mutex_lock(&pState->Mutex);
        if (!atomic_load(&OpcUa_P_MemoryGiveBack_g_bAsked))
        {
            break;
        }
    }
    /* An ask after this starts the next thread. */
    pState->bRunning = OpcUa_False;
    pthread_mutex_unlock(&pState->Mutex);
    return OpcUa_Null;
}

OpcUa_Void OpcUa_P_MemoryGiveBack_Ask(OpcUa_Void)
{
    OpcUa_P_MemoryGiveBack_State* pState = &OpcUa_P_MemoryGiveBack_g_State;

    /* Asked again by every free until the give-back: a look costs less
     * than a write to the flag all threads share. */
    if (atomic_load_explicit(&OpcUa_P_MemoryGiveBack_g_bAsked, memory_order_relaxed)
        || atomic_exchange(&OpcUa_P_MemoryGiveBack_g_bAsked, 1))
    {
        return;
    }
    pthread_once(&OpcUa_P_MemoryGiveBack_g_Once, OpcUa_P_MemoryGiveBack_InitializeOnce);
    pthread_mutex_lock(&pState->Mutex);
    if (!pState->bRunning && !pState->bStopping)
    {
        /* The thread before has set bRunning false as its last step. */
        if (pState->bJoinable)
        {
            pthread_join(pState->Thread, OpcUa_Null);
            pState->bJoinable = OpcUa_False;
        }
        pState->bRunning = pthread_create(&pState->Thread, OpcUa_Null, OpcUa_P_MemoryGiveBack_Run, pState) == 0;
        pState->bJoinable = pState->bRunning;
        if (!pState->bRunning)
        {
            /* No thread to be had: the next ask tries again. Not given back
             * here, as the asker may hold a keeper's lock that giving back
             * takes; what is kept meanwhile stays within the busy bound. */
            atomic_store(&OpcUa_P_MemoryGiveBack_g_bAsked, 0);
        }
    }
    pthread_mutex_unlock(&pState->Mutex);
}

OpcUa_Void OpcUa_P_MemoryGiveBack_CountTurn(OpcUa_Void)
{
    atomic_fetch_add_explicit(&OpcUa_P_MemoryGiveBack_g_uTurns, 1u, memory_order_relaxed);
}

OpcUa_Boolean OpcUa_P_MemoryGiveBack_IsPending(OpcUa_Void)
{
    OpcUa_P_MemoryGiveBack_State* pState = &OpcUa_P_MemoryGiveBack_g_State;
    OpcUa_Boolean bPending = OpcUa_False;

    pthread_mutex_lock(&pState->Mutex);
    bPending = pState->bRunning || atomic_load(&OpcUa_P_MemoryGiveBack_g_bAsked);
    pthread_mutex_unlock(&pState->Mutex);
    return bPending;
}

OpcUa_Void OpcUa_P_MemoryGiveBack_Stop(OpcUa_Void)
{
    OpcUa_P_MemoryGiveBack_State* pState = &OpcUa_P_MemoryGiveBack_g_State;
    OpcUa_Boolean bJoin = OpcUa_False;

    /* The condition is set up once, before anyone signals it. */
    pthread_once(&OpcUa_P_MemoryGiveBack_g_Once, OpcUa_P_MemoryGiveBack_InitializeOnce);
    pthread_mutex_lock(&pState->Mutex);
    pState->bStopping = OpcUa_True;
    pthread_cond_broadcast(&pState->Changed);
    bJoin = pState->bJoinable;
    pState->bJoinable = OpcUa_False;
    pthread_mutex_unlock(&pState->Mutex);
    if (bJoin)
    {
        pthread_join(pState->Thread, OpcUa_Null);
    }
    pthread_mutex_lock(&pState->Mutex);
    pState->bStopping = OpcUa_False;
    atomic_store(&OpcUa_P_MemoryGiveBack_g_bAsked, 0);
    pthread_mutex_unlock(&pState->Mutex);
}
