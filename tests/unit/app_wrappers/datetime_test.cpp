/*
 * Checks how UaDateTime reads and prints texts, measures distances, shifts times and shares its
 * value with a DataValue. Most checks run as scripts through the ScriptTest helpers; where a
 * script cannot reach, a test casts the script object to its C++ wrapper and works on that. A time
 * is a 64-bit count of 100 ns ticks from 1601-01-01, and a count of zero is the null time, which
 * prints as year 1.
 */
#include "scripttest.h"
#include "uadatetimeclass.h"

namespace
{
using DateTimeTest = ScriptTest;
} // namespace

TEST_F(DateTimeTest, TextBothWays)
{
    // Input that is no usable time gives the null time instead of an error: a number, a text
    // without a zone, or a date before 1601. An offset is converted to UTC, and digits beyond the
    // millisecond are cut when printed.
    const struct
    {
        const char* script;
        const char* text;
    } cases[] = {
        {"new UaDateTime()", "0001-01-01T00:00:00.000Z"},
        {"new UaDateTime(12345)", "0001-01-01T00:00:00.000Z"},
        {"new UaDateTime('2010-06-15T12:30:45.5Z')", "2010-06-15T12:30:45.500Z"},
        {"UaDateTime('2010-06-15t12:30:45.123456Z')", "2010-06-15T12:30:45.123Z"},
        {"UaDateTime.fromString('2010-06-15T12:30:45+02')", "2010-06-15T10:30:45.000Z"},
        {"UaDateTime.fromString('2010-06-15T12:30:45')", "0001-01-01T00:00:00.000Z"},
        {"UaDateTime.fromString('1600-01-01T00:00:00Z')", "0001-01-01T00:00:00.000Z"},
        {"UaDateTime.fromString('tomorrow')", "0001-01-01T00:00:00.000Z"},
        {"new UaDateTime(new UaDateTime('2010-06-15T12:30:45Z'))", "2010-06-15T12:30:45.000Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(QStringLiteral("%1.toString()").arg(QLatin1String(c.script))), c.text) << c.script;
    EXPECT_TRUE(isTrue("new UaDateTime(12345).isNull()"));
    EXPECT_TRUE(eval("UaDateTime.fromString(5)").isUndefined());

    // The largest tick count lies far beyond year 9999, so the text stops at a fixed last time.
    // The integer constructor below counts from 1970 instead of 1601.
    UaDateTimePrivate last;
    last.setTicks(~quint64(0));
    EXPECT_EQ(last.toString(), "9999-12-23T11:59:59.999Z");
    EXPECT_EQ(UaDateTimeClass(0L).toString(), "1970-01-01T00:00:00.000Z");
}

TEST_F(DateTimeTest, DistancesAndShifts)
{
    eval("var a = new UaDateTime('2010-06-15T12:30:45Z'); var b = a.clone(); b.addMilliSeconds(1); b.addMilliSeconds(0);");
    // 15,000 ticks: 1.5 ms, truncated toward zero both ways.
    static_cast<UaDateTimePrivate*>(*qscriptvalue_cast<UaDateTimeClass*>(eval("b")))->addTicks(5000);
    EXPECT_EQ(eval("a.msecsTo(b)").toInt32(), 1);
    EXPECT_EQ(eval("b.msecsTo(a)").toInt32(), -1);

    eval("var c = a.clone(); c.addDays(30);");
    EXPECT_EQ(eval("a.daysTo(c)").toInt32(), 30);
    EXPECT_EQ(eval("a.hoursTo(c)").toInt32(), 720);
    EXPECT_EQ(eval("a.secsTo(c)").toInt32(), 2592000);
    // The distance exceeds 2,147,483,647, so 2^32 is taken off: 2,592,000,000 - 4,294,967,296 =
    // -1,702,967,296.
    EXPECT_EQ(eval("a.msecsTo(c)").toInt32(), -1702967296) << "2,592,000,000 cut to 32 bits";
    EXPECT_EQ(error("a.daysTo(5)"), "TypeError: <global>() at 1");

    eval("var d = a.clone(); d.addDays(-1); d.addDays(1); d.addHours(-5); d.addSeconds(5 * 3600);");
    EXPECT_TRUE(isTrue("d.equals(a)"));
    // Shifts wrap modulo 2^64 instead of overflowing.
    eval("var e = new UaDateTime(); e.addDays(-2147483648); e.addDays(2147483647); e.addDays(1);");
    EXPECT_TRUE(isTrue("e.isNull()"));

    // diff returns the distance as a time counted from 1601-01-01, so 30 days read as January 31
    // and equal times give null.
    EXPECT_EQ(text("UaDateTime.diff(a, c).toString()"), "1601-01-31T00:00:00.000Z");
    EXPECT_TRUE(isTrue("UaDateTime.diff(a, a).isNull()"));
    EXPECT_TRUE(eval("UaDateTime.diff(a)").isUndefined());
    EXPECT_TRUE(eval("UaDateTime.utcNow(1)").isUndefined());
    EXPECT_EQ(error("UaDateTime.diff(a, 5)"), "TypeError: <global>() at 1");
    EXPECT_TRUE(isTrue("var now = UaDateTime.utcNow(); !now.isNull() && a.secsTo(now) > 0"));
    // The C++ distance is 64 bits wide and is not cut: 864,000,000,000 ticks for each of the 30
    // days.
    EXPECT_EQ(qscriptvalue_cast<UaDateTimeClass*>(eval("a"))->steps100nsTo(qscriptvalue_cast<UaDateTimeClass*>(eval("c"))),
              30 * 864000000000LL);
}

// A timestamp read from a DataValue shares it; setNull through it clears
// the DataValue's timestamp, a clone does not.
TEST_F(DateTimeTest, SharedTimestamps)
{
    eval("var v = new UaDataValue(); v.SourceTimestamp = new UaDateTime('2010-06-15T12:30:45Z');"
         "var shared = v.SourceTimestamp; var copy = shared.clone(); copy.setNull();");
    EXPECT_FALSE(isTrue("v.SourceTimestamp.isNull()"));
    eval("shared.setNull();");
    EXPECT_TRUE(isTrue("v.SourceTimestamp.isNull()"));

    UaDateTimeClass loaded;
    EXPECT_TRUE(saveAndLoad(*qscriptvalue_cast<UaDateTimeClass*>(eval("new UaDateTime('2010-06-15T12:30:45Z')")), loaded));
    EXPECT_EQ(loaded.toString(), "2010-06-15T12:30:45.000Z");
}
