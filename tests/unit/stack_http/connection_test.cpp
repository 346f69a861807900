// The HTTP connection against a raw HTTP server of the test: the request on
// the wire, responses turned into status codes, TCP connections kept and
// renewed, time-outs, the limit of requests in flight and refused URLs.
#include "connection_owner.h"
#include "httpwire.h"
#include "rawpeer.h"
#include "tcp_fixture.h"

#include <thread>

namespace {

using namespace kelvo;

// Travels in the OPCUA-SecurityPolicy request header, where the wire test spells it out again as
// literal text.
constexpr const char* kPolicy = "http://opcfoundation.org/UA/SecurityPolicy#None";

// The content type has to be exactly this one: the table of responses expects
// OpcUa_BadEncodingError when a parameter follows it or when it is missing. Extra headers come
// after it.
std::string okResponse(const std::string& body, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> headers{"Content-Type: application/octet-stream"};
    headers.insert(headers.end(), extra.begin(), extra.end());
    return httpMessage("HTTP/1.1 200 OK", headers, body);
}

// Gives each test a raw server, an owner that records callbacks and a fresh connection that is not
// yet connected. Tests play the server by hand: accept, read the request, send an answer, then
// look at what the owner recorded.
class HttpConnectionTest : public TcpTest
{
protected:
    void SetUp() override
    {
        TcpTest::SetUp();
        ASSERT_EQ(OpcUa_HttpsConnection_Create(&m_connection), OpcUa_Good);
    }
    void TearDown() override
    {
        // Deleting completes requests still in flight, which calls back into m_owner. Doing it
        // here, while the fixture's members still exist, keeps that pointer valid. The base class
        // is torn down last, in reverse of SetUp.
        OpcUa_Connection_Delete(&m_connection);
        EXPECT_EQ(m_connection, nullptr);
        TcpTest::TearDown();
    }

    std::string url(const std::string& path = "/UA/Server") const
    {
        return "http://127.0.0.1:" + std::to_string(m_server.port()) + path;
    }

    // Returns the immediate status only. OpcUa_GoodCompletesAsynchronously means the outcome
    // follows as a Connect event at m_owner, while a refused URL or policy is reported right here.
    // A null policy is allowed and sends an empty header value.
    OpcUa_StatusCode connect(const std::string& target, const char* policy = kPolicy)
    {
        OpcUa_ClientCredential credential{};
        credential.pRequestedSecurityPolicyUri = reinterpret_cast<OpcUa_String*>(const_cast<char*>(policy));
        return OpcUa_Connection_Connect(m_connection, reinterpret_cast<OpcUa_String*>(const_cast<char*>(target.c_str())),
                                        &credential, 5000, ConnectionOwner::notify, &m_owner);
    }

    // Connected to the raw server, whose end is returned.
    RawConnection connected(const std::string& path = "/UA/Server")
    {
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. After
        // a failure the test carries on with whatever accept() gave.
        EXPECT_EQ(connect(url(path)), OpcUa_GoodCompletesAsynchronously);
        RawConnection peer = m_server.accept();
        // Starts out bad, so the check for OpcUa_Good passes only if the event delivered that
        // status.
        OpcUa_StatusCode status = OpcUa_Bad;
        EXPECT_TRUE(m_owner.waitForEvent(OpcUa_ConnectionEvent_Connect, &status));
        EXPECT_EQ(status, OpcUa_Good);
        return peer;
    }

