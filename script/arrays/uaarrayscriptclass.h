#ifndef UAARRAYSCRIPTCLASS_H
#define UAARRAYSCRIPTCLASS_H

#include <QObject>
#include <QScriptClass>
#include <QScriptClassPropertyIterator>
#include <QScriptContext>
#include <QScriptEngine>
#include <QScriptString>
#include <QScriptValue>

#include "uaarraysupport.h"
#include "uascriptsupport.h"

// Walks the indexes of an array object, each under its decimal name, so that
// "for ... in" over an array yields its indexes.
template <class Handle>
class UaArrayPropertyIterator : public QScriptClassPropertyIterator
{
public:
    explicit UaArrayPropertyIterator(const QScriptValue& object)
        : QScriptClassPropertyIterator(object)
    {
    }

    bool hasNext() const override
    {
        const Handle* handle = arrayHandle();
        return handle && m_iPosition < handle->size();
    }
    void next() override { m_iLast = m_iPosition++; }
    bool hasPrevious() const override { return m_iPosition > 0; }
    void previous() override { m_iLast = --m_iPosition; }
    void toFront() override
    {
        m_iPosition = 0;
        m_iLast = -1;
    }
    void toBack() override
    {
        if (const Handle* handle = arrayHandle())
            m_iPosition = handle->size();
        m_iLast = -1;
    }
    QScriptString name() const override { return object().engine()->toStringHandle(QString::number(m_iLast)); }
    uint id() const override { return static_cast<uint>(m_iLast); }

private:
    const Handle* arrayHandle() const { return qobject_cast<const Handle*>(object().data().toQObject()); }

    int m_iPosition = 0;
    int m_iLast = -1;
};

// How scripts see one array type: the global constructor, "size" and
// "length", the element indexes with their range errors, the prototype
// with toString(), the iterator, and the converters of "Handle*" through
// which every property, argument and result of the array type passes.
// ScriptClass is the thin class deriving from this template; it calls
// install() from its constructor. Handle provides scriptName().
template <class ScriptClass, class Handle, class Prototype>
class UaArrayScriptClass : public QObject, public QScriptClass
{
public:
    using Payload = typename Handle::Private;

    // Creates the script class of one engine, which owns it.
    static QObject* create(QScriptEngine* engine) { return new ScriptClass(engine); }

    QScriptValue constructor() const { return m_constructor; }

    QScriptValue newInstance(int n) { return newInstance(new Handle(n)); }
    // The engine takes the handle over.
    QScriptValue newInstance(Handle* handle)
    {
        return engine()->newObject(this, engine()->newQObject(handle, QScriptEngine::ScriptOwnership));
    }

    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine)
    {
        ScriptClass* scriptClass = scriptClassOf(context->callee());
        if (!scriptClass)
            return engine->undefinedValue();
        const QScriptValue argument = context->argument(0);
        const int count = argument.isNumber() ? argument.toInt32() : -1;
        if (count > Payload::MaxCount)
            return context->throwError(QScriptContext::RangeError,
                                       uaArrayCreateTooLargeText(arrayName(), count, Payload::MaxCount));
        auto* handle = new Handle(count);
        if (count > 0 && static_cast<Payload*>(*handle)->rawCount() != count)
        {
            delete handle;
            return context->throwError(uaArrayNoMemoryText(arrayName(), count));
        }
        return scriptClass->newInstance(handle);
    }

    // A new array object around the handle, which the engine takes over; a
    // null handle gives an object without one. When a script has replaced
    // the global constructor the handle cannot be handed over: it is deleted
    // and the result is undefined (an invalid value would bring the engine
    // down where a property read hands it on).
    static QScriptValue pointerToScriptValue(QScriptEngine* engine, Handle* const& handle)
    {
        ScriptClass* scriptClass = scriptClassOf(engine->globalObject().property(arrayName()));
        if (!scriptClass)
        {
            delete handle;
            return engine->undefinedValue();
        }
        if (!handle)
            return engine->newObject(scriptClass, engine->nullValue());
        return scriptClass->newInstance(handle);
    }

    static void pointerFromScriptValue(const QScriptValue& value, Handle*& handle)
    {
        handle = qobject_cast<Handle*>(value.data().toQObject());
        if (!handle)
            uaThrowTypeError(value.engine());
    }

    QueryFlags queryProperty(const QScriptValue& object, const QScriptString& name, QueryFlags flags, uint* id) override
    {
        const bool sizeName = isSizeName(name);
        int index = 0;
        if (!sizeName)
        {
            bool ok = false;
            index = name.toString().toInt(&ok, 10);
            if (!ok)
                return QueryFlags();
            *id = static_cast<uint>(index);
        }
        const Payload* payload = payloadOf(object);
        if (!payload)
            return QueryFlags();
        // Reading past the end of an array that does not grow on reads is
        // left to the object: undefined.
        if (!sizeName && !Payload::Kind::ReadGrows && index >= payload->size())
            flags &= ~HandlesReadAccess;
        return flags;
    }

    QScriptValue property(const QScriptValue& object, const QScriptString& name, uint id) override
    {
        Payload* payload = payloadOf(object);
        if (!payload)
            return engine()->undefinedValue();
        if (isSizeName(name))
            return QScriptValue(engine(), payload->size());
        const int index = static_cast<int>(id);
        if (!reachIndex(*payload, index))
            return engine()->undefinedValue();
        return payload->scriptElement(engine(), index);
    }

    void setProperty(QScriptValue& object, const QScriptString& name, uint id, const QScriptValue& value) override
    {
        Payload* payload = payloadOf(object);
        if (!payload)
            return;
        if (isSizeName(name))
        {
            const qint32 size = value.toInt32();
            if (size < 0)
                throwRange(uaArraySizeNegativeText(arrayName(), size));
            else
                report(payload->tryResize(size, false), size, uaArraySizeGrowthText(arrayName(), size));
            return;
        }
        const int index = static_cast<int>(id);
        if (reachIndex(*payload, index))
            payload->setScriptElement(index, value);
    }

    QScriptValue::PropertyFlags propertyFlags(const QScriptValue&, const QScriptString& name, uint) override
    {
        if (isSizeName(name))
            return QScriptValue::Undeletable | QScriptValue::SkipInEnumeration;
        return QScriptValue::Undeletable;
    }

    QScriptClassPropertyIterator* newIterator(const QScriptValue& object) override
    {
        return new UaArrayPropertyIterator<Handle>(object);
    }

    QScriptValue prototype() const override { return m_prototype; }
    QString name() const override { return QLatin1String(Handle::scriptName()); }

