// ExtensionObjects with decoded bodies: every body type of the table set,
// read, cloned, compared, kept in a trace and taken to the stack and back;
// sharing of bodies, the body's identity across setters, and a body decoded
// by the stack's codec.
#include <QDataStream>

#include <string>

#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"
#include "typetablefixture.h"
#include "uaextensionobjectbody.h"
#include "uaextensionobjectclass.h"

namespace
{
std::string bodyName(const ::testing::TestParamInfo<const UaExtensionObjectBody*>& info)
{
    return info.param->name;
}

class ExtensionObjectBodyTest : public TypeTableTest,
                                public ::testing::WithParamInterface<const UaExtensionObjectBody*>
{
protected:
    void SetUp() override
    {
        TypeTableTest::SetUp();
        m_name = QLatin1String(GetParam()->name);
        eval(QStringLiteral("var body = new Ua%1(); var e = new UaExtensionObject(); e.set%1(body);").arg(m_name));
    }

    UaExtensionObjectClass* handle(const char* name)
    {
        return qscriptvalue_cast<UaExtensionObjectClass*>(eval(name));
    }

    QString m_name;
};
} // namespace

TEST_P(ExtensionObjectBodyTest, SetAndRead)
{
    const UaExtensionObjectBody& kind = *GetParam();
    UaExtensionObjectClass* e = handle("e");
    EXPECT_EQ(eval("e.Encoding").toInt32(), OpcUa_ExtensionObjectEncoding_EncodeableObject);
    EXPECT_EQ(text("e.TypeId.toString()"),
              QStringLiteral("NodeId: i=%1, NamespaceUri: , ServerIndex: 0").arg(kind.binaryEncodingId));
    EXPECT_EQ(static_cast<UaExtensionObjectPrivate*>(*e)->dataTypeId(), kind.dataTypeId);
    EXPECT_TRUE(isTrue(QStringLiteral("e.to%1().equals(body)").arg(m_name)));
    EXPECT_TRUE(eval("e.toBinary()").isNull());
    const QString other = kind.dataTypeId == 884 ? QStringLiteral("Argument") : QStringLiteral("Range");
    EXPECT_TRUE(eval(QStringLiteral("e.to%1()").arg(other)).isNull());
    EXPECT_TRUE(text("e.toString()").endsWith(QStringLiteral(", Encoding: OpcUa_ExtensionObjectEncoding_EncodeableObject, %1: ")
                                                  .arg(m_name)
                                              + text("body.toString()")));

    ASSERT_EQ(e->dynamicPropertyNames(), QList<QByteArray>{kind.name});
    const QVariant property = e->property(kind.name);
    EXPECT_STREQ(property.typeName(), kind.metaTypeName);
    EXPECT_EQ(*static_cast<void* const*>(property.constData()),
              dynamic_cast<void*>(static_cast<UaExtensionObjectPrivate*>(*e)->body()));
}

TEST_P(ExtensionObjectBodyTest, CopiesAreDeep)
{
    eval("var c = e.clone();");
    EXPECT_TRUE(isTrue("c.equals(e) && new UaExtensionObject(e).equals(e)"));
    EXPECT_NE(static_cast<UaExtensionObjectPrivate*>(*handle("c"))->body(),
              static_cast<UaExtensionObjectPrivate*>(*handle("e"))->body());
    EXPECT_EQ(handle("c")->dynamicPropertyNames(), QList<QByteArray>{GetParam()->name});
}

// A default body's null strings and arrays come back from a trace or from
// the stack as empty ones (the bodies' own forms); a second way there and
// back reproduces the first.
TEST_P(ExtensionObjectBodyTest, TraceRoundTrip)
{
    UaExtensionObjectClass once;
    ASSERT_TRUE(saveAndLoad(*handle("e"), once));
    EXPECT_EQ(once.dynamicPropertyNames(), QList<QByteArray>{GetParam()->name});
    UaExtensionObjectClass twice;
    ASSERT_TRUE(saveAndLoad(once, twice));
    EXPECT_TRUE(twice == once);
    EXPECT_EQ(static_cast<UaExtensionObjectPrivate*>(twice)->dataTypeId(), GetParam()->dataTypeId);
}

