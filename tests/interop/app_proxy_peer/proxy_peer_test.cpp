// The proxy server between node-opcua's client and node-opcua's server.
#include "proxytest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "cuttingrelay.h"
#include "freeport.h"
#include "kelvopeer.h"
#include "eventwait.h"
#include "heapbytes.h"
#include "qvocalldetails.h"
#include "qvodetailsnode.h"
#include "opcua_core.h"
#include "opcua_securelistener.h"
#include "opcua_statuscodes.h"
#include "ownserver.h"
#include "procmemory.h"
#include "stackmessage.h"
#include "qvoservicedata.h"
#include "qvostatuscodetext.h"
#include "uaresponseheaderclass.h"
#include "uastatuscodeclass.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace
{
// A node script of tests/peer running beside the test: its output lines
// as they come.
class NodeProcess
{
public:
    explicit NodeProcess(const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                        QStringList{QStringLiteral("--security-revert=CVE-2023-46809")} + arguments);
    }
    ~NodeProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // Takes the lines there are; true once the process ended.
    bool poll(const std::function<void(const QJsonObject&)>& onStep = nullptr)
    {
        const bool ended = m_process.state() == QProcess::NotRunning;
        while (m_process.canReadLine()) {
            const QJsonObject object = QJsonDocument::fromJson(m_process.readLine()).object();
            if (object.isEmpty())
                continue;
            m_steps.insert(object.value("step").toString(), object);
            m_order << object.value("step").toString();
            if (onStep)
                onStep(object);
        }
        return ended && !m_process.canReadLine();
    }
    // Until the step came (true) or the process ended without it.
    bool waitForStep(const QString& step)
    {
        bool ended = false;
        kelvo::waitTurningEvents([&] { ended = poll(); return m_steps.contains(step) || ended; },
                                 std::chrono::milliseconds(180000));
        return m_steps.contains(step);
    }
    void waitForEnd(const std::function<void(const QJsonObject&)>& onStep = nullptr)
    {
        if (!kelvo::waitTurningEvents([&] { return poll(onStep); }, std::chrono::milliseconds(240000))) {
            ADD_FAILURE() << "the node script did not finish";
            m_process.kill();
            m_process.waitForFinished();
        }
        if (!m_steps.contains("done"))
            m_error = m_process.readAllStandardError();
    }
    void stop()
    {
        m_process.terminate();
        m_process.waitForFinished();
    }
    // A line on the script's standard input.
    void cue() { m_process.write("\n"); }
    const QMap<QString, QJsonObject>& steps() const { return m_steps; }
    // The steps in the order they came.
    const QStringList& order() const { return m_order; }
    QByteArray errorOutput() const { return m_error; }

private:
    QProcess m_process;
    QMap<QString, QJsonObject> m_steps;
    QStringList m_order;
    QByteArray m_error;
};

