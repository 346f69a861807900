// Reads of one large value (a ByteString of 4 or 15 MiB) by clients of this
// stack, straight from a server of this stack and through the client-test
// proxy recording them into its client trace, as `kelvo -h` does. The
// server and the clients run in a child process of their own, so that this
// process's CPU time is what the proxy and its trace cost:
//
// - BM_LargeRead/<direct|proxy>/<clients>/<bytes>: read_ms is the mean time
//   of one Read as a client sees it, reads_per_s the rate of all clients
//   together, kelvo_cpu_ms_per_read (proxy only) this process's CPU time per
//   forwarded Read, peer_cpu_ms_per_read the child's (server and clients,
//   their connecting included). Each runs KELVO_BENCH_SECONDS (default 5) seconds.
// - BM_LeavingClients/<clients>/<bytes>/<leave>: one client reads the value
//   whole through the proxy, then <clients> clients (eight at a time) each
//   send one Read, read <leave> bytes of the answer and reset their
//   connection. honest_peak_mib and leaving_peak_mib are this process's
//   peak resident memory in the two parts, excess_mib their difference,
//   which the trace's budget (256 MiB) plus 160 MiB bounds; the trace's
//   rows must be exact: read_requests the Reads sent, read_responses the one
//   answer a client got whole.
//
// - BM_IdleAfterLargeReads/<clients>: three waves of clients that each
//   connect through the proxy, read one value of 15 MiB at the same time and
//   leave; once the proxy's threads for them have ended and the memory
//   freed was given back (the heaps quiet and their free pages rested),
//   rss_mib_<wave> is
//   this process's resident memory, trace_mib what the client trace keeps
//   (its budget caps it) and over_trace_mib the resident memory beyond the
//   trace after the last wave: what large messages left behind, which
//   should depend neither on the number of clients nor on the waves.
//
//   build/bench/app_proxy_largeread_bench [--benchmark_filter=...]
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPair>
#include <QSocketNotifier>

#include <benchmark/benchmark.h>


#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_channel.h"
#include "eventwait.h"
#include "freeport.h"
#include "opcua_securestream.h"
#include "procmemory.h"
#include "opcua_core.h"
#include "opcua_p_interface.h"
#include "opcua_p_memory.h"
#include "opcua_p_memorygiveback.h"
#include "procmemory.h"
#include "qvoclienttracemodel.h"
#include "qvosettingsmodel.h"
#include "qvowexproject.h"
#include "recordingapplication.h"
#include "stack_fixture.h"
#include "stackruntime.h"
#include "uaserver.h"

namespace
{
using kelvo_bench::kSecurities;
using kelvo_bench::processCpuNanoseconds;
using kelvo_bench::readAll;
using kelvo_bench::writeAll;

int benchSeconds()
{
    const char* seconds = std::getenv("KELVO_BENCH_SECONDS");
    return seconds && std::atoi(seconds) > 0 ? std::atoi(seconds) : 5;
}

// What this process asks the child: clients Reads of values of length
// bytes on the port for the time.
struct Job
{
    int port;
    int clients;
    int length;
    int milliseconds;
    int leave; // bytes each client reads of its answer before it resets; 0: all
};

struct Outcome
{
    long long reads;
    long long failures;
    double latencyMicroseconds; // summed over the Reads
    double elapsedMicroseconds;
    double peerCpuMicroseconds; // the server's and the clients'
};

// The clients of one job: each connects and reads once, then all read one
// Read after the other for the job's time, which begins with a byte to the
// parent. With no time each leaves after its first Read.
Outcome runJob(const Job& job, int started)
{
    std::mutex mutex;
    std::condition_variable changed;
    int ready = 0;
    bool go = false;
    std::atomic<long long> reads{0};
    std::atomic<long long> failures{0};
    std::vector<double> latency(size_t(job.clients), 0.0);
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point end;
    std::vector<std::thread> threads;
    for (int i = 0; i < job.clients; ++i) {
        threads.emplace_back([&, i] {
            kelvo_bench::BenchClient client;
            bool usable = OpcUa_IsGood(client.connect(std::uint16_t(job.port), kSecurities[0]))
                          && OpcUa_IsGood(client.readLargeValue(1, job.length));
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++ready;
                changed.notify_all();
                changed.wait(lock, [&] { return go; });
            }
            if (!usable) {
                ++failures;
                return;
            }
            for (OpcUa_UInt32 handle = 2; std::chrono::steady_clock::now() < end; ++handle) {
                const auto begun = std::chrono::steady_clock::now();
                if (OpcUa_IsBad(client.readLargeValue(handle, job.length))) {
                    ++failures;
                    return;
                }
                latency[size_t(i)] +=
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begun).count();
                ++reads;
            }
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return ready == job.clients; });
        start = std::chrono::steady_clock::now();
        end = start + std::chrono::milliseconds(job.milliseconds);
        go = true;
        changed.notify_all();
    }
    const char begun = 'g';
    writeAll(started, &begun, 1);
    for (std::thread& thread : threads)
        thread.join();
    Outcome outcome{reads.load(), failures.load(), 0.0,
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count(), 0.0};
    for (double one : latency)
        outcome.latencyMicroseconds += one;
    return outcome;
}

