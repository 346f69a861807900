/* The stack's way to its crypto provider: one dispatcher per provider
 * operation, the key length of a certificate's public key, and the key sets
 * of a secure channel. */
#ifndef OPCUA_CRYPTO_H_
#define OPCUA_CRYPTO_H_

#include "opcua_key.h"
#include "opcua_p_cryptofactory.h"

OPCUA_BEGIN_EXTERN_C

/* OpcUa_Crypto_GenerateKey, OpcUa_Crypto_DeriveKey,
 * OpcUa_Crypto_DeriveChannelKeysets, OpcUa_Crypto_GenerateAsymmetricKeypair,
 * OpcUa_Crypto_GetAsymmetricKeyLength, OpcUa_Crypto_CreateCertificate,
 * OpcUa_Crypto_GetPrivateKeyFromCert, OpcUa_Crypto_GetPublicKeyFromCert,
 * OpcUa_Crypto_GetSignatureFromCert, OpcUa_Crypto_GetCertificateThumbprint,
 * OpcUa_Crypto_SymmetricEncrypt, OpcUa_Crypto_SymmetricDecrypt,
 * OpcUa_Crypto_AsymmetricEncrypt, OpcUa_Crypto_AsymmetricDecrypt,
 * OpcUa_Crypto_SymmetricSign, OpcUa_Crypto_SymmetricVerify,
 * OpcUa_Crypto_AsymmetricSign and OpcUa_Crypto_AsymmetricVerify: each calls
 * the provider's operation of that name (parameters as in
 * OPCUA_CRYPTOPROVIDER_OPERATIONS) and returns its result. A null provider
 * gives BadInvalidArgument, an operation the provider does not offer
 * BadNotSupported. */
#define OPCUA_CRYPTO_DISPATCHER_DECLARATION(xSlot, xDispatcher, xParameters, xArguments) \
    OpcUa_StatusCode OpcUa_Crypto_##xDispatcher xParameters;
OPCUA_CRYPTOPROVIDER_OPERATIONS(OPCUA_CRYPTO_DISPATCHER_DECLARATION)
#undef OPCUA_CRYPTO_DISPATCHER_DECLARATION

/* The length in bits of the public key in a DER certificate, measured by a
 * provider made for the policy for this call. Any null argument:
 * BadInvalidArgument; *puKeyLength is 0 until the measure succeeds. */
OpcUa_StatusCode OpcUa_Crypto_GetKeyLength(const OpcUa_CharA* szSecurityPolicyUri,
                                           const OpcUa_ByteString* pCertificate,
                                           OpcUa_UInt32* puKeyLength);

/* Message security modes as DeriveKeys takes them. */
#define OpcUa_Crypto_SecurityMode_Sign 2u
#define OpcUa_Crypto_SecurityMode_SignAndEncrypt 3u

/* The key sets of both directions of a secure channel, allocated here and
 * handed to the caller, who clears them (OpcUa_SecurityKeyset_Clear) and
 * frees them (OpcUa_Memory_Free). Sign and SignAndEncrypt derive them from
 * the nonces with the provider's DeriveChannelKeysets at the policy's own
 * sizes; every other mode gets one-byte placeholder keys without asking the
 * provider. On failure nothing is handed over and both pointers are null. */
OpcUa_StatusCode OpcUa_SecureChannel_DeriveKeys(OpcUa_UInt32 uSecurityMode,
                                                OpcUa_CryptoProvider* pProvider,
                                                OpcUa_ByteString clientNonce,
                                                OpcUa_ByteString serverNonce,
                                                OpcUa_SecurityKeyset** ppClientKeyset,
                                                OpcUa_SecurityKeyset** ppServerKeyset);

OPCUA_END_EXTERN_C

#endif /* OPCUA_CRYPTO_H_ */
