#ifndef TEXTBLOCKUSERDATA_H
#define TEXTBLOCKUSERDATA_H

#include "parenthesis.h"

#include <QTextBlockUserData>

class QTextBlock;
class QTextCursor;

// What the script editor and its highlighter keep for one line: marks, the
// collapse state and the brackets of the line. Created on first need and
// owned by the document.
class TextBlockUserData : public QTextBlockUserData
{
public:
    enum CollapseMode
    {
        // The open brace that begins a region is the line's first text.
        LeadingBrace = 0,
        // It follows other text on the line.
        TrailingBrace = 1,
        NotCollapsible = 2
    };

    enum MatchType
    {
        NoPartner = 0,
        Matched = 1,
        Mismatched = 2
    };

    ~TextBlockUserData() override;

    int collapseAtPos() const { return Parenthesis::collapseAtPos(parentheses); }
    // True when the line holds a "}" that closes a "{" of an earlier line.
    bool hasClosingCollapse() const;

    // Find the partner of the bracket right after (right before) the cursor
    // and select from the cursor through the partner.
    static MatchType matchCursorForward(QTextCursor* cursor);
    static MatchType matchCursorBackward(QTextCursor* cursor);
    static MatchType checkOpenParenthesis(QTextCursor* cursor, QChar c);
    static MatchType checkClosedParenthesis(QTextCursor* cursor, QChar c);

    // Hides (visible false) or shows the brace region headed by block.
    static void setCollapse(const QTextBlock& block, bool visible);

    bool breakpoint = false;
    bool pendingBreakpoint = false;
    bool bookmark = false;
    // Whether the last collapse or expansion of the region this line
    // describes also hid or showed the line of the closing brace.
    bool collapseIncludesClosure = false;
    int collapseMode = NotCollapsible;
    Parentheses parentheses;
};

#endif // TEXTBLOCKUSERDATA_H
