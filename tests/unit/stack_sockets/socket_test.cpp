// Sockets of a manager: connecting, accepting, reading, writing, closing,
// event masks and idle time-outs, against plain POSIX peers on 127.0.0.1.
#include "opcua_p_socket_internal.h"
#include "rawpeer.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kelvo;
using Clock = std::chrono::steady_clock;

OpcUa_UInt16 listenerPort(OpcUa_Socket socket)
{
    return static_cast<OpcUa_InternalSocket*>(socket)->usPort;
}

// A client socket of the manager connected to a raw peer.
struct ClientPair
{
    OpcUa_Socket socket = nullptr;
    RawConnection peer;
};

::testing::AssertionResult connectClient(OpcUa_SocketManager manager, RawListener& listener, SocketRecorder& recorder,
                                         ClientPair& pair)
{
    const OpcUa_StatusCode status = createClient(manager, listener.url(), recorder, &pair.socket);
    if (status != OpcUa_Good)
        return ::testing::AssertionFailure() << "CreateClient gave 0x" << std::hex << status;
    pair.peer = listener.accept();
    if (!pair.peer.isOpen())
        return ::testing::AssertionFailure() << "the peer saw no connection";
    if (!recorder.waitForEvent(pair.socket, OPCUA_SOCKET_CONNECT_EVENT))
        return ::testing::AssertionFailure() << "no CONNECT";
    return ::testing::AssertionSuccess();
}

// A manager with a connected client socket and a probe socket whose owner
// reads at once (so its READ stays armed). The probe shows when the loop has
// made a full pass: a probe READ triggered only after the previous one was
// seen can only come from a later pass, so two of them enclose a whole pass.
class ProbedSocket : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_manager.status(), OpcUa_Good);
        ASSERT_TRUE(connectClient(m_manager.get(), m_listener, m_recorder, m_client));
        ASSERT_TRUE(connectClient(m_manager.get(), m_listener, m_recorder, m_probe));
        const OpcUa_Socket probe = m_probe.socket;
        m_recorder.setHook([probe](SocketRecorder& self, const SocketEvent& event) {
            if (event.socket == probe && event.event == OPCUA_SOCKET_READ_EVENT)
                self.drain(probe);
        });
    }

    void waitForFullPass()
    {
        for (int round = 0; round < 2; ++round) {
            const std::size_t seen = m_recorder.count(m_probe.socket, OPCUA_SOCKET_READ_EVENT);
            ASSERT_TRUE(m_probe.peer.sendAll("p"));
            ASSERT_TRUE(m_recorder.waitForEvent(m_probe.socket, OPCUA_SOCKET_READ_EVENT, nullptr, seen + 1));
        }
    }

    SocketRecorder m_recorder;
    ManagerGuard m_manager{4};
    RawListener m_listener;
    ClientPair m_client;
    ClientPair m_probe;
};

TEST_F(ProbedSocket, ConnectDeliversConnectOnceWithTheLocalPort)
{
    waitForFullPass();
    EXPECT_EQ(m_recorder.count(m_client.socket, OPCUA_SOCKET_CONNECT_EVENT), 1u);
    EXPECT_EQ(m_recorder.count(m_client.socket, OPCUA_SOCKET_EXCEPT_EVENT), 0u);
    SocketEvent connected;
    ASSERT_TRUE(m_recorder.waitForEvent(m_client.socket, OPCUA_SOCKET_CONNECT_EVENT, &connected));
    EXPECT_EQ(connected.port, m_client.peer.peerPort());
    EXPECT_NE(connected.thread, std::this_thread::get_id());
}

// "localhost" resolves through the system's host lookup.
TEST(Socket, ConnectsToLocalhostByName)
{
    SocketRecorder recorder;
    ManagerGuard manager(1);
    RawListener listener;
    OpcUa_Socket socket = nullptr;
    ASSERT_EQ(createClient(manager.get(), "opc.tcp://localhost:" + std::to_string(listener.port()), recorder, &socket),
              OpcUa_Good);
    EXPECT_TRUE(listener.accept().isOpen());
    EXPECT_TRUE(recorder.waitForEvent(socket, OPCUA_SOCKET_CONNECT_EVENT));
}

