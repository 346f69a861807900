// The settings model as an item model: what views and the storage engine see.
#include "itemmodelxml.h"
#include "settingstree.h"

#include "qvoglobals.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

// The checker is attached before the edits, so it watches an insertion, a removal inside a nested
// folder and the removal of the first top-level row. Its findings are gathered as text and printed
// together if the list is not empty.
TEST(SettingsModel, PassesTheItemModelChecks)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel(typicalSettings());
    ModelChecker checker(model.get());
    addSetting(*model, {QStringLiteral("/Client Test/Endpoint URL"), QStringLiteral("opc.tcp://localhost:4841")});
    // The folder is looked up after the insertion above, because a plain QModelIndex taken earlier
    // may be stale once rows have changed.
    model->removeRows(0, 1, folderIndex(*model, QStringLiteral("/Server Test/NodeIds/Static")));
    model->removeRows(0, 1);
    EXPECT_TRUE(checker.failures().isEmpty()) << checker.failures().join('\n').toStdString();
}

// A single key is enough to get both kinds of row: its path creates the folders and its last
// segment the setting. Type reads 0 for the folder and 1 for the setting.
TEST(SettingsModel, ColumnsOfFoldersAndSettings)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel({{g_strKeyDefaultTimeoutHint, 10000, 1}});
    const QModelIndex folder = folderIndex(*model, QStringLiteral("/Server Test/Session"));
    const QModelIndex setting = model->index(0, 0, folder);
    const QModelIndex top = model->index(0, 0);

    const struct
    {
        int column;
        QVariant folder;
        QVariant setting;
    } cases[] = {
        {QvoSettingsModel::ColumnName, QStringLiteral("Session"), QStringLiteral("DefaultTimeoutHint")},
        {QvoSettingsModel::ColumnValue, QString(""), 10000},
        {QvoSettingsModel::ColumnDescription, QString(""), QStringLiteral("About ") + g_strKeyDefaultTimeoutHint},
        {QvoSettingsModel::ColumnType, 0, 1},
        {QvoSettingsModel::ColumnFlags, 6, 3},
        {QvoSettingsModel::ColumnValueType, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.column);
        // Folders are read through the default display role and settings through the edit role, so
        // one loop covers both roles.
        EXPECT_EQ(folder.siblingAtColumn(c.column).data(), c.folder);
        EXPECT_EQ(setting.siblingAtColumn(c.column).data(Qt::EditRole), c.setting);
        EXPECT_FALSE(setting.siblingAtColumn(c.column).data(Qt::ToolTipRole).isValid());
    }
    EXPECT_EQ(model->data(setting.siblingAtColumn(1)).userType(), QMetaType::Int) << "a value keeps its own type";
    // Columns run from 0 to 5, so 6 is the first one outside and yields an invalid index.
    EXPECT_EQ(model->index(0, 6, folder), QModelIndex());
    EXPECT_EQ(model->parent(setting), folder);
    EXPECT_EQ(model->parent(top), QModelIndex());
    EXPECT_EQ(model->rowCount(folder.siblingAtColumn(1)), 0) << "only column 0 has children";
    EXPECT_EQ(model->flags(setting), Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    EXPECT_EQ(model->flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_TRUE(model->hasChildren());
    EXPECT_FALSE(model->hasChildren(setting));

    QStringList headers;
    // Seven rounds for six columns: section 6 returns an invalid value, which turns into the empty
    // string at the end of the expected list.
    for (int section = 0; section < 7; ++section)
        headers << model->headerData(section, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"Name", "Value", "Description", "Type", "Flags", "ValueType", ""}));
    EXPECT_FALSE(model->headerData(0, Qt::Vertical).isValid());
    // Success here does not mean a new title. Section 5 is in range and returns true, yet the
    // header still reads "ValueType" afterwards.
    EXPECT_TRUE(model->setHeaderData(5, Qt::Horizontal, QStringLiteral("x")));
    EXPECT_FALSE(model->setHeaderData(-1, Qt::Horizontal, QStringLiteral("x")));
    EXPECT_FALSE(model->setHeaderData(6, Qt::Horizontal, QStringLiteral("x")));
    EXPECT_EQ(model->headerData(5, Qt::Horizontal).toString(), QStringLiteral("ValueType"));
}

