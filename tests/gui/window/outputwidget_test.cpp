/*
 * Tests the widget that shows script output, from the line handed to addEntry() to the view, the
 * clipboard and an optional output file. New lines wait in the model until flushPending() or the
 * event loop moves them into rows, so the tests flush or turn events before they look. The maximum
 * number of lines and a limit in bytes trim the view, while the file gets lines the view has
 * already dropped. The pipe tests put a reader thread on a named pipe and steer it with atomic
 * flags, to see what the widget does when its reader stalls.
 */
#include "qvodialogs.h"
#include "qvooutputmodel.h"
#include "qvooutputwidget.h"
#include "windowtestsupport.h"
#include "eventwait.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
void addLines(QvoOutputWidget& widget, int count, const QString& prefix = QStringLiteral("line"))
{
    for (int i = 0; i < count; ++i)
        widget.addEntry(QStringLiteral("%1 %2").arg(prefix).arg(i), QvoOutputWidget::Normal);
    widget.model()->flushPending();
}

// An open popup menu is a top-level window of its own and not found among the widget's children.
// The visibility test passes over menus that are closed but not yet deleted.
QMenu* openMenu()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
            return menu;
    }
    return nullptr;
}
} // namespace

TEST(OutputWidget, ToolBarAndDefaults)
{
    QvoOutputWidget widget(nullptr);
    EXPECT_EQ(widget.maxEntries(), 5000);
    EXPECT_EQ(widget.clearAction()->text(), QStringLiteral("Clear"));
    EXPECT_EQ(widget.settingsAction()->text(), QStringLiteral("Settings"));
    EXPECT_EQ(widget.autoScrollAction()->text(), QStringLiteral("Auto Scroll"));
    EXPECT_EQ(widget.copyAction()->text(), QStringLiteral("Copy"));
    EXPECT_TRUE(widget.autoScrollAction()->isChecked());
    for (QAction* action : {widget.clearAction(), widget.settingsAction(), widget.autoScrollAction(), widget.copyAction()})
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    EXPECT_TRUE(widget.view()->isHeaderHidden());
    EXPECT_EQ(widget.view()->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST(OutputWidget, ClearEmptiesTheViewAtOnce)
{
    QvoOutputWidget widget(nullptr);
    addLines(widget, 3);
    // Not flushed, so it is still waiting when Clear is triggered. The view is empty at once, yet
    // this line is not lost: the next flush makes it the single row.
    widget.addEntry("pending", QvoOutputWidget::Normal);
    widget.clearAction()->trigger();
    EXPECT_EQ(widget.model()->rowCount(), 0);
    widget.model()->flushPending();
    EXPECT_EQ(widget.model()->rowCount(), 1);
}

TEST(OutputWidget, CopyTakesTheSelectedLinesInSelectionOrder)
{
    QvoOutputWidget widget(nullptr);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    addLines(widget, 4);
    // A known text shows that Copy with nothing selected replaces the clipboard by an empty string
    // instead of leaving it alone.
    QApplication::clipboard()->setText("before");
    widget.copyAction()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QString());

    QItemSelectionModel* selection = widget.view()->selectionModel();
    // Row 2 is selected before row 0, and the copied text keeps that order instead of the order of
    // the rows. Each line ends with a newline, the last one included.
    selection->select(widget.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(widget.model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    widget.copyAction()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line 2\nline 0\n"));

    selection->select(widget.model()->index(3, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The standard copy key sent to the view has to give the same result as the action.
    QTest::keySequence(widget.view(), QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line 3\n"));
}

TEST(OutputWidget, ContextMenuOnlyOnALine)
{
    QvoOutputWidget widget(nullptr);
    widget.resize(400, 300);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    addLines(widget, 1);
    QTreeView* view = widget.view();

    // Five pixels above the lower edge of the view, well below its single row, so the point hits
    // no line.
    emit view->customContextMenuRequested(QPoint(5, view->viewport()->height() - 5));
    EXPECT_EQ(openMenu(), nullptr);

    emit view->customContextMenuRequested(view->visualRect(widget.model()->index(0, 0)).center());
    // The signal has returned and the menu is still open, so it is shown without blocking. With a
    // blocking menu the test would hang in the emit above.
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().at(0), widget.copyAction());
    // An open menu would otherwise stay behind and be found by a later openMenu().
    menu->close();
}

TEST(OutputWidget, AutoScrollFollowsNewLinesOnlyWhenChecked)
{
    QvoOutputWidget widget(nullptr);
    widget.resize(300, 150);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QScrollBar* bar = widget.view()->verticalScrollBar();

    // The view lays the rows out and scrolls in the event loop.
    addLines(widget, 50);
    // Waits for a range above zero as well, since before the layout value and maximum are both 0
    // and would already count as being at the end.
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    widget.autoScrollAction()->trigger();
    EXPECT_FALSE(widget.autoScrollAction()->isChecked());
    bar->setValue(0);
    // The range before the new lines. Once the maximum has grown past it, the view has laid them
    // out, and a wrong scroll would have had its chance.
    const int shorter = bar->maximum();
    addLines(widget, 50, "more");
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return bar->maximum() > shorter; }));
    QTest::qWait(50); // a while for a scroll that must not come
    EXPECT_EQ(bar->value(), 0);

    widget.autoScrollAction()->trigger();
    // Switching the action back on is followed by a new line, and the check is that the view is at
    // its end after that line arrives.
    addLines(widget, 1, "last");
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return bar->value() == bar->maximum() && bar->maximum() > 0; }));
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(OutputWidget, SettingsLowerTheMaximumWithinABatch)
{
    QvoOutputWidget widget(nullptr);
    addLines(widget, 10);
    ScriptedResponder responder;
    // Runs while the dialog is open, in the place of the user, and its return value is how the
    // dialog closes.
    responder.dialogAnswer = [](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Output Settings"));
        auto* maximum = dialog->findChild<QSpinBox*>("maxEntries");
        EXPECT_EQ(maximum->minimum(), 1);
        EXPECT_EQ(maximum->maximum(), 100000);
        EXPECT_EQ(maximum->value(), 5000);
        EXPECT_EQ(maximum->whatsThis(),
                  QStringLiteral("Maximum number of output entries to keep.\nValue between 1 and 1'000'000."));
        // The spin box clamps what it is given: 0 becomes 1 and 100001 becomes 100000. The 3 set
        // last is the value that is accepted.
        maximum->setValue(0);
        EXPECT_EQ(maximum->value(), 1);
        maximum->setValue(100001);
        EXPECT_EQ(maximum->value(), 100000);
        maximum->setValue(3);
        return QDialog::Accepted;
    };
    widget.settingsAction()->trigger();
    EXPECT_EQ(responder.dialogs, 1);
    EXPECT_EQ(widget.maxEntries(), 3);
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return widget.model()->rowCount() == 3; }));
    EXPECT_EQ(widget.model()->index(0, 0).data().toString(), QStringLiteral("line 7"));
}