// The body goes out as an object of its type with a null TypeId: the
// stack's encoder writes the type's encoding id.
TEST_P(ExtensionObjectBodyTest, GoesToTheStackAndBack)
{
    const auto viaStack = [this](const UaExtensionObjectClass& from, UaExtensionObjectClass& to) {
        OpcUa_ExtensionObject c;
        OpcUa_ExtensionObject_Initialize(&c);
        ASSERT_EQ(from.copyTo(c), OpcUa_Good);
        EXPECT_EQ(c.Encoding, OpcUa_ExtensionObjectEncoding_EncodeableObject);
        EXPECT_EQ(c.TypeId.NodeId.Identifier.Numeric, 0u);
        ASSERT_NE(c.Body.EncodeableObject.Type, nullptr);
        EXPECT_EQ(c.Body.EncodeableObject.Type->TypeId, GetParam()->dataTypeId);
        EXPECT_EQ(c.Body.EncodeableObject.Type->BinaryEncodingTypeId, GetParam()->binaryEncodingId);
        EXPECT_TRUE(UaExtensionObjectClass::toString(c, 0).contains(QLatin1String(GetParam()->name) + ":\n"));
        to.attach(c);
        EXPECT_EQ(c.Encoding, OpcUa_ExtensionObjectEncoding_None) << "attach empties the C value";
        EXPECT_EQ(c.Body.EncodeableObject.Object, nullptr);
    };
    UaExtensionObjectClass once;
    viaStack(*handle("e"), once);
    EXPECT_EQ(once.dynamicPropertyNames(), QList<QByteArray>{GetParam()->name});
    UaExtensionObjectClass twice;
    viaStack(once, twice);
    EXPECT_TRUE(twice == once);
}

INSTANTIATE_TEST_SUITE_P(EveryBodyType, ExtensionObjectBodyTest, ::testing::ValuesIn(uaTypedBodies()), bodyName);

// Bodies of particular types.
using TypedBodyTest = TypeTableTest;

TEST_F(TypedBodyTest, BodiesAreSharedBothWays)
{
    eval("var r = new UaRange(); var e = new UaExtensionObject(); e.setRange(r); r.Low = 2;");
    EXPECT_EQ(eval("e.toRange().Low").toNumber(), 2);
    eval("e.toRange().High = 5;");
    EXPECT_EQ(eval("r.High").toNumber(), 5);
    EXPECT_EQ(text("e.TypeId.toString()"), "NodeId: i=886, NamespaceUri: , ServerIndex: 0");

    // One body in two ExtensionObjects, and a body set again from its own
    // reader.
    eval("var f = new UaExtensionObject(); f.setRange(r); f.toRange().Low = 7; e.setRange(e.toRange());");
    EXPECT_EQ(eval("e.toRange().Low").toNumber(), 7);
    EXPECT_EQ(static_cast<UaExtensionObjectPrivate*>(*qscriptvalue_cast<UaExtensionObjectClass*>(eval("e")))->body(),
              static_cast<UaExtensionObjectPrivate*>(*qscriptvalue_cast<UaExtensionObjectClass*>(eval("f")))->body());
}

TEST_F(TypedBodyTest, SettersReplaceTheBody)
{
    eval("var e = new UaExtensionObject(); e.setReadValueId(new UaReadValueId());");
    auto* e = qscriptvalue_cast<UaExtensionObjectClass*>(eval("e"));
    // A script cannot pass null: the conversion refuses it first.
    const void* none = nullptr;
    ASSERT_TRUE(QMetaObject::invokeMethod(e, "setRange", QGenericArgument("const UaRangeClass*", &none)));
    EXPECT_TRUE(isTrue("e.toReadValueId() != null && e.Encoding == 3"));
    EXPECT_EQ(e->dynamicPropertyNames(), QList<QByteArray>{"ReadValueId"});

    eval("e.setRange(new UaRange()); var kept = e.toRange(); e.setBinary(new UaByteString());");
    EXPECT_TRUE(eval("e.toRange()").isNull());
    EXPECT_EQ(eval("e.Encoding").toInt32(), 1);
    EXPECT_EQ(text("e.TypeId.toString()"), "NodeId: i=0, NamespaceUri: , ServerIndex: 0");
    EXPECT_TRUE(isTrue("kept.Low == 0")) << "a reader's handle keeps the old body";
    EXPECT_EQ(e->dynamicPropertyNames(), QList<QByteArray>{"Binary"});
}

