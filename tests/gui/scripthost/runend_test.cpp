// The end of a run that closes its window (-c) in a window someone sees,
// whose Script Output (-o) goes to a named pipe whose reader takes nothing
// until the end waits for it in its box: a close asked for during the run,
// or in that box, goes ahead only once the run's last lines reached the
// reader and its results are saved, and the exit code is read from them.
#include "scripthosttest.h"

#include "kelvostartup.h"
#include "qvoapplicationinterface.h"
#include "qvoreaderwaitdialog.h"
#include "qvowexproject.h"
#include "slowpipe.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Prints 3 MB, more than the pipe takes without a reader, then waits for
// Stop or a close.
const char* const s_script = "var line = new Array(1000).join('p');\n"
                             "for (var i = 0; i < 3000; ++i)\n"
                             "    print(line);\n"
                             "print('started');\n"
                             "for (var i = 0; i < 3000; ++i)\n"
                             "    wait(20);\n";

// A second reader of the named pipe that takes everything in it, from its
// own thread, once started.
class Drain
{
public:
    explicit Drain(const QString& path)
        : m_path(path)
    {
    }
    ~Drain()
    {
        m_bDone = true;
        if (m_reader.joinable())
            m_reader.join();
    }
    void start()
    {
        if (m_reader.joinable())
            return;
        m_reader = std::thread([this] {
            const int descriptor = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (descriptor < 0)
                return;
            char buffer[65536];
            while (!m_bDone) {
                if (::read(descriptor, buffer, sizeof buffer) <= 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ::close(descriptor);
        });
    }

private:
    const QString m_path;
    std::atomic<bool> m_bDone{false};
    std::thread m_reader;
};

QvoMainWindow* programWindow()
{
    QvoApplicationInterface* application = QvoApplicationInterface::instance();
    return application ? application->mainWindow() : nullptr;
}
} // namespace

TEST(RunEndClose, TheStoppedRunIsSavedBeforeTheWindowCloses)
{
    std::signal(SIGPIPE, SIG_IGN);
    // Longer than the test: the box ends only when the reader has it all.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
              QStringLiteral("OPC Unified Architecture Kelvo"))
        .setValue(QStringLiteral("MainWindow/StalledReaderWait"), 60000);
    enum InBox { Nothing, Close, Open };
    const struct
    {
        const char* name;
        bool scriptFiles;
        // Closed during the run (asked about, Ignore), or stopped there and
        // closed, or another project asked for, in the box the run's end
        // waits in.
        InBox inBox;
    } cases[] = {
        {"a run of script files closed while it runs", true, Nothing},
        {"a run of script files closed in the box of its end", true, Close},
        {"a run of script files, File > Open in the box of its end", true, Open},
        {"a selection run closed while it runs", false, Nothing},
        {"a selection run closed in the box of its end", false, Close},
        {"a selection run, File > Open in the box of its end", false, Open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project;
        ASSERT_TRUE(project.isValid());
        const QString pipe = project.path(QStringLiteral("output.fifo"));
        const kelvo::SlowPipe stalled(pipe);
        ASSERT_TRUE(stalled.isOpen()) << std::strerror(errno);
        Drain drain(pipe);
        const QString results = project.path(QStringLiteral("r.xml"));
        QStringList arguments{QStringLiteral("kelvo"), QStringLiteral("-c"), QStringLiteral("-s"), project.projectFile(),
                              QStringLiteral("-o"), pipe, QStringLiteral("-r"), results};
        if (c.scriptFiles) {
            project.writeFile(QStringLiteral("script.js"), s_script);
            arguments << QStringLiteral("-f") << QStringLiteral("script.js");
        } else {
            project.writeTestCase(QStringLiteral("A Group/A1"), QStringLiteral("t1.js"), QLatin1String(s_script));
        }

        ScriptedResponder responder;
        responder.answers = {QMessageBox::Ignore};
        responder.messageAnswer = QMessageBox::Discard;
        bool refusedInBox = false;
        int boxes = 0;
        responder.dialogAnswer = [&](QDialog* dialog) {
            auto* box = qobject_cast<QvoReaderWaitDialog*>(dialog);
            if (!box)
                return int(QDialog::Rejected);
            ++boxes;
            if (c.inBox == Close)
                QTimer::singleShot(100, box, [&] { refusedInBox = !programWindow()->close(); });
            if (c.inBox == Open)
                QTimer::singleShot(100, box, [&] {
                    programWindow()->m_pActOpen->trigger();
                    refusedInBox = responder.fileRequests.isEmpty();
                });
            // The reader comes once the close had its chance to go ahead.
            QTimer::singleShot(c.inBox != Nothing ? 600 : 300, box, [&] { drain.start(); });
            return box->exec();
        };
        QElapsedTimer clock;
        clock.start();
        bool acted = false;
        QString failure;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (clock.elapsed() > 150000) {
                failure = QStringLiteral("the run did not end in time");
                poll.stop();
                qApp->exit(99);
                return;
            }
            QvoMainWindow* window = programWindow();
            if (acted || !window || !outputLines(*window).contains(QStringLiteral("N|started")))
                return;
            acted = true;
            if (c.inBox != Nothing)
                window->m_pActStopRun->trigger();
            else
                window->close();
        });
        poll.start(50);
        QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
        const int exitCode = runKelvo(*qApp, arguments);
        poll.stop();
        QvoMainWindow::setProxyServerFactory(nullptr);

        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_TRUE(acted);
        EXPECT_EQ(exitCode, 1);
        const QString saved = QString::fromUtf8(project.readFile(QStringLiteral("r.xml")));
        EXPECT_TRUE(saved.contains(c.scriptFiles ? QStringLiteral("name=\"Script Run1\"")
                                                 : QStringLiteral("name=\"Debug Run1\"")))
            << saved.toStdString();
        EXPECT_TRUE(saved.contains(c.scriptFiles ? QStringLiteral("The script run has been stopped by the user.")
                                                 : QStringLiteral("The test case has been stopped by the user.")))
            << saved.toStdString();
        EXPECT_EQ(boxes, 1) << "one box: the end's, which the close waits for";
        EXPECT_EQ(refusedInBox, c.inBox != Nothing) << "what is asked for in the box waits";
        // Only the close during the run asks; nothing is discarded, and the
        // end's own close stands for the Open asked for before it.
        EXPECT_EQ(responder.messages.size(), c.inBox != Nothing ? 0 : 1) << responder.messages.join('\n').toStdString();
        EXPECT_TRUE(responder.fileRequests.isEmpty());
    }
}

