// The client channel without a server: creation, the refusals of
// BeginConnect and of requests on an unconnected channel, the argument
// checks of the generated service calls, and the call state's waiting.
#include "client_fixture.h"

#include "opcua_proxystub.h"

#include <thread>

using namespace kelvo;

namespace {

const char* const kTcpUrl = "opc.tcp://127.0.0.1:4840";

class ChannelTest : public ClientTest
{
};

// A live channel blocks reconfiguring the stack, which makes ReInitialize a probe for the number
// of channels: if the refused Create had been counted, the last call would still fail after the
// fixture's channel is gone.
TEST_F(ChannelTest, OnlyTheBinarySerializerIsAcceptedAndAFailedCreateIsNotCounted)
{
    // Starts from a value that is not null, so the check below proves that a failed Create resets
    // the handle.
    OpcUa_Channel hOther = reinterpret_cast<OpcUa_Channel>(0x1);
    EXPECT_EQ(OpcUa_Channel_Create(&hOther, 2), OpcUa_BadNotSupported);
    EXPECT_EQ(hOther, nullptr);
    EXPECT_EQ(OpcUa_Channel_Create(nullptr, OpcUa_Channel_SerializerType_Binary), OpcUa_BadInvalidArgument);

    // The fixture's channel still counts; once it is gone the stack may be
    // reconfigured again, so the refused one left no count behind.
    OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    EXPECT_EQ(OpcUa_ProxyStub_ReInitialize(&configuration), OpcUa_BadInvalidState);
    OpcUa_Channel_Delete(&m_channel);
    EXPECT_EQ(m_channel, nullptr);
    EXPECT_EQ(OpcUa_ProxyStub_ReInitialize(&configuration), OpcUa_Good);
}

// One refused connect: the arguments that vary and the status expected for them. The remaining
// arguments are the same for each row and are set in the test body.
struct ConnectRefusal
{
    const char* name;
    const char* url;
    const char* profile;
    OpcUa_MessageSecurityMode mode;
    // When false, the key is passed with length zero; the certificates are present in either case.
    bool withKey;
    OpcUa_UInt32 networkTimeout;
    bool withCallback;
    OpcUa_StatusCode expected;
};

class ConnectRefusalTest : public ClientTest, public ::testing::WithParamInterface<ConnectRefusal>
{
};

// A refusal has to come back as the return value alone: no transport connection is left on the
// channel and the callback has not been told of anything.
TEST_P(ConnectRefusalTest, BeginConnectRefusesWithoutConnecting)
{
    const ConnectRefusal& refusal = GetParam();
    // 100 filler bytes are no real certificate, so the expected refusals have to come from checks
    // that do not depend on its content.
    Bytes certificate(100, 1);
    Bytes key(refusal.withKey ? 100 : 0, 2);
    OpcUa_ByteString clientCertificate = byteStringOver(certificate);
    OpcUa_ByteString clientKey = byteStringOver(key);
    OpcUa_ByteString serverCertificate = byteStringOver(certificate);

    EXPECT_EQ(OpcUa_Channel_BeginConnect(m_channel, refusal.url, refusal.profile, &clientCertificate, &clientKey,
                                         &serverCertificate, nullptr,
                                         OpcUa_String_FromCString(OpcUa_SecurityPolicy_Basic256Sha256), 600000,
                                         refusal.mode, refusal.networkTimeout,
                                         refusal.withCallback ? ChannelEvents::callback : nullptr, &m_events),
              refusal.expected);
    // Nothing was connected: a request finds no connection.
    EXPECT_EQ(m_channel->TransportConnection, nullptr);
    EXPECT_TRUE(m_events.events().empty());
}

// Each row is meant to fail for one reason. A missing callback, a zero timeout or a missing key is
// an invalid argument; an address or profile the client cannot serve is not supported, and that
// includes a null address. The capitals row shows that the scheme is compared case-sensitively,
// and the Https row that even a matching profile does not help. The row names become part of the
// test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Refusals,
    ConnectRefusalTest,
    ::testing::Values(
        ConnectRefusal{"NoCallback", kTcpUrl, OpcUa_TransportProfile_UaTcp, OpcUa_MessageSecurityMode_None, true,
                       5000, false, OpcUa_BadInvalidArgument},
        ConnectRefusal{"NetworkTimeoutZero", kTcpUrl, OpcUa_TransportProfile_UaTcp, OpcUa_MessageSecurityMode_None,
                       true, 0, true, OpcUa_BadInvalidArgument},
        ConnectRefusal{"SchemeInCapitals", "OPC.TCP://127.0.0.1:4840", OpcUa_TransportProfile_UaTcp,
                       OpcUa_MessageSecurityMode_None, true, 5000, true, OpcUa_BadNotSupported},
        ConnectRefusal{"EmptyUrl", "", OpcUa_TransportProfile_UaTcp, OpcUa_MessageSecurityMode_None, true, 5000, true,
                       OpcUa_BadNotSupported},
        ConnectRefusal{"NullUrl", nullptr, OpcUa_TransportProfile_UaTcp, OpcUa_MessageSecurityMode_None, true, 5000,
                       true, OpcUa_BadNotSupported},
        ConnectRefusal{"OtherProfile", kTcpUrl, OpcUa_TransportProfile_HttpsBinary, OpcUa_MessageSecurityMode_None,
                       true, 5000, true, OpcUa_BadNotSupported},
        ConnectRefusal{"HttpWithTheTcpProfile", "http://127.0.0.1:4840", OpcUa_TransportProfile_UaTcp,
                       OpcUa_MessageSecurityMode_None, true, 5000, true, OpcUa_BadNotSupported},
        ConnectRefusal{"Https", "https://127.0.0.1:4843", OpcUa_TransportProfile_HttpsSoapOrBinary,
                       OpcUa_MessageSecurityMode_None, true, 5000, true, OpcUa_BadNotSupported},
        ConnectRefusal{"OtherScheme", "udp://127.0.0.1:4840", OpcUa_TransportProfile_UaTcp,
                       OpcUa_MessageSecurityMode_None, true, 5000, true, OpcUa_BadNotSupported},
        ConnectRefusal{"SignWithoutKey", kTcpUrl, OpcUa_TransportProfile_UaTcp, OpcUa_MessageSecurityMode_Sign, false,
                       5000, true, OpcUa_BadInvalidArgument}),
    [](const ::testing::TestParamInfo<ConnectRefusal>& info) { return std::string(info.param.name); });

