/*
 * Builds RSA and EC key pairs and X.509 certificates with OpenSSL, and gives script tests an open
 * project in a temporary folder to use them in. Key pairs are generated on first request and kept
 * in function-local statics, so tests share them by reference and must not free them.
 * makeCertificate fills an X509 field by field, signs it last and returns plain DER bytes.
 * setBytes carries such bytes into the script engine as hex text, and bytes() brings a script's
 * UaByteString back for comparison.
 */
#include "cryptofixtures.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>

#include "qvowexproject.h"
#include "uabytestringclass.h"

namespace
{
QByteArray der(EVP_PKEY* key, bool privatePart)
{
    // A null pointer makes the i2d functions allocate the buffer themselves. QByteArray copies it,
    // so it can be freed before returning.
    unsigned char* bytes = nullptr;
    const int length = privatePart ? i2d_PrivateKey(key, &bytes) : i2d_PublicKey(key, &bytes);
    QByteArray result(reinterpret_cast<const char*>(bytes), length);
    OPENSSL_free(bytes);
    return result;
}

// Takes ownership of the key: the raw pointer in the result is only valid while some copy of its
// shared owner lives.
TestKey keyOf(EVP_PKEY* key)
{
    return TestKey{key, der(key, true), der(key, false), std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free)};
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    // Without an issuer the certificate is its own issuer, as self-signing needs.
    X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

void setTime(ASN1_TIME* time, const QByteArray& text)
{
    // The length alone picks the type: "200101000000Z" has 13 characters and becomes a UTCTime,
    // "20991231235959Z" has 15 and takes the other branch.
    if (text.size() == 13)
        ASN1_UTCTIME_set_string(time, text.constData());
    else
        ASN1_GENERALIZEDTIME_set_string(time, text.constData());
}
} // namespace

const TestKey& rsaKey(int bits)
{
    // Map nodes do not move when other sizes are added, so references returned earlier stay valid.
    static std::map<int, TestKey> keys;
    auto found = keys.find(bits);
    if (found == keys.end())
        found = keys.emplace(bits, keyOf(EVP_RSA_gen(static_cast<unsigned int>(bits)))).first;
    return found->second;
}

const TestKey& ecKey()
{
    static const TestKey key = keyOf(EVP_EC_gen("prime256v1"));
    return key;
}

QByteArray makeCertificate(const CertificateSpec& spec)
{
    X509* certificate = X509_new();
    X509_set_version(certificate, spec.version);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), spec.serial);
    // This name belongs to the certificate, so adding entries changes the certificate directly and
    // nothing has to be set back or freed.
    X509_NAME* name = X509_get_subject_name(certificate);
    for (const auto& entry : spec.subject)
        X509_NAME_add_entry_by_txt(name, entry.first.toLatin1().constData(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(entry.second.toUtf8().constData()), -1, -1,
                                   0);
    X509* issuer = nullptr;
    if (!spec.issuerDer.isEmpty())
    {
        const unsigned char* cursor = reinterpret_cast<const unsigned char*>(spec.issuerDer.constData());
        // Only the issuer's subject name, and its role as extension context, come from this
        // certificate. The signing key comes separately from spec.issuerKey, so a caller must set
        // both to match.
        issuer = d2i_X509(nullptr, &cursor, spec.issuerDer.size());
        X509_set_issuer_name(certificate, X509_get_subject_name(issuer));
    }
    else
    {
        X509_set_issuer_name(certificate, name);
    }
    setTime(X509_getm_notBefore(certificate), spec.notBefore);
    setTime(X509_getm_notAfter(certificate), spec.notAfter);
    X509_set_pubkey(certificate, spec.subjectKey->key);
    if (!spec.subjectAltName.isEmpty())
        addExtension(certificate, issuer, NID_subject_alt_name, spec.subjectAltName.constData());
    if (spec.authority)
    {
        addExtension(certificate, issuer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    const TestKey* signer = spec.issuerKey ? spec.issuerKey : spec.subjectKey;
    // The signature covers the fields and extensions set above, so signing has to stay the last
    // change before encoding.
    X509_sign(certificate, signer->key, EVP_sha256());
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(certificate, &bytes);
    QByteArray result(reinterpret_cast<const char*>(bytes), length);
    OPENSSL_free(bytes);
    X509_free(issuer);
    X509_free(certificate);
    return result;
}

QString hexLiteral(const QByteArray& bytes)
{
    return QStringLiteral("0x") + QString::fromLatin1(bytes.toHex());
}

QByteArray sha1(const QByteArray& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_sha1(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length));
}

QByteArray privateKeyPem(const TestKey& key)
{
    BIO* memory = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(memory, key.key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    // The data pointer refers to the BIO's own memory, so the bytes are copied before BIO_free.
    const long length = BIO_get_mem_data(memory, &data);
    QByteArray result(data, static_cast<int>(length));
    BIO_free(memory);
    return result;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened and an empty file both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ProjectScriptTest::ProjectScriptTest() = default;
ProjectScriptTest::~ProjectScriptTest() = default;

void ProjectScriptTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_pProject = std::make_unique<QvoWexProject>();
    m_pProject->setSettingsFile(m_dir.filePath(QStringLiteral("project.settings")));
    m_application.m_pProject = m_pProject.get();
    ScriptTest::SetUp();
}

void ProjectScriptTest::TearDown()
{
    ScriptTest::TearDown();
    // The application holds a plain pointer, so it is cleared before the project is destroyed.
    m_application.m_pProject = nullptr;
    m_pProject.reset();
}

QString ProjectScriptTest::projectPath(const QString& name) const
{
    return QDir(m_dir.path()).absoluteFilePath(name);
}

void ProjectScriptTest::setBytes(const QString& name, const QByteArray& value)
{
    eval(QStringLiteral("var %1 = UaByteString.fromHexString('%2');").arg(name, hexLiteral(value)));
}

QByteArray ProjectScriptTest::bytes(const QString& script)
{
    // A script result that is no UaByteString, such as undefined, gives an empty array just as an
    // empty byte string does.
    const auto* handle = qobject_cast<UaByteStringClass*>(eval(script).toQObject());
    if (!handle || !handle->constData())
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(handle->constData()), handle->getLength());
}
