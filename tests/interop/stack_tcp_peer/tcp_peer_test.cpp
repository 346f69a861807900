// UA TCP between kelvo's transport and node-opcua: the client connection
// completes its handshake with node-opcua's server, and the listener answers
// clients written in node, a plain net socket and node-opcua's own client
// transport.
#include "kelvopeer.h"
#include "opcua_tcpconnection.h"
#include "opcua_tcplistener.h"
#include "opcua_p_socket_internal.h"
#include "tcp_fixture.h"
#include "transport_events.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

namespace {

using namespace kelvo;

// Runs a client of tcp_client.js and returns the line it printed.
std::string runNodeClient(const std::string& arguments)
{
    // The arguments are appended unquoted, which suits the ports and loopback URLs the tests pass.
    // Standard error is joined in, so node's messages end up in the text that a failing test
    // prints.
    const std::string command = std::string("NODE_PATH='") + KELVO_PEER_MODULES + "' '" + KELVO_NODE_EXECUTABLE +
                                "' '" + KELVO_TCP_CLIENT_SCRIPT + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "FAILED popen";
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = pclose(pipe);
    // Only the line ends at the close are removed. Anything printed before the answer stays in
    // front of it, and numbersAfter then finds no match.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return status == 0 ? output : "FAILED exit " + std::to_string(status) + ": " + output;
}

// "ACK 0 65536" with the word ACK gives 0 and 65536. A line that starts otherwise, such as a
// FAILED one, gives an empty list, so the callers check the size before they index. Reading stops
// at the first word that is not a number.
std::vector<unsigned long> numbersAfter(const std::string& line, const std::string& word)
{
    std::vector<unsigned long> numbers;
    if (line.rfind(word + " ", 0) != 0)
        return numbers;
    std::istringstream fields(line.substr(word.size()));
    unsigned long value = 0;
    while (fields >> value)
        numbers.push_back(value);
    return numbers;
}

class TcpWithPeer : public TcpTest
{
};

TEST_F(TcpWithPeer, TheClientConnectionCompletesTheHandshakeWithNodeOpcua)
{
    OpcUa_Connection* connection = nullptr;
    ASSERT_EQ(OpcUa_TcpConnection_Create(&connection), OpcUa_Good);
    TransportEvents events;
    const std::string url = peerEndpointUrl();
    // The cast passes plain characters where the signature names an OpcUa_String: there is no
    // string structure behind the pointer. The call only starts the connection, and its outcome
    // comes with the Connect event, so nothing is read from the connection before that wait.
    ASSERT_EQ(OpcUa_Connection_Connect(connection, reinterpret_cast<OpcUa_String*>(const_cast<char*>(url.c_str())),
                                       nullptr, 0, TransportEvents::connectionCallback, &events),
              OpcUa_GoodCompletesAsynchronously);
    TransportEvent connected;
    ASSERT_TRUE(events.waitFor(OpcUa_ConnectionEvent_Connect, &connected));
    EXPECT_EQ(connected.status, OpcUa_Good);
    // The peer repeats the equal sizes of the Hello.
    OpcUa_UInt32 size = 0;
    EXPECT_EQ(OpcUa_Connection_GetReceiveBufferSize(connection, &size), OpcUa_Good);
    EXPECT_EQ(size, 65536u);
    // The send size and the state are read from the transport's own record behind the generic
    // handle. The cast holds because OpcUa_TcpConnection_Create made this connection.
    auto* record = static_cast<OpcUa_TcpConnection*>(connection->Handle);
    EXPECT_EQ(record->SendBufferSize, 65536u);
    EXPECT_EQ(record->ConnectionState, OpcUa_TcpConnection_State_Connected);
    EXPECT_EQ(OpcUa_Connection_Disconnect(connection, OpcUa_True), OpcUa_Good);
    // events is a local that the callback writes to, so the disconnect is awaited and the
    // connection deleted before it goes out of scope.
    EXPECT_TRUE(events.waitFor(OpcUa_ConnectionEvent_Disconnect));
    EXPECT_EQ(events.count(OpcUa_ConnectionEvent_UnexpectedError), 0u);
    OpcUa_Connection_Delete(&connection);
}

class ListenerWithNodeClients : public TcpTest
{
protected:
    void SetUp() override
    {
        TcpTest::SetUp();
        ASSERT_EQ(OpcUa_TcpListener_Create(nullptr, nullptr, nullptr, &m_listener), OpcUa_Good);
        // Port 0 lets the system choose a free one, so that runs do not collide on a fixed number.
        ASSERT_EQ(OpcUa_Listener_Open(m_listener, reinterpret_cast<OpcUa_String*>(const_cast<char*>("opc.tcp://127.0.0.1:0")),
                                      TransportEvents::listenerCallback, &m_events),
                  OpcUa_Good);
        auto* record = static_cast<OpcUa_TcpListener*>(m_listener->Handle);
        // The port actually chosen is known only after opening and is read from the listener's
        // internal socket. url() and the raw client depend on it.
        m_port = static_cast<OpcUa_InternalSocket*>(record->Socket)->usPort;
    }
    void TearDown() override
    {
        // Closed before it is deleted, and both while m_events, the callback's target, still
        // exists.
        OpcUa_Listener_Close(m_listener);
        OpcUa_Listener_Delete(&m_listener);
        TcpTest::TearDown();
    }

