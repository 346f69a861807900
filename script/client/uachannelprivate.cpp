/*
 * Opens and closes one stack channel from stored settings and notes when the stack loses it.
 * connect2 creates the channel, copies certificates and settings into stack records, takes a place
 * in the live set and only then connects; a failure on the way frees what was taken. Events arrive
 * through UaChannel_ConnectionStateChanged, which checks the live set before using the state.
 * m_bConnected means a connect succeeded and still needs a disconnect, while m_lost means the
 * stack has reported the connection gone.
 */
#include "uachannelprivate.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include "opcua_config.h"
#include "opcua_pki.h"
#include "opcua_statuscodes.h"
#include "qvoapplicationinterface.h"
#include "uabytestringprivate.h"
#include "uachannelsecuritytokenclass.h"
#include "uachannelsecuritytokenprivate.h"
#include "uaclientsupport.h"
#include "uapkistoretype.h"
#include "uatransportprofile.h"

namespace
{
// The channel states that hold a stack channel. The connection-state
// callback reads the set on network threads while connects and
// disconnects change it, so every access is under the one lock.
QMutex& liveChannelsLock()
{
    // Created on first use, and by the language only once even if two threads arrive together.
    static QMutex lock;
    return lock;
}

QSet<const UaChannelPrivate*>& liveChannels()
{
    static QSet<const UaChannelPrivate*> channels;
    return channels;
}

void setLive(const UaChannelPrivate* state, bool live)
{
    QMutexLocker lock(&liveChannelsLock());
    if (live)
        liveChannels().insert(state);
    else
        liveChannels().remove(state);
}

// Makes the state live unless the scripts hold the connection limit's
// channels already: the stack's timers and sockets are sized for that many.
bool takeLivePlace(const UaChannelPrivate* state)
{
    QMutexLocker lock(&liveChannelsLock());
    // Count and insert share one lock, so two connects cannot both take the last place: with one
    // left, the first gets it and the second finds the set full.
    if (liveChannels().size() >= int(OPCUA_TCPLISTENER_MAX_CONNECTIONS))
        return false;
    liveChannels().insert(state);
    return true;
}

// A NUL-terminated copy in the stack's allocator, which the configuration's
// clear frees.
OpcUa_StringA stackText(const QByteArray& text)
{
    // One byte more for the terminator, which constData provides: "abc" takes 4 bytes.
    const OpcUa_UInt32 size = static_cast<OpcUa_UInt32>(text.size()) + 1;
    OpcUa_StringA copy = static_cast<OpcUa_StringA>(OpcUa_Memory_Alloc(size));
    if (copy)
        OpcUa_Memory_MemCpy(copy, size, text.constData(), size);
    return copy;
}

// RAII for what a connect hands the stack only for the call.
struct ConnectArguments
{
    OpcUa_CertificateStoreConfiguration pki;
    OpcUa_String policy;
    // Both records are initialized at once, so the destructor can clear them whichever way
    // connect2 returns.
    ConnectArguments()
    {
        OpcUa_CertificateStoreConfiguration_Initialize(&pki);
        OpcUa_String_Initialize(&policy);
    }
    ~ConnectArguments()
    {
        OpcUa_String_Clear(&policy);
        OpcUa_CertificateStoreConfiguration_Clear(&pki);
    }
};
} // namespace

UaChannelPrivate::UaChannelPrivate()
    : m_pClientCertificate(new UaByteStringPrivate)
    , m_pClientPrivateKey(new UaByteStringPrivate)
    , m_pServerCertificate(new UaByteStringPrivate)
{
    // Makes the records valid and empty, since connect2 clears them before its first copy.
    OpcUa_ByteString_Initialize(&m_stackClientCertificate);
    OpcUa_ByteString_Initialize(&m_stackClientPrivateKey);
    OpcUa_ByteString_Initialize(&m_stackServerCertificate);
}

UaChannelPrivate::~UaChannelPrivate()
{
    // The stack holds this object's address as callback data, so the channel has to be closed
    // before the memory goes.
    if (m_bConnected)
        disconnect();
}

