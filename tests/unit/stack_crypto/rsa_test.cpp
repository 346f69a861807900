/*
 * Checks RSA encryption, decryption, signatures and key length queries of the crypto provider
 * under three security policies. The fixture has Node generate a 2048-bit and a 1024-bit key pair
 * once for the whole suite, and the tests share them without changing them. Its helpers wrap the
 * provider calls, asking for a length first where the output size is not known. Valid results are
 * checked against Node in both directions, so an error made alike in the provider's two halves
 * does not cancel out. The remaining tests feed in wrong keys, lengths, paddings and altered bytes
 * and expect a definite status.
 */
#include "cryptoprovider.h"
#include "nodecrypto.h"
#include "opcua_p_openssl_rsa.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Ties a policy to the names under which Node knows its algorithms, so one loop can run the same
// exchange for every row.
struct AsymmetricPolicy
{
    const char* szUri;
    const char* szPadding;   // nodecrypto.js's name of the encryption padding
    const char* szDigest;    // of the signatures
    // Bytes of each block taken up by the padding. With a 2048-bit key a block carries 256 - 11 =
    // 245 bytes under PKCS #1 v1.5 and 256 - 42 = 214 under OAEP.
    OpcUa_Int32 iPaddingCost;
};

// OAEP costs two digests and 2 bytes, so 42 means SHA-1 (2 * 20 + 2). Basic256Sha256 has that cost
// too: its SHA-256 applies to the signatures, not to the padding.
const AsymmetricPolicy g_asymmetricPolicies[] = {
    {OpcUa_SecurityPolicy_Basic128Rsa15, "pkcs1", "sha1", 11},
    {OpcUa_SecurityPolicy_Basic256, "oaep", "sha1", 42},
    {OpcUa_SecurityPolicy_Basic256Sha256, "oaep", "sha256", 42},
};

// The key pairs belong to the suite and not to a single test, since generating RSA keys is slow. A
// test that altered them would affect those that run after it.
class CryptoRsa : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pKeys2048 = new RsaKeyPair(nodeRsaKeyPair(2048));
        s_pKeys1024 = new RsaKeyPair(nodeRsaKeyPair(1024));
    }
    static void TearDownTestSuite()
    {
        delete s_pKeys2048;
        delete s_pKeys1024;
    }

    // The tests never release the returned key; the pair remains the owner of the bytes and has to
    // outlive it.
    static OpcUa_Key publicKey(const RsaKeyPair& pair) { return keyOver(pair.publicKey, OpcUa_Crypto_KeyType_Rsa_Public); }
    static OpcUa_Key privateKey(const RsaKeyPair& pair)
    {
        return keyOver(pair.privateKey, OpcUa_Crypto_KeyType_Rsa_Private);
    }

    // Encrypts with the provider, asking for the length first as callers do.
    static Bytes encrypt(OpcUa_CryptoProvider* pProvider, const Bytes& plain, const OpcUa_Key& key)
    {
        OpcUa_Int32 length = 0;
        EXPECT_EQ(pProvider->AsymmetricEncrypt(pProvider, plain.data(), static_cast<OpcUa_Int32>(plain.size()), &key,
                                               nullptr, &length),
                  OpcUa_Good);
        // The helper returns a value, so it can't use ASSERT, which returns without one. After a
        // failed query it gives back an empty vector, and the caller's size or content check
        // fails.
        if (length <= 0)
            return {};
        Bytes cipher(static_cast<size_t>(length), 0);
        EXPECT_EQ(pProvider->AsymmetricEncrypt(pProvider, plain.data(), static_cast<OpcUa_Int32>(plain.size()), &key,
                                               cipher.data(), &length),
                  OpcUa_Good);
        // For encryption the queried length is exact, because each block comes out as a full
        // modulus whatever it holds.
        EXPECT_EQ(static_cast<size_t>(length), cipher.size()) << "the query told the real length";
        return cipher;
    }

    // Decrypts into a buffer of the queried upper bound, cut to what came out.
    static Bytes decrypt(OpcUa_CryptoProvider* pProvider, const Bytes& cipher, const OpcUa_Key& key)
    {
        // The cipher text alone does not tell how much plain text its last block holds, so the
        // query can only answer with the most that could come out.
        OpcUa_Int32 length = 0;
        EXPECT_EQ(pProvider->AsymmetricDecrypt(pProvider, cipher.data(), static_cast<OpcUa_Int32>(cipher.size()), &key,
                                               nullptr, &length),
                  OpcUa_Good);
        if (length <= 0)
            return {};
        Bytes plain(static_cast<size_t>(length), 0);
        EXPECT_EQ(pProvider->AsymmetricDecrypt(pProvider, cipher.data(), static_cast<OpcUa_Int32>(cipher.size()), &key,
                                               plain.data(), &length),
                  OpcUa_Good);
        // A failed call leaves -1 in length, which must not reach resize() as a huge size_t.
        plain.resize(static_cast<size_t>(length > 0 ? length : 0));
        return plain;
    }

    static Bytes sign(OpcUa_CryptoProvider* pProvider, const Bytes& data, const OpcUa_Key& key)
    {
        // More than either key size needs: 256 bytes for 2048 bits, 128 for 1024. Length goes in
        // as the room available and comes back as the signature's size, to which the vector is
        // then cut.
        Bytes signature(512, 0);
        OpcUa_ByteString signatureString = byteStringOver(signature);
        EXPECT_EQ(pProvider->AsymmetricSign(pProvider, byteStringOver(data), &key, &signatureString), OpcUa_Good);
        signature.resize(static_cast<size_t>(signatureString.Length > 0 ? signatureString.Length : 0));
        return signature;
    }

    // Null until SetUpTestSuite has run, so they may be dereferenced only inside a test and not in
    // a static initializer.
    static RsaKeyPair* s_pKeys2048;
    static RsaKeyPair* s_pKeys1024;
};

