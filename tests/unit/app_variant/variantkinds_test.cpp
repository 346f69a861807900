// Every kind a Variant holds (a scalar, an array and a matrix of each
// built-in type), set by a script through its accessor and then read back,
// compared, copied, taken to the stack's Variant and back, and kept in a
// trace.
#include <QDataStream>

#include <string>
#include <vector>

#include "opcua_core.h"
#include "scripttest.h"
#include "uavariantclass.h"

namespace
{
struct Kind
{
    const char* name;
    int dataType;
    // A script expression of a value of the type, also an array element.
    const char* sample;
};

// One sample per built-in type, in the order of the accessors. Floating
// samples are whole numbers: a numeric array keeps a trace of the integer
// part only.
const Kind g_kinds[] = {
    {"Boolean", OpcUaType_Boolean, "true"},
    {"SByte", OpcUaType_SByte, "-5"},
    {"Byte", OpcUaType_Byte, "200"},
    {"Int16", OpcUaType_Int16, "-300"},
    {"UInt16", OpcUaType_UInt16, "60000"},
    {"Int32", OpcUaType_Int32, "-70000"},
    {"UInt32", OpcUaType_UInt32, "4000000000"},
    {"Int64", OpcUaType_Int64, "123456"},
    {"UInt64", OpcUaType_UInt64, "654321"},
    {"Float", OpcUaType_Float, "12"},
    {"Double", OpcUaType_Double, "34"},
    {"String", OpcUaType_String, "'b'"},
    {"DateTime", OpcUaType_DateTime, "new UaDateTime('2010-06-15T12:30:45.500Z')"},
    {"Guid", OpcUaType_Guid, "new UaGuid('72962b91-fa75-4ae6-8d28-b404dc7daf63')"},
    {"ByteString", OpcUaType_ByteString, "UaByteString.fromHexString('0x0A1B')"},
    {"XmlElement", OpcUaType_XmlElement, "(function () { var x = new UaXmlElement(); x.setString('<a/>'); return x })()"},
    {"NodeId", OpcUaType_NodeId, "new UaNodeId('Demo', 2)"},
    {"ExpandedNodeId", OpcUaType_ExpandedNodeId,
     "(function () { var e = new UaExpandedNodeId('ns=2;s=Pump'); e.NamespaceUri = 'urn:a'; e.ServerIndex = 1; "
     "return e })()"},
    {"StatusCode", OpcUaType_StatusCode, "new UaStatusCode(0x800A0000)"},
    {"QualifiedName", OpcUaType_QualifiedName,
     "(function () { var q = new UaQualifiedName(); q.NamespaceIndex = 2; q.Name = 'Pump'; return q })()"},
    {"LocalizedText", OpcUaType_LocalizedText,
     "(function () { var t = new UaLocalizedText(); t.Locale = 'en'; t.Text = 'Pump'; return t })()"},
    {"ExtensionObject", OpcUaType_ExtensionObject,
     "(function () { var e = new UaExtensionObject(); e.setBinary(UaByteString.fromHexString('0x0A1B')); "
     "e.TypeId.ServerIndex = 4; return e })()"},
    {"DataValue", OpcUaType_DataValue,
     "(function () { var d = new UaDataValue(); d.StatusCode = new UaStatusCode(0x80000000); "
     "var v = new UaVariant(); v.setUInt16(7); d.Value = v; return d })()"},
    {"Variant", OpcUaType_Variant, "(function () { var v = new UaVariant(); v.setInt32(5); return v })()"},
};

enum Shape
{
    Scalar = OpcUa_VariantArrayType_Scalar,
    Array = OpcUa_VariantArrayType_Array,
    Matrix = OpcUa_VariantArrayType_Matrix
};

struct Case
{
    Kind kind;
    Shape shape;
};

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const Kind& kind : g_kinds)
    {
        // A Variant scalar stores no value and has no accessor.
        if (kind.dataType != OpcUaType_Variant)
            all.push_back({kind, Scalar});
        all.push_back({kind, Array});
        all.push_back({kind, Matrix});
    }
    return all;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    static const char* const shapes[] = {"Scalar", "Array", "Matrix"};
    return std::string(info.param.kind.name) + shapes[info.param.shape];
}

QString suffix(Shape shape)
{
    return shape == Scalar ? QString() : shape == Array ? QStringLiteral("Array") : QStringLiteral("Matrix");
}

class VariantKindTest : public ScriptTest, public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        const Kind& kind = GetParam().kind;
        m_name = QLatin1String(kind.name);
        m_sample = QLatin1String(kind.sample);
        // a is the array of two samples (an empty ByteString would come back
        // from a trace as a null one), dm the dimensions 1 x 2.
        eval(QStringLiteral("var v = new UaVariant(); var a = new Ua%1s(2); a[0] = %2; a[1] = %2;"
                            "var dm = new UaInt32s(2); dm[0] = 1; dm[1] = 2;")
                 .arg(m_name, m_sample));
        switch (GetParam().shape)
        {
        case Scalar:
            eval(QStringLiteral("v.set%1(%2);").arg(m_name, m_sample));
            break;
        case Array:
            eval(QStringLiteral("v.set%1Array(a);").arg(m_name));
            break;
        case Matrix:
            eval(QStringLiteral("v.set%1Matrix(dm, a);").arg(m_name));
            break;
        }
    }

    UaVariantClass* variant() { return qscriptvalue_cast<UaVariantClass*>(eval("v")); }
    // The getter of this kind called with a status object: the status text.
    QString getterStatus(const QString& name, Shape shape)
    {
        if (shape == Matrix)
            return text(QStringLiteral("v.to%1Matrix(new UaInt32s(), new Ua%1s()).toString()").arg(name));
        return text(QStringLiteral("var ok = new UaStatusCode(); v.to%1%2(ok); ok.toString()").arg(name, suffix(shape)));
    }

    QString m_name;
    QString m_sample;
};
} // namespace

