/*
 * Creates UaDateTime handles for scripts and native code and measures the distance between two of
 * them. The script functions check their arguments and answer undefined when these do not fit,
 * then call the static functions of the same purpose. Distances are formed from unsigned tick
 * counts, so they wrap instead of overflowing, and are read as signed where a direction matters.
 */
#include "uadatetimeclass.h"

#include <QScriptContext>

namespace
{
QScriptValue scriptFromString(QScriptContext* context, QScriptEngine* engine)
{
    if (context->argumentCount() != 1 || !context->argument(0).isString())
        return engine->undefinedValue();
    return uaNewScriptObject(engine, UaDateTimeClass::fromString(context->argument(0).toString()));
}

QScriptValue scriptUtcNow(QScriptContext* context, QScriptEngine* engine)
{
    if (context->argumentCount() != 0)
        return engine->undefinedValue();
    return uaNewScriptObject(engine, UaDateTimeClass::utcNow());
}

QScriptValue scriptDiff(QScriptContext* context, QScriptEngine* engine)
{
    if (context->argumentCount() != 2)
        return engine->undefinedValue();
    auto* first = qscriptvalue_cast<UaDateTimeClass*>(context->argument(0));
    auto* second = qscriptvalue_cast<UaDateTimeClass*>(context->argument(1));
    // The cast gives null for values of another type. Without this test diff would answer with the
    // null date instead of undefined.
    if (!first || !second)
        return engine->undefinedValue();
    return uaNewScriptObject(engine, UaDateTimeClass::diff(first, second));
}
} // namespace

UaDateTimeClass::UaDateTimeClass(const OpcUa_DateTime& value)
    : UaWrapper(new UaDateTimePrivate(value))
{
}

UaDateTimeClass::UaDateTimeClass(const long& unixTime)
    : UaWrapper(new UaDateTimePrivate(unixTime))
{
}

UaDateTimeClass* UaDateTimeClass::fromString(const QString& text)
{
    return new UaDateTimeClass(UaDateTimePrivate::fromString(text));
}

UaDateTimeClass* UaDateTimeClass::utcNow()
{
    return new UaDateTimeClass(UaDateTimePrivate::utcNowPrivate());
}

UaDateTimeClass* UaDateTimeClass::diff(UaDateTimeClass* first, UaDateTimeClass* second)
{
    auto* result = new UaDateTimeClass();
    // The result is a span held in a DateTime: times one second apart give 10000000 ticks. If
    // second is the earlier one, the count wraps to a very large number.
    if (first && second)
        result->d->setTicks(second->d->ticks() - first->d->ticks());
    return result;
}

qint64 UaDateTimeClass::steps100nsTo(const UaDateTimeClass* other) const
{
    // The cast brings back the sign of a wrapped difference: from 30 to 10 ticks gives -20.
    return static_cast<qint64>(other->d->ticks() - d->ticks());
}

qint32 UaDateTimeClass::unitsTo(const UaDateTimeClass* other, qint64 unit) const
{
    if (!other)
        return 0;
    // The division is signed and truncates towards zero, so -15000 ticks are -1 millisecond. The
    // casts then keep the low 32 bits: 50 days are 4320000000 milliseconds and come out as
    // 25032704.
    return static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(steps100nsTo(other) / unit)));
}

void UaDateTimeClass::registerObjectType(QScriptEngine* engine)
{
    registerScriptType(engine, "UaDateTime", &construct,
                       {{"fromString", &scriptFromString}, {"utcNow", &scriptUtcNow}, {"diff", &scriptDiff}});
}

QScriptValue UaDateTimeClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    // Without arguments this is an undefined value, which matches neither branch; like anything
    // that is neither a string nor a UaDateTime, it ends at the null date.
    const QScriptValue argument = context->argument(0);
    if (argument.isString())
        return newScriptObject(engine, fromString(argument.toString()));
    if (const UaDateTimeClass* other = handleOf(argument))
        return newScriptObject(engine, new UaDateTimeClass(*other));
    return newScriptObject(engine, new UaDateTimeClass());
}
