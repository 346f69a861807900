// What the heap keeps once threads that carried large messages have freed
// them: resident memory, as the system counts it for this process, must not
// grow with the number of threads once it rested. The sanitizers' allocators keep freed
// memory by rules of their own (a quarantine of it, to catch a use after
// free), so their builds say nothing here and skip.
#include "opcua_p_memory.h"
#include "opcua_p_memorygiveback.h"
#include "opcua_p_thread.h"
#include "heapbytes.h"
#include "waituntil.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVO_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KELVO_SANITIZED_HEAP 1
#endif
#endif

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kChunk = 64 * 1024; // a message chunk's buffer
constexpr int kThreads = 8;
// A large message as it passes: its chunks and the one large block its
// value decodes to.
constexpr size_t kChunks = 16 * kMiB;
constexpr size_t kLarge = 15 * kMiB;
// What the process may keep of freed memory whatever the threads once it
// rested: the kept blocks and chunks, the heaps' free pages not yet given
// back, a little for each heap, and a margin for the heaps' own rounding.
constexpr size_t kKeptInAll = OPCUA_P_MEMORY_KEPT_MAPPED + OPCUA_P_MEMORY_GIVEN_BACK_AFTER + kThreads * kMiB
                              + 8 * kMiB;
// The heaps' free pages go back once they rested, and the allocator's
// thread comes round a while after; a loaded machine takes longer.
constexpr std::chrono::milliseconds kRested{OPCUA_P_MEMORY_DECAY_MS + 20000};

// This process's resident memory.
size_t residentBytes()
{
    unsigned long long pages = 0;
    unsigned long long resident = 0;
    FILE* pStatm = std::fopen("/proc/self/statm", "r");
    if (pStatm == nullptr)
        return 0;
    const int read = std::fscanf(pStatm, "%llu %llu", &pages, &resident);
    std::fclose(pStatm);
    return read == 2 ? size_t(resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

// Blocks of a chunk's size, written whole, as a large message's chunks are.
std::vector<void*> holdChunks(size_t bytes)
{
    std::vector<void*> blocks;
    for (size_t held = 0; held < bytes; held += kChunk) {
        void* pBlock = OpcUa_P_Memory_Alloc(kChunk);
        if (pBlock == nullptr)
            break;
        std::memset(pBlock, 0x6b, kChunk);
        blocks.push_back(pBlock);
    }
    return blocks;
}

void freeAll(std::vector<void*>& blocks)
{
    for (void* pBlock : blocks)
        OpcUa_P_Memory_Free(pBlock);
    blocks.clear();
}

// This process's resident memory once what earlier tests freed went back.
size_t residentAtRest()
{
    kelvo::giveBackFreedPages();
    return residentBytes();
}

// Until the platform has given back what the frees asked it to.
bool givenBack()
{
    return kelvo::waitUntil([] { return !OpcUa_P_MemoryGiveBack_IsPending(); });
}

// Until resident memory is back within the bound of what the process keeps
// in all, the heaps' free pages rested and given back.
bool restedTo(size_t before)
{
    return givenBack()
           && kelvo::waitUntil([before] { return residentBytes() <= before + kKeptInAll; }, kRested);
}

// This thread's minor page faults so far.
long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Threads step by step: each reports a step done, then waits until the
// test allows the next.
class Steps
{
public:
    // The threads free one after the other, so that the freed memory the
    // heaps still hold at the end does not depend on how they interleaved.
    std::mutex freeing;

    void reach(int next)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_done;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_allowed >= next; });
    }
    // Until count threads reported their step; counts afresh after.
    bool await(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool reached = m_changed.wait_for(lock, kelvo::kWaitDeadline, [&] { return m_done >= count; });
        m_done = 0;
        return reached;
    }
    void allow(int next)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_allowed = next;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_done = 0;
    int m_allowed = 0;
};

} // namespace

