#include "qvofilelogger.h"
#include "qvooutputmodel.h"
#include "qvosavefile.h"
#include "waituntil.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
QStringList texts(const QvoOutputModel& model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 0).data().toString();
    return result;
}

QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The file reaches content, the test's events turning meanwhile: lines are
// written in blocks, what is left of one a moment later.
bool fileBecomes(const QString& path, const QByteArray& content)
{
    return kelvo::waitUntil([&] { return fileContent(path) == content; }, kelvo::kWaitDeadline,
                            [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

// The write system calls the process made so far.
qint64 writeCalls()
{
    const QByteArray io = fileContent(QStringLiteral("/proc/self/io"));
    const int at = io.indexOf("syscw: ");
    return at < 0 ? -1 : io.mid(at + 7, io.indexOf('\n', at) - at - 7).toLongLong();
}
} // namespace

TEST(OutputModel, SeverityColours)
{
    QvoOutputModel model(nullptr);
    QAbstractItemModelTester tester(&model);
    const struct
    {
        int severity;
        QColor colour;
    } cases[] = {
        {QvoOutputWidget::Normal, Qt::black},
        {QvoOutputWidget::Warning, QColor(255, 100, 0, 255)},
        {QvoOutputWidget::Error, Qt::red},
        {7, Qt::black},
    };
    for (const auto& c : cases)
        model.addOutput(QString::number(c.severity), static_cast<QvoOutputWidget::Severity>(c.severity));
    model.flushPending();
    ASSERT_EQ(model.rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(cases[row].severity);
        EXPECT_EQ(model.index(row, 0).data(Qt::ForegroundRole).value<QBrush>().color(), cases[row].colour);
        EXPECT_FALSE(model.index(row, 0).data(Qt::BackgroundRole).isValid());
    }
    EXPECT_EQ(model.columnCount(), 1);
}

TEST(OutputModel, ALoweredMaximumTrimsWithoutNewLines)
{
    QvoOutputModel model(nullptr);
    QAbstractItemModelTester tester(&model);
    for (const char* text : {"a", "b", "c", "d"})
        model.addOutput(text, QvoOutputWidget::Normal);
    model.flushPending();
    model.setMaxEntries(2);
    model.flushPending();
    EXPECT_EQ(texts(model), (QStringList{"c", "d"}));
}

TEST(OutputModel, MoreLinesThanTheMaximumShowTheNewest)
{
    QvoOutputModel model(nullptr);
    model.setMaxEntries(2);
    for (const char* text : {"a", "b", "c", "d", "e"})
        model.addOutput(text, QvoOutputWidget::Normal);
    model.flushPending();
    EXPECT_EQ(texts(model), (QStringList{"d", "e"}));
}

// A script prints short lines without letting the batches come, as Script
// Output hands them on: they go on in blocks, not one at a time, every line
// once and in order, and they become rows before the pending ones weigh
// more than a batch may, though no single line reaches that.
TEST(OutputModel, ShortLinesHandedOnGoOnInBlocksAndBecomeRowsInTime)
{
    const qint64 tellPast = QvoOutputWidget::HandOnBytes;
    const qint64 movePast = QvoOutputWidget::MaxPendingBytes;
    QvoOutputModel model(nullptr);
    model.setMaxEntries(1000000);
    QStringList told;
    int tells = 0;
    QObject::connect(&model, &QvoOutputModel::sigBatchArrived, [&](const QStringList& lines) {
        told += lines;
        ++tells;
    });
    const int lines = 100000;
    const qint64 lineBytes = QvoOutputEntry(QStringLiteral("line 99999"), QvoOutputWidget::Normal).bytes();
    qint64 mostPending = 0;
    for (int i = 0; i < lines; ++i) {
        model.addOutput(QStringLiteral("line %1").arg(i, 5, 10, QLatin1Char('0')), QvoOutputWidget::Normal);
        model.handOnPending(tellPast, movePast);
        mostPending = std::max(mostPending, (i + 1 - model.rowCount()) * lineBytes);
    }
    EXPECT_LE(mostPending, movePast + tellPast);
    EXPECT_GT(model.rowCount(), lines / 2);
    EXPECT_LE(tells, lines * lineBytes / tellPast + 1);
    model.flushPending();
    ASSERT_EQ(told.size(), lines);
    for (int i = 0; i < lines; ++i)
        ASSERT_EQ(told.at(i), QStringLiteral("line %1").arg(i, 5, 10, QLatin1Char('0')));
    EXPECT_EQ(model.rowCount(), lines);
}

TEST(FileLogger, WritesEveryLineInOrderAlsoThoseTheViewDrops)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("output.txt");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content\n");
    old.close();

    QvoOutputModel model(nullptr);
    model.setMaxEntries(2);
    QvoFileLogger logger(path, &model, nullptr);
    ASSERT_TRUE(logger.isOpen());
    EXPECT_EQ(fileContent(path), QByteArray());

    for (const char* text : {"one", "two", "three"})
        model.addOutput(text, QvoOutputWidget::Normal);
    model.flushPending();
    EXPECT_TRUE(fileBecomes(path, "one\ntwo\nthree\n")) << fileContent(path).toStdString();

    model.clear();
    model.addOutput("four", QvoOutputWidget::Error);
    model.addOutput("f\xc3\xbcnf", QvoOutputWidget::Warning);
    model.flushPending();
    EXPECT_EQ(texts(model), (QStringList{"four", QString::fromUtf8("f\xc3\xbcnf")}));
    EXPECT_TRUE(fileBecomes(path, "one\ntwo\nthree\nfour\nf\xc3\xbcnf\n")) << fileContent(path).toStdString();
}

// A script prints without letting events come: each line is handed on as it
// is printed. Into a regular file or a named pipe's reader, hidden (a reader
// waited for as long as it takes) or in a window someone sees, the lines
// arrive whole and in order, in blocks, not a write each; the last ones
// follow without a further line.
TEST(FileLogger, LinesHandedOnOneAtATimeAreWrittenInBlocks)
{
    const int lines = 20000;
    QByteArray expected;
    for (int i = 0; i < lines; ++i)
        expected += "line " + QByteArray::number(i) + '\n';
    for (const bool pipe : {false, true}) {
        for (const int stalledWait : {0, QvoShownStalledReaderWait}) {
            SCOPED_TRACE(std::string(pipe ? "named pipe" : "file") + (stalledWait > 0 ? ", shown" : ", hidden"));
            qvoSetStalledReaderWait(stalledWait);
            QTemporaryDir dir;
            const QString path = dir.filePath("output");
            int readEnd = -1;
            if (pipe) {
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << std::strerror(errno);
                readEnd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(readEnd, 0) << std::strerror(errno);
            }
            // As cat reads: whatever is there, at once.
            QByteArray received;
            std::atomic<bool> done{false};
            std::thread reader([&] {
                while (pipe && !done) {
                    pollfd ready = {readEnd, POLLIN, 0};
                    char buffer[65536];
                    const ssize_t got = ::poll(&ready, 1, 20) > 0 ? ::read(readEnd, buffer, sizeof buffer) : 0;
                    if (got > 0)
                        received.append(buffer, int(got));
                }
            });
            {
                QvoOutputModel model(nullptr);
                QvoFileLogger logger(path, &model, nullptr);
                ASSERT_TRUE(logger.isOpen());
                const qint64 before = writeCalls();
                for (int i = 0; i < lines; ++i) {
                    model.addOutput(QStringLiteral("line %1").arg(i), QvoOutputWidget::Normal);
                    model.handOnPending(0, qint64(1) << 40);
                }
                const qint64 calls = writeCalls() - before;
                EXPECT_LT(calls, lines / 100);
                if (pipe)
                    EXPECT_TRUE(kelvo::waitUntil([&] { return logger.backlog() == 0; }, kelvo::kWaitDeadline,
                                                 [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }));
                else
                    EXPECT_TRUE(fileBecomes(path, expected));
            }
            done = true;
            reader.join();
            if (pipe) {
                char buffer[65536];
                for (ssize_t got; (got = ::read(readEnd, buffer, sizeof buffer)) > 0;)
                    received.append(buffer, int(got));
                ::close(readEnd);
                EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size();
            }
        }
    }
    qvoSetStalledReaderWait(0);
}

// A file that cannot be opened, or written once open, is named in the
// problem the run reports; the view goes on showing the lines.
TEST(FileLogger, AFileThatCannotBeWrittenIsNamedAndLeftAlone)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing/folder/output.txt");
    const struct
    {
        QString path;
        bool opens;
    } cases[] = {{missing, false}, {QStringLiteral("/dev/full"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        if (c.opens && !QFile::exists(c.path))
            continue;
        QvoOutputModel model(nullptr);
        QvoFileLogger logger(c.path, &model, nullptr);
        EXPECT_EQ(logger.isOpen(), c.opens);
        model.addOutput("line", QvoOutputWidget::Normal);
        model.flushPending();
        // A device is written by a thread of its own.
        logger.waitUntilWritten();
        EXPECT_FALSE(logger.isOpen());
        EXPECT_TRUE(logger.problem().startsWith(QStringLiteral("Cannot write the Script Output file \"%1\": ").arg(c.path)))
            << logger.problem().toStdString();
        EXPECT_EQ(texts(model), QStringList{"line"});
    }
    EXPECT_FALSE(QFile::exists(missing));
}
