#ifndef VALUES_FIXTURE_H
#define VALUES_FIXTURE_H

#include "stack_fixture.h"

#include <functional>

// The stack runs on a copy of the platform's call table whose allocator can
// be told to fail, so that every failure path of the values is reached.
class ValuesTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

// From the n-th allocation on (0: the very next one) every allocation and
// reallocation fails, until disarmed.
void failAllocationsFrom(int n);
void allowAllocations();

// Runs attempt with the first, second, ... allocation failing until it
// succeeds without a failure. Every failed attempt must return a Bad status
// and pass check (which sees that status); leaks surface under the
// sanitizer build. Returns the number of failing attempts.
int sweepAllocationFailures(const std::function<OpcUa_StatusCode()>& attempt,
                            const std::function<void(OpcUa_StatusCode)>& check = {});

#endif