RsaKeyPair* CryptoRsa::s_pKeys2048 = nullptr;
RsaKeyPair* CryptoRsa::s_pKeys1024 = nullptr;

} // namespace

TEST_F(CryptoRsa, CipherTextDecryptsOnTheOtherSide)
{
    // Stops here if no key pair could be made, instead of letting every later check fail for the
    // same reason.
    ASSERT_FALSE(s_pKeys2048->publicKey.empty());
    const OpcUa_Key pub = publicKey(*s_pKeys2048);
    const OpcUa_Key priv = privateKey(*s_pKeys2048);
    for (const AsymmetricPolicy& policy : g_asymmetricPolicies)
    {
        ScopedCryptoProvider provider(policy.szUri);
        // 100 bytes fit one block under either padding, the smaller limit being 214, so the cipher
        // text is a single 256-byte block.
        const Bytes plain = countingBytes(100, 7);

        const Bytes cipher = encrypt(provider.get(), plain, pub);
        ASSERT_EQ(cipher.size(), 256u) << policy.szUri;
        // Both paddings contain random bytes, so two encryptions of one text differ and cipher
        // texts can't be compared. Node has to decrypt instead.
        EXPECT_EQ(toHex(nodeCryptoBytes({"rsa-decrypt", policy.szPadding, toHex(s_pKeys2048->privateKey),
                                         toHex(cipher)})),
                  toHex(plain))
            << policy.szUri;

        // The other direction: Node encrypts with the public key and the provider decrypts.
        const Bytes nodeCipher =
            nodeCryptoBytes({"rsa-encrypt", policy.szPadding, toHex(s_pKeys2048->publicKey), toHex(plain)});
        EXPECT_EQ(decrypt(provider.get(), nodeCipher, priv), plain) << policy.szUri;
    }
}

