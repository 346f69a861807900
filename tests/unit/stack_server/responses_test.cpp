// The secure listener's responses: the owner's response streams, the
// OpenSecureChannel response held back while another one is written, and
// responses given up after some of their chunks went out.
#include "opcua_memorystream.h"
#include "opcua_securestream.h"
#include "server_fixture.h"
#include "waituntil.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <memory>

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

    // The answer to Read 1: one result, a ByteString over the bytes.
    static void readResponseOver(const Bytes& value, OpcUa_ReadResponse* response, OpcUa_DataValue* result)
    {
        OpcUa_ReadResponse_Initialize(response);
        response->ResponseHeader.RequestHandle = 1;
        OpcUa_DataValue_Initialize(result);
        result->Value.Datatype = OpcUaType_ByteString;
        result->Value.Value.ByteString = byteStringOver(value);
        response->NoOfResults = 1;
        response->Results = result;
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
    OpcUa_DataValue result;
    readResponseOver(value, &response, &result);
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

// What the sender of a response hears: nothing more for one the socket took
// whole; for one that waits in the channel, once, whether its last chunk
// went out or went with the client's connection or the listener.
TEST_F(ResponsesTest, AResponseThatWaitsInTheChannelTellsItsSenderWhetherItWentOut)
{
    struct Told
    {
        std::atomic<int> count{0};
        std::atomic<OpcUa_StatusCode> status{OpcUa_Good};
    };
    auto* tell = +[](OpcUa_Void* context, OpcUa_StatusCode status) {
        auto* told = static_cast<Told*>(context);
        told->status = status;
        ++told->count;
    };
    enum Ending
    {
        ClientReads,
        ClientGoes,
        ListenerGoes
    };
    const struct
    {
        const char* name;
        std::size_t size;
        Ending ending;
        OpcUa_StatusCode ended;
        int told;
        OpcUa_StatusCode status;
    } cases[] = {
        {"small, read", 64, ClientReads, OpcUa_Good, 0, OpcUa_Good},
        {"large, read", 6 * 1024 * 1024, ClientReads, OpcUa_GoodCompletesAsynchronously, 1, OpcUa_Good},
        {"large, client gone", 6 * 1024 * 1024, ClientGoes, OpcUa_GoodCompletesAsynchronously, 1,
         OpcUa_BadConnectionClosed},
        {"large, listener gone", 6 * 1024 * 1024, ListenerGoes, OpcUa_GoodCompletesAsynchronously, 1,
         OpcUa_BadConnectionClosed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_client = std::make_unique<TestClient>(m_listener->port());
        ASSERT_TRUE(m_client->connect());
        ASSERT_TRUE(m_client->openSecureChannel().message.is(OpcUa_OpenSecureChannelResponse_EncodeableType));
        HeldRequest held;
        request(1, &held);
        OpcUa_OutputStream* output = nullptr;
        ASSERT_EQ(m_listener->beginResponse(held, &output), OpcUa_Good);
        Told told;
        ASSERT_EQ(OpcUa_SecureStream_TellWhenSent(output, tell, &told), OpcUa_Good);
        const Bytes value = patternBytes(c.size, 5);
        OpcUa_ReadResponse response;
        OpcUa_DataValue result;
        readResponseOver(value, &response, &result);
        // The client reads nothing before the send ends.
        ASSERT_EQ(m_listener->endResponse(&output, &response, &OpcUa_ReadResponse_EncodeableType), c.ended);
        EXPECT_EQ(told.count.load(), 0);
        switch (c.ending) {
        case ClientReads: {
            const Answer answer = m_client->receive();
            ASSERT_TRUE(answer.message.is(OpcUa_ReadResponse_EncodeableType)) << std::hex << answer.errorStatus;
            EXPECT_EQ(answer.message.as<OpcUa_ReadResponse>()->Results[0].Value.Value.ByteString.Length,
                      static_cast<OpcUa_Int32>(c.size));
            break;
        }
        case ClientGoes:
            m_client.reset();
            break;
        case ListenerGoes:
            m_listener.reset();
            break;
        }
        EXPECT_TRUE(kelvo::waitUntil([&] { return told.count.load() >= c.told; }));
        if (c.ending == ClientReads)
            expectNextAnswered(2);
        // Told once, and never for what went out whole at once.
        EXPECT_EQ(told.count.load(), c.told);
        if (c.told > 0)
            EXPECT_EQ(told.status.load(), c.status) << std::hex << told.status.load();
    }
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

// Responses through the endpoint, held to the limits of the client's Hello.
const TestCertificate& serverCertificate()
{
    return testCertificate(2048, 30);
}

const TestCertificate& clientCertificate()
{
    return testCertificate(2048, 40);
}

// The value of a node is a ByteString as long as the node's numeric id.
OpcUa_StatusCode readSized(OpcUa_Endpoint, OpcUa_Handle, const OpcUa_RequestHeader* pRequestHeader, OpcUa_Double,
                           OpcUa_TimestampsToReturn, OpcUa_Int32 nodeCount, const OpcUa_ReadValueId* pNodes,
                           OpcUa_ResponseHeader* pResponseHeader, OpcUa_Int32* pNoOfResults, OpcUa_DataValue** pResults,
                           OpcUa_Int32*, OpcUa_DiagnosticInfo**)
{
    pResponseHeader->RequestHandle = pRequestHeader->RequestHandle;
    pResponseHeader->Timestamp = OpcUa_DateTime_UtcNow();
    *pResults = static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue) * nodeCount));
    *pNoOfResults = nodeCount;
    for (OpcUa_Int32 i = 0; i < nodeCount; i++)
    {
        const auto length = static_cast<OpcUa_Int32>(pNodes[i].NodeId.Identifier.Numeric);
        OpcUa_DataValue_Initialize(&(*pResults)[i]);
        OpcUa_ByteString& bytes = (*pResults)[i].Value.Value.ByteString;
        bytes.Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(static_cast<OpcUa_UInt32>(length)));
        std::fill(bytes.Data, bytes.Data + length, OpcUa_Byte(0x5A));
        bytes.Length = length;
        (*pResults)[i].Value.Datatype = OpcUaType_ByteString;
    }
    return OpcUa_Good;
}

