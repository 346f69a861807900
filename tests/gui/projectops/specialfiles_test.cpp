// Results the real program writes where the user points when that is no
// regular file: a device, a named pipe, standard output. They are written
// in place and the device or pipe stays what it was; a write the device
// refuses fails the run, naming the file.
#include "projectopswindow.h"
#include "waituntil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace
{
// A copy of the installed default server project whose every script only
// logs (or runs the script given): a run of its selection records results
// and needs no server. "print.js" prints one line.
class LoggingCopy : public InstalledCopy
{
public:
    explicit LoggingCopy(const QByteArray& script = "addLog('ok');\n")
    {
        QFile::rename(path("default.selection.xml"), path("copy.selection.xml"));
        QDirIterator scripts(path(), {"*.js"}, QDir::Files, QDirIterator::Subdirectories);
        while (scripts.hasNext())
            writeFile(scripts.next(), script);
        writeFile(path("print.js"), "print('printed line');\n");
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

// What a run of the program left with standard output a pipe of the test's
// or a file: exitCode is -2 when the program did not exit by itself within
// the deadline (or was ended by a signal).
// How long after SIGTERM a program that waits for a reader ends: 5 s and a
// margin for its start-up's and tear-down's work on a busy machine.
constexpr int SignalledEnd = 8000;

struct StandardOutputRun
{
    int exitCode = -2;
    // The signal that ended the program, if one did.
    int signal = 0;
    QByteArray output;
    QString errors;
};

// How the test takes the program's standard output: a pipe read to its
// end, one closed at the reading end before the program starts, one closed
// once its first line came (as "| head -n 1" does), a file of the test's
// open as descriptor file, a pipe whose write end is non-blocking (as an
// event loop's program leaves it) read to its end from 3 s after the start,
// none (closed, as ">&-" leaves it), or a pipe held open whose reader takes
// nothing (a log collector that hangs).
enum class Output
{
    Read,
    NotRead,
    FirstLine,
    File,
    LateReader,
    Closed,
    Stalled
};

// With signalWhen, the program gets SIGTERM once it holds, and has 5 s and
// a margin from then to end.
StandardOutputRun runWithStandardOutput(const QStringList& arguments, Output mode, int file = -1,
                                        const std::function<bool()>& signalWhen = {})
{
    StandardOutputRun run;
    QTemporaryDir config;
    int output[2];
    int errors[2];
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0)
        return run;
    const bool read = mode == Output::Read || mode == Output::FirstLine || mode == Output::LateReader;
    if (mode == Output::LateReader)
        ::fcntl(output[1], F_SETFL, ::fcntl(output[1], F_GETFL) | O_NONBLOCK);
    if (!read && mode != Output::Stalled) {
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
    if (mode == Output::Closed)
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, mode == Output::File ? file : output[1], STDOUT_FILENO);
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
    const auto start = std::chrono::steady_clock::now();
    auto deadline = start + std::chrono::seconds(90);
    const auto readFrom = start + std::chrono::seconds(mode == Output::LateReader ? 3 : 0);
    int open = spawned == 0 ? (read ? 2 : 1) : 0;
    std::chrono::steady_clock::time_point signalled;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (signalWhen && signalled == std::chrono::steady_clock::time_point() && signalWhen()) {
            ::kill(pid, SIGTERM);
            signalled = std::chrono::steady_clock::now();
            deadline = signalled + std::chrono::milliseconds(SignalledEnd);
        }
        pollfd ends[2] = {{errors[0], POLLIN, 0}, {output[0], POLLIN, 0}};
        const bool reading = read && output[0] >= 0 && std::chrono::steady_clock::now() >= readFrom;
        if (::poll(ends, reading ? 2 : 1, 100) <= 0)
            continue;
        for (pollfd& end : ends) {
            if (end.fd < 0 || !(end.revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t got = ::read(end.fd, buffer, sizeof buffer);
            if (got > 0)
                (end.fd == errors[0] ? errorBytes : run.output).append(buffer, int(got));
            const bool lineCame = mode == Output::FirstLine && end.fd == output[0] && run.output.contains('\n');
            if (!lineCame && (got > 0 || (got < 0 && errno == EINTR)))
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
    if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

// A named pipe in folder, and the name of the marker file a script writes
// once it got where the test looks or sends its signal; false when no pipe
// could be made.
bool makePipeAndMarker(const QTemporaryDir& folder, QString* pipe, QString* marker)
{
    *pipe = folder.filePath("pipe");
    *marker = folder.filePath("marker");
    return ::mkfifo(QFile::encodeName(*pipe).constData(), 0600) == 0;
}

// Starts the program offscreen, with a settings folder of its own.
void startProgram(QProcess& kelvo, const QString& configFolder, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
    kelvo.setProcessEnvironment(environment);
    kelvo.start(QStringLiteral(KELVO_BIN_DIR "/kelvo"), arguments);
}

// Whether a message of a results file says text: the results break long
// lines after a space, the breaks taken out here.
bool resultsSay(const QByteArray& xml, const QString& text)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        QStringList values{reader.text().toString()};
        for (const QXmlStreamAttribute& attribute : reader.attributes())
            values << attribute.value().toString();
        for (QString& value : values) {
            if (value.remove(QLatin1Char('\n')).contains(text))
                return true;
        }
    }
    return false;
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

ino_t inodeOf(const QString& path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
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
            EXPECT_TRUE(run.errors.contains("Cannot write \"" + results + "\": " + QString::fromLocal8Bit(std::strerror(ENOSPC))))
                << run.errors.toStdString();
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
        const StandardOutputRun run =
            runWithStandardOutput(project.arguments("/dev/stdout"), read ? Output::Read : Output::NotRead);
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

// "-o /dev/stdout | head -n 1": the reader goes after the first line while
// the scripts print on. The Script Output ends there with one error on
// stderr, the run goes on and saves its results, and the exit code is that
// of an output that could not be written; the program is not ended by the
// signal of the pipe.
TEST(CommandLineSpecialFiles, AnOutputWhoseReaderGoesEndsWithOneErrorAndTheRunSavesItsResults)
{
    // More than a pipe holds after the first line, whatever its reader does.
    LoggingCopy project("for (var i = 0; i < 1000; ++i) print('line ' + i + ' ' + new Array(80).join('x'));\n"
                        "addLog('ok');\n");
    const QString results = project.path("results.xml");
    const StandardOutputRun run =
        runWithStandardOutput(project.arguments(results, {"-o", "/dev/stdout"}), Output::FirstLine);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 255) << run.errors.toStdString();
    EXPECT_TRUE(run.output.startsWith("line 0 ")) << run.output.left(200).toStdString();
    EXPECT_GT(resultNodes(readFile(results)), 0);
    const QString error = QStringLiteral("Cannot write the Script Output file \"/dev/stdout\": ")
        + QString::fromLocal8Bit(std::strerror(EPIPE));
    EXPECT_EQ(run.errors.count(QStringLiteral("Script Output file")), 1) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(error)) << run.errors.toStdString();
}

// Standard output a pipe whose write end is non-blocking, as a Node.js job
// leaves the description it shares, and whose reader starts 3 s after the
// program: -o, -r and a script's writeFile onto /dev/stdout wait for room
// as a blocking write would; everything arrives and the exit code is that
// of the results.
TEST(CommandLineSpecialFiles, ANonBlockingPipeWithALateReaderGetsEverything)
{
    QByteArray lines;
    for (int i = 0; i < 30000; ++i)
        lines += "line " + QByteArray::number(i) + '\n';
    LoggingCopy project;
    writeFile(project.path("print-lines.js"), "for (var i = 0; i < 30000; ++i) print('line ' + i);\n");
    writeFile(project.path("write-lines.js"), "var text = '';\nfor (var i = 0; i < 30000; ++i) text += 'line ' + i + '\\n';\n"
                                              "if (!writeFile('/dev/stdout', text)) addError('not written');\naddLog('ok');\n");
    // Results of about 1 MB: every test case logs a thousand lines.
    LoggingCopy logging("for (var i = 0; i < 1000; ++i) addLog('line ' + i);\n");
    const QString results = project.path("results.xml");
    const struct
    {
        const char* name;
        QStringList arguments;
        bool results;
    } cases[] = {
        {"-o /dev/stdout", project.arguments(results, {"-f", "print-lines.js", "-o", "/dev/stdout"}), false},
        {"-r /dev/stdout", logging.arguments("/dev/stdout"), true},
        {"writeFile('/dev/stdout')", project.arguments(results, {"-f", "write-lines.js"}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StandardOutputRun run = runWithStandardOutput(c.arguments, Output::LateReader);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        if (c.results) {
            EXPECT_GT(run.output.size(), 65536);
            EXPECT_GT(resultNodes(run.output), 0) << run.output.right(200).toStdString();
            EXPECT_TRUE(run.output.contains("line 999")) << run.output.right(200).toStdString();
        } else {
            EXPECT_EQ(run.output.count('\n'), 30000);
            EXPECT_TRUE(run.output == lines) << run.output.right(200).toStdString();
        }
    }
}

// Standard output closed by the shell ("kelvo ... >&-"): the results are not
// written into whatever of the program's own took descriptor 1, and the
// run says that standard output is closed.
TEST(CommandLineSpecialFiles, AClosedStandardOutputIsNamedAsSuch)
{
    LoggingCopy project;
    for (const QStringList& arguments :
         {project.arguments("/dev/stdout"), project.arguments(project.path("results.xml"), {"-o", "/dev/stdout"})}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const StandardOutputRun run = runWithStandardOutput(arguments, Output::Closed);
        EXPECT_EQ(run.exitCode, 255) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains("\"/dev/stdout\": standard output is closed")) << run.errors.toStdString();
    }
}

// -r and -o onto the process's own descriptors (/dev/stdout, /proc/self/fd/1
// and a link to it) with standard output a regular file, as "> file" and
// ">> file" leave it: written through the descriptor after what it held (a
// file opened for appending keeps its text, one opened with ">" keeps what
// was written through it before), never read as earlier results, renamed,
// kept aside or replaced: the file is the same file and the link a link.
TEST(CommandLineSpecialFiles, ResultsAndOutputGoThroughStandardOutputWhateverItIs)
{
    LoggingCopy project;
    const QString regular = project.path("regular.results.xml");
    ASSERT_EQ(runProgram(project.arguments(regular)).exitCode, 0);
    const int expectedNodes = resultNodes(readFile(regular));
    ASSERT_GT(expectedNodes, 0);

    enum Target
    {
        LinkToOwnDescriptor,
        OwnDescriptor,
        StandardOutput
    };
    const struct
    {
        const char* name;
        Target target;
        bool output;
        int flags;
        QByteArray text;
    } cases[] = {
        // The text is there before the run: "kelvo ... >> file".
        {"-r, a link to /proc/self/fd/1, appended", LinkToOwnDescriptor, false, O_APPEND, "earlier text\n"},
        {"-o, a link to /proc/self/fd/1, appended", LinkToOwnDescriptor, true, O_APPEND, "earlier text\n"},
        // The text was written through the descriptor: "{ echo; kelvo ...; } > file".
        {"-r /proc/self/fd/1, opened with >", OwnDescriptor, false, O_TRUNC, "written before\n"},
        {"-r /dev/stdout, opened with >", StandardOutput, false, O_TRUNC, ""},
        {"-o /dev/stdout, opened with >", StandardOutput, true, O_TRUNC, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString file = folder.filePath("log");
        QString target = c.target == StandardOutput ? QStringLiteral("/dev/stdout") : QStringLiteral("/proc/self/fd/1");
        if (c.target == LinkToOwnDescriptor) {
            target = folder.filePath("out");
            ASSERT_EQ(::symlink("/proc/self/fd/1", QFile::encodeName(target).constData()), 0);
        }
        if (c.flags == O_APPEND)
            writeFile(file, c.text);
        const int descriptor = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | c.flags, 0600);
        ASSERT_GE(descriptor, 0) << std::strerror(errno);
        if (c.flags == O_TRUNC)
            ASSERT_EQ(::write(descriptor, c.text.constData(), size_t(c.text.size())), c.text.size());
        const ino_t inode = inodeOf(file);
        const QStringList before = entriesOf(folder.path());

        const QStringList arguments = c.output ? project.arguments(project.path("results.xml"), {"-f", "print.js", "-o", target})
                                               : project.arguments(target);
        const StandardOutputRun run = runWithStandardOutput(arguments, Output::File, descriptor);
        ::close(descriptor);

        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const QByteArray written = readFile(file);
        EXPECT_TRUE(written.startsWith(c.text)) << written.left(200).toStdString();
        if (c.output)
            EXPECT_EQ(written.mid(c.text.size()), QByteArray("printed line\n"));
        else
            EXPECT_EQ(resultNodes(written.mid(c.text.size())), expectedNodes) << written.left(200).toStdString();
        EXPECT_EQ(inodeOf(file), inode) << "the file the shell opened is the file written";
        EXPECT_EQ(entriesOf(folder.path()), before);
        if (c.target == LinkToOwnDescriptor)
            EXPECT_EQ(QFileInfo(target).symLinkTarget(), QStringLiteral("/proc/self/fd/1"));
    }
}

// A results file behind a link that cannot be read whole: the file the link
// leads to is kept aside beside itself and the new results are written in
// its place; the link stays a link to it.
TEST(CommandLineSpecialFiles, ADamagedResultsFileBehindALinkIsKeptBesideItself)
{
    LoggingCopy project;
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir("real"));
    const QString file = folder.filePath("real/results.xml");
    const QString link = folder.filePath("results.xml");
    writeFile(file, "not a results file\n");
    ASSERT_EQ(::symlink("real/results.xml", QFile::encodeName(link).constData()), 0);

    const ProgramRun run = runProgram(project.arguments(link));
    EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
    EXPECT_EQ(fileType(link), mode_t(S_IFLNK));
    EXPECT_EQ(QFile::symLinkTarget(link), file);
    EXPECT_GT(resultNodes(readFile(file)), 0);
    EXPECT_EQ(entriesOf(folder.path()), QStringList({"real", "results.xml"}));
    const QStringList kept = QDir(folder.filePath("real")).entryList({"results.xml.damaged-*"});
    ASSERT_EQ(kept.size(), 1) << entriesOf(folder.filePath("real")).join(' ').toStdString();
    EXPECT_EQ(readFile(folder.filePath("real/" + kept.first())), QByteArray("not a results file\n"));
    EXPECT_TRUE(run.errors.contains(QStringLiteral("It is kept as \"%1\"").arg(folder.filePath("real/" + kept.first()))))
        << run.errors.toStdString();
}

// A -f run whose results file cannot be read whole keeps it aside and, as
// it says, writes its results (its script run, no earlier runs) in its place.
TEST(CommandLineSpecialFiles, AScriptRunWritesItsResultsInPlaceOfTheDamagedFileItKeptAside)
{
    LoggingCopy project;
    QTemporaryDir folder;
    const QString results = folder.filePath("results.xml");
    writeFile(results, "not a results file\n");
    const ProgramRun run = runProgram(project.arguments(results, {"-f", "print.js"}));
    EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
    EXPECT_EQ(resultNodes(readFile(results)), 1) << readFile(results).toStdString();
    EXPECT_TRUE(readFile(results).contains("name=\"Script Run1\"")) << readFile(results).toStdString();
    const QStringList kept = QDir(folder.path()).entryList({"results.xml.damaged-*"});
    ASSERT_EQ(kept.size(), 1) << entriesOf(folder.path()).join(' ').toStdString();
    EXPECT_EQ(readFile(folder.filePath(kept.first())), QByteArray("not a results file\n"));
    EXPECT_TRUE(run.errors.contains("a new file is written in its place")) << run.errors.toStdString();
}

// -r and -o onto a named pipe that no program opens for reading: the hidden
// run says on stderr that it waits, and for which file; after the wait it
// gives up on that file, naming it, and ends with the exit code of a file
// not written. The pipe stays a pipe.
TEST(CommandLineSpecialFiles, APipeNobodyReadsIsWaitedForABoundedTime)
{
    // The runs go side by side, a project of its own each: each waits its 10 s.
    const bool outputs[] = {false, true};
    LoggingCopy projects[2];
    QTemporaryDir folders[2];
    std::vector<QStringList> arguments;
    for (const bool output : outputs) {
        const LoggingCopy& project = projects[arguments.size()];
        const QTemporaryDir& folder = folders[arguments.size()];
        const QString pipe = folder.filePath("pipe");
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString results = folder.filePath("results.xml");
        arguments.push_back(output ? project.arguments(results, {"-o", pipe}) : project.arguments(pipe));
    }
    const std::vector<ProgramRun> runs = runPrograms(arguments, QStringLiteral(KELVO_BIN_DIR "/kelvo"), 30000);
    for (size_t i = 0; i < runs.size(); ++i) {
        const bool output = outputs[i];
        SCOPED_TRACE(output ? "-o" : "-r");
        const QString pipe = folders[i].filePath("pipe");
        const QString results = folders[i].filePath("results.xml");
        const ProgramRun& run = runs[i];
        EXPECT_EQ(run.exitCode, 255) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral("waiting up to 10 s for a program to read the named pipe \"%1\"").arg(pipe)))
            << run.errors.toStdString();
        const QString written = output ? QStringLiteral("Cannot write the Script Output file \"%1\": ").arg(pipe)
                                       : QStringLiteral("Cannot write \"%1\": ").arg(pipe);
        EXPECT_TRUE(run.errors.contains(written + "no program opened the named pipe for reading within 10 s"))
            << run.errors.toStdString();
        if (output)
            EXPECT_GT(resultNodes(readFile(results)), 0);
        EXPECT_EQ(fileType(pipe), mode_t(S_IFIFO));
    }
}

// Inputs that are named pipes no program writes into: a script named by -f,
// a library script a run starts with, a file a script includes, the
// selection of -l. Nobody opens the pipe, or a writer holds it open and
// sends nothing, or half the file and then nothing: the hidden run says on
// stderr that it waits and for which file, gives up after the wait naming
// the file and why, and ends with the exit code of a script that did not
// open or a damaged selection. The pipe stays a pipe. The runs go side by
// side: each waits its 10 s.
TEST(CommandLineSpecialFiles, AnInputThatIsANamedPipeIsWaitedForABoundedTime)
{
    enum Input
    {
        Script,
        LibraryScript,
        Included,
        Selection
    };
    enum Writer
    {
        Nobody,
        SendsNothing,
        SendsHalf
    };
    const QString nothingCame = QStringLiteral("no program wrote into the named pipe within 10 s");
    const struct
    {
        const char* name;
        Input input;
        Writer writer;
        QString reason;
    } cases[] = {
        {"-f, nobody writes", Script, Nobody, nothingCame},
        {"library script, nobody writes", LibraryScript, Nobody, nothingCame},
        {"included file, a writer sends nothing", Included, SendsNothing, nothingCame},
        {"-l, nobody writes", Selection, Nobody, nothingCame},
        {"-l, a writer sends half and goes still", Selection, SendsHalf,
         QStringLiteral("the program writing into the named pipe sent nothing for 10 s")},
    };
    struct Run
    {
        std::unique_ptr<LoggingCopy> project;
        QString pipe;
        int writer = -1;
        std::unique_ptr<QProcess> kelvo;
    };
    QTemporaryDir folder;
    QTemporaryDir config;
    std::vector<Run> runs;
    for (const auto& c : cases) {
        Run run;
        run.project = std::make_unique<LoggingCopy>();
        const LoggingCopy& project = *run.project;
        QStringList more;
        switch (c.input) {
        case Script:
            run.pipe = project.path("pipe.js");
            more = QStringList{"-f", run.pipe};
            break;
        case LibraryScript:
            run.pipe = project.path("library/RunOnce/beforeTest.js");
            ASSERT_TRUE(QFile::remove(run.pipe));
            break;
        case Included:
            run.pipe = project.path("pipe.js");
            writeFile(project.path("include.js"), "include('pipe.js');\n");
            more = QStringList{"-f", "include.js"};
            break;
        case Selection:
            run.pipe = project.path("chosen.selection.xml");
            more = QStringList{"-l", run.pipe};
            break;
        }
        ASSERT_EQ(::mkfifo(QFile::encodeName(run.pipe).constData(), 0600), 0) << std::strerror(errno);
        if (c.writer != Nobody) {
            // Read and write: the open waits for no reader.
            run.writer = ::open(QFile::encodeName(run.pipe).constData(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(run.writer, 0) << std::strerror(errno);
        }
        if (c.writer == SendsHalf) {
            const QByteArray selection = readFile(project.path("copy.selection.xml"));
            const QByteArray half = selection.left(selection.size() / 2);
            ASSERT_EQ(::write(run.writer, half.constData(), size_t(half.size())), ssize_t(half.size()));
        }
        run.kelvo = std::make_unique<QProcess>();
        startProgram(*run.kelvo, config.path(),
                     project.arguments(folder.filePath(QStringLiteral("results%1.xml").arg(runs.size())), more));
        runs.push_back(std::move(run));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i];
        Run& run = runs[i];
        SCOPED_TRACE(c.name);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const bool ended = run.kelvo->waitForFinished(int(qMax<qint64>(left.count(), 1)));
        if (!ended) {
            run.kelvo->kill();
            run.kelvo->waitForFinished();
        }
        if (run.writer >= 0)
            ::close(run.writer);
        const QString errors = QString::fromLocal8Bit(run.kelvo->readAllStandardError());
        EXPECT_TRUE(ended) << "the run still waited after 60 s:\n" << errors.toStdString();
        if (!ended)
            continue;
        EXPECT_EQ(run.kelvo->exitCode(), 255) << errors.toStdString();
        if (c.writer == Nobody)
            EXPECT_TRUE(errors.contains(QStringLiteral("waiting up to 10 s for a program to write into \"%1\"").arg(run.pipe)))
                << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("\"%1\" is not read: ").arg(run.pipe) + c.reason)) << errors.toStdString();
        if (c.input == Selection)
            EXPECT_TRUE(errors.contains(QStringLiteral("The selection file \"%1\" cannot be read: ").arg(run.pipe) + c.reason))
                << errors.toStdString();
        EXPECT_EQ(fileType(run.pipe), mode_t(S_IFIFO));
    }
}

// A reader that opens the pipe while the hidden run waits gets the results.
TEST(CommandLineSpecialFiles, APipeWhoseReaderComesWhileTheRunWaitsGetsTheResults)
{
    LoggingCopy project;
    const QString regular = project.path("regular.results.xml");
    ASSERT_EQ(runProgram(project.arguments(regular)).exitCode, 0);
    const int expectedNodes = resultNodes(readFile(regular));
    QTemporaryDir folder;
    const QString pipe = folder.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    QTemporaryDir config;
    QProcess kelvo;
    kelvo.setReadChannel(QProcess::StandardError);
    startProgram(kelvo, config.path(), project.arguments(pipe));
    QByteArray errors;
    const bool waits = kelvo::waitUntil(
        [&] {
            errors += kelvo.readAllStandardError();
            return errors.contains("waiting up to 10 s for a program to read the named pipe");
        },
        std::chrono::seconds(60), [&] { kelvo.waitForReadyRead(50); });
    // Opened in any case, so that a program that waits for its reader ends.
    const int readEnd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0) << std::strerror(errno);
    Collector collector(readEnd);
    const bool ended = kelvo.waitForFinished(60000);
    const QByteArray received = collector.finish();
    ::close(readEnd);
    errors += kelvo.readAllStandardError();
    EXPECT_TRUE(waits) << errors.toStdString();
    ASSERT_TRUE(ended);
    EXPECT_EQ(kelvo.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(resultNodes(received), expectedNodes) << received.left(200).toStdString();
}

// A results file on a disk that fills up while it is written: the earlier
// file stays whole and the run names the system's reason. The disk is a
// small file system the program alone sees, where one can be made.
TEST(CommandLineSpecialFiles, AFullDiskKeepsTheResultsFileAndSaysWhy)
{
    LoggingCopy project;
    QTemporaryDir folder;
    const QString earlier = folder.filePath("earlier.xml");
    // Two runs: more than the one page left free below.
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(runProgram(project.arguments(earlier)).exitCode, 0);
    const qint64 pages = (QFileInfo(earlier).size() + 4095) / 4096;
    const QString disk = folder.filePath("disk");
    ASSERT_TRUE(QDir(folder.path()).mkdir("disk"));
    const QString results = disk + "/results.xml";
    // Exit code 77 when no file system can be made here.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=%1 tmpfs \"$1\" 2>/dev/null && cp \"$2\" \"$1/results.xml\" || exit 77\n"
        "\"$3\" -h -c -s \"$4\" -r \"$1/results.xml\"; code=$?\n"
        "cmp -s \"$2\" \"$1/results.xml\" || echo 'results file changed' >&2\n"
        "exit $code\n")
                               .arg((pages + 1) * 4096);
    const ProgramRun run = runProgram({"-rm", "sh", "-c", script, "sh", disk, earlier, KELVO_BIN_DIR "/kelvo",
                                       project.path("copy.zel.xml")},
                                      QString(), QStringLiteral("unshare"));
    if (run.exitCode == 77 || (run.exitCode == 1 && run.errors.contains("unshare"))) {
        std::printf("[  SKIPPED ] no file system of its own can be made here\n");
        return;
    }
    EXPECT_EQ(run.exitCode, 255) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Cannot write \"%1\": ").arg(results)
                                    + QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains("results file changed")) << run.errors.toStdString();
}

