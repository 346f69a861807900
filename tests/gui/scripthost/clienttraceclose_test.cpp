// A client project opened the way the README shows (kelvo -s <project>), in
// the real window of the program's own start-up, with a saved "trace.dat":
// calls that node-opcua's client makes through the proxy are recorded, and
// closing the window asks about them as for any changed project; a trace
// only shown is left as it was.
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

// What closing the window met: the first close is answered Cancel, a
// second one (when the first was refused) Save.
struct Closing
{
    QString failure;
    int savedRows = -1;
    int recorded = -1;
    QStringList asked;
    bool windowStayed = false;
    QByteArray traceAfterCancel;
    QByteArray saved;
};

// The program started with -s on a copy of the installed client project
// whose trace.dat holds recorded calls; when the window shows them,
// node-opcua's client asks for the endpoints through the proxy (when
// recordCalls), and the window is closed once they are recorded.
Closing closeWindow(const ProjectCopy& project, bool recordCalls)
{
    Closing closing;
    const QString endpoint = project.useFreeEndpoint(QByteArray::fromStdString(kelvo::peerEndpointUrl()));
    QFile fixture(s_savedTrace);
    if (!fixture.open(QIODevice::ReadOnly)) {
        closing.failure = QStringLiteral("no saved trace to start from");
        return closing;
    }
    closing.saved = fixture.readAll();
    closing.savedRows = traceRows(closing.saved);
    project.writeFile("trace.dat", closing.saved);

    ScriptedResponder responder;
    QTemporaryDir clientState;
    QProcess client;
    QElapsedTimer clock;
    clock.start();
    enum Step { WaitForProject, WaitForCalls, Done } step = WaitForProject;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QvoApplicationInterface* application = QvoApplicationInterface::instance();
        QvoMainWindow* window = application ? application->mainWindow() : nullptr;
        QAbstractItemModel* rows = traceView(window);
        if (clock.elapsed() > 150000) {
            closing.failure = QStringLiteral("the window did not get there in time: step %1, run state %2, %3 rows")
                                  .arg(step)
                                  .arg(window ? window->runState() : -1)
                                  .arg(rows ? rows->rowCount() : -1);
            poll.stop();
            qApp->exit(99);
            return;
        }
        switch (step) {
        case WaitForProject:
            // -s has opened the project (its selection runs nothing), the
            // saved trace shows and the proxy takes clients.
            if (!rows || window->runState() != 1 || !window->project() || rows->rowCount() != closing.savedRows
                || !window->proxyServer() || !window->proxyServer()->isListening())
                return;
            if (recordCalls)
                client.start(QStringLiteral(KELVO_NODE_EXECUTABLE),
                             {QStringLiteral("--security-revert=CVE-2023-46809"),
                              QStringLiteral(KELVO_PROXY_CLIENT_SCRIPT), endpoint, clientState.path(),
                              QStringLiteral("endpoints")});
            step = WaitForCalls;
            return;
        case WaitForCalls:
            if (recordCalls && (client.state() != QProcess::NotRunning || rows->rowCount() <= closing.savedRows))
                return;
            closing.recorded = rows->rowCount() - closing.savedRows;
            responder.messageAnswer = QMessageBox::Cancel;
            closing.windowStayed = !window->close();
            closing.asked = responder.messages;
            closing.traceAfterCancel = project.readFile("trace.dat");
            responder.messageAnswer = QMessageBox::Save;
            step = Done;
            if (closing.windowStayed)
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
    if (recordCalls && closing.recorded <= 0 && closing.failure.isEmpty())
        closing.failure = QStringLiteral("nothing was recorded: ") + QString::fromLocal8Bit(client.readAllStandardError());
    QvoMainWindow::setProxyServerFactory(nullptr);
    return closing;
}
} // namespace

// Cancel keeps the window and the saved file; Save keeps the new calls after
// the saved ones.
TEST(ClientTraceClose, CallsRecordedInAnOpenWindowAreAskedAboutAtClose)
{
    ProjectCopy project(QStringLiteral("client default"));
    ASSERT_TRUE(project.isValid());
    const Closing closing = closeWindow(project, true);
    ASSERT_TRUE(closing.failure.isEmpty()) << closing.failure.toStdString();
    ASSERT_GT(closing.savedRows, 0);
    EXPECT_TRUE(closing.windowStayed);
    EXPECT_EQ(closing.asked, QStringList{"Project is modified|The project has been changed.\nSave changes?"});
    EXPECT_EQ(closing.traceAfterCancel, closing.saved);
    EXPECT_EQ(traceRows(project.readFile("trace.dat")), closing.savedRows + closing.recorded);
}

// A trace only looked at is no change: the window closes without a
// question and the file keeps its bytes.
TEST(ClientTraceQuit, ATraceOnlyShownIsLeftAsItWas)
{
    ProjectCopy project(QStringLiteral("client default"));
    ASSERT_TRUE(project.isValid());
    const Closing closing = closeWindow(project, false);
    ASSERT_TRUE(closing.failure.isEmpty()) << closing.failure.toStdString();
    ASSERT_GT(closing.savedRows, 0);
    EXPECT_FALSE(closing.windowStayed);
    EXPECT_TRUE(closing.asked.isEmpty()) << closing.asked.join('\n').toStdString();
    EXPECT_EQ(project.readFile("trace.dat"), closing.saved);
}

