#ifndef QVOLOCALCLOCK_H
#define QVOLOCALCLOCK_H

#include <QDateTime>

// The local time as log lines, trace rows and results show it, without
// asking the system for the time zone at each call: that reads the zone's
// file again each time. A local offset changes only at a whole minute, so a
// thread looks it up once for each minute it is asked about; a change of
// daylight saving time is met at its minute, a change of the system's zone
// within the minute. No locks: each thread keeps its own.
class QvoLocalClock
{
public:
    // Now at the local offset: formats as the local time does.
    static QDateTime now();
    // A time since the epoch at its local offset.
    static QDateTime at(qint64 msecsSinceEpoch);
    // The local offset from UTC in seconds at a time.
    static int offsetFromUtc(qint64 msecsSinceEpoch);
};

#endif // QVOLOCALCLOCK_H
