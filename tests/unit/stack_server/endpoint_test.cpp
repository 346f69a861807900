// The endpoint with its default and installed services, answered over real
// secure channels of policy None.
#include "server_fixture.h"

#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_proxystub.h"
#include "opcua_serverstub.h"
#include "stackmessage.h"
#include "waituntil.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

class EndpointTest : public OpenChannelTest
{
protected:
    // Open, with the endpoint's Read answered by the Invoke function.
    void openWithRead(OpcUa_ServerApi_PfnRead* pfnRead)
    {
        openServingRead(withInvoke(OpcUa_Read_ServiceType, invokeFunction(pfnRead)));
    }
};

TEST_F(EndpointTest, EveryDefaultServiceAnswersWithBadNotImplementedAndTheRequestsHandle)
{
    open();
    OpcUa_UInt32 handle = 100;
    size_t services = 0;
    for (OpcUa_ServiceType** service = OpcUa_SupportedServiceTypes; *service != nullptr; ++service, ++handle)
    {
        OpcUa_EncodeableType* requestType = nullptr;
        ASSERT_EQ(OpcUa_EncodeableTypeTable_Find(&OpcUa_ProxyStub_g_EncodeableTypes, (*service)->RequestTypeId,
                                                 nullptr, &requestType),
                  OpcUa_Good);
        ASSERT_NE(requestType, nullptr);
        void* request = nullptr;
        ASSERT_EQ(OpcUa_EncodeableObject_Create(requestType, &request), OpcUa_Good);
        static_cast<OpcUa_RequestHeader*>(request)->RequestHandle = handle;
        SCOPED_TRACE(requestType->TypeName);
        expectFault(m_client->call(request, requestType), OpcUa_BadNotImplemented, handle);
        OpcUa_EncodeableObject_Delete(requestType, &request);
        services++;
    }
    EXPECT_EQ(services, 37u);
}

TEST_F(EndpointTest, ARequestOfAServiceNotInTheTableGetsBadServiceUnsupported)
{
    OpcUa_ServiceType* writeOnly[] = {&OpcUa_Write_ServiceType, nullptr};
    EndpointSettings settings;
    settings.services = writeOnly;
    open(settings);
    expectFault(m_client->read(77), OpcUa_BadServiceUnsupported, 77);
    EndpointEvent event;
    ASSERT_TRUE(m_endpoint->events().waitFor(eOpcUa_Endpoint_Event_UnsupportedServiceRequested, &event));
    EXPECT_EQ(event.status, OpcUa_BadServiceUnsupported);
    EXPECT_EQ(event.channelId, m_client->channelId());
}

TEST_F(EndpointTest, AMessageThatIsNoRequestIsAnsweredWithoutReadingARequestHeader)
{
    open();
    // Structures of the table that begin with anything but a request header,
    // one of them shorter than a request header.
    OpcUa_ReadValueId value;
    OpcUa_ReadValueId_Initialize(&value);
    value.AttributeId = 13;
    expectFault(m_client->call(&value, &OpcUa_ReadValueId_EncodeableType), OpcUa_BadServiceUnsupported, 0);
    OpcUa_ReadResponse response;
    OpcUa_ReadResponse_Initialize(&response);
    response.ResponseHeader.RequestHandle = 55;
    expectFault(m_client->call(&response, &OpcUa_ReadResponse_EncodeableType), OpcUa_BadServiceUnsupported, 0);
    EXPECT_TRUE(m_endpoint->events().waitFor(eOpcUa_Endpoint_Event_UnsupportedServiceRequested, nullptr, 2));
    // The channel stays.
    expectFault(m_client->read(56), OpcUa_BadNotImplemented, 56);
}

TEST_F(EndpointTest, AnUndecodableRequestIsReportedAndClosesTheChannel)
{
    open();
    // A ReadRequest whose node array claims more elements than follow.
    OpcUa_ReadRequest request;
    fillReadRequest(request, 3);
    std::vector<Bytes> chunks =
        m_client->messageChunks(&request, &OpcUa_ReadRequest_EncodeableType, OpcUa_SecureStream_MessageType_Message);
    OpcUa_ReadRequest_Clear(&request);
    ASSERT_EQ(chunks.size(), 1u);
    Bytes& chunk = chunks.front();
    // None: the body is plain; cut the last node's bytes off.
    chunk.resize(chunk.size() - 6);
    writeUInt32(chunk, 4, static_cast<uint32_t>(chunk.size()));
    ASSERT_TRUE(m_client->send(chunk));
    Answer answer = m_client->receive();
    EXPECT_TRUE(answer.error);
    EXPECT_TRUE(OpcUa_IsBad(answer.errorStatus));
    EndpointEvent event;
    ASSERT_TRUE(m_endpoint->events().waitFor(eOpcUa_Endpoint_Event_DecoderError, &event));
    EXPECT_EQ(event.status, answer.errorStatus);
    EXPECT_EQ(event.channelId, 0u);
}

