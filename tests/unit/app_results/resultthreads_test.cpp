/*
 * Records findings from worker threads on nodes of a model that lives on the test's thread, and
 * checks when they reach the tree. A finding made on another thread waits until the model's thread
 * handles events, or until removeRows or saveXml takes it in first; clear throws it away. The
 * tests control arrival by joining a worker, which adds no rows, and then choosing which of these
 * comes next.
 */
#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "waituntil.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
const int FindingsPerWorker = 400;

QvoResultNode* plainNode(const QString& name)
{
    return new QvoResultNode(name, QString(), true, QvoResultNode::NoStatusCode);
}

QString findingText(int worker, int finding)
{
    return QStringLiteral("worker %1 finding %2").arg(worker).arg(finding);
}

// What a script hook does on a stack thread: records findings on the result
// node of the running test case, then an error, then asks for a warning as a
// suppressed warning would (which must not undo the error).
void recordFindings(QvoResultNode* testCase, int worker)
{
    for (int i = 0; i < FindingsPerWorker; ++i) {
        // True for 49, 99 and so on up to 399, which makes eight warnings in 400. Row 49 is the
        // one a test looks up.
        if (i % 50 == 49)
            testCase->addWarning(findingText(worker, i), nullptr, 0x800A0000u, false);
        else
            testCase->addLog(findingText(worker, i), QvoResultNode::NoStatusCode, false);
    }
    testCase->addError(findingText(worker, FindingsPerWorker), nullptr, QvoResultNode::NoStatusCode, false);
    testCase->propagateResult(QvoTestResult::Warning);
}

// Reads every row the way a view does.
int walk(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex())
{
    int rows = 0;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        for (int column = 0; column < model.columnCount(parent); ++column) {
            const QModelIndex index = model.index(row, column, parent);
            // The values are thrown away; reading them while rows come in is what matters.
            model.data(index, Qt::DisplayRole);
            model.data(index, Qt::DecorationRole);
        }
        rows += 1 + walk(model, model.index(row, 0, parent));
    }
    return rows;
}

class ResultThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRun = plainNode(QStringLiteral("Debug Run1"));
        m_model.add(m_pRun, nullptr);
        for (int i = 0; i < 2; ++i) {
            m_testCases[i] = plainNode(QStringLiteral("case %1").arg(i));
            m_model.add(m_testCases[i], m_pRun);
        }
    }
    // Looked up anew on each call, because a QModelIndex kept across row changes may no longer be
    // valid.
    QModelIndex caseIndex(int i) const { return m_model.indexFromNode(m_testCases[i]); }

    QvoResultModel m_model;
    // Declared after m_model, so it is built once the model exists and destroyed before it.
    QAbstractItemModelTester m_tester{&m_model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QvoResultNode* m_pRun = nullptr;
    QvoResultNode* m_testCases[2] = {};
};
} // namespace

TEST_F(ResultThreads, FindingsFromOtherThreadsReachTheTreeInOrderWhileAViewReadsIt)
{
    QTreeView view;
    view.setModel(&m_model);
    view.resize(800, 600);
    view.show();
    view.expandAll();

    std::atomic<int> finished{0};
    std::thread workers[2];
    for (int i = 0; i < 2; ++i)
        workers[i] = std::thread([this, i, &finished] {
            recordFindings(m_testCases[i], i);
            // Counted once a worker has recorded its findings, not once they have arrived, so the
            // wait below checks the rows too.
            ++finished;
        });

    // One run, two test cases and 401 findings for each of them: 1 + 2 + 802 = 805 rows.
    const int expectedRows = 1 + 2 + 2 * (FindingsPerWorker + 1);
    // The view walks and paints the tree while the findings come in.
    const bool arrived = kelvo::waitUntil([&] { return finished == 2 && walk(m_model) >= expectedRows; },
                                          std::chrono::seconds(60), [&] {
                                              // This thread has to handle events here, or no
                                              // finding would get into the tree and the wait would
                                              // run out.
                                              QCoreApplication::processEvents();
                                              view.expandAll();
                                              view.viewport()->repaint();
                                              walk(m_model);
                                          });
    ASSERT_TRUE(arrived) << "findings did not arrive";
    for (std::thread& worker : workers)
        worker.join();
    // Lets late events in, so that a finding delivered twice would break the exact count below;
    // the wait accepted any count from 805 up.
    QCoreApplication::processEvents();

    EXPECT_EQ(walk(m_model), expectedRows);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(m_model.rowCount(caseIndex(i)), FindingsPerWorker + 1);
        for (int row = 0; row <= FindingsPerWorker; ++row)
            ASSERT_EQ(m_model.data(m_model.index(row, 2, caseIndex(i))).toString(), findingText(i, row));
        EXPECT_EQ(m_testCases[i]->result(), QvoTestResult::Error) << "the later, better result is not taken";
        EXPECT_EQ(m_testCases[i]->child(49)->result(), QvoTestResult::Warning);
    }
    EXPECT_EQ(m_pRun->result(), QvoTestResult::Error);
    EXPECT_EQ(m_model.getOverallResult(), QvoTestResult::Error);
}

TEST_F(ResultThreads, ClearDropsFindingsThatHaveNotArrived)
{
    std::thread worker(recordFindings, m_testCases[0], 0);
    worker.join();
    EXPECT_EQ(m_model.rowCount(caseIndex(0)), 0) << "nothing reaches the tree off its thread";

    m_model.clear();
    // Anything still queued for the cleared nodes would be delivered here, and an error among it
    // would show in the overall result.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_model.getTestRunNumber(), 0);
    EXPECT_EQ(m_model.getOverallResult(), QvoTestResult::Passed);
}

TEST_F(ResultThreads, RemovingRowsAndSavingTakeThePendingFindingsFirst)
{
    std::thread first(recordFindings, m_testCases[0], 0);
    std::thread second(recordFindings, m_testCases[1], 1);
    first.join();
    second.join();

    // The second test case goes with its pending findings; the first keeps them.
    ASSERT_TRUE(m_model.removeRows(1, 1, m_model.indexFromNode(m_pRun)));
    // No events were handled since the workers ended, so these 401 rows came in through removeRows
    // itself.
    EXPECT_EQ(m_model.rowCount(caseIndex(0)), FindingsPerWorker + 1);

    QTemporaryDir dir;
    std::thread third(recordFindings, m_testCases[0], 2);
    third.join();
    // Saved before any events are handled: the file must hold the 401 findings from before and 401
    // from the third worker, 802 in all.
    ASSERT_TRUE(m_model.saveXml(dir.filePath(QStringLiteral("results.xml"))));
    QCoreApplication::processEvents();

    QvoResultModel loaded;
    ASSERT_TRUE(loaded.loadXml(dir.filePath(QStringLiteral("results.xml"))));
    const QModelIndex loadedCase = loaded.index(0, 0, loaded.index(0, 0));
    EXPECT_EQ(loaded.rowCount(loadedCase), 2 * (FindingsPerWorker + 1));
    EXPECT_EQ(loaded.getOverallResult(), QvoTestResult::Error);
}
