// The script editor widget: the margin's width, marks and their overlap,
// change bars, line selection in the margin, the cursor-line tint and
// bracket highlighting.
#include "editortestsupport.h"

#include "textblockuserdata.h"
#include "texteditdocumentlayout.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace
{
QString lines(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("line %1").arg(i);
    return list.join(QLatin1Char('\n'));
}

// Expects the document to use a TextEditDocumentLayout; with another layout the cast gives null.
TextEditDocumentLayout* layoutOf(const TextEdit& editor)
{
    return qobject_cast<TextEditDocumentLayout*>(editor.document()->documentLayout());
}

// Lines that carry a bookmark together with a (pending) breakpoint.
int overlappingLines(const TextEdit& editor)
{
    // Counts from the block data alone, without the layout's own counter, so that the two can be
    // compared. A block without data carries no marks.
    int count = 0;
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
        const TextBlockUserData* data = TextEditDocumentLayout::testUserData(block);
        if (data && data->bookmark && (data->breakpoint || data->pendingBreakpoint))
            ++count;
        // Every count also checks that no line has both kinds of breakpoint, and fails the calling
        // test if one does.
        if (data)
            EXPECT_FALSE(data->breakpoint && data->pendingBreakpoint) << block.blockNumber();
    }
    return count;
}

// The change bar a line shows: none, red (changed since the last save) or
// green (changed before it).
QString barOf(const TextEdit& editor, int line)
{
    // The comparison with the last save comes first: a line at that revision shows no bar,
    // whatever the sign. Of the others, negative revisions are green and the rest red.
    const int revision = blockAt(editor, line).revision();
    if (revision == layoutOf(editor)->lastSaveRevision)
        return QStringLiteral("none");
    return revision < 0 ? QStringLiteral("green") : QStringLiteral("red");
}

// Inserts at the start of the line through a cursor of its own, so the test need not move the
// editor's cursor first.
void typeAt(TextEdit& editor, int line, const QString& text)
{
    QTextCursor cursor(blockAt(editor, line));
    cursor.insertText(text);
}

// A point on a line in the margin, right of the mark column.
QPoint marginPoint(const TextEdit& editor, int line, bool inMarks = false)
{
    // The height comes from the cursor rectangle of the line in the text, so the line has to be
    // scrolled into view. Sideways the point is in the middle of the mark column or two pixels
    // past it.
    int markWidth = 0;
    editor.extraAreaWidth(&markWidth);
    const int y = editor.cursorRect(QTextCursor(blockAt(editor, line))).center().y();
    return QPoint(inMarks ? markWidth / 2 : markWidth + 2, y);
}

// A release reports no button as held any more, while presses and moves report the left one, as
// during a drag. The event is delivered before the call returns, so a test can check the result at
// once.
void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& pos)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
} // namespace

