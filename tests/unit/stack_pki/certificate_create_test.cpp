// CreateCertificate: what it makes is read back by the openssl command and
// by OpenSSL itself; what it refuses comes back as a status and no
// certificate.
#include "cryptoprovider.h"
#include "opcua_p_openssl_x509.h"
#include "pkisupport.h"

#include <ctime>
#include <functional>

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/x509v3.h>

namespace {

// openssl's reading of a certificate: "x509 -inform DER" with the options.
std::string opensslRead(const TempDirectory& directory, const Certificate& certificate,
                        const std::vector<std::string>& options)
{
    // The name is fixed, so a later call with the same directory overwrites the file of the
    // earlier one.
    const std::string path = directory.file("certificate.der");
    writeFile(path, certificate.der());
    // With -noout the output holds just what the given options print, which lets callers compare
    // it literally.
    std::vector<std::string> arguments = {"x509", "-inform", "DER", "-in", path, "-noout"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const kelvo::ProcessResult result = openssl(arguments);
    EXPECT_EQ(result.exitCode, 0) << "openssl cannot read the certificate";
    return result.output;
}

// Writes name.der and name.pem into the directory, so certificates needed at the same time must
// have different names.
std::string pemFile(const TempDirectory& directory, const Certificate& certificate, const std::string& name)
{
    const std::string der = directory.file(name + ".der");
    const std::string pem = directory.file(name + ".pem");
    writeFile(der, certificate.der());
    EXPECT_EQ(openssl({"x509", "-inform", "DER", "-in", der, "-out", pem}).exitCode, 0);
    return pem;
}

// Seconds from now to the time (negative in the past).
long secondsFromNow(const ASN1_TIME* pTime)
{
    int days = 0;
    int seconds = 0;
    // A null start time stands for now. Days and seconds carry the same sign, so one hour ago is 0
    // days and -3600 seconds, and the sum below is right in both directions.
    EXPECT_EQ(ASN1_TIME_diff(&days, &seconds, nullptr, pTime), 1);
    return days * 86400L + seconds;
}

// Gives the first subject entry of that kind as UTF-8, whatever string type the certificate stores
// it in, and an empty string if there is none.
std::string subjectEntry(const Certificate& certificate, int nid)
{
    X509_NAME* pName = X509_get_subject_name(certificate.x509());
    // The search begins after the given index, so -1 includes the first entry.
    const int index = X509_NAME_get_index_by_NID(pName, nid, -1);
    if (index < 0)
        return {};
    unsigned char* pUtf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&pUtf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(pName, index)));
    std::string text(reinterpret_cast<const char*>(pUtf8), length > 0 ? static_cast<size_t>(length) : 0);
    // ASN1_STRING_to_UTF8 allocates the buffer, and OpenSSL's own free has to release it.
    OPENSSL_free(pUtf8);
    return text;
}

} // namespace

