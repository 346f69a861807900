// Hooks that turn the event loop while more hooked answers come: a Read
// hook in wait(1000) and node-opcua clients (tests/peer/proxy_client.js,
// cuedreads) reading through the shipped program (-h -c -f hook.js). Every
// Read is answered as the real server gave it, the hooks run one after the
// other in the order their answers came, and the run ends by itself and is
// saved. A run that hangs is killed and fails. Clients that keep reading
// (readon) under a hook that computes or waits: the script's own wait()
// returns on time between two hooks, and its run ends while they read. A
// client's hooked Reads never hold its other calls: its Browse is answered
// while the first Read's hook waits, and SIGTERM then sends every Read as
// the real server answered it, with one Warning. Answers waiting for their
// turns count in their client's bound of answers not taken: a held hook
// cannot make kelvo read a client's large answers without end. (A stop
// while answers wait in a window: tests/gui/scripthost/hookclose_test.cpp.)
#include "clientprojectrun.h"
#include "kelvoenvironment.h"
#include "opcua_securelistener.h"
#include "procmemory.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace
{
using clientproject::ClientProjectRun;

// Kelvo.ReadOnly of the peer server.
constexpr int ReadOnlyValue = 7;

// Each Read's hook waits a second; the run ends once the clients closed
// their sessions.
QByteArray hookScript(int sessions)
{
    return "var closed = 0;\n"
           "addHook(632 /* ReadResponse */, function (request, response) {\n"
           "    print(\"hook in\");\n"
           "    wait(1000);\n"
           "    print(\"hook out\");\n"
           "});\n"
           "addHook(474 /* CloseSessionResponse */, function (request, response) {\n"
           "    ++closed;\n"
           "});\n"
           "print(\"hooks added\");\n"
           "for (var waited = 0; closed < "
        + QByteArray::number(sessions)
        + " && waited < 90000; waited += 20)\n"
          "    wait(20);\n"
          "print(\"sessions closed: \" + closed);\n";
}

// A client of the cuedreads scenario: its session open, it sends its Reads
// when cued.
class CuedClient
{
public:
    CuedClient(const QString& url, int reads, const QString& scenario = QStringLiteral("cuedreads"))
        : m_arguments{QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), url, m_state.path(), scenario,
                      QString::number(reads)}
    {
        clientproject::startNode(m_process, m_arguments);
    }
    ~CuedClient()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Until it printed the step, or ended, or a minute passed.
    bool waitFor(const char* step)
    {
        const QByteArray line = QByteArray("{\"step\":\"") + step + '"';
        return kelvo::waitUntil(
            [&] {
                m_process.waitForReadyRead(20);
                m_output += m_process.readAllStandardOutput();
                return m_output.contains(line) || m_process.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(60))
            && m_output.contains(line);
    }
    void cue()
    {
        m_process.write("go\n");
        m_process.waitForBytesWritten(5000);
    }
    // The step it printed last under that name.
    QJsonObject step(const char* name)
    {
        m_output += m_process.readAllStandardOutput();
        return clientproject::lastStep(m_output, name);
    }
    // Once it has ended: its answers in the order they came.
    QJsonArray answers()
    {
        if (!m_process.waitForFinished(60000)) {
            m_process.kill();
            m_process.waitForFinished();
            ADD_FAILURE() << "the client did not finish";
        }
        m_output += m_process.readAllStandardOutput();
        for (const QByteArray& line : m_output.split('\n')) {
            const QJsonObject step = QJsonDocument::fromJson(line).object();
            if (step.value("step").toString() == QLatin1String("reads"))
                return step.value("answers").toArray();
        }
        ADD_FAILURE() << "no answers: " << m_output.toStdString() << m_process.readAllStandardError().toStdString();
        return QJsonArray();
    }

private:
    QTemporaryDir m_state;
    QStringList m_arguments;
    QProcess m_process;
    QByteArray m_output;
};

// The lines of the hooks' prints, in order.
QStringList hookLines(const QString& output)
{
    QStringList lines;
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line == QLatin1String("hook in") || line == QLatin1String("hook out"))
            lines << line;
    return lines;
}

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The program runs the script hidden, its results saved to r.xml in the
// project's folder (returned in *results): true once the script printed
// "hooks added" and the endpoint takes connections.
bool launchHooked(ClientProjectRun& run, const QByteArray& script, QString* results)
{
    const QString name = QStringLiteral("hooks.js");
    QFile file(run.path(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
        return false;
    file.close();
    *results = run.path(QStringLiteral("r.xml"));
    return run.launch({QStringLiteral("-h"), QStringLiteral("-c"), QStringLiteral("-r"), *results}, name)
        && kelvo::waitUntil([&] { return run.output().contains(QLatin1String("hooks added")); },
                            std::chrono::seconds(60))
        && run.waitForEndpoint();
}

struct HookedRun
{
    int exitCode = -2;
    QString output;
    QString results;
    // Each client's answers.
    std::vector<QJsonArray> answers;
};

// The program runs the hook script for that many clients, each sending
// that many Reads at once when cued together.
HookedRun runClients(int clients, int reads)
{
    HookedRun outcome;
    ClientProjectRun run;
    QString results;
    if (!launchHooked(run, hookScript(clients), &results)) {
        ADD_FAILURE() << "the program did not start: " << run.output().toStdString();
        return outcome;
    }
    std::vector<std::unique_ptr<CuedClient>> cued;
    for (int i = 0; i < clients; ++i)
        cued.push_back(std::make_unique<CuedClient>(run.endpointUrl(), reads));
    for (const auto& client : cued)
        EXPECT_TRUE(client->waitFor("ready"));
    for (const auto& client : cued)
        client->cue();
    outcome.exitCode = run.waitForEnd();
    for (const auto& client : cued)
        outcome.answers.push_back(client->answers());
    outcome.output = run.output();
    outcome.results = readFile(results);
    return outcome;
}

// Every Read of a client answered as the real server gave it, in the order
// the client sent them.
void expectUnchanged(const QJsonArray& answers, int reads)
{
    ASSERT_EQ(answers.size(), reads);
    double lastHandle = 0;
    for (const QJsonValue& value : answers) {
        const QJsonObject answer = value.toObject();
        EXPECT_FALSE(answer.value("fault").toBool()) << answer.value("error").toString().toStdString();
        EXPECT_EQ(answer.value("status").toInt(-1), 0);
        EXPECT_EQ(answer.value("value").toInt(-1), ReadOnlyValue);
        EXPECT_GT(answer.value("sentHandle").toDouble(), lastHandle);
        lastHandle = answer.value("sentHandle").toDouble();
    }
}
} // namespace

TEST(HookTurnsPeerTest, HookedAnswersThatComeWhileAHookWaitsTakeTheirTurns)
{
    clientproject::application();
    const struct
    {
        const char* name;
        int clients;
        int reads;
    } cases[] = {
        {"two clients, one Read each", 2, 1},
        {"one client, three Reads at once", 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HookedRun run = runClients(c.clients, c.reads);
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
        for (const QJsonArray& answers : run.answers)
            expectUnchanged(answers, c.reads);
        // One hook after the other, none inside another.
        QStringList turns;
        for (int i = 0; i < c.clients * c.reads; ++i)
            turns << QStringLiteral("hook in") << QStringLiteral("hook out");
        EXPECT_EQ(hookLines(run.output), turns) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("sessions closed: %1").arg(c.clients)))
            << run.output.toStdString();
        EXPECT_TRUE(run.results.contains(QLatin1String("name=\"Script Run1\""))) << run.results.toStdString();
    }
}