    std::string url() const { return "opc.tcp://127.0.0.1:" + std::to_string(m_port); }

    OpcUa_Listener* m_listener = nullptr;
    TransportEvents m_events;
    std::uint16_t m_port = 0;
};

TEST_F(ListenerWithNodeClients, ARawNetClientGetsTheAcknowledge)
{
    const std::string line = runNodeClient("raw " + std::to_string(m_port) + " " + url());
    const std::vector<unsigned long> fields = numbersAfter(line, "ACK");
    // Five numbers: protocol version, receive and send buffer size, greatest message size,
    // greatest chunk count.
    ASSERT_EQ(fields.size(), 5u) << line;
    EXPECT_EQ(fields[0], 0u);
    EXPECT_EQ(fields[1], 65536u);
    EXPECT_EQ(fields[2], 65536u);
    // The Hello asks for no limits: the answer states the ones it meets.
    EXPECT_EQ(fields[3], 16777216u);
    // The message limit divided by the buffer size, plus one: 16777216 / 65536 + 1 = 257.
    EXPECT_EQ(fields[4], 257u);
    // The client's line shows only its own side. This event confirms that the listener, too, took
    // the channel as opened.
    EXPECT_TRUE(m_events.waitFor(OpcUa_ListenerEvent_ChannelOpened));
}

TEST_F(ListenerWithNodeClients, NodeOpcuasClientTransportCompletesTheHandshake)
{
    const std::string line = runNodeClient("transport " + url());
    const std::vector<unsigned long> fields = numbersAfter(line, "CONNECTED");
    ASSERT_EQ(fields.size(), 4u) << line;
    // node-opcua's transport picks its own buffer sizes, so a range is checked: 8192 is the least
    // that UA TCP allows, and 65536 is the size the listener gave the raw client.
    EXPECT_GE(fields[0], 8192u);
    EXPECT_LE(fields[0], 65536u);
    EXPECT_GE(fields[1], 8192u);
    EXPECT_LE(fields[1], 65536u);
    EXPECT_EQ(fields[2], 16777216u);
    // The chunk count follows from the smaller of the two sizes: 65536 for both gives 257, and
    // 8192 for either one gives 16777216 / 8192 + 1 = 2049.
    EXPECT_EQ(fields[3], 16777216u / std::min(fields[0], fields[1]) + 1);
    EXPECT_TRUE(m_events.waitFor(OpcUa_ListenerEvent_ChannelOpened));
}

} // namespace
