// Messages whose chunks stop coming, against an endpoint of this stack:
// what their chunks cost the server while they wait, counted on the
// allocator the stack runs on, and how they end.
#include "server_fixture.h"

#include "opcua_encodeableobject.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace kelvo;

// The platform's call table with memory slots that count the bytes live and
// the most that were live at once.
class MeasuredAllocator
{
public:
    MeasuredAllocator() : m_table(*platformCallTable())
    {
        m_table.pfnMemory_Alloc = alloc;
        m_table.pfnMemory_ReAlloc = reAlloc;
        m_table.pfnMemory_Free = free;
    }
    OpcUa_Port_CallTable* table() { return &m_table; }

    static long long live() { return s_live.load(); }
    static long long peak() { return s_peak.load(); }
    // The peak counts from now on.
    static void restartPeak() { s_peak = s_live.load(); }

private:
    static void add(long long bytes)
    {
        const long long now = s_live += bytes;
        long long peak = s_peak.load();
        while (now > peak && !s_peak.compare_exchange_weak(peak, now)) {
        }
    }
    static OpcUa_Void* alloc(OpcUa_Size nSize)
    {
        OpcUa_Void* pBlock = platformCallTable()->pfnMemory_Alloc(nSize);
        if (pBlock != nullptr)
            add(static_cast<long long>(malloc_usable_size(pBlock)));
        return pBlock;
    }
    static OpcUa_Void* reAlloc(OpcUa_Void* pBlock, OpcUa_Size nSize)
    {
        const long long before = pBlock != nullptr ? static_cast<long long>(malloc_usable_size(pBlock)) : 0;
        OpcUa_Void* pMoved = platformCallTable()->pfnMemory_ReAlloc(pBlock, nSize);
        if (pMoved != nullptr)
            add(static_cast<long long>(malloc_usable_size(pMoved)) - before);
        return pMoved;
    }
    static OpcUa_Void free(OpcUa_Void* pBlock)
    {
        if (pBlock != nullptr)
            add(-static_cast<long long>(malloc_usable_size(pBlock)));
        platformCallTable()->pfnMemory_Free(pBlock);
    }

    OpcUa_Port_CallTable m_table;
    static std::atomic<long long> s_live;
    static std::atomic<long long> s_peak;
};

std::atomic<long long> MeasuredAllocator::s_live{0};
std::atomic<long long> MeasuredAllocator::s_peak{0};

class UnfinishedMessageTest : public ServerTest
{
protected:
    OpcUa_Port_CallTable* callTable() override { return m_allocator.table(); }

    void setDeadline(OpcUa_Int32 msecDeadline)
    {
        OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
        configuration.iTcpListener_HelloTimeout = msecDeadline;
        ASSERT_EQ(OpcUa_ProxyStub_ReInitialize(&configuration), OpcUa_Good);
    }