// A file of the project that is no regular file (a named pipe, a directory,
// a socket): the run neither reads nor writes it (an open of a pipe would
// wait for a writer or reader for ever), names it and what it is, and ends
// as a run that could not read its project or selection.
TEST(CommandLineSpecialFiles, AProjectFileThatIsNoRegularFileIsRefusedNamingWhatItIs)
{
    const auto makeNode = [](const QString& path, mode_t type) {
        const QByteArray name = QFile::encodeName(path);
        if (type == S_IFIFO)
            return ::mkfifo(name.constData(), 0600) == 0;
        if (type == S_IFDIR)
            return ::mkdir(name.constData(), 0700) == 0;
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool bound = socket >= 0 && ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (socket >= 0)
            ::close(socket);
        return bound;
    };
    const struct
    {
        const char* file;
        mode_t type;
        const char* message;
    } cases[] = {
        {"copy.zel.xml", S_IFIFO, "Project file is no regular file (a named pipe): \"%1\""},
        {"copy.zel.xml", S_IFDIR, "Project file is no regular file (a directory): \"%1\""},
        {"copy.zel.xml", S_IFSOCK, "Project file is no regular file (a socket): \"%1\""},
        {"libmodel.xml", S_IFIFO, "Cannot read \"%1\": it is no regular file (a named pipe)"},
        {"libmodel.xml", S_IFSOCK, "Cannot read \"%1\": it is no regular file (a socket)"},
        {"copy.selection.xml", S_IFIFO, "Cannot read \"%1\": it is no regular file (a named pipe)"},
    };
    // A project of its own for each run: the runs go side by side.
    std::vector<std::unique_ptr<LoggingCopy>> projects;
    QTemporaryDir folder;
    std::vector<QStringList> arguments;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.message);
        projects.push_back(std::make_unique<LoggingCopy>());
        const QString node = projects.back()->path(c.file);
        ASSERT_TRUE(QFile::remove(node));
        ASSERT_TRUE(makeNode(node, c.type)) << std::strerror(errno);
        arguments.push_back(projects.back()->arguments(folder.filePath(QStringLiteral("results%1.xml").arg(arguments.size()))));
    }
    const std::vector<ProgramRun> runs = runPrograms(arguments, QStringLiteral(KELVO_BIN_DIR "/kelvo"), 60000);
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.file) + " " + c.message);
        const QString node = projects[i]->path(c.file);
        const ProgramRun& run = runs[i];
        EXPECT_EQ(run.exitCode, 255) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QString::fromLatin1(c.message).arg(node))) << run.errors.toStdString();
        EXPECT_EQ(fileType(node), c.type);
    }
}

