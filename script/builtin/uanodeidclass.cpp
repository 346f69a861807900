/*
 * Gives scripts the UaNodeId value: its constructor, its fromString function and typed access to
 * the identifier. Parsing is handed to UaNodeIdPrivate, and the script constructor picks a native
 * one by the kind of its first argument. The identifier getters send their type check through one
 * helper, so the reported status and the returned value agree.
 */
#include "uanodeidclass.h"

#include <QScriptContext>

#include "uabytestringclass.h"
#include "uaguidclass.h"
#include "uastatuscodeclass.h"

namespace
{
constexpr unsigned int g_uGood = 0;
constexpr unsigned int g_uBad = 0x80000000u;

// Reports whether the NodeId holds the identifier type asked for.
bool report(UaStatusCodeClass* ok, bool matches)
{
    if (ok)
        ok->setStatusCode(static_cast<int>(matches ? g_uGood : g_uBad));
    return matches;
}

QScriptValue scriptFromString(QScriptContext* context, QScriptEngine* engine)
{
    // Takes exactly one string; any other call gives undefined.
    if (context->argumentCount() != 1 || !context->argument(0).isString())
        return engine->undefinedValue();
    return uaNewScriptObject(engine, UaNodeIdClass::fromString(context->argument(0).toString()));
}
} // namespace

UaNodeIdClass* UaNodeIdClass::fromString(const QString& text, UaNodeIdTextFault* fault)
{
    // The parsed payload has no reference yet, so it goes straight into a handle.
    UaNodeIdPrivate* parsed = UaNodeIdPrivate::fromString(text, fault);
    return parsed ? new UaNodeIdClass(parsed) : nullptr;
}

uint UaNodeIdClass::getIdentifierNumeric(UaStatusCodeClass* ok) const
{
    // A mismatch gives 0, which is also a valid identifier; only the status tells the two apart.
    return report(ok, d->identifierType() == OpcUa_IdentifierType_Numeric) ? d->numeric() : 0;
}

QString UaNodeIdClass::getIdentifierString(UaStatusCodeClass* ok) const
{
    return report(ok, d->identifierType() == OpcUa_IdentifierType_String) ? d->string() : QString();
}

UaGuidClass* UaNodeIdClass::getIdentifierGuid(UaStatusCodeClass* ok) const
{
    // The type check comes first because the payload pointer is null for the other types.
    return report(ok, d->identifierType() == OpcUa_IdentifierType_Guid) ? new UaGuidClass(d->guid()) : nullptr;
}

UaByteStringClass* UaNodeIdClass::getIdentifierOpaque(UaStatusCodeClass* ok) const
{
    return report(ok, d->identifierType() == OpcUa_IdentifierType_Opaque) ? new UaByteStringClass(d->opaque())
                                                                           : nullptr;
}

void UaNodeIdClass::setIdentifierGuid(const UaGuidClass* pGuid)
{
    if (pGuid)
        d->setGuid(*pGuid);
}

void UaNodeIdClass::setIdentifierOpaque(const UaByteStringClass* pByteString)
{
    if (pByteString)
        d->setOpaque(*pByteString);
}

void UaNodeIdClass::registerObjectType(QScriptEngine* engine)
{
    registerScriptType(engine, "UaNodeId", &construct, {{"fromString", &scriptFromString}});
}

QScriptValue UaNodeIdClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    if (context->argumentCount() == 0)
        return newScriptObject(engine, new UaNodeIdClass());
    const QScriptValue first = context->argument(0);
    const unsigned short namespaceIndex = context->argumentCount() > 1 ? context->argument(1).toUInt16() : 0;
    if (first.isNumber())
        return newScriptObject(engine, new UaNodeIdClass(first.toUInt32(), namespaceIndex));
    // The string is the identifier itself and is not parsed: "i=85" gives a String identifier with
    // that text. Parsing is left to fromString.
    if (first.isString())
        return newScriptObject(engine, new UaNodeIdClass(first.toString(), namespaceIndex));
    // A copy keeps the namespace of the other NodeId; a second argument has no effect here.
    if (const UaNodeIdClass* other = handleOf(first))
        return newScriptObject(engine, new UaNodeIdClass(*other));
    if (const auto* guid = qobject_cast<const UaGuidClass*>(first.toQObject()))
        return newScriptObject(engine, new UaNodeIdClass(guid, namespaceIndex));
    if (const auto* opaque = qobject_cast<const UaByteStringClass*>(first.toQObject()))
        return newScriptObject(engine, new UaNodeIdClass(opaque, namespaceIndex));
    return newScriptObject(engine, new UaNodeIdClass());
}