// A refused connect is reported as EXCEPT, never as CONNECT, and only once
// even while its owner leaves the socket open.
TEST_F(ProbedSocket, RefusedConnectGivesExceptNotConnect)
{
    RawListener closedPort(false);
    ASSERT_TRUE(closedPort.isOpen());
    OpcUa_Socket socket = nullptr;
    ASSERT_EQ(createClient(m_manager.get(), closedPort.url(), m_recorder, &socket), OpcUa_Good);
    ASSERT_TRUE(m_recorder.waitForEvent(socket, OPCUA_SOCKET_EXCEPT_EVENT));

    waitForFullPass();
    EXPECT_EQ(m_recorder.count(socket, OPCUA_SOCKET_CONNECT_EVENT), 0u);
    EXPECT_EQ(m_recorder.count(socket, OPCUA_SOCKET_EXCEPT_EVENT), 1u);

    // Reading tells the owner why, and closes the socket.
    OpcUa_Byte buffer[16];
    OpcUa_UInt32 count = 99;
    const OpcUa_StatusCode status = OpcUa_P_Socket_Read(socket, buffer, sizeof buffer, &count);
    EXPECT_TRUE(OpcUa_IsBad(status)) << std::hex << status;
    EXPECT_NE(status, OpcUa_BadWouldBlock);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(OpcUa_P_Socket_Close(socket), OpcUa_Bad);
}

// A listener's owner gets ACCEPT with the new socket, its own user data and
// port; the accepted socket then carries traffic both ways.
TEST(Socket, AcceptedConnectionCarriesDataBothWays)
{
    SocketRecorder recorder;
    ManagerGuard manager(3);
    OpcUa_Socket server = nullptr;
    ASSERT_EQ(createServer(manager.get(), localUrl(0), recorder, &server), OpcUa_Good);
    recorder.drainEveryRead();
    RawConnection peer = RawConnection::connectTo(listenerPort(server));
    ASSERT_TRUE(peer.isOpen());
    SocketEvent accepted;
    ASSERT_TRUE(recorder.waitForEvent(nullptr, OPCUA_SOCKET_ACCEPT_EVENT, &accepted));
    EXPECT_NE(accepted.socket, server);
    EXPECT_EQ(accepted.port, listenerPort(server));

    ASSERT_TRUE(peer.sendAll("Hello, kelvo"));
    ASSERT_TRUE(recorder.waitForBytes(accepted.socket, 12));
    EXPECT_EQ(recorder.received(accepted.socket), "Hello, kelvo");

    const std::string answer = "ACK";
    EXPECT_EQ(OpcUa_P_Socket_Write(accepted.socket, reinterpret_cast<const OpcUa_Byte*>(answer.data()),
                                   static_cast<OpcUa_UInt32>(answer.size()), OpcUa_False),
              3);
    std::string got;
    ASSERT_TRUE(peer.receiveExactly(got, 3));
    EXPECT_EQ(got, "ACK");

    char info[64];
    ASSERT_EQ(OpcUa_P_Socket_GetPeerInfo(accepted.socket, info, sizeof info), OpcUa_Good);
    EXPECT_EQ(std::string(info), "127.0.0.1:" + std::to_string(peer.localPort()));
    EXPECT_EQ(OpcUa_P_Socket_GetPeerInfo(accepted.socket, info, 63), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_Socket_GetPeerInfo(accepted.socket, info, 0), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_Socket_GetPeerInfo(server, info, sizeof info), OpcUa_BadInternalError);
}

// After READ nothing more is reported for the socket until its owner reads,
// however much arrives; the read takes it all and arms READ again.
TEST_F(ProbedSocket, NoFurtherReadUntilTheOwnerReads)
{
    ASSERT_TRUE(m_client.peer.sendAll("first"));
    ASSERT_TRUE(m_recorder.waitForEvent(m_client.socket, OPCUA_SOCKET_READ_EVENT));
    ASSERT_TRUE(m_client.peer.sendAll("second"));
    waitForFullPass();
    EXPECT_EQ(m_recorder.count(m_client.socket, OPCUA_SOCKET_READ_EVENT), 1u);

    // Read from this thread, outside any callback: READ is armed again.
    EXPECT_EQ(m_recorder.drain(m_client.socket), OpcUa_BadWouldBlock);
    EXPECT_EQ(m_recorder.received(m_client.socket), "firstsecond");
    ASSERT_TRUE(m_client.peer.sendAll("third"));
    EXPECT_TRUE(m_recorder.waitForEvent(m_client.socket, OPCUA_SOCKET_READ_EVENT, nullptr, 2));
}

