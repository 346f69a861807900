/*
 * Starts the stack before each test, clears it afterwards, and supplies the helpers the tests
 * share. SetUp takes the call table from the virtual callTable(), which lets a derived fixture put
 * the counted allocator under the whole stack. That allocator sits behind plain function pointers,
 * so its counters and base table are static and common to all its instances. Gate holds worker
 * threads at a known point, with one semaphore for each direction.
 */
#include "stack_fixture.h"

#include "opcua_binaryencoder.h"
#include "opcua_core.h"
#include "opcua_p_timer.h"
#include "opcua_trace.h"

#include <malloc.h>

OpcUa_ProxyStub_Configuration applicationConfiguration()
{
    // Declared without values, so each field has to be set below; one left out would reach the
    // stack with an indeterminate value.
    OpcUa_ProxyStub_Configuration configuration;
    configuration.TraceEnabled = OPCUA_TRACE_OUTPUT_NONE;
    configuration.TraceLevel = 0x3E;
    configuration.iSerializer_MaxAlloc = -1;
    configuration.iSerializer_MaxStringLength = -1;
    configuration.iSerializer_MaxByteStringLength = -1;
    configuration.iSerializer_MaxArrayLength = -1;
    configuration.iSerializer_MaxMessageSize = -1;
    configuration.bSecureListener_ThreadPool_Enabled = OpcUa_False;
    configuration.iSecureListener_ThreadPool_MinThreads = -1;
    configuration.iSecureListener_ThreadPool_MaxThreads = -1;
    configuration.iSecureListener_ThreadPool_MaxJobs = -1;
    configuration.bSecureListener_ThreadPool_BlockOnAdd = OpcUa_True;
    configuration.uSecureListener_ThreadPool_Timeout = 0xFFFFFFFFu;
    configuration.bTcpListener_ClientThreadsEnabled = OpcUa_False;
    configuration.iTcpListener_DefaultChunkSize = -1;
    configuration.iTcpListener_HelloTimeout = -1;
    configuration.iTcpConnection_DefaultChunkSize = -1;
    configuration.iTcpTransport_MaxMessageLength = -1;
    configuration.iTcpTransport_MaxChunkCount = -1;
    configuration.bTcpStream_ExpectWriteToBlock = OpcUa_True;
    return configuration;
}

void restartPlatformTimers()
{
    // A failed ASSERT leaves this function only, and the caller carries on.
    ASSERT_EQ(OpcUa_P_InitializeTimers(), OpcUa_Good);
}

void StackTest::SetUp()
{
    // The clear of the test before stopped the timers, so they are started again before the stack
    // is.
    restartPlatformTimers();
    const OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    ASSERT_EQ(OpcUa_ProxyStub_Initialize(callTable(), &configuration), OpcUa_Good);
}

OpcUa_Port_CallTable* StackTest::callTable()
{
    return platformCallTable();
}

void StackTest::TearDown()
{
    OpcUa_ProxyStub_Clear();
    EXPECT_EQ(OpcUa_ProxyStub_g_PlatformLayerCalltable, nullptr) << "a test left an initialisation behind";
}

const OpcUa_Port_CallTable* CountedAllocator::s_pBase = nullptr;
std::atomic<long> CountedAllocator::s_liveBlocks{0};
std::atomic<unsigned long long> CountedAllocator::s_allocatedBytes{0};
std::atomic<long long> CountedAllocator::s_liveBytes{0};
std::atomic<long long> CountedAllocator::s_peakBytes{0};

CountedAllocator::CountedAllocator(const OpcUa_Port_CallTable* pBase) : m_table(*pBase)
{
    // The static functions forward through this pointer, so it must be set before the table is
    // used. A later instance redirects the earlier ones as well.
    s_pBase = pBase;
    m_table.pfnMemory_Alloc = alloc;
    m_table.pfnMemory_ReAlloc = reAlloc;
    m_table.pfnMemory_Free = free;
}

void CountedAllocator::took(OpcUa_Void* pBlock)
{
    if (pBlock == nullptr)
        return;
    // Uses the total returned by this very addition. Reading the counter again could miss a high
    // point if another thread freed memory in between.
    const long long live = s_liveBytes += static_cast<long long>(malloc_usable_size(pBlock));
    long long peak = s_peakBytes.load();
    // A failed exchange loads the current peak into the local variable. With live at 150 and a
    // peak of 100, another thread may store 180 first; the exchange fails, peak becomes 180 and
    // the loop ends.
    while (live > peak && !s_peakBytes.compare_exchange_weak(peak, live))
    {
    }
}

