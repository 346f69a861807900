// The client channel over the secure connection against the fake server,
// without security: what goes on the wire (request ids, the
// OpenSecureChannel request, one CloseSecureChannel), responses in one and
// in many chunks, faults and answers of the wrong type, time-outs, and the
// answers of a broken server.
#include "client_fixture.h"
#include "cuttingrelay.h"
#include "fakeserver.h"

#include "opcua_proxystub.h"
#include "opcua_secureconnection.h"
#include "stackmessage.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace kelvo;
using Clock = std::chrono::steady_clock;

namespace {

// Tests that drive a real client channel against a FakeServer in the same process. A test starts
// the server, scripts its answers with onRequest, onOpen or onHello, connects the fixture's
// channel and then compares both ends: the statuses and out arguments the client got, and the
// chunks the server recorded. Responses and events come in through callbacks, so a test waits on
// the recorders before it reads them. The server is a local of the test body and is gone before
// TearDown deletes the channel.
class ConnectionTest : public ClientTest
{
protected:
    // Decodes the OpenSecureChannel request of an unsecured OPN chunk.
    static OpcUa_OpenSecureChannelRequest* openRequest(const ClientChunk& chunk, OpcUa_EncodeableType** ppType)
    {
        // On success the decoded object passes to the caller, who frees it with
        // OpcUa_EncodeableObject_Delete and the type put in *ppType.
        void* pObject = nullptr;
        if (!decodeMessage(chunk.body, ppType, &pObject))
            return nullptr;
        // The cast does not look at *ppType, so the chunk must hold an OpenSecureChannelRequest;
        // the callers pass chunks of OPN messages the client sent.
        return static_cast<OpcUa_OpenSecureChannelRequest*>(pObject);
    }

    // Exactly one CloseSecureChannel message has arrived (or will).
    static bool closedOnce(const FakeServer& server)
    {
        // The wait comes first because the close may still be on its way when the client's call
        // returns. The count is taken after it, so a second CLO recorded by then makes the result
        // false.
        return server.waitFor([](const std::vector<ClientChunk>& chunks) { return !ofType(chunks, "CLO").empty(); }) &&
               server.count("CLO") == 1;
    }

    // Copies the chunks of one message type in the order they arrived, so index 1 of the OPN
    // chunks is the first renewal and back() is the latest. Static, so that the lambdas without
    // captures given to waitFor can call it.
    static std::vector<ClientChunk> ofType(const std::vector<ClientChunk>& chunks, const std::string& type)
    {
        std::vector<ClientChunk> selected;
        for (const ClientChunk& chunk : chunks)
            if (chunk.messageType == type)
                selected.push_back(chunk);
        return selected;
    }
};

// Open, two Reads and close share one run of request ids and sequence numbers: the OPN has id 1,
// the Reads 2 and 3, the CLO 4.
TEST_F(ConnectionTest, RequestIdsRunAcrossOpenServiceAndCloseMessagesAndDisconnectClosesOnce)
{
    FakeServer server;
    ASSERT_EQ(connect(server.url(), 120000), OpcUa_Good);
    ASSERT_EQ(read(11), OpcUa_Good);
    ASSERT_EQ(read(12), OpcUa_Good);
    ASSERT_EQ(OpcUa_Channel_Disconnect(m_channel), OpcUa_Good);
    // The server records chunks on its own time, so the test waits until the close is the last one
    // before it takes its copy.
    ASSERT_TRUE(server.waitFor([](const std::vector<ClientChunk>& chunks) {
        return !chunks.empty() && chunks.back().messageType == "CLO";
    }));

    const std::vector<ClientChunk> chunks = server.chunks();
    // An assertion that ends the test, because the loop below indexes the four entries of types by
    // the chunk count.
    ASSERT_EQ(chunks.size(), 4u);
    const char* types[] = {"OPN", "MSG", "MSG", "CLO"};
    for (std::size_t i = 0; i < chunks.size(); i++)
    {
        EXPECT_EQ(chunks[i].messageType, types[i]);
        // Each of these messages fits one chunk, so each is marked final at once.
        EXPECT_EQ(chunks[i].chunkType, 'F');
        EXPECT_EQ(chunks[i].requestId, i + 1) << types[i];
        // Sequence numbers go on by one across all of them.
        EXPECT_EQ(chunks[i].sequenceNumber, chunks[0].sequenceNumber + i);
    }
    // The open: unsecured, no certificates, the channel id 0, a one-byte
    // nonce of 0, the lifetime asked for, no time-out of its own.
    EXPECT_EQ(chunks[0].channelId, 0u);
    EXPECT_EQ(chunks[0].policyUri, OpcUa_SecurityPolicy_None);
    EXPECT_TRUE(chunks[0].senderCertificate.empty());
    EXPECT_TRUE(chunks[0].receiverThumbprint.empty());
    OpcUa_EncodeableType* pType = nullptr;
    OpcUa_OpenSecureChannelRequest* pOpen = openRequest(chunks[0], &pType);
    ASSERT_NE(pOpen, nullptr);
    EXPECT_EQ(pOpen->RequestType, OpcUa_SecurityTokenRequestType_Issue);
    EXPECT_EQ(pOpen->SecurityMode, OpcUa_MessageSecurityMode_None);
    EXPECT_EQ(pOpen->ClientProtocolVersion, 0u);
    EXPECT_EQ(pOpen->RequestedLifetime, 120000u);
    // Ends the test on any other length, as the next line reads the first byte.
    ASSERT_EQ(pOpen->ClientNonce.Length, 1);
    EXPECT_EQ(pOpen->ClientNonce.Data[0], 0);
    EXPECT_EQ(pOpen->RequestHeader.TimeoutHint, 0u);
    // The decoded request belongs to the test and is freed by the type that came with it.
    OpcUa_EncodeableObject_Delete(pType, reinterpret_cast<void**>(&pOpen));
    // Everything after it on the server's channel with its token.
    for (std::size_t i = 1; i < chunks.size(); i++)
    {
        // 7 and 1 are the channel and token ids the fake server gives out in its answer to the
        // open; the renewal test finds the same two in the token record.
        EXPECT_EQ(chunks[i].channelId, 7u);
        EXPECT_EQ(chunks[i].tokenId, 1u);
    }
    // A synchronous disconnect is not reported to the application.
    EXPECT_EQ(m_events.count(eOpcUa_Channel_Event_Disconnected), 0);
    // After a disconnect the application asked for, a call is refused with BadInvalidState. A
    // connection that was lost gives BadConnectionClosed instead, as the tests of lost connections
    // check.
    EXPECT_EQ(read(13), OpcUa_BadInvalidState);
}

// The handler sends arguments of the request back inside the response, so one call shows both
// directions: MaxAge 250 goes out and returns as the Int32 value 250, the handle 42 returns in the
// response header.
TEST_F(ConnectionTest, TheReadRequestCarriesTheArgumentsAndTheResponseReachesTheOutArguments)
{
    FakeServer server;
    // Starts at -1 so that neither expected count, 1 or 0, can match unless the handler ran.
    // Atomic because the handler sets it while the test's thread is inside the Read.
    std::atomic<int> nodesSeen{-1};
    server.onRequest([&](FakeServer& self, const ClientRequest& request) {
        auto* pRead = static_cast<OpcUa_ReadRequest*>(request.object);
        nodesSeen = pRead->NoOfNodesToRead;
        OpcUa_ReadResponse response;
        OpcUa_ReadResponse_Initialize(&response);
        response.ResponseHeader.RequestHandle = pRead->RequestHeader.RequestHandle;
        response.NoOfResults = 1;
        // Allocated with the stack's allocator because OpcUa_ReadResponse_Clear below frees the
        // array with it.
        response.Results = static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue)));
        OpcUa_DataValue_Initialize(response.Results);
        response.Results[0].Value.Datatype = 6; // Int32
        response.Results[0].Value.Value.Int32 = static_cast<OpcUa_Int32>(pRead->MaxAge);
        self.respond(request.requestId, &OpcUa_ReadResponse_EncodeableType, &response);
        OpcUa_ReadResponse_Clear(&response);
    });
    ASSERT_EQ(connect(server.url()), OpcUa_Good);

    OpcUa_RequestHeader header = requestHeader(42);
    OpcUa_ReadValueId node = currentTimeNode();
    OpcUa_ResponseHeader responseHeader;
    OpcUa_Int32 noOfResults = 0;
    OpcUa_DataValue* pResults = nullptr;
    // The response carries no diagnostics; starting from -5 shows that the call itself writes the
    // 0 expected below.
    OpcUa_Int32 noOfDiagnostics = -5;
    OpcUa_DiagnosticInfo* pDiagnostics = nullptr;
    ASSERT_EQ(OpcUa_ClientApi_Read(m_channel, &header, 250, OpcUa_TimestampsToReturn_Source, 1, &node,
                                   &responseHeader, &noOfResults, &pResults, &noOfDiagnostics, &pDiagnostics),
              OpcUa_Good);
    EXPECT_EQ(nodesSeen.load(), 1);
    EXPECT_EQ(responseHeader.RequestHandle, 42u);
    ASSERT_EQ(noOfResults, 1);
    EXPECT_EQ(pResults[0].Value.Value.Int32, 250);
    EXPECT_EQ(noOfDiagnostics, 0);
    // Freed before the second Read, which overwrites pResults and the header and would leave the
    // first results without an owner.
    clearArray(pResults, noOfResults, OpcUa_DataValue_Clear);
    OpcUa_ResponseHeader_Clear(&responseHeader);

    // No nodes and no array: sent as an empty array.
    ASSERT_EQ(OpcUa_ClientApi_Read(m_channel, &header, 1, OpcUa_TimestampsToReturn_Source, 0, nullptr,
                                   &responseHeader, &noOfResults, &pResults, &noOfDiagnostics, &pDiagnostics),
              OpcUa_Good);
    // The length of an empty array is 0, while a null array is encoded with the length -1.
    EXPECT_EQ(nodesSeen.load(), 0);
    clearArray(pResults, noOfResults, OpcUa_DataValue_Clear);
    OpcUa_ResponseHeader_Clear(&responseHeader);
}

