// The HTTP stream over a real socket of a socket manager: messages received
// from whatever arrives (limits, length headers, chunked bodies across reads
// and receive buffers), read back without their framing, and messages sent
// with their head, a length or chunks, and partial writes left for a send
// queue.
#include "httpwire.h"
#include "opcua_httpstream.h"
#include "opcua_p_socket_internal.h"
#include "tcp_fixture.h"

#include <poll.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace kelvo;

constexpr OpcUa_UInt32 kRequest = OpcUa_HttpsStream_MessageType_Request;
constexpr OpcUa_UInt32 kResponse = OpcUa_HttpsStream_MessageType_Response;

// Two threads meet here. The test thread sends raw bytes through m_peer and waits in result(),
// while the manager's network thread reports socket events to the recorder, whose hook calls
// onEvent. There the stream in m_reading reads what has arrived and its status joins m_results,
// with m_mutex guarding both. A receiving test calls input(), then readOnEveryEvent(), then sends
// and asks verdict(), and reads the body once that is good. For sending, the test drives an output
// stream itself and reads the wire at m_peer.
class HttpStreamTest : public TcpTest
{
protected:
    // The hook is set before the manager and the socket exist, so no event can come before it.
    void SetUp() override
    {
        TcpTest::SetUp();
        m_recorder.setHook([this](SocketRecorder&, const SocketEvent& event) { onEvent(event); });
        m_manager = std::make_unique<ManagerGuard>(8);
        ASSERT_EQ(m_manager->status(), OpcUa_Good);
        connect();
    }
    // The manager goes first: while it runs, its thread may still enter onEvent and use the stream
    // in m_reading. Deleting the streams before it would pull that stream away from under a read.
    void TearDown() override
    {
        m_manager.reset();
        // The loop variable is a reference, so Delete gets the address of the stored pointer
        // itself. Streams that a test has closed are deleted here as well, since closing does not
        // free them.
        for (OpcUa_Stream*& stream : m_streams)
            OpcUa_Stream_Delete(&stream);
        TcpTest::TearDown();
    }

    // A fresh TCP connection between a socket of the manager and the raw
    // peer.
    void connect()
    {
        {
            // onEvent holds this mutex for the whole of DataReady. Once the lock is taken, no read
            // of the old stream is running, and with m_reading null later events start none, so
            // the old socket can be closed.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reading = nullptr;
        }
        if (m_socket != nullptr)
            OpcUa_P_Socket_Close(m_socket);
        // Counted before the new socket is made, so that its connect event can be told from
        // earlier ones. On the second call of a test the count is 1 and the wait below is for
        // event number 2.
        const std::size_t connects = m_recorder.count(nullptr, OPCUA_SOCKET_CONNECT_EVENT);
        // ASSERT macros return without a value, so connect() has to stay a void function. A
        // failure here leaves connect() but does not by itself end the test that called it.
        ASSERT_EQ(createClient(m_manager->get(), m_listener.url(), m_recorder, &m_socket), OpcUa_Good);
        m_peer = m_listener.accept();
        ASSERT_TRUE(m_peer.isOpen());
        ASSERT_TRUE(m_recorder.waitForEvent(nullptr, OPCUA_SOCKET_CONNECT_EVENT, nullptr, connects + 1));
    }

    // The stream is bound to the socket that m_socket holds at this moment, so after a connect() a
    // new one is needed. The fixture owns it until TearDown. EXPECT is used because the function
    // returns a value.
    OpcUa_InputStream* input(OpcUa_UInt32 type = kRequest)
    {
        OpcUa_InputStream* stream = nullptr;
        EXPECT_EQ(OpcUa_HttpsStream_CreateInput(m_socket, type, &stream), OpcUa_Good);
        m_streams.push_back(stream);
        return stream;
    }

    // The fixture owns this stream too, and its message goes to whichever peer the latest
    // connect() accepted. With headers null, the head has just what the stream adds itself.
    OpcUa_OutputStream* response(OpcUa_UInt32 code, const char* reason, const char* headers)
    {
        OpcUa_OutputStream* stream = nullptr;
        EXPECT_EQ(OpcUa_HttpsStream_CreateResponse(m_socket, code, reason, headers, nullptr, nullptr, &stream),
                  OpcUa_Good);
        m_streams.push_back(stream);
        return stream;
    }

    // The stream reads on each read event of the network thread, as its
    // owner does; the verdicts are kept in order.
    void readOnEveryEvent(OpcUa_InputStream* stream)
    {
        // Switching the stream and clearing the old verdicts under one lock makes result(1) the
        // first verdict of this very stream. Call it before the peer sends: an event that finds
        // m_reading null reads nothing and leaves no verdict.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reading = stream;
        m_results.clear();
    }

    // n counts from 1, so result(1) is the status of the first read. The call blocks until at
    // least n verdicts are there. A missing read shows up as BadTimeout after kSocketWait instead
    // of a hanging test.
    OpcUa_StatusCode result(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition looks at the number of verdicts, not at the notification, so one stored
        // before the wait began is found at once and a wake-up without a new verdict goes back to
        // waiting.
        if (!m_changed.wait_for(lock, kSocketWait, [&] { return m_results.size() >= n; }))
            return OpcUa_BadTimeout;
        return m_results[n - 1];
    }

