// Results the real program writes where the user points when that is no
// regular file: a device, a named pipe, standard output. They are written
// in place and the device or pipe stays what it was; a write the device
// refuses fails the run, naming the file.
#include "projectopswindow.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace
{
// A copy of the installed default server project whose every script only
// logs: a run of its selection records results and needs no server.
class LoggingCopy : public InstalledCopy
{
public:
    LoggingCopy()
    {
        QFile::rename(path("default.selection.xml"), path("copy.selection.xml"));
        QDirIterator scripts(path(), {"*.js"}, QDir::Files, QDirIterator::Subdirectories);
        while (scripts.hasNext())
            writeFile(scripts.next(), "addLog('ok');\n");
    }
    QStringList arguments(const QString& results, const QStringList& more = QStringList()) const
    {
        return QStringList{"-h", "-c", "-s", path("copy.zel.xml"), "-r", results} + more;
    }
};

// The "ResultNode" elements of a results file that is whole, well-formed
// XML under "UaZelResults"; -1 for anything else.
int resultNodes(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    int nodes = 0;
    bool root = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (!root)
            root = reader.name() == QLatin1String("UaZelResults");
        else if (reader.name() == QLatin1String("ResultNode"))
            ++nodes;
    }
    return reader.hasError() || !root ? -1 : nodes;
}

// Collects what arrives at a reading end (a named pipe's or a terminal's,
// non-blocking) on a thread of its own while the program runs, so that a
// writer is never held up by a full pipe; after the program ended, what is
// left is read too.
class Collector
{
public:
    explicit Collector(int readEnd)
        : m_iReadEnd(readEnd)
        , m_thread([this] { collect(); })
    {
    }
    ~Collector() { finish(); }
    QByteArray finish()
    {
        m_bEnded = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_bytes;
    }

private:
    // True when something was read.
    bool readSome()
    {
        char buffer[4096];
        const ssize_t got = ::read(m_iReadEnd, buffer, sizeof buffer);
        if (got > 0)
            m_bytes.append(buffer, int(got));
        return got > 0;
    }
    void collect()
    {
        while (!m_bEnded) {
            pollfd ready = {m_iReadEnd, POLLIN, 0};
            // A pipe whose writer closed stays readable at its end: the
            // pause keeps that from spinning.
            if (::poll(&ready, 1, 50) <= 0 || !readSome())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        while (readSome()) {
        }
    }

    int m_iReadEnd;
    std::atomic<bool> m_bEnded{false};
    QByteArray m_bytes;
    std::thread m_thread;
};

// A terminal whose other end the test reads: a device that hands on what is
// written to it, byte for byte. Its node is the system's own: a terminal
// opens only there.
class Terminal
{
public:
    Terminal()
    {
        m_iMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_iMaster < 0 || ::grantpt(m_iMaster) != 0 || ::unlockpt(m_iMaster) != 0)
            return;
        const char* name = ::ptsname(m_iMaster);
        // Held open by the test, so that the reading end sees no hang-up
        // between two writers; raw, so that no line ending is changed.
        m_iSlave = name ? ::open(name, O_RDWR | O_NOCTTY) : -1;
        termios mode = {};
        struct stat status = {};
        if (m_iSlave < 0 || ::tcgetattr(m_iSlave, &mode) != 0 || ::fstat(m_iSlave, &status) != 0)
            return;
        ::cfmakeraw(&mode);
        if (::tcsetattr(m_iSlave, TCSANOW, &mode) == 0) {
            m_device = status.st_rdev;
            m_strPath = QFile::decodeName(name);
        }
    }
    ~Terminal()
    {
        if (m_iSlave >= 0)
            ::close(m_iSlave);
        if (m_iMaster >= 0)
            ::close(m_iMaster);
    }
    bool isValid() const { return m_device != 0; }
    dev_t device() const { return m_device; }
    QString path() const { return m_strPath; }
    int readEnd() const { return m_iMaster; }

private:
    int m_iMaster = -1;
    int m_iSlave = -1;
    dev_t m_device = 0;
    QString m_strPath;
};