    RawListener m_server;
    // Its address is handed to the connection as callback data, so it must not go away before
    // m_connection is deleted.
    ConnectionOwner m_owner;
    OpcUa_Connection* m_connection = nullptr;
};

TEST_F(HttpConnectionTest, TheRequestGoesOutInItsWireForm)
{
    RawConnection peer = connected();
    ASSERT_EQ(m_owner.send(m_connection, "request body", 5000), OpcUa_Good);
    HttpMessage request;
    ASSERT_TRUE(receiveMessage(peer, request));
    // The whole head is compared as one string, which fixes the order and spelling of the headers
    // too. The body has 12 characters, hence Content-Length: 12.
    EXPECT_EQ(request.head, "POST /UA/Server HTTP/1.1\r\n"
                            "User-Agent: Ferrow-HTTPS-API/0.1\r\n"
                            "Connection: keep-alive\r\n"
                            "Content-Type: application/octet-stream\r\n"
                            "Host: 127.0.0.1:" +
                                std::to_string(m_server.port()) +
                                "\r\n"
                                "OPCUA-SecurityPolicy: http://opcfoundation.org/UA/SecurityPolicy#None\r\n"
                                "Content-Length: 12\r\n\r\n");
    EXPECT_EQ(request.body, "request body");

    ASSERT_TRUE(peer.sendAll(okResponse("response body", {"Connection: keep-alive"})));
    Completion completion;
    ASSERT_TRUE(m_owner.waitForCompletion(&completion));
    EXPECT_EQ(completion.status, OpcUa_Good);
    EXPECT_TRUE(completion.hadStream);
    EXPECT_EQ(completion.body, "response body");

    // The next request goes on the same TCP connection.
    ASSERT_EQ(m_owner.send(m_connection, pattern(300000)), OpcUa_Good);
    // Reading from the same peer proves the reuse: a request on a new TCP connection would never
    // arrive here.
    ASSERT_TRUE(receiveMessage(peer, request));
    // The 12-byte body went out with a Content-Length, but 300000 bytes are sent in chunks. The
    // body compared next is the reassembled one.
    EXPECT_EQ(request.header("Transfer-Encoding"), "chunked");
    EXPECT_TRUE(request.body == pattern(300000));
}

TEST_F(HttpConnectionTest, AUrlWithoutPathAsksForTheRoot)
{
    ASSERT_EQ(connect("http://127.0.0.1:" + std::to_string(m_server.port()), nullptr),
              OpcUa_GoodCompletesAsynchronously);
    RawConnection peer = m_server.accept();
    ASSERT_TRUE(m_owner.waitForEvent(OpcUa_ConnectionEvent_Connect));
    ASSERT_EQ(m_owner.send(m_connection, "x"), OpcUa_Good);
    HttpMessage request;
    ASSERT_TRUE(receiveMessage(peer, request));
    EXPECT_EQ(request.startLine(), "POST / HTTP/1.1");
    EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(m_server.port()));
    // Without a policy the header is still sent, with nothing after the colon and space.
    EXPECT_NE(request.head.find("\r\nOPCUA-SecurityPolicy: \r\n"), std::string::npos);
}

