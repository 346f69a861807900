/*
 * Runs the Qt core application and the OPC UA stack for the whole test program, with counting
 * functions between the stack and the platform's allocator. The stack's allocations pass through
 * these functions, which keep a count of live blocks and a budget of allowed allocations. Tests
 * read the count and set the budget through the three functions at the end; both are atomic.
 */
#include "wrappers_environment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>

#include "opcua_p_interface.h"
#include "opcua_proxystub.h"
#include "stackruntime.h"

namespace
{
OpcUa_Port_CallTable* s_pPlatform = nullptr;
OpcUa_Port_CallTable s_callTable;
std::atomic<long> s_liveBlocks{0};
// Allocations still allowed; below 0 there is no limit.
std::atomic<long> s_allowed{-1};

// Uses up one unit of the budget per call. With a budget of 2, two calls pass (2 to 1, 1 to 0) and
// later ones fail, since 0 is never lowered to the unlimited -1. A failed exchange reloads left,
// so threads cannot spend the same unit twice.
bool allowed()
{
    long left = s_allowed.load();
    while (left >= 0)
    {
        if (left == 0)
            return false;
        if (s_allowed.compare_exchange_weak(left, left - 1))
            return true;
    }
    return true;
}

OpcUa_Void* countingAlloc(OpcUa_Size size)
{
    OpcUa_Void* block = allowed() ? s_pPlatform->pfnMemory_Alloc(size) : nullptr;
    if (block)
        ++s_liveBlocks;
    return block;
}

OpcUa_Void* countingReAlloc(OpcUa_Void* block, OpcUa_Size size)
{
    OpcUa_Void* moved = allowed() ? s_pPlatform->pfnMemory_ReAlloc(block, size) : nullptr;
    // Only a reallocation from null creates a block; moving one leaves the count alone, and a
    // refused call leaves the old block valid and counted.
    if (!block && moved)
        ++s_liveBlocks;
    return moved;
}

OpcUa_Void countingFree(OpcUa_Void* block)
{
    if (block)
        --s_liveBlocks;
    s_pPlatform->pfnMemory_Free(block);
}

class WrappersEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_pApplication = new QCoreApplication(m_argc, m_argv);
        ASSERT_EQ(OpcUa_P_Initialize(&s_pPlatform), OpcUa_Good);
        // The counting functions call the platform through s_pPlatform, so the replacements go
        // into a copy; put into the original table, they would call themselves.
        s_callTable = *s_pPlatform;
        s_callTable.pfnMemory_Alloc = countingAlloc;
        s_callTable.pfnMemory_ReAlloc = countingReAlloc;
        s_callTable.pfnMemory_Free = countingFree;
        const OpcUa_ProxyStub_Configuration record = QvoStackRuntime::configuration();
        ASSERT_EQ(OpcUa_ProxyStub_Initialize(&s_callTable, &record), OpcUa_Good);
    }
    void TearDown() override
    {
        OpcUa_ProxyStub_Clear();
        EXPECT_EQ(OpcUa_P_Clean(&s_pPlatform), OpcUa_Good);
        delete m_pApplication;
    }

private:
    // QCoreApplication keeps references to argc and argv, so they are members that outlive it.
    int m_argc = 1;
    char m_name[16] = "wrappers_tests";
    char* m_argv[2] = {m_name, nullptr};
    QCoreApplication* m_pApplication = nullptr;
};

// Registered during static initialisation; googletest owns and deletes the environment.
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new WrappersEnvironment);
} // namespace

long liveStackBlocks()
{
    return s_liveBlocks.load();
}

void failAllocationsFrom(long n)
{
    s_allowed = n;
}

void allowAllocations()
{
    s_allowed = -1;
}
