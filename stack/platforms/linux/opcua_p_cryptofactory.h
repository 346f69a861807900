/* The crypto provider: one record per security policy with the policy's key
 * lengths, its algorithm ids and the functions that implement it. The
 * platform fills it from the policy URI (call-table slots 54 and 55); the
 * core reaches its operations through the OpcUa_Crypto_ dispatchers. */
#ifndef OPCUA_P_CRYPTOFACTORY_H_
#define OPCUA_P_CRYPTOFACTORY_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

/* The security policies this stack knows, matched by exact URI. */
#define OpcUa_SecurityPolicy_None "http://opcfoundation.org/UA/SecurityPolicy#None"
#define OpcUa_SecurityPolicy_Basic128Rsa15 "http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15"
#define OpcUa_SecurityPolicy_Basic256 "http://opcfoundation.org/UA/SecurityPolicy#Basic256"
#define OpcUa_SecurityPolicy_Basic256Sha256 "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256"

/* Key types of OpcUa_Key. Symmetric keys hold raw bytes, RSA keys PKCS #1
 * DER; the placeholder type marks the one-byte keys of an unsecured channel. */
#define OpcUa_Crypto_KeyType_Symmetric 1u
#define OpcUa_Crypto_KeyType_NoSecurity 2u
#define OpcUa_Crypto_KeyType_Rsa_Private 5u
#define OpcUa_Crypto_KeyType_Rsa_Public 6u

/* The key-pair type GenerateAsymmetricKeyPair accepts. */
#define OpcUa_Crypto_Rsa_Id 19u

/* Algorithm ids the provider reports. They label, they are not interpreted
 * here; the secure stream sizes its blocks and signatures by them. */
#define OpcUa_Crypto_AsymmetricSignature_Basic128Rsa15 6
#define OpcUa_Crypto_AsymmetricSignature_Basic256 10
#define OpcUa_Crypto_AsymmetricSignature_RsaSha256 11
#define OpcUa_Crypto_AsymmetricEncryption_RsaPkcs1V15 3
#define OpcUa_Crypto_AsymmetricEncryption_RsaOaepSha1 4
#define OpcUa_Crypto_SymmetricSignature_HmacSha1 8
#define OpcUa_Crypto_SymmetricSignature_HmacSha256 9
#define OpcUa_Crypto_SymmetricEncryption_Aes128Cbc 1
#define OpcUa_Crypto_SymmetricEncryption_Aes256Cbc 2

/* Signing key, encryption key and initialisation vector of one direction of
 * a secure channel. */
typedef struct _OpcUa_SecurityKeyset
{
    OpcUa_Key SigningKey;
    OpcUa_Key EncryptionKey;
    OpcUa_Key InitializationVector;
} OpcUa_SecurityKeyset;

/* A certificate's signature: the crypto library's id of its algorithm and
 * the signature bytes. */
typedef struct _OpcUa_Signature
{
    OpcUa_Int32 Algorithm;
    OpcUa_ByteString Signature;
} OpcUa_Signature;

/* A subject name entry ("CN", "O", ...) or an X.509 v3 extension in the
 * crypto library's configuration syntax, as CreateCertificate takes them. */
typedef struct _OpcUa_Crypto_NameEntry
{
    const OpcUa_CharA* key;
    const OpcUa_CharA* value;
} OpcUa_Crypto_NameEntry;

typedef struct _OpcUa_Crypto_Extension
{
    const OpcUa_CharA* key;
    const OpcUa_CharA* value;
} OpcUa_Crypto_Extension;

typedef struct _OpcUa_CryptoProvider OpcUa_CryptoProvider;

/* The provider's operations in record order:
 * X(slot name, dispatcher name, (parameters), (arguments)).
 * Every operation takes the provider first. Outputs follow one rule: an
 * output key or byte string whose data pointer is null, or a null output
 * buffer, asks for the needed length only. Lengths are signed; a negative
 * input length is refused. */
