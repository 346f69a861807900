#include "uasharedpayload.h"

namespace
{
QAtomicInt s_liveCount{0};
}

UaSharedPayload::UaSharedPayload()
{
    s_liveCount.ref();
}

UaSharedPayload::UaSharedPayload(const UaSharedPayload&)
{
    s_liveCount.ref();
}

UaSharedPayload::~UaSharedPayload()
{
    s_liveCount.deref();
}

int UaSharedPayload::addRef() const
{
    return m_ref.fetchAndAddOrdered(1) + 1;
}

int UaSharedPayload::release() const
{
    const int count = m_ref.fetchAndAddOrdered(-1) - 1;
    if (count == 0)
        delete this;
    return count;
}

int UaSharedPayload::liveCount()
{
    return s_liveCount.loadAcquire();
}
