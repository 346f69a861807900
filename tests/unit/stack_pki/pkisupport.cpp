#include "pkisupport.h"

#include "cryptoprovider.h"
#include "opcua_p_datetime.h"
#include "opcua_p_memory.h"
#include "opcua_p_openssl_rsa_keys.h"
#include "opcua_p_openssl_x509.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509v3.h>

namespace {

EVP_PKEY* privateKeyOf(int key)
{
    const Bytes& der = testKeyPair(key).privateKey;
    const unsigned char* pDer = der.data();
    return d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &pDer, static_cast<long>(der.size()));
}

// The bytes an i2d function wrote into memory of its own, which is freed.
template <typename Object>
Bytes derOf(int (*pfnEncode)(const Object*, unsigned char**), const Object* pObject)
{
    unsigned char* pDer = nullptr;
    const int length = pfnEncode(pObject, &pDer);
    Bytes bytes;
    if (length > 0)
        bytes.assign(pDer, pDer + length);
    OPENSSL_free(pDer);
    return bytes;
}

} // namespace

TempDirectory::TempDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-pki-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
    m_path = pattern;
}

TempDirectory::~TempDirectory()
{
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

std::string TempDirectory::folder(const std::string& name) const
{
    const std::string path = file(name);
    std::filesystem::create_directories(path);
    return path;
}

OwnedByteString::~OwnedByteString()
{
    OpcUa_P_Memory_CallerFree(value.Data);
}

Bytes OwnedByteString::bytes() const
{
    return value.Data != nullptr ? Bytes(value.Data, value.Data + value.Length) : Bytes();
}

Bytes readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(file.good()) << path;
}

int fileMode(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

const KeyPair& testKeyPair(int index)
{
    static std::mutex s_mutex;
    static std::map<int, KeyPair> s_pairs;
    std::lock_guard<std::mutex> lock(s_mutex);
    auto found = s_pairs.find(index);
    if (found != s_pairs.end())
        return found->second;

    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic256Sha256);
    KeyPair pair;
    pair.publicKey.resize(2048);
    pair.privateKey.resize(2048);
    OpcUa_Key publicKey = keyOver(pair.publicKey, 0);
    OpcUa_Key privateKey = keyOver(pair.privateKey, 0);
    EXPECT_EQ(OpcUa_P_OpenSSL_RSA_GenerateKeys(provider.get(), 2048, &publicKey, &privateKey), OpcUa_Good);
    pair.publicKey.resize(static_cast<size_t>(publicKey.Key.Length));
    pair.privateKey.resize(static_cast<size_t>(privateKey.Key.Length));
    return s_pairs.emplace(index, std::move(pair)).first->second;
}

OpcUa_DateTime dateTimeFromNow(int64_t seconds)
{
    const int64_t ticks = static_cast<int64_t>(OpcUa_P_DateTime_ToUInt64(OpcUa_P_DateTime_UtcNow())) +
                          seconds * static_cast<int64_t>(OpcUa_P_DateTime_TicksPerSecond);
    return OpcUa_P_DateTime_FromUInt64(static_cast<OpcUa_UInt64>(ticks));
}

TextPairs applicationExtensions(const std::string& applicationUri)
{
    return {
        {"subjectAltName", "URI:" + applicationUri + ",DNS:localhost,IP:127.0.0.1"},
        {"basicConstraints", "critical,CA:FALSE"},
        {"keyUsage", "critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,keyCertSign"},
        {"extendedKeyUsage", "serverAuth,clientAuth"},
        {"subjectKeyIdentifier", "hash"},
        {"authorityKeyIdentifier", "keyid,issuer"},
    };
}

TextPairs caExtensions()
{
    return {
        {"basicConstraints", "critical,CA:TRUE"},
        {"keyUsage", "critical,keyCertSign,cRLSign"},
        {"subjectKeyIdentifier", "hash"},
        {"authorityKeyIdentifier", "keyid:always"},
    };
}

Certificate::Certificate(X509* pX509, int key) : m_pX509(pX509), m_key(key)
{
    if (m_pX509 != nullptr)
        m_der = derOf(i2d_X509, m_pX509);
}

