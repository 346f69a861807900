/*
 * Converts HTTP request lines, status lines and header fields between text and structures, with
 * the headers kept in a locked list that owns them. Parsing cuts a text at its blanks, colons and
 * line ends and attaches strings to the pieces without copying, so the parsed text has to outlive
 * the result; headers made or changed through SetValue hold copies instead. Serializing goes the
 * other way: the pieces are appended to a buffer in wire order and the first failing write ends
 * the work, leaving what was already written. Both directions share the small byte helpers at the
 * top, which work with explicit lengths because a view need not end in a zero byte.
 */
#include "opcua_httpmessage.h"

#include <stdio.h>
#include <string.h>

#include "opcua_proxystub.h"
#include "opcua_trace.h"

/* Accepted in status lines in addition to OPCUA_HTTPS_VERSION; request lines are checked against
   OPCUA_HTTPS_VERSION alone. */
#define OPCUA_HTTPS_VERSION_1_0 "HTTP/1.0"

/* Gives the string's bytes together with their count. A null string yields a null pointer and
   length 0, so callers can tell it from an empty one by the pointer. Use the length and not strlen
   on the result: a view into a larger text simply runs on into the bytes that follow it. */
const OpcUa_CharA* OpcUa_HttpsMessage_Bytes(const OpcUa_String* sText, OpcUa_UInt32* puLength)
{
    const OpcUa_CharA* pBytes = OpcUa_String_GetRawString(sText);

    *puLength = pBytes != OpcUa_Null ? OpcUa_String_StrSize(sText) : 0;
    return pBytes;
}

/* Maps the ASCII letters A to Z by offset, for instance 'C' to 'c', and leaves other bytes alone.
   Unlike tolower, the result does not depend on the process locale. */
static OpcUa_CharA OpcUa_HttpsMessage_Lower(OpcUa_CharA cByte)
{
    return cByte >= 'A' && cByte <= 'Z' ? (OpcUa_CharA)(cByte - 'A' + 'a') : cByte;
}

OpcUa_Boolean OpcUa_HttpsMessage_Equals(const OpcUa_String* sText,
                                        const OpcUa_CharA* szExpected,
                                        OpcUa_Boolean bIgnoreCase)
{
    OpcUa_UInt32 uLength = 0;
    const OpcUa_CharA* pBytes = OpcUa_HttpsMessage_Bytes(sText, &uLength);
    OpcUa_UInt32 i = 0;

    /* The lengths must agree before the loop starts, since it indexes both texts with the same i.
       A null text equals nothing, not even "". */
    if (pBytes == OpcUa_Null || szExpected == OpcUa_Null || strlen(szExpected) != uLength)
    {
        return OpcUa_False;
    }
    for (i = 0; i < uLength; ++i)
    {
        OpcUa_CharA cLeft = bIgnoreCase ? OpcUa_HttpsMessage_Lower(pBytes[i]) : pBytes[i];
        OpcUa_CharA cRight = bIgnoreCase ? OpcUa_HttpsMessage_Lower(szExpected[i]) : szExpected[i];

        if (cLeft != cRight)
        {
            return OpcUa_False;
        }
    }
    return OpcUa_True;
}

OpcUa_Boolean OpcUa_HttpsMessage_StartsWith(const OpcUa_String* sText, const OpcUa_CharA* szPrefix)
{
    OpcUa_UInt32 uLength = 0;
    const OpcUa_CharA* pBytes = OpcUa_HttpsMessage_Bytes(sText, &uLength);
    OpcUa_UInt32 uPrefix = szPrefix != OpcUa_Null ? (OpcUa_UInt32)strlen(szPrefix) : 0;

    /* The length test has to come before memcmp, which would otherwise read past the end of a text
       shorter than the prefix. */
    return pBytes != OpcUa_Null && uPrefix <= uLength && memcmp(pBytes, szPrefix, uPrefix) == 0 ? OpcUa_True
                                                                                                  : OpcUa_False;
}

/* Appends raw bytes to the buffer. Null data is accepted as long as the length is 0, which lets
   OpcUa_HttpsMessage_WriteString pass a null string through as nothing to write. */
