/*
 * Checks the status code wrapper from both sides: expressions run in the script engine, and C++
 * code looks at the native object behind them. Tables pair a script expression or a text with the
 * code it must give, and each row runs under its own trace so that a failure names its input. The
 * later tests follow one status through property writes, clones and the value converters, to tell
 * a shared payload from a copied one. Variables made by one eval are used by the next, so the
 * statements within a test depend on their order.
 */
#include "scripttest.h"
#include "uadiagnosticinfoclass.h"
#include "uastatuscodeclass.h"

namespace
{
using StatusCodeTest = ScriptTest;
} // namespace

TEST_F(StatusCodeTest, ConstructionTextAndClasses)
{
    // The top two bits of the code decide the class: 00 is good, 01 uncertain, and both 10 and 11
    // count as bad, which is why 0xC0000000 is bad without having a name. Numbers lose their
    // fraction and negative ones wrap, so -1 becomes 0xFFFFFFFF. NaN and 1e20 give 0; plain
    // wrapping modulo 2^32 would leave a nonzero code for 1e20.
    const struct
    {
        const char* script;
        quint32 code;
        const char* text;
        bool good, uncertain, bad;
    } cases[] = {
        {"new UaStatusCode()", 0, "Good (0x00000000)", true, false, false},
        {"new UaStatusCode({})", 0, "Good (0x00000000)", true, false, false},
        {"UaStatusCode(0x800A0000)", 0x800A0000u, "BadTimeout (0x800a0000)", false, false, true},
        {"new UaStatusCode(-1)", 0xFFFFFFFFu, "Unknown Error Code 0xffffffff", false, false, true},
        {"new UaStatusCode(2150891520)", 0x80340000u, "BadNodeIdUnknown (0x80340000)", false, false, true},
        {"new UaStatusCode(0x40000000)", 0x40000000u, "Uncertain (0x40000000)", false, true, false},
        {"new UaStatusCode(0xC0000000)", 0xC0000000u, "Unknown Error Code 0xc0000000", false, false, true},
        {"new UaStatusCode(0x480)", 0x480u, "Good (0x00000480) - Limit None - Overflow", true, false, false},
        {"new UaStatusCode(0x800A0000 + 0.9)", 0x800A0000u, "BadTimeout (0x800a0000)", false, false, true},
        {"new UaStatusCode(NaN)", 0, "Good (0x00000000)", true, false, false},
        {"new UaStatusCode(1e20)", 0, "Good (0x00000000)", true, false, false},
        {"new UaStatusCode(new UaStatusCode(0x800A0000))", 0x800A0000u, "BadTimeout (0x800a0000)", false, false, true},
        {"new UaStatusCode('800A0000')", 0x800A0000u, "BadTimeout (0x800a0000)", false, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.script);
        eval(QStringLiteral("var s = %1;").arg(QLatin1String(c.script)));
        EXPECT_EQ(text("s.toString()"), c.text);
        // toInt32 folds modulo 2^32, so codes with the top bit set compare as negative numbers:
        // 0x800A0000 is 2148139008, less 4294967296 gives -2146828288.
        EXPECT_EQ(eval("s.StatusCode").toInt32(), static_cast<qint32>(c.code));
        EXPECT_EQ(isTrue("s.isGood()"), c.good);
        EXPECT_EQ(isTrue("s.isNotGood()"), !c.good);
        EXPECT_EQ(isTrue("s.isUncertain()"), c.uncertain);
        EXPECT_EQ(isTrue("s.isNotUncertain()"), !c.uncertain);
        EXPECT_EQ(isTrue("s.isBad()"), c.bad);
        EXPECT_EQ(isTrue("s.isNotBad()"), !c.bad);
        UaStatusCodeClass loaded;
        EXPECT_TRUE(saveAndLoad(*qscriptvalue_cast<UaStatusCodeClass*>(eval("s")), loaded));
        EXPECT_EQ(static_cast<unsigned int>(loaded), c.code);
    }
    EXPECT_EQ(eval("new UaStatusCode(0x800A0000).StatusCode").toInt32(), -2146828288);
}