// The proxy server's way: a message body encoded elsewhere goes out as it
// is, and its answer comes back undecoded to the connection-level callback;
// an asynchronous disconnect is then reported to the callback it installs,
// once.
TEST_F(ConnectionTest, AnEncodedRequestTravelsAsItsBytesAndBeginDisconnectIsReportedOnce)
{
    FakeServer server;
    ASSERT_EQ(connect(server.url()), OpcUa_Good);

    OpcUa_ReadRequest request;
    OpcUa_ReadRequest_Initialize(&request);
    request.RequestHeader = requestHeader(31);
    // The same bytes serve twice: they are what the channel is given to send, and further down
    // what the server's chunk is compared with.
    std::string body = encodeMessage(&OpcUa_ReadRequest_EncodeableType, &request);
    OpcUa_ByteString encoded;
    encoded.Length = static_cast<OpcUa_Int32>(body.size());
    // encoded borrows the buffer of body and is therefore not cleared. body stays in scope until
    // the answer has come.
    encoded.Data = reinterpret_cast<OpcUa_Byte*>(&body[0]);

    // What the callback leaves for the test, guarded by the mutex. done lets the wait succeed when
    // the answer comes before the test starts waiting, and keeps a spurious wake-up from ending
    // it.
    struct Answer
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        OpcUa_StatusCode status = OpcUa_Bad;
        std::string bytes;
    } answer;
    // Without captures, so that it converts to the C function pointer the channel takes; it
    // reaches the answer through pData.
    const auto onResponse = [](OpcUa_Connection*, OpcUa_Void* pData, OpcUa_StatusCode uStatus,
                               OpcUa_InputStream** ppStream) -> OpcUa_StatusCode {
        auto* pAnswer = static_cast<Answer*>(pData);
        // The last read delivers what is left and says the end came.
        std::string bytes;
        OpcUa_StatusCode uRead = OpcUa_Good;
        // Without a stream the loop is skipped and the bytes stay empty. Otherwise it runs until a
        // read returns something other than Good, which is how the end is told.
        while (ppStream != nullptr && *ppStream != nullptr && OpcUa_IsGood(uRead))
        {
            OpcUa_Byte buffer[256];
            // count goes in as the room in the buffer and comes back as the bytes delivered, so it
            // is set anew for each read.
            OpcUa_UInt32 count = sizeof buffer;
            uRead = OpcUa_Stream_Read(*ppStream, buffer, &count, nullptr, nullptr);
            // Appended before the status is tested, because the read that reports the end may
            // bring bytes too: 300 bytes come as 256 and then 44, the 44 together with the end.
            bytes.append(reinterpret_cast<const char*>(buffer), count);
        }
        std::lock_guard<std::mutex> lock(pAnswer->mutex);
        pAnswer->status = uStatus;
        pAnswer->bytes = bytes;
        pAnswer->done = true;
        // Notified with the lock still held: the test cannot get past its wait, and on to the end
        // of answer's life on its stack, before notify_all is done.
        pAnswer->changed.notify_all();
        return OpcUa_Good;
    };
    // A missing body and a missing callback are refused by the call itself. That neither refused
    // call put anything on the wire follows from the single MSG chunk counted below.
    EXPECT_EQ(OpcUa_Channel_BeginSendEncodedRequest(m_channel, nullptr, 10000, onResponse, &answer),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Channel_BeginSendEncodedRequest(m_channel, &encoded, 10000, nullptr, &answer),
              OpcUa_BadInvalidArgument);
    ASSERT_EQ(OpcUa_Channel_BeginSendEncodedRequest(m_channel, &encoded, 10000, onResponse, &answer), OpcUa_Good);
    {
        std::unique_lock<std::mutex> lock(answer.mutex);
        ASSERT_TRUE(answer.changed.wait_for(lock, kEventWait, [&] { return answer.done; }));
    }
    EXPECT_EQ(answer.status, OpcUa_Good);
    const std::vector<ClientChunk> messages = ofType(server.chunks(), "MSG");
    ASSERT_EQ(messages.size(), 1u);
    // Byte for byte the body passed in, so the channel neither decodes nor rewrites it.
    EXPECT_EQ(messages[0].body, body);
    OpcUa_EncodeableType* pType = nullptr;
    void* pResponse = nullptr;
    // The bytes begin with the type id, as a message body does, so they decode without being told
    // the type.
    ASSERT_TRUE(decodeMessage(answer.bytes, &pType, &pResponse));
    EXPECT_EQ(pType->TypeId, OpcUa_ReadResponse_EncodeableType.TypeId);
    EXPECT_EQ(static_cast<OpcUa_ReadResponse*>(pResponse)->ResponseHeader.RequestHandle, 31u);
    OpcUa_EncodeableObject_Delete(pType, &pResponse);

    // A recorder apart from m_events, to tell the callback given to BeginDisconnect from the one
    // given at connect.
    ChannelEvents disconnects;
    ASSERT_EQ(OpcUa_Channel_BeginDisconnect(m_channel, ChannelEvents::callback, &disconnects), OpcUa_Good);
    ChannelEvents::Event event{};
    ASSERT_TRUE(disconnects.waitFor(eOpcUa_Channel_Event_Disconnected, &event));
    EXPECT_EQ(event.status, OpcUa_Good);
    EXPECT_TRUE(closedOnce(server));
    EXPECT_EQ(disconnects.events().size(), 1u);
    // The callback given at connect hears nothing of this disconnect; the one installed by
    // BeginDisconnect took its place.
    EXPECT_EQ(m_events.count(eOpcUa_Channel_Event_Disconnected), 0);
}

