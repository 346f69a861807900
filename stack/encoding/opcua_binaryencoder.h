/* The UA Binary encoder: the stack's implementation of the encoder
 * interface (opcua_encoder.h), with the size of every value computed by the
 * same operations. The generated structure types and the communication
 * layer reach it only through the record's slots.
 *
 * Writes check, in this order: a null handle or value (BadInvalidArgument;
 * array writes take a null element pointer); a handle that is not a binary
 * encoder's, or whose slot does not hold the operation called
 * (BadInvalidArgument); a prototype rather than an open handle
 * (BadInvalidState), in size mode too.
 *
 * The writer's choices: the smallest NodeId form that holds the identifier;
 * masks that leave out what is absent (an index of -1, a null string, a
 * Good status, a zero timestamp); a matrix as its elements, then its
 * dimensions. Only the array length limit of the context applies to
 * writing (BadEncodingError, with the count already written). The length
 * before an ExtensionObject body is always computed from the body as it is
 * now and stored in BodySize; a stored BodySize is never trusted. A failed
 * write leaves in the stream what was written before it.
 *
 * On a memory stream the encoder writes into the stream's buffer in place
 * wherever it has room for a whole value; everything else, growing the
 * buffer included, goes through the stream's Write, so the results are the
 * same on any stream. */
#ifndef OPCUA_BINARYENCODER_H_
#define OPCUA_BINARYENCODER_H_

#include "opcua_encoder.h"

OPCUA_BEGIN_EXTERN_C

/* A prototype, closed, for Open only. */
OpcUa_StatusCode OpcUa_BinaryEncoder_Create(OpcUa_Encoder** ppEncoder);

/* A handle writing to the stream under the context; both stay the caller's.
 * Opening a handle gives BadInvalidState. */
OpcUa_StatusCode OpcUa_BinaryEncoder_Open(OpcUa_Encoder* pEncoder,
                                          OpcUa_OutputStream* pStream,
                                          OpcUa_MessageContext* pContext,
                                          OpcUa_Encoder** phEncoder);

/* Frees the handle and nulls it; the stream is neither flushed nor closed. */
OpcUa_StatusCode OpcUa_BinaryEncoder_Close(OpcUa_Encoder* pEncoder, OpcUa_Encoder** phEncoder);

/* Frees the prototype and nulls it; nothing for null. */
OpcUa_Void OpcUa_BinaryEncoder_Delete(OpcUa_Encoder** ppEncoder);

/* Namespaces play no part in the binary encoding: both return Good. */
OpcUa_StatusCode OpcUa_BinaryEncoder_PushNamespace(OpcUa_Encoder* hEncoder, OpcUa_String* pNamespaceUri);
OpcUa_StatusCode OpcUa_BinaryEncoder_PopNamespace(OpcUa_Encoder* hEncoder);

/* OpcUa_BinaryEncoder_Write<Kind> and OpcUa_BinaryEncoder_Write<Kind>Array
 * for each kind of OPCUA_CODEC_KINDS. An array count of 0 or less is
 * written alone and unchanged (-1 a null array, 0 an empty one); a positive
 * count needs elements (BadInvalidArgument). */
#define OPCUA_BINARYENCODER_DECLARE_WRITE(xName, xType, xUnit, xInVariant, xClear) \
    OpcUa_Encoder_PfnWrite##xName OpcUa_BinaryEncoder_Write##xName;                 \
    OpcUa_Encoder_PfnWrite##xName##Array OpcUa_BinaryEncoder_Write##xName##Array;
OPCUA_CODEC_KINDS(OPCUA_BINARYENCODER_DECLARE_WRITE)

/* The type's GetSize in size mode, its Encode otherwise; no prefix. */
OpcUa_Encoder_PfnWriteEncodeable OpcUa_BinaryEncoder_WriteEncodeable;

/* An Int32, not checked against the enumeration. */
OpcUa_Encoder_PfnWriteEnumerated OpcUa_BinaryEncoder_WriteEnumerated;

/* A null element pointer is written as -1 whatever the count; otherwise the
 * count unchanged and the elements. No array length limit applies. */
OpcUa_Encoder_PfnWriteEncodeableArray OpcUa_BinaryEncoder_WriteEncodeableArray;
OpcUa_Encoder_PfnWriteEnumeratedArray OpcUa_BinaryEncoder_WriteEnumeratedArray;

/* The type's binary encoding id as a NodeId of namespace 0, then the
 * message. A type of another namespace gives BadNotSupported. */
OpcUa_Encoder_PfnWriteMessage OpcUa_BinaryEncoder_WriteMessage;

/* The bytes WriteMessage would write for the message, worked out by the
 * same walk without writing: what a sender holds to the peer's message size
 * before the first byte goes out. Sets *piSize to -1 first and leaves it
 * there on failure; 2 GiB or more is BadEncodingLimitsExceeded. */
OpcUa_StatusCode OpcUa_BinaryEncoder_GetMessageSize(OpcUa_Encoder* hEncoder,
                                                    OpcUa_Void* pMessage,
                                                    OpcUa_EncodeableType* pType,
                                                    OpcUa_Int32* piSize);

/* The encoding bytes the writer chooses; 0 for a null value. */
OpcUa_Byte OpcUa_NodeId_GetEncodingByte(const OpcUa_NodeId* pValue);
OpcUa_Byte OpcUa_DiagnosticInfo_GetEncodingByte(const OpcUa_DiagnosticInfo* pValue);
OpcUa_Byte OpcUa_LocalizedText_GetEncodingByte(const OpcUa_LocalizedText* pValue);
OpcUa_Byte OpcUa_DataValue_GetEncodingByte(const OpcUa_DataValue* pValue);

/* Encoded sizes of values under the given encoding byte or mask, on an open
 * handle. Each sets *piSize to -1 first and leaves it there on failure. A
 * null DiagnosticInfo has size 0. ExtensionObjectGetSize takes the TypeId
 * as it will be written and stores the body length in BodySize. */
OpcUa_StatusCode OpcUa_BinaryEncoder_NodeIdGetSize(OpcUa_Encoder* hEncoder,
                                                   const OpcUa_NodeId* pValue,
                                                   OpcUa_Byte uEncoding,
                                                   OpcUa_Int32* piSize);
OpcUa_StatusCode OpcUa_BinaryEncoder_DiagnosticInfoGetSize(OpcUa_Encoder* hEncoder,
                                                           const OpcUa_DiagnosticInfo* pValue,
                                                           OpcUa_Byte uMask,
                                                           OpcUa_Int32* piSize);
OpcUa_StatusCode OpcUa_BinaryEncoder_LocalizedTextGetSize(OpcUa_Encoder* hEncoder,
                                                          const OpcUa_LocalizedText* pValue,
                                                          OpcUa_Byte uMask,
                                                          OpcUa_Int32* piSize);
OpcUa_StatusCode OpcUa_BinaryEncoder_DataValueGetSize(OpcUa_Encoder* hEncoder,
                                                      OpcUa_DataValue* pValue,
                                                      OpcUa_Byte uMask,
                                                      OpcUa_Int32* piSize);
OpcUa_StatusCode OpcUa_BinaryEncoder_ExtensionObjectGetSize(OpcUa_Encoder* hEncoder,
                                                            OpcUa_ExtensionObject* pValue,
                                                            const OpcUa_NodeId* pTypeId,
                                                            OpcUa_Int32* piSize);

OPCUA_END_EXTERN_C

#endif /* OPCUA_BINARYENCODER_H_ */
