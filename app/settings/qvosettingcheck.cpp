/*
 * Decides whether a text may be stored in a setting and words the reason when it may not.
 * refusal() picks a check from the value type and the last part of the key, and each check returns
 * an empty string for acceptance or a translated message. The checks change nothing: spaces
 * trimmed for a test are still in the caller's value.
 */
#include "qvosettingcheck.h"

#include "qvosettingsnode.h"
#include "uanodeidclass.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

#include <memory>

namespace
{
// Free functions have no tr() of their own, so this one fixes the translation context for all
// messages here.
QString tr(const char* text)
{
    return QCoreApplication::translate("QvoSettingCheck", text);
}

QString nameOf(const QString& key)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) returns the whole key.
    return key.mid(key.lastIndexOf(QLatin1Char('/')) + 1);
}

QRegularExpression anchored(const QString& pattern)
{
    // The whole text has to match; a number followed by other characters is refused.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern), QRegularExpression::DotMatchesEverythingOption);
}

// The scripts read a NodeId setting with UaNodeId.fromString: a text is
// taken when that parser reads it whole, so what is stored is what the
// scripts read.
QString nodeIdRefusal(const QString& text)
{
    // Not configured: the scripts skip what needs it.
    if (text.isEmpty())
        return QString();
    UaNodeIdTextFault fault = UaNodeIdTextFault::None;
    // The verdict comes from the fault alone. The parsed object is held only so that it is
    // deleted.
    const std::unique_ptr<UaNodeIdClass> parsed(UaNodeIdClass::fromString(text, &fault));
    switch (fault)
    {
    case UaNodeIdTextFault::None:
        return QString();
    case UaNodeIdTextFault::NamespaceRange:
        return tr("The namespace index of \"%1\" is beyond 65535.").arg(text);
    case UaNodeIdTextFault::NumericRange:
        return tr("The numeric identifier of \"%1\" is no whole number from 0 to 4294967295.").arg(text);
    case UaNodeIdTextFault::PartialGuid:
        return tr("\"%1\" holds no GUID in full (for example g=72962b91-fa75-4ae6-8d28-b404dc7daf63).").arg(text);
    case UaNodeIdTextFault::NoHexPairs:
        return tr("The bytes of \"%1\" are no hexadecimal pairs after 0x (for example b=0x0a1b).").arg(text);
    case UaNodeIdTextFault::NoNodeId:
        // Leaves the switch for the general message below, which also serves a fault value without
        // a case of its own.
        break;
    }
    return tr("\"%1\" is no NodeId (for example ns=1;s=Name or i=2258).").arg(text);
}

QString urlRefusal(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The schemes the stack connects and listens on; "https" it refuses.
    if (!url.isValid() || (scheme != QLatin1String("opc.tcp") && scheme != QLatin1String("http")))
        return tr("\"%1\" is no opc.tcp or http URL (for example opc.tcp://host:4840).").arg(text);
    if (url.host().isEmpty())
        return tr("The URL \"%1\" names no host.").arg(text);
    // Host names resolve to IPv4 addresses only.
    if (url.host().contains(QLatin1Char(':')))
        return tr("The URL \"%1\" names an IPv6 address, which is not understood: name the host or its IPv4 "
                  "address.")
            .arg(text);
    return QString();
}

// A plain decimal number: exponents, "inf" and "nan" are no time-outs.
QString timeoutRefusal(const QString& text)
{
    static const QRegularExpression decimal = anchored(QStringLiteral("(-?)(\\d+(?:\\.\\d+)?)"));
    const QRegularExpressionMatch match = decimal.match(text.trimmed());
    if (!match.hasMatch())
        return tr("\"%1\" is no time-out in milliseconds (a number such as 5000).").arg(text);
    // The sign is captured apart from the digits so that "-0" passes as zero while "-5" is
    // refused.
    if (!match.captured(1).isEmpty() && match.captured(2).toDouble() != 0)
        return tr("A time-out cannot be negative (%1).").arg(text);
    // The comparison is made on doubles, so 2147483647.5 is refused as well.
    if (match.captured(2).toDouble() > QvoSettingCheck::s_iLargest)
        return tr("A time-out can be at most %1 ms (%2).").arg(QvoSettingCheck::s_iLargest).arg(text);
    return QString();
}

// What the setting's spin box holds: a whole number in its range.
QString numberRefusal(const QString& text, qint64 least)
{
    static const QRegularExpression wholeNumber = anchored(QStringLiteral("-?\\d+"));
    bool whole = false;
    const qint64 value = text.trimmed().toLongLong(&whole);
    // The pattern refuses forms that toLongLong() takes, such as "+5"; the conversion refuses
    // digits that overflow 64 bits. Both have to agree.
    if (!whole || !wholeNumber.match(text.trimmed()).hasMatch())
        return tr("\"%1\" is no whole number.").arg(text);
    if (value < least || value > QvoSettingCheck::s_iLargest)
        return tr("%1 is not from %2 to %3.").arg(text).arg(least).arg(QvoSettingCheck::s_iLargest);
    return QString();
}
} // namespace

QString QvoSettingCheck::refusal(const QString& key, int valueType, const QString& value)
{
    using T = QvoSettingsNode;
    // Only the last part of the key counts, so a folder called "Timeouts" does not make its
    // settings time-outs.
    const QString name = nameOf(key);
    const bool text = valueType == T::ValueType_Default;
    const bool number = valueType == T::ValueType_Int || valueType == T::ValueType_UInt
                        || valueType == T::ValueType_UInt_ZeroInfinite;
    if (valueType == T::ValueType_NodeId)
        return nodeIdRefusal(value);
    // Tested before the time-out rule, so a text setting whose name contains "Timeout" but ends in
    // "URL" is judged as a URL.
    if (text && name.endsWith(QLatin1String("URL"), Qt::CaseInsensitive))
        return urlRefusal(value);
    if ((text || number) && name.contains(QLatin1String("Timeout"), Qt::CaseInsensitive))
    {
        const QString refused = timeoutRefusal(value);
        // A text setting is finished here, but a number setting must also pass the whole-number
        // check: "12.5" is a fine time-out for a text setting and is refused for a number.
        if (!refused.isEmpty() || !number)
            return refused;
    }
    // The signed range is symmetric, from -2147483647 to 2147483647; the two unsigned types start
    // at 0.
    if (number)
        return numberRefusal(value, valueType == T::ValueType_Int ? -s_iLargest : 0);
    // Settings that no rule covers take any value.
    return QString();
}
