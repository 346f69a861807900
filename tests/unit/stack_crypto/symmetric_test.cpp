/*
 * Checks the stack's AES-CBC, HMAC and SHA functions against Node's crypto or fixed digests, so
 * that an error shared by the stack's own two directions can't hide. The agreement tests walk one
 * policy table, open a provider for each row and call through its function pointers. Tests of
 * refusals and plain digests also call the OpenSSL wrappers directly, which reaches combinations a
 * provider would not select. Buffers belong to the tests and must outlive the keys and byte
 * strings laid over them. Output is sized by the caller, and a null output pointer asks for the
 * length.
 */
#include "cryptoprovider.h"
#include "nodecrypto.h"
#include "opcua_p_openssl_aes.h"
#include "opcua_p_openssl_hmac_sha.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// What the tests expect of a policy, written out here and not read from the provider, so a wrongly
// configured provider shows as a mismatch.
struct SymmetricPolicy
{
    const char* szUri;
    // Serves twice: divided by 8 it is the key length in bytes (128 gives 16, 256 gives 32), and
    // as text it tells Node which AES to use.
    int aesBits;
    const char* szMacDigest;
    OpcUa_Int32 macLength;
};

// Basic256 pairs the long AES key with the SHA-1 MAC. Key size and MAC therefore vary
// independently, and neither can be derived from the other.
const SymmetricPolicy g_symmetricPolicies[] = {
    {OpcUa_SecurityPolicy_Basic128Rsa15, 128, "sha1", 20},
    {OpcUa_SecurityPolicy_Basic256, 256, "sha1", 20},
    {OpcUa_SecurityPolicy_Basic256Sha256, 256, "sha256", 32},
};

} // namespace

TEST(CryptoSymmetric, AesCbcAgreesWithNodeBothWays)
{
    const Bytes iv = countingBytes(16, 0xA0);
    // Five whole blocks of 16, 80 bytes. The input has to be a multiple of 16, because the cipher
    // text is expected to be as long as the plain text, with no padding block added.
    const Bytes plain = countingBytes(16 * 5, 3);
    for (const SymmetricPolicy& policy : g_symmetricPolicies)
    {
        ScopedCryptoProvider provider(policy.szUri);
        const Bytes keyBytes = countingBytes(static_cast<size_t>(policy.aesBits / 8), 0x11);
        const OpcUa_Key key = keyOver(keyBytes, OpcUa_Crypto_KeyType_Symmetric);
        const Bytes ivBefore = iv;

        OpcUa_Int32 length = 0;
        // With no output buffer the call only reports the length needed, here 80, and still
        // returns OpcUa_Good.
        ASSERT_EQ(provider->SymmetricEncrypt(provider.get(), plain.data(), static_cast<OpcUa_Int32>(plain.size()), &key,
                                             iv.data(), nullptr, &length),
                  OpcUa_Good);
        EXPECT_EQ(length, static_cast<OpcUa_Int32>(plain.size())) << "length query";

        Bytes cipher(plain.size(), 0);
        ASSERT_EQ(provider->SymmetricEncrypt(provider.get(), plain.data(), static_cast<OpcUa_Int32>(plain.size()), &key,
                                             iv.data(), cipher.data(), &length),
                  OpcUa_Good);
        const std::string bits = std::to_string(policy.aesBits);
        EXPECT_EQ(toHex(cipher), toHex(nodeCryptoBytes({"aes-encrypt", bits, toHex(keyBytes), toHex(iv), toHex(plain)})))
            << policy.szUri;
        // The IV is the caller's and stays as it was: the same input gives
        // the same output again.
        EXPECT_EQ(iv, ivBefore);
        Bytes again(plain.size(), 0);
        // In CBC mode an implementation may write the last cipher block back into the IV buffer. A
        // second run with the same IV would then start from another value and give other cipher
        // text.
        ASSERT_EQ(provider->SymmetricEncrypt(provider.get(), plain.data(), static_cast<OpcUa_Int32>(plain.size()), &key,
                                             iv.data(), again.data(), &length),
                  OpcUa_Good);
        EXPECT_EQ(again, cipher);

        // Node's cipher text of other input decrypts here.
        const Bytes otherPlain = countingBytes(32, 0x77);
        const Bytes nodeCipher = nodeCryptoBytes({"aes-encrypt", bits, toHex(keyBytes), toHex(iv), toHex(otherPlain)});
        // Sized from Node's answer. The comparison below is between whole vectors, so it also
        // fails if Node had added a padding block to the 32 bytes.
        Bytes decrypted(nodeCipher.size(), 0);
        ASSERT_EQ(provider->SymmetricDecrypt(provider.get(), nodeCipher.data(),
                                             static_cast<OpcUa_Int32>(nodeCipher.size()), &key, iv.data(),
                                             decrypted.data(), &length),
                  OpcUa_Good);
        EXPECT_EQ(length, 32);
        EXPECT_EQ(decrypted, otherPlain) << policy.szUri;
    }
}

