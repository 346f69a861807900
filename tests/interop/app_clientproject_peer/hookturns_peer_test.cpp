// Hooks that turn the event loop while more hooked answers come: a Read
// hook in wait(1000) and node-opcua clients (tests/peer/proxy_client.js,
// cuedreads) reading through the shipped program (-h -c -f hook.js). Every
// Read is answered as the real server gave it, the hooks run one after the
// other in the order their answers came, and the run ends by itself and is
// saved. A run that hangs is killed and fails. (A stop while answers wait:
// tests/gui/scripthost/hookclose_test.cpp, where the test sees them wait.)
#include "clientprojectrun.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>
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
    CuedClient(const QString& url, int reads)
        : m_arguments{QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), url, m_state.path(), QStringLiteral("cuedreads"),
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
    const QString script = run.path(QStringLiteral("hook.js"));
    QFile file(script);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(hookScript(clients)) > 0);
    file.close();
    const QString results = run.path(QStringLiteral("r.xml"));
    const bool started = run.launch({QStringLiteral("-h"), QStringLiteral("-c"), QStringLiteral("-r"), results},
                                    QStringLiteral("hook.js"))
        && kelvo::waitUntil([&] { return run.output().contains(QLatin1String("hooks added")); },
                            std::chrono::seconds(60))
        && run.waitForEndpoint();
    if (!started) {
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