// The end of the stream, or a reset, is BadDisconnect with nothing read; the
// read closes the socket and its place becomes free.
TEST(Socket, ReadAfterPeerClosedGivesDisconnectAndFreesTheSocket)
{
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "orderly close");
        SocketRecorder recorder;
        ManagerGuard manager(1);
        RawListener listener;
        ClientPair client;
        ASSERT_TRUE(connectClient(manager.get(), listener, recorder, client));
        if (reset) {
            const linger abort{1, 0};
            ASSERT_EQ(::setsockopt(client.peer.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
        }
        client.peer.close();
        ASSERT_TRUE(recorder.waitForEvent(client.socket, OPCUA_SOCKET_READ_EVENT));

        OpcUa_Byte buffer[16];
        OpcUa_UInt32 count = 99;
        EXPECT_EQ(OpcUa_P_Socket_Read(client.socket, buffer, sizeof buffer, &count), 0x80AD0000u);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(OpcUa_P_Socket_Close(client.socket), OpcUa_Bad);

        OpcUa_Socket next = nullptr;
        OpcUa_StatusCode status = OpcUa_Bad;
        kelvo::waitUntil([&] {
            status = createClient(manager.get(), listener.url(), recorder, &next);
            return status != OpcUa_BadMaxConnectionsReached;
        });
        EXPECT_EQ(status, OpcUa_Good);
    }
}

// Unlike select, poll reports a reset even for a socket whose READ is not
// armed. The loop must not spin on it while the owner has yet to read: the
// network thread stays idle, and the owner still learns of the reset.
TEST(Socket, ResetWhileReadIsNotArmedLeavesTheLoopIdle)
{
    SocketRecorder recorder;
    ManagerGuard manager(1);
    RawListener listener;
    ClientPair client;
    ASSERT_TRUE(connectClient(manager.get(), listener, recorder, client));
    ASSERT_TRUE(client.peer.sendAll("unread"));
    ASSERT_TRUE(recorder.waitForEvent(client.socket, OPCUA_SOCKET_READ_EVENT));
    const linger abort{1, 0};
    ASSERT_EQ(::setsockopt(client.peer.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    client.peer.close();

    const auto processCpu = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    };
    const auto before = processCpu();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // A spinning loop burns the whole two seconds; an idle one next to nothing.
    EXPECT_LT(processCpu() - before, std::chrono::milliseconds(1000));

    OpcUa_Byte buffer[16];
    OpcUa_UInt32 count = 0;
    OpcUa_StatusCode status = OpcUa_Good;
    while ((status = OpcUa_P_Socket_Read(client.socket, buffer, sizeof buffer, &count)) == OpcUa_Good)
    {
    }
    EXPECT_EQ(status, OpcUa_BadDisconnect);
}

// A write the socket cannot take at once is partial; WRITE follows once the
// peer reads, and the owner writes the rest there. Every byte arrives in order.
TEST(Socket, PartialWriteIsFollowedByWriteEvent)
{
    SocketRecorder recorder;
    ManagerGuard manager(1);
    RawListener listener;
    ClientPair client;
    ASSERT_TRUE(connectClient(manager.get(), listener, recorder, client));

    // Far more than the send and receive buffers of a local connection hold.
    std::string data(32 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 4096);
    // The test thread's first write and the network thread's later ones take
    // turns, so that each continues exactly where the last one stopped.
    std::mutex writing;
    std::size_t written = 0;
    const auto writeMore = [&](OpcUa_Socket socket) {
        std::lock_guard<std::mutex> lock(writing);
        const OpcUa_Int32 taken =
            OpcUa_P_Socket_Write(socket, reinterpret_cast<const OpcUa_Byte*>(data.data()) + written,
                                 static_cast<OpcUa_UInt32>(data.size() - written), OpcUa_False);
        EXPECT_GE(taken, 0);
        if (taken > 0)
            written += static_cast<std::size_t>(taken);
        return written;
    };
    recorder.setHook([&](SocketRecorder&, const SocketEvent& event) {
        if (event.event == OPCUA_SOCKET_WRITE_EVENT)
            writeMore(event.socket);
    });

    const std::size_t first = writeMore(client.socket);
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, data.size());

    std::string got;
    ASSERT_TRUE(client.peer.receiveExactly(got, data.size()));
    EXPECT_GE(recorder.count(client.socket, OPCUA_SOCKET_WRITE_EVENT), 1u);
    std::lock_guard<std::mutex> lock(writing);
    EXPECT_EQ(written, data.size());
    EXPECT_TRUE(got == data);
}

