/*
 * Initialises, clears, copies and compares Variants, which hold a scalar, an array or a matrix of
 * a built-in type. Instead of a branch for each type, the code looks up the type id in a table
 * that gives the element size, where a scalar is stored and which operations handle its contents.
 * Scalars and arrays are both reduced to a pointer and a count of elements, and shared loops do
 * the work. Arrays of Variants recurse through the table into the public functions. A Variant owns
 * its heap blocks, so copies are deep and a failed copy is undone by clearing the target.
 */
#include "opcua_builtintypes.h"

#include <string.h>

#include "opcua_builtintypes_p.h"
#include "opcua_core.h"

/* What a Variant needs to know of each built-in type. Element operations
 * act on one element in place, for array elements and scalars alike. */
typedef OpcUa_Void (OpcUa_Variant_PfnInitialize)(OpcUa_Void* pValue);
/* Releases what the element owns, not the memory the element itself lies in; that is freed
   separately, if it is on the heap. */
typedef OpcUa_Void (OpcUa_Variant_PfnClear)(OpcUa_Void* pValue);
/* Expects a target that is already initialised, since the copy may release what the target held
   before. */
typedef OpcUa_StatusCode (OpcUa_Variant_PfnCopyTo)(const OpcUa_Void* pSource, OpcUa_Void* pTarget);
/* Returns 0 for equal elements and another value for different ones. */
typedef OpcUa_Int (OpcUa_Variant_PfnCompare)(const OpcUa_Void* pA, const OpcUa_Void* pB);

/* A null operation means the plain byte treatment: nothing to initialise or clear, memcpy to copy
   and memcmp to compare. The element size is also the step from one array element to the next. */
typedef struct _OpcUa_Variant_TypeInfo
{
    OpcUa_UInt32 uElementSize;   /* 0: no value of this type is held */
    OpcUa_Boolean bScalarOnHeap; /* the scalar is a pointer to one element */
    OpcUa_Boolean bCopyable;     /* arrays of it can be copied */
    OpcUa_Variant_PfnInitialize* pfnInitialize;
    OpcUa_Variant_PfnClear* pfnClear;
    OpcUa_Variant_PfnCopyTo* pfnCopyTo;
    OpcUa_Variant_PfnCompare* pfnCompare;
} OpcUa_Variant_TypeInfo;

/* Strings keep an empty record for the copy to fill. */
static OpcUa_Void OpcUa_Variant_InitializeString(OpcUa_Void* pValue)
{
    OpcUa_String_Initialize(pValue);
}

static OpcUa_Void OpcUa_Variant_ClearString(OpcUa_Void* pValue)
{
    OpcUa_String_Clear(pValue);
}

/* Written by hand, like the other string operations, because the string functions do not follow
   the _CopyTo and _Compare naming that the macro below builds on. */
static OpcUa_StatusCode OpcUa_Variant_CopyString(const OpcUa_Void* pSource, OpcUa_Void* pTarget)
{
    return OpcUa_String_StrnCpy(pTarget, pSource, OpcUa_String_All);
}

static OpcUa_Int OpcUa_Variant_CompareString(const OpcUa_Void* pA, const OpcUa_Void* pB)
{
    return OpcUa_BuiltInTypes_CompareStrings(pA, pB);
}

/* Types without contents of their own: copied and compared as bytes. */
#define OPCUA_VARIANT_PLAIN(xType) \
    {sizeof(xType), OpcUa_False, OpcUa_True, OpcUa_Null, OpcUa_Null, OpcUa_Null, OpcUa_Null}

/* The record types' own operations, called through element pointers. */
#define OPCUA_VARIANT_OPERATIONS(xType)                                                            \
    static OpcUa_Void OpcUa_Variant_Initialize##xType(OpcUa_Void* pValue)                          \
    {                                                                                              \
        OpcUa_##xType##_Initialize(pValue);                                                        \
    }                                                                                              \
    static OpcUa_Void OpcUa_Variant_Clear##xType(OpcUa_Void* pValue)                               \
    {                                                                                              \
        OpcUa_##xType##_Clear(pValue);                                                             \
    }                                                                                              \
    static OpcUa_StatusCode OpcUa_Variant_Copy##xType(const OpcUa_Void* pSource,                   \
                                                      OpcUa_Void* pTarget)                         \
    {                                                                                              \
        return OpcUa_##xType##_CopyTo(pSource, pTarget);                                           \
    }                                                                                              \
    static OpcUa_Int OpcUa_Variant_Compare##xType(const OpcUa_Void* pA, const OpcUa_Void* pB)       \
    {                                                                                              \
        return OpcUa_##xType##_Compare(pA, pB);                                                    \
    }

