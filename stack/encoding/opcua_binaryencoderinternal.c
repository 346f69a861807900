/*
 * Converts numbers, strings, byte strings, timestamps and GUIDs between their in-memory form and
 * their bytes on a stream. Fixed-size numbers are the base: the other codecs write or read their
 * length prefix and fields through them and move raw bytes directly. Reads of raw bytes go through
 * OpcUa_Binary_ReadBytes, where the caller picks the status for a short read. Counted values are
 * read length first, then into a freshly allocated block that ends up owned by the decoded value.
 * Nothing is kept between calls, and a failing call does not rewind the stream.
 */
#include "opcua_binaryencoderinternal.h"

#include <string.h>

#include "opcua_core.h"

/* Fills pBuffer with exactly uCount bytes or fails; after a failure the buffer may be partly
   filled. */
OpcUa_StatusCode OpcUa_Binary_ReadBytes(OpcUa_InputStream* pStream,
                                        OpcUa_Byte* pBuffer,
                                        OpcUa_UInt32 uCount,
                                        OpcUa_StatusCode uShortStatus)
{
    /* This goes in as the count wanted and comes back as the count delivered. With 4 asked for and
       2 delivered, a read that is not bad still ends in uShortStatus. */
    OpcUa_UInt32 uDelivered = uCount;
    OpcUa_StatusCode uStatus = OpcUa_Stream_Read(pStream, pBuffer, &uDelivered, OpcUa_Null, OpcUa_Null);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    return uDelivered < uCount ? uShortStatus : OpcUa_Good;
}

/* The wire form is built in a local copy whose sizeof is the encoded size, so each type must be as
   wide in memory as on the wire. The decoder zeroes *pValue before reading, so a failed read
   leaves 0 and not a stale number. A stream that ends early gives BadNotSupported here, a status
   the composite decoders below pass on. */
#define OPCUA_BINARY_DEFINE_NUMBER_CODEC(xName)                                                   \
    OpcUa_StatusCode OpcUa_##xName##_BinaryEncode(OpcUa_##xName value, OpcUa_OutputStream* pStream) \
    {                                                                                             \
        OpcUa_##xName wire;                                                                       \
                                                                                                  \
        if (pStream == OpcUa_Null)                                                                \
        {                                                                                         \
            return OpcUa_BadInvalidArgument;                                                      \
        }                                                                                         \
        OpcUa_##xName##_P_NativeToWire(&wire, &value);                                            \
        return OpcUa_Stream_Write(pStream, (const OpcUa_Byte*)&wire, (OpcUa_UInt32)sizeof(wire)); \
    }                                                                                             \
    OpcUa_StatusCode OpcUa_##xName##_BinaryDecode(OpcUa_##xName* pValue, OpcUa_InputStream* pStream) \
    {                                                                                             \
        OpcUa_##xName wire;                                                                       \
        OpcUa_StatusCode uStatus = OpcUa_Good;                                                    \
                                                                                                  \
        if (pValue == OpcUa_Null || pStream == OpcUa_Null)                                        \
        {                                                                                         \
            return OpcUa_BadInvalidArgument;                                                      \
        }                                                                                         \
        memset(pValue, 0, sizeof(*pValue));                                                       \
        uStatus = OpcUa_Binary_ReadBytes(pStream, (OpcUa_Byte*)&wire, (OpcUa_UInt32)sizeof(wire), \
                                         OpcUa_BadNotSupported);                                  \
        if (OpcUa_IsBad(uStatus))                                                                 \
        {                                                                                         \
            return uStatus;                                                                       \
        }                                                                                         \
        OpcUa_##xName##_P_WireToNative(pValue, &wire);                                            \
        return OpcUa_Good;                                                                        \
    }

/* xName is pasted into the type, both codec names and the _P_NativeToWire and _P_WireToNative
   conversions, so a new list entry needs all of those to exist. */
OPCUA_BINARY_NUMBERS(OPCUA_BINARY_DEFINE_NUMBER_CODEC)

OpcUa_StatusCode OpcUa_String_BinaryEncode(const OpcUa_String* pValue, OpcUa_OutputStream* pStream)
{
    OpcUa_UInt32 uSize = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pValue == OpcUa_Null || pStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* A null string is the length -1 alone. A non-null string of size 0 is written as length 0,
       which keeps the two apart for the reader. */
    if (OpcUa_String_IsNull(pValue))
    {
        return OpcUa_Int32_BinaryEncode(-1, pStream);
    }
    uSize = OpcUa_String_StrSize(pValue);
    /* The size is unsigned but the prefix is signed: 0x80000000 would go out as a negative length.
       The check comes before the first write, so a refused string leaves nothing in the stream. */
    if (uSize > (OpcUa_UInt32)OpcUa_Int32_Max)
    {
        return OpcUa_BadEncodingLimitsExceeded;
    }
    uStatus = OpcUa_Int32_BinaryEncode((OpcUa_Int32)uSize, pStream);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* The count is the one in the prefix, without a terminator: "abc" takes 4 + 3 = 7 bytes. */
    return OpcUa_Stream_Write(pStream, (const OpcUa_Byte*)OpcUa_String_GetRawString(pValue), uSize);
}

