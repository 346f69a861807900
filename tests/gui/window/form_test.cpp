/*
 * Pins down the form of a main window as makeWindow() hands it over without a project: action
 * texts, tool tips, shortcuts and icons, the contents of menus and tool bars, the placing of the
 * docks, and the start values of views and status bar. The expectations are tables and string
 * lists. The action table is walked in step with Ui_MainWindow::actionSpecs(), so both must keep
 * the same order. Menus and tool bars are flattened to text first, which lets one comparison cover
 * content, order and separators. The tests share no window: each makes its own and only reads it,
 * apart from one spin box set to its minimum.
 */
#include "windowtestsupport.h"

#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>

#include <gtest/gtest.h>

namespace
{
// Bits for ExpectedAction::flags. The enum is unscoped, so Checkable | OffAtStart gives the plain
// int 3 and fits the field without a cast; a further flag would have to be 4.
enum : int
{
    Checkable = 1,
    OffAtStart = 2 // disabled in a window without project
};

// One row of the table, in plain C strings so that the whole table is constant data. An empty
// string is a statement too: no icon, no shortcut, or a tool tip left to Qt.
struct ExpectedAction
{
    // The object name, by which findChild() gets the action and which must equal the name at the
    // same position in actionSpecs().
    const char* name;
    // UTF-8, with the "&" of the mnemonic, because QAction::text() returns it unstripped.
    const char* text;
    // When empty, the test expects the tool tip that Qt derives from the text, not an empty one.
    const char* toolTip;
    const char* shortcut;
    // Base name of a PNG among the resources: "filenew" stands for ":/images/filenew.png".
    const char* icon;
    int flags;
};

// Texts, tool tips, shortcuts and icons as the users see them.
const ExpectedAction s_actions[] = {
    {"m_pActNew", "&New Project...", "Create a new project", "Ctrl+N", "filenew", 0},
    {"m_pActOpen", "&Open Project...", "Open an existing project", "Ctrl+O", "fileopen", 0},
    {"m_pActSave", "&Save", "Save current script", "Ctrl+S", "filesave", OffAtStart},
    {"m_pActImport", "&Import...", "", "", "", 0},
    {"m_pActExport", "&Export...", "", "", "", OffAtStart},
    {"m_pActQuit", "&Quit", "", "", "", 0},
    {"m_pActLangEnglish", "English", "", "", "", Checkable},
    {"m_pActLangGerman", "Deutsch", "", "", "", Checkable | OffAtStart},
    {"m_pActLangJapanese", "国語", "", "", "", Checkable | OffAtStart},
    {"m_pActHelpAbout", "About", "", "", "help", 0},
    {"m_pActHelpAboutQt", "About Qt", "", "", "qt-logo", 0},
    {"m_pActHelpContents", "Contents", "", "", "help", 0},
    {"m_pActUndo", "&Undo", "", "Ctrl+Z", "undo", 0},
    {"m_pActRedo", "&Redo", "", "Ctrl+Y", "redo", 0},
    {"m_pActCut", "Cu&t", "", "Ctrl+X", "d_editcut", 0},
    {"m_pActCopy", "&Copy", "", "Ctrl+C", "d_editcopy", 0},
    {"m_pActPaste", "&Paste", "", "Ctrl+V", "d_editpaste", 0},
    {"m_pActHelpPlugins", "Plugins", "", "", "", 0},
    {"m_pActLangFrench", "Français", "", "", "", Checkable | OffAtStart},
    {"m_pActStartCurrent", "Start current script", "Start current script", "Ctrl+F5", "playcurrent", OffAtStart},
    {"m_pActStopRun", "Stop run", "Stop run", "Shift+F5", "stop", OffAtStart},
    {"m_pActTraceSaveAs", "Save trace as...", "", "", "filesave", 0},
    {"m_pActTraceClear", "Clear trace", "", "", "editdelete", 0},
    {"m_pActTraceSettings", "Trace settings", "", "", "project", 0},
    {"m_pActStartDebugRun", "Start Debug Run", "", "", "playdebug", OffAtStart},
    {"m_pActRunToFirstError", "Run to first error", "Run selected scripts until an error occurs", "", "playtoerror",
     OffAtStart},
    {"m_pActProjectProperties", "Settings ...", "Project Settings", "", "", OffAtStart},
    {"m_pActAddNewLibFolder", "New Folder...", "", "", "", 0},
    {"m_pActAddNewLibScript", "New Script...", "", "", "", 0},
    {"m_pActDeleteLibNode", "Delete", "", "", "", 0},
    {"m_pActDeleteTestCaseNode", "Delete", "", "", "editdelete", 0},
    {"m_pActAddConformanceScript", "Add Script ...", "", "", "", 0},
    {"m_pActAddConformanceUnit", "Add Conformance Unit ...", "Add Conformance Unit", "", "", 0},
    {"m_pActStartCurrentDebug", "Start current script in debugger", "Start current script in debugger", "F5",
     "playcurrentdebug", OffAtStart},
    {"m_pActAddExistingLibScript", "Existing Script...", "", "", "", 0},
    {"m_pActSaveAll", "Save All", "Save all open scripts and all changes in the project", "", "filesaveall",
     OffAtStart},
    {"m_pActResultsClear", "Clear results", "", "", "editdelete", OffAtStart},
    {"m_pActEditTestCaseProperties", "Edit Properties...", "Edit Properties", "", "edit", 0},
    {"m_pActClientTraceClear", "Clear client trace", "Clear client trace", "", "editdelete", 0},
    {"m_pActClientTraceSaveAs", "Save client trace as...", "Save client trace as", "", "filesave", 0},
    {"m_pActClientTraceAutoScroll", "Switch auto scroll", "Switch auto scroll", "", "dbgrun", Checkable},
    {"m_pActClientDetailsTraceCollapseAll", "Collapse all", "Collapses all expanded items", "", "collapseall", 0},
    {"m_pActClientDetailsTraceExpandAll", "Expand all", "Expands all expandable items", "", "expandall", 0},
    {"m_pActClientTraceSetFilter", "Change filter settings", "Change filter settings", "", "filter", 0},
    {"m_pActClientTraceRecord", "Record Client Trace", "", "", "record", Checkable},
    {"m_pActClientTracePause", "Pause Recording", "", "", "pause_record", Checkable},
    {"m_pActMoveUpConformanceNode", "Move Up", "", "", "arrow_up", 0},
    {"m_pActMoveDownConformanceNode", "Move Down", "", "", "arrow_down", 0},
    {"m_pActImportTestScript", "Import existing...", "", "", "", 0},
    {"m_pActExportTestScript", "Export script...", "", "", "", 0},
    {"m_pActSortCurrentTestCaseFolder", "Sort testcases", "", "", "sort", 0},
    {"m_pActEditLibProperties", "Edit Properties...", "", "", "edit", 0},
    {"m_pActFindTextDialog", "Find", "Find text  in current script", "Ctrl+F", "", 0},
    {"m_pActFindNext", "Find Next", "Jump to next match ", "F3", "", 0},
    {"m_pActSortCurrentLibFolder", "Sort", "Sort children alphabetically", "", "sort", 0},
    {"m_pActSaveSelection", "Save Selection State...", "Save the selection state for all test cases.", "", "",
     OffAtStart},
    {"m_pActLoadSelection", "Load Selection State...", "Load the selection state for all test cases.", "", "",
     OffAtStart},
    {"m_pActDeleteConformanceUnit", "Delete", "Delete Conformance Unit with all children.", "", "editdelete", 0},
    {"m_pActImportCG", "Import Conformance Group...", "Import Conformance Group from backup file.", "", "", 0},
    {"m_pActExportCG", "Export Conformance Group...", "Export Conformance Group to backup file.", "", "", 0},
};

// Makes two icons comparable by their pixels. QIcon and QPixmap have no equality operator, and
// icons loaded separately from one file differ in their cache keys, so both sides are rendered at
// the same requested size and compared as images.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(32, 32)).toImage();
}

