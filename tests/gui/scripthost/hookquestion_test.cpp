// A client project opened with a script file (kelvo -s <project> -f
// hook.js) in the program's own window while node-opcua clients
// (tests/peer/proxy_client.js) read through its proxy under a Read hook: a
// close decides first and then ends at once. Its question comes within 2 s
// while clients keep calling and hooks keep waiting, and Save (also after
// SIGTERM) ends the program within 5 s; no hook starts while "Project is
// modified" is up, Cancel lets the waiting answers have their hooks and Save
// or Discard sends them as the real server gave them, with one Warning;
// Cancel while a hook waits leaves it waiting and its client gets the
// hooked answer. A client's Browse is answered while its first Read's hook
// waits, and Stop or a close (Ignore) then sends every Read as the real
// server answered it.
// A close whose Script Output (-o) waits for a reader that takes nothing
// stops the proxy before that box: the hooked answers waiting through the
// question go out as the real server gave them, counted, and no hook runs
// in the box.
#include "scripthosttest.h"

#include "clientprojectrun.h"
#include "kelvostartup.h"
#include "ownserver.h"
#include "qvoapplicationinterface.h"
#include "qvoproxyservercontrol.h"
#include "qvoreaderwaitdialog.h"
#include "qvowexproject.h"
#include "resultstext.h"
#include "slowpipe.h"
#include "uaserver.h"
#include "waituntil.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
const QString s_modified = QStringLiteral("Project is modified|The project has been changed.\nSave changes?");

// Kelvo.ReadOnly of the peer server, and what the hooks below make of it.
constexpr int RealValue = 7;
constexpr int HookedValue = 42;

QvoMainWindow* programWindow()
{
    QvoApplicationInterface* application = QvoApplicationInterface::instance();
    return application ? application->mainWindow() : nullptr;
}

UaServer* programProxy()
{
    QvoMainWindow* window = programWindow();
    return window ? dynamic_cast<UaServer*>(window->proxyServer()) : nullptr;
}

int linesOf(QvoMainWindow& window, const QString& line)
{
    return outputLines(window).count(QStringLiteral("N|") + line);
}

// A Read hook: prints, says when a session reads for the first time
// ("reading <sessions>"), waits (unless 0) and makes every value 42.
QByteArray readHook(int waitMs, bool run)
{
    QByteArray script = "var sessions = {};\n"
                        "var reading = 0;\n"
                        "addHook(632 /* ReadResponse */, function (request, response) {\n"
                        "    print(\"hook in\");\n"
                        "    var token = request.RequestHeader.AuthenticationToken.toString();\n"
                        "    if (!sessions[token]) {\n"
                        "        sessions[token] = true;\n"
                        "        print(\"reading \" + ++reading);\n"
                        "    }\n";
    if (waitMs > 0)
        script += "    wait(" + QByteArray::number(waitMs) + ");\n";
    script += "    var result = response.Results[0];\n"
              "    var value = new UaVariant();\n"
              "    value.setInt32(42);\n"
              "    result.Value = value;\n"
              "    response.Results[0] = result;\n"
              "    print(\"hook out\");\n"
              "});\n"
              "print(\"hook added\");\n";
    if (run)
        script += "for (var i = 0; i < 6000; ++i)\n    wait(20);\n";
    return script;
}

// A client of tests/peer/proxy_client.js run by this process.
class PeerClient
{
public:
    void start(const QString& endpoint, const QString& scenario, int count)
    {
        m_process.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                        {QStringLiteral("--security-revert=CVE-2023-46809"),
                         QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_client.js"), endpoint, m_state.path(), scenario,
                         QString::number(count)});
    }
    bool started() const { return m_process.state() != QProcess::NotRunning || !m_output.isEmpty(); }
    // The last step of that name it printed so far; empty when none.
    QJsonObject step(const char* name)
    {
        m_output += m_process.readAllStandardOutput();
        return clientproject::lastStep(m_output, name);
    }
    void cue()
    {
        m_process.write("go\n");
        m_process.waitForBytesWritten(5000);
    }
    // Waits for it to end (killed after a minute).
    void finish()
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(60000)) {
            m_process.kill();
            m_process.waitForFinished();
            ADD_FAILURE() << "the client did not finish";
        }
    }
    QByteArray said()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output + m_process.readAllStandardError();
    }
    ~PeerClient()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QTemporaryDir m_state;
    QProcess m_process;
    QByteArray m_output;
};

