/*
 * Exercises a two-column Qt tree model of script folders and scripts, and the nodes it is built
 * from, under Google Test. The fixture gives each test a fresh model with a
 * QAbstractItemModelTester attached, so a structural or signal error during a test aborts the run
 * besides the explicit checks. Tests fill the model through its add, insert and load calls, then
 * read it back through indexes, roles, node pointers, MIME data or XML. Two pieces of state run
 * through them: the m_bModified flag, which tests reset before a step whose effect on it matters,
 * and the node flags behind role 33, which change when that role is written.
 */
#include "storagetest.h"

#include "qvolibmodel.h"
#include "qvostorageengineinterface.h"

#include <QAbstractItemModelTester>
#include <QDataStream>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Names come in child order, so comparing the list checks the order of the rows as well as their
// presence.
QStringList childNames(const QvoLibNode* node)
{
    QStringList names;
    for (const QvoLibNode* child : node->children())
        names << child->name();
    return names;
}

class LibModel : public ::testing::Test
{
protected:
    LibModel()
        : m_tester(&m_model, QAbstractItemModelTester::FailureReportingMode::Fatal)
    {
    }

    // A folder RunOnce (description d) holding beforeTest.js and afterTest.js.
    QModelIndex addRunOnce()
    {
        m_model.addFolder(QModelIndex(), QStringLiteral("RunOnce"), QStringLiteral("d"));
        // The new folder is looked up as the last root row, which relies on addFolder appending.
        // The index returned is not persistent: adding scripts below the folder leaves its row
        // alone, but a row inserted before it at the root makes the index stale.
        const QModelIndex folder = m_model.index(m_model.rowCount() - 1, 0);
        m_model.addScript(folder, QStringLiteral("beforeTest.js"), QStringLiteral("before"));
        m_model.addScript(folder, QStringLiteral("afterTest.js"), QStringLiteral("after"));
        return folder;
    }

    // Declared before the tester, which is given a pointer to it: members are built in this order
    // and destroyed in reverse, so the model outlives its tester.
    QvoLibModel m_model;
    QAbstractItemModelTester m_tester;
};
} // namespace

