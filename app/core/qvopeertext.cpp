#include "qvopeertext.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace
{
QString cutMark(int cut)
{
    return QCoreApplication::translate("QvoPeerText", "… (%1 bytes cut)").arg(cut);
}

bool continues(const uchar* text, int size, int at, uchar low = 0x80, uchar high = 0xBF)
{
    return at < size && text[at] >= low && text[at] <= high;
}

// The length of the valid UTF-8 character at text[at], 0 when none begins
// there (an overlong form, a surrogate, past U+10FFFF, a sequence cut short).
int characterLength(const uchar* text, int size, int at)
{
    const uchar lead = text[at];
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continues(text, size, at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const uchar low = lead == 0xE0 ? 0xA0 : 0x80;
        const uchar high = lead == 0xED ? 0x9F : 0xBF;
        return continues(text, size, at + 1, low, high) && continues(text, size, at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const uchar low = lead == 0xF0 ? 0x90 : 0x80;
        const uchar high = lead == 0xF4 ? 0x8F : 0xBF;
        return continues(text, size, at + 1, low, high) && continues(text, size, at + 2)
                && continues(text, size, at + 3)
            ? 4
            : 0;
    }
    return 0;
}

// The code point of the valid character of the given length at text[at].
uint codePoint(const uchar* text, int at, int length)
{
    static const uchar leadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint code = text[at] & leadBits[length];
    for (int i = 1; i < length; ++i)
        code = (code << 6) | (text[at + i] & 0x3F);
    return code;
}

// Characters that end a line or change how a line reads without showing
// themselves: the line and paragraph separators, the bidirectional controls
// (which can reorder what a terminal shows) and the invisible format
// characters.
bool isInvisibleFormat(uint code)
{
    static const struct
    {
        uint first;
        uint last;
    } ranges[] = {{0x061C, 0x061C}, {0x200B, 0x200F}, {0x2028, 0x202E},
                  {0x2060, 0x2064}, {0x2066, 0x2069}, {0xFEFF, 0xFEFF}};
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [code](const auto& range) { return code >= range.first && code <= range.last; });
}

// How the escaped form writes the character: null where it stands as it is.
QByteArray escapeOf(uint code)
{
    switch (code) {
    case '\t':
        return QByteArray();
    case '\n':
        return QByteArrayLiteral("\\n");
    case '\r':
        return QByteArrayLiteral("\\r");
    case '\\':
        return QByteArrayLiteral("\\\\");
    }
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
        return "\\x" + QByteArray::number(code, 16).rightJustified(2, '0');
    if (code >= 0x061C && isInvisibleFormat(code))
        return "\\u" + QByteArray::number(code, 16).rightJustified(4, '0');
    return QByteArray();
}

// The decoded text as UTF-8 in the given form, as much of it as fits in
// room bytes, and how many of the peer's bytes that took.
QByteArray decodedWithin(const QByteArray& utf8, int room, QvoPeerTextForm form, int* taken)
{
    static const QByteArray replacement("\xEF\xBF\xBD");
    const auto* text = reinterpret_cast<const uchar*>(utf8.constData());
    const int size = utf8.size();
    QByteArray decoded;
    decoded.reserve(qMin(room, size) + 3);
    int at = 0;
    while (at < size) {
        const int length = characterLength(text, size, at);
        // What stands for the character, null where it stands as it came.
        const QByteArray instead = length == 0 ? replacement
            : form == QvoPeerTextForm::Escaped ? escapeOf(codePoint(text, at, length))
                                               : QByteArray();
        if (decoded.size() + (instead.isNull() ? length : instead.size()) > room)
            break;
        if (instead.isNull())
            decoded.append(utf8.constData() + at, length);
        else
            decoded.append(instead);
        at += qMax(length, 1);
    }
    *taken = at;
    return decoded;
}

// The decoded text as a string: QString::fromUtf8 would drop a byte order
// mark it begins with.
QString fromDecoded(const QByteArray& utf8)
{
    int marks = 0;
    while (utf8.size() >= 3 * (marks + 1) && utf8.mid(3 * marks, 3) == "\xEF\xBB\xBF")
        ++marks;
    return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(utf8.constData() + 3 * marks, utf8.size() - 3 * marks);
}
} // namespace

QString qvoPeerText(const QByteArray& utf8, int maxBytes, QvoPeerTextForm form)
{
    int taken = 0;
    const QByteArray whole = decodedWithin(utf8, qMax(maxBytes, 0), form, &taken);
    if (taken == utf8.size())
        return fromDecoded(whole);
    // The mark of the most there is to cut is the longest it gets.
    const int room = qMax(maxBytes - cutMark(utf8.size()).toUtf8().size(), 0);
    const QByteArray kept = decodedWithin(utf8, room, form, &taken);
    return fromDecoded(kept) + cutMark(utf8.size() - taken);
}
