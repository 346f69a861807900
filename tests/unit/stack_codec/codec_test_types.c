/*
 * Describes test records as tables of fields and turns each table into an encodeable type that can
 * be initialized, cleared, sized, written and read. The functions in a descriptor are thin
 * wrappers that pass its table to shared walkers, which pick a call by field kind and, for
 * built-in fields, by a switch generated from the stack's list of kinds. Sizing and writing share
 * one field routine, so table order fixes both. A nested record is reached through its own
 * descriptor, which starts the same walk on another table.
 */
#include "codec_test_types.h"

#include <stddef.h>
#include <string.h>

#include "opcua_core.h"

/* Each type is a table of fields; five shared operations walk the table
 * and make the very calls a generated type makes for each kind of field. */

typedef enum
{
    /* The kind decides how a member is reached: a built-in one through the switches on
       OpcUa_CodecKind, a structure through its descriptor, an enumeration as a plain OpcUa_Int32. */
    CodecTest_BuiltIn,
    CodecTest_Structure,
    CodecTest_Enumerated
} CodecTest_FieldKind;

/* One row per encoded member, in encoding order. An array takes one row although it uses two
   members, its pointer and its count, so the count has no row of its own. */
typedef struct
{
    const char* Name;
    CodecTest_FieldKind Kind;
    OpcUa_CodecKind BuiltIn;         /* CodecTest_BuiltIn */
    OpcUa_EncodeableType* Structure; /* CodecTest_Structure */
    OpcUa_Boolean IsArray;
    size_t Offset;      /* of the member, or of an array's element pointer */
    /* 0 in a row that is not an array, which is also the valid offset of a first member, so test
       IsArray before using it. */
    size_t CountOffset; /* of an array's count */
} CodecTest_Field;

static const char CodecTest_EnumeratedDescriptor[] = "an enumeration";
const OpcUa_EnumeratedType* const CodecTest_EnumeratedType = (const OpcUa_EnumeratedType*)CodecTest_EnumeratedDescriptor;

/* -- calls by kind ---------------------------------------------------------- */

#define CODECTEST_WRITE_CASE(xName, xType, xUnit, xInVariant, xClear) \
    case OpcUa_CodecKind_##xName:                                      \
        return pEncoder->Write##xName(pEncoder, szName, (xType*)pValue, piSize);
/* The kind's name is pasted into both the case and the call: Int32 gives OpcUa_CodecKind_Int32 and
   WriteInt32Array. A kind added to the list therefore needs encoder and decoder members named by
   the same pattern, or this stops compiling. */
#define CODECTEST_WRITEARRAY_CASE(xName, xType, xUnit, xInVariant, xClear) \
    case OpcUa_CodecKind_##xName:                                           \
        return pEncoder->Write##xName##Array(pEncoder, szName, (xType*)pArray, iCount, piSize);
#define CODECTEST_READ_CASE(xName, xType, xUnit, xInVariant, xClear) \
    case OpcUa_CodecKind_##xName:                                     \
        return pDecoder->Read##xName(pDecoder, szName, (xType*)pValue);
/* Takes one more level of pointer than the single read, because the decoder hands back an array
   and its count instead of filling storage the caller provides. */
#define CODECTEST_READARRAY_CASE(xName, xType, xUnit, xInVariant, xClear) \
    case OpcUa_CodecKind_##xName:                                          \
        return pDecoder->Read##xName##Array(pDecoder, szName, (xType**)ppArray, piCount);
#define CODECTEST_CLEAR_CASE(xName, xType, xUnit, xInVariant, xClear) \
    case OpcUa_CodecKind_##xName:                                      \
        xClear((xType*)pValue);                                        \
        return;

/* The expanded switch casts the untyped pointer to the kind's C type and forwards it. pValue must
   therefore point to a value of exactly that kind, since nothing here can check it. A non-null
   piSize asks for the size, null writes the value. */
