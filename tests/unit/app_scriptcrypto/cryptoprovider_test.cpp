// "UaCryptoProvider": the policy's figures, the provider's life with its
// policy, random data, and RSA signatures and encryption with real keys.
#include <gtest/gtest.h>

#include "cryptofixtures.h"
#include "opcua_statuscodes.h"
#include "qvostatuscodetext.h"

namespace
{
using CryptoProviderTest = ProjectScriptTest;

// The order here is the order of the numbers in the expected strings below. In "16,128,512,..."
// the third number is therefore MaximumAsymmetricKeyLength, and moving a name means moving a
// number in each expected string.
const char* const s_figures[] = {
    "SymmetricKeyLength",
    "MinimumAsymmetricKeyLength",
    "MaximumAsymmetricKeyLength",
    "DerivedEncryptionKeyLength",
    "DerivedSignatureKeyLength",
    "SignatureDataLength",
    "AsymmetricSignatureAlgorithmId",
    "AsymmetricEncryptionAlgorithmId",
    "SymmetricSignatureAlgorithmId",
    "SymmetricEncryptionAlgorithmId",
};

} // namespace

class CryptoProviderFigures : public CryptoProviderTest
{
protected:
    // Reads the properties one by one through the script engine and joins them with commas, so one
    // comparison covers the whole policy. The argument is a script expression, not a policy
    // number.
    QString figures(const QString& provider)
    {
        QStringList read;
        for (const char* name : s_figures)
            read << text(QStringLiteral("%1.%2").arg(provider, QLatin1String(name)));
        return read.join(QLatin1Char(','));
    }
};

TEST_F(CryptoProviderFigures, FollowThePolicyOfTheProvider)
{
    // A provider without a policy answers zero for each figure rather than undefined or an error.
    const QString none = QStringLiteral("0,0,0,0,0,0,0,0,0,0");
    const QString basic128 = QStringLiteral("16,128,512,16,16,20,6,3,8,1");
    const QString basic256 = QStringLiteral("32,128,512,32,24,20,10,4,8,2");
    // The stack's own Basic256Sha256: 2048-bit keys, SHA-256 throughout.
    const QString basic256Sha256 = QStringLiteral("32,256,512,32,32,32,11,4,9,2");

    eval(QStringLiteral("var p = new UaCryptoProvider();"));
    EXPECT_EQ(text(QStringLiteral("p.SecurityPolicy")), "0");
    EXPECT_EQ(figures(QStringLiteral("p")), none);
    EXPECT_EQ(text(QStringLiteral("p.toString()")), "");

    eval(QStringLiteral("var p = UaCryptoProvider(SecurityPolicy.Basic128Rsa15);"));
    EXPECT_EQ(figures(QStringLiteral("p")), basic128);
    // From here the policy changes on the live object. The figures are read again after each
    // assignment to show that they follow the new policy and keep nothing of the one before,
    // including the step back to 0.
    eval(QStringLiteral("p.SecurityPolicy = SecurityPolicy.Basic256;"));
    EXPECT_EQ(text(QStringLiteral("p.SecurityPolicy")), "2");
    EXPECT_EQ(figures(QStringLiteral("p")), basic256);
    eval(QStringLiteral("p.SecurityPolicy = 0;"));
    EXPECT_EQ(figures(QStringLiteral("p")), none);
    eval(QStringLiteral("p.SecurityPolicy = 3;"));
    EXPECT_EQ(figures(QStringLiteral("p")), basic256Sha256);
    // Setting the same policy again makes a new provider of the same kind.
    eval(QStringLiteral("p.SecurityPolicy = 3;"));
    EXPECT_EQ(figures(QStringLiteral("p")), basic256Sha256);
    // None of the assignments above was refused, and going to policy 0 is not logged as an error
    // either.
    EXPECT_TRUE(m_application.entries().isEmpty());
}

