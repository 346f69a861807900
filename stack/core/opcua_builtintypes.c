/*
 * Gives the composite built-in types their empty state, release, deep copy and equality test. The
 * larger records are built from the smaller: an ExpandedNodeId relies on the NodeId operations, a
 * NodeId on the ByteString ones, and a DataValue hands its payload to the Variant functions. A
 * copy writes into a target that must already be initialised, because what the target holds is
 * released or replaced on the way. Null arguments are refused before anything changes, while a
 * copy that fails later leaves the target empty, never half filled. Comparisons go field by field
 * and stop at the first difference, so their sign is not a dependable sort order.
 */
#include "opcua_builtintypes.h"

#include <string.h>

#include "opcua_builtintypes_p.h"
#include "opcua_core.h"

/* ByteString */

OpcUa_Void OpcUa_ByteString_Initialize(OpcUa_ByteString* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    /* Length -1 marks a null ByteString, which is distinct from an empty one with length 0; both
       copying and comparing keep the two apart. */
    pValue->Length = -1;
    pValue->Data = OpcUa_Null;
}

/* Ends in Initialize so that the freed pointer is not kept: the record can be cleared again or
   reused as a copy target straight away. */
OpcUa_Void OpcUa_ByteString_Clear(OpcUa_ByteString* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    OpcUa_Memory_Free(pValue->Data);
    OpcUa_ByteString_Initialize(pValue);
}

/* Source and target must be different records, because the target is released before the source is
   read. When the allocation fails the target is left as the null ByteString that Clear made of it. */