OpcUa_StatusCode CodecTest_WriteValue(OpcUa_Encoder* pEncoder, OpcUa_CodecKind eKind, const char* szName,
                                        void* pValue, OpcUa_Int32* piSize)
{
    switch (eKind)
    {
        OPCUA_CODEC_KINDS(CODECTEST_WRITE_CASE)
    default:
        return OpcUa_BadInternalError;
    }
}

OpcUa_StatusCode CodecTest_WriteArray(OpcUa_Encoder* pEncoder, OpcUa_CodecKind eKind, const char* szName,
                                             void* pArray, OpcUa_Int32 iCount, OpcUa_Int32* piSize)
{
    switch (eKind)
    {
        OPCUA_CODEC_KINDS(CODECTEST_WRITEARRAY_CASE)
    default:
        return OpcUa_BadInternalError;
    }
}

OpcUa_StatusCode CodecTest_ReadValue(OpcUa_Decoder* pDecoder, OpcUa_CodecKind eKind, const char* szName,
                                       void* pValue)
{
    switch (eKind)
    {
        OPCUA_CODEC_KINDS(CODECTEST_READ_CASE)
    default:
        return OpcUa_BadInternalError;
    }
}

/* ppArray and piCount are both outputs. CodecTest_ReadField passes the record's own members, so
   the array belongs to the record from then on and CodecTest_ClearFields frees it. */
OpcUa_StatusCode CodecTest_ReadArray(OpcUa_Decoder* pDecoder, OpcUa_CodecKind eKind, const char* szName,
                                            void** ppArray, OpcUa_Int32* piCount)
{
    switch (eKind)
    {
        OPCUA_CODEC_KINDS(CODECTEST_READARRAY_CASE)
    default:
        return OpcUa_BadInternalError;
    }
}

/* Releases what the value owns, not the storage it sits in: that may be a record member, an array
   element or a test's buffer. An unlisted kind is ignored, as there is no status to return. */
void CodecTest_ClearValue(OpcUa_CodecKind eKind, void* pValue)
{
    switch (eKind)
    {
        OPCUA_CODEC_KINDS(CODECTEST_CLEAR_CASE)
    default:
        return;
    }
}

/* -- the five operations over a field table ----------------------------------- */

#define CODECTEST_MEMBER(xRecord, xOffset) ((char*)(xRecord) + (xOffset))

/* Sets a record to its empty state without looking at what it held. Anything the old contents
   owned is lost, so a record in use has to go through CodecTest_ClearFields instead. */
static void CodecTest_InitializeFields(const CodecTest_Field* pFields, size_t nFields, size_t nSize, void* pRecord)
{
    size_t i = 0;

    if (pRecord == NULL)
    {
        return;
    }
    /* Zero is already the empty state of arrays (null pointer, count 0), enumerations and numbers,
       so the loop below only has to call Initialize for the members that have one. nSize covers
       the whole record, including array counts, which no row addresses through Offset. */
    memset(pRecord, 0, nSize);
    for (i = 0; i < nFields; ++i)
    {
        void* pMember = CODECTEST_MEMBER(pRecord, pFields[i].Offset);
        if (pFields[i].IsArray || pFields[i].Kind == CodecTest_Enumerated)
        {
            continue;
        }
        if (pFields[i].Kind == CodecTest_Structure)
        {
            pFields[i].Structure->Initialize(pMember);
            continue;
        }
        switch (pFields[i].BuiltIn)
        {
        case OpcUa_CodecKind_String:
            OpcUa_String_Initialize(pMember);
            break;
        case OpcUa_CodecKind_ByteString:
        case OpcUa_CodecKind_XmlElement:
            OpcUa_ByteString_Initialize(pMember);
            break;
        case OpcUa_CodecKind_NodeId:
            OpcUa_NodeId_Initialize(pMember);
            break;
        case OpcUa_CodecKind_ExpandedNodeId:
            OpcUa_ExpandedNodeId_Initialize(pMember);
            break;
        case OpcUa_CodecKind_DiagnosticInfo:
            OpcUa_DiagnosticInfo_Initialize(pMember);
            break;
        case OpcUa_CodecKind_LocalizedText:
            OpcUa_LocalizedText_Initialize(pMember);
            break;
        case OpcUa_CodecKind_QualifiedName:
            OpcUa_QualifiedName_Initialize(pMember);
            break;
        case OpcUa_CodecKind_ExtensionObject:
            OpcUa_ExtensionObject_Initialize(pMember);
            break;
        case OpcUa_CodecKind_DataValue:
            OpcUa_DataValue_Initialize(pMember);
            break;
        case OpcUa_CodecKind_Variant:
            OpcUa_Variant_Initialize(pMember);
            break;
        default:
            break;
        }
    }
}

