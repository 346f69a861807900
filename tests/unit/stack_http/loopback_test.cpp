// This stack's HTTP connection talking to this stack's HTTP listener on
// 127.0.0.1: bodies of every size both ways, TCP connections reused, and
// requests in flight at once.
#include "connection_owner.h"
#include "httpwire.h"
#include "listener_owner.h"
#include "opcua_p_socket_internal.h"
#include "tcp_fixture.h"

#include <algorithm>

namespace {

using namespace kelvo;

// Sets up both ends in one process, a listener with m_server as its owner and a connection with
// m_client as its owner, and leaves them connected when the test body starts.
class HttpLoopbackTest : public TcpTest
{
protected:
    void SetUp() override
    {
        TcpTest::SetUp();
        ASSERT_EQ(OpcUa_HttpsListener_Create(nullptr, nullptr, nullptr, nullptr, nullptr, &m_listener), OpcUa_Good);
        ASSERT_EQ(OpcUa_Listener_Open(m_listener, reinterpret_cast<OpcUa_String*>(const_cast<char*>("http://127.0.0.1:0/")),
                                      ListenerOwner::callback, &m_server),
                  OpcUa_Good);
        // The URL asked for port 0, so the port the client needs is known only once the listener
        // is open and is read from its socket.
        const auto* listening = static_cast<OpcUa_InternalSocket*>(static_cast<OpcUa_HttpsListener*>(m_listener->Handle)->Socket);
        const std::string url = "http://127.0.0.1:" + std::to_string(listening->usPort) + "/";
        ASSERT_EQ(OpcUa_HttpsConnection_Create(&m_connection), OpcUa_Good);
        // Connect merely starts the attempt. Its outcome comes through ConnectionOwner::notify, so
        // the status has to be taken from the Connect event and not from this return value.
        ASSERT_EQ(OpcUa_Connection_Connect(m_connection, reinterpret_cast<OpcUa_String*>(const_cast<char*>(url.c_str())),
                                           nullptr, 5000, ConnectionOwner::notify, &m_client),
                  OpcUa_GoodCompletesAsynchronously);
        OpcUa_StatusCode status = OpcUa_Bad;
        ASSERT_TRUE(m_client.waitForEvent(OpcUa_ConnectionEvent_Connect, &status));
        ASSERT_EQ(status, OpcUa_Good);
    }
    void TearDown() override
    {
        // The client goes first, then the requests the server still holds, then the listener they
        // came from.
        OpcUa_Connection_Delete(&m_connection);
        m_server.dropPending();
        OpcUa_Listener_Delete(&m_listener);
        TcpTest::TearDown();
    }

    // Both owners are known to the stack by address and must outlive the listener and the
    // connection; TearDown sees to that.
    ListenerOwner m_server;
    ConnectionOwner m_client;
    OpcUa_Listener* m_listener = nullptr;
    OpcUa_Connection* m_connection = nullptr;
};

TEST_F(HttpLoopbackTest, BodiesOfEverySizeComeBackWhole)
{
    // No body at all, a single byte, the two sides of 256 KiB, and a body of nearly four times
    // that.
    const std::size_t sizes[] = {0, 1, 262144, 262145, 1000000};
    std::size_t n = 0;
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string body = pattern(size);
        ASSERT_EQ(m_client.send(m_connection, body, 10000), OpcUa_Good);
        Completion completion;
        // Completions are counted over the whole test, so the nth body waits for the nth
        // completion and cannot pick up an earlier one.
        ASSERT_TRUE(m_client.waitForCompletion(&completion, ++n));
        EXPECT_EQ(completion.status, OpcUa_Good);
        // Not EXPECT_EQ, which would print up to a megabyte of each body on failure.
        EXPECT_TRUE(completion.body == body);
    }
    // One after the other, they all went over the connection Connect made.
    EXPECT_EQ(m_server.count(OpcUa_ListenerEvent_ChannelOpened), 1u);
}

TEST_F(HttpLoopbackTest, TenRequestsInFlightAreAnsweredEach)
{
    // With the requests held back, none of the ten can finish before the last one has been sent.
    m_server.keepRequests();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(m_client.send(m_connection, "request " + std::to_string(i), 10000), OpcUa_Good);
    std::vector<PendingRequest> pending(10);
    // The requests may arrive in another order than they were sent, as they travel over different
    // connections. The body of each says which one it is.
    for (PendingRequest& request : pending)
        ASSERT_TRUE(m_server.takePending(request));
    // Answered in the reverse order: each answer finds its own request.
    for (auto request = pending.rbegin(); request != pending.rend(); ++request)
        ASSERT_EQ(ListenerOwner::respond(*request, "answer to " + request->body, OpcUa_Good), OpcUa_Good);
    std::vector<std::string> answers;
    for (std::size_t n = 1; n <= 10; ++n) {
        Completion completion;
        ASSERT_TRUE(m_client.waitForCompletion(&completion, n));
        EXPECT_EQ(completion.status, OpcUa_Good);
        answers.push_back(completion.body);
    }
    // The completions may come in any order too. Sorting the texts puts them in the order of their
    // numbers because these have one digit, 0 to 9; with a "request 10" it would not.
    std::sort(answers.begin(), answers.end());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(answers[std::size_t(i)], "answer to request " + std::to_string(i));
    // A connection carries one request at a time: the first goes over the one Connect made, and
    // the other nine each need a new one.
    EXPECT_EQ(m_server.count(OpcUa_ListenerEvent_ChannelOpened), 10u);
}

TEST_F(HttpLoopbackTest, AFailedServiceReachesTheClientAsInternalError)
{
    // HTTP carries the failure as a plain 500, so the service's own status is lost on the way and
    // the client sees BadInternalError instead of BadServiceUnsupported.
    m_server.setAnswer([](PendingRequest& request) {
        return ListenerOwner::respond(request, std::string(), OpcUa_BadServiceUnsupported);
    });
    ASSERT_EQ(m_client.send(m_connection, "unsupported", 10000), OpcUa_Good);
    Completion completion;
    ASSERT_TRUE(m_client.waitForCompletion(&completion));
    EXPECT_EQ(completion.status, OpcUa_BadInternalError);
    // The listener closed that connection; the next request makes a new one.
    m_server.setAnswer(ListenerOwner::echo);
    ASSERT_EQ(m_client.send(m_connection, "again", 10000), OpcUa_Good);
    // The failed request counts as the first completion, so the repeated one is the second.
    ASSERT_TRUE(m_client.waitForCompletion(&completion, 2));
    EXPECT_EQ(completion.status, OpcUa_Good);
    EXPECT_EQ(completion.body, "again");
}

} // namespace
