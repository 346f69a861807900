#ifndef UASTRINGELEMENTS_H
#define UASTRINGELEMENTS_H

#include <QDataStream>
#include <QScriptEngine>
#include <QString>

#include "opcua_string.h"
#include "qvoserializeuaobject.h"
#include "uaarraypayload.h"
#include "uaarraysupport.h"
#include "uastacktext.h"

// Elements of the string array: one owned QString each (a new element is a
// null string). A script reads a string, reading past the end gives
// undefined without growing, and a write stores the value's string form.
// Towards the stack every element a script made or wrote becomes a non-null
// string, an empty one for a null or empty element; those of an array the
// stack or a saved trace gave go back null or empty as they came.
struct UaStringElements
{
    using Stored = QString*;
    using CValue = OpcUa_String;
    using PayloadBase = QvoSerializeUaObject;
    static constexpr bool HandleSerializable = true;
    static constexpr int MaxCount = UaArrayLimits::MaxStrings;
    static constexpr bool ReadGrows = false;

    static Stored makeDefault() { return new QString(); }
    static void destroy(Stored element) { delete element; }
    static Stored copy(Stored element) { return new QString(*element); }
    static bool equal(Stored a, Stored b) { return *a == *b; }
    static QString text(Stored element) { return *element; }
    static qint64 weight(Stored element) { return qint64(sizeof(QString)) + uaTextWeight(*element); }
    static bool save(QDataStream& stream, Stored element)
    {
        stream << *element;
        return true;
    }
    static bool load(QDataStream& stream, Stored element, int)
    {
        stream >> *element;
        return true;
    }

    static Stored fromC(const CValue& value);
    static OpcUa_StatusCode toC(Stored element, CValue& value);
    static OpcUa_StatusCode madeToC(Stored element, CValue& value);
    static void clearC(CValue& value);

    template <class Payload>
    static QString get(const Payload& payload, int i)
    {
        return payload.contains(i) ? *payload.at(i) : QString();
    }
    static void replace(Stored& element, const QString& value)
    {
        Stored copy = new QString(uaEmptyWhenNull(value));
        delete element;
        element = copy;
    }

    static QScriptValue toScript(QScriptEngine* engine, Stored element) { return QScriptValue(engine, *element); }
    static bool fromScript(Stored& element, const QScriptValue& value)
    {
        replace(element, value.toString());
        return true;
    }

    static QString indentedText(int n, const CValue* data, int indent);
};

#endif // UASTRINGELEMENTS_H
