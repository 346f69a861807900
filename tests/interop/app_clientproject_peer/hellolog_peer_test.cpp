// Connections that say Hello and go, against the kelvo program as the
// proxy in front of node-opcua's server: no secure channel existed on them,
// so what the program reports tells of none lost.
#include "clientprojectrun.h"
#include "rawpeer.h"
#include "tcpwire.h"

#include <QTemporaryDir>
#include <QUrl>

namespace
{

using namespace kelvo;

TEST(HelloLogPeerTest, ThreeHundredConnectionsThatOnlySayHelloLeaveFewLines)
{
    clientproject::application();
    clientproject::ClientProjectRun run;
    ASSERT_TRUE(run.startWaiting()) << run.output().toStdString();
    const int linesBefore = run.output().count(QLatin1Char('\n'));
    const auto port = static_cast<std::uint16_t>(QUrl(run.endpointUrl()).port());
    const std::string url = run.endpointUrl().toStdString();
    for (int i = 0; i < 300; i++) {
        RawConnection client = RawConnection::connectTo(port);
        ASSERT_TRUE(client.sendAll(hello(Limits(), url))) << i;
        std::string answer;
        ASSERT_TRUE(receiveMessage(client, answer)) << i;
        ASSERT_EQ(answer.substr(0, 4), "ACKF") << i;
    }

    // A client that goes without closing its secure channel is told of; by
    // its Hello the program had taken every close before it.
    QTemporaryDir state;
    const QMap<QString, QJsonObject> steps = clientproject::runNode(
        {QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), run.endpointUrl(), state.path(), QStringLiteral("gone")});
    EXPECT_EQ(steps.value("read").value("value").toInt(), 7);
    const QString lost = QStringLiteral("A secure channel lost its transport connection");
    EXPECT_TRUE(waitUntil([&] { return run.output().contains(lost); })) << run.output().toStdString();
    const QString output = run.output();
    const int lines = output.count(QLatin1Char('\n')) - linesBefore;
    RecordProperty("LinesAfterTheHellos", lines);
    EXPECT_LT(lines, 30) << output.toStdString();
    EXPECT_LT(output.count(lost), 3) << output.toStdString();
}

} // namespace
