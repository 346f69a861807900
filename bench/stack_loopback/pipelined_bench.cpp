// Small Reads pipelined to an endpoint of this stack on 127.0.0.1 without
// security: a client on a plain socket sends 16 Reads at once, then takes
// the 16 answers. What one answer costs the endpoint on its way out, the
// question whether its client is still there included:
//
// - BM_PipelinedReads/Inline: the service answers within the listener's
//   own call, on its network thread;
// - BM_PipelinedReads/FromAnotherThread: the service hands the call to a
//   thread of its own that answers it, as a forwarding server does.
//
// The figures are Reads per second (items_per_second) and the process's CPU
// time per 16 Reads, both ends together.
//
//   build/bench/stack_pipelined_bench [--benchmark_min_time=5s]
#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_p_interface.h"
#include "opcua_serverstub.h"
#include "server_fixture.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

OpcUa_Port_CallTable* g_callTable = nullptr;
constexpr int kPipelined = 16;

OpcUa_StatusCode answerRead(OpcUa_Endpoint hEndpoint, OpcUa_Handle hContext, OpcUa_UInt32 uRequestHandle)
{
    OpcUa_ReadResponse response;
    OpcUa_ReadResponse_Initialize(&response);
    response.ResponseHeader.RequestHandle = uRequestHandle;
    response.ResponseHeader.Timestamp = OpcUa_DateTime_UtcNow();
    OpcUa_DataValue value;
    OpcUa_DataValue_Initialize(&value);
    value.Value.Datatype = OpcUaType_Int32;
    value.Value.Value.Int32 = 42;
    response.NoOfResults = 1;
    response.Results = &value;
    return OpcUa_Endpoint_EndSendResponse(hEndpoint, &hContext, OpcUa_Good, &response,
                                          &OpcUa_ReadResponse_EncodeableType);
}

OpcUa_UInt32 requestHandleOf(OpcUa_Void* pRequest)
{
    return static_cast<OpcUa_ReadRequest*>(pRequest)->RequestHeader.RequestHandle;
}

OpcUa_StatusCode answerInline(OpcUa_Endpoint hEndpoint, OpcUa_Handle hContext, OpcUa_Void** ppRequest,
                              OpcUa_EncodeableType*)
{
    return answerRead(hEndpoint, hContext, requestHandleOf(*ppRequest));
}

// The thread that answers the calls handed to it, in order.
class Answerer
{
public:
    struct Call
    {
        OpcUa_Endpoint endpoint;
        OpcUa_Handle context;
        OpcUa_UInt32 requestHandle;
    };

    Answerer() : m_thread([this] { run(); }) {}
    ~Answerer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    void hand(const Call& call)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(call);
        }
        m_changed.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stop || !m_calls.empty(); });
            if (m_calls.empty())
                return;
            const Call call = m_calls.front();
            m_calls.pop_front();
            lock.unlock();
            answerRead(call.endpoint, call.context, call.requestHandle);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Call> m_calls;
    bool m_stop = false;
    std::thread m_thread;
};

Answerer* g_answerer = nullptr;

OpcUa_StatusCode answerFromAnotherThread(OpcUa_Endpoint hEndpoint, OpcUa_Handle hContext, OpcUa_Void** ppRequest,
                                         OpcUa_EncodeableType*)
{
    g_answerer->hand({hEndpoint, hContext, requestHandleOf(*ppRequest)});
    return OpcUa_Good;
}

void pipelinedReads(benchmark::State& state, OpcUa_ServiceType_BeginInvokeFunction* pfnBeginInvoke)
{
    OpcUa_ServiceType read = OpcUa_Read_ServiceType;
    read.BeginInvoke = pfnBeginInvoke;
    OpcUa_ServiceType* services[] = {&read, nullptr};
    EndpointSettings settings;
    settings.services = services;
    TestEndpoint endpoint(settings);
    TestClient client(endpoint.port());
    // Gone first: what it still answers reaches a live endpoint.
    Answerer answerer;
    g_answerer = &answerer;
    if (!endpoint.isOpen() || !client.connect() || !client.openSecureChannel().received()) {
        state.SkipWithError("no channel to the endpoint");
        return;
    }
    OpcUa_UInt32 handle = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPipelined; ++i)
            client.sendRead(++handle);
        for (int i = 0; i < kPipelined; ++i) {
            const Answer answer = client.receive();
            if (!answer.message.is(OpcUa_ReadResponse_EncodeableType)) {
                std::fprintf(stderr, "stack_pipelined_bench: Read %u: error %d 0x%08X, closed %d\n", handle, answer.error,
                             answer.errorStatus, answer.closed);
                state.SkipWithError("a Read was not answered");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kPipelined);
    g_answerer = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    if (OpcUa_IsBad(OpcUa_P_Initialize(&g_callTable)) ||
        OpcUa_IsBad(OpcUa_ProxyStub_Initialize(g_callTable, &configuration)))
    {
        std::fprintf(stderr, "stack_pipelined_bench: the stack did not start\n");
        return 1;
    }
    benchmark::RegisterBenchmark("BM_PipelinedReads/Inline", pipelinedReads, answerInline)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_PipelinedReads/FromAnotherThread", pipelinedReads, answerFromAnotherThread)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    OpcUa_ProxyStub_Clear();
    OpcUa_P_Clean(&g_callTable);
    benchmark::Shutdown();
    return 0;
}