class ProxyPeerTest : public ProxyTest
{
protected:
    // The proxy_client.js runs, one after the other, keep their state from
    // test to test, as one user's client keeps its certificate: only the
    // first makes one.
    static void SetUpTestSuite() { s_clientState = new QTemporaryDir; }
    static void TearDownTestSuite()
    {
        delete s_clientState;
        s_clientState = nullptr;
    }
    void SetUp() override
    {
        ProxyTest::SetUp();
        m_url = freeEndpointUrl();
        pointAtPeer();
    }
    void pointAtPeer()
    {
        setSetting(QStringLiteral("/Client Test/Endpoint URL"), m_url);
        setSetting(QStringLiteral("/Client Test/Underlying Server URL"), QString::fromStdString(kelvo::peerEndpointUrl()));
    }
    // A new project, as the fixture's, whose client trace has the budget.
    void useTraceBudget(qint64 budget)
    {
        QvoWexProject::setClientTraceFactory([budget](int capacity, QObject* parent) -> QvoClientTraceInterface* {
            return new QvoClientTraceModel(capacity, parent, budget);
        });
        m_application.m_pProject = nullptr;
        m_project = std::make_unique<QvoWexProject>();
        m_application.m_pProject = m_project.get();
        pointAtPeer();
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
                                         const std::function<void(const QJsonObject&)>& onStep = nullptr,
                                         const QString& count = QString())
    {
        QStringList arguments{QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), m_url, clientState(), scenario};
        if (!count.isEmpty())
            arguments << count;
        const QMap<QString, QJsonObject> steps = runNode(arguments, onStep);
        if (!steps.contains("done") && scenario != QLatin1String("vanish"))
            ADD_FAILURE() << QJsonDocument(steps.value("error")).toJson().toStdString();
        return steps;
    }
    // Runs a node script of tests/peer with the arguments to its end, this
    // thread's event loop turning; its output lines by step.
    QMap<QString, QJsonObject> runNode(const QStringList& arguments,
                                       const std::function<void(const QJsonObject&)>& onStep = nullptr)
    {
        NodeProcess process(arguments);
        process.waitForEnd(onStep);
        return process.steps();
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
    // The ServiceResults of the faults in the trace's response rows.
    QList<quint32> faultRows()
    {
        QList<quint32> faults;
        for (int row = 0; row < trace().rowCount(); ++row) {
            if (!trace().index(row, 1).data().toString().startsWith(QLatin1String("<---")))
                continue;
            const std::unique_ptr<QObject> object = traceRecord(row)->m_pResponse->object();
            if (auto* header = qobject_cast<UaResponseHeaderClass*>(object.get())) {
                const std::unique_ptr<UaStatusCodeClass> result(header->getServiceResult());
                faults << quint32(result->getStatusCode());
            }
        }
        return faults;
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

    static QString clientState() { return s_clientState->path(); }

    QString m_url;
    static QTemporaryDir* s_clientState;
};

QTemporaryDir* ProxyPeerTest::s_clientState = nullptr;

QString peerScript(const char* name)
{
    return QStringLiteral(KELVO_PEER_SCRIPTS "/%1").arg(QLatin1String(name));
}

// The threads of this process: the proxy's, its underlying channels' and
// the stack's among them.
int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// node-opcua's server with limits above the crowd's, on a free port; ended
// with the fixture.
class CrowdServer
{
public:
    CrowdServer()
    {
        const quint16 port = kelvo::freeListenPort();
        m_url = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(port);
        m_process = std::make_unique<NodeProcess>(
            QStringList{peerScript("proxy_crowd.js"), QStringLiteral("server"), QString::number(port), m_state.path()});
        EXPECT_TRUE(m_process->waitForStep("ready")) << m_process->errorOutput().toStdString();
    }
    QString url() const { return m_url; }
    void stop() { m_process->stop(); }

private:
    QTemporaryDir m_state;
    QString m_url;
    std::unique_ptr<NodeProcess> m_process;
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
    const std::unique_ptr<QObject> object = record->m_pResponse->object();
    auto* header = qobject_cast<UaResponseHeaderClass*>(object.get());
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
    const std::unique_ptr<QObject> object = traceRecord(response)->m_pResponse->object();
    auto* header = qobject_cast<UaResponseHeaderClass*>(object.get());
    ASSERT_NE(header, nullptr);
    std::unique_ptr<UaStatusCodeClass> result(header->getServiceResult());
    EXPECT_EQ(quint32(result->getStatusCode()), OpcUa_BadTimeout);
    // The proxy's own fault, recorded as the client got it.
    EXPECT_EQ(int(header->getRequestHandle()), answer.value("sentHandle").toInt());
    expectTraceSettled();
}

// A Write within what the proxy's endpoint takes but past the 64 KiB the
// real server takes cannot be forwarded: the client gets BadRequestTooLarge
// for it and its next call on the channel is answered, the trace holds the
// fault the client got as the Write's response, with the client's request
// handle, and the log names the service.
TEST_F(ProxyPeerTest, AWriteThatCannotBeForwardedIsTracedAsTheFaultTheClientGot)
{
    kelvo::OwnServer real({QStringLiteral("--max-message-size"), QStringLiteral("65536")});
    ASSERT_TRUE(real.ready()) << real.output().toStdString();
    setSetting(QStringLiteral("/Client Test/Underlying Server URL"), real.url());
    startServer();
    const QJsonObject steps =
        runClient(QStringLiteral("bigwrite"), nullptr, QStringLiteral("70000")).value("bigwrite");
    EXPECT_EQ(quint32(steps.value("write").toObject().value("status").toDouble()), OpcUa_BadRequestTooLarge)
        << QJsonDocument(steps).toJson().toStdString();
    EXPECT_EQ(steps.value("read").toObject().value("value").toInt(), 7);

    const QStringList rows = traceRowsWith({"---> Write", "<--- Write", "<--- Read"});
    const int response = rows.indexOf("<--- Write");
    ASSERT_GT(response, rows.indexOf("---> Write")) << rows.join(' ').toStdString();
    const std::unique_ptr<QObject> object = traceRecord(response)->m_pResponse->object();
    auto* header = qobject_cast<UaResponseHeaderClass*>(object.get());
    ASSERT_NE(header, nullptr);
    std::unique_ptr<UaStatusCodeClass> result(header->getServiceResult());
    EXPECT_EQ(quint32(result->getStatusCode()), OpcUa_BadRequestTooLarge);
    EXPECT_EQ(int(header->getRequestHandle()), steps.value("write").toObject().value("sentHandle").toInt());
    EXPECT_NE(header->getRequestHandle(), 0u);
    const QString warning = QStringLiteral("UaServer::forward: Write could not be forwarded to the underlying server: "
                                           "%1; the client got a ServiceFault with that status")
                                .arg(statusCodeText(OpcUa_BadRequestTooLarge));
    EXPECT_TRUE(turnEventsUntil([&] { return logged(Warning).contains(warning); }))
        << logged(Warning).join('\n').toStdString();
    expectTraceSettled();
}

// The client goes while its Publish waits: the call ends as kelvo's
// connection to the real server goes with the client, and the fault that
// finds nobody is not recorded. (On a loaded machine the real server may
// answer the Publish before the client has gone: its response went out.)
TEST_F(ProxyPeerTest, ClientVanishingMidCallLeavesTheTraceSettledAndTheProxyServing)
{
    startServer();
    runClient(QStringLiteral("vanish"));
    ASSERT_TRUE(turnEventsUntil([this] { return traceRows().contains("---> Publish"); }));
    // Ended: a response row, or its request row holds the record alone.
    ASSERT_TRUE(turnEventsUntil([this] {
        const QStringList rows = traceRows();
        return rows.contains("<--- Publish") || int(traceRecord(rows.indexOf("---> Publish"))->m_iRefCount) == 1;
    })) << traceRows().join(' ').toStdString() << "\n" << logged(Warning).join('\n').toStdString();
    const int response = traceRows().indexOf("<--- Publish");
    if (response >= 0) {
        const std::unique_ptr<QObject> object = traceRecord(response)->m_pResponse->object();
        EXPECT_EQ(qobject_cast<UaResponseHeaderClass*>(object.get()), nullptr)
            << "a fault recorded that found nobody: " << logged(Warning).join('\n').toStdString();
    }
    expectTraceSettled();
    EXPECT_EQ(runClient().value("read").value("value").toInt(), 7);
}

// The client reads the start of a 15 MiB answer and drops its connection
// while the rest waits to go out: the answer is no answer it got, so the
// call keeps its request row only, and no Warning says otherwise.
TEST_F(ProxyPeerTest, AClientGoneWithMostOfALargeAnswerUnreadKeepsOnlyItsRequestRow)
{
    startServer();
    const QJsonObject left = runClient(QStringLiteral("leave")).value("left");
    ASSERT_GE(left.value("read").toInt(), 100 * 1024) << "the client read its answer whole";
    ASSERT_TRUE(turnEventsUntil([this] { return traceRows().contains("---> Read"); }));
    ASSERT_TRUE(turnEventsUntil([this] {
        const QStringList rows = traceRows();
        return rows.contains("<--- Read") || int(traceRecord(rows.indexOf("---> Read"))->m_iRefCount) == 1;
    })) << traceRows().join(' ').toStdString();
    expectTraceSettled();
    EXPECT_FALSE(traceRows().contains("<--- Read")) << traceRows().join(' ').toStdString();
    EXPECT_EQ(logged(Warning).filter(QStringLiteral("the client got")), QStringList());
    EXPECT_EQ(runClient().value("read").value("value").toInt(), 7);
}

// The proxy stops while most of a 15 MiB answer waits in the queue of a
// client that reads no more: the stop gives the answer a bounded time to go
// out, then ends the connection; what the client never got keeps its
// request row only, and no Warning says otherwise.
TEST_F(ProxyPeerTest, StoppingWhileAnAnswerWaitsForAClientThatReadsNoMoreKeepsOnlyItsRequestRow)
{
    UaServer& server = startServer();
    NodeProcess client({QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), m_url, clientState(), QStringLiteral("linger")});
    ASSERT_TRUE(client.waitForStep(QStringLiteral("paused"))) << client.order().join(' ').toStdString();
    ASSERT_TRUE(turnEventsUntil([this] { return traceRows().contains("---> Read"); }));
    server.shutdown();
    expectTraceSettled();
    EXPECT_FALSE(traceRows().contains("<--- Read")) << traceRows().join(' ').toStdString();
    EXPECT_EQ(logged(Warning).filter(QStringLiteral("the client got")), QStringList());
}

// Answers of 4 and 15 MiB mostly wait in the channel's queue while the
// client reads them: they are recorded as the answers it got once they went
// out.
TEST_F(ProxyPeerTest, LargeAnswersThatWaitedInTheQueueAreRecordedOnceTheClientHasThem)
{
    startServer();
    const QJsonObject read = runClient(QStringLiteral("largeread")).value("largeread");
    EXPECT_EQ(read.value("LargeByteString").toObject().value("length").toInt(), 4 * 1024 * 1024);
    EXPECT_EQ(read.value("HugeByteString").toObject().value("length").toInt(), 15 * 1024 * 1024);
    const QStringList rows = traceRowsWith({QStringLiteral("<--- Read")});
    ASSERT_TRUE(turnEventsUntil([this] { return traceRows().count(QStringLiteral("<--- Read")) == 2; }))
        << rows.join(' ').toStdString();
    expectTraceSettled();
    EXPECT_EQ(traceRows().count(QStringLiteral("---> Read")), 2);
    EXPECT_EQ(logged(Warning).filter(QStringLiteral("the client got")), QStringList());
}