// The endpoint takes exactly the message size its Acknowledge states,
// counted as the body of the request (its type id and the request, without
// headers, padding or signatures): a Write of that size is served, one a
// byte larger is refused with an Error message and the connection goes.
TEST_F(EndpointTest, ARequestOfTheAcknowledgedMessageSizeIsServedAndOneByteMoreIsRefused)
{
    for (const std::size_t extra : {std::size_t(0), std::size_t(1)}) {
        SCOPED_TRACE(extra);
        open();
        const std::size_t limit = m_client->limits().maxMessageSize;
        ASSERT_EQ(limit, 16777216u);
        OpcUa_WriteValue value;
        OpcUa_WriteValue_Initialize(&value);
        value.AttributeId = 13;
        value.Value.Value.Datatype = OpcUaType_ByteString;
        OpcUa_WriteRequest request;
        OpcUa_WriteRequest_Initialize(&request);
        request.RequestHeader.RequestHandle = 21;
        request.NoOfNodesToWrite = 1;
        request.NodesToWrite = &value;
        std::size_t rest = 0;
        encodeMessage(&request, &OpcUa_WriteRequest_EncodeableType, &rest);
        Bytes payload(limit + extra - rest, 0x4B);
        value.Value.Value.Value.ByteString = byteStringOver(payload);
        std::size_t written = 0;
        Bytes body = encodeMessage(&request, &OpcUa_WriteRequest_EncodeableType, &written);
        ASSERT_EQ(written, limit + extra);
        body.resize(written);
        ASSERT_TRUE(m_client->sendAll(m_client->bodyChunks(body, OpcUa_SecureStream_MessageType_Message)));
        const Answer answer = m_client->receive();
        if (extra == 0) {
            expectFault(answer, OpcUa_BadNotImplemented, 21);
        } else {
            EXPECT_TRUE(answer.error);
            EXPECT_EQ(answer.errorStatus, OpcUa_BadTcpMessageTooLarge);
            EXPECT_TRUE(m_client->waitForClose());
        }
    }
}

// The Invoke function a test installs in place of the default one.
OpcUa_StatusCode readFailsWithDiagnostics(OpcUa_Endpoint, OpcUa_Handle, const OpcUa_RequestHeader*, OpcUa_Double,
                                          OpcUa_TimestampsToReturn, OpcUa_Int32, const OpcUa_ReadValueId*,
                                          OpcUa_ResponseHeader* pResponseHeader, OpcUa_Int32*, OpcUa_DataValue**,
                                          OpcUa_Int32*, OpcUa_DiagnosticInfo**)
{
    pResponseHeader->NoOfStringTable = 1;
    pResponseHeader->StringTable = static_cast<OpcUa_String*>(OpcUa_Memory_Alloc(sizeof(OpcUa_String)));
    OpcUa_String_Initialize(pResponseHeader->StringTable);
    OpcUa_String_AttachCopy(pResponseHeader->StringTable, "the node is gone");
    pResponseHeader->ServiceDiagnostics.SymbolicId = 0;
    return OpcUa_BadNodeIdUnknown;
}

TEST_F(EndpointTest, AnInstalledInvokeFunctionAnswersTheRead)
{
    openWithRead(readWithValues);
    Answer answer = m_client->read(12);
    ASSERT_TRUE(answer.message.is(OpcUa_ReadResponse_EncodeableType));
    const auto* response = answer.message.as<OpcUa_ReadResponse>();
    EXPECT_EQ(response->ResponseHeader.RequestHandle, 12u);
    ASSERT_EQ(response->NoOfResults, 1);
    EXPECT_EQ(response->Results[0].Value.Datatype, OpcUaType_Int32);
    EXPECT_EQ(response->Results[0].Value.Value.Int32, kReadValue);
}

TEST_F(EndpointTest, AFailingInvokeFunctionsDiagnosticsGoWithTheFault)
{
    openWithRead(readFailsWithDiagnostics);
    Answer answer = m_client->read(13);
    expectFault(answer, OpcUa_BadNodeIdUnknown, 13);
    ASSERT_TRUE(answer.message.is(OpcUa_ServiceFault_EncodeableType));
    const auto* fault = answer.message.as<OpcUa_ServiceFault>();
    ASSERT_EQ(fault->ResponseHeader.NoOfStringTable, 1);
    EXPECT_STREQ(OpcUa_String_GetRawString(&fault->ResponseHeader.StringTable[0]), "the node is gone");
}

// Calls a service keeps to answer later, from the test's thread.
class HeldCalls
{
public:
    static OpcUa_StatusCode beginInvoke(OpcUa_Endpoint hEndpoint, OpcUa_Handle hContext, OpcUa_Void** ppRequest,
                                        OpcUa_EncodeableType*)
    {
        std::lock_guard<std::mutex> lock(s_instance->m_mutex);
        s_instance->m_calls.push_back(
            {hEndpoint, hContext, static_cast<OpcUa_ReadRequest*>(*ppRequest)->RequestHeader.RequestHandle});
        s_instance->m_changed.notify_all();
        return OpcUa_Good;
    }

    struct Call
    {
        OpcUa_Endpoint endpoint;
        OpcUa_Handle context;
        OpcUa_UInt32 requestHandle;
    };

    HeldCalls() { s_instance = this; }
    ~HeldCalls() { s_instance = nullptr; }

    bool next(Call* call)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(kLongWaitMs), [this] { return !m_calls.empty(); }))
            return false;
        *call = m_calls.front();
        m_calls.pop_front();
        return true;
    }

private:
    static HeldCalls* s_instance;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Call> m_calls;
};

HeldCalls* HeldCalls::s_instance = nullptr;

// Answers a held Read with a fault of the result, as a service does.
OpcUa_StatusCode answerHeld(HeldCalls::Call& call, OpcUa_StatusCode result)
{
    OpcUa_RequestHeader header;
    OpcUa_RequestHeader_Initialize(&header);
    header.RequestHandle = call.requestHandle;
    void* fault = nullptr;
    OpcUa_EncodeableType* faultType = nullptr;
    EXPECT_EQ(OpcUa_ServerApi_CreateFault(&header, result, nullptr, nullptr, nullptr, &fault, &faultType), OpcUa_Good);
    OpcUa_StatusCode status = OpcUa_Endpoint_EndSendResponse(call.endpoint, &call.context, OpcUa_Good, fault, faultType);
    OpcUa_EncodeableObject_Delete(faultType, &fault);
    return status;
}

// What the owner of an answer whose last chunk waits for the socket is
// told, and how often.
struct Report
{
    static void tell(OpcUa_Void* context, OpcUa_StatusCode status)
    {
        auto* report = static_cast<Report*>(context);
        report->status = status;
        ++report->count;
    }

