// Proves the peer fixture works: the peer runs where the fixture says and
// answers a hand-made UA TCP Hello with an Acknowledge. Plain POSIX sockets,
// so this depends on nothing of the stack.
#include "kelvopeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kMinimumBufferSize = 8192;
constexpr std::uint32_t kHeaderSize = 8;
constexpr std::uint32_t kAcknowledgeSize = kHeaderSize + 5 * 4;
// Generous: the peer may be slow on a loaded CI machine, but never silent.
constexpr int kWaitMilliseconds = 20000;

void putUInt32(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t getUInt32(const std::uint8_t *in)
{
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
           std::uint32_t(in[3]) << 24;
}

struct HelloSizes
{
    std::uint32_t receiveBufferSize;
    std::uint32_t sendBufferSize;
    std::uint32_t maxMessageSize;
    std::uint32_t maxChunkCount;
};

// Keeps the test names readable: receive/send/max message size/max chunk count.
void PrintTo(const HelloSizes &sizes, std::ostream *out)
{
    *out << sizes.receiveBufferSize << '/' << sizes.sendBufferSize << '/' << sizes.maxMessageSize << '/'
         << sizes.maxChunkCount;
}

std::vector<std::uint8_t> encodeHello(const HelloSizes &sizes, const std::string &endpointUrl)
{
    std::vector<std::uint8_t> message = {'H', 'E', 'L', 'F'};
    putUInt32(message, 0); // message size, set below
    putUInt32(message, 0); // protocol version
    putUInt32(message, sizes.receiveBufferSize);
    putUInt32(message, sizes.sendBufferSize);
    putUInt32(message, sizes.maxMessageSize);
    putUInt32(message, sizes.maxChunkCount);
    putUInt32(message, static_cast<std::uint32_t>(endpointUrl.size()));
    message.insert(message.end(), endpointUrl.begin(), endpointUrl.end());
    const std::uint32_t size = static_cast<std::uint32_t>(message.size());
    for (int i = 0; i < 4; ++i)
        message[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return message;
}

class Connection
{
public:
    explicit Connection(std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            m_error = std::strerror(errno);
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Connection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const std::string &error() const { return m_error; }

    bool sendAll(const std::vector<std::uint8_t> &data)
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(m_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = std::strerror(errno);
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads exactly size bytes; false on close, error or a peer silent for too long.
    bool receiveExactly(std::uint8_t *buffer, std::size_t size)
    {
        std::size_t received = 0;
        while (received < size) {
            pollfd pfd{m_fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, kWaitMilliseconds);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                m_error = "no answer in time";
                return false;
            }
            const ssize_t n = ::recv(m_fd, buffer + received, size - received, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n == 0 ? "closed by the peer" : std::strerror(errno);
                return false;
            }
            received += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int m_fd = -1;
    std::string m_error;
};

class PeerHelloTest : public ::testing::TestWithParam<HelloSizes>
{
};

// Receive and send sizes are equal in every case: the peer answers with the
// client's own two sizes, which breaks the negotiation rule when they differ
// (see tests/peer/README.md).
INSTANTIATE_TEST_SUITE_P(BufferSizes, PeerHelloTest,
                         ::testing::Values(HelloSizes{65536, 65536, 0, 0},
                                           HelloSizes{kMinimumBufferSize, kMinimumBufferSize, 0, 0},
                                           HelloSizes{32768, 32768, 4 * 1024 * 1024, 64}));

TEST_P(PeerHelloTest, AnswersHelloWithAcknowledge)
{
    const HelloSizes hello = GetParam();
    Connection connection(kelvo::peerPort());
    ASSERT_TRUE(connection.isOpen()) << connection.error();
    ASSERT_TRUE(connection.sendAll(encodeHello(hello, kelvo::peerEndpointUrl()))) << connection.error();

    std::uint8_t header[kHeaderSize];
    ASSERT_TRUE(connection.receiveExactly(header, sizeof header)) << connection.error();
    ASSERT_EQ(std::string(reinterpret_cast<const char *>(header), 4), "ACKF");
    ASSERT_EQ(getUInt32(header + 4), kAcknowledgeSize);

    std::uint8_t body[kAcknowledgeSize - kHeaderSize];
    ASSERT_TRUE(connection.receiveExactly(body, sizeof body)) << connection.error();
    const std::uint32_t protocolVersion = getUInt32(body);
    const std::uint32_t receiveBufferSize = getUInt32(body + 4);
    const std::uint32_t sendBufferSize = getUInt32(body + 8);
    const std::uint32_t maxMessageSize = getUInt32(body + 12);

    EXPECT_EQ(protocolVersion, 0u);
    // The peer may not receive chunks larger than we send, nor send larger
    // chunks than we receive.
    EXPECT_GE(receiveBufferSize, kMinimumBufferSize);
    EXPECT_LE(receiveBufferSize, hello.sendBufferSize);
    EXPECT_GE(sendBufferSize, kMinimumBufferSize);
    EXPECT_LE(sendBufferSize, hello.receiveBufferSize);
    // Zero means no limit; a limit below one chunk could never be met.
    if (maxMessageSize != 0)
        EXPECT_GE(maxMessageSize, kMinimumBufferSize);
}

TEST(PeerFixture, DescribesTheRunningPeer)
{
    const std::uint16_t port = kelvo::peerPort();
    EXPECT_EQ(kelvo::peerEndpointUrl(), "opc.tcp://127.0.0.1:" + std::to_string(port));

    std::ifstream certificate(kelvo::peerServerCertificatePath());
    ASSERT_TRUE(certificate.good()) << kelvo::peerServerCertificatePath();
    std::string firstLine;
    std::getline(certificate, firstLine);
    EXPECT_EQ(firstLine, "-----BEGIN CERTIFICATE-----");
}

} // namespace
