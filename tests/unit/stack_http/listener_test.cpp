// The HTTP listener with raw TCP clients of the test: requests handed to the
// owner and its responses on the wire, the answers the listener gives
// itself, the connection table behind it and the idle drop.
#include "httpwire.h"
#include "listener_owner.h"
#include "opcua_p_cryptofactory.h"
#include "opcua_p_socket_internal.h"
#include "rawpeer.h"
#include "tcp_fixture.h"

#include <sys/socket.h>

#include <thread>

namespace {

using namespace kelvo;

// The listener's events as plain ints, the form in which the tests hand them to count() and
// waitFor(). Open and Close concern the listener as a whole, ChannelOpened and ChannelClosed a
// single TCP connection.
constexpr int kOpen = OpcUa_ListenerEvent_Open;
constexpr int kClose = OpcUa_ListenerEvent_Close;
constexpr int kOpened = OpcUa_ListenerEvent_ChannelOpened;
constexpr int kClosed = OpcUa_ListenerEvent_ChannelClosed;
constexpr int kRequest = OpcUa_ListenerEvent_Request;

// What the pseudo secure channel reports.
struct ChannelEvents
{
    // The data pointer is the ChannelEvents that SetUp passed to Create next to this function. The
    // lock is needed because the test body reads the list while the stack may still report.
    static OpcUa_StatusCode callback(OpcUa_UInt32 channelId, eOpcUa_SecureListener_SecureChannelEvent event,
                                     OpcUa_StatusCode, OpcUa_ByteString*,
                                     OpcUa_String*, OpcUa_UInt16, OpcUa_UInt32, OpcUa_Void* data)
    {
        auto* self = static_cast<ChannelEvents*>(data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->events.push_back({channelId, OpcUa_UInt32(event)});
        return OpcUa_Good;
    }
    // Guards events; a test that reads the list takes it too.
    std::mutex mutex;
    // Channel id and event value of each report, in order of arrival, so that a test can compare
    // the whole history at once.
    std::vector<std::pair<OpcUa_UInt32, OpcUa_UInt32>> events;
};

class HttpListenerTest : public TcpTest
{
protected:
    void SetUp() override
    {
        TcpTest::SetUp();
        ASSERT_EQ(OpcUa_HttpsListener_Create(nullptr, nullptr, nullptr, ChannelEvents::callback, &m_channel, &m_listener),
                  OpcUa_Good);
        ASSERT_EQ(open(), OpcUa_Good);
    }
    void TearDown() override
    {
        // Requests a test has kept still refer to connections of the listener, so they are given
        // up before the listener itself is deleted.
        m_owner.dropPending();
        OpcUa_Listener_Delete(&m_listener);
        EXPECT_EQ(m_listener, nullptr);
        TcpTest::TearDown();
    }

    // The listener's private record behind the public handle. It is dereferenced unchecked, so it
    // may be used only after SetUp has created the listener.
    OpcUa_HttpsListener* record() const { return static_cast<OpcUa_HttpsListener*>(m_listener->Handle); }

    // Port 0 lets the system choose a free port, which port() then reads back. The stack's string
    // functions take a plain C string behind an OpcUa_String pointer, hence the casts.
    OpcUa_StatusCode open(const char* url = "http://127.0.0.1:0/")
    {
        return OpcUa_Listener_Open(m_listener, reinterpret_cast<OpcUa_String*>(const_cast<char*>(url)),
                                   ListenerOwner::callback, &m_owner);
    }

    // Reads the port under the record's mutex, as the socket can come and go with open and close;
    // without a socket the result is 0. Opening again on port 0 may give another port, so the
    // value should not be kept across a close.
    std::uint16_t port() const
    {
        OpcUa_Mutex_Lock(record()->Mutex);
        auto* socket = static_cast<OpcUa_InternalSocket*>(record()->Socket);
        const std::uint16_t value = socket != nullptr ? socket->usPort : 0;
        OpcUa_Mutex_Unlock(record()->Mutex);
        return value;
    }

    // A raw client the listener has accepted.
    RawConnection client()
    {
        // Counted before connecting, so that the wait below is for this client's own event. With
        // one client already accepted, opened is 1 and the wait is for the second ChannelOpened;
        // waiting for just one would return at once on the older event.
        const std::size_t opened = m_owner.count(kOpened);
        RawConnection connection = RawConnection::connectTo(port());
        EXPECT_TRUE(connection.isOpen());
        EXPECT_TRUE(m_owner.waitFor(kOpened, nullptr, opened + 1));
        return connection;
    }

