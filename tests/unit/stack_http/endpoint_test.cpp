// This stack's client channel talking to this stack's server endpoint over
// plain HTTP: GetEndpoints and a Read answered by installed services, the
// pseudo channel behind them, ten calls in flight and an eleventh refused,
// a request time-out while the service keeps its call, and the URLs and
// profiles neither end accepts.
#include "client_fixture.h"
#include "eventlog.h"
#include "opcua_endpoint.h"
#include "opcua_serverapi.h"
#include "rawpeer.h"

#include <deque>

namespace {

using namespace kelvo;

// The i-th node of a Read gets this plus i, so a Read of one node is answered with exactly this
// value, which expectValue checks.
constexpr OpcUa_Int32 kFirstValue = 4711;
// Must differ from the None policy: the first test shows that the server reports None although the
// client named this one.
constexpr const char* kNamedPolicy = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";

// What the services saw of the call they answered.
struct Seen
{
    // Guards the fields below, which the services write and the test reads. Each call overwrites
    // what the one before it left.
    std::mutex mutex;
    // Starts as a value other than the expected 0, so a service that never ran cannot pass for a
    // call without a secure channel.
    OpcUa_UInt32 channelId = 0xFFFFFFFFu;
    std::string policy;
    OpcUa_UInt16 modes = 0;
    std::string endpointUrl;
};
// Global because the service functions are plain functions whose parameters carry no pointer to
// the test.
Seen g_seen;

// Both services call this first. It takes and releases the lock itself, so the caller must not
// hold g_seen.mutex.
void noteCall(OpcUa_Endpoint endpoint, OpcUa_Handle context)
{
    OpcUa_UInt32 channelId = 0;
    OpcUa_Endpoint_SecurityPolicyConfiguration policy;
    OpcUa_Endpoint_GetMessageSecureChannelId(endpoint, context, &channelId);
    // policy has no initial value and is read below only when this call returns Good; otherwise
    // "failed" and 0 are recorded.
    const OpcUa_StatusCode status = OpcUa_Endpoint_GetMessageSecureChannelSecurityPolicy(endpoint, context, &policy);
    // Locked only after the endpoint has been asked, so no call into the stack runs with the mutex
    // held.
    std::lock_guard<std::mutex> lock(g_seen.mutex);
    g_seen.channelId = channelId;
    g_seen.policy = status == OpcUa_Good ? OpcUa_String_GetRawString(&policy.SecurityPolicyUri) : "failed";
    g_seen.modes = status == OpcUa_Good ? policy.MessageSecurityModes : 0;
}

// Answers with a single description that repeats the URL the client asked with, so the client can
// compare it with the URL it sent.
OpcUa_StatusCode getEndpointsService(OpcUa_Endpoint endpoint, OpcUa_Handle context, const OpcUa_RequestHeader* requestHeader,
                              const OpcUa_String* endpointUrl, OpcUa_Int32, const OpcUa_String*, OpcUa_Int32,
                              const OpcUa_String*, OpcUa_ResponseHeader* responseHeader, OpcUa_Int32* count,
                              OpcUa_EndpointDescription** endpoints)
{
    noteCall(endpoint, context);
    {
        // A second, separate lock: noteCall has already released its own, and std::mutex cannot be
        // locked twice by one thread.
        std::lock_guard<std::mutex> lock(g_seen.mutex);
        g_seen.endpointUrl = OpcUa_String_IsNull(endpointUrl) ? "" : OpcUa_String_GetRawString(endpointUrl);
    }
    // The client recognises its response by this handle; the tests compare it with the one they
    // sent.
    responseHeader->RequestHandle = requestHeader->RequestHandle;
    *endpoints = static_cast<OpcUa_EndpointDescription*>(OpcUa_Memory_Alloc(sizeof(OpcUa_EndpointDescription)));
    // The allocated memory is raw. The strings must be valid and empty before copies are attached
    // to them, and the fields not set here must be fit to be encoded and cleared.
    OpcUa_EndpointDescription_Initialize(*endpoints);
    OpcUa_String_AttachCopy(&(*endpoints)->EndpointUrl, OpcUa_String_GetRawString(endpointUrl));
    OpcUa_String_AttachCopy(&(*endpoints)->SecurityPolicyUri, OpcUa_SecurityPolicy_None);
    OpcUa_String_AttachCopy(&(*endpoints)->TransportProfileUri, OpcUa_TransportProfile_HttpsBinary);
    (*endpoints)->SecurityMode = OpcUa_MessageSecurityMode_None;
    *count = 1;
    return OpcUa_Good;
}

// Values kFirstValue, kFirstValue + 1, ... for the nodes asked for.
void fillValues(OpcUa_Int32 nodeCount, OpcUa_Int32* resultCount, OpcUa_DataValue** results)
{
    *results = static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue) * std::size_t(nodeCount)));
    // Three nodes, for example, get 4711, 4712 and 4713.
    for (OpcUa_Int32 i = 0; i < nodeCount; ++i) {
        // Sets status, timestamps and the rest of the raw element to defaults; only the type and
        // the value are filled in after it.
        OpcUa_DataValue_Initialize(&(*results)[i]);
        (*results)[i].Value.Datatype = OpcUaType_Int32;
        (*results)[i].Value.Value.Int32 = kFirstValue + i;
    }
    *resultCount = nodeCount;
}

