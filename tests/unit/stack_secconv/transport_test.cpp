// The secure stream over the UA TCP stream on a real socket of 127.0.0.1:
// sealed chunks leave through the transport as they are; while the socket
// cannot take them, the chunks of every message wait in the channel's queue
// in the order they were sealed; received chunks are taken over from the
// transport's own buffers.
#include "secconv_fixture.h"

#include "opcua_bufferlist.h"
#include "opcua_p_socket_internal.h"
#include "opcua_tcpstream.h"
#include "rawpeer.h"

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

using namespace kelvo;

// The chunks in a run of received bytes, by their MessageSize; a chunk not
// complete yet stays out.
std::vector<Bytes> splitChunks(const std::string& bytes)
{
    std::vector<Bytes> chunks;
    size_t offset = 0;
    while (bytes.size() - offset >= 8)
    {
        const Bytes header(bytes.begin() + offset, bytes.begin() + offset + 8);
        const size_t size = readUInt32(header, 4);
        if (size < 8 || bytes.size() - offset < size)
            break;
        chunks.emplace_back(bytes.begin() + offset, bytes.begin() + offset + size);
        offset += size;
    }
    return chunks;
}

// The chunks grouped into messages by their final chunk.
std::vector<std::vector<Bytes>> splitMessages(const std::vector<Bytes>& chunks)
{
    std::vector<std::vector<Bytes>> messages(1);
    for (const Bytes& chunk : chunks)
    {
        messages.back().push_back(chunk);
        if (chunk[3] == 'F')
            messages.emplace_back();
    }
    messages.pop_back();
    return messages;
}

class SecureOverTcpTest : public SecConvTest
{
protected:
    void SetUp() override
    {
        SecConvTest::SetUp();
        m_recorder.setHook([this](SocketRecorder&, const SocketEvent& event) { onEvent(event); });
        m_manager = std::make_unique<ManagerGuard>(2);
        ASSERT_EQ(m_manager->status(), OpcUa_Good);
        ASSERT_EQ(createClient(m_manager->get(), m_listener.url(), m_recorder, &m_socket), OpcUa_Good);
        m_peer = m_listener.accept();
        ASSERT_TRUE(m_peer.isOpen());
        ASSERT_TRUE(m_recorder.waitForEvent(m_socket, OPCUA_SOCKET_CONNECT_EVENT));
    }
    void TearDown() override
    {
        m_manager.reset();
        for (OpcUa_Stream*& stream : m_received)
        {
            OpcUa_Stream_Close(stream);
            OpcUa_Stream_Delete(&stream);
        }
        if (m_reading != nullptr)
        {
            OpcUa_Stream_Close(m_reading);
            OpcUa_Stream_Delete(&m_reading);
        }
        SecConvTest::TearDown();
    }

    // A message output stream on the channel over a UA TCP output stream of
    // the socket.
    OpcUa_Stream* output(OpcUa_SecureChannel* channel, OpcUa_UInt32 requestId, OpcUa_UInt32 chunkSize)
    {
        OpcUa_OutputStream* transport = nullptr;
        EXPECT_EQ(OpcUa_TcpStream_CreateOutput(m_socket, OpcUa_TcpStream_MessageType_SecureChannel, nullptr, chunkSize,
                                               nullptr, 0, &transport),
                  OpcUa_Good);
        OpcUa_Stream* stream = nullptr;
        EXPECT_EQ(OpcUa_SecureStream_CreateOutput(transport, OpcUa_SecureStream_MessageType_Message, requestId, channel,
                                                  &stream),
                  OpcUa_Good);
        return stream;
    }

    // The owner's part once the socket can take more: writes the channel's
    // queue out under its write mutex while the peer reads, and clears the
    // send-blocked mark when the queue is empty.
    void drainQueue(OpcUa_SecureChannel* channel, std::string& received)
    {
        const auto deadline = std::chrono::steady_clock::now() + kSocketWait;
        channel->LockWriteMutex(channel);
        while (!OpcUa_BufferList_IsEmpty(channel->SendQueue) && std::chrono::steady_clock::now() < deadline)
        {
            OpcUa_UInt32 written = 0;
            const OpcUa_StatusCode status = OpcUa_BufferList_WriteFirst(m_socket, &channel->SendQueue, &written, nullptr);
            ASSERT_TRUE(status == OpcUa_Good || status == OpcUa_GoodCallAgain) << std::hex << status;
            m_peer.receiveSome(received, 10);
        }
        EXPECT_TRUE(OpcUa_BufferList_IsEmpty(channel->SendQueue));
        channel->SendBlocked = OpcUa_False;
        channel->UnlockWriteMutex(channel);
    }

    // Reads from the peer until the bytes hold the given number of final
    // chunks.
    void receiveMessages(std::string& received, size_t messages)
    {
        const auto deadline = std::chrono::steady_clock::now() + kSocketWait;
        while (splitMessages(splitChunks(received)).size() < messages && std::chrono::steady_clock::now() < deadline)
            m_peer.receiveSome(received, 100);
    }

