// Many clients at once: each connects, opens a channel, sends requests that
// are answered on the network thread and from a worker thread, and leaves
// by CloseSecureChannel or by dropping its connection. The sanitizer builds
// run it to find races and leaks; the count of clients is bounded.
#include "server_fixture.h"

#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_serverstub.h"

#include <atomic>
#include <deque>
#include <thread>

namespace {

constexpr int kClientThreads = 8;
constexpr int kRoundsPerThread = 25;

// Answers the calls it is handed on a thread of its own, as the proxy
// server answers forwarded requests.
class Worker
{
public:
    Worker() : m_thread([this] { run(); }) { s_instance = this; }
    ~Worker() { finish(); }

    // Answers what is still queued and ends the thread.
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        s_instance = nullptr;
    }

    static OpcUa_StatusCode beginInvoke(OpcUa_Endpoint hEndpoint, OpcUa_Handle hContext, OpcUa_Void** ppRequest,
                                        OpcUa_EncodeableType*)
    {
        const OpcUa_UInt32 handle = static_cast<OpcUa_RequestHeader*>(*ppRequest)->RequestHandle;
        {
            std::lock_guard<std::mutex> lock(s_instance->m_mutex);
            s_instance->m_calls.push_back({hEndpoint, hContext, handle});
        }
        s_instance->m_changed.notify_all();
        return OpcUa_Good;
    }

private:
    struct Call
    {
        OpcUa_Endpoint endpoint;
        OpcUa_Handle context;
        OpcUa_UInt32 handle;
    };

    void run()
    {
        for (;;)
        {
            Call call{};
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stop || !m_calls.empty(); });
                if (m_calls.empty())
                    return;
                call = m_calls.front();
                m_calls.pop_front();
            }
            OpcUa_RequestHeader header;
            OpcUa_RequestHeader_Initialize(&header);
            header.RequestHandle = call.handle;
            void* fault = nullptr;
            OpcUa_EncodeableType* faultType = nullptr;
            OpcUa_ServerApi_CreateFault(&header, OpcUa_BadNothingToDo, nullptr, nullptr, nullptr, &fault, &faultType);
            // A client that went meanwhile makes this fail: the call is
            // cancelled then.
            if (OpcUa_IsBad(OpcUa_Endpoint_EndSendResponse(call.endpoint, &call.context, OpcUa_Good, fault, faultType)) &&
                call.context != nullptr)
                OpcUa_Endpoint_CancelSendResponse(call.endpoint, OpcUa_BadShutdown, nullptr, &call.context);
            OpcUa_EncodeableObject_Delete(faultType, &fault);
        }
    }

    static Worker* s_instance;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Call> m_calls;
    bool m_stop = false;
    std::thread m_thread;
};

Worker* Worker::s_instance = nullptr;

class StressTest : public ServerTest
{
};

TEST_F(StressTest, ManyClientsConnectCallAndLeaveAtOnce)
{
    Worker worker;
    OpcUa_ServiceType read = withInvoke(OpcUa_Read_ServiceType, invokeFunction(readWithValues));
    OpcUa_ServiceType browse = OpcUa_Browse_ServiceType;
    browse.BeginInvoke = Worker::beginInvoke;
    OpcUa_ServiceType* services[] = {&read, &browse, nullptr};
    EndpointSettings settings;
    settings.services = services;
    std::unique_ptr<TestEndpoint> endpoint = std::make_unique<TestEndpoint>(settings);
    ASSERT_TRUE(endpoint->isOpen());

    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int thread = 0; thread < kClientThreads; thread++)
        clients.emplace_back([&, thread] {
            for (int round = 0; round < kRoundsPerThread; round++)
            {
                TestClient client(endpoint->port());
                if (!client.connect() ||
                    !client.openSecureChannel().message.is(OpcUa_OpenSecureChannelResponse_EncodeableType))
                {
                    ADD_FAILURE() << "client " << thread << " round " << round << " could not open";
                    continue;
                }
                const OpcUa_UInt32 handle = static_cast<OpcUa_UInt32>(thread * 1000 + round * 10);
                Answer first = client.read(handle);
                OpcUa_BrowseRequest request;
                OpcUa_BrowseRequest_Initialize(&request);
                request.RequestHeader.RequestHandle = handle + 1;
                Answer second = client.call(&request, &OpcUa_BrowseRequest_EncodeableType);
                if (first.message.is(OpcUa_ReadResponse_EncodeableType) &&
                    first.message.as<OpcUa_ReadResponse>()->ResponseHeader.RequestHandle == handle)
                    answered++;
                expectFault(second, OpcUa_BadNothingToDo, handle + 1);
                // Every other client leaves without a word, with a request
                // still on its way.
                if (round % 2 == 0)
                    EXPECT_TRUE(client.closeSecureChannel());
                else
                    client.sendAll(client.messageChunks(&request, &OpcUa_BrowseRequest_EncodeableType,
                                                        OpcUa_SecureStream_MessageType_Message));
            }
        });
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(answered.load(), kClientThreads * kRoundsPerThread);
    EXPECT_EQ(endpoint->events().count(eOpcUa_Endpoint_Event_SecureChannelOpened),
              static_cast<size_t>(kClientThreads * kRoundsPerThread));
    // Calls still with the worker end on the closed endpoint; it goes after.
    endpoint->close();
    worker.finish();
    endpoint.reset();
}

} // namespace
