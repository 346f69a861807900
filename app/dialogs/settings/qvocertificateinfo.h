#ifndef QVOCERTIFICATEINFO_H
#define QVOCERTIFICATEINFO_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The entries of an X.509 name that the tool shows; empty where missing.
struct QvoCertificateName
{
    QString commonName;
    QString organization;
    QString organizationUnit;
    QString locality;
    QString state;
    QString country;
    QString domainComponent;
};

// What a person needs to judge a server certificate, read from its DER
// bytes. Bytes that do not parse give an empty certificate (isNull), whose
// texts are all empty.
class QvoCertificateInfo
{
public:
    QvoCertificateInfo() = default;
    static QvoCertificateInfo fromDer(const QByteArray& der);

    bool isNull() const { return m_der.isEmpty(); }
    // The certificate's DER encoding as parsed.
    QByteArray der() const { return m_der; }

    QvoCertificateName subject() const { return m_subject; }
    QvoCertificateName issuer() const { return m_issuer; }
    // DNS names and IP addresses of the subject alternative names, in order.
    QStringList hostNames() const { return m_hostNames; }
    // The first URI of the subject alternative names.
    QString applicationUri() const { return m_strApplicationUri; }
    QDateTime validFrom() const { return m_validFrom; }
    QDateTime validTo() const { return m_validTo; }
    // Upper-case hexadecimal digits, no prefix.
    QString serialNumber() const { return m_strSerialNumber; }
    // OpenSSL's short name of the signature algorithm ("RSA-SHA256").
    QString signatureAlgorithm() const { return m_strSignatureAlgorithm; }
    // SHA-1 of the DER encoding, 20 bytes.
    QByteArray thumbprint() const;

private:
    QByteArray m_der;
    QvoCertificateName m_subject;
    QvoCertificateName m_issuer;
    QStringList m_hostNames;
    QString m_strApplicationUri;
    QDateTime m_validFrom;
    QDateTime m_validTo;
    QString m_strSerialNumber;
    QString m_strSignatureAlgorithm;
};

#endif // QVOCERTIFICATEINFO_H
