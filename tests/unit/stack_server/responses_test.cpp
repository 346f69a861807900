// The secure listener's responses: the owner's response streams, the
// OpenSecureChannel response held back while another one is written, and
// responses given up after some of their chunks went out.
#include "server_fixture.h"

#include <algorithm>

namespace {

class ResponsesTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        m_listener = std::make_unique<TestSecureListener>();
        ASSERT_TRUE(m_listener->isOpen());
        m_client = std::make_unique<TestClient>(m_listener->port());
        ASSERT_TRUE(m_client->connect());
        ASSERT_TRUE(m_client->openSecureChannel().message.is(OpcUa_OpenSecureChannelResponse_EncodeableType));
    }
    void TearDown() override
    {
        m_client.reset();
        m_listener.reset();
        ServerTest::TearDown();
    }

    // Sends a Read with the handle and takes it from the listener.
    void request(OpcUa_UInt32 handle, HeldRequest* held)
    {
        ASSERT_TRUE(m_client->sendRead(handle));
        ASSERT_TRUE(m_listener->nextRequest(held));
        EXPECT_EQ(held->requestHandle, handle);
    }

    // The client's next request is answered, and that answer is the next
    // thing the client hears.
    void expectNextAnswered(OpcUa_UInt32 handle)
    {
        HeldRequest held;
        request(handle, &held);
        ASSERT_EQ(m_listener->answer(held), OpcUa_Good);
        expectFault(m_client->receive(), OpcUa_BadNotImplemented, handle);
    }

    std::unique_ptr<TestSecureListener> m_listener;
    std::unique_ptr<TestClient> m_client;
};

TEST_F(ResponsesTest, ARenewalIsAnsweredAfterTheResponseInProgress)
{
    HeldRequest held;
    request(1, &held);
    OpcUa_OutputStream* output = nullptr;
    ASSERT_EQ(m_listener->beginResponse(held, &output), OpcUa_Good);

    ASSERT_TRUE(m_client->sendOpenSecureChannel(OpcUa_SecurityTokenRequestType_Renew));
    // The renewal is processed (and reported) while the response is open.
    ASSERT_TRUE(m_listener->waitForChannelEvent(eOpcUa_SecureListener_SecureChannelRenew));
    ASSERT_EQ(m_listener->endResponse(&output, 1), OpcUa_Good);

    // The response under the old token first, then the renewal's answer.
    expectFault(m_client->receive(), OpcUa_BadNotImplemented, 1);
    EXPECT_EQ(m_client->tokenId(), 1u);
    Answer renewed = m_client->receive();
    ASSERT_TRUE(renewed.message.is(OpcUa_OpenSecureChannelResponse_EncodeableType));
    EXPECT_EQ(m_client->tokenId(), 2u);
    // From then on both sides use the new token.
    expectNextAnswered(2);
}

TEST_F(ResponsesTest, WithTwoResponsesOpenTheRenewalFollowsTheFirstToEnd)
{
    HeldRequest first;
    HeldRequest second;
    request(1, &first);
    request(2, &second);
    OpcUa_OutputStream* firstOutput = nullptr;
    OpcUa_OutputStream* secondOutput = nullptr;
    ASSERT_EQ(m_listener->beginResponse(first, &firstOutput), OpcUa_Good);
    ASSERT_EQ(m_listener->beginResponse(second, &secondOutput), OpcUa_Good);
    ASSERT_TRUE(m_client->sendOpenSecureChannel(OpcUa_SecurityTokenRequestType_Renew));
    ASSERT_TRUE(m_listener->waitForChannelEvent(eOpcUa_SecureListener_SecureChannelRenew));

    ASSERT_EQ(m_listener->endResponse(&firstOutput, 1), OpcUa_Good);
    expectFault(m_client->receive(), OpcUa_BadNotImplemented, 1);
    EXPECT_TRUE(m_client->receive().message.is(OpcUa_OpenSecureChannelResponse_EncodeableType));
    // The second response, ended afterwards, goes under the new token.
    ASSERT_EQ(m_listener->endResponse(&secondOutput, 2), OpcUa_Good);
    expectFault(m_client->receive(), OpcUa_BadNotImplemented, 2);
    EXPECT_EQ(m_client->tokenId(), 2u);
}

// While the client states limits, a response's chunks wait until it is
// whole: one given up after more than a chunk's worth was written has sent
// nothing. Too large for the client, it is answered in its place by a fault
// for its request; given up for another reason, the request stays
// unanswered. Either way the channel goes on.
TEST_F(ResponsesTest, AResponseGivenUpAfterMoreThanAChunkIsAnsweredInItsPlaceOrNotAtAll)
{
    OpcUa_UInt32 handle = 1;
    for (OpcUa_StatusCode status : {OpcUa_BadResponseTooLarge, OpcUa_BadTimeout})
    {
        SCOPED_TRACE(std::to_string(status));
        const OpcUa_UInt32 given = handle++;
        HeldRequest held;
        request(given, &held);
        OpcUa_OutputStream* output = nullptr;
        ASSERT_EQ(m_listener->beginResponse(held, &output), OpcUa_Good);
        // A ReadResponse's start (type id, Timestamp, RequestHandle), then
        // more than one chunk's worth of its body.
        const OpcUa_UInt32 typeId = OpcUa_ReadResponse_EncodeableType.BinaryEncodingTypeId;
        Bytes body{0x01, 0x00, static_cast<std::uint8_t>(typeId & 0xFF), static_cast<std::uint8_t>(typeId >> 8),
                   0, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(given), 0, 0, 0};
        body.resize(m_client->limits().sendBufferSize + 100, 0x5A);
        ASSERT_EQ(OpcUa_Stream_Write(output, body.data(), static_cast<OpcUa_UInt32>(body.size())), OpcUa_Good);
        OpcUa_String reason;
        OpcUa_String_Initialize(&reason);
        OpcUa_String_AttachReadOnly(&reason, "gave up");
        EXPECT_EQ(OpcUa_Listener_AbortSendResponse(m_listener->listener(), status, &reason, &output), OpcUa_Good);
        EXPECT_EQ(output, nullptr);
        if (status == OpcUa_BadResponseTooLarge)
            expectFault(m_client->receive(), OpcUa_BadResponseTooLarge, given);
        const OpcUa_UInt32 next = handle++;
        expectNextAnswered(next);
    }
}

