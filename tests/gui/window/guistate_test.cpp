/*
 * Drives the main window through its GUI states and run states and checks what follows from each:
 * which actions are enabled, how the docks are laid out, and when the client-test proxy server
 * lives and dies. State changes go through the window's slot by name, and the lock tests read the
 * result back as a string with one character per action. The proxy tests install a factory whose
 * fake server writes its life into a journal owned by the test. That journal and the factory scope
 * are declared before the window, so both are still there while the window is torn down.
 */
#include "windowtestsupport.h"
#include "eventwait.h"

#include <QAtomicInt>
#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace
{
using GuiState = QvoMainWindow::GuiState;

// Calls the slot by its name through the meta-object, so the argument type must be spelled just as
// the slot declares it. A failed ASSERT leaves only this helper: the calling test runs on with the
// old state.
void changeGuiState(QvoMainWindow& window, GuiState state)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "sltChangeGuiState", Q_ARG(QvoMainWindow::GuiState, state)));
}

// The actions the lock table governs, "R" standing for the Recent Projects menu.
const char* const s_locked[] = {"m_pActRunToFirstError", "m_pActStartDebugRun",  "m_pActStartCurrent",
                                "m_pActStartCurrentDebug", "m_pActResultsClear", "m_pActProjectProperties",
                                "m_pActStopRun",          "m_pActNew",           "m_pActOpen",
                                "m_pActSave",             "m_pActSaveAll",       "m_pActImport",
                                "m_pActExport",           "m_pActSaveSelection", "m_pActLoadSelection",
                                "R"};

// One character per governed action: 1 on, 0 off.
QString lockState(QvoMainWindow& window)
{
    // The position in the string is the index in s_locked, so reordering the table changes the
    // meaning of the expected strings. For example "0000001000000000" has its 1 at index 6,
    // m_pActStopRun. Actions are found by object name, and a name that is not found would be a
    // null dereference here.
    QString state;
    for (const char* name : s_locked) {
        const bool enabled = QLatin1String(name) == QLatin1String("R")
                                 ? window.m_pMenuRecentProjects->isEnabled()
                                 : window.findChild<QAction*>(QLatin1String(name))->isEnabled();
        state += enabled ? QLatin1Char('1') : QLatin1Char('0');
    }
    return state;
}

// Gives the governed actions a known start value, so that a later lockState() tells an action that
// was switched from one that was left alone.
void setAllGoverned(QvoMainWindow& window, bool enabled)
{
    for (const char* name : s_locked) {
        if (QLatin1String(name) == QLatin1String("R"))
            window.m_pMenuRecentProjects->setEnabled(enabled);
        else
            window.findChild<QAction*>(QLatin1String(name))->setEnabled(enabled);
    }
}

// Stands in for the client-test proxy server: a stack thread that logs until
// it is shut down.
class FakeProxyServer : public QvoProxyServerControl
{
public:
    // Both pointers are borrowed and must outlive the server. The journal is written again in the
    // destructor.
    explicit FakeProxyServer(QvoMainWindow* window, QStringList* journal) : m_pWindow(window), m_pJournal(journal)
    {
        *m_pJournal << QStringLiteral("created");
    }
    ~FakeProxyServer() override { *m_pJournal << QStringLiteral("deleted"); }
    void startup() override
    {
        *m_pJournal << QStringLiteral("startup");
        m_pThread = QThread::create([this] {
            // The body runs before the flag is tested, so at least one message is logged even when
            // shutdown() follows startup() at once. ProxyServer tests rely on finding that
            // message.
            do {
                qvoLog(Info, QStringLiteral("request forwarded"), QStringLiteral("UaServer"));
                QThread::msleep(1);
            } while (!m_stop.loadAcquire());
        });
        m_pThread->start();
    }
    void shutdown() override
    {
        // Still able to log while it stops.
        const bool canLog = m_pWindow->logModel() && QvoApplicationInterface::instance() == m_pWindow
                            && QvoMainWindow::m_pMainWindow == m_pWindow;
        *m_pJournal << (canLog ? QStringLiteral("shutdown with log") : QStringLiteral("shutdown without log"));
        // The flag has to be set before the wait, or the loop would never end. The wait has to
        // finish before the delete, because a QThread must not be destroyed while it runs.
        m_stop.storeRelease(1);
        m_pThread->wait();
        delete m_pThread;
        m_pThread = nullptr;
    }
    void addHook(quint32, const QScriptValue&) override {}
    void removeHook(quint32) override {}
    void clearAllHooks() override {}
    void setTraceEnabled(bool) override {}

private:
    QvoMainWindow* m_pWindow;
    QStringList* m_pJournal;
    // Owned from startup() to shutdown(), null outside that time.
    QThread* m_pThread = nullptr;
    // Set once and not reset, so one object serves a single start and stop.
    QAtomicInt m_stop;
};