// A body that the stack decoded is known by its descriptor's type id.
TEST_F(TypedBodyTest, ABodyDecodedByTheStack)
{
    OpcUa_RequestHeader header;
    OpcUa_RequestHeader_Initialize(&header);
    void* object = nullptr;
    ASSERT_EQ(OpcUa_EncodeableObject_CreateExtension(&OpcUa_Range_EncodeableType, &header.AdditionalHeader, &object),
              OpcUa_Good);
    static_cast<OpcUa_Range*>(object)->Low = 1.5;

    OpcUa_OutputStream* out = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(256, 0, &out), OpcUa_Good);
    ASSERT_EQ(OpcUa_EncodeableObject_Encode(&OpcUa_RequestHeader_EncodeableType, &header, nullptr, out), OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Close(out), OpcUa_Good);
    OpcUa_UInt32 length = 0;
    OpcUa_UInt32 block = 0;
    OpcUa_Byte* data = nullptr;
    ASSERT_EQ(OpcUa_Stream_GetPosition(out, &length), OpcUa_Good);
    ASSERT_EQ(OpcUa_MemoryStream_DetachBuffer(out, &data, &block), OpcUa_Good);
    OpcUa_Stream_Delete(&out);
    OpcUa_RequestHeader_Clear(&header);

    OpcUa_InputStream* in = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateReadable(data, length, OpcUa_True, &in), OpcUa_Good);
    OpcUa_RequestHeader decoded;
    OpcUa_RequestHeader_Initialize(&decoded);
    ASSERT_EQ(OpcUa_EncodeableObject_Decode(&OpcUa_RequestHeader_EncodeableType, in, nullptr, &decoded), OpcUa_Good);
    OpcUa_Stream_Delete(&in);
    ASSERT_EQ(decoded.AdditionalHeader.Encoding, OpcUa_ExtensionObjectEncoding_EncodeableObject);

    auto* e = new UaExtensionObjectClass();
    engine().globalObject().setProperty("decoded", engine().newQObject(e, QScriptEngine::ScriptOwnership));
    e->attach(decoded.AdditionalHeader);
    OpcUa_RequestHeader_Clear(&decoded);
    EXPECT_EQ(e->dynamicPropertyNames(), QList<QByteArray>{"Range"});
    EXPECT_EQ(eval("decoded.toRange().Low").toNumber(), 1.5);
}

// A body that holds its own ExtensionObject: the walks over it stop at the
// nesting limit.
TEST_F(TypedBodyTest, SelfContainingBodiesStop)
{
    eval("function cycle() { var e = new UaExtensionObject(); var p = new UaMonitoringParameters(); p.Filter = e;"
         "  e.setMonitoringParameters(p); return e }"
         "var e = cycle(), f = cycle();");
    auto* e = qscriptvalue_cast<UaExtensionObjectClass*>(eval("e"));
    EXPECT_TRUE(e->toString().contains("..."));
    EXPECT_FALSE(isTrue("e.equals(f)"));
    OpcUa_ExtensionObject c;
    OpcUa_ExtensionObject_Initialize(&c);
    EXPECT_NE(e->copyTo(c), OpcUa_Good);
    OpcUa_ExtensionObject_Clear(&c);
    UaExtensionObjectClass loaded;
    EXPECT_FALSE(saveAndLoad(*e, loaded));
    eval("var copy = e.clone();");
    // Let go of the cycles so that their payloads can go.
    eval("e.setBinary(new UaByteString()); f.setBinary(new UaByteString()); copy.setBinary(new UaByteString());");
}

// A structure's ExtensionObject field hands out handles over its one
// payload: a setter through one gives every other its property; a value
// that is no ExtensionObject is refused and the field keeps its value.
TEST_F(TypedBodyTest, StructureFieldsHoldExtensionObjects)
{
    eval("var h = new UaRequestHeader(); var first = h.AdditionalHeader; var second = h.AdditionalHeader;"
         "first.setRange(new UaRange());");
    EXPECT_EQ(qscriptvalue_cast<UaExtensionObjectClass*>(eval("second"))->dynamicPropertyNames(),
              QList<QByteArray>{"Range"});
    EXPECT_TRUE(isTrue("h.AdditionalHeader.toRange() != null"));
    EXPECT_TRUE(error("function assign() { h.AdditionalHeader = 5 }\nassign()").startsWith("TypeError"));
    EXPECT_TRUE(isTrue("h.AdditionalHeader.toRange() != null"));
}
