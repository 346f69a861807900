/*
 * Checks the platform's crypto factory: the parameters and operations each policy's provider gets,
 * which policy URIs are refused, and what deletion leaves behind. The policy table drives the
 * value checks, and the operation list macro visits each slot, so the tests follow that list when
 * it grows. OpenSSL has to be running already, which the global test environment takes care of;
 * the last test checks the state this start leaves.
 */
#include "cryptoprovider.h"
#include "opcua_p_openssl.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <openssl/evp.h>

namespace {

// Calls an operation with every argument value-initialised (null pointers,
// zero lengths, empty byte strings).
template <typename... Arguments>
OpcUa_StatusCode callWithEmptyArguments(OpcUa_StatusCode (*pfnOperation)(Arguments...))
{
    // The list is deduced from the slot's function type, so operations with different signatures
    // need no wrapper of their own.
    return pfnOperation(Arguments{}...);
}

// One row of expectations. The ten values are matched by position with the array in expectValues,
// so the two orders must change together.
struct PolicyValues
{
    const char* szUri;
    OpcUa_Int32 values[10];
    bool bHasAlgorithms;
};

// SymmetricKeyLength, Minimum/MaximumAsymmetricKeyLength,
// DerivedEncryption/SignatureKeyLength, SignatureDataLength, then the
// asymmetric signature, asymmetric encryption, symmetric signature and
// symmetric encryption ids.
const PolicyValues g_policies[] = {
    {OpcUa_SecurityPolicy_None, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
    {OpcUa_SecurityPolicy_Basic128Rsa15, {16, 128, 512, 16, 16, 20, 6, 3, 8, 1}, true},
    {OpcUa_SecurityPolicy_Basic256, {32, 128, 512, 32, 24, 20, 10, 4, 8, 2}, true},
    {OpcUa_SecurityPolicy_Basic256Sha256, {32, 256, 512, 32, 32, 32, 11, 4, 9, 2}, true},
};

// Taking the array by reference fixes its size at ten at compile time. The index in the failure
// message is the position in that order: parameter 4 is DerivedSignatureKeyLength, for example.
void expectValues(OpcUa_CryptoProvider* pProvider, const OpcUa_Int32 (&values)[10], const char* szUri)
{
    const OpcUa_Int32 actual[10] = {pProvider->SymmetricKeyLength,
                                    pProvider->MinimumAsymmetricKeyLength,
                                    pProvider->MaximumAsymmetricKeyLength,
                                    pProvider->DerivedEncryptionKeyLength,
                                    pProvider->DerivedSignatureKeyLength,
                                    pProvider->SignatureDataLength,
                                    pProvider->AsymmetricSignatureAlgorithmId,
                                    pProvider->AsymmetricEncryptionAlgorithmId,
                                    pProvider->SymmetricSignatureAlgorithmId,
                                    pProvider->SymmetricEncryptionAlgorithmId};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(actual[i], values[i]) << szUri << " parameter " << i;
}

} // namespace

TEST(CryptoFactory, EachPolicyGetsItsOwnValuesAndKeyLengthBlock)
{
    for (const PolicyValues& policy : g_policies)
    {
        ScopedCryptoProvider provider(policy.szUri);
        ASSERT_NE(provider->SecurityPolicyUri, nullptr);
        EXPECT_STREQ(provider->SecurityPolicyUri, policy.szUri);
        EXPECT_NE(provider->SecurityPolicyUri, policy.szUri) << "the provider keeps its own copy";
        expectValues(provider.get(), policy.values, policy.szUri);

        if (!policy.bHasAlgorithms)
        {
            EXPECT_EQ(provider->Handle, nullptr);
            continue;
        }
        ASSERT_NE(provider->Handle, nullptr);
        // Handle points to five consecutive integers that repeat the first five values of the row;
        // for Basic256 these are 32, 128, 512, 32 and 24.
        const OpcUa_Int32* pBlock = static_cast<const OpcUa_Int32*>(provider->Handle);
        const OpcUa_Int32 expectedBlock[5] = {policy.values[0], policy.values[1], policy.values[2], policy.values[3],
                                              policy.values[4]};
        EXPECT_EQ(std::memcmp(pBlock, expectedBlock, sizeof(expectedBlock)), 0) << policy.szUri;
    }
}

TEST(CryptoFactory, PoliciesAreMatchedByTheirExactUri)
{
    const std::string basic256 = OpcUa_SecurityPolicy_Basic256;
    // Mostly near misses: one character short, one too many, different case. They would pass if
    // the factory compared prefixes or ignored case.
    const std::string rejected[] = {
        "",
        "http://opcfoundation.org/UA/SecurityPolicy#",
        basic256.substr(0, basic256.size() - 1),
        basic256 + " ",
        basic256 + "Sha1",
        "http://opcfoundation.org/UA/SecurityPolicy#basic256",
        "http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep",
    };
    for (const std::string& uri : rejected)
    {
        OpcUa_CryptoProvider provider;
        // Fills the record with non-null rubbish, so the null checks below prove that a refused
        // creation resets the record and leaves nothing to delete.
        std::memset(&provider, 0xA5, sizeof(provider));
        EXPECT_EQ(OpcUa_P_CryptoFactory_CreateCryptoProvider(uri.c_str(), &provider),
                  OpcUa_BadSecurityPolicyRejected)
            << '"' << uri << '"';
        EXPECT_EQ(provider.SecurityPolicyUri, nullptr);
        EXPECT_EQ(provider.Handle, nullptr);
        EXPECT_EQ(provider.SymmetricSign, nullptr);
    }

    // The Sha256 policy is no longer Basic256 under another name.
    ScopedCryptoProvider sha256(OpcUa_SecurityPolicy_Basic256Sha256);
    ScopedCryptoProvider basic(OpcUa_SecurityPolicy_Basic256);
    // Compares function addresses. The signature ids differ (11 and 10) and so do the functions,
    // while both policies have asymmetric encryption id 4 and share one function.
    EXPECT_NE(sha256->SymmetricSign, basic->SymmetricSign);
    EXPECT_NE(sha256->AsymmetricSign, basic->AsymmetricSign);
    EXPECT_NE(sha256->DeriveKey, basic->DeriveKey);
    EXPECT_EQ(sha256->AsymmetricEncrypt, basic->AsymmetricEncrypt);
}

TEST(CryptoFactory, CreateAndDeleteCheckTheirArguments)
{
    OpcUa_CryptoProvider provider = {};
    EXPECT_EQ(OpcUa_P_CryptoFactory_CreateCryptoProvider(nullptr, &provider), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_CryptoFactory_CreateCryptoProvider(OpcUa_SecurityPolicy_None, nullptr),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_CryptoFactory_DeleteCryptoProvider(nullptr), OpcUa_BadInvalidArgument);
}

TEST(CryptoFactory, DeleteFreesTheRecordsPartsAndEmptiesItsOperations)
{
    // A plain record instead of ScopedCryptoProvider, because it is inspected after deletion and
    // must not be deleted a second time.
    OpcUa_CryptoProvider provider = {};
    ASSERT_EQ(OpcUa_P_CryptoFactory_CreateCryptoProvider(OpcUa_SecurityPolicy_Basic256, &provider), OpcUa_Good);
    ASSERT_EQ(OpcUa_P_CryptoFactory_DeleteCryptoProvider(&provider), OpcUa_Good);

    EXPECT_EQ(provider.SecurityPolicyUri, nullptr);
    EXPECT_EQ(provider.Handle, nullptr);
#define EXPECT_EMPTY_SLOT(xSlot, xDispatcher, xParameters, xArguments) EXPECT_EQ(provider.xSlot, nullptr) << #xSlot;
    OPCUA_CRYPTOPROVIDER_OPERATIONS(EXPECT_EMPTY_SLOT)
#undef EXPECT_EMPTY_SLOT
    // The parameters keep their values.
    EXPECT_EQ(provider.SymmetricKeyLength, 32);
    EXPECT_EQ(provider.DerivedSignatureKeyLength, 24);
}

TEST(CryptoFactory, NoneAnswersEveryOperationWithNotSupported)
{
    ScopedCryptoProvider provider(OpcUa_SecurityPolicy_None);
// None fills its slots with refusing functions instead of leaving them null. The ASSERT has to
// come first, as calling through a null slot would crash.
#define EXPECT_NOT_SUPPORTED(xSlot, xDispatcher, xParameters, xArguments) \
    ASSERT_NE(provider->xSlot, nullptr) << #xSlot;                          \
    EXPECT_EQ(callWithEmptyArguments(provider->xSlot), OpcUa_BadNotSupported) << #xSlot;
    OPCUA_CRYPTOPROVIDER_OPERATIONS(EXPECT_NOT_SUPPORTED)
#undef EXPECT_NOT_SUPPORTED
}

TEST(OpenSSLStart, LegacyCiphersAreThereBesideTheDefaultOnesAndTheGeneratorIsReady)
{
    // Old PKCS #12 files are protected with RC2; the default provider must
    // stay available next to the legacy one.
    for (const char* szCipher : {"RC2-40-CBC", "AES-256-CBC"})
    {
        // The fetch searches the providers loaded in the default library context and gives null if
        // none offers the cipher. Loading the legacy provider explicitly stops OpenSSL from
        // loading the default one by itself, which is why both ciphers are tried.
        EVP_CIPHER* pCipher = EVP_CIPHER_fetch(nullptr, szCipher, nullptr);
        EXPECT_NE(pCipher, nullptr) << szCipher;
        // Each fetched cipher holds a reference that must be released; a null pointer is allowed
        // here, so a failed fetch needs no branch.
        EVP_CIPHER_free(pCipher);
    }
    EXPECT_EQ(OpcUa_P_OpenSSL_SeedPRNG(nullptr), OpcUa_Good);
}
