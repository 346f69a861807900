// One client reads through the client-test proxy, one small Read after the
// other, with a hook on the Read responses whose script keeps a number of
// small objects alive in a global (0, as for a hook that keeps nothing, up
// to 500,000, as for a hook that collects statistics): what a hooked call
// costs as the script grows. "vs_none" is the time against the run whose
// script keeps nothing.
//
//   build/bench/app_proxy_hook_bench [--benchmark_filter=...]
#include <QApplication>
#include <QEventLoop>
#include <QScriptEngine>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "opcua_channel.h"
#include "opcua_encodeableobject.h"
#include "opcua_proxystub.h"
#include "proxybenchendpoint.h"
#include "qvoclienttracemodel.h"
#include "qvowexproject.h"
#include "recordingapplication.h"
#include "stackruntime.h"
#include "uascriptregistry.h"
#include "uaserver.h"
#include "uaunderlyingchannel.h"
#include "underlyingserver.h"

namespace
{
constexpr int Reads = 600;

// The client's Reads of one value; false when one fails.
bool readLoop(const QByteArray& url)
{
    // Runs on the client's own thread: each call below blocks until its answer has come through
    // the proxy, whose hook needs the other thread's event loop.
    UaUnderlyingChannel client(nullptr);
    if (OpcUa_IsBad(client.connect(url, 10000)))
        return false;
    for (int i = 0; i < Reads; ++i) {
        void* request = nullptr;
        OpcUa_EncodeableObject_Create(&OpcUa_ReadRequest_EncodeableType, &request);
        auto* read = static_cast<OpcUa_ReadRequest*>(request);
        read->RequestHeader.TimeoutHint = 10000;
        read->MaxAge = UnderlyingServer::Answer;
        read->NoOfNodesToRead = 1;
        // Taken from the stack's allocator, since deleting the request further down frees this
        // array with it.
        read->NodesToRead = static_cast<OpcUa_ReadValueId*>(OpcUa_Memory_Alloc(sizeof(OpcUa_ReadValueId)));
        OpcUa_ReadValueId_Initialize(read->NodesToRead);
        read->NodesToRead->AttributeId = 13;
        read->NodesToRead->NodeId.Identifier.Numeric = 2259;
        void* response = nullptr;
        OpcUa_EncodeableType* responseType = nullptr;
        const OpcUa_StatusCode status = OpcUa_Channel_InvokeService(
            client.channel(), "Read", request, &OpcUa_ReadRequest_EncodeableType, &response, &responseType);
        // A good status alone is not enough: the stack also hands back a service fault as a
        // response, of another type, so the type is compared too.
        const bool answered =
            OpcUa_IsGood(status) && responseType && responseType->TypeId == OpcUa_ReadResponse_EncodeableType.TypeId;
        if (response)
            OpcUa_EncodeableObject_Delete(responseType, &response);
        // Both messages are freed before the result is looked at, so the early return leaves
        // neither behind.
        OpcUa_EncodeableObject_Delete(&OpcUa_ReadRequest_EncodeableType, &request);
        if (!answered)
            return false;
    }
    return true;
}

// Outlives the single benchmark calls, so that later runs can divide by it. It stays 0, and
// vs_none with it, when a filter leaves out the run with 0 objects.
double s_noneMs = 0;

void BM_HookedReadsWhileTheScriptKeepsObjects(benchmark::State& state)
{
    const int kept = int(state.range(0));
    RecordingApplication application;
    QvoWexProject::setClientTraceFactory(
        [](int capacity, QObject* parent) -> QvoClientTraceInterface* { return new QvoClientTraceModel(capacity, parent); });
    QvoWexProject project;
    application.m_pProject = &project;
    UnderlyingServer real;
    const QString proxyUrl = useFreeProxyEndpoint(project, real.url());
    QScriptEngine engine;
    for (const UaScriptClassEntry& entry : uaScriptClasses())
        entry.registerObjectType(&engine);
    for (const UaArrayScriptClassEntry& entry : uaArrayScriptClasses())
        entry.createScriptClass(&engine);
    // The global array keeps every object reachable, so each garbage collection has to go through
    // them all. Built before the loop, they cost the measured time nothing themselves.
    engine.evaluate(QStringLiteral("var kept = []; for (var i = 0; i < %1; ++i) kept.push({ index: i, name: 'n' + i });"
                                   "var calls = 0, values = 0;")
                        .arg(kept));
    // The parentheses make this an expression, whose value evaluate returns as a callable
    // function.
    const QScriptValue hook = engine.evaluate(
        QStringLiteral("(function (request, response) { ++calls; values += response.Results.length; })"));
    std::string failure;
    for (auto _ : state) {
        UaServer proxy(&application);
        if (!openProxyOrSkip(proxy, state, failure))
            break;
        // Added before the client thread starts, so that the first Read already meets the hook.
        proxy.addHook(OpcUa_ReadResponse_EncodeableType.TypeId, hook);
        std::atomic<bool> done{false};
        // Not atomic: this thread reads it only after join, which orders it after the client's
        // write.
        bool worked = false;
        const auto start = std::chrono::steady_clock::now();
        std::thread client([&] {
            worked = readLoop(proxyUrl.toUtf8());
            done.store(true);
        });
        // The hooks run on this thread, as on the window's.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done.load())
                loop.quit();
        });
        // The client only sets a flag; this timer sees it about a millisecond later and ends the
        // loop. Joining before the loop has ended would hold up the hooks that the client waits
        // for.
        poll.start(1);
        loop.exec();
        client.join();
        // Covers connecting and all the Reads, but neither the opening of the proxy nor its
        // shutdown.
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        proxy.shutdown();
        if (!worked) {
            state.SkipWithError("a Read through the proxy failed");
            break;
        }
        // The run with 0 objects sets the base before dividing, so its own vs_none is 1; after a
        // base of 300 ms, 450 ms gives 1.5.
        if (kept == 0)
            s_noneMs = ms;
        state.counters["total_ms"] = ms;
        state.counters["ms_per_read"] = ms / Reads;
        state.counters["vs_none"] = s_noneMs > 0 ? ms / s_noneMs : 0;
    }
    state.counters["hook_calls"] = engine.evaluate(QStringLiteral("calls")).toNumber();
    // The project, declared later, is destroyed before the application, which must not be left
    // pointing to it.
    application.m_pProject = nullptr;
}
// 0 comes first because the other runs are compared with its time.
BENCHMARK(BM_HookedReadsWhileTheScriptKeepsObjects)
    ->Arg(0)
    ->Arg(100000)
    ->Arg(300000)
    ->Arg(500000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come before
    // it.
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
