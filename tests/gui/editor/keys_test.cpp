// Keys of the script editor: automatic indentation of new lines and typed
// braces, Tab and Shift+Tab, Home, Left and Right on a selection, Ctrl+Enter.
#include "editortestsupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace
{
struct KeyCase
{
    const char* before; // "|" the cursor, "[...]" a selection
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* after;
};

// Each case gets an editor of its own, so no text, cursor or undo state passes from one to the
// next. Text and cursor are compared as one string, which does not show which end of a selection
// is the anchor.
void runKeyCases(const std::initializer_list<KeyCase>& cases, const TabSettings& settings = TabSettings())
{
    for (const KeyCase& c : cases) {
        auto editor = makeEditor(QString());
        editor->setTabSettings(settings);
        setTextWithCursor(*editor, QString::fromUtf8(c.before));
        QTest::keyClick(editor.get(), c.key, c.modifiers);
        EXPECT_EQ(textWithCursor(*editor), QString::fromUtf8(c.after)) << c.before;
    }
}

// Differs from the default settings in this one value.
TabSettings tabsWithoutSpaces()
{
    TabSettings settings;
    settings.spacesForTabs = false;
    return settings;
}
} // namespace

// An open brace adds four columns to the indentation of its line: "  f() {" has two, so the new
// line gets six.
TEST(Keys, ReturnIndentsTheNewLine)
{
    runKeyCases({
        {"function f() {|", Qt::Key_Return, Qt::NoModifier, "function f() {\n    |"},
        {"    x = 1;|", Qt::Key_Return, Qt::NoModifier, "    x = 1;\n    |"},
        {"    if (a) {\n        x();\n    }|", Qt::Key_Return, Qt::NoModifier,
         "    if (a) {\n        x();\n    }\n    |"},
        // The closing brace after the cursor goes down to its opening line's indentation.
        {"  function f() {|}", Qt::Key_Return, Qt::NoModifier, "  function f() {\n  |}"},
        // What follows the cursor is trimmed and indented.
        {"  f() {|  x  ", Qt::Key_Enter, Qt::NoModifier, "  f() {\n      |x"},
        {"abc|", Qt::Key_Return, Qt::NoModifier, "abc\n|"},
        {"|", Qt::Key_Return, Qt::NoModifier, "\n|"},
        // More closing than opening braces above: the line above decides.
        {"  }\n    }|", Qt::Key_Return, Qt::NoModifier, "  }\n    }\n    |"},
    });
}

// A closing brace moves either way: from column 4 back to 0 in the first case, from 0 to 2 in the
// second. With no opening line above, the blanks before it go away. An opening brace stays where
// it is typed.
TEST(Keys, TypedBraceOnABlankLineLinesUpWithItsOpeningLine)
{
    runKeyCases({
        {"if (a) {\n    x;\n    |", Qt::Key_BraceRight, Qt::NoModifier, "if (a) {\n    x;\n}|"},
        {"  if (a) {\n    x;\n|", Qt::Key_BraceRight, Qt::NoModifier, "  if (a) {\n    x;\n  }|"},
        // After other text nothing moves.
        {"x = 1; |", Qt::Key_BraceRight, Qt::NoModifier, "x = 1; }|"},
        {"  |", Qt::Key_BraceRight, Qt::NoModifier, "}|"},
        {"if (a)\n    |", Qt::Key_BraceLeft, Qt::NoModifier, "if (a)\n    {|"},
        {"a[bc]d", Qt::Key_BraceLeft, Qt::NoModifier, "a{|d"},
    });
}

// Without a selection Tab inserts four spaces at the cursor, even at column 2. Shift+Tab takes
// away four leading spaces or nothing, so lines with two spaces or a tab stay as they are. In "  |
// x" the cursor stands inside the removed part and ends at the line start.
TEST(Keys, TabAndShiftTabIndentTheSelectedLines)
{
    runKeyCases({
        {"[a\nb\nc]", Qt::Key_Tab, Qt::NoModifier, "[    a\n    b\n    c]"},
        // A selection that ends at the start of a line leaves that line alone.
        {"[a\nb\nc\n]d", Qt::Key_Tab, Qt::NoModifier, "[    a\n    b\n    c\n]d"},
        {"ab|c", Qt::Key_Tab, Qt::NoModifier, "ab    |c"},
        {"[    a\n  b\n\tc]", Qt::Key_Backtab, Qt::ShiftModifier, "[a\n  b\n\tc]"},
        {"  x|", Qt::Key_Backtab, Qt::ShiftModifier, "  x|"},
        {"        x|", Qt::Key_Backtab, Qt::ShiftModifier, "    x|"},
        {"  |    x", Qt::Key_Backtab, Qt::ShiftModifier, "|  x"},
        // Ctrl+Tab and Ctrl+Shift+Tab belong to the tab widget.
        {"a|b", Qt::Key_Tab, Qt::ControlModifier, "a|b"},
        {"    a|b", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "    a|b"},
    });
}

