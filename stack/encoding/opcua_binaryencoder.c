/*
 * Turns OPC UA values into their binary wire form on an output stream, or measures how many bytes
 * that form takes. A public write first has its handle, slot and arguments checked, then passes
 * the state to an internal Encode function, which either writes through the Put helpers or adds up
 * a size, depending on whether it was given a size pointer. One function serves both modes because
 * an ExtensionObject's length is written before its body, so measured and written bytes have to
 * agree. Variants, arrays, DataValues and ExtensionObjects call one another through a table of
 * untyped encoders indexed by kind. Encodeable types are reached through their own GetSize and
 * Encode callbacks, which are handed the same handle. State comes from the record's lifecycle
 * functions, and the stream and context in it are used by the whole walk.
 */
#include "opcua_binaryencoder.h"

#include <string.h>

#include "opcua_binaryencoderinternal.h"
#include "opcua_codecrecord.h"
#include "opcua_core.h"

#define OPCUA_BINARYENCODER_SIGNATURE 0x323278DAu

/* The encoder keeps nothing beyond the state both coders share. */
typedef OpcUa_CodecState OpcUa_BinaryEncoderState;

/* Internally every operation takes an OpcUa_Int64* size: null writes, a
 * pointer receives the size and nothing is written. Sizes add up in 64
 * bits and are checked once they leave through the interface. */

/* ------------------------------------------------------------------------ */
/* Handles and their checks                                                  */

#define OPCUA_BINARYENCODER_TEMPLATE_WRITE(xName, xType, xUnit, xInVariant, xClear) \
    .Write##xName = OpcUa_BinaryEncoder_Write##xName, .Write##xName##Array = OpcUa_BinaryEncoder_Write##xName##Array,

/* Each slot has to hold the function of the same name, because OPCUA_BINARYENCODER_ENTER compares
   the two and passes the result on as the slot check. A write whose slot has been replaced
   therefore fails that check when its original function is called directly. The message size and
   the other exported size functions have no slot here. */
static const OpcUa_Encoder OpcUa_BinaryEncoder_Template = {
    .Open = OpcUa_BinaryEncoder_Open,
    .Close = OpcUa_BinaryEncoder_Close,
    .Delete = OpcUa_BinaryEncoder_Delete,
    .PushNamespace = OpcUa_BinaryEncoder_PushNamespace,
    .PopNamespace = OpcUa_BinaryEncoder_PopNamespace,
    OPCUA_CODEC_KINDS(OPCUA_BINARYENCODER_TEMPLATE_WRITE)
    .WriteEncodeable = OpcUa_BinaryEncoder_WriteEncodeable,
    .WriteEnumerated = OpcUa_BinaryEncoder_WriteEnumerated,
    .WriteEncodeableArray = OpcUa_BinaryEncoder_WriteEncodeableArray,
    .WriteEnumeratedArray = OpcUa_BinaryEncoder_WriteEnumeratedArray,
    .WriteMessage = OpcUa_BinaryEncoder_WriteMessage,
};

/* A kind contributes two slots, the scalar write and the array write, so adding one moves the
   total by two and the number here has to move with it. Only the record's size is compared, not
   the order or the contents of its slots; a slot the template above leaves out would be null and
   still pass. */
_Static_assert(sizeof(OpcUa_Encoder) == 62 * sizeof(OpcUa_Void*), "the encoder record has 62 slots");

/* The fields are given by position, so their order must follow the declaration of
   OpcUa_CodecRecordType. The entry check and the lifecycle functions at the end are both given
   this one description, which keeps the handles that are created and the handles that are accepted
   in agreement. */
static const OpcUa_CodecRecordType OpcUa_BinaryEncoder_RecordType = {
    OPCUA_BINARYENCODER_SIGNATURE, &OpcUa_BinaryEncoder_Template, sizeof(OpcUa_Encoder),
    sizeof(OpcUa_BinaryEncoderState), OpcUa_StreamType_Output};

/* The caller works out bArguments and bSlot beforehand and hands them over as flags, so that the
   shared check alone decides which failure is reported first. The state in ppState may be used
   only when the status is good. */
static OpcUa_StatusCode OpcUa_BinaryEncoder_Enter(OpcUa_Encoder* hEncoder,
                                                  OpcUa_Boolean bArguments,
                                                  OpcUa_Boolean bSlot,
                                                  OpcUa_BinaryEncoderState** ppState)
{
    return OpcUa_CodecRecord_Enter(&OpcUa_BinaryEncoder_RecordType, hEncoder, bArguments, bSlot, ppState);
}

/* Leads back from the internal state to the public record. It is needed wherever control leaves
   the internal functions again: for a call through a slot, and for a type's Encode or GetSize,
   which take a handle and not a state. */
static OpcUa_Encoder* OpcUa_BinaryEncoder_Handle(OpcUa_BinaryEncoderState* pState)
{
    return (OpcUa_Encoder*)pState->Record;
}

