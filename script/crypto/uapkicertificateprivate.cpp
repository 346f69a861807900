/*
 * Parses DER bytes into an OpenSSL X509 object once, at construction, and answers every later
 * question by reading that object and converting the result to Qt types. The readers check for an
 * empty certificate before they touch OpenSSL. Issuer and subject share fillIdentity, both
 * validity times go through timeOf into timeText, and the alternative names are walked by
 * forEachAltName, which hands each entry to a lambda. Copying and the thumbprint both start from
 * toDER. Buffers that OpenSSL allocates for the caller are held in unique_ptr types, while
 * pointers from its get0 calls stay the certificate's and must not be freed.
 */
#include "uapkicertificateprivate.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QFile>

#include <memory>

#include "qvoinputfile.h"
#include "uabytestringprivate.h"

namespace
{
// The free function is a template argument and not a member, so the deleter has no state and needs
// no value when a pointer is built.
template <class T, void (*Free)(T*)>
struct OpenSslDeleter
{
    void operator()(T* p) const { Free(p); }
};

void freeGeneralNames(GENERAL_NAMES* names)
{
    GENERAL_NAMES_free(names);
}

// OPENSSL_free is a macro and has no address to pass as a template argument, hence this function
// and freeBytes.
void freeString(char* text)
{
    OPENSSL_free(text);
}

void freeBytes(unsigned char* bytes)
{
    OPENSSL_free(bytes);
}

using BignumPtr = std::unique_ptr<BIGNUM, OpenSslDeleter<BIGNUM, BN_free>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, OpenSslDeleter<GENERAL_NAMES, freeGeneralNames>>;
using TextPtr = std::unique_ptr<char, OpenSslDeleter<char, freeString>>;
using BytesPtr = std::unique_ptr<unsigned char, OpenSslDeleter<unsigned char, freeBytes>>;

// Gives a new object that the caller must release with X509_free, or null for missing, empty or
// malformed bytes. Only the first certificate is read; bytes that follow it are ignored.
X509* parse(const unsigned char* bytes, int length)
{
    if (!bytes || length <= 0)
        return nullptr;
    // d2i_X509 moves the pointer it is given past what it read, so it gets a copy.
    const unsigned char* cursor = bytes;
    return d2i_X509(nullptr, &cursor, length);
}

// An ASN.1 string as UTF-8 text; null when it cannot be converted.
QString utf8Text(const ASN1_STRING* value)
{
    unsigned char* text = nullptr;
    // A missing value takes the same path as a failed conversion: length -1 and no text.
    const int length = value ? ASN1_STRING_to_UTF8(&text, value) : -1;
    const BytesPtr owner(text);
    if (length < 0 || !text)
        return QString();
    // The explicit length keeps text with an embedded zero character whole.
    return QString::fromUtf8(reinterpret_cast<const char*>(text), length);
}

void fillIdentity(const X509_NAME* name, UaPkiIdentityPrivate& identity)
{
    static const struct
    {
        int nid;
        UaPkiIdentityPrivate::Field field;
    } fields[] = {
        {NID_commonName, UaPkiIdentityPrivate::CommonName},
        {NID_organizationName, UaPkiIdentityPrivate::Organization},
        {NID_organizationalUnitName, UaPkiIdentityPrivate::OrganizationUnit},
        {NID_localityName, UaPkiIdentityPrivate::Locality},
        {NID_stateOrProvinceName, UaPkiIdentityPrivate::State},
        {NID_countryName, UaPkiIdentityPrivate::Country},
        {NID_domainComponent, UaPkiIdentityPrivate::DomainComponent},
    };
    if (!name)
        return;
    for (const auto& entry : fields)
    {
        // Searching from -1 finds the first entry of this kind. A name with two organizational
        // units therefore shows the first one, and a kind that is absent leaves its field null.
        const int index = X509_NAME_get_index_by_NID(name, entry.nid, -1);
        if (index >= 0)
            identity.setField(entry.field, utf8Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index))));
    }
}

// Four bytes give dotted decimal and sixteen give eight groups of four hexadecimal digits, without
// the "::" shortening; other lengths give null. The bytes 0x20 0x01 become (0x20 << 8) | 0x01 =
// 0x2001, written "2001", and 0x00 0x01 becomes "0001".
QString ipAddressText(const ASN1_OCTET_STRING* address)
{
    const unsigned char* bytes = ASN1_STRING_get0_data(address);
    const int length = ASN1_STRING_length(address);
    if (length == 4)
        return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
    if (length != 16)
        return QString();
    QStringList groups;
    for (int i = 0; i < 16; i += 2)
        groups << QStringLiteral("%1").arg((bytes[i] << 8) | bytes[i + 1], 4, 16, QLatin1Char('0'));
    return groups.join(QLatin1Char(':'));
}