    MeasuredAllocator m_allocator;
};

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A Read of many nodes (18 bytes each on the wire) in chunks of the size (0:
// the client's receive buffer).
std::vector<Bytes> readChunks(TestClient& client, int nodes, OpcUa_UInt32 chunkSize)
{
    OpcUa_ReadRequest request;
    OpcUa_ReadRequest_Initialize(&request);
    request.NoOfNodesToRead = nodes;
    request.NodesToRead =
        static_cast<OpcUa_ReadValueId*>(OpcUa_Memory_Alloc(sizeof(OpcUa_ReadValueId) * static_cast<size_t>(nodes)));
    for (int i = 0; i < nodes; i++) {
        OpcUa_ReadValueId_Initialize(&request.NodesToRead[i]);
        request.NodesToRead[i].NodeId.Identifier.Numeric = 2255;
        request.NodesToRead[i].AttributeId = 13; // Value
    }
    std::vector<Bytes> chunks = client.messageChunks(&request, &OpcUa_ReadRequest_EncodeableType,
                                                     OpcUa_SecureStream_MessageType_Message, chunkSize);
    OpcUa_ReadRequest_Clear(&request);
    return chunks;
}

// A Read of many nodes in chunks of the chunk's headers (8 + 8 + 8 bytes
// with policy None) and one byte.
std::vector<Bytes> oneByteChunks(TestClient& client, int nodes)
{
    return readChunks(client, nodes, 25);
}

// The chunks' bytes one after the other.
Bytes joined(const std::vector<Bytes>& chunks)
{
    Bytes bytes;
    for (const Bytes& chunk : chunks)
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return bytes;
}

// About 164 KB: three chunks of the default 64 KiB buffers.
constexpr int kLargeReadNodes = 9100;

// 8 connections (8192-byte buffers, a channel opened) each send 2,040
// intermediate chunks of one body byte and never the last one: what the
// server keeps of them is what they weigh, not a buffer each, and each
// message is given up once its next chunk is overdue, with an Error message
// before the connection goes; what its chunks held goes with it.
TEST_F(UnfinishedMessageTest, ChunksOfUnfinishedMessagesCostWhatTheyWeighAndAreGivenUp)
{
    constexpr int kClients = 8;
    constexpr std::size_t kChunks = 2040;
    // Long enough that a busy machine delivers every chunk in time.
    setDeadline(3000);
    TestEndpoint endpoint;
    ASSERT_TRUE(endpoint.isOpen());
    Limits offered;
    offered.receiveBufferSize = 8192;
    offered.sendBufferSize = 8192;
    std::vector<std::unique_ptr<TestClient>> clients;
    std::vector<std::vector<Bytes>> messages;
    std::size_t sent = 0;
    for (int i = 0; i < kClients; i++) {
        clients.push_back(std::make_unique<TestClient>(endpoint.port()));
        ASSERT_TRUE(clients.back()->connect(offered)) << i;
        ASSERT_EQ(clients.back()->limits().receiveBufferSize, 8192u);
        ASSERT_TRUE(clients.back()->openSecureChannel().received()) << i;
        std::vector<Bytes> chunks = oneByteChunks(*clients.back(), 200);
        ASSERT_GT(chunks.size(), kChunks);
        chunks.resize(kChunks);
        for (const Bytes& chunk : chunks) {
            ASSERT_EQ(chunk[3], 'C');
            ASSERT_EQ(chunk.size(), 25u);
            sent += chunk.size();
        }
        messages.push_back(std::move(chunks));
    }

    const long long before = MeasuredAllocator::live();
    MeasuredAllocator::restartPeak();
    for (int i = 0; i < kClients; i++)
        ASSERT_TRUE(clients[i]->sendAll(messages[i])) << i;
    for (int i = 0; i < kClients; i++) {
        const Answer answer = clients[i]->receive();
        EXPECT_TRUE(answer.error) << i;
        EXPECT_EQ(answer.errorStatus, OpcUa_BadTimeout) << i;
        EXPECT_TRUE(clients[i]->waitForClose()) << i;
    }
    const long long raised = MeasuredAllocator::peak() - before;
    EXPECT_LT(raised, 16ll << 20);
    // The server did hold the chunks until it gave them up.
    EXPECT_GE(raised, static_cast<long long>(sent));
    EXPECT_TRUE(waitUntil([&] { return MeasuredAllocator::live() <= before; }))
        << MeasuredAllocator::live() - before << " bytes still held";
}

// A client sending a 164 KB Read at 5 KB/s (1,000 bytes every 200 ms) from
// shortly before the end of its second chunk on: each of its last two
// chunks takes far longer to arrive than the deadline, and the whole slow
// part three times as long, yet its bytes keep coming, so the message is
// served whole.
TEST_F(UnfinishedMessageTest, ASlowButSteadySenderIsAnsweredWhileItsBytesKeepComing)
{
    constexpr int kDeadline = 2000;
    constexpr std::size_t kPiece = 1000;
    setDeadline(kDeadline);
    OpcUa_ServiceType read = withInvoke(OpcUa_Read_ServiceType, invokeFunction(readWithValues));
    OpcUa_ServiceType* services[] = {&read, nullptr};
    EndpointSettings settings;
    settings.services = services;
    TestEndpoint endpoint(settings);
    ASSERT_TRUE(endpoint.isOpen());
    TestClient client(endpoint.port());
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.openSecureChannel().received());
    const std::vector<Bytes> chunks = readChunks(client, kLargeReadNodes, 0);
    ASSERT_EQ(chunks.size(), 3u);
    const Bytes bytes = joined(chunks);
    ASSERT_GT(bytes.size(), 160000u);
    const std::size_t slowFrom = chunks[0].size() + chunks[1].size() - 2000;
    const std::size_t slowBytes = bytes.size() - slowFrom;
    // The slow part lasts three times the deadline and more.
    ASSERT_GT(slowBytes / kPiece * 200, 3u * kDeadline);

    ASSERT_TRUE(client.send(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(slowFrom))));
    const Clock::time_point slowStart = Clock::now();
    for (std::size_t at = slowFrom; at < bytes.size(); at += kPiece) {
        const std::size_t end = std::min(at + kPiece, bytes.size());
        // A refused message would end the connection: the send fails then.
        ASSERT_TRUE(client.send(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(end))))
            << "at byte " << at << " after " << msSince(slowStart) << " ms";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const Answer answer = client.receive();
    std::printf("slow sender: %zu bytes in %lld ms, answered\n", slowBytes, msSince(slowStart));
    EXPECT_FALSE(answer.error) << std::hex << answer.errorStatus;
    ASSERT_TRUE(answer.message.is(OpcUa_ReadResponse_EncodeableType));
    const auto* response = answer.message.as<OpcUa_ReadResponse>();
    ASSERT_EQ(response->NoOfResults, kLargeReadNodes);
    EXPECT_EQ(response->Results[kLargeReadNodes - 1].Value.Value.Int32, kReadValue + kLargeReadNodes - 1);
}