TEST(Socket, SecondCloseGivesBad)
{
    SocketRecorder recorder;
    ManagerGuard manager(2);
    RawListener listener;
    ClientPair client;
    ASSERT_TRUE(connectClient(manager.get(), listener, recorder, client));
    OpcUa_Socket server = nullptr;
    ASSERT_EQ(createServer(manager.get(), localUrl(0), recorder, &server), OpcUa_Good);

    for (OpcUa_Socket socket : {client.socket, server}) {
        EXPECT_EQ(OpcUa_P_Socket_Close(socket), OpcUa_Good);
        EXPECT_EQ(OpcUa_P_Socket_Close(socket), OpcUa_Bad);
    }
    // The peer sees the end of its stream, and the listener is gone.
    EXPECT_TRUE(client.peer.waitForClose());
    const OpcUa_Int32 written = OpcUa_P_Socket_Write(client.socket, reinterpret_cast<const OpcUa_Byte*>("x"), 1,
                                                     OpcUa_False);
    EXPECT_EQ(written, -1);
}

// The mask says what the loop watches: without READ, arriving data is not
// reported; with READ back, it is.
TEST_F(ProbedSocket, EventMaskDecidesWhatIsReported)
{
    OpcUa_UInt32 mask = 0;
    ASSERT_EQ(OpcUa_Socket_GetEventMask(m_client.socket, &mask), OpcUa_Good);
    EXPECT_EQ(mask, OPCUA_SOCKET_READ_EVENT | OPCUA_SOCKET_EXCEPT_EVENT | OPCUA_SOCKET_TIMEOUT_EVENT);

    ASSERT_EQ(OpcUa_Socket_SetEventMask(m_client.socket, OPCUA_SOCKET_EXCEPT_EVENT | 0xF800u), OpcUa_Good);
    ASSERT_EQ(OpcUa_Socket_GetEventMask(m_client.socket, &mask), OpcUa_Good);
    EXPECT_EQ(mask, OPCUA_SOCKET_EXCEPT_EVENT);
    ASSERT_TRUE(m_client.peer.sendAll("quiet"));
    waitForFullPass();
    EXPECT_EQ(m_recorder.count(m_client.socket, OPCUA_SOCKET_READ_EVENT), 0u);

    ASSERT_EQ(OpcUa_Socket_SetEventMask(m_client.socket, OPCUA_SOCKET_READ_EVENT), OpcUa_Good);
    EXPECT_TRUE(m_recorder.waitForEvent(m_client.socket, OPCUA_SOCKET_READ_EVENT));

    EXPECT_EQ(OpcUa_Socket_SetEventMask(nullptr, 0), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Socket_GetEventMask(nullptr, &mask), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Socket_GetEventMask(m_client.socket, nullptr), OpcUa_BadInvalidArgument);
}

// A silent accepted socket gets TIMEOUT; any event restarts its clock, so
// the next TIMEOUT comes no earlier than one time-out after it. Listening
// and client sockets have no time-out.
TEST(Socket, SilentAcceptedSocketTimesOut)
{
    constexpr OpcUa_UInt32 kTimeoutMs = 1500;
    SocketRecorder recorder;
    ManagerGuard manager(4);
    ASSERT_EQ(OpcUa_P_SocketManager_SetAcceptedSocketTimeout(manager.get(), kTimeoutMs), OpcUa_Good);
    OpcUa_Socket server = nullptr;
    ASSERT_EQ(createServer(manager.get(), localUrl(0), recorder, &server), OpcUa_Good);
    recorder.drainEveryRead();
    RawConnection peer = RawConnection::connectTo(listenerPort(server));
    SocketEvent accepted;
    ASSERT_TRUE(recorder.waitForEvent(nullptr, OPCUA_SOCKET_ACCEPT_EVENT, &accepted));

    const auto beforeTraffic = Clock::now();
    ASSERT_TRUE(peer.sendAll("still here"));
    SocketEvent read;
    ASSERT_TRUE(recorder.waitForEvent(accepted.socket, OPCUA_SOCKET_READ_EVENT, &read));

    // The first two TIMEOUTs after the traffic (a stalled machine may have
    // seen one before it, which proves nothing either way).
    std::vector<SocketEvent> timeouts;
    ASSERT_TRUE(recorder.waitUntil([&](const std::vector<SocketEvent>& events) {
        timeouts.clear();
        for (const SocketEvent& event : events)
            if (event.socket == accepted.socket && event.event == OPCUA_SOCKET_TIMEOUT_EVENT && event.when > read.when)
                timeouts.push_back(event);
        return timeouts.size() >= 2;
    }));
    const auto minimum = std::chrono::milliseconds(kTimeoutMs - 5);
    EXPECT_GE(timeouts[0].when - beforeTraffic, minimum);
    EXPECT_GE(timeouts[1].when - timeouts[0].when, minimum);

    EXPECT_EQ(recorder.count(server, OPCUA_SOCKET_TIMEOUT_EVENT), 0u);
}

