#ifndef UASCRIPTREGISTRY_H
#define UASCRIPTREGISTRY_H

#include <QList>
#include <QString>

class QObject;
class QScriptEngine;
class QScriptValue;
class QStringList;

// Every script class a test script can use, as the script host installs them
// into each new engine. Wrapper families add their classes to the lists in
// uascriptregistry.cpp; the host never names a class itself.
struct UaScriptClassEntry
{
    // Class name with the "Class" suffix, e.g. "UaNodeIdClass": the install
    // order is the byte order of these names.
    QString className;
    // Installs the global constructor and the meta-types of the class.
    void (*registerObjectType)(QScriptEngine* engine);
};

struct UaArrayScriptClassEntry
{
    // Array name, e.g. "UaNodeIds".
    QString arrayName;
    // Name of the element class the arrays are ordered by ("UaNodeIdClass");
    // empty for the scalar arrays, which come first in their own order.
    QString elementClassName;
    // Creates the array's script class with the engine as parent; the class
    // installs the array's global constructor.
    QObject* (*createScriptClass)(QScriptEngine* engine);
};

// The wrapper and service classes in install order: "HostInfoClass" first,
// the others by byte order of their names, the constants ("UaDefinesClass")
// last.
QList<UaScriptClassEntry> uaScriptClasses();

// The array script classes in install order: the scalar arrays first, then
// the others by the name of their element class.
QList<UaArrayScriptClassEntry> uaArrayScriptClasses();

// What the script host needs of two wrapper classes without naming them.
// True, and the code, when the value is a UaStatusCode object.
bool uaScriptStatusCode(const QScriptValue& value, unsigned int* code);
// A new UaStrings array owned by the engine (undefined when a script has
// replaced the global constructor).
QScriptValue uaScriptNewStrings(QScriptEngine* engine, const QStringList& strings);
// True, and the elements, when the value is a UaStrings array (a null array
// gives none); false for anything else, plain script arrays too.
bool uaScriptStrings(const QScriptValue& value, QStringList* strings);

#endif // UASCRIPTREGISTRY_H