// A Read of one node whose value has the length.
Answer readValueOf(TestClient& client, OpcUa_UInt32 requestHandle, OpcUa_Int32 length)
{
    OpcUa_ReadRequest request;
    fillReadRequest(request, requestHandle);
    request.NodesToRead[0].NodeId.Identifier.Numeric = static_cast<OpcUa_UInt32>(length);
    Answer answer = client.call(&request, &OpcUa_ReadRequest_EncodeableType);
    OpcUa_ReadRequest_Clear(&request);
    return answer;
}

// The bytes of a message's body: its type id and its encoding.
OpcUa_UInt32 bodySize(void* message, OpcUa_EncodeableType* type)
{
    OpcUa_OutputStream* pStream = nullptr;
    OpcUa_UInt32 size = 0;
    EXPECT_EQ(OpcUa_MemoryStream_CreateWriteable(1024, 0, &pStream), OpcUa_Good);
    EXPECT_EQ(encodeMessage(pStream, message, type), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_GetPosition(pStream, &size), OpcUa_Good);
    OpcUa_Stream_Delete(&pStream);
    return size;
}

struct SizeCase
{
    const char* name;
    bool encrypted;              // Basic256Sha256 SignAndEncrypt, else None
    OpcUa_UInt32 maxMessageSize; // the client's, with chunks of 8 KB
};

void PrintTo(const SizeCase& size, std::ostream* os)
{
    *os << size.name;
}

ClientSecurity clientSecurity(bool encrypted)
{
    ClientSecurity security;
    if (encrypted)
    {
        security.policyUri = OpcUa_SecurityPolicy_Basic256Sha256;
        security.securityMode = OpcUa_MessageSecurityMode_SignAndEncrypt;
        security.clientCertificate = &clientCertificate();
        security.serverCertificate = serverCertificate().certificate;
    }
    return security;
}

// An endpoint of None and Basic256Sha256 SignAndEncrypt that answers Read
// with the service given, trusting the client's certificate.
template <typename Case>
class ReadEndpointTest : public ServerTest, public ::testing::WithParamInterface<Case>
{
protected:
    void open(const OpcUa_ServiceType& read)
    {
        m_read = read;
        m_services[0] = &m_read;
        m_endpoint = std::make_unique<TestEndpoint>(noneAndEncryptedSettings(m_services, &serverCertificate()));
        ASSERT_TRUE(m_endpoint->isOpen());
        m_endpoint->trustList().trust(clientCertificate().certificate);
    }
    void TearDown() override
    {
        m_endpoint.reset();
        ServerTest::TearDown();
    }