TEST(OutputWidget, TheFileReceivesTheLastLinesWhenTheWidgetCloses)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("script-output.txt");
    {
        // The inner scope destroys the widget before the file is read. The last two lines are
        // never flushed by the test, so it is the closing widget that has to write them.
        QvoOutputWidget widget(path, nullptr);
        // Room for one line in the view, and a clear() further down: neither may take a line away
        // from the file.
        widget.setMaxEntries(1);
        widget.addEntry("first", QvoOutputWidget::Normal);
        widget.model()->flushPending();
        widget.clear();
        widget.addEntry("second", QvoOutputWidget::Warning);
        widget.addEntry("third", QvoOutputWidget::Error);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("first\nsecond\nthird\n"));
}

TEST(OutputWidget, TheWindowWritesScriptOutputToTheCommandLineFile)
{
    QTemporaryDir dir;
    ApplicationCfg cfg;
    cfg.scriptOutput = true;
    cfg.scriptOutputPath = dir.filePath("run.txt");
    {
        // The window has to be gone before the file is opened, as its destruction completes the
        // output.
        auto window = makeWindow(ProjectInfo(), cfg);
        window->output("a warning", QvoOutputWidget::Warning);
        window->output("an error", QvoOutputWidget::Error);
    }
    QFile file(cfg.scriptOutputPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("a warning\nan error\n"));
}

