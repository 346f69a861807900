/*
 * Keeps the table's own copies of type descriptors and finds one by numeric id and namespace URI
 * with a binary search. AddTypes checks its input, then has Extend, under the mutex, build a
 * longer array of copies and a newly sorted index before either replaces the old one. Find
 * searches that index under the same mutex and hands out a pointer to the table's copy. Sorting
 * and searching share one comparison, so Find relies on the very order that BuildIndex made.
 * Create must come before AddTypes and Find, and Delete ends the life of the descriptors handed
 * out.
 */
#include "opcua_encodeabletype.h"

#include <string.h>

#include "opcua_core.h"

/* Shorter URIs sort first, as strings of different length never match. */
static OpcUa_Int OpcUa_EncodeableType_CompareKeys(OpcUa_UInt32 uIdA,
                                                  const OpcUa_CharA* szUriA,
                                                  OpcUa_UInt32 uIdB,
                                                  const OpcUa_CharA* szUriB)
{
    OpcUa_Size nLengthA = 0;
    OpcUa_Size nLengthB = 0;

    /* The ids are compared with < and not subtracted, as the difference of two unsigned 32-bit ids
       may not fit the signed result. */
    if (uIdA != uIdB)
    {
        return uIdA < uIdB ? -1 : 1;
    }
    if (szUriA == szUriB)
    {
        return 0;
    }
    /* Equal pointers, two nulls included, have returned above, so at most one URI is null here.
       Without this test strlen would be given that null. */
    if (szUriA == OpcUa_Null || szUriB == OpcUa_Null)
    {
        return szUriA == OpcUa_Null ? -1 : 1;
    }
    nLengthA = strlen(szUriA);
    nLengthB = strlen(szUriB);
    /* Length decides before content, so "urn:b" (5) sorts before "urn:aa" (6). It also means
       memcmp below reads nLengthA bytes that both strings have. */
    if (nLengthA != nLengthB)
    {
        return nLengthA < nLengthB ? -1 : 1;
    }
    return memcmp(szUriA, szUriB, nLengthA);
}

OpcUa_Int OpcUa_EncodeableType_Compare(const OpcUa_EncodeableType* pA, const OpcUa_EncodeableType* pB)
{
    if (pA == OpcUa_Null)
    {
        return pB != OpcUa_Null ? -1 : 1;
    }
    if (pB == OpcUa_Null)
    {
        return 1;
    }
    return OpcUa_EncodeableType_CompareKeys(pA->TypeId, pA->NamespaceUri, pB->TypeId, pB->NamespaceUri);
}

/* Callback for both the sort and the search. It ignores Type, which lets Find search with a key
   whose Type is null. */
static OpcUa_Int OpcUa_EncodeableTypeTable_CompareEntries(const OpcUa_Void* pA, const OpcUa_Void* pB)
{
    const OpcUa_EncodeableTypeTableEntry* pEntryA = pA;
    const OpcUa_EncodeableTypeTableEntry* pEntryB = pB;

    return OpcUa_EncodeableType_CompareKeys(pEntryA->TypeId, pEntryA->NamespaceUri, pEntryB->TypeId,
                                            pEntryB->NamespaceUri);
}