TEST_F(CryptoProviderFigures, RefusedPolicyIsLoggedAndKept)
{
    eval(QStringLiteral("var p = new UaCryptoProvider(7);"));
    // The entry is read by index below, so a missing one has to end the test here.
    ASSERT_EQ(m_application.entries().size(), 1);
    const RecordingApplication::Entry entry = m_application.entries().at(0);
    EXPECT_EQ(entry.level, QvoLogLevel::Error);
    EXPECT_EQ(entry.source, "UaCryptoProviderPrivate::createCryptoProvider()");
    EXPECT_EQ(entry.message,
              QStringLiteral("Could not create CryptoProvider, error %1")
                  .arg(statusCodeText(OpcUa_BadSecurityPolicyRejected)));
    // The refused number still reads back as the policy, while the figures are those of an object
    // without a provider.
    EXPECT_EQ(text(QStringLiteral("p.SecurityPolicy")), "7");
    EXPECT_EQ(figures(QStringLiteral("p")), QStringLiteral("0,0,0,0,0,0,0,0,0,0"));
    setBytes(QStringLiteral("data"), "data");
    // The missing provider is noticed before the arguments are looked at: the same empty signature
    // buffer gives BadInvalidArgument in SignAndVerify, where a provider exists, but plain Bad
    // here.
    EXPECT_EQ(text(QStringLiteral("p.asymmetricSign(data, data, new UaByteString()).StatusCode")),
              status(OpcUa_Bad));
    EXPECT_EQ(text(QStringLiteral("p.asymmetricDecrypt(data, data, new UaByteString()).StatusCode")),
              status(OpcUa_Bad));
}

TEST_F(CryptoProviderFigures, CopiesHaveProvidersOfTheirOwn)
{
    eval(QStringLiteral("var first = new UaCryptoProvider(SecurityPolicy.Basic256);"
                        "var copy = new UaCryptoProvider(first);"));
    EXPECT_EQ(text(QStringLiteral("copy.SecurityPolicy")), "2");
    // Only the copy is changed. If both objects shared one provider, first would now report 16
    // instead of 32 for SymmetricKeyLength.
    eval(QStringLiteral("copy.SecurityPolicy = SecurityPolicy.Basic128Rsa15;"));
    EXPECT_EQ(text(QStringLiteral("first.SecurityPolicy")), "2");
    EXPECT_EQ(text(QStringLiteral("first.SymmetricKeyLength")), "32");
    EXPECT_EQ(text(QStringLiteral("copy.SymmetricKeyLength")), "16");
    // Anything else than a number or a provider gives None.
    EXPECT_EQ(text(QStringLiteral("new UaCryptoProvider('2').SecurityPolicy")), "0");
    EXPECT_EQ(text(QStringLiteral("new UaCryptoProvider(new UaByteString()).SecurityPolicy")), "0");
}

TEST_F(CryptoProviderTest, RandomData)
{
    const QByteArray first = bytes(QStringLiteral("UaCryptoProvider.createRandomData(32)"));
    const QByteArray second = bytes(QStringLiteral("UaCryptoProvider.createRandomData(32)"));
    EXPECT_EQ(first.size(), 32);
    // Two draws of 32 bytes are equal with a chance of 1 in 2^256, so a match means the generator
    // repeats itself or returns constant bytes.
    EXPECT_NE(first, second);
    // 1024 is the largest accepted length; one more falls into the empty results below.
    EXPECT_EQ(text(QStringLiteral("UaCryptoProvider.createRandomData(1024).length")), "1024");
    for (const char* script : {"UaCryptoProvider.createRandomData(0)", "UaCryptoProvider.createRandomData(-5)",
                               // More than the generator gives at once: no bytes rather than zeros.
                               "UaCryptoProvider.createRandomData(1025)"})
        EXPECT_TRUE(isTrue(QStringLiteral("%1.isEmpty()").arg(QLatin1String(script)))) << script;
    // An argument of the wrong type, or none, gives undefined, unlike a number out of range, which
    // still gives a UaByteString, only an empty one.
    EXPECT_EQ(text(QStringLiteral("UaCryptoProvider.createRandomData('32')")), "undefined");
    EXPECT_EQ(text(QStringLiteral("UaCryptoProvider.createRandomData()")), "undefined");
}

// Sign, verify, encrypt and decrypt under each policy with a key it allows.
class CryptoProviderRoundTrip : public CryptoProviderTest, public ::testing::WithParamInterface<int>
{
protected:
    // The base SetUp has to come first because setBytes and eval need the running engine. Each
    // case then starts with the script globals privateKey, publicKey and p, the provider for the
    // policy under test.
    void SetUp() override
    {
        CryptoProviderTest::SetUp();
        // Policy 3 has a MinimumAsymmetricKeyLength of 256 bytes, which is 2048 bits. The other
        // two start at 128 bytes, so the smaller 1024-bit key is enough for them.
        const int bits = GetParam() == 3 ? 2048 : 1024;
        setBytes(QStringLiteral("privateKey"), rsaKey(bits).privateDer);
        setBytes(QStringLiteral("publicKey"), rsaKey(bits).publicDer);
        eval(QStringLiteral("var p = new UaCryptoProvider(%1);").arg(GetParam()));
    }
    // Key size in bytes, which is also the length of a signature and of one cipher block: 2048 / 8
    // = 256 and 1024 / 8 = 128.
    int modulus() const { return GetParam() == 3 ? 256 : 128; }
    // Plain text bytes in one block: modulus less 11 for PKCS #1 v1.5 (policy
    // 1), less 42 for OAEP.
    int block() const { return modulus() - (GetParam() == 1 ? 11 : 42); }
};

