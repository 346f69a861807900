// The context menus of the conformance and library views and the commands
// they offer: each hands the row under the last menu to an operation of the
// open project, which asks its own questions and reports its failures.
#include "qvomainwindow.h"

#include "qvochecktreemodel.h"
#include "qvoconformancegroup.h"
#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvolibmodel.h"
#include "qvotestcasenode.h"
#include "qvotreefolder.h"
#include "qvowexproject.h"

#include <QMenu>
#include <QTreeView>

namespace
{
// Opens the menu at the clicked spot and returns once it is closed. A row that offered no action
// gets no popup, so callers may add entries conditionally without counting them.
void showMenu(QMenu& menu, QTreeView* view, const QPoint& pos)
{
    if (!menu.isEmpty())
        menu.exec(view->viewport()->mapToGlobal(pos));
}

// The "Add" submenu of both views; its title is not translated.
void addSubmenu(QMenu& menu, QAction* first, QAction* second)
{
    // The submenu belongs to the menu it is added to and goes with it; the two actions are only
    // listed there and outlive both.
    QMenu* add = menu.addMenu(QStringLiteral("Add"));
    add->addAction(first);
    add->addAction(second);
}
} // namespace

// Remembers the row under the pointer, then builds a menu from the kind of node and its flags. The
// kinds are tested in turn and the first match decides; a node of no listed kind ends with an
// empty menu.
void QvoMainWindow::sltConformanceContextMenuRequested(const QPoint& pos)
{
    const QModelIndex index = m_pConformanceView->indexAt(pos);
    // Stored before the early return, so a click on empty space also replaces the row of an
    // earlier menu. The command slots read this member, so it must be set before the menu runs.
    m_conformanceIndex = index;
    const QvoTreeNode* node = index.isValid() ? QvoCheckTreeModel::nodeFromIndex(index) : nullptr;
    if (!node || !m_pProject)
        return;

    QMenu menu;
    if (QvoTreeFolder::asFolder(node, QvoTreeFolder::TestCasesFolder)) {
        addSubmenu(menu, m_pActAddConformanceScript, m_pActImportTestScript);
        menu.addAction(m_pActSortCurrentTestCaseFolder);
    } else if (node->dataNodeAs<QvoConformanceGroup>()) {
        // A group that takes no units offers nothing: import and export are withheld along with
        // adding.
        if (node->nodeFlags() & QvoTreeNode::NodeAcceptsUnits) {
            menu.addAction(m_pActAddConformanceUnit);
            menu.addAction(m_pActImportCG);
            menu.addAction(m_pActExportCG);
        }
    } else if (node->dataNodeAs<QvoConformanceUnit>()) {
        if (node->nodeFlags() & QvoTreeNode::NodeDeletable)
            menu.addAction(m_pActDeleteConformanceUnit);
    } else if (node->dataNodeAs<QvoTestCaseNode>()) {
        // Each flag adds its entries independently of the others; export needs no flag and is
        // offered for every test case.
        const int flags = node->nodeFlags();
        if (flags & QvoTreeNode::NodeEditable)
            menu.addAction(m_pActEditTestCaseProperties);
        if (flags & QvoTreeNode::NodeDeletable)
            menu.addAction(m_pActDeleteTestCaseNode);
        if (flags & QvoTreeNode::NodeMovable) {
            // A server unit's folder starts with its init test case: the test
            // cases are rows 1 to N there, rows 0 to N - 1 in a client project.
            const QvoTreeNode* folder = node->parentNode();
            // Climbs from test case to folder to unit, allowing for a missing parent at each step.
            // Without a unit the length of the list is unknown, and moving down is not offered.
            const QvoTreeNode* unitRow = folder ? folder->parentNode() : nullptr;
            const auto* unit = unitRow ? unitRow->dataNodeAs<QvoConformanceUnit>() : nullptr;
            const int row = index.row();
            const bool server = m_pProject->projectType() == QvoWexProject::ServerProject;
            // The first test case cannot go up. With three test cases a server project has them in
            // rows 1 to 3, so rows 2 and 3 pass; a client project has rows 0 to 2, so 1 and 2
            // pass.
            if (row > (server ? 1 : 0))
                menu.addAction(m_pActMoveUpConformanceNode);
            // The last one cannot go down. With the same three, the limit is 3 in a server
            // project, which passes row 2 and stops row 3, and 2 in a client project, which passes
            // row 1 and stops row 2.
            if (unit && row < unit->testCaseList().size() - (server ? 0 : 1))
                menu.addAction(m_pActMoveDownConformanceNode);
        }
        menu.addAction(m_pActExportTestScript);
    }
    showMenu(menu, m_pConformanceView, pos);
}