OpcUa_StatusCode OpcUa_HttpsMessage_Write(OpcUa_Buffer* pBuffer, const OpcUa_CharA* pData, OpcUa_UInt32 uLength)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pBuffer == OpcUa_Null || (pData == OpcUa_Null && uLength > 0))
    {
        return OpcUa_BadInvalidArgument;
    }
    if (uLength == 0)
    {
        return OpcUa_Good;
    }
    uStatus = OpcUa_Buffer_Write(pBuffer, (const OpcUa_Byte*)pData, uLength);
    /* A buffer that takes no more bytes answers with an end-of-stream status; callers get it as an
       exceeded encoding limit, and other statuses pass unchanged. */
    return uStatus == OpcUa_BadEndOfStream ? OpcUa_BadEncodingLimitsExceeded : uStatus;
}

OpcUa_StatusCode OpcUa_HttpsMessage_WriteString(OpcUa_Buffer* pBuffer, const OpcUa_String* sText)
{
    OpcUa_UInt32 uLength = 0;
    const OpcUa_CharA* pBytes = OpcUa_HttpsMessage_Bytes(sText, &uLength);

    return OpcUa_HttpsMessage_Write(pBuffer, pBytes, uLength);
}

/* Attaches uLength bytes at pBytes to the string without copying. */
static OpcUa_StatusCode OpcUa_HttpsMessage_AttachView(OpcUa_String* pTarget,
                                                      const OpcUa_CharA* pBytes,
                                                      OpcUa_UInt32 uLength)
{
    /* The string only points at the bytes and does not free them when cleared, so whoever holds
       the source text has to keep it alive and unchanged as long as the view is in use. */
    return OpcUa_String_AttachToString(pBytes, uLength, OpcUa_False, OpcUa_False, pTarget);
}

/* The index of the first byte cByte at or after uFrom, or uLength. */
static OpcUa_UInt32 OpcUa_HttpsMessage_Find(const OpcUa_CharA* pBytes,
                                           OpcUa_UInt32 uLength,
                                           OpcUa_UInt32 uFrom,
                                           OpcUa_CharA cByte)
{
    /* Checking uFrom first keeps the unsigned difference from wrapping. The return value uLength
       doubles as "not found", which the parsers test for. */
    const OpcUa_CharA* pFound = uFrom < uLength ? memchr(pBytes + uFrom, cByte, uLength - uFrom) : OpcUa_Null;

    return pFound != OpcUa_Null ? (OpcUa_UInt32)(pFound - pBytes) : uLength;
}

/* A version is accepted when it is a leading part of the expected text. */
static OpcUa_Boolean OpcUa_HttpsMessage_IsVersion(const OpcUa_CharA* pBytes,
                                                  OpcUa_UInt32 uLength,
                                                  const OpcUa_CharA* szVersion)
{
    /* Checking the length first keeps memcmp inside szVersion. Against "HTTP/1.0", the six bytes
       "HTTP/1" are accepted, while "HTTP/1.01" is refused as too long. */
    return uLength <= strlen(szVersion) && memcmp(pBytes, szVersion, uLength) == 0 ? OpcUa_True : OpcUa_False;
}

/* ---- header field ---- */

OpcUa_Void OpcUa_HttpsHeader_Initialize(OpcUa_HttpsHeader* pHeader)
{
    if (pHeader == OpcUa_Null)
    {
        return;
    }
    OpcUa_String_Initialize(&pHeader->Name);
    OpcUa_String_Initialize(&pHeader->Value);
}

OpcUa_Void OpcUa_HttpsHeader_Clear(OpcUa_HttpsHeader* pHeader)
{
    if (pHeader == OpcUa_Null)
    {
        return;
    }
    OpcUa_String_Clear(&pHeader->Name);
    OpcUa_String_Clear(&pHeader->Value);
}

OpcUa_Void OpcUa_HttpsHeader_Delete(OpcUa_HttpsHeader** ppHeader)
{
    if (ppHeader == OpcUa_Null || *ppHeader == OpcUa_Null)
    {
        return;
    }
    OpcUa_HttpsHeader_Clear(*ppHeader);
    OpcUa_Memory_Free(*ppHeader);
    *ppHeader = OpcUa_Null;
}

/* The new header's strings are initialised at once, so that OpcUa_HttpsHeader_Delete can be called
   on it even if filling it fails halfway. */
