/*
 * Gives local times with a fixed UTC offset, looking the offset up once per minute and thread.
 */
#include "qvolocalclock.h"

#include <limits>

QDateTime QvoLocalClock::now()
{
    return at(QDateTime::currentMSecsSinceEpoch());
}

QDateTime QvoLocalClock::at(qint64 msecsSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC, offsetFromUtc(msecsSinceEpoch));
}

int QvoLocalClock::offsetFromUtc(qint64 msecsSinceEpoch)
{
    // No minute can equal this start value, so a thread's first call does the lookup.
    thread_local qint64 cachedMinute = std::numeric_limits<qint64>::min();
    thread_local int cachedOffset = 0;
    // Rounds down before 1970 too: -1 ms gives minute -1, where plain division would give 0.
    const qint64 minute = msecsSinceEpoch >= 0 ? msecsSinceEpoch / 60000 : (msecsSinceEpoch - 59999) / 60000;
    if (minute != cachedMinute) {
        cachedOffset = QDateTime::fromMSecsSinceEpoch(minute * 60000).offsetFromUtc();
        cachedMinute = minute;
    }
    return cachedOffset;
}
