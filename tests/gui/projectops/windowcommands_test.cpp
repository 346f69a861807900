// The context menus of the conformance and library views and the commands
// they hand to the open project.
#include "projectopswindow.h"

#include "qvoconformancemodel.h"
#include "qvolibmodel.h"
#include "qvolibnode.h"
#include "qvochecktreemodel.h"
#include "qvotabwidget.h"
#include "scriptedit.h"
#include "qvowexproject.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QDockWidget>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace
{
// The name is the dock's object name. The tree has to be the dock's own widget, because the cast
// looks no deeper and gives null for a wrapper around a tree.
QTreeView* dockView(QvoMainWindow& window, const char* dockName)
{
    auto* dock = window.findChild<QDockWidget*>(dockName);
    // A dock can be closed or lie behind another tab of its group. Showing it and then raising it
    // brings its tree in front, where its rows can be laid out and clicked.
    dock->show();
    dock->raise();
    return qobject_cast<QTreeView*>(dock->widget());
}

// Each test calls open() first and then works in two steps: a menu call makes a row the current
// one, and a triggered action works on that row. Tests therefore call the menu helpers even where
// they ignore the entries returned.
class WindowCommands : public ::testing::Test
{
protected:
    // Called by the test and not from SetUp, since the kind of project differs from test to test.
    // The views are fetched after the load, so everything below can rely on the project's rows
    // being in them.
    void open(TestProject::Kind kind)
    {
        m_pProject = std::make_unique<TestProject>(kind);
        ASSERT_TRUE(m_pProject->isValid());
        m_window = makeProjectWindow();
        ASSERT_TRUE(m_window->loadProject(openableProject(*m_pProject, kind), true));
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_conformanceView = dockView(*m_window, "Conformance Units Dock Widget");
        m_libraryView = dockView(*m_window, "Library Dock Widget");
        // A row under a collapsed parent has no place in the view, so both trees are opened in
        // full before a menu is asked for on a nested row.
        m_conformanceView->expandAll();
        m_libraryView->expandAll();
        // Lets the event loop run so that pending layout work is done before the first menu is
        // requested.
        QTest::qWait(50);
    }
    QModelIndex conformanceRow(const QStringList& names) { return findRow(m_conformanceView->model(), names); }
    QModelIndex libraryRow(const QStringList& names) { return findRow(m_libraryView->model(), names); }
    // An empty list stands for a click beside the rows: it passes an invalid index and not the
    // result of a search.
    QStringList conformanceMenu(const QStringList& names)
    {
        return contextMenu(*m_window, m_conformanceView, names.isEmpty() ? QModelIndex() : conformanceRow(names),
                           "sltConformanceContextMenuRequested");
    }
    QStringList libraryMenu(const QStringList& names)
    {
        return contextMenu(*m_window, m_libraryView, names.isEmpty() ? QModelIndex() : libraryRow(names),
                           "sltLibContextMenuRequested");
    }

    // Members are destroyed in reverse order, so the window goes first, while the project's files,
    // the responder and the program directory still exist.
    ProgramDirectory m_programDirectory;
    ScriptedResponder m_responder;
    std::unique_ptr<TestProject> m_pProject;
    std::unique_ptr<QvoMainWindow> m_window;
    // Owned by the window; null until open() has run.
    QTreeView* m_conformanceView = nullptr;
    QTreeView* m_libraryView = nullptr;
};

// Menus are compared as lists of action member names, so the order of the entries counts as well
// as their presence.
const QString s_edit = "m_pActEditTestCaseProperties";
const QString s_delete = "m_pActDeleteTestCaseNode";
const QString s_up = "m_pActMoveUpConformanceNode";
const QString s_down = "m_pActMoveDownConformanceNode";
const QString s_export = "m_pActExportTestScript";
} // namespace

TEST_F(WindowCommands, ConformanceMenuFollowsTheRowAndItsFlags)
{
    open(TestProject::Server);
    // A submenu is written as its title with its entries in brackets. The scripts show the limits
    // of moving: t1.js follows initialize.js yet gets no Up, and t2.js precedes cleanup.js yet
    // gets no Down, so the two trade places only with each other.
    const struct
    {
        QStringList row;
        QStringList entries;
    } cases[] = {
        {{"Base"}, {}},
        {{"User Defined"}, {"m_pActAddConformanceUnit", "m_pActImportCG", "m_pActExportCG"}},
        {{"Base", "B1"}, {}},
        {{"User Defined", "U1"}, {"m_pActDeleteConformanceUnit"}},
        {{"User Defined", "U1", "Test Cases"},
         {"Add[m_pActAddConformanceScript,m_pActImportTestScript]", "m_pActSortCurrentTestCaseFolder"}},
        {{"User Defined", "U1", "Profiles"}, {}},
        {{"User Defined", "U1", "Test Cases", "initialize.js"}, {s_export}},
        {{"User Defined", "U1", "Test Cases", "t1.js"}, {s_edit, s_delete, s_down, s_export}},
        {{"User Defined", "U1", "Test Cases", "t2.js"}, {s_edit, s_delete, s_up, s_export}},
        {{"User Defined", "U1", "Test Cases", "cleanup.js"}, {s_export}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.join('/').toStdString());
        // Without this check a missing row could pass where no entries are expected, because an
        // invalid index counts as a click on empty space, and that menu is empty too.
        ASSERT_TRUE(conformanceRow(c.row).isValid());
        EXPECT_EQ(conformanceMenu(c.row), c.entries);
    }
}