// A shown window whose -o file is a named pipe its reader does not read
// for now: the lines the scripts print (150 KB, more than a pipe holds)
// leave the window's thread at once, and when the reader reads again every
// line arrives. A reader that takes nothing for the time the window's
// settings give it fails the output, naming the file, in the Trace and in
// one line on stderr. Should the window wait in the write, the reader reads
// after the deadline so that the test ends.
TEST(OutputWidget, AShownWindowNeverWaitsForTheReaderOfItsOutputPipe)
{
    // 1500 lines of 97 fixed characters make 145,500 bytes, and the line numbers add 4,890 digits:
    // 150,390 bytes in all.
    QByteArray expected;
    for (int i = 0; i < 1500; ++i)
        expected += QStringLiteral("line %1 %2\n").arg(i).arg(QString(90, QLatin1Char('x'))).toLatin1();
    for (const bool resumes : {true, false}) {
        SCOPED_TRACE(resumes ? "the reader reads again" : "the reader takes nothing");
        // The 2000 milliseconds set here are the "2 s" in the failure text expected below, so the
        // two must be changed together.
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
                  QStringLiteral("OPC Unified Architecture Kelvo"))
            .setValue(QStringLiteral("MainWindow/StalledReaderWait"), 2000);
        QTemporaryDir dir;
        const QString pipe = dir.filePath("pipe");
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << std::strerror(errno);
        // Opened before the window exists. With O_NONBLOCK the open returns although nobody writes
        // yet, and a writer that opens the pipe later finds a reader present.
        const int readEnd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(readEnd, 0) << std::strerror(errno);
        std::atomic<bool> flushed{false};
        std::atomic<bool> readerWaited{true};
        std::atomic<bool> readerDone{false};
        // Filled by the reader thread without a lock, so the test looks at it only after the join.
        QByteArray got;
        std::thread reader([&] {
            // A false result means that the time ran out before the window had finished its flush:
            // it is stuck in a write. The reader then goes on to read in either case, which frees
            // the window and lets the test report the failure.
            if (!kelvo::waitUntil([&] { return flushed.load(); }))
                readerWaited = false;
            // Leaves without reading a byte. The read end stays open, so the writer meets a full
            // pipe and not a broken one.
            if (!resumes && readerWaited)
                return;
            kelvo::waitUntil([&] {
                char buffer[4096];
                ssize_t size = 0;
                // A read of -1 means that the pipe is empty for now, and the wait tries again. A 0
                // means that no writer has it open any more, so nothing further can come.
                while ((size = ::read(readEnd, buffer, sizeof buffer)) > 0)
                    got.append(buffer, int(size));
                return got.size() >= expected.size() || size == 0;
            });
            readerDone = true;
        });
        // Set up before the window, so that what the window prints to stderr during the test is in
        // the file.
        const StandardErrorFile errors(dir.filePath("stderr"));
        ApplicationCfg cfg;
        cfg.scriptOutput = true;
        cfg.scriptOutputPath = pipe;
        {
            auto window = makeWindow(ProjectInfo(), cfg);
            QvoOutputWidget* output = window->outputWidget();
            for (const QByteArray& line : expected.split('\n')) {
                // The text ends with a newline, so split() yields an empty last part that is not a
                // line.
                if (!line.isEmpty())
                    output->addEntry(QString::fromLatin1(line), QvoOutputWidget::Normal);
            }
            output->model()->flushPending();
            // Reached only when the flush has returned. This flag is how the reader learns that
            // the window did not block.
            flushed = true;
            const QString failure = QStringLiteral("Cannot write the Script Output file \"%1\": the program reading it "
                                                   "took nothing for 2 s")
                                        .arg(pipe);
            if (resumes) {
                // The window's events turn meanwhile, as in the program: the
                // last lines follow the others a moment later.
                EXPECT_TRUE(kelvo::waitTurningEvents([&] { return readerDone.load(); }, std::chrono::seconds(30)));
                reader.join();
            } else {
                // The failure appears some time after the flush, so the events have to turn until
                // the Trace holds it.
                EXPECT_TRUE(kelvo::waitTurningEvents([&] { return traceMessages(*window).join('\n').contains(failure); }))
                    << traceMessages(*window).join('\n').toStdString();
                reader.join();
            }
            EXPECT_TRUE(readerWaited) << "the window waited in the write";
            if (!resumes)
                EXPECT_EQ(errors.text().count(failure), 1) << errors.text().toStdString();
        }
        ::close(readEnd);
        if (resumes)
            EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size() << " bytes";
    }
}