/* The low half must go first: the eight bytes then equal one little-endian 64-bit integer. Low 1
   and high 2 give 01 00 00 00 02 00 00 00. */
OpcUa_StatusCode OpcUa_DateTime_BinaryEncode(const OpcUa_DateTime* pValue, OpcUa_OutputStream* pStream)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pValue == OpcUa_Null || pStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_UInt32_BinaryEncode(pValue->dwLowDateTime, pStream);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    return OpcUa_UInt32_BinaryEncode(pValue->dwHighDateTime, pStream);
}

/* Writes 4 + 2 + 2 + 8 = 16 bytes. The first three fields are numbers and take wire byte order;
   Data4 is a byte array and goes out as stored. */
OpcUa_StatusCode OpcUa_Guid_BinaryEncode(const OpcUa_Guid* pValue, OpcUa_OutputStream* pStream)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pValue == OpcUa_Null || pStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_UInt32_BinaryEncode(pValue->Data1, pStream);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_UInt16_BinaryEncode(pValue->Data2, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_UInt16_BinaryEncode(pValue->Data3, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Stream_Write(pStream, pValue->Data4, (OpcUa_UInt32)sizeof(pValue->Data4));
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_ByteString_BinaryEncode(const OpcUa_ByteString* pValue, OpcUa_OutputStream* pStream)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pValue == OpcUa_Null || pStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Either sign of null is enough: Length 5 with null Data is written as -1. An empty value
       therefore needs Length 0 and a non-null Data. */
    if (pValue->Length < 0 || pValue->Data == OpcUa_Null)
    {
        return OpcUa_Int32_BinaryEncode(-1, pStream);
    }
    uStatus = OpcUa_Int32_BinaryEncode(pValue->Length, pStream);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    return OpcUa_Stream_Write(pStream, pValue->Data, (OpcUa_UInt32)pValue->Length);
}

/* Good does not imply a block: a length of -1 gives Good with *ppData null, so callers check both.
   A uMaxLength of 0 means no limit; with a limit of 10, length 10 passes and gets 11 bytes, while
   11 is refused. The 1 is added in OpcUa_Size because the largest OpcUa_Int32 would overflow. */
OpcUa_StatusCode OpcUa_Binary_AllocCounted(OpcUa_Int32 iLength, OpcUa_UInt32 uMaxLength, OpcUa_Byte** ppData)
{
    *ppData = OpcUa_Null;
    if (iLength == -1)
    {
        return OpcUa_Good;
    }
    /* A length below -1 is refused whether a limit is set or not: taken as a
     * size it would ask for gigabytes. */
    if (iLength < -1 || (uMaxLength != 0 && (OpcUa_UInt32)iLength > uMaxLength))
    {
        return OpcUa_BadEncodingLimitsExceeded;
    }
    /* An empty value still gets a block, which tells it from a null one. */
    *ppData = OpcUa_Memory_Alloc((OpcUa_Size)iLength + 1);
    return *ppData == OpcUa_Null ? OpcUa_BadOutOfMemory : OpcUa_Good;
}

/* Takes over pData, which must have iLength + 1 writable bytes. A failed attach frees it here, so
   the caller must not use or free it after the call. A null pData leaves *pValue untouched, so the
   caller must have initialized it already. */
OpcUa_StatusCode OpcUa_String_P_TakeCounted(OpcUa_String* pValue, OpcUa_Byte* pData, OpcUa_Int32 iLength)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pData == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    /* The spare byte from OpcUa_Binary_AllocCounted holds the terminator: for length 3 this is
       pData[3]. */
    pData[iLength] = 0;
    /* The length is given, so a zero byte inside the text does not cut it. */
    uStatus = OpcUa_String_AttachToString((OpcUa_CharA*)pData, (OpcUa_UInt32)iLength, OpcUa_False, OpcUa_True, pValue);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Memory_Free(pData);
        OpcUa_String_Clear(pValue);
    }
    return uStatus;
}

/* Gives the caller a block to own, or null with length -1 for a null value and for every failure.
   iLength has already been read; only the bytes that follow it are fetched here. */