static OpcUa_StatusCode OpcUa_HttpsHeader_Allocate(OpcUa_HttpsHeader** ppHeader)
{
    *ppHeader = OpcUa_Memory_Alloc(sizeof(OpcUa_HttpsHeader));
    if (*ppHeader == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    OpcUa_HttpsHeader_Initialize(*ppHeader);
    return OpcUa_Good;
}

/* Makes a header that owns copies of name and value, independent of the arguments' lifetime. A
   null name is refused. On failure the half-filled header is deleted and *ppHeader is null. */
OpcUa_StatusCode OpcUa_HttpsHeader_Create(const OpcUa_String* sName,
                                          const OpcUa_String* sValue,
                                          OpcUa_HttpsHeader** ppHeader)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppHeader == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppHeader = OpcUa_Null;
    if (OpcUa_String_IsNull(sName))
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_HttpsHeader_Allocate(ppHeader);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_String_StrnCpy(&(*ppHeader)->Name, sName, OpcUa_String_All);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_String_StrnCpy(&(*ppHeader)->Value, sValue, OpcUa_String_All);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_HttpsHeader_Delete(ppHeader);
    }
    return uStatus;
}

/* Writes "Name: Value" without a line end; OpcUa_HttpsHeaderCollection_Serialize adds that. A null
   value leaves just the name, the colon and one blank. */
OpcUa_StatusCode OpcUa_HttpsHeader_Serialize(const OpcUa_HttpsHeader* pHeader, OpcUa_Buffer* pBuffer)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pHeader == OpcUa_Null || pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_HttpsMessage_WriteString(pBuffer, &pHeader->Name);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_Write(pBuffer, ": ", 2);
    }
    if (OpcUa_IsGood(uStatus) && !OpcUa_String_IsNull(&pHeader->Value))
    {
        uStatus = OpcUa_HttpsMessage_WriteString(pBuffer, &pHeader->Value);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_HttpsHeader_Serialize: Could not serialize HTTP header. (0x%08X)\n",
                    uStatus);
    }
    return uStatus;
}

/* Splits one line, given without its line end, at the first colon. For "Host: abc" uColon is 4,
   uValue moves from 5 to 6 and the value is the last 3 bytes. Later colons and trailing blanks
   stay in the value, and a line ending at the colon gives an empty value. The header refers to the
   line's bytes and does not copy them. */
OpcUa_StatusCode OpcUa_HttpsHeader_Parse(const OpcUa_String* sLine, OpcUa_HttpsHeader** ppHeader)
{
    OpcUa_UInt32 uLength = 0;
    const OpcUa_CharA* pBytes = OpcUa_Null;
    OpcUa_UInt32 uColon = 0;
    OpcUa_UInt32 uValue = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppHeader == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppHeader = OpcUa_Null;
    pBytes = OpcUa_HttpsMessage_Bytes(sLine, &uLength);
    if (pBytes == OpcUa_Null || uLength == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    uColon = OpcUa_HttpsMessage_Find(pBytes, uLength, 0, ':');
    /* Index 0 means an empty name and uLength means that there is no colon; both are refused
       before anything is allocated. */
    if (uColon == 0 || uColon == uLength)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_HttpsHeader_Allocate(ppHeader);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    uValue = uColon + 1;
    /* Skips the optional blanks and tabs after the colon. The bound comes first so that a value of
       nothing but blanks stops at uLength and becomes empty. */
    while (uValue < uLength && (pBytes[uValue] == ' ' || pBytes[uValue] == '\t'))
    {
        ++uValue;
    }
    uStatus = OpcUa_HttpsMessage_AttachView(&(*ppHeader)->Name, pBytes, uColon);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_AttachView(&(*ppHeader)->Value, pBytes + uValue, uLength - uValue);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Also sets *ppHeader to null, so a failed parse hands nothing to the caller. */
        OpcUa_HttpsHeader_Delete(ppHeader);
    }
    return uStatus;
}

/* ---- request line ---- */

OpcUa_Void OpcUa_HttpsRequestLine_Initialize(OpcUa_HttpsRequestLine* pLine)
{
    if (pLine == OpcUa_Null)
    {
        return;
    }
    OpcUa_String_Initialize(&pLine->Method);
    OpcUa_String_Initialize(&pLine->RequestUri);
    OpcUa_String_Initialize(&pLine->HttpVersion);
    /* Preset so that a caller building a request needs to fill in just the method and the URI.
       OpcUa_HttpsRequestLine_Clear removes it again, so a cleared line has to be initialised
       before it is reused for sending. */
    OpcUa_String_AttachReadOnly(&pLine->HttpVersion, OPCUA_HTTPS_VERSION);
}

