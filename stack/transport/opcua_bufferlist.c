/*
 * Keeps the chain of buffers a transport still has to send, and the reports owed to their senders.
 * Appending works at the tail, writing at the head. An element that is finished, written or
 * dropped, passes through OpcUa_BufferList_Done, which frees its data and then either frees the
 * element or reuses it as a report. Reports can be gathered in a second chain, so that a caller
 * lets go of its lock before the callbacks run. The queue itself is not locked here; its owner has
 * to do that.
 */
#include "opcua_bufferlist.h"

#include <string.h>

OpcUa_Void OpcUa_BufferList_Delete(OpcUa_BufferList** ppList)
{
    OpcUa_BufferList* pReports = OpcUa_Null;

    if (ppList == OpcUa_Null)
    {
        return;
    }
    /* The whole queue is emptied into a local list before the first callback runs, so a callback
       that looks at the same queue finds it empty and not half freed. */
    OpcUa_BufferList_TakeReports(ppList, &pReports, OpcUa_BadConnectionClosed);
    OpcUa_BufferList_TellReports(&pReports);
}

OpcUa_StatusCode OpcUa_BufferList_TellWhenSent(OpcUa_BufferList* pQueue,
                                               OpcUa_BufferList_PfnSent* pfSent,
                                               OpcUa_Void* pContext,
                                               OpcUa_StatusCode uSentStatus)
{
    if (pQueue == OpcUa_Null)
    {
        return OpcUa_BadInvalidState;
    }
    /* Only the last element is marked: of a message in three chunks, the first two go out without
       telling anyone. */
    while (pQueue->pNext != OpcUa_Null)
    {
        pQueue = pQueue->pNext;
    }
    if (pQueue->pfSent != OpcUa_Null)
    {
        return OpcUa_BadInvalidState;
    }
    pQueue->pfSent = pfSent;
    pQueue->pSentContext = pContext;
    pQueue->uSentStatus = uSentStatus;
    return OpcUa_Good;
}

/* The element is done with: its sender, if one waits, is to be told
 * through *ppReports what it asked for when uStatus is Good (it went out),
 * or uStatus; otherwise it is freed. */
static OpcUa_Void OpcUa_BufferList_Done(OpcUa_BufferList* pElement,
                                        OpcUa_BufferList** ppReports,
                                        OpcUa_StatusCode uStatus)
{
    OpcUa_Buffer_Clear(&pElement->Buffer);
    /* Append joins whole chains, so an element still linked to its successor would drag the rest
       of the queue into the reports. */
    pElement->pNext = OpcUa_Null;
    if (pElement->pfSent == OpcUa_Null)
    {
        OpcUa_Memory_Free(pElement);
        return;
    }
    if (OpcUa_IsBad(uStatus))
    {
        pElement->uSentStatus = uStatus;
    }
    if (ppReports != OpcUa_Null)
    {
        OpcUa_BufferList_Append(ppReports, pElement);
        return;
    }
    OpcUa_BufferList_TellReports(&pElement);
}

OpcUa_Void OpcUa_BufferList_TakeReports(OpcUa_BufferList** ppQueue,
                                        OpcUa_BufferList** ppReports,
                                        OpcUa_StatusCode uStatus)
{
    OpcUa_BufferList* pElement = OpcUa_Null;

    if (ppQueue == OpcUa_Null)
    {
        return;
    }
    pElement = *ppQueue;
    *ppQueue = OpcUa_Null;
    while (pElement != OpcUa_Null)
    {
        /* Read beforehand, because OpcUa_BufferList_Done clears the link and may free the element. */
        OpcUa_BufferList* pNext = pElement->pNext;

        OpcUa_BufferList_Done(pElement, ppReports, uStatus);
        pElement = pNext;
    }
}

OpcUa_Void OpcUa_BufferList_TellReports(OpcUa_BufferList** ppReports)
{
    OpcUa_BufferList* pReport = OpcUa_Null;

    if (ppReports == OpcUa_Null)
    {
        return;
    }
    pReport = *ppReports;
    *ppReports = OpcUa_Null;
    while (pReport != OpcUa_Null)
    {
        OpcUa_BufferList* pNext = pReport->pNext;

        /* Called without a null test: only elements with a pfSent may be put into a report list.
           The list was detached first, so a callback that adds a report starts a new list. */
        pReport->pfSent(pReport->pSentContext, pReport->uSentStatus);
        OpcUa_Memory_Free(pReport);
        pReport = pNext;
    }
}

OpcUa_Void OpcUa_BufferList_Append(OpcUa_BufferList** ppQueue, OpcUa_BufferList* pList)
{
    /* Points at the link to fill, either the queue's head or the last element's pNext, so an empty
       queue needs no case of its own. The walk takes longer as the queue grows. */
    OpcUa_BufferList** ppEnd = ppQueue;

    if (ppQueue == OpcUa_Null)
    {
        return;
    }
    while (*ppEnd != OpcUa_Null)
    {
        ppEnd = &(*ppEnd)->pNext;
    }
    *ppEnd = pList;
}

OpcUa_Boolean OpcUa_BufferList_IsEmpty(const OpcUa_BufferList* pQueue)
{
    return pQueue == OpcUa_Null ? OpcUa_True : OpcUa_False;
}

