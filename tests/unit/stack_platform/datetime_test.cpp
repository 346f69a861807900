/*
 * Checks the platform layer's DateTime: its text form in both directions, its reading of the
 * system clock, its ordering and its differences. A value counts ticks of 100 nanoseconds from
 * 1601-01-01 UTC. Expected values come from ticks(), which rests on a calendar calculation of its
 * own, and format() turns a value into text while checking the status. The tests share these
 * helpers but no state, so they can run in any order.
 */
#include "opcua_p_datetime.h"

#include <ctime>
#include <string>

#include <gtest/gtest.h>

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar,
// worked out independently of the code under test.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // The year is taken to start in March, which puts the leap day at its very end. January and
    // February therefore count to the year before.
    year -= month <= 2;
    // Integer division cuts toward zero, so negative years are shifted by 399 to round down: year
    // -1 gives -400 / 400 = -1. This keeps the year within the era between 0 and 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // Months count from March as 0, and (153 * m + 2) / 5 gives the days before month m: 0 for
    // March, 155 / 5 = 31 for April. Adding -3 to an unsigned month wraps around and comes out
    // right.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 the year becomes 1969, era 4, year 369 of it and day 306: 4 * 146097 + 135080
    // - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

uint64_t ticks(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0,
               int millisecond = 0)
{
    // Negative for dates before 1970, so the sum stays signed until the shift to 1601 has been
    // added.
    const int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // 11644473600 seconds lie between 1601 and 1970. Dates from 1601 on come out as zero or more;
    // an earlier one would wrap to a huge value in the cast.
    return static_cast<uint64_t>((seconds + 11644473600ll) * 10000000ll + millisecond * 10000ll);
}

// Expects a status and returns the text. Where a failure is expected the result is an empty
// string, so the buffer is not read after a refusal.
std::string format(uint64_t value, OpcUa_StatusCode expected = OpcUa_Good)
{
    char buffer[OpcUa_P_DateTime_StringSize];
    EXPECT_EQ(OpcUa_P_DateTime_GetStringFromDateTime(OpcUa_P_DateTime_FromUInt64(value), buffer, sizeof(buffer)),
              expected)
        << value;
    return expected == OpcUa_Good ? std::string(buffer) : std::string();
}

// The seconds of the precise system clock: time() reads a coarse copy of it
// that lags by up to a tick, so across a second's turn it can name the
// second before the one the stack has just read.
time_t realtimeSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

} // namespace

TEST(PlatformDateTime, UnixEpoch)
{
    EXPECT_EQ(OpcUa_P_DateTime_UnixEpoch, 116444736000000000ull);
    // Ties the helper to the same literal as the stack's constant, since later tests take their
    // expected values from it.
    EXPECT_EQ(ticks(1970, 1, 1), 116444736000000000ull);
    EXPECT_EQ(format(116444736000000000ull), "1970-01-01T00:00:00.000Z");
}