/* Releases what the record owns and leaves it empty but usable; the record's own memory stays with
   the caller. It must have been initialized before, because pointers and counts are taken as they
   stand. */
static void CodecTest_ClearFields(const CodecTest_Field* pFields, size_t nFields, size_t nSize, void* pRecord)
{
    size_t i = 0;
    OpcUa_Int32 j = 0;

    if (pRecord == NULL)
    {
        return;
    }
    for (i = 0; i < nFields; ++i)
    {
        void* pMember = CODECTEST_MEMBER(pRecord, pFields[i].Offset);
        /* The distance between array elements. The order of the tests matters: OpcUa_CodecKinds is
           indexed only once the row is known to be built-in, since other rows carry
           OpcUa_CodecKind_Count. */
        size_t nElement = pFields[i].Kind == CodecTest_Structure ? pFields[i].Structure->AllocationSize
                          : pFields[i].Kind == CodecTest_Enumerated ? sizeof(OpcUa_Int32)
                                                                    : OpcUa_CodecKinds[pFields[i].BuiltIn].Size;
        if (pFields[i].IsArray)
        {
            char* pElements = *(char**)pMember;
            OpcUa_Int32 iCount = *(OpcUa_Int32*)CODECTEST_MEMBER(pRecord, pFields[i].CountOffset);
            /* A null pointer or a count of 0 or less skips the loop. With a count of 2, elements
               are cleared at offsets 0 and nElement. */
            for (j = 0; pElements != NULL && j < iCount; ++j)
            {
                if (pFields[i].Kind == CodecTest_Structure)
                    pFields[i].Structure->Clear(pElements + (size_t)j * nElement);
                else if (pFields[i].Kind == CodecTest_BuiltIn)
                    CodecTest_ClearValue(pFields[i].BuiltIn, pElements + (size_t)j * nElement);
            }
            /* The elements go first because they live in this block. Enumerated elements own
               nothing, so for them this is the only release. The block has to come from the
               stack's allocator. */
            OpcUa_Memory_Free(pElements);
        }
        else if (pFields[i].Kind == CodecTest_Structure)
        {
            pFields[i].Structure->Clear(pMember);
        }
        else if (pFields[i].Kind == CodecTest_BuiltIn)
        {
            CodecTest_ClearValue(pFields[i].BuiltIn, pMember);
        }
    }
    /* Puts null pointers and zero counts back, so a second clear of the same record does not free
       the same memory again. */
    CodecTest_InitializeFields(pFields, nFields, nSize, pRecord);
}

/* Writes one field, or only measures it when piSize is not null. Both CodecTest_GetSizeFields and
   CodecTest_EncodeFields come through here, which keeps a measured size in step with the written
   bytes. */
