// The kelvo program as the proxy in front of a real server that refuses
// every connection with a reason of 60,000 bytes
// (tests/peer/holding_server.js --refuse hello:error:60000), and a client
// that opens channel after channel: what the program keeps of the reason in
// the line it writes on standard error and into Script Output, what
// thousands of refusals cost in memory, and an -o reader that takes nothing
// meanwhile, whose lines the proxy's threads never wait for; and words that
// would drive a terminal, which no copy a person reads holds as they came.
#include "clientprojectrun.h"
#include "controlwords.h"
#include "qvopeertext.h"
#include "qvostatuscodetext.h"
#include "opcua_statuscodes.h"
#include "holdingserver.h"
#include "procmemory.h"
#include "slowpipe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using clientproject::ClientProjectRun;
using clientproject::HoldingServer;

constexpr qint64 MiB = 1024 * 1024;
const QString s_refusedLine = QStringLiteral("Could not open Secure Channel: ");

// The kelvo program running a client project unattended (-h -c -r) in front
// of the real server, whose script waits until the test lets it end.
class RefusedRun
{
public:
    explicit RefusedRun(const HoldingServer& real)
        : m_run(real.url().toStdString())
    {
        // Thousands of refusals are not for the test's own output.
        m_run.setErrorFile(errors());
        // The sanitizers' allocator would keep what was freed resident.
        const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
        m_run.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                             (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + "quarantine_size_mb=1");
    }
    QString errors() const { return m_run.path(QStringLiteral("stderr.txt")); }
    ClientProjectRun& run() { return m_run; }
    QString results() const { return m_run.path(QStringLiteral("results.xml")); }

    bool start()
    {
        const QString done = m_run.path(QStringLiteral("done.txt"));
        if (!write(done, "wait")
            || !write(m_run.path(QStringLiteral("script.js")),
                      "print(\"Waiting for the clients\");\n"
                      "for (var waited = 0; String(readFile(\"" + done.toUtf8() + "\")) != \"done\" && "
                      "waited < 300000; waited += 20)\n"
                      "    wait(20);\n"
                      "print(\"The clients are through\");\n"))
            return false;
        return m_run.launch({QStringLiteral("-h"), QStringLiteral("-c"), QStringLiteral("-r"), results()},
                            m_run.path(QStringLiteral("script.js")))
            && m_run.waitForEndpoint();
    }
    // Refusals in rounds of 1,000 until there were that many, or the
    // program's memory grew past the limit meanwhile (a fault costs no
    // minutes then); the number of refusals.
    int refuse(int count, qint64 growthLimit)
    {
        const qint64 before = kelvo::memoryOf(m_run.pid(), "VmRSS");
        int refused = 0;
        while (refused < count && kelvo::memoryOf(m_run.pid(), "VmRSS") - before < growthLimit) {
            const QString round = QString::number(std::min(1000, count - refused));
            const QJsonObject steps = clientproject::runNode({QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"),
                                                              m_run.endpointUrl(), QStringLiteral("refused"), round})
                                          .value("refused");
            if (steps.value("refused").toInt() != round.toInt()) {
                ADD_FAILURE() << "refused " << steps.value("refused").toInt() << " of " << round.toStdString();
                break;
            }
            refused += round.toInt();
        }
        return refused;
    }
    // Lets the script end; the program's exit code.
    int end()
    {
        return write(m_run.path(QStringLiteral("done.txt")), "done") ? m_run.waitForEnd() : -2;
    }

private:
    static bool write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    }

    ClientProjectRun m_run;
};

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The first line of the text that holds a refusal.
QString refusalLine(const QString& text)
{
    const int at = text.indexOf(s_refusedLine);
    if (at < 0)
        return QString();
    const int start = text.lastIndexOf(QLatin1Char('\n'), at) + 1;
    const int end = text.indexOf(QLatin1Char('\n'), at);
    return text.mid(start, end < 0 ? -1 : end - start);
}