TEST_F(WindowCommands, ClientUnitsMoveFromTheirFirstRow)
{
    open(TestProject::Client);
    EXPECT_EQ(conformanceMenu({"User Defined", "U1", "Test Cases", "t1.js"}), (QStringList{s_edit, s_delete, s_down, s_export}));
    EXPECT_EQ(conformanceMenu({"User Defined", "U1", "Test Cases", "t2.js"}), (QStringList{s_edit, s_delete, s_up, s_export}));
}

TEST_F(WindowCommands, CommandsActOnTheRowOfTheLastMenu)
{
    open(TestProject::Server);
    // Called for its effect: it makes t1.js the row that the delete command takes.
    conformanceMenu({"User Defined", "U1", "Test Cases", "t1.js"});
    // No does not cancel the command. The row still leaves the tree, while the script stays on
    // disk, as the checks below show.
    m_responder.messageAnswer = QMessageBox::No;
    m_window->m_pActDeleteTestCaseNode->trigger();
    EXPECT_FALSE(conformanceRow({"User Defined", "U1", "Test Cases", "t1.js"}).isValid());
    EXPECT_TRUE(conformanceRow({"User Defined", "U1", "Test Cases", "t2.js"}).isValid());
    EXPECT_TRUE(m_pProject->exists("maintree/User Defined/U1/Test Cases/t1.js"));

    // A click on empty space forgets the row: the command then has none.
    m_conformanceView->collapseAll();
    EXPECT_TRUE(conformanceMenu({}).isEmpty());
    // The list is compared as a whole below, so messages from the deletion must not remain in it.
    m_responder.messages.clear();
    m_window->m_pActAddConformanceUnit->trigger();
    EXPECT_EQ(m_responder.messages, QStringList{"Internal error.|addConformanceUnit() pParentNode==0"});
}

TEST_F(WindowCommands, LibraryMenuFollowsTheNodeAndItsFlags)
{
    open(TestProject::Server);
    // Add is offered on a folder and on empty space, but not on a script. Empty space has no
    // Delete, as there is no node to remove.
    const QString add = "Add[m_pActAddNewLibScript,m_pActAddNewLibFolder]";
    EXPECT_EQ(libraryMenu({"Base"}), (QStringList{add, "m_pActDeleteLibNode", "m_pActSortCurrentLibFolder"}));
    EXPECT_EQ(libraryMenu({"Base", "serverSettings.js"}), (QStringList{"m_pActEditLibProperties", "m_pActDeleteLibNode"}));
    m_libraryView->collapseAll();
    EXPECT_EQ(libraryMenu({}), (QStringList{add, "m_pActSortCurrentLibFolder"}));

    // A script that may not be deleted offers no Delete.
    m_libraryView->expandAll();
    auto* model = qobject_cast<QvoLibModel*>(m_libraryView->model());
    // Replaces the whole set of flags, so Editable is all that remains: Edit stays in the menu and
    // Delete goes.
    model->nodeFromIndex(libraryRow({"Base", "serverSettings.js"}))->setFlags(QvoLibNode::Editable);
    EXPECT_EQ(libraryMenu({"Base", "serverSettings.js"}), QStringList{"m_pActEditLibProperties"});
}

TEST_F(WindowCommands, LibraryCommandsReachTheProject)
{
    open(TestProject::Server);
    m_libraryView->collapseAll();
    // With no row under the click, the new script goes to the top of the library: the file is
    // library/added.js, not one inside Base.
    libraryMenu({});
    // Set before the trigger, because the command asks for the name while it runs. The answer has
    // no extension; the script still ends up as added.js.
    m_responder.dialogAnswer = [](QDialog* dialog) { return answerNameDialog(dialog, "added"); };
    m_window->m_pActAddNewLibScript->trigger();
    EXPECT_TRUE(m_pProject->exists("library/added.js"));
    EXPECT_TRUE(libraryRow({"added.js"}).isValid());

    m_window->m_pActAddExistingLibScript->trigger();
    // Comparing the whole list also shows that adding the script before raised no message.
    EXPECT_EQ(m_responder.messages, QStringList{"ToDo.|Not implemented jet."});
}