mode_t fileType(const QString& path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

dev_t deviceOf(const QString& path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_rdev : 0;
}

// What a run of the program left with standard output a pipe of the test's:
// read to its end, or closed at the reading end before the program starts.
// exitCode is -2 when the program did not exit by itself within the deadline.
struct StandardOutputRun
{
    int exitCode = -2;
    QByteArray output;
    QString errors;
};

StandardOutputRun runWithStandardOutput(const QStringList& arguments, bool read)
{
    StandardOutputRun run;
    QTemporaryDir config;
    int output[2];
    int errors[2];
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0)
        return run;
    if (!read) {
        ::close(output[0]);
        output[0] = -1;
    }
    std::vector<std::string> texts{KELVO_BIN_DIR "/kelvo"};
    for (const QString& argument : arguments)
        texts.push_back(QFile::encodeName(argument).toStdString());
    std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen",
                                         "XDG_CONFIG_HOME=" + QFile::encodeName(config.path()).toStdString()};
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("QT_QPA_PLATFORM=", 0) != 0 && text.rfind("XDG_CONFIG_HOME=", 0) != 0)
            environment.push_back(text);
    }
    const auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> list;
        for (std::string& text : strings)
            list.push_back(&text[0]);
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> argv = pointers(texts);
    std::vector<char*> envp = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(errors[1]);

    // Both pipes are read as they fill, so that the program is never held
    // up by a full one; both reach their end when the program has ended.
    QByteArray errorBytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int open = spawned == 0 ? (read ? 2 : 1) : 0;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd ends[2] = {{errors[0], POLLIN, 0}, {output[0], POLLIN, 0}};
        if (::poll(ends, read ? 2 : 1, 100) <= 0)
            continue;
        for (pollfd& end : ends) {
            if (end.fd < 0 || !(end.revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t got = ::read(end.fd, buffer, sizeof buffer);
            if (got > 0)
                (end.fd == errors[0] ? errorBytes : run.output).append(buffer, int(got));
            if (got > 0 || (got < 0 && errno == EINTR))
                continue;
            ::close(end.fd);
            (end.fd == errors[0] ? errors[0] : output[0]) = -1;
            --open;
        }
    }
    for (const int end : {errors[0], output[0]}) {
        if (end >= 0)
            ::close(end);
    }
    run.errors = QString::fromLocal8Bit(errorBytes);
    if (spawned != 0)
        return run;
    int status = 0;
    if (open > 0)
        ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (open == 0 && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}
} // namespace