TEST(PlatformDateTime, FormatsAsIsoText)
{
    // The lowest and the highest value have texts of their own and are not converted: 0 reads as
    // year 1, not 1601, and the highest as a date in 9999, although its ticks would reach far
    // beyond that year. Value 1 is therefore the first that shows 1601, with its 100 nanoseconds
    // cut off.
    const struct
    {
        uint64_t value;
        const char* text;
    } cases[] = {
        {0, "0001-01-01T00:00:00.000Z"},
        {UINT64_MAX, "9999-12-23T11:59:59.999Z"},
        {1, "1601-01-01T00:00:00.000Z"},
        {ticks(1969, 12, 31, 23, 59, 59, 999), "1969-12-31T23:59:59.999Z"},
        {ticks(2016, 2, 29, 23, 0, 0, 5) + 9999, "2016-02-29T23:00:00.005Z"}, // sub-millisecond ticks are cut
        {ticks(9999, 12, 31, 23, 59, 59, 999), "9999-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(c.value), c.text);

    // Years past 9999 do not fit the form.
    format(ticks(10000, 1, 1), OpcUa_BadOutOfRange);
}

TEST(PlatformDateTime, FormatNeedsTwentyFiveBytes)
{
    char buffer[OpcUa_P_DateTime_StringSize];
    // The text has 24 characters and needs a 25th byte for the terminator. The two values with
    // texts of their own are tried too, because the size has to be checked for them as well.
    for (uint64_t value : {0ull, 116444736000000000ull, ~0ull})
        EXPECT_EQ(OpcUa_P_DateTime_GetStringFromDateTime(OpcUa_P_DateTime_FromUInt64(value), buffer, 24),
                  OpcUa_BadInvalidArgument);
    // The size is sufficient here, so the null buffer is the reason for the refusal.
    EXPECT_EQ(OpcUa_P_DateTime_GetStringFromDateTime(OpcUa_P_DateTime_FromUInt64(0), nullptr, 25),
              OpcUa_BadInvalidArgument);
}

TEST(PlatformDateTime, ParsesIsoTextWithZones)
{
    // The offset is subtracted to reach UTC: 01:00 at +02 is 23:00 of the day before, and 22:00 at
    // -03 is 01:00 of the next day. The fraction is read by place value, so .5 means 500
    // milliseconds, and digits after the third are dropped.
    const struct
    {
        const char* text;
        uint64_t expected;
    } cases[] = {
        {"1970-01-01T00:00:00Z", ticks(1970, 1, 1)},
        {"2016-03-01T01:00:00+02", ticks(2016, 2, 29, 23)},  // back over a leap day
        {"2015-03-01T01:00:00+02", ticks(2015, 2, 28, 23)},
        {"2016-05-30T01:00:00+02", ticks(2016, 5, 29, 23)},
        {"2015-12-31T22:00:00-03", ticks(2016, 1, 1, 1)},    // forward into a new year
        {"2016-01-01T00:30:00+01", ticks(2015, 12, 31, 23, 30)},
        {"2016-03-01T01:00:00+02:30", ticks(2016, 2, 29, 23)}, // minutes of the offset are ignored
        {"2016-06-15t10:20:30z", ticks(2016, 6, 15, 10, 20, 30)},
        {"2016-06-15T10:20:30.5Z", ticks(2016, 6, 15, 10, 20, 30, 500)},
        {"2016-06-15T10:20:30.12Z", ticks(2016, 6, 15, 10, 20, 30, 120)},
        {"2016-06-15T10:20:30.123456Z", ticks(2016, 6, 15, 10, 20, 30, 123)},
        {"2016-06-15T10:20:30.999-12", ticks(2016, 6, 15, 22, 20, 30, 999)},
        {"1968-02-29T12:00:00Z", ticks(1968, 2, 29, 12)},
        {"1601-01-01T00:00:00Z", 0},
        {"9999-12-31T23:59:59.999Z", ticks(9999, 12, 31, 23, 59, 59, 999)},
    };
    for (const auto& c : cases)
    {
        // Starts at 1 because one row expects 0, which an untouched zero would also satisfy.
        OpcUa_DateTime value = OpcUa_P_DateTime_FromUInt64(1);
        EXPECT_EQ(OpcUa_P_DateTime_GetDateTimeFromString(c.text, &value), OpcUa_Good) << c.text;
        EXPECT_EQ(OpcUa_P_DateTime_ToUInt64(value), c.expected) << c.text << " gave " << format(OpcUa_P_DateTime_ToUInt64(value));
    }
}

TEST(PlatformDateTime, RefusesMalformedText)
{
    // Text of the wrong shape is a syntax error; text of the right shape with an impossible field
    // is out of range. The last row has a valid year as written and drops to 1600-12-31T23:30 once
    // the offset is applied, so the lower limit has to hold for the UTC result.
    const struct
    {
        const char* text;
        OpcUa_StatusCode status;
    } cases[] = {
        {"2016-03-01T01:00:00.000", OpcUa_BadSyntaxError}, // no zone designator
        {"2016-03-01T01:00:00", OpcUa_BadSyntaxError},     // too short
        {"2016/03/01T01:00:00Z", OpcUa_BadSyntaxError},
        {"2016-03-01 01:00:00Z", OpcUa_BadSyntaxError},
        {"2016-03-01T01.00.00Z", OpcUa_BadSyntaxError},
        {"2016-03-01T01:00:00.000000000000000000000000000000Z", OpcUa_BadSyntaxError}, // 51 characters
        {"2016-03-01T01:00:00+13", OpcUa_BadOutOfRange},
        {"2016-03-01T01:00:00-13", OpcUa_BadOutOfRange},
        {"1600-12-31T23:00:00Z", OpcUa_BadOutOfRange},
        {"2016-13-01T01:00:00Z", OpcUa_BadOutOfRange},
        {"2016-00-01T01:00:00Z", OpcUa_BadOutOfRange},
        {"2016-01-32T01:00:00Z", OpcUa_BadOutOfRange},
        {"2023-02-29T00:00:00Z", OpcUa_BadOutOfRange}, // days the month does not have
        {"2023-02-30T00:00:00Z", OpcUa_BadOutOfRange},
        {"2016-02-30T12:00:00Z", OpcUa_BadOutOfRange},
        {"2023-04-31T00:00:00Z", OpcUa_BadOutOfRange},
        {"1900-02-29T00:00:00Z", OpcUa_BadOutOfRange},
        {"2016-01-01T24:00:00Z", OpcUa_BadOutOfRange},
        {"2016-01-01T00:60:00Z", OpcUa_BadOutOfRange},
        {"2016-01-01T00:00:60Z", OpcUa_BadOutOfRange},
        {"20x6-01-01T00:00:00Z", OpcUa_BadOutOfRange},  // not a number: year 20
        {"1601-01-01T00:30:00+01", OpcUa_BadOutOfRange}, // before the first DateTime
    };
    for (const auto& c : cases)
    {
        OpcUa_DateTime value;
        EXPECT_EQ(OpcUa_P_DateTime_GetDateTimeFromString(c.text, &value), c.status) << c.text;
    }
    OpcUa_DateTime value;
    EXPECT_EQ(OpcUa_P_DateTime_GetDateTimeFromString(nullptr, &value), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_DateTime_GetDateTimeFromString("1970-01-01T00:00:00Z", nullptr), OpcUa_BadInvalidArgument);
}

TEST(PlatformDateTime, TextRoundTripKeepsMilliseconds)
{
    const uint64_t now = OpcUa_P_DateTime_ToUInt64(OpcUa_P_DateTime_UtcNow());
    // The added ticks are less than a millisecond and have to vanish in the text. The 2038 value
    // lies just past what a signed 32-bit count of seconds since 1970 can hold.
    for (uint64_t value : {now, ticks(1601, 1, 1, 0, 0, 0, 1) + 1234, ticks(1900, 3, 1, 12, 34, 56, 789) + 5,
                           ticks(2038, 1, 19, 3, 14, 8, 1), ticks(9999, 12, 31, 23, 59, 59, 999) + 9999})
    {
        const std::string text = format(value);
        OpcUa_DateTime parsed;
        ASSERT_EQ(OpcUa_P_DateTime_GetDateTimeFromString(text.c_str(), &parsed), OpcUa_Good) << text;
        // A millisecond is 10000 ticks, so the remainder is what the text cannot carry: 11234
        // comes back as 10000.
        EXPECT_EQ(OpcUa_P_DateTime_ToUInt64(parsed), value - value % 10000) << text;
    }
}

TEST(PlatformDateTime, NowFollowsTheSystemClock)
{
    const time_t before = realtimeSeconds();
    // Read between two readings of the system clock, so the whole second has to lie within them
    // and no tolerance is needed.
    const uint64_t now = OpcUa_P_DateTime_ToUInt64(OpcUa_P_DateTime_UtcNow());
    const time_t after = realtimeSeconds();
    const int64_t seconds = static_cast<int64_t>((now - OpcUa_P_DateTime_UnixEpoch) / OpcUa_P_DateTime_TicksPerSecond);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);

    OpcUa_TimeVal timeOfDay;
    ASSERT_EQ(OpcUa_P_DateTime_GetTimeOfDay(&timeOfDay), OpcUa_Good);
    // There is no upper bound here, because the later reading was taken before this call.
    EXPECT_GE(timeOfDay.uintSeconds, before);
    EXPECT_GE(timeOfDay.uintMicroSeconds, 0);
    EXPECT_LT(timeOfDay.uintMicroSeconds, 1000000);
    EXPECT_EQ(OpcUa_P_DateTime_GetTimeOfDay(nullptr), OpcUa_BadInvalidArgument);
}

TEST(PlatformDateTime, CompareIsUnsignedOverBothHalves)
{
    // The low half is full here and empty in the next value, so a comparison that looked at the
    // low halves first would get the order wrong.
    const OpcUa_DateTime low = OpcUa_P_DateTime_FromUInt64(0x00000001FFFFFFFFull);
    const OpcUa_DateTime high = OpcUa_P_DateTime_FromUInt64(0x0000000200000000ull);
    // The top bit is set; read as a signed number it would be negative and sort below the others.
    const OpcUa_DateTime top = OpcUa_P_DateTime_FromUInt64(0x8000000000000000ull);
    // An equal value at another address, so equality cannot rest on comparing pointers.
    const OpcUa_DateTime lowCopy = low;
    EXPECT_EQ(OpcUa_P_DateTime_Compare(&low, &high), -1);
    EXPECT_EQ(OpcUa_P_DateTime_Compare(&high, &low), 1);
    EXPECT_EQ(OpcUa_P_DateTime_Compare(&top, &high), 1);
    EXPECT_EQ(OpcUa_P_DateTime_Compare(&low, &lowCopy), 0);
    EXPECT_EQ(OpcUa_P_DateTime_Compare(&low, &low), 0);
    EXPECT_EQ(OpcUa_P_DateTime_Compare(nullptr, &low), -1);
    EXPECT_EQ(OpcUa_P_DateTime_Compare(&low, nullptr), 1);
}

TEST(PlatformDateTime, Differences)
{
    const uint64_t from = ticks(2016, 1, 1);
    // Seconds are rounded to the nearest, with half a second being 5000000 ticks. The last row is
    // the largest difference that still fits, since 4999999 extra ticks round down to UINT32_MAX.
    const struct
    {
        uint64_t difference;
        OpcUa_UInt32 seconds;
    } cases[] = {
        {15000000, 2}, // 1.5 s rounds up
        {14000000, 1}, // 1.4 s rounds down
        {4999999, 0},
        {0, 0},
        {(uint64_t)UINT32_MAX * 10000000ull + 4999999, UINT32_MAX},
    };
    for (const auto& c : cases)
    {
        // Both results start at 1, so the row expecting 0 shows that they were written.
        OpcUa_UInt64 difference = 1;
        OpcUa_UInt32 seconds = 1;
        const OpcUa_DateTime a = OpcUa_P_DateTime_FromUInt64(from);
        const OpcUa_DateTime b = OpcUa_P_DateTime_FromUInt64(from + c.difference);
        EXPECT_EQ(OpcUa_P_GetDateTimeDiff(a, b, &difference), OpcUa_Good);
        EXPECT_EQ(difference, c.difference);
        EXPECT_EQ(OpcUa_P_GetDateTimeDiffInSeconds32(a, b, &seconds), OpcUa_Good);
        EXPECT_EQ(seconds, c.seconds) << c.difference;
    }

    OpcUa_UInt64 difference = 1;
    OpcUa_UInt32 seconds = 1;
    const OpcUa_DateTime earlier = OpcUa_P_DateTime_FromUInt64(from);
    // A single tick in the wrong order is enough for a refusal, which also sets the result to 0
    // instead of leaving the 1 from above.
    const OpcUa_DateTime later = OpcUa_P_DateTime_FromUInt64(from + 1);
    EXPECT_EQ(OpcUa_P_GetDateTimeDiff(later, earlier, &difference), OpcUa_BadInvalidArgument);
    EXPECT_EQ(difference, 0u);
    EXPECT_EQ(OpcUa_P_GetDateTimeDiffInSeconds32(later, earlier, &seconds), OpcUa_BadInvalidArgument);
    EXPECT_EQ(seconds, 0u);
    EXPECT_EQ(OpcUa_P_GetDateTimeDiff(earlier, later, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_GetDateTimeDiffInSeconds32(earlier, later, nullptr), OpcUa_BadInvalidArgument);

    // Beyond 2^32 - 1 seconds, and the largest difference of all.
    const OpcUa_DateTime far = OpcUa_P_DateTime_FromUInt64(from + (uint64_t)UINT32_MAX * 10000000ull + 5000000);
    // One tick more than the last row of the table: half a second rounds up to 2^32 seconds, which
    // no longer fits into 32 bits.
    EXPECT_EQ(OpcUa_P_GetDateTimeDiffInSeconds32(earlier, far, &seconds), OpcUa_BadOutOfRange);
    EXPECT_EQ(OpcUa_P_GetDateTimeDiffInSeconds32(OpcUa_P_DateTime_FromUInt64(0), OpcUa_P_DateTime_FromUInt64(~0ull),
                                                 &seconds),
              OpcUa_BadOutOfRange);
}
