// The Variant's accessors beyond the walk over every kind: widths, the
// absence of conversions, sharing in both directions, the status object,
// null arguments, the script constructor, texts and the trace layout.
#include <QDataStream>

#include <cmath>

#include "opcua_core.h"
#include "scripttest.h"
#include "uanodeidclass.h"
#include "uastatuscodeclass.h"
#include "uavariantclass.h"

namespace
{
class VariantAccessorTest : public ScriptTest
{
protected:
    UaVariantClass* handle(const char* name) { return qscriptvalue_cast<UaVariantClass*>(eval(name)); }

    static QByteArray saved(const UaVariantClass& value, bool* result)
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        *result = value.save(traceStream(out));
        return bytes;
    }
};
} // namespace

// A number keeps its type's width: what does not fit wraps.
TEST_F(VariantAccessorTest, NumbersKeepTheirWidth)
{
    const struct
    {
        const char* script;
        double expected;
    } cases[] = {
        {"v.setByte(300); v.toByte()", 44},
        {"v.setSByte(200); v.toSByte()", -56},
        {"v.setUInt16(70000); v.toUInt16()", 4464},
        {"v.setInt16(40000); v.toInt16()", -25536},
        {"v.setInt32(-1); v.toInt32()", -1},
        {"v.setUInt32(-1); v.toUInt32()", 4294967295.0},
        {"v.setBoolean(5); v.toBoolean() ? 1 : 0", 1},
        {"v.setFloat(0.1); v.toFloat()", 0.10000000149011612},
        {"v.setFloat(1e300); v.toFloat()", INFINITY},
        {"v.setDouble(0.1); v.toDouble()", 0.1},
        {"v.setInt64(-5000000000); v.toInt64()", -5000000000.0},
    };
    eval("var v = new UaVariant();");
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.script).toNumber(), c.expected) << c.script;
}

TEST_F(VariantAccessorTest, NothingIsConverted)
{
    eval("var v = new UaVariant(); v.setInt32(5); var ok = new UaStatusCode();"
         "var d = new UaInt32s(1); var e = new UaInt32s(3);");
    EXPECT_EQ(eval("v.toUInt32(ok)").toNumber(), 0);
    EXPECT_TRUE(isTrue("ok.isBad()"));
    EXPECT_TRUE(isTrue("v.toInt32Array(ok); ok.isBad()"));
    EXPECT_EQ(handle("v")->toInt32Array(), nullptr);
    EXPECT_TRUE(isTrue("v.toInt32Matrix(d, e).isBad()"));
    EXPECT_TRUE(isTrue("d.length == 1 && e.length == 3")) << "a refused matrix getter leaves its arguments";
    EXPECT_EQ(eval("v.toInt32(ok)").toInt32(), 5);
    EXPECT_TRUE(isTrue("ok.isGood()"));
    EXPECT_TRUE(isTrue("v.setFloat(0.1); v.toDouble(ok) == 0 && ok.isBad()"));
}

// The empty variant answers every getter with Bad.
TEST_F(VariantAccessorTest, EmptyVariant)
{
    eval("var v = new UaVariant(); var ok = new UaStatusCode();");
    EXPECT_TRUE(isTrue("v.isEmpty()"));
    EXPECT_EQ(eval("v.getArraySize()").toInt32(), -1);
    EXPECT_EQ(eval("v.DataType").toInt32(), 0);
    EXPECT_EQ(eval("v.ArrayType").toInt32(), 0);
    EXPECT_EQ(text("v.toString()"), "Null");
    for (const char* getter : {"v.toBoolean(ok)", "v.toDouble(ok)", "v.toNodeId(ok)", "v.toVariantArray(ok)"})
    {
        eval("ok.StatusCode = 0;");
        eval(getter);
        EXPECT_TRUE(isTrue("ok.isBad()")) << getter;
    }
    EXPECT_TRUE(isTrue("v.toStringMatrix(new UaInt32s(), new UaStrings()).isBad()"));
}