// Whatever the real server says, a refusal's line holds at most 4,096 bytes
// of it, marked as cut, on standard error and in Script Output; 8,000
// refusals cost the program less than 160 MiB.
TEST(RefusedReasonPeerTest, EachRefusalKeepsAtMost4096BytesOfTheRealServersReason)
{
    clientproject::application();
    HoldingServer real({QStringLiteral("--refuse"), QStringLiteral("hello:error:60000")});
    ASSERT_TRUE(real.ready());
    RefusedRun refused(real);
    ASSERT_TRUE(refused.start());

    const qint64 before = kelvo::memoryOf(refused.run().pid(), "VmRSS");
    const int count = refused.refuse(8000, 160 * MiB);
    const qint64 growth = kelvo::memoryOf(refused.run().pid(), "VmRSS") - before;
    RecordProperty("RssGrowthMiB", int(growth / MiB));
    EXPECT_EQ(count, 8000) << "RSS grew by " << growth / MiB << " MiB after " << count << " refusals";
    EXPECT_LT(growth, 160 * MiB);
    EXPECT_GE(refused.end(), 0);

    const struct
    {
        const char* name;
        QString text;
    } copies[] = {{"standard error", readAll(refused.errors())}, {"Script Output", refused.run().output()}};
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.name);
        const QString line = refusalLine(copy.text);
        ASSERT_FALSE(line.isEmpty()) << copy.text.size() << " characters: " << copy.text.left(2000).toStdString();
        EXPECT_LE(line.count(QLatin1Char('R')), 4096) << line.size();
        EXPECT_GT(line.count(QLatin1Char('R')), 4000) << line.left(200).toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("bytes cut)"))) << line.right(200).toStdString();
    }
}

// A reason of 4,096 bytes that are no UTF-8 (each decodes to three) is cut
// after decoding: the copy on standard error, in Script Output and in the
// client's Error message each hold at most 4,096 bytes of it and say how
// many of the real server's bytes were cut; the client's also names the
// status, as the program's own copies do, within the 4,096 bytes its Error
// message carries.
TEST(RefusedReasonPeerTest, AReasonOfInvalidBytesIsCutAfterDecodingInEveryCopy)
{
    clientproject::application();
    HoldingServer real({QStringLiteral("--refuse"), QStringLiteral("hello:error:4096:invalid")});
    ASSERT_TRUE(real.ready());
    RefusedRun refused(real);
    ASSERT_TRUE(refused.start());
    const QJsonObject steps = clientproject::runNode({QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"),
                                                      refused.run().endpointUrl(), QStringLiteral("refused"),
                                                      QStringLiteral("1")})
                                  .value("refused");
    EXPECT_EQ(steps.value("refused").toInt(), 1);
    EXPECT_GE(refused.end(), 0);

    const QString status = statusCodeText(OpcUa_BadTcpServerTooBusy);
    const QString client = steps.value("reason").toString();
    EXPECT_LE(client.toUtf8().size(), MaxPeerTextBytes) << client.size();
    EXPECT_TRUE(client.startsWith(QStringLiteral("the underlying server %1 refused the connection: ").arg(real.url())))
        << client.left(200).toStdString();
    EXPECT_TRUE(client.endsWith(QStringLiteral(" bytes cut) (%1)").arg(status))) << client.right(200).toStdString();

    const struct
    {
        const char* name;
        QString text;
    } copies[] = {{"standard error", readAll(refused.errors())},
                  {"Script Output", refused.run().output()},
                  {"the client's Error message", client}};
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.name);
        const int first = copy.text.indexOf(QChar(0xFFFD));
        ASSERT_GE(first, 0) << copy.text.left(2000).toStdString();
        const QRegularExpression mark(QStringLiteral("\u2026 \\((\\d+) bytes cut\\) \\(%1\\)")
                                          .arg(QRegularExpression::escape(status)));
        const QRegularExpressionMatch cut = mark.match(copy.text, first);
        ASSERT_TRUE(cut.hasMatch()) << copy.text.mid(first, 200).toStdString();
        const QString kept = copy.text.mid(first, cut.capturedStart() - first);
        EXPECT_EQ(kept, QString(kept.size(), QChar(0xFFFD)));
        EXPECT_LE((kept + cut.captured(0).section(QLatin1Char(')'), 0, 0) + ')').toUtf8().size(), MaxPeerTextBytes);
        EXPECT_GT(kept.size(), 1300) << "no more cut than the bound asks";
        EXPECT_EQ(kept.size() + cut.captured(1).toInt(), 4096) << "each byte kept or counted as cut";
    }
}

