// A peer's words that would set a terminal's title, clear its screen,
// overwrite a line and write one of their own where they were written as
// they came, with zero bytes, a C1 control (CSI), DEL, a backslash, a tab,
// a right-to-left override that shows what follows reversed, a zero width
// space and a byte order mark (tests/peer/holding_server.js sends the same
// as CONTROL_REASON); and how every copy of them a person or a log reads
// shows them.
#ifndef CONTROLWORDS_H
#define CONTROLWORDS_H

#include <string>

namespace kelvo {

inline std::string controlWords()
{
    static const char bytes[] = "\x1b]0;TITLE\x07\x1b[2J\x1b[31mred\r kelvo: OVERWRITTEN\nError: a line of its own"
                                "\0nul inside\0 C1 \xc2\x9b" "31m DEL\x7f back\\slash tab\tend"
                                " rlo\xe2\x80\xae dooG zwsp\xe2\x80\x8b bom\xef\xbb\xbf.";
    return std::string(bytes, sizeof bytes - 1);
}

inline std::string controlWordsShown()
{
    return "\\x1b]0;TITLE\\x07\\x1b[2J\\x1b[31mred\\r kelvo: OVERWRITTEN\\nError: a line of its own"
           "\\x00nul inside\\x00 C1 \\x9b31m DEL\\x7f back\\\\slash tab\tend"
           " rlo\\u202e dooG zwsp\\u200b bom\\ufeff.";
}

} // namespace kelvo

#endif // CONTROLWORDS_H
