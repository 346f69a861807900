// The Trace log's stamps: the local time of their moment in the text the
// log shows and saves, without reading the time zone again for each line.
#include "localzone.h"
#include "qvologmodel.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
const QString Format = QLatin1String(QvoLogModel::TimeFormat);
} // namespace

TEST(LogStamps, ShowAndSaveTheLocalTimeOfTheirMoment)
{
    kelvo::LocalZone zone("Europe/Berlin");
    QvoLogModel model(100, All, nullptr);
    qint64 before = 0;
    qint64 after = 0;
    kelvo::onFreshThread([&] {
        before = QDateTime::currentMSecsSinceEpoch();
        model.addLog(Info, QStringLiteral("stamped"));
        after = QDateTime::currentMSecsSinceEpoch();
    });
    model.flushPending();
    ASSERT_EQ(model.rowCount(), 1);
    const QString shown = model.index(0, 0).data().toString();
    EXPECT_TRUE(kelvo::localTexts(before, after, Format).contains(shown)) << shown.toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("trace.txt"));
    ASSERT_TRUE(model.save(file, nullptr));
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), shown + QStringLiteral("     Info - stamped\n"));
}

// A zone that changes between two lines of the same minute (here by
// setting TZ) shows in the lines of the next minute, not at once.
TEST(LogStamps, ReadTheZoneOnceAMinute)
{
    kelvo::LocalZone zone("UTC0");
    QStringList shown;
    kelvo::onFreshThread([&shown] {
        for (int attempt = 0; attempt < 5 && shown.isEmpty(); ++attempt) {
            kelvo::LocalZone::set("UTC0");
            QvoLogModel model(100, All, nullptr);
            const qint64 minute = QDateTime::currentMSecsSinceEpoch() / 60000;
            model.addLog(Info, QStringLiteral("first"));
            kelvo::LocalZone::set("JST-9");
            model.addLog(Info, QStringLiteral("second"));
            if (QDateTime::currentMSecsSinceEpoch() / 60000 != minute)
                continue;
            model.flushPending();
            for (int row = 0; row < model.rowCount(); ++row)
                shown << model.index(row, 0).data().toString();
        }
    });
    ASSERT_EQ(shown.size(), 2) << "no two lines within one minute";
    const QDateTime first = QDateTime::fromString(shown.at(0), Format);
    const QDateTime second = QDateTime::fromString(shown.at(1), Format);
    EXPECT_LT(qAbs(first.secsTo(second)), 60) << shown.join(QLatin1String(" / ")).toStdString();
}
