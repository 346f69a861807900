/*
 * Creates, formats, parses, compares and copies GUIDs. Random ones come from the platform's call
 * table, while the rest is done here on the fields. Formatting and parsing mirror each other: both
 * treat the text as eleven hex fields, three for Data1 to Data3 and one for each byte of Data4.
 * The parser checks the whole text before it writes to the caller's GUID.
 */
#include "opcua_guid.h"

#include <string.h>

#include "opcua_core.h"
#include "opcua_proxystub.h"

const OpcUa_Guid OpcUa_Guid_Null = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

OpcUa_Guid* OpcUa_Guid_Create(OpcUa_Guid* pGuid)
{
    if (pGuid == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    /* The platform call table must have been set up before this call, as the pointer is used
       without a test. */
    return OpcUa_ProxyStub_g_PlatformLayerCalltable->pfnGuid_Create(pGuid);
}

OpcUa_CharA* OpcUa_Guid_ToStringA(const OpcUa_Guid* pGuid, OpcUa_CharA* szBuffer)
{
    if (pGuid == OpcUa_Null || szBuffer == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    /* The widths pad with zeros, so a Data1 of 0x1a prints as "0000001a" and the length is
       constant: 32 digits and 4 hyphens make 36. The fourth group holds the first two bytes of
       Data4, the last group the other six. */
    OpcUa_StringA_snprintf(szBuffer, OpcUa_Guid_StringSize, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                           pGuid->Data1, pGuid->Data2, pGuid->Data3, pGuid->Data4[0], pGuid->Data4[1],
                           pGuid->Data4[2], pGuid->Data4[3], pGuid->Data4[4], pGuid->Data4[5], pGuid->Data4[6],
                           pGuid->Data4[7]);
    return szBuffer;
}

OpcUa_StatusCode OpcUa_Guid_ToString(const OpcUa_Guid* pGuid, OpcUa_String** ppString)
{
    OpcUa_CharA szText[OpcUa_Guid_StringSize];

    if (pGuid == OpcUa_Null || ppString == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppString = OpcUa_Null;
    OpcUa_Guid_ToStringA(pGuid, szText);
    /* szText lives on the stack, so the new string has to hold its own copy of the 36 characters. */
    return OpcUa_String_CreateNewString(szText, OpcUa_Guid_StringLength, OpcUa_True, OpcUa_True, ppString);
}

/* Reads nDigits hex digits (no sign, no prefix, no blanks) into *puValue. */
static OpcUa_Boolean OpcUa_Guid_ReadHex(const OpcUa_CharA* szText, OpcUa_Size nDigits, OpcUa_UInt32* puValue)
{
    /* Collects the value here and stores it only when all digits are valid. nDigits may be at most
       8, as further digits would push the first ones out of 32 bits. */
    OpcUa_UInt32 uValue = 0;
    OpcUa_Size i = 0;

    for (i = 0; i < nDigits; ++i)
    {
        OpcUa_CharA c = szText[i];
        OpcUa_UInt32 uDigit = 0;

        if (c >= '0' && c <= '9')
        {
            uDigit = (OpcUa_UInt32)(c - '0');
        }
        else if (c >= 'a' && c <= 'f')
        {
            uDigit = (OpcUa_UInt32)(c - 'a' + 10);
        }
        else if (c >= 'A' && c <= 'F')
        {
            uDigit = (OpcUa_UInt32)(c - 'A' + 10);
        }
        else
        {
            return OpcUa_False;
        }
        /* Each digit moves the earlier ones up by four bits: "1aF" gives 0x1, 0x1a and then 0x1af,
           which is 431. */
        uValue = (uValue << 4) | uDigit;
    }
    *puValue = uValue;
    return OpcUa_True;
}

OpcUa_StatusCode OpcUa_Guid_FromString(const OpcUa_CharA* szText, OpcUa_Guid* pGuid)
{
    /* The eleven fields of the text form: where each starts and its digits. */
    static const struct
    {
        /* Offsets count from the first digit, after any opening brace. The entry {24, 2} is the
           first byte of the last group, just behind the hyphen at 23. */
        OpcUa_Size nOffset;
        OpcUa_Size nDigits;
    } fields[] = {{0, 8}, {9, 4}, {14, 4}, {19, 2}, {21, 2}, {24, 2}, {26, 2}, {28, 2}, {30, 2}, {32, 2}, {34, 2}};
    /* Each position is the previous one plus a hyphen and four digits: 8, 8 + 5 = 13, 18 and 23. */
    static const OpcUa_Size hyphens[] = {8, 13, 18, 23};
    OpcUa_UInt32 auValues[sizeof(fields) / sizeof(fields[0])];
    OpcUa_Boolean bBrace = OpcUa_False;
    OpcUa_Size i = 0;

    if (szText == OpcUa_Null || szText[0] == '\0' || pGuid == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (szText[0] == '{')
    {
        /* Stepping over the brace lets the same offsets serve both forms. The flag is kept because
           a closing brace is accepted only after an opening one. */
        ++szText;
        bBrace = OpcUa_True;
    }
    /* The digits are read only after the text is known to be long enough;
     * after them comes nothing, or the closing brace of an opening one. */
    if (strnlen(szText, OpcUa_Guid_StringLength) < OpcUa_Guid_StringLength
        || (szText[OpcUa_Guid_StringLength] != '\0'
            && (!bBrace || strcmp(szText + OpcUa_Guid_StringLength, "}") != 0)))
    {
        return OpcUa_BadInvalidArgument;
    }
    for (i = 0; i < sizeof(hyphens) / sizeof(hyphens[0]); ++i)
    {
        if (szText[hyphens[i]] != '-')
        {
            return OpcUa_BadInvalidArgument;
        }
    }
    for (i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i)
    {
        /* The values go to auValues first, so a bad digit in the last field still leaves *pGuid
           untouched. */
        if (!OpcUa_Guid_ReadHex(szText + fields[i].nOffset, fields[i].nDigits, &auValues[i]))
        {
            return OpcUa_BadInvalidArgument;
        }
    }
    pGuid->Data1 = auValues[0];
    /* The casts lose nothing: four hex digits are at most 0xffff, and the two read for each byte
       below at most 0xff. */
    pGuid->Data2 = (OpcUa_UInt16)auValues[1];
    pGuid->Data3 = (OpcUa_UInt16)auValues[2];
    for (i = 0; i < 8; ++i)
    {
        /* Fields 3 to 10 are the bytes of Data4 in text order, so auValues[3] goes to Data4[0] and
           auValues[10] to Data4[7]. */
        pGuid->Data4[i] = (OpcUa_Byte)auValues[3 + i];
    }
    return OpcUa_Good;
}

OpcUa_Boolean OpcUa_Guid_IsEqual(const OpcUa_Guid* pA, const OpcUa_Guid* pB)
{
    /* Also settles the case of two nulls, so the next test finds at most one null pointer and
       answers false for it. */
    if (pA == pB)
    {
        return OpcUa_True;
    }
    if (pA == OpcUa_Null || pB == OpcUa_Null)
    {
        return OpcUa_False;
    }
    return pA->Data1 == pB->Data1 && pA->Data2 == pB->Data2 && pA->Data3 == pB->Data3 &&
           memcmp(pA->Data4, pB->Data4, sizeof(pA->Data4)) == 0;
}

OpcUa_Boolean OpcUa_Guid_IsNull(const OpcUa_Guid* pGuid)
{
    return pGuid == OpcUa_Null || OpcUa_Guid_IsEqual(pGuid, &OpcUa_Guid_Null);
}

OpcUa_StatusCode OpcUa_Guid_Copy(const OpcUa_Guid* pSource, OpcUa_Guid** ppCopy)
{
    if (pSource == OpcUa_Null || ppCopy == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppCopy = OpcUa_Memory_Alloc(sizeof(OpcUa_Guid));
    /* When memory runs out *ppCopy is null; after invalid arguments it has not been written at
       all. */
    if (*ppCopy == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    **ppCopy = *pSource;
    return OpcUa_Good;
}
