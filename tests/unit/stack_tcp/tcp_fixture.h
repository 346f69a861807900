// The stack started for each test, with its trace going to a file of the
// test's own so that tests can look for the transport's messages.
#ifndef TCP_FIXTURE_H
#define TCP_FIXTURE_H

#include "opcua_bufferlist.h"
#include "opcua_core.h"
#include "opcua_trace.h"
#include "stack_fixture.h"
#include "waituntil.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

// Hands the stream a heap buffer holding the bytes, as the secure layer
// attaches each sealed chunk to a transport stream.
inline OpcUa_StatusCode attachBytes(OpcUa_OutputStream* stream, const std::string& bytes)
{
    auto* data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(bytes.size() > 0 ? bytes.size() : 1));
    memcpy(data, bytes.data(), bytes.size());
    OpcUa_Buffer buffer;
    OpcUa_Buffer_Initialize(&buffer, data, OpcUa_UInt32(bytes.size()), OpcUa_UInt32(bytes.size()), 0, OpcUa_True);
    const OpcUa_StatusCode status = OpcUa_Stream_AttachBuffer(stream, &buffer);
    if (OpcUa_IsBad(status))
        OpcUa_Buffer_Clear(&buffer);
    return status;
}

// A send queue element of its own holding the bytes, as owners hand them to
// AddToSendQueue.
inline OpcUa_BufferList* queuedBytes(const std::string& bytes)
{
    auto* element = static_cast<OpcUa_BufferList*>(OpcUa_Memory_Alloc(sizeof(OpcUa_BufferList)));
    memset(element, 0, sizeof(*element));
    auto* data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(bytes.size() > 0 ? bytes.size() : 1));
    memcpy(data, bytes.data(), bytes.size());
    OpcUa_Buffer_Initialize(&element->Buffer, data, OpcUa_UInt32(bytes.size()), OpcUa_UInt32(bytes.size()), 0,
                            OpcUa_True);
    element->pNext = nullptr;
    return element;
}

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

    const std::string& traceFile() const { return m_tracePath; }

    // Everything traced so far.
    std::string trace() const
    {
        std::ifstream file(m_tracePath);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Whether the trace holds the text now: for what must not be there.
    bool tracedNow(const std::string& text) const { return trace().find(text) != std::string::npos; }
    // Waits until the trace holds the text: the network thread may write it
    // after the event the test waited for.
    bool traced(const std::string& text) const
    {
        return kelvo::waitUntil([&] { return tracedNow(text); });
    }

    // The application's configuration with a change; the trace keeps going
    // to the test's file.
    template <typename Change>
    void reconfigure(Change change)
    {
        OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
        change(configuration);
        configuration.TraceEnabled = OPCUA_TRACE_OUTPUT_FILE;
        configuration.TraceLevel = 0x3E;
        ASSERT_EQ(OpcUa_ProxyStub_ReInitialize(&configuration), OpcUa_Good);
    }

private:
    std::string m_tracePath;
};

#endif
