/*
 * Turns a security policy URI into a filled crypto provider record and takes such a record apart
 * again. A constant table pairs each supported URI with a template holding key lengths, algorithm
 * ids and operation pointers. Creation finds the template, copies it into the caller's record and
 * then adds two heap blocks that belong to that record: its own copy of the URI and, for the RSA
 * policies, a key-length block in Handle. Deletion frees both blocks and empties the operation
 * slots, so each created provider needs one matching delete.
 */
#include "opcua_p_cryptofactory.h"

#include <string.h>

#include "opcua_p_memory.h"
#include "opcua_p_openssl_aes.h"
#include "opcua_p_openssl_hmac_sha.h"
#include "opcua_p_openssl_pseudorandom.h"
#include "opcua_p_openssl_random.h"
#include "opcua_p_openssl_rsa.h"
#include "opcua_p_openssl_rsa_keys.h"
#include "opcua_p_openssl_x509.h"

/* The None policy offers no operation: each of its slots answers
 * BadNotSupported, so a caller learns that without special cases. */
#define OPCUA_P_CRYPTO_NOSECURITY_OPERATION(xSlot, xDispatcher, xParameters, xArguments) \
    static OpcUa_StatusCode OpcUa_P_Crypto_NoSecurity_##xSlot xParameters                 \
    {                                                                                     \
        return OpcUa_BadNotSupported;                                                     \
    }
/* Expands to one static stub per operation in the list. The same list fills the None record below
   and empties the slots on deletion, so an operation added to it is covered in all three places.
   The RSA records name their slots by hand: an operation not added there stays null in them. */
OPCUA_CRYPTOPROVIDER_OPERATIONS(OPCUA_P_CRYPTO_NOSECURITY_OPERATION)
#undef OPCUA_P_CRYPTO_NOSECURITY_OPERATION

/* The key-pair and certificate operations every RSA policy shares; only
 * certificate creation differs in the digests it may sign with. */
#define OPCUA_P_CRYPTO_RSA_CERTIFICATE_SLOTS(xCreateCertificate)                  \
    .GenerateAsymmetricKeyPair = OpcUa_P_OpenSSL_GenerateAsymmetricKeyPair,       \
    .GetAsymmetricKeyLength = OpcUa_P_OpenSSL_RSA_Public_GetKeyLength,            \
    .CreateCertificate = xCreateCertificate,                                      \
    .GetPrivateKeyFromCert = OpcUa_P_OpenSSL_X509_GetPrivateKey,                  \
    .GetPublicKeyFromCert = OpcUa_P_OpenSSL_X509_GetPublicKey,                    \
    .GetSignatureFromCert = OpcUa_P_OpenSSL_X509_GetSignature,                    \
    .GetCertificateThumbprint = OpcUa_P_OpenSSL_X509_GetCertificateThumbprint,

/* A policy's URI and the record it gets; the URI copy and the key-length
 * block are added per provider. */
typedef struct _OpcUa_P_CryptoPolicy
{
    /* Compared byte for byte with the URI asked for; a provider gets its own copy and never this
       pointer. */
    const OpcUa_CharA* szUri;
    /* Template copied whole into the caller's record. SecurityPolicyUri and Handle are left unset
       here and so start out null. */
    OpcUa_CryptoProvider record;
} OpcUa_P_CryptoPolicy;

/* Key lengths are in bytes: a minimum of 128 and a maximum of 512 mean RSA keys of 1024 to 4096
   bits. SignatureDataLength is the size of the symmetric HMAC, 20 bytes for SHA-1 and 32 for
   SHA-256. A SymmetricKeyLength above zero also makes creation allocate the key-length block, so a
   new policy that needs the block must set it. Lengths, algorithm ids and functions of one entry
   have to agree, since nothing here checks them against each other. */
