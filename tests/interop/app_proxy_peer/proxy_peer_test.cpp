// The proxy server between node-opcua's client and node-opcua's server.
#include "proxytest.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "kelvopeer.h"
#include "opcua_statuscodes.h"
#include "qvoservicedata.h"
#include "uaresponseheaderclass.h"
#include "uastatuscodeclass.h"
#include "waituntil.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace
{
class ProxyPeerTest : public ProxyTest
{
protected:
    void SetUp() override
    {
        ProxyTest::SetUp();
        m_url = freeEndpointUrl();
        setSetting(QStringLiteral("/Client Test/Endpoint URL"), m_url);
        setSetting(QStringLiteral("/Client Test/Underlying Server URL"), QString::fromStdString(kelvo::peerEndpointUrl()));
    }
    void TearDown() override
    {
        if (m_server)
            m_server->shutdown();
        ProxyTest::TearDown();
    }
    UaServer& startServer()
    {
        UaServer& server = makeServer();
        EXPECT_EQ(server.openEndpoint(), OpcUa_Good);
        return server;
    }
    // Runs the node client's scenario against the proxy while this thread's
    // event loop turns (hooks and the trace's move step run here); onStep
    // sees each output line as it comes. Its output lines by step.
    QMap<QString, QJsonObject> runClient(const QString& scenario = QStringLiteral("services"),
                                         const std::function<void(const QJsonObject&)>& onStep = nullptr)
    {
        QTemporaryDir state;
        QProcess client;
        client.setProcessChannelMode(QProcess::SeparateChannels);
        client.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                     {QStringLiteral("--security-revert=CVE-2023-46809"), QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT),
                      m_url, state.path(), scenario});
        QMap<QString, QJsonObject> steps;
        auto takeLines = [&] {
            while (client.canReadLine()) {
                const QJsonObject object = QJsonDocument::fromJson(client.readLine()).object();
                if (object.isEmpty())
                    continue;
                steps.insert(object.value("step").toString(), object);
                if (onStep)
                    onStep(object);
            }
        };
        const bool finished = kelvo::waitUntil([&] { return client.state() == QProcess::NotRunning; },
                                               std::chrono::minutes(3), [&] {
                                                   QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                                                   client.waitForFinished(50);
                                                   takeLines();
                                               });
        if (!finished) {
            client.kill();
            client.waitForFinished();
            ADD_FAILURE() << "the client did not finish";
        }
        takeLines();
        if (!steps.contains("done") && scenario != QLatin1String("vanish"))
            ADD_FAILURE() << client.readAllStandardError().toStdString() << " "
                          << QJsonDocument(steps.value("error")).toJson().toStdString();
        return steps;
    }

    // The trace's rows so far, as "---> Read|<--- Read".
    QStringList traceRows()
    {
        QStringList rows;
        for (int row = 0; row < trace().rowCount(); ++row)
            rows << trace().index(row, 1).data().toString();
        return rows;
    }
    // The trace's rows once they hold every one expected: its move step runs
    // in this thread's event loop, after the client has its answers.
    QStringList traceRowsWith(const QStringList& expected)
    {
        turnEventsUntil([&] {
            const QStringList rows = traceRows();
            return std::all_of(expected.begin(), expected.end(),
                               [&](const QString& row) { return rows.contains(row); });
        });
        return traceRows();
    }
    // How many rows show each record the trace holds.
    QMap<QvoServiceData*, int> rowsByRecord()
    {
        QMap<QvoServiceData*, int> rows;
        for (int row = 0; row < trace().rowCount(); ++row)
            ++rows[traceRecord(row)];
        return rows;
    }
    // Every record the trace shows comes to be held by its rows alone: no
    // call is left in flight and nothing waits for a row that will not come.
    void expectTraceSettled()
    {
        turnEventsUntil([&] {
            const QMap<QvoServiceData*, int> rows = rowsByRecord();
            for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
                if (int(it.key()->m_iRefCount) != it.value())
                    return false;
            return true;
        });
        const QMap<QvoServiceData*, int> rows = rowsByRecord();
        for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
            EXPECT_EQ(int(it.key()->m_iRefCount), it.value()) << it.key()->m_uTypeId;
    }

    QString m_url;
};

TEST_F(ProxyPeerTest, ServicesAreForwardedAndAnsweredWithTheUnderlyingServersValues)
{
    startServer();
    const QMap<QString, QJsonObject> steps = runClient();
    EXPECT_GT(steps.value("endpoints").value("count").toInt(), 0);
    EXPECT_TRUE(steps.value("session").value("ok").toBool());
    EXPECT_EQ(steps.value("read").value("status").toInt(), 0);
    EXPECT_EQ(steps.value("read").value("value").toInt(), 7);
    EXPECT_TRUE(steps.value("browse").value("names").toVariant().toStringList().contains("ReadOnly"));
    EXPECT_TRUE(logged(Info).contains("UaServer_EndpointCallback: Secure Channel Opened"));

    // Each call as its request and its response, in the order they came.
    const char* const services[] = {"GetEndpoints", "CreateSession", "ActivateSession", "Read", "Browse", "CloseSession"};
    QStringList expected;
    for (const char* service : services)
        expected << QStringLiteral("---> %1").arg(service) << QStringLiteral("<--- %1").arg(service);
    const QStringList rows = traceRowsWith(expected);
    for (const char* service : services) {
        EXPECT_TRUE(rows.contains(QStringLiteral("---> %1").arg(service))) << service;
        EXPECT_TRUE(rows.contains(QStringLiteral("<--- %1").arg(service))) << service;
    }
    EXPECT_LT(rows.indexOf("---> Read"), rows.indexOf("<--- Read"));
    expectTraceSettled();
}