    // A channel of the client whose Hello states chunks of 8 KB and the
    // message size.
    static void connect(TestClient& client, OpcUa_UInt32 maxMessageSize)
    {
        kelvo::Limits offered;
        offered.receiveBufferSize = 8192;
        offered.sendBufferSize = 8192;
        offered.maxMessageSize = maxMessageSize;
        ASSERT_TRUE(client.connect(offered));
        ASSERT_TRUE(client.openSecureChannel().message.is(OpcUa_OpenSecureChannelResponse_EncodeableType));
    }

    OpcUa_ServiceType m_read{};
    OpcUa_ServiceType* m_services[2] = {nullptr, nullptr};
    std::unique_ptr<TestEndpoint> m_endpoint;
};

class ResponseSizeTest : public ReadEndpointTest<SizeCase>
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        open(withInvoke(OpcUa_Read_ServiceType, invokeFunction(readSized)));
    }
};

// The size a client states is that of the message body, whatever the
// chunks' headers, padding and signatures add on the wire: a response whose
// body is exactly that size reaches it, one a byte larger is answered by a
// fault for its request, in one chunk as in several, and the channel goes
// on.
TEST_P(ResponseSizeTest, AResponseWhoseBodyIsTheClientsMessageSizeGoesOutAndOneByteMoreGetsAFault)
{
    const SizeCase& size = GetParam();
    TestClient client(m_endpoint->port(), clientSecurity(size.encrypted));
    connect(client, size.maxMessageSize);
    if (HasFatalFailure())
        return;

    // What a response with a one-byte value takes beside its value's byte.
    OpcUa_ReadResponse sample;
    OpcUa_ReadResponse_Initialize(&sample);
    OpcUa_DataValue value;
    OpcUa_DataValue_Initialize(&value);
    OpcUa_Byte byte = 0x5A;
    value.Value.Datatype = OpcUaType_ByteString;
    value.Value.Value.ByteString = {1, &byte};
    sample.NoOfResults = 1;
    sample.Results = &value;
    const auto fitting =
        static_cast<OpcUa_Int32>(size.maxMessageSize - (bodySize(&sample, &OpcUa_ReadResponse_EncodeableType) - 1));

    OpcUa_UInt32 handle = 10;
    for (const OpcUa_Int32 length : {fitting, fitting + 1, fitting})
    {
        SCOPED_TRACE(length);
        const OpcUa_UInt32 given = ++handle;
        const Answer answer = readValueOf(client, given, length);
        if (length > fitting)
        {
            expectFault(answer, OpcUa_BadResponseTooLarge, given);
            continue;
        }
        ASSERT_TRUE(answer.message.is(OpcUa_ReadResponse_EncodeableType))
            << "error " << answer.error << " 0x" << std::hex << answer.errorStatus;
        const auto* response = answer.message.as<OpcUa_ReadResponse>();
        EXPECT_EQ(response->ResponseHeader.RequestHandle, given);
        ASSERT_EQ(response->NoOfResults, 1);
        EXPECT_EQ(response->Results[0].Value.Value.ByteString.Length, length);
    }
    EXPECT_EQ(m_endpoint->events().count(eOpcUa_Endpoint_Event_SecureChannelClosed), 0u);
}

