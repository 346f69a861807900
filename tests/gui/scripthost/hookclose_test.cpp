// A client project opened with a script file (kelvo -s <project> -f
// hook.js) in the program's own window, whose hook waits in wait() while
// a client (tests/peer/proxy_raw_client.js) asks for the servers through
// the proxy: File > Quit, File > Open, a recent project, File > New, a
// close during a run (Ignore) or SIGTERM stop the hook, the client gets the
// servers as they came, the stop is a Warning of the results and no failure
// of the hook, and the close or the other project goes ahead once the hook
// has returned. With two such clients at once the second answer waits for
// its turn while the hook waits: Stop, File > Quit or SIGTERM sends both
// answers as they came, and the stop is one Warning that counts the answer
// that waited.
#include "scripthosttest.h"

#include "kelvopeer.h"
#include "kelvostartup.h"
#include "qvoapplicationinterface.h"
#include "qvoproxyservercontrol.h"
#include "qvowexproject.h"
#include "resultstext.h"
#include "uaserver.h"
#include "waituntil.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace
{
// Registers a hook that waits 20 s; with a run, the script then waits until
// it is stopped, printing "tick" after each wait.
QByteArray hookScript(bool run)
{
    QByteArray script = "addHook(423 /* FindServersResponse */, function (request, response) {\n"
                        "    print(\"hook in\");\n"
                        "    wait(20000);\n"
                        "    print(\"hook out\");\n"
                        "});\n"
                        "print(\"hook added\");\n";
    if (run)
        script += "for (var i = 0; i < 6000; ++i) {\n    wait(20);\n    print(\"tick\");\n}\n";
    return script;
}

QvoMainWindow* programWindow()
{
    QvoApplicationInterface* application = QvoApplicationInterface::instance();
    return application ? application->mainWindow() : nullptr;
}

// Ends the program's run, the failure said, once the window did not get to
// the step in time.
bool gaveUp(const QElapsedTimer& clock, QTimer& poll, int step, QString& failure)
{
    if (clock.elapsed() <= 150000)
        return false;
    failure = QStringLiteral("the window did not get there in time: step %1").arg(step);
    poll.stop();
    qApp->exit(99);
    return true;
}

// A client that asks the proxy for the servers and prints the answer.
void startCallClient(QProcess& client, const QString& endpoint)
{
    client.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                 {QStringLiteral("--security-revert=CVE-2023-46809"),
                  QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"), endpoint, QStringLiteral("call")});
}

// The answer the client printed: its type id and status, or -1.
QPair<int, int> answerOf(const QByteArray& said)
{
    QPair<int, int> answer(-1, -1);
    for (const QByteArray& line : said.split('\n')) {
        const QJsonObject step = QJsonDocument::fromJson(line).object();
        if (step.value("step").toString() == QLatin1String("answer"))
            answer = qMakePair(step.value("typeId").toInt(-1), step.value("status").toInt(-1));
    }
    return answer;
}
} // namespace

TEST(HookClose, AHookWaitingInWaitIsStoppedAndTheCloseGoesAhead)
{
    enum Act { Quit, Command, CloseDuringRun, Signal };
    const struct
    {
        const char* name;
        Act act;
        ProjectCommand command;
    } cases[] = {
        {"File > Quit, Save", Quit, ProjectCommand::Open},
        {"File > Open, Save", Command, ProjectCommand::Open},
        {"a recent project, Save", Command, ProjectCommand::Recent},
        {"File > New, Save", Command, ProjectCommand::New},
        {"a close during the run, Ignore, Save", CloseDuringRun, ProjectCommand::Open},
        {"SIGTERM, Save", Signal, ProjectCommand::Open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project(QStringLiteral("client default"));
        ASSERT_TRUE(project.isValid());
        OtherProject other;
        ASSERT_TRUE(other.isValid());
        const QString endpoint = project.useFreeEndpoint(QByteArray::fromStdString(kelvo::peerEndpointUrl()));
        project.writeFile(QStringLiteral("hook.js"), hookScript(c.act == CloseDuringRun));
        const QString results = project.path(QStringLiteral("r.xml"));
        ScriptedResponder responder;
        if (c.act == CloseDuringRun)
            responder.answers = {QMessageBox::Ignore};
        responder.messageAnswer = QMessageBox::Save;
        responder.fileAnswer = other.projectFile();

        QProcess client;
        enum Step { WaitForHook, HookIn, Opened, Done } step = WaitForHook;
        QElapsedTimer clock;
        clock.start();
        QString failure;
        QString openedAfter = QStringLiteral("none");
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (gaveUp(clock, poll, step, failure))
                return;
            QvoMainWindow* window = programWindow();
            if (!window)
                return;
            switch (step) {
            case WaitForHook:
                if (!outputLines(*window).contains(QStringLiteral("N|hook added")) || !window->proxyServer()
                    || !window->proxyServer()->isListening())
                    return;
                if (client.state() == QProcess::NotRunning)
                    startCallClient(client, endpoint);
                step = HookIn;
                return;
            case HookIn:
                // Here the timer runs inside the hook's wait().
                if (!outputLines(*window).contains(QStringLiteral("N|hook in")))
                    return;
                if (c.act == Command) {
                    if (QAction* command = projectCommand(*window, c.command, other.projectFile()))
                        command->trigger();
                    step = Opened;
                } else {
                    poll.stop();
                    step = Done;
                    if (c.act == Quit)
                        window->m_pActQuit->trigger();
                    else if (c.act == Signal)
                        ::raise(SIGTERM);
                    else
                        window->close();
                }
                return;
            case Opened:
                // New's own dialog is cancelled: the project goes, none comes.
                if (c.command == ProjectCommand::New ? window->project() != nullptr
                                                     : !window->project()
                                                           || window->project()->settingsFile() != other.projectFile())
                    return;
                openedAfter = window->project() ? window->project()->settingsFile() : QStringLiteral("none");
                step = Done;
                poll.stop();
                window->close();
                return;
            case Done:
                return;
            }
        });
        poll.start(50);
        QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
        QStringList arguments{QStringLiteral("kelvo"), QStringLiteral("-s"), project.projectFile(),
                              QStringLiteral("-f"), QStringLiteral("hook.js"), QStringLiteral("-r"), results};
        if (c.act == CloseDuringRun)
            arguments << QStringLiteral("-o") << project.path(QStringLiteral("out.txt"));
        const int exitCode = runKelvo(*qApp, arguments);
        poll.stop();
        QvoMainWindow::setProxyServerFactory(nullptr);
        const bool clientEnded = client.state() == QProcess::NotRunning || client.waitForFinished(60000);
        if (!clientEnded)
            client.kill();

        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_TRUE(clientEnded);
        QJsonObject answer;
        const QByteArray said = client.readAllStandardOutput();
        for (const QByteArray& line : said.split('\n')) {
            const QJsonObject step = QJsonDocument::fromJson(line).object();
            if (step.value("step").toString() == QLatin1String("answer"))
                answer = step;
        }
        // FindServersResponse, as the real server gave it.
        EXPECT_EQ(answer.value("typeId").toInt(), 425) << said.toStdString();
        EXPECT_EQ(answer.value("status").toInt(-1), 0) << said.toStdString();
        const QString saved = kelvo::resultsText(project.readFile(QStringLiteral("r.xml")));
        EXPECT_TRUE(saved.contains(QStringLiteral("was stopped before it returned"))) << saved.toStdString();
        EXPECT_FALSE(saved.contains(QStringLiteral("exceeded timeout"))) << saved.toStdString();
        EXPECT_FALSE(saved.contains(QStringLiteral("name=\"Error\""))) << saved.toStdString();
        if (c.act == CloseDuringRun) {
            EXPECT_TRUE(saved.contains(QStringLiteral("The script run has been stopped by the user.")))
                << saved.toStdString();
            // The run the hook was called from stops with it: its script
            // goes no further than the wait the hook came in.
            const QByteArray output = project.readFile(QStringLiteral("out.txt"));
            const int hookIn = output.indexOf("hook in");
            EXPECT_GE(hookIn, 0) << output.toStdString();
            EXPECT_EQ(output.indexOf("tick", hookIn), -1) << output.mid(hookIn, 400).toStdString();
        }
        if (c.act == Command)
            EXPECT_EQ(openedAfter, c.command == ProjectCommand::New ? QStringLiteral("none") : other.projectFile());
        EXPECT_EQ(responder.messages.contains(QStringLiteral("Project is modified|The project has been changed.\n"
                                                             "Save changes?")),
                  true)
            << responder.messages.join('\n').toStdString();
        EXPECT_EQ(exitCode, 1);
    }
}

