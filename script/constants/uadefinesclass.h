#ifndef UADEFINESCLASS_H
#define UADEFINESCLASS_H

class QScriptContext;
class QScriptEngine;
class QScriptValue;

// The script constants every engine gets: the enumeration objects
// ("AccessLevel", ..., "StatusCode", ...), "Identifier" and "Constants".
// Only static operations; nothing creates an instance.
class UaDefinesClass
{
public:
    // Installs the enumeration objects, then "Identifier", then "Constants".
    // The script host calls it once per engine, after the script classes and
    // before the array classes.
    static void registerObjectType(QScriptEngine* engine);
    // "Identifier": the standard's numeric NodeIds of namespace 0 by name,
    // read-only.
    static void registerIdentifiers(QScriptEngine* engine);
    // "Constants": the limits of the numeric types, read-only, and the two
    // DateTime functions.
    static void registerConstants(QScriptEngine* engine);

    // "Constants.DateTime_Min()" and "Constants.DateTime_Max()": a new
    // UaDateTime with every bit clear or every bit set; undefined when called
    // with arguments.
    static QScriptValue createDateTimeMin(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue createDateTimeMax(QScriptContext* context, QScriptEngine* engine);
};

#endif // UADEFINESCLASS_H
