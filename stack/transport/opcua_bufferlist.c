#include "opcua_bufferlist.h"

#include <string.h>

OpcUa_Void OpcUa_BufferList_Delete(OpcUa_BufferList** ppList)
{
    OpcUa_BufferList* pElement = OpcUa_Null;

    if (ppList == OpcUa_Null)
    {
        return;
    }
    pElement = *ppList;
    while (pElement != OpcUa_Null)
    {
        OpcUa_BufferList* pNext = pElement->pNext;

        OpcUa_Buffer_Clear(&pElement->Buffer);
        OpcUa_Memory_Free(pElement);
        pElement = pNext;
    }
    *ppList = OpcUa_Null;
}

OpcUa_Void OpcUa_BufferList_Append(OpcUa_BufferList** ppQueue, OpcUa_BufferList* pList)
{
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
    if (detached.Position > detached.EndOfData)
    {
        OpcUa_Buffer_Clear(&detached);
        return OpcUa_BadInvalidState;
    }
    pElement = OpcUa_Memory_Alloc(sizeof(OpcUa_BufferList));
    /* The detached block may live inside the stream's own allocation, so the
     * queue keeps a copy of its own. */
    pData = OpcUa_Memory_Alloc(detached.EndOfData > 0 ? detached.EndOfData : 1);
    if (pElement == OpcUa_Null || pData == OpcUa_Null)
    {
        OpcUa_Memory_Free(pElement);
        OpcUa_Memory_Free(pData);
        OpcUa_Buffer_Clear(&detached);
        return OpcUa_BadOutOfMemory;
    }
    memcpy(pData, detached.Data, detached.EndOfData);
    memset(pElement, 0, sizeof(*pElement));
    uStatus = OpcUa_Buffer_Initialize(&pElement->Buffer, pData, detached.EndOfData, detached.EndOfData, 0, OpcUa_True);
    if (OpcUa_IsGood(uStatus))
    {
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
                                             OpcUa_UInt32* puWritten)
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
    OpcUa_Buffer_Clear(&pFirst->Buffer);
    OpcUa_Memory_Free(pFirst);
    return OpcUa_Good;
}