// The provider splits long texts into blocks of modulus size less padding. 214 and 215 bytes lie
// on either side of the OAEP limit for 2048 bits, so the one byte more doubles the cipher text
// from 256 to 512 bytes.
TEST_F(CryptoRsa, LongTextsTakeSeveralBlocks)
{
    const struct
    {
        const char* szUri;
        const RsaKeyPair* pKeys;
        size_t plainLength;
        size_t cipherLength;
        // Number of blocks times the most each can carry, not the real plain length: the 300-byte
        // case gives 2 * 214 = 428.
        OpcUa_Int32 decryptBound;
    } cases[] = {
        // 2048-bit OAEP: 214 bytes a block, so 300 bytes take two.
        {OpcUa_SecurityPolicy_Basic256, s_pKeys2048, 300, 512, 2 * 214},
        {OpcUa_SecurityPolicy_Basic256Sha256, s_pKeys2048, 214, 256, 214},
        {OpcUa_SecurityPolicy_Basic256Sha256, s_pKeys2048, 215, 512, 2 * 214},
        // 1024-bit: 117 bytes a PKCS #1 v1.5 block, 86 an OAEP block.
        {OpcUa_SecurityPolicy_Basic128Rsa15, s_pKeys1024, 200, 256, 2 * 117},
        {OpcUa_SecurityPolicy_Basic256, s_pKeys1024, 100, 256, 2 * 86},
    };
    for (const auto& testCase : cases)
    {
        ScopedCryptoProvider provider(testCase.szUri);
        const Bytes plain = countingBytes(testCase.plainLength, 1);
        const OpcUa_Key pub = publicKey(*testCase.pKeys);
        const OpcUa_Key priv = privateKey(*testCase.pKeys);

        const Bytes cipher = encrypt(provider.get(), plain, pub);
        EXPECT_EQ(cipher.size(), testCase.cipherLength) << testCase.szUri << " " << testCase.plainLength;

        OpcUa_Int32 bound = 0;
        // Asks separately because decrypt() cuts its result to the real length and so hides the
        // bound.
        ASSERT_EQ(provider->AsymmetricDecrypt(provider.get(), cipher.data(), static_cast<OpcUa_Int32>(cipher.size()),
                                              &priv, nullptr, &bound),
                  OpcUa_Good);
        EXPECT_EQ(bound, testCase.decryptBound);
        EXPECT_EQ(decrypt(provider.get(), cipher, priv), plain) << testCase.szUri << " " << testCase.plainLength;
    }
}

TEST_F(CryptoRsa, EncryptionRefusesWhatItCannotUse)
{
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic256);
    const OpcUa_Key pub = publicKey(*s_pKeys2048);
    const OpcUa_Key priv = privateKey(*s_pKeys2048);
    const Bytes plain = countingBytes(32);
    const Bytes garbage = countingBytes(100);
    // Labelled as a public key, so it gets past the check of the key type and fails only when its
    // bytes are parsed. That is why its status differs from the one for the private key.
    const OpcUa_Key garbageKey = keyOver(garbage, OpcUa_Crypto_KeyType_Rsa_Public);
    // Large enough for any of the calls below, so none of them can fail for lack of room.
    Bytes output(1024, 0);

    const struct
    {
        const char* szName;
        const OpcUa_Key* pKey;
        OpcUa_Int32 plainLength;
        OpcUa_Int32 padding;
        OpcUa_StatusCode expected;
    } cases[] = {
        {"empty plain text", &pub, 0, OpcUa_P_OpenSSL_Rsa_OaepPadding, OpcUa_BadInvalidArgument},
        {"private key", &priv, 32, OpcUa_P_OpenSSL_Rsa_OaepPadding, OpcUa_BadInvalidArgument},
        {"key that does not parse", &garbageKey, 32, OpcUa_P_OpenSSL_Rsa_OaepPadding, OpcUa_BadUnexpectedError},
        {"unknown padding", &pub, 32, 2, OpcUa_BadNotSupported},
        // Without padding every block must be a whole modulus.
        {"short block without padding", &pub, 32, OpcUa_P_OpenSSL_Rsa_NoPadding, OpcUa_Bad},
    };
    for (const auto& testCase : cases)
    {
        OpcUa_Int32 length = 0;
        // Called directly because the provider's AsymmetricEncrypt takes no padding argument, and
        // two of the cases depend on it.
        EXPECT_EQ(OpcUa_P_OpenSSL_RSA_Public_Encrypt(provider.get(), plain.data(), testCase.plainLength, testCase.pKey,
                                                     testCase.padding, output.data(), &length),
                  testCase.expected)
            << testCase.szName;
        // The variable started at 0, so -1 shows that the function itself marked the length as
        // unusable.
        EXPECT_EQ(length, -1) << testCase.szName;
    }

    OpcUa_Int32 length = 0;
    // First no plain text, then nowhere to store the length; the other arguments are valid in both
    // calls.
    EXPECT_EQ(provider->AsymmetricEncrypt(provider.get(), nullptr, 32, &pub, output.data(), &length),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(provider->AsymmetricEncrypt(provider.get(), plain.data(), 32, &pub, output.data(), nullptr),
              OpcUa_BadInvalidArgument);
}