void CountedAllocator::gave(OpcUa_Void* pBlock)
{
    // The size is read from the block itself, so this must run before the block is released.
    if (pBlock != nullptr)
        s_liveBytes -= static_cast<long long>(malloc_usable_size(pBlock));
}

OpcUa_Void* CountedAllocator::alloc(OpcUa_Size nSize)
{
    OpcUa_Void* pBlock = s_pBase->pfnMemory_Alloc(nSize);
    s_allocatedBytes += nSize;
    if (pBlock != nullptr)
        ++s_liveBlocks;
    took(pBlock);
    return pBlock;
}

OpcUa_Void* CountedAllocator::reAlloc(OpcUa_Void* pBlock, OpcUa_Size nSize)
{
    // The old block's size is known only before it moves.
    const long long before = pBlock != nullptr ? static_cast<long long>(malloc_usable_size(pBlock)) : 0;
    OpcUa_Void* pMoved = s_pBase->pfnMemory_ReAlloc(pBlock, nSize);
    s_allocatedBytes += nSize;
    // Only growth from null adds a block; one that moves or changes size is still the same live
    // block.
    if (pBlock == nullptr && pMoved != nullptr)
        ++s_liveBlocks;
    if (pMoved != nullptr)
    {
        // The old size comes off before the new one is added. When 100 bytes grow to 160, the peak
        // sees 160 more than the rest, not 260.
        s_liveBytes -= before;
        took(pMoved);
    }
    return pMoved;
}

OpcUa_Void CountedAllocator::free(OpcUa_Void* pBlock)
{
    if (pBlock != nullptr)
        --s_liveBlocks;
    gave(pBlock);
    s_pBase->pfnMemory_Free(pBlock);
}

Gate::Gate()
{
    EXPECT_EQ(OpcUa_Semaphore_Create(&startedSemaphore, 0, 1000), OpcUa_Good);
    EXPECT_EQ(OpcUa_Semaphore_Create(&releaseSemaphore, 0, 1000), OpcUa_Good);
}

Gate::~Gate()
{
    OpcUa_Semaphore_Delete(&startedSemaphore);
    OpcUa_Semaphore_Delete(&releaseSemaphore);
}

void Gate::work(void* pGate)
{
    auto* pThis = static_cast<Gate*>(pGate);
    // Counted before the post, so a test that has passed waitForStarts sees this start in the
    // counter.
    ++pThis->starts;
    OpcUa_Semaphore_Post(pThis->startedSemaphore, 1);
    // The wait is bounded, so a missing release fails the test instead of hanging it. The finished
    // counter goes up even then.
    EXPECT_EQ(OpcUa_Semaphore_TimedWait(pThis->releaseSemaphore, kLongWaitMs), OpcUa_Good);
    ++pThis->finished;
}

void Gate::waitForStarts(int count)
{
    // Takes one post per start, so a later call waits for further starts and not for those already
    // seen.
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(OpcUa_Semaphore_TimedWait(startedSemaphore, kLongWaitMs), OpcUa_Good);
}

void Gate::release(int count)
{
    ASSERT_EQ(OpcUa_Semaphore_Post(releaseSemaphore, OpcUa_UInt32(count)), OpcUa_Good);
}

OpcUa_MessageContext stackContext()
{
    OpcUa_MessageContext context;
    OpcUa_MessageContext_Initialize(&context);
    // The context borrows the stack's global tables, so it is of use only while the stack is
    // initialised.
    context.NamespaceUris = &OpcUa_ProxyStub_g_NamespaceUris;
    context.KnownTypes = &OpcUa_ProxyStub_g_EncodeableTypes;
    return context;
}

OpcUa_StatusCode encodeMessage(OpcUa_Stream* pStream, OpcUa_Void* pMessage, OpcUa_EncodeableType* pType)
{
    OpcUa_Encoder* pEncoder = nullptr;
    OpcUa_Encoder* hEncoder = nullptr;
    OpcUa_MessageContext context = stackContext();
    OpcUa_StatusCode uStatus = OpcUa_BinaryEncoder_Create(&pEncoder);
    if (uStatus == OpcUa_Good)
        uStatus = OpcUa_BinaryEncoder_Open(pEncoder, pStream, &context, &hEncoder);
    if (uStatus == OpcUa_Good)
        uStatus = hEncoder->WriteMessage(hEncoder, pMessage, pType);
    // The results of closing and deleting are not taken, so the caller gets the first error from
    // the steps above.
    OpcUa_Encoder_Close(pEncoder, &hEncoder);
    OpcUa_Encoder_Delete(&pEncoder);
    OpcUa_MessageContext_Clear(&context);
    return uStatus;
}
