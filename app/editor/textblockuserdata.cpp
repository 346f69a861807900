/*
 * Finds the partner of a bracket across lines and hides or shows the lines between a pair of
 * braces. It works on the bracket lists recorded for each block, not on the text, so those lists
 * must be up to date before a call. A search starts from a cursor beside a bracket and leaves the
 * cursor selecting the whole pair; collapsing uses that cursor to find the line where the block
 * ends.
 */
#include "textblockuserdata.h"

#include "texteditdocumentlayout.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace
{
// The opening bracket that a closing one pairs with.
QChar openerOf(QChar closing)
{
    switch (closing.unicode()) {
    case '}':
        return QLatin1Char('{');
    case ')':
        return QLatin1Char('(');
    case ']':
        return QLatin1Char('[');
    default:
        // A null character means that no particular partner is required, as for the slashes that
        // mark a block comment.
        return QChar();
    }
}

QChar closerOf(QChar opening)
{
    switch (opening.unicode()) {
    case '{':
        return QLatin1Char('}');
    case '(':
        return QLatin1Char(')');
    case '[':
        return QLatin1Char(']');
    default:
        return QChar();
    }
}

void setBlockShown(QTextBlock block, bool visible)
{
    block.setVisible(visible);
    // Hidden blocks count no lines, so they take no room. A shown block counts at least one, even
    // if its layout holds none yet.
    block.setLineCount(visible ? qMax(1, block.layout()->lineCount()) : 0);
}
} // namespace

TextBlockUserData::~TextBlockUserData() = default;

bool TextBlockUserData::hasClosingCollapse() const
{
    int depth = 0;
    for (const Parenthesis& paren : parentheses) {
        if (paren.character == QLatin1Char('{')) {
            ++depth;
        } else if (paren.character == QLatin1Char('}')) {
            // A closing brace with nothing open before it on this line ends a block begun further
            // up: true for "} else {", false for "{ }".
            if (depth == 0)
                return true;
            --depth;
        }
    }
    return false;
}

TextBlockUserData::MatchType TextBlockUserData::checkOpenParenthesis(QTextCursor* cursor, QChar c)
{
    QTextBlock block = cursor->block();
    Parentheses parens = TextEditDocumentLayout::parentheses(block);
    if (parens.isEmpty())
        return NoPartner;
    // The cursor must stand directly before the opening bracket; otherwise no entry has this
    // offset.
    const int offset = cursor->position() - block.position();
    int index = 0;
    while (index < parens.size() && parens.at(index).position != offset)
        ++index;
    if (index == parens.size())
        return NoPartner;

    // The depth counts brackets of all kinds together, and the kind is compared only at the
    // partner. So "(]" is Mismatched and not searched past.
    int depth = 0;
    ++index;
    // The walk goes on through the lines below until the partner is found.
    for (;;) {
        for (; index < parens.size(); ++index) {
            const Parenthesis& paren = parens.at(index);
            if (paren.kind == Parenthesis::Opened) {
                ++depth;
            } else if (depth > 0) {
                --depth;
            } else {
                cursor->clearSelection();
                // The anchor stays before the opening bracket and the position goes behind the
                // closing one, so both are selected. Without a partner the cursor is not moved.
                cursor->setPosition(block.position() + paren.position + 1, QTextCursor::KeepAnchor);
                const QChar closer = closerOf(c);
                if (closer.isNull())
                    return Matched;
                return paren.character == closer ? Matched : Mismatched;
            }
        }
        block = block.next();
        if (!block.isValid())
            return NoPartner;
        parens = TextEditDocumentLayout::parentheses(block);
        index = 0;
    }
}

