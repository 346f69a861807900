// The UA TCP message stream over a real socket of a socket manager: chunks
// assembled from whatever arrives, header classification, limits, output
// chunks with their headers, chunk limits and partial writes.
#include "opcua_p_socket_internal.h"
#include "opcua_tcpstream.h"
#include "rawpeer.h"
#include "tcp_fixture.h"
#include "tcpwire.h"

#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace kelvo;

// Connects a client socket of a socket manager to a raw listener, so that a test drives one end as
// plain bytes and checks the stream on the other. Read events pass from the recorder's hook to
// onEvent(), which lets the current stream read and stores its status; result() waits on the
// test's thread for a status by number. The current stream and the stored statuses are shared
// between the two threads and guarded by one mutex. A stream has to be made current before its
// bytes are sent, which receive() does in one step. Output tests skip this path and read from the
// raw end what the stream wrote.
class TcpStreamTest : public TcpTest
{
protected:
    void SetUp() override
    {
        TcpTest::SetUp();
        // The hook is in place before the manager and the socket exist, so no event of this socket
        // can pass it by.
        m_recorder.setHook([this](SocketRecorder&, const SocketEvent& event) { onEvent(event); });
        m_manager = std::make_unique<ManagerGuard>(2);
        ASSERT_EQ(m_manager->status(), OpcUa_Good);
        ASSERT_EQ(createClient(m_manager->get(), m_listener.url(), m_recorder, &m_socket), OpcUa_Good);
        m_peer = m_listener.accept();
        ASSERT_TRUE(m_peer.isOpen());
        // Tests start writing and sending at once, so the connection has to be reported as
        // established on the client's side too.
        ASSERT_TRUE(m_recorder.waitForEvent(m_socket, OPCUA_SOCKET_CONNECT_EVENT));
    }
    void TearDown() override
    {
        // The manager goes before the streams: its read events lead onEvent() to m_reading, which
        // may point at a stream deleted below.
        m_manager.reset();
        // Taken by reference so that the deletion works on the stored pointer itself. An entry is
        // null when a test has already deleted its stream.
        for (OpcUa_Stream*& stream : m_streams) {
            // An input stream that is still open would survive the deletion, so it is closed
            // first. The status is ignored because a test may have closed the stream or detached
            // its buffer, which closes it as well.
            if (stream != nullptr && stream->Type == OpcUa_StreamType_Input)
                OpcUa_Stream_Close(stream);
            OpcUa_Stream_Delete(&stream);
        }
        TcpTest::TearDown();
    }

    // The fixture keeps the stream and deletes it in TearDown(); callers only borrow it. A failure
    // is reported with EXPECT because ASSERT cannot be used in a function that returns a value.
    OpcUa_InputStream* input(OpcUa_UInt32 bufferSize = 65536)
    {
        OpcUa_InputStream* stream = nullptr;
        EXPECT_EQ(OpcUa_TcpStream_CreateInput(m_socket, bufferSize, &stream), OpcUa_Good);
        m_streams.push_back(stream);
        return stream;
    }

    OpcUa_OutputStream* output(OpcUa_TcpStream_MessageType type, OpcUa_UInt32 bufferSize, OpcUa_UInt32 maxChunks = 0)
    {
        OpcUa_OutputStream* stream = nullptr;
        EXPECT_EQ(OpcUa_TcpStream_CreateOutput(m_socket, type, nullptr, bufferSize, nullptr, maxChunks, &stream),
                  OpcUa_Good);
        m_streams.push_back(stream);
        return stream;
    }

    // The owner's way: the stream reads on each read event of the network
    // thread; the results are kept in order.
    void readOnEveryEvent(OpcUa_InputStream* stream)
    {
        // The stream and the results change under the lock that onEvent() holds while reading, so
        // a status of the previous stream can never be counted for the new one.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reading = stream;
        m_results.clear();
    }

