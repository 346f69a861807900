// The UA TCP client connection against a raw TCP server of the test that
// speaks UA TCP byte by byte: the handshake, the events, chunk limits,
// sending with the send queue, and the connection's states.
#include "opcua_tcpconnection.h"
#include "opcua_tcpstream.h"
#include "opcua_p_socket_internal.h"
#include "rawpeer.h"
#include "tcp_fixture.h"
#include "tcpwire.h"
#include "transport_events.h"

#include <sys/socket.h>

#include <atomic>

namespace {

using namespace kelvo;

constexpr int kConnect = OpcUa_ConnectionEvent_Connect;
constexpr int kDisconnect = OpcUa_ConnectionEvent_Disconnect;
constexpr int kResponse = OpcUa_ConnectionEvent_Response;
constexpr int kPartial = OpcUa_ConnectionEvent_ResponsePartial;
constexpr int kAbort = OpcUa_ConnectionEvent_ResponseAbort;
constexpr int kWriteComplete = OpcUa_ConnectionEvent_AsyncWriteComplete;
constexpr int kUnexpected = OpcUa_ConnectionEvent_UnexpectedError;

std::string tooLargeHeader()
{
    std::string header = "MSGF";
    appendUInt32(header, 65536 + 1);
    return header;
}

// Deletes a connection of one round of a table before the round's event
// recorder goes, also when the round fails.
struct DeleteAtScopeEnd
{
    OpcUa_Connection*& connection;
    ~DeleteAtScopeEnd() { OpcUa_Connection_Delete(&connection); }
};

class TcpConnectionTest : public TcpTest
{
protected:
    void SetUp() override
    {
        TcpTest::SetUp();
        ASSERT_EQ(OpcUa_TcpConnection_Create(&m_connection), OpcUa_Good);
        ASSERT_NE(m_connection, nullptr);
    }
    void TearDown() override
    {
        OpcUa_Connection_Delete(&m_connection);
        EXPECT_EQ(m_connection, nullptr);
        TcpTest::TearDown();
    }

    OpcUa_TcpConnection* record() const { return static_cast<OpcUa_TcpConnection*>(m_connection->Handle); }

    OpcUa_TcpConnection_State state() const
    {
        OpcUa_Mutex_Lock(record()->Mutex);
        const OpcUa_TcpConnection_State value = record()->ConnectionState;
        OpcUa_Mutex_Unlock(record()->Mutex);
        return value;
    }

    OpcUa_StatusCode startConnect(const std::string& url, TransportEvents& events)
    {
        return OpcUa_Connection_Connect(m_connection, reinterpret_cast<OpcUa_String*>(const_cast<char*>(url.c_str())),
                                        nullptr, 0, TransportEvents::connectionCallback, &events);
    }

    // Connects to the raw server, which becomes *server, and returns the
    // Hello it received.
    std::string connectAndReceiveHello(TransportEvents& events, RawConnection& server)
    {
        EXPECT_EQ(startConnect(m_listener.url(), events), OpcUa_GoodCompletesAsynchronously);
        server = m_listener.accept();
        EXPECT_TRUE(server.isOpen());
        std::string hello;
        EXPECT_TRUE(receiveMessage(server, hello));
        return hello;
    }

    std::string connectAndReceiveHello() { return connectAndReceiveHello(m_events, m_server); }

    // The whole handshake; the Connect event's status.
    OpcUa_StatusCode connect(TransportEvents& events, RawConnection& server, const Limits& acknowledged)
    {
        connectAndReceiveHello(events, server);
        EXPECT_TRUE(server.sendAll(acknowledge(acknowledged)));
        TransportEvent event;
        EXPECT_TRUE(events.waitFor(kConnect, &event));
        return event.status;
    }

    OpcUa_StatusCode connect(const Limits& acknowledged) { return connect(m_events, m_server, acknowledged); }

    OpcUa_Socket socket() const
    {
        OpcUa_Mutex_Lock(record()->Mutex);
        OpcUa_Socket value = record()->Socket;
        OpcUa_Mutex_Unlock(record()->Mutex);
        return value;
    }

    bool sendQueueEmpty() const
    {
        OpcUa_Mutex_Lock(record()->Mutex);
        const bool empty = OpcUa_BufferList_IsEmpty(record()->pSendQueue);
        OpcUa_Mutex_Unlock(record()->Mutex);
        return empty;
    }

    int rawDescriptor() const { return static_cast<OpcUa_InternalSocket*>(socket())->rawSocket; }

