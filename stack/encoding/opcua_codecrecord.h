/* What the binary encoder and decoder share: the state behind slot 0 of
 * their interface records, and the life of prototypes and handles. A record
 * of either kind starts with its state pointer; a prototype's state is
 * closed and has a mutex, a handle's state is open and bound to one
 * message's stream and context. */
#ifndef OPCUA_CODECRECORD_H_
#define OPCUA_CODECRECORD_H_

#include "opcua_messagecontext.h"
#include "opcua_stream.h"

OPCUA_BEGIN_EXTERN_C

typedef struct _OpcUa_CodecState
{
    OpcUa_UInt32 Signature;
    OpcUa_Stream* Stream;          /* null in a prototype */
    OpcUa_MessageContext* Context; /* null in a prototype */
    OpcUa_Boolean Closed;          /* a prototype */
    OpcUa_Mutex Mutex;             /* a prototype's, serialising Open */
    OpcUa_Void* Record;            /* the record whose slot 0 this state is */
    OpcUa_StreamBlock* Block;      /* what the stream lends of its bytes, or null */
} OpcUa_CodecState;

/* How one kind of coder lays out its records and states. A state begins
 * with an OpcUa_CodecState; the rest is zeroed. */
typedef struct _OpcUa_CodecRecordType
{
    OpcUa_UInt32 Signature;
    const OpcUa_Void* Template; /* a record with every slot but 0 filled */
    OpcUa_Size RecordSize;
    OpcUa_Size StateSize;
    OpcUa_StreamType StreamType; /* of the streams it opens on */
} OpcUa_CodecRecordType;

/* The state behind a record of the type, or null. */
OpcUa_CodecState* OpcUa_CodecRecord_GetState(const OpcUa_CodecRecordType* pType, const OpcUa_Void* pRecord);

/* The checks every operation of an open handle makes: the handle and the
 * operation's arguments (bArguments) present, a state of the type, the slot
 * holding the operation (bSlot) - else BadInvalidArgument - and an open
 * handle rather than a prototype (else BadInvalidState). */
OpcUa_StatusCode OpcUa_CodecRecord_Enter(const OpcUa_CodecRecordType* pType,
                                         const OpcUa_Void* hRecord,
                                         OpcUa_Boolean bArguments,
                                         OpcUa_Boolean bSlot,
                                         OpcUa_CodecState** ppState);

/* A prototype: a closed state with its mutex and a record from the
 * template. */
OpcUa_StatusCode OpcUa_CodecRecord_Create(const OpcUa_CodecRecordType* pType, OpcUa_Void** ppRecord);

/* A handle: a copy of the prototype's record with an open state of its own.
 * The caller has checked the prototype's Open slot. */
OpcUa_StatusCode OpcUa_CodecRecord_Open(const OpcUa_CodecRecordType* pType,
                                        OpcUa_Void* pPrototype,
                                        OpcUa_Stream* pStream,
                                        OpcUa_MessageContext* pContext,
                                        OpcUa_Void** phRecord);

/* Frees a handle (a prototype gives BadInvalidState); the stream and the
 * context stay the caller's. The caller nulls its pointer on Good. */
OpcUa_StatusCode OpcUa_CodecRecord_Close(const OpcUa_CodecRecordType* pType, OpcUa_Void* hRecord);

/* Frees a prototype or a handle of the type; anything else is left alone
 * (OpcUa_False). */
OpcUa_Boolean OpcUa_CodecRecord_Delete(const OpcUa_CodecRecordType* pType, OpcUa_Void* pRecord);

/* Values straight from or into the block the handle's stream lends (a
 * memory stream's buffer, a secure stream's current chunk): one bounds
 * check against what is left, no call through the stream. Each gives null
 * when the bytes cannot be had that way: a stream that lends no block, a
 * closed one, fewer bytes left in the block than asked (Take) or less room
 * than asked (Room). The caller then goes through the stream, as for any
 * stream, and meets whatever status that case has; a value that crosses the
 * block's end is read or written there, and a full buffer grows there, in
 * its own blocks. */
static inline OpcUa_Buffer* OpcUa_CodecState_Block(const OpcUa_CodecState* pState)
{
    OpcUa_Buffer* pBuffer = pState->Block != OpcUa_Null ? pState->Block->Buffer : OpcUa_Null;

    return pBuffer != OpcUa_Null && pBuffer->SanityCheck == OpcUa_Buffer_Signature ? pBuffer : OpcUa_Null;
}

static inline const OpcUa_Byte* OpcUa_CodecState_Take(OpcUa_CodecState* pState, OpcUa_UInt32 uCount)
{
    OpcUa_Buffer* pBuffer = OpcUa_CodecState_Block(pState);
    const OpcUa_Byte* pBytes = OpcUa_Null;

    if (pBuffer == OpcUa_Null || pBuffer->Position >= pBuffer->EndOfData ||
        pBuffer->EndOfData - pBuffer->Position < uCount)
    {
        return OpcUa_Null;
    }
    pBytes = pBuffer->Data + pBuffer->Position;
    pBuffer->Position += uCount;
    return pBytes;
}