// Complements the SignWithoutKey row with the other secured mode, and checks the trace too,
// because the status alone does not tell which argument was refused.
TEST_F(ChannelTest, ASecuredConnectWithoutItsKeySaysWhy)
{
    Bytes certificate(100, 1);
    OpcUa_ByteString present = byteStringOver(certificate);
    OpcUa_ByteString empty = {0, nullptr};
    EXPECT_EQ(OpcUa_Channel_BeginConnect(m_channel, kTcpUrl, OpcUa_TransportProfile_UaTcp, &present, &empty,
                                         &present, nullptr,
                                         OpcUa_String_FromCString(OpcUa_SecurityPolicy_Basic256Sha256), 600000,
                                         OpcUa_MessageSecurityMode_SignAndEncrypt, 5000, ChannelEvents::callback,
                                         &m_events),
              OpcUa_BadInvalidArgument);
    // The text is compared with its line end, so rewording the message in the channel needs a
    // change here; on a mismatch the collected trace is printed.
    EXPECT_TRUE(traced("OpcUa_Channel_BeginConnect: Cannot create secure channel without certificates!\n"))
        << trace();
}

// The synchronous call, the asynchronous call and the fixture's read helper all report the missing
// connection in the same way. Disconnect differs: on a channel never connected it answers with
// BadInvalidArgument.
TEST_F(ChannelTest, RequestsOnAChannelNeverConnectedFindNoServer)
{
    OpcUa_RequestHeader header = requestHeader(1);
    OpcUa_ReadRequest request;
    OpcUa_ReadRequest_Initialize(&request);
    request.RequestHeader = header;
    // Both out-arguments start from a made-up address, so the null checks prove that the failing
    // call resets them and leaves the caller no stray pointer to free.
    void* pResponse = reinterpret_cast<void*>(0x1);
    OpcUa_EncodeableType* pType = reinterpret_cast<OpcUa_EncodeableType*>(0x1);

    EXPECT_EQ(OpcUa_Channel_InvokeService(m_channel, "Read", &request, &OpcUa_ReadRequest_EncodeableType, &pResponse,
                                          &pType),
              OpcUa_BadServerNotConnected);
    EXPECT_EQ(pResponse, nullptr);
    EXPECT_EQ(pType, nullptr);
    EXPECT_EQ(OpcUa_Channel_BeginInvokeService(m_channel, "Read", &request, &OpcUa_ReadRequest_EncodeableType,
                                               Responses::callback, &m_responses),
              OpcUa_BadServerNotConnected);
    EXPECT_EQ(read(1), OpcUa_BadServerNotConnected);
    EXPECT_EQ(OpcUa_Channel_Disconnect(m_channel), OpcUa_BadInvalidArgument);
    // A Begin call that returns an error does not also report through its callback, so the caller
    // handles each failure once.
    EXPECT_EQ(m_responses.size(), 0u);
}

