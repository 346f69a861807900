/* C string functions of the stack; all counts are in bytes. */
#ifndef OPCUA_P_STRING_H_
#define OPCUA_P_STRING_H_

#include <stdarg.h>

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

/* Copies like strncpy(destination, source, count) and returns Good. Nothing
 * is ever written past nDestinationSize: a count larger than the destination
 * copies what fits and ends the text with a terminating zero. */
OpcUa_StatusCode OpcUa_P_String_strncpy(OpcUa_StringA szDestination,
                                        OpcUa_Size nDestinationSize,
                                        const OpcUa_CharA* szSource,
                                        OpcUa_Size nCount);

/* Appends like strncat(destination, source, count) and returns Good, never
 * writing past nDestinationSize: what does not fit (with its terminating
 * zero) is left out. */
OpcUa_StatusCode OpcUa_P_String_strncat(OpcUa_StringA szDestination,
                                        OpcUa_Size nDestinationSize,
                                        const OpcUa_CharA* szSource,
                                        OpcUa_Size nCount);

/* Length of a C string; 0 for null. */
OpcUa_Size OpcUa_P_String_strlen(const OpcUa_CharA* szText);

/* Order of two texts as strncmp and strncasecmp give it; a null text sorts
 * before any other. */
OpcUa_Int32 OpcUa_P_String_strncmp(const OpcUa_CharA* szA, const OpcUa_CharA* szB, OpcUa_Size nCount);
OpcUa_Int32 OpcUa_P_String_strnicmp(const OpcUa_CharA* szA, const OpcUa_CharA* szB, OpcUa_Size nCount);

/* Formats like vsnprintf and returns its result: the length the whole text
 * needs (negative on a format error). A buffer of non-zero size always ends
 * with a terminating zero. */
OpcUa_Int32 OpcUa_P_String_vsnprintf(OpcUa_StringA szBuffer,
                                     OpcUa_Size nBufferSize,
                                     const OpcUa_CharA* szFormat,
                                     va_list argumentList);

OpcUa_Int32 OpcUa_P_String_snprintf(OpcUa_StringA szBuffer,
                                    OpcUa_Size nBufferSize,
                                    const OpcUa_CharA* szFormat,
                                    ...) __attribute__((format(printf, 3, 4)));

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_STRING_H_ */
