// The UA TCP listener with raw TCP clients of the test: the Hello and its
// Acknowledge, the connection table behind it, request events and the
// owner's answers, responses, closing and the idle drop.
#include "helloflood.h"
#include "opcua_p_socket_internal.h"
#include "opcua_p_socketmanager.h"
#include "opcua_tcplistener.h"
#include "opcua_tcpstream.h"
#include "rawpeer.h"
#include "tcp_fixture.h"
#include "tcpwire.h"
#include "transport_events.h"

#include <chrono>
#include <poll.h>
#include <thread>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace kelvo;

constexpr int kOpen = OpcUa_ListenerEvent_Open;
constexpr int kClose = OpcUa_ListenerEvent_Close;
constexpr int kOpened = OpcUa_ListenerEvent_ChannelOpened;
constexpr int kClosed = OpcUa_ListenerEvent_ChannelClosed;
constexpr int kRequest = OpcUa_ListenerEvent_Request;
constexpr int kPartial = OpcUa_ListenerEvent_RequestPartial;
constexpr int kAbort = OpcUa_ListenerEvent_RequestAbort;

class TcpListenerTest : public TcpTest
{
protected:
    void SetUp() override
    {
        TcpTest::SetUp();
        ASSERT_EQ(OpcUa_TcpListener_Create(nullptr, nullptr, nullptr, &m_listener), OpcUa_Good);
    }
    void TearDown() override
    {
        if (m_listener != nullptr)
            OpcUa_Listener_Close(m_listener);
        OpcUa_Listener_Delete(&m_listener);
        EXPECT_EQ(m_listener, nullptr);
        TcpTest::TearDown();
    }

    OpcUa_TcpListener* record() const { return static_cast<OpcUa_TcpListener*>(m_listener->Handle); }

    OpcUa_StatusCode open(const char* url = "opc.tcp://127.0.0.1:0")
    {
        return OpcUa_Listener_Open(m_listener, reinterpret_cast<OpcUa_String*>(const_cast<char*>(url)),
                                   TransportEvents::listenerCallback, &m_events);
    }

    std::uint16_t port() const
    {
        OpcUa_Mutex_Lock(record()->Mutex);
        auto* socket = static_cast<OpcUa_InternalSocket*>(record()->Socket);
        const std::uint16_t value = socket != nullptr ? socket->usPort : 0;
        OpcUa_Mutex_Unlock(record()->Mutex);
        return value;
    }

    std::string url() const { return localUrl(port()); }

    // The descriptor of the listener's end of a connection.
    int serverDescriptor(OpcUa_UInt32 connectionId) const
    {
        OpcUa_Mutex_Lock(record()->Mutex);
        OpcUa_TcpListener_Connection* connection = nullptr;
        OpcUa_TcpListener_ConnectionManager_GetConnectionByHandle(record()->ConnectionManager, connectionId, &connection);
        const int descriptor =
            connection != nullptr ? static_cast<OpcUa_InternalSocket*>(connection->Socket)->rawSocket : -1;
        OpcUa_Mutex_Unlock(record()->Mutex);
        return descriptor;
    }

    // A raw client whose Hello was answered; its Acknowledge in *ack, the
    // id the owner heard of in *connection.
    RawConnection connectClient(const Limits& offered = Limits{}, std::string* ack = nullptr,
                                OpcUa_UInt32* connection = nullptr)
    {
        RawConnection client = RawConnection::connectTo(port());
        EXPECT_TRUE(client.isOpen());
        EXPECT_TRUE(client.sendAll(hello(offered, url())));
        std::string answer;
        EXPECT_TRUE(receiveMessage(client, answer));
        EXPECT_EQ(answer.substr(0, 4), "ACKF");
        if (ack)
            *ack = answer;
        ++m_acknowledged;
        TransportEvent opened;
        if (connection) {
            EXPECT_TRUE(m_events.waitFor(kOpened, &opened, m_acknowledged));
            *connection = opened.connection;
        }
        return client;
    }

    RawConnection connectClient(OpcUa_UInt32* connection) { return connectClient(Limits{}, nullptr, connection); }

    // Connections that each sent a request since their Hello: never the ones
    // that give way to a newcomer.
    std::vector<RawConnection> busyConnections(std::size_t count)
    {
        std::vector<RawConnection> clients;
        for (std::size_t i = 0; i < count; ++i) {
            clients.push_back(connectClient());
            EXPECT_TRUE(clients.back().sendAll(chunk("MSG", 'F', "busy")));
        }
        m_requests += count;
        EXPECT_TRUE(m_events.waitFor(kRequest, nullptr, m_requests));
        return clients;
    }

    // Connections a flood holds at most: the listener's sockets and a few
    // more waiting in its backlog.
    std::size_t floodRoom() const { return socketCount() + kFloodBeyondRoom; }

    // Connections whose chunk begun waits for its rest.
    std::size_t connectionsMidChunk() const
    {
        std::size_t count = 0;
        OpcUa_Mutex_Lock(record()->Mutex);
        for (const OpcUa_TcpListener_Connection& connection : record()->ConnectionManager->Connections)
            count += connection.bUsed && connection.pInputStream != nullptr ? 1 : 0;
        OpcUa_Mutex_Unlock(record()->Mutex);
        return count;
    }

    // Sockets the listener's manager holds, the listening one included.
    OpcUa_UInt32 socketCount() const
    {
        return static_cast<OpcUa_InternalSocketManager*>(record()->SocketManager)->uintMaxSockets - 1;
    }

    // How many sockets the manager has closed so far to make room for a new
    // connection. Under a flood the trace grows fast: each call reads only
    // the whole lines added since the last.
    std::size_t evictions()
    {
        std::ifstream file(traceFile());
        file.seekg(std::streamoff(m_traceRead));
        std::string line;
        while (std::getline(file, line) && !file.eof()) {
            m_traceRead += line.size() + 1;
            m_evictions += line.find("not yet introduced makes room") != std::string::npos ? 1 : 0;
        }
        return m_evictions;
    }

    // Sockets of the listener's manager in use, the listening one included.
    OpcUa_UInt32 socketsInUse() const
    {
        auto* manager = static_cast<OpcUa_InternalSocketManager*>(record()->SocketManager);
        OpcUa_UInt32 count = 0;
        OpcUa_P_Mutex_LockImp(manager->pMutex);
        for (OpcUa_UInt32 i = 1; i < manager->uintMaxSockets; ++i)
            count += manager->pSockets[i].bSocketIsInUse ? 1 : 0;
        OpcUa_P_Mutex_UnlockImp(manager->pMutex);
        return count;
    }

    // Accepted sockets of the listener's manager whose peers' bytes the
    // listener has read, with none waiting unread.
    OpcUa_UInt32 socketsRead() const
    {
        auto* manager = static_cast<OpcUa_InternalSocketManager*>(record()->SocketManager);
        OpcUa_UInt32 count = 0;
        OpcUa_P_Mutex_LockImp(manager->pMutex);
        for (OpcUa_UInt32 i = 1; i < manager->uintMaxSockets; ++i) {
            const OpcUa_InternalSocket& socket = manager->pSockets[i];
            int waiting = 0;
            count += socket.bSocketIsInUse && socket.bPeerSpoke && ::ioctl(socket.rawSocket, FIONREAD, &waiting) == 0 &&
                             waiting == 0
                         ? 1
                         : 0;
        }
        OpcUa_P_Mutex_UnlockImp(manager->pMutex);
        return count;
    }

    // Whether the endpoint has sent anything, or closed, on the connection.
    static bool heardFrom(RawConnection& client)
    {
        pollfd descriptor{client.fd(), POLLIN, 0};
        return ::poll(&descriptor, 1, 0) == 1;
    }

    static std::size_t heardFrom(std::vector<RawConnection>& clients)
    {
        std::size_t count = 0;
        for (RawConnection& client : clients)
            count += heardFrom(client) ? 1 : 0;
        return count;
    }

    // How many of the clients were refused past the limit with an Error
    // message saying so before their connections closed.
    static int toldWhy(std::vector<RawConnection>& clients)
    {
        int told = 0;
        for (RawConnection& client : clients) {
            std::string answer;
            told += receiveUntilClose(client, answer) && answer.size() >= 12 && answer.substr(0, 4) == "ERRF" &&
                            readUInt32(answer, 8) == OpcUa_BadTcpNotEnoughResources
                        ? 1
                        : 0;
        }
        return told;
    }

    OpcUa_UInt32 connectionCount() const
    {
        OpcUa_UInt32 count = 0;
        EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_GetConnectionCount(record()->ConnectionManager, &count),
                  OpcUa_Good);
        return count;
    }

    // A response stream for the connection with the bytes attached, as the
    // secure listener writes it.
    OpcUa_OutputStream* response(OpcUa_UInt32 connection, const std::string& bytes)
    {
        OpcUa_InputStream* request = nullptr;
        OpcUa_OutputStream* stream = nullptr;
        EXPECT_EQ(OpcUa_Listener_BeginSendResponse(m_listener, OPCUA_TCPLISTENER_HANDLE(connection), &request, &stream),
                  OpcUa_Good);
        if (stream == nullptr)
            return nullptr;
        EXPECT_EQ(attachBytes(stream, bytes), OpcUa_Good);
        return stream;
    }

    // As the owner: an OpenSecureChannel chunk is answered with one that
    // opens a channel, which ends the handshake deadline.
    void answerOpen(const TransportEvent& event, OpcUa_InputStream** request)
    {
        OpcUa_OutputStream* stream = nullptr;
        if (event.event == kRequest && event.chunk.compare(0, 3, "OPN") == 0 &&
            OpcUa_Listener_BeginSendResponse(m_listener, OPCUA_TCPLISTENER_HANDLE(event.connection), request,
                                             &stream) == OpcUa_Good) {
            EXPECT_EQ(attachBytes(stream, chunk("OPN", 'F', "opened")), OpcUa_Good);
            EXPECT_EQ(OpcUa_Listener_EndSendResponse(m_listener, OpcUa_Good, &stream), OpcUa_Good);
        }
    }

    OpcUa_Listener* m_listener = nullptr;
    TransportEvents m_events;
    std::size_t m_acknowledged = 0;
    std::size_t m_requests = 0;
    std::size_t m_traceRead = 0;
    std::size_t m_evictions = 0;
};

// Holds the network thread inside the owner's event for a chunk of its own
// until the test lets it go, so that what the test sends meanwhile arrives
// at once.
class NetworkThreadGate
{
public:
    static std::string chunkToHold() { return chunk("MSG", 'F', "hold"); }

    // The hook for the listener's events.
    OpcUa_StatusCode onEvent(const TransportEvent& event)
    {
        if (event.event != kRequest || event.chunk != chunkToHold())
            return OpcUa_Good;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, kSocketWait, [this] { return m_released; });
        return OpcUa_Good;
    }
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kSocketWait, [this] { return m_held; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
};