Certificate::~Certificate()
{
    X509_free(m_pX509);
}

Certificate::Certificate(Certificate&& other) noexcept
    : m_pX509(std::exchange(other.m_pX509, nullptr)), m_der(std::move(other.m_der)), m_key(other.m_key)
{
}

Certificate& Certificate::operator=(Certificate&& other) noexcept
{
    if (this != &other)
    {
        X509_free(m_pX509);
        m_pX509 = std::exchange(other.m_pX509, nullptr);
        m_der = std::move(other.m_der);
        m_key = other.m_key;
    }
    return *this;
}

namespace {

template <typename Entry>
std::vector<Entry> entriesOf(const TextPairs& pairs)
{
    std::vector<Entry> entries;
    for (const auto& [key, value] : pairs)
        entries.push_back(Entry{key.c_str(), value.c_str()});
    return entries;
}

} // namespace

Certificate createCertificate(const CertificateRequest& request, OpcUa_StatusCode* pStatus)
{
    ScopedCryptoProvider provider(request.policyUri.c_str());
    const std::vector<OpcUa_Crypto_NameEntry> names = entriesOf<OpcUa_Crypto_NameEntry>(request.names);
    const std::vector<OpcUa_Crypto_Extension> extensions = entriesOf<OpcUa_Crypto_Extension>(request.extensions);
    // Empty lists are lists all the same, never null pointers.
    static const OpcUa_Crypto_NameEntry s_noName = {nullptr, nullptr};
    static const OpcUa_Crypto_Extension s_noExtension = {nullptr, nullptr};
    const KeyPair& subject = testKeyPair(request.key);
    const KeyPair& issuer = testKeyPair(request.signingKey >= 0    ? request.signingKey
                                        : request.issuer != nullptr ? request.issuer->key()
                                                                    : request.key);
    const OpcUa_Key publicKey = keyOver(subject.publicKey, OpcUa_Crypto_KeyType_Rsa_Public);
    const OpcUa_Key privateKey = keyOver(issuer.privateKey, OpcUa_Crypto_KeyType_Rsa_Private);
    OpcUa_Void* pCertificate = nullptr;

    *pStatus = provider->CreateCertificate(
        provider.get(), request.serialNumber, dateTimeFromNow(request.validFromSeconds),
        dateTimeFromNow(request.validToSeconds), names.empty() ? &s_noName : names.data(),
        static_cast<OpcUa_UInt32>(names.size()), &publicKey, extensions.empty() ? &s_noExtension : extensions.data(),
        static_cast<OpcUa_UInt32>(extensions.size()), request.signatureAlgorithm,
        request.issuer != nullptr ? request.issuer->x509() : nullptr, &privateKey, &pCertificate);
    return Certificate(static_cast<X509*>(pCertificate), request.key);
}

Certificate createCertificate(const CertificateRequest& request)
{
    OpcUa_StatusCode status = OpcUa_Bad;
    Certificate certificate = createCertificate(request, &status);
    EXPECT_EQ(status, OpcUa_Good);
    EXPECT_NE(certificate.x509(), nullptr);
    return certificate;
}


Bytes redated(const Certificate& certificate, int64_t notBeforeSeconds, int64_t notAfterSeconds, int signerKey)
{
    X509* pCopy = X509_dup(certificate.x509());
    EVP_PKEY* pKey = privateKeyOf(signerKey);
    EXPECT_NE(X509_gmtime_adj(X509_getm_notBefore(pCopy), static_cast<long>(notBeforeSeconds)), nullptr);
    EXPECT_NE(X509_gmtime_adj(X509_getm_notAfter(pCopy), static_cast<long>(notAfterSeconds)), nullptr);
    EXPECT_GT(X509_sign(pCopy, pKey, EVP_sha256()), 0);
    const Bytes der = derOf(i2d_X509, pCopy);
    EVP_PKEY_free(pKey);
    X509_free(pCopy);
    return der;
}