namespace
{
// The script's waits while clients read on under a hook: once every client
// reads (a hooked Read of each session came), each wait(2000) says how
// long it took, and the run ends after three.
QByteArray waitingScript(const QByteArray& hookBody, int clients)
{
    return "var hooked = 0;\n"
           "var sessions = {};\n"
           "var reading = 0;\n"
           "addHook(632 /* ReadResponse */, function (request, response) {\n"
           "    ++hooked;\n"
           "    var token = request.RequestHeader.AuthenticationToken.toString();\n"
           "    if (!sessions[token]) {\n"
           "        sessions[token] = true;\n"
           "        ++reading;\n"
           "    }\n"
        + hookBody
        + "});\n"
          "print(\"hooks added\");\n"
          "for (var waited = 0; reading < "
        + QByteArray::number(clients)
        + " && waited < 90000; waited += 50)\n"
          "    wait(50);\n"
          "print(\"reading \" + reading);\n"
          "for (var i = 0; i < 3; ++i) {\n"
          "    var start = Date.now();\n"
          "    wait(2000);\n"
          "    print(\"waited \" + (Date.now() - start));\n"
          "}\n"
          "print(\"hooked \" + hooked);\n";
}

QList<int> waitedTimes(const QString& output)
{
    QList<int> times;
    const QRegularExpression waited(QStringLiteral("^waited (\\d+)$"), QRegularExpression::MultilineOption);
    for (auto it = waited.globalMatch(output); it.hasNext();)
        times << it.next().captured(1).toInt();
    return times;
}
} // namespace