    // The n-th result of the stream set last.
    OpcUa_StatusCode result(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The number n counts from one. The predicate is checked before sleeping, so a result that
        // came before the call is found too, and a timeout gives BadTimeout, a status no test here
        // expects.
        if (!m_changed.wait_for(lock, kSocketWait, [&] { return m_results.size() >= n; }))
            return OpcUa_BadTimeout;
        return m_results[n - 1];
    }

    // Sends the bytes, a whole message, and waits for the stream's verdict.
    OpcUa_StatusCode receive(OpcUa_InputStream* stream, const std::string& bytes)
    {
        // The stream is set before the bytes go out; otherwise their read event could find no
        // stream, or the previous one.
        readOnEveryEvent(stream);
        EXPECT_TRUE(m_peer.sendAll(bytes));
        // The bytes may arrive in several pieces, each giving one result. If a message comes in
        // two, result(1) is GoodCallAgain and result(2) the verdict. A missing event ends the loop
        // as well, since BadTimeout is not GoodCallAgain.
        for (std::size_t n = 1;; ++n) {
            const OpcUa_StatusCode status = result(n);
            if (status != OpcUa_GoodCallAgain)
                return status;
        }
    }

    void onEvent(const SocketEvent& event)
    {
        if (event.event != OPCUA_SOCKET_READ_EVENT)
            return;
        // Held across the read, so the test's thread cannot swap the stream in the middle of it.
        // Once result() has returned a status, the read behind it is finished and the test may
        // look into the stream.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Before the first readOnEveryEvent() there is no stream, and the event adds no result.
        if (m_reading != nullptr)
            m_results.push_back(OpcUa_TcpStream_DataReady(m_reading));
        m_changed.notify_all();
    }

    static std::string rest(OpcUa_InputStream* stream)
    {
        std::string bytes;
        OpcUa_Byte buffer[256];
        for (;;) {
            // The count goes in as the room in the buffer and comes back as the bytes read, so it
            // is set anew for each call. A short read such as 4 of 256 is still Good; the end
            // shows only in the status of the call after it.
            OpcUa_UInt32 count = sizeof buffer;
            if (OpcUa_Stream_Read(stream, buffer, &count, nullptr, nullptr) != OpcUa_Good)
                return bytes;
            bytes.append(reinterpret_cast<const char*>(buffer), count);
        }
    }

    // Reaches past the public handle to the system's descriptor, for socket options that a test
    // sets directly.
    int rawDescriptor() const { return static_cast<OpcUa_InternalSocket*>(m_socket)->rawSocket; }

    SocketRecorder m_recorder;
    // Reset in TearDown() and not left to the destructor: members are destroyed in reverse order,
    // so the mutex and the results used by onEvent() would be gone before the manager.
    std::unique_ptr<ManagerGuard> m_manager;
    RawListener m_listener;
    RawConnection m_peer;
    OpcUa_Socket m_socket = nullptr;
    // The streams created through input() and output(), or added by a test, for deletion in
    // TearDown().
    std::vector<OpcUa_Stream*> m_streams;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // The stream that read events feed, or null; guarded by m_mutex together with m_results.
    OpcUa_InputStream* m_reading = nullptr;
    std::vector<OpcUa_StatusCode> m_results;
};

