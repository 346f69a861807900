#ifndef UAPKIUTILITYCLASS_H
#define UAPKIUTILITYCLASS_H

#include "uabytestringclass.h"
#include "uacryptohandle.h"
#include "uapkitype.h"
#include "uapkiutilityprivate.h"
#include "uastatuscodeclass.h"

class QScriptContext;

// The script class "UaPkiUtility": certificate and private key files and
// certificate validation through the stack's certificate store, set up by
// PkiType and the two list locations. Relative locations and file names lie
// in the project directory. Its registration also installs "PkiType".
class UaPkiUtilityClass : public UaCryptoHandle<UaPkiUtilityClass, UaPkiUtilityPrivate>
{
    Q_OBJECT
    Q_PROPERTY(UaPkiType::PkiType PkiType READ getPkiType WRITE setPkiType)
    Q_PROPERTY(QString CertificateTrustListLocation READ getCertificateTrustListLocation WRITE
                   setCertificateTrustListLocation)
    Q_PROPERTY(QString CertificateRevocationListLocation READ getCertificateRevocationListLocation WRITE
                   setCertificateRevocationListLocation)

public:
    using UaCryptoHandle::UaCryptoHandle;
    UaPkiUtilityClass() = default;

    // Invalid (0) for a name the stack's types do not include.
    UaPkiType::PkiType getPkiType() const { return UaPkiType::pkiTypeFromString(d->pkiTypeName()); }
    // Values outside 1 to 4 leave no name, which no store accepts.
    void setPkiType(UaPkiType::PkiType type);
    QString getCertificateTrustListLocation() const { return d->trustListLocation(); }
    void setCertificateTrustListLocation(const QString& location);
    QString getCertificateRevocationListLocation() const { return d->revocationListLocation(); }
    void setCertificateRevocationListLocation(const QString& location);

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);

public slots:
    QString toString() const { return QString(); }
    // Good and the file's DER bytes in pCertificate, or the store's status
    // with pCertificate unchanged.
    UaStatusCodeClass loadCertificateFromFile(QString file, UaByteStringClass* pCertificate);
    // Good and the PEM file's RSA key (PKCS #1 DER) in pPrivateKey, or the
    // store's status with pPrivateKey unchanged. Keys under a pass phrase
    // cannot be read: the utility has none to give.
    UaStatusCodeClass loadPrivateKeyFromFile(QString file, UaByteStringClass* pPrivateKey);
    // The certificate, with the chain that follows it in the bytes, against
    // the trust list.
    UaStatusCodeClass validateCertificate(UaByteStringClass* pCertificate);
};

Q_DECLARE_METATYPE(const UaPkiUtilityClass*)
Q_DECLARE_METATYPE(UaPkiUtilityClass)

#endif // UAPKIUTILITYCLASS_H