// -r onto a device node, a named pipe and links to a pipe and a terminal:
// the run saves its results into them and the node stays a device or a pipe
// (a link stays a link); nothing else is
// made in its folder (no temporary file, no earlier file kept aside), and
// the Script Output file may name the same device. A device that refuses
// the write (a copy of /dev/full) fails the run and names the file.
TEST(CommandLineSpecialFiles, ResultsGoIntoDevicesAndPipesInPlace)
{
    LoggingCopy project;
    // What a run of the selection saves into a regular file.
    const QString regular = project.path("regular.results.xml");
    const ProgramRun plain = runProgram(project.arguments(regular));
    ASSERT_EQ(plain.exitCode, 0) << plain.errors.toStdString();
    const int expectedNodes = resultNodes(readFile(regular));
    ASSERT_GT(expectedNodes, 0);

    Terminal terminal;
    enum Target
    {
        Pipe,
        LinkToPipe,
        LinkToTerminal,
        NullDevice,
        NullDeviceAlsoOutput,
        FullDevice
    };
    const struct
    {
        Target target;
        const char* name;
        mode_t type;
        bool received;
        int exitCode;
    } cases[] = {
        {Pipe, "pipe", S_IFIFO, true, 0},
        {LinkToPipe, "link to a pipe", S_IFIFO, true, 0},
        {LinkToTerminal, "link to a terminal", S_IFCHR, true, 0},
        {NullDevice, "null device", S_IFCHR, false, 0},
        {NullDeviceAlsoOutput, "null device, also -o", S_IFCHR, false, 0},
        {FullDevice, "full device", S_IFCHR, false, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        QString node = folder.filePath("node");
        QString results = node;
        QStringList more;
        int made = -1;
        int readEnd = -1;
        // The device a node is made for, and the one it is to stay.
        dev_t device = 0;
        dev_t expectedDevice = 0;
        switch (c.target) {
        case Pipe:
        case LinkToPipe:
            made = ::mkfifo(QFile::encodeName(node).constData(), 0600);
            if (c.target == LinkToPipe) {
                results = folder.filePath("link");
                made |= ::symlink("node", QFile::encodeName(results).constData());
            }
            // Opened before the program starts: a writer's open of the
            // pipe waits for a reader.
            readEnd = made == 0 ? ::open(QFile::encodeName(node).constData(), O_RDONLY | O_NONBLOCK) : -1;
            break;
        case LinkToTerminal:
            if (!terminal.isValid()) {
                std::printf("[  SKIPPED ] %s: no terminal to be had here\n", c.name);
                continue;
            }
            node = terminal.path();
            results = folder.filePath("link");
            made = ::symlink(QFile::encodeName(node).constData(), QFile::encodeName(results).constData());
            expectedDevice = terminal.device();
            readEnd = terminal.readEnd();
            break;
        case NullDevice:
        case NullDeviceAlsoOutput:
            device = makedev(1, 3);
            if (c.target == NullDeviceAlsoOutput)
                more = QStringList{"-o", node};
            break;
        case FullDevice:
            device = makedev(1, 7);
            break;
        }
        if (device != 0) {
            expectedDevice = device;
            made = ::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, device);
            if (made != 0 && (errno == EPERM || errno == EACCES)) {
                std::printf("[  SKIPPED ] %s: device nodes cannot be made here (%s)\n", c.name, std::strerror(errno));
                continue;
            }
        }
        ASSERT_EQ(made, 0) << std::strerror(errno);
        const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

        Collector collector(readEnd);
        const ProgramRun run = runProgram(project.arguments(results, more));
        const QByteArray received = collector.finish();
        if (readEnd >= 0 && c.target != LinkToTerminal)
            ::close(readEnd);

        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors.toStdString();
        if (c.received)
            EXPECT_EQ(resultNodes(received), expectedNodes) << received.toStdString();
        if (c.exitCode != 0)
            EXPECT_TRUE(run.errors.contains("Cannot write \"" + results + "\"")) << run.errors.toStdString();
        EXPECT_EQ(fileType(node), c.type);
        if (expectedDevice != 0)
            EXPECT_EQ(deviceOf(node), expectedDevice);
        if (results != node)
            EXPECT_EQ(fileType(results), mode_t(S_IFLNK));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), before);
    }
}

// -r /dev/stdout, with standard output a pipe that is read and one whose
// reader has gone: the results come out there, or the write fails and the
// run says why, rather than waiting for a reader or ending without a word.
TEST(CommandLineSpecialFiles, ResultsGoToStandardOutput)
{
    LoggingCopy project;
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "read" : "not read");
        const StandardOutputRun run = runWithStandardOutput(project.arguments("/dev/stdout"), read);
        if (read) {
            EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
            EXPECT_GT(resultNodes(run.output), 0) << run.output.toStdString();
        } else {
            EXPECT_EQ(run.exitCode, 255) << run.errors.toStdString();
            EXPECT_TRUE(run.errors.contains(QStringLiteral("Cannot write \"/dev/stdout\": ")
                                            + QString::fromLocal8Bit(std::strerror(EPIPE))))
                << run.errors.toStdString();
        }
    }
}
