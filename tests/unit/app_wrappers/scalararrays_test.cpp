// What a script reads from and writes into the elements of the numeric and
// Boolean arrays: writes are converted, never refused.
#include "scripttest.h"

namespace
{
using ScalarArraysTest = ScriptTest;
} // namespace

// text() fails the test on an uncaught exception, so a row passes only if the write was accepted
// and the converted value came back.
TEST_F(ScalarArraysTest, WrittenValuesAreConvertedToTheElementType)
{
    // The 8-bit rows fit a conversion to 16 bits of which the low byte is kept: 40000 is beyond
    // Int16, becomes -32768 (0x8000), and its low byte 0 reads as 0 or false, while 300 (0x012C)
    // leaves 44. UInt16 wraps instead: 70000 - 65536 = 4464.
    const struct
    {
        const char* array;
        // A script expression pasted in as it stands, so a text such as 'abc' brings its own
        // quotes.
        const char* written;
        const char* read; // as the script reads it back
    } cases[] = {
        {"UaBooleans", "true", "true"},      {"UaBooleans", "false", "false"},   {"UaBooleans", "2", "true"},
        {"UaBooleans", "0.9", "false"},      {"UaBooleans", "-0.9", "false"},    {"UaBooleans", "-1", "true"},
        {"UaBooleans", "256", "false"},      {"UaBooleans", "40000", "false"},   {"UaSBytes", "127", "127"},
        {"UaSBytes", "128", "-128"},         {"UaSBytes", "200", "-56"},         {"UaSBytes", "-129", "127"},
        {"UaSBytes", "40000", "0"},          {"UaBytes", "-1", "255"},           {"UaBytes", "255.9", "255"},
        {"UaBytes", "256", "0"},             {"UaBytes", "300", "44"},           {"UaBytes", "65535", "0"},
        {"UaInt16s", "40000", "-32768"},     {"UaInt16s", "-40000", "-32768"},   {"UaInt16s", "-32768", "-32768"},
        {"UaUInt16s", "-1", "65535"},        {"UaUInt16s", "65536", "0"},        {"UaUInt16s", "70000", "4464"},
        {"UaUInt16s", "NaN", "0"},           {"UaInt32s", "'12'", "12"},         {"UaInt32s", "'abc'", "-2147483648"},
        {"UaInt32s", "3.99", "3"},           {"UaInt32s", "-3.99", "-3"},        {"UaInt32s", "2147483648", "-2147483648"},
        {"UaInt32s", "null", "0"},           {"UaInt32s", "true", "1"},          {"UaUInt32s", "'abc'", "0"},
        {"UaUInt32s", "-1", "4294967295"},   {"UaUInt32s", "4294967296", "0"},   {"UaUInt32s", "4294967297", "1"},
        {"UaUInt32s", "Infinity", "0"},      {"UaInt64s", "9007199254740993", "9007199254740992"},
        {"UaInt64s", "Math.pow(2, 63)", "-9223372036854776000"},
        {"UaInt64s", "-Infinity", "-9223372036854776000"},
        {"UaUInt64s", "-1", "18446744073709552000"},
        {"UaUInt64s", "-0.5", "0"},          {"UaUInt64s", "Math.pow(2, 64)", "0"},
        {"UaUInt64s", "Infinity", "0"},      {"UaUInt64s", "NaN", "9223372036854776000"},
        {"UaUInt64s", "-Math.pow(2, 64)", "9223372036854776000"},
        {"UaFloats", "0.1", "0.10000000149011612"},
        {"UaFloats", "1e39", "Infinity"},    {"UaFloats", "-1e39", "-Infinity"}, {"UaFloats", "NaN", "NaN"},
        {"UaDoubles", "0.1", "0.1"},         {"UaDoubles", "'x'", "NaN"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.array) + " <- " + c.written);
        // String() runs inside the script, so the expected text is in the script's number format:
        // -1 in a UInt64 is 2^64 - 1, which a double rounds to 18446744073709552000.
        EXPECT_EQ(text(QStringLiteral("var a = new %1(1); a[0] = %2; String(a[0])")
                           .arg(QLatin1String(c.array), QLatin1String(c.written))),
                  c.read);
    }
}

TEST_F(ScalarArraysTest, ReadsGrowAndGiveTheDefault)
{
    // b[2] is evaluated before b.length, so reading past the end of the empty array has already
    // made it 3 long.
    EXPECT_EQ(text("var b = new UaBooleans(); String(b[2]) + ' ' + b.length"), "false 3");
    // An element read from an empty array is a number, not undefined.
    EXPECT_EQ(text("var d = new UaDoubles(); typeof d[0]"), "number");
    EXPECT_EQ(text("var t = new UaBooleans(2); t[1] = 5; t"), "Size: 2 [0] = false|[1] = true");
}
