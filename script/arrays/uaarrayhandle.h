#ifndef UAARRAYHANDLE_H
#define UAARRAYHANDLE_H

#include <QObject>

#include <type_traits>

#include "opcua_platformdefs.h"
#include "qvoserializeuaobject.h"

// The QObject part of an array handle: arrays of wrapped values and of
// strings take part in the persistence interface, the numeric arrays declare
// the same two operations on their own.
class UaArrayHandleStorable : public QObject
{
public:
    virtual bool load(QDataStream& stream, int version) = 0;
    virtual bool save(QDataStream& stream) const = 0;
};

class UaArrayHandleSerializable : public QObject, public QvoSerializeUaObject
{
};

// The handle of a script array: one reference on a shared array payload.
// Handle is the thin Q_OBJECT class deriving from this template (it declares
// the slots); Payload an instance of UaArrayPayload.
//
// The copy constructor, operator= and clone() make a new payload (for arrays
// of wrapped values its elements share the source's element payloads); the
// payload constructor and flatCopy share the whole array.
template <class Handle, class Payload>
class UaArrayHandle
    : public std::conditional_t<Payload::Serializable, UaArrayHandleSerializable, UaArrayHandleStorable>
{
public:
    using Private = Payload;
    using CValue = typename Payload::CValue;

    UaArrayHandle() { take(new Payload()); }
    explicit UaArrayHandle(int n) { take(new Payload(n)); }
    UaArrayHandle(int n, const CValue* src) { take(new Payload(n, src)); }
    explicit UaArrayHandle(const Payload* payload) { take(payload); }
    UaArrayHandle(const UaArrayHandle& other) { take(new Payload(*other.d)); }
    ~UaArrayHandle() override { d->release(); }

    UaArrayHandle& operator=(const UaArrayHandle& other)
    {
        Payload* old = d;
        take(new Payload(*other.d));
        old->release();
        return *this;
    }

    // dst shares src's payload.
    static void flatCopy(Handle& dst, const Handle& src)
    {
        if (dst.d == src.d)
            return;
        Payload* old = dst.d;
        dst.take(src.d);
        old->release();
    }

    operator Payload*() const { return d; }

    bool operator==(const Handle& other) const { return d == other.d || *d == *other.d; }
    bool operator!=(const Handle& other) const { return !(*this == other); }

    // Element i: a new handle sharing element i's payload (owned by the
    // caller), the value, or the string; null, 0 or a null string outside
    // the array.
    auto operator[](int i) const { return Payload::Kind::get(*d, i); }
    // Element i shares v's payload, takes the value or the string; outside
    // the array nothing happens.
    template <class Value>
    void replace(int i, const Value& value)
    {
        if (d->contains(i))
            Payload::Kind::replace(d->at(i), value);
    }

    OpcUa_StatusCode copyTo(CValue** out) const { return d->copyTo(out); }
    void attach(int& n, CValue*& src) { d->attach(n, src); }

    bool load(QDataStream& stream, int version) override { return d->load(stream, version); }
    bool save(QDataStream& stream) const override { return d->save(stream); }

protected:
    Payload* d = nullptr;

private:
    void take(const Payload* payload)
    {
        payload->addRef();
        d = const_cast<Payload*>(payload);
    }
};

#endif // UAARRAYHANDLE_H
