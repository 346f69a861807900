// Calls in flight through the shipped program's proxy when its connection to
// the real server goes: three clients each send their calls at once to a
// real server that holds them all, and the real server is killed, or a relay
// cuts kelvo's connection to it while kelvo forwards a large Write. Every
// call gets its ServiceFault with its request handle before the Error
// message that closes its client's channel, each is a Warning of the run,
// so the run exits with 1 whichever of kelvo's threads found the loss, and
// the trace it keeps holds exactly the faults that went out. Clients that
// send a request again on each fault, as the proxy stops or as their
// channels are being closed for the loss, get an answer to every request
// kelvo took in, and none of those reaches the real server. A client that
// went before its call's fault could reach it keeps only its request.
#include "clientprojectrun.h"
#include "cuttingrelay.h"
#include "holdingserver.h"
#include "savedtrace.h"
#include "tcpconnections.h"

#include "opcua_statuscodes.h"
#include "qvomessagedata.h"
#include "uaresponseheaderclass.h"
#include "uastatuscodeclass.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <thread>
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

// How many calls the trace file holds, answered or not.
int tracedCalls(const QString& path)
{
    QSet<const QvoServiceData*> seen;
    clientproject::visitSavedTrace(path, [&](const QvoServiceData& record) { seen.insert(&record); });
    return seen.size();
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

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The program running a script that waits until the test lets it end
// (end()), its results in out.xml.
void launchWaitingRun(ClientProjectRun& run)
{
    const QString script = run.path(QStringLiteral("script.js"));
    ASSERT_TRUE(writeFile(run.path(QStringLiteral("done.txt")), "wait"));
    ASSERT_TRUE(writeFile(script, "print(\"Waiting for the clients\");\n"
                                  "for (var waited = 0; String(readFile(\"" +
                                      run.path(QStringLiteral("done.txt")).toUtf8() +
                                      "\")) != \"done\" && waited < 120000; waited += 20)\n"
                                      "    wait(20);\n"
                                      "print(\"The clients are through\");\n"));
    ASSERT_TRUE(run.launch({QStringLiteral("-h"), QStringLiteral("-c"), QStringLiteral("-k"), QStringLiteral("-r"),
                            run.path(QStringLiteral("out.xml"))},
                           script));
    ASSERT_TRUE(run.waitForEndpoint()) << run.output().toStdString();
}

void endWaitingRun(ClientProjectRun& run)
{
    ASSERT_TRUE(writeFile(run.path(QStringLiteral("done.txt")), "done"));
}

// `count` clients of the scenario of tests/peer/proxy_raw_client.js.
std::vector<std::unique_ptr<QProcess>> startClients(ClientProjectRun& run, const QString& scenario, int count,
                                                    QStringList* arguments)
{
    *arguments = QStringList{QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"), run.endpointUrl(), scenario,
                             QString::number(Reads)};
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<QProcess>());
        clientproject::startNode(*clients.back(), *arguments);
    }
    return clients;
}

// Every request the trace of the run holds has the fault that went out for
// it, each a Warning of the results; the clients received those faults
// (all of them, when whole), and nothing else.
void expectEveryTracedCallAnswered(ClientProjectRun& run, QStringList received, bool whole)
{
    const QString trace = run.path(QStringLiteral("trace.dat"));
    const QStringList traced = tracedResponses(trace);
    EXPECT_EQ(tracedCalls(trace), traced.size());
    EXPECT_EQ(faultWarningsIn(run.path(QStringLiteral("out.xml"))), traced.size()) << run.output().toStdString();
    received.sort();
    if (whole) {
        EXPECT_EQ(traced.join(' ').toStdString(), received.join(' ').toStdString());
        return;
    }
    QStringList left = traced;
    for (const QString& fault : qAsConst(received))
        EXPECT_TRUE(left.removeOne(fault)) << fault.toStdString() << " was not traced";
}

