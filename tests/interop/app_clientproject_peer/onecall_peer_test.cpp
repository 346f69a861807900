// A call the shipped program's proxy cannot carry fails alone, never its
// client's connection, and the results, the exit code and the saved trace
// say what the client got: a Write past the limits of the real server
// behind it, and a GetEndpoints answer past the limits the client stated in
// its Hello, whose hook is not run.
#include "clientprojectrun.h"
#include "savedtrace.h"

#include "opcua_statuscodes.h"
#include "qvomessagedata.h"
#include "uaresponseheaderclass.h"
#include "uastatuscodeclass.h"

#include <QFile>
#include <QJsonArray>
#include <QMap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
using clientproject::application;
using clientproject::ClientProjectRun;

class OneCallPeerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { application(); }
};

// The program's lines once they hold the text, or all of them at the deadline.
QString outputWith(const ClientProjectRun& run, const QString& text)
{
    kelvo::waitUntil([&] { return run.output().contains(text); });
    return run.output();
}

// Behind the proxy a server whose Acknowledge takes messages of 64 KiB: a
// Write of 70 KB, within what kelvo's endpoint takes, cannot go on to it.
// The client reads BadRequestTooLarge for that Write, as a client connected
// to kelvo's stack directly does, its next call on the same channel is
// answered, and the results name the service that failed.
TEST_F(OneCallPeerTest, ARequestPastTheRealServersLimitsFailsThatCallAndTheChannelGoesOn)
{
    kelvo::OwnServer server({QStringLiteral("--max-message-size"), QStringLiteral("65536")});
    ASSERT_TRUE(server.ready()) << server.output().toStdString();
    ClientProjectRun run(server.url().toStdString());
    ASSERT_TRUE(run.startWaiting()) << run.output().toStdString();

    QTemporaryDir state;
    const QJsonObject steps = clientproject::runNode({QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), run.endpointUrl(),
                                                      state.path(), QStringLiteral("bigwrite"),
                                                      QStringLiteral("70000")})
                                  .value("bigwrite");
    const QJsonObject write = steps.value("write").toObject();
    EXPECT_TRUE(write.value("fault").toBool()) << write.value("error").toString().toStdString();
    EXPECT_EQ(static_cast<qint64>(write.value("status").toDouble()), qint64(OpcUa_BadRequestTooLarge))
        << write.value("error").toString().toStdString();
    EXPECT_EQ(write.value("handle"), write.value("sentHandle"));
    const QJsonObject read = steps.value("read").toObject();
    EXPECT_EQ(read.value("status").toInt(-1), 0);
    EXPECT_EQ(read.value("value").toInt(), 7);

    const QString warning = QStringLiteral("Warning: UaServer::forward: Write could not be forwarded to the "
                                           "underlying server: BadRequestTooLarge (0x80b80000)");
    EXPECT_TRUE(outputWith(run, warning).contains(warning)) << run.output().toStdString();
}

// The text of a results file without the line breaks its messages are
// wrapped with.
QString resultsText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).remove(QLatin1String("&#10;"));
}

// The "ResultNode" element of a results file whose text holds the text;
// empty without one.
QString resultElementWith(const QString& path, const QString& text)
{
    for (const QString& element : resultsText(path).split(QLatin1String("<ResultNode")))
        if (element.contains(text))
            return element.left(element.indexOf(QLatin1Char('>')));
    return QString();
}

