// A project opened with -s and nothing selected, in the window of the
// program's own start-up: a client project's work is its proxy, so its
// window opens without an Error and ends with the exit code of what was
// done in it; a server project's window says that nothing runs, and a run
// that closes itself with nothing to run fails.
#include "scripthosttest.h"

#include "kelvostartup.h"
#include "qvoapplicationinterface.h"
#include "qvologmodel.h"
#include "qvoproxyservercontrol.h"
#include "resultstext.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// What a window of the program met: the Trace's Error lines once the
// automatic run had opened the project, and the exit code.
struct Session
{
    QString failure;
    QStringList errors;
    bool proxyListening = false;
    int exitCode = -2;
};

QStringList traceErrors(QvoMainWindow& window)
{
    QvoLogModel* model = window.logModel();
    model->flushPending();
    QStringList errors;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 1).data().toString() == QLatin1String("Error"))
            errors << model->index(row, 2).data().toString();
    return errors;
}

// Runs the program with the arguments; a window it shows is closed by the
// test once the automatic run has opened the project.
Session runWindow(const QStringList& arguments)
{
    Session session;
    ScriptedResponder responder;
    responder.messageAnswer = QMessageBox::Discard;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QvoApplicationInterface* application = QvoApplicationInterface::instance();
        QvoMainWindow* window = application ? application->mainWindow() : nullptr;
        if (clock.elapsed() > 60000) {
            session.failure = QStringLiteral("the project did not open in time");
            poll.stop();
            qApp->exit(99);
            return;
        }
        // Only the automatic run opens a project here, and the slot that
        // opens it has decided what runs before the events turn again.
        if (!window || !window->project() || window->runState() != 1)
            return;
        poll.stop();
        session.errors = traceErrors(*window);
        session.proxyListening = window->proxyServer() && window->proxyServer()->isListening();
        if (!window->close()) {
            session.failure = QStringLiteral("the window did not close: ") + responder.messages.join(QLatin1Char(';'));
            qApp->exit(98);
        }
    });
    poll.start(50);
    QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
    session.exitCode = runKelvo(*qApp, QStringList{QStringLiteral("kelvo")} + arguments);
    poll.stop();
    QvoMainWindow::setProxyServerFactory(nullptr);
    return session;
}
} // namespace

TEST(NothingSelected, AClientProjectsWindowServesItsProxyWithoutAnError)
{
    ProjectCopy client(QStringLiteral("client default"));
    ASSERT_TRUE(client.isValid());
    client.useFreeEndpoint();
    // The installed client project selects nothing; opened as the README
    // starts client testing.
    const Session session = runWindow({QStringLiteral("-s"), client.projectFile()});
    ASSERT_TRUE(session.failure.isEmpty()) << session.failure.toStdString();
    EXPECT_TRUE(session.proxyListening);
    EXPECT_EQ(session.errors, QStringList());
    EXPECT_EQ(session.exitCode, 0);
}

// What a window on a server project does with nothing selected is kept: an
// Error says so and the session ends with -1. A client project's run that
// closes itself with nothing to run ends with -1 as well.
TEST(NothingSelected, AServerProjectsWindowAndARunThatClosesItselfFail)
{
    ProjectCopy server(QStringLiteral("default"));
    ASSERT_TRUE(server.isValid());
    server.selectNothing();
    const Session shown = runWindow({QStringLiteral("-s"), server.projectFile()});
    ASSERT_TRUE(shown.failure.isEmpty()) << shown.failure.toStdString();
    EXPECT_EQ(shown.errors, QStringList{QStringLiteral("QvoMainWindow::sltDoAutoRunTest(): The selection \"%1\" "
                                                       "leaves no test case to run")
                                            .arg(server.selectionFile())});
    EXPECT_EQ(shown.exitCode, -1);

    ProjectCopy client(QStringLiteral("client default"));
    ASSERT_TRUE(client.isValid());
    client.useFreeEndpoint();
    const Session closing =
        runWindow({QStringLiteral("-h"), QStringLiteral("-c"), QStringLiteral("-s"), client.projectFile()});
    EXPECT_EQ(closing.failure, QString()) << "the run closed itself";
    EXPECT_EQ(closing.exitCode, -1);
}

// A run that ends by itself with nothing to run keeps that in its results
// file, the project's or -r, as an Error of the run, in the run's own node,
// in a server and in a client project: the file says why the exit code is -1.
TEST(NothingSelected, ARunThatClosesItselfWritesTheErrorIntoItsResultsFile)
{
    const struct
    {
        const char* name;
        const char* fixture;
        // -r, or the project's own results file.
        bool namedResults;
        bool hidden;
    } cases[] = {
        {"a server project, -r", "default", true, false},
        {"a server project, its own results file, hidden", "default", false, true},
        {"a client project, -r, hidden", "client default", true, true},
        {"a client project, its own results file", "client default", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project{QLatin1String(c.fixture)};
        ASSERT_TRUE(project.isValid());
        project.useFreeEndpoint();
        project.selectNothing();
        const QString results = c.namedResults ? project.path(QStringLiteral("chosen.results.xml")) : project.resultsFile();
        QStringList arguments{QStringLiteral("-c"), QStringLiteral("-s"), project.projectFile()};
        if (c.hidden)
            arguments.prepend(QStringLiteral("-h"));
        if (c.namedResults)
            arguments << QStringLiteral("-r") << results;
        const Session session = runWindow(arguments);
        EXPECT_EQ(session.failure, QString()) << "the run closed itself";
        EXPECT_EQ(session.exitCode, -1);
        const QString saved = kelvo::resultsText(project.readFile(QFileInfo(results).fileName()));
        const QString reason = QStringLiteral("The selection &quot;%1&quot; leaves no test case to run")
                                   .arg(project.selectionFile());
        EXPECT_TRUE(saved.contains(QStringLiteral("name=\"Error\""))) << saved.toStdString();
        EXPECT_TRUE(saved.contains(reason)) << saved.toStdString();
        const int run = saved.indexOf(QStringLiteral("<ResultNode name=\"Debug Run1\""));
        EXPECT_GE(run, 0) << saved.toStdString();
        EXPECT_GT(saved.indexOf(reason), run);
        EXPECT_FALSE(saved.contains(QStringLiteral("Between Runs"))) << saved.toStdString();
    }
}