// Looks only at how many nodes are asked for, not at which, so any node id yields a good value.
OpcUa_StatusCode readService(OpcUa_Endpoint endpoint, OpcUa_Handle context, const OpcUa_RequestHeader* requestHeader,
                      OpcUa_Double, OpcUa_TimestampsToReturn, OpcUa_Int32 nodeCount, const OpcUa_ReadValueId*,
                      OpcUa_ResponseHeader* responseHeader, OpcUa_Int32* resultCount, OpcUa_DataValue** results,
                      OpcUa_Int32*, OpcUa_DiagnosticInfo**)
{
    noteCall(endpoint, context);
    responseHeader->RequestHandle = requestHeader->RequestHandle;
    fillValues(nodeCount, resultCount, results);
    return OpcUa_Good;
}

// Reads the service keeps, to be answered from the test's thread.
class HeldReads
{
public:
    // All that answer needs later. The request handle is copied out because the request itself is
    // not kept.
    struct Call
    {
        OpcUa_Endpoint endpoint;
        OpcUa_Handle context;
        OpcUa_UInt32 requestHandle;
    };

    // Returns Good without sending anything, so the call stays open until answer is called with
    // its context. Being static, it finds the log through s_instance.
    static OpcUa_StatusCode beginInvoke(OpcUa_Endpoint endpoint, OpcUa_Handle context, OpcUa_Void** request,
                                        OpcUa_EncodeableType*)
    {
        s_instance->m_calls.add({endpoint, context, static_cast<OpcUa_ReadRequest*>(*request)->RequestHeader.RequestHandle});
        return OpcUa_Good;
    }

    // The newest instance receives the calls, so only one may be in use at a time; the fixture
    // holds one per test.
    HeldReads() { s_instance = this; }
    // No call may arrive from here on, as beginInvoke would follow a null pointer. The fixture
    // deletes the endpoint in TearDown, before its members are destroyed.
    ~HeldReads() { s_instance = nullptr; }

    // The n-th call kept (1 = the first).
    bool call(std::size_t n, Call* found)
    {
        // Everything matches, so n counts arrivals. Entries are never removed: after ten kept
        // calls the next one is number 11, even when the ten have been answered.
        return m_calls.waitFor([](const Call&) { return true; }, found, n);
    }

