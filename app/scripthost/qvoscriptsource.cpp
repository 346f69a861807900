#include "qvoscriptsource.h"

#include <QScriptEngine>
#include <QVariantHash>

namespace
{
// The engine's texts by file name, as a property of the engine: they go
// with it. One text a file: the last evaluation is the one whose code runs.
const char* const s_sourcesProperty = "kelvoScriptSources";
} // namespace

QScriptValue qvoEvaluateScript(QScriptEngine* engine, const QString& program, const QString& fileName)
{
    QVariantHash sources = engine->property(s_sourcesProperty).toHash();
    sources.insert(fileName, program);
    engine->setProperty(s_sourcesProperty, sources);
    return engine->evaluate(program, fileName, 1);
}

QString qvoScriptSource(const QScriptEngine* engine, const QString& fileName)
{
    return engine ? engine->property(s_sourcesProperty).toHash().value(fileName).toString() : QString();
}
