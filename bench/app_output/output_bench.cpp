// The real program, unattended or in a window offscreen, runs a script that
// prints lines of 1 MB into its -o file: a regular file, or a named pipe
// whose reader takes everything at once. Writing into a pipe that keeps up
// costs about what writing into a file does. Wall time of the whole run,
// start-up included; run the two interleaved:
//   for i in $(seq 7); do for f in File Pipe; do
//     bench/app_output_bench --benchmark_filter="BM_PrintInto$f/400/0"; done; done
// BM_PrintShort* print 1,000,000 short lines ("line 12345"): the program's
// CPU time (cpu, user and system) is what counts there, the lines being
// written in blocks and not one system call each.
// KELVO_BIN_DIR in the environment names another build's program (and the
// projects beside it) to compare with.
#include "folderfiles.h"
#include "kelvoenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include <sys/resource.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
QString programDirectory()
{
    return qEnvironmentVariable("KELVO_BIN_DIR", QStringLiteral(KELVO_BIN_DIR));
}

enum class Target
{
    File,
    Pipe
};

// The CPU time of the children that ended so far, in seconds.
double childrenCpu()
{
    rusage usage = {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What a script printing lines of 1 MB, or short ones, writes.
QByteArray printingScript(int lines, bool shortLines)
{
    if (shortLines)
        return QStringLiteral("for (var i = 0; i < %1; ++i)\n    print('line ' + i);\n").arg(lines).toUtf8();
    return QStringLiteral("var line = new Array(1000001).join('x');\n"
                          "for (var i = 0; i < %1; ++i)\n    print(line);\n")
        .arg(lines)
        .toUtf8();
}

qint64 printedBytes(int lines, bool shortLines)
{
    if (!shortLines)
        return qint64(lines) * 1000001;
    qint64 bytes = 0;
    for (int i = 0; i < lines; ++i)
        bytes += 6 + QByteArray::number(i).size();
    return bytes;
}

// The default project once it has run, its own certificate made: the
// search for its key's primes takes a time of chance, which would count in
// every run. KELVO_BIN_DIR's program prepares its own.
QString preparedProject()
{
    static QTemporaryDir prepared;
    static bool made = false;
    if (made)
        return prepared.path();
    QTemporaryDir config;
    if (!prepared.isValid()
        || !kelvo::copyFolder(programDirectory() + QStringLiteral("/ServerProjects/default"), prepared.path()))
        return QString();
    QFile script(prepared.filePath(QStringLiteral("print.js")));
    if (!script.open(QIODevice::WriteOnly))
        return QString();
    script.write("print('ready');\n");
    script.close();
    QProcess kelvo;
    kelvo.setProcessEnvironment(kelvo::programEnvironment(config.path()));
    kelvo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kelvo.start(programDirectory() + QStringLiteral("/kelvo"),
                {QStringLiteral("-h"), QStringLiteral("-c"), QStringLiteral("-s"),
                 prepared.filePath(QStringLiteral("default.zel.xml")), QStringLiteral("-f"), QStringLiteral("print.js")});
    made = kelvo.waitForFinished(-1) && kelvo.exitCode() == 0;
    return made ? prepared.path() : QString();
}

// The wall and CPU time of one run, or -1 when it did not end well.
double timeOfRun(Target target, int lines, bool shown, bool shortLines = false, double* cpu = nullptr)
{
    QTemporaryDir dir;
    const QString project = preparedProject();
    if (!dir.isValid() || project.isEmpty() || !kelvo::copyFolder(project, dir.path()))
        return -1;
    QFile script(dir.filePath(QStringLiteral("print.js")));
    if (!script.open(QIODevice::WriteOnly))
        return -1;
    script.write(printingScript(lines, shortLines));
    script.close();
    const QString output = dir.filePath(QStringLiteral("output"));
    std::atomic<bool> done{false};
    std::atomic<qint64> taken{0};
    std::thread reader;
    int readEnd = -1;
    if (target == Target::Pipe) {
        if (::mkfifo(QFile::encodeName(output).constData(), 0600) != 0)
            return -1;
        readEnd = ::open(QFile::encodeName(output).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // As cat reads: whatever is there, at once.
        reader = std::thread([&] {
            static char buffer[131072];
            while (!done) {
                pollfd ready = {readEnd, POLLIN, 0};
                if (::poll(&ready, 1, 50) <= 0)
                    continue;
                const ssize_t size = ::read(readEnd, buffer, sizeof buffer);
                if (size > 0)
                    taken += size;
            }
        });
    }
    QTemporaryDir config;
    QProcess kelvo;
    kelvo.setProcessEnvironment(kelvo::programEnvironment(config.path()));
    kelvo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("-c"), QStringLiteral("-s"), dir.filePath(QStringLiteral("default.zel.xml")),
                          QStringLiteral("-f"), QStringLiteral("print.js"), QStringLiteral("-o"), output};
    if (!shown)
        arguments.prepend(QStringLiteral("-h"));
    QElapsedTimer clock;
    const double cpuBefore = childrenCpu();
    clock.start();
    kelvo.start(programDirectory() + QStringLiteral("/kelvo"), arguments);
    const bool ended = kelvo.waitForFinished(-1);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (cpu)
        *cpu = childrenCpu() - cpuBefore;
    done = true;
    if (reader.joinable())
        reader.join();
    if (readEnd >= 0)
        ::close(readEnd);
    const qint64 expected = printedBytes(lines, shortLines);
    const qint64 written = target == Target::Pipe ? taken.load() : QFile(output).size();
    if (!ended || kelvo.exitStatus() != QProcess::NormalExit || kelvo.exitCode() != 0 || written != expected)
        return -1;
    return seconds;
}

void run(benchmark::State& state, Target target)
{
    const int lines = int(state.range(0));
    const bool shown = state.range(1) != 0;
    for (auto _ : state) {
        const double seconds = timeOfRun(target, lines, shown);
        if (seconds < 0) {
            state.SkipWithError("the run did not end well or wrote less than it printed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(lines) * 1000001);
}

// 1,000,000 short lines: the program's CPU time, start-up included.
void runShort(benchmark::State& state, Target target)
{
    const bool shown = state.range(0) != 0;
    double cpu = 0;
    for (auto _ : state) {
        double run = 0;
        const double seconds = timeOfRun(target, 1000000, shown, true, &run);
        if (seconds < 0) {
            state.SkipWithError("the run did not end well or wrote less than it printed");
            break;
        }
        state.SetIterationTime(seconds);
        cpu += run;
    }
    state.counters["cpu"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void BM_PrintShortIntoFile(benchmark::State& state)
{
    runShort(state, Target::File);
}

void BM_PrintShortIntoPipe(benchmark::State& state)
{
    runShort(state, Target::Pipe);
}

void BM_PrintIntoFile(benchmark::State& state)
{
    run(state, Target::File);
}

void BM_PrintIntoPipe(benchmark::State& state)
{
    run(state, Target::Pipe);
}

// Lines, and 1 for a window shown offscreen.
BENCHMARK(BM_PrintIntoFile)->Args({400, 0})->Args({400, 1})->Args({60, 1})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PrintIntoPipe)->Args({400, 0})->Args({400, 1})->Args({60, 1})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
// 1 for a window shown offscreen.
BENCHMARK(BM_PrintShortIntoFile)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PrintShortIntoPipe)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
