/*
 * Checks random key generation, single-key derivation and channel key set derivation through the
 * crypto provider's function table. Derived bytes are compared with what nodeCryptoBytes returns
 * for the same secret, seed and length, so a second implementation supplies the expected values.
 * Key sets go through HeapKeyset in a fixed order: a derivation call with null buffers only sets
 * the lengths, allocate() makes buffers of those lengths, and the same call repeated fills them.
 * The refusal tests vary one argument at a time, with the buffers otherwise large enough, so that
 * the status can be traced to that argument.
 */
#include "cryptoprovider.h"
#include "nodecrypto.h"
#include "opcua_p_memory.h"
#include "opcua_p_openssl_pseudorandom.h"
#include "opcua_p_openssl_random.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// OpcUa_SecurityPolicy_None is left out because it has no default key length; the first test
// covers that case on its own.
const char* const g_securedPolicies[] = {OpcUa_SecurityPolicy_Basic128Rsa15, OpcUa_SecurityPolicy_Basic256,
                                         OpcUa_SecurityPolicy_Basic256Sha256};

// A key set whose keys own heap buffers, as the secure channel hands them in;
// derivation adds the contexts keyed with them.
class HeapKeyset
{
public:
    HeapKeyset() = default;
    // Clears the contexts while the key they belong to is still intact, and only then frees the
    // key's bytes.
    ~HeapKeyset()
    {
        for (OpcUa_Key* pKey : m_keys)
        {
            // A set that was only asked for its lengths, or never used, may have no clear
            // function, so the pointer has to be tested.
            if (pKey->fpClearContexts != nullptr)
                pKey->fpClearContexts(pKey);
            OpcUa_P_Memory_CallerFree(pKey->Key.Data);
        }
    }
    // Copying is ruled out because m_keys points into this object's own m_keyset: a copy would
    // refer to the source's keys, and both destructors would free the same buffers.
    HeapKeyset(const HeapKeyset&) = delete;
    HeapKeyset& operator=(const HeapKeyset&) = delete;

    OpcUa_SecurityKeyset* get() { return &m_keyset; }
    // Index 0 is the signing key, 1 the encryption key and 2 the initialization vector. The tests
    // rely on this order.
    OpcUa_Key* const* keys() { return m_keys; }