// A hidden run writing into a named pipe whose reader holds it open and takes
// nothing: a script's writeFile(), the Script Output file's backlog at the
// run's end or while the script waits for room, the results' save. SIGTERM (a CI job's time-out) comes once the
// script has written its marker file, wherever the run is then: the write
// is given up as a reader that went would end it, the results are saved
// (with the write's Error where they are not the write) within 10 s of the
// signal, and the exit code is read from them.
TEST(CommandLineSpecialFiles, ASignalEndsAWriteIntoAPipeNobodyReads)
{
    enum Into { WriteFile, Output, OutputPastItsBound, Results };
    const struct
    {
        const char* name;
        Into into;
        QString error;
    } cases[] = {
        {"writeFile()", WriteFile, QStringLiteral("Could not write file \"%1\": given up after a termination signal: ")},
        {"-o", Output, QStringLiteral("Cannot write the Script Output file \"%1\": given up after a termination signal: ")},
        {"-o, the script waiting for room", OutputPastItsBound,
         QStringLiteral("Cannot write the Script Output file \"%1\": given up after a termination signal: ")},
        {"-r", Results, QStringLiteral("Cannot write \"%1\": given up after a termination signal: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        QString pipe, marker;
        ASSERT_TRUE(makePipeAndMarker(folder, &pipe, &marker)) << std::strerror(errno);
        // Held open and never read: a write blocks once the pipe is full.
        const int readEnd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(readEnd, 0) << std::strerror(errno);
        // More than a pipe holds, in each case; results of about 1 MB.
        QByteArray script = "for (var i = 0; i < 1000; ++i) addLog('line ' + i + ' ' + new Array(1000).join('x'));\n"
                            "writeFile('" + QFile::encodeName(marker) + "', 'x');\n";
        if (c.into == WriteFile)
            script += "writeFile('" + QFile::encodeName(pipe) + "', new Array(1048577).join('x'));\n";
        // 2 MB wait for the reader at the run's end; 12 MB, past what is held
        // for it, keep the script waiting.
        if (c.into == Output || c.into == OutputPastItsBound)
            script += "for (var i = 0; i < " + QByteArray(c.into == Output ? "2000" : "12000")
                + "; ++i) print(i + ' ' + new Array(1000).join('x'));\n";
        LoggingCopy project;
        writeFile(project.path("write.js"), script);
        const QString results = c.into == Results ? pipe : folder.filePath("results.xml");
        QStringList arguments = project.arguments(results, {"-f", "write.js"});
        if (c.into == Output || c.into == OutputPastItsBound)
            arguments << "-o" << pipe;

        QTemporaryDir config;
        QProcess kelvo;
        startProgram(kelvo, config.path(), arguments);
        const bool marked = kelvo::waitUntil(
            [&] { return kelvo.state() == QProcess::NotRunning || QFile::exists(marker); }, std::chrono::seconds(60),
            [&] { kelvo.waitForFinished(50); });
        EXPECT_TRUE(marked && kelvo.state() != QProcess::NotRunning)
            << QString::fromLocal8Bit(kelvo.readAllStandardError()).toStdString();
        ASSERT_EQ(::kill(pid_t(kelvo.processId()), SIGTERM), 0);
        const bool ended = kelvo.waitForFinished(10000);
        if (!ended) {
            kelvo.kill();
            kelvo.waitForFinished(-1);
        }
        ::close(readEnd);
        const QString errors = QString::fromLocal8Bit(kelvo.readAllStandardError());
        EXPECT_TRUE(ended) << "still running 10 s after the signal:\n" << errors.toStdString();
        if (!ended)
            continue;
        EXPECT_EQ(kelvo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(kelvo.exitCode(), 255) << errors.toStdString();
        const QString error = c.error.arg(pipe);
        if (c.into == Results) {
            EXPECT_TRUE(errors.contains(error)) << errors.toStdString();
        } else {
            const QByteArray saved = readFile(results);
            EXPECT_GT(resultNodes(saved), 0) << saved.right(400).toStdString();
            EXPECT_TRUE(resultsSay(saved, error)) << errors.toStdString() << saved.right(1000).toStdString();
        }
        EXPECT_EQ(fileType(pipe), mode_t(S_IFIFO));
    }
}

// A hidden run's Script Output file (-o, a regular file) holds what the
// script printed within a moment whatever the window's thread does next: a
// readFile() of a named pipe nobody writes into, or one long step of the
// script engine that lets no event through. The lines are there within 1 s
// of the script's marker, and stay when the program is then killed (a CI
// job's last resort).
TEST(CommandLineSpecialFiles, PrintedLinesReachTheOutputFileWhileTheWindowsThreadIsBusy)
{
    const struct
    {
        const char* name;
        QByteArray before;
        QByteArray step;
    } cases[] = {
        {"readFile() of a named pipe nobody writes into", "", "readFile('%1');\n"},
        // Seconds of the engine's own sort, which lets no event through.
        {"one long step of the script engine",
         "var numbers = [];\nfor (var i = 0; i < 2000000; ++i) numbers.push(i * 7919 % 1000003);\n",
         "numbers.sort();\n"},
    };
    QByteArray expected;
    for (int i = 0; i < 2000; ++i)
        expected += "line " + QByteArray::number(i) + '\n';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        QString pipe, marker;
        ASSERT_TRUE(makePipeAndMarker(folder, &pipe, &marker)) << std::strerror(errno);
        const QString output = folder.filePath("output.txt");
        LoggingCopy project;
        writeFile(project.path("print.js"), c.before + "for (var i = 0; i < 2000; ++i) print('line ' + i);\n"
                                            "writeFile('" + QFile::encodeName(marker) + "', 'x');\n"
                                            + QByteArray(c.step).replace("%1", QFile::encodeName(pipe)));
        QTemporaryDir config;
        QProcess kelvo;
        startProgram(kelvo, config.path(),
                     project.arguments(folder.filePath("results.xml"), {"-f", "print.js", "-o", output}));
        const bool marked = kelvo::waitUntil(
            [&] { return kelvo.state() == QProcess::NotRunning || QFile::exists(marker); }, std::chrono::seconds(60),
            [&] { kelvo.waitForFinished(20); });
        EXPECT_TRUE(marked && kelvo.state() != QProcess::NotRunning)
            << QString::fromLocal8Bit(kelvo.readAllStandardError()).toStdString();
        const bool written = kelvo::waitUntil([&] { return readFile(output).contains(expected); },
                                              std::chrono::seconds(1));
        const bool busy = kelvo.state() != QProcess::NotRunning;
        kelvo.kill();
        kelvo.waitForFinished(-1);
        EXPECT_TRUE(busy) << "the step ended before the file was looked at";
        EXPECT_TRUE(written) << readFile(output).size() << " of at least " << expected.size() << " bytes";
        EXPECT_TRUE(readFile(output).contains(expected)) << "after SIGKILL";
    }
}

// SIGTERM to a hidden run that writes into a pipe whose reader took
// nothing for long, or that takes 8 KB every 1.5 s: its Script Output
// (-o /dev/stdout), its results (-r /dev/stdout), a script's writeFile()
// of standard output, a writeFile() into a named pipe. Standard output is
// the blocking pipe the program inherited. The program ends within 5 s of
// the signal and a margin, its results saved with the write's Error (or
// the Error said on standard error where they are the write), the exit
// code read from them.
TEST(CommandLineSpecialFiles, ASignalEndsEveryWaitForAReaderWithinSeconds)
{
    enum Into { Output, Results, WriteFile, TricklingPipe };
    const struct
    {
        const char* name;
        Into into;
        QString error;
    } cases[] = {
        {"-o /dev/stdout", Output,
         QStringLiteral("Cannot write the Script Output file \"/dev/stdout\": given up after a termination signal: ")},
        {"-r /dev/stdout", Results, QStringLiteral("Cannot write \"/dev/stdout\": given up after a termination signal: ")},
        {"writeFile(\"/dev/stdout\")", WriteFile,
         QStringLiteral("Could not write file \"/dev/stdout\": given up after a termination signal: ")},
        {"writeFile() into a named pipe whose reader trickles", TricklingPipe,
         QStringLiteral("Could not write file \"%1\": given up after a termination signal: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        QString pipe, marker;
        ASSERT_TRUE(makePipeAndMarker(folder, &pipe, &marker)) << std::strerror(errno);
        // 8 KB every 1.5 s, from a descriptor opened before the program starts.
        const int readEnd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(readEnd, 0) << std::strerror(errno);
        std::atomic<bool> done{false};
        std::thread trickle([&] {
            while (!done) {
                char buffer[8192];
                if (::read(readEnd, buffer, sizeof buffer) < 0 && errno != EAGAIN)
                    break;
                for (int pause = 0; pause < 30 && !done; ++pause)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        // Results of about 1 MB; each write more than a pipe holds.
        QByteArray script = "for (var i = 0; i < 1000; ++i) addLog('line ' + i + ' ' + new Array(1000).join('x'));\n";
        if (c.into == Output)
            script += "for (var i = 0; i < 2000; ++i) print(i + ' ' + new Array(1000).join('x'));\n";
        script += "writeFile('" + QFile::encodeName(marker) + "', 'x');\n";
        if (c.into == WriteFile || c.into == TricklingPipe)
            script += "writeFile('" + (c.into == WriteFile ? QByteArray("/dev/stdout") : QFile::encodeName(pipe))
                + "', new Array(1048577).join('x'));\n";
        if (c.into == Output)
            script += "for (var i = 0; i < 3000; ++i) wait(20);\n";
        LoggingCopy project;
        writeFile(project.path("write.js"), script);
        const QString results = c.into == Results ? QStringLiteral("/dev/stdout") : folder.filePath("results.xml");
        QStringList arguments = project.arguments(results, {"-f", "write.js"});
        if (c.into == Output)
            arguments << "-o" << "/dev/stdout";
        const StandardOutputRun run =
            runWithStandardOutput(arguments, c.into == TricklingPipe ? Output::Read : Output::Stalled, -1,
                                  [&] { return QFile::exists(marker); });
        done = true;
        trickle.join();
        ::close(readEnd);
        EXPECT_EQ(run.exitCode, 255) << "not ended by itself within " << SignalledEnd << " ms of the signal:\n"
                                     << run.errors.toStdString();
        const QString error = c.into == TricklingPipe ? c.error.arg(pipe) : c.error;
        if (c.into == Results) {
            EXPECT_TRUE(run.errors.contains(error)) << run.errors.toStdString();
        } else {
            const QByteArray saved = readFile(results);
            EXPECT_GT(resultNodes(saved), 0) << saved.right(400).toStdString();
            EXPECT_TRUE(resultsSay(saved, error)) << run.errors.toStdString() << saved.right(1000).toStdString();
        }
    }
}

// SIGTERM to a hidden run whose standard error is a pipe held open by a
// reader that takes nothing (a log collector that hangs): the project's
// selection names hundreds of groups that are not there, an Error line each
// of 3 KB, more than the pipe holds, so that the window's thread waited for
// the reader once and the writer of standard error is still in the middle
// of a line while the script runs. The program ends within 5 s of the
// signal and a margin, its results saved with the lines standard error did
// not get, the exit code read from them.
TEST(CommandLineSpecialFiles, ASignalEndsTheWaitForAStandardErrorNobodyReads)
{
    QTemporaryDir folder;
    QString pipe, marker;
    ASSERT_TRUE(makePipeAndMarker(folder, &pipe, &marker)) << std::strerror(errno);
    const int readEnd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0) << std::strerror(errno);
    ::fcntl(readEnd, F_SETPIPE_SZ, 4096);
    LoggingCopy project;
    writeFile(project.path("wait.js"),
              "writeFile('" + QFile::encodeName(marker) + "', 'x');\nfor (var i = 0; i < 3000; ++i) wait(20);\n");
    QByteArray unknown;
    for (int i = 0; i < 400; ++i)
        unknown += "<ConformanceGroup name=\"" + QByteArray(3000, 'g') + QByteArray::number(i) + "\"/>";
    writeFile(project.path("copy.selection.xml"), readFile(project.path("copy.selection.xml"))
                                                       .replace("<ConformanceGroups>", "<ConformanceGroups>" + unknown));
    const QString results = folder.filePath("results.xml");
    QTemporaryDir config;
    QProcess kelvo;
    kelvo.setStandardOutputFile(QProcess::nullDevice());
    kelvo.setStandardErrorFile(pipe);
    startProgram(kelvo, config.path(), project.arguments(results, {"-f", "wait.js"}));
    const bool marked = kelvo::waitUntil(
        [&] { return kelvo.state() == QProcess::NotRunning || QFile::exists(marker); }, std::chrono::seconds(60),
        [&] { kelvo.waitForFinished(20); });
    EXPECT_TRUE(marked && kelvo.state() != QProcess::NotRunning);
    ASSERT_EQ(::kill(pid_t(kelvo.processId()), SIGTERM), 0);
    const bool ended = kelvo.waitForFinished(SignalledEnd);
    if (!ended) {
        kelvo.kill();
        kelvo.waitForFinished(-1);
    }
    ::close(readEnd);
    ASSERT_TRUE(ended) << "still running " << SignalledEnd << " ms after the signal";
    EXPECT_EQ(kelvo.exitStatus(), QProcess::NormalExit);
    const QByteArray saved = readFile(results);
    EXPECT_GT(resultNodes(saved), 0) << saved.right(400).toStdString();
    EXPECT_TRUE(resultsSay(saved, QStringLiteral("Standard error is incomplete: "))) << saved.right(1000).toStdString();
    EXPECT_EQ(kelvo.exitCode(), saved.contains("name=\"Error\"") ? 255 : 1) << saved.right(1000).toStdString();
}

// SIGTERM to a hidden run that waits for the other end of a named pipe: for
// a program to open it for reading before the results go into it, or for
// the rest of what a program that trickles a byte every half second writes
// into one a script reads or includes. The program ends within 5 s of the
// signal and a margin, the wait given up, the exit code read from the
// results.
TEST(CommandLineSpecialFiles, ASignalEndsTheWaitForTheOtherEndOfANamedPipe)
{
    // The writer that trickles learns of the reader that went by EPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    const struct
    {
        const char* name;
        bool results;
        const char* read;
        QString error;
    } cases[] = {
        {"-r into a named pipe nobody opens", true, "",
         QStringLiteral("Cannot write \"%1\": given up after a termination signal")},
        {"readFile() of a named pipe whose writer trickles", false, "readFile",
         QStringLiteral("Could not read file \"%1\"")},
        {"include() of a named pipe whose writer trickles", false, "include",
         QStringLiteral("include(): can't open file for reading: %1 (")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        QString pipe, marker;
        ASSERT_TRUE(makePipeAndMarker(folder, &pipe, &marker)) << std::strerror(errno);
        std::atomic<bool> done{false};
        std::thread trickle([&] {
            int writeEnd = -1;
            while (!c.results && !done) {
                if (writeEnd < 0)
                    writeEnd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writeEnd >= 0 && ::write(writeEnd, "x", 1) < 0 && errno == EPIPE)
                    break;
                for (int pause = 0; pause < 10 && !done; ++pause)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (writeEnd >= 0)
                ::close(writeEnd);
        });
        QByteArray script = "writeFile('" + QFile::encodeName(marker) + "', 'x');\n";
        if (!c.results)
            script += c.read + QByteArray("('") + QFile::encodeName(pipe) + "');\n";
        LoggingCopy project;
        writeFile(project.path("wait.js"), script);
        const QString results = c.results ? pipe : folder.filePath("results.xml");
        const StandardOutputRun run = runWithStandardOutput(project.arguments(results, {"-f", "wait.js"}),
                                                            Output::Read, -1, [&] { return QFile::exists(marker); });
        done = true;
        trickle.join();
        EXPECT_EQ(run.exitCode, 255) << "not ended by itself within " << SignalledEnd << " ms of the signal:\n"
                                     << run.errors.toStdString();
        const QString error = c.error.arg(pipe);
        if (c.results) {
            EXPECT_TRUE(run.errors.contains(error)) << run.errors.toStdString();
        } else {
            const QByteArray saved = readFile(results);
            EXPECT_TRUE(resultsSay(saved, error)) << run.errors.toStdString() << saved.right(1000).toStdString();
            EXPECT_TRUE(run.errors.contains(QStringLiteral("is not read: given up after a termination signal")))
                << run.errors.toStdString();
        }
    }
}