    std::atomic<int> count{0};
    std::atomic<OpcUa_StatusCode> status{OpcUa_Good};
};

// Answers a held Read with a ReadResponse of one ByteString value of the
// bytes, as a service does; with a report, its owner asks to be told
// whether the answer went out.
OpcUa_StatusCode answerHeldWithValue(HeldCalls::Call& call, std::vector<OpcUa_Byte>& bytes, Report* report = nullptr,
                                     OpcUa_Endpoint_PfnResponseSent* pfSent = &Report::tell)
{
    OpcUa_ReadResponse response;
    OpcUa_ReadResponse_Initialize(&response);
    response.ResponseHeader.RequestHandle = call.requestHandle;
    OpcUa_DataValue value;
    OpcUa_DataValue_Initialize(&value);
    value.Value.Datatype = OpcUaType_ByteString;
    value.Value.Value.ByteString.Length = static_cast<OpcUa_Int32>(bytes.size());
    value.Value.Value.ByteString.Data = bytes.data();
    response.NoOfResults = 1;
    response.Results = &value;
    if (report != nullptr)
        return OpcUa_Endpoint_EndSendResponseWithReport(call.endpoint, &call.context, OpcUa_Good, &response,
                                                        &OpcUa_ReadResponse_EncodeableType, pfSent, report);
    return OpcUa_Endpoint_EndSendResponse(call.endpoint, &call.context, OpcUa_Good, &response,
                                          &OpcUa_ReadResponse_EncodeableType);
}

// The same with a value of the length.
OpcUa_StatusCode answerHeldWithBytes(HeldCalls::Call& call, OpcUa_Int32 length, Report* report = nullptr,
                                     OpcUa_Endpoint_PfnResponseSent* pfSent = &Report::tell)
{
    std::vector<OpcUa_Byte> bytes(static_cast<std::size_t>(length), 0x4B);
    return answerHeldWithValue(call, bytes, report, pfSent);
}

class HeldCallTest : public EndpointTest
{
protected:
    void open(const kelvo::Limits& offered = kelvo::Limits())
    {
        openServingRead(readBegunBy(HeldCalls::beginInvoke), offered);
    }

    HeldCalls m_held;
};

TEST_F(HeldCallTest, AServiceAnswersLaterFromAnotherThreadAndTellsItsChannel)
{
    open();
    ASSERT_TRUE(m_client->sendRead(21));
    HeldCalls::Call call{};
    ASSERT_TRUE(m_held.next(&call));
    EXPECT_EQ(call.requestHandle, 21u);

    OpcUa_UInt32 channelId = 0;
    EXPECT_EQ(OpcUa_Endpoint_GetMessageSecureChannelId(call.endpoint, call.context, &channelId), OpcUa_Good);
    EXPECT_EQ(channelId, m_client->channelId());
    OpcUa_Endpoint_SecurityPolicyConfiguration policy{};
    EXPECT_EQ(OpcUa_Endpoint_GetMessageSecureChannelSecurityPolicy(call.endpoint, call.context, &policy), OpcUa_Good);
    EXPECT_STREQ(OpcUa_String_GetRawString(&policy.SecurityPolicyUri), OpcUa_SecurityPolicy_None);
    EXPECT_EQ(policy.MessageSecurityModes, OpcUa_MessageSecurityMode_None);
    OpcUa_String peer;
    OpcUa_String_Initialize(&peer);
    EXPECT_EQ(OpcUa_Endpoint_GetPeerInfoFromContext(call.endpoint, call.context, &peer), OpcUa_Good);
    EXPECT_EQ(std::string(OpcUa_String_GetRawString(&peer)).rfind("127.0.0.1:", 0), 0u);
    OpcUa_String_Clear(&peer);
    EXPECT_EQ(OpcUa_Endpoint_GetPeerInfoBySecureChannelId(call.endpoint, channelId, &peer), OpcUa_Good);
    EXPECT_EQ(std::string(OpcUa_String_GetRawString(&peer)).rfind("127.0.0.1:", 0), 0u);
    OpcUa_String_Clear(&peer);

    std::thread answering([&] { EXPECT_EQ(answerHeld(call, OpcUa_BadUserAccessDenied), OpcUa_Good); });
    answering.join();
    EXPECT_EQ(call.context, nullptr);
    expectFault(m_client->receive(), OpcUa_BadUserAccessDenied, 21);
}

TEST_F(HeldCallTest, EndingACallWithABadStatusSendsNothing)
{
    open();
    ASSERT_TRUE(m_client->sendRead(31));
    HeldCalls::Call first{};
    ASSERT_TRUE(m_held.next(&first));
    EXPECT_EQ(OpcUa_Endpoint_EndSendResponse(first.endpoint, &first.context, OpcUa_BadTimeout, nullptr, nullptr),
              OpcUa_Good);
    EXPECT_EQ(first.context, nullptr);

    // The next thing the client hears is the answer to its next request.
    ASSERT_TRUE(m_client->sendRead(32));
    HeldCalls::Call second{};
    ASSERT_TRUE(m_held.next(&second));
    EXPECT_EQ(answerHeld(second, OpcUa_BadNotImplemented), OpcUa_Good);
    expectFault(m_client->receive(), OpcUa_BadNotImplemented, 32);
}