// A client that takes messages of 8 MiB stops reading while four answers of
// 4 MiB wait for it, and a fifth of 15 MiB, past what it takes, is answered
// behind them with a fault in its place: the client gets the four and the
// fault, the proxy runs on, and the fifth call is over with its fault (its
// owner is never told of it again).
TEST_F(ProxyPeerTest, AnAnswerPastTheClientsLimitBehindWaitingAnswersIsAFaultAndTheProxyRunsOn)
{
    startServer();
    const QJsonArray answers = runClient(QStringLiteral("pasttoolarge")).value("pasttoolarge").value("answers").toArray();
    const std::string seen = QJsonDocument(answers).toJson(QJsonDocument::Compact).toStdString();
    ASSERT_EQ(answers.size(), 5) << seen;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(answers.at(i).toObject().value("length").toInt(), 4 * 1024 * 1024) << seen;
    EXPECT_TRUE(answers.at(4).toObject().value("fault").toBool()) << seen;
    EXPECT_EQ(qint64(answers.at(4).toObject().value("status").toDouble()), qint64(OpcUa_BadResponseTooLarge)) << seen;
    ASSERT_TRUE(turnEventsUntil([this] { return traceRows().count(QStringLiteral("<--- Read")) == 5; }))
        << traceRows().join(' ').toStdString();
    expectTraceSettled();
    // The fault is what the trace and the Warning say the client got.
    EXPECT_EQ(faultRows(), QList<quint32>{OpcUa_BadResponseTooLarge});
    EXPECT_EQ(logged(Warning).filter(QStringLiteral("the client got a ServiceFault with BadResponseTooLarge")).size(),
              1)
        << logged(Warning).join('\n').toStdString();
    EXPECT_EQ(runClient().value("read").value("value").toInt(), 7);
}

// The same client reads nothing after its five Reads went out: the fault in
// place of the fifth answer waits behind the four. The client then resets
// its connection, or the run is stopped before it reads: it never got the
// fault, so the fifth call keeps its request row only, no Warning says the
// client got a fault, and what the trace kept of the answers while they
// waited, counted against its budget meanwhile, is let go of.
class PastLimitHeldTest : public ProxyPeerTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(PastLimitHeldTest, AFaultThatNeverWentOutIsNoAnswerTheClientGot)
{
    const bool runStops = GetParam();
    constexpr qint64 MiB = 1024 * 1024;
    UaServer& server = startServer();
    NodeProcess client(
        {QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), m_url, clientState(), QStringLiteral("pastlimitheld")});
    ASSERT_TRUE(client.waitForStep(QStringLiteral("sent"))) << client.order().join(' ').toStdString();
    // All five answers are out of the proxy's hands once the trace counts
    // what it keeps of them (a fault row would show it sooner).
    ASSERT_TRUE(turnEventsUntil(
        [&] { return trace().memoryUsed() >= 4 * 4 * MiB + 15 * MiB || !faultRows().isEmpty(); }))
        << trace().memoryUsed();
    if (runStops) {
        server.shutdown();
    } else {
        client.cue();
        ASSERT_TRUE(client.waitForStep(QStringLiteral("reset"))) << client.order().join(' ').toStdString();
    }
    ASSERT_TRUE(turnEventsUntil([this] { return traceRows().count(QStringLiteral("---> Read")) == 5; }))
        << traceRows().join(' ').toStdString();
    expectTraceSettled();
    const QStringList rows = traceRows();
    EXPECT_EQ(faultRows(), QList<quint32>()) << rows.join(' ').toStdString();
    EXPECT_EQ(logged(Warning).filter(QStringLiteral("the client got")), QStringList());
    // Of the four, only the first can have reached the client's socket whole.
    const int answered = rows.count(QStringLiteral("<--- Read"));
    EXPECT_LE(answered, 1) << rows.join(' ').toStdString();
    qint64 kept = 0;
    for (int row = 0; row < rows.size(); ++row)
        if (rows.at(row) == QLatin1String("---> Read"))
            kept += traceRecord(row)->m_pResponse->memoryCost();
    EXPECT_LE(kept, answered * 5 * MiB);
    EXPECT_LE(trace().memoryUsed(), answered * 5 * MiB + MiB);
}

INSTANTIATE_TEST_SUITE_P(Ending, PastLimitHeldTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "RunStops" : "ClientResets";
                         });

// A client sends a hundred Reads of a 15 MiB value at once and reads
// nothing for 20 s: what kelvo holds of its answers stays within the bound
// the stack keeps for answers not taken, the rest waits in the real
// server's connection, and kelvo's peak stays within 600 MiB. Once the
// client reads, every answer comes whole and is recorded as any other.
// The real server is one of its own: encoding 1.5 GB keeps a server busy
// long enough to time out the other tests' channels to a shared one.
TEST_F(ProxyPeerTest, AClientThatReadsNothingCannotGrowTheProxyAndGetsEveryAnswerOnceItReads)
{
    constexpr qint64 MiB = 1024 * 1024;
    constexpr int Reads = 100;
    // A small trace, so that what it keeps does not hide what piles up.
    constexpr qint64 Budget = 64 * MiB;
    useTraceBudget(Budget);
    kelvo::OwnServer real{QStringList()};
    ASSERT_TRUE(real.ready()) << real.output().toStdString();
    setSetting(QStringLiteral("/Client Test/Underlying Server URL"), real.url());
    startServer();
    const qint64 pid = QCoreApplication::applicationPid();
    ASSERT_TRUE(kelvo::resetPeak(pid));
    const qint64 before = kelvo::memoryOf(pid, "VmRSS");
    NodeProcess client({QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), m_url, clientState(), QStringLiteral("unread"),
                        QString::number(Reads)});
    ASSERT_TRUE(client.waitForStep(QStringLiteral("sent"))) << client.order().join(' ').toStdString();
    // The client's own pause, not a wait for a result: without a bound, what
    // it does not read piles up in kelvo meanwhile.
    const QDeadlineTimer pause(20000);
    kelvo::waitTurningEvents([&] { return pause.hasExpired(); }, std::chrono::seconds(60));
    const qint64 peak = kelvo::memoryOf(pid, "VmHWM");
    client.cue();
    ASSERT_TRUE(client.waitForStep(QStringLiteral("unread"))) << client.order().join(' ').toStdString();
    const QJsonObject unread = client.steps().value("unread");
    const std::string seen = QJsonDocument(unread).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(unread.value("answers").toInt(), Reads) << seen;
    EXPECT_EQ(unread.value("whole").toInt(), Reads) << seen;
#ifdef KELVO_HEAP_FROM_SANITIZER
    // The sanitizer's quarantine keeps up to 256 MiB of freed blocks resident.
    constexpr qint64 Quarantine = 256 * MiB;
#else
    constexpr qint64 Quarantine = 0;
#endif
    EXPECT_LE(peak, 600 * MiB + Quarantine) << peak / MiB << " MiB";
    // Beyond what it held before: the trace, the answers not taken, and a
    // few answers on their way and kept warm for the next.
    EXPECT_LE(peak - before, Budget + qint64(OPCUA_SECURELISTENER_UNTAKEN_MAX) + 160 * MiB)
        << before / MiB << " MiB before, " << peak / MiB << " MiB at the peak";
    client.waitForEnd();
    ASSERT_TRUE(turnEventsUntil([this] { return trace().rowCount() > 0 && !m_server->holdsCalls(); }));
    expectTraceSettled();
    EXPECT_EQ(logged(Warning).filter(QStringLiteral("the client got")), QStringList());
}

