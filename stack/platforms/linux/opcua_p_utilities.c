/*
 * Wraps C library and socket calls as the stack's platform services and adds ownership rules for
 * byte strings and keys. The functions keep no state of their own between calls. URL parsing runs
 * in two steps: it resolves the host into newly allocated text, then reads the port through the
 * decimal conversion, and releases the text again if the second step fails. The key functions
 * build on the byte string ones as long as the key's type marks plain bytes.
 */
#include "opcua_p_utilities.h"

#include <arpa/inet.h>
#include <errno.h>
#include <limits.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "opcua_p_memory.h"

/* Room for "255.255.255.255" and its terminating zero. */
#define OPCUA_P_URL_HOST_TEXT_SIZE 16u
/* At most this many characters of an explicit port are read. */
#define OPCUA_P_URL_PORT_TEXT_MAX 6u

OpcUa_Void OpcUa_P_QSort(OpcUa_Void* pElements,
                         OpcUa_Size nElementCount,
                         OpcUa_Size nElementSize,
                         OpcUa_PfnCompare* pfnCompare,
                         OpcUa_Void* pContext)
{
    (void)pContext;
    if (pElements == OpcUa_Null || pfnCompare == OpcUa_Null || nElementCount == 0 || nElementSize == 0)
    {
        return;
    }
    /* The order of elements that compare equal is unspecified, so a caller that needs a fixed
       order must break ties in its comparison. */
    qsort(pElements, nElementCount, nElementSize, pfnCompare);
}

OpcUa_Void* OpcUa_P_BSearch(const OpcUa_Void* pKey,
                            const OpcUa_Void* pElements,
                            OpcUa_Size nElementCount,
                            OpcUa_Size nElementSize,
                            OpcUa_PfnCompare* pfnCompare,
                            OpcUa_Void* pContext)
{
    (void)pContext;
    if (pKey == OpcUa_Null || pElements == OpcUa_Null || pfnCompare == OpcUa_Null
        || nElementCount == 0 || nElementSize == 0)
    {
        return OpcUa_Null;
    }
    /* The elements must already be in the order this same comparison defines, and among several
       equal ones any may be returned. The comparison receives the key as its first argument. */
    return bsearch(pKey, pElements, nElementCount, nElementSize, pfnCompare);
}

OpcUa_UInt32 OpcUa_P_GetLastError(OpcUa_Void)
{
    return (OpcUa_UInt32)errno;
}

OpcUa_UInt32 OpcUa_P_GetTickCount(OpcUa_Void)
{
    struct timeval now;

    gettimeofday(&now, OpcUa_Null);
    /* The 64-bit product keeps the seconds from overflowing before the cut to 32 bits: 1700000000
       s and 250000 us give 1700000000250, which becomes 3487918330. Unsigned subtraction of two
       ticks still gives the elapsed time across one wrap. */
    return (OpcUa_UInt32)((OpcUa_UInt64)now.tv_sec * 1000u + (OpcUa_UInt64)now.tv_usec / 1000u);
}

OpcUa_Int32 OpcUa_P_CharAToInt(const OpcUa_CharA* szText)
{
    long lValue = 0;

    if (szText == OpcUa_Null)
    {
        return 0;
    }
    /* atoi has no defined result beyond the int range; clamp instead. */
    lValue = strtol(szText, OpcUa_Null, 10);
    /* A long has 64 bits on this platform, so "4294967297" arrives here whole and gives 2147483647
       instead of wrapping to 1. */
    if (lValue > INT32_MAX)
    {
        return INT32_MAX;
    }
    if (lValue < INT32_MIN)
    {
        return INT32_MIN;
    }
    return (OpcUa_Int32)lValue;
}

/* The first IPv4 address of a host name (or dotted text) as newly allocated
 * dotted text. */
