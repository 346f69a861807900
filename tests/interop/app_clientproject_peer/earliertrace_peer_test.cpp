// A full client trace under unattended runs with -k, as a nightly job runs
// them: the trace rolls over, the earlier file is kept beside "trace.dat"
// (the last five kept, whatever the clock says), the run's exit code
// follows its results, and a run killed while it keeps the earlier file
// never leaves the project without its trace.
#include "clientprojectrun.h"
#include "tracetestsupport.h"

#include "qvoclienttracemodel.h"
#include "qvoservicedata.h"
#include "stackruntime.h"
#include "uascriptregistry.h"

#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_types.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScriptEngine>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace
{
using clientproject::application;
using clientproject::ClientProjectRun;

const QString s_recordCalls = QStringLiteral(KELVO_FIXTURE_DIR "/recordcalls.js");
const QStringList s_earlierFiles{QStringLiteral("trace.dat.earlier-*")};
const int s_fullTrace = 10000;

// Writes a "trace.dat" of 10,000 rows, each a Write call whose request
// carries payload bytes, as the program's own trace model writes it.
void writeFullTrace(const QString& path, int payload)
{
    QvoStackRuntime stack;
    ASSERT_TRUE(stack.start());
    auto* request = static_cast<OpcUa_WriteRequest*>(OpcUa_Memory_Alloc(sizeof(OpcUa_WriteRequest)));
    OpcUa_WriteRequest_Initialize(request);
    request->NoOfNodesToWrite = 1;
    request->NodesToWrite = static_cast<OpcUa_WriteValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_WriteValue)));
    OpcUa_WriteValue_Initialize(request->NodesToWrite);
    OpcUa_Variant& value = request->NodesToWrite[0].Value.Value;
    value.Datatype = OpcUaType_ByteString;
    value.Value.ByteString.Length = payload;
    value.Value.ByteString.Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(size_t(qMax(payload, 1))));
    memset(value.Value.ByteString.Data, 'x', size_t(qMax(payload, 1)));
    OpcUa_WriteResponse response;
    OpcUa_WriteResponse_Initialize(&response);
    {
        QvoClientTraceModel model(s_fullTrace, nullptr, qint64(1) << 40);
        for (int i = 0; i < s_fullTrace / 2; ++i) {
            auto* call = new QvoServiceData(671);
            ASSERT_TRUE(call->m_pRequest->setMessage(request, &OpcUa_WriteRequest_EncodeableType));
            model.addRequest(call);
            ASSERT_TRUE(call->m_pResponse->setMessage(&response, &OpcUa_WriteResponse_EncodeableType));
            model.addResponse(call);
        }
        model.flushPending();
        ASSERT_EQ(model.rowCount(), s_fullTrace);
        QString error;
        ASSERT_TRUE(model.saveToFile(path, &error)) << error.toStdString();
    }
    OpcUa_EncodeableObject_Delete(&OpcUa_WriteRequest_EncodeableType, reinterpret_cast<OpcUa_Void**>(&request));
}

// The rows of the trace file as the program reads it; -1 when it does not load.
int loadedRows(const QString& path)
{
    QvoStackRuntime stack;
    if (!stack.start())
        return -1;
    {
        QScriptEngine engine;
        for (const UaScriptClassEntry& entry : uaScriptClasses())
            entry.registerObjectType(&engine);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_4_8);
    QvoClientTraceModel model(s_fullTrace, nullptr, qint64(1) << 40);
    return model.load(stream, 0) ? model.rowCount() : -1;
}

// Whether the process is there and has not ended (an ended one not yet
// reaped is a zombie).
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    return end > 0 && line.size() > end + 2 && line.at(end + 2) != 'Z';
}

