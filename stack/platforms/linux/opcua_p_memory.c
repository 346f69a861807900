#include "opcua_p_memory.h"

#include <malloc.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "opcua_p_memorychunks.h"
#include "opcua_p_memorygiveback.h"
#include "opcua_proxystub.h"

/* Smaller blocks are served and freed again in place (the heap's caches of
 * small blocks), and free no page by themselves. */
#define OPCUA_P_MEMORY_PAGE_OR_MORE 4096u

#ifdef OPCUA_P_MEMORY_DECAYING_ALLOCATOR
/* Read by the allocator the program is linked with as it starts, so that
 * nobody has to set it in the environment: freed pages stay for the next
 * blocks while work goes on and go back to the system once they have
 * rested (opcua_p_memory.h), on the allocator's one thread of its own. */
const char* malloc_conf = OPCUA_P_MEMORY_ALLOCATOR_CONF;

extern int mallctl(const char* szName, void* pOld, size_t* pnOld, void* pNew, size_t nNew);
extern void* mallocx(size_t nSize, int iFlags);
extern void* rallocx(void* pBlock, size_t nSize, int iFlags);
#define OPCUA_P_MEMORY_IN_ARENA(uArena) ((int)(((uArena) + 1u) << 20))
#define OPCUA_P_MEMORY_UNCACHED ((int)(1 << 8))

/* The flags that take a block from the arena of the stack's large blocks
 * (opcua_p_memory.h), or 0 when the allocator made none. */
static int OpcUa_P_Memory_g_iLargeArena = 0;

/* The first arena serves the main thread, and others in turn: its freed
 * runs rest as long as the other arenas' (opcua_p_memory.h). Before main,
 * so that no block of the program's is freed under the old threshold, and
 * the arena of large blocks is there before the first message. */
__attribute__((constructor)) static OpcUa_Void OpcUa_P_Memory_KeepLargeFreedRuns(OpcUa_Void)
{
    size_t nNever = SIZE_MAX;
    unsigned uArena = 0;
    size_t nArena = sizeof(uArena);
    char szThreshold[48];

    (void)mallctl("arena.0.oversize_threshold", OpcUa_Null, OpcUa_Null, &nNever, sizeof(nNever));
    if (mallctl("arenas.create", &uArena, &nArena, OpcUa_Null, 0) == 0)
    {
        (void)snprintf(szThreshold, sizeof(szThreshold), "arena.%u.oversize_threshold", uArena);
        (void)mallctl(szThreshold, OpcUa_Null, OpcUa_Null, &nNever, sizeof(nNever));
        OpcUa_P_Memory_g_iLargeArena = OPCUA_P_MEMORY_IN_ARENA(uArena) | OPCUA_P_MEMORY_UNCACHED;
    }
}
#endif

/* A block of the heap, of the arena of large blocks when it is one. */
static OpcUa_Void* OpcUa_P_Memory_HeapAlloc(OpcUa_Size nSize)
{
#ifdef OPCUA_P_MEMORY_DECAYING_ALLOCATOR
    if (nSize >= OPCUA_P_MEMORY_CHUNKS_FROM && OpcUa_P_Memory_g_iLargeArena != 0)
    {
        return mallocx(nSize, OpcUa_P_Memory_g_iLargeArena);
    }
#endif
    return malloc(nSize);
}

