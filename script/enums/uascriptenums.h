#ifndef UASCRIPTENUMS_H
#define UASCRIPTENUMS_H

#include <QList>
#include <QScriptEngine>

// One enumeration holder as the script constants publish it: the global
// object named like its enumeration, with its keys as members.
struct UaScriptEnumeration
{
    const QMetaObject* holder;
    // The object's "toString"; null where the holder has no text function.
    QScriptEngine::FunctionSignature toString;
};

// Every published holder, in the byte order of the enumerations' names
// (generated from tools/gen/data/script-enums.tsv).
const QList<UaScriptEnumeration>& uaScriptEnumerations();

#endif // UASCRIPTENUMS_H