    // Buffers of the lengths a length query left in the keys.
    void allocate()
    {
        // Needs a successful length query first, since a negative length would turn into a huge
        // size_t. It overwrites Data without freeing it, so call it once per set.
        // OpcUa_P_Memory_CallerAlloc is the counterpart of the free call in the destructor.
        for (OpcUa_Key* pKey : m_keys)
            pKey->Key.Data = static_cast<OpcUa_Byte*>(OpcUa_P_Memory_CallerAlloc(static_cast<size_t>(pKey->Key.Length)));
    }
    // Returns a copy. Only valid once the key has a buffer: after a failed derivation Data is null
    // and Length is -1, which makes no usable range.
    Bytes bytes(int index) const
    {
        const OpcUa_Key* pKey = m_keys[index];
        return Bytes(pKey->Key.Data, pKey->Key.Data + pKey->Key.Length);
    }
    // Joins the keys in the order in which derivation cuts them from its stream, so the result can
    // be compared with one P_hash output. For Basic256 that is 24 + 32 + 32 = 88 bytes.
    Bytes concatenated() const
    {
        Bytes all;
        for (int i = 0; i < 3; ++i)
        {
            const Bytes part = bytes(i);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

private:
    // Zeroed, so every Data pointer starts out null and the first derivation call is taken as a
    // length query.
    OpcUa_SecurityKeyset m_keyset = {};
    // The order must stay that of the derived stream, because concatenated() and the index-based
    // checks depend on it.
    OpcUa_Key* const m_keys[3] = {&m_keyset.SigningKey, &m_keyset.EncryptionKey, &m_keyset.InitializationVector};
};

// Compares the text of the URI, not the pointer. Basic256Sha256 derives with SHA-256, and any
// other policy passed in is taken to use SHA-1.
const char* derivationDigest(const OpcUa_CryptoProvider* pProvider)
{
    return std::string(pProvider->SecurityPolicyUri) == OpcUa_SecurityPolicy_Basic256Sha256 ? "sha256" : "sha1";
}

} // namespace

TEST(CryptoRandom, GenerateKeyAnswersLengthQueriesWithThePolicysKeyLength)
{
    for (const char* szUri : g_securedPolicies)
    {
        ScopedCryptoProvider provider(szUri);
        // With Data null, GenerateKey makes no random bytes and only reports a length; -1 asks for
        // the policy's own.
        OpcUa_Key key = {};
        ASSERT_EQ(provider->GenerateKey(provider.get(), -1, &key), OpcUa_Good);
        EXPECT_EQ(key.Key.Length, provider->SymmetricKeyLength) << szUri;
        EXPECT_EQ(key.Type, OpcUa_Crypto_KeyType_Symmetric);
        EXPECT_EQ(key.Key.Data, nullptr);
    }

    // Without a key-length block there is no default length.
    ScopedCryptoProvider none(OpcUa_SecurityPolicy_None);
    OpcUa_Key key = {};
    // Calls the function directly instead of going through the provider's table, so the check
    // holds whatever entry the None policy has there.
    EXPECT_EQ(OpcUa_P_OpenSSL_Random_Key_Generate(none.get(), -1, &key), OpcUa_BadInvalidArgument);
}

// The accepted range is 1 to 1024 bytes. Both ends are tried, and then 0 and 1025 just outside
// them.
TEST(CryptoRandom, GenerateKeyFillsOneToThousandTwentyFourBytesWithFreshRandomness)
{
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic256Sha256);
    for (OpcUa_Int32 length : {1, 32, 1024})
    {
        Bytes first(static_cast<size_t>(length), 0);
        Bytes second(static_cast<size_t>(length), 0);
        // The key writes through to the vector, so the generated bytes can be read from first and
        // second afterwards.
        OpcUa_Key key = keyOver(first, 0);
        ASSERT_EQ(provider->GenerateKey(provider.get(), length, &key), OpcUa_Good) << length;
        EXPECT_EQ(key.Key.Length, length);
        key = keyOver(second, 0);
        ASSERT_EQ(provider->GenerateKey(provider.get(), length, &key), OpcUa_Good);
        // Two random single bytes agree once in 256 runs on average, so a comparison at length 1
        // would fail now and then. At 32 bytes a chance match is out of the question.
        if (length >= 32)
            EXPECT_NE(first, second) << length;
    }

    // 2048 bytes is more than the 1025 asked for below, so that refusal comes from the length
    // limit and not from a lack of room.
    Bytes buffer(2048, 0);
    OpcUa_Key key = keyOver(buffer, 0);
    EXPECT_EQ(provider->GenerateKey(provider.get(), 0, &key), OpcUa_BadInvalidArgument);
    EXPECT_EQ(provider->GenerateKey(provider.get(), 1025, &key), OpcUa_BadInvalidArgument);
    EXPECT_EQ(provider->GenerateKey(provider.get(), 16, nullptr), OpcUa_BadInvalidArgument);
    // A null provider has no table to call through, hence the direct call.
    EXPECT_EQ(OpcUa_P_OpenSSL_Random_Key_Generate(nullptr, 16, &key), OpcUa_BadInvalidArgument);
}

