// A client project opened the way the README shows (kelvo -s <project>), in
// the real window of the program's own start-up, with a saved "trace.dat":
// calls that node-opcua's client makes through the proxy are recorded, and
// closing the window asks about them as for any changed project; a trace
// only shown is left as it was.
#include "scripthosttest.h"

#include "freeport.h"
#include "kelvopeer.h"
#include "kelvostartup.h"
#include "opcua_statuscodes.h"
#include "qvoapplicationinterface.h"
#include "qvoproxyservercontrol.h"
#include "qvoservicedata.h"
#include "qvowexproject.h"
#include "savedtrace.h"
#include "uaresponseheaderclass.h"
#include "uastatuscodeclass.h"
#include "waituntil.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QProcess>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
const QString s_savedTrace = QStringLiteral(KELVO_TRACE_FIXTURE);

int traceRows(const QByteArray& trace)
{
    QDataStream stream(trace);
    qint32 magic = 0, version = 0, rows = -1;
    stream >> magic >> version >> rows;
    return stream.status() == QDataStream::Ok && quint32(magic) == 0x328D47BCu ? rows : -1;
}

QAbstractItemModel* traceView(QvoMainWindow* window)
{
    return window && window->clientTraceView() ? window->clientTraceView()->model() : nullptr;
}

// What closing the window met: the first close is answered Cancel, a
// second one (when the first was refused) Save.
struct Closing
{
    QString failure;
    int savedRows = -1;
    int recorded = -1;
    QStringList asked;
    bool windowStayed = false;
    QByteArray traceAfterCancel;
    QByteArray saved;
};

// The program started with -s on a copy of the installed client project
// whose trace.dat holds recorded calls; when the window shows them,
// node-opcua's client asks for the endpoints through the proxy (when
// recordCalls), and the window is closed once they are recorded.
Closing closeWindow(const ProjectCopy& project, bool recordCalls)
{
    Closing closing;
    const QString endpoint = project.useFreeEndpoint(QByteArray::fromStdString(kelvo::peerEndpointUrl()));
    QFile fixture(s_savedTrace);
    if (!fixture.open(QIODevice::ReadOnly)) {
        closing.failure = QStringLiteral("no saved trace to start from");
        return closing;
    }
    closing.saved = fixture.readAll();
    closing.savedRows = traceRows(closing.saved);
    project.writeFile("trace.dat", closing.saved);

    ScriptedResponder responder;
    QTemporaryDir clientState;
    QProcess client;
    QElapsedTimer clock;
    clock.start();
    enum Step { WaitForProject, WaitForCalls, Done } step = WaitForProject;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QvoApplicationInterface* application = QvoApplicationInterface::instance();
        QvoMainWindow* window = application ? application->mainWindow() : nullptr;
        QAbstractItemModel* rows = traceView(window);
        if (clock.elapsed() > 150000) {
            closing.failure = QStringLiteral("the window did not get there in time: step %1, run state %2, %3 rows")
                                  .arg(step)
                                  .arg(window ? window->runState() : -1)
                                  .arg(rows ? rows->rowCount() : -1);
            poll.stop();
            qApp->exit(99);
            return;
        }
        switch (step) {
        case WaitForProject:
            // -s has opened the project (its selection runs nothing), the
            // saved trace shows and the proxy takes clients.
            if (!rows || window->runState() != 1 || !window->project() || rows->rowCount() != closing.savedRows
                || !window->proxyServer() || !window->proxyServer()->isListening())
                return;
            if (recordCalls)
                client.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                             {QStringLiteral("--security-revert=CVE-2023-46809"),
                              QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), endpoint, clientState.path(),
                              QStringLiteral("endpoints")});
            step = WaitForCalls;
            return;
        case WaitForCalls:
            if (recordCalls && (client.state() != QProcess::NotRunning || rows->rowCount() <= closing.savedRows))
                return;
            closing.recorded = rows->rowCount() - closing.savedRows;
            responder.messageAnswer = QMessageBox::Cancel;
            closing.windowStayed = !window->close();
            closing.asked = responder.messages;
            closing.traceAfterCancel = project.readFile("trace.dat");
            responder.messageAnswer = QMessageBox::Save;
            step = Done;
            if (closing.windowStayed)
                window->close();
            return;
        case Done:
            return;
        }
    });
    poll.start(100);
    QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
    runKelvo(*qApp, {"kelvo", "-s", project.projectFile()});
    poll.stop();
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished();
    }
    if (recordCalls && closing.recorded <= 0 && closing.failure.isEmpty())
        closing.failure = QStringLiteral("nothing was recorded: ") + QString::fromLocal8Bit(client.readAllStandardError());
    QvoMainWindow::setProxyServerFactory(nullptr);
    return closing;
}
} // namespace

// Cancel keeps the window and the saved file; Save keeps the new calls after
// the saved ones.
TEST(ClientTraceClose, CallsRecordedInAnOpenWindowAreAskedAboutAtClose)
{
    ProjectCopy project(QStringLiteral("client default"));
    ASSERT_TRUE(project.isValid());
    const Closing closing = closeWindow(project, true);
    ASSERT_TRUE(closing.failure.isEmpty()) << closing.failure.toStdString();
    ASSERT_GT(closing.savedRows, 0);
    EXPECT_TRUE(closing.windowStayed);
    EXPECT_EQ(closing.asked, QStringList{"Project is modified|The project has been changed.\nSave changes?"});
    EXPECT_EQ(closing.traceAfterCancel, closing.saved);
    EXPECT_EQ(traceRows(project.readFile("trace.dat")), closing.savedRows + closing.recorded);
}

