// kelvo's client channel and service calls against node-opcua's server, for
// every security policy and mode the peer offers: endpoints, a session with
// an anonymous and a user-name login, Read, Write, Browse, a subscription
// with a data change, Call, messages of many chunks both ways, the renewal
// of the token, and the refusal of a server certificate nobody trusts.
#include "kelvopeer.h"
#include "peerclient.h"
#include "stack_fixture.h"

#include "opcua_secureconnection.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs PeerClient against a server in two ways: the parameterised tests and ClientWithPeerOnce use
// the client's default server, while ClientWithOwnPeer starts a process with options of its own. A
// test opens the channel first, then creates and activates a session on it, uses services, and
// closes the session before the channel that carries it. Written values are read back and
// compared, and since other tests may write the same variables of the default server, that
// comparison is retried there. The environ declared here goes to posix_spawnp, so a started server
// inherits the environment of the test.
extern char** environ;

using namespace kelvo;

namespace {

// The PeerSecurity parameter decides with which policy and mode a test body opens its channel; the
// instantiation further down runs each body once for every entry of peerSecurities().
class ClientWithPeer : public StackTest, public ::testing::WithParamInterface<PeerSecurity>
{
protected:
    // Writes the value and reads it back; another test of the run may write
    // the same variable in between, so a mismatch is tried again a few
    // times before it counts.
    void writeAndReadBack(PeerClient& client, const char* szNode, const OpcUa_Variant& value,
                          const std::function<bool(const OpcUa_Variant&)>& matches)
    {
        const OpcUa_NodeId node = stringNode(szNode);
        bool matched = false;
        // Only a mismatching value leads to another round, three at most. A failed status ends the
        // helper at once, because ASSERT returns from the function it stands in; the calling test
        // then goes on with the failure recorded.
        for (int attempt = 0; attempt < 3 && !matched; attempt++)
        {
            // Starts as bad, so a write that never fills in the result cannot pass for a good one.
            OpcUa_StatusCode result = OpcUa_Bad;
            ASSERT_EQ(client.write(node, value, &result), OpcUa_Good);
            ASSERT_EQ(result, OpcUa_Good);
            OpcUa_DataValue read;
            ASSERT_EQ(client.read(node, &read), OpcUa_Good);
            // The comparison has to come before the clear below, which releases the string or
            // bytes the variant points to.
            matched = matches(read.Value);
            OpcUa_DataValue_Clear(&read);
        }
        EXPECT_TRUE(matched) << szNode;
    }
};

// The order follows the protocol: GetEndpoints needs only a channel, while Read, Write, Browse,
// subscriptions and Call need a session that is both created and activated.
TEST_P(ClientWithPeer, SessionServicesWork)
{
    PeerClient client;
    ASSERT_EQ(client.connect(GetParam()), OpcUa_Good);
    std::vector<std::string> endpoints;
    ASSERT_EQ(client.getEndpoints(&endpoints), OpcUa_Good);
    // The same number is expected for each parameter, so the list must not depend on the security
    // of the channel that asks. A change in the endpoints the peer offers needs a change here.
    EXPECT_EQ(endpoints.size(), 7u);
    ASSERT_EQ(client.createSession(), OpcUa_Good);
    ASSERT_EQ(client.activateAnonymous(), OpcUa_Good);

    // The server's current time, close to ours.
    OpcUa_DataValue now;
    ASSERT_EQ(client.read(numericNode(2258), &now), OpcUa_Good);
    // The type is asserted first because Value is a union, and its DateTime member means something
    // only for this type.
    ASSERT_EQ(now.Value.Datatype, OpcUaType_DateTime);
    const OpcUa_DateTime local = OpcUa_DateTime_UtcNow();
    // Joins the two 32-bit halves into one count of 100 ns ticks: high 1 and low 5 give
    // 4294967301. The high half is widened before the shift, since shifting a 32-bit value by 32
    // is undefined, and the result is signed so that a difference may be negative.
    const auto ticks = [](OpcUa_DateTime value) {
        return static_cast<int64_t>((static_cast<uint64_t>(value.dwHighDateTime) << 32) | value.dwLowDateTime);
    };
    // One second is 10,000,000 ticks, so the clocks may differ by just under 600 seconds, or
    // 6,000,000,000 ticks, in either direction.
    EXPECT_LT(std::llabs(ticks(now.Value.Value.DateTime) - ticks(local)), 600LL * 10000000LL);
    OpcUa_DataValue_Clear(&now);

    // Write and read back.
    const std::string text = std::string("kelvo ") + GetParam().name;
    OpcUa_Variant value;
    OpcUa_Variant_Initialize(&value);
    value.Datatype = OpcUaType_String;
    // The variant only points at the characters of text and owns no copy, so text has to outlive
    // each use of value, and value is not cleared.
    OpcUa_String_AttachReadOnly(&value.Value.String, text.c_str());
    // The text ends in the name of the security, so a string left behind by the run of another
    // parameter does not count as a match.
    writeAndReadBack(client, "Kelvo.String", value, [&](const OpcUa_Variant& read) {
        return read.Datatype == OpcUaType_String && textOf(read.Value.String) == text;
    });

    // Browse the Objects folder.
    {
        OpcUa_RequestHeader header = client.header();
        // A view left at its initial values names no view, which means the whole address space is
        // browsed.
        OpcUa_ViewDescription view;
        OpcUa_ViewDescription_Initialize(&view);
        OpcUa_BrowseDescription browse;
        OpcUa_BrowseDescription_Initialize(&browse);
        browse.NodeId = numericNode(85);
        browse.BrowseDirection = OpcUa_BrowseDirection_Forward;
        browse.IncludeSubtypes = OpcUa_True;
        // 63 sets the six low bits, 1+2+4+8+16+32, and so asks for every field of a reference. The
        // bit for the browse name, 8, is the one the checks below depend on.
        browse.ResultMask = 63;
        OpcUa_ResponseHeader responseHeader;
        OpcUa_Int32 noOfResults = 0;
        OpcUa_BrowseResult* pResults = nullptr;
        OpcUa_Int32 noOfDiagnostics = 0;
        OpcUa_DiagnosticInfo* pDiagnostics = nullptr;
        // The 0 sets no limit on the references returned, and the 1 is the number of nodes to
        // browse, which is why exactly one result must come back.
        ASSERT_EQ(OpcUa_ClientApi_Browse(client.channel(), &header, &view, 0, 1, &browse, &responseHeader,
                                         &noOfResults, &pResults, &noOfDiagnostics, &pDiagnostics),
                  OpcUa_Good);
        EXPECT_EQ(responseHeader.ServiceResult, OpcUa_Good);
        ASSERT_EQ(noOfResults, 1);
        std::vector<std::string> names;
        for (OpcUa_Int32 i = 0; i < pResults[0].NoOfReferences; i++)
            names.push_back(textOf(pResults[0].References[i].BrowseName.Name));
        // Looks for single names instead of comparing the whole list, as the folder may hold other
        // nodes too.
        EXPECT_NE(std::find(names.begin(), names.end(), "Server"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), "Kelvo"), names.end());
        OpcUa_ResponseHeader_Clear(&responseHeader);
        // The call allocated the result arrays and the caller owns them, so each is released with
        // the clear function of its element type.
        clearArray(pResults, noOfResults, OpcUa_BrowseResult_Clear);
        clearArray(pDiagnostics, noOfDiagnostics, OpcUa_DiagnosticInfo_Clear);
    }