// Three outcomes of a Read: a ServiceFault returns Good with the failure in the header, a response
// of a foreign type is refused by the synchronous call, and the same foreign response passes
// through the asynchronous one.
TEST_F(ConnectionTest, AServiceFaultFillsOnlyTheHeaderAndAnotherResponseTypeIsRefused)
{
    FakeServer server;
    // Switches the handler between its two answers while the server runs, hence atomic.
    std::atomic<bool> fault{true};
    server.onRequest([&](FakeServer& self, const ClientRequest& request) {
        if (fault)
        {
            OpcUa_ServiceFault response;
            OpcUa_ServiceFault_Initialize(&response);
            response.ResponseHeader.ServiceResult = OpcUa_BadSessionIdInvalid;
            response.ResponseHeader.RequestHandle = 5;
            self.respond(request.requestId, &OpcUa_ServiceFault_EncodeableType, &response);
            return;
        }
        OpcUa_WriteResponse response;
        OpcUa_WriteResponse_Initialize(&response);
        self.respond(request.requestId, &OpcUa_WriteResponse_EncodeableType, &response);
    });
    ASSERT_EQ(connect(server.url()), OpcUa_Good);

    OpcUa_RequestHeader header = requestHeader(5);
    OpcUa_ReadValueId node = currentTimeNode();
    OpcUa_ResponseHeader responseHeader;
    OpcUa_ResponseHeader_Initialize(&responseHeader);
    // 77 and 78 are marks: a fault carries no results, and the call must leave both counts as they
    // were.
    OpcUa_Int32 noOfResults = 77;
    OpcUa_DataValue* pResults = nullptr;
    OpcUa_Int32 noOfDiagnostics = 78;
    OpcUa_DiagnosticInfo* pDiagnostics = nullptr;
    // The call returns Good although the service failed, since a response was received. A caller
    // has to look at ServiceResult as well.
    ASSERT_EQ(OpcUa_ClientApi_Read(m_channel, &header, 0, OpcUa_TimestampsToReturn_Both, 1, &node, &responseHeader,
                                   &noOfResults, &pResults, &noOfDiagnostics, &pDiagnostics),
              OpcUa_Good);
    EXPECT_EQ(responseHeader.ServiceResult, OpcUa_BadSessionIdInvalid);
    EXPECT_EQ(responseHeader.RequestHandle, 5u);
    EXPECT_EQ(noOfResults, 77);
    EXPECT_EQ(noOfDiagnostics, 78);
    OpcUa_ResponseHeader_Clear(&responseHeader);

    fault = false;
    // Set after the Clear above, so that the refused response can be shown to leave the header
    // alone.
    responseHeader.RequestHandle = 99;
    EXPECT_EQ(OpcUa_ClientApi_Read(m_channel, &header, 0, OpcUa_TimestampsToReturn_Both, 1, &node, &responseHeader,
                                   &noOfResults, &pResults, &noOfDiagnostics, &pDiagnostics),
              OpcUa_BadUnknownResponse);
    // The handler's WriteResponse has the handle 0 in its header; 99 still standing here means
    // nothing of it was copied out.
    EXPECT_EQ(responseHeader.RequestHandle, 99u);
    EXPECT_EQ(noOfResults, 77);
    EXPECT_EQ(pResults, nullptr);

    // The Begin call hands any type on as it came.
    ASSERT_EQ(beginRead(6, 10000, &m_responses), OpcUa_Good);
    ASSERT_TRUE(m_responses.waitForCount(1));
    EXPECT_EQ(m_responses.at(0).status, OpcUa_Good);
    // The type handed to the callback tells the receiver how to read and free the object, so a
    // caller of the Begin functions has to check it.
    EXPECT_EQ(m_responses.at(0).type->TypeId, OpcUa_WriteResponse_EncodeableType.TypeId);
}

// A 100000-byte value goes out in a Write and another comes back in a Read, each cut into chunks
// of at most 8192 bytes and put together again at the far end.
TEST_F(ConnectionTest, LargeRequestsAndResponsesTravelInManyChunks)
{
    FakeServer::Options options;
    options.chunkSize = 8192;
    FakeServer server(options);
    const OpcUa_Int32 kLength = 100000;
    std::atomic<OpcUa_Int32> writtenLength{0};
    std::atomic<bool> writtenIntact{false};
    server.onRequest([&](FakeServer& self, const ClientRequest& request) {
        if (request.type == &OpcUa_WriteRequest_EncodeableType ||
            request.type->TypeId == OpcUa_WriteRequest_EncodeableType.TypeId)
        {
            auto* pWrite = static_cast<OpcUa_WriteRequest*>(request.object);
            // The chain of members runs from the WriteValue through its DataValue and Variant to
            // the union that holds the ByteString.
            const OpcUa_ByteString& value = pWrite->NodesToWrite[0].Value.Value.Value.ByteString;
            writtenLength = value.Length;
            bool intact = true;
            // The pattern is i * 7 cut to a byte: i = 37 gives 259, stored as 3. It repeats every
            // 256 places, so a piece that is missing or shifted shows unless the shift is a
            // multiple of 256; the length is checked besides.
            for (OpcUa_Int32 i = 0; i < value.Length; i++)
                intact = intact && value.Data[i] == static_cast<OpcUa_Byte>(i * 7);
            // Both results are stored before the response goes out, so that they are in place when
            // the client's Write returns.
            writtenIntact = intact;
            self.respondGood(request);
            return;
        }
        OpcUa_ReadResponse response;
        OpcUa_ReadResponse_Initialize(&response);
        response.NoOfResults = 1;
        response.Results = static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue)));
        OpcUa_DataValue_Initialize(response.Results);
        response.Results[0].Value.Datatype = 15; // ByteString
        response.Results[0].Value.Value.ByteString.Length = kLength;
        response.Results[0].Value.Value.ByteString.Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(kLength));
        // A factor other than the request's 7, so that the written bytes cannot pass for the
        // response.
        for (OpcUa_Int32 i = 0; i < kLength; i++)
            response.Results[0].Value.Value.ByteString.Data[i] = static_cast<OpcUa_Byte>(i * 3);
        self.respond(request.requestId, &OpcUa_ReadResponse_EncodeableType, &response);
        OpcUa_ReadResponse_Clear(&response);
    });
    ASSERT_EQ(connect(server.url()), OpcUa_Good);

    Bytes payload(kLength);
    for (OpcUa_Int32 i = 0; i < kLength; i++)
        payload[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i * 7);
    OpcUa_WriteValue value;
    OpcUa_WriteValue_Initialize(&value);
    value.NodeId.Identifier.Numeric = 2258;
    value.AttributeId = 13;
    value.Value.Value.Datatype = 15;
    value.Value.Value.Value.ByteString = byteStringOver(payload);
    OpcUa_RequestHeader header = requestHeader(1);
    OpcUa_ResponseHeader responseHeader;
    OpcUa_Int32 noOfResults = 0;
    OpcUa_StatusCode* pResults = nullptr;
    OpcUa_Int32 noOfDiagnostics = 0;
    OpcUa_DiagnosticInfo* pDiagnostics = nullptr;
    ASSERT_EQ(OpcUa_ClientApi_Write(m_channel, &header, 1, &value, &responseHeader, &noOfResults, &pResults,
                                    &noOfDiagnostics, &pDiagnostics),
              OpcUa_Good);
    OpcUa_ResponseHeader_Clear(&responseHeader);
    EXPECT_EQ(writtenLength.load(), kLength);
    EXPECT_TRUE(writtenIntact.load());
    const std::vector<ClientChunk> messages = ofType(server.chunks(), "MSG");
    // 100000 bytes need at least 13 chunks of 8192, as 12 of them hold 98304 even without headers.
    // Asking for more than 10 leaves a margin, and back() below needs at least one.
    ASSERT_GT(messages.size(), 10u);
    // Stops before the last chunk, which alone is marked final; the others are marked as continued
    // and share its request id.
    for (std::size_t i = 0; i + 1 < messages.size(); i++)
    {
        EXPECT_EQ(messages[i].chunkType, 'C');
        // raw is the whole chunk, so the limit holds with the headers counted in.
        EXPECT_LE(messages[i].raw.size(), 8192u);
        EXPECT_EQ(messages[i].requestId, messages.back().requestId);
    }
    EXPECT_EQ(messages.back().chunkType, 'F');

    OpcUa_ReadValueId node = currentTimeNode();
    OpcUa_DataValue* pValues = nullptr;
    ASSERT_EQ(OpcUa_ClientApi_Read(m_channel, &header, 0, OpcUa_TimestampsToReturn_Both, 1, &node, &responseHeader,
                                   &noOfResults, &pValues, &noOfDiagnostics, &pDiagnostics),
              OpcUa_Good);
    ASSERT_EQ(noOfResults, 1);
    // A reference into pValues, valid until clearArray below. Within this test the name hides the
    // fixture's read().
    const OpcUa_ByteString& read = pValues[0].Value.Value.ByteString;
    ASSERT_EQ(read.Length, kLength);
    bool intact = true;
    for (OpcUa_Int32 i = 0; i < kLength; i++)
        intact = intact && read.Data[i] == static_cast<OpcUa_Byte>(i * 3);
    EXPECT_TRUE(intact);
    clearArray(pValues, noOfResults, OpcUa_DataValue_Clear);
    OpcUa_ResponseHeader_Clear(&responseHeader);
}

