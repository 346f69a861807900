/*
 * Creates, copies, joins, compares and converts the stack's strings. An OpcUa_String pointer may
 * address either a string record or plain C text, and the marker test decides which, so readers go
 * through OpcUa_String_GetRawString and OpcUa_String_StrSize instead of touching the fields first.
 * The owned flag in a record decides whether OpcUa_String_Clear frees the text, and the attaching
 * and creating functions exist mainly to set that flag correctly. Lengths count bytes, not
 * characters, except in OpcUa_String_StrLen.
 */
#include "opcua_string.h"

#include <string.h>

#include "opcua_core.h"
#include "opcua_proxystub.h"

/* This table is null while the stack is not initialised, so whatever goes through it here needs an
   initialised stack. */
#define OPCUA_STRING_TABLE OpcUa_ProxyStub_g_PlatformLayerCalltable

static OpcUa_Boolean OpcUa_String_IsOwned(const OpcUa_String* pString)
{
    return (pString->uFlags & OpcUa_String_Flag_Owned) != 0;
}

/* The result is the same memory under another type; nothing is allocated, and it must not outlive
   szText. Empty text becomes null because its first byte is zero, the value a record carries as
   its marker, and it would be mistaken for a record. */
OpcUa_String* OpcUa_String_FromCString(const OpcUa_CharA* szText)
{
    if (szText == OpcUa_Null || szText[0] == '\0')
    {
        return OpcUa_Null;
    }
    return (OpcUa_String*)szText;
}

/* Overwrites the fields without freeing, so a record that owns text must go through
   OpcUa_String_Clear instead. The owned flag is set although there is no text yet;
   OpcUa_String_StrnCat relies on it when it stores a new buffer after a clear. */
OpcUa_Void OpcUa_String_Initialize(OpcUa_String* pString)
{
    if (pString == OpcUa_Null)
    {
        return;
    }
    pString->uMarker = 0;
    pString->uFlags = OpcUa_String_Flag_Owned;
    pString->iLength = 0;
    pString->strContent = OpcUa_Null;
}

/* Reads the marker and flags before anything else, so the record must have been initialised once.
   Text that is only viewed is dropped without being freed. Afterwards the record is null and can
   be reused. */
OpcUa_Void OpcUa_String_Clear(OpcUa_String* pString)
{
    if (!_OpcUa_IsUaString(pString))
    {
        return;
    }
    if (OpcUa_String_IsOwned(pString))
    {
        OpcUa_Memory_Free(pString->strContent);
    }
    OpcUa_String_Initialize(pString);
}

/* Resolves OpcUa_String_All to the text's length and refuses lengths a
 * record cannot hold. */
static OpcUa_StatusCode OpcUa_String_ResolveLength(const OpcUa_CharA* szText, OpcUa_UInt32* puLength)
{
    /* Held in OpcUa_Size until the range check, so that a long strlen result is not narrowed
       before it is compared. */
    OpcUa_Size nLength = *puLength;

    if (*puLength == OpcUa_String_All)
    {
        nLength = OPCUA_STRING_TABLE->pfnString_strlen(szText);
    }
    /* iLength is a signed 32-bit field; a larger length would turn negative there. */
    if (nLength > (OpcUa_Size)OpcUa_Int32_Max)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puLength = (OpcUa_UInt32)nLength;
    return OpcUa_Good;
}

/* Common base of the attach functions. With bCopy the target gets its own terminated copy; without
   it the target points at szText itself, and bFreeOnClear says whether the target takes it over.
   All checks and the allocation come before the target is touched, so a failure leaves its old
   text in place and the caller still owns szText. */