/* The state of an open handle whose slot xSlot holds this very operation. */
#define OPCUA_BINARYENCODER_ENTER(xHandle, xSlot, xArguments, xppState)                                  \
    OpcUa_BinaryEncoder_Enter((xHandle), (xArguments),                                                    \
                              (OpcUa_Boolean)((xHandle) != OpcUa_Null &&                                  \
                                              (xHandle)->xSlot == OpcUa_BinaryEncoder_##xSlot),           \
                              (xppState))

/* A size leaving through the interface; -1 after a failure. */
static OpcUa_StatusCode OpcUa_BinaryEncoder_Leave(OpcUa_StatusCode uStatus, OpcUa_Int64 iSize, OpcUa_Int32* piSize)
{
    /* Without a size pointer the call was a write, and the status is its whole result. */
    if (piSize == OpcUa_Null)
    {
        return uStatus;
    }
    /* The internal total has 64 bits but the interface returns an Int32. A total of 2147483647
       still passes; 2147483648 becomes BadEncodingLimitsExceeded and the caller receives -1, where
       a plain cast would have produced a misleading number. */
    if (OpcUa_IsGood(uStatus) && iSize > (OpcUa_Int64)OpcUa_Int32_Max)
    {
        uStatus = OpcUa_BadEncodingLimitsExceeded;
    }
    *piSize = OpcUa_IsBad(uStatus) ? -1 : (OpcUa_Int32)iSize;
    return uStatus;
}

/* Runs a slot of the handle in the internal size convention. */
#define OPCUA_BINARYENCODER_CALL_SLOT(xState, xSlot, xFieldName, xValue, xpiSize, xpStatus)               \
    do                                                                                                     \
    {                                                                                                      \
        OpcUa_Int32 iSlotSize = 0;                                                                         \
        *(xpStatus) = OpcUa_BinaryEncoder_Handle(xState)->xSlot == OpcUa_Null                                                \
                          ? OpcUa_BadInvalidArgument                                                       \
                          : OpcUa_BinaryEncoder_Handle(xState)->xSlot(OpcUa_BinaryEncoder_Handle(xState), (xFieldName), (xValue),              \
                                                    (xpiSize) != OpcUa_Null ? &iSlotSize : OpcUa_Null);   \
        if ((xpiSize) != OpcUa_Null)                                                                       \
        {                                                                                                  \
            *(xpiSize) = iSlotSize;                                                                        \
        }                                                                                                  \
    } while (0)

/* ------------------------------------------------------------------------ */
/* Primitives                                                                */

/* Each primitive goes straight into the block the stream lends where it has
 * room for all of it, and otherwise through the stream, exactly as the
 * stream-based codecs write it (a full buffer grows there). */

#define OPCUA_BINARYENCODER_PUT_NUMBER(xName)                                                       \
    static inline OpcUa_StatusCode OpcUa_BinaryEncoder_Put##xName(OpcUa_BinaryEncoderState* pState, \
                                                                  OpcUa_##xName value)             \
    {                                                                                               \
        OpcUa_Byte* pBytes = OpcUa_CodecState_Room(pState, (OpcUa_UInt32)sizeof(value));            \
                                                                                                    \
        if (pBytes == OpcUa_Null)                                                                   \
        {                                                                                           \
            return OpcUa_##xName##_BinaryEncode(value, pState->Stream);                             \
        }                                                                                           \
        OpcUa_Binary_P_CopyNumber(pBytes, &value, (OpcUa_UInt32)sizeof(value));                     \
        return OpcUa_Good;                                                                          \
    }
/* Yields PutByte, PutUInt16, PutInt32, PutUInt32 and their siblings, one for each number kind in
   the list. A pointer from OpcUa_CodecState_Room stands for bytes already claimed in the output,
   since nothing here advances a position afterwards. Whoever receives one must therefore fill
   exactly the number of bytes asked for. */
OPCUA_BINARY_NUMBERS(OPCUA_BINARYENCODER_PUT_NUMBER)

/* The two halves as one little-endian Int64. */
static inline OpcUa_StatusCode OpcUa_BinaryEncoder_PutDateTime(OpcUa_BinaryEncoderState* pState,
                                                               const OpcUa_DateTime* pValue)
{
    /* The high half is widened before the shift, because shifting a 32-bit value by 32 is
       undefined in C. With a high half of 1 and a low half of 2 the result is 0x0000000100000002,
       which goes out as 02 00 00 00 01 00 00 00. */
    OpcUa_UInt64 uTicks = ((OpcUa_UInt64)pValue->dwHighDateTime << 32) | pValue->dwLowDateTime;
    OpcUa_Byte* pBytes = OpcUa_CodecState_Room(pState, 8);

    if (pBytes == OpcUa_Null)
    {
        return OpcUa_DateTime_BinaryEncode(pValue, pState->Stream);
    }
    OpcUa_Binary_P_CopyNumber(pBytes, &uTicks, 8);
    return OpcUa_Good;
}

static OpcUa_StatusCode OpcUa_BinaryEncoder_PutGuid(OpcUa_BinaryEncoderState* pState, const OpcUa_Guid* pValue)
{
    /* All 16 bytes are requested at once, so a Guid lands in the block whole or goes through the
       stream codec whole. It is never split between the two paths. */
    OpcUa_Byte* pBytes = OpcUa_CodecState_Room(pState, 16);

    if (pBytes == OpcUa_Null)
    {
        return OpcUa_Guid_BinaryEncode(pValue, pState->Stream);
    }
    /* The first three members are numbers and need wire byte order, so each is copied as a number:
       four bytes at offset 0, two at 4 and two at 6. Data4 is a plain byte array and follows
       unchanged at offset 8. Copying the structure in one piece would be right only on a host
       whose byte order is that of the wire. */
    OpcUa_Binary_P_CopyNumber(pBytes, &pValue->Data1, 4);
    OpcUa_Binary_P_CopyNumber(pBytes + 4, &pValue->Data2, 2);
    OpcUa_Binary_P_CopyNumber(pBytes + 6, &pValue->Data3, 2);
    memcpy(pBytes + 8, pValue->Data4, 8);
    return OpcUa_Good;
}

/* An Int32 length (-1: null) and the bytes, when both fit; null when they
 * do not, and nothing is written then. */
static OpcUa_Byte* OpcUa_BinaryEncoder_PutCounted(OpcUa_BinaryEncoderState* pState,
                                                  OpcUa_Int32 iLength,
                                                  const OpcUa_Void* pData)
{
    /* Negative and zero lengths both contribute no data bytes, but the length itself is written as
       given. That keeps null and empty apart on the wire: -1 goes out as FF FF FF FF and 0 as 00
       00 00 00. */
    OpcUa_UInt32 uCount = iLength > 0 ? (OpcUa_UInt32)iLength : 0;
    /* The comparison keeps 4 + uCount from wrapping round to a small number, for which far too
       little room would be claimed. Length and data are claimed together, which is why a null
       result can promise that nothing was written. */
    OpcUa_Byte* pBytes = uCount <= OpcUa_UInt32_Max - 4 ? OpcUa_CodecState_Room(pState, 4 + uCount) : OpcUa_Null;

    if (pBytes != OpcUa_Null)
    {
        OpcUa_Binary_P_CopyNumber(pBytes, &iLength, 4);
        /* With no data bytes pData may be null, as it is for a null string, and memcpy must not be
           given a null pointer even for a count of zero. */
        if (uCount > 0)
        {
            memcpy(pBytes + 4, pData, uCount);
        }
    }
    return pBytes;
}

static OpcUa_StatusCode OpcUa_BinaryEncoder_PutString(OpcUa_BinaryEncoderState* pState, const OpcUa_String* pValue)
{
    OpcUa_Boolean bNull = OpcUa_String_IsNull(pValue);
    OpcUa_UInt32 uSize = bNull ? 0 : OpcUa_String_StrSize(pValue);

    /* A size above the Int32 range would turn negative in the cast and look like a null string, so
       it skips the direct path. In the usual case a null string is written with length -1, an
       empty one with length 0, and "abc" as 03 00 00 00 61 62 63. */
    if (uSize <= (OpcUa_UInt32)OpcUa_Int32_Max &&
        OpcUa_BinaryEncoder_PutCounted(pState, bNull ? -1 : (OpcUa_Int32)uSize,
                                       bNull ? OpcUa_Null : OpcUa_String_GetRawString(pValue)) != OpcUa_Null)
    {
        return OpcUa_Good;
    }
    /* Reached for an oversized string or when the block lacked room. PutCounted has written
       nothing in either case, so the stream codec can begin with the length and no byte appears
       twice. */
    return OpcUa_String_BinaryEncode(pValue, pState->Stream);
}

static OpcUa_StatusCode OpcUa_BinaryEncoder_PutByteString(OpcUa_BinaryEncoderState* pState,
                                                          const OpcUa_ByteString* pValue)
{
    /* Either sign of a missing value is enough: a negative Length, or no Data whatever Length
       says. A Length of 5 with null Data is therefore written as -1 and no byte is read through
       the null pointer. Length 0 with non-null Data remains an empty value, written as 0. */
    OpcUa_Boolean bNull = pValue->Length < 0 || pValue->Data == OpcUa_Null;

    if (OpcUa_BinaryEncoder_PutCounted(pState, bNull ? -1 : pValue->Length, pValue->Data) != OpcUa_Null)
    {
        return OpcUa_Good;
    }
    return OpcUa_ByteString_BinaryEncode(pValue, pState->Stream);
}

/* ------------------------------------------------------------------------ */
/* Values by kind, on an entered handle                                      */

typedef OpcUa_StatusCode (OpcUa_BinaryEncoder_PfnEncode)(OpcUa_BinaryEncoderState* pState,
                                                        OpcUa_Void* pValue,
                                                        OpcUa_Int64* piSize);

/* Declared ahead because arrays and Variants depend on each other: EncodeVariant below hands its
   elements to this function, and for an array of Variants this function comes back to
   EncodeVariant through the table of element encoders. */
static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeArray(OpcUa_BinaryEncoderState* pState,
                                                        OpcUa_CodecKind eKind,
                                                        OpcUa_Void* pArray,
                                                        OpcUa_Int32 iCount,
                                                        OpcUa_Int64* piSize);

/* Null and empty strings both take 4 bytes, since they differ only in the length value; "abc"
   takes 7. The result has to match PutString byte for byte, as it can become part of an
   ExtensionObject length that is sent before the string. */
static OpcUa_Int64 OpcUa_BinaryEncoder_StringSize(const OpcUa_String* pValue)
{
    return 4 + (OpcUa_String_IsNull(pValue) ? 0 : (OpcUa_Int64)OpcUa_String_StrSize(pValue));
}

/* Mirrors the null rule of PutByteString: with null Data or a Length of 0 or less, only the 4
   length bytes count. BodyLength also uses this result and takes the 4 off again to obtain the
   bare content length. */
static OpcUa_Int64 OpcUa_BinaryEncoder_ByteStringSize(const OpcUa_ByteString* pValue)
{
    return 4 + ((pValue->Data != OpcUa_Null && pValue->Length > 0) ? (OpcUa_Int64)pValue->Length : 0);
}

/* A kind that its primitive codec writes: xSize bytes, written by xWrite. */
#define OPCUA_BINARYENCODER_PRIMITIVE(xName, xType, xSize, xWrite)                                     \
    static OpcUa_StatusCode OpcUa_BinaryEncoder_Encode##xName(OpcUa_BinaryEncoderState* pState,        \
                                                              xType* pValue,                           \
                                                              OpcUa_Int64* piSize)                     \
    {                                                                                                  \
        if (piSize != OpcUa_Null)                                                                      \
        {                                                                                              \
            *piSize = (xSize);                                                                         \
            return OpcUa_Good;                                                                         \
        }                                                                                              \
        return (xWrite);                                                                               \
    }
/* The wire size is taken from sizeof, so this form suits only number types whose size in memory is
   also their size on the wire. The value is passed on by copy to the Put function of the same
   name. */
#define OPCUA_BINARYENCODER_NUMBER(xName)                                                   \
    OPCUA_BINARYENCODER_PRIMITIVE(xName, OpcUa_##xName, (OpcUa_Int64)sizeof(OpcUa_##xName), \
                                  OpcUa_BinaryEncoder_Put##xName(pState, *pValue))

/* Together with the lines below, this creates the typed Encode functions for the simple kinds. A
   StatusCode travels as a plain UInt32. In size mode each returns before its write expression is
   evaluated, so measuring never touches the stream. */
OPCUA_BINARY_NUMBERS(OPCUA_BINARYENCODER_NUMBER)
OPCUA_BINARYENCODER_PRIMITIVE(StatusCode, OpcUa_StatusCode, 4, OpcUa_BinaryEncoder_PutUInt32(pState, *pValue))
OPCUA_BINARYENCODER_PRIMITIVE(DateTime, OpcUa_DateTime, 8, OpcUa_BinaryEncoder_PutDateTime(pState, pValue))
OPCUA_BINARYENCODER_PRIMITIVE(Guid, OpcUa_Guid, 16, OpcUa_BinaryEncoder_PutGuid(pState, pValue))
OPCUA_BINARYENCODER_PRIMITIVE(String, OpcUa_String, OpcUa_BinaryEncoder_StringSize(pValue),
                              OpcUa_BinaryEncoder_PutString(pState, pValue))
OPCUA_BINARYENCODER_PRIMITIVE(ByteString, OpcUa_ByteString, OpcUa_BinaryEncoder_ByteStringSize(pValue),
                              OpcUa_BinaryEncoder_PutByteString(pState, pValue))

static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeXmlElement(OpcUa_BinaryEncoderState* pState,
                                                             OpcUa_XmlElement* pValue,
                                                             OpcUa_Int64* piSize)
{
    /* An XML element is treated as the bytes it holds: a length and then the content, with no
       parsing and no conversion. The null and empty rules are those of a ByteString, in size and
       in write mode. */
    return OpcUa_BinaryEncoder_EncodeByteString(pState, pValue, piSize);
}

/* Each kind's write with untyped values (below). */
static OpcUa_BinaryEncoder_PfnEncode* const OpcUa_BinaryEncoder_Elements[OpcUa_CodecKind_Count];

/* The encode of a value with a mask byte, xFields listing its fields
 * (opcua_codeckinds.h): the mask, then each field whose bit it has. */
#define OPCUA_BINARYENCODER_MASKED_FIELD(xBit, xKind, xMember)                                                  \
    if (OpcUa_IsGood(uStatus) && (uMask & (xBit)) != 0)                                                        \
    {                                                                                                          \
        OpcUa_Int64 iPart = 0;                                                                                 \
        uStatus = OpcUa_BinaryEncoder_Encode##xKind(pState, &pValue->xMember, piSize != OpcUa_Null ? &iPart : OpcUa_Null); \
        iTotal += iPart;                                                                                       \
    }
/* The total starts at 1 for the mask byte. Fields are taken in the order of the xFields list, and
   the first failure makes the rest fall through. The mask is the caller's and is not compared with
   the value: a set bit writes its field even if that holds a default, and a clear bit drops it. A
   LocalizedText with mask 0x02 and text "abc" measures 1 + 7 = 8. The untyped pBody gives the
   generated functions one signature, which MaskedGetSize needs. */
#define OPCUA_BINARYENCODER_DEFINE_MASKED(xName, xFields)                                                       \
    static OpcUa_StatusCode OpcUa_BinaryEncoder_Encode##xName##Fields(OpcUa_BinaryEncoderState* pState,        \
                                                                      OpcUa_Void* pBody,                       \
                                                                      OpcUa_Byte uMask,                        \
                                                                      OpcUa_Int64* piSize)                     \
    {                                                                                                          \
        OpcUa_##xName* pValue = (OpcUa_##xName*)pBody;                                                         \
        OpcUa_Int64 iTotal = 1;                                                                                \
        OpcUa_StatusCode uStatus = piSize != OpcUa_Null ? OpcUa_Good : OpcUa_BinaryEncoder_PutByte(pState, uMask); \
                                                                                                               \
        xFields(OPCUA_BINARYENCODER_MASKED_FIELD)                                                              \
        if (piSize != OpcUa_Null)                                                                              \
        {                                                                                                      \
            *piSize = iTotal;                                                                                  \
        }                                                                                                      \
        return uStatus;                                                                                        \
    }

