/* A doubly linked list of caller pointers with an iteration cursor and a
 * recursive lock. The list owns its elements, never the data they point to.
 * No operation locks by itself: threads that share a list bracket their use
 * with OpcUa_List_Enter and OpcUa_List_Leave. The usual walk is ResetCurrent,
 * GetCurrentElement, then GetNextElement until null. */
#ifndef OPCUA_LIST_H_
#define OPCUA_LIST_H_

#include "opcua_core.h"

OPCUA_BEGIN_EXTERN_C

typedef struct _OpcUa_ListElement
{
    struct _OpcUa_ListElement* pNext;
    struct _OpcUa_ListElement* pPrevious;
    OpcUa_Void* pData;
} OpcUa_ListElement;

typedef struct _OpcUa_List
{
    OpcUa_ListElement* pFirst;
    OpcUa_ListElement* pLast;
    OpcUa_ListElement* pCurrent; /* the cursor; null after the last element */
    OpcUa_UInt32 uCount;
    OpcUa_Mutex hMutex;
} OpcUa_List;

OpcUa_StatusCode OpcUa_ListElement_Create(OpcUa_ListElement** ppElement);
OpcUa_Void OpcUa_ListElement_Initialize(OpcUa_ListElement* pElement);
OpcUa_Void OpcUa_ListElement_Clear(OpcUa_ListElement* pElement);
OpcUa_Void OpcUa_ListElement_Delete(OpcUa_ListElement** ppElement);

/* A heap list, or a list in caller memory; both made empty with their lock. */
OpcUa_StatusCode OpcUa_List_Create(OpcUa_List** ppList);
OpcUa_StatusCode OpcUa_List_Initialize(OpcUa_List* pList);

/* Frees every element (not the data) and the lock. */
OpcUa_Void OpcUa_List_Clear(OpcUa_List* pList);
OpcUa_Void OpcUa_List_Delete(OpcUa_List** ppList);

OpcUa_Void OpcUa_List_Enter(OpcUa_List* pList);
OpcUa_Void OpcUa_List_Leave(OpcUa_List* pList);

/* At the front; the cursor stays. */
OpcUa_StatusCode OpcUa_List_AddElement(OpcUa_List* pList, OpcUa_Void* pData);

/* At the end; it becomes the cursor when there is none. */
OpcUa_StatusCode OpcUa_List_AddElementToEnd(OpcUa_List* pList, OpcUa_Void* pData);

/* Just before the cursor, and it becomes the cursor. Without a cursor (a
 * walk ran off the end) it goes to the end. */
OpcUa_StatusCode OpcUa_List_InsertElement(OpcUa_List* pList, OpcUa_Void* pData);

/* Removes the cursor's element; the cursor moves to the following one, so a
 * walk goes on with GetCurrentElement. BadInvalidArgument without a cursor. */
OpcUa_StatusCode OpcUa_List_DeleteCurrentElement(OpcUa_List* pList);

/* Removes the first element holding pData; a cursor on it moves to the
 * following one, any other cursor stays. BadNotFound when none holds it. */
OpcUa_StatusCode OpcUa_List_DeleteElement(OpcUa_List* pList, OpcUa_Void* pData);

/* Removes the first element and returns its data (null for an empty list);
 * the cursor ends on the new first element. */
OpcUa_Void* OpcUa_List_RemoveFirstElement(OpcUa_List* pList);

OpcUa_StatusCode OpcUa_List_ResetCurrent(OpcUa_List* pList);
OpcUa_Void* OpcUa_List_GetCurrentElement(OpcUa_List* pList);

/* Moves the cursor on and returns its data; null (and no cursor) at the end. */
OpcUa_Void* OpcUa_List_GetNextElement(OpcUa_List* pList);

/* Moves the cursor back and returns its data; at the first element the
 * cursor stays and the result is null. */
OpcUa_Void* OpcUa_List_GetPrevElement(OpcUa_List* pList);

/* Makes the first element holding pData the cursor and returns pData; null
 * (cursor unchanged) when none holds it. */
OpcUa_Void* OpcUa_List_GetElement(OpcUa_List* pList, OpcUa_Void* pData);

OpcUa_StatusCode OpcUa_List_GetNumberOfElements(OpcUa_List* pList, OpcUa_UInt32* puCount);

OPCUA_END_EXTERN_C

#endif /* OPCUA_LIST_H_ */
