// The script object "Constants": type limits and the two DateTime functions.
#include <QScriptEngine>
#include <QStringList>

#include <gtest/gtest.h>

#include "scripttest.h"
#include "uadatetimeclass.h"
#include "uadefinesclass.h"

namespace
{
using ConstantsTest = ScriptTest;

// Unwraps the script's date-time to its raw tick count. A value of another kind yields 0, which is
// also the count of DateTime_Min, so the EXPECT is what tells the two apart.
quint64 ticksOf(const QScriptValue& value)
{
    const UaDateTimeClass* handle = qobject_cast<UaDateTimeClass*>(value.toQObject());
    EXPECT_NE(handle, nullptr);
    return handle ? static_cast<const UaDateTimePrivate*>(*handle)->ticks() : 0;
}
} // namespace

// The table's order matters: it is compared with the order in which a script's for-in loop meets
// the names. Each value is checked as a C++ double and again in the script with ===, which would
// reject a number held as a string. Byte_Max, for instance, becomes "Constants.Byte_Max === 255".
TEST_F(ConstantsTest, LimitsInOrder)
{
    const struct
    {
        const char* name;
        double value;
        const char* literal;
    } limits[] = {
        {"SByte_Min", -128, "-128"},
        {"SByte_Max", 127, "127"},
        {"Byte_Min", 0, "0"},
        {"Byte_Max", 255, "255"},
        {"Int16_Min", -32768, "-32768"},
        {"Int16_Max", 32767, "32767"},
        {"UInt16_Min", 0, "0"},
        {"UInt16_Max", 65535, "65535"},
        {"Int32_Min", -2147483648.0, "-2147483648"},
        {"Int32_Max", 2147483647, "2147483647"},
        {"UInt32_Min", 0, "0"},
        {"UInt32_Max", 4294967295.0, "4294967295"},
        // The smallest positive normal numbers, not the most negative ones.
        {"Float_Min", 1.1754943508222875e-38, "1.1754943508222875e-38"},
        {"Float_Max", 3.4028234663852886e+38, "3.4028234663852886e+38"},
        {"Double_Min", 2.2250738585072014e-308, "2.2250738585072014e-308"},
        {"Double_Max", 1.7976931348623157e+308, "1.7976931348623157e+308"},
    };
    QStringList expectedNames;
    for (const auto& limit : limits)
    {
        const QString name = QLatin1String(limit.name);
        expectedNames << name;
        EXPECT_EQ(eval(QStringLiteral("Constants.") + name).toNumber(), limit.value) << limit.name;
        EXPECT_TRUE(isTrue(QStringLiteral("Constants.%1 === %2").arg(name, QLatin1String(limit.literal)))) << limit.name;
    }
    // The two functions are enumerable as well and come after the limits. Comparing the full list
    // also catches an extra name.
    expectedNames << QStringLiteral("DateTime_Min") << QStringLiteral("DateTime_Max");
    EXPECT_EQ(text(QStringLiteral("var names = []; for (var name in Constants) names.push(name); names")),
              expectedNames.join(QLatin1Char(',')));
    EXPECT_TRUE(isTrue(QStringLiteral("Constants.Float_Min != -Constants.Float_Max")));
    // A name the object lacks reads as undefined and raises no script error.
    EXPECT_TRUE(eval(QStringLiteral("Constants.Int64_Min")).isUndefined());
}

// The evaluations share one engine, so each builds on the one before. An assignment is ignored
// without an error, while delete works; that is why the third line reads SByte_Max, as Byte_Max is
// gone by then. The object itself behaves the same way and has to be deleted last.
TEST_F(ConstantsTest, LimitsAreReadOnlyButDeletable)
{
    EXPECT_EQ(text(QStringLiteral("Constants.Byte_Max = 1; Constants.Byte_Max")), "255");
    EXPECT_EQ(text(QStringLiteral("delete Constants.Byte_Max; typeof Constants.Byte_Max")), "undefined");
    EXPECT_EQ(text(QStringLiteral("Constants = 1; Constants.SByte_Max")), "127");
    EXPECT_EQ(text(QStringLiteral("delete Constants; typeof Constants")), "undefined");
}

