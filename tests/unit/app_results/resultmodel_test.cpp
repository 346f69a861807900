/*
 * Builds a small result tree in QvoResultModel and checks it through Qt's item-model interface and
 * through the model's own totals: overall result, number of runs and modified flag. The fixture
 * starts with an empty model, and a test fills it by calling addRun(), after which runIndex()
 * leads to the run's rows. Signal spies compare what the model announces with what it changes.
 * Several tests clear the modified flag midway so that a later check sees the effect of one step
 * only.
 */
#include "qvoresultmodel.h"
#include "qvoresultnode.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{
QvoResultNode* plainNode(const QString& name)
{
    // The third argument suppresses the timestamp, so column 1 of these nodes stays empty and no
    // test depends on the clock.
    return new QvoResultNode(name, QString(), true, QvoResultNode::NoStatusCode);
}

class ResultModel : public ::testing::Test
{
protected:
    // One run with three test cases.
    void addRun()
    {
        m_pRun = plainNode(QStringLiteral("Debug Run1"));
        // A null parent puts the node at the top level, which makes it a run. It goes in before
        // its cases, so each later add() has a parent that the model already knows.
        m_model.add(m_pRun, nullptr);
        for (const char* name : {"first", "second", "third"})
            m_model.add(plainNode(QLatin1String(name)), m_pRun);
    }
    // Looked up afresh at each call, because a QModelIndex must not be kept across inserts,
    // removals or a reset.
    QModelIndex runIndex() const { return m_model.index(0, 0); }

    QvoResultModel m_model;
    // Watches the model during every test and aborts the program as soon as a signal or an index
    // breaks Qt's model rules. It takes the address of m_model, so it has to be declared after it:
    // it is then built later and destroyed earlier.
    QAbstractItemModelTester m_tester{&m_model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QvoResultNode* m_pRun = nullptr;
};
} // namespace

TEST_F(ResultModel, StartsAndClearsEmptyAndPassed)
{
    EXPECT_EQ(m_model.getOverallResult(), QvoTestResult::Passed);
    EXPECT_EQ(m_model.getTestRunNumber(), 0);
    EXPECT_FALSE(m_model.isModified());
    EXPECT_EQ(m_model.rowCount(), 0);
    EXPECT_EQ(m_model.columnCount(), 4);

    addRun();
    // An error on one case gives clear() a bad overall result to reset.
    m_pRun->child(1)->addError(QStringLiteral("e"), nullptr, QvoResultNode::NoStatusCode, true);
    EXPECT_EQ(m_model.getOverallResult(), QvoTestResult::Error);
    // addRun() and the error left the model modified; without this line the last check would hold
    // even if clear() did not set the flag.
    m_model.setModified(false);

    QSignalSpy reset(&m_model, &QAbstractItemModel::modelReset);
    m_model.clear();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(m_model.getOverallResult(), QvoTestResult::Passed);
    EXPECT_EQ(m_model.getTestRunNumber(), 0);
    EXPECT_TRUE(m_model.isModified());
}

TEST_F(ResultModel, AddAnnouncesTheRowAtOnceAndCountsRuns)
{
    QSignalSpy inserted(&m_model, &QAbstractItemModel::rowsInserted);
    addRun();
    // One signal per add(): the run and its three cases make 4. The spy has to exist before
    // addRun() to see them.
    EXPECT_EQ(inserted.count(), 4);
    // The cases below the run do not count, so four added nodes still give one run.
    EXPECT_EQ(m_model.getTestRunNumber(), 1);
    EXPECT_TRUE(m_model.isModified());
    EXPECT_EQ(m_model.rowCount(runIndex()), 3);
    const QModelIndex second = m_model.index(1, 0, runIndex());
    EXPECT_EQ(m_model.data(second).toString(), QStringLiteral("second"));
    EXPECT_EQ(m_model.parent(second), runIndex());
    EXPECT_FALSE(m_model.parent(runIndex()).isValid());
    EXPECT_EQ(m_model.nodeFromIndex(second), m_pRun->child(1));
    EXPECT_EQ(m_model.indexFromNode(m_pRun->child(1)), second);

    m_model.add(plainNode(QStringLiteral("Debug Run2")), nullptr);
    EXPECT_EQ(m_model.getTestRunNumber(), 2);
}

