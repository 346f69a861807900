#include "qvooutputmodel.h"
#include "qvooutputwidget.h"
#include "qvoreaderwaitdialog.h"
#include "windowtestsupport.h"
#include "eventwait.h"
#include "heapbytes.h"
#include "waitbox.h"
#include "slowpipe.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// How long a shown window gives a reader that takes nothing: short for a
// test, unless the reader is slow but steady.
void setStalledReaderWait(int milliseconds)
{
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
              QStringLiteral("OPC Unified Architecture Kelvo"))
        .setValue(QStringLiteral("MainWindow/StalledReaderWait"), milliseconds);
}

using kelvo::SlowPipe;

// A shown window whose Script Output goes to path.
std::unique_ptr<QvoMainWindow> windowWritingOutputTo(const QString& path)
{
    ApplicationCfg cfg;
    cfg.scriptOutput = true;
    cfg.scriptOutputPath = path;
    auto window = makeWindow(ProjectInfo(), cfg);
    window->show();
    kelvo::turnEvents();
    return window;
}

// A shown window's Script Output file is a named pipe whose reader takes
// 2 KB a second.
class SlowOutputReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        // A busy machine may hold the reader's thread up for a while.
        setStalledReaderWait(20000);
        m_slow = std::make_unique<SlowPipe>(m_pipe);
        ASSERT_TRUE(m_slow->isOpen()) << std::strerror(errno);
        m_slow->readSlowly();
    }

    QTemporaryDir m_dir;
    const QString m_pipe = m_dir.filePath(QStringLiteral("output.fifo"));
    std::unique_ptr<SlowPipe> m_slow;
};

// What the box said, and whether the window was there with it.
struct BoxWatch
{
    QString text;
    bool windowShownWithBox = false;
};
} // namespace

// File > Quit while "Save trace as..." waits for the reader of a named pipe
// that takes nothing: the close waits, in a box that names the file and
// what is left, with the window still there; giving up fails the save
// (said on stderr and in the save's message), then the window closes, and
// nothing is asked or shown after it has gone.
TEST(CloseWait, QuitWhileSaveTraceAsWaitsOnAStalledPipe)
{
    std::signal(SIGPIPE, SIG_IGN);
    setStalledReaderWait(2000);
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("trace.fifo"));
    const SlowPipe reader(pipe);
    ASSERT_TRUE(reader.isOpen()) << std::strerror(errno);
    const StandardErrorFile errors(dir.filePath(QStringLiteral("stderr")));

    auto window = makeWindow();
    window->show();
    // More than the pipe holds.
    for (int i = 0; i < 1000; ++i)
        window->log(Error, QStringLiteral("entry %1 %2").arg(i).arg(QString(60, QLatin1Char('x'))), "test");
    window->logModel()->flushPending();

    ScriptedResponder responder;
    responder.fileAnswer = pipe;
    responder.messageAnswer = QMessageBox::Ok;
    BoxWatch watch;
    int messagesWhenClosed = -1;
    QTimer quit;
    quit.setSingleShot(true);
    QObject::connect(&quit, &QTimer::timeout, [&] { window->m_pActQuit->trigger(); });
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!window->isVisible() && messagesWhenClosed < 0)
            messagesWhenClosed = responder.messages.size();
        QvoReaderWaitDialog* box = kelvo::shownWaitBox();
        if (!box || !watch.text.isEmpty())
            return;
        watch.text = box->text();
        watch.windowShownWithBox = window->isVisible();
        box->giveUpButton()->click();
    });
    look.start(50);
    quit.start(200);
    window->m_pActTraceSaveAs->trigger();
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return messagesWhenClosed >= 0; }));
    look.stop();

    EXPECT_TRUE(watch.text.contains(QStringLiteral("Waiting for the program reading \"%1\" (").arg(pipe)))
        << watch.text.toStdString();
    EXPECT_TRUE(watch.text.contains(QStringLiteral("KB left)"))) << watch.text.toStdString();
    EXPECT_TRUE(watch.windowShownWithBox);
    ASSERT_EQ(responder.messages.size(), 1) << responder.messages.join('\n').toStdString();
    EXPECT_TRUE(responder.messages.first().startsWith(QStringLiteral("Save failed|")));
    EXPECT_TRUE(responder.messages.first().contains(QStringLiteral("given up while the window closed")))
        << responder.messages.first().toStdString();
    EXPECT_EQ(messagesWhenClosed, 1) << "a box after the window had gone";
    EXPECT_TRUE(errors.text().contains(QStringLiteral("gave up writing \"%1\"").arg(pipe))) << errors.text().toStdString();
    EXPECT_FALSE(window->isVisible());
}

