#include "windowtestsupport.h"

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
QSettings applicationSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
                     QStringLiteral("OPC Unified Architecture Kelvo"));
}

void changeGuiState(QvoMainWindow& window, QvoMainWindow::GuiState state)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "sltChangeGuiState", Q_ARG(QvoMainWindow::GuiState, state)));
}

void storeRecentProjects(const QStringList& paths)
{
    QSettings settings = applicationSettings();
    settings.beginGroup("RecentProjects");
    settings.beginWriteArray("ProjectList");
    for (int i = 0; i < paths.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue("ProjectFilePath", paths.at(i));
    }
    settings.endArray();
    settings.endGroup();
}

QStringList visibleRecentEntries(QvoMainWindow& window)
{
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
    ASSERT_FALSE(QFile::exists(applicationSettings().fileName()));
    {
        auto window = makeWindow();
        EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
        EXPECT_TRUE(window->recentProjects().list().isEmpty());
        EXPECT_EQ(visibleRecentEntries(*window), QStringList());
        window->setWindowState(Qt::WindowNoState);
        window->setGeometry(40, 50, 700, 500);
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
    EXPECT_EQ(second->geometry().size(), QSize(700, 500));
}

TEST(ApplicationSettings, LayoutsPersistPerMode)
{
    QByteArray serverLayout;
    {
        auto window = makeWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        changeGuiState(*window, QvoMainWindow::GuiServerTest);
        window->findChild<QDockWidget*>("Help Dock Widget")->hide();
        serverLayout = window->saveState(0);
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
        EXPECT_FALSE(window->findChild<QDockWidget*>("Help Dock Widget")->isHidden());
        changeGuiState(*window, QvoMainWindow::GuiServerTest);
        EXPECT_TRUE(window->findChild<QDockWidget*>("Help Dock Widget")->isHidden());
        changeGuiState(*window, QvoMainWindow::GuiClientTest);
    }
    // Leaving in client test: its layout is the current one, the server
    // layout the one last saved.
    QSettings settings = applicationSettings();
    EXPECT_EQ(settings.value("MainWindow/windowStateServerTest").toByteArray(), serverLayout);
    EXPECT_TRUE(settings.value("MainWindow/ClientTestGuiHasBeenStarted").toBool());
}

TEST(ApplicationSettings, RecentProjectsFromTheFileAndTheMenu)
{
    storeRecentProjects({"/p/1.zel.xml", "", "/p/2.zel.xml", "/p/3.zel.xml", "/p/4.zel.xml", "/p/5.zel.xml",
                         "/p/6.zel.xml", "/p/7.zel.xml"});
    {
        auto window = makeWindow();
        EXPECT_EQ(window->recentProjects().list().size(), 7);
        EXPECT_EQ(visibleRecentEntries(*window),
                  (QStringList{"/p/1.zel.xml", "/p/2.zel.xml", "/p/3.zel.xml", "/p/4.zel.xml", "/p/5.zel.xml"}));

        ProjectInfo opened;
        opened.projectFile = "/p/3.zel.xml";
        window->addRecentProject(opened);
        EXPECT_EQ(visibleRecentEntries(*window),
                  (QStringList{"/p/3.zel.xml", "/p/1.zel.xml", "/p/2.zel.xml", "/p/4.zel.xml", "/p/5.zel.xml"}));
        opened.projectFile = "/p/new.zel.xml";
        window->addRecentProject(opened);
        EXPECT_EQ(window->recentProjects().list().size(), 7);
        EXPECT_EQ(window->recentProjects().list().last().projectFile, QStringLiteral("/p/6.zel.xml"));

        ProjectInfo failed;
        failed.projectFile = "/p/1.zel.xml";
        window->deleteRecentProject(failed);
        EXPECT_EQ(visibleRecentEntries(*window),
                  (QStringList{"/p/new.zel.xml", "/p/3.zel.xml", "/p/2.zel.xml", "/p/4.zel.xml", "/p/5.zel.xml"}));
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
