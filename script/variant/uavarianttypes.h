#ifndef UAVARIANTTYPES_H
#define UAVARIANTTYPES_H

#include "opcua_builtintypes.h"
#include "opcua_guid.h"
#include "uabooleans.h"
#include "uabytes.h"
#include "uabytestrings.h"
#include "uadatavalues.h"
#include "uadatetimes.h"
#include "uadoubles.h"
#include "uaexpandednodeids.h"
#include "uafloats.h"
#include "uaguids.h"
#include "uaint16s.h"
#include "uaint32s.h"
#include "uaint64s.h"
#include "ualocalizedtexts.h"
#include "uanodeids.h"
#include "uaqualifiednames.h"
#include "uasbytes.h"
#include "uastatuscodes.h"
#include "uastrings.h"
#include "uauint16s.h"
#include "uauint32s.h"
#include "uauint64s.h"
#include "uavariants.h"
#include "uaxmlelements.h"

// What a Variant holds for each built-in type, for the one generic
// implementation of the Variant payload: how a scalar is kept (a number in
// place, an owned string, or a nested payload whose C value lies in the
// union or behind a pointer), and which array payload holds its arrays and
// matrices with the union member of their C elements.
enum class UaVariantScalar
{
    None,
    Number,
    String,
    InPlace,
    Pointer
};

// Types without a value: Null, a Variant or DiagnosticInfo scalar, and the
// ExtensionObject until its wrapper exists.
template <int Type>
struct UaVariantType
{
    static constexpr UaVariantScalar scalar = UaVariantScalar::None;
    static constexpr bool hasArray = false;
};