TEST_F(HttpConnectionTest, ResponsesBecomeStatusCodes)
{
    // One server answer and the completion status it must lead to. An unlisted code such as 418
    // falls back to OpcUa_Bad. The two 204 rows show that a missing length is a syntax error, even
    // for an answer without content.
    struct Case
    {
        const char* what;
        std::string response;
        OpcUa_StatusCode status;
    } cases[] = {
        {"404", httpMessage("HTTP/1.1 404 Not Found", {}), OpcUa_BadNotFound},
        {"413", httpMessage("HTTP/1.1 413 Payload Too Large", {}), OpcUa_BadRequestTooLarge},
        {"500", httpMessage("HTTP/1.1 500 Internal Server Error", {}), OpcUa_BadInternalError},
        {"501", httpMessage("HTTP/1.1 501 Not Implemented", {}), OpcUa_BadNotImplemented},
        {"503", httpMessage("HTTP/1.1 503 Service Unavailable", {}), OpcUa_BadCommunicationError},
        {"504", httpMessage("HTTP/1.1 504 Gateway Timeout", {}), OpcUa_BadTimeout},
        {"418", httpMessage("HTTP/1.1 418 Teapot", {}), OpcUa_Bad},
        {"204 with a length", httpMessage("HTTP/1.1 204 No Content", {}), OpcUa_Bad},
        {"204 without a length", "HTTP/1.1 204 No Content\r\n\r\n", OpcUa_BadSyntaxError},
        {"200 with a parameter", httpMessage("HTTP/1.1 200 OK", {"Content-Type: application/octet-stream; x=y"}, "b"),
         OpcUa_BadEncodingError},
        {"200 without content type", httpMessage("HTTP/1.1 200 OK", {}, "b"), OpcUa_BadEncodingError},
        {"200 cut short", okResponse("complete body").substr(0, 70), OpcUa_BadDisconnect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own connection, since a bad answer may leave the previous one
        // unusable. The old one has to be deleted before Create overwrites the pointer.
        OpcUa_Connection_Delete(&m_connection);
        ASSERT_EQ(OpcUa_HttpsConnection_Create(&m_connection), OpcUa_Good);
        ConnectionOwner owner;
        // The string from url() is a temporary that lives until the end of this statement, so its
        // pointer is good for the call but must not be kept.
        ASSERT_EQ(OpcUa_Connection_Connect(m_connection,
                                           reinterpret_cast<OpcUa_String*>(const_cast<char*>(url().c_str())), nullptr,
                                           5000, ConnectionOwner::notify, &owner),
                  OpcUa_GoodCompletesAsynchronously);
        RawConnection peer = m_server.accept();
        ASSERT_TRUE(owner.waitForEvent(OpcUa_ConnectionEvent_Connect));
        ASSERT_EQ(owner.send(m_connection, "x"), OpcUa_Good);
        HttpMessage request;
        ASSERT_TRUE(receiveMessage(peer, request));
        ASSERT_TRUE(peer.sendAll(c.response));
        // An incomplete answer looks the same as a slow one until the server hangs up. The close
        // is what ends the wait with OpcUa_BadDisconnect; the other cases complete while the peer
        // is still open.
        if (c.status == OpcUa_BadDisconnect)
            peer.close();
        Completion completion;
        ASSERT_TRUE(owner.waitForCompletion(&completion));
        EXPECT_EQ(completion.status, c.status);
        // Holds for the 200 rows too: their body is never handed to the owner once the headers are
        // rejected.
        EXPECT_FALSE(completion.hadStream);
    }
}

TEST_F(HttpConnectionTest, ConnectionCloseMakesTheNextRequestConnectAgain)
{
    RawConnection peer = connected();
    ASSERT_EQ(m_owner.send(m_connection, "one"), OpcUa_Good);
    HttpMessage request;
    ASSERT_TRUE(receiveMessage(peer, request));
    ASSERT_TRUE(peer.sendAll(okResponse("first", {"Connection: close"})));
    ASSERT_TRUE(m_owner.waitForCompletion());
    // The test leaves its end open, so a close seen here was made by the client in answer to the
    // header.
    EXPECT_TRUE(peer.waitForClose());

    ASSERT_EQ(m_owner.send(m_connection, "two"), OpcUa_Good);
    RawConnection second = m_server.accept();
    ASSERT_TRUE(second.isOpen());
    ASSERT_TRUE(receiveMessage(second, request));
    EXPECT_EQ(request.body, "two");
    ASSERT_TRUE(second.sendAll(okResponse("second")));
    Completion completion;
    // Completions are counted from 1 and stay in the log, so 2 asks for the answer to the second
    // request and not the first one again.
    ASSERT_TRUE(m_owner.waitForCompletion(&completion, 2));
    EXPECT_EQ(completion.body, "second");
    // Connecting again for a request is no new connect for the owner.
    EXPECT_EQ(m_owner.count(OpcUa_ConnectionEvent_Connect), 1u);
}

TEST_F(HttpConnectionTest, AConnectionTheServerEndedIsReplacedForTheNextRequest)
{
    RawConnection peer = connected();
    peer.close();
    // The trace shows that the client has dealt with the close. A request sent before that could
    // still be put on the old TCP connection.
    ASSERT_TRUE(traced("OpcUa_HttpsConnection_HandleDisconnect"));
    ASSERT_EQ(m_owner.send(m_connection, "on a new connection"), OpcUa_Good);
    RawConnection second = m_server.accept();
    HttpMessage request;
    ASSERT_TRUE(receiveMessage(second, request));
    EXPECT_EQ(request.body, "on a new connection");
    // Losing an idle connection completes nothing, and the new request has not been answered yet,
    // so the count stays at zero.
    EXPECT_EQ(m_owner.completions(), 0u);
}

TEST_F(HttpConnectionTest, ARequestTimesOutAfterItsTimeoutButNotWithoutOne)
{
    RawConnection peer = connected();
    // Taken before sending, so the measured span includes the full 1500 ms. Taken afterwards, it
    // could come out shorter than the time-out and fail without cause.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(m_owner.send(m_connection, "slow", 1500), OpcUa_Good);
    HttpMessage request;
    ASSERT_TRUE(receiveMessage(peer, request));
    Completion completion;
    ASSERT_TRUE(m_owner.waitForCompletion(&completion));
    EXPECT_EQ(completion.status, OpcUa_BadTimeout);
    // kTickSlack allows for a time-out that fires slightly early by this clock.
    EXPECT_GE(completion.when - sent, std::chrono::milliseconds(1500) - kTickSlack);
    // Its TCP connection goes with it: no late answer can reach a later
    // request.
    EXPECT_TRUE(peer.waitForClose());

    ASSERT_EQ(m_owner.send(m_connection, "patient", 0), OpcUa_Good);
    RawConnection second = m_server.accept();
    ASSERT_TRUE(receiveMessage(second, request));
    // A time-out of 0 means none. The wait of 2500 ms is well beyond the 1500 of the first
    // request, and it asks for completion 2 because the timed-out request was number 1.
    EXPECT_FALSE(m_owner.waitForCompletion(nullptr, 2, std::chrono::milliseconds(2500)));
    ASSERT_TRUE(second.sendAll(okResponse("at last")));
    ASSERT_TRUE(m_owner.waitForCompletion(&completion, 2));
    EXPECT_EQ(completion.status, OpcUa_Good);
    EXPECT_EQ(completion.body, "at last");
}

TEST_F(HttpConnectionTest, TenRequestsFitInFlightAndAnEleventhDoesNot)
{
    RawConnection peer = connected();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(m_owner.send(m_connection, "r" + std::to_string(i)), OpcUa_Good) << i;
    // Refused when the request begins, so send() returns early and no completion is recorded for
    // it. That matters for the total at the end.
    EXPECT_EQ(m_owner.send(m_connection, "eleventh"), OpcUa_BadResourceUnavailable);

    // One answered frees its slot again.
    HttpMessage request;
    ASSERT_TRUE(receiveMessage(peer, request));
    ASSERT_TRUE(peer.sendAll(okResponse("done")));
    // The slot becomes free when the answer has been handled, not when the server sends it, so the
    // retry has to wait for the completion.
    ASSERT_TRUE(m_owner.waitForCompletion());
    EXPECT_EQ(m_owner.send(m_connection, "eleventh"), OpcUa_Good);

    // Deleting ends the rest.
    OpcUa_Connection_Delete(&m_connection);
    Completion completion;
    // Eleven in all: the one answered, the nine others of the first ten and the retried one. The
    // last to complete was ended by the deletion, hence OpcUa_BadDisconnect.
    ASSERT_TRUE(m_owner.waitForCompletion(&completion, 11));
    EXPECT_EQ(completion.status, OpcUa_BadDisconnect);
    EXPECT_EQ(m_owner.completions(), 11u);
}

TEST_F(HttpConnectionTest, AnAbortedRequestGivesItsSlotBack)
{
    RawConnection peer = connected();
    std::vector<OpcUa_OutputStream*> streams(10, nullptr);
    // Taken by reference so that each new stream lands in the vector. Beginning a request already
    // uses up a slot, before a byte is written.
    for (OpcUa_OutputStream*& stream : streams)
        ASSERT_EQ(OpcUa_Connection_BeginSendRequest(m_connection, &stream), OpcUa_Good);
    OpcUa_OutputStream* more = nullptr;
    EXPECT_EQ(OpcUa_Connection_BeginSendRequest(m_connection, &more), OpcUa_BadResourceUnavailable);
    for (OpcUa_OutputStream*& stream : streams)
        ASSERT_EQ(OpcUa_Connection_AbortSendRequest(m_connection, OpcUa_BadCommunicationError, nullptr, &stream),
                  OpcUa_Good);
    // The first entry was aborted in the loop, so there is no request left to match and its slot
    // can't be given back twice.
    EXPECT_EQ(OpcUa_Connection_AbortSendRequest(m_connection, OpcUa_Good, nullptr, &streams[0]), OpcUa_BadNotFound);
    // The connected slot is taken first again.
    ASSERT_EQ(m_owner.send(m_connection, "after aborts"), OpcUa_Good);
    HttpMessage request;
    ASSERT_TRUE(receiveMessage(peer, request));
    // This is the first message the peer receives, so the ten aborted requests put nothing on the
    // wire.
    EXPECT_EQ(request.body, "after aborts");
}

// A disconnect the caller asks for ends differently for its two observers: the pending request
// completes with OpcUa_BadDisconnect, while the Disconnect event carries OpcUa_Good.
TEST_F(HttpConnectionTest, DisconnectEndsWhatIsInFlight)
{
    RawConnection peer = connected();
    ASSERT_EQ(m_owner.send(m_connection, "pending"), OpcUa_Good);
    ASSERT_EQ(OpcUa_Connection_Disconnect(m_connection, OpcUa_True), OpcUa_Good);
    Completion completion;
    ASSERT_TRUE(m_owner.waitForCompletion(&completion));
    EXPECT_EQ(completion.status, OpcUa_BadDisconnect);
    OpcUa_StatusCode status = OpcUa_Bad;
    ASSERT_TRUE(m_owner.waitForEvent(OpcUa_ConnectionEvent_Disconnect, &status));
    EXPECT_EQ(status, OpcUa_Good);
    EXPECT_TRUE(peer.waitForClose());
}

TEST_F(HttpConnectionTest, ConnectingToNobodyReportsTheFailure)
{
    RawListener closed(false);
    // Starting the connect still succeeds. The failure comes later as a Connect event, so a caller
    // who checks only the return value would miss it.
    ASSERT_EQ(connect("http://127.0.0.1:" + std::to_string(closed.port()) + "/"), OpcUa_GoodCompletesAsynchronously);
    OpcUa_StatusCode status = OpcUa_Good;
    ASSERT_TRUE(m_owner.waitForEvent(OpcUa_ConnectionEvent_Connect, &status));
    EXPECT_EQ(status, OpcUa_BadCommunicationError);
}

TEST_F(HttpConnectionTest, UrlsAndPoliciesThatCannotBeSentAreRefused)
{
    const std::string port = std::to_string(m_server.port());
    // The first URL lacks the slashes and the second a host. A space or line break in the path or
    // policy would break up the request line or start a header of its own, so such text must be
    // refused before anything is sent.
    struct Case
    {
        std::string url;
        const char* policy;
        OpcUa_StatusCode status;
    } cases[] = {
        {"http:127.0.0.1:" + port, kPolicy, OpcUa_BadSyntaxError},
        {"http:///UA", kPolicy, OpcUa_BadSyntaxError},
        {"http://127.0.0.1:" + port + "/a b", kPolicy, OpcUa_BadSyntaxError},
        {"http://127.0.0.1:" + port + "/a\r\nX: y", kPolicy, OpcUa_BadSyntaxError},
        {"https://127.0.0.1:" + port + "/", kPolicy, OpcUa_BadNotSupported},
        {"http://127.0.0.1:" + port + "/", "policy\r\nX-Injected: 1", OpcUa_BadInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The rows share one connection, so a refusal must also leave it fit for the next attempt.
        EXPECT_EQ(connect(c.url, c.policy), c.status);
    }
    OpcUa_OutputStream* stream = nullptr;
    // None of the refused calls may leave the connection half connected: beginning a request still
    // reports it closed.
    EXPECT_EQ(OpcUa_Connection_BeginSendRequest(m_connection, &stream), OpcUa_BadConnectionClosed);
    EXPECT_TRUE(traced("\"https:\" is not served"));
}

} // namespace