TEST_F(VariantAccessorTest, ArraySizeAndEmptiness)
{
    eval("var v = new UaVariant();");
    EXPECT_EQ(eval("v.setInt32Array(new UaInt32s(3)); v.getArraySize()").toInt32(), 3);
    EXPECT_EQ(eval("v.setInt32Array(new UaInt32s()); v.getArraySize()").toInt32(), 0) << "a null array";
    EXPECT_EQ(eval("v.setInt32Matrix(new UaInt32s(1), new UaInt32s(3)); v.getArraySize()").toInt32(), -1);
    EXPECT_EQ(eval("v.setInt32(3); v.getArraySize()").toInt32(), -1);
    EXPECT_FALSE(isTrue("v.setString(''); v.isEmpty()"));
    EXPECT_FALSE(isTrue("v.setString(null); v.isEmpty()"));
}

// A setter with a null value empties the variant; from a script a null
// argument is refused by the conversion before the setter runs.
TEST_F(VariantAccessorTest, NullArguments)
{
    eval("var v = new UaVariant(); v.setNodeId(new UaNodeId(5, 1));");
    UaVariantClass* v = handle("v");
    EXPECT_TRUE(error("v.setNodeId(null)").startsWith("TypeError"));
    EXPECT_FALSE(v->isEmpty());

    v->setNodeId(nullptr);
    EXPECT_TRUE(v->isEmpty());
    v->setInt32Array(nullptr);
    EXPECT_TRUE(v->isEmpty());
    v->setDoubleMatrix(nullptr, nullptr);
    EXPECT_TRUE(v->isEmpty());
    EXPECT_TRUE(v->dynamicPropertyNames().isEmpty());
}

// Values cross by reference: the setter's argument and the getter's result
// are views of the variant's own value.
TEST_F(VariantAccessorTest, ValuesAreSharedBothWays)
{
    eval("var v = new UaVariant(); var a = new UaInt32s(2); v.setInt32Array(a); a[0] = 9;");
    EXPECT_EQ(eval("v.toInt32Array()[0]").toInt32(), 9);
    eval("var s = v.toInt32Array(); s[1] = 4;");
    EXPECT_EQ(eval("a[1]").toInt32(), 4);

    eval("var n = new UaNodeId(5, 1); v.setNodeId(n); n.setIdentifierNumeric(6);");
    EXPECT_EQ(text("v.toNodeId().toString()"), "ns=1;i=6");
    eval("v.toNodeId().setIdentifierNumeric(7);");
    EXPECT_EQ(text("n.toString()"), "ns=1;i=7");
    EXPECT_EQ(text("v.toString()"), "ns=1;i=7");

    eval("var t = new UaStrings(1); t[0] = 'x'; v.setStringArray(t); v.toStringArray()[0] = 'y';");
    EXPECT_EQ(text("t[0]"), "y");
}

TEST_F(VariantAccessorTest, MatrixThereAndBack)
{
    eval("var v = new UaVariant(); var dm = new UaInt32s(2); dm[0] = 2; dm[1] = 3;"
         "var values = new UaDoubles(6); for (var i = 0; i < 6; ++i) values[i] = i / 2;"
         "v.setDoubleMatrix(dm, values); var d = new UaInt32s(); var e = new UaDoubles();");
    EXPECT_TRUE(isTrue("v.toDoubleMatrix(d, e).isGood()"));
    EXPECT_EQ(text("d.toString()"), "Size: 2 [0] = 2|[1] = 3");
    EXPECT_EQ(eval("e.length").toInt32(), 6);
    eval("e[5] = 9;");
    EXPECT_EQ(eval("values[5]").toNumber(), 9);

    // Dimensions and elements are not checked against each other.
    eval("v.setDoubleMatrix(dm, new UaDoubles(4));");
    EXPECT_TRUE(isTrue("v.toDoubleMatrix(d, e).isGood() && e.length == 4"));
    // One object for both: it ends up sharing the elements.
    eval("var m = new UaInt32s(); v.setInt32Matrix(dm, new UaInt32s(6)); v.toInt32Matrix(m, m);");
    EXPECT_EQ(eval("m.length").toInt32(), 6);
}

// The status object is shared: the getter writes into its payload.
TEST_F(VariantAccessorTest, StatusObjectsAreShared)
{
    eval("var v = new UaVariant(); var s = new UaStatusCode(0); v.setStatusCode(s); v.toInt32(s);");
    EXPECT_EQ(text("v.toStatusCode().toString()"), "Bad (0x80000000)");
}