    // Answers a kept call with one value, as a service ending it later does.
    static OpcUa_StatusCode answer(Call& call)
    {
        void* response = nullptr;
        OpcUa_EncodeableType* type = nullptr;
        // Supplies an empty response object and its type, which this function then owns.
        OpcUa_StatusCode status = OpcUa_Endpoint_BeginSendResponse(call.endpoint, call.context, &response, &type);
        if (OpcUa_IsBad(status))
            return status;
        auto* values = static_cast<OpcUa_ReadResponse*>(response);
        values->ResponseHeader.RequestHandle = call.requestHandle;
        fillValues(1, &values->NoOfResults, &values->Results);
        // Takes the context by address and uses it up: it is null afterwards, so a Call can be
        // answered only once.
        status = OpcUa_Endpoint_EndSendResponse(call.endpoint, &call.context, OpcUa_Good, response, type);
        // Sending does not take the response over, so it is deleted here whether or not the send
        // succeeded.
        OpcUa_EncodeableObject_Delete(type, &response);
        return status;
    }

private:
    static HeldReads* s_instance;
    EventLog<Call> m_calls;
};
HeldReads* HeldReads::s_instance = nullptr;

// A Read response to the request of the handle, with the first value.
void expectValue(const Responses::Response& response, OpcUa_UInt32 handle)
{
    // The order of the checks matters: a failed call has no object, as the time-out test shows, so
    // status and type are settled before the cast.
    ASSERT_EQ(response.status, OpcUa_Good);
    ASSERT_EQ(response.type->TypeId, OpcUa_ReadResponse_EncodeableType.TypeId);
    const auto* values = static_cast<const OpcUa_ReadResponse*>(response.object);
    EXPECT_EQ(values->ResponseHeader.RequestHandle, handle);
    // Stops here on any other count, because Results[0] exists only if there is a result.
    ASSERT_EQ(values->NoOfResults, 1);
    EXPECT_EQ(values->Results[0].Value.Datatype, OpcUaType_Int32);
    EXPECT_EQ(values->Results[0].Value.Value.Int32, kFirstValue);
}

// Works on a copy, so the stack's own service record stays as it is for other tests. The cast
// removes the compiler's check: the function must have exactly the parameters of that service's
// server function.
template <typename Function>
OpcUa_ServiceType withInvoke(const OpcUa_ServiceType& service, Function* function)
{
    OpcUa_ServiceType record = service;
    record.Invoke = reinterpret_cast<OpcUa_ServiceType_InvokeFunction*>(function);
    return record;
}

// Endpoint events, kept.
struct EndpointEvents
{
    // data is the EndpointEvents object that was passed to OpcUa_Endpoint_Open; it has to outlive
    // the endpoint.
    static OpcUa_StatusCode callback(OpcUa_Endpoint, OpcUa_Void* data, eOpcUa_Endpoint_Event event, OpcUa_StatusCode,
                                     OpcUa_UInt32 channelId, OpcUa_Handle*, OpcUa_ByteString*, OpcUa_String*,
                                     OpcUa_UInt16, OpcUa_UInt32)
    {
        static_cast<EndpointEvents*>(data)->log.add({int(event), channelId});
        return OpcUa_Good;
    }
    EventLog<std::pair<int, OpcUa_UInt32>> log;
};

// Joins the client channel of ClientTest with an endpoint in the same process. A test calls open
// for the server alone, or openAndConnect for both ends.
class HttpEndpointTest : public ClientTest
{
protected:
    void TearDown() override
    {
        // The channel goes first, before the recorders its requests report to are cleared.
        OpcUa_Channel_Delete(&m_channel);
        for (Responses& responses : m_perRequest)
            responses.clear();
        // Null in a test that never called open. A test may have closed the endpoint already, so
        // the result is not checked.
        if (m_endpoint != nullptr)
            OpcUa_Endpoint_Close(m_endpoint);
        OpcUa_Endpoint_Delete(&m_endpoint);
        ClientTest::TearDown();
    }