Bytes revocationList(const Certificate& issuer, const std::vector<const Certificate*>& revoked)
{
    X509_CRL* pList = X509_CRL_new();
    EVP_PKEY* pKey = privateKeyOf(issuer.key());
    ASN1_TIME* pLastUpdate = X509_gmtime_adj(nullptr, -60);
    ASN1_TIME* pNextUpdate = X509_gmtime_adj(nullptr, 24 * 3600);
    EXPECT_EQ(X509_CRL_set_version(pList, 1), 1);
    EXPECT_EQ(X509_CRL_set_issuer_name(pList, X509_get_subject_name(issuer.x509())), 1);
    EXPECT_EQ(X509_CRL_set1_lastUpdate(pList, pLastUpdate), 1);
    EXPECT_EQ(X509_CRL_set1_nextUpdate(pList, pNextUpdate), 1);
    for (const Certificate* pRevoked : revoked)
    {
        X509_REVOKED* pEntry = X509_REVOKED_new();
        EXPECT_EQ(X509_REVOKED_set_serialNumber(pEntry, X509_get_serialNumber(pRevoked->x509())), 1);
        EXPECT_EQ(X509_REVOKED_set_revocationDate(pEntry, pLastUpdate), 1);
        EXPECT_EQ(X509_CRL_add0_revoked(pList, pEntry), 1);
    }
    EXPECT_EQ(X509_CRL_sort(pList), 1);
    EXPECT_GT(X509_CRL_sign(pList, pKey, EVP_sha256()), 0);
    const Bytes der = derOf(i2d_X509_CRL, pList);
    ASN1_TIME_free(pLastUpdate);
    ASN1_TIME_free(pNextUpdate);
    EVP_PKEY_free(pKey);
    X509_CRL_free(pList);
    return der;
}

kelvo::ProcessResult openssl(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {KELVO_OPENSSL_EXECUTABLE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    kelvo::ProcessResult result = kelvo::runProcess(command);
    EXPECT_TRUE(result.error.empty()) << result.error;
    return result;
}

Bytes concat(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

DirectoryStore::DirectoryStore()
    : m_trusted(m_directory.folder("trusted")), m_revoked(m_directory.folder("crl")),
      m_issuers(m_directory.folder("issuers")), m_revokedIssuers(m_directory.folder("issuers-crl"))
{
}

DirectoryStore::~DirectoryStore()
{
    close();
}

void DirectoryStore::put(const StoreFile& file)
{
    writeFile(m_directory.file(file.folder) + "/" + file.name, file.bytes);
}

void DirectoryStore::setTrustedFolder(const char* szPath)
{
    m_hasTrusted = szPath != nullptr;
    m_trusted = szPath != nullptr ? szPath : "";
}

OpcUa_StatusCode DirectoryStore::open(OpcUa_Int32 iFlags)
{
    close();
    m_configuration.strPkiType = const_cast<char*>(OpcUa_PKI_Type_OpenSSL);
    m_configuration.strTrustedCertificateListLocation = m_hasTrusted ? m_trusted.data() : nullptr;
    m_configuration.strRevokedCertificateListLocation = m_revoked.data();
    m_configuration.strIssuerCertificateStoreLocation = m_issuers.data();
    m_configuration.strRevokedIssuerCertificateListLocation = m_revokedIssuers.data();
    m_configuration.iFlags = iFlags;
    EXPECT_EQ(OpcUa_P_PKIFactory_CreatePKIProvider(&m_configuration, &m_provider), OpcUa_Good);
    return m_provider.OpenCertificateStore(&m_provider, &m_pStore);
}

OpcUa_StatusCode DirectoryStore::validate(const Bytes& chain, OpcUa_Int32* piCode)
{
    OpcUa_Int32 iCode = -1;
    const OpcUa_ByteString certificate = byteStringOver(chain);
    const OpcUa_StatusCode status = m_provider.ValidateCertificate(&m_provider, &certificate, m_pStore, &iCode);
    if (piCode != nullptr)
        *piCode = iCode;
    return status;
}

void DirectoryStore::close()
{
    if (m_pStore != nullptr)
        EXPECT_EQ(m_provider.CloseCertificateStore(&m_provider, &m_pStore), OpcUa_Good);
    EXPECT_EQ(m_pStore, nullptr);
}
