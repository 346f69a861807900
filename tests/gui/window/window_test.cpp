/*
 * Drives a live main window through its public actions and widgets, and judges it mostly by its
 * trace, its models and the texts it shows. Dialogs are answered by a ScriptedResponder, which
 * returns prepared answers and keeps a record of requests, so no user is needed. The tests cover
 * the window's lifetime as the application's interface, logging from several threads, shortcuts,
 * language, timers, the trace dock and the place of the script debugger.
 */
#include "windowtestsupport.h"

#include "apptranslator.h"
#include "findtextdialog.h"
#include "qvoentrylimitdialog.h"
#include "qvooutputmodel.h"
#include "qvotabwidget.h"
#include "scriptedit.h"
#include "eventwait.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QMainWindow>
#include <QScriptEngineDebugger>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>

TEST(Window, IsTheApplicationInterfaceWhileItLives)
{
    {
        auto window = makeWindow();
        EXPECT_EQ(QvoApplicationInterface::instance(), window.get());
        EXPECT_EQ(QvoMainWindow::m_pMainWindow, window.get());
        EXPECT_EQ(window->mainWindow(), window.get());
        EXPECT_EQ(window->project(), nullptr);
        EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Brennic"));
        EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("OPC Unified Architecture Kelvo"));
        EXPECT_FALSE(QCoreApplication::organizationDomain().isEmpty());
    }
    // Both global pointers must be cleared when the window is destroyed, since code such as
    // qvoLog() may still be called afterwards.
    EXPECT_EQ(QvoApplicationInterface::instance(), nullptr);
    EXPECT_EQ(QvoMainWindow::m_pMainWindow, nullptr);
    // Nobody to log to: the entry is dropped.
    qvoLog(Error, QStringLiteral("after the window"), QStringLiteral("test"));
}

TEST(Window, LogEntriesReachTheTraceAsSourceAndMessage)
{
    auto window = makeWindow();
    qvoLog(Info, QStringLiteral("opened"), QStringLiteral("QvoWexProject::loadFromCurrentDir()"));
    window->log(Error, QStringLiteral("no source"), QString());
    // Function (20) lies below the default level Info (30), so this entry is missing from the
    // expected list.
    window->log(Function, QStringLiteral("too detailed"), QStringLiteral("x"));
    QThread* thread = QThread::create([] { qvoLog(Warning, QStringLiteral("from a stack thread"), QStringLiteral("UaServer")); });
    thread->start();
    // Waiting here fixes the order: the thread's entry has been logged before the trace is read,
    // and it comes last. A QThread must also have finished before it is deleted.
    thread->wait();
    delete thread;
    EXPECT_EQ(traceMessages(*window),
              (QStringList{"QvoWexProject::loadFromCurrentDir(): opened", ": no source", "UaServer: from a stack thread"}));
}

// Stack threads of connections a script left open log until the stack stops,
// after the window has gone: the window is taken down, its log last, while a
// thread logs all the time (an entry below the log's level still reaches it).
TEST(Window, ClosesWhileAStackThreadLogs)
{
    std::atomic<bool> stop{false};
    QThread* thread = QThread::create([&stop] {
        while (!stop.load())
            qvoLog(Function, QStringLiteral("from a stack thread"), QStringLiteral("UaSession_RequestComplete"));
    });
    thread->start();
    // The returned window is a temporary that is destroyed at the end of the statement, so each
    // round takes a window up and down while the thread logs.
    for (int i = 0; i < 10; ++i)
        makeWindow();
    // Set only after the last window has gone, so the thread also logs in the gaps when no window
    // exists.
    stop.store(true);
    thread->wait();
    delete thread;
}

TEST(Window, StatusCodeTextsAndStorageEngines)
{
    auto window = makeWindow();
    // The code follows the name as eight lower-case hex digits with leading zeros, as the Good
    // case shows.
    EXPECT_EQ(window->errorMessage(0x800A0000u), QStringLiteral("BadTimeout (0x800a0000)"));
    EXPECT_EQ(window->errorMessage(0x00000000u), QStringLiteral("Good (0x00000000)"));
    EXPECT_EQ(window->getStorageEngine(QStringLiteral("QArbelPlugin")), nullptr);
}

TEST(Window, CommandsWithoutTheirTargetsDoNothing)
{
    auto window = makeWindow();
    // Without a project there is no client trace to clear.
    window->m_pActClientTraceClear->setEnabled(true);
    window->m_pActClientTraceClear->trigger();
    // Without an editor tab there is no script to start.
    window->m_pActStartCurrent->setEnabled(true);
    window->m_pActStartCurrent->trigger();
    EXPECT_EQ(traceMessages(*window), QStringList());
}