// Threads that each held 30 MB in chunks and freed them, still alive and
// idle: once it rested, what they freed goes back to the system but for what
// the process keeps in all, not 30 MB a thread.
TEST(PlatformMemoryGivenBack, ChunksFreedByLiveThreadsAreGivenBack)
{
#ifdef KELVO_SANITIZED_HEAP
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory by its own rules";
#endif
    constexpr size_t kHeld = 30 * kMiB;
    OpcUa_P_Memory_ReleaseKept();
    Steps steps;
    std::vector<std::thread> threads;
    const size_t before = residentAtRest();
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&steps] {
            std::vector<void*> blocks = holdChunks(kHeld);
            steps.reach(1);
            {
                std::lock_guard<std::mutex> one(steps.freeing);
                freeAll(blocks);
            }
            steps.reach(2);
        });
    const bool allHeld = steps.await(kThreads);
    const size_t held = residentBytes();
    steps.allow(1);
    const bool allFreed = steps.await(kThreads) && restedTo(before);
    const size_t freed = residentBytes();
    steps.allow(2);
    for (std::thread& thread : threads)
        thread.join();

    ASSERT_TRUE(allHeld && allFreed);
    EXPECT_GE(held, before + kThreads * kHeld * 9 / 10);
    EXPECT_LE(freed, before + kKeptInAll) << "resident before " << before / kMiB << " MiB, holding " << held / kMiB
                                     << " MiB, freed " << freed / kMiB << " MiB";
}

// Memory freed and taken again in turns, as the chunks of one large message
// after another, is no idle memory: however much goes round, the heap keeps
// its pages and the blocks taken again cost no page faults. Memory freed
// and left is still given back (the tests above).
TEST(PlatformMemoryGivenBack, MemoryFreedAndTakenAgainStaysInPlace)
{
#ifdef KELVO_SANITIZED_HEAP
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory by its own rules";
#endif
    // Below a kept chunk's size: these go back to the heap. Less than the
    // heaps' bound at a time, several times it in all.
    constexpr size_t kBlock = 6 * 1024;
    constexpr size_t kTurn = OPCUA_P_MEMORY_GIVEN_BACK_AFTER * 3 / 4;
    constexpr int kTurns = 6;
    std::thread([&] {
        std::vector<unsigned char*> blocks;
        const auto takeAll = [&blocks] {
            for (size_t taken = 0; taken < kTurn; taken += kBlock) {
                auto* pBlock = static_cast<unsigned char*>(OpcUa_P_Memory_Alloc(kBlock));
                ASSERT_NE(pBlock, nullptr);
                std::memset(pBlock, 0x5c, kBlock);
                blocks.push_back(pBlock);
            }
        };
        takeAll();
        // Above them, so that the heap's top does not give them back.
        void* pFence = OpcUa_P_Memory_Alloc(kBlock);
        ASSERT_NE(pFence, nullptr);
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        for (int turn = 0; turn < kTurns; ++turn) {
            for (unsigned char* pBlock : blocks)
                OpcUa_P_Memory_Free(pBlock);
            blocks.clear();
            takeAll();
        }
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        for (unsigned char* pBlock : blocks)
            OpcUa_P_Memory_Free(pBlock);
        OpcUa_P_Memory_Free(pFence);
        // A turn's pages faulted in again would be kTurn / 4 KB faults.
        EXPECT_LT(after.ru_minflt - before.ru_minflt, long(kTurn / 4096 / 8))
            << (after.ru_minflt - before.ru_minflt) << " page faults in " << kTurns << " turns";
    }).join();
}