int UaChannelPrivate::addRef() const
{
    return m_ref.fetchAndAddOrdered(1) + 1;
}

int UaChannelPrivate::release() const
{
    // Uses the count from this decrement, so only one of several releasing threads sees 0 and
    // deletes.
    const int left = m_ref.fetchAndAddOrdered(-1) - 1;
    if (left == 0)
        delete this;
    return left;
}

// Compares the address without following it, so the pointer may belong to a state that is already
// gone.
bool UaChannelPrivate::isLive(const UaChannelPrivate* state)
{
    QMutexLocker lock(&liveChannelsLock());
    return liveChannels().contains(state);
}

QString UaChannelPrivate::toString() const
{
    // The channel handle prints as a decimal number, 0 while there is none.
    return QStringLiteral("Url=%1, Channel=%2")
        .arg(m_sServerUrl)
        .arg(static_cast<qint64>(reinterpret_cast<qintptr>(m_hChannel)));
}

quint32 UaChannelPrivate::connect(const QString& url)
{
    return connect2(url, nullptr);
}

// Gives the status of the step that failed, or that of the connect. A state that is still
// connected is refused and keeps its channel and URL.
quint32 UaChannelPrivate::connect2(const QString& url, UaChannelSecurityTokenClass* pSecurityToken)
{
    if (isConnected())
        return OpcUa_BadInvalidState;
    // Marked connected yet no longer up: the old channel must be closed first, or the create below
    // would overwrite its handle and leave it undeleted.
    if (m_bConnected)
        disconnect();
    OpcUa_StatusCode status = OpcUa_Channel_Create(&m_hChannel, OpcUa_Channel_SerializerType_Binary);
    if (OpcUa_IsBad(status))
        return status;
    if (!url.isEmpty())
        m_sServerUrl = url;
    else if (m_sServerUrl.isEmpty())
    {
        qvoLog(Error, QStringLiteral("No URL specified."), QStringLiteral("UaChannelPrivate::connect()"));
        // The channel was already created above, so this early return has to delete it.
        OpcUa_Channel_Delete(&m_hChannel);
        return OpcUa_BadInvalidArgument;
    }

    // Frees the policy and PKI texts on each return below. The certificate copies are members
    // instead and stay until the channel is closed.
    ConnectArguments arguments;
    clearStackCertificates();
    m_pClientCertificate->copyTo(m_stackClientCertificate);
    m_pClientPrivateKey->copyTo(m_stackClientPrivateKey);
    m_pServerCertificate->copyTo(m_stackServerCertificate);
    // The UTF-8 bytes are a temporary that ends with this statement, so the policy needs a copy of
    // its own.
    OpcUa_String_AttachCopy(&arguments.policy,
                            UaSecurityPolicy::policyToString(m_iRequestedSecurityPolicyUri).toUtf8().constData());
    arguments.pki.strPkiType = stackText(uaPkiStoreTypeName(m_iPkiType).toUtf8());
    arguments.pki.strRevokedCertificateListLocation = stackText(m_sCertificateRevocationListLocation.toUtf8());
    arguments.pki.strTrustedCertificateListLocation = stackText(m_sCertificateTrustListLocation.toUtf8());

    // The place is taken before connecting, because events can arrive while the connect is still
    // running and are ignored for a state outside the set.
    if (!takeLivePlace(this)) {
        qvoLog(Error,
               QStringLiteral("Channels are at the connection limit (%1): %2 not opened")
                   .arg(OPCUA_TCPLISTENER_MAX_CONNECTIONS)
                   .arg(m_sServerUrl),
               QStringLiteral("UaChannelPrivate::connect()"));
        clearStackCertificates();
        OpcUa_Channel_Delete(&m_hChannel);
        return OpcUa_BadTcpNotEnoughResources;
    }
    const QByteArray serverUrl = m_sServerUrl.toUtf8();
    const char* profile = uaTransportProfileOf(serverUrl);
    OpcUa_Channel_SecurityToken* pToken = nullptr;
    // Cleared before the connect, so that a loss right after it counts; a
    // connect that fails leaves a lost channel lost.
    const int lost = m_lost.fetchAndStoreOrdered(0);
    status = OpcUa_Channel_Connect(m_hChannel,
                                   serverUrl.constData(),
                                   profile,
                                   &UaChannel_ConnectionStateChanged,
                                   this,
                                   &m_stackClientCertificate,
                                   &m_stackClientPrivateKey,
                                   &m_stackServerCertificate,
                                   &arguments.pki,
                                   &arguments.policy,
                                   static_cast<OpcUa_UInt32>(m_iRequestedLifetime),
                                   static_cast<OpcUa_MessageSecurityMode>(m_iMessageSecurityMode),
                                   &pToken,
                                   m_uNetworkTimeout);
    if (!uaIsGood(status))
    {
        // Puts back the flag taken above: a 1 becomes 1 again, and a 0 also wipes a loss reported
        // during the failed attempt.
        m_lost.storeRelease(lost);
        // Left before the channel is deleted, so that an event raised by the deletion finds no
        // live state.
        setLive(this, false);
        clearStackCertificates();
        OpcUa_Channel_Delete(&m_hChannel);
        return status;
    }
    m_bConnected = true;
    // The kind is tested before TcpToken is read, as that field is meaningful only for a UaTcp
    // token.
    if (pSecurityToken && pToken && pToken->eTokenType == OpcUa_Channel_SecurityTokenType_UaTcp &&
        pToken->Token.TcpToken)
    {
        // The stack's record stays as it is: the payload takes a copy.
        OpcUa_ChannelSecurityToken copy = *pToken->Token.TcpToken;
        static_cast<UaChannelSecurityTokenPrivate*>(*pSecurityToken)->attach(copy);
    }
    return status;
}