TEST_F(LibModel, ANewModelHasOnlyItsRoot)
{
    EXPECT_EQ(m_model.rowCount(), 0);
    // The root reports children even with no rows, so hasChildren() must not be read as rowCount()
    // > 0.
    EXPECT_TRUE(m_model.hasChildren());
    EXPECT_EQ(m_model.columnCount(), 2);
    EXPECT_EQ(m_model.flags(QModelIndex()), Qt::ItemIsDropEnabled);
    EXPECT_FALSE(m_model.headerData(0, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(m_model.m_bModified);
    EXPECT_EQ(m_model.mimeTypes(), QStringList(QStringLiteral("application/UaZelLibraryNode")));
    EXPECT_EQ(m_model.supportedDropActions(), Qt::MoveAction);
}

TEST_F(LibModel, NodesKeepTheirChildrenAndPaths)
{
    QvoLibNode root(QString(), QString(), QvoLibNode::Folder, 0);
    auto* folder = new QvoLibNode(QStringLiteral("A"), QString(), QvoLibNode::Folder, 0);
    auto* sub = new QvoLibNode(QStringLiteral("B"), QString(), QvoLibNode::Folder, 0);
    auto* script = new QvoLibNode(QStringLiteral("x.js"), QString(), QvoLibNode::Script, 0);
    // Position -1 is accepted here, while -2 is refused below; the highest accepted position is
    // childrenCount(), which appends.
    EXPECT_TRUE(root.addChild(folder, -1));
    EXPECT_TRUE(folder->addChild(script, 0));
    EXPECT_TRUE(folder->addChild(sub, folder->childrenCount()));
    auto* refused = new QvoLibNode(QStringLiteral("z"), QString(), QvoLibNode::Folder, 0);
    // The folder holds two nodes at this point, so this asks for position 3, one past the append
    // position.
    EXPECT_FALSE(folder->addChild(refused, folder->childrenCount() + 1));
    EXPECT_FALSE(folder->addChild(refused, -2));
    EXPECT_EQ(refused->parent(), nullptr);
    // A refused node gets no parent and still belongs to the caller, so it has to be deleted here.
    delete refused;

    EXPECT_EQ(childNames(folder), QStringList({QStringLiteral("x.js"), QStringLiteral("B")}));
    EXPECT_EQ(sub->row(), 1);
    EXPECT_EQ(root.row(), 0);
    EXPECT_EQ(folder->child(2), nullptr);
    EXPECT_EQ(folder->child(-1), nullptr);
    EXPECT_EQ(sub->getRecursivePath(), QStringLiteral("/A/B"));
    // A folder's path includes its own name, while a script's path is that of the folder holding
    // it. A script without a parent therefore has an empty path.
    EXPECT_EQ(sub->getPath(), QStringLiteral("/A/B"));
    EXPECT_EQ(script->getPath(), QStringLiteral("/A"));
    QvoLibNode loose(QStringLiteral("y.js"), QString(), QvoLibNode::Script, 0);
    EXPECT_EQ(loose.getPath(), QString());
    EXPECT_EQ(script->data(2), QVariant(int(QvoLibNode::Script)));
    EXPECT_FALSE(script->data(4).isValid());

    EXPECT_FALSE(folder->removeChild(2));
    EXPECT_TRUE(folder->removeChild(0));
    EXPECT_EQ(childNames(folder), QStringList(QStringLiteral("B")));
    // With false the children are detached but stay alive: sub is still readable afterwards and
    // the test must delete it.
    folder->clearChildList(false);
    EXPECT_EQ(sub->parent(), nullptr);
    delete sub;
}

TEST_F(LibModel, SetDataByRoleAndColumn)
{
    const QModelIndex folder = addRunOnce();
    const QModelIndex script = m_model.index(0, 0, folder);
    // Result and modifies are separate because a call can succeed without counting as a change, as
    // the row that writes 99 to the flags shows.
    struct Case
    {
        const char* name;
        QModelIndex index;
        QVariant value;
        int role;
        bool result;
        bool modifies;
    };
    // The rows run in order on one model and their effects add up. The refused names come after
    // the second rename, so the name checked after the loop also proves that none of them was
    // stored.
    const QList<Case> cases = {
        {"rename in display role", script, QStringLiteral("first.js"), Qt::DisplayRole, true, true},
        {"rename in edit role", script, QStringLiteral("second.js"), Qt::EditRole, true, true},
        {"describe", script.siblingAtColumn(1), QStringLiteral("new text"), Qt::EditRole, true, true},
        {"a value without text form", script, QVariant(), Qt::EditRole, false, false},
        {"a name leading out of the folder", script, QStringLiteral("../evil.js"), Qt::EditRole, false, false},
        {"a name with a separator", script, QStringLiteral("a/b.js"), Qt::EditRole, false, false},
        {"the parent folder", script, QStringLiteral(".."), Qt::EditRole, false, false},
        {"the type as number", script, int(QvoLibNode::Script), QvoLibModel::TypeRole, true, true},
        {"the type on column 1", script.siblingAtColumn(1), 0, QvoLibModel::TypeRole, false, false},
        {"the flags, taken and replaced", script, 99, QvoLibModel::FlagsRole, true, false},
        {"another role", script, QStringLiteral("tip"), Qt::ToolTipRole, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Reset for each row, since an earlier accepted row would otherwise leave the flag set and
        // hide a wrong result.
        m_model.m_bModified = false;
        QSignalSpy changed(&m_model, &QAbstractItemModel::dataChanged);
        EXPECT_EQ(m_model.setData(test.index, test.value, test.role), test.result);
        EXPECT_EQ(m_model.m_bModified, test.modifies);
        // The signal and the modified flag go together: one dataChanged for a change, none for a
        // refused value or for the flags role.
        EXPECT_EQ(changed.count(), test.modifies ? 1 : 0);
    }
    EXPECT_EQ(script.data().toString(), QStringLiteral("second.js"));
    EXPECT_EQ(script.siblingAtColumn(1).data().toString(), QStringLiteral("new text"));
    // The stored flags are not used: role 33 makes a script draggable.
    EXPECT_EQ(script.data(QvoLibModel::FlagsRole).toInt(), 7);

    // A type that is no number makes a folder, and says so by false.
    EXPECT_FALSE(m_model.setData(script, QStringLiteral("script"), QvoLibModel::TypeRole));
    // Folder has the value 0, which is also what QVariant::toInt returns for text that is no
    // number. The call returns false, yet the node's type has changed.
    EXPECT_EQ(script.data(QvoLibModel::TypeRole).toInt(), int(QvoLibNode::Folder));
    m_model.setData(script, 0, QvoLibModel::FlagsRole);
    // The node is a folder now, so writing the flags role gives 15 where the same write gave 7
    // while it was a script.
    EXPECT_EQ(script.data(QvoLibModel::FlagsRole).toInt(), 15);
}

TEST_F(LibModel, FlagsFollowTheNodeFlags)
{
    const QModelIndex folder = addRunOnce();
    const QModelIndex script = m_model.index(0, 0, folder);
    // Added nodes are not draggable; loaded ones (role 33 set) are.
    EXPECT_EQ(int(m_model.flags(folder)), 33);
    // These are sums of Qt::ItemFlag values: 33 is selectable (1) plus enabled (32), and column 1
    // adds editable (2) to make 35.
    EXPECT_EQ(int(m_model.flags(folder.siblingAtColumn(1))), 35);
    m_model.setData(folder, 0, QvoLibModel::FlagsRole);
    m_model.setData(script, 0, QvoLibModel::FlagsRole);
    // The folder gains drag (4) and drop (8): 33 + 4 + 8 = 45. The script gains drag only: 33 + 4
    // = 37. The value 0 that was written plays no part in this.
    EXPECT_EQ(int(m_model.flags(folder)), 45);
    EXPECT_EQ(int(m_model.flags(script)), 37);
    EXPECT_EQ(int(m_model.flags(script.siblingAtColumn(1))), 35);
    EXPECT_EQ(folder.data(QvoLibModel::FlagsRole).toInt(), 15);
    EXPECT_EQ(script.data(QvoLibModel::FlagsRole).toInt(), 7);

    m_model.insertRows(0, 1);
    // A row made by insertRows has node flags 0, so its description column lacks the editable bit:
    // 33 instead of 35.
    EXPECT_EQ(int(m_model.flags(m_model.index(0, 1))), 33);
}

TEST_F(LibModel, InsertAndRemoveRowsCheckTheirRange)
{
    const QModelIndex folder = addRunOnce();
    m_model.addScript(folder, QStringLiteral("third.js"), QString());
    m_model.m_bModified = false;

    // The folder has three children, so row 5 lies past the end while row 3 below appends. A count
    // of 0 and a parent index in column 1 are refused too.
    EXPECT_FALSE(m_model.insertRows(5, 1, folder));
    EXPECT_FALSE(m_model.insertRows(0, 0, folder));
    EXPECT_FALSE(m_model.insertRows(0, 1, folder.siblingAtColumn(1)));
    EXPECT_TRUE(m_model.insertRows(3, 1, folder));
    const QModelIndex inserted = m_model.index(3, 0, folder);
    EXPECT_EQ(inserted.data().toString(), QString());
    EXPECT_EQ(inserted.data(QvoLibModel::TypeRole).toInt(), int(QvoLibNode::Folder));
    EXPECT_EQ(inserted.data(QvoLibModel::FlagsRole).toInt(), 0);

    // The folder's own children count, whatever the root holds.
    EXPECT_FALSE(m_model.removeRows(3, 2, folder));
    EXPECT_FALSE(m_model.removeRows(-1, 1, folder));
    // Of four rows, 2 and 3 go: third.js and the unnamed one just inserted. The refused call above
    // started at row 3 and would have needed a fifth row.
    EXPECT_TRUE(m_model.removeRows(2, 2, folder));
    EXPECT_EQ(childNames(m_model.nodeFromIndex(folder)), QStringList({QStringLiteral("beforeTest.js"), QStringLiteral("afterTest.js")}));
    EXPECT_FALSE(m_model.m_bModified) << "loading inserts rows: that is no change";
    EXPECT_TRUE(m_model.insertColumns(0, 1));
    EXPECT_FALSE(m_model.removeColumns(0, 1));
}

TEST_F(LibModel, AddDeleteAndSort)
{
    // A name leading out of the folder and an empty name are both refused, and a refused add
    // leaves the modified flag alone.
    EXPECT_FALSE(m_model.addFolder(QModelIndex(), QStringLiteral("../outside"), QString()));
    EXPECT_FALSE(m_model.addScript(QModelIndex(), QString(), QString()));
    EXPECT_FALSE(m_model.m_bModified);

    m_model.addScript(QModelIndex(), QStringLiteral("b.js"), QString());
    m_model.addFolder(QModelIndex(), QStringLiteral("Z"), QString());
    m_model.addFolder(QModelIndex(), QStringLiteral("a"), QString());
    m_model.addScript(QModelIndex(), QStringLiteral("A.js"), QString());
    EXPECT_TRUE(m_model.m_bModified);
    // Added nodes start with flags 11 for a folder and 3 for a script; writing role 33 raises each
    // by 4, to 15 and 7.
    EXPECT_EQ(m_model.index(1, 0).data(QvoLibModel::FlagsRole).toInt(), 11);
    EXPECT_EQ(m_model.index(0, 0).data(QvoLibModel::FlagsRole).toInt(), 3);

    // Points at the description of b.js in row 0. A persistent index survives the sort only if the
    // model updates it while moving rows, so it must end in row 3 with its column kept.
    const QPersistentModelIndex kept = m_model.index(0, 1);
    m_model.m_bModified = false;
    EXPECT_TRUE(m_model.sortFolder(QModelIndex()));
    EXPECT_TRUE(m_model.m_bModified);
    // Folders come before scripts, and each group is sorted with case taken into account: "Z"
    // precedes "a" because capitals have lower character codes.
    EXPECT_EQ(childNames(m_model.rootNode()), QStringList({"Z", "a", "A.js", "b.js"}));
    EXPECT_EQ(kept.row(), 3);
    EXPECT_EQ(kept.column(), 1);
    EXPECT_EQ(kept.sibling(kept.row(), 0).data().toString(), QStringLiteral("b.js"));

    m_model.m_bModified = false;
    EXPECT_FALSE(m_model.sortFolder(m_model.index(0, 0))) << "empty folder";
    EXPECT_FALSE(m_model.sortFolder(m_model.index(2, 0))) << "script";
    EXPECT_FALSE(m_model.m_bModified);

    auto* node = new QvoLibNode(QStringLiteral("given.js"), QString(), QvoLibNode::Script, 7);
    // Once accepted, the node is left to the model: the test does not delete it, and the folder
    // holding it is deleted next.
    EXPECT_TRUE(m_model.addNode(m_model.index(0, 0), node));
    EXPECT_EQ(node->getPath(), QStringLiteral("/Z"));
    m_model.m_bModified = false;
    EXPECT_TRUE(m_model.deleteNode(m_model.index(0, 0)));
    EXPECT_TRUE(m_model.m_bModified);
    // An invalid index stands for the root, which cannot be deleted.
    EXPECT_FALSE(m_model.deleteNode(QModelIndex()));
    EXPECT_EQ(childNames(m_model.rootNode()), QStringList({"a", "A.js", "b.js"}));
}

TEST_F(LibModel, FindsNodesByExactRelativePath)
{
    addRunOnce();
    const QvoLibNode* before = m_model.getNodeByRelativeFilePath(QStringLiteral("RunOnce/beforeTest.js"));
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->name(), QStringLiteral("beforeTest.js"));
    EXPECT_EQ(m_model.getNodeByRelativeFilePath(QStringLiteral("RunOnce")), m_model.nodeFromIndex(m_model.index(0, 0)));
    // There is no normalising: a leading, doubled or trailing slash or a different case each makes
    // the lookup fail.
    for (const char* path : {"/RunOnce/beforeTest.js", "runonce/beforeTest.js", "RunOnce//beforeTest.js", "RunOnce/beforeTest.js/"})
        EXPECT_EQ(m_model.getNodeByRelativeFilePath(QString::fromLatin1(path)), nullptr) << path;

    // The list is changed by the search, so a caller that needs the path afterwards must keep a
    // copy. RunOnce is found and taken off; missing.js remains although the result is null.
    QStringList names = {QStringLiteral("RunOnce"), QStringLiteral("missing.js")};
    EXPECT_EQ(m_model.getNodeByName(m_model.rootNode(), names), nullptr);
    EXPECT_EQ(names, QStringList(QStringLiteral("missing.js"))) << "the names found are consumed";
}

TEST_F(LibModel, ItemDataAndMimeData)
{
    const QModelIndex folder = addRunOnce();
    m_model.addScript(folder, QStringLiteral("x.js"), QStringLiteral("text"));
    const QModelIndex script = m_model.index(2, 0, folder);
    // Raises the script's flags from 3 to 7, the value expected under role 33 below.
    m_model.setData(script, 0, QvoLibModel::FlagsRole);

    const QMap<int, QVariant> column0 = m_model.itemData(script);
    EXPECT_EQ(column0, (QMap<int, QVariant>{{0, QStringLiteral("x.js")}, {32, 1}, {33, 7}}));
    // Type and flags are reported for column 0 only; column 1 has just its text.
    EXPECT_EQ(m_model.itemData(script.siblingAtColumn(1)), (QMap<int, QVariant>{{0, QStringLiteral("text")}}));
    EXPECT_TRUE(m_model.itemData(QModelIndex()).isEmpty());

    // The caller owns what mimeData() returns. The list also holds an invalid index, which the
    // call has to cope with.
    std::unique_ptr<QMimeData> mime(m_model.mimeData({script, QModelIndex()}));
    const QByteArray expected = QByteArray::fromHex("00000008" "0078002e006a0073" "00000002" "00000000");
    EXPECT_EQ(mime->data(QStringLiteral("application/UaZelLibraryNode")), expected);

    // A drop is refused, so the view never removes the dragged rows.
    EXPECT_FALSE(m_model.dropMimeData(mime.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    EXPECT_EQ(m_model.rowCount(folder), 3);
    EXPECT_EQ(m_model.rowCount(), 1);
}

// Saved through the real engine: per row column 0 with name, type and flags,
// column 1 with the description; loading makes every node draggable.
TEST_F(LibModel, StoredAndLoadedThroughTheXmlEngine)
{
    ASSERT_NE(arbel(), nullptr);
    addRunOnce();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("libmodel.xml"));
    // Nothing has written role 33 yet, so the file gets the flags of freshly added nodes, 11 for
    // the folder.
    ASSERT_TRUE(arbel()->saveModel(&m_model, path));

    const QString canonical = canonicalXml(readFile(path));
    EXPECT_TRUE(canonical.contains(QStringLiteral(R"(    ItemData role="0" rolename="DisplayRole"
     Value data="RunOnce" type="10" typename="QString"
    ItemData role="32" rolename="UserRole"
     Value data="0" type="2" typename="int"
    ItemData role="33" rolename="33"
     Value data="11" type="2" typename="int")")))
        << canonical.toStdString();
    EXPECT_TRUE(canonical.contains(QStringLiteral(R"(   Column column="1"
    ItemData role="0" rolename="DisplayRole"
     Value data="d" type="10" typename="QString")")));

    QvoLibModel loaded;
    // The second model needs its own tester, attached before loading so that the rows inserted by
    // the load are checked too.
    QAbstractItemModelTester tester(&loaded, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(arbel()->loadModel(&loaded, path));
    const QModelIndex folder = loaded.index(0, 0);
    EXPECT_EQ(folder.data().toString(), QStringLiteral("RunOnce"));
    EXPECT_EQ(folder.siblingAtColumn(1).data().toString(), QStringLiteral("d"));
    // The file says 11, but loading writes it through role 33, which yields 15; the script below
    // goes from 3 to 7 in the same way.
    EXPECT_EQ(folder.data(QvoLibModel::FlagsRole).toInt(), 15);
    ASSERT_EQ(loaded.rowCount(folder), 2);
    EXPECT_EQ(loaded.index(1, 0, folder).data().toString(), QStringLiteral("afterTest.js"));
    EXPECT_EQ(loaded.index(1, 0, folder).data(QvoLibModel::TypeRole).toInt(), int(QvoLibNode::Script));
    EXPECT_EQ(loaded.index(1, 0, folder).data(QvoLibModel::FlagsRole).toInt(), 7);
    EXPECT_EQ(loaded.index(1, 1, folder).data().toString(), QStringLiteral("after"));
    EXPECT_TRUE(loaded.m_bModified) << "the project clears it after loading";
}

// A stored name that would lead out of the library folder is refused on
// loading; the project then removes such nodes with what is below them.
TEST_F(LibModel, NodesWithoutAPlainNameAreRemoved)
{
    const QModelIndex folder = addRunOnce();
    m_model.insertRows(1, 1, folder);
    m_model.insertRows(0, 1);
    // The insert before this one moved RunOnce to row 1, so index(0, 0) is the new unnamed folder
    // and this row becomes an unnamed child of it.
    m_model.insertRows(0, 1, m_model.index(0, 0));
    // Three unnamed nodes exist but the count is 2: the child that goes along with its unnamed
    // parent is not counted separately.
    EXPECT_EQ(m_model.removeUnnamedNodes(), 2);
    EXPECT_EQ(m_model.rowCount(), 1);
    EXPECT_EQ(childNames(m_model.nodeFromIndex(m_model.index(0, 0))), QStringList({"beforeTest.js", "afterTest.js"}));
}