/* -- NodeId and ExpandedNodeId -------------------------------------------- */

OpcUa_Byte OpcUa_NodeId_GetEncodingByte(const OpcUa_NodeId* pValue)
{
    /* A null pointer gives the same byte as a null numeric NodeId, so the result alone does not
       tell the two apart. */
    if (pValue == OpcUa_Null)
    {
        return 0;
    }
    switch (pValue->IdentifierType)
    {
    case OpcUa_IdentifierType_Guid:
        return 4;
    case OpcUa_IdentifierType_Opaque:
        return 5;
    case OpcUa_IdentifierType_String:
        return 3;
    default:
        /* Numeric identifiers try the smallest form first, and the order of the tests matters.
           Namespace 0 with identifier 255 takes form 0, while 256 needs form 1. Namespace 1 with
           identifier 5 also takes form 1, as form 0 has no place for a namespace. Namespace 256,
           or an identifier of 65536, leads to form 2. An identifier type not listed above is
           handled as numeric too. */
        if (pValue->NamespaceIndex == 0 && pValue->Identifier.Numeric <= 0xFF)
        {
            return 0;
        }
        if (pValue->NamespaceIndex <= 0xFF && pValue->Identifier.Numeric <= 0xFFFF)
        {
            return 1;
        }
        return 2;
    }
}

static OpcUa_Int64 OpcUa_BinaryEncoder_SizeOfNodeId(const OpcUa_NodeId* pValue, OpcUa_Byte uEncoding)
{
    /* The mask removes the flags 0x80 and 0x40 of an expanded id, which do not alter the form. The
       results count the encoding byte: 1 + 1, then 1 + 1 + 2, then 1 + 2 + 4, and for a Guid 1 + 2
       + 16. A number outside the six forms counts as the encoding byte alone. Since Identifier is
       read according to uEncoding, the form has to fit the value's identifier type. */
    switch (uEncoding & 0x3F)
    {
    case 0:
        return 2;
    case 1:
        return 4;
    case 2:
        return 7;
    case 3:
        return 3 + OpcUa_BinaryEncoder_StringSize(&pValue->Identifier.String);
    case 4:
        return 19;
    case 5:
        return 3 + OpcUa_BinaryEncoder_ByteStringSize(&pValue->Identifier.ByteString);
    default:
        return 1;
    }
}

/* The encoding byte, then the body of its form; bNoNamespace writes the
 * namespace index as 0 (the expanded form names the namespace by URI). */
static OpcUa_StatusCode OpcUa_BinaryEncoder_WriteNodeIdForm(OpcUa_BinaryEncoderState* pState,
                                                            const OpcUa_NodeId* pValue,
                                                            OpcUa_Byte uEncoding)
{
    /* The index is written just as the value holds it. For an id that names its namespace by URI,
       EncodeExpandedNodeId passes in a copy whose index it has already set to 0. */
    OpcUa_UInt16 uNamespace = pValue->NamespaceIndex;
    OpcUa_StatusCode uStatus = OpcUa_BinaryEncoder_PutByte(pState, uEncoding);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* The two compact forms are finished here because they do not carry the usual two-byte
       namespace: form 0 has none and form 1 has a single byte. The narrowing casts lose nothing as
       long as uEncoding came from OpcUa_NodeId_GetEncodingByte for this same value, which picks
       these forms only when the numbers fit. */
    switch (uEncoding & 0x3F)
    {
    case 0:
        return OpcUa_BinaryEncoder_PutByte(pState, (OpcUa_Byte)pValue->Identifier.Numeric);
    case 1:
        uStatus = OpcUa_BinaryEncoder_PutByte(pState, (OpcUa_Byte)uNamespace);
        return OpcUa_IsBad(uStatus)
                   ? uStatus
                   : OpcUa_BinaryEncoder_PutUInt16(pState, (OpcUa_UInt16)pValue->Identifier.Numeric);
    default:
        break;
    }
    uStatus = OpcUa_BinaryEncoder_PutUInt16(pState, uNamespace);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    switch (uEncoding & 0x3F)
    {
    case 2:
        return OpcUa_BinaryEncoder_PutUInt32(pState, pValue->Identifier.Numeric);
    case 3:
        return OpcUa_BinaryEncoder_PutString(pState, &pValue->Identifier.String);
    case 4:
        /* A missing Guid is written as the null Guid. Leaving it out would break the fixed size of
           19 bytes reported for this form and shift everything that follows. */
        return OpcUa_BinaryEncoder_PutGuid(pState, pValue->Identifier.Guid != OpcUa_Null ? pValue->Identifier.Guid
                                                                             : &OpcUa_Guid_Null);
    default:
        return OpcUa_BinaryEncoder_PutByteString(pState, &pValue->Identifier.ByteString);
    }
}

static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeNodeId(OpcUa_BinaryEncoderState* pState,
                                                         OpcUa_NodeId* pValue,
                                                         OpcUa_Int64* piSize)
{
    /* The form is chosen once and used for measuring as well as for writing, so the two cannot
       disagree. Namespace 0 with identifier 300 gives form 1: 4 bytes, written as 01 00 2C 01. */
    OpcUa_Byte uEncoding = OpcUa_NodeId_GetEncodingByte(pValue);

    if (piSize != OpcUa_Null)
    {
        *piSize = OpcUa_BinaryEncoder_SizeOfNodeId(pValue, uEncoding);
        return OpcUa_Good;
    }
    return OpcUa_BinaryEncoder_WriteNodeIdForm(pState, pValue, uEncoding);
}

static OpcUa_Boolean OpcUa_BinaryEncoder_HasText(const OpcUa_String* pValue)
{
    /* An empty URI counts as none here. This is stricter than the null test used for string
       fields, where an empty string is still written; an empty namespace URI would otherwise
       replace a valid index with nothing. */
    return !OpcUa_String_IsNull(pValue) && OpcUa_String_StrSize(pValue) > 0;
}

static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeExpandedNodeId(OpcUa_BinaryEncoderState* pState,
                                                                 OpcUa_ExpandedNodeId* pValue,
                                                                 OpcUa_Int64* piSize)
{
    /* A view of the NodeId as written: with a namespace URI its index is 0,
     * and the form is chosen for that index, so that decoding and encoding
     * again gives the same bytes. */
    OpcUa_NodeId nodeId = pValue->NodeId;
    OpcUa_Boolean bUri = OpcUa_BinaryEncoder_HasText(&pValue->NamespaceUri);
    OpcUa_Byte uEncoding = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (bUri)
    {
        /* Only the local copy changes, and the caller keeps its index. The copy shares the
           identifier's contents with the original, so it must not be cleared at the end of this
           function. */
        nodeId.NamespaceIndex = 0;
    }
    /* The form is chosen after the index was reset, because that can make a smaller form possible.
       Namespace 7 with identifier 10 would need form 1, but with a URI it becomes namespace 0 and
       fits form 0. The flags are added only afterwards, as they sit in the same byte above the
       form number. */
    uEncoding = OpcUa_NodeId_GetEncodingByte(&nodeId);
    if (bUri)
    {
        uEncoding |= 0x80;
    }
    if (pValue->ServerIndex != 0)
    {
        uEncoding |= 0x40;
    }
    /* Worked through for numeric identifier 10, URI "abc" and server index 1: the byte is 0xC0,
       the id takes 2 bytes, the URI 4 + 3 and the server index 4, which makes 13 in all. */
    if (piSize != OpcUa_Null)
    {
        *piSize = OpcUa_BinaryEncoder_SizeOfNodeId(&nodeId, uEncoding) +
                  ((uEncoding & 0x80) != 0 ? OpcUa_BinaryEncoder_StringSize(&pValue->NamespaceUri) : 0) +
                  ((uEncoding & 0x40) != 0 ? 4 : 0);
        return OpcUa_Good;
    }
    uStatus = OpcUa_BinaryEncoder_WriteNodeIdForm(pState, &nodeId, uEncoding);
    /* The URI comes before the server index, and both follow the complete NodeId. Each is written
       exactly when its flag is set in the encoding byte already sent, so the same flags are tested
       here and not the fields themselves. */
    if (OpcUa_IsGood(uStatus) && (uEncoding & 0x80) != 0)
    {
        uStatus = OpcUa_BinaryEncoder_PutString(pState, &pValue->NamespaceUri);
    }
    if (OpcUa_IsGood(uStatus) && (uEncoding & 0x40) != 0)
    {
        uStatus = OpcUa_BinaryEncoder_PutUInt32(pState, pValue->ServerIndex);
    }
    return uStatus;
}

/* -- DiagnosticInfo, LocalizedText, QualifiedName ------------------------- */

