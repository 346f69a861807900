/*
 * Builds UaByteString handles for scripts. The script constructor gives a null value, while the
 * two fill functions share one template that creates a handle, runs the chosen payload setter on
 * it and wraps it as a script object. Ranges and appends pass to the payload, which holds the
 * bytes.
 */
#include "uabytestringclass.h"

#include <QScriptContext>

namespace
{
// fromStringData and fromHexString: one string argument, else undefined.
template <bool (UaByteStringPrivate::*fill)(const QString&)>
QScriptValue scriptFill(QScriptContext* context, QScriptEngine* engine)
{
    if (context->argumentCount() != 1 || !context->argument(0).isString())
        return engine->undefinedValue();
    // The handle starts with a null value and is returned whatever the setter makes of the text,
    // so fromHexString("0x4") gives a null ByteString, not undefined.
    auto* handle = new UaByteStringClass();
    (static_cast<UaByteStringPrivate*>(*handle)->*fill)(context->argument(0).toString());
    return uaNewScriptObject(engine, handle);
}
} // namespace

UaByteStringClass* UaByteStringClass::getRange(uint startIndex, uint endIndex) const
{
    return new UaByteStringClass(d->getRange(startIndex, endIndex));
}

void UaByteStringClass::append(const UaByteStringClass* pOther)
{
    // A null argument leaves the value as it is.
    if (pOther)
        d->append(*static_cast<UaByteStringPrivate*>(*pOther));
}

void UaByteStringClass::registerObjectType(QScriptEngine* engine)
{
    registerScriptType(engine, "UaByteString", &construct,
                       {{"fromStringData", &scriptFill<&UaByteStringPrivate::setUtf8FromString>},
                        {"fromHexString", &scriptFill<&UaByteStringPrivate::setHexData>}});
}

QScriptValue UaByteStringClass::construct(QScriptContext*, QScriptEngine* engine)
{
    return newScriptObject(engine, new UaByteStringClass());
}
