/*
 * Exercises the core helpers for memory, time, sorting, searching and timers, including how they
 * refuse bad arguments, and then the calls that are forwarded to the platform's table of
 * functions. Most tests run inside the shared fixture. The last one does not: it initialises the
 * stack itself with a table that has emptied slots, makes its calls, and clears the stack again,
 * so its steps must stay in that order.
 */
#include "stack_fixture.h"

#include "opcua_core.h"
#include "opcua_p_datetime.h"

#include <atomic>
#include <cstring>

namespace {

// Yields -1, 0 or 1 from two comparisons. Subtracting the values instead could overflow for
// numbers far apart and give the wrong sign.
int compareInts(const void* pA, const void* pB)
{
    const int a = *static_cast<const int*>(pA);
    const int b = *static_cast<const int*>(pB);
    return (a > b) - (a < b);
}

} // namespace

TEST_F(StackTest, MemoryForwards)
{
    char* pBlock = static_cast<char*>(OpcUa_Memory_Alloc(4));
    ASSERT_NE(pBlock, nullptr);
    EXPECT_EQ(OpcUa_Memory_MemCpy(pBlock, 4, "abcd", 4), OpcUa_Good);
    // Four bytes do not fit a target declared as three. The copy is refused as a whole rather than
    // cut short, which the unchanged "abcd" on the next line proves.
    EXPECT_EQ(OpcUa_Memory_MemCpy(pBlock, 3, "wxyz", 4), OpcUa_BadOutOfRange);
    EXPECT_EQ(std::memcmp(pBlock, "abcd", 4), 0);
    // Growing may move the block, so the old pointer is replaced and only the new one is freed.
    pBlock = static_cast<char*>(OpcUa_Memory_ReAlloc(pBlock, 8));
    ASSERT_NE(pBlock, nullptr);
    EXPECT_EQ(std::memcmp(pBlock, "abcd", 4), 0);
    OpcUa_Memory_Free(pBlock);
    OpcUa_Memory_Free(nullptr);
}

TEST_F(StackTest, DateTimeTextNeedsItsWholeBuffer)
{
    const OpcUa_DateTime unixEpoch = OpcUa_P_DateTime_FromUInt64(OpcUa_P_DateTime_UnixEpoch);
    char buffer[25];
    // The text has 24 characters and needs one more byte for its terminator, so 24 is refused and
    // 25 is the smallest size that works.
    EXPECT_EQ(OpcUa_DateTime_GetStringFromDateTime(unixEpoch, buffer, 24), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_DateTime_GetStringFromDateTime(unixEpoch, nullptr, 25), OpcUa_BadInvalidArgument);
    ASSERT_EQ(OpcUa_DateTime_GetStringFromDateTime(unixEpoch, buffer, 25), OpcUa_Good);
    EXPECT_STREQ(buffer, "1970-01-01T00:00:00.000Z");

    OpcUa_DateTime parsed;
    // Parses the text produced above, so the pair of conversions must return the exact tick count
    // it started from.
    ASSERT_EQ(OpcUa_DateTime_GetDateTimeFromString(buffer, &parsed), OpcUa_Good);
    EXPECT_EQ(OpcUa_P_DateTime_ToUInt64(parsed), OpcUa_P_DateTime_UnixEpoch);
    EXPECT_EQ(OpcUa_DateTime_GetDateTimeFromString(nullptr, &parsed), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_DateTime_GetDateTimeFromString(buffer, nullptr), OpcUa_BadInvalidArgument);

    OpcUa_TimeVal now;
    EXPECT_EQ(OpcUa_DateTime_GetTimeOfDay(&now), OpcUa_Good);
    EXPECT_GT(now.uintSeconds, 0);
    EXPECT_EQ(OpcUa_DateTime_GetTimeOfDay(nullptr), OpcUa_BadInvalidArgument);
    EXPECT_GT(OpcUa_P_DateTime_ToUInt64(OpcUa_DateTime_UtcNow()), OpcUa_P_DateTime_UnixEpoch);
}

