// The folder tree and the settings table of the settings dialog.
#include "itemmodelxml.h"
#include "settingstree.h"

#include "qvosettingsdetailsproxymodel.h"
#include "qvosettingstreeproxymodel.h"

#include <QDataStream>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{
// A folder "/Server Test/Session" with settings and a sub-folder among them.
std::unique_ptr<QvoSettingsModel> dialogModel()
{
    // The sub-folder sits between the settings on purpose. Session holds Login, Advanced, Timeout
    // and NodeId in source rows 0 to 3, while the table shows the settings as rows 0 to 2, so
    // Timeout is source row 2 but table row 1. A mix-up of the two countings shows up in the tests
    // below.
    return makeModel({
        {QStringLiteral("/Server Test/Session/Login"), QStringLiteral("operator")},
        {QStringLiteral("/Server Test/Session/Advanced/Retries"), 3},
        {QStringLiteral("/Server Test/Session/Timeout"), 10000, QvoSettingsNode::ValueType_UInt},
        {QStringLiteral("/Server Test/Session/NodeId"), QStringLiteral("i=85"), QvoSettingsNode::ValueType_NodeId},
        {QStringLiteral("/Client Test/Endpoint URL"), QStringLiteral("opc.tcp://localhost:4841")},
    });
}

// The node belongs to the model's tree, so the pointer is valid no longer than the folder itself.
QvoSettingsNode* nodeAt(QvoSettingsModel& model, const QString& path)
{
    return static_cast<QvoSettingsNode*>(folderIndex(model, path).internalPointer());
}

// Walks down one level per name, comparing the display text of column 0. If siblings share a name,
// the last one wins, since the loop does not stop at a match. A last name that is not found gives
// an invalid index.
QModelIndex proxyIndex(QvoSettingsTreeProxyModel& proxy, const QStringList& names)
{
    QModelIndex index;
    for (const QString& name : names)
    {
        const QModelIndex parent = index;
        index = QModelIndex();
        for (int row = 0; row < proxy.rowCount(parent); ++row)
        {
            if (proxy.index(row, 0, parent).data().toString() == name)
                index = proxy.index(row, 0, parent);
        }
    }
    return index;
}

// Packs a drop as a 32-bit count followed by the strings. The count is passed separately from the
// list, so that a test can make the two disagree.
std::unique_ptr<QMimeData> nodeIdDrop(qint32 count, const QStringList& nodeIds, int cutBytes = 0)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << count;
    for (const QString& nodeId : nodeIds)
        stream << nodeId;
    // Cuts into the last string. "i=12" is stored as a four-byte length and eight bytes of UTF-16,
    // so taking off two bytes leaves a string that cannot be read in full.
    bytes.chop(cutBytes);
    std::unique_ptr<QMimeData> data(new QMimeData());
    data->setData(QvoSettingsDetailsProxyModel::s_strNodeInformationMimeType, bytes);
    return data;
}
} // namespace