TEST_F(TcpStreamTest, BytesArrivingOneAtATimeCompleteTheChunkOnTheLastOne)
{
    const std::string payload = "0123456789";
    // 8 bytes of header and 10 of payload make 18, so the results 1 to 17 are GoodCallAgain and
    // the 18th is Good.
    const std::string bytes = chunk("MSG", 'F', payload);
    OpcUa_InputStream* stream = input();
    readOnEveryEvent(stream);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        ASSERT_TRUE(m_peer.sendAll(bytes.substr(i, 1)));
        const OpcUa_StatusCode expected = i + 1 < bytes.size() ? OpcUa_GoodCallAgain : OpcUa_Good;
        // Waiting for each result before the next byte is sent keeps the bytes apart; sent
        // together, several could be read in one event and the numbering would no longer match.
        ASSERT_EQ(result(i + 1), expected) << "after byte " << i + 1;
    }
    auto* record = static_cast<OpcUa_TcpInputStream*>(stream->Handle);
    EXPECT_EQ(record->MessageType, OpcUa_TcpStream_MessageType_SecureChannel);
    // The length in the header counts the header too: 18, not 10.
    EXPECT_EQ(record->MessageLength, bytes.size());
    EXPECT_TRUE(record->IsFinal);
    EXPECT_FALSE(record->IsAbort);
    OpcUa_UInt32 position = 0;
    EXPECT_EQ(OpcUa_Stream_GetPosition(stream, &position), OpcUa_Good);
    // A complete chunk is positioned behind its header, so that reading starts with the payload.
    EXPECT_EQ(position, 8u);
    EXPECT_EQ(rest(stream), payload);
    // A complete chunk stays complete.
    EXPECT_EQ(OpcUa_TcpStream_DataReady(stream), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_GetPosition(stream, &position), OpcUa_Good);
    // rest() had moved the position to the end, so finding 8 here shows that the repeated call
    // goes back to the start of the payload.
    EXPECT_EQ(position, 8u);
    EXPECT_TRUE(traced("OpcUa_TcpStream_DataReady: Read 1 bytes.\n"));
    // This message counts the body alone: 10 bytes in total, the last read bringing 1.
    EXPECT_TRUE(traced("OpcUa_TcpStream_DataReady: total 10 bytes (1 last) of 10 (w/o header) received.\n"));
}

TEST_F(TcpStreamTest, TheHeaderDecidesTheKindOfChunk)
{
    // The type is checked for refused headers too, the two flags only for accepted ones. Hello and
    // Acknowledge take no chunk type but 'F', and a wrong one gives BadEncodingError, as does a
    // wrong second letter after 'M'. An unknown chunk type of a secure message or an unknown first
    // letter gives BadDecodingError.
    const struct
    {
        std::string header;
        OpcUa_StatusCode status;
        OpcUa_TcpStream_MessageType type;
        bool final;
        bool abort;
    } cases[] = {
        {"HELF", OpcUa_Good, OpcUa_TcpStream_MessageType_Hello, true, false},
        {"ACKF", OpcUa_Good, OpcUa_TcpStream_MessageType_Acknowledge, true, false},
        {"ERRF", OpcUa_Good, OpcUa_TcpStream_MessageType_Error, true, false},
        // Only the first letter of an Error message counts.
        {"EXYZ", OpcUa_Good, OpcUa_TcpStream_MessageType_Error, true, false},
        {"MSGF", OpcUa_Good, OpcUa_TcpStream_MessageType_SecureChannel, true, false},
        {"MSGC", OpcUa_Good, OpcUa_TcpStream_MessageType_SecureChannel, false, false},
        {"MSGA", OpcUa_Good, OpcUa_TcpStream_MessageType_SecureChannel, true, true},
        {"OPNF", OpcUa_Good, OpcUa_TcpStream_MessageType_SecureChannel, true, false},
        {"CLOF", OpcUa_Good, OpcUa_TcpStream_MessageType_SecureChannel, true, false},
        {"HELC", OpcUa_BadEncodingError, OpcUa_TcpStream_MessageType_Hello, true, false},
        {"ACKX", OpcUa_BadEncodingError, OpcUa_TcpStream_MessageType_Acknowledge, true, false},
        {"MXGF", OpcUa_BadEncodingError, OpcUa_TcpStream_MessageType_SecureChannel, false, false},
        {"MSGX", OpcUa_BadDecodingError, OpcUa_TcpStream_MessageType_SecureChannel, false, false},
        {"CLO ", OpcUa_BadDecodingError, OpcUa_TcpStream_MessageType_SecureChannel, false, false},
        {"ZZZF", OpcUa_BadDecodingError, OpcUa_TcpStream_MessageType_Invalid, false, false},
        {"hELF", OpcUa_BadDecodingError, OpcUa_TcpStream_MessageType_Invalid, false, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.header);
        OpcUa_InputStream* stream = input();
        // A refused header leaves nothing behind in the socket for the next.
        const std::string body = entry.status == OpcUa_Good ? "body" : "";
        // With a body the announced size is 12; a refused header announces 8 and is sent alone.
        ASSERT_EQ(receive(stream, message(entry.header, body)), entry.status);
        auto* record = static_cast<OpcUa_TcpInputStream*>(stream->Handle);
        // The type is recorded even when the header is then refused: "HELC" leaves Hello, while
        // "ZZZF" leaves Invalid.
        EXPECT_EQ(record->MessageType, entry.type);
        if (entry.status == OpcUa_Good) {
            EXPECT_EQ(bool(record->IsFinal), entry.final);
            EXPECT_EQ(bool(record->IsAbort), entry.abort);
            EXPECT_EQ(rest(stream), "body");
        }
    }
}