QString timeOf(const ASN1_TIME* time)
{
    if (!time)
        return QString();
    // The bytes are passed with their length, and the ASN.1 type goes along because it decides how
    // many digits the year has.
    const QByteArray raw(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)), ASN1_STRING_length(time));
    return UaPkiCertificatePrivate::timeText(ASN1_STRING_type(time), raw);
}
} // namespace

// An empty source gives zero DER bytes, which parse() turns into an empty copy.
UaPkiCertificatePrivate::UaPkiCertificatePrivate(const UaPkiCertificatePrivate& other)
    : UaPkiCertificatePrivate(other.toDER())
{
}

UaPkiCertificatePrivate::UaPkiCertificatePrivate(const UaByteStringPrivate* der)
{
    // Without a byte string the member keeps its null initializer, which is the empty certificate.
    if (der)
        m_pCertificate = parse(der->constData(), der->length());
}

UaPkiCertificatePrivate::UaPkiCertificatePrivate(const QByteArray& der)
    : m_pCertificate(parse(reinterpret_cast<const unsigned char*>(der.constData()), der.size()))
{
}

UaPkiCertificatePrivate::~UaPkiCertificatePrivate()
{
    // X509_free accepts null, so an empty certificate needs no test.
    X509_free(m_pCertificate);
}

// Never returns null: a failure shows in isEmpty() of the new object, which belongs to the caller.
UaPkiCertificatePrivate* UaPkiCertificatePrivate::fromDERFile(const QByteArray& path)
{
    QByteArray der;
    if (path.isEmpty() || !qvoReadInputFile(QFile::decodeName(path), &der))
        return new UaPkiCertificatePrivate();
    return new UaPkiCertificatePrivate(der);
}

QString UaPkiCertificatePrivate::version() const
{
    if (!m_pCertificate)
        return QString();
    // X.509 counts versions from zero, so a stored 2 is "V3".
    return QStringLiteral("V%1").arg(X509_get_version(m_pCertificate) + 1);
}

QString UaPkiCertificatePrivate::serialNumber() const
{
    if (!m_pCertificate)
        return QString();
    // A failed conversion leaves number null, and the next line passes that on as a null text
    // instead of calling BN_bn2hex.
    const BignumPtr number(ASN1_INTEGER_to_BN(X509_get0_serialNumber(m_pCertificate), nullptr));
    const TextPtr text(number ? BN_bn2hex(number.get()) : nullptr);
    return text ? QString::fromLatin1(text.get()) : QString();
}

QString UaPkiCertificatePrivate::signatureAlgorithm() const
{
    if (!m_pCertificate)
        return QString();
    const X509_ALGOR* algorithm = nullptr;
    X509_get0_signature(nullptr, &algorithm, m_pCertificate);
    const ASN1_OBJECT* object = nullptr;
    if (algorithm)
        X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    // An algorithm that OpenSSL does not know maps to NID_undef, whose short name is "UNDEF";
    // callers then see that text and not a null one.
    const char* name = OBJ_nid2sn(OBJ_obj2nid(object));
    return name ? QString::fromLatin1(name) : QString();
}

// For the UTCTime "250131235959Z" the year takes 2 digits and the 13 bytes meet the minimum of 12.
// The year is "25", the pairs after it are 01, 31, 23, 59 and 59, and the result is
// "2025-01-31T23:59:59Z". A GeneralizedTime needs at least 14 bytes.
QString UaPkiCertificatePrivate::timeText(int asn1Type, const QByteArray& raw)
{
    int yearDigits = 0;
    if (asn1Type == V_ASN1_UTCTIME)
        yearDigits = 2;
    else if (asn1Type == V_ASN1_GENERALIZEDTIME)
        yearDigits = 4;
    // Too short a time is read as no time rather than past its end.
    if (yearDigits == 0 || raw.size() < yearDigits + 10)
        return QString();
    QString year = QString::fromLatin1(raw.left(yearDigits));
    QStringList fields;
    for (int i = 0; i < 5; ++i)
        fields << QString::fromLatin1(raw.mid(yearDigits + 2 * i, 2));
    if (yearDigits == 2)
    {
        // toInt() answers 0 for text that is no number, so without this check a garbled year would
        // come out as 2000.
        const QStringList all = QStringList(fields) << year;
        bool numbers = true;
        for (const QString& field : all)
            numbers = numbers && field.size() == 2 && field.at(0).isDigit() && field.at(1).isDigit();
        if (!numbers)
            return QString();
        // Pivot 70: certificates of this tool's peers end up to 2069.
        year = QString::number(year.toInt() < 70 ? 2000 + year.toInt() : 1900 + year.toInt());
    }
    return QStringLiteral("%1-%2-%3T%4:%5:%6Z").arg(year, fields[0], fields[1], fields[2], fields[3], fields[4]);
}

