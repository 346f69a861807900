#ifndef UAWRAPPER_H
#define UAWRAPPER_H

#include <QObject>
#include <QScriptContext>
#include <QScriptEngine>
#include <QScriptValue>

#include <initializer_list>
#include <utility>

#include "qvoserializeuaobject.h"
#include "uascriptsupport.h"

// A static script function set on a wrapper's constructor object
// ("fromString" and the like).
struct UaScriptFunction
{
    const char* name;
    QScriptEngine::FunctionSignature function;
};

// The converters of the meta-type "Handle*", and of its const spelling in
// which slots take their arguments: a handle handed to a script belongs to
// the engine; a value that holds no Handle raises the TypeError.
template <class Handle>
struct UaPointerConverters
{
    static QScriptValue toScript(QScriptEngine* engine, Handle* const& handle)
    {
        return uaNewScriptObject(engine, handle);
    }
    static void fromScript(const QScriptValue& value, Handle*& handle)
    {
        handle = qobject_cast<Handle*>(value.toQObject());
        if (!handle)
            uaThrowTypeError(value.engine());
    }
    static QScriptValue constToScript(QScriptEngine* engine, const Handle* const& handle)
    {
        return uaNewScriptObject(engine, const_cast<Handle*>(handle));
    }
    static void constFromScript(const QScriptValue& value, const Handle*& handle)
    {
        Handle* found = nullptr;
        fromScript(value, found);
        handle = found;
    }
    static void registerWith(QScriptEngine* engine)
    {
        qScriptRegisterMetaType<Handle*>(engine, &toScript, &fromScript);
        qScriptRegisterMetaType<const Handle*>(engine, &constToScript, &constFromScript);
    }
};

// Installs the global constructor scriptName: a meta-object value over
// construct (callable with or without "new"), with the static functions as
// its properties.
template <class Handle>
void uaInstallConstructor(QScriptEngine* engine,
                          const char* scriptName,
                          QScriptEngine::FunctionSignature construct,
                          std::initializer_list<UaScriptFunction> statics = {})
{
    QScriptValue constructor = engine->newQMetaObject(&Handle::staticMetaObject, engine->newFunction(construct));
    for (const UaScriptFunction& function : statics)
        constructor.setProperty(QLatin1String(function.name), engine->newFunction(function.function));
    engine->globalObject().setProperty(QLatin1String(scriptName), constructor);
}

// The script constructor of most types: a copy of a wrapper of the same type,
// else the default value.
template <class Handle>
QScriptValue uaConstructCopyOrDefault(QScriptContext* context, QScriptEngine* engine)
{
    const Handle* other = qobject_cast<const Handle*>(context->argument(0).toQObject());
    return uaNewScriptObject(engine, other ? new Handle(*other) : new Handle());
}

// The script-visible handle of a wrapper type: a QObject holding one
// reference on a shared payload. Handle is the thin Q_OBJECT class deriving
// from this template (it declares the slots and properties); the payload
// carries the value, its conversions and its persistence.
//
// Sharing and copying: the payload constructor and flatCopy share, the copy
// constructor and operator= copy deeply (the copy is made before the old
// payload is released, so self-assignment keeps the value).
template <class Handle, class Payload>
class UaWrapper : public QObject, public QvoSerializeUaObject
{
public:
    using Private = Payload;

    UaWrapper() { take(new Payload); }
    explicit UaWrapper(const Payload* payload) { take(payload); }
    UaWrapper(const UaWrapper& other)
        : QObject()
        , QvoSerializeUaObject()
    {
        take(new Payload(*other.d));
    }
    ~UaWrapper() override { d->release(); }

    UaWrapper& operator=(const UaWrapper& other)
    {
        repoint(new Payload(*other.d));
        return *this;
    }

    // dst shares src's payload.
    static void flatCopy(Handle& dst, const Handle& src)
    {
        if (dst.d != src.d)
            dst.repoint(src.d);
    }

    operator Payload*() const { return d; }

    bool operator==(const Handle& other) const { return d == other.d || (d && other.d && *d == *other.d); }
    bool operator!=(const Handle& other) const { return !(*this == other); }

    template <class CValue>
    auto copyTo(CValue& target) const -> decltype(std::declval<const Payload&>().copyTo(target))
    {
        return d->copyTo(target);
    }
    template <class CValue>
    auto attach(CValue& source) -> decltype(std::declval<Payload&>().attach(source))
    {
        return d->attach(source);
    }

    bool load(QDataStream& stream, int version) override { return d->load(stream, version); }
    bool save(QDataStream& stream) const override { return d->save(stream); }

    static QScriptValue pointerToScriptValue(QScriptEngine* engine, Handle* const& handle)
    {
        return UaPointerConverters<Handle>::toScript(engine, handle);
    }
    static void pointerFromScriptValue(const QScriptValue& value, Handle*& handle)
    {
        UaPointerConverters<Handle>::fromScript(value, handle);
    }

    // Types that read other arguments hide it with their own.
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine)
    {
        return uaConstructCopyOrDefault<Handle>(context, engine);
    }

protected:
    // Installs the global constructor scriptName (a meta-object value over
    // construct, with the static functions as its properties) and the
    // pointer converters.
    static void registerScriptType(QScriptEngine* engine,
                                   const char* scriptName,
                                   QScriptEngine::FunctionSignature construct,
                                   std::initializer_list<UaScriptFunction> statics = {})
    {
        uaInstallConstructor<Handle>(engine, scriptName, construct, statics);
        UaPointerConverters<Handle>::registerWith(engine);
    }

    // A script constructor's result: the new handle, owned by the engine.
    static QScriptValue newScriptObject(QScriptEngine* engine, Handle* handle)
    {
        return uaNewScriptObject(engine, handle);
    }

    // The argument's handle when it is one of this type, else null (no error).
    static Handle* handleOf(const QScriptValue& value) { return qobject_cast<Handle*>(value.toQObject()); }

    // Takes the new payload before letting go of the old one.
    void repoint(const Payload* payload)
    {
        Payload* old = d;
        take(payload);
        old->release();
    }

    Payload* d = nullptr;

private:
    void take(const Payload* payload)
    {
        payload->addRef();
        d = const_cast<Payload*>(payload);
    }
};

// The meta-types every wrapper declares besides the automatic "Handle*": the
// const spelling its slots take and the bare payload pointer that views of
// nested values (the details tree) hold without a reference.
#define UA_DECLARE_WRAPPER_METATYPES(Handle, Payload) \
    Q_DECLARE_METATYPE(const Handle*)                 \
    Q_DECLARE_METATYPE(Payload*)

#endif // UAWRAPPER_H