TEST(CryptoDerive, DeriveKeyEqualsPHashComputedFromHmacByNode)
{
    const Bytes secret = fromHex("5e2411bb0f07d2606a3ee074f8fc713d8a82fd82");
    const Bytes seed = countingBytes(32, 0x40);
    // One byte, part of a second block (30 bytes of P_SHA1), several blocks,
    // and the longest key.
    for (const char* szUri : {OpcUa_SecurityPolicy_Basic128Rsa15, OpcUa_SecurityPolicy_Basic256Sha256})
    {
        ScopedCryptoProvider provider(szUri);
        // SHA-1 yields 20 bytes a block and SHA-256 32, so 30 bytes end in the second SHA-1 block
        // but inside the first SHA-256 one. 100 bytes are exactly five SHA-1 blocks, or three
        // SHA-256 blocks and 4 bytes. 512 is a whole number of blocks only for SHA-256.
        for (OpcUa_Int32 length : {1, 30, 100, 512})
        {
            Bytes derived(static_cast<size_t>(length), 0);
            OpcUa_Key key = keyOver(derived, 0);
            ASSERT_EQ(provider->DeriveKey(provider.get(), byteStringOver(secret), byteStringOver(seed), length, &key),
                      OpcUa_Good)
                << szUri << " " << length;
            EXPECT_EQ(key.Type, OpcUa_Crypto_KeyType_Symmetric);
            EXPECT_EQ(key.Key.Length, length);
            // Node takes the secret before the seed. Comparing hex text instead of the vectors
            // keeps a failure message readable.
            EXPECT_EQ(toHex(derived), toHex(nodeCryptoBytes({"phash", derivationDigest(provider.get()), toHex(secret),
                                                             toHex(seed), std::to_string(length)})))
                << szUri << " " << length;
        }
    }
}

TEST(CryptoDerive, DeriveKeyChecksLengthsAndBuffers)
{
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic128Rsa15);
    const Bytes secret = countingBytes(16);
    const Bytes seed = countingBytes(16, 0x80);
    const OpcUa_ByteString secretString = byteStringOver(secret);
    const OpcUa_ByteString seedString = byteStringOver(seed);

    // Length queries: the given length, or the policy's for -1.
    OpcUa_Key query = {};
    ASSERT_EQ(provider->DeriveKey(provider.get(), secretString, seedString, 512, &query), OpcUa_Good);
    EXPECT_EQ(query.Key.Length, 512);
    // Length still holds 512 from the query before. Getting 16 shows that while Data is null the
    // field is only written and does not act as a limit.
    ASSERT_EQ(provider->DeriveKey(provider.get(), secretString, seedString, -1, &query), OpcUa_Good);
    EXPECT_EQ(query.Key.Length, 16);

    // 600 bytes would hold the 513 asked for, so that call can only fail on the 512-byte maximum.
    Bytes buffer(600, 0);
    OpcUa_Key key = keyOver(buffer, 0);
    EXPECT_EQ(provider->DeriveKey(provider.get(), secretString, seedString, 513, &key), OpcUa_BadInvalidArgument);
    EXPECT_EQ(provider->DeriveKey(provider.get(), secretString, seedString, 0, &key), OpcUa_BadInvalidArgument);

    // The key's length field says how much its buffer holds.
    key.Key.Length = 29;
    // A permitted length that the buffer cannot hold has a status of its own, apart from the
    // invalid argument given for 0 and 513.
    EXPECT_EQ(provider->DeriveKey(provider.get(), secretString, seedString, 30, &key), OpcUa_BadOutOfRange);

    OpcUa_ByteString nullString = {-1, nullptr};
    // Large enough again for 30 bytes, which leaves the null secret, seed or key as the only
    // ground for refusal.
    key.Key.Length = 30;
    EXPECT_EQ(provider->DeriveKey(provider.get(), nullString, seedString, 30, &key), OpcUa_BadInvalidArgument);
    EXPECT_EQ(provider->DeriveKey(provider.get(), secretString, nullString, 30, &key), OpcUa_BadInvalidArgument);
    EXPECT_EQ(provider->DeriveKey(provider.get(), secretString, seedString, 30, nullptr), OpcUa_BadInvalidArgument);
}