TEST_F(VariantAccessorTest, ASetterReplacesTheWholeValue)
{
    eval("var v = new UaVariant(); var a = new UaInt32s(2); a[0] = 3; v.setInt32Array(a); v.setDouble(1.5);");
    EXPECT_EQ(handle("v")->toInt32Array(), nullptr);
    EXPECT_EQ(text("a.toString()"), "Size: 2 [0] = 3|[1] = 0");
    EXPECT_EQ(eval("v.toDouble()").toNumber(), 1.5);
}

// A copy shares the nested value but not the variant: a setter on the copy
// leaves the source alone.
TEST_F(VariantAccessorTest, CopiesShareTheNestedValue)
{
    eval("var v = new UaVariant(); v.setNodeId(new UaNodeId(5, 1)); var c = v.clone();");
    EXPECT_TRUE(isTrue("c.equals(v)"));
    eval("c.toNodeId().setIdentifierNumeric(8);");
    EXPECT_EQ(text("v.toString()"), "ns=1;i=8");
    eval("c.setInt32(2);");
    EXPECT_EQ(text("v.toString()"), "ns=1;i=8");
    EXPECT_FALSE(isTrue("c.equals(v)"));
}

TEST_F(VariantAccessorTest, ScriptConstructor)
{
    eval("var v = new UaVariant(); v.setString('x');");
    for (const char* script : {"new UaVariant(5)", "new UaVariant('x')", "new UaVariant(null)", "UaVariant()",
                               "new UaVariant(new UaNodeId())"})
        EXPECT_TRUE(isTrue(QStringLiteral("%1.isEmpty()").arg(QLatin1String(script)))) << script;
    EXPECT_TRUE(isTrue("new UaVariant(v).equals(v) && UaVariant(v).equals(v)"));
    EXPECT_TRUE(error("v.equals(5)").startsWith("TypeError"));
}

// Variant and DiagnosticInfo scalars from the stack keep only their type and
// answer every getter with Bad.
TEST_F(VariantAccessorTest, ValuelessKindsFromTheStack)
{
    for (OpcUa_Byte type : {OpcUa_Byte(OpcUaType_Variant), OpcUa_Byte(OpcUaType_DiagnosticInfo)})
    {
        OpcUa_Variant c;
        OpcUa_Variant_Initialize(&c);
        c.Datatype = type;
        auto* v = new UaVariantClass();
        v->attach(c);
        engine().globalObject().setProperty("v", engine().newQObject(v, QScriptEngine::ScriptOwnership));
        EXPECT_EQ(eval("v.DataType").toInt32(), type);
        EXPECT_TRUE(isTrue("var ok = new UaStatusCode(); v.toVariantArray(ok); ok.isBad()"));
        EXPECT_TRUE(isTrue("v.toInt32(ok); ok.isBad()"));
        EXPECT_FALSE(isTrue("v.equals(v.clone())")) << "a value that is not kept equals nothing";
        EXPECT_TRUE(v->dynamicPropertyNames().isEmpty());
        OpcUa_Variant out;
        OpcUa_Variant_Initialize(&out);
        EXPECT_EQ(v->copyTo(out), OpcUa_Good);
        EXPECT_EQ(out.Datatype, type);
        OpcUa_Variant_Clear(&out);
    }
}

TEST_F(VariantAccessorTest, Texts)
{
    const struct
    {
        const char* script;
        const char* text;
    } cases[] = {
        {"v.setInt32(-5)", "-5"},
        {"v.setByte(200)", "200"},
        {"v.setBoolean(true)", "1"},
        {"v.setDouble(3.14159265)", "3.14159"},
        {"v.setFloat(0.5)", "0.5"},
        {"v.setDouble(1e20)", "1e+20"},
        {"v.setString('abc')", "abc"},
        {"v.setString(null)", ""},
        {"v.setInt32Matrix(d23, new UaInt32s(6))", "Matrix [2][3]"},
        {"v.setInt32Matrix(new UaInt32s(0), new UaInt32s(1))", "Matrix "},
        {"v.setInt32Array(new UaInt32s())", "Size: -1 "},
    };
    eval("var v = new UaVariant(); var d23 = new UaInt32s(2); d23[0] = 2; d23[1] = 3;");
    for (const auto& c : cases)
        EXPECT_EQ(text(QStringLiteral("%1; v.toString()").arg(QLatin1String(c.script))), c.text) << c.script;
    // A script number cannot hold the largest UInt64.
    handle("v")->setUInt64(~0ull);
    EXPECT_EQ(text("v.toString()"), "18446744073709551615");
}