INSTANTIATE_TEST_SUITE_P(Limits, ResponseSizeTest,
                         ::testing::Values(SizeCase{"NoneOneChunk", false, 5000},
                                           SizeCase{"NoneSeveralChunks", false, 40000},
                                           SizeCase{"EncryptedOneChunk", true, 5000},
                                           SizeCase{"EncryptedSeveralChunks", true, 40000}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// A ReadResponse whose size passes are counted; its value is a patterned
// ByteString as long as the node's numeric id.
struct CountedSizing
{
    std::atomic<int> sizePasses{0};
    OpcUa_EncodeableType type{};
} g_counted;

OpcUa_StatusCode sizeCounted(OpcUa_Void* pValue, OpcUa_Encoder* hEncoder, OpcUa_Int32* pSize)
{
    ++g_counted.sizePasses;
    return OpcUa_ReadResponse_EncodeableType.GetSize(pValue, hEncoder, pSize);
}

// Answers a Read with one patterned ByteString value of the length, in the
// encoding of the type; a response past the client's limits is answered
// all the same, by the endpoint's fault in its place.
OpcUa_StatusCode answerPatterned(OpcUa_Endpoint hEndpoint, OpcUa_Handle hContext, const OpcUa_ReadRequest* request,
                                 size_t length, uint8_t seed, OpcUa_EncodeableType* type)
{
    Bytes value = patternBytes(length, seed);
    OpcUa_DataValue result;
    OpcUa_DataValue_Initialize(&result);
    result.Value.Datatype = OpcUaType_ByteString;
    result.Value.Value.ByteString = byteStringOver(value);
    OpcUa_ReadResponse response;
    OpcUa_ReadResponse_Initialize(&response);
    response.ResponseHeader.RequestHandle = request->RequestHeader.RequestHandle;
    response.NoOfResults = 1;
    response.Results = &result;
    const OpcUa_StatusCode status = OpcUa_Endpoint_EndSendResponse(hEndpoint, &hContext, OpcUa_Good, &response, type);
    return status == OpcUa_BadResponseTooLarge ? OpcUa_Good : status;
}

OpcUa_StatusCode answerCounted(OpcUa_Endpoint hEndpoint, OpcUa_Handle hContext, OpcUa_Void** ppRequest,
                               OpcUa_EncodeableType*)
{
    const auto* request = static_cast<const OpcUa_ReadRequest*>(*ppRequest);
    return answerPatterned(hEndpoint, hContext, request, request->NodesToRead[0].NodeId.Identifier.Numeric, 11,
                           &g_counted.type);
}

struct KeptBackCase
{
    const char* name;
    bool encrypted;
    OpcUa_Int32 valueKilobytes;  // of 8 KB chunks, each a little short of 8 KB of body
    OpcUa_UInt32 maxMessageSize; // the client's
    bool fits;
    int sizePasses; // of the response by the encoder
};

void PrintTo(const KeptBackCase& kept, std::ostream* os)
{
    *os << kept.name;
}

class KeptBackTest : public ReadEndpointTest<KeptBackCase>
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        OpcUa_ServiceType read = OpcUa_Read_ServiceType;
        read.BeginInvoke = answerCounted;
        open(read);
        g_counted.type = OpcUa_ReadResponse_EncodeableType;
        g_counted.type.GetSize = sizeCounted;
    }
};

// A response is kept back until it is whole, and sized for free, unless it
// fills a chunk more than are kept back: then it is sized once, there, and
// goes on chunk by chunk when it fits, byte for byte as encoded; one that
// does not fit sends nothing of itself and its request is answered by a
// fault, in sequence, whether the size pass or its chunks so far tell. The
// channel goes on either way.
TEST_P(KeptBackTest, AResponseIsSizedOnlyOnceItOutgrowsTheChunksKeptBack)
{
    static_assert(OpcUa_SecureStream_ChunksKeptBack == 2, "the cases' chunk counts are for two chunks kept back");
    const KeptBackCase& kept = GetParam();
    TestClient client(m_endpoint->port(), clientSecurity(kept.encrypted));
    connect(client, kept.maxMessageSize);
    if (HasFatalFailure())
        return;

    const OpcUa_Int32 length = kept.valueKilobytes * 1024;
    for (OpcUa_UInt32 handle : {21u, 22u})
    {
        SCOPED_TRACE(handle);
        g_counted.sizePasses = 0;
        const Answer answer = readValueOf(client, handle, length);
        EXPECT_EQ(g_counted.sizePasses.load(), kept.sizePasses);
        if (!kept.fits)
        {
            expectFault(answer, OpcUa_BadResponseTooLarge, handle);
            continue;
        }
        ASSERT_TRUE(answer.message.is(OpcUa_ReadResponse_EncodeableType))
            << "error " << answer.error << " 0x" << std::hex << answer.errorStatus;
        const auto* response = answer.message.as<OpcUa_ReadResponse>();
        EXPECT_EQ(response->ResponseHeader.RequestHandle, handle);
        ASSERT_EQ(response->NoOfResults, 1);
        const Bytes value = patternBytes(static_cast<size_t>(length), 11);
        const OpcUa_ByteString& bytes = response->Results[0].Value.Value.ByteString;
        ASSERT_EQ(bytes.Length, length);
        EXPECT_TRUE(std::equal(value.begin(), value.end(), bytes.Data));
    }
    const Answer small = readValueOf(client, 23, 10);
    ASSERT_TRUE(small.message.is(OpcUa_ReadResponse_EncodeableType));
    EXPECT_EQ(small.message.as<OpcUa_ReadResponse>()->ResponseHeader.RequestHandle, 23u);
    EXPECT_EQ(m_endpoint->events().count(eOpcUa_Endpoint_Event_SecureChannelClosed), 0u);
}

