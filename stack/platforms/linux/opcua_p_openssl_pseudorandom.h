/* Key derivation: the P_hash construction of TLS 1.0 (P_SHA1 for
 * Basic128Rsa15 and Basic256, P_SHA256 for Basic256Sha256) and the key sets
 * of a secure channel derived from the two nonces. */
#ifndef OPCUA_P_OPENSSL_PSEUDORANDOM_H_
#define OPCUA_P_OPENSSL_PSEUDORANDOM_H_

#include "opcua_p_cryptofactory.h"

OPCUA_BEGIN_EXTERN_C

/* Longest key DeriveKey makes, in bytes. */
#define OpcUa_P_OpenSSL_MaxDerivedKeyLength 512

/* DeriveKey: iKeyLength bytes (1 to 512; negative: the policy's symmetric
 * key length) of P_SHA1 or P_SHA256 of secret and seed. Without key data
 * only the key's length is set. Otherwise the key's data must hold
 * iKeyLength bytes (its length field says how many it holds: fewer gives
 * BadOutOfRange); it receives them and becomes a symmetric key of that
 * length. */
OpcUa_Crypto_PfnDeriveKey OpcUa_P_OpenSSL_Random_Key_Derive;
OpcUa_Crypto_PfnDeriveKey OpcUa_P_OpenSSL_Random_Key_Derive_Sha256;

/* One key set from the provider's DeriveKey: signing key, encryption key and
 * initialisation vector, taken in that order from one derived stream. Keys
 * without data only get their lengths (the policy's DerivedSignatureKeyLength,
 * DerivedEncryptionKeyLength and SymmetricKeyLength) and nothing is derived.
 * Otherwise each key's length says how many bytes it takes. On failure the
 * three keys are cleared (their data freed). */
OpcUa_StatusCode OpcUa_P_OpenSSL_DeriveChannelKeyset(OpcUa_CryptoProvider* pProvider,
                                                     OpcUa_ByteString secret,
                                                     OpcUa_ByteString seed,
                                                     OpcUa_SecurityKeyset* pKeyset);

/* DeriveChannelKeysets: the client's key set with the server nonce as secret
 * and the client nonce as seed, the server's with the nonces the other way
 * round. iKeySize must not be 0 nor exceed SymmetricKeyLength (-1 takes the
 * policy's own sizes). */
OpcUa_Crypto_PfnDeriveChannelKeysets OpcUa_P_OpenSSL_DeriveChannelKeysets;

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_OPENSSL_PSEUDORANDOM_H_ */
