#include "opcua_p_memorychunks.h"

#include <pthread.h>
#include <stdlib.h>

#include "opcua_p_memory.h"

#ifdef OPCUA_P_MEMORY_DECAYING_ALLOCATOR
extern size_t nallocx(size_t nSize, int iFlags);

/* The allocator serves a block of the size class the size falls in, up to a
 * quarter larger (a chunk's buffer with its stream's header, just over
 * 64 KB, takes 80 KB): a kept block of that class is one of that size. */
static OpcUa_Size OpcUa_P_MemoryChunks_UsableFor(OpcUa_Size nSize)
{
    return nallocx(nSize, 0);
}
#else
/* The heap rounds a block up to its alignment: a kept block that much larger
 * than the size asked for is still one of that size. */
static OpcUa_Size OpcUa_P_MemoryChunks_UsableFor(OpcUa_Size nSize)
{
    return nSize + 32u;
}
#endif

/* The blocks of one usable size, each holding the next one's address. */
typedef struct _OpcUa_P_MemoryChunks_List
{
    OpcUa_Size nUsable;
    OpcUa_Void* pFirst;
} OpcUa_P_MemoryChunks_List;

static pthread_mutex_t OpcUa_P_MemoryChunks_g_Mutex = PTHREAD_MUTEX_INITIALIZER;
static OpcUa_P_MemoryChunks_List OpcUa_P_MemoryChunks_g_aLists[OPCUA_P_MEMORY_CHUNK_SIZES];
static OpcUa_Size OpcUa_P_MemoryChunks_g_nKept = 0;

OpcUa_Boolean OpcUa_P_MemoryChunks_Keep(OpcUa_Void* pBlock, OpcUa_Size nUsable)
{
    OpcUa_P_MemoryChunks_List* pList = OpcUa_Null;
    OpcUa_UInt32 i = 0;

    if (nUsable < OPCUA_P_MEMORY_CHUNKS_FROM || nUsable >= OPCUA_P_MEMORY_MAPPED_ABOVE)
    {
        return OpcUa_False;
    }
    if (!OpcUa_P_Memory_ClaimKept(nUsable))
    {
        return OpcUa_False;
    }
    pthread_mutex_lock(&OpcUa_P_MemoryChunks_g_Mutex);
    /* Its size's list, else an empty one taken over for its size. */
    for (i = 0; i < OPCUA_P_MEMORY_CHUNK_SIZES; ++i)
    {
        OpcUa_P_MemoryChunks_List* pCandidate = &OpcUa_P_MemoryChunks_g_aLists[i];

        if (pCandidate->nUsable == nUsable)
        {
            pList = pCandidate;
            break;
        }
        if (pList == OpcUa_Null && pCandidate->pFirst == OpcUa_Null)
        {
            pList = pCandidate;
        }
    }
    if (pList != OpcUa_Null)
    {
        pList->nUsable = nUsable;
        *(OpcUa_Void**)pBlock = pList->pFirst;
        pList->pFirst = pBlock;
        OpcUa_P_MemoryChunks_g_nKept += nUsable;
    }
    pthread_mutex_unlock(&OpcUa_P_MemoryChunks_g_Mutex);
    if (pList == OpcUa_Null)
    {
        OpcUa_P_Memory_UnclaimKept(nUsable);
    }
    return pList != OpcUa_Null;
}

OpcUa_Void* OpcUa_P_MemoryChunks_Take(OpcUa_Size nSize)
{
    OpcUa_Void* pBlock = OpcUa_Null;
    OpcUa_Size nMost = 0;
    OpcUa_UInt32 i = 0;

    if (nSize < OPCUA_P_MEMORY_CHUNKS_FROM || nSize >= OPCUA_P_MEMORY_MAPPED_ABOVE)
    {
        return OpcUa_Null;
    }
    nMost = OpcUa_P_MemoryChunks_UsableFor(nSize);
    pthread_mutex_lock(&OpcUa_P_MemoryChunks_g_Mutex);
    for (i = 0; i < OPCUA_P_MEMORY_CHUNK_SIZES && pBlock == OpcUa_Null; ++i)
    {
        OpcUa_P_MemoryChunks_List* pList = &OpcUa_P_MemoryChunks_g_aLists[i];

        if (pList->pFirst != OpcUa_Null && pList->nUsable >= nSize && pList->nUsable <= nMost)
        {
            pBlock = pList->pFirst;
            pList->pFirst = *(OpcUa_Void**)pBlock;
            OpcUa_P_MemoryChunks_g_nKept -= pList->nUsable;
            OpcUa_P_Memory_UnclaimKept(pList->nUsable);
        }
    }
    pthread_mutex_unlock(&OpcUa_P_MemoryChunks_g_Mutex);
    return pBlock;
}

OpcUa_Size OpcUa_P_MemoryChunks_Release(OpcUa_Void)
{
    OpcUa_Void* apFirst[OPCUA_P_MEMORY_CHUNK_SIZES];
    OpcUa_Size nReleased = 0;
    OpcUa_UInt32 i = 0;

    pthread_mutex_lock(&OpcUa_P_MemoryChunks_g_Mutex);
    for (i = 0; i < OPCUA_P_MEMORY_CHUNK_SIZES; ++i)
    {
        apFirst[i] = OpcUa_P_MemoryChunks_g_aLists[i].pFirst;
        OpcUa_P_MemoryChunks_g_aLists[i].pFirst = OpcUa_Null;
    }
    nReleased = OpcUa_P_MemoryChunks_g_nKept;
    OpcUa_P_MemoryChunks_g_nKept = 0;
    OpcUa_P_Memory_UnclaimKept(nReleased);
    pthread_mutex_unlock(&OpcUa_P_MemoryChunks_g_Mutex);

    /* Freeing takes its time: not under the mutex. */
    for (i = 0; i < OPCUA_P_MEMORY_CHUNK_SIZES; ++i)
    {
        while (apFirst[i] != OpcUa_Null)
        {
            OpcUa_Void* pNext = *(OpcUa_Void**)apFirst[i];

            free(apFirst[i]);
            apFirst[i] = pNext;
        }
    }
    return nReleased;
}