OpcUa_StatusCode OpcUa_ByteString_CopyTo(const OpcUa_ByteString* pSource, OpcUa_ByteString* pTarget)
{
    if (pSource == OpcUa_Null || pTarget == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_ByteString_Clear(pTarget);
    if (pSource->Length <= 0 || pSource->Data == OpcUa_Null)
    {
        /* Null and empty sources keep their own length, so -1 stays -1 and 0 stays 0. A source
           that claims a length, say 5, but has no data becomes null (-1), so the target never has
           a positive length without a block. */
        pTarget->Length = pSource->Length > 0 ? -1 : pSource->Length;
        return OpcUa_Good;
    }
    pTarget->Data = OpcUa_Memory_Alloc((OpcUa_Size)pSource->Length);
    if (pTarget->Data == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memcpy(pTarget->Data, pSource->Data, (OpcUa_Size)pSource->Length);
    pTarget->Length = pSource->Length;
    return OpcUa_Good;
}

/* Lengths are compared first, so a null ByteString (-1) differs from an empty one (0), and memcmp
   below can rely on one length for both sides. */
OpcUa_Int OpcUa_ByteString_Compare(const OpcUa_ByteString* pA, const OpcUa_ByteString* pB)
{
    OPCUA_COMPARE_POINTERS(pA, pB);
    OPCUA_COMPARE_FIELD(pA->Length, pB->Length);
    /* With equal lengths, nothing is left to compare when there are no bytes or both records point
       to the same block. This also covers two records with a positive length and no data, so the
       next test only sees the case where one side alone lacks data. */
    if (pA->Length <= 0 || pA->Data == pB->Data)
    {
        return 0;
    }
    if (pA->Data == OpcUa_Null || pB->Data == OpcUa_Null)
    {
        return 1;
    }
    return memcmp(pA->Data, pB->Data, (OpcUa_Size)pA->Length);
}

/* Appends in place by growing the target's block. Every check and the reallocation come before the
   target is written, so a failure leaves its pointer and length as they were. For example, a
   target of 3 bytes and an iLength of 2 give a block of 5, with the source's first 2 bytes at
   offset 3. */
OpcUa_StatusCode OpcUa_ByteString_Concatenate(const OpcUa_ByteString* pSource,
                                              OpcUa_ByteString* pTarget,
                                              OpcUa_Int32 iLength)
{
    OpcUa_UInt64 uNewLength = 0;
    OpcUa_Byte* pData = OpcUa_Null;

    if (pSource == OpcUa_Null || pTarget == OpcUa_Null || pSource == pTarget || pTarget->Length <= 0 ||
        pTarget->Data == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (iLength <= 0)
    {
        if (pSource->Length <= 0 || pSource->Data == OpcUa_Null)
        {
            return OpcUa_BadInvalidArgument;
        }
        /* From here on iLength is positive, whether the caller gave it or it came from the source,
           so the later casts to unsigned types cannot wrap. */
        iLength = pSource->Length;
    }
    /* Never read past the source's bytes. */
    if (pSource->Data == OpcUa_Null || iLength > pSource->Length)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The sum is formed in 64 bits because two valid Int32 lengths can exceed the range of Length:
       2147483647 + 1 gives 2147483648, which is rejected here instead of turning negative. */
    uNewLength = (OpcUa_UInt64)pTarget->Length + (OpcUa_UInt64)iLength;
    if (uNewLength > OpcUa_Int32_Max)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* The result goes into a local first; assigning null straight to pTarget->Data would lose the
       only pointer to the existing bytes. */
    pData = OpcUa_Memory_ReAlloc(pTarget->Data, (OpcUa_Size)uNewLength);
    if (pData == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memcpy(pData + pTarget->Length, pSource->Data, (OpcUa_Size)iLength);
    pTarget->Data = pData;
    pTarget->Length = (OpcUa_Int32)uNewLength;
    return OpcUa_Good;
}

/* NodeId */

OpcUa_Void OpcUa_NodeId_Initialize(OpcUa_NodeId* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    /* All zeroes means a numeric identifier 0 in namespace 0, which OpcUa_NodeId_IsNull reports as
       null and for which Clear has nothing to free. */
    memset(pValue, 0, sizeof(*pValue));
}

/* IdentifierType decides which union member is released, so it must match what the union really
   holds. Changing the type of a filled NodeId without clearing it first would leak the old
   identifier or free the wrong bytes. */
OpcUa_Void OpcUa_NodeId_Clear(OpcUa_NodeId* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    switch (pValue->IdentifierType)
    {
    case OpcUa_IdentifierType_String:
        OpcUa_String_Clear(&pValue->Identifier.String);
        break;
    case OpcUa_IdentifierType_Guid:
        OpcUa_Memory_Free(pValue->Identifier.Guid);
        break;
    case OpcUa_IdentifierType_Opaque:
        OpcUa_ByteString_Clear(&pValue->Identifier.ByteString);
        break;
    default:
        break;
    }
    OpcUa_NodeId_Initialize(pValue);
}

/* The target takes over the type before its identifier is filled in, so that the clean-up at the
   end releases the right union member. */
OpcUa_StatusCode OpcUa_NodeId_CopyTo(const OpcUa_NodeId* pSource, OpcUa_NodeId* pTarget)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSource == OpcUa_Null || pTarget == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_NodeId_Clear(pTarget);
    pTarget->IdentifierType = pSource->IdentifierType;
    pTarget->NamespaceIndex = pSource->NamespaceIndex;
    switch (pSource->IdentifierType)
    {
    case OpcUa_IdentifierType_Numeric:
        pTarget->Identifier.Numeric = pSource->Identifier.Numeric;
        break;
    case OpcUa_IdentifierType_String:
        /* The union was only zeroed by the Clear above, so the member is brought to its own
           initial state before a copy function treats it as an existing value. */
        OpcUa_String_Initialize(&pTarget->Identifier.String);
        uStatus = OpcUa_String_StrnCpy(&pTarget->Identifier.String, &pSource->Identifier.String, OpcUa_String_All);
        break;
    case OpcUa_IdentifierType_Guid:
        /* A Guid identifier without a Guid is copied as it is: the target's pointer stays null
           from the Clear above and the copy succeeds. */
        if (pSource->Identifier.Guid != OpcUa_Null)
        {
            pTarget->Identifier.Guid = OpcUa_Memory_Alloc(sizeof(OpcUa_Guid));
            if (pTarget->Identifier.Guid == OpcUa_Null)
            {
                uStatus = OpcUa_BadOutOfMemory;
                break;
            }
            *pTarget->Identifier.Guid = *pSource->Identifier.Guid;
        }
        break;
    case OpcUa_IdentifierType_Opaque:
        OpcUa_ByteString_Initialize(&pTarget->Identifier.ByteString);
        uStatus = OpcUa_ByteString_CopyTo(&pSource->Identifier.ByteString, &pTarget->Identifier.ByteString);
        break;
    default:
        /* Without a known type there is no telling whether the union holds a number or an owned
           pointer, so its contents are not copied. */
        uStatus = OpcUa_BadInvalidArgument;
        break;
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* An unknown type owns nothing, and Clear must not guess. */
        if (pTarget->IdentifierType > OpcUa_IdentifierType_Opaque)
        {
            OpcUa_NodeId_Initialize(pTarget);
        }
        OpcUa_NodeId_Clear(pTarget);
    }
    return uStatus;
}

/* Type and namespace must match before the identifier is looked at, since the type tells which
   union member may be read on both sides. */
OpcUa_Int OpcUa_NodeId_Compare(const OpcUa_NodeId* pA, const OpcUa_NodeId* pB)
{
    OPCUA_COMPARE_POINTERS(pA, pB);
    OPCUA_COMPARE_FIELD(pA->IdentifierType, pB->IdentifierType);
    OPCUA_COMPARE_FIELD(pA->NamespaceIndex, pB->NamespaceIndex);
    switch (pA->IdentifierType)
    {
    case OpcUa_IdentifierType_Numeric:
        OPCUA_COMPARE_FIELD(pA->Identifier.Numeric, pB->Identifier.Numeric);
        return 0;
    case OpcUa_IdentifierType_String:
        return OpcUa_BuiltInTypes_CompareStrings(&pA->Identifier.String, &pB->Identifier.String);
    case OpcUa_IdentifierType_Guid:
        OPCUA_COMPARE_POINTERS(pA->Identifier.Guid, pB->Identifier.Guid);
        return memcmp(pA->Identifier.Guid, pB->Identifier.Guid, sizeof(OpcUa_Guid));
    case OpcUa_IdentifierType_Opaque:
        return OpcUa_ByteString_Compare(&pA->Identifier.ByteString, &pB->Identifier.ByteString);
    default:
        /* Identifiers of an unknown type cannot be interpreted, so they count as different even if
           their bytes agree. */
        return 1;
    }
}

OpcUa_Boolean OpcUa_NodeId_IsNull(const OpcUa_NodeId* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return OpcUa_True;
    }
    /* Any other namespace makes the id non-null whatever its identifier: numeric 0 in namespace 2
       is not null, while numeric 0 in namespace 0 is. */
    if (pValue->NamespaceIndex != 0)
    {
        return OpcUa_False;
    }
    switch (pValue->IdentifierType)
    {
    case OpcUa_IdentifierType_Numeric:
        return pValue->Identifier.Numeric == 0;
    case OpcUa_IdentifierType_String:
        return OpcUa_String_IsNull(&pValue->Identifier.String) || OpcUa_String_StrSize(&pValue->Identifier.String) == 0;
    case OpcUa_IdentifierType_Guid:
        return OpcUa_Guid_IsNull(pValue->Identifier.Guid);
    case OpcUa_IdentifierType_Opaque:
        return pValue->Identifier.ByteString.Length <= 0;
    default:
        /* An unknown identifier type in namespace 0 is reported as null. */
        return OpcUa_True;
    }
}

/* ExpandedNodeId */

OpcUa_Void OpcUa_ExpandedNodeId_Initialize(OpcUa_ExpandedNodeId* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    OpcUa_NodeId_Initialize(&pValue->NodeId);
    OpcUa_String_Initialize(&pValue->NamespaceUri);
    pValue->ServerIndex = 0;
}

OpcUa_Void OpcUa_ExpandedNodeId_Clear(OpcUa_ExpandedNodeId* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    pValue->ServerIndex = 0;
    OpcUa_String_Clear(&pValue->NamespaceUri);
    OpcUa_NodeId_Clear(&pValue->NodeId);
}

/* The namespace URI is copied before the NodeId; if the second step fails, Clear also releases the
   URI that was already copied. */
OpcUa_StatusCode OpcUa_ExpandedNodeId_CopyTo(const OpcUa_ExpandedNodeId* pSource, OpcUa_ExpandedNodeId* pTarget)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSource == OpcUa_Null || pTarget == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pTarget->ServerIndex = pSource->ServerIndex;
    uStatus = OpcUa_String_StrnCpy(&pTarget->NamespaceUri, &pSource->NamespaceUri, OpcUa_String_All);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_NodeId_CopyTo(&pSource->NodeId, &pTarget->NodeId);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_ExpandedNodeId_Clear(pTarget);
    }
    return uStatus;
}