    // Sends one secure conversation chunk through the connection, as the
    // secure layer does: a buffer attached to the request stream.
    OpcUa_StatusCode send(const std::string& bytes)
    {
        OpcUa_OutputStream* stream = nullptr;
        OpcUa_StatusCode status = OpcUa_Connection_BeginSendRequest(m_connection, &stream);
        if (OpcUa_IsBad(status))
            return status;
        EXPECT_EQ(attachBytes(stream, bytes), OpcUa_Good);
        status = OpcUa_Connection_EndSendRequest(m_connection, &stream, 0, nullptr, nullptr);
        EXPECT_EQ(stream, nullptr);
        return status;
    }

    OpcUa_Connection* m_connection = nullptr;
    TransportEvents m_events;
    RawListener m_listener;
    RawConnection m_server;
};

TEST_F(TcpConnectionTest, HelloCarriesTheConfiguredSizesAndTheUrl)
{
    const std::string hello = connectAndReceiveHello();
    EXPECT_EQ(state(), OpcUa_TcpConnection_State_Connecting);
    ASSERT_GE(hello.size(), 32u);
    EXPECT_EQ(hello.substr(0, 4), "HELF");
    EXPECT_EQ(readUInt32(hello, 4), hello.size());
    const Limits offered = parseLimits(hello);
    EXPECT_EQ(offered.protocolVersion, 0u);
    EXPECT_EQ(offered.receiveBufferSize, 65536u);
    EXPECT_EQ(offered.sendBufferSize, 65536u);
    // The limits the responses are held to: 16 MiB and the chunks that
    // takes when the server sends the smallest legal chunks (8192 bytes,
    // each carrying its headers besides), whatever the receive buffer.
    EXPECT_EQ(offered.maxMessageSize, 16777216u);
    EXPECT_EQ(offered.maxChunkCount, 2081u);
    EXPECT_EQ(readUInt32(hello, 28), m_listener.url().size());
    EXPECT_EQ(hello.substr(32), m_listener.url());
    EXPECT_TRUE(traced("Requesting: SB:65536 RB:65536\n"));

    // The server receives in 16 KB and sends in 8 KB: requests go in
    // chunks that fit both, the client's own receive buffer stays.
    Limits acknowledged;
    acknowledged.receiveBufferSize = 16384;
    acknowledged.sendBufferSize = 8192;
    ASSERT_TRUE(m_server.sendAll(acknowledge(acknowledged)));
    TransportEvent connected;
    ASSERT_TRUE(m_events.waitFor(kConnect, &connected));
    EXPECT_EQ(connected.status, OpcUa_Good);
    EXPECT_EQ(state(), OpcUa_TcpConnection_State_Connected);
    OpcUa_UInt32 size = 0;
    EXPECT_EQ(OpcUa_Connection_GetReceiveBufferSize(m_connection, &size), OpcUa_Good);
    EXPECT_EQ(size, 65536u);
    EXPECT_EQ(record()->SendBufferSize, 8192u);
    EXPECT_TRUE(traced("Set:       SB:8192 RB:65536\n"));
}

// Each direction keeps its own sizes and limits: requests go in chunks the
// server's receive buffer takes (or the client's send buffer, or the
// server's send buffer, which some servers take for the client's, when
// smaller) and keep to the server's limits; responses keep to the Hello's.
TEST_F(TcpConnectionTest, TheAcknowledgeFixesSizesAndLimits)
{
    const struct
    {
        const char* name;
        std::int32_t configuredChunks;
        Limits acknowledged;
        OpcUa_StatusCode status;
        Limits kept; // protocol version, own receive buffer, request chunk size and limits, when Good
        std::uint32_t responseChunks;
    } cases[] = {
        {"server's larger receive buffer", -1, {0, 70000, 65536, 16777216, 0}, OpcUa_Good, {0, 65536, 65536, 16777216, 0}, 2081},
        {"server's larger send buffer", -1, {0, 65536, 70000, 16777216, 0}, OpcUa_Good, {0, 65536, 65536, 16777216, 0}, 2081},
        {"smaller send buffer of the server", -1, {0, 65536, 16384, 16777216, 0}, OpcUa_Good, {0, 65536, 16384, 16777216, 0}, 2081},
        {"smaller receive buffer of the server", -1, {0, 8192, 65536, 16777216, 0}, OpcUa_Good, {0, 65536, 8192, 16777216, 0}, 2081},
        {"no room for a request chunk", -1, {0, 4096, 65536, 16777216, 0}, OpcUa_BadConnectionRejected, {}, 0},
        {"no room for a response chunk", -1, {0, 65536, 4096, 16777216, 0}, OpcUa_BadConnectionRejected, {}, 0},
        {"server's zero limits: none for requests", -1, {7, 8192, 16384, 0, 0}, OpcUa_Good, {7, 65536, 8192, 0, 0}, 2081},
        {"server's limits bound requests", -1, {0, 65536, 65536, 1000, 5}, OpcUa_Good, {0, 65536, 65536, 1000, 5}, 2081},
        {"own chunk limit bounds responses only", 3, {0, 65536, 65536, 16777216, 5}, OpcUa_Good, {0, 65536, 65536, 16777216, 5}, 3},
        {"server's smaller chunk limit", 3, {0, 65536, 65536, 16777216, 2}, OpcUa_Good, {0, 65536, 65536, 16777216, 2}, 3},
    };
    OpcUa_Connection_Delete(&m_connection);
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Configured while no network thread runs: a new one starts with the
        // connection.
        reconfigure([&](OpcUa_ProxyStub_Configuration& c) { c.iTcpTransport_MaxChunkCount = entry.configuredChunks; });
        TransportEvents events;
        ASSERT_EQ(OpcUa_TcpConnection_Create(&m_connection), OpcUa_Good);
        const DeleteAtScopeEnd deleteConnection{m_connection};
        RawConnection server;
        EXPECT_EQ(connect(events, server, entry.acknowledged), entry.status);
        // Connected either way; the owner disconnects after a refusal.
        EXPECT_EQ(state(), OpcUa_TcpConnection_State_Connected);
        if (entry.status == OpcUa_Good) {
            EXPECT_EQ(record()->uProtocolVersion, entry.kept.protocolVersion);
            EXPECT_EQ(record()->ReceiveBufferSize, entry.kept.receiveBufferSize);
            EXPECT_EQ(record()->SendBufferSize, entry.kept.sendBufferSize);
            EXPECT_EQ(record()->MaxMessageSize, entry.kept.maxMessageSize);
            EXPECT_EQ(record()->MaxChunkCount, entry.kept.maxChunkCount);
            EXPECT_EQ(record()->ResponseMaxMessageSize, 16777216u);
            EXPECT_EQ(record()->ResponseMaxChunkCount, entry.responseChunks);
            // The request stream carries the server's limits.
            OpcUa_OutputStream* stream = nullptr;
            ASSERT_EQ(OpcUa_Connection_BeginSendRequest(m_connection, &stream), OpcUa_Good);
            const auto* output = static_cast<const OpcUa_TcpOutputStream*>(stream->Handle);
            EXPECT_EQ(output->BufferSize, entry.kept.sendBufferSize);
            EXPECT_EQ(output->MaxNoOfFlushes, entry.kept.maxChunkCount);
            EXPECT_EQ(output->MaxMessageSize, entry.kept.maxMessageSize);
            OpcUa_Connection_AbortSendRequest(m_connection, OpcUa_Good, nullptr, &stream);
        }
        EXPECT_EQ(OpcUa_Connection_Disconnect(m_connection, OpcUa_False), OpcUa_Good);
    }
}