    // A subscription with one monitored item: its first value arrives as a
    // data change.
    {
        OpcUa_RequestHeader header = client.header();
        OpcUa_ResponseHeader responseHeader;
        OpcUa_UInt32 subscriptionId = 0;
        OpcUa_Double revisedInterval = 0;
        OpcUa_UInt32 revisedLifetime = 0;
        OpcUa_UInt32 revisedKeepAlive = 0;
        // Asks for a publishing interval of 100 ms, a lifetime count of 300 and a keep-alive count
        // of 10. That is a keep-alive after about 1 s without data and an expiry after about 30 s
        // without a Publish, unless the server revises the numbers. The lifetime count must be at
        // least three times the keep-alive count.
        ASSERT_EQ(OpcUa_ClientApi_CreateSubscription(client.channel(), &header, 100, 300, 10, 0, OpcUa_True, 0,
                                                     &responseHeader, &subscriptionId, &revisedInterval,
                                                     &revisedLifetime, &revisedKeepAlive),
                  OpcUa_Good);
        ASSERT_EQ(responseHeader.ServiceResult, OpcUa_Good);
        OpcUa_ResponseHeader_Clear(&responseHeader);

        header = client.header();
        OpcUa_MonitoredItemCreateRequest item;
        OpcUa_MonitoredItemCreateRequest_Initialize(&item);
        item.ItemToMonitor.NodeId = stringNode("Kelvo.Double");
        // 13 is the Value attribute, the one whose changes are reported as data changes.
        item.ItemToMonitor.AttributeId = 13;
        item.MonitoringMode = OpcUa_MonitoringMode_Reporting;
        // The handle is the client's own choice and the server repeats it in each notification for
        // the item; the check for 77 below ties the data change to this item.
        item.RequestedParameters.ClientHandle = 77;
        item.RequestedParameters.SamplingInterval = 50;
        // With a queue of one, only the newest sample waits for the next Publish.
        item.RequestedParameters.QueueSize = 1;
        OpcUa_Int32 noOfResults = 0;
        OpcUa_MonitoredItemCreateResult* pResults = nullptr;
        OpcUa_Int32 noOfDiagnostics = 0;
        OpcUa_DiagnosticInfo* pDiagnostics = nullptr;
        ASSERT_EQ(OpcUa_ClientApi_CreateMonitoredItems(client.channel(), &header, subscriptionId,
                                                       OpcUa_TimestampsToReturn_Both, 1, &item, &responseHeader,
                                                       &noOfResults, &pResults, &noOfDiagnostics, &pDiagnostics),
                  OpcUa_Good);
        ASSERT_EQ(noOfResults, 1);
        EXPECT_EQ(pResults[0].StatusCode, OpcUa_Good);
        OpcUa_ResponseHeader_Clear(&responseHeader);
        clearArray(pResults, noOfResults, OpcUa_MonitoredItemCreateResult_Clear);
        clearArray(pDiagnostics, noOfDiagnostics, OpcUa_DiagnosticInfo_Clear);

        bool dataChange = false;
        // A Publish response may be a keep-alive without any data, so up to 20 are asked for, and
        // the loop ends at the first that carries a data change.
        for (int attempt = 0; attempt < 20 && !dataChange; attempt++)
        {
            header = client.header(20000);
            OpcUa_UInt32 publishedId = 0;
            OpcUa_Int32 noOfAvailable = 0;
            OpcUa_UInt32* pAvailable = nullptr;
            OpcUa_Boolean more = OpcUa_False;
            OpcUa_NotificationMessage message;
            OpcUa_StatusCode* pAckResults = nullptr;
            OpcUa_Int32 noOfAckResults = 0;
            // The 0 and nullptr mean that no earlier notification is acknowledged.
            ASSERT_EQ(OpcUa_ClientApi_Publish(client.channel(), &header, 0, nullptr, &responseHeader, &publishedId,
                                              &noOfAvailable, &pAvailable, &more, &message, &noOfAckResults,
                                              &pAckResults, &noOfDiagnostics, &pDiagnostics),
                      OpcUa_Good);
            ASSERT_EQ(responseHeader.ServiceResult, OpcUa_Good);
            EXPECT_EQ(publishedId, subscriptionId);
            for (OpcUa_Int32 i = 0; i < message.NoOfNotificationData; i++)
            {
                const OpcUa_ExtensionObject& data = message.NotificationData[i];
                // The encoding is tested first because only a decoded object has a Type to look
                // at; the type id then makes the cast below valid.
                if (data.Encoding == OpcUa_ExtensionObjectEncoding_EncodeableObject &&
                    data.Body.EncodeableObject.Type->TypeId == OpcUa_DataChangeNotification_EncodeableType.TypeId)
                {
                    // The object still belongs to the message and goes with the clear of the
                    // message below, so it is not released separately.
                    auto* pChange = static_cast<OpcUa_DataChangeNotification*>(data.Body.EncodeableObject.Object);
                    ASSERT_GE(pChange->NoOfMonitoredItems, 1);
                    EXPECT_EQ(pChange->MonitoredItems[0].ClientHandle, 77u);
                    EXPECT_EQ(pChange->MonitoredItems[0].Value.Value.Datatype, OpcUaType_Double);
                    dataChange = true;
                }
            }
            OpcUa_ResponseHeader_Clear(&responseHeader);
            // Plain integers own nothing, so freeing the array is enough, as it is for the status
            // codes below.
            OpcUa_Memory_Free(pAvailable);
            OpcUa_NotificationMessage_Clear(&message);
            OpcUa_Memory_Free(pAckResults);
            clearArray(pDiagnostics, noOfDiagnostics, OpcUa_DiagnosticInfo_Clear);
        }
        EXPECT_TRUE(dataChange);
    }