    // Sends the bytes and waits for the stream's verdict on the message.
    OpcUa_StatusCode receive(OpcUa_InputStream* stream, const std::string& bytes)
    {
        // Reading is armed before the bytes go out, so even the first read event finds the stream.
        readOnEveryEvent(stream);
        EXPECT_TRUE(m_peer.sendAll(bytes));
        return verdict();
    }

    // The first result that is not GoodCallAgain.
    OpcUa_StatusCode verdict()
    {
        // With the verdicts GoodCallAgain, GoodCallAgain, Good the loop returns at n = 3. It ends
        // without a final verdict too, because the BadTimeout from result() is not GoodCallAgain.
        // Starting from 1 lets a test look at result(1) first and still call this afterwards.
        for (std::size_t n = 1;; ++n) {
            const OpcUa_StatusCode status = result(n);
            if (status != OpcUa_GoodCallAgain)
                return status;
        }
    }

    // Runs on the network thread. Events of other kinds are passed over, and so are those of a
    // socket that connect() has already replaced.
    void onEvent(const SocketEvent& event)
    {
        if (event.event != OPCUA_SOCKET_READ_EVENT || event.socket != m_socket)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Once a message is complete or refused, further read events may still add verdicts behind
        // it. They do no harm, since verdict() stops at the first final one.
        if (m_reading != nullptr)
            m_results.push_back(OpcUa_HttpsStream_DataReady(m_reading));
        m_changed.notify_all();
    }

    // The body as Read hands it out, in steps of the given size.
    static std::string body(OpcUa_InputStream* stream, OpcUa_UInt32 step = 1000)
    {
        std::string bytes;
        std::vector<OpcUa_Byte> buffer(step);
        for (;;) {
            // Read takes the wanted size in count and returns the number of bytes it gave, so the
            // value has to be set again for every round.
            OpcUa_UInt32 count = step;
            const OpcUa_StatusCode status = OpcUa_Stream_Read(stream, buffer.data(), &count, nullptr, nullptr);
            // The bytes are added before the status is looked at, because the last ones can come
            // together with BadEndOfStream: with four bytes left and 16 wanted, Read gives four
            // and that status. Any other bad status ends the loop as well and shows up as a body
            // that is too short.
            bytes.append(reinterpret_cast<const char*>(buffer.data()), count);
            if (status != OpcUa_Good)
                return bytes;
        }
    }

    // Goes past the stack's socket interface to the descriptor underneath, which setsockopt, poll
    // and send need.
    int rawDescriptor() const { return static_cast<OpcUa_InternalSocket*>(m_socket)->rawSocket; }

    // Sends the stream as its owner does: what the socket does not take at
    // once goes through a send queue, written as the socket takes more.
    OpcUa_StatusCode sendThroughQueue(OpcUa_OutputStream* stream)
    {
        // An empty queue means that nothing waits ahead of this message, so the stream may write
        // to the socket directly. If the socket takes everything, the queue stays empty and the
        // loop below does not run.
        OpcUa_BufferList* queue = nullptr;
        OpcUa_StatusCode status = OpcUa_HttpsStream_CloseOrQueue(stream, &queue);
        // GoodCallAgain counts as good, so a full socket keeps the loop going. It ends when the
        // queue is empty or a write fails.
        while (OpcUa_IsGood(status) && queue != nullptr) {
            OpcUa_UInt32 written = 0;
            status = OpcUa_BufferList_WriteFirst(m_socket, &queue, &written, nullptr);
            // The socket is full. The poll wakes when it takes bytes again, and after one second
            // at the latest the write is simply tried again.
            if (status == OpcUa_GoodCallAgain) {
                pollfd pfd{rawDescriptor(), POLLOUT, 0};
                ::poll(&pfd, 1, 1000);
            }
        }
        // After a failed write the remaining elements are still here and have to be freed.
        OpcUa_BufferList_Delete(&queue);
        // Other good codes are turned into plain Good, so callers can compare with EXPECT_EQ.
        return OpcUa_IsGood(status) ? OpcUa_Good : status;
    }

    // Declared before the manager and therefore destroyed after it, since the manager's events are
    // reported to it.
    SocketRecorder m_recorder;
    // The mutex, the condition variable and the verdicts are declared further down and would be
    // destroyed before this member. That is why TearDown resets the manager explicitly instead of
    // leaving it to the destructor.
    std::unique_ptr<ManagerGuard> m_manager;
    RawListener m_listener;
    RawConnection m_peer;
    OpcUa_Socket m_socket = nullptr;
    // Owns the streams of a test. One that is made without input() or response() has to be added
    // by hand.
    std::vector<OpcUa_Stream*> m_streams;
    // Guards m_reading and m_results, which the test thread and the network thread share.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // The stream that onEvent reads into, not owned here. While it is null, read events are
    // ignored.
    OpcUa_InputStream* m_reading = nullptr;
    // One entry for each read event that found a stream, in the order of the reads.
    std::vector<OpcUa_StatusCode> m_results;
};

