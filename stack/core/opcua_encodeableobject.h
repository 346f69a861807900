/* One object of a described type: created, deleted, carried in an
 * ExtensionObject, and encoded to or decoded from a stream in UA Binary. */
#ifndef OPCUA_ENCODEABLEOBJECT_H_
#define OPCUA_ENCODEABLEOBJECT_H_

#include "opcua_builtintypes.h"
#include "opcua_messagecontext.h"
#include "opcua_stream.h"

OPCUA_BEGIN_EXTERN_C

/* AllocationSize bytes run through the type's Initialize. */
OpcUa_StatusCode OpcUa_EncodeableObject_Create(OpcUa_EncodeableType* pType, OpcUa_Void** ppObject);

/* Runs the type's Clear (when a type is given), frees the object and nulls
 * the pointer. */
OpcUa_Void OpcUa_EncodeableObject_Delete(OpcUa_EncodeableType* pType, OpcUa_Void** ppObject);

/* Initialises the ExtensionObject and gives it a new object of the type as
 * its body; *ppObject is that object, for the caller to fill. */
OpcUa_StatusCode OpcUa_EncodeableObject_CreateExtension(OpcUa_EncodeableType* pType,
                                                        OpcUa_ExtensionObject* pExtension,
                                                        OpcUa_Void** ppObject);

/* Decodes a binary body into a new object of the type (BadNotSupported for
 * any other body). On failure nothing is left and *ppObject is null. */
OpcUa_StatusCode OpcUa_EncodeableObject_ParseExtension(OpcUa_ExtensionObject* pExtension,
                                                       OpcUa_MessageContext* pContext,
                                                       OpcUa_EncodeableType* pType,
                                                       OpcUa_Void** ppObject);

/* One object to or from a stream, with the stack's known types and the
 * given namespace table (may be null). Neither closes the stream; Decode
 * fills an object the caller has initialised. */
OpcUa_StatusCode OpcUa_EncodeableObject_Encode(OpcUa_EncodeableType* pType,
                                               OpcUa_Void* pObject,
                                               OpcUa_StringTable* pNamespaceUris,
                                               OpcUa_OutputStream* pStream);
OpcUa_StatusCode OpcUa_EncodeableObject_Decode(OpcUa_EncodeableType* pType,
                                               OpcUa_InputStream* pStream,
                                               OpcUa_StringTable* pNamespaceUris,
                                               OpcUa_Void* pObject);

/* The bytes the object's UA Binary encoding takes, without the type id
 * before it; -1 and the failure when it cannot be encoded. */
OpcUa_StatusCode OpcUa_EncodeableObject_GetSize(OpcUa_EncodeableType* pType,
                                                OpcUa_Void* pObject,
                                                OpcUa_StringTable* pNamespaceUris,
                                                OpcUa_Int32* piSize);

OPCUA_END_EXTERN_C

#endif /* OPCUA_ENCODEABLEOBJECT_H_ */