TEST_F(TcpConnectionTest, AnErrorMessageRaisesUnexpectedErrorWithTheServersCode)
{
    connectAndReceiveHello();
    const std::string reason = "no such endpoint";
    ASSERT_TRUE(m_server.sendAll(error(0x80AC0000u, &reason)));
    TransportEvent unexpected;
    ASSERT_TRUE(m_events.waitFor(kUnexpected, &unexpected));
    EXPECT_EQ(unexpected.status, 0x80AC0000u);
    EXPECT_FALSE(unexpected.hadStream);
    EXPECT_EQ(m_events.count(kConnect), 0u);
    EXPECT_EQ(state(), OpcUa_TcpConnection_State_ErrorReceived);
    EXPECT_NE(socket(), nullptr) << "the server closes, not the client";
    EXPECT_TRUE(traced("OpcUa_TcpConnection_ProcessResponse: Status 0x80ac0000!\n"));
    EXPECT_TRUE(traced("OpcUa_TcpConnection_ProcessResponse: Reason: no such endpoint\n"));

    // The server's close then ends it.
    m_server.close();
    TransportEvent disconnected;
    ASSERT_TRUE(m_events.waitFor(kDisconnect, &disconnected));
    EXPECT_EQ(disconnected.status, OpcUa_BadDisconnect);
    EXPECT_EQ(state(), OpcUa_TcpConnection_State_Disconnected);
}