// The program runs a script that waits until the test lets it end, with
// three clients that each send `calls` calls at once (the scenario of
// tests/peer/proxy_raw_client.js) while `lose` ends kelvo's connections to
// the real server. Every call is answered with a fault before its client's
// Error message, and the results, the exit code and the kept trace say so.
// A refill client sends a Read again on each of its first faults: each
// of those kelvo took in is answered too, with the same status.
void expectEveryCallAnswered(const QString& underlyingUrl, const QString& scenario, int calls,
                             const std::function<void()>& lose)
{
    ClientProjectRun run(underlyingUrl.toStdString());
    launchWaitingRun(run);
    if (::testing::Test::HasFatalFailure())
        return;
    QStringList arguments;
    const std::vector<std::unique_ptr<QProcess>> clients = startClients(run, scenario, Clients, &arguments);
    lose();
    const bool refill = scenario == QLatin1String("refill");

    QStringList received;
    for (const std::unique_ptr<QProcess>& client : clients) {
        const QJsonObject steps = clientproject::finishNode(*client, arguments).value("answers");
        const QJsonArray answers = steps.value("answers").toArray();
        const QJsonObject ended = steps.value("ended").toObject();
        const std::string seen = QJsonDocument(steps).toJson(QJsonDocument::Compact).toStdString();
        QSet<int> handles;
        const double status = ended.value("status").toDouble();
        for (const QJsonValue& value : answers) {
            const QJsonObject answer = value.toObject();
            EXPECT_EQ(answer.value("typeId").toInt(), int(ServiceFaultId)) << seen;
            const quint32 fault = quint32(answer.value("status").toDouble());
            EXPECT_TRUE(OpcUa_IsBad(fault)) << seen;
            // One loss, one status, whichever of kelvo's threads found it.
            if (status >= 0)
                EXPECT_EQ(fault, quint32(status)) << seen;
            EXPECT_EQ(fault, quint32(answers.first().toObject().value("status").toDouble())) << seen;
            handles.insert(answer.value("handle").toInt());
            received << faultText(quint32(answer.value("handle").toInt()), fault);
        }
        EXPECT_EQ(handles.size(), answers.size()) << seen;
        // A client that still sends as its connection is closed may lose
        // what came last (the close resets the connection): kelvo's records
        // speak for it below.
        if (refill)
            continue;
        EXPECT_EQ(answers.size(), calls) << seen;
        for (int handle = 1; handle <= calls; ++handle)
            EXPECT_TRUE(handles.contains(handle)) << handle << " " << seen;
        // Then the channel is closed, by an Error message naming the real
        // server.
        EXPECT_TRUE(status >= 0 && OpcUa_IsBad(quint32(status))) << seen;
        EXPECT_TRUE(ended.value("reason").toString().startsWith(
            QStringLiteral("the underlying server %1 dropped the channel: ").arg(underlyingUrl)))
            << seen;
    }

    endWaitingRun(run);
    EXPECT_EQ(run.waitForEnd(), 1) << run.output().toStdString();
    expectEveryTracedCallAnswered(run, received, !refill);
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

// The clients send a Read again at once on each fault while their channels
// are closed for the loss: a request that comes just as kelvo closes a
// client's channel is answered before the Error message.
TEST(LostCallsPeerTest, ARequestThatComesAsTheLostChannelIsClosedIsAnsweredFirst)
{
    clientproject::application();
    HoldingServer real;
    ASSERT_TRUE(real.ready());
    expectEveryCallAnswered(real.url(), QStringLiteral("refill"), Reads, [&] {
        ASSERT_TRUE(real.waitForHeld(Clients * Reads));
        real.kill();
    });
}

// Eight clients hold their Reads at the real server as the run ends, and
// each sends a Read again at once on each fault. What came while the proxy
// stopped is answered with BadShutdown and never forwarded: the real server
// holds no more requests than before, and every request kelvo took in has
// its fault in the trace and a Warning in the results.
TEST(LostCallsPeerTest, RequestsThatComeWhileTheProxyStopsAreAnsweredAndNeverForwarded)
{
    clientproject::application();
    HoldingServer real;
    ASSERT_TRUE(real.ready());
    constexpr int Crowd = 8;
    ClientProjectRun run(real.url().toStdString());
    launchWaitingRun(run);
    if (::testing::Test::HasFatalFailure())
        return;
    QStringList arguments;
    const std::vector<std::unique_ptr<QProcess>> clients =
        startClients(run, QStringLiteral("refill"), Crowd, &arguments);
    ASSERT_TRUE(real.waitForHeld(Crowd * Reads));
    endWaitingRun(run);

    QStringList received;
    int sent = 0;
    for (const std::unique_ptr<QProcess>& client : clients) {
        const QJsonObject steps = clientproject::finishNode(*client, arguments).value("answers");
        const std::string seen = QJsonDocument(steps).toJson(QJsonDocument::Compact).toStdString();
        sent += steps.value("sent").toInt();
        for (const QJsonValue& value : steps.value("answers").toArray()) {
            const QJsonObject answer = value.toObject();
            EXPECT_EQ(answer.value("typeId").toInt(), int(ServiceFaultId)) << seen;
            const quint32 status = quint32(answer.value("status").toDouble());
            EXPECT_EQ(status, OpcUa_BadShutdown) << seen;
            received << faultText(quint32(answer.value("handle").toInt()), status);
        }
    }
    EXPECT_GT(sent, Crowd * Reads);
    EXPECT_EQ(run.waitForEnd(), 1) << run.output().toStdString();
    // What kelvo forwarded has reached the real server once its connections
    // ended.
    ASSERT_TRUE(real.waitForClosed(Crowd));
    EXPECT_EQ(real.held(), Crowd * Reads);
    // The Reads the real server held, and those that came after, each have
    // their fault.
    expectEveryTracedCallAnswered(run, received, false);
    EXPECT_GE(tracedCalls(run.path(QStringLiteral("trace.dat"))), Crowd * Reads);
}

// A client sends a large Write and, once kelvo forwards it, closes its
// connection without waiting for the answer; kelvo's connection to the
// real server is cut while kelvo forwards the Write, after kelvo's side of
// the client's connection has seen the close. The fault that kelvo sends
// reaches nobody: the trace keeps the request without an answer, the
// results hold no Warning of a fault the client got, and the run passes.
TEST(LostCallsPeerTest, AClientGoneBeforeItsCallsFaultKeepsOnlyItsRequest)
{
    clientproject::application();
    HoldingServer real;
    ASSERT_TRUE(real.ready());
    // The client closes once the Write is on its way to the real server: a
    // close that kelvo learnt before would end the forward before it began.
    // The cut waits until the close has reached kelvo's side, and no
    // longer: a watcher has it at hand.
    std::atomic<bool> forwarded{false};
    std::atomic<bool> closeReached{false};
    using Cut = kelvo::CuttingRelay::Cut;
    const kelvo::CuttingRelay relay(real.port(), std::string(64, 'K'), {Cut::Reset}, [&] {
        forwarded = true;
        return closeReached.load();
    });
    ClientProjectRun run(relay.url());
    launchWaitingRun(run);
    if (::testing::Test::HasFatalFailure())
        return;
    const auto endpointPort = quint16(QUrl(run.endpointUrl()).port());
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
        bool connected = false;
        while (watching && !closeReached) {
            const int established = kelvo::connectionsAt(run.pid(), endpointPort, kelvo::kTcpEstablished);
            connected = connected || established > 0;
            closeReached = connected && established == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto stopWatching = qScopeGuard([&] {
        watching = false;
        watcher.join();
    });

    const QStringList arguments{QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"), run.endpointUrl(),
                                QStringLiteral("largegone"), QString::number(8 * 1024 * 1024)};
    QProcess client;
    clientproject::startNode(client, arguments);
    ASSERT_TRUE(kelvo::waitUntil([&] { return forwarded.load(); })) << run.output().toStdString();
    client.write("go\n");
    client.waitForBytesWritten(int(kelvo::kWaitDeadline.count()));
    const QMap<QString, QJsonObject> steps = clientproject::finishNode(client, arguments);
    ASSERT_TRUE(steps.contains("sent")) << QStringList(steps.keys()).join(' ').toStdString();
    ASSERT_TRUE(kelvo::waitUntil([&] { return relay.cuts() == 1; })) << run.output().toStdString();
    // Once kelvo has let the client's connection go, its fault has been sent
    // or refused.
    ASSERT_TRUE(kelvo::waitUntil(
        [&] { return kelvo::connectionsAt(run.pid(), endpointPort, kelvo::kTcpCloseWait) == 0; }));
    EXPECT_TRUE(closeReached);

    endWaitingRun(run);
    EXPECT_EQ(run.waitForEnd(), 0) << run.output().toStdString();
    const QString trace = run.path(QStringLiteral("trace.dat"));
    EXPECT_EQ(tracedCalls(trace), 1);
    EXPECT_EQ(tracedResponses(trace).join(' ').toStdString(), "");
    EXPECT_EQ(faultWarningsIn(run.path(QStringLiteral("out.xml"))), 0) << run.output().toStdString();
}

} // namespace
