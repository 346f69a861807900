// RSA key pairs and private key files: generated pairs work together and
// read back with the openssl command; PEM files round-trip, keep their
// secret behind a password and are never readable by others.
#include "cryptoprovider.h"
#include "opcua_p_memory.h"
#include "opcua_p_openssl_rsa.h"
#include "opcua_p_openssl_rsa_keys.h"
#include "pkisupport.h"

#include <filesystem>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

std::string textOf(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Loads a key file; the status goes to the caller.
OpcUa_StatusCode loadKey(const std::string& path, OpcUa_Int32 format, const char* password, Bytes* pKey)
{
    OwnedByteString loaded;
    const OpcUa_StatusCode status =
        OpcUa_P_OpenSSL_RSA_LoadPrivateKeyFromFile(path.c_str(), format, password, &loaded.value);
    if (OpcUa_IsBad(status))
    {
        EXPECT_EQ(loaded.value.Data, nullptr);
        EXPECT_EQ(loaded.value.Length, -1);
    }
    *pKey = loaded.bytes();
    return status;
}

OpcUa_StatusCode saveKey(const std::string& path, OpcUa_Int32 format, const char* password, const Bytes& key)
{
    const OpcUa_ByteString bytes = byteStringOver(key);
    return OpcUa_P_OpenSSL_RSA_SavePrivateKeyToFile(path.c_str(), format, password, &bytes);
}

} // namespace

TEST(RsaKeyGeneration, OnlyTheTwoSupportedSizesAreGeneratedAndALengthQueryGeneratesNothing)
{
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic256);
    for (OpcUa_UInt32 bits : {0u, 512u, 1000u, 3072u, 4096u})
    {
        OpcUa_Key publicKey = {0, {-1, nullptr}, nullptr};
        OpcUa_Key privateKey = {0, {-1, nullptr}, nullptr};
        EXPECT_EQ(OpcUa_P_OpenSSL_RSA_GenerateKeys(provider.get(), bits, &publicKey, &privateKey),
                  OpcUa_BadInvalidArgument)
            << bits;
    }
    for (OpcUa_UInt32 bits : {1024u, 2048u})
    {
        OpcUa_Key publicKey = {0, {-1, nullptr}, nullptr};
        OpcUa_Key privateKey = {0, {-1, nullptr}, nullptr};
        EXPECT_EQ(OpcUa_P_OpenSSL_RSA_GenerateKeys(provider.get(), bits, &publicKey, &privateKey), OpcUa_Good);
        EXPECT_EQ(publicKey.Key.Length, static_cast<OpcUa_Int32>(bits));
        EXPECT_EQ(privateKey.Key.Length, static_cast<OpcUa_Int32>(bits));
        EXPECT_EQ(publicKey.Key.Data, nullptr);
    }
}

TEST(RsaKeyGeneration, GeneratedPairSignsAndVerifiesAndOpenSslAcceptsIt)
{
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic128Rsa15);
    Bytes publicBytes(1024);
    Bytes privateBytes(1024);
    OpcUa_Key publicKey = keyOver(publicBytes, 0);
    OpcUa_Key privateKey = keyOver(privateBytes, 0);
    ASSERT_EQ(provider->GenerateAsymmetricKeyPair(provider.get(), OpcUa_Crypto_Rsa_Id, 1024, &publicKey, &privateKey),
              OpcUa_Good);
    EXPECT_EQ(publicKey.Type, OpcUa_Crypto_KeyType_Rsa_Public);
    EXPECT_EQ(privateKey.Type, OpcUa_Crypto_KeyType_Rsa_Private);
    publicBytes.resize(static_cast<size_t>(publicKey.Key.Length));
    privateBytes.resize(static_cast<size_t>(privateKey.Key.Length));
    publicKey.Key.Data = publicBytes.data();
    privateKey.Key.Data = privateBytes.data();

    OpcUa_UInt32 uBits = 0;
    EXPECT_EQ(provider->GetAsymmetricKeyLength(provider.get(), &publicKey, &uBits), OpcUa_Good);
    EXPECT_EQ(uBits, 1024u);

    const Bytes data = {'k', 'e', 'l', 'v', 'o'};
    Bytes signature(128);
    OpcUa_ByteString signatureBytes = byteStringOver(signature);
    ASSERT_EQ(provider->AsymmetricSign(provider.get(), byteStringOver(data), &privateKey, &signatureBytes),
              OpcUa_Good);
    EXPECT_EQ(provider->AsymmetricVerify(provider.get(), byteStringOver(data), &publicKey, &signatureBytes),
              OpcUa_Good);

    TempDirectory directory;
    const std::string path = directory.file("key.der");
    writeFile(path, privateBytes);
    const kelvo::ProcessResult checked = openssl({"rsa", "-inform", "DER", "-in", path, "-check", "-noout", "-text"});
    EXPECT_EQ(checked.exitCode, 0);
    EXPECT_NE(checked.output.find("RSA key ok"), std::string::npos) << checked.output;
    EXPECT_NE(checked.output.find("publicExponent: 65537"), std::string::npos) << checked.output;

    EXPECT_EQ(provider->GenerateAsymmetricKeyPair(provider.get(), OpcUa_Crypto_Rsa_Id + 1, 1024, &publicKey,
                                                  &privateKey),
              OpcUa_BadInvalidArgument);
    // A buffer too small for the key is never overrun.
    Bytes tooSmall(100);
    OpcUa_Key smallKey = keyOver(tooSmall, 0);
    EXPECT_EQ(OpcUa_P_OpenSSL_RSA_GenerateKeys(provider.get(), 1024, &publicKey, &smallKey),
              OpcUa_BadInvalidArgument);
}

