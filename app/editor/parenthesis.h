#ifndef PARENTHESIS_H
#define PARENTHESIS_H

#include <QChar>
#include <QVector>

// One bracket the highlighter found in a line: ( ) [ ] { }, or the "/" of
// either end of a block comment.
class Parenthesis
{
public:
    enum Type
    {
        Opened = 0,
        Closed = 1
    };

    Parenthesis() = default;
    Parenthesis(Type kind, QChar character, int position)
        : kind(kind)
        , character(character)
        , position(position)
    {
    }

    // The position of the outermost "{" opened after the line's last "}" and
    // still open at its end, or -1: where a collapsible region begins.
    static int collapseAtPos(const QVector<Parenthesis>& list);

    Type kind = Opened;
    QChar character;
    // Index of the character within its block's text.
    int position = -1;
};

using Parentheses = QVector<Parenthesis>;

#endif // PARENTHESIS_H
