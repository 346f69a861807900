// What the browser's ActivateSession proves, and how: the client signature
// names the algorithm of the channel's policy, and the user-name token's
// password travels as the token's policy asks. First with the real crypto
// provider alone, then against a node-opcua peer that checks the signature
// algorithm as strict servers do.
#include "browsertest.h"

#include "kelvopeer.h"
#include "qvoaddressspacemodel.h"
#include "qvobrowsercredentials.h"
#include "qvobrowseridentity.h"
#include "uacryptoproviderclass.h"
#include "uapkicertificateclass.h"
#include "uasecuritypolicy.h"

#include <QtEndian>

#include <memory>

namespace
{
// Checks the two proofs the browser gives a server when it logs in, the client signature and the
// user's password. BrowserIdentityTest calls QvoBrowserIdentity directly and undoes its work with
// the crypto provider: it verifies the signature with the public key and decrypts the password
// with the private key. BrowserLogin then runs whole connections against one peer process and
// reads the peer's printed lines to see which algorithm arrived. The helpers below convert between
// the stack's strings and byte strings and Qt's types.
const char* const s_rsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
const char* const s_rsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
const char* const s_rsa15 = "http://www.w3.org/2001/04/xmlenc#rsa-1_5";
const char* const s_rsaOaep = "http://www.w3.org/2001/04/xmlenc#rsa-oaep";
const char* const s_policyPrefix = "http://opcfoundation.org/UA/SecurityPolicy#";

// A null byte string of the stack has length -1, so anything not above zero becomes an empty array
// and Data is not touched.
QByteArray bytesOf(const OpcUa_ByteString& value)
{
    return value.Length > 0 ? QByteArray(reinterpret_cast<const char*>(value.Data), value.Length) : QByteArray();
}

// The size counts UTF-8 bytes, not characters, which is what fromUtf8() expects.
QString textOf(const OpcUa_String& value)
{
    return QString::fromUtf8(OpcUa_String_GetRawString(&value), OpcUa_String_StrSize(&value));
}

UaByteStringClass byteString(const QByteArray& bytes)
{
    // The view only points at the bytes of the array; the cast is needed because the stack's
    // struct has no const pointer.
    OpcUa_ByteString view{bytes.size(), reinterpret_cast<OpcUa_Byte*>(const_cast<char*>(bytes.constData()))};
    return UaByteStringClass(new UaByteStringPrivate(view));
}

QByteArray bytesOf(const UaByteStringClass& value)
{
    // A negative length must not reach QByteArray, which would take it as a request to measure the
    // data up to a zero byte.
    return QByteArray(reinterpret_cast<const char*>(value.constData()), qMax(value.getLength(), 0));
}

// The project's own certificate and key stand in for the server's: what
// the browser encrypts for the certificate, the key decrypts.
class BrowserIdentityTest : public ::testing::Test
{
protected:
    // A failed load only records an error here, since a constructor cannot use ASSERT. The tests
    // therefore check m_bLoaded first and stop there.
    BrowserIdentityTest()
        : m_credentials(QDir(m_project.path()))
    {
        QString error;
        m_bLoaded = m_credentials.load(
            [this](const QString& key) { return m_project.settings().readSetting(key, false); }, error);
        EXPECT_TRUE(m_bLoaded) << error.toStdString();
    }

    BrowserProject m_project;
    // Declared after m_project because its constructor needs the project's path.
    QvoBrowserCredentials m_credentials;
    bool m_bLoaded = false;
    // Fixed bytes, so that the tests can build the expected signed data and plaintext themselves.
    const QByteArray m_nonce = QByteArray(32, '\x5a');
};
} // namespace

