/* The 25 built-in value kinds in the slot order of the encoder and decoder
 * interfaces (the encodeable and enumerated kinds follow them). Everything
 * that exists once per kind (interface slots, operations, element tables)
 * is expanded from this one list, so the kinds cannot drift apart.
 *
 * X(Name, Type, Unit, InVariant, Clear):
 *   Name       the operation suffix (ReadInt32, WriteInt32Array), the
 *              Variant type id OpcUaType_<Name> and the Variant array
 *              member <Name>Array;
 *   Type       the in-memory record of one value;
 *   Unit       for kinds whose memory and wire bytes are the same, the size
 *              of one primitive read from a stream (a DateTime is read there
 *              as two halves);
 *              0 for kinds with a structured wire form;
 *   InVariant  how a Variant holds a scalar of the kind: Inline in its
 *              union, Boxed behind a pointer it owns, or None (refused);
 *   Clear      what releases one value (OpcUa_CodecKind_NoClear: nothing). */
#ifndef OPCUA_CODECKINDS_H_
#define OPCUA_CODECKINDS_H_

#include "opcua_builtintypes.h"

OPCUA_BEGIN_EXTERN_C

#define OPCUA_CODEC_KINDS(X)                                                            \
    X(Boolean, OpcUa_Boolean, 1, Inline, OpcUa_CodecKind_NoClear)                       \
    X(SByte, OpcUa_SByte, 1, Inline, OpcUa_CodecKind_NoClear)                           \
    X(Byte, OpcUa_Byte, 1, Inline, OpcUa_CodecKind_NoClear)                             \
    X(Int16, OpcUa_Int16, 2, Inline, OpcUa_CodecKind_NoClear)                           \
    X(UInt16, OpcUa_UInt16, 2, Inline, OpcUa_CodecKind_NoClear)                         \
    X(Int32, OpcUa_Int32, 4, Inline, OpcUa_CodecKind_NoClear)                           \
    X(UInt32, OpcUa_UInt32, 4, Inline, OpcUa_CodecKind_NoClear)                         \
    X(Int64, OpcUa_Int64, 8, Inline, OpcUa_CodecKind_NoClear)                           \
    X(UInt64, OpcUa_UInt64, 8, Inline, OpcUa_CodecKind_NoClear)                         \
    X(Float, OpcUa_Float, 4, Inline, OpcUa_CodecKind_NoClear)                           \
    X(Double, OpcUa_Double, 8, Inline, OpcUa_CodecKind_NoClear)                         \
    X(String, OpcUa_String, 0, Inline, OpcUa_String_Clear)                              \
    X(DateTime, OpcUa_DateTime, 4, Inline, OpcUa_CodecKind_NoClear)                     \
    X(Guid, OpcUa_Guid, 0, Boxed, OpcUa_CodecKind_NoClear)                              \
    X(ByteString, OpcUa_ByteString, 0, Inline, OpcUa_ByteString_Clear)                  \
    X(XmlElement, OpcUa_XmlElement, 0, Inline, OpcUa_ByteString_Clear)                  \
    X(NodeId, OpcUa_NodeId, 0, Boxed, OpcUa_NodeId_Clear)                               \
    X(ExpandedNodeId, OpcUa_ExpandedNodeId, 0, Boxed, OpcUa_ExpandedNodeId_Clear)       \
    X(StatusCode, OpcUa_StatusCode, 4, Inline, OpcUa_CodecKind_NoClear)                 \
    X(DiagnosticInfo, OpcUa_DiagnosticInfo, 0, None, OpcUa_DiagnosticInfo_Clear)        \
    X(LocalizedText, OpcUa_LocalizedText, 0, Boxed, OpcUa_LocalizedText_Clear)          \
    X(QualifiedName, OpcUa_QualifiedName, 0, Boxed, OpcUa_QualifiedName_Clear)          \
    X(ExtensionObject, OpcUa_ExtensionObject, 0, Boxed, OpcUa_ExtensionObject_Clear)    \
    X(DataValue, OpcUa_DataValue, 0, Boxed, OpcUa_DataValue_Clear)                      \
    X(Variant, OpcUa_Variant, 0, None, OpcUa_Variant_Clear)