TEST(HookClose, AnswersWaitingForTheHookGoOutAsTheyCameWhenItIsStopped)
{
    enum Act { Stop, Quit, Signal };
    const struct
    {
        const char* name;
        Act act;
    } cases[] = {
        {"Stop run, then a close, Save", Stop},
        {"File > Quit, Save", Quit},
        {"SIGTERM, Save", Signal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project(QStringLiteral("client default"));
        ASSERT_TRUE(project.isValid());
        const QString endpoint = project.useFreeEndpoint(QByteArray::fromStdString(kelvo::peerEndpointUrl()));
        project.writeFile(QStringLiteral("hook.js"), hookScript(c.act == Stop));
        const QString results = project.path(QStringLiteral("r.xml"));
        ScriptedResponder responder;
        responder.messageAnswer = QMessageBox::Save;

        std::unique_ptr<QProcess> clients[2] = {std::make_unique<QProcess>(), std::make_unique<QProcess>()};
        QByteArray said[2];
        enum Step { WaitForHook, HookIn, Stopped, Done } step = WaitForHook;
        QElapsedTimer clock;
        clock.start();
        QString failure;
        int waitedAtStop = -1;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (gaveUp(clock, poll, step, failure))
                return;
            QvoMainWindow* window = programWindow();
            auto* proxy = window ? dynamic_cast<UaServer*>(window->proxyServer()) : nullptr;
            if (!proxy)
                return;
            switch (step) {
            case WaitForHook:
                if (!outputLines(*window).contains(QStringLiteral("N|hook added")) || !proxy->isListening())
                    return;
                for (const auto& client : clients)
                    startCallClient(*client, endpoint);
                step = HookIn;
                return;
            case HookIn:
                // Here the timer runs inside the hook's wait(), the other
                // client's answer waiting for its turn.
                if (!outputLines(*window).contains(QStringLiteral("N|hook in")) || proxy->hookCallsWaiting() < 1)
                    return;
                waitedAtStop = proxy->hookCallsWaiting();
                if (c.act == Stop) {
                    window->m_pActStopRun->trigger();
                    step = Stopped;
                    return;
                }
                poll.stop();
                step = Done;
                if (c.act == Quit)
                    window->m_pActQuit->trigger();
                else
                    ::raise(SIGTERM);
                return;
            case Stopped:
                // The proxy goes on after Stop: both clients have their
                // answers before the window closes.
                for (int i = 0; i < 2; ++i)
                    said[i] += clients[i]->readAllStandardOutput();
                for (const QByteArray& output : said)
                    if (!output.contains("\"step\":\"answer\""))
                        return;
                poll.stop();
                step = Done;
                window->close();
                return;
            case Done:
                return;
            }
        });
        poll.start(20);
        QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
        const int exitCode = runKelvo(*qApp, {QStringLiteral("kelvo"), QStringLiteral("-s"), project.projectFile(),
                                              QStringLiteral("-f"), QStringLiteral("hook.js"), QStringLiteral("-r"),
                                              results});
        poll.stop();
        for (const auto& client : clients)
            if (client->state() != QProcess::NotRunning && !client->waitForFinished(60000))
                client->kill();

        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_EQ(waitedAtStop, 1);
        // FindServersResponse, as the real server gave it, to both.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(answerOf(said[i] + clients[i]->readAllStandardOutput()), qMakePair(425, 0));
        const QString saved = kelvo::resultsText(project.readFile(QStringLiteral("r.xml")));
        EXPECT_EQ(saved.count(QStringLiteral("was stopped before it returned")), 1) << saved.toStdString();
        EXPECT_TRUE(saved.contains(QStringLiteral("the response that waited for its hook meanwhile went out "
                                                  "unchanged as well")))
            << saved.toStdString();
        EXPECT_FALSE(saved.contains(QStringLiteral("name=\"Error\""))) << saved.toStdString();
        EXPECT_EQ(exitCode, 1);
    }
}