TEST_F(TcpStreamTest, MessageSizesOutsideTheChunkAreRefused)
{
    // Announcing more than the buffer holds fails as soon as the header is
    // in, before any of the body is waited for.
    std::string header = "MSGF";
    // 70000 is more than the 65536 of the buffer. Only these 8 bytes are sent, so a stream that
    // waited for the body would end in BadTimeout instead.
    appendUInt32(header, 70000);
    OpcUa_InputStream* stream = input(65536);
    EXPECT_EQ(receive(stream, header), OpcUa_BadRequestTooLarge);

    std::string tiny = "HELF";
    // A size of 5 is less than the 8 bytes of the header that carries it.
    appendUInt32(tiny, 5);
    EXPECT_EQ(receive(input(), tiny), OpcUa_BadInvalidArgument);

    // A chunk that is all header is complete at once.
    OpcUa_InputStream* empty = input();
    EXPECT_EQ(receive(empty, message("MSGF", "")), OpcUa_Good);
    EXPECT_EQ(rest(empty), "");

    // A buffer too small for a header cannot take one.
    OpcUa_InputStream* small = input(4);
    EXPECT_EQ(receive(small, message("MSGF", "")), OpcUa_BadInvalidArgument);
}

// A chunk costs what it weighs: its block holds the header until the header
// gives the chunk's size, then exactly the chunk, however large the buffer
// the connection agreed on.
TEST_F(TcpStreamTest, AChunkTakesABlockOfItsOwnSize)
{
    // The sizes run from a chunk that is all header to one of 65528 + 8 = 65536 bytes, which fills
    // the agreed buffer exactly.
    for (const std::size_t body : {std::size_t(0), std::size_t(1), std::size_t(1000), std::size_t(65536 - 8)}) {
        SCOPED_TRACE(body);
        const std::string bytes = chunk("MSG", 'C', std::string(body, 'b'));
        OpcUa_InputStream* stream = input(65536);
        readOnEveryEvent(stream);
        // Five bytes are too few to contain the size, so the block must still be the one for the
        // header. Waiting for the result also makes sure they are read before receive() clears the
        // results.
        ASSERT_TRUE(m_peer.sendAll(bytes.substr(0, 5)));
        ASSERT_EQ(result(1), OpcUa_GoodCallAgain);
        EXPECT_EQ(static_cast<OpcUa_TcpInputStream*>(stream->Handle)->Buffer.Size, 8u);
        // Sends what is left of the header, 3 bytes, and the body. The count of results starts
        // again, but the stream goes on from the 5 bytes it holds.
        ASSERT_EQ(receive(stream, bytes.substr(5)), OpcUa_Good);
        OpcUa_Buffer buffer;
        // Detaching passes the block to the test, which has to clear it below.
        ASSERT_EQ(OpcUa_Stream_DetachBuffer(stream, &buffer, nullptr), OpcUa_Good);
        EXPECT_EQ(buffer.Size, bytes.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.Data), buffer.EndOfData), bytes);
        OpcUa_Buffer_Clear(&buffer);
    }
}

TEST_F(TcpStreamTest, APeerThatClosesEndsTheChunkWithBadDisconnect)
{
    OpcUa_InputStream* stream = input();
    readOnEveryEvent(stream);
    ASSERT_TRUE(m_peer.sendAll("MSG"));
    // Waiting here makes sure that the three bytes are read on their own and that the close is
    // what gives the second result.
    EXPECT_EQ(result(1), OpcUa_GoodCallAgain);
    m_peer.close();
    // The close reaches the stream through a read event, the only kind onEvent() passes on.
    EXPECT_EQ(result(2), OpcUa_BadDisconnect);
}