TEST_F(StatusCodeTest, FromStringReadsHexadecimalText)
{
    // The text is read as hexadecimal with an optional sign and 0x. A negative value may go down
    // to -80000000, which wraps to 0x80000000; one step further gives 0, and so do nine digits.
    // Names are not looked up here, so 'BadTimeout' gives 0 as well.
    const struct
    {
        const char* text;
        quint32 code;
    } cases[] = {
        {"7FFFFFFF", 0x7FFFFFFFu}, {"0x800A0000", 0x800A0000u}, {"800a0000", 0x800A0000u}, {"-1", 0xFFFFFFFFu},
        {"-80000000", 0x80000000u}, {"-80000001", 0}, {"xyz", 0}, {"BadTimeout", 0}, {"", 0}, {"123456789", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(eval(QStringLiteral("UaStatusCode.fromString('%1').StatusCode").arg(QLatin1String(c.text))).toUInt32(),
                  c.code);
    }
    // A wrong type or number of arguments gives undefined, while a string that cannot be read
    // still gives a status object holding 0.
    for (const char* call : {"UaStatusCode.fromString(5)", "UaStatusCode.fromString('1', '2')", "UaStatusCode.fromString()"})
        EXPECT_TRUE(eval(QLatin1String(call)).isUndefined()) << call;
}

TEST_F(StatusCodeTest, PropertyTakesNumbersAndMemberNames)
{
    // Unlike fromString, the property resolves a string as the name of a code.
    eval("var s = new UaStatusCode(); s.StatusCode = 'BadTimeout';");
    EXPECT_EQ(text("s.toString()"), "BadTimeout (0x800a0000)");
    eval("s.StatusCode = 0x40000000;");
    EXPECT_TRUE(isTrue("s.isUncertain()"));
    EXPECT_TRUE(isTrue("s.StatusCode = -2146828288; s.isBad()"));
}

// A status read from an enclosing value shares it; a clone and a constructed
// copy do not.
TEST_F(StatusCodeTest, SharingAndCopies)
{
    // The clone and the constructed copy are taken while the code is still 0, so the later write
    // through s shows which objects share its payload.
    eval("var d = new UaDiagnosticInfo(); var s = d.InnerStatusCode; var c = s.clone(); var k = new UaStatusCode(s);"
         "s.StatusCode = 0x80000000;");
    EXPECT_TRUE(isTrue("d.InnerStatusCode.isBad()"));
    EXPECT_TRUE(isTrue("c.isGood() && k.isGood()"));
    EXPECT_TRUE(isTrue("s.equals(d.InnerStatusCode) && !s.equals(c)"));
}

// The value meta-type: a script always receives a status object of its own.
TEST_F(StatusCodeTest, ValueConvertersCopy)
{
    UaStatusCodeClass native(0x800A0000u);
    const QScriptValue value = engine().toScriptValue(native);
    auto* handed = qobject_cast<UaStatusCodeClass*>(value.toQObject());
    ASSERT_NE(handed, nullptr);
    // Comparing the payload pointers proves the copy; equal values alone would also hold for a
    // shared payload.
    EXPECT_NE(static_cast<UaStatusCodePrivate*>(*handed), static_cast<UaStatusCodePrivate*>(native));
    EXPECT_TRUE(*handed == native);
    // Casting to the value type instead of the pointer type copies once more, so back has a
    // payload apart from the script's object.
    const UaStatusCodeClass back = qscriptvalue_cast<UaStatusCodeClass>(value);
    EXPECT_EQ(static_cast<unsigned int>(back), 0x800A0000u);
    EXPECT_NE(static_cast<UaStatusCodePrivate*>(back), static_cast<UaStatusCodePrivate*>(*handed));
}