// The characters of the text that no copy a person reads may hold: the C0
// controls but the tab (and the line feed, where lines are what it holds),
// DEL and the C1 controls, and the bidirectional controls and invisible
// format characters, as "U+xxxx" each.
QStringList controlsIn(const QString& text, bool lines)
{
    const auto invisible = [](ushort code) {
        return code == 0x061C || (code >= 0x200B && code <= 0x200F) || (code >= 0x2028 && code <= 0x202E)
            || (code >= 0x2060 && code <= 0x2064) || (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
    };
    QStringList found;
    for (const QChar character : text) {
        const ushort code = character.unicode();
        if ((code < 0x20 && code != '\t' && !(lines && code == '\n')) || (code >= 0x7F && code <= 0x9F)
            || invisible(code))
            found << QStringLiteral("U+%1").arg(code, 4, 16, QLatin1Char('0'));
    }
    return found;
}

// The text with its control characters as JSON writes them, for a failure
// that must not drive the terminal it is read on itself.
std::string printable(const QString& text)
{
    return QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).toStdString();
}

// A real server whose words would drive a terminal, forge lines or show
// reversed (tests/peer/holding_server.js --refuse <step>:error:controls),
// refusing the Hello or answering a call with an Error message: no copy a
// person or a log reads (standard error, Script Output and the -o file with
// the Trace log's lines, the results) holds any of its control characters,
// each line shows the words escaped whole, and the client's Error message
// carries them as they came, followed by the status.
TEST(RefusedReasonPeerTest, ARealServersControlCharactersAreEscapedInEveryCopyAndReachTheClientAsTheyCame)
{
    clientproject::application();
    const struct
    {
        const char* name;
        const char* refusal;
        const char* scenario;
        const char* said; // what the client is told the real server did
    } cases[] = {
        {"a refused Hello", "hello:error:controls", "refused", "refused the connection"},
        {"an Error message in place of an answer", "call:error:controls", "pipelined", "dropped the channel"},
    };
    const QString words = QString::fromStdString(kelvo::controlWords());
    const QString shown = QString::fromStdString(kelvo::controlWordsShown());
    const QString status = QStringLiteral(" (%1)").arg(statusCodeText(OpcUa_BadTcpServerTooBusy));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HoldingServer real({QStringLiteral("--refuse"), QLatin1String(c.refusal)});
        ASSERT_TRUE(real.ready());
        RefusedRun refused(real);
        ASSERT_TRUE(refused.start());
        const QMap<QString, QJsonObject> steps = clientproject::runNode(
            {QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"), refused.run().endpointUrl(),
             QLatin1String(c.scenario), QStringLiteral("1")});
        EXPECT_GE(refused.end(), 0);

        const QString client = steps.contains("refused")
            ? steps.value("refused").value("reason").toString()
            : steps.value("answers").value("ended").toObject().value("reason").toString();
        EXPECT_EQ(printable(client),
                  printable(QStringLiteral("the underlying server %1 %2: ").arg(real.url(), QLatin1String(c.said))
                            + words + status));

        const struct
        {
            const char* name;
            QString text;
        } copies[] = {{"standard error", readAll(refused.errors())},
                      {"Script Output and the -o file", refused.run().output()}};
        for (const auto& copy : copies) {
            SCOPED_TRACE(copy.name);
            EXPECT_EQ(controlsIn(copy.text, true).join(' ').toStdString(), "") << printable(copy.text);
            EXPECT_TRUE(copy.text.contains(shown + status)) << printable(copy.text);
        }
        // Results wrap their messages at spaces, which is all the line
        // breaks they hold of the peer's words.
        const QString results = readAll(refused.results());
        ASSERT_FALSE(results.isEmpty());
        EXPECT_EQ(controlsIn(results, true).join(' ').toStdString(), "") << printable(results);
        const QRegularExpression reference(QStringLiteral("&#(x[0-9a-fA-F]+|[0-9]+);"));
        for (QRegularExpressionMatchIterator it = reference.globalMatch(results); it.hasNext();) {
            const QString named = it.next().captured(1);
            const uint code = named.startsWith('x') ? named.mid(1).toUInt(nullptr, 16) : named.toUInt();
            EXPECT_TRUE(code == '\n' || code == '\t' || (code >= 0x20 && (code < 0x7F || code > 0x9F))) << code;
        }
    }
}