OpcUa_StatusCode OpcUa_Binary_ReadCounted(OpcUa_InputStream* pStream,
                                          OpcUa_Int32 iLength,
                                          OpcUa_UInt32 uMaxLength,
                                          OpcUa_Binary_PfnTake* pfnTake,
                                          OpcUa_Void* pTakeState,
                                          OpcUa_Byte** ppData,
                                          OpcUa_Int32* piLength)
{
    OpcUa_Byte* pData = OpcUa_Null;
    const OpcUa_Byte* pBytes = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Binary_AllocCounted(iLength, uMaxLength, &pData);

    *ppData = OpcUa_Null;
    *piLength = -1;
    /* A null value leaves here with Good, its outputs already set to null and -1. */
    if (OpcUa_IsBad(uStatus) || pData == OpcUa_Null)
    {
        return uStatus;
    }
    /* Length 0 reads nothing but keeps its block, so the result is empty and not null. */
    if (iLength > 0)
    {
        /* The optional pfnTake is asked first and must return at least iLength readable bytes, or
           null to have the stream read instead. Its bytes are copied, so the result does not
           depend on the lifetime of its buffer. */
        pBytes = pfnTake != OpcUa_Null ? pfnTake(pTakeState, (OpcUa_UInt32)iLength) : OpcUa_Null;
        if (pBytes != OpcUa_Null)
        {
            memcpy(pData, pBytes, (OpcUa_Size)iLength);
        }
        else
        {
            uStatus = OpcUa_Binary_ReadBytes(pStream, pData, (OpcUa_UInt32)iLength, OpcUa_BadDecodingError);
        }
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* The outputs still hold null and -1, so the caller has nothing to free. */
        OpcUa_Memory_Free(pData);
        return uStatus;
    }
    *ppData = pData;
    *piLength = iLength;
    return OpcUa_Good;
}

/* The length and bytes that Strings and ByteStrings share. */
static OpcUa_StatusCode OpcUa_Binary_DecodeCountedBytes(OpcUa_InputStream* pStream,
                                                        OpcUa_UInt32 uMaxLength,
                                                        OpcUa_Byte** ppData,
                                                        OpcUa_Int32* piLength)
{
    OpcUa_Int32 iLength = 0;
    OpcUa_StatusCode uStatus = OpcUa_Int32_BinaryDecode(&iLength, pStream);

    *ppData = OpcUa_Null;
    *piLength = -1;
    /* The outputs are reset before this test, so a failed length read also leaves them null and
       -1. No pfnTake is given, so the bytes come from the stream. */
    return OpcUa_IsBad(uStatus)
               ? uStatus
               : OpcUa_Binary_ReadCounted(pStream, iLength, uMaxLength, OpcUa_Null, OpcUa_Null, ppData, piLength);
}

OpcUa_StatusCode OpcUa_String_BinaryDecode(OpcUa_String* pValue, OpcUa_UInt32 uMaxLength, OpcUa_InputStream* pStream)
{
    OpcUa_Byte* pData = OpcUa_Null;
    OpcUa_Int32 iLength = -1;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pValue == OpcUa_Null || pStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Needed before the read: on a failure, or a length of -1, nothing later stores a value in the
       string. */
    OpcUa_String_Initialize(pValue);
    uStatus = OpcUa_Binary_DecodeCountedBytes(pStream, uMaxLength, &pData, &iLength);
    return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_String_P_TakeCounted(pValue, pData, iLength);
}

OpcUa_StatusCode OpcUa_ByteString_BinaryDecode(OpcUa_ByteString* pValue,
                                               OpcUa_UInt32 uMaxLength,
                                               OpcUa_InputStream* pStream)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pValue == OpcUa_Null || pStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_ByteString_Initialize(pValue);
    /* Decodes straight into the fields, so the block becomes the value's own without a copy.
       Length 0 gives a non-null Data, which OpcUa_ByteString_BinaryEncode writes back as 0 and not
       as -1. */
    uStatus = OpcUa_Binary_DecodeCountedBytes(pStream, uMaxLength, &pValue->Data, &pValue->Length);
    if (OpcUa_IsBad(uStatus))
    {
        /* No block is lost by this reset, since Data is already null after a failure. */
        OpcUa_ByteString_Initialize(pValue);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_DateTime_BinaryDecode(OpcUa_DateTime* pValue, OpcUa_InputStream* pStream)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pValue == OpcUa_Null || pStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    memset(pValue, 0, sizeof(*pValue));
    uStatus = OpcUa_UInt32_BinaryDecode(&pValue->dwLowDateTime, pStream);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_UInt32_BinaryDecode(&pValue->dwHighDateTime, pStream);
    }
    /* If only the high half fails, the low half is already stored; clearing both keeps a half-read
       timestamp from reaching the caller. */
    if (OpcUa_IsBad(uStatus))
    {
        memset(pValue, 0, sizeof(*pValue));
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_Guid_BinaryDecode(OpcUa_Guid* pValue, OpcUa_InputStream* pStream)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pValue == OpcUa_Null || pStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    memset(pValue, 0, sizeof(*pValue));
    uStatus = OpcUa_UInt32_BinaryDecode(&pValue->Data1, pStream);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_UInt16_BinaryDecode(&pValue->Data2, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_UInt16_BinaryDecode(&pValue->Data3, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The status of a short read depends on where the data ends. With 10 bytes left it is
           BadExpectedStreamToBlock from here; with 6, Data3 finds nothing and gives
           BadNotSupported, unless the stream itself reports an error. */
        uStatus = OpcUa_Binary_ReadBytes(pStream, pValue->Data4, (OpcUa_UInt32)sizeof(pValue->Data4),
                                         OpcUa_BadExpectedStreamToBlock);
    }
    /* All or nothing: fields read before the failure are cleared again. */
    if (OpcUa_IsBad(uStatus))
    {
        memset(pValue, 0, sizeof(*pValue));
    }
    return uStatus;
}