quint32 UaChannelPrivate::disconnect()
{
    if (!m_bConnected)
        return OpcUa_BadInvalidState;
    OpcUa_StatusCode status = OpcUa_Good;
    if (m_hChannel)
    {
        // A bad status here is returned but does not stop the cleanup, so the state can connect
        // again afterwards.
        status = OpcUa_Channel_Disconnect(m_hChannel);
        OpcUa_Channel_Delete(&m_hChannel);
        setLive(this, false);
    }
    // Done after the channel is deleted, because the connect gave the stack pointers to these
    // records.
    clearStackCertificates();
    m_bConnected = false;
    return status;
}

void UaChannelPrivate::setConnectionState(eOpcUa_Channel_Event event)
{
    // Only the flag is set, since this runs inside a stack callback; closing the lost channel is
    // left to the next connect2, disconnect or the destructor. Other events leave the flag alone.
    if (event == eOpcUa_Channel_Event_Disconnected)
        m_lost.storeRelease(1);
}

void UaChannelPrivate::clearStackCertificates()
{
    // Clearing leaves a record empty, so a second call, as in a connect2 after a disconnect, frees
    // nothing twice.
    OpcUa_ByteString_Clear(&m_stackClientCertificate);
    OpcUa_ByteString_Clear(&m_stackClientPrivateKey);
    OpcUa_ByteString_Clear(&m_stackServerCertificate);
}

OpcUa_StatusCode UaChannel_ConnectionStateChanged(OpcUa_Channel hChannel,
                                                  OpcUa_Void* pCallbackData,
                                                  eOpcUa_Channel_Event eEvent,
                                                  OpcUa_StatusCode uStatus,
                                                  OpcUa_Channel_SecurityToken* pSecurityToken)
{
    Q_UNUSED(hChannel);
    Q_UNUSED(uStatus);
    Q_UNUSED(pSecurityToken);
    UaChannelPrivate* state = static_cast<UaChannelPrivate*>(pCallbackData);
    // The state is looked up by address before it is followed, because an event may arrive after
    // it has left the set.
    if (state && UaChannelPrivate::isLive(state))
        state->setConnectionState(eEvent);
    // A server certificate to validate is left to the channel's own checks.
    return eEvent == eOpcUa_Channel_Event_VerifyCertificate ? OpcUa_BadContinue : OpcUa_Good;
}
