/* The UA Binary decoder: the stack's implementation of the decoder
 * interface (opcua_decoder.h). Every operation below is also reached
 * through the record's slots; the generated structure types and the
 * communication layer call it only that way.
 *
 * Reads check, in this order: a null handle or output (BadInvalidArgument);
 * a handle that is not a binary decoder's, or whose slot does not hold the
 * operation called (BadInvalidArgument); a prototype rather than an open
 * handle (BadInvalidState). A failed read leaves its value initialised and
 * owning nothing, and the stream wherever the failing read left it.
 *
 * What the decoder refuses from a peer:
 * - strings, byte strings and arrays above the context's limits, and
 *   lengths or counts below -1 (BadEncodingLimitsExceeded for strings,
 *   byte strings and encodeable or enumerated arrays, BadDecodingError for
 *   arrays of the value kinds), checked before anything is allocated;
 * - arrays whose elements would take more memory than MaxMessageLength;
 * - a message that would make it allocate more than its memory budget
 *   (OpcUa_BinaryDecoder_MemoryBudget below; BadEncodingLimitsExceeded),
 *   each block counted with OPCUA_BINARYDECODER_BLOCK_OVERHEAD beside it;
 *   on a stream that cannot say what is left, MaxMessageLength stands for
 *   the length (and nothing is bounded that way when it is 0);
 * - a NodeId encoding other than the six forms (BadDecodingError);
 * - nesting of Variant, DataValue, DiagnosticInfo and ExtensionObject
 *   values deeper than OPCUA_BINARYDECODER_MAX_DEPTH (BadDecodingError);
 * - a matrix whose dimensions are missing, negative or do not multiply to
 *   its element count (BadDecodingError);
 * - an ExtensionObject body of a known type that reads past its stated
 *   length (BadDecodingError); what such a type leaves unread of its body
 *   is skipped.
 * Short input is BadNotSupported inside a fixed-size value,
 * BadDecodingError inside the bytes of a String or ByteString and
 * BadExpectedStreamToBlock inside a Guid or ExtensionObject body; a failing
 * stream Read is passed on unchanged.
 *
 * On a memory stream the decoder reads the stream's buffer in place
 * wherever it holds a whole value; everything else goes through the
 * stream's Read, so the results are the same on any stream. */
#ifndef OPCUA_BINARYDECODER_H_
#define OPCUA_BINARYDECODER_H_

#include "opcua_decoder.h"

OPCUA_BEGIN_EXTERN_C

/* Nesting levels of Variant, DataValue, DiagnosticInfo and ExtensionObject
 * values a message may use. */
#define OPCUA_BINARYDECODER_MAX_DEPTH 100u

/* What one message may make the decoder allocate. Most values take at most
 * OPCUA_BINARYDECODER_MEMORY_PER_BYTE bytes for each of theirs; small
 * values in arrays take more: an empty DataValue 56 bytes for its one on
 * the wire, one holding a null ExtensionObject (boxed in its Variant) 152
 * for five. So each of the first OPCUA_BINARYDECODER_ALLOWANCE_ARRAYS x
 * MaxArrayLength bytes of a message (the limit counting as 65,536 when the
 * context sets none) may take the costliest such element besides: a
 * message of a few arrays of the array limit of such values (four of the
 * costliest, seven of empty DataValues) is decoded, while megabytes of tiny
 * values are refused at 16 times their length plus about 20 MB. The fixed
 * allowance covers what a value takes beyond the bytes left when its first
 * block is taken (its length has been read by then). Each block counts
 * with what the allocator keeps beside it. */
#define OPCUA_BINARYDECODER_MEMORY_PER_BYTE 16u
#define OPCUA_BINARYDECODER_MEMORY_ALLOWANCE (64u * 1024u)
#define OPCUA_BINARYDECODER_BLOCK_OVERHEAD 16u
#define OPCUA_BINARYDECODER_ALLOWANCE_ARRAYS 2u
#define OPCUA_BINARYDECODER_DEFAULT_ARRAY_LENGTH 65536u
#define OPCUA_BINARYDECODER_COSTLIEST_ELEMENT \
    (sizeof(OpcUa_DataValue) + sizeof(OpcUa_ExtensionObject) + OPCUA_BINARYDECODER_BLOCK_OVERHEAD)

/* The memory budget of a message of uLength bytes under the context's
 * array limit (0: none). */