static const OpcUa_P_CryptoPolicy OpcUa_P_CryptoFactory_s_Policies[] = {
    {
        .szUri = OpcUa_SecurityPolicy_None,
        .record =
            {
#define OPCUA_P_CRYPTO_NOSECURITY_SLOT(xSlot, xDispatcher, xParameters, xArguments) \
    .xSlot = OpcUa_P_Crypto_NoSecurity_##xSlot,
                OPCUA_CRYPTOPROVIDER_OPERATIONS(OPCUA_P_CRYPTO_NOSECURITY_SLOT)
#undef OPCUA_P_CRYPTO_NOSECURITY_SLOT
            },
    },
    {
        .szUri = OpcUa_SecurityPolicy_Basic128Rsa15,
        .record =
            {
                .SymmetricKeyLength = 16,
                .MinimumAsymmetricKeyLength = 128,
                .MaximumAsymmetricKeyLength = 512,
                .DerivedEncryptionKeyLength = 16,
                .DerivedSignatureKeyLength = 16,
                .SignatureDataLength = 20,
                .AsymmetricSignatureAlgorithmId = OpcUa_Crypto_AsymmetricSignature_Basic128Rsa15,
                .AsymmetricEncryptionAlgorithmId = OpcUa_Crypto_AsymmetricEncryption_RsaPkcs1V15,
                .SymmetricSignatureAlgorithmId = OpcUa_Crypto_SymmetricSignature_HmacSha1,
                .SymmetricEncryptionAlgorithmId = OpcUa_Crypto_SymmetricEncryption_Aes128Cbc,
                .GenerateKey = OpcUa_P_OpenSSL_Random_Key_Generate,
                .DeriveKey = OpcUa_P_OpenSSL_Random_Key_Derive,
                .DeriveChannelKeysets = OpcUa_P_OpenSSL_DeriveChannelKeysets,
                OPCUA_P_CRYPTO_RSA_CERTIFICATE_SLOTS(OpcUa_P_OpenSSL_X509_SelfSigned_Custom_Create)
                .SymmetricEncrypt = OpcUa_P_OpenSSL_AES_128_CBC_Encrypt,
                .SymmetricDecrypt = OpcUa_P_OpenSSL_AES_128_CBC_Decrypt,
                .AsymmetricEncrypt = OpcUa_P_OpenSSL_RSA_PKCS1_V15_Encrypt,
                .AsymmetricDecrypt = OpcUa_P_OpenSSL_RSA_PKCS1_V15_Decrypt,
                .SymmetricSign = OpcUa_P_OpenSSL_HMAC_SHA1_Sign,
                .SymmetricVerify = OpcUa_P_OpenSSL_HMAC_SHA1_Verify,
                .AsymmetricSign = OpcUa_P_OpenSSL_RSA_PKCS1_V15_SHA1_Sign,
                .AsymmetricVerify = OpcUa_P_OpenSSL_RSA_PKCS1_V15_SHA1_Verify,
            },
    },
    {
        .szUri = OpcUa_SecurityPolicy_Basic256,
        .record =
            {
                .SymmetricKeyLength = 32,
                .MinimumAsymmetricKeyLength = 128,
                .MaximumAsymmetricKeyLength = 512,
                .DerivedEncryptionKeyLength = 32,
                .DerivedSignatureKeyLength = 24,
                .SignatureDataLength = 20,
                .AsymmetricSignatureAlgorithmId = OpcUa_Crypto_AsymmetricSignature_Basic256,
                .AsymmetricEncryptionAlgorithmId = OpcUa_Crypto_AsymmetricEncryption_RsaOaepSha1,
                .SymmetricSignatureAlgorithmId = OpcUa_Crypto_SymmetricSignature_HmacSha1,
                .SymmetricEncryptionAlgorithmId = OpcUa_Crypto_SymmetricEncryption_Aes256Cbc,
                .GenerateKey = OpcUa_P_OpenSSL_Random_Key_Generate,
                .DeriveKey = OpcUa_P_OpenSSL_Random_Key_Derive,
                .DeriveChannelKeysets = OpcUa_P_OpenSSL_DeriveChannelKeysets,
                OPCUA_P_CRYPTO_RSA_CERTIFICATE_SLOTS(OpcUa_P_OpenSSL_X509_SelfSigned_Custom_Create)
                .SymmetricEncrypt = OpcUa_P_OpenSSL_AES_256_CBC_Encrypt,
                .SymmetricDecrypt = OpcUa_P_OpenSSL_AES_256_CBC_Decrypt,
                .AsymmetricEncrypt = OpcUa_P_OpenSSL_RSA_OAEP_Encrypt,
                .AsymmetricDecrypt = OpcUa_P_OpenSSL_RSA_OAEP_Decrypt,
                .SymmetricSign = OpcUa_P_OpenSSL_HMAC_SHA1_Sign,
                .SymmetricVerify = OpcUa_P_OpenSSL_HMAC_SHA1_Verify,
                .AsymmetricSign = OpcUa_P_OpenSSL_RSA_PKCS1_OAEP_SHA1_Sign,
                .AsymmetricVerify = OpcUa_P_OpenSSL_RSA_PKCS1_OAEP_SHA1_Verify,
            },
    },
    {
        /* 32-byte nonces, keys of 2048 to 4096 bits, P_SHA256 and
         * HMAC-SHA256 with 32-byte signing keys, RSA-SHA256 signatures and
         * certificates signed with SHA-256 (or SHA-1 on request);
         * encryption as Basic256. */
        .szUri = OpcUa_SecurityPolicy_Basic256Sha256,
        .record =
            {
                .SymmetricKeyLength = 32,
                .MinimumAsymmetricKeyLength = 256,
                .MaximumAsymmetricKeyLength = 512,
                .DerivedEncryptionKeyLength = 32,
                .DerivedSignatureKeyLength = 32,
                .SignatureDataLength = 32,
                .AsymmetricSignatureAlgorithmId = OpcUa_Crypto_AsymmetricSignature_RsaSha256,
                .AsymmetricEncryptionAlgorithmId = OpcUa_Crypto_AsymmetricEncryption_RsaOaepSha1,
                .SymmetricSignatureAlgorithmId = OpcUa_Crypto_SymmetricSignature_HmacSha256,
                .SymmetricEncryptionAlgorithmId = OpcUa_Crypto_SymmetricEncryption_Aes256Cbc,
                .GenerateKey = OpcUa_P_OpenSSL_Random_Key_Generate,
                .DeriveKey = OpcUa_P_OpenSSL_Random_Key_Derive_Sha256,
                .DeriveChannelKeysets = OpcUa_P_OpenSSL_DeriveChannelKeysets,
                OPCUA_P_CRYPTO_RSA_CERTIFICATE_SLOTS(OpcUa_P_OpenSSL_X509_SelfSigned_Custom_Create_Sha256)
                .SymmetricEncrypt = OpcUa_P_OpenSSL_AES_256_CBC_Encrypt,
                .SymmetricDecrypt = OpcUa_P_OpenSSL_AES_256_CBC_Decrypt,
                .AsymmetricEncrypt = OpcUa_P_OpenSSL_RSA_OAEP_Encrypt,
                .AsymmetricDecrypt = OpcUa_P_OpenSSL_RSA_OAEP_Decrypt,
                .SymmetricSign = OpcUa_P_OpenSSL_HMAC_SHA256_Sign,
                .SymmetricVerify = OpcUa_P_OpenSSL_HMAC_SHA256_Verify,
                .AsymmetricSign = OpcUa_P_OpenSSL_RSA_PKCS1_V15_SHA256_Sign,
                .AsymmetricVerify = OpcUa_P_OpenSSL_RSA_PKCS1_V15_SHA256_Verify,
            },
    },
};