TEST(CertificateCreate, ApplicationCertificateCarriesItsNameAndExtensionsAsOpenSslReadsThem)
{
    TempDirectory directory;
    CertificateRequest request;
    request.names = {{"CN", "kelvo test"}, {"O", "kelvo"}, {"DC", "localhost"}};
    const Certificate certificate = createCertificate(request);
    const std::string text = opensslRead(directory, certificate, {"-text"});

    // These are pieces of openssl's text output, down to the spaces around the equals sign, so
    // they depend on how the installed openssl prints names. Being searched for one by one, they
    // may stand in any order.
    for (const char* expected : {"Version: 3 (0x2)", "Signature Algorithm: sha1WithRSAEncryption",
                                 "Issuer: CN = kelvo test, O = kelvo, DC = localhost",
                                 "Subject: CN = kelvo test, O = kelvo, DC = localhost", "Public-Key: (2048 bit)",
                                 "Exponent: 65537", "X509v3 Subject Alternative Name:",
                                 "URI:urn:kelvo:test, DNS:localhost, IP Address:127.0.0.1",
                                 "X509v3 Basic Constraints: critical", "CA:FALSE", "X509v3 Key Usage: critical",
                                 "Digital Signature, Non Repudiation, Key Encipherment, Data Encipherment, "
                                 "Certificate Sign",
                                 "X509v3 Extended Key Usage:",
                                 "TLS Web Server Authentication, TLS Web Client Authentication",
                                 "X509v3 Subject Key Identifier:", "X509v3 Authority Key Identifier:"})
    {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // Self-signed for real: openssl verifies it with its own key.
    const std::string pem = pemFile(directory, certificate, "self");
    // The same file serves as trust anchor and as the certificate to check, so the signature has
    // to match the certificate's own public key.
    const kelvo::ProcessResult verified = openssl({"verify", "-CAfile", pem, pem});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
}

// The two older policies accept 160 alone, while Basic256Sha256 accepts 160 and 256. The digest
// comes from the request and not from the policy: Basic256Sha256 with 160 still signs with SHA-1.
TEST(CertificateCreate, SignatureDigestFollowsTheRequestWithinWhatThePolicyAllows)
{
    struct Case
    {
        const char* policyUri;
        OpcUa_UInt32 algorithm;
        OpcUa_StatusCode expected;
        // Null marks a request that must be refused.
        const char* signatureName;
    };
    const Case cases[] = {
        {OpcUa_SecurityPolicy_Basic128Rsa15, 160, OpcUa_Good, "sha1WithRSAEncryption"},
        {OpcUa_SecurityPolicy_Basic256, 160, OpcUa_Good, "sha1WithRSAEncryption"},
        {OpcUa_SecurityPolicy_Basic256Sha256, 256, OpcUa_Good, "sha256WithRSAEncryption"},
        {OpcUa_SecurityPolicy_Basic256Sha256, 160, OpcUa_Good, "sha1WithRSAEncryption"},
        {OpcUa_SecurityPolicy_Basic128Rsa15, 256, OpcUa_BadNotSupported, nullptr},
        {OpcUa_SecurityPolicy_Basic256, 256, OpcUa_BadNotSupported, nullptr},
        {OpcUa_SecurityPolicy_Basic256Sha256, 512, OpcUa_BadNotSupported, nullptr},
        {OpcUa_SecurityPolicy_Basic256, 0, OpcUa_BadNotSupported, nullptr},
    };
    TempDirectory directory;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.policyUri) + " " + std::to_string(c.algorithm));
        CertificateRequest request;
        request.policyUri = c.policyUri;
        request.signatureAlgorithm = c.algorithm;
        OpcUa_StatusCode status = OpcUa_Good;
        const Certificate certificate = createCertificate(request, &status);
        EXPECT_EQ(status, c.expected);
        if (c.signatureName == nullptr)
        {
            // A refusal must not leave a half-made certificate behind.
            EXPECT_EQ(certificate.x509(), nullptr);
            continue;
        }
        ASSERT_NE(certificate.x509(), nullptr);
        EXPECT_NE(opensslRead(directory, certificate, {"-text"}).find(c.signatureName), std::string::npos);
    }
}

TEST(CertificateCreate, SerialNumberIsSixteenPositiveRandomBytesUnlessOneIsGiven)
{
    TempDirectory directory;
    const Certificate first = createCertificate({});
    const Certificate second = createCertificate({});
    for (const Certificate* pCertificate : {&first, &second})
    {
        BIGNUM* pSerial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(pCertificate->x509()), nullptr);
        // BN_num_bytes leaves out leading zero bytes, so 16 means that the first byte is not zero
        // in any certificate. This also fixes the length of openssl's output below: the prefix,
        // two digits for each byte and the line end.
        EXPECT_EQ(BN_num_bytes(pSerial), 16);
        EXPECT_FALSE(BN_is_negative(pSerial));
        // ASN1_INTEGER_to_BN makes a new number that the caller has to free.
        BN_free(pSerial);
        // "serial=" and 32 hexadecimal digits.
        EXPECT_EQ(opensslRead(directory, *pCertificate, {"-serial"}).size(), 7u + 32u + 1u);
    }
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(first.x509()), X509_get0_serialNumber(second.x509())), 0);

    CertificateRequest request;
    // A given serial number is used as it is: 10 is one byte, which openssl prints as the two
    // digits 0A.
    request.serialNumber = 10;
    const Certificate given = createCertificate(request);
    EXPECT_EQ(opensslRead(directory, given, {"-serial"}), "serial=0A\n");
}