TEST_F(ResultModel, OverallResultIsTheLowestSinceTheLastClear)
{
    addRun();
    m_pRun->child(0)->addLog(QStringLiteral("l"), QvoResultNode::NoStatusCode, true);
    EXPECT_EQ(m_model.getOverallResult(), QvoTestResult::Passed);
    m_pRun->child(2)->addNotSupported(QStringLiteral("n"), QvoResultNode::NoStatusCode, true);
    EXPECT_EQ(m_model.getOverallResult(), QvoTestResult::NotSupported);
    // Improves the finding itself, but the overall result is a running minimum that only clear()
    // sets back to Passed, so NotSupported stays.
    m_pRun->child(2)->child(0)->setResult(QvoTestResult::Passed);
    EXPECT_EQ(m_model.getOverallResult(), QvoTestResult::NotSupported);
}

TEST_F(ResultModel, ItemModelQueriesOutsideTheTreeGiveNothing)
{
    addRun();
    // The run has rows 0 to 2 and columns 0 to 3, so row 3 and column 4 are each the first one
    // outside.
    EXPECT_FALSE(m_model.index(3, 0, runIndex()).isValid());
    EXPECT_FALSE(m_model.index(0, 4, runIndex()).isValid());
    EXPECT_FALSE(m_model.index(-1, 0).isValid());
    // Only column 0 carries children: the run has three there, but the same row seen through
    // column 1 has none.
    EXPECT_EQ(m_model.rowCount(m_model.index(0, 1)), 0);
    EXPECT_TRUE(m_model.hasChildren(QModelIndex()));
    EXPECT_FALSE(m_model.hasChildren(m_model.index(0, 0, runIndex())));
    EXPECT_EQ(m_model.flags(runIndex()), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(m_model.flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_FALSE(m_model.data(QModelIndex()).isValid());
    EXPECT_FALSE(m_model.insertColumns(0, 1));
    EXPECT_FALSE(m_model.removeColumns(0, 1));
    EXPECT_EQ(m_model.columnCount(runIndex()), 4);
}

TEST_F(ResultModel, HeaderNamesTheFourColumns)
{
    const char* const headers[] = {"Test Case", "Timestamp", "Message", "StatusCode"};
    for (int section = 0; section < 4; ++section)
        EXPECT_EQ(m_model.headerData(section, Qt::Horizontal).toString(), QLatin1String(headers[section]));
    EXPECT_FALSE(m_model.headerData(4, Qt::Horizontal).isValid());
    EXPECT_FALSE(m_model.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(m_model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    // The call returns true, but the titles are fixed: column 0 still reads "Test Case"
    // afterwards.
    EXPECT_TRUE(m_model.setHeaderData(0, Qt::Horizontal, QStringLiteral("other")));
    EXPECT_EQ(m_model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Test Case"));
}

TEST_F(ResultModel, RemoveRowsTakesOnlyRowsThatExist)
{
    addRun();
    // Rows 2 and 3 are asked for and only row 2 exists. The request is refused as a whole, so row
    // 2 stays too and the count is still 3.
    EXPECT_FALSE(m_model.removeRows(2, 2, runIndex())) << "reaches beyond the run's children";
    EXPECT_FALSE(m_model.removeRows(0, 0, runIndex()));
    EXPECT_FALSE(m_model.removeRows(-1, 1, runIndex()));
    EXPECT_EQ(m_model.rowCount(runIndex()), 3);

    EXPECT_TRUE(m_model.removeRows(1, 2, runIndex()));
    ASSERT_EQ(m_model.rowCount(runIndex()), 1);
    EXPECT_EQ(m_model.data(m_model.index(0, 0, runIndex())).toString(), QStringLiteral("first"));

    EXPECT_TRUE(m_model.removeRows(0, 1));
    // The run number follows the top-level rows present and falls again when a run is removed.
    EXPECT_EQ(m_model.getTestRunNumber(), 0);
}

TEST_F(ResultModel, InsertRowsAddsEmptyPassedNodes)
{
    addRun();
    // With three children, positions 0 to 3 are allowed, 3 meaning the end; 4 would leave a gap.
    EXPECT_FALSE(m_model.insertRows(4, 1, runIndex()));
    EXPECT_FALSE(m_model.insertRows(0, 0, runIndex()));
    EXPECT_FALSE(m_model.insertRows(-1, 1, runIndex()));

    EXPECT_TRUE(m_model.insertRows(1, 2, runIndex()));
    ASSERT_EQ(m_model.rowCount(runIndex()), 5);
    const QModelIndex inserted = m_model.index(1, 0, runIndex());
    EXPECT_EQ(m_model.data(inserted).toString(), QString());
    EXPECT_EQ(m_model.data(inserted, Qt::UserRole).toInt(), int(QvoTestResult::Passed));
    // Two rows inserted at 1 take positions 1 and 2, which moves "second" from row 1 to row 3.
    EXPECT_EQ(m_model.data(m_model.index(3, 0, runIndex())).toString(), QStringLiteral("second"));
    EXPECT_TRUE(m_model.insertRows(5, 1, runIndex())) << "appending at the end";
}

TEST_F(ResultModel, ItemDataHoldsTheShownRolesAndSetItemDataAnnouncesOnlyFullSuccess)
{
    addRun();
    const QModelIndex first = m_model.index(0, 0, runIndex());
    const QMap<int, QVariant> roles = m_model.itemData(first);
    // The keys come sorted by role number, as QMap keeps them. Only column 0 has an icon and a
    // result number; the message column below yields its text alone.
    EXPECT_EQ(roles.keys(), (QList<int>{Qt::DisplayRole, Qt::DecorationRole, Qt::UserRole}));
    m_pRun->child(0)->addLog(QStringLiteral("text"), QvoResultNode::NoStatusCode, true);
    const QModelIndex logMessage = m_model.index(0, 2, first);
    EXPECT_EQ(m_model.itemData(logMessage).keys(), (QList<int>{Qt::DisplayRole}));
    EXPECT_TRUE(m_model.itemData(QModelIndex()).isEmpty());

    m_model.setModified(false);
    QSignalSpy changed(&m_model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(m_model.setItemData(first, {{Qt::DisplayRole, QStringLiteral("renamed")}, {Qt::UserRole, 4}}));
    // Two roles were set, yet views hear of it once.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(m_model.isModified());
    EXPECT_EQ(m_model.data(first).toString(), QStringLiteral("renamed"));
    EXPECT_EQ(m_model.data(first, Qt::UserRole).toInt(), 4);

    m_model.setModified(false);
    changed.clear();
    // The text is accepted and EditRole refused. The accepted part is kept although the call
    // returns false, and neither the signal nor the modified flag tells of it.
    EXPECT_FALSE(m_model.setItemData(first, {{Qt::DisplayRole, QStringLiteral("again")}, {Qt::EditRole, 1}}));
    EXPECT_EQ(m_model.data(first).toString(), QStringLiteral("again")) << "every role is tried";
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(m_model.isModified());
    EXPECT_FALSE(m_model.setItemData(first, {}));
    EXPECT_FALSE(m_model.setItemData(QModelIndex(), {{Qt::DisplayRole, QStringLiteral("x")}}));

    EXPECT_TRUE(m_model.setData(first, QStringLiteral("quiet"), Qt::DisplayRole));
    EXPECT_FALSE(m_model.setData(first, QStringLiteral("edit"), Qt::EditRole));
    EXPECT_EQ(changed.count(), 0) << "setData announces nothing";
    EXPECT_FALSE(m_model.isModified());
}