OpcUa_Void OpcUa_HttpsRequestLine_Clear(OpcUa_HttpsRequestLine* pLine)
{
    if (pLine == OpcUa_Null)
    {
        return;
    }
    OpcUa_String_Clear(&pLine->Method);
    OpcUa_String_Clear(&pLine->RequestUri);
    OpcUa_String_Clear(&pLine->HttpVersion);
}

/* Writes method, blank, URI, blank, version and line end. The fields go out as they are, without a
   check for blanks or for empty parts, so the caller has to supply fields that make a valid line. */
OpcUa_StatusCode OpcUa_HttpsRequestLine_Serialize(const OpcUa_HttpsRequestLine* pLine, OpcUa_Buffer* pBuffer)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pLine == OpcUa_Null || pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_HttpsMessage_WriteString(pBuffer, &pLine->Method);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_Write(pBuffer, " ", 1);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_WriteString(pBuffer, &pLine->RequestUri);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_Write(pBuffer, " ", 1);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_WriteString(pBuffer, &pLine->HttpVersion);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_Write(pBuffer, "\r\n", 2);
    }
    return uStatus;
}

/* Takes the request line without its line end. In "POST /x HTTP/1" the blanks are at uFirst 4 and
   uSecond 7, so the method is 4 bytes, the URI starts at 5 with 7 - 4 - 1 = 2 bytes, and the
   version starts at 8 with 14 - 7 - 1 = 6 bytes. The three strings are views of sText. */
OpcUa_StatusCode OpcUa_HttpsRequestLine_Parse(const OpcUa_String* sText, OpcUa_HttpsRequestLine* pLine)
{
    OpcUa_UInt32 uLength = 0;
    const OpcUa_CharA* pBytes = OpcUa_HttpsMessage_Bytes(sText, &uLength);
    OpcUa_UInt32 uFirst = 0;
    OpcUa_UInt32 uSecond = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pLine == OpcUa_Null || pBytes == OpcUa_Null || uLength == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The precision limits the output to uLength, because the text need not be zero-terminated. */
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsRequestLine_Parse: %.*s\n", (int)uLength, pBytes);
    /* Overwrites the strings without freeing them. The structure may therefore be raw memory, but
       one that still owns strings has to be cleared by the caller first. */
    OpcUa_HttpsRequestLine_Initialize(pLine);
    uFirst = OpcUa_HttpsMessage_Find(pBytes, uLength, 0, ' ');
    uSecond = uFirst < uLength ? OpcUa_HttpsMessage_Find(pBytes, uLength, uFirst + 1, ' ') : uLength;
    /* The order matters: the tests against uLength come before the version check, because uLength
       - uSecond - 1 would wrap around if the second blank were missing. uSecond == uFirst + 1 is
       an empty URI. */
    if (uFirst == 0 || uFirst == uLength || uSecond == uLength || uSecond == uFirst + 1
        || !OpcUa_HttpsMessage_IsVersion(pBytes + uSecond + 1, uLength - uSecond - 1, OPCUA_HTTPS_VERSION))
    {
        uStatus = OpcUa_BadInvalidArgument;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_AttachView(&pLine->Method, pBytes, uFirst);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_AttachView(&pLine->RequestUri, pBytes + uFirst + 1, uSecond - uFirst - 1);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_AttachView(&pLine->HttpVersion, pBytes + uSecond + 1, uLength - uSecond - 1);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Whatever went wrong is reported as an invalid argument, and the line is left cleared,
           without the preset version. */
        OpcUa_HttpsRequestLine_Clear(pLine);
        return OpcUa_BadInvalidArgument;
    }
    return OpcUa_Good;
}

/* ---- status line ---- */

OpcUa_Void OpcUa_HttpsStatusLine_Initialize(OpcUa_HttpsStatusLine* pLine)
{
    if (pLine == OpcUa_Null)
    {
        return;
    }
    OpcUa_String_Initialize(&pLine->HttpVersion);
    OpcUa_String_AttachReadOnly(&pLine->HttpVersion, OPCUA_HTTPS_VERSION);
    /* A response is a success unless the caller changes it. OpcUa_HttpsStatusLine_Clear sets 0
       instead, so a cleared line needs initialising before it is used for a response. */
    pLine->StatusCode = 200;
    OpcUa_String_Initialize(&pLine->ReasonPhrase);
}

