/* The encoder interface record. Every value the stack sends is written
 * through it, and the same operations compute encoded sizes: the generated
 * structure types call it field by field and the communication layer writes
 * whole messages with WriteMessage.
 *
 * An encoder is a prototype (made once per channel, endpoint or one-off
 * encode) that is only opened: Open binds a copy of the record, the handle,
 * to one message's stream and message context. The handle is used by one
 * thread and closed after the message.
 *
 * Slots, in order: the implementation's state; a word no operation reads;
 * Open, Close, Delete, PushNamespace, PopNamespace; the write of each of
 * the 25 value kinds of OPCUA_CODEC_KINDS (WriteBoolean ... WriteVariant:
 * handle, field name, value, out size); WriteEncodeable(handle, field name,
 * value, type, out size); WriteEnumerated(handle, field name, value,
 * enumeration type, out size); the array write of each value kind
 * (WriteBooleanArray ... WriteVariantArray: handle, field name, elements,
 * count, out size); WriteEncodeableArray(handle, field name, elements,
 * count, type, out size); WriteEnumeratedArray(handle, field name,
 * elements, count, enumeration type, out size); WriteMessage(handle,
 * message, type). Note that writes take the value before its type, reads
 * the type before the value.
 *
 * The last argument of every write is the size: null writes the value; a
 * pointer receives the number of bytes the write would produce, and nothing
 * is written. Values are passed by reference and not changed, except that
 * writing or sizing an ExtensionObject stores its body length in BodySize. */
#ifndef OPCUA_ENCODER_H_
#define OPCUA_ENCODER_H_

#include "opcua_codeckinds.h"
#include "opcua_messagecontext.h"
#include "opcua_stream.h"

OPCUA_BEGIN_EXTERN_C

/* An enumeration's descriptor: passed along with enumerated values, never
 * consulted by the binary encoding. */
typedef struct _OpcUa_EnumeratedType OpcUa_EnumeratedType;

typedef OpcUa_StatusCode (OpcUa_Encoder_PfnOpen)(OpcUa_Encoder* pEncoder,
                                                 OpcUa_OutputStream* pStream,
                                                 OpcUa_MessageContext* pContext,
                                                 OpcUa_Encoder** phEncoder);
typedef OpcUa_StatusCode (OpcUa_Encoder_PfnClose)(OpcUa_Encoder* pEncoder, OpcUa_Encoder** phEncoder);
typedef OpcUa_Void (OpcUa_Encoder_PfnDelete)(OpcUa_Encoder** ppEncoder);
typedef OpcUa_StatusCode (OpcUa_Encoder_PfnPushNamespace)(OpcUa_Encoder* hEncoder, OpcUa_String* pNamespaceUri);
typedef OpcUa_StatusCode (OpcUa_Encoder_PfnPopNamespace)(OpcUa_Encoder* hEncoder);

#define OPCUA_ENCODER_PFN_WRITE(xName, xType, xUnit, xInVariant, xClear)                        \
    typedef OpcUa_StatusCode (OpcUa_Encoder_PfnWrite##xName)(OpcUa_Encoder * hEncoder,          \
                                                             const OpcUa_CharA* szFieldName,    \
                                                             xType* pValue,                     \
                                                             OpcUa_Int32* piSize);              \
    typedef OpcUa_StatusCode (OpcUa_Encoder_PfnWrite##xName##Array)(OpcUa_Encoder * hEncoder,   \
                                                                    const OpcUa_CharA* szFieldName, \
                                                                    xType* pArray,              \
                                                                    OpcUa_Int32 iCount,         \
                                                                    OpcUa_Int32* piSize);
OPCUA_CODEC_KINDS(OPCUA_ENCODER_PFN_WRITE)

typedef OpcUa_StatusCode (OpcUa_Encoder_PfnWriteEncodeable)(OpcUa_Encoder* hEncoder,
                                                            const OpcUa_CharA* szFieldName,
                                                            OpcUa_Void* pValue,
                                                            OpcUa_EncodeableType* pType,
                                                            OpcUa_Int32* piSize);
typedef OpcUa_StatusCode (OpcUa_Encoder_PfnWriteEnumerated)(OpcUa_Encoder* hEncoder,
                                                            const OpcUa_CharA* szFieldName,
                                                            OpcUa_Int32* pValue,
                                                            const OpcUa_EnumeratedType* pType,
                                                            OpcUa_Int32* piSize);
typedef OpcUa_StatusCode (OpcUa_Encoder_PfnWriteEncodeableArray)(OpcUa_Encoder* hEncoder,
                                                                 const OpcUa_CharA* szFieldName,
                                                                 OpcUa_Void* pArray,
                                                                 OpcUa_Int32 iCount,
                                                                 OpcUa_EncodeableType* pType,
                                                                 OpcUa_Int32* piSize);
typedef OpcUa_StatusCode (OpcUa_Encoder_PfnWriteEnumeratedArray)(OpcUa_Encoder* hEncoder,
                                                                 const OpcUa_CharA* szFieldName,
                                                                 OpcUa_Int32* pArray,
                                                                 OpcUa_Int32 iCount,
                                                                 const OpcUa_EnumeratedType* pType,
                                                                 OpcUa_Int32* piSize);
typedef OpcUa_StatusCode (OpcUa_Encoder_PfnWriteMessage)(OpcUa_Encoder* hEncoder,
                                                         OpcUa_Void* pMessage,
                                                         OpcUa_EncodeableType* pType);

#define OPCUA_ENCODER_SLOT_WRITE(xName, xType, xUnit, xInVariant, xClear) \
    OpcUa_Encoder_PfnWrite##xName* Write##xName;
#define OPCUA_ENCODER_SLOT_WRITEARRAY(xName, xType, xUnit, xInVariant, xClear) \
    OpcUa_Encoder_PfnWrite##xName##Array* Write##xName##Array;

struct _OpcUa_Encoder
{
    OpcUa_Void* Handle;
    OpcUa_Size EncoderType; /* 0 */
    OpcUa_Encoder_PfnOpen* Open;
    OpcUa_Encoder_PfnClose* Close;
    OpcUa_Encoder_PfnDelete* Delete;
    OpcUa_Encoder_PfnPushNamespace* PushNamespace;
    OpcUa_Encoder_PfnPopNamespace* PopNamespace;
    OPCUA_CODEC_KINDS(OPCUA_ENCODER_SLOT_WRITE)
    OpcUa_Encoder_PfnWriteEncodeable* WriteEncodeable;
    OpcUa_Encoder_PfnWriteEnumerated* WriteEnumerated;
    OPCUA_CODEC_KINDS(OPCUA_ENCODER_SLOT_WRITEARRAY)
    OpcUa_Encoder_PfnWriteEncodeableArray* WriteEncodeableArray;
    OpcUa_Encoder_PfnWriteEnumeratedArray* WriteEnumeratedArray;
    OpcUa_Encoder_PfnWriteMessage* WriteMessage;
};

/* Calls the encoder's Close on the handle; nothing when the encoder or its
 * Close is missing. Closing neither flushes nor closes the stream. */
OpcUa_Void OpcUa_Encoder_Close(OpcUa_Encoder* pEncoder, OpcUa_Encoder** phEncoder);

/* Calls the encoder's Delete, which nulls the pointer; nothing when the
 * encoder or its Delete is missing. */
OpcUa_Void OpcUa_Encoder_Delete(OpcUa_Encoder** ppEncoder);

OPCUA_END_EXTERN_C

#endif /* OPCUA_ENCODER_H_ */
