/*
 * Drives a thread object through creation, start, timed wait, restart and deletion. The gate holds
 * the work open until the test releases it, so the running state can be checked without racing
 * against the end of the work. Each run has to be released before a wait without limit, or that
 * wait would not return.
 */
#include "stack_fixture.h"

#include "opcua_thread.h"

TEST_F(StackTest, ThreadRunsOnceAtATimeAndCanBeStartedAgain)
{
    Gate gate;
    OpcUa_Thread thread = nullptr;
    ASSERT_EQ(OpcUa_Thread_Create(&thread, Gate::work, &gate), OpcUa_Good);
    // Creating the thread does not start it.
    EXPECT_FALSE(OpcUa_Thread_IsRunning(thread));

    ASSERT_EQ(OpcUa_Thread_Start(thread), OpcUa_Good);
    // Waits until the work has begun, so the checks that follow meet a thread that is truly busy.
    gate.waitForStarts(1);
    EXPECT_TRUE(OpcUa_Thread_IsRunning(thread));
    EXPECT_EQ(OpcUa_Thread_Start(thread), OpcUa_Good) << "starting a running thread is no error";

    // A wait shorter than the work times out and leaves the thread running.
    EXPECT_EQ(OpcUa_Thread_WaitForShutdown(thread, 20), OpcUa_GoodNonCriticalTimeout);
    EXPECT_TRUE(OpcUa_Thread_IsRunning(thread));

    gate.release(1);
    EXPECT_EQ(OpcUa_Thread_WaitForShutdown(thread, OpcUa_Infinite), OpcUa_Good);
    EXPECT_FALSE(OpcUa_Thread_IsRunning(thread));
    EXPECT_EQ(gate.starts, 1) << "the second start must not have run the work again";
    EXPECT_EQ(gate.finished, 1);
    // Once the thread has ended, even a wait of 0 ms reports success and not a timeout.
    EXPECT_EQ(OpcUa_Thread_WaitForShutdown(thread, 0), OpcUa_Good);

    // The ended thread starts again, and a wait then waits for the new run.
    ASSERT_EQ(OpcUa_Thread_Start(thread), OpcUa_Good);
    gate.waitForStarts(1);
    // The timeout proves that the end of the first run is not taken for the end of the second.
    EXPECT_EQ(OpcUa_Thread_WaitForShutdown(thread, 20), OpcUa_GoodNonCriticalTimeout);
    gate.release(1);
    EXPECT_EQ(OpcUa_Thread_WaitForShutdown(thread, kLongWaitMs), OpcUa_Good);
    EXPECT_EQ(gate.finished, 2);

    OpcUa_Thread_Delete(&thread);
    EXPECT_EQ(thread, nullptr);
}

TEST_F(StackTest, WaitingForAThreadThatNeverRanReturnsAtOnce)
{
    Gate gate;
    OpcUa_Thread thread = nullptr;
    ASSERT_EQ(OpcUa_Thread_Create(&thread, Gate::work, &gate), OpcUa_Good);
    // The unlimited wait would hang the test if a thread that was never started counted as
    // pending.
    EXPECT_EQ(OpcUa_Thread_WaitForShutdown(thread, OpcUa_Infinite), OpcUa_Good);
    OpcUa_Thread_Delete(&thread);
    EXPECT_EQ(gate.starts, 0);
}

TEST_F(StackTest, ThreadArgumentsAreChecked)
{
    OpcUa_Thread thread = nullptr;
    EXPECT_EQ(OpcUa_Thread_Create(nullptr, Gate::work, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Thread_Create(&thread, nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(OpcUa_Thread_Start(nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Thread_WaitForShutdown(nullptr, 0), OpcUa_BadInvalidArgument);
    EXPECT_FALSE(OpcUa_Thread_IsRunning(nullptr));
    // Nothing can be checked afterwards; the call passes by returning.
    OpcUa_Thread_Delete(nullptr);
    OpcUa_Thread_Delete(&thread);
}
