/* SHA digests and HMAC signatures: HMAC-SHA1 for Basic128Rsa15 and Basic256,
 * HMAC-SHA256 for Basic256Sha256. */
#ifndef OPCUA_P_OPENSSL_HMAC_SHA_H_
#define OPCUA_P_OPENSSL_HMAC_SHA_H_

#include <openssl/evp.h>

#include "opcua_p_cryptofactory.h"

OPCUA_BEGIN_EXTERN_C

#define OpcUa_P_OpenSSL_Sha1Length 20
#define OpcUa_P_OpenSSL_Sha256Length 32

/* The digests' names as OpenSSL knows them. */
#define OpcUa_P_OpenSSL_HmacSha1Name "SHA1"
#define OpcUa_P_OpenSSL_HmacSha256Name "SHA256"

/* The digest of iLength bytes into pDigest, which holds the digest's length
 * (20 or 32 bytes). Null data or a negative length: BadInvalidArgument; a
 * null digest: Bad. */
OpcUa_StatusCode OpcUa_P_OpenSSL_SHA1_Generate(OpcUa_CryptoProvider* pProvider,
                                               const OpcUa_Byte* pData,
                                               OpcUa_Int32 iLength,
                                               OpcUa_Byte* pDigest);
OpcUa_StatusCode OpcUa_P_OpenSSL_SHA256_Generate(OpcUa_CryptoProvider* pProvider,
                                                 const OpcUa_Byte* pData,
                                                 OpcUa_Int32 iLength,
                                                 OpcUa_Byte* pDigest);

/* SymmetricSign: the MAC of the data under the key. With signature data the
 * MAC is written there (which must hold 20 or 32 bytes) and the length set;
 * without, only the length is set. Empty data or an empty key:
 * BadInvalidArgument. */
OpcUa_Crypto_PfnSymmetricSign OpcUa_P_OpenSSL_HMAC_SHA1_Sign;
OpcUa_Crypto_PfnSymmetricSign OpcUa_P_OpenSSL_HMAC_SHA256_Sign;

/* SymmetricVerify: Good when the signature is the data's MAC, compared in
 * constant time; BadSignatureInvalid when it differs. A signature of any
 * other length than the MAC's, empty data or an empty key:
 * BadInvalidArgument. */
OpcUa_Crypto_PfnSymmetricVerify OpcUa_P_OpenSSL_HMAC_SHA1_Verify;
OpcUa_Crypto_PfnSymmetricVerify OpcUa_P_OpenSSL_HMAC_SHA256_Verify;

/* An HMAC context keyed once, for computing many MACs under one key;
 * szDigest is "SHA1" or "SHA256". Null when OpenSSL refuses. */
EVP_MAC_CTX* OpcUa_P_OpenSSL_HMAC_CreateContext(const OpcUa_CharA* szDigest,
                                                const OpcUa_Byte* pKey,
                                                OpcUa_Size nKeyLength);

/* One MAC of the concatenation of two pieces (the second may be empty) with
 * a copy of a keyed context, which stays untouched for the next (and may be
 * shared between threads). pMac holds the digest's length. */
OpcUa_StatusCode OpcUa_P_OpenSSL_HMAC_Compute(const EVP_MAC_CTX* pKeyedContext,
                                              const OpcUa_Byte* pFirst,
                                              OpcUa_Size nFirstLength,
                                              const OpcUa_Byte* pSecond,
                                              OpcUa_Size nSecondLength,
                                              OpcUa_Byte* pMac);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_OPENSSL_HMAC_SHA_H_ */