TEST_P(CryptoProviderRoundTrip, SignAndVerify)
{
    setBytes(QStringLiteral("data"), QByteArray("server certificate and nonce"));
    // The caller provides the buffer. It starts at 512 bytes, the maximum in each of these
    // policies, and signing cuts it to the real signature length of 128 or 256.
    eval(QStringLiteral("var signature = new UaByteString(); signature.length = p.MaximumAsymmetricKeyLength;"));
    EXPECT_EQ(text(QStringLiteral("p.asymmetricSign(data, privateKey, signature).StatusCode")), status(OpcUa_Good));
    EXPECT_EQ(text(QStringLiteral("signature.length")), QString::number(modulus()));
    EXPECT_EQ(text(QStringLiteral("p.asymmetricVerify(data, publicKey, signature).StatusCode")), status(OpcUa_Good));

    setBytes(QStringLiteral("changed"), QByteArray("server certificate and nonce!"));
    EXPECT_EQ(text(QStringLiteral("p.asymmetricVerify(changed, publicKey, signature).StatusCode")),
              status(OpcUa_BadSignatureInvalid));
    // The data and key are the right ones again, so only the shortened signature can be the reason
    // for the refusal.
    eval(QStringLiteral("var cut = signature.getRange(0, signature.length - 2);"));
    EXPECT_EQ(text(QStringLiteral("p.asymmetricVerify(data, publicKey, cut).StatusCode")),
              status(OpcUa_BadSignatureInvalid));

    // Too short a signature buffer, keys of the wrong kind, nothing to sign.
    eval(QStringLiteral("var small = new UaByteString(); small.length = 64;"));
    // 64 bytes are less than either modulus, so no policy's signature fits, and the refused call
    // must leave the buffer's length alone.
    EXPECT_EQ(text(QStringLiteral("p.asymmetricSign(data, privateKey, small).StatusCode")),
              status(OpcUa_BadInvalidArgument));
    EXPECT_EQ(text(QStringLiteral("small.length")), "64");
    // A signature without storage is as short, and stays as it was (the
    // stack would answer only the length, leaving a length without bytes).
    eval(QStringLiteral("var none = new UaByteString(); var lengthBefore = none.length;"));
    EXPECT_EQ(text(QStringLiteral("p.asymmetricSign(data, privateKey, none).StatusCode")),
              status(OpcUa_BadInvalidArgument));
    EXPECT_TRUE(isTrue(QStringLiteral("none.length == lengthBefore && none.length <= 0")));
    // Signing had cut the buffer to the modulus. It is made large again so that the refusals below
    // come from the keys and data and not from its size.
    eval(QStringLiteral("signature.length = 512;"));
    // A key of the wrong kind and an empty key give different codes: the first is present but
    // cannot be used as a private key, the second counts as a bad argument.
    EXPECT_EQ(text(QStringLiteral("p.asymmetricSign(data, publicKey, signature).StatusCode")),
              status(OpcUa_BadUnexpectedError));
    EXPECT_EQ(text(QStringLiteral("p.asymmetricSign(data, new UaByteString(), signature).StatusCode")),
              status(OpcUa_BadInvalidArgument));
    EXPECT_EQ(text(QStringLiteral("p.asymmetricSign(new UaByteString(), privateKey, signature).StatusCode")),
              status(OpcUa_BadInvalidArgument));
}

