#ifndef UACHANNELPRIVATE_H
#define UACHANNELPRIVATE_H

#include <QAtomicInt>
#include <QString>

#include "opcua_channel.h"
#include "uabytestringprivate.h"
#include "uaclientsupport.h"
#include "uapkitype.h"
#include "uasecuritypolicy.h"

class UaChannelSecurityTokenClass;

// The state of a script channel, shared by every UaChannel handle made from
// one another and by the sessions and discovery objects that use it. The
// properties are read at connect time only; the stack channel exists from
// the start of a connect until it fails or the channel is disconnected.
// One thread at a time uses a state; only the reference count and the mark
// of a lost connection, which a network thread sets, are atomic.
class UaChannelPrivate
{
public:
    UaChannelPrivate();
    UaChannelPrivate(const UaChannelPrivate&) = delete;
    UaChannelPrivate& operator=(const UaChannelPrivate&) = delete;

    int addRef() const;
    // Destroys the state with the last reference (disconnecting it first).
    int release() const;

    // Opens the channel; BadInvalidState when it is connected already. A
    // channel whose connection was lost gives its stack channel up first;
    // it stays lost until a connect succeeds.
    quint32 connect(const QString& url);
    // The same; on success also fills the token, when it is given and the
    // channel has a UA TCP secure channel token.
    quint32 connect2(const QString& url, UaChannelSecurityTokenClass* pSecurityToken);
    // Closes the channel; BadInvalidState when it is not connected. A
    // channel whose connection was lost gives its stack channel up too.
    quint32 disconnect();

    // "Url=%1, Channel=%2".
    QString toString() const;
    // A loss the stack channel reports ends IsConnected; it arrives on a
    // network thread.
    void setConnectionState(eOpcUa_Channel_Event event);

    OpcUa_Channel channel() const { return m_hChannel; }
    bool isConnected() const { return m_bConnected && !m_lost.loadAcquire(); }
    // Whether the connection went and no connect has succeeded since: calls
    // then fail with BadConnectionClosed, with or without a stack channel.
    bool isLost() const { return m_lost.loadAcquire(); }

    // The properties; the enumerations are held as numbers, so that any
    // value a script sets is kept.
    qint32 m_iPkiType = UaPkiType::OpenSSL;
    QString m_sServerUrl;
    QString m_sCertificateTrustListLocation;
    QString m_sCertificateRevocationListLocation;
    qint32 m_iRequestedSecurityPolicyUri = UaSecurityPolicy::None;
    qint32 m_iRequestedLifetime = 0;
    qint32 m_iMessageSecurityMode = 1;
    quint32 m_uNetworkTimeout = 0xFFFFFFFFu;

    UaByteStringPrivate* clientCertificate() const { return m_pClientCertificate.get(); }
    UaByteStringPrivate* clientPrivateKey() const { return m_pClientPrivateKey.get(); }
    UaByteStringPrivate* serverCertificate() const { return m_pServerCertificate.get(); }
    // The state shares the value from now on; null changes nothing.
    void setClientCertificate(UaByteStringPrivate* value) { uaShareIfSet(m_pClientCertificate, value); }
    void setClientPrivateKey(UaByteStringPrivate* value) { uaShareIfSet(m_pClientPrivateKey, value); }
    void setServerCertificate(UaByteStringPrivate* value) { uaShareIfSet(m_pServerCertificate, value); }

    // Whether the state is one of the live channel states that hold a stack
    // channel; the connection-state callback asks before it touches one.
    static bool isLive(const UaChannelPrivate* state);

private:
    ~UaChannelPrivate();
    void clearStackCertificates();

    mutable QAtomicInt m_ref{0};
    OpcUa_Channel m_hChannel = nullptr;
    UaRef<UaByteStringPrivate> m_pClientCertificate;
    UaRef<UaByteStringPrivate> m_pClientPrivateKey;
    UaRef<UaByteStringPrivate> m_pServerCertificate;
    // The copies the stack reads while the channel is connected.
    OpcUa_ByteString m_stackClientCertificate;
    OpcUa_ByteString m_stackClientPrivateKey;
    OpcUa_ByteString m_stackServerCertificate;
    // A stack channel is held from connect to disconnect; lost, it is
    // still held but no longer connected, and the mark outlasts it until a
    // connect succeeds.
    bool m_bConnected = false;
    QAtomicInt m_lost{0};
};

// The connection-state callback of every script channel; the callback data
// is the channel state.
OpcUa_StatusCode UaChannel_ConnectionStateChanged(OpcUa_Channel hChannel,
                                                  OpcUa_Void* pCallbackData,
                                                  eOpcUa_Channel_Event eEvent,
                                                  OpcUa_StatusCode uStatus,
                                                  OpcUa_Channel_SecurityToken* pSecurityToken);

#endif // UACHANNELPRIVATE_H