OpcUa_Void OpcUa_HttpsStatusLine_Clear(OpcUa_HttpsStatusLine* pLine)
{
    if (pLine == OpcUa_Null)
    {
        return;
    }
    OpcUa_String_Clear(&pLine->HttpVersion);
    pLine->StatusCode = 0;
    OpcUa_String_Clear(&pLine->ReasonPhrase);
}

OpcUa_StatusCode OpcUa_HttpsStatusLine_Serialize(const OpcUa_HttpsStatusLine* pLine, OpcUa_Buffer* pBuffer)
{
    OpcUa_CharA szCode[16];
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pLine == OpcUa_Null || pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The precision pads to three digits: 200 becomes " 200 " and 7 becomes " 007 ". The largest
       32-bit number takes 10 digits, which with two blanks and the terminator is 13 bytes, within
       the 16 available. */
    snprintf(szCode, sizeof(szCode), " %.3u ", pLine->StatusCode);
    uStatus = OpcUa_HttpsMessage_WriteString(pBuffer, &pLine->HttpVersion);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_Write(pBuffer, szCode, (OpcUa_UInt32)strlen(szCode));
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_WriteString(pBuffer, &pLine->ReasonPhrase);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_Write(pBuffer, "\r\n", 2);
    }
    return uStatus;
}

/* The three bytes of a status field as the decimal conversion reads them:
 * leading blanks and a sign, then digits; 0 when none follow. */
static OpcUa_Int32 OpcUa_HttpsStatusLine_ReadCode(const OpcUa_CharA* pBytes)
{
    OpcUa_CharA szCode[4];

    /* The field is followed by more text, so it is copied and terminated to keep the conversion
       from reading on. The caller has already made sure that three bytes are there. */
    memcpy(szCode, pBytes, 3);
    szCode[3] = '\0';
    return OpcUa_ProxyStub_g_PlatformLayerCalltable->pfnCharAToInt(szCode);
}

/* Takes the status line without its line end. In "HTTP/1.0 404 Not Found" uFirst is 8 and uSecond
   12, so the code is the 3 bytes from 9 and the reason the 22 - 12 - 1 = 9 bytes from 13. Version
   and reason are views of sText. */
OpcUa_StatusCode OpcUa_HttpsStatusLine_Parse(const OpcUa_String* sText, OpcUa_HttpsStatusLine* pLine)
{
    OpcUa_UInt32 uLength = 0;
    const OpcUa_CharA* pBytes = OpcUa_HttpsMessage_Bytes(sText, &uLength);
    OpcUa_UInt32 uFirst = 0;
    OpcUa_UInt32 uSecond = 0;
    OpcUa_Int32 iCode = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pLine == OpcUa_Null || pBytes == OpcUa_Null || uLength == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* As in the request parser, old strings are overwritten and not freed, so pLine must not own
       any at this point. */
    OpcUa_HttpsStatusLine_Initialize(pLine);
    uFirst = OpcUa_HttpsMessage_Find(pBytes, uLength, 0, ' ');
    uSecond = uFirst < uLength ? OpcUa_HttpsMessage_Find(pBytes, uLength, uFirst + 1, ' ') : uLength;
    /* The second blank is required even when no reason follows: "HTTP/1.0 200 " is accepted with
       an empty reason, but not without its last blank. The code field has to be exactly three
       bytes, which OpcUa_HttpsStatusLine_ReadCode relies on. */
    if (uFirst == 0 || uFirst == uLength
        || (!OpcUa_HttpsMessage_IsVersion(pBytes, uFirst, OPCUA_HTTPS_VERSION)
            && !OpcUa_HttpsMessage_IsVersion(pBytes, uFirst, OPCUA_HTTPS_VERSION_1_0))
        || uSecond == uLength || uSecond - uFirst - 1 != 3)
    {
        uStatus = OpcUa_BadInvalidArgument;
    }
    if (OpcUa_IsGood(uStatus))
    {
        iCode = OpcUa_HttpsStatusLine_ReadCode(pBytes + uFirst + 1);
        /* Refuses a field without a leading number, which reads as 0, as well as "000" and
           negative numbers. This also makes the cast to unsigned below lossless. */
        uStatus = iCode > 0 ? OpcUa_Good : OpcUa_BadInvalidArgument;
    }
    if (OpcUa_IsGood(uStatus))
    {
        pLine->StatusCode = (OpcUa_UInt32)iCode;
        uStatus = OpcUa_HttpsMessage_AttachView(&pLine->HttpVersion, pBytes, uFirst);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_AttachView(&pLine->ReasonPhrase, pBytes + uSecond + 1, uLength - uSecond - 1);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Resets the status code to 0 too, so neither the preset 200 nor a code already stored
           survives a failed parse. */
        OpcUa_HttpsStatusLine_Clear(pLine);
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsStatusLine_Parse: Version %.*s; Status %u; Reason %.*s;\n",
                (int)uFirst, pBytes, pLine->StatusCode, (int)(uLength - uSecond - 1), pBytes + uSecond + 1);
    return OpcUa_Good;
}