TEST_P(CryptoProviderRoundTrip, EncryptAndDecrypt)
{
    // The sizes lie around the block limit, which is 117 bytes for policy 1, 86 for policy 2 and
    // 214 for policy 3. So 100 bytes are one block under policy 1 but two under policy 2.
    for (const int size : {1, 100, block(), block() + 1, 200})
    {
        QByteArray plain(size, '\0');
        // As 7 is odd, the pattern modulo 256 does not repeat within 256 bytes, and the longest
        // text here has 215. Lost, doubled or swapped blocks would therefore show in the
        // comparison.
        for (int i = 0; i < size; ++i)
            plain[i] = static_cast<char>(i * 7 + 3);
        setBytes(QStringLiteral("plain"), plain);
        eval(QStringLiteral("var encrypted = new UaByteString(); var decrypted = new UaByteString();"));
        ASSERT_EQ(text(QStringLiteral("p.asymmetricEncrypt(plain, publicKey, encrypted).StatusCode")),
                  status(OpcUa_Good))
            << size;
        // Rounds up to whole blocks. For 200 bytes policy 1 needs (200 + 116) / 117 = 2 blocks,
        // policy 2 needs 285 / 86 = 3 and policy 3 needs 413 / 214 = 1, so the cipher text has
        // 256, 384 and 256 bytes.
        const int blocks = (size + block() - 1) / block();
        EXPECT_EQ(text(QStringLiteral("encrypted.length")), QString::number(blocks * modulus())) << size;
        ASSERT_EQ(text(QStringLiteral("p.asymmetricDecrypt(encrypted, privateKey, decrypted).StatusCode")),
                  status(OpcUa_Good))
            << size;
        EXPECT_EQ(bytes(QStringLiteral("decrypted")), plain) << size;
    }

    // The output may be the input: the result is still the whole round trip.
    setBytes(QStringLiteral("same"), QByteArray("in place"));
    // The 8 bytes grow to a full block of 128 or 256 in the same object, so the input must not be
    // overwritten before it has been read.
    EXPECT_EQ(text(QStringLiteral("p.asymmetricEncrypt(same, publicKey, same).StatusCode")), status(OpcUa_Good));
    EXPECT_EQ(text(QStringLiteral("p.asymmetricDecrypt(same, privateKey, same).StatusCode")), status(OpcUa_Good));
    EXPECT_EQ(bytes(QStringLiteral("same")), QByteArray("in place"));
}

TEST_P(CryptoProviderRoundTrip, RefusedInputsLeaveOrClearTheOutput)
{
    setBytes(QStringLiteral("kept"), QByteArray("kept"));
    EXPECT_EQ(text(QStringLiteral("p.asymmetricEncrypt(new UaByteString(), publicKey, kept).StatusCode")),
              status(OpcUa_BadInvalidArgument));
    // A call refused for its input leaves the output untouched, unlike the failed decryption
    // further down, which clears the same object.
    EXPECT_EQ(bytes(QStringLiteral("kept")), QByteArray("kept"));
    // The private key stands where the public one belongs, and the answer is the same code as for
    // signing with a public key.
    EXPECT_EQ(text(QStringLiteral("p.asymmetricEncrypt(kept, privateKey, new UaByteString()).StatusCode")),
              status(OpcUa_BadUnexpectedError));

    // Cipher text that is no whole number of blocks: the output is emptied.
    setBytes(QStringLiteral("cipher"), QByteArray(modulus() + 1, 'x'));
    EXPECT_EQ(text(QStringLiteral("p.asymmetricDecrypt(cipher, privateKey, kept).StatusCode")),
              status(OpcUa_BadInvalidArgument));
    EXPECT_TRUE(isTrue(QStringLiteral("kept.isEmpty()")));

    // A block of the right size that is no cipher text of this key.
    setBytes(QStringLiteral("cipher"), QByteArray(modulus(), '\x01'));
    // The block of 0x01 bytes is, as a number, smaller than the modulus, whose top bit is set. Its
    // length and range are thus acceptable, and the refusal has to come from decrypting it.
    eval(QStringLiteral("var out = new UaByteString();"));
    EXPECT_EQ(text(QStringLiteral("p.asymmetricDecrypt(cipher, privateKey, out).StatusCode")), status(OpcUa_Bad));
}

// These are the policy numbers GetParam returns: 1 is Basic128Rsa15, 2 is Basic256 and 3 is
// Basic256Sha256. A new number also needs its key size, modulus and padding overhead in the
// fixture above.
INSTANTIATE_TEST_SUITE_P(Policies, CryptoProviderRoundTrip, ::testing::Values(1, 2, 3));

TEST_F(CryptoProviderTest, MissingByteStringsAreTypeErrors)
{
    setBytes(QStringLiteral("data"), QByteArray("data"));
    eval(QStringLiteral("var p = new UaCryptoProvider(1);"));
    // Each call has one wrong argument, at a changing position and of a changing kind: null, a
    // number, a plain object and a string. These throw, whereas an empty UaByteString only gives a
    // bad status code.
    for (const char* script : {"p.asymmetricSign(data, null, data)", "p.asymmetricVerify(data, 5, data)",
                               "p.asymmetricEncrypt({}, data, data)", "p.asymmetricDecrypt(data, data, 'x')"})
        EXPECT_TRUE(error(QLatin1String(script)).startsWith(QLatin1String("TypeError"))) << script;
}