/* The Clear of a kind that owns nothing. */
#define OpcUa_CodecKind_NoClear(xValue) ((OpcUa_Void)(xValue))

#define OPCUA_CODEC_KIND_ENUMERATOR(xName, xType, xUnit, xInVariant, xClear) OpcUa_CodecKind_##xName,

typedef enum _OpcUa_CodecKind
{
    OPCUA_CODEC_KINDS(OPCUA_CODEC_KIND_ENUMERATOR) OpcUa_CodecKind_Count
} OpcUa_CodecKind;

/* How a Variant holds a scalar of a kind. */
typedef enum _OpcUa_CodecKind_InVariant
{
    OpcUa_CodecKind_None = 0,
    OpcUa_CodecKind_Inline = 1,
    OpcUa_CodecKind_Boxed = 2
} OpcUa_CodecKind_InVariant;

/* What the encoder and decoder need to know of a kind beyond its
 * operations. */
typedef struct _OpcUa_CodecKindInfo
{
    OpcUa_UInt32 Size; /* of one value in memory */
    OpcUa_UInt32 Unit; /* see Unit above */
    OpcUa_CodecKind_InVariant InVariant;
} OpcUa_CodecKindInfo;

extern const OpcUa_CodecKindInfo OpcUa_CodecKinds[OpcUa_CodecKind_Count];

/* The fields of the values whose mask byte says which fields follow, as
 * X(Bit, Kind, Member). The lists give the fields in wire order, which is
 * not the order of the bits: a DiagnosticInfo's Locale (0x08) comes before
 * its LocalizedText (0x04), a DataValue's SourcePicoseconds (0x10) before
 * its ServerTimestamp (0x08). A DiagnosticInfo's inner DiagnosticInfo
 * (0x40) follows its list. */
#define OPCUA_CODEC_DIAGNOSTICINFO_FIELDS(X) \
    X(0x01, Int32, SymbolicId)               \
    X(0x02, Int32, NamespaceUri)             \
    X(0x08, Int32, Locale)                   \
    X(0x04, Int32, LocalizedText)            \
    X(0x10, String, AdditionalInfo)          \
    X(0x20, StatusCode, InnerStatusCode)

#define OPCUA_CODEC_LOCALIZEDTEXT_FIELDS(X) \
    X(0x01, String, Locale)                 \
    X(0x02, String, Text)

#define OPCUA_CODEC_DATAVALUE_FIELDS(X)       \
    X(0x01, Variant, Value)                   \
    X(0x02, StatusCode, StatusCode)           \
    X(0x04, DateTime, SourceTimestamp)        \
    X(0x10, UInt16, SourcePicoseconds)        \
    X(0x08, DateTime, ServerTimestamp)        \
    X(0x20, UInt16, ServerPicoseconds)

/* Stored one above the kind, so that the ids the list leaves out read 0. */
extern const OpcUa_Byte OpcUa_CodecKind_OfType[OpcUaType_DiagnosticInfo + 1];

/* A Variant's built-in type id as a kind; OpcUa_CodecKind_Count for 0 and
 * for ids outside the table. */
static inline OpcUa_CodecKind OpcUa_CodecKind_FromVariantType(OpcUa_UInt32 uTypeId)
{
    if (uTypeId >= sizeof(OpcUa_CodecKind_OfType) || OpcUa_CodecKind_OfType[uTypeId] == 0)
    {
        return OpcUa_CodecKind_Count;
    }
    return (OpcUa_CodecKind)(OpcUa_CodecKind_OfType[uTypeId] - 1);
}

OPCUA_END_EXTERN_C

#endif /* OPCUA_CODECKINDS_H_ */