// Installs the fake for the life of the scope and puts null back at its end, so that a later test
// without a scope sees a window with no factory.
struct ProxyServerFactoryScope
{
    explicit ProxyServerFactoryScope(QStringList* journal)
    {
        QvoMainWindow::setProxyServerFactory(
            [journal](QvoMainWindow* window) { return new FakeProxyServer(window, journal); });
    }
    ~ProxyServerFactoryScope() { QvoMainWindow::setProxyServerFactory(nullptr); }
};
} // namespace

TEST(GuiLock, ActionsFollowTheGuiAndRunStates)
{
    auto window = makeWindow();
    //                                    order of s_locked
    EXPECT_EQ(lockState(*window), QStringLiteral("0000000110010001"));

    // Running a case from all on and again from all off shows which actions the update leaves as
    // they were. With no project, indexes 7 to 11 (New to Import) are 1 in the first row and 0 in
    // the second, so they are untouched, while R is switched on both times. In an idle client test
    // the same holds for the last three: 000 from all off, 111 from all on.
    const struct
    {
        const char* name;
        GuiState guiState;
        int runState;
        bool allBefore; // governed actions all on (true) or off before the update
        const char* expected;
    } cases[] = {
        {"no project, from all on", GuiState::GuiNoProject, 1, true, "0000000111110001"},
        {"no project, from all off", GuiState::GuiNoProject, 1, false, "0000000000000001"},
        {"server test idle", GuiState::GuiServerTest, 1, false, "1111110111111111"},
        {"server test, run to first error", GuiState::GuiServerTest, 2, true, "0000001000000000"},
        {"server test, debug run", GuiState::GuiServerTest, 3, true, "0000001000000000"},
        {"server test, current script", GuiState::GuiServerTest, 4, true, "0000001000000000"},
        {"server test, current script in debugger", GuiState::GuiServerTest, 5, true, "0000001000000000"},
        {"client test idle, from all off", GuiState::GuiClientTest, 1, false, "0010110111111000"},
        {"client test idle, from all on", GuiState::GuiClientTest, 1, true, "0010110111111111"},
        {"client test with a run, as in server test", GuiState::GuiClientTest, 4, true, "0000001000000000"},
        {"server test, unknown run state changes nothing", GuiState::GuiServerTest, 9, true, "1111111111111111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        changeGuiState(*window, c.guiState);
        // Done after the state change, which sets actions itself, and before setRunState(), so
        // that the string compared below comes from the run state update alone.
        setAllGoverned(*window, c.allBefore);
        window->setRunState(c.runState);
        EXPECT_EQ(window->guiState(), c.guiState);
        EXPECT_EQ(window->runState(), c.runState);
        EXPECT_EQ(lockState(*window), QLatin1String(c.expected));
    }
}

TEST(GuiLock, AfterARunEverythingReturnsToTheIdleColumn)
{
    auto window = makeWindow();
    changeGuiState(*window, GuiState::GuiServerTest);
    // Recorded rather than spelled out: the test asks for a return to the same column, whatever
    // that column holds.
    const QString idle = lockState(*window);
    window->setRunState(QvoMainWindow::RunDebug);
    EXPECT_TRUE(window->m_pActStopRun->isEnabled());
    EXPECT_FALSE(window->m_pActOpen->isEnabled());
    window->setRunState(QvoMainWindow::RunIdle);
    EXPECT_EQ(lockState(*window), idle);
    EXPECT_FALSE(window->m_pActStopRun->isEnabled());
}

TEST(GuiLayout, EachModeBuildsItsLayoutOnceAndKeepsIt)
{
    auto window = makeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // isHidden() is used on these docks because it reports a dock's own hidden state, where
    // isVisible() would also depend on its parents.
    auto dock = [&](const char* name) { return window->findChild<QDockWidget*>(QLatin1String(name)); };

    changeGuiState(*window, GuiState::GuiServerTest);
    EXPECT_TRUE(dock("Client Trace Dock Widget")->isHidden());
    EXPECT_FALSE(dock("Object Dock Widget")->isHidden());
    EXPECT_FALSE(dock("Object Properties Dock Widget")->isHidden());
    // The user rearranges the server-test layout.
    dock("Help Dock Widget")->hide();
    // Together with the hidden Help dock this is the mark by which the layout is recognised when
    // server test comes back.
    window->addDockWidget(Qt::LeftDockWidgetArea, dock("Trace Dock Widget"));

    changeGuiState(*window, GuiState::GuiClientTest);
    EXPECT_TRUE(dock("Object Dock Widget")->isHidden());
    EXPECT_TRUE(dock("Object Properties Dock Widget")->isHidden());
    EXPECT_FALSE(dock("Client Trace Dock Widget")->isHidden());
    EXPECT_EQ(window->dockWidgetArea(dock("Client Trace Dock Widget")), Qt::TopDockWidgetArea);
    dock("Debug Output Dock Widget")->hide();

    changeGuiState(*window, GuiState::GuiServerTest);
    EXPECT_TRUE(dock("Help Dock Widget")->isHidden());
    EXPECT_EQ(window->dockWidgetArea(dock("Trace Dock Widget")), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(dock("Client Trace Dock Widget")->isHidden());
    // Hiding this dock in client test must not reach the server-test layout.
    EXPECT_FALSE(dock("Debug Output Dock Widget")->isHidden());

    changeGuiState(*window, GuiState::GuiClientTest);
    EXPECT_TRUE(dock("Debug Output Dock Widget")->isHidden());
    EXPECT_EQ(window->dockWidgetArea(dock("Client Trace Dock Widget")), Qt::TopDockWidgetArea);
    // Built from the server-test layout on the first entry.
    EXPECT_EQ(window->dockWidgetArea(dock("Trace Dock Widget")), Qt::LeftDockWidgetArea);
}

// The first client-test layout puts the trace above the editor and the
// results below it: the editor keeps at least a third of the height.
TEST(GuiLayout, TheFirstClientTestLayoutLeavesTheEditorAThird)
{
    for (const QSize size : {QSize(1600, 1000), QSize(1280, 800)}) {
        auto window = makeWindow();
        // A maximized window would not keep the size asked for in the next line.
        window->setWindowState(Qt::WindowNoState);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        changeGuiState(*window, GuiState::GuiClientTest);
        QCoreApplication::processEvents();
        // Multiplying avoids the rounding of a division: for a height of 1000 the editor needs 334
        // pixels, since 333 * 3 is 999.
        EXPECT_GE(window->centralWidget()->height() * 3, size.height()) << size.height();
        EXPECT_GE(window->findChild<QDockWidget*>("Client Trace Dock Widget")->height(), 160);
    }
}

TEST(ProxyServer, ExistsExactlyInClientTestState)
{
    QStringList journal;
    ProxyServerFactoryScope factory(&journal);
    auto window = makeWindow();

    changeGuiState(*window, GuiState::GuiServerTest);
    EXPECT_TRUE(journal.isEmpty());
    changeGuiState(*window, GuiState::GuiClientTest);
    EXPECT_EQ(journal, (QStringList{"created", "startup"}));
    // Another client-test project: the old server goes, a new one starts.
    journal.clear();
    // Entering the state it is already in still replaces the server, and the old one is gone
    // before the new one is created.
    changeGuiState(*window, GuiState::GuiClientTest);
    EXPECT_EQ(journal, (QStringList{"shutdown with log", "deleted", "created", "startup"}));
    journal.clear();
    changeGuiState(*window, GuiState::GuiNoProject);
    EXPECT_EQ(journal, (QStringList{"shutdown with log", "deleted"}));
    EXPECT_TRUE(traceMessages(*window).contains(QStringLiteral("UaServer: request forwarded")));
}

TEST(ProxyServer, StopsBeforeTheLogGoesAtTearDown)
{
    QStringList journal;
    ProxyServerFactoryScope factory(&journal);
    auto window = makeWindow();
    changeGuiState(*window, GuiState::GuiClientTest);
    // The server's thread is logging when the window goes.
    EXPECT_TRUE(kelvo::waitTurningEvents(
        [&] { return traceMessages(*window).contains(QStringLiteral("UaServer: request forwarded")); }));
    // The journal entry "shutdown with log" shows that the log model and both static window
    // pointers were still set while the server stopped. They are null only after that.
    window.reset();
    EXPECT_EQ(journal, (QStringList{"created", "startup", "shutdown with log", "deleted"}));
    EXPECT_EQ(QvoApplicationInterface::instance(), nullptr);
    EXPECT_EQ(QvoMainWindow::m_pMainWindow, nullptr);
}

TEST(ProxyServer, WithoutOneClientTestSaysSo)
{
    // No factory scope here, so the window has nothing to create a server with and says so in the
    // Trace.
    auto window = makeWindow();
    changeGuiState(*window, GuiState::GuiClientTest);
    EXPECT_TRUE(traceMessages(*window).contains(
        QStringLiteral("QvoMainWindow::sltChangeGuiState(): client-test proxy server: not available yet")));
}
