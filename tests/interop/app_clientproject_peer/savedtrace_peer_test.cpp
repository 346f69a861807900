// The client trace a user saved, and the unattended runs of the kelvo
// program over it: a run that closes itself keeps the calls it recorded
// through its proxy only with -k, and without it leaves "trace.dat" as it
// was, byte for byte.
#include "clientprojectrun.h"

#include <QDataStream>
#include <QFile>

#include <gtest/gtest.h>

namespace
{
using clientproject::application;
using clientproject::ClientProjectRun;

const QString s_recordCalls = QStringLiteral(KELVO_FIXTURE_DIR "/recordcalls.js");
const QString s_answered = QStringLiteral("GetEndpoints answered 5 times");

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The rows a trace file holds, from its header; -1 for no trace.
int traceRows(const QByteArray& trace)
{
    QDataStream stream(trace);
    qint32 magic = 0, version = 0, rows = -1;
    stream >> magic >> version >> rows;
    return stream.status() == QDataStream::Ok && quint32(magic) == 0x328D47BCu ? rows : -1;
}

TEST(SavedTracePeerTest, ARunThatClosesItselfKeepsItsCallsOnlyWithK)
{
    application();
    ClientProjectRun run;
    const QString trace = run.path(QStringLiteral("trace.dat"));
    // The trace the user keeps: the calls of a run with -k, each a request
    // row and a response row.
    ASSERT_EQ(run.runToEnd({"-h", "-c", "-k"}, s_recordCalls), 0) << run.output().toStdString();
    ASSERT_TRUE(run.output().contains(s_answered)) << run.output().toStdString();
    const QByteArray saved = readFile(trace);
    ASSERT_EQ(traceRows(saved), 10);

    // Hidden or shown, a run without -k records as ever and keeps nothing.
    for (const QStringList& options : {QStringList{"-h", "-c"}, QStringList{"-c"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        ASSERT_EQ(run.runToEnd(options, s_recordCalls), 0) << run.output().toStdString();
        EXPECT_TRUE(run.output().contains(s_answered)) << run.output().toStdString();
        EXPECT_FALSE(run.output().contains(QLatin1String("Error"))) << "calls not kept are no unsaved change:\n"
                                                                    << run.output().toStdString();
        EXPECT_EQ(readFile(trace), saved) << "trace.dat is left as it was";
    }

    // With -k the run's calls join the saved ones.
    ASSERT_EQ(run.runToEnd({"-h", "-c", "-k"}, s_recordCalls), 0) << run.output().toStdString();
    const QByteArray kept = readFile(trace);
    EXPECT_EQ(traceRows(kept), 20);
}

} // namespace
