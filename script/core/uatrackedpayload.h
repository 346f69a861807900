#ifndef UATRACKEDPAYLOAD_H
#define UATRACKEDPAYLOAD_H

#include <QSet>

#include "uasharedpayload.h"

// The reference count of a payload that knows the handles sharing it (the
// Variant and the ExtensionObject): a handle enters the set with its
// reference and leaves it with its release, so that a change made through
// one handle can be told to all (notifyWrappers()). Holders without a handle
// (enclosing payloads, arrays) pass none. A copy's set starts empty.
template <class Handle>
class UaTrackedPayload : public UaSharedPayload
{
public:
    int addRef(Handle* handle = nullptr) const
    {
        if (handle)
            m_wrappers.insert(handle);
        return UaSharedPayload::addRef();
    }
    int release(Handle* handle = nullptr) const
    {
        if (handle)
            m_wrappers.remove(handle);
        return UaSharedPayload::release();
    }
    const QSet<Handle*>& wrappers() const { return m_wrappers; }

    // Every handle of the payload rebuilds its dynamic properties; a copy of
    // the set guards the walk.
    void notifyWrappers() const
    {
        const QSet<Handle*> handles = m_wrappers;
        for (Handle* handle : handles)
            handle->privateDataTypeChanged();
    }

protected:
    UaTrackedPayload() = default;
    UaTrackedPayload(const UaTrackedPayload& other)
        : UaSharedPayload(other)
    {
    }
    UaTrackedPayload& operator=(const UaTrackedPayload&) = delete;

private:
    mutable QSet<Handle*> m_wrappers;
};

#endif // UATRACKEDPAYLOAD_H
