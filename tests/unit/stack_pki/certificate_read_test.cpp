// Reading certificates: their public key, signature and thumbprint, the key
// length the core measures, and certificate files in the three formats, the
// PEM and PKCS #12 files made by the openssl command from the stack's DER.
#include "cryptoprovider.h"
#include "opcua_crypto.h"
#include "opcua_p_memory.h"
#include "opcua_p_openssl_x509.h"
#include "pkisupport.h"
#include "stack_fixture.h"

#include <algorithm>
#include <cctype>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Each test starts with its own generated certificate, kept both as an object and as a DER file in
// a temporary directory. The openssl command works from that file, so what it converts or prints
// describes the same bytes that the stack's functions are given. The PEM and PKCS #12 files are
// made on demand by the helpers below.
class CertificateRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_certificate = createCertificate({});
        // A fatal failure in SetUp keeps the test body from running, so no test works on an empty
        // certificate.
        ASSERT_FALSE(m_certificate.der().empty());
        m_derPath = m_directory.file("certificate.der");
        writeFile(m_derPath, m_certificate.der());
    }

    // The certificate, and with a key the key too, in another container.
    std::string convert(const std::string& name, const std::vector<std::string>& arguments)
    {
        const std::string path = m_directory.file(name);
        std::vector<std::string> all = arguments;
        all.push_back("-out");
        all.push_back(path);
        // The output path goes last, which lets callers pass only the command and its input. The
        // check below is an EXPECT because ASSERT needs a function returning void: after a failed
        // conversion the path is still returned, and the test goes on with the failure recorded.
        const kelvo::ProcessResult result = openssl(all);
        EXPECT_EQ(result.exitCode, 0) << name;
        return path;
    }

    std::string pemPath() { return convert("certificate.pem", {"x509", "-inform", "DER", "-in", m_derPath}); }

    // Goes through three intermediate files: the PKCS #1 key as DER, the same key as PEM, and the
    // certificate as PEM. Their names are fixed, so a second call in one test rewrites them with
    // the same content. Only the result is named by the caller, and two containers in one test
    // need two names.
    std::string pkcs12Path(const std::string& name, bool legacy)
    {
        const std::string keyDer = m_directory.file("key.der");
        writeFile(keyDer, testKeyPair(m_certificate.key()).privateKey);
        const std::string keyPem = convert("key.pem", {"rsa", "-inform", "DER", "-in", keyDer});
        std::vector<std::string> arguments = {"pkcs12", "-export", "-in", pemPath(), "-inkey", keyPem, "-passout",
                                              "pass:kelvo-secret"};
        if (legacy)
            arguments.push_back("-legacy");
        return convert(name, arguments);
    }

    TempDirectory m_directory;
    Certificate m_certificate;
    std::string m_derPath;
};

// "SHA1 Fingerprint=AB:CD:..." as bytes.
Bytes fingerprintOf(const std::string& output)
{
    std::string digits;
    // Reading must start after the equals sign, because the label itself holds hex digits, such as
    // the A in SHA1 and the F in Fingerprint. From there the colons and the line end are dropped,
    // so "AB:CD" becomes "abcd".
    for (char c : output.substr(output.find('=') + 1))
    {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return fromHex(digits);
}

} // namespace

TEST_F(CertificateRead, PublicKeyIsTheSubjectsPkcs1KeyAfterALengthQuery)
{
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic256);
    const OpcUa_ByteString certificate = byteStringOver(m_certificate.der());
    // Length -1 with null data makes the first call a query: it reports the type and the length
    // needed, and the second call fills a buffer of that length.
    OpcUa_Key key = {0, {-1, nullptr}, nullptr, nullptr, nullptr};
    ASSERT_EQ(OpcUa_P_OpenSSL_X509_GetPublicKey(provider.get(), &certificate, nullptr, &key), OpcUa_Good);
    EXPECT_EQ(key.Type, OpcUa_Crypto_KeyType_Rsa_Public);
    // A 2048-bit RSAPublicKey with exponent 65537.
    ASSERT_EQ(key.Key.Length, 270);

    // The 270 bytes add up as follows: the modulus takes 256 bytes, a leading zero and a 4-byte
    // header, 261 together; the exponent takes 3 bytes and a 2-byte header, which makes 266; the
    // enclosing SEQUENCE adds 4 more.
    Bytes buffer(static_cast<size_t>(key.Key.Length));
    key.Key.Data = buffer.data();
    ASSERT_EQ(OpcUa_P_OpenSSL_X509_GetPublicKey(provider.get(), &certificate, nullptr, &key), OpcUa_Good);
    EXPECT_EQ(buffer, testKeyPair(m_certificate.key()).publicKey);

    // One byte less than needed, with the buffer still set, must be refused and not filled with a
    // shortened key.
    key.Key.Length = 269;
    EXPECT_EQ(OpcUa_P_OpenSSL_X509_GetPublicKey(provider.get(), &certificate, nullptr, &key),
              OpcUa_BadInvalidArgument);
    // 0x30 is the DER tag of a SEQUENCE, so this begins like a certificate. The outer SEQUENCE
    // claims 48 bytes, but the one inside it claims 48 again where only 46 are left.
    const Bytes garbage(100, 0x30);
    const OpcUa_ByteString notACertificate = byteStringOver(garbage);
    EXPECT_EQ(OpcUa_P_OpenSSL_X509_GetPublicKey(provider.get(), &notACertificate, nullptr, &key),
              OpcUa_BadInvalidArgument);
}

