#include "opcua_p_memory.h"

#include <malloc.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "opcua_proxystub.h"

OpcUa_Void OpcUa_P_Memory_Initialize(OpcUa_Void)
{
#ifdef __GLIBC__
    /* Setting either also stops glibc from moving the other. */
    mallopt(M_MMAP_THRESHOLD, (int)OPCUA_P_MEMORY_MAPPED_ABOVE);
    mallopt(M_TRIM_THRESHOLD, (int)OPCUA_P_MEMORY_KEPT_FREE);
#endif
}

OpcUa_Void OpcUa_P_Memory_AdviseLargePages(OpcUa_Void* pBlock, OpcUa_Size nSize)
{
    uintptr_t uStart = 0;
    uintptr_t uEnd = 0;

    if (pBlock == OpcUa_Null || nSize < OPCUA_P_MEMORY_MAPPED_ABOVE)
    {
        return;
    }
    uStart = ((uintptr_t)pBlock + OPCUA_P_MEMORY_LARGE_PAGE - 1) & ~(uintptr_t)(OPCUA_P_MEMORY_LARGE_PAGE - 1);
    uEnd = ((uintptr_t)pBlock + nSize) & ~(uintptr_t)(OPCUA_P_MEMORY_LARGE_PAGE - 1);
    /* Only advice: a system without large pages keeps small ones. */
    if (uEnd > uStart)
    {
        (void)madvise((OpcUa_Void*)uStart, uEnd - uStart, MADV_HUGEPAGE);
    }
}