// Two statuses tell the layers apart: BadInvalidArgument means a check refused the arguments,
// BadServerNotConnected means they passed and the call got as far as looking for a connection. The
// read of zero nodes is the counterpart that shows the second case.
TEST_F(ChannelTest, ServiceCallsCheckTheirArgumentsBeforeAnythingIsSent)
{
    // Checked before the channel is asked, so an unconnected channel shows
    // which refusal comes from the call itself.
    OpcUa_RequestHeader header = requestHeader(1);
    OpcUa_ResponseHeader responseHeader;
    OpcUa_ResponseHeader_Initialize(&responseHeader);
    OpcUa_ReadValueId node = currentTimeNode();
    OpcUa_Int32 noOfResults = 0;
    OpcUa_DataValue* pResults = nullptr;
    OpcUa_Int32 noOfDiagnostics = 0;
    OpcUa_DiagnosticInfo* pDiagnostics = nullptr;

    // An array of two elements without elements.
    EXPECT_EQ(OpcUa_ClientApi_Read(m_channel, &header, 0, OpcUa_TimestampsToReturn_Both, 2, nullptr, &responseHeader,
                                   &noOfResults, &pResults, &noOfDiagnostics, &pDiagnostics),
              OpcUa_BadInvalidArgument);
    // A valid request with a missing out-argument.
    EXPECT_EQ(OpcUa_ClientApi_Read(m_channel, &header, 0, OpcUa_TimestampsToReturn_Both, 1, &node, &responseHeader,
                                   &noOfResults, &pResults, nullptr, &pDiagnostics),
              OpcUa_BadInvalidArgument);
    // Here the node array and the out-arguments are complete, so the null request header is the
    // only cause left.
    EXPECT_EQ(OpcUa_ClientApi_Read(m_channel, nullptr, 0, OpcUa_TimestampsToReturn_Both, 1, &node, &responseHeader,
                                   &noOfResults, &pResults, &noOfDiagnostics, &pDiagnostics),
              OpcUa_BadInvalidArgument);
    // An empty array without elements is fine: the channel is what refuses.
    EXPECT_EQ(OpcUa_ClientApi_Read(m_channel, &header, 0, OpcUa_TimestampsToReturn_Both, 0, nullptr, &responseHeader,
                                   &noOfResults, &pResults, &noOfDiagnostics, &pDiagnostics),
              OpcUa_BadServerNotConnected);
    // A pointer-passed request field.
    OpcUa_Int32 noOfServers = 0;
    OpcUa_ApplicationDescription* pServers = nullptr;
    // The two arrays of this request are empty, and a null pointer is fine for them, as the read
    // above showed. That leaves the null string ahead of them as the reason for the refusal.
    EXPECT_EQ(OpcUa_ClientApi_FindServers(m_channel, &header, nullptr, 0, nullptr, 0, nullptr, &responseHeader,
                                          &noOfServers, &pServers),
              OpcUa_BadInvalidArgument);
    // The Begin call's callback is checked by the channel.
    EXPECT_EQ(OpcUa_ClientApi_BeginRead(m_channel, &header, 0, OpcUa_TimestampsToReturn_Both, 1, &node, nullptr,
                                        nullptr),
              OpcUa_BadInvalidArgument);
    // The callback is given this time, so the refusal comes from the count of two without an
    // array: the Begin form checks arrays like the synchronous one.
    EXPECT_EQ(OpcUa_ClientApi_BeginRead(m_channel, &header, 0, OpcUa_TimestampsToReturn_Both, 2, nullptr,
                                        Responses::callback, &m_responses),
              OpcUa_BadInvalidArgument);
}

