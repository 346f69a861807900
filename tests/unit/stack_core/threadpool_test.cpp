/*
 * Runs jobs on thread pools of a fixed size and checks how adding, waiting and shutting down
 * behave. Gates keep jobs running until they are released, so a test can fill a pool to a known
 * level before it adds more. Shutting down waits for running jobs but drops queued ones, so tests
 * that expect a job to finish first wait until it has started or signalled. Jobs get plain
 * pointers to data of the test, which must therefore live until the pool has ended.
 */
#include "stack_fixture.h"

#include "opcua_threadpool.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Reads the flag under the pool's own mutex, as another thread may be setting it. The pool's
// memory must still exist, so this does not fit a pool that is being deleted.
bool isShuttingDown(OpcUa_ThreadPool* pPool)
{
    OpcUa_Mutex_Lock(pPool->hMutex);
    const bool shuttingDown = pPool->bShuttingDown;
    OpcUa_Mutex_Unlock(pPool->hMutex);
    return shuttingDown;
}

} // namespace

using ThreadPoolTest = StackTest;

TEST_F(ThreadPoolTest, SizeMustBeFixedAndNonZero)
{
    const struct
    {
        OpcUa_UInt32 minThreads;
        OpcUa_UInt32 maxThreads;
    } refused[] = {{5, 6}, {6, 5}, {0, 0}};
    for (const auto& c : refused)
    {
        // A marker that is never dereferenced; it shows that a refused creation sets the pointer
        // to null.
        OpcUa_ThreadPool* pPool = reinterpret_cast<OpcUa_ThreadPool*>(0x1);
        EXPECT_EQ(OpcUa_ThreadPool_Create(&pPool, c.minThreads, c.maxThreads, 10, OpcUa_False, 0),
                  OpcUa_BadInvalidArgument)
            << c.minThreads << "/" << c.maxThreads;
        EXPECT_EQ(pPool, nullptr);
    }
    EXPECT_EQ(OpcUa_ThreadPool_Create(nullptr, 1, 1, 10, OpcUa_False, 0), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_ThreadPool_Initialize(nullptr, 1, 1, 10, OpcUa_False, 0), OpcUa_BadInvalidArgument);

    // Idle workers end within their wait when the pool is released.
    OpcUa_ThreadPool* pPool = nullptr;
    ASSERT_EQ(OpcUa_ThreadPool_Create(&pPool, 5, 5, 10, OpcUa_False, 0), OpcUa_Good);
    EXPECT_EQ(OpcUa_ThreadPool_AddJob(pPool, nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_ThreadPool_AddJob(nullptr, Gate::work, nullptr), OpcUa_BadInvalidArgument);
    OpcUa_ThreadPool_Delete(&pPool);
    EXPECT_EQ(pPool, nullptr);
    // The pointer is already null here, so a second delete must do nothing.
    OpcUa_ThreadPool_Delete(&pPool);
}

TEST_F(ThreadPoolTest, AFullPoolRefusesWithoutBlockOnAdd)
{
    Gate gate;
    OpcUa_ThreadPool* pPool = nullptr;
    // One worker and room for 2 jobs; a full pool refuses at once instead of waiting.
    ASSERT_EQ(OpcUa_ThreadPool_Create(&pPool, 1, 1, 2, OpcUa_False, 0), OpcUa_Good);
    ASSERT_EQ(OpcUa_ThreadPool_AddJob(pPool, Gate::work, &gate), OpcUa_Good);
    // Makes sure that the worker holds the first job, so the next one stays in the queue.
    gate.waitForStarts(1);
    ASSERT_EQ(OpcUa_ThreadPool_AddJob(pPool, Gate::work, &gate), OpcUa_Good); // queued behind it
    // 1 running and 1 queued job reach the limit of 2, so the third is refused.
    EXPECT_EQ(OpcUa_ThreadPool_AddJob(pPool, Gate::work, &gate), 0x80B50000u) << "running and queued jobs count";

    gate.release(2);
    // The second job must have started before the pool is deleted, or it could be dropped from the
    // queue and only one would finish.
    gate.waitForStarts(1);
    OpcUa_ThreadPool_Delete(&pPool);
    EXPECT_EQ(gate.finished, 2);
}

TEST_F(ThreadPoolTest, BlockOnAddWaitsForAFreePlace)
{
    Gate gate;
    OpcUa_ThreadPool pool;
    ASSERT_EQ(OpcUa_ThreadPool_Initialize(&pool, 2, 2, 2, OpcUa_True, 100), OpcUa_Good);
    ASSERT_EQ(OpcUa_ThreadPool_AddJob(&pool, Gate::work, &gate), OpcUa_Good);
    ASSERT_EQ(OpcUa_ThreadPool_AddJob(&pool, Gate::work, &gate), OpcUa_Good);
    // Both workers are now busy and both places taken, so the next add can only wait out its 100
    // ms.
    gate.waitForStarts(2);
    EXPECT_EQ(OpcUa_ThreadPool_AddJob(&pool, Gate::work, &gate), OpcUa_BadTimeout) << "no job ended within 100 ms";

    // With time enough, the adder goes on as soon as a job ends.
    pool.uTimeout = kLongWaitMs;
    // Atomic because the adding thread writes it while the test reads it.
    std::atomic<bool> added{false};
    std::thread adder([&] {
        EXPECT_EQ(OpcUa_ThreadPool_AddJob(&pool, Gate::work, &gate), OpcUa_Good);
        added = true;
    });
    // Gives the other thread time to reach the full pool. If it gets there later, the flag is
    // still false, so a slow machine does not fail the check.
    OpcUa_Thread_Sleep(50);
    EXPECT_FALSE(added) << "the pool is still full";
    gate.release(1);
    adder.join();
    EXPECT_TRUE(added);
    // The third job has to be running before the clear, which would drop it if it were still
    // queued.
    gate.waitForStarts(1);

    // Three jobs were accepted and one was released above, which leaves two to let go.
    gate.release(2);
    OpcUa_ThreadPool_Clear(&pool);
    EXPECT_EQ(gate.finished, 3);
}

TEST_F(ThreadPoolTest, OneWorkerRunsJobsInOrder)
{
    constexpr int kJobs = 20;
    std::vector<int> order;
    std::mutex orderMutex;
    // A job function gets a single pointer and its lambda captures nothing, so the argument
    // carries all it needs.
    struct Job
    {
        std::vector<int>* pOrder;
        std::mutex* pMutex;
        int index;
    };
    // Filled completely before the first job is added, because growing the vector later would move
    // the elements the pool points to.
    std::vector<Job> jobs;
    for (int i = 0; i < kJobs; ++i)
        jobs.push_back({&order, &orderMutex, i});

    OpcUa_ThreadPool* pPool = nullptr;
    ASSERT_EQ(OpcUa_ThreadPool_Create(&pPool, 1, 1, kJobs, OpcUa_True, OpcUa_Infinite), OpcUa_Good);
    for (Job& job : jobs)
        ASSERT_EQ(OpcUa_ThreadPool_AddJob(
                      pPool,
                      [](void* pArgument) {
                          auto* pJob = static_cast<Job*>(pArgument);
                          std::lock_guard<std::mutex> lock(*pJob->pMutex);
                          pJob->pOrder->push_back(pJob->index);
                      },
                      &job),
                  OpcUa_Good);

    // The last job's end is awaited through a gate of its own.
    Gate gate;
    // This is job 21 for a pool with room for 20. If the pool is still full, the add waits for a
    // place, as blocking is on and has no time limit.
    ASSERT_EQ(OpcUa_ThreadPool_AddJob(pPool, Gate::work, &gate), OpcUa_Good);
    // With one worker taking jobs in order, the start of this last job means the 20 before it have
    // ended.
    gate.waitForStarts(1);
    gate.release(1);
    OpcUa_ThreadPool_Delete(&pPool);

    std::vector<int> expected;
    for (int i = 0; i < kJobs; ++i)
        expected.push_back(i);
    EXPECT_EQ(order, expected);
}

TEST_F(ThreadPoolTest, ClearWaitsForRunningJobsAndDropsQueuedOnes)
{
    Gate gate;
    OpcUa_ThreadPool* pPool = nullptr;
    ASSERT_EQ(OpcUa_ThreadPool_Create(&pPool, 1, 1, 10, OpcUa_False, 0), OpcUa_Good);
    // One of the five jobs runs and four stay queued, well below the limit of 10.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(OpcUa_ThreadPool_AddJob(pPool, Gate::work, &gate), OpcUa_Good);
    gate.waitForStarts(1);

    std::atomic<bool> cleared{false};
    // The clear blocks until the running job ends, so it needs a thread of its own while the test
    // holds the gate.
    std::thread clearer([&] {
        OpcUa_ThreadPool_Clear(pPool);
        cleared = true;
    });
    // Polls for up to 1000 * 10 ms = 10 s. The job must not be released before the shutdown has
    // begun, or the worker could take the next one from the queue.
    for (int i = 0; i < 1000 && !isShuttingDown(pPool); ++i)
        OpcUa_Thread_Sleep(10);
    EXPECT_FALSE(cleared) << "a job still runs";
    gate.release(1);
    clearer.join();

    EXPECT_EQ(gate.finished, 1) << "the four queued jobs are dropped unrun";
    // The clear ended the pool but kept its memory, so the flag could still be read; the test has
    // to free that memory itself.
    OpcUa_Memory_Free(pPool);
}

TEST_F(ThreadPoolTest, ManyAddersShareAFullPool)
{
    constexpr int kAdders = 4;
    constexpr int kJobsEach = 100;
    // Shared by three workers, so the count is atomic, and the semaphore is posted once for each
    // finished job.
    struct Counter
    {
        std::atomic<int> runs{0};
        OpcUa_Semaphore done = nullptr;
    } counter;
    // The maximum of 4 * 100 = 400 leaves room for a post from each job even if none has been
    // awaited yet.
    ASSERT_EQ(OpcUa_Semaphore_Create(&counter.done, 0, kAdders * kJobsEach), OpcUa_Good);

    OpcUa_ThreadPool* pPool = nullptr;
    // Four adders compete for 5 places, so adds may have to wait for a free one, without a time
    // limit.
    ASSERT_EQ(OpcUa_ThreadPool_Create(&pPool, 3, 3, 5, OpcUa_True, OpcUa_Infinite), OpcUa_Good);
    std::vector<std::thread> adders;
    for (int a = 0; a < kAdders; ++a)
        adders.emplace_back([&] {
            for (int i = 0; i < kJobsEach; ++i)
                EXPECT_EQ(OpcUa_ThreadPool_AddJob(
                              pPool,
                              [](void* pArgument) {
                                  auto* pCounter = static_cast<Counter*>(pArgument);
                                  ++pCounter->runs;
                                  OpcUa_Semaphore_Post(pCounter->done, 1);
                              },
                              &counter),
                          OpcUa_Good);
        });
    for (std::thread& adder : adders)
        adder.join();
    // Takes one post for each of the 400 jobs. Deleting the pool before that could drop jobs that
    // are still queued.
    for (int i = 0; i < kAdders * kJobsEach; ++i)
        ASSERT_EQ(OpcUa_Semaphore_TimedWait(counter.done, kLongWaitMs), OpcUa_Good);
    OpcUa_ThreadPool_Delete(&pPool);
    EXPECT_EQ(counter.runs, kAdders * kJobsEach);
    // Deleted after the pool, since a worker may still be inside its post when the last wait
    // returns.
    OpcUa_Semaphore_Delete(&counter.done);
}