OpcUa_StatusCode OpcUa_String_AttachToString(const OpcUa_CharA* szText,
                                             OpcUa_UInt32 uLength,
                                             OpcUa_Boolean bCopy,
                                             OpcUa_Boolean bFreeOnClear,
                                             OpcUa_String* pTarget)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_CharA* szContent = (OpcUa_CharA*)szText;

    if (szText == OpcUa_Null || pTarget == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_String_ResolveLength(szText, &uLength);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    if (bCopy)
    {
        /* One byte more than the length, for the terminator: 5 bytes of text take 6. An explicit
           length may stop inside szText, so the terminator is written separately. */
        szContent = OpcUa_Memory_Alloc((OpcUa_Size)uLength + 1);
        if (szContent == OpcUa_Null)
        {
            return OpcUa_BadOutOfMemory;
        }
        memcpy(szContent, szText, uLength);
        szContent[uLength] = '\0';
        /* The copy has no other owner, so the caller's choice is overridden; otherwise the copy
           would leak. */
        bFreeOnClear = OpcUa_True;
    }
    /* A target that shares the text (attaching a string to itself) is
     * cleared only once its text is safe. */
    OpcUa_String_Clear(pTarget);
    pTarget->uFlags = bFreeOnClear ? OpcUa_String_Flag_Owned : 0;
    pTarget->iLength = (OpcUa_Int32)uLength;
    pTarget->strContent = szContent;
    return OpcUa_Good;
}

/* The target only views the text, which must stay alive and unchanged for as long as the target is
   used. */
OpcUa_StatusCode OpcUa_String_AttachReadOnly(OpcUa_String* pTarget, const OpcUa_CharA* szText)
{
    return OpcUa_String_AttachToString(szText, OpcUa_String_All, OpcUa_False, OpcUa_False, pTarget);
}

OpcUa_StatusCode OpcUa_String_AttachCopy(OpcUa_String* pTarget, const OpcUa_CharA* szText)
{
    return OpcUa_String_AttachToString(szText, OpcUa_String_All, OpcUa_True, OpcUa_True, pTarget);
}

/* Clear later releases the text with OpcUa_Memory_Free, so it must come from the matching
   allocator. On failure it remains the caller's. */
OpcUa_StatusCode OpcUa_String_AttachWithOwnership(OpcUa_String* pTarget, OpcUa_CharA* szText)
{
    return OpcUa_String_AttachToString(szText, OpcUa_String_All, OpcUa_False, OpcUa_True, pTarget);
}

OpcUa_StatusCode OpcUa_String_SafeAttachReadOnly(OpcUa_String* pTarget, const OpcUa_String* pSource)
{
    if (pTarget == OpcUa_Null || pSource == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Plain text has no record to copy, so a view is built from it and its length is measured. */
    if (!_OpcUa_IsUaString(pSource))
    {
        return OpcUa_String_AttachReadOnly(pTarget, (const OpcUa_CharA*)pSource);
    }
    *pTarget = *pSource;
    /* A view cleared by mistake must not free the text it shares. */
    pTarget->uFlags &= (OpcUa_Byte)~OpcUa_String_Flag_Owned;
    return OpcUa_Good;
}

/* Builds a record on the heap, to be released with OpcUa_String_Delete. A null text is accepted
   only with length 0 and gives a null string, whatever bCopy says. The output is nulled first, so
   it stays null on later failures. */
OpcUa_StatusCode OpcUa_String_CreateNewString(const OpcUa_CharA* szText,
                                              OpcUa_UInt32 uLength,
                                              OpcUa_Boolean bCopy,
                                              OpcUa_Boolean bFreeOnClear,
                                              OpcUa_String** ppNewString)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_String* pString = OpcUa_Null;

    if (ppNewString == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppNewString = OpcUa_Null;
    if (szText == OpcUa_Null)
    {
        if (uLength != 0)
        {
            return OpcUa_BadInvalidArgument;
        }
    }
    else
    {
        uStatus = OpcUa_String_ResolveLength(szText, &uLength);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
    }

    if (bCopy && szText != OpcUa_Null)
    {
        /* The text follows the record in the same block and goes with it. */
        pString = OpcUa_Memory_Alloc(sizeof(OpcUa_String) + (OpcUa_Size)uLength + 1);
        if (pString == OpcUa_Null)
        {
            return OpcUa_BadOutOfMemory;
        }
        /* Zeroing also leaves the marker zero, which makes this a record, and the owned flag
           unset. Clear therefore does not try to free strContent, which points into the middle of
           this block. */
        memset(pString, 0, sizeof(OpcUa_String) + (OpcUa_Size)uLength + 1);
        pString->strContent = (OpcUa_CharA*)(pString + 1);
        pString->iLength = (OpcUa_Int32)uLength;
        uStatus = OPCUA_STRING_TABLE->pfnString_strncpy(pString->strContent, (OpcUa_Size)uLength + 1, szText, uLength);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Memory_Free(pString);
            return uStatus;
        }
    }
    else
    {
        pString = OpcUa_Memory_Alloc(sizeof(OpcUa_String));
        if (pString == OpcUa_Null)
        {
            return OpcUa_BadOutOfMemory;
        }
        OpcUa_String_Initialize(pString);
        /* Without a text there is nothing to own; with one, the flag decides whether Delete frees
           the text along with the record. */
        pString->uFlags = (szText != OpcUa_Null && bFreeOnClear) ? OpcUa_String_Flag_Owned : 0;
        pString->iLength = (OpcUa_Int32)uLength;
        pString->strContent = (OpcUa_CharA*)szText;
    }
    *ppNewString = pString;
    return OpcUa_Good;
}

