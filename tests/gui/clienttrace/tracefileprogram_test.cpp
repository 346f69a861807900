// The real program with a client project whose "trace.dat" holds recorded
// messages with null and empty texts: opened, run with -k and closed, it
// saves the trace it read as the same file.
#include "../projectops/projectopswindow.h"
#include "emptytextscall.h"
#include "tracetestsupport.h"

#include "qvoclienttracemodel.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

TEST(ClientTraceFileProgram, ATraceOpenedAndSavedByTheProgramIsTheSameFile)
{
    InstalledCopy copy(QStringLiteral("ClientProjects"));
    // The proxy listens on a port of its own, not the installed one.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QByteArray port = QByteArray::number(probe.serverPort());
    probe.close();
    const QString projectFile = copy.info().projectFile;
    QByteArray settings = readFile(projectFile);
    ASSERT_TRUE(settings.contains("opc.tcp://127.0.0.1:4841"));
    writeFile(projectFile, settings.replace("opc.tcp://127.0.0.1:4841", "opc.tcp://127.0.0.1:" + port));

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