// Gives count distinct header lines, "X-0: 0" and onwards. With Content-Type and a length header
// beside them, headers(18) makes a message of 20 headers and headers(19) one of 21, the two sides
// of the limit.
std::string headers(std::size_t count)
{
    std::string lines;
    for (std::size_t i = 0; i < count; ++i)
        lines += "X-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
    return lines;
}

// Each row is sent in one piece, and the first final verdict is compared. Among the refusals, a
// length of 6553600 equals the room of 100 receive buffers of 65536 bytes. The head no longer fits
// beside it, so it is turned down from the header alone, without any body sent.
TEST_F(HttpStreamTest, ReceivedMessagesAndTheirVerdicts)
{
    // Ends after a complete header line but without the empty line, so that a row can add more
    // headers. The row without a length header adds just the empty line.
    const std::string post = "POST /UA HTTP/1.1\r\nContent-Type: application/octet-stream\r\n";
    // Long enough to push its header past byte 1024 while the line stays below the line limit. The
    // 59 bytes of post and the line of 1010 bytes end at byte 1069. The row with a line of 1025
    // bytes breaks the other limit and gets another status.
    const std::string longValue(1000, 'v');
    struct Case
    {
        const char* what;
        OpcUa_UInt32 type;
        std::string bytes;
        OpcUa_StatusCode status;
        // Compared for good rows only; the refused ones leave it empty.
        std::string body;
    } cases[] = {
        {"length", kRequest, post + "Content-Length: 5\r\n\r\nhello", OpcUa_Good, "hello"},
        {"length 0 as the stack sends it", kRequest, post + "Content-Length: 0\r\n\r\n", OpcUa_Good, ""},
        {"chunks", kRequest, post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
         OpcUa_Good, "hello world"},
        {"0A is ten bytes", kRequest, post + "Transfer-Encoding: chunked\r\n\r\n0A\r\n0123456789\r\n0\r\n\r\n",
         OpcUa_Good, "0123456789"},
        {"chunk extension and trailer", kRequest,
         post + "Transfer-Encoding: chunked\r\n\r\nb;name=v\r\nhello world\r\n0\r\nX-Trailer: t\r\n\r\n", OpcUa_Good,
         "hello world"},
        {"empty lines before the start", kRequest, "\r\n\r\n" + post + "Content-Length: 2\r\n\r\nok", OpcUa_Good,
         "ok"},
        {"HEAD", kRequest, "HEAD / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", OpcUa_Good, ""},
        {"20 headers", kRequest, post + headers(18) + "Content-Length: 1\r\n\r\nx", OpcUa_Good, "x"},
        {"response", kResponse, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", OpcUa_Good, "abc"},
        {"204 with a length reads no body", kResponse, "HTTP/1.1 204 No Content\r\nContent-Length: 4\r\n\r\n",
         OpcUa_Good, ""},
        {"21 headers", kRequest, post + headers(19) + "Content-Length: 1\r\n\r\nx", OpcUa_BadEncodingLimitsExceeded,
         ""},
        {"header beyond byte 1024", kRequest, post + "X-Long: " + longValue + "\r\nContent-Length: 1\r\n\r\nx",
         OpcUa_BadEncodingLimitsExceeded, ""},
        {"line of 1025 bytes", kRequest, post + "X: " + std::string(1022, 'v') + "\r\n", OpcUa_BadDecodingError,
         ""},
        {"GET", kRequest, "GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", OpcUa_BadHttpMethodNotAllowed, ""},
        {"OPTIONS", kRequest, "OPTIONS * HTTP/1.1\r\n\r\n", OpcUa_BadHttpMethodNotAllowed, ""},
        {"no length header", kRequest, post + "\r\n", OpcUa_BadSyntaxError, ""},
        {"204 without a length", kResponse, "HTTP/1.1 204 No Content\r\n\r\n", OpcUa_BadSyntaxError, ""},
        {"lower-case length name", kRequest, post + "content-length: 2\r\n\r\nok", OpcUa_BadSyntaxError, ""},
        {"two lengths", kRequest, post + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nok",
         OpcUa_BadRequestHeaderInvalid, ""},
        {"length and chunks", kRequest, post + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n",
         OpcUa_BadRequestHeaderInvalid, ""},
        {"negative length", kRequest, post + "Content-Length: -2\r\n\r\nok", OpcUa_BadRequestHeaderInvalid, ""},
        {"length beyond the buffers", kRequest, post + "Content-Length: 6553600\r\n\r\n", OpcUa_BadRequestTooLarge,
         ""},
        {"chunk size no number", kRequest, post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
         OpcUa_BadRequestHeaderInvalid, ""},
        {"chunk data without its line end", kRequest,
         post + "Transfer-Encoding: chunked\r\n\r\n2\r\nokX\r\n0\r\n\r\n", OpcUa_BadDecodingError, ""},
        {"header without colon", kRequest, post + "broken\r\nContent-Length: 0\r\n\r\n", OpcUa_BadInvalidArgument,
         ""},
        {"HTTP/1.0 request", kRequest, "POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n", OpcUa_BadInvalidArgument, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused message can leave its stream and its connection in the middle of a message, so
        // every row starts on a fresh one.
        connect();
        OpcUa_InputStream* stream = input(c.type);
        ASSERT_EQ(receive(stream, c.bytes), c.status);
        if (c.status == OpcUa_Good)
            EXPECT_EQ(body(stream), c.body);
    }
}

// After each piece the test waits for that read's verdict before it sends the next, so two pieces
// cannot merge into one read.
TEST_F(HttpStreamTest, LinesAndBodiesSplitAcrossReadsAreFound)
{
    // "\r" and "\n" in two reads, then a chunked body one byte per read.
    const std::string message = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nX-Last: 1\r\n\r\n" +
                                chunked("the split body", {3, 1, 7}) ;
    OpcUa_InputStream* stream = input();
    readOnEveryEvent(stream);
    std::size_t n = 0;
    // The start line has 15 bytes, so split is 16: the first piece ends with the "\r" and the
    // second is the "\n" alone.
    const std::size_t split = message.find("\r\n") + 1;
    for (std::size_t at = 0; at < message.size();) {
        // The first piece is the split bytes, and from there on every piece is a single byte.
        const std::size_t size = at < split ? split : 1;
        ASSERT_TRUE(m_peer.sendAll(message.substr(at, size)));
        at += size;
        const OpcUa_StatusCode status = result(++n);
        // Good may come with the very last byte and not before. A stream that took the last
        // chunk's size line for the end of the message would fail here a few bytes early.
        ASSERT_EQ(status, at == message.size() ? OpcUa_Good : OpcUa_GoodCallAgain) << "after " << at << " bytes";
    }
    OpcUa_UInt32 state = 0;
    ASSERT_EQ(OpcUa_HttpsStream_GetState(stream, &state), OpcUa_Good);
    EXPECT_EQ(state, OpcUa_HttpsStream_State_Complete);
    // Steps of two bytes cross the borders of the chunks of three bytes and of one byte.
    EXPECT_EQ(body(stream, 2), "the split body");
}

// The framing in question has nine bytes, the "\r\n" after the data and the size line "11170\r\n"
// of the second chunk. The ten values of k move the end of the first buffer through it byte by
// byte.
TEST_F(HttpStreamTest, ChunkFramingMayStraddleReceiveBuffers)
{
    // The first buffer ends k bytes into the framing behind the first
    // chunk's data: in its line end, in the next size line, or just after.
    const std::string head = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    // More than one receive buffer of 65536 bytes, so the second chunk's data crosses a buffer
    // border as well.
    const std::string second = pattern(70000);
    for (std::size_t k = 0; k <= 9; ++k) {
        SCOPED_TRACE("k = " + std::to_string(k));
        connect();
        char sizeLine[16];
        std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", std::size_t(65536));
        const std::size_t firstSize = 65536 - head.size() - std::strlen(sizeLine) - k;
        const std::string first = pattern(firstSize);
        // The same array now takes the size line that is really sent, so it must be filled after
        // firstSize has been worked out.
        std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", firstSize);
        const std::string message = head + sizeLine + first + "\r\n" + chunked(second, {second.size()});
        OpcUa_InputStream* stream = input();
        ASSERT_EQ(receive(stream, message), OpcUa_Good);
        // The comparison covers both chunks, so a framing byte left in the body, or a body byte
        // taken for framing, shows up wherever the buffer ended.
        EXPECT_EQ(body(stream, 4096), first + second);
    }
}

TEST_F(HttpStreamTest, LargeBodiesFillBufferAfterBufferUpToTheLimit)
{
    // Exactly what 100 buffers hold behind the head, and one chunk more.
    const std::string head = "POST / HTTP/1.1\r\nContent-Length: ";
    const std::size_t capacity = 100 * 65536;
    // The 11 bytes are the seven digits of the length and the "\r\n\r\n" behind them. The head has
    // 33 bytes, which gives 6553600 - 33 - 11 = 6553556 body bytes.
    const std::string fitting = pattern(capacity - head.size() - 11);
    const std::string lengthHead = head + std::to_string(fitting.size()) + "\r\n\r\n";
    // Holds as long as the length has seven digits. If the buffer size or their number changes,
    // this line tells that the 11 above no longer fits.
    ASSERT_EQ(lengthHead.size() + fitting.size(), capacity);
    OpcUa_InputStream* stream = input();
    readOnEveryEvent(stream);
    // The message is far larger than what a socket usually buffers, so the bytes are sent from a
    // second thread while this one waits for the verdict.
    std::thread sender([&] { m_peer.sendAll(lengthHead + fitting); });
    EXPECT_EQ(verdict(), OpcUa_Good);
    // The thread uses m_peer, which the connect() below replaces, so it has to be finished by
    // then.
    sender.join();
    EXPECT_EQ(body(stream, 100000), fitting);

    connect();
    stream = input();
    // The body bytes alone would fill the 100 buffers, and the head and the chunk framing come on
    // top. Chunks do not announce a total, so here the refusal comes while the body is being
    // received and not from the head.
    const std::string tooMuch = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                chunked(pattern(capacity), {60000});
    readOnEveryEvent(stream);
    // After the refusal the peer's send may stay blocked, so it runs in a thread of its own and
    // this thread is free to close the socket. Joining before the close could wait forever.
    std::thread flooder([&] { m_peer.sendAll(tooMuch); });
    EXPECT_EQ(verdict(), OpcUa_BadRequestTooLarge);
    // The flooder ends once the socket is gone.
    OpcUa_P_Socket_Close(m_socket);
    // connect() closes whatever m_socket holds, so a socket that is already closed must not stay
    // here.
    m_socket = nullptr;
    flooder.join();
}

// Positions and counts are those of the body without its framing: ten bytes in several chunks,
// read forwards, rewound and read again.
TEST_F(HttpStreamTest, ReadCountsBodyBytesAndStopsAtTheEnd)
{
    OpcUa_InputStream* stream = input();
    ASSERT_EQ(receive(stream, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked("0123456789", {4, 4})),
              OpcUa_Good);
    OpcUa_Byte bytes[16] = {};
    // Six bytes reach over the end of the first chunk, which holds four.
    OpcUa_UInt32 count = 6;
    // What is left counts body bytes, not the chunk framing.
    OpcUa_UInt32 remaining = 0;
    ASSERT_EQ(OpcUa_Stream_GetRemaining(stream, &remaining), OpcUa_Good);
    EXPECT_EQ(remaining, 10u);
    ASSERT_EQ(OpcUa_Stream_Read(stream, bytes, &count, nullptr, nullptr), OpcUa_Good);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), count), "012345");
    OpcUa_UInt32 position = 0;
    ASSERT_EQ(OpcUa_Stream_GetPosition(stream, &position), OpcUa_Good);
    EXPECT_EQ(position, 6u);
    ASSERT_EQ(OpcUa_Stream_GetRemaining(stream, &remaining), OpcUa_Good);
    EXPECT_EQ(remaining, 4u);
    // Asks for more than the four bytes left. Read hands those out, sets count to 4 and reports
    // the end in the same call.
    count = 16;
    EXPECT_EQ(OpcUa_Stream_Read(stream, bytes, &count, nullptr, nullptr), OpcUa_BadEndOfStream);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), count), "6789");

    // Going back works even after the end was reached, and position 3 lies inside the first chunk.
    // Seven of the ten bytes are then left.
    ASSERT_EQ(OpcUa_Stream_SetPosition(stream, 3), OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_GetRemaining(stream, &remaining), OpcUa_Good);
    EXPECT_EQ(remaining, 7u);
    EXPECT_EQ(body(stream), "3456789");
    // Position 11 is one past the end of the ten bytes and is refused. The end itself, position
    // 10, is reached through the constant in the next step.
    EXPECT_EQ(OpcUa_Stream_SetPosition(stream, 11), OpcUa_BadEndOfStream);
    ASSERT_EQ(OpcUa_Stream_SetPosition(stream, OpcUa_StreamPosition_End), OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_GetPosition(stream, &position), OpcUa_Good);
    EXPECT_EQ(position, 10u);

    // A closed stream still answers with a status and stays in m_streams until TearDown.
    ASSERT_EQ(OpcUa_Stream_Close(stream), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Close(stream), OpcUa_BadInvalidState);
    count = 1;
    EXPECT_EQ(OpcUa_Stream_Read(stream, bytes, &count, nullptr, nullptr), OpcUa_BadInvalidState);
}