// A real server that acknowledges the Hello and never answers the
// OpenSecureChannel (tests/peer/holding_server.js --refuse open:silent):
// each client whose OpenSecureChannel came, at once or seconds after its
// Hello, is refused with an Error message (BadTimeout, naming the real
// server) once "/Client Test/Network Timeout" has passed, whatever that
// setting is, never cut off beforehand without a word; the log tells of
// each refusal that went out, and of none for a client that left before
// its answer. Both projects run at once, so the test takes as long as the
// longer time-out. The one set runs past the 10 s a client has for its
// handshake, so that a client cut off when those end is seen, and no
// further than that needs.
TEST(RefusedReasonPeerTest, AClientWaitingForASilentRealServerIsRefusedWithBadTimeoutAfterTheNetworkTimeout)
{
    clientproject::application();
    HoldingServer real({QStringLiteral("--refuse"), QStringLiteral("open:silent")});
    ASSERT_TRUE(real.ready());
    const struct
    {
        const char* name;
        int timeout; // 0: the project's own, the default
        QList<int> pauses; // ms between each client's Hello and its OpenSecureChannel
    } cases[] = {
        {"Network Timeout 15000 ms", 15000, {0, 3000, 5000, 6000}},
        {"the default Network Timeout", 0, {0, 0, 0, 0, 0, 0, 5000, 5000}},
    };
    constexpr int defaultTimeout = 10000;
    const QString script = QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js");
    std::vector<std::unique_ptr<RefusedRun>> runs;
    std::vector<std::vector<std::unique_ptr<QProcess>>> clients;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runs.push_back(std::make_unique<RefusedRun>(real));
        if (c.timeout > 0)
            ASSERT_TRUE(runs.back()->run().setNetworkTimeout(c.timeout));
        ASSERT_TRUE(runs.back()->start());
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        clients.emplace_back();
        for (const int pause : cases[i].pauses) {
            clients.back().push_back(std::make_unique<QProcess>());
            clientproject::startNode(*clients.back().back(), {script, runs[i]->run().endpointUrl(),
                                                              QStringLiteral("paused"), QString::number(pause)});
        }
        // One that leaves once its OpenSecureChannel went.
        QProcess leaving;
        clientproject::startNode(leaving, {script, runs[i]->run().endpointUrl(), QStringLiteral("paused"),
                                           QStringLiteral("0")});
        QByteArray said;
        EXPECT_TRUE(kelvo::waitUntil(
            [&] {
                leaving.waitForReadyRead(50);
                said += leaving.readAllStandardOutput();
                return said.contains("\"sent\"") || leaving.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(60)))
            << said.toStdString();
        EXPECT_TRUE(said.contains("\"sent\"")) << said.toStdString();
        leaving.kill();
        leaving.waitForFinished();
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const int timeout = cases[i].timeout > 0 ? cases[i].timeout : defaultTimeout;
        const QString reason =
            QStringLiteral("the underlying server %1 did not open a channel within %2 ms.").arg(real.url()).arg(timeout);
        for (std::size_t k = 0; k < clients[i].size(); ++k) {
            SCOPED_TRACE("paused " + std::to_string(cases[i].pauses[int(k)]) + " ms");
            const QJsonObject waited = clientproject::finishNode(*clients[i][k], {script}).value("waited");
            const std::string seen = QJsonDocument(waited).toJson(QJsonDocument::Compact).toStdString();
            EXPECT_FALSE(waited.value("opened").toBool(true)) << seen;
            EXPECT_EQ(qint64(waited.value("status").toDouble()), qint64(OpcUa_BadTimeout)) << seen;
            EXPECT_EQ(waited.value("reason").toString(), reason) << seen;
            // The time-out counts from the OpenSecureChannel the proxy got.
            EXPECT_GE(waited.value("sinceOpen").toInt(), timeout - 100) << seen;
            EXPECT_LE(waited.value("sinceOpen").toInt(), timeout + 5000) << seen;
        }
        EXPECT_GE(runs[i]->end(), 0);
        const QString errors = readAll(runs[i]->errors());
        EXPECT_EQ(errors.count(s_refusedLine), int(clients[i].size())) << errors.toStdString();
    }
}

// Ends a node script of tests/peer at once, as a killed client ends.
void stop(QProcess& client)
{
    client.kill();
    client.waitForFinished();
}

// The first of the steps a node script of tests/peer prints, as JSON, or
// an empty object when it ends or a minute passes first.
QJsonObject firstStep(QProcess& client, const QStringList& steps)
{
    QJsonObject found;
    QByteArray said;
    kelvo::waitUntil(
        [&] {
            client.waitForReadyRead(50);
            said += client.readAllStandardOutput();
            for (const QByteArray& line : said.split('\n')) {
                const QJsonObject step = QJsonDocument::fromJson(line).object();
                if (steps.contains(step.value("step").toString())) {
                    found = step;
                    return true;
                }
            }
            return client.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60));
    return found;
}