// A client that sends one Read of a value of the length, reads the bytes of
// its answer and resets its connection; true when it read them.
bool readAndReset(int port, int length, int leave)
{
    TestClient client{std::uint16_t(port)};
    if (!client.connect() || !client.openSecureChannel().message.is(OpcUa_OpenSecureChannelResponse_EncodeableType))
        return false;
    // A receive buffer that does not grow: the answer cannot reach this
    // socket whole before the reset, so the proxy never sees it go out, and
    // the trace's count of answers is exact.
    const int fd = client.connection().fd();
    const int receiveBuffer = 256 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    OpcUa_ReadRequest request;
    fillReadRequest(request, 1);
    request.NodesToRead[0].NodeId.Identifier.Numeric = OpcUa_UInt32(length);
    const bool sent = client.sendAll(
        client.messageChunks(&request, &OpcUa_ReadRequest_EncodeableType, OpcUa_SecureStream_MessageType_Message));
    OpcUa_ReadRequest_Clear(&request);
    std::vector<char> buffer(65536);
    int read = 0;
    while (sent && read < leave) {
        pollfd readable{fd, POLLIN, 0};
        const ssize_t got = ::poll(&readable, 1, 30000) > 0 ? ::recv(fd, buffer.data(), buffer.size(), 0) : -1;
        if (got <= 0)
            break;
        read += int(got);
    }
    // Closed with nothing lingering: the peer sees a reset.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    return read >= leave;
}

// The leaving clients of a job, eight at a time.
Outcome leaveJob(const Job& job, int started)
{
    const char begun = 'g';
    writeAll(started, &begun, 1);
    std::atomic<int> next{0};
    std::atomic<long long> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < std::min(job.clients, 8); ++i)
        threads.emplace_back([&] {
            while (next++ < job.clients)
                if (!readAndReset(job.port, job.length, job.leave))
                    ++failures;
        });
    for (std::thread& thread : threads)
        thread.join();
    return Outcome{job.clients - failures.load(), failures.load(), 0.0, 0.0, 0.0};
}

// The child: the server, then the clients of each job the parent sends,
// until the parent closes the pipe.
int serveAndRead(int jobs, int outcomes)
{
    OpcUa_Port_CallTable* platform = nullptr;
    if (OpcUa_IsBad(OpcUa_P_Initialize(&platform)))
        return 1;
    OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    if (OpcUa_IsBad(OpcUa_ProxyStub_Initialize(platform, &configuration)))
        return 1;
    {
        kelvo_bench::BenchEndpoint endpoint(kelvo_bench::largeValueRead());
        const int port = endpoint.isOpen() ? endpoint.port() : 0;
        Job job{};
        for (bool going = writeAll(outcomes, &port, sizeof port); going && readAll(jobs, &job, sizeof job);) {
            if (job.port == 0)
                job.port = port;
            const long long cpuBefore = processCpuNanoseconds();
            Outcome outcome = job.leave > 0 ? leaveJob(job, outcomes) : runJob(job, outcomes);
            outcome.peerCpuMicroseconds = double(processCpuNanoseconds() - cpuBefore) / 1e3;
            going = writeAll(outcomes, &outcome, sizeof outcome);
        }
    }
    OpcUa_ProxyStub_Clear();
    OpcUa_P_Clean(&platform);
    return 0;
}

// The server and the clients.
class Peer
{
public:
    Peer()
        : m_child(serveAndRead)
    {
        if (!m_child.isRunning() || !readAll(m_child.output(), &m_port, sizeof m_port))
            m_port = 0;
    }

    int port() const { return m_port; }

