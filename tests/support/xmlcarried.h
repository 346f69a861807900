// What XML 1.0 can carry of a text, as the tests of the program's XML
// writers expect it back.
#ifndef XMLCARRIED_H
#define XMLCARRIED_H

#include <QString>

namespace kelvo {

// The text as its production "Char" lets it through: a surrogate only as
// half of a pair; every other code unit it leaves out comes back as U+FFFD.
inline QString xmlCarried(const QString& text)
{
    QString result;
    for (int i = 0; i < text.size(); ++i) {
        const ushort u = text.at(i).unicode();
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text.at(i + 1).unicode() >= 0xDC00
            && text.at(i + 1).unicode() <= 0xDFFF) {
            result += text.midRef(i, 2);
            ++i;
            continue;
        }
        const bool allowed = u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD);
        result += allowed ? QChar(u) : QChar(QChar::ReplacementCharacter);
    }
    return result;
}

} // namespace kelvo

#endif // XMLCARRIED_H