TEST(TextEdit, MarginWidensWithADigitAndWithOverlappingMarks)
{
    auto editor = makeEditor(lines(9));
    const QFontMetrics fm(editor->font());
    int marks = 0;
    const int nine = editor->extraAreaWidth(&marks);
    EXPECT_EQ(marks, fm.lineSpacing());
    // The parts are the mark column, one digit, a collapse column as wide as a line is high, and
    // four pixels.
    EXPECT_EQ(nine, fm.lineSpacing() + fm.horizontalAdvance(QLatin1Char('9')) + fm.lineSpacing() + 4);

    QTextCursor cursor(editor->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\nline 9"));
    // The tenth line makes the highest number two digits long. Only the digit part grows, and it
    // is measured as the string "99".
    EXPECT_EQ(editor->extraAreaWidth(), nine - fm.horizontalAdvance(QLatin1Char('9')) + fm.horizontalAdvance("99"));

    // A bookmark with a breakpoint, then with a pending breakpoint.
    for (const bool pending : {false, true}) {
        editor->setBookmark_helper(3, true, true);
        if (pending)
            editor->setPendingBreakpoint_helper(3, true, true);
        else
            editor->setBreakpoint_helper(3, true, true);
        editor->extraAreaWidth(&marks);
        // An overlap widens the mark column by a third of the line height, rounded down: 15 pixels
        // become 20. Either kind of breakpoint has this effect.
        EXPECT_EQ(marks, fm.lineSpacing() + fm.lineSpacing() / 3) << pending;
        editor->setBookmark_helper(3, false, true);
        editor->extraAreaWidth(&marks);
        EXPECT_EQ(marks, fm.lineSpacing()) << pending;
        // Both kinds are cleared, so the second round starts without marks.
        editor->setBreakpoint_helper(3, false, true);
        editor->setPendingBreakpoint_helper(3, false, true);
    }
}

TEST(TextEdit, BreakpointsAndPendingBreakpointsExcludeEachOther)
{
    auto editor = makeEditor(lines(6));
    QSignalSpy toggled(editor.get(), &TextEdit::breakpointToggled);
    // Lists the signals since the last call as "line:state" and clears them, so each check sees
    // only the step before it. The signal counts lines from 1 and the helpers from 0: block 2 is
    // reported as 3.
    auto emitted = [&toggled] {
        QStringList list;
        for (const QList<QVariant>& args : qAsConst(toggled))
            list << QStringLiteral("%1:%2").arg(args.at(0).toInt()).arg(args.at(1).toBool());
        toggled.clear();
        return list.join(QLatin1Char(' '));
    };

    EXPECT_TRUE(editor->bookmarks().isEmpty());
    editor->setBreakpoint_helper(2, true, true);
    EXPECT_EQ(emitted(), QStringLiteral("3:1"));
    // Setting a breakpoint that is already there is no change and emits nothing.
    editor->setBreakpoint_helper(2, true, true);
    EXPECT_EQ(emitted(), QString());

    // A pending breakpoint replaces the breakpoint, and says so.
    editor->setPendingBreakpoint_helper(2, true, true);
    EXPECT_EQ(emitted(), QStringLiteral("3:0"));
    EXPECT_TRUE(editor->breakpoints().isEmpty());
    EXPECT_TRUE(TextEditDocumentLayout::testUserData(blockAt(*editor, 2))->pendingBreakpoint);

    // The other way round, the pending breakpoint goes away and only the new breakpoint is
    // reported.
    editor->setBreakpoint_helper(2, true, true);
    EXPECT_EQ(emitted(), QStringLiteral("3:1"));
    EXPECT_FALSE(TextEditDocumentLayout::testUserData(blockAt(*editor, 2))->pendingBreakpoint);

    editor->setBreakpoints({0, 4});
    EXPECT_EQ(emitted(), QStringLiteral("1:1 5:1"));
    EXPECT_EQ(editor->breakpoints(), (QList<int>{0, 4}));
    editor->setBreakpoints({});
    EXPECT_EQ(emitted(), QString());
    EXPECT_TRUE(editor->breakpoints().isEmpty());

    // Lines that do not exist are ignored.
    editor->setBreakpoint_helper(60, true, true);
    editor->setBookmark_helper(-1, true, true);
    EXPECT_EQ(emitted(), QString());
    EXPECT_TRUE(editor->bookmarks().isEmpty());
}

TEST(TextEdit, OverlapCountFollowsEveryMarkChange)
{
    // The steps build on each other in one editor, so their order matters: each starts with the
    // marks the earlier ones left.
    auto editor = makeEditor(lines(5));
    const struct
    {
        const char* step;
        // A plain function pointer is enough, because the lambdas capture nothing.
        void (*apply)(TextEdit&);
    } steps[] = {
        {"bookmark 1", [](TextEdit& e) { e.setBookmark_helper(1, true, false); }},
        {"breakpoint 1", [](TextEdit& e) { e.setBreakpoint_helper(1, true, false); }},
        {"pending 1", [](TextEdit& e) { e.setPendingBreakpoint_helper(1, true, false); }},
        {"bookmarks 1 2", [](TextEdit& e) { e.setBookmarks({1, 2}); }},
        {"breakpoints 2 3", [](TextEdit& e) { e.setBreakpoints({2, 3}); }},
        {"pending 2", [](TextEdit& e) { e.setPendingBreakpoint_helper(2, true, false); }},
        {"bookmarks none", [](TextEdit& e) { e.setBookmarks({}); }},
        {"bookmark 3", [](TextEdit& e) { e.setBookmark_helper(3, true, false); }},
        {"breakpoints none", [](TextEdit& e) { e.setBreakpoints({}); }},
        {"toggle bookmark at cursor", [](TextEdit& e) { e.slotToggleBookmark(); }},
        {"toggle pending at cursor", [](TextEdit& e) { e.slotTogglePendingBreakpoint(); }},
        {"toggle breakpoint at cursor", [](TextEdit& e) { e.slotToggleBreakpoint(); }},
    };
    for (const auto& step : steps) {
        step.apply(*editor);
        // The layout keeps a running count, which has to agree with a fresh count after every
        // single step. Comparing only at the end could miss errors that cancel out.
        EXPECT_EQ(layoutOf(*editor)->overlapCount, overlappingLines(*editor)) << step.step;
    }
    EXPECT_EQ(editor->bookmarks(), (QList<int>{0, 3}));
    EXPECT_EQ(editor->breakpoints(), (QList<int>{0}));
}

TEST(TextEdit, ExecutionPositionMovesTheCursorToAnExistingLine)
{
    auto editor = makeEditor(lines(5));
    editor->setExecutionBlockNumber(3);
    EXPECT_EQ(editor->executionBlockNumber(), 3);
    EXPECT_EQ(editor->textCursor().position(), blockAt(*editor, 3).position());
    editor->setExecutionBlockNumber(40);
    EXPECT_EQ(editor->executionBlockNumber(), 40);
    EXPECT_EQ(editor->textCursor().position(), blockAt(*editor, 3).position());
    // Takes the line from the cursor, which replaces the 40 by 3.
    editor->slotSetExecutionBlock();
    EXPECT_EQ(editor->executionBlockNumber(), 3);
}

TEST(TextEdit, ChangeBarsFollowEditsAndSaves)
{
    // Filling the editor does not count as a change, so every line starts without a bar.
    auto editor = makeEditor(lines(4));
    for (int line = 0; line < 4; ++line)
        EXPECT_EQ(barOf(*editor, line), QStringLiteral("none")) << line;

    typeAt(*editor, 1, QStringLiteral("x"));
    EXPECT_EQ(barOf(*editor, 1), QStringLiteral("red"));
    EXPECT_EQ(barOf(*editor, 0), QStringLiteral("none"));

    // A save: lines changed before it turn green, later edits are red.
    editor->document()->setModified(false);
    EXPECT_EQ(barOf(*editor, 1), QStringLiteral("green"));
    typeAt(*editor, 2, QStringLiteral("y"));
    EXPECT_EQ(barOf(*editor, 2), QStringLiteral("red"));
    editor->document()->setModified(false);
    EXPECT_EQ(barOf(*editor, 1), QStringLiteral("green"));
    EXPECT_EQ(barOf(*editor, 2), QStringLiteral("green"));
    EXPECT_EQ(barOf(*editor, 3), QStringLiteral("none"));

    editor->markBlocksAsChanged({3, 17});
    EXPECT_EQ(barOf(*editor, 1), QStringLiteral("none"));
    EXPECT_EQ(barOf(*editor, 3), QStringLiteral("green"));
}

TEST(TextEdit, LineSelectionInTheMargin)
{
    auto editor = makeEditor(lines(5));
    QWidget* margin = editor->extraArea();

    // A press in the mark column changes nothing.
    sendMouse(margin, QEvent::MouseButtonPress, marginPoint(*editor, 1, true));
    sendMouse(margin, QEvent::MouseButtonRelease, marginPoint(*editor, 1, true));
    EXPECT_FALSE(editor->textCursor().hasSelection());

    // A press beside the marks selects the whole line with its break, which selected text shows as
    // U+2029.
    sendMouse(margin, QEvent::MouseButtonPress, marginPoint(*editor, 2));
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("line 2\u2029"));
    sendMouse(margin, QEvent::MouseMove, marginPoint(*editor, 0));
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("line 0\u2029line 1\u2029line 2\u2029"));
    sendMouse(margin, QEvent::MouseMove, marginPoint(*editor, 4));
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("line 2\u2029line 3\u2029"));
    sendMouse(margin, QEvent::MouseButtonRelease, marginPoint(*editor, 4));
    // After the release moves select nothing more.
    sendMouse(margin, QEvent::MouseMove, marginPoint(*editor, 0));
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("line 2\u2029line 3\u2029"));

    // The last line has no line break to take.
    sendMouse(margin, QEvent::MouseButtonPress, marginPoint(*editor, 4));
    // Here the drag goes upward from the last line, so the selection ends with its text and not
    // with a break.
    sendMouse(margin, QEvent::MouseMove, marginPoint(*editor, 3));
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("line 3\u2029line 4"));
    sendMouse(margin, QEvent::MouseButtonRelease, marginPoint(*editor, 3));
}