    // Asks the connection manager, not the events: a connection can leave the table without a
    // ChannelClosed, as the idle test shows.
    OpcUa_UInt32 connectionCount() const
    {
        OpcUa_UInt32 count = 0;
        OpcUa_HttpsListener_ConnectionManager_GetConnectionCount(record()->ConnectionManager, &count);
        return count;
    }

    // The stack holds plain pointers to m_owner and m_channel. TearDown deletes the listener while
    // both members still exist, and that order has to stay.
    ListenerOwner m_owner;
    ChannelEvents m_channel;
    OpcUa_Listener* m_listener = nullptr;
};

TEST_F(HttpListenerTest, APostGoesToTheOwnerAndItsResponseBack)
{
    ASSERT_TRUE(m_owner.waitFor(kOpen));
    RawConnection connection = client();
    // The bodies differ in length, 13 and 29 bytes, so the second Content-Length cannot be left
    // over from the first response. The owner's default answer sends the body back as it came.
    for (const std::string body : {"first request", "second on the same connection"}) {
        ASSERT_TRUE(connection.sendAll(binaryPost(body)));
        HttpMessage response;
        ASSERT_TRUE(receiveMessage(connection, response));
        EXPECT_EQ(response.head, "HTTP/1.1 200 OK\r\nServer: Ferrow-HTTPS-API/0.1\r\nContent-Type: "
                                 "application/octet-stream\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n");
        EXPECT_EQ(response.body, body);
    }
    EXPECT_TRUE(m_owner.waitFor(kRequest, nullptr, 2));
    // Both requests went over one TCP connection, so there is one ChannelOpened for two requests.
    EXPECT_EQ(m_owner.count(kOpened), 1u);
    std::lock_guard<std::mutex> lock(m_channel.mutex);
    // A single report with channel id 0 and event value 0, in spite of two requests: the pseudo
    // channel belongs to the open listener, not to a request.
    EXPECT_EQ(m_channel.events, (std::vector<std::pair<OpcUa_UInt32, OpcUa_UInt32>>{{0, 0}}));
}

TEST_F(HttpListenerTest, KeepAliveIsEchoedAndTheConnectionStaysInEveryCase)
{
    // The value is matched without regard to case and echoed in lower case. A request with
    // "Connection: close" gets no Connection header back, and its connection stays open all the
    // same.
    struct Case
    {
        const char* header;
        bool echoed;
    } cases[] = {
        {"Connection: keep-alive", true},
        {"Connection: Keep-Alive", true},
        {"Connection: close", false},
        {nullptr, false},
    };
    // One client serves all four cases. Each later case therefore also proves that the case before
    // it left the connection usable.
    RawConnection connection = client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header != nullptr ? c.header : "none");
        std::vector<std::string> extra;
        if (c.header != nullptr)
            extra.push_back(c.header);
        ASSERT_TRUE(connection.sendAll(binaryPost("x", extra)));
        HttpMessage response;
        ASSERT_TRUE(receiveMessage(connection, response));
        EXPECT_EQ(response.hasHeader("Connection"), c.echoed);
        if (c.echoed)
            EXPECT_EQ(response.header("Connection"), "keep-alive");
    }
    EXPECT_EQ(m_owner.count(kClosed), 0u);
}

