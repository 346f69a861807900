/*
 * Implements the stream interface over one in-memory buffer, either for reading given bytes or for
 * collecting written ones. The create functions build a stream record, a private state and a
 * buffer, and fill only the slots that fit the direction. Each call finds the state through the
 * record's Handle, and most also check that the slot they were reached by is really theirs.
 * Written bytes are fetched in a fixed order: write, Close, then OpcUa_MemoryStream_GetBuffer or
 * OpcUa_MemoryStream_DetachBuffer, and finally Delete.
 */
#include "opcua_memorystream.h"

#include <string.h>

#include "opcua_core.h"
#include "opcua_trace.h"

/* The private part of a stream, reached through OpcUa_Stream.Handle and owned by it from creation
   until Delete. */
typedef struct _OpcUa_MemoryStream
{
    /* Holds OpcUa_MemoryStream_Signature from the end of creation until Delete zeroes it. */
    OpcUa_UInt32 SanityCheck;
    OpcUa_Buffer* pBuffer; /* the same record for the stream's whole life */
    /* The caller's pointer: stored and handed back, but not used or freed here. */
    OpcUa_Void* pUserData;
    /* Set by Close and not set back, so a closed stream cannot be reopened. */
    OpcUa_Boolean Closed;
    OpcUa_StreamBlock Block; /* the buffer while the stream is open */
} OpcUa_MemoryStream;

/* Returns null for a null stream, a null Handle or a wrong signature, which the operations turn
   into BadInvalidArgument. A closed stream still yields its state, so callers that care test
   Closed themselves. */