    // The peer's method: Add(2, 40).
    {
        OpcUa_RequestHeader header = client.header();
        OpcUa_Variant arguments[2];
        for (int i = 0; i < 2; i++)
        {
            OpcUa_Variant_Initialize(&arguments[i]);
            arguments[i].Datatype = OpcUaType_Int32;
        }
        arguments[0].Value.Int32 = 2;
        arguments[1].Value.Int32 = 40;
        OpcUa_CallMethodRequest call;
        OpcUa_CallMethodRequest_Initialize(&call);
        call.ObjectId = stringNode("Kelvo");
        call.MethodId = stringNode("Kelvo.Add");
        call.NoOfInputArguments = 2;
        // Points at the array on the stack. Clearing the request would try to free that array, so
        // it is left uncleared.
        call.InputArguments = arguments;
        OpcUa_ResponseHeader responseHeader;
        OpcUa_Int32 noOfResults = 0;
        OpcUa_CallMethodResult* pResults = nullptr;
        OpcUa_Int32 noOfDiagnostics = 0;
        OpcUa_DiagnosticInfo* pDiagnostics = nullptr;
        ASSERT_EQ(OpcUa_ClientApi_Call(client.channel(), &header, 1, &call, &responseHeader, &noOfResults, &pResults,
                                       &noOfDiagnostics, &pDiagnostics),
                  OpcUa_Good);
        ASSERT_EQ(noOfResults, 1);
        EXPECT_EQ(pResults[0].StatusCode, OpcUa_Good);
        ASSERT_EQ(pResults[0].NoOfOutputArguments, 1);
        // 2 + 40, so both arguments must have arrived with their values intact.
        EXPECT_EQ(pResults[0].OutputArguments[0].Value.Int32, 42);
        OpcUa_ResponseHeader_Clear(&responseHeader);
        clearArray(pResults, noOfResults, OpcUa_CallMethodResult_Clear);
        clearArray(pDiagnostics, noOfDiagnostics, OpcUa_DiagnosticInfo_Clear);
    }

