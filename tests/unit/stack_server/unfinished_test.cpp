// Messages whose chunks stop coming, against an endpoint of this stack:
// what their chunks cost the server while they wait, counted on the
// allocator the stack runs on, and how they end.
#include "server_fixture.h"

#include <malloc.h>

#include <atomic>
#include <memory>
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

// A Read of many nodes: a message of a few thousand bytes.
std::vector<Bytes> oneByteChunks(TestClient& client, int nodes)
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
    // The chunk's headers (8 + 8 + 8 bytes with policy None) and one byte.
    std::vector<Bytes> chunks =
        client.messageChunks(&request, &OpcUa_ReadRequest_EncodeableType, OpcUa_SecureStream_MessageType_Message, 25);
    OpcUa_ReadRequest_Clear(&request);
    return chunks;
}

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

} // namespace
