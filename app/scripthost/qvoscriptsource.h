#ifndef QVOSCRIPTSOURCE_H
#define QVOSCRIPTSOURCE_H

#include <QScriptValue>
#include <QString>

class QScriptEngine;

// Evaluates the program from its first line under the file name, keeping the
// text with the engine: what is wanted of a script's text later (where a
// call of it begins) is read from there, never from its file again, which
// may be a pipe already read or hold what an editor has not saved.
QScriptValue qvoEvaluateScript(QScriptEngine* engine, const QString& program, const QString& fileName);

// The text the engine was last given under the file name; null when none.
QString qvoScriptSource(const QScriptEngine* engine, const QString& fileName);

#endif // QVOSCRIPTSOURCE_H
