// The real program with a client project whose "trace.dat" holds recorded
// messages with null and empty texts: opened, run with -k and closed, it
// saves the trace it read as the same file.
#include "../projectops/projectopswindow.h"
#include "emptytextscall.h"
#include "freeport.h"
#include "tracetestsupport.h"

#include "qvoclienttracemodel.h"

#include <QHostAddress>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace
{
// A copy of the installed client project whose proxy listens on a port of
// its own, not the installed one.
void listenOnAFreePort(const QString& projectFile)
{
    const QByteArray port = QByteArray::number(kelvo::freeListenPort());
    QByteArray settings = readFile(projectFile);
    ASSERT_TRUE(settings.contains("opc.tcp://127.0.0.1:4841"));
    writeFile(projectFile, settings.replace("opc.tcp://127.0.0.1:4841", "opc.tcp://127.0.0.1:" + port));
}
} // namespace

TEST(ClientTraceFileProgram, ATraceOpenedAndSavedByTheProgramIsTheSameFile)
{
    InstalledCopy copy(QStringLiteral("ClientProjects"));
    const QString projectFile = copy.info().projectFile;
    ASSERT_NO_FATAL_FAILURE(listenOnAFreePort(projectFile));

    {
        QvoClientTraceModel recorded(10000, nullptr);
        QvoServiceData* call = newEmptyTextsWriteCall();
        recorded.addRequest(call);
        recorded.addResponse(call);
        moveNow(recorded);
        writeFile(copy.path(QStringLiteral("trace.dat")), saveToBytes(recorded));
    }
    const QByteArray before = readFile(copy.path(QStringLiteral("trace.dat")));
    ASSERT_GT(before.size(), 16);
    writeFile(copy.path(QStringLiteral("log.js")), "addLog('fine');\n");

    const ProgramRun run = runProgram({QStringLiteral("-h"), QStringLiteral("-c"), QStringLiteral("-k"), QStringLiteral("-s"),
                                       projectFile, QStringLiteral("-f"), QStringLiteral("log.js")});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(readFile(copy.path(QStringLiteral("trace.dat"))).toHex().toStdString(), before.toHex().toStdString());
}

// A -c -k run of a client project whose "trace.dat" is a named pipe: the
// trace is neither read from it nor saved into it, which the run says,
// naming the file, and it ends as a run whose file could not be written.
TEST(ClientTraceFileProgram, ATraceFileThatIsANamedPipeIsRefusedAndTheRunEnds)
{
    InstalledCopy copy(QStringLiteral("ClientProjects"));
    const QString projectFile = copy.info().projectFile;
    ASSERT_NO_FATAL_FAILURE(listenOnAFreePort(projectFile));
    const QString trace = copy.path(QStringLiteral("trace.dat"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(trace).constData(), 0600), 0) << std::strerror(errno);
    writeFile(copy.path(QStringLiteral("log.js")), "addLog('fine');\n");

    const ProgramRun run = runProgram({QStringLiteral("-h"), QStringLiteral("-c"), QStringLiteral("-k"), QStringLiteral("-s"),
                                       projectFile, QStringLiteral("-f"), QStringLiteral("log.js")});
    EXPECT_EQ(run.exitCode, 255) << run.errors.toStdString();
    const QString refused = QStringLiteral("\"%1\": it is no regular file (a named pipe)").arg(trace);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Cannot read ") + refused)) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Cannot write ") + refused)) << run.errors.toStdString();
    struct stat status = {};
    ASSERT_EQ(::lstat(QFile::encodeName(trace).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}