TEST(HookTurnsPeerTest, AScriptsWaitReturnsOnTimeWhileClientsKeepSendingHookedReads)
{
    clientproject::application();
    const struct
    {
        const char* name;
        QByteArray hookBody;
        int hookMs;
        int clients;
    } cases[] = {
        {"a hook that computes 20 ms, 8 clients", "    var end = Date.now() + 20;\n    while (Date.now() < end) {}\n", 20, 8},
        {"a hook that waits 200 ms, 4 clients", "    wait(200);\n", 200, 4},
    };
    // What a busy machine may add to a wait beyond the hook it ends after.
    constexpr int MarginMs = 2500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A real server of its own: the sessions the clients leave there when
        // the proxy goes are no other test's concern.
        kelvo::OwnServer real({});
        ASSERT_TRUE(real.ready()) << real.output().toStdString();
        ClientProjectRun run(real.url().toStdString());
        QString results;
        ASSERT_TRUE(launchHooked(run, waitingScript(c.hookBody, c.clients), &results)) << run.output().toStdString();
        // Each reads on, a Read as soon as the last is answered, until the
        // proxy goes (or a minute passed).
        std::vector<std::unique_ptr<QTemporaryDir>> states;
        std::vector<std::unique_ptr<QProcess>> clients;
        std::vector<QStringList> arguments;
        for (int i = 0; i < c.clients; ++i) {
            states.push_back(std::make_unique<QTemporaryDir>());
            arguments.push_back({QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), run.endpointUrl(), states.back()->path(),
                                 QStringLiteral("readon"), QStringLiteral("1000000")});
            clients.push_back(std::make_unique<QProcess>());
            clientproject::startNode(*clients.back(), arguments.back());
        }
        const int exitCode = run.waitForEnd();
        for (int i = 0; i < c.clients; ++i) {
            const QJsonObject readOn = clientproject::finishNode(*clients[i], arguments[i]).value("readon");
            // Still reading when the run ended by itself.
            EXPECT_FALSE(readOn.isEmpty());
            EXPECT_FALSE(readOn.value("capped").toBool()) << "client " << i;
        }
        const QString output = run.output();
        // The run ended by itself, the calls still in flight answered with
        // faults and Warnings.
        EXPECT_TRUE(exitCode == 0 || exitCode == 1) << exitCode << output.toStdString();
        EXPECT_TRUE(readFile(results).contains(QLatin1String("name=\"Script Run1\"")));
        EXPECT_TRUE(output.contains(QStringLiteral("reading %1\n").arg(c.clients))) << output.toStdString();
        const QList<int> times = waitedTimes(output);
        ASSERT_EQ(times.size(), 3) << output.toStdString();
        for (int waited : times)
            EXPECT_LE(waited, 2000 + c.hookMs + MarginMs) << output.toStdString();
    }
}

