/*
 * Keeps service records in one heap array ordered by request type id, so that a lookup is a binary
 * search. Adding grows the array and sorts it as a whole; finding hands out a copy, which stays
 * valid when the array later moves. Sort and search share one comparison and so agree on the
 * order. Nothing here locks, so callers must keep adding and clearing apart from finding.
 */
#include "opcua_servicetable.h"

#include <string.h>

#include "opcua_core.h"

OpcUa_Int OpcUa_ServiceTable_Compare(const OpcUa_Void* pElement1, const OpcUa_Void* pElement2)
{
    OpcUa_UInt32 uId1 = *(const OpcUa_UInt32*)pElement1;
    OpcUa_UInt32 uId2 = ((const OpcUa_ServiceType*)pElement2)->RequestTypeId;

    /* Compared, not subtracted: 1 - 0xFFFFFFFF wraps to 2 as unsigned and would place id 1 after
       the largest id. */
    return uId1 < uId2 ? -1 : (uId1 > uId2 ? 1 : 0);
}

OpcUa_StatusCode OpcUa_ServiceTable_AddTypes(OpcUa_ServiceTable* pTable, OpcUa_ServiceType** ppTypes)
{
    OpcUa_ServiceType* pEntries = OpcUa_Null;
    OpcUa_UInt32 uNew = 0;
    OpcUa_UInt32 uIndex = 0;

    if (pTable == OpcUa_Null || ppTypes == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    while (ppTypes[uNew] != OpcUa_Null)
    {
        uNew++;
    }
    if (uNew == 0)
    {
        return OpcUa_Good;
    }
    /* With 3 records and 2 new ones this asks for room for 5. The result stays in a local until it
       is known to be non-null, so a failure leaves the table's own pointer in place. */
    pEntries = (OpcUa_ServiceType*)OpcUa_Memory_ReAlloc(
        pTable->Entries, ((OpcUa_Size)pTable->Count + uNew) * sizeof(OpcUa_ServiceType));
    if (pEntries == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    for (uIndex = 0; uIndex < uNew; uIndex++)
    {
        pEntries[pTable->Count + uIndex] = *ppTypes[uIndex];
    }
    pTable->Entries = pEntries;
    pTable->Count += uNew;
    return OpcUa_QSort(pTable->Entries, pTable->Count, sizeof(OpcUa_ServiceType), OpcUa_ServiceTable_Compare,
                       OpcUa_Null);
}

OpcUa_Void OpcUa_ServiceTable_Clear(OpcUa_ServiceTable* pTable)
{
    if (pTable == OpcUa_Null)
    {
        return;
    }
    OpcUa_Memory_Free(pTable->Entries);
    pTable->Entries = OpcUa_Null;
    pTable->Count = 0;
}

OpcUa_StatusCode OpcUa_ServiceTable_FindService(OpcUa_ServiceTable* pTable,
                                                OpcUa_UInt32 uRequestTypeId,
                                                OpcUa_ServiceType* pService)
{
    const OpcUa_ServiceType* pFound = OpcUa_Null;

    if (pTable == OpcUa_Null || pService == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    memset(pService, 0, sizeof(OpcUa_ServiceType));
    if (pTable->Entries == OpcUa_Null || pTable->Count == 0)
    {
        return OpcUa_BadServiceUnsupported;
    }
    pFound = (const OpcUa_ServiceType*)OpcUa_BSearch(&uRequestTypeId, pTable->Entries, pTable->Count,
                                                     sizeof(OpcUa_ServiceType), OpcUa_ServiceTable_Compare, OpcUa_Null);
    if (pFound == OpcUa_Null)
    {
        return OpcUa_BadServiceUnsupported;
    }
    *pService = *pFound;
    return OpcUa_Good;
}
