/*
 * Checks what the main window leaves in the application's INI file and what a later window takes
 * from it: geometry, a dock layout per GUI mode and the recent projects. Helpers seed or read the
 * file directly, while others reduce a window to string lists that are easy to compare. Windows
 * that must be gone before the file is read, or before the next one is made, live in an inner
 * scope, so destruction marks the end of a simulated program run. Expectations about a first start
 * hold only while the file has no entries from an earlier test.
 */
#include "eventwait.h"
#include "windowtestsupport.h"

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// QSettings cannot be copied, so returning it by value depends on guaranteed copy elision: keep
// this a single return of a temporary. Objects opened with the same names in one process share
// their data, so a helper sees values another one has set even before they reach the disk.
QSettings applicationSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
                     QStringLiteral("OPC Unified Architecture Kelvo"));
}

// The slot is called by name, which works whatever its access level. The name and the argument
// type must match the slot's declaration, otherwise invokeMethod returns false. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void changeGuiState(QvoMainWindow& window, QvoMainWindow::GuiState state)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "sltChangeGuiState", Q_ARG(QvoMainWindow::GuiState, state)));
}

void storeRecentProjects(const QStringList& paths)
{
    QSettings settings = applicationSettings();
    settings.beginGroup("RecentProjects");
    // No size is given, so QSettings derives it from the indexes written. Index 0 is stored under
    // "1": eight paths give the entries 1 to 8 and a size of 8, an empty path included.
    settings.beginWriteArray("ProjectList");
    for (int i = 0; i < paths.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue("ProjectFilePath", paths.at(i));
    }
    settings.endArray();
    settings.endGroup();
}

// The width or height of each dock shown, by name.
QStringList dockSizes(QvoMainWindow& window)
{
    QStringList sizes;
    for (QDockWidget* dock : window.findChildren<QDockWidget*>()) {
        // A widget counts as visible only while its window is shown too, so a window that was
        // never shown yields an empty list.
        if (dock->isVisible())
            sizes << QStringLiteral("%1 %2x%3").arg(dock->objectName()).arg(dock->width()).arg(dock->height());
    }
    // Sorting makes two windows comparable even if findChildren meets their docks in a different
    // order.
    sizes.sort();
    return sizes;
}

// The window's own entries of the settings file.
QMap<QString, QVariant> windowSettings()
{
    QSettings settings = applicationSettings();
    settings.beginGroup("MainWindow");
    QMap<QString, QVariant> values;
    // childKeys() returns the keys directly in the group, so entries of nested groups are left
    // out.
    for (const QString& key : settings.childKeys())
        values.insert(key, settings.value(key));
    return values;
}

std::unique_ptr<QvoMainWindow> shownWindow(const ProjectInfo& info = ProjectInfo())
{
    auto window = makeWindow(info);
    window->show();
    // EXPECT rather than ASSERT: the fatal macros return without a value and so do not compile in
    // a function that returns one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Handles the events that showing has queued, so that callers start from a window whose
    // pending layout work has run.
    QCoreApplication::processEvents();
    return window;
}

QStringList visibleRecentEntries(QvoMainWindow& window)
{
    // An action's visibility is its own flag, so this also works for a window that is never shown.
    // The result keeps the order of the menu.
    QStringList result;
    for (int i = 0; i < QvoRecentProjects::MenuEntries; ++i) {
        if (window.recentProjectAction(i)->isVisible())
            result << window.recentProjectAction(i)->text();
    }
    return result;
}
} // namespace

TEST(ApplicationSettings, FirstStartAndTheFileItLeaves)
{
    // Constructing QSettings does not create the file, so asking for its name is harmless here.
    // The test makes sense only without a file from an earlier run.
    ASSERT_FALSE(QFile::exists(applicationSettings().fileName()));
    {
        auto window = makeWindow();
        EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
        EXPECT_TRUE(window->recentProjects().list().isEmpty());
        EXPECT_EQ(visibleRecentEntries(*window), QStringList());
        // Maximizing is undone first, so that the geometry set next is the window's real one when
        // close() stores it.
        window->setWindowState(Qt::WindowNoState);
        window->setGeometry(40, 50, 700, 500);
        window->close();
    }
    QSettings settings = applicationSettings();
    ASSERT_TRUE(QFile::exists(settings.fileName()));
    settings.beginGroup("MainWindow");
    EXPECT_EQ(settings.value("FirstStart").toBool(), false);
    EXPECT_EQ(settings.value("ShowStartupDialog").toBool(), true);
    EXPECT_EQ(settings.value("ServerTestGuiHasBeenStarted").toBool(), false);
    EXPECT_EQ(settings.value("ClientTestGuiHasBeenStarted").toBool(), false);
    EXPECT_FALSE(settings.value("windowGeometry").toByteArray().isEmpty());
    // No project: the current layout is filed as the client-test layout.
    EXPECT_FALSE(settings.value("windowStateClientTest").toByteArray().isEmpty());
    EXPECT_TRUE(settings.value("windowStateServerTest").toByteArray().isEmpty());
    settings.endGroup();

    // Not the first start any more: the geometry left behind comes back.
    auto second = makeWindow();
    EXPECT_FALSE(second->windowState() & Qt::WindowMaximized);
    // Only the size is compared, not the position 40, 50 that was set along with it.
    EXPECT_EQ(second->geometry().size(), QSize(700, 500));
}