// A shown window whose -o reader takes 2 KB/s, 5 MB printed, then closed:
// the close waits with its events going, in a box that says what is left;
// its button gives the rest up, said on stderr, and the window closes.
// What waits for the reader is bounded in memory.
TEST_F(SlowOutputReader, ClosingTheWindowWaitsVisiblyAndGivesUp)
{
    const QString& pipe = m_pipe;
    const StandardErrorFile errors(m_dir.filePath(QStringLiteral("stderr")));
    auto window = windowWritingOutputTo(pipe);
    // The heap, not the resident size: the sanitizers' allocator keeps what
    // was freed resident for a while.
    const qint64 before = kelvo::heapBytesInUse();
    const QString line = QString(99, QLatin1Char('p'));
    for (int i = 0; i < 50000; ++i)
        window->output(line, QvoOutputWidget::Normal);
    qint64 peak = kelvo::heapBytesInUse();

    ScriptedResponder responder;
    QString text;
    int boxes = 0;
    qint64 longestPause = 0;
    int turns = 0;
    QElapsedTimer closing;
    responder.dialogAnswer = [&](QDialog* dialog) {
        // Others (the start-up wizard) are turned down.
        auto* box = qobject_cast<QvoReaderWaitDialog*>(dialog);
        if (!box)
            return int(QDialog::Rejected);
        ++boxes;
        text = box->text();
        QElapsedTimer clock;
        clock.start();
        qint64 lastTurn = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            longestPause = qMax(longestPause, clock.elapsed() - lastTurn);
            lastTurn = clock.elapsed();
            peak = qMax<qint64>(peak, kelvo::heapBytesInUse());
            if (++turns == 10)
                box->giveUpButton()->click();
        });
        timer.start(100);
        return box->exec();
    };
    closing.start();
    window->close();
    const qint64 closeTime = closing.elapsed();

    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(text.contains(QStringLiteral("Waiting for the program reading \"%1\" (").arg(pipe)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("KB left)"))) << text.toStdString();
    EXPECT_GE(turns, 10);
    EXPECT_LT(longestPause, 1000);
    EXPECT_LT(closeTime, 10000);
    EXPECT_TRUE(errors.text().contains(QStringLiteral("Cannot write the Script Output file \"%1\": given up while "
                                                      "the window closed")
                                           .arg(pipe)))
        << errors.text().toStdString();
    EXPECT_LT(peak - before, 20 * 1024 * 1024) << before << " to " << peak;
}

// A script that prints faster than the -o reader of a shown window takes:
// past what the writer holds at most, the printing waits with the events
// going, and a close meanwhile waits in the box for that wait; giving up
// lets the printing go on without the file and the window closes.
TEST_F(SlowOutputReader, PrintingPastTheBoundWaitsAndACloseGivesItUp)
{
    const QString& pipe = m_pipe;
    auto window = windowWritingOutputTo(pipe);
    const qint64 before = kelvo::heapBytesInUse();
    qint64 peak = before;
    ScriptedResponder responder;
    bool printed = false;
    int printedLines = 0;
    const QString line = QString(99, QLatin1Char('p'));
    // 30 MB, printed from the event loop as a script prints.
    QTimer::singleShot(0, window.get(), [&] {
        for (; printedLines < 300000; ++printedLines)
            window->output(line, QvoOutputWidget::Normal);
        printed = true;
    });
    QString text;
    bool printingWhenBoxShown = false;
    int linesWhenBoxShown = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        peak = qMax<qint64>(peak, kelvo::heapBytesInUse());
        // The timer turns only while the printing waits, past the bound.
        if (!printed && window->isVisible() && !kelvo::shownWaitBox() && text.isEmpty())
            window->close();
        if (QvoReaderWaitDialog* box = kelvo::shownWaitBox(); box && text.isEmpty()) {
            text = box->text();
            printingWhenBoxShown = !printed;
            linesWhenBoxShown = printedLines;
            box->giveUpButton()->click();
        }
    });
    look.start(50);
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return printed && !window->isVisible(); }));
    look.stop();

    EXPECT_TRUE(printingWhenBoxShown);
    // 8 MiB and what the model had not handed on yet.
    EXPECT_GT(linesWhenBoxShown, 80000);
    EXPECT_LT(linesWhenBoxShown, 100000);
    EXPECT_TRUE(text.contains(QStringLiteral("Waiting for the program reading \"%1\" (").arg(pipe)))
        << text.toStdString();
    EXPECT_LT(peak - before, 20 * 1024 * 1024) << before << " to " << peak;
}

// Escape on the box, or the box's own close, keeps waiting: what is left
// is lost only at the user's Give up.
TEST(CloseWait, EscapeKeepsWaitingOnlyGiveUpGivesUp)
{
    int givenUp = 0;
    QvoReaderWaitDialog box([] { return QList<QvoReaderWaitInfo>{{QStringLiteral("/tmp/results.fifo"), 4096}}; },
                            [&givenUp] { ++givenUp; }, nullptr);
    box.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_Escape);
    box.close();
    kelvo::turnEvents();
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(givenUp, 0);
    EXPECT_TRUE(
        box.text().contains(QStringLiteral("Waiting for the program reading \"/tmp/results.fifo\" (4 KB left)")))
        << box.text().toStdString();

    box.giveUpButton()->click();
    EXPECT_EQ(givenUp, 1);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), int(QDialog::Rejected));
}
