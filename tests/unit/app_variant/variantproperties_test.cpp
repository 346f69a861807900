// The dynamic properties through which a Variant handle shows its content:
// one per scalar or array, a tree of objects per matrix, rebuilt on every
// handle of the payload when a setter runs.
#include <QPointer>

#include "opcua_core.h"
#include "scripttest.h"
#include "uadatavalueclass.h"
#include "uanodeidclass.h"
#include "uavariantclass.h"
#include "uavariants.h"

namespace
{
class VariantPropertyTest : public ScriptTest
{
protected:
    UaVariantClass* handle(const char* name) { return qscriptvalue_cast<UaVariantClass*>(eval(name)); }

    static QList<QByteArray> names(const QObject* object) { return object->dynamicPropertyNames(); }
    static QObject* child(const QObject* object, const char* index)
    {
        return object->property(index).value<QObject*>();
    }
};
} // namespace

TEST_F(VariantPropertyTest, ScalarsAndArrays)
{
    const struct
    {
        const char* script;
        const char* name;
        const char* type;
        const char* value;
    } cases[] = {
        {"v.setBoolean(true)", "Boolean", "int", "1"},
        {"v.setSByte(-1)", "SByte", "int", "-1"},
        {"v.setByte(255)", "Byte", "int", "255"},
        {"v.setInt16(-3)", "Int16", "short", "-3"},
        {"v.setUInt16(65535)", "UInt16", "ushort", "65535"},
        {"v.setInt32(-7)", "Int32", "int", "-7"},
        {"v.setUInt32(4000000000)", "UInt32", "uint", "4000000000"},
        {"v.setInt64(-5000000000)", "Int64", "qlonglong", "-5000000000"},
        {"v.setUInt64(5000000000)", "UInt64", "qulonglong", "5000000000"},
        {"v.setFloat(0.5)", "Float", "float", "0.5"},
        {"v.setDouble(2.25)", "Double", "double", "2.25"},
        {"v.setString('abc')", "String", "QString", "abc"},
        {"v.setDateTime(new UaDateTime())", "DateTime", "UaDateTimePrivate*", nullptr},
        {"v.setGuid(new UaGuid())", "Guid", "UaGuidPrivate*", nullptr},
        {"v.setByteString(new UaByteString())", "ByteString", "UaByteStringPrivate*", nullptr},
        {"v.setXmlElement(new UaXmlElement())", "XmlElement", "UaXmlElementPrivate*", nullptr},
        {"v.setNodeId(new UaNodeId())", "NodeId", "UaNodeIdPrivate*", nullptr},
        {"v.setExpandedNodeId(new UaExpandedNodeId())", "ExpandedNodeId", "UaExpandedNodeIdPrivate*", nullptr},
        {"v.setStatusCode(new UaStatusCode())", "StatusCode", "UaStatusCodePrivate*", nullptr},
        {"v.setQualifiedName(new UaQualifiedName())", "QualifiedName", "UaQualifiedNamePrivate*", nullptr},
        {"v.setLocalizedText(new UaLocalizedText())", "LocalizedText", "UaLocalizedTextPrivate*", nullptr},
        {"v.setDataValue(new UaDataValue())", "DataValue", "UaDataValuePrivate*", nullptr},
        {"v.setBooleanArray(new UaBooleans(1))", "BooleanArray", "UaBooleansPrivate*", nullptr},
        {"v.setStringArray(new UaStrings(1))", "StringArray", "UaStringsPrivate*", nullptr},
        {"v.setNodeIdArray(new UaNodeIds(1))", "NodeIdArray", "UaNodeIdsPrivate*", nullptr},
        {"v.setVariantArray(new UaVariants(1))", "VariantArray", "UaVariantsPrivate*", nullptr},
    };
    eval("var v = new UaVariant();");
    UaVariantClass* v = handle("v");
    EXPECT_TRUE(names(v).isEmpty()) << "a new variant shows nothing";
    for (const auto& c : cases)
    {
        eval(c.script);
        ASSERT_EQ(names(v), QList<QByteArray>{c.name}) << c.script;
        const QVariant value = v->property(c.name);
        EXPECT_STREQ(value.typeName(), c.type) << c.script;
        if (c.value)
            EXPECT_EQ(value.toString(), QLatin1String(c.value)) << c.script;
        else
            EXPECT_EQ(*static_cast<void* const*>(value.constData()),
                      dynamic_cast<void*>(static_cast<UaVariantPrivate*>(*v)->value()))
                << c.script << ": the payload's own value, no copy";
    }
}