protected:
    explicit UaArrayScriptClass(QScriptEngine* engine)
        : QObject(engine)
        , QScriptClass(engine)
    {
    }

    // Makes the constructor and the prototype, registers the converters and
    // sets the global constructor. Called by the thin class once it is made.
    void install()
    {
        QScriptEngine* engine = this->engine();
        m_size = engine->toStringHandle(QStringLiteral("size"));
        m_length = engine->toStringHandle(QStringLiteral("length"));
        m_constructor = engine->newFunction(&construct);
        // The engine owns the script class already; the data only points to it.
        m_constructor.setData(engine->newQObject(this));
        m_prototype = engine->newQObject(new Prototype(engine), QScriptEngine::QtOwnership,
                                         QScriptEngine::ExcludeSuperClassMethods
                                             | QScriptEngine::ExcludeSuperClassProperties
                                             | QScriptEngine::SkipMethodsInEnumeration);
        m_prototype.setPrototype(engine->globalObject().property(QStringLiteral("Object")).property(QStringLiteral("prototype")));
        qScriptRegisterMetaType<Handle*>(engine, &pointerToScriptValue, &pointerFromScriptValue);
        qScriptRegisterMetaType<const Handle*>(engine, &constPointerToScriptValue, &constPointerFromScriptValue);
        engine->globalObject().setProperty(arrayName(), m_constructor);
    }

private:
    static QString arrayName() { return QLatin1String(Handle::scriptName()); }

    // The script class behind a constructor function of this array type;
    // null for anything else (a global a script has replaced).
    static ScriptClass* scriptClassOf(const QScriptValue& constructor)
    {
        return dynamic_cast<ScriptClass*>(constructor.data().toQObject());
    }

    bool isSizeName(const QScriptString& name) const { return name == m_size || name == m_length; }

    // The payload behind an array object; a TypeError when there is none.
    static Payload* payloadOf(const QScriptValue& object)
    {
        Handle* handle = nullptr;
        pointerFromScriptValue(object, handle);
        return handle ? static_cast<Payload*>(*handle) : nullptr;
    }

    // An index a script may use: not negative, and within the array once it
    // has grown to hold it.
    bool reachIndex(Payload& payload, int index)
    {
        if (index < 0)
        {
            throwRange(uaArrayIndexNegativeText(arrayName(), index));
            return false;
        }
        if (index < payload.size())
            return true;
        const qint64 size = static_cast<qint64>(index) + 1;
        return report(payload.tryResize(size, false), size, uaArrayIndexGrowthText(arrayName(), index));
    }

    // Turns a refused resize into its script error; true when it was done.
    bool report(UaResize result, qint64 size, const QString& stepText)
    {
        switch (result)
        {
        case UaResize::Done:
            return true;
        case UaResize::StepTooBig:
            throwRange(stepText);
            break;
        case UaResize::Negative:
            throwRange(uaArraySizeNegativeText(arrayName(), size));
            break;
        case UaResize::TooLarge:
            throwRange(uaArrayTooLargeText(arrayName(), size, Payload::MaxCount));
            break;
        case UaResize::NoMemory:
            engine()->currentContext()->throwError(uaArrayNoMemoryText(arrayName(), size));
            break;
        }
        return false;
    }

    void throwRange(const QString& text) { engine()->currentContext()->throwError(QScriptContext::RangeError, text); }

    static QScriptValue constPointerToScriptValue(QScriptEngine* engine, const Handle* const& handle)
    {
        return pointerToScriptValue(engine, const_cast<Handle*>(handle));
    }
    static void constPointerFromScriptValue(const QScriptValue& value, const Handle*& handle)
    {
        Handle* found = nullptr;
        pointerFromScriptValue(value, found);
        handle = found;
    }

    QScriptString m_size;
    QScriptString m_length;
    QScriptValue m_constructor;
    QScriptValue m_prototype;
};

#endif // UAARRAYSCRIPTCLASS_H