TEST_F(ConstantsTest, DateTimeLimits)
{
    const QScriptValue minimum = eval(QStringLiteral("Constants.DateTime_Min()"));
    // The lowest value is zero ticks, which is the null date-time; the highest has all 64 bits set
    // and is not null.
    EXPECT_EQ(ticksOf(minimum), 0u);
    EXPECT_TRUE(isTrue(QStringLiteral("Constants.DateTime_Min().isNull()")));
    const QScriptValue maximum = eval(QStringLiteral("Constants.DateTime_Max()"));
    EXPECT_EQ(ticksOf(maximum), ~quint64(0));
    EXPECT_FALSE(isTrue(QStringLiteral("Constants.DateTime_Max().isNull()")));
    // A function's length is its number of declared parameters, here none for both.
    EXPECT_EQ(text(QStringLiteral("Constants.DateTime_Min.length + ',' + Constants.DateTime_Max.length")), "0,0");

    // Each call a value of its own: changing one leaves the next alone.
    EXPECT_TRUE(isTrue(QStringLiteral("var a = Constants.DateTime_Max(), b = Constants.DateTime_Max();"
                                      "a !== b && a.equals(b)")));
    // a and b are still the engine's globals from the line above. Clearing a must not reach b, as
    // it would if both wrapped one shared value.
    EXPECT_TRUE(isTrue(QStringLiteral("a.setNull(); a.isNull() && !b.isNull() && !a.equals(b)")));
    // The next call must still give the full maximum after a former result was changed.
    EXPECT_EQ(ticksOf(eval(QStringLiteral("Constants.DateTime_Max()"))), ~quint64(0));

    // Taken out of the object, the functions work alike.
    EXPECT_TRUE(isTrue(QStringLiteral("var f = Constants.DateTime_Min; f().isNull()")));
    // Called through a plain variable, the function gets no Constants object as its "this", so it
    // must not depend on one.
    EXPECT_EQ(ticksOf(eval(QStringLiteral("var g = Constants.DateTime_Max; g()"))), ~quint64(0));
}

// The number of arguments decides, not their value: even an explicit undefined counts as one and
// makes the result undefined.
TEST_F(ConstantsTest, DateTimeWithArgumentsIsUndefined)
{
    for (const char* call : {"Constants.DateTime_Max(1)", "Constants.DateTime_Min('x')", "Constants.DateTime_Min(undefined)",
                             "Constants.DateTime_Max(Constants.DateTime_Max())"})
        EXPECT_TRUE(eval(QLatin1String(call)).isUndefined()) << call;
    // With "new" the engine's own new object stands in.
    EXPECT_EQ(text(QStringLiteral("typeof new Constants.DateTime_Max(1)")), "object");
    // Without arguments the function returns an object, and "new" hands back a returned object in
    // place of its own. So isNull is there to call, unlike in the case above.
    EXPECT_TRUE(isTrue(QStringLiteral("new Constants.DateTime_Min().isNull()")));
}

TEST_F(ConstantsTest, DateTimeFunctionsCanBeReplaced)
{
    // Unlike the limits, where an assignment has no effect, the function properties take a new
    // value.
    EXPECT_EQ(text(QStringLiteral("Constants.DateTime_Min = 5; Constants.DateTime_Min")), "5");
    EXPECT_EQ(text(QStringLiteral("delete Constants.DateTime_Max; typeof Constants.DateTime_Max")), "undefined");

    // A second engine must get both functions although the first has lost them, so they belong to
    // the engine and not to shared state. The two typeof results are joined, hence
    // "functionfunction".
    QScriptEngine next;
    UaDefinesClass::registerConstants(&next);
    EXPECT_EQ(next.evaluate(QStringLiteral("typeof Constants.DateTime_Min + typeof Constants.DateTime_Max")).toString(),
              "functionfunction");
    next.collectGarbage();
}