static OpcUa_StatusCode CodecTest_WriteField(const CodecTest_Field* pField, void* pRecord, OpcUa_Encoder* pEncoder,
                                             OpcUa_Int32* piSize)
{
    void* pMember = CODECTEST_MEMBER(pRecord, pField->Offset);
    OpcUa_Int32 iCount = pField->IsArray ? *(OpcUa_Int32*)CODECTEST_MEMBER(pRecord, pField->CountOffset) : 0;

    switch (pField->Kind)
    {
    case CodecTest_Structure:
        /* An array member holds a pointer, so it is followed once to reach the elements; a single
           structure lies inside the record, so the member's address is passed as it is. */
        return pField->IsArray ? pEncoder->WriteEncodeableArray(pEncoder, pField->Name, *(void**)pMember, iCount,
                                                                pField->Structure, piSize)
                               : pEncoder->WriteEncodeable(pEncoder, pField->Name, pMember, pField->Structure, piSize);
    case CodecTest_Enumerated:
        return pField->IsArray ? pEncoder->WriteEnumeratedArray(pEncoder, pField->Name, *(OpcUa_Int32**)pMember,
                                                                iCount, CodecTest_EnumeratedType, piSize)
                               : pEncoder->WriteEnumerated(pEncoder, pField->Name, (OpcUa_Int32*)pMember,
                                                           CodecTest_EnumeratedType, piSize);
    default:
        return pField->IsArray
                   ? CodecTest_WriteArray(pEncoder, pField->BuiltIn, pField->Name, *(void**)pMember, iCount, piSize)
                   : CodecTest_WriteValue(pEncoder, pField->BuiltIn, pField->Name, pMember, piSize);
    }
}

/* Mirrors CodecTest_WriteField, but an array passes the address of the pointer member, so that the
   decoder can store there the array it makes, and its count through piCount. */
static OpcUa_StatusCode CodecTest_ReadField(const CodecTest_Field* pField, void* pRecord, OpcUa_Decoder* pDecoder)
{
    void* pMember = CODECTEST_MEMBER(pRecord, pField->Offset);
    OpcUa_Int32* piCount = pField->IsArray ? (OpcUa_Int32*)CODECTEST_MEMBER(pRecord, pField->CountOffset) : NULL;

    switch (pField->Kind)
    {
    case CodecTest_Structure:
        return pField->IsArray
                   ? pDecoder->ReadEncodeableArray(pDecoder, pField->Name, pField->Structure, (void**)pMember, piCount)
                   : pDecoder->ReadEncodeable(pDecoder, pField->Name, pField->Structure, pMember);
    case CodecTest_Enumerated:
        return pField->IsArray ? pDecoder->ReadEnumeratedArray(pDecoder, pField->Name, CodecTest_EnumeratedType,
                                                               (OpcUa_Int32**)pMember, piCount)
                               : pDecoder->ReadEnumerated(pDecoder, pField->Name, CodecTest_EnumeratedType,
                                                          (OpcUa_Int32*)pMember);
    default:
        return pField->IsArray ? CodecTest_ReadArray(pDecoder, pField->BuiltIn, pField->Name, (void**)pMember, piCount)
                               : CodecTest_ReadValue(pDecoder, pField->BuiltIn, pField->Name, pMember);
    }
}

/* Adds up the fields' sizes by running each write in size mode. In the binary encoding a
   DataChangeFilter comes to 4 bytes for Trigger, 4 for DeadbandType and 8 for DeadbandValue, 16 in
   all. *piSize holds -1 from the argument check until the total is known, so a failure does not
   leave a partial sum. */