TEST_F(VariantPropertyTest, ValuelessKindsShowNothing)
{
    for (OpcUa_Byte arrayType : {OpcUa_Byte(OpcUa_VariantArrayType_Scalar), OpcUa_Byte(OpcUa_VariantArrayType_Array)})
    {
        OpcUa_Variant c;
        OpcUa_Variant_Initialize(&c);
        c.Datatype = OpcUaType_DiagnosticInfo;
        c.ArrayType = arrayType;
        UaVariantClass v(new UaVariantPrivate(c));
        EXPECT_TRUE(names(&v).isEmpty());
        OpcUa_Variant_Clear(&c);
    }
}

// Element (i, j) of a 2 x 3 matrix is "[j]" of the object under "[i]".
TEST_F(VariantPropertyTest, MatrixTree)
{
    eval("var v = new UaVariant(); var dm = new UaInt32s(2); dm[0] = 2; dm[1] = 3;"
         "var e = new UaInt32s(6); for (var i = 0; i < 6; ++i) e[i] = i; v.setInt32Matrix(dm, e);");
    UaVariantClass* v = handle("v");
    EXPECT_EQ(names(v), (QList<QByteArray>{"Int32Matrix", "[0]", "[1]"}));
    EXPECT_EQ(v->property("Int32Matrix").toString(), "[2][3]");
    QObject* row = child(v, "[1]");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->parent(), v);
    EXPECT_EQ(names(row), (QList<QByteArray>{"[0]", "[1]", "[2]"}));
    EXPECT_STREQ(row->property("[2]").typeName(), "int");
    EXPECT_EQ(row->property("[0]").toInt(), 3);
    EXPECT_EQ(row->property("[2]").toInt(), 5);
    EXPECT_EQ(eval("v['[1]']['[1]']").toInt32(), 4) << "scripts see the same tree";
}

TEST_F(VariantPropertyTest, MatrixShapes)
{
    eval("var v = new UaVariant(); var d1 = new UaInt32s(1); d1[0] = 3; var d22 = new UaInt32s(2); d22[0] = 2;"
         "d22[1] = 2;");
    UaVariantClass* v = handle("v");

    eval("v.setBooleanMatrix(d1, new UaBooleans(3))");
    EXPECT_EQ(names(v), (QList<QByteArray>{"BooleanMatrix", "[0]", "[1]", "[2]"}));
    EXPECT_STREQ(v->property("[0]").typeName(), "uchar");
    EXPECT_TRUE(v->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly).isEmpty())
        << "one dimension needs no child objects";

    eval("v.setSByteMatrix(d1, new UaSBytes(3))");
    EXPECT_STREQ(v->property("[0]").typeName(), "char");

    eval("v.setDoubleMatrix(new UaInt32s(0), new UaDoubles(1))");
    EXPECT_EQ(names(v), QList<QByteArray>{"DoubleMatrix"});
    EXPECT_EQ(v->property("DoubleMatrix").toString(), "");

    // Missing elements show as 0 or as a null handle.
    eval("v.setInt32Matrix(d22, new UaInt32s(3))");
    EXPECT_EQ(child(v, "[1]")->property("[1]"), QVariant::fromValue(0));
    eval("v.setNodeIdMatrix(d22, new UaNodeIds(3))");
    EXPECT_EQ(child(v, "[1]")->property("[1]").value<UaNodeIdClass*>(), nullptr);
    EXPECT_NE(child(v, "[1]")->property("[0]").value<UaNodeIdClass*>(), nullptr);

    // A negative dimension shows in the text and lays out nothing.
    eval("d22[0] = -1; v.setInt32Matrix(d22, new UaInt32s(3))");
    EXPECT_EQ(names(v), QList<QByteArray>{"Int32Matrix"});
    EXPECT_EQ(v->property("Int32Matrix").toString(), "[-1][2]");
}

// A leaf handle shares the element's payload and belongs to the object that
// shows it: a script that read it does not delete it.
TEST_F(VariantPropertyTest, LeafHandlesStayWithTheirMatrix)
{
    eval("var v = new UaVariant(); var d = new UaInt32s(1); d[0] = 1; var n = new UaNodeIds(1);"
         "n[0] = new UaNodeId(5, 1); v.setNodeIdMatrix(d, n);");
    UaVariantClass* v = handle("v");
    QPointer<UaNodeIdClass> leaf = v->property("[0]").value<UaNodeIdClass*>();
    ASSERT_FALSE(leaf.isNull());
    EXPECT_EQ(leaf->parent(), v);
    EXPECT_EQ(text("var x = v['[0]']; x.setIdentifierNumeric(6); n[0].toString()"), "ns=1;i=6");
    eval("x = null;");
    engine().collectGarbage();
    EXPECT_FALSE(leaf.isNull());
}

