/*
 * Scans a line of script character by character, colouring it and collecting its brackets. Each
 * character is sorted into an input class, and a table maps the current state and that class to
 * the next state, which decides the colour. Words are gathered on the way and coloured once they
 * end. The state left by the line above is the starting point, and the state stored at the end
 * carries block comments and brace depth to the line below. The collected brackets and the
 * collapse mode go into the block's user data, where bracket matching and collapsing read them.
 */
#include "scripthighlighter.h"

#include "textblockuserdata.h"
#include "textedit.h"
#include "texteditdocumentlayout.h"

#include <algorithm>
#include <cstring>

namespace
{
// Scanner states; their numbers are stored in the block state.
enum State
{
    Normal = 0,
    // A slash may be a division or the start of a comment, so its colour is settled by the next
    // character.
    SlashSeen = 1,
    BlockCommentOpened = 2,
    LineCommentOpened = 3,
    BlockComment = 4,
    LineComment = 5,
    BlockCommentStar = 6,
    BlockCommentClosed = 7,
    // The quote marks have states of their own so that they stay plain while the text between them
    // gets the string colour.
    DoubleQuoteOpened = 8,
    DoubleQuoted = 9,
    DoubleQuoteClosed = 10,
    SingleQuoteOpened = 11,
    SingleQuoted = 12,
    SingleQuoteClosed = 13,
    // Word characters keep this state, so 0x1F is one number. A dot leads back to Normal, so in
    // 1.5 both digits are coloured and the dot is plain.
    Number = 14,
    Directive = 15
};

// The values are the column numbers of s_transitions and must stay in step with it. NoInput only
// stands for "no character before this one" and must not be used as an index.
enum Input
{
    WordChar = 0,
    Digit = 1,
    Star = 2,
    Slash = 3,
    Bracket = 4,
    Space = 5,
    Hash = 6,
    DoubleQuote = 7,
    SingleQuote = 8,
    Other = 9,
    NoInput = -1
};

// New state = s_transitions[state][input].
const unsigned char s_transitions[16][10] = {
    {0, 14, 0, 1, 0, 0, 15, 8, 11, 0},   // Normal
    {0, 14, 2, 3, 0, 0, 15, 8, 11, 0},   // SlashSeen
    {4, 4, 6, 4, 4, 4, 4, 4, 4, 4},      // BlockCommentOpened
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5},      // LineCommentOpened
    {4, 4, 6, 4, 4, 4, 4, 4, 4, 4},      // BlockComment
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5},      // LineComment
    {4, 4, 6, 7, 4, 4, 4, 4, 4, 4},      // BlockCommentStar
    {0, 14, 0, 1, 0, 0, 15, 8, 11, 0},   // BlockCommentClosed
    {9, 9, 9, 9, 9, 9, 9, 10, 9, 9},     // DoubleQuoteOpened
    {9, 9, 9, 9, 9, 9, 9, 10, 9, 9},     // DoubleQuoted
    {0, 0, 0, 1, 0, 0, 15, 8, 11, 0},    // DoubleQuoteClosed
    {12, 12, 12, 12, 12, 12, 12, 12, 13, 12}, // SingleQuoteOpened
    {12, 12, 12, 12, 12, 12, 12, 12, 13, 12}, // SingleQuoted
    {0, 0, 0, 1, 0, 0, 15, 8, 11, 0},    // SingleQuoteClosed
    {14, 14, 0, 1, 0, 0, 15, 8, 11, 0},  // Number
    {15, 0, 0, 1, 0, 0, 15, 8, 11, 0},   // Directive
};

// Sorted by code unit: the lookup is a binary search.
const char* const s_keywords[] = {
    "Infinity", "NaN", "abstract", "boolean", "break", "byte", "case", "catch", "char", "class", "const",
    "constructor", "continue", "debugger", "default", "delete", "do", "double", "else", "enum", "export",
    "extends", "false", "final", "finally", "float", "for", "function", "goto", "if", "implements", "import",
    "in", "instanceof", "int", "interface", "long", "native", "new", "null", "package", "private",
    "protected", "public", "return", "short", "static", "super", "switch", "synchronized", "this", "throw",
    "throws", "transient", "true", "try", "typeof", "undefined", "var", "void", "volatile", "while", "with",
};

bool isKeyword(const QString& word)
{
    const auto end = std::end(s_keywords);
    const auto found = std::lower_bound(std::begin(s_keywords), end, word, [](const char* keyword, const QString& w) {
        return QString::compare(QLatin1String(keyword), w, Qt::CaseSensitive) < 0;
    });
    // lower_bound gives the first keyword not below the word, which need not be equal: "form"
    // lands on "function". Hence the second comparison.
    return found != end && word == QLatin1String(*found);
}

