// UaServer in front of an underlying server of this stack: what reaches the
// client and what the open project's client trace records, for answered,
// hooked, faulted, timed-out and abandoned calls.
#include "proxytest.h"

#include "opcua_statuscodes.h"
#include "qvostatuscodetext.h"
#include "qvoservicedata.h"
#include "uareadrequestclass.h"
#include "uareadresponseclass.h"
#include "uaresponseheaderclass.h"
#include "uastatuscodeclass.h"
#include "underlyingserver.h"

namespace
{
const QString KeyEndpointUrl = QStringLiteral("/Client Test/Endpoint URL");
const QString KeyUnderlyingUrl = QStringLiteral("/Client Test/Underlying Server URL");

class ProxyRecordingTest : public ProxyTest
{
protected:
    void SetUp() override
    {
        ProxyTest::SetUp();
        m_underlying = std::make_unique<UnderlyingServer>();
        ASSERT_TRUE(m_underlying->isOpen());
        m_url = freeEndpointUrl();
        setSetting(KeyEndpointUrl, m_url);
        setSetting(KeyUnderlyingUrl, m_underlying->url());
    }
    void TearDown() override
    {
        m_client.reset();
        // Before the proxy: the calls it still holds are cancelled.
        m_underlying.reset();
        ProxyTest::TearDown();
    }
    UaServer& startServer()
    {
        UaServer& server = makeServer();
        EXPECT_EQ(server.openEndpoint(), OpcUa_Good);
        return server;
    }
    ProxyClient& client()
    {
        if (!m_client) {
            m_client = std::make_unique<ProxyClient>();
            EXPECT_EQ(m_client->connect(m_url), OpcUa_Good);
        }
        return *m_client;
    }
    ProxyClient::Answer read(double behaviour, OpcUa_UInt32 requestHandle, OpcUa_UInt32 timeoutHint = 60000)
    {
        EXPECT_EQ(client().sendRead(behaviour, requestHandle, timeoutHint), OpcUa_Good);
        return client().waitForAnswer();
    }
    // ServiceResult and RequestHandle of a recorded response header.
    static QPair<OpcUa_StatusCode, quint32> recordedFault(const QvoServiceData* record)
    {
        const std::unique_ptr<QObject> object = record->m_pResponse->object();
        auto* header = qobject_cast<UaResponseHeaderClass*>(object.get());
        if (!header)
            return {OpcUa_Good, 0xFFFFFFFFu};
        std::unique_ptr<UaStatusCodeClass> result(header->getServiceResult());
        return {static_cast<OpcUa_StatusCode>(result->getStatusCode()), header->getRequestHandle()};
    }

    // The Int32 value of the first result of a recorded ReadResponse; -1
    // without one.
    static OpcUa_Int32 recordedValue(const QvoServiceData* record)
    {
        const std::unique_ptr<QObject> object = record->m_pResponse->object();
        auto* recorded = qobject_cast<UaReadResponseClass*>(object.get());
        OpcUa_ReadResponse shown;
        OpcUa_ReadResponse_Initialize(&shown);
        OpcUa_Int32 value = -1;
        if (recorded && recorded->copyTo(shown) == OpcUa_Good && shown.NoOfResults == 1)
            value = shown.Results[0].Value.Value.Int32;
        OpcUa_ReadResponse_Clear(&shown);
        return value;
    }