// What the proxy says about a call it could not forward is a Warning of the
// run that closes itself, and a hook that threw is an Error of it: the exit
// code is the worst of the results, and its results file names the service
// or the hook's place, in a run of a script file (in the run's own node) and
// in a selection run (in the test case running then).
TEST_F(OneCallPeerTest, WhatTheProxyFoundAboutACallIsAResultOfTheRun)
{
    kelvo::OwnServer server({QStringLiteral("--max-message-size"), QStringLiteral("65536")});
    ASSERT_TRUE(server.ready()) << server.output().toStdString();
    QFile waitForClose(QStringLiteral(KELVO_FIXTURE_DIR "/waitforclose.js"));
    ASSERT_TRUE(waitForClose.open(QIODevice::ReadOnly));
    const QByteArray waiting = waitForClose.readAll();
    const struct
    {
        const char* what;
        QByteArray hook; // before the wait for the client
        QStringList client; // the scenario and its count
        std::function<void(const QMap<QString, QJsonObject>&)> clientGot;
        int exitCode;
        const char* finding;
        QString text;
        const char* status;
    } cases[] = {
        {"a call that could not be forwarded", QByteArray(),
         {QStringLiteral("bigwrite"), QStringLiteral("70000")},
         [](const QMap<QString, QJsonObject>& steps) {
             const QJsonObject write = steps.value("bigwrite").value("write").toObject();
             EXPECT_EQ(static_cast<qint64>(write.value("status").toDouble()), qint64(OpcUa_BadRequestTooLarge));
         },
         1, "Warning", QStringLiteral("Write could not be forwarded to the underlying server: BadRequestTooLarge"),
         "BadRequestTooLarge"},
        {"a hook that threw",
         "addHook(632 /* ReadResponse */, function (request, response) {\n    throw new Error(\"boom\");\n});\n",
         {QStringLiteral("session")},
         [](const QMap<QString, QJsonObject>& steps) {
             EXPECT_EQ(steps.value("read").value("value").toInt(), 7) << "the Read as the server answered it";
         },
         -1, "Error", QStringLiteral("The hook for ReadResponse (632) failed at %1:2, so the client gets the response "
                                     "unchanged: Error: boom"),
         ""},
    };
    for (const auto& c : cases) {
        for (const bool selection : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (selection ? " in a selection run" : " in a run of a script file"));
            ClientProjectRun run(server.url().toStdString());
            const QString results = run.path(QStringLiteral("out.xml"));
            QStringList options{QStringLiteral("-h"), QStringLiteral("-c"), QStringLiteral("-r"), results};
            // The selection's one test case does what the script does.
            const QString script = selection ? run.getEndpointsTestCase() : run.path(QStringLiteral("script.js"));
            QFile file(script);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.hook + waiting);
            file.close();
            if (selection)
                options << QStringLiteral("-l") << run.selectGetEndpoints({QStringLiteral("001.js")});
            ASSERT_TRUE(run.launch(options, selection ? QString() : script));
            ASSERT_TRUE(kelvo::waitUntil(
                [&] { return run.output().contains(QLatin1String("Waiting for the client to close its session")); },
                std::chrono::seconds(60)))
                << run.output().toStdString();
            ASSERT_TRUE(run.waitForEndpoint()) << run.output().toStdString();

            QTemporaryDir state;
            c.clientGot(clientproject::runNode(QStringList{QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), run.endpointUrl(),
                                                           state.path()}
                                               + c.client));
            EXPECT_EQ(run.waitForEnd(), c.exitCode) << run.output().toStdString();
            EXPECT_TRUE(run.output().contains(QLatin1String("Session closed: true"))) << run.output().toStdString();

            const QString text = c.text.contains(QLatin1String("%1")) ? c.text.arg(script) : c.text;
            const QString finding = resultElementWith(results, text);
            EXPECT_TRUE(finding.contains(QStringLiteral("name=\"%1\"").arg(QLatin1String(c.finding))))
                << finding.toStdString() << "\n" << resultsText(results).toStdString();
            EXPECT_TRUE(finding.contains(QStringLiteral("status=\"%1").arg(QLatin1String(c.status))))
                << finding.toStdString();
            const QString saved = resultsText(results);
            EXPECT_EQ(saved.count(text.toHtmlEscaped()), 1) << "one finding" << saved.toStdString();
            const int found = saved.indexOf(text);
            const QString runNode = selection ? QStringLiteral("Debug Run1") : QStringLiteral("Script Run1");
            if (selection) {
                EXPECT_GT(found, saved.indexOf(QLatin1String("name=\"001.js\""))) << saved.toStdString();
                EXPECT_LT(found, saved.indexOf(QLatin1String("name=\"afterTest.js\""))) << saved.toStdString();
            } else {
                EXPECT_GT(found, saved.indexOf(QLatin1String("name=\"Script Run1\""))) << saved.toStdString();
            }
            // The run's node carries the worst of it, as the exit code does.
            const int testResult = c.exitCode < 0 ? 0 : 1;
            EXPECT_TRUE(resultElementWith(results, QStringLiteral("name=\"%1\"").arg(runNode))
                            .contains(QStringLiteral("testresult=\"%1\"").arg(testResult)))
                << saved.toStdString();
            // Script Output says it too.
            EXPECT_TRUE(run.output().contains(text)) << run.output().toStdString();
        }
    }
}

// A call's response as a trace file holds it: the class of its object, and
// for a fault's header its ServiceResult and RequestHandle.
struct TracedResponse
{
    QString type;
    unsigned int result = 0;
    quint32 handle = 0;
};

// The response of the first answered call of each request type id in a
// trace file.
QMap<quint32, TracedResponse> responsesIn(const QString& path)
{
    QMap<quint32, TracedResponse> responses;
    clientproject::visitSavedTrace(path, [&](const QvoServiceData& record) {
        const std::unique_ptr<QObject> object = record.m_pResponse->object();
        if (!object || responses.contains(record.m_uTypeId))
            return;
        TracedResponse& response = responses[record.m_uTypeId];
        response.type = QLatin1String(object->metaObject()->className());
        if (auto* header = qobject_cast<UaResponseHeaderClass*>(object.get())) {
            const std::unique_ptr<UaStatusCodeClass> result(header->getServiceResult());
            response.result = *result;
            response.handle = header->getRequestHandle();
        }
    });
    return responses;
}