// A client whose Hello takes messages of 4,000 bytes in chunks of 8 KB: a
// response past that, found when its one chunk is sealed or while its
// second is written, reaches it as a fault for its request, and the service
// is told so; the next response on the channel goes out as it is.
TEST_F(HeldCallTest, EndingWithAResponsePastTheClientsLimitsSaysTheClientGotAFault)
{
    kelvo::Limits offered;
    offered.receiveBufferSize = 8192;
    offered.sendBufferSize = 8192;
    offered.maxMessageSize = 4000;
    open(offered);
    const struct
    {
        OpcUa_Int32 length;
        OpcUa_StatusCode ended;
    } responses[] = {{6000, OpcUa_BadResponseTooLarge}, {30000, OpcUa_BadResponseTooLarge}, {1000, OpcUa_Good}};
    OpcUa_UInt32 handle = 50;
    for (const auto& response : responses) {
        SCOPED_TRACE(response.length);
        ASSERT_TRUE(m_client->sendRead(++handle));
        HeldCalls::Call call{};
        ASSERT_TRUE(m_held.next(&call));
        OpcUa_UInt32 maxMessageSize = 0, maxChunkCount = 1, chunkSize = 0;
        OpcUa_UInt32 channelId = 0;
        ASSERT_EQ(OpcUa_Endpoint_GetMessageSecureChannelId(call.endpoint, call.context, &channelId), OpcUa_Good);
        EXPECT_EQ(OpcUa_Endpoint_GetPeerLimitsBySecureChannelId(call.endpoint, channelId, &maxMessageSize,
                                                                &maxChunkCount, &chunkSize),
                  OpcUa_Good);
        EXPECT_EQ(maxMessageSize, 4000u);
        EXPECT_EQ(maxChunkCount, 0u);
        EXPECT_EQ(chunkSize, 8192u);

        // Sent at once: the result says what the client got, no report follows.
        Report report;
        EXPECT_EQ(answerHeldWithBytes(call, response.length, &report), response.ended);
        EXPECT_EQ(call.context, nullptr);
        const Answer answer = m_client->receive();
        EXPECT_EQ(report.count.load(), 0);
        if (response.ended == OpcUa_Good) {
            ASSERT_TRUE(answer.message.is(OpcUa_ReadResponse_EncodeableType));
            const auto* read = answer.message.as<OpcUa_ReadResponse>();
            EXPECT_EQ(read->ResponseHeader.RequestHandle, handle);
            ASSERT_EQ(read->NoOfResults, 1);
            EXPECT_EQ(read->Results[0].Value.Value.ByteString.Length, response.length);
        } else {
            expectFault(answer, OpcUa_BadResponseTooLarge, handle);
        }
    }
    EXPECT_EQ(m_endpoint->events().count(eOpcUa_Endpoint_Event_SecureChannelClosed), 0u);
    EXPECT_EQ(OpcUa_Endpoint_GetPeerLimitsBySecureChannelId(m_endpoint->handle(), 0x7FFFFFFE, &handle, &handle, &handle),
              OpcUa_BadSecureChannelIdInvalid);
}

// Whether the answer is a Read's of the handle with a value of the length.
void expectReadAnswer(const Answer& answer, OpcUa_UInt32 requestHandle, OpcUa_Int32 length)
{
    ASSERT_TRUE(answer.message.is(OpcUa_ReadResponse_EncodeableType)) << std::hex << answer.errorStatus;
    const auto* read = answer.message.as<OpcUa_ReadResponse>();
    EXPECT_EQ(read->ResponseHeader.RequestHandle, requestHandle);
    ASSERT_EQ(read->NoOfResults, 1);
    EXPECT_EQ(read->Results[0].Value.Value.ByteString.Length, length);
}