bool isAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// A bracket is code, and recorded, exactly where the scanner reads it as
// code: in the states from which a bracket leads back to Normal. (A "/"
// before it is a division; a "*" inside a block comment is still comment.)
bool bracketIsCode(int state)
{
    return s_transitions[state][Bracket] == Normal;
}
} // namespace

ScriptHighlighter::ScriptHighlighter(TextEdit* editor)
    : QSyntaxHighlighter(static_cast<QObject*>(editor))
    , m_pEditor(editor)
{
    // The formats are filled before the document is attached, so no line can be highlighted with
    // unset colours. PlainFormat keeps its default.
    m_formats[NumberFormat].setForeground(QColor(Qt::darkBlue));
    m_formats[StringFormat].setForeground(QColor(Qt::red));
    m_formats[TypeFormat].setForeground(QColor(Qt::darkMagenta));
    m_formats[KeywordFormat].setForeground(QColor(Qt::blue));
    m_formats[KeywordFormat].setFontWeight(QFont::DemiBold);
    m_formats[DirectiveFormat].setForeground(QColor(Qt::darkBlue));
    m_formats[LabelFormat].setForeground(QColor(Qt::darkRed));
    m_formats[CommentFormat].setForeground(QColor(Qt::darkGreen));
    m_formats[CommentFormat].setFontItalic(true);
    setDocument(editor->document());
}