/* ---- header collection ---- */

OpcUa_StatusCode OpcUa_HttpsHeaderCollection_Create(OpcUa_HttpsHeaderCollection** ppCollection)
{
    if (ppCollection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* A collection is a plain OpcUa_List whose elements are header pointers; the functions below
       add the ownership of those headers and the locking. */
    return OpcUa_List_Create(ppCollection);
}

OpcUa_Void OpcUa_HttpsHeaderCollection_Clear(OpcUa_HttpsHeaderCollection* pCollection)
{
    OpcUa_HttpsHeader* pHeader = OpcUa_Null;

    if (pCollection == OpcUa_Null)
    {
        return;
    }
    OpcUa_List_Enter(pCollection);
    /* Each header is taken off the list before it is deleted, so the list holds no pointer to
       freed memory. The emptied collection can be filled again. */
    while ((pHeader = (OpcUa_HttpsHeader*)OpcUa_List_RemoveFirstElement(pCollection)) != OpcUa_Null)
    {
        OpcUa_HttpsHeader_Delete(&pHeader);
    }
    OpcUa_List_Leave(pCollection);
}

OpcUa_Void OpcUa_HttpsHeaderCollection_Delete(OpcUa_HttpsHeaderCollection** ppCollection)
{
    if (ppCollection == OpcUa_Null || *ppCollection == OpcUa_Null)
    {
        return;
    }
    /* The headers have to go first, while the list still leads to them. The lock is released again
       before the list itself is deleted, so no other thread may be using the collection by then. */
    OpcUa_HttpsHeaderCollection_Clear(*ppCollection);
    OpcUa_List_Delete(ppCollection);
    *ppCollection = OpcUa_Null;
}

/* Appends the header and takes it over, but only on success: after a bad status it still belongs
   to the caller, who has to delete it. Names are not checked for duplicates, so a collection can
   hold several headers of the same name in the order they were added. */
OpcUa_StatusCode OpcUa_HttpsHeaderCollection_AddHeader(OpcUa_HttpsHeaderCollection* pCollection,
                                                       OpcUa_HttpsHeader* pHeader)
{
    OpcUa_UInt32 uNameLength = 0;
    OpcUa_UInt32 uValueLength = 0;
    const OpcUa_CharA* pName = OpcUa_Null;
    const OpcUa_CharA* pValue = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pCollection == OpcUa_Null || pHeader == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pName = OpcUa_HttpsMessage_Bytes(&pHeader->Name, &uNameLength);
    pValue = OpcUa_HttpsMessage_Bytes(&pHeader->Value, &uValueLength);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsHeaderCollection_AddHeader: %.*s: %.*s\n", (int)uNameLength,
                pName != OpcUa_Null ? pName : "", (int)uValueLength, pValue != OpcUa_Null ? pValue : "");
    OpcUa_List_Enter(pCollection);
    uStatus = OpcUa_List_AddElementToEnd(pCollection, pHeader);
    OpcUa_List_Leave(pCollection);
    return uStatus;
}

/* Searches from the front, so of several headers with the same name the first one added is found.
   The result still belongs to the collection and must not be deleted by the caller; the lock is
   already released on return, so the header stays valid only until it is removed. */
