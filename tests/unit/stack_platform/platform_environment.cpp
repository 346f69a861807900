/*
 * Starts the platform once before the first test, cleans it up after the last, and lends out the
 * call table filled in by the start.
 */
#include "platform_environment.h"

#include <gtest/gtest.h>

namespace {

OpcUa_Port_CallTable* g_callTable = nullptr;

class PlatformEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ASSERT_EQ(OpcUa_P_Initialize(&g_callTable), OpcUa_Good); }
    void TearDown() override { EXPECT_EQ(OpcUa_P_Clean(&g_callTable), OpcUa_Good); }
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);

} // namespace

OpcUa_Port_CallTable* platformCallTable()
{
    return g_callTable;
}
