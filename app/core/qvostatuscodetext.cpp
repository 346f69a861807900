/*
 * Turns a status code into display text: the upper 16 bits select a name, the lower 16 may add
 * limit details.
 */
#include "qvostatuscodetext.h"

#include <QCoreApplication>

namespace
{
QString hex8(unsigned int code)
{
    return QStringLiteral("%1").arg(code, 8, 16, QLatin1Char('0'));
}

const QMap<unsigned int, QString>& programNames()
{
    // Filled on the first call and shared by later ones.
    static const QMap<unsigned int, QString> names = [] {
        QMap<unsigned int, QString> map;
        fillMapWithErrorMessages(map);
        return map;
    }();
    return names;
}
} // namespace

QString statusCodeText(const QMap<unsigned int, QString>& names, unsigned int code)
{
    // The low half is masked off, so 0x800a0680 finds the name stored under 0x800a0000.
    const auto name = names.constFind(code & 0xFFFF0000u);
    if (name == names.constEnd())
        return QCoreApplication::translate("QvoMainWindow", "Unknown Error Code 0x%1").arg(hex8(code));

    QString text = QStringLiteral("%1 (0x%2)").arg(*name, hex8(code));
    const unsigned int infoType = (code >> 10) & 3u;
    // The limit bits count only with info type 1: low half 0x0680 gives " - Limit High -
    // Overflow".
    if (infoType == 1) {
        static const char* const limits[] = {" - Limit None", " - Limit Low", " - Limit High", " - Limit Constant"};
        text += QLatin1String(limits[(code >> 8) & 3u]);
        if (code & 0x80u)
            text += QLatin1String(" - Overflow");
    }
    return text;
}

QString statusCodeText(unsigned int code)
{
    return statusCodeText(programNames(), code);
}
