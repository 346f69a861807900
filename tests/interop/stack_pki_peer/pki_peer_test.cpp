// Certificates and keys across to node-opcua and back. node-opcua's
// certificate manager trusts what is made here once given the file, node
// opens key files written here, and the peer server's certificate and key
// are read, validated and used here.
#include "cryptoprovider.h"
#include "kelvopeer.h"
#include "opcua_p_openssl_rsa_keys.h"
#include "opcua_p_openssl_x509.h"
#include "pkisupport.h"

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

namespace {

// One operation of pkipeer.js; the values it printed.
std::vector<std::string> pkiPeer(const std::vector<std::string>& arguments)
{
    // Program, script and arguments stay separate elements of the vector, so the paths handed over
    // need no quoting here.
    std::vector<std::string> command = {KELVO_NODE_EXECUTABLE, KELVO_PKI_PEER_SCRIPT};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const kelvo::ProcessResult result = kelvo::runProcess(command);
    // These are EXPECTs because an ASSERT can only stand in a function that returns void. A failed
    // run is recorded and the output is still parsed, so the caller's own comparison goes on with
    // whatever was printed.
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.exitCode, 0) << "pkipeer.js " << arguments.front() << " failed";
    std::vector<std::string> values;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line))
    {
        // rfind with position 0 is a prefix test: "= Good" gives "Good", while a log line without
        // the leading "= " is dropped. Answers keep the order in which the script printed them,
        // which the tests rely on.
        if (line.rfind("= ", 0) == 0)
            values.push_back(line.substr(2));
    }
    return values;
}

// The peer server's certificate as DER.
Bytes peerCertificate()
{
    OwnedByteString der;
    // A failed load is recorded without ending the test, so a caller that needs the certificate
    // checks for empty bytes itself.
    EXPECT_EQ(OpcUa_P_OpenSSL_X509_LoadFromFile(kelvo::peerServerCertificatePath().c_str(), OpcUa_Crypto_Encoding_PEM,
                                                nullptr, &der.value),
              OpcUa_Good);
    return der.bytes();
}

// The peer's key lies beside its certificate folder: own/certs, own/private.
std::string peerPrivateKeyPath()
{
    // Going up twice drops the file name and then its folder: own/certs/x.pem becomes own/certs
    // and then own, from which private/private_key.pem is reached.
    const std::filesystem::path certificate = kelvo::peerServerCertificatePath();
    return (certificate.parent_path().parent_path() / "private" / "private_key.pem").string();
}

} // namespace

TEST(PkiPeer, CertificatesMadeHereAreTrustedByNodeOpcuaOnceGivenTheirFile)
{
    const struct
    {
        const char* policyUri;
        OpcUa_UInt32 signatureAlgorithm;
    } cases[] = {{OpcUa_SecurityPolicy_Basic256, 160}, {OpcUa_SecurityPolicy_Basic256Sha256, 256}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.policyUri);
        // A new folder for each policy, so that the PKI folder in which the first certificate
        // became trusted has no part in the second case.
        TempDirectory directory;
        CertificateRequest request;
        request.names = {{"CN", "kelvo interop"}, {"O", "kelvo"}};
        request.extensions = applicationExtensions("urn:kelvo:interop");
        request.policyUri = c.policyUri;
        request.signatureAlgorithm = c.signatureAlgorithm;
        const Certificate certificate = createCertificate(request);
        const std::string path = directory.file("kelvo.der");
        writeFile(path, certificate.der());
        // One run gives two verdicts in order: untrusted while the PKI folder does not know the
        // certificate, Good afterwards. Comparing the whole list also fails when a verdict is
        // missing or an extra one is printed.
        EXPECT_EQ(pkiPeer({"verify", directory.file("pki"), path}),
                  (std::vector<std::string>{"BadCertificateUntrusted", "Good"}));
    }
}

TEST(PkiPeer, CertificatesIssuedHereVerifyInNodeOpcuaUnderTheirCaOnly)
{
    TempDirectory directory;
    const Certificate ca = createCertificate({{{"CN", "kelvo interop CA"}}, caExtensions(), 1});
    const Certificate otherCa = createCertificate({{{"CN", "kelvo other CA"}}, caExtensions(), 3});
    CertificateRequest request;
    request.names = {{"CN", "kelvo interop leaf"}};
    request.extensions = applicationExtensions("urn:kelvo:interop:leaf");
    request.key = 2;
    // The request refers to the CA by address, so ca has to exist until createCertificate has
    // returned.
    request.issuer = &ca;
    request.policyUri = OpcUa_SecurityPolicy_Basic256Sha256;
    request.signatureAlgorithm = 256;
    const Certificate leaf = createCertificate(request);
    writeFile(directory.file("leaf.der"), leaf.der());
    writeFile(directory.file("ca.der"), ca.der());
    writeFile(directory.file("other-ca.der"), otherCa.der());

    EXPECT_EQ(pkiPeer({"verify", directory.file("pki"), directory.file("leaf.der"), directory.file("ca.der")}),
              std::vector<std::string>{"Good"});
    // The second run gets a PKI folder of its own. In the first one the true CA has already been
    // handed over, and the leaf could then verify for a reason that has nothing to do with the
    // other CA.
    const std::vector<std::string> other =
        pkiPeer({"verify", directory.file("other-pki"), directory.file("leaf.der"), directory.file("other-ca.der")});
    // front() on an empty vector is undefined, hence the ASSERT. The test asks only that the
    // verdict is not Good and leaves open which status node-opcua picks.
    ASSERT_EQ(other.size(), 1u);
    EXPECT_NE(other.front(), "Good");
}

