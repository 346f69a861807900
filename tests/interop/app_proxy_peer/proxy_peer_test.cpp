// The proxy server between node-opcua's client and node-opcua's server.
#include "proxytest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "kelvopeer.h"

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
    // Runs the node client against the proxy while this thread's event loop
    // turns (hooks run here); its output lines by step.
    QMap<QString, QJsonObject> runClient()
    {
        QTemporaryDir state;
        QProcess client;
        client.setProcessChannelMode(QProcess::SeparateChannels);
        client.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                     {QStringLiteral("--security-revert=CVE-2023-46809"), QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT),
                      m_url, state.path()});
        QDeadlineTimer deadline(180000);
        while (client.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            client.waitForFinished(50);
        }
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished();
            ADD_FAILURE() << "the client did not finish";
        }
        QMap<QString, QJsonObject> steps;
        for (const QByteArray& line : client.readAllStandardOutput().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!object.isEmpty())
                steps.insert(object.value("step").toString(), object);
        }
        if (!steps.contains("done"))
            ADD_FAILURE() << client.readAllStandardError().toStdString() << " "
                          << QJsonDocument(steps.value("error")).toJson().toStdString();
        return steps;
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
}

} // namespace
