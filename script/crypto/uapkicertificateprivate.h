#ifndef UAPKICERTIFICATEPRIVATE_H
#define UAPKICERTIFICATEPRIVATE_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include "opcua_builtintypes.h"
#include "uapkiidentityprivate.h"
#include "uasharedpayload.h"

typedef struct x509_st X509;
typedef struct GENERAL_NAME_st GENERAL_NAME;
class UaByteStringPrivate;

// The payload of "UaPkiCertificate": a parsed X.509 certificate, or none
// (an empty certificate). It never changes once built; every payload has a
// certificate object of its own, copies go through DER.
class UaPkiCertificatePrivate : public UaSharedPayload
{
public:
    UaPkiCertificatePrivate() = default;
    UaPkiCertificatePrivate(const UaPkiCertificatePrivate& other);
    // DER bytes; bytes that do not parse give an empty certificate.
    explicit UaPkiCertificatePrivate(const UaByteStringPrivate* der);
    explicit UaPkiCertificatePrivate(const QByteArray& der);
    UaPkiCertificatePrivate& operator=(const UaPkiCertificatePrivate&) = delete;
    ~UaPkiCertificatePrivate() override;

    // A DER certificate file (the path as given); a file that cannot be
    // read or does not parse gives an empty certificate.
    static UaPkiCertificatePrivate* fromDERFile(const QByteArray& path);

    bool isEmpty() const { return !m_pCertificate; }

    // Texts are null for an empty certificate.
    // "V3" for a version 3 certificate.
    QString version() const;
    // Upper-case hexadecimal, two digits a byte, no leading zero bytes.
    QString serialNumber() const;
    // The short name of the outer signature algorithm, e.g. "RSA-SHA256".
    QString signatureAlgorithm() const;
    // notBefore and notAfter as "YYYY-MM-DDThh:mm:ssZ"; empty when the time
    // cannot be read.
    QString validFromText() const;
    QString validToText() const;
    UaPkiIdentityPrivate issuer() const;
    UaPkiIdentityPrivate subject() const;
    // The first URI of the subject alternative names.
    QString applicationUri() const;
    // DNS names and IPv4/IPv6 addresses of the subject alternative names, in
    // their order.
    QStringList hostnames() const;
    // PKCS #1 RSAPublicKey DER of an RSA key, the encoded point of an EC key,
    // else null.
    QByteArray publicKey() const;
    // SHA-1 of the DER encoding; null for an empty certificate.
    QByteArray thumbprint() const;
    // The DER encoding; null for an empty certificate or when it cannot be
    // encoded.
    QByteArray toDER() const;

    // Text of an ASN.1 time as the certificate's properties give it:
    // UTCTime years 00 to 69 are 2000 to 2069, GeneralizedTime years are
    // taken as they stand; fractions and offsets are not read.
    static QString timeText(int asn1Type, const QByteArray& raw);

private:
    // The subject alternative names in their order, until visit answers
    // false.
    void forEachAltName(const std::function<bool(const GENERAL_NAME*)>& visit) const;

    X509* m_pCertificate = nullptr;
};

#endif // UAPKICERTIFICATEPRIVATE_H