static OpcUa_MemoryStream* OpcUa_MemoryStream_State(OpcUa_Stream* pStream)
{
    OpcUa_MemoryStream* pState = OpcUa_Null;

    if (pStream == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    pState = (OpcUa_MemoryStream*)pStream->Handle;
    return pState != OpcUa_Null && pState->SanityCheck == OpcUa_MemoryStream_Signature ? pState : OpcUa_Null;
}

/* The state of a memory stream whose slot holds the operation called (and
 * of the kind it needs, 0 for either), so that an operation reached through
 * a record that is not its own is refused. */
static OpcUa_MemoryStream* OpcUa_MemoryStream_Checked(OpcUa_Stream* pStream,
                                                      OpcUa_Boolean bSlotHoldsOperation,
                                                      OpcUa_UInt32 uStreamType)
{
    /* The flag is tested first for a reason: it is false for a null stream, so Type is not read
       through a null pointer. */
    if (!bSlotHoldsOperation || (uStreamType != 0 && pStream->Type != uStreamType))
    {
        return OpcUa_Null;
    }
    return OpcUa_MemoryStream_State(pStream);
}

/* Compares the named slot with the function itself before the state is looked up. A Write on an
   input stream fails here, since that slot is null. xStream is evaluated several times, so pass a
   plain variable. */
#define OPCUA_MEMORYSTREAM_STATE(xStream, xSlot, xOperation, xStreamType) \
    OpcUa_MemoryStream_Checked((xStream), (xStream) != OpcUa_Null && (xStream)->xSlot == (xOperation), (xStreamType))

/* Two refusals are told apart: BadInvalidArgument for a stream that is not a readable memory
   stream, BadInvalidState for one that is closed. Past them the count and the status are the
   buffer's own. */
static OpcUa_StatusCode OpcUa_MemoryStream_Read(OpcUa_Stream* pStream,
                                                OpcUa_Byte* pBuffer,
                                                OpcUa_UInt32* puCount,
                                                OpcUa_Stream_PfnOnReadyToRead* pfnCallback,
                                                OpcUa_Void* pCallbackData)
{
    OpcUa_MemoryStream* pState =
        OPCUA_MEMORYSTREAM_STATE(pStream, Read, OpcUa_MemoryStream_Read, OpcUa_StreamType_Input);

    if (pState == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pState->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    return OpcUa_Buffer_Read(pState->pBuffer, pBuffer, puCount);
}

/* The unread bytes are those between the position and the end of the data: with EndOfData 10 and
   Position 4 it gives 6. A position at or past the end gives 0, as the unsigned subtraction would
   otherwise wrap to a huge number. */
static OpcUa_StatusCode OpcUa_MemoryStream_GetRemaining(OpcUa_Stream* pStream, OpcUa_UInt32* puRemaining)
{
    OpcUa_MemoryStream* pState =
        OPCUA_MEMORYSTREAM_STATE(pStream, GetRemaining, OpcUa_MemoryStream_GetRemaining, OpcUa_StreamType_Input);
    OpcUa_Buffer* pBuffer = OpcUa_Null;

    if (pState == OpcUa_Null || puRemaining == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pBuffer = pState->pBuffer;
    /* The buffer's fields are read directly here, so its signature is checked here too. */
    if (pState->Closed || pBuffer->SanityCheck != OpcUa_Buffer_Signature)
    {
        return OpcUa_BadInvalidState;
    }
    *puRemaining = pBuffer->EndOfData > pBuffer->Position ? pBuffer->EndOfData - pBuffer->Position : 0;
    return OpcUa_Good;
}

static OpcUa_StatusCode OpcUa_MemoryStream_Write(OpcUa_Stream* pStream, const OpcUa_Byte* pBuffer, OpcUa_UInt32 uCount)
{
    OpcUa_MemoryStream* pState =
        OPCUA_MEMORYSTREAM_STATE(pStream, Write, OpcUa_MemoryStream_Write, OpcUa_StreamType_Output);

    if (pState == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pState->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    return OpcUa_Buffer_Write(pState->pBuffer, pBuffer, uCount);
}

static OpcUa_StatusCode OpcUa_MemoryStream_Flush(OpcUa_Stream* pStream, OpcUa_Boolean bLastCall)
{
    OpcUa_MemoryStream* pState =
        OPCUA_MEMORYSTREAM_STATE(pStream, Flush, OpcUa_MemoryStream_Flush, OpcUa_StreamType_Output);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pState == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pState->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    /* Nothing leaves a memory stream: flushing only proves the bytes can be
     * taken. */
    if (!OpcUa_Buffer_IsEmpty(pState->pBuffer))
    {
        /* Both result pointers are null because only the status matters. An empty buffer skips
           this step and counts as flushed. */
        uStatus = OpcUa_Buffer_GetData(pState->pBuffer, OpcUa_Null, OpcUa_Null);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "Flush: FAILED with 0x%X\n", uStatus);
        }
    }
    return uStatus;
}

/* Serves both directions, hence the 0 for the stream kind. A second Close returns BadInvalidState. */
static OpcUa_StatusCode OpcUa_MemoryStream_Close(OpcUa_Stream* pStream)
{
    OpcUa_MemoryStream* pState = OPCUA_MEMORYSTREAM_STATE(pStream, Close, OpcUa_MemoryStream_Close, 0);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pState == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pState->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    if (pStream->Type == OpcUa_StreamType_Output)
    {
        /* Has to come before Closed is set, because Flush refuses a closed stream. */
        uStatus = OpcUa_MemoryStream_Flush(pStream, OpcUa_True);
    }
    /* The stream closes even when the flush failed; the caller learns of the failure from the
       status alone. */
    pState->Closed = OpcUa_True;
    /* Takes the buffer away from anyone still holding the lent block, so bytes cannot be read or
       written in place after the close. */
    pState->Block.Buffer = OpcUa_Null;
    return uStatus;
}

/* Works on a closed stream as well, unlike OpcUa_MemoryStream_SetPosition, so the final position
   can still be asked for after Close. */
static OpcUa_StatusCode OpcUa_MemoryStream_GetPosition(OpcUa_Stream* pStream, OpcUa_UInt32* puPosition)
{
    OpcUa_MemoryStream* pState = OPCUA_MEMORYSTREAM_STATE(pStream, GetPosition, OpcUa_MemoryStream_GetPosition, 0);

    return pState == OpcUa_Null ? OpcUa_BadInvalidArgument : OpcUa_Buffer_GetPosition(pState->pBuffer, puPosition);
}

static OpcUa_StatusCode OpcUa_MemoryStream_SetPosition(OpcUa_Stream* pStream, OpcUa_UInt32 uPosition)
{
    OpcUa_MemoryStream* pState = OPCUA_MEMORYSTREAM_STATE(pStream, SetPosition, OpcUa_MemoryStream_SetPosition, 0);

    if (pState == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pState->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    return OpcUa_Buffer_SetPosition(pState->pBuffer, uPosition);
}

/* Reports the buffer's upper size, not the number of bytes it holds now. */
static OpcUa_StatusCode OpcUa_MemoryStream_GetChunkLength(OpcUa_Stream* pStream, OpcUa_UInt32* puLength)
{
    OpcUa_MemoryStream* pState = OpcUa_MemoryStream_State(pStream);

    if (pState == OpcUa_Null || puLength == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puLength = pState->pBuffer->MaxSize;
    return OpcUa_Good;
}

/* Moves the caller's buffer into the stream. The contents are copied into the existing record
   rather than swapping pointers, so Block.Buffer stays right without an update. */
static OpcUa_StatusCode OpcUa_MemoryStream_AttachBufferRecord(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer)
{
    OpcUa_MemoryStream* pState = OpcUa_MemoryStream_State(pStream);

    if (pState == OpcUa_Null || pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Releases what the stream held so far; the assignment that follows would otherwise lose it. */
    OpcUa_Buffer_Clear(pState->pBuffer);
    *pState->pBuffer = *pBuffer;
    /* Leaves the block with one owner: the caller's record no longer refers to it, so clearing
       that record later cannot free the stream's bytes. */
    memset(pBuffer, 0, sizeof(*pBuffer));
    return OpcUa_Good;
}

/* After its bytes were handed out the stream keeps a buffer without a block
 * that grows as before. */
static OpcUa_Void OpcUa_MemoryStream_EmptyBuffer(OpcUa_Buffer* pBuffer)
{
    /* Both sizes are saved first because initializing overwrites the record they come from. The
       old block is deliberately not freed here: by now it belongs to whoever received it. */
    OpcUa_UInt32 uBlockSize = pBuffer->BlockSize;
    OpcUa_UInt32 uMaxSize = pBuffer->MaxSize;

    OpcUa_Buffer_Initialize(pBuffer, OpcUa_Null, 0, uBlockSize, uMaxSize, OpcUa_False);
}

/* The reverse of attaching: the whole record, with its block, goes to the caller, who has to clear
   it. What pBuffer held before is overwritten without being freed, so pass an unused record. */
static OpcUa_StatusCode OpcUa_MemoryStream_DetachBufferRecord(OpcUa_Stream* pStream,
                                                              OpcUa_Buffer* pBuffer,
                                                              OpcUa_Boolean* pbMoreData)
{
    OpcUa_MemoryStream* pState = OpcUa_MemoryStream_State(pStream);

    if (pState == OpcUa_Null || pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *pBuffer = *pState->pBuffer;
    /* Must follow the copy. Clearing the buffer instead would free the block just handed over. */
    OpcUa_MemoryStream_EmptyBuffer(pState->pBuffer);
    /* Everything goes out in a single record, so there is never more to fetch. */
    if (pbMoreData != OpcUa_Null)
    {
        *pbMoreData = OpcUa_False;
    }
    return OpcUa_Good;
}

/* Lent only through a record whose Read (input) or Write (output) is the
 * stream's own, so that a coder never takes bytes in place that going
 * through the record would not give it. */
static OpcUa_StreamBlock* OpcUa_MemoryStream_GetBlock(OpcUa_Stream* pStream)
{
    /* Type is read before any check, so pStream must not be null. */
    OpcUa_MemoryStream* pState =
        pStream->Type == OpcUa_StreamType_Input
            ? OPCUA_MEMORYSTREAM_STATE(pStream, Read, OpcUa_MemoryStream_Read, OpcUa_StreamType_Input)
            : OPCUA_MEMORYSTREAM_STATE(pStream, Write, OpcUa_MemoryStream_Write, OpcUa_StreamType_Output);

    /* The block lives inside the state, so the pointer is good until Delete; after Close its
       Buffer is null, which a borrower has to test for. */
    return pState != OpcUa_Null ? &pState->Block : OpcUa_Null;
}

/* Works on open and closed streams alike and does not flush or close first. Pointers from
   OpcUa_MemoryStream_GetBuffer into memory the stream owns end here. */
static OpcUa_Void OpcUa_MemoryStream_Delete(OpcUa_Stream** ppStream)
{
    OpcUa_MemoryStream* pState = OpcUa_Null;

    if (ppStream == OpcUa_Null || *ppStream == OpcUa_Null)
    {
        return;
    }
    pState = (OpcUa_MemoryStream*)(*ppStream)->Handle;
    if (pState != OpcUa_Null)
    {
        OpcUa_Buffer_Delete(&pState->pBuffer);
        /* Cleared before the memory is released, so the state no longer carries a valid signature
           when it is freed. */
        pState->SanityCheck = 0;
        OpcUa_Memory_Free(pState);
    }
    OpcUa_Memory_Free(*ppStream);
    *ppStream = OpcUa_Null;
}

/* The stream record, its state and a buffer over pData; on failure nothing
 * is left and pData stays the caller's. */
static OpcUa_StatusCode OpcUa_MemoryStream_Create(OpcUa_StreamType eType,
                                                  OpcUa_Byte* pData,
                                                  OpcUa_UInt32 uEndOfData,
                                                  OpcUa_UInt32 uBlockSize,
                                                  OpcUa_UInt32 uMaxSize,
                                                  OpcUa_Boolean bFreeData,
                                                  OpcUa_Stream** ppStream)
{
    OpcUa_Stream* pStream = OpcUa_Memory_Alloc(sizeof(OpcUa_Stream));
    OpcUa_MemoryStream* pState = OpcUa_Memory_Alloc(sizeof(OpcUa_MemoryStream));
    /* The result if either allocation fails; otherwise the buffer's status replaces it. */
    OpcUa_StatusCode uStatus = OpcUa_BadOutOfMemory;

    if (pStream != OpcUa_Null && pState != OpcUa_Null)
    {
        memset(pStream, 0, sizeof(*pStream));
        memset(pState, 0, sizeof(*pState));
        uStatus = OpcUa_Buffer_Create(pData, uEndOfData, uBlockSize, uMaxSize, bFreeData, &pState->pBuffer);
    }
    if (OpcUa_IsBad(uStatus))
    {
        if (pState != OpcUa_Null && pState->pBuffer != OpcUa_Null)
        {
            /* The data is still the caller's. */
            pState->pBuffer->FreeBuffer = OpcUa_False;
            OpcUa_Buffer_Delete(&pState->pBuffer);
        }
        OpcUa_Memory_Free(pState);
        OpcUa_Memory_Free(pStream);
        return uStatus;
    }
    /* Set only once the buffer exists, so any state that passes the signature check has one. */
    pState->SanityCheck = OpcUa_MemoryStream_Signature;
    pState->Block.Buffer = pState->pBuffer;
    pState->Block.Limit = OpcUa_UInt32_Max;
    pStream->Type = eType;
    pStream->Handle = pState;
    pStream->GetPosition = OpcUa_MemoryStream_GetPosition;
    pStream->SetPosition = OpcUa_MemoryStream_SetPosition;
    pStream->GetChunkLength = OpcUa_MemoryStream_GetChunkLength;
    pStream->DetachBuffer = OpcUa_MemoryStream_DetachBufferRecord;
    pStream->AttachBuffer = OpcUa_MemoryStream_AttachBufferRecord;
    pStream->Close = OpcUa_MemoryStream_Close;
    pStream->Delete = OpcUa_MemoryStream_Delete;
    pStream->CanSeek = OpcUa_True;
    pStream->GetBlock = OpcUa_MemoryStream_GetBlock;
    /* The slots of the other direction stay null from the memset, and that is what makes the slot
       check refuse them. */
    if (eType == OpcUa_StreamType_Input)
    {
        pStream->Read = OpcUa_MemoryStream_Read;
        pStream->GetRemaining = OpcUa_MemoryStream_GetRemaining;
    }
    else
    {
        pStream->Write = OpcUa_MemoryStream_Write;
        pStream->Flush = OpcUa_MemoryStream_Flush;
    }
    *ppStream = pStream;
    return OpcUa_Good;
}

/* An empty stream is allowed: pData may be null when uLength is 0. Without bTakeOwnership the
   bytes are used in place and have to outlive the stream. With it they pass to the stream only on
   success; after a failure the caller still has to free them. */
OpcUa_StatusCode OpcUa_MemoryStream_CreateReadable(OpcUa_Byte* pData,
                                                   OpcUa_UInt32 uLength,
                                                   OpcUa_Boolean bTakeOwnership,
                                                   OpcUa_InputStream** ppStream)
{
    if (ppStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppStream = OpcUa_Null;
    if (pData == OpcUa_Null && uLength != 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The length serves as end of data, block size and maximum size alike, as a stream for reading
       has no need to grow. */
    return OpcUa_MemoryStream_Create(OpcUa_StreamType_Input, pData, uLength, uLength, uLength, bTakeOwnership,
                                     ppStream);
}

/* Allocates the first block itself and gives it to the stream, which therefore frees it unless it
   is detached. A block size of 0 is refused. */
OpcUa_StatusCode OpcUa_MemoryStream_CreateWriteable(OpcUa_UInt32 uBlockSize,
                                                    OpcUa_UInt32 uMaxSize,
                                                    OpcUa_OutputStream** ppStream)
{
    OpcUa_Byte* pData = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppStream = OpcUa_Null;
    if (uBlockSize == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    pData = OpcUa_Memory_Alloc(uBlockSize);
    if (pData == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memset(pData, 0, uBlockSize);
    uStatus = OpcUa_MemoryStream_Create(OpcUa_StreamType_Output, pData, uBlockSize, uBlockSize, uMaxSize, OpcUa_True,
                                        ppStream);
    if (OpcUa_IsBad(uStatus))
    {
        /* A failed creation leaves the block with its caller, which is this function. */
        OpcUa_Memory_Free(pData);
    }
    return uStatus;
}

/* Writes straight into the caller's memory, beginning with no data and ending at uSize bytes. The
   stream does not free that memory, which has to stay valid as long as the stream is used. */
OpcUa_StatusCode OpcUa_MemoryStream_CreateWriteableIn(OpcUa_Byte* pData,
                                                      OpcUa_UInt32 uSize,
                                                      OpcUa_OutputStream** ppStream)
{
    if (ppStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppStream = OpcUa_Null;
    if (pData == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* A buffer over someone else's bytes never moves them, so it does not
     * grow. */
    return OpcUa_MemoryStream_Create(OpcUa_StreamType_Output, pData, 0, uSize, uSize, OpcUa_False, ppStream);
}

/* The state of a closed output memory stream, or the status that refuses
 * the request. */
static OpcUa_StatusCode OpcUa_MemoryStream_ClosedOutput(OpcUa_Stream* pStream, OpcUa_MemoryStream** ppState)
{
    OpcUa_MemoryStream* pState =
        OPCUA_MEMORYSTREAM_STATE(pStream, Write, OpcUa_MemoryStream_Write, OpcUa_StreamType_Output);

    if (pState == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* An open stream could still be written to, and a growing buffer may move its block, which
       would leave the caller with a stale pointer. */
    if (!pState->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    *ppState = pState;
    return OpcUa_Good;
}

/* Lends the bytes: the stream keeps the block, so the caller must not free it and must be done
   with it before Delete. It can be called repeatedly. */
OpcUa_StatusCode OpcUa_MemoryStream_GetBuffer(OpcUa_OutputStream* pStream,
                                              OpcUa_Byte** ppData,
                                              OpcUa_UInt32* puLength)
{
    OpcUa_MemoryStream* pState = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppData == OpcUa_Null || puLength == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_MemoryStream_ClosedOutput(pStream, &pState);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    return OpcUa_Buffer_GetData(pState->pBuffer, ppData, puLength);
}

/* Like OpcUa_MemoryStream_GetBuffer, but the block leaves the stream, so it survives Delete. For a
   stream from OpcUa_MemoryStream_CreateWriteable the caller now has to free it; for one from
   OpcUa_MemoryStream_CreateWriteableIn it is the caller's own memory anyway. */
OpcUa_StatusCode OpcUa_MemoryStream_DetachBuffer(OpcUa_OutputStream* pStream,
                                                 OpcUa_Byte** ppData,
                                                 OpcUa_UInt32* puLength)
{
    OpcUa_MemoryStream* pState = OpcUa_Null;
    /* On failure this returns before anything is detached, so the stream still owns its block. */
    OpcUa_StatusCode uStatus = OpcUa_MemoryStream_GetBuffer(pStream, ppData, puLength);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* The status needs no check, since OpcUa_MemoryStream_GetBuffer has just passed the same test;
       the call is only there to get the state. */
    OpcUa_MemoryStream_ClosedOutput(pStream, &pState);
    /* The block is the caller's now. */
    OpcUa_MemoryStream_EmptyBuffer(pState->pBuffer);
    return OpcUa_Good;
}

/* Allowed for both directions and also after Close. An earlier pointer is replaced without being
   freed. */
OpcUa_StatusCode OpcUa_MemoryStream_SetUserData(OpcUa_Stream* pStream, OpcUa_Void* pUserData)
{
    OpcUa_MemoryStream* pState = OpcUa_MemoryStream_State(pStream);

    if (pState == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pState->pUserData = pUserData;
    return OpcUa_Good;
}

/* Gives null with a good status when nothing was ever set, because the state starts out zeroed. */
OpcUa_StatusCode OpcUa_MemoryStream_GetUserData(OpcUa_Stream* pStream, OpcUa_Void** ppUserData)
{
    OpcUa_MemoryStream* pState = OpcUa_MemoryStream_State(pStream);

    if (pState == OpcUa_Null || ppUserData == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppUserData = pState->pUserData;
    return OpcUa_Good;
}
