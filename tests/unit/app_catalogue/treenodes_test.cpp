/*
 * Tests the rows of the tree and their tie to the data nodes they show. A full check state set on
 * a row goes to its data node, which tells the rows made on it; each row that changes then tells
 * its callback, if it has one. RecordingModel stands in for that callback and keeps the calls in
 * order. Rows own their child rows but not their data nodes, so tests delete just the top row of a
 * tree and keep data nodes on the stack.
 */
#include "qvocallbackinterface.h"
#include "qvoconformancegroup.h"
#include "qvoconformanceunit.h"
#include "qvotestcasenode.h"
#include "qvotreecategory.h"
#include "qvotreefolder.h"
#include "qvotreenode.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace
{
class RecordingModel : public QvoCallbackInterface
{
public:
    // Keeps the state together with the address of the row, so a test can check which row spoke
    // and in what order.
    void activeStateChanged(bool active, QvoTreeNode* node) override { calls.append({active, node}); }
    QList<QPair<bool, QvoTreeNode*>> calls;
};

int s_deletedRows = 0;

struct TrackedRow : QvoTreeNode
{
    using QvoTreeNode::QvoTreeNode;
    // Also counts rows that a parent deletes through the base type, as the base destructor is
    // virtual.
    ~TrackedRow() override { ++s_deletedRows; }
};

QStringList childNames(const QvoTreeNode& row)
{
    QStringList names;
    for (const QvoTreeNode* child : row.getAllChildren())
        names << child->name();
    return names;
}
} // namespace

TEST(TreeNodes, InsertNodeAcceptsPositionsUpToTheEnd)
{
    // With two children in place, positions 0 to 2 are valid and 2 appends; 3 and -1 are refused
    // and leave the children as they were.
    const struct
    {
        int position;
        QStringList expected;
    } cases[] = {
        {0, {"new", "a", "b"}},
        {1, {"a", "new", "b"}},
        {2, {"a", "b", "new"}},
        {3, {"a", "b"}},
        {-1, {"a", "b"}},
    };
    for (const auto& c : cases) {
        QvoTreeFolder parent(QStringLiteral("P"), QvoTreeFolder::TestCasesFolder, nullptr, Qt::NoItemFlags);
        parent.insertNode(new QvoTreeFolder(QStringLiteral("a"), QvoTreeFolder::TestCasesFolder, nullptr, Qt::NoItemFlags), 0);
        parent.insertNode(new QvoTreeFolder(QStringLiteral("b"), QvoTreeFolder::TestCasesFolder, nullptr, Qt::NoItemFlags), 1);
        auto* child = new QvoTreeFolder(QStringLiteral("new"), QvoTreeFolder::TestCasesFolder, nullptr, Qt::NoItemFlags);
        parent.insertNode(child, c.position);
        EXPECT_EQ(childNames(parent), c.expected) << c.position;
        // An accepted child belongs to the parent, which deletes it at the end of this pass, so
        // deleting it here as well would free it twice.
        if (parent.indexOfChild(child) >= 0)
            EXPECT_EQ(child->parentNode(), &parent);
        else
            delete child; // refused: never owned
    }
}