// A server picks the size of its chunks, down to the smallest legal
// buffer (8192 bytes) whatever the client's receive buffer: a response
// whose body (type id and message, without headers, padding or
// signatures) is the 16 MiB the Hello states arrives whole in 8 KB chunks,
// and one byte more fails its request with BadTcpMessageTooLarge.
TEST_F(ConnectionTest, ResponsesOfSmallChunksAreHeldToTheHellosMessageSizeByTheirBody)
{
    // 16777216 is 16 * 1024 * 1024, the exact limit, and the last case is one byte above it.
    // 3000000 lies well below but already takes more than 366 chunks.
    const struct
    {
        std::size_t body;
        OpcUa_StatusCode expected;
    } cases[] = {{3000000, OpcUa_Good}, {16777216, OpcUa_Good}, {16777217, OpcUa_BadTcpMessageTooLarge}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.body);
        FakeServer::Options options;
        options.chunkSize = 8192;
        FakeServer server(options);
        server.onRequest([&entry](FakeServer& self, const ClientRequest& request) {
            OpcUa_ReadResponse response;
            OpcUa_ReadResponse_Initialize(&response);
            // The cast relies on the request structures of the stack having their RequestHeader as
            // the first member.
            response.ResponseHeader.RequestHandle = static_cast<OpcUa_RequestHeader*>(request.object)->RequestHandle;
            response.NoOfResults = 1;
            response.Results = static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue)));
            OpcUa_DataValue_Initialize(response.Results);
            response.Results[0].Value.Datatype = OpcUaType_ByteString;
            OpcUa_ByteString& value = response.Results[0].Value.Value.ByteString;
            // The value fills what the rest of the message leaves of the body.
            std::size_t rest = 0;
            // With the length at 0 the encoder reports the size of everything but the value's
            // bytes. The length field takes four bytes whatever it says, so that size stays right
            // once the value is filled in.
            value.Length = 0;
            ::encodeMessage(&response, &OpcUa_ReadResponse_EncodeableType, &rest);
            // If the rest took 100 bytes, the value for the 16777216 case would have 16777116, and
            // the body comes out at exactly the size wanted.
            value.Length = static_cast<OpcUa_Int32>(entry.body - rest);
            value.Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(static_cast<OpcUa_UInt32>(value.Length)));
            std::memset(value.Data, 0x4B, static_cast<std::size_t>(value.Length));
            self.respond(request.requestId, &OpcUa_ReadResponse_EncodeableType, &response);
            OpcUa_ReadResponse_Clear(&response);
        });
        ASSERT_EQ(connect(server.url()), OpcUa_Good);
        // Each answer is some 2,048 chunks that the server encodes and the
        // client decodes: under ThreadSanitizer on a busy machine that takes
        // longer than the usual hint.
        constexpr OpcUa_UInt32 kLargeReadHint = 12 * kTimeoutHint;
        // The hint is 12 * 10000 ms, two minutes. The limit is met while the response is received,
        // so its status is the result of the Read itself.
        EXPECT_EQ(read(1, nullptr, kLargeReadHint), entry.expected);
        // A second response of the same size shows that the limit is held per message: at 16 MiB a
        // count carried over from the first would refuse this one.
        if (entry.expected == OpcUa_Good)
            EXPECT_EQ(read(2, nullptr, kLargeReadHint), OpcUa_Good) << "the channel goes on";
    }
}

// The server stops reading, a Write larger than the sockets hold and then a Read are started, and
// the server reads again. Both must arrive whole and in that order.
TEST_F(ConnectionTest, ARequestTheSocketCannotTakeAtOnceWaitsInTheQueueAndArrivesWhole)
{
    // More than the sockets of both ends hold while the server reads
    // nothing: the chunks the socket refuses wait on the channel and follow
    // once it takes them again, in order.
    FakeServer server;
    // 14 MiB. The largest index times 11 in the pattern below is about 161 million and stays
    // within a 32-bit int.
    const OpcUa_Int32 kLength = 14 * 1024 * 1024;
    std::atomic<bool> intact{false};
    server.onRequest([&](FakeServer& self, const ClientRequest& request) {
        if (request.type->TypeId != OpcUa_WriteRequest_EncodeableType.TypeId)
        {
            self.respondGood(request);
            return;
        }
        auto* pWrite = static_cast<OpcUa_WriteRequest*>(request.object);
        const OpcUa_ByteString& value = pWrite->NodesToWrite[0].Value.Value.Value.ByteString;
        bool same = value.Length == kLength;
        // i / 65536 adds one for each 64 KiB, so equal places in neighbouring blocks differ: i = 0
        // gives 0 and i = 65536 gives 1. Blocks put together in the wrong order would show. The
        // loop is skipped when the length is wrong and stops at the first difference.
        for (OpcUa_Int32 i = 0; same && i < value.Length; i++)
            same = value.Data[i] == static_cast<OpcUa_Byte>(i * 11 + i / 65536);
        intact = same;
        self.respondGood(request);
    });
    ASSERT_EQ(connect(server.url()), OpcUa_Good);
    // Paused after the connect, which needs the server to read the Hello and the open.
    server.pauseReading(true);

    Bytes payload(static_cast<std::size_t>(kLength));
    for (OpcUa_Int32 i = 0; i < kLength; i++)
        payload[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i * 11 + i / 65536);
    OpcUa_WriteValue value;
    OpcUa_WriteValue_Initialize(&value);
    value.NodeId.Identifier.Numeric = 2258;
    value.AttributeId = 13;
    value.Value.Value.Datatype = OpcUaType_ByteString;
    value.Value.Value.Value.ByteString = byteStringOver(payload);
    // A minute for each request, because the time spent waiting in the queue counts against the
    // hint too.
    OpcUa_RequestHeader header = requestHeader(1, 60000);
    ASSERT_EQ(OpcUa_ClientApi_BeginWrite(m_channel, &header, 1, &value, Responses::callback, &m_responses),
              OpcUa_Good);
    // The trace shows that the socket did refuse a buffer. Without that the queue would not have
    // been used and the checks below would say nothing about it.
    EXPECT_TRUE(traced("storing buffer")) << "the socket took the whole message";
    // A request sent meanwhile goes behind it.
    ASSERT_EQ(beginRead(2, 60000, &m_responses), OpcUa_Good);
    server.pauseReading(false);

    ASSERT_TRUE(m_responses.waitForCount(2, std::chrono::milliseconds(60000)));
    // The recorder keeps the order of arrival: the Write's response first, then that of the Read
    // queued behind it.
    EXPECT_EQ(m_responses.at(0).status, OpcUa_Good);
    EXPECT_EQ(m_responses.at(0).type->TypeId, OpcUa_WriteResponse_EncodeableType.TypeId);
    EXPECT_EQ(m_responses.at(1).status, OpcUa_Good);
    EXPECT_EQ(m_responses.at(1).type->TypeId, OpcUa_ReadResponse_EncodeableType.TypeId);
    EXPECT_TRUE(intact.load());
}

// Two requests go unanswered, one with a hint of 5000 ms and one with 0. The first ends with
// BadTimeout; the second stays pending until the disconnect ends it with BadDisconnect.
TEST_F(ConnectionTest, TimeoutHintEndsASilentRequestAndZeroWaitsUntilDisconnect)
{
    FakeServer server;
    // 0 stands for not seen yet; the ids of a connection start at 1 with the open, so no service
    // request has it.
    std::atomic<OpcUa_UInt32> lateRequestId{0};
    // Answers nothing. It notes the id of the request with handle 1, so that the test can answer
    // it after its time-out.
    server.onRequest([&](FakeServer&, const ClientRequest& request) {
        if (static_cast<OpcUa_RequestHeader*>(request.object)->RequestHandle == 1)
            lateRequestId = request.requestId;
    });
    ASSERT_EQ(connect(server.url()), OpcUa_Good);

    // Taken before the request is sent, so the span measured below includes the whole of the
    // time-out.
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(beginRead(1, 5000, &m_responses), OpcUa_Good);
    ASSERT_EQ(beginRead(2, 0, &m_responses), OpcUa_Good);
    ASSERT_TRUE(m_responses.waitForCount(1));
    EXPECT_EQ(m_responses.at(0).status, OpcUa_BadTimeout);
    EXPECT_EQ(m_responses.at(0).object, nullptr);
    // The bound is one-sided: the request may end later than its hint, but not earlier by more
    // than kTickSlack.
    EXPECT_GE(m_responses.at(0).at - start, std::chrono::milliseconds(5000) - kTickSlack);

    // An answer after the time-out reaches nobody; the request without a
    // time-out outlives two more watchdog rounds.
    ASSERT_NE(lateRequestId.load(), 0u);
    OpcUa_ReadResponse late;
    OpcUa_ReadResponse_Initialize(&late);
    server.respond(lateRequestId, &OpcUa_ReadResponse_EncodeableType, &late);
    // Waits the full 2500 ms for a second response and expects none. One would mean that the late
    // answer was delivered or that the request without a time-out was ended.
    EXPECT_FALSE(m_responses.waitForCount(2, std::chrono::milliseconds(2500)));

    ASSERT_EQ(OpcUa_Channel_Disconnect(m_channel), OpcUa_Good);
    ASSERT_TRUE(m_responses.waitForCount(2));
    EXPECT_EQ(m_responses.at(1).status, OpcUa_BadDisconnect);
    EXPECT_TRUE(closedOnce(server));
}