// The values of a cuedreads client's answers, in the order they came; a
// fault counts as -1.
QList<int> valuesOf(const QJsonObject& reads)
{
    QList<int> values;
    for (const QJsonValue& answer : reads.value("answers").toArray()) {
        const QJsonObject read = answer.toObject();
        values << (read.value("fault").toBool() || read.value("status").toInt(-1) != 0 ? -1
                                                                                       : read.value("value").toInt(-1));
    }
    return values;
}

// Answers as ScriptedResponder does; onQuestion runs first, inside the
// question, as the box's own loop would turn meanwhile.
class QuestionResponder : public ScriptedResponder
{
public:
    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        if (onQuestion)
            onQuestion(title);
        return ScriptedResponder::message(icon, title, text, buttons, defaultButton);
    }

    std::function<void(const QString&)> onQuestion;
};

// Turns the program's events until the condition holds or a minute passed.
bool turnUntil(const std::function<bool()>& condition)
{
    return kelvo::waitUntil(condition, std::chrono::seconds(60),
                            [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

// The program in its window with the hook script, the test's steps run by
// poll from the program's event loop; its exit code, or -2 when a step did
// not come within 150 s.
int runWindow(const ProjectCopy& project, const QByteArray& script, const std::function<bool(QvoMainWindow&)>& poll,
              const QStringList& more = QStringList())
{
    project.writeFile(QStringLiteral("hook.js"), script);
    QElapsedTimer clock;
    clock.start();
    bool late = false;
    bool polling = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QvoMainWindow* window = programWindow();
        // The steps may turn the events themselves.
        if (!window || polling)
            return;
        if (clock.elapsed() > 150000) {
            late = true;
            timer.stop();
            qApp->exit(99);
            return;
        }
        polling = true;
        if (!poll(*window))
            timer.stop();
        polling = false;
    });
    timer.start(20);
    QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
    const int exitCode =
        runKelvo(*qApp, QStringList{QStringLiteral("kelvo"), QStringLiteral("-s"), project.projectFile(),
                                    QStringLiteral("-f"), QStringLiteral("hook.js"), QStringLiteral("-r"),
                                    project.path(QStringLiteral("r.xml"))}
                            + more);
    timer.stop();
    QvoMainWindow::setProxyServerFactory(nullptr);
    EXPECT_FALSE(late) << "a step did not come in time";
    return late ? -2 : exitCode;
}

// A copy of the installed client project whose proxy forwards to a real
// server of its own: the sessions the clients leave there when the proxy
// goes are no other test's concern.
struct OwnServerProject
{
    kelvo::OwnServer real{QStringList()};
    ProjectCopy project{QStringLiteral("client default")};
    QString endpoint = project.useFreeEndpoint(real.url().toUtf8());

    bool isValid() const { return real.ready() && project.isValid(); }
};

bool proxyListens(QvoMainWindow& window)
{
    return linesOf(window, QStringLiteral("hook added")) > 0 && window.proxyServer()
        && window.proxyServer()->isListening();
}

QList<int> repeated(int count, int value)
{
    QList<int> values;
    for (int i = 0; i < count; ++i)
        values << value;
    return values;
}

// Starts the client once the proxy listens; true once it is ready.
bool clientReady(QvoMainWindow& window, PeerClient& client, const QString& endpoint, const QString& scenario,
                 int count)
{
    if (!client.started() && proxyListens(window))
        client.start(endpoint, scenario, count);
    return client.started() && !client.step("ready").isEmpty();
}

// The first time "Project is modified" asks: cues the client's Reads, whose
// answers come while the box is up and wait, and keeps how many waited
// (and how many hooks had started).
std::function<void(const QString&)> cueWhileAsked(PeerClient& client, int reads, int& waited, int* hooks = nullptr)
{
    return [&client, reads, &waited, hooks](const QString& title) {
        if (title != QLatin1String("Project is modified") || waited >= 0)
            return;
        client.cue();
        turnUntil([&] { return programProxy() && programProxy()->hookCallsWaiting() == reads; });
        waited = programProxy() ? programProxy()->hookCallsWaiting() : -1;
        QvoMainWindow* window = programWindow();
        if (hooks)
            *hooks = window ? linesOf(*window, QStringLiteral("hook in")) : -1;
    };
}

QString savedResults(const ProjectCopy& project)
{
    return kelvo::resultsText(project.readFile(QStringLiteral("r.xml")));
}
} // namespace

