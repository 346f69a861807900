#ifndef UASHAREDPAYLOAD_H
#define UASHAREDPAYLOAD_H

#include <QAtomicInt>

// The reference count of a wrapper payload. Handles, array elements and
// enclosing payloads each hold one reference; the last release deletes the
// payload through its virtual destructor, unless the stack has stopped (its
// allocator is gone, so the payload is left for the process's end). Copies
// of a payload start with no reference of their own.
class UaSharedPayload
{
public:
    int addRef() const;
    int release() const;
    int refCount() const { return m_ref.loadAcquire(); }

    // Payloads alive in the process, so that tests can see a lost or an extra
    // reference.
    static int liveCount();

protected:
    UaSharedPayload();
    UaSharedPayload(const UaSharedPayload&);
    UaSharedPayload& operator=(const UaSharedPayload&) { return *this; }
    virtual ~UaSharedPayload();

private:
    mutable QAtomicInt m_ref{0};
};

#endif // UASHAREDPAYLOAD_H
