/*
 * Reads UA Binary values from an input stream into native structures, behind the slots of a
 * decoder handle. A public read enters the handle to get the shared state, then calls the kind's
 * internal decode; arrays, Variants and ExtensionObject bodies recurse there, while a record's
 * Decode callback comes in again through the slots. The state carries the current stream, depth,
 * innermost body, reserved bytes and memory budget. Counts and lengths are checked against limits
 * and the bytes left, then charged to the budget, and only then is memory allocated.
 */
#include "opcua_binarydecoder.h"

#include <string.h>

#include "opcua_binaryencoderinternal.h"
#include "opcua_codecrecord.h"
#include "opcua_core.h"
#include "opcua_encodeableobject.h"

#define OPCUA_BINARYDECODER_SIGNATURE 0x032150D3u

/* Declared ahead because the state points to a body and the struct itself follows later. */
typedef struct _OpcUa_BinaryDecoder_Body OpcUa_BinaryDecoder_Body;

/* What one handle keeps between reads. Depth, Body and Reserved return to their earlier values
   when the value, body or array that changed them is done; what is spent from Budget is not given
   back. */
typedef struct _OpcUa_BinaryDecoderState
{
    /* Must stay the first member: Enter casts a pointer to it into a pointer to the whole state. */
    OpcUa_CodecState Base;
    OpcUa_UInt32 Depth;             /* nesting of the value being read */
    OpcUa_BinaryDecoder_Body* Body; /* innermost ExtensionObject body, or null */
    OpcUa_UInt64 Reserved;          /* bytes the later elements of the arrays being read take at least */
    OpcUa_Boolean Budgeted;         /* Budget is set: at the message's first block */
    OpcUa_UInt64 Budget;            /* memory the message may still make the decoder allocate */
} OpcUa_BinaryDecoderState;

/* The body of an ExtensionObject of a known type, read as a stream of its
 * own that ends where the stated length ends. */
struct _OpcUa_BinaryDecoder_Body
{
    /* Stands in for the parent stream while the body is read. Its Handle points back to this
       struct, so the struct must not move in that time. */
    OpcUa_Stream Stream;
    /* The stream that was current when the body began, which may itself belong to another body. */
    OpcUa_InputStream* Parent;
    /* Bytes of the body not yet read. It must go down for direct takes from the buffer as well as
       for reads through the stream. */
    OpcUa_UInt32 Remaining;
    OpcUa_Boolean Overrun; /* a read asked for more than was left */
    /* The body around this one, null for the outermost. Take follows the chain to charge each
       body, Spend to find the message's own stream. */
    OpcUa_BinaryDecoder_Body* Outer;
    OpcUa_UInt64 Reserved; /* the decoder's, around the body */
};

/* ------------------------------------------------------------------------ */
/* Handles and their checks                                                  */

#define OPCUA_BINARYDECODER_TEMPLATE_READ(xName, xType, xUnit, xInVariant, xClear) \
    .Read##xName = OpcUa_BinaryDecoder_Read##xName, .Read##xName##Array = OpcUa_BinaryDecoder_Read##xName##Array,

/* Each slot holds the function of the same name. The entry macro compares the two when an
   operation is called, so a slot and its function must be changed together. */
static const OpcUa_Decoder OpcUa_BinaryDecoder_Template = {
    .Open = OpcUa_BinaryDecoder_Open,
    .Close = OpcUa_BinaryDecoder_Close,
    .Delete = OpcUa_BinaryDecoder_Delete,
    .PushNamespace = OpcUa_BinaryDecoder_PushNamespace,
    .PopNamespace = OpcUa_BinaryDecoder_PopNamespace,
    OPCUA_CODEC_KINDS(OPCUA_BINARYDECODER_TEMPLATE_READ)
    .ReadEncodeable = OpcUa_BinaryDecoder_ReadEncodeable,
    .ReadEnumerated = OpcUa_BinaryDecoder_ReadEnumerated,
    .ReadEncodeableArray = OpcUa_BinaryDecoder_ReadEncodeableArray,
    .ReadEnumeratedArray = OpcUa_BinaryDecoder_ReadEnumeratedArray,
    .ReadMessage = OpcUa_BinaryDecoder_ReadMessage,
};

/* Stops the build when the record gains or loses a slot, so that the template above is brought
   into line before the count is changed. */
_Static_assert(sizeof(OpcUa_Decoder) == 62 * sizeof(OpcUa_Void*), "the decoder record has 62 slots");

/* What the shared record code works from: the signature, the slot template, the sizes of the
   record and of the state behind it, and the stream direction. */
static const OpcUa_CodecRecordType OpcUa_BinaryDecoder_RecordType = {
    OPCUA_BINARYDECODER_SIGNATURE, &OpcUa_BinaryDecoder_Template, sizeof(OpcUa_Decoder),
    sizeof(OpcUa_BinaryDecoderState), OpcUa_StreamType_Input};

/* Common entry of the public reads. The caller says whether its arguments are usable and whether
   the slot still holds the operation, and the shared record code judges these together with the
   handle. *ppState is written on failure too and may then be null, so the status must be looked at
   first. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_Enter(OpcUa_Decoder* hDecoder,
                                                  OpcUa_Boolean bArguments,
                                                  OpcUa_Boolean bSlot,
                                                  OpcUa_BinaryDecoderState** ppState)
{
    OpcUa_CodecState* pState = OpcUa_Null;
    OpcUa_StatusCode uStatus =
        OpcUa_CodecRecord_Enter(&OpcUa_BinaryDecoder_RecordType, hDecoder, bArguments, bSlot, &pState);

    /* The shared state is the first member of the decoder's. */
    *ppState = (OpcUa_BinaryDecoderState*)pState;
    return uStatus;
}

/* The way back from state to handle, needed where decoding goes on through the public slots: in a
   record's Decode callback and in the two reads of a QualifiedName. */
static OpcUa_Decoder* OpcUa_BinaryDecoder_Handle(OpcUa_BinaryDecoderState* pState)
{
    return (OpcUa_Decoder*)pState->Base.Record;
}

/* The state of an open handle whose slot xSlot holds this very operation. */
#define OPCUA_BINARYDECODER_ENTER(xHandle, xSlot, xArguments, xppState)                                  \
    OpcUa_BinaryDecoder_Enter((xHandle), (xArguments),                                                    \
                              (OpcUa_Boolean)((xHandle) != OpcUa_Null &&                                  \
                                              (xHandle)->xSlot == OpcUa_BinaryDecoder_##xSlot),           \
                              (xppState))

/* Turns a signed context limit into the form the counted reads take, where 0 stands for no limit.
   A negative setting thus also means none: -1 and 0 both give 0, while 4096 stays 4096. */
static OpcUa_UInt32 OpcUa_BinaryDecoder_Limit(OpcUa_Int32 iLimit)
{
    return iLimit > 0 ? (OpcUa_UInt32)iLimit : 0;
}

/* One level deeper into nested values; BadDecodingError past the bound. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_Nest(OpcUa_BinaryDecoderState* pState)
{
    /* Tested before the count goes up, so a refused level leaves Depth as it was and the caller
       must not lower it. After Good the caller has to lower it once the nested value is done. */
    if (pState->Depth >= OPCUA_BINARYDECODER_MAX_DEPTH)
    {
        return OpcUa_BadDecodingError;
    }
    ++pState->Depth;
    return OpcUa_Good;
}

/* The bytes of the smallest wire form of one value of each kind. */
static const OpcUa_Byte OpcUa_BinaryDecoder_MinimumSizes[OpcUa_CodecKind_Count] = {
    [OpcUa_CodecKind_Boolean] = 1,        [OpcUa_CodecKind_SByte] = 1,          [OpcUa_CodecKind_Byte] = 1,
    [OpcUa_CodecKind_Int16] = 2,          [OpcUa_CodecKind_UInt16] = 2,         [OpcUa_CodecKind_Int32] = 4,
    [OpcUa_CodecKind_UInt32] = 4,         [OpcUa_CodecKind_Int64] = 8,          [OpcUa_CodecKind_UInt64] = 8,
    [OpcUa_CodecKind_Float] = 4,          [OpcUa_CodecKind_Double] = 8,         [OpcUa_CodecKind_String] = 4,
    [OpcUa_CodecKind_DateTime] = 8,       [OpcUa_CodecKind_Guid] = 16,          [OpcUa_CodecKind_ByteString] = 4,
    [OpcUa_CodecKind_XmlElement] = 4,     [OpcUa_CodecKind_NodeId] = 2,         [OpcUa_CodecKind_ExpandedNodeId] = 2,
    [OpcUa_CodecKind_StatusCode] = 4,     [OpcUa_CodecKind_DiagnosticInfo] = 1, [OpcUa_CodecKind_LocalizedText] = 1,
    [OpcUa_CodecKind_QualifiedName] = 6,  [OpcUa_CodecKind_ExtensionObject] = 3, [OpcUa_CodecKind_DataValue] = 1,
    [OpcUa_CodecKind_Variant] = 1,
};

/* Whether uCount values of at least uWireSize bytes each can still follow,
 * checked before anything is allocated for them, so that a claimed count
 * costs no more than the bytes that back it. What is left is the stream's
 * (the innermost ExtensionObject body's) remaining bytes less what the
 * later elements of the arrays being read take at least; uShortStatus when
 * they do not fit. On a stream that cannot say what is left, the budget
 * alone bounds what claims cost. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_Claim(OpcUa_BinaryDecoderState* pState,
                                                  OpcUa_UInt32 uCount,
                                                  OpcUa_UInt32 uWireSize,
                                                  OpcUa_StatusCode uShortStatus)
{
    /* Both factors have 32 bits, so the 64-bit product cannot overflow. With 50 bytes left, 10
       values of 4 bytes need 40 and fit; with 12 bytes reserved for later elements they need 52
       and are refused. */
    OpcUa_UInt64 uWanted = (OpcUa_UInt64)uCount * uWireSize;
    OpcUa_UInt32 uRemaining = 0;

    if (OpcUa_IsBad(OpcUa_Stream_GetRemaining(pState->Base.Stream, &uRemaining)) ||
        uWanted + pState->Reserved <= uRemaining)
    {
        return OpcUa_Good;
    }
    /* Reading on would have run past the body. */
    if (pState->Body != OpcUa_Null && uWanted > uRemaining)
    {
        /* Set only when the body itself is too short. A claim that fails merely because of
           reserved bytes leaves the flag alone, and the caller's status stands. */
        pState->Body->Overrun = OpcUa_True;
    }
    return uShortStatus;
}