    // An endpoint with GetEndpoints and Read on a free port; with heldReads
    // its Read service keeps every call for the test to answer.
    void open(bool heldReads = false)
    {
        // Replaces the step that would have called Invoke, so readService does not run. This must
        // happen before the endpoint is created with the record.
        if (heldReads)
            m_read.BeginInvoke = HeldReads::beginInvoke;
        m_services[0] = &m_getEndpoints;
        m_services[1] = &m_read;
        ASSERT_EQ(OpcUa_Endpoint_Create(&m_endpoint, OpcUa_Endpoint_SerializerType_Binary, m_services), OpcUa_Good);
        // Anything but Good, so that the loop runs at least once.
        OpcUa_StatusCode status = OpcUa_Bad;
        // Another test may take the port between the probe and the bind.
        for (int attempt = 0; attempt < 5 && status != OpcUa_Good; ++attempt) {
            // The temporary listener is gone at the end of this statement, which frees the port
            // for the open below. m_url is rewritten on each attempt and so ends up naming the
            // port that worked.
            m_url = "http://127.0.0.1:" + std::to_string(RawListener(false).port()) + "/UA/Server";
            status = OpcUa_Endpoint_Open(m_endpoint, m_url.c_str(), OpcUa_TransportProfile_HttpsBinary,
                                         EndpointEvents::callback, &m_endpointEvents, nullptr, nullptr, nullptr, 0, nullptr);
        }
        ASSERT_EQ(status, OpcUa_Good);
    }

    // The channel connected to the endpoint without security, naming a
    // policy in its header all the same.
    OpcUa_StatusCode connectChannel(const std::string& url, OpcUa_Channel_SecurityToken** token)
    {
        return OpcUa_Channel_Connect(m_channel, url.c_str(), OpcUa_TransportProfile_HttpsBinary,
                                     ChannelEvents::callback, &m_events, nullptr, nullptr, nullptr,
                                     nullptr, OpcUa_String_FromCString(kNamedPolicy), 600000,
                                     OpcUa_MessageSecurityMode_None, token, 20000);
    }

    void openAndConnect(bool heldReads = false)
    {
        open(heldReads);
        OpcUa_Channel_SecurityToken* token = nullptr;
        ASSERT_EQ(connectChannel(m_url, &token), OpcUa_Good);
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(token->eTokenType, OpcUa_Channel_SecurityTokenType_None);
    }

    OpcUa_ServiceType m_getEndpoints = withInvoke(OpcUa_GetEndpoints_ServiceType, getEndpointsService);
    OpcUa_ServiceType m_read = withInvoke(OpcUa_Read_ServiceType, readService);
    // The last entry stays null and ends the list. The endpoint is given pointers into the
    // fixture, so these records must outlive it.
    OpcUa_ServiceType* m_services[3] = {nullptr, nullptr, nullptr};
    OpcUa_Endpoint m_endpoint = nullptr;
    EndpointEvents m_endpointEvents;
    HeldReads m_held;
    // A recorder per request, so that each response shows whose it is.
    Responses m_perRequest[10];
    std::string m_url;
};

