// The raw socket layer under the managers: how system failures become
// status codes, and the few operations with behaviour of their own.
#include "opcua_p_socket_raw.h"
#include "rawpeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

using namespace kelvo;

// Closes the descriptors a test made.
struct Descriptors
{
    // A failed ASSERT returns from the test body, so cleaning up here covers that way out as well.
    // Entries of -1 are skipped, which lets a test add the result of a creation that failed.
    ~Descriptors()
    {
        for (OpcUa_Int32 fd : list)
            if (fd >= 0)
                ::close(fd);
    }
    // Takes over the descriptor and hands it back, so a creating call can be wrapped directly. Add
    // each descriptor once and don't close it elsewhere: a second close could hit an unrelated
    // file that has been given the same number.
    OpcUa_Int32 add(OpcUa_Int32 fd)
    {
        list.push_back(fd);
        return fd;
    }
    std::vector<OpcUa_Int32> list;
};

// If getsockopt fails, value keeps its 0 and the option reads as off. Callers compare with 0 only,
// since a set option need not read back as exactly 1.
int intOption(OpcUa_Int32 fd, int level, int option)
{
    int value = 0;
    socklen_t length = sizeof value;
    ::getsockopt(fd, level, option, &value, &length);
    return value;
}

TEST(RawSocket, CreateSetsItsOptions)
{
    Descriptors fds;
    // Both values are tried because TCP_NODELAY has to follow the argument, while the other two
    // options are expected either way.
    for (OpcUa_Boolean noDelay : {OpcUa_False, OpcUa_True}) {
        OpcUa_Int32 fd = -1;
        ASSERT_EQ(OpcUa_P_RawSocket_Create(&fd, noDelay), OpcUa_Good);
        fds.add(fd);
        EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_REUSEADDR) != 0, true);
        EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_NODELAY) != 0, noDelay != OpcUa_False);
        // Close-on-exec belongs to the descriptor and is read with F_GETFD; F_GETFL, used in the
        // next test, returns the status flags instead.
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    }
    EXPECT_EQ(OpcUa_P_RawSocket_Create(nullptr, OpcUa_True), OpcUa_BadInvalidArgument);
}

TEST(RawSocket, BlockModeKeepsTheOtherFlags)
{
    Descriptors fds;
    OpcUa_Int32 fd = -1;
    ASSERT_EQ(OpcUa_P_RawSocket_Create(&fd, OpcUa_False), OpcUa_Good);
    fds.add(fd);
    // O_APPEND is only a marker here, a second status flag that F_SETFL can change. If
    // SetBlockMode wrote O_NONBLOCK alone instead of changing the flags already set, the marker
    // would vanish and the next check would fail.
    ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND), 0);
    ASSERT_EQ(OpcUa_P_RawSocket_SetBlockMode(fd, OpcUa_False), OpcUa_Good);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & (O_NONBLOCK | O_APPEND), O_NONBLOCK | O_APPEND);
    ASSERT_EQ(OpcUa_P_RawSocket_SetBlockMode(fd, OpcUa_True), OpcUa_Good);
    // Going back to blocking must clear O_NONBLOCK and nothing else, so exactly O_APPEND is left
    // under the mask.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & (O_NONBLOCK | O_APPEND), O_APPEND);
}

