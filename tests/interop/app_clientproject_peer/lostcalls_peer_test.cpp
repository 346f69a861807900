// Calls in flight through the shipped program's proxy when its connection to
// the real server goes: three clients each send their calls at once to a
// real server that holds them all, and the real server is killed, or a relay
// cuts kelvo's connection to it while kelvo forwards a large Write. Every
// call gets its ServiceFault with its request handle before the Error
// message that closes its client's channel, each is a Warning of the run,
// so the run exits with 1 whichever of kelvo's threads found the loss, and
// the trace it keeps holds exactly the faults that went out.
#include "clientprojectrun.h"
#include "cuttingrelay.h"
#include "holdingserver.h"
#include "savedtrace.h"

#include "opcua_statuscodes.h"
#include "qvomessagedata.h"
#include "uaresponseheaderclass.h"
#include "uastatuscodeclass.h"

#include <QJsonArray>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace
{
using clientproject::ClientProjectRun;
using clientproject::HoldingServer;

constexpr int Clients = 3;
constexpr int Reads = 20;
constexpr quint32 ServiceFaultId = 397;


// A client's answers, as tests/peer/proxy_raw_client.js prints them.
struct ClientOutcome
{
    QJsonArray answers;
    QJsonObject ended;
};

// One call's fault as "<request handle> <ServiceResult>", in hex.
QString faultText(quint32 handle, quint32 status)
{
    return QStringLiteral("%1 %2").arg(handle).arg(status, 8, 16, QLatin1Char('0'));
}

// The calls of the trace file that have a response, as the faults they hold,
// in order; a response that is not a fault reads "response".
QStringList tracedResponses(const QString& path)
{
    QSet<const QvoServiceData*> seen;
    QStringList faults;
    clientproject::visitSavedTrace(path, [&](const QvoServiceData& record) {
        if (seen.contains(&record))
            return;
        seen.insert(&record);
        const std::unique_ptr<QObject> object = record.m_pResponse->object();
        if (!object)
            return;
        auto* header = qobject_cast<UaResponseHeaderClass*>(object.get());
        if (!header) {
            faults << QStringLiteral("response");
            return;
        }
        const std::unique_ptr<UaStatusCodeClass> result(header->getServiceResult());
        faults << faultText(header->getRequestHandle(), quint32(result->getStatusCode()));
    });
    faults.sort();
    return faults;
}

// How many results of the results file are Warnings that say the client got
// a fault.
int faultWarningsIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QStringList elements = QString::fromUtf8(file.readAll()).split(QLatin1String("<ResultNode"));
    return int(std::count_if(elements.begin(), elements.end(), [](const QString& element) {
        const QString head = element.left(element.indexOf(QLatin1Char('>')));
        return head.contains(QLatin1String("name=\"Warning\"")) && head.contains(QLatin1String("ServiceFault"));
    }));
}

// The program runs a script that waits until the test lets it end, with
// three clients that each send `calls` calls at once (the scenario of
// tests/peer/proxy_raw_client.js) while `lose` ends kelvo's connections to
// the real server. Every call is answered with a fault before its client's
// Error message, and the results, the exit code and the kept trace say so.
void expectEveryCallAnswered(const QString& underlyingUrl, const QString& scenario, int calls,
                             const std::function<void()>& lose)
{
    ClientProjectRun run(underlyingUrl.toStdString());
    const QString done = run.path(QStringLiteral("done.txt"));
    const QString script = run.path(QStringLiteral("script.js"));
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    };
    ASSERT_TRUE(write(done, "wait"));
    ASSERT_TRUE(write(script, "print(\"Waiting for the clients\");\n"
                              "for (var waited = 0; String(readFile(\"" + done.toUtf8() + "\")) != \"done\" && "
                              "waited < 120000; waited += 20)\n"
                              "    wait(20);\n"
                              "print(\"The clients are through\");\n"));
    const QString results = run.path(QStringLiteral("out.xml"));
    ASSERT_TRUE(run.launch({QStringLiteral("-h"), QStringLiteral("-c"), QStringLiteral("-k"), QStringLiteral("-r"),
                            results},
                           script));
    ASSERT_TRUE(run.waitForEndpoint()) << run.output().toStdString();

    const QStringList arguments{QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"), run.endpointUrl(), scenario,
                                QString::number(Reads)};
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < Clients; ++i) {
        clients.push_back(std::make_unique<QProcess>());
        clientproject::startNode(*clients.back(), arguments);
    }
    lose();

    QStringList received;
    for (const std::unique_ptr<QProcess>& client : clients) {
        const QJsonObject steps = clientproject::finishNode(*client, arguments).value("answers");
        const QJsonArray answers = steps.value("answers").toArray();
        const QJsonObject ended = steps.value("ended").toObject();
        const std::string seen = QJsonDocument(steps).toJson(QJsonDocument::Compact).toStdString();
        QSet<int> handles;
        for (const QJsonValue& value : answers) {
            const QJsonObject answer = value.toObject();
            EXPECT_EQ(answer.value("typeId").toInt(), int(ServiceFaultId)) << seen;
            const quint32 status = quint32(answer.value("status").toDouble());
            EXPECT_TRUE(OpcUa_IsBad(status)) << seen;
            handles.insert(answer.value("handle").toInt());
            received << faultText(quint32(answer.value("handle").toInt()), status);
        }
        EXPECT_EQ(answers.size(), calls) << seen;
        EXPECT_EQ(handles.size(), calls) << seen;
        EXPECT_TRUE(handles.contains(1) && handles.contains(calls)) << seen;
        // Then the channel is closed, by an Error message naming the real
        // server.
        const double status = ended.value("status").toDouble();
        EXPECT_TRUE(status >= 0 && OpcUa_IsBad(quint32(status))) << seen;
        EXPECT_TRUE(ended.value("reason").toString().startsWith(
            QStringLiteral("the underlying server %1 dropped the channel: ").arg(underlyingUrl)))
            << seen;
    }

    ASSERT_TRUE(write(done, "done"));
    EXPECT_EQ(run.waitForEnd(), 1) << run.output().toStdString();
    EXPECT_EQ(faultWarningsIn(results), Clients * calls) << run.output().toStdString();
    received.sort();
    EXPECT_EQ(tracedResponses(run.path(QStringLiteral("trace.dat"))).join(' ').toStdString(),
              received.join(' ').toStdString());
}

TEST(LostCallsPeerTest, ARealServerKilledWithCallsInFlightLeavesNoCallUnanswered)
{
    clientproject::application();
    HoldingServer real;
    ASSERT_TRUE(real.ready());
    expectEveryCallAnswered(real.url(), QStringLiteral("pipelined"), Reads, [&] {
        ASSERT_TRUE(real.waitForHeld(Clients * Reads));
        real.kill();
    });
}

// The loss is found by the thread that forwards the Write, or by the
// channel's own thread, whichever comes first: the same answers and results.
TEST(LostCallsPeerTest, ARealServerLostWhileALargeWriteIsForwardedLeavesNoCallUnanswered)
{
    clientproject::application();
    HoldingServer real;
    ASSERT_TRUE(real.ready());
    using Cut = kelvo::CuttingRelay::Cut;
    const kelvo::CuttingRelay relay(real.port(), std::string(64, 'K'), {Cut::Reset, Cut::Close, Cut::Error});
    // The relay cuts each client's connection as the Write passes.
    expectEveryCallAnswered(QString::fromStdString(relay.url()), QStringLiteral("pipelinedwrite"), Reads + 1, [] {});
    EXPECT_EQ(relay.cuts(), Clients);
}

} // namespace
