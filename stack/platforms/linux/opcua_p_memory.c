#include "opcua_p_memory.h"

#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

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

OpcUa_Void* OpcUa_P_Memory_Alloc(OpcUa_Size nSize)
{
    OpcUa_Void* pBlock = malloc(nSize);

    OpcUa_P_Memory_AdviseLargePages(pBlock, nSize);
    return pBlock;
}

OpcUa_Void* OpcUa_P_Memory_ReAlloc(OpcUa_Void* pBuffer, OpcUa_Size nSize)
{
    OpcUa_Void* pBlock = realloc(pBuffer, nSize);

    OpcUa_P_Memory_AdviseLargePages(pBlock, nSize);
    return pBlock;
}

OpcUa_Void OpcUa_P_Memory_Free(OpcUa_Void* pBuffer)
{
    free(pBuffer);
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