// A run of the selection that -s starts in a window that stays open, its
// results going to the -r file: while it runs, File > Open, New and the
// recent projects are out of reach; the user stops it and then opens
// another project (or makes a new one) and saves when asked. The stopped
// run is in the -r file, and the exit code is still the run's, whatever
// project the window holds when it closes.
TEST(RunEndClose, AnotherProjectAfterAStoppedRunKeepsItsResultsAndItsExitCode)
{
    for (const ProjectCommandCase& c : g_projectCommands) {
        SCOPED_TRACE(c.name);
        ProjectCopy project;
        ASSERT_TRUE(project.isValid());
        OtherProject other;
        ASSERT_TRUE(other.isValid());
        project.writeTestCase(QStringLiteral("A Group/A1"), QStringLiteral("t1.js"),
                              QStringLiteral("print('started');\nfor (var i = 0; i < 10000; ++i)\n    wait(20);\n"));
        const QString results = project.path(QStringLiteral("r.xml"));
        ScriptedResponder responder;
        responder.messageAnswer = QMessageBox::Save;
        responder.fileAnswer = other.projectFile();

        enum Step { Running, Stopped, Done } step = Running;
        bool reachableWhileRunning = true;
        bool reachableAfter = false;
        QString openedAfter = QStringLiteral("none");
        QString savedBeforeClose;
        QElapsedTimer clock;
        clock.start();
        QString failure;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (clock.elapsed() > 150000) {
                failure = QStringLiteral("the run did not get there in time: step %1").arg(step);
                poll.stop();
                qApp->exit(99);
                return;
            }
            QvoMainWindow* window = programWindow();
            if (!window)
                return;
            switch (step) {
            case Running:
                if (!outputLines(*window).contains(QStringLiteral("N|started")))
                    return;
                reachableWhileRunning = canPick(*window, c.command, other.projectFile());
                window->m_pActStopRun->trigger();
                step = Stopped;
                return;
            case Stopped:
                if (window->runState() != QvoMainWindow::RunIdle)
                    return;
                step = Done;
                poll.stop();
                reachableAfter = canPick(*window, c.command, other.projectFile());
                if (QAction* action = projectCommand(*window, c.command, other.projectFile()))
                    action->trigger();
                if (window->project())
                    openedAfter = window->project()->settingsFile();
                savedBeforeClose = QString::fromUtf8(project.readFile(QStringLiteral("r.xml")));
                window->close();
                return;
            case Done:
                return;
            }
        });
        poll.start(50);
        QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
        const int exitCode =
            runKelvo(*qApp, {QStringLiteral("kelvo"), QStringLiteral("-s"), project.projectFile(),
                             QStringLiteral("-r"), results});
        poll.stop();
        QvoMainWindow::setProxyServerFactory(nullptr);

        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_FALSE(reachableWhileRunning);
        EXPECT_TRUE(reachableAfter);
        EXPECT_EQ(responder.messages, QStringList{"Project is modified|The project has been changed.\nSave changes?"});
        EXPECT_EQ(openedAfter, c.command == ProjectCommand::New ? QStringLiteral("none") : other.projectFile());
        EXPECT_TRUE(savedBeforeClose.contains(QStringLiteral("name=\"Debug Run1\""))) << savedBeforeClose.toStdString();
        EXPECT_TRUE(savedBeforeClose.contains(QStringLiteral("The test case has been stopped by the user.")))
            << savedBeforeClose.toStdString();
        EXPECT_EQ(exitCode, 1);
    }
}

