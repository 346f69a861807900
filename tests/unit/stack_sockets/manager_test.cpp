// Socket managers: size rules, refusals, interrupts and deletion.
#include "opcua_p_socket_internal.h"
#include "opcua_p_socket_raw.h"
#include "rawpeer.h"
#include "waituntil.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

namespace {

// The places of the largest manager: all but the signal socket's.
constexpr OpcUa_UInt32 kUsable = OPCUA_P_SOCKETMANAGER_MAX_SOCKETS - 1;

using namespace kelvo;

OpcUa_UInt16 listenerPort(OpcUa_Socket socket)
{
    return static_cast<OpcUa_InternalSocket*>(socket)->usPort;
}

struct CreateCase
{
    OpcUa_UInt32 socketCount;
    OpcUa_UInt32 flags;
    OpcUa_StatusCode expected;
};

void PrintTo(const CreateCase& c, std::ostream* out)
{
    *out << c.socketCount << " sockets, flags " << c.flags;
}

class SocketManagerCreate : public ::testing::TestWithParam<CreateCase>
{
};

INSTANTIATE_TEST_SUITE_P(SizesAndFlags, SocketManagerCreate,
                         ::testing::Values(CreateCase{0, 0, OpcUa_Good}, CreateCase{kUsable, 0, OpcUa_Good},
                                           CreateCase{kUsable + 1, 0, OpcUa_BadInvalidArgument},
                                           CreateCase{0x7FFFFFFF, 0, OpcUa_BadInvalidArgument},
                                           CreateCase{0xFFFFFFFF, 0, OpcUa_Good}, CreateCase{2, 7, OpcUa_Good},
                                           CreateCase{2, 8, OpcUa_BadInvalidArgument}));

TEST_P(SocketManagerCreate, FollowsTheSizeAndFlagRules)
{
    const CreateCase& c = GetParam();
    OpcUa_SocketManager manager = reinterpret_cast<OpcUa_SocketManager>(0x1);
    EXPECT_EQ(OpcUa_P_SocketManager_Create(&manager, c.socketCount, c.flags), c.expected);
    if (c.expected == OpcUa_Good) {
        ASSERT_NE(manager, nullptr);
        OpcUa_P_SocketManager_Delete(&manager);
        EXPECT_EQ(manager, nullptr);
    }
}

TEST(SocketManager, RefusesMissingArguments)
{
    EXPECT_EQ(OpcUa_P_SocketManager_Create(nullptr, 1, 0), OpcUa_BadInvalidArgument);
    OpcUa_P_SocketManager_Delete(nullptr);
    OpcUa_SocketManager none = nullptr;
    OpcUa_P_SocketManager_Delete(&none);

    SocketRecorder recorder;
    ManagerGuard manager(1);
    ASSERT_EQ(manager.status(), OpcUa_Good);
    OpcUa_Socket socket = nullptr;
    EXPECT_EQ(createServer(nullptr, localUrl(0), recorder, &socket), OpcUa_BadInvalidArgument);
    EXPECT_EQ(createServer(manager.get(), localUrl(0), recorder, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_SocketManager_CreateServer(manager.get(), nullptr, nullptr, nullptr, nullptr,
                                                 SocketRecorder::callback, &recorder, &socket),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(createClient(nullptr, localUrl(1), recorder, &socket), OpcUa_BadInvalidArgument);
    EXPECT_EQ(createClient(manager.get(), localUrl(1), recorder, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_SocketManager_CreateClient(manager.get(), nullptr, 0, nullptr, nullptr, nullptr,
                                                 SocketRecorder::callback, nullptr, &recorder, &socket),
              OpcUa_BadInvalidArgument);

    EXPECT_EQ(OpcUa_P_SocketManager_SignalEvent(manager.get(), OPCUA_SOCKET_NO_EVENT, OpcUa_False),
              OpcUa_BadInternalError);
    EXPECT_EQ(OpcUa_P_SocketManager_SignalEvent(nullptr, OPCUA_SOCKET_RENEWLOOP_EVENT, OpcUa_False),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_SocketManager_ServeLoop(nullptr, 0, OpcUa_True), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_SocketManager_SetAcceptedSocketTimeout(nullptr, 1), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_SocketManager_SetLoopInterval(nullptr, 100), OpcUa_BadInvalidArgument);
    // A loop that never waits would spin.
    EXPECT_EQ(OpcUa_P_SocketManager_SetLoopInterval(manager.get(), 0), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_SocketManager_SetLoopInterval(manager.get(), 5000), OpcUa_Good);
}

// URL problems come back from the parser; "https:" is refused before any
// socket is made, as no TLS is done.
TEST(SocketManager, RefusesHttpsAndBadUrls)
{
    SocketRecorder recorder;
    ManagerGuard manager(2);
    ASSERT_EQ(manager.status(), OpcUa_Good);
    const struct
    {
        const char* url;
        OpcUa_StatusCode expected;
    } cases[] = {
        {"https://127.0.0.1:4843", OpcUa_BadNotSupported},
        {"https://localhost", OpcUa_BadNotSupported},
        {"opc.tcp:127.0.0.1:4840", OpcUa_BadSyntaxError},
        {"opc.tcp://127.0.0.1:99999", OpcUa_BadSyntaxError},
        {"ftp://127.0.0.1", OpcUa_BadInvalidArgument},
        {"opc.tcp://127.0.0.1:", OpcUa_BadSyntaxError},
    };
    for (const auto& c : cases) {
        OpcUa_Socket socket = nullptr;
        EXPECT_EQ(createClient(manager.get(), c.url, recorder, &socket), c.expected) << c.url;
        EXPECT_EQ(socket, nullptr) << c.url;
        EXPECT_EQ(createServer(manager.get(), c.url, recorder, &socket), c.expected) << c.url;
        EXPECT_EQ(socket, nullptr) << c.url;
    }
    // Port 0 is a listener's any free port, but nowhere to connect to.
    OpcUa_Socket socket = nullptr;
    EXPECT_EQ(createClient(manager.get(), "opc.tcp://127.0.0.1:0", recorder, &socket), OpcUa_BadSyntaxError);
    EXPECT_EQ(socket, nullptr);
    // The refusals took no socket: both places are still free.
    RawListener listener;
    OpcUa_Socket server = nullptr;
    OpcUa_Socket client = nullptr;
    EXPECT_EQ(createServer(manager.get(), localUrl(0), recorder, &server), OpcUa_Good);
    EXPECT_EQ(createClient(manager.get(), listener.url(), recorder, &client), OpcUa_Good);
}

// The largest manager has a place for owners in every element but the
// signal socket's, whichever way it was asked for.
TEST(SocketManager, LargestManagerTakesEveryPlaceButTheSignalSockets)
{
    for (OpcUa_UInt32 count : {kUsable, OPCUA_P_SOCKETMANAGER_MAX_SOCKET_COUNT}) {
        SocketRecorder recorder;
        ManagerGuard manager(count);
        ASSERT_EQ(manager.status(), OpcUa_Good);
        for (OpcUa_UInt32 i = 0; i < kUsable; ++i) {
            OpcUa_Socket socket = nullptr;
            ASSERT_EQ(createServer(manager.get(), localUrl(0), recorder, &socket), OpcUa_Good) << i;
        }
        OpcUa_Socket refused = nullptr;
        EXPECT_EQ(createServer(manager.get(), localUrl(0), recorder, &refused), OpcUa_BadMaxConnectionsReached);
        EXPECT_EQ(createClient(manager.get(), localUrl(1), recorder, &refused), OpcUa_BadMaxConnectionsReached);
    }
}

// A manager keeps to half of the process's descriptors, so that its
// sockets cannot take what the rest of the process needs: under a low soft
// limit the largest one holds fewer elements than asked. The network's
// start-up raises a low soft limit as far as the hard limit allows.
TEST(SocketManager, KeepsToHalfOfTheProcessDescriptors)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 400;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    {
        ManagerGuard manager(kUsable);
        EXPECT_EQ(manager.status(), OpcUa_Good);
        if (manager.get() != nullptr)
            EXPECT_EQ(static_cast<OpcUa_InternalSocketManager*>(manager.get())->uintMaxSockets, 200u);
    }
    EXPECT_EQ(OpcUa_P_Socket_InitializeNetwork(), OpcUa_Good);
    rlimit raised{};
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
    EXPECT_EQ(raised.rlim_cur, saved.rlim_max == RLIM_INFINITY
                                   ? rlim_t(OPCUA_P_RAWSOCKET_DESCRIPTOR_WISH)
                                   : std::min<rlim_t>(saved.rlim_max, OPCUA_P_RAWSOCKET_DESCRIPTOR_WISH));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

TEST(SocketManager, FullManagerRefusesOneMoreSocket)
{
    SocketRecorder recorder;
    ManagerGuard manager(2);
    ASSERT_EQ(manager.status(), OpcUa_Good);
    RawListener listener;
    ASSERT_TRUE(listener.isOpen());

    OpcUa_Socket server = nullptr;
    OpcUa_Socket client = nullptr;
    OpcUa_Socket third = nullptr;
    ASSERT_EQ(createServer(manager.get(), localUrl(0), recorder, &server), OpcUa_Good);
    ASSERT_EQ(createClient(manager.get(), listener.url(), recorder, &client), OpcUa_Good);
    EXPECT_EQ(createClient(manager.get(), listener.url(), recorder, &third), 0x80B70000u);
    EXPECT_EQ(third, nullptr);
}

// With no free place, an incoming connection is accepted and closed at once,
// and the listener's owner hears nothing of it.
TEST(SocketManager, FullManagerClosesIncomingConnection)
{
    SocketRecorder recorder;
    ManagerGuard manager(1);
    ASSERT_EQ(manager.status(), OpcUa_Good);
    OpcUa_Socket server = nullptr;
    ASSERT_EQ(createServer(manager.get(), localUrl(0), recorder, &server), OpcUa_Good);
    ASSERT_NE(listenerPort(server), 0);

    RawConnection connection = RawConnection::connectTo(listenerPort(server));
    ASSERT_TRUE(connection.isOpen());
    EXPECT_TRUE(connection.waitForClose());
    EXPECT_EQ(recorder.count(nullptr, OPCUA_SOCKET_ACCEPT_EVENT), 0u);
}

// A closed socket's place is free again once the network thread has closed
// its descriptor.
TEST(SocketManager, ClosedSocketFreesItsPlace)
{
    SocketRecorder recorder;
    ManagerGuard manager(1);
    ASSERT_EQ(manager.status(), OpcUa_Good);
    OpcUa_Socket server = nullptr;
    ASSERT_EQ(createServer(manager.get(), localUrl(0), recorder, &server), OpcUa_Good);
    ASSERT_EQ(OpcUa_P_Socket_Close(server), OpcUa_Good);

    OpcUa_StatusCode status = OpcUa_Bad;
    kelvo::waitUntil([&] {
        status = createServer(manager.get(), localUrl(0), recorder, &server);
        return status != OpcUa_BadMaxConnectionsReached;
    });
    EXPECT_EQ(status, OpcUa_Good);
}

// A socket a writer holds keeps its record and its manager past their
// ends: closed, its place is not taken again before the release; held
// across the manager's Delete, it fails writes and reads instead of
// reaching freed memory, and the last release frees the manager (the
// sanitizer runs would tell a leak or a use after the free).
TEST(SocketManager, AHeldSocketOutlivesItsCloseAndItsManager)
{
    SocketRecorder recorder;
    ManagerGuard manager(1);
    ASSERT_EQ(manager.status(), OpcUa_Good);
    RawListener listener;
    OpcUa_Socket client = nullptr;
    ASSERT_EQ(createClient(manager.get(), listener.url(), recorder, &client), OpcUa_Good);
    ASSERT_EQ(OpcUa_P_Socket_Hold(client), OpcUa_Good);
    ASSERT_EQ(OpcUa_P_Socket_Close(client), OpcUa_Good);
    ASSERT_TRUE(kelvo::waitUntil([&] { return OpcUa_P_Socket_GetDescriptor(client) == OPCUA_P_SOCKET_INVALID; }));
    EXPECT_EQ(OpcUa_P_Socket_Hold(client), OpcUa_BadDisconnect);
    OpcUa_Socket other = nullptr;
    EXPECT_EQ(createClient(manager.get(), listener.url(), recorder, &other), OpcUa_BadMaxConnectionsReached);
    OpcUa_P_Socket_Release(client);
    ASSERT_EQ(createClient(manager.get(), listener.url(), recorder, &other), OpcUa_Good);
    EXPECT_EQ(other, client);

    ASSERT_EQ(OpcUa_P_Socket_Hold(other), OpcUa_Good);
    manager.remove();
    const OpcUa_Byte byte = 'x';
    EXPECT_EQ(OpcUa_P_Socket_Write(other, &byte, 1, OpcUa_False), -1);
    OpcUa_Byte buffer[4];
    OpcUa_UInt32 read = 0;
    EXPECT_EQ(OpcUa_P_Socket_Read(other, buffer, sizeof buffer, &read), OpcUa_BadDisconnect);
    EXPECT_EQ(OpcUa_P_Socket_Hold(other), OpcUa_BadDisconnect);
    OpcUa_P_Socket_Release(other);
}

// A record a writer still holds after its socket closed is no free place,
// though no longer in use: a connection that comes while it is the only one
// left waits in the backlog of a manager that awaits handshakes, and is
// accepted once the writer lets go, never accepted and closed at once.
TEST(SocketManager, AConnectionWaitsForThePlaceAWriterStillHolds)
{
    SocketRecorder recorder;
    recorder.drainEveryRead();
    ManagerGuard manager(3);
    ASSERT_EQ(manager.status(), OpcUa_Good);
    ASSERT_EQ(OpcUa_P_SocketManager_SetHandshakeTimeout(manager.get(), 600000), OpcUa_Good);
    OpcUa_Socket server = nullptr;
    ASSERT_EQ(createServer(manager.get(), localUrl(0), recorder, &server), OpcUa_Good);
    RawConnection first = RawConnection::connectTo(listenerPort(server));
    SocketEvent held;
    ASSERT_TRUE(recorder.waitForEvent(nullptr, OPCUA_SOCKET_ACCEPT_EVENT, &held));
    RawConnection second = RawConnection::connectTo(listenerPort(server));
    SocketEvent busy;
    ASSERT_TRUE(recorder.waitForEvent(nullptr, OPCUA_SOCKET_ACCEPT_EVENT, &busy, 2));
    // Neither gives way to the newcomer: the test is about the held place.
    ASSERT_EQ(OpcUa_P_Socket_SetEstablished(busy.socket), OpcUa_Good);
    ASSERT_EQ(OpcUa_P_Socket_Hold(held.socket), OpcUa_Good);
    ASSERT_EQ(OpcUa_P_Socket_Close(held.socket), OpcUa_Good);
    ASSERT_TRUE(kelvo::waitUntil([&] { return OpcUa_P_Socket_GetDescriptor(held.socket) == OPCUA_P_SOCKET_INVALID; }));

    RawConnection newcomer = RawConnection::connectTo(listenerPort(server));
    ASSERT_TRUE(newcomer.isOpen());
    // A pass of the loop after the newcomer's connect: it would have
    // accepted the newcomer first.
    ASSERT_TRUE(second.sendAll("x"));
    ASSERT_TRUE(recorder.waitForBytes(busy.socket, 1));
    pollfd descriptor{newcomer.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&descriptor, 1, 0), 0) << "the newcomer was closed";
    EXPECT_EQ(recorder.count(nullptr, OPCUA_SOCKET_ACCEPT_EVENT), 2u);

    OpcUa_P_Socket_Release(held.socket);
    SocketEvent accepted;
    ASSERT_TRUE(recorder.waitForEvent(nullptr, OPCUA_SOCKET_ACCEPT_EVENT, &accepted, 3));
    ASSERT_TRUE(newcomer.sendAll("y"));
    EXPECT_TRUE(recorder.waitForBytes(accepted.socket, 1));
    EXPECT_EQ(recorder.received(accepted.socket), "y");
}

// Delete stops the network thread first (waiting for a callback that is
// still running), then tells every open socket's owner CLOSE on the calling
// thread; a socket its owner had closed already gets nothing.
TEST(SocketManager, DeleteWaitsForTheThreadAndClosesEveryOpenSocket)
{
    SocketRecorder recorder;
    ManagerGuard manager(10);
    ASSERT_EQ(manager.status(), OpcUa_Good);
    RawListener listener;
    OpcUa_Socket server = nullptr;
    OpcUa_Socket client = nullptr;
    OpcUa_Socket closed = nullptr;
    ASSERT_EQ(createServer(manager.get(), localUrl(0), recorder, &server), OpcUa_Good);
    ASSERT_EQ(createClient(manager.get(), listener.url(), recorder, &client), OpcUa_Good);
    ASSERT_EQ(createClient(manager.get(), listener.url(), recorder, &closed), OpcUa_Good);
    RawConnection clientPeer = listener.accept();
    RawConnection closedPeer = listener.accept();
    RawConnection incoming = RawConnection::connectTo(listenerPort(server));
    SocketEvent accepted;
    ASSERT_TRUE(recorder.waitForEvent(nullptr, OPCUA_SOCKET_ACCEPT_EVENT, &accepted));
    ASSERT_TRUE(recorder.waitForEvent(client, OPCUA_SOCKET_CONNECT_EVENT));
    ASSERT_TRUE(recorder.waitForEvent(closed, OPCUA_SOCKET_CONNECT_EVENT));
    ASSERT_EQ(OpcUa_P_Socket_Close(closed), OpcUa_Good);

    // A READ whose owner is still busy when Delete is called.
    std::atomic<bool> callbackStarted{false};
    std::atomic<bool> callbackFinished{false};
    recorder.setHook([&](SocketRecorder&, const SocketEvent& event) {
        if (event.event == OPCUA_SOCKET_READ_EVENT && event.socket == accepted.socket) {
            callbackStarted = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            callbackFinished = true;
        }
    });
    ASSERT_TRUE(incoming.sendAll("x"));
    ASSERT_TRUE(kelvo::waitUntil([&] { return callbackStarted.load(); }));

    const std::size_t before = recorder.events().size();
    manager.remove();
    EXPECT_TRUE(callbackFinished);

    std::vector<SocketEvent> after = recorder.events();
    after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before));
    std::vector<OpcUa_Socket> closedSockets;
    for (const SocketEvent& event : after) {
        if (event.event == OPCUA_SOCKET_READ_EVENT)
            continue; // the busy callback finishing
        EXPECT_EQ(event.event, OPCUA_SOCKET_CLOSE_EVENT);
        EXPECT_EQ(event.thread, std::this_thread::get_id());
        closedSockets.push_back(event.socket);
    }
    EXPECT_EQ(closedSockets, (std::vector<OpcUa_Socket>{server, client, accepted.socket}));

    // All descriptors are closed: the peers see the end of their streams.
    EXPECT_TRUE(clientPeer.waitForClose());
    EXPECT_TRUE(incoming.waitForClose());
    EXPECT_EQ(RawConnection::connectTo(accepted.port).isOpen(), false);
}

// An interrupt wakes the loop at once; the loop run by hand serves one pass.
TEST(SocketManager, ServeLoopRunsOnePassOnTheCallingThread)
{
    ManagerGuard manager(1);
    ASSERT_EQ(manager.status(), OpcUa_Good);
    EXPECT_EQ(OpcUa_P_SocketManager_SignalEvent(manager.get(), OPCUA_SOCKET_RENEWLOOP_EVENT, OpcUa_True),
              OpcUa_Good);
    const OpcUa_StatusCode status = OpcUa_P_SocketManager_ServeLoop(manager.get(), 0, OpcUa_True);
    EXPECT_TRUE(status == OpcUa_Good || status == OpcUa_GoodCallAgain) << std::hex << status;
}

} // namespace