// 8 connections whose messages stop within a chunk (after the header of the
// first, halfway through the first, halfway through the second) are each
// given up with an Error message (BadTimeout) once the deadline has passed
// since their last bytes, not before; their connections close and what
// their chunks held is given back.
TEST_F(UnfinishedMessageTest, MessagesStoppingWithinAChunkAreGivenUpAfterTheDeadline)
{
    constexpr int kClients = 8;
    constexpr int kDeadline = 2000;
    const struct
    {
        const char* name;
        std::size_t wholeChunks;
        bool headerOnly; // else half of the next chunk
    } stops[] = {
        {"after the first chunk's header", 0, true},
        {"halfway through the first chunk", 0, false},
        {"halfway through the second chunk", 1, false},
    };
    setDeadline(kDeadline);
    TestEndpoint endpoint;
    ASSERT_TRUE(endpoint.isOpen());
    std::vector<std::unique_ptr<TestClient>> clients;
    std::vector<Bytes> partials;
    for (int i = 0; i < kClients; i++) {
        const auto& stop = stops[i % 3];
        clients.push_back(std::make_unique<TestClient>(endpoint.port()));
        ASSERT_TRUE(clients.back()->connect()) << i;
        ASSERT_TRUE(clients.back()->openSecureChannel().received()) << i;
        const std::vector<Bytes> chunks = readChunks(*clients.back(), kLargeReadNodes, 0);
        ASSERT_EQ(chunks.size(), 3u);
        Bytes partial = joined({chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(stop.wholeChunks)});
        const Bytes& next = chunks[stop.wholeChunks];
        const std::size_t part = stop.headerOnly ? 8 : next.size() / 2;
        partial.insert(partial.end(), next.begin(), next.begin() + static_cast<std::ptrdiff_t>(part));
        partials.push_back(std::move(partial));
    }

    const long long before = MeasuredAllocator::live();
    std::vector<Clock::time_point> sent;
    for (int i = 0; i < kClients; i++) {
        // Taken first: the server may read the bytes before send returns.
        sent.push_back(Clock::now());
        ASSERT_TRUE(clients[i]->send(partials[i])) << i;
    }
    long long latest = 0;
    for (int i = 0; i < kClients; i++) {
        SCOPED_TRACE(stops[i % 3].name);
        const Answer answer = clients[i]->receive();
        const long long elapsed = msSince(sent[i]);
        latest = std::max(latest, elapsed);
        EXPECT_TRUE(answer.error) << i;
        EXPECT_EQ(answer.errorStatus, OpcUa_BadTimeout) << i;
        EXPECT_GE(elapsed, kDeadline) << i;
        EXPECT_TRUE(clients[i]->waitForClose()) << i;
    }
    std::printf("stopped within a chunk: each given up at most %lld ms after its last bytes\n", latest);
    EXPECT_TRUE(waitUntil([&] { return MeasuredAllocator::live() <= before; }))
        << MeasuredAllocator::live() - before << " bytes still held";
}

} // namespace
