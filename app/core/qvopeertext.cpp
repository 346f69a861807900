#include "qvopeertext.h"

#include <QCoreApplication>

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

// The decoded text as UTF-8, as much of it as fits in room bytes, and how
// many of the peer's bytes that took.
QByteArray decodedWithin(const QByteArray& utf8, int room, int* taken)
{
    static const QByteArray replacement("\xEF\xBF\xBD");
    const auto* text = reinterpret_cast<const uchar*>(utf8.constData());
    const int size = utf8.size();
    QByteArray decoded;
    decoded.reserve(qMin(room, size) + 3);
    int at = 0;
    while (at < size) {
        const int length = characterLength(text, size, at);
        const int cost = length > 0 ? length : replacement.size();
        if (decoded.size() + cost > room)
            break;
        if (length > 0)
            decoded.append(utf8.constData() + at, length);
        else
            decoded.append(replacement);
        at += length > 0 ? length : 1;
    }
    *taken = at;
    return decoded;
}
} // namespace

QString qvoPeerText(const QByteArray& utf8, int maxBytes)
{
    int taken = 0;
    const QByteArray whole = decodedWithin(utf8, qMax(maxBytes, 0), &taken);
    if (taken == utf8.size())
        return QString::fromUtf8(whole.constData(), whole.size());
    // The mark of the most there is to cut is the longest it gets.
    const int room = qMax(maxBytes - cutMark(utf8.size()).toUtf8().size(), 0);
    const QByteArray kept = decodedWithin(utf8, room, &taken);
    return QString::fromUtf8(kept.constData(), kept.size()) + cutMark(utf8.size() - taken);
}