TEST_F(TcpListenerTest, OpenRaisesOpenAndRefusesASecondOpen)
{
    ASSERT_EQ(open(), OpcUa_Good);
    EXPECT_EQ(m_events.count(kOpen), 1u);
    EXPECT_NE(port(), 0);
    EXPECT_EQ(open(), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Listener_Close(m_listener), OpcUa_Good);
    EXPECT_EQ(m_events.count(kClose), 1u);
    // Open after Close opens again.
    ASSERT_EQ(open(), OpcUa_Good);
    RawConnection client = connectClient();
    EXPECT_TRUE(m_events.waitFor(kOpened));
}

TEST_F(TcpListenerTest, AFailedOpenClosesTheListenerAgain)
{
    EXPECT_EQ(open("https://127.0.0.1:0"), OpcUa_BadNotSupported);
    EXPECT_EQ(m_events.count(kOpen), 0u);
    EXPECT_EQ(m_events.count(kClose), 1u);
    EXPECT_TRUE(traced("OpcUa_TcpListener_Open: Failed to create listen socket!\n"));
    EXPECT_EQ(open(), OpcUa_Good);
}

// What the Acknowledge answers to the sizes and limits a Hello offers, each
// direction on its own: the endpoint sends in chunks no larger than the
// client receives and holds its responses to the client's limits; it
// receives in chunks no larger than the client sends and states its own
// request limits whatever the Hello asks: the message size of the transport
// or of the decoder, and the chunks of its receive buffer that size needs.
// Both its buffers take the smaller of the Hello's, so that chunks fit
// however a client reads the Acknowledge's two sizes.
TEST_F(TcpListenerTest, AHelloIsAnsweredWithTheAgreedSizesAndLimits)
{
    const struct
    {
        const char* name;
        std::int32_t configuredChunkSize;
        std::int32_t configuredChunks;
        std::int32_t configuredMessageSize; // the transport's
        std::int32_t decoderMessageSize;
        Limits offered;
        Limits answered;
    } cases[] = {
        {"no limits asked", -1, -1, -1, -1, {0, 65536, 65536, 0, 0}, {0, 65536, 65536, 16777216, 257}},
        {"small receive, large send buffer", -1, -1, -1, -1, {0, 8192, 65536, 0, 0}, {0, 8192, 8192, 16777216, 2081}},
        {"large receive, small send buffer", -1, -1, -1, -1, {0, 65536, 8192, 0, 0}, {0, 8192, 8192, 16777216, 2081}},
        {"sizes clamped to the minimum and the chunk size", -1, -1, -1, -1, {0, 1000, 1000000, 0, 0},
         {0, 8192, 8192, 16777216, 2081}},
        {"one size clamped to the chunk size", -1, -1, -1, -1, {0, 1000000, 32768, 0, 0},
         {0, 32768, 32768, 16777216, 515}},
        {"protocol version echoed, the client's limits kept for responses", -1, -1, -1, -1,
         {3, 65536, 65536, 20000000, 7}, {3, 65536, 65536, 16777216, 257}},
        {"a chunk limit of one", -1, -1, -1, -1, {0, 65536, 65536, 0, 1}, {0, 65536, 65536, 16777216, 257}},
        {"configured chunk limit", -1, 10, -1, -1, {0, 65536, 65536, 1000, 0}, {0, 65536, 65536, 16777216, 10}},
        {"configured chunk limit above what the message size needs", -1, 1000, -1, -1, {0, 65536, 65536, 1000, 5},
         {0, 65536, 65536, 16777216, 257}},
        {"smaller configured chunk size", 16384, -1, -1, -1, {0, 65536, 20000, 1000, 0},
         {0, 16384, 16384, 16777216, 1033}},
        {"smaller transport message size", -1, -1, 1048576, -1, {0, 65536, 65536, 0, 0}, {0, 65536, 65536, 1048576, 17}},
        {"smaller decoder message size", -1, -1, -1, 1048576, {0, 65536, 65536, 2000000, 0},
         {0, 65536, 65536, 1048576, 17}},
    };
    std::size_t opened = 0;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Configured while no network thread runs: a new one starts with Open.
        OpcUa_Listener_Close(m_listener);
        reconfigure([&](OpcUa_ProxyStub_Configuration& c) {
            c.iTcpListener_DefaultChunkSize = entry.configuredChunkSize;
            c.iTcpTransport_MaxChunkCount = entry.configuredChunks;
            c.iTcpTransport_MaxMessageLength = entry.configuredMessageSize;
            c.iSerializer_MaxMessageSize = entry.decoderMessageSize;
        });
        ASSERT_EQ(open(), OpcUa_Good);
        std::string ack;
        RawConnection client = connectClient(entry.offered, &ack);
        ASSERT_EQ(ack.size(), 28u);
        EXPECT_EQ(readUInt32(ack, 4), 28u);
        const Limits answered = parseLimits(ack);
        EXPECT_EQ(answered.protocolVersion, entry.answered.protocolVersion);
        EXPECT_EQ(answered.receiveBufferSize, entry.answered.receiveBufferSize);
        EXPECT_EQ(answered.sendBufferSize, entry.answered.sendBufferSize);
        EXPECT_EQ(answered.maxMessageSize, entry.answered.maxMessageSize);
        EXPECT_EQ(answered.maxChunkCount, entry.answered.maxChunkCount);
        // Of the Acknowledge's sizes, the directions can never be swapped.
        EXPECT_LE(answered.sendBufferSize, std::max(entry.offered.receiveBufferSize, 8192u));
        EXPECT_LE(answered.receiveBufferSize, std::max(entry.offered.sendBufferSize, 8192u));
        TransportEvent event;
        ASSERT_TRUE(m_events.waitFor(kOpened, &event, ++opened));
        OpcUa_UInt32 size = 0;
        EXPECT_EQ(OpcUa_Listener_GetReceiveBufferSize(m_listener, OPCUA_TCPLISTENER_HANDLE(event.connection), &size),
                  OpcUa_Good);
        EXPECT_EQ(size, entry.answered.receiveBufferSize);
        // Responses go in the Acknowledge's send chunk size and keep to the
        // limits of the Hello.
        OpcUa_InputStream* request = nullptr;
        OpcUa_OutputStream* stream = nullptr;
        ASSERT_EQ(OpcUa_Listener_BeginSendResponse(m_listener, OPCUA_TCPLISTENER_HANDLE(event.connection), &request,
                                                   &stream),
                  OpcUa_Good);
        const auto* output = static_cast<const OpcUa_TcpOutputStream*>(stream->Handle);
        EXPECT_EQ(output->BufferSize, entry.answered.sendBufferSize);
        EXPECT_EQ(output->MaxNoOfFlushes, entry.offered.maxChunkCount);
        EXPECT_EQ(output->MaxMessageSize, entry.offered.maxMessageSize);
        EXPECT_EQ(OpcUa_Listener_AbortSendResponse(m_listener, OpcUa_Good, nullptr, &stream), OpcUa_Good);
    }
    EXPECT_TRUE(traced("Requested: PV:0 SB:1000000 RB:1000 MMS:0 MCC:0\n"));
    EXPECT_TRUE(traced("Set:            SB:8192 RB:8192 MMS:16777216 MCC:2081\n"));
}

TEST_F(TcpListenerTest, ConnectionsAreNamedBySlotAndVersion)
{
    ASSERT_EQ(open(), OpcUa_Good);
    TransportEvent opened;
    RawConnection first = connectClient(&opened.connection);
    EXPECT_EQ(opened.connection, 0x00010000u);
    OpcUa_String peer;
    OpcUa_String_Initialize(&peer);
    ASSERT_EQ(OpcUa_Listener_GetPeerInfo(m_listener, OPCUA_TCPLISTENER_HANDLE(opened.connection), &peer), OpcUa_Good);
    EXPECT_EQ(std::string(OpcUa_String_GetRawString(&peer)), "127.0.0.1:" + std::to_string(first.localPort()));
    OpcUa_String_Clear(&peer);
    EXPECT_TRUE(traced("Transport connection from 127.0.0.1:" + std::to_string(first.localPort()) + " accepted"));

    // Lost, the connection's slot serves the next one under a new version;
    // the old handle finds nothing.
    first.close();
    TransportEvent closed;
    ASSERT_TRUE(m_events.waitFor(kClosed, &closed));
    EXPECT_EQ(closed.connection, 0x00010000u);
    RawConnection second = connectClient();
    ASSERT_TRUE(m_events.waitFor(kOpened, &opened, 2));
    EXPECT_EQ(opened.connection, 0x00020000u);
    OpcUa_UInt32 size = 1;
    EXPECT_EQ(OpcUa_Listener_GetReceiveBufferSize(m_listener, OPCUA_TCPLISTENER_HANDLE(0x00010000u), &size),
              OpcUa_BadNotFound);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(OpcUa_Listener_GetPeerInfo(m_listener, OPCUA_TCPLISTENER_HANDLE(0x00010000u), &peer), OpcUa_BadNotFound);
}

TEST_F(TcpListenerTest, ASecondHelloRemovesTheConnectionSilently)
{
    ASSERT_EQ(open(), OpcUa_Good);
    TransportEvent opened;
    RawConnection client = connectClient(&opened.connection);
    ASSERT_TRUE(client.sendAll(hello(Limits{}, url())));
    // The connection goes without an event; the socket stays until it
    // sends anything but a Hello.
    for (int wait = 0; wait < 400 && connectionCount() != 0; ++wait)
        OpcUa_Thread_Sleep(25);
    EXPECT_EQ(connectionCount(), 0u);
    EXPECT_TRUE(traced("OpcUa_TcpListener_ProcessHelloMessage: Connection for socket"));
    EXPECT_TRUE(traced("already present!\n"));
    EXPECT_EQ(m_events.count(kClosed), 0u);
    OpcUa_InputStream* request = nullptr;
    OpcUa_OutputStream* stream = nullptr;
    EXPECT_EQ(OpcUa_Listener_BeginSendResponse(m_listener, OPCUA_TCPLISTENER_HANDLE(opened.connection), &request,
                                               &stream),
              OpcUa_BadNotFound);
    ASSERT_TRUE(client.sendAll(chunk("MSG", 'F', "orphan")));
    EXPECT_TRUE(client.waitForClose());
    EXPECT_TRUE(traced("Received request for nonexisting connection!\n"));
    EXPECT_EQ(m_events.count(kRequest), 0u);
}

