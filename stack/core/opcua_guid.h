/* GUID helpers: creation through the platform, the 36-character text form
 * "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (lower-case hex), parsing,
 * comparison and copies. */
#ifndef OPCUA_GUID_H_
#define OPCUA_GUID_H_

#include "opcua_string.h"

OPCUA_BEGIN_EXTERN_C

/* Characters of the text form, and the buffer it needs with its terminator. */
#define OpcUa_Guid_StringLength 36u
#define OpcUa_Guid_StringSize 37u

extern const OpcUa_Guid OpcUa_Guid_Null;

/* Fills the caller's GUID with a random one and returns it (null for null). */
OpcUa_Guid* OpcUa_Guid_Create(OpcUa_Guid* pGuid);

/* Writes the text form into a buffer of at least OpcUa_Guid_StringSize
 * bytes and returns the buffer; null when either is null. */
OpcUa_CharA* OpcUa_Guid_ToStringA(const OpcUa_Guid* pGuid, OpcUa_CharA* szBuffer);

/* A new heap string with the text form, for OpcUa_String_Delete. */
OpcUa_StatusCode OpcUa_Guid_ToString(const OpcUa_Guid* pGuid, OpcUa_String** ppString);

/* Reads the text form, in either case, optionally after one opening brace;
 * what follows the last digit (a closing brace) is not read. Anything else
 * gives BadInvalidArgument and leaves the GUID as it was. */
OpcUa_StatusCode OpcUa_Guid_FromString(const OpcUa_CharA* szText, OpcUa_Guid* pGuid);

/* True for the same pointer (both null included) or equal 16 bytes. */
OpcUa_Boolean OpcUa_Guid_IsEqual(const OpcUa_Guid* pA, const OpcUa_Guid* pB);

/* True for null and for the all-zero GUID. */
OpcUa_Boolean OpcUa_Guid_IsNull(const OpcUa_Guid* pGuid);

/* A heap copy for OpcUa_Memory_Free. */
OpcUa_StatusCode OpcUa_Guid_Copy(const OpcUa_Guid* pSource, OpcUa_Guid** ppCopy);

OPCUA_END_EXTERN_C

#endif /* OPCUA_GUID_H_ */