// An Error message ends the connect whatever its status claims: the owner
// hears a Bad status (the transport's where the server's is not Bad), and
// the server's words, counted in bytes, are traced and kept whole.
TEST_F(TcpConnectionTest, AnErrorMessageOfAnyStatusRefusesWithTheServersWordsWhole)
{
    // "é中文 ok " ten times: 120 bytes, 70 characters.
    std::string words;
    for (int i = 0; i < 10; ++i)
        words += "\xC3\xA9\xE4\xB8\xAD\xE6\x96\x87 ok ";
    const struct
    {
        const char* name;
        std::uint32_t sent;
        std::string reason;
        OpcUa_StatusCode heard;
        const char* tracedStatus;
    } cases[] = {
        {"Bad", 0x80AC0000u, words, 0x80AC0000u, "Status 0x80ac0000!\n"},
        {"Good", 0x00000000u, "ready " + words, OpcUa_BadCommunicationError, "Status 0x00000000!\n"},
        {"Uncertain", 0x40000000u, "perhaps " + words, OpcUa_BadCommunicationError, "Status 0x40000000!\n"},
    };
    OpcUa_Connection_Delete(&m_connection);
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        TransportEvents events;
        ASSERT_EQ(OpcUa_TcpConnection_Create(&m_connection), OpcUa_Good);
        const DeleteAtScopeEnd deleteConnection{m_connection};
        RawConnection server;
        connectAndReceiveHello(events, server);
        ASSERT_TRUE(server.sendAll(error(entry.sent, &entry.reason)));
        TransportEvent unexpected;
        ASSERT_TRUE(events.waitFor(kUnexpected, &unexpected));
        EXPECT_EQ(unexpected.status, entry.heard);
        EXPECT_EQ(events.count(kConnect), 0u);
        EXPECT_EQ(state(), OpcUa_TcpConnection_State_ErrorReceived);
        EXPECT_TRUE(traced(std::string("OpcUa_TcpConnection_ProcessResponse: ") + entry.tracedStatus));
        EXPECT_TRUE(traced("OpcUa_TcpConnection_ProcessResponse: Reason: " + entry.reason + "\n"));
        OpcUa_String kept;
        ASSERT_EQ(OpcUa_TcpConnection_GetErrorReason(m_connection, &kept), OpcUa_Good);
        EXPECT_EQ(std::string(OpcUa_String_GetRawString(&kept), OpcUa_String_StrSize(&kept)), entry.reason);
        OpcUa_String_Clear(&kept);
    }
}

// An Error message larger than the receive buffer the Hello offered cannot
// be read, but it is still the server's refusal, not a connection that
// broke: the owner hears it as one, with BadTcpMessageTooLarge, and the
// connection is closed at once rather than left half read. Its header alone
// tells.
TEST_F(TcpConnectionTest, AnErrorMessageTooLargeToReadRefusesWithBadTcpMessageTooLarge)
{
    connectAndReceiveHello();
    std::string header = "ERRF";
    appendUInt32(header, 65536 + 1);
    ASSERT_TRUE(m_server.sendAll(header));
    TransportEvent unexpected;
    ASSERT_TRUE(m_events.waitFor(kUnexpected, &unexpected));
    EXPECT_EQ(unexpected.status, OpcUa_BadTcpMessageTooLarge);
    EXPECT_FALSE(unexpected.hadStream);
    EXPECT_EQ(m_events.count(kConnect), 0u);
    EXPECT_EQ(state(), OpcUa_TcpConnection_State_Disconnected);
    EXPECT_EQ(socket(), nullptr);
    EXPECT_TRUE(m_server.waitForClose());
    EXPECT_EQ(m_events.count(kDisconnect), 0u) << "told once";
}

TEST_F(TcpConnectionTest, AnErrorWithoutReasonTracesOnlyItsStatus)
{
    ASSERT_EQ(connect(Limits{}), OpcUa_Good);
    const std::string empty;
    ASSERT_TRUE(m_server.sendAll(error(0x80820000u, &empty)));
    ASSERT_TRUE(m_events.waitFor(kUnexpected));
    ASSERT_TRUE(m_server.sendAll(error(0x80830000u, nullptr)));
    TransportEvent second;
    ASSERT_TRUE(m_events.waitFor(kUnexpected, &second, 2));
    EXPECT_EQ(second.status, 0x80830000u);
    EXPECT_TRUE(traced("Status 0x80820000!\n"));
    EXPECT_FALSE(tracedNow("Reason:"));
    // Disconnect takes the socket back after an error.
    EXPECT_EQ(OpcUa_Connection_Disconnect(m_connection, OpcUa_False), OpcUa_Good);
    EXPECT_TRUE(m_server.waitForClose());
}