// A full table makes room for a newcomer: the oldest connection that its
// owner has not answered yet (no secure channel was opened on it) is closed.
// A connection the owner answered keeps its place.
TEST_F(TcpListenerTest, AFullTableMakesRoomByClosingTheOldestUnansweredConnection)
{
    ASSERT_EQ(open(), OpcUa_Good);
    std::vector<RawConnection> clients;
    OpcUa_UInt32 answered = 0;
    clients.push_back(connectClient(&answered));
    for (int i = 1; i < 50; ++i)
        clients.push_back(connectClient());
    ASSERT_TRUE(m_events.waitFor(kOpened, nullptr, 50));
    EXPECT_EQ(connectionCount(), 50u);
    const std::string opened = chunk("OPN", 'F', "opened");
    OpcUa_OutputStream* stream = response(answered, opened);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(OpcUa_Listener_EndSendResponse(m_listener, OpcUa_Good, &stream), OpcUa_Good);
    std::string got;
    ASSERT_TRUE(clients.front().receiveExactly(got, opened.size()));

    // Only a connection silent for a while after its Hello gives way, not a
    // client about to send its OpenSecureChannel.
    std::this_thread::sleep_for(std::chrono::milliseconds(OPCUA_TCPLISTENER_SILENT_AFTER_HELLO));
    for (std::size_t evicted = 1; evicted <= 2; ++evicted) {
        clients.push_back(connectClient());
        EXPECT_TRUE(clients[evicted].waitForClose()) << evicted;
        EXPECT_TRUE(m_events.waitFor(kClosed, nullptr, evicted));
        EXPECT_TRUE(m_events.waitFor(kOpened, nullptr, 50 + evicted));
        EXPECT_EQ(connectionCount(), 50u);
    }
    const std::string still = chunk("MSG", 'F', "still here");
    stream = response(answered, still);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(OpcUa_Listener_EndSendResponse(m_listener, OpcUa_Good, &stream), OpcUa_Good);
    got.clear();
    ASSERT_TRUE(clients.front().receiveExactly(got, still.size()));
    EXPECT_EQ(got, still);
}