TEST_F(ConnectionTest, CallbacksMayStartTheNextRequest)
{
    // A completion runs with no lock of the connection held: a callback that
    // sends again (as a publish loop does) must not stall the connection.
    FakeServer server;
    ASSERT_EQ(connect(server.url()), OpcUa_Good);
    // remaining counts completions: the test sends the first Read, and the callbacks send again at
    // 4, 3, 2 and 1, so five Reads are sent by the time it is 0.
    struct Chain
    {
        ConnectionTest* test;
        std::atomic<int> remaining{5};
        Responses done;
    } chain;
    chain.test = this;
    // A named static function, as the callback has to pass itself to the next BeginRead and a
    // lambda has no name for itself.
    struct Again
    {
        static OpcUa_StatusCode callback(OpcUa_Channel hChannel, OpcUa_Void* pResponse, OpcUa_EncodeableType* pType,
                                         OpcUa_Void* pData, OpcUa_StatusCode uStatus)
        {
            auto* pChain = static_cast<Chain*>(pData);
            // The response is the callback's to free, and its contents are not needed for the next
            // step.
            OpcUa_EncodeableObject_Delete(pType, &pResponse);
            // A failed completion stops the chain without counting down, so remaining stays above
            // 0 and the check at the end fails along with the status.
            if (OpcUa_IsGood(uStatus) && --pChain->remaining > 0)
            {
                OpcUa_RequestHeader header = requestHeader(3);
                OpcUa_ReadValueId node = currentTimeNode();
                uStatus = OpcUa_ClientApi_BeginRead(hChannel, &header, 0, OpcUa_TimestampsToReturn_Both, 1, &node,
                                                    callback, pData);
                // When the next send fails, no further callback will come. The error then falls
                // through to the recorder, so the test sees the status instead of waiting in vain.
                if (OpcUa_IsGood(uStatus))
                    return OpcUa_Good;
            }
            // Recorded without the object, which is already deleted; the recorder would free it a
            // second time.
            return Responses::callback(hChannel, nullptr, nullptr, &pChain->done, uStatus);
        }
    };
    OpcUa_RequestHeader header = requestHeader(3);
    OpcUa_ReadValueId node = currentTimeNode();
    ASSERT_EQ(OpcUa_ClientApi_BeginRead(m_channel, &header, 0, OpcUa_TimestampsToReturn_Both, 1, &node,
                                        Again::callback, &chain),
              OpcUa_Good);
    ASSERT_TRUE(chain.done.waitForCount(1));
    EXPECT_EQ(chain.done.at(0).status, OpcUa_Good);
    EXPECT_EQ(chain.remaining.load(), 0);
    EXPECT_EQ(server.count("MSG"), 5u);
    // Ends the connection while chain and the server, both locals of this test, still exist.
    OpcUa_Channel_Disconnect(m_channel);
}

// Every open request gets exactly one callback, whether the connection ends through Disconnect or
// through deleting the channel.
TEST_F(ConnectionTest, DisconnectAndDeleteCompleteEveryPendingRequestOnce)
{
    FakeServer server;
    // An empty handler is not the same as none: it leaves the requests pending, whereas without a
    // handler the server answers them itself, as the first test relies on.
    server.onRequest([](FakeServer&, const ClientRequest&) {});
    ASSERT_EQ(connect(server.url()), OpcUa_Good);
    for (OpcUa_UInt32 handle = 1; handle <= 3; handle++)
        ASSERT_EQ(beginRead(handle, 0, &m_responses), OpcUa_Good);
    ASSERT_EQ(OpcUa_Channel_Disconnect(m_channel), OpcUa_Good);
    ASSERT_TRUE(m_responses.waitForCount(3));
    for (std::size_t i = 0; i < 3; i++)
        EXPECT_EQ(m_responses.at(i).status, OpcUa_BadDisconnect);
    EXPECT_TRUE(closedOnce(server));

    // Connected again, requests still open when the channel goes.
    ASSERT_EQ(connect(server.url()), OpcUa_Good);
    for (OpcUa_UInt32 handle = 4; handle <= 5; handle++)
        ASSERT_EQ(beginRead(handle, 0, &m_responses), OpcUa_Good);
    OpcUa_Channel_Delete(&m_channel);
    // Checked without a wait: the two requests must have been completed by the time Delete
    // returns. The three from the first connection are still in the recorder, which makes five.
    EXPECT_EQ(m_responses.size(), 5u);
    for (std::size_t i = 3; i < 5; i++)
        EXPECT_EQ(m_responses.at(i).status, OpcUa_BadDisconnect);
}

TEST_F(ConnectionTest, ALostConnectionEndsThePendingRequestsAndIsReportedOnce)
{
    FakeServer server;
    // Drops the connection as soon as the request has arrived, so that the loss finds it pending.
    server.onRequest([](FakeServer& self, const ClientRequest&) { self.closeConnection(); });
    ASSERT_EQ(connect(server.url()), OpcUa_Good);
    ASSERT_EQ(beginRead(1, 0, &m_responses), OpcUa_Good);
    ASSERT_TRUE(m_responses.waitForCount(1));
    EXPECT_EQ(m_responses.at(0).status, OpcUa_BadDisconnect);
    ChannelEvents::Event event{};
    ASSERT_TRUE(m_events.waitFor(eOpcUa_Channel_Event_Disconnected, &event));
    // Reported as the loss it is.
    EXPECT_TRUE(OpcUa_IsBad(event.status));
    // Leaves time for a second report, which the count would otherwise be too early to see.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_events.count(eOpcUa_Channel_Event_Disconnected), 1);
    // Later calls are told the connection is gone, not that they came at a
    // wrong moment.
    EXPECT_EQ(read(2), OpcUa_BadConnectionClosed);
}

// A connection lost while a large request is sent: a relay before the
// server resets it, closes it, or sends an Error message and closes it as
// the request's chunks pass. Whichever side of the client finds the loss,
// the send or the receive, the application has heard of it when the
// request ends, and hears of it once; the request the server holds ends
// with the loss as well, and later calls fail with BadConnectionClosed. A
// few rounds each, as which side comes first varies.
TEST_F(ConnectionTest, AConnectionLostWhileARequestIsSentIsReportedOnceBeforeTheRequestEnds)
{
    const std::string marker = "kelvo: cut the connection here";
    // The marker comes first and 8 MiB of zeros follow, so the relay meets it near the start of
    // the Write, with most of the request still to be sent.
    std::string value = marker + std::string(8 * 1024 * 1024, '\0');
    // m_events belongs to the fixture and collects the reports of all nine rounds, so each round
    // expects one more than the last.
    int losses = 0;
    using Cut = CuttingRelay::Cut;
    for (const Cut cut : {Cut::Reset, Cut::Close, Cut::Error}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::to_string(int(cut)) + " " + std::to_string(round));
            FakeServer server;
            // Reads are held; the Write never arrives whole.
            server.onRequest([](FakeServer&, const ClientRequest&) {});
            const std::string url = server.url();
            // The port follows the last colon of the URL; an earlier colon ends the scheme, hence
            // rfind. stoi stops at the first character that is not a digit.
            const CuttingRelay relay(std::uint16_t(std::stoi(url.substr(url.rfind(':') + 1))), marker, cut);
            ASSERT_EQ(connect(relay.url()), OpcUa_Good);
            // A recorder for this round alone, so that its count starts at 0.
            Responses held;
            ASSERT_EQ(beginRead(1, 0, &held), OpcUa_Good);
            // The Read must have reached the server before the Write starts; otherwise it would
            // not be certain that the loss meets a request the server holds.
            ASSERT_TRUE(server.waitFor([](const std::vector<ClientChunk>& chunks) { return ofType(chunks, "MSG").size() == 1; }));

            OpcUa_RequestHeader header = requestHeader(2);
            OpcUa_WriteValue node;
            OpcUa_WriteValue_Initialize(&node);
            node.NodeId.Identifier.Numeric = 2258;
            node.AttributeId = 13;
            node.Value.Value.Datatype = OpcUaType_ByteString;
            // Borrowed from value, which serves all rounds; the node must not be cleared.
            node.Value.Value.Value.ByteString.Data = reinterpret_cast<OpcUa_Byte*>(&value[0]);
            node.Value.Value.Value.ByteString.Length = OpcUa_Int32(value.size());
            OpcUa_ResponseHeader responseHeader;
            OpcUa_ResponseHeader_Initialize(&responseHeader);
            OpcUa_Int32 noOfResults = 0;
            OpcUa_StatusCode* pResults = nullptr;
            OpcUa_Int32 noOfDiagnostics = 0;
            OpcUa_DiagnosticInfo* pDiagnostics = nullptr;
            const OpcUa_StatusCode written = OpcUa_ClientApi_Write(m_channel, &header, 1, &node, &responseHeader,
                                                                   &noOfResults, &pResults, &noOfDiagnostics,
                                                                   &pDiagnostics);
            // Read without waiting, as the order is the point: the loss has to be reported before
            // the Write returns, not some time after.
            EXPECT_EQ(m_events.count(eOpcUa_Channel_Event_Disconnected), ++losses) << "when the Write returned";
            OpcUa_ResponseHeader_Clear(&responseHeader);
            // The results are plain status codes with nothing inside to clear, so freeing the
            // array is enough.
            OpcUa_Memory_Free(pResults);
            clearArray(pDiagnostics, noOfDiagnostics, OpcUa_DiagnosticInfo_Clear);
            // Any Bad status will do, because the code depends on which side of the client met the
            // loss first.
            EXPECT_TRUE(OpcUa_IsBad(written)) << std::hex << written;
            EXPECT_EQ(relay.cuts(), 1);

            ASSERT_TRUE(held.waitForCount(1));
            EXPECT_TRUE(OpcUa_IsBad(held.at(0).status)) << std::hex << held.at(0).status;
            EXPECT_EQ(read(3), OpcUa_BadConnectionClosed);
        }
    }
    // A report that came twice would be here by now.
    EXPECT_EQ(m_events.count(eOpcUa_Channel_Event_Disconnected), losses);
}