// A client that takes messages of 4 MiB reads nothing while four answers of
// 3 MB wait for it and a fifth of 5 MB, too large for it, is answered with a
// fault in its place behind them. The fault is an answer like any other:
// its owner is told once, BadResponseTooLarge when the client read it, the
// loss when the client or the endpoint went first; the owner of each of the
// four that had to wait is told once whether it went out.
TEST_F(HeldCallTest, AFaultInPlaceOfAnAnswerTooLargeThatWaitsIsToldOnceLikeAnyAnswer)
{
    enum Ending
    {
        ClientReads,
        ClientGoes,
        EndpointCloses
    };
    const struct
    {
        const char* name;
        Ending ending;
        OpcUa_StatusCode faultTold;
    } cases[] = {
        {"client reads", ClientReads, OpcUa_BadResponseTooLarge},
        {"client goes", ClientGoes, OpcUa_BadConnectionClosed},
        {"endpoint closes", EndpointCloses, OpcUa_BadConnectionClosed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kelvo::Limits offered;
        offered.maxMessageSize = 4 * 1024 * 1024;
        open(offered);
        constexpr int Waiting = 4;
        constexpr OpcUa_Int32 Fitting = 3000000;
        Report reports[Waiting + 1];
        OpcUa_StatusCode ended[Waiting + 1];
        for (int i = 0; i <= Waiting; ++i) {
            ASSERT_TRUE(m_client->sendRead(61 + i));
            HeldCalls::Call call{};
            ASSERT_TRUE(m_held.next(&call));
            ended[i] = answerHeldWithBytes(call, i < Waiting ? Fitting : 5000000, &reports[i]);
            EXPECT_EQ(call.context, nullptr);
        }
        EXPECT_EQ(ended[Waiting - 1], OpcUa_GoodCompletesAsynchronously);
        EXPECT_EQ(ended[Waiting], OpcUa_GoodCompletesAsynchronously) << std::hex << ended[Waiting];
        EXPECT_EQ(reports[Waiting].count.load(), 0);
        switch (c.ending) {
        case ClientReads:
            for (int i = 0; i < Waiting; ++i)
                expectReadAnswer(m_client->receive(), 61 + i, Fitting);
            expectFault(m_client->receive(), OpcUa_BadResponseTooLarge, 61 + Waiting);
            break;
        case ClientGoes:
            m_client.reset();
            break;
        case EndpointCloses:
            m_endpoint->close();
            break;
        }
        for (int i = 0; i <= Waiting; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(ended[i] == OpcUa_Good || ended[i] == OpcUa_GoodCompletesAsynchronously) << std::hex << ended[i];
            const int told = ended[i] == OpcUa_GoodCompletesAsynchronously ? 1 : 0;
            EXPECT_TRUE(kelvo::waitUntil([&] { return reports[i].count.load() >= told; }));
            EXPECT_EQ(reports[i].count.load(), told);
            if (i == Waiting)
                EXPECT_EQ(reports[i].status.load(), c.faultTold) << std::hex << reports[i].status.load();
            else if (c.ending == ClientReads || told == 0)
                EXPECT_EQ(reports[i].status.load(), OpcUa_Good) << std::hex << reports[i].status.load();
        }
        if (c.ending != ClientReads)
            continue;
        // The queue has drained: the next answer goes out at once, and no
        // owner is told a second time.
        ASSERT_TRUE(m_client->sendRead(70));
        HeldCalls::Call call{};
        ASSERT_TRUE(m_held.next(&call));
        EXPECT_EQ(answerHeld(call, OpcUa_BadNotImplemented), OpcUa_Good);
        expectFault(m_client->receive(), OpcUa_BadNotImplemented, 70);
        for (const Report& report : reports)
            EXPECT_LE(report.count.load(), 1);
    }
}

// Three answers of 8 MB wait for a client that reads the first whole and
// goes: the owner of the first is told that it went out, those of the
// others that they did not, each once.
TEST_F(HeldCallTest, EachWaitingAnswerIsToldByItsOwnLastChunk)
{
    open();
    constexpr int Answers = 3;
    constexpr OpcUa_Int32 Length = 8 * 1024 * 1024;
    Report reports[Answers];
    for (int i = 0; i < Answers; ++i) {
        ASSERT_TRUE(m_client->sendRead(81 + i));
        HeldCalls::Call call{};
        ASSERT_TRUE(m_held.next(&call));
        const OpcUa_StatusCode ended = answerHeldWithBytes(call, Length, &reports[i]);
        EXPECT_EQ(ended, OpcUa_GoodCompletesAsynchronously) << std::hex << ended;
    }
    expectReadAnswer(m_client->receive(), 81, Length);
    m_client.reset();
    for (int i = 0; i < Answers; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(kelvo::waitUntil([&] { return reports[i].count.load() >= 1; }));
        EXPECT_EQ(reports[i].count.load(), 1);
        EXPECT_EQ(reports[i].status.load(), i == 0 ? OpcUa_Good : OpcUa_BadConnectionClosed)
            << std::hex << reports[i].status.load();
    }
}

// The owner of an answer whose client went is told without any of the
// stack's locks held: its report may wait for another thread that closes
// another client's channel.
TEST_F(HeldCallTest, AReportMayWaitForAThreadThatClosesAChannel)
{
    open();
    TestClient other(m_endpoint->port());
    ASSERT_TRUE(other.connect());
    ASSERT_TRUE(other.openSecureChannel().received());
    struct Closing : Report
    {
        OpcUa_Endpoint endpoint = nullptr;
        OpcUa_UInt32 channelId = 0;
        std::thread closer;
        std::atomic<bool> closed{false};
        bool closedInTime = false;
    } closing;
    closing.endpoint = m_endpoint->handle();
    closing.channelId = other.channelId();
    auto* closeOther = +[](OpcUa_Void* context, OpcUa_StatusCode status) {
        auto* self = static_cast<Closing*>(context);
        self->closer = std::thread([self] {
            OpcUa_Endpoint_CloseSecureChannel(self->endpoint, self->channelId, OpcUa_BadShutdown, nullptr);
            self->closed = true;
        });
        self->closedInTime = kelvo::waitUntil([self] { return self->closed.load(); }, std::chrono::seconds(5));
        Report::tell(context, status);
    };
    ASSERT_TRUE(m_client->sendRead(91));
    HeldCalls::Call call{};
    ASSERT_TRUE(m_held.next(&call));
    ASSERT_EQ(answerHeldWithBytes(call, 8 * 1024 * 1024, &closing, closeOther), OpcUa_GoodCompletesAsynchronously);
    m_client.reset();
    EXPECT_TRUE(kelvo::waitUntil([&] { return closing.count.load() == 1; }));
    if (closing.closer.joinable())
        closing.closer.join();
    EXPECT_TRUE(closing.closedInTime);
    EXPECT_EQ(closing.status.load(), OpcUa_BadConnectionClosed) << std::hex << closing.status.load();
    EXPECT_TRUE(other.waitForClose());
}

// An answer that waits for its client when the endpoint closes is gone with
// the client's connection: its owner is told by the time the close returns.
TEST_F(HeldCallTest, ClosingTheEndpointTellsTheOwnersOfAnswersStillWaiting)
{
    open();
    ASSERT_TRUE(m_client->sendRead(95));
    HeldCalls::Call call{};
    ASSERT_TRUE(m_held.next(&call));
    Report report;
    ASSERT_EQ(answerHeldWithBytes(call, 8 * 1024 * 1024, &report), OpcUa_GoodCompletesAsynchronously);
    m_endpoint->close();
    EXPECT_EQ(report.count.load(), 1);
    EXPECT_EQ(report.status.load(), OpcUa_BadConnectionClosed) << std::hex << report.status.load();
}

// An owner's thread closes the client's channel at the moment another
// closes the endpoint, while three answers wait for the client: whichever
// thread finds them lost, each owner is told once, and none begins to be
// told after the endpoint's close returned, though each report takes its
// owner a while; so an owner may free what its reports use once the close
// returned.
TEST_F(HeldCallTest, NoReportBeginsAfterTheEndpointsCloseReturnedThoughAChannelClosesMeanwhile)
{
    struct SlowReport : Report
    {
        std::atomic<bool>* closeReturned = nullptr;
        std::atomic<int> late{0};
    };
    auto* tell = +[](OpcUa_Void* context, OpcUa_StatusCode status) {
        auto* self = static_cast<SlowReport*>(context);
        if (self->closeReturned->load())
            ++self->late;
        // The owner's work on the report.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Report::tell(context, status);
    };
    constexpr int Rounds = 200;
    constexpr int Answers = 3;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        open();
        ASSERT_FALSE(HasFatalFailure());
        std::atomic<bool> closeReturned{false};
        SlowReport reports[Answers];
        for (int i = 0; i < Answers; ++i) {
            reports[i].closeReturned = &closeReturned;
            ASSERT_TRUE(m_client->sendRead(111 + i));
            HeldCalls::Call call{};
            ASSERT_TRUE(m_held.next(&call));
            // The first fills the socket; the others wait behind it.
            ASSERT_EQ(answerHeldWithBytes(call, i == 0 ? 8 * 1024 * 1024 : 1024, &reports[i], tell),
                      OpcUa_GoodCompletesAsynchronously);
        }
        const OpcUa_Endpoint endpoint = m_endpoint->handle();
        const OpcUa_UInt32 channelId = m_client->channelId();
        // Both threads set off together.
        std::atomic<int> ready{0};
        const auto setOff = [&ready] {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
        };
        std::thread owner([&] {
            setOff();
            OpcUa_Endpoint_CloseSecureChannel(endpoint, channelId, OpcUa_BadShutdown, nullptr);
        });
        setOff();
        m_endpoint->close();
        closeReturned = true;
        owner.join();
        for (int i = 0; i < Answers; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(reports[i].late.load(), 0);
            EXPECT_EQ(reports[i].count.load(), 1);
        }
        m_client.reset();
        m_endpoint.reset();
        if (HasFailure())
            return;
    }
}