TEST_F(CertificateRead, PublicKeyOfAnEllipticCurveCertificateIsNotSupported)
{
    const std::string path = m_directory.file("ec.der");
    // The -nodes option leaves the new key unencrypted, so the command does not stop to ask for a
    // passphrase.
    ASSERT_EQ(openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", m_directory.file("ec.key"), "-subj", "/CN=ec", "-days", "1", "-outform", "DER",
                       "-out", path})
                  .exitCode,
              0);
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic256);
    const Bytes der = readFile(path);
    const OpcUa_ByteString certificate = byteStringOver(der);
    OpcUa_Key key = {0, {-1, nullptr}, nullptr, nullptr, nullptr};
    // The certificate itself is well formed, so the status must name the key type as unsupported
    // and differ from the one for unreadable input.
    EXPECT_EQ(OpcUa_P_OpenSSL_X509_GetPublicKey(provider.get(), &certificate, nullptr, &key), OpcUa_BadNotSupported);
}

TEST_F(CertificateRead, SignatureIsTheCertificatesOwnWithItsAlgorithm)
{
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic256);
    const OpcUa_ByteString certificate = byteStringOver(m_certificate.der());
    // As with the public key, the first call only asks for the length. An RSA signature is as long
    // as the modulus: 2048 / 8 = 256 bytes.
    OpcUa_Signature signature = {0, {-1, nullptr}};
    ASSERT_EQ(OpcUa_P_OpenSSL_X509_GetSignature(provider.get(), &certificate, &signature), OpcUa_Good);
    ASSERT_EQ(signature.Signature.Length, 256);

    Bytes buffer(256);
    signature.Signature.Data = buffer.data();
    ASSERT_EQ(OpcUa_P_OpenSSL_X509_GetSignature(provider.get(), &certificate, &signature), OpcUa_Good);
    EXPECT_EQ(signature.Algorithm, NID_sha1WithRSAEncryption);
    const ASN1_BIT_STRING* pSignature = nullptr;
    // The get0 call lends a pointer into the X509 object, so nothing is freed here and the object
    // must outlive the comparison. The signature is the last element of a certificate's outer
    // SEQUENCE, which is why the same bytes also end the DER.
    X509_get0_signature(&pSignature, nullptr, m_certificate.x509());
    EXPECT_EQ(buffer, Bytes(ASN1_STRING_get0_data(pSignature), ASN1_STRING_get0_data(pSignature) + 256));
    // The signature is the certificate's last 256 bytes.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), m_certificate.der().end() - 256));

    signature.Signature.Length = 255;
    EXPECT_EQ(OpcUa_P_OpenSSL_X509_GetSignature(provider.get(), &certificate, &signature), OpcUa_BadInvalidArgument);
    // The signature length is still 255 here, yet the expected status is OpcUa_Bad and not the one
    // for a short buffer: the unreadable certificate decides.
    const Bytes garbage(10, 0x01);
    const OpcUa_ByteString notACertificate = byteStringOver(garbage);
    EXPECT_EQ(OpcUa_P_OpenSSL_X509_GetSignature(provider.get(), &notACertificate, &signature), OpcUa_Bad);
}