// The anchor is at the end here and the cursor at the start, which the marker strings of the other
// cases can't tell apart.
TEST(Keys, SelectionDirectionSurvivesTab)
{
    auto editor = makeEditor(QString());
    setTextWithCursor(*editor, QStringLiteral("a]\nb\nc["));
    QTest::keyClick(editor.get(), Qt::Key_Tab);
    EXPECT_EQ(editor->textCursor().position(), 0);
    // The character count includes the final separator. Three lines gain four spaces each, so the
    // anchor moves from 5 to 17, and the count is 18.
    EXPECT_EQ(editor->textCursor().anchor(), editor->document()->characterCount() - 1);
}

// The six columns of the new line come out as one tab for four and two spaces for the rest.
// Shift+Tab leaves a leading tab alone with these settings too.
TEST(Keys, WithTabsInsteadOfSpaces)
{
    runKeyCases(
        {
            {"  f() {|", Qt::Key_Return, Qt::NoModifier, "  f() {\n\t  |"},
            {"a|", Qt::Key_Tab, Qt::NoModifier, "a\t|"},
            {"\tx|", Qt::Key_Backtab, Qt::ShiftModifier, "\tx|"},
        },
        tabsWithoutSpaces());
}

TEST(Keys, HomeAlternatesBetweenTextAndLineStart)
{
    auto editor = makeEditor(QString());
    setTextWithCursor(*editor, QStringLiteral("a\n    x = 1;|"));
    QTest::keyClick(editor.get(), Qt::Key_Home);
    EXPECT_EQ(textWithCursor(*editor), QStringLiteral("a\n    |x = 1;"));
    QTest::keyClick(editor.get(), Qt::Key_Home);
    EXPECT_EQ(textWithCursor(*editor), QStringLiteral("a\n|    x = 1;"));

    // Moving to the end drops the old position, so the next Home starts from behind the text again
    // and stops at its first character.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor.get(), Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(textWithCursor(*editor), QStringLiteral("a\n    [x = 1;]"));
    QTest::keyClick(editor.get(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(textWithCursor(*editor), QStringLiteral("|a\n    x = 1;"));

    // A leading tab is not skipped as indentation: the first Home goes straight to the line start.
    runKeyCases({{"\tx|", Qt::Key_Home, Qt::NoModifier, "|\tx"}});
}

// A plain arrow key drops the selection and goes to its near end without a further step. With
// Shift the anchor stays at 1 and the position moves from 3 to 2.
TEST(Keys, LeftAndRightLandAtTheSelectionEnds)
{
    runKeyCases({
        {"a[bc]d", Qt::Key_Left, Qt::NoModifier, "a|bcd"},
        {"a[bc]d", Qt::Key_Right, Qt::NoModifier, "abc|d"},
        {"ab|c", Qt::Key_Left, Qt::NoModifier, "a|bc"},
        {"a[bc]d", Qt::Key_Left, Qt::ShiftModifier, "a[b]cd"},
    });
}

// The new line takes its indentation from the line above it, and the line that held the cursor
// keeps its text, wherever in it the cursor stood.
TEST(Keys, CtrlEnterOpensAnIndentedLineAbove)
{
    runKeyCases({
        {"if (a) {\n    x|;", Qt::Key_Return, Qt::ControlModifier, "if (a) {\n    |\n    x;"},
        // A word at the end of the line above opens no completion popup
        // that would swallow the Return.
        {"var UaNode\nx|", Qt::Key_Return, Qt::ControlModifier, "var UaNode\n|\nx"},
    });
    // With automatic indentation off, a plain Return starts the new line at column 0.
    TabSettings noAutoIndent;
    noAutoIndent.autoIndent = false;
    runKeyCases({{"    x;|", Qt::Key_Return, Qt::NoModifier, "    x;\n|"}}, noAutoIndent);
}

TEST(Keys, FormatReindentsTheSelectedLines)
{
    auto editor = makeEditor(QString());
    setTextWithCursor(*editor, QStringLiteral("[f() {\nx;\n      y;\n}]\nz"));
    // Both lines inside the braces end at four spaces, one coming from none and the other from
    // six.
    editor->format();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("f() {\n    x;\n    y;\n}\nz"));
    // Selected text has U+2029 in place of line breaks. The selection began without the break
    // after the closing brace and includes it afterwards.
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("f() {\u2029    x;\u2029    y;\u2029}\u2029"));
}