TEST(TreeNodes, CheckStateReachesTheDataNodeOnlyWhenFullAndChanged)
{
    QvoConformanceUnit unit(QStringLiteral("U"));
    RecordingModel model;
    QvoTreeNode row(&unit, &model, QvoTreeNode::CheckableTristate, 0);
    // A second row on the same unit: it can learn of a change made through the first row only by
    // way of the unit. Both are declared after the unit and the model, so they are destroyed
    // before them.
    QvoTreeNode other(&unit, &model, QvoTreeNode::CheckableTristate, 0);

    // A partial state says neither active nor inactive, so it stays with the row and the unit
    // keeps its state.
    row.setCheckedState(Qt::PartiallyChecked);
    EXPECT_FALSE(unit.activeState());
    EXPECT_TRUE(model.calls.isEmpty());

    row.setCheckedState(Qt::Checked);
    EXPECT_TRUE(unit.activeState());
    EXPECT_EQ(row.checkedState(), Qt::Checked);
    // Both rows heard the data node; each told its model once.
    ASSERT_EQ(model.calls.size(), 2);
    // Rows are told in the order they were made, and each passes its own address to the model, not
    // that of the row where the change began.
    EXPECT_EQ(model.calls[0], qMakePair(true, &row));
    EXPECT_EQ(model.calls[1], qMakePair(true, &other));
    EXPECT_EQ(other.checkedState(), Qt::Checked);

    model.calls.clear();
    row.setCheckedState(Qt::Checked); // already checked: nobody is told
    // Going from checked to partial does not deactivate the unit either, so the two can differ:
    // this row is partial while the unit is still active.
    other.setCheckedState(Qt::PartiallyChecked);
    EXPECT_TRUE(unit.activeState());
    EXPECT_TRUE(model.calls.isEmpty());

    // A row made while its node was active still shows Unchecked, so when the
    // node goes inactive it has nothing to tell its model. The partial row
    // that deactivates the node hears of it like every other row.
    QvoTreeNode late(&unit, &model, QvoTreeNode::CheckableTristate, 0);
    other.setCheckedState(Qt::Unchecked);
    EXPECT_FALSE(unit.activeState());
    ASSERT_EQ(model.calls.size(), 2);
    EXPECT_EQ(model.calls[0], qMakePair(false, &row));
    EXPECT_EQ(model.calls[1], qMakePair(false, &other));
    EXPECT_EQ(late.checkedState(), Qt::Unchecked);
}

TEST(TreeNodes, RowsWithoutCallbackOnlyFollowTheirDataNode)
{
    QvoTestCaseNode testCase(QStringLiteral("t.js"));
    // A null callback is allowed; the row still takes over the state of its data node and simply
    // has nobody to tell.
    QvoTreeNode row(&testCase, nullptr, QvoTreeNode::Checkable, 7);
    testCase.setActiveState(true);
    EXPECT_EQ(row.checkedState(), Qt::Checked);
    testCase.setActiveState(false);
    EXPECT_EQ(row.checkedState(), Qt::Unchecked);
}

TEST(TreeNodes, CountsOfCheckedAndUncheckedChildrenLeavePartialOnesOut)
{
    QvoTreeFolder folder(QStringLiteral("F"), QvoTreeFolder::TestCasesFolder, nullptr, Qt::NoItemFlags);
    // Two checked, one unchecked and two partial. The unchecked count therefore cannot be worked
    // out as all minus checked, which would give 3 instead of 1.
    const Qt::CheckState states[] = {Qt::Checked, Qt::PartiallyChecked, Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};
    for (Qt::CheckState state : states) {
        auto* child = new QvoTreeFolder(QStringLiteral("c"), QvoTreeFolder::TestCasesFolder, nullptr, Qt::NoItemFlags);
        child->setCheckedState(state);
        // The current child count is the position after the last child, so this appends.
        folder.insertNode(child, folder.childCount());
    }
    EXPECT_EQ(folder.checkedChildren(), 2);
    EXPECT_EQ(folder.uncheckedChildren(), 1);
    EXPECT_EQ(folder.childCount(), 5);
}

TEST(TreeNodes, DeletingARowDeletesItsSubtreeAndLeavesTheDataNodes)
{
    s_deletedRows = 0;
    QvoConformanceGroup group(QStringLiteral("G"));
    QvoConformanceUnit unit(QStringLiteral("U"));
    QvoTestCaseNode testCase(QStringLiteral("t.js"));
    RecordingModel model;
    // Rows that go into a tree are made on the heap because their parent row deletes them.
    auto* groupRow = new TrackedRow(&group, &model, QvoTreeNode::CheckableTristate, 0);
    auto* unitRow = new TrackedRow(&unit, &model, QvoTreeNode::CheckableTristate, 0);
    auto* testRow = new TrackedRow(&testCase, nullptr, QvoTreeNode::Checkable, 7);
    groupRow->insertNode(unitRow, 0);
    unitRow->insertNode(testRow, 0);

    // removeNode and removeAllNodes give up children without deleting them.
    unitRow->removeNode(testRow);
    EXPECT_EQ(unitRow->childCount(), 0);
    // A removed row keeps its old parent pointer, so parentNode() does not tell whether a row is
    // still among the children; indexOfChild() does.
    EXPECT_EQ(testRow->parentNode(), unitRow);
    unitRow->insertNode(testRow, 0);
    // Only the direct child is let go. The unit row keeps its test row, so putting it back
    // restores all three rows.
    groupRow->removeAllNodes();
    EXPECT_EQ(s_deletedRows, 0);
    groupRow->insertNode(unitRow, 0);

    delete groupRow;
    // The group row, the unit row below it and the test row below that.
    EXPECT_EQ(s_deletedRows, 3);
    // The data nodes live on and no longer reach the deleted rows.
    group.setActiveState(true);
    unit.setActiveState(true);
    testCase.setActiveState(true);
    // A row still connected to the group or the unit would have recorded a call here. The test row
    // has no callback, so it could leave no trace in this list.
    EXPECT_TRUE(model.calls.isEmpty());
}

