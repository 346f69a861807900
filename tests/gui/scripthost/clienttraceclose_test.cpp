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
#include "eventwait.h"
#include "waituntil.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QProcess>
#include <QTimer>
#include <QTreeView>
#include <QVector>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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


namespace
{
constexpr int s_heldReads = 5;

// Five Reads that node's raw client sends at once through the proxy of the
// program's window, to a real server that holds every request
// (tests/peer/holding_server.js); once the server holds them all the test
// acts on the window as a user would. What the client got and what the
// program kept.
struct HeldCalls
{
    QString failure;
    int exitCode = -2;
    bool clientEnded = false;
    // The status of each answer the client got.
    QList<quint32> answers;
    // The service result of each call the saved trace.dat holds.
    QList<quint32> saved;
};

// What the test may ask of the peers while it acts: whether the real
// server has said a line by now, and the proxy's endpoint.
struct Peers
{
    std::function<bool(const QString&)> serverSaid;
    QString endpoint;
};

// ready: the window got where the test acts; act: what the user does there.
HeldCalls holdCalls(const ProjectCopy& project, const QStringList& options,
                    const std::function<bool(QvoMainWindow*)>& ready,
                    const std::function<void(QvoMainWindow*, const Peers&)>& act)
{
    HeldCalls held;
    QProcess server;
    const quint16 serverPort = kelvo::freeListenPort();
    QString served;
    const auto serverSaid = [&](const QString& line) {
        server.waitForReadyRead(0);
        served += QString::fromUtf8(server.readAllStandardOutput());
        return served.contains(line);
    };
    server.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                 {QStringLiteral("--security-revert=CVE-2023-46809"), QStringLiteral(KELVO_PEER_SCRIPTS "/holding_server.js"),
                  QString::number(serverPort)});
    const bool started = kelvo::waitUntil(
        [&] {
            server.waitForReadyRead(50);
            return serverSaid(QStringLiteral("\"ready\""));
        },
        std::chrono::seconds(60));
    if (!started) {
        held.failure = QStringLiteral("the holding server did not start");
        return held;
    }
    const QString endpoint =
        project.useFreeEndpoint(QStringLiteral("opc.tcp://127.0.0.1:%1").arg(serverPort).toUtf8());

    QProcess client;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QvoApplicationInterface* application = QvoApplicationInterface::instance();
        QvoMainWindow* window = application ? application->mainWindow() : nullptr;
        if (clock.elapsed() > 150000) {
            held.failure = QStringLiteral("the calls were not held in time: ") + served;
            poll.stop();
            qApp->exit(99);
            return;
        }
        if (!window || !window->project() || !window->proxyServer() || !window->proxyServer()->isListening()
            || !ready(window))
            return;
        if (client.state() == QProcess::NotRunning) {
            client.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                         {QStringLiteral("--security-revert=CVE-2023-46809"),
                          QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"), endpoint,
                          QStringLiteral("pipelined"), QString::number(s_heldReads)});
            return;
        }
        if (!serverSaid(QStringLiteral("{\"step\":\"held\",\"count\":%1}").arg(s_heldReads)))
            return;
        poll.stop();
        act(window, Peers{serverSaid, endpoint});
    });
    poll.start(50);
    QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
    held.exitCode = runKelvo(*qApp, QStringList{"kelvo"} + options);
    poll.stop();
    QvoMainWindow::setProxyServerFactory(nullptr);
    // The client may have ended while kelvo's event loop ran: waitForFinished()
    // says false for a process it already saw end.
    held.clientEnded = client.state() == QProcess::NotRunning || client.waitForFinished(60000);
    if (!held.clientEnded)
        client.kill();
    server.kill();
    server.waitForFinished();

    for (const QByteArray& line : client.readAllStandardOutput().split('\n')) {
        const QJsonObject step = QJsonDocument::fromJson(line).object();
        if (step.value("step").toString() != QLatin1String("answers"))
            continue;
        for (const QJsonValue& answer : step.value("answers").toArray())
            held.answers << quint32(answer.toObject().value("status").toDouble());
    }
    held.saved = clientproject::savedServiceResults(project.path(QStringLiteral("trace.dat")));
    return held;
}

