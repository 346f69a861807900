// Scripts of the windows these tests make create wrapper values, whose
// payloads live in the stack's memory: the stack runs for the whole test
// program, as the program starts it before its window and stops it after.
#include "stackruntime.h"

#include <gtest/gtest.h>

namespace
{
class StackEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ASSERT_TRUE(m_stack.start()); }
    void TearDown() override { m_stack.stop(); }

private:
    QvoStackRuntime m_stack;
};

const ::testing::Environment* const s_stack = ::testing::AddGlobalTestEnvironment(new StackEnvironment);
} // namespace