OpcUa_Byte OpcUa_DiagnosticInfo_GetEncodingByte(const OpcUa_DiagnosticInfo* pValue)
{
    OpcUa_Byte uMask = 0;

    if (pValue == OpcUa_Null)
    {
        return 0;
    }
    /* The first four members are table indexes, where 0 is a valid entry and a negative number
       means absent; testing them against zero would lose the first entry. An inner status of 0
       counts as absent instead. AdditionalInfo is tested for null only, so an empty text still
       sets its bit and takes 4 bytes. */
    uMask |= pValue->SymbolicId >= 0 ? 0x01 : 0;
    uMask |= pValue->NamespaceUri >= 0 ? 0x02 : 0;
    uMask |= pValue->LocalizedText >= 0 ? 0x04 : 0;
    uMask |= pValue->Locale >= 0 ? 0x08 : 0;
    uMask |= !OpcUa_String_IsNull(&pValue->AdditionalInfo) ? 0x10 : 0;
    uMask |= pValue->InnerStatusCode != 0 ? 0x20 : 0;
    uMask |= pValue->InnerDiagnosticInfo != OpcUa_Null ? 0x40 : 0;
    return uMask;
}

/* Declared ahead for the recursion: a DiagnosticInfo may hold another one, which the masked
   function below encodes by calling this function. */
static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeDiagnosticInfo(OpcUa_BinaryEncoderState* pState,
                                                                 OpcUa_DiagnosticInfo* pValue,
                                                                 OpcUa_Int64* piSize);

OPCUA_BINARYENCODER_DEFINE_MASKED(DiagnosticInfo, OPCUA_CODEC_DIAGNOSTICINFO_FIELDS)

static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeDiagnosticInfoMasked(OpcUa_BinaryEncoderState* pState,
                                                                       OpcUa_DiagnosticInfo* pValue,
                                                                       OpcUa_Byte uMask,
                                                                       OpcUa_Int64* piSize)
{
    OpcUa_Int64 iInner = 0;
    OpcUa_StatusCode uStatus =
        OpcUa_BinaryEncoder_EncodeDiagnosticInfoFields(pState, pValue, uMask, piSize);

    /* The inner value is held by pointer and comes last, so it is handled here after the listed
       fields. The null test matters when the mask was supplied from outside through
       DiagnosticInfoGetSize, as bit 0x40 may then be set without an inner value. The outer mask
       applies to this level only; the inner value has its own worked out. */
    if (OpcUa_IsGood(uStatus) && (uMask & 0x40) != 0 && pValue->InnerDiagnosticInfo != OpcUa_Null)
    {
        uStatus = OpcUa_BinaryEncoder_EncodeDiagnosticInfo(pState, pValue->InnerDiagnosticInfo,
                                                           piSize != OpcUa_Null ? &iInner : OpcUa_Null);
    }
    /* The Fields function has already stored the size of this level, so the inner size is added to
       it. It is still 0 when there was no inner value. */
    if (piSize != OpcUa_Null)
    {
        *piSize += iInner;
    }
    return uStatus;
}

static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeDiagnosticInfo(OpcUa_BinaryEncoderState* pState,
                                                                 OpcUa_DiagnosticInfo* pValue,
                                                                 OpcUa_Int64* piSize)
{
    return OpcUa_BinaryEncoder_EncodeDiagnosticInfoMasked(pState, pValue, OpcUa_DiagnosticInfo_GetEncodingByte(pValue),
                                                          piSize);
}

OpcUa_Byte OpcUa_LocalizedText_GetEncodingByte(const OpcUa_LocalizedText* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return 0;
    }
    /* Only null strings are left out. An empty text sets its bit and is sent as length 0, so the
       receiver can tell an empty text from a missing one. A null locale with text "abc" gives
       0x02. */
    return (OpcUa_Byte)((!OpcUa_String_IsNull(&pValue->Locale) ? 0x01 : 0) |
                        (!OpcUa_String_IsNull(&pValue->Text) ? 0x02 : 0));
}

OPCUA_BINARYENCODER_DEFINE_MASKED(LocalizedText, OPCUA_CODEC_LOCALIZEDTEXT_FIELDS)

static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeLocalizedText(OpcUa_BinaryEncoderState* pState,
                                                                OpcUa_LocalizedText* pValue,
                                                                OpcUa_Int64* piSize)
{
    return OpcUa_BinaryEncoder_EncodeLocalizedTextFields(pState, pValue, OpcUa_LocalizedText_GetEncodingByte(pValue),
                                                         piSize);
}

/* Through the handle's own slots, so that a handle whose UInt16 or String
 * writes are replaced writes its QualifiedNames with them too. */
static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeQualifiedName(OpcUa_BinaryEncoderState* pState,
                                                                OpcUa_QualifiedName* pValue,
                                                                OpcUa_Int64* piSize)
{
    /* Both parts pass through the public interface, so their sizes arrive as Int32 values and the
       handle is checked again on the way. A slot that is null gives BadInvalidArgument. For the
       name "abc" the sum is 2 for the index plus 7 for the string, 9 in all. */
    OpcUa_Int64 iNamespaceSize = 0;
    OpcUa_Int64 iNameSize = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OPCUA_BINARYENCODER_CALL_SLOT(pState, WriteUInt16, "NamespaceIndex", &pValue->NamespaceIndex,
                                  piSize != OpcUa_Null ? &iNamespaceSize : OpcUa_Null, &uStatus);
    /* The name is skipped after a failure. Writing it behind a missing index would hide the first
       error under the status of the second call. */
    if (OpcUa_IsGood(uStatus))
    {
        OPCUA_BINARYENCODER_CALL_SLOT(pState, WriteString, "Name", &pValue->Name,
                                      piSize != OpcUa_Null ? &iNameSize : OpcUa_Null, &uStatus);
    }
    if (piSize != OpcUa_Null)
    {
        *piSize = iNamespaceSize + iNameSize;
    }
    return uStatus;
}

/* -- ExtensionObject ------------------------------------------------------ */

static OpcUa_StatusCode OpcUa_BinaryEncoder_CheckBody(const OpcUa_ExtensionObject* pValue)
{
    /* This is read before the encoding is known, so pType means something only in the
       EncodeableObject case, where Body really holds an object and its type. The other cases must
       not use it. */
    OpcUa_EncodeableType* pType = pValue->Body.EncodeableObject.Type;

    switch (pValue->Encoding)
    {
    case OpcUa_ExtensionObjectEncoding_None:
    case OpcUa_ExtensionObjectEncoding_Binary:
    case OpcUa_ExtensionObjectEncoding_Xml:
        return OpcUa_Good;
    case OpcUa_ExtensionObjectEncoding_EncodeableObject:
        /* Both callbacks are required, even for a plain write: the length goes out before the
           body, so GetSize has to run before Encode. Testing here, ahead of the first byte, means
           that an incomplete object leaves the stream untouched. */
        return (pType == OpcUa_Null || pValue->Body.EncodeableObject.Object == OpcUa_Null ||
                pType->GetSize == OpcUa_Null || pType->Encode == OpcUa_Null)
                   ? OpcUa_BadInvalidArgument
                   : OpcUa_Good;
    default:
        /* No body form exists for it: nothing is written rather than a guess. */
        return OpcUa_BadEncodingError;
    }
}

/* The TypeId as it goes on the wire: the value's own, or for a decoded
 * object its type's binary encoding id; a namespace URI becomes the index
 * the context gives it. The result shares the value's contents. */