HeldCalls holdCalls(const ProjectCopy& project, const QStringList& options,
                    const std::function<bool(QvoMainWindow*)>& ready, const std::function<void(QvoMainWindow*)>& act)
{
    return holdCalls(project, options, ready, [&act](QvoMainWindow* window, const Peers&) { act(window); });
}

QList<quint32> shutdowns()
{
    return QVector<quint32>(s_heldReads, quint32(OpcUa_BadShutdown)).toList();
}

// The Warnings about a call's ServiceFault in a saved results file.
int faultWarnings(const QString& results)
{
    const QStringList nodes = results.split(QStringLiteral("<ResultNode"));
    return int(std::count_if(nodes.begin(), nodes.end(), [](const QString& node) {
        const QString head = node.left(node.indexOf(QLatin1Char('>')));
        return head.contains(QLatin1String("name=\"Warning\"")) && head.contains(QLatin1String("ServiceFault"));
    }));
}

// Each call the client got answered with BadShutdown, and the same fault
// in the saved trace and as a Warning in the saved results.
void expectAnsweredBeforeKept(const HeldCalls& held, const QString& results)
{
    EXPECT_TRUE(held.clientEnded);
    EXPECT_EQ(held.answers, shutdowns());
    EXPECT_EQ(held.saved, shutdowns());
    EXPECT_EQ(faultWarnings(results), s_heldReads) << results.toStdString();
}

bool idleWindow(QvoMainWindow* window)
{
    return window->runState() == QvoMainWindow::RunIdle;
}
} // namespace

// The window opened with -s is closed while the proxy holds the calls, and
// the user saves: each call is answered with BadShutdown before anything is
// kept, so the saved trace holds the five faults the client got and the
// saved results their five Warnings.
TEST(ClientTraceClose, CallsTheProxyHoldsAreAnsweredBeforeTheCloseSavesThem)
{
    ProjectCopy project(QStringLiteral("client default"));
    ASSERT_TRUE(project.isValid());
    ScriptedResponder responder;
    responder.messageAnswer = QMessageBox::Save;
    bool closed = false;
    const HeldCalls held = holdCalls(project, {"-s", project.projectFile()}, idleWindow,
                                     [&](QvoMainWindow* window) { closed = window->close(); });
    ASSERT_TRUE(held.failure.isEmpty()) << held.failure.toStdString();
    EXPECT_TRUE(closed);
    expectAnsweredBeforeKept(held, QString::fromUtf8(project.readFile(QFileInfo(project.resultsFile()).fileName())));
}

// The user opens another project (File > Open, a recent project) or makes a
// new one while the proxy holds the calls, and saves the open one when
// asked: the calls are answered before it is kept, and then the other
// project takes the window.
TEST(ClientTraceClose, CallsTheProxyHoldsAreAnsweredBeforeAnotherProjectTakesTheWindow)
{
    for (const ProjectCommandCase& c : g_projectCommands) {
        SCOPED_TRACE(c.name);
        ProjectCopy project(QStringLiteral("client default"));
        ASSERT_TRUE(project.isValid());
        OtherProject other;
        ASSERT_TRUE(other.isValid());
        ScriptedResponder responder;
        responder.messageAnswer = QMessageBox::Save;
        responder.fileAnswer = other.projectFile();
        bool commandEnabled = false;
        QString openedAfter = QStringLiteral("none");
        const HeldCalls held = holdCalls(project, {"-s", project.projectFile()}, idleWindow, [&](QvoMainWindow* window) {
            commandEnabled = canPick(*window, c.command, other.projectFile());
            if (QAction* command = projectCommand(*window, c.command, other.projectFile()))
                command->trigger();
            if (window->project())
                openedAfter = window->project()->settingsFile();
            window->close();
        });
        ASSERT_TRUE(held.failure.isEmpty()) << held.failure.toStdString();
        EXPECT_TRUE(commandEnabled);
        EXPECT_EQ(responder.messages, QStringList{"Project is modified|The project has been changed.\nSave changes?"});
        EXPECT_EQ(openedAfter, c.command == ProjectCommand::New ? QStringLiteral("none") : other.projectFile());
        expectAnsweredBeforeKept(
            held, QString::fromUtf8(project.readFile(QFileInfo(project.resultsFile()).fileName())));
    }
}

