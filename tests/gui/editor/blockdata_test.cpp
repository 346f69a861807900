// Tab settings arithmetic, brace regions of a bracket list, and bracket
// matching across lines on the block data the highlighter leaves.
#include "editortestsupport.h"

#include "tabsettings.h"
#include "textblockuserdata.h"
#include "texteditdocumentlayout.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace
{
// Each test walks a table of cases and streams the case's text or name into the expectation, so a
// failing row can be told apart while the rest still run. The tab tests get their settings from
// tabsOf, which sets only the blanks-or-tabs choice and the indent size; the expected strings
// assume a tab worth four columns. The bracket tests go from hand-built Parenthesis lists, through
// matching in a real editor, to the data attached to a single text block.
TabSettings tabsOf(bool spacesForTabs, int indentSize = 4)
{
    TabSettings settings;
    settings.spacesForTabs = spacesForTabs;
    settings.indentSize = indentSize;
    return settings;
}
} // namespace

TEST(TabSettings, IndentationStringWithSpacesOrTabs)
{
    // With tabs, width 6 is one tab for four columns plus two blanks, and 8 is exactly two tabs.
    // Width 3 does not fill a tab, so it stays blanks even in tab mode, and width 0 gives an empty
    // string in both modes.
    const struct
    {
        bool spaces;
        int width;
        const char* expected;
    } cases[] = {
        {false, 6, "\t  "}, {true, 6, "      "}, {false, 0, ""}, {true, 0, ""}, {false, 8, "\t\t"}, {false, 3, "   "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tabsOf(c.spaces).indentationString(c.width), QLatin1String(c.expected))
            << "spaces " << c.spaces << " width " << c.width;
}

TEST(TabSettings, TabifyNormalisesLeadingWhitespaceOfEveryLine)
{
    // A tab adds four columns wherever it stands instead of running to the next tab stop: a blank
    // and a tab before "y" make 1 + 4 = 5 blanks. Two blanks are too few for a tab and stay, while
    // five become a tab and one blank.
    const struct
    {
        bool spaces;
        const char* text;
        const char* expected;
    } cases[] = {
        // 1 + 4 + 1 = 6 columns: a tab and two blanks.
        {false, " \t x", "\t  x"},
        {false, "  a\n\t\tb\n     c", "  a\n\t\tb\n\t c"},
        // A whitespace-only last line without a line break stays.
        {false, "x\n \t ", "x\n \t "},
        // A whitespace-only line before a line break is normalised.
        {false, "    \nx", "\t\nx"},
        {true, "\tx\n \ty", "    x\n     y"},
        {false, "", ""},
    };
    for (const auto& c : cases) {
        // tabify changes its argument in place, so each case works on its own QString.
        QString text = QLatin1String(c.text);
        tabsOf(c.spaces).tabify(text);
        EXPECT_EQ(text, QLatin1String(c.expected)) << c.text;
    }
}

TEST(TabSettings, IndentationCountsColumnsAndCharacters)
{
    // Columns and characters differ as soon as a tab is involved: a tab and two blanks are three
    // characters but 4 + 2 = 6 columns. For "// x" the mode decides: counting up to a letter or
    // number passes both slashes and the blank and gives 3, while counting whitespace stops at the
    // first slash and gives 0.
    const TabSettings settings = tabsOf(false);
    const struct
    {
        const char* text;
        TabSettings::IndentationCountMode mode;
        int columns;
        int characters;
    } cases[] = {
        {"\t  if", TabSettings::CountLeadingWhitespace, 6, 3},
        {"// x", TabSettings::CountUpToLetterOrNumber, 3, 3},
        {"// x", TabSettings::CountLeadingWhitespace, 0, 0},
        {"", TabSettings::CountLeadingWhitespace, 0, 0},
        {"   ", TabSettings::CountLeadingWhitespace, 3, 3},
    };
    for (const auto& c : cases) {
        const TabSettings::Indentation indentation = settings.indentation(QLatin1String(c.text), c.mode);
        EXPECT_EQ(indentation.columns, c.columns) << c.text;
        EXPECT_EQ(indentation.characters, c.characters) << c.text;
    }
}

TEST(TabSettings, IndentLineReplacesLeadingWhitespaceOnlyWhenNeeded)
{
    // The indent is the wanted total, not an amount to add: two blanks with indent 4 become four,
    // and indent 0 strips a tab and a blank alike. An empty line is filled up too.
    const struct
    {
        const char* text;
        int indent;
        const char* expected;
    } cases[] = {
        {"  x = 1;", 4, "    x = 1;"},
        {"\t x", 0, "x"},
        {"    x", 4, "    x"},
        {"", 0, ""},
        {"", 4, "    "},
    };
    for (const auto& c : cases) {
        // indentLine works on a text block, so the text needs a document around it, a new one for
        // each row.
        QTextDocument document(QString::fromLatin1(c.text));
        tabsOf(true).indentLine(document.firstBlock(), c.indent);
        EXPECT_EQ(document.toPlainText(), QLatin1String(c.expected)) << c.text;
    }
}

TEST(TabSettings, SettingsRoundTripUnderTheirGroup)
{
    QTemporaryDir dir;
    // An ini file in the temporary directory keeps the test off the user's own settings. The
    // directory is declared first and so outlives the QSettings object, which may still write when
    // it is destroyed.
    QSettings settings(dir.filePath("tabs.ini"), QSettings::IniFormat);
    TabSettings written = tabsOf(false, 2);
    written.autoIndent = false;
    written.toSettings(QStringLiteral("Editor"), &settings);
    // The group is the category with "TabSettings" appended, here "EditorTabSettings"; stored
    // settings are found again only under that name.
    EXPECT_EQ(settings.value("EditorTabSettings/IndentSize").toInt(), 2);

    TabSettings read;
    read.fromSettings(QStringLiteral("Editor"), &settings);
    EXPECT_TRUE(read.equals(written));
    // Another category finds nothing and keeps the defaults.
    read.fromSettings(QStringLiteral("Other"), &settings);
    // The object still holds the values loaded just before, so fromSettings has to put the
    // defaults in place of missing keys rather than leave members as they were.
    EXPECT_TRUE(read.equals(TabSettings()));
}

TEST(Parenthesis, CollapseAtPosIsTheOuterBraceLeftOpen)
{
    using P = Parenthesis;
    // The expected number is the brace's position in the line, not its index in the list: the
    // third entry, at position 11, gives 11. Round parentheses do not count. A closing brace after
    // the opening ones gives -1 even when two were opened, and of two left open the first one
    // wins.
    const struct
    {
        const char* name;
        Parentheses list;
        int expected;
    } cases[] = {
        {"empty", {}, -1},
        {"call then brace", {P(P::Opened, '(', 8), P(P::Closed, ')', 9), P(P::Opened, '{', 11)}, 11},
        {"open and close", {P(P::Opened, '{', 0), P(P::Closed, '}', 1)}, -1},
        {"two open one close", {P(P::Opened, '{', 0), P(P::Opened, '{', 1), P(P::Closed, '}', 2)}, -1},
        {"close then open", {P(P::Closed, '}', 0), P(P::Opened, '{', 7)}, 7},
        {"outer of two", {P(P::Opened, '{', 3), P(P::Opened, '{', 5)}, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parenthesis::collapseAtPos(c.list), c.expected) << c.name;
}

TEST(BlockData, HasClosingCollapseFindsABraceOfAnEarlierLine)
{
    using P = Parenthesis;
    TextBlockUserData data;
    EXPECT_FALSE(data.hasClosingCollapse());
    // A pair opened and closed on the same line cancels out, so it does not count as closing an
    // earlier line's brace.
    data.parentheses = {P(P::Opened, '{', 0), P(P::Closed, '}', 1)};
    EXPECT_FALSE(data.hasClosingCollapse());
    // Here the closing brace comes before anything was opened on the line, so it must belong to an
    // earlier one; the brace opened at 7 does not change that.
    data.parentheses = {P(P::Closed, '}', 0), P(P::Opened, '{', 7)};
    EXPECT_TRUE(data.hasClosingCollapse());
}

TEST(BlockData, MatchingSelectsThePairAndJudgesIt)
{
    // Forward matching looks at the character right of the cursor, backward matching at the one
    // left of it, hence position 3 for "(a}". In "f(a[1]]" the inner pair is used up first and the
    // second "]" meets the "(", which is a mismatch but is still selected. Comment delimiters pair
    // like brackets. U+2029 is what selectedText returns for a line break.
    const struct
    {
        const char* text;
        int cursor;
        bool forward;
        TextBlockUserData::MatchType expected;
        const char* selected;
    } cases[] = {
        {"f(a[1])", 1, true, TextBlockUserData::Matched, "(a[1])"},
        {"f(a[1]]", 1, true, TextBlockUserData::Mismatched, "(a[1]]"},
        {"x = (\n  1 +\n  2);", 4, true, TextBlockUserData::Matched, "(\u2029  1 +\u2029  2)"},
        {"(a}", 3, false, TextBlockUserData::Mismatched, "(a}"},
        {"{ a }", 5, false, TextBlockUserData::Matched, "{ a }"},
        {"/* c */ x", 0, true, TextBlockUserData::Matched, "/* c */"},
        {"a }", 3, false, TextBlockUserData::NoPartner, ""},
        {"a (", 2, true, TextBlockUserData::NoPartner, ""},
        {"abc", 1, true, TextBlockUserData::NoPartner, ""},
    };
    for (const auto& c : cases) {
        auto editor = makeEditor(QString::fromUtf8(c.text));
        QTextCursor cursor(editor->document());
        cursor.setPosition(c.cursor);
        const TextBlockUserData::MatchType match = c.forward ? TextBlockUserData::matchCursorForward(&cursor)
                                                             : TextBlockUserData::matchCursorBackward(&cursor);
        EXPECT_EQ(match, c.expected) << c.text;
        EXPECT_EQ(cursor.selectedText(), QString::fromUtf8(c.selected)) << c.text;
        // The anchor must stay where the search began, with only the position moving to the far
        // bracket. Without a partner nothing is selected and there is no anchor to check.
        if (cursor.hasSelection())
            EXPECT_EQ(cursor.anchor(), c.cursor) << c.text;
    }
}

TEST(BlockData, SetParenthesesCreatesDataOnlyForBrackets)
{
    QTextDocument document(QStringLiteral("x"));
    const QTextBlock block = document.firstBlock();
    // An empty list on a block without data must not create any, so lines without brackets carry
    // no user data.
    TextEditDocumentLayout::setParentheses(block, Parentheses());
    EXPECT_EQ(TextEditDocumentLayout::testUserData(block), nullptr);
    EXPECT_FALSE(TextEditDocumentLayout::hasParentheses(block));

    TextEditDocumentLayout::setParentheses(block, {Parenthesis(Parenthesis::Opened, '(', 0)});
    ASSERT_NE(TextEditDocumentLayout::testUserData(block), nullptr);
    EXPECT_TRUE(TextEditDocumentLayout::hasParentheses(block));
    EXPECT_EQ(TextEditDocumentLayout::testUserData(block)->collapseMode, int(TextBlockUserData::NotCollapsible));

    // Clearing the list empties the existing data object but does not remove it, so a non-null
    // pointer alone does not mean that the line has brackets.
    TextEditDocumentLayout::setParentheses(block, Parentheses());
    EXPECT_FALSE(TextEditDocumentLayout::hasParentheses(block));
    EXPECT_NE(TextEditDocumentLayout::testUserData(block), nullptr);
}
