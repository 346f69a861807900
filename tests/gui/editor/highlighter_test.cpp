// The script highlighter: colours, block states across lines, the brackets
// and collapse modes it records, and its behaviour on odd input.
#include "editortestsupport.h"

#include "textblockuserdata.h"
#include "texteditdocumentlayout.h"

#include <gtest/gtest.h>

TEST(Highlighter, ColoursOneLine)
{
    // p plain, n number (or directive), s string, t type name, k keyword,
    // l label, c comment.
    const struct
    {
        const char* text;
        const char* roles;
    } cases[] = {
        {"var x = 1; // c", "kkkpppppnppcccc"},
        {"\"a{\\\"b\" x", "psssssppp"},
        {"\"a\\\\\" x", "psssppp"},
        {"\"abc", "psss"},
        {"'it' + 2", "pssppppn"},
        // The word before a slash is not looked up.
        {"return/2", "pppppppn"},
        {"return // x", "kkkkkkpcccc"},
        {"default:", "lllllllp"},
        {"  case x: y", "llkkkkllppp"},
        {"a ? b : c", "ppppppppp"},
        {"a::b", "pppp"},
        {"x1 = 1x + 0x1F;", "pppppnnpppnnnnp"},
        {"QString Qt Q_OBJECT Query", "tttttttpttpttttttttpppppp"},
        {"#include x", "nnnnnnnnpp"},
        {"if (a) return null;", "kkpppppkkkkkkpkkkkp"},
        {"x = a / b;", "pppppppppp"},
    };
    for (const auto& c : cases) {
        auto editor = makeEditor(QString::fromUtf8(c.text));
        EXPECT_EQ(formatRoles(*editor, blockAt(*editor, 0)), QLatin1String(c.roles)) << c.text;
    }
}

TEST(Highlighter, BlockCommentsSpanLinesWhileStringsDoNot)
{
    auto editor = makeEditor(QStringLiteral("a /* b\nc */ d\n\"open\nx\n/* one\n\n two */"));
    const struct
    {
        int block;
        const char* roles;
        int state;
        const char* brackets;
    } lines[] = {
        {0, "ppcccc", 4, "/2"},
        {1, "ccccpp", 0, "/3c"},
        {2, "pssss", 0, ""},
        {3, "p", 0, ""},
        {4, "cccccc", 4, "/0"},
        // An empty line keeps the state of the line before it.
        {5, "", 4, ""},
        {6, "ccccccc", 0, "/6c"},
    };
    for (const auto& line : lines) {
        const QTextBlock block = blockAt(*editor, line.block);
        EXPECT_EQ(formatRoles(*editor, block), QLatin1String(line.roles)) << line.block;
        EXPECT_EQ(block.userState(), line.state) << line.block;
        EXPECT_EQ(bracketList(block), QLatin1String(line.brackets)) << line.block;
    }
}

TEST(Highlighter, BracketsOfCodeAreRecordedWithTheirPositions)
{
    const struct
    {
        const char* text;
        const char* brackets;
    } cases[] = {
        {"f(a) { x[1] }", "(1 )3c {5 [8 ]10c }12c"},
        // A bracket after a division is code.
        {"x = a/(b+c);", "(6 )10c"},
        // Brackets in strings, comments and after an escape are not.
        {"s = \"(\" + '[' + x /* { */;", "/18 /24c"},
        {"/* *{ */", "/0 /7c"},
        {"a = \\(;", ""},
    };
    for (const auto& c : cases) {
        auto editor = makeEditor(QString::fromUtf8(c.text));
        EXPECT_EQ(bracketList(blockAt(*editor, 0)), QLatin1String(c.brackets)) << c.text;
    }
}

TEST(Highlighter, BraceDepthCountsEveryBraceAndNeverGoesNegative)
{
    auto editor = makeEditor(QStringLiteral("{{\n\"{\"\n}\n}}}}\n/* { */\n{"));
    const int depths[] = {2, 3, 2, 0, 1, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(blockAt(*editor, i).userState() >> 8, depths[i]) << i;
    // A document without a state yet: the first empty line keeps -1.
    auto empty = makeEditor(QStringLiteral("\n{"));
    EXPECT_EQ(blockAt(*empty, 0).userState(), -1);
    EXPECT_EQ(blockAt(*empty, 1).userState(), 1 << 8);
}

TEST(Highlighter, CollapseModeOfALine)
{
    const struct
    {
        const char* text;
        int mode; // -1: no block data
    } cases[] = {
        {"  {", TextBlockUserData::LeadingBrace},
        {"function f() {", TextBlockUserData::TrailingBrace},
        // A leading tab is text: the brace follows it.
        {"\t{", TextBlockUserData::TrailingBrace},
        {"} else {", TextBlockUserData::TrailingBrace},
        {"{ }", TextBlockUserData::NotCollapsible},
        {"{{ }", TextBlockUserData::NotCollapsible},
        {"x = 1;", -1},
    };
    for (const auto& c : cases) {
        auto editor = makeEditor(QString::fromUtf8(c.text));
        const TextBlockUserData* data = TextEditDocumentLayout::testUserData(blockAt(*editor, 0));
        EXPECT_EQ(data ? data->collapseMode : -1, c.mode) << c.text;
    }
}

TEST(Highlighter, EditingALineUpdatesItsRecordsAndTheLinesAfterIt)
{
    auto editor = makeEditor(QStringLiteral("f() {\nx\n}"));
    QTextCursor cursor(editor->document());
    cursor.setPosition(4);
    cursor.insertText(QStringLiteral("/* "));
    EXPECT_EQ(blockAt(*editor, 0).userState() & 0xFF, 4);
    EXPECT_EQ(formatRoles(*editor, blockAt(*editor, 1)), QStringLiteral("c"));
    // The brace now sits in a comment: the line is no longer collapsible.
    EXPECT_EQ(TextEditDocumentLayout::testUserData(blockAt(*editor, 0))->collapseMode,
              int(TextBlockUserData::NotCollapsible));
    cursor.insertText(QStringLiteral("*/"));
    EXPECT_EQ(formatRoles(*editor, blockAt(*editor, 1)), QStringLiteral("p"));
}

TEST(Highlighter, LongLinesAndBinaryTextStayLinearAndSafe)
{
    // Colons all along a line: each could colour the whole line before it.
    QString colons;
    for (int i = 0; i < 100000; ++i)
        colons += QStringLiteral("a:");
    auto editor = makeEditor(colons);
    EXPECT_EQ(formatRoles(*editor, blockAt(*editor, 0)).count(QLatin1Char('l')), 199999);

    // Every byte value and lone surrogates, braces without partners.
    QString binary;
    for (int i = 0; i < 256; ++i)
        binary += QChar(i);
    binary += QChar(0xD800);
    binary += QStringLiteral("}}}}{{{\"\\");
    binary += QChar(0xDFFF);
    auto odd = makeEditor(binary + QLatin1Char('\n') + binary);
    EXPECT_GE(odd->document()->blockCount(), 2);
    for (QTextBlock block = odd->document()->begin(); block.isValid(); block = block.next())
        EXPECT_GE(block.userState() >> 8, 0);
}