TEST_P(VariantKindTest, ReadsBackWhatWasSet)
{
    const Shape shape = GetParam().shape;
    EXPECT_EQ(eval("v.DataType").toInt32(), GetParam().kind.dataType);
    EXPECT_EQ(eval("v.ArrayType").toInt32(), shape);
    EXPECT_FALSE(isTrue("v.isEmpty()"));
    EXPECT_EQ(getterStatus(m_name, shape), "Good (0x00000000)");
    switch (shape)
    {
    case Scalar:
        if (GetParam().kind.dataType == OpcUaType_String)
            EXPECT_EQ(text("v.toString()"), "b");
        else
            EXPECT_EQ(text(QStringLiteral("String(v.to%1())").arg(m_name)), text(QStringLiteral("String(%1)").arg(m_sample)));
        EXPECT_EQ(eval("v.getArraySize()").toInt32(), -1);
        break;
    case Array:
        EXPECT_TRUE(isTrue(QStringLiteral("String(v.to%1Array()) == String(a)").arg(m_name)));
        EXPECT_EQ(text(QStringLiteral("String(v.to%1Array()[1])").arg(m_name)), text(QStringLiteral("String(%1)").arg(m_sample)));
        EXPECT_EQ(eval("v.getArraySize()").toInt32(), 2);
        EXPECT_TRUE(text("v.toString()").startsWith("Size: 2 [0] = "));
        break;
    case Matrix:
        EXPECT_TRUE(isTrue(QStringLiteral("var d = new UaInt32s(); var e = new Ua%1s(); v.to%1Matrix(d, e).isGood() "
                                          "&& String(d) == String(dm) && String(e) == String(a)")
                               .arg(m_name)));
        EXPECT_EQ(eval("v.getArraySize()").toInt32(), -1);
        EXPECT_EQ(text("v.toString()"), "Matrix [1][2]");
        break;
    }
}

// No getter converts: another type in the same shape, and the same type in
// another shape, report Bad.
TEST_P(VariantKindTest, GettersOfOtherKindsReportBad)
{
    const Shape shape = GetParam().shape;
    const QString other = GetParam().kind.dataType == OpcUaType_Boolean ? QStringLiteral("SByte") : QStringLiteral("Boolean");
    EXPECT_EQ(getterStatus(other, shape), "Bad (0x80000000)");
    for (Shape otherShape : {Scalar, Array, Matrix})
    {
        if (otherShape == shape || (otherShape == Scalar && GetParam().kind.dataType == OpcUaType_Variant))
            continue;
        if (otherShape == Scalar && GetParam().kind.dataType == OpcUaType_String)
            continue; // toString() is the text form, not a getter
        EXPECT_EQ(getterStatus(m_name, otherShape), "Bad (0x80000000)") << suffix(otherShape).toStdString();
    }
}

TEST_P(VariantKindTest, CopiesAreEqual)
{
    EXPECT_TRUE(isTrue("v.clone().equals(v)"));
    EXPECT_TRUE(isTrue("new UaVariant(v).equals(v)"));
    EXPECT_TRUE(isTrue("UaVariant(v).equals(v)"));
    EXPECT_FALSE(isTrue("new UaVariant().equals(v)"));
}

TEST_P(VariantKindTest, GoesToTheStackAndBack)
{
    const UaVariantClass* original = variant();
    OpcUa_Variant c;
    OpcUa_Variant_Initialize(&c);
    ASSERT_EQ(original->copyTo(c), OpcUa_Good);
    EXPECT_EQ(c.Datatype, GetParam().kind.dataType);
    EXPECT_EQ(c.ArrayType, GetParam().shape);
    EXPECT_TRUE(*original == UaVariantClass(new UaVariantPrivate(c))) << "a deep copy of the C value";

    UaVariantClass taken;
    taken.attach(c);
    EXPECT_TRUE(taken == *original);
    EXPECT_EQ(c.Datatype, OpcUaType_Null) << "attach leaves the C value empty";
    OpcUa_Variant_Clear(&c);
}

// A trace keeps every kind but arrays and matrices of Variants.
TEST_P(VariantKindTest, TraceRoundTrip)
{
    const UaVariantClass* original = variant();
    UaVariantClass loaded;
    if (GetParam().kind.dataType == OpcUaType_Variant)
    {
        EXPECT_FALSE(saveAndLoad(*original, loaded));
        return;
    }
    ASSERT_TRUE(saveAndLoad(*original, loaded));
    EXPECT_TRUE(loaded == *original);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, VariantKindTest, ::testing::ValuesIn(cases()), caseName);
