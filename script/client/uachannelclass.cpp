/*
 * Exposes a reference-counted channel state to scripts and native callers. A handle holds one
 * reference on the state d; copying or assigning handles shares that state and never duplicates
 * its settings. The setters store values that the next connect reads, while connect, connect2 and
 * disconnect run on the state and have their numeric status wrapped for scripts.
 */
#include "uachannelclass.h"

#include <QScriptContext>
#include <QScriptEngine>

#include "uabytestringclass.h"
#include "uachannelprivate.h"
#include "uachannelsecuritytokenclass.h"
#include "uaprojectpath.h"
#include "uascriptsupport.h"

UaChannelClass::UaChannelClass()
    : UaChannelClass(new UaChannelPrivate)
{
}

// Only the state is shared: the QObject base starts fresh, without the other's parent or signal
// connections.
UaChannelClass::UaChannelClass(const UaChannelClass& other)
    : UaChannelClass(other.d)
{
}

// The state must not be null, as it is referenced at once. The const is dropped because the
// handle's setters write to it.
UaChannelClass::UaChannelClass(const UaChannelPrivate* state)
    : d(const_cast<UaChannelPrivate*>(state))
{
    d->addRef();
}

UaChannelClass::~UaChannelClass()
{
    // If this was the last reference, the state is deleted and its destructor closes an open
    // connection.
    d->release();
}

UaChannelClass& UaChannelClass::operator=(const UaChannelClass& other)
{
    UaChannelPrivate* old = d;
    d = other.d;
    // The new reference is taken before the old one is dropped. Assigning a sole handle to itself
    // counts 1, 2, 1; the other order would reach 0 and delete the state in use.
    d->addRef();
    old->release();
    return *this;
}

OpcUa_Channel UaChannelClass::getChannel() const
{
    return d->channel();
}

bool UaChannelClass::getConnectionState() const
{
    return d->isConnected();
}

UaPkiType::PkiType UaChannelClass::getPkiType() const
{
    return static_cast<UaPkiType::PkiType>(d->m_iPkiType);
}

void UaChannelClass::setPkiType(int pkiType)
{
    d->m_iPkiType = pkiType;
}

UaByteStringClass* UaChannelClass::getClientCertificate() const
{
    return new UaByteStringClass(d->clientCertificate());
}

UaByteStringClass* UaChannelClass::getClientPrivateKey() const
{
    return new UaByteStringClass(d->clientPrivateKey());
}

UaByteStringClass* UaChannelClass::getServerCertificate() const
{
    return new UaByteStringClass(d->serverCertificate());
}

void UaChannelClass::setClientCertificate(const UaByteStringClass* value)
{
    if (value)
        d->setClientCertificate(*value);
}

void UaChannelClass::setClientPrivateKey(const UaByteStringClass* value)
{
    if (value)
        d->setClientPrivateKey(*value);
}

void UaChannelClass::setServerCertificate(const UaByteStringClass* value)
{
    if (value)
        d->setServerCertificate(*value);
}

// A connect with a non-empty URL overwrites this value and keeps it even if the connection attempt
// then fails.
QString UaChannelClass::getServerUrl() const
{
    return d->m_sServerUrl;
}

void UaChannelClass::setServerUrl(const QString& url)
{
    d->m_sServerUrl = url;
}

QString UaChannelClass::getCertificateTrustListLocation() const
{
    return d->m_sCertificateTrustListLocation;
}

void UaChannelClass::setCertificateTrustListLocation(const QString& location)
{
    // Resolved when set, not when connecting, so opening another project later leaves the stored
    // path as it is.
    d->m_sCertificateTrustListLocation = uaProjectFilePath(location);
}

QString UaChannelClass::getCertificateRevocationListLocation() const
{
    return d->m_sCertificateRevocationListLocation;
}

void UaChannelClass::setCertificateRevocationListLocation(const QString& location)
{
    d->m_sCertificateRevocationListLocation = uaProjectFilePath(location);
}

UaSecurityPolicy::SecurityPolicy UaChannelClass::getRequestedSecurityPolicyUri() const
{
    return static_cast<UaSecurityPolicy::SecurityPolicy>(d->m_iRequestedSecurityPolicyUri);
}

void UaChannelClass::setRequestedSecurityPolicyUri(int policy)
{
    d->m_iRequestedSecurityPolicyUri = policy;
}

qint32 UaChannelClass::getRequestedLifetime() const
{
    return d->m_iRequestedLifetime;
}

// Signed here but cast to unsigned for the stack at connect: 3600000 passes unchanged, -1 arrives
// as 4294967295.
void UaChannelClass::setRequestedLifetime(qint32 lifetime)
{
    d->m_iRequestedLifetime = lifetime;
}

UaMessageSecurityMode::MessageSecurityMode UaChannelClass::getMessageSecurityMode() const
{
    return static_cast<UaMessageSecurityMode::MessageSecurityMode>(d->m_iMessageSecurityMode);
}

void UaChannelClass::setMessageSecurityMode(int mode)
{
    d->m_iMessageSecurityMode = mode;
}

quint32 UaChannelClass::getNetworkTimeout() const
{
    return d->m_uNetworkTimeout;
}

void UaChannelClass::setNetworkTimeout(quint32 timeout)
{
    d->m_uNetworkTimeout = timeout;
}

QString UaChannelClass::toString() const
{
    return d->toString();
}

// An empty URL reuses ServerUrl. This name and disconnect hide QObject's own, so signal
// connections on a handle need QObject::connect spelled out.
UaStatusCodeClass UaChannelClass::connect(QString sUrl)
{
    return UaStatusCodeClass(d->connect(sUrl));
}

// The token may be null. It is filled only after a good connect that yielded a TCP token, and
// otherwise left as it was.
UaStatusCodeClass UaChannelClass::connect2(QString sUrl, UaChannelSecurityTokenClass* pSecurityToken)
{
    return UaStatusCodeClass(d->connect2(sUrl, pSecurityToken));
}

// Closes the channel for all handles sharing the state; without a connection the status is
// BadInvalidState.
UaStatusCodeClass UaChannelClass::disconnect()
{
    return UaStatusCodeClass(d->disconnect());
}

void UaChannelClass::registerObjectType(QScriptEngine* engine)
{
    engine->globalObject().setProperty(
        QStringLiteral("UaChannel"), engine->newQMetaObject(&staticMetaObject, engine->newFunction(&construct)));
    qScriptRegisterMetaType<UaChannelClass*>(engine, &pointerToScriptValue, &pointerFromScriptValue);
}

QScriptValue UaChannelClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    // Without an argument the value is undefined, the cast gives null and a fresh channel is made.
    // Given a UaChannel, the new handle shares its state.
    const UaChannelClass* other = qobject_cast<const UaChannelClass*>(context->argument(0).toQObject());
    return engine->newQObject(other ? new UaChannelClass(*other) : new UaChannelClass,
                              QScriptEngine::ScriptOwnership);
}

QScriptValue UaChannelClass::pointerToScriptValue(QScriptEngine* engine, UaChannelClass* const& handle)
{
    // The engine becomes the owner and deletes the handle on collection, so pass only one that
    // nothing else deletes.
    return handle ? engine->newQObject(handle, QScriptEngine::ScriptOwnership) : engine->nullValue();
}

void UaChannelClass::pointerFromScriptValue(const QScriptValue& value, UaChannelClass*& handle)
{
    // A value of another class leaves the handle null, and the type error is raised in the value's
    // own engine.
    handle = qobject_cast<UaChannelClass*>(value.toQObject());
    if (!handle)
        uaThrowTypeError(value.engine());
}