// Works on the call state directly, without sending a request, so that the order of waiting and
// completing is in the test's hands.
class CallStateTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        ASSERT_EQ(OpcUa_AsyncCallState_Create(m_channel, &m_state), OpcUa_Good);
    }
    void TearDown() override
    {
        // The state was created on the fixture's channel, so it is given back before the base
        // class takes that channel down.
        OpcUa_AsyncCallState_Delete(&m_state);
        ClientTest::TearDown();
    }
    OpcUa_AsyncCallState* m_state = nullptr;
};

// Two statuses are involved: the waiter is told BadTimeout, while the record keeps
// BadOperationAbandoned. That mark is what makes a completion arriving later fail with
// BadInvalidState instead of overwriting the outcome of a call nobody waits for any more.
TEST_F(CallStateTest, AWaitThatRunsOutAbandonsTheCallAndIgnoresALateCompletion)
{
    EXPECT_EQ(OpcUa_AsyncCallState_WaitForCompletion(m_state, 5), OpcUa_BadTimeout);
    EXPECT_EQ(m_state->Status, OpcUa_BadOperationAbandoned);
    EXPECT_EQ(OpcUa_AsyncCallState_SignalCompletion(m_state, OpcUa_Good), OpcUa_BadInvalidState);
    EXPECT_EQ(m_state->Status, OpcUa_BadOperationAbandoned);
}

TEST_F(CallStateTest, ACompletionBeforeTheWaitIsFoundAtOnceAndTheFirstOneCounts)
{
    // Any address serves here, since the state only stores the pointer. The variable lives on the
    // stack and is gone when TearDown deletes the state, so the state must not free its response.
    int response = 7;
    ASSERT_EQ(OpcUa_AsyncCallState_Complete(m_state, &response, &OpcUa_ReadResponse_EncodeableType, OpcUa_GoodNoData),
              OpcUa_Good);
    EXPECT_EQ(OpcUa_AsyncCallState_Complete(m_state, nullptr, nullptr, OpcUa_BadTimeout), OpcUa_BadInvalidState);
    // A timeout of 0 is enough because the completion is already recorded. The result is the first
    // status, GoodNoData; the refused second completion changed neither the status nor the
    // response and its type.
    EXPECT_EQ(OpcUa_AsyncCallState_WaitForCompletion(m_state, 0), OpcUa_GoodNoData);
    EXPECT_EQ(m_state->Response, &response);
    EXPECT_EQ(m_state->ResponseType, &OpcUa_ReadResponse_EncodeableType);
}

TEST_F(CallStateTest, ACompletionFromAnotherThreadWakesTheWaiterAndItsReferenceKeepsTheRecord)
{
    // The completing side holds a reference of its own: the waiter may give
    // its reference back first.
    OpcUa_AsyncCallState* pCompleter = m_state;
    // Taken before the thread starts. If the thread took it itself, the waiter could give back the
    // last reference first and leave the thread with a freed record.
    OpcUa_AsyncCallState_AddRef(pCompleter);
    // The lambda has its own copy of the pointer and is mutable because Delete takes that copy's
    // address to change it.
    std::thread completer([pCompleter]() mutable {
        // The pause makes it likely that the waiter is already blocked when the signal comes. The
        // result does not depend on it, as a completion ahead of the wait is found too.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        OpcUa_AsyncCallState_SignalCompletion(pCompleter, OpcUa_BadDisconnect);
        OpcUa_AsyncCallState_Delete(&pCompleter);
    });
    EXPECT_EQ(OpcUa_AsyncCallState_WaitForCompletion(m_state, kLongWaitMs), OpcUa_BadDisconnect);
    // The thread may still be between its signal and its own Delete here; its reference keeps the
    // record alive until then.
    OpcUa_AsyncCallState_Delete(&m_state);
    // Joined before the test returns: destroying a joinable std::thread ends the program, and the
    // thread should be done with the state before the channel goes.
    completer.join();
}

} // namespace