TEST(PkiPeer, NodeOpcuaServerCertificateValidatesHereOnceTrusted)
{
    const Bytes certificate = peerCertificate();
    ASSERT_FALSE(certificate.empty());
    DirectoryStore store;
    ASSERT_EQ(store.open(0), OpcUa_Good);
    EXPECT_EQ(store.validate(certificate), OpcUa_BadCertificateUntrusted);
    store.put({"trusted", "kelvo-peer.der", certificate});
    // The store is opened again after the file was put in, and only then is the same certificate
    // asked about a second time. The earlier untrusted answer shows that Good comes from the
    // trusted entry and not from a store that accepts everything.
    ASSERT_EQ(store.open(0), OpcUa_Good);
    EXPECT_EQ(store.validate(certificate), OpcUa_Good);

    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic256Sha256);
    const OpcUa_ByteString der = byteStringOver(certificate);
    // The key is fetched in two calls. With no buffer and length -1 the first one reports the size
    // needed, keyBytes is made that long, and the second call writes the key into it.
    OpcUa_Key publicKey = {0, {-1, nullptr}, nullptr};
    ASSERT_EQ(provider->GetPublicKeyFromCert(provider.get(), &der, nullptr, &publicKey), OpcUa_Good);
    Bytes keyBytes(static_cast<size_t>(publicKey.Key.Length));
    publicKey.Key.Data = keyBytes.data();
    ASSERT_EQ(provider->GetPublicKeyFromCert(provider.get(), &der, nullptr, &publicKey), OpcUa_Good);
    OpcUa_UInt32 uBits = 0;
    EXPECT_EQ(provider->GetAsymmetricKeyLength(provider.get(), &publicKey, &uBits), OpcUa_Good);
    EXPECT_EQ(uBits, 2048u);
}

TEST(PkiPeer, NodeOpcuaPrivateKeyLoadsHereAndSignsForItsCertificate)
{
    const Bytes certificate = peerCertificate();
    OwnedByteString privateKey;
    ASSERT_EQ(OpcUa_P_OpenSSL_RSA_LoadPrivateKeyFromFile(peerPrivateKeyPath().c_str(), OpcUa_Crypto_Encoding_PEM,
                                                         nullptr, &privateKey.value),
              OpcUa_Good);

    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic256Sha256);
    const Bytes privateBytes = privateKey.bytes();
    const OpcUa_Key signingKey = keyOver(privateBytes, OpcUa_Crypto_KeyType_Rsa_Private);
    const Bytes data = {'k', 'e', 'l', 'v', 'o'};
    // An RSA signature is as long as the modulus: 2048 bits / 8 = 256 bytes.
    Bytes signature(256);
    OpcUa_ByteString signatureBytes = byteStringOver(signature);
    ASSERT_EQ(provider->AsymmetricSign(provider.get(), byteStringOver(data), &signingKey, &signatureBytes),
              OpcUa_Good);

    const OpcUa_ByteString der = byteStringOver(certificate);
    // A buffer with room to spare replaces the size query used in the test above, so one call is
    // enough.
    Bytes publicBytes(600);
    OpcUa_Key publicKey = keyOver(publicBytes, 0);
    ASSERT_EQ(provider->GetPublicKeyFromCert(provider.get(), &der, nullptr, &publicKey), OpcUa_Good);
    // The signature was made with the key from the file and is checked with the key from the
    // certificate, so Good also shows that the two belong together.
    EXPECT_EQ(provider->AsymmetricVerify(provider.get(), byteStringOver(data), &publicKey, &signatureBytes),
              OpcUa_Good);
}

TEST(PkiPeer, KeyFilesWrittenHereOpenInNode)
{
    TempDirectory directory;
    const Bytes& key = testKeyPair(0).privateKey;
    const OpcUa_ByteString keyBytes = byteStringOver(key);
    // The cast gives both list elements the type const char*. With a bare nullptr the list would
    // have two types and the loop would not compile.
    for (const char* password : {static_cast<const char*>(nullptr), "kelvo-secret"})
    {
        SCOPED_TRACE(password != nullptr ? "encrypted" : "in the clear");
        const std::string path = directory.file(password != nullptr ? "encrypted.pem" : "clear.pem");
        ASSERT_EQ(OpcUa_P_OpenSSL_RSA_SavePrivateKeyToFile(path.c_str(), OpcUa_Crypto_Encoding_PEM, password, &keyBytes),
                  OpcUa_Good);
        // The password is passed on only for the encrypted file. For the clear one node gets just
        // the path, so that file has to open without any password.
        std::vector<std::string> arguments = {"key", path};
        if (password != nullptr)
            arguments.push_back(password);
        // The script prints the key as hex, compared with all bytes of the original. A file that
        // opens but holds another key or another encoding of it fails here.
        EXPECT_EQ(pkiPeer(arguments), std::vector<std::string>{toHex(key)});
    }
}