TEST_F(CryptoRsa, DecryptionRefusesPartialBlocksAndReportsBrokenOnes)
{
    const OpcUa_Key pub = publicKey(*s_pKeys2048);
    const OpcUa_Key priv = privateKey(*s_pKeys2048);
    for (const AsymmetricPolicy& policy : g_asymmetricPolicies)
    {
        ScopedCryptoProvider provider(policy.szUri);
        Bytes cipher = encrypt(provider.get(), countingBytes(50), pub);
        ASSERT_EQ(cipher.size(), 256u);
        Bytes output(1024, 0);

        // No data, one byte less and one more than a block, and a negative multiple. -256 divides
        // evenly by 256, so a check of the remainder alone would let it through.
        for (OpcUa_Int32 length : {0, 255, 257, -256})
        {
            OpcUa_Int32 plainLength = 0;
            EXPECT_EQ(provider->AsymmetricDecrypt(provider.get(), cipher.data(), length, &priv, output.data(),
                                                  &plainLength),
                      OpcUa_BadInvalidArgument)
                << policy.szUri << " " << length;
            EXPECT_EQ(plainLength, -1);
        }
        OpcUa_Int32 plainLength = 0;
        // The length is one whole block here, which leaves the type of the key as the reason for
        // the refusal.
        EXPECT_EQ(provider->AsymmetricDecrypt(provider.get(), cipher.data(), 256, &pub, output.data(), &plainLength),
                  OpcUa_BadInvalidArgument)
            << "a public key";

        // A block whose padding does not check out. OAEP says so; OpenSSL
        // releases that reject PKCS #1 v1.5 padding implicitly hand out
        // unrelated bytes instead, which is fine as long as they are not
        // the plain text.
        cipher[200] ^= 0x01;
        const OpcUa_StatusCode uStatus =
            provider->AsymmetricDecrypt(provider.get(), cipher.data(), 256, &priv, output.data(), &plainLength);
        // A cost of 42 marks the OAEP policies, which must report the failure. For PKCS #1 v1.5
        // the status decides: a bad one has to meet the same expectations, a good one goes to the
        // comparison below.
        if (policy.iPaddingCost == 42 || OpcUa_IsBad(uStatus))
        {
            EXPECT_EQ(uStatus, OpcUa_Bad) << policy.szUri;
            EXPECT_EQ(plainLength, -1);
        }
        else
        {
            EXPECT_NE(Bytes(output.begin(), output.begin() + plainLength), countingBytes(50)) << policy.szUri;
        }
    }
}

TEST_F(CryptoRsa, SignaturesVerifyBothWays)
{
    const OpcUa_Key pub = publicKey(*s_pKeys2048);
    const OpcUa_Key priv = privateKey(*s_pKeys2048);
    // Longer than the 256-byte modulus. Unlike encryption this needs no further blocks, because a
    // signature covers the digest of the data.
    const Bytes data = countingBytes(777, 5);
    for (const AsymmetricPolicy& policy : g_asymmetricPolicies)
    {
        ScopedCryptoProvider provider(policy.szUri);
        const Bytes signature = sign(provider.get(), data, priv);
        ASSERT_EQ(signature.size(), 256u) << policy.szUri;
        // Node answers with text, so a valid signature is the single string "true".
        EXPECT_EQ(nodeCrypto({"rsa-verify", policy.szDigest, toHex(s_pKeys2048->publicKey), toHex(data),
                              toHex(signature)}),
                  std::vector<std::string>{"true"})
            << policy.szUri;

        // The reverse direction, in which the provider verifies a signature it did not make.
        const Bytes nodeSignature =
            nodeCryptoBytes({"rsa-sign", policy.szDigest, toHex(s_pKeys2048->privateKey), toHex(data)});
        const OpcUa_ByteString nodeSignatureString = byteStringOver(nodeSignature);
        EXPECT_EQ(provider->AsymmetricVerify(provider.get(), byteStringOver(data), &pub, &nodeSignatureString),
                  OpcUa_Good)
            << policy.szUri;
    }
}