/* Each line generates four adapters with untyped pointers. They give the table functions of
   exactly the type it calls, as calling a typed function through a cast function pointer is
   undefined in C. */
OPCUA_VARIANT_OPERATIONS(ByteString)
OPCUA_VARIANT_OPERATIONS(NodeId)
OPCUA_VARIANT_OPERATIONS(ExpandedNodeId)
OPCUA_VARIANT_OPERATIONS(QualifiedName)
OPCUA_VARIANT_OPERATIONS(LocalizedText)
OPCUA_VARIANT_OPERATIONS(ExtensionObject)
OPCUA_VARIANT_OPERATIONS(DataValue)
OPCUA_VARIANT_OPERATIONS(Variant)
OPCUA_VARIANT_OPERATIONS(DiagnosticInfo)

#define OPCUA_VARIANT_RECORD(xType, xOnHeap, xCopyable)                                             \
    {sizeof(OpcUa_##xType), xOnHeap, xCopyable, OpcUa_Variant_Initialize##xType, OpcUa_Variant_Clear##xType, \
     OpcUa_Variant_Copy##xType, OpcUa_Variant_Compare##xType}

/* Indexed by built-in type id. */
static const OpcUa_Variant_TypeInfo OpcUa_Variant_s_Types[] = {
    /* Null */ {0, OpcUa_False, OpcUa_False, OpcUa_Null, OpcUa_Null, OpcUa_Null, OpcUa_Null},
    /* Boolean */ OPCUA_VARIANT_PLAIN(OpcUa_Boolean),
    /* SByte */ OPCUA_VARIANT_PLAIN(OpcUa_SByte),
    /* Byte */ OPCUA_VARIANT_PLAIN(OpcUa_Byte),
    /* Int16 */ OPCUA_VARIANT_PLAIN(OpcUa_Int16),
    /* UInt16 */ OPCUA_VARIANT_PLAIN(OpcUa_UInt16),
    /* Int32 */ OPCUA_VARIANT_PLAIN(OpcUa_Int32),
    /* UInt32 */ OPCUA_VARIANT_PLAIN(OpcUa_UInt32),
    /* Int64 */ OPCUA_VARIANT_PLAIN(OpcUa_Int64),
    /* UInt64 */ OPCUA_VARIANT_PLAIN(OpcUa_UInt64),
    /* Float */ OPCUA_VARIANT_PLAIN(OpcUa_Float),
    /* Double */ OPCUA_VARIANT_PLAIN(OpcUa_Double),
    /* String */
    {sizeof(OpcUa_String), OpcUa_False, OpcUa_True, OpcUa_Variant_InitializeString, OpcUa_Variant_ClearString,
     OpcUa_Variant_CopyString, OpcUa_Variant_CompareString},
    /* DateTime */ OPCUA_VARIANT_PLAIN(OpcUa_DateTime),
    /* Guid: a plain element, but a heap scalar */
    {sizeof(OpcUa_Guid), OpcUa_True, OpcUa_True, OpcUa_Null, OpcUa_Null, OpcUa_Null, OpcUa_Null},
    /* ByteString */ OPCUA_VARIANT_RECORD(ByteString, OpcUa_False, OpcUa_True),
    /* XmlElement */ OPCUA_VARIANT_RECORD(ByteString, OpcUa_False, OpcUa_True),
    /* NodeId */ OPCUA_VARIANT_RECORD(NodeId, OpcUa_True, OpcUa_True),
    /* ExpandedNodeId */ OPCUA_VARIANT_RECORD(ExpandedNodeId, OpcUa_True, OpcUa_True),
    /* StatusCode */ OPCUA_VARIANT_PLAIN(OpcUa_StatusCode),
    /* QualifiedName */ OPCUA_VARIANT_RECORD(QualifiedName, OpcUa_True, OpcUa_True),
    /* LocalizedText */ OPCUA_VARIANT_RECORD(LocalizedText, OpcUa_True, OpcUa_True),
    /* ExtensionObject */ OPCUA_VARIANT_RECORD(ExtensionObject, OpcUa_True, OpcUa_True),
    /* DataValue */ OPCUA_VARIANT_RECORD(DataValue, OpcUa_True, OpcUa_True),
    /* Variant: only as array elements; a Variant scalar holds nothing */
    OPCUA_VARIANT_RECORD(Variant, OpcUa_False, OpcUa_True),
    /* DiagnosticInfo: cleared when found, never copied */
    OPCUA_VARIANT_RECORD(DiagnosticInfo, OpcUa_False, OpcUa_False),
};

/* Follows the table, so a new type needs only an entry at its id. With ids 0 to 25 this is 26. */
#define OPCUA_VARIANT_TYPE_COUNT (sizeof(OpcUa_Variant_s_Types) / sizeof(OpcUa_Variant_s_Types[0]))

/* Null for an id past the end of the table, such as 26. Id 0 does have an entry, but with element
   size 0, so callers have to handle both cases. */
static const OpcUa_Variant_TypeInfo* OpcUa_Variant_TypeInfoOf(OpcUa_Byte uDatatype)
{
    return uDatatype < OPCUA_VARIANT_TYPE_COUNT ? &OpcUa_Variant_s_Types[uDatatype] : OpcUa_Null;
}

/* A scalar Variant or DiagnosticInfo is not held, whatever the union says. */
static OpcUa_Boolean OpcUa_Variant_HoldsScalar(const OpcUa_Variant_TypeInfo* pInfo, OpcUa_Byte uDatatype)
{
    /* The two ids are excluded by name because their table entries have a real size, which their
       arrays need. For such a scalar, clearing releases nothing, copying carries over only the
       type, and two of them compare equal. */
    return pInfo != OpcUa_Null && pInfo->uElementSize != 0 && uDatatype != OpcUaType_Variant &&
           uDatatype != OpcUaType_DiagnosticInfo;
}

/* Leaves the block of elements to the caller. A null block is skipped whatever the count, which
   lets a half-built copy be cleared when its length is set but its elements are missing. */
static OpcUa_Void OpcUa_Variant_ClearElements(const OpcUa_Variant_TypeInfo* pInfo,
                                              OpcUa_Void* pElements,
                                              OpcUa_Int32 iCount)
{
    OpcUa_Int32 i = 0;

    if (pInfo == OpcUa_Null || pInfo->pfnClear == OpcUa_Null || pElements == OpcUa_Null)
    {
        return;
    }
    for (i = 0; i < iCount; ++i)
    {
        /* The cast comes first so that the offset counts bytes: element 3 of a 16-byte type starts
           at byte 48. */
        pInfo->pfnClear((OpcUa_Byte*)pElements + (OpcUa_Size)i * pInfo->uElementSize);
    }
}

/* The target must be initialised if the type has its own copy operation; for plain types its old
   bytes are simply overwritten. */
static OpcUa_StatusCode OpcUa_Variant_CopyElement(const OpcUa_Variant_TypeInfo* pInfo,
                                                  const OpcUa_Void* pSource,
                                                  OpcUa_Void* pTarget)
{
    if (pInfo->pfnCopyTo == OpcUa_Null)
    {
        memcpy(pTarget, pSource, pInfo->uElementSize);
        return OpcUa_Good;
    }
    return pInfo->pfnCopyTo(pSource, pTarget);
}

/* Only zero or not zero is meaningful for plain types. On a little-endian machine the UInt16
   values 256 (00 01) and 1 (01 00) compare as if 256 were smaller, and the doubles 0.0 and -0.0
   differ. */
static OpcUa_Int OpcUa_Variant_CompareElement(const OpcUa_Variant_TypeInfo* pInfo,
                                              const OpcUa_Void* pA,
                                              const OpcUa_Void* pB)
{
    if (pInfo->pfnCompare == OpcUa_Null)
    {
        return memcmp(pA, pB, pInfo->uElementSize);
    }
    return pInfo->pfnCompare(pA, pB);
}

/* Multiplies the dimensions, so 2x3 gives 6. A matrix without dimensions is empty and valid, while
   a negative dimension or a product beyond Int32 is an invalid argument. The count is 0 in each
   failing case where it can be stored. */
OpcUa_StatusCode OpcUa_VariantMatrix_GetElementCount(const OpcUa_VariantMatrixValue* pMatrix, OpcUa_Int32* piCount)
{
    /* Wide enough for one step past the limit: the product is checked after each factor, so it
       never exceeds Int32 max times Int32 max, which is below 2 to the power of 62. */
    OpcUa_Int64 iCount = 1;
    OpcUa_Int32 i = 0;

    if (piCount == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *piCount = 0;
    if (pMatrix == OpcUa_Null || pMatrix->NoOfDimensions <= 0 || pMatrix->Dimensions == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    for (i = 0; i < pMatrix->NoOfDimensions; ++i)
    {
        if (pMatrix->Dimensions[i] < 0)
        {
            return OpcUa_BadInvalidArgument;
        }
        iCount *= pMatrix->Dimensions[i];
        /* 65536x65536 is stopped here with 4294967296, a product that would be 0 in 32 bits. */
        if (iCount > OpcUa_Int32_Max)
        {
            return OpcUa_BadInvalidArgument;
        }
    }
    *piCount = (OpcUa_Int32)iCount;
    return OpcUa_Good;
}

/* The elements of an array or matrix and their count; a matrix whose
 * dimensions make no sense counts none. */
static OpcUa_Void* OpcUa_Variant_Elements(const OpcUa_Variant* pValue, OpcUa_Int32* piCount)
{
    if (pValue->ArrayType == OpcUa_VariantArrayType_Matrix)
    {
        /* The status can be ignored because a failure leaves the count at 0. */
        OpcUa_VariantMatrix_GetElementCount(&pValue->Value.Matrix, piCount);
        return pValue->Value.Matrix.Value.Array;
    }
    *piCount = pValue->Value.Array.Length > 0 ? pValue->Value.Array.Length : 0;
    return pValue->Value.Array.Value.Array;
}

/* The one element of a scalar: in the union or behind its pointer. */
static OpcUa_Void* OpcUa_Variant_ScalarElement(const OpcUa_Variant_TypeInfo* pInfo, const OpcUa_Variant* pValue)
{
    /* Heap scalars of every type keep their pointer at the start of the union, so it can be read
       without knowing the member. The result may be null for them, but not for values in the
       union. */
    return pInfo->bScalarOnHeap ? *(OpcUa_Void* const*)&pValue->Value : (OpcUa_Void*)&pValue->Value;
}

/* Releases nothing, so it is meant for fresh storage or contents already freed. Zero bytes give
   type id 0, the Null type, and null pointers. */
OpcUa_Void OpcUa_Variant_Initialize(OpcUa_Variant* pValue)
{
    if (pValue == OpcUa_Null)
    {
        return;
    }
    memset(pValue, 0, sizeof(*pValue));
}

/* Frees what the Variant owns but not the Variant itself, which ends up as an empty one ready for
   reuse. It must have been initialised before, as its type and pointers decide what is freed. */
OpcUa_Void OpcUa_Variant_Clear(OpcUa_Variant* pValue)
{
    const OpcUa_Variant_TypeInfo* pInfo = OpcUa_Null;
    OpcUa_Void* pElements = OpcUa_Null;
    OpcUa_Int32 iCount = 0;

    if (pValue == OpcUa_Null)
    {
        return;
    }
    pInfo = OpcUa_Variant_TypeInfoOf(pValue->Datatype);
    if (pValue->ArrayType == OpcUa_VariantArrayType_Scalar)
    {
        if (OpcUa_Variant_HoldsScalar(pInfo, pValue->Datatype))
        {
            OpcUa_Void* pElement = OpcUa_Variant_ScalarElement(pInfo, pValue);

            /* The contents go before the block that holds the pointers to them. */
            OpcUa_Variant_ClearElements(pInfo, pElement, 1);
            if (pInfo->bScalarOnHeap)
            {
                OpcUa_Memory_Free(pElement);
            }
        }
    }
    else
    {
        /* The count of a matrix is computed from its dimensions, so it has to be taken before they
           are freed below. */
        pElements = OpcUa_Variant_Elements(pValue, &iCount);
        OpcUa_Variant_ClearElements(pInfo, pElements, iCount);
        OpcUa_Memory_Free(pElements);
        if (pValue->ArrayType == OpcUa_VariantArrayType_Matrix)
        {
            OpcUa_Memory_Free(pValue->Value.Matrix.Dimensions);
        }
    }
    /* Drops the pointers to freed memory, so that a later clear does not free them again. */
    OpcUa_Variant_Initialize(pValue);
}

/* Expects a target that was just cleared and has its type set. It does not clean up after a
   failure itself; OpcUa_Variant_CopyTo does that by clearing the target. */
static OpcUa_StatusCode OpcUa_Variant_CopyScalar(const OpcUa_Variant_TypeInfo* pInfo,
                                                 const OpcUa_Variant* pSource,
                                                 OpcUa_Variant* pTarget)
{
    const OpcUa_Void* pSourceElement = OpcUa_Null;
    OpcUa_Void* pTargetElement = OpcUa_Null;

    /* Copying a Null Variant ends here successfully, with only the type carried over. */
    if (!OpcUa_Variant_HoldsScalar(pInfo, pSource->Datatype))
    {
        return OpcUa_Good;
    }
    pSourceElement = OpcUa_Variant_ScalarElement(pInfo, pSource);
    if (!pInfo->bScalarOnHeap)
    {
        if (pInfo->pfnInitialize != OpcUa_Null)
        {
            pInfo->pfnInitialize(&pTarget->Value);
        }
        return OpcUa_Variant_CopyElement(pInfo, pSourceElement, &pTarget->Value);
    }
    /* A missing heap value is copied as missing: the cleared target already has a null pointer. */
    if (pSourceElement == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    pTargetElement = OpcUa_Memory_Alloc(pInfo->uElementSize);
    if (pTargetElement == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memset(pTargetElement, 0, pInfo->uElementSize);
    if (pInfo->pfnInitialize != OpcUa_Null)
    {
        pInfo->pfnInitialize(pTargetElement);
    }
    *(OpcUa_Void**)&pTarget->Value = pTargetElement;
    /* The target already holds the new block, so if this copy fails, clearing the target finds and
       frees it. */
    return OpcUa_Variant_CopyElement(pInfo, pSourceElement, pTargetElement);
}

/* Copies iCount elements into a new zero-filled block; on failure the
 * elements copied so far are cleared and the block freed. */
static OpcUa_StatusCode OpcUa_Variant_CopyElements(const OpcUa_Variant_TypeInfo* pInfo,
                                                   const OpcUa_Void* pSource,
                                                   OpcUa_Int32 iCount,
                                                   OpcUa_Void** ppTarget)
{
    /* Computed in 64 bits so that it cannot wrap where sizes have 32: 200 million elements of 24
       bytes need 4.8 billion bytes, more than such a size can hold. A negative count gives a
       meaningless value here, but the function returns before using it. */
    OpcUa_UInt64 uBytes = (OpcUa_UInt64)iCount * pInfo->uElementSize;
    OpcUa_Byte* pTarget = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_Int32 i = 0;

    *ppTarget = OpcUa_Null;
    /* An array without elements is a successful copy with a null block. */
    if (iCount <= 0 || pSource == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    if (uBytes > (OpcUa_UInt64)SIZE_MAX)
    {
        return OpcUa_BadOutOfMemory;
    }
    pTarget = OpcUa_Memory_Alloc((OpcUa_Size)uBytes);
    if (pTarget == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* Gives elements without an initialise operation a defined state too. */
    memset(pTarget, 0, (OpcUa_Size)uBytes);
    for (i = 0; i < iCount; ++i)
    {
        OpcUa_Size nOffset = (OpcUa_Size)i * pInfo->uElementSize;

        if (pInfo->pfnInitialize != OpcUa_Null)
        {
            pInfo->pfnInitialize(pTarget + nOffset);
        }
        uStatus = OpcUa_Variant_CopyElement(pInfo, (const OpcUa_Byte*)pSource + nOffset, pTarget + nOffset);
        if (OpcUa_IsBad(uStatus))
        {
            /* The failed element cleaned up after itself. */
            OpcUa_Variant_ClearElements(pInfo, pTarget, i);
            OpcUa_Memory_Free(pTarget);
            return uStatus;
        }
    }
    *ppTarget = pTarget;
    /* The caller receives the block only after every element was copied. After a failure it keeps
       null, which a later clear skips although the target's length or dimensions are already set. */
    return OpcUa_Good;
}

static OpcUa_StatusCode OpcUa_Variant_CopyArrayOrMatrix(const OpcUa_Variant_TypeInfo* pInfo,
                                                        const OpcUa_Variant* pSource,
                                                        OpcUa_Variant* pTarget)
{
    OpcUa_Int32 iCount = 0;
    const OpcUa_Void* pElements = OpcUa_Null;

    /* Refuses unknown types, DiagnosticInfo and the Null type, even if there are no elements. A
       scalar of these types is copied without error instead. */
    if (pInfo == OpcUa_Null || !pInfo->bCopyable)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pSource->ArrayType == OpcUa_VariantArrayType_Array)
    {
        /* Taken over as stored, including a negative length or one without elements, so that the
           copy compares equal to its source. */
        pTarget->Value.Array.Length = pSource->Value.Array.Length;
        return OpcUa_Variant_CopyElements(pInfo, pSource->Value.Array.Value.Array, pSource->Value.Array.Length,
                                          &pTarget->Value.Array.Value.Array);
    }
    /* Checked before anything is allocated; the count is also needed for the elements below. */
    if (OpcUa_IsBad(OpcUa_VariantMatrix_GetElementCount(&pSource->Value.Matrix, &iCount)))
    {
        return OpcUa_BadInvalidArgument;
    }
    pTarget->Value.Matrix.NoOfDimensions = pSource->Value.Matrix.NoOfDimensions;
    if (pSource->Value.Matrix.NoOfDimensions > 0 && pSource->Value.Matrix.Dimensions != OpcUa_Null)
    {
        /* The dimensions get a block of their own, as each Variant frees its dimensions when
           cleared. If copying the elements fails afterwards, clearing the target frees this block
           as well. */
        OpcUa_Size nBytes = (OpcUa_Size)pSource->Value.Matrix.NoOfDimensions * sizeof(OpcUa_Int32);

        pTarget->Value.Matrix.Dimensions = OpcUa_Memory_Alloc(nBytes);
        if (pTarget->Value.Matrix.Dimensions == OpcUa_Null)
        {
            return OpcUa_BadOutOfMemory;
        }
        memcpy(pTarget->Value.Matrix.Dimensions, pSource->Value.Matrix.Dimensions, nBytes);
    }
    pElements = pSource->Value.Matrix.Value.Array;
    return OpcUa_Variant_CopyElements(pInfo, pElements, iCount, &pTarget->Value.Matrix.Value.Array);
}

/* Makes a deep copy that shares no block with the source. The target must be initialised and must
   not be the source, because its old value is cleared before the source is read. */
OpcUa_StatusCode OpcUa_Variant_CopyTo(const OpcUa_Variant* pSource, OpcUa_Variant* pTarget)
{
    const OpcUa_Variant_TypeInfo* pInfo = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSource == OpcUa_Null || pTarget == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Variant_Clear(pTarget);
    pInfo = OpcUa_Variant_TypeInfoOf(pSource->Datatype);
    /* Both are set before any contents, because the clear after a failure relies on them to find
       what was allocated. */
    pTarget->Datatype = pSource->Datatype;
    pTarget->ArrayType = pSource->ArrayType;
    switch (pSource->ArrayType)
    {
    case OpcUa_VariantArrayType_Scalar:
        uStatus = OpcUa_Variant_CopyScalar(pInfo, pSource, pTarget);
        break;
    case OpcUa_VariantArrayType_Array:
    case OpcUa_VariantArrayType_Matrix:
        uStatus = OpcUa_Variant_CopyArrayOrMatrix(pInfo, pSource, pTarget);
        break;
    default:
        uStatus = OpcUa_BadInvalidArgument;
        break;
    }
    /* A failed copy, of a scalar too, leaves nothing behind. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Variant_Clear(pTarget);
    }
    return uStatus;
}

/* Equal without looking at contents are empty ranges, two uses of the same block, types that hold
   no value and DiagnosticInfo. Arrays of the latter therefore differ only by their length. */
static OpcUa_Int OpcUa_Variant_CompareElements(const OpcUa_Variant_TypeInfo* pInfo,
                                               const OpcUa_Void* pA,
                                               const OpcUa_Void* pB,
                                               OpcUa_Int32 iCount)
{
    OpcUa_Int32 i = 0;

    if (iCount <= 0 || pA == pB || pInfo == OpcUa_Null || pInfo->uElementSize == 0 ||
        pInfo == &OpcUa_Variant_s_Types[OpcUaType_DiagnosticInfo])
    {
        return 0;
    }
    /* The same-pointer test above has already settled the case of both being null, so exactly one
       side lacks its elements here. */
    if (pA == OpcUa_Null || pB == OpcUa_Null)
    {
        return 1;
    }
    for (i = 0; i < iCount; ++i)
    {
        OpcUa_Size nOffset = (OpcUa_Size)i * pInfo->uElementSize;

        OPCUA_COMPARE_WITH(
            OpcUa_Variant_CompareElement(pInfo, (const OpcUa_Byte*)pA + nOffset, (const OpcUa_Byte*)pB + nOffset));
    }
    return 0;
}

/* Goes from cheap to costly: type, array type, length or shape, and last the elements. Both sides
   are known to have the same layout before the union is read, so one table entry serves both. */
OpcUa_Int OpcUa_Variant_Compare(const OpcUa_Variant* pA, const OpcUa_Variant* pB)
{
    const OpcUa_Variant_TypeInfo* pInfo = OpcUa_Null;
    OpcUa_Int32 iCountA = 0;
    OpcUa_Int32 iCountB = 0;
    const OpcUa_Void* pElementsA = OpcUa_Null;
    const OpcUa_Void* pElementsB = OpcUa_Null;

    OPCUA_COMPARE_POINTERS(pA, pB);
    OPCUA_COMPARE_FIELD(pA->Datatype, pB->Datatype);
    OPCUA_COMPARE_FIELD(pA->ArrayType, pB->ArrayType);
    pInfo = OpcUa_Variant_TypeInfoOf(pA->Datatype);
    if (pA->ArrayType == OpcUa_VariantArrayType_Scalar)
    {
        /* The types already match, and there is no value that could differ. */
        if (!OpcUa_Variant_HoldsScalar(pInfo, pA->Datatype))
        {
            return 0;
        }
        /* Either may be null for a heap scalar. Two missing values compare equal, and a missing
           one differs from one that is present. */
        pElementsA = OpcUa_Variant_ScalarElement(pInfo, pA);
        pElementsB = OpcUa_Variant_ScalarElement(pInfo, pB);
        return OpcUa_Variant_CompareElements(pInfo, pElementsA, pElementsB, 1);
    }
    if (pA->ArrayType == OpcUa_VariantArrayType_Array)
    {
        /* Compares the stored lengths, so -1 and 0 differ although both mean no elements. */
        OPCUA_COMPARE_FIELD(pA->Value.Array.Length, pB->Value.Array.Length);
    }
    else if (pA->ArrayType == OpcUa_VariantArrayType_Matrix)
    {
        /* The shape is part of the value: 2x3 is not 3x2. */
        OPCUA_COMPARE_FIELD(pA->Value.Matrix.NoOfDimensions, pB->Value.Matrix.NoOfDimensions);
        /* The numbers of dimensions match by now, so one size fits both blocks. Two null pointers
           count as the same shape. */
        if (pA->Value.Matrix.NoOfDimensions > 0 && pA->Value.Matrix.Dimensions != pB->Value.Matrix.Dimensions)
        {
            if (pA->Value.Matrix.Dimensions == OpcUa_Null || pB->Value.Matrix.Dimensions == OpcUa_Null)
            {
                return 1;
            }
            /* Needed besides the element count, as 2x3 and 3x2 both have 6 elements. The byte
               result is reduced to 0 or 1, so it tells a difference but no order. */
            OPCUA_COMPARE_WITH(memcmp(pA->Value.Matrix.Dimensions, pB->Value.Matrix.Dimensions,
                                      (OpcUa_Size)pA->Value.Matrix.NoOfDimensions * sizeof(OpcUa_Int32)) != 0);
        }
    }
    else
    {
        /* The layout of another array type is unknown, so equality cannot be shown;
           OpcUa_Variant_CopyTo refuses such a value too. */
        return 1;
    }
    pElementsA = OpcUa_Variant_Elements(pA, &iCountA);
    pElementsB = OpcUa_Variant_Elements(pB, &iCountB);
    /* Ensures that the single count passed on is valid for both blocks. */
    OPCUA_COMPARE_FIELD(iCountA, iCountB);
    return OpcUa_Variant_CompareElements(pInfo, pElementsA, pElementsB, iCountA);
}
