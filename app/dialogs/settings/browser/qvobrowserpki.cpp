/*
 * Does the browser's certificate and key work on the stack's C crypto and PKI functions, with
 * QByteArray at the boundary. The client side runs through loadClientCredentials(), which stores
 * the two list locations and loads certificate and key, and then configureChannel(), which gives
 * them to a channel. validateCertificate() uses the same two locations, so they must be set before
 * it. sign() and encrypt() use no members and create a provider for each call. Most input reaches
 * the stack as views of Qt buffers, which have to outlive the call.
 */
#include "qvobrowserpki.h"

#include <QFile>

#include <openssl/rand.h>

#include "opcua_crypto.h"
#include "opcua_core.h"
#include "opcua_p_openssl_rsa_keys.h"
#include "opcua_pki.h"
#include "opcua_statuscodes.h"
#include "qvocertificateinfo.h"
#include "uachannelclass.h"
#include "uastatuscodeclass.h"

namespace
{
// A NUL-terminated copy in the stack's allocator, which the configuration's
// clear frees.
OpcUa_StringA stackText(const QByteArray& text)
{
    // The extra byte takes along the terminator that QByteArray keeps behind its data, so "ab"
    // needs 3 bytes. If the allocation fails, the caller gets null.
    const OpcUa_UInt32 size = static_cast<OpcUa_UInt32>(text.size()) + 1;
    OpcUa_StringA copy = static_cast<OpcUa_StringA>(OpcUa_Memory_Alloc(size));
    if (copy)
        OpcUa_Memory_MemCpy(copy, size, text.constData(), size);
    return copy;
}

// Borrowed bytes as the stack's byte string; nothing to free.
OpcUa_ByteString borrowed(const QByteArray& bytes)
{
    OpcUa_ByteString view;
    // A length of -1 is OPC UA's null byte string; an array that is empty but not null keeps
    // length 0.
    view.Length = bytes.isNull() ? -1 : bytes.size();
    view.Data = reinterpret_cast<OpcUa_Byte*>(const_cast<char*>(bytes.constData()));
    return view;
}

// A crypto provider for one call, deleted with the object.
class Provider
{
public:
    explicit Provider(const QString& policyUri)
    {
        // The temporary UTF-8 text lives until the end of this statement, which covers the call.
        m_status = OpcUa_P_CryptoFactory_CreateCryptoProvider(policyUri.toUtf8().constData(), &m_provider);
    }
    ~Provider()
    {
        // There is nothing to delete when the creation failed, and for the same reason users check
        // status() before they use get().
        if (OpcUa_IsGood(m_status))
            OpcUa_P_CryptoFactory_DeleteCryptoProvider(&m_provider);
    }
    OpcUa_StatusCode status() const { return m_status; }
    OpcUa_CryptoProvider* get() { return &m_provider; }

private:
    OpcUa_CryptoProvider m_provider{};
    OpcUa_StatusCode m_status;
};
} // namespace

QvoBrowserPki::QvoBrowserPki(const QDir& projectDirectory)
    : m_projectDirectory(projectDirectory)
{
}

QString QvoBrowserPki::absolutePath(const QString& path) const
{
    // An empty path stays empty: joined to the project directory it would name that directory and
    // pass for a configured location.
    return path.isEmpty() ? path : m_projectDirectory.absoluteFilePath(path);
}

void QvoBrowserPki::setCertificateTrustListLocation(const QString& location)
{
    m_sTrustList = absolutePath(location);
}

void QvoBrowserPki::setCertificateRevocationListLocation(const QString& location)
{
    m_sRevocationList = absolutePath(location);
}

OpcUa_StatusCode QvoBrowserPki::loadCertificateFromFile(const QString& path, QByteArray& certificate) const
{
    QFile file(absolutePath(path));
    // A missing setting, a missing file and an unreadable file all give the same status.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return OpcUa_BadNotFound;
    const QByteArray bytes = file.readAll();
    // Parsing serves only as a check, and the file's bytes are handed on unchanged. On either
    // failure certificate keeps its earlier content.
    if (QvoCertificateInfo::fromDer(bytes).isNull())
        return OpcUa_BadCertificateInvalid;
    certificate = bytes;
    return OpcUa_Good;
}

OpcUa_StatusCode QvoBrowserPki::loadPrivateKeyFromFile(const QString& path, QByteArray& privateKey) const
{
    OpcUa_ByteString key;
    OpcUa_ByteString_Initialize(&key);
    // The stack takes a C path, so the name is converted to the local 8-bit encoding. The key file
    // is read as PEM, whereas the certificate's bytes are checked as DER.
    const QByteArray file = absolutePath(path).toLocal8Bit();
    const OpcUa_StatusCode status =
        OpcUa_P_OpenSSL_RSA_LoadPrivateKeyFromFile(file.constData(), OpcUa_Crypto_Encoding_PEM, nullptr, &key);
    // The copy has to be made before the clear below frees the stack's buffer; the clear runs
    // after a failure as well.
    if (OpcUa_IsGood(status))
        privateKey = QByteArray(reinterpret_cast<const char*>(key.Data), key.Length);
    OpcUa_ByteString_Clear(&key);
    return status;
}