/* Takes a block of uSize bytes from the message's memory budget before it
 * is allocated: a message of tiny values (an empty DataValue is one byte on
 * the wire and 56 in memory) costs at most a bounded multiple of its
 * length. The budget is set from what is left of the message when its
 * first block is taken, on the stream around every ExtensionObject body. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_Spend(OpcUa_BinaryDecoderState* pState, OpcUa_UInt64 uSize)
{
    /* The current stream is the right one to measure only outside all bodies; the walk below
       replaces it otherwise. */
    OpcUa_Stream* pStream = pState->Base.Stream;
    OpcUa_BinaryDecoder_Body* pBody = pState->Body;
    OpcUa_UInt32 uLength = 0;
    OpcUa_Boolean bBounded = OpcUa_True;

    if (!pState->Budgeted)
    {
        /* A body's stream knows only its own length. Going outward to the parent of the outermost
           body gives the stream whose remaining bytes cover the rest of the message. */
        for (; pBody != OpcUa_Null; pBody = pBody->Outer)
        {
            pStream = pBody->Parent;
        }
        if (OpcUa_IsBad(OpcUa_Stream_GetRemaining(pStream, &uLength)))
        {
            /* A stream that cannot tell its length is budgeted as if a full MaxMessageLength were
               still to come. If that is 0 as well there is nothing to derive a bound from, and the
               budget becomes the largest UInt64. */
            uLength = (OpcUa_UInt32)pState->Base.Context->MaxMessageLength;
            bBounded = uLength != 0;
        }
        pState->Budget = bBounded ? OpcUa_BinaryDecoder_MemoryBudget(uLength, pState->Base.Context->MaxArrayLength)
                                  : ~(OpcUa_UInt64)0;
        /* Set in the unbounded case too. Measuring again later would find fewer bytes left and
           would forget what has already been spent. */
        pState->Budgeted = OpcUa_True;
    }
    /* The overhead is charged on top of the block's own size, so a block of size 0 is charged as
       well. */
    uSize += OPCUA_BINARYDECODER_BLOCK_OVERHEAD;
    /* Compared before subtracting, because the unsigned budget would otherwise wrap round to a
       huge value. A refused block takes nothing from it. */
    if (uSize > pState->Budget)
    {
        return OpcUa_BadEncodingLimitsExceeded;
    }
    pState->Budget -= uSize;
    return OpcUa_Good;
}

/* A zeroed block of nSize bytes, taken from the budget first. A size of 0
 * still gets a block: an empty array is then told from no array when it is
 * written again. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_Alloc(OpcUa_BinaryDecoderState* pState,
                                                  OpcUa_Size nSize,
                                                  OpcUa_Void** ppBlock)
{
    /* Charged before the allocation is tried, so a block over the budget is refused without asking
       for the memory. */
    OpcUa_StatusCode uStatus = OpcUa_BinaryDecoder_Spend(pState, nSize);

    *ppBlock = OpcUa_Null;
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    *ppBlock = OpcUa_Memory_Alloc(nSize > 0 ? nSize : 1);
    if (*ppBlock == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* Zeroed because a failed array read releases each element, including those it never reached,
       and they must then hold no stray pointers. */
    memset(*ppBlock, 0, nSize > 0 ? nSize : 1);
    return OpcUa_Good;
}

/* An object of the type, its block taken from the budget first. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_CreateObject(OpcUa_BinaryDecoderState* pState,
                                                         OpcUa_EncodeableType* pType,
                                                         OpcUa_Void** ppObject)
{
    /* Covers the object's own block only. What its fields allocate is charged as each of them is
       decoded. */
    OpcUa_StatusCode uStatus = OpcUa_BinaryDecoder_Spend(pState, pType->AllocationSize);

    return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_EncodeableObject_Create(pType, ppObject);
}

/* Reads the elements of an array through pfnElement, iElementSize bytes
 * apart in memory, each taking at least uWireSize bytes: while one is read,
 * the ones after it keep their bytes reserved. */
typedef OpcUa_StatusCode (OpcUa_BinaryDecoder_PfnElement)(OpcUa_BinaryDecoderState* pState,
                                                           OpcUa_Void* pContext,
                                                           OpcUa_Void* pElement);

/* Stops at the first element that fails and returns its status. Releasing the elements and the
   block is left to the caller, which owns both. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_ReadElements(OpcUa_BinaryDecoderState* pState,
                                                         OpcUa_BinaryDecoder_PfnElement* pfnElement,
                                                         OpcUa_Void* pContext,
                                                         OpcUa_Byte* pElements,
                                                         OpcUa_Int32 iCount,
                                                         OpcUa_UInt32 uElementSize,
                                                         OpcUa_UInt32 uWireSize)
{
    /* Kept so that an array inside an element adds to the reservations of the arrays around it and
       puts them back at the end, after a failure too. */
    OpcUa_UInt64 uReserved = pState->Reserved;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_Int32 i = 0;

    for (i = 0; i < iCount && OpcUa_IsGood(uStatus); ++i)
    {
        /* With 3 elements of at least 4 bytes inside an outer reservation of 10, the first is read
           with 10 + 2 * 4 = 18 bytes held back, the second with 14 and the last with 10. */
        pState->Reserved = uReserved + (OpcUa_UInt64)(iCount - 1 - i) * uWireSize;
        uStatus = pfnElement(pState, pContext, pElements + (OpcUa_Size)i * uElementSize);
    }
    pState->Reserved = uReserved;
    return uStatus;
}

/* ------------------------------------------------------------------------ */
/* Primitives                                                                */

/* uCount bytes straight from the block the stream lends where it has them,
 * within the ExtensionObject bodies being read; null when they cannot be
 * had that way, and nothing is read then. */
static inline const OpcUa_Byte* OpcUa_BinaryDecoder_Take(OpcUa_BinaryDecoderState* pState, OpcUa_UInt32 uCount)
{
    OpcUa_BinaryDecoder_Body* pBody = pState->Body;
    const OpcUa_Byte* pBytes = OpcUa_Null;

    /* An inner body never has more left than the one around it. */
    if (pBody != OpcUa_Null && pBody->Remaining < uCount)
    {
        /* The buffer may well hold the bytes, but they belong to what follows the body. The caller
           then falls back to the body's stream, which notes the overrun. */
        return OpcUa_Null;
    }
    pBytes = OpcUa_CodecState_Take(&pState->Base, uCount);
    for (; pBytes != OpcUa_Null && pBody != OpcUa_Null; pBody = pBody->Outer)
    {
        /* Bytes taken from the buffer never pass through BodyRead, so each enclosing body is
           charged here. On the stream path this happens by itself, as every BodyRead reads from
           its parent. */
        pBody->Remaining -= uCount;
    }
    return pBytes;
}

/* Each primitive comes from the buffer where it holds all of it, and
 * otherwise through the stream, exactly as the stream-based codecs read it:
 * with the same status for short input and the same bytes consumed. */

#define OPCUA_BINARYDECODER_GET_NUMBER(xName)                                                       \
    static inline OpcUa_StatusCode OpcUa_BinaryDecoder_Get##xName(OpcUa_BinaryDecoderState* pState, \
                                                                  OpcUa_##xName* pValue)           \
    {                                                                                               \
        const OpcUa_Byte* pBytes = OpcUa_BinaryDecoder_Take(pState, (OpcUa_UInt32)sizeof(*pValue)); \
                                                                                                    \
        if (pBytes == OpcUa_Null)                                                                   \
        {                                                                                           \
            return OpcUa_##xName##_BinaryDecode(pValue, pState->Base.Stream);                       \
        }                                                                                           \
        OpcUa_Binary_P_CopyNumber(pValue, pBytes, (OpcUa_UInt32)sizeof(*pValue));                   \
        return OpcUa_Good;                                                                          \
    }
/* One Get function for each fixed-size number, with the wire size taken from the native type: 1
   byte for a Byte, 4 for an Int32, 8 for a Double. The fallback to the stream relies on Take
   having consumed nothing when it returns null. */
OPCUA_BINARY_NUMBERS(OPCUA_BINARYDECODER_GET_NUMBER)

