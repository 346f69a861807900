/*
 * Expands the kind list into two constant tables, one indexed by kind and one by Variant type id.
 */
#include "opcua_codeckinds.h"

#define OPCUA_CODEC_KIND_INFO(xName, xType, xUnit, xInVariant, xClear) \
    {(OpcUa_UInt32)sizeof(xType), xUnit, OpcUa_CodecKind_##xInVariant},

const OpcUa_CodecKindInfo OpcUa_CodecKinds[OpcUa_CodecKind_Count] = {OPCUA_CODEC_KINDS(OPCUA_CODEC_KIND_INFO)};

/* Entries are placed by type id because the list is in slot order. */
#define OPCUA_CODEC_KIND_OF_TYPE(xName, xType, xUnit, xInVariant, xClear) \
    [OpcUaType_##xName] = OpcUa_CodecKind_##xName + 1,

const OpcUa_Byte OpcUa_CodecKind_OfType[OpcUaType_DiagnosticInfo + 1] = {OPCUA_CODEC_KINDS(OPCUA_CODEC_KIND_OF_TYPE)};