QString UaPkiCertificatePrivate::validFromText() const
{
    return m_pCertificate ? timeOf(X509_get0_notBefore(m_pCertificate)) : QString();
}

QString UaPkiCertificatePrivate::validToText() const
{
    return m_pCertificate ? timeOf(X509_get0_notAfter(m_pCertificate)) : QString();
}

// The identity is filled anew at each call, so changing the returned one leaves the certificate as
// it was.
UaPkiIdentityPrivate UaPkiCertificatePrivate::issuer() const
{
    UaPkiIdentityPrivate identity;
    if (m_pCertificate)
        fillIdentity(X509_get_issuer_name(m_pCertificate), identity);
    return identity;
}

UaPkiIdentityPrivate UaPkiCertificatePrivate::subject() const
{
    UaPkiIdentityPrivate identity;
    if (m_pCertificate)
        fillIdentity(X509_get_subject_name(m_pCertificate), identity);
    return identity;
}

QString UaPkiCertificatePrivate::applicationUri() const
{
    QString uri;
    forEachAltName([&uri](const GENERAL_NAME* name) {
        if (name->type != GEN_URI)
            return true;
        // Answering false ends the walk, so a later URI cannot replace this one.
        uri = utf8Text(name->d.uniformResourceIdentifier);
        return false;
    });
    return uri;
}

// Entries of other kinds, such as e-mail addresses, are passed over, as are addresses that are
// neither 4 nor 16 bytes long. The visitor always answers true because every entry is wanted.
QStringList UaPkiCertificatePrivate::hostnames() const
{
    QStringList hosts;
    forEachAltName([&hosts](const GENERAL_NAME* name) {
        if (name->type == GEN_DNS)
            hosts << utf8Text(name->d.dNSName);
        else if (name->type == GEN_IPADD && !ipAddressText(name->d.iPAddress).isNull())
            hosts << ipAddressText(name->d.iPAddress);
        return true;
    });
    return hosts;
}

void UaPkiCertificatePrivate::forEachAltName(const std::function<bool(const GENERAL_NAME*)>& visit) const
{
    if (!m_pCertificate)
        return;
    // The extension is decoded into a new list at each call and freed on return, also when visit
    // stops early. A visitor must therefore copy what it wants to keep. Without a readable
    // extension the list is null and nothing is visited.
    const NamesPtr names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(m_pCertificate, NID_subject_alt_name, nullptr, nullptr)));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i)
    {
        if (!visit(sk_GENERAL_NAME_value(names.get(), i)))
            return;
    }
}

QByteArray UaPkiCertificatePrivate::publicKey() const
{
    // The key is borrowed from the certificate. It is null when OpenSSL cannot decode it, and
    // kinds other than RSA and EC, such as Ed25519, are turned away here.
    EVP_PKEY* key = m_pCertificate ? X509_get0_pubkey(m_pCertificate) : nullptr;
    if (!key || (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA && EVP_PKEY_get_base_id(key) != EVP_PKEY_EC))
        return QByteArray();
    // RSA keys come out as PKCS #1 RSAPublicKey, EC keys as their point.
    unsigned char* bytes = nullptr;
    // As bytes is null, the call allocates the buffer itself; given a buffer, it would write there
    // and move the pointer.
    const int length = i2d_PublicKey(key, &bytes);
    const BytesPtr owner(bytes);
    if (length <= 0 || !bytes)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(bytes), length);
}

// The digest is returned as 20 raw bytes, not as hexadecimal text, and is computed again at each
// call.
QByteArray UaPkiCertificatePrivate::thumbprint() const
{
    const QByteArray der = toDER();
    if (der.isEmpty())
        return QByteArray();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(der.constData(), static_cast<size_t>(der.size()), digest, &length, EVP_sha1(), nullptr) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length));
}

// The copy constructor depends on this encoding, so a failure here also makes copies empty.
QByteArray UaPkiCertificatePrivate::toDER() const
{
    if (!m_pCertificate)
        return QByteArray();
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(m_pCertificate, &bytes);
    const BytesPtr owner(bytes);
    if (length <= 0 || !bytes)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(bytes), length);
}
