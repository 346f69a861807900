// One large request of tiny values sent to the shipped program's proxy,
// without a session: a WriteRequest of 64 Variant arrays of 65,000 empty
// DataValues, 4.2 MB on the wire and 56 times as much once decoded. kelvo
// refuses it before its memory rises by 100 MB and goes on serving. One of
// two such arrays of the array limit is honest: kelvo forwards it, also for a
// client that takes answers of one chunk only.
#include "clientprojectrun.h"
#include "procmemory.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
class LargeMessagePeerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { clientproject::application(); }
};

TEST_F(LargeMessagePeerTest, AMessageOfTinyValuesIsRefusedBeforeItCostsKelvo100MB)
{
    clientproject::ClientProjectRun run;
    ASSERT_TRUE(run.start(QStringLiteral("maintree/Discovery Services/Client Discovery Get Endpoints/Test Cases/001.js"),
                          QStringLiteral("Waiting for the client's GetEndpoints calls")))
        << run.output().toStdString();
    const qint64 before = kelvo::memoryOf(run.pid(), "VmRSS");
    ASSERT_GT(before, 0);
    ASSERT_TRUE(kelvo::resetPeak(run.pid()));

    const QMap<QString, QJsonObject> steps = clientproject::runNode(
        {QStringLiteral(KELVO_PROXY_LARGE_CLIENT_SCRIPT), run.endpointUrl(), QStringLiteral("64"),
         QStringLiteral("65000")});
    const QJsonObject answer = steps.value("answered");
    EXPECT_EQ(answer.value("type").toString(), QStringLiteral("ERR"));
    EXPECT_EQ(static_cast<qint64>(answer.value("status").toDouble()), qint64(0x80080000)) // BadEncodingLimitsExceeded
        << answer.value("status").toDouble();
    const qint64 rise = kelvo::memoryOf(run.pid(), "VmHWM") - before;
    EXPECT_LT(rise, qint64(100) * 1024 * 1024) << rise / (1024 * 1024) << " MB";

    // The next client is served.
    QTemporaryDir state;
    EXPECT_EQ(clientproject::runNode({QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), run.endpointUrl(), state.path(),
                                      QStringLiteral("session")})
                  .value("read")
                  .value("value")
                  .toInt(),
              7);
}

TEST_F(LargeMessagePeerTest, TwoArraysOfTheLimitOfEmptyDataValuesAreForwarded)
{
    clientproject::ClientProjectRun run;
    ASSERT_TRUE(run.start(QStringLiteral("maintree/Discovery Services/Client Discovery Get Endpoints/Test Cases/001.js"),
                          QStringLiteral("Waiting for the client's GetEndpoints calls")))
        << run.output().toStdString();
    // 131 KB that take 7.3 MB once decoded, in three chunks. The real server
    // answers the Write, which has no session, with its fault. A client
    // that takes answers of one chunk only is held to that for the answer,
    // not for its request.
    for (const char* maxChunkCount : {"0", "1"}) {
        SCOPED_TRACE(maxChunkCount);
        const QJsonObject answer =
            clientproject::runNode({QStringLiteral(KELVO_PROXY_LARGE_CLIENT_SCRIPT), run.endpointUrl(),
                                    QStringLiteral("2"), QStringLiteral("65536"), QLatin1String(maxChunkCount)})
                .value("answered");
        EXPECT_EQ(answer.value("type").toString(), QStringLiteral("MSG")) << answer.value("status").toDouble();
        EXPECT_EQ(static_cast<qint64>(answer.value("handle").toDouble()), 7);
        const auto result = static_cast<qint64>(answer.value("result").toDouble());
        EXPECT_TRUE(result == 0x80250000 || result == 0x80270000) // BadSessionIdInvalid, BadSessionNotActivated
            << std::hex << result;
    }
}

} // namespace