TEST_F(HttpEndpointTest, GetEndpointsThenAReadAreAnsweredOverHttp)
{
    openAndConnect();
    OpcUa_RequestHeader header = requestHeader(11);
    OpcUa_String url;
    OpcUa_String_Initialize(&url);
    OpcUa_String_AttachCopy(&url, m_url.c_str());
    OpcUa_ResponseHeader responseHeader;
    OpcUa_ResponseHeader_Initialize(&responseHeader);
    OpcUa_Int32 count = 0;
    OpcUa_EndpointDescription* endpoints = nullptr;
    ASSERT_EQ(OpcUa_ClientApi_GetEndpoints(m_channel, &header, &url, 0, nullptr, 0, nullptr, &responseHeader, &count,
                                           &endpoints),
              OpcUa_Good);
    OpcUa_String_Clear(&url);
    EXPECT_EQ(responseHeader.RequestHandle, 11u);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(OpcUa_String_GetRawString(&endpoints[0].EndpointUrl), m_url.c_str());
    EXPECT_STREQ(OpcUa_String_GetRawString(&endpoints[0].TransportProfileUri), OpcUa_TransportProfile_HttpsBinary);
    clearArray(endpoints, count, OpcUa_EndpointDescription_Clear);
    OpcUa_ResponseHeader_Clear(&responseHeader);

    // The same channel carries a second, asynchronous call after the synchronous one.
    ASSERT_EQ(beginRead(12, 10000, &m_responses), OpcUa_Good);
    ASSERT_TRUE(m_responses.waitForCount(1));
    expectValue(m_responses.at(0), 12);

    // No secure channel: id 0, and the policy is None whatever the client
    // named in its header.
    std::lock_guard<std::mutex> lock(g_seen.mutex);
    EXPECT_EQ(g_seen.channelId, 0u);
    EXPECT_EQ(g_seen.policy, OpcUa_SecurityPolicy_None);
    EXPECT_EQ(g_seen.modes, OpcUa_Endpoint_SecurityMode_None);
    // Still the URL from GetEndpoints: the Read after it renewed the other fields through noteCall
    // but left this one alone.
    EXPECT_EQ(g_seen.endpointUrl, m_url);
}

TEST_F(HttpEndpointTest, TenReadsAreInFlightAtOnceAndAnEleventhIsRefused)
{
    openAndConnect(true);
    for (OpcUa_UInt32 handle = 1; handle <= 10; ++handle)
        ASSERT_EQ(beginRead(handle, 0, &m_perRequest[handle - 1]), OpcUa_Good) << handle;
    // Once all ten are here, ten calls are known to be open at the service together, before the
    // eleventh is tried. They stand in order of arrival, which need not be the order of sending.
    HeldReads::Call calls[10];
    for (std::size_t n = 1; n <= 10; ++n)
        ASSERT_TRUE(m_held.call(n, &calls[n - 1])) << n;
    // Refused by beginRead itself, so m_responses gets no entry for handle 11.
    EXPECT_EQ(beginRead(11, 0, &m_responses), OpcUa_BadResourceUnavailable);

    // Answered in the reverse of their arrival.
    for (int i = 9; i >= 0; --i)
        ASSERT_EQ(HeldReads::answer(calls[i]), OpcUa_Good) << i;
    for (OpcUa_UInt32 handle = 1; handle <= 10; ++handle) {
        SCOPED_TRACE(handle);
        ASSERT_TRUE(m_perRequest[handle - 1].waitForCount(1));
        // Each recorder must hold its own handle: answers sent in reverse order would show here if
        // they were given to the wrong request.
        expectValue(m_perRequest[handle - 1].at(0), handle);
    }

    // The slots are free again.
    ASSERT_EQ(beginRead(12, 0, &m_responses), OpcUa_Good);
    HeldReads::Call call{};
    // Number 11 at the service carries handle 12, which shows that the refused request never
    // reached it.
    ASSERT_TRUE(m_held.call(11, &call));
    EXPECT_EQ(call.requestHandle, 12u);
    ASSERT_EQ(HeldReads::answer(call), OpcUa_Good);
    ASSERT_TRUE(m_responses.waitForCount(1));
    expectValue(m_responses.at(0), 12);
    // One response only, the one to 12; the refused request did not report later either.
    EXPECT_EQ(m_responses.size(), 1u);
}