#define UA_VARIANT_ARRAY(ArrayPayload, Member)                                                   \
    static constexpr bool hasArray = true;                                                       \
    using Array = ArrayPayload;                                                                  \
    static typename Array::CValue*& elements(OpcUa_VariantArrayUnion& u) { return u.Member##Array; }

#define UA_VARIANT_NUMBER(Type, Member, ArrayPayload)                          \
    template <>                                                                \
    struct UaVariantType<OpcUaType_##Type>                                     \
    {                                                                          \
        static constexpr UaVariantScalar scalar = UaVariantScalar::Number;     \
        using CValue = OpcUa_##Type;                                           \
        static CValue& value(OpcUa_VariantUnion& u) { return u.Member; }       \
        UA_VARIANT_ARRAY(ArrayPayload, Member)                                 \
    };

#define UA_VARIANT_NESTED(Type, How, PayloadClass, ArrayPayload, Initialize)       \
    template <>                                                                    \
    struct UaVariantType<OpcUaType_##Type>                                         \
    {                                                                              \
        static constexpr UaVariantScalar scalar = UaVariantScalar::How;            \
        using Payload = PayloadClass;                                              \
        using CValue = OpcUa_##Type;                                               \
        static auto& value(OpcUa_VariantUnion& u) { return u.Type; }               \
        static void initialize(CValue* value) { Initialize; }                      \
        UA_VARIANT_ARRAY(ArrayPayload, Type)                                       \
    };

UA_VARIANT_NUMBER(Boolean, Boolean, UaBooleansPrivate)
UA_VARIANT_NUMBER(SByte, SByte, UaSBytesPrivate)
UA_VARIANT_NUMBER(Byte, Byte, UaBytesPrivate)
UA_VARIANT_NUMBER(Int16, Int16, UaInt16sPrivate)
UA_VARIANT_NUMBER(UInt16, UInt16, UaUInt16sPrivate)
UA_VARIANT_NUMBER(Int32, Int32, UaInt32sPrivate)
UA_VARIANT_NUMBER(UInt32, UInt32, UaUInt32sPrivate)
UA_VARIANT_NUMBER(Int64, Int64, UaInt64sPrivate)
UA_VARIANT_NUMBER(UInt64, UInt64, UaUInt64sPrivate)
UA_VARIANT_NUMBER(Float, Float, UaFloatsPrivate)
UA_VARIANT_NUMBER(Double, Double, UaDoublesPrivate)

template <>
struct UaVariantType<OpcUaType_String>
{
    static constexpr UaVariantScalar scalar = UaVariantScalar::String;
    UA_VARIANT_ARRAY(UaStringsPrivate, String)
};

UA_VARIANT_NESTED(DateTime, InPlace, UaDateTimePrivate, UaDateTimesPrivate, (void)value)
UA_VARIANT_NESTED(Guid, Pointer, UaGuidPrivate, UaGuidsPrivate, *value = OpcUa_Guid_Null)
UA_VARIANT_NESTED(ByteString, InPlace, UaByteStringPrivate, UaByteStringsPrivate, OpcUa_ByteString_Initialize(value))
UA_VARIANT_NESTED(XmlElement, InPlace, UaXmlElementPrivate, UaXmlElementsPrivate, OpcUa_ByteString_Initialize(value))
UA_VARIANT_NESTED(NodeId, Pointer, UaNodeIdPrivate, UaNodeIdsPrivate, OpcUa_NodeId_Initialize(value))
UA_VARIANT_NESTED(ExpandedNodeId, Pointer, UaExpandedNodeIdPrivate, UaExpandedNodeIdsPrivate,
                  OpcUa_ExpandedNodeId_Initialize(value))
UA_VARIANT_NESTED(StatusCode, InPlace, UaStatusCodePrivate, UaStatusCodesPrivate, (void)value)
UA_VARIANT_NESTED(QualifiedName, Pointer, UaQualifiedNamePrivate, UaQualifiedNamesPrivate,
                  OpcUa_QualifiedName_Initialize(value))
UA_VARIANT_NESTED(LocalizedText, Pointer, UaLocalizedTextPrivate, UaLocalizedTextsPrivate,
                  OpcUa_LocalizedText_Initialize(value))
UA_VARIANT_NESTED(DataValue, Pointer, UaDataValuePrivate, UaDataValuesPrivate, OpcUa_DataValue_Initialize(value))

template <>
struct UaVariantType<OpcUaType_Variant>
{
    static constexpr UaVariantScalar scalar = UaVariantScalar::None;
    UA_VARIANT_ARRAY(UaVariantsPrivate, Variant)
};

#undef UA_VARIANT_NESTED
#undef UA_VARIANT_NUMBER
#undef UA_VARIANT_ARRAY

// Calls visit with the UaVariantType of the built-in type; types that hold
// nothing (0, 22, 25 and anything above) come as UaVariantType<0>.
template <class Visitor>
decltype(auto) uaVisitVariantType(int type, Visitor&& visit)
{
    switch (type)
    {
#define UA_VARIANT_CASE(Type) \
    case OpcUaType_##Type:    \
        return visit(UaVariantType<OpcUaType_##Type>());
        UA_VARIANT_CASE(Boolean)
        UA_VARIANT_CASE(SByte)
        UA_VARIANT_CASE(Byte)
        UA_VARIANT_CASE(Int16)
        UA_VARIANT_CASE(UInt16)
        UA_VARIANT_CASE(Int32)
        UA_VARIANT_CASE(UInt32)
        UA_VARIANT_CASE(Int64)
        UA_VARIANT_CASE(UInt64)
        UA_VARIANT_CASE(Float)
        UA_VARIANT_CASE(Double)
        UA_VARIANT_CASE(String)
        UA_VARIANT_CASE(DateTime)
        UA_VARIANT_CASE(Guid)
        UA_VARIANT_CASE(ByteString)
        UA_VARIANT_CASE(XmlElement)
        UA_VARIANT_CASE(NodeId)
        UA_VARIANT_CASE(ExpandedNodeId)
        UA_VARIANT_CASE(StatusCode)
        UA_VARIANT_CASE(QualifiedName)
        UA_VARIANT_CASE(LocalizedText)
        UA_VARIANT_CASE(DataValue)
        UA_VARIANT_CASE(Variant)
#undef UA_VARIANT_CASE
    default:
        return visit(UaVariantType<0>());
    }
}

#endif // UAVARIANTTYPES_H