TEST_F(TcpConnectionTest, ARefusedTcpConnectGivesUnexpectedErrorAndNoConnect)
{
    RawListener closed(false);
    ASSERT_EQ(startConnect(closed.url(), m_events), OpcUa_GoodCompletesAsynchronously);
    TransportEvent unexpected;
    ASSERT_TRUE(m_events.waitFor(kUnexpected, &unexpected));
    EXPECT_EQ(unexpected.status, OpcUa_BadCommunicationError);
    EXPECT_EQ(m_events.count(kConnect), 0u);
    EXPECT_EQ(state(), OpcUa_TcpConnection_State_Disconnected);
}

TEST_F(TcpConnectionTest, DisconnectTwiceRefusesTheSecond)
{
    ASSERT_EQ(connect(Limits{}), OpcUa_Good);
    EXPECT_EQ(OpcUa_Connection_Disconnect(m_connection, OpcUa_True), OpcUa_Good);
    TransportEvent disconnected;
    ASSERT_TRUE(m_events.waitFor(kDisconnect, &disconnected));
    EXPECT_EQ(disconnected.status, OpcUa_Good);
    EXPECT_EQ(OpcUa_Connection_Disconnect(m_connection, OpcUa_True), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Connection_Disconnect(m_connection, OpcUa_True), 0x80AF0000u);
    EXPECT_EQ(m_events.count(kDisconnect), 1u);
    EXPECT_TRUE(m_server.waitForClose());
    OpcUa_Connection_Delete(&m_connection);
    EXPECT_FALSE(tracedNow("Rude disconnect!"));
}

TEST_F(TcpConnectionTest, DeletingAConnectedConnectionIsARudeDisconnect)
{
    ASSERT_EQ(connect(Limits{}), OpcUa_Good);
    OpcUa_Connection_Delete(&m_connection);
    EXPECT_TRUE(traced("OpcUa_TcpConnection_Delete: Rude disconnect!\n"));
    EXPECT_TRUE(m_server.waitForClose());
    EXPECT_EQ(m_events.count(kDisconnect), 0u) << "no notification from Delete";
}

// With a chunk limit of 3 in its Hello a response may have three chunks,
// the final one included; a third intermediate chunk is one too many. The
// server's own chunk limit does not count here.
TEST_F(TcpConnectionTest, ChunksArriveAsEventsWithinTheChunkLimit)
{
    OpcUa_Connection_Delete(&m_connection);
    reconfigure([](OpcUa_ProxyStub_Configuration& c) { c.iTcpTransport_MaxChunkCount = 3; });
    ASSERT_EQ(OpcUa_TcpConnection_Create(&m_connection), OpcUa_Good);
    Limits limits;
    limits.maxChunkCount = 1;
    ASSERT_EQ(connect(limits), OpcUa_Good);
    const std::string chunks[] = {chunk("MSG", 'C', "one"), chunk("MSG", 'C', "two"), chunk("MSG", 'F', "three"),
                                  chunk("MSG", 'C', "a"),   chunk("MSG", 'C', "b"),   chunk("MSG", 'C', "c"),
                                  chunk("MSG", 'A', "abort")};
    for (const std::string& bytes : chunks)
        ASSERT_TRUE(m_server.sendAll(bytes));
    ASSERT_TRUE(m_events.waitFor(kAbort));

    std::vector<TransportEvent> chunkEvents;
    for (const TransportEvent& event : m_events.events())
        if (event.event == kResponse || event.event == kPartial || event.event == kAbort)
            chunkEvents.push_back(event);
    ASSERT_EQ(chunkEvents.size(), 7u);
    const struct
    {
        int event;
        OpcUa_StatusCode status;
        const std::string* chunk;
    } expected[] = {
        {kPartial, OpcUa_Good, &chunks[0]},    {kPartial, OpcUa_Good, &chunks[1]},
        {kResponse, OpcUa_Good, &chunks[2]},   {kPartial, OpcUa_Good, &chunks[3]},
        {kPartial, OpcUa_Good, &chunks[4]},    {kResponse, OpcUa_BadTcpMessageTooLarge, nullptr},
        {kAbort, OpcUa_Good, &chunks[6]},
    };
    for (std::size_t i = 0; i < chunkEvents.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chunkEvents[i].event, expected[i].event);
        EXPECT_EQ(chunkEvents[i].status, expected[i].status);
        EXPECT_EQ(chunkEvents[i].hadStream, expected[i].chunk != nullptr);
        if (expected[i].chunk) {
            EXPECT_EQ(chunkEvents[i].chunk, *expected[i].chunk) << "handed over from the chunk header on";
        }
    }
    EXPECT_TRUE(traced("OpcUa_TcpConnection_ProcessResponse: Chunk count limit exceeded!\n"));
    EXPECT_TRUE(traced("OpcUa_TcpConnection_ProcessResponse: Message aborted after 3 chunks!\n"));
    EXPECT_EQ(state(), OpcUa_TcpConnection_State_Connected);
}