// The quarter second a connection may stay silent before it gives way to a
// newcomer counts from its Hello, not from its connect: a client whose Hello
// comes 400 ms after its connect keeps the place its Acknowledge gave it
// when the next client follows at once.
TEST_F(TcpListenerTest, ASilenceThatGivesWayCountsFromTheHello)
{
    ASSERT_EQ(open(), OpcUa_Good);
    NetworkThreadGate gate;
    m_events.setHook([&](const TransportEvent& event, OpcUa_InputStream**) { return gate.onEvent(event); });
    std::vector<RawConnection> busy = busyConnections(OPCUA_TCPLISTENER_MAX_CONNECTIONS - 1);
    RawConnection silent = connectClient();
    RawConnection late[] = {RawConnection::connectTo(port()), RawConnection::connectTo(port())};
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(busy.front().sendAll(NetworkThreadGate::chunkToHold()));
    ASSERT_TRUE(gate.waitUntilHeld());
    for (RawConnection& client : late)
        ASSERT_TRUE(client.sendAll(hello(Limits{}, url())));
    gate.release();

    // The first Hello takes the silent connection's place; the second finds
    // no connection silent long enough since its Hello.
    EXPECT_TRUE(silent.waitForClose());
    std::string answers[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(receiveMessage(late[i], answers[i])) << i;
    const int kept = answers[0].substr(0, 4) == "ACKF" ? 0 : 1;
    EXPECT_EQ(answers[kept].substr(0, 4), "ACKF");
    const std::string& refusal = answers[1 - kept];
    ASSERT_EQ(refusal.substr(0, 4), "ERRF");
    EXPECT_EQ(readUInt32(refusal, 8), OpcUa_BadTcpNotEnoughResources);
    EXPECT_TRUE(late[1 - kept].waitForClose());
    ASSERT_TRUE(late[kept].sendAll(chunk("MSG", 'F', "kept")));
    TransportEvent request;
    ASSERT_TRUE(m_events.waitFor(kRequest, &request, m_requests + 2));
    EXPECT_EQ(request.chunk, chunk("MSG", 'F', "kept"));
    EXPECT_EQ(connectionCount(), OpcUa_UInt32(OPCUA_TCPLISTENER_MAX_CONNECTIONS));
}

// Past the limit every client is told why: with the table full of
// connections at work, each of some hundreds of clients arriving at once
// gets an Error message with BadTcpNotEnoughResources before its connection
// closes, also the last 30, for which the listener's sockets have no place
// at first. The first ones connect, take the spare sockets and wait past
// the quarter second
// that lets a silent connection give way; then the network thread is held
// while the rest connect and all send their Hellos, as on a busy machine
// where it runs late: a client whose Hello is in is not silent, though the
// loop has not read it yet.
TEST_F(TcpListenerTest, EveryClientPastTheLimitIsToldWhy)
{
    // No handshake deadline: however slow the machine, the connections at
    // work keep their places until the crowd is answered.
    reconfigure([](OpcUa_ProxyStub_Configuration& c) { c.iTcpListener_HelloTimeout = 0; });
    ASSERT_EQ(open(), OpcUa_Good);
    NetworkThreadGate gate;
    m_events.setHook([&](const TransportEvent& event, OpcUa_InputStream**) { return gate.onEvent(event); });
    std::vector<RawConnection> busy = busyConnections(OPCUA_TCPLISTENER_MAX_CONNECTIONS);
    const std::size_t spare = socketCount() - 1 - OPCUA_TCPLISTENER_MAX_CONNECTIONS;
    std::vector<RawConnection> crowd;
    for (std::size_t i = 0; i < spare; ++i)
        crowd.push_back(RawConnection::connectTo(port()));
    ASSERT_TRUE(waitUntil([&] { return socketsInUse() == socketCount(); }));
    ASSERT_TRUE(busy.front().sendAll(NetworkThreadGate::chunkToHold()));
    ASSERT_TRUE(gate.waitUntilHeld());
    while (crowd.size() < spare + 30)
        crowd.push_back(RawConnection::connectTo(port()));
    // Ages the first ones past the silence limit: a fixed wait, since it
    // is the lower bound the case needs, not an outcome awaited.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (RawConnection& client : crowd)
        ASSERT_TRUE(client.sendAll(hello(Limits{}, url())));
    gate.release();
    EXPECT_EQ(toldWhy(crowd), int(crowd.size()));
    EXPECT_EQ(connectionCount(), OpcUa_UInt32(OPCUA_TCPLISTENER_MAX_CONNECTIONS));
    EXPECT_EQ(m_events.count(kClosed), 0u);
}

// The chunks of an unfinished message wait in the owner's memory: a message
// whose next chunk does not come within the Hello time-out is given up with
// an Error message (BadTimeout, and why) before the connection goes, and the
// owner hears of the loss. A message completed in time keeps its
// connection.
TEST_F(TcpListenerTest, AMessageWhoseChunksStopComingIsGivenUpWithAnError)
{
    // Long enough that the handshakes end in time on a busy machine.
    reconfigure([](OpcUa_ProxyStub_Configuration& c) { c.iTcpListener_HelloTimeout = 3000; });
    ASSERT_EQ(OpcUa_TcpListener_SetIdleTimeout(m_listener, 600000, 50), OpcUa_Good);
    ASSERT_EQ(open(), OpcUa_Good);
    // The owner opens a channel at each OpenSecureChannel, which ends the
    // handshake deadline.
    m_events.setHook([this](const TransportEvent& event, OpcUa_InputStream** request) {
        answerOpen(event, request);
        return OpcUa_StatusCode(OpcUa_Good);
    });
    OpcUa_UInt32 keptId = 0;
    OpcUa_UInt32 stoppedId = 0;
    RawConnection kept = connectClient(&keptId);
    RawConnection stopped = connectClient(&stoppedId);
    for (RawConnection* client : {&kept, &stopped}) {
        std::string opened;
        ASSERT_TRUE(client->sendAll(chunk("OPN", 'F', "open")));
        ASSERT_TRUE(receiveMessage(*client, opened));
        EXPECT_EQ(opened, chunk("OPN", 'F', "opened"));
    }
    ASSERT_TRUE(kept.sendAll(chunk("MSG", 'C', "1") + chunk("MSG", 'F', "2")));
    ASSERT_TRUE(stopped.sendAll(chunk("MSG", 'C', "a") + chunk("MSG", 'C', "b")));

    std::string answer;
    ASSERT_TRUE(receiveUntilClose(stopped, answer));
    const std::string reason = "The message's next chunk did not arrive in time.";
    EXPECT_EQ(answer, error(OpcUa_BadTimeout, &reason));
    TransportEvent closed;
    ASSERT_TRUE(m_events.waitFor(kClosed, &closed));
    EXPECT_EQ(closed.connection, stoppedId);
    EXPECT_TRUE(traced("OpcUa_TcpListener_ExpiryEventHandler: message on connection"));
    EXPECT_TRUE(traced("given up after 2 chunks\n"));

    // The completed message's connection outlived the deadline.
    ASSERT_TRUE(kept.sendAll(chunk("MSG", 'F', "3")));
    TransportEvent request;
    ASSERT_TRUE(m_events.waitFor(kRequest, &request, 4));
    EXPECT_EQ(request.connection, keptId);
    EXPECT_EQ(request.chunk, chunk("MSG", 'F', "3"));
    EXPECT_EQ(m_events.count(kClosed), 1u);
}

// The handshake deadline guards against peers that stay silent or trickle,
// not against the owner's own time: a connection whose OpenSecureChannel
// came whole waits past the deadline for the owner's answer (a proxy waits
// for its real server as long as it is told to) and gets it, while a
// connection silent since its Hello and one whose OpenSecureChannel stopped
// halfway, both accepted after it, still go at the deadline.
TEST_F(TcpListenerTest, AWholeOpenSecureChannelWaitsPastTheHandshakeDeadlineForTheOwnersAnswer)
{
    reconfigure([](OpcUa_ProxyStub_Configuration& c) { c.iTcpListener_HelloTimeout = 1000; });
    ASSERT_EQ(OpcUa_TcpListener_SetIdleTimeout(m_listener, 600000, 50), OpcUa_Good);
    ASSERT_EQ(open(), OpcUa_Good);
    OpcUa_UInt32 waitingId = 0;
    RawConnection waiting = connectClient(&waitingId);
    ASSERT_TRUE(waiting.sendAll(chunk("OPN", 'F', "open")));
    ASSERT_TRUE(m_events.waitFor(kRequest));
    RawConnection silent = connectClient();
    RawConnection halfway = connectClient();
    const std::string begun = chunk("OPN", 'F', "open");
    ASSERT_TRUE(halfway.sendAll(begun.substr(0, begun.size() / 2)));

    EXPECT_TRUE(silent.waitForClose());
    EXPECT_TRUE(halfway.waitForClose());
    // The network loop judged the first connection, whose deadline came
    // first, on every pass until then.
    EXPECT_FALSE(heardFrom(waiting)) << "cut at the handshake deadline";
    ASSERT_TRUE(m_events.waitFor(kClosed, nullptr, 2));
    EXPECT_EQ(m_events.count(kClosed), 2u);

    OpcUa_OutputStream* stream = response(waitingId, chunk("OPN", 'F', "opened"));
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(OpcUa_Listener_EndSendResponse(m_listener, OpcUa_Good, &stream), OpcUa_Good);
    std::string opened;
    ASSERT_TRUE(receiveMessage(waiting, opened));
    EXPECT_EQ(opened, chunk("OPN", 'F', "opened"));
}

// Bytes that came in time are not overdue for being read late: a message
// whose last chunk arrived while the network thread was held in another
// connection's event until past the deadline is served, not given up.
TEST_F(TcpListenerTest, AChunkThatCameInTimeIsServedThoughTheNetworkThreadRanLate)
{
    constexpr int kDeadline = 2000;
    reconfigure([](OpcUa_ProxyStub_Configuration& c) { c.iTcpListener_HelloTimeout = kDeadline; });
    ASSERT_EQ(OpcUa_TcpListener_SetIdleTimeout(m_listener, 600000, 50), OpcUa_Good);
    ASSERT_EQ(open(), OpcUa_Good);
    NetworkThreadGate gate;
    m_events.setHook([&](const TransportEvent& event, OpcUa_InputStream** request) {
        answerOpen(event, request);
        return gate.onEvent(event);
    });
    OpcUa_UInt32 slowId = 0;
    RawConnection slow = connectClient(&slowId);
    RawConnection holder = connectClient();
    for (RawConnection* client : {&slow, &holder}) {
        std::string opened;
        ASSERT_TRUE(client->sendAll(chunk("OPN", 'F', "open")));
        ASSERT_TRUE(receiveMessage(*client, opened));
    }
    ASSERT_TRUE(slow.sendAll(chunk("MSG", 'C', "a")));
    ASSERT_TRUE(m_events.waitFor(kPartial));
    ASSERT_TRUE(holder.sendAll(NetworkThreadGate::chunkToHold()));
    ASSERT_TRUE(gate.waitUntilHeld());
    ASSERT_TRUE(slow.sendAll(chunk("MSG", 'F', "b")));
    // The deadline passes while the thread is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(kDeadline + 500));
    gate.release();

    TransportEvent request;
    ASSERT_TRUE(m_events.waitFor(kRequest, &request, 4));
    EXPECT_EQ(request.connection, slowId);
    EXPECT_EQ(request.chunk, chunk("MSG", 'F', "b"));
    EXPECT_EQ(m_events.count(kClosed), 0u);
}

// Without a handshake deadline (iTcpListener_HelloTimeout 0) a connection
// silent since its Hello still gives way to a newcomer finding the table
// full.
TEST_F(TcpListenerTest, WithoutAHandshakeDeadlineSilentConnectionsStillGiveWay)
{
    reconfigure([](OpcUa_ProxyStub_Configuration& c) { c.iTcpListener_HelloTimeout = 0; });
    ASSERT_EQ(open(), OpcUa_Good);
    std::vector<RawConnection> clients;
    for (int i = 0; i < OPCUA_TCPLISTENER_MAX_CONNECTIONS; ++i)
        clients.push_back(connectClient());
    std::this_thread::sleep_for(std::chrono::milliseconds(OPCUA_TCPLISTENER_SILENT_AFTER_HELLO));
    RawConnection newcomer = connectClient();
    EXPECT_TRUE(clients.front().waitForClose());
    EXPECT_TRUE(m_events.waitFor(kOpened, nullptr, OPCUA_TCPLISTENER_MAX_CONNECTIONS + 1));
    EXPECT_EQ(connectionCount(), OpcUa_UInt32(OPCUA_TCPLISTENER_MAX_CONNECTIONS));
}

// A flood of connections that never speak locks no client out: with the
// table full of connections idle since their Hello and about a thousand
// silent newcomers a second for 8 s, a client's Hello is acknowledged
// (in its place an idle one goes), every time; and once the
// table is full of connections at work, each of 30 clients arriving at
// once past the limit is told why while the flood goes on.
TEST_F(TcpListenerTest, AFloodOfSilentConnectionsLocksNoClientOut)
{
    // The connections without a channel outlive the flood, however slow
    // the machine.
    reconfigure([](OpcUa_ProxyStub_Configuration& c) { c.iTcpListener_HelloTimeout = 60000; });
    ASSERT_EQ(open(), OpcUa_Good);
    std::vector<RawConnection> clients;
    for (int i = 0; i < OPCUA_TCPLISTENER_MAX_CONNECTIONS; ++i)
        clients.push_back(connectClient());
    // Lets the idle ones give way: the lower bound the case needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(OPCUA_TCPLISTENER_SILENT_AFTER_HELLO));
    ConnectionFlood flood(port(), 1000, std::chrono::seconds(8), floodRoom());
    const int kHellos = 4;
    for (int i = 1; i <= kHellos; ++i) {
        // Spread over the flood, which runs for a fixed time.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        clients.emplace_back();
        const HelloAnswer answer = timeHello(clients.back(), port(), url());
        EXPECT_EQ(answer.type(), "ACKF") << i;
        std::printf("a Hello after %zu flooding connections: acknowledged after %lld ms\n", flood.opened(),
                    static_cast<long long>(answer.took.count()));
    }
    EXPECT_TRUE(m_events.waitFor(kOpened, nullptr, OPCUA_TCPLISTENER_MAX_CONNECTIONS + kHellos));

    // The connections still there start work; those that gave way are gone.
    for (RawConnection& client : clients)
        client.sendAll(chunk("MSG", 'F', "busy"));
    ASSERT_TRUE(m_events.waitFor(kRequest, nullptr, OPCUA_TCPLISTENER_MAX_CONNECTIONS));
    std::vector<RawConnection> crowd;
    for (int i = 0; i < 30; ++i) {
        crowd.push_back(RawConnection::connectTo(port()));
        crowd.back().sendAll(hello(Limits{}, url()));
    }
    EXPECT_EQ(toldWhy(crowd), 30);
    std::printf("the crowd was answered %s the flood, after %zu flooding connections\n",
                flood.running() ? "during" : "after", flood.opened());
    EXPECT_EQ(connectionCount(), OpcUa_UInt32(OPCUA_TCPLISTENER_MAX_CONNECTIONS));
}

// A client whose Hello comes in pieces has spoken, though the listener has
// read what came: connections that never send a byte give way before it,
// however many come, and the rest of its Hello is acknowledged.
TEST_F(TcpListenerTest, APartialHelloOutlastsAFloodOfSilentConnections)
{
    // No handshake deadline: however slow the machine, only the rule at
    // test decides which sockets go.
    reconfigure([](OpcUa_ProxyStub_Configuration& c) { c.iTcpListener_HelloTimeout = 0; });
    ASSERT_EQ(open(), OpcUa_Good);
    const std::string whole = hello(Limits{}, url());
    RawConnection client = RawConnection::connectTo(port());
    ASSERT_TRUE(client.sendAll(whole.substr(0, 8)));
    ASSERT_TRUE(traced("OpcUa_TcpListener_ReadEventHandler: CallAgain result for stream"));
    {
        // 1,500 connections, and the room full: further ones take the
        // places of the silent ones, the one connected longest first.
        ConnectionFlood flood(port(), 1000, std::chrono::seconds(120), floodRoom());
        ASSERT_TRUE(waitUntil([&] { return flood.opened() >= 1500 && evictions() > 0; }, std::chrono::seconds(120)));
        std::printf("a partial Hello after %zu flooding connections, %zu of them closed to make room\n",
                    flood.opened(), evictions());
    }
    ASSERT_TRUE(client.sendAll(whole.substr(8)));
    std::string answer;
    ASSERT_TRUE(receiveMessage(client, answer));
    EXPECT_EQ(answer.substr(0, 4), "ACKF");
}

// An OpenSecureChannel that came while the network thread was held up is
// speech, though not yet read: a newcomer's Hello read first in the same
// pass finds no connection silent since its Hello and is told why, and the
// waiting client's OpenSecureChannel is answered. The newcomer connects
// first, so that its socket comes first in the pass.
TEST_F(TcpListenerTest, AnOpenSecureChannelWaitingUnreadIsAnsweredWhileANewcomerIsRefused)
{
    // No handshake deadline: however slow the machine, only the rule at
    // test decides which sockets go.
    reconfigure([](OpcUa_ProxyStub_Configuration& c) { c.iTcpListener_HelloTimeout = 0; });
    ASSERT_EQ(open(), OpcUa_Good);
    NetworkThreadGate gate;
    m_events.setHook([&](const TransportEvent& event, OpcUa_InputStream** request) {
        answerOpen(event, request);
        return gate.onEvent(event);
    });
    std::vector<RawConnection> busy = busyConnections(OPCUA_TCPLISTENER_MAX_CONNECTIONS - 1);
    RawConnection newcomer = RawConnection::connectTo(port());
    ASSERT_TRUE(waitUntil([&] { return socketsInUse() == OPCUA_TCPLISTENER_MAX_CONNECTIONS + 1; }));
    RawConnection waiting = connectClient();
    ASSERT_TRUE(busy.front().sendAll(NetworkThreadGate::chunkToHold()));
    ASSERT_TRUE(gate.waitUntilHeld());
    ASSERT_TRUE(waiting.sendAll(chunk("OPN", 'F', "open")));
    ASSERT_TRUE(newcomer.sendAll(hello(Limits{}, url())));
    // The network thread is held 1.5 s: a lower bound the case needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    gate.release();

    std::string opened;
    ASSERT_TRUE(receiveMessage(waiting, opened));
    EXPECT_EQ(opened, chunk("OPN", 'F', "opened"));
    std::string refusal;
    ASSERT_TRUE(receiveMessage(newcomer, refusal));
    ASSERT_EQ(refusal.substr(0, 4), "ERRF");
    EXPECT_EQ(readUInt32(refusal, 8), OpcUa_BadTcpNotEnoughResources);
    EXPECT_EQ(m_events.count(kClosed), 0u);
}

// Under a flood of a thousand silent connections a second, clients that
// wait 300 ms between their connect and their Hello are all acknowledged:
// the room for clients that have not said Hello holds each that long,
// however fast the flood's connections take the places of the silent ones.
// The flood goes at the pace the listener takes its connections, so that on
// a slow machine they do not reach it in bursts from its backlog.
TEST_F(TcpListenerTest, ClientsSlowToSayHelloAreServedDuringAFlood)
{
    // No handshake deadline: however slow the machine, only the rule at
    // test decides which sockets go.
    reconfigure([](OpcUa_ProxyStub_Configuration& c) { c.iTcpListener_HelloTimeout = 0; });
    ASSERT_EQ(open(), OpcUa_Good);
    ConnectionFlood flood(port(), 1000, std::chrono::seconds(150), floodRoom());
    // The room is full: each further connection takes a silent one's place.
    ASSERT_TRUE(waitUntil([&] { return evictions() > 0; }, std::chrono::seconds(120)));
    const std::size_t before = evictions();
    const SlowHellos slow = slowHellos(port(), url(), 8, std::chrono::milliseconds(300), 3);
    std::printf("%d of 8 clients 300 ms slow to say Hello acknowledged in %d connects; %zu flooding connections, "
                "%zu closed to make room meanwhile\n",
                slow.acknowledged, slow.connects, flood.opened(), evictions() - before);
    EXPECT_EQ(slow.acknowledged, 8) << slow.failures;
}

// Connections that each send a byte and stop hold no door: with every
// socket for clients that have not said Hello taken by one of a trickle of
// 300 such connections a second, ten clients saying Hello at once are all
// acknowledged, each in the place of the one whose byte came first.
TEST_F(TcpListenerTest, ATrickleOfOneByteConnectionsLocksNoClientOut)
{
    // No handshake deadline: however slow the machine, only the rule at
    // test decides which sockets go.
    reconfigure([](OpcUa_ProxyStub_Configuration& c) { c.iTcpListener_HelloTimeout = 0; });
    ASSERT_EQ(open(), OpcUa_Good);
    ConnectionFlood trickle(port(), 300, std::chrono::seconds(150), floodRoom(), "H");
    ASSERT_TRUE(waitUntil([&] { return socketsInUse() == socketCount(); }, std::chrono::seconds(120)));
    const std::size_t before = evictions();
    const auto start = std::chrono::steady_clock::now();
    const SlowHellos clients = slowHellos(port(), url(), 10, std::chrono::milliseconds(0), 3);
    std::printf("%d of 10 clients saying Hello at once acknowledged in %d connects within %lld ms; %zu one-byte "
                "connections, %zu closed to make room meanwhile\n",
                clients.acknowledged, clients.connects,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()),
                trickle.opened(), evictions() - before);
    EXPECT_EQ(clients.acknowledged, 10) << clients.failures;
}