TEST_F(HttpListenerTest, RefusedRequestsAreAnsweredAndTheirConnectionClosed)
{
    // The heads are compared byte for byte, which also fixes their differences: the 415 has no
    // Server line, and the answer to HEAD is the one with a Content-Type. In the "21 headers" case
    // the 19 extra fields, A to S, come on top of those binaryPost writes itself.
    struct Case
    {
        const char* what;
        std::string request;
        std::string head;
    } cases[] = {
        {"GET", "GET / HTTP/1.1\r\nHost: h\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed\r\nServer: Ferrow-HTTPS-API/0.1\r\nConnection: close\r\nContent-Length: "
         "0\r\n\r\n"},
        {"wrong content type", httpMessage("POST / HTTP/1.1", {"Content-Type: text/plain"}, "x"),
         "HTTP/1.1 415 Unsupported Media Type\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {"no content type", httpMessage("POST / HTTP/1.1", {}, "x"),
         "HTTP/1.1 415 Unsupported Media Type\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {"21 headers",
         binaryPost("x", {"A: 1", "B: 2", "C: 3", "D: 4", "E: 5", "F: 6", "G: 7", "H: 8", "I: 9", "J: 10", "K: 11",
                          "L: 12", "M: 13", "N: 14", "O: 15", "P: 16", "Q: 17", "R: 18", "S: 19"}),
         "HTTP/1.1 400 Bad Request\r\nServer: Ferrow-HTTPS-API/0.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {"malformed start line", "POST/ HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\nServer: Ferrow-HTTPS-API/0.1\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {"HEAD", "HEAD / HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 200 No Content\r\nServer: Ferrow-HTTPS-API/0.1\r\nContent-Type: application/octet-stream\r\n"
         "Connection: close\r\nContent-Length: 0\r\n\r\n"},
    };
    // Every case opens a connection of its own and loses it, so the wait at the end of case n is
    // for the nth ChannelClosed.
    std::size_t closed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection connection = client();
        ASSERT_TRUE(connection.sendAll(c.request));
        HttpMessage answer;
        // Takes what arrived beyond the answer. It has to stay empty, as a refused request gets
        // exactly one answer with no body after it.
        std::string rest;
        ASSERT_TRUE(receiveMessage(connection, answer, rest));
        EXPECT_EQ(answer.head, c.head);
        EXPECT_TRUE(rest.empty());
        EXPECT_TRUE(connection.waitForClose());
        EXPECT_TRUE(m_owner.waitFor(kClosed, nullptr, ++closed));
    }
    // The listener gave all these answers itself; the owner was not asked once.
    EXPECT_EQ(m_owner.count(kRequest), 0u);
}