TEST(HookQuestion, AClosesQuestionComesAtOnceWhileClientsKeepCallingAndSaveEndsTheProgram)
{
    const struct
    {
        const char* name;
        bool signal;
    } cases[] = {{"File > Quit, Save", false}, {"SIGTERM, Save", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnServerProject own;
        ASSERT_TRUE(own.isValid()) << own.real.output().toStdString();
        const ProjectCopy& project = own.project;
        const QString& endpoint = own.endpoint;
        QuestionResponder responder;
        responder.messageAnswer = QMessageBox::Save;
        QElapsedTimer clock;
        clock.start();
        qint64 closedAt = -1;
        qint64 askedAt = -1;
        responder.onQuestion = [&](const QString& title) {
            if (title == QLatin1String("Project is modified") && askedAt < 0)
                askedAt = clock.elapsed();
        };
        PeerClient clients[2];
        const int exitCode = runWindow(project, readHook(1000, false), [&](QvoMainWindow& window) {
            if (!clients[0].started()) {
                if (proxyListens(window))
                    for (PeerClient& client : clients)
                        client.start(endpoint, QStringLiteral("readon"), 1000000);
                return true;
            }
            // Hooks wait one after the other while both clients read on.
            if (linesOf(window, QStringLiteral("reading 2")) < 1 || linesOf(window, QStringLiteral("hook out")) < 1)
                return true;
            closedAt = clock.elapsed();
            if (c.signal)
                ::raise(SIGTERM);
            else
                window.m_pActQuit->trigger();
            return false;
        });
        const qint64 endedAt = clock.elapsed();
        for (PeerClient& client : clients)
            client.finish();

        ASSERT_GE(closedAt, 0);
        ASSERT_GE(askedAt, 0) << responder.messages.join('\n').toStdString();
        EXPECT_LE(askedAt - closedAt, 2000);
        EXPECT_LE(endedAt - askedAt, 5000);
        EXPECT_EQ(responder.messages.count(s_modified), 1) << responder.messages.join('\n').toStdString();
        // The clients were still reading when the program ended.
        for (PeerClient& client : clients) {
            const QJsonObject readOn = client.step("readon");
            EXPECT_FALSE(readOn.isEmpty()) << client.said().toStdString();
            EXPECT_FALSE(readOn.value("capped").toBool());
        }
        const QString saved = savedResults(project);
        EXPECT_LE(saved.count(QStringLiteral("was stopped before it returned"))
                      + saved.count(QStringLiteral("the proxy server stopped before")),
                  1)
            << saved.toStdString();
        EXPECT_GE(exitCode, 0);
    }
}

TEST(HookQuestion, NoHookStartsWhileTheProjectsQuestionIsOpen)
{
    const struct
    {
        const char* name;
        QMessageBox::StandardButton answer;
    } cases[] = {
        {"Cancel, then a close, Save", QMessageBox::Cancel},
        {"Save", QMessageBox::Save},
        {"Discard", QMessageBox::Discard},
    };
    constexpr int Reads = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnServerProject own;
        ASSERT_TRUE(own.isValid()) << own.real.output().toStdString();
        const ProjectCopy& project = own.project;
        const QString& endpoint = own.endpoint;
        QuestionResponder responder;
        responder.answers = {c.answer};
        responder.messageAnswer = QMessageBox::Save;
        PeerClient client;
        int waitedInQuestion = -1;
        int hooksInQuestion = -1;
        responder.onQuestion = cueWhileAsked(client, Reads, waitedInQuestion, &hooksInQuestion);
        enum Step { Ready, AfterCancel } step = Ready;
        // What Script Output said to the end: the results of a Discard are
        // not saved.
        const QStringList outputFile{QStringLiteral("-o"), project.path(QStringLiteral("output.txt"))};
        const int exitCode = runWindow(project, readHook(0, false), [&](QvoMainWindow& window) {
            switch (step) {
            case Ready:
                if (!clientReady(window, client, endpoint, QStringLiteral("cuedreads"), Reads))
                    return true;
                step = AfterCancel;
                window.close();
                return c.answer == QMessageBox::Cancel;
            case AfterCancel:
                // Their hooks ran once the question was answered.
                if (client.step("reads").isEmpty())
                    return true;
                window.close();
                return false;
            }
            return false;
        },
                                       outputFile);
        client.finish();

        EXPECT_EQ(waitedInQuestion, Reads);
        EXPECT_EQ(hooksInQuestion, 0);
        const QList<int> values = valuesOf(client.step("reads"));
        const QString saved = savedResults(project);
        if (c.answer == QMessageBox::Cancel) {
            EXPECT_EQ(values, repeated(Reads, HookedValue)) << client.said().toStdString();
            EXPECT_FALSE(saved.contains(QLatin1String("went out unchanged"))) << saved.toStdString();
            EXPECT_EQ(responder.messages.count(s_modified), 2);
        } else {
            const QString released = QStringLiteral("The 3 responses that waited for their hooks went out unchanged");
            const QString shown = QString::fromUtf8(project.readFile(QStringLiteral("output.txt")));
            EXPECT_EQ(values, repeated(Reads, RealValue)) << client.said().toStdString();
            EXPECT_EQ(shown.count(released), 1) << shown.toStdString();
            if (c.answer == QMessageBox::Save)
                EXPECT_EQ(saved.count(released), 1) << saved.toStdString();
            EXPECT_EQ(responder.messages.count(s_modified), 1);
        }
        EXPECT_GE(exitCode, 0);
    }
}