OpcUa_StatusCode QvoBrowserPki::validateCertificate(const QByteArray& certificate) const
{
    OpcUa_CertificateStoreConfiguration configuration;
    OpcUa_CertificateStoreConfiguration_Initialize(&configuration);
    // Each text is a copy from the stack's allocator because the clear at the end frees it; a
    // literal or a Qt buffer must not be put here.
    configuration.strPkiType = stackText(OpcUa_PKI_Type_OpenSSL);
    configuration.strTrustedCertificateListLocation = stackText(m_sTrustList.toLocal8Bit());
    configuration.strRevokedCertificateListLocation = stackText(m_sRevocationList.toLocal8Bit());

    OpcUa_PKIProvider provider{};
    // Provider and store are opened in turn and released in reverse, each only if its own opening
    // succeeded. The first failing step's status is returned, and the configuration is cleared on
    // every path.
    OpcUa_StatusCode status = OpcUa_P_PKIFactory_CreatePKIProvider(&configuration, &provider);
    if (OpcUa_IsGood(status))
    {
        OpcUa_Void* store = nullptr;
        status = OpcUa_PKIProvider_OpenCertificateStore(&provider, &store);
        if (OpcUa_IsGood(status))
        {
            const OpcUa_ByteString bytes = borrowed(certificate);
            OpcUa_Int32 validationCode = 0;
            // The validation code is received but not passed on; callers learn the result from the
            // status alone.
            status = OpcUa_PKIProvider_ValidateCertificate(&provider, &bytes, store, &validationCode);
            OpcUa_PKIProvider_CloseCertificateStore(&provider, &store);
        }
        OpcUa_P_PKIFactory_DeletePKIProvider(&provider);
    }
    OpcUa_CertificateStoreConfiguration_Clear(&configuration);
    return status;
}

OpcUa_StatusCode QvoBrowserPki::sign(const QString& policyUri, const QByteArray& data, const QByteArray& privateKey,
                                     QByteArray& signature)
{
    Provider provider(policyUri);
    if (OpcUa_IsBad(provider.status()))
        return provider.status();
    OpcUa_Key key{};
    key.Type = OpcUa_Crypto_KeyType_Rsa_Private;
    key.Key = borrowed(privateKey);
    OpcUa_ByteString output;
    OpcUa_ByteString_Initialize(&output);
    // A null output asks for the length first.
    OpcUa_StatusCode status = OpcUa_Crypto_AsymmetricSign(provider.get(), borrowed(data), &key, &output);
    // A Good status without a length becomes Bad, so that an empty signature is not reported as a
    // success.
    if (OpcUa_IsBad(status) || output.Length <= 0)
        return OpcUa_IsBad(status) ? status : OpcUa_Bad;
    // For a 2048-bit RSA key the first call reports 256 bytes, and the second writes into this
    // buffer. The buffer owns the memory, so output is not cleared through the stack.
    QByteArray buffer(output.Length, '\0');
    output.Data = reinterpret_cast<OpcUa_Byte*>(buffer.data());
    status = OpcUa_Crypto_AsymmetricSign(provider.get(), borrowed(data), &key, &output);
    // The second call may set a shorter length, and left() drops the unused rest. On failure
    // signature is not touched.
    if (OpcUa_IsGood(status))
        signature = buffer.left(output.Length);
    return status;
}

