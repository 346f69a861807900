// Opening the paths a user gives: a regular file opens as asked, a named
// pipe or a device is refused without the open ever waiting for its other
// end, and a standard stream the program was started without is named as
// closed rather than read as the empty stream standing in for it. A copy
// appears under its name only once whole.
#include "qvoinputfile.h"
#include "qvouserfile.h"

#include "procmemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Runs call on a thread of its own and says whether it ended within the
// deadline. One that did not is an open waiting on the pipe: the pipe's
// other end is opened to let it go, so that the test itself ends.
bool endsWithin(const std::function<void()>& call, const QString& pipe, std::chrono::seconds deadline)
{
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(deadline) == std::future_status::ready)
        return true;
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDWR | O_NONBLOCK);
    done.wait();
    if (reader >= 0)
        ::close(reader);
    return false;
}

// A file of size bytes that are not all alike, so that a copy of it
// compared byte for byte tells where it went wrong.
QByteArray writePattern(const QString& path, int size, QFile::Permissions permissions)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((qint64(i) * 7919 + i / 4096) % 251);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    file.close();
    QFile::setPermissions(path, permissions);
    return bytes;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies in a process whose files may hold limit bytes at most: it is
// killed where the copy reaches that.
void copyKilledAt(const QString& source, const QString& target, rlim_t limit)
{
    const rlimit bound = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &bound);
    std::signal(SIGXFSZ, [](int) { ::kill(::getpid(), SIGKILL); });
    qvoCopyFile(source, target);
    std::_Exit(0);
}

class StartingDescriptors
{
public:
    explicit StartingDescriptors(const QVariantList& open) { qvoSetStartingDescriptors(open); }
    ~StartingDescriptors() { qvoSetSharedValue("qvoStartingDescriptors", QVariant()); }
};
} // namespace