TEST_F(VariantAccessorTest, TraceLayout)
{
    eval("var v = new UaVariant();");
    UaVariantClass* v = handle("v");
    bool result = false;
    EXPECT_EQ(saved(*v, &result).toHex(), "00000000000000000000");
    EXPECT_TRUE(result);
    eval("v.setInt32(-1)");
    EXPECT_EQ(saved(*v, &result).toHex(), "060000000000ffffffff");
    eval("v.setDouble(1)");
    EXPECT_EQ(saved(*v, &result).toHex(), "0b003ff0000000000000");
    eval("v.setVariantArray(new UaVariants(1))");
    EXPECT_EQ(saved(*v, &result).toHex(), "1801");
    EXPECT_FALSE(result);

    UaVariantClass loaded;
    QDataStream refused(QByteArray::fromHex("1801"));
    EXPECT_FALSE(loaded.load(traceStream(refused), 0));
    EXPECT_TRUE(loaded.isEmpty()) << "a refused load leaves nothing half made";
    QDataStream empty(QByteArray{});
    EXPECT_TRUE(loaded.load(traceStream(empty), 0));
    EXPECT_TRUE(loaded.isEmpty());
}

// Numbers come back from a trace bit for bit, NaNs and negative zeros too.
TEST_F(VariantAccessorTest, TraceKeepsNumbersExactly)
{
    eval("var v = new UaVariant();");
    UaVariantClass* v = handle("v");
    for (const char* script : {"v.setDouble(NaN)", "v.setFloat(-0)", "v.setFloat(0.1)", "v.setDouble(-1e-300)",
                               "v.setInt64(-1)", "v.setSByte(-1)"})
    {
        eval(script);
        UaVariantClass loaded;
        ASSERT_TRUE(saveAndLoad(*v, loaded)) << script;
        EXPECT_EQ(static_cast<UaVariantPrivate*>(loaded)->bits(), static_cast<UaVariantPrivate*>(*v)->bits()) << script;
        EXPECT_EQ(loaded.toString(), v->toString()) << script;
    }
    eval("v.setDouble(NaN)");
    EXPECT_FALSE(isTrue("v.equals(v.clone())")) << "NaN equals nothing";
    EXPECT_TRUE(isTrue("v.setFloat(0); var w = new UaVariant(); w.setFloat(-0); v.equals(w)"));
    EXPECT_FALSE(isTrue("w.setDouble(0); v.equals(w)")) << "a Float is no Double";
}

// attach and copyTo of arrays: the C value is emptied, the payload's arrays
// survive the C value's clear.
TEST_F(VariantAccessorTest, StackExchangeOfArrays)
{
    eval("var v = new UaVariant(); var a = new UaInt32s(3); a[2] = 7; v.setInt32Array(a);");
    UaVariantClass* v = handle("v");
    OpcUa_Variant c;
    OpcUa_Variant_Initialize(&c);
    ASSERT_EQ(v->copyTo(c), OpcUa_Good);
    ASSERT_EQ(c.Value.Array.Length, 3);
    EXPECT_EQ(c.Value.Array.Value.Int32Array[2], 7);
    EXPECT_EQ(eval("v.toInt32Array().length").toInt32(), 3) << "copyTo keeps the payload's array";

    UaVariantClass taken;
    taken.attach(c);
    EXPECT_EQ(c.Datatype, OpcUaType_Null);
    EXPECT_EQ(c.Value.Array.Value.Int32Array, nullptr);
    OpcUa_Variant_Clear(&c);
    EXPECT_TRUE(taken == *v);
}

