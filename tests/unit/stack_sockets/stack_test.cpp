// Sockets as the rest of the stack reaches them: through the core's
// forwarding functions, with the socket layer's messages in the stack trace.
#include "opcua_core.h"
#include "opcua_trace.h"
#include "rawpeer.h"
#include "stack_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace kelvo;

// Runs real loopback connections through the core's socket functions while the stack's trace goes
// to a file of the test's own. Set-up points the trace at that file, the tests drive a client
// socket against a raw peer and wait for its events in a recorder, and trace() reads back what was
// logged. A test that looks for shutdown messages has to destroy its socket manager before it
// calls trace().
class SocketsThroughTheStack : public StackTest
{
protected:
    void SetUp() override
    {
        StackTest::SetUp();
        // The process id keeps test processes running side by side apart; tests within one process
        // share the path, hence the removal before each use.
        m_path = ::testing::TempDir() + "kelvo_sockets_trace_" + std::to_string(getpid()) + ".log";
        std::remove(m_path.c_str());
        OpcUa_Trace_SetTraceOutput(OPCUA_TRACE_OUTPUT_FILE);
        OpcUa_Trace_SetTraceLevel(0x3E);
        OpcUa_Trace_SetTraceFile(reinterpret_cast<const OpcUa_String*>(m_path.c_str()));
    }
    void TearDown() override
    {
        StackTest::TearDown();
        std::remove(m_path.c_str());
    }

    std::string trace() const
    {
        // Opened afresh on each call, so it sees what has been written so far; a missing file
        // gives an empty string.
        std::ifstream file(m_path);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string m_path;
};

// The core's socket functions reach this layer: a connection made, used and
// closed through them alone.
TEST_F(SocketsThroughTheStack, CoreForwardingReachesTheSockets)
{
    SocketRecorder recorder;
    recorder.drainEveryRead();
    OpcUa_SocketManager manager = nullptr;
    ASSERT_EQ(OpcUa_SocketManager_Create(&manager, 3, 0), OpcUa_Good);
    RawListener listener;
    OpcUa_Socket client = nullptr;
    ASSERT_EQ(OpcUa_SocketManager_CreateClient(manager, listener.url().c_str(), 0, nullptr, nullptr, nullptr,
                                               SocketRecorder::callback, nullptr, &recorder, &client),
              OpcUa_Good);
    RawConnection peer = listener.accept();
    ASSERT_TRUE(recorder.waitForEvent(client, OPCUA_SOCKET_CONNECT_EVENT));

    const OpcUa_Byte hello[] = {'h', 'i'};
    EXPECT_EQ(OpcUa_Socket_Write(client, hello, sizeof hello, OpcUa_False), 2);
    std::string got;
    ASSERT_TRUE(peer.receiveExactly(got, 2));
    EXPECT_EQ(got, "hi");
    ASSERT_TRUE(peer.sendAll("back"));
    // TCP may deliver the four bytes in pieces, so the wait is for the total, not for one read
    // event.
    ASSERT_TRUE(recorder.waitForBytes(client, 4));
    EXPECT_EQ(recorder.received(client), "back");

    EXPECT_EQ(OpcUa_SocketManager_SignalEvent(manager, OPCUA_SOCKET_RENEWLOOP_EVENT, OpcUa_False), OpcUa_Good);
    EXPECT_EQ(OpcUa_Socket_Close(client), OpcUa_Good);
    // Checked before the manager is deleted, so it is the socket's own close that the peer sees.
    EXPECT_TRUE(peer.waitForClose());
    OpcUa_SocketManager_Delete(&manager);
    EXPECT_EQ(manager, nullptr);
}

// What the socket layer reports lands in the stack trace, the refusal of an
// "https:" URL above all.
TEST_F(SocketsThroughTheStack, TracesTheNetworkThreadAndRefusals)
{
    SocketRecorder recorder;
    {
        // The inner scope destroys the manager before the trace is read, as the close event and
        // the thread's stop message are expected there. The recorder, declared outside, outlives
        // the callbacks.
        ManagerGuard manager(2);
        ASSERT_EQ(manager.status(), OpcUa_Good);
        OpcUa_Socket socket = nullptr;
        EXPECT_EQ(createClient(manager.get(), "https://127.0.0.1:4843/kelvo", recorder, &socket),
                  OpcUa_BadNotSupported);
        RawListener listener;
        ASSERT_EQ(createClient(manager.get(), listener.url(), recorder, &socket), OpcUa_Good);
        ASSERT_TRUE(recorder.waitForEvent(socket, OPCUA_SOCKET_CONNECT_EVENT));
        const OpcUa_Byte byte = 0;
        // The last argument asks for a blocking write, which is refused with -1 even on a
        // connected socket.
        EXPECT_EQ(OpcUa_P_Socket_Write(socket, &byte, 1, OpcUa_True), -1);
    }
    const std::string text = trace();
    // Each text is searched for on its own, so their order in the trace is not checked.
    for (const char* line :
         {"NetworkThread: Message Loop started...\n",
          "OpcUa_P_SocketManager_CreateClient: \"https:\" URLs are not supported (no TLS): "
          "https://127.0.0.1:4843/kelvo\n",
          "OpcUa_Socket_HandleEvent: OPCUA_SOCKET_CONNECT_EVENT\n",
          "OpcUa_P_Socket_Write: Blocking write not supported.\n", "OpcUa_Socket_HandleEvent: OPCUA_SOCKET_CLOSE_EVENT\n",
          "NetworkThread: Stopped by stop flag.\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

} // namespace