#define OPCUA_CRYPTOPROVIDER_OPERATIONS(X)                                                                           \
    X(GenerateKey, GenerateKey, (OpcUa_CryptoProvider * pProvider, OpcUa_Int32 iKeyLength, OpcUa_Key * pKey),       \
      (pProvider, iKeyLength, pKey))                                                                                \
    X(DeriveKey, DeriveKey,                                                                                         \
      (OpcUa_CryptoProvider * pProvider, OpcUa_ByteString secret, OpcUa_ByteString seed, OpcUa_Int32 iKeyLength,    \
       OpcUa_Key * pKey),                                                                                           \
      (pProvider, secret, seed, iKeyLength, pKey))                                                                  \
    X(DeriveChannelKeysets, DeriveChannelKeysets,                                                                   \
      (OpcUa_CryptoProvider * pProvider, OpcUa_ByteString clientNonce, OpcUa_ByteString serverNonce,                \
       OpcUa_Int32 iKeySize, OpcUa_SecurityKeyset * pClientKeyset, OpcUa_SecurityKeyset * pServerKeyset),           \
      (pProvider, clientNonce, serverNonce, iKeySize, pClientKeyset, pServerKeyset))                                \
    X(GenerateAsymmetricKeyPair, GenerateAsymmetricKeypair,                                                         \
      (OpcUa_CryptoProvider * pProvider, OpcUa_UInt32 uType, OpcUa_UInt32 uBits, OpcUa_Key * pPublicKey,            \
       OpcUa_Key * pPrivateKey),                                                                                    \
      (pProvider, uType, uBits, pPublicKey, pPrivateKey))                                                           \
    X(GetAsymmetricKeyLength, GetAsymmetricKeyLength,                                                               \
      (OpcUa_CryptoProvider * pProvider, const OpcUa_Key* pPublicKey, OpcUa_UInt32* pKeyLength),                    \
      (pProvider, pPublicKey, pKeyLength))                                                                          \
    X(CreateCertificate, CreateCertificate,                                                                         \
      (OpcUa_CryptoProvider * pProvider, OpcUa_Int32 iSerialNumber, OpcUa_DateTime validFrom,                       \
       OpcUa_DateTime validTo, const OpcUa_Crypto_NameEntry* pNameEntries, OpcUa_UInt32 uNameEntryCount,            \
       const OpcUa_Key* pSubjectPublicKey, const OpcUa_Crypto_Extension* pExtensions,                               \
       OpcUa_UInt32 uExtensionCount, OpcUa_UInt32 uSignatureAlgorithm, OpcUa_Void* pIssuerCertificate,             \
       const OpcUa_Key* pIssuerPrivateKey, OpcUa_Void** ppCertificate),                                            \
      (pProvider, iSerialNumber, validFrom, validTo, pNameEntries, uNameEntryCount, pSubjectPublicKey, pExtensions, \
       uExtensionCount, uSignatureAlgorithm, pIssuerCertificate, pIssuerPrivateKey, ppCertificate))                \
    X(GetPrivateKeyFromCert, GetPrivateKeyFromCert,                                                                 \
      (OpcUa_CryptoProvider * pProvider, const OpcUa_CharA* szPkcs12Path, const OpcUa_CharA* szPassword,            \
       OpcUa_Key* pPrivateKey),                                                                                     \
      (pProvider, szPkcs12Path, szPassword, pPrivateKey))                                                           \
    X(GetPublicKeyFromCert, GetPublicKeyFromCert,                                                                   \
      (OpcUa_CryptoProvider * pProvider, const OpcUa_ByteString* pCertificate, const OpcUa_CharA* szPassword,       \
       OpcUa_Key* pPublicKey),                                                                                      \
      (pProvider, pCertificate, szPassword, pPublicKey))                                                            \
    X(GetSignatureFromCert, GetSignatureFromCert,                                                                   \
      (OpcUa_CryptoProvider * pProvider, const OpcUa_ByteString* pCertificate, OpcUa_Signature* pSignature),        \
      (pProvider, pCertificate, pSignature))                                                                        \
    X(GetCertificateThumbprint, GetCertificateThumbprint,                                                           \
      (OpcUa_CryptoProvider * pProvider, const OpcUa_ByteString* pCertificate, OpcUa_ByteString* pThumbprint),      \
      (pProvider, pCertificate, pThumbprint))                                                                       \
    X(SymmetricEncrypt, SymmetricEncrypt,                                                                           \
      (OpcUa_CryptoProvider * pProvider, const OpcUa_Byte* pPlainText, OpcUa_Int32 iPlainTextLength,                \
       const OpcUa_Key* pKey, const OpcUa_Byte* pInitializationVector, OpcUa_Byte* pCipherText,                     \
       OpcUa_Int32* piCipherTextLength),                                                                            \
      (pProvider, pPlainText, iPlainTextLength, pKey, pInitializationVector, pCipherText, piCipherTextLength))      \
    X(SymmetricDecrypt, SymmetricDecrypt,                                                                           \
      (OpcUa_CryptoProvider * pProvider, const OpcUa_Byte* pCipherText, OpcUa_Int32 iCipherTextLength,              \
       const OpcUa_Key* pKey, const OpcUa_Byte* pInitializationVector, OpcUa_Byte* pPlainText,                      \
       OpcUa_Int32* piPlainTextLength),                                                                             \
      (pProvider, pCipherText, iCipherTextLength, pKey, pInitializationVector, pPlainText, piPlainTextLength))      \
    X(AsymmetricEncrypt, AsymmetricEncrypt,                                                                         \
      (OpcUa_CryptoProvider * pProvider, const OpcUa_Byte* pPlainText, OpcUa_Int32 iPlainTextLength,                \
       const OpcUa_Key* pPublicKey, OpcUa_Byte* pCipherText, OpcUa_Int32* piCipherTextLength),                      \
      (pProvider, pPlainText, iPlainTextLength, pPublicKey, pCipherText, piCipherTextLength))                       \
    X(AsymmetricDecrypt, AsymmetricDecrypt,                                                                         \
      (OpcUa_CryptoProvider * pProvider, const OpcUa_Byte* pCipherText, OpcUa_Int32 iCipherTextLength,              \
       const OpcUa_Key* pPrivateKey, OpcUa_Byte* pPlainText, OpcUa_Int32* piPlainTextLength),                       \
      (pProvider, pCipherText, iCipherTextLength, pPrivateKey, pPlainText, piPlainTextLength))                      \
    X(SymmetricSign, SymmetricSign,                                                                                 \
      (OpcUa_CryptoProvider * pProvider, const OpcUa_Byte* pData, OpcUa_Int32 iDataLength, const OpcUa_Key* pKey,   \
       OpcUa_ByteString* pSignature),                                                                               \
      (pProvider, pData, iDataLength, pKey, pSignature))                                                            \
    X(SymmetricVerify, SymmetricVerify,                                                                             \
      (OpcUa_CryptoProvider * pProvider, const OpcUa_Byte* pData, OpcUa_Int32 iDataLength, const OpcUa_Key* pKey,   \
       const OpcUa_ByteString* pSignature),                                                                         \
      (pProvider, pData, iDataLength, pKey, pSignature))                                                            \
    X(AsymmetricSign, AsymmetricSign,                                                                               \
      (OpcUa_CryptoProvider * pProvider, OpcUa_ByteString data, const OpcUa_Key* pPrivateKey,                      \
       OpcUa_ByteString* pSignature),                                                                               \
      (pProvider, data, pPrivateKey, pSignature))                                                                   \
    X(AsymmetricVerify, AsymmetricVerify,                                                                           \
      (OpcUa_CryptoProvider * pProvider, OpcUa_ByteString data, const OpcUa_Key* pPublicKey,                        \
       const OpcUa_ByteString* pSignature),                                                                         \
      (pProvider, data, pPublicKey, pSignature))