// A block larger than the platform keeps itself, freed and taken again at
// once, as the next large value of a client reading in a loop, stays with
// the allocator whatever thread frees it, the program's first thread too:
// none of its pages go back to the system meanwhile, and taking it again
// costs a small part of them in faults.
TEST(PlatformMemoryGivenBack, ABlockBeyondWhatThePlatformKeepsIsTakenAgainWarmOnEveryThread)
{
#ifdef KELVO_SANITIZED_HEAP
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory by its own rules";
#endif
    if (kelvo::heapPagesGivenBack() < 0)
        GTEST_SKIP() << "the system's allocator counts no pages given back";
    constexpr size_t kHuge = OPCUA_P_MEMORY_KEPT_MAPPED + 16 * kMiB;
    constexpr long kPages = long(kHuge / 4096);
    struct Turns
    {
        long faults = 0;
        std::int64_t givenBack = 0;
    };
    const auto secondTurn = [] {
        Turns second;
        kelvo::giveBackFreedPages();
        const std::int64_t givenBackBefore = kelvo::heapPagesGivenBack();
        for (int turn = 0; turn < 2; ++turn) {
            const long before = threadFaults();
            auto* pBlock = static_cast<unsigned char*>(OpcUa_P_Memory_Alloc(kHuge));
            if (pBlock == nullptr)
                return Turns{kPages, kPages};
            std::memset(pBlock, 0x1e, kHuge);
            OpcUa_P_Memory_Free(pBlock);
            second.faults = threadFaults() - before;
        }
        second.givenBack = kelvo::heapPagesGivenBack() - givenBackBefore;
        return second;
    };
    const Turns onFirstThread = secondTurn();
    Turns onOtherThread;
    std::thread([&] { onOtherThread = secondTurn(); }).join();
    const std::pair<const char*, Turns> threads[] = {{"the first thread", onFirstThread},
                                                     {"another thread", onOtherThread}};
    for (const auto& [thread, turns] : threads) {
        SCOPED_TRACE(thread);
        EXPECT_LT(turns.givenBack, kPages / 10) << turns.givenBack << " pages given back";
        EXPECT_LT(turns.faults, kPages / 10) << turns.faults << " page faults";
    }
    kelvo::giveBackFreedPages();
}

// A large message's chunks taken and freed by the thread that reads one
// connection, beyond what the platform keeps itself, are taken again warm by
// the thread that reads another while the first still runs: the allocator
// binds threads to arenas of their own, and what one freed must not rest
// where the other never takes from, nor in joined free runs too large for
// the allocator to cut chunks from.
TEST(PlatformMemoryGivenBack, ChunksBeyondWhatThePlatformKeepsAreTakenAgainWarmByAnotherThread)
{
#ifdef KELVO_SANITIZED_HEAP
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory by its own rules";
#endif
    if (kelvo::heapPagesGivenBack() < 0)
        GTEST_SKIP() << "the system's allocator counts no pages given back";
    constexpr size_t kBeyond = 64 * kMiB;
    constexpr size_t kHeld = OPCUA_P_MEMORY_KEPT_WHILE_BUSY + kBeyond;
    constexpr long kPagesBeyond = long(kBeyond / 4096);
    OpcUa_P_Memory_ReleaseKept();
    kelvo::giveBackFreedPages();
    Steps steps;
    std::int64_t givenBackBefore = 0;
    std::thread first([&] {
        std::vector<void*> blocks = holdChunks(kHeld);
        givenBackBefore = kelvo::heapPagesGivenBack();
        freeAll(blocks);
        steps.reach(1);
    });
    ASSERT_TRUE(steps.await(1));
    long faults = -1;
    long givenBack = 0;
    size_t taken = 0;
    std::thread([&] {
        const long before = threadFaults();
        std::vector<void*> blocks = holdChunks(kHeld);
        faults = threadFaults() - before;
        givenBack = long(kelvo::heapPagesGivenBack() - givenBackBefore);
        taken = blocks.size() * kChunk;
        freeAll(blocks);
    }).join();
    steps.allow(1);
    first.join();
    EXPECT_EQ(taken, kHeld);
    // Pages the allocator gave back by their time of rest since they were
    // freed come fresh again; none of those it still held may.
    EXPECT_LT(faults - givenBack, kPagesBeyond / 10)
        << faults << " page faults in taking " << kHeld / kMiB << " MiB again, " << givenBack << " pages given back";
    OpcUa_P_Memory_ReleaseKept();
    kelvo::giveBackFreedPages();
}

