// A full client trace under unattended runs with -k, as a nightly job runs
// them: the trace rolls over, the earlier file is kept beside "trace.dat"
// (the newest five of them), the run's exit code follows its results, and a
// run killed while it keeps the earlier file never leaves the project
// without its trace.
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

// Six nightly runs on a full trace: each rolls it over, says so in its log,
// and exits by its results (0: every call answered); the oldest earlier
// file goes once five are kept, and the run names it.
TEST(EarlierTracePeerTest, KRunsOnAFullTraceExitByTheirResultsAndKeepTheNewestFiveEarlierFiles)
{
    application();
    ClientProjectRun run;
    const QDir folder(run.path(QStringLiteral(".")));
    writeFullTrace(run.path(QStringLiteral("trace.dat")), 0);
    QStringList seen;
    for (int night = 1; night <= 6; ++night) {
        SCOPED_TRACE(night);
        EXPECT_EQ(run.runToEnd({"-h", "-c", "-k"}, s_recordCalls), 0) << run.output().toStdString();
        const QString output = run.output();
        EXPECT_TRUE(output.contains(QLatin1String("newer calls took their place. The earlier file is kept as")))
            << output.toStdString();
        const QStringList kept = folder.entryList(s_earlierFiles, QDir::Files, QDir::Name);
        QStringList gone = seen;
        for (const QString& name : kept)
            gone.removeAll(name);
        seen = kept;
        EXPECT_EQ(kept.size(), qMin(night, 5)) << kept.join(' ').toStdString();
        EXPECT_EQ(gone.size(), night > 5 ? 1 : 0) << gone.join(' ').toStdString();
        for (const QString& name : gone)
            EXPECT_TRUE(output.contains(QStringLiteral("%1\" is removed").arg(name)))
                << "the removal is named:\n"
                << output.toStdString();
        EXPECT_EQ(loadedRows(run.path(QStringLiteral("trace.dat"))), s_fullTrace);
    }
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
