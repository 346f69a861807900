/*
 * Wraps the C library's bounded copy, append, compare and format calls so that null arguments and
 * short buffers have defined results. Copy and append cut the caller's count down to what the
 * destination holds and report Good even when text was left out, so a caller that must know
 * compares lengths itself. Both comparisons settle null texts through one shared helper before the
 * library sees them, and the variadic formatter passes through the va_list one.
 */
#include "opcua_p_string.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

OpcUa_StatusCode OpcUa_P_String_strncpy(OpcUa_StringA szDestination,
                                        OpcUa_Size nDestinationSize,
                                        const OpcUa_CharA* szSource,
                                        OpcUa_Size nCount)
{
    if (szDestination == OpcUa_Null || szSource == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (nCount <= nDestinationSize)
    {
        /* As with plain strncpy, a source of nCount bytes or more leaves no terminating zero:
           "abcd" with a count of 4 stores just the four letters. */
        strncpy(szDestination, szSource, nCount);
    }
    else if (nDestinationSize > 0)
    {
        /* The caller's count does not fit: keep the copy inside the buffer
         * and leave a terminated text rather than a cut one. */
        strncpy(szDestination, szSource, nDestinationSize - 1);
        /* With a destination of 8 and a count of 20, at most 7 bytes are copied and the zero goes
           to index 7. */
        szDestination[nDestinationSize - 1] = '\0';
    }
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_P_String_strncat(OpcUa_StringA szDestination,
                                        OpcUa_Size nDestinationSize,
                                        const OpcUa_CharA* szSource,
                                        OpcUa_Size nCount)
{
    OpcUa_Size nUsed = 0;
    OpcUa_Size nRoom = 0;

    if (szDestination == OpcUa_Null || szSource == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    nUsed = strnlen(szDestination, nDestinationSize);
    if (nUsed == nDestinationSize)
    {
        /* No terminating zero inside the buffer: nothing can be appended. */
        return OpcUa_Good;
    }
    /* One byte is kept for the zero that strncat adds: with "abcde" in a buffer of 8, 5 are used
       and 2 more fit. */
    nRoom = nDestinationSize - nUsed - 1;
    strncat(szDestination, szSource, nCount < nRoom ? nCount : nRoom);
    return OpcUa_Good;
}

OpcUa_Size OpcUa_P_String_strlen(const OpcUa_CharA* szText)
{
    return szText == OpcUa_Null ? 0 : strlen(szText);
}

/* Orders null texts before all others; 1 when neither is null. */
static OpcUa_Int32 OpcUa_P_String_CompareNull(const OpcUa_CharA* szA, const OpcUa_CharA* szB)
{
    if (szA == szB)
    {
        return 0;
    }
    if (szA == OpcUa_Null)
    {
        return -1;
    }
    /* 2 means that both texts are present and must be compared; 1 means that only szB is null. */
    return szB == OpcUa_Null ? 1 : 2;
}

OpcUa_Int32 OpcUa_P_String_strncmp(const OpcUa_CharA* szA, const OpcUa_CharA* szB, OpcUa_Size nCount)
{
    OpcUa_Int32 iNull = OpcUa_P_String_CompareNull(szA, szB);
    return iNull != 2 ? iNull : strncmp(szA, szB, nCount);
}

OpcUa_Int32 OpcUa_P_String_strnicmp(const OpcUa_CharA* szA, const OpcUa_CharA* szB, OpcUa_Size nCount)
{
    OpcUa_Int32 iNull = OpcUa_P_String_CompareNull(szA, szB);
    return iNull != 2 ? iNull : strncasecmp(szA, szB, nCount);
}

OpcUa_Int32 OpcUa_P_String_vsnprintf(OpcUa_StringA szBuffer,
                                     OpcUa_Size nBufferSize,
                                     const OpcUa_CharA* szFormat,
                                     va_list argumentList)
{
    /* A null buffer of size 0 is let through, since vsnprintf then only measures the length. */
    if (szFormat == OpcUa_Null || (szBuffer == OpcUa_Null && nBufferSize > 0))
    {
        return -1;
    }
    return vsnprintf(szBuffer, nBufferSize, szFormat, argumentList);
}

OpcUa_Int32 OpcUa_P_String_snprintf(OpcUa_StringA szBuffer,
                                    OpcUa_Size nBufferSize,
                                    const OpcUa_CharA* szFormat,
                                    ...)
{
    OpcUa_Int32 iResult = 0;
    va_list argumentList;

    va_start(argumentList, szFormat);
    iResult = OpcUa_P_String_vsnprintf(szBuffer, nBufferSize, szFormat, argumentList);
    va_end(argumentList);
    return iResult;
}