static OpcUa_StatusCode CodecTest_GetSizeFields(const CodecTest_Field* pFields, size_t nFields, void* pRecord,
                                                OpcUa_Encoder* pEncoder, OpcUa_Int32* piSize)
{
    OpcUa_Int64 iTotal = 0;
    size_t i = 0;

    if (pRecord == NULL || pEncoder == NULL || piSize == NULL)
    {
        return OpcUa_BadInvalidArgument;
    }
    *piSize = -1;
    for (i = 0; i < nFields; ++i)
    {
        OpcUa_Int32 iField = 0;
        OpcUa_StatusCode uStatus = CodecTest_WriteField(&pFields[i], pRecord, pEncoder, &iField);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        iTotal += iField;
    }
    /* The sum is 64-bit so that it can pass the limit without wrapping: two fields of 1500000000
       bytes total 3000000000, above OpcUa_Int32_Max (2147483647), and are refused here. */
    if (iTotal > OpcUa_Int32_Max)
    {
        return OpcUa_BadEncodingLimitsExceeded;
    }
    *piSize = (OpcUa_Int32)iTotal;
    return OpcUa_Good;
}

/* Writes the fields in table order, stopping at the first bad status. Nothing is taken back then:
   the fields before the failing one have already gone to the encoder. */
static OpcUa_StatusCode CodecTest_EncodeFields(const CodecTest_Field* pFields, size_t nFields, void* pRecord,
                                               OpcUa_Encoder* pEncoder)
{
    size_t i = 0;

    if (pRecord == NULL || pEncoder == NULL)
    {
        return OpcUa_BadInvalidArgument;
    }
    for (i = 0; i < nFields; ++i)
    {
        OpcUa_StatusCode uStatus = CodecTest_WriteField(&pFields[i], pRecord, pEncoder, NULL);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
    }
    return OpcUa_Good;
}

static OpcUa_StatusCode CodecTest_DecodeFields(const CodecTest_Field* pFields, size_t nFields, size_t nSize,
                                               void* pRecord, OpcUa_Decoder* pDecoder)
{
    size_t i = 0;

    if (pRecord == NULL || pDecoder == NULL)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Comes before the first read so that the clear on failure meets empty members, not whatever
       the memory held. The old contents are dropped without being released, so pass a record that
       is new or already cleared. */
    CodecTest_InitializeFields(pFields, nFields, nSize, pRecord);
    for (i = 0; i < nFields; ++i)
    {
        OpcUa_StatusCode uStatus = CodecTest_ReadField(&pFields[i], pRecord, pDecoder);
        if (OpcUa_IsBad(uStatus))
        {
            /* If the third field fails, the first two are released and the later ones are still
               empty, so the caller gets back an empty record with the status. */
            CodecTest_ClearFields(pFields, nFields, nSize, pRecord);
            return uStatus;
        }
    }
    return OpcUa_Good;
}

/* -- the types ------------------------------------------------------------------ */