static inline OpcUa_Byte* OpcUa_CodecState_Room(OpcUa_CodecState* pState, OpcUa_UInt32 uCount)
{
    OpcUa_Buffer* pBuffer = OpcUa_CodecState_Block(pState);
    OpcUa_UInt32 uEnd = 0;
    OpcUa_Byte* pBytes = OpcUa_Null;

    if (pBuffer == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    uEnd = pBuffer->Size < pState->Block->Limit ? pBuffer->Size : pState->Block->Limit;
    if (pBuffer->Position >= uEnd || uEnd - pBuffer->Position < uCount)
    {
        return OpcUa_Null;
    }
    pBytes = pBuffer->Data + pBuffer->Position;
    pBuffer->Position += uCount;
    if (pBuffer->EndOfData < pBuffer->Position)
    {
        pBuffer->EndOfData = pBuffer->Position;
    }
    return pBytes;
}

/* Create, Open, Close and Delete of a coder whose records are xRecord,
 * whose streams are xStream and whose record type is xType; xPrefix names
 * them (OpcUa_BinaryDecoder_Open ...). Open and Close check that the record
 * passed holds them in its slots. */
#define OPCUA_CODECRECORD_DEFINE_LIFECYCLE(xPrefix, xRecord, xStream, xType)                                 \
    OpcUa_StatusCode xPrefix##_Create(xRecord** ppRecord)                                                   \
    {                                                                                                       \
        OpcUa_Void* pRecord = OpcUa_Null;                                                                   \
        OpcUa_StatusCode uStatus = OpcUa_BadInvalidArgument;                                                \
        if (ppRecord != OpcUa_Null)                                                                         \
        {                                                                                                   \
            uStatus = OpcUa_CodecRecord_Create(&(xType), &pRecord);                                         \
            *ppRecord = (xRecord*)pRecord;                                                                  \
        }                                                                                                   \
        return uStatus;                                                                                     \
    }                                                                                                       \
    OpcUa_StatusCode xPrefix##_Open(xRecord* pPrototype, xStream* pStream, OpcUa_MessageContext* pContext,  \
                                    xRecord** phRecord)                                                     \
    {                                                                                                       \
        OpcUa_Void* hRecord = OpcUa_Null;                                                                   \
        OpcUa_StatusCode uStatus = OpcUa_BadInvalidArgument;                                                \
        if (pPrototype != OpcUa_Null && pPrototype->Open == xPrefix##_Open)                                 \
        {                                                                                                   \
            uStatus = OpcUa_CodecRecord_Open(&(xType), pPrototype, pStream, pContext,                       \
                                             phRecord != OpcUa_Null ? &hRecord : OpcUa_Null);               \
        }                                                                                                   \
        if (phRecord != OpcUa_Null)                                                                         \
        {                                                                                                   \
            *phRecord = (xRecord*)hRecord;                                                                  \
        }                                                                                                   \
        return uStatus;                                                                                     \
    }                                                                                                       \
    OpcUa_StatusCode xPrefix##_Close(xRecord* pPrototype, xRecord** phRecord)                               \
    {                                                                                                       \
        OpcUa_StatusCode uStatus = OpcUa_BadInvalidArgument;                                                \
        if (OpcUa_CodecRecord_GetState(&(xType), pPrototype) != OpcUa_Null &&                               \
            pPrototype->Close == xPrefix##_Close && phRecord != OpcUa_Null)                                 \
        {                                                                                                   \
            uStatus = OpcUa_CodecRecord_Close(&(xType), *phRecord);                                         \
        }                                                                                                   \
        if (OpcUa_IsGood(uStatus))                                                                          \
        {                                                                                                   \
            *phRecord = OpcUa_Null;                                                                         \
        }                                                                                                   \
        return uStatus;                                                                                     \
    }                                                                                                       \
    OpcUa_Void xPrefix##_Delete(xRecord** ppRecord)                                                         \
    {                                                                                                       \
        if (ppRecord != OpcUa_Null && OpcUa_CodecRecord_Delete(&(xType), *ppRecord))                        \
        {                                                                                                   \
            *ppRecord = OpcUa_Null;                                                                         \
        }                                                                                                   \
    }

/* The generic Close and Delete of an interface record xRecord, named
 * xRecord##_Close and xRecord##_Delete: they call the record's own, and do
 * nothing without one. */
#define OPCUA_CODECRECORD_DEFINE_DISPATCH(xRecord)                                       \
    OpcUa_Void xRecord##_Close(xRecord* pRecord, xRecord** phRecord)                     \
    {                                                                                    \
        if (pRecord != OpcUa_Null && pRecord->Close != OpcUa_Null)                       \
        {                                                                                \
            pRecord->Close(pRecord, phRecord);                                           \
        }                                                                                \
    }                                                                                    \
    OpcUa_Void xRecord##_Delete(xRecord** ppRecord)                                      \
    {                                                                                    \
        if (ppRecord != OpcUa_Null && *ppRecord != OpcUa_Null && (*ppRecord)->Delete != OpcUa_Null) \
        {                                                                                \
            (*ppRecord)->Delete(ppRecord);                                               \
        }                                                                                \
    }

OPCUA_END_EXTERN_C

#endif /* OPCUA_CODECRECORD_H_ */