// A menu or tool bar as text: action texts, "-" for a separator, ">" before a sub-menu.
QStringList entries(QWidget* widget)
{
    // Follows widget->actions(), which is the order of insertion and includes hidden actions.
    // Texts keep their "&", so the File menu comes out as ">&File".
    QStringList result;
    for (QAction* action : widget->actions()) {
        if (action->isSeparator())
            result << "-";
        else if (action->menu())
            result << ">" + action->text();
        else
            result << action->text();
    }
    return result;
}
} // namespace

// Checks the table row by row against the spec list and the live window, then the few properties
// that the table has no column for: what is checked at start, and the window's title and name.
TEST(Form, EveryActionAsTheTableSays)
{
    auto window = makeWindow();
    // The loop below runs over s_actions only, so this number is what notices an action added to
    // the specs alone. A new action needs its row in the table, at the same position, and a higher
    // number here.
    ASSERT_EQ(Ui_MainWindow::actionSpecs().size(), 60);
    int index = 0;
    for (const ExpectedAction& expected : s_actions) {
        // Adds the action's name to a failure message, since the checks in the loop are the same
        // lines for each row.
        SCOPED_TRACE(expected.name);
        // Compares by position, so a swapped pair of rows fails even if both actions exist.
        // EXPECT_EQ evaluates its arguments once, hence index moves on by one a row.
        EXPECT_EQ(QLatin1String(Ui_MainWindow::actionSpecs().at(index++).objectName), QLatin1String(expected.name));
        auto* action = window->findChild<QAction*>(QLatin1String(expected.name));
        // An ASSERT leaves the whole test, not just this round of the loop; it has to, as the
        // lines below dereference the action.
        ASSERT_NE(action, nullptr);
        // findChild() searches the whole tree, so finding the action does not yet prove that the
        // window itself is its parent.
        EXPECT_EQ(action->parent(), window.get());
        EXPECT_EQ(action->text(), QString::fromUtf8(expected.text));
        // A bare action with the same text supplies Qt's derived tool tip, which drops the
        // mnemonic and the dots: "&Import..." gives "Import". Asking Qt avoids repeating its
        // stripping rules here.
        QAction plain(QString::fromUtf8(expected.text));
        EXPECT_EQ(action->toolTip(), *expected.toolTip ? QString::fromUtf8(expected.toolTip) : plain.toolTip());
        EXPECT_EQ(action->shortcut(), QKeySequence(QLatin1String(expected.shortcut)));
        if (*expected.icon) {
            const QString path = QStringLiteral(":/images/%1.png").arg(QLatin1String(expected.icon));
            // Checked before the images are compared: QIcon reports no error for a missing file,
            // and two null images are equal, so the comparison alone could pass with no picture at
            // all.
            ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
            EXPECT_FALSE(action->icon().isNull());
            EXPECT_EQ(iconImage(action->icon()), iconImage(QIcon(path)));
        } else {
            EXPECT_TRUE(action->icon().isNull());
        }
        // The flags are tested bit by bit. For German they are 3: 3 & 1 is 1, so it must be
        // checkable, and 3 & 2 is 2, so it must be disabled.
        EXPECT_EQ(action->isCheckable(), bool(expected.flags & Checkable));
        EXPECT_EQ(action->isEnabled(), !(expected.flags & OffAtStart));
    }
    // Checked at start: the language and two client-trace switches.
    QStringList checked;
    for (QAction* action : window->findChildren<QAction*>()) {
        // Actions without an object name are passed over, as Qt creates checkable ones of its own,
        // such as the toggle action of a dock.
        if (action->isChecked() && !action->objectName().isEmpty())
            checked << action->objectName();
    }
    // findChildren() returns the actions in tree order, which is no part of the expectation;
    // sorting makes the comparison depend on the names alone.
    checked.sort();
    EXPECT_EQ(checked, (QStringList{"m_pActClientTraceAutoScroll", "m_pActClientTraceRecord", "m_pActLangEnglish"}));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("OPC Unified Architecture Kelvo"));
    EXPECT_EQ(window->objectName(), QStringLiteral("MainWindow"));
}

