#ifndef UASHAREDPAYLOAD_H
#define UASHAREDPAYLOAD_H

#include <QAtomicInt>
#include <QString>
#include <QtGlobal>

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

// One step into a payload that holds others, for the duration of its weight
// walk: a walk that nests too deep (a value a script made to hold itself) or
// has stepped into very many payloads (values shared many times over) stops
// descending, and the payloads left count only their own size. The
// outermost step starts the count.
class UaWeightWalk
{
public:
    static constexpr int DepthLimit = 100;
    static constexpr qint64 StepLimit = qint64(1) << 20;
    UaWeightWalk();
    ~UaWeightWalk();
    UaWeightWalk(const UaWeightWalk&) = delete;
    UaWeightWalk& operator=(const UaWeightWalk&) = delete;
    bool stops() const;
};

// A text's block: its header and UTF-16 characters.
inline qint64 uaTextWeight(const QString& text)
{
    return text.isNull() ? 0 : qint64(sizeof(QArrayData)) + 2 * qint64(text.capacity() + 1);
}

// Roughly the heap a payload holds, for the script engine's collector, which
// sees only the small object of each handle: the payload's own weight()
// where it has one (values that hold others count what they hold, walking
// in as far as a UaWeightWalk lets them), else its size.
template <class P>
auto uaPayloadWeight(const P& payload, int) -> decltype(qint64(payload.weight()))
{
    return payload.weight();
}
template <class P>
qint64 uaPayloadWeight(const P&, long)
{
    return qint64(sizeof(P));
}
template <class P>
qint64 uaPayloadWeight(const P& payload)
{
    return uaPayloadWeight(payload, 0);
}

#endif // UASHAREDPAYLOAD_H
