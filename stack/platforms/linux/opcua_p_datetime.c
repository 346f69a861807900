/*
 * Reads the system clock and converts between DateTime tick counts, ISO 8601 style UTC text and
 * differences in ticks or seconds. All arithmetic runs on a 64-bit count of 100 ns ticks since
 * 1601-01-01, unpacked from and packed into OpcUa_DateTime at the edges. Formatting shifts that
 * count to the 1970 epoch and splits it with gmtime_r; parsing validates the fields, applies the
 * zone offset to the calendar date, then goes back through timegm. The functions keep no state
 * between calls and report failure by status code, except for the clock read and the comparison.
 */
#include "opcua_p_datetime.h"

#include <string.h>
#include <sys/time.h>
#include <time.h>

#include "opcua_p_string.h"
#include "opcua_p_utilities.h"

#define OPCUA_P_DATETIME_TEXT_MIN "0001-01-01T00:00:00.000Z"
#define OPCUA_P_DATETIME_TEXT_MAX "9999-12-23T11:59:59.999Z"
#define OPCUA_P_DATETIME_FORMAT "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ"
/* 1601-01-01 to 1970-01-01 is 134774 days, times 86400 seconds. */
#define OPCUA_P_DATETIME_SECONDS_TO_EPOCH 11644473600ll
#define OPCUA_P_DATETIME_TICKS_PER_MILLISECOND 10000ull
/* The shortest accepted text has no fraction, as in "2024-03-01T12:00:00Z", which is exactly 20
   characters. */
#define OPCUA_P_DATETIME_TEXT_MIN_LENGTH 20u
#define OPCUA_P_DATETIME_TEXT_MAX_LENGTH 50u
#define OPCUA_P_DATETIME_MAX_OFFSET_HOURS 12

OpcUa_DateTime OpcUa_P_DateTime_UtcNow(OpcUa_Void)
{
    struct timeval now;
    OpcUa_UInt64 uTicks = 0;

    gettimeofday(&now, OpcUa_Null);
    /* The cast comes before the multiplication so the product is formed in 64 bits. A microsecond
       is 10 ticks. */
    uTicks = (OpcUa_UInt64)now.tv_sec * OpcUa_P_DateTime_TicksPerSecond
           + (OpcUa_UInt64)now.tv_usec * 10u + OpcUa_P_DateTime_UnixEpoch;
    return OpcUa_P_DateTime_FromUInt64(uTicks);
}

/* Unlike UtcNow, this reports seconds and microseconds since 1970, with no shift to the 1601
   epoch. */
