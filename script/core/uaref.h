#ifndef UAREF_H
#define UAREF_H

#include <utility>

// One reference on a payload held by an enclosing payload (a nested field),
// without a handle. A new reference is always taken before the old one is
// released, so that re-pointing at the payload already held keeps it alive.
template <class Payload>
class UaRef
{
public:
    UaRef() = default;
    explicit UaRef(const Payload* payload) { reset(payload); }
    UaRef(const UaRef& other) { reset(other.m_pPayload); }
    UaRef& operator=(const UaRef& other)
    {
        reset(other.m_pPayload);
        return *this;
    }
    ~UaRef() { reset(nullptr); }

    void reset(const Payload* payload)
    {
        if (payload)
            payload->addRef();
        Payload* old = std::exchange(m_pPayload, const_cast<Payload*>(payload));
        if (old)
            old->release();
    }

    // Hands the reference over to the caller.
    Payload* take() { return std::exchange(m_pPayload, nullptr); }

    Payload* get() const { return m_pPayload; }
    Payload* operator->() const { return m_pPayload; }
    Payload& operator*() const { return *m_pPayload; }
    explicit operator bool() const { return m_pPayload != nullptr; }

private:
    Payload* m_pPayload = nullptr;
};

#endif // UAREF_H