// Writing through the model itself changes the saved value, the one read with false as the second
// argument. Edits made in the settings table take the other path, see ValueEditsArePending: they
// stay pending and do announce unsaved data.
TEST(SettingsModel, SetDataWritesSavedValuesWithoutMarkingModified)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel({{g_strKeyServerUrl, QStringLiteral("opc.tcp://a")}});
    QSignalSpy unsaved(model.get(), &QvoSettingsModel::newUnsavedData);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // The inner index is the top-level folder and the outer one its first child, the setting.
    const QModelIndex setting = model->index(0, 0, model->index(0, 0));

    EXPECT_TRUE(model->setData(setting.siblingAtColumn(1), QStringLiteral("opc.tcp://b")));
    EXPECT_EQ(model->readSetting(g_strKeyServerUrl, false), QStringLiteral("opc.tcp://b"));
    // A folder's value goes into the saved values too.
    EXPECT_TRUE(model->setData(model->index(0, 1), QString(""), Qt::DisplayRole));
    // After that write the folder's own path counts as an existing setting, although the node
    // there is a folder.
    EXPECT_TRUE(model->settingExists(QStringLiteral("/Server Test")));

    EXPECT_FALSE(model->setData(setting.siblingAtColumn(1), QStringLiteral("x"), Qt::ToolTipRole));
    EXPECT_FALSE(model->setData(QModelIndex(), QStringLiteral("x")));
    // One signal for each of the two accepted writes; the refused role and the invalid index emit
    // none.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(unsaved.count(), 0);
    EXPECT_FALSE(model->m_bModified);
}

// The display role stays in the map even when the value is invalid, so callers have to test the
// value and not the presence of the key.
TEST(SettingsModel, ItemDataHoldsOnlyTheDisplayRole)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel({{QStringLiteral("/A/Empty"), QVariant()}});
    const QModelIndex value = model->index(0, 1, model->index(0, 0));
    const QMap<int, QVariant> roles = model->itemData(value);
    ASSERT_EQ(roles.keys(), QList<int>({Qt::DisplayRole}));
    EXPECT_FALSE(roles.value(Qt::DisplayRole).isValid());
    EXPECT_TRUE(model->itemData(QModelIndex()).isEmpty());

    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    const QModelIndex name = value.siblingAtColumn(0);
    EXPECT_FALSE(model->setItemData(name, {}));
    EXPECT_FALSE(model->setItemData(QModelIndex(), {{Qt::DisplayRole, QStringLiteral("x")}}));
    // Roles in ascending order; the last result counts.
    EXPECT_FALSE(model->setItemData(name, {{Qt::DisplayRole, QStringLiteral("First")}, {Qt::ToolTipRole, QStringLiteral("t")}}));
    // A false result does not mean that nothing was written. Qt::DisplayRole (0) comes first and
    // sets the name, then Qt::ToolTipRole (3) is refused and decides the result.
    EXPECT_EQ(name.data().toString(), QStringLiteral("First"));
    EXPECT_EQ(changed.count(), 1);
    // Both roles write the same name, and Qt::EditRole (2) follows Qt::DisplayRole (0), so "Third"
    // is what remains.
    EXPECT_TRUE(model->setItemData(name, {{Qt::DisplayRole, QStringLiteral("Second")}, {Qt::EditRole, QStringLiteral("Third")}}));
    EXPECT_EQ(name.data().toString(), QStringLiteral("Third"));
    // The successful call adds three signals, one more than the two roles it writes; the failed
    // call before it added just one for its single accepted role.
    EXPECT_EQ(changed.count(), 4);
}

// The cases share one model and run in order, so a refused call that still changed something would
// upset the totals of the cases after it.
TEST(SettingsModel, RowInsertionAndRemoval)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel(typicalSettings());
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    const QModelIndex session = folderIndex(*model, QStringLiteral("/Server Test/Session"));
    // Taken before any insertion: row number "rows" is the append position in the first accepted
    // case, and "rows + 1" lies beyond it.
    const int rows = model->rowCount(session);

    const struct
    {
        int row;
        int count;
        QModelIndex parent;
        bool accepted;
    } inserts[] = {
        {0, 0, session, false},
        {0, -1, session, false},
        {rows + 1, 1, session, false}, // nothing would appear there
        {-1, 1, session, false},
        {0, 1, session.siblingAtColumn(2), false}, // only column 0 has children
        {rows, 2, session, true},
        {1, 1, session, true},
    };
    // Running totals. The accepted cases add 2 and 1 rows, so the loop ends at rows + 3 with two
    // signals, because rowsInserted is sent once per call and not once per row.
    int expectedRows = rows;
    int expectedSignals = 0;
    for (const auto& c : inserts)
    {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.count);
        EXPECT_EQ(model->insertRows(c.row, c.count, c.parent), c.accepted);
        if (c.accepted)
        {
            expectedRows += c.count;
            ++expectedSignals;
        }
        EXPECT_EQ(model->rowCount(session), expectedRows);
        EXPECT_EQ(inserted.count(), expectedSignals);
    }
    // Row 1 is the one inserted by the last case. Its type in column 3 is 0, a folder.
    EXPECT_TRUE(model->index(1, 0, session).data().toString().isEmpty()) << "a new row is an empty folder";
    EXPECT_EQ(model->index(1, 3, session).data().toInt(), 0);

    EXPECT_FALSE(model->removeRows(0, 0, session));
    EXPECT_FALSE(model->removeRows(-1, 1, session));
    EXPECT_FALSE(model->removeRows(expectedRows, 1, session));
    // Starting at the last row with a count of 2 reaches one past the end. The request is refused
    // as a whole and not shortened to fit.
    EXPECT_FALSE(model->removeRows(expectedRows - 1, 2, session));
    EXPECT_TRUE(model->removeRows(1, 2, session));
    EXPECT_EQ(model->rowCount(session), expectedRows - 2);

    // The number of columns is fixed at six whatever these calls return: 1 + 5 stays within 6 and
    // is accepted, 2 + 5 would reach 7 and is refused.
    EXPECT_TRUE(model->insertColumns(1, 5));
    EXPECT_FALSE(model->insertColumns(2, 5));
    EXPECT_FALSE(model->insertColumns(-1, 1));
    EXPECT_FALSE(model->removeColumns(0, 1));
    EXPECT_EQ(model->columnCount(), 6);

    EXPECT_TRUE(model->removeRows(0, model->rowCount()));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(model->hasChildren()) << "the invisible root always claims children";
}