// Refusals are checked on the wrappers themselves: first a table of wrong key and input lengths,
// then null pointers one at a time, with the remaining arguments valid so that the null alone can
// be the cause.
TEST(CryptoSymmetric, AesRefusesWrongKeyLengthsAndPartialBlocks)
{
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic128Rsa15);
    const Bytes iv(16, 0);
    const Bytes input(32, 0x5A);
    // Larger than the longest input, so a call that wrongly goes ahead still has room to write.
    Bytes output(64, 0);
    const Bytes key16(16, 1);
    const Bytes key32(32, 1);
    const OpcUa_Key short16 = keyOver(key16, OpcUa_Crypto_KeyType_Symmetric);
    const OpcUa_Key long32 = keyOver(key32, OpcUa_Crypto_KeyType_Symmetric);

    using Pfn = OpcUa_Crypto_PfnSymmetricEncrypt;
    const struct
    {
        const char* szName;
        // One pointer type fits the encrypt and decrypt wrappers because their signatures are the
        // same, so both directions share a table.
        Pfn* pfn;
        const OpcUa_Key* pKey;
        // 17 is one byte over a block and 31 one short of two. -16 is a multiple of 16, so a
        // remainder test alone would accept it; 0 passes such a test as well.
        OpcUa_Int32 inputLength;
        // The code depends on the wrapper: a wrong key length gives OpcUa_BadInvalidArgument from
        // AES-128 but plain OpcUa_Bad from AES-256. Callers that compare exact codes would notice
        // a change.
        OpcUa_StatusCode expected;
    } cases[] = {
        {"AES-128 encrypt, 32-byte key", OpcUa_P_OpenSSL_AES_128_CBC_Encrypt, &long32, 32, OpcUa_BadInvalidArgument},
        {"AES-128 decrypt, 32-byte key", OpcUa_P_OpenSSL_AES_128_CBC_Decrypt, &long32, 32, OpcUa_BadInvalidArgument},
        {"AES-256 encrypt, 16-byte key", OpcUa_P_OpenSSL_AES_256_CBC_Encrypt, &short16, 32, OpcUa_Bad},
        {"AES-256 decrypt, 16-byte key", OpcUa_P_OpenSSL_AES_256_CBC_Decrypt, &short16, 32, OpcUa_Bad},
        {"AES-128 encrypt, partial block", OpcUa_P_OpenSSL_AES_128_CBC_Encrypt, &short16, 17, OpcUa_BadInvalidArgument},
        {"AES-128 decrypt, partial block", OpcUa_P_OpenSSL_AES_128_CBC_Decrypt, &short16, 31, OpcUa_BadInvalidArgument},
        {"AES-128 encrypt, nothing", OpcUa_P_OpenSSL_AES_128_CBC_Encrypt, &short16, 0, OpcUa_BadInvalidArgument},
        {"AES-128 decrypt, negative", OpcUa_P_OpenSSL_AES_128_CBC_Decrypt, &short16, -16, OpcUa_BadInvalidArgument},
    };
    for (const auto& testCase : cases)
    {
        // A marker value: a refused call must leave the caller's length as it was, not set it to
        // zero or to a computed size.
        OpcUa_Int32 length = 1234;
        EXPECT_EQ(testCase.pfn(provider.get(), input.data(), testCase.inputLength, testCase.pKey, iv.data(),
                               output.data(), &length),
                  testCase.expected)
            << testCase.szName;
        EXPECT_EQ(length, 1234) << testCase.szName;
    }

    OpcUa_Int32 length = 0;
    EXPECT_EQ(OpcUa_P_OpenSSL_AES_128_CBC_Encrypt(nullptr, input.data(), 32, &short16, iv.data(), output.data(), &length),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_OpenSSL_AES_128_CBC_Encrypt(provider.get(), input.data(), 32, &short16, nullptr, output.data(),
                                                  &length),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_OpenSSL_AES_128_CBC_Decrypt(provider.get(), input.data(), 32, &short16, iv.data(), output.data(),
                                                  nullptr),
              OpcUa_BadInvalidArgument);
}