    std::unique_ptr<UnderlyingServer> m_underlying;
    QString m_url;
    std::unique_ptr<ProxyClient> m_client;
};

TEST_F(ProxyRecordingTest, AnsweredCallIsRecordedAsRequestAndResponseOfItsSecureChannel)
{
    UaServer& server = startServer();
    const ProxyClient::Answer answer = read(UnderlyingServer::Answer, 41);
    ASSERT_TRUE(answer.arrived);
    EXPECT_EQ(answer.status, OpcUa_Good);
    EXPECT_EQ(answer.value, UnderlyingServer::ReadValue);
    EXPECT_EQ(answer.requestHandle, 41u);

    ASSERT_EQ(traceRows(2), "---> Read|<--- Read");
    QvoServiceData* record = traceRecord(0);
    EXPECT_EQ(traceRecord(1), record);
    EXPECT_EQ(record->m_uTypeId, 629u);
    ASSERT_EQ(server.channelIds().size(), 1);
    EXPECT_EQ(record->m_uSecureChannelId, server.channelIds().first());
    const std::unique_ptr<QObject> requestObject = record->m_pRequest->object();
    auto* request = qobject_cast<UaReadRequestClass*>(requestObject.get());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->getMaxAge(), double(UnderlyingServer::Answer));
    EXPECT_NE(qobject_cast<UaReadResponseClass*>(record->m_pResponse->object().get()), nullptr);
    EXPECT_FALSE(record->m_bHookApplied);
    EXPECT_FALSE(record->m_pRequest->m_dateTime.isNull());
    EXPECT_FALSE(record->m_pResponse->m_dateTime.isNull());
    // The two rows hold it; the call in flight gave its reference back.
    EXPECT_EQ(int(record->m_iRefCount), 2);
}

TEST_F(ProxyRecordingTest, HookedResponseReachesTheClientAndColoursBothRows)
{
    UaServer& server = startServer();
    server.addHook(632, eval("(function(q, r) { r.Results[0].Value.setInt32(q.MaxAge + 1234); })"));
    const ProxyClient::Answer answer = read(UnderlyingServer::Answer, 5);
    EXPECT_EQ(answer.value, 1234);
    ASSERT_EQ(traceRows(2), "---> Read|<--- Read");
    EXPECT_TRUE(traceRecord(0)->m_bHookApplied);
    EXPECT_EQ(recordedValue(traceRecord(1)), 1234) << "the trace shows the response the client got";
    for (int row : {0, 1})
        EXPECT_TRUE(trace().index(row, 0).data(Qt::BackgroundRole).isValid()) << row;
}

// A hook that throws after changing the response changes nothing: the
// client and the trace get the response as it came, the rows are not
// coloured, and the Trace log says what the hook threw.
TEST_F(ProxyRecordingTest, AHookThatThrowsLeavesTheResponseAsItCameAndUnmarked)
{
    UaServer& server = startServer();
    server.addHook(632, eval("(function(q, r) { r.Results[0].Value.setInt32(99); throw new Error('gave up'); })"));
    const ProxyClient::Answer answer = read(UnderlyingServer::Answer, 6);
    EXPECT_EQ(answer.value, UnderlyingServer::ReadValue);
    ASSERT_EQ(traceRows(2), "---> Read|<--- Read");
    QvoServiceData* record = traceRecord(0);
    EXPECT_FALSE(record->m_bHookApplied);
    EXPECT_EQ(recordedValue(record), UnderlyingServer::ReadValue);
    EXPECT_TRUE(turnEventsUntil([&] { return !logged(Error).filter("unchanged: Error: gave up").isEmpty(); }))
        << logged(Error).join('\n').toStdString();
}

// The underlying server's fault goes back as it came; a call it does not
// answer within its TimeoutHint gets the proxy's own BadTimeout fault from
// the stack's timer thread, of which the results are told. Both are
// recorded as the client got them, its request handle included. Neither
// runs a hook.
TEST_F(ProxyRecordingTest, FaultsReachTheClientWithItsHandleAndAreRecordedAsHeaders)
{
    struct Case
    {
        UnderlyingServer::Behaviour behaviour;
        OpcUa_UInt32 timeoutHint;
        OpcUa_StatusCode status;
        bool proxysOwn;
    };
    const Case cases[] = {{UnderlyingServer::Fault, 60000, OpcUa_BadSessionIdInvalid, false},
                          {UnderlyingServer::Hold, 1000, OpcUa_BadTimeout, true}};
    UaServer& server = startServer();
    server.addHook(632, eval("(function(q, r) { hookRan = true; })"));
    OpcUa_UInt32 handle = 70;
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const ProxyClient::Answer answer = read(c.behaviour, ++handle, c.timeoutHint);
        EXPECT_TRUE(answer.fault);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.requestHandle, handle);

        traceRows(row + 2);
        const QvoServiceData* record = traceRecord(row + 1);
        EXPECT_EQ(traceRecord(row), record);
        EXPECT_EQ(recordedFault(record), qMakePair(c.status, handle));
        EXPECT_FALSE(record->m_bHookApplied);
        EXPECT_EQ(int(record->m_iRefCount), 2);
        const QString warning = QStringLiteral("UaServer::requestComplete: Read got no answer from the underlying "
                                               "server: %1; the client got a ServiceFault with that status")
                                    .arg(statusCodeText(c.status));
        EXPECT_EQ(logged(Warning).contains(warning), c.proxysOwn) << logged(Warning).join('\n').toStdString();
        row += 2;
    }
    EXPECT_EQ(eval("typeof hookRan").toString(), "undefined");
    // The underlying call ends on its own time after the proxy's answer.
    EXPECT_TRUE(turnEventsUntil([&] {
        return logged(Warning).contains(
            QStringLiteral("UaServer_RequestComplete: uStatus == %1").arg(statusCodeText(OpcUa_BadTimeout)));
    }));
}

