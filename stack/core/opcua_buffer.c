/*
 * Keeps bytes in one memory block with a single position shared by reading and writing. Reads stop
 * at the end of data, while writes may overwrite, extend the data and enlarge the block in whole
 * steps. The block is either borrowed, and then never resized or freed here, or owned and released
 * on clearing. A buffer must be initialized before use; a signature set then and wiped by clearing
 * lets most operations refuse one that is not.
 */
#include "opcua_buffer.h"

#include <string.h>

#include "opcua_core.h"

static OpcUa_Boolean OpcUa_Buffer_IsValid(const OpcUa_Buffer* pBuffer)
{
    return pBuffer != OpcUa_Null && pBuffer->SanityCheck == OpcUa_Buffer_Signature;
}

/* Overwrites the record without releasing anything it held. uBlockSize is both the size of the
   block at pData and the step for later growth; with null pData the size starts at 0. */
OpcUa_StatusCode OpcUa_Buffer_Initialize(OpcUa_Buffer* pBuffer,
                                         OpcUa_Byte* pData,
                                         OpcUa_UInt32 uEndOfData,
                                         OpcUa_UInt32 uBlockSize,
                                         OpcUa_UInt32 uMaxSize,
                                         OpcUa_Boolean bFreeData)
{
    if (pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    memset(pBuffer, 0, sizeof(*pBuffer));
    pBuffer->SanityCheck = OpcUa_Buffer_Signature;
    pBuffer->Size = pData != OpcUa_Null ? uBlockSize : 0;
    pBuffer->EndOfData = uEndOfData;
    /* At least 1, because growing divides by it. */
    pBuffer->BlockSize = uBlockSize != 0 ? uBlockSize : 1;
    pBuffer->MaxSize = uMaxSize;
    if (uEndOfData > pBuffer->Size)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Set only after the check, so on failure the caller still owns pData. */
    pBuffer->Data = pData;
    pBuffer->FreeBuffer = bFreeData;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_Buffer_Create(OpcUa_Byte* pData,
                                     OpcUa_UInt32 uEndOfData,
                                     OpcUa_UInt32 uBlockSize,
                                     OpcUa_UInt32 uMaxSize,
                                     OpcUa_Boolean bFreeData,
                                     OpcUa_Buffer** ppBuffer)
{
    if (ppBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppBuffer = OpcUa_Memory_Alloc(sizeof(OpcUa_Buffer));
    if (*ppBuffer == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    return OpcUa_Buffer_Initialize(*ppBuffer, pData, uEndOfData, uBlockSize, uMaxSize, bFreeData);
}

/* Zeroing also removes the signature and the ownership flag, so reads and writes are refused
   afterwards and a second call frees nothing. */
OpcUa_Void OpcUa_Buffer_Clear(OpcUa_Buffer* pBuffer)
{
    if (pBuffer == OpcUa_Null)
    {
        return;
    }
    if (pBuffer->FreeBuffer)
    {
        OpcUa_Memory_Free(pBuffer->Data);
    }
    memset(pBuffer, 0, sizeof(*pBuffer));
}

OpcUa_Void OpcUa_Buffer_Delete(OpcUa_Buffer** ppBuffer)
{
    if (ppBuffer == OpcUa_Null || *ppBuffer == OpcUa_Null)
    {
        return;
    }
    OpcUa_Buffer_Clear(*ppBuffer);
    OpcUa_Memory_Free(*ppBuffer);
    *ppBuffer = OpcUa_Null;
}

/* A short read is still Good: with the end at 10 and the position at 7, asking for 5 gives 3 bytes
   and *puCount 3. The next call gives 0 and BadEndOfStream. */
OpcUa_StatusCode OpcUa_Buffer_Read(OpcUa_Buffer* pBuffer, OpcUa_Byte* pDestination, OpcUa_UInt32* puCount)
{
    OpcUa_UInt32 uAvailable = 0;

    if (!OpcUa_Buffer_IsValid(pBuffer) || puCount == OpcUa_Null || (pDestination == OpcUa_Null && *puCount != 0))
    {
        return OpcUa_BadInvalidArgument;
    }
    if (*puCount == 0)
    {
        return OpcUa_Good;
    }
    if (pBuffer->Position >= pBuffer->EndOfData)
    {
        *puCount = 0;
        return OpcUa_BadEndOfStream;
    }
    uAvailable = pBuffer->EndOfData - pBuffer->Position;
    if (*puCount > uAvailable)
    {
        *puCount = uAvailable;
    }
    memcpy(pDestination, pBuffer->Data + pBuffer->Position, *puCount);
    pBuffer->Position += *puCount;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_Buffer_Skip(OpcUa_Buffer* pBuffer, OpcUa_UInt32 uCount)
{
    if (!OpcUa_Buffer_IsValid(pBuffer))
    {
        return OpcUa_BadInvalidArgument;
    }
    if (uCount == 0)
    {
        return OpcUa_Good;
    }
    /* All or nothing, unlike a read. The first test also keeps the subtraction from wrapping,
       since the end of data can be set below the position. */
    if (pBuffer->Position >= pBuffer->EndOfData || pBuffer->EndOfData - pBuffer->Position < uCount)
    {
        return OpcUa_BadEndOfStream;
    }
    pBuffer->Position += uCount;
    return OpcUa_Good;
}

/* Makes room for uCount more bytes at the position, in whole blocks. */
static OpcUa_StatusCode OpcUa_Buffer_Grow(OpcUa_Buffer* pBuffer, OpcUa_UInt32 uCount)
{
    OpcUa_UInt64 uFree = pBuffer->Size > pBuffer->Position ? pBuffer->Size - pBuffer->Position : 0;
    OpcUa_UInt64 uMissing = 0;
    OpcUa_UInt64 uNewSize = 0;
    OpcUa_Byte* pData = OpcUa_Null;

    if (uFree >= uCount)
    {
        return OpcUa_Good;
    }
    if (pBuffer->MaxSize != 0 && (OpcUa_UInt64)pBuffer->Size + uCount > pBuffer->MaxSize)
    {
        return OpcUa_BadEndOfStream;
    }
    /* A buffer over someone else's bytes cannot move them. */
    if (pBuffer->Data != OpcUa_Null && !pBuffer->FreeBuffer)
    {
        return OpcUa_BadEndOfStream;
    }
    uMissing = uCount - uFree;
    /* Rounds the shortfall up to whole blocks: with size 16, position 12, block size 8 and 15
       bytes to write, 4 are free and 11 missing, so two blocks are added and the new size is 32.
       The 64-bit arithmetic lets the next test catch a size that Size cannot hold. */
    uNewSize = (OpcUa_UInt64)pBuffer->Size + pBuffer->BlockSize * ((uMissing - 1) / pBuffer->BlockSize + 1);
    if (uNewSize > OpcUa_UInt32_Max)
    {
        return OpcUa_BadEndOfStream;
    }
    /* Kept in a local first, so a failed allocation does not lose the pointer to the old block. */
    pData = OpcUa_Memory_ReAlloc(pBuffer->Data, (OpcUa_Size)uNewSize);
    if (pData == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* The new bytes stay as they come: nothing reads past the end of data,
     * and the end of data only ever covers bytes written. */
    pBuffer->Data = pData;
    pBuffer->Size = (OpcUa_UInt32)uNewSize;
    /* A buffer that started without data owns its block from here on, whatever bFreeData said. */
    pBuffer->FreeBuffer = OpcUa_True;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_Buffer_Write(OpcUa_Buffer* pBuffer, const OpcUa_Byte* pData, OpcUa_UInt32 uCount)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (!OpcUa_Buffer_IsValid(pBuffer) || (pData == OpcUa_Null && uCount != 0))
    {
        return OpcUa_BadInvalidArgument;
    }
    if (uCount == 0)
    {
        return OpcUa_Good;
    }
    uStatus = OpcUa_Buffer_Grow(pBuffer, uCount);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    memcpy(pBuffer->Data + pBuffer->Position, pData, uCount);
    pBuffer->Position += uCount;
    /* Overwriting inside the data leaves the end alone: 3 bytes written at position 4 of 10 move
       the position to 7 and the end stays 10. */
    if (pBuffer->EndOfData < pBuffer->Position)
    {
        pBuffer->EndOfData = pBuffer->Position;
    }
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_Buffer_GetPosition(const OpcUa_Buffer* pBuffer, OpcUa_UInt32* puPosition)
{
    if (!OpcUa_Buffer_IsValid(pBuffer) || puPosition == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puPosition = pBuffer->Position;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_Buffer_SetPosition(OpcUa_Buffer* pBuffer, OpcUa_UInt32 uPosition)
{
    if (!OpcUa_Buffer_IsValid(pBuffer))
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The marker is resolved before the range test, which would otherwise judge it as an ordinary
       offset. */
    if (uPosition == OpcUa_BufferPosition_End)
    {
        uPosition = pBuffer->EndOfData;
    }
    if (uPosition > pBuffer->EndOfData)
    {
        return OpcUa_BadEndOfStream;
    }
    pBuffer->Position = uPosition;
    return OpcUa_Good;
}

/* Keeps the block and its size, so later writes reuse the memory. */
OpcUa_StatusCode OpcUa_Buffer_SetEmpty(OpcUa_Buffer* pBuffer)
{
    if (pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pBuffer->EndOfData = 0;
    pBuffer->Position = 0;
    return OpcUa_Good;
}

/* Looks at the end of data, not the position: a buffer read to its end is not empty. */
OpcUa_Boolean OpcUa_Buffer_IsEmpty(const OpcUa_Buffer* pBuffer)
{
    return pBuffer == OpcUa_Null || pBuffer->EndOfData == 0;
}

/* Bounded by the allocated size, so it never grows the block. The position stays put even if it
   then lies beyond the new end; raising the end exposes bytes to reads, so they must have been
   filled first. */
OpcUa_StatusCode OpcUa_Buffer_SetEndOfData(OpcUa_Buffer* pBuffer, OpcUa_UInt32 uEndOfData)
{
    if (!OpcUa_Buffer_IsValid(pBuffer))
    {
        return OpcUa_BadInvalidArgument;
    }
    if (uEndOfData > pBuffer->Size)
    {
        return OpcUa_BadEndOfStream;
    }
    pBuffer->EndOfData = uEndOfData;
    return OpcUa_Good;
}

/* Either output may be null. *ppData is the buffer's own block, not a copy, and a later write that
   grows the buffer can move it. */
OpcUa_StatusCode OpcUa_Buffer_GetData(const OpcUa_Buffer* pBuffer, OpcUa_Byte** ppData, OpcUa_UInt32* puEndOfData)
{
    if (!OpcUa_Buffer_IsValid(pBuffer))
    {
        return OpcUa_BadInvalidArgument;
    }
    if (ppData != OpcUa_Null)
    {
        *ppData = pBuffer->Data;
    }
    if (puEndOfData != OpcUa_Null)
    {
        *puEndOfData = pBuffer->EndOfData;
    }
    return OpcUa_Good;
}