// A run of a script file that closes its window and keeps its calls
// (-c -k), stopped by the user while the proxy holds the calls: the run's
// end answers them before it saves, so the trace and the -r file keep the
// five faults and their Warnings beside the stopped run's.
TEST(ClientTraceClose, CallsTheProxyHoldsWhenTheUserStopsAreAnsweredBeforeTheRunsEndSavesThem)
{
    ProjectCopy project(QStringLiteral("client default"));
    ASSERT_TRUE(project.isValid());
    project.writeFile(QStringLiteral("waits.js"), "for (var i = 0; i < 10000; ++i)\n    wait(20);\n");
    const QString results = project.path(QStringLiteral("r.xml"));
    ScriptedResponder responder;
    const HeldCalls held = holdCalls(
        project, {"-c", "-k", "-s", project.projectFile(), "-f", "waits.js", "-r", results},
        [](QvoMainWindow* window) { return window->runState() == QvoMainWindow::RunScriptFiles; },
        [](QvoMainWindow* window) { window->m_pActStopRun->trigger(); });
    ASSERT_TRUE(held.failure.isEmpty()) << held.failure.toStdString();
    EXPECT_EQ(held.exitCode, 1);
    const QString saved = QString::fromUtf8(project.readFile(QStringLiteral("r.xml")));
    expectAnsweredBeforeKept(held, saved);
    EXPECT_TRUE(saved.contains(QStringLiteral("The script run has been stopped by the user."))) << saved.toStdString();
    EXPECT_TRUE(responder.messages.isEmpty()) << responder.messages.join('\n').toStdString();
}