    // Runs the job while this thread serves its event loop (the trace's
    // move step), as the window's thread does; *cpu is this process's CPU
    // time while the clients read, their connecting and first Read left out.
    bool run(const Job& job, Outcome* outcome, long long* cpu)
    {
        if (!writeAll(m_child.input(), &job, sizeof job))
            return false;
        char begun = 0;
        awaitAnswer();
        if (!readAll(m_child.output(), &begun, 1))
            return false;
        const long long cpuBefore = processCpuNanoseconds();
        awaitAnswer();
        *cpu = processCpuNanoseconds() - cpuBefore;
        return readAll(m_child.output(), outcome, sizeof *outcome);
    }

private:
    // Until the child's next answer (or its end) can be read.
    void awaitAnswer()
    {
        QEventLoop loop;
        QSocketNotifier answered(m_child.output(), QSocketNotifier::Read);
        QObject::connect(&answered, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        loop.exec();
    }

    kelvo_bench::ChildProcess m_child;
    int m_port = 0;
};

std::unique_ptr<Peer> g_peer;

// The project of a proxy that listens on a port of its own and forwards to
// the child's server, as the application's open project.
struct ProxyProject
{
    ProxyProject()
    {
        application.m_pProject = &project;
        project.settingsModel()->writeSetting(QStringLiteral("/Client Test/Endpoint URL"),
                                              QStringLiteral("opc.tcp://127.0.0.1:%1").arg(port), false);
        project.settingsModel()->writeSetting(QStringLiteral("/Client Test/Underlying Server URL"),
                                              QStringLiteral("opc.tcp://127.0.0.1:%1").arg(g_peer->port()), false);
    }
    ~ProxyProject() { application.m_pProject = nullptr; }