// A client whose Hello takes messages of 8 KB asks for the endpoints, whose
// answer is larger, then for the servers (and, once answered, for the
// servers again, on which the run ends). It gets a fault with
// BadResponseTooLarge for the first, and the second on the same channel.
// The hook registered for GetEndpoints answers never sees the one the
// client did not get, and a Warning names it at the first line of its
// addHook call; the results say why the client got a fault, with the
// limits it stated, the run ends with exit code 1, and the kept trace
// holds the fault, not the endpoints.
TEST_F(OneCallPeerTest, AResponsePastTheClientsLimitsIsRecordedAsTheFaultTheClientGot)
{
    ClientProjectRun run;
    ASSERT_TRUE(run.launch({QStringLiteral("-h"), QStringLiteral("-c"), QStringLiteral("-k")},
                           QStringLiteral(KELVO_FIXTURE_DIR "/endpointsthenservers.js")));
    // The client comes once the script's hooks are there, not merely its endpoint.
    ASSERT_TRUE(kelvo::waitUntil(
        [&] { return run.output().contains(QLatin1String("Waiting for the client's GetEndpoints and FindServers")); },
        std::chrono::seconds(60)))
        << run.output().toStdString();
    ASSERT_TRUE(run.waitForEndpoint()) << run.output().toStdString();
    const QJsonArray answers =
        clientproject::runNode({QStringLiteral(KELVO_PEER_SCRIPTS "/proxy_raw_client.js"), run.endpointUrl(),
                                QStringLiteral("small"), QStringLiteral("8192")})
            .value("answers")
            .value("answers")
            .toArray();
    const std::string seen = QJsonDocument(answers).toJson(QJsonDocument::Compact).toStdString();
    ASSERT_EQ(answers.size(), 2) << seen;
    const QJsonObject endpoints = answers.at(0).toObject();
    EXPECT_EQ(endpoints.value("typeId").toInt(), 397) << seen; // ServiceFault
    EXPECT_EQ(endpoints.value("handle").toInt(), 1) << seen;
    EXPECT_EQ(static_cast<qint64>(endpoints.value("status").toDouble()), qint64(OpcUa_BadResponseTooLarge)) << seen;
    const QJsonObject servers = answers.at(1).toObject();
    EXPECT_EQ(servers.value("typeId").toInt(), 425) << seen; // FindServersResponse
    EXPECT_EQ(servers.value("handle").toInt(), 2) << seen;
    EXPECT_EQ(servers.value("status").toInt(-1), 0) << seen;
    ASSERT_EQ(run.waitForEnd(), 1) << run.output().toStdString();

    const QString output = run.output();
    const QString warning = QStringLiteral(
        "Warning: UaServer::requestComplete: GetEndpoints: the response is larger than the client takes "
        "(MaxMessageSize 8192, MaxChunkCount 0, response chunks of 8192 bytes); the client got a ServiceFault with "
        "BadResponseTooLarge (0x80b90000) in its place");
    EXPECT_TRUE(output.contains(warning)) << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("answered with"))) << output.toStdString();
    const QString notRun = QStringLiteral(
        "The hook for GetEndpointsResponse (429) registered at " KELVO_FIXTURE_DIR "/endpointsthenservers.js:8 was not "
        "run: the GetEndpoints response is larger than the client takes (MaxMessageSize 8192, MaxChunkCount 0, "
        "response chunks of 8192 bytes), so the client gets a ServiceFault with BadResponseTooLarge (0x80b90000) in "
        "its place");
    EXPECT_TRUE(output.contains(QStringLiteral("Warning: UaServer::requestComplete: ") + notRun))
        << output.toStdString();
    const QString results = run.path(QStringLiteral("default.results.xml"));
    EXPECT_TRUE(resultElementWith(results, notRun).contains(QLatin1String("name=\"Warning\"")))
        << resultsText(results).toStdString();
    EXPECT_TRUE(resultElementWith(results, QStringLiteral("GetEndpoints: the response is larger than the client"))
                    .contains(QLatin1String("name=\"Warning\"")));
    EXPECT_TRUE(output.contains(QLatin1String("FindServers answered: true"))) << output.toStdString();

    const QMap<quint32, TracedResponse> responses = responsesIn(run.path(QStringLiteral("trace.dat")));
    const TracedResponse fault = responses.value(426); // GetEndpoints
    EXPECT_EQ(fault.type.toStdString(), "UaResponseHeaderClass") << "the GetEndpoints call's response";
    EXPECT_EQ(fault.result, OpcUa_BadResponseTooLarge);
    EXPECT_EQ(fault.handle, 1u);
    EXPECT_EQ(responses.value(420).type.toStdString(), "UaFindServersResponseClass"); // FindServers
}

} // namespace