TEST_F(WindowCommands, ExpandingSizesTheColumns)
{
    open(TestProject::Server);
    m_libraryView->header()->show();
    // open() has expanded everything, and expanding a row that is already open signals nothing.
    // Collapsing first makes the later expand() a real change.
    m_libraryView->collapseAll();
    // A width of 5 is too narrow for the contents, so any larger value afterwards comes from the
    // expansion.
    m_libraryView->setColumnWidth(0, 5);
    m_libraryView->setColumnWidth(1, 5);
    m_libraryView->expand(libraryRow({"Base"}));
    EXPECT_GT(m_libraryView->columnWidth(0), 5);
    EXPECT_GT(m_libraryView->columnWidth(1), 5);

    m_conformanceView->collapseAll();
    m_conformanceView->setColumnWidth(0, 5);
    m_conformanceView->expand(conformanceRow({"User Defined"}));
    EXPECT_GT(m_conformanceView->columnWidth(0), 5);
}

// Without a project the commands stay silent. This differs from an open project with no current
// row, where adding a unit reports an internal error.
TEST(WindowCommandsWithoutProject, DoNothing)
{
    ScriptedResponder responder;
    auto window = makeProjectWindow();
    for (QAction* action : {window->m_pActAddConformanceUnit, window->m_pActDeleteTestCaseNode, window->m_pActImportCG,
                            window->m_pActExportCG, window->m_pActAddNewLibScript, window->m_pActDeleteLibNode,
                            window->m_pActEditTestCaseProperties, window->m_pActEditLibProperties,
                            window->m_pActAddExistingLibScript})
        action->trigger();
    EXPECT_EQ(responder.dialogs, 0);
    EXPECT_TRUE(responder.messages.isEmpty());
    EXPECT_TRUE(responder.fileRequests.isEmpty());
}

TEST_F(WindowCommands, RenamingAnOpenScriptRetitlesItsTab)
{
    open(TestProject::Server);
    m_window->viewTestScript(QvoCheckTreeModel::nodeFromIndex(conformanceRow({"User Defined", "U1", "Test Cases", "t1.js"})),
                             false, 0);
    ScriptEdit* editor = m_window->currentEditor();
    ASSERT_NE(editor, nullptr);
    // Leaves the document modified, which is why the title expected below is "renamed.js*": the
    // rename keeps the unsaved edit and its star.
    editor->textCursor().insertText("// edited\n");
    // Another tab in front, so the rename has to bring this one back.
    m_window->viewTestScript(QvoCheckTreeModel::nodeFromIndex(conformanceRow({"User Defined", "U1", "Test Cases", "t2.js"})),
                             false, 0);

    conformanceMenu({"User Defined", "U1", "Test Cases", "t1.js"});
    m_responder.dialogAnswer = [](QDialog* dialog) { return answerNameDialog(dialog, "renamed"); };
    m_window->m_pActEditTestCaseProperties->trigger();

    QvoTabWidget* tabs = m_window->tabWidget();
    // The same editor object must be in front again, so the rename reuses the open tab and does
    // not open a second one.
    EXPECT_EQ(tabs->currentWidget(), editor);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "renamed.js*");
    const QString path = m_pProject->path("maintree/User Defined/U1/Test Cases/renamed.js");
    EXPECT_TRUE(QFile::exists(path));
    // Both sides are cleaned so that doubled separators or dot parts in a path do not count as a
    // difference.
    EXPECT_EQ(QDir::cleanPath(editor->fileName()), QDir::cleanPath(path));
    EXPECT_EQ(QDir::cleanPath(tabs->tabToolTip(tabs->currentIndex())), QDir::cleanPath(path));

    // A library script likewise.
    m_window->viewLibScript(qobject_cast<QvoLibModel*>(m_libraryView->model())->nodeFromIndex(libraryRow({"Base", "serverSettings.js"})),
                            false, 0);
    ScriptEdit* library = m_window->currentEditor();
    libraryMenu({"Base", "serverSettings.js"});
    m_responder.dialogAnswer = [](QDialog* dialog) { return answerNameDialog(dialog, "settings"); };
    m_window->m_pActEditLibProperties->trigger();
    // The tab is looked up by its editor, so this holds whichever tab is in front. Nothing was
    // typed here, hence no star.
    EXPECT_EQ(tabs->tabText(tabs->indexOf(library)), "settings.js");
    EXPECT_TRUE(library->fileName().endsWith("library/Base/settings.js"));
}
