// The settings model reads NodeId settings through the script layer's NodeId
// wrapper, whose identifiers live in the stack's memory: the stack runs for
// the whole test program, as it does in the program itself.
#include <gtest/gtest.h>

#include "stackruntime.h"

namespace
{
class StackEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ASSERT_TRUE(m_runtime.start()); }
    void TearDown() override { m_runtime.stop(); }

private:
    QvoStackRuntime m_runtime;
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new StackEnvironment);
} // namespace