/* OpcUa_Crypto_PfnGenerateKey and so on: the type of each operation. */
#define OPCUA_CRYPTOPROVIDER_OPERATION_TYPE(xSlot, xDispatcher, xParameters, xArguments) \
    typedef OpcUa_StatusCode(OpcUa_Crypto_Pfn##xSlot) xParameters;
OPCUA_CRYPTOPROVIDER_OPERATIONS(OPCUA_CRYPTOPROVIDER_OPERATION_TYPE)
#undef OPCUA_CRYPTOPROVIDER_OPERATION_TYPE

#define OpcUa_CryptoProvider_KeyLengthBlockSize 5

struct _OpcUa_CryptoProvider
{
    /* The provider's own copy of the URI it was made for. */
    OpcUa_StringA SecurityPolicyUri;
    /* Heap block of five Int32: SymmetricKeyLength, MinimumAsymmetricKeyLength,
     * MaximumAsymmetricKeyLength, DerivedEncryptionKeyLength,
     * DerivedSignatureKeyLength; null for None. GenerateKey and DeriveKey take
     * their default length from its first value. */
    OpcUa_Void* Handle;
    /* Bytes: AES key and derived initialisation vector length. */
    OpcUa_Int32 SymmetricKeyLength;
    /* Bytes of the RSA modulus the policy allows; reported, not enforced. */
    OpcUa_Int32 MinimumAsymmetricKeyLength;
    OpcUa_Int32 MaximumAsymmetricKeyLength;
    OpcUa_Int32 DerivedEncryptionKeyLength;
    OpcUa_Int32 DerivedSignatureKeyLength;
    /* Bytes of a symmetric signature. */
    OpcUa_Int32 SignatureDataLength;
    OpcUa_Int32 AsymmetricSignatureAlgorithmId;
    OpcUa_Int32 AsymmetricEncryptionAlgorithmId;
    OpcUa_Int32 SymmetricSignatureAlgorithmId;
    OpcUa_Int32 SymmetricEncryptionAlgorithmId;
#define OPCUA_CRYPTOPROVIDER_OPERATION_FIELD(xSlot, xDispatcher, xParameters, xArguments) OpcUa_Crypto_Pfn##xSlot* xSlot;
    OPCUA_CRYPTOPROVIDER_OPERATIONS(OPCUA_CRYPTOPROVIDER_OPERATION_FIELD)
#undef OPCUA_CRYPTOPROVIDER_OPERATION_FIELD
};

/* Fills a caller-owned record for the policy with exactly this URI; any
 * other text gives BadSecurityPolicyRejected with the URI field null. */
OpcUa_StatusCode OpcUa_P_CryptoFactory_CreateCryptoProvider(const OpcUa_CharA* szSecurityPolicyUri,
                                                            OpcUa_CryptoProvider* pProvider);

/* Frees what the record holds and empties its operations; the parameters
 * keep their values and the record itself stays the caller's. */
OpcUa_StatusCode OpcUa_P_CryptoFactory_DeleteCryptoProvider(OpcUa_CryptoProvider* pProvider);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_CRYPTOFACTORY_H_ */