TEST_F(HttpStreamTest, ReceivedHeadersAndStartLineAreOffered)
{
    OpcUa_InputStream* stream = input();
    ASSERT_EQ(receive(stream, binaryPost("x", {"OPCUA-SecurityPolicy: http://opcfoundation.org/UA/SecurityPolicy#None"})),
              OpcUa_Good);
    OpcUa_String value;
    OpcUa_String_Initialize(&value);
    ASSERT_EQ(OpcUa_HttpsStream_GetHeader(stream, "OPCUA-SecurityPolicy", OpcUa_True, &value), OpcUa_Good);
    EXPECT_STREQ(OpcUa_String_GetRawString(&value), "http://opcfoundation.org/UA/SecurityPolicy#None");
    // A header that was not sent gives GoodNoData, which is a good code. A caller that only asks
    // whether the status is good would take the header for present.
    EXPECT_EQ(OpcUa_HttpsStream_GetHeader(stream, "Connection", OpcUa_True, &value), OpcUa_GoodNoData);
    ASSERT_EQ(OpcUa_HttpsStream_GetRequestUri(stream, OpcUa_True, &value), OpcUa_Good);
    EXPECT_STREQ(OpcUa_String_GetRawString(&value), "/");
    OpcUa_String_Clear(&value);
    OpcUa_UInt32 method = 0;
    ASSERT_EQ(OpcUa_HttpsStream_GetMethod(stream, &method), OpcUa_Good);
    EXPECT_EQ(method, OpcUa_HttpsStream_Method_Post);
    OpcUa_UInt32 code = 0;
    // The message is a request, which has a method but no status code, so asking for one is
    // refused.
    EXPECT_EQ(OpcUa_HttpsStream_GetStatusCode(stream, &code), OpcUa_BadInvalidArgument);
}