OpcUa_Void OpcUa_P_Memory_FaultInLargeBlock(OpcUa_Void* pBlock, OpcUa_Size nSize)
{
    if (pBlock == OpcUa_Null || nSize < OPCUA_P_MEMORY_MAPPED_ABOVE)
    {
        return;
    }
    OpcUa_P_Memory_AdviseLargePages(pBlock, nSize);
#ifdef MADV_POPULATE_WRITE
    {
        /* The block's own pages only, and their contents stay as they are.
         * A system without it faults them in as they are written. */
        uintptr_t uPage = (uintptr_t)sysconf(_SC_PAGESIZE);
        uintptr_t uStart = (uintptr_t)pBlock & ~(uPage - 1);
        uintptr_t uEnd = ((uintptr_t)pBlock + nSize + uPage - 1) & ~(uPage - 1);

        (void)madvise((OpcUa_Void*)uStart, uEnd - uStart, MADV_POPULATE_WRITE);
    }
#endif
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OPCUA_P_MEMORY_KEEPS_FREED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define OPCUA_P_MEMORY_KEEPS_FREED 0
#endif
#endif
#ifndef OPCUA_P_MEMORY_KEEPS_FREED
#define OPCUA_P_MEMORY_KEEPS_FREED 1
#endif

/* The large blocks freed last, oldest first, with their usable sizes. */
static pthread_mutex_t OpcUa_P_Memory_g_KeptMutex = PTHREAD_MUTEX_INITIALIZER;
static OpcUa_Void* OpcUa_P_Memory_g_apKept[OPCUA_P_MEMORY_KEPT_BLOCKS];
static OpcUa_Size OpcUa_P_Memory_g_anKept[OPCUA_P_MEMORY_KEPT_BLOCKS];
static OpcUa_UInt32 OpcUa_P_Memory_g_uKeptCount = 0;
static OpcUa_Size OpcUa_P_Memory_g_nKeptBytes = 0;

/* Takes the kept block at uIndex out of the list. Called under the mutex. */
static OpcUa_Void* OpcUa_P_Memory_TakeKept(OpcUa_UInt32 uIndex)
{
    OpcUa_Void* pBlock = OpcUa_P_Memory_g_apKept[uIndex];

    OpcUa_P_Memory_g_nKeptBytes -= OpcUa_P_Memory_g_anKept[uIndex];
    --OpcUa_P_Memory_g_uKeptCount;
    memmove(&OpcUa_P_Memory_g_apKept[uIndex], &OpcUa_P_Memory_g_apKept[uIndex + 1],
            (OpcUa_P_Memory_g_uKeptCount - uIndex) * sizeof(OpcUa_P_Memory_g_apKept[0]));
    memmove(&OpcUa_P_Memory_g_anKept[uIndex], &OpcUa_P_Memory_g_anKept[uIndex + 1],
            (OpcUa_P_Memory_g_uKeptCount - uIndex) * sizeof(OpcUa_P_Memory_g_anKept[0]));
    return pBlock;
}

/* The smallest kept block that holds nSize bytes and is at most twice
 * their size, or null. */
static OpcUa_Void* OpcUa_P_Memory_ReuseKept(OpcUa_Size nSize)
{
    OpcUa_Void* pBlock = OpcUa_Null;
    OpcUa_UInt32 uBest = OPCUA_P_MEMORY_KEPT_BLOCKS;
    OpcUa_UInt32 i = 0;

    if (!OPCUA_P_MEMORY_KEEPS_FREED || nSize < OPCUA_P_MEMORY_MAPPED_ABOVE)
    {
        return OpcUa_Null;
    }
    pthread_mutex_lock(&OpcUa_P_Memory_g_KeptMutex);
    for (i = 0; i < OpcUa_P_Memory_g_uKeptCount; ++i)
    {
        OpcUa_Size nKept = OpcUa_P_Memory_g_anKept[i];

        if (nKept >= nSize && nKept / 2 <= nSize
            && (uBest == OPCUA_P_MEMORY_KEPT_BLOCKS || nKept < OpcUa_P_Memory_g_anKept[uBest]))
        {
            uBest = i;
        }
    }
    if (uBest != OPCUA_P_MEMORY_KEPT_BLOCKS)
    {
        pBlock = OpcUa_P_Memory_TakeKept(uBest);
    }
    pthread_mutex_unlock(&OpcUa_P_Memory_g_KeptMutex);
    return pBlock;
}

/* Keeps a freed large block in place of the oldest ones beyond the bounds;
 * false when it is not one to keep. */
static OpcUa_Boolean OpcUa_P_Memory_Keep(OpcUa_Void* pBlock)
{
    OpcUa_Void* apEvicted[OPCUA_P_MEMORY_KEPT_BLOCKS];
    OpcUa_UInt32 uEvicted = 0;
    OpcUa_Size nSize = 0;

    if (!OPCUA_P_MEMORY_KEEPS_FREED || pBlock == OpcUa_Null)
    {
        return OpcUa_False;
    }
    nSize = malloc_usable_size(pBlock);
    if (nSize < OPCUA_P_MEMORY_MAPPED_ABOVE || nSize > OPCUA_P_MEMORY_KEPT_MAPPED)
    {
        return OpcUa_False;
    }
    pthread_mutex_lock(&OpcUa_P_Memory_g_KeptMutex);
    while (OpcUa_P_Memory_g_uKeptCount == OPCUA_P_MEMORY_KEPT_BLOCKS
           || OpcUa_P_Memory_g_nKeptBytes + nSize > OPCUA_P_MEMORY_KEPT_MAPPED)
    {
        apEvicted[uEvicted++] = OpcUa_P_Memory_TakeKept(0);
    }
    OpcUa_P_Memory_g_apKept[OpcUa_P_Memory_g_uKeptCount] = pBlock;
    OpcUa_P_Memory_g_anKept[OpcUa_P_Memory_g_uKeptCount] = nSize;
    ++OpcUa_P_Memory_g_uKeptCount;
    OpcUa_P_Memory_g_nKeptBytes += nSize;
    pthread_mutex_unlock(&OpcUa_P_Memory_g_KeptMutex);

    /* Unmapping takes its time: not under the mutex. */
    while (uEvicted > 0)
    {
        free(apEvicted[--uEvicted]);
    }
    return OpcUa_True;
}

OpcUa_Size OpcUa_P_Memory_ReleaseKept(OpcUa_Void)
{
    OpcUa_Size nReleased = 0;

    for (;;)
    {
        OpcUa_Void* pBlock = OpcUa_Null;

        pthread_mutex_lock(&OpcUa_P_Memory_g_KeptMutex);
        if (OpcUa_P_Memory_g_uKeptCount > 0)
        {
            nReleased += OpcUa_P_Memory_g_anKept[0];
            pBlock = OpcUa_P_Memory_TakeKept(0);
        }
        pthread_mutex_unlock(&OpcUa_P_Memory_g_KeptMutex);
        if (pBlock == OpcUa_Null)
        {
            return nReleased;
        }
        free(pBlock);
    }
}

OpcUa_Void* OpcUa_P_Memory_Alloc(OpcUa_Size nSize)
{
    OpcUa_Void* pBlock = OpcUa_P_Memory_ReuseKept(nSize);

    if (pBlock != OpcUa_Null)
    {
        return pBlock;
    }
    pBlock = malloc(nSize);
    OpcUa_P_Memory_AdviseLargePages(pBlock, nSize);
    return pBlock;
}

OpcUa_Void* OpcUa_P_Memory_ReAlloc(OpcUa_Void* pBuffer, OpcUa_Size nSize)
{
    OpcUa_Void* pBlock = OpcUa_Null;

    if (pBuffer == OpcUa_Null)
    {
        return OpcUa_P_Memory_Alloc(nSize);
    }
    pBlock = realloc(pBuffer, nSize);
    OpcUa_P_Memory_AdviseLargePages(pBlock, nSize);
    return pBlock;
}

OpcUa_Void OpcUa_P_Memory_Free(OpcUa_Void* pBuffer)
{
    if (!OpcUa_P_Memory_Keep(pBuffer))
    {
        free(pBuffer);
    }
}

OpcUa_Void* OpcUa_P_Memory_CallerAlloc(OpcUa_Size nSize)
{
    OpcUa_Port_CallTable* pTable = OpcUa_ProxyStub_g_PlatformLayerCalltable;

    return pTable != OpcUa_Null ? pTable->pfnMemory_Alloc(nSize) : OpcUa_P_Memory_Alloc(nSize);
}

OpcUa_Void* OpcUa_P_Memory_CallerReAlloc(OpcUa_Void* pBuffer, OpcUa_Size nSize)
{
    OpcUa_Port_CallTable* pTable = OpcUa_ProxyStub_g_PlatformLayerCalltable;

    return pTable != OpcUa_Null ? pTable->pfnMemory_ReAlloc(pBuffer, nSize) : OpcUa_P_Memory_ReAlloc(pBuffer, nSize);
}

OpcUa_Void OpcUa_P_Memory_CallerFree(OpcUa_Void* pBuffer)
{
    OpcUa_Port_CallTable* pTable = OpcUa_ProxyStub_g_PlatformLayerCalltable;

    if (pTable != OpcUa_Null)
    {
        pTable->pfnMemory_Free(pBuffer);
    }
    else
    {
        OpcUa_P_Memory_Free(pBuffer);
    }
}

OpcUa_StatusCode OpcUa_P_Memory_MemCpy(OpcUa_Void* pDestination,
                                       OpcUa_Size nDestinationSize,
                                       const OpcUa_Void* pSource,
                                       OpcUa_Size nCount)
{
    if (pDestination == OpcUa_Null || pSource == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (nDestinationSize < nCount)
    {
        return OpcUa_BadOutOfRange;
    }
    memcpy(pDestination, pSource, nCount);
    return OpcUa_Good;
}
