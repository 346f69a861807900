/* RSA block encryption and signatures on PKCS #1 DER keys (OpcUa_Key type 6
 * public, type 5 private), parsed anew on every call. */
#ifndef OPCUA_P_OPENSSL_RSA_H_
#define OPCUA_P_OPENSSL_RSA_H_

#include "opcua_p_cryptofactory.h"

OPCUA_BEGIN_EXTERN_C

/* Paddings, with the bytes each costs per block: PKCS #1 v1.5 (11), none (0)
 * and OAEP with SHA-1 (42). The values are OpenSSL's. */
#define OpcUa_P_OpenSSL_Rsa_Pkcs1Padding 1
#define OpcUa_P_OpenSSL_Rsa_NoPadding 3
#define OpcUa_P_OpenSSL_Rsa_OaepPadding 4

/* Encrypts the plain text block by block: each piece of up to the modulus
 * size less the padding's cost becomes one modulus-sized block of cipher
 * text. A null cipher buffer asks for the total length only; the buffer must
 * hold that length. Key of another type, empty input or a key too small for
 * the padding: BadInvalidArgument; key that does not parse:
 * BadUnexpectedError; another padding: BadNotSupported; a block OpenSSL
 * refuses: Bad. On failure the length is -1. */
OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_Public_Encrypt(OpcUa_CryptoProvider* pProvider,
                                                    const OpcUa_Byte* pPlainText,
                                                    OpcUa_Int32 iPlainTextLength,
                                                    const OpcUa_Key* pPublicKey,
                                                    OpcUa_Int32 iPadding,
                                                    OpcUa_Byte* pCipherText,
                                                    OpcUa_Int32* piCipherTextLength);

/* Decrypts whole modulus-sized blocks, each plain text behind the previous
 * one. A null plain buffer asks for the upper bound (blocks times the most a
 * block holds), which the buffer must hold. A cipher length that is not a
 * positive multiple of the modulus size: BadInvalidArgument; otherwise as
 * for encryption. */
OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_Private_Decrypt(OpcUa_CryptoProvider* pProvider,
                                                     const OpcUa_Byte* pCipherText,
                                                     OpcUa_Int32 iCipherTextLength,
                                                     const OpcUa_Key* pPrivateKey,
                                                     OpcUa_Int32 iPadding,
                                                     OpcUa_Byte* pPlainText,
                                                     OpcUa_Int32* piPlainTextLength);

/* AsymmetricEncrypt and AsymmetricDecrypt of the policies: PKCS #1 v1.5 for
 * Basic128Rsa15, OAEP with SHA-1 for Basic256 and Basic256Sha256. */
OpcUa_Crypto_PfnAsymmetricEncrypt OpcUa_P_OpenSSL_RSA_PKCS1_V15_Encrypt;
OpcUa_Crypto_PfnAsymmetricDecrypt OpcUa_P_OpenSSL_RSA_PKCS1_V15_Decrypt;
OpcUa_Crypto_PfnAsymmetricEncrypt OpcUa_P_OpenSSL_RSA_OAEP_Encrypt;
OpcUa_Crypto_PfnAsymmetricDecrypt OpcUa_P_OpenSSL_RSA_OAEP_Decrypt;

/* Signs a SHA-1 (20 bytes) or SHA-256 (32 bytes) digest in the PKCS #1 v1.5
 * signature format, whatever the padding argument says. The signature's
 * length says how much its data holds: less than the modulus size gives
 * BadInvalidArgument; without data only the length (the modulus size) is
 * set. Key of another type or empty digest: BadInvalidArgument; a key that
 * does not parse or a failed signing: BadUnexpectedError. */
OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_Private_Sign(OpcUa_CryptoProvider* pProvider,
                                                  OpcUa_Int32 iDigestLength,
                                                  const OpcUa_Byte* pDigest,
                                                  const OpcUa_Key* pPrivateKey,
                                                  OpcUa_Int32 iPadding,
                                                  OpcUa_ByteString* pSignature);

/* Good when the signature is one over the digest; BadSignatureInvalid when
 * it is not or its length is not the modulus size. */
OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_Public_Verify(OpcUa_CryptoProvider* pProvider,
                                                   OpcUa_Int32 iDigestLength,
                                                   const OpcUa_Byte* pDigest,
                                                   const OpcUa_Key* pPublicKey,
                                                   OpcUa_Int32 iPadding,
                                                   const OpcUa_ByteString* pSignature);

/* AsymmetricSign and AsymmetricVerify of the policies: RSA with SHA-1 in the
 * PKCS #1 v1.5 signature format for Basic128Rsa15 and Basic256 (the OAEP
 * names make the same signatures), RSA with SHA-256 for Basic256Sha256. */
OpcUa_Crypto_PfnAsymmetricSign OpcUa_P_OpenSSL_RSA_PKCS1_V15_SHA1_Sign;
OpcUa_Crypto_PfnAsymmetricVerify OpcUa_P_OpenSSL_RSA_PKCS1_V15_SHA1_Verify;
OpcUa_Crypto_PfnAsymmetricSign OpcUa_P_OpenSSL_RSA_PKCS1_OAEP_SHA1_Sign;
OpcUa_Crypto_PfnAsymmetricVerify OpcUa_P_OpenSSL_RSA_PKCS1_OAEP_SHA1_Verify;
OpcUa_Crypto_PfnAsymmetricSign OpcUa_P_OpenSSL_RSA_PKCS1_V15_SHA256_Sign;
OpcUa_Crypto_PfnAsymmetricVerify OpcUa_P_OpenSSL_RSA_PKCS1_V15_SHA256_Verify;

/* GetAsymmetricKeyLength: the modulus length in bits of a public key. 0 while
 * checking; OpcUa_UInt32_Max for a key of another type (BadInvalidArgument)
 * or one that does not parse (BadUnexpectedError). */
OpcUa_Crypto_PfnGetAsymmetricKeyLength OpcUa_P_OpenSSL_RSA_Public_GetKeyLength;

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_OPENSSL_RSA_H_ */
