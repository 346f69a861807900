#include "qvostandarderror.h"
#include "waituntil.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// A thread that serves peers: says count lines of about 4 KB and returns.
void sayFromAnotherThread(QvoStandardError& error, int first, int count)
{
    std::thread([&error, first, count] {
        const QString reason(4000, QLatin1Char('r'));
        for (int i = first; i < first + count; ++i)
            error.say(QStringLiteral("Error: peer %1: %2").arg(i).arg(reason));
    }).join();
}
} // namespace

// Standard error is a pipe nobody reads: a thread that serves peers goes on
// at once, what waits stays within its bound, and each run learns once that
// lines were left out. Once the pipe is read, every line said is there or
// counted in the note that stands where they were left out.
TEST(StandardError, APeersThreadNeverWaitsForItsReader)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::atomic<int> incomplete{0};
    std::string read;
    std::mutex readLock;
    std::atomic<bool> reading{false};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!reading && !done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        char buffer[65536];
        ssize_t taken;
        while ((taken = ::read(ends[0], buffer, sizeof buffer)) > 0) {
            std::lock_guard<std::mutex> lock(readLock);
            read.append(buffer, size_t(taken));
        }
    });
    {
        QvoStandardError error(ends[1]);
        QObject::connect(&error, &QvoStandardError::sigIncomplete, [&](const QString& text) {
            EXPECT_TRUE(text.contains("Standard error is incomplete")) << text.toStdString();
            ++incomplete;
        });

        const int said = 2000; // 8 MB, far more than the pipe and the queue hold
        std::atomic<bool> returned{false};
        std::thread peer([&] {
            sayFromAnotherThread(error, 0, said);
            returned = true;
        });
        EXPECT_TRUE(kelvo::waitUntil([&] { return returned.load(); })) << "the peer's thread waited for the reader";
        peer.join();
        EXPECT_LE(error.held(), QvoStandardError::MaxHeld);
        EXPECT_EQ(incomplete, 1);

        // The next run that leaves lines out is told as well.
        sayFromAnotherThread(error, said, 10);
        EXPECT_EQ(incomplete, 1);
        error.newRun();
        sayFromAnotherThread(error, said + 10, 10);
        EXPECT_EQ(incomplete, 2);

        reading = true;
        ASSERT_TRUE(kelvo::waitUntil([&] { return error.held() == 0; }));
        error.say(QStringLiteral("after"));
        ASSERT_TRUE(kelvo::waitUntil([&] {
            std::lock_guard<std::mutex> lock(readLock);
            return read.find("after\n") != std::string::npos;
        }));
    }
    done = true;
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);

    const QString text = QString::fromStdString(read);
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "after");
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
            EXPECT_EQ(line, "after") << "every line is whole";
        }
    }
    EXPECT_GT(leftOut, 0);
    EXPECT_EQ(written + leftOut, 2020) << "each line is written or counted as left out";
}
