/*
 * Finds where a line leaves a brace region open.
 */
#include "parenthesis.h"

int Parenthesis::collapseAtPos(const QVector<Parenthesis>& list)
{
    int result = -1;
    int depth = 0;
    for (const Parenthesis& paren : list) {
        if (paren.character == QLatin1Char('{')) {
            if (depth == 0)
                result = paren.position;
            ++depth;
        } else if (paren.character == QLatin1Char('}')) {
            result = -1;
            // An unmatched "}" keeps the depth at 0, so "} else {" still yields 7.
            if (depth > 0)
                --depth;
        }
    }
    return result;
}