TEST_F(TcpStreamTest, AHelloStreamWritesItsHeaderAndSize)
{
    OpcUa_OutputStream* stream = output(OpcUa_TcpStream_MessageType_Hello, 64);
    const std::string body(32, 'h');
    // 8 + 32 bytes fit into the buffer of 64, so nothing has to go out before the flush.
    ASSERT_EQ(OpcUa_Stream_Write(stream, reinterpret_cast<const OpcUa_Byte*>(body.data()), 32), OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Flush(stream, OpcUa_True), OpcUa_Good);
    std::string got;
    ASSERT_TRUE(m_peer.receiveExactly(got, 40));
    EXPECT_EQ(got.substr(0, 4), "HELF");
    EXPECT_EQ(readUInt32(got, 4), 40u);
    EXPECT_EQ(got.substr(8), body);
    EXPECT_TRUE(traced("OpcUa_TcpStream_Flush: Messagelength is 40! Last Call!\n"));
    EXPECT_TRUE(traced("OpcUa_TcpStream_Flush: Buffer emptied!\n"));
}

TEST_F(TcpStreamTest, WritingPastTheBufferSendsAChunkFirst)
{
    // Header types: the chunk goes out, still marked 'F', and the rest
    // follows behind a header of its own.
    OpcUa_OutputStream* stream = output(OpcUa_TcpStream_MessageType_Error, 16);
    const std::string body = "0123456789AB";
    ASSERT_EQ(OpcUa_Stream_Write(stream, reinterpret_cast<const OpcUa_Byte*>(body.data()), 12), OpcUa_Good);
    // Closing sends what is still in the buffer; there is no explicit flush here.
    ASSERT_EQ(OpcUa_Stream_Close(stream), OpcUa_Good);
    std::string got;
    ASSERT_TRUE(m_peer.receiveExactly(got, 16 + 12));
    EXPECT_EQ(got.substr(0, 4), "ERRF");
    EXPECT_EQ(readUInt32(got, 4), 16u);
    EXPECT_EQ(got.substr(8, 8), body.substr(0, 8));
    // The second chunk starts at offset 16, with its size at 20 and its body at 24.
    EXPECT_EQ(got.substr(16, 4), "ERRF");
    EXPECT_EQ(readUInt32(got, 20), 12u);
    EXPECT_EQ(got.substr(24), body.substr(8));

    // Secure conversation chunks are sealed above: no flush of its own.
    OpcUa_OutputStream* secure = output(OpcUa_TcpStream_MessageType_SecureChannel, 16);
    OpcUa_Byte byte = 0;
    // No buffer has been attached to this stream, and already the first byte is refused.
    EXPECT_EQ(OpcUa_Stream_Write(secure, &byte, 1), OpcUa_BadEndOfStream);
    EXPECT_TRUE(traced("ERROR: automatic flush in secure channel message should not happen!"));
}