TEST_F(BrowserIdentityTest, SignatureNamesTheAlgorithmOfTheChannelPolicy)
{
    ASSERT_TRUE(m_bLoaded);
    // Basic128Rsa15 and Basic256 share RSA with SHA-1; only Basic256Sha256 moves to SHA-256.
    const struct
    {
        UaSecurityPolicy::SecurityPolicy policy;
        const char* algorithm;
    } cases[] = {
        {UaSecurityPolicy::Basic128Rsa15, s_rsaSha1},
        {UaSecurityPolicy::Basic256, s_rsaSha1},
        {UaSecurityPolicy::Basic256Sha256, s_rsaSha256},
    };
    // Taken from the certificate that belongs to the signing key, so verification succeeds only if
    // sign() used that key.
    const std::unique_ptr<UaByteStringClass> publicKey(
        UaPkiCertificateClass::publicKeyFromDER(&m_credentials.certificate()));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.algorithm);
        OpcUa_SignatureData signature;
        OpcUa_SignatureData_Initialize(&signature);
        QvoBrowserIdentity::sign(signature, c.policy, m_credentials.certificate(), byteString(m_nonce),
                                 m_credentials.privateKey());
        EXPECT_EQ(textOf(signature.Algorithm), QLatin1String(c.algorithm));
        // The signature is the policy's own over certificate and nonce.
        UaByteStringClass signedData = byteString(bytesOf(m_credentials.certificate()) + m_nonce);
        // The signed data is the certificate followed by the nonce, in that order; swapped, the
        // signature would not verify.
        UaByteStringClass made = byteString(bytesOf(signature.Signature));
        UaCryptoProviderClass provider(c.policy);
        EXPECT_TRUE(provider.asymmetricVerify(&signedData, publicKey.get(), &made).isGood());
        OpcUa_SignatureData_Clear(&signature);
    }
}

// Rebuilds the plaintext the token must carry: a 4-byte little-endian length, the password in
// UTF-8, then the nonce. The test password has 7 characters but 10 bytes, so with the 32-byte
// nonce the length field holds 42 and the whole secret is 46 bytes. The field does not count its
// own 4 bytes.
TEST_F(BrowserIdentityTest, PasswordTravelsAsTheTokenPolicyAsks)
{
    ASSERT_TRUE(m_bLoaded);
    // Outside ASCII: the length counts UTF-8 bytes.
    const QString password = QStringLiteral("k\u00e4lvo-\u20ac");
    const QByteArray utf8 = password.toUtf8();
    QByteArray secret(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(utf8.size() + m_nonce.size()), secret.data());
    secret += utf8 + m_nonce;

    const struct
    {
        const char* policy;
        const char* algorithm; // null: the password as it is; empty: nothing
    } cases[] = {
        {"None", nullptr},
        {"Basic128Rsa15", s_rsa15},
        {"Basic256", s_rsaOaep},
        {"Basic256Sha256", s_rsaOaep},
        {"Aes256_Sha256_RsaPss", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.policy);
        const QString uri = QLatin1String(s_policyPrefix) + QLatin1String(c.policy);
        OpcUa_UserNameIdentityToken token;
        OpcUa_UserNameIdentityToken_Initialize(&token);
        QvoBrowserIdentity::setPassword(token, uri, password, byteString(m_nonce), m_credentials.certificate());
        // The null case has to come first, because the next branch looks at the first character of
        // the algorithm.
        if (!c.algorithm)
        {
            EXPECT_EQ(bytesOf(token.Password), utf8);
            EXPECT_TRUE(textOf(token.EncryptionAlgorithm).isEmpty());
        }
        else if (!*c.algorithm)
        {
            // Accepts length 0 as well as -1, the stack's null byte string. With a policy outside
            // the handled ones the password must not go out at all, not even in plain form.
            EXPECT_LT(token.Password.Length, 1);
            EXPECT_TRUE(textOf(token.EncryptionAlgorithm).isEmpty());
        }
        else
        {
            EXPECT_EQ(textOf(token.EncryptionAlgorithm), QLatin1String(c.algorithm));
            UaCryptoProviderClass provider(UaSecurityPolicy::policyFromString(uri));
            UaByteStringClass cipherText = byteString(bytesOf(token.Password));
            UaByteStringClass key(m_credentials.privateKey());
            UaByteStringClass plain;
            // Encryption with RSA padding is random, so the cipher text cannot be compared with a
            // fixed value. It is decrypted and the plaintext compared instead.
            EXPECT_TRUE(provider.asymmetricDecrypt(&cipherText, &key, &plain).isGood());
            EXPECT_EQ(bytesOf(plain), secret);
        }
        OpcUa_UserNameIdentityToken_Clear(&token);
    }
}

