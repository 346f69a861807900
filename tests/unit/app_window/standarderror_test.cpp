#include "qvosavefile.h"
#include "qvostandarderror.h"
#include "waituntil.h"

#include <QDebug>

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// A thread that serves peers: says count lines of about 4 KB and returns.
// Without a writer, through error itself.
void sayFromAnotherThread(QvoStandardError& error, int first, int count,
                          void (*writer)(int i, const QString& line) = nullptr)
{
    std::thread([&error, first, count, writer] {
        const QString reason(4000, QLatin1Char('r'));
        for (int i = first; i < first + count; ++i) {
            const QString line = QStringLiteral("Error: peer %1: %2").arg(i).arg(reason);
            if (writer)
                writer(i, line);
            else
                error.say(line);
        }
    }).join();
}

// What a reader of standard error finally got: every line said is there,
// whole and in order, or counted in the note that stands where it was left
// out. Lines other than the peers' are the expected last one. The notes
// count as many as the results were told of, when that is given.
void expectEveryLineWrittenOrCounted(const std::string& read, int said, const QString& last, qint64 counted = -1)
{
    const QString text = QString::fromStdString(read);
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), last);
    const QRegularExpression note("^kelvo: (\\d+) lines were left out here: the program reading standard error "
                                  "took them too slowly$");
    const QRegularExpression peerLine("^Error: peer (\\d+): r{4000}$");
    int written = 0;
    int leftOut = 0;
    int next = 0;
    for (const QString& line : lines) {
        const QRegularExpressionMatch isNote = note.match(line);
        const QRegularExpressionMatch isPeer = peerLine.match(line);
        if (isNote.hasMatch()) {
            leftOut += isNote.captured(1).toInt();
        } else if (isPeer.hasMatch()) {
            EXPECT_GT(isPeer.captured(1).toInt() + 1, next) << "lines keep their order";
            next = isPeer.captured(1).toInt() + 1;
            ++written;
        } else {
            EXPECT_EQ(line, last) << "every line is whole";
        }
    }
    EXPECT_GT(leftOut, 0);
    EXPECT_EQ(written + leftOut, said) << "each line is written or counted as left out";
    if (counted >= 0)
        EXPECT_EQ(leftOut, counted) << "the results count the lines the notes on standard error count";
}
// Standard error as a pipe whose reader starts reading only when told.
class StalledPipe
{
public:
    StalledPipe()
    {
        EXPECT_EQ(::pipe2(m_ends, O_CLOEXEC), 0);
        m_reader = std::thread([this] {
            while (!m_reading && !m_done)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            char buffer[65536];
            ssize_t taken;
            while ((taken = ::read(m_ends[0], buffer, sizeof buffer)) > 0) {
                std::lock_guard<std::mutex> lock(m_readLock);
                m_read.append(buffer, size_t(taken));
            }
        });
    }

    int writeEnd() const { return m_ends[1]; }
    void startReading() { m_reading = true; }

    bool hasRead(const char* text)
    {
        std::lock_guard<std::mutex> lock(m_readLock);
        return m_read.find(text) != std::string::npos;
    }

    // Once its writer is gone: all it read.
    std::string finish()
    {
        m_done = true;
        ::close(m_ends[1]);
        m_reader.join();
        ::close(m_ends[0]);
        return m_read;
    }

private:
    int m_ends[2] = {-1, -1};
    std::string m_read;
    std::mutex m_readLock;
    std::atomic<bool> m_reading{false};
    std::atomic<bool> m_done{false};
    std::thread m_reader;
};
} // namespace

// Standard error is a pipe nobody reads: a thread that serves peers goes on
// at once, what waits stays within its bound, and the lines left out are
// counted for the results while the reader still takes nothing, each once.
// Once the pipe is read, every line said is there or counted in the note
// that stands where they were left out.
TEST(StandardError, APeersThreadNeverWaitsForItsReader)
{
    StalledPipe pipe;
    qint64 counted = 0;
    {
        QvoStandardError error(pipe.writeEnd());

        const int said = 2000; // 8 MB, far more than the pipe and the queue hold
        std::atomic<bool> returned{false};
        std::thread peer([&] {
            sayFromAnotherThread(error, 0, said);
            returned = true;
        });
        EXPECT_TRUE(kelvo::waitUntil([&] { return returned.load(); })) << "the peer's thread waited for the reader";
        peer.join();
        EXPECT_LE(error.held(), QvoStandardError::MaxHeld);
        counted = error.takeLeftOut();
        EXPECT_GT(counted, said / 2);
        EXPECT_EQ(error.takeLeftOut(), 0) << "counted once";

        // What the next run leaves out is its own.
        sayFromAnotherThread(error, said, 20);
        counted += error.takeLeftOut();

        pipe.startReading();
        ASSERT_TRUE(kelvo::waitUntil([&] { return error.held() == 0; }));
        error.say(QStringLiteral("after"));
        ASSERT_TRUE(kelvo::waitUntil([&] { return pipe.hasRead("after\n"); }));
    }
    expectEveryLineWrittenOrCounted(pipe.finish(), 2020, QStringLiteral("after"), counted);
}