    // Every chunk the peer sends to the socket is assembled by a UA TCP input
    // stream on the network thread, as the transports do it.
    void onEvent(const SocketEvent& event)
    {
        if (event.event != OPCUA_SOCKET_READ_EVENT)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (;;)
        {
            if (m_reading == nullptr)
                OpcUa_TcpStream_CreateInput(m_socket, 65536, &m_reading);
            const OpcUa_StatusCode status = OpcUa_TcpStream_DataReady(m_reading);
            if (status != OpcUa_Good)
                break;
            m_received.push_back(m_reading);
            m_reading = nullptr;
        }
        m_changed.notify_all();
    }

    // The next chunk the socket received, read up to the sequence header as
    // an owner reads it; null when none came.
    OpcUa_Stream* nextChunk(OpcUa_UInt32* tokenId)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, kSocketWait, [this] { return !m_received.empty(); }))
            return nullptr;
        OpcUa_Stream* chunk = m_received.front();
        m_received.pop_front();
        OpcUa_Int32 kind = -1;
        OpcUa_UInt32 channelId = 0;
        EXPECT_EQ(OpcUa_SecureStream_CheckInputHeaderType(chunk, &kind), OpcUa_Good);
        EXPECT_EQ(kind, OpcUa_SecureStream_InputType_Message);
        EXPECT_EQ(OpcUa_SecureStream_DecodeSymmetricSecurityHeader(chunk, &channelId, tokenId), OpcUa_Good);
        return chunk;
    }

    int rawDescriptor() const { return static_cast<OpcUa_InternalSocket*>(m_socket)->rawSocket; }

    SocketRecorder m_recorder;
    std::unique_ptr<ManagerGuard> m_manager;
    RawListener m_listener;
    RawConnection m_peer;
    OpcUa_Socket m_socket = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    OpcUa_InputStream* m_reading = nullptr;
    std::deque<OpcUa_Stream*> m_received;
};

TEST_F(SecureOverTcpTest, SealedChunksLeaveThroughTheTransportAsTheyAre)
{
    ChannelPair pair(OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_SecureChannel_SecurityMode_SignAndEncrypt);
    const Bytes body = patternBytes(20000);
    OpcUa_Stream* stream = output(pair.client, 5, 4096);
    ASSERT_EQ(OpcUa_Stream_Write(stream, body.data(), static_cast<OpcUa_UInt32>(body.size())), OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Close(stream), OpcUa_Good);
    OpcUa_Stream_Delete(&stream);
    EXPECT_FALSE(pair.client->SendBlocked);

    std::string received;
    receiveMessages(received, 1);
    const std::vector<Bytes> chunks = splitChunks(received);
    ASSERT_GT(chunks.size(), 4u);
    for (size_t i = 0; i < chunks.size(); i++)
    {
        EXPECT_EQ(chunks[i][3], i + 1 == chunks.size() ? 'F' : 'C') << "chunk " << i;
        EXPECT_LE(chunks[i].size(), 4096u);
    }
    OpcUa_StatusCode status = OpcUa_Bad;
    EXPECT_EQ(receiveMessage(pair.server, chunks, &status), body);
    EXPECT_EQ(status, OpcUa_Good);
}

