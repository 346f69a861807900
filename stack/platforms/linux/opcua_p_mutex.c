/*
 * Keeps pthread mutexes behind an opaque handle. CreateImp allocates the storage and has
 * Initialize set it up in place; DeleteImp undoes both steps in reverse order. Initialize and
 * Clear also work alone on storage the caller owns, and Clear then releases no memory.
 */
#include "opcua_p_mutex.h"

#include <pthread.h>

#include "opcua_p_memory.h"

OpcUa_StatusCode OpcUa_P_Mutex_Initialize(OpcUa_Mutex hMutex)
{
    pthread_mutexattr_t attributes;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (hMutex == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pthread_mutexattr_init(&attributes) != 0)
    {
        return OpcUa_Bad;
    }
    if (pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) != 0
        || pthread_mutex_init((pthread_mutex_t*)hMutex, &attributes) != 0)
    {
        uStatus = OpcUa_Bad;
    }
    /* The mutex needs nothing from the attributes once it is set up, so they go on success and
       failure alike. */
    pthread_mutexattr_destroy(&attributes);
    return uStatus;
}

OpcUa_Void OpcUa_P_Mutex_Clear(OpcUa_Mutex hMutex)
{
    if (hMutex != OpcUa_Null)
    {
        pthread_mutex_destroy((pthread_mutex_t*)hMutex);
    }
}

OpcUa_StatusCode OpcUa_P_Mutex_CreateImp(OpcUa_Mutex* phMutex)
{
    OpcUa_Mutex hMutex = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (phMutex == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    hMutex = OpcUa_P_Memory_Alloc(sizeof(pthread_mutex_t));
    if (hMutex == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    uStatus = OpcUa_P_Mutex_Initialize(hMutex);
    if (OpcUa_IsBad(uStatus))
    {
        /* Initialize failed and left no mutex to destroy, so only the storage goes back; *phMutex
           keeps its old value. */
        OpcUa_P_Memory_Free(hMutex);
        return uStatus;
    }
    *phMutex = hMutex;
    return OpcUa_Good;
}

OpcUa_Void OpcUa_P_Mutex_DeleteImp(OpcUa_Mutex* phMutex)
{
    if (phMutex == OpcUa_Null || *phMutex == OpcUa_Null)
    {
        return;
    }
    /* Destroying comes first, while the storage still exists; no thread may hold the mutex by
       then. */
    OpcUa_P_Mutex_Clear(*phMutex);
    OpcUa_P_Memory_Free(*phMutex);
    *phMutex = OpcUa_Null;
}

OpcUa_Void OpcUa_P_Mutex_LockImp(OpcUa_Mutex hMutex)
{
    if (hMutex != OpcUa_Null)
    {
        pthread_mutex_lock((pthread_mutex_t*)hMutex);
    }
}

OpcUa_Void OpcUa_P_Mutex_UnlockImp(OpcUa_Mutex hMutex)
{
    if (hMutex != OpcUa_Null)
    {
        pthread_mutex_unlock((pthread_mutex_t*)hMutex);
    }
}