TEST_F(HeldCallTest, ACallPendingAtCloseCanOnlyBeCancelled)
{
    open();
    ASSERT_TRUE(m_client->sendRead(41));
    HeldCalls::Call call{};
    ASSERT_TRUE(m_held.next(&call));
    m_endpoint->close();
    EXPECT_EQ(answerHeld(call, OpcUa_BadNotImplemented), OpcUa_BadInvalidState);
    ASSERT_NE(call.context, nullptr);
    EXPECT_EQ(OpcUa_Endpoint_CancelSendResponse(call.endpoint, OpcUa_BadShutdown, nullptr, &call.context), OpcUa_Good);
    EXPECT_EQ(call.context, nullptr);
    EXPECT_TRUE(m_client->waitForClose());
}

// Reads what the connection brings in pieces of 4 KB, slower than workers
// write answers, until the server closes it or the test says stop.
class SlowReader
{
public:
    explicit SlowReader(int fd)
        : m_thread([this, fd] {
              char buffer[4096];
              while (!m_stop.load()) {
                  pollfd descriptor{fd, POLLIN, 0};
                  if (::poll(&descriptor, 1, 20) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
                      return;
              }
          })
    {
    }
    ~SlowReader()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Five answers of 10 MB written by worker threads to a client that reads
// slower than they write, the endpoint closed 0-300 ms after the workers
// began (most rounds early, while the workers write to the socket
// themselves): the close returns every time, each answer ends with a
// result, and its owner is told once or never as that result says, never
// after the close returned. A close that never returns leaves nothing to
// tear down: the test ends the process.
TEST_F(HeldCallTest, ClosingWhileWorkersWriteAnswersReturnsAndTellsEachOwnerAsItsResultSays)
{
    constexpr int Rounds = 50;
    constexpr int Answers = 5;
    std::vector<OpcUa_Byte> value(10 * 1024 * 1024, 0x4B);
    for (int round = 0; round < Rounds; ++round) {
        const double share = double(round) / (Rounds - 1);
        const auto delay = std::chrono::microseconds(static_cast<long>(300000 * share * share * share * share));
        SCOPED_TRACE(::testing::Message() << "round " << round << ", close after " << delay.count() << " us");
        open();
        ASSERT_FALSE(HasFatalFailure());
        // The five requests leave at once, not each behind the answer's
        // acknowledgement.
        const int noDelay = 1;
        ::setsockopt(m_client->connection().fd(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        HeldCalls::Call calls[Answers];
        for (int i = 0; i < Answers; ++i) {
            ASSERT_TRUE(m_client->sendRead(101 + i));
            ASSERT_TRUE(m_held.next(&calls[i]));
        }
        auto reader = std::make_unique<SlowReader>(m_client->connection().fd());
        Report reports[Answers];
        std::atomic<OpcUa_StatusCode> ended[Answers];
        std::atomic<int> finished{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < Answers; ++i) {
            workers.emplace_back([&, i] {
                ended[i] = answerHeldWithValue(calls[i], value, &reports[i]);
                ++finished;
            });
        }
        std::this_thread::sleep_for(delay);
        std::promise<void> closed;
        std::thread closer([&] {
            m_endpoint->close();
            closed.set_value();
        });
        if (closed.get_future().wait_for(kelvo::kWaitDeadline) != std::future_status::ready) {
            std::fprintf(stderr, "OpcUa_Endpoint_Close did not return in round %d (close after %ld us)\n", round,
                         static_cast<long>(delay.count()));
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
        closer.join();
        int toldAtClose[Answers];
        for (int i = 0; i < Answers; ++i)
            toldAtClose[i] = reports[i].count.load();
        EXPECT_TRUE(kelvo::waitUntil([&] { return finished.load() == Answers; }));
        for (auto& worker : workers)
            worker.join();
        for (int i = 0; i < Answers; ++i) {
            SCOPED_TRACE(i);
            const OpcUa_StatusCode result = ended[i].load();
            if (result == OpcUa_BadInvalidState) {
                // Begun after the close: the call is left to be cancelled.
                EXPECT_EQ(OpcUa_Endpoint_CancelSendResponse(calls[i].endpoint, OpcUa_BadShutdown, nullptr,
                                                            &calls[i].context),
                          OpcUa_Good);
            }
            EXPECT_EQ(calls[i].context, nullptr);
            const int told = result == OpcUa_GoodCompletesAsynchronously ? 1 : 0;
            EXPECT_TRUE(result == OpcUa_Good || told == 1 || OpcUa_IsBad(result)) << std::hex << result;
            EXPECT_EQ(toldAtClose[i], told) << std::hex << result;
            EXPECT_EQ(reports[i].count.load(), told) << std::hex << result;
            if (told == 1) {
                EXPECT_TRUE(reports[i].status.load() == OpcUa_Good ||
                            reports[i].status.load() == OpcUa_BadConnectionClosed)
                    << std::hex << reports[i].status.load();
            }
        }
        reader.reset();
        m_client.reset();
        m_endpoint.reset();
        if (HasFailure())
            return;
    }
}

// Whether the kernel holds this process's end of a connection from
// 127.0.0.1:clientPort to 127.0.0.1:serverPort as established: no longer
// once the client's close has reached it, read or not.
bool serverEndEstablished(std::uint16_t serverPort, std::uint16_t clientPort)
{
    char local[32];
    char remote[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", unsigned(serverPort));
    std::snprintf(remote, sizeof remote, "0100007F:%04X", unsigned(clientPort));
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state;
        fields >> slot >> localAddress >> remoteAddress >> state;
        if (localAddress == local && remoteAddress == remote)
            return state == "01";
    }
    return false;
}

// The client's own port of its connection; 0 when it has none.
std::uint16_t localPortOf(TestClient& client)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(client.connection().fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// Serves its Read within the listener's own call, once the client's close
// has reached the kernel: the listener has not read that close yet. The act
// answers or gives the call up and returns what the endpoint said.
class ServingAfterTheClientWent
{
public:
    using Act = std::function<OpcUa_StatusCode(HeldCalls::Call&)>;

    static OpcUa_StatusCode beginInvoke(OpcUa_Endpoint hEndpoint, OpcUa_Handle hContext, OpcUa_Void** ppRequest,
                                        OpcUa_EncodeableType*)
    {
        ServingAfterTheClientWent& self = *s_instance;
        HeldCalls::Call call{hEndpoint, hContext, static_cast<OpcUa_ReadRequest*>(*ppRequest)->RequestHeader.RequestHandle};
        self.m_closeSeen = kelvo::waitUntil(
            [&self] { return self.m_clientPort != 0 && !serverEndEstablished(self.m_serverPort, self.m_clientPort); });
        self.m_status = self.m_act(call);
        self.m_contextLeft = call.context != nullptr;
        self.m_answered = true;
        return OpcUa_Good;
    }

    ServingAfterTheClientWent(std::uint16_t serverPort, std::uint16_t clientPort, Act act)
        : m_serverPort(serverPort), m_clientPort(clientPort), m_act(std::move(act))
    {
        s_instance = this;
    }
    ~ServingAfterTheClientWent() { s_instance = nullptr; }

    bool waitForAnswer() const
    {
        return kelvo::waitUntil([this] { return m_answered.load(); });
    }
    bool closeSeen() const { return m_closeSeen; }
    OpcUa_StatusCode status() const { return m_status; }
    bool contextLeft() const { return m_contextLeft; }

private:
    static ServingAfterTheClientWent* s_instance;
    const std::uint16_t m_serverPort;
    const std::uint16_t m_clientPort;
    const Act m_act;
    bool m_closeSeen = false;
    OpcUa_StatusCode m_status = OpcUa_Good;
    bool m_contextLeft = true;
    std::atomic<bool> m_answered{false};
};

ServingAfterTheClientWent* ServingAfterTheClientWent::s_instance = nullptr;

// A client sends its Read and closes its connection (as a killed client's
// does), or only its sending side, before the service answers. UA TCP has
// no half-close: either way nobody reads the answer, and though writing it
// would still succeed, the service is told it did not go out.
TEST_F(EndpointTest, AnAnswerToAClientThatHasClosedDoesNotGoOut)
{
    struct Case
    {
        const char* name;
        bool wholly;
    };
    const Case cases[] = {{"closed", true}, {"sending side shut", false}};
    openServingRead(readBegunBy(ServingAfterTheClientWent::beginInvoke));
    // One client after the other on the same endpoint.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestClient client(m_endpoint->port());
        ASSERT_TRUE(client.connect());
        ASSERT_TRUE(client.openSecureChannel().received());
        ServingAfterTheClientWent service(m_endpoint->port(), localPortOf(client),
                                          [](HeldCalls::Call& call) { return answerHeld(call, OpcUa_BadUserAccessDenied); });
        ASSERT_TRUE(client.sendRead(51));
        if (c.wholly)
            client.connection().close();
        else
            ASSERT_EQ(::shutdown(client.connection().fd(), SHUT_WR), 0);
        ASSERT_TRUE(service.waitForAnswer());
        EXPECT_TRUE(service.closeSeen());
        EXPECT_EQ(service.status(), OpcUa_BadDisconnect);
        EXPECT_FALSE(service.contextLeft());
    }
}

// A client sends its Read and shuts its sending side; its channel is then
// closed with a reason before the listener has read that close. The client
// reads no Error message: its close had arrived, and UA TCP has no
// half-close.
TEST_F(EndpointTest, NoErrorMessageGoesToAClientWhoseCloseHasArrived)
{
    openServingRead(readBegunBy(ServingAfterTheClientWent::beginInvoke));
    TestClient client(m_endpoint->port());
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.openSecureChannel().received());
    // The channel goes with a reason, and the call is given up.
    ServingAfterTheClientWent service(m_endpoint->port(), localPortOf(client), [](HeldCalls::Call& call) {
        OpcUa_UInt32 channelId = 0;
        EXPECT_EQ(OpcUa_Endpoint_GetMessageSecureChannelId(call.endpoint, call.context, &channelId), OpcUa_Good);
        OpcUa_Endpoint_CloseSecureChannel(call.endpoint, channelId, OpcUa_BadSecureChannelClosed, nullptr);
        return OpcUa_Endpoint_CancelSendResponse(call.endpoint, OpcUa_BadSecureChannelClosed, nullptr, &call.context);
    });
    ASSERT_TRUE(client.sendRead(52));
    ASSERT_EQ(::shutdown(client.connection().fd(), SHUT_WR), 0);
    ASSERT_TRUE(service.waitForAnswer());
    EXPECT_TRUE(service.closeSeen());
    EXPECT_FALSE(service.contextLeft());
    const Answer answer = client.receive();
    EXPECT_FALSE(answer.error) << std::hex << answer.errorStatus;
    EXPECT_TRUE(answer.closed);
}

TEST_F(EndpointTest, ClosingASecureChannelRefusesItsFurtherRequests)
{
    open();
    EXPECT_EQ(OpcUa_Endpoint_CloseSecureChannel(m_endpoint->handle(), m_client->channelId(), OpcUa_Good, nullptr), OpcUa_Good);
    Answer answer = m_client->read(1);
    EXPECT_TRUE(answer.error);
    EXPECT_EQ(answer.errorStatus, OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Endpoint_CloseSecureChannel(m_endpoint->handle(), 0x7FFFFFFE, OpcUa_Good, nullptr),
              OpcUa_BadSecureChannelIdInvalid);
}

TEST_F(EndpointTest, CreateTakesBinaryOnly)
{
    const std::pair<OpcUa_UInt32, OpcUa_StatusCode> cases[] = {
        {OpcUa_Endpoint_SerializerType_Binary, OpcUa_Good},
        {OpcUa_Endpoint_SerializerType_Xml, OpcUa_BadNotImplemented},
        {3, OpcUa_BadInvalidArgument},
    };
    for (const auto& serializer : cases)
    {
        OpcUa_Endpoint endpoint = nullptr;
        EXPECT_EQ(OpcUa_Endpoint_Create(&endpoint, serializer.first, nullptr), serializer.second) << serializer.first;
        EXPECT_EQ(endpoint != nullptr, serializer.second == OpcUa_Good);
        void* data = reinterpret_cast<void*>(1);
        if (endpoint != nullptr)
        {
            EXPECT_EQ(OpcUa_Endpoint_GetCallbackData(endpoint, &data), OpcUa_Good);
            EXPECT_EQ(data, nullptr);
        }
        OpcUa_Endpoint_Delete(&endpoint);
        EXPECT_EQ(endpoint, nullptr);
    }
    EXPECT_EQ(OpcUa_Endpoint_Create(nullptr, 1, nullptr), OpcUa_BadInvalidArgument);
    OpcUa_Endpoint_Delete(nullptr);
}

TEST_F(EndpointTest, OpenChoosesTheTransportByTheUrlAndItsProfile)
{
    TrustList trust;
    OpcUa_Endpoint_SecurityPolicyConfiguration none{};
    OpcUa_String_AttachReadOnly(&none.SecurityPolicyUri, OpcUa_SecurityPolicy_None);
    none.MessageSecurityModes = OpcUa_Endpoint_SecurityMode_None;
    struct Case
    {
        const char* url;
        const char* profile;
        OpcUa_StatusCode expected;
    };
    const Case cases[] = {
        {"OPC.TCP://127.0.0.1:0", OpcUa_TransportProfile_UaTcp, OpcUa_Good},
        {"opc.tcp://127.0.0.1:0", "HTTP://OPCFOUNDATION.ORG/UA-PROFILE/TRANSPORT/UATCP-UASC-UABINARY", OpcUa_Good},
        {"opc.tcp", OpcUa_TransportProfile_UaTcp, OpcUa_BadNotSupported},
        {"opc.tcp://127.0.0.1:0", OpcUa_TransportProfile_HttpsBinary, OpcUa_BadNotSupported},
        {"ftp://127.0.0.1:0", OpcUa_TransportProfile_UaTcp, OpcUa_BadNotSupported},
    };
    for (const Case& attempt : cases)
    {
        OpcUa_Endpoint endpoint = nullptr;
        ASSERT_EQ(OpcUa_Endpoint_Create(&endpoint, OpcUa_Endpoint_SerializerType_Binary, nullptr), OpcUa_Good);
        EXPECT_EQ(OpcUa_Endpoint_Open(endpoint, attempt.url, attempt.profile, nullptr, nullptr, nullptr, nullptr,
                                      trust.configuration(), 1, &none),
                  attempt.expected)
            << attempt.url << " " << attempt.profile;
        if (attempt.expected == OpcUa_Good)
            EXPECT_EQ(OpcUa_Endpoint_Close(endpoint), OpcUa_Good);
        OpcUa_Endpoint_Delete(&endpoint);
    }
}

TEST_F(EndpointTest, UpdateServiceFunctionsReplacesOnlyWhatIsGiven)
{
    OpcUa_Endpoint endpoint = nullptr;
    ASSERT_EQ(OpcUa_Endpoint_Create(&endpoint, OpcUa_Endpoint_SerializerType_Binary, nullptr), OpcUa_Good);
    EXPECT_EQ(OpcUa_Endpoint_UpdateServiceFunctions(endpoint, OpcUa_ReadRequest_EncodeableType.TypeId, nullptr,
                                                    invokeFunction(readWithValues)),
              OpcUa_Good);
    EXPECT_EQ(OpcUa_Endpoint_UpdateServiceFunctions(endpoint, OpcUa_ReadRequest_EncodeableType.BinaryEncodingTypeId,
                                                    HeldCalls::beginInvoke, nullptr),
              OpcUa_BadNotFound);
    OpcUa_Endpoint_Delete(&endpoint);
}

} // namespace