TEST(Window, FindShortcutsWorkWhereverTheFocusIs)
{
    auto window = makeWindow();
    auto* editor = new ScriptEdit;
    editor->setPlainText(QStringLiteral("alpha beta"));
    window->tabWidget()->addTab(editor, QStringLiteral("script.js"));
    window->show();
    QApplication::setActiveWindow(window.get());
    // Shortcuts are delivered in the active window, so the key clicks below would be lost without
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTreeView* traceView = window->findChild<QDockWidget*>("Trace Dock Widget")->widget()->findChild<QTreeView*>();
    traceView->setFocus();
    QTest::keyClick(traceView, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window->findTextDialog()->isVisible());
    window->findTextDialog()->lineEdit()->setText(QStringLiteral("beta"));
    // The search text must outlive the hidden dialog: F3 takes "beta" from it and selects the
    // match in the editor, although the focus is in the trace view.
    window->findTextDialog()->hide();
    traceView->setFocus();
    QTest::keyClick(traceView, Qt::Key_F3);
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("beta"));
}

TEST(Window, ChoosingEnglishReloadsTheTranslationAndRetitles)
{
    // The current directory belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral(KELVO_BIN_DIR)));
    auto window = makeWindow();
    window->setWindowTitle(QStringLiteral("OPC Unified Architecture Kelvo - \"x.zel.xml\""));
    window->m_pActLangEnglish->trigger();
    EXPECT_FALSE(g_myappTranslator.isEmpty());
    // Choosing the language sets the plain title again, which drops the project name put there
    // above.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("UA Kelvo"));
    EXPECT_TRUE(window->m_pActLangEnglish->isChecked());
    EXPECT_EQ(window->m_pActNew->text(), QStringLiteral("&New Project..."));
    QDir::setCurrent(previous);
}