TEST(HookTurnsPeerTest, AClientsOtherCallsAreAnsweredWhileItsHookWaitsAndASignalSendsTheRealAnswers)
{
    clientproject::application();
    constexpr int Reads = 5;
    kelvo::OwnServer real({});
    ASSERT_TRUE(real.ready()) << real.output().toStdString();
    ClientProjectRun run(real.url().toStdString());
    QString results;
    ASSERT_TRUE(launchHooked(run,
                             "addHook(632 /* ReadResponse */, function (request, response) {\n"
                             "    print(\"hook in\");\n"
                             "    wait(20000);\n"
                             "    print(\"hook out\");\n"
                             "});\n"
                             "print(\"hooks added\");\n"
                             "for (var i = 0; i < 6000; ++i)\n"
                             "    wait(20);\n",
                             &results))
        << run.output().toStdString();
    CuedClient client(run.endpointUrl(), Reads, QStringLiteral("cuedbrowse"));
    ASSERT_TRUE(client.waitFor("ready"));
    client.cue();
    // The Browse sent after the Reads is answered while the first Read's
    // hook waits, the other Reads' answers waiting for their turns.
    ASSERT_TRUE(client.waitFor("browsed"));
    const QJsonObject browsed = client.step("browsed");
    EXPECT_EQ(browsed.value("status").toInt(-1), 0);
    EXPECT_EQ(browsed.value("readsAnswered").toInt(-1), 0);
    ASSERT_TRUE(kelvo::waitUntil([&] { return run.output().contains(QLatin1String("hook in")); }))
        << run.output().toStdString();
    ASSERT_EQ(::kill(pid_t(run.pid()), SIGTERM), 0);
    const int exitCode = run.waitForEnd();
    // Every Read as the real server answered it: no BadShutdown.
    expectUnchanged(client.answers(), Reads);
    const QString saved = readFile(results);
    EXPECT_EQ(saved.count(QLatin1String("was stopped before it returned")), 1) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QLatin1String("the 4 responses that waited for their hooks meanwhile went out "
                                             "unchanged as well")))
        << saved.toStdString();
    // (The client's CloseSession, sent as the proxy stops, may get one.)
    EXPECT_FALSE(saved.contains(QLatin1String("Read got no answer"))) << saved.toStdString();
    EXPECT_FALSE(saved.contains(QLatin1String("Read could not be forwarded"))) << saved.toStdString();
    EXPECT_FALSE(run.output().contains(QLatin1String("hook out"))) << run.output().toStdString();
    EXPECT_EQ(exitCode, 1) << run.output().toStdString();
}

namespace
{
constexpr qint64 MiB = 1024 * 1024;

// Each Read's hook marks its value GoodClamped; the first holds, its
// wait() turning the events, while the cue file says "hold". The run ends
// once it says "end".
QByteArray holdingScript(const QString& cue)
{
    const QByteArray file = cue.toUtf8();
    return "var hooked = 0;\n"
           "addHook(632 /* ReadResponse */, function (request, response) {\n"
           "    if (++hooked == 1) {\n"
           "        print(\"hook holds\");\n"
           "        while (readFile(\""
        + file
        + "\") == \"hold\")\n"
          "            wait(50);\n"
          "    }\n"
          "    var result = response.Results[0];\n"
          "    result.StatusCode = new UaStatusCode(0x00300000);\n"
          "    response.Results[0] = result;\n"
          "});\n"
          "print(\"hooks added\");\n"
          "while (readFile(\""
        + file
        + "\") != \"end\")\n"
          "    wait(50);\n"
          "print(\"hooked \" + hooked);\n";
}

bool writeCue(const QString& path, const QByteArray& word)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(word) == word.size() && file.commit();
}

enum class HoldEnds
{
    TurnsServed,
    Signal,
    ClientGone,
};
} // namespace