TextBlockUserData::MatchType TextBlockUserData::checkClosedParenthesis(QTextCursor* cursor, QChar c)
{
    QTextBlock block = cursor->block();
    Parentheses parens = TextEditDocumentLayout::parentheses(block);
    if (parens.isEmpty())
        return NoPartner;
    // Here the cursor stands behind the closing bracket, so the bracket itself is one position
    // back.
    const int offset = cursor->position() - block.position() - 1;
    int index = parens.size() - 1;
    while (index >= 0 && parens.at(index).position != offset)
        --index;
    if (index < 0)
        return NoPartner;

    int depth = 0;
    --index;
    for (;;) {
        for (; index >= 0; --index) {
            const Parenthesis& paren = parens.at(index);
            if (paren.kind == Parenthesis::Closed) {
                ++depth;
            } else if (depth > 0) {
                --depth;
            } else {
                cursor->clearSelection();
                // Stopping before the opening bracket includes it, as the anchor is already behind
                // the closing one.
                cursor->setPosition(block.position() + paren.position, QTextCursor::KeepAnchor);
                const QChar opener = openerOf(c);
                return !opener.isNull() && paren.character != opener ? Mismatched : Matched;
            }
        }
        block = block.previous();
        if (!block.isValid())
            return NoPartner;
        parens = TextEditDocumentLayout::parentheses(block);
        index = parens.size() - 1;
    }
}

// Looks at the bracket right after the cursor, while matchCursorBackward takes the one right
// before it. Between ")" and "(" each therefore finds a different pair.
TextBlockUserData::MatchType TextBlockUserData::matchCursorForward(QTextCursor* cursor)
{
    cursor->clearSelection();
    const QTextBlock block = cursor->block();
    const int offset = cursor->position() - block.position();
    for (const Parenthesis& paren : TextEditDocumentLayout::parentheses(block)) {
        if (paren.kind == Parenthesis::Opened && paren.position == offset)
            return checkOpenParenthesis(cursor, paren.character);
    }
    return NoPartner;
}

TextBlockUserData::MatchType TextBlockUserData::matchCursorBackward(QTextCursor* cursor)
{
    cursor->clearSelection();
    const QTextBlock block = cursor->block();
    const int offset = cursor->position() - block.position();
    for (const Parenthesis& paren : TextEditDocumentLayout::parentheses(block)) {
        if (paren.kind == Parenthesis::Closed && paren.position + 1 == offset)
            return checkClosedParenthesis(cursor, paren.character);
    }
    return NoPartner;
}

void TextBlockUserData::setCollapse(const QTextBlock& block, bool visible)
{
    // The line that stays visible either ends with the brace itself or stands above a line that
    // starts with it. In the second case the brace line is hidden too, and its data describes the
    // collapse.
    QTextBlock describing = block;
    TextBlockUserData* data = TextEditDocumentLayout::testUserData(block);
    if (!data || data->collapseMode != TrailingBrace) {
        describing = block.next();
        data = TextEditDocumentLayout::testUserData(describing);
        if (!data || data->collapseMode != LeadingBrace)
            return;
    }
    if (data->parentheses.isEmpty())
        return;
    const int pos = data->collapseAtPos();
    if (pos < 0)
        return;

    QTextCursor cursor(describing);
    cursor.setPosition(describing.position() + pos);
    if (matchCursorForward(&cursor) == Matched) {
        // After a match the cursor stands behind the closing brace, so its block is the last line
        // of the collapse.
        const QTextBlock closing = cursor.block();
        QTextBlock b = block.next();
        for (; b.isValid() && b != closing; b = b.next())
            setBlockShown(b, visible);
        // A closing line with nothing more than "}" or "};" is hidden along with the rest. With "}
        // else {" it stays visible, because the text after the brace would vanish.
        const QString rest = closing.text().mid(cursor.position() - closing.position()).trimmed();
        const bool includesClosure = rest.isEmpty() || rest == QLatin1String(";");
        if (includesClosure)
            setBlockShown(closing, visible);
        data->collapseIncludesClosure = includesClosure;
        return;
    }
    // Without a partner of the right kind nothing collapses; what is hidden
    // after the line may still be shown again.
    if (!visible)
        return;
    // Stops at the first visible line, so only the hidden run directly below is opened.
    for (QTextBlock b = block.next(); b.isValid() && !b.isVisible(); b = b.next())
        setBlockShown(b, true);
}