static inline OpcUa_UInt64 OpcUa_BinaryDecoder_MemoryBudget(OpcUa_UInt32 uLength, OpcUa_Int32 iMaxArrayLength)
{
    OpcUa_UInt64 uArrayLength = iMaxArrayLength > 0 ? (OpcUa_UInt64)iMaxArrayLength
                                                    : OPCUA_BINARYDECODER_DEFAULT_ARRAY_LENGTH;
    OpcUa_UInt64 uBoxed = OPCUA_BINARYDECODER_ALLOWANCE_ARRAYS * uArrayLength;

    if (uBoxed > uLength)
    {
        uBoxed = uLength;
    }
    return (OpcUa_UInt64)uLength * OPCUA_BINARYDECODER_MEMORY_PER_BYTE +
           uBoxed * OPCUA_BINARYDECODER_COSTLIEST_ELEMENT + OPCUA_BINARYDECODER_MEMORY_ALLOWANCE;
}

/* A prototype, closed, for Open only. */
OpcUa_StatusCode OpcUa_BinaryDecoder_Create(OpcUa_Decoder** ppDecoder);

/* A handle reading from the stream under the context; both stay the
 * caller's. Opening a handle gives BadInvalidState. */
OpcUa_StatusCode OpcUa_BinaryDecoder_Open(OpcUa_Decoder* pDecoder,
                                          OpcUa_InputStream* pStream,
                                          OpcUa_MessageContext* pContext,
                                          OpcUa_Decoder** phDecoder);

/* Frees the handle and nulls it; the stream is left open. */
OpcUa_StatusCode OpcUa_BinaryDecoder_Close(OpcUa_Decoder* pDecoder, OpcUa_Decoder** phDecoder);

/* Frees the prototype and nulls it; nothing for null. */
OpcUa_Void OpcUa_BinaryDecoder_Delete(OpcUa_Decoder** ppDecoder);

/* Namespaces play no part in the binary encoding: both return Good. */
OpcUa_StatusCode OpcUa_BinaryDecoder_PushNamespace(OpcUa_Decoder* hDecoder, OpcUa_String* pNamespaceUri);
OpcUa_StatusCode OpcUa_BinaryDecoder_PopNamespace(OpcUa_Decoder* hDecoder);

/* OpcUa_BinaryDecoder_Read<Kind> and OpcUa_BinaryDecoder_Read<Kind>Array
 * for each kind of OPCUA_CODEC_KINDS. An array count of -1 leaves a null
 * element pointer and count -1, a count of 0 a null pointer and count 0. */
#define OPCUA_BINARYDECODER_DECLARE_READ(xName, xType, xUnit, xInVariant, xClear) \
    OpcUa_Decoder_PfnRead##xName OpcUa_BinaryDecoder_Read##xName;                  \
    OpcUa_Decoder_PfnRead##xName##Array OpcUa_BinaryDecoder_Read##xName##Array;
OPCUA_CODEC_KINDS(OPCUA_BINARYDECODER_DECLARE_READ)

/* The type's Initialize, then its Decode with this handle (and its Clear
 * when that fails). */
OpcUa_Decoder_PfnReadEncodeable OpcUa_BinaryDecoder_ReadEncodeable;

/* An Int32, not checked against the enumeration. */
OpcUa_Decoder_PfnReadEnumerated OpcUa_BinaryDecoder_ReadEnumerated;

/* A block of *piCount records of the type's AllocationSize; count -1 gives
 * a null pointer and count 0, count 0 an empty block. */
OpcUa_Decoder_PfnReadEncodeableArray OpcUa_BinaryDecoder_ReadEncodeableArray;
OpcUa_Decoder_PfnReadEnumeratedArray OpcUa_BinaryDecoder_ReadEnumeratedArray;

/* A message: its type id (numeric, namespace 0, else BadNotSupported), then
 * its body. The type the caller expects (*ppType, may be null) is taken
 * when its binary encoding id matches; otherwise the context's known types
 * are searched (BadNotFound). On success *ppType is the message's type and
 * *ppMessage a new object of it, to be released with
 * OpcUa_EncodeableObject_Delete; on failure both are null. */
OpcUa_Decoder_PfnReadMessage OpcUa_BinaryDecoder_ReadMessage;

OPCUA_END_EXTERN_C

#endif /* OPCUA_BINARYDECODER_H_ */
