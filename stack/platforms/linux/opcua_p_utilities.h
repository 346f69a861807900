/* Small platform services: sorting and searching, the system error number,
 * the millisecond tick count, decimal conversion, URL parsing, and copies of
 * byte strings and keys. */
#ifndef OPCUA_P_UTILITIES_H_
#define OPCUA_P_UTILITIES_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

/* Order of two elements: negative, 0 or positive. */
typedef OpcUa_Int (OpcUa_PfnCompare)(const OpcUa_Void* pElement1, const OpcUa_Void* pElement2);

/* Sorts with the C library's quicksort; pContext is not used. */
OpcUa_Void OpcUa_P_QSort(OpcUa_Void* pElements,
                         OpcUa_Size nElementCount,
                         OpcUa_Size nElementSize,
                         OpcUa_PfnCompare* pfnCompare,
                         OpcUa_Void* pContext);

/* Binary search in sorted elements: the matching element or null; pContext
 * is not used. */
OpcUa_Void* OpcUa_P_BSearch(const OpcUa_Void* pKey,
                            const OpcUa_Void* pElements,
                            OpcUa_Size nElementCount,
                            OpcUa_Size nElementSize,
                            OpcUa_PfnCompare* pfnCompare,
                            OpcUa_Void* pContext);

/* The calling thread's system error number (errno). */
OpcUa_UInt32 OpcUa_P_GetLastError(OpcUa_Void);

/* Milliseconds of the wall clock (seconds x 1000 + microseconds / 1000),
 * truncated to 32 bits: it wraps every 49.7 days and follows changes of the
 * system clock. */
OpcUa_UInt32 OpcUa_P_GetTickCount(OpcUa_Void);

/* Decimal conversion like atoi: leading blanks and a sign are accepted, the
 * number ends at the first non-digit, no number gives 0. Values beyond the
 * Int32 range are clamped to it. */
OpcUa_Int32 OpcUa_P_CharAToInt(const OpcUa_CharA* szText);

/* Splits "scheme://host[:port][/path]". *pszHost receives the first IPv4
 * address of the host as dotted text (the caller frees it); the port is the
 * explicit one or the scheme's default (opc.tcp 4840, https 443, http 80).
 * *pbIsHttps (may be null) tells whether the URL begins with "https:".
 * No "//": BadSyntaxError; host not resolved: BadHostUnknown; an unknown
 * scheme without a port: BadInvalidArgument. */
OpcUa_StatusCode OpcUa_P_ParseUrl(const OpcUa_CharA* szUrl,
                                  OpcUa_StringA* pszHost,
                                  OpcUa_UInt16* puPort,
                                  OpcUa_Boolean* pbIsHttps);

/* Null byte string (length -1, no data); null arguments are ignored. */
OpcUa_Void OpcUa_P_ByteString_Initialize(OpcUa_ByteString* pByteString);

/* Frees the data and leaves a null byte string; null is ignored. */
OpcUa_Void OpcUa_P_ByteString_Clear(OpcUa_ByteString* pByteString);

/* The destination gets the source's length and its own copy of the bytes
 * (no data for a length of 0 or -1). */
OpcUa_StatusCode OpcUa_P_ByteString_Copy(const OpcUa_ByteString* pSource, OpcUa_ByteString* pDestination);

/* Copies a key that carries bytes; keys that carry a crypto-library handle
 * give BadInvalidArgument. The copy has no free function. */
OpcUa_StatusCode OpcUa_Key_Copy(const OpcUa_Key* pSource, OpcUa_Key* pDestination);

/* Releases the key's bytes (or its handle, through its free function) and
 * sets the type to 0; null is ignored. */
OpcUa_Void OpcUa_P_Key_Clear(OpcUa_Key* pKey);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_UTILITIES_H_ */