static OpcUa_StatusCode OpcUa_BinaryEncoder_WireTypeId(OpcUa_BinaryEncoderState* pState,
                                                       const OpcUa_ExtensionObject* pValue,
                                                       OpcUa_NodeId* pTypeId)
{
    const OpcUa_String* pNamespaceUri = OpcUa_Null;
    OpcUa_Int32 iIndex = 0;

    /* Starting from a null id gives a defined result for a value without a TypeId that holds no
       decoded object. Such a value goes out with the two-byte null NodeId. */
    OpcUa_NodeId_Initialize(pTypeId);
    /* The value's own TypeId takes precedence, and the object's type is consulted only when that
       is null. An empty namespace URI is ignored, so the index already in the NodeId is kept.
       Since contents are shared and not copied, the result must not be cleared and is valid only
       as long as the value is. */
    if (!OpcUa_ExpandedNodeId_IsNull(&pValue->TypeId))
    {
        *pTypeId = pValue->TypeId.NodeId;
        pNamespaceUri = OpcUa_BinaryEncoder_HasText(&pValue->TypeId.NamespaceUri) ? &pValue->TypeId.NamespaceUri
                                                                                  : OpcUa_Null;
    }
    else if (pValue->Encoding == OpcUa_ExtensionObjectEncoding_EncodeableObject)
    {
        pTypeId->Identifier.Numeric = pValue->Body.EncodeableObject.Type->BinaryEncodingTypeId;
        pNamespaceUri = OpcUa_String_FromCString(pValue->Body.EncodeableObject.Type->NamespaceUri);
    }
    if (pNamespaceUri == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    /* A URI that the context cannot translate, for want of a table or of an entry, ends the encode
       with BadNotFound before anything is written. Keeping the old index would name a type in the
       wrong namespace. */
    if (pState->Context->NamespaceUris == OpcUa_Null ||
        OpcUa_IsBad(OpcUa_StringTable_FindIndex(pState->Context->NamespaceUris, pNamespaceUri, &iIndex)))
    {
        return OpcUa_BadNotFound;
    }
    /* The index is set before the callers choose an encoding byte, since it can change the form. A
       type id of 300 takes form 1 with index 2 but form 2 with index 256. */
    pTypeId->NamespaceIndex = (OpcUa_UInt16)iIndex;
    return OpcUa_Good;
}

/* The length of the body as it is now; stored in BodySize. */
static OpcUa_StatusCode OpcUa_BinaryEncoder_BodyLength(OpcUa_BinaryEncoderState* pState,
                                                       OpcUa_ExtensionObject* pValue,
                                                       OpcUa_Int64* piLength)
{
    OpcUa_EncodeableType* pType = pValue->Body.EncodeableObject.Type;
    OpcUa_Int32 iLength = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    switch (pValue->Encoding)
    {
    case OpcUa_ExtensionObjectEncoding_Binary:
    case OpcUa_ExtensionObjectEncoding_Xml:
        /* Binary and XML bodies share the ByteString form. */
        iLength = (OpcUa_Int32)(OpcUa_BinaryEncoder_ByteStringSize(&pValue->Body.Binary) - 4);
        break;
    case OpcUa_ExtensionObjectEncoding_EncodeableObject:
        /* The type measures its object with this same handle, and may return here for
           ExtensionObjects nested inside it. CheckBody must have accepted the value beforehand,
           because neither pType nor GetSize is tested at this point. */
        uStatus = pType->GetSize(pValue->Body.EncodeableObject.Object, OpcUa_BinaryEncoder_Handle(pState), &iLength);
        /* A negative length would be read as a null body by the receiver although bytes follow, so
           a type that reports one is refused even if its status was good. */
        if (OpcUa_IsGood(uStatus) && iLength < 0)
        {
            uStatus = OpcUa_BadEncodingError;
        }
        break;
    default:
        break;
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Measuring also changes the value, which is why the ExtensionObject is not const along this
       path. After a failure the earlier BodySize stays in place. */
    pValue->BodySize = iLength;
    *piLength = iLength;
    return OpcUa_Good;
}

static OpcUa_StatusCode OpcUa_BinaryEncoder_SizeOfExtensionObject(OpcUa_BinaryEncoderState* pState,
                                                                  OpcUa_ExtensionObject* pValue,
                                                                  const OpcUa_NodeId* pTypeId,
                                                                  OpcUa_Int64* piSize)
{
    OpcUa_Int64 iLength = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    *piSize = OpcUa_BinaryEncoder_SizeOfNodeId(pTypeId, OpcUa_NodeId_GetEncodingByte(pTypeId)) + 1;
    /* Without a body the value ends after its encoding byte, and no length follows. An
       ExtensionObject with a null type id thus takes 2 + 1 = 3 bytes. With a body, 4 length bytes
       and the content are added: a type id of 300 in namespace 0 and 10 bytes of content make 4 +
       1 + 4 + 10 = 19. */
    if (pValue->Encoding == OpcUa_ExtensionObjectEncoding_None)
    {
        pValue->BodySize = 0;
        return OpcUa_Good;
    }
    uStatus = OpcUa_BinaryEncoder_BodyLength(pState, pValue, &iLength);
    *piSize += 4 + iLength;
    return uStatus;
}

static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeExtensionObject(OpcUa_BinaryEncoderState* pState,
                                                                  OpcUa_ExtensionObject* pValue,
                                                                  OpcUa_Int64* piSize)
{
    OpcUa_EncodeableType* pType = pValue->Body.EncodeableObject.Type;
    OpcUa_NodeId typeId;
    OpcUa_Int64 iLength = 0;
    /* The body form is checked and the type id resolved before the two modes part. A value that
       cannot be written for either reason fails in the same way when it is measured, and a write
       stops before its first byte. */
    OpcUa_StatusCode uStatus = OpcUa_BinaryEncoder_CheckBody(pValue);

    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryEncoder_WireTypeId(pState, pValue, &typeId);
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    if (piSize != OpcUa_Null)
    {
        return OpcUa_BinaryEncoder_SizeOfExtensionObject(pState, pValue, &typeId, piSize);
    }
    /* Never the expanded form: the URI has become an index. */
    uStatus = OpcUa_BinaryEncoder_WriteNodeIdForm(pState, &typeId, OpcUa_NodeId_GetEncodingByte(&typeId));
    if (OpcUa_IsGood(uStatus))
    {
        /* A decoded object has an encoding number of its own that exists only in memory. On the
           wire it is a binary body like any other, and a receiver cannot tell whether the sender
           held an object or ready-made bytes. */
        uStatus = OpcUa_BinaryEncoder_PutByte(pState, (OpcUa_Byte)(pValue->Encoding == OpcUa_ExtensionObjectEncoding_EncodeableObject
                                                           ? OpcUa_ExtensionObjectEncoding_Binary
                                                           : pValue->Encoding));
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    switch (pValue->Encoding)
    {
    case OpcUa_ExtensionObjectEncoding_EncodeableObject:
        /* The length comes from the object as it is now: a BodySize stored by
         * an earlier encode may describe an object since changed. */
        uStatus = OpcUa_BinaryEncoder_BodyLength(pState, pValue, &iLength);
        if (OpcUa_IsGood(uStatus))
        {
            /* The length has to go out first, and nothing here returns to patch it later. Encode
               must then produce exactly the number of bytes GetSize reported; if it wrote more or
               fewer, the receiver would find the next value at the wrong place. */
            uStatus = OpcUa_BinaryEncoder_PutInt32(pState, (OpcUa_Int32)iLength);
        }
        return OpcUa_IsBad(uStatus) ? uStatus : pType->Encode(pValue->Body.EncodeableObject.Object, OpcUa_BinaryEncoder_Handle(pState));
    case OpcUa_ExtensionObjectEncoding_Binary:
    case OpcUa_ExtensionObjectEncoding_Xml:
        /* Called here for its effect on BodySize; the length on the wire comes from PutByteString,
           which writes its own. A null body is sent with length -1 while BodySize becomes 0. */
        uStatus = OpcUa_BinaryEncoder_BodyLength(pState, pValue, &iLength);
        return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_BinaryEncoder_PutByteString(pState, &pValue->Body.Binary);
    default:
        pValue->BodySize = 0;
        return OpcUa_Good;
    }
}

/* -- Variant and DataValue ------------------------------------------------ */

static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeVariantScalar(OpcUa_BinaryEncoderState* pState,
                                                                OpcUa_Variant* pValue,
                                                                OpcUa_Int64* piSize)
{
    OpcUa_CodecKind eKind = OpcUa_CodecKind_FromVariantType(pValue->Datatype);
    OpcUa_Void* pScalar = &pValue->Value;

    /* A null Variant consists of its encoding byte alone, so there is nothing to add. It is
       handled before the kind is looked up in the table, because it is a valid value and not an
       error. */
    if (pValue->Datatype == OpcUaType_Null)
    {
        if (piSize != OpcUa_Null)
        {
            *piSize = 0;
        }
        return OpcUa_Good;
    }
    /* The first test has to come first: OpcUa_CodecKind_Count means that no kind was found, and it
       is also one past the last entry, so it must never be used as an index. The second refuses
       kinds that a Variant cannot hold as a single value. */
    if (eKind == OpcUa_CodecKind_Count || OpcUa_CodecKinds[eKind].InVariant == OpcUa_CodecKind_None)
    {
        return OpcUa_BadEncodingError;
    }
    /* Larger kinds are not stored in the union itself but behind a pointer. pScalar first points
       at the union and is then replaced by the pointer found there, so that the element encoder
       receives the address of the value in both cases. A box that was never filled is refused. */
    if (OpcUa_CodecKinds[eKind].InVariant == OpcUa_CodecKind_Boxed)
    {
        /* Every boxed member of the union is a pointer at its start. */
        memcpy(&pScalar, &pValue->Value, sizeof(pScalar));
        if (pScalar == OpcUa_Null)
        {
            return OpcUa_BadInvalidArgument;
        }
    }
    return OpcUa_BinaryEncoder_Elements[eKind](pState, pScalar, piSize);
}

static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeVariant(OpcUa_BinaryEncoderState* pState,
                                                          OpcUa_Variant* pValue,
                                                          OpcUa_Int64* piSize)
{
    /* The low bits carry the data type, 0x80 marks an array and 0x40 says that dimensions follow.
       For Int32, type 6, a scalar gives 0x06, an array 0x86 and a matrix 0xC6. */
    OpcUa_Byte uEncoding = pValue->Datatype;
    OpcUa_CodecKind eKind = OpcUa_CodecKind_FromVariantType(pValue->Datatype);
    OpcUa_Void* pElements = OpcUa_Null;
    OpcUa_Int32 iCount = 0;
    OpcUa_Int64 iPartSize = 0;
    /* Carries the mode to the helpers: null while writing, so that they write too, and the address
       of a local part size while measuring. */
    OpcUa_Int64* piPartSize = piSize != OpcUa_Null ? &iPartSize : OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pValue->ArrayType == OpcUa_VariantArrayType_Array)
    {
        uEncoding |= 0x80;
        iCount = pValue->Value.Array.Length;
        pElements = pValue->Value.Array.Value.Array;
    }
    else if (pValue->ArrayType == OpcUa_VariantArrayType_Matrix)
    {
        uEncoding |= 0xC0;
        /* The element count of a matrix is not stored as such but worked out from its dimensions.
           Unusable dimensions end the call here, before the encoding byte is written. */
        uStatus = OpcUa_VariantMatrix_GetElementCount(&pValue->Value.Matrix, &iCount);
        pElements = pValue->Value.Matrix.Value.Array;
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
    }

    if (piSize != OpcUa_Null)
    {
        *piSize = 1;
    }
    else
    {
        uStatus = OpcUa_BinaryEncoder_PutByte(pState, uEncoding);
    }
    if (OpcUa_IsGood(uStatus) && (uEncoding & 0x80) == 0)
    {
        uStatus = OpcUa_BinaryEncoder_EncodeVariantScalar(pState, pValue, piPartSize);
    }
    else if (OpcUa_IsGood(uStatus))
    {
        /* An array needs an element type, so Null is refused here although it is fine as a scalar.
           Types beyond Variant are refused as well; this keeps eKind within the table when
           EncodeArray uses it as an index. */
        uStatus = (pValue->Datatype == OpcUaType_Null || pValue->Datatype > OpcUaType_Variant)
                      ? OpcUa_BadEncodingError
                      : OpcUa_BinaryEncoder_EncodeArray(pState, eKind, pElements, iCount, piPartSize);
        /* Dimensions follow the elements as an Int32 array of their own. The second call
           overwrites iPartSize, so the size of the elements is set aside and added back. An Int32
           matrix of 2 by 3 measures 1 + (4 + 24) + (4 + 8) = 41 bytes. */
        if (OpcUa_IsGood(uStatus) && (uEncoding & 0x40) != 0)
        {
            OpcUa_Int64 iElementsSize = iPartSize;
            uStatus = OpcUa_BinaryEncoder_EncodeArray(pState, OpcUa_CodecKind_Int32, pValue->Value.Matrix.Dimensions,
                                                      pValue->Value.Matrix.NoOfDimensions, piPartSize);
            iPartSize += iElementsSize;
        }
    }
    if (piSize != OpcUa_Null)
    {
        *piSize += iPartSize;
    }
    return uStatus;
}

static inline OpcUa_Byte OpcUa_BinaryEncoder_DataValueMask(const OpcUa_DataValue* pValue)
{
    /* A field that holds its default is left out, and a DataValue with nothing set shrinks to a
       single mask byte. Value and a non-zero status give 0x03. Both halves of a timestamp are
       combined before the test, since either may be zero in a real time. Picoseconds are judged on
       their own, whether or not their timestamp is present. The order on the wire is that of the
       field list and not of these tests. */
    OpcUa_Byte uMask = 0;

    if (pValue == OpcUa_Null)
    {
        return 0;
    }
    uMask |= pValue->Value.Datatype != OpcUaType_Null ? 0x01 : 0;
    uMask |= pValue->StatusCode != 0 ? 0x02 : 0;
    uMask |= (pValue->SourceTimestamp.dwLowDateTime | pValue->SourceTimestamp.dwHighDateTime) != 0 ? 0x04 : 0;
    uMask |= (pValue->ServerTimestamp.dwLowDateTime | pValue->ServerTimestamp.dwHighDateTime) != 0 ? 0x08 : 0;
    uMask |= pValue->SourcePicoseconds != 0 ? 0x10 : 0;
    uMask |= pValue->ServerPicoseconds != 0 ? 0x20 : 0;
    return uMask;
}

OpcUa_Byte OpcUa_DataValue_GetEncodingByte(const OpcUa_DataValue* pValue)
{
    return OpcUa_BinaryEncoder_DataValueMask(pValue);
}

/* The Value field is a Variant, so this closes another circle: a Variant may hold DataValues,
   which are reached through the element table and lead back here. */
OPCUA_BINARYENCODER_DEFINE_MASKED(DataValue, OPCUA_CODEC_DATAVALUE_FIELDS)

static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeDataValue(OpcUa_BinaryEncoderState* pState,
                                                            OpcUa_DataValue* pValue,
                                                            OpcUa_Int64* piSize)
{
    return OpcUa_BinaryEncoder_EncodeDataValueFields(pState, pValue, OpcUa_BinaryEncoder_DataValueMask(pValue), piSize);
}

/* -- Arrays --------------------------------------------------------------- */

#define OPCUA_BINARYENCODER_ELEMENT(xName, xType, xUnit, xInVariant, xClear)                          \
    static OpcUa_StatusCode OpcUa_BinaryEncoder_Element##xName(OpcUa_BinaryEncoderState* pState,      \
                                                               OpcUa_Void* pValue,                    \
                                                               OpcUa_Int64* piSize)                   \
    {                                                                                                 \
        return OpcUa_BinaryEncoder_Encode##xName(pState, (xType*)pValue, piSize);                     \
    }
/* These wrappers exist because C does not allow a function to be called through a pointer of a
   different type. Each takes an untyped pointer and casts it to the type of its kind. The table
   below is filled from the same OPCUA_CODEC_KINDS list, which keeps its entries in the order of
   the kinds that index it. */
OPCUA_CODEC_KINDS(OPCUA_BINARYENCODER_ELEMENT)

#define OPCUA_BINARYENCODER_ELEMENT_ENTRY(xName, xType, xUnit, xInVariant, xClear) \
    OpcUa_BinaryEncoder_Element##xName,

static OpcUa_BinaryEncoder_PfnEncode* const OpcUa_BinaryEncoder_Elements[OpcUa_CodecKind_Count] = {
    OPCUA_CODEC_KINDS(OPCUA_BINARYENCODER_ELEMENT_ENTRY)};

/* Values whose memory bytes are their wire bytes, in writes of at most a
 * gigabyte. */
static OpcUa_StatusCode OpcUa_BinaryEncoder_WriteBytes(OpcUa_BinaryEncoderState* pState,
                                                       const OpcUa_Byte* pBytes,
                                                       OpcUa_UInt64 uCount)
{
    /* Room is sought only for counts that fit a UInt32, because the cast would cut off a larger
       one and claim too few bytes. A count of 0 finds no room and skips the loop as well, so
       nothing is written, the status is good and pBytes may be null. */
    OpcUa_Byte* pRoom = (uCount > 0 && uCount <= OpcUa_UInt32_Max)
                            ? OpcUa_CodecState_Room(pState, (OpcUa_UInt32)uCount)
                            : OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRoom != OpcUa_Null)
    {
        memcpy(pRoom, pBytes, (OpcUa_Size)uCount);
        return OpcUa_Good;
    }
    while (uCount > 0 && OpcUa_IsGood(uStatus))
    {
        /* The stream takes a 32-bit count, so large blocks are split. 2684354560 bytes go out as
           two writes of 1073741824 and one of 536870912. A failing write ends the loop, and the
           parts before it stay in the stream. */
        OpcUa_UInt32 uPart = uCount > (1u << 30) ? (1u << 30) : (OpcUa_UInt32)uCount;
        uStatus = OpcUa_Stream_Write(pState->Stream, pBytes, uPart);
        pBytes += uPart;
        uCount -= uPart;
    }
    return uStatus;
}

