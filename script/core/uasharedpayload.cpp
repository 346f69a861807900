#include "uasharedpayload.h"

#include "opcua_proxystub.h"

namespace
{
QAtomicInt s_liveCount{0};

thread_local int t_iWeightDepth = 0;
thread_local qint64 t_iWeightSteps = 0;

// Payloads free their blocks through the stack's allocator, which is reached
// through the platform layer's call table; the stack's stop takes the table
// away. The program stops the stack after the last thread that uses it, so
// the table is only read here, never while it changes.
bool stackAllocatorAvailable()
{
    return OpcUa_ProxyStub_g_PlatformLayerCalltable != OpcUa_Null;
}
} // namespace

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
    // A payload that outlives the stack (held by an object destroyed after
    // the stack runtime stopped, at the program's end) cannot free its
    // blocks any more: it stays in memory for the process's end, together
    // with what it holds, rather than calling through the missing table.
    if (count == 0 && stackAllocatorAvailable())
        delete this;
    return count;
}

int UaSharedPayload::liveCount()
{
    return s_liveCount.loadAcquire();
}

UaWeightWalk::UaWeightWalk()
{
    if (t_iWeightDepth++ == 0)
        t_iWeightSteps = 0;
    ++t_iWeightSteps;
}

UaWeightWalk::~UaWeightWalk()
{
    --t_iWeightDepth;
}

bool UaWeightWalk::stops() const
{
    return t_iWeightDepth > DepthLimit || t_iWeightSteps > StepLimit;
}