// A large message's blocks (its chunks and one large block) taken, written
// and freed again every 300 ms, as by a client that reads every 300 ms,
// stay warm between the turns: once a few turns went by, a turn faults in a
// small part of its pages. Once the turns end, they go back.
TEST(PlatformMemoryGivenBack, MemoryUsedEveryFewHundredMillisecondsStaysWarmAndGoesOnceItRests)
{
#ifdef KELVO_SANITIZED_HEAP
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory by its own rules";
#endif
    constexpr int kTurns = 10;
    OpcUa_P_Memory_ReleaseKept();
    const size_t before = residentAtRest();
    long faultsOnceSeen = 0;
    std::thread([&] {
        for (int turn = 0; turn < kTurns; ++turn) {
            // The client's pace, not a wait for anything: the memory rests
            // that long between its uses.
            if (turn > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const long faults = threadFaults();
            std::vector<void*> blocks = holdChunks(kChunks);
            auto* pLarge = static_cast<unsigned char*>(OpcUa_P_Memory_Alloc(kLarge));
            ASSERT_NE(pLarge, nullptr);
            std::memset(pLarge, 0x3d, kLarge);
            OpcUa_P_Memory_Free(pLarge);
            freeAll(blocks);
            // Once the allocator has seen a few turns.
            if (turn >= kTurns / 2)
                faultsOnceSeen += threadFaults() - faults;
        }
    }).join();
    // Each turn's pages faulted in afresh would be (kChunks + kLarge) / 4 KB
    // faults a turn.
    const long perTurn = faultsOnceSeen / (kTurns - kTurns / 2);
    EXPECT_LT(perTurn, long((kChunks + kLarge) / 4096 / 10)) << perTurn << " page faults a turn";
    EXPECT_TRUE(restedTo(before)) << "resident before " << before / kMiB << " MiB, after "
                                  << residentBytes() / kMiB << " MiB";
}

// Platform threads that each carried a large message (its chunks, with a
// small block of the thread's own left above them, and one large block) and
// ended: once it rested, what stays resident is at most what the process
// keeps in all, not something for each thread that ended.
TEST(PlatformMemoryGivenBack, EndedThreadsLeaveNothingOfTheirOwn)
{
#ifdef KELVO_SANITIZED_HEAP
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory by its own rules";
#endif
    struct Carrier
    {
        Steps* pSteps;
        bool carried;
    };
    Steps steps;
    std::vector<Carrier> carriers(kThreads, Carrier{&steps, false});
    std::vector<OpcUa_RawThread> threads(kThreads, nullptr);
    OpcUa_P_Memory_ReleaseKept();
    const size_t before = residentAtRest();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_EQ(OpcUa_P_Thread_Create(&threads[size_t(i)]), OpcUa_Good);
        ASSERT_EQ(OpcUa_P_Thread_Start(
                      threads[size_t(i)],
                      [](void* pArgument) {
                          auto* pCarrier = static_cast<Carrier*>(pArgument);
                          std::vector<void*> blocks = holdChunks(kChunks);
                          void* pSmall = OpcUa_P_Memory_Alloc(48);
                          auto* pLarge = static_cast<unsigned char*>(OpcUa_P_Memory_Alloc(kLarge));
                          pCarrier->carried = blocks.size() * kChunk >= kChunks && pSmall != nullptr
                                              && pLarge != nullptr;
                          if (pLarge != nullptr)
                              std::memset(pLarge, 0x4c, kLarge);
                          // All carry at once, each in a heap of its own.
                          pCarrier->pSteps->reach(1);
                          std::lock_guard<std::mutex> one(pCarrier->pSteps->freeing);
                          freeAll(blocks);
                          OpcUa_P_Memory_Free(pLarge);
                          OpcUa_P_Memory_Free(pSmall);
                      },
                      &carriers[size_t(i)]),
                  OpcUa_Good);
    }
    const bool allCarried = steps.await(kThreads);
    const size_t held = residentBytes();
    steps.allow(1);
    for (OpcUa_RawThread& thread : threads)
        OpcUa_P_Thread_Delete(&thread);
    ASSERT_TRUE(restedTo(before));
    const size_t ended = residentBytes();

    ASSERT_TRUE(allCarried);
    for (const Carrier& carrier : carriers)
        EXPECT_TRUE(carrier.carried);
    EXPECT_GE(held, before + kThreads * (kChunks + kLarge) * 9 / 10);
    EXPECT_LE(ended, before + kKeptInAll)
        << "resident before " << before / kMiB << " MiB, carrying " << held / kMiB << " MiB, ended "
        << ended / kMiB << " MiB";
    OpcUa_P_Memory_ReleaseKept();
}

