// Synchronous Read round trips per second of kelvo's client channel against
// node-opcua's server (the interop peer), without security and with
// Basic256Sha256 SignAndEncrypt; then node-opcua's own client against the
// same server for comparison. The program starts the peer itself and stops
// it at the end:
//
//   build/bench/stack_client_bench [--benchmark_min_time=5s]
//
// Each round trip is one Read of the server's current time on an active
// session: encode, seal, send, wait for the response, open, decode.
#include "peerclient.h"
#include "stack_fixture.h"

#include "opcua_core.h"
#include "opcua_p_interface.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace kelvo;

namespace {

OpcUa_Port_CallTable* g_callTable = nullptr;

int run(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string peerCommand(const char* szAction)
{
    return std::string("'") + KELVO_PYTHON + "' '" + KELVO_PEER_FIXTURE + "' " + szAction + " --out '" +
           KELVO_PEER_DIR + "'" + (std::string(szAction) == "start" ? std::string(" --node '") + KELVO_NODE + "'" : "");
}

void readRoundTrips(benchmark::State& state, const PeerSecurity& security)
{
    PeerClient client;
    if (OpcUa_IsBad(client.openSession(security)))
    {
        state.SkipWithError("no session with the peer");
        return;
    }
    const OpcUa_NodeId currentTime = numericNode(2258);
    for (auto _ : state)
    {
        OpcUa_DataValue value;
        if (OpcUa_IsBad(client.read(currentTime, &value)))
        {
            state.SkipWithError("a Read failed");
            break;
        }
        OpcUa_DataValue_Clear(&value);
    }
    state.counters["reads_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
    client.closeSession();
    client.disconnect();
}

void BM_ReadNone(benchmark::State& state)
{
    readRoundTrips(state, peerSecurities().front());
}

void BM_ReadBasic256Sha256SignAndEncrypt(benchmark::State& state)
{
    readRoundTrips(state, peerSecurities().back());
}

BENCHMARK(BM_ReadNone)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_ReadBasic256Sha256SignAndEncrypt)->UseRealTime()->MinTime(5.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (run(peerCommand("start")) != 0)
    {
        std::fprintf(stderr, "stack_client_bench: the peer did not start (run scripts/setup.sh?)\n");
        return 1;
    }
    OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    if (OpcUa_IsBad(OpcUa_P_Initialize(&g_callTable)) ||
        OpcUa_IsBad(OpcUa_ProxyStub_Initialize(g_callTable, &configuration)))
    {
        run(peerCommand("stop"));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    OpcUa_ProxyStub_Clear();
    OpcUa_P_Clean(&g_callTable);

    std::printf("\nnode-opcua's client against the same server (reads per second):\n");
    std::fflush(stdout);
    run(std::string("NODE_PATH='") + KELVO_PEER_MODULES + "' '" + KELVO_NODE +
        "' --security-revert=CVE-2023-46809 '" + KELVO_NODE_BENCH + "' \"$(cat '" + KELVO_PEER_DIR +
        "/endpoint_url')\" '" + KELVO_PEER_DIR + "' 10");
    run(peerCommand("stop"));
    benchmark::Shutdown();
    return 0;
}