void ScriptHighlighter::highlightBlock(const QString& text)
{
    // A negative value means that no state has been stored, as before the first line, and counts
    // as plain code at depth 0.
    const int previous = previousBlockState();
    int state = previous < 0 ? Normal : previous & 0xFF;
    int depth = previous < 0 ? 0 : previous >> 8;
    if (text.isEmpty()) {
        // An empty line hands on the state from above unchanged, so a block comment survives blank
        // lines.
        setCurrentBlockState(previous);
        TextEditDocumentLayout::setParentheses(currentBlock(), Parentheses());
        return;
    }

    const QTextCharFormat empty;
    QString word;
    word.reserve(text.size());
    Parentheses parens;
    parens.reserve(20);
    bool questionMarkSeen = false;
    bool escaped = false;
    bool slashPending = false;
    int firstNonBlank = -1;
    QChar previousChar(0);
    int previousInput = NoInput;
    // Label colouring covers the positions before this one; positions
    // below it are visited again only when they become plain once more,
    // so a line full of colons stays linear.
    int labelFrom = 0;

    const int length = text.size();
    for (int i = 0; i < length; ++i) {
        const QChar c = text.at(i);
        int input = Other;
        // An escaped character stays Other whatever it is, so the inner quote in "a\"b" does not
        // end the string.
        if (!escaped) {
            const ushort u = c.unicode();
            switch (u) {
            case '*':
                input = Star;
                break;
            case '/':
                input = Slash;
                break;
            case '#':
                input = Hash;
                break;
            case '"':
                input = DoubleQuote;
                break;
            case '\'':
                input = SingleQuote;
                break;
            case ' ':
                input = Space;
                break;
            case '{':
                // The cap keeps the depth within the bits left above the scanner state: MaxDepth
                // shifted by 8 still fits a positive int.
                depth = qMin(depth + 1, MaxDepth);
                Q_FALLTHROUGH();
            case '(':
            case '[':
                input = Bracket;
                // The state is still the one before the bracket here, which is what bracketIsCode
                // needs; it advances only after the switch.
                if (bracketIsCode(state))
                    parens.append(Parenthesis(Parenthesis::Opened, c, i));
                break;
            case '}':
                // A surplus closing brace must not take the depth below 0, since a negative block
                // state would be read as none at all.
                depth = qMax(depth - 1, 0);
                Q_FALLTHROUGH();
            case ')':
            case ']':
                input = Bracket;
                if (bracketIsCode(state))
                    parens.append(Parenthesis(Parenthesis::Closed, c, i));
                break;
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                // A digit belongs to a word when it follows a letter or a digit that was itself
                // part of a word. So both digits of x12 are word characters, while those of 12
                // form a number.
                if (isAsciiLetter(previousChar) || (previousInput == WordChar && isAsciiDigit(previousChar)))
                    input = WordChar;
                else
                    input = Digit;
                break;
            case ':':
                input = WordChar;
                // A colon makes a label of the plain text before it, unless it starts the line,
                // touches another colon or follows a question mark, as in "a ? b : c".
                if (!questionMarkSeen && state == Normal && previousChar != QLatin1Char(':')
                    && (i + 1 >= length || text.at(i + 1) != QLatin1Char(':')) && i > 0) {
                    for (int j = labelFrom; j < i; ++j) {
                        // Text that already has a colour keeps it: in "case foo:" the keyword
                        // stays blue and only positions 4 to 7 become label.
                        if (format(j) == empty)
                            setFormat(j, 1, m_formats[LabelFormat]);
                    }
                    labelFrom = i;
                }
                break;
            default:
                if (!questionMarkSeen && c == QLatin1Char('?'))
                    questionMarkSeen = true;
                input = (c.isLetter() || c == QLatin1Char('_')) ? WordChar : Other;
                break;
            }
        }
        if (c != QLatin1Char(' ') && firstNonBlank < 0)
            firstNonBlank = i;
        // This applies to the next character, so it is set after the current one is classified. A
        // backslash that is itself escaped escapes nothing, so "\\" ends at its second quote mark.
        escaped = !escaped && c == QLatin1Char('\\');
        if (input == WordChar)
            word += c;

        state = s_transitions[state][input];
        // Puts a slash that opened no comment back to plain, and lets a later colon visit it again
        // for label colouring.
        auto restoreSlash = [&] {
            if (slashPending) {
                setFormat(i - 1, 1, empty);
                labelFrom = qMin(labelFrom, i - 1);
            }
        };
        switch (state) {
        case Normal:
            setFormat(i, 1, empty);
            restoreSlash();
            // The word ended just before i, so it can be judged now: in "var x" the blank at 3
            // colours positions 0 to 2.
            if (input != WordChar) {
                highlightWord(i, word);
                word.clear();
            }
            slashPending = false;
            break;
        case SlashSeen:
            restoreSlash();
            word.clear();
            slashPending = true;
            break;
        case BlockCommentOpened:
            // The slash before the star is coloured only now, and it is recorded as the opening
            // bracket of the comment. The closing slash is recorded as its partner, so a comment
            // can be matched like a pair of brackets.
            setFormat(i - 1, 2, m_formats[CommentFormat]);
            parens.append(Parenthesis(Parenthesis::Opened, QLatin1Char('/'), i - 1));
            break;
        case LineCommentOpened:
            setFormat(i - 1, 2, m_formats[CommentFormat]);
            break;
        case BlockComment:
        case LineComment:
        case BlockCommentStar:
            restoreSlash();
            setFormat(i, 1, m_formats[CommentFormat]);
            break;
        case BlockCommentClosed:
            restoreSlash();
            setFormat(i, 1, m_formats[CommentFormat]);
            parens.append(Parenthesis(Parenthesis::Closed, QLatin1Char('/'), i));
            break;
        case DoubleQuoteOpened:
        case DoubleQuoteClosed:
        case SingleQuoteOpened:
        case SingleQuoteClosed:
            restoreSlash();
            setFormat(i, 1, empty);
            break;
        case DoubleQuoted:
        case SingleQuoted:
            restoreSlash();
            setFormat(i, 1, m_formats[StringFormat]);
            break;
        case Number:
            restoreSlash();
            setFormat(i, 1, m_formats[NumberFormat]);
            break;
        case Directive:
            restoreSlash();
            setFormat(i, 1, m_formats[DirectiveFormat]);
            break;
        }
        if (state != Normal && state != SlashSeen) {
            word.clear();
            slashPending = false;
        }
        previousChar = c;
        previousInput = input;
    }

    const int collapseAt = Parenthesis::collapseAtPos(parens);
    if (collapseAt < 0) {
        if (TextBlockUserData* data = TextEditDocumentLayout::testUserData(currentBlock()))
            data->collapseMode = TextBlockUserData::NotCollapsible;
    } else if (TextBlockUserData* data = TextEditDocumentLayout::userData(currentBlock())) {
        // With "  {" the collapse position 2 is also the first non-blank, giving LeadingBrace; in
        // "if (x) {" it is 7 against 0, giving TrailingBrace. setCollapse relies on this to tell
        // which line stays visible.
        data->collapseMode =
            collapseAt == firstNonBlank ? TextBlockUserData::LeadingBrace : TextBlockUserData::TrailingBrace;
    }
    // A word that reaches the end of the line has no following character to trigger its colouring.
    highlightWord(length, word);

    // Only a block comment goes on into the next line.
    const int endState =
        (state == BlockCommentOpened || state == BlockComment || state == BlockCommentStar) ? BlockComment : Normal;
    TextEditDocumentLayout::setParentheses(currentBlock(), parens);
    // Inside a comment at depth 2 this stores 516, which the next line splits into state 4 and
    // depth 2. When the value differs from the stored one, Qt highlights the next block as well,
    // so a change travels down as far as it matters.
    setCurrentBlockState((depth << 8) | endState);
}

void ScriptHighlighter::highlightWord(int pos, const QString& word)
{
    if (word.isEmpty())
        return;
    const QChar second = word.size() >= 2 ? word.at(1) : QChar();
    // Accepts names such as QString, Q_OBJECT and Qt; a lone Q stays plain.
    if (word.size() >= 2 && word.at(0) == QLatin1Char('Q')
        && (second.isUpper() || second == QLatin1Char('_') || second == QLatin1Char('t')))
        setFormat(pos - word.size(), word.size(), m_formats[TypeFormat]);
    else if (isKeyword(word))
        setFormat(pos - word.size(), word.size(), m_formats[KeywordFormat]);
}