// Times are given in seconds from now. A start in the past is moved to now, so -3600 expects 0,
// while a start in one hour is kept. The end is not shifted along with the start: it stays at
// validTo seconds from now in every row.
TEST(CertificateCreate, ValidityRunsFromNowOrALaterValidFromToValidTo)
{
    struct Case
    {
        int64_t validFrom;
        int64_t validTo;
        long expectedStart;
    };
    // The last one ends beyond 2049, where the time takes four-digit years.
    const Case cases[] = {{-3600, 86400, 0}, {0, 3600, 0}, {3600, 7 * 86400, 3600}, {0, 40LL * 365 * 86400, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.validFrom) + ".." + std::to_string(c.validTo));
        CertificateRequest request;
        request.validFromSeconds = c.validFrom;
        request.validToSeconds = c.validTo;
        const Certificate certificate = createCertificate(request);
        ASSERT_NE(certificate.x509(), nullptr);
        // A slow machine may pass a few seconds between making and reading.
        EXPECT_NEAR(secondsFromNow(X509_get0_notBefore(certificate.x509())), c.expectedStart, 10);
        EXPECT_NEAR(secondsFromNow(X509_get0_notAfter(certificate.x509())), static_cast<long>(c.validTo), 10);
    }
}

TEST(CertificateCreate, RefusedRequestsGiveTheirStatusAndNoCertificate)
{
    // The CA is made with key pair 1, which the row about a wrong issuer key relies on.
    const Certificate ca = createCertificate({{{"CN", "kelvo CA"}}, caExtensions(), 1});
    struct Case
    {
        const char* name;
        // Spoils one point of an otherwise valid default request, so the status can be traced to
        // that point.
        std::function<void(CertificateRequest&)> change;
        OpcUa_StatusCode expected;
    };
    const Case cases[] = {
        {"validTo in the past", [](CertificateRequest& r) { r.validToSeconds = -60; }, OpcUa_BadInvalidArgument},
        {"validTo beyond 2^32 - 1 seconds", [](CertificateRequest& r) { r.validToSeconds = 5000000000LL; },
         OpcUa_BadOutOfRange},
        {"unknown name attribute", [](CertificateRequest& r) { r.names = {{"NoSuchAttribute", "x"}}; }, OpcUa_Bad},
        {"name value that is no UTF-8", [](CertificateRequest& r) { r.names = {{"CN", "\xff\xfe"}}; }, OpcUa_Bad},
        {"unknown extension", [](CertificateRequest& r) { r.extensions = {{"noSuchExtension", "x"}}; }, OpcUa_Bad},
        {"extension value that does not parse", [](CertificateRequest& r) { r.extensions = {{"keyUsage", "bogus"}}; },
         OpcUa_Bad},
        {"self-signed with another pair's private key", [](CertificateRequest& r) { r.signingKey = 1; },
         OpcUa_BadInvalidArgument},
        {"issued with a key that is not the issuer's",
         [&ca](CertificateRequest& r) {
             // The issuer holds pair 1 but pair 2 is to sign, so the signature would not match the
             // CA's public key.
             r.issuer = &ca;
             r.signingKey = 2;
         },
         OpcUa_BadInvalidArgument},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CertificateRequest request;
        c.change(request);
        // Starts as Good, which no row expects, so a status that was never set fails the test.
        OpcUa_StatusCode status = OpcUa_Good;
        const Certificate certificate = createCertificate(request, &status);
        EXPECT_EQ(status, c.expected);
        EXPECT_EQ(certificate.x509(), nullptr);
    }
}