// A chunk freed on one thread is the block the next chunk of its size takes
// on another, a received chunk's block grown from its header's size too,
// with the bytes it had, whatever size class the heap serves the size from;
// what every keeper keeps shares one bound, and what is kept past the idle
// bound goes back once the heaps are quiet, the platform's large blocks
// first.
TEST(PlatformMemoryGivenBack, ChunksAreKeptForAnyThreadWithinTheOneBound)
{
#ifdef KELVO_SANITIZED_HEAP
    GTEST_SKIP() << "sanitizer builds keep no freed memory";
#endif
    // A chunk's buffer; one with its output stream's record in the same
    // block, which the heap rounds up to a class a quarter larger.
    for (const size_t size : {kChunk, kChunk + 512}) {
        SCOPED_TRACE(size);
        OpcUa_P_Memory_ReleaseKept();
        void* pChunk = nullptr;
        std::thread([&pChunk, size] {
            pChunk = OpcUa_P_Memory_Alloc(size);
            ASSERT_NE(pChunk, nullptr);
            OpcUa_P_Memory_Free(pChunk);
        }).join();
        auto* pHeader = static_cast<unsigned char*>(OpcUa_P_Memory_Alloc(8));
        ASSERT_NE(pHeader, nullptr);
        std::memcpy(pHeader, "OPNF\x10\x00\x01\x00", 8);
        auto* pGrown = static_cast<unsigned char*>(OpcUa_P_Memory_ReAlloc(pHeader, size));
        EXPECT_EQ(pGrown, pChunk);
        ASSERT_NE(pGrown, nullptr);
        EXPECT_EQ(std::memcmp(pGrown, "OPNF\x10\x00\x01\x00", 8), 0);
        OpcUa_P_Memory_Free(pGrown);
        void* pNext = OpcUa_P_Memory_Alloc(size - 8);
        EXPECT_EQ(pNext, pChunk);
        OpcUa_P_Memory_Free(pNext);
        EXPECT_GE(OpcUa_P_Memory_ReleaseKept(), size);
    }

    // While large messages pass, the keepers together keep up to the busy
    // bound and no more.
    ASSERT_TRUE(OpcUa_P_Memory_ClaimKept(OPCUA_P_MEMORY_KEPT_WHILE_BUSY - 2 * kChunk));
    EXPECT_FALSE(OpcUa_P_Memory_ClaimKept(3 * kChunk));
    ASSERT_TRUE(OpcUa_P_Memory_ClaimKept(2 * kChunk));
    OpcUa_P_Memory_UnclaimKept(OPCUA_P_MEMORY_KEPT_WHILE_BUSY);
    ASSERT_TRUE(givenBack());

    // Another keeper holds all of the idle bound but three chunks: two
    // chunks and a large block are kept, and once the heaps are quiet the
    // large block goes, the chunks within the bound stay.
    ASSERT_TRUE(OpcUa_P_Memory_ClaimKept(OPCUA_P_MEMORY_KEPT_MAPPED - 3 * kChunk));
    std::vector<void*> chunks = holdChunks(2 * kChunk);
    void* pLarge = OpcUa_P_Memory_Alloc(OPCUA_P_MEMORY_MAPPED_ABOVE + 1);
    ASSERT_NE(pLarge, nullptr);
    OpcUa_P_Memory_Free(pLarge);
    freeAll(chunks);
    ASSERT_TRUE(givenBack());
    const size_t kept = OpcUa_P_Memory_ReleaseKept();
    OpcUa_P_Memory_UnclaimKept(OPCUA_P_MEMORY_KEPT_MAPPED - 3 * kChunk);
    EXPECT_GE(kept, 2 * kChunk);
    EXPECT_LT(kept, 3 * kChunk);
    // All of it free again.
    EXPECT_TRUE(OpcUa_P_Memory_ClaimKept(OPCUA_P_MEMORY_KEPT_WHILE_BUSY));
    OpcUa_P_Memory_UnclaimKept(OPCUA_P_MEMORY_KEPT_WHILE_BUSY);
}