OpcUa_Void OpcUa_String_Delete(OpcUa_String** ppString)
{
    if (ppString == OpcUa_Null || !_OpcUa_IsUaString(*ppString))
    {
        return;
    }
    /* The text goes first, since the record holding its pointer and flag is freed next. This is
       for heap records; one embedded in another structure or on the stack takes Clear. */
    OpcUa_String_Clear(*ppString);
    OpcUa_Memory_Free(*ppString);
    *ppString = OpcUa_Null;
}

/* Gives the bytes behind either form without copying. The result is still owned by the string, and
   for a record with an explicit length it need not be terminated, so pair it with
   OpcUa_String_StrSize. */
OpcUa_CharA* OpcUa_String_GetRawString(const OpcUa_String* pString)
{
    if (pString == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    if (_OpcUa_IsUaString(pString))
    {
        return pString->strContent;
    }
    return (OpcUa_CharA*)pString;
}

OpcUa_Boolean OpcUa_String_IsNull(const OpcUa_String* pString)
{
    return OpcUa_String_GetRawString(pString) == OpcUa_Null;
}

/* Empty differs from null: a record with content and length 0 is empty, while one without content
   is null and gives false here. */
OpcUa_Boolean OpcUa_String_IsEmpty(const OpcUa_String* pString)
{
    return _OpcUa_IsUaString(pString) && pString->strContent != OpcUa_Null && pString->iLength == 0;
}

/* Size in bytes without the terminator. Plain text is measured by strlen; a record gives its
   stored length, and 0 if it has no content or a negative length. */
OpcUa_UInt32 OpcUa_String_StrSize(const OpcUa_String* pString)
{
    if (pString == OpcUa_Null)
    {
        return 0;
    }
    if (!_OpcUa_IsUaString(pString))
    {
        return (OpcUa_UInt32)OPCUA_STRING_TABLE->pfnString_strlen((const OpcUa_CharA*)pString);
    }
    if (pString->strContent == OpcUa_Null || pString->iLength < 0)
    {
        return 0;
    }
    return (OpcUa_UInt32)pString->iLength;
}

/* Bytes of the UTF-8 sequence its lead byte announces; a stray continuation
 * byte stands alone. */
static OpcUa_UInt32 OpcUa_String_SequenceLength(OpcUa_Byte uLead)
{
    static const struct
    {
        /* The widest mask must come first, since a longer lead byte also matches the shorter
           masks. 0xE2 fails 0xFC, 0xF8 and 0xF0, then matches 0xE0 and gives 3; tested against
           0xC0 first it would give 2. */
        OpcUa_Byte uMask;
        OpcUa_UInt32 uLength;
    } leads[] = {{0xFC, 6}, {0xF8, 5}, {0xF0, 4}, {0xE0, 3}, {0xC0, 2}};
    OpcUa_Size i = 0;

    if (uLead < 0x80)
    {
        return 1;
    }
    for (i = 0; i < sizeof(leads) / sizeof(leads[0]); ++i)
    {
        if ((uLead & leads[i].uMask) == leads[i].uMask)
        {
            return leads[i].uLength;
        }
    }
    return 1;
}

/* Counts characters by stepping from lead byte to lead byte, without validating the continuation
   bytes. For 61 E2 82 AC it steps 1 and then 3 bytes and returns 2. */
OpcUa_UInt32 OpcUa_String_StrLen(const OpcUa_String* pString)
{
    const OpcUa_Byte* pText = (const OpcUa_Byte*)OpcUa_String_GetRawString(pString);
    OpcUa_UInt32 uSize = OpcUa_String_StrSize(pString);
    OpcUa_UInt32 uCharacters = 0;
    OpcUa_UInt32 i = 0;

    if (pText == OpcUa_Null)
    {
        return 0;
    }
    while (i < uSize)
    {
        /* A sequence cut off by the end of the text still counts one. */
        OpcUa_UInt32 uSequence = OpcUa_String_SequenceLength(pText[i]);
        /* Comparing with the bytes left keeps i from passing uSize: for 61 E2 82, two bytes remain
           where three are announced, so i becomes 3 and the loop ends. */
        i = uSize - i > uSequence ? i + uSequence : uSize;
        ++uCharacters;
    }
    return uCharacters;
}

/* Gives the largest size up to uMaxSize that does not split a UTF-8 character. For 61 E2 82 AC
   with uMaxSize 3, bytes 3 and 2 are continuations and byte 1 is a lead, so the result is 1.
   Reading pText[uLength] stays inside the text because uSize is greater than uMaxSize by then. */
OpcUa_UInt32 OpcUa_StringA_CutSize(const OpcUa_CharA* szText, OpcUa_UInt32 uSize, OpcUa_UInt32 uMaxSize)
{
    const OpcUa_Byte* pText = (const OpcUa_Byte*)szText;
    OpcUa_UInt32 uLength = uMaxSize;

    if (pText == OpcUa_Null)
    {
        return 0;
    }
    if (uSize <= uMaxSize)
    {
        return uSize;
    }
    /* The byte after the cut must begin a character, not continue one. */
    while (uLength > 0 && (pText[uLength] & 0xC0u) == 0x80u)
    {
        --uLength;
    }
    return uLength;
}

/* Copies at most uLength bytes, which may cut through a character; OpcUa_StringA_CutSize finds a
   clean boundary. A null source makes the target null and succeeds. */
OpcUa_StatusCode OpcUa_String_StrnCpy(OpcUa_String* pTarget, const OpcUa_String* pSource, OpcUa_UInt32 uLength)
{
    const OpcUa_CharA* szSource = OpcUa_String_GetRawString(pSource);
    OpcUa_UInt32 uSize = OpcUa_String_StrSize(pSource);

    if (pTarget == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (szSource == OpcUa_Null)
    {
        OpcUa_String_Clear(pTarget);
        return OpcUa_Good;
    }
    /* Clamping to the known size means a record's stored length decides, not a search for a
       terminator its text may lack. */
    if (uLength > uSize)
    {
        uLength = uSize;
    }
    return OpcUa_String_AttachToString(szSource, uLength, OpcUa_True, OpcUa_True, pTarget);
}

/* Appends at most uLength bytes by building a new buffer, so a failure leaves the target
   unchanged. With 5 bytes in the target, 3 in the source and uLength 10, the count becomes 3 and
   the total 8; 9 bytes are allocated, the source lands at offset 5 and the terminator at 8. */
OpcUa_StatusCode OpcUa_String_StrnCat(OpcUa_String* pTarget, const OpcUa_String* pSource, OpcUa_UInt32 uLength)
{
    const OpcUa_CharA* szSource = OpcUa_String_GetRawString(pSource);
    OpcUa_UInt32 uSourceSize = OpcUa_String_StrSize(pSource);
    OpcUa_Int32 iMaxLength = OpcUa_ProxyStub_g_Configuration.iSerializer_MaxStringLength;
    OpcUa_UInt64 uTotal = 0;
    OpcUa_CharA* szContent = OpcUa_Null;

    if (!_OpcUa_IsUaString(pTarget))
    {
        return OpcUa_BadInvalidArgument;
    }
    if (szSource == OpcUa_Null || uSourceSize == 0 || uLength == 0)
    {
        return OpcUa_Good;
    }
    if (uLength > uSourceSize)
    {
        uLength = uSourceSize;
    }
    /* Summed in 64 bits so that two large lengths cannot wrap round below the limits tested next. */
    uTotal = (OpcUa_UInt64)OpcUa_String_StrSize(pTarget) + uLength;
    /* Refused rather than cut: a shortened text would go on as if whole. */
    if (uTotal > (OpcUa_UInt64)OpcUa_Int32_Max || (iMaxLength > 0 && uTotal > (OpcUa_UInt64)iMaxLength))
    {
        return OpcUa_BadEncodingLimitsExceeded;
    }

    szContent = OpcUa_Memory_Alloc((OpcUa_Size)uTotal + 1);
    if (szContent == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    if (pTarget->strContent != OpcUa_Null)
    {
        memcpy(szContent, pTarget->strContent, (OpcUa_Size)pTarget->iLength);
    }
    /* The source is read before the old text goes: it may be the target. */
    memcpy(szContent + (uTotal - uLength), szSource, uLength);
    szContent[uTotal] = '\0';
    /* Clear leaves the owned flag set, so the new buffer is freed with the target later. */
    OpcUa_String_Clear(pTarget);
    pTarget->iLength = (OpcUa_Int32)uTotal;
    pTarget->strContent = szContent;
    return OpcUa_Good;
}

/* Null sorts before anything else, and a record without content counts as null too. If uLength
   reaches past the shorter text, differing sizes decide alone and the content is not looked at, so
   this is not alphabetical order: "b" against "aa" with uLength 5 gives -1. */
OpcUa_Int32 OpcUa_String_StrnCmp(const OpcUa_String* pLeft,
                                 const OpcUa_String* pRight,
                                 OpcUa_UInt32 uLength,
                                 OpcUa_Boolean bIgnoreCase)
{
    const OpcUa_CharA* szLeft = OpcUa_Null;
    const OpcUa_CharA* szRight = OpcUa_Null;
    OpcUa_UInt32 uLeftSize = 0;
    OpcUa_UInt32 uRightSize = 0;
    OpcUa_UInt32 uCompared = 0;

    if (pLeft == pRight)
    {
        return 0;
    }
    if (pLeft == OpcUa_Null)
    {
        return -1;
    }
    if (pRight == OpcUa_Null)
    {
        return 1;
    }
    szLeft = OpcUa_String_GetRawString(pLeft);
    szRight = OpcUa_String_GetRawString(pRight);
    if (szLeft == szRight)
    {
        return 0;
    }
    if (szLeft == OpcUa_Null)
    {
        return -1;
    }
    if (szRight == OpcUa_Null)
    {
        return 1;
    }

    uLeftSize = OpcUa_String_StrSize(pLeft);
    uRightSize = OpcUa_String_StrSize(pRight);
    uCompared = uLeftSize < uRightSize ? uLeftSize : uRightSize;
    if (uCompared < uLength)
    {
        if (uLeftSize != uRightSize)
        {
            return uLeftSize < uRightSize ? -1 : 1;
        }
    }
    else
    {
        /* Both texts have at least uLength bytes, so only that prefix counts: "abc" and "abcd" are
           equal for 3 but not for 10. */
        uCompared = uLength;
    }
    if (bIgnoreCase)
    {
        return OPCUA_STRING_TABLE->pfnString_strnicmp(szLeft, szRight, uCompared);
    }
    return OPCUA_STRING_TABLE->pfnString_strncmp(szLeft, szRight, uCompared);
}

/* Widens byte by byte without decoding UTF-8. The caller frees the result with OpcUa_Memory_Free;
   on failure it is null. */
OpcUa_StatusCode OpcUa_String_AtoW(const OpcUa_CharA* szText, OpcUa_CharW** pszWide)
{
    OpcUa_Size nLength = 0;
    OpcUa_Size i = 0;
    OpcUa_CharW* szWide = OpcUa_Null;

    if (pszWide == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *pszWide = OpcUa_Null;
    if (szText == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    nLength = OPCUA_STRING_TABLE->pfnString_strlen(szText);
    szWide = OpcUa_Memory_Alloc((nLength + 1) * sizeof(OpcUa_CharW));
    if (szWide == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* The bound includes nLength, so the terminator is copied as well. */
    for (i = 0; i <= nLength; ++i)
    {
        /* Goes through a signed byte, so bytes from 0x80 up are sign-extended on every platform,
           whether or not plain char is signed. */
        szWide[i] = (OpcUa_CharW)(OpcUa_SByte)szText[i];
    }
    *pszWide = szWide;
    return OpcUa_Good;
}

/* Keeps the low byte of each wide character, which undoes OpcUa_String_AtoW; a character such as
   0x20AC loses its upper part and becomes 0xAC. The caller frees the result. */
OpcUa_StatusCode OpcUa_String_WtoA(const OpcUa_CharW* szWide, OpcUa_CharA** pszText)
{
    OpcUa_Size nLength = 0;
    OpcUa_Size i = 0;
    OpcUa_CharA* szText = OpcUa_Null;

    if (pszText == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *pszText = OpcUa_Null;
    if (szWide == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    while (szWide[nLength] != 0)
    {
        ++nLength;
    }
    szText = OpcUa_Memory_Alloc(nLength + 1);
    if (szText == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    for (i = 0; i <= nLength; ++i)
    {
        szText[i] = (OpcUa_CharA)(szWide[i] & 0xFF);
    }
    *pszText = szText;
    return OpcUa_Good;
}

/* Passes everything to the platform unchecked; the argument tests are in OpcUa_StringA_snprintf. */
OpcUa_Int32 OpcUa_StringA_vsnprintf(OpcUa_StringA szBuffer,
                                    OpcUa_Size nBufferSize,
                                    const OpcUa_CharA* szFormat,
                                    va_list argumentList)
{
    return OPCUA_STRING_TABLE->pfnString_vsnprintf(szBuffer, nBufferSize, szFormat, argumentList);
}

OpcUa_Int32 OpcUa_StringA_snprintf(OpcUa_StringA szBuffer, OpcUa_Size nBufferSize, const OpcUa_CharA* szFormat, ...)
{
    OpcUa_Int32 iResult = 0;
    va_list argumentList;

    /* Refused with -1 before va_start, so no argument list is left open. */
    if (szBuffer == OpcUa_Null || nBufferSize == 0 || szFormat == OpcUa_Null)
    {
        return -1;
    }
    va_start(argumentList, szFormat);
    iResult = OpcUa_StringA_vsnprintf(szBuffer, nBufferSize, szFormat, argumentList);
    va_end(argumentList);
    return iResult;
}
