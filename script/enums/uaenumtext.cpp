/*
 * Turns enumeration numbers into the text that scripts see. A script call enters through
 * uaEnumScriptText, which narrows its argument with scriptInt before calling the given text
 * function, while uaEnumText looks names up in Qt's meta-object data.
 */
#include "uaenumtext.h"

#include <QMetaEnum>
#include <QMetaObject>
#include <QScriptContext>
#include <QScriptEngine>
#include <QScriptValue>
#include <QStringList>

#include <climits>

namespace
{
// The bounds lie one outside the int range because the cast truncates: 2147483647.5 still gives
// 2147483647, but 2147483648 gives INT_MIN.
int scriptInt(double number)
{
    // The comparisons are false for NaN as well.
    if (!(number > static_cast<double>(INT_MIN) - 1.0 && number < static_cast<double>(INT_MAX) + 1.0))
        return INT_MIN;
    return static_cast<int>(number);
}
} // namespace

QString uaEnumText(const QMetaObject& holder, int value, UaEnumTextRule rule)
{
    // The offset skips enumerations inherited from base classes.
    const QMetaEnum enumeration = holder.enumerator(holder.enumeratorOffset());
    if (const char* key = enumeration.valueToKey(value))
        return QString::fromLatin1(key);

    const QString invalid = QStringLiteral("Invalid ") + QLatin1String(enumeration.name());
    if (rule == UaEnumTextRule::Plain)
        return invalid;

    const int keyCount = enumeration.keyCount();
    if (keyCount == 0 || value > enumeration.value(keyCount - 1))
        return invalid + QLatin1Char(' ') + QString::number(value);
    QStringList keys;
    for (int i = 0; i < keyCount; ++i)
    {
        // With keys 1, 2 and 4, the value 3 lists the first two; a key of value 0 shares no bit
        // and is not listed.
        if (enumeration.value(i) & value)
            keys << QLatin1String(enumeration.key(i));
    }
    return keys.join(QLatin1String(" | "));
}

QScriptValue uaEnumScriptText(QScriptContext* context, QScriptEngine* engine, QString (*text)(int))
{
    if (context->argumentCount() != 1 || !context->argument(0).isNumber())
        return context->engine()->undefinedValue();
    return QScriptValue(engine, text(scriptInt(context->argument(0).toNumber())));
}