// Signs with each policy's hash, compares the MAC with Node's and then feeds it back to the
// verifier, so signing and verifying are tied to the same outside reference.
TEST(CryptoSymmetric, HmacAgreesWithNodeAndVerifies)
{
    // 1000 bytes are 15 hash blocks of 64 and 40 bytes more, so the MAC covers both full blocks
    // and a partial last one.
    const Bytes data = countingBytes(1000, 9);
    for (const SymmetricPolicy& policy : g_symmetricPolicies)
    {
        ScopedCryptoProvider provider(policy.szUri);
        const Bytes keyBytes = countingBytes(static_cast<size_t>(provider->DerivedSignatureKeyLength), 0x33);
        const OpcUa_Key key = keyOver(keyBytes, OpcUa_Crypto_KeyType_Symmetric);
        const OpcUa_Int32 dataLength = static_cast<OpcUa_Int32>(data.size());

        // A null data pointer makes signing a length query, as with encryption. The answer must
        // match both the table and the provider's own SignatureDataLength.
        OpcUa_ByteString query = {0, nullptr};
        ASSERT_EQ(provider->SymmetricSign(provider.get(), data.data(), dataLength, &key, &query), OpcUa_Good);
        EXPECT_EQ(query.Length, policy.macLength) << policy.szUri;
        EXPECT_EQ(query.Length, provider->SignatureDataLength);

        Bytes mac(static_cast<size_t>(policy.macLength), 0);
        // The byte string points into mac, so signing fills that vector and the comparison with
        // Node can read it directly.
        OpcUa_ByteString signature = byteStringOver(mac);
        ASSERT_EQ(provider->SymmetricSign(provider.get(), data.data(), dataLength, &key, &signature), OpcUa_Good);
        EXPECT_EQ(signature.Length, policy.macLength);
        EXPECT_EQ(toHex(mac), toHex(nodeCryptoBytes({"hmac", policy.szMacDigest, toHex(keyBytes), toHex(data)})))
            << policy.szUri;

        EXPECT_EQ(provider->SymmetricVerify(provider.get(), data.data(), dataLength, &key, &signature), OpcUa_Good);
    }
}

