#ifndef UAENUMTEXT_H
#define UAENUMTEXT_H

#include <QString>

struct QMetaObject;
class QScriptContext;
class QScriptEngine;
class QScriptValue;

// How an enumeration names a value that is none of its keys.
enum class UaEnumTextRule
{
    // "Invalid <Enumeration>".
    Plain,
    // Above the key declared last "Invalid <Enumeration> <value>"; else the
    // keys that share a bit with the value, in declaration order, joined by
    // " | " (empty when none does).
    Mask
};

// The text of a value of the one enumeration a holder class declares.
QString uaEnumText(const QMetaObject& holder, int value, UaEnumTextRule rule);

// The script function "toString" of an enumeration object: exactly one
// number gives the text of that number truncated to an int (a number out of
// the int range, NaN and the infinities count as the smallest int); any
// other call gives undefined.
QScriptValue uaEnumScriptText(QScriptContext* context, QScriptEngine* engine, QString (*text)(int));

#endif // UAENUMTEXT_H
