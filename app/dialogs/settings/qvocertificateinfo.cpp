/*
 * Parses a DER certificate with OpenSSL and copies the parts worth showing into plain Qt values,
 * so that no OpenSSL object outlives fromDer. The helpers each turn one kind of OpenSSL value into
 * text or a date and answer a missing or unreadable one with an empty result. The stored DER bytes
 * double as the validity mark: isNull and thumbprint both depend on them.
 */
#include "qvocertificateinfo.h"

#include <QCryptographicHash>
#include <QHostAddress>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

namespace
{
// The deleters let unique_ptr release OpenSSL objects on every return path.
struct X509Free
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct GeneralNamesFree
{
    void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};
struct BignumFree
{
    void operator()(BIGNUM* number) const { BN_free(number); }
};

QString asn1Text(const ASN1_STRING* value)
{
    // OpenSSL allocates the UTF-8 buffer and returns its length, or a negative number on failure.
    // The text is built from that length, and the buffer must be freed with OPENSSL_free after the
    // copy.
    unsigned char* utf8 = nullptr;
    const int length = value ? ASN1_STRING_to_UTF8(&utf8, value) : -1;
    if (length < 0)
        return QString();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return text;
}

// The first entry of the kind.
QString nameEntry(const X509_NAME* name, int nid)
{
    // Passing -1 starts the search at the first entry; a negative result means that the name has
    // no such entry.
    const int position = X509_NAME_get_index_by_NID(name, nid, -1);
    if (position < 0)
        return QString();
    return asn1Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, position)));
}

QvoCertificateName readName(const X509_NAME* name)
{
    QvoCertificateName read;
    if (!name)
        return read;
    read.commonName = nameEntry(name, NID_commonName);
    read.organization = nameEntry(name, NID_organizationName);
    read.organizationUnit = nameEntry(name, NID_organizationalUnitName);
    read.locality = nameEntry(name, NID_localityName);
    read.state = nameEntry(name, NID_stateOrProvinceName);
    read.country = nameEntry(name, NID_countryName);
    read.domainComponent = nameEntry(name, NID_domainComponent);
    return read;
}

// Two-digit years follow the certificate rules: 50 to 99 are 19xx.
QDateTime readTime(const ASN1_TIME* time)
{
    struct tm parts = {};
    // The null check matters because ASN1_TIME_to_tm takes a null time as the current time. In the
    // result, years count from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return QDateTime();
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

QString ipAddressText(const ASN1_OCTET_STRING* address)
{
    // The length alone tells the address family: 4 bytes are IPv4, 16 are IPv6. Another length,
    // such as an address with its mask, gives an empty text.
    const int length = ASN1_STRING_length(address);
    const unsigned char* bytes = ASN1_STRING_get0_data(address);
    if (length == 4)
        return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
    if (length == 16)
        return QHostAddress(bytes).toString();
    return QString();
}

QString serialText(const ASN1_INTEGER* serial)
{
    // Goes through a BIGNUM because a serial number can be longer than any built-in integer. The
    // digits come in pairs, so 10 reads "0A".
    std::unique_ptr<BIGNUM, BignumFree> number(ASN1_INTEGER_to_BN(serial, nullptr));
    char* hex = number ? BN_bn2hex(number.get()) : nullptr;
    if (!hex)
        return QString();
    const QString text = QString::fromLatin1(hex);
    OPENSSL_free(hex);
    return text;
}
} // namespace

QvoCertificateInfo QvoCertificateInfo::fromDer(const QByteArray& der)
{
    QvoCertificateInfo info;
    // d2i_X509 moves the pointer it is given past the bytes it has read, hence a separate cursor.
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<X509, X509Free> certificate(d2i_X509(nullptr, &cursor, der.size()));
    if (!certificate)
        return info;

    // Encoding the parsed certificate again leaves out any bytes that followed it in the input, so
    // the thumbprint covers the certificate alone. With a null target, i2d_X509 allocates the
    // buffer itself. On failure m_der stays empty and the result counts as null.
    unsigned char* encoded = nullptr;
    const int encodedLength = i2d_X509(certificate.get(), &encoded);
    if (encodedLength <= 0)
        return info;
    info.m_der = QByteArray(reinterpret_cast<const char*>(encoded), encodedLength);
    OPENSSL_free(encoded);

    // The names, times and serial number fetched here and below still belong to the certificate
    // and must not be freed; only the alternative names are a separate object with an owner of
    // their own.
    info.m_subject = readName(X509_get_subject_name(certificate.get()));
    info.m_issuer = readName(X509_get_issuer_name(certificate.get()));
    std::unique_ptr<GENERAL_NAMES, GeneralNamesFree> alternativeNames(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate.get(), NID_subject_alt_name, nullptr, nullptr)));
    // A certificate without the extension gives a null list, which the loop condition has to test
    // before asking for the count.
    for (int i = 0; alternativeNames && i < sk_GENERAL_NAME_num(alternativeNames.get()); ++i)
    {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternativeNames.get(), i);
        if (name->type == GEN_DNS)
            info.m_hostNames << asn1Text(name->d.dNSName);
        else if (name->type == GEN_IPADD)
            info.m_hostNames << ipAddressText(name->d.iPAddress);
        else if (name->type == GEN_URI && info.m_strApplicationUri.isEmpty())
            info.m_strApplicationUri = asn1Text(name->d.uniformResourceIdentifier);
    }
    info.m_validFrom = readTime(X509_get0_notBefore(certificate.get()));
    info.m_validTo = readTime(X509_get0_notAfter(certificate.get()));
    info.m_strSerialNumber = serialText(X509_get0_serialNumber(certificate.get()));
    info.m_strSignatureAlgorithm = QString::fromLatin1(OBJ_nid2sn(X509_get_signature_nid(certificate.get())));
    return info;
}

QByteArray QvoCertificateInfo::thumbprint() const
{
    // Without the check a null certificate would get the hash of zero bytes, which looks like a
    // real thumbprint.
    return isNull() ? QByteArray() : QCryptographicHash::hash(m_der, QCryptographicHash::Sha1);
}