TEST_F(ProxyPeerTest, StoppingTheEndpointWithACallInFlightAnswersItWithAFault)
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
    // The client gets its fault before the endpoint goes.
    const QJsonObject publish = steps.value("publish");
    EXPECT_TRUE(publish.value("fault").toBool()) << publish.value("error").toString().toStdString();
    EXPECT_EQ(quint32(publish.value("status").toDouble()), OpcUa_BadShutdown);
    EXPECT_EQ(publish.value("handle").toInt(), publish.value("sentHandle").toInt());
    m_server.reset();
    // A while for a second response row that must not come.
    turnEventsFor(600);
    const QStringList rows = traceRows();
    EXPECT_TRUE(rows.contains("---> Publish"));
    EXPECT_EQ(rows.count("<--- Publish"), 1);
    expectTraceSettled();
}

namespace
{
// Bytes of the process's heap that stay in use after what the test does,
// once the proxy's own workers are idle and the trace has its rows.
constexpr std::int64_t MiB = 1024 * 1024;

// The child of a details node by name; null without one.
const QvoDetailsNode* childNamed(const QvoDetailsNode* node, const QString& name)
{
    for (int i = 0; node && i < node->numChildren(); ++i)
        if (node->at(i)->name() == name)
            return node->at(i);
    return nullptr;
}

// The encoded bytes of the messages the trace holds, each call once.
qint64 encodedBytesOf(const QvoClientTraceModel& model)
{
    QSet<const QvoServiceData*> seen;
    qint64 bytes = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto* call = static_cast<QvoIndexData*>(model.index(row, 0).internalPointer())->m_pServiceData;
        if (!seen.contains(call))
            bytes += call->m_pRequest->encoded().size() + call->m_pResponse->encoded().size();
        seen.insert(call);
    }
    return bytes;
}
} // namespace

// Ten Writes of 60 KB, each a Variant array of 60,000 empty DataValues, sent
// without a session: each is answered (the real server's fault) or refused
// by the proxy's decoder, and what kelvo keeps of them is about what they
// weigh, not the hundreds of megabytes their script wrappers would take.
// The client drops its connection without closing its channel: a Warning.
TEST_F(ProxyPeerTest, WritesOfTinyValuesCostTheTraceAboutWhatTheyWeigh)
{
    UaServer& server = startServer();
    const std::int64_t before = kelvo::heapBytesInUse();
    const QMap<QString, QJsonObject> steps =
        runNode({peerScript("proxy_raw_client.js"), m_url, QStringLiteral("write"), QStringLiteral("10")});
    const QJsonArray results = steps.value("written").value("results").toArray();
    ASSERT_EQ(results.size(), 10) << QJsonDocument(steps.value("error")).toJson().toStdString();
    int forwarded = 0;
    for (const QJsonValue& result : results) {
        EXPECT_TRUE(OpcUa_IsBad(quint32(result.toObject().value("status").toDouble())));
        forwarded += result.toObject().value("refused").toBool() ? 0 : 1;
    }
    // The channel of the connection the client dropped last is kept, for a
    // renewal over a new connection; those refused with an Error went.
    EXPECT_TRUE(turnEventsUntil([&] { return trace().rowCount() == 2 * forwarded && server.channelIds().size() <= 1; }))
        << trace().rowCount() << " rows for " << forwarded << " calls forwarded";
    server.workers().waitForDone();
    const std::int64_t held = kelvo::heapBytesInUse() - before;
    const qint64 received = encodedBytesOf(trace());
    EXPECT_GE(received, forwarded * 60000);
    EXPECT_LE(trace().memoryUsed(), 2 * received + 4096);
    EXPECT_LT(held, 16 * MiB) << held << " bytes kept for " << forwarded << " calls forwarded";
    RecordProperty("HeapBytesKept", int(held));

    EXPECT_TRUE(turnEventsUntil([&] {
        return logged(Warning).contains(QStringLiteral("UaServer_EndpointCallback: A secure channel lost its transport connection"));
    }));
    EXPECT_TRUE(logged(Error).filter(QStringLiteral("lost its transport")).isEmpty());
}

// An honest client that reads a lot: Reads of 10,000 values pass the proxy,
// are traced and shown whole in the details tree, and the trace keeps about
// what they weigh.
TEST_F(ProxyPeerTest, ReadsOfTenThousandValuesPassAreTracedAndShownWhole)
{
    UaServer& server = startServer();
    const std::int64_t before = kelvo::heapBytesInUse();
    const QJsonObject read = runClient(QStringLiteral("bigread"), nullptr, QStringLiteral("5")).value("bigread");
    EXPECT_EQ(read.value("results").toInt(), 10000);
    EXPECT_EQ(read.value("good").toInt(), 10000);
    EXPECT_EQ(read.value("value").toInt(), 7);
    const QStringList rows = traceRowsWith({"---> Read", "<--- Read", "<--- CloseSession"});
    expectTraceSettled();
    EXPECT_TRUE(turnEventsUntil([&] { return server.channelIds().isEmpty(); }));
    server.workers().waitForDone();
    const std::int64_t held = kelvo::heapBytesInUse() - before;
    const qint64 received = encodedBytesOf(trace());
    EXPECT_GE(received, 5 * 10000 * 2 * 10);
    EXPECT_LE(trace().memoryUsed(), 2 * received);
    EXPECT_LT(held, 3 * received + 8 * MiB) << held << " bytes kept for " << received << " received";
    RecordProperty("HeapBytesKept", int(held));

    // The rows keep the order the client's calls had: it sent each large
    // Read and its CloseSession once it had the answer before, though the
    // proxy records an answer after it went out.
    QStringList sequence;
    int row = -1;
    for (int at = 0; at < rows.size(); ++at) {
        const bool largeRead = rows.at(at).endsWith(QLatin1String(" Read"))
            && traceRecord(at)->m_pRequest->encoded().size() >= 10000 * 10;
        if (largeRead || rows.at(at).endsWith(QLatin1String(" CloseSession")))
            sequence << rows.at(at);
        if (largeRead && rows.at(at) == QLatin1String("<--- Read"))
            row = at;
    }
    QStringList ordered;
    for (int read = 0; read < 5; ++read)
        ordered << "---> Read" << "<--- Read";
    EXPECT_EQ(sequence, ordered + QStringList({"---> CloseSession", "<--- CloseSession"}));
    // The last of the large Reads, whatever else the client read.
    ASSERT_GE(row, 0) << rows.join(' ').toStdString();
    // As the main window has it from its start.
    QvoDetailsNode::fillMetaTypeIdMap();
    const std::unique_ptr<QvoDetailsNode> details(qvoCallDetails(*traceRecord(row)));
    const QvoDetailsNode* nodesToRead = childNamed(childNamed(details.get(), QStringLiteral("Request")), "NodesToRead");
    const QvoDetailsNode* results = childNamed(childNamed(details.get(), QStringLiteral("Response")), "Results");
    ASSERT_NE(nodesToRead, nullptr);
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(nodesToRead->value().toString(), QStringLiteral("Size: 10000"));
    EXPECT_EQ(nodesToRead->numChildren(), 10000);
    EXPECT_EQ(results->value().toString(), QStringLiteral("Size: 10000"));
    EXPECT_EQ(results->numChildren(), 10000);
}