TEST_F(TcpStreamTest, ChunkLimitRefusesTheIntermediateFlushThatWouldExceedIt)
{
    // With a limit of 3, two intermediate chunks pass and the third is refused, as it would leave
    // no room for the final one. The refused flush is not counted, so the final chunk can still go
    // out as number 3.
    OpcUa_OutputStream* stream = output(OpcUa_TcpStream_MessageType_SecureChannel, 1024, 3);
    std::string expected;
    const struct
    {
        const char* bytes;
        OpcUa_Boolean last;
        OpcUa_StatusCode status;
    } flushes[] = {
        {"MSGC-one", OpcUa_False, OpcUa_Good},
        {"MSGC-two", OpcUa_False, OpcUa_Good},
        {"MSGC-three", OpcUa_False, OpcUa_BadTcpMessageTooLarge},
        {"MSGF-last", OpcUa_True, OpcUa_Good},
    };
    for (const auto& flush : flushes) {
        SCOPED_TRACE(flush.bytes);
        ASSERT_EQ(attachBytes(stream, flush.bytes), OpcUa_Good);
        EXPECT_EQ(OpcUa_Stream_Flush(stream, flush.last), flush.status);
        if (flush.status == OpcUa_Good)
            expected += flush.bytes;
        OpcUa_Buffer detached;
        // The flush leaves the buffer in the stream whether it was sent or refused, so the test
        // takes it out and frees it before attaching the next.
        ASSERT_EQ(OpcUa_Stream_DetachBuffer(stream, &detached, nullptr), OpcUa_Good);
        OpcUa_Buffer_Clear(&detached);
    }
    EXPECT_TRUE(traced("OpcUa_TcpStream_Flush: Flush no. 3 with 3 max flushes and final flag 0 -> Too many chunks!\n"));
    std::string got;
    // If the refused chunk had been sent, its bytes would stand where "MSGF-last" is expected.
    ASSERT_TRUE(m_peer.receiveExactly(got, expected.size()));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(static_cast<OpcUa_TcpOutputStream*>(stream->Handle)->NoOfFlushes, 3u);
}

TEST_F(TcpStreamTest, FlushingAnEmptyBufferSendsNothingAndDoesNotCount)
{
    // With a limit of 2, a counted flush would show at once: the second intermediate one would be
    // refused.
    OpcUa_OutputStream* stream = output(OpcUa_TcpStream_MessageType_SecureChannel, 1024, 2);
    EXPECT_EQ(OpcUa_Stream_Flush(stream, OpcUa_False), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Flush(stream, OpcUa_False), OpcUa_Good) << "an empty flush is no chunk";
    EXPECT_EQ(OpcUa_Stream_Flush(stream, OpcUa_True), OpcUa_Good);
    EXPECT_EQ(static_cast<OpcUa_TcpOutputStream*>(stream->Handle)->NoOfFlushes, 0u);
    EXPECT_TRUE(traced("OpcUa_TcpStream_Flush: Empty tcp stream flush ignored.\n"));
    OpcUa_Buffer detached;
    // Nothing was ever attached, so there is no buffer to give back.
    EXPECT_EQ(OpcUa_Stream_DetachBuffer(stream, &detached, nullptr), OpcUa_BadNoData);
}