// The window's thread waits for its line as a direct write would, but for
// a reader that takes nothing only once: a stall costs it one bounded wait,
// not one a line, and its lines are then kept or counted as a peer's are.
// Where a run's results become final, what is still held is given up and
// counted at once, the reader having stalled: the results count every line
// the reader will not get, whether or not it comes back.
TEST(StandardError, TheWindowsThreadWaitsOnceForAStalledReader)
{
    StalledPipe pipe;
    qint64 counted = 0;
    {
        QvoStandardError error(pipe.writeEnd()); // of this thread, as the window's is
        const QString reason(4000, QLatin1Char('r'));
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 2000; ++i)
            error.say(QStringLiteral("Error: peer %1: %2").arg(i).arg(reason));
        EXPECT_LE(error.held(), QvoStandardError::MaxHeld);
        EXPECT_GT(error.held(), 0);
        error.writeOrGiveUpHeld();
        // Far less than a wait for each of the hundreds of lines that found
        // no room, however busy the machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10 * std::chrono::milliseconds(QvoUnattendedPipeReaderWait));
        EXPECT_LT(error.held(), 200) << "only the note on the lines left out is held";
        counted = error.takeLeftOut();

        pipe.startReading();
        ASSERT_TRUE(kelvo::waitUntil([&] { return error.held() == 0; }));
        error.say(QStringLiteral("after"));
        EXPECT_EQ(error.held(), 0) << "once read again, its line is written before it goes on";
        ASSERT_TRUE(kelvo::waitUntil([&] { return pipe.hasRead("after\n"); }));
    }
    expectEveryLineWrittenOrCounted(pipe.finish(), 2000, QStringLiteral("after"), counted);
}

// Qt's own warnings and the lines of the file functions (the waits for a
// named pipe's other end, a file given up) take the same queue: a peer's
// thread that gives them never waits for the reader either, and they keep
// their order with the program's own lines.
TEST(StandardError, QtsMessagesAndTheFileFunctionsLinesTakeTheSameQueue)
{
    StalledPipe pipe;
    {
        QvoStandardError error(pipe.writeEnd());
        error.takeMessages();
        const auto writer = [](int i, const QString& line) {
            if (i % 3 == 0)
                qWarning().noquote() << line;
            else if (i % 3 == 1)
                qvoSayOnStandardError(line);
            else
                qInfo().noquote() << line;
        };
        std::atomic<bool> returned{false};
        std::thread peer([&] {
            sayFromAnotherThread(error, 0, 2000, writer);
            returned = true;
        });
        EXPECT_TRUE(kelvo::waitUntil([&] { return returned.load(); })) << "the peer's thread waited for the reader";
        peer.join();
        EXPECT_LE(error.held(), QvoStandardError::MaxHeld);

        pipe.startReading();
        ASSERT_TRUE(kelvo::waitUntil([&] { return error.held() == 0; }));
        qvoSayOnStandardError(QStringLiteral("after"));
        ASSERT_TRUE(kelvo::waitUntil([&] { return pipe.hasRead("after\n"); }));
    }
    // Gone, it takes nothing more: what is said now goes where it went before.
    qvoSayOnStandardError(QStringLiteral("kelvo test: a line after the queue went"));
    qWarning("kelvo test: a warning after the queue went");
    expectEveryLineWrittenOrCounted(pipe.finish(), 2000, QStringLiteral("after"));
}

// Standard error refuses what is written into it (a descriptor open for
// reading only, as a reader that went refuses with EPIPE): its lines, from
// the window's thread and from a peer's, are counted as left out with the
// refusal, never as said, and the window's thread does not wait for them.
TEST(StandardError, LinesStandardErrorRefusesAreLeftOutWithTheReason)
{
    const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    {
        QvoStandardError error(readOnly);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i)
            error.say(QStringLiteral("Error: line %1").arg(i));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(QvoUnattendedPipeReaderWait));
        sayFromAnotherThread(error, 0, 2);
        ASSERT_TRUE(kelvo::waitUntil([&] { return error.held() == 0; }));
        QString failure;
        EXPECT_EQ(error.takeLeftOut(&failure), 5);
        EXPECT_EQ(failure, qt_error_string(EBADF));
        EXPECT_EQ(error.takeLeftOut(&failure), 0) << "counted once";
        EXPECT_TRUE(failure.isEmpty());
    }
    ::close(readOnly);
}
