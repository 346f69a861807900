/*
 * Puts an allocation countdown between the stack and the platform's allocator. The two replacement
 * functions ask the shared counter before forwarding, and raise a flag once they refuse. A sweep
 * arms the counter at 0, 1, 2 and so on, runs the attempt, reads the flag and disarms, until an
 * attempt ends with no refusal.
 */
#include "values_fixture.h"

#include "opcua_core.h"

#include <atomic>

namespace
{
OpcUa_Port_CallTable s_callTable;
OpcUa_Port_CallTable* s_pPlatform = nullptr;
// Allocations still allowed; below 0 there is no limit.
std::atomic<long> s_allowed{-1};
std::atomic<bool> s_failed{false};

bool allocationAllowed()
{
    long allowed = s_allowed.load();
    while (allowed >= 0)
    {
        if (allowed == 0)
        {
            // The counter stays at 0, so later allocations fail as well; the flag tells the sweep
            // that this happened.
            s_failed = true;
            return false;
        }
        // A lost exchange reloads allowed, so the loop checks again for 0 or a disarmed counter.
        if (s_allowed.compare_exchange_weak(allowed, allowed - 1))
            return true;
    }
    return true;
}

OpcUa_Void* failingAlloc(OpcUa_Size nSize)
{
    return allocationAllowed() ? s_pPlatform->pfnMemory_Alloc(nSize) : nullptr;
}

OpcUa_Void* failingReAlloc(OpcUa_Void* pBuffer, OpcUa_Size nSize)
{
    return allocationAllowed() ? s_pPlatform->pfnMemory_ReAlloc(pBuffer, nSize) : nullptr;
}
} // namespace

void failAllocationsFrom(int n)
{
    s_failed = false;
    s_allowed = n;
}

void allowAllocations()
{
    s_allowed = -1;
}

int sweepAllocationFailures(const std::function<OpcUa_StatusCode()>& attempt,
                            const std::function<void(OpcUa_StatusCode)>& check)
{
    for (int n = 0; n < 10000; ++n)
    {
        failAllocationsFrom(n);
        const OpcUa_StatusCode status = attempt();
        const bool failed = s_failed;
        // Disarmed before check runs, since check may allocate through the stack itself.
        allowAllocations();
        if (!failed)
        {
            EXPECT_TRUE(OpcUa_IsGood(status)) << "attempt without a failed allocation gave 0x" << std::hex << status;
            return n;
        }
        EXPECT_TRUE(OpcUa_IsBad(status)) << "allocation " << n << " failed, yet the attempt gave 0x" << std::hex
                                         << status;
        if (check)
            check(status);
    }
    ADD_FAILURE() << "the attempt never succeeded";
    return -1;
}

void ValuesTest::SetUp()
{
    restartPlatformTimers();
    s_pPlatform = platformCallTable();
    // Only the copy is altered; s_pPlatform still reaches the real allocator, and the copied free
    // entry matches its blocks.
    s_callTable = *s_pPlatform;
    s_callTable.pfnMemory_Alloc = failingAlloc;
    s_callTable.pfnMemory_ReAlloc = failingReAlloc;
    allowAllocations();
    const OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    ASSERT_EQ(OpcUa_ProxyStub_Initialize(&s_callTable, &configuration), OpcUa_Good);
}

void ValuesTest::TearDown()
{
    allowAllocations();
    OpcUa_ProxyStub_Clear();
}
