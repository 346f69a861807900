/*
 * Runs the program's start through runKelvo() inside the test process, and for the last test as a
 * separate process. An event filter counts main windows being shown, while an observer records
 * when the stack starts and stops. Together with the return value they show that the window is
 * gone before the stack stops.
 */
#include "kelvostartup.h"
#include "qvomainwindow.h"
#include "stackruntime.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// Counts main windows that are shown while it is installed.
class ShowWatcher : public QObject
{
public:
    // A filter on the application object sees the events of the objects in the main thread, so it
    // can be installed before the window exists.
    ShowWatcher() { qApp->installEventFilter(this); }
    ~ShowWatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Child widgets get Show events too; the cast keeps them out of the count. Returning false
        // lets each event go on to its target.
        if (event->type() == QEvent::Show && qobject_cast<QvoMainWindow*>(watched))
            ++shown;
        return false;
    }
    int shown = 0;
};

// Records the stack's life and whether a window still existed when it stopped.
struct StackJournal
{
    StackJournal()
    {
        QvoStackRuntime::setObserver([this](QvoStackRuntime::Event event) {
            if (event == QvoStackRuntime::Started)
                events << QStringLiteral("started");
            else
                events << (QvoApplicationInterface::instance() ? QStringLiteral("stopped with window")
                                                               : QStringLiteral("stopped"));
        });
    }
    // The observer captures this journal, so it has to be removed before the journal goes.
    ~StackJournal() { QvoStackRuntime::setObserver(nullptr); }
    QStringList events;
};

int run(const QStringList& arguments)
{
    return runKelvo(*qApp, QStringList{"kelvo"} + arguments);
}
} // namespace

TEST(Startup, AnInvalidCommandLineEndsWithMinusOneAfterTheStackIsDown)
{
    for (const QStringList& arguments : {QStringList{"--bogus"}, QStringList{"-s", "p.zel.xml", "-r"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        StackJournal journal;
        ShowWatcher watcher;
        EXPECT_EQ(run(arguments), -1);
        EXPECT_EQ(watcher.shown, 0);
        EXPECT_EQ(journal.events, (QStringList{"started", "stopped"}));
        EXPECT_EQ(QvoApplicationInterface::instance(), nullptr);
    }
}

TEST(Startup, AFailingStackStartEndsAtOnceWithoutWindow)
{
    StackJournal journal;
    ShowWatcher watcher;
    QvoStackRuntime::failNextStart();
    EXPECT_EQ(run({}), -1);
    EXPECT_EQ(watcher.shown, 0);
    // A start that fails reports neither event, so there is no stop to record either.
    EXPECT_TRUE(journal.events.isEmpty());
}

TEST(Startup, TheWindowRunsTheEventLoopAndGoesBeforeTheStack)
{
    const struct
    {
        const char* name;
        QStringList arguments;
        int shown;
    } cases[] = {
        {"interactive", {}, 1},
        {"hidden", {"-h"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StackJournal journal;
        ShowWatcher watcher;
        bool windowSeen = false;
        // Set up before run() because that call blocks in the event loop, where the timer then
        // fires. Without a window, exit code 99 ends the loop, so the test fails instead of
        // hanging.
        QTimer::singleShot(200, [&] {
            QvoApplicationInterface* application = QvoApplicationInterface::instance();
            QvoMainWindow* window = application ? application->mainWindow() : nullptr;
            windowSeen = window != nullptr;
            if (window)
                window->close();
            else
                qApp->exit(99);
        });
        EXPECT_EQ(run(c.arguments), 0);
        EXPECT_TRUE(windowSeen);
        EXPECT_EQ(watcher.shown, c.shown);
        EXPECT_EQ(journal.events, (QStringList{"started", "stopped"}));
    }
}

TEST(Startup, TheProgramExitsWith255ForABadCommandLine)
{
    for (const QStringList& arguments : {QStringList{"--bogus"}, QStringList{"-ch"}, QStringList{"-s"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess kelvo;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Lets the child process start on a machine without a display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        kelvo.setProcessEnvironment(environment);
        kelvo.start(QStringLiteral(KELVO_BIN_DIR "/kelvo"), arguments);
        ASSERT_TRUE(kelvo.waitForFinished(60000));
        EXPECT_EQ(kelvo.exitStatus(), QProcess::NormalExit);
        // Where an exit status keeps only its low eight bits, -1 arrives as 255.
        EXPECT_EQ(kelvo.exitCode(), 255);
    }
}