OpcUa_StatusCode OpcUa_HttpsHeaderCollection_FindHeader(OpcUa_HttpsHeaderCollection* pCollection,
                                                        const OpcUa_String* sName,
                                                        OpcUa_HttpsHeader** ppHeader)
{
    OpcUa_UInt32 uNameLength = 0;
    const OpcUa_CharA* pName = OpcUa_HttpsMessage_Bytes(sName, &uNameLength);
    OpcUa_ListElement* pElement = OpcUa_Null;

    if (ppHeader != OpcUa_Null)
    {
        *ppHeader = OpcUa_Null;
    }
    if (pCollection == OpcUa_Null || ppHeader == OpcUa_Null || pName == OpcUa_Null || uNameLength == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_List_Enter(pCollection);
    for (pElement = pCollection->pFirst; pElement != OpcUa_Null; pElement = pElement->pNext)
    {
        OpcUa_HttpsHeader* pHeader = (OpcUa_HttpsHeader*)pElement->pData;
        OpcUa_UInt32 uLength = 0;
        const OpcUa_CharA* pBytes = OpcUa_HttpsMessage_Bytes(&pHeader->Name, &uLength);

        /* Comparing the lengths first keeps memcmp within both names. As uNameLength is not 0
           here, a header with a null name never reaches memcmp. */
        if (uLength == uNameLength && memcmp(pBytes, pName, uLength) == 0)
        {
            *ppHeader = pHeader;
            break;
        }
    }
    OpcUa_List_Leave(pCollection);
    /* A missing header is not an error: GoodNoData passes OpcUa_IsGood, so callers have to compare
       with OpcUa_Good or look at the pointer. */
    return *ppHeader != OpcUa_Null ? OpcUa_Good : OpcUa_GoodNoData;
}

OpcUa_StatusCode OpcUa_HttpsHeaderCollection_GetValue(OpcUa_HttpsHeaderCollection* pCollection,
                                                      const OpcUa_String* sName,
                                                      OpcUa_Boolean bCopy,
                                                      OpcUa_String* sValue)
{
    OpcUa_HttpsHeader* pHeader = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (sValue == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Cleared before the search, so the caller does not keep an old value when the header is
       missing. sValue must therefore be an initialised string, and not the stored value of a
       header. */
    OpcUa_String_Clear(sValue);
    uStatus = OpcUa_HttpsHeaderCollection_FindHeader(pCollection, sName, &pHeader);
    /* OpcUa_IsBad would not do here: GoodNoData has to return as well, because pHeader is null
       then. */
    if (uStatus != OpcUa_Good)
    {
        return uStatus;
    }
    if (bCopy)
    {
        return OpcUa_String_StrnCpy(sValue, &pHeader->Value, OpcUa_String_All);
    }
    /* Without bCopy the result refers to the header's own bytes. It must not be used after
       OpcUa_HttpsHeaderCollection_SetValue replaces that value or the header is deleted; callers
       who keep it longer ask for a copy. */
    return OpcUa_String_SafeAttachReadOnly(sValue, &pHeader->Value);
}

/* Replaces the value of the first header with this name, or appends a new header when there is
   none. Either way the collection stores copies of the arguments. */
OpcUa_StatusCode OpcUa_HttpsHeaderCollection_SetValue(OpcUa_HttpsHeaderCollection* pCollection,
                                                      const OpcUa_String* sName,
                                                      const OpcUa_String* sValue)
{
    OpcUa_HttpsHeader* pHeader = OpcUa_Null;
    OpcUa_String sCopy;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    uStatus = OpcUa_HttpsHeaderCollection_FindHeader(pCollection, sName, &pHeader);
    /* Lets GoodNoData through, which leads to the branch that adds a header. */
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    if (pHeader == OpcUa_Null)
    {
        uStatus = OpcUa_HttpsHeader_Create(sName, sValue, &pHeader);
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_HttpsHeaderCollection_AddHeader(pCollection, pHeader);
        }
        if (OpcUa_IsBad(uStatus))
        {
            /* Covers both failures: after a failed Create pHeader is null and nothing happens;
               after a failed AddHeader the header was not taken over and is freed here. */
            OpcUa_HttpsHeader_Delete(&pHeader);
        }
        return uStatus;
    }
    {
        OpcUa_UInt32 uNameLength = 0;
        OpcUa_UInt32 uValueLength = 0;
        const OpcUa_CharA* pName = OpcUa_HttpsMessage_Bytes(&pHeader->Name, &uNameLength);
        const OpcUa_CharA* pValue = OpcUa_HttpsMessage_Bytes(&pHeader->Value, &uValueLength);

        /* Traces the value that is about to be replaced, not the new one. */
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_HttpsHeaderCollection_SetValue: %.*s: %.*s\n", (int)uNameLength,
                    pName, (int)uValueLength, pValue != OpcUa_Null ? pValue : "");
    }
    /* Copied before the old value goes: the new one may be a view of it. */
    OpcUa_String_Initialize(&sCopy);
    uStatus = OpcUa_String_StrnCpy(&sCopy, sValue, OpcUa_String_All);
    /* If copying fails, the header keeps its old value. */
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_String_Clear(&pHeader->Value);
        /* The structure assignment hands the copied bytes to the header, so sCopy must not be
           cleared afterwards; that would free the value now stored. */
        pHeader->Value = sCopy;
    }
    return uStatus;
}