TEST(CryptoSymmetric, HmacVerificationFailsForAlteredMacOrDataAndRefusesOtherLengths)
{
    for (const SymmetricPolicy& policy : g_symmetricPolicies)
    {
        ScopedCryptoProvider provider(policy.szUri);
        Bytes data = countingBytes(64);
        const Bytes keyBytes(32, 0x42);
        const OpcUa_Key key = keyOver(keyBytes, OpcUa_Crypto_KeyType_Symmetric);
        // The MAC comes from Node, so the verifier is tested without relying on SymmetricSign.
        const Bytes mac = nodeCryptoBytes({"hmac", policy.szMacDigest, toHex(keyBytes), toHex(data)});
        ASSERT_EQ(mac.size(), static_cast<size_t>(policy.macLength));

        // Each byte of the MAC counts, the last as much as the first.
        for (size_t position : {size_t(0), mac.size() / 2, mac.size() - 1})
        {
            Bytes altered = mac;
            // One flipped bit is the smallest possible change. With a 20-byte MAC the loop touches
            // bytes 0, 10 and 19.
            altered[position] ^= 0x01;
            const OpcUa_ByteString signature = byteStringOver(altered);
            EXPECT_EQ(provider->SymmetricVerify(provider.get(), data.data(), 64, &key, &signature),
                      OpcUa_BadSignatureInvalid)
                << policy.szUri << " byte " << position;
        }
        const OpcUa_ByteString signature = byteStringOver(mac);
        data[10] ^= 0x80;
        EXPECT_EQ(provider->SymmetricVerify(provider.get(), data.data(), 64, &key, &signature),
                  OpcUa_BadSignatureInvalid);
        // The same XOR restores the byte. Data, key and signature match again, so the refusals
        // below come from the one bad argument each call is given.
        data[10] ^= 0x80;

        // A MAC one byte short or long is no MAC of this policy.
        for (int delta : {-1, 1})
        {
            Bytes resized = mac;
            // For -1 the cast wraps to the largest size_t and the unsigned sum wraps back, giving
            // size - 1. A 20-byte MAC becomes 19 and then 21 bytes long.
            resized.resize(mac.size() + static_cast<size_t>(delta), 0);
            const OpcUa_ByteString wrongLength = byteStringOver(resized);
            EXPECT_EQ(provider->SymmetricVerify(provider.get(), data.data(), 64, &key, &wrongLength),
                      OpcUa_BadInvalidArgument)
                << policy.szUri << " " << resized.size() << " bytes";
        }
        const Bytes emptyKeyBytes;
        const OpcUa_Key emptyKey = keyOver(emptyKeyBytes, OpcUa_Crypto_KeyType_Symmetric);
        EXPECT_EQ(provider->SymmetricVerify(provider.get(), data.data(), 64, &emptyKey, &signature),
                  OpcUa_BadInvalidArgument);
        EXPECT_EQ(provider->SymmetricVerify(provider.get(), data.data(), 0, &key, &signature), OpcUa_BadInvalidArgument);
        EXPECT_EQ(provider->SymmetricVerify(provider.get(), nullptr, 64, &key, &signature), OpcUa_BadInvalidArgument);
    }
}

TEST(CryptoSymmetric, ShaDigestsGiveTheKnownValuesAndRefuseMissingBuffers)
{
    const Bytes abc = {'a', 'b', 'c'};
    // Room for the longer digest. SHA-1 fills just the first 20 bytes, so its check cuts the
    // vector there, while SHA-256 overwrites all 32.
    Bytes digest(32, 0);
    ASSERT_EQ(OpcUa_P_OpenSSL_SHA1_Generate(nullptr, abc.data(), 3, digest.data()), OpcUa_Good);
    EXPECT_EQ(toHex(Bytes(digest.begin(), digest.begin() + 20)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    ASSERT_EQ(OpcUa_P_OpenSSL_SHA256_Generate(nullptr, abc.data(), 3, digest.data()), OpcUa_Good);
    EXPECT_EQ(toHex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    EXPECT_EQ(OpcUa_P_OpenSSL_SHA1_Generate(nullptr, nullptr, 3, digest.data()), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_OpenSSL_SHA1_Generate(nullptr, abc.data(), -1, digest.data()), OpcUa_BadInvalidArgument);
    // A missing output buffer gives plain OpcUa_Bad, unlike missing input or a negative length.
    // The provider argument may be null, as the successful calls above show.
    EXPECT_EQ(OpcUa_P_OpenSSL_SHA1_Generate(nullptr, abc.data(), 3, nullptr), OpcUa_Bad);
}