TEST(Form, MenusAndToolBars)
{
    auto window = makeWindow();
    EXPECT_EQ(entries(window->menubar), (QStringList{">&File", ">View", ">Project", ">Test Run", ">&Help"}));
    EXPECT_EQ(entries(window->m_pMenuFile),
              (QStringList{"&New Project...", "&Open Project...", "&Save", "Save All", ">Recent Projects", "-",
                           "&Quit"}));
    // The order of the menu, not of the action table, where French comes well after Japanese.
    EXPECT_EQ(entries(window->menuLanguage),
              (QStringList{"English", "Deutsch", QString::fromUtf8("Français"), QString::fromUtf8("国語")}));
    // The names after the separator are the dock titles that the dock test below expects, so the
    // two lists have to be kept in step.
    EXPECT_EQ(entries(window->m_pMenuView),
              (QStringList{">Language", "-", "Conformance Units", "Library", "Profiles", "Results", "Client Trace",
                           "Trace", "Script Output", "Objects", "Objects Properties", "Help"}));
    EXPECT_EQ(entries(window->m_pMenuProject),
              (QStringList{"Settings ...", "Load Selection State...", "Save Selection State..."}));
    // The last "-" counts: QMenu hides a trailing separator on screen by default, but it stays
    // among the menu's actions.
    EXPECT_EQ(entries(window->m_pMenuTest),
              (QStringList{"Start current script", "Start current script in debugger", "Stop run", "-",
                           "Start Debug Run", "-", "Run to first error", "-"}));
    EXPECT_EQ(entries(window->m_pMenuHelp), (QStringList{"Contents", "-", "Plugins", "About", "About Qt"}));
    // Only the number of entries is checked. It comes from the constant, so a change of
    // MenuEntries needs no edit here.
    EXPECT_EQ(window->m_pMenuRecentProjects->actions().size(), QvoRecentProjects::MenuEntries);

    EXPECT_EQ(entries(window->m_pToolbarFile),
              (QStringList{"&New Project...", "&Open Project...", "&Save", "Save All"}));
    EXPECT_EQ(entries(window->m_pToolbarDebug),
              (QStringList{"Run to first error", "Start Debug Run", "Start current script",
                           "Start current script in debugger", "Stop run"}));
    EXPECT_EQ(window->toolBarArea(window->m_pToolbarFile), Qt::TopToolBarArea);
    EXPECT_EQ(window->toolBarArea(window->m_pToolbarDebug), Qt::TopToolBarArea);
    EXPECT_EQ(window->m_pToolbarFile->windowTitle(), QStringLiteral("File"));
    EXPECT_EQ(window->m_pToolbarDebug->windowTitle(), QStringLiteral("Debug"));

    // The find commands sit on the window itself; Import, Export and the
    // editing actions sit nowhere.
    EXPECT_TRUE(window->actions().contains(window->m_pActFindTextDialog));
    // Qt triggers a shortcut only for an action that sits on a widget. None of the menus and tool
    // bars checked above lists the find commands, so it is their place on the window that lets
    // Ctrl+F and F3 work.
    EXPECT_TRUE(window->actions().contains(window->m_pActFindNext));
    // Four samples of the unplaced actions. Being on no widget, the undo and paste actions do not
    // respond to their Ctrl+Z and Ctrl+V.
    for (QAction* unplaced : {window->m_pActImport, window->m_pActExport, window->m_pActUndo, window->m_pActPaste})
        EXPECT_TRUE(unplaced->associatedWidgets().isEmpty()) << unplaced->objectName().toStdString();
}

