/*
 * Keeps an array of string records that grows on demand and is searched both ways, text to index
 * and index to text. Both ways of adding end in one helper, which reserves room through
 * EnsureCapacity, fills the slots behind Count and raises Count only when every slot has
 * succeeded. Slots from Count to Capacity therefore hold no text. There is no locking here, so
 * threads that share a table must serialise their calls.
 */
#include "opcua_stringtable.h"

#include <string.h>

#include "opcua_core.h"

/* Room kept beyond each addition, so that a table filled one list at a time
 * does not grow for every list. */
#define OPCUA_STRINGTABLE_SPARE 10u

OpcUa_Void OpcUa_StringTable_Initialize(OpcUa_StringTable* pTable)
{
    if (pTable != OpcUa_Null)
    {
        memset(pTable, 0, sizeof(OpcUa_StringTable));
    }
}

OpcUa_Void OpcUa_StringTable_Clear(OpcUa_StringTable* pTable)
{
    OpcUa_UInt32 i = 0;

    if (pTable == OpcUa_Null)
    {
        return;
    }
    for (i = 0; i < pTable->Count; ++i)
    {
        OpcUa_String_Clear(&pTable->Values[i]);
    }
    OpcUa_Memory_Free(pTable->Values);
    OpcUa_StringTable_Initialize(pTable);
}

/* Grows to exactly Count + uFree: with Count 3, Capacity 5 and uFree 4, only 2 entries are free,
   so the array becomes 7 entries long. Growing may move the records, so pointers into Values must
   not be kept across this call. */
