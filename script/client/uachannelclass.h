#ifndef UACHANNELCLASS_H
#define UACHANNELCLASS_H

#include <QObject>

#include "opcua_channel.h"
#include "uamessagesecuritymode.h"
#include "uapkitype.h"
#include "uasecuritypolicy.h"
#include "uastatuscodeclass.h"

class QScriptContext;
class QScriptEngine;
class UaByteStringClass;
class UaChannelPrivate;
class UaChannelSecurityTokenClass;

// The script class "UaChannel": a handle over a shared channel state
// (UaChannelPrivate). Every handle made from another one shares its state,
// so connecting through one connects all. The client-test proxy, the server
// browser and the certificate dialog use it natively: set the properties,
// connect(), then issue stack calls on getChannel().
//
// The enumeration properties keep whatever number they are given (the
// connect turns an unknown one into a text the stack refuses); their native
// setters take plain numbers for callers that read them from settings.
class UaChannelClass : public QObject
{
    Q_OBJECT
    Q_PROPERTY(UaPkiType::PkiType PkiType READ getPkiType WRITE setPkiType)
    Q_PROPERTY(UaByteStringClass* ClientCertificate READ getClientCertificate WRITE setClientCertificate)
    Q_PROPERTY(UaByteStringClass* ClientPrivateKey READ getClientPrivateKey WRITE setClientPrivateKey)
    Q_PROPERTY(UaByteStringClass* ServerCertificate READ getServerCertificate WRITE setServerCertificate)
    Q_PROPERTY(QString ServerUrl READ getServerUrl WRITE setServerUrl)
    Q_PROPERTY(QString CertificateTrustListLocation READ getCertificateTrustListLocation WRITE
                   setCertificateTrustListLocation)
    Q_PROPERTY(QString CertificateRevocationListLocation READ getCertificateRevocationListLocation WRITE
                   setCertificateRevocationListLocation)
    Q_PROPERTY(UaSecurityPolicy::SecurityPolicy RequestedSecurityPolicyUri READ getRequestedSecurityPolicyUri WRITE
                   setRequestedSecurityPolicyUri)
    Q_PROPERTY(qint32 RequestedLifetime READ getRequestedLifetime WRITE setRequestedLifetime)
    Q_PROPERTY(UaMessageSecurityMode::MessageSecurityMode MessageSecurityMode READ getMessageSecurityMode WRITE
                   setMessageSecurityMode)
    Q_PROPERTY(quint32 NetworkTimeout READ getNetworkTimeout WRITE setNetworkTimeout)
    Q_PROPERTY(bool IsConnected READ getConnectionState)

public:
    UaChannelClass();
    UaChannelClass(const UaChannelClass& other);
    explicit UaChannelClass(const UaChannelPrivate* state);
    ~UaChannelClass() override;
    UaChannelClass& operator=(const UaChannelClass& other);

    operator UaChannelPrivate*() const { return d; }
    // The stack channel, null while there is none.
    OpcUa_Channel getChannel() const;
    bool getConnectionState() const;

    UaPkiType::PkiType getPkiType() const;
    void setPkiType(int pkiType);
    // New handles sharing the state's values, owned by the caller.
    UaByteStringClass* getClientCertificate() const;
    UaByteStringClass* getClientPrivateKey() const;
    UaByteStringClass* getServerCertificate() const;
    // The state shares the given value; null changes nothing.
    void setClientCertificate(const UaByteStringClass* value);
    void setClientPrivateKey(const UaByteStringClass* value);
    void setServerCertificate(const UaByteStringClass* value);
    QString getServerUrl() const;
    void setServerUrl(const QString& url);
    QString getCertificateTrustListLocation() const;
    // Resolved as uaProjectFilePath does: against the open project's
    // directory, an empty location giving the directory itself.
    void setCertificateTrustListLocation(const QString& location);
    QString getCertificateRevocationListLocation() const;
    void setCertificateRevocationListLocation(const QString& location);
    UaSecurityPolicy::SecurityPolicy getRequestedSecurityPolicyUri() const;
    void setRequestedSecurityPolicyUri(int policy);
    qint32 getRequestedLifetime() const;
    void setRequestedLifetime(qint32 lifetime);
    UaMessageSecurityMode::MessageSecurityMode getMessageSecurityMode() const;
    void setMessageSecurityMode(int mode);
    quint32 getNetworkTimeout() const;
    void setNetworkTimeout(quint32 timeout);

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue pointerToScriptValue(QScriptEngine* engine, UaChannelClass* const& handle);
    static void pointerFromScriptValue(const QScriptValue& value, UaChannelClass*& handle);

public slots:
    QString toString() const;
    UaStatusCodeClass connect(QString sUrl = QString());
    UaStatusCodeClass connect2(QString sUrl, UaChannelSecurityTokenClass* pSecurityToken);
    UaStatusCodeClass disconnect();

private:
    UaChannelPrivate* d;
};

Q_DECLARE_METATYPE(UaChannelClass*)

#endif // UACHANNELCLASS_H
