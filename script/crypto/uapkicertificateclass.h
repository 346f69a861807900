#ifndef UAPKICERTIFICATECLASS_H
#define UAPKICERTIFICATECLASS_H

#include "uabytestringclass.h"
#include "uacryptohandle.h"
#include "uadatetimeclass.h"
#include "uapkicertificateprivate.h"
#include "uapkiidentityclass.h"
#include "uastatuscodeclass.h"
#include "uastrings.h"

class QScriptContext;

// The script class "UaPkiCertificate": the fields of an X.509 certificate,
// read-only, and the certificate as DER bytes or a DER file. Certificates
// come from "UaPkiCertificate.fromDER" and "fromDERFile"; the constructor
// copies one or makes an empty one, which scripts recognise by its empty
// Version. Every property of a pointer type is a new object on each read,
// owned by whoever reads it.
class UaPkiCertificateClass : public UaCryptoHandle<UaPkiCertificateClass, UaPkiCertificatePrivate>
{
    Q_OBJECT
    Q_PROPERTY(QString Version READ getVersion)
    Q_PROPERTY(QString SerialNumber READ getSerialNumber)
    Q_PROPERTY(QString SignatureAlgorithm READ getSignatureAlgorithm)
    Q_PROPERTY(UaPkiIdentityClass* Issuer READ getIssuer)
    Q_PROPERTY(UaDateTimeClass* ValidFrom READ getValidFrom)
    Q_PROPERTY(UaDateTimeClass* ValidTo READ getValidTo)
    Q_PROPERTY(UaPkiIdentityClass* Subject READ getSubject)
    Q_PROPERTY(QString ApplicationUri READ getApplicationUri)
    Q_PROPERTY(UaStringsClass* Hostnames READ getHostnames)
    Q_PROPERTY(UaByteStringClass* PublicKey READ getPublicKey)
    Q_PROPERTY(UaStringsClass* KeyUsage READ getKeyUsage)
    Q_PROPERTY(UaByteStringClass* Thumbprint READ getThumbprint)

public:
    using UaCryptoHandle::UaCryptoHandle;
    UaPkiCertificateClass() = default;
    // Parses the DER bytes; bytes that do not parse give an empty certificate.
    explicit UaPkiCertificateClass(const UaByteStringClass* der);

    QString getVersion() const { return d->version(); }
    QString getSerialNumber() const { return d->serialNumber(); }
    QString getSignatureAlgorithm() const { return d->signatureAlgorithm(); }
    UaPkiIdentityClass* getIssuer() const;
    UaDateTimeClass* getValidFrom() const;
    UaDateTimeClass* getValidTo() const;
    UaPkiIdentityClass* getSubject() const;
    QString getApplicationUri() const { return d->applicationUri(); }
    UaStringsClass* getHostnames() const;
    UaByteStringClass* getPublicKey() const;
    // The key usage extension is not read: always a null array.
    UaStringsClass* getKeyUsage() const { return new UaStringsClass(); }
    UaByteStringClass* getThumbprint() const;

    // New objects the caller owns. A relative file name lies in the project
    // directory.
    static UaPkiCertificateClass* fromDER(const UaByteStringClass* der);
    static UaPkiCertificateClass* fromDERFile(const QString& fileName);
    // The RSA public key of a DER certificate as the stack's crypto provider
    // takes it (PKCS #1 RSAPublicKey); null when it cannot be had.
    static UaByteStringClass* publicKeyFromDER(const UaByteStringClass* der);

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);

public slots:
    QString toString() const { return QString(); }
    // The DER bytes, null for an empty certificate; ok (when given) receives
    // Good or Bad.
    UaByteStringClass* toDER(UaStatusCodeClass* ok) const;
    UaByteStringClass* toDER() const { return toDER(nullptr); }
    // Writes the DER bytes over the file (through a temporary file in the
    // same folder): Good, or Bad for an empty certificate or a file that
    // cannot be written.
    UaStatusCodeClass toDERFile(QString fileName) const;
};

Q_DECLARE_METATYPE(const UaPkiCertificateClass*)
Q_DECLARE_METATYPE(UaPkiCertificateClass)

#endif // UAPKICERTIFICATECLASS_H
