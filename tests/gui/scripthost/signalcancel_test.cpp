// A termination signal whose close the user cancels, in the program's own
// window (kelvo -s <project>, which runs the project's selection): SIGTERM
// during the run, then Cancel at "Project is modified"; or SIGTERM while
// the user's own "Test still running" is asked, answered No. That close is
// over: a close during the next run asks "Test still running" again, and
// the next signal is a first one, which stops the run and asks about the
// project instead of ending the program at once.
#include "scripthosttest.h"

#include "kelvostartup.h"
#include "qvoapplicationinterface.h"
#include "qvowexproject.h"
#include "eventwait.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace
{
const char* const s_waitingTestCase = "print(\"started\");\n"
                                      "for (var i = 0; i < 6000; ++i)\n"
                                      "    wait(20);\n";

QvoMainWindow* programWindow()
{
    QvoApplicationInterface* application = QvoApplicationInterface::instance();
    return application ? application->mainWindow() : nullptr;
}

bool started(QvoMainWindow& window)
{
    return outputLines(window).contains(QStringLiteral("N|started"));
}

// Answers as the script says; the first "Test still running" may first
// take a signal, as if it came while the box was up.
class SignallingResponder : public ScriptedResponder
{
public:
    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        if (signalInTheBox && title == QLatin1String("Test still running")) {
            signalInTheBox = false;
            ::raise(SIGTERM);
            // The handler has written its wake-up; the box's own loop
            // would take it now.
            for (int turn = 0; turn < 5; ++turn)
                kelvo::turnEvents();
        }
        return ScriptedResponder::message(icon, title, text, buttons, defaultButton);
    }

    bool signalInTheBox = false;
};
} // namespace

TEST(SignalCancel, ACancelledSignalsCloseIsOverAndTheNextSignalIsAFirstOne)
{
    const QString modified = QStringLiteral("Project is modified|The project has been changed.\nSave changes?");
    const QString running = QStringLiteral("Test still running|The current test run has not stopped yet.\nDo you "
                                           "still want to ignore that and close the program?");
    const struct
    {
        const char* name;
        bool signalInTheBox;
        QList<QMessageBox::StandardButton> answers;
        QStringList asked;
    } cases[] = {
        {"SIGTERM during the run, Cancel at the project's question", false,
         {QMessageBox::Cancel, QMessageBox::Cancel, QMessageBox::Save}, {modified, running, modified}},
        {"SIGTERM while the user's close asks, No", true,
         {QMessageBox::Cancel, QMessageBox::Cancel, QMessageBox::Save}, {running, running, modified}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectCopy project;
        ASSERT_TRUE(project.isValid());
        project.writeTestCase(QStringLiteral("A Group/A1"), QStringLiteral("t1.js"), s_waitingTestCase);
        SignallingResponder responder;
        responder.answers = c.answers;
        responder.messageAnswer = QMessageBox::Save;

        enum Step { FirstRun, Cancelled, NextRun, Closed } step = FirstRun;
        QStringList askedByTheNextClose;
        bool nextRunStarted = false;
        QString failure;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (clock.elapsed() > 150000) {
                QvoMainWindow* window = programWindow();
                failure = QStringLiteral("the window did not get there in time: step %1, run state %2, visible %5, run enabled %6, asked: %3, "
                                         "output: %4")
                              .arg(step)
                              .arg(window ? window->runState() : -1)
                              .arg(responder.messages.join(QLatin1Char('/')),
                                   window ? outputLines(*window).join(QLatin1Char('/')) : QString())
                              .arg(window && window->isVisible())
                              .arg(window && window->m_pActStartDebugRun->isEnabled());
                poll.stop();
                qApp->exit(99);
                return;
            }
            QvoMainWindow* window = programWindow();
            if (!window || !window->project())
                return;
            const bool running = window->runState() != QvoMainWindow::RunIdle;
            switch (step) {
            case FirstRun:
                if (!running || !started(*window))
                    return;
                if (c.signalInTheBox) {
                    responder.signalInTheBox = true;
                    window->close();
                } else {
                    ::raise(SIGTERM);
                }
                step = Cancelled;
                return;
            case Cancelled:
                // The signal's close was cancelled, its run stopped or not.
                if (responder.messages.size() != 1 || !window->isVisible())
                    return;
                // After Cancel at the project's question a new run; after No
                // the run goes on.
                if (!running && !nextRunStarted) {
                    nextRunStarted = true;
                    window->outputWidget()->clearAction()->trigger();
                    QTimer::singleShot(0, window->m_pActStartDebugRun, &QAction::trigger);
                }
                if (!running || !started(*window))
                    return;
                step = NextRun;
                window->close();
                askedByTheNextClose = responder.messages.mid(1);
                // A first signal: the run stops and the project is asked
                // about, answered Save.
                ::raise(SIGTERM);
                step = Closed;
                return;
            case NextRun:
            case Closed:
                return;
            }
        });
        poll.start(50);
        QvoMainWindow::setPluginBaseDirectory(QStringLiteral(KELVO_BIN_DIR));
        const int exitCode = runKelvo(*qApp, {QStringLiteral("kelvo"), QStringLiteral("-s"), project.projectFile()});
        poll.stop();

        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_EQ(askedByTheNextClose, QStringList{running});
        EXPECT_EQ(responder.messages, c.asked);
        // The stopped run is a Warning: the exit code of a run that only
        // stopped.
        EXPECT_EQ(exitCode, 1);
        const QString saved = QString::fromUtf8(project.readFile(QFileInfo(project.resultsFile()).fileName()));
        EXPECT_TRUE(saved.contains(QStringLiteral("A1"))) << saved.toStdString();
    }
}
