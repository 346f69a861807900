/*
 * Drives a QvoResultView over small models and checks two things: how the message column gets its
 * width, and which rows ask for a script to be opened. Widths are recalculated when a row is
 * expanded or collapsed, not when the view is resized. Opening goes through the Return key and is
 * seen as sigOpenScriptFile, with a file and a line.
 */
#include "qvobacktraceresultnode.h"
#include "qvoresultmodel.h"
#include "qvoresultnode.h"
#include "qvoresultview.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
QvoResultNode* plainNode(const QString& name)
{
    return new QvoResultNode(name, QString(), false, QvoResultNode::NoStatusCode);
}

// The message column takes what the first two columns leave, less a margin
// and the scroll bar's allowance, and never less than 200 pixels.
int expectedMessageWidth(const QvoResultView& view, bool scrollBarShown)
{
    // With 1000 pixels, no scroll bar and first columns of 250 and 150, this gives 1000 - 400 -
    // 180 - 10 = 410. At 300 pixels with a scroll bar, 90 are left before the columns are taken
    // off, so the minimum of 200 applies.
    const int rest = view.width() - view.columnWidth(0) - view.columnWidth(1) - 180 - (scrollBarShown ? 30 : 10);
    return qMax(rest, 200);
}

void settle(QWidget& widget)
{
    // A scroll bar does not count as visible until its view is shown, so the widget is shown and
    // its events handled before anything is measured.
    widget.show();
    QCoreApplication::processEvents();
}
} // namespace

TEST(ResultView, ExpandingOrCollapsingGivesTheMessageColumnTheRemainingWidth)
{
    const struct
    {
        int width;
        int runs;
        bool scrollBar;
    } cases[] = {{300, 60, true}, {600, 60, true}, {1000, 1, false}, {1400, 60, true}};
    for (const auto& c : cases) {
        QvoResultModel model;
        // Sixty rows do not fit into a height of 300 pixels, one row does. The child gives each
        // run something to expand.
        for (int i = 0; i < c.runs; ++i) {
            QvoResultNode* run = plainNode(QStringLiteral("Debug Run%1").arg(i + 1));
            model.add(run, nullptr);
            model.add(plainNode(QStringLiteral("a test case with a longer name")), run);
        }
        QvoResultView view;
        view.setModel(&model);
        view.resize(c.width, 300);
        settle(view);
        ASSERT_EQ(view.verticalScrollBar()->isVisible(), c.scrollBar) << c.width;

        view.expand(model.index(0, 0));
        EXPECT_GT(view.columnWidth(1), 0);
        EXPECT_EQ(view.columnWidth(2), expectedMessageWidth(view, c.scrollBar)) << c.width;
        if (c.width == 300)
            EXPECT_EQ(view.columnWidth(2), 200) << "a narrow view keeps a readable message column";
    }
}

TEST(ResultView, ResizingAloneLeavesTheColumnsAsTheyAre)
{
    QvoResultModel model;
    QvoResultNode* run = plainNode(QStringLiteral("Debug Run1"));
    model.add(run, nullptr);
    model.add(plainNode(QStringLiteral("case")), run);
    QvoResultView view;
    view.setModel(&model);
    view.resize(1000, 300);
    settle(view);
    view.expand(model.index(0, 0));
    const int widths[] = {view.columnWidth(0), view.columnWidth(1), view.columnWidth(2)};

    view.resize(1600, 300);
    QCoreApplication::processEvents();
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(view.columnWidth(column), widths[column]) << column;

    // Collapsing recalculates from the new width of 1600, so the column grows only now.
    view.collapse(model.index(0, 0));
    EXPECT_EQ(view.columnWidth(2), expectedMessageWidth(view, false));
    EXPECT_GT(view.columnWidth(2), widths[2]);
}

// A finding opens at the first line of its back trace that names a file:
// where the script recorded it, past a native frame.
TEST(ResultView, ActivatingABackTraceRowOrItsFindingAsksForTheScriptAtItsLine)
{
    QvoResultModel model;
    QvoResultNode* run = plainNode(QStringLiteral("Debug Run1"));
    model.add(run, nullptr);
    QvoResultNode* testCase = plainNode(QStringLiteral("case"));
    model.add(testCase, run);
    testCase->addError(QStringLiteral("failed"), nullptr, QvoResultNode::NoStatusCode, true);
    QvoResultNode* error = testCase->child(0);
    // The first frame has no file and is passed over, so the finding opens util.js at 17, while
    // the case.js row opens its own file at 5.
    const struct
    {
        const char* file;
        int line;
    } frames[] = {{"", 0}, {"/project/library/util.js", 17}, {"/project/maintree/case.js", 5}};
    for (const auto& frame : frames)
        model.add(new QvoBackTraceResultNode(QStringLiteral("Backtrace"), QStringLiteral("f"),
                                             QLatin1String(frame.file), frame.line, true),
                  error);
    testCase->addLog(QStringLiteral("no back trace"), QvoResultNode::NoStatusCode, true);

    QvoResultView view;
    view.setModel(&model);
    view.resize(800, 300);
    settle(view);
    view.expandAll();
    QSignalSpy opened(&view, &QvoResultView::sigOpenScriptFile);

    const struct
    {
        const char* what;
        QvoResultNode* node;
        // Null means that no signal is expected.
        const char* file;
        int line;
    } cases[] = {
        {"run", run, nullptr, 0},
        {"test case", testCase, nullptr, 0},
        {"finding", error, "/project/library/util.js", 17},
        {"finding without a back trace", testCase->child(1), nullptr, 0},
        {"back trace", error->child(2), "/project/maintree/case.js", 5},
    };
    for (const auto& c : cases) {
        opened.clear();
        view.setCurrentIndex(model.indexFromNode(c.node));
        QTest::keyClick(&view, Qt::Key_Return);
        // Asserted before at(0), which needs a recorded signal; the spy is cleared for each case.
        ASSERT_EQ(opened.count(), c.file ? 1 : 0) << c.what;
        if (c.file) {
            EXPECT_EQ(opened.at(0).at(0).toString(), QLatin1String(c.file)) << c.what;
            EXPECT_EQ(opened.at(0).at(1).toInt(), c.line) << c.what;
        }
    }
}

TEST(ResultView, RowsOfAnotherModelOpenNothing)
{
    QStandardItemModel model;
    // The text equals the name of a back-trace node, but the row is no QvoResultNode, so neither
    // the text nor an assumed node type may lead to a signal.
    model.appendRow(new QStandardItem(QStringLiteral("Backtrace")));
    QvoResultView view;
    view.setModel(&model);
    settle(view);
    QSignalSpy opened(&view, &QvoResultView::sigOpenScriptFile);
    view.setCurrentIndex(model.index(0, 0));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(opened.count(), 0);
}