// Variant elements build trees of their own; one that leads back to the
// matrix itself stops there.
TEST_F(VariantPropertyTest, NestedVariantMatrices)
{
    eval("var v = new UaVariant(); var d = new UaInt32s(1); d[0] = 2; var a = new UaVariants(2); a[0].setInt32(4);"
         "v.setVariantMatrix(d, a);");
    UaVariantClass* v = handle("v");
    auto* element = v->property("[0]").value<UaVariantClass*>();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->property("Int32").toInt(), 4);

    eval("a[1] = v; v.setVariantMatrix(d, a);");
    auto* self = v->property("[1]").value<UaVariantClass*>();
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(static_cast<UaVariantPrivate*>(*self), static_cast<UaVariantPrivate*>(*v));
    EXPECT_TRUE(names(self).isEmpty()) << "the tree does not recurse into itself";
    // Let go of the cycle so that the payloads can go.
    eval("v.setInt32(0);");
}

// Dimensions a script made up do not hang the program: no tree is laid out.
TEST_F(VariantPropertyTest, ImplausibleDimensionsLayOutNoTree)
{
    eval("var v = new UaVariant(); var d = new UaInt32s(2); d[0] = 100000; d[1] = 100000;"
         "v.setInt32Matrix(d, new UaInt32s(1));");
    UaVariantClass* v = handle("v");
    EXPECT_EQ(names(v), QList<QByteArray>{"Int32Matrix"});
    eval("var deep = new UaInt32s(1000); for (var i = 0; i < 1000; ++i) deep[i] = 1; v.setInt32Matrix(deep, "
         "new UaInt32s(1));");
    EXPECT_EQ(names(v), QList<QByteArray>{"Int32Matrix"});
}

// A setter through either of two handles of one payload rebuilds both; no
// other dynamic property survives it.
TEST_F(VariantPropertyTest, SettersTellEverySharingHandle)
{
    eval("var dv = new UaDataValue(); var first = dv.Value; var second = dv.Value; first.setInt32(1);");
    UaVariantClass* first = handle("first");
    UaVariantClass* second = handle("second");
    second->setProperty("Extra", 1);
    eval("second.setString('x')");
    EXPECT_EQ(names(first), QList<QByteArray>{"String"});
    EXPECT_EQ(names(second), QList<QByteArray>{"String"});

    first->setNodeId(nullptr);
    EXPECT_TRUE(names(first).isEmpty());
    EXPECT_TRUE(names(second).isEmpty());
}

// A rebuilt matrix leaves the objects of the old tree as children of the
// handle; only the new tree is reachable through the properties.
TEST_F(VariantPropertyTest, OldTreesStayUntilTheHandleGoes)
{
    eval("var v = new UaVariant(); var d = new UaInt32s(2); d[0] = 2; d[1] = 1; v.setInt32Matrix(d, new UaInt32s(2));");
    UaVariantClass* v = handle("v");
    QPointer<QObject> old = child(v, "[0]");
    eval("v.setInt32Matrix(d, new UaInt32s(2));");
    EXPECT_FALSE(old.isNull());
    EXPECT_NE(child(v, "[0]"), old.data());
    EXPECT_EQ(v->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly).size(), 4);
}

// A handle over a payload shows it from the start, and learns of content
// that a load or an attach brought in.
TEST_F(VariantPropertyTest, HandlesOverPayloadsShowTheirContent)
{
    auto* payload = new UaVariantPrivate();
    UaVariantClass owner(payload);
    owner.setInt32(3);
    UaVariantClass shared(payload);
    EXPECT_EQ(names(&shared), QList<QByteArray>{"Int32"});
    UaVariantClass copy(owner);
    EXPECT_EQ(names(&copy), QList<QByteArray>{"Int32"});

    OpcUa_Variant c;
    OpcUa_Variant_Initialize(&c);
    c.Datatype = OpcUaType_Double;
    c.Value.Double = 2;
    payload->attach(c);
    EXPECT_EQ(names(&shared), QList<QByteArray>{"Double"});
    EXPECT_EQ(names(&owner), QList<QByteArray>{"Double"});

    UaVariantClass loaded;
    loaded.setNodeId(nullptr);
    ASSERT_TRUE(saveAndLoad(owner, loaded));
    EXPECT_EQ(names(&loaded), QList<QByteArray>{"Double"});
}
