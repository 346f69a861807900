// What a new user sees of the window and its dialogs: texts not cut, the
// code and the columns given room, the dock layout left at quit found again.
#include "projectopswindow.h"

#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "qvoresultview.h"
#include "qvostartupwizard.h"
#include "qvowexproject.h"
#include "eventwait.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QScriptEngineDebugger>
#include <QSettings>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace
{
QSettings applicationSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Brennic", "OPC Unified Architecture Kelvo");
}

// A window on screen at a size of its own, past the wait for its size.
void showAt(QvoMainWindow& window, const QSize& size)
{
    window.setWindowState(Qt::WindowNoState);
    window.resize(size);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
}

// A window shown at the size with the copy of the default server project open.
std::unique_ptr<QvoMainWindow> windowWithProject(const InstalledCopy& copy, const QSize& size)
{
    auto window = makeProjectWindow();
    showAt(*window, size);
    EXPECT_TRUE(window->loadProject(copy.info(), true));
    QCoreApplication::processEvents();
    return window;
}

// Each column at least as wide as its header asks, the header shown or not.
void expectColumnsShowTheirHeaders(QTreeView& view, const char* what)
{
    for (int column = 0; column < view.model()->columnCount(); ++column) {
        EXPECT_GE(view.columnWidth(column), view.header()->sectionSizeHint(column))
            << what << " column " << column << ": "
            << view.model()->headerData(column, Qt::Horizontal).toString().toStdString();
    }
}

// The dock of the tab group that is shown in the window.
QDockWidget* shownTab(QvoMainWindow& window, const char* name)
{
    auto* dock = window.findChild<QDockWidget*>(QLatin1String(name));
    for (QDockWidget* tab : QList<QDockWidget*>{dock} + window.tabifiedDockWidgets(dock)) {
        if (tab->isVisible() && window.rect().contains(tab->geometry()))
            return tab;
    }
    return nullptr;
}

// Where each dock on screen is; tabs behind others are not on screen.
QStringList dockGeometries(QvoMainWindow& window)
{
    QStringList geometries;
    for (QDockWidget* dock : window.findChildren<QDockWidget*>()) {
        const QRect r = dock->geometry();
        if (!dock->isVisible() || !window.rect().contains(r))
            continue;
        geometries << QStringLiteral("%1 %2,%3 %4x%5")
                          .arg(dock->objectName())
                          .arg(r.x())
                          .arg(r.y())
                          .arg(r.width())
                          .arg(r.height());
    }
    geometries.sort();
    return geometries;
}
} // namespace

TEST(WindowLayout, TheStartupWizardShowsItsWholeSubtitle)
{
    StartupInfo info;
    QvoStartupWizard wizard(info);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    QLabel* subtitle = nullptr;
    for (QLabel* label : wizard.findChildren<QLabel*>()) {
        if (label->text().endsWith("to create a new project."))
            subtitle = label;
    }
    ASSERT_NE(subtitle, nullptr);
    EXPECT_TRUE(subtitle->isVisible());
    EXPECT_TRUE(subtitle->wordWrap());
    EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width())) << "the last line is cut";
    EXPECT_LE(subtitle->geometry().right(), subtitle->parentWidget()->width());
}

TEST(WindowLayout, TheDebuggerGivesTheCodeAtLeastHalfItsWidth)
{
    auto window = makeProjectWindow();
    window->initializeScriptEngine();
    QScriptEngineDebugger* debugger = window->scriptDebugger();
    ASSERT_NE(debugger, nullptr);
    QMainWindow* debuggerWindow = debugger->standardWindow();
    debuggerWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(debuggerWindow));
    QCoreApplication::processEvents();
    const QWidget* code = debugger->widget(QScriptEngineDebugger::CodeWidget);
    EXPECT_GT(debuggerWindow->width(), 640) << "larger than Qt's own default";
    EXPECT_GE(code->width() * 2, debuggerWindow->width());
    EXPECT_GE(code->height() * 2, debuggerWindow->height() - debuggerWindow->menuWidget()->height());
    debuggerWindow->hide();
    window->cleanupScriptEngine();
}

TEST(WindowLayout, TheFirstResultsAndTraceEntriesShowEveryColumn)
{
    InstalledCopy copy;
    auto window = windowWithProject(copy, QSize(1600, 1000));
    ASSERT_TRUE(window->project());

    auto* results = window->findChild<QvoResultView*>();
    ASSERT_NE(results, nullptr);
    window->findChild<QDockWidget*>("Results Dock Widget")->raise();
    auto* run = new QvoResultNode("Debug Run 1", "All conformance units of the selection", false,
                                  QvoResultNode::NoStatusCode);
    window->project()->resultModel()->add(run, nullptr);
    run->addLog("The value read matches the value written before", QvoResultNode::NoStatusCode, false);
    QCoreApplication::processEvents();
    expectColumnsShowTheirHeaders(*results, "results");

    auto* trace = window->findChild<QDockWidget*>("Trace Dock Widget")->findChild<QTreeView*>();
    ASSERT_NE(trace, nullptr);
    window->log(Warning, "a message long enough to need more than the default width of a column", "layout test");
    window->logModel()->flushPending();
    QCoreApplication::processEvents();
    expectColumnsShowTheirHeaders(*trace, "trace");
    // The time stamp in full, its seconds included.
    EXPECT_GE(trace->columnWidth(0), static_cast<QAbstractItemView*>(trace)->sizeHintForColumn(0));
}

