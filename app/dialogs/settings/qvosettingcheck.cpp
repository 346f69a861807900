/*
 * Picks at most one test for a value, from the setting's value type and the last part of its key.
 * The chosen test returns a translated reason, or an empty string when the value passes; a setting
 * with no test takes everything. The tests work on trimmed text, but their messages quote it as
 * typed.
 */
#include "qvosettingcheck.h"

#include "qvosettingsnode.h"
#include "uanodeidclass.h"

#include <QCoreApplication>
#include <QUrl>

#include <memory>

namespace
{
QString tr(const char* text)
{
    return QCoreApplication::translate("QvoSettingCheck", text);
}

QString nameOf(const QString& key)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole key.
    return key.mid(key.lastIndexOf(QLatin1Char('/')) + 1);
}

QString nodeIdRefusal(const QString& text)
{
    if (std::unique_ptr<UaNodeIdClass>(UaNodeIdClass::fromString(text.trimmed())))
        return QString();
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
    return QString();
}

QString timeoutRefusal(const QString& text)
{
    bool number = false;
    // Fractions and exponents count as numbers ("1.5", "1e3"); empty text does not and is refused.
    const double value = text.trimmed().toDouble(&number);
    if (!number)
        return tr("\"%1\" is no time-out in milliseconds.").arg(text);
    if (value < 0)
        return tr("A time-out cannot be negative (%1).").arg(text);
    return QString();
}
} // namespace

QString QvoSettingCheck::refusal(const QString& key, int valueType, const QString& value)
{
    using T = QvoSettingsNode;
    const QString name = nameOf(key);
    const bool text = valueType == T::ValueType_Default;
    const bool number = valueType == T::ValueType_Int || valueType == T::ValueType_UInt
                        || valueType == T::ValueType_UInt_ZeroInfinite;
    if (valueType == T::ValueType_NodeId)
        return nodeIdRefusal(value);
    // Tested before the time-out, so a text setting whose name holds "Timeout" but ends in "URL"
    // is judged as a URL.
    if (text && name.endsWith(QLatin1String("URL"), Qt::CaseInsensitive))
        return urlRefusal(value);
    if ((text || number) && name.contains(QLatin1String("Timeout"), Qt::CaseInsensitive))
        return timeoutRefusal(value);
    return QString();
}
