/* The decoder interface record. Every value the stack receives is read
 * through it: the generated structure types call it field by field and the
 * communication layer reads whole messages with ReadMessage.
 *
 * A decoder is a prototype (made once per channel, endpoint or one-off
 * decode) that is only opened: Open binds a copy of the record, the handle,
 * to one message's stream and message context. The handle is used by one
 * thread and closed after the message.
 *
 * Slots, in order: the implementation's state; a word no operation reads;
 * Open, Close, Delete, PushNamespace, PopNamespace; the read of each of the
 * 25 value kinds of OPCUA_CODEC_KINDS (ReadBoolean ... ReadVariant:
 * handle, field name, out value); ReadEncodeable(handle, field name, type,
 * out value); ReadEnumerated(handle, field name, enumeration type, out
 * Int32); the array read of each value kind (ReadBooleanArray ...
 * ReadVariantArray: handle, field name, out elements, out count);
 * ReadEncodeableArray(handle, field name, type, out elements, out count);
 * ReadEnumeratedArray(handle, field name, enumeration type, out elements,
 * out count); ReadMessage(handle, in/out type, out message).
 *
 * The field name is the structure member being read; it may be null. A
 * successful read leaves the value owning everything allocated for it, a
 * failed one leaves it initialised and owning nothing. */
#ifndef OPCUA_DECODER_H_
#define OPCUA_DECODER_H_

#include "opcua_codeckinds.h"
#include "opcua_messagecontext.h"
#include "opcua_stream.h"

OPCUA_BEGIN_EXTERN_C

/* An enumeration's descriptor: passed along with enumerated values, never
 * consulted by the binary encoding. */
typedef struct _OpcUa_EnumeratedType OpcUa_EnumeratedType;

typedef OpcUa_StatusCode (OpcUa_Decoder_PfnOpen)(OpcUa_Decoder* pDecoder,
                                                 OpcUa_InputStream* pStream,
                                                 OpcUa_MessageContext* pContext,
                                                 OpcUa_Decoder** phDecoder);
typedef OpcUa_StatusCode (OpcUa_Decoder_PfnClose)(OpcUa_Decoder* pDecoder, OpcUa_Decoder** phDecoder);
typedef OpcUa_Void (OpcUa_Decoder_PfnDelete)(OpcUa_Decoder** ppDecoder);
typedef OpcUa_StatusCode (OpcUa_Decoder_PfnPushNamespace)(OpcUa_Decoder* hDecoder, OpcUa_String* pNamespaceUri);
typedef OpcUa_StatusCode (OpcUa_Decoder_PfnPopNamespace)(OpcUa_Decoder* hDecoder);

#define OPCUA_DECODER_PFN_READ(xName, xType, xUnit, xInVariant, xClear)                       \
    typedef OpcUa_StatusCode (OpcUa_Decoder_PfnRead##xName)(OpcUa_Decoder * hDecoder,         \
                                                            const OpcUa_CharA* szFieldName,   \
                                                            xType* pValue);                   \
    typedef OpcUa_StatusCode (OpcUa_Decoder_PfnRead##xName##Array)(OpcUa_Decoder * hDecoder,  \
                                                                   const OpcUa_CharA* szFieldName, \
                                                                   xType** ppArray,           \
                                                                   OpcUa_Int32* piCount);
OPCUA_CODEC_KINDS(OPCUA_DECODER_PFN_READ)

typedef OpcUa_StatusCode (OpcUa_Decoder_PfnReadEncodeable)(OpcUa_Decoder* hDecoder,
                                                           const OpcUa_CharA* szFieldName,
                                                           OpcUa_EncodeableType* pType,
                                                           OpcUa_Void* pValue);
typedef OpcUa_StatusCode (OpcUa_Decoder_PfnReadEnumerated)(OpcUa_Decoder* hDecoder,
                                                           const OpcUa_CharA* szFieldName,
                                                           const OpcUa_EnumeratedType* pType,
                                                           OpcUa_Int32* pValue);
typedef OpcUa_StatusCode (OpcUa_Decoder_PfnReadEncodeableArray)(OpcUa_Decoder* hDecoder,
                                                                const OpcUa_CharA* szFieldName,
                                                                OpcUa_EncodeableType* pType,
                                                                OpcUa_Void** ppArray,
                                                                OpcUa_Int32* piCount);
typedef OpcUa_StatusCode (OpcUa_Decoder_PfnReadEnumeratedArray)(OpcUa_Decoder* hDecoder,
                                                                const OpcUa_CharA* szFieldName,
                                                                const OpcUa_EnumeratedType* pType,
                                                                OpcUa_Int32** ppArray,
                                                                OpcUa_Int32* piCount);
typedef OpcUa_StatusCode (OpcUa_Decoder_PfnReadMessage)(OpcUa_Decoder* hDecoder,
                                                        OpcUa_EncodeableType** ppType,
                                                        OpcUa_Void** ppMessage);

#define OPCUA_DECODER_SLOT_READ(xName, xType, xUnit, xInVariant, xClear) \
    OpcUa_Decoder_PfnRead##xName* Read##xName;
#define OPCUA_DECODER_SLOT_READARRAY(xName, xType, xUnit, xInVariant, xClear) \
    OpcUa_Decoder_PfnRead##xName##Array* Read##xName##Array;

struct _OpcUa_Decoder
{
    OpcUa_Void* Handle;
    OpcUa_Size DecoderType; /* 0 */
    OpcUa_Decoder_PfnOpen* Open;
    OpcUa_Decoder_PfnClose* Close;
    OpcUa_Decoder_PfnDelete* Delete;
    OpcUa_Decoder_PfnPushNamespace* PushNamespace;
    OpcUa_Decoder_PfnPopNamespace* PopNamespace;
    OPCUA_CODEC_KINDS(OPCUA_DECODER_SLOT_READ)
    OpcUa_Decoder_PfnReadEncodeable* ReadEncodeable;
    OpcUa_Decoder_PfnReadEnumerated* ReadEnumerated;
    OPCUA_CODEC_KINDS(OPCUA_DECODER_SLOT_READARRAY)
    OpcUa_Decoder_PfnReadEncodeableArray* ReadEncodeableArray;
    OpcUa_Decoder_PfnReadEnumeratedArray* ReadEnumeratedArray;
    OpcUa_Decoder_PfnReadMessage* ReadMessage;
};

/* Calls the decoder's Close on the handle; nothing when the decoder or its
 * Close is missing. */
OpcUa_Void OpcUa_Decoder_Close(OpcUa_Decoder* pDecoder, OpcUa_Decoder** phDecoder);

/* Calls the decoder's Delete, which nulls the pointer; nothing when the
 * decoder or its Delete is missing. */
OpcUa_Void OpcUa_Decoder_Delete(OpcUa_Decoder** ppDecoder);

OPCUA_END_EXTERN_C

#endif /* OPCUA_DECODER_H_ */
