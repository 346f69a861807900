/*
 * Keeps a doubly linked list of caller pointers, in which each element is a small heap record
 * holding one pointer. Every insertion goes through OpcUa_List_Link and every single removal
 * through OpcUa_List_Unlink, so the two ends, the neighbour links and uCount change together in
 * one place. The cursor pCurrent is shared by walking, inserting and deleting, so one walk
 * disturbs another on the same list. Link refuses null data, which lets the functions that return
 * data use null to mean that there is no element.
 */
#include "opcua_list.h"

#include <string.h>

/* Zeroing leaves the element unlinked and without data; whatever pData pointed to is forgotten,
   not freed. */
OpcUa_Void OpcUa_ListElement_Initialize(OpcUa_ListElement* pElement)
{
    if (pElement != OpcUa_Null)
    {
        memset(pElement, 0, sizeof(OpcUa_ListElement));
    }
}

OpcUa_Void OpcUa_ListElement_Clear(OpcUa_ListElement* pElement)
{
    OpcUa_ListElement_Initialize(pElement);
}

/* On success the element belongs to no list yet. On a failed allocation *ppElement is null. */
OpcUa_StatusCode OpcUa_ListElement_Create(OpcUa_ListElement** ppElement)
{
    if (ppElement == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppElement = OpcUa_Memory_Alloc(sizeof(OpcUa_ListElement));
    if (*ppElement == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    OpcUa_ListElement_Initialize(*ppElement);
    return OpcUa_Good;
}

/* Frees the record only and does not repair its neighbours, so a linked element has to go through
   OpcUa_List_Unlink instead. */
OpcUa_Void OpcUa_ListElement_Delete(OpcUa_ListElement** ppElement)
{
    if (ppElement == OpcUa_Null || *ppElement == OpcUa_Null)
    {
        return;
    }
    OpcUa_ListElement_Clear(*ppElement);
    OpcUa_Memory_Free(*ppElement);
    *ppElement = OpcUa_Null;
}

/* For memory that holds no live list: the old contents are overwritten, so elements or a lock
   already there would be lost. The returned status is that of creating the lock. */
OpcUa_StatusCode OpcUa_List_Initialize(OpcUa_List* pList)
{
    if (pList == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    memset(pList, 0, sizeof(OpcUa_List));
    return OpcUa_Mutex_Create(&pList->hMutex);
}

OpcUa_StatusCode OpcUa_List_Create(OpcUa_List** ppList)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_List* pList = OpcUa_Null;

    if (ppList == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppList = OpcUa_Null;
    pList = OpcUa_Memory_Alloc(sizeof(OpcUa_List));
    if (pList == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    uStatus = OpcUa_List_Initialize(pList);
    if (OpcUa_IsBad(uStatus))
    {
        /* No element exists yet and the lock was not made, so the bare record is all there is to
           release. */
        OpcUa_Memory_Free(pList);
        return uStatus;
    }
    *ppList = pList;
    return OpcUa_Good;
}

/* The lock goes too, so no thread may hold it or wait for it here, and the list needs
   OpcUa_List_Initialize before it is used again. */
OpcUa_Void OpcUa_List_Clear(OpcUa_List* pList)
{
    OpcUa_ListElement* pElement = OpcUa_Null;

    if (pList == OpcUa_Null)
    {
        return;
    }
    pElement = pList->pFirst;
    while (pElement != OpcUa_Null)
    {
        /* The successor is read first because deleting frees the element and nulls pElement. */
        OpcUa_ListElement* pNext = pElement->pNext;
        OpcUa_ListElement_Delete(&pElement);
        pElement = pNext;
    }
    pList->pFirst = OpcUa_Null;
    pList->pLast = OpcUa_Null;
    pList->pCurrent = OpcUa_Null;
    pList->uCount = 0;
    OpcUa_Mutex_Delete(&pList->hMutex);
}

OpcUa_Void OpcUa_List_Delete(OpcUa_List** ppList)
{
    if (ppList == OpcUa_Null || *ppList == OpcUa_Null)
    {
        return;
    }
    OpcUa_List_Clear(*ppList);
    OpcUa_Memory_Free(*ppList);
    *ppList = OpcUa_Null;
}

/* Without a list or a lock this returns silently and gives no exclusion. Each call needs a
   matching OpcUa_List_Leave on the same thread. */
OpcUa_Void OpcUa_List_Enter(OpcUa_List* pList)
{
    if (pList != OpcUa_Null && pList->hMutex != OpcUa_Null)
    {
        OpcUa_Mutex_Lock(pList->hMutex);
    }
}

OpcUa_Void OpcUa_List_Leave(OpcUa_List* pList)
{
    if (pList != OpcUa_Null && pList->hMutex != OpcUa_Null)
    {
        OpcUa_Mutex_Unlock(pList->hMutex);
    }
}

/* Links a new element holding pData in before pBefore (null: at the end)
 * and returns it through ppElement. */
static OpcUa_StatusCode OpcUa_List_Link(OpcUa_List* pList,
                                        OpcUa_Void* pData,
                                        OpcUa_ListElement* pBefore,
                                        OpcUa_ListElement** ppElement)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_ListElement* pElement = OpcUa_Null;

    if (pList == OpcUa_Null || pData == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_ListElement_Create(&pElement);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    pElement->pData = pData;
    pElement->pNext = pBefore;
    /* Must be read before pBefore->pPrevious is overwritten below. With A, B and pBefore = B, the
       new X gets A as its predecessor, then A->pNext and B->pPrevious both become X, and uCount
       goes from 2 to 3. With a null pBefore the old last element is the predecessor, or null in an
       empty list, where X becomes both first and last. */
    pElement->pPrevious = pBefore != OpcUa_Null ? pBefore->pPrevious : pList->pLast;
    if (pElement->pPrevious != OpcUa_Null)
    {
        pElement->pPrevious->pNext = pElement;
    }
    else
    {
        pList->pFirst = pElement;
    }
    if (pBefore != OpcUa_Null)
    {
        pBefore->pPrevious = pElement;
    }
    else
    {
        pList->pLast = pElement;
    }
    ++pList->uCount;
    if (ppElement != OpcUa_Null)
    {
        *ppElement = pElement;
    }
    return OpcUa_Good;
}

/* Unlinks and frees an element; a cursor on it moves to the following one. */
static OpcUa_Void OpcUa_List_Unlink(OpcUa_List* pList, OpcUa_ListElement* pElement)
{
    /* pElement must be linked in this very list, since a missing neighbour is taken to mean that
       it is the list's own first or last element. */
    if (pElement->pPrevious != OpcUa_Null)
    {
        pElement->pPrevious->pNext = pElement->pNext;
    }
    else
    {
        pList->pFirst = pElement->pNext;
    }
    if (pElement->pNext != OpcUa_Null)
    {
        pElement->pNext->pPrevious = pElement->pPrevious;
    }
    else
    {
        pList->pLast = pElement->pPrevious;
    }
    /* Has to happen before the element is freed, or the cursor would dangle. Removing the last
       element leaves no cursor. */
    if (pList->pCurrent == pElement)
    {
        pList->pCurrent = pElement->pNext;
    }
    --pList->uCount;
    OpcUa_ListElement_Delete(&pElement);
}

/* Compares pointers, not what they point to, and scans from the front, so the first of several
   equal pointers wins. pList must not be null. */
static OpcUa_ListElement* OpcUa_List_Find(const OpcUa_List* pList, const OpcUa_Void* pData)
{
    OpcUa_ListElement* pElement = pList->pFirst;

    while (pElement != OpcUa_Null && pElement->pData != pData)
    {
        pElement = pElement->pNext;
    }
    return pElement;
}

/* In an empty list pFirst is null, so the element goes in at the end, which is the same place. The
   cursor then stays null, and a walk has to begin with OpcUa_List_ResetCurrent. */
OpcUa_StatusCode OpcUa_List_AddElement(OpcUa_List* pList, OpcUa_Void* pData)
{
    return OpcUa_List_Link(pList, pData, pList != OpcUa_Null ? pList->pFirst : OpcUa_Null, OpcUa_Null);
}

OpcUa_StatusCode OpcUa_List_AddElementToEnd(OpcUa_List* pList, OpcUa_Void* pData)
{
    OpcUa_ListElement* pElement = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_List_Link(pList, pData, OpcUa_Null, &pElement);

    /* A good status proves that pList is not null, so it may be read here. After a walk has run
       off the end, the appended element is what OpcUa_List_GetCurrentElement returns next. */
    if (OpcUa_IsGood(uStatus) && pList->pCurrent == OpcUa_Null)
    {
        pList->pCurrent = pElement;
    }
    return uStatus;
}

/* Repeated inserts come out reversed: 1, 2 and 3 put into an empty list give 3, 2, 1, as each goes
   before the one inserted last. */
OpcUa_StatusCode OpcUa_List_InsertElement(OpcUa_List* pList, OpcUa_Void* pData)
{
    OpcUa_ListElement* pElement = OpcUa_Null;
    OpcUa_StatusCode uStatus =
        OpcUa_List_Link(pList, pData, pList != OpcUa_Null ? pList->pCurrent : OpcUa_Null, &pElement);

    if (OpcUa_IsGood(uStatus))
    {
        pList->pCurrent = pElement;
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_List_DeleteCurrentElement(OpcUa_List* pList)
{
    if (pList == OpcUa_Null || pList->pCurrent == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* In A, B, C with the cursor on B, the cursor is now on C; calling OpcUa_List_GetNextElement
       right after would skip C. */
    OpcUa_List_Unlink(pList, pList->pCurrent);
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_List_DeleteElement(OpcUa_List* pList, OpcUa_Void* pData)
{
    OpcUa_ListElement* pElement = OpcUa_Null;

    if (pList == OpcUa_Null || pData == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pElement = OpcUa_List_Find(pList, pData);
    if (pElement == OpcUa_Null)
    {
        return OpcUa_BadNotFound;
    }
    OpcUa_List_Unlink(pList, pElement);
    return OpcUa_Good;
}

OpcUa_Void* OpcUa_List_RemoveFirstElement(OpcUa_List* pList)
{
    OpcUa_Void* pData = OpcUa_Null;

    if (pList == OpcUa_Null || pList->pFirst == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    /* Taken before the unlink, which frees the element. */
    pData = pList->pFirst->pData;
    OpcUa_List_Unlink(pList, pList->pFirst);
    /* The cursor moves even if it was elsewhere: in A, B, C with the cursor on C, it ends on B. */
    pList->pCurrent = pList->pFirst;
    return pData;
}

OpcUa_StatusCode OpcUa_List_ResetCurrent(OpcUa_List* pList)
{
    if (pList == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pList->pCurrent = pList->pFirst;
    return OpcUa_Good;
}

OpcUa_Void* OpcUa_List_GetCurrentElement(OpcUa_List* pList)
{
    if (pList == OpcUa_Null || pList->pCurrent == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    return pList->pCurrent->pData;
}

/* Once the cursor is null it stays null on further calls, until a reset, a successful search or an
   insertion that sets it. */
OpcUa_Void* OpcUa_List_GetNextElement(OpcUa_List* pList)
{
    if (pList == OpcUa_Null || pList->pCurrent == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    pList->pCurrent = pList->pCurrent->pNext;
    return OpcUa_List_GetCurrentElement(pList);
}

/* A walk that ran off the end cannot turn back from there, because without a cursor this returns
   null as well. */
OpcUa_Void* OpcUa_List_GetPrevElement(OpcUa_List* pList)
{
    if (pList == OpcUa_Null || pList->pCurrent == OpcUa_Null || pList->pCurrent->pPrevious == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    pList->pCurrent = pList->pCurrent->pPrevious;
    return pList->pCurrent->pData;
}

OpcUa_Void* OpcUa_List_GetElement(OpcUa_List* pList, OpcUa_Void* pData)
{
    OpcUa_ListElement* pElement = OpcUa_Null;

    if (pList == OpcUa_Null || pData == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    pElement = OpcUa_List_Find(pList, pData);
    if (pElement == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    pList->pCurrent = pElement;
    return pData;
}

OpcUa_StatusCode OpcUa_List_GetNumberOfElements(OpcUa_List* pList, OpcUa_UInt32* puCount)
{
    if (pList == OpcUa_Null || puCount == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puCount = pList->uCount;
    return OpcUa_Good;
}