TEST_F(CertificateRead, ThumbprintIsTheSha1FingerprintOpenSslShows)
{
    // The policy is one built on SHA-256, but the thumbprint stays SHA-1 and so has 20 bytes.
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic256Sha256);
    const OpcUa_ByteString certificate = byteStringOver(m_certificate.der());
    OpcUa_ByteString thumbprint = {-1, nullptr};
    ASSERT_EQ(OpcUa_P_OpenSSL_X509_GetCertificateThumbprint(provider.get(), &certificate, &thumbprint), OpcUa_Good);
    ASSERT_EQ(thumbprint.Length, 20);

    Bytes buffer(20);
    thumbprint.Data = buffer.data();
    ASSERT_EQ(OpcUa_P_OpenSSL_X509_GetCertificateThumbprint(provider.get(), &certificate, &thumbprint), OpcUa_Good);
    const kelvo::ProcessResult fingerprint =
        openssl({"x509", "-inform", "DER", "-in", m_derPath, "-noout", "-fingerprint", "-sha1"});
    ASSERT_EQ(fingerprint.exitCode, 0);
    EXPECT_EQ(toHex(buffer), toHex(fingerprintOf(fingerprint.output)));

    thumbprint.Length = 19;
    EXPECT_EQ(OpcUa_P_OpenSSL_X509_GetCertificateThumbprint(provider.get(), &certificate, &thumbprint),
              OpcUa_BadInvalidArgument);
    // The data pointer is valid and the thumbprint length is set back to 20, so only the
    // certificate's zero length can cause the refusal.
    const OpcUa_ByteString empty = {0, buffer.data()};
    thumbprint.Length = 20;
    EXPECT_EQ(OpcUa_P_OpenSSL_X509_GetCertificateThumbprint(provider.get(), &empty, &thumbprint),
              OpcUa_BadInvalidArgument);
}

using CertificateKeyLength = StackTest;

TEST_F(CertificateKeyLength, CoreMeasuresTheCertificatesKeyThroughThePolicysProvider)
{
    const Certificate certificate = createCertificate({});
    const OpcUa_ByteString der = byteStringOver(certificate.der());
    // The length belongs to the certificate's key, so both policies must report the same 2048
    // bits.
    for (const char* szPolicy : {OpcUa_SecurityPolicy_Basic128Rsa15, OpcUa_SecurityPolicy_Basic256Sha256})
    {
        OpcUa_UInt32 uBits = 0;
        EXPECT_EQ(OpcUa_Crypto_GetKeyLength(szPolicy, &der, &uBits), OpcUa_Good) << szPolicy;
        EXPECT_EQ(uBits, 2048u) << szPolicy;
    }
    OpcUa_UInt32 uBits = 0;
    EXPECT_EQ(OpcUa_Crypto_GetKeyLength(OpcUa_SecurityPolicy_None, &der, &uBits), OpcUa_BadNotSupported);
    // The first two bytes announce a SEQUENCE of 48 bytes, but only 38 follow.
    const Bytes garbage(40, 0x30);
    const OpcUa_ByteString notACertificate = byteStringOver(garbage);
    EXPECT_EQ(OpcUa_Crypto_GetKeyLength(OpcUa_SecurityPolicy_Basic256, &notACertificate, &uBits),
              OpcUa_BadInvalidArgument);
}