static OpcUa_Void* OpcUa_P_Memory_HeapReAlloc(OpcUa_Void* pBuffer, OpcUa_Size nSize)
{
#ifdef OPCUA_P_MEMORY_DECAYING_ALLOCATOR
    if (nSize >= OPCUA_P_MEMORY_CHUNKS_FROM && OpcUa_P_Memory_g_iLargeArena != 0)
    {
        return rallocx(pBuffer, nSize, OpcUa_P_Memory_g_iLargeArena);
    }
#endif
    return realloc(pBuffer, nSize);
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

/* What every keeper of the process holds together. */
static atomic_size_t OpcUa_P_Memory_g_nKeptInAll = 0;

OpcUa_Boolean OpcUa_P_Memory_ClaimKept(OpcUa_Size nBytes)
{
    OpcUa_Size nKept = atomic_load(&OpcUa_P_Memory_g_nKeptInAll);

    OpcUa_P_MemoryGiveBack_CountTurn();
    do
    {
        if (nBytes > OPCUA_P_MEMORY_KEPT_WHILE_BUSY - nKept)
        {
            return OpcUa_False;
        }
    } while (!atomic_compare_exchange_weak(&OpcUa_P_Memory_g_nKeptInAll, &nKept, nKept + nBytes));
    if (nKept + nBytes > OPCUA_P_MEMORY_KEPT_MAPPED)
    {
        OpcUa_P_MemoryGiveBack_Ask();
    }
    return OpcUa_True;
}

OpcUa_Void OpcUa_P_Memory_UnclaimKept(OpcUa_Size nBytes)
{
    OpcUa_P_MemoryGiveBack_CountTurn();
    (void)atomic_fetch_sub(&OpcUa_P_Memory_g_nKeptInAll, nBytes);
}

OpcUa_Size OpcUa_P_Memory_KeptInAll(OpcUa_Void)
{
    return atomic_load(&OpcUa_P_Memory_g_nKeptInAll);
}

/* Those who keep memory of their own within the bound, to be let go of
 * once the process is idle. */
static pthread_mutex_t OpcUa_P_Memory_g_KeepersMutex = PTHREAD_MUTEX_INITIALIZER;
static OpcUa_P_Memory_PfnLetGo* OpcUa_P_Memory_g_apfnKeepers[OPCUA_P_MEMORY_KEEPERS];
static OpcUa_UInt32 OpcUa_P_Memory_g_uKeepers = 0;

OpcUa_StatusCode OpcUa_P_Memory_AddKeeper(OpcUa_P_Memory_PfnLetGo* pfnLetGo)
{
    OpcUa_StatusCode uStatus = OpcUa_BadResourceUnavailable;

    if (pfnLetGo == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pthread_mutex_lock(&OpcUa_P_Memory_g_KeepersMutex);
    if (OpcUa_P_Memory_g_uKeepers < OPCUA_P_MEMORY_KEEPERS)
    {
        OpcUa_P_Memory_g_apfnKeepers[OpcUa_P_Memory_g_uKeepers++] = pfnLetGo;
        uStatus = OpcUa_Good;
    }
    pthread_mutex_unlock(&OpcUa_P_Memory_g_KeepersMutex);
    return uStatus;
}

/* Every heap gives its free pages back to the system. */
static OpcUa_Void OpcUa_P_Memory_GiveBackFree(OpcUa_Void)
{
#ifdef __GLIBC__
    (void)malloc_trim(0);
#endif
}

/* Takes the kept block at uIndex out of the list. Called under the mutex. */
static OpcUa_Void* OpcUa_P_Memory_TakeKept(OpcUa_UInt32 uIndex)
{
    OpcUa_Void* pBlock = OpcUa_P_Memory_g_apKept[uIndex];

    OpcUa_P_Memory_UnclaimKept(OpcUa_P_Memory_g_anKept[uIndex]);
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
 * false when it is not one to keep or others' kept memory leaves no room. */
static OpcUa_Boolean OpcUa_P_Memory_Keep(OpcUa_Void* pBlock, OpcUa_Size nSize)
{
    OpcUa_Void* apEvicted[OPCUA_P_MEMORY_KEPT_BLOCKS];
    OpcUa_UInt32 uEvicted = 0;
    OpcUa_Boolean bKept = OpcUa_False;

    if (!OPCUA_P_MEMORY_KEEPS_FREED)
    {
        return OpcUa_False;
    }
    if (nSize < OPCUA_P_MEMORY_MAPPED_ABOVE || nSize > OPCUA_P_MEMORY_KEPT_MAPPED)
    {
        return OpcUa_False;
    }
    pthread_mutex_lock(&OpcUa_P_Memory_g_KeptMutex);
    if (OpcUa_P_Memory_g_uKeptCount == OPCUA_P_MEMORY_KEPT_BLOCKS)
    {
        apEvicted[uEvicted++] = OpcUa_P_Memory_TakeKept(0);
    }
    bKept = OpcUa_P_Memory_ClaimKept(nSize);
    while (!bKept && OpcUa_P_Memory_g_uKeptCount > 0)
    {
        apEvicted[uEvicted++] = OpcUa_P_Memory_TakeKept(0);
        bKept = OpcUa_P_Memory_ClaimKept(nSize);
    }
    if (bKept)
    {
        OpcUa_P_Memory_g_apKept[OpcUa_P_Memory_g_uKeptCount] = pBlock;
        OpcUa_P_Memory_g_anKept[OpcUa_P_Memory_g_uKeptCount] = nSize;
        ++OpcUa_P_Memory_g_uKeptCount;
    }
    pthread_mutex_unlock(&OpcUa_P_Memory_g_KeptMutex);

    /* Unmapping takes its time: not under the mutex. */
    while (uEvicted > 0)
    {
        free(apEvicted[--uEvicted]);
    }
    return bKept;
}

/* Lets go of the oldest kept blocks while every keeper together keeps more
 * than nBound: the bytes they held. */
static OpcUa_Size OpcUa_P_Memory_LetGoOfKeptBeyond(OpcUa_Size nBound)
{
    OpcUa_Size nLetGo = 0;

    for (;;)
    {
        OpcUa_Void* pBlock = OpcUa_Null;

        pthread_mutex_lock(&OpcUa_P_Memory_g_KeptMutex);
        if (OpcUa_P_Memory_g_uKeptCount > 0 && atomic_load(&OpcUa_P_Memory_g_nKeptInAll) > nBound)
        {
            nLetGo += OpcUa_P_Memory_g_anKept[0];
            pBlock = OpcUa_P_Memory_TakeKept(0);
        }
        pthread_mutex_unlock(&OpcUa_P_Memory_g_KeptMutex);
        if (pBlock == OpcUa_Null)
        {
            return nLetGo;
        }
        free(pBlock);
    }
}

OpcUa_Size OpcUa_P_Memory_ReleaseKept(OpcUa_Void)
{
    OpcUa_Size nReleased = 0;

    OpcUa_P_MemoryGiveBack_Stop();
    nReleased = OpcUa_P_MemoryChunks_Release() + OpcUa_P_Memory_LetGoOfKeptBeyond(0);
    /* The chunks went back to the heaps they came from. */
    OpcUa_P_Memory_GiveBackFree();
    return nReleased;
}

/* A block of a message chunk's size or more taken or freed: large messages
 * pass, and memory freed now is likely taken again soon. */
static OpcUa_Void OpcUa_P_Memory_CountTurn(OpcUa_Size nSize)
{
    if (nSize >= OPCUA_P_MEMORY_CHUNKS_FROM)
    {
        OpcUa_P_MemoryGiveBack_CountTurn();
    }
}

/* Heap bytes freed in blocks of a page or more since the heaps last gave
 * their free pages back, less those taken again since: a large message's
 * chunks freed and the next one's taken in turn are no memory left idle,
 * and giving their pages back would only have the next chunks fault them
 * in again. */
static atomic_size_t OpcUa_P_Memory_g_nFreedSinceGivenBack = 0;

static OpcUa_Boolean OpcUa_P_Memory_CountsTowardsGivingBack(OpcUa_Size nSize)
{
    return nSize >= OPCUA_P_MEMORY_PAGE_OR_MORE && nSize < OPCUA_P_MEMORY_MAPPED_ABOVE;
}

/* Counts a heap block of a page or more taken: the freed bytes it may have
 * reused are not idle any more. */
static OpcUa_Void OpcUa_P_Memory_CountReused(OpcUa_Void* pBlock)
{
    OpcUa_Size nSize = pBlock != OpcUa_Null ? malloc_usable_size(pBlock) : 0;
    OpcUa_Size nFreed = 0;

    if (!OpcUa_P_Memory_CountsTowardsGivingBack(nSize))
    {
        return;
    }
    nFreed = atomic_load(&OpcUa_P_Memory_g_nFreedSinceGivenBack);
    while (nFreed > 0
           && !atomic_compare_exchange_weak(&OpcUa_P_Memory_g_nFreedSinceGivenBack, &nFreed,
                                            nFreed > nSize ? nFreed - nSize : 0))
    {
    }
}

/* Counts a heap block freed; past the bound, its pages are to be given
 * back once the heaps are quiet. */
static OpcUa_Void OpcUa_P_Memory_CountFreed(OpcUa_Size nSize)
{
    if (OpcUa_P_Memory_CountsTowardsGivingBack(nSize)
        && atomic_fetch_add(&OpcUa_P_Memory_g_nFreedSinceGivenBack, nSize) + nSize >= OPCUA_P_MEMORY_GIVEN_BACK_AFTER)
    {
        OpcUa_P_MemoryGiveBack_Ask();
    }
}

OpcUa_Void OpcUa_P_Memory_GiveBackIdle(OpcUa_Void)
{
    OpcUa_P_Memory_PfnLetGo* apfnKeepers[OPCUA_P_MEMORY_KEEPERS];
    OpcUa_UInt32 uKeepers = 0;
    OpcUa_Size nChunks = 0;
    OpcUa_UInt32 i = 0;

    /* The platform's blocks, oldest first, then the keepers' own, then the
     * chunks, which any message takes again. */
    (void)OpcUa_P_Memory_LetGoOfKeptBeyond(OPCUA_P_MEMORY_KEPT_MAPPED);
    pthread_mutex_lock(&OpcUa_P_Memory_g_KeepersMutex);
    uKeepers = OpcUa_P_Memory_g_uKeepers;
    memcpy(apfnKeepers, OpcUa_P_Memory_g_apfnKeepers, sizeof(apfnKeepers));
    pthread_mutex_unlock(&OpcUa_P_Memory_g_KeepersMutex);
    for (i = 0; i < uKeepers; ++i)
    {
        OpcUa_Size nKept = atomic_load(&OpcUa_P_Memory_g_nKeptInAll);

        if (nKept > OPCUA_P_MEMORY_KEPT_MAPPED)
        {
            (void)apfnKeepers[i](nKept - OPCUA_P_MEMORY_KEPT_MAPPED);
        }
    }
    if (atomic_load(&OpcUa_P_Memory_g_nKeptInAll) > OPCUA_P_MEMORY_KEPT_MAPPED)
    {
        nChunks = OpcUa_P_MemoryChunks_Release();
    }
    /* The chunks went back to the heaps they came from. */
    if (atomic_fetch_add(&OpcUa_P_Memory_g_nFreedSinceGivenBack, nChunks) + nChunks >= OPCUA_P_MEMORY_GIVEN_BACK_AFTER
        && atomic_exchange(&OpcUa_P_Memory_g_nFreedSinceGivenBack, 0) >= OPCUA_P_MEMORY_GIVEN_BACK_AFTER)
    {
        OpcUa_P_Memory_GiveBackFree();
    }
}

OpcUa_Void* OpcUa_P_Memory_Alloc(OpcUa_Size nSize)
{
    OpcUa_Void* pBlock = OpcUa_Null;

    OpcUa_P_Memory_CountTurn(nSize);
    pBlock = OpcUa_P_Memory_ReuseKept(nSize);

    if (pBlock == OpcUa_Null && OPCUA_P_MEMORY_KEEPS_FREED)
    {
        pBlock = OpcUa_P_MemoryChunks_Take(nSize);
    }
    if (pBlock != OpcUa_Null)
    {
        return pBlock;
    }
    pBlock = OpcUa_P_Memory_HeapAlloc(nSize);
    OpcUa_P_Memory_AdviseLargePages(pBlock, nSize);
    OpcUa_P_Memory_CountReused(pBlock);
    return pBlock;
}

OpcUa_Void* OpcUa_P_Memory_ReAlloc(OpcUa_Void* pBuffer, OpcUa_Size nSize)
{
    OpcUa_Void* pBlock = OpcUa_Null;
    OpcUa_Size nOld = 0;

    if (pBuffer == OpcUa_Null)
    {
        return OpcUa_P_Memory_Alloc(nSize);
    }
    OpcUa_P_Memory_CountTurn(nSize);
    /* A block grown past its own size moves anyway: to a kept chunk when
     * one fits (a received chunk's block grows from its header's size). */
    nOld = malloc_usable_size(pBuffer);
    pBlock = nOld < nSize && OPCUA_P_MEMORY_KEEPS_FREED ? OpcUa_P_MemoryChunks_Take(nSize) : OpcUa_Null;
    if (pBlock != OpcUa_Null)
    {
        memcpy(pBlock, pBuffer, nOld);
        OpcUa_P_Memory_Free(pBuffer);
        return pBlock;
    }
    pBlock = OpcUa_P_Memory_HeapReAlloc(pBuffer, nSize);
    OpcUa_P_Memory_AdviseLargePages(pBlock, nSize);
    /* Grown from a small block (a received chunk's from its header's). */
    if (nOld < OPCUA_P_MEMORY_PAGE_OR_MORE)
    {
        OpcUa_P_Memory_CountReused(pBlock);
    }
    return pBlock;
}

OpcUa_Void OpcUa_P_Memory_Free(OpcUa_Void* pBuffer)
{
    OpcUa_Size nSize = 0;

    if (pBuffer == OpcUa_Null)
    {
        return;
    }
    nSize = malloc_usable_size(pBuffer);
    OpcUa_P_Memory_CountTurn(nSize);
    if (OpcUa_P_Memory_Keep(pBuffer, nSize)
        || (OPCUA_P_MEMORY_KEEPS_FREED && OpcUa_P_MemoryChunks_Keep(pBuffer, nSize)))
    {
        return;
    }
    free(pBuffer);
    OpcUa_P_Memory_CountFreed(nSize);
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
