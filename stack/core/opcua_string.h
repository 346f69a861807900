/* The stack's text type. Every operation that takes an OpcUa_String also
 * takes a plain zero-terminated C string cast to OpcUa_String*: a record
 * starts with a zero byte, a C string with a non-zero one. An empty C string
 * cannot be told from a record, so pass OpcUa_String_FromCString(text), which
 * turns an empty or absent text into null.
 *
 * A null string is a null pointer or a record without text; an empty string
 * is a record with text of length 0. */
#ifndef OPCUA_STRING_H_
#define OPCUA_STRING_H_

#include <stdarg.h>

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

typedef struct _OpcUa_String
{
    OpcUa_Byte uMarker;      /* always 0 in a record */
    OpcUa_Byte uFlags;       /* OpcUa_String_Flag_Owned: the record frees its text */
    OpcUa_Int32 iLength;     /* bytes of text without the terminator */
    OpcUa_CharA* strContent; /* zero-terminated; null for a null string */
} OpcUa_String;

#define OpcUa_String_Flag_Owned 0x01u

/* Length and count arguments: the whole text (up to its terminator, or the
 * whole source). */
#define OpcUa_String_All 0xFFFFFFFFu

/* Wide characters of OpcUa_String_AtoW and OpcUa_String_WtoA. */
typedef OpcUa_Int32 OpcUa_CharW;

/* True for a non-null pointer whose first byte is 0, that is a record. */
#define _OpcUa_IsUaString(xString) \
    ((xString) != OpcUa_Null && ((const OpcUa_Byte*)(xString))[0] == 0)

/* The text as a string argument: null for a null or empty text. */
OpcUa_String* OpcUa_String_FromCString(const OpcUa_CharA* szText);

/* An empty record that owns what it will be given. */
OpcUa_Void OpcUa_String_Initialize(OpcUa_String* pString);

/* Frees an owned text and initialises the record; C strings and null are
 * left alone. */
OpcUa_Void OpcUa_String_Clear(OpcUa_String* pString);

/* Clears the target, then gives it szText: uLength bytes (OpcUa_String_All:
 * up to the terminator). bCopy: an owned copy, whatever bFreeOnClear says;
 * otherwise the caller's pointer, freed on clear when bFreeOnClear is set. A
 * length above OpcUa_Int32_Max gives BadInvalidArgument. */
OpcUa_StatusCode OpcUa_String_AttachToString(const OpcUa_CharA* szText,
                                             OpcUa_UInt32 uLength,
                                             OpcUa_Boolean bCopy,
                                             OpcUa_Boolean bFreeOnClear,
                                             OpcUa_String* pTarget);

/* The caller's text, not owned; an owned copy; the caller's heap text, taken
 * over and freed on clear. */
OpcUa_StatusCode OpcUa_String_AttachReadOnly(OpcUa_String* pTarget, const OpcUa_CharA* szText);
OpcUa_StatusCode OpcUa_String_AttachCopy(OpcUa_String* pTarget, const OpcUa_CharA* szText);
OpcUa_StatusCode OpcUa_String_AttachWithOwnership(OpcUa_String* pTarget, OpcUa_CharA* szText);

/* A shallow view: a record source is copied field by field (the target
 * shares its text), a C string is attached read-only. Never clear a view. */
OpcUa_StatusCode OpcUa_String_SafeAttachReadOnly(OpcUa_String* pTarget, const OpcUa_String* pSource);

/* A heap record for OpcUa_String_Delete. With bCopy the text lives in the
 * record's own allocation; without it the caller's pointer is kept (owned
 * when bFreeOnClear). A null text gives a null string; a null text with a
 * length other than 0 gives BadInvalidArgument. */
OpcUa_StatusCode OpcUa_String_CreateNewString(const OpcUa_CharA* szText,
                                              OpcUa_UInt32 uLength,
                                              OpcUa_Boolean bCopy,
                                              OpcUa_Boolean bFreeOnClear,
                                              OpcUa_String** ppNewString);

/* Frees a heap record (and its owned text) and nulls the pointer. */
OpcUa_Void OpcUa_String_Delete(OpcUa_String** ppString);

/* The characters: the argument itself for a C string. */
OpcUa_CharA* OpcUa_String_GetRawString(const OpcUa_String* pString);

OpcUa_Boolean OpcUa_String_IsNull(const OpcUa_String* pString);
OpcUa_Boolean OpcUa_String_IsEmpty(const OpcUa_String* pString);

/* Bytes of text. */
OpcUa_UInt32 OpcUa_String_StrSize(const OpcUa_String* pString);

/* Characters: a UTF-8 sequence counts one, judged by its lead byte. */
OpcUa_UInt32 OpcUa_String_StrLen(const OpcUa_String* pString);

/* Bytes of the longest beginning of the uSize bytes of UTF-8 text that is at
 * most uMaxSize bytes long and ends where a character begins: the whole
 * text when it fits, and never the first part of a character cut in two. */
OpcUa_UInt32 OpcUa_StringA_CutSize(const OpcUa_CharA* szText, OpcUa_UInt32 uSize, OpcUa_UInt32 uMaxSize);

/* Clears the target and gives it an owned copy of the first uLength bytes of
 * the source (OpcUa_String_All: all of it). A null source leaves it cleared. */
OpcUa_StatusCode OpcUa_String_StrnCpy(OpcUa_String* pTarget, const OpcUa_String* pSource, OpcUa_UInt32 uLength);

/* Appends the first uLength bytes of the source (OpcUa_String_All: all of
 * it) to the target record. A result longer than the configured maximum
 * string length is refused with BadEncodingLimitsExceeded, the target
 * unchanged. */
OpcUa_StatusCode OpcUa_String_StrnCat(OpcUa_String* pTarget, const OpcUa_String* pSource, OpcUa_UInt32 uLength);

/* Below, equal to or above 0. With uLength at or above the shorter size
 * (OpcUa_String_All included) the sizes decide first, so strings of
 * different length never compare equal; below it only the first uLength
 * bytes count. Null sorts first. */
OpcUa_Int32 OpcUa_String_StrnCmp(const OpcUa_String* pLeft,
                                 const OpcUa_String* pRight,
                                 OpcUa_UInt32 uLength,
                                 OpcUa_Boolean bIgnoreCase);

/* Heap copies between bytes and 32-bit characters: AtoW sign-extends each
 * byte, WtoA keeps each character's low byte. Free with OpcUa_Memory_Free. */
OpcUa_StatusCode OpcUa_String_AtoW(const OpcUa_CharA* szText, OpcUa_CharW** pszWide);
OpcUa_StatusCode OpcUa_String_WtoA(const OpcUa_CharW* szWide, OpcUa_CharA** pszText);

/* Bounded formatting: at most nBufferSize - 1 characters and a terminating
 * zero; the result is the length the whole text needs. snprintf gives -1 for
 * a null buffer or format or a size of 0. */
OpcUa_Int32 OpcUa_StringA_snprintf(OpcUa_StringA szBuffer, OpcUa_Size nBufferSize, const OpcUa_CharA* szFormat, ...)
    __attribute__((format(printf, 3, 4)));
OpcUa_Int32 OpcUa_StringA_vsnprintf(OpcUa_StringA szBuffer,
                                    OpcUa_Size nBufferSize,
                                    const OpcUa_CharA* szFormat,
                                    va_list argumentList);

OPCUA_END_EXTERN_C

#endif /* OPCUA_STRING_H_ */