OpcUa_StatusCode OpcUa_StringTable_EnsureCapacity(OpcUa_StringTable* pTable, OpcUa_UInt32 uFree)
{
    OpcUa_UInt64 uCapacity = 0;
    OpcUa_String* pValues = OpcUa_Null;

    if (pTable == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pTable->Capacity - pTable->Count >= uFree)
    {
        return OpcUa_Good;
    }
    /* Indices are Int32: a larger table could not be searched. */
    uCapacity = (OpcUa_UInt64)pTable->Count + uFree;
    if (uCapacity > (OpcUa_UInt64)OpcUa_Int32_Max)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* The result goes to a local first, so that a failed reallocation does not overwrite the only
       pointer to the entries. */
    pValues = OpcUa_Memory_ReAlloc(pTable->Values, (OpcUa_Size)uCapacity * sizeof(OpcUa_String));
    if (pValues == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* A zeroed record is a valid null string, so the clean-up in OpcUa_StringTable_Add can run
       over slots that were never filled. */
    memset(pValues + pTable->Count, 0, (OpcUa_Size)(uCapacity - pTable->Count) * sizeof(OpcUa_String));
    pTable->Values = pValues;
    pTable->Capacity = (OpcUa_UInt32)uCapacity;
    return OpcUa_Good;
}

/* Appends uCount entries, taken from pList (C strings, attached as bCopy
 * says) or else from pStrings (copied). All or nothing. */
static OpcUa_StatusCode OpcUa_StringTable_Add(OpcUa_StringTable* pTable,
                                              OpcUa_UInt32 uCount,
                                              const OpcUa_CharA* const* pList,
                                              OpcUa_Boolean bCopy,
                                              const OpcUa_String* pStrings)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;
    /* EnsureCapacity adds Count once more, so a table that grows gets more than twice its Count:
       with Count 4 and 2 new entries, 16 free entries are asked for and the capacity becomes 20.
       The 64-bit sum cannot wrap, so the check below also covers the cast. */
    OpcUa_UInt64 uFree = (OpcUa_UInt64)uCount + pTable->Count + OPCUA_STRINGTABLE_SPARE;
    OpcUa_UInt32 i = 0;

    if (uFree > (OpcUa_UInt64)OpcUa_Int32_Max)
    {
        return OpcUa_BadOutOfMemory;
    }
    uStatus = OpcUa_StringTable_EnsureCapacity(pTable, (OpcUa_UInt32)uFree);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    for (i = 0; i < uCount && OpcUa_IsGood(uStatus); ++i)
    {
        OpcUa_String* pSlot = &pTable->Values[pTable->Count + i];

        OpcUa_String_Initialize(pSlot);
        if (pList != OpcUa_Null)
        {
            uStatus = OpcUa_String_AttachToString(pList[i], OpcUa_String_All, bCopy, OpcUa_False, pSlot);
        }
        else
        {
            uStatus = OpcUa_String_StrnCpy(pSlot, &pStrings[i], OpcUa_String_All);
        }
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Count has not moved yet, so everything from Count on belongs to this call and can be
           dropped. */
        for (i = pTable->Count; i < pTable->Capacity; ++i)
        {
            OpcUa_String_Clear(&pTable->Values[i]);
        }
        return uStatus;
    }
    pTable->Count += uCount;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_StringTable_AddStringList(OpcUa_StringTable* pTable,
                                                 const OpcUa_CharA* const* pList,
                                                 OpcUa_Boolean bCopy)
{
    OpcUa_UInt32 uCount = 0;

    if (pTable == OpcUa_Null || pList == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    while (pList[uCount] != OpcUa_Null)
    {
        ++uCount;
    }
    return OpcUa_StringTable_Add(pTable, uCount, pList, bCopy, OpcUa_Null);
}

OpcUa_StatusCode OpcUa_StringTable_AddStrings(OpcUa_StringTable* pTable,
                                              const OpcUa_String* pStrings,
                                              OpcUa_UInt32 uCount)
{
    if (pTable == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pStrings == OpcUa_Null || uCount == 0)
    {
        return OpcUa_Good;
    }
    return OpcUa_StringTable_Add(pTable, uCount, OpcUa_Null, OpcUa_False, pStrings);
}

OpcUa_StatusCode OpcUa_StringTable_FindIndex(const OpcUa_StringTable* pTable,
                                             const OpcUa_String* pString,
                                             OpcUa_Int32* pIndex)
{
    OpcUa_UInt32 i = 0;

    if (pTable == OpcUa_Null || pString == OpcUa_Null || pIndex == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *pIndex = -1;
    for (i = 0; i < pTable->Count; ++i)
    {
        /* With OpcUa_String_All the sizes have to agree as well, so "abc" does not match an entry
           "abcd". Case counts. */
        if (OpcUa_String_StrnCmp(&pTable->Values[i], pString, OpcUa_String_All, OpcUa_False) == 0)
        {
            *pIndex = (OpcUa_Int32)i;
            return OpcUa_Good;
        }
    }
    return OpcUa_BadNotFound;
}

OpcUa_StatusCode OpcUa_StringTable_FindString(const OpcUa_StringTable* pTable,
                                              OpcUa_Int32 iIndex,
                                              OpcUa_String* pString)
{
    const OpcUa_String* pEntry = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pTable == OpcUa_Null || pString == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Initialised, not cleared: the caller's record must not own a text when passed in. */
    OpcUa_String_Initialize(pString);
    if (iIndex < 0 || (OpcUa_UInt32)iIndex >= pTable->Count)
    {
        /* A good status too, so a test with OpcUa_IsBad alone cannot tell a missing index from a
           null entry. */
        return OpcUa_GoodNoData;
    }
    pEntry = &pTable->Values[iIndex];
    if (OpcUa_String_IsNull(pEntry))
    {
        return OpcUa_Good;
    }
    /* The view points at the entry's text, not at its record: it survives a move of the array, but
       not the release of that text. */
    uStatus = OpcUa_String_AttachToString(pEntry->strContent, (OpcUa_UInt32)pEntry->iLength, OpcUa_False,
                                          OpcUa_False, pString);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_String_Clear(pString);
    }
    return uStatus;
}
