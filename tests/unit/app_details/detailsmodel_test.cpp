// The details node and the read-only model that shows a tree of nodes.
#include <QAbstractItemModelTester>
#include <QObject>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "detailstest.h"

namespace
{
// Root -> "A" (1) -> "A1" ("x"), "A2"; Root -> "B" (true).
QvoDetailsNode* smallTree()
{
    // The root gets neither name nor value because a model shows only what lies below it. Callers
    // pass the whole tree on to setRoot and do not delete it themselves.
    auto* root = new QvoDetailsNode();
    auto* a = new QvoDetailsNode(QStringLiteral("A"));
    a->setValue(1);
    auto* a1 = new QvoDetailsNode(QStringLiteral("A1"));
    a1->setValue(QStringLiteral("x"));
    a->addChild(a1);
    a->addChild(new QvoDetailsNode(QStringLiteral("A2")));
    auto* b = new QvoDetailsNode(QStringLiteral("B"));
    b->setValue(true);
    root->addChild(a);
    root->addChild(b);
    return root;
}
} // namespace

TEST(DetailsNode, ChildrenPositionsAndParents)
{
    QvoDetailsNode root;
    EXPECT_TRUE(root.name().isNull());
    EXPECT_FALSE(root.value().isValid());
    // A node without a parent reports row 0, the same as a first child.
    EXPECT_EQ(root.row(), 0);
    auto* first = new QvoDetailsNode(QStringLiteral("first"));
    auto* second = new QvoDetailsNode(QStringLiteral("second"));
    root.addChild(first);
    root.addChild(second);
    EXPECT_EQ(root.numChildren(), 2);
    EXPECT_EQ(root.at(0), first);
    EXPECT_EQ(root.at(1), second);
    // Positions outside 0 to numChildren() - 1 give null, here -1 and 2 with two children.
    EXPECT_EQ(root.at(-1), nullptr);
    EXPECT_EQ(root.at(2), nullptr);
    EXPECT_EQ(second->parent(), &root);
    EXPECT_EQ(second->row(), 1);
}

TEST(DetailsNode, DeletingANodeLeavesItsObjectAlive)
{
    QObject object;
    object.setProperty("dynamic", 5);
    // A QPointer turns null when its object is destroyed, so it shows after the inner scope
    // whether the node took the object with it.
    QPointer<QObject> watch(&object);
    {
        QvoDetailsNode node(&object);
        EXPECT_EQ(node.name(), QStringLiteral("QObject"));
        // Declared properties come before those added at run time with setProperty.
        EXPECT_EQ(childNames(&node), QStringList({"objectName", "dynamic"})) << "QObject declares objectName itself";
    }
    EXPECT_FALSE(watch.isNull());
}

TEST(DetailsModel, ANewModelIsEmptyWithTwoColumnsAndHeaders)
{
    QvoDetailsModel model;
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_TRUE(model.hasChildren()) << "the invalid index always has children";
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Property"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
    EXPECT_FALSE(model.headerData(2, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.index(0, 0).isValid());
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
}

TEST(DetailsModel, ShowsTheTreeRowByRow)
{
    QvoDetailsModel model;
    // The tester exercises the model whenever it signals a change and ends the program on a broken
    // rule. It has to exist before setRoot to see that reset.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRoot(smallTree());

    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex a = model.index(0, 0);
    const QModelIndex b = model.index(1, 0);
    EXPECT_EQ(a.data().toString(), QStringLiteral("A"));
    EXPECT_EQ(valueOf(a), QVariant(1)) << "numbers stay numbers";
    // QVariant compares numbers across types, so true could pass for 1; the type is therefore
    // checked instead of the value.
    EXPECT_EQ(valueOf(b).type(), QVariant::Bool);
    EXPECT_EQ(model.rowCount(a), 2);
    EXPECT_EQ(model.rowCount(b), 0);
    EXPECT_FALSE(model.hasChildren(b));
    EXPECT_EQ(model.rowCount(a.sibling(0, 1)), 0) << "only column 0 has rows below it";

    const QModelIndex a2 = model.index(1, 0, a);
    EXPECT_EQ(a2.data().toString(), QStringLiteral("A2"));
    EXPECT_FALSE(valueOf(a2).isValid()) << "a node without value";
    EXPECT_EQ(model.parent(a2), a);
    // Indexes that differ in column are unequal, so a parent given in another column would not
    // match the index the views hold for the same row.
    EXPECT_EQ(model.parent(model.index(1, 1, a)), a) << "the parent is in column 0 whatever the child's column";
    EXPECT_FALSE(model.parent(a).isValid());
    // Names and values are given for the display role; a default QVariant means there is no data
    // for the role asked for.
    EXPECT_EQ(model.data(a, Qt::EditRole), QVariant());
    EXPECT_EQ(model.data(a, Qt::DecorationRole), QVariant());
    EXPECT_EQ(model.flags(a), Qt::ItemIsSelectable | Qt::ItemIsEnabled);

    // One step past each edge of the two rows and two columns: row 2, row -1, column 2, column -1.
    for (const auto& bad : {std::make_pair(2, 0), std::make_pair(-1, 0), std::make_pair(0, 2), std::make_pair(0, -1)})
        EXPECT_FALSE(model.index(bad.first, bad.second).isValid()) << bad.first << "," << bad.second;
    EXPECT_FALSE(model.index(2, 0, a).isValid());
}

TEST(DetailsModel, SetRootAndClearReplaceTheWholeTreeInOneReset)
{
    QvoDetailsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The spy is connected before the first change, and its count adds up over the test: 1 after
    // setRoot, 2 after clear.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setRoot(smallTree());
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);

    model.clear();
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(model.rowCount(), 0);
    // A cleared model is back in the state of a new one, with no rows but still reporting children
    // for the invalid index.
    EXPECT_TRUE(model.hasChildren());

    // The root has a name here to prove that it gets no row: its two children are the top-level
    // rows.
    auto* root = new QvoDetailsNode(QStringLiteral("never shown"));
    root->addChild(new QvoDetailsNode(QStringLiteral("Request")));
    root->addChild(new QvoDetailsNode(QStringLiteral("Response")));
    model.setRoot(root);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("Response"));
}
