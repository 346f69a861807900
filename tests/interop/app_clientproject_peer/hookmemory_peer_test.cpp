// Large Reads through the shipped program's proxy with a hook on their
// responses: a hook that reads both arrays and some results costs kelvo no
// more than one that reads nothing.
#include "clientprojectrun.h"
#include "procmemory.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
constexpr qint64 MiB = 1024 * 1024;

class HookMemoryPeerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { clientproject::application(); }

    // How far kelvo's peak rises above what it held before the client's
    // Reads of 10,000 values, with the hook script.
    static qint64 peakRiseOfReads(const char* hookScript, int reads)
    {
        clientproject::ClientProjectRun run;
        EXPECT_TRUE(run.start(QStringLiteral(KELVO_FIXTURE_DIR "/%1").arg(QLatin1String(hookScript)),
                              QStringLiteral("Read hook registered")))
            << run.output().toStdString();
        const qint64 before = kelvo::memoryOf(run.pid(), "VmRSS");
        EXPECT_GT(before, 0);
        EXPECT_TRUE(kelvo::resetPeak(run.pid()));
        QTemporaryDir state;
        const QJsonObject read = clientproject::runNode({QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), run.endpointUrl(),
                                                         state.path(), QStringLiteral("bigread"),
                                                         QString::number(reads)})
                                     .value("bigread");
        EXPECT_EQ(read.value("results").toInt(), 10000) << hookScript;
        EXPECT_EQ(read.value("good").toInt(), 10000) << hookScript;
        EXPECT_EQ(read.value("value").toInt(), 7) << hookScript;
        return kelvo::memoryOf(run.pid(), "VmHWM") - before;
    }
};

TEST_F(HookMemoryPeerTest, AHookReadingLargeReadsCostsNoMoreThanAnEmptyOne)
{
    // About 9 MB a call stayed with a hook that read the arrays.
    const int reads = 40;
    const qint64 empty = peakRiseOfReads("emptyreadhook.js", reads);
    const qint64 reading = peakRiseOfReads("largereadhook.js", reads);
    EXPECT_LT(reading, empty + 100 * MiB) << reading / MiB << " MB against " << empty / MiB << " MB";
    RecordProperty("PeakRiseEmptyHookMB", int(empty / MiB));
    RecordProperty("PeakRiseReadingHookMB", int(reading / MiB));
}

} // namespace