TEST(TextEdit, WheelOverTheMarginScrollsTheText)
{
    // Far more lines than fit in 200 pixels, so there is something to scroll.
    auto editor = makeEditor(lines(300), QSize(400, 200));
    const QPoint pos = marginPoint(*editor, 1);
    // An angle delta of -120 is one notch of the wheel toward the user, which scrolls down.
    QWheelEvent wheel(pos, editor->extraArea()->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor->extraArea(), &wheel);
    EXPECT_GT(editor->verticalScrollBar()->value(), 0);
}

TEST(TextEdit, CursorLineTintSpansTheWholeWidth)
{
    // An empty document gets the tint as well as one with text.
    for (const QString& text : {QString(), QStringLiteral("a\nb")}) {
        auto editor = makeEditor(text);
        const QList<QTextEdit::ExtraSelection> selections = editor->extraSelections();
        // No bracket is near the cursor, so the tint is the only extra selection.
        ASSERT_EQ(selections.size(), 1);
        EXPECT_TRUE(selections.at(0).format.property(QTextFormat::FullWidthSelection).toBool());
        const QColor highlight = editor->palette().color(QPalette::Highlight);
        const QColor base = editor->palette().color(QPalette::Base);
        const QColor tint = selections.at(0).format.background().color();
        // The tint is 15 percent highlight over 85 percent base: a red of 0.2 over 1.0 gives 0.03
        // + 0.85 = 0.88. The tolerance leaves room for rounding in the colour channels.
        EXPECT_NEAR(tint.redF(), 0.15 * highlight.redF() + 0.85 * base.redF(), 0.01);
        EXPECT_NEAR(tint.blueF(), 0.15 * highlight.blueF() + 0.85 * base.blueF(), 0.01);
    }
}