TEST(WindowLayout, TheLibraryShowsItsNamesWithoutAFolderOpened)
{
    InstalledCopy copy;
    auto window = windowWithProject(copy, QSize(1600, 1000));
    ASSERT_TRUE(window->project());
    auto* library = window->findChild<QDockWidget*>("Library Dock Widget")->findChild<QTreeView*>();
    ASSERT_NE(library, nullptr);
    ASSERT_GT(library->model()->rowCount(), 0);
    EXPECT_GE(library->columnWidth(0), static_cast<QAbstractItemView*>(library)->sizeHintForColumn(0));
}

TEST(WindowLayout, TheDockLayoutLeftAtQuitComesBackAtTheNextStart)
{
    InstalledCopy copy;
    QStringList left;
    QByteArray savedGeometry;
    {
        auto window = windowWithProject(copy, QSize(1500, 950));
        ASSERT_TRUE(window->project());
        window->resizeDocks({window->findChild<QDockWidget*>("Library Dock Widget")}, {377}, Qt::Horizontal);
        window->resizeDocks({window->findChild<QDockWidget*>("Results Dock Widget")}, {311}, Qt::Vertical);
        window->findChild<QDockWidget*>("Object Dock Widget")->hide();
        QCoreApplication::processEvents();
        left = dockGeometries(*window);
        ASSERT_GE(left.size(), 3) << "the side, bottom and right docks";
        savedGeometry = window->saveGeometry();
        ASSERT_TRUE(window->close());
    }
    const QByteArray saved = applicationSettings().value("MainWindow/windowStateServerTest").toByteArray();
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(applicationSettings().value("MainWindow/windowGeometry").toByteArray(), savedGeometry);

    // The next start: the geometry comes first, the layout with the project.
    auto window = makeProjectWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->size(), QSize(1500, 950));
    ASSERT_TRUE(window->loadProject(copy.info(), true));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->saveState(0), saved);
    EXPECT_EQ(dockGeometries(*window), left);

    // Opened before the window is shown, the layout waits for the size the
    // window has on screen (as one a window manager gives it late).
    window->close();
    window.reset();
    window = makeProjectWindow();
    window->resize(900, 600);
    ASSERT_TRUE(window->loadProject(copy.info(), true));
    window->resize(1500, 950);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->saveState(0), saved);
    EXPECT_EQ(dockGeometries(*window), left);
}

TEST(WindowLayout, TheFirstStartGivesDocksRoomForTheirContents)
{
    InstalledCopy copy;
    auto window = windowWithProject(copy, QSize(1600, 1000));
    ASSERT_TRUE(window->project());
    QDockWidget* side = shownTab(*window, "Library Dock Widget");
    QDockWidget* bottom = shownTab(*window, "Results Dock Widget");
    ASSERT_TRUE(side && bottom);
    EXPECT_GE(side->width(), 300);
    EXPECT_GE(bottom->height(), 240);
    EXPECT_GE(window->centralWidget()->width(), 1600 / 3) << "the editor keeps the larger share";
}

TEST(WindowLayout, AMaximizedWindowGetsItsLayoutAgainOnceItHasItsSize)
{
    InstalledCopy copy;
    QStringList left;
    QSize full;
    {
        // The first start: maximized.
        auto window = makeProjectWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(window->loadProject(copy.info(), true));
        QCoreApplication::processEvents();
        window->resizeDocks({window->findChild<QDockWidget*>("Library Dock Widget")}, {290}, Qt::Horizontal);
        QCoreApplication::processEvents();
        full = window->size();
        left = dockGeometries(*window);
        ASSERT_TRUE(window->close());
    }
    // The next start shows the maximized window small at first, as under a
    // window manager that maximizes it a moment later.
    auto window = makeProjectWindow();
    ASSERT_TRUE(window->windowState() & Qt::WindowMaximized);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->resize(full / 2);
    // Maximized as far as the window knows; the size is still to come.
    window->overrideWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(window->loadProject(copy.info(), true));
    window->resize(full);
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return dockGeometries(*window) == left; }));
    EXPECT_EQ(dockGeometries(*window), left);
}
