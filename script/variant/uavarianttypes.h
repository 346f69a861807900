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
#include "uaextensionobjects.h"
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
// implementation of the Variant payload and handle: how a scalar is kept (a
// number in place, an owned string, or a nested payload whose C value lies in
// the union or behind a pointer), which array payload and handle hold its
// arrays and matrices with the union member of their C elements, and how the
// handle's dynamic properties show it (name, the type of a number property
// and of a number's matrix leaf).
enum class UaVariantScalar
{
    None,
    Number,
    String,
    InPlace,
    Pointer
};

// Types without a value: Null, a Variant or DiagnosticInfo scalar.
template <int Type>
struct UaVariantType
{
    static constexpr UaVariantScalar scalar = UaVariantScalar::None;
    static constexpr bool hasArray = false;
};

#define UA_VARIANT_ARRAY(Type, Plural)                                                           \
    static constexpr const char* name = #Type;                                                   \
    static constexpr bool hasArray = true;                                                       \
    using Array = Ua##Plural##Private;                                                           \
    using ArrayHandle = Ua##Plural##Class;                                                       \
    static typename Array::CValue*& elements(OpcUa_VariantArrayUnion& u) { return u.Type##Array; }

#define UA_VARIANT_NUMBER(Type, PropertyType, LeafType)                        \
    template <>                                                                \
    struct UaVariantType<OpcUaType_##Type>                                     \
    {                                                                          \
        static constexpr UaVariantScalar scalar = UaVariantScalar::Number;     \
        using CValue = OpcUa_##Type;                                           \
        using Property = PropertyType;                                         \
        using Leaf = LeafType;                                                 \
        static CValue& value(OpcUa_VariantUnion& u) { return u.Type; }         \
        UA_VARIANT_ARRAY(Type, Type##s)                                        \
    };

#define UA_VARIANT_NESTED(Type, How, Initialize)                                   \
    template <>                                                                    \
    struct UaVariantType<OpcUaType_##Type>                                         \
    {                                                                              \
        static constexpr UaVariantScalar scalar = UaVariantScalar::How;            \
        using Payload = Ua##Type##Private;                                         \
        using Handle = Ua##Type##Class;                                            \
        using CValue = OpcUa_##Type;                                               \
        static auto& value(OpcUa_VariantUnion& u) { return u.Type; }               \
        static void initialize(CValue* value) { Initialize; }                      \
        UA_VARIANT_ARRAY(Type, Type##s)                                            \
    };

// Number properties show small integers as int and the 64-bit ones as Qt's
// own long long types; a matrix leaf keeps the element's width, a signed
// byte as char.
UA_VARIANT_NUMBER(Boolean, int, uchar)
UA_VARIANT_NUMBER(SByte, int, char)
UA_VARIANT_NUMBER(Byte, int, uchar)
UA_VARIANT_NUMBER(Int16, short, short)
UA_VARIANT_NUMBER(UInt16, ushort, ushort)
UA_VARIANT_NUMBER(Int32, int, int)
UA_VARIANT_NUMBER(UInt32, uint, uint)
UA_VARIANT_NUMBER(Int64, qlonglong, qlonglong)
UA_VARIANT_NUMBER(UInt64, qulonglong, qulonglong)
UA_VARIANT_NUMBER(Float, float, float)
UA_VARIANT_NUMBER(Double, double, double)

template <>
struct UaVariantType<OpcUaType_String>
{
    static constexpr UaVariantScalar scalar = UaVariantScalar::String;
    using Leaf = QString;
    UA_VARIANT_ARRAY(String, Strings)
};

UA_VARIANT_NESTED(DateTime, InPlace, (void)value)
UA_VARIANT_NESTED(Guid, Pointer, *value = OpcUa_Guid_Null)
UA_VARIANT_NESTED(ByteString, InPlace, OpcUa_ByteString_Initialize(value))
UA_VARIANT_NESTED(XmlElement, InPlace, OpcUa_ByteString_Initialize(value))
UA_VARIANT_NESTED(NodeId, Pointer, OpcUa_NodeId_Initialize(value))
UA_VARIANT_NESTED(ExpandedNodeId, Pointer, OpcUa_ExpandedNodeId_Initialize(value))
UA_VARIANT_NESTED(StatusCode, InPlace, (void)value)
UA_VARIANT_NESTED(QualifiedName, Pointer, OpcUa_QualifiedName_Initialize(value))
UA_VARIANT_NESTED(LocalizedText, Pointer, OpcUa_LocalizedText_Initialize(value))
UA_VARIANT_NESTED(ExtensionObject, Pointer, OpcUa_ExtensionObject_Initialize(value))
UA_VARIANT_NESTED(DataValue, Pointer, OpcUa_DataValue_Initialize(value))

template <>
struct UaVariantType<OpcUaType_Variant>
{
    static constexpr UaVariantScalar scalar = UaVariantScalar::None;
    UA_VARIANT_ARRAY(Variant, Variants)
};

#undef UA_VARIANT_NESTED
#undef UA_VARIANT_NUMBER
#undef UA_VARIANT_ARRAY

// Calls visit with the UaVariantType of the built-in type; types that hold
// nothing (0, 25 and anything above) come as UaVariantType<0>.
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
        UA_VARIANT_CASE(ExtensionObject)
        UA_VARIANT_CASE(DataValue)
        UA_VARIANT_CASE(Variant)
#undef UA_VARIANT_CASE
    default:
        return visit(UaVariantType<0>());
    }
}

#endif // UAVARIANTTYPES_H
