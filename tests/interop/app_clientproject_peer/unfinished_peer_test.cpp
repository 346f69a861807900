// Clients whose messages stop halfway, against the kelvo program as the
// proxy in front of node-opcua's server: what their chunks cost the program
// while they wait, and how they end.
#include "clientprojectrun.h"
#include "eventwait.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

// A memory figure of the process's status in KiB (VmHWM: its peak).
qint64 statusKiB(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Makes the peak start again from what the process holds now.
bool restartPeak(qint64 pid)
{
    QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// One client of tests/peer/proxy_raw_client.js and the steps it printed.
class RawClient
{
public:
    RawClient(const QString& url, const QString& scenario, int count)
    {
        m_process.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                        {QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"), url, scenario,
                         QString::number(count)});
    }
    ~RawClient()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool has(const QString& step)
    {
        while (m_process.canReadLine()) {
            const QJsonObject object = QJsonDocument::fromJson(m_process.readLine()).object();
            m_steps.insert(object.value("step").toString(), object);
        }
        return m_steps.contains(step);
    }
    QJsonObject step(const QString& name) const { return m_steps.value(name); }
    void write(const QByteArray& line) { m_process.write(line); }

private:
    QProcess m_process;
    QMap<QString, QJsonObject> m_steps;
};

// The installed client project's program as the proxy, waiting for its
// client.
bool startProxy(clientproject::ClientProjectRun& run)
{
    clientproject::application();
    return run.start(QStringLiteral("maintree/Discovery Services/Client Discovery Get Endpoints/Test Cases/001.js"),
                     QStringLiteral("Waiting for the client's GetEndpoints calls"));
}

// 8 clients (8192-byte buffers, a channel opened) whose messages stop
// halfway: each sends 2,040 intermediate chunks of one body byte and never
// the last one, or half of its first chunk. The program's peak memory rises
// by what they weigh, not by a buffer a chunk, and each is given up with
// BadTimeout once the rest of its message is overdue.
TEST(UnfinishedPeerTest, UnfinishedMessagesCostTheProxyWhatTheyWeighAndAreGivenUp)
{
    const struct
    {
        const char* scenario;
        int chunks;
    } cases[] = {{"unfinished", 2040}, {"stalled", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        clientproject::ClientProjectRun run;
        ASSERT_TRUE(startProxy(run)) << run.output().toStdString();
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 8; ++i)
            clients.push_back(
                std::make_unique<RawClient>(run.endpointUrl(), QString::fromLatin1(c.scenario), c.chunks));
        for (auto& client : clients)
            ASSERT_TRUE(kelvo::waitTurningEvents([&] { return client->has(QStringLiteral("opened")); },
                                                 std::chrono::seconds(120)))
                << QJsonDocument(client->step(QStringLiteral("error"))).toJson().toStdString();

        ASSERT_TRUE(restartPeak(run.pid()));
        const qint64 before = statusKiB(run.pid(), "VmHWM:");
        QElapsedTimer sent;
        sent.start();
        for (auto& client : clients)
            client->write("go\n");
        const auto allEnded = [&] {
            return std::all_of(clients.begin(), clients.end(), [](const std::unique_ptr<RawClient>& client) {
                return client->has(QStringLiteral("ended"));
            });
        };
        const bool ended = kelvo::waitTurningEvents(allEnded, std::chrono::seconds(90));
        std::printf("%s: all 8 given up %lld ms after they were sent\n", c.scenario,
                    static_cast<long long>(sent.elapsed()));
        const qint64 peak = statusKiB(run.pid(), "VmHWM:");
        EXPECT_LT(peak - before, 16 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
        ASSERT_TRUE(ended);
        for (auto& client : clients)
            EXPECT_EQ(client->step(QStringLiteral("ended")).value("status").toDouble(), double(0x800A0000u));
    }
}

// A client sending a 164 KB Read (three chunks) whose chunks after the
// first come at 5 KB/s, 1,000 bytes every 200 ms: each later chunk takes
// longer than the proxy's deadline of 10 s, yet its bytes keep coming, so
// the message goes to the real server whole and the client gets its answer
// (a ServiceFault, as it has no session), not an Error message.
TEST(UnfinishedPeerTest, ASlowButSteadyClientIsServedWhole)
{
    clientproject::ClientProjectRun run;
    ASSERT_TRUE(startProxy(run)) << run.output().toStdString();
    const QMap<QString, QJsonObject> steps = clientproject::runNode(
        {QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"), run.endpointUrl(), QStringLiteral("slow"),
         QStringLiteral("9100")});
    const QJsonObject answer = steps.value("answered");
    std::printf("slow client: %d ms at 5 KB/s, answered after %d ms\n", answer.value("slowMs").toInt(),
                answer.value("answeredMs").toInt());
    EXPECT_EQ(answer.value("type").toString(), QStringLiteral("MSG"))
        << QJsonDocument(answer).toJson().toStdString();
    EXPECT_EQ(quint32(answer.value("status").toDouble()), 0x80250000u) // BadSessionIdInvalid
        << QJsonDocument(answer).toJson().toStdString();
}

// A message the proxy cannot decode is refused with an Error message, and
// the log line says with which status.
TEST(UnfinishedPeerTest, AnUndecodableRequestIsRefusedAndLoggedWithItsStatus)
{
    clientproject::ClientProjectRun run;
    ASSERT_TRUE(startProxy(run)) << run.output().toStdString();
    const QMap<QString, QJsonObject> steps = clientproject::runNode(
        {QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"), run.endpointUrl(), QStringLiteral("garbled")});
    EXPECT_EQ(quint32(steps.value("ended").value("status").toDouble()), 0x80070000u); // BadDecodingError
    const QString logged = QStringLiteral("Decoder Error: the request is refused with BadDecodingError (0x80070000)");
    EXPECT_TRUE(kelvo::waitUntil([&] { return run.output().contains(logged); })) << run.output().toStdString();
}

} // namespace
