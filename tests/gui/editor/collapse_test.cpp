// Block collapsing: which lines a toggle hides, the marker that stands for
// them, its tooltip, and the clicks that collapse and expand.
#include "editortestsupport.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QTextLayout>
#include <QToolTip>

#include <gtest/gtest.h>

namespace
{
// The numbers of the visible lines: "0 3 4".
QString visibleLines(const TextEdit& editor)
{
    QStringList visible;
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
        if (block.isVisible())
            visible << QString::number(block.blockNumber());
        EXPECT_EQ(block.lineCount() == 0, !block.isVisible()) << block.blockNumber();
    }
    return visible.join(QLatin1Char(' '));
}

// A point inside the collapse marker drawn after a line.
QPoint markerPoint(const TextEdit& editor, int line)
{
    const QTextBlock block = blockAt(editor, line);
    const QTextLayout* layout = block.layout();
    const qreal right = layout->lineAt(layout->lineCount() - 1).naturalTextRect().right();
    const int y = editor.cursorRect(QTextCursor(block)).center().y();
    return QPoint(int(right) + 8 + 6, y);
}

// The marker's text as the tooltip shows the hidden lines.
QString markerTooltip(const TextEdit& editor, int line)
{
    QString text;
    QRect box;
    const QTextBlock block = editor.collapsedBlockAt(markerPoint(editor, line), &text, &box);
    return block.isValid() ? text : QStringLiteral("<no marker>");
}
} // namespace

TEST(Collapse, ToggleHidesTheBraceRegionOfALine)
{
    const struct
    {
        const char* text;
        int line;
        const char* visible;
    } cases[] = {
        {"f() {\n  x;\n}\nafter", 0, "0 3"},
        {"f() {\n}", 0, "0"},
        {"f() {\n  x;\n};", 0, "0"},
        // A brace alone on the next line: the condition stays.
        {"if (a)\n{\n  x;\n}\ny", 0, "0 4"},
        // A closing line that goes on stays visible.
        {"if (a) {\n  x;\n} else {\n  y;\n}", 0, "0 2 3 4"},
        // A brace closed by a parenthesis does not collapse.
        {"f() {\n  x\n)", 0, "0 1 2"},
        {"{ }\nx", 0, "0 1"},
        {"x;\ny;", 0, "0 1"},
    };
    for (const auto& c : cases) {
        auto editor = makeEditor(QString::fromUtf8(c.text));
        editor->toggleBlockVisible(blockAt(*editor, c.line));
        EXPECT_EQ(visibleLines(*editor), QLatin1String(c.visible)) << c.text;
        editor->toggleBlockVisible(blockAt(*editor, c.line));
        EXPECT_EQ(visibleLines(*editor), QStringList({"0", "1", "2", "3", "4"})
                                             .mid(0, editor->document()->blockCount())
                                             .join(QLatin1Char(' ')))
            << c.text;
    }
}

TEST(Collapse, MarkerNamesWhatIsHidden)
{
    const struct
    {
        const char* text;
        const char* marker;
    } cases[] = {
        {"f() {\n  x;\n}", "...}"},
        {"f() {\n  x;\n};", "...};"},
        {"x = {\n  a: 1\n} ;", "...};"},
        {"if (a)\n{\n  x;\n}", "{...}"},
        {"if (a) {\n  x;\n} else {\n  y;\n}", "..."},
    };
    for (const auto& c : cases) {
        auto editor = makeEditor(QString::fromUtf8(c.text));
        editor->toggleBlockVisible(blockAt(*editor, 0));
        EXPECT_EQ(editor->collapseMarkerText(blockAt(*editor, 0)), QLatin1String(c.marker)) << c.text;
        QRect box;
        EXPECT_TRUE(editor->collapsedBlockAt(markerPoint(*editor, 0), nullptr, &box).isValid()) << c.text;
        EXPECT_FALSE(box.isEmpty());
    }
}

TEST(Collapse, ExpandingAMismatchedLineShowsWhatIsHiddenAfterIt)
{
    auto editor = makeEditor(QStringLiteral("f() {\n  x\n)\ny"));
    for (int line : {1, 2}) {
        QTextBlock block = blockAt(*editor, line);
        block.setVisible(false);
        block.setLineCount(0);
    }
    editor->toggleBlockVisible(blockAt(*editor, 0));
    EXPECT_EQ(visibleLines(*editor), QStringLiteral("0 1 2 3"));
}

TEST(Collapse, TooltipShowsAtMostFifteenHiddenLines)
{
    const struct
    {
        int bodyLines;
        int shown;
        bool ellipsis;
    } cases[] = {{2, 3, false}, {13, 14, false}, {14, 15, true}, {20, 15, true}};
    for (const auto& c : cases) {
        QStringList text = {QStringLiteral("f() {")};
        for (int i = 0; i < c.bodyLines; ++i)
            text << QStringLiteral("  line%1;").arg(i);
        text << QStringLiteral("}");
        auto editor = makeEditor(text.join(QLatin1Char('\n')), QSize(640, 800));
        editor->toggleBlockVisible(blockAt(*editor, 0));
        // The hidden lines are the body and the closing brace.
        QStringList expected = text.mid(1, c.shown);
        if (c.ellipsis)
            expected << QStringLiteral("...");
        EXPECT_EQ(markerTooltip(*editor, 0), expected.join(QLatin1Char('\n'))) << c.bodyLines;
    }
}

TEST(Collapse, ClicksOnTheBoxAndTheMarker)
{
    auto editor = makeEditor(QStringLiteral("f() {\n  x;\n}\nafter"));
    // The box in the margin collapses.
    const QPoint box = editor->collapseBox(blockAt(*editor, 0)).center();
    QTest::mouseClick(editor->extraArea(), Qt::LeftButton, Qt::NoModifier, box);
    EXPECT_EQ(visibleLines(*editor), QStringLiteral("0 3"));

    // Hovering over the marker shows a pointing hand, elsewhere the I-beam.
    QTest::mouseMove(editor->viewport(), markerPoint(*editor, 0));
    EXPECT_EQ(editor->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(editor->viewport(), QPoint(2, markerPoint(*editor, 0).y()));
    EXPECT_EQ(editor->viewport()->cursor().shape(), Qt::IBeamCursor);

    // A tooltip request over plain text shows nothing; over the marker the
    // hidden lines.
    QHelpEvent plain(QEvent::ToolTip, QPoint(2, markerPoint(*editor, 0).y()), editor->viewport()->mapToGlobal(QPoint(2, 2)));
    EXPECT_TRUE(QApplication::sendEvent(editor->viewport(), &plain));
    EXPECT_FALSE(QToolTip::isVisible());
    const QPoint marker = markerPoint(*editor, 0);
    QHelpEvent tip(QEvent::ToolTip, marker, editor->viewport()->mapToGlobal(marker));
    QApplication::sendEvent(editor->viewport(), &tip);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("  x;\n}"));
    QToolTip::hideText();

    // A click on the marker expands; the cursor stays on the clicked line.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, markerPoint(*editor, 0));
    EXPECT_EQ(visibleLines(*editor), QStringLiteral("0 1 2 3"));
    EXPECT_EQ(editor->textCursor().blockNumber(), 0);

    editor->moveCursor(QTextCursor::Start);
    editor->slotToggleBlockVisible();
    EXPECT_EQ(visibleLines(*editor), QStringLiteral("0 3"));
}