OpcUa_Int OpcUa_ExpandedNodeId_Compare(const OpcUa_ExpandedNodeId* pA, const OpcUa_ExpandedNodeId* pB)
{
    OPCUA_COMPARE_POINTERS(pA, pB);
    OPCUA_COMPARE_FIELD(pA->ServerIndex, pB->ServerIndex);
    OPCUA_COMPARE_WITH(OpcUa_BuiltInTypes_CompareStrings(&pA->NamespaceUri, &pB->NamespaceUri));
    return OpcUa_NodeId_Compare(&pA->NodeId, &pB->NodeId);
}

/* ServerIndex plays no part: an id with a server index but no URI and a null NodeId is still null. */
OpcUa_Boolean OpcUa_ExpandedNodeId_IsNull(const OpcUa_ExpandedNodeId* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return OpcUa_True;
    }
    if (!OpcUa_String_IsNull(&pValue->NamespaceUri) && OpcUa_String_StrSize(&pValue->NamespaceUri) != 0)
    {
        return OpcUa_False;
    }
    return OpcUa_NodeId_IsNull(&pValue->NodeId);
}

/* DiagnosticInfo */

OpcUa_Void OpcUa_DiagnosticInfo_Initialize(OpcUa_DiagnosticInfo* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    memset(pValue, 0, sizeof(*pValue));
    /* The four indices need -1 after the zeroing, because 0 would refer to the first entry of the
       string table instead of meaning absent. */
    pValue->SymbolicId = -1;
    pValue->NamespaceUri = -1;
    pValue->Locale = -1;
    pValue->LocalizedText = -1;
}