static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeArray(OpcUa_BinaryEncoderState* pState,
                                                        OpcUa_CodecKind eKind,
                                                        OpcUa_Void* pArray,
                                                        OpcUa_Int32 iCount,
                                                        OpcUa_Int64* piSize)
{
    const OpcUa_CodecKindInfo* pKind = &OpcUa_CodecKinds[eKind];
    OpcUa_Byte* pElements = (OpcUa_Byte*)pArray;
    OpcUa_Int32 iMaxLength = pState->Context->MaxArrayLength;
    OpcUa_Int32 i = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (piSize != OpcUa_Null)
    {
        *piSize = 4;
        /* Kinds with a non-zero Unit have a fixed size, so the sum is a multiplication and not a
           walk over the elements: 1000 elements of 8 bytes measure 4 + 8000. The count is widened
           first, as the product can exceed 32 bits. */
        if (pKind->Unit != 0 && pElements != OpcUa_Null && iCount > 0)
        {
            *piSize += (OpcUa_Int64)iCount * pKind->Size;
            return OpcUa_Good;
        }
        /* Elements of varying size, such as strings, are measured one by one. A null pointer, or a
           count of 0 or less, skips the loop and leaves the 4 bytes of the count. */
        for (i = 0; pElements != OpcUa_Null && i < iCount && OpcUa_IsGood(uStatus); ++i)
        {
            OpcUa_Int64 iElementSize = 0;
            uStatus = OpcUa_BinaryEncoder_Elements[eKind](pState, pElements + (OpcUa_Size)i * pKind->Size,
                                                          &iElementSize);
            *piSize += iElementSize;
        }
        return uStatus;
    }

    /* The count is written as given, so -1 remains a null array and 0 an empty one. No pointer is
       needed for either, which is why this comes before the null test. */
    if (iCount <= 0)
    {
        return OpcUa_BinaryEncoder_PutInt32(pState, iCount);
    }
    /* A positive count without elements is refused before the count is sent; otherwise the
       receiver would wait for elements that never arrive. */
    if (pElements == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_BinaryEncoder_PutInt32(pState, iCount);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* A limit of 0 means that none is set, and a count equal to the limit still passes. Both sides
       are compared as unsigned numbers, so a negative limit becomes larger than any possible count
       and refuses nothing. */
    if (iMaxLength != 0 && (OpcUa_UInt32)iCount > (OpcUa_UInt32)iMaxLength)
    {
        return OpcUa_BadEncodingError;
    }
    /* Where the host stores numbers in wire order, a fixed-size array in memory is already its own
       encoding and goes out as one block. On other hosts the loop below sends each element through
       its Put function, which arranges the bytes. */
    if (pKind->Unit != 0 && OPCUA_BINARY_HOST_ORDER_IS_WIRE_ORDER)
    {
        return OpcUa_BinaryEncoder_WriteBytes(pState, pElements, (OpcUa_UInt64)iCount * pKind->Size);
    }
    for (i = 0; i < iCount && OpcUa_IsGood(uStatus); ++i)
    {
        /* The index is widened before it is multiplied by the element size. At index 100000000 and
           a size of 24 the offset is 2400000000, which an Int32 could not hold. */
        uStatus = OpcUa_BinaryEncoder_Elements[eKind](pState, pElements + (OpcUa_Size)i * pKind->Size, OpcUa_Null);
    }
    return uStatus;
}

/* ------------------------------------------------------------------------ */
/* Encodeables and enumerations                                              */

static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeEncodeable(OpcUa_BinaryEncoderState* pState,
                                                             OpcUa_Void* pValue,
                                                             OpcUa_EncodeableType* pType,
                                                             OpcUa_Int64* piSize)
{
    OpcUa_Int32 iSize = -1;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* The type does the work in both modes, and nothing is added around its output: no length and
       no type id. Whoever needs those, as ExtensionObjects and messages do, writes them first.
       Only the callback of the requested mode has to exist. */
    if (piSize == OpcUa_Null)
    {
        return pType->Encode == OpcUa_Null ? OpcUa_BadInvalidArgument : pType->Encode(pValue, OpcUa_BinaryEncoder_Handle(pState));
    }
    if (pType->GetSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = pType->GetSize(pValue, OpcUa_BinaryEncoder_Handle(pState), &iSize);
    *piSize = iSize;
    return uStatus;
}

static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeEncodeableArray(OpcUa_BinaryEncoderState* pState,
                                                                  OpcUa_Byte* pElements,
                                                                  OpcUa_Int32 iCount,
                                                                  OpcUa_EncodeableType* pType,
                                                                  OpcUa_Int64* piSize)
{
    OpcUa_Int32 i = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (piSize != OpcUa_Null)
    {
        *piSize = 4;
    }
    else
    {
        /* A null pointer is written as a null array, whatever the count says, and the loop below
           is then skipped. With a valid pointer the count goes out unchanged. */
        uStatus = OpcUa_BinaryEncoder_PutInt32(pState, pElements != OpcUa_Null ? iCount : -1);
    }
    for (i = 0; pElements != OpcUa_Null && i < iCount && OpcUa_IsGood(uStatus); ++i)
    {
        OpcUa_Int64 iElementSize = 0;
        /* The elements are complete records laid end to end, not pointers to records, so
           AllocationSize is the distance between them. It must be the size the array was allocated
           with, or every element after the first is read from the wrong place. */
        uStatus = OpcUa_BinaryEncoder_EncodeEncodeable(pState, pElements + (OpcUa_Size)i * pType->AllocationSize, pType,
                                                       piSize != OpcUa_Null ? &iElementSize : OpcUa_Null);
        if (piSize != OpcUa_Null)
        {
            *piSize += iElementSize;
        }
    }
    return uStatus;
}

static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeEnumeratedArray(OpcUa_BinaryEncoderState* pState,
                                                                  OpcUa_Int32* pElements,
                                                                  OpcUa_Int32 iCount,
                                                                  OpcUa_Int64* piSize)
{
    /* Computed once for both modes: a null array or a count of 0 or less has no values. Being 64
       bits wide, it also keeps 4 + 4 * iValues from overflowing; a full Int32 count would already
       exceed the 32-bit range. */
    OpcUa_Int64 iValues = (pElements != OpcUa_Null && iCount > 0) ? iCount : 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (piSize != OpcUa_Null)
    {
        *piSize = 4 + 4 * iValues;
        return OpcUa_Good;
    }
    uStatus = OpcUa_BinaryEncoder_PutInt32(pState, pElements != OpcUa_Null ? iCount : -1);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryEncoder_WriteBytes(pState, (const OpcUa_Byte*)pElements,
                                                 (OpcUa_UInt64)iValues * sizeof(OpcUa_Int32));
    }
    return uStatus;
}

/* ------------------------------------------------------------------------ */
/* The interface                                                             */

#define OPCUA_BINARYENCODER_DEFINE_WRITE(xName, xType, xUnit, xInVariant, xClear)                       \
    OpcUa_StatusCode OpcUa_BinaryEncoder_Write##xName(OpcUa_Encoder* hEncoder,                          \
                                                      const OpcUa_CharA* szFieldName,                   \
                                                      xType* pValue,                                    \
                                                      OpcUa_Int32* piSize)                              \
    {                                                                                                   \
        OpcUa_BinaryEncoderState* pState = OpcUa_Null;                                                  \
        OpcUa_Int64 iSize = 0;                                                                          \
        OpcUa_StatusCode uStatus =                                                                      \
            OPCUA_BINARYENCODER_ENTER(hEncoder, Write##xName, pValue != OpcUa_Null, &pState);           \
        (OpcUa_Void) szFieldName;                                                                       \
        if (OpcUa_IsGood(uStatus))                                                                      \
        {                                                                                               \
            uStatus = OpcUa_BinaryEncoder_Encode##xName(pState, pValue,                                 \
                                                        piSize != OpcUa_Null ? &iSize : OpcUa_Null);    \
        }                                                                                               \
        return OpcUa_BinaryEncoder_Leave(uStatus, iSize, piSize);                                       \
    }                                                                                                   \
    OpcUa_StatusCode OpcUa_BinaryEncoder_Write##xName##Array(OpcUa_Encoder* hEncoder,                   \
                                                             const OpcUa_CharA* szFieldName,            \
                                                             xType* pArray,                             \
                                                             OpcUa_Int32 iCount,                        \
                                                             OpcUa_Int32* piSize)                       \
    {                                                                                                   \
        OpcUa_BinaryEncoderState* pState = OpcUa_Null;                                                  \
        OpcUa_Int64 iSize = 0;                                                                          \
        OpcUa_StatusCode uStatus =                                                                      \
            OPCUA_BINARYENCODER_ENTER(hEncoder, Write##xName##Array, OpcUa_True, &pState);              \
        (OpcUa_Void) szFieldName;                                                                       \
        if (OpcUa_IsGood(uStatus))                                                                      \
        {                                                                                               \
            uStatus = OpcUa_BinaryEncoder_EncodeArray(pState, OpcUa_CodecKind_##xName, pArray, iCount,  \
                                                      piSize != OpcUa_Null ? &iSize : OpcUa_Null);      \
        }                                                                                               \
        return OpcUa_BinaryEncoder_Leave(uStatus, iSize, piSize);                                       \
    }
/* Produces the public scalar and array write for each kind, in the sequence of entry check,
   internal encoder and conversion of the size. A scalar needs a value, whereas an array pointer
   may be null, because a null array is something that can be written. The field name is accepted
   for the interface's sake and ignored, as names do not appear in the binary form. */
OPCUA_CODEC_KINDS(OPCUA_BINARYENCODER_DEFINE_WRITE)

OpcUa_StatusCode OpcUa_BinaryEncoder_WriteEncodeable(OpcUa_Encoder* hEncoder,
                                                     const OpcUa_CharA* szFieldName,
                                                     OpcUa_Void* pValue,
                                                     OpcUa_EncodeableType* pType,
                                                     OpcUa_Int32* piSize)
{
    OpcUa_BinaryEncoderState* pState = OpcUa_Null;
    OpcUa_Int64 iSize = 0;
    OpcUa_StatusCode uStatus =
        OPCUA_BINARYENCODER_ENTER(hEncoder, WriteEncodeable, pValue != OpcUa_Null && pType != OpcUa_Null, &pState);

    (OpcUa_Void) szFieldName;
    if (OpcUa_IsGood(uStatus))
    {
        /* The callbacks of the type are tested inside this call and not at entry, since measuring
           needs only GetSize and writing only Encode. */
        uStatus = OpcUa_BinaryEncoder_EncodeEncodeable(pState, pValue, pType, piSize != OpcUa_Null ? &iSize : OpcUa_Null);
    }
    return OpcUa_BinaryEncoder_Leave(uStatus, iSize, piSize);
}

OpcUa_StatusCode OpcUa_BinaryEncoder_WriteEnumerated(OpcUa_Encoder* hEncoder,
                                                     const OpcUa_CharA* szFieldName,
                                                     OpcUa_Int32* pValue,
                                                     const OpcUa_EnumeratedType* pType,
                                                     OpcUa_Int32* piSize)
{
    OpcUa_BinaryEncoderState* pState = OpcUa_Null;
    OpcUa_Int64 iSize = 0;
    OpcUa_StatusCode uStatus =
        OPCUA_BINARYENCODER_ENTER(hEncoder, WriteEnumerated, pValue != OpcUa_Null && pType != OpcUa_Null, &pState);

    (OpcUa_Void) szFieldName;
    if (OpcUa_IsGood(uStatus))
    {
        /* An enumeration value is written as its Int32 number, always 4 bytes. The type must be
           given but is not consulted, so a number outside the enumeration is written like any
           other. */
        uStatus = OpcUa_BinaryEncoder_EncodeInt32(pState, pValue, piSize != OpcUa_Null ? &iSize : OpcUa_Null);
    }
    return OpcUa_BinaryEncoder_Leave(uStatus, iSize, piSize);
}

OpcUa_StatusCode OpcUa_BinaryEncoder_WriteEncodeableArray(OpcUa_Encoder* hEncoder,
                                                          const OpcUa_CharA* szFieldName,
                                                          OpcUa_Void* pArray,
                                                          OpcUa_Int32 iCount,
                                                          OpcUa_EncodeableType* pType,
                                                          OpcUa_Int32* piSize)
{
    OpcUa_BinaryEncoderState* pState = OpcUa_Null;
    OpcUa_Int64 iSize = 0;
    /* Only the type is required here. A null pArray is allowed and is written as a null array with
       count -1. */
    OpcUa_StatusCode uStatus = OPCUA_BINARYENCODER_ENTER(hEncoder, WriteEncodeableArray, pType != OpcUa_Null, &pState);

    (OpcUa_Void) szFieldName;
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryEncoder_EncodeEncodeableArray(pState, (OpcUa_Byte*)pArray, iCount, pType,
                                                            piSize != OpcUa_Null ? &iSize : OpcUa_Null);
    }
    return OpcUa_BinaryEncoder_Leave(uStatus, iSize, piSize);
}