OpcUa_StatusCode OpcUa_P_DateTime_GetTimeOfDay(OpcUa_TimeVal* pTimeVal)
{
    struct timeval now;

    if (pTimeVal == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    gettimeofday(&now, OpcUa_Null);
    pTimeVal->uintSeconds = (OpcUa_Int32)now.tv_sec;
    pTimeVal->uintMicroSeconds = (OpcUa_Int32)now.tv_usec;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_P_DateTime_GetStringFromDateTime(OpcUa_DateTime dateTime,
                                                        OpcUa_StringA szBuffer,
                                                        OpcUa_Size nBufferLength)
{
    OpcUa_UInt64 uTicks = OpcUa_P_DateTime_ToUInt64(dateTime);
    time_t seconds = 0;
    struct tm calendar;
    OpcUa_Int32 iWritten = 0;

    if (szBuffer == OpcUa_Null || nBufferLength < OpcUa_P_DateTime_StringSize)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Tick 0 has a fixed text; the arithmetic below would give 1601-01-01 instead. */
    if (uTicks == 0)
    {
        memcpy(szBuffer, OPCUA_P_DATETIME_TEXT_MIN, OpcUa_P_DateTime_StringSize);
        return OpcUa_Good;
    }
    /* The largest count also has a fixed text. Calculated, it would lie far past year 9999 and be
       refused. */
    if (uTicks == UINT64_MAX)
    {
        memcpy(szBuffer, OPCUA_P_DATETIME_TEXT_MAX, OpcUa_P_DateTime_StringSize);
        return OpcUa_Good;
    }
    /* Whole seconds are taken from the unsigned count before the epoch shift, so dates before 1970
       give negative seconds while the tick remainder used for the milliseconds stays positive. */
    seconds = (time_t)(uTicks / OpcUa_P_DateTime_TicksPerSecond) - OPCUA_P_DATETIME_SECONDS_TO_EPOCH;
    if (gmtime_r(&seconds, &calendar) == OpcUa_Null)
    {
        return OpcUa_BadOutOfRange;
    }
    /* Years past 9999 do not fit the four-digit form. */
    if (calendar.tm_year + 1900 > 9999)
    {
        return OpcUa_BadOutOfRange;
    }
    /* Milliseconds are cut, not rounded: a remainder of 9999999 ticks prints as .999, so there is
       never a carry into the seconds. */
    iWritten = OpcUa_P_String_snprintf(szBuffer, nBufferLength, OPCUA_P_DATETIME_FORMAT,
                                       calendar.tm_year + 1900, calendar.tm_mon + 1, calendar.tm_mday,
                                       calendar.tm_hour, calendar.tm_min, calendar.tm_sec,
                                       (int)((uTicks % OpcUa_P_DateTime_TicksPerSecond)
                                             / OPCUA_P_DATETIME_TICKS_PER_MILLISECOND));
    return iWritten < (OpcUa_Int32)OPCUA_P_DATETIME_TEXT_MIN_LENGTH ? OpcUa_Bad : OpcUa_Good;
}

/* Reads nLength characters from nStart as a decimal number; text that is no
 * number reads as 0. */
static OpcUa_Int32 OpcUa_P_DateTime_ReadNumber(const OpcUa_CharA* szText, OpcUa_Size nStart, OpcUa_Size nLength)
{
    /* Room for seven characters and the terminator; the callers here ask for at most four. */
    OpcUa_CharA piece[8];

    memcpy(piece, szText + nStart, nLength);
    piece[nLength] = '\0';
    return OpcUa_P_CharAToInt(piece);
}

static OpcUa_Boolean OpcUa_P_DateTime_IsLeapYear(OpcUa_Int32 iYear)
{
    return (iYear % 4 == 0 && iYear % 100 != 0) || iYear % 400 == 0;
}

/* iMonth must be 1 to 12 because it indexes the table; the parser tests the month before it calls
   this. */
static OpcUa_Int32 OpcUa_P_DateTime_DaysInMonth(OpcUa_Int32 iYear, OpcUa_Int32 iMonth)
{
    static const OpcUa_Int32 aDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return iMonth == 2 && OpcUa_P_DateTime_IsLeapYear(iYear) ? 29 : aDays[iMonth - 1];
}

/* Moves a calendar date one day forward or back. */
static OpcUa_Void OpcUa_P_DateTime_MoveDay(OpcUa_Int32* piYear, OpcUa_Int32* piMonth, OpcUa_Int32* piDay, OpcUa_Boolean bForward)
{
    if (bForward)
    {
        if (*piDay < OpcUa_P_DateTime_DaysInMonth(*piYear, *piMonth))
        {
            ++*piDay;
            return;
        }
        *piDay = 1;
        if (++*piMonth > 12)
        {
            *piMonth = 1;
            ++*piYear;
        }
        return;
    }
    if (*piDay > 1)
    {
        --*piDay;
        return;
    }
    /* Month and year step back first, since the new day is the length of the month arrived at: 1
       March 2024 becomes 29 February, 1 January becomes 31 December of the year before. */
    if (--*piMonth < 1)
    {
        *piMonth = 12;
        --*piYear;
    }
    *piDay = OpcUa_P_DateTime_DaysInMonth(*piYear, *piMonth);
}

OpcUa_StatusCode OpcUa_P_DateTime_GetDateTimeFromString(const OpcUa_CharA* szText, OpcUa_DateTime* pDateTime)
{
    OpcUa_Size nLength = 0;
    OpcUa_Size nZone = 0;
    OpcUa_Size nDigit = 0;
    OpcUa_Int32 iYear, iMonth, iDay, iHour, iMinute, iSecond;
    OpcUa_Int32 iMilliseconds = 0;
    OpcUa_Int32 iOffset = 0;
    OpcUa_Int32 iScale = 100;
    struct tm calendar;
    time_t noon = 0;
    OpcUa_Int64 iSeconds = 0;
    OpcUa_Int64 iTicks = 0;

    if (szText == OpcUa_Null || pDateTime == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Reading stops one character past the limit, which is enough to tell that a text is too long.
       The minimum of 20 makes the fixed positions up to index 19 readable. */
    nLength = strnlen(szText, OPCUA_P_DATETIME_TEXT_MAX_LENGTH + 1);
    if (nLength < OPCUA_P_DATETIME_TEXT_MIN_LENGTH || nLength > OPCUA_P_DATETIME_TEXT_MAX_LENGTH
        || szText[4] != '-' || szText[7] != '-' || (szText[10] != 'T' && szText[10] != 't')
        || szText[13] != ':' || szText[16] != ':')
    {
        return OpcUa_BadSyntaxError;
    }

    iYear = OpcUa_P_DateTime_ReadNumber(szText, 0, 4);
    iMonth = OpcUa_P_DateTime_ReadNumber(szText, 5, 2);
    iDay = OpcUa_P_DateTime_ReadNumber(szText, 8, 2);
    iHour = OpcUa_P_DateTime_ReadNumber(szText, 11, 2);
    iMinute = OpcUa_P_DateTime_ReadNumber(szText, 14, 2);
    iSecond = OpcUa_P_DateTime_ReadNumber(szText, 17, 2);
    /* A day the month does not have (30 February) is no date at all. */
    if (iYear < 1601 || iYear > 9999 || iMonth < 1 || iMonth > 12 || iDay < 1
        || iDay > OpcUa_P_DateTime_DaysInMonth(iYear, iMonth) || iHour < 0 || iHour > 23 || iMinute < 0
        || iMinute > 59 || iSecond < 0 || iSecond > 59)
    {
        return OpcUa_BadOutOfRange;
    }

    /* Index 19 is the first character after the seconds. The first zone mark found ends the
       fraction, and a text without one is refused. */
    for (nZone = 19; nZone < nLength; ++nZone)
    {
        if (strchr("Zz+-", szText[nZone]) != OpcUa_Null)
        {
            break;
        }
    }
    if (nZone == nLength)
    {
        return OpcUa_BadSyntaxError;
    }

    /* A left-aligned fraction: ".5" is 500 ms, digits after the third are cut. */
    if (szText[19] == '.')
    {
        for (nDigit = 20; nDigit < nZone && nDigit < 23; ++nDigit)
        {
            if (szText[nDigit] < '0' || szText[nDigit] > '9')
            {
                break;
            }
            /* ".25Z" adds 2 * 100, then 5 * 10, giving 250. */
            iMilliseconds += (szText[nDigit] - '0') * iScale;
            iScale /= 10;
        }
    }

    if (szText[nZone] == '+' || szText[nZone] == '-')
    {
        /* The sign and two hour digits; minutes after them are ignored. */
        iOffset = OpcUa_P_DateTime_ReadNumber(szText, nZone, nLength - nZone < 3 ? nLength - nZone : 3);
        if (iOffset < -OPCUA_P_DATETIME_MAX_OFFSET_HOURS || iOffset > OPCUA_P_DATETIME_MAX_OFFSET_HOURS)
        {
            return OpcUa_BadOutOfRange;
        }
    }

    /* UTC is local time minus the offset. With hours 0 to 23 and offsets of at most 12 the result
       is -12 to 35, so one day's move is enough. 2024-03-01T01:00:00+02:00 gives hour -1, which
       becomes 23:00 on 29 February. */
    iHour -= iOffset;
    if (iHour >= 24)
    {
        iHour -= 24;
        OpcUa_P_DateTime_MoveDay(&iYear, &iMonth, &iDay, OpcUa_True);
    }
    else if (iHour < 0)
    {
        iHour += 24;
        OpcUa_P_DateTime_MoveDay(&iYear, &iMonth, &iDay, OpcUa_False);
    }

    /* Noon keeps -1 free as the error. */
    memset(&calendar, 0, sizeof(calendar));
    calendar.tm_year = iYear - 1900;
    calendar.tm_mon = iMonth - 1;
    calendar.tm_mday = iDay;
    calendar.tm_hour = 12;
    /* timegm reads the fields as UTC; mktime would apply the machine's time zone. */
    noon = timegm(&calendar);
    if (noon == (time_t)-1)
    {
        return OpcUa_BadOutOfRange;
    }
    /* Takes noon back to midnight, then adds the time of day. 1970-01-01T00:00:01Z gives 43200 -
       43200 + 1 = 1. */
    iSeconds = (OpcUa_Int64)noon - 12 * 3600 + iHour * 3600 + iMinute * 60 + iSecond;
    /* Signed arithmetic lets a date before 1601 show up as negative. Year 9999 needs about 2.65e18
       ticks, well within 64 bits. */
    iTicks = (iSeconds + OPCUA_P_DATETIME_SECONDS_TO_EPOCH) * (OpcUa_Int64)OpcUa_P_DateTime_TicksPerSecond
           + iMilliseconds * (OpcUa_Int64)OPCUA_P_DATETIME_TICKS_PER_MILLISECOND;
    /* An offset can move 1601-01-01 before the first DateTime. */
    if (iTicks < 0)
    {
        return OpcUa_BadOutOfRange;
    }
    *pDateTime = OpcUa_P_DateTime_FromUInt64((OpcUa_UInt64)iTicks);
    return OpcUa_Good;
}

/* Gives -1, 0 or 1. A null pointer sorts before any date, and two nulls are equal. */
OpcUa_Int32 OpcUa_P_DateTime_Compare(const OpcUa_DateTime* pA, const OpcUa_DateTime* pB)
{
    OpcUa_UInt64 uA = 0;
    OpcUa_UInt64 uB = 0;

    if (pA == pB)
    {
        return 0;
    }
    if (pA == OpcUa_Null || pB == OpcUa_Null)
    {
        return pA == OpcUa_Null ? -1 : 1;
    }
    uA = OpcUa_P_DateTime_ToUInt64(*pA);
    uB = OpcUa_P_DateTime_ToUInt64(*pB);
    return uA < uB ? -1 : (uA > uB ? 1 : 0);
}

/* Both times are unsigned, so the order is tested before subtracting; otherwise a reversed pair
   would wrap to a huge value. Equal times give 0, and a reversed pair fails with the output set to
   0. */
OpcUa_StatusCode OpcUa_P_GetDateTimeDiff(OpcUa_DateTime from, OpcUa_DateTime to, OpcUa_UInt64* pDifference)
{
    OpcUa_UInt64 uFrom = OpcUa_P_DateTime_ToUInt64(from);
    OpcUa_UInt64 uTo = OpcUa_P_DateTime_ToUInt64(to);

    if (pDifference == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *pDifference = 0;
    if (uTo < uFrom)
    {
        return OpcUa_BadInvalidArgument;
    }
    *pDifference = uTo - uFrom;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_P_GetDateTimeDiffInSeconds32(OpcUa_DateTime from, OpcUa_DateTime to, OpcUa_UInt32* pSeconds)
{
    OpcUa_UInt64 uDifference = 0;
    OpcUa_UInt64 uSeconds = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSeconds == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *pSeconds = 0;
    uStatus = OpcUa_P_GetDateTimeDiff(from, to, &uDifference);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Rounded to the nearest second without the sum overflowing. */
    uSeconds = uDifference / OpcUa_P_DateTime_TicksPerSecond
             + (uDifference % OpcUa_P_DateTime_TicksPerSecond >= OpcUa_P_DateTime_TicksPerSecond / 2 ? 1 : 0);
    /* 32 bits hold about 136 years of seconds. The test follows the rounding, so a value rounded
       up past the limit is refused too. */
    if (uSeconds > OpcUa_UInt32_Max)
    {
        return OpcUa_BadOutOfRange;
    }
    *pSeconds = (OpcUa_UInt32)uSeconds;
    return OpcUa_Good;
}