// PKCS #1 v1.5 signatures contain no random bytes, so the same key, digest and data give the same
// signature, and the two SHA-1 policies can be compared byte by byte.
TEST_F(CryptoRsa, Sha1SignaturesAreTheSameUnderBothSha1PoliciesButNotUnderSha256)
{
    const OpcUa_Key pub = publicKey(*s_pKeys1024);
    const OpcUa_Key priv = privateKey(*s_pKeys1024);
    const Bytes data = countingBytes(64);
    ScopedCryptoProvider basic128(OpcUa_SecurityPolicy_Basic128Rsa15);
    ScopedCryptoProvider basic256(OpcUa_SecurityPolicy_Basic256);
    ScopedCryptoProvider sha256(OpcUa_SecurityPolicy_Basic256Sha256);

    const Bytes signature = sign(basic128.get(), data, priv);
    // One modulus of the 1024-bit key: 1024 / 8 = 128 bytes.
    ASSERT_EQ(signature.size(), 128u);
    EXPECT_EQ(sign(basic256.get(), data, priv), signature);
    const OpcUa_ByteString signatureString = byteStringOver(signature);
    EXPECT_EQ(basic256->AsymmetricVerify(basic256.get(), byteStringOver(data), &pub, &signatureString), OpcUa_Good);
    // Key, data and length are all acceptable here and only the digest differs, so the result is
    // an invalid signature and not an invalid argument.
    EXPECT_EQ(sha256->AsymmetricVerify(sha256.get(), byteStringOver(data), &pub, &signatureString),
              OpcUa_BadSignatureInvalid);
}

TEST_F(CryptoRsa, VerificationFailsForChangedDataSignatureOrLength)
{
    const OpcUa_Key pub = publicKey(*s_pKeys2048);
    const OpcUa_Key priv = privateKey(*s_pKeys2048);
    for (const AsymmetricPolicy& policy : g_asymmetricPolicies)
    {
        ScopedCryptoProvider provider(policy.szUri);
        Bytes data = countingBytes(100);
        const Bytes signature = sign(provider.get(), data, priv);

        Bytes altered = signature;
        // Flipping one bit keeps the length right, so this case gets past any length check and
        // tests the signature itself.
        altered.back() ^= 0x01;
        const OpcUa_ByteString alteredString = byteStringOver(altered);
        EXPECT_EQ(provider->AsymmetricVerify(provider.get(), byteStringOver(data), &pub, &alteredString),
                  OpcUa_BadSignatureInvalid)
            << policy.szUri;

        // Not the modulus length: a shorter one, and two of them.
        Bytes doubled = signature;
        doubled.insert(doubled.end(), signature.begin(), signature.end());
        // 255 and 512 bytes. Both count as invalid signatures, not invalid arguments, so callers
        // see one status for any signature that does not match.
        for (const Bytes& wrongLength : {Bytes(signature.begin(), signature.end() - 1), doubled})
        {
            const OpcUa_ByteString wrongLengthString = byteStringOver(wrongLength);
            EXPECT_EQ(provider->AsymmetricVerify(provider.get(), byteStringOver(data), &pub, &wrongLengthString),
                      OpcUa_BadSignatureInvalid)
                << policy.szUri << " " << wrongLength.size();
        }

        const OpcUa_ByteString signatureString = byteStringOver(signature);
        // The data is changed last, because the checks above need it as it was signed. The
        // signature is now the untouched one, so the data alone causes the failure.
        data[0] ^= 0x01;
        EXPECT_EQ(provider->AsymmetricVerify(provider.get(), byteStringOver(data), &pub, &signatureString),
                  OpcUa_BadSignatureInvalid)
            << policy.szUri;
    }
}