// The message size of its Hello bounds what a response's chunks carry;
// the server's stated limits do not count here.
TEST_F(TcpConnectionTest, AResponsePastTheHellosMessageSizeIsRefused)
{
    OpcUa_Connection_Delete(&m_connection);
    reconfigure([](OpcUa_ProxyStub_Configuration& c) {
        c.iTcpTransport_MaxMessageLength = 20000;
        c.iTcpConnection_DefaultChunkSize = 8192;
    });
    ASSERT_EQ(OpcUa_TcpConnection_Create(&m_connection), OpcUa_Good);
    Limits acknowledged;
    acknowledged.receiveBufferSize = 8192;
    acknowledged.sendBufferSize = 8192;
    acknowledged.maxMessageSize = 0;
    ASSERT_EQ(connect(acknowledged), OpcUa_Good);
    EXPECT_EQ(record()->ResponseMaxChunkCount, 3u) << "what 20000 bytes need in chunks of 8192";
    const std::string part = std::string(8000, 'x');
    for (char type : {'C', 'C', 'F', 'C', 'F'})
        ASSERT_TRUE(m_server.sendAll(chunk("MSG", type, part)));
    ASSERT_TRUE(m_events.waitFor(kResponse, nullptr, 2));
    std::vector<TransportEvent> responses;
    for (const TransportEvent& event : m_events.events())
        if (event.event == kResponse)
            responses.push_back(event);
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].status, OpcUa_BadTcpMessageTooLarge);
    EXPECT_FALSE(responses[0].hadStream);
    EXPECT_EQ(responses[1].status, OpcUa_Good) << "the next response starts from nothing";
    EXPECT_TRUE(traced("OpcUa_TcpConnection_ProcessResponse: Message size limit exceeded!\n"));
}

// The owner may keep a chunk: it then owns the stream.
TEST_F(TcpConnectionTest, TheOwnerMayTakeTheChunkStream)
{
    ASSERT_EQ(connect(Limits{}), OpcUa_Good);
    std::atomic<OpcUa_InputStream*> kept{nullptr};
    m_events.setHook([&](const TransportEvent& event, OpcUa_InputStream** stream) {
        if (event.event == kResponse && stream != nullptr) {
            kept = *stream;
            *stream = nullptr;
        }
        return OpcUa_Good;
    });
    ASSERT_TRUE(m_server.sendAll(chunk("MSG", 'F', "mine")));
    ASSERT_TRUE(m_events.waitFor(kResponse));
    OpcUa_InputStream* stream = kept.load();
    ASSERT_NE(stream, nullptr);
    OpcUa_Stream_SetPosition(stream, 8);
    EXPECT_EQ(TransportEvents::readAll(stream), "mine");
    OpcUa_Stream_Close(stream);
    OpcUa_Stream_Delete(&stream);
    m_events.setHook(nullptr);
}

TEST_F(TcpConnectionTest, AHelloFromTheServerIsDroppedAndTheConnectionStays)
{
    ASSERT_EQ(connect(Limits{}), OpcUa_Good);
    ASSERT_TRUE(m_server.sendAll(hello(Limits{}, "opc.tcp://client")));
    ASSERT_TRUE(m_server.sendAll(chunk("MSG", 'F', "after")));
    TransportEvent response;
    ASSERT_TRUE(m_events.waitFor(kResponse, &response));
    EXPECT_EQ(response.chunk, chunk("MSG", 'F', "after"));
    EXPECT_TRUE(traced("OpcUa_TcpConnection_ReadEventHandler: Invalid MessageType (2)\n"));
    EXPECT_EQ(m_events.count(kDisconnect), 0u);
}