OpcUa_StatusCode QvoBrowserPki::encrypt(const QString& policyUri, const QByteArray& data,
                                        const QByteArray& certificate, QByteArray& cipherText)
{
    Provider provider(policyUri);
    if (OpcUa_IsBad(provider.status()))
        return provider.status();
    const OpcUa_ByteString certificateBytes = borrowed(certificate);
    OpcUa_Key publicKey{};
    // Both the key and the cipher text are fetched in two calls, first for the length and then for
    // the data. This one has no buffer yet and only learns the size of the public key.
    OpcUa_StatusCode status = OpcUa_Crypto_GetPublicKeyFromCert(provider.get(), &certificateBytes, nullptr, &publicKey);
    if (OpcUa_IsBad(status) || publicKey.Key.Length <= 0)
        return OpcUa_IsBad(status) ? status : OpcUa_Bad;
    // publicKey points into this buffer, which therefore has to last until the final encryption
    // call.
    QByteArray keyBuffer(publicKey.Key.Length, '\0');
    publicKey.Key.Data = reinterpret_cast<OpcUa_Byte*>(keyBuffer.data());
    status = OpcUa_Crypto_GetPublicKeyFromCert(provider.get(), &certificateBytes, nullptr, &publicKey);
    if (OpcUa_IsBad(status))
        return status;

    const OpcUa_Byte* plain = reinterpret_cast<const OpcUa_Byte*>(data.constData());
    OpcUa_Int32 length = 0;
    // The cipher text comes in whole RSA blocks and is longer than the input. With a 2048-bit key
    // and OAEP with SHA-1 a block takes at most 214 bytes, so 300 bytes need two blocks and give
    // 512.
    status = OpcUa_Crypto_AsymmetricEncrypt(provider.get(), plain, data.size(), &publicKey, nullptr, &length);
    if (OpcUa_IsBad(status) || length <= 0)
        return OpcUa_IsBad(status) ? status : OpcUa_Bad;
    QByteArray buffer(length, '\0');
    status = OpcUa_Crypto_AsymmetricEncrypt(provider.get(), plain, data.size(), &publicKey,
                                            reinterpret_cast<OpcUa_Byte*>(buffer.data()), &length);
    if (OpcUa_IsGood(status))
        cipherText = buffer.left(length);
    return status;
}

// The settings are taken in a fixed order up to the first failure. By then the locations may be
// stored and certificate filled, so the outputs count only when the result is true.
bool QvoBrowserPki::loadClientCredentials(const std::function<QVariant(const QString&)>& setting,
                                          QByteArray& certificate,
                                          QByteArray& privateKey,
                                          QString& error)
{
    // Each step names the setting's key, not its value.
    auto require = [&setting, &error](const char* key, const char* name, QString& value) {
        value = setting(QLatin1String(key)).toString();
        if (value.isEmpty())
            error = QStringLiteral("Can't get %1 from settings %2").arg(QLatin1String(name), QLatin1String(key));
        return !value.isEmpty();
    };
    QString trustList;
    QString revocationList;
    QString certificatePath;
    QString keyPath;
    if (!require("/Advanced/Certificates/CertificateTrustListLocation", "CertificateTrustListLocation", trustList))
        return false;
    setCertificateTrustListLocation(trustList);
    if (!require("/Advanced/Certificates/CertificateRevocationListLocation", "CertificateRevocationListLocation",
                 revocationList))
        return false;
    setCertificateRevocationListLocation(revocationList);
    if (!require("/Advanced/Certificates/ClientCertificate", "ClientCertificate", certificatePath))
        return false;
    OpcUa_StatusCode status = loadCertificateFromFile(certificatePath, certificate);
    // The mask refuses Uncertain statuses too, which a test for Bad alone would let through:
    // 0x40000000 has the second of its two bits set.
    if ((status & 0xC0000000u) != 0)
    {
        error = QStringLiteral("Error loading ClientCertificate: %1").arg(UaStatusCodeClass(status).toString());
        return false;
    }
    if (!require("/Advanced/Certificates/ClientPrivateKey", "ClientPrivateKey", keyPath))
        return false;
    status = loadPrivateKeyFromFile(keyPath, privateKey);
    if ((status & 0xC0000000u) != 0)
    {
        error = QStringLiteral("Error loading ClientPrivateKey: %1").arg(UaStatusCodeClass(status).toString());
        return false;
    }
    return true;
}

void QvoBrowserPki::configureChannel(UaChannelClass& channel, qint32 pkiType, const QByteArray& certificate,
                                     const QByteArray& privateKey) const
{
    channel.setPkiType(pkiType);
    // The locations are passed as last set, already absolute, or empty if none was set.
    channel.setCertificateTrustListLocation(m_sTrustList);
    channel.setCertificateRevocationListLocation(m_sRevocationList);
    // The setters take addresses, so the wrapped bytes need named objects that last through both
    // calls.
    const UaByteStringClass certificateBytes = byteString(certificate);
    const UaByteStringClass keyBytes = byteString(privateKey);
    channel.setClientCertificate(&certificateBytes);
    channel.setClientPrivateKey(&keyBytes);
}

UaByteStringClass QvoBrowserPki::byteString(const QByteArray& bytes)
{
    // A null array goes in with length -1, which keeps a missing certificate apart from an empty
    // one.
    return UaByteStringClass(new UaByteStringPrivate(borrowed(bytes)));
}

QByteArray QvoBrowserPki::randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    // RAND_bytes() reports success only with 1. Any other result gives a null array, because the
    // zeros of the initial fill would be predictable; callers have to test for it.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        return QByteArray();
    return bytes;
}