TEST(SettingsProxies, FolderTreeShowsFoldersAndTableShowsSettings)
{
    std::unique_ptr<QvoSettingsModel> model = dialogModel();
    QvoSettingsTreeProxyModel tree(model.get());
    ModelChecker treeChecker(&tree);
    // Session has four children. The tree must count one of them, the folder Advanced, and the
    // table the other three.
    const QModelIndex session = proxyIndex(tree, {"Server Test", "Session"});
    ASSERT_TRUE(session.isValid());
    EXPECT_EQ(tree.rowCount(), 2);
    EXPECT_EQ(tree.rowCount(session), 1);
    EXPECT_EQ(tree.index(0, 0, session).data().toString(), QStringLiteral("Advanced"));
    EXPECT_EQ(tree.columnCount(), 1);
    // The flags offer no editing in place, although setData() does rename a folder, as
    // FolderEditsChangeTheTreeAtOnce shows.
    EXPECT_EQ(tree.flags(session), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_FALSE(tree.hasChildren(tree.index(0, 0, session)));
    EXPECT_EQ(tree.parent(tree.index(0, 0, session)), session);
    EXPECT_TRUE(treeChecker.failures().isEmpty()) << treeChecker.failures().join('\n').toStdString();

    // An index of the folder tree carries the settings node itself as its internal pointer, so the
    // table can be built from it without mapping to the source model.
    QvoSettingsDetailsProxyModel table(static_cast<QvoSettingsNode*>(session.internalPointer()));
    ModelChecker tableChecker(&table);
    EXPECT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.columnCount(), 2);
    EXPECT_EQ(table.rowCount(table.index(0, 0)), 0);
    const QModelIndex timeout = table.index(1, 1);
    EXPECT_EQ(timeout.siblingAtColumn(0).data().toString(), QStringLiteral("Timeout"));
    EXPECT_EQ(timeout.data(), QVariant(QStringLiteral("10000"))) << "values read as text";
    EXPECT_EQ(timeout.data(Qt::UserRole).toInt(), int(QvoSettingsNode::ValueType_UInt));
    EXPECT_EQ(timeout.data(Qt::ToolTipRole).toString(), QStringLiteral("About /Server Test/Session/Timeout"));
    // Qt::UserRole hands out the value type on the value column; the name column has no answer for
    // it.
    EXPECT_FALSE(timeout.siblingAtColumn(0).data(Qt::UserRole).isValid());
    EXPECT_EQ(table.flags(timeout.siblingAtColumn(0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(table.flags(timeout),
              Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled);
    EXPECT_EQ(table.mimeTypes(), QStringList({"application/UaZelNodeInformation"}));
    EXPECT_TRUE(tableChecker.failures().isEmpty()) << tableChecker.failures().join('\n').toStdString();

    // A null folder is allowed and gives an empty table.
    QvoSettingsDetailsProxyModel none(nullptr);
    EXPECT_EQ(none.rowCount(), 0);
    EXPECT_FALSE(none.removeRows(0, 1));
}

TEST(SettingsProxies, SelectingAFolderHandsOutItsTable)
{
    std::unique_ptr<QvoSettingsModel> model = dialogModel();
    QvoSettingsTreeProxyModel tree(model.get());
    QSignalSpy shown(model.get(), &QvoSettingsModel::showDetailSettings);
    // An invalid selection emits nothing, hence two signals from three calls. The other two
    // indexes come from different models, the folder tree and the settings model itself.
    model->sltItemSelected(QModelIndex());
    model->sltItemSelected(proxyIndex(tree, {"Server Test", "Session"}));
    model->sltItemSelected(folderIndex(*model, QStringLiteral("/Client Test")));
    ASSERT_EQ(shown.count(), 2);
    // The signal carries raw pointers without a parent, so the test takes them over at once to
    // have them freed.
    std::unique_ptr<QAbstractItemModel> sessionTable(shown.at(0).at(0).value<QAbstractItemModel*>());
    std::unique_ptr<QAbstractItemModel> clientTable(shown.at(1).at(0).value<QAbstractItemModel*>());
    EXPECT_EQ(sessionTable->rowCount(), 3);
    EXPECT_EQ(clientTable->rowCount(), 1);
    // The qualified call is needed because parent(const QModelIndex&) of the item model hides
    // QObject::parent().
    EXPECT_EQ(sessionTable->QObject::parent(), nullptr) << "the receiver owns it";
}

TEST(SettingsProxies, FolderEditsChangeTheTreeAtOnce)
{
    std::unique_ptr<QvoSettingsModel> model = dialogModel();
    model->writeSetting(QStringLiteral("/Server Test/Session/Login"), QStringLiteral("pending"), true);
    QvoSettingsTreeProxyModel tree(model.get());
    ModelChecker checker(&tree);
    QSignalSpy removed(&tree, &QAbstractItemModel::rowsRemoved);
    const QModelIndex serverTest = proxyIndex(tree, {"Server Test"});
    const QModelIndex session = proxyIndex(tree, {"Server Test", "Session"});

    // The dialog's way of adding a folder and a setting.
    EXPECT_FALSE(tree.insertRows(0, 1, session)) << "only at the end of the folders";
    EXPECT_FALSE(tree.insertRows(0, 1)) << "not at the top level";
    EXPECT_FALSE(tree.insertRows(1, 0, session));
    // Rows are counted among folders here: Session shows one, Advanced, so row 1 is the end.
    ASSERT_TRUE(tree.insertRows(1, 1, session));
    QModelIndex added = tree.index(1, 0, session);
    // A new row starts as an unnamed folder and is filled in step by step. Qt::UserRole takes the
    // node type, 0 for a folder and 1 for a setting. Qt::UserRole + 1 is given 6 or 3, the numbers
    // that ColumnsOfFoldersAndSettings expects in the Flags column.
    EXPECT_TRUE(tree.setData(added, QStringLiteral("Extra")));
    EXPECT_TRUE(tree.setData(added, 6, Qt::UserRole + 1));
    EXPECT_TRUE(tree.setData(added, 0, Qt::UserRole));
    EXPECT_FALSE(tree.setData(added, QStringLiteral("tip"), Qt::ToolTipRole));
    // The four original children plus the new folder.
    EXPECT_EQ(nodeAt(*model, QStringLiteral("/Server Test/Session"))->childrenCount(), 5);
    EXPECT_EQ(tree.rowCount(session), 2);
    ASSERT_TRUE(tree.insertRows(2, 1, session));
    added = tree.index(2, 0, session);
    tree.setData(added, QStringLiteral("New Setting"));
    tree.setData(added, 3, Qt::UserRole + 1);
    // The type is set last because it turns the row into a setting and takes it out of the folder
    // tree. After this the index must not be used again.
    tree.setData(added, 1, Qt::UserRole);
    EXPECT_EQ(tree.rowCount(session), 2) << "a setting leaves the folder tree";
    EXPECT_EQ(removed.count(), 1);
    EXPECT_TRUE(model->m_bModified);

    // Renaming moves the key, not the values.
    model->m_bModified = false;
    EXPECT_TRUE(tree.setData(session, QStringLiteral("Renamed"), Qt::EditRole));
    EXPECT_TRUE(model->m_bModified);
    EXPECT_EQ(model->readSetting(QStringLiteral("/Server Test/Session/Login"), false), QStringLiteral("operator"));
    // The table is built after the rename and looks under "/Server Test/Renamed/Login", while the
    // value still lies under the old path.
    QvoSettingsDetailsProxyModel table(static_cast<QvoSettingsNode*>(session.internalPointer()));
    EXPECT_EQ(table.index(0, 1).data().toString(), QString()) << "no value under the new key";

    // Removal: only folders below the top level, counted among folders.
    EXPECT_EQ(tree.row(serverTest), -1);
    EXPECT_EQ(tree.row(session), 0);
    EXPECT_FALSE(tree.removeRows(0, 1)) << "top-level folders stay";
    // This is how the dialog's removal runs for a top-level folder: row() gives -1, and
    // removeRows() refuses that row.
    EXPECT_FALSE(tree.removeRows(tree.row(serverTest), 1, tree.parent(serverTest)));
    // Session shows two folders, Advanced and Extra, so row 1 with a count of 2 reaches past the
    // end.
    EXPECT_FALSE(tree.removeRows(1, 2, session));
    EXPECT_TRUE(tree.removeRows(1, 1, session));
    EXPECT_EQ(tree.rowCount(session), 1);
    // Session had six children by now, four original ones plus Extra and New Setting. Removing
    // Extra leaves five.
    EXPECT_EQ(static_cast<QvoSettingsNode*>(session.internalPointer())->childrenCount(), 5) << "settings untouched";
    EXPECT_TRUE(checker.failures().isEmpty()) << checker.failures().join('\n').toStdString();
}

// An edit in the table stays beside the saved value until it is saved or discarded. readSetting()
// with true sees the edit, with false the saved value.
TEST(SettingsProxies, ValueEditsArePending)
{
    std::unique_ptr<QvoSettingsModel> model = dialogModel();
    QvoSettingsDetailsProxyModel table(nodeAt(*model, QStringLiteral("/Server Test/Session")));
    QSignalSpy unsaved(model.get(), &QvoSettingsModel::newUnsavedData);
    const QString key = QStringLiteral("/Server Test/Session/Timeout");
    const QModelIndex value = table.index(1, 1);

    // Values are written with the edit role on the value column. Another role or the name column
    // is refused and must not announce unsaved data.
    EXPECT_FALSE(table.setData(value, 5, Qt::DisplayRole));
    EXPECT_FALSE(table.setData(value.siblingAtColumn(0), QStringLiteral("x"), Qt::EditRole));
    EXPECT_FALSE(table.setData(value, 5, Qt::UserRole));
    EXPECT_EQ(unsaved.count(), 0);

    EXPECT_TRUE(table.setData(value, 5000, Qt::EditRole));
    // The number 5000 is kept as text, while the saved value is still the integer 10000.
    EXPECT_EQ(model->readSetting(key, true), QVariant(QStringLiteral("5000")));
    EXPECT_EQ(model->readSetting(key, false), 10000);
    EXPECT_EQ(value.data().toString(), QStringLiteral("5000"));
    // A single accepted edit announces unsaved data twice.
    EXPECT_EQ(unsaved.count(), 2);
    EXPECT_TRUE(model->m_bModified);
    model->discardChanges();
    EXPECT_EQ(value.data().toString(), QStringLiteral("10000"));

    EXPECT_FALSE(table.setData(value, QVariant(), Qt::ToolTipRole));
    // A tool tip is the setting's description, so it can be set from either column and both show
    // the same text.
    EXPECT_TRUE(table.setData(value.siblingAtColumn(0), QStringLiteral("Name column"), Qt::ToolTipRole));
    EXPECT_EQ(value.data(Qt::ToolTipRole).toString(), QStringLiteral("Name column"));
    EXPECT_TRUE(table.setData(value, QStringLiteral("Value column"), Qt::ToolTipRole));
    // Source row 2 is Timeout, because Advanced takes row 1; column 2 is the description.
    EXPECT_EQ(model->index(2, 2, folderIndex(*model, QStringLiteral("/Server Test/Session"))).data().toString(),
              QStringLiteral("Value column"));
}

TEST(SettingsProxies, DroppedNodeIdsBecomePendingValues)
{
    std::unique_ptr<QvoSettingsModel> model = dialogModel();
    QvoSettingsDetailsProxyModel table(nodeAt(*model, QStringLiteral("/Server Test/Session")));
    const QString key = QStringLiteral("/Server Test/Session/NodeId");
    const QModelIndex value = table.index(2, 1);
    // Strings are read until the count is reached or the data ends, and the last complete one
    // becomes the pending value. With a count of 5 and two strings, "i=8" remains; with a count of
    // 2 and the second string cut, "i=11" does.
    const struct
    {
        const char* what;
        std::unique_ptr<QMimeData> data;
        QModelIndex target;
        // True stands for a valid index, not for a changed value: a foreign MIME type and the name
        // column also return true.
        bool result;
        QVariant pending; // invalid: unchanged
    } cases[] = {
        {"two NodeIds: the last stays", nodeIdDrop(2, {"ns=1;i=1", "ns=2;s=B"}), value, true, QStringLiteral("ns=2;s=B")},
        {"invalid index", nodeIdDrop(1, {"i=1"}), QModelIndex(), false, {}},
        {"other MIME type", std::unique_ptr<QMimeData>(new QMimeData()), value, true, {}},
        {"name column refuses", nodeIdDrop(1, {"i=1"}), value.siblingAtColumn(0), true, {}},
        {"count beyond the data", nodeIdDrop(5, {"i=7", "i=8"}), value, true, QStringLiteral("i=8")},
        {"negative count reads to the end", nodeIdDrop(-1, {"i=9", "i=10"}), value, true, QStringLiteral("i=10")},
        {"string cut short is not used", nodeIdDrop(2, {"i=11", "i=12"}, 2), value, true, QStringLiteral("i=11")},
        {"count alone", nodeIdDrop(3, {}), value, true, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Drops the pending value of the previous case, so that an unchanged setting reads as its
        // saved "i=85" again.
        model->discardChanges();
        EXPECT_EQ(table.dropMimeData(c.data.get(), Qt::CopyAction, -1, -1, c.target), c.result);
        EXPECT_EQ(model->readSetting(key, true), c.pending.isValid() ? c.pending : QVariant(QStringLiteral("i=85")));
    }
}

TEST(SettingsProxies, RemovingSettingsFromTheTable)
{
    std::unique_ptr<QvoSettingsModel> model = dialogModel();
    QvoSettingsNode* session = nodeAt(*model, QStringLiteral("/Server Test/Session"));
    QvoSettingsDetailsProxyModel table(session);
    ModelChecker checker(&table);
    EXPECT_FALSE(table.removeRows(0, 1, table.index(0, 0))) << "the table is flat";
    // Three settings are shown, so row 2 with a count of 2 goes one too far.
    EXPECT_FALSE(table.removeRows(2, 2));
    EXPECT_FALSE(table.removeRows(0, 0));
    // Table rows 0 and 1 are source rows 0 and 2 with the sub-folder between them, so they cannot
    // be removed as one continuous source range.
    EXPECT_TRUE(table.removeRows(0, 2));
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.index(0, 0).data().toString(), QStringLiteral("NodeId"));
    EXPECT_EQ(table.row(table.index(0, 0)), 0);
    // What remains is Advanced and NodeId.
    EXPECT_EQ(session->childrenCount(), 2) << "the sub-folder stays";
    EXPECT_TRUE(checker.failures().isEmpty()) << checker.failures().join('\n').toStdString();
}

// The table holds on to a folder that can be deleted through the tree while the table is still
// open. It must then refuse work and not reach for the deleted node.
TEST(SettingsProxies, TableSurvivesDeletionOfItsFolder)
{
    std::unique_ptr<QvoSettingsModel> model = dialogModel();
    QvoSettingsTreeProxyModel tree(model.get());
    const QModelIndex session = proxyIndex(tree, {"Server Test", "Session"});
    QvoSettingsDetailsProxyModel table(static_cast<QvoSettingsNode*>(session.internalPointer()));
    ASSERT_TRUE(tree.removeRows(tree.row(session), 1, tree.parent(session)));

    // The row count keeps its old value, but the rows behind it are dead: no data, no edits, no
    // removal, and row() gives -1.
    EXPECT_EQ(table.rowCount(), 3);
    EXPECT_FALSE(table.index(0, 1).data().isValid());
    EXPECT_FALSE(table.setData(table.index(0, 1), QStringLiteral("x"), Qt::EditRole));
    EXPECT_FALSE(table.removeRows(0, 1));
    EXPECT_EQ(table.row(table.index(0, 0)), -1);
}

TEST(SettingsProxies, FolderTreeFollowsAReloadOfTheSettings)
{
    std::unique_ptr<QvoSettingsModel> model = dialogModel();
    const QString path = tempPath(QStringLiteral("reload.zel.xml"));
    ASSERT_TRUE(saveItemModelXml(model.get(), path));
    QvoSettingsTreeProxyModel tree(model.get());
    ModelChecker checker(&tree);
    // Watches the tree and not the settings model, to see that the reset is passed on to the
    // tree's views.
    QSignalSpy reset(&tree, &QAbstractItemModel::modelReset);

    // Loads into the very model the tree is showing. Indexes taken before a reset are invalid
    // afterwards, so the folder is searched again below.
    ASSERT_TRUE(loadItemModelXml(model.get(), path));
    // The exact number of resets during a load is left open.
    EXPECT_GT(reset.count(), 0);
    EXPECT_TRUE(proxyIndex(tree, {"Server Test", "Session", "Advanced"}).isValid());

    model->clear();
    EXPECT_EQ(tree.rowCount(), 0);
    // After the clear the tree must pick up new rows again. The key adds the folder New, which is
    // shown, and a setting, which is not.
    addSetting(*model, {QStringLiteral("/New/Setting"), 1});
    EXPECT_EQ(tree.rowCount(), 1);
    EXPECT_TRUE(checker.failures().isEmpty()) << checker.failures().join('\n').toStdString();
}

// The nodes still exist here, but values and folder edits go through the class-wide model pointer,
// so without it the calls have to fail quietly.
TEST(SettingsProxies, EditsNeedALiveSettingsModel)
{
    std::unique_ptr<QvoSettingsModel> model = dialogModel();
    QvoSettingsTreeProxyModel tree(model.get());
    QvoSettingsNode* session = nodeAt(*model, QStringLiteral("/Server Test/Session"));
    // Kept so that it can be put back at the end. The pointer is shared by the whole process, and
    // a test that left it null would affect the ones after it.
    QvoSettingsModel* live = QvoSettingsNode::m_pModel;
    QvoSettingsNode::m_pModel = nullptr;
    QvoSettingsDetailsProxyModel table(session);
    EXPECT_FALSE(table.setData(table.index(0, 1), QStringLiteral("x"), Qt::EditRole));
    EXPECT_FALSE(table.index(0, 1).data().isValid());
    EXPECT_FALSE(tree.setData(proxyIndex(tree, {"Server Test"}), QStringLiteral("x")));
    // Put back before the model is destroyed, since a dying model hands this pointer on to the one
    // made before it.
    QvoSettingsNode::m_pModel = live;
}