/* Works down the chain of inner records, emptying each one before its memory is freed, so the
   deepest goes first. The recursion is as deep as the nesting. */
OpcUa_Void OpcUa_DiagnosticInfo_Clear(OpcUa_DiagnosticInfo* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    OpcUa_String_Clear(&pValue->AdditionalInfo);
    if (pValue->InnerDiagnosticInfo != OpcUa_Null)
    {
        OpcUa_DiagnosticInfo_Clear(pValue->InnerDiagnosticInfo);
        OpcUa_Memory_Free(pValue->InnerDiagnosticInfo);
    }
    OpcUa_DiagnosticInfo_Initialize(pValue);
}

/* Copies the whole chain, one allocation and one recursive call per inner record. If a level
   fails, it clears itself and returns the bad status, and each level above then clears its own
   part, so the outermost target ends up empty. */
OpcUa_StatusCode OpcUa_DiagnosticInfo_CopyTo(const OpcUa_DiagnosticInfo* pSource, OpcUa_DiagnosticInfo* pTarget)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSource == OpcUa_Null || pTarget == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_DiagnosticInfo_Clear(pTarget);
    pTarget->SymbolicId = pSource->SymbolicId;
    pTarget->NamespaceUri = pSource->NamespaceUri;
    pTarget->Locale = pSource->Locale;
    pTarget->LocalizedText = pSource->LocalizedText;
    uStatus = OpcUa_String_StrnCpy(&pTarget->AdditionalInfo, &pSource->AdditionalInfo, OpcUa_String_All);
    pTarget->InnerStatusCode = pSource->InnerStatusCode;
    if (OpcUa_IsGood(uStatus) && pSource->InnerDiagnosticInfo != OpcUa_Null)
    {
        pTarget->InnerDiagnosticInfo = OpcUa_Memory_Alloc(sizeof(OpcUa_DiagnosticInfo));
        if (pTarget->InnerDiagnosticInfo == OpcUa_Null)
        {
            uStatus = OpcUa_BadOutOfMemory;
        }
        else
        {
            /* The recursive copy starts by clearing its target, so a fresh block must be
               initialised first or Clear would follow the stray pointers in it. The block is
               already attached to pTarget, which lets the clean-up below free it. */
            OpcUa_DiagnosticInfo_Initialize(pTarget->InnerDiagnosticInfo);
            uStatus = OpcUa_DiagnosticInfo_CopyTo(pSource->InnerDiagnosticInfo, pTarget->InnerDiagnosticInfo);
        }
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_DiagnosticInfo_Clear(pTarget);
    }
    return uStatus;
}

