/*
 * Creates the session state with none of its shared values null, and counts the references that
 * keep it alive.
 */
#include "uasessionprivate.h"

// The count starts at 0, so a creator must call addRef before release.
UaSessionPrivate::UaSessionPrivate(UaChannelPrivate* channel)
    : m_pChannel(channel ? channel : new UaChannelPrivate)
    , m_pAuthenticationToken(new UaNodeIdPrivate)
    , m_pSessionId(new UaNodeIdPrivate)
    , m_pServerNonce(new UaByteStringPrivate)
{
}

int UaSessionPrivate::addRef() const
{
    return m_ref.fetchAndAddOrdered(1) + 1;
}

int UaSessionPrivate::release() const
{
    const int left = m_ref.fetchAndAddOrdered(-1) - 1;
    if (left == 0)
        delete this;
    return left;
}