// kelvo under a limit of descriptors that its proxy's clients exhaust
// ("ulimit -n 48", clients that keep their channels to a real server
// open): it keeps the last descriptors for its own threads and files, so it
// never aborts; a client that comes while they are short is refused with a
// status and a reason that say so, never cut off without a word or told the
// real server refused it; once others left, a client is served again; and
// the run's results are saved.
TEST(RefusedReasonPeerTest, AClientPastTheDescriptorsKelvoHasIsRefusedWithAReasonAndOneIsServedOnceOthersLeft)
{
    clientproject::application();
    HoldingServer real;
    ASSERT_TRUE(real.ready());
    RefusedRun refused(real);
    refused.run().setDescriptorLimit(48);
    ASSERT_TRUE(refused.start());
    const QStringList hold{QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"), refused.run().endpointUrl(),
                           QStringLiteral("hold")};
    const QStringList outcomes{QStringLiteral("opened"), QStringLiteral("error"), QStringLiteral("closed")};
    std::vector<std::unique_ptr<QProcess>> holding;
    QJsonObject refusal;
    // One after the other until one is refused; 48 descriptors hold far
    // fewer than that.
    while (refusal.isEmpty() && holding.size() < 48) {
        auto client = std::make_unique<QProcess>();
        clientproject::startNode(*client, hold);
        const QJsonObject outcome = firstStep(*client, outcomes);
        ASSERT_FALSE(outcome.isEmpty()) << "client " << holding.size() + 1 << " said nothing";
        if (outcome.value("step").toString() == QLatin1String("opened")) {
            holding.push_back(std::move(client));
        } else {
            refusal = outcome;
            stop(*client);
        }
    }
    const std::string seen = QJsonDocument(refusal).toJson(QJsonDocument::Compact).toStdString();
    ASSERT_FALSE(refusal.isEmpty()) << holding.size() << " clients were served";
    EXPECT_EQ(refusal.value("step").toString(), QStringLiteral("error")) << seen;
    const quint32 status = quint32(refusal.value("status").toDouble());
    EXPECT_TRUE(status == OpcUa_BadTcpServerTooBusy || status == OpcUa_BadResourceUnavailable) << seen;
    EXPECT_TRUE(refusal.value("reason").toString().contains(QStringLiteral("short of descriptors"))) << seen;

    for (auto& client : holding)
        stop(*client);
    holding.clear();
    QJsonObject served;
    EXPECT_TRUE(kelvo::waitUntil(
        [&] {
            auto client = std::make_unique<QProcess>();
            clientproject::startNode(*client, hold);
            served = firstStep(*client, outcomes);
            stop(*client);
            return served.value("step").toString() == QLatin1String("opened");
        },
        std::chrono::seconds(60)))
        << QJsonDocument(served).toJson(QJsonDocument::Compact).toStdString();

    EXPECT_GE(refused.end(), 0);
    const QString errors = readAll(refused.errors());
    EXPECT_FALSE(errors.contains(QStringLiteral("Too many open files"))) << errors.toStdString();
    EXPECT_TRUE(readAll(refused.results()).contains(QStringLiteral("<ResultNode name=\"Script Run1\"")))
        << readAll(refused.results()).left(4000).toStdString();
}