TEST(HookQuestion, CancelLeavesAWaitingHookWaitingAndItsClientGetsTheHookedAnswer)
{
    const OwnServerProject own;
    ASSERT_TRUE(own.isValid()) << own.real.output().toStdString();
    const ProjectCopy& project = own.project;
    const QString& endpoint = own.endpoint;
    QuestionResponder responder;
    responder.answers = {QMessageBox::Cancel};
    responder.messageAnswer = QMessageBox::Save;
    PeerClient client;
    int hookOutAtCancel = -1;
    enum Step { Ready, HookIn, Answered } step = Ready;
    const int exitCode = runWindow(project, readHook(3000, false), [&](QvoMainWindow& window) {
        switch (step) {
        case Ready:
            if (!clientReady(window, client, endpoint, QStringLiteral("cuedreads"), 1))
                return true;
            client.cue();
            step = HookIn;
            return true;
        case HookIn:
            // Here the timer runs inside the hook's wait().
            if (linesOf(window, QStringLiteral("hook in")) < 1)
                return true;
            step = Answered;
            window.close();
            hookOutAtCancel = linesOf(window, QStringLiteral("hook out"));
            return true;
        case Answered:
            // Once the client has closed its session too.
            if (client.step("done").isEmpty())
                return true;
            window.close();
            return false;
        }
        return false;
    });
    client.finish();

    EXPECT_EQ(hookOutAtCancel, 0);
    EXPECT_EQ(valuesOf(client.step("reads")), QList<int>{HookedValue}) << client.said().toStdString();
    EXPECT_EQ(responder.messages.count(s_modified), 2) << responder.messages.join('\n').toStdString();
    const QString saved = savedResults(project);
    EXPECT_FALSE(saved.contains(QLatin1String("was stopped before it returned"))) << saved.toStdString();
    EXPECT_EQ(exitCode, 0) << saved.toStdString();
}

TEST(HookQuestion, AClientsBrowseIsAnsweredWhileItsHookWaitsAndAStopSendsTheRealAnswers)
{
    enum Act { Stop, Close };
    const struct
    {
        const char* name;
        Act act;
    } cases[] = {{"Stop run, then a close, Save", Stop}, {"a close during the run, Ignore, Save", Close}};
    constexpr int Reads = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnServerProject own;
        ASSERT_TRUE(own.isValid()) << own.real.output().toStdString();
        const ProjectCopy& project = own.project;
        const QString& endpoint = own.endpoint;
        QuestionResponder responder;
        responder.answers = {c.act == Close ? QMessageBox::Ignore : QMessageBox::Save};
        responder.messageAnswer = QMessageBox::Save;
        PeerClient client;
        QJsonObject browsed;
        enum Step { Ready, Browsed, Stopped } step = Ready;
        const int exitCode = runWindow(project, readHook(20000, true), [&](QvoMainWindow& window) {
            switch (step) {
            case Ready:
                if (!clientReady(window, client, endpoint, QStringLiteral("cuedbrowse"), Reads))
                    return true;
                client.cue();
                step = Browsed;
                return true;
            case Browsed:
                browsed = client.step("browsed");
                if (browsed.isEmpty() || linesOf(window, QStringLiteral("hook in")) < 1 || !programProxy()
                    || programProxy()->hookCallsWaiting() < Reads - 1)
                    return true;
                if (c.act == Close) {
                    window.close();
                    return false;
                }
                step = Stopped;
                window.m_pActStopRun->trigger();
                return true;
            case Stopped:
                if (client.step("reads").isEmpty())
                    return true;
                window.close();
                return false;
            }
            return false;
        });
        client.finish();

        EXPECT_EQ(browsed.value("status").toInt(-1), 0);
        EXPECT_EQ(browsed.value("readsAnswered").toInt(-1), 0);
        EXPECT_EQ(valuesOf(client.step("reads")), repeated(Reads, RealValue)) << client.said().toStdString();
        const QString saved = savedResults(project);
        EXPECT_EQ(saved.count(QStringLiteral("was stopped before it returned")), 1) << saved.toStdString();
        EXPECT_TRUE(saved.contains(QLatin1String("the 4 responses that waited for their hooks meanwhile went out "
                                                 "unchanged as well")))
            << saved.toStdString();
        EXPECT_FALSE(saved.contains(QLatin1String("Read got no answer"))) << saved.toStdString();
        EXPECT_EQ(exitCode, 1);
    }
}