// What the tests count as the heap in use goes back by what a live thread
// freed, though the allocator's cache of that thread still holds the blocks
// for its next ones: the figure means the bytes in use, on the sanitizers'
// allocator as on the plain build's, whatever a thread freed last.
TEST(PlatformMemoryGivenBack, TheHeapInUseCountsNoBlockAThreadFreed)
{
    constexpr int kBlocks = 1000;
    constexpr size_t kBlock = 1000;
    std::thread([] {
        const std::int64_t before = kelvo::heapBytesInUse();
        std::vector<void*> blocks;
        for (int i = 0; i < kBlocks; ++i) {
            blocks.push_back(std::malloc(kBlock));
            ASSERT_NE(blocks.back(), nullptr);
        }
        const std::int64_t held = kelvo::heapBytesInUse();
        for (void* pBlock : blocks)
            std::free(pBlock);
        const std::int64_t freed = kelvo::heapBytesInUse();
        EXPECT_GE(held - before, std::int64_t(kBlocks * kBlock));
        // Other threads' few blocks meanwhile, not a cache's hundreds.
        EXPECT_LT(freed - before, std::int64_t(32 * kBlock))
            << "before " << before << ", held " << held << ", freed " << freed;
    }).join();
}

// Many large blocks freed while large messages pass are kept for the next
// ones, past the idle bound; once they rested, whether or not other blocks
// keep moving meanwhile, all but the idle bound goes back to the system.
TEST(PlatformMemoryGivenBack, KeptPastTheIdleBoundGoesBackOnceQuietOrAtTheLatest)
{
#ifdef KELVO_SANITIZED_HEAP
    GTEST_SKIP() << "sanitizer builds keep no freed memory";
#endif
    constexpr size_t kLarge = 16 * kMiB;
    constexpr int kBlocks = 12;
    for (const bool neverQuiet : {false, true}) {
        SCOPED_TRACE(neverQuiet ? "heaps never quiet" : "heaps quiet");
        OpcUa_P_Memory_ReleaseKept();
        const size_t before = residentAtRest();
        std::atomic<bool> stop{false};
        std::thread busy;
        if (neverQuiet)
            busy = std::thread([&stop] {
                while (!stop) {
                    void* pChunk = OpcUa_P_Memory_Alloc(kChunk);
                    OpcUa_P_Memory_Free(pChunk);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        std::vector<void*> blocks;
        for (int i = 0; i < kBlocks; ++i) {
            blocks.push_back(OpcUa_P_Memory_Alloc(kLarge));
            ASSERT_NE(blocks.back(), nullptr);
            std::memset(blocks.back(), 0x2d, kLarge);
        }
        const size_t held = residentBytes();
        const auto freeing = std::chrono::steady_clock::now();
        freeAll(blocks);
        const size_t freed = residentBytes();
        // Whether the figure was read well before the heaps could count as
        // quiet: a test thread held off the processor longer may find the
        // memory given back already, which is no fault.
        const bool readWhileBusy = std::chrono::steady_clock::now() - freeing
                                   < std::chrono::milliseconds(OPCUA_P_MEMORYGIVEBACK_QUIET_MS / 2);
        const bool gone = givenBack() && kelvo::waitUntil(
                              [before] {
                                  return residentBytes() <= before + OPCUA_P_MEMORY_KEPT_MAPPED + 8 * kMiB;
                              },
                              kRested);
        const size_t idle = residentBytes();
        stop = true;
        if (busy.joinable())
            busy.join();
        const size_t kept = OpcUa_P_Memory_ReleaseKept();

        ASSERT_TRUE(gone) << "resident before " << before / kMiB << " MiB, idle " << idle / kMiB << " MiB";
        EXPECT_GE(held, before + kBlocks * kLarge * 9 / 10);
        // Kept for the next large messages while they may come.
        if (readWhileBusy)
            EXPECT_GE(freed, before + OPCUA_P_MEMORY_KEPT_MAPPED * 2);
        EXPECT_LE(idle, before + OPCUA_P_MEMORY_KEPT_MAPPED + 8 * kMiB)
            << "resident before " << before / kMiB << " MiB, freed " << freed / kMiB << " MiB, idle "
            << idle / kMiB << " MiB";
        EXPECT_LE(kept, size_t(OPCUA_P_MEMORY_KEPT_MAPPED));
        EXPECT_GE(kept, size_t(OPCUA_P_MEMORY_KEPT_MAPPED / 2));
    }
}