TEST(CryptoDerive, KeysetLengthQueriesGiveThePolicysSizesAndDeriveNothing)
{
    const struct
    {
        const char* szUri;
        // In the order of HeapKeyset::keys(): signing key, encryption key, initialization vector.
        // In Basic256 the signing key is shorter than the encryption key, 24 against 32 bytes, so
        // mixed-up lengths would show there.
        OpcUa_Int32 lengths[3];
    } cases[] = {
        {OpcUa_SecurityPolicy_Basic128Rsa15, {16, 16, 16}},
        {OpcUa_SecurityPolicy_Basic256, {24, 32, 32}},
        {OpcUa_SecurityPolicy_Basic256Sha256, {32, 32, 32}},
    };
    const Bytes clientNonce = countingBytes(32, 1);
    const Bytes serverNonce = countingBytes(32, 101);
    for (const auto& testCase : cases)
    {
        ScopedCryptoProvider provider(testCase.szUri);
        HeapKeyset client;
        HeapKeyset server;
        // Both sets are still zeroed, so this call is a length query; -1 selects the policy's own
        // symmetric key length.
        ASSERT_EQ(provider->DeriveChannelKeysets(provider.get(), byteStringOver(clientNonce),
                                                 byteStringOver(serverNonce), -1, client.get(), server.get()),
                  OpcUa_Good);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(client.keys()[i]->Key.Length, testCase.lengths[i]) << testCase.szUri << " key " << i;
            EXPECT_EQ(server.keys()[i]->Key.Length, testCase.lengths[i]) << testCase.szUri << " key " << i;
            // The pointer must stay null, because allocate() would otherwise overwrite a buffer
            // that nobody frees.
            EXPECT_EQ(client.keys()[i]->Key.Data, nullptr);
        }
    }
}

TEST(CryptoDerive, KeysetsComeFromTheNoncesCrosswise)
{
    // The nonces must differ. With equal ones the client and server sets would be the same, and a
    // mix-up of the two directions would go unnoticed.
    const Bytes clientNonce = countingBytes(32, 1);
    const Bytes serverNonce = countingBytes(32, 101);
    for (const char* szUri : g_securedPolicies)
    {
        ScopedCryptoProvider provider(szUri);
        HeapKeyset client;
        HeapKeyset server;
        const OpcUa_ByteString clientString = byteStringOver(clientNonce);
        const OpcUa_ByteString serverString = byteStringOver(serverNonce);
        ASSERT_EQ(provider->DeriveChannelKeysets(provider.get(), clientString, serverString, -1, client.get(),
                                                 server.get()),
                  OpcUa_Good);
        client.allocate();
        server.allocate();
        // The same arguments as before, but the keys now have buffers, so this call derives the
        // bytes.
        ASSERT_EQ(provider->DeriveChannelKeysets(provider.get(), clientString, serverString, -1, client.get(),
                                                 server.get()),
                  OpcUa_Good);

        // Signing key, encryption key and IV are one P_hash stream in order:
        // the client's keyed by the server nonce, the server's the other way.
        const std::string digest = derivationDigest(provider.get());
        // The sum of the three key lengths: 48 bytes for Basic128Rsa15, 88 for Basic256 and 96 for
        // Basic256Sha256.
        const std::string length = std::to_string(client.concatenated().size());
        EXPECT_EQ(toHex(client.concatenated()),
                  toHex(nodeCryptoBytes({"phash", digest, toHex(serverNonce), toHex(clientNonce), length})))
            << szUri;
        EXPECT_EQ(toHex(server.concatenated()),
                  toHex(nodeCryptoBytes({"phash", digest, toHex(clientNonce), toHex(serverNonce), length})))
            << szUri;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(client.keys()[i]->Type, OpcUa_Crypto_KeyType_Symmetric);

        // The client's key set is the server's with the nonces swapped.
        HeapKeyset swappedClient;
        HeapKeyset swappedServer;
        ASSERT_EQ(provider->DeriveChannelKeysets(provider.get(), serverString, clientString, -1, swappedClient.get(),
                                                 swappedServer.get()),
                  OpcUa_Good);
        swappedClient.allocate();
        swappedServer.allocate();
        ASSERT_EQ(provider->DeriveChannelKeysets(provider.get(), serverString, clientString, -1, swappedClient.get(),
                                                 swappedServer.get()),
                  OpcUa_Good);
        // In the first call the client set has the server nonce as secret and the client nonce as
        // seed. In the swapped call the server set gets that same pair, so the bytes must agree.
        EXPECT_EQ(client.concatenated(), swappedServer.concatenated()) << szUri;
        EXPECT_EQ(server.concatenated(), swappedClient.concatenated()) << szUri;
    }
}