TEST(HookQuestion, NoHookRunsInTheOutputReadersBoxAndTheAnswersThatWaitedWentOutBeforeIt)
{
    std::signal(SIGPIPE, SIG_IGN);
    // Longer than the test: the box ends when the test gives the reader up.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
              QStringLiteral("OPC Unified Architecture Kelvo"))
        .setValue(QStringLiteral("MainWindow/StalledReaderWait"), 60000);
    const struct
    {
        const char* name;
        bool signal;
    } cases[] = {{"a close, Save", false}, {"SIGTERM, Save", true}};
    constexpr int Reads = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnServerProject own;
        ASSERT_TRUE(own.isValid()) << own.real.output().toStdString();
        const ProjectCopy& project = own.project;
        const QString& endpoint = own.endpoint;
        const QString pipe = project.path(QStringLiteral("output.fifo"));
        const kelvo::SlowPipe stalled(pipe);
        ASSERT_TRUE(stalled.isOpen()) << std::strerror(errno);
        QuestionResponder responder;
        responder.messageAnswer = QMessageBox::Save;
        PeerClient client;
        int waitedInQuestion = -1;
        responder.onQuestion = cueWhileAsked(client, Reads, waitedInQuestion);
        int boxes = 0;
        bool proxyInBox = true;
        int hooksInBox = -1;
        QList<int> valuesInBox;
        responder.dialogAnswer = [&](QDialog* dialog) {
            auto* box = qobject_cast<QvoReaderWaitDialog*>(dialog);
            if (!box)
                return int(QDialog::Rejected);
            ++boxes;
            // The box's events turn until the client has its answers: they
            // do not wait for the box.
            turnUntil([&] { return !client.step("reads").isEmpty(); });
            proxyInBox = programProxy() != nullptr;
            valuesInBox = valuesOf(client.step("reads"));
            if (QvoMainWindow* window = programWindow())
                hooksInBox = linesOf(*window, QStringLiteral("hook in"));
            QTimer::singleShot(0, box, [box] { box->giveUpButton()->click(); });
            return box->exec();
        };
        // More than the named pipe takes: the -o file still holds lines at
        // the close.
        const QByteArray script = "var line = new Array(1000).join('p');\n"
                                  "for (var i = 0; i < 100; ++i)\n"
                                  "    print(line);\n"
            + readHook(0, false);
        const int exitCode = runWindow(
            project, script,
            [&](QvoMainWindow& window) {
                if (!clientReady(window, client, endpoint, QStringLiteral("cuedreads"), Reads)
                    || window.runState() != QvoMainWindow::RunIdle)
                    return true;
                if (c.signal)
                    ::raise(SIGTERM);
                else
                    window.close();
                return false;
            },
            {QStringLiteral("-o"), pipe});
        client.finish();

        EXPECT_EQ(waitedInQuestion, Reads);
        EXPECT_EQ(boxes, 1);
        EXPECT_FALSE(proxyInBox);
        EXPECT_EQ(hooksInBox, 0);
        EXPECT_EQ(valuesInBox, repeated(Reads, RealValue)) << client.said().toStdString();
        EXPECT_EQ(responder.messages.count(s_modified), 1) << responder.messages.join('\n').toStdString();
        const QString saved = savedResults(project);
        EXPECT_EQ(saved.count(QStringLiteral("The 3 responses that waited for their hooks went out unchanged")), 1)
            << saved.toStdString();
        // The reader given up is the saved run's Error.
        EXPECT_TRUE(saved.contains(QFileInfo(pipe).fileName())) << saved.toStdString();
        EXPECT_EQ(exitCode, -1);
    }
}
