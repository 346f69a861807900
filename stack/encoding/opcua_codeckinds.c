#include "opcua_codeckinds.h"

#include <stddef.h>

#define OPCUA_CODEC_KIND_INFO(xName, xType, xUnit, xInVariant, xClear) \
    {(OpcUa_UInt32)sizeof(xType), xUnit, OpcUa_CodecKind_##xInVariant},

const OpcUa_CodecKindInfo OpcUa_CodecKinds[OpcUa_CodecKind_Count] = {OPCUA_CODEC_KINDS(OPCUA_CODEC_KIND_INFO)};

/* Stored one above the kind, so that the ids the list leaves out read 0. */
#define OPCUA_CODEC_KIND_OF_TYPE(xName, xType, xUnit, xInVariant, xClear) \
    [OpcUaType_##xName] = OpcUa_CodecKind_##xName + 1,

static const OpcUa_Byte OpcUa_CodecKind_OfType[OpcUaType_DiagnosticInfo + 1] = {
    OPCUA_CODEC_KINDS(OPCUA_CODEC_KIND_OF_TYPE)};

OpcUa_CodecKind OpcUa_CodecKind_FromVariantType(OpcUa_UInt32 uTypeId)
{
    if (uTypeId >= sizeof(OpcUa_CodecKind_OfType) || OpcUa_CodecKind_OfType[uTypeId] == 0)
    {
        return OpcUa_CodecKind_Count;
    }
    return (OpcUa_CodecKind)(OpcUa_CodecKind_OfType[uTypeId] - 1);
}

#define OPCUA_CODEC_MASKED(xBit, xKind, xRecord, xMember) \
    {xBit, OpcUa_CodecKind_##xKind, (OpcUa_UInt32)offsetof(xRecord, xMember)}
#define OPCUA_CODEC_MASKED_FIELDS(xTable) {xTable, (OpcUa_UInt32)(sizeof(xTable) / sizeof(xTable[0]))}

static const OpcUa_CodecMaskedField OpcUa_CodecKind_DiagnosticInfoTable[] = {
    OPCUA_CODEC_MASKED(0x01, Int32, OpcUa_DiagnosticInfo, SymbolicId),
    OPCUA_CODEC_MASKED(0x02, Int32, OpcUa_DiagnosticInfo, NamespaceUri),
    OPCUA_CODEC_MASKED(0x08, Int32, OpcUa_DiagnosticInfo, Locale),
    OPCUA_CODEC_MASKED(0x04, Int32, OpcUa_DiagnosticInfo, LocalizedText),
    OPCUA_CODEC_MASKED(0x10, String, OpcUa_DiagnosticInfo, AdditionalInfo),
    OPCUA_CODEC_MASKED(0x20, StatusCode, OpcUa_DiagnosticInfo, InnerStatusCode),
};

static const OpcUa_CodecMaskedField OpcUa_CodecKind_LocalizedTextTable[] = {
    OPCUA_CODEC_MASKED(0x01, String, OpcUa_LocalizedText, Locale),
    OPCUA_CODEC_MASKED(0x02, String, OpcUa_LocalizedText, Text),
};

static const OpcUa_CodecMaskedField OpcUa_CodecKind_DataValueTable[] = {
    OPCUA_CODEC_MASKED(0x01, Variant, OpcUa_DataValue, Value),
    OPCUA_CODEC_MASKED(0x02, StatusCode, OpcUa_DataValue, StatusCode),
    OPCUA_CODEC_MASKED(0x04, DateTime, OpcUa_DataValue, SourceTimestamp),
    OPCUA_CODEC_MASKED(0x10, UInt16, OpcUa_DataValue, SourcePicoseconds),
    OPCUA_CODEC_MASKED(0x08, DateTime, OpcUa_DataValue, ServerTimestamp),
    OPCUA_CODEC_MASKED(0x20, UInt16, OpcUa_DataValue, ServerPicoseconds),
};

const OpcUa_CodecMaskedFields OpcUa_CodecKind_DiagnosticInfoFields =
    OPCUA_CODEC_MASKED_FIELDS(OpcUa_CodecKind_DiagnosticInfoTable);
const OpcUa_CodecMaskedFields OpcUa_CodecKind_LocalizedTextFields =
    OPCUA_CODEC_MASKED_FIELDS(OpcUa_CodecKind_LocalizedTextTable);
const OpcUa_CodecMaskedFields OpcUa_CodecKind_DataValueFields = OPCUA_CODEC_MASKED_FIELDS(OpcUa_CodecKind_DataValueTable);