TEST_F(HttpStreamTest, ExpectContinueIsAnsweredBeforeTheBody)
{
    OpcUa_InputStream* stream = input();
    readOnEveryEvent(stream);
    // The body is held back, as a client does that waits for the interim answer.
    ASSERT_TRUE(m_peer.sendAll("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
    // The head is complete but four body bytes are missing, so the message is not finished yet.
    ASSERT_EQ(result(1), OpcUa_GoodCallAgain);
    std::string interim;
    // The status line has 21 bytes and the two line ends four, which makes 25.
    ASSERT_TRUE(m_peer.receiveExactly(interim, 25));
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(m_peer.sendAll("body"));
    // verdict() starts from the first result again and skips the GoodCallAgain already seen above.
    EXPECT_EQ(verdict(), OpcUa_Good);
    EXPECT_EQ(body(stream), "body");
}

// The head is built in a fixed order: start line, the headers given at creation, those set later,
// and last the Content-Length, which is known once the stream is closed.
TEST_F(HttpStreamTest, MessagesGoOutWithTheirHead)
{
    struct Case
    {
        const char* what;
        std::string body;
        std::string expected;
    } cases[] = {
        {"body", "abc", "HTTP/1.1 200 OK\r\nServer: test\r\nX-Added: yes\r\nContent-Length: 3\r\n\r\nabc"},
        {"empty body", "", "HTTP/1.1 200 OK\r\nServer: test\r\nX-Added: yes\r\nContent-Length: 0\r\n\r\n"},
    };
    // The messages share one connection. Each is read by its exact size, so bytes sent beyond it
    // would turn up at the start of the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpcUa_OutputStream* stream = response(200, "OK", "Server: test\r\n");
        ASSERT_EQ(OpcUa_HttpsStream_SetHeader(stream, "X-Added", (const OpcUa_String*)"yes"), OpcUa_Good);
        // For the empty body this writes zero bytes, which is accepted and still leads to a
        // message with Content-Length 0.
        ASSERT_EQ(OpcUa_Stream_Write(stream, reinterpret_cast<const OpcUa_Byte*>(c.body.data()),
                                     OpcUa_UInt32(c.body.size())),
                  OpcUa_Good);
        // Closing is what sends: head and body are small enough to go out at once.
        ASSERT_EQ(OpcUa_Stream_Close(stream), OpcUa_Good);
        std::string received;
        ASSERT_TRUE(m_peer.receiveExactly(received, c.expected.size()));
        EXPECT_EQ(received, c.expected);
    }

    OpcUa_OutputStream* request = nullptr;
    ASSERT_EQ(OpcUa_HttpsStream_CreateRequest(m_socket, "POST", (const OpcUa_String*)"/UA/Path", "Host: h\r\n", nullptr,
                                              &request),
              OpcUa_Good);
    // Made without the response() helper, so it has to be handed to the fixture here to be
    // deleted.
    m_streams.push_back(request);
    ASSERT_EQ(OpcUa_Stream_Write(request, reinterpret_cast<const OpcUa_Byte*>("xy"), 2), OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Close(request), OpcUa_Good);
    const std::string expected = "POST /UA/Path HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nxy";
    std::string received;
    ASSERT_TRUE(m_peer.receiveExactly(received, expected.size()));
    EXPECT_EQ(received, expected);
}

TEST_F(HttpStreamTest, AnAttachedBufferReplacesWhatTheLastBufferHeld)
{
    OpcUa_OutputStream* stream = response(200, "OK", nullptr);
    // These seven bytes are still in the stream's last buffer when the next step puts another
    // buffer in its place, so they are never sent.
    ASSERT_EQ(OpcUa_Stream_Write(stream, reinterpret_cast<const OpcUa_Byte*>("dropped"), 7), OpcUa_Good);
    ASSERT_EQ(attachBytes(stream, "attached"), OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Close(stream), OpcUa_Good);
    HttpMessage message;
    ASSERT_TRUE(receiveMessage(m_peer, message));
    EXPECT_EQ(message.body, "attached");

    // Attaching is for output streams; an input stream refuses it.
    OpcUa_InputStream* in = input();
    OpcUa_Buffer buffer;
    EXPECT_EQ(OpcUa_Stream_AttachBuffer(in, &buffer), OpcUa_BadNotSupported);
}

// An output buffer holds 262144 bytes, which is 0x40000. A body that fits in one buffer goes with
// its length, and one byte more makes two chunks, 0x40000 and 1. Exactly three full buffers give
// three chunks with no empty one among the recorded sizes.
TEST_F(HttpStreamTest, OneBufferGoesWithALengthMoreGoAsChunks)
{
    struct Case
    {
        std::size_t size;
        bool chunked;
        std::vector<std::size_t> chunks;
    } cases[] = {
        {262144, false, {}},
        {262145, true, {0x40000, 1}},
        {3 * 262144, true, {0x40000, 0x40000, 0x40000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string data = pattern(c.size);
        OpcUa_OutputStream* stream = response(200, "OK", nullptr);
        // Writing and receiving run side by side, since a body of this size can fill the socket
        // and the writer then waits until this thread has read. Pieces of 1000 bytes do not divide
        // the buffer size: the one that starts at 262000 crosses into the next buffer.
        std::thread writer([&] {
            // Written in pieces, as an encoder does.
            for (std::size_t at = 0; at < data.size(); at += 1000)
                ASSERT_EQ(OpcUa_Stream_Write(stream, reinterpret_cast<const OpcUa_Byte*>(data.data() + at),
                                             OpcUa_UInt32(std::min<std::size_t>(1000, data.size() - at))),
                          OpcUa_Good);
            EXPECT_EQ(sendThroughQueue(stream), OpcUa_Good);
        });
        HttpMessage message;
        ASSERT_TRUE(receiveMessage(m_peer, message));
        writer.join();
        EXPECT_EQ(message.chunkedBody, c.chunked);
        if (!c.chunked)
            EXPECT_EQ(message.header("Content-Length"), std::to_string(c.size));
        EXPECT_EQ(message.chunkSizes, c.chunks);
        // Compared inside EXPECT_TRUE so that a mismatch does not print several hundred thousand
        // bytes.
        EXPECT_TRUE(message.body == data);
    }
}

TEST_F(HttpStreamTest, AFlushThatWouldBlockLeavesTheRestForTheQueue)
{
    // A send buffer far below the size of the message, and a peer that does not read yet, make
    // sure that the stream cannot send everything at once.
    const int small = 4096;
    ASSERT_EQ(setsockopt(rawDescriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    // Two full output buffers and 77 bytes in a third.
    const std::string data = pattern(2 * 262144 + 77);
    OpcUa_OutputStream* stream = response(200, "OK", "Server: test\r\n");
    ASSERT_EQ(OpcUa_Stream_Write(stream, reinterpret_cast<const OpcUa_Byte*>(data.data()), OpcUa_UInt32(data.size())),
              OpcUa_Good);
    // BadWouldBlock is not a loss: the unsent bytes stay in the stream until they are detached.
    ASSERT_EQ(OpcUa_Stream_Close(stream), OpcUa_BadWouldBlock);

    // First the partly sent buffer, then every later one, then nothing.
    std::vector<OpcUa_Buffer> rest;
    for (;;) {
        OpcUa_Buffer buffer;
        const OpcUa_StatusCode status = OpcUa_Stream_DetachBuffer(stream, &buffer, nullptr);
        if (status == OpcUa_BadNoData)
            break;
        ASSERT_EQ(status, OpcUa_Good);
        // The detached memory now belongs to the test, which clears each buffer after copying its
        // bytes.
        rest.push_back(buffer);
    }
    ASSERT_FALSE(rest.empty());
    // The message fills three buffers, so more than three cannot be left. How many there are
    // depends on what the socket took.
    ASSERT_LE(rest.size(), 3u);
    std::string unsent;
    for (OpcUa_Buffer& buffer : rest) {
        // Position stands at the first unsent byte, so a partly sent buffer adds its tail only.
        // The bytes between it and EndOfData include the chunk framing and can go to the wire as
        // they are.
        unsent.append(reinterpret_cast<const char*>(buffer.Data + buffer.Position), buffer.EndOfData - buffer.Position);
        OpcUa_Buffer_Clear(&buffer);
    }
    // What went out and what is left make the whole message, in order.
    const int large = 1 << 20;
    ASSERT_EQ(setsockopt(rawDescriptor(), SOL_SOCKET, SO_SNDBUF, &large, sizeof large), 0);
    // Sends the rest with plain socket calls, without the stream, while the test thread receives.
    // The peer first reads what the stream had sent and then these bytes.
    std::thread writer([&] {
        std::size_t at = 0;
        while (at < unsent.size()) {
            pollfd pfd{rawDescriptor(), POLLOUT, 0};
            ::poll(&pfd, 1, 1000);
            // MSG_NOSIGNAL turns a closed connection into an error code instead of a signal that
            // would end the test program.
            const ssize_t n = ::send(rawDescriptor(), unsent.data() + at, unsent.size() - at, MSG_NOSIGNAL);
            if (n > 0)
                at += std::size_t(n);
        }
    });
    HttpMessage message;
    // The result is kept and checked after the join. An ASSERT that returned with the thread still
    // running would end the whole program in the thread's destructor.
    const bool received = receiveMessage(m_peer, message);
    writer.join();
    ASSERT_TRUE(received);
    EXPECT_EQ(message.chunkSizes, (std::vector<std::size_t>{0x40000, 0x40000, 77}));
    EXPECT_TRUE(message.body == data);
}

// If the stream wrote to the socket while older data waits, its bytes would overtake that data.
// With a queue that is not empty it therefore appends its complete message and sends nothing, even
// though the socket could take it.
TEST_F(HttpStreamTest, BehindWaitingDataTheWholeMessageIsQueued)
{
    OpcUa_BufferList* queue = queuedBytes("WAITING");
    OpcUa_OutputStream* stream = response(200, "OK", nullptr);
    ASSERT_EQ(OpcUa_Stream_Write(stream, reinterpret_cast<const OpcUa_Byte*>("body"), 4), OpcUa_Good);
    ASSERT_EQ(OpcUa_HttpsStream_CloseOrQueue(stream, &queue), OpcUa_Good);
    std::string queued;
    // Walks the list in sending order and joins the unsent part of each element.
    for (OpcUa_BufferList* element = queue; element != nullptr; element = element->pNext)
        queued.append(reinterpret_cast<const char*>(element->Buffer.Data + element->Buffer.Position),
                      element->Buffer.EndOfData - element->Buffer.Position);
    OpcUa_BufferList_Delete(&queue);
    EXPECT_EQ(queued, "WAITINGHTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody");
    std::string nothing;
    // The peer has received nothing at all, neither the waiting bytes nor the new message.
    EXPECT_FALSE(m_peer.receiveSome(nothing, 200));
}

TEST_F(HttpStreamTest, OutputLimitsAndRefusals)
{
    OpcUa_OutputStream* noBody = response(204, "No Content", nullptr);
    EXPECT_EQ(OpcUa_Stream_Flush(noBody, OpcUa_False), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Stream_Flush(noBody, OpcUa_True), OpcUa_BadInvalidState);

    OpcUa_OutputStream* sent = response(200, "OK", nullptr);
    // Flushing as the last part with nothing written sends a complete message with an empty body.
    // After that the stream takes neither another flush nor more data.
    ASSERT_EQ(OpcUa_Stream_Flush(sent, OpcUa_True), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Flush(sent, OpcUa_True), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Stream_Write(sent, reinterpret_cast<const OpcUa_Byte*>("x"), 1), OpcUa_BadInvalidState);

    OpcUa_OutputStream* stream = nullptr;
    // 99 and 1000 lie just outside the three-digit status codes, and a refused creation leaves the
    // pointer null.
    EXPECT_EQ(OpcUa_HttpsStream_CreateResponse(m_socket, 99, "Low", nullptr, nullptr, nullptr, &stream),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_HttpsStream_CreateResponse(m_socket, 1000, "High", nullptr, nullptr, nullptr, &stream),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(stream, nullptr);

    // The head has 350 bytes.
    OpcUa_OutputStream* crowded = response(200, "OK", nullptr);
    // Too long for the head on its own, whatever else is in it.
    const std::string big(400, 'h');
    EXPECT_EQ(OpcUa_HttpsStream_SetHeader(crowded, "X-Big", (const OpcUa_String*)big.c_str()),
              OpcUa_BadEncodingLimitsExceeded);
    // One such line has about 260 bytes and fits, while two would need about 520. The refused
    // second header must leave the head as it was, which the received message shows below.
    const std::string fits(250, 'h');
    ASSERT_EQ(OpcUa_HttpsStream_SetHeader(crowded, "X-Fits", (const OpcUa_String*)fits.c_str()), OpcUa_Good);
    ASSERT_EQ(OpcUa_HttpsStream_SetHeader(crowded, "X-More", (const OpcUa_String*)fits.c_str()),
              OpcUa_BadEncodingLimitsExceeded);
    ASSERT_EQ(OpcUa_Stream_Close(crowded), OpcUa_Good);
    HttpMessage message;
    std::string rest;
    // Messages arrive in the order of sending, so this is the empty one of the second stream. Both
    // may come in one read, and rest carries the bytes beyond the first message over to the next
    // call.
    ASSERT_TRUE(receiveMessage(m_peer, message, rest));
    EXPECT_EQ(message.header("Content-Length"), "0");
    ASSERT_TRUE(receiveMessage(m_peer, message, rest));
    EXPECT_EQ(message.header("X-Fits"), fits);
    EXPECT_FALSE(message.hasHeader("X-More"));

    // 200 buffers of 256 KiB, and one byte more.
    OpcUa_OutputStream* huge = response(200, "OK", nullptr);
    // One block fills one output buffer exactly, so after 200 writes no buffer has room left and a
    // single byte would need buffer number 201. The stream is not flushed in between, so the whole
    // 50 MiB stay in memory.
    const std::string block(262144, 'b');
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(OpcUa_Stream_Write(huge, reinterpret_cast<const OpcUa_Byte*>(block.data()), OpcUa_UInt32(block.size())),
                  OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Write(huge, reinterpret_cast<const OpcUa_Byte*>("!"), 1), OpcUa_BadEncodingLimitsExceeded);
}

} // namespace