#define CODECTEST_FIELD(xRecord, xMember, xKind) \
    {#xMember, CodecTest_BuiltIn, OpcUa_CodecKind_##xKind, NULL, OpcUa_False, offsetof(xRecord, xMember), 0}
/* The count must be a member named NoOf plus the array's name: ArrayDimensions is paired with
   NoOfArrayDimensions. */
#define CODECTEST_ARRAY(xRecord, xMember, xKind)                                                            \
    {#xMember, CodecTest_BuiltIn, OpcUa_CodecKind_##xKind, NULL, OpcUa_True, offsetof(xRecord, xMember), \
     offsetof(xRecord, NoOf##xMember)}
/* xType is the descriptor's variable, whose address goes into the row, so it has to be declared
   before the table. */
#define CODECTEST_STRUCTURE(xRecord, xMember, xType) \
    {#xMember, CodecTest_Structure, OpcUa_CodecKind_Count, &xType, OpcUa_False, offsetof(xRecord, xMember), 0}
#define CODECTEST_STRUCTURE_ARRAY(xRecord, xMember, xType)                                                 \
    {#xMember, CodecTest_Structure, OpcUa_CodecKind_Count, &xType, OpcUa_True, offsetof(xRecord, xMember), \
     offsetof(xRecord, NoOf##xMember)}
/* The member is read and written through an OpcUa_Int32 pointer, so it must have that size. */
#define CODECTEST_ENUMERATED(xRecord, xMember) \
    {#xMember, CodecTest_Enumerated, OpcUa_CodecKind_Count, NULL, OpcUa_False, offsetof(xRecord, xMember), 0}

/* The five operations and the descriptor of a type whose fields are
 * CodecTest_<xName>_Fields. */
#define CODECTEST_TYPE(xName, xTypeId, xBinaryId, xXmlId)                                                      \
    static const size_t CodecTest_##xName##_FieldCount =                                                       \
        sizeof(CodecTest_##xName##_Fields) / sizeof(CodecTest_##xName##_Fields[0]);                            \
    static void CodecTest_##xName##_Initialize(void* pValue)                                                   \
    {                                                                                                          \
        CodecTest_InitializeFields(CodecTest_##xName##_Fields, CodecTest_##xName##_FieldCount,                 \
                                   sizeof(CodecTest_##xName), pValue);                                         \
    }                                                                                                          \
    static void CodecTest_##xName##_Clear(void* pValue)                                                        \
    {                                                                                                          \
        CodecTest_ClearFields(CodecTest_##xName##_Fields, CodecTest_##xName##_FieldCount,                      \
                              sizeof(CodecTest_##xName), pValue);                                              \
    }                                                                                                          \
    static OpcUa_StatusCode CodecTest_##xName##_GetSize(void* pValue, OpcUa_Encoder* pEncoder,                \
                                                        OpcUa_Int32* piSize)                                   \
    {                                                                                                          \
        return CodecTest_GetSizeFields(CodecTest_##xName##_Fields, CodecTest_##xName##_FieldCount, pValue,     \
                                       pEncoder, piSize);                                                      \
    }                                                                                                          \
    static OpcUa_StatusCode CodecTest_##xName##_Encode(void* pValue, OpcUa_Encoder* pEncoder)                 \
    {                                                                                                          \
        return CodecTest_EncodeFields(CodecTest_##xName##_Fields, CodecTest_##xName##_FieldCount, pValue,      \
                                      pEncoder);                                                               \
    }                                                                                                          \
    static OpcUa_StatusCode CodecTest_##xName##_Decode(void* pValue, OpcUa_Decoder* pDecoder)                 \
    {                                                                                                          \
        return CodecTest_DecodeFields(CodecTest_##xName##_Fields, CodecTest_##xName##_FieldCount,              \
                                      sizeof(CodecTest_##xName), pValue, pDecoder);                            \
    }                                                                                                          \
    OpcUa_EncodeableType CodecTest_##xName##_EncodeableType = {                                               \
        #xName, xTypeId, xBinaryId, xXmlId, NULL, sizeof(CodecTest_##xName), CodecTest_##xName##_Initialize,   \
        CodecTest_##xName##_Clear, CodecTest_##xName##_GetSize, CodecTest_##xName##_Encode,                    \
        CodecTest_##xName##_Decode, 0};

static const CodecTest_Field CodecTest_Range_Fields[] = {
    CODECTEST_FIELD(CodecTest_Range, Low, Double),
    CODECTEST_FIELD(CodecTest_Range, High, Double),
};
/* The table has to come first, since the macro takes its length with sizeof. The numbers go type,
   binary, XML, which puts 886 ahead of 885. */
CODECTEST_TYPE(Range, 884, 886, 885)

static const CodecTest_Field CodecTest_DataChangeFilter_Fields[] = {
    CODECTEST_ENUMERATED(CodecTest_DataChangeFilter, Trigger),
    CODECTEST_FIELD(CodecTest_DataChangeFilter, DeadbandType, UInt32),
    CODECTEST_FIELD(CodecTest_DataChangeFilter, DeadbandValue, Double),
};
CODECTEST_TYPE(DataChangeFilter, 722, 724, 723)

static const CodecTest_Field CodecTest_MonitoringParameters_Fields[] = {
    CODECTEST_FIELD(CodecTest_MonitoringParameters, ClientHandle, UInt32),
    CODECTEST_FIELD(CodecTest_MonitoringParameters, SamplingInterval, Double),
    CODECTEST_FIELD(CodecTest_MonitoringParameters, Filter, ExtensionObject),
    CODECTEST_FIELD(CodecTest_MonitoringParameters, QueueSize, UInt32),
    CODECTEST_FIELD(CodecTest_MonitoringParameters, DiscardOldest, Boolean),
};
CODECTEST_TYPE(MonitoringParameters, 740, 742, 741)

static const CodecTest_Field CodecTest_Argument_Fields[] = {
    CODECTEST_FIELD(CodecTest_Argument, Name, String),
    CODECTEST_FIELD(CodecTest_Argument, DataType, NodeId),
    CODECTEST_FIELD(CodecTest_Argument, ValueRank, Int32),
    CODECTEST_ARRAY(CodecTest_Argument, ArrayDimensions, UInt32),
    CODECTEST_FIELD(CodecTest_Argument, Description, LocalizedText),
};
CODECTEST_TYPE(Argument, 296, 298, 297)

static const CodecTest_Field CodecTest_RequestHeader_Fields[] = {
    CODECTEST_FIELD(CodecTest_RequestHeader, AuthenticationToken, NodeId),
    CODECTEST_FIELD(CodecTest_RequestHeader, Timestamp, DateTime),
    CODECTEST_FIELD(CodecTest_RequestHeader, RequestHandle, UInt32),
    CODECTEST_FIELD(CodecTest_RequestHeader, ReturnDiagnostics, UInt32),
    CODECTEST_FIELD(CodecTest_RequestHeader, AuditEntryId, String),
    CODECTEST_FIELD(CodecTest_RequestHeader, TimeoutHint, UInt32),
    CODECTEST_FIELD(CodecTest_RequestHeader, AdditionalHeader, ExtensionObject),
};
CODECTEST_TYPE(RequestHeader, 389, 391, 390)

static const CodecTest_Field CodecTest_ReadValueId_Fields[] = {
    CODECTEST_FIELD(CodecTest_ReadValueId, NodeId, NodeId),
    CODECTEST_FIELD(CodecTest_ReadValueId, AttributeId, UInt32),
    CODECTEST_FIELD(CodecTest_ReadValueId, IndexRange, String),
    CODECTEST_FIELD(CodecTest_ReadValueId, DataEncoding, QualifiedName),
};
/* In the first row the first NodeId is the member and the second the kind; only the second is
   pasted into an OpcUa_CodecKind name. */
CODECTEST_TYPE(ReadValueId, 626, 628, 627)

static const CodecTest_Field CodecTest_ReadRequest_Fields[] = {
    CODECTEST_STRUCTURE(CodecTest_ReadRequest, RequestHeader, CodecTest_RequestHeader_EncodeableType),
    CODECTEST_FIELD(CodecTest_ReadRequest, MaxAge, Double),
    CODECTEST_ENUMERATED(CodecTest_ReadRequest, TimestampsToReturn),
    CODECTEST_STRUCTURE_ARRAY(CodecTest_ReadRequest, NodesToRead, CodecTest_ReadValueId_EncodeableType),
};
/* Clearing this type walks three tables: its own, the RequestHeader's once, and the ReadValueId's
   for each element of NodesToRead. */
CODECTEST_TYPE(ReadRequest, 629, 631, 630)

OpcUa_EncodeableType* CodecTest_KnownTypes[] = {
    &CodecTest_Range_EncodeableType,
    &CodecTest_DataChangeFilter_EncodeableType,
    &CodecTest_MonitoringParameters_EncodeableType,
    &CodecTest_Argument_EncodeableType,
    &CodecTest_RequestHeader_EncodeableType,
    &CodecTest_ReadValueId_EncodeableType,
    &CodecTest_ReadRequest_EncodeableType,
    NULL,
};
