/* Random GUIDs. */
#ifndef OPCUA_P_GUID_H_
#define OPCUA_P_GUID_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

/* Fills pGuid with a random version-4 GUID and returns it (null for null).
 * The bits come from the C library's generator, seeded once from the tick
 * count: unique enough for identifiers, never fit for anything secret. */
OpcUa_Guid* OpcUa_P_Guid_Create(OpcUa_Guid* pGuid);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_GUID_H_ */