void QvoMainWindow::sltLibContextMenuRequested(const QPoint& pos)
{
    // Checked before anything else, since the node is looked up through the project's own model.
    if (!m_pProject)
        return;
    const QModelIndex index = m_pLibraryView->indexAt(pos);
    m_libraryIndex = index;
    const QvoLibNode* node = m_pProject->libModel()->nodeFromIndex(index);

    QMenu menu;
    if (!node) {
        // Empty space stands for the library's top level.
        addSubmenu(menu, m_pActAddNewLibScript, m_pActAddNewLibFolder);
        menu.addAction(m_pActSortCurrentLibFolder);
    } else {
        // The entries combine: an editable script gets its properties, an editable folder gets
        // sorting, and a container gets the Add submenu whatever its type.
        const int flags = node->flags();
        const bool script = node->type() == QvoLibNode::Script;
        if ((flags & QvoLibNode::Editable) && script)
            menu.addAction(m_pActEditLibProperties);
        if (flags & QvoLibNode::Container)
            addSubmenu(menu, m_pActAddNewLibScript, m_pActAddNewLibFolder);
        if (flags & QvoLibNode::Deletable)
            menu.addAction(m_pActDeleteLibNode);
        if ((flags & QvoLibNode::Editable) && node->type() == QvoLibNode::Folder)
            menu.addAction(m_pActSortCurrentLibFolder);
    }
    showMenu(menu, m_pLibraryView, pos);
}

void QvoMainWindow::sltConformanceViewExpanded()
{
    // An opened branch shows deeper, further indented rows, which may need more width than the
    // column had.
    m_pConformanceView->resizeColumnToContents(0);
}

void QvoMainWindow::sltLibViewExpanded()
{
    m_pLibraryView->resizeColumnToContents(0);
    m_pLibraryView->resizeColumnToContents(1);
}

// The command slots: nothing without a project.

void QvoMainWindow::sltAddConformanceScript()
{
    if (m_pProject)
        m_pProject->addConformanceScript(m_conformanceIndex);
}

void QvoMainWindow::sltImportTestScript()
{
    if (m_pProject)
        m_pProject->importTestScript(m_conformanceIndex);
}

void QvoMainWindow::sltExportTestScript()
{
    if (m_pProject)
        m_pProject->exportTestScript(m_conformanceIndex);
}

void QvoMainWindow::sltDeleteConformanceScript()
{
    if (m_pProject)
        m_pProject->deleteConformanceScript(m_conformanceIndex);
}

void QvoMainWindow::sltAddConformanceUnit()
{
    if (m_pProject)
        m_pProject->addConformanceUnit(m_conformanceIndex);
}

void QvoMainWindow::sltDeleteConformanceUnit()
{
    if (m_pProject)
        m_pProject->deleteConformanceUnit(m_conformanceIndex);
}

void QvoMainWindow::sltImportConformanceGroup()
{
    if (m_pProject)
        m_pProject->importConformanceGroup(m_conformanceIndex, QString(), false);
}

void QvoMainWindow::sltExportConformanceGroup()
{
    if (m_pProject)
        m_pProject->exportConformanceGroup(m_conformanceIndex, QString());
}

void QvoMainWindow::sltMoveUpConformanceNode()
{
    if (m_pProject)
        m_pProject->moveUpConformanceNode(m_conformanceIndex);
}

void QvoMainWindow::sltMoveDownConformanceNode()
{
    if (m_pProject)
        m_pProject->moveDownConformanceNode(m_conformanceIndex);
}

void QvoMainWindow::sltSortCurrentTestCaseFolder()
{
    if (m_pProject)
        m_pProject->sortCurrentTestCaseFolder(m_conformanceIndex);
}

void QvoMainWindow::sltAddLibFolder()
{
    // After a menu on empty space the index is invalid and is passed on as it is, standing for the
    // top level.
    if (m_pProject)
        m_pProject->addLibFolder(m_libraryIndex);
}

void QvoMainWindow::sltAddNewLibScript()
{
    if (m_pProject)
        m_pProject->addNewLibScript(m_libraryIndex);
}

void QvoMainWindow::sltAddExistingLibScript()
{
    if (m_pProject)
        m_pProject->addExistingLibScript(m_libraryIndex);
}

void QvoMainWindow::sltDeleteLibNode()
{
    if (m_pProject)
        m_pProject->deleteLibNode(m_libraryIndex);
}

void QvoMainWindow::sltSortCurrentLibFolder()
{
    if (m_pProject)
        m_pProject->sortCurrentLibraryFolder(m_libraryIndex);
}

// A renamed script keeps its open editor: the tab follows the new name and
// file, and keeps the mark of unsaved changes.
void QvoMainWindow::sltEditTestCaseProperties()
{
    if (!m_pProject)
        return;
    // Taken before the edit: a rename may move the node to another row.
    const QvoTreeNode* node = m_conformanceIndex.isValid() ? QvoCheckTreeModel::nodeFromIndex(m_conformanceIndex) : nullptr;
    // The node must survive the edit, as its name and path are read again afterwards. No result is
    // checked: an edit that changes nothing just sets the same title again.
    const QvoTestCaseNode* testCase = node ? node->dataNodeAs<QvoTestCaseNode>() : nullptr;
    m_pProject->editTestCaseProperties(m_conformanceIndex);
    if (testCase)
        retitleDocument(documentEditor(testCase), testScriptPath(testCase), testCase->name());
}

void QvoMainWindow::sltEditLibScriptProperties()
{
    if (!m_pProject)
        return;
    const QvoLibNode* node = m_pProject->libModel()->nodeFromIndex(m_libraryIndex);
    m_pProject->editLibScriptProperties(m_libraryIndex);
    if (node)
        retitleDocument(documentEditor(node), libScriptPath(node), node->name());
}
