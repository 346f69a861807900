// The client trace a user saved, and the unattended runs of the kelvo
// program over it: a run that closes itself keeps the calls it recorded
// through its proxy only with -k, and without it leaves "trace.dat" as it
// was, byte for byte; a "trace.dat" that does not read is kept aside only
// by a run that writes a new one in its place.
#include "clientprojectrun.h"

#include <QDataStream>
#include <QDir>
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

TEST(SavedTracePeerTest, ADamagedTraceIsKeptAsideOnlyByARunThatWritesOneInItsPlace)
{
    application();
    const QByteArray damaged("not a trace");
    // A run that keeps none of its calls leaves the file as it is, and says
    // so; with -k the file is kept aside and the run's calls are saved in
    // its place. Each run has a project copy and an endpoint of its own.
    const struct
    {
        QStringList options;
        const char* told;
        const char* notTold;
        int keptAside;
        int rows;
    } cases[] = {
        {{"-h", "-c"}, "It is left as it is: this run keeps none of the calls it records.", "in its place", 0, -1},
        {{"-h", "-c", "-k"}, "a new file is written in its place", "left as it is", 1, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        ClientProjectRun run;
        const QString trace = run.path(QStringLiteral("trace.dat"));
        {
            QFile file(trace);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(damaged);
        }
        ASSERT_EQ(run.runToEnd(c.options, s_recordCalls), 1) << run.output().toStdString();
        EXPECT_TRUE(run.output().contains(QLatin1String(c.told))) << run.output().toStdString();
        EXPECT_FALSE(run.output().contains(QLatin1String(c.notTold))) << run.output().toStdString();
        const QStringList kept =
            QDir(run.path(QStringLiteral("."))).entryList({QStringLiteral("trace.dat.damaged-*")}, QDir::Files);
        ASSERT_EQ(kept.size(), c.keptAside);
        if (c.keptAside)
            EXPECT_EQ(readFile(run.path(kept.first())), damaged);
        else
            EXPECT_EQ(readFile(trace), damaged);
        EXPECT_EQ(traceRows(readFile(trace)), c.rows);
    }
}

} // namespace