// Save All while the proxy holds calls leaves the project unchanged; the
// close (×) or File > Open that comes next answers the calls, which changes
// it again: the user is asked, and the saved trace and results keep the
// five faults and their Warnings that the exit code counts.
TEST(ClientTraceClose, CallsTheProxyHoldsAfterSaveAllAreAskedAboutAndKept)
{
    const struct
    {
        const char* name;
        bool open;
    } cases[] = {{"Save All, then the window's close", false}, {"Save All, then File > Open", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project(QStringLiteral("client default"));
        ASSERT_TRUE(project.isValid());
        ProjectCopy other(QStringLiteral("default"));
        ASSERT_TRUE(other.isValid());
        ScriptedResponder responder;
        responder.messageAnswer = QMessageBox::Save;
        responder.fileAnswer = other.projectFile();
        bool unchangedAfterSaveAll = false;
        QString openedAfter = QStringLiteral("none");
        const HeldCalls held = holdCalls(project, {"-s", project.projectFile()}, idleWindow, [&](QvoMainWindow* window) {
            window->m_pActSaveAll->trigger();
            unchangedAfterSaveAll = !window->project()->isModified();
            if (c.open) {
                window->m_pActOpen->trigger();
                if (window->project())
                    openedAfter = window->project()->settingsFile();
            }
            window->close();
        });
        ASSERT_TRUE(held.failure.isEmpty()) << held.failure.toStdString();
        EXPECT_TRUE(unchangedAfterSaveAll);
        EXPECT_EQ(responder.messages, QStringList{"Project is modified|The project has been changed.\nSave changes?"});
        if (c.open)
            EXPECT_EQ(openedAfter, other.projectFile());
        expectAnsweredBeforeKept(
            held, QString::fromUtf8(project.readFile(QFileInfo(project.resultsFile()).fileName())));
        EXPECT_EQ(held.exitCode, 1);
    }
}

// A close whose save fails (the results file cannot be written) after the
// stop answered the calls the proxy held: the message says so besides the
// file, and the window stays with its proxy serving again; the next close
// saves the five faults and their Warnings.
TEST(ClientTraceClose, ACloseWhoseSaveFailsSaysTheHeldCallsWereAnswered)
{
    ProjectCopy project(QStringLiteral("client default"));
    ASSERT_TRUE(project.isValid());
    ScriptedResponder responder;
    responder.messageAnswer = QMessageBox::Save;
    const QString results = project.resultsFile();
    bool stayed = false;
    bool servesAgain = false;
    const HeldCalls held = holdCalls(project, {"-s", project.projectFile()}, idleWindow, [&](QvoMainWindow* window) {
        // A folder where the results file goes takes no save.
        QFile::remove(results);
        QDir().mkpath(results);
        stayed = !window->close();
        servesAgain = window->proxyServer() && window->proxyServer()->isListening();
        QDir().rmdir(results);
        window->close();
    });
    ASSERT_TRUE(held.failure.isEmpty()) << held.failure.toStdString();
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(servesAgain);
    ASSERT_EQ(responder.messages.size(), 3) << responder.messages.join('\n').toStdString();
    EXPECT_TRUE(responder.messages.at(1).startsWith(QStringLiteral("Save failed|")));
    EXPECT_TRUE(responder.messages.at(1).contains(
        QStringLiteral("The calls the proxy server held were answered with BadShutdown before the save. The project "
                       "stays open, and its proxy server serves clients again.")))
        << responder.messages.at(1).toStdString();
    expectAnsweredBeforeKept(held, QString::fromUtf8(project.readFile(QFileInfo(results).fileName())));
}

// The user closes the window, opens another project (File > Open, a recent
// project) or makes a new one while the proxy holds the calls, and cancels
// at "Project is modified": the question comes before anything ends, so the
// calls stay held and the proxy goes on serving (another client's Read
// reaches the real server, which saw no connection end). The close that
// follows, saved, answers them all and keeps their faults.
TEST(ClientTraceClose, CancelLeavesTheCallsTheProxyHoldsHeld)
{
    enum class Act
    {
        Close,
        Command
    };
    const struct
    {
        const char* name;
        Act act;
        ProjectCommand command;
    } cases[] = {{"the window's close", Act::Close, ProjectCommand::Open},
                 {"File > Open", Act::Command, ProjectCommand::Open},
                 {"File > Recent Projects", Act::Command, ProjectCommand::Recent},
                 {"File > New", Act::Command, ProjectCommand::New}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project(QStringLiteral("client default"));
        ASSERT_TRUE(project.isValid());
        OtherProject other;
        ASSERT_TRUE(other.isValid());
        ScriptedResponder responder;
        responder.answers = {QMessageBox::Cancel};
        responder.messageAnswer = QMessageBox::Save;
        responder.fileAnswer = other.projectFile();
        QStringList askedAtCancel;
        bool stayed = false;
        bool stillHeld = false;
        bool servesOn = false;
        bool serverSawAnEnd = true;
        QProcess another;
        const HeldCalls held = holdCalls(
            project, {"-s", project.projectFile()}, idleWindow, [&](QvoMainWindow* window, const Peers& peers) {
                if (c.act == Act::Close) {
                    window->close();
                } else if (QAction* command = projectCommand(*window, c.command, other.projectFile())) {
                    command->trigger();
                }
                askedAtCancel = responder.messages;
                stayed = window->isVisible() && window->project()
                    && window->project()->settingsFile() == project.projectFile();
                QvoProxyServerControl* proxy = window->proxyServer();
                stillHeld = proxy && proxy->isListening() && proxy->holdsCalls();
                another.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                              {QStringLiteral("--security-revert=CVE-2023-46809"),
                               QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"),
                               peers.endpoint,
                               QStringLiteral("pipelined"), QStringLiteral("1")});
                servesOn = kelvo::waitTurningEvents(
                    [&] { return peers.serverSaid(QStringLiteral("{\"step\":\"held\",\"count\":%1}").arg(s_heldReads + 1)); },
                    std::chrono::seconds(60));
                serverSawAnEnd = peers.serverSaid(QStringLiteral("\"closed\""));
                window->close();
            });
        ASSERT_TRUE(held.failure.isEmpty()) << held.failure.toStdString();
        if (!another.waitForFinished(60000))
            another.kill();
        EXPECT_EQ(askedAtCancel, QStringList{"Project is modified|The project has been changed.\nSave changes?"});
        EXPECT_TRUE(stayed);
        EXPECT_TRUE(stillHeld);
        EXPECT_TRUE(servesOn);
        EXPECT_FALSE(serverSawAnEnd);
        // The five answers the client got came with the saved close, as did
        // the other client's one; all six are kept with their Warnings.
        EXPECT_TRUE(held.clientEnded);
        EXPECT_EQ(held.answers, shutdowns());
        EXPECT_EQ(held.saved, QVector<quint32>(s_heldReads + 1, quint32(OpcUa_BadShutdown)).toList());
        const QString results = QString::fromUtf8(project.readFile(QFileInfo(project.resultsFile()).fileName()));
        EXPECT_EQ(faultWarnings(results), s_heldReads + 1) << results.toStdString();
    }
}