// Chunks the connection cannot take, and a peer that goes, break it.
TEST_F(TcpConnectionTest, BrokenInputDisconnectsWithBadDisconnect)
{
    const struct
    {
        const char* name;
        std::string bytes;
        const char* trace;
    } cases[] = {
        // The header alone tells: the body is never waited for.
        {"larger than the chunk size", tooLargeHeader(), "Bad (80b80000) status on socket"},
        {"unknown message type", message("XYZF", ""), "OpcUa_BadDecodingError on socket"},
        {"peer closes", "", "OpcUa_BadDisconnect on socket"},
    };
    OpcUa_Connection_Delete(&m_connection);
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        TransportEvents events;
        ASSERT_EQ(OpcUa_TcpConnection_Create(&m_connection), OpcUa_Good);
        const DeleteAtScopeEnd deleteConnection{m_connection};
        RawConnection server;
        ASSERT_EQ(connect(events, server, Limits{}), OpcUa_Good);
        if (entry.bytes.empty())
            server.close();
        else
            ASSERT_TRUE(server.sendAll(entry.bytes));
        TransportEvent disconnected;
        ASSERT_TRUE(events.waitFor(kDisconnect, &disconnected));
        EXPECT_EQ(disconnected.status, OpcUa_BadDisconnect);
        EXPECT_EQ(state(), OpcUa_TcpConnection_State_Disconnected);
        EXPECT_TRUE(traced(entry.trace));
    }
}

TEST_F(TcpConnectionTest, RequestsGoOutOnlyWhileConnected)
{
    OpcUa_OutputStream* stream = reinterpret_cast<OpcUa_OutputStream*>(1);
    EXPECT_EQ(OpcUa_Connection_BeginSendRequest(m_connection, &stream), OpcUa_BadConnectionClosed);
    EXPECT_EQ(stream, nullptr);

    ASSERT_EQ(connect(Limits{}), OpcUa_Good);
    ASSERT_EQ(OpcUa_Connection_BeginSendRequest(m_connection, &stream), OpcUa_Good);
    OpcUa_UInt32 length = 0;
    EXPECT_EQ(OpcUa_Stream_GetChunkLength(stream, &length), OpcUa_Good);
    EXPECT_EQ(length, 65536u) << "the negotiated send buffer size";
    EXPECT_EQ(OpcUa_Connection_AbortSendRequest(m_connection, OpcUa_BadTimeout, nullptr, &stream), OpcUa_Good);
    EXPECT_EQ(stream, nullptr);

    const std::string request = chunk("MSG", 'F', "request");
    EXPECT_EQ(send(request), OpcUa_Good);
    std::string got;
    ASSERT_TRUE(receiveMessage(m_server, got));
    EXPECT_EQ(got, request);

    ASSERT_EQ(OpcUa_Connection_BeginSendRequest(m_connection, &stream), OpcUa_Good);
    EXPECT_EQ(OpcUa_Connection_Disconnect(m_connection, OpcUa_False), OpcUa_Good);
    EXPECT_EQ(OpcUa_Connection_EndSendRequest(m_connection, &stream, 0, nullptr, nullptr), OpcUa_BadConnectionClosed);
    EXPECT_EQ(stream, nullptr) << "deleted anyway";
}