OpcUa_StatusCode OpcUa_EncodeableTypeTable_Create(OpcUa_EncodeableTypeTable* pTable)
{
    if (pTable == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Zeroed before the mutex is made, so that the counts and pointers already describe an empty
       table when Extend first reads them. */
    memset(pTable, 0, sizeof(*pTable));
    return OpcUa_Mutex_Create(&pTable->Mutex);
}

/* Frees uCount descriptor copies and the array that holds them. */
static OpcUa_Void OpcUa_EncodeableTypeTable_FreeTypes(OpcUa_EncodeableType** ppTypes,
                                                      OpcUa_UInt32 uFirst,
                                                      OpcUa_UInt32 uCount)
{
    OpcUa_UInt32 i = 0;

    if (ppTypes == OpcUa_Null)
    {
        return;
    }
    for (i = uFirst; i < uCount; ++i)
    {
        OpcUa_Memory_Free(ppTypes[i]);
    }
    OpcUa_Memory_Free(ppTypes);
}

/* No other thread may still be using the table: the mutex goes first and the rest is freed without
   a lock. The final memset leaves null pointers and zero counts, so a second Delete finds nothing
   to release twice. */
OpcUa_Void OpcUa_EncodeableTypeTable_Delete(OpcUa_EncodeableTypeTable* pTable)
{
    if (pTable == OpcUa_Null)
    {
        return;
    }
    if (pTable->Mutex != OpcUa_Null)
    {
        OpcUa_Mutex_Delete(&pTable->Mutex);
    }
    /* Starting at 0 frees every descriptor, since the table owns them all; the failure path of
       Extend starts later to spare the old ones. */
    OpcUa_EncodeableTypeTable_FreeTypes(pTable->Types, 0, (OpcUa_UInt32)pTable->TypeCount);
    OpcUa_Memory_Free(pTable->Entries);
    memset(pTable, 0, sizeof(*pTable));
}

/* The index over uTypeCount descriptors: one entry per non-zero id. */
static OpcUa_StatusCode OpcUa_EncodeableTypeTable_BuildIndex(OpcUa_EncodeableType** ppTypes,
                                                             OpcUa_UInt32 uTypeCount,
                                                             OpcUa_EncodeableTypeTableEntry** ppEntries,
                                                             OpcUa_UInt32* puEntryCount)
{
    OpcUa_EncodeableTypeTableEntry* pEntries = OpcUa_Null;
    OpcUa_UInt32 uEntryCount = 0;
    OpcUa_UInt32 i = 0;
    OpcUa_UInt32 k = 0;

    for (i = 0; i < uTypeCount; ++i)
    {
        /* Each comparison yields 1 or 0, so a type with ids 300, 302 and 0 adds 2. This count must
           follow the same rule as the filling loop below, or that loop would write past the block. */
        uEntryCount += (ppTypes[i]->TypeId != 0) + (ppTypes[i]->BinaryEncodingTypeId != 0) +
                       (ppTypes[i]->XmlEncodingTypeId != 0);
    }
    *ppEntries = OpcUa_Null;
    *puEntryCount = 0;
    /* A table whose types have no ids gets a null index and a count of 0, which is a success; Find
       then skips its search. */
    if (uEntryCount == 0)
    {
        return OpcUa_Good;
    }
    pEntries = OpcUa_Memory_Alloc((OpcUa_Size)uEntryCount * sizeof(OpcUa_EncodeableTypeTableEntry));
    if (pEntries == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    for (i = 0; i < uTypeCount; ++i)
    {
        const OpcUa_UInt32 auIds[3] = {ppTypes[i]->TypeId, ppTypes[i]->BinaryEncodingTypeId,
                                       ppTypes[i]->XmlEncodingTypeId};
        OpcUa_UInt32 j = 0;

        for (j = 0; j < 3; ++j)
        {
            if (auIds[j] != 0)
            {
                /* The entry owns nothing: its URI pointer comes from the descriptor and Type
                   points to the table's copy, so freeing the index frees neither. */
                pEntries[k].TypeId = auIds[j];
                pEntries[k].NamespaceUri = ppTypes[i]->NamespaceUri;
                pEntries[k].Type = ppTypes[i];
                ++k;
            }
        }
    }
    /* Two types with the same id and URI give entries that compare equal. Both stay in the index,
       and which of them a search meets is not fixed. */
    OpcUa_QSort(pEntries, uEntryCount, sizeof(OpcUa_EncodeableTypeTableEntry),
                OpcUa_EncodeableTypeTable_CompareEntries, OpcUa_Null);
    *ppEntries = pEntries;
    *puEntryCount = uEntryCount;
    return OpcUa_Good;
}

/* The new copies, the longer array of copies and the new index are made
 * aside and swapped in only when all exist, so a failure leaves the table
 * as it was. */
static OpcUa_StatusCode OpcUa_EncodeableTypeTable_Extend(OpcUa_EncodeableTypeTable* pTable,
                                                         OpcUa_UInt32 uCount,
                                                         OpcUa_EncodeableType** ppTypes)
{
    OpcUa_UInt32 uOldCount = (OpcUa_UInt32)pTable->TypeCount;
    /* Added in 64 bits, because two 32-bit counts could wrap round to a small total and pass the
       limit below. */
    OpcUa_UInt64 uTotal = (OpcUa_UInt64)uOldCount + uCount;
    OpcUa_EncodeableType** ppCopies = OpcUa_Null;
    OpcUa_EncodeableTypeTableEntry* pEntries = OpcUa_Null;
    OpcUa_UInt32 uEntryCount = 0;
    OpcUa_UInt32 uMade = uOldCount;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Three index entries a type must still fit an Int32 count. */
    if (uTotal > OpcUa_Int32_Max / 3)
    {
        /* The limit is 2147483647 / 3 = 715827882 types; with three entries each that makes
           2147483646, which just fits. */
        return OpcUa_BadOutOfMemory;
    }
    ppCopies = OpcUa_Memory_Alloc((OpcUa_Size)uTotal * sizeof(OpcUa_EncodeableType*));
    if (ppCopies == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    if (uOldCount > 0)
    {
        /* Only the pointers are copied. The old descriptors stay in their blocks, which keeps
           pointers that Find has already returned valid. */
        memcpy(ppCopies, pTable->Types, (OpcUa_Size)uOldCount * sizeof(OpcUa_EncodeableType*));
    }
    for (; uMade < uTotal; ++uMade)
    {
        /* The record is copied by plain assignment, so TypeName and NamespaceUri still point to
           the caller's strings. Those must live as long as the table. */
        ppCopies[uMade] = OpcUa_Memory_Alloc(sizeof(OpcUa_EncodeableType));
        if (ppCopies[uMade] == OpcUa_Null)
        {
            /* uMade is not advanced for the failed slot. With 5 old types and the second of 3 new
               ones failing, it stays 6, and the cleanup frees slot 5 alone. */
            uStatus = OpcUa_BadOutOfMemory;
            break;
        }
        *ppCopies[uMade] = *ppTypes[uMade - uOldCount];
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The index is built anew over old and new types together, as a new id may sort anywhere
           among the old ones. */
        uStatus = OpcUa_EncodeableTypeTable_BuildIndex(ppCopies, (OpcUa_UInt32)uTotal, &pEntries, &uEntryCount);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Only the new copies go; the old ones are still the table's. */
        OpcUa_EncodeableTypeTable_FreeTypes(ppCopies, uOldCount, uMade);
        return uStatus;
    }
    /* Nothing can fail from here on. The old pointer array and index go, but not the descriptors,
       which ppCopies now refers to. */
    OpcUa_Memory_Free(pTable->Types);
    OpcUa_Memory_Free(pTable->Entries);
    pTable->Types = ppCopies;
    pTable->TypeCount = (OpcUa_Int32)uTotal;
    pTable->Entries = pEntries;
    pTable->EntryCount = (OpcUa_Int32)uEntryCount;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_EncodeableTypeTable_AddTypes(OpcUa_EncodeableTypeTable* pTable,
                                                    OpcUa_UInt32 uCount,
                                                    OpcUa_EncodeableType** ppTypes)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_UInt32 i = 0;

    if (pTable == OpcUa_Null || ppTypes == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pTable->Mutex == OpcUa_Null)
    {
        return OpcUa_BadInvalidState;
    }
    if (uCount == 0)
    {
        /* Counts a list that ends with null: {A, B, null} gives 2. A caller passing 0 must
           therefore supply that null. */
        while (ppTypes[uCount] != OpcUa_Null)
        {
            ++uCount;
        }
    }
    /* A null within an explicit count rejects the whole call before anything is copied, as Extend
       reads through each pointer unchecked. */
    for (i = 0; i < uCount; ++i)
    {
        if (ppTypes[i] == OpcUa_Null)
        {
            return OpcUa_BadInvalidArgument;
        }
    }
    if (uCount == 0)
    {
        return OpcUa_Good;
    }
    OpcUa_Mutex_Lock(pTable->Mutex);
    uStatus = OpcUa_EncodeableTypeTable_Extend(pTable, uCount, ppTypes);
    OpcUa_Mutex_Unlock(pTable->Mutex);
    return uStatus;
}

OpcUa_StatusCode OpcUa_EncodeableTypeTable_Find(OpcUa_EncodeableTypeTable* pTable,
                                                OpcUa_UInt32 uTypeId,
                                                const OpcUa_CharA* szNamespaceUri,
                                                OpcUa_EncodeableType** ppType)
{
    OpcUa_EncodeableTypeTableEntry key;
    OpcUa_EncodeableTypeTableEntry* pEntry = OpcUa_Null;

    if (pTable == OpcUa_Null || ppType == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppType = OpcUa_Null;
    if (pTable->Mutex == OpcUa_Null)
    {
        return OpcUa_BadInvalidState;
    }
    /* Zero ids are never indexed, so a search for id 0 ends with GoodNoData. */
    key.TypeId = uTypeId;
    key.NamespaceUri = szNamespaceUri;
    key.Type = OpcUa_Null;
    /* The lock covers the search and the reading of the entry, because AddTypes frees the old
       index when it swaps in a new one. The descriptor itself may be used after the unlock. */
    OpcUa_Mutex_Lock(pTable->Mutex);
    if (pTable->EntryCount > 0)
    {
        pEntry = OpcUa_BSearch(&key, pTable->Entries, (OpcUa_Size)pTable->EntryCount,
                               sizeof(OpcUa_EncodeableTypeTableEntry), OpcUa_EncodeableTypeTable_CompareEntries,
                               OpcUa_Null);
    }
    if (pEntry != OpcUa_Null)
    {
        *ppType = pEntry->Type;
    }
    OpcUa_Mutex_Unlock(pTable->Mutex);
    return *ppType != OpcUa_Null ? OpcUa_Good : OpcUa_GoodNoData;
}