TEST_F(CertificateRead, CertificateFilesOfEveryFormatLoadAsTheSameDer)
{
    struct Case
    {
        std::string path;
        OpcUa_Int32 format;
        const char* password;
    };
    // The files are created while the table is built. Both containers stay available because their
    // names differ, and the PEM file is rewritten with equal content by the later entries.
    const Case cases[] = {
        {m_derPath, OpcUa_Crypto_Encoding_DER, nullptr},
        {pemPath(), OpcUa_Crypto_Encoding_PEM, nullptr},
        {pkcs12Path("modern.p12", false), OpcUa_Crypto_Encoding_PKCS12, "kelvo-secret"},
        // RC2 and 3DES, as old tools write them.
        {pkcs12Path("legacy.p12", true), OpcUa_Crypto_Encoding_PKCS12, "kelvo-secret"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        OwnedByteString loaded;
        // Whatever the format, the result is the bare certificate as DER. For the PKCS #12 files
        // this means that the private key stored beside it is not part of the result.
        EXPECT_EQ(OpcUa_P_OpenSSL_X509_LoadFromFile(c.path.c_str(), c.format, c.password, &loaded.value), OpcUa_Good);
        EXPECT_EQ(loaded.bytes(), m_certificate.der());
    }
}

TEST_F(CertificateRead, CertificateFilesThatCannotBeReadGiveTheirStatus)
{
    const std::string pem = pemPath();
    const std::string pkcs12 = pkcs12Path("certificate.p12", false);
    // Nobody writes into it: an open that waited for a writer would never end.
    const std::string pipe = m_directory.file("pipe.der");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The statuses fall into three groups: a path that gives no readable file is an invalid
    // argument, a format outside the known ones is not supported, and a file whose content does
    // not decode with the given format or password is plain bad.
    const FileCase cases[] = {
        {"missing file", m_directory.file("missing.der"), OpcUa_Crypto_Encoding_DER, nullptr,
         OpcUa_BadInvalidArgument},
        {"named pipe", pipe, OpcUa_Crypto_Encoding_DER, nullptr, OpcUa_BadInvalidArgument},
        {"empty path", "", OpcUa_Crypto_Encoding_DER, nullptr, OpcUa_BadInvalidArgument},
        {"unknown format", m_derPath, 4, nullptr, OpcUa_BadNotSupported},
        {"PEM read as DER", pem, OpcUa_Crypto_Encoding_DER, nullptr, OpcUa_Bad},
        {"DER read as PEM", m_derPath, OpcUa_Crypto_Encoding_PEM, nullptr, OpcUa_Bad},
        {"PKCS #12 with a wrong password", pkcs12, OpcUa_Crypto_Encoding_PKCS12, "wrong", OpcUa_Bad},
        {"PKCS #12 without its password", pkcs12, OpcUa_Crypto_Encoding_PKCS12, nullptr, OpcUa_Bad},
    };
    for (const FileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        OwnedByteString loaded;
        EXPECT_EQ(OpcUa_P_OpenSSL_X509_LoadFromFile(c.path.c_str(), c.format, c.password, &loaded.value), c.expected);
        // A failed load must hand back null and -1, so the caller has nothing to use or free.
        EXPECT_EQ(loaded.value.Data, nullptr);
        EXPECT_EQ(loaded.value.Length, -1);
    }
}

TEST_F(CertificateRead, CertificateObjectSavesAsItsDer)
{
    const std::string path = m_directory.file("saved.der");
    // The file already exists with other content. A save that did not truncate it would leave old
    // bytes behind the certificate, and the comparison would fail.
    writeFile(path, Bytes(5000, 0xEE));
    ASSERT_EQ(OpcUa_P_OpenSSL_X509_SaveToFile(nullptr, path.c_str(), m_certificate.x509()), OpcUa_Good);
    EXPECT_EQ(readFile(path), m_certificate.der());

    EXPECT_EQ(OpcUa_P_OpenSSL_X509_SaveToFile(nullptr, path.c_str(), nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_OpenSSL_X509_SaveToFile(nullptr, "", m_certificate.x509()), OpcUa_BadInvalidArgument);
    // A path that cannot be opened for writing gives OpcUa_Bad, unlike loading, where a missing
    // file is an invalid argument.
    EXPECT_EQ(OpcUa_P_OpenSSL_X509_SaveToFile(nullptr, m_directory.file("no/such/folder.der").c_str(),
                                              m_certificate.x509()),
              OpcUa_Bad);

    OwnedByteString encoded;
    ASSERT_EQ(OpcUa_P_OpenSSL_X509_Encode(m_certificate.x509(), &encoded.value), OpcUa_Good);
    EXPECT_EQ(encoded.bytes(), m_certificate.der());
}

TEST_F(CertificateRead, PrivateKeyOfAPkcs12FileIsThePkcs1KeyAfterALengthQuery)
{
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic256);
    const Bytes& expected = testKeyPair(m_certificate.key()).privateKey;
    for (bool legacy : {false, true})
    {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        const std::string path = pkcs12Path(legacy ? "legacy.p12" : "modern.p12", legacy);
        // The key is set up anew in each round, so the first call is a length query again and
        // never sees the pointer to the previous round's buffer, which is gone by then.
        OpcUa_Key key = {0, {-1, nullptr}, nullptr, nullptr, nullptr};
        ASSERT_EQ(OpcUa_P_OpenSSL_X509_GetPrivateKey(provider.get(), path.c_str(), "kelvo-secret", &key), OpcUa_Good);
        ASSERT_EQ(key.Key.Length, static_cast<OpcUa_Int32>(expected.size()));
        Bytes buffer(expected.size());
        key.Key.Data = buffer.data();
        ASSERT_EQ(OpcUa_P_OpenSSL_X509_GetPrivateKey(provider.get(), path.c_str(), "kelvo-secret", &key), OpcUa_Good);
        EXPECT_EQ(key.Type, OpcUa_Crypto_KeyType_Rsa_Private);
        EXPECT_EQ(buffer, expected);

        // The buffer still has the right size, so the password is the only thing wrong.
        EXPECT_EQ(OpcUa_P_OpenSSL_X509_GetPrivateKey(provider.get(), path.c_str(), "wrong", &key), OpcUa_Bad);
    }
    OpcUa_Key key = {0, {-1, nullptr}, nullptr, nullptr, nullptr};
    EXPECT_EQ(OpcUa_P_OpenSSL_X509_GetPrivateKey(provider.get(), m_directory.file("missing.p12").c_str(), nullptr,
                                                 &key),
              OpcUa_BadInvalidArgument);
    // This file exists and can be read, but it holds a certificate and no PKCS #12 container,
    // hence a different status from the missing file.
    EXPECT_EQ(OpcUa_P_OpenSSL_X509_GetPrivateKey(provider.get(), m_derPath.c_str(), nullptr, &key), OpcUa_Bad);
}
