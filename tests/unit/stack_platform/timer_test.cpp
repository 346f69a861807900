/*
 * Checks the timer service: creating and deleting timers, periodic firing, kill callbacks, and
 * stopping and restarting the service. Each callback gets a TimerLog as its data, notes there what
 * it saw, and firings post a semaphore on which the test waits. A timer must be gone before its
 * log is destroyed. The service is shared by the whole program, so tests give back the timers they
 * create.
 */
#include "platform_environment.h"
#include "opcua_p_semaphore.h"
#include "opcua_p_thread.h"
#include "opcua_p_timer.h"
#include "waituntil.h"

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr OpcUa_UInt32 kLongWaitMs = static_cast<OpcUa_UInt32>(kelvo::kWaitDeadline.count());
// Long enough that such a timer does not fire during a test.
constexpr OpcUa_UInt32 kHourMs = 3600000;

// What the callbacks of one timer saw; filled on the timer thread.
struct TimerLog
{
    TimerLog() { EXPECT_EQ(OpcUa_P_Semaphore_Create(&fired, 0, 1000), OpcUa_Good); }
    ~TimerLog() { OpcUa_P_Semaphore_Delete(&fired); }

    OpcUa_Semaphore fired = nullptr;
    // Guards the two vectors below, which the timer thread may still extend while a test reads
    // them.
    std::mutex mutex;
    std::vector<OpcUa_UInt32> elapsed;
    std::vector<OpcUa_Timer> handles;
    std::atomic<int> kills{0};
    std::atomic<OpcUa_UInt32> killElapsed{0};
    std::atomic<OpcUa_UInt64> threadId{0};
    OpcUa_Timer self = nullptr;    // for callbacks that act on their own timer
    OpcUa_Timer created = nullptr; // a timer a callback made
};

OpcUa_StatusCode recordFiring(void* pData, OpcUa_Timer hTimer, OpcUa_UInt32 elapsed)
{
    auto* pLog = static_cast<TimerLog*>(pData);
    {
        std::lock_guard<std::mutex> lock(pLog->mutex);
        pLog->elapsed.push_back(elapsed);
        pLog->handles.push_back(hTimer);
    }
    pLog->threadId = OpcUa_P_Thread_GetCurrentThreadId();
    // Posted last, so a test woken by it finds the vectors and the thread id already written.
    OpcUa_P_Semaphore_Post(pLog->fired, 1);
    return OpcUa_Good;
}

OpcUa_StatusCode recordKill(void* pData, OpcUa_Timer hTimer, OpcUa_UInt32 elapsed)
{
    auto* pLog = static_cast<TimerLog*>(pData);
    pLog->killElapsed = elapsed;
    // Nothing is posted for a kill: the tests read this count once the delete or the cleanup has
    // returned.
    ++pLog->kills;
    return OpcUa_Good;
}

OpcUa_StatusCode deleteItself(void* pData, OpcUa_Timer hTimer, OpcUa_UInt32 elapsed)
{
    auto* pLog = static_cast<TimerLog*>(pData);
    // Deletes before recording the firing, so the kill is already counted when the post wakes the
    // test.
    EXPECT_EQ(OpcUa_P_Timer_Delete(&pLog->self), OpcUa_Good);
    return recordFiring(pData, hTimer, elapsed);
}

OpcUa_StatusCode createAnother(void* pData, OpcUa_Timer hTimer, OpcUa_UInt32 elapsed)
{
    auto* pLog = static_cast<TimerLog*>(pData);
    // The creating timer keeps firing every 20 ms; the check stops it from making a second timer
    // and losing the first handle.
    if (pLog->created == nullptr)
        EXPECT_EQ(OpcUa_P_Timer_Create(&pLog->created, 10, recordFiring, recordKill, pData), OpcUa_Good);
    return OpcUa_Good;
}

bool waitForFirings(TimerLog& log, int count)
{
    // The time limit holds for each firing, not for the total. Firings beyond the count stay
    // posted in the semaphore.
    for (int firing = 0; firing < count; ++firing)
        if (OpcUa_P_Semaphore_TimedWait(log.fired, kLongWaitMs) != OpcUa_Good)
            return false;
    return true;
}