static OpcUa_StatusCode OpcUa_P_ParseUrl_Resolve(const OpcUa_CharA* szName, OpcUa_Size nNameLength, OpcUa_StringA* pszHost)
{
    OpcUa_StringA szCopy = OpcUa_Null;
    struct addrinfo hints;
    struct addrinfo* pResults = OpcUa_Null;
    struct addrinfo* pEntry = OpcUa_Null;
    int iResult = 0;
    OpcUa_StatusCode uStatus = OpcUa_BadHostUnknown;

    /* getaddrinfo needs a terminated name, while the host is a slice of the URL that a port or
       path may follow. */
    szCopy = OpcUa_P_Memory_Alloc(nNameLength + 1);
    if (szCopy == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memcpy(szCopy, szName, nNameLength);
    szCopy[nNameLength] = '\0';

    memset(&hints, 0, sizeof(hints));
    /* Asking for IPv4 alone matches the 16-byte text buffer, and naming one socket type avoids the
       same address being listed once per type. */
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    iResult = getaddrinfo(szCopy, OpcUa_Null, &hints, &pResults);
    OpcUa_P_Memory_Free(szCopy);
    if (iResult == EAI_MEMORY)
    {
        return OpcUa_BadOutOfMemory;
    }
    if (iResult != 0)
    {
        return OpcUa_BadHostUnknown;
    }

    for (pEntry = pResults; pEntry != OpcUa_Null; pEntry = pEntry->ai_next)
    {
        if (pEntry->ai_family == AF_INET && pEntry->ai_addr != OpcUa_Null)
        {
            break;
        }
    }
    if (pEntry != OpcUa_Null)
    {
        *pszHost = OpcUa_P_Memory_Alloc(OPCUA_P_URL_HOST_TEXT_SIZE);
        if (*pszHost == OpcUa_Null)
        {
            uStatus = OpcUa_BadOutOfMemory;
        }
        else
        {
            inet_ntop(AF_INET, &((const struct sockaddr_in*)pEntry->ai_addr)->sin_addr,
                      *pszHost, OPCUA_P_URL_HOST_TEXT_SIZE);
            uStatus = OpcUa_Good;
        }
    }
    /* pEntry points into this list, so the list may go only after the address has been turned into
       text. */
    freeaddrinfo(pResults);
    return uStatus;
}

/* The explicit port after the host's ":", or the scheme's default. */
static OpcUa_StatusCode OpcUa_P_ParseUrl_Port(const OpcUa_CharA* szUrl, const OpcUa_CharA* szAfterHost, OpcUa_UInt16* puPort)
{
    OpcUa_CharA portText[OPCUA_P_URL_PORT_TEXT_MAX + 1];
    OpcUa_Size nPortLength = 0;
    OpcUa_Int32 iPort = 0;

    if (*szAfterHost == ':')
    {
        nPortLength = strcspn(szAfterHost + 1, "/");
        /* The cut keeps the copy inside portText. A port text of "1234567" is read as 123456,
           which the range test below refuses. */
        if (nPortLength > OPCUA_P_URL_PORT_TEXT_MAX)
        {
            nPortLength = OPCUA_P_URL_PORT_TEXT_MAX;
        }
        memcpy(portText, szAfterHost + 1, nPortLength);
        portText[nPortLength] = '\0';
        /* The conversion alone would take "48x0" as 48 and "-1" as -1; the digit count below
           catches both, since strspn gives 2 of 4 and 0 of 2. */
        iPort = OpcUa_P_CharAToInt(portText);
        /* No port (empty, or text that is no number) is refused, and so is
         * one beyond 16 bits, which would otherwise wrap to an unrelated
         * one. Port 0 is a listener's "any free port"; a connection refuses
         * it. */
        if (nPortLength == 0 || strspn(portText, "0123456789") != nPortLength || iPort > 65535)
        {
            return OpcUa_BadSyntaxError;
        }
        *puPort = (OpcUa_UInt16)iPort;
        return OpcUa_Good;
    }
    if (strncmp(szUrl, "opc.tcp:", 8) == 0)
    {
        *puPort = 4840;
    }
    else if (strncmp(szUrl, "https:", 6) == 0)
    {
        *puPort = 443;
    }
    else if (strncmp(szUrl, "http:", 5) == 0)
    {
        *puPort = 80;
    }
    else
    {
        return OpcUa_BadInvalidArgument;
    }
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_P_ParseUrl(const OpcUa_CharA* szUrl,
                                  OpcUa_StringA* pszHost,
                                  OpcUa_UInt16* puPort,
                                  OpcUa_Boolean* pbIsHttps)
{
    const OpcUa_CharA* szHostName = OpcUa_Null;
    OpcUa_Size nHostLength = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (szUrl == OpcUa_Null || pszHost == OpcUa_Null || puPort == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *pszHost = OpcUa_Null;

    szHostName = strstr(szUrl, "//");
    if (szHostName == OpcUa_Null)
    {
        return OpcUa_BadSyntaxError;
    }
    if (pbIsHttps != OpcUa_Null)
    {
        *pbIsHttps = strncmp(szUrl, "https:", 6) == 0 ? OpcUa_True : OpcUa_False;
    }
    szHostName += 2;
    nHostLength = strcspn(szHostName, ":/");

    uStatus = OpcUa_P_ParseUrl_Resolve(szHostName, nHostLength, pszHost);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    uStatus = OpcUa_P_ParseUrl_Port(szUrl, szHostName + nHostLength, puPort);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_P_Memory_Free(*pszHost);
        *pszHost = OpcUa_Null;
    }
    return uStatus;
}

OpcUa_Void OpcUa_P_ByteString_Initialize(OpcUa_ByteString* pByteString)
{
    if (pByteString != OpcUa_Null)
    {
        pByteString->Length = -1;
        pByteString->Data = OpcUa_Null;
    }
}

OpcUa_Void OpcUa_P_ByteString_Clear(OpcUa_ByteString* pByteString)
{
    if (pByteString != OpcUa_Null)
    {
        OpcUa_P_Memory_Free(pByteString->Data);
        OpcUa_P_ByteString_Initialize(pByteString);
    }
}

OpcUa_StatusCode OpcUa_P_ByteString_Copy(const OpcUa_ByteString* pSource, OpcUa_ByteString* pDestination)
{
    if (pSource == OpcUa_Null || pDestination == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The destination's former data is overwritten, not freed, so clear it beforehand if it owns
       any. Source and destination must be different records, because the null stored next would
       also wipe the source's pointer. */
    pDestination->Length = pSource->Length;
    pDestination->Data = OpcUa_Null;
    if (pSource->Data != OpcUa_Null && pSource->Length > 0)
    {
        pDestination->Data = OpcUa_P_Memory_Alloc((OpcUa_Size)pSource->Length);
        if (pDestination->Data == OpcUa_Null)
        {
            pDestination->Length = -1;
            return OpcUa_BadOutOfMemory;
        }
        memcpy(pDestination->Data, pSource->Data, (OpcUa_Size)pSource->Length);
    }
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_Key_Copy(const OpcUa_Key* pSource, OpcUa_Key* pDestination)
{
    if (pSource == OpcUa_Null || pDestination == OpcUa_Null || pSource->Type >= OpcUa_Key_FirstHandleType)
    {
        return OpcUa_BadInvalidArgument;
    }
    pDestination->fpClearHandle = OpcUa_Null;
    pDestination->Type = pSource->Type;
    return OpcUa_P_ByteString_Copy(&pSource->Key, &pDestination->Key);
}

OpcUa_Void OpcUa_P_Key_Clear(OpcUa_Key* pKey)
{
    if (pKey == OpcUa_Null)
    {
        return;
    }
    if (pKey->Type >= OpcUa_Key_FirstHandleType)
    {
        /* A handle belongs to the crypto library: only its free function may
         * release it. */
        if (pKey->fpClearHandle != OpcUa_Null)
        {
            pKey->fpClearHandle(pKey);
        }
        OpcUa_P_ByteString_Initialize(&pKey->Key);
    }
    else
    {
        OpcUa_P_ByteString_Clear(&pKey->Key);
    }
    /* Type 0 lies in the byte range, so clearing the key again takes the other branch, finds null
       data and does not call the handle's free function twice. */
    pKey->Type = 0;
}