// Goes from the outside in: first where the docks are and how they are tabbed, then the contents
// of single docks, and last the central tabs and the status bar.
TEST(Form, DocksStatusBarAndCentralTabs)
{
    auto window = makeWindow();
    const struct
    {
        // A lookup key, not a text for users, and it can differ from the title: "Debug Output Dock
        // Widget" is titled "Script Output".
        const char* objectName;
        const char* title;
        Qt::DockWidgetArea area;
        // One other dock of the same tab group. The rows of an area form a ring, for example
        // Conformance Units to Library to Profiles and back, so a dock that left its group would
        // break a link.
        const char* tabbedWith;
    } docks[] = {
        {"Conformance Units Dock Widget", "Conformance Units", Qt::LeftDockWidgetArea, "Library Dock Widget"},
        {"Library Dock Widget", "Library", Qt::LeftDockWidgetArea, "Profiles Dock Widget"},
        {"Profiles Dock Widget", "Profiles", Qt::LeftDockWidgetArea, "Conformance Units Dock Widget"},
        {"Results Dock Widget", "Results", Qt::BottomDockWidgetArea, "Debug Output Dock Widget"},
        {"Client Trace Dock Widget", "Client Trace", Qt::BottomDockWidgetArea, "Trace Dock Widget"},
        {"Trace Dock Widget", "Trace", Qt::BottomDockWidgetArea, "Results Dock Widget"},
        {"Debug Output Dock Widget", "Script Output", Qt::BottomDockWidgetArea, "Client Trace Dock Widget"},
        {"Object Dock Widget", "Objects", Qt::RightDockWidgetArea, "Help Dock Widget"},
        {"Object Properties Dock Widget", "Objects Properties", Qt::RightDockWidgetArea, "Object Dock Widget"},
        {"Help Dock Widget", "Help", Qt::RightDockWidgetArea, "Object Properties Dock Widget"},
    };
    const QList<QDockWidget*> all = window->findChildren<QDockWidget*>();
    // As many as the table has rows. The loop finds missing docks; this count finds additional
    // ones.
    EXPECT_EQ(all.size(), 10);
    for (const auto& expected : docks) {
        SCOPED_TRACE(expected.objectName);
        auto* dock = window->findChild<QDockWidget*>(QLatin1String(expected.objectName));
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->windowTitle(), QLatin1String(expected.title));
        EXPECT_EQ(window->dockWidgetArea(dock), expected.area);
        QStringList tabbed;
        // The list holds the docks sharing a tab bar with this one, without the dock itself, so a
        // dock standing alone gives an empty list and fails the check below.
        for (QDockWidget* other : window->tabifiedDockWidgets(dock))
            tabbed << other->objectName();
        EXPECT_TRUE(tabbed.contains(QLatin1String(expected.tabbedWith))) << tabbed.join(", ").toStdString();
        EXPECT_NE(dock->widget(), nullptr);
    }

    // The Trace dock: its three commands above the log view.
    auto* trace = window->findChild<QDockWidget*>("Trace Dock Widget");
    // The loop above has ended the test if there was no dock of this name, so trace is not null
    // here.
    auto* traceToolBar = trace->widget()->findChild<QToolBar*>();
    ASSERT_NE(traceToolBar, nullptr);
    EXPECT_EQ(entries(traceToolBar), (QStringList{"Clear trace", "Save trace as...", "Trace settings"}));
    auto* traceView = trace->widget()->findChild<QTreeView*>();
    ASSERT_NE(traceView, nullptr);
    // Compares pointers: the view must sit directly on the window's log model, and a proxy model
    // in between would fail.
    EXPECT_EQ(traceView->model(), window->logModel());
    EXPECT_EQ(traceView->columnWidth(0), 140);
    // At least 60, and as wide as the widest level's name (TraceDock tests).
    EXPECT_GE(traceView->columnWidth(1), 60);
    EXPECT_TRUE(traceView->alternatingRowColors());
    EXPECT_EQ(window->logModel()->maxEntries(), 10000);
    EXPECT_EQ(window->logModel()->level(), Info);

    auto* results = window->findChild<QDockWidget*>("Results Dock Widget");
    EXPECT_EQ(entries(results->widget()->findChild<QToolBar*>()), QStringList{"Clear results"});

    auto* output = window->findChild<QDockWidget*>("Debug Output Dock Widget");
    // Here the view is itself the dock's widget, while the Trace dock has a container that holds
    // tool bar and view.
    EXPECT_EQ(output->widget(), window->outputWidget());
    EXPECT_EQ(window->outputWidget()->maxEntries(), 10000);

    // Client Trace: the trace pane and the details pane side by side.
    auto* splitter = qobject_cast<QSplitter*>(window->clientTraceDock()->widget());
    ASSERT_NE(splitter, nullptr);
    // Asserted because widget(0) and widget(1) are dereferenced below, and QSplitter::widget()
    // returns null for an index out of range.
    ASSERT_EQ(splitter->count(), 2);
    EXPECT_EQ(splitter->orientation(), Qt::Horizontal);
    EXPECT_EQ(entries(splitter->widget(0)->findChild<QToolBar*>()),
              (QStringList{"Clear client trace", "Save client trace as...", "Switch auto scroll",
                           "Record Client Trace", "Pause Recording", "-", "Change filter settings"}));
    QStringList details = entries(splitter->widget(1)->findChild<QToolBar*>());
    // Only the end of the tool bar is fixed: with five entries, mid(2) keeps the last three. What
    // comes before them is not compared.
    EXPECT_EQ(details.mid(details.size() - 3), (QStringList{"-", "Collapse all", "Expand all"}));
    auto* depth = splitter->widget(1)->findChild<QSpinBox*>();
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->minimum(), -1);
    EXPECT_EQ(depth->maximum(), 999);
    // A spin box shows its special text only at its minimum, so "Expand all" appears for -1 just
    // as long as the minimum stays -1.
    depth->setValue(-1);
    EXPECT_EQ(depth->text(), QStringLiteral("Expand all"));

    auto* tabs = qobject_cast<QTabWidget*>(window->centralWidget());
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->objectName(), QStringLiteral("Central Widget"));
    EXPECT_TRUE(tabs->isMovable());
    EXPECT_TRUE(tabs->tabsClosable());

    // currentMessage() returns what showMessage() set; a label placed on the status bar would not
    // count.
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Ready"));
    QProgressBar* progress = window->progressBar();
    EXPECT_EQ(progress->minimum(), 0);
    // The maximum must not be 0: with both ends at 0, QProgressBar shows a moving busy indicator.
    // A range of 0 to 1 with value 0 is an empty bar at rest.
    EXPECT_EQ(progress->maximum(), 1);
    EXPECT_EQ(progress->value(), 0);
    EXPECT_EQ(progress->maximumWidth(), 250);
}
