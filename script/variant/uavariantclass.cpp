#include "uavariantclass.h"

#include <QScriptContext>
#include <QScriptEngine>

#include "uawrapper.h"

UaVariantClass::UaVariantClass()
    : d(new UaVariantPrivate())
{
    d->addRef(this);
}

UaVariantClass::UaVariantClass(const UaVariantPrivate* payload)
    : d(const_cast<UaVariantPrivate*>(payload))
{
    d->addRef(this);
}

UaVariantClass::UaVariantClass(const UaVariantClass& other)
    : QObject()
    , QvoSerializeUaObject()
    , d(new UaVariantPrivate(*other.d))
{
    d->addRef(this);
}

UaVariantClass::~UaVariantClass()
{
    d->release(this);
}

UaVariantClass& UaVariantClass::operator=(const UaVariantClass& other)
{
    repoint(new UaVariantPrivate(*other.d));
    return *this;
}

int UaVariantClass::flatCopy(UaVariantClass& dst, const UaVariantClass& src)
{
    if (dst.d != src.d)
        dst.repoint(src.d);
    return dst.d->refCount();
}

void UaVariantClass::repoint(UaVariantPrivate* payload)
{
    // The new reference first: the old payload may be the one copied from.
    payload->addRef(this);
    UaVariantPrivate* old = d;
    d = payload;
    old->release(this);
}

bool UaVariantClass::operator==(const UaVariantClass& other) const
{
    return d == other.d || *d == *other.d;
}

void UaVariantClass::clear()
{
    d->clear();
    for (const QByteArray& name : dynamicPropertyNames())
        setProperty(name.constData(), QVariant());
}

void UaVariantClass::registerObjectType(QScriptEngine* engine)
{
    uaInstallConstructor<UaVariantClass>(engine, "UaVariant", &construct);
    UaPointerConverters<UaVariantClass>::registerWith(engine);
}

QScriptValue UaVariantClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    return uaConstructCopyOrDefault<UaVariantClass>(context, engine);
}

QScriptValue UaVariantClass::pointerToScriptValue(QScriptEngine* engine, UaVariantClass* const& handle)
{
    return UaPointerConverters<UaVariantClass>::toScript(engine, handle);
}

void UaVariantClass::pointerFromScriptValue(const QScriptValue& value, UaVariantClass*& handle)
{
    UaPointerConverters<UaVariantClass>::fromScript(value, handle);
}