// Calls the platform function directly, because the request used elsewhere offers no way to leave
// out a provider, a key or a list. Each row has one wrong argument and valid ones around it.
TEST(CertificateCreate, MissingOrMistypedArgumentsAreRefused)
{
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic256);
    const KeyPair& pair = testKeyPair(0);
    const OpcUa_Key publicKey = keyOver(pair.publicKey, OpcUa_Crypto_KeyType_Rsa_Public);
    const OpcUa_Key privateKey = keyOver(pair.privateKey, OpcUa_Crypto_KeyType_Rsa_Private);
    // The right key bytes under the wrong type. Together with the next one this shows that the
    // type is checked and not just the data.
    const OpcUa_Key wrongPublic = keyOver(pair.publicKey, OpcUa_Crypto_KeyType_Rsa_Private);
    const OpcUa_Key wrongPrivate = keyOver(pair.privateKey, OpcUa_Crypto_KeyType_Rsa_Public);
    // The right type without any bytes, the opposite of the two keys above.
    const OpcUa_Key noData = {OpcUa_Crypto_KeyType_Rsa_Private, {-1, nullptr}, nullptr};
    const OpcUa_Crypto_NameEntry names[] = {{"CN", "x"}};
    const OpcUa_Crypto_Extension extensions[] = {{"basicConstraints", "CA:FALSE"}};
    const OpcUa_DateTime from = dateTimeFromNow(0);
    const OpcUa_DateTime to = dateTimeFromNow(3600);

    struct Case
    {
        const char* name;
        OpcUa_CryptoProvider* pProvider;
        const OpcUa_Crypto_NameEntry* pNames;
        const OpcUa_Crypto_Extension* pExtensions;
        const OpcUa_Key* pPublicKey;
        const OpcUa_Key* pPrivateKey;
    };
    const Case cases[] = {
        {"no provider", nullptr, names, extensions, &publicKey, &privateKey},
        {"no names", provider.get(), nullptr, extensions, &publicKey, &privateKey},
        {"no extensions", provider.get(), names, nullptr, &publicKey, &privateKey},
        {"no public key", provider.get(), names, extensions, nullptr, &privateKey},
        {"no private key", provider.get(), names, extensions, &publicKey, nullptr},
        {"private key without data", provider.get(), names, extensions, &publicKey, &noData},
        {"public key of the private type", provider.get(), names, extensions, &wrongPublic, &privateKey},
        {"private key of the public type", provider.get(), names, extensions, &publicKey, &wrongPrivate},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A pointer that is not null on purpose: the null expected after the call proves that the
        // function cleared it and did not merely leave it alone.
        OpcUa_Void* pCertificate = reinterpret_cast<OpcUa_Void*>(1);
        EXPECT_EQ(OpcUa_P_OpenSSL_X509_SelfSigned_Custom_Create(c.pProvider, 0, from, to, c.pNames, 1, c.pPublicKey,
                                                                c.pExtensions, 1, 160, nullptr, c.pPrivateKey,
                                                                &pCertificate),
                  OpcUa_BadInvalidArgument);
        EXPECT_EQ(pCertificate, nullptr);
    }
    // Without a place for the result the call is refused too.
    EXPECT_EQ(OpcUa_P_OpenSSL_X509_SelfSigned_Custom_Create(provider.get(), 0, from, to, names, 1, &publicKey,
                                                            extensions, 1, 160, nullptr, &privateKey, nullptr),
              OpcUa_BadInvalidArgument);

    // Key bytes that are no key at all.
    const Bytes garbage(64, 0x5A);
    // The type is right and there is data, so this key passes the argument checks and fails when
    // its bytes are read as a key. The status is therefore Bad and not BadInvalidArgument.
    const OpcUa_Key garbageKey = keyOver(garbage, OpcUa_Crypto_KeyType_Rsa_Public);
    OpcUa_Void* pCertificate = nullptr;
    EXPECT_EQ(OpcUa_P_OpenSSL_X509_SelfSigned_Custom_Create(provider.get(), 0, from, to, names, 1, &garbageKey,
                                                            extensions, 1, 160, nullptr, &privateKey, &pCertificate),
              OpcUa_Bad);
    EXPECT_EQ(pCertificate, nullptr);
}

TEST(CertificateCreate, NamesBeyondAsciiKeepTheirCharacters)
{
    CertificateRequest request;
    // The umlauts exist in Latin-1 but the Omega does not, so a conversion through a one-byte
    // character set would lose it.
    request.names = {{"CN", "Prüfstand Ω"}, {"O", "Müller & Söhne"}};
    const Certificate certificate = createCertificate(request);
    ASSERT_NE(certificate.x509(), nullptr);
    EXPECT_EQ(subjectEntry(certificate, NID_commonName), "Prüfstand Ω");
    EXPECT_EQ(subjectEntry(certificate, NID_organizationName), "Müller & Söhne");
}

TEST(CertificateCreate, CertificateOfAnIssuerNamesItAndVerifiesUnderIt)
{
    TempDirectory directory;
    const Certificate ca = createCertificate({{{"CN", "kelvo CA"}, {"O", "kelvo"}}, caExtensions(), 1});
    CertificateRequest request;
    // The leaf has pair 2 and the CA pair 1, so a leaf signed with its own key would not verify
    // under the CA.
    request.key = 2;
    request.issuer = &ca;
    const Certificate leaf = createCertificate(request);
    ASSERT_NE(leaf.x509(), nullptr);

    EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(leaf.x509()), X509_get_subject_name(ca.x509())), 0);
    // Issuer name and authority key identifier both point at the CA.
    EXPECT_EQ(X509_check_issued(ca.x509(), leaf.x509()), X509_V_OK);
    const std::string caPem = pemFile(directory, ca, "ca");
    const std::string leafPem = pemFile(directory, leaf, "leaf");
    const kelvo::ProcessResult verified = openssl({"verify", "-CAfile", caPem, leafPem});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
}