// The trace keeps to its one budget while the GUI thread is held: large
// Reads pass the proxy while this thread turns no events (no move step
// runs), and what kelvo holds stays within the budget, rows waiting for the
// GUI thread included, the kept ones giving way to them. Once the thread is
// back the trace shows the newest calls.
TEST_F(ProxyPeerTest, LargeReadsWhileTheGuiThreadIsHeldKeepTheTraceWithinItsBudget)
{
    const qint64 budget = 4 * MiB;
    useTraceBudget(budget);
    UaServer& server = startServer();
    const std::int64_t before = kelvo::heapBytesInUse();
    runClient(QStringLiteral("bigread"), nullptr, QStringLiteral("12"));
    traceRowsWith({"<--- CloseSession"});
    ASSERT_GE(trace().memoryUsed(), budget / 2);

    QProcess client;
    client.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                 {QStringLiteral("--security-revert=CVE-2023-46809"), QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), m_url,
                  clientState(), QStringLiteral("bigread"), QStringLiteral("12")});
    qint64 most = 0;
    const QDeadlineTimer deadline(std::chrono::minutes(4));
    while (!client.waitForFinished(100) && !deadline.hasExpired())
        most = qMax(most, trace().memoryUsed());
    ASSERT_EQ(client.state(), QProcess::NotRunning) << "the client did not finish";
    ASSERT_TRUE(client.readAllStandardOutput().contains("\"bigread\"")) << client.readAllStandardError().toStdString();
    EXPECT_TRUE(kelvo::waitUntil([&] { return server.channelIds().isEmpty(); }));
    server.workers().waitForDone();
    most = qMax(most, trace().memoryUsed());
    EXPECT_LE(most, budget);
    const std::int64_t held = kelvo::heapBytesInUse() - before;
    EXPECT_LT(held, budget + budget / 2) << held << " bytes held for a trace budget of " << budget;
    RecordProperty("HeapBytesKept", int(held));

    // The newest calls: the second client's last Reads and its closing.
    const QStringList rows = traceRowsWith({"<--- CloseSession"});
    EXPECT_EQ(rows.count(QStringLiteral("<--- CreateSession")), 0) << rows.join(' ').toStdString();
    EXPECT_EQ(rows.mid(rows.size() - 3), (QStringList{"<--- Read", "---> CloseSession", "<--- CloseSession"}));
    EXPECT_LE(trace().memoryUsed(), budget);
    EXPECT_GE(trace().memoryUsed(), budget / 2);
}

// A client that opens its channel again and again on one connection holds
// one underlying channel at a time, and none once it is gone; nothing is
// left once the endpoint closes.
TEST_F(ProxyPeerTest, ReopeningTheChannelOnOneConnectionHoldsOneUnderlyingChannelAndLeavesNothingBehind)
{
    UaServer& server = startServer();
    const int before = threadCount();
    int most = 0;
    NodeProcess client({peerScript("proxy_raw_client.js"), m_url, QStringLiteral("reopen"), QStringLiteral("60")});
    // Counted at every turn while the client reopens, not only at its few
    // output lines, which come when its connection may already be gone.
    EXPECT_TRUE(kelvo::waitTurningEvents(
        [&] {
            most = qMax(most, server.channelIds().size());
            return client.poll();
        },
        std::chrono::minutes(4)));
    const QMap<QString, QJsonObject> steps = client.steps();
    const QJsonObject reopened = steps.value("reopened");
    EXPECT_EQ(reopened.value("opened").toInt(), 60) << QJsonDocument(reopened).toJson().toStdString();
    EXPECT_EQ(reopened.value("distinct").toInt(), 60);
    EXPECT_LE(most, 1);
    const QMap<QString, QJsonObject> services = runClient();
    EXPECT_TRUE(services.value("session").value("ok").toBool());
    EXPECT_EQ(services.value("read").value("value").toInt(), 7);
    EXPECT_TRUE(kelvo::waitUntil([&] { return server.channelIds().isEmpty(); }, std::chrono::milliseconds(60000),
                                 [] { turnEventsFor(50); }))
        << server.channelIds().size();
    // The endpoint closes: every underlying channel goes, and with them
    // their threads and the proxy's idle workers.
    server.shutdown();
    EXPECT_TRUE(kelvo::waitUntil([&] { return server.channelIds().isEmpty() && threadCount() <= before + 3; },
                                 std::chrono::milliseconds(60000), [] { turnEventsFor(50); }))
        << threadCount() << " threads, " << before << " before";
}

// Clients that open a channel and go without closing it, more than the
// endpoint serves at once: each lost connection closes the client's channel
// and takes the underlying one with it, so the proxy holds nothing of theirs.
TEST_F(ProxyPeerTest, ChannelsOfClientsThatWentAreClosedWithTheirUnderlyingChannels)
{
    UaServer& server = startServer();
    const int count = int(OPCUA_TCPLISTENER_MAX_CONNECTIONS) + 1;
    const QMap<QString, QJsonObject> steps =
        runNode({peerScript("proxy_raw_client.js"), m_url, QStringLiteral("drop"), QString::number(count)});
    const QJsonObject dropped = steps.value("dropped");
    ASSERT_EQ(dropped.value("opened").toInt(), count) << QJsonDocument(steps.value("error")).toJson().toStdString()
                                                      << QJsonDocument(dropped).toJson().toStdString();
    const QString lost = QStringLiteral("UaServer_EndpointCallback: A secure channel lost its transport connection");
    EXPECT_TRUE(turnEventsUntil([&] { return logged(Warning).count(lost) == count; })) << logged(Warning).count(lost);
    EXPECT_TRUE(kelvo::waitUntil([&] { return server.channelIds().isEmpty(); }, std::chrono::milliseconds(60000),
                                 [] { turnEventsFor(50); }))
        << server.channelIds().size();
}

// A client renews its secure channel over a new connection once its first
// connection dropped (a takeover): the proxy let its channel to the real
// server go with that connection and cannot carry it over, so the renewal
// is refused at once, the channel named, not answered Good before its first
// call fails.
TEST_F(ProxyPeerTest, ARenewalOverANewConnectionIsRefusedAtOnce)
{
    UaServer& server = startServer();
    NodeProcess client({peerScript("proxy_raw_client.js"), m_url, QStringLiteral("takeover")});
    ASSERT_TRUE(client.waitForStep("dropped")) << client.order().join(' ').toStdString();
    // Renewed only once the endpoint saw the first connection go.
    const QString lost = QStringLiteral("UaServer_EndpointCallback: A secure channel lost its transport connection");
    ASSERT_TRUE(turnEventsUntil([&] { return logged(Warning).count(lost) == 1; }));
    client.cue();
    client.waitForEnd();
    const QMap<QString, QJsonObject> steps = client.steps();
    const QJsonObject renewed = steps.value("renewed");
    const std::string seen = client.order().join(' ').toStdString() + " "
        + QJsonDocument(renewed).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(steps.value("before").value("typeId").toInt(), 425) << seen; // FindServersResponse
    EXPECT_FALSE(renewed.value("opened").toBool()) << seen;
    EXPECT_EQ(quint32(renewed.value("status").toDouble()), OpcUa_BadSecureChannelIdInvalid) << seen;
    const QString channelId = QString::number(qint64(steps.value("opened").value("channelId").toDouble()));
    EXPECT_TRUE(renewed.value("reason").toString().startsWith(QStringLiteral("SecureChannel %1 is ").arg(channelId)))
        << seen;
    EXPECT_FALSE(steps.contains("after")) << seen;
    EXPECT_TRUE(server.channelIds().isEmpty());
}

