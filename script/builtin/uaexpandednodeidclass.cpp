/*
 * Builds UaExpandedNodeId script objects from text, from another handle or empty, and passes the
 * nested NodeId in and out. The script function and the constructor both use the static
 * fromString, which returns null for text that does not parse.
 */
#include "uaexpandednodeidclass.h"

#include <QScriptContext>


namespace
{
QScriptValue scriptFromString(QScriptContext* context, QScriptEngine* engine)
{
    // Takes exactly one string; a number or a second argument gives undefined, with no conversion
    // tried.
    if (context->argumentCount() != 1 || !context->argument(0).isString())
        return engine->undefinedValue();
    return uaNewScriptObject(engine, UaExpandedNodeIdClass::fromString(context->argument(0).toString()));
}
} // namespace

UaNodeIdClass* UaExpandedNodeIdClass::getNodeId() const
{
    return new UaNodeIdClass(d->nodeId());
}

void UaExpandedNodeIdClass::setNodeId(const UaNodeIdClass* pNodeId)
{
    if (pNodeId)
        d->setNodeId(*pNodeId);
}

UaExpandedNodeIdClass* UaExpandedNodeIdClass::fromString(const QString& text)
{
    UaExpandedNodeIdPrivate* parsed = UaExpandedNodeIdPrivate::fromString(text);
    return parsed ? new UaExpandedNodeIdClass(parsed) : nullptr;
}

void UaExpandedNodeIdClass::registerObjectType(QScriptEngine* engine)
{
    registerScriptType(engine, "UaExpandedNodeId", &construct, {{"fromString", &scriptFromString}});
}

QScriptValue UaExpandedNodeIdClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    const QScriptValue argument = context->argument(0);
    if (argument.isString())
        return uaConstructorResult(context, newScriptObject(engine, fromString(argument.toString())));
    if (const UaExpandedNodeIdClass* other = handleOf(argument))
        return newScriptObject(engine, new UaExpandedNodeIdClass(*other));
    // Reached without an argument, which reads as undefined, and also with one that is neither a
    // string nor a handle of this type.
    return newScriptObject(engine, new UaExpandedNodeIdClass());
}