// A socket that takes only part of a chunk: BadWouldBlock, the position at
// the bytes sent and the end of data at the chunk's length, so that the rest
// goes out from there.
TEST_F(TcpStreamTest, APartialWriteKeepsThePositionAtTheBytesSent)
{
    const int small = 4096;
    // With a small send buffer, and the raw end not reading yet, the socket cannot take the whole
    // megabyte in one write.
    ASSERT_EQ(setsockopt(rawDescriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    // The bytes follow a pattern in which a lost or repeated piece shows. i * 7 alone repeats
    // every 256 bytes; the slow second term breaks that, so byte 0 is 0 but byte 256 is 1792 + 1,
    // which gives 1.
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);

    OpcUa_OutputStream* stream = output(OpcUa_TcpStream_MessageType_SecureChannel, 0);
    ASSERT_EQ(attachBytes(stream, data), OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Flush(stream, OpcUa_True), OpcUa_BadWouldBlock);
    auto* record = static_cast<OpcUa_TcpOutputStream*>(stream->Handle);
    // After the blocked flush the position is the number of bytes the socket took, and so the
    // offset at which the rest starts.
    const OpcUa_UInt32 sent = record->Buffer.Position;
    EXPECT_LT(sent, data.size());
    EXPECT_EQ(record->Buffer.EndOfData, data.size());
    EXPECT_TRUE(traced("OpcUa_TcpStream_Flush: Only " + std::to_string(sent) + " bytes of 1048576 written!\n"));
    // Closing does not send the chunk a second time: the rest waits for the
    // owner.
    EXPECT_EQ(OpcUa_Stream_Close(stream), OpcUa_BadWouldBlock);

    // The owner's way: write the rest from the position as the socket drains.
    std::string got;
    std::size_t position = sent;
    const auto deadline = std::chrono::steady_clock::now() + kSocketWait;
    // One thread serves both ends in turns: the socket takes more only as the raw end reads. The
    // deadline keeps a stalled transfer from looping for ever.
    while (got.size() < data.size() && std::chrono::steady_clock::now() < deadline) {
        if (position < data.size()) {
            const OpcUa_Int32 written =
                OpcUa_Socket_Write(m_socket, reinterpret_cast<const OpcUa_Byte*>(data.data()) + position,
                                   OpcUa_UInt32(data.size() - position), OpcUa_False);
            // Zero is allowed: the socket is full, the position stays, and the next round tries
            // again after the raw end has read.
            ASSERT_GE(written, 0);
            position += std::size_t(written);
        }
        m_peer.receiveSome(got, 10);
    }
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both megabyte strings on a
    // failure.
    EXPECT_TRUE(got == data) << "the bytes arrived once each and in order";
}

TEST_F(TcpStreamTest, AFailingSocketGivesBadDisconnect)
{
    OpcUa_OutputStream* stream = output(OpcUa_TcpStream_MessageType_Hello, 64);
    ASSERT_EQ(OpcUa_Socket_Close(m_socket), OpcUa_Good);
    // A Hello stream holds its header from the start, so this flush has bytes to write and is not
    // ignored as empty.
    EXPECT_EQ(OpcUa_Stream_Flush(stream, OpcUa_True), OpcUa_BadDisconnect);
    // Matched only up to the start of the error code, so the test does not depend on which error
    // the socket reports.
    EXPECT_TRUE(traced("OpcUa_TcpStream_Flush: Error writing to socket: 0x"));
}

TEST_F(TcpStreamTest, ClosedStreamsRefuseUseAndOnlyClosedInputStreamsAreDeleted)
{
    OpcUa_InputStream* stream = input();
    // The deletion gets a copy of the pointer, so the fixture's own entry is untouched whatever
    // the call does to its argument.
    OpcUa_InputStream* alias = stream;
    OpcUa_Stream_Delete(&alias);
    EXPECT_EQ(alias, stream) << "an open input stream is left in place";
    EXPECT_EQ(OpcUa_Stream_Close(stream), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Close(stream), OpcUa_BadInvalidState);
    OpcUa_UInt32 position = 0;
    EXPECT_EQ(OpcUa_Stream_GetPosition(stream, &position), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Stream_SetPosition(stream, 0), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_TcpStream_DataReady(stream), OpcUa_BadInvalidState);
    // The last entry is still the input stream, since output() is called only below. The deletion
    // sets it to null, which TearDown() skips when closing.
    OpcUa_Stream_Delete(&m_streams.back());
    EXPECT_EQ(m_streams.back(), nullptr);

    OpcUa_OutputStream* out = output(OpcUa_TcpStream_MessageType_Acknowledge, 64);
    EXPECT_EQ(OpcUa_Stream_Close(out), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Close(out), OpcUa_BadInvalidState);
    OpcUa_Byte byte = 0;
    EXPECT_EQ(OpcUa_Stream_Write(out, &byte, 1), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Stream_Flush(out, OpcUa_True), OpcUa_BadInvalidState);
    std::string got;
    // Closing the unused stream sent its bare header, a whole message of 8 bytes.
    ASSERT_TRUE(m_peer.receiveExactly(got, 8));
    EXPECT_EQ(got.substr(0, 4), "ACKF");
    EXPECT_EQ(readUInt32(got, 4), 8u);
}

TEST_F(TcpStreamTest, BuffersMoveInAndOutOfStreams)
{
    OpcUa_InputStream* stream = input();
    ASSERT_EQ(receive(stream, chunk("OPN", 'F', "secure")), OpcUa_Good);
    OpcUa_UInt32 length = 0;
    EXPECT_EQ(OpcUa_Stream_GetChunkLength(stream, &length), OpcUa_Good);
    // The chunk length is the buffer size given at creation, not the 14 bytes of the message
    // received.
    EXPECT_EQ(length, 65536u);
    OpcUa_Buffer taken;
    OpcUa_Boolean more = OpcUa_True;
    ASSERT_EQ(OpcUa_Stream_DetachBuffer(stream, &taken, &more), OpcUa_Good);
    EXPECT_FALSE(more);
    // 8 bytes of header and the 6 of "secure"; the detached buffer holds the chunk from its header
    // on, positioned at the body.
    EXPECT_EQ(taken.EndOfData, 14u);
    EXPECT_EQ(taken.Position, 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(taken.Data), 3), "OPN");
    EXPECT_EQ(OpcUa_Stream_Close(stream), OpcUa_BadInvalidState) << "detaching closed it";
    // An input stream takes no buffer, so the block remains the test's to clear.
    EXPECT_EQ(OpcUa_Stream_AttachBuffer(stream, &taken), OpcUa_BadNotSupported);
    OpcUa_Buffer_Clear(&taken);

    // A caller's block serves as the output buffer.
    OpcUa_Byte block[64];
    OpcUa_Byte* pBlock = block;
    OpcUa_OutputStream* out = nullptr;
    ASSERT_EQ(OpcUa_TcpStream_CreateOutput(m_socket, OpcUa_TcpStream_MessageType_Hello, &pBlock, sizeof block,
                                           nullptr, 0, &out),
              OpcUa_Good);
    m_streams.push_back(out);
    // The header is written into the caller's block at creation, before any write or flush.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 4), "HELF");
    // The size is not known yet and holds a placeholder with all bits set; what a flush sends
    // carries the real length.
    EXPECT_EQ(readUInt32(std::string(reinterpret_cast<const char*>(block), 8), 4), 0xFFFFFFFFu);
}

