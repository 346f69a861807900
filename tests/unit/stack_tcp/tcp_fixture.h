// The stack started for each test, with its trace going to a file of the
// test's own so that tests can look for the transport's messages.
#ifndef TCP_FIXTURE_H
#define TCP_FIXTURE_H

#include "opcua_trace.h"
#include "stack_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

class TcpTest : public StackTest
{
protected:
    void SetUp() override
    {
        StackTest::SetUp();
        m_tracePath = ::testing::TempDir() + "kelvo_tcp_trace_" + std::to_string(getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        std::remove(m_tracePath.c_str());
        OpcUa_Trace_SetTraceOutput(OPCUA_TRACE_OUTPUT_FILE);
        OpcUa_Trace_SetTraceLevel(0x3E);
        OpcUa_Trace_SetTraceFile(reinterpret_cast<const OpcUa_String*>(m_tracePath.c_str()));
    }
    void TearDown() override
    {
        StackTest::TearDown();
        std::remove(m_tracePath.c_str());
    }

    // Everything traced so far.
    std::string trace() const
    {
        std::ifstream file(m_tracePath);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    bool traced(const std::string& text) const { return trace().find(text) != std::string::npos; }

private:
    std::string m_tracePath;
};

#endif
