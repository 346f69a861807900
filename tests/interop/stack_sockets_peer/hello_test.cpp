// A client socket of a socket manager talks to the node-opcua peer: it sends
// a hand-made UA TCP Hello and reads back the peer's Acknowledge, all through
// the manager's events (CONNECT, READ) and its non-blocking read and write.
#include "kelvopeer.h"
#include "opcua_p_socketmanager.h"
#include "socketrecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using kelvo::SocketEvent;
using kelvo::SocketRecorder;

constexpr std::uint32_t kHeaderSize = 8;
constexpr std::uint32_t kAcknowledgeSize = kHeaderSize + 5 * 4;

void putUInt32(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>(value >> shift));
}

std::uint32_t getUInt32(const std::string& in, std::size_t offset)
{
    const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(in[offset + i])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// Receive and send buffer sizes are equal: the peer echoes both (see
// tests/peer/README.md).
std::string encodeHello(std::uint32_t bufferSize, const std::string& endpointUrl)
{
    std::string body;
    putUInt32(body, 0); // protocol version
    putUInt32(body, bufferSize);
    putUInt32(body, bufferSize);
    putUInt32(body, 0); // max message size: no limit
    putUInt32(body, 0); // max chunk count: no limit
    putUInt32(body, static_cast<std::uint32_t>(endpointUrl.size()));
    body += endpointUrl;
    std::string message = "HELF";
    putUInt32(message, static_cast<std::uint32_t>(kHeaderSize + body.size()));
    return message + body;
}

class SocketManagerPeer : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (m_manager != nullptr)
            OpcUa_P_SocketManager_Delete(&m_manager);
    }

    SocketRecorder m_recorder;
    OpcUa_SocketManager m_manager = nullptr;
};

TEST_F(SocketManagerPeer, HelloIsAnsweredWithAcknowledge)
{
    constexpr std::uint32_t kBufferSize = 65536;
    const std::string url = kelvo::peerEndpointUrl();
    ASSERT_EQ(OpcUa_P_SocketManager_Create(&m_manager, 1, 0), OpcUa_Good);
    m_recorder.drainEveryRead();

    OpcUa_Socket socket = nullptr;
    ASSERT_EQ(OpcUa_P_SocketManager_CreateClient(m_manager, url.c_str(), 0, nullptr, nullptr, nullptr,
                                                 SocketRecorder::callback, nullptr, &m_recorder, &socket),
              OpcUa_Good);
    ASSERT_TRUE(m_recorder.waitForEvent(socket, OPCUA_SOCKET_CONNECT_EVENT));

    const std::string hello = encodeHello(kBufferSize, url);
    ASSERT_EQ(OpcUa_P_Socket_Write(socket, reinterpret_cast<const OpcUa_Byte*>(hello.data()),
                                   static_cast<OpcUa_UInt32>(hello.size()), OpcUa_False),
              static_cast<OpcUa_Int32>(hello.size()));

    ASSERT_TRUE(m_recorder.waitForBytes(socket, kAcknowledgeSize))
        << "received " << m_recorder.received(socket).size() << " bytes, last read 0x" << std::hex
        << m_recorder.lastRead(socket);
    const std::string ack = m_recorder.received(socket);
    ASSERT_EQ(ack.size(), kAcknowledgeSize);
    EXPECT_EQ(ack.substr(0, 4), "ACKF");
    EXPECT_EQ(getUInt32(ack, 4), kAcknowledgeSize);
    EXPECT_EQ(getUInt32(ack, 8), 0u);            // protocol version
    EXPECT_EQ(getUInt32(ack, 12), kBufferSize);  // receive buffer size
    EXPECT_EQ(getUInt32(ack, 16), kBufferSize);  // send buffer size

    char peer[64];
    ASSERT_EQ(OpcUa_P_Socket_GetPeerInfo(socket, peer, sizeof peer), OpcUa_Good);
    EXPECT_EQ(std::string(peer), "127.0.0.1:" + std::to_string(kelvo::peerPort()));
    EXPECT_EQ(OpcUa_P_Socket_Close(socket), OpcUa_Good);
}

} // namespace