/* Writes the headers in list order, a line end after each, then the empty line that closes an HTTP
   header section. An empty collection gives just that empty line. The list stays locked while the
   headers are written. */
OpcUa_StatusCode OpcUa_HttpsHeaderCollection_Serialize(OpcUa_HttpsHeaderCollection* pCollection,
                                                       OpcUa_Buffer* pBuffer)
{
    OpcUa_ListElement* pElement = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pCollection == OpcUa_Null || pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_List_Enter(pCollection);
    for (pElement = pCollection->pFirst; pElement != OpcUa_Null && OpcUa_IsGood(uStatus); pElement = pElement->pNext)
    {
        uStatus = OpcUa_HttpsHeader_Serialize((OpcUa_HttpsHeader*)pElement->pData, pBuffer);
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_HttpsMessage_Write(pBuffer, "\r\n", 2);
        }
    }
    OpcUa_List_Leave(pCollection);
    /* Skipped after a failure, so a truncated header section does not get the line that would mark
       it as complete. */
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_HttpsMessage_Write(pBuffer, "\r\n", 2);
    }
    return uStatus;
}

/* Expects header lines that each end in "\r\n", without the empty line that closes the section,
   since an empty line fails as a header. For "A: b\r\nC: d\r\n", 12 bytes, the first line ends at
   uEnd 4, the next starts at 6 and ends at 10, and uStart 12 ends the loop. The headers are views,
   so sText has to outlive the collection. */
OpcUa_StatusCode OpcUa_HttpsHeaderCollection_Parse(const OpcUa_String* sText,
                                                   OpcUa_HttpsHeaderCollection** ppCollection)
{
    OpcUa_UInt32 uLength = 0;
    const OpcUa_CharA* pBytes = OpcUa_Null;
    OpcUa_UInt32 uStart = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppCollection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppCollection = OpcUa_Null;
    pBytes = OpcUa_HttpsMessage_Bytes(sText, &uLength);
    if (pBytes == OpcUa_Null || uLength == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_HttpsHeaderCollection_Create(ppCollection);
    while (OpcUa_IsGood(uStatus) && uStart < uLength)
    {
        OpcUa_UInt32 uEnd = uStart;
        OpcUa_String sLine;
        OpcUa_HttpsHeader* pHeader = OpcUa_Null;

        /* Testing uEnd + 1 against the length keeps the look at the following byte inside the
           text. A '\r' or '\n' on its own does not end a line. */
        while (uEnd + 1 < uLength && !(pBytes[uEnd] == '\r' && pBytes[uEnd + 1] == '\n'))
        {
            ++uEnd;
        }
        /* The text ran out before a line end, so the last line may be incomplete and the whole
           text is refused. */
        if (uEnd + 1 >= uLength)
        {
            uStatus = OpcUa_BadInvalidArgument;
            break;
        }
        OpcUa_String_Initialize(&sLine);
        /* sLine itself lives for one pass of the loop, but the header attaches to the bytes behind
           it, which belong to sText, and so remains valid afterwards. */
        uStatus = OpcUa_HttpsMessage_AttachView(&sLine, pBytes + uStart, uEnd - uStart);
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_HttpsHeader_Parse(&sLine, &pHeader);
        }
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_HttpsHeaderCollection_AddHeader(*ppCollection, pHeader);
            if (OpcUa_IsBad(uStatus))
            {
                /* The collection did not take the header over, so deleting the collection below
                   would not free it. */
                OpcUa_HttpsHeader_Delete(&pHeader);
            }
        }
        /* Steps over the two bytes of the line end. */
        uStart = uEnd + 2;
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* One bad line discards the headers parsed before it as well; the caller gets a null
           collection, never a partial one. */
        OpcUa_HttpsHeaderCollection_Delete(ppCollection);
    }
    return uStatus;
}