OpcUa_Int OpcUa_DiagnosticInfo_Compare(const OpcUa_DiagnosticInfo* pA, const OpcUa_DiagnosticInfo* pB)
{
    OPCUA_COMPARE_POINTERS(pA, pB);
    OPCUA_COMPARE_FIELD(pA->SymbolicId, pB->SymbolicId);
    OPCUA_COMPARE_FIELD(pA->NamespaceUri, pB->NamespaceUri);
    OPCUA_COMPARE_FIELD(pA->Locale, pB->Locale);
    OPCUA_COMPARE_FIELD(pA->LocalizedText, pB->LocalizedText);
    OPCUA_COMPARE_WITH(OpcUa_BuiltInTypes_CompareStrings(&pA->AdditionalInfo, &pB->AdditionalInfo));
    OPCUA_COMPARE_FIELD(pA->InnerStatusCode, pB->InnerStatusCode);
    /* Walks both chains in step. A null inner pointer is left to OPCUA_COMPARE_POINTERS at the top
       of the next call, which has to settle it before any field is read. */
    return OpcUa_DiagnosticInfo_Compare(pA->InnerDiagnosticInfo, pB->InnerDiagnosticInfo);
}

/* LocalizedText */

OpcUa_Void OpcUa_LocalizedText_Initialize(OpcUa_LocalizedText* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    OpcUa_String_Initialize(&pValue->Locale);
    OpcUa_String_Initialize(&pValue->Text);
}

OpcUa_Void OpcUa_LocalizedText_Clear(OpcUa_LocalizedText* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    OpcUa_String_Clear(&pValue->Locale);
    OpcUa_String_Clear(&pValue->Text);
}

/* Both strings are copied or neither is kept: if Text fails, the Locale already copied is released
   too. */
OpcUa_StatusCode OpcUa_LocalizedText_CopyTo(const OpcUa_LocalizedText* pSource, OpcUa_LocalizedText* pTarget)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSource == OpcUa_Null || pTarget == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_String_StrnCpy(&pTarget->Locale, &pSource->Locale, OpcUa_String_All);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_String_StrnCpy(&pTarget->Text, &pSource->Text, OpcUa_String_All);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_LocalizedText_Clear(pTarget);
    }
    return uStatus;
}

OpcUa_Int OpcUa_LocalizedText_Compare(const OpcUa_LocalizedText* pA, const OpcUa_LocalizedText* pB)
{
    OPCUA_COMPARE_POINTERS(pA, pB);
    OPCUA_COMPARE_WITH(OpcUa_BuiltInTypes_CompareStrings(&pA->Locale, &pB->Locale));
    return OpcUa_BuiltInTypes_CompareStrings(&pA->Text, &pB->Text);
}

/* QualifiedName */

OpcUa_Void OpcUa_QualifiedName_Initialize(OpcUa_QualifiedName* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    pValue->NamespaceIndex = 0;
    OpcUa_String_Initialize(&pValue->Name);
}

OpcUa_Void OpcUa_QualifiedName_Clear(OpcUa_QualifiedName* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    pValue->NamespaceIndex = 0;
    OpcUa_String_Clear(&pValue->Name);
}

