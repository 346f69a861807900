#ifndef UATRACKEDWRAPPER_H
#define UATRACKEDWRAPPER_H

#include <QList>
#include <QObject>
#include <QScriptValue>
#include <QVariant>

#include "qvoserializeuaobject.h"
#include "uawrapper.h"

// The handle of a payload that knows its handles (the Variant and the
// ExtensionObject). As with UaWrapper the payload is shared and a copy is
// deep, but every handle stands in its payload's set of handles while it
// holds it (Payload::addRef(handle) / release(handle)), so that a change made
// through one handle can be told to all; each handle shows the content as Qt
// dynamic properties, built by Handle::createDynamicProperty().
//
// Handle passes itself to the constructors, so that the payload's set never
// holds a pointer to a handle that is not yet, or no longer, one.
template <class Handle, class Payload>
class UaTrackedWrapper : public QObject, public QvoSerializeUaObject
{
public:
    using Private = Payload;

    ~UaTrackedWrapper() override { d->release(m_pSelf); }

    // dst shares src's payload; returns its reference count.
    static int flatCopy(Handle& dst, const Handle& src)
    {
        if (dst.d != src.d)
            dst.repoint(src.d);
        return dst.d->refCount();
    }

    operator Payload*() const { return d; }

    bool operator==(const Handle& other) const { return d == other.d || *d == *other.d; }
    bool operator!=(const Handle& other) const { return !(*this == other); }

    template <class CValue>
    auto copyTo(CValue& target) const -> decltype(std::declval<const Payload&>().copyTo(target))
    {
        return d->copyTo(target);
    }
    template <class CValue>
    void attach(CValue& source)
    {
        d->attach(source);
    }

    bool load(QDataStream& stream, int version) override { return d->load(stream, version); }
    bool save(QDataStream& stream) const override { return d->save(stream); }

    // Empties the payload and drops this handle's dynamic properties; the
    // other handles are not told.
    void clear()
    {
        d->clear();
        removeDynamicProperties();
    }

    // Drops every dynamic property and shows the current content.
    void privateDataTypeChanged()
    {
        removeDynamicProperties();
        m_pSelf->createDynamicProperty();
    }

    static QScriptValue pointerToScriptValue(QScriptEngine* engine, Handle* const& handle)
    {
        return UaPointerConverters<Handle>::toScript(engine, handle);
    }
    static void pointerFromScriptValue(const QScriptValue& value, Handle*& handle)
    {
        UaPointerConverters<Handle>::fromScript(value, handle);
    }

protected:
    // A new payload.
    explicit UaTrackedWrapper(Handle* self)
        : UaTrackedWrapper(self, new Payload())
    {
    }
    // Shares the payload.
    UaTrackedWrapper(Handle* self, const Payload* payload)
        : d(const_cast<Payload*>(payload))
        , m_pSelf(self)
    {
        d->addRef(m_pSelf);
    }
    UaTrackedWrapper(const UaTrackedWrapper&) = delete;
    UaTrackedWrapper& operator=(const UaTrackedWrapper&) = delete;

    // Takes the new payload before letting go of the old one (which may be
    // the one the new was copied from) and shows the new content: the old
    // properties named the old payload's values.
    void repoint(const Payload* payload)
    {
        payload->addRef(m_pSelf);
        Payload* old = d;
        d = const_cast<Payload*>(payload);
        old->release(m_pSelf);
        privateDataTypeChanged();
    }

    void removeDynamicProperties()
    {
        const QList<QByteArray> names = dynamicPropertyNames();
        for (const QByteArray& name : names)
            setProperty(name.constData(), QVariant());
    }

    Payload* d = nullptr;

private:
    Handle* m_pSelf = nullptr;
};

#endif // UATRACKEDWRAPPER_H