// A window that stays open (-s without -c), its Script Output going to a
// named pipe whose reader takes nothing: closed during the run (Ignore), or
// after Stop, the close waits for the reader in its box before it decides
// what to save, and the user gives the rest up there. The saved results
// hold the run's Error about the -o file, and the exit code is read from
// them. A close or File > Open after Stop asks first, before that box, and
// Cancel there leaves the -o file open with its lines still held: nothing
// is given up until the user has said Save or Discard. SIGTERM in that box
// instead (a session that ends) gives the reader up as Give up would once
// it took nothing for 2 s: the program ends within 5 s of the signal and a
// margin, having saved what the user chose.
TEST(RunEndClose, AnOutputGivenUpAsTheWindowClosesIsAnErrorOfTheSavedRun)
{
    std::signal(SIGPIPE, SIG_IGN);
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
              QStringLiteral("OPC Unified Architecture Kelvo"))
        .setValue(QStringLiteral("MainWindow/StalledReaderWait"), 60000);
    enum class Cancelled
    {
        Nothing,
        Close,
        Open
    };
    const struct
    {
        const char* name;
        bool stopFirst;
        Cancelled cancelled;
        bool signalInBox;
    } cases[] = {{"closed while it runs", false, Cancelled::Nothing, false},
                 {"stopped, then closed", true, Cancelled::Nothing, false},
                 {"stopped, the close cancelled at the question, then closed", true, Cancelled::Close, false},
                 {"stopped, File > Open cancelled at the question, then closed", true, Cancelled::Open, false},
                 {"closed while it runs, SIGTERM in the box", false, Cancelled::Nothing, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project;
        ASSERT_TRUE(project.isValid());
        ProjectCopy other(QStringLiteral("default"));
        ASSERT_TRUE(other.isValid());
        const QString pipe = project.path(QStringLiteral("output.fifo"));
        const kelvo::SlowPipe stalled(pipe);
        ASSERT_TRUE(stalled.isOpen()) << std::strerror(errno);
        project.writeTestCase(QStringLiteral("A Group/A1"), QStringLiteral("t1.js"), QLatin1String(s_script));
        const QString results = project.path(QStringLiteral("r.xml"));

        ScriptedResponder responder;
        if (!c.stopFirst)
            responder.answers = {QMessageBox::Ignore};
        if (c.cancelled != Cancelled::Nothing)
            responder.answers = {QMessageBox::Cancel};
        responder.messageAnswer = QMessageBox::Save;
        responder.fileAnswer = other.projectFile();
        int boxes = 0;
        QElapsedTimer sinceSignal;
        responder.dialogAnswer = [&](QDialog* dialog) {
            auto* box = qobject_cast<QvoReaderWaitDialog*>(dialog);
            if (!box)
                return int(QDialog::Rejected);
            ++boxes;
            if (c.signalInBox)
                QTimer::singleShot(100, box, [&] {
                    sinceSignal.start();
                    ::raise(SIGTERM);
                });
            else
                QTimer::singleShot(100, box, [box] { box->giveUpButton()->click(); });
            return box->exec();
        };
        enum Step { Running, Stopped, Done } step = Running;
        int boxesAtCancel = -1;
        QStringList askedAtCancel;
        bool stayed = false;
        bool heldAfterCancel = false;
        QString problemAfterCancel = QStringLiteral("not looked at");
        QElapsedTimer clock;
        clock.start();
        QString failure;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (clock.elapsed() > 150000) {
                failure = QStringLiteral("the run did not end in time: step %1").arg(step);
                poll.stop();
                qApp->exit(99);
                return;
            }
            QvoMainWindow* window = programWindow();
            if (!window)
                return;
            switch (step) {
            case Running:
                if (!outputLines(*window).contains(QStringLiteral("N|started")))
                    return;
                if (c.stopFirst) {
                    window->m_pActStopRun->trigger();
                    step = Stopped;
                    return;
                }
                step = Done;
                poll.stop();
                window->close();
                return;
            case Stopped:
                if (window->runState() != QvoMainWindow::RunIdle)
                    return;
                step = Done;
                poll.stop();
                if (c.cancelled != Cancelled::Nothing) {
                    if (c.cancelled == Cancelled::Open)
                        window->m_pActOpen->trigger();
                    else
                        window->close();
                    boxesAtCancel = boxes;
                    askedAtCancel = responder.messages;
                    stayed = window->isVisible() && window->project()
                        && window->project()->settingsFile() == project.projectFile();
                    heldAfterCancel = window->outputWidget()->holdsLinesForFile();
                    problemAfterCancel = window->outputWidget()->fileProblem();
                }
                window->close();
                return;
            case Done:
                return;
            }
        });
        poll.start(50);
        QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
        const int exitCode = runKelvo(*qApp, {QStringLiteral("kelvo"), QStringLiteral("-s"), project.projectFile(),
                                              QStringLiteral("-o"), pipe, QStringLiteral("-r"), results});
        const qint64 afterSignal = sinceSignal.isValid() ? sinceSignal.elapsed() : -1;
        poll.stop();
        QvoMainWindow::setProxyServerFactory(nullptr);

        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_EQ(boxes, 1);
        if (c.signalInBox) {
            EXPECT_GE(afterSignal, 0);
            EXPECT_LT(afterSignal, 8000) << "the program ended that long after the signal";
        }
        EXPECT_EQ(responder.messages.size(), c.stopFirst && c.cancelled == Cancelled::Nothing ? 1 : 2)
            << responder.messages.join('\n').toStdString();
        if (c.cancelled != Cancelled::Nothing) {
            EXPECT_EQ(boxesAtCancel, 0);
            EXPECT_EQ(askedAtCancel, QStringList{"Project is modified|The project has been changed.\nSave changes?"});
            EXPECT_TRUE(stayed);
            EXPECT_TRUE(heldAfterCancel);
            EXPECT_EQ(problemAfterCancel, QString());
        }
        const QString saved = QString::fromUtf8(project.readFile(QStringLiteral("r.xml")));
        EXPECT_TRUE(saved.contains(QStringLiteral("name=\"Debug Run1\""))) << saved.toStdString();
        EXPECT_TRUE(saved.contains(QStringLiteral("The test case has been stopped by the user.")))
            << saved.toStdString();
        EXPECT_TRUE(saved.contains(QStringLiteral("name=\"Error\""))) << saved.toStdString();
        EXPECT_TRUE(saved.contains(QFileInfo(pipe).fileName())) << saved.toStdString();
        EXPECT_EQ(exitCode, -1);
    }
}