// Bad arguments are tried while the array is still unsorted, so a refused sort that touched it
// would be noticed. Sort reports a status, whereas search can only answer with null, for bad
// arguments as well as for an empty array.
TEST_F(StackTest, SortAndSearchCheckTheirArguments)
{
    int values[] = {5, 3, 9, 1};
    const int key = 9;
    EXPECT_EQ(OpcUa_QSort(nullptr, 4, sizeof(int), compareInts, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_QSort(values, 0, sizeof(int), compareInts, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_QSort(values, 4, 0, compareInts, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_QSort(values, 4, sizeof(int), nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(values[0], 5) << "a refused sort leaves the array alone";

    ASSERT_EQ(OpcUa_QSort(values, 4, sizeof(int), compareInts, nullptr), OpcUa_Good);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[3], 9);
    // Search needs the order made by the sort with the same comparison: the array is now 1, 3, 5,
    // 9, so 9 is found at index 3.
    EXPECT_EQ(OpcUa_BSearch(&key, values, 4, sizeof(int), compareInts, nullptr), &values[3]);

    EXPECT_EQ(OpcUa_BSearch(&key, values, 0, sizeof(int), compareInts, nullptr), nullptr);
    EXPECT_EQ(OpcUa_BSearch(&key, values, 4, 0, compareInts, nullptr), nullptr);
    EXPECT_EQ(OpcUa_BSearch(nullptr, values, 4, sizeof(int), compareInts, nullptr), nullptr);
    EXPECT_EQ(OpcUa_BSearch(&key, nullptr, 4, sizeof(int), compareInts, nullptr), nullptr);
    EXPECT_EQ(OpcUa_BSearch(&key, values, 4, sizeof(int), nullptr, nullptr), nullptr);
}

TEST_F(StackTest, TimersGoThroughThePlatform)
{
    struct Counter
    {
        // Atomic because the timer callbacks may run on another thread than the test.
        std::atomic<int> firings{0};
        std::atomic<int> kills{0};
        OpcUa_Semaphore fired = nullptr;
    } counter;
    ASSERT_EQ(OpcUa_Semaphore_Create(&counter.fired, 0, 1), OpcUa_Good);

    OpcUa_Timer timer = nullptr;
    ASSERT_EQ(OpcUa_Timer_Create(
                  &timer, 10,
                  [](void* pData, OpcUa_Timer, OpcUa_UInt32) -> OpcUa_StatusCode {
                      auto* pCounter = static_cast<Counter*>(pData);
                      // The 10 ms timer may fire again before it is deleted. Only the first firing
                      // posts, because the semaphore was created with a maximum count of 1.
                      if (pCounter->firings++ == 0)
                          OpcUa_Semaphore_Post(pCounter->fired, 1);
                      return OpcUa_Good;
                  },
                  [](void* pData, OpcUa_Timer, OpcUa_UInt32) -> OpcUa_StatusCode {
                      static_cast<Counter*>(pData)->kills++;
                      return OpcUa_Good;
                  },
                  &counter),
              OpcUa_Good);
    EXPECT_EQ(OpcUa_Semaphore_TimedWait(counter.fired, kLongWaitMs), OpcUa_Good);
    // The kill callback must have run by the time this returns, because its count is read right
    // away and the counter lives on this stack frame. The semaphore is deleted only afterwards,
    // since a firing could still post to it.
    EXPECT_EQ(OpcUa_Timer_Delete(&timer), OpcUa_Good);
    EXPECT_EQ(timer, nullptr);
    EXPECT_EQ(counter.kills, 1);
    OpcUa_Semaphore_Delete(&counter.fired);
}

// Services the platform does not offer (empty slots) are refused, not called.
TEST(CoreForwarding, MissingPlatformServicesAreNotSupported)
{
    // Works on a copy so that emptying slots does not damage the table other tests use. The copy
    // must stay alive until the stack is cleared.
    OpcUa_Port_CallTable table = *platformCallTable();
    // Views the table as a plain array of pointers, so the slot numbers depend on the order of its
    // members. Adding or moving a member means adjusting the range below, which covers both ends,
    // 18 slots in all.
    void** slots = reinterpret_cast<void**>(&table);
    for (unsigned slot = 40; slot <= 57; ++slot)
        slots[slot] = nullptr;
    const OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    ASSERT_EQ(OpcUa_ProxyStub_Initialize(&table, &configuration), OpcUa_Good);

    OpcUa_SocketManager manager = nullptr;
    OpcUa_Socket socket = nullptr;
    OpcUa_Byte buffer[4] = {};
    OpcUa_UInt32 read = 0;
    // The calls run while this array is being filled, in the order listed; the loop afterwards
    // only compares the stored results.
    const struct
    {
        const char* name;
        OpcUa_StatusCode status;
    } calls[] = {
        {"SocketManager_Create", OpcUa_SocketManager_Create(&manager, 10, 0)},
        {"SocketManager_CreateServer",
         OpcUa_SocketManager_CreateServer(manager, "opc.tcp://127.0.0.1:4840", nullptr, nullptr, nullptr, nullptr,
                                          nullptr, &socket)},
        {"SocketManager_CreateClient",
         OpcUa_SocketManager_CreateClient(manager, "opc.tcp://127.0.0.1:4840", 0, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, &socket)},
        {"SocketManager_SignalEvent", OpcUa_SocketManager_SignalEvent(manager, 0, OpcUa_True)},
        {"SocketManager_Loop", OpcUa_SocketManager_Loop(manager, 0, OpcUa_True)},
        {"Socket_Read", OpcUa_Socket_Read(socket, buffer, sizeof(buffer), &read)},
        {"Socket_Close", OpcUa_Socket_Close(socket)},
        {"PKIProvider_Create", OpcUa_PKIProvider_Create(nullptr, nullptr)},
        {"PKIProvider_Delete", OpcUa_PKIProvider_Delete(nullptr)},
        {"CryptoProvider_Create", OpcUa_CryptoProvider_Create("http://opcfoundation.org/UA/SecurityPolicy#None", nullptr)},
        {"CryptoProvider_Delete", OpcUa_CryptoProvider_Delete(nullptr)},
    };
    for (const auto& call : calls)
        EXPECT_EQ(call.status, OpcUa_BadNotSupported) << call.name;
    // Write returns a count instead of a status, so a missing service shows as -1 and cannot be
    // part of the table above.
    EXPECT_EQ(OpcUa_Socket_Write(socket, buffer, sizeof(buffer), OpcUa_True), -1);
    OpcUa_SocketManager_Delete(&manager);

    // Without network slots the stack still starts and stops cleanly.
    OpcUa_ProxyStub_Clear();
    EXPECT_EQ(OpcUa_ProxyStub_g_PlatformLayerCalltable, nullptr);
    restartPlatformTimers();
}
