/*
 * Builds UaGuid script objects from text, from another handle or empty. The static fromString
 * always returns a handle, so neither the constructor nor the script function has a null case to
 * handle.
 */
#include "uaguidclass.h"

#include <QScriptContext>

namespace
{
QScriptValue scriptFromString(QScriptContext* context, QScriptEngine* engine)
{
    // A call without exactly one string argument gives undefined, not a null Guid.
    if (context->argumentCount() != 1 || !context->argument(0).isString())
        return engine->undefinedValue();
    return uaNewScriptObject(engine, UaGuidClass::fromString(context->argument(0).toString()));
}
} // namespace

UaGuidClass::UaGuidClass(const QString& text)
    : UaWrapper(new UaGuidPrivate(text))
{
}

UaGuidClass* UaGuidClass::fromString(const QString& text)
{
    return new UaGuidClass(text);
}

void UaGuidClass::registerObjectType(QScriptEngine* engine)
{
    registerScriptType(engine, "UaGuid", &construct, {{"fromString", &scriptFromString}});
}

QScriptValue UaGuidClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    const QScriptValue argument = context->argument(0);
    if (argument.isString())
        return newScriptObject(engine, new UaGuidClass(argument.toString()));
    if (const UaGuidClass* other = handleOf(argument))
        return newScriptObject(engine, new UaGuidClass(*other));
    // A missing argument and one of an unsuitable type both end here, with the default Guid.
    return newScriptObject(engine, new UaGuidClass());
}
