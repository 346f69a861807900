// Reading an input file that is a named pipe or a stream: the writer sets
// the pace within the wait, a stream the shell made (-l <(...)) reads whole,
// and a window's wait of nothing takes only what is there at once.
#include "qvoinputfile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Sets the wait of the program's inputs for one test.
class PipeWait
{
public:
    explicit PipeWait(int milliseconds) { qvoSetPipeReaderWait(milliseconds); }
    ~PipeWait() { qvoSetPipeReaderWait(0); }
};

bool writeAll(int descriptor, const QByteArray& bytes)
{
    return ::write(descriptor, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
}
} // namespace

// A writer that opens the named pipe only once the reader waits, and sends
// in two pieces with a pause between them: all of it is read.
TEST(InputFile, ANamedPipeIsReadAsItsWriterSendsIt)
{
    const PipeWait wait(10000);
    QTemporaryDir folder;
    const QString pipe = folder.filePath("selection.xml");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << std::strerror(errno);
    std::thread writer([&] {
        // Waits for the reader: a writer's open of a pipe waits for one.
        const int descriptor = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_CLOEXEC);
        if (descriptor < 0)
            return;
        writeAll(descriptor, "first ");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writeAll(descriptor, "second");
        ::close(descriptor);
    });
    QByteArray bytes;
    QString error;
    const bool read = qvoReadInputFile(pipe, &bytes, &error);
    writer.join();
    EXPECT_TRUE(read) << error.toStdString();
    EXPECT_EQ(bytes, QByteArray("first second"));
}

// A stream of the process, as "-l <(...)" names one: read whole whether its
// writer has already gone or not, and its description is not changed.
TEST(InputFile, AStreamIsReadWhole)
{
    const PipeWait wait(10000);
    for (const bool writerGone : {true, false}) {
        SCOPED_TRACE(writerGone ? "the writer has gone" : "the writer goes after");
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ASSERT_TRUE(writeAll(ends[1], "<UaTestCaseSelection/>\n"));
        const int flags = ::fcntl(ends[0], F_GETFL);
        std::thread writer;
        if (writerGone)
            ::close(ends[1]);
        else
            writer = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ::close(ends[1]);
            });
        QByteArray bytes;
        QString error;
        const bool read = qvoReadInputFile(QStringLiteral("/dev/fd/%1").arg(ends[0]), &bytes, &error);
        if (writer.joinable())
            writer.join();
        EXPECT_TRUE(read) << error.toStdString();
        EXPECT_EQ(bytes, QByteArray("<UaTestCaseSelection/>\n"));
        EXPECT_EQ(::fcntl(ends[0], F_GETFL), flags);
        ::close(ends[0]);
    }
}

// A window someone sees waits for nothing: a named pipe nobody writes into
// fails at once, naming why.
TEST(InputFile, AWindowDoesNotWaitForAWriter)
{
    const PipeWait wait(0);
    QTemporaryDir folder;
    const QString pipe = folder.filePath("script.js");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << std::strerror(errno);
    QString text;
    QString error;
    EXPECT_FALSE(qvoReadInputText(pipe, &text, &error));
    EXPECT_EQ(error, QStringLiteral("no program writes into the named pipe"));
}
