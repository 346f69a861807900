#include "opcua_p_memory.h"

#include <stdlib.h>
#include <string.h>

OpcUa_Void* OpcUa_P_Memory_Alloc(OpcUa_Size nSize)
{
    return malloc(nSize);
}

OpcUa_Void* OpcUa_P_Memory_ReAlloc(OpcUa_Void* pBuffer, OpcUa_Size nSize)
{
    return realloc(pBuffer, nSize);
}

OpcUa_Void OpcUa_P_Memory_Free(OpcUa_Void* pBuffer)
{
    free(pBuffer);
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