// A line wider than the view wraps onto more rows of text instead of running
// out of the dock.
TEST(OutputWidget, LongLinesWrapToTheViewsWidth)
{
    QvoOutputWidget widget(nullptr);
    widget.resize(400, 300);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    widget.addEntry("short", QvoOutputWidget::Normal);
    widget.addEntry(QStringLiteral("The hook for GetEndpointsResponse (429) failed at "
                                   "/home/user/project/maintree/Discovery/Test Cases/002.js:7, so the client gets "
                                   "the response unchanged: Error: no endpoints"),
                    QvoOutputWidget::Error);
    widget.model()->flushPending();
    QCoreApplication::processEvents();
    QTreeView* view = widget.view();
    const QRect shortRow = view->visualRect(widget.model()->index(0, 0));
    const QRect longRow = view->visualRect(widget.model()->index(1, 0));
    // Two rows of text with 2 pixels to spare: if the short row is 17 pixels high, the long one
    // must have at least 32.
    EXPECT_GE(longRow.height(), 2 * shortRow.height() - 2) << "the long line takes several lines";
    EXPECT_LE(longRow.right(), view->viewport()->width()) << "and no wider than the view";
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
}

// Lines beyond the maximum go, oldest first, and the tool bar says how many.
TEST(OutputWidget, SaysWhenLinesAreDropped)
{
    QvoOutputWidget widget(nullptr);
    widget.setMaxEntries(10);
    addLines(widget, 10);
    EXPECT_TRUE(widget.droppedText().isEmpty());
    addLines(widget, 4, "more");
    // 14 lines were added and 10 fit, so 4 went.
    EXPECT_EQ(widget.droppedText(), "4 earlier lines dropped: the last 10 are kept");
    addLines(widget, 25, "again");
    EXPECT_EQ(widget.droppedText(), "29 earlier lines dropped: the last 10 are kept");
    EXPECT_EQ(widget.model()->index(0, 0).data().toString(), "again 15");
    widget.clear();
    // clear() also sets the count of dropped lines back.
    EXPECT_TRUE(widget.droppedText().isEmpty());
}

// Long lines: what the view keeps stays within its bytes whatever their
// number, and the tool bar says how many went and how many stay.
TEST(OutputWidget, LongLinesAreKeptWithinTheBytesOfTheView)
{
    QvoOutputWidget widget(nullptr);
    // Above the 3000 lines added, so the number of lines cannot be what trims the view here. At
    // two bytes a character the lines come to about 49 million bytes, and the byte limit has to
    // act.
    widget.setMaxEntries(10000);
    const QString longLine(8192, QLatin1Char('x'));
    const int added = 3000;
    for (int i = 0; i < added; ++i)
        widget.addEntry(longLine + QString::number(i), QvoOutputWidget::Normal);
    widget.model()->flushPending();

    const int kept = widget.model()->rowCount();
    qint64 bytes = 0;
    // Works out the cost of the kept rows from outside: the size of the entry plus two bytes for
    // each character of its text.
    for (int row = 0; row < kept; ++row)
        bytes += qint64(sizeof(QvoOutputEntry)) + 2 * widget.model()->index(row, 0).data().toString().size();
    EXPECT_LE(bytes, QvoOutputModel::MaxBytes);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, added);
    // The newest line is kept, so the trimming took from the old end.
    EXPECT_EQ(widget.model()->index(kept - 1, 0).data().toString(), longLine + QString::number(added - 1));
    EXPECT_EQ(widget.droppedText(),
              QStringLiteral("%1 earlier lines dropped: the last %2 are kept").arg(added - kept).arg(kept));
}