// A script can make a Variant hold itself (through an array of Variants or
// a DataValue): texts, comparisons, saves and copies to the stack stop at
// the nesting limit instead of recursing without end.
TEST_F(VariantAccessorTest, SelfContainingVariantsStop)
{
    eval("function arrayCycle() { var v = new UaVariant(); var a = new UaVariants(1); v.setVariantArray(a);"
         "  a[0] = v; return v }"
         "function dataValueCycle() { var v = new UaVariant(); var dv = new UaDataValue(); dv.Value = v;"
         "  v.setDataValue(dv); return v }"
         "var v = arrayCycle(), v2 = arrayCycle(), w = dataValueCycle(), w2 = dataValueCycle();");
    for (const char* name : {"v", "w"})
    {
        UaVariantClass* cycle = handle(name);
        EXPECT_TRUE(cycle->toString().contains("...")) << name;
        const QString same = QLatin1String(name) + QLatin1String("2");
        EXPECT_FALSE(isTrue(QLatin1String(name) + QLatin1String(".equals(") + same + QLatin1Char(')'))) << name;
        OpcUa_Variant c;
        OpcUa_Variant_Initialize(&c);
        EXPECT_EQ(cycle->copyTo(c), OpcUa_BadEncodingLimitsExceeded) << name;
        EXPECT_EQ(c.Datatype, OpcUaType_Null) << name << ": a refused copy leaves nothing behind";
        UaVariantClass loaded;
        EXPECT_FALSE(saveAndLoad(*cycle, loaded)) << name;
    }
    // Let go of the cycles so that their payloads can go.
    eval("v.setInt32(0); v2.setInt32(0); w.setInt32(0); w2.setInt32(0);");
}

// What a Variant weighs to the script engine's collector counts what it
// holds, however it is nested, so that a script dropping large values gets
// them collected. A value made to hold itself, or one value shared at every
// level of a deep nesting (two to the hundredth paths through it), is
// weighed in bounded time.
TEST_F(VariantAccessorTest, WeightCountsWhatTheValueHolds)
{
    constexpr qint64 MiB = 1024 * 1024;
    eval("var b = new UaByteString(); b.length = 4 * 1024 * 1024;"
         "var text = 'k'; while (text.length < 2 * 1024 * 1024) text += text;"
         "function variantOf(bytes) { var v = new UaVariant(); v.setByteString(bytes); return v; }");
    const struct
    {
        const char* script;
        qint64 least;
    } cases[] = {
        {"v = variantOf(b)", 4 * MiB},
        {"v = new UaVariant(); v.setString(text)", 4 * MiB},
        {"var s = new UaStrings(3); for (var i = 0; i < 3; ++i) s[i] = text + i;"
         "v = new UaVariant(); v.setStringArray(s)",
         12 * MiB},
        {"var t = new UaLocalizedText(); t.Text = text; v = new UaVariant(); v.setLocalizedText(t)", 4 * MiB},
        {"var dv = new UaDataValue(); dv.Value = variantOf(b); v = new UaVariant(); v.setDataValue(dv)", 4 * MiB},
        {"var e = new UaExtensionObject(); e.setBinary(b); v = new UaVariant(); v.setExtensionObject(e)", 4 * MiB},
        {"var a = new UaVariants(2); a[0] = variantOf(b); var inner = new UaVariant(); inner.setVariantArray(a);"
         "var outer = new UaVariants(1); outer[0] = inner; v = new UaVariant(); v.setVariantArray(outer)",
         4 * MiB},
    };
    eval("var v;");
    for (const auto& c : cases)
    {
        eval(c.script);
        EXPECT_GE(uaPayloadWeight(*static_cast<UaVariantPrivate*>(*handle("v"))), c.least) << c.script;
        EXPECT_LT(uaPayloadWeight(*static_cast<UaVariantPrivate*>(*handle("v"))), 3 * c.least) << c.script;
    }

    eval("function arrayCycle() { var v = new UaVariant(); var a = new UaVariants(2); v.setVariantArray(a);"
         "  a[0] = v; a[1] = v; return v }"
         "var shared = variantOf(b);"
         "for (var i = 0; i < 100; ++i) { var pair = new UaVariants(2); pair[0] = shared; pair[1] = shared;"
         "  shared = new UaVariant(); shared.setVariantArray(pair); }"
         "var cycle = arrayCycle();");
    EXPECT_GT(uaPayloadWeight(*static_cast<UaVariantPrivate*>(*handle("cycle"))), 0);
    EXPECT_GE(uaPayloadWeight(*static_cast<UaVariantPrivate*>(*handle("shared"))), 4 * MiB);
    eval("cycle.setInt32(0);");
}
