#include "qvoscriptsource.h"

#include <QHash>
#include <QScriptEngine>

namespace
{
// The engine's texts by file name, held by a child of the engine: they go
// with it, and a text is added in place, not by copying the others. One
// text a file: the last evaluation is the one whose code runs.
class QvoScriptSources : public QObject
{
public:
    using QObject::QObject;
    QHash<QString, QString> m_hashTexts;
};

const char* const s_sourcesName = "kelvoScriptSources";

QvoScriptSources* sourcesOf(const QScriptEngine* engine)
{
    return dynamic_cast<QvoScriptSources*>(
        engine->findChild<QObject*>(QLatin1String(s_sourcesName), Qt::FindDirectChildrenOnly));
}
} // namespace

QScriptValue qvoEvaluateScript(QScriptEngine* engine, const QString& program, const QString& fileName)
{
    QvoScriptSources* sources = sourcesOf(engine);
    if (!sources) {
        sources = new QvoScriptSources(engine);
        sources->setObjectName(QLatin1String(s_sourcesName));
    }
    sources->m_hashTexts.insert(fileName, program);
    return engine->evaluate(program, fileName, 1);
}

QString qvoScriptSource(const QScriptEngine* engine, const QString& fileName)
{
    const QvoScriptSources* sources = engine ? sourcesOf(engine) : nullptr;
    return sources ? sources->m_hashTexts.value(fileName) : QString();
}