// A real server that takes the connection and never answers holds up only
// the client whose channel waits for it: another client's Hello is
// acknowledged meanwhile, and the waiting one is refused with BadTimeout.
// The second client is up before the first one asks, so that how long a
// process takes to start does not count against the first one's time-out.
TEST_F(ProxyPeerTest, SilentUnderlyingServerDelaysOnlyItsOwnClientAndRefusesItWithBadTimeout)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    setSetting(QStringLiteral("/Client Test/Underlying Server URL"),
               QStringLiteral("opc.tcp://127.0.0.1:%1").arg(silent.serverPort()));
    setSetting(QStringLiteral("/Client Test/Network Timeout"), QStringLiteral("4000"));
    startServer();
    NodeProcess second({peerScript("proxy_raw_client.js"), m_url, QStringLiteral("cued")});
    ASSERT_TRUE(second.waitForStep("ready"));
    NodeProcess first({peerScript("proxy_raw_client.js"), m_url, QStringLiteral("open")});
    ASSERT_TRUE(first.waitForStep("ack"));
    second.cue();
    ASSERT_TRUE(second.waitForStep("ack"));
    first.poll();
    // Acknowledged while the first client still waits for its answer.
    EXPECT_FALSE(first.steps().contains("error")) << first.order().join(' ').toStdString();
    first.waitForEnd();
    EXPECT_FALSE(first.steps().contains("opened"));
    EXPECT_EQ(quint32(first.steps().value("error").value("status").toDouble()), OpcUa_BadTimeout)
        << QJsonDocument(first.steps().value("error")).toJson().toStdString();
    // Logged from the proxy's worker: the record may reach the log after the client its refusal.
    const QString warning =
        QStringLiteral("UaServer_EndpointCallback: Could not open Secure Channel: %1").arg(statusCodeText(OpcUa_BadTimeout));
    EXPECT_TRUE(turnEventsUntil([&] { return logged(Warning).contains(warning); }));
}

// tests/peer/holding_server.js on a free port, refusing every connection at
// the step --refuse names.
class RefusingServer
{
public:
    explicit RefusingServer(const QString& refusal)
        : m_port(kelvo::freeListenPort())
        , m_process({peerScript("holding_server.js"), QString::number(m_port), QStringLiteral("--refuse"), refusal})
    {
        EXPECT_TRUE(m_process.waitForStep("ready")) << refusal.toStdString();
    }
    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1").arg(m_port); }

private:
    quint16 m_port;
    NodeProcess m_process;
};

// Whatever step the real server refuses kelvo's connection at, the client
// under test is refused with an Error message, never a bare close: a Bad
// status, and a reason that names the real server, gives the real server's
// own words where it sent any, and keeps to the 4,096 bytes an Error
// message holds.
TEST_F(ProxyPeerTest, ARealServersRefusalAtAnyStepReachesTheClientAsAnErrorNamingTheRealServer)
{
    startServer();
    const QByteArray tooLarge = "its message was larger than the proxy reads";
    const struct
    {
        const char* name;
        const char* refusal; // holding_server.js --refuse; null: nobody listens
        OpcUa_StatusCode status;
        QByteArray words; // why, before the status
    } cases[] = {
        {"connection refused", nullptr, OpcUa_BadCommunicationError, {}},
        {"closed at the Hello", "hello:close", OpcUa_BadConnectionClosed, {}},
        {"Error message at the Hello", "hello:error:100", OpcUa_BadTcpServerTooBusy, QByteArray(100, 'R')},
        {"Error message past 64 KiB at the Hello", "hello:error:70000", OpcUa_BadTcpMessageTooLarge, tooLarge},
        {"Acknowledge of buffers too small", "ack:small", OpcUa_BadConnectionRejected, {}},
        {"closed at the OpenSecureChannel", "open:close", OpcUa_BadConnectionClosed, {}},
        {"Error message at the OpenSecureChannel", "open:error:100", OpcUa_BadTcpServerTooBusy, QByteArray(100, 'R')},
        {"Error message of 5,000 bytes at the OpenSecureChannel", "open:error:5000", OpcUa_BadTcpServerTooBusy,
         QByteArray(5000, 'R')},
        {"Error message past 64 KiB at the OpenSecureChannel", "open:error:70000", OpcUa_BadTcpMessageTooLarge,
         tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RefusingServer> real;
        QString url = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(kelvo::freeListenPort());
        if (c.refusal) {
            real = std::make_unique<RefusingServer>(QLatin1String(c.refusal));
            url = real->url();
        }
        setSetting(QStringLiteral("/Client Test/Underlying Server URL"), url);
        NodeProcess client({peerScript("proxy_raw_client.js"), m_url, QStringLiteral("open")});
        client.waitForEnd();
        const QJsonObject error = client.steps().value("error");
        const std::string seen = client.order().join(' ').toStdString() + " "
            + QJsonDocument(error).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_EQ(error.value("type").toString().toStdString(), "ERR") << seen;
        EXPECT_EQ(quint32(error.value("status").toDouble()), c.status) << seen;
        const QByteArray status = statusCodeText(c.status).toUtf8();
        const QByteArray told = QStringLiteral("the underlying server %1 refused the connection: ").arg(url).toUtf8()
            + (c.words.isEmpty() ? status : c.words + " (" + status + ")");
        const QByteArray reason = error.value("reason").toString().toUtf8();
        if (told.size() <= 4096) {
            EXPECT_EQ(reason.toStdString(), told.toStdString());
        } else {
            // The real server's words are cut to leave room for the mark
            // and the status: the client reads both, as kelvo's own copies.
            EXPECT_LE(reason.size(), 4096) << seen;
            const QByteArray lead = told.left(told.indexOf(c.words));
            const QRegularExpression mark(QStringLiteral("^(R+)\u2026 \\((\\d+) bytes cut\\) \\(%1\\)$")
                                              .arg(QRegularExpression::escape(QString::fromUtf8(status))));
            ASSERT_TRUE(reason.startsWith(lead)) << seen;
            const QRegularExpressionMatch cut = mark.match(QString::fromUtf8(reason.mid(lead.size())));
            ASSERT_TRUE(cut.hasMatch()) << seen;
            EXPECT_EQ(cut.captured(1).size() + cut.captured(2).toInt(), c.words.size()) << seen;
        }
    }
}

// A real server that breaks the limits it was told: it acknowledges kelvo's
// Hello, opens its channel (security None), and answers its first request
// with a message of 17 MB, past the 16 MiB kelvo's Hello stated. It runs in
// the test thread's event loop.
class OversizedServer
{
public:
    OversizedServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { serve(socket); });
        });
    }
    QString url() const { return QStringLiteral("opc.tcp://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    static void put(QByteArray& bytes, quint32 value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((value >> (8 * i)) & 0xFF));
    }
    static quint32 get(const QByteArray& bytes, int at)
    {
        quint32 value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | quint8(bytes.at(at + i));
        return value;
    }
    static QByteArray message(const char* type, const QByteArray& body)
    {
        QByteArray bytes(type, 4);
        put(bytes, quint32(8 + body.size()));
        return bytes + body;
    }
    void serve(QTcpSocket* socket)
    {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        while (pending.size() >= 8 && pending.size() >= int(get(pending, 4))) {
            const QByteArray chunk = pending.left(int(get(pending, 4)));
            pending.remove(0, chunk.size());
            if (chunk.startsWith("HEL")) {
                QByteArray limits;
                for (quint32 value : {0u, 65536u, 65536u, 0u, 0u})
                    put(limits, value);
                socket->write(message("ACKF", limits));
            } else if (chunk.startsWith("OPN")) {
                socket->write(openAnswer(chunk));
            } else if (chunk.startsWith("MSG")) {
                // 260 chunks of 64 KB: past 16 MiB of body.
                const quint32 requestId = get(chunk, 20);
                for (int i = 0; i < 260; ++i) {
                    QByteArray body;
                    for (quint32 value : {1u, 1u, ++m_sequence, requestId})
                        put(body, value);
                    body.append(QByteArray(65536 - 24, i == 0 ? '\x01' : '\0'));
                    socket->write(message("MSGC", body));
                }
            }
        }
    }
    // The answer to an OpenSecureChannel request: channel 1, token 1.
    QByteArray openAnswer(const QByteArray& chunk)
    {
        int at = 12;
        const qint32 policyLength = qint32(get(chunk, at));
        const QByteArray policy = chunk.mid(at + 4, policyLength);
        at += 4 + qMax(0, policyLength);
        for (int i = 0; i < 2; ++i)
            at += 4 + qMax(0, qint32(get(chunk, at)));
        const quint32 requestId = get(chunk, at + 4);
        // Type id (four bytes), a null authentication token, the timestamp.
        const quint32 requestHandle = get(chunk, at + 8 + 4 + 2 + 8);
        OpcUa_OpenSecureChannelResponse response;
        OpcUa_OpenSecureChannelResponse_Initialize(&response);
        response.ResponseHeader.Timestamp = OpcUa_DateTime_UtcNow();
        response.ResponseHeader.RequestHandle = requestHandle;
        response.SecurityToken.ChannelId = 1;
        response.SecurityToken.TokenId = 1;
        response.SecurityToken.CreatedAt = OpcUa_DateTime_UtcNow();
        response.SecurityToken.RevisedLifetime = 600000;
        const Bytes encoded = encodeMessage(&response, &OpcUa_OpenSecureChannelResponse_EncodeableType);
        QByteArray body;
        put(body, 1);
        put(body, quint32(policy.size()));
        body += policy;
        put(body, 0xFFFFFFFFu);
        put(body, 0xFFFFFFFFu);
        put(body, ++m_sequence);
        put(body, requestId);
        body.append(reinterpret_cast<const char*>(encoded.data()), int(encoded.size()));
        return message("OPNF", body);
    }

    QTcpServer m_server;
    QMap<QTcpSocket*, QByteArray> m_pending;
    quint32 m_sequence = 0;
};