// Depth decides. A row directly below the invisible root leaves the flag alone, while one inside a
// top-level folder sets it. The parent in the second call is the row inserted by the first.
TEST(SettingsModel, InsertBelowTopLevelMarksModified)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel(typicalSettings());
    model->insertRows(0, 1);
    EXPECT_FALSE(model->m_bModified);
    model->insertRows(0, 1, model->index(0, 0));
    EXPECT_TRUE(model->m_bModified);
}

TEST(SettingsModel, SettingsFileRoundTrip)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel(typicalSettings());
    // This value has no node in the tree. It exists for readSetting() and settingExists(), but the
    // file is written from the model's rows and so leaves it out.
    model->writeSetting(QStringLiteral("/No/Such/Node"), QStringLiteral("kept in memory only"), false);
    EXPECT_TRUE(model->settingExists(QStringLiteral("/No/Such/Node")));
    const QString path = tempPath(QStringLiteral("roundtrip.zel.xml"));
    ASSERT_TRUE(saveItemModelXml(model.get(), path));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("kept in memory only"));

    // A fresh model is used for loading, so values still held in memory by the first one cannot
    // hide something the file has lost.
    std::unique_ptr<QvoSettingsModel> loaded(new QvoSettingsModel());
    ASSERT_TRUE(loadItemModelXml(loaded.get(), path));
    for (const SettingSpec& spec : typicalSettings())
    {
        SCOPED_TRACE(spec.key.toStdString());
        // The file keeps the text form; readers convert it.
        EXPECT_EQ(loaded->readSetting(spec.key, false).toString(), spec.value.toString());
        // A setting whose value was invalid must come back as not existing, and not as an empty
        // text.
        EXPECT_EQ(loaded->settingExists(spec.key), spec.value.isValid());
    }
    // The loop compares text and would miss a lost type, so one integer setting is checked for its
    // type as well.
    EXPECT_EQ(loaded->readSetting(g_strKeyDefaultTimeoutHint, false).userType(), QMetaType::Int);
    EXPECT_EQ(loaded->readSetting(QStringLiteral("/Server Test/Session"), false), QVariant(QString("")));
    EXPECT_TRUE(loaded->settingExists(QStringLiteral("/Server Test/Session"))) << "folders carry an empty value after a load";
    EXPECT_FALSE(loaded->settingExists(QStringLiteral("/No/Such/Node")));
    EXPECT_TRUE(loaded->m_bModified) << "the project clears it after loading";

    // The remaining columns have to survive the file too: name, flags, value type and description.
    const QModelIndex session = folderIndex(*loaded, QStringLiteral("/Server Test/Session"));
    const QModelIndex timeout = loaded->index(0, 0, session);
    EXPECT_EQ(timeout.data().toString(), QStringLiteral("DefaultTimeoutHint"));
    EXPECT_EQ(timeout.siblingAtColumn(QvoSettingsModel::ColumnFlags).data().toInt(), 3);
    EXPECT_EQ(timeout.siblingAtColumn(QvoSettingsModel::ColumnValueType).data().toInt(), 1);
    EXPECT_EQ(timeout.siblingAtColumn(QvoSettingsModel::ColumnDescription).data().toString(),
              QStringLiteral("About ") + g_strKeyDefaultTimeoutHint);
}

TEST(SettingsModel, ClearEmptiesTreeAndValuesAndResetsViews)
{
    std::unique_ptr<QvoSettingsModel> model = makeModel(typicalSettings());
    model->writeSetting(g_strKeyServerUrl, QStringLiteral("pending"), true);
    model->m_bModified = true;
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    model->clear();
    EXPECT_EQ(model->rowCount(), 0);
    // Reading with true prefers the pending value and falls back to the saved one, so an invalid
    // result shows that both are gone.
    EXPECT_FALSE(model->readSetting(g_strKeyServerUrl, true).isValid());
    // The flag set above is still true: clearing the model does not count as saving it.
    EXPECT_TRUE(model->m_bModified);
    EXPECT_EQ(reset.count(), 1);
    // Nodes report changes through this class-wide pointer, so it must still name the model after
    // the clear.
    EXPECT_EQ(QvoSettingsNode::m_pModel, model.get());
}