// Some servers answer a response too large for the client with an Error
// message and close the connection; with or without the close, the
// pending request ends with the Error's status, the loss is reported once
// and every later call fails with BadConnectionClosed. An Error message
// whose status is not Bad ends them all the same, with the transport's.
TEST_F(ConnectionTest, AnErrorMessageEndsThePendingRequestsWithItsStatusAndTheConnection)
{
    // What the server puts in the Error message and what the application hears. A Bad status is
    // passed on as it is; Good cannot explain a failure and is replaced by BadCommunicationError.
    const struct
    {
        OpcUa_StatusCode sent;
        OpcUa_StatusCode heard;
    } statuses[] = {
        {OpcUa_BadTcpMessageTooLarge, OpcUa_BadTcpMessageTooLarge},
        {OpcUa_Good, OpcUa_BadCommunicationError},
    };
    int losses = 0;
    for (const auto& status : statuses) {
        for (const bool close : {false, true}) {
            SCOPED_TRACE(std::string(close ? "Error and close" : "Error") + " of status "
                         + std::to_string(status.sent));
            FakeServer server;
            // status is captured by reference, which holds because the server, and the handler
            // with it, ends within the same turn of the loop.
            server.onRequest([close, &status](FakeServer& self, const ClientRequest&) {
                const std::string reason = "The response is larger than the client's MaxMessageSize.";
                self.sendRaw(error(status.sent, &reason));
                if (close)
                    self.closeConnection();
            });
            ASSERT_EQ(connect(server.url()), OpcUa_Good);
            Responses responses;
            ASSERT_EQ(beginRead(1, 0, &responses), OpcUa_Good);
            ASSERT_TRUE(responses.waitForCount(1));
            EXPECT_EQ(responses.at(0).status, status.heard);
            ChannelEvents::Event event{};
            // Waits for the loss of this round by its number, 1 to 4, since the earlier ones are
            // still in the recorder.
            ASSERT_TRUE(m_events.waitFor(eOpcUa_Channel_Event_Disconnected, &event, ++losses));
            EXPECT_EQ(event.status, status.heard);
            EXPECT_EQ(read(2), OpcUa_BadConnectionClosed);
        }
    }
    EXPECT_EQ(m_events.count(eOpcUa_Channel_Event_Disconnected), losses);
}

// An abort chunk ends one request and leaves the connection in use, unlike the broken chunks
// further down, which cost the connection.
TEST_F(ConnectionTest, AnAbortChunkEndsItsRequestWithTheErrorItCarries)
{
    FakeServer server;
    server.onRequest([](FakeServer& self, const ClientRequest& request) {
        // Half a response, then the abort.
        std::string partial = std::string(8, '\x01');
        self.sendRaw(self.messageChunk('C', request.requestId, partial));
        std::string abort;
        // The body of an abort is a status followed by a string: four bytes of length, here 5, and
        // the five letters of the reason.
        appendUInt32(abort, OpcUa_BadResponseTooLarge);
        appendUInt32(abort, 5);
        abort += "large";
        self.sendRaw(self.messageChunk('A', request.requestId, abort));
    });
    ASSERT_EQ(connect(server.url()), OpcUa_Good);
    EXPECT_EQ(read(1), OpcUa_BadResponseTooLarge);
    // The connection goes on.
    server.onRequest(nullptr);
    EXPECT_EQ(read(2), OpcUa_Good);
}

// What a broken server answers a Read with; each fails the connection.
struct BrokenChunk
{
    // Becomes the last part of the test's name, so it must be unique in its list and made of
    // characters googletest accepts in names.
    const char* name;
    // Builds the raw bytes to send. body is a correctly encoded ReadResponse, so that what is
    // wrong lies in the chunks around it.
    std::function<std::string(FakeServer&, const ClientRequest&, const std::string& body)> chunk;
    // Expected twice, as the status of the pending request and as that of the Disconnected event.
    OpcUa_StatusCode expected;
};

class BrokenChunkTest : public ConnectionTest, public ::testing::WithParamInterface<BrokenChunk>
{
};

TEST_P(BrokenChunkTest, AChunkThatFailsItsChecksEndsItsRequestAndTheConnection)
{
    FakeServer server;
    server.onRequest([](FakeServer& self, const ClientRequest& request) {
        OpcUa_ReadResponse response;
        OpcUa_ReadResponse_Initialize(&response);
        const std::string body = encodeMessage(&OpcUa_ReadResponse_EncodeableType, &response);
        // GetParam is a static member, so the lambda can call it without capturing the test.
        self.sendRaw(GetParam().chunk(self, request, body));
    });
    ASSERT_EQ(connect(server.url()), OpcUa_Good);
    ASSERT_EQ(beginRead(1, 0, &m_responses), OpcUa_Good);
    ASSERT_TRUE(m_responses.waitForCount(1));
    EXPECT_EQ(m_responses.at(0).status, GetParam().expected);
    ChannelEvents::Event event{};
    ASSERT_TRUE(m_events.waitFor(eOpcUa_Channel_Event_Disconnected, &event));
    EXPECT_EQ(event.status, GetParam().expected);
    EXPECT_EQ(read(2), OpcUa_BadConnectionClosed);
}