// Which socket without Hello gives way when a newcomer finds the listener's
// sockets all taken: a flooder's byte buys no precedence over a socket just
// accepted. Of those whose bytes were all read the one longest without
// progress goes, by when its bytes came, not by its accept; one that has sent
// nothing is spared for the grace after its accept and then goes before any
// other. Each is told why before its socket closes.
TEST_F(TcpListenerTest, ASocketJustAcceptedOutlastsSocketsWhoseBytesCameEarlier)
{
    // No handshake deadline: however slow the machine, only the rule at
    // test decides which sockets go.
    reconfigure([](OpcUa_ProxyStub_Configuration& c) { c.iTcpListener_HelloTimeout = 0; });
    ASSERT_EQ(open(), OpcUa_Good);
    const std::string reason = "The server closed the connection to make room for a newer one.";
    const std::string told = error(OpcUa_BadTcpNotEnoughResources, &reason);
    // The first to connect sends its byte last.
    RawConnection late = RawConnection::connectTo(port());
    std::vector<RawConnection> early;
    early.push_back(RawConnection::connectTo(port()));
    ASSERT_TRUE(early.back().sendAll("H"));
    ASSERT_TRUE(waitUntil([&] { return socketsRead() == 1; }));
    // The millisecond clock tells the first byte from the rest: the lower
    // bound the case needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (early.size() + 2 < socketCount()) {
        early.push_back(RawConnection::connectTo(port()));
        ASSERT_TRUE(early.back().sendAll("H"));
    }
    ASSERT_TRUE(waitUntil([&] { return socketsRead() == early.size(); }, std::chrono::seconds(60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(late.sendAll("H"));
    ASSERT_TRUE(waitUntil([&] { return socketsRead() == early.size() + 1; }));
    ASSERT_EQ(socketsInUse(), socketCount());

    // A newcomer takes the place of the socket whose byte came first.
    RawConnection first = RawConnection::connectTo(port());
    std::string answer;
    ASSERT_TRUE(receiveUntilClose(early.front(), answer));
    EXPECT_EQ(answer, told);
    // The next one right after it finds the first newcomer spared, and the
    // socket accepted first too: its byte is the latest.
    RawConnection second = RawConnection::connectTo(port());
    ASSERT_TRUE(waitUntil([&] { return heardFrom(early) == 2; }));
    EXPECT_FALSE(heardFrom(first));
    EXPECT_FALSE(heardFrom(late));

    // Past its grace a socket that has sent nothing goes first, though the
    // bytes of all others came before its accept: the lower bound the case
    // needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(OPCUA_P_SOCKETMANAGER_NEWCOMER_GRACE));
    RawConnection third = RawConnection::connectTo(port());
    std::string firstAnswer;
    ASSERT_TRUE(receiveUntilClose(first, firstAnswer));
    EXPECT_EQ(firstAnswer, told);
    EXPECT_FALSE(heardFrom(second));
    EXPECT_FALSE(heardFrom(late));
    EXPECT_EQ(heardFrom(early), 2u);
}

// Connections that each send a byte and stop take no newcomer's place:
// during a trickle of 300 of them a second that keeps every socket for
// clients without Hello taken, of ten clients that each wait 0, 20, 100 or
// 300 ms between their connect and their Hello at least nine are
// acknowledged within 2 s of their Hello, and any other is told why, not
// closed bare. Each client tries once.
TEST_F(TcpListenerTest, ClientsThatWaitBeforeTheirHelloAreServedDuringATrickleOfOneByteConnections)
{
    // No handshake deadline: however slow the machine, only the rule at
    // test decides which sockets go.
    reconfigure([](OpcUa_ProxyStub_Configuration& c) { c.iTcpListener_HelloTimeout = 0; });
    ASSERT_EQ(open(), OpcUa_Good);
    ConnectionFlood trickle(port(), 300, std::chrono::seconds(150), floodRoom(), "H");
    ASSERT_TRUE(waitUntil([&] { return socketsInUse() == socketCount(); }, std::chrono::seconds(120)));
    for (const int delay : {0, 20, 100, 300}) {
        SCOPED_TRACE(delay);
        const std::size_t before = evictions();
        const DelayedHellos clients =
            delayedHellos(port(), url(), 10, std::chrono::milliseconds(delay), std::chrono::seconds(2));
        std::printf("%d of 10 clients waiting %d ms before their Hello acknowledged, %d told why; %zu one-byte "
                    "connections, %zu closed to make room meanwhile\n",
                    clients.acknowledged, delay, clients.toldWhy, trickle.opened(), evictions() - before);
        EXPECT_GE(clients.acknowledged, 9) << clients.failures;
        EXPECT_EQ(clients.acknowledged + clients.toldWhy, 10) << clients.failures;
    }
}

// The same at the connection table: with it full of connections that said
// Hello and then one byte of a chunk, a newcomer's Hello is acknowledged in
// the place of the oldest of them, not refused until the handshake deadline.
TEST_F(TcpListenerTest, ConnectionsStoppedHalfwayAfterTheirHelloGiveWayToANewcomer)
{
    ASSERT_EQ(open(), OpcUa_Good);
    std::vector<RawConnection> clients;
    for (int i = 0; i < OPCUA_TCPLISTENER_MAX_CONNECTIONS; ++i) {
        clients.push_back(connectClient());
        ASSERT_TRUE(clients.back().sendAll("M"));
    }
    ASSERT_TRUE(waitUntil([&] { return connectionsMidChunk() == OPCUA_TCPLISTENER_MAX_CONNECTIONS; }));
    // Lets them age past the silence a connection is granted after its
    // Hello: the lower bound the case needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(OPCUA_TCPLISTENER_SILENT_AFTER_HELLO));
    for (std::size_t evicted = 1; evicted <= 2; ++evicted) {
        clients.push_back(connectClient());
        EXPECT_TRUE(clients[evicted - 1].waitForClose()) << evicted;
        EXPECT_TRUE(m_events.waitFor(kClosed, nullptr, evicted));
    }
    EXPECT_EQ(connectionCount(), OpcUa_UInt32(OPCUA_TCPLISTENER_MAX_CONNECTIONS));
}

// Every Error message the listener sends says why in words, and a Hello it
// cannot take is answered at once: a Hello finding the table full of
// connections at work, a request past the limits the Acknowledge stated
// (its owner closes the connection with the listener's status, as the
// secure listener does), a Hello whose URL is longer than 4096 bytes, whole
// or known by its header alone, one whose header announces more than any
// chunk the listener takes, one whose URL length is negative (not before
// the handshake deadline), a connection silent since its Hello that gives
// way to a newcomer, and a socket silent past its grace that gives way.
TEST_F(TcpListenerTest, EveryErrorMessageSaysWhy)
{
    using Provoke = std::function<RawConnection(std::vector<RawConnection>& held)>;
    std::string negativeUrl = hello(Limits{}, "opc.tcp://x");
    negativeUrl.replace(28, 4, std::string("\xFE\xFF\xFF\xFF", 4)); // -2
    const struct
    {
        const char* name;
        Provoke provoke;
        OpcUa_StatusCode status;
        std::string reason;
    } cases[] = {
        {"table full of connections at work",
         [this](std::vector<RawConnection>& held) {
             held = busyConnections(OPCUA_TCPLISTENER_MAX_CONNECTIONS);
             RawConnection client = RawConnection::connectTo(port());
             client.sendAll(hello(Limits{}, url()));
             return client;
         },
         OpcUa_BadTcpNotEnoughResources, "The server has no room for another connection."},
        {"request past the limits",
         [this](std::vector<RawConnection>&) {
             RawConnection client = connectClient();
             for (const char* body : {"1", "2", "3"})
                 client.sendAll(chunk("MSG", 'C', body));
             return client;
         },
         OpcUa_BadTcpMessageTooLarge, "The message is larger than the limits the server stated."},
        {"Hello whose URL is 4097 bytes",
         [this](std::vector<RawConnection>&) {
             RawConnection client = RawConnection::connectTo(port());
             client.sendAll(hello(Limits{}, std::string(4097, 'u')));
             return client;
         },
         OpcUa_BadTcpEndpointUrlInvalid, "The endpoint URL is longer than 4096 bytes."},
        {"Hello header announcing a URL of 5000 bytes",
         [this](std::vector<RawConnection>&) {
             RawConnection client = RawConnection::connectTo(port());
             client.sendAll(hello(Limits{}, std::string(5000, 'u')).substr(0, 8));
             return client;
         },
         OpcUa_BadTcpEndpointUrlInvalid, "The endpoint URL is longer than 4096 bytes."},
        {"Hello header larger than any chunk the listener takes",
         [this](std::vector<RawConnection>&) {
             RawConnection client = RawConnection::connectTo(port());
             client.sendAll(hello(Limits{}, std::string(70000, 'u')).substr(0, 8));
             return client;
         },
         OpcUa_BadTcpMessageTooLarge, "The Hello is larger than the server takes."},
        {"negative URL length",
         [this, &negativeUrl](std::vector<RawConnection>&) {
             RawConnection client = RawConnection::connectTo(port());
             client.sendAll(negativeUrl);
             return client;
         },
         OpcUa_BadDecodingError, "The Hello could not be decoded."},
        {"connection silent since its Hello",
         [this](std::vector<RawConnection>& held) {
             for (int i = 0; i < OPCUA_TCPLISTENER_MAX_CONNECTIONS; ++i)
                 held.push_back(connectClient());
             // Lets them age past the silence a connection is granted after
             // its Hello: the lower bound the case needs.
             std::this_thread::sleep_for(std::chrono::milliseconds(OPCUA_TCPLISTENER_SILENT_AFTER_HELLO));
             held.push_back(connectClient());
             RawConnection oldest = std::move(held.front());
             held.erase(held.begin());
             return oldest;
         },
         OpcUa_BadTcpNotEnoughResources, "The server closed the connection to make room for a newer one."},
        {"socket silent past its grace",
         [this](std::vector<RawConnection>& held) {
             while (held.size() + 1 < socketCount())
                 held.push_back(RawConnection::connectTo(port()));
             EXPECT_TRUE(waitUntil([&] { return socketsInUse() == socketCount(); }));
             // The lower bound the case needs.
             std::this_thread::sleep_for(std::chrono::milliseconds(OPCUA_P_SOCKETMANAGER_NEWCOMER_GRACE));
             held.push_back(RawConnection::connectTo(port()));
             RawConnection oldest = std::move(held.front());
             held.erase(held.begin());
             return oldest;
         },
         OpcUa_BadTcpNotEnoughResources, "The server closed the connection to make room for a newer one."},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Afresh for each case; no handshake deadline answers for the
        // listener, however slow the machine.
        OpcUa_Listener_Close(m_listener);
        reconfigure([](OpcUa_ProxyStub_Configuration& c) {
            c.iTcpListener_HelloTimeout = 0;
            c.iTcpTransport_MaxChunkCount = 3;
        });
        ASSERT_EQ(open(), OpcUa_Good);
        // The owner closes a connection whose request went past the limits.
        m_events.setHook([this](const TransportEvent& event, OpcUa_InputStream**) {
            if (event.event == kRequest && OpcUa_IsBad(event.status))
                OpcUa_Listener_CloseConnection(m_listener, OPCUA_TCPLISTENER_HANDLE(event.connection), event.status);
            return OpcUa_StatusCode(OpcUa_Good);
        });
        std::vector<RawConnection> held;
        RawConnection client = entry.provoke(held);
        std::string answer;
        EXPECT_TRUE(receiveUntilClose(client, answer));
        EXPECT_EQ(answer, error(entry.status, &entry.reason));
    }
}

// A reason takes no more of an Error message than it may: at most 4,096
// bytes, and no more than lets the message fit the receive buffer the
// peer's Hello stated (a peer need not read a larger message, and one that
// states less than the smallest legal buffer is still held to it), cut
// before the character that would not fit whole so that it stays text. A
// reason within both goes whole.
TEST_F(TcpListenerTest, AnErrorMessagesReasonKeepsToItsBoundAndThePeersBuffer)
{
    // "é中文 ok ": seven characters in twelve bytes, one of two bytes, two
    // of three and four of one.
    const std::string unit = "\xC3\xA9\xE4\xB8\xAD\xE6\x96\x87 ok ";
    const auto repeated = [&unit](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += unit;
        return text;
    };
    const struct
    {
        const char* name;
        std::uint32_t peerBuffer;
        std::string reason;
        std::string sent;
    } cases[] = {
        {"words of 120 bytes in 70 characters", 8192, repeated(10), repeated(10)},
        {"60,000 bytes: the 4,096 less the character cut at byte 4,095", 8192, repeated(5000),
         repeated(341) + "\xC3\xA9"},
        {"exactly 4,096 bytes", 65536, std::string(4096, 'r'), std::string(4096, 'r')},
        {"a peer that stated 1,000 bytes", 1000, repeated(5000), repeated(82)},
    };
    ASSERT_EQ(open(), OpcUa_Good);
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        Limits offered;
        offered.receiveBufferSize = entry.peerBuffer;
        OpcUa_UInt32 connection = 0;
        RawConnection client = connectClient(offered, nullptr, &connection);
        ASSERT_EQ(OpcUa_Listener_CloseConnectionWithReason(m_listener, OPCUA_TCPLISTENER_HANDLE(connection),
                                                           OpcUa_BadTcpServerTooBusy,
                                                           reinterpret_cast<const OpcUa_String*>(entry.reason.c_str())),
                  OpcUa_Good);
        std::string answer;
        EXPECT_TRUE(receiveUntilClose(client, answer));
        EXPECT_EQ(answer, error(OpcUa_BadTcpServerTooBusy, &entry.sent));
        EXPECT_LE(answer.size(), entry.peerBuffer);
    }
}

// The owner's answer to a chunk decides: Good keeps the connection,
// BadDisconnect closes it silently, any other Bad status sends an Error
// message with that status before the close.
TEST_F(TcpListenerTest, TheOwnersAnswerToARequestDecidesTheConnectionsFate)
{
    ASSERT_EQ(open(), OpcUa_Good);
    m_events.setHook([](const TransportEvent& event, OpcUa_InputStream**) {
        if (event.event != kRequest)
            return OpcUa_StatusCode(OpcUa_Good);
        const std::string body = event.chunk.substr(8);
        if (body == "refuse")
            return OpcUa_StatusCode(OpcUa_BadSecurityChecksFailed);
        if (body == "drop")
            return OpcUa_StatusCode(OpcUa_BadDisconnect);
        return OpcUa_StatusCode(OpcUa_Good);
    });

    RawConnection kept = connectClient();
    ASSERT_TRUE(kept.sendAll(chunk("OPN", 'F', "keep")));
    TransportEvent request;
    ASSERT_TRUE(m_events.waitFor(kRequest, &request));
    EXPECT_EQ(request.chunk, chunk("OPN", 'F', "keep")) << "handed over from the chunk header on";
    EXPECT_EQ(request.status, OpcUa_Good);

    ASSERT_TRUE(kept.sendAll(chunk("MSG", 'F', "refuse")));
    std::string answer;
    ASSERT_TRUE(receiveUntilClose(kept, answer));
    const std::string reason = "The message failed the security checks.";
    EXPECT_EQ(answer, error(OpcUa_BadSecurityChecksFailed, &reason));

    RawConnection dropped = connectClient();
    ASSERT_TRUE(dropped.sendAll(chunk("MSG", 'F', "drop")));
    std::string nothing;
    EXPECT_TRUE(receiveUntilClose(dropped, nothing));
    EXPECT_TRUE(nothing.empty()) << "closed without a message";
    EXPECT_TRUE(traced("OpcUa_TcpListener_ReadEventHandler: Closing network connection!\n"));
    // A chunk the owner leaves is the transport's to delete.
    EXPECT_TRUE(traced("InputStream wasn't correctly released! Deleting it!\n"));
    // Closing on the owner's word is no lost connection.
    EXPECT_EQ(m_events.count(kClosed), 0u);
}

// The chunk limit the Acknowledge states, whatever the Hello asked for its
// responses.
TEST_F(TcpListenerTest, ChunksBeyondTheLimitGiveARequestWithoutStream)
{
    reconfigure([](OpcUa_ProxyStub_Configuration& c) { c.iTcpTransport_MaxChunkCount = 3; });
    ASSERT_EQ(open(), OpcUa_Good);
    Limits oneChunk;
    oneChunk.maxChunkCount = 1;
    RawConnection client = connectClient(oneChunk);
    for (const char* body : {"1", "2", "3"})
        ASSERT_TRUE(client.sendAll(chunk("MSG", 'C', body)));
    TransportEvent tooLarge;
    ASSERT_TRUE(m_events.waitFor(kRequest, &tooLarge));
    EXPECT_EQ(tooLarge.status, OpcUa_BadTcpMessageTooLarge);
    EXPECT_FALSE(tooLarge.hadStream);
    EXPECT_EQ(m_events.count(kPartial), 2u);
    EXPECT_TRUE(traced("OpcUa_TcpListener_ProcessRequest: Chunk count limit exceeded!\n"));

    // The transport itself neither answers nor closes.
    ASSERT_TRUE(client.sendAll(chunk("MSG", 'A', "abort")));
    TransportEvent aborted;
    ASSERT_TRUE(m_events.waitFor(kAbort, &aborted));
    EXPECT_EQ(aborted.chunk, chunk("MSG", 'A', "abort"));
    ASSERT_TRUE(client.sendAll(chunk("MSG", 'C', "a")));
    ASSERT_TRUE(client.sendAll(chunk("MSG", 'F', "b")));
    TransportEvent complete;
    ASSERT_TRUE(m_events.waitFor(kRequest, &complete, 2));
    EXPECT_EQ(complete.status, OpcUa_Good);
    EXPECT_EQ(complete.chunk, chunk("MSG", 'F', "b"));
}

// The message size the Acknowledge states bounds what the chunks of a
// request carry, counted without what each chunk may spend on headers,
// signature and padding; it is held to whatever the Hello asked.
TEST_F(TcpListenerTest, ARequestPastTheStatedMessageSizeGivesARequestWithoutStream)
{
    reconfigure([](OpcUa_ProxyStub_Configuration& c) { c.iTcpTransport_MaxMessageLength = 20000; });
    ASSERT_EQ(open(), OpcUa_Good);
    Limits offered;
    offered.sendBufferSize = 8192;
    offered.maxMessageSize = 0;
    std::string ack;
    RawConnection client = connectClient(offered, &ack);
    EXPECT_EQ(parseLimits(ack).maxMessageSize, 20000u);
    EXPECT_EQ(parseLimits(ack).maxChunkCount, 3u) << "what 20000 bytes need in chunks of 8192";
    const std::string part = std::string(8000, 'x');
    // Three chunks are allowed, but not what these three carry.
    for (char type : {'C', 'C', 'F'})
        ASSERT_TRUE(client.sendAll(chunk("MSG", type, part)));
    TransportEvent tooLarge;
    ASSERT_TRUE(m_events.waitFor(kRequest, &tooLarge));
    EXPECT_EQ(tooLarge.status, OpcUa_BadTcpMessageTooLarge);
    EXPECT_FALSE(tooLarge.hadStream);
    EXPECT_TRUE(traced("OpcUa_TcpListener_ProcessRequest: Message size limit exceeded!\n"));
    // The next message starts from nothing.
    ASSERT_TRUE(client.sendAll(chunk("MSG", 'C', part)));
    ASSERT_TRUE(client.sendAll(chunk("MSG", 'F', part)));
    TransportEvent complete;
    ASSERT_TRUE(m_events.waitFor(kRequest, &complete, 2));
    EXPECT_EQ(complete.status, OpcUa_Good);
    EXPECT_EQ(complete.chunk, chunk("MSG", 'F', part));
}

TEST_F(TcpListenerTest, ResponsesGoBackOnTheirConnection)
{
    ASSERT_EQ(open(), OpcUa_Good);
    TransportEvent opened;
    RawConnection client = connectClient(&opened.connection);

    const std::string first = chunk("MSG", 'F', "response");
    OpcUa_OutputStream* stream = response(opened.connection, first);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(OpcUa_Listener_EndSendResponse(m_listener, OpcUa_Good, &stream), OpcUa_Good);
    EXPECT_EQ(stream, nullptr);
    // BadDisconnect as status still sends the response.
    const std::string second = chunk("MSG", 'F', "second");
    stream = response(opened.connection, second);
    EXPECT_EQ(OpcUa_Listener_EndSendResponse(m_listener, OpcUa_BadDisconnect, &stream), OpcUa_Good);
    std::string got;
    ASSERT_TRUE(client.receiveExactly(got, first.size() + second.size()));
    EXPECT_EQ(got, first + second);

    // An abort sends nothing.
    stream = response(opened.connection, chunk("MSG", 'F', "never"));
    EXPECT_EQ(OpcUa_Listener_AbortSendResponse(m_listener, OpcUa_BadTimeout, nullptr, &stream), OpcUa_Good);
    EXPECT_EQ(stream, nullptr);

    // A response ended with a Bad status becomes an Error message with it,
    // and the connection goes.
    stream = response(opened.connection, chunk("MSG", 'F', "replaced"));
    EXPECT_EQ(OpcUa_Listener_EndSendResponse(m_listener, OpcUa_BadServiceUnsupported, &stream), OpcUa_Good);
    std::string answer;
    ASSERT_TRUE(receiveUntilClose(client, answer));
    const std::string reason = "The server closed the connection on an error; the status code tells which.";
    EXPECT_EQ(answer, error(OpcUa_BadServiceUnsupported, &reason));
    EXPECT_EQ(connectionCount(), 0u);

    OpcUa_InputStream* request = nullptr;
    EXPECT_EQ(OpcUa_Listener_BeginSendResponse(m_listener, OPCUA_TCPLISTENER_HANDLE(opened.connection), &request,
                                               &stream),
              OpcUa_BadNotFound);
    EXPECT_EQ(OpcUa_Listener_BeginSendResponse(m_listener, nullptr, &request, &stream), OpcUa_BadInvalidArgument);
}

// CloseConnection with data still queued waits for the data; the drop then
// counts as the end of the connection.
TEST_F(TcpListenerTest, CloseConnectionWaitsForQueuedData)
{
    ASSERT_EQ(open(), OpcUa_Good);
    TransportEvent opened;
    RawConnection client = connectClient(&opened.connection);
    EXPECT_EQ(OpcUa_Listener_CloseConnection(m_listener, OPCUA_TCPLISTENER_HANDLE(0x00070000u), OpcUa_Good),
              OpcUa_BadInvalidArgument);
    EXPECT_TRUE(traced("OpcUa_TcpListener_CloseConnection: Connection 458752 not found.\n"));

    const int small = 4096;
    const int descriptor = serverDescriptor(opened.connection);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    std::string expected;
    for (int round = 0; round < 8; ++round) {
        const std::string bytes = chunk("MSG", 'F', std::string(60000, char('a' + round)));
        OpcUa_OutputStream* stream = response(opened.connection, bytes);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(OpcUa_Listener_EndSendResponse(m_listener, OpcUa_Good, &stream), OpcUa_Good);
        expected += bytes;
    }
    ASSERT_EQ(OpcUa_Listener_CloseConnection(m_listener, OPCUA_TCPLISTENER_HANDLE(opened.connection), OpcUa_Good),
              OpcUa_Good);
    EXPECT_TRUE(traced("OpcUa_TcpListener_CloseConnection: Connection 65536 is being closed with status 0x00000000\n"));
    EXPECT_TRUE(traced("Delaying deletion. Connection is in use.\n"));

    std::string got;
    while (got.size() < expected.size())
        ASSERT_TRUE(client.receiveSome(got));
    EXPECT_TRUE(got == expected);
    EXPECT_TRUE(client.waitForClose());
    TransportEvent closed;
    ASSERT_TRUE(m_events.waitFor(kClosed, &closed));
    EXPECT_EQ(closed.connection, opened.connection);
}

TEST_F(TcpListenerTest, CloseConnectionWithNothingQueuedClosesAtOnce)
{
    ASSERT_EQ(open(), OpcUa_Good);
    TransportEvent opened;
    RawConnection client = connectClient(&opened.connection);
    ASSERT_EQ(OpcUa_Listener_CloseConnection(m_listener, OPCUA_TCPLISTENER_HANDLE(opened.connection), OpcUa_Good),
              OpcUa_Good);
    EXPECT_TRUE(client.waitForClose());
    EXPECT_EQ(connectionCount(), 0u);
    EXPECT_EQ(m_events.count(kClosed), 0u);
}

TEST_F(TcpListenerTest, AnIdleClientIsDroppedAfterTheIdleTimeOut)
{
    // Long enough that the handshake surely ends before the idle time is
    // up, even on a busy machine.
    ASSERT_EQ(OpcUa_TcpListener_SetIdleTimeout(m_listener, 1500, 50), OpcUa_Good);
    ASSERT_EQ(open(), OpcUa_Good);
    EXPECT_EQ(OpcUa_TcpListener_SetIdleTimeout(m_listener, 300, 50), OpcUa_BadInvalidState);
    RawConnection acknowledged = connectClient();
    RawConnection silent = RawConnection::connectTo(port());
    ASSERT_TRUE(silent.isOpen());
    TransportEvent closed;
    ASSERT_TRUE(m_events.waitFor(kClosed, &closed));
    EXPECT_EQ(closed.connection, 0x00010000u);
    EXPECT_TRUE(acknowledged.waitForClose());
    EXPECT_TRUE(silent.waitForClose());
    EXPECT_TRUE(traced("OpcUa_TcpListener_TimeoutEventHandler: socket"));
    EXPECT_EQ(connectionCount(), 0u);
}

TEST_F(TcpListenerTest, MessagesOnlyAServerSendsAreIgnored)
{
    ASSERT_EQ(open(), OpcUa_Good);
    RawConnection client = connectClient();
    ASSERT_TRUE(client.sendAll(acknowledge(Limits{})));
    const std::string reason = "from a client";
    ASSERT_TRUE(client.sendAll(error(OpcUa_BadTimeout, &reason)));
    ASSERT_TRUE(client.sendAll(chunk("MSG", 'F', "still here")));
    TransportEvent request;
    ASSERT_TRUE(m_events.waitFor(kRequest, &request));
    EXPECT_EQ(request.chunk, chunk("MSG", 'F', "still here"));
    EXPECT_TRUE(traced("OpcUa_TcpListener_ReadEventHandler: Invalid MessageType (3)\n"));
    EXPECT_TRUE(traced("OpcUa_TcpListener_ReadEventHandler: Invalid MessageType (4)\n"));
}

TEST_F(TcpListenerTest, AHelloArrivingByteByByteIsAnswered)
{
    ASSERT_EQ(open(), OpcUa_Good);
    RawConnection client = RawConnection::connectTo(port());
    const std::string bytes = hello(Limits{}, url());
    for (char byte : bytes) {
        ASSERT_TRUE(client.sendAll(std::string(1, byte)));
        OpcUa_Thread_Sleep(1);
    }
    std::string answer;
    ASSERT_TRUE(receiveMessage(client, answer));
    EXPECT_EQ(answer.substr(0, 4), "ACKF");
    EXPECT_TRUE(m_events.waitFor(kOpened));
}

// Input that is no UA TCP closes the socket; nothing reaches the owner.
TEST_F(TcpListenerTest, GarbageClosesTheSocket)
{
    ASSERT_EQ(open(), OpcUa_Good);
    const struct
    {
        const char* name;
        std::string bytes;
        const char* trace;
    } cases[] = {
        {"unknown type", message("GET ", "/ HTTP/1.1\r\n\r\n"), "(OpcUa_BadDecodingError)"},
        {"chunk before Hello", chunk("MSG", 'F', "early"), "Received request for nonexisting connection!"},
        {"Hello too large", hello(Limits{}, std::string(70000, 'u')), "(OpcUa_BadRequestTooLarge)"},
        {"Hello larger than any Hello", hello(Limits{}, std::string(5000, 'u')), "(OpcUa_BadRequestTooLarge)"},
        // Five limits, then a URL length of 5000.
        {"URL beyond its limit", message("HELF", std::string(20, '\0') + std::string("\x88\x13\x00\x00", 4)),
         "OpcUa_TcpListener_ProcessHelloMessage: error"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        RawConnection client = RawConnection::connectTo(port());
        client.sendAll(entry.bytes);
        if (std::string(entry.name) == "URL beyond its limit") {
            // A refused Hello leaves a socket without connection: its next
            // chunk closes it.
            client.sendAll(chunk("MSG", 'F', "next"));
        }
        EXPECT_TRUE(client.waitForClose());
        EXPECT_TRUE(traced(entry.trace));
    }
    EXPECT_EQ(m_events.count(kOpened), 0u);
    EXPECT_EQ(m_events.count(kRequest), 0u);
    EXPECT_EQ(connectionCount(), 0u);
}

// A chunk whose header announces more than the receive buffer takes is
// refused with an Error message (BadTcpMessageTooLarge, and why) before the
// socket closes, whether the rest of it follows or not: a Hello before the
// connection exists, and a chunk on a connection, whose owner hears of the
// loss. A Hello whose URL is longer than 4096 bytes is refused for its URL:
// one within what a chunk may be, though past what a socket without
// connection holds, and one that fits but whose URL's length is too large.
TEST_F(TcpListenerTest, AChunkLargerThanTheReceiveBufferIsRefusedWithAnError)
{
    ASSERT_EQ(open(), OpcUa_Good);
    const std::string reason = "The chunk is larger than the receive buffer size.";
    const std::string refused = error(OpcUa_BadTcpMessageTooLarge, &reason);
    const std::string helloReason = "The Hello is larger than the server takes.";
    const std::string helloRefused = error(OpcUa_BadTcpMessageTooLarge, &helloReason);
    const std::string urlReason = "The endpoint URL is longer than 4096 bytes.";
    const std::string urlRefused = error(OpcUa_BadTcpEndpointUrlInvalid, &urlReason);
    // The endpoint receives in chunks no larger than the client sends.
    Limits small;
    small.sendBufferSize = 8192;
    const std::string tooLarge = chunk("MSG", 'F', std::string(9000, 'x'));
    std::string claimsLongUrl = hello(Limits{}, url());
    claimsLongUrl.replace(28, 4, std::string("\x01\x10\x00\x00", 4)); // 4097
    const struct
    {
        const char* name;
        bool connected;
        std::string bytes;
        const std::string& answer;
    } cases[] = {
        {"Hello, whole", false, hello(Limits{}, std::string(70000, 'u')), helloRefused},
        {"Hello, its header only", false, hello(Limits{}, std::string(70000, 'u')).substr(0, 8), helloRefused},
        {"Hello with a URL one byte too long", false, hello(Limits{}, std::string(4097, 'u')), urlRefused},
        {"Hello whose URL length is too large", false, claimsLongUrl, urlRefused},
        {"chunk on a connection, whole", true, tooLarge, refused},
        {"chunk on a connection, its header only", true, tooLarge.substr(0, 8), refused},
    };
    std::size_t lost = 0;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        RawConnection client = entry.connected ? connectClient(small) : RawConnection::connectTo(port());
        ASSERT_TRUE(client.sendAll(entry.bytes));
        std::string answer;
        EXPECT_TRUE(receiveUntilClose(client, answer));
        EXPECT_EQ(answer, entry.answer);
        if (entry.connected)
            EXPECT_TRUE(m_events.waitFor(kClosed, nullptr, ++lost));
    }
    EXPECT_EQ(m_events.count(kRequest), 0u);
    EXPECT_EQ(m_events.count(kOpened), lost) << "no connection for a refused Hello";
    // A URL of exactly the longest length is taken.
    RawConnection longest = RawConnection::connectTo(port());
    ASSERT_TRUE(longest.sendAll(hello(Limits{}, std::string(4096, 'u'))));
    std::string ack;
    ASSERT_TRUE(receiveMessage(longest, ack));
    EXPECT_EQ(ack.substr(0, 4), "ACKF");
    longest.close();
    // The record goes right after the event.
    EXPECT_TRUE(waitUntil([this] { return connectionCount() == 0; }));
}

TEST_F(TcpListenerTest, CloseDropsEveryConnectionWithoutEvents)
{
    ASSERT_EQ(open(), OpcUa_Good);
    RawConnection first = connectClient();
    RawConnection second = connectClient();
    RawConnection pending = RawConnection::connectTo(port());
    ASSERT_TRUE(pending.sendAll("HEL"));
    ASSERT_TRUE(m_events.waitFor(kOpened, nullptr, 2));
    EXPECT_EQ(OpcUa_Listener_Close(m_listener), OpcUa_Good);
    EXPECT_EQ(m_events.count(kClose), 1u);
    EXPECT_EQ(m_events.count(kClosed), 0u);
    EXPECT_TRUE(first.waitForClose());
    EXPECT_TRUE(second.waitForClose());
    EXPECT_TRUE(pending.waitForClose());
    EXPECT_EQ(connectionCount(), 0u);
    EXPECT_TRUE(traced("OpcUa_TcpListener_Close: Communication stopped.\n"));
}

// An owner still answering a request while Close runs: its response finds
// the connection in the table but is dropped; the client only sees the close.
TEST_F(TcpListenerTest, AResponseEndedWhileTheListenerClosesIsDropped)
{
    ASSERT_EQ(open(), OpcUa_Good);
    const auto shuttingDown = [this] {
        OpcUa_Mutex_Lock(record()->Mutex);
        const bool value = record()->bShutdown != OpcUa_False;
        OpcUa_Mutex_Unlock(record()->Mutex);
        return value;
    };
    std::atomic<bool> answering{false};
    std::atomic<OpcUa_StatusCode> ended{OpcUa_BadInternalError};
    m_events.setHook([&](const TransportEvent& event, OpcUa_InputStream** request) {
        if (event.event != kRequest)
            return OpcUa_StatusCode(OpcUa_Good);
        OpcUa_OutputStream* stream = nullptr;
        EXPECT_EQ(OpcUa_Listener_BeginSendResponse(m_listener, OPCUA_TCPLISTENER_HANDLE(event.connection), request,
                                                   &stream),
                  OpcUa_Good);
        if (stream == nullptr)
            return OpcUa_StatusCode(OpcUa_Good);
        EXPECT_EQ(attachBytes(stream, chunk("MSG", 'F', "late")), OpcUa_Good);
        answering = true;
        // Close waits for this event to return before it empties the table.
        for (int wait = 0; wait < 800 && !shuttingDown(); ++wait)
            OpcUa_Thread_Sleep(25);
        ended = OpcUa_Listener_EndSendResponse(m_listener, OpcUa_Good, &stream);
        EXPECT_EQ(stream, nullptr);
        return OpcUa_StatusCode(OpcUa_Good);
    });

    RawConnection client = connectClient();
    ASSERT_TRUE(client.sendAll(chunk("MSG", 'F', "request")));
    for (int wait = 0; wait < 800 && !answering; ++wait)
        OpcUa_Thread_Sleep(25);
    ASSERT_TRUE(answering);
    EXPECT_EQ(OpcUa_Listener_Close(m_listener), OpcUa_Good);
    EXPECT_EQ(ended, OpcUa_Good);
    EXPECT_TRUE(traced("is shutting down. Aborting response!\n"));
    std::string got;
    EXPECT_TRUE(receiveUntilClose(client, got));
    EXPECT_TRUE(got.empty()) << got.size() << " bytes reached the client";
}

// A response stream begun before the listener closes and written after it,
// as the secure listener's writers do without the listener's lock: its
// chunk fails with BadDisconnect and the stream goes afterwards, without
// reaching the socket or the socket manager the close gave up.
TEST_F(TcpListenerTest, AResponseWrittenAfterTheListenerClosedFailsWithoutTouchingItsSocket)
{
    ASSERT_EQ(open(), OpcUa_Good);
    OpcUa_UInt32 connection = 0;
    RawConnection client = connectClient(&connection);
    const std::string late = chunk("MSG", 'F', "late");
    OpcUa_OutputStream* stream = response(connection, late);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(OpcUa_Listener_Close(m_listener), OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_SetPosition(stream, static_cast<OpcUa_UInt32>(late.size())), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Flush(stream, OpcUa_True), OpcUa_BadDisconnect);
    OpcUa_Listener_EndSendResponse(m_listener, OpcUa_Good, &stream);
    EXPECT_EQ(stream, nullptr);
    std::string got;
    EXPECT_TRUE(receiveUntilClose(client, got));
    EXPECT_TRUE(got.empty()) << got.size() << " bytes reached the client";
}

TEST_F(TcpListenerTest, SendQueueFlagsAndUnknownConnections)
{
    ASSERT_EQ(open(), OpcUa_Good);
    TransportEvent opened;
    RawConnection client = connectClient(&opened.connection);
    EXPECT_EQ(OpcUa_Listener_AddToSendQueue(m_listener, OPCUA_TCPLISTENER_HANDLE(0x00050000u), nullptr, 0),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Listener_AddToSendQueue(m_listener, nullptr, nullptr, 0), OpcUa_BadInvalidArgument);
    // Close-when-done with nothing to send closes now: no write event would
    // ever come to do it.
    EXPECT_EQ(OpcUa_Listener_AddToSendQueue(m_listener, OPCUA_TCPLISTENER_HANDLE(opened.connection), nullptr,
                                            OPCUA_TCPLISTENER_CLOSE_WHEN_DONE),
              OpcUa_Good);
    EXPECT_TRUE(client.waitForClose());
    EXPECT_EQ(connectionCount(), 0u);
}

// An owner may hold reading back while its data waits for the socket: a
// chunk arriving meanwhile is read once the queue is written, not lost.
TEST_F(TcpListenerTest, ReadingHeldBackResumesOnceTheQueueIsWritten)
{
    ASSERT_EQ(open(), OpcUa_Good);
    OpcUa_UInt32 connection = 0;
    RawConnection client = connectClient(&connection);
    const int small = 4096;
    const int descriptor = serverDescriptor(connection);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    std::string expected;
    for (int round = 0; round < 8; ++round) {
        const std::string bytes = chunk("MSG", 'F', std::string(60000, char('a' + round)));
        OpcUa_OutputStream* stream = response(connection, bytes);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(OpcUa_Listener_EndSendResponse(m_listener, OpcUa_Good, &stream), OpcUa_Good);
        expected += bytes;
    }
    ASSERT_EQ(OpcUa_Listener_AddToSendQueue(m_listener, OPCUA_TCPLISTENER_HANDLE(connection), queuedBytes("tail"),
                                            OPCUA_TCPLISTENER_NO_RCV_UNTIL_DONE),
              OpcUa_Good);
    expected += "tail";

    // The client's chunk arrives while the queue is full: held back.
    ASSERT_TRUE(client.sendAll(chunk("MSG", 'F', "held")));
    bool deferred = false;
    for (int wait = 0; wait < 400 && !deferred; ++wait) {
        OpcUa_Mutex_Lock(record()->Mutex);
        OpcUa_TcpListener_Connection* found = nullptr;
        OpcUa_TcpListener_ConnectionManager_GetConnectionByHandle(record()->ConnectionManager, connection, &found);
        deferred = found != nullptr && found->bRcvDataPending;
        OpcUa_Mutex_Unlock(record()->Mutex);
        if (!deferred)
            OpcUa_Thread_Sleep(25);
    }
    ASSERT_TRUE(deferred) << "the read was not held back";
    EXPECT_EQ(m_events.count(kRequest), 0u);

    std::string got;
    while (got.size() < expected.size())
        ASSERT_TRUE(client.receiveSome(got));
    EXPECT_TRUE(got == expected);
    TransportEvent request;
    ASSERT_TRUE(m_events.waitFor(kRequest, &request));
    EXPECT_EQ(request.chunk, chunk("MSG", 'F', "held"));
    EXPECT_TRUE(m_events.waitFor(OpcUa_ListenerEvent_AsyncWriteComplete));
}

// Trace texts print a connection id as the number it is.
TEST_F(TcpListenerTest, TracesPrintConnectionIdsAsNumbers)
{
    OpcUa_TcpListener_ConnectionDisconnectCB(OPCUA_TCPLISTENER_HANDLE(0x00010003u));
    EXPECT_TRUE(traced(
        "OpcUa_TcpListener_ConnectionDisconnectCB: Connection with id 65539 is being reported as disconnected!\n"));
}

} // namespace
