/* What an encoder or decoder needs besides its stream: the namespace
 * table, the known types and the size limits. The context owns nothing. */
#ifndef OPCUA_MESSAGECONTEXT_H_
#define OPCUA_MESSAGECONTEXT_H_

#include "opcua_encodeabletype.h"
#include "opcua_stringtable.h"

OPCUA_BEGIN_EXTERN_C

typedef struct _OpcUa_MessageContext
{
    OpcUa_StringTable* NamespaceUris;
    OpcUa_EncodeableTypeTable* KnownTypes;
    OpcUa_Boolean AlwaysCheckLengths; /* the encoder recomputes sizes instead of reusing cached ones */
    OpcUa_Int32 MaxArrayLength;       /* 0: no limit */
    OpcUa_Int32 MaxStringLength;      /* 0: no limit */
    OpcUa_Int32 MaxByteStringLength;  /* 0: no limit */
    OpcUa_Int32 MaxMessageLength;
} OpcUa_MessageContext;

/* Zeroes the context and takes the limits from the stack configuration;
 * the caller then sets the two tables. Nothing for null. */
OpcUa_Void OpcUa_MessageContext_Initialize(OpcUa_MessageContext* pContext);

/* Zeroes the context. Nothing for null. */
OpcUa_Void OpcUa_MessageContext_Clear(OpcUa_MessageContext* pContext);

OPCUA_END_EXTERN_C

#endif /* OPCUA_MESSAGECONTEXT_H_ */