TEST(Window, TimersForTheStartupWizardAndTheAutomaticRun)
{
    const struct
    {
        const char* name;
        bool autorun;
        bool wizard;
    } cases[] = {
        {"interactive first start", false, true},
        {"automatic run", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectInfo info;
        info.autorun = c.autorun;
        ScriptedResponder responder;
        auto window = makeWindow(info);
        // The automatic run opens the project of the command line: none here.
        const QString autoRun = QStringLiteral("QvoMainWindow::loadProject(): Project file does not exist: \"\"");
        // Nothing has happened yet: both actions start from timers, which need the event loop to
        // turn.
        EXPECT_TRUE(traceMessages(*window).isEmpty());
        // Waits for either effect, so that the wrong timer firing also ends the wait and is then
        // reported by the checks below.
        EXPECT_TRUE(kelvo::waitTurningEvents([&] { return responder.dialogs == 1 || !traceMessages(*window).isEmpty(); }));
        QTest::qWait(1200); // a while for the other timer, which must not fire
        EXPECT_EQ(responder.dialogs, c.wizard ? 1 : 0);
        EXPECT_EQ(traceMessages(*window), c.wizard ? QStringList() : QStringList{autoRun});
    }
}

TEST(TraceDock, SaveAsAsksForAFile)
{
    QTemporaryDir dir;
    auto window = makeWindow();
    ScriptedResponder responder;
    window->log(Warning, QStringLiteral("saved"), QStringLiteral("test"));
    traceMessages(*window);

    // A null name is what a file dialog returns when the user cancels.
    responder.fileAnswer = QString();
    window->m_pActTraceSaveAs->trigger();
    ASSERT_EQ(responder.fileRequests.size(), 1);
    // A request is recorded as its kind, title, suggested path and filter, in that order.
    EXPECT_EQ(responder.fileRequests.at(0),
              (QStringList{QString::number(QvoDialogResponder::SaveFile), "Save trace as...",
                           QCoreApplication::applicationDirPath() + "/UaZelTrace.log", "Log files (*.log)"}));

    responder.fileAnswer = dir.filePath("trace.log");
    window->m_pActTraceSaveAs->trigger();
    QFile file(responder.fileAnswer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Only the end of the line is compared, so whatever stands before the level does not matter.
    // Text mode turns the platform's line ends into a plain newline.
    EXPECT_TRUE(QString::fromLocal8Bit(file.readAll()).endsWith(QStringLiteral("  Warning - test: saved\n")));

    window->m_pActTraceClear->trigger();
    EXPECT_EQ(window->logModel()->rowCount(), 0);
}

TEST(TraceDock, SettingsChangeLevelAndMaximumOnlyWhenAccepted)
{
    auto window = makeWindow();
    ScriptedResponder responder;
    QStringList levels;
    // Changes both fields and then rejects, so that the checks after the first trigger prove that
    // a cancelled dialog leaves the model alone. It runs a second time through the accepting
    // answer below, where the expected Info and 10000 also show that the rejected values were not
    // kept.
    responder.dialogAnswer = [&](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Trace Settings"));
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(dialog->parent(), nullptr);
        auto* level = dialog->findChild<QComboBox*>("level");
        auto* maximum = dialog->findChild<QSpinBox*>("maxEntries");
        // The list is filled anew for each dialog; without clearing, a second run would append the
        // levels again.
        levels.clear();
        for (int i = 0; i < level->count(); ++i)
            levels << level->itemText(i) + "=" + level->itemData(i).toString();
        EXPECT_EQ(level->currentText(), QStringLiteral("Info"));
        EXPECT_EQ(maximum->minimum(), 1);
        EXPECT_EQ(maximum->maximum(), 1000000);
        EXPECT_EQ(maximum->singleStep(), 10000);
        EXPECT_EQ(maximum->value(), 10000);
        level->setCurrentIndex(level->findText("Error"));
        maximum->setValue(2);
        return QDialog::Rejected;
    };
    window->m_pActTraceSettings->trigger();
    EXPECT_EQ(levels, (QStringList{"Error=100", "Warning=50", "Info=30", "Function=20", "Data=10", "Paranoid=1", "All=0"}));
    EXPECT_EQ(window->logModel()->level(), Info);
    EXPECT_EQ(window->logModel()->maxEntries(), 10000);

    // A copy is needed: the new answer calls the old one, and going through responder.dialogAnswer
    // instead would make it call itself without end.
    auto answer = responder.dialogAnswer;
    responder.dialogAnswer = [&](QDialog* dialog) {
        answer(dialog);
        return QDialog::Accepted;
    };
    window->m_pActTraceSettings->trigger();
    EXPECT_EQ(window->logModel()->level(), Error);
    EXPECT_EQ(window->logModel()->maxEntries(), 2);
    // Warning (50) is below the new level Error (100), so the entry does not reach the trace.
    window->log(Warning, QStringLiteral("now dropped"), QStringLiteral("test"));
    EXPECT_TRUE(traceMessages(*window).isEmpty());
}

// The Level column fits every level's name, not only those of the entries
// that first fitted the columns: a Warning after a start of Info lines
// reads whole, not "Wa...".
TEST(TraceDock, EveryLevelReadsWholeInTheLevelColumn)
{
    auto window = makeWindow();
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTreeView* view = nullptr;
    for (QTreeView* candidate : window->findChildren<QTreeView*>()) {
        // The window has several tree views; the one that shows the log model is the trace.
        if (candidate->model() == window->logModel())
            view = candidate;
    }
    ASSERT_NE(view, nullptr);
    window->log(Info, QStringLiteral("started"), QStringLiteral("test"));
    traceMessages(*window);

    // Opens the log to all levels first; at the default Info, the entries from Paranoid to
    // Function would be dropped and their names never measured.
    window->logModel()->setLevel(All);
    for (const QvoLogLevel level : {All, Paranoid, Data, Function, Info, Warning, Error})
        window->log(level, QStringLiteral("entry"), QStringLiteral("test"));
    traceMessages(*window);
    // What the widest cell of the column needs, as the view measures it.
    const int needed = static_cast<QAbstractItemView*>(view)->sizeHintForColumn(1);
    // The cast above is needed because QTreeView makes sizeHintForColumn() protected, while the
    // base class has it public.
    EXPECT_GE(view->columnWidth(1), needed);
}

// A message wider than its column reads whole in the row's tool tip.
TEST(TraceDock, ARowsToolTipHoldsItsWholeMessage)
{
    auto window = makeWindow();
    const QString message = QStringLiteral("The hook for GetEndpointsResponse (429) failed at "
                                           "/p/maintree/Discovery/Test Cases/002.js:7, so the client gets the response "
                                           "unchanged: Error: no endpoints");
    window->log(Error, message, QStringLiteral("UaServer::callHookFunction"));
    ASSERT_EQ(traceMessages(*window).size(), 1);
    QvoLogModel* model = window->logModel();
    EXPECT_EQ(model->index(0, 2).data(Qt::ToolTipRole).toString(), "UaServer::callHookFunction: " + message);
    // Column 0 offers no tool tip, which a model expresses with an invalid variant.
    EXPECT_FALSE(model->index(0, 0).data(Qt::ToolTipRole).isValid());
}

// The debugger's window opens large, but below the main window's tool bars:
// Stop stays in reach while a script waits in the debugger.
TEST(Window, TheDebuggerOpensBelowTheRunControls)
{
    auto window = makeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QWidget* stop = nullptr;
    for (QToolBar* bar : window->findChildren<QToolBar*>()) {
        // widgetForAction() returns null for a tool bar that does not hold the action, so only the
        // bar with Stop sets the pointer.
        if (QWidget* button = bar->widgetForAction(window->m_pActStopRun))
            stop = button;
    }
    ASSERT_NE(stop, nullptr);
    // The debugger is a window of its own, so the button's position is converted to screen
    // coordinates before the two are compared.
    const QRect stopOnScreen(stop->mapToGlobal(QPoint(0, 0)), stop->size());
    window->initializeScriptEngine();
    QMainWindow* debugger = window->scriptDebugger()->standardWindow();
    // The frame geometry includes the title bar, which could cover the button even when the
    // content does not.
    EXPECT_FALSE(debugger->frameGeometry().intersects(stopOnScreen))
        << debugger->frameGeometry().top() << " " << stopOnScreen.bottom();
    // A tiny window would pass the check above as well, so the width is checked too.
    EXPECT_GT(debugger->width(), 640);
    window->cleanupScriptEngine();
}