TEST_F(TcpStreamTest, CreationRefusesBadArguments)
{
    // Starts out non-null so that the check below shows the failing call setting it to null.
    OpcUa_OutputStream* stream = reinterpret_cast<OpcUa_OutputStream*>(1);
    OpcUa_Byte* nullBlock = nullptr;
    EXPECT_EQ(OpcUa_TcpStream_CreateOutput(m_socket, OpcUa_TcpStream_MessageType_Invalid, nullptr, 64, nullptr, 0,
                                           &stream),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(stream, nullptr);
    // A number outside the accepted message types is refused just like the Invalid one.
    EXPECT_EQ(OpcUa_TcpStream_CreateOutput(m_socket, OpcUa_TcpStream_MessageType(6), nullptr, 64, nullptr, 0, &stream),
              OpcUa_BadInvalidArgument);
    // A pointer to a null block is an error, unlike the null pointer that output() passes when the
    // caller brings no block.
    EXPECT_EQ(OpcUa_TcpStream_CreateOutput(m_socket, OpcUa_TcpStream_MessageType_Hello, &nullBlock, 64, nullptr, 0,
                                           &stream),
              OpcUa_BadInvalidArgument);
    // 8 bytes would hold the header and no body at all, which is refused.
    EXPECT_EQ(OpcUa_TcpStream_CreateOutput(m_socket, OpcUa_TcpStream_MessageType_Hello, nullptr, 8, nullptr, 0, &stream),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_TcpStream_CreateOutput(m_socket, OpcUa_TcpStream_MessageType_Hello, nullptr, 64, nullptr, 0,
                                           nullptr),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_TcpStream_CreateInput(m_socket, 64, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_TcpStream_DataReady(nullptr), OpcUa_BadInvalidArgument);

    // An output stream is no input stream, and the other way round.
    OpcUa_OutputStream* out = output(OpcUa_TcpStream_MessageType_Hello, 64);
    EXPECT_EQ(OpcUa_TcpStream_DataReady(out), OpcUa_BadInvalidArgument);
    OpcUa_Byte byte = 0;
    OpcUa_UInt32 count = 1;
    // Calls the TCP functions directly, not through the general OpcUa_Stream ones, so that their
    // own check of the stream's type is what answers.
    EXPECT_EQ(OpcUa_TcpStream_Read(out, &byte, &count, nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_TcpStream_Write(input(), &byte, 1), OpcUa_BadInvalidArgument);
}

} // namespace
