/*
 * Checks a log model that collects entries as pending and turns them into rows in batches, through
 * the public model interface alone. Entries go in through addLog, and rows appear once
 * flushPending, or the model's own timer, has moved them, so tests flush before they look at rows.
 * Limits on rows and bytes are applied as a batch moves, and save writes the rows shown. A save
 * that fails reports back as a new log entry, which is itself pending until the next flush. Each
 * test builds its own model, so no log state passes between them.
 */
#include "qvologmodel.h"
#include "eventwait.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Column 2 holds the message text. Only rows are read, so entries still pending are missing from
// the result.
QStringList messages(const QvoLogModel& model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 2).data().toString();
    return result;
}

// Leaves the entries pending; the caller flushes when it wants them as rows.
void addAll(QvoLogModel& model, const QStringList& texts, QvoLogLevel level = Info)
{
    for (const QString& text : texts)
        model.addLog(level, text);
}
} // namespace

TEST(LogModel, EntriesBelowTheLevelAreNeverKept)
{
    QvoLogModel model(100, Info, nullptr);
    QAbstractItemModelTester tester(&model);
    model.addLog(Function, "below");
    model.addLog(Info, "at");
    // 40 is a value without a named level. It counts by its number, and since that is not below
    // Info the entry is kept.
    model.addLog(static_cast<QvoLogLevel>(40), "between");
    model.addLog(Error, "above");
    // The level is opened up before the flush on purpose: "below" stays out, which shows that the
    // level is applied when an entry is added, not when it becomes a row.
    model.setLevel(All);
    model.flushPending();
    EXPECT_EQ(messages(model), (QStringList{"at", "between", "above"}));
}

TEST(LogModel, ABatchKeepsTheNewestEntriesWithinTheMaximum)
{
    const struct
    {
        const char* name;
        QStringList shown;
        QStringList added;
        QStringList after;
        int removed; // rows taken out in the one removal announcement
    } cases[] = {
        {"more new entries than the maximum", {"o1", "o2", "o3"}, {"n1", "n2", "n3", "n4", "n5"}, {"n3", "n4", "n5"}, 3},
        {"the oldest shown entry makes room", {"o1", "o2"}, {"n1", "n2"}, {"o2", "n1", "n2"}, 1},
        {"room for everything", {"o1"}, {"n1", "n2"}, {"o1", "n1", "n2"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvoLogModel model(3, Info, nullptr);
        QAbstractItemModelTester tester(&model);
        addAll(model, c.shown);
        model.flushPending();
        // The spies start after the first flush, so they count only what the second batch
        // announces.
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy insertions(&model, &QAbstractItemModel::rowsInserted);
        addAll(model, c.added);
        model.flushPending();
        EXPECT_EQ(messages(model), c.after);
        // An assertion that ends the test, because the next check reads the first recorded signal
        // and needs it to exist.
        ASSERT_EQ(removals.count(), c.removed ? 1 : 0);
        // Argument 2 of rowsRemoved is the last row removed. Removal starts at row 0, so with two
        // rows shown, two added and a maximum of 3, one row goes and the last index is 0.
        if (c.removed)
            EXPECT_EQ(removals.at(0).at(2).toInt(), c.removed - 1);
        // New entries that would not fit are dropped before they become rows: five added to a
        // maximum of 3 still give one insertion.
        EXPECT_EQ(insertions.count(), 1);
    }
}

TEST(LogModel, ALoweredMaximumWaitsForTheNextEntry)
{
    QvoLogModel model(10, Info, nullptr);
    addAll(model, {"a", "b", "c", "d", "e"});
    model.flushPending();
    model.setMaxEntries(2);
    // With nothing pending this flush trims nothing, so all five rows stay. The next entry makes
    // six, and four go to leave "e" and "f".
    model.flushPending();
    EXPECT_EQ(model.rowCount(), 5);
    model.addLog(Info, "f");
    model.flushPending();
    EXPECT_EQ(messages(model), (QStringList{"e", "f"}));
}

// Rows as long as a peer's words may make them (4,096 bytes of a reason
// and the line around it) are bounded in bytes as well as in number: the
// oldest go, in the batch that brings the new ones or a later one, the
// newest stays, and a clear starts the count again.
TEST(LogModel, LongRowsAreKeptWithinTheMostBytesAsWellAsTheMostRows)
{
    const QString longRow = QString(4200, QLatin1Char('R'));
    // Counts the message text alone, at two bytes for each UTF-16 unit of a QString.
    const auto keptBytes = [](const QvoLogModel& model) {
        qint64 bytes = 0;
        for (const QString& message : messages(model))
            bytes += qint64(message.size()) * 2;
        return bytes;
    };
    // A round adds exactly 10000 rows, which the maximum allows, so any row that goes missing was
    // dropped for its bytes.
    QvoLogModel model(10000, Info, nullptr);
    QAbstractItemModelTester tester(&model);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first" : "after a clear");
        for (int batch = 0; batch < 10; ++batch) {
            for (int i = 0; i < 1000; ++i)
                model.addLog(Info, longRow + QString::number(batch * 1000 + i));
            model.flushPending();
            EXPECT_LE(keptBytes(model), QvoLogModel::MaxBytes);
        }
        const QStringList kept = messages(model);
        // The lower bound catches trimming that takes too much. In the second round it would also
        // fail if bytes counted before the clear were still held against the new rows.
        EXPECT_GT(keptBytes(model), QvoLogModel::MaxBytes * 9 / 10);
        EXPECT_EQ(kept.last(), longRow + QStringLiteral("9999"));
        // The kept rows must be an unbroken run up to 9999: if 100 were kept, the first would be
        // number 9900.
        EXPECT_EQ(kept.first(), longRow + QString::number(10000 - kept.size()));
        model.clear();
    }
    // One row past the bound alone is still shown, and short rows keep to
    // the number.
    model.addLog(Info, QString(int(QvoLogModel::MaxBytes / 2) + 1, QLatin1Char('R')));
    model.flushPending();
    // MaxBytes / 2 + 1 characters take two bytes each, so this single row is just over the bound.
    EXPECT_EQ(model.rowCount(), 1);
    // Together with the long row there are 10002 entries for 10000 places, so the long row and
    // "row 0" go.
    for (int i = 0; i < 10001; ++i)
        model.addLog(Info, QStringLiteral("row %1").arg(i));
    model.flushPending();
    EXPECT_EQ(model.rowCount(), 10000);
    EXPECT_EQ(messages(model).first(), QStringLiteral("row 1"));
}

TEST(LogModel, ClearingKeepsWhatIsStillPending)
{
    QvoLogModel model(10, Info, nullptr);
    model.addLog(Info, "shown");
    model.flushPending();
    model.addLog(Info, "pending");
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Clearing announces one reset and empties the rows, but leaves the pending entry for the next
    // flush.
    model.clear();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    model.flushPending();
    EXPECT_EQ(messages(model), QStringList{"pending"});
}

TEST(LogModel, TheTimerMovesEntriesIntoTheView)
{
    QvoLogModel model(10, Info, nullptr);
    model.addLog(Info, "late");
    // Nothing here calls flushPending, so the row can come only from the model itself while events
    // turn.
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return model.rowCount() == 1; }));
}