// 16 KB of value take three chunks, 48 KB seven.
INSTANTIATE_TEST_SUITE_P(
    Limits, KeptBackTest,
    ::testing::Values(KeptBackCase{"NoneWithinTheChunksKeptBack", false, 16, 40000, true, 0},
                      KeptBackCase{"NoneWithinThemTooLarge", false, 16, 16000, false, 0},
                      KeptBackCase{"NoneOutgrowingThem", false, 48, 60000, true, 1},
                      KeptBackCase{"NoneOutgrowingThemTooLarge", false, 48, 40000, false, 1},
                      KeptBackCase{"EncryptedWithinTheChunksKeptBack", true, 16, 40000, true, 0},
                      KeptBackCase{"EncryptedOutgrowingThem", true, 48, 60000, true, 1},
                      KeptBackCase{"EncryptedOutgrowingThemTooLarge", true, 48, 40000, false, 1}),
    [](const ::testing::TestParamInfo<KeptBackCase>& info) { return std::string(info.param.name); });

// A ReadResponse whose encoding, once its results are written (more than a
// chunk), waits until the client's socket has something to read or the
// deadline passes, and notes which, before it writes its last field. The
// client reads nothing meanwhile.
struct WatchedEncoding
{
    std::atomic<int> clientSocket{-1};
    std::atomic<int> firstChunkSeen{-1};
    OpcUa_EncodeableType type{};
} g_watched;

OpcUa_StatusCode encodeWatched(OpcUa_Void* pValue, OpcUa_Encoder* hEncoder)
{
    auto* response = static_cast<OpcUa_ReadResponse*>(pValue);
    OpcUa_StatusCode status = hEncoder->WriteEncodeable(hEncoder, "ResponseHeader", &response->ResponseHeader,
                                                        &OpcUa_ResponseHeader_EncodeableType, nullptr);
    if (OpcUa_IsGood(status))
        status = hEncoder->WriteDataValueArray(hEncoder, "Results", response->Results, response->NoOfResults, nullptr);
    if (OpcUa_IsGood(status))
    {
        pollfd readable{g_watched.clientSocket, POLLIN, 0};
        g_watched.firstChunkSeen = ::poll(&readable, 1, static_cast<int>(kelvo::kWaitDeadline.count())) == 1;
        status = hEncoder->WriteDiagnosticInfoArray(hEncoder, "DiagnosticInfos", response->DiagnosticInfos,
                                                    response->NoOfDiagnosticInfos, nullptr);
    }
    return status;
}

// Answers a Read with a value of three 64 KB chunks, in the watched
// encoding.
OpcUa_StatusCode answerWatched(OpcUa_Endpoint hEndpoint, OpcUa_Handle hContext, OpcUa_Void** ppRequest,
                               OpcUa_EncodeableType*)
{
    return answerPatterned(hEndpoint, hContext, static_cast<const OpcUa_ReadRequest*>(*ppRequest), 3 * 65536, 7,
                           &g_watched.type);
}

class StreamedResponseTest : public OpenChannelTest
{
};

// A response within the client's limits goes out as it is encoded: its
// first chunks are on the client's socket before its encoding ends.
TEST_F(StreamedResponseTest, TheFirstChunkReachesTheClientBeforeTheResponseIsWhole)
{
    OpcUa_ServiceType read = OpcUa_Read_ServiceType;
    read.BeginInvoke = answerWatched;
    OpcUa_ServiceType* services[] = {&read, nullptr};
    EndpointSettings settings;
    settings.services = services;
    open(settings);
    g_watched.type = OpcUa_ReadResponse_EncodeableType;
    g_watched.type.Encode = encodeWatched;
    g_watched.clientSocket = m_client->connection().fd();
    g_watched.firstChunkSeen = -1;

    ASSERT_TRUE(m_client->sendRead(7));
    // Nothing is read from the socket until the encoding looked at it.
    ASSERT_TRUE(kelvo::waitUntil([] { return g_watched.firstChunkSeen != -1; }, 2 * kelvo::kWaitDeadline));
    const Answer answer = m_client->receive();
    ASSERT_TRUE(answer.message.is(OpcUa_ReadResponse_EncodeableType)) << std::hex << answer.errorStatus;
    const auto* response = answer.message.as<OpcUa_ReadResponse>();
    EXPECT_EQ(response->ResponseHeader.RequestHandle, 7u);
    ASSERT_EQ(response->NoOfResults, 1);
    const Bytes value = patternBytes(3 * 65536, 7);
    const OpcUa_ByteString& bytes = response->Results[0].Value.Value.ByteString;
    ASSERT_EQ(bytes.Length, static_cast<OpcUa_Int32>(value.size()));
    EXPECT_TRUE(std::equal(value.begin(), value.end(), bytes.Data));
    EXPECT_EQ(g_watched.firstChunkSeen.load(), 1);
}

} // namespace