OpcUa_StatusCode OpcUa_BinaryEncoder_WriteEnumeratedArray(OpcUa_Encoder* hEncoder,
                                                          const OpcUa_CharA* szFieldName,
                                                          OpcUa_Int32* pArray,
                                                          OpcUa_Int32 iCount,
                                                          const OpcUa_EnumeratedType* pType,
                                                          OpcUa_Int32* piSize)
{
    OpcUa_BinaryEncoderState* pState = OpcUa_Null;
    OpcUa_Int64 iSize = 0;
    OpcUa_StatusCode uStatus = OPCUA_BINARYENCODER_ENTER(hEncoder, WriteEnumeratedArray, pType != OpcUa_Null, &pState);

    (OpcUa_Void) szFieldName;
    if (OpcUa_IsGood(uStatus))
    {
        /* As for single values, the enumeration type is only checked for presence. The numbers are
           written without being compared with it. */
        uStatus = OpcUa_BinaryEncoder_EncodeEnumeratedArray(pState, pArray, iCount,
                                                            piSize != OpcUa_Null ? &iSize : OpcUa_Null);
    }
    return OpcUa_BinaryEncoder_Leave(uStatus, iSize, piSize);
}

/* The message's type id and the message, or with piSize the bytes they
 * take, written by the same walk. */