TEST(LogModel, EntriesFromManyThreadsAllArrive)
{
    QvoLogModel model(100000, Info, nullptr);
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it; the model can be captured
        // by reference because the threads are waited for before it goes out of scope.
        threads << QThread::create([&model, t] {
            for (int i = 0; i < 1000; ++i)
                model.addLog(Info, QStringLiteral("%1/%2").arg(t).arg(i));
        });
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        // A QThread must not be deleted while it runs. Once all have been waited for, every entry
        // has been added, and one flush is enough to show them.
        thread->wait();
        delete thread;
    }
    model.flushPending();
    EXPECT_EQ(model.rowCount(), 4000);
}

TEST(LogModel, RowsShowTimeLevelAndMessageInTheirColours)
{
    QvoLogModel model(10, All, nullptr);
    QAbstractItemModelTester tester(&model);
    const struct
    {
        int level;
        const char* name;
        QVariant background;
        QVariant foreground;
    } cases[] = {
        {Info, "Info", QVariant(), QVariant()},
        {Warning, "Warning", QBrush(Qt::yellow), QVariant()},
        {Error, "Error", QBrush(Qt::red), QBrush(Qt::white)},
        {40, "", QVariant(), QVariant()},
        {Paranoid, "Paranoid", QVariant(), QVariant()},
    };
    for (const auto& c : cases)
        model.addLog(static_cast<QvoLogLevel>(c.level), QStringLiteral("message %1").arg(c.level));
    model.flushPending();
    // Rows follow the order of adding, so the row number also picks the expected case.
    for (int row = 0; row < model.rowCount(); ++row) {
        SCOPED_TRACE(cases[row].level);
        const QDateTime time =
            QDateTime::fromString(model.index(row, 0).data().toString(), QLatin1String(QvoLogModel::TimeFormat));
        EXPECT_TRUE(time.isValid());
        // A minute's tolerance leaves room for a slow run and for the format's rounding.
        EXPECT_LE(qAbs(time.secsTo(QDateTime::currentDateTime())), 60);
        EXPECT_EQ(model.index(row, 1).data().toString(), QLatin1String(cases[row].name));
        EXPECT_EQ(model.index(row, 2).data(Qt::EditRole).toString(), QStringLiteral("message %1").arg(cases[row].level));
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(model.index(row, column).data(Qt::BackgroundRole), cases[row].background);
            EXPECT_EQ(model.index(row, column).data(Qt::ForegroundRole), cases[row].foreground);
        }
        // The message cell reports itself editable, yet setData refuses the new text.
        EXPECT_TRUE(model.flags(model.index(row, 2)) & Qt::ItemIsEditable);
        EXPECT_FALSE(model.setData(model.index(row, 2), "typed"));
    }
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Timestamp"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Level"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Message"));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
}