// An owner's deadline gives its socket TIMEOUT once when it has passed,
// unless the owner cleared it before.
TEST_F(ProbedSocket, AnOwnersDeadlineGivesTimeoutOnce)
{
    constexpr OpcUa_UInt32 kDeadlineMs = 300;
    ASSERT_EQ(OpcUa_P_SocketManager_SetLoopInterval(m_manager.get(), 20), OpcUa_Good);
    const auto set = Clock::now();
    ASSERT_EQ(OpcUa_P_Socket_SetDeadline(m_client.socket, kDeadlineMs), OpcUa_Good);
    ASSERT_EQ(OpcUa_P_Socket_SetDeadline(m_probe.socket, kDeadlineMs), OpcUa_Good);
    ASSERT_EQ(OpcUa_P_Socket_SetDeadline(m_probe.socket, 0), OpcUa_Good);
    SocketEvent timeout;
    ASSERT_TRUE(m_recorder.waitForEvent(m_client.socket, OPCUA_SOCKET_TIMEOUT_EVENT, &timeout));
    EXPECT_GE(timeout.when - set, std::chrono::milliseconds(kDeadlineMs - 5));
    for (int pass = 0; pass < 3; ++pass)
        waitForFullPass();
    EXPECT_EQ(m_recorder.count(m_client.socket, OPCUA_SOCKET_TIMEOUT_EVENT), 1u);
    EXPECT_EQ(m_recorder.count(m_probe.socket, OPCUA_SOCKET_TIMEOUT_EVENT), 0u);
    EXPECT_EQ(OpcUa_P_Socket_SetDeadline(nullptr, kDeadlineMs), OpcUa_BadInvalidArgument);
}

TEST(Socket, OperationsRefuseBadArguments)
{
    SocketRecorder recorder;
    ManagerGuard manager(1);
    RawListener listener;
    ClientPair client;
    ASSERT_TRUE(connectClient(manager.get(), listener, recorder, client));
    OpcUa_Byte buffer[8] = {};
    OpcUa_UInt32 count = 0;

    EXPECT_EQ(OpcUa_P_Socket_Read(nullptr, buffer, sizeof buffer, &count), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_Socket_Read(client.socket, nullptr, sizeof buffer, &count), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_Socket_Read(client.socket, buffer, sizeof buffer, nullptr), OpcUa_BadInvalidArgument);
    // No room to read into must not look like the end of the stream.
    EXPECT_EQ(OpcUa_P_Socket_Read(client.socket, buffer, 0, &count), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_Socket_Read(client.socket, buffer, sizeof buffer, &count), OpcUa_BadWouldBlock);

    EXPECT_EQ(OpcUa_P_Socket_Write(nullptr, buffer, 1, OpcUa_False), -1);
    EXPECT_EQ(OpcUa_P_Socket_Write(client.socket, nullptr, 1, OpcUa_False), -1);
    EXPECT_EQ(OpcUa_P_Socket_Write(client.socket, buffer, 0, OpcUa_False), -1);
    EXPECT_EQ(OpcUa_P_Socket_Write(client.socket, buffer, 1, OpcUa_True), -1);
    EXPECT_EQ(OpcUa_P_Socket_Write(client.socket, buffer, 1, OpcUa_False), 1);

    EXPECT_EQ(OpcUa_P_Socket_Close(nullptr), OpcUa_BadInvalidArgument);
    char info[64];
    EXPECT_EQ(OpcUa_P_Socket_GetPeerInfo(nullptr, info, sizeof info), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_Socket_GetPeerInfo(client.socket, nullptr, sizeof info), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_Socket_GetLastError(nullptr), OpcUa_BadInvalidArgument);
}