INSTANTIATE_TEST_SUITE_P(
    Broken,
    BrokenChunkTest,
    ::testing::Values(
        BrokenChunk{"ReplayedSequenceNumber",
                    [](FakeServer& self, const ClientRequest& request, const std::string& body) {
                        // The open's answer carried sequence number 1.
                        return self.messageChunk('F', request.requestId, body, 0, 1);
                    },
                    OpcUa_BadSecurityChecksFailed},
        BrokenChunk{"UnknownToken",
                    [](FakeServer& self, const ClientRequest& request, const std::string& body) {
                        // The open's answer gave out token 1 and there has been no renewal, so 99
                        // names a token this channel does not have.
                        return self.messageChunk('F', request.requestId, body, 99);
                    },
                    OpcUa_BadSecureChannelTokenUnknown},
        BrokenChunk{"OtherChannel",
                    [](FakeServer& self, const ClientRequest& request, const std::string& body) {
                        std::string chunk = self.messageChunk('F', request.requestId, body);
                        // Offset 8 is the low byte of the channel id, behind three bytes of
                        // message type, one of chunk type and four of size. Flipping its lowest
                        // bit turns channel 7 into 6.
                        chunk[8] ^= 0x01;
                        return chunk;
                    },
                    OpcUa_BadSecureChannelIdInvalid},
        BrokenChunk{"SecondChunkForAnotherRequest",
                    [](FakeServer& self, const ClientRequest& request, const std::string& body) {
                        // The body is cut after four bytes: the first chunk opens a message for
                        // the right request, and the second claims to finish it under the next id.
                        const std::string first = self.messageChunk('C', request.requestId, body.substr(0, 4));
                        return first + self.messageChunk('F', request.requestId + 1, body.substr(4));
                    },
                    OpcUa_BadRequestHeaderInvalid}),
    [](const ::testing::TestParamInfo<BrokenChunk>& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, AResponseForNoPendingRequestIsDropped)
{
    FakeServer server;
    // The stray response goes first, so the client has to get past it to reach the real one. The
    // handles 1000 and 7 tell which of the two the Read was given.
    server.onRequest([](FakeServer& self, const ClientRequest& request) {
        OpcUa_ReadResponse response;
        OpcUa_ReadResponse_Initialize(&response);
        response.ResponseHeader.RequestHandle = 1000;
        self.respond(request.requestId + 100, &OpcUa_ReadResponse_EncodeableType, &response);
        response.ResponseHeader.RequestHandle = 7;
        self.respond(request.requestId, &OpcUa_ReadResponse_EncodeableType, &response);
    });
    ASSERT_EQ(connect(server.url()), OpcUa_Good);
    OpcUa_ResponseHeader header;
    ASSERT_EQ(read(7, &header), OpcUa_Good);
    EXPECT_EQ(header.RequestHandle, 7u);
    // The trace shows that the stray response did reach the client and was turned away there.
    EXPECT_TRUE(traced("Unknown response with id")) << trace();
    EXPECT_EQ(m_events.count(eOpcUa_Channel_Event_Disconnected), 0);
}

TEST_F(ConnectionTest, TheTokenIsRenewedAtThreeQuartersOfItsLifetimeAndUsedAtOnce)
{
    FakeServer::Options options;
    // The lifetime the server grants, 2000 ms, sets the renewal at 1500 ms.
    options.revisedLifetime = 2000;
    FakeServer server(options);
    OpcUa_Channel_SecurityToken* pToken = nullptr;
    ASSERT_EQ(connect(server.url(), 2000, &pToken), OpcUa_Good);
    ASSERT_NE(pToken, nullptr);
    ASSERT_EQ(pToken->eTokenType, OpcUa_Channel_SecurityTokenType_UaTcp);
    EXPECT_EQ(pToken->Token.TcpToken->TokenId, 1u);
    EXPECT_EQ(pToken->Token.TcpToken->ChannelId, 7u);
    EXPECT_EQ(pToken->Token.TcpToken->RevisedLifetime, 2000u);
    // The record is the connection's own and changes with the renewal: read
    // it before, and from then on ask the connection, under its locks.
    OpcUa_UInt32 uTokenId = 0;
    EXPECT_EQ(OpcUa_SecureConnection_GetCurrentTokenId(m_channel->SecureConnection, &uTokenId), OpcUa_Good);

    ChannelEvents::Event renewed{};
    ASSERT_TRUE(m_events.waitFor(eOpcUa_Channel_Event_SecurityTokenRenewed, &renewed));
    EXPECT_EQ(renewed.status, OpcUa_Good);
    EXPECT_EQ(renewed.tokenId, 2u);
    const std::vector<ClientChunk> opens = ofType(server.chunks(), "OPN");
    // At least two: the timer keeps running, and another renewal may have arrived before the copy
    // was taken.
    ASSERT_GE(opens.size(), 2u);
    // Three quarters of 2000 ms are 1500. Both times are the server's, less kTickSlack.
    EXPECT_GE(opens[1].received - opens[0].received, std::chrono::milliseconds(1500) - kTickSlack);
    // A renewal names the existing channel, where the first open carried the id 0.
    EXPECT_EQ(opens[1].channelId, 7u);
    OpcUa_EncodeableType* pType = nullptr;
    OpcUa_OpenSecureChannelRequest* pRenew = openRequest(opens[1], &pType);
    ASSERT_NE(pRenew, nullptr);
    EXPECT_EQ(pRenew->RequestType, OpcUa_SecurityTokenRequestType_Renew);
    EXPECT_EQ(pRenew->RequestedLifetime, 2000u);
    OpcUa_EncodeableObject_Delete(pType, reinterpret_cast<void**>(&pRenew));

    ASSERT_EQ(read(1), OpcUa_Good);
    const std::vector<ClientChunk> messages = ofType(server.chunks(), "MSG");
    ASSERT_FALSE(messages.empty());
    // 2 or above, since one more renewal may have come in between; 1 would mean that the message
    // still went out under the old token.
    EXPECT_GE(messages.back().tokenId, 2u);
    // The timer goes on renewing.
    EXPECT_TRUE(m_events.waitFor(eOpcUa_Channel_Event_SecurityTokenRenewed, nullptr, 2));
    OpcUa_Channel_Disconnect(m_channel);
}

TEST_F(ConnectionTest, ARenewalWithoutAnswerIsReportedAndTriedAgain)
{
    FakeServer::Options options;
    options.revisedLifetime = 2000;
    FakeServer server(options);
    server.onOpen([](FakeServer& self, const ClientChunk& chunk) {
        // Only the first open is answered.
        if (chunk.channelId == 0)
            self.answerOpen(chunk);
    });
    // A Renew waits half the lifetime asked for: 1000 ms.
    ASSERT_EQ(connect(server.url(), 2000), OpcUa_Good);
    // The synchronous connect reports nothing: this is the renewal.
    ChannelEvents::Event failed{};
    // A failed renewal comes as a Connected event with a Bad status, so an application cannot take
    // that event alone as success.
    ASSERT_TRUE(m_events.waitFor(eOpcUa_Channel_Event_Connected, &failed));
    EXPECT_EQ(failed.status, OpcUa_BadTimeout);
    EXPECT_TRUE(server.waitFor([](const std::vector<ClientChunk>& chunks) {
        int opens = 0;
        for (const ClientChunk& chunk : chunks)
            opens += chunk.messageType == "OPN" ? 1 : 0;
        // Three opens are the first one, the renewal that timed out and at least one further
        // attempt.
        return opens >= 3;
    }));
    // The channel still works on its first token meanwhile.
    EXPECT_EQ(read(1), OpcUa_Good);
    // Stops the attempts to renew while the server still exists.
    OpcUa_Channel_Disconnect(m_channel);
}

// Answers to the open that fail it.
struct BrokenOpen
{
    const char* name;
    // Returns the raw answer to the open, or an empty string when there is nothing to send.
    std::function<std::string(FakeServer&, const ClientChunk&)> answer;
    OpcUa_StatusCode expected;
};

class BrokenOpenTest : public ConnectionTest, public ::testing::WithParamInterface<BrokenOpen>
{
};

// Each case spoils the answer to the open in one way. The synchronous connect must return the
// reason, report no event and leave the channel unconnected.
TEST_P(BrokenOpenTest, TheConnectFailsWithTheReason)
{
    FakeServer server;
    server.onOpen([](FakeServer& self, const ClientChunk& chunk) { self.sendRaw(GetParam().answer(self, chunk)); });
    EXPECT_EQ(connect(server.url()), GetParam().expected);
    EXPECT_EQ(m_events.count(eOpcUa_Channel_Event_Connected), 0);
    // The channel never got as far as being connected, so this is BadInvalidState and not the
    // BadConnectionClosed of a lost connection.
    EXPECT_EQ(read(1), OpcUa_BadInvalidState);
}

// The encoded body of a ServiceFault with the given result, ready to be put into an open chunk in
// place of the real response.
std::string faultBody(OpcUa_StatusCode uResult)
{
    OpcUa_ServiceFault fault;
    OpcUa_ServiceFault_Initialize(&fault);
    fault.ResponseHeader.ServiceResult = uResult;
    return encodeMessage(&OpcUa_ServiceFault_EncodeableType, &fault);
}

INSTANTIATE_TEST_SUITE_P(
    Broken,
    BrokenOpenTest,
    ::testing::Values(
        BrokenOpen{"FaultWithGoodResult",
                   [](FakeServer& self, const ClientChunk& chunk) {
                       // A fault is a failure even when its result says Good. Handing that result
                       // on would make the connect look successful, so it becomes
                       // BadUnexpectedError.
                       return self.openChunk(chunk.requestId, OpcUa_SecurityPolicy_None, nullptr, nullptr,
                                             faultBody(OpcUa_Good));
                   },
                   OpcUa_BadUnexpectedError},
        BrokenOpen{"FaultWithItsResult",
                   [](FakeServer& self, const ClientChunk& chunk) {
                       return self.openChunk(chunk.requestId, OpcUa_SecurityPolicy_None, nullptr, nullptr,
                                             faultBody(OpcUa_BadSecurityPolicyRejected));
                   },
                   OpcUa_BadSecurityPolicyRejected},
        BrokenOpen{"TwoChunks",
                   [](FakeServer& self, const ClientChunk& chunk) {
                       const std::string body = faultBody(OpcUa_BadSecurityPolicyRejected);
                       // Marked as continued and sent alone: the client refuses an open answer in
                       // several chunks at the first one, without waiting for the rest.
                       return self.openChunk(chunk.requestId, OpcUa_SecurityPolicy_None, nullptr, nullptr,
                                             body.substr(0, 4), 'C');
                   },
                   OpcUa_BadNotSupported},
        BrokenOpen{"AnswerToAnotherRequest",
                   [](FakeServer& self, const ClientChunk& chunk) {
                       // The body is the same as in the case before the last, but the id is one
                       // too high, so the fault's own result must not come out.
                       return self.openChunk(chunk.requestId + 1, OpcUa_SecurityPolicy_None, nullptr, nullptr,
                                             faultBody(OpcUa_BadSecurityPolicyRejected));
                   },
                   OpcUa_BadUnknownResponse},
        BrokenOpen{"ResponseOfAnotherType",
                   [](FakeServer& self, const ClientChunk& chunk) {
                       OpcUa_ReadResponse response;
                       OpcUa_ReadResponse_Initialize(&response);
                       // The id is right and the message decodes; its type alone makes it no
                       // answer to an open.
                       return self.openChunk(chunk.requestId, OpcUa_SecurityPolicy_None, nullptr, nullptr,
                                             encodeMessage(&OpcUa_ReadResponse_EncodeableType, &response));
                   },
                   OpcUa_BadUnknownResponse},
        BrokenOpen{"ConnectionClosed",
                   [](FakeServer& self, const ClientChunk&) {
                       self.closeConnection();
                       return std::string();
                   },
                   OpcUa_BadConnectionClosed}),
    [](const ::testing::TestParamInfo<BrokenOpen>& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, ASilentServerTimesTheConnectOut)
{
    FakeServer server;
    server.onOpen([](FakeServer&, const ClientChunk&) {});
    OpcUa_Channel_SecurityToken* pToken = nullptr;
    // The 500 ms are the connect's own time-out; the 600000 is the lifetime asked for and plays no
    // part here.
    EXPECT_EQ(connect(server.url(), 600000, &pToken, 500), OpcUa_BadTimeout);
    EXPECT_EQ(pToken, nullptr);
    // The channel connects again afterwards, on new connections.
    server.onOpen(nullptr);
    EXPECT_EQ(connect(server.url()), OpcUa_Good);
    EXPECT_EQ(read(1), OpcUa_Good);
}

// Error messages in answer to the Hello that cannot be decoded whole, or
// whose status is not Bad: the connect fails all the same, with the status
// read where it is Bad.
struct BrokenHelloError
{
    const char* name;
    // What follows the header of the Error message; the test adds the header.
    std::string body;
    OpcUa_StatusCode expected;
};

// Writes the reason's length as given instead of counting the bytes, so that a case can state a
// length that does not fit them.
std::string statusThenBytes(std::uint32_t status, std::uint32_t reasonLength, const std::string& reasonBytes)
{
    std::string body;
    appendUInt32(body, status);
    appendUInt32(body, reasonLength);
    return body + reasonBytes;
}

class BrokenHelloErrorTest : public ConnectionTest, public ::testing::WithParamInterface<BrokenHelloError>
{
};

TEST_P(BrokenHelloErrorTest, TheConnectEndsAtOnceWithTheStatusItCouldRead)
{
    FakeServer server;
    server.onHello([](FakeServer& self, const std::string&) { self.sendRaw(message("ERRF", GetParam().body)); });
    OpcUa_Channel_SecurityToken* pToken = nullptr;
    // A time-out of its own would end the connect with BadTimeout.
    EXPECT_EQ(connect(server.url(), 600000, &pToken, 60000), GetParam().expected);
    EXPECT_EQ(pToken, nullptr);
    EXPECT_EQ(m_events.count(eOpcUa_Channel_Event_Connected), 0);
}

// 0x7FFFFFFF announces 2147483647 bytes where two follow, and 0xFFFFFFF0 reads as -16, below the
// -1 of a null string. In both the status before it can still be read and is used if Bad. The last
// case has two bytes where a status needs four, so there is none to use.
INSTANTIATE_TEST_SUITE_P(
    Broken,
    BrokenHelloErrorTest,
    ::testing::Values(
        BrokenHelloError{"ReasonLongerThanTheMessage", statusThenBytes(OpcUa_BadTcpEndpointUrlInvalid, 0x7FFFFFFFu, "ab"),
                         OpcUa_BadTcpEndpointUrlInvalid},
        BrokenHelloError{"ReasonLengthBelowMinusOne", statusThenBytes(OpcUa_BadTcpInternalError, 0xFFFFFFF0u, ""),
                         OpcUa_BadTcpInternalError},
        BrokenHelloError{"GoodStatusAndBrokenReason", statusThenBytes(OpcUa_Good, 0x7FFFFFFFu, "ab"),
                         OpcUa_BadDecodingError},
        // A status that is not Bad refuses all the same.
        BrokenHelloError{"GoodStatus", statusThenBytes(OpcUa_Good, 5, "ready"), OpcUa_BadCommunicationError},
        BrokenHelloError{"UncertainStatus", statusThenBytes(0x40000000u, 7, "perhaps"), OpcUa_BadCommunicationError},
        BrokenHelloError{"NoRoomForTheStatus", std::string("\x01\x02", 2), OpcUa_BadDecodingError}),
    [](const ::testing::TestParamInfo<BrokenHelloError>& info) { return std::string(info.param.name); });

// Stands in for another thread that sets the channel's URL anew just after
// BeginConnect let the channel's mutex go: a call table whose unlock does so
// after the first unlock of that mutex, and then puts the platform's table
// back before the connect starts any thread.
struct UrlChangeOnUnlock
{
    static void unlock(OpcUa_Mutex hMutex)
    {
        // The mutex is really let go first; SetUrl below could not take it while it is held.
        s_pPlatform->pfnMutex_Unlock(hMutex);
        // The table serves all mutexes of the stack, so the hook acts on the channel's alone.
        if (hMutex == s_hChannel->Mutex)
        {
            // Put back before SetUrl is called, so that an unlock of the same mutex within SetUrl
            // goes to the platform and not into this hook again. This also makes the change happen
            // once.
            OpcUa_ProxyStub_g_PlatformLayerCalltable = s_pPlatform;
            s_status = OpcUa_Channel_SetUrl(s_hChannel, s_url.c_str());
        }
    }

    // Static because the table holds plain function pointers and passes no context to them.
    static OpcUa_Port_CallTable* s_pPlatform;
    static OpcUa_Channel s_hChannel;
    static std::string s_url;
    static OpcUa_StatusCode s_status;
};

OpcUa_Port_CallTable* UrlChangeOnUnlock::s_pPlatform = nullptr;
OpcUa_Channel UrlChangeOnUnlock::s_hChannel = nullptr;
std::string UrlChangeOnUnlock::s_url;
OpcUa_StatusCode UrlChangeOnUnlock::s_status = OpcUa_Bad;

TEST_F(ConnectionTest, TheConnectGoesToTheUrlItWasGivenWhenTheChannelsUrlChangesMeanwhile)
{
    FakeServer given;
    FakeServer other;
    // The hook's four values are set before the table is exchanged, as the first unlock after that
    // may already use them.
    UrlChangeOnUnlock::s_pPlatform = OpcUa_ProxyStub_g_PlatformLayerCalltable;
    UrlChangeOnUnlock::s_hChannel = m_channel;
    UrlChangeOnUnlock::s_url = other.url();
    UrlChangeOnUnlock::s_status = OpcUa_Bad;
    // A copy with one entry replaced, so that every other call goes on to the platform. It lives
    // on this test's stack and must be out of use before the test ends.
    OpcUa_Port_CallTable hooked = *OpcUa_ProxyStub_g_PlatformLayerCalltable;
    hooked.pfnMutex_Unlock = UrlChangeOnUnlock::unlock;
    OpcUa_ProxyStub_g_PlatformLayerCalltable = &hooked;
    const OpcUa_StatusCode status = OpcUa_Channel_BeginConnect(
        m_channel, given.url().c_str(), OpcUa_TransportProfile_UaTcp, nullptr, nullptr, nullptr, nullptr,
        OpcUa_String_FromCString(OpcUa_SecurityPolicy_None), 600000, OpcUa_MessageSecurityMode_None, 20000,
        ChannelEvents::callback, &m_events);
    // The hook restores the table itself, so finding the platform's table here proves that it ran.
    ASSERT_EQ(OpcUa_ProxyStub_g_PlatformLayerCalltable, UrlChangeOnUnlock::s_pPlatform)
        << "the channel's mutex was never let go";
    ASSERT_TRUE(OpcUa_IsGood(status));
    // Starts as Bad and turns Good if the URL was in fact changed during the connect; without that
    // the counts below would prove nothing.
    EXPECT_EQ(UrlChangeOnUnlock::s_status, OpcUa_Good);

    ChannelEvents::Event connected{};
    ASSERT_TRUE(m_events.waitFor(eOpcUa_Channel_Event_Connected, &connected));
    EXPECT_EQ(connected.status, OpcUa_Good);
    // The connection went to the URL passed to BeginConnect, and the server whose URL the channel
    // held afterwards was not contacted.
    EXPECT_EQ(given.connections(), 1);
    EXPECT_EQ(other.connections(), 0);
}

} // namespace