// Every way of opening a user's path meets a named pipe nobody has open at
// its other end: each returns at once, refusing it as no regular file (the
// reader of inputs: as nobody writing into it, in a window's wait of nothing).
TEST(UserFile, ANamedPipeWithoutItsOtherEndIsNeverWaitedFor)
{
    QTemporaryDir folder;
    const QString pipe = folder.filePath("script.js");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << std::strerror(errno);
    qvoSetPipeReaderWait(0);
    const struct
    {
        const char* name;
        std::function<bool(QString*)> open;
        QString expected;
    } cases[] = {
        {"read",
         [&](QString* error) {
             QByteArray bytes;
             return qvoReadRegularFile(pipe, &bytes, error);
         },
         qvoNotRegularText(pipe)},
        {"write",
         [&](QString* error) {
             QFile file;
             return qvoOpenRegularFile(pipe, file, QIODevice::WriteOnly, error);
         },
         qvoNotRegularText(pipe)},
        {"read and write",
         [&](QString* error) {
             QFile file;
             return qvoOpenRegularFile(pipe, file, QIODevice::ReadWrite, error);
         },
         qvoNotRegularText(pipe)},
        {"copy", [&](QString* error) { return qvoCopyFile(pipe, folder.filePath("copy.js"), error); },
         qvoNotRegularText(pipe)},
        {"input",
         [&](QString* error) {
             QByteArray bytes;
             return qvoReadInputFile(pipe, &bytes, error);
         },
         QStringLiteral("no program writes into the named pipe")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool opened = true;
        QString error;
        EXPECT_TRUE(endsWithin([&] { opened = c.open(&error); }, pipe, std::chrono::seconds(5)));
        EXPECT_FALSE(opened);
        EXPECT_EQ(error, c.expected);
    }
    EXPECT_FALSE(QFile::exists(folder.filePath("copy.js")));
}

// A regular file opens for each way as a QFile would open it: read whole,
// written from its start (truncated), written after what it holds, created
// only when new, and copied with its content; a folder and a missing file
// fail with the system's reason.
TEST(UserFile, ARegularFileOpensAsAsked)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("results.xml");
    QFile seed(path);
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("earlier text");
    seed.close();

    QByteArray bytes;
    QString error;
    ASSERT_TRUE(qvoReadRegularFile(path, &bytes, &error)) << error.toStdString();
    EXPECT_EQ(bytes, QByteArray("earlier text"));

    {
        QFile file;
        ASSERT_TRUE(qvoOpenRegularFile(path, file, QIODevice::WriteOnly | QIODevice::Append, &error));
        file.write(" and more");
    }
    ASSERT_TRUE(qvoReadRegularFile(path, &bytes, &error));
    EXPECT_EQ(bytes, QByteArray("earlier text and more"));

    ASSERT_TRUE(qvoCopyFile(path, folder.filePath("copy.xml"), &error)) << error.toStdString();
    ASSERT_TRUE(qvoReadRegularFile(folder.filePath("copy.xml"), &bytes, &error));
    EXPECT_EQ(bytes, QByteArray("earlier text and more"));

    {
        QFile file;
        ASSERT_TRUE(qvoOpenRegularFile(path, file, QIODevice::WriteOnly, &error));
        file.write("new");
    }
    ASSERT_TRUE(qvoReadRegularFile(path, &bytes, &error));
    EXPECT_EQ(bytes, QByteArray("new"));

    QFile existing;
    EXPECT_FALSE(qvoOpenRegularFile(path, existing, QIODevice::WriteOnly | QIODevice::NewOnly, &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EEXIST)));
    QFile created;
    EXPECT_TRUE(qvoOpenRegularFile(folder.filePath("new.js"), created, QIODevice::WriteOnly | QIODevice::NewOnly,
                                   &error, 0600));
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(folder.filePath("new.js")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    EXPECT_FALSE(qvoReadRegularFile(folder.path(), &bytes, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(qvoReadRegularFile(folder.filePath("missing.xml"), &bytes, &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOENT)));
}

// Standard input closed when the program started ("kelvo -f /dev/stdin
// <&-"): the program put /dev/null in its place, which would read as an
// empty script. It is named as closed, by every name that leads to it; a
// standard input that was open is read.
TEST(UserFile, AStandardInputClosedAtTheStartIsNamedAsClosed)
{
    const StartingDescriptors started({STDOUT_FILENO, STDERR_FILENO});
    for (const char* name : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
        SCOPED_TRACE(name);
        QByteArray bytes = "untouched";
        QString error;
        EXPECT_FALSE(qvoReadInputFile(QString::fromLatin1(name), &bytes, &error));
        EXPECT_EQ(error, QStringLiteral("standard input is closed"));
        EXPECT_EQ(bytes, QByteArray("untouched"));
    }
    const StartingDescriptors open({STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO});
    QString error;
    QByteArray bytes;
    const int saved = ::dup(STDIN_FILENO);
    const int empty = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(empty, 0);
    ::dup2(empty, STDIN_FILENO);
    EXPECT_TRUE(qvoReadInputFile(QStringLiteral("/dev/stdin"), &bytes, &error)) << error.toStdString();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(empty);
}

// A copy whose process dies half-way (here at the file-size limit, 1 MiB
// into 4 MiB) leaves nothing under the copy's name, and the next try makes
// it whole: as a copy of a read-only installed project is, read-only too,
// whatever the umask. A name that is taken stays as it is.
TEST(UserFile, ACopyKilledHalfWayLeavesNothingUnderItsNameAndTheNextTryWorks)
{
    QTemporaryDir folder;
    const QString source = folder.filePath("trace.dat");
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QByteArray content = writePattern(source, 4 << 20, readOnly);
    const QString copy = folder.filePath("trace.dat.earlier-000001");
    EXPECT_EXIT(copyKilledAt(source, copy, 1 << 20), ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_FALSE(QFileInfo::exists(copy)) << QFileInfo(copy).size() << " bytes under the copy's name";

    const mode_t earlierUmask = ::umask(077);
    QString error;
    EXPECT_TRUE(qvoCopyFile(source, copy, &error)) << error.toStdString();
    ::umask(earlierUmask);
    EXPECT_TRUE(contentOf(copy) == content) << "byte for byte";
    EXPECT_EQ(QFile::permissions(copy), QFile::permissions(source));

    const QString link = folder.filePath("dangling");
    ASSERT_TRUE(QFile::link(folder.filePath("nowhere"), link));
    for (const QString& taken : {copy, link}) {
        SCOPED_TRACE(taken.toStdString());
        EXPECT_FALSE(qvoCopyFile(source, taken, &error));
        EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EEXIST)));
    }
    EXPECT_TRUE(contentOf(copy) == content) << "the copy there stays";
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("nowhere")));
}

// A copy holds a piece of the file at a time: copying 64 MiB raises the
// process's peak no more than copying 1 MiB does, give or take 16 MiB.
TEST(UserFile, ACopyHoldsAPieceOfTheFileAtATime)
{
    QTemporaryDir folder;
    const qint64 pid = QCoreApplication::applicationPid();
    const auto peakRise = [&](int size) {
        const QString source = folder.filePath(QStringLiteral("%1.dat").arg(size));
        QFile file(source);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
        file.close();
        const qint64 before = kelvo::memoryOf(pid, "VmRSS");
        EXPECT_TRUE(kelvo::resetPeak(pid));
        QString error;
        EXPECT_TRUE(qvoCopyFile(source, source + ".copy", &error)) << error.toStdString();
        return kelvo::memoryOf(pid, "VmHWM") - before;
    };
    const qint64 small = peakRise(1 << 20);
    const qint64 large = peakRise(64 << 20);
    EXPECT_LT(large, small + (16 << 20)) << large / (1 << 20) << " MiB against " << small / (1 << 20) << " MiB";
}
