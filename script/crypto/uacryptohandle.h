#ifndef UACRYPTOHANDLE_H
#define UACRYPTOHANDLE_H

#include <QObject>
#include <QScriptEngine>
#include <QScriptValue>

#include "uaref.h"
#include "uawrapper.h"

// The handle of the crypto and PKI script classes: a QObject holding one
// reference on a shared payload. Unlike the value wrappers these classes
// hold live resources (a stack provider, a parsed certificate) and are not
// saved in traces, so the handle takes no part in persistence.
//
// The payload constructor shares; the copy constructor gives a new payload
// made by the payload's copy constructor.
template <class Handle, class Payload>
class UaCryptoHandle : public QObject
{
public:
    using Private = Payload;

    UaCryptoHandle()
        : d(new Payload)
    {
    }
    explicit UaCryptoHandle(const Payload* payload)
        : d(payload)
    {
    }
    UaCryptoHandle(const UaCryptoHandle& other)
        : QObject()
        , d(new Payload(*other.d))
    {
    }
    UaCryptoHandle& operator=(const UaCryptoHandle& other)
    {
        d.reset(new Payload(*other.d));
        return *this;
    }

    operator Payload*() const { return d.get(); }

protected:
    // The global constructor scriptName with the static functions as its
    // properties, the pointer meta-types and the value meta-type (a script
    // receives a copy of its own).
    static void registerScriptType(QScriptEngine* engine,
                                   const char* scriptName,
                                   QScriptEngine::FunctionSignature construct,
                                   std::initializer_list<UaScriptFunction> statics = {})
    {
        uaInstallConstructor<Handle>(engine, scriptName, construct, statics);
        UaPointerConverters<Handle>::registerWith(engine);
        qScriptRegisterMetaType<Handle>(engine, &valueToScript, &valueFromScript);
    }

    static Handle* handleOf(const QScriptValue& value) { return qobject_cast<Handle*>(value.toQObject()); }

    UaRef<Payload> d;

private:
    static QScriptValue valueToScript(QScriptEngine* engine, const Handle& value)
    {
        return uaNewScriptObject(engine, new Handle(value));
    }
    static void valueFromScript(const QScriptValue& value, Handle& out)
    {
        if (const Handle* handle = handleOf(value))
            out = *handle;
    }
};

#endif // UACRYPTOHANDLE_H
