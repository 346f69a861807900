// Reads of one large value (a ByteString) through this stack's client
// channel from an endpoint of this stack on 127.0.0.1, without security and
// with Basic256Sha256 SignAndEncrypt, one Read at a time on one channel.
// The endpoint runs in a child process of its own, so that what it costs
// is told apart from what the client costs:
//
// - BM_LargeValueRead/<security>/<bytes>: the CPU column is the client
//   process's CPU time per Read; endpoint_cpu_ms is the endpoint process's
//   CPU time per Read (both measured as process CPU time);
// - BM_LargeValueReadPeakHeap/<security>/<bytes>: the same Read; the
//   counter endpoint_peak_heap_MB is the most the endpoint's stack held on
//   its heap at once during one Read beyond what it held before it (the
//   value the service hands over, the response on its way), the largest
//   over the rounds. The endpoint's stack runs on a copy of the platform's
//   call table whose memory slots count.
//
//   build/bench/stack_largevalue_bench [--benchmark_filter=...]
#include "bench_channel.h"
#include "opcua_core.h"
#include "opcua_p_interface.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using kelvo_bench::kSecurities;
using kelvo_bench::processCpuNanoseconds;
using kelvo_bench::readAll;
using kelvo_bench::writeAll;
using kelvo_bench::Security;

// What the client process asks the endpoint process over its pipe; each
// question is answered with one 64-bit number.
enum class Question : char
{
    ResetPeak = 'r', // answer 0
    Peak = 'p',      // the peak heap since the reset, beyond what was live then
    Cpu = 'c',       // the process's CPU time in nanoseconds
};

// The endpoint process: None and Basic256Sha256 SignAndEncrypt, Read
// answered with large values. It tells its port (0 when it did not open),
// then answers questions until the client process closes the pipe.
int serveEndpoint(int questions, int answers)
{
    OpcUa_Port_CallTable* pPlatform = nullptr;
    if (OpcUa_IsBad(OpcUa_P_Initialize(&pPlatform)))
        return 1;
    CountedAllocator allocator(pPlatform);
    OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    if (OpcUa_IsBad(OpcUa_ProxyStub_Initialize(allocator.table(), &configuration)))
        return 1;
    {
        kelvo_bench::BenchEndpoint endpoint(kelvo_bench::largeValueRead());
        const long long port = endpoint.isOpen() ? endpoint.port() : 0;
        long long before = 0;
        Question question{};
        for (bool going = writeAll(answers, &port, sizeof port); going && readAll(questions, &question, 1);)
        {
            long long answer = 0;
            switch (question)
            {
            case Question::ResetPeak:
                before = CountedAllocator::liveBytes();
                CountedAllocator::resetPeak();
                break;
            case Question::Peak:
                answer = CountedAllocator::peakBytes() - before;
                break;
            case Question::Cpu:
                answer = processCpuNanoseconds();
                break;
            }
            going = writeAll(answers, &answer, sizeof answer);
        }
    }
    OpcUa_ProxyStub_Clear();
    OpcUa_P_Clean(&pPlatform);
    return 0;
}

// The client process's end of the endpoint process.
class EndpointProcess
{
public:
    EndpointProcess()
        : m_child(serveEndpoint)
    {
        long long port = 0;
        if (m_child.isRunning() && readAll(m_child.output(), &port, sizeof port))
            m_port = static_cast<std::uint16_t>(port);
    }

    std::uint16_t port() const { return m_port; }

    long long ask(Question question)
    {
        long long answer = -1;
        if (!writeAll(m_child.input(), &question, 1) || !readAll(m_child.output(), &answer, sizeof answer))
            return -1;
        return answer;
    }

private:
    kelvo_bench::ChildProcess m_child;
    std::uint16_t m_port = 0;
};

std::unique_ptr<EndpointProcess> g_endpoint;

// Reads one after the other; with bHeap the endpoint's peak heap of each.
void largeValueReads(benchmark::State& state, const Security& security, OpcUa_Int32 length, bool bHeap)
{
    kelvo_bench::BenchClient client;
    if (OpcUa_IsBad(client.connect(g_endpoint->port(), security)))
    {
        state.SkipWithError("no channel to the endpoint");
        return;
    }
    OpcUa_UInt32 handle = 0;
    long long peak = 0;
    const long long cpuBefore = g_endpoint->ask(Question::Cpu);
    for (auto _ : state)
    {
        if (bHeap)
            g_endpoint->ask(Question::ResetPeak);
        if (OpcUa_IsBad(client.readLargeValue(++handle, length)))
        {
            state.SkipWithError("a Read failed");
            break;
        }
        if (bHeap)
            peak = std::max(peak, g_endpoint->ask(Question::Peak));
    }
    const long long cpuAfter = g_endpoint->ask(Question::Cpu);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
    state.counters["endpoint_cpu_ms"] =
        static_cast<double>(cpuAfter - cpuBefore) / 1e6 / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    if (bHeap)
        state.counters["endpoint_peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Both processes hold the same certificates, made before the fork,
    // which comes before anything starts a thread.
    kelvo_bench::serverCertificate();
    kelvo_bench::clientCertificate();
    g_endpoint = std::make_unique<EndpointProcess>();
    benchmark::Initialize(&argc, argv);
    OpcUa_Port_CallTable* pPlatform = nullptr;
    OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    if (OpcUa_IsBad(OpcUa_P_Initialize(&pPlatform)) ||
        OpcUa_IsBad(OpcUa_ProxyStub_Initialize(pPlatform, &configuration)))
    {
        std::fprintf(stderr, "stack_largevalue_bench: the stack did not start\n");
        return 1;
    }
    const int status = g_endpoint->port() != 0 ? 0 : 1;
    for (const Security& security : kSecurities)
    {
        const OpcUa_Int32 cpuLength = 4 * 1024 * 1024;
        benchmark::RegisterBenchmark(
            (std::string("BM_LargeValueRead/") + security.name + "/" + std::to_string(cpuLength)).c_str(),
            largeValueReads, security, cpuLength, false)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(3.0);
        const OpcUa_Int32 heapLength = 15000000;
        benchmark::RegisterBenchmark(
            (std::string("BM_LargeValueReadPeakHeap/") + security.name + "/" + std::to_string(heapLength)).c_str(),
            largeValueReads, security, heapLength, true)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    if (status == 0)
        benchmark::RunSpecifiedBenchmarks();
    else
        std::fprintf(stderr, "stack_largevalue_bench: the endpoint did not open\n");
    g_endpoint.reset();
    OpcUa_ProxyStub_Clear();
    OpcUa_P_Clean(&pPlatform);
    benchmark::Shutdown();
    return status;
}
