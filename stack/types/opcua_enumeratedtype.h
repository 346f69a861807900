/* Descriptors of the stack's enumerations. Record fields of an enumeration
 * kind are plain Int32 values; the encoder and decoder take the descriptor
 * along with them but never check a value against it, so values outside the
 * list travel unchanged. The descriptors themselves are generated from the
 * type table (OpcUa_<Enumeration>_EnumeratedType in opcua_types.h). */
#ifndef OPCUA_ENUMERATEDTYPE_H_
#define OPCUA_ENUMERATEDTYPE_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

typedef struct _OpcUa_EnumeratedValue
{
    const OpcUa_CharA* Name; /* null only in the entry that ends a list */
    OpcUa_Int32 Value;
} OpcUa_EnumeratedValue;

typedef struct _OpcUa_EnumeratedType
{
    const OpcUa_CharA* TypeName;
    const OpcUa_EnumeratedValue* Values; /* in the enumeration's own order, ended by {null, 0} */
} OpcUa_EnumeratedType;

OPCUA_END_EXTERN_C

#endif /* OPCUA_ENUMERATEDTYPE_H_ */