// The peer checks the algorithm named against the channel's policy and
// prints what it checked.
TEST(BrowserLogin, EveryPolicyNamesItsSignatureAndTheUserLogsIn)
{
    OwnPeer peer({QStringLiteral("--check-signature-algorithm")});
    ASSERT_TRUE(peer.ready()) << peer.output().toStdString();
    BrowserProject project;
    ScriptedResponder responder;
    answerTrustPrompt(responder, "btn_Accept_Temporary");
    project.set("/Server Test/Server URL", peer.url());
    project.set("/Server Test/Session/LoginNameGranted1", QLatin1String(kelvo::kPeerUserName));

    // The numbers are the saved settings: policy 0 to 3 for None, Basic128Rsa15, Basic256 and
    // Basic256Sha256, mode 1 to 3 for None, Sign and SignAndEncrypt, token 0 for anonymous and 1
    // for user name.
    const struct
    {
        const char* what;
        int policy;
        int mode;
        int token;
        const char* password;
        const char* algorithm; // the one the peer checks; null: no signature
        const char* failure;   // null: connected
    } cases[] = {
        {"Basic256Sha256 SignAndEncrypt", 3, 3, 1, kelvo::kPeerPassword, s_rsaSha256, nullptr},
        {"Basic256Sha256 Sign", 3, 2, 1, kelvo::kPeerPassword, s_rsaSha256, nullptr},
        {"Basic256 SignAndEncrypt", 2, 3, 1, kelvo::kPeerPassword, s_rsaSha1, nullptr},
        {"Basic128Rsa15 SignAndEncrypt", 1, 3, 1, kelvo::kPeerPassword, s_rsaSha1, nullptr},
        {"Basic256Sha256 anonymous", 3, 3, 0, "", s_rsaSha256, nullptr},
        {"None: the token's policy decides", 0, 1, 1, kelvo::kPeerPassword, nullptr, nullptr},
        {"Basic256Sha256, wrong password", 3, 3, 1, "wrong", s_rsaSha256,
         "E:ActivateSession Service Result: BadUserAccessDenied"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The project is shared by the cases, so each one writes all four settings and inherits
        // nothing from the one before.
        project.set("/Server Test/Secure Channel/RequestedSecurityPolicyUri", c.policy);
        project.set("/Server Test/Secure Channel/MessageSecurityMode", c.mode);
        project.set("/Server Test/Session/UserAuthenticationPolicy", c.token);
        project.set("/Server Test/Session/LoginPasswordGranted1", QLatin1String(c.password));
        const QByteArray checked =
            QByteArray("kelvo-peer checked ActivateSession: ") + (c.algorithm ? c.algorithm : "");
        // The peer's output grows over all cases and some share an algorithm, so only the increase
        // counts. The second rsa-sha1 case, for example, already finds the line of the first.
        const int before = peer.output().count(checked);
        const int refusedBefore = peer.output().count("kelvo-peer refused");

        // Declared before the model, so that it outlives the model whose messages are written to
        // it.
        QStringList log;
        QvoAddressSpaceModel model(&project.project());
        QObject::connect(&model, &QvoAddressSpaceModel::newLog,
                         [&log](const QString& message, bool error) { log << (error ? "E:" : "I:") + message; });
        const bool connected = connectBrowser(model);
        EXPECT_EQ(connected, !c.failure) << log.join("\n").toStdString();
        if (c.failure)
        {
            ASSERT_FALSE(log.isEmpty());
            EXPECT_TRUE(log.last().startsWith(QLatin1String(c.failure))) << log.join("\n").toStdString();
        }
        // The peer is a separate process and its line may arrive after the connection is settled,
        // hence the wait for one more than before.
        if (c.algorithm)
            EXPECT_TRUE(peer.printed(checked, before + 1)) << peer.output().toStdString();
        // Must hold for the wrong password too: there the signature is in order and only the user
        // is turned down.
        EXPECT_EQ(peer.output().count("kelvo-peer refused"), refusedBefore) << peer.output().toStdString();
    }
}