// Every failure maps to its documented status.
TEST(RawSocket, FailuresBecomeStatusCodes)
{
    Descriptors fds;
    // Several rows share this socket and need it to stay unconnected. The row that connects to a
    // host name must therefore be refused before any connection starts, or the shutdown and peer
    // info rows after it would meet another state.
    OpcUa_Int32 unconnected = -1;
    ASSERT_EQ(OpcUa_P_RawSocket_Create(&unconnected, OpcUa_False), OpcUa_Good);
    fds.add(unconnected);
    // A pipe end is an open descriptor that is not a socket, so socket calls on it fail
    // differently from calls on -1 or on a closed number.
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    fds.add(pipeEnds[0]);
    fds.add(pipeEnds[1]);
    RawListener taken; // its port cannot be bound a second time
    // The peer info rows pass 63 and 64 as its size: 63 is refused for the length alone, while 64
    // gets past that check and fails for want of a peer.
    char buffer[64];

    const struct
    {
        const char* what;
        // std::function lets lambdas with and without captures share one column. Nothing runs
        // while the table is built; the loop below makes the calls in row order.
        std::function<OpcUa_StatusCode()> call;
        OpcUa_StatusCode expected;
    } cases[] = {
        {"block mode of -1", [] { return OpcUa_P_RawSocket_SetBlockMode(-1, OpcUa_False); }, OpcUa_BadInvalidArgument},
        {"block mode of a closed descriptor", [] { return OpcUa_P_RawSocket_SetBlockMode(1000000, OpcUa_False); },
         OpcUa_BadCommunicationError},
        {"bind -1", [] { return OpcUa_P_RawSocket_Bind(-1, 0); }, OpcUa_BadCommunicationError},
        {"bind a taken port",
         [&] {
             OpcUa_Int32 fd = -1;
             OpcUa_P_RawSocket_Create(&fd, OpcUa_False);
             // Handed over before the bind, so the descriptor is closed at the end of the test
             // although the bind is refused.
             fds.add(fd);
             // SO_REUSEADDR does not let two sockets bind one listening port.
             return OpcUa_P_RawSocket_Bind(fd, taken.port());
         },
         OpcUa_BadCommunicationError},
        {"listen -1", [] { return OpcUa_P_RawSocket_Listen(-1); }, OpcUa_BadCommunicationError},
        {"connect -1", [] { return OpcUa_P_RawSocket_Connect(-1, 4840, "127.0.0.1"); }, OpcUa_BadCommunicationError},
        {"connect to a host name", [&] { return OpcUa_P_RawSocket_Connect(unconnected, 4840, "example.org"); },
         OpcUa_BadInvalidArgument},
        {"shutdown -1", [] { return OpcUa_P_RawSocket_Shutdown(-1, SHUT_RDWR); }, OpcUa_BadInvalidArgument},
        {"shutdown with a bad direction", [&] { return OpcUa_P_RawSocket_Shutdown(unconnected, 42); },
         OpcUa_BadInvalidArgument},
        {"shutdown an unconnected socket", [&] { return OpcUa_P_RawSocket_Shutdown(unconnected, SHUT_RDWR); },
         OpcUa_BadInvalidState},
        {"shutdown a pipe", [&] { return OpcUa_P_RawSocket_Shutdown(pipeEnds[0], SHUT_RDWR); }, OpcUa_BadInvalidState},
        {"close a closed descriptor", [] { return OpcUa_P_RawSocket_Close(1000000); }, OpcUa_BadCommunicationError},
        {"peer info of -1", [&] { return OpcUa_P_RawSocket_GetPeerInfo(-1, buffer, sizeof buffer); },
         OpcUa_BadInvalidArgument},
        {"peer info into 63 bytes", [&] { return OpcUa_P_RawSocket_GetPeerInfo(unconnected, buffer, 63); },
         OpcUa_BadInvalidArgument},
        {"peer info without a peer", [&] { return OpcUa_P_RawSocket_GetPeerInfo(unconnected, buffer, sizeof buffer); },
         OpcUa_BadInternalError},
        {"local info of -1", [] { return OpcUa_P_RawSocket_GetLocalInfo(-1, nullptr, nullptr); }, OpcUa_Good},
        {"local info of a pipe", [&] { return OpcUa_P_RawSocket_GetLocalInfo(pipeEnds[0], nullptr, nullptr); },
         OpcUa_BadCommunicationError},
        {"poll nothing", [] { return OpcUa_P_RawSocket_Poll(nullptr, 1, 0); }, OpcUa_BadInvalidArgument},
        {"socket pair without outputs",
         [] {
             // One valid output is given, so the missing second one alone has to be enough for the
             // refusal.
             OpcUa_Int32 first = 0;
             return OpcUa_P_RawSocket_CreateSocketPair(&first, nullptr);
         },
         OpcUa_BadInvalidArgument},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's text
    // shows which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;

    // These three return no status code: a failed accept gives -1 in place of a descriptor, and a
    // failed read or write gives a count of 0.
    EXPECT_EQ(OpcUa_P_RawSocket_Accept(-1, OpcUa_True), -1);
    EXPECT_EQ(OpcUa_P_RawSocket_Read(-1, reinterpret_cast<OpcUa_Byte*>(buffer), sizeof buffer), 0);
    EXPECT_EQ(OpcUa_P_RawSocket_Write(-1, reinterpret_cast<const OpcUa_Byte*>(buffer), sizeof buffer), 0);
}

// The platform's own client socket reaches a local listener under its host
// name "localhost", and the raw layer reports both ends' addresses.
TEST(RawSocket, ClientReachesLocalhostAndReportsAddresses)
{
    Descriptors fds;
    RawListener listener;
    // Starts out bad, so the check for OpcUa_Good passes only if the call has written the status.
    OpcUa_StatusCode status = OpcUa_Bad;
    // The descriptor goes to fds before any assertion can leave the test.
    const OpcUa_Int32 fd = fds.add(OpcUa_P_Socket_CreateClient(0, listener.port(), "localhost", &status));
    ASSERT_EQ(status, OpcUa_Good);
    ASSERT_NE(fd, -1);
    RawConnection accepted = listener.accept();
    ASSERT_TRUE(accepted.isOpen());

    // The connect may still be completing on the non-blocking socket.
    pollfd pfd{fd, POLLOUT, 0};
    // POLLOUT is reported when the connect has ended, whether it succeeded or failed. Only the
    // pending error read next tells the two apart.
    ASSERT_EQ(::poll(&pfd, 1, static_cast<int>(kSocketWait.count())), 1);
    EXPECT_EQ(OpcUa_P_RawSocket_GetPendingError(fd), 0);

    OpcUa_UInt32 address = 0;
    OpcUa_UInt16 port = 0;
    ASSERT_EQ(OpcUa_P_RawSocket_GetLocalInfo(fd, &address, &port), OpcUa_Good);
    // The address comes back in host byte order: 0x7F000001 is 127.0.0.1.
    EXPECT_EQ(address, 0x7F000001u);
    // The port is checked from the other end: what the accepted connection sees as its peer's port
    // must be this socket's local port.
    EXPECT_EQ(port, accepted.peerPort());
    char info[64];
    ASSERT_EQ(OpcUa_P_RawSocket_GetPeerInfo(fd, info, sizeof info), OpcUa_Good);
    EXPECT_EQ(std::string(info), "127.0.0.1:" + std::to_string(listener.port()));
}

// A server on a taken port fails and leaves no descriptor behind.
TEST(RawSocket, ServerOnATakenPortFails)
{
    RawListener taken;
    // Starts out good, so the failure has to overwrite it for the check below to pass.
    OpcUa_StatusCode status = OpcUa_Good;
    EXPECT_EQ(OpcUa_P_Socket_CreateServer(taken.port(), &status), -1);
    EXPECT_EQ(status, OpcUa_BadCommunicationError);

    SocketRecorder recorder;
    // Room for a single socket makes the last check meaningful: if the refused server still held
    // its place, the second createServer would find the manager full.
    ManagerGuard manager(1);
    OpcUa_Socket socket = nullptr;
    EXPECT_EQ(createServer(manager.get(), localUrl(taken.port()), recorder, &socket), OpcUa_BadCommunicationError);
    EXPECT_EQ(socket, nullptr);
    // The refused server gave its place back.
    EXPECT_EQ(createServer(manager.get(), localUrl(0), recorder, &socket), OpcUa_Good);
}

} // namespace