// Derived keys carry contexts keyed with them, which every message copies:
// the bytes must be those of the key alone, message after message, in both
// directions.
TEST(CryptoDerive, DerivedKeysSignAndEncryptAsTheirBytesAlone)
{
    const Bytes clientNonce = countingBytes(32, 1);
    const Bytes serverNonce = countingBytes(32, 101);
    // 64 bytes are four whole AES blocks, so the cipher text is as long as the plain text and
    // buffers of plain.size() are enough.
    const Bytes plain = countingBytes(64, 7);
    for (const char* szUri : g_securedPolicies)
    {
        SCOPED_TRACE(szUri);
        ScopedCryptoProvider provider(szUri);
        HeapKeyset keyset;
        HeapKeyset other;
        const OpcUa_ByteString clientString = byteStringOver(clientNonce);
        const OpcUa_ByteString serverString = byteStringOver(serverNonce);
        ASSERT_EQ(provider->DeriveChannelKeysets(provider.get(), clientString, serverString, -1, keyset.get(), other.get()),
                  OpcUa_Good);
        keyset.allocate();
        other.allocate();
        ASSERT_EQ(provider->DeriveChannelKeysets(provider.get(), clientString, serverString, -1, keyset.get(), other.get()),
                  OpcUa_Good);
        OpcUa_Key* pSigning = keyset.keys()[0];
        OpcUa_Key* pEncryption = keyset.keys()[1];
        // Points into the key set's own buffer, so it is valid only as long as keyset lives.
        const OpcUa_Byte* pVector = keyset.keys()[2]->Key.Data;
        // Without contexts the comparisons below would pass without having tested anything about
        // them, so the test stops here.
        ASSERT_NE(pSigning->pContexts, nullptr);
        ASSERT_NE(pEncryption->pContexts, nullptr);
        Bytes signingBytes = keyset.bytes(0);
        Bytes encryptionBytes = keyset.bytes(1);
        // The same key bytes with no contexts attached, so the provider has only the bytes to work
        // from. The key points into signingBytes, which has to outlive it.
        const OpcUa_Key bareSigning = {OpcUa_Crypto_KeyType_Symmetric,
                                       {static_cast<OpcUa_Int32>(signingBytes.size()), signingBytes.data()}, nullptr,
                                       nullptr, nullptr};
        const OpcUa_Key bareEncryption = {OpcUa_Crypto_KeyType_Symmetric,
                                          {static_cast<OpcUa_Int32>(encryptionBytes.size()), encryptionBytes.data()},
                                          nullptr, nullptr, nullptr};

        // Room for the longest signature of these policies: HMAC-SHA256 gives 32 bytes, HMAC-SHA1
        // only 20. Comparisons therefore stop at the Length of the signature.
        Bytes expectedMac(32);
        OpcUa_ByteString expectedSignature = {static_cast<OpcUa_Int32>(expectedMac.size()), expectedMac.data()};
        ASSERT_EQ(provider->SymmetricSign(provider.get(), plain.data(), static_cast<OpcUa_Int32>(plain.size()),
                                          &bareSigning, &expectedSignature),
                  OpcUa_Good);
        Bytes expectedCipher(plain.size());
        OpcUa_Int32 length = 0;
        ASSERT_EQ(provider->SymmetricEncrypt(provider.get(), plain.data(), static_cast<OpcUa_Int32>(plain.size()),
                                             &bareEncryption, pVector, expectedCipher.data(), &length),
                  OpcUa_Good);
        // The second pass would show it if the first message had changed the contexts kept in the
        // keys.
        for (int message = 0; message < 2; ++message)
        {
            Bytes mac(32);
            OpcUa_ByteString signature = {static_cast<OpcUa_Int32>(mac.size()), mac.data()};
            ASSERT_EQ(provider->SymmetricSign(provider.get(), plain.data(), static_cast<OpcUa_Int32>(plain.size()),
                                              pSigning, &signature),
                      OpcUa_Good);
            EXPECT_EQ(Bytes(mac.begin(), mac.begin() + signature.Length),
                      Bytes(expectedMac.begin(), expectedMac.begin() + expectedSignature.Length));
            // Verifies with the key that has just signed, so its contexts must also stand a
            // signature followed by a verification.
            EXPECT_EQ(provider->SymmetricVerify(provider.get(), plain.data(), static_cast<OpcUa_Int32>(plain.size()),
                                                pSigning, &signature),
                      OpcUa_Good);
            Bytes cipher(plain.size());
            ASSERT_EQ(provider->SymmetricEncrypt(provider.get(), plain.data(), static_cast<OpcUa_Int32>(plain.size()),
                                                 pEncryption, pVector, cipher.data(), &length),
                      OpcUa_Good);
            EXPECT_EQ(cipher, expectedCipher);
            Bytes opened(plain.size());
            // Passes in the cipher length that SymmetricEncrypt stored and gets the plain length
            // back in the same variable. The key that encrypted also decrypts here, which covers
            // both directions.
            ASSERT_EQ(provider->SymmetricDecrypt(provider.get(), cipher.data(), length, pEncryption, pVector,
                                                 opened.data(), &length),
                      OpcUa_Good);
            EXPECT_EQ(opened, plain);
        }
    }
}

