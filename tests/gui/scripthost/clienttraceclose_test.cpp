// A client project opened the way the README shows (kelvo -s <project>), in
// the real window of the program's own start-up: calls that node-opcua's
// client makes through the proxy are recorded, and closing the window asks
// about them as for any changed project: Cancel keeps the window and the
// saved "trace.dat" as they are, Save keeps the calls.
#include "scripthosttest.h"

#include "kelvopeer.h"
#include "kelvostartup.h"
#include "qvoapplicationinterface.h"
#include "qvoproxyservercontrol.h"
#include "qvowexproject.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace
{
const QString s_savedTrace = QStringLiteral(KELVO_TRACE_FIXTURE);

int traceRows(const QByteArray& trace)
{
    QDataStream stream(trace);
    qint32 magic = 0, version = 0, rows = -1;
    stream >> magic >> version >> rows;
    return stream.status() == QDataStream::Ok && quint32(magic) == 0x328D47BCu ? rows : -1;
}

QAbstractItemModel* traceView(QvoMainWindow* window)
{
    return window && window->clientTraceView() ? window->clientTraceView()->model() : nullptr;
}
} // namespace

TEST(ClientTraceClose, CallsRecordedInAnOpenWindowAreAskedAboutAtClose)
{
    ProjectCopy project(QStringLiteral("client default"));
    ASSERT_TRUE(project.isValid());
    const QString endpoint = project.useFreeEndpoint(QByteArray::fromStdString(kelvo::peerEndpointUrl()));
    QFile fixture(s_savedTrace);
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray saved = fixture.readAll();
    const int savedRows = traceRows(saved);
    ASSERT_GT(savedRows, 0);
    project.writeFile("trace.dat", saved);

    ScriptedResponder responder;
    QTemporaryDir clientState;
    QProcess client;
    int recorded = -1;
    QStringList askedAtCancel;
    QByteArray traceAfterCancel;
    bool windowStayed = false;
    QString failure;
    QElapsedTimer clock;
    clock.start();
    enum Step { WaitForRun, WaitForCalls, Done } step = WaitForRun;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QvoApplicationInterface* application = QvoApplicationInterface::instance();
        QvoMainWindow* window = application ? application->mainWindow() : nullptr;
        if (clock.elapsed() > 150000) {
            const QAbstractItemModel* rows = traceView(window);
            failure = QStringLiteral("the window did not get there in time: step %1, run state %2, %3 trace rows")
                          .arg(step)
                          .arg(window ? window->runState() : -1)
                          .arg(rows ? rows->rowCount() : -1);
            poll.stop();
            qApp->exit(99);
            return;
        }
        QAbstractItemModel* rows = traceView(window);
        switch (step) {
        case WaitForRun:
            // -s has opened the project (its selection runs nothing), the
            // saved trace shows and the proxy takes clients.
            if (!rows || window->runState() != 1 || !window->project() || rows->rowCount() != savedRows
                || !window->proxyServer() || !window->proxyServer()->isListening())
                return;
            client.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                         {QStringLiteral("--security-revert=CVE-2023-46809"), QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT),
                          endpoint, clientState.path(), QStringLiteral("endpoints")});
            step = WaitForCalls;
            return;
        case WaitForCalls:
            if (client.state() != QProcess::NotRunning || rows->rowCount() <= savedRows)
                return;
            recorded = rows->rowCount() - savedRows;
            responder.messages.clear();
            responder.messageAnswer = QMessageBox::Cancel;
            windowStayed = !window->close();
            askedAtCancel = responder.messages;
            traceAfterCancel = project.readFile("trace.dat");
            responder.messageAnswer = QMessageBox::Save;
            step = Done;
            window->close();
            return;
        case Done:
            return;
        }
    });
    poll.start(100);
    QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
    runKelvo(*qApp, {"kelvo", "-s", project.projectFile()});
    poll.stop();
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished();
    }
    QvoMainWindow::setProxyServerFactory(nullptr);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_GT(recorded, 0) << client.readAllStandardError().toStdString();

    // Cancel: the question came, the window stayed, the file is as saved.
    EXPECT_TRUE(windowStayed);
    EXPECT_EQ(askedAtCancel, QStringList{"Project is modified|The project has been changed.\nSave changes?"});
    EXPECT_EQ(traceAfterCancel, saved);
    // Save: the saved calls and the new ones.
    EXPECT_EQ(traceRows(project.readFile("trace.dat")), savedRows + recorded);
}