TEST(TreeNodes, PathJoinsTheNamesFromTheTop)
{
    QvoConformanceGroup group(QStringLiteral("G"));
    QvoConformanceUnit unit(QStringLiteral("U"));
    QvoTestCaseNode testCase(QStringLiteral("t.js"));
    auto* groupRow = new QvoTreeNode(&group, nullptr, Qt::NoItemFlags, 0);
    auto* unitRow = new QvoTreeNode(&unit, nullptr, Qt::NoItemFlags, 0);
    // A folder has no data node and carries its own name, yet it takes part in paths like any
    // other row.
    auto* folder = new QvoTreeFolder(QStringLiteral("Test Cases"), QvoTreeFolder::TestCasesFolder, nullptr, Qt::NoItemFlags);
    auto* testRow = new QvoTreeNode(&testCase, nullptr, Qt::NoItemFlags, 0);
    groupRow->insertNode(unitRow, 0);
    unitRow->insertNode(folder, 0);
    folder->insertNode(testRow, 0);

    EXPECT_EQ(folder->getPath(), QStringLiteral("G/U/Test Cases"));
    EXPECT_EQ(testRow->getPath(), QStringLiteral("G/U/Test Cases/t.js"));
    // The top row gives its bare name, without a slash in front.
    EXPECT_EQ(groupRow->getPath(), QStringLiteral("G"));

    // Renaming through a row renames the data node.
    unitRow->setName(QStringLiteral("V"));
    EXPECT_EQ(unit.name(), QStringLiteral("V"));
    // The path follows the new name although this row was not touched, so it has to come from the
    // current names of the rows above.
    EXPECT_EQ(testRow->getPath(), QStringLiteral("G/V/Test Cases/t.js"));
    delete groupRow;
}

TEST(TreeNodes, CategoriesStandOutFromOtherRows)
{
    // Base and Window get different colours, so the checks can tell which of the two a row uses.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Base, QColor(1, 2, 3));
    palette.setColor(QPalette::Window, QColor(4, 5, 6));
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(palette);

    QvoTreeCategory category(QStringLiteral("Server Category"));
    QvoTreeFolder folder(QStringLiteral("Profiles"), QvoTreeFolder::ProfilesFolder, nullptr, Qt::NoItemFlags);
    QvoConformanceUnit unit(QStringLiteral("U"));
    QvoTreeNode row(&unit, nullptr, Qt::NoItemFlags, 0);
    // A row without a data node is valid and has an empty name and a null icon.
    QvoTreeNode empty(nullptr, nullptr, Qt::NoItemFlags, 0);

    EXPECT_EQ(category.backgroundColor(), QColor(4, 5, 6));
    EXPECT_EQ(folder.backgroundColor(), QColor(1, 2, 3));
    EXPECT_EQ(row.backgroundColor(), QColor(1, 2, 3));
    EXPECT_TRUE(category.icon().isNull());
    EXPECT_FALSE(folder.icon().isNull());
    EXPECT_EQ(category.folderType(), QvoTreeFolder::CategoryFolder);
    EXPECT_EQ(category.itemFlags(), Qt::NoItemFlags);
    EXPECT_EQ(empty.name(), QString());
    EXPECT_TRUE(empty.icon().isNull());

    // The palette belongs to the application that all tests share, so it is put back for those
    // that follow. The checks above are EXPECTs, which do not leave the test when they fail, so
    // this line is still reached.
    QApplication::setPalette(saved);
}
