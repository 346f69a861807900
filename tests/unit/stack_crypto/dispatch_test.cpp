/*
 * Checks the OpcUa_Crypto_ dispatchers, which call through the operation slots of a provider
 * record, and the two functions built on them, OpcUa_Crypto_GetKeyLength and
 * OpcUa_SecureChannel_DeriveKeys. Hand-made records with empty or recording slots show what a
 * dispatcher does by itself, and records from the platform's factory show the result of a real
 * operation. Expected key material comes from node, so the stack is not compared with itself. The
 * recorder and the deletion counter are globals, because the slots are plain function pointers
 * without a context, so a test resets them before it counts.
 */
#include "cryptoprovider.h"
#include "nodecrypto.h"
#include "opcua_core.h"
#include "opcua_crypto.h"
#include "opcua_proxystub.h"
#include "stack_fixture.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

using CryptoDispatch = StackTest;

// Calls a dispatcher with the given provider and every further argument
// value-initialised.
template <typename... Rest>
OpcUa_StatusCode callWithProvider(OpcUa_StatusCode (*pfnDispatcher)(OpcUa_CryptoProvider*, Rest...),
                                  OpcUa_CryptoProvider* pProvider)
{
    // Rest is deduced from the dispatcher's own signature, so one template serves operations with
    // different parameter lists. Pointers become null and integers zero; a status about the
    // provider therefore has to be decided before those arguments are used.
    return pfnDispatcher(pProvider, Rest{}...);
}

// What recordingSymmetricSign last received. Pointers are kept for comparison by address only and
// are never followed, so they may outlive the test's local objects.
struct ForwardedCall
{
    int calls = 0;
    OpcUa_CryptoProvider* pProvider = nullptr;
    const OpcUa_Byte* pData = nullptr;
    OpcUa_Int32 iLength = 0;
    const OpcUa_Key* pKey = nullptr;
    OpcUa_ByteString* pSignature = nullptr;
};
ForwardedCall g_forwarded;

OpcUa_StatusCode recordingSymmetricSign(OpcUa_CryptoProvider* pProvider,
                                        const OpcUa_Byte* pData,
                                        OpcUa_Int32 iLength,
                                        const OpcUa_Key* pKey,
                                        OpcUa_ByteString* pSignature)
{
    ++g_forwarded.calls;
    g_forwarded.pProvider = pProvider;
    g_forwarded.pData = pData;
    g_forwarded.iLength = iLength;
    g_forwarded.pKey = pKey;
    g_forwarded.pSignature = pSignature;
    // A good status other than OpcUa_Good, so that a dispatcher answering with a fixed OpcUa_Good
    // instead of the operation's result would be noticed.
    return OpcUa_GoodNoData;
}

// A factory whose providers read a "certificate" that is a bare DER public
// key, standing in for the certificate module; it counts deletions.
int g_providerDeletes = 0;

// Follows the two-call pattern: without a buffer it reports the length, with one it copies. For
// the 50-byte certificate used below, the first call sets Length to 50 and the second copies 50
// bytes into the caller's buffer.
OpcUa_StatusCode bareKeyGetPublicKeyFromCert(OpcUa_CryptoProvider*,
                                             const OpcUa_ByteString* pCertificate,
                                             const OpcUa_CharA*,
                                             OpcUa_Key* pPublicKey)
{
    if (pPublicKey->Key.Data == nullptr)
    {
        pPublicKey->Key.Length = pCertificate->Length;
        return OpcUa_Good;
    }
    // Must come before the copy, which would otherwise write past a short buffer. A longer buffer
    // is fine; Length is then reduced to the bytes really copied.
    if (pPublicKey->Key.Length < pCertificate->Length)
        return OpcUa_BadInvalidArgument;
    std::memcpy(pPublicKey->Key.Data, pCertificate->Data, static_cast<size_t>(pCertificate->Length));
    pPublicKey->Key.Length = pCertificate->Length;
    pPublicKey->Type = OpcUa_Crypto_KeyType_Rsa_Public;
    return OpcUa_Good;
}

// Builds the real record first and then swaps one slot, so all other operations stay genuine. The
// swap happens for every policy the factory accepts, None included; on failure the record is left
// as the factory made it.
OpcUa_StatusCode bareKeyCreateProvider(const OpcUa_CharA* szUri, OpcUa_CryptoProvider* pProvider)
{
    const OpcUa_StatusCode uStatus = OpcUa_P_CryptoFactory_CreateCryptoProvider(szUri, pProvider);
    if (OpcUa_IsGood(uStatus))
        pProvider->GetPublicKeyFromCert = bareKeyGetPublicKeyFromCert;
    return uStatus;
}

