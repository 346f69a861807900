#ifndef QVOUNCAUGHTEXCEPTION_H
#define QVOUNCAUGHTEXCEPTION_H

#include <QString>
#include <QStringList>

class QScriptEngine;
class QScriptValue;

// What a run reports of an exception that left a script: its text and its
// back trace, both naming the place. A syntax error has no back trace of its
// own (the script never ran): its file and line become the first trace line
// and close the text, so that the user sees which of the scripts of a run is
// broken. A wrong-type write to a wrapper property names its real line
// instead of the -1 the engine knows while the write runs.
struct QvoUncaughtException
{
    QvoUncaughtException(const QScriptValue& exception, const QScriptEngine& engine);

    QString text;
    // "function() at file:line", innermost first.
    QStringList backtrace;
};

#endif // QVOUNCAUGHTEXCEPTION_H