/* Linear search with an exact, case-sensitive match, so a URI with a trailing slash or other
   capitals is not found. The result points into the constant table and must not be freed; null
   means the policy is unknown. The URI must not be null, which the caller checks beforehand. */
static const OpcUa_P_CryptoPolicy* OpcUa_P_CryptoFactory_FindPolicy(const OpcUa_CharA* szUri)
{
    OpcUa_Size nIndex = 0;

    /* The bound comes from the table itself, so a new entry is found without a change here. */
    for (nIndex = 0; nIndex < sizeof(OpcUa_P_CryptoFactory_s_Policies) / sizeof(OpcUa_P_CryptoFactory_s_Policies[0]);
         ++nIndex)
    {
        if (strcmp(szUri, OpcUa_P_CryptoFactory_s_Policies[nIndex].szUri) == 0)
        {
            return &OpcUa_P_CryptoFactory_s_Policies[nIndex];
        }
    }
    return OpcUa_Null;
}

/* The provider's old content is overwritten without being freed, so a record still in use must be
   deleted first. Once both arguments have passed the null check, every failure leaves the record
   all zero. */
OpcUa_StatusCode OpcUa_P_CryptoFactory_CreateCryptoProvider(const OpcUa_CharA* szSecurityPolicyUri,
                                                            OpcUa_CryptoProvider* pProvider)
{
    const OpcUa_P_CryptoPolicy* pPolicy = OpcUa_Null;
    OpcUa_Size nUriLength = 0;
    OpcUa_StringA szUri = OpcUa_Null;
    OpcUa_Int32* pKeyLengths = OpcUa_Null;

    if (szSecurityPolicyUri == OpcUa_Null || pProvider == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Done before the lookup so that an unknown policy or a failed first allocation hands back an
       empty record and no stale pointers. */
    memset(pProvider, 0, sizeof(*pProvider));

    pPolicy = OpcUa_P_CryptoFactory_FindPolicy(szSecurityPolicyUri);
    if (pPolicy == OpcUa_Null)
    {
        return OpcUa_BadSecurityPolicyRejected;
    }

    /* The provider keeps a copy because deletion frees the URI, and so that the caller's string
       need not outlive the call. The extra byte holds the terminating zero, which the copy below
       includes. */
    nUriLength = strlen(szSecurityPolicyUri);
    szUri = OpcUa_P_Memory_Alloc(nUriLength + 1);
    if (szUri == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memcpy(szUri, szSecurityPolicyUri, nUriLength + 1);

    *pProvider = pPolicy->record;
    /* Has to follow the record copy, which would otherwise reset the pointer to the template's
       null and lose the allocation. */
    pProvider->SecurityPolicyUri = szUri;
    /* The None record sets no lengths, so this is zero there and its Handle stays null. */
    if (pPolicy->record.SymmetricKeyLength > 0)
    {
        pKeyLengths = OpcUa_P_Memory_Alloc(OpcUa_CryptoProvider_KeyLengthBlockSize * sizeof(OpcUa_Int32));
        if (pKeyLengths == OpcUa_Null)
        {
            /* The record already holds the URI pointer and the operations at this point, so the
               string is freed and the whole record cleared; otherwise the caller would be left
               with a dangling URI. */
            OpcUa_P_Memory_Free(szUri);
            memset(pProvider, 0, sizeof(*pProvider));
            return OpcUa_BadOutOfMemory;
        }
        /* The position alone tells the five lengths apart, so their order must stay as it is and
           the block size must be at least 5. For Basic256Sha256 the block reads 32, 256, 512, 32,
           32. */
        pKeyLengths[0] = pProvider->SymmetricKeyLength;
        pKeyLengths[1] = pProvider->MinimumAsymmetricKeyLength;
        pKeyLengths[2] = pProvider->MaximumAsymmetricKeyLength;
        pKeyLengths[3] = pProvider->DerivedEncryptionKeyLength;
        pKeyLengths[4] = pProvider->DerivedSignatureKeyLength;
        pProvider->Handle = pKeyLengths;
    }
    return OpcUa_Good;
}

/* Expects a record filled by the create function, or one that is all zero after a failed create.
   The record itself stays with the caller and only what it points to is freed. */
OpcUa_StatusCode OpcUa_P_CryptoFactory_DeleteCryptoProvider(OpcUa_CryptoProvider* pProvider)
{
    if (pProvider == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Null for a None provider, which has no key-length block. Each pointer is reset right after
       its free, so a second delete does not free the same block twice. */
    OpcUa_P_Memory_Free(pProvider->Handle);
    pProvider->Handle = OpcUa_Null;
    OpcUa_P_Memory_Free(pProvider->SecurityPolicyUri);
    pProvider->SecurityPolicyUri = OpcUa_Null;
#define OPCUA_P_CRYPTO_EMPTY_OPERATION(xSlot, xDispatcher, xParameters, xArguments) pProvider->xSlot = OpcUa_Null;
    /* Sets every operation slot to null, so a later call cannot reach an operation through a
       deleted provider's slots. The key lengths and algorithm ids keep their values. */
    OPCUA_CRYPTOPROVIDER_OPERATIONS(OPCUA_P_CRYPTO_EMPTY_OPERATION)
#undef OPCUA_P_CRYPTO_EMPTY_OPERATION
    return OpcUa_Good;
}