// The call ends after the client went, its connection to the real server
// gone with it: the fault the proxy would answer with has nobody to go to,
// so the trace keeps the request alone and the results hear nothing of it.
TEST_F(ProxyRecordingTest, ClientVanishingMidCallKeepsOnlyItsRequestRow)
{
    startServer();
    ASSERT_EQ(client().sendRead(UnderlyingServer::Hold, 3), OpcUa_Good);
    ASSERT_TRUE(m_underlying->waitForHeld(1));
    ASSERT_EQ(traceRows(1), "---> Read");
    QvoServiceData* record = traceRecord(0);
    m_client.reset();
    // The call in flight gave its reference back: it ended.
    EXPECT_TRUE(turnEventsUntil([&] { return int(record->m_iRefCount) == 1; })) << int(record->m_iRefCount);
    turnEventsFor(600);
    EXPECT_EQ(traceRows(1), "---> Read");
    EXPECT_EQ(int(record->m_iRefCount), 1);
    EXPECT_TRUE(logged(Warning).filter(QStringLiteral("ServiceFault")).isEmpty())
        << logged(Warning).join('\n').toStdString();
}

// The call still waiting when the endpoint stops gets its fault before the
// endpoint goes, recorded as the client got it, and the results are told;
// its underlying call ending later neither records nor sends again.
TEST_F(ProxyRecordingTest, StoppingTheEndpointWithACallInFlightAnswersItWithAFault)
{
    UaServer& server = startServer();
    ASSERT_EQ(client().sendRead(UnderlyingServer::Hold, 3), OpcUa_Good);
    ASSERT_TRUE(m_underlying->waitForHeld(1));
    ASSERT_EQ(traceRows(1), "---> Read");
    QvoServiceData* record = traceRecord(0);
    record->addRef();
    EXPECT_EQ(int(record->m_iRefCount), 4); // row, call in flight (its trace reference and its own), test

    server.shutdown();
    const ProxyClient::Answer answer = client().waitForAnswer();
    EXPECT_TRUE(answer.fault);
    EXPECT_EQ(answer.status, OpcUa_BadShutdown);
    EXPECT_EQ(answer.requestHandle, 3u);
    EXPECT_TRUE(logged(Warning).contains(
        QStringLiteral("UaServer::closeEndpoint: Read got no answer from the underlying server: %1; the client got "
                       "a ServiceFault with that status")
            .arg(statusCodeText(OpcUa_BadShutdown))))
        << logged(Warning).join('\n').toStdString();
    // Deleting the server ends the underlying call, after the shutdown.
    m_server.reset();
    ASSERT_EQ(traceRows(2), "---> Read|<--- Read");
    EXPECT_EQ(recordedFault(record), qMakePair(OpcUa_BadShutdown, quint32(3)));
    turnEventsFor(600);
    EXPECT_EQ(traceRows(2), "---> Read|<--- Read");
    EXPECT_EQ(int(record->m_iRefCount), 3); // two rows, test
    record->release();
}