TEST(RsaKeyFiles, PemWithoutPasswordRoundTripsAsAnRsaPrivateKeyOfItsOwner)
{
    TempDirectory directory;
    const std::string path = directory.file("key.pem");
    const Bytes& key = testKeyPair(0).privateKey;
    ASSERT_EQ(saveKey(path, OpcUa_Crypto_Encoding_PEM, nullptr, key), OpcUa_Good);
    EXPECT_EQ(textOf(readFile(path)).rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(fileMode(path), 0600);

    Bytes loaded;
    ASSERT_EQ(loadKey(path, OpcUa_Crypto_Encoding_PEM, nullptr, &loaded), OpcUa_Good);
    EXPECT_EQ(loaded, key);
    EXPECT_EQ(openssl({"rsa", "-in", path, "-check", "-noout"}).exitCode, 0);
}

TEST(RsaKeyFiles, PemWithPasswordIsEncryptedAndNeedsItsPassword)
{
    TempDirectory directory;
    const std::string path = directory.file("key.pem");
    const Bytes& key = testKeyPair(0).privateKey;
    ASSERT_EQ(saveKey(path, OpcUa_Crypto_Encoding_PEM, "kelvo-secret", key), OpcUa_Good);
    const std::string text = textOf(readFile(path));
    EXPECT_EQ(text.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0), 0u) << text;
    EXPECT_EQ(fileMode(path), 0600);

    // PKCS #8 with AES-256-CBC, as openssl sees it.
    const kelvo::ProcessResult parsed = openssl({"asn1parse", "-in", path});
    EXPECT_NE(parsed.output.find("aes-256-cbc"), std::string::npos) << parsed.output;
    const std::string der = directory.file("key.der");
    EXPECT_EQ(openssl({"rsa", "-in", path, "-passin", "pass:kelvo-secret", "-traditional", "-outform", "DER", "-out", der}).exitCode,
              0);
    EXPECT_EQ(readFile(der), key);

    struct Case
    {
        const char* password;
        OpcUa_StatusCode expected;
    };
    for (const Case& c : {Case{nullptr, OpcUa_Bad}, Case{"", OpcUa_Bad}, Case{"wrong", OpcUa_Bad},
                          Case{"kelvo-secret", OpcUa_Good}})
    {
        SCOPED_TRACE(c.password != nullptr ? c.password : "(none)");
        Bytes loaded;
        EXPECT_EQ(loadKey(path, OpcUa_Crypto_Encoding_PEM, c.password, &loaded), c.expected);
        EXPECT_EQ(loaded, c.expected == OpcUa_Good ? key : Bytes());
    }
}

TEST(RsaKeyFiles, SavingReplacesAFileReadableByOthersWithOneOnlyItsOwnerReads)
{
    TempDirectory directory;
    const std::string path = directory.file("key.pem");
    writeFile(path, {'o', 'l', 'd'});
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(saveKey(path, OpcUa_Crypto_Encoding_PEM, nullptr, testKeyPair(1).privateKey), OpcUa_Good);
    EXPECT_EQ(fileMode(path), 0600);
    Bytes loaded;
    EXPECT_EQ(loadKey(path, OpcUa_Crypto_Encoding_PEM, nullptr, &loaded), OpcUa_Good);
    EXPECT_EQ(loaded, testKeyPair(1).privateKey);
}