// Counts the call whether or not the deletion succeeds, then does the real deletion so that the
// record's own parts are still released.
OpcUa_StatusCode countingDeleteProvider(OpcUa_CryptoProvider* pProvider)
{
    ++g_providerDeletes;
    return OpcUa_P_CryptoFactory_DeleteCryptoProvider(pProvider);
}

// The key sets DeriveKeys hands over, released as their owner must.
struct DerivedKeysets
{
    ~DerivedKeysets()
    {
        for (OpcUa_SecurityKeyset* pKeyset : {pClient, pServer})
        {
            // Clear releases the key bytes inside the keyset and Free the keyset itself, so the
            // order cannot be swapped. Running in a destructor, this also covers a test that
            // leaves early through an ASSERT.
            OpcUa_SecurityKeyset_Clear(pKeyset);
            OpcUa_Memory_Free(pKeyset);
        }
    }
    OpcUa_SecurityKeyset* pClient = nullptr;
    OpcUa_SecurityKeyset* pServer = nullptr;
};

// Needs a filled key: the Length of -1 that an initialised, empty key carries would give an
// invalid range.
Bytes keyBytes(const OpcUa_Key& key)
{
    return Bytes(key.Key.Data, key.Key.Data + key.Key.Length);
}

// Joins the parts in the order signing key, encryption key, initialization vector, which is the
// order in which the derived stream is cut up. With 32 bytes each this gives 96 bytes that compare
// directly with node's output.
Bytes keysetBytes(const OpcUa_SecurityKeyset& keyset)
{
    Bytes all = keyBytes(keyset.SigningKey);
    for (const OpcUa_Key* pKey : {&keyset.EncryptionKey, &keyset.InitializationVector})
    {
        const Bytes part = keyBytes(*pKey);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

} // namespace

TEST_F(CryptoDispatch, MissingProviderOrOperationIsRefusedForEveryDispatcher)
{
    OpcUa_CryptoProvider empty = {};
// OPCUA_CRYPTOPROVIDER_OPERATIONS expands this once per operation, so an operation added to that
// list is tested without a change here. A null provider and a provider with a null slot must give
// different statuses; the last two macro parameters are not needed.
#define EXPECT_REFUSED(xSlot, xDispatcher, xParameters, xArguments)                                     \
    EXPECT_EQ(callWithProvider(OpcUa_Crypto_##xDispatcher, nullptr), OpcUa_BadInvalidArgument) << #xSlot; \
    EXPECT_EQ(callWithProvider(OpcUa_Crypto_##xDispatcher, &empty), OpcUa_BadNotSupported) << #xSlot;
    OPCUA_CRYPTOPROVIDER_OPERATIONS(EXPECT_REFUSED)
#undef EXPECT_REFUSED

    // One empty slot among filled ones.
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic128Rsa15);
    provider->SymmetricSign = nullptr;
    const Bytes data = countingBytes(16);
    const Bytes keyBytes16(16, 1);
    const OpcUa_Key key = keyOver(keyBytes16, OpcUa_Crypto_KeyType_Symmetric);
    // Without signature bytes SymmetricVerify cannot succeed, and that is intended: its
    // OpcUa_BadInvalidArgument comes from the operation itself, whereas an empty slot would have
    // given OpcUa_BadNotSupported.
    OpcUa_ByteString signature = {0, nullptr};
    EXPECT_EQ(OpcUa_Crypto_SymmetricSign(provider.get(), data.data(), 16, &key, &signature), OpcUa_BadNotSupported);
    EXPECT_EQ(OpcUa_Crypto_SymmetricVerify(provider.get(), data.data(), 16, &key, &signature),
              OpcUa_BadInvalidArgument)
        << "the other operations still run";
}

TEST_F(CryptoDispatch, DispatchersForwardArgumentsAndResultUnchanged)
{
    OpcUa_CryptoProvider provider = {};
    provider.SymmetricSign = recordingSymmetricSign;
    const Bytes data = countingBytes(40);
    const Bytes keyBytes20(20, 3);
    const OpcUa_Key key = keyOver(keyBytes20, OpcUa_Crypto_KeyType_Symmetric);
    OpcUa_ByteString signature = {0, nullptr};
    // The recorder is shared, so it starts from zero here; otherwise the count of one could
    // include earlier calls.
    g_forwarded = {};
    EXPECT_EQ(OpcUa_Crypto_SymmetricSign(&provider, data.data(), 40, &key, &signature), OpcUa_GoodNoData);
    EXPECT_EQ(g_forwarded.calls, 1);
    EXPECT_EQ(g_forwarded.pProvider, &provider);
    EXPECT_EQ(g_forwarded.pData, data.data());
    EXPECT_EQ(g_forwarded.iLength, 40);
    EXPECT_EQ(g_forwarded.pKey, &key);
    EXPECT_EQ(g_forwarded.pSignature, &signature);

    // And through a real provider the dispatcher's answer is the operation's.
    ScopedCryptoProvider real(OpcUa_SecurityPolicy_Basic256Sha256);
    OpcUa_Key generated = {};
    // The length -1 names no size and the key brings no buffer, yet the answer is 32 bytes, which
    // only the provider of this policy can have supplied.
    ASSERT_EQ(OpcUa_Crypto_GenerateKey(real.get(), -1, &generated), OpcUa_Good);
    EXPECT_EQ(generated.Key.Length, 32);
}

TEST_F(CryptoDispatch, KeyLengthOfACertificateUsesAProviderOfItsOwn)
{
    // 1024 bits is below the 2048 (256 bytes) that Basic256Sha256 gives as its minimum. The call
    // below still succeeds, so GetKeyLength measures a key without applying the policy's range.
    const RsaKeyPair keys = nodeRsaKeyPair(1024);
    ASSERT_FALSE(keys.publicKey.empty());
    // The stack again, on a platform table with the stand-in factory; the
    // table outlives the test, whose end clears the stack.
    OpcUa_ProxyStub_Clear();
    restartPlatformTimers();
    static OpcUa_Port_CallTable table;
    // Works on a copy, so the two replaced factory entries do not change the platform's own table
    // and all other entries stay real.
    table = *platformCallTable();
    table.pfnCryptoFactory_CreateCryptoProvider = bareKeyCreateProvider;
    table.pfnCryptoFactory_DeleteCryptoProvider = countingDeleteProvider;
    const OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    ASSERT_EQ(OpcUa_ProxyStub_Initialize(&table, &configuration), OpcUa_Good);

    const OpcUa_ByteString certificate = byteStringOver(keys.publicKey);
    // A value no answer here can have, so the check shows that the output was really written.
    OpcUa_UInt32 bits = 77;
    g_providerDeletes = 0;
    ASSERT_EQ(OpcUa_Crypto_GetKeyLength(OpcUa_SecurityPolicy_Basic256Sha256, &certificate, &bits), OpcUa_Good);
    EXPECT_EQ(bits, 1024u);
    EXPECT_EQ(g_providerDeletes, 1);

    // A key that does not parse: the failure comes back, the provider and
    // the key buffer go all the same.
    const Bytes garbage = countingBytes(50);
    const OpcUa_ByteString garbageCertificate = byteStringOver(garbage);
    EXPECT_EQ(OpcUa_Crypto_GetKeyLength(OpcUa_SecurityPolicy_Basic256, &garbageCertificate, &bits),
              OpcUa_BadUnexpectedError);
    EXPECT_EQ(g_providerDeletes, 2);

    // The None provider cannot read certificates.
    bits = 77;
    // The status does not come from the certificate slot, which this factory replaces for None as
    // well and which never returns it. The output is set to 0 on this failure rather than left at
    // 77.
    EXPECT_EQ(OpcUa_Crypto_GetKeyLength(OpcUa_SecurityPolicy_None, &certificate, &bits), OpcUa_BadNotSupported);
    EXPECT_EQ(bits, 0u);

    EXPECT_EQ(OpcUa_Crypto_GetKeyLength("http://example.org/NoSuchPolicy", &certificate, &bits),
              OpcUa_BadSecurityPolicyRejected);
    EXPECT_EQ(OpcUa_Crypto_GetKeyLength(nullptr, &certificate, &bits), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Crypto_GetKeyLength(OpcUa_SecurityPolicy_Basic256, nullptr, &bits), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Crypto_GetKeyLength(OpcUa_SecurityPolicy_Basic256, &certificate, nullptr),
              OpcUa_BadInvalidArgument);
}

TEST_F(CryptoDispatch, DeriveKeysDerivesBothDirectionsForSignedModes)
{
    // The nonces run from 0x10 to 0x2F and from 0x90 to 0xAF. They share no byte, so mixing up the
    // two directions cannot go unnoticed.
    const Bytes clientNonce = countingBytes(32, 0x10);
    const Bytes serverNonce = countingBytes(32, 0x90);
    // Each direction uses both nonces in opposite order: the server's comes first for the client's
    // keys, the client's first for the server's. 96 is the 32 + 32 + 32 bytes of one keyset.
    const Bytes expectedClient =
        nodeCryptoBytes({"phash", "sha256", toHex(serverNonce), toHex(clientNonce), "96"});
    const Bytes expectedServer =
        nodeCryptoBytes({"phash", "sha256", toHex(clientNonce), toHex(serverNonce), "96"});
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_Basic256Sha256);
    for (OpcUa_UInt32 mode : {OpcUa_Crypto_SecurityMode_Sign, OpcUa_Crypto_SecurityMode_SignAndEncrypt})
    {
        // Declared inside the loop so that each mode starts with null pointers and releases its
        // keysets before the next one.
        DerivedKeysets keysets;
        ASSERT_EQ(OpcUa_SecureChannel_DeriveKeys(mode, provider.get(), byteStringOver(clientNonce),
                                                 byteStringOver(serverNonce), &keysets.pClient, &keysets.pServer),
                  OpcUa_Good)
            << mode;
        ASSERT_NE(keysets.pClient, nullptr);
        ASSERT_NE(keysets.pServer, nullptr);
        EXPECT_EQ(keysets.pClient->SigningKey.Key.Length, 32);
        EXPECT_EQ(keysets.pClient->EncryptionKey.Key.Length, 32);
        EXPECT_EQ(keysets.pClient->InitializationVector.Key.Length, 32);
        EXPECT_EQ(toHex(keysetBytes(*keysets.pClient)), toHex(expectedClient)) << mode;
        EXPECT_EQ(toHex(keysetBytes(*keysets.pServer)), toHex(expectedServer)) << mode;
    }
}

TEST_F(CryptoDispatch, DeriveKeysGivesOneBytePlaceholdersWithoutSecurity)
{
    // None (1) and modes that are no mode at all; the provider is not asked.
    for (OpcUa_UInt32 mode : {1u, 0u, 4u})
    {
        DerivedKeysets keysets;
        // A null nonce and a null provider would both be refused in a signed mode, as the failure
        // test shows; success here means that neither is looked at.
        const OpcUa_ByteString nullNonce = {-1, nullptr};
        ASSERT_EQ(OpcUa_SecureChannel_DeriveKeys(mode, nullptr, nullNonce, nullNonce, &keysets.pClient,
                                                 &keysets.pServer),
                  OpcUa_Good)
            << mode;
        for (const OpcUa_SecurityKeyset* pKeyset : {keysets.pClient, keysets.pServer})
        {
            ASSERT_NE(pKeyset, nullptr);
            const OpcUa_Key* keys[] = {&pKeyset->SigningKey, &pKeyset->EncryptionKey,
                                       &pKeyset->InitializationVector};
            // Expected types in the order of the keys array: signing key, encryption key,
            // initialization vector.
            const OpcUa_UInt32 types[] = {2u, 2u, 1u};
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ(keys[i]->Type, types[i]) << mode << " key " << i;
                ASSERT_EQ(keys[i]->Key.Length, 1);
                ASSERT_NE(keys[i]->Key.Data, nullptr);
            }
        }
    }
}

TEST_F(CryptoDispatch, DeriveKeysHandsNothingOverWhenItFails)
{
    const Bytes nonce = countingBytes(32);
    const OpcUa_ByteString nonceString = byteStringOver(nonce);
    ScopedCryptoProvider none(OpcUa_SecurityPolicy_None);
    ScopedCryptoProvider basic128(OpcUa_SecurityPolicy_Basic128Rsa15);
    const OpcUa_ByteString nullNonce = {-1, nullptr};
    // Each row has a single reason to fail, since the mode and the server nonce are valid
    // throughout.
    const struct
    {
        const char* szName;
        OpcUa_CryptoProvider* pProvider;
        OpcUa_ByteString clientNonce;
        OpcUa_StatusCode expected;
    } cases[] = {
        {"None provider", none.get(), nonceString, OpcUa_BadNotSupported},
        {"no provider", nullptr, nonceString, OpcUa_BadInvalidArgument},
        {"no client nonce", basic128.get(), nullNonce, OpcUa_BadInvalidArgument},
    };
    for (const auto& testCase : cases)
    {
        // A non-null address that must never be followed. Finding null afterwards proves that the
        // function resets both outputs itself, so a caller may clean up without having initialised
        // them.
        OpcUa_SecurityKeyset* pClient = reinterpret_cast<OpcUa_SecurityKeyset*>(0x1);
        OpcUa_SecurityKeyset* pServer = reinterpret_cast<OpcUa_SecurityKeyset*>(0x1);
        EXPECT_EQ(OpcUa_SecureChannel_DeriveKeys(OpcUa_Crypto_SecurityMode_SignAndEncrypt, testCase.pProvider,
                                                 testCase.clientNonce, nonceString, &pClient, &pServer),
                  testCase.expected)
            << testCase.szName;
        EXPECT_EQ(pClient, nullptr) << testCase.szName;
        EXPECT_EQ(pServer, nullptr) << testCase.szName;
    }

    OpcUa_SecurityKeyset* pKeyset = nullptr;
    // Mode 1 succeeds with a null provider when both outputs are given, so the missing output is
    // what gets refused here, once for each side.
    EXPECT_EQ(OpcUa_SecureChannel_DeriveKeys(1, nullptr, nonceString, nonceString, nullptr, &pKeyset),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_SecureChannel_DeriveKeys(1, nullptr, nonceString, nonceString, &pKeyset, nullptr),
              OpcUa_BadInvalidArgument);
}
