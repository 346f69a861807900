/* Primitive UA Binary codecs: one value straight to or from a stream. The
 * binary encoder and decoder are built on them, and transports call them
 * for their own headers (a message size, an endpoint URL with a limit of
 * its own, a certificate).
 *
 * Encode, for each T of OPCUA_BINARY_NUMBERS:
 *   OpcUa_T_BinaryEncode(value, stream): one Write of the value's 1, 2, 4 or
 *   8 bytes.
 * Decode, for each such T:
 *   OpcUa_T_BinaryDecode(out value, stream): one Read of that many bytes. A
 *   failing Read is returned unchanged, fewer bytes than asked give
 *   BadNotSupported; the value is 0 after any failure.
 *
 * Null arguments give BadInvalidArgument before anything is read or
 * written; a failing Write is returned unchanged. */
#ifndef OPCUA_BINARYENCODERINTERNAL_H_
#define OPCUA_BINARYENCODERINTERNAL_H_

#include "opcua_binaryconversion.h"
#include "opcua_builtintypes.h"
#include "opcua_stream.h"

OPCUA_BEGIN_EXTERN_C

#define OPCUA_BINARY_DECLARE_NUMBER_CODEC(xName)                                                  \
    OpcUa_StatusCode OpcUa_##xName##_BinaryEncode(OpcUa_##xName value, OpcUa_OutputStream* pStream); \
    OpcUa_StatusCode OpcUa_##xName##_BinaryDecode(OpcUa_##xName* pValue, OpcUa_InputStream* pStream);

OPCUA_BINARY_NUMBERS(OPCUA_BINARY_DECLARE_NUMBER_CODEC)

/* Int32 byte length and the bytes; a null string is length -1 alone, an
 * empty one length 0. */
OpcUa_StatusCode OpcUa_String_BinaryEncode(const OpcUa_String* pValue, OpcUa_OutputStream* pStream);

/* The low half, then the high half (a little-endian Int64). */
OpcUa_StatusCode OpcUa_DateTime_BinaryEncode(const OpcUa_DateTime* pValue, OpcUa_OutputStream* pStream);

/* Data1, Data2, Data3, then the eight bytes of Data4. */
OpcUa_StatusCode OpcUa_Guid_BinaryEncode(const OpcUa_Guid* pValue, OpcUa_OutputStream* pStream);

/* Int32 length and the bytes; -1 alone when the length is negative or there
 * is no data. */
OpcUa_StatusCode OpcUa_ByteString_BinaryEncode(const OpcUa_ByteString* pValue, OpcUa_OutputStream* pStream);

/* A String of at most uMaxLength bytes (0: no limit). Length -1 is the null
 * string; a longer one, and any length below -1, gives
 * BadEncodingLimitsExceeded before a byte of it is read; fewer bytes than
 * the length give BadDecodingError. The string owns its bytes and a
 * terminating zero; after a failure it is null. */
OpcUa_StatusCode OpcUa_String_BinaryDecode(OpcUa_String* pValue, OpcUa_UInt32 uMaxLength, OpcUa_InputStream* pStream);

/* Short input in either half gives BadNotSupported; 0 after a failure. */
OpcUa_StatusCode OpcUa_DateTime_BinaryDecode(OpcUa_DateTime* pValue, OpcUa_InputStream* pStream);

/* Short input in Data1 to Data3 gives BadNotSupported, in Data4
 * BadExpectedStreamToBlock; all zero after a failure. */
OpcUa_StatusCode OpcUa_Guid_BinaryDecode(OpcUa_Guid* pValue, OpcUa_InputStream* pStream);

/* As the String, without a terminator: length 0 is an empty ByteString
 * (data present), -1 the null one. */
OpcUa_StatusCode OpcUa_ByteString_BinaryDecode(OpcUa_ByteString* pValue,
                                               OpcUa_UInt32 uMaxLength,
                                               OpcUa_InputStream* pStream);

/* What follows the Int32 length of a String or ByteString: no block for -1;
 * BadEncodingLimitsExceeded for a length below -1 or above uMaxLength (0:
 * no limit); otherwise a block of length + 1 bytes, room for a String's
 * terminator (BadOutOfMemory without one). */
OpcUa_StatusCode OpcUa_Binary_AllocCounted(OpcUa_Int32 iLength, OpcUa_UInt32 uMaxLength, OpcUa_Byte** ppData);

/* Offers uCount bytes in place, or null when the caller is to read them
 * from the stream. */
typedef const OpcUa_Byte*(OpcUa_Binary_PfnTake)(OpcUa_Void* pTakeState, OpcUa_UInt32 uCount);

/* The bytes after a String's or ByteString's length: a block from
 * OpcUa_Binary_AllocCounted holding them, taken through pfnTake where it
 * offers them (it may be null) and read from the stream otherwise, where
 * fewer than the length give BadDecodingError, as any value running past
 * its message does. *ppData is null and
 * *piLength -1 for length -1 and after a failure. */
OpcUa_StatusCode OpcUa_Binary_ReadCounted(OpcUa_InputStream* pStream,
                                          OpcUa_Int32 iLength,
                                          OpcUa_UInt32 uMaxLength,
                                          OpcUa_Binary_PfnTake* pfnTake,
                                          OpcUa_Void* pTakeState,
                                          OpcUa_Byte** ppData,
                                          OpcUa_Int32* piLength);

/* The initialised string takes over a block from OpcUa_Binary_AllocCounted
 * holding iLength bytes, and stays null for no block. On failure the block
 * is freed and the string null. */
OpcUa_StatusCode OpcUa_String_P_TakeCounted(OpcUa_String* pValue, OpcUa_Byte* pData, OpcUa_Int32 iLength);

/* One Read of exactly uCount bytes: a failing Read is returned unchanged,
 * fewer bytes give uShortStatus. */
OpcUa_StatusCode OpcUa_Binary_ReadBytes(OpcUa_InputStream* pStream,
                                        OpcUa_Byte* pBuffer,
                                        OpcUa_UInt32 uCount,
                                        OpcUa_StatusCode uShortStatus);

OPCUA_END_EXTERN_C

#endif /* OPCUA_BINARYENCODERINTERNAL_H_ */
