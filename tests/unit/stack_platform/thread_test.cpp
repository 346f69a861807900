/*
 * Checks the platform's mutexes, semaphores and threads through their C interface. Two holder
 * types create a handle on construction and delete it on destruction. Deleting a thread handle
 * waits for its thread, so the order in which a test declares its locals decides what is still
 * alive while the thread runs. Thread functions are lambdas without captures: they get shared
 * state through one pointer and answer through atomics or semaphore posts.
 */
#include "opcua_p_mutex.h"
#include "opcua_p_semaphore.h"
#include "opcua_p_thread.h"
#include "waituntil.h"

#include <atomic>
#include <cerrno>
#include <chrono>

#include <gtest/gtest.h>

namespace {

// Generous bound for waits that succeed as soon as the other side acts.
constexpr OpcUa_UInt32 kLongWaitMs = static_cast<OpcUa_UInt32>(kelvo::kWaitDeadline.count());

// Declare it after everything its thread uses: locals are destroyed in reverse order, and the
// delete in the destructor waits for the thread function to return before the rest goes.
struct ThreadHandle
{
    ThreadHandle() { EXPECT_EQ(OpcUa_P_Thread_Create(&handle), OpcUa_Good); }
    ~ThreadHandle() { OpcUa_P_Thread_Delete(&handle); }
    OpcUa_RawThread handle = nullptr;
};

struct Semaphore
{
    explicit Semaphore(OpcUa_UInt32 initial = 0, OpcUa_UInt32 maximum = 100)
    {
        EXPECT_EQ(OpcUa_P_Semaphore_Create(&handle, initial, maximum), OpcUa_Good);
    }
    ~Semaphore() { OpcUa_P_Semaphore_Delete(&handle); }
    OpcUa_Semaphore handle = nullptr;
};

// The cast drops the fraction, so 1099.9 ms counts as 1099 and a lower bound is never met by
// rounding up. The steady clock ignores changes to the system time.
long long millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(PlatformMutex, RecursiveForItsOwnerExclusiveForOthers)
{
    OpcUa_Mutex mutex = nullptr;
    ASSERT_EQ(OpcUa_P_Mutex_CreateImp(&mutex), OpcUa_Good);

    struct Context
    {
        OpcUa_Mutex mutex;
        std::atomic<bool> acquired{false};
    } context{mutex};

    // Two locks need two unlocks: the count goes to 2 here, to 1 at the first unlock below, and
    // only the second lets the other thread in.
    OpcUa_P_Mutex_LockImp(mutex);
    OpcUa_P_Mutex_LockImp(mutex); // the owner does not block on itself
    {
        ThreadHandle other;
        ASSERT_EQ(OpcUa_P_Thread_Start(
                      other.handle,
                      [](void* pArgument) {
                          auto* pContext = static_cast<Context*>(pArgument);
                          OpcUa_P_Mutex_LockImp(pContext->mutex);
                          pContext->acquired = true;
                          OpcUa_P_Mutex_UnlockImp(pContext->mutex);
                      },
                      &context),
                  OpcUa_Good);
        // Time for the other thread to reach its lock and, if the mutex did not keep it out, to
        // set the flag.
        OpcUa_P_Thread_Sleep(50);
        EXPECT_FALSE(context.acquired);
        OpcUa_P_Mutex_UnlockImp(mutex);
        OpcUa_P_Thread_Sleep(50);
        EXPECT_FALSE(context.acquired) << "one unlock of two must not release the mutex";
        // Must come before the scope closes, because the join there waits for a thread that is
        // itself waiting for this mutex.
        OpcUa_P_Mutex_UnlockImp(mutex);
    } // joins the other thread
    EXPECT_TRUE(context.acquired);

    OpcUa_P_Mutex_DeleteImp(&mutex);
    EXPECT_EQ(mutex, nullptr);
    // The first delete set the handle to null, so this one meets a null handle and the next a null
    // pointer to a handle; neither may crash.
    OpcUa_P_Mutex_DeleteImp(&mutex);
    OpcUa_P_Mutex_DeleteImp(nullptr);
}

TEST(PlatformMutex, NullHandlesAreTolerated)
{
    OpcUa_P_Mutex_LockImp(nullptr);
    OpcUa_P_Mutex_UnlockImp(nullptr);
    EXPECT_EQ(OpcUa_P_Mutex_CreateImp(nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_Mutex_Initialize(nullptr), OpcUa_BadInvalidArgument);
}

TEST(PlatformSemaphore, CreateChecksTheCounts)
{
    // A maximum of 0 is refused, and so is an initial count above the maximum, as in 2/1. Equal
    // counts such as 1/1 are the highest allowed.
    const struct
    {
        OpcUa_UInt32 initial;
        OpcUa_UInt32 maximum;
        OpcUa_StatusCode status;
    } cases[] = {
        {0, 0, OpcUa_BadInvalidArgument},
        {2, 1, OpcUa_BadInvalidArgument},
        {0, 1, OpcUa_Good},
        {1, 1, OpcUa_Good},
    };
    for (const auto& c : cases)
    {
        OpcUa_Semaphore semaphore = reinterpret_cast<OpcUa_Semaphore>(0x1);
        EXPECT_EQ(OpcUa_P_Semaphore_Create(&semaphore, c.initial, c.maximum), c.status)
            << c.initial << "/" << c.maximum;
        if (c.status == OpcUa_Good)
        {
            EXPECT_NE(semaphore, nullptr);
            OpcUa_P_Semaphore_Delete(&semaphore);
            EXPECT_EQ(semaphore, nullptr);
        }
    }
    EXPECT_EQ(OpcUa_P_Semaphore_Create(nullptr, 0, 1), OpcUa_BadInvalidArgument);
    OpcUa_P_Semaphore_Delete(nullptr);
}

TEST(PlatformSemaphore, ZeroTimeoutReturnsAtOnce)
{
    Semaphore semaphore(1, 1);
    // Takes the only count, which leaves 0. The second wait then reports the timeout with a code
    // of its own, so callers must compare with OpcUa_Good to know that they got the semaphore.
    EXPECT_EQ(OpcUa_P_Semaphore_TimedWait(semaphore.handle, 0), OpcUa_Good);
    EXPECT_EQ(OpcUa_P_Semaphore_TimedWait(semaphore.handle, 0), OpcUa_GoodNonCriticalTimeout);
}

TEST(PlatformSemaphore, PostReleasesThatManyWaits)
{
    Semaphore semaphore;
    // A post of 0 is refused and leaves the count at 0, as the wait after it shows by timing out.
    EXPECT_EQ(OpcUa_P_Semaphore_Post(semaphore.handle, 0), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_Semaphore_TimedWait(semaphore.handle, 0), OpcUa_GoodNonCriticalTimeout);

    ASSERT_EQ(OpcUa_P_Semaphore_Post(semaphore.handle, 3), OpcUa_Good);
    // The three counts posted at once serve exactly three waits; the fourth finds none.
    for (int wait = 0; wait < 3; ++wait)
        EXPECT_EQ(OpcUa_P_Semaphore_TimedWait(semaphore.handle, 0), OpcUa_Good) << wait;
    EXPECT_EQ(OpcUa_P_Semaphore_TimedWait(semaphore.handle, 0), OpcUa_GoodNonCriticalTimeout);

    // The maximum is checked at creation only; posts are not capped.
    Semaphore single(0, 1);
    ASSERT_EQ(OpcUa_P_Semaphore_Post(single.handle, 2), OpcUa_Good);
    // These waits have no time limit: if the post of 2 had been capped at the maximum of 1, the
    // second would never return.
    EXPECT_EQ(OpcUa_P_Semaphore_Wait(single.handle), OpcUa_Good);
    EXPECT_EQ(OpcUa_P_Semaphore_Wait(single.handle), OpcUa_Good);
}

TEST(PlatformSemaphore, TimedWaitExpiresAfterItsTime)
{
    Semaphore semaphore;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OpcUa_P_Semaphore_TimedWait(semaphore.handle, 120), OpcUa_GoodNonCriticalTimeout);
    // Allows the wait to end up to 10 ms short of the 120 asked for.
    EXPECT_GE(millisecondsSince(start), 110);
}

TEST(PlatformSemaphore, WaitsEndWithAPostFromAnotherThread)
{
    // The finite wait, the infinite one and the plain one.
    for (OpcUa_UInt32 timeout : {kLongWaitMs, OpcUa_Infinite, 0u})
    {
        Semaphore semaphore;
        ThreadHandle poster;
        // The semaphore's handle is itself the argument. The semaphore is declared before the
        // poster, so it is deleted only after the posting thread has been joined.
        ASSERT_EQ(OpcUa_P_Thread_Start(
                      poster.handle,
                      [](void* pSemaphore) {
                          // Gives the waiting side time to block first, so that the post has to
                          // wake it rather than just leave a count behind.
                          OpcUa_P_Thread_Sleep(20);
                          OpcUa_P_Semaphore_Post(pSemaphore, 1);
                      },
                      semaphore.handle),
                  OpcUa_Good);
        // 0 stands for the plain wait here: a timed wait of 0 would give up at once, long before
        // the post.
        if (timeout == 0)
            EXPECT_EQ(OpcUa_P_Semaphore_Wait(semaphore.handle), OpcUa_Good);
        else
            EXPECT_EQ(OpcUa_P_Semaphore_TimedWait(semaphore.handle, timeout), OpcUa_Good) << timeout;
    }
    EXPECT_EQ(OpcUa_P_Semaphore_Wait(nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_Semaphore_TimedWait(nullptr, 0), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_Semaphore_Post(nullptr, 1), OpcUa_BadInvalidArgument);
}

TEST(PlatformThread, DeleteWaitsForTheFunctionToReturn)
{
    struct Context
    {
        std::atomic<bool> finished{false};
        std::atomic<OpcUa_UInt64> threadId{0};
    } context;

    OpcUa_RawThread thread = nullptr;
    ASSERT_EQ(OpcUa_P_Thread_Create(&thread), OpcUa_Good);
    ASSERT_EQ(OpcUa_P_Thread_Start(
                  thread,
                  [](void* pArgument) {
                      auto* pContext = static_cast<Context*>(pArgument);
                      pContext->threadId = OpcUa_P_Thread_GetCurrentThreadId();
                      OpcUa_P_Thread_Sleep(100);
                      pContext->finished = true;
                  },
                  &context),
              OpcUa_Good);
    // Blocks for about 100 ms until the function returns. That is why the flag can be checked
    // right afterwards, and why the context may live on this stack.
    OpcUa_P_Thread_Delete(&thread);
    EXPECT_EQ(thread, nullptr);
    EXPECT_TRUE(context.finished);
    EXPECT_NE(context.threadId.load(), OpcUa_P_Thread_GetCurrentThreadId());
}

TEST(PlatformThread, NeverStartedHandleDeletesAtOnce)
{
    OpcUa_RawThread thread = nullptr;
    ASSERT_EQ(OpcUa_P_Thread_Create(&thread), OpcUa_Good);
    OpcUa_P_Thread_Delete(&thread);
    EXPECT_EQ(thread, nullptr);
    // The handle is null by now; deleting it again, or passing no handle at all, has no effect.
    OpcUa_P_Thread_Delete(&thread);
    OpcUa_P_Thread_Delete(nullptr);
    EXPECT_EQ(OpcUa_P_Thread_Create(nullptr), OpcUa_BadInvalidArgument);
    // Cancel answers with an errno value instead of a status code: ESRCH for a null handle, 0 on
    // success.
    EXPECT_EQ(OpcUa_P_Thread_Cancel(nullptr), ESRCH);
}

TEST(PlatformThread, StartChecksItsArguments)
{
    ThreadHandle thread;
    // A missing handle and a missing function are each refused. No thread runs in either case, so
    // the destructor has nothing to wait for.
    EXPECT_EQ(OpcUa_P_Thread_Start(nullptr, [](void*) {}, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_Thread_Start(thread.handle, nullptr, nullptr), OpcUa_BadInvalidArgument);
}

TEST(PlatformThread, HandleStartsAgainAfterItsThreadEnded)
{
    std::atomic<int> runs{0};
    Semaphore ended;
    struct Context
    {
        std::atomic<int>* pRuns;
        OpcUa_Semaphore ended;
    } context{&runs, ended.handle};

    ThreadHandle thread;
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_EQ(OpcUa_P_Thread_Start(
                      thread.handle,
                      [](void* pArgument) {
                          auto* pContext = static_cast<Context*>(pArgument);
                          ++*pContext->pRuns;
                          // Posted before the function returns, so the next round may start the
                          // handle while the last thread is still on its way out. That start has
                          // to succeed all the same.
                          OpcUa_P_Semaphore_Post(pContext->ended, 1);
                      },
                      &context),
                  OpcUa_Good);
        ASSERT_EQ(OpcUa_P_Semaphore_TimedWait(ended.handle, kLongWaitMs), OpcUa_Good);
    }
    // Each round waited for a post that follows the increment, so all three runs are counted by
    // now.
    EXPECT_EQ(runs, 3);
}

TEST(PlatformThread, ThreadMayDeleteItsOwnHandle)
{
    Semaphore done;
    struct Context
    {
        OpcUa_RawThread thread = nullptr;
        OpcUa_Semaphore done;
        std::atomic<bool> deleted{false};
    } context;
    context.done = done.handle;

    ASSERT_EQ(OpcUa_P_Thread_Create(&context.thread), OpcUa_Good);
    Semaphore started;
    // The handle must be stored before the thread deletes it: hold the
    // thread until the start has returned.
    struct Start
    {
        Context* pContext;
        OpcUa_Semaphore started;
    } start{&context, started.handle};
    ASSERT_EQ(OpcUa_P_Thread_Start(
                  context.thread,
                  [](void* pArgument) {
                      auto* pStart = static_cast<Start*>(pArgument);
                      OpcUa_P_Semaphore_Wait(pStart->started);
                      Context* pContext = pStart->pContext;
                      // Runs on the thread that the handle stands for, where waiting for the
                      // function to return would never end. The delete has to come back and still
                      // set the handle to null.
                      OpcUa_P_Thread_Delete(&pContext->thread);
                      pContext->deleted = pContext->thread == nullptr;
                      // Has to be the last use of the context: once the post arrives, the test may
                      // return and its locals are gone.
                      OpcUa_P_Semaphore_Post(pContext->done, 1);
                  },
                  &start),
              OpcUa_Good);
    OpcUa_P_Semaphore_Post(started.handle, 1);
    ASSERT_EQ(OpcUa_P_Semaphore_TimedWait(done.handle, kLongWaitMs), OpcUa_Good);
    EXPECT_TRUE(context.deleted);
}

TEST(PlatformThread, CancelEndsASleepingThread)
{
    ThreadHandle thread;
    ASSERT_EQ(OpcUa_P_Thread_Start(
                  thread.handle,
                  [](void*) {
                      // The loop has no end of its own. Without the cancel, the join in the
                      // destructor would hang.
                      for (;;)
                          OpcUa_P_Thread_Sleep(100000);
                  },
                  nullptr),
              OpcUa_Good);
    EXPECT_EQ(OpcUa_P_Thread_Cancel(thread.handle), 0);
    // The destructor's join returns once the cancellation took effect.
}

TEST(PlatformThread, SleepLastsAtLeastItsTime)
{
    const auto start = std::chrono::steady_clock::now();
    OpcUa_P_Thread_Sleep(1100);
    // 1100 ms is more than a full second on purpose: a sleep that kept only the whole second or
    // only the remaining 100 ms would fall short.
    EXPECT_GE(millisecondsSince(start), 1100);
}