TEST_F(ResponsesTest, AResponseGivenUpBeforeAnyChunkOrEndedUncertainSendsNothing)
{
    using End = std::function<OpcUa_StatusCode(OpcUa_Listener*, OpcUa_OutputStream**)>;
    const std::pair<const char*, End> ends[] = {
        {"abort", [](OpcUa_Listener* listener, OpcUa_OutputStream** output) {
             return OpcUa_Listener_AbortSendResponse(listener, OpcUa_BadTimeout, nullptr, output);
         }},
        {"uncertain", [](OpcUa_Listener* listener, OpcUa_OutputStream** output) {
             return OpcUa_Listener_EndSendResponse(listener, OpcUa_Uncertain, output);
         }},
    };
    OpcUa_UInt32 handle = 1;
    for (const auto& end : ends)
    {
        SCOPED_TRACE(end.first);
        HeldRequest held;
        request(handle++, &held);
        OpcUa_OutputStream* output = nullptr;
        ASSERT_EQ(m_listener->beginResponse(held, &output), OpcUa_Good);
        EXPECT_EQ(end.second(m_listener->listener(), &output), OpcUa_Good);
        EXPECT_EQ(output, nullptr);
        // What the client hears next is the answer to its next request.
        expectNextAnswered(handle++);
    }
}

TEST_F(ResponsesTest, AResponseLargerThanTheSocketTakesWaitsInTheChannelAndArrivesWhole)
{
    HeldRequest held;
    request(1, &held);
    OpcUa_OutputStream* output = nullptr;
    ASSERT_EQ(m_listener->beginResponse(held, &output), OpcUa_Good);
    // The client reads nothing until the whole response is written: most of
    // its chunks wait in the channel for the socket.
    Bytes value = patternBytes(6 * 1024 * 1024, 3);
    OpcUa_ReadResponse response;
    OpcUa_ReadResponse_Initialize(&response);
    response.ResponseHeader.RequestHandle = 1;
    OpcUa_DataValue result;
    OpcUa_DataValue_Initialize(&result);
    result.Value.Datatype = OpcUaType_ByteString;
    result.Value.Value.ByteString = byteStringOver(value);
    response.NoOfResults = 1;
    response.Results = &result;
    ASSERT_EQ(m_listener->endResponse(&output, &response, &OpcUa_ReadResponse_EncodeableType), OpcUa_Good);

    Answer answer = m_client->receive();
    ASSERT_TRUE(answer.message.is(OpcUa_ReadResponse_EncodeableType)) << std::hex << answer.errorStatus;
    const auto* received = answer.message.as<OpcUa_ReadResponse>();
    ASSERT_EQ(received->NoOfResults, 1);
    const OpcUa_ByteString& bytes = received->Results[0].Value.Value.ByteString;
    ASSERT_EQ(bytes.Length, static_cast<OpcUa_Int32>(value.size()));
    EXPECT_TRUE(std::equal(value.begin(), value.end(), bytes.Data));
    expectNextAnswered(2);
}

TEST_F(ResponsesTest, AResponseOnAChannelClosedMeanwhileIsRefusedAndItsStreamsGo)
{
    HeldRequest held;
    request(1, &held);
    OpcUa_Handle channel = nullptr;
    ASSERT_EQ(OpcUa_SecureListener_GetConnectionHandleBySecureChannelId(m_listener->listener(),
                                                                        m_client->channelId(), &channel),
              OpcUa_Good);
    ASSERT_EQ(OpcUa_Listener_CloseConnection(m_listener->listener(), channel, OpcUa_Good), OpcUa_Good);
    OpcUa_OutputStream* output = nullptr;
    EXPECT_EQ(m_listener->beginResponse(held, &output), OpcUa_BadInvalidState);
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(held.stream, nullptr);
}

TEST_F(ResponsesTest, ResponsesRefuseStreamsOfAnotherKind)
{
    OpcUa_OutputStream* output = nullptr;
    HeldRequest none;
    EXPECT_EQ(m_listener->beginResponse(none, &output), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Listener_EndSendResponse(m_listener->listener(), OpcUa_Good, &output), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Listener_AbortSendResponse(m_listener->listener(), OpcUa_Bad, nullptr, &output),
              OpcUa_BadInvalidArgument);
}

} // namespace
