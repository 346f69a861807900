#ifndef UASESSIONPRIVATE_H
#define UASESSIONPRIVATE_H

#include <QAtomicInteger>

#include "uabytestringprivate.h"
#include "uachannelprivate.h"
#include "uanodeidprivate.h"
#include "uaclientsupport.h"

// The state of a script session, shared by every UaSession handle made from
// one another: the channel it sends on, what the server returned when the
// session was created, and the sequence of RequestHandles. The shared
// values (channel, token, id, nonce) are held by one reference each; a
// setter takes the new reference before it lets go of the old one.
class UaSessionPrivate
{
public:
    // A new, unconnected channel of its own, or the given channel's state.
    explicit UaSessionPrivate(UaChannelPrivate* channel = nullptr);
    UaSessionPrivate(const UaSessionPrivate&) = delete;
    UaSessionPrivate& operator=(const UaSessionPrivate&) = delete;

    int addRef() const;
    int release() const;

    UaChannelPrivate* channel() const { return m_pChannel.get(); }
    void setChannel(UaChannelPrivate* channel) { uaShareIfSet(m_pChannel, channel); }
    UaNodeIdPrivate* authenticationToken() const { return m_pAuthenticationToken.get(); }
    void setAuthenticationToken(UaNodeIdPrivate* token) { uaShareIfSet(m_pAuthenticationToken, token); }
    UaNodeIdPrivate* sessionId() const { return m_pSessionId.get(); }
    void setSessionId(UaNodeIdPrivate* id) { uaShareIfSet(m_pSessionId, id); }
    UaByteStringPrivate* serverNonce() const { return m_pServerNonce.get(); }
    void setServerNonce(UaByteStringPrivate* nonce) { uaShareIfSet(m_pServerNonce, nonce); }

    // The next RequestHandle: 1 for the first header, wrapping after 2^32 - 1.
    quint32 nextRequestHandle() { return m_uRequestHandle.fetchAndAddOrdered(1) + 1; }

    quint32 m_uDefaultTimeoutHint = 0;
    double m_dSessionTimeout = 0;

private:
    ~UaSessionPrivate() = default;

    mutable QAtomicInt m_ref{0};
    UaRef<UaChannelPrivate> m_pChannel;
    QAtomicInteger<quint32> m_uRequestHandle{0};
    UaRef<UaNodeIdPrivate> m_pAuthenticationToken;
    UaRef<UaNodeIdPrivate> m_pSessionId;
    UaRef<UaByteStringPrivate> m_pServerNonce;
};

#endif // UASESSIONPRIVATE_H