// What the socket does not take waits in the send queue, and later requests
// wait behind it: the server gets every byte once and in order, and the
// owner hears when the queue is empty (and may queue more then).
TEST_F(TcpConnectionTest, TheSendQueueKeepsBytesInOrder)
{
    ASSERT_EQ(connect(Limits{}), OpcUa_Good);
    const int small = 4096;
    ASSERT_EQ(setsockopt(rawDescriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);

    // The queue may drain between two sends while the socket still has room,
    // so the event queues more only once every round is queued.
    std::atomic<bool> allQueued{false};
    std::atomic<bool> queuedMore{false};
    const std::string more = "queued from the event";
    m_events.setHook([&](const TransportEvent& event, OpcUa_InputStream**) {
        if (event.event == kWriteComplete && allQueued && !queuedMore.exchange(true)) {
            EXPECT_EQ(OpcUa_Connection_AddToSendQueue(m_connection, queuedBytes(more), 0), OpcUa_Good);
        }
        return OpcUa_Good;
    });

    std::string first(60000, 'a');
    std::string second(60000, 'b');
    for (std::size_t i = 0; i < first.size(); i += 97)
        first[i] = static_cast<char>('A' + i % 26);
    std::string expected;
    for (int round = 0; round < 8; ++round) {
        const std::string& bytes = round % 2 == 0 ? first : second;
        ASSERT_EQ(send(bytes), OpcUa_Good) << "round " << round;
        expected += bytes;
    }
    allQueued = true;
    ASSERT_FALSE(sendQueueEmpty()) << "the socket should have taken only part";
    expected += more;

    std::string got;
    while (got.size() < expected.size())
        ASSERT_TRUE(m_server.receiveSome(got));
    EXPECT_TRUE(got == expected) << "got " << got.size() << " bytes";
    ASSERT_TRUE(m_events.waitFor(kWriteComplete, nullptr, 2));
    EXPECT_TRUE(traced("OpcUa_TcpConnection_WriteEventHandler: data sent!\n"));
    OpcUa_Connection_Delete(&m_connection);
}

// A socket that fails while the queue drains ends the connection with a Bad
// status, never with a Good disconnect.
TEST_F(TcpConnectionTest, AFailingWriteIsReportedAsBad)
{
    ASSERT_EQ(connect(Limits{}), OpcUa_Good);
    const int small = 4096;
    ASSERT_EQ(setsockopt(rawDescriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    for (int round = 0; round < 4; ++round)
        ASSERT_EQ(send(std::string(60000, 'x')), OpcUa_Good);
    ASSERT_FALSE(sendQueueEmpty());

    // A reset rather than an orderly close.
    const linger abort{1, 0};
    ASSERT_EQ(setsockopt(m_server.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    m_server.close();
    TransportEvent disconnected;
    ASSERT_TRUE(m_events.waitFor(kDisconnect, &disconnected));
    EXPECT_TRUE(OpcUa_IsBad(disconnected.status)) << std::hex << disconnected.status;
    EXPECT_EQ(m_events.count(kDisconnect), 1u);
    EXPECT_EQ(state(), OpcUa_TcpConnection_State_Disconnected);
}

TEST_F(TcpConnectionTest, ConnectingAgainNeedsADisconnectFirst)
{
    ASSERT_EQ(connect(Limits{}), OpcUa_Good);
    EXPECT_EQ(startConnect(m_listener.url(), m_events), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Connection_Disconnect(m_connection, OpcUa_False), OpcUa_Good);
    EXPECT_TRUE(m_server.waitForClose());

    // The next connect starts afresh, with the configured sizes again.
    TransportEvents second;
    OpcUa_StatusCode status = OpcUa_BadMaxConnectionsReached;
    // The socket manager gives the old socket back on its next pass.
    for (int attempt = 0; attempt < 200 && status == OpcUa_BadMaxConnectionsReached; ++attempt) {
        status = startConnect(m_listener.url(), second);
        if (status == OpcUa_BadMaxConnectionsReached) {
            EXPECT_EQ(state(), OpcUa_TcpConnection_State_Disconnected);
            OpcUa_Thread_Sleep(50);
        }
    }
    ASSERT_EQ(status, OpcUa_GoodCompletesAsynchronously);
    RawConnection server = m_listener.accept();
    std::string helloBytes;
    ASSERT_TRUE(receiveMessage(server, helloBytes));
    EXPECT_EQ(parseLimits(helloBytes).receiveBufferSize, 65536u);
    ASSERT_TRUE(server.sendAll(acknowledge(Limits{})));
    TransportEvent connected;
    ASSERT_TRUE(second.waitFor(kConnect, &connected));
    EXPECT_EQ(connected.status, OpcUa_Good);
    OpcUa_Connection_Delete(&m_connection);
}

TEST_F(TcpConnectionTest, MissingArgumentsAndForeignRecordsAreRefused)
{
    EXPECT_EQ(OpcUa_TcpConnection_Create(nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Connection_Connect(m_connection, nullptr, nullptr, 0, TransportEvents::connectionCallback, &m_events),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Connection_Connect(m_connection,
                                       reinterpret_cast<OpcUa_String*>(const_cast<char*>(m_listener.url().c_str())),
                                       nullptr, 0, nullptr, nullptr),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(state(), OpcUa_TcpConnection_State_Disconnected);
    EXPECT_EQ(OpcUa_Connection_Disconnect(m_connection, OpcUa_False), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Connection_GetReceiveBufferSize(m_connection, nullptr), OpcUa_BadInvalidArgument);
    OpcUa_OutputStream* stream = nullptr;
    EXPECT_EQ(OpcUa_Connection_EndSendRequest(m_connection, &stream, 0, nullptr, nullptr), OpcUa_BadInvalidArgument);

    // An interface record whose slot holds another operation is not this
    // connection's.
    OpcUa_Connection foreign = *m_connection;
    foreign.Connect = [](OpcUa_Connection*, OpcUa_String*, OpcUa_ClientCredential*, OpcUa_UInt32,
                         OpcUa_Connection_EventCallback*, OpcUa_Void*) { return OpcUa_StatusCode(OpcUa_Good); };
    EXPECT_EQ(OpcUa_TcpConnection_Connect(&foreign,
                                          reinterpret_cast<OpcUa_String*>(const_cast<char*>(m_listener.url().c_str())),
                                          nullptr, 0, TransportEvents::connectionCallback, &m_events),
              OpcUa_BadInvalidArgument);
    OpcUa_Connection* none = nullptr;
    OpcUa_TcpConnection_Delete(&none);
}

} // namespace