// The real server's answer is past the 16 MiB kelvo takes: the client is
// told that the real server's response was too large, not its own message.
TEST_F(ProxyPeerTest, ARealServersResponsePastKelvosLimitIsToldToTheClientAsTheServers)
{
    OversizedServer real;
    setSetting(QStringLiteral("/Client Test/Underlying Server URL"), real.url());
    startServer();
    NodeProcess client({peerScript("proxy_raw_client.js"), m_url, QStringLiteral("call")});
    client.waitForEnd();
    const QJsonObject ended = client.steps().value("ended");
    const std::string seen = client.order().join(' ').toStdString() + " "
        + QJsonDocument(client.steps().value("answer")).toJson(QJsonDocument::Compact).toStdString() + " "
        + QJsonDocument(ended).toJson(QJsonDocument::Compact).toStdString();
    ASSERT_TRUE(client.steps().contains("ended")) << seen;
    // The Error message comes in place of the answer, or once the client
    // waits for the end of the connection, as the two race.
    const QJsonObject told = ended.value("status").toDouble() != -1 ? ended : client.steps().value("answer");
    EXPECT_EQ(told.value("status").toDouble(), double(OpcUa_BadTcpMessageTooLarge)) << seen;
    EXPECT_EQ(told.value("reason").toString(),
              QStringLiteral("The real server's response was larger than the proxy takes, so it could not be "
                             "forwarded; the proxy's channel to the real server was closed."))
        << seen;
}

// A client whose connection is cut comes back through a relay and re-activates
// its session: through the proxy as directly against the server.
TEST_F(ProxyPeerTest, ClientReconnectingThroughARelayKeepsItsSessionAsItDoesDirectly)
{
    startServer();
    for (const QString& target : {QString::fromStdString(kelvo::peerEndpointUrl()), m_url}) {
        QTemporaryDir state;
        const QMap<QString, QJsonObject> steps =
            runNode({peerScript("proxy_reconnect_client.js"), target, state.path()});
        ASSERT_TRUE(steps.contains("restored")) << target.toStdString() << " "
                                                << QJsonDocument(steps.value("error")).toJson().toStdString();
        EXPECT_EQ(steps.value("restored").value("id").toString(), steps.value("session").value("id").toString())
            << target.toStdString();
        EXPECT_EQ(steps.value("restored").value("read").toInt(), 0) << target.toStdString();
    }
}

// More clients at once than the proxy holds: each one works or is refused
// at its Hello with the limit's status; none is opened and then dropped.
TEST_F(ProxyPeerTest, CrowdBeyondTheConnectionLimitIsServedOrRefusedAtConnect)
{
    CrowdServer real;
    setSetting(QStringLiteral("/Client Test/Underlying Server URL"), real.url());
    startServer();
    QTemporaryDir state;
    const QMap<QString, QJsonObject> steps =
        runNode({peerScript("proxy_crowd.js"), QStringLiteral("clients"), m_url, state.path(), QStringLiteral("64")});
    const QJsonObject crowd = steps.value("crowd");
    ASSERT_FALSE(crowd.isEmpty()) << QJsonDocument(steps.value("error")).toJson().toStdString();
    EXPECT_TRUE(crowd.value("failures").toArray().isEmpty()) << QJsonDocument(crowd).toJson().toStdString();
    EXPECT_EQ(crowd.value("worked").toInt() + crowd.value("refused").toInt(), 64);
    // The ones that worked held their sessions until all were through: the
    // proxy was full.
    EXPECT_EQ(crowd.value("worked").toInt(), qMin(64, int(OPCUA_TCPLISTENER_MAX_CONNECTIONS)))
        << QJsonDocument(crowd).toJson().toStdString();
}

