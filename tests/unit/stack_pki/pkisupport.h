// What the certificate and PKI tests build on: temporary folders, RSA key
// pairs, certificates made by the stack's own CreateCertificate, revocation
// lists and altered certificates made with OpenSSL directly, and the openssl
// command as the independent reader.
#pragma once

#include "childprocess.h"
#include "opcua_p_cryptofactory.h"
#include "opcua_p_pkifactory.h"
#include "stackbytes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <openssl/x509.h>

using TextPairs = std::vector<std::pair<std::string, std::string>>;

// A fresh folder below the system's temporary folder, removed with all it
// holds at the end of the scope.
class TempDirectory
{
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Creates the subfolder (and returns its path).
    std::string folder(const std::string& name) const;

private:
    std::string m_path;
};

// A byte string whose data the stack allocated, freed at the end of the
// scope.
struct OwnedByteString
{
    OwnedByteString() = default;
    OwnedByteString(const OwnedByteString&) = delete;
    OwnedByteString& operator=(const OwnedByteString&) = delete;
    ~OwnedByteString();
    Bytes bytes() const;
    OpcUa_ByteString value = {-1, nullptr};
};

// A case of a file operation: the file, its format, the password and the
// status expected.
struct FileCase
{
    const char* name;
    std::string path;
    OpcUa_Int32 format;
    const char* password;
    OpcUa_StatusCode expected;
};

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
// The permission bits of a file, or -1 when it does not exist.
int fileMode(const std::string& path);

// An RSA key pair of 2048 bits as PKCS #1 DER, made by the stack. The pairs
// are generated once per test program: index n is always the same pair.
struct KeyPair
{
    Bytes publicKey;
    Bytes privateKey;
};
const KeyPair& testKeyPair(int index);

// Now plus the offset, as a DateTime.
OpcUa_DateTime dateTimeFromNow(int64_t seconds);

// The extensions of an application instance certificate and of a CA.
TextPairs applicationExtensions(const std::string& applicationUri = "urn:kelvo:test");
TextPairs caExtensions();

// What CreateCertificate is asked for. Self-signed unless an issuer is set.
struct CertificateRequest
{
    TextPairs names = {{"CN", "kelvo test"}, {"O", "kelvo"}};
    TextPairs extensions = applicationExtensions();
    int key = 0;
    const class Certificate* issuer = nullptr;
    // The key pair whose private key signs; -1: the issuer's (or the
    // subject's own when self-signed).
    int signingKey = -1;
    OpcUa_Int32 serialNumber = 0;
    int64_t validFromSeconds = 0;
    int64_t validToSeconds = 24 * 3600;
    OpcUa_UInt32 signatureAlgorithm = 160;
    std::string policyUri = OpcUa_SecurityPolicy_Basic256;
};

// A certificate and the index of its key pair.
class Certificate
{
public:
    Certificate() = default;
    Certificate(X509* pX509, int key);
    ~Certificate();
    Certificate(Certificate&& other) noexcept;
    Certificate& operator=(Certificate&& other) noexcept;
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    X509* x509() const { return m_pX509; }
    const Bytes& der() const { return m_der; }
    int key() const { return m_key; }

private:
    X509* m_pX509 = nullptr;
    Bytes m_der;
    int m_key = 0;
};

// CreateCertificate through a provider for the request's policy; the status
// it gave goes to *pStatus.
Certificate createCertificate(const CertificateRequest& request, OpcUa_StatusCode* pStatus);

// The same, failing the test unless it is Good.
Certificate createCertificate(const CertificateRequest& request);

// The certificate valid from and to the given offsets from now, signed
// again by the key pair: how expired certificates are made.
Bytes redated(const Certificate& certificate, int64_t notBeforeSeconds, int64_t notAfterSeconds, int signerKey);

// A revocation list of the issuer naming the certificates, DER.
Bytes revocationList(const Certificate& issuer, const std::vector<const Certificate*>& revoked);

// Runs the openssl command with the arguments.
kelvo::ProcessResult openssl(const std::vector<std::string>& arguments);

Bytes concat(const std::vector<Bytes>& parts);

// Calls an operation with the given provider (when it takes one) and every
// further argument value-initialised.
template <typename... Rest>
OpcUa_StatusCode callWithProvider(OpcUa_StatusCode (*pfnOperation)(OpcUa_PKIProvider*, Rest...),
                                  OpcUa_PKIProvider* pProvider)
{
    return pfnOperation(pProvider, Rest{}...);
}

template <typename... Arguments>
OpcUa_StatusCode callWithProvider(OpcUa_StatusCode (*pfnOperation)(Arguments...), OpcUa_PKIProvider*)
{
    return pfnOperation(Arguments{}...);
}

// A file of a DirectoryStore: folder ("trusted", "crl", "issuers",
// "issuers-crl"), name and content.
struct StoreFile
{
    const char* folder;
    std::string name;
    Bytes bytes;
};

// An "OpenSSL" store over the four folders of a temporary directory, made
// through the platform's PKI factory and closed at the end of the scope.
class DirectoryStore
{
public:
    DirectoryStore();
    ~DirectoryStore();
    DirectoryStore(const DirectoryStore&) = delete;
    DirectoryStore& operator=(const DirectoryStore&) = delete;

    void put(const StoreFile& file);
    std::string folder(const char* name) const { return m_directory.file(name); }
    // Another trusted folder than the store's own (null: none).
    void setTrustedFolder(const char* szPath);

    // Opens (again) with the configuration flags.
    OpcUa_StatusCode open(OpcUa_Int32 iFlags);
    OpcUa_StatusCode validate(const Bytes& chain, OpcUa_Int32* piCode = nullptr);
    void close();

    OpcUa_PKIProvider* provider() { return &m_provider; }
    OpcUa_Void* store() const { return m_pStore; }

private:
    TempDirectory m_directory;
    std::string m_trusted;
    std::string m_revoked;
    std::string m_issuers;
    std::string m_revokedIssuers;
    bool m_hasTrusted = true;
    OpcUa_CertificateStoreConfiguration m_configuration = {};
    OpcUa_PKIProvider m_provider = {};
    OpcUa_Void* m_pStore = nullptr;
};
