// UaServer in front of an underlying server of this stack, whose connection
// table holds as many as the proxy's endpoint: clients that go without
// closing their channel, as killed ones do, and what a client is told when
// the real server refuses the proxy or drops its channel.
#include "proxytest.h"

#include <QUrl>

#include <atomic>
#include <vector>

#include <unistd.h>

#include "opcua_statuscodes.h"
#include "qvostatuscodetext.h"
#include "tcpconnections.h"
#include "uaunderlyingchannel.h"
#include "underlyingserver.h"

namespace
{
const QString KeyEndpointUrl = QStringLiteral("/Client Test/Endpoint URL");
const QString KeyUnderlyingUrl = QStringLiteral("/Client Test/Underlying Server URL");

// A client of this stack (security None) that goes as a killed one does:
// its connection closes without a CloseSecureChannel.
class VanishingClient
{
public:
    VanishingClient()
        : m_channel([this](UaUnderlyingChannel*, OpcUa_StatusCode status) { m_lost.store(status); })
    {
        m_channel.leaveToServer();
    }
    OpcUa_StatusCode connect(const QString& url) { return m_channel.connect(url.toUtf8(), 30000); }
    // Bad once the server ended the connection.
    OpcUa_StatusCode lost() const { return m_lost.load(); }
    // The reason of the Error message the client received.
    QString reason() const { return QString::fromUtf8(m_channel.errorReason()); }

private:
    std::atomic<OpcUa_StatusCode> m_lost{OpcUa_Good};
    UaUnderlyingChannel m_channel;
};

class VanishedClientTest : public ProxyTest
{
protected:
    void SetUp() override
    {
        ProxyTest::SetUp();
        m_real = std::make_unique<UnderlyingServer>();
        ASSERT_TRUE(m_real->isOpen());
        m_realUrl = m_real->url();
        m_url = freeEndpointUrl();
        setSetting(KeyEndpointUrl, m_url);
        setSetting(KeyUnderlyingUrl, m_realUrl);
        ASSERT_EQ(makeServer().openEndpoint(), OpcUa_Good);
    }
    void TearDown() override
    {
        m_real.reset();
        ProxyTest::TearDown();
    }
    // The proxy's connections to the real server.
    int upstreamConnections() const { return kelvo::connectionsTo(getpid(), quint16(QUrl(m_realUrl).port())); }

    std::unique_ptr<UnderlyingServer> m_real;
    QString m_realUrl;
    QString m_url;
};

// More clients than the real server takes open a channel and vanish: the
// proxy keeps no connection of theirs to it, as they would keep none
// connected directly, and the next client is served.
TEST_F(VanishedClientTest, ClientsThatVanishLeaveNoConnectionToTheRealServerAndTheNextIsServed)
{
    const int clients = int(OPCUA_TCPLISTENER_MAX_CONNECTIONS) + 10;
    for (int i = 0; i < clients; ++i) {
        VanishingClient client;
        ASSERT_EQ(client.connect(m_url), OpcUa_Good) << "client " << i << " of " << clients;
    }
    EXPECT_TRUE(turnEventsUntil([&] { return upstreamConnections() == 0 && m_server->channelIds().isEmpty(); }))
        << upstreamConnections() << " connections to the real server are left";
    ProxyClient next;
    ASSERT_EQ(next.connect(m_url), OpcUa_Good);
    ASSERT_EQ(next.sendRead(UnderlyingServer::Answer, 61), OpcUa_Good);
    const ProxyClient::Answer answer = next.waitForAnswer();
    EXPECT_EQ(answer.status, OpcUa_Good);
    EXPECT_EQ(answer.value, UnderlyingServer::ReadValue);
}

// The real server has no room for the proxy's connection: the client is
// refused with its status, and the reason names the real server and gives
// its words, not the proxy endpoint's own "no room" that reads alike.
TEST_F(VanishedClientTest, AClientTheRealServerRefusesIsToldTheRealServerRefusedTheConnection)
{
    std::vector<std::unique_ptr<VanishingClient>> direct;
    for (unsigned int i = 0; i < OPCUA_TCPLISTENER_MAX_CONNECTIONS; ++i) {
        direct.push_back(std::make_unique<VanishingClient>());
        ASSERT_EQ(direct.back()->connect(m_realUrl), OpcUa_Good) << "direct client " << i;
    }
    VanishingClient refused;
    EXPECT_EQ(refused.connect(m_url), OpcUa_BadTcpNotEnoughResources);
    EXPECT_EQ(refused.reason(), QStringLiteral("the underlying server %1 refused the connection: The server has no "
                                               "room for another connection. (%2)")
                                    .arg(m_realUrl, statusCodeText(OpcUa_BadTcpNotEnoughResources)));
    EXPECT_TRUE(turnEventsUntil([&] {
        return logged(Warning).contains(
            QStringLiteral("UaServer_EndpointCallback: Could not open Secure Channel: The server has no room for "
                           "another connection. (%1)")
                .arg(statusCodeText(OpcUa_BadTcpNotEnoughResources)));
    })) << logged(Warning).join('\n').toStdString();
}

// The real server goes while a client is connected: the client's Error
// message says the underlying server dropped its channel.
TEST_F(VanishedClientTest, AClientWhoseChannelTheRealServerDroppedIsToldSo)
{
    VanishingClient client;
    ASSERT_EQ(client.connect(m_url), OpcUa_Good);
    ASSERT_TRUE(turnEventsUntil([&] { return m_server->channelIds().size() == 1; }));
    m_real.reset();
    ASSERT_TRUE(turnEventsUntil([&] { return OpcUa_IsBad(client.lost()); }));
    const QString dropped = QStringLiteral("the underlying server %1 dropped the channel: ").arg(m_realUrl);
    EXPECT_TRUE(client.reason().startsWith(dropped))
        << client.reason().toStdString();
    // Its words name the status it carries.
    EXPECT_TRUE(client.reason().endsWith(statusCodeText(client.lost()))) << client.reason().toStdString();
}

} // namespace