TEST(Socket, LastErrorTranslatesTheSystemError)
{
    SocketRecorder recorder;
    ManagerGuard manager(1);
    RawListener listener;
    ClientPair client;
    ASSERT_TRUE(connectClient(manager.get(), listener, recorder, client));
    const struct
    {
        int error;
        OpcUa_StatusCode expected;
    } cases[] = {
        {0, OpcUa_Good},
        {EAGAIN, OpcUa_BadWouldBlock},
        {EINPROGRESS, OpcUa_BadWouldBlock},
        {ECONNABORTED, OpcUa_BadDisconnect},
        {ECONNRESET, OpcUa_BadDisconnect},
        {EPIPE, OpcUa_BadCommunicationError},
    };
    for (const auto& c : cases) {
        errno = c.error;
        EXPECT_EQ(OpcUa_P_Socket_GetLastError(client.socket), c.expected) << std::strerror(c.error);
    }
}

TEST(Socket, NetworkAndAddressHelpers)
{
    EXPECT_EQ(OpcUa_P_Socket_InitializeNetwork(), OpcUa_Good);
    EXPECT_EQ(OpcUa_P_Socket_CleanupNetwork(), OpcUa_Good);
    EXPECT_EQ(OpcUa_P_Socket_InetAddr(nullptr), 0u);
    EXPECT_EQ(OpcUa_P_Socket_InetAddr("127.0.0.1"), OpcUa_P_Socket_HToNL(0x7F000001u));
    EXPECT_EQ(OpcUa_P_Socket_NToHL(OpcUa_P_Socket_HToNL(0x01020304u)), 0x01020304u);
    EXPECT_EQ(OpcUa_P_Socket_NToHS(OpcUa_P_Socket_HToNS(0x0102u)), 0x0102u);
    const OpcUa_UInt16 probe = 1;
    EXPECT_EQ(OpcUa_P_Socket_HToNS(probe), static_cast<OpcUa_UInt16>(htons(probe)));

    char name[256];
    ASSERT_EQ(OpcUa_P_Socket_GetHostName(name, sizeof name), OpcUa_Good);
    EXPECT_GT(std::strlen(name), 0u);
    EXPECT_EQ(OpcUa_P_Socket_GetHostName(nullptr, sizeof name), OpcUa_BadInvalidArgument);
}

// Threads other than the network thread write to and close their sockets
// while the loop reads the echoes; nothing is lost or mixed up.
TEST(Socket, ThreadsWriteAndCloseWhileTheLoopReads)
{
    constexpr int kSockets = 6;
    constexpr int kMessages = 200;
    SocketRecorder recorder;
    ManagerGuard manager(kSockets);
    RawListener listener;
    recorder.drainEveryRead();
    std::vector<ClientPair> clients(kSockets);
    for (ClientPair& client : clients)
        ASSERT_TRUE(connectClient(manager.get(), listener, recorder, client));

    std::vector<std::thread> echoes;
    for (ClientPair& client : clients)
        echoes.emplace_back([&client] {
            std::string chunk;
            while (client.peer.receiveSome(chunk)) {
                client.peer.sendAll(chunk);
                chunk.clear();
            }
        });

    std::vector<std::string> expected(kSockets);
    std::vector<std::thread> writers;
    for (int index = 0; index < kSockets; ++index)
        writers.emplace_back([&, index] {
            for (int message = 0; message < kMessages; ++message) {
                const std::string text = "<" + std::to_string(index) + ":" + std::to_string(message) + ">";
                std::size_t done = 0;
                while (done < text.size()) {
                    const OpcUa_Int32 taken = OpcUa_P_Socket_Write(
                        clients[index].socket, reinterpret_cast<const OpcUa_Byte*>(text.data()) + done,
                        static_cast<OpcUa_UInt32>(text.size() - done), OpcUa_False);
                    ASSERT_GE(taken, 0);
                    done += static_cast<std::size_t>(taken);
                    if (done < text.size())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                expected[index] += text;
            }
        });
    for (std::thread& writer : writers)
        writer.join();
    for (int index = 0; index < kSockets; ++index)
        EXPECT_TRUE(recorder.waitForBytes(clients[index].socket, expected[index].size())) << index;

    std::vector<std::thread> closers;
    for (ClientPair& client : clients)
        closers.emplace_back([&client] { EXPECT_EQ(OpcUa_P_Socket_Close(client.socket), OpcUa_Good); });
    for (std::thread& closer : closers)
        closer.join();
    for (std::thread& echo : echoes)
        echo.join();
    for (int index = 0; index < kSockets; ++index)
        EXPECT_EQ(recorder.received(clients[index].socket), expected[index]) << index;
}

} // namespace
