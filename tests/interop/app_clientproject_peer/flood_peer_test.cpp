// A flood of connections that never speak, against the kelvo program as the
// proxy in front of node-opcua's server: real clients still reach it.
#include "clientprojectrun.h"
#include "helloflood.h"
#include "opcua_tcplistener.h"
#include "waituntil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace
{

using namespace kelvo;

// With the proxy's table full of connections idle since their Hello and
// about a thousand silent newcomers a second for 8 s, a client's Hello is
// acknowledged (in its place an idle one goes), every time, also when the
// client waits 300 ms between its connect and its Hello, and node-opcua's
// clients open their sessions and read through the proxy, trying their
// connects again as real clients do. A client whose Hello came in part
// before the flood is acknowledged once the rest comes after it.
TEST(FloodPeerTest, AFloodOfSilentConnectionsLocksNoClientOutOfTheProxy)
{
    clientproject::application();
    clientproject::ClientProjectRun run;
    ASSERT_TRUE(run.startWaiting()) << run.output().toStdString();
    const auto port = static_cast<std::uint16_t>(QUrl(run.endpointUrl()).port());
    const std::string url = run.endpointUrl().toStdString();
    std::vector<RawConnection> clients(OPCUA_TCPLISTENER_MAX_CONNECTIONS);
    for (RawConnection& client : clients)
        ASSERT_EQ(timeHello(client, port, url).type(), "ACKF");
    RawConnection partial = RawConnection::connectTo(port);
    const std::string partialHello = hello(Limits{}, url);
    ASSERT_TRUE(partial.sendAll(partialHello.substr(0, 8)));
    // Lets the idle ones give way: the lower bound the case needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(OPCUA_TCPLISTENER_SILENT_AFTER_HELLO));

    ConnectionFlood flood(port, 1000, std::chrono::seconds(8), OPCUA_TCPLISTENER_SOCKET_COUNT + kFloodBeyondRoom);
    QTemporaryDir state;
    const QStringList crowdArguments{QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_crowd.js"), QStringLiteral("clients"),
                                     run.endpointUrl(), state.path(), QStringLiteral("5"), QStringLiteral("3")};
    QProcess crowd;
    clientproject::startNode(crowd, crowdArguments);
    ASSERT_TRUE(waitUntil([&] { return flood.opened() >= 1500; }));
    {
        std::string answer;
        ASSERT_TRUE(partial.sendAll(partialHello.substr(8)));
        ASSERT_TRUE(receiveMessage(partial, answer));
        EXPECT_EQ(answer.substr(0, 4), "ACKF") << "after " << flood.opened() << " flooding connections";
    }
    const SlowHellos slow = slowHellos(port, url, 8, std::chrono::milliseconds(300), 3);
    std::printf("%d of 8 clients 300 ms slow to say Hello acknowledged in %d connects, after %zu flooding "
                "connections\n",
                slow.acknowledged, slow.connects, flood.opened());
    EXPECT_EQ(slow.acknowledged, 8) << slow.failures;
    for (int i = 1; i <= 4; ++i) {
        // Spread over the flood, which runs for a fixed time.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        clients.emplace_back();
        const HelloAnswer answer = timeHello(clients.back(), port, url);
        EXPECT_EQ(answer.type(), "ACKF") << i;
        std::printf("a Hello after %zu flooding connections: acknowledged after %lld ms\n", flood.opened(),
                    static_cast<long long>(answer.took.count()));
    }
    const QJsonObject served = clientproject::finishNode(crowd, crowdArguments).value(QStringLiteral("crowd"));
    EXPECT_EQ(served.value("worked").toInt(), 5) << QJsonDocument(served).toJson().toStdString();
}

// Runs the body against kelvo as the proxy during a trickle of 300
// connections a second that each send a byte and stop, once they would have
// taken every socket it has.
void duringATrickle(const std::function<void(std::uint16_t port, const std::string& url, const ConnectionFlood&)>& body)
{
    clientproject::application();
    clientproject::ClientProjectRun run;
    ASSERT_TRUE(run.startWaiting()) << run.output().toStdString();
    const auto port = static_cast<std::uint16_t>(QUrl(run.endpointUrl()).port());
    const std::string url = run.endpointUrl().toStdString();
    ConnectionFlood trickle(port, 300, std::chrono::seconds(150), OPCUA_TCPLISTENER_SOCKET_COUNT + kFloodBeyondRoom,
                            "H");
    ASSERT_TRUE(waitUntil([&] { return trickle.opened() >= OPCUA_TCPLISTENER_SOCKET_COUNT + 300; },
                          std::chrono::seconds(120)));
    body(port, url, trickle);
}

// Connections that each send a byte and stop hold no door of the proxy:
// during the trickle ten clients saying Hello at once are all acknowledged,
// trying again as real clients do.
TEST(FloodPeerTest, ATrickleOfOneByteConnectionsLocksNoClientOutOfTheProxy)
{
    duringATrickle([](std::uint16_t port, const std::string& url, const ConnectionFlood& trickle) {
        const auto start = std::chrono::steady_clock::now();
        const SlowHellos clients = slowHellos(port, url, 10, std::chrono::milliseconds(0), 3);
        std::printf("%d of 10 clients saying Hello at once acknowledged in %d connects within %lld ms, after %zu "
                    "one-byte connections\n",
                    clients.acknowledged, clients.connects,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count()),
                    trickle.opened());
        EXPECT_EQ(clients.acknowledged, 10) << clients.failures;
    });
}

// Nor does it take the place of a newcomer that waits before its Hello: of
// ten clients that each wait 0, 20, 100 or 300 ms between their connect and
// their Hello, each trying once, at least nine are acknowledged within 2 s
// of their Hello and any other is told why, not closed bare.
TEST(FloodPeerTest, ClientsThatWaitBeforeTheirHelloAreServedByTheProxyDuringATrickle)
{
    duringATrickle([](std::uint16_t port, const std::string& url, const ConnectionFlood& trickle) {
        for (const int delay : {0, 20, 100, 300}) {
            SCOPED_TRACE(delay);
            const DelayedHellos clients =
                delayedHellos(port, url, 10, std::chrono::milliseconds(delay), std::chrono::seconds(2));
            std::printf("%d of 10 clients waiting %d ms before their Hello acknowledged, %d told why, after %zu "
                        "one-byte connections\n",
                        clients.acknowledged, delay, clients.toldWhy, trickle.opened());
            EXPECT_GE(clients.acknowledged, 9) << clients.failures;
            EXPECT_EQ(clients.acknowledged + clients.toldWhy, 10) << clients.failures;
        }
    });
}

} // namespace