TEST_F(CryptoRsa, SigningChecksKeyAndBuffer)
{
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic256Sha256);
    const OpcUa_Key pub = publicKey(*s_pKeys2048);
    const OpcUa_Key priv = privateKey(*s_pKeys2048);
    const Bytes data = countingBytes(20);
    const OpcUa_ByteString dataString = byteStringOver(data);

    // Without signature data only the length is told.
    OpcUa_ByteString query = {0, nullptr};
    ASSERT_EQ(provider->AsymmetricSign(provider.get(), dataString, &priv, &query), OpcUa_Good);
    EXPECT_EQ(query.Length, 256);

    // One byte less than the 256 the query has just reported, the closest size that must still be
    // refused.
    Bytes tooShort(255, 0);
    OpcUa_ByteString tooShortString = byteStringOver(tooShort);
    EXPECT_EQ(provider->AsymmetricSign(provider.get(), dataString, &priv, &tooShortString), OpcUa_BadInvalidArgument);

    // Larger than needed, so the refusals below come from the keys and the data and not from the
    // buffer.
    Bytes buffer(512, 0);
    OpcUa_ByteString signature = byteStringOver(buffer);
    // A public key's bytes handed in as a private key do not parse as one.
    const OpcUa_Key publicAsPrivate = keyOver(s_pKeys2048->publicKey, OpcUa_Crypto_KeyType_Rsa_Private);
    // The label is right and the bytes are wrong, so the failure comes from parsing. The next call
    // has it the other way round, with a key honestly labelled public, and is refused as an
    // invalid argument.
    EXPECT_EQ(provider->AsymmetricSign(provider.get(), dataString, &publicAsPrivate, &signature),
              OpcUa_BadUnexpectedError);
    EXPECT_EQ(provider->AsymmetricSign(provider.get(), dataString, &pub, &signature), OpcUa_BadInvalidArgument);
    const OpcUa_ByteString noData = {-1, nullptr};
    EXPECT_EQ(provider->AsymmetricSign(provider.get(), noData, &priv, &signature), OpcUa_BadInvalidArgument);
    // Verification wants the public key; a private one is refused although it belongs to the same
    // pair.
    EXPECT_EQ(provider->AsymmetricVerify(provider.get(), dataString, &priv, &signature), OpcUa_BadInvalidArgument);
}

TEST_F(CryptoRsa, KeyLengthIsTheModulusInBits)
{
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic256Sha256);
    const OpcUa_Key pub2048 = publicKey(*s_pKeys2048);
    const OpcUa_Key pub1024 = publicKey(*s_pKeys1024);
    OpcUa_UInt32 bits = 0;
    ASSERT_EQ(provider->GetAsymmetricKeyLength(provider.get(), &pub2048, &bits), OpcUa_Good);
    EXPECT_EQ(bits, 2048u);
    ASSERT_EQ(provider->GetAsymmetricKeyLength(provider.get(), &pub1024, &bits), OpcUa_Good);
    EXPECT_EQ(bits, 1024u);

    const OpcUa_Key priv = privateKey(*s_pKeys2048);
    EXPECT_EQ(provider->GetAsymmetricKeyLength(provider.get(), &priv, &bits), OpcUa_BadInvalidArgument);
    // bits held 1024 from the query before, so the maximum shows that a failed call overwrites the
    // old answer and leaves no plausible key length behind.
    EXPECT_EQ(bits, OpcUa_UInt32_Max);
    const Bytes garbage = countingBytes(64);
    const OpcUa_Key garbageKey = keyOver(garbage, OpcUa_Crypto_KeyType_Rsa_Public);
    // As with encryption, bytes that carry the right type but do not parse give a different status
    // from a key of the wrong type.
    EXPECT_EQ(provider->GetAsymmetricKeyLength(provider.get(), &garbageKey, &bits), OpcUa_BadUnexpectedError);
    EXPECT_EQ(bits, OpcUa_UInt32_Max);
    EXPECT_EQ(provider->GetAsymmetricKeyLength(provider.get(), &pub2048, nullptr), OpcUa_BadInvalidArgument);
}
