/* The stack's clock and calendar: DateTime is a count of 100-ns ticks since
 * 1601-01-01 00:00:00 UTC, 0 the minimum and all bits set the maximum. */
#ifndef OPCUA_P_DATETIME_H_
#define OPCUA_P_DATETIME_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

/* Ticks from 1601-01-01 to the Unix epoch 1970-01-01, and ticks per second. */
#define OpcUa_P_DateTime_UnixEpoch 116444736000000000ull
#define OpcUa_P_DateTime_TicksPerSecond 10000000ull

/* Size of the text form "YYYY-MM-DDThh:mm:ss.fffZ" with its terminating zero. */
#define OpcUa_P_DateTime_StringSize 25u

static inline OpcUa_UInt64 OpcUa_P_DateTime_ToUInt64(OpcUa_DateTime dateTime)
{
    return ((OpcUa_UInt64)dateTime.dwHighDateTime << 32) | dateTime.dwLowDateTime;
}

static inline OpcUa_DateTime OpcUa_P_DateTime_FromUInt64(OpcUa_UInt64 uTicks)
{
    OpcUa_DateTime dateTime;
    dateTime.dwLowDateTime = (OpcUa_UInt32)uTicks;
    dateTime.dwHighDateTime = (OpcUa_UInt32)(uTicks >> 32);
    return dateTime;
}

OpcUa_DateTime OpcUa_P_DateTime_UtcNow(OpcUa_Void);

/* Seconds and microseconds since 1970 from the system clock. */
OpcUa_StatusCode OpcUa_P_DateTime_GetTimeOfDay(OpcUa_TimeVal* pTimeVal);

/* Writes the ISO 8601 text "YYYY-MM-DDThh:mm:ss.fffZ" into a buffer of at
 * least OpcUa_P_DateTime_StringSize bytes. */
OpcUa_StatusCode OpcUa_P_DateTime_GetStringFromDateTime(OpcUa_DateTime dateTime,
                                                        OpcUa_StringA szBuffer,
                                                        OpcUa_Size nBufferLength);

/* Reads "YYYY-MM-DDThh:mm:ss[.fff](Z|+hh|-hh)", at most 50 characters; the
 * zone offset is whole hours within -12..12. */
OpcUa_StatusCode OpcUa_P_DateTime_GetDateTimeFromString(const OpcUa_CharA* szText, OpcUa_DateTime* pDateTime);

/* -1, 0 or 1 as a is earlier than, equal to or later than b; a null
 * DateTime sorts first. */
OpcUa_Int32 OpcUa_P_DateTime_Compare(const OpcUa_DateTime* pA, const OpcUa_DateTime* pB);

/* to - from in ticks; BadInvalidArgument when to is earlier than from. */
OpcUa_StatusCode OpcUa_P_GetDateTimeDiff(OpcUa_DateTime from, OpcUa_DateTime to, OpcUa_UInt64* pDifference);

/* to - from rounded to whole seconds; BadOutOfRange above 2^32 - 1. */
OpcUa_StatusCode OpcUa_P_GetDateTimeDiffInSeconds32(OpcUa_DateTime from, OpcUa_DateTime to, OpcUa_UInt32* pSeconds);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_DATETIME_H_ */