QByteArray digestOf(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// The earlier files beside "trace.dat", folders of such a name too.
QStringList earlierEntries(const QDir& folder)
{
    return folder.entryList(s_earlierFiles, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList without(QStringList names, const QStringList& others)
{
    for (const QString& other : others)
        names.removeAll(other);
    return names;
}

std::string sortedText(QStringList names)
{
    names.sort();
    return names.join(QLatin1Char(' ')).toStdString();
}

// Seven nightly runs on a full trace, the machine's time zone changing
// between Tokyo's and UTC from one run to the next (a laptop that travels):
// each rolls the trace over, says so in its log and exits by its results
// (0: every call answered); the earlier files kept are always the last five
// made, and a run names the one it removes and says that its calls are no
// longer kept. Then a run beside earlier files that an older kelvo named
// by a clock that was ahead (stamped in the future, by the local time) and
// an older earlier "file" that cannot be removed (a folder with a file in
// it): the file the run keeps stays, the oldest of the others goes, and the
// one that cannot go is named.
TEST(EarlierTracePeerTest, KRunsOnAFullTraceExitByTheirResultsAndKeepTheNewestFiveEarlierFiles)
{
    application();
    ClientProjectRun run;
    const QDir folder(run.path(QStringLiteral(".")));
    const QString trace = run.path(QStringLiteral("trace.dat"));
    writeFullTrace(trace, 0);
    const QString removed = QStringLiteral("\" is removed: the calls only it held are no longer kept anywhere");
    // In the order they were made.
    QStringList made;
    for (int night = 1; night <= 7; ++night) {
        SCOPED_TRACE(night);
        // Tokyo's time and UTC, spelt so that no zone files are needed.
        run.setEnvironment(QStringLiteral("TZ"), night % 2 ? QStringLiteral("JST-9") : QStringLiteral("UTC0"));
        const QStringList before = earlierEntries(folder);
        EXPECT_EQ(run.runToEnd({"-h", "-c", "-k"}, s_recordCalls), 0) << run.output().toStdString();
        const QString output = run.output();
        EXPECT_TRUE(output.contains(QLatin1String("that the trace no longer holds. The earlier file is kept as")))
            << output.toStdString();
        const QStringList kept = earlierEntries(folder);
        const QStringList added = without(kept, before);
        ASSERT_EQ(added.size(), 1) << "the file just kept is there: " << kept.join(' ').toStdString();
        made << added.first();
        EXPECT_EQ(sortedText(kept), sortedText(made.mid(qMax(0, made.size() - 5)))) << "the last five made";
        const QStringList gone = without(before, kept);
        EXPECT_EQ(gone.size(), night > 5 ? 1 : 0) << gone.join(' ').toStdString();
        for (const QString& name : gone)
            EXPECT_TRUE(output.contains(name + removed)) << "the removal is named:\n" << output.toStdString();
        EXPECT_EQ(loadedRows(trace), s_fullTrace);
    }

    // The kept files, oldest first, under the names an older kelvo gave them
    // while the clock was ahead, and an older one that is a folder.
    QStringList future;
    for (const QString& name : made) {
        if (!QFileInfo::exists(folder.filePath(name)))
            continue;
        future << QStringLiteral("trace.dat.earlier-20991231-2359%1").arg(50 + future.size());
        ASSERT_TRUE(QFile::rename(folder.filePath(name), folder.filePath(future.last())));
    }
    const QString stuck = QStringLiteral("trace.dat.earlier-20991231-235949");
    ASSERT_TRUE(QDir().mkpath(folder.filePath(stuck)));
    ASSERT_TRUE(QFile::copy(trace, folder.filePath(stuck + QStringLiteral("/trace.dat"))));
    const QStringList before = earlierEntries(folder);
    EXPECT_EQ(run.runToEnd({"-h", "-c", "-k"}, s_recordCalls), 0) << run.output().toStdString();
    const QString output = run.output();
    const QStringList kept = earlierEntries(folder);
    const QStringList added = without(kept, before);
    ASSERT_EQ(added.size(), 1) << "the file just kept is there: " << kept.join(' ').toStdString() << "\n"
                               << output.toStdString();
    EXPECT_EQ(sortedText(kept), sortedText(QStringList{stuck} + future.mid(1) + added));
    EXPECT_TRUE(output.contains(future.first() + removed)) << output.toStdString();
    EXPECT_TRUE(output.contains(stuck + QStringLiteral("\" cannot be removed (")) && output.contains(QLatin1String("it stays")))
        << output.toStdString();
    EXPECT_EQ(loadedRows(trace), s_fullTrace);
}

// Earlier files whose numbers a machine word no longer holds (18 nines, the
// next of which has 19 digits, and one of 19 digits), planted by hand or
// reached by years of nights: the runs go on numbering after the largest,
// and the rotation keeps the newest five, the planted ones going first.
TEST(EarlierTracePeerTest, NumbersOfAnyWidthKeepTheRotationGoing)
{
    application();
    ClientProjectRun run;
    const QDir folder(run.path(QStringLiteral(".")));
    const QString trace = run.path(QStringLiteral("trace.dat"));
    writeFullTrace(trace, 0);
    // In the order they were made.
    QStringList made{QStringLiteral("trace.dat.earlier-999999999999999999-20260101T000000Z"),
                     QStringLiteral("trace.dat.earlier-1000000000000000005-20260102T000000Z")};
    for (const QString& name : made)
        ASSERT_TRUE(QFile::copy(trace, folder.filePath(name)));
    for (int night = 1; night <= 5; ++night) {
        SCOPED_TRACE(night);
        const QStringList before = earlierEntries(folder);
        EXPECT_EQ(run.runToEnd({"-h", "-c", "-k"}, s_recordCalls), 0) << run.output().toStdString();
        const QStringList kept = earlierEntries(folder);
        const QStringList added = without(kept, before);
        ASSERT_EQ(added.size(), 1) << "the file just kept is there: " << kept.join(' ').toStdString();
        made << added.first();
        EXPECT_EQ(sortedText(kept), sortedText(made.mid(qMax(0, made.size() - 5)))) << "the last five made";
    }
    EXPECT_TRUE(made.last().startsWith(QLatin1String("trace.dat.earlier-1000000000000000010-"))) << made.last().toStdString();
    EXPECT_EQ(loadedRows(trace), s_fullTrace);
}

// Runs killed 0 to 19 ms after the save has begun to keep the earlier trace
// (a full one, whose new file still has to reach the disk): "trace.dat" is
// always there and loads whole, and what it held before the run is either
// still there or kept whole beside it. Each row's payload is small: the
// time of a run goes by its rows, which must fill the trace so that calls
// give way.
TEST(TraceKillPeerTest, ARunKilledWhileKeepingTheEarlierTraceLeavesTraceDatWhole)
{
    application();
    ClientProjectRun run;
    const QString trace = run.path(QStringLiteral("trace.dat"));
    const QDir folder(run.path(QStringLiteral(".")));
    writeFullTrace(trace, 1000);
    // The contents already seen to load whole: a run killed before its new
    // file took the place of the old one leaves the old one as it was.
    ASSERT_EQ(loadedRows(trace), s_fullTrace);
    QSet<QByteArray> loadsWhole{digestOf(trace)};
    int killedInSave = 0;
    int withoutTrace = 0;
    for (int delay = 0; delay < 20; ++delay) {
        SCOPED_TRACE(delay);
        const QByteArray before = digestOf(trace);
        ASSERT_FALSE(before.isEmpty());
        ASSERT_TRUE(run.launch({"-h", "-c", "-k"}, s_recordCalls));
        // Waits for the earlier file, or for the run to end without one.
        bool ended = false;
        ASSERT_TRUE(kelvo::waitUntil(
            [&] {
                if (!folder.entryList(s_earlierFiles, QDir::Files).isEmpty())
                    return true;
                ended = !running(run.pid());
                return ended;
            },
            std::chrono::seconds(240), [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }));
        if (!ended) {
            QThread::msleep(unsigned(delay));
            if (running(run.pid()) && ::kill(pid_t(run.pid()), SIGKILL) == 0)
                ++killedInSave;
        }
        run.waitForEnd();

        const QStringList earlier = folder.entryList(s_earlierFiles, QDir::Files);
        if (!QFileInfo(trace).isFile()) {
            ++withoutTrace;
            ADD_FAILURE() << "no trace.dat: " << folder.entryList().join(' ').toStdString();
            // The next run starts from the trace of before this one.
            ASSERT_EQ(earlier.size(), 1);
            ASSERT_TRUE(QFile::rename(folder.filePath(earlier.first()), trace));
            continue;
        }
        const QByteArray after = digestOf(trace);
        if (!loadsWhole.contains(after)) {
            const int rows = loadedRows(trace);
            EXPECT_EQ(rows, s_fullTrace);
            if (rows == s_fullTrace)
                loadsWhole.insert(after);
        }
        bool held = after == before;
        for (const QString& name : earlier)
            held = held || digestOf(folder.filePath(name)) == before;
        EXPECT_TRUE(held) << "the trace of before the run is lost: " << folder.entryList().join(' ').toStdString();
        // The next run starts from what this one left; leftovers go.
        for (const QString& name : folder.entryList({QStringLiteral("trace.dat.*")}, QDir::Files))
            QFile::remove(folder.filePath(name));
    }
    EXPECT_GT(killedInSave, 0) << "no run was killed during its save";
    EXPECT_EQ(withoutTrace, 0) << "of " << killedInSave << " runs killed during their save";
}

} // namespace
