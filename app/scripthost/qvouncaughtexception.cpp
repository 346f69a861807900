#include "qvouncaughtexception.h"

#include <QScriptEngine>
#include <QScriptValue>

QvoUncaughtException::QvoUncaughtException(const QScriptValue& exception, const QScriptEngine& engine)
    : text(exception.toString())
    , backtrace(engine.uncaughtExceptionBacktrace())
{
    const int line = engine.uncaughtExceptionLineNumber();
    if (!exception.isError() || line < 1)
        return;
    const QString name = exception.property(QStringLiteral("name")).toString();
    // A value of the wrong type written to a wrapper property raises its
    // TypeError before the engine has noted the line it runs: the message,
    // a back trace line of that frame, says -1. The line the exception
    // carries is the real one.
    const QLatin1String unknownLine(":-1");
    if (name == QLatin1String("TypeError") && text.endsWith(unknownLine))
        text = text.chopped(unknownLine.size()) + QLatin1Char(':') + QString::number(line);
    if (name != QLatin1String("SyntaxError"))
        return;
    const QString fileName = exception.property(QStringLiteral("fileName")).toString();
    if (fileName.isEmpty())
        return;
    // The engine's line is that of the script it was evaluating: for a file
    // an include() read, the line of the include() call or 1. The line the
    // exception carries is the one in its own file.
    const int ownLine = exception.property(QStringLiteral("lineNumber")).toInt32();
    const QString place = QStringLiteral("%1:%2").arg(fileName).arg(ownLine > 0 ? ownLine : line);
    // A place the back trace already leads with is not repeated.
    if (!backtrace.isEmpty() && backtrace.first().endsWith(QLatin1String(" at ") + place))
        return;
    text += QStringLiteral(" at ") + place;
    backtrace.prepend(QStringLiteral("<global>() at ") + place);
}
