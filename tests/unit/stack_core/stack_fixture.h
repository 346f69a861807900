#ifndef STACK_FIXTURE_H
#define STACK_FIXTURE_H

#include "opcua_messagecontext.h"
#include "opcua_proxystub.h"
#include "opcua_stream.h"
#include "platform_environment.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

// The platform starts once per test program (platform_environment.h); every
// test of the stack core starts the stack on it afresh and clears it
// afterwards, so tests never see each other's configuration, trace settings
// or namespace table.

// What the application passes at start-up, with the trace output off.
OpcUa_ProxyStub_Configuration applicationConfiguration();

// Starts the platform's timer service again: the stack's last clear stops it.
void restartPlatformTimers();

// The stack's own namespace and type tables for a message.
OpcUa_MessageContext stackContext();

// Writes the message with a binary encoder on the stream.
OpcUa_StatusCode encodeMessage(OpcUa_Stream* pStream, OpcUa_Void* pMessage, OpcUa_EncodeableType* pType);

// A stream of another kind around a stack stream: every call goes on to it,
// and it lends no block, so that a coder on it takes the path of every
// stream that lends none. What is left is told as the inner stream tells it.
struct ForwardingStream
{
    explicit ForwardingStream(OpcUa_Stream* pInner) : inner(pInner)
    {
        record.Type = pInner->Type;
        record.Handle = this;
        record.GetPosition = [](OpcUa_Stream* s, OpcUa_UInt32* puPosition) {
            return OpcUa_Stream_GetPosition(of(s), puPosition);
        };
        record.Close = [](OpcUa_Stream* s) { return OpcUa_Stream_Close(of(s)); };
        if (record.Type == OpcUa_StreamType_Input)
            record.Read = [](OpcUa_Stream* s, OpcUa_Byte* pBuffer, OpcUa_UInt32* puCount,
                             OpcUa_Stream_PfnOnReadyToRead* pfnCallback, OpcUa_Void* pData) {
                return OpcUa_Stream_Read(of(s), pBuffer, puCount, pfnCallback, pData);
            };
        else
            record.Write = [](OpcUa_Stream* s, const OpcUa_Byte* pBuffer, OpcUa_UInt32 uCount) {
                return OpcUa_Stream_Write(of(s), pBuffer, uCount);
            };
        if (pInner->GetRemaining != nullptr)
            record.GetRemaining = [](OpcUa_Stream* s, OpcUa_UInt32* puRemaining) {
                return OpcUa_Stream_GetRemaining(of(s), puRemaining);
            };
    }
    static OpcUa_Stream* of(OpcUa_Stream* s) { return static_cast<ForwardingStream*>(s->Handle)->inner; }

    OpcUa_Stream record{};
    OpcUa_Stream* inner;
};

class StackTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The table the stack starts on: the platform's own.
    virtual OpcUa_Port_CallTable* callTable();
};

// A copy of the platform's call table whose memory slots count the blocks
// that are live: what the stack, and the platform for the stack's callers,
// take from its allocator must go back there. They also add up the bytes
// asked for, freed or not, and follow the bytes the live blocks take (as
// the allocator sizes them) and their peak.
class CountedAllocator
{
public:
    // Over the platform's table, or another one (a program that starts the
    // platform itself).
    explicit CountedAllocator(const OpcUa_Port_CallTable* pBase = platformCallTable());
    OpcUa_Port_CallTable* table() { return &m_table; }
    static long liveBlocks() { return s_liveBlocks.load(); }
    static unsigned long long allocatedBytes() { return s_allocatedBytes.load(); }
    static long long liveBytes() { return s_liveBytes.load(); }
    static long long peakBytes() { return s_peakBytes.load(); }
    // The peak starts again from what is live now.
    static void resetPeak() { s_peakBytes = s_liveBytes.load(); }

private:
    static OpcUa_Void* alloc(OpcUa_Size nSize);
    static OpcUa_Void* reAlloc(OpcUa_Void* pBlock, OpcUa_Size nSize);
    static OpcUa_Void free(OpcUa_Void* pBlock);

    OpcUa_Port_CallTable m_table;
    static const OpcUa_Port_CallTable* s_pBase; // whose memory slots the counted ones call
    static std::atomic<long> s_liveBlocks;
    static std::atomic<unsigned long long> s_allocatedBytes;
    static std::atomic<long long> s_liveBytes;
    static std::atomic<long long> s_peakBytes;
    static void took(OpcUa_Void* pBlock);
    static void gave(OpcUa_Void* pBlock);
};

// The stack started on a counted allocator.
class CountedStackTest : public StackTest
{
protected:
    OpcUa_Port_CallTable* callTable() override { return m_allocator.table(); }

    CountedAllocator m_allocator;
};

// Generous bound for waits that succeed as soon as the other side acts.
constexpr OpcUa_UInt32 kLongWaitMs = static_cast<OpcUa_UInt32>(kelvo::kWaitDeadline.count());

// The stack times in whole milliseconds of its own tick count: a time-out it
// measures may end a tick before the test's clock says it is due.
constexpr std::chrono::milliseconds kTickSlack{5};

// Work for threads and pools: Gate::work reports its start, then waits until
// the test releases it.
struct Gate
{
    Gate();
    ~Gate();

    static void work(void* pGate);
    void waitForStarts(int count);
    void release(int count);

    std::atomic<int> starts{0};
    std::atomic<int> finished{0};
    OpcUa_Semaphore startedSemaphore = nullptr;
    OpcUa_Semaphore releaseSemaphore = nullptr;
};

#endif