/* The namespace index is set only once the name has been copied, so a failed copy leaves index 0
   and no name. */
OpcUa_StatusCode OpcUa_QualifiedName_CopyTo(const OpcUa_QualifiedName* pSource, OpcUa_QualifiedName* pTarget)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSource == OpcUa_Null || pTarget == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_String_StrnCpy(&pTarget->Name, &pSource->Name, OpcUa_String_All);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_QualifiedName_Clear(pTarget);
        return uStatus;
    }
    pTarget->NamespaceIndex = pSource->NamespaceIndex;
    return OpcUa_Good;
}

OpcUa_Int OpcUa_QualifiedName_Compare(const OpcUa_QualifiedName* pA, const OpcUa_QualifiedName* pB)
{
    OPCUA_COMPARE_POINTERS(pA, pB);
    OPCUA_COMPARE_WITH(OpcUa_BuiltInTypes_CompareStrings(&pA->Name, &pB->Name));
    OPCUA_COMPARE_FIELD(pA->NamespaceIndex, pB->NamespaceIndex);
    return 0;
}

/* DataValue */

OpcUa_Void OpcUa_DataValue_Initialize(OpcUa_DataValue* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    /* Zero bytes make the Variant a scalar of type Null, so a new DataValue has no value, no
       timestamps and a status code of 0. */
    memset(pValue, 0, sizeof(*pValue));
}

/* The Variant is the only member that owns memory, so it must be released before the zeroing
   overwrites its pointers. */
OpcUa_Void OpcUa_DataValue_Clear(OpcUa_DataValue* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    OpcUa_Variant_Clear(&pValue->Value);
    OpcUa_DataValue_Initialize(pValue);
}

/* The plain fields are overwritten before the Variant is copied. If that copy fails, for instance
   because the value is an array of DiagnosticInfo, the whole target is cleared so that the new
   status and timestamps do not remain without their value. */
OpcUa_StatusCode OpcUa_DataValue_CopyTo(const OpcUa_DataValue* pSource, OpcUa_DataValue* pTarget)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSource == OpcUa_Null || pTarget == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pTarget->StatusCode = pSource->StatusCode;
    pTarget->SourceTimestamp = pSource->SourceTimestamp;
    pTarget->ServerTimestamp = pSource->ServerTimestamp;
    pTarget->SourcePicoseconds = pSource->SourcePicoseconds;
    pTarget->ServerPicoseconds = pSource->ServerPicoseconds;
    uStatus = OpcUa_Variant_CopyTo(&pSource->Value, &pTarget->Value);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_DataValue_Clear(pTarget);
    }
    return uStatus;
}

/* Two DataValues are equal only if status, both timestamps and both picosecond fields match as
   well as the value. The Variant comes last because it may hold a large array, which is then
   examined only when all else agrees. */
OpcUa_Int OpcUa_DataValue_Compare(const OpcUa_DataValue* pA, const OpcUa_DataValue* pB)
{
    OPCUA_COMPARE_POINTERS(pA, pB);
    OPCUA_COMPARE_FIELD(pA->StatusCode, pB->StatusCode);
    /* memcmp tests the bytes for equality only; a nonzero result does not tell which time is
       earlier. */
    OPCUA_COMPARE_WITH(memcmp(&pA->ServerTimestamp, &pB->ServerTimestamp, sizeof(OpcUa_DateTime)));
    OPCUA_COMPARE_WITH(memcmp(&pA->ServerPicoseconds, &pB->ServerPicoseconds, sizeof(OpcUa_UInt16)));
    OPCUA_COMPARE_WITH(memcmp(&pA->SourceTimestamp, &pB->SourceTimestamp, sizeof(OpcUa_DateTime)));
    OPCUA_COMPARE_WITH(memcmp(&pA->SourcePicoseconds, &pB->SourcePicoseconds, sizeof(OpcUa_UInt16)));
    return OpcUa_Variant_Compare(&pA->Value, &pB->Value);
}