TEST_F(HttpEndpointTest, ARequestTimeOutEndsTheCallAndALateAnswerReachesNobody)
{
    openAndConnect(true);
    // Taken before the request is sent, so the measured time can only be longer than the real
    // wait, never shorter.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(beginRead(21, 1500, &m_responses), OpcUa_Good);
    HeldReads::Call late{};
    // Makes sure the service has the call, so the time-out ends a request the server accepted, not
    // one that never arrived.
    ASSERT_TRUE(m_held.call(1, &late));
    ASSERT_TRUE(m_responses.waitForCount(1));
    const Responses::Response timedOut = m_responses.at(0);
    EXPECT_EQ(timedOut.status, OpcUa_BadTimeout);
    EXPECT_EQ(timedOut.object, nullptr);
    // Only ending too early fails; the slack allows for the coarseness of the timer.
    EXPECT_GE(timedOut.at - sent, std::chrono::milliseconds(1500) - kTickSlack);

    // The service still ends its call, which goes whether or not the
    // server has seen the client let its connection go.
    const OpcUa_StatusCode status = HeldReads::answer(late);
    EXPECT_TRUE(status == OpcUa_Good || status == OpcUa_BadDisconnect) << std::hex << status;
    // The context is used up in both outcomes.
    EXPECT_EQ(late.context, nullptr);

    ASSERT_EQ(beginRead(22, 0, &m_responses), OpcUa_Good);
    HeldReads::Call next{};
    ASSERT_TRUE(m_held.call(2, &next));
    ASSERT_EQ(HeldReads::answer(next), OpcUa_Good);
    ASSERT_TRUE(m_responses.waitForCount(2));
    expectValue(m_responses.at(1), 22);
    // The time-out and the answer to 22. A third entry would mean that the late answer to 21 had
    // been delivered.
    EXPECT_EQ(m_responses.size(), 2u);
}

TEST_F(HttpEndpointTest, ThePseudoChannelOpensAndClosesWithTheEndpoint)
{
    open();
    std::pair<int, OpcUa_UInt32> event;
    // Waited for, as the event may be reported after Open has returned.
    ASSERT_TRUE(m_endpointEvents.log.waitFor(
        [](const std::pair<int, OpcUa_UInt32>& e) { return e.first == eOpcUa_Endpoint_Event_SecureChannelOpened; },
        &event));
    // The same id 0 that the services see as the channel of their calls.
    EXPECT_EQ(event.second, 0u);
    ASSERT_EQ(OpcUa_Endpoint_Close(m_endpoint), OpcUa_Good);
    EXPECT_TRUE(m_endpointEvents.log.waitFor(
        [](const std::pair<int, OpcUa_UInt32>& e) { return e.first == eOpcUa_Endpoint_Event_SecureChannelClosed; }));
}

TEST_F(HttpEndpointTest, OnlyPlainHttpWithTheBinaryProfileIsOpened)
{
    // One thing is wrong in each case: the scheme in the first, the profile in the other two.
    struct Case
    {
        const char* url;
        const char* profile;
    } cases[] = {
        {"https://127.0.0.1:0/", OpcUa_TransportProfile_HttpsBinary},
        {"http://127.0.0.1:0/", OpcUa_TransportProfile_UaTcp},
        {"http://127.0.0.1:0/", "http://opcfoundation.org/UA-Profile/Transport/https-uasoapxml-uabinary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.profile);
        OpcUa_Endpoint endpoint = nullptr;
        // No services are needed, since the endpoint never gets as far as serving.
        ASSERT_EQ(OpcUa_Endpoint_Create(&endpoint, OpcUa_Endpoint_SerializerType_Binary, nullptr), OpcUa_Good);
        EXPECT_EQ(OpcUa_Endpoint_Open(endpoint, c.url, c.profile, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
                  OpcUa_BadNotSupported);
        OpcUa_Endpoint_Delete(&endpoint);
    }
    // Comes from the first case, the only one with an https URL.
    EXPECT_TRUE(traced("OpcUa_HttpsListener_Open: \"https:\" is not served"));
}

TEST_F(HttpEndpointTest, TheChannelRefusesAnHttpsUrl)
{
    // A server really listens on that port, so the refusal is due to the scheme and not to a
    // failed connection.
    open();
    std::string url = m_url;
    url.insert(4, "s");
    OpcUa_Channel_SecurityToken* token = nullptr;
    EXPECT_EQ(connectChannel(url, &token), OpcUa_BadNotSupported);
    EXPECT_TRUE(traced("OpcUa_HttpsConnection_Connect: \"https:\" is not served"));
}

} // namespace