static OpcUa_StatusCode OpcUa_BinaryEncoder_EncodeMessage(OpcUa_Encoder* hEncoder,
                                                          OpcUa_Void* pMessage,
                                                          OpcUa_EncodeableType* pType,
                                                          OpcUa_Int32* piSize)
{
    OpcUa_BinaryEncoderState* pState = OpcUa_Null;
    OpcUa_NodeId typeId;
    OpcUa_Int32 iTypeIdSize = 0;
    OpcUa_Int64 iBodySize = 0;
    /* The slot tested is WriteMessage in both modes, so a handle on which that slot has been
       replaced cannot be used to measure a message either. */
    OpcUa_StatusCode uStatus =
        OPCUA_BINARYENCODER_ENTER(hEncoder, WriteMessage, pMessage != OpcUa_Null && pType != OpcUa_Null, &pState);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    if (pState->Context == OpcUa_Null || hEncoder->WriteNodeId == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The type id is sent as a plain number in namespace 0. A type with a namespace URI of its own
       would lose that namespace here and be taken for a different type, so it is refused before
       anything is written. */
    if (pType->NamespaceUri != OpcUa_Null)
    {
        return OpcUa_BadNotSupported;
    }
    OpcUa_NodeId_Initialize(&typeId);
    typeId.Identifier.Numeric = pType->BinaryEncodingTypeId;
    /* The id goes through the handle's slot, so a replaced NodeId write takes effect here as well.
       The body follows only if this succeeds, because a receiver needs the id to know how to read
       it. */
    uStatus = hEncoder->WriteNodeId(hEncoder, "TypeId", &typeId, piSize != OpcUa_Null ? &iTypeIdSize : OpcUa_Null);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryEncoder_EncodeEncodeable(pState, pMessage, pType, piSize != OpcUa_Null ? &iBodySize : OpcUa_Null);
    }
    /* The two sizes are added in 64 bits and checked together. A type id of 500 takes 4 bytes, so
       a body of 100 bytes gives 104. */
    return OpcUa_BinaryEncoder_Leave(uStatus, iTypeIdSize + iBodySize, piSize);
}

OpcUa_StatusCode OpcUa_BinaryEncoder_WriteMessage(OpcUa_Encoder* hEncoder, OpcUa_Void* pMessage, OpcUa_EncodeableType* pType)
{
    return OpcUa_BinaryEncoder_EncodeMessage(hEncoder, pMessage, pType, OpcUa_Null);
}

OpcUa_StatusCode OpcUa_BinaryEncoder_GetMessageSize(OpcUa_Encoder* hEncoder,
                                                    OpcUa_Void* pMessage,
                                                    OpcUa_EncodeableType* pType,
                                                    OpcUa_Int32* piSize)
{
    /* The null test cannot be left to the shared function: there a null size pointer selects
       writing, and a request to measure would send the message instead. */
    if (piSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *piSize = -1;
    /* The size was preset to -1 because EncodeMessage has early returns that do not store one. The
       caller then finds -1 after those failures too. */
    return OpcUa_BinaryEncoder_EncodeMessage(hEncoder, pMessage, pType, piSize);
}

OpcUa_StatusCode OpcUa_BinaryEncoder_PushNamespace(OpcUa_Encoder* hEncoder, OpcUa_String* pNamespaceUri)
{
    (OpcUa_Void) hEncoder;
    (OpcUa_Void) pNamespaceUri;
    /* The arguments are not looked at, not even the handle, so this succeeds in any state and has
       no effect on later writes. */
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_BinaryEncoder_PopNamespace(OpcUa_Encoder* hEncoder)
{
    (OpcUa_Void) hEncoder;
    return OpcUa_Good;
}

/* -- Exported sizes -------------------------------------------------------- */

/* The state of an open handle, for the size functions outside the slots. */
static OpcUa_StatusCode OpcUa_BinaryEncoder_EnterSize(OpcUa_Encoder* hEncoder,
                                                      OpcUa_Boolean bArguments,
                                                      OpcUa_Int32* piSize,
                                                      OpcUa_BinaryEncoderState** ppState)
{
    /* These functions only measure, and a null size pointer would mean writing to the code they
       call, so it is refused first. The size is then set to -1, which stands if the handle check
       fails. */
    if (piSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *piSize = -1;
    /* The slot check is answered with true because the size functions are not stored in the record
       and have no slot to compare with. */
    return OpcUa_BinaryEncoder_Enter(hEncoder, bArguments, OpcUa_True, ppState);
}

OpcUa_StatusCode OpcUa_BinaryEncoder_NodeIdGetSize(OpcUa_Encoder* hEncoder,
                                                   const OpcUa_NodeId* pValue,
                                                   OpcUa_Byte uEncoding,
                                                   OpcUa_Int32* piSize)
{
    OpcUa_BinaryEncoderState* pState = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_BinaryEncoder_EnterSize(hEncoder, pValue != OpcUa_Null, piSize, &pState);

    /* The size is worked out only after a good status, since pValue may be null otherwise. For an
       expanded encoding byte the flags are ignored: the result covers the NodeId itself, without
       the namespace URI and server index. */
    return OpcUa_BinaryEncoder_Leave(uStatus, OpcUa_IsGood(uStatus) ? OpcUa_BinaryEncoder_SizeOfNodeId(pValue, uEncoding) : -1,
                                     piSize);
}

/* The exported size of a LocalizedText or DataValue under the caller's
 * mask. Sizing changes nothing but the body sizes of ExtensionObjects
 * inside a DataValue. */
static OpcUa_StatusCode OpcUa_BinaryEncoder_MaskedGetSize(OpcUa_Encoder* hEncoder,
                                                          OpcUa_StatusCode (*pfnFields)(OpcUa_BinaryEncoderState*,
                                                                                        OpcUa_Void*,
                                                                                        OpcUa_Byte,
                                                                                        OpcUa_Int64*),
                                                          const OpcUa_Void* pValue,
                                                          OpcUa_Byte uMask,
                                                          OpcUa_Int32* piSize)
{
    OpcUa_BinaryEncoderState* pState = OpcUa_Null;
    OpcUa_Int64 iSize = 0;
    OpcUa_StatusCode uStatus = OpcUa_BinaryEncoder_EnterSize(hEncoder, pValue != OpcUa_Null, piSize, &pState);

    if (OpcUa_IsGood(uStatus))
    {
        /* The address of iSize is never null, so the generated function runs in size mode and the
           stream stays as it is. The cast away from const is there to fit the signature shared
           with writing. */
        uStatus = pfnFields(pState, (OpcUa_Void*)pValue, uMask, &iSize);
    }
    return OpcUa_BinaryEncoder_Leave(uStatus, iSize, piSize);
}

OpcUa_StatusCode OpcUa_BinaryEncoder_DiagnosticInfoGetSize(OpcUa_Encoder* hEncoder,
                                                           const OpcUa_DiagnosticInfo* pValue,
                                                           OpcUa_Byte uMask,
                                                           OpcUa_Int32* piSize)
{
    OpcUa_BinaryEncoderState* pState = OpcUa_Null;
    OpcUa_Int64 iSize = 0;
    OpcUa_StatusCode uStatus = OpcUa_BinaryEncoder_EnterSize(hEncoder, OpcUa_True, piSize, &pState);

    /* A null DiagnosticInfo has size 0. */
    if (OpcUa_IsGood(uStatus) && pValue != OpcUa_Null)
    {
        /* This has a path of its own because the generated Fields function does not cover the
           inner value, which the masked function adds. The mask governs the outermost level only;
           with a mask of 0 the result is 1, for the mask byte. */
        uStatus = OpcUa_BinaryEncoder_EncodeDiagnosticInfoMasked(pState, (OpcUa_DiagnosticInfo*)pValue, uMask, &iSize);
    }
    return OpcUa_BinaryEncoder_Leave(uStatus, iSize, piSize);
}

OpcUa_StatusCode OpcUa_BinaryEncoder_LocalizedTextGetSize(OpcUa_Encoder* hEncoder,
                                                          const OpcUa_LocalizedText* pValue,
                                                          OpcUa_Byte uMask,
                                                          OpcUa_Int32* piSize)
{
    /* The mask is normally the one from OpcUa_LocalizedText_GetEncodingByte. With another mask the
       size describes what would be written under that mask, not what a regular write of the value
       produces. */
    return OpcUa_BinaryEncoder_MaskedGetSize(hEncoder, OpcUa_BinaryEncoder_EncodeLocalizedTextFields, pValue, uMask, piSize);
}

OpcUa_StatusCode OpcUa_BinaryEncoder_DataValueGetSize(OpcUa_Encoder* hEncoder,
                                                      OpcUa_DataValue* pValue,
                                                      OpcUa_Byte uMask,
                                                      OpcUa_Int32* piSize)
{
    return OpcUa_BinaryEncoder_MaskedGetSize(hEncoder, OpcUa_BinaryEncoder_EncodeDataValueFields, pValue, uMask, piSize);
}

OpcUa_StatusCode OpcUa_BinaryEncoder_ExtensionObjectGetSize(OpcUa_Encoder* hEncoder,
                                                            OpcUa_ExtensionObject* pValue,
                                                            const OpcUa_NodeId* pTypeId,
                                                            OpcUa_Int32* piSize)
{
    OpcUa_BinaryEncoderState* pState = OpcUa_Null;
    OpcUa_Int64 iSize = -1;
    OpcUa_StatusCode uStatus =
        OpcUa_BinaryEncoder_EnterSize(hEncoder, pValue != OpcUa_Null && pTypeId != OpcUa_Null, piSize, &pState);

    if (OpcUa_IsGood(uStatus))
    {
        /* The body is checked before measuring, because SizeOfExtensionObject calls the type's
           GetSize without testing it. */
        uStatus = OpcUa_BinaryEncoder_CheckBody(pValue);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The caller's pTypeId is measured, not the TypeId inside the value, and no namespace URI
           is looked up. To obtain the size of a real write, the caller has to pass the id as it
           will appear on the wire, with its final namespace index. BodySize in the value is
           updated on the way. */
        uStatus = OpcUa_BinaryEncoder_SizeOfExtensionObject(pState, pValue, pTypeId, &iSize);
    }
    return OpcUa_BinaryEncoder_Leave(uStatus, iSize, piSize);
}

/* ------------------------------------------------------------------------ */
/* Prototypes and handles                                                    */

/* ------------------------------------------------------------------------ */
/* Prototypes and handles                                                    */

OPCUA_CODECRECORD_DEFINE_LIFECYCLE(OpcUa_BinaryEncoder, OpcUa_Encoder, OpcUa_OutputStream, OpcUa_BinaryEncoder_RecordType)