/* One little-endian Int64, split into its halves. */
static inline OpcUa_StatusCode OpcUa_BinaryDecoder_GetDateTime(OpcUa_BinaryDecoderState* pState,
                                                               OpcUa_DateTime* pValue)
{
    /* Eight bytes are taken as one number and not as two halves, so the split below works on
       values and does not depend on how the struct lays its halves out. */
    const OpcUa_Byte* pBytes = OpcUa_BinaryDecoder_Take(pState, 8);
    OpcUa_UInt64 uTicks = 0;

    if (pBytes == OpcUa_Null)
    {
        return OpcUa_DateTime_BinaryDecode(pValue, pState->Base.Stream);
    }
    OpcUa_Binary_P_CopyNumber(&uTicks, pBytes, 8);
    /* The cast keeps the low 32 bits and the shift brings down the high ones: ticks of
       0x0000000100000002 give a low half of 2 and a high half of 1. */
    pValue->dwLowDateTime = (OpcUa_UInt32)uTicks;
    pValue->dwHighDateTime = (OpcUa_UInt32)(uTicks >> 32);
    return OpcUa_Good;
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_GetGuid(OpcUa_BinaryDecoderState* pState, OpcUa_Guid* pValue)
{
    const OpcUa_Byte* pBytes = OpcUa_BinaryDecoder_Take(pState, 16);

    if (pBytes == OpcUa_Null)
    {
        return OpcUa_Guid_BinaryDecode(pValue, pState->Base.Stream);
    }
    /* The first three fields are numbers of 4, 2 and 2 bytes and go through the byte-order copy.
       Data4 is a run of 8 single bytes and keeps its order whatever the host's. */
    OpcUa_Binary_P_CopyNumber(&pValue->Data1, pBytes, 4);
    OpcUa_Binary_P_CopyNumber(&pValue->Data2, pBytes + 4, 2);
    OpcUa_Binary_P_CopyNumber(&pValue->Data3, pBytes + 6, 2);
    memcpy(pValue->Data4, pBytes + 8, 8);
    return OpcUa_Good;
}

/* Gives Take the untyped context argument that OpcUa_Binary_ReadCounted calls back with, so that
   the bytes of strings are charged to the enclosing bodies like all others. */
static const OpcUa_Byte* OpcUa_BinaryDecoder_TakeCounted(OpcUa_Void* pState, OpcUa_UInt32 uCount)
{
    return OpcUa_BinaryDecoder_Take((OpcUa_BinaryDecoderState*)pState, uCount);
}

/* The length and bytes of a String or ByteString, as the stream-based
 * codecs read them. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_GetCounted(OpcUa_BinaryDecoderState* pState,
                                                       OpcUa_UInt32 uMaxLength,
                                                       OpcUa_Byte** ppData,
                                                       OpcUa_Int32* piLength)
{
    /* The outputs are set to the null value, no data and length -1, before the length is judged,
       so a caller that stops on a failure holds nothing. */
    OpcUa_Int32 iLength = 0;
    OpcUa_StatusCode uStatus = OpcUa_BinaryDecoder_GetInt32(pState, &iLength);

    *ppData = OpcUa_Null;
    *piLength = -1;
    /* Only a positive length within the limit is claimed here. Null, negative and over-long
       lengths go on to the counted read, which gets the same limit and settles their status. */
    if (OpcUa_IsGood(uStatus) && iLength > 0 && (uMaxLength == 0 || (OpcUa_UInt32)iLength <= uMaxLength))
    {
        /* As short input inside the value would. */
        uStatus = OpcUa_BinaryDecoder_Claim(pState, (OpcUa_UInt32)iLength, 1, OpcUa_BadDecodingError);
    }
    /* An empty value gets a block too, with room for a terminating zero. */
    if (OpcUa_IsGood(uStatus) && iLength >= 0 && (uMaxLength == 0 || (OpcUa_UInt32)iLength <= uMaxLength))
    {
        /* One byte more than the length: a text of 5 bytes is charged as 6, plus the block
           overhead. An over-long value is not charged, since it is not going to be read. */
        uStatus = OpcUa_BinaryDecoder_Spend(pState, (OpcUa_UInt64)iLength + 1);
    }
    /* The length has already been consumed from the stream, so it is handed over as a number and
       the counted read starts at the first data byte. */
    return OpcUa_IsBad(uStatus) ? uStatus
                                : OpcUa_Binary_ReadCounted(pState->Base.Stream, iLength, uMaxLength,
                                                           OpcUa_BinaryDecoder_TakeCounted, pState, ppData, piLength);
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_GetString(OpcUa_BinaryDecoderState* pState,
                                                      OpcUa_String* pValue,
                                                      OpcUa_UInt32 uMaxLength)
{
    /* The bytes are gathered in locals and reach the string only after a good read, so a failed
       one leaves pValue as initialised. */
    OpcUa_Byte* pData = OpcUa_Null;
    OpcUa_Int32 iLength = -1;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Done before the read so that the string can be released after any failure, even one in its
       length. */
    OpcUa_String_Initialize(pValue);
    uStatus = OpcUa_BinaryDecoder_GetCounted(pState, uMaxLength, &pData, &iLength);
    return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_String_P_TakeCounted(pValue, pData, iLength);
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_GetByteString(OpcUa_BinaryDecoderState* pState,
                                                          OpcUa_ByteString* pValue,
                                                          OpcUa_UInt32 uMaxLength)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_ByteString_Initialize(pValue);
    uStatus = OpcUa_BinaryDecoder_GetCounted(pState, uMaxLength, &pValue->Data, &pValue->Length);
    /* The fields were passed as the outputs of the read, so a failure sets them back. An owner
       that releases the value later then finds neither a stray pointer nor a wrong length. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_ByteString_Initialize(pValue);
    }
    return uStatus;
}

/* Reads uTotal bytes of values whose memory bytes are their wire bytes, as
 * many at a time as the stream gives, and fails as reading them one unit at
 * a time would: a unit cut short is BadNotSupported, a failing Read at a
 * unit's start is returned unchanged. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_ReadUnits(OpcUa_BinaryDecoderState* pState,
                                                      OpcUa_Byte* pBuffer,
                                                      OpcUa_UInt32 uTotal,
                                                      OpcUa_UInt32 uUnit)
{
    /* With the whole run in the buffer it is copied in one go, and the loop below serves only
       streams that hand it out in pieces. */
    const OpcUa_Byte* pBytes = OpcUa_BinaryDecoder_Take(pState, uTotal);
    OpcUa_UInt32 uDone = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pBytes != OpcUa_Null)
    {
        memcpy(pBuffer, pBytes, uTotal);
        return OpcUa_Good;
    }
    /* A stream may return fewer bytes than asked for, so each pass goes on from what has arrived. */
    while (uDone < uTotal)
    {
        OpcUa_UInt32 uCount = uTotal - uDone;
        uStatus = OpcUa_Stream_Read(pState->Base.Stream, pBuffer + uDone, &uCount, OpcUa_Null, OpcUa_Null);
        if (OpcUa_IsBad(uStatus))
        {
            /* The remainder tells whether the failure fell between two units. With 4-byte units, a
               failure after 8 bytes returns the stream's own status and one after 10 bytes returns
               BadNotSupported. */
            return uDone % uUnit == 0 ? uStatus : OpcUa_BadNotSupported;
        }
        /* A read that succeeds with no bytes would otherwise keep this loop going for ever. */
        if (uCount == 0)
        {
            return OpcUa_BadNotSupported;
        }
        uDone += uCount;
    }
    return OpcUa_Good;
}

/* ------------------------------------------------------------------------ */
/* Values by kind, on an entered handle                                      */

typedef OpcUa_StatusCode (OpcUa_BinaryDecoder_PfnDecode)(OpcUa_BinaryDecoderState* pState, OpcUa_Void* pValue);

/* Each kind's decode and release with untyped values (below). */
static OpcUa_BinaryDecoder_PfnDecode* const OpcUa_BinaryDecoder_Elements[OpcUa_CodecKind_Count];
/* Both tables are declared here without their entries, because the nested decodes use them before
   the functions they list have been defined. */
static OpcUa_Void (*const OpcUa_BinaryDecoder_Clears[OpcUa_CodecKind_Count])(OpcUa_Void*);

/* One level of a kind that nests (Variant, DataValue, DiagnosticInfo,
 * ExtensionObject) around pfnBody: refused past the depth bound, released
 * when it fails. The value is initialised already. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeNested(OpcUa_BinaryDecoderState* pState,
                                                         OpcUa_CodecKind eKind,
                                                         OpcUa_BinaryDecoder_PfnDecode* pfnBody,
                                                         OpcUa_Void* pValue)
{
    /* The depth is shared by the four nesting kinds, so a Variant inside a DataValue inside
       another Variant uses three levels. */
    OpcUa_StatusCode uStatus = OpcUa_BinaryDecoder_Nest(pState);

    if (OpcUa_IsGood(uStatus))
    {
        uStatus = pfnBody(pState, pValue);
        /* Lowered for a failed body as well, but only where Nest raised it, so Depth matches the
           levels really open. */
        --pState->Depth;
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Also reached when the level was refused. The value must be initialised by then, or this
           would release whatever its memory happened to hold. */
        OpcUa_BinaryDecoder_Clears[eKind](pValue);
    }
    return uStatus;
}

/* The decode of a value with a mask byte, xFields listing its fields
 * (opcua_codeckinds.h): the mask, then each field whose bit it has. */
#define OPCUA_BINARYDECODER_MASKED_FIELD(xBit, xKind, xMember)                                 \
    if (OpcUa_IsGood(uStatus) && (*puMask & (xBit)) != 0)                                     \
    {                                                                                         \
        uStatus = OpcUa_BinaryDecoder_Decode##xKind(pState, &pValue->xMember);                \
    }
/* The mask is handed back through puMask because a type may have a bit that its field list leaves
   out, as DiagnosticInfo does with its inner value. Fields are read in list order, and after a
   failure the status test skips the rest. Releasing the value is the caller's part. */
#define OPCUA_BINARYDECODER_DEFINE_MASKED(xName, xFields)                                      \
    static OpcUa_StatusCode OpcUa_BinaryDecoder_Decode##xName##Fields(OpcUa_BinaryDecoderState* pState, \
                                                                      OpcUa_##xName* pValue,  \
                                                                      OpcUa_Byte* puMask)     \
    {                                                                                         \
        OpcUa_StatusCode uStatus = OpcUa_BinaryDecoder_GetByte(pState, puMask);               \
                                                                                              \
        xFields(OPCUA_BINARYDECODER_MASKED_FIELD)                                             \
        return uStatus;                                                                       \
    }

/* Declared ahead for the recursion: a Variant can hold an array, whose elements can be Variants
   again. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeArray(OpcUa_BinaryDecoderState* pState,
                                                        OpcUa_CodecKind eKind,
                                                        OpcUa_Void** ppArray,
                                                        OpcUa_Int32* piCount);
/* Declared ahead because an ExtensionObject body is decoded as a record, and a record's fields can
   hold further ExtensionObjects. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeEncodeable(OpcUa_BinaryDecoderState* pState,
                                                             OpcUa_EncodeableType* pType,
                                                             OpcUa_Void* pValue);

#define OPCUA_BINARYDECODER_DECODE_NUMBER(xName)                                                       \
    static OpcUa_StatusCode OpcUa_BinaryDecoder_Decode##xName(OpcUa_BinaryDecoderState* pState,        \
                                                              OpcUa_##xName* pValue)                   \
    {                                                                                                  \
        return OpcUa_BinaryDecoder_Get##xName(pState, pValue);                                         \
    }
/* Gives the numbers the same Decode name pattern as the other kinds, so the macros for masked
   fields, array elements and public reads can form the name for any kind. */