// A pair gives three selections in a fixed order: the whole range, then its opening and its
// closing bracket. A mismatch gives one, from the bracket at the cursor to the wrong partner.
TEST(TextEdit, BracketPairAtTheCursorIsHighlighted)
{
    const struct
    {
        const char* text;
        int cursor;
        QStringList selections; // after the cursor-line tint
    } cases[] = {
        {"f(a[1])", 1, {"range (a[1])", "match (", "match )"}},
        {"f(a[1]]", 1, {"mismatch (a[1]]"}},
        // Right after a closing bracket and before an opening one: both pairs.
        {"(a)[b]", 3, {"range (a)", "match (", "match )", "range [b]", "match [", "match ]"}},
        {"abc", 1, {}},
    };
    for (const auto& c : cases) {
        auto editor = makeEditor(QString::fromUtf8(c.text));
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(c.cursor);
        editor->setTextCursor(cursor);
        // The slot is called by name and directly, so the selections are up to date when the call
        // returns.
        QMetaObject::invokeMethod(editor.get(), "matchParentheses", Qt::DirectConnection);
        QStringList seen;
        const QList<QTextEdit::ExtraSelection> selections = editor->extraSelections();
        // Starts at 1 because the first selection is the tint of the cursor line.
        for (int i = 1; i < selections.size(); ++i) {
            const QTextCharFormat& format = selections.at(i).format;
            // The kind is told by colour alone: a magenta background is tested first, then a red
            // foreground, and anything else counts as the range. New colours in the editor need a
            // change here too.
            const QString kind = format.background().color() == QColor(Qt::magenta) ? QStringLiteral("mismatch")
                                 : format.foreground().color() == QColor(Qt::red) ? QStringLiteral("match")
                                                                                   : QStringLiteral("range");
            seen << kind + QLatin1Char(' ') + selections.at(i).cursor.selectedText();
        }
        EXPECT_EQ(seen, c.selections) << c.text;
    }
}

// A five-digit line number fits the margin whole, in the editors' usual
// font and in the default one.
TEST(TextEdit, FiveDigitLineNumbersFitTheMargin)
{
    for (const QFont& font : {QFont(QStringLiteral("Monospace"), 10), QFont()}) {
        auto editor = makeEditor(lines(12345));
        // The font changes after the text is set, so the width has to follow the new font and not
        // the one used at the start.
        editor->setFont(font);
        const QFontMetrics fm(editor->font());
        int marks = 0;
        const int width = editor->extraAreaWidth(&marks);
        // The number's room: right of the marks, left of the collapse column.
        EXPECT_GE(width - marks - fm.lineSpacing() - 4, fm.horizontalAdvance(QStringLiteral("12345")))
            << font.family().toStdString();
        // Digits can differ in width in a proportional font, so the room is checked for another
        // number of the same length too.
        EXPECT_GE(width - marks - fm.lineSpacing() - 4, fm.horizontalAdvance(QStringLiteral("99999")));
    }
}