// A -o reader that takes nothing while another thread writes more than the
// most held: each run in which lines are left out is told so once, in its
// own Warning, however many runs the window does.
TEST(OutputWidget, EachRunThatLeavesLinesOutIsToldSo)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << std::strerror(errno);
    const int readEnd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0) << std::strerror(errno);
    std::atomic<bool> reading{false};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        // Keeps the pipe open but unread until the test sets one of the flags. The long limit only
        // stops the thread from waiting for ever.
        kelvo::waitUntil([&] { return reading.load() || done.load(); }, std::chrono::minutes(5));
        char buffer[65536];
        while (!done) {
            // Nothing to read, or no writer left, both end up here. The short sleep keeps the loop
            // from spinning until done is set.
            if (::read(readEnd, buffer, sizeof buffer) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    {
        QvoOutputWidget widget(pipe, nullptr);
        // Declared after the widget, so it is destroyed before the widget it listens to.
        QSignalSpy told(&widget, &QvoOutputWidget::sigIncomplete);
        // A thread that serves peers, past the 8 MiB held for the reader.
        const auto peerSays = [&widget](int lines) {
            // The lines come from a thread that is not the widget's, but the join makes the call
            // return only when they have all been handed over.
            std::thread([&widget, lines] {
                const QString reason(4000, QLatin1Char('r'));
                for (int i = 0; i < lines; ++i)
                    widget.addEntry(QStringLiteral("Warning: peer %1: %2").arg(i).arg(reason), QvoOutputWidget::Warning);
            }).join();
            // Delivers what the other thread posted to this one, so that told.count() can be read
            // right after the call without an event loop.
            QCoreApplication::sendPostedEvents();
        };
        widget.newRun();
        // 3000 lines of over 4000 characters are more than 12 million bytes, past the 8,388,608
        // that are held.
        peerSays(3000);
        EXPECT_EQ(told.count(), 1);
        // The reader has still taken nothing, so there is no room for these either, but the run
        // has had its warning.
        peerSays(10);
        EXPECT_EQ(told.count(), 1) << "once a run";
        widget.newRun();
        // Ten lines are enough this time because what is held is still at its limit from the first
        // run.
        peerSays(10);
        EXPECT_EQ(told.count(), 2) << "the second run is told as well";
        // Set inside the scope, before the widget is destroyed, so that the closing widget has a
        // reader for the lines it still holds.
        reading = true;
    }
    // Only after the widget is gone, as the reader must go on emptying the pipe while it closes.
    done = true;
    reader.join();
    ::close(readEnd);
}

// A line of megabytes: its row shows its beginning, so that laying the rows
// out costs what the view shows and not what was printed (rows of a 1 MB
// and a 2 MB line are alike), and Copy still takes the whole line.
TEST(OutputWidget, AVeryLongLineShowsItsBeginningAndCopiesWhole)
{
    QvoOutputWidget widget(nullptr);
    widget.resize(400, 300);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    const QString oneMegabyte = QString(1000000, QLatin1Char('a'));
    const QString twoMegabytes = QString(2000000, QLatin1Char('b'));
    widget.addEntry(oneMegabyte, QvoOutputWidget::Normal);
    widget.addEntry(twoMegabytes, QvoOutputWidget::Normal);
    widget.model()->flushPending();
    QTreeView* view = widget.view();
    const auto height = [&](int row) { return view->sizeHintForRow(row); };
    // The height is asked for in the event loop until the view has one, since the comparison below
    // would also hold for two rows without a height.
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return height(0) > 0; }));
    // The second line is twice as long. Equal heights mean that the row's size does not follow the
    // length of the text.
    EXPECT_EQ(height(0), height(1));
    EXPECT_LT(height(0), 1000000 / 10) << "a row of far less than one line of text per ten characters";

    view->selectionModel()->select(widget.model()->index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    widget.copyAction()->trigger();
    // The shortened display must not reach the clipboard: all two million characters are expected,
    // followed by the newline that Copy adds.
    EXPECT_EQ(QApplication::clipboard()->text(), twoMegabytes + QLatin1Char('\n'));
}