// One client pipelines Reads of a 15 MiB value while the first one's hook
// holds: the answers waiting for their turns count among what the client
// has not taken, so the real server's next answers wait in its connection
// once they pass the bound, and kelvo's peak stays far below the sum of
// the values. Whatever ends the hold lets the reading go on: the turns
// served (every answer whole and hooked), SIGTERM (kelvo ends at once; the
// answers it had read go out whole, the others get faults), the client
// gone (the run goes on to its end).
TEST(HookTurnsPeerTest, AnswersWaitingForTheirHooksHoldTheRealServersNextOnesBack)
{
    clientproject::application();
    constexpr int Reads = 20;
    const struct
    {
        const char* name;
        HoldEnds end;
    } cases[] = {
        {"the turns are served", HoldEnds::TurnsServed},
        {"SIGTERM", HoldEnds::Signal},
        {"the client goes", HoldEnds::ClientGone},
    };
    // Beyond the bound: the answer being read and decoded, and the stack's
    // buffers around it (107 MiB in all was seen; unbounded, kelvo passed
    // 220 MiB within the 15 s).
    const qint64 allowed = qint64(OPCUA_SECURELISTENER_UNTAKEN_MAX) + 96 * MiB;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kelvo::OwnServer real({});
        ASSERT_TRUE(real.ready()) << real.output().toStdString();
        ClientProjectRun run(real.url().toStdString());
        // What kelvo keeps resident, not what a sanitizer keeps of freed
        // blocks.
        run.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                           kelvo::programEnvironment(QString(), true).value(QStringLiteral("ASAN_OPTIONS")));
        const QString cue = run.path(QStringLiteral("cue"));
        ASSERT_TRUE(writeCue(cue, "hold"));
        QString results;
        ASSERT_TRUE(launchHooked(run, holdingScript(cue), &results)) << run.output().toStdString();
        const qint64 before = kelvo::memoryOf(run.pid(), "VmRSS");
        ASSERT_GT(before, 0);
        ASSERT_TRUE(kelvo::resetPeak(run.pid()));
        auto client = std::make_unique<CuedClient>(run.endpointUrl(), Reads, QStringLiteral("hookedreads"));
        ASSERT_TRUE(client->waitFor("sent"));
        ASSERT_TRUE(kelvo::waitUntil([&] { return run.output().contains(QLatin1String("hook holds")); },
                                     std::chrono::seconds(60)))
            << run.output().toStdString();
        // The hook holds for 15 s, unless kelvo grows past the bound first:
        // unbounded, the real server's answers pile up in kelvo meanwhile.
        kelvo::waitUntil([&] { return kelvo::memoryOf(run.pid(), "VmHWM") - before > allowed; },
                         std::chrono::seconds(15));
        const qint64 peak = kelvo::memoryOf(run.pid(), "VmHWM");
        EXPECT_LE(peak - before, allowed) << before / MiB << " MiB before, " << peak / MiB << " MiB at the peak";
        ::testing::Test::RecordProperty(std::string("PeakRiseMiB ") + c.name, int((peak - before) / MiB));
        switch (c.end) {
        case HoldEnds::TurnsServed: {
            ASSERT_TRUE(writeCue(cue, "go"));
            ASSERT_TRUE(client->waitFor("hookedreads"));
            const QJsonObject read = client->step("hookedreads");
            const std::string seen = QJsonDocument(read).toJson(QJsonDocument::Compact).toStdString();
            EXPECT_EQ(read.value("answers").toInt(), Reads) << seen;
            EXPECT_EQ(read.value("whole").toInt(), Reads) << seen;
            EXPECT_EQ(read.value("clamped").toInt(), Reads) << seen;
            client->cue();
            ASSERT_TRUE(client->waitFor("done"));
            ASSERT_TRUE(writeCue(cue, "end"));
            EXPECT_EQ(run.waitForEnd(), 0) << run.output().toStdString();
            EXPECT_TRUE(run.output().contains(QStringLiteral("hooked %1\n").arg(Reads))) << run.output().toStdString();
            break;
        }
        case HoldEnds::Signal: {
            QElapsedTimer ending;
            ending.start();
            ASSERT_EQ(::kill(pid_t(run.pid()), SIGTERM), 0);
            // The stopped hook's Warning.
            EXPECT_EQ(run.waitForEnd(), 1) << run.output().toStdString();
            // Not held by the hooks' turns nor by a client that takes its
            // answers slowly: the answers released then (up to the bound of
            // 15 MiB values) are sent and recorded, queued answers go out
            // until two seconds after the signal, and what the client has
            // not taken by then goes with the endpoint. 2.1-3 s were seen on
            // one idle core, 2.2-4.6 s on one core shared with two busy
            // loops, where kelvo gets a fraction of the core beside the
            // client decoding the values; the rest is the margin of a
            // sanitized build on a busy machine.
            EXPECT_LT(ending.elapsed(), 10000);
            ::testing::Test::RecordProperty("EndedAfterSignalMs", int(ending.elapsed()));
            ASSERT_TRUE(client->waitFor("hookedreads"));
            const QJsonObject read = client->step("hookedreads");
            const std::string seen = QJsonDocument(read).toJson(QJsonDocument::Compact).toStdString();
            EXPECT_EQ(read.value("answers").toInt(), Reads) << seen;
            // The held one and those waiting behind it went out as they
            // came, no hook having returned; the rest have faults, never a
            // value cut short.
            EXPECT_GE(read.value("whole").toInt(), 2) << seen;
            EXPECT_EQ(read.value("clamped").toInt(), 0) << seen;
            EXPECT_EQ(read.value("whole").toInt() + read.value("failed").toInt(), Reads) << seen;
            break;
        }
        case HoldEnds::ClientGone: {
            client.reset();
            ASSERT_TRUE(writeCue(cue, "end"));
            const int exitCode = run.waitForEnd();
            EXPECT_TRUE(exitCode == 0 || exitCode == 1) << exitCode << run.output().toStdString();
            EXPECT_TRUE(run.output().contains(QLatin1String("hooked "))) << run.output().toStdString();
            break;
        }
        }
        EXPECT_TRUE(readFile(results).contains(QLatin1String("name=\"Script Run1\"")));
    }
}