OPCUA_BINARY_NUMBERS(OPCUA_BINARYDECODER_DECODE_NUMBER)

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeStatusCode(OpcUa_BinaryDecoderState* pState,
                                                             OpcUa_StatusCode* pValue)
{
    /* A StatusCode travels as its plain 32-bit number. A bad code read from the wire is data here;
       only the returned status says whether the read worked. */
    return OpcUa_BinaryDecoder_GetUInt32(pState, pValue);
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeDateTime(OpcUa_BinaryDecoderState* pState, OpcUa_DateTime* pValue)
{
    return OpcUa_BinaryDecoder_GetDateTime(pState, pValue);
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeGuid(OpcUa_BinaryDecoderState* pState, OpcUa_Guid* pValue)
{
    return OpcUa_BinaryDecoder_GetGuid(pState, pValue);
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeString(OpcUa_BinaryDecoderState* pState, OpcUa_String* pValue)
{
    /* The limit is taken from the context at each read, and one that is not positive leaves only
       the claim and the budget to bound the string. */
    return OpcUa_BinaryDecoder_GetString(pState, pValue, OpcUa_BinaryDecoder_Limit(pState->Base.Context->MaxStringLength));
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeByteString(OpcUa_BinaryDecoderState* pState,
                                                             OpcUa_ByteString* pValue)
{
    /* Byte strings have a limit of their own, so raising the one for strings does not change what
       is accepted here. */
    return OpcUa_BinaryDecoder_GetByteString(pState, pValue, OpcUa_BinaryDecoder_Limit(pState->Base.Context->MaxByteStringLength));
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeXmlElement(OpcUa_BinaryDecoderState* pState,
                                                             OpcUa_XmlElement* pValue)
{
    /* Read exactly as a ByteString, so MaxByteStringLength bounds an XmlElement and
       MaxStringLength has no part in it. */
    return OpcUa_BinaryDecoder_DecodeByteString(pState, pValue);
}

/* The body of the NodeId form in the low six bits of the encoding byte. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeNodeIdBody(OpcUa_BinaryDecoderState* pState,
                                                             OpcUa_Byte uEncoding,
                                                             OpcUa_NodeId* pValue)
{
    OpcUa_Byte uByte = 0;
    OpcUa_UInt16 uShort = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* The mask drops the two flag bits of the expanded form: 0x81 is the four-byte form, with 0x80
       announcing a namespace URI after it. */
    switch (uEncoding & 0x3F)
    {
    case 0: /* two-byte */
        uStatus = OpcUa_BinaryDecoder_GetByte(pState, &uByte);
        /* Namespace index and identifier type keep what the caller initialised them to. The bytes
           00 55 give the numeric identifier 85. */
        pValue->Identifier.Numeric = uByte;
        return uStatus;
    case 1: /* four-byte */
        /* This form has a one-byte namespace index and a two-byte number: the bytes 01 02 39 05
           give namespace 2 and identifier 0x0539, which is 1337. */
        uStatus = OpcUa_BinaryDecoder_GetByte(pState, &uByte);
        pValue->NamespaceIndex = uByte;
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_BinaryDecoder_GetUInt16(pState, &uShort);
            pValue->Identifier.Numeric = uShort;
        }
        return uStatus;
    case 2:
    case 3:
    case 4:
    case 5:
        break;
    default:
        /* Anything else is no NodeId at all, and nothing says how long it is. */
        return OpcUa_BadDecodingError;
    }

    /* The four longer forms all begin with a 16-bit namespace index, so it is read once here
       before the second switch picks the identifier. */
    uStatus = OpcUa_BinaryDecoder_GetUInt16(pState, &pValue->NamespaceIndex);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    switch (uEncoding & 0x3F)
    {
    case 2:
        return OpcUa_BinaryDecoder_GetUInt32(pState, &pValue->Identifier.Numeric);
    case 3:
        /* Set before the identifier is read, so that after a failure the release goes to the right
           member of the union. */
        pValue->IdentifierType = OpcUa_IdentifierType_String;
        return OpcUa_BinaryDecoder_DecodeString(pState, &pValue->Identifier.String);
    case 4:
        pValue->IdentifierType = OpcUa_IdentifierType_Guid;
        /* The zeroed block is attached to the value before it is filled. If the Guid is cut short,
           the release of the NodeId still finds the block and frees it. */
        uStatus = OpcUa_BinaryDecoder_Alloc(pState, sizeof(OpcUa_Guid), (OpcUa_Void**)&pValue->Identifier.Guid);
        return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_BinaryDecoder_GetGuid(pState, pValue->Identifier.Guid);
    /* Only form 5 gets here, since the first switch has turned away everything above it. */
    default:
        pValue->IdentifierType = OpcUa_IdentifierType_Opaque;
        OpcUa_ByteString_Initialize(&pValue->Identifier.ByteString);
        return OpcUa_BinaryDecoder_DecodeByteString(pState, &pValue->Identifier.ByteString);
    }
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeNodeId(OpcUa_BinaryDecoderState* pState, OpcUa_NodeId* pValue)
{
    OpcUa_Byte uEncoding = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_NodeId_Initialize(pValue);
    /* A plain NodeId ignores the flags of the expanded form. */
    uStatus = OpcUa_BinaryDecoder_GetByte(pState, &uEncoding);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryDecoder_DecodeNodeIdBody(pState, uEncoding, pValue);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Frees an identifier that was attached before the failure, such as a Guid block whose
           bytes did not all arrive. */
        OpcUa_NodeId_Clear(pValue);
    }
    return uStatus;
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeExpandedNodeId(OpcUa_BinaryDecoderState* pState,
                                                                 OpcUa_ExpandedNodeId* pValue)
{
    OpcUa_Byte uEncoding = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_ExpandedNodeId_Initialize(pValue);
    uStatus = OpcUa_BinaryDecoder_GetByte(pState, &uEncoding);
    if (OpcUa_IsGood(uStatus))
    {
        /* The same body decode as for a plain NodeId; it ignores the two flags, which are tested
           below on the encoding byte kept here. */
        uStatus = OpcUa_BinaryDecoder_DecodeNodeIdBody(pState, uEncoding, &pValue->NodeId);
    }
    /* On the wire the URI (0x80) comes before the server index (0x40). An encoding byte of 0xC2
       thus means a numeric NodeId, then the URI, then the index. */
    if (OpcUa_IsGood(uStatus) && (uEncoding & 0x80) != 0)
    {
        uStatus = OpcUa_BinaryDecoder_DecodeString(pState, &pValue->NamespaceUri);
    }
    if (OpcUa_IsGood(uStatus) && (uEncoding & 0x40) != 0)
    {
        uStatus = OpcUa_BinaryDecoder_GetUInt32(pState, &pValue->ServerIndex);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_ExpandedNodeId_Clear(pValue);
    }
    return uStatus;
}

/* Declared ahead because a DiagnosticInfo can hold another one. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeDiagnosticInfo(OpcUa_BinaryDecoderState* pState,
                                                                 OpcUa_DiagnosticInfo* pValue);

/* Reads the fields of the shared list. The inner DiagnosticInfo is not among them and is handled
   by the body decode from the mask it gets back. */
OPCUA_BINARYDECODER_DEFINE_MASKED(DiagnosticInfo, OPCUA_CODEC_DIAGNOSTICINFO_FIELDS)

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeDiagnosticInfoBody(OpcUa_BinaryDecoderState* pState,
                                                                     OpcUa_Void* pBody)
{
    OpcUa_DiagnosticInfo* pValue = (OpcUa_DiagnosticInfo*)pBody;
    OpcUa_Byte uMask = 0;
    OpcUa_StatusCode uStatus =
        OpcUa_BinaryDecoder_DecodeDiagnosticInfoFields(pState, pValue, &uMask);

    if (OpcUa_IsGood(uStatus) && (uMask & 0x40) != 0)
    {
        /* The inner value lives in a block of its own, charged to the budget at every level of a
           chain. */
        uStatus = OpcUa_BinaryDecoder_Alloc(pState, sizeof(OpcUa_DiagnosticInfo),
                                            (OpcUa_Void**)&pValue->InnerDiagnosticInfo);
        if (OpcUa_IsGood(uStatus))
        {
            /* Calls the full decode and not the body, so that each inner value takes a depth level
               and a long chain ends at the bound. If it fails, its contents are released there and
               its block stays attached for the outer value's release. */
            uStatus = OpcUa_BinaryDecoder_DecodeDiagnosticInfo(pState, pValue->InnerDiagnosticInfo);
        }
    }
    return uStatus;
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeDiagnosticInfo(OpcUa_BinaryDecoderState* pState,
                                                                 OpcUa_DiagnosticInfo* pValue)
{
    /* Must come before DecodeNested, which releases the value even when it refuses the level and
       nothing has been read. */
    OpcUa_DiagnosticInfo_Initialize(pValue);
    return OpcUa_BinaryDecoder_DecodeNested(pState, OpcUa_CodecKind_DiagnosticInfo,
                                            OpcUa_BinaryDecoder_DecodeDiagnosticInfoBody, pValue);
}

OPCUA_BINARYDECODER_DEFINE_MASKED(LocalizedText, OPCUA_CODEC_LOCALIZEDTEXT_FIELDS)

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeLocalizedText(OpcUa_BinaryDecoderState* pState,
                                                                OpcUa_LocalizedText* pValue)
{
    OpcUa_Byte uMask = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* A LocalizedText holds only plain fields, so it takes no depth level and has to release
       itself on failure. */
    OpcUa_LocalizedText_Initialize(pValue);
    uStatus = OpcUa_BinaryDecoder_DecodeLocalizedTextFields(pState, pValue, &uMask);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_LocalizedText_Clear(pValue);
    }
    return uStatus;
}

/* Through the handle's own slots, so that a handle whose UInt16 or String
 * reads are replaced reads its QualifiedNames with them too. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeQualifiedName(OpcUa_BinaryDecoderState* pState,
                                                                OpcUa_QualifiedName* pValue)
{
    OpcUa_Decoder* hDecoder = OpcUa_BinaryDecoder_Handle(pState);
    /* The status returned when either slot is null: nothing is read then, and the second read is
       skipped because the status is bad. */
    OpcUa_StatusCode uStatus = OpcUa_BadInvalidArgument;

    OpcUa_QualifiedName_Initialize(pValue);
    if (hDecoder->ReadUInt16 != OpcUa_Null && hDecoder->ReadString != OpcUa_Null)
    {
        /* Going through the slot enters the handle afresh, with the same state behind it, so body
           limits and budget still hold for the field. */
        uStatus = hDecoder->ReadUInt16(hDecoder, "NamespaceIndex", &pValue->NamespaceIndex);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = hDecoder->ReadString(hDecoder, "Name", &pValue->Name);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_QualifiedName_Clear(pValue);
    }
    return uStatus;
}

/* -- ExtensionObject bodies ---------------------------------------------- */

static OpcUa_StatusCode OpcUa_BinaryDecoder_BodyRead(OpcUa_Stream* pStream,
                                                     OpcUa_Byte* pBuffer,
                                                     OpcUa_UInt32* puCount,
                                                     OpcUa_Stream_PfnOnReadyToRead* pfnCallback,
                                                     OpcUa_Void* pCallbackData)
{
    OpcUa_BinaryDecoder_Body* pBody = (OpcUa_BinaryDecoder_Body*)pStream->Handle;
    OpcUa_UInt32 uAsked = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (puCount == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Asking for too much is noted and cut down, not refused at once: with 3 bytes left and 8
       asked for, 3 are read. Overrun matters only if the type's decode then fails. */
    if (*puCount > pBody->Remaining)
    {
        pBody->Overrun = OpcUa_True;
        if (pBody->Remaining == 0)
        {
            *puCount = 0;
            return OpcUa_BadEndOfStream;
        }
        *puCount = pBody->Remaining;
    }
    /* Kept because the parent overwrites *puCount with what it delivered. */
    uAsked = *puCount;
    uStatus = OpcUa_Stream_Read(pBody->Parent, pBuffer, puCount, pfnCallback, pCallbackData);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Takes off no more than was asked for, which is at most what was left, so the unsigned
       Remaining cannot wrap round even if a stream reports a larger count. */
    pBody->Remaining -= *puCount <= uAsked ? *puCount : uAsked;
    return uStatus;
}

/* Lets Claim measure against the end of the body and not of the message, so that a count inside
   the body cannot be backed by bytes that follow it. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_BodyRemaining(OpcUa_Stream* pStream, OpcUa_UInt32* puRemaining)
{
    *puRemaining = ((OpcUa_BinaryDecoder_Body*)pStream->Handle)->Remaining;
    return OpcUa_Good;
}

/* Reads and drops what a type left unread of its body. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_SkipBytes(OpcUa_BinaryDecoderState* pState, OpcUa_UInt32 uCount)
{
    OpcUa_Byte scratch[256];
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Taking the bytes without looking at them moves past them in one step, and Take charges the
       enclosing bodies as for any read. */
    if (uCount > 0 && OpcUa_BinaryDecoder_Take(pState, uCount) != OpcUa_Null)
    {
        return OpcUa_Good;
    }
    while (uCount > 0 && OpcUa_IsGood(uStatus))
    {
        /* Reads at most 256 bytes at a time into a buffer that is thrown away: 600 bytes go as
           256, 256 and 88. */
        OpcUa_UInt32 uPart = uCount < sizeof(scratch) ? uCount : (OpcUa_UInt32)sizeof(scratch);
        uStatus = OpcUa_Binary_ReadBytes(pState->Base.Stream, scratch, uPart, OpcUa_BadExpectedStreamToBlock);
        uCount -= uPart;
    }
    return uStatus;
}

/* The known type an ExtensionObject's TypeId names, or null when it names
 * none the context knows. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_FindBodyType(OpcUa_BinaryDecoderState* pState,
                                                         const OpcUa_NodeId* pTypeId,
                                                         OpcUa_EncodeableType** ppType)
{
    OpcUa_MessageContext* pContext = pState->Base.Context;
    OpcUa_String namespaceUri;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    *ppType = OpcUa_Null;
    OpcUa_String_Initialize(&namespaceUri);
    /* Finding no type is not an error. *ppType stays null with a Good status, and the caller then
       keeps the body as bytes. */
    if (pTypeId->IdentifierType != OpcUa_IdentifierType_Numeric || pContext->KnownTypes == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    /* Types are looked up by namespace URI, while the wire gives an index into the context's
       table. Index 0 needs no lookup and leaves the URI as initialised. */
    if (pTypeId->NamespaceIndex != 0)
    {
        if (pContext->NamespaceUris == OpcUa_Null)
        {
            return OpcUa_Good;
        }
        uStatus = OpcUa_StringTable_FindString(pContext->NamespaceUris, pTypeId->NamespaceIndex, &namespaceUri);
        /* An index for which the table has no string counts as an unknown type, and only a lookup
           that really fails ends the decode. */
        if (uStatus == OpcUa_GoodNoData || OpcUa_IsBad(uStatus))
        {
            return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_Good;
        }
    }
    /* The view shares the table's text and is not cleared. */
    uStatus = OpcUa_EncodeableTypeTable_Find(pContext->KnownTypes, pTypeId->Identifier.Numeric,
                                             OpcUa_String_GetRawString(&namespaceUri), ppType);
    /* Any status that is not bad becomes plain Good; whether a type was found is told by *ppType
       alone. */
    return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_Good;
}

/* A decoded object's TypeId names its binary encoding, in the index the
 * context gives its namespace. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_NormaliseTypeId(OpcUa_BinaryDecoderState* pState,
                                                            OpcUa_EncodeableType* pType,
                                                            OpcUa_NodeId* pTypeId)
{
    OpcUa_Int32 iIndex = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* The id is already what would be written below, so neither a lookup nor a release is needed. */
    if (pTypeId->IdentifierType == OpcUa_IdentifierType_Numeric && pTypeId->NamespaceIndex == 0 &&
        pType->NamespaceUri == OpcUa_Null && pTypeId->Identifier.Numeric == pType->BinaryEncodingTypeId)
    {
        return OpcUa_Good;
    }
    /* A type with a namespace URI gets the index that this context's table has for it; one without
       keeps index 0. Without a table the URI has no index, which is BadNotFound. */
    if (pType->NamespaceUri != OpcUa_Null)
    {
        uStatus = pState->Base.Context->NamespaceUris == OpcUa_Null
                      ? OpcUa_BadNotFound
                      : OpcUa_StringTable_FindIndex(pState->Base.Context->NamespaceUris,
                                                    OpcUa_String_FromCString(pType->NamespaceUri), &iIndex);
        if (OpcUa_IsBad(uStatus))
        {
            return OpcUa_BadNotFound;
        }
    }
    /* Cleared only after the index has been found, so a failed lookup leaves the id as it was
       read. */
    OpcUa_NodeId_Clear(pTypeId);
    pTypeId->NamespaceIndex = (OpcUa_UInt16)iIndex;
    pTypeId->Identifier.Numeric = pType->BinaryEncodingTypeId;
    return OpcUa_Good;
}

/* A body of a known type, decoded within its stated length: what the type
 * leaves unread is skipped, reading past the length is BadDecodingError.
 * A null body (length -1) cannot hold an object and is kept as bytes. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeBodyObject(OpcUa_BinaryDecoderState* pState,
                                                             OpcUa_EncodeableType* pType,
                                                             OpcUa_ExtensionObject* pValue)
{
    /* Lives in this stack frame. The decoder's state points into it only while the type is being
       decoded, so the old stream and body must be back in place before returning. */
    OpcUa_BinaryDecoder_Body body;
    OpcUa_Int32 iLength = 0;
    OpcUa_StatusCode uStatus = OpcUa_BinaryDecoder_GetInt32(pState, &iLength);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Length -1 is only the marker of a null body and no bytes follow it, so nothing is claimed,
       skipped or created. */
    if (iLength == -1)
    {
        pValue->Encoding = OpcUa_ExtensionObjectEncoding_Binary;
        OpcUa_ByteString_Initialize(&pValue->Body.Binary);
        return OpcUa_Good;
    }
    /* A body longer than what is left, or too short for the type's
     * smallest record, would be read past: refused before the object is
     * made. */
    if (iLength < -1 || OpcUa_IsBad(OpcUa_BinaryDecoder_Claim(pState, (OpcUa_UInt32)iLength, 1, OpcUa_Bad)) ||
        (OpcUa_UInt32)iLength < pType->MinimumEncodedSize)
    {
        /* Negative lengths are sorted out first, because the casts would turn -2 into 4294967294.
           A claim that runs past an enclosing body marks that body as overrun on the way. */
        return OpcUa_BadDecodingError;
    }
    /* Encoding is set only after this has worked, so a failed creation does not leave the value
       claiming to hold an object. */
    uStatus = OpcUa_BinaryDecoder_CreateObject(pState, pType, &pValue->Body.EncodeableObject.Object);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* From here on the value owns the object, and the release in DecodeNested goes by this
       encoding and type if the decode fails. */
    pValue->Encoding = OpcUa_ExtensionObjectEncoding_EncodeableObject;
    pValue->Body.EncodeableObject.Type = pType;
    pValue->BodySize = iLength;

    /* Zeroed so that the stream slots not filled in below are null. */
    memset(&body, 0, sizeof(body));
    body.Stream.Type = OpcUa_StreamType_Input;
    body.Stream.Handle = &body;
    body.Stream.Read = OpcUa_BinaryDecoder_BodyRead;
    body.Stream.GetRemaining = OpcUa_BinaryDecoder_BodyRemaining;
    body.Parent = pState->Base.Stream;
    body.Remaining = (OpcUa_UInt32)iLength;
    body.Outer = pState->Body;
    /* What the arrays around take after the body is outside it. */
    body.Reserved = pState->Reserved;
    /* From here until the stream is put back, each read ends at the body's end, whether it goes
       through the stream or straight to the buffer. */
    pState->Base.Stream = &body.Stream;
    pState->Body = &body;
    /* Remaining now counts only the body. With 40 bytes still reserved outside and a body of 20,
       keeping the 40 would refuse every array in it. */
    pState->Reserved = 0;
    uStatus = OpcUa_BinaryDecoder_DecodeEncodeable(pState, pType, pValue->Body.EncodeableObject.Object);
    /* Put back before the status is looked at, so that no way out leaves the state pointing at the
       local body. */
    pState->Base.Stream = body.Parent;
    pState->Body = body.Outer;
    pState->Reserved = body.Reserved;

    if (OpcUa_IsBad(uStatus))
    {
        /* A read that hits the end of the body fails with whatever status the reading code uses
           for short input. The flag turns that into one answer for a wrong length, while other
           failures keep their status. */
        return body.Overrun ? OpcUa_BadDecodingError : uStatus;
    }
    /* Runs on the parent's stream with the outer body current again, so the skipped bytes are
       charged to the bodies around this one. If the length is 20 and the type read 12, 8 bytes are
       skipped and the next value starts in the right place. */
    uStatus = OpcUa_BinaryDecoder_SkipBytes(pState, body.Remaining);
    if (OpcUa_IsGood(uStatus))
    {
        /* Last, so that a failure before this point leaves the type id as it was read. */
        uStatus = OpcUa_BinaryDecoder_NormaliseTypeId(pState, pType, &pValue->TypeId.NodeId);
    }
    return uStatus;
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeExtensionObjectBody(OpcUa_BinaryDecoderState* pState,
                                                                      OpcUa_Void* pBody)
{
    OpcUa_ExtensionObject* pValue = (OpcUa_ExtensionObject*)pBody;
    OpcUa_EncodeableType* pType = OpcUa_Null;
    OpcUa_Byte uEncoding = 0;
    /* The id comes first as a plain NodeId, then the byte that says what kind of body follows. */
    OpcUa_StatusCode uStatus = OpcUa_BinaryDecoder_DecodeNodeId(pState, &pValue->TypeId.NodeId);

    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryDecoder_GetByte(pState, &uEncoding);
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    switch (uEncoding)
    {
    /* Nothing more follows on the wire, not even a length. */
    case OpcUa_ExtensionObjectEncoding_None:
        return OpcUa_Good;
    case OpcUa_ExtensionObjectEncoding_Xml:
        pValue->Encoding = OpcUa_ExtensionObjectEncoding_Xml;
        uStatus = OpcUa_BinaryDecoder_DecodeXmlElement(pState, &pValue->Body.Xml);
        /* A null element has length -1 and is given size 0. After a failed read the length is back
           at -1, so the size is 0 there too. */
        pValue->BodySize = pValue->Body.Xml.Length > 0 ? pValue->Body.Xml.Length : 0;
        return uStatus;
    case OpcUa_ExtensionObjectEncoding_Binary:
        /* The type has to be known before the length is read, since a typed body and a plain byte
           string take the same length in different ways. */
        uStatus = OpcUa_BinaryDecoder_FindBodyType(pState, &pValue->TypeId.NodeId, &pType);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        if (pType != OpcUa_Null)
        {
            return OpcUa_BinaryDecoder_DecodeBodyObject(pState, pType, pValue);
        }
        /* With no known type the body is kept as raw bytes under the type id as read, so the
           caller still has all of it. */
        pValue->Encoding = OpcUa_ExtensionObjectEncoding_Binary;
        uStatus = OpcUa_BinaryDecoder_DecodeByteString(pState, &pValue->Body.Binary);
        pValue->BodySize = pValue->Body.Binary.Length > 0 ? pValue->Body.Binary.Length : 0;
        return uStatus;
    default:
        /* For any other encoding byte the length of what follows cannot be told, so it cannot be
           skipped either. */
        return OpcUa_BadDataEncodingUnsupported;
    }
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeExtensionObject(OpcUa_BinaryDecoderState* pState,
                                                                  OpcUa_ExtensionObject* pValue)
{
    OpcUa_ExtensionObject_Initialize(pValue);
    return OpcUa_BinaryDecoder_DecodeNested(pState, OpcUa_CodecKind_ExtensionObject,
                                            OpcUa_BinaryDecoder_DecodeExtensionObjectBody, pValue);
}

/* -- Variant and DataValue ----------------------------------------------- */


/* Turns the array just read into a matrix of the dimensions that follow. A
 * matrix without dimensions, with a negative one, or whose dimensions do
 * not multiply to its element count would be released or written wrongly
 * later: all are refused. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeDimensions(OpcUa_BinaryDecoderState* pState,
                                                             OpcUa_Variant* pValue)
{
    OpcUa_Int32* pDimensions = OpcUa_Null;
    OpcUa_Int32 iDimensions = 0;
    OpcUa_UInt64 uProduct = 1;
    OpcUa_Void* pElements = OpcUa_Null;
    OpcUa_Int32 i = 0;
    /* The dimensions are an Int32 array with its own count, following the elements. Being read as
       an ordinary array, it is held to the same limits and budget. */
    OpcUa_StatusCode uStatus =
        OpcUa_BinaryDecoder_DecodeArray(pState, OpcUa_CodecKind_Int32, (OpcUa_Void**)&pDimensions, &iDimensions);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Going on only while the product is within Int32's range keeps it from overflowing: two
       factors of 2147483647 still fit in 64 bits. A negative dimension sets it just above that
       range, which no element count can equal. */
    for (i = 0; i < iDimensions && uProduct <= (OpcUa_UInt64)OpcUa_Int32_Max; ++i)
    {
        uProduct = pDimensions[i] < 0 ? (OpcUa_UInt64)OpcUa_Int32_Max + 1 : uProduct * (OpcUa_UInt64)pDimensions[i];
    }
    /* Dimensions 2 and 3 need exactly 6 elements, and a dimension of 0 matches only an empty
       array. A null array has length -1, which becomes a huge number in the cast and so never
       matches. */
    if (iDimensions <= 0 || uProduct != (OpcUa_UInt64)(OpcUa_Int64)pValue->Value.Array.Length)
    {
        /* The value does not own the dimensions yet, so they are freed here. It is still a plain
           array, and its own release takes care of the elements. */
        OpcUa_Memory_Free(pDimensions);
        return OpcUa_BadDecodingError;
    }
    /* Array and matrix share the union's storage, so the element pointer is read out before the
       matrix fields are written over it. */
    pElements = pValue->Value.Array.Value.Array;
    pValue->ArrayType = OpcUa_VariantArrayType_Matrix;
    pValue->Value.Matrix.NoOfDimensions = iDimensions;
    pValue->Value.Matrix.Dimensions = pDimensions;
    pValue->Value.Matrix.Value.Array = pElements;
    return OpcUa_Good;
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeVariantScalar(OpcUa_BinaryDecoderState* pState,
                                                                OpcUa_Byte uType,
                                                                OpcUa_Variant* pValue)
{
    OpcUa_CodecKind eKind = OpcUa_CodecKind_FromVariantType(uType);
    OpcUa_Void* pBox = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* A null Variant consists of the encoding byte alone. */
    if (uType == OpcUaType_Null)
    {
        return OpcUa_Good;
    }
    /* Turns away type numbers that belong to no kind, and kinds that may not stand in a Variant as
       a single value. */
    if (eKind == OpcUa_CodecKind_Count || OpcUa_CodecKinds[eKind].InVariant == OpcUa_CodecKind_None)
    {
        return OpcUa_BadEncodingError;
    }
    /* Inline kinds are decoded straight into the union. The others go into a block of their own,
       and the union gets only its pointer. */
    if (OpcUa_CodecKinds[eKind].InVariant == OpcUa_CodecKind_Inline)
    {
        uStatus = OpcUa_BinaryDecoder_Elements[eKind](pState, &pValue->Value);
    }
    else
    {
        uStatus = OpcUa_BinaryDecoder_Alloc(pState, OpcUa_CodecKinds[eKind].Size, &pBox);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        uStatus = OpcUa_BinaryDecoder_Elements[eKind](pState, pBox);
        if (OpcUa_IsBad(uStatus))
        {
            /* The element's decode released its contents when it failed, so only the block is left
               to free. */
            OpcUa_Memory_Free(pBox);
            return uStatus;
        }
        /* Every boxed member of the union is a pointer at its start. */
        memcpy(&pValue->Value, &pBox, sizeof(pBox));
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Set last: until then the Variant still counts as null, so a release after a failure does
           not touch a member that was never completed. */
        pValue->Datatype = uType;
    }
    return uStatus;
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeVariantValue(OpcUa_BinaryDecoderState* pState, OpcUa_Void* pBody)
{
    OpcUa_Variant* pValue = (OpcUa_Variant*)pBody;
    OpcUa_Byte uEncoding = 0;
    OpcUa_Byte uType = 0;
    OpcUa_StatusCode uStatus = OpcUa_BinaryDecoder_GetByte(pState, &uEncoding);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* The low six bits are the type, 0x80 marks an array and 0x40 dimensions: 0x86 is an array of
       Int32, and 0xC6 the same with dimensions after the elements. */
    uType = uEncoding & 0x3F;
    /* Without the array flag the dimensions flag means nothing. */
    if ((uEncoding & 0x80) == 0)
    {
        return OpcUa_BinaryDecoder_DecodeVariantScalar(pState, uType, pValue);
    }
    /* Arrays go by this range and not by the InVariant setting, so an array may have Variants as
       its elements. */
    if (uType == OpcUaType_Null || uType > OpcUaType_Variant)
    {
        return OpcUa_BadEncodingError;
    }
    /* Can be set before the elements are read, because DecodeArray first sets the pointer to null
       and the count to 0. A release after a failure then finds an empty array. */
    pValue->Datatype = uType;
    pValue->ArrayType = OpcUa_VariantArrayType_Array;
    uStatus = OpcUa_BinaryDecoder_DecodeArray(pState, OpcUa_CodecKind_FromVariantType(uType),
                                              &pValue->Value.Array.Value.Array, &pValue->Value.Array.Length);
    /* The dimensions follow the elements on the wire, so they can be checked against the element
       count already read. */
    if (OpcUa_IsGood(uStatus) && (uEncoding & 0x40) != 0)
    {
        uStatus = OpcUa_BinaryDecoder_DecodeDimensions(pState, pValue);
    }
    return uStatus;
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeVariant(OpcUa_BinaryDecoderState* pState, OpcUa_Variant* pValue)
{
    OpcUa_Variant_Initialize(pValue);
    return OpcUa_BinaryDecoder_DecodeNested(pState, OpcUa_CodecKind_Variant, OpcUa_BinaryDecoder_DecodeVariantValue,
                                            pValue);
}

OPCUA_BINARYDECODER_DEFINE_MASKED(DataValue, OPCUA_CODEC_DATAVALUE_FIELDS)

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeDataValueBody(OpcUa_BinaryDecoderState* pState, OpcUa_Void* pBody)
{
    /* Only a place for the mask to be read into; nothing is left to decode from it once the listed
       fields are done. */
    OpcUa_Byte uMask = 0;

    return OpcUa_BinaryDecoder_DecodeDataValueFields(pState, (OpcUa_DataValue*)pBody, &uMask);
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeDataValue(OpcUa_BinaryDecoderState* pState,
                                                            OpcUa_DataValue* pValue)
{
    OpcUa_DataValue_Initialize(pValue);
    return OpcUa_BinaryDecoder_DecodeNested(pState, OpcUa_CodecKind_DataValue, OpcUa_BinaryDecoder_DecodeDataValueBody,
                                            pValue);
}

/* -- Arrays --------------------------------------------------------------- */

/* Each kind's decode and release with untyped values, for arrays, masked
 * fields and Variants. */
#define OPCUA_BINARYDECODER_ELEMENT(xName, xType, xUnit, xInVariant, xClear)                          \
    static OpcUa_StatusCode OpcUa_BinaryDecoder_Element##xName(OpcUa_BinaryDecoderState* pState,      \
                                                               OpcUa_Void* pValue)                    \
    {                                                                                                 \
        return OpcUa_BinaryDecoder_Decode##xName(pState, (xType*)pValue);                             \
    }                                                                                                 \
    static OpcUa_Void OpcUa_BinaryDecoder_Clear##xName(OpcUa_Void* pValue)                            \
    {                                                                                                 \
        xClear((xType*)pValue);                                                                       \
    }
/* The tables call each function through a pointer taking void*, and C does not allow calling a
   function through an incompatible type. Each wrapper therefore has that exact signature and casts
   inside. */
OPCUA_CODEC_KINDS(OPCUA_BINARYDECODER_ELEMENT)

#define OPCUA_BINARYDECODER_ELEMENT_ENTRY(xName, xType, xUnit, xInVariant, xClear) \
    OpcUa_BinaryDecoder_Element##xName,
#define OPCUA_BINARYDECODER_CLEAR_ENTRY(xName, xType, xUnit, xInVariant, xClear) OpcUa_BinaryDecoder_Clear##xName,

static OpcUa_BinaryDecoder_PfnDecode* const OpcUa_BinaryDecoder_Elements[OpcUa_CodecKind_Count] = {
    OPCUA_CODEC_KINDS(OPCUA_BINARYDECODER_ELEMENT_ENTRY)};
/* Entries are placed by position, so the order of the kind list must be the order of the
   OpcUa_CodecKind values that index both tables. */
static OpcUa_Void (*const OpcUa_BinaryDecoder_Clears[OpcUa_CodecKind_Count])(OpcUa_Void*) = {
    OPCUA_CODEC_KINDS(OPCUA_BINARYDECODER_CLEAR_ENTRY)};

/* The count of an array, checked against the context and what is left
 * before anything is allocated. Counts beyond Int32 do not exist on the
 * wire; uElementSize is the in-memory size, so MaxMessageLength also bounds
 * the memory one array can make the decoder take. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_CheckCount(OpcUa_BinaryDecoderState* pState,
                                                       OpcUa_Int32 iCount,
                                                       OpcUa_UInt32 uElementSize,
                                                       OpcUa_UInt32 uWireSize,
                                                       OpcUa_Boolean bMessageBoundAlways)
{
    OpcUa_MessageContext* pContext = pState->Base.Context;
    OpcUa_UInt32 uMaxMessage = (OpcUa_UInt32)pContext->MaxMessageLength;

    /* A limit of 0 means none. The unsigned casts rely on the callers having sorted out negative
       counts first. */
    if (pContext->MaxArrayLength != 0 && (OpcUa_UInt32)iCount > (OpcUa_UInt32)pContext->MaxArrayLength)
    {
        return OpcUa_BadEncodingLimitsExceeded;
    }
    /* Dividing the limit avoids a product that could overflow: with 65536 bytes allowed and
       16-byte elements, up to 4096 elements pass. With bMessageBoundAlways a MaxMessageLength of 0
       lets no element through; without it, 0 switches this test off. */
    if ((bMessageBoundAlways || uMaxMessage != 0) && uElementSize != 0 &&
        (OpcUa_UInt32)iCount > uMaxMessage / uElementSize)
    {
        return OpcUa_BadEncodingLimitsExceeded;
    }
    /* Last, the elements' smallest wire forms must fit in what is left, less what is reserved for
       the arrays around. */
    return OpcUa_BinaryDecoder_Claim(pState, (OpcUa_UInt32)iCount, uWireSize, OpcUa_BadEncodingLimitsExceeded);
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_KindElement(OpcUa_BinaryDecoderState* pState,
                                                        OpcUa_Void* pKind,
                                                        OpcUa_Void* pElement)
{
    /* pKind is the address of DecodeArray's own eKind, which stays valid because all elements are
       read before that function returns. */
    return OpcUa_BinaryDecoder_Elements[*(const OpcUa_CodecKind*)pKind](pState, pElement);
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeArray(OpcUa_BinaryDecoderState* pState,
                                                        OpcUa_CodecKind eKind,
                                                        OpcUa_Void** ppArray,
                                                        OpcUa_Int32* piCount)
{
    const OpcUa_CodecKindInfo* pKind = &OpcUa_CodecKinds[eKind];
    /* Where memory and wire agree on the byte order, one read for all. */
    OpcUa_Boolean bWholeUnits = pKind->Unit != 0 && OPCUA_BINARY_HOST_ORDER_IS_WIRE_ORDER;
    OpcUa_Int32 iCount = 0;
    OpcUa_Byte* pElements = OpcUa_Null;
    OpcUa_Int32 i = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    *ppArray = OpcUa_Null;
    *piCount = 0;
    uStatus = OpcUa_BinaryDecoder_GetInt32(pState, &iCount);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Only -1 is a valid negative count; it marks a null array. */
    if (iCount < -1)
    {
        return OpcUa_BadDecodingError;
    }
    /* Neither an empty nor a null array gets a block. The count is passed on as read, 0 or -1, and
       is what tells the two apart. */
    if (iCount <= 0)
    {
        *piCount = iCount;
        return OpcUa_Good;
    }
    /* Checks memory size and wire size together. For 1000 Strings, for instance, at least 4 bytes
       each, 4000 unreserved bytes must still follow. */
    uStatus = OpcUa_BinaryDecoder_CheckCount(pState, iCount, pKind->Size, OpcUa_BinaryDecoder_MinimumSizes[eKind],
                                             OpcUa_True);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    uStatus = OpcUa_BinaryDecoder_Alloc(pState, (OpcUa_Size)iCount * pKind->Size, (OpcUa_Void**)&pElements);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }

    if (bWholeUnits)
    {
        /* The product fits in 32 bits, because the count check has just held count times size
           within MaxMessageLength. */
        uStatus = OpcUa_BinaryDecoder_ReadUnits(pState, pElements, (OpcUa_UInt32)iCount * pKind->Size, pKind->Unit);
    }
    else
    {
        uStatus = OpcUa_BinaryDecoder_ReadElements(pState, OpcUa_BinaryDecoder_KindElement, &eKind, pElements, iCount,
                                                   pKind->Size, OpcUa_BinaryDecoder_MinimumSizes[eKind]);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Goes over all elements: those decoded, the one that failed and has mostly released
           itself, and those never reached, which are still zero. A kind's release must therefore
           be harmless on a released or zeroed value. */
        for (i = 0; i < iCount; ++i)
        {
            OpcUa_BinaryDecoder_Clears[eKind](pElements + (OpcUa_Size)i * pKind->Size);
        }
        OpcUa_Memory_Free(pElements);
        return uStatus;
    }
    *ppArray = pElements;
    *piCount = iCount;
    return OpcUa_Good;
}

/* ------------------------------------------------------------------------ */
/* Encodeables and enumerations                                              */

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeEncodeable(OpcUa_BinaryDecoderState* pState,
                                                             OpcUa_EncodeableType* pType,
                                                             OpcUa_Void* pValue)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Tested before anything is written, so a type that cannot be decoded leaves the value as it
       was. */
    if (pType->Decode == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pType->Initialize != OpcUa_Null)
    {
        pType->Initialize(pValue);
    }
    /* The type gets the public handle and reads its fields through the slots, which come back into
       this decoder with the same state. Body limits, reservations and budget therefore hold inside
       the record too. */
    uStatus = pType->Decode(pValue, OpcUa_BinaryDecoder_Handle(pState));
    /* A failed record is released here, and an array holding it clears it again, so Clear must
       cope with a record it has already cleared. */
    if (OpcUa_IsBad(uStatus) && pType->Clear != OpcUa_Null)
    {
        pType->Clear(pValue);
    }
    return uStatus;
}

/* The count of an encodeable or enumerated array: -1 is no array (count
 * 0), any other negative count is refused. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeRecordCount(OpcUa_BinaryDecoderState* pState,
                                                              OpcUa_UInt32 uElementSize,
                                                              OpcUa_UInt32 uWireSize,
                                                              OpcUa_Int32* piCount)
{
    OpcUa_StatusCode uStatus = OpcUa_BinaryDecoder_GetInt32(pState, piCount);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    if (*piCount == -1)
    {
        *piCount = 0;
        /* Tells a null array from a count of 0. The callers take it as success and stop, while 0
           goes on and gets an empty block. */
        return OpcUa_GoodNoData;
    }
    if (*piCount < -1)
    {
        return OpcUa_BadEncodingLimitsExceeded;
    }
    /* With this False, a MaxMessageLength of 0 leaves records and enumerations unbounded by their
       size in memory, unlike the arrays of value kinds. */
    return OpcUa_BinaryDecoder_CheckCount(pState, *piCount, uElementSize, uWireSize, OpcUa_False);
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_RecordElement(OpcUa_BinaryDecoderState* pState,
                                                          OpcUa_Void* pType,
                                                          OpcUa_Void* pElement)
{
    /* The context that ReadElements passes along is the record type, the same for each element. */
    return OpcUa_BinaryDecoder_DecodeEncodeable(pState, (OpcUa_EncodeableType*)pType, pElement);
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeEncodeableArray(OpcUa_BinaryDecoderState* pState,
                                                                  OpcUa_EncodeableType* pType,
                                                                  OpcUa_Void** ppArray,
                                                                  OpcUa_Int32* piCount)
{
    /* A type that does not say takes at least a byte a record: it has fields. */
    OpcUa_UInt32 uWireSize = pType->MinimumEncodedSize > 0 ? pType->MinimumEncodedSize : 1;
    OpcUa_Int32 iCount = 0;
    OpcUa_Byte* pElements = OpcUa_Null;
    OpcUa_Int32 i = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* The allocation size is also the distance from one element to the next, so without it the
       records could not be placed. */
    if (pType->AllocationSize == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_BinaryDecoder_DecodeRecordCount(pState, pType->AllocationSize, uWireSize, &iCount);
    /* Takes in failures and the null array alike. The outputs then stay as the public read set
       them, null and 0. */
    if (uStatus != OpcUa_Good)
    {
        return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_Good;
    }
    uStatus = OpcUa_BinaryDecoder_Alloc(pState, (OpcUa_Size)iCount * pType->AllocationSize, (OpcUa_Void**)&pElements);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* All elements are initialised before the first one is read, since a failure part-way clears
       every one of them, including those not yet reached. */
    for (i = 0; i < iCount && pType->Initialize != OpcUa_Null; ++i)
    {
        pType->Initialize(pElements + (OpcUa_Size)i * pType->AllocationSize);
    }
    uStatus = OpcUa_BinaryDecoder_ReadElements(pState, OpcUa_BinaryDecoder_RecordElement, pType, pElements, iCount,
                                               pType->AllocationSize, uWireSize);
    if (OpcUa_IsBad(uStatus))
    {
        /* Covers the whole array and not just the elements up to the failure, which the
           initialisation above makes possible. */
        for (i = 0; i < iCount && pType->Clear != OpcUa_Null; ++i)
        {
            pType->Clear(pElements + (OpcUa_Size)i * pType->AllocationSize);
        }
        OpcUa_Memory_Free(pElements);
        return uStatus;
    }
    *ppArray = pElements;
    *piCount = iCount;
    return OpcUa_Good;
}

static OpcUa_StatusCode OpcUa_BinaryDecoder_DecodeEnumeratedArray(OpcUa_BinaryDecoderState* pState,
                                                                  OpcUa_Int32** ppArray,
                                                                  OpcUa_Int32* piCount)
{
    OpcUa_Int32 iCount = 0;
    OpcUa_Byte* pElements = OpcUa_Null;
    OpcUa_StatusCode uStatus =
        OpcUa_BinaryDecoder_DecodeRecordCount(pState, sizeof(OpcUa_Int32), sizeof(OpcUa_Int32), &iCount);

    /* GoodNoData, for a null array, ends here as success with the outputs untouched; a count of 0
       goes on and gets a block. */
    if (uStatus != OpcUa_Good)
    {
        return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_Good;
    }
    uStatus = OpcUa_BinaryDecoder_Alloc(pState, (OpcUa_Size)iCount * sizeof(OpcUa_Int32), (OpcUa_Void**)&pElements);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* An enumeration's wire form is an Int32 whatever its type, so the array is copied as 4-byte
       units. */
    uStatus = OpcUa_BinaryDecoder_ReadUnits(pState, pElements, (OpcUa_UInt32)iCount * sizeof(OpcUa_Int32),
                                            sizeof(OpcUa_Int32));
    if (OpcUa_IsBad(uStatus))
    {
        /* The elements are plain integers that own nothing, so freeing the block is enough. */
        OpcUa_Memory_Free(pElements);
        return uStatus;
    }
    *ppArray = (OpcUa_Int32*)pElements;
    *piCount = iCount;
    return OpcUa_Good;
}

/* ------------------------------------------------------------------------ */
/* The interface                                                             */

/* Reads and array reads of the value kinds: the checks, then the kind's
 * decode on the entered handle. */
#define OPCUA_BINARYDECODER_DEFINE_READ(xName, xType, xUnit, xInVariant, xClear)                        \
    OpcUa_StatusCode OpcUa_BinaryDecoder_Read##xName(OpcUa_Decoder* hDecoder,                           \
                                                     const OpcUa_CharA* szFieldName,                    \
                                                     xType* pValue)                                     \
    {                                                                                                   \
        OpcUa_BinaryDecoderState* pState = OpcUa_Null;                                                  \
        OpcUa_StatusCode uStatus =                                                                      \
            OPCUA_BINARYDECODER_ENTER(hDecoder, Read##xName, pValue != OpcUa_Null, &pState);            \
        (OpcUa_Void) szFieldName;                                                                       \
        return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_BinaryDecoder_Decode##xName(pState, pValue);      \
    }                                                                                                   \
    OpcUa_StatusCode OpcUa_BinaryDecoder_Read##xName##Array(OpcUa_Decoder* hDecoder,                    \
                                                            const OpcUa_CharA* szFieldName,             \
                                                            xType** ppArray,                            \
                                                            OpcUa_Int32* piCount)                       \
    {                                                                                                   \
        OpcUa_BinaryDecoderState* pState = OpcUa_Null;                                                  \
        OpcUa_StatusCode uStatus = OPCUA_BINARYDECODER_ENTER(                                           \
            hDecoder, Read##xName##Array, ppArray != OpcUa_Null && piCount != OpcUa_Null, &pState);     \
        (OpcUa_Void) szFieldName;                                                                       \
        return OpcUa_IsBad(uStatus) ? uStatus                                                           \
                                    : OpcUa_BinaryDecoder_DecodeArray(pState, OpcUa_CodecKind_##xName,  \
                                                                      (OpcUa_Void**)ppArray, piCount);  \
    }
/* Defines the single and the array read of each kind. The field name is ignored because the binary
   form carries none; values are told apart by their order alone. When the entry check fails, the
   outputs are left untouched. */
OPCUA_CODEC_KINDS(OPCUA_BINARYDECODER_DEFINE_READ)

OpcUa_StatusCode OpcUa_BinaryDecoder_ReadEncodeable(OpcUa_Decoder* hDecoder,
                                                    const OpcUa_CharA* szFieldName,
                                                    OpcUa_EncodeableType* pType,
                                                    OpcUa_Void* pValue)
{
    OpcUa_BinaryDecoderState* pState = OpcUa_Null;
    OpcUa_StatusCode uStatus =
        OPCUA_BINARYDECODER_ENTER(hDecoder, ReadEncodeable, pType != OpcUa_Null && pValue != OpcUa_Null, &pState);

    (OpcUa_Void) szFieldName;
    /* The decode initialises the value before filling it, so the caller should not pass one that
       still owns memory. */
    return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_BinaryDecoder_DecodeEncodeable(pState, pType, pValue);
}

OpcUa_StatusCode OpcUa_BinaryDecoder_ReadEnumerated(OpcUa_Decoder* hDecoder,
                                                    const OpcUa_CharA* szFieldName,
                                                    const OpcUa_EnumeratedType* pType,
                                                    OpcUa_Int32* pValue)
{
    OpcUa_BinaryDecoderState* pState = OpcUa_Null;
    OpcUa_StatusCode uStatus =
        OPCUA_BINARYDECODER_ENTER(hDecoder, ReadEnumerated, pType != OpcUa_Null && pValue != OpcUa_Null, &pState);

    (OpcUa_Void) szFieldName;
    /* The type has to be given but does not affect the read, which is that of any Int32. */
    return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_BinaryDecoder_GetInt32(pState, pValue);
}

OpcUa_StatusCode OpcUa_BinaryDecoder_ReadEncodeableArray(OpcUa_Decoder* hDecoder,
                                                         const OpcUa_CharA* szFieldName,
                                                         OpcUa_EncodeableType* pType,
                                                         OpcUa_Void** ppArray,
                                                         OpcUa_Int32* piCount)
{
    OpcUa_BinaryDecoderState* pState = OpcUa_Null;
    OpcUa_StatusCode uStatus = OPCUA_BINARYDECODER_ENTER(
        hDecoder, ReadEncodeableArray, pType != OpcUa_Null && ppArray != OpcUa_Null && piCount != OpcUa_Null,
        &pState);

    (OpcUa_Void) szFieldName;
    /* The outputs are reset only after this check, because until it has passed either pointer may
       be null. */
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    *ppArray = OpcUa_Null;
    *piCount = 0;
    return OpcUa_BinaryDecoder_DecodeEncodeableArray(pState, pType, ppArray, piCount);
}

OpcUa_StatusCode OpcUa_BinaryDecoder_ReadEnumeratedArray(OpcUa_Decoder* hDecoder,
                                                         const OpcUa_CharA* szFieldName,
                                                         const OpcUa_EnumeratedType* pType,
                                                         OpcUa_Int32** ppArray,
                                                         OpcUa_Int32* piCount)
{
    OpcUa_BinaryDecoderState* pState = OpcUa_Null;
    OpcUa_StatusCode uStatus = OPCUA_BINARYDECODER_ENTER(
        hDecoder, ReadEnumeratedArray, pType != OpcUa_Null && ppArray != OpcUa_Null && piCount != OpcUa_Null,
        &pState);

    (OpcUa_Void) szFieldName;
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    *ppArray = OpcUa_Null;
    *piCount = 0;
    /* The type goes no further, as the wire form and element size are the same for all
       enumerations. */
    return OpcUa_BinaryDecoder_DecodeEnumeratedArray(pState, ppArray, piCount);
}

/* The type a message's type id names: the one the caller expects when it
 * matches, otherwise one of the context's known types. */
static OpcUa_StatusCode OpcUa_BinaryDecoder_FindMessageType(OpcUa_BinaryDecoderState* pState,
                                                            const OpcUa_NodeId* pTypeId,
                                                            OpcUa_EncodeableType** ppType)
{
    OpcUa_EncodeableType* pFound = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Messages are looked up by number alone, with no namespace URI, so only numeric ids of
       namespace 0 can name one. */
    if (pTypeId->IdentifierType != OpcUa_IdentifierType_Numeric || pTypeId->NamespaceIndex != 0)
    {
        return OpcUa_BadNotSupported;
    }
    /* *ppType is input as well as output. An expected type that matches is used without the table,
       so this also works when the context has no known types. */
    if (*ppType != OpcUa_Null && (*ppType)->BinaryEncodingTypeId == pTypeId->Identifier.Numeric)
    {
        return OpcUa_Good;
    }
    /* A message of another known type is not refused: it is decoded as what it is, so the caller
       has to look at *ppType afterwards. */
    if (pState->Base.Context->KnownTypes != OpcUa_Null)
    {
        uStatus = OpcUa_EncodeableTypeTable_Find(pState->Base.Context->KnownTypes, pTypeId->Identifier.Numeric,
                                                 OpcUa_Null, &pFound);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
    }
    if (pFound == OpcUa_Null)
    {
        /* Here the id is well formed but matches neither the expected type nor a known one, or
           there is no table to ask. */
        return OpcUa_BadNotFound;
    }
    *ppType = pFound;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_BinaryDecoder_ReadMessage(OpcUa_Decoder* hDecoder,
                                                 OpcUa_EncodeableType** ppType,
                                                 OpcUa_Void** ppMessage)
{
    OpcUa_BinaryDecoderState* pState = OpcUa_Null;
    OpcUa_NodeId typeId;
    OpcUa_StatusCode uStatus =
        OPCUA_BINARYDECODER_ENTER(hDecoder, ReadMessage, ppType != OpcUa_Null && ppMessage != OpcUa_Null, &pState);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    *ppMessage = OpcUa_Null;
    /* The decodes below read their limits from the context, and the type id is read through the
       ReadNodeId slot, so both must be there before the stream is touched. */
    if (pState->Base.Context == OpcUa_Null || hDecoder->ReadNodeId == OpcUa_Null)
    {
        *ppType = OpcUa_Null;
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_NodeId_Initialize(&typeId);
    /* Uses the handle's slot, so a handle with another NodeId read in place has its message ids
       read by that one. */
    uStatus = hDecoder->ReadNodeId(hDecoder, "TypeId", &typeId);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryDecoder_FindMessageType(pState, &typeId, ppType);
    }
    /* Done whether or not a type was found: the id may own memory, and it is not needed after the
       lookup. */
    OpcUa_NodeId_Clear(&typeId);
    if (OpcUa_IsGood(uStatus))
    {
        /* *ppType is now the type actually found, which sets the object's size and, in the next
           step, its decode. */
        uStatus = OpcUa_BinaryDecoder_CreateObject(pState, *ppType, ppMessage);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryDecoder_DecodeEncodeable(pState, *ppType, *ppMessage);
    }
    /* Also clears *ppType, so a type is handed back only together with a message of that type. */
    if (OpcUa_IsBad(uStatus))
    {
        /* A failed decode has cleared the message already; its block is left. */
        OpcUa_EncodeableObject_Delete(OpcUa_Null, ppMessage);
        *ppType = OpcUa_Null;
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_BinaryDecoder_PushNamespace(OpcUa_Decoder* hDecoder, OpcUa_String* pNamespaceUri)
{
    (OpcUa_Void) hDecoder;
    (OpcUa_Void) pNamespaceUri;
    /* Values in UA Binary are not wrapped in named, namespaced elements, so there is nothing to
       remember. The slot is there to complete the decoder interface. */
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_BinaryDecoder_PopNamespace(OpcUa_Decoder* hDecoder)
{
    (OpcUa_Void) hDecoder;
    /* The counterpart of PushNamespace. As neither keeps anything, unpaired calls have no effect
       on later reads. */
    return OpcUa_Good;
}

/* ------------------------------------------------------------------------ */
/* Prototypes and handles                                                    */

OPCUA_CODECRECORD_DEFINE_LIFECYCLE(OpcUa_BinaryDecoder, OpcUa_Decoder, OpcUa_InputStream, OpcUa_BinaryDecoder_RecordType)