TEST_F(ProxyPeerTest, ReadHookChangesTheValueTheClientReceives)
{
    UaServer& server = startServer();
    // Registered under the request's id it never runs.
    server.addHook(629, eval("(function(q, r) { r.Results[0].Value.setInt32(-1); })"));
    server.addHook(632, eval("(function(q, r) { r.Results[0].Value.setInt32(1234); })"));
    const QMap<QString, QJsonObject> steps = runClient();
    EXPECT_EQ(steps.value("read").value("value").toInt(), 1234);
}

TEST_F(ProxyPeerTest, WithRecordingOffHooksDoNotRun)
{
    UaServer& server = startServer();
    server.setTraceEnabled(false);
    server.addHook(632, eval("(function(q, r) { r.Results[0].Value.setInt32(1234); })"));
    const QMap<QString, QJsonObject> steps = runClient();
    EXPECT_EQ(steps.value("read").value("value").toInt(), 7);
    EXPECT_EQ(trace().rowCount(), 0);
}

TEST_F(ProxyPeerTest, UnderlyingServiceFaultReachesTheClientUnchangedAndWithoutHook)
{
    UaServer& server = startServer();
    server.addHook(632, eval("(function(q, r) { hookRan = true; })"));
    const QJsonObject fault = runClient(QStringLiteral("fault")).value("fault");
    EXPECT_TRUE(fault.value("fault").toBool());
    const quint32 status = quint32(fault.value("status").toDouble());
    EXPECT_TRUE(status == OpcUa_BadSessionIdInvalid || status == OpcUa_BadSessionNotActivated) << std::hex << status;
    EXPECT_EQ(fault.value("handle").toInt(), fault.value("sentHandle").toInt());
    EXPECT_EQ(eval("typeof hookRan").toString(), "undefined");

    // The client asked for the endpoints on connecting; the Read follows.
    const QStringList rows = traceRowsWith({"---> Read", "<--- Read"});
    const int response = rows.indexOf("<--- Read");
    ASSERT_GT(response, rows.indexOf("---> Read")) << rows.join(' ').toStdString();
    ASSERT_GE(rows.indexOf("---> Read"), 0);
    QvoServiceData* record = traceRecord(response);
    auto* header = qobject_cast<UaResponseHeaderClass*>(record->m_pResponse->m_pObject);
    ASSERT_NE(header, nullptr);
    std::unique_ptr<UaStatusCodeClass> result(header->getServiceResult());
    EXPECT_EQ(quint32(result->getStatusCode()), status);
    EXPECT_EQ(int(header->getRequestHandle()), fault.value("sentHandle").toInt());
    EXPECT_FALSE(record->m_bHookApplied);
    expectTraceSettled();
}

TEST_F(ProxyPeerTest, UnderlyingServerNotAnsweringInTimeGivesTheClientBadTimeout)
{
    startServer();
    const QJsonObject answer = runClient(QStringLiteral("timeout")).value("timeout");
    EXPECT_TRUE(answer.value("fault").toBool()) << answer.value("error").toString().toStdString();
    EXPECT_EQ(quint32(answer.value("status").toDouble()), OpcUa_BadTimeout);
    EXPECT_EQ(answer.value("handle").toInt(), answer.value("sentHandle").toInt());

    const QStringList rows = traceRowsWith({"<--- Publish"});
    const int response = rows.indexOf("<--- Publish");
    ASSERT_GE(response, 0) << rows.join(' ').toStdString();
    auto* header = qobject_cast<UaResponseHeaderClass*>(traceRecord(response)->m_pResponse->m_pObject);
    ASSERT_NE(header, nullptr);
    std::unique_ptr<UaStatusCodeClass> result(header->getServiceResult());
    EXPECT_EQ(quint32(result->getStatusCode()), OpcUa_BadTimeout);
    // The proxy's own fault: no request handle in what is recorded.
    EXPECT_EQ(header->getRequestHandle(), 0u);
    expectTraceSettled();
}

TEST_F(ProxyPeerTest, ClientVanishingMidCallLeavesTheTraceSettledAndTheProxyServing)
{
    startServer();
    runClient(QStringLiteral("vanish"));
    // The Publish ends at its TimeoutHint with nobody to answer.
    ASSERT_TRUE(turnEventsUntil([this] { return traceRows().contains("<--- Publish"); }));
    expectTraceSettled();
    EXPECT_EQ(runClient().value("read").value("value").toInt(), 7);
}

TEST_F(ProxyPeerTest, StoppingTheEndpointWithACallInFlightEndsItAndGivesItsRecordBack)
{
    UaServer& server = startServer();
    bool stopped = false;
    const QMap<QString, QJsonObject> steps = runClient(QStringLiteral("inflight"), [&](const QJsonObject& step) {
        if (step.value("step") != QLatin1String("publish-sent"))
            return;
        EXPECT_TRUE(turnEventsUntil([this] { return traceRows().contains("---> Publish"); }));
        server.shutdown();
        stopped = true;
    });
    ASSERT_TRUE(stopped);
    // The client is told, one way or another, and not left waiting.
    EXPECT_TRUE(steps.contains("publish"));
    m_server.reset();
    // A while for a response row that must not come.
    turnEventsFor(600);
    const QStringList rows = traceRows();
    EXPECT_TRUE(rows.contains("---> Publish"));
    EXPECT_FALSE(rows.contains("<--- Publish"));
    expectTraceSettled();
}

} // namespace
