#include "uascriptsupport.h"

#include <QObject>
#include <QScriptContext>
#include <QStringList>

namespace
{
// Taking a backtrace describes the native frame of the call in progress,
// which converts its arguments again and so comes back here.
thread_local bool t_bTakingBacktrace = false;
thread_local int t_iNestingDepth = 0;
} // namespace

void uaThrowTypeError(QScriptEngine* engine)
{
    if (!engine || t_bTakingBacktrace)
        return;
    QScriptContext* context = engine->currentContext();
    if (!context)
        return;
    t_bTakingBacktrace = true;
    const QStringList backtrace = context->backtrace();
    t_bTakingBacktrace = false;
    context->throwError(QScriptContext::TypeError, backtrace.size() > 1 ? backtrace.at(1) : backtrace.value(0));
}

QScriptValue uaNewScriptObject(QScriptEngine* engine, QObject* handle)
{
    if (!handle)
        return engine->nullValue();
    // A handle with a Qt parent (the element handles a Variant matrix shows
    // as dynamic properties) stays its parent's: the engine deletes only
    // handles that nobody else owns.
    return engine->newQObject(handle, QScriptEngine::AutoOwnership);
}

QScriptValue uaConstructorResult(QScriptContext* context, const QScriptValue& value)
{
    if (context->isCalledAsConstructor() && !value.isObject())
        return context->thisObject();
    return value;
}

QString uaStringFromUa(const OpcUa_String& text)
{
    const char* raw = OpcUa_String_GetRawString(&text);
    if (!raw)
        return QString();
    return QString::fromUtf8(raw);
}

OpcUa_StatusCode uaStringToUa(const QString& text, OpcUa_String& target)
{
    OpcUa_String_Clear(&target);
    if (text.isNull())
        return OpcUa_Good;
    return OpcUa_String_AttachCopy(&target, text.toUtf8().constData());
}

UaNestingDepth::UaNestingDepth()
{
    ++t_iNestingDepth;
}

UaNestingDepth::~UaNestingDepth()
{
    --t_iNestingDepth;
}

bool UaNestingDepth::tooDeep() const
{
    return t_iNestingDepth > Limit;
}
