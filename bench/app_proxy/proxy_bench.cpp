// Eight clients read through the client-test proxy for a while (60 s, or
// KELVO_BENCH_SECONDS) while the client trace records every call and a view
// shows it, as in the window: the percentiles and the longest of the round
// trips tell whether recording holds up forwarding, the process's CPU time
// per Read what forwarding and recording one costs.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "opcua_channel.h"
#include "opcua_encodeableobject.h"
#include "opcua_proxystub.h"
#include "proxybenchendpoint.h"
#include "qvoclienttracemodel.h"
#include "qvowexproject.h"
#include "recordingapplication.h"
#include "stackruntime.h"
#include "uaserver.h"
#include "uaunderlyingchannel.h"
#include "underlyingserver.h"

namespace
{
constexpr int Clients = 8;

int benchSeconds()
{
    const char* seconds = std::getenv("KELVO_BENCH_SECONDS");
    return seconds && std::atoi(seconds) > 0 ? std::atoi(seconds) : 60;
}

// One client: Reads one after the other until told to stop, each round
// trip's time in microseconds.
void readLoop(const QByteArray& url, const std::atomic<bool>& stop, std::vector<double>& latencies,
              std::atomic<int>& failures)
{
    UaUnderlyingChannel client(nullptr);
    if (OpcUa_IsBad(client.connect(url, 10000))) {
        ++failures;
        return;
    }
    while (!stop.load()) {
        void* request = nullptr;
        OpcUa_EncodeableObject_Create(&OpcUa_ReadRequest_EncodeableType, &request);
        auto* read = static_cast<OpcUa_ReadRequest*>(request);
        read->RequestHeader.TimeoutHint = 10000;
        read->MaxAge = UnderlyingServer::Answer;
        read->NoOfNodesToRead = 1;
        read->NodesToRead = static_cast<OpcUa_ReadValueId*>(OpcUa_Memory_Alloc(sizeof(OpcUa_ReadValueId)));
        OpcUa_ReadValueId_Initialize(read->NodesToRead);
        read->NodesToRead->AttributeId = 13;
        read->NodesToRead->NodeId.Identifier.Numeric = 2259;
        void* response = nullptr;
        OpcUa_EncodeableType* responseType = nullptr;
        const auto start = std::chrono::steady_clock::now();
        const OpcUa_StatusCode status = OpcUa_Channel_InvokeService(
            client.channel(), "Read", request, &OpcUa_ReadRequest_EncodeableType, &response, &responseType);
        const auto took = std::chrono::steady_clock::now() - start;
        if (OpcUa_IsBad(status) || !responseType || responseType->TypeId != OpcUa_ReadResponse_EncodeableType.TypeId)
            ++failures;
        else
            latencies.push_back(std::chrono::duration<double, std::micro>(took).count());
        if (response)
            OpcUa_EncodeableObject_Delete(responseType, &response);
        OpcUa_EncodeableObject_Delete(&OpcUa_ReadRequest_EncodeableType, &request);
    }
}

// Every thread's, the clients' and the real server's included: they do the
// same work for each Read whatever the proxy costs.
double processCpuMicroseconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) * 1e6 + double(used.tv_nsec) / 1e3;
}

double percentile(std::vector<double>& sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, size_t(fraction * double(sorted.size())))];
}

void BM_ReadsThroughTheProxyWhileRecording(benchmark::State& state)
{
    RecordingApplication application;
    QvoWexProject::setClientTraceFactory(
        [](int capacity, QObject* parent) -> QvoClientTraceInterface* { return new QvoClientTraceModel(capacity, parent); });
    QvoWexProject project;
    application.m_pProject = &project;
    UnderlyingServer real;
    const QString proxyUrl = useFreeProxyEndpoint(project, real.url());
    QTreeView view;
    view.setModel(dynamic_cast<QvoClientTraceModel*>(project.clientTraceModel()));
    view.resize(800, 600);
    view.show();
    std::string failure;
    for (auto _ : state) {
        UaServer proxy(&application);
        if (!openProxyOrSkip(proxy, state, failure))
            break;
        std::atomic<bool> stop{false};
        std::atomic<int> failures{0};
        std::vector<std::vector<double>> latencies(Clients);
        std::vector<std::thread> clients;
        const double cpuBefore = processCpuMicroseconds();
        for (int i = 0; i < Clients; ++i)
            clients.emplace_back(readLoop, proxyUrl.toUtf8(), std::cref(stop), std::ref(latencies[size_t(i)]),
                                 std::ref(failures));
        // The window's part: the trace's move step and the view, on this
        // thread.
        QEventLoop loop;
        QTimer::singleShot(benchSeconds() * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        stop.store(true);
        for (std::thread& client : clients)
            client.join();
        proxy.shutdown();
        const double cpu = processCpuMicroseconds() - cpuBefore;
        std::vector<double> all;
        for (const std::vector<double>& one : latencies)
            all.insert(all.end(), one.begin(), one.end());
        std::sort(all.begin(), all.end());
        state.counters["reads"] = double(all.size());
        state.counters["failures"] = failures.load();
        state.counters["cpu_us_per_read"] = all.empty() ? 0 : cpu / double(all.size());
        state.counters["p50_ms"] = percentile(all, 0.50) / 1000.0;
        state.counters["p99_ms"] = percentile(all, 0.99) / 1000.0;
        state.counters["p999_ms"] = percentile(all, 0.999) / 1000.0;
        state.counters["max_ms"] = all.empty() ? 0 : all.back() / 1000.0;
        // The stalls a client with tight time-outs notices.
        state.counters["over_15ms"] = double(all.end() - std::lower_bound(all.begin(), all.end(), 15000.0));
    }
    application.m_pProject = nullptr;
}
BENCHMARK(BM_ReadsThroughTheProxyWhileRecording)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QvoStackRuntime stack;
    if (!stack.start())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stack.stop();
    return 0;
}