TEST_F(HttpListenerTest, ParametersAfterTheBinaryMediaTypeAreAccepted)
{
    // The header names the binary type followed by "; charset=binary". The request must reach the
    // owner like a plain one, where the 415 cases above show that another type does not.
    RawConnection connection = client();
    ASSERT_TRUE(connection.sendAll(
        httpMessage("POST / HTTP/1.1", {"Content-Type: application/octet-stream; charset=binary"}, "with parameter")));
    HttpMessage response;
    ASSERT_TRUE(receiveMessage(connection, response));
    EXPECT_EQ(response.startLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(response.body, "with parameter");
}

TEST_F(HttpListenerTest, ARequestSplitOverManySendsIsCompletedOnce)
{
    RawConnection connection = client();
    const std::string request = binaryPost(pattern(100000));
    // The body alone is 100000 bytes, so pieces of 7001 make 15 sends: 14 of them cover 98014
    // bytes, and substr cuts the last one to what is left.
    for (std::size_t at = 0; at < request.size(); at += 7001) {
        ASSERT_TRUE(connection.sendAll(request.substr(at, 7001)));
        // Without the pause the pieces could pile up in the socket and be read together, and the
        // listener would hardly see a partial request.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    HttpMessage response;
    ASSERT_TRUE(receiveMessage(connection, response));
    // Compared inside EXPECT_TRUE so that a failure does not print two bodies of 100000 bytes.
    EXPECT_TRUE(response.body == pattern(100000));
    ASSERT_TRUE(m_owner.waitFor(kRequest));
    // The wait above is content with one request or more; the exact count shows that no piece was
    // taken for a request of its own.
    EXPECT_EQ(m_owner.count(kRequest), 1u);
}

TEST_F(HttpListenerTest, AClientGoneMidRequestGetsNoAnswer)
{
    RawConnection connection = client();
    const std::string request = binaryPost("never complete");
    // The last 3 bytes are held back. The head promises 14 bytes of body and 11 arrive, so the
    // listener goes on waiting for the rest.
    ASSERT_TRUE(connection.sendAll(request.substr(0, request.size() - 3)));
    ASSERT_TRUE(m_owner.waitFor(kOpened));
    connection.close();
    ASSERT_TRUE(m_owner.waitFor(kClosed));
    // The owner learns that the connection closed but sees no request, as the body was not
    // complete, and the table must be empty again.
    EXPECT_EQ(m_owner.count(kRequest), 0u);
    EXPECT_EQ(connectionCount(), 0u);
}

TEST_F(HttpListenerTest, AFailedResponseBecomesA500AndEndsTheConnection)
{
    // The owner takes the request but ends its response with a bad status. The body "dropped" must
    // then not reach the wire, which the expected Content-Length of 0 shows.
    m_owner.setAnswer([](PendingRequest& request) {
        return ListenerOwner::respond(request, "dropped", OpcUa_BadInternalError);
    });
    RawConnection connection = client();
    ASSERT_TRUE(connection.sendAll(binaryPost("x")));
    HttpMessage answer;
    ASSERT_TRUE(receiveMessage(connection, answer));
    EXPECT_EQ(answer.head,
              "HTTP/1.1 500 Internal Server Error\r\nServer: Ferrow-HTTPS-API/0.1\r\nConnection: close\r\n"
              "Content-Length: 0\r\n\r\n");
    EXPECT_TRUE(connection.waitForClose());
}

TEST_F(HttpListenerTest, AnOwnerThatFailsARequestItDidNotTakeAnswers500)
{
    // Here the callback itself fails and no response is started, so the listener has to answer in
    // the owner's place. This answer carries a Content-Type, unlike the 500 for a failed response
    // in the test before.
    m_owner.setAnswer([](PendingRequest&) { return OpcUa_BadShutdown; });
    RawConnection connection = client();
    ASSERT_TRUE(connection.sendAll(binaryPost("x")));
    HttpMessage answer;
    ASSERT_TRUE(receiveMessage(connection, answer));
    EXPECT_EQ(answer.startLine(), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(answer.header("Content-Type"), "application/octet-stream");
    EXPECT_TRUE(connection.waitForClose());
    // The client can see the close before the listener has finished with it. Waiting for the event
    // first keeps the count below from being read too early.
    ASSERT_TRUE(m_owner.waitFor(kClosed));
    EXPECT_EQ(connectionCount(), 0u);
}

TEST_F(HttpListenerTest, TheChannelPolicyIsNoneWhateverTheHeaderNames)
{
    // Filled from within the owner's callback. The entry is pushed before the echo is sent, so
    // once the client has a response, the entry of that request is in place.
    std::vector<std::string> reported;
    m_owner.setAnswer([&](PendingRequest& request) {
        OpcUa_Endpoint_SecurityPolicyConfiguration configuration;
        EXPECT_EQ(OpcUa_Listener_GetSecurityPolicyConfiguration(request.listener, request.stream, &configuration),
                  OpcUa_Good);
        // Policy and modes are joined into one string, so a single comparison checks both. The
        // expected text ends in " 1", the value of the message security mode None.
        reported.push_back(std::string(OpcUa_String_GetRawString(&configuration.SecurityPolicyUri)) + " " +
                           std::to_string(configuration.MessageSecurityModes));
        return ListenerOwner::echo(request);
    });
    RawConnection connection = client();
    for (const char* header : {"OPCUA-SecurityPolicy: http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256",
                               "X-Nothing: 0"}) {
        ASSERT_TRUE(connection.sendAll(binaryPost("x", {header})));
        HttpMessage response;
        ASSERT_TRUE(receiveMessage(connection, response));
    }
    const std::string none = std::string(OpcUa_SecurityPolicy_None) + " 1";
    EXPECT_EQ(reported, (std::vector<std::string>{none, none}));
}

TEST_F(HttpListenerTest, IdleConnectionsCloseButOneServingARequestWaitsForItsResponse)
{
    // Long enough that the busy connection's request surely arrives before
    // its idle time is up, even on a busy machine.
    ASSERT_EQ(OpcUa_HttpsListener_SetIdleTimeout(m_listener, 1500, 100), OpcUa_Good);
    // From here on requests wait for the test to answer them, which keeps the second connection
    // busy for as long as the test likes.
    m_owner.keepRequests();
    RawConnection idle = client();
    RawConnection busy = client();
    ASSERT_TRUE(busy.sendAll(binaryPost("slow")));
    PendingRequest request;
    ASSERT_TRUE(m_owner.takePending(request));

    // This wait lasts about the idle time of 1500 ms. With the 2000 ms that follow, the busy
    // connection has gone unanswered for over twice its idle time.
    EXPECT_TRUE(idle.waitForClose());
    // Well past the idle time the busy one is still there.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    // The one connection left is the busy one: an unanswered request exempts it from the idle
    // drop.
    EXPECT_EQ(connectionCount(), 1u);
    ASSERT_EQ(ListenerOwner::respond(request, "finally", OpcUa_Good), OpcUa_Good);
    HttpMessage response;
    std::string rest;
    ASSERT_TRUE(receiveMessage(busy, response, rest));
    EXPECT_EQ(response.body, "finally");
    // Then idle itself: it goes too, without a ChannelClosed event.
    EXPECT_TRUE(busy.waitForClose());
    EXPECT_EQ(m_owner.count(kClosed), 0u);
    EXPECT_EQ(connectionCount(), 0u);
}

TEST_F(HttpListenerTest, ARequestTheOwnerDropsGivesItsConnectionBack)
{
    // Long enough that the busy connection's request surely arrives before
    // its idle time is up, even on a busy machine.
    ASSERT_EQ(OpcUa_HttpsListener_SetIdleTimeout(m_listener, 1500, 100), OpcUa_Good);
    // While a request is held, the idle drop spares its connection. The test needs that state
    // first, to show that deleting the request's stream ends it.
    m_owner.keepRequests();
    RawConnection connection = client();
    ASSERT_TRUE(connection.sendAll(binaryPost("never answered")));
    PendingRequest request;
    ASSERT_TRUE(m_owner.takePending(request));
    // As a service that gives up without a response stream.
    OpcUa_Stream_Delete(&request.stream);
    // If the deleted stream left its hold in place, the connection would count as busy for good
    // and this wait would fail.
    EXPECT_TRUE(connection.waitForClose());
    EXPECT_EQ(connectionCount(), 0u);
}

TEST_F(HttpListenerTest, AnswersQueueBehindAResponseTheSocketCouldNotTake)
{
    m_owner.keepRequests();
    RawConnection connection = client();
    ASSERT_TRUE(connection.sendAll(binaryPost("big one")));
    PendingRequest request;
    ASSERT_TRUE(m_owner.takePending(request));
    // The listener's end takes little at a time.
    const int small = 4096;
    // The handle the owner was given is the listener's own connection record. Through it the test
    // reaches the listener's end of the TCP connection, which no public call offers.
    auto* connectionRecord = static_cast<OpcUa_HttpsListener_Connection*>(request.connection);
    ASSERT_EQ(setsockopt(static_cast<OpcUa_InternalSocket*>(connectionRecord->Socket)->rawSocket, SOL_SOCKET,
                         SO_SNDBUF, &small, sizeof small),
              0);
    // 786432 bytes, far more than the shrunken send buffer takes while the client is not reading.
    // The respond call still returns Good: what the socket refuses is kept and sent later.
    const std::string big = pattern(3 * 262144);
    ASSERT_EQ(ListenerOwner::respond(request, big, OpcUa_Good), OpcUa_Good);
    EXPECT_TRUE(traced("OpcUa_HttpsStream_Flush: send would block"));
    // Not read yet: the 405 must wait behind the response's rest.
    ASSERT_TRUE(connection.sendAll("GET / HTTP/1.1\r\n\r\n"));
    // Gives the listener time to read the GET while the first response is stuck. An answer sent at
    // once would land in the middle of that response's body.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    HttpMessage response;
    // Both calls below share it: bytes read past the end of the first response are kept here and
    // begin the second.
    std::string rest;
    ASSERT_TRUE(receiveMessage(connection, response, rest));
    EXPECT_EQ(response.startLine(), "HTTP/1.1 200 OK");
    EXPECT_TRUE(response.body == big);
    ASSERT_TRUE(receiveMessage(connection, response, rest));
    EXPECT_EQ(response.startLine(), "HTTP/1.1 405 Method Not Allowed");
    EXPECT_TRUE(connection.waitForClose());
}

TEST_F(HttpListenerTest, ARequestInProgressOutlivesTheListenersClose)
{
    m_owner.keepRequests();
    RawConnection connection = client();
    ASSERT_TRUE(connection.sendAll(binaryPost("late")));
    PendingRequest request;
    ASSERT_TRUE(m_owner.takePending(request));
    // Close returns although the owner still holds a request; it does not wait for the response.
    ASSERT_EQ(OpcUa_Listener_Close(m_listener), OpcUa_Good);
    EXPECT_TRUE(m_owner.waitFor(kClose));
    EXPECT_TRUE(connection.waitForClose());
    // The response finds its connection gone and gives its hold back.
    EXPECT_EQ(ListenerOwner::respond(request, "too late", OpcUa_Good), OpcUa_BadDisconnect);
    {
        std::lock_guard<std::mutex> lock(m_channel.mutex);
        // The close added a second report, event value 1, for the same channel id 0.
        EXPECT_EQ(m_channel.events, (std::vector<std::pair<OpcUa_UInt32, OpcUa_UInt32>>{{0, 0}, {0, 1}}));
    }
    // And the listener opens again.
    ASSERT_EQ(open(), OpcUa_Good);
    // The listener may have another port now; client() asks for it anew on every call.
    RawConnection again = client();
    ASSERT_TRUE(again.sendAll(binaryPost("again")));
    // The record can be used again because the late respond call, though it failed, was the end of
    // the first request.
    ASSERT_TRUE(m_owner.takePending(request));
    EXPECT_EQ(ListenerOwner::respond(request, "served", OpcUa_Good), OpcUa_Good);
    HttpMessage response;
    ASSERT_TRUE(receiveMessage(again, response));
    EXPECT_EQ(response.body, "served");
}

TEST_F(HttpListenerTest, TheOwnerMayCloseAConnectionItKnows)
{
    m_owner.keepRequests();
    RawConnection connection = client();
    ASSERT_TRUE(connection.sendAll(binaryPost("x")));
    PendingRequest request;
    ASSERT_TRUE(m_owner.takePending(request));

    OpcUa_String peer;
    OpcUa_String_Initialize(&peer);
    ASSERT_EQ(OpcUa_Listener_GetPeerInfo(m_listener, request.connection, &peer), OpcUa_Good);
    // The peer is the client's end of the connection, so the port is the client's local one and
    // not the listener's.
    EXPECT_EQ(std::string(OpcUa_String_GetRawString(&peer)), "127.0.0.1:" + std::to_string(connection.localPort()));
    OpcUa_String_Clear(&peer);
    OpcUa_UInt32 size = 0;
    EXPECT_EQ(OpcUa_Listener_GetReceiveBufferSize(m_listener, request.connection, &size), OpcUa_Good);
    EXPECT_EQ(size, 0xFFFFFFFFu);
    // The address of a local string stands in for a connection the listener does not know. It must
    // be turned down by looking it up in the table, as nothing behind it can be read as a
    // connection record.
    EXPECT_EQ(OpcUa_Listener_CloseConnection(m_listener, reinterpret_cast<OpcUa_Handle>(&peer), OpcUa_Good),
              OpcUa_BadInvalidArgument);

    // The request is still unanswered, so the client is sent a 500 before its connection goes.
    ASSERT_EQ(OpcUa_Listener_CloseConnection(m_listener, request.connection, OpcUa_BadTimeout), OpcUa_Good);
    HttpMessage answer;
    ASSERT_TRUE(receiveMessage(connection, answer));
    EXPECT_EQ(answer.startLine(), "HTTP/1.1 500 Internal Server Error");
    EXPECT_TRUE(connection.waitForClose());
    // The owner still has to finish its request after closing the connection; the response then
    // reports that there is nowhere to send it.
    EXPECT_EQ(ListenerOwner::respond(request, "gone", OpcUa_Good), OpcUa_BadDisconnect);
    // An owner that closes a connection itself gets no ChannelClosed for it.
    EXPECT_EQ(m_owner.count(kClosed), 0u);
}

TEST_F(HttpListenerTest, OnlyPlainHttpIsServed)
{
    OpcUa_Listener* other = nullptr;
    // Created without a channel callback, which the listener accepts.
    ASSERT_EQ(OpcUa_HttpsListener_Create(nullptr, nullptr, nullptr, nullptr, nullptr, &other), OpcUa_Good);
    ListenerOwner owner;
    EXPECT_EQ(OpcUa_Listener_Open(other, reinterpret_cast<OpcUa_String*>(const_cast<char*>("https://127.0.0.1:0/")),
                                  ListenerOwner::callback, &owner),
              OpcUa_BadNotSupported);
    // A refused open must not tell the owner that the listener is open.
    EXPECT_EQ(owner.count(kOpen), 0u);
    // This one is the fixture's listener, which SetUp has opened already: a second open without a
    // close between is refused.
    EXPECT_EQ(open(), OpcUa_BadInvalidState);
    OpcUa_Listener_Delete(&other);
}

} // namespace