    // A user-name login on the same session, the password encrypted as the
    // endpoint's token policy asks; a wrong password is refused.
    EXPECT_EQ(client.activateUserName(kPeerUserName, "wrong"), OpcUa_BadUserAccessDenied);
    // The refused login before this must leave the session usable, since the second attempt
    // activates the same one without creating it again.
    ASSERT_EQ(client.activateUserName(kPeerUserName, kPeerPassword), OpcUa_Good);
    OpcUa_DataValue again;
    // Shows that the session still serves requests after its user has changed.
    ASSERT_EQ(client.read(numericNode(2258), &again), OpcUa_Good);
    OpcUa_DataValue_Clear(&again);

    EXPECT_EQ(client.closeSession(), OpcUa_Good);
    EXPECT_EQ(client.disconnect(), OpcUa_Good);
}

TEST_P(ClientWithPeer, MessagesOfManyChunksTravelBothWays)
{
    PeerClient client;
    ASSERT_EQ(client.openSession(GetParam()), OpcUa_Good);

    // Five times the 64 KiB chunk, with a pattern of this test's own.
    const OpcUa_Int32 kLength = 5 * 65536 + 123;
    // Mixes the mode and the length of the policy URI into one byte, so that runs with different
    // securities tend to write different patterns: mode 2 and a URI of 50 characters give 2 * 31 +
    // 50 = 112.
    const uint8_t seed = static_cast<uint8_t>(GetParam().mode * 31 + std::strlen(GetParam().policyUri));
    // 5 * 65536 + 123 is 327803 bytes, so at least six chunks of 64 KiB are needed.
    Bytes payload(static_cast<std::size_t>(kLength));
    // The cast keeps the low byte: with a seed of 10, byte 40 is 10 + 280 = 290, stored as 34.
    for (std::size_t i = 0; i < payload.size(); i++)
        payload[i] = static_cast<uint8_t>(seed + i * 7);
    OpcUa_Variant value;
    OpcUa_Variant_Initialize(&value);
    value.Datatype = OpcUaType_ByteString;
    value.Value.ByteString = byteStringOver(payload);
    // Type and length are compared first, because std::equal reads as many bytes from Data as the
    // payload has.
    writeAndReadBack(client, "Kelvo.ByteString", value, [&](const OpcUa_Variant& read) {
        return read.Datatype == OpcUaType_ByteString && read.Value.ByteString.Length == kLength &&
               std::equal(payload.begin(), payload.end(), read.Value.ByteString.Data);
    });
    EXPECT_EQ(client.closeSession(), OpcUa_Good);
    EXPECT_EQ(client.disconnect(), OpcUa_Good);
}