// A trace only looked at is no change: the window closes without a
// question and the file keeps its bytes.
TEST(ClientTraceQuit, ATraceOnlyShownIsLeftAsItWas)
{
    ProjectCopy project(QStringLiteral("client default"));
    ASSERT_TRUE(project.isValid());
    const Closing closing = closeWindow(project, false);
    ASSERT_TRUE(closing.failure.isEmpty()) << closing.failure.toStdString();
    ASSERT_GT(closing.savedRows, 0);
    EXPECT_FALSE(closing.windowStayed);
    EXPECT_TRUE(closing.asked.isEmpty()) << closing.asked.join('\n').toStdString();
    EXPECT_EQ(project.readFile("trace.dat"), closing.saved);
}


// Five Reads that node's raw client sends at once through the proxy of a
// window opened with -s, to a real server that holds every request
// (tests/peer/holding_server.js); the window is closed while the proxy
// holds them, and the user saves: each call is answered with BadShutdown
// before anything is kept, so the saved trace holds the five faults the
// client got and the saved results their five Warnings.
TEST(ClientTraceClose, CallsTheProxyHoldsAreAnsweredBeforeTheCloseSavesThem)
{
    constexpr int Reads = 5;
    ProjectCopy project(QStringLiteral("client default"));
    ASSERT_TRUE(project.isValid());
    QProcess server;
    const quint16 serverPort = kelvo::freeListenPort();
    QString served;
    const auto serverSaid = [&](const QString& line) {
        return kelvo::waitUntil(
            [&] {
                server.waitForReadyRead(50);
                served += QString::fromUtf8(server.readAllStandardOutput());
                return served.contains(line);
            },
            std::chrono::seconds(60));
    };
    server.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                 {QStringLiteral("--security-revert=CVE-2023-46809"), QStringLiteral(KELVO_PEER_SCRIPTS "/holding_server.js"),
                  QString::number(serverPort)});
    ASSERT_TRUE(serverSaid(QStringLiteral("\"ready\"")));
    const QString endpoint =
        project.useFreeEndpoint(QStringLiteral("opc.tcp://127.0.0.1:%1").arg(serverPort).toUtf8());

    ScriptedResponder responder;
    responder.messageAnswer = QMessageBox::Save;
    QProcess client;
    QString failure;
    bool closed = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QvoApplicationInterface* application = QvoApplicationInterface::instance();
        QvoMainWindow* window = application ? application->mainWindow() : nullptr;
        if (clock.elapsed() > 150000) {
            failure = QStringLiteral("the calls were not held in time: ") + served;
            poll.stop();
            qApp->exit(99);
            return;
        }
        if (!window || window->runState() != 1 || !window->project() || !window->proxyServer()
            || !window->proxyServer()->isListening())
            return;
        if (client.state() == QProcess::NotRunning) {
            client.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                         {QStringLiteral("--security-revert=CVE-2023-46809"),
                          QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"), endpoint,
                          QStringLiteral("pipelined"), QString::number(Reads)});
            return;
        }
        server.waitForReadyRead(0);
        served += QString::fromUtf8(server.readAllStandardOutput());
        if (!served.contains(QStringLiteral("{\"step\":\"held\",\"count\":%1}").arg(Reads)))
            return;
        poll.stop();
        closed = window->close();
    });
    poll.start(50);
    QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
    runKelvo(*qApp, {"kelvo", "-s", project.projectFile()});
    poll.stop();
    QvoMainWindow::setProxyServerFactory(nullptr);
    const bool clientEnded = client.waitForFinished(60000);
    if (!clientEnded)
        client.kill();
    server.kill();
    server.waitForFinished();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(clientEnded);

    // What the client got: a fault with BadShutdown for each of its calls.
    QJsonObject answered;
    for (const QByteArray& line : client.readAllStandardOutput().split('\n')) {
        const QJsonObject step = QJsonDocument::fromJson(line).object();
        if (step.value("step").toString() == QLatin1String("answers"))
            answered = step;
    }
    const QJsonArray answers = answered.value("answers").toArray();
    ASSERT_EQ(answers.size(), Reads) << QJsonDocument(answered).toJson().toStdString();
    for (const QJsonValue& answer : answers)
        EXPECT_EQ(quint32(answer.toObject().value("status").toDouble()), quint32(OpcUa_BadShutdown));

    // What was kept: the same five faults, and a Warning for each.
    // A call's request and its answer are two rows of one record.
    QSet<const QvoServiceData*> seen;
    QStringList faults;
    clientproject::visitSavedTrace(project.path(QStringLiteral("trace.dat")), [&](const QvoServiceData& record) {
        if (seen.contains(&record))
            return;
        seen.insert(&record);
        const std::unique_ptr<QObject> object = record.m_pResponse->object();
        auto* header = object ? qobject_cast<UaResponseHeaderClass*>(object.get()) : nullptr;
        if (!header) {
            faults << QStringLiteral("no fault");
            return;
        }
        const std::unique_ptr<UaStatusCodeClass> result(header->getServiceResult());
        faults << QString::number(quint32(result->getStatusCode()), 16);
    });
    QStringList shutdowns;
    for (int i = 0; i < Reads; ++i)
        shutdowns << QString::number(quint32(OpcUa_BadShutdown), 16);
    EXPECT_EQ(faults, shutdowns);
    const QString results = QString::fromUtf8(project.readFile(QFileInfo(project.resultsFile()).fileName()));
    const QStringList nodes = results.split(QStringLiteral("<ResultNode"));
    EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(),
                            [](const QString& node) {
                                const QString head = node.left(node.indexOf(QLatin1Char('>')));
                                return head.contains(QLatin1String("name=\"Warning\""))
                                    && head.contains(QLatin1String("ServiceFault"));
                            }),
              Reads)
        << results.toStdString();
}