// Three steps: a run that changes and stores the server-test layout, a look at the file, and a
// second run that must restore that layout and then leave in the other mode.
TEST(ApplicationSettings, LayoutsPersistPerMode)
{
    QByteArray serverLayout;
    {
        auto window = makeWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        changeGuiState(*window, QvoMainWindow::GuiServerTest);
        // Hiding one dock makes this layout differ from the one a new window starts with, so that
        // restoring it can be observed.
        window->findChild<QDockWidget*>("Help Dock Widget")->hide();
        // The bytes from saveState() contain the version number passed in, so the comparison with
        // the file holds only while the window saves its layout with version 0 as well.
        serverLayout = window->saveState(0);
        window->close();
    }
    {
        QSettings settings = applicationSettings();
        EXPECT_EQ(settings.value("MainWindow/windowStateServerTest").toByteArray(), serverLayout);
        EXPECT_TRUE(settings.value("MainWindow/ServerTestGuiHasBeenStarted").toBool());
        EXPECT_FALSE(settings.value("MainWindow/ClientTestGuiHasBeenStarted").toBool());
    }
    {
        // Server test again in a new run: the stored layout comes back.
        auto window = makeWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Still shown before the mode changes: it is the switch to server test that brings the
        // stored layout back, not the making of the window.
        EXPECT_FALSE(window->findChild<QDockWidget*>("Help Dock Widget")->isHidden());
        changeGuiState(*window, QvoMainWindow::GuiServerTest);
        EXPECT_TRUE(window->findChild<QDockWidget*>("Help Dock Widget")->isHidden());
        changeGuiState(*window, QvoMainWindow::GuiClientTest);
        window->close();
    }
    // Leaving in client test: its layout is the current one, the server
    // layout the one last saved.
    QSettings settings = applicationSettings();
    EXPECT_EQ(settings.value("MainWindow/windowStateServerTest").toByteArray(), serverLayout);
    EXPECT_TRUE(settings.value("MainWindow/ClientTestGuiHasBeenStarted").toBool());
}

TEST(ApplicationSettings, RecentProjectsFromTheFileAndTheMenu)
{
    // Eight entries, one of them empty. The empty one is skipped on reading, which leaves seven,
    // and the menu shows the first five.
    storeRecentProjects({"/p/1.zel.xml", "", "/p/2.zel.xml", "/p/3.zel.xml", "/p/4.zel.xml", "/p/5.zel.xml",
                         "/p/6.zel.xml", "/p/7.zel.xml"});
    {
        auto window = makeWindow();
        EXPECT_EQ(window->recentProjects().list().size(), 7);
        EXPECT_EQ(visibleRecentEntries(*window),
                  (QStringList{"/p/1.zel.xml", "/p/2.zel.xml", "/p/3.zel.xml", "/p/4.zel.xml", "/p/5.zel.xml"}));

        ProjectInfo opened;
        opened.projectFile = "/p/3.zel.xml";
        // A project already in the list moves to the front instead of appearing twice: 1 2 3 4 5 6
        // 7 becomes 3 1 2 4 5 6 7.
        window->addRecentProject(opened);
        EXPECT_EQ(visibleRecentEntries(*window),
                  (QStringList{"/p/3.zel.xml", "/p/1.zel.xml", "/p/2.zel.xml", "/p/4.zel.xml", "/p/5.zel.xml"}));
        opened.projectFile = "/p/new.zel.xml";
        // A new project pushes out the last one, since the list stays at seven: new 3 1 2 4 5 6.
        // That is why 6 is now last.
        window->addRecentProject(opened);
        EXPECT_EQ(window->recentProjects().list().size(), 7);
        EXPECT_EQ(window->recentProjects().list().last().projectFile, QStringLiteral("/p/6.zel.xml"));

        ProjectInfo failed;
        failed.projectFile = "/p/1.zel.xml";
        // Removing 1 leaves six projects, and the menu moves up to fill the gap: new 3 2 4 5, with
        // 6 behind them.
        window->deleteRecentProject(failed);
        EXPECT_EQ(visibleRecentEntries(*window),
                  (QStringList{"/p/new.zel.xml", "/p/3.zel.xml", "/p/2.zel.xml", "/p/4.zel.xml", "/p/5.zel.xml"}));
        // Never closed: the recent projects are kept all the same.
    }
    auto window = makeWindow();
    EXPECT_EQ(window->recentProjects().list().size(), 6);
    EXPECT_EQ(window->recentProjects().list().first().projectFile, QStringLiteral("/p/new.zel.xml"));
}