// A -o reader that takes nothing while the real server refuses thousands of
// openings: the lines of the proxy's threads past the bound are left out,
// so the program holds little more than with a file; the reader, once it
// reads, is told where and why lines are missing, and the results keep one
// Warning that Script Output is incomplete.
TEST(RefusedReasonPeerTest, AStalledOutputReaderCostsNoMoreThanItsBoundWhileRefusalsGoOn)
{
    constexpr int Refusals = 3000;
    clientproject::application();
    HoldingServer real({QStringLiteral("--refuse"), QStringLiteral("hello:error:60000")});
    ASSERT_TRUE(real.ready());

    qint64 withFile = 0;
    {
        RefusedRun refused(real);
        ASSERT_TRUE(refused.start());
        ASSERT_EQ(refused.refuse(Refusals, 1024 * MiB), Refusals);
        withFile = kelvo::memoryOf(refused.run().pid(), "VmHWM");
        EXPECT_GE(refused.end(), 0);
    }

    RefusedRun refused(real);
    const QString fifo = refused.run().path(QStringLiteral("out.fifo"));
    kelvo::SlowPipe stalled(fifo);
    ASSERT_TRUE(stalled.isOpen());
    refused.run().setOutputFile(fifo);
    ASSERT_TRUE(refused.start());
    EXPECT_EQ(refused.refuse(Refusals, withFile + 1024 * MiB), Refusals);
    const qint64 withStalledReader = kelvo::memoryOf(refused.run().pid(), "VmHWM");
    RecordProperty("PeakWithFileMiB", int(withFile / MiB));
    RecordProperty("PeakWithStalledReaderMiB", int(withStalledReader / MiB));
    EXPECT_LT(withStalledReader, withFile + 24 * MiB)
        << withStalledReader / MiB << " MiB against " << withFile / MiB << " MiB with a file";

    // Now a reader takes everything, to the program's end.
    std::string read;
    std::thread reader([&] {
        // Opened without waiting for a writer, then read as a reader reads:
        // to the end, which comes as the program goes.
        const int descriptor = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            return;
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
        char buffer[65536];
        for (ssize_t taken; (taken = ::read(descriptor, buffer, sizeof buffer)) > 0;)
            read.append(buffer, size_t(taken));
        ::close(descriptor);
    });
    const int exitCode = refused.end();
    reader.join();
    EXPECT_EQ(exitCode, 1);
    const QString output = QString::fromStdString(read);
    EXPECT_TRUE(output.contains(QStringLiteral("The clients are through"))) << output.right(2000).toStdString();
    const QRegularExpression note(QStringLiteral("(\\d+) lines were left out here: the program reading \"%1\" "
                                                 "took them too slowly")
                                      .arg(QRegularExpression::escape(fifo)));
    const QRegularExpressionMatch said = note.match(output);
    ASSERT_TRUE(said.hasMatch()) << output.right(2000).toStdString();
    EXPECT_GT(said.captured(1).toInt(), 0);
    EXPECT_LT(output.size(), 16 * MiB);
    const QString results = readAll(refused.results());
    EXPECT_EQ(results.count(QStringLiteral("Script Output is incomplete")), 1) << results.left(4000).toStdString();
}

// Standard error a pipe nobody reads while the real server refuses opening
// after opening: every client still gets its Error, since the proxy's
// threads never wait for that reader, and the program holds little more
// than with a file; once standard error is read it says how many lines were
// left out, and the results keep the Warning that it is incomplete.
TEST(RefusedReasonPeerTest, AStalledStandardErrorNeverHoldsTheProxy)
{
    constexpr int Refusals = 1000;
    clientproject::application();
    HoldingServer real({QStringLiteral("--refuse"), QStringLiteral("hello:error:60000")});
    ASSERT_TRUE(real.ready());
    RefusedRun refused(real);
    const QString fifo = refused.run().path(QStringLiteral("err.fifo"));
    kelvo::SlowPipe stalled(fifo);
    ASSERT_TRUE(stalled.isOpen());
    refused.run().setErrorFile(fifo);
    ASSERT_TRUE(refused.start());

    const qint64 before = kelvo::memoryOf(refused.run().pid(), "VmRSS");
    EXPECT_EQ(refused.refuse(Refusals, 160 * MiB), Refusals);
    const qint64 growth = kelvo::memoryOf(refused.run().pid(), "VmRSS") - before;
    RecordProperty("RssGrowthMiB", int(growth / MiB));
    // What the Trace log and Script Output keep at their most (16 MiB each)
    // and the 1 MiB queued for standard error, with room to spare.
    EXPECT_LT(growth, 64 * MiB);

    // Now a reader takes everything, to the program's end and what is left.
    kelvo::PipeDrain reader(fifo);
    ASSERT_TRUE(reader.isOpen());
    const int exitCode = refused.end();
    EXPECT_EQ(exitCode, 1);
    const QString errors = QString::fromStdString(reader.finish());
    const QRegularExpression note(QStringLiteral("kelvo: (\\d+) lines were left out here: the program reading "
                                                 "standard error took them too slowly"));
    const QRegularExpressionMatch said = note.match(errors);
    ASSERT_TRUE(said.hasMatch()) << errors.right(2000).toStdString();
    EXPECT_GT(said.captured(1).toInt(), 0);
    EXPECT_LE(said.captured(1).toInt(), Refusals);
    const QString results = readAll(refused.results());
    EXPECT_EQ(results.count(QStringLiteral("Standard error is incomplete")), 1) << results.left(4000).toStdString();
}

} // namespace