// A script may end its run, and so stop the endpoint, as soon as its hook
// has seen a response: the client gets that response as the hook left it,
// recorded so, and no Warning tells of a call left without an answer. A
// few rounds, as the stop may also come after the call's completion went on.
TEST_F(ProxyRecordingTest, AResponseItsHookSawReachesTheClientThoughTheEndpointStopsAtOnce)
{
    UaServer& server = startServer();
    server.addHook(632, eval("(function(q, r) { r.Results[0].Value.setInt32(1234); seen = true; })"));
    const auto seen = [&] { return engine().globalObject().property(QStringLiteral("seen")).toBool(); };
    QStringList rows;
    for (OpcUa_UInt32 handle = 1; handle <= 3; ++handle) {
        SCOPED_TRACE(handle);
        if (handle > 1) {
            m_client.reset();
            ASSERT_EQ(server.openEndpoint(), OpcUa_Good);
        }
        eval("seen = false;");
        ASSERT_EQ(client().sendRead(UnderlyingServer::Answer, handle), OpcUa_Good);
        // The stop comes with the first look after the event that ran the
        // hook, while the call's completion may not have gone on yet.
        ASSERT_TRUE(kelvo::waitUntil(seen, std::chrono::seconds(60), [] { QCoreApplication::processEvents(); }));
        server.shutdown();

        const ProxyClient::Answer answer = client().waitForAnswer();
        EXPECT_FALSE(answer.fault) << statusCodeText(answer.status).toStdString();
        EXPECT_EQ(answer.value, 1234);
        EXPECT_EQ(answer.requestHandle, handle);
        EXPECT_TRUE(logged(Warning).filter(QStringLiteral("got no answer")).isEmpty())
            << logged(Warning).join('\n').toStdString();
        rows << QStringLiteral("---> Read") << QStringLiteral("<--- Read");
        ASSERT_EQ(traceRows(rows.size()), rows.join(QLatin1Char('|')));
        EXPECT_TRUE(traceRecord(rows.size() - 1)->m_bHookApplied);
        EXPECT_EQ(recordedValue(traceRecord(rows.size() - 1)), 1234);
    }
}

TEST_F(ProxyRecordingTest, RecordingSwitchedOffMidCallKeepsOnlyTheRequestRow)
{
    UaServer& server = startServer();
    server.addHook(632, eval("(function(q, r) { r.Results[0].Value.setInt32(1); })"));
    ASSERT_EQ(client().sendRead(UnderlyingServer::Hold, 3), OpcUa_Good);
    ASSERT_TRUE(m_underlying->waitForHeld(1));
    ASSERT_EQ(traceRows(1), "---> Read");
    server.setTraceEnabled(false);
    m_underlying->release();
    const ProxyClient::Answer answer = client().waitForAnswer();
    EXPECT_EQ(answer.value, UnderlyingServer::ReadValue);
    EXPECT_TRUE(turnEventsUntil([&] { return int(traceRecord(0)->m_iRefCount) == 1; }));
    turnEventsFor(600);
    EXPECT_EQ(traceRows(1), "---> Read");
    EXPECT_EQ(int(traceRecord(0)->m_iRefCount), 1);

    // Off from the start: nothing is recorded and the hook does not run.
    EXPECT_EQ(read(UnderlyingServer::Answer, 4).value, UnderlyingServer::ReadValue);
    turnEventsFor(600);
    EXPECT_EQ(trace().rowCount(), 1);
}

TEST_F(ProxyRecordingTest, ChangedUnderlyingUrlAppliesToTheNextSecureChannel)
{
    setSetting(KeyUnderlyingUrl, QString());
    startServer();
    // Without an underlying server the client's channel is refused.
    EXPECT_EQ(ProxyClient().connect(m_url), OpcUa_BadInternalError);
    // Saved on the GUI thread while the endpoint is open.
    m_project->settingsModel()->writeSetting(KeyUnderlyingUrl, m_underlying->url(), true);
    m_project->settingsModel()->saveChanges();
    EXPECT_EQ(read(UnderlyingServer::Answer, 2).value, UnderlyingServer::ReadValue);
}

} // namespace