TEST(CryptoDerive, KeysetDerivationRefusesBadSizesAndClearsWhatItCouldNotFill)
{
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic128Rsa15);
    const Bytes nonce = countingBytes(16);
    const OpcUa_ByteString nonceString = byteStringOver(nonce);
    const OpcUa_ByteString nullString = {-1, nullptr};
    HeapKeyset client;
    HeapKeyset server;

    // The key size may not be 0 nor exceed the policy's symmetric key length.
    for (OpcUa_Int32 keySize : {0, 17})
        EXPECT_EQ(provider->DeriveChannelKeysets(provider.get(), nonceString, nonceString, keySize, client.get(),
                                                 server.get()),
                  OpcUa_BadInvalidArgument)
            << keySize;
    EXPECT_EQ(provider->DeriveChannelKeysets(provider.get(), nullString, nonceString, -1, client.get(), server.get()),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(provider->DeriveChannelKeysets(provider.get(), nonceString, nonceString, -1, nullptr, server.get()),
              OpcUa_BadInvalidArgument);

    // Keys that together want more than DeriveKey makes: the derivation
    // fails and the key set holds nothing afterwards.
    ASSERT_EQ(provider->DeriveChannelKeysets(provider.get(), nonceString, nonceString, 16, client.get(), server.get()),
              OpcUa_Good);
    // The query left 16 in each key. 600 bytes for this one already exceed the 512 that DeriveKey
    // makes at most, and the set adds up to 632. The length is changed before allocate(), so the
    // buffer really has that size and the derivation limit is what fails.
    client.keys()[1]->Key.Length = 600;
    client.allocate();
    server.allocate();
    EXPECT_EQ(provider->DeriveChannelKeysets(provider.get(), nonceString, nonceString, 16, client.get(), server.get()),
              OpcUa_BadInvalidArgument);
    for (int i = 0; i < 3; ++i)
    {
        // Data must be null and not merely freed, because HeapKeyset's destructor passes it to
        // OpcUa_P_Memory_CallerFree again.
        EXPECT_EQ(client.keys()[i]->Key.Data, nullptr) << i;
        EXPECT_EQ(client.keys()[i]->Key.Length, -1) << i;
    }
}