TEST(LogModel, SavesTheShownEntriesAsText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("trace.log");
    QvoLogModel model(10, All, nullptr);
    model.addLog(Error, "broken");
    model.addLog(static_cast<QvoLogLevel>(40), "unnamed");
    model.addLog(Paranoid, "exact");
    model.flushPending();
    // Added after the flush, so it must not appear in the saved file.
    model.addLog(Info, "still pending");
    model.save(path);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QTextStream(&file).readAll().split('\n');
    // Three lines, each ended by a newline, split into four parts, the last one empty.
    ASSERT_EQ(lines.size(), 4);
    const QString time = model.index(0, 0).data().toString();
    // After the time and a space the level name is right-aligned to eight characters: "Error" gets
    // three more spaces, "Paranoid" none, and a level without a name leaves the field blank.
    EXPECT_EQ(lines.at(0), time + "    Error - broken");
    EXPECT_EQ(lines.at(1), model.index(1, 0).data().toString() + "          - unnamed");
    EXPECT_EQ(lines.at(2), model.index(2, 0).data().toString() + " Paranoid - exact");
    EXPECT_EQ(lines.at(3), QString());
}

TEST(LogModel, AFileThatCannotBeWrittenIsReportedInTheLog)
{
    QTemporaryDir dir;
    QvoLogModel model(10, Info, nullptr);
    const QString missing = dir.filePath("no/such/folder/trace.log");
    model.save(missing);
    // The failed save adds its error as a pending entry, so it needs a flush to become a row.
    model.flushPending();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("Error"));
    EXPECT_EQ(model.index(0, 2).data().toString(),
              QStringLiteral("QvoLogModel: Could not open %1 to save trace.").arg(missing));
}

TEST(LogModel, AWriteThatFailsAtTheEndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("trace.log");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old trace\n");
    old.close();

    QvoLogModel model(100, Info, nullptr);
    for (int i = 0; i < 20; ++i)
        model.addLog(Info, QStringLiteral("entry %1").arg(i));
    model.flushPending();
    // Every byte past a small size is refused, as on a full disk; the text
    // is small enough to sit in the file's buffer until the end.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ ends the process by default. While it is ignored, a write past the limit fails with
    // an error that save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards. Twenty lines
    // of at least 19 characters are well past 64 bytes.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    model.save(path);
    // The limit holds for the whole process, so it is lifted before anything else writes to a
    // file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old trace\n"));
    model.flushPending();
    EXPECT_EQ(messages(model).last(), QStringLiteral("QvoLogModel: Could not write %1 to save trace.").arg(path));
}

// Saved onto a named pipe, the trace reaches the pipe's reader and the pipe
// stays a pipe: it is written in place, not replaced by a new file.
TEST(LogModel, SavedOntoANamedPipeItsReaderGetsTheLines)
{
    QTemporaryDir dir;
    const QByteArray pipe = QFile::encodeName(dir.filePath("trace.pipe"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    // Open before the save, which waits for a reader; the lines are few
    // enough to wait in the pipe until they are read.
    const int reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK);
    // With O_NONBLOCK a read-only open of a pipe returns at once although no writer is there yet.
    ASSERT_GE(reader, 0);
    QvoLogModel model(10, Info, nullptr);
    addAll(model, {"first", "second"});
    model.flushPending();
    model.save(QFile::decodeName(pipe));

    QByteArray received(4096, '\0');
    const ssize_t got = ::read(reader, received.data(), size_t(received.size()));
    ::close(reader);
    // A failed or empty read leaves an empty array, so the line count below fails rather than
    // comparing filler bytes.
    received.truncate(got > 0 ? int(got) : 0);
    const QList<QByteArray> lines = received.split('\n');
    ASSERT_EQ(lines.size(), 3) << received.toStdString();
    EXPECT_TRUE(lines.at(0).endsWith("    Info - first")) << received.toStdString();
    EXPECT_TRUE(lines.at(1).endsWith("    Info - second")) << received.toStdString();
    struct stat status = {};
    ASSERT_EQ(::lstat(pipe.constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    // QDir::System makes the listing include pipes. The pipe as the sole entry shows that no
    // temporary file was left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"trace.pipe"});
}