// A server of tests/peer of the test's own, started with the options, for
// as long as the object lives.
class OwnPeer
{
public:
    // Picks a port, spawns the server and reads its output until it reports that it is ready. The
    // constructor does not throw for a failed start; it leaves url() empty, and the test has to
    // check that.
    explicit OwnPeer(const std::vector<std::string>& options)
    {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The port in the address is still zero, so the kernel assigns a free one, which
        // getsockname then reads back. The probe is closed afterwards so that the server can bind
        // that port itself.
        bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        const std::string port = std::to_string(ntohs(address.sin_port));
        close(probe);
        std::vector<std::string> argv{KELVO_NODE_EXECUTABLE, "--security-revert=CVE-2023-46809", KELVO_PEER_SERVER,
                                      port, "--state", m_state.folder("state")};
        argv.insert(argv.end(), options.begin(), options.end());
        // posix_spawnp takes mutable pointers ended by a null one. They point into the strings of
        // argv, so argv must not change from here on.
        std::vector<char*> pointers;
        for (std::string& argument : argv)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        int ends[2];
        if (pipe(ends) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The server's standard output becomes the write end of the pipe, which is how its
        // start-up lines reach this process.
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        // The call returns an error number on failure and may leave the pid unspecified, so it is
        // set back to 0, the mark for no child.
        if (posix_spawnp(&m_pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        // As long as this process held a write end itself, read would never report the end of the
        // output if the server exits early.
        close(ends[1]);
        m_output = ends[0];
        // Its start-up may take long on a loaded machine; it says when it listens.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        std::string text;
        // Ends when the ready line shows up, the two minutes are over, or the output ends. The
        // whole text collected so far is searched, because one read may deliver only part of a
        // line.
        while (m_pid != 0 && text.find("kelvo-peer ready ") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd ready{m_output, POLLIN, 0};
            // Waits at most half a second at a time, so the deadline is looked at again even when
            // the server prints nothing.
            if (poll(&ready, 1, 500) <= 0)
                continue;
            char buffer[512];
            const ssize_t got = read(m_output, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        // Both lines are needed. Reading stops once the ready marker is seen, so the server has to
        // print its certificate line before that one.
        const std::size_t ready = text.find("kelvo-peer ready ");
        const std::size_t certificate = text.find("kelvo-peer certificate ");
        if (ready == std::string::npos || certificate == std::string::npos)
            return;
        // Cuts out the ready line and keeps what follows its last space: "kelvo-peer ready X"
        // gives X.
        const std::string line = text.substr(ready, text.find('\n', ready) - ready);
        m_url = line.substr(line.rfind(' ') + 1);
        const std::size_t path = certificate + std::strlen("kelvo-peer certificate ");
        // The path runs to the end of the line, so spaces within it are kept.
        m_certificate = text.substr(path, text.find('\n', path) - path);
    }
    // The child is waited for after the signal, so it does not stay behind as a zombie. The pipe
    // is closed only after that, so the server can still write while it shuts down.
    ~OwnPeer()
    {
        if (m_pid != 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (m_output >= 0)
            close(m_output);
    }
    // A copy would signal the same process and close the same descriptor a second time.
    OwnPeer(const OwnPeer&) = delete;
    OwnPeer& operator=(const OwnPeer&) = delete;

    const std::string& url() const { return m_url; }
    const std::string& certificate() const { return m_certificate; }

private:
    // Members are destroyed after the destructor's body has run, so the state folder outlives the
    // server that uses it.
    TempDirectory m_state;
    // 0 means no child runs. It must never reach kill, where 0 addresses the whole process group
    // of the test.
    pid_t m_pid = 0;
    // -1 marks no pipe, as 0 is a valid descriptor.
    int m_output = -1;
    std::string m_url;
    std::string m_certificate;
};

class ClientWithOwnPeer : public StackTest
{
};

// Against a server whose Acknowledge states buffers of different sizes,
// requests go in chunks it receives and responses come in chunks it sends:
// a value of five times the large buffer written and read back, whichever
// of the two buffers is the small one, without security and with the
// strongest (padding and signatures count against the chunk size).
TEST_F(ClientWithOwnPeer, MessagesOfManyChunksTravelBothWaysWithAServerWhoseBuffersDiffer)
{
    const OpcUa_Int32 kLength = 5 * 65536 + 123;
    Bytes payload(static_cast<std::size_t>(kLength));
    for (std::size_t i = 0; i < payload.size(); i++)
        payload[i] = static_cast<uint8_t>(i * 13);
    OpcUa_Variant value;
    OpcUa_Variant_Initialize(&value);
    value.Datatype = OpcUaType_ByteString;
    value.Value.ByteString = byteStringOver(payload);
    const OpcUa_NodeId node = stringNode("Kelvo.ByteString");
    // Each pair gets a new server, which ends with the loop body before the next one starts; both
    // securities of a pair share it.
    for (const char* buffers : {"8192:65536", "65536:8192"}) {
        OwnPeer server({"--buffers", buffers});
        // The only sign of a failed start is the empty URL, so it is asserted before a client is
        // pointed at it.
        ASSERT_FALSE(server.url().empty()) << "the server of tests/peer did not start";
        for (const PeerSecurity& security : {peerSecurities().front(), peerSecurities().back()}) {
            SCOPED_TRACE(std::string(buffers) + " " + security.name);
            PeerClient client(server.url(), server.certificate());
            ASSERT_EQ(client.openSession(security), OpcUa_Good);
            // The server is this test's own: nobody else writes in between.
            OpcUa_StatusCode result = OpcUa_Bad;
            EXPECT_EQ(client.write(node, value, &result), OpcUa_Good);
            EXPECT_EQ(result, OpcUa_Good);
            OpcUa_DataValue read;
            ASSERT_EQ(client.read(node, &read), OpcUa_Good);
            EXPECT_EQ(read.Value.Datatype, OpcUaType_ByteString);
            // The length check comes first and keeps std::equal from reading past a shorter
            // answer.
            EXPECT_TRUE(read.Value.Value.ByteString.Length == kLength &&
                        std::equal(payload.begin(), payload.end(), read.Value.Value.ByteString.Data));
            OpcUa_DataValue_Clear(&read);
            EXPECT_EQ(client.closeSession(), OpcUa_Good);
            EXPECT_EQ(client.disconnect(), OpcUa_Good);
        }
    }
}

// GoogleTest builds the test names from this lambda, so the names in peerSecurities() have to be
// unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Securities,
                         ClientWithPeer,
                         ::testing::ValuesIn(peerSecurities()),
                         [](const ::testing::TestParamInfo<PeerSecurity>& info) { return std::string(info.param.name); });

class ClientWithPeerOnce : public StackTest
{
};

TEST_F(ClientWithPeerOnce, AShortTokenLifetimeIsRenewedAndTheNewTokenIsUsed)
{
    PeerClient client;
    const PeerSecurity& security = peerSecurities().back();
    ASSERT_EQ(client.connect(security, 4000), OpcUa_Good);
    ASSERT_NE(client.token(), nullptr);
    const OpcUa_UInt32 revised = client.token()->RevisedLifetime;
    // The server has the last word on the lifetime. Above a minute the wait for a renewal would
    // take too long, so the test is skipped and does not fail.
    if (revised > 60000)
        GTEST_SKIP() << "the peer revises a lifetime of 4000 ms to " << revised << " ms";
    // Remembered before any renewal can be waited for, as a changed id is the only sign the test
    // goes by.
    const OpcUa_UInt32 firstToken = client.token()->TokenId;
    ASSERT_EQ(client.getEndpoints(), OpcUa_Good);
    ASSERT_EQ(client.createSession(), OpcUa_Good);
    ASSERT_EQ(client.activateAnonymous(), OpcUa_Good);

    // Renewed at three quarters of the lifetime: waited for with room to spare.
    OpcUa_UInt32 tokenId = firstToken;
    // Asks the connection for its current token until the id differs. For a lifetime of 4000 ms
    // the renewal is due after 3000 ms, while the wait allows the full 4000 ms plus kWaitDeadline.
    kelvo::waitUntil(
        [&] {
            OpcUa_SecureConnection_GetCurrentTokenId(client.channel()->SecureConnection, &tokenId);
            return tokenId != firstToken;
        },
        std::chrono::milliseconds(revised) + kelvo::kWaitDeadline);
    // Tells a real renewal from a wait that merely ran out of time.
    ASSERT_NE(tokenId, firstToken);
    // The server takes messages under the new token.
    for (int i = 0; i < 3; i++)
    {
        OpcUa_DataValue now;
        ASSERT_EQ(client.read(numericNode(2258), &now), OpcUa_Good);
        OpcUa_DataValue_Clear(&now);
    }
    EXPECT_EQ(client.closeSession(), OpcUa_Good);
    EXPECT_EQ(client.disconnect(), OpcUa_Good);
}

TEST_F(ClientWithPeerOnce, AServerCertificateOutsideTheTrustListIsRefused)
{
    PeerClient client;
    // Has to come before connect, where the server's certificate is judged.
    client.untrust();
    // The exact code matters: any other failure to connect would not show that the trust list was
    // the reason. The same client connects again below, so a refused attempt must leave it usable.
    EXPECT_EQ(client.connect(peerSecurities().back()), OpcUa_BadCertificateUntrusted);
    // Without security nothing is checked.
    EXPECT_EQ(client.connect(peerSecurities().front()), OpcUa_Good);
    EXPECT_EQ(client.disconnect(), OpcUa_Good);
}

} // namespace