TEST(RsaKeyFiles, RefusedSavesLeaveTheFileAsItWas)
{
    TempDirectory directory;
    const std::string path = directory.file("key.pem");
    const Bytes old = {'o', 'l', 'd'};
    const Bytes& key = testKeyPair(0).privateKey;
    const Bytes garbage(300, 0x42);
    struct Case
    {
        const char* name;
        std::string path;
        OpcUa_Int32 format;
        const Bytes* pKey;
        OpcUa_StatusCode expected;
    };
    const Case cases[] = {
        {"DER format", path, OpcUa_Crypto_Encoding_DER, &key, OpcUa_BadNotSupported},
        {"PKCS #12 format", path, OpcUa_Crypto_Encoding_PKCS12, &key, OpcUa_BadNotSupported},
        {"format 0", path, 0, &key, OpcUa_BadInvalidArgument},
        {"bytes that are no key", path, OpcUa_Crypto_Encoding_PEM, &garbage, OpcUa_BadInvalidArgument},
        {"folder that does not exist", directory.file("missing/key.pem"), OpcUa_Crypto_Encoding_PEM, &key,
         OpcUa_BadInvalidArgument},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeFile(path, old);
        EXPECT_EQ(saveKey(c.path, c.format, nullptr, *c.pKey), c.expected);
        EXPECT_EQ(readFile(path), old);
    }
    const OpcUa_ByteString empty = {-1, nullptr};
    EXPECT_EQ(OpcUa_P_OpenSSL_RSA_SavePrivateKeyToFile(path.c_str(), OpcUa_Crypto_Encoding_PEM, nullptr, &empty),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_OpenSSL_RSA_SavePrivateKeyToFile(nullptr, OpcUa_Crypto_Encoding_PEM, nullptr, &empty),
              OpcUa_BadInvalidArgument);
    // No half-written file was left behind beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(RsaKeyFiles, KeysLoadFromPkcs12AndUnreadableFilesGiveTheirStatus)
{
    TempDirectory directory;
    const Bytes& key = testKeyPair(0).privateKey;
    const Certificate certificate = createCertificate({});
    const std::string keyDer = directory.file("key.der");
    const std::string certificateDer = directory.file("certificate.der");
    const std::string keyPem = directory.file("key.pem");
    const std::string certificatePem = directory.file("certificate.pem");
    const std::string pkcs12 = directory.file("key.p12");
    const std::string ecKey = directory.file("ec.pem");
    writeFile(keyDer, key);
    writeFile(certificateDer, certificate.der());
    ASSERT_EQ(openssl({"rsa", "-inform", "DER", "-in", keyDer, "-out", keyPem}).exitCode, 0);
    ASSERT_EQ(openssl({"x509", "-inform", "DER", "-in", certificateDer, "-out", certificatePem}).exitCode, 0);
    ASSERT_EQ(openssl({"pkcs12", "-export", "-in", certificatePem, "-inkey", keyPem, "-passout", "pass:p12-secret",
                       "-out", pkcs12})
                  .exitCode,
              0);
    ASSERT_EQ(openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", ecKey})
                  .exitCode,
              0);

    Bytes loaded;
    ASSERT_EQ(loadKey(pkcs12, OpcUa_Crypto_Encoding_PKCS12, "p12-secret", &loaded), OpcUa_Good);
    EXPECT_EQ(loaded, key);

    const FileCase cases[] = {
        {"DER key file", keyDer, OpcUa_Crypto_Encoding_DER, nullptr, OpcUa_BadNotSupported},
        {"format 0", keyPem, 0, nullptr, OpcUa_BadInvalidArgument},
        {"missing file", directory.file("missing.pem"), OpcUa_Crypto_Encoding_PEM, nullptr, OpcUa_BadInvalidArgument},
        {"PEM without a key", certificatePem, OpcUa_Crypto_Encoding_PEM, nullptr, OpcUa_Bad},
        {"key that is not RSA", ecKey, OpcUa_Crypto_Encoding_PEM, nullptr, OpcUa_Bad},
        {"PKCS #12 with a wrong password", pkcs12, OpcUa_Crypto_Encoding_PKCS12, "wrong", OpcUa_BadEncodingError},
        {"PKCS #12 that is none", keyPem, OpcUa_Crypto_Encoding_PKCS12, nullptr, OpcUa_BadEncodingError},
    };
    for (const FileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadKey(c.path, c.format, c.password, &loaded), c.expected);
    }
    OpcUa_ByteString out = {-1, nullptr};
    EXPECT_EQ(OpcUa_P_OpenSSL_RSA_LoadPrivateKeyFromFile(nullptr, OpcUa_Crypto_Encoding_PEM, nullptr, &out),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_OpenSSL_RSA_LoadPrivateKeyFromFile(keyPem.c_str(), OpcUa_Crypto_Encoding_PEM, nullptr, nullptr),
              OpcUa_BadInvalidArgument);
}