    RecordingApplication application;
    QvoWexProject project;
    const quint16 port = kelvo::freeListenPort();
};

void largeReads(benchmark::State& state, bool throughProxy, int clients, int length)
{
    ProxyProject proxyProject;
    for (auto _ : state) {
        std::unique_ptr<UaServer> proxy;
        if (throughProxy) {
            proxy = std::make_unique<UaServer>(&proxyProject.application);
            if (OpcUa_IsBad(proxy->openEndpoint())) {
                state.SkipWithError("the proxy's endpoint did not open");
                break;
            }
        }
        const Job job{throughProxy ? int(proxyProject.port) : 0, clients, length, benchSeconds() * 1000, 0};
        Outcome outcome{};
        long long cpu = 0;
        const bool ran = g_peer->run(job, &outcome, &cpu);
        if (proxy)
            proxy->shutdown();
        if (!ran || outcome.failures > 0 || outcome.reads == 0) {
            state.SkipWithError("Reads failed");
            break;
        }
        const double reads = double(outcome.reads);
        state.counters["reads"] = reads;
        state.counters["read_ms"] = outcome.latencyMicroseconds / reads / 1000.0;
        state.counters["reads_per_s"] = reads / (outcome.elapsedMicroseconds / 1e6);
        state.counters["peer_cpu_ms_per_read"] = outcome.peerCpuMicroseconds / 1000.0 / reads;
        if (throughProxy)
            state.counters["kelvo_cpu_ms_per_read"] = double(cpu) / 1e6 / reads;
    }
}

// This process's threads, as /proc counts them.
int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// Serves the event loop (the trace's move step) until the process is back
// to at most the threads it had and has given back the memory it freed, its
// heaps' free pages rested too, or a minute went by.
bool awaitThreads(int threads)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (threadCount() > threads || OpcUa_P_MemoryGiveBack_IsPending()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The allocator gives back what rested that long, on a thread of its own.
    const auto rested = std::chrono::steady_clock::now() + std::chrono::milliseconds(OPCUA_P_MEMORY_DECAY_MS + 1000);
    while (std::chrono::steady_clock::now() < rested) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

double mebibytes(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

void idleAfterLargeReads(benchmark::State& state, int clients)
{
    constexpr int kLength = 15 * 1024 * 1024;
    ProxyProject proxyProject;
    auto* trace = dynamic_cast<QvoClientTraceModel*>(proxyProject.project.clientTraceModel());
    for (auto _ : state) {
        UaServer proxy(&proxyProject.application);
        if (trace == nullptr || OpcUa_IsBad(proxy.openEndpoint())) {
            state.SkipWithError("the proxy's endpoint or its trace did not open");
            break;
        }
        const int threads = threadCount();
        state.counters["rss_mib_before"] = mebibytes(kelvo::memoryOf(QCoreApplication::applicationPid(), "VmRSS"));
        qint64 rss = 0;
        for (int wave = 1; wave <= 3; ++wave) {
            const Job job{int(proxyProject.port), clients, kLength, 0, 0};
            Outcome outcome{};
            long long cpu = 0;
            if (!g_peer->run(job, &outcome, &cpu) || outcome.failures > 0 || !awaitThreads(threads)) {
                state.SkipWithError("Reads failed or the proxy kept its threads");
                break;
            }
            rss = kelvo::memoryOf(QCoreApplication::applicationPid(), "VmRSS");
            state.counters["rss_mib_" + std::to_string(wave)] = mebibytes(rss);
        }
        state.counters["trace_mib"] = mebibytes(trace->memoryUsed());
        state.counters["over_trace_mib"] = mebibytes(rss - trace->memoryUsed());
        proxy.shutdown();
    }
}

// The Reads of the trace's rows: requests and responses.
QPair<int, int> tracedReads(const QvoClientTraceModel& trace)
{
    QPair<int, int> reads;
    for (int row = 0; row < trace.rowCount(); ++row) {
        const QString text = trace.index(row, 1).data().toString();
        reads.first += text == QLatin1String("---> Read");
        reads.second += text == QLatin1String("<--- Read");
    }
    return reads;
}

void leavingClients(benchmark::State& state, int clients, int length, int leave)
{
    ProxyProject proxyProject;
    const quint16 proxyPort = proxyProject.port;
    auto* trace = dynamic_cast<QvoClientTraceModel*>(proxyProject.project.clientTraceModel());
    const qint64 self = QCoreApplication::applicationPid();
    constexpr double MiB = 1024.0 * 1024.0;
    for (auto _ : state) {
        UaServer proxy(&proxyProject.application);
        if (OpcUa_IsBad(proxy.openEndpoint())) {
            state.SkipWithError("the proxy's endpoint did not open");
            break;
        }
        Outcome outcome{};
        long long cpu = 0;
        kelvo::resetPeak(self);
        // One client that reads its answer whole (its connecting and one Read).
        const bool honest = g_peer->run(Job{int(proxyPort), 1, length, 0, 0}, &outcome, &cpu);
        const qint64 honestPeak = kelvo::memoryOf(self, "VmHWM");
        kelvo::resetPeak(self);
        const bool left = honest && g_peer->run(Job{int(proxyPort), clients, length, 0, leave}, &outcome, &cpu);
        // Until every Read has its row and the proxy heard of every reset.
        kelvo::waitTurningEvents([&] { trace->flushPending(); return tracedReads(*trace).first == clients + 1
                                       && trace->memoryUsed() < qint64(64 * MiB); },
                                 std::chrono::seconds(60));
        const qint64 leavingPeak = kelvo::memoryOf(self, "VmHWM");
        proxy.shutdown();
        if (!left || outcome.failures > 0) {
            state.SkipWithError("the clients failed");
            break;
        }
        const QPair<int, int> reads = tracedReads(*trace);
        state.counters["honest_peak_mib"] = double(honestPeak) / MiB;
        state.counters["leaving_peak_mib"] = double(leavingPeak) / MiB;
        state.counters["excess_mib"] = double(leavingPeak - honestPeak) / MiB;
        state.counters["read_requests"] = reads.first;
        state.counters["read_responses"] = reads.second;
        state.counters["trace_mib"] = double(trace->memoryUsed()) / MiB;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The child's stack starts before anything of this process does.
    kelvo_bench::serverCertificate();
    kelvo_bench::clientCertificate();
    g_peer = std::make_unique<Peer>();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QvoStackRuntime stack;
    if (g_peer->port() == 0 || !stack.start()) {
        std::fprintf(stderr, "app_proxy_largeread_bench: the server or the stack did not start\n");
        return 1;
    }
    QvoWexProject::setClientTraceFactory(
        [](int capacity, QObject* parent) -> QvoClientTraceInterface* { return new QvoClientTraceModel(capacity, parent); });
    benchmark::Initialize(&argc, argv);
    for (const int length : {15 * 1024 * 1024, 4 * 1024 * 1024})
        for (const int clients : {1, 8})
            for (const bool throughProxy : {false, true}) {
                const std::string name = std::string("BM_LargeRead/") + (throughProxy ? "proxy/" : "direct/")
                                         + std::to_string(clients) + "/" + std::to_string(length);
                benchmark::RegisterBenchmark(name.c_str(), largeReads, throughProxy, clients, length)
                    ->Iterations(1)
                    ->UseRealTime()
                    ->Unit(benchmark::kSecond);
            }
    for (const int clients : {8, 32}) {
        const std::string name = "BM_IdleAfterLargeReads/" + std::to_string(clients);
        benchmark::RegisterBenchmark(name.c_str(), idleAfterLargeReads, clients)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::RegisterBenchmark("BM_LeavingClients/200/8000000/1000000", leavingClients, 200, 8000000, 1000000)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_peer.reset();
    stack.stop();
    return 0;
}