OpcUa_Boolean OpcUa_BufferList_HoldsAtLeast(const OpcUa_BufferList* pQueue, OpcUa_Size nBytes)
{
    OpcUa_Size nHeld = 0;

    /* With three elements of 100 unsent bytes and nBytes 150, the walk stops after the second at
       200. For nBytes 0 the answer is True even without a queue. */
    for (; pQueue != OpcUa_Null && nHeld < nBytes; pQueue = pQueue->pNext)
    {
        nHeld += pQueue->Buffer.EndOfData - pQueue->Buffer.Position;
    }
    return nHeld >= nBytes ? OpcUa_True : OpcUa_False;
}

OpcUa_Void OpcUa_BufferList_TellReportsGuarded(OpcUa_Mutex hMutex, OpcUa_BufferList** ppReports)
{
    OpcUa_BufferList* pReports = OpcUa_Null;

    OpcUa_Mutex_Lock(hMutex);
    pReports = *ppReports;
    *ppReports = OpcUa_Null;
    OpcUa_Mutex_Unlock(hMutex);
    OpcUa_BufferList_TellReports(&pReports);
}

OpcUa_StatusCode OpcUa_BufferList_CreateFromStream(OpcUa_OutputStream* pStream, OpcUa_BufferList** ppElement)
{
    OpcUa_Buffer detached;
    OpcUa_BufferList* pElement = OpcUa_Null;
    OpcUa_Byte* pData = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pStream == OpcUa_Null || ppElement == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppElement = OpcUa_Null;
    memset(&detached, 0, sizeof(detached));
    uStatus = OpcUa_Stream_DetachBuffer(pStream, &detached, OpcUa_Null);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Refused because the unsent count is computed as end minus position in unsigned numbers,
       which would wrap to a huge size. */
    if (detached.Position > detached.EndOfData)
    {
        OpcUa_Buffer_Clear(&detached);
        return OpcUa_BadInvalidState;
    }
    pElement = OpcUa_Memory_Alloc(sizeof(OpcUa_BufferList));
    /* The detached block may live inside the stream's own allocation, so the
     * queue keeps a copy of its own. */
    pData = OpcUa_Memory_Alloc(detached.EndOfData > 0 ? detached.EndOfData : 1);
    /* An empty buffer asks for one byte, since an allocation of zero bytes may yield null and
       would be taken here for a lack of memory. */
    if (pElement == OpcUa_Null || pData == OpcUa_Null)
    {
        OpcUa_Memory_Free(pElement);
        OpcUa_Memory_Free(pData);
        OpcUa_Buffer_Clear(&detached);
        return OpcUa_BadOutOfMemory;
    }
    memcpy(pData, detached.Data, detached.EndOfData);
    /* Leaves pNext and pfSent null: the element is a chain of one with no sender waiting. */
    memset(pElement, 0, sizeof(*pElement));
    uStatus = OpcUa_Buffer_Initialize(&pElement->Buffer, pData, detached.EndOfData, detached.EndOfData, 0, OpcUa_True);
    if (OpcUa_IsGood(uStatus))
    {
        /* A buffer detached at position 8 with its end at 100 becomes an element with 92 unsent
           bytes. */
        pElement->Buffer.Position = detached.Position;
    }
    OpcUa_Buffer_Clear(&detached);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Memory_Free(pData);
        OpcUa_Memory_Free(pElement);
        return uStatus;
    }
    *ppElement = pElement;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_BufferList_WriteFirst(OpcUa_Socket hSocket,
                                             OpcUa_BufferList** ppQueue,
                                             OpcUa_UInt32* puWritten,
                                             OpcUa_BufferList** ppReports)
{
    OpcUa_BufferList* pFirst = OpcUa_Null;
    OpcUa_UInt32 uUnsent = 0;
    OpcUa_Int32 iWritten = 0;

    if (ppQueue == OpcUa_Null || puWritten == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puWritten = 0;
    pFirst = *ppQueue;
    if (pFirst == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    uUnsent = pFirst->Buffer.EndOfData > pFirst->Buffer.Position
                  ? pFirst->Buffer.EndOfData - pFirst->Buffer.Position
                  : 0;
    if (uUnsent > 0)
    {
        /* If the socket takes 400 of 1000 bytes, the position moves on by 400, the element stays
           at the head and the next call offers the remaining 600. An element with nothing unsent
           skips the write and is just removed. */
        iWritten = OpcUa_Socket_Write(hSocket, pFirst->Buffer.Data + pFirst->Buffer.Position, uUnsent, OpcUa_False);
        if (iWritten < 0)
        {
            return OpcUa_BadDisconnect;
        }
        *puWritten = (OpcUa_UInt32)iWritten;
        pFirst->Buffer.Position += (OpcUa_UInt32)iWritten;
        if ((OpcUa_UInt32)iWritten < uUnsent)
        {
            return OpcUa_GoodCallAgain;
        }
    }
    *ppQueue = pFirst->pNext;
    /* The element is already unlinked, as this may free it or, without a report list, run its
       sender's callback at once. */
    OpcUa_BufferList_Done(pFirst, ppReports, OpcUa_Good);
    return OpcUa_Good;
}