// Runs a timer until it fired the given number of times, then deletes it.
::testing::AssertionResult runTimer(TimerLog& log, OpcUa_UInt32 interval, int firings,
                                    OpcUa_P_Timer_Callback* fpKill = nullptr)
{
    OpcUa_Timer timer = nullptr;
    if (OpcUa_P_Timer_Create(&timer, interval, recordFiring, fpKill, &log) != OpcUa_Good)
        return ::testing::AssertionFailure() << "create failed";
    // Kept rather than returned at once: the timer must be deleted even when firings are missing,
    // or it would go on writing to a log that the caller destroys.
    const bool fired = waitForFirings(log, firings);
    if (OpcUa_P_Timer_Delete(&timer) != OpcUa_Good)
        return ::testing::AssertionFailure() << "delete failed";
    if (!fired)
        return ::testing::AssertionFailure() << "fewer than " << firings << " firings";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(PlatformTimer, HundredTimersAndNoMore)
{
    // Needs an empty table: one timer left over from another test would make the last create fail.
    std::vector<OpcUa_Timer> timers(OpcUa_P_Timer_MaxTimers, nullptr);
    for (OpcUa_UInt32 index = 0; index < OpcUa_P_Timer_MaxTimers - 1; ++index)
        ASSERT_EQ(OpcUa_P_Timer_Create(&timers[index], kHourMs, nullptr, nullptr, nullptr), OpcUa_Good) << index;

    // An interval of 0 is refused and takes no record.
    OpcUa_Timer refused = reinterpret_cast<OpcUa_Timer>(0x1);
    // Tried with a single record left: had the refused call taken it, the next create would fail.
    // The handle starts as non-null to show that a refusal clears it.
    EXPECT_EQ(OpcUa_P_Timer_Create(&refused, 0, nullptr, nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(refused, nullptr);

    ASSERT_EQ(OpcUa_P_Timer_Create(&timers.back(), kHourMs, nullptr, nullptr, nullptr), OpcUa_Good);
    EXPECT_EQ(std::set<OpcUa_Timer>(timers.begin(), timers.end()).size(), OpcUa_P_Timer_MaxTimers);

    OpcUa_Timer extra = nullptr;
    EXPECT_EQ(OpcUa_P_Timer_Create(&extra, kHourMs, nullptr, nullptr, nullptr), OpcUa_BadResourceUnavailable);
    EXPECT_EQ(extra, nullptr);

    // A freed record is taken again.
    OpcUa_Timer freed = timers[42];
    ASSERT_EQ(OpcUa_P_Timer_Delete(&timers[42]), OpcUa_Good);
    ASSERT_EQ(OpcUa_P_Timer_Create(&timers[42], kHourMs, nullptr, nullptr, nullptr), OpcUa_Good);
    // In a full table the freed record is the only one to be had, so the same handle comes back.
    // An old copy of a handle can thus come to name a newer timer.
    EXPECT_EQ(timers[42], freed);

    for (OpcUa_Timer& timer : timers)
        EXPECT_EQ(OpcUa_P_Timer_Delete(&timer), OpcUa_Good);
    EXPECT_EQ(OpcUa_P_Timer_Create(nullptr, kHourMs, nullptr, nullptr, nullptr), OpcUa_BadInvalidArgument);
}

TEST(PlatformTimer, FiresPeriodicallyOnTheTimerThread)
{
    TimerLog log;
    ASSERT_TRUE(runTimer(log, 100, 3, recordKill));
    EXPECT_EQ(log.kills, 1);

    std::lock_guard<std::mutex> lock(log.mutex);
    // At least three, since the timer may fire again between the third wait and the delete.
    ASSERT_GE(log.elapsed.size(), 3u);
    for (OpcUa_UInt32 elapsed : log.elapsed)
        EXPECT_GE(elapsed, 100u);
    for (OpcUa_Timer handle : log.handles)
        EXPECT_EQ(handle, log.handles.front());
    EXPECT_NE(log.threadId.load(), OpcUa_P_Thread_GetCurrentThreadId());
}

TEST(PlatformTimer, DeleteRunsTheKillCallbackOnce)
{
    TimerLog log;
    OpcUa_Timer timer = nullptr;
    ASSERT_EQ(OpcUa_P_Timer_Create(&timer, kHourMs, recordFiring, recordKill, &log), OpcUa_Good);
    // The delete sets only the handle it is given to null. The copy keeps the old value, so the
    // later deletes try both a null handle and a stale one.
    OpcUa_Timer copy = timer;
    OpcUa_P_Thread_Sleep(30);

    ASSERT_EQ(OpcUa_P_Timer_Delete(&timer), OpcUa_Good);
    EXPECT_EQ(timer, nullptr);
    EXPECT_EQ(log.kills, 1);
    EXPECT_GE(log.killElapsed.load(), 30u); // time since creation: it never fired

    EXPECT_EQ(OpcUa_P_Timer_Delete(&timer), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_Timer_Delete(&copy), OpcUa_BadInvalidArgument);
    EXPECT_EQ(log.kills, 1);

    // Only the table's own records are timers.
    OpcUa_Timer foreign = &log;
    EXPECT_EQ(OpcUa_P_Timer_Delete(&foreign), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_Timer_Delete(nullptr), OpcUa_BadInvalidArgument);
}

TEST(PlatformTimer, CallbackDeletingItsOwnTimerDoesNotDeadlock)
{
    TimerLog log;
    ASSERT_EQ(OpcUa_P_Timer_Create(&log.self, 20, deleteItself, recordKill, &log), OpcUa_Good);
    ASSERT_TRUE(waitForFirings(log, 1));
    EXPECT_EQ(log.kills, 1);

    // The deleted timer fires no more; another timer shows the thread lives on.
    TimerLog other;
    // Three firings at 20 ms take about 60 ms, time enough for the deleted timer to show up as a
    // second entry if it were still running.
    ASSERT_TRUE(runTimer(other, 20, 3));
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.elapsed.size(), 1u);
}

TEST(PlatformTimer, CallbackCreatingATimer)
{
    TimerLog log;
    OpcUa_Timer creator = nullptr;
    ASSERT_EQ(OpcUa_P_Timer_Create(&creator, 20, createAnother, nullptr, &log), OpcUa_Good);
    // Both firings come from the created timer, because the creating callback posts nothing.
    ASSERT_TRUE(waitForFirings(log, 2)); // the created timer fires
    // The creator goes first: if the created timer were deleted before it, the null handle would
    // let the callback make another one.
    EXPECT_EQ(OpcUa_P_Timer_Delete(&creator), OpcUa_Good);
    EXPECT_EQ(OpcUa_P_Timer_Delete(&log.created), OpcUa_Good);
    EXPECT_EQ(log.kills, 1);
}

TEST(PlatformTimer, CleanupKillsTheRemainingTimersAndStopsTheService)
{
    TimerLog log;
    OpcUa_Timer timers[3] = {};
    for (OpcUa_Timer& timer : timers)
        ASSERT_EQ(OpcUa_P_Timer_Create(&timer, kHourMs, recordFiring, recordKill, &log), OpcUa_Good);

    // Takes no handles, so those in the array keep their old values and must not be used
    // afterwards.
    OpcUa_P_Timer_CleanupTimers();
    EXPECT_EQ(log.kills, 3);
    OpcUa_Timer timer = nullptr;
    EXPECT_EQ(OpcUa_P_Timer_Create(&timer, 10, recordFiring, recordKill, &log), OpcUa_BadInvalidState);
    OpcUa_P_Timer_CleanupTimers(); // a stopped service stays stopped

    // Started again, the service serves timers as before.
    ASSERT_EQ(OpcUa_P_InitializeTimers(), OpcUa_Good);
    EXPECT_EQ(OpcUa_P_InitializeTimers(), OpcUa_Good); // no second thread
    EXPECT_TRUE(runTimer(log, 10, 1));
}

TEST(PlatformTimer, IdleThreadWakesForANewTimer)
{
    // With no timer the thread blocks; each new first timer wakes it.
    for (int round = 0; round < 3; ++round)
    {
        TimerLog log;
        // A thread that slept through the new timer would let the wait run out and fail the round.
        EXPECT_TRUE(runTimer(log, 1, 2)) << round;
        OpcUa_P_Thread_Sleep(250); // let the thread find the table empty
    }
}