TEST(ApplicationSettings, FewerProjectsThanEntriesHideTheRest)
{
    storeRecentProjects({"/p/only.zel.xml"});
    auto window = makeWindow();
    EXPECT_EQ(visibleRecentEntries(*window), QStringList{"/p/only.zel.xml"});
    // The project is gone: the entry leaves the list and no project opens.
    window->recentProjectAction(0)->trigger();
    EXPECT_TRUE(traceMessages(*window).contains(
        "QvoMainWindow::loadProject(): Project file does not exist: \"/p/only.zel.xml\""));
    EXPECT_TRUE(visibleRecentEntries(*window).isEmpty());
    EXPECT_EQ(window->guiState(), QvoMainWindow::GuiNoProject);
}

// The layout is taken from the window as the user leaves it, when it closes:
// a maximized window whose dock was dragged wider comes back maximized with
// the same dock sizes.
TEST(ApplicationSettings, AClosedMaximizedWindowComesBackWithItsDockSizes)
{
    QStringList left;
    {
        auto window = shownWindow();
        ASSERT_TRUE(window->windowState() & Qt::WindowMaximized) << "the first start";
        changeGuiState(*window, QvoMainWindow::GuiServerTest);
        QCoreApplication::processEvents();
        auto* library = window->findChild<QDockWidget*>("Library Dock Widget");
        // Sizes unlike the default ones, so that a layout built afresh in the second window cannot
        // pass for the restored one.
        window->resizeDocks({library}, {library->width() + 90}, Qt::Horizontal);
        window->resizeDocks({window->findChild<QDockWidget*>("Results Dock Widget")}, {170}, Qt::Vertical);
        QCoreApplication::processEvents();
        left = dockSizes(*window);
        ASSERT_TRUE(window->close());
        // What a window manager may do to the closed window before the
        // program ends: no longer maximized, at its small normal size.
        window->setWindowState(Qt::WindowNoState);
        window->resize(556, 382);
        QCoreApplication::processEvents();
    }
    // Checked before the second window is made, so that a failure to save is told apart from a
    // failure to restore.
    const QMap<QString, QVariant> saved = windowSettings();
    EXPECT_FALSE(saved.value("windowGeometry").toByteArray().isEmpty());
    EXPECT_FALSE(saved.value("windowStateServerTest").toByteArray().isEmpty());

    auto window = shownWindow();
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    changeGuiState(*window, QvoMainWindow::GuiServerTest);
    // A maximized window lays its docks out again from a timer.
    kelvo::waitTurningEvents([&] { return dockSizes(*window) == left; });
    // The wait above may also end without a match; comparing again then reports the sizes that
    // differ.
    EXPECT_EQ(dockSizes(*window), left);
}

// A hidden run (-h) is nobody's desktop: the window's settings and the
// recent projects stay as the user left them.
TEST(ApplicationSettings, AHiddenRunLeavesTheWindowSettingsAlone)
{
    {
        auto window = shownWindow();
        window->setWindowState(Qt::WindowNoState);
        window->setGeometry(60, 70, 900, 650);
        changeGuiState(*window, QvoMainWindow::GuiServerTest);
        ASSERT_TRUE(window->close());
    }
    const QMap<QString, QVariant> before = windowSettings();
    // With nothing stored, the comparison at the end would prove nothing.
    ASSERT_FALSE(before.isEmpty());
    // Reads the list through a new window, so it shows what a next start would get rather than the
    // raw file entries.
    const auto recent = [] {
        QStringList projects;
        const auto window = makeWindow();
        for (const ProjectInfo& project : window->recentProjects().list())
            projects << project.projectFile;
        return projects;
    };
    const QStringList recentBefore = recent();

    ProjectInfo hidden;
    hidden.hidden = true;
    {
        // Size, mode and recent project all differ from what the first window left, so storing one
        // of them would show in the comparisons below.
        auto window = makeWindow(hidden);
        window->resize(556, 406);
        changeGuiState(*window, QvoMainWindow::GuiClientTest);
        ProjectInfo opened;
        opened.projectFile = "/ci/job.zel.xml";
        window->addRecentProject(opened);
        ASSERT_TRUE(window->close());
    }
    // The maps are compared by keys and values, so an added entry fails the test as well as a
    // changed one.
    EXPECT_EQ(windowSettings(), before);
    EXPECT_EQ(recent(), recentBefore);
}