// A script holds as many channels as the limit says, and is told so at the
// connect of one more.
TEST_F(ProxyPeerTest, AScriptOpensChannelsUpToTheConnectionLimit)
{
    CrowdServer real;
    const QScriptValue opened = eval(QStringLiteral("(function(url, count) {"
                                                    "  var channels = [];"
                                                    "  var refused = 0;"
                                                    "  for (var i = 0; i <= count; i++) {"
                                                    "    var channel = new UaChannel();"
                                                    "    var status = channel.connect(url);"
                                                    "    if (status.isBad()) { refused = status.StatusCode; break; }"
                                                    "    channels.push(channel);"
                                                    "  }"
                                                    "  var held = channels.length;"
                                                    "  for (var j = 0; j < channels.length; j++) channels[j].disconnect();"
                                                    "  return [held, refused];"
                                                    "})(\"%1\", %2)")
                                         .arg(real.url())
                                         .arg(OPCUA_TCPLISTENER_MAX_CONNECTIONS));
    EXPECT_EQ(opened.property(0).toInt32(), int(OPCUA_TCPLISTENER_MAX_CONNECTIONS)) << opened.toString().toStdString();
    EXPECT_EQ(opened.property(1).toUInt32(), OpcUa_BadTcpNotEnoughResources);
}

// The real server going away ends its client's connection with the status,
// logged first with the real server's URL.
TEST_F(ProxyPeerTest, UnderlyingChannelTheRealServerDropsIsLoggedAndEndsItsClient)
{
    CrowdServer real;
    setSetting(QStringLiteral("/Client Test/Underlying Server URL"), real.url());
    UaServer& server = startServer();
    NodeProcess client({peerScript("proxy_raw_client.js"), m_url, QStringLiteral("hold")});
    ASSERT_TRUE(client.waitForStep("opened"));
    ASSERT_TRUE(kelvo::waitUntil([&] { return server.channelIds().size() == 1; }));
    real.stop();
    bool loggedFirst = false;
    client.waitForEnd([&](const QJsonObject& step) {
        if (step.value("step") == QLatin1String("ended"))
            loggedFirst = !logged(Warning).filter(QStringLiteral("dropped")).isEmpty();
    });
    ASSERT_TRUE(client.steps().contains("ended"));
    EXPECT_TRUE(loggedFirst) << logged(Warning).join('\n').toStdString();
    const QStringList warnings = logged(Warning).filter(QStringLiteral("dropped"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().startsWith(
        QStringLiteral("UaServer_EndpointCallback: The underlying server %1 dropped the channel of secure channel ")
            .arg(real.url())))
        << warnings.first().toStdString();
    const double ended = client.steps().value("ended").value("status").toDouble();
    ASSERT_GE(ended, 0) << "closed without an Error message";
    const quint32 status = quint32(ended);
    EXPECT_TRUE(OpcUa_IsBad(status)) << std::hex << status;
    // The client is told whose doing it was.
    const QString reason = client.steps().value("ended").value("reason").toString();
    EXPECT_TRUE(reason.startsWith(QStringLiteral("the underlying server %1 dropped the channel: ").arg(real.url())))
        << reason.toStdString();
    EXPECT_TRUE(server.channelIds().isEmpty());
}

// The real server's connection goes while the proxy forwards a large Write
// to it: a relay in front of it resets it, closes it, or sends an Error
// message and closes it as the Write's chunks pass, one of these for each of
// three clients at once. Each client's channel is closed with a reason that
// names the real server, whichever of the proxy's sides found the loss, and
// the next client is served.
TEST_F(ProxyPeerTest, ARealServerLostWhileALargeWriteIsForwardedEndsItsClientWithTheReason)
{
    using Cut = kelvo::CuttingRelay::Cut;
    const kelvo::CuttingRelay relay(kelvo::peerPort(), std::string(64, 'K'), {Cut::Reset, Cut::Close, Cut::Error});
    const QString real = QString::fromStdString(relay.url());
    setSetting(QStringLiteral("/Client Test/Underlying Server URL"), real);
    UaServer& server = startServer();
    std::vector<std::unique_ptr<NodeProcess>> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(std::make_unique<NodeProcess>(QStringList{
            peerScript("proxy_raw_client.js"), m_url, QStringLiteral("large"), QString::number(8 * 1024 * 1024)}));
    for (const std::unique_ptr<NodeProcess>& client : clients) {
        const bool hasEnded = client->waitForStep(QStringLiteral("ended"));
        const QJsonObject ended = client->steps().value("ended");
        const std::string seen = client->order().join(' ').toStdString() + " "
            + QJsonDocument(ended).toJson(QJsonDocument::Compact).toStdString() + "\n"
            + logged(Warning).join('\n').toStdString();
        ASSERT_TRUE(hasEnded) << seen;
        EXPECT_TRUE(OpcUa_IsBad(quint32(ended.value("status").toDouble()))) << seen;
        EXPECT_TRUE(ended.value("reason").toString().startsWith(
            QStringLiteral("the underlying server %1 dropped the channel: ").arg(real)))
            << seen;
    }
    EXPECT_EQ(relay.cuts(), 3);
    EXPECT_TRUE(turnEventsUntil([&] { return server.channelIds().isEmpty(); }));

    const QMap<QString, QJsonObject> next = runClient(QStringLiteral("session"));
    EXPECT_EQ(next.value("read").value("status").toInt(-1), 0)
        << QJsonDocument(next.value("read")).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(relay.cuts(), 3);
}

// A hook that reads the arrays of large Reads, and keeps some of what it
// reached: what each call made for it goes back once the call returns, but
// for what the script kept. A kept array still reads as it did; the kept
// response of an earlier call, deleted since, raises an error.
TEST_F(ProxyPeerTest, HookReadingLargeReadsGivesBackWhatEachCallMadeButWhatItKept)
{
    UaServer& server = startServer();
    eval("var kept = null, keptResponse = null, keptValue = null, calls = 0, deletedErrors = 0, keptLength = 0;");
    server.addHook(632, eval(R"((function (request, response) {
        if (keptResponse) {
            try { keptResponse.Results.length; } catch (e) { ++deletedErrors; }
        }
        if (kept)
            keptLength = kept.length;
        var n = response.Results.length + request.NodesToRead.length;
        for (var i = 0; i < response.Results.length; i += 1000)
            var value = response.Results[i].Value;
        kept = response.Results;
        keptResponse = response;
        keptValue = response.Results[0].Value;
        ++calls;
    }))"));
    const int reads = 10;
    const std::int64_t before = kelvo::heapBytesInUse();
    const QJsonObject read =
        runClient(QStringLiteral("bigread"), nullptr, QString::number(reads)).value("bigread");
    EXPECT_EQ(read.value("results").toInt(), 10000);
    EXPECT_EQ(read.value("good").toInt(), 10000);
    EXPECT_EQ(read.value("value").toInt(), 7);
    traceRowsWith({"<--- CloseSession"});
    expectTraceSettled();
    EXPECT_TRUE(turnEventsUntil([&] { return server.channelIds().isEmpty(); }));
    server.workers().waitForDone();
    // About 9 MB a call stayed until the collector happened to run; now the
    // trace's encoded calls and the one call's arrays the script kept.
    const std::int64_t held = kelvo::heapBytesInUse() - before;
    const qint64 received = encodedBytesOf(trace());
    EXPECT_LT(held, 3 * received + 24 * MiB) << held << " bytes kept for " << received << " received";
    RecordProperty("HeapBytesKept", int(held));

    EXPECT_EQ(eval("calls").toInt32(), reads);
    EXPECT_EQ(eval("deletedErrors").toInt32(), reads - 1);
    EXPECT_EQ(eval("keptLength").toInt32(), 10000);
    EXPECT_EQ(eval("kept.length").toInt32(), 10000);
    EXPECT_EQ(eval("keptValue.toInt32()").toInt32(), 7);
}

} // namespace