// The socket takes only part of the first message: the rest of the chunk it
// was writing and every later chunk, also those of the next message, wait in
// the channel's queue and go out in the order they were sealed.
TEST_F(SecureOverTcpTest, QueuedChunksOfTwoMessagesKeepTheirOrder)
{
    const int small = 4096;
    ASSERT_EQ(setsockopt(rawDescriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(setsockopt(m_peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    ChannelPair pair(OpcUa_SecurityPolicy_Basic128Rsa15, OpcUa_SecureChannel_SecurityMode_SignAndEncrypt);
    const Bytes first = patternBytes(1 << 20, 1);
    const Bytes second = patternBytes(30000, 2);

    OpcUa_Stream* stream = output(pair.client, 1, 8192);
    ASSERT_EQ(OpcUa_Stream_Write(stream, first.data(), static_cast<OpcUa_UInt32>(first.size())), OpcUa_Good);
    const OpcUa_StatusCode closed = OpcUa_Stream_Close(stream);
    EXPECT_TRUE(closed == OpcUa_Good || closed == OpcUa_BadWouldBlock) << std::hex << closed;
    OpcUa_Stream_Delete(&stream);
    ASSERT_TRUE(pair.client->SendBlocked) << "a megabyte fits into no socket that nobody reads";
    EXPECT_TRUE(mutexIsFree(pair.client->WriteMutex)) << "the message is on its way";

    stream = output(pair.client, 2, 8192);
    ASSERT_EQ(OpcUa_Stream_Write(stream, second.data(), static_cast<OpcUa_UInt32>(second.size())), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Close(stream), OpcUa_Good) << "queued behind the first message";
    OpcUa_Stream_Delete(&stream);

    std::string received;
    drainQueue(pair.client, received);
    receiveMessages(received, 2);
    const std::vector<std::vector<Bytes>> messages = splitMessages(splitChunks(received));
    ASSERT_EQ(messages.size(), 2u);
    // The receiving channel accepts each chunk's sequence number only right
    // after the one before it.
    OpcUa_StatusCode status = OpcUa_Bad;
    EXPECT_EQ(receiveMessage(pair.server, messages[0], &status, 1024), first);
    EXPECT_EQ(status, OpcUa_Good);
    EXPECT_EQ(receiveMessage(pair.server, messages[1], &status), second);
    EXPECT_EQ(status, OpcUa_Good);
}

// A chunk whose transport stream hands its buffer over is taken without a
// copy: the UA TCP input stream is left empty and closed.
TEST_F(SecureOverTcpTest, ReceivedChunksAreTakenFromTheTransport)
{
    ChannelPair pair(OpcUa_SecurityPolicy_Basic256, OpcUa_SecureChannel_SecurityMode_SignAndEncrypt);
    const Bytes body = patternBytes(10000, 3);
    // The server answers; the socket here is the client's.
    const std::vector<Bytes> chunks = sendMessage(pair.server, body, 4096);
    ASSERT_GT(chunks.size(), 2u);
    std::string wire;
    for (const Bytes& chunk : chunks)
        wire.append(chunk.begin(), chunk.end());
    ASSERT_TRUE(m_peer.sendAll(wire));

    OpcUa_Stream* input = newInputStream(pair.client);
    for (size_t i = 0; i < chunks.size(); i++)
    {
        OpcUa_UInt32 tokenId = 0;
        OpcUa_Stream* chunk = nextChunk(&tokenId);
        ASSERT_NE(chunk, nullptr) << "chunk " << i;
        auto* transport = static_cast<OpcUa_TcpInputStream*>(chunk->Handle);
        OpcUa_SecurityKeyset* keys = nullptr;
        OpcUa_CryptoProvider* provider = nullptr;
        ASSERT_EQ(pair.client->GetSecuritySet(pair.client, tokenId, &keys, nullptr, &provider), OpcUa_Good);
        EXPECT_EQ(OpcUa_SecureStream_AppendInput(&chunk, input, pair.client, &keys->SigningKey, &keys->EncryptionKey,
                                                 &keys->InitializationVector, provider),
                  OpcUa_Good);
        pair.client->ReleaseSecuritySet(pair.client, tokenId);
        EXPECT_EQ(chunk, nullptr);
        EXPECT_EQ(static_cast<OpcUa_SecureStream*>(input->Handle)->InnerStream->Handle, transport);
        EXPECT_EQ(transport->Buffer.Data, nullptr) << "handed over, not copied";
        EXPECT_TRUE(transport->Closed);
    }
    OpcUa_SecureStream_Rewind(input);
    Bytes read(body.size() + 1);
    OpcUa_UInt32 count = static_cast<OpcUa_UInt32>(read.size());
    EXPECT_EQ(OpcUa_Stream_Read(input, read.data(), &count, nullptr, nullptr), OpcUa_BadEndOfStream);
    read.resize(count);
    EXPECT_EQ(read, body);
    OpcUa_Stream_Close(input);
    OpcUa_Stream_Delete(&input);
}

// However AppendInput refuses a chunk, it closes and deletes the chunk's
// UA TCP stream, also one it never took the buffer from (the sanitizer
// build reports a stream left behind).
TEST_F(SecureOverTcpTest, RefusedChunksLeaveNoTransportStreamBehind)
{
    ChannelPair pair(OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_SecureChannel_SecurityMode_Sign);
    std::vector<Bytes> chunks = sendMessage(pair.server, patternBytes(100));
    chunks.push_back(sendMessage(pair.server, patternBytes(100)).at(0));
    chunks[1].back() ^= 0x01;
    for (const Bytes& chunk : chunks)
        ASSERT_TRUE(m_peer.sendAll(std::string(chunk.begin(), chunk.end())));

    OpcUa_Stream* input = newInputStream(pair.client);
    OpcUa_SecurityKeyset* keys = pair.client->CurrentReceivingKeyset;
    OpcUa_UInt32 tokenId = 0;
    OpcUa_Stream* chunk = nextChunk(&tokenId);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(OpcUa_SecureStream_AppendInput(&chunk, input, nullptr, &keys->SigningKey, &keys->EncryptionKey,
                                             &keys->InitializationVector, pair.client->CurrentCryptoProvider),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(chunk, nullptr);

    chunk = nextChunk(&tokenId);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(OpcUa_SecureStream_AppendInput(&chunk, input, pair.client, &keys->SigningKey, &keys->EncryptionKey,
                                             &keys->InitializationVector, pair.client->CurrentCryptoProvider),
              OpcUa_BadSecurityChecksFailed);
    EXPECT_EQ(chunk, nullptr);
    OpcUa_Stream_Delete(&input);
}

} // namespace
