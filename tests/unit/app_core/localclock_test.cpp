// The clock that stamps log lines and trace rows: the same local time, to
// the millisecond and in the same text, as asking the system each time,
// on both sides of every change of offset, on any thread.
#include "localzone.h"
#include "qvolocalclock.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
const QString Format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

// What the system says when asked at each call.
QString systemText(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(Format);
}
} // namespace

// Zones with daylight saving time (one by half an hour, one south of the
// equator), odd offsets and none; each change of 2026 and the moments
// around it.
TEST(LocalClock, GivesTheSystemsLocalTimeAroundEveryChangeOfOffset)
{
    const char* const zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "America/St_Johns",
                                 "Asia/Kathmandu", "UTC"};
    const qint64 around[] = {-3600001, -60001, -60000, -59999, -1001, -1, 0, 1, 999, 59999, 60000, 61001, 3600000};
    const QDateTime from(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC);
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        const QTimeZone::OffsetDataList changes = QTimeZone(zone).transitions(from, to);
        if (QByteArray(zone) != "UTC" && QByteArray(zone) != "Asia/Kathmandu")
            ASSERT_EQ(changes.size(), 2) << "the zone's data is missing";
        std::vector<qint64> moments{from.toMSecsSinceEpoch(), QDateTime(QDate(2026, 7, 1), QTime(12, 0, 0, 5), Qt::UTC).toMSecsSinceEpoch()};
        for (const QTimeZone::OffsetData& change : changes) {
            for (qint64 step : around)
                moments.push_back(change.atUtc.toMSecsSinceEpoch() + step);
        }
        kelvo::LocalZone local(zone);
        kelvo::onFreshThread([&moments] {
            for (qint64 moment : moments) {
                SCOPED_TRACE(moment);
                const QDateTime clock = QvoLocalClock::at(moment);
                EXPECT_EQ(clock.toMSecsSinceEpoch(), moment);
                EXPECT_EQ(clock.offsetFromUtc(), QDateTime::fromMSecsSinceEpoch(moment).offsetFromUtc());
                EXPECT_EQ(clock.toString(Format), systemText(moment));
            }
        });
    }
}

// Several threads at once, as the proxy's stamp rows: each stamp is the
// moment it was asked for, in the system's local text.
TEST(LocalClock, NowIsTheMomentOfTheCallOnEveryThread)
{
    for (const char* zone : {"Europe/Berlin", "America/St_Johns", "UTC0"}) {
        SCOPED_TRACE(zone);
        kelvo::LocalZone local(zone);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([] {
                for (int i = 0; i < 500; ++i) {
                    const qint64 before = QDateTime::currentMSecsSinceEpoch();
                    const QDateTime now = QvoLocalClock::now();
                    const qint64 after = QDateTime::currentMSecsSinceEpoch();
                    const qint64 moment = now.toMSecsSinceEpoch();
                    EXPECT_GE(moment, before);
                    EXPECT_LE(moment, after);
                    EXPECT_EQ(now.toString(Format), systemText(moment));
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
}
