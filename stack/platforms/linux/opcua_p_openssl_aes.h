/* AES in CBC mode without padding: the caller hands in whole 16-byte
 * blocks. AES-128 serves Basic128Rsa15, AES-256 Basic256 and Basic256Sha256. */
#ifndef OPCUA_P_OPENSSL_AES_H_
#define OPCUA_P_OPENSSL_AES_H_

#include <openssl/evp.h>

#include "opcua_p_cryptofactory.h"

OPCUA_BEGIN_EXTERN_C

#define OpcUa_P_OpenSSL_AesBlockSize 16

/* SymmetricEncrypt: encrypts iPlainTextLength bytes (a positive multiple of
 * 16) with a 16, 24 or 32-byte key and the 16-byte initialisation vector,
 * which stays as it was. The cipher text length becomes the plain text
 * length; a null cipher buffer asks for that length only. Another key
 * length: Bad. */
OpcUa_Crypto_PfnSymmetricEncrypt OpcUa_P_OpenSSL_AES_CBC_Encrypt;

/* SymmetricDecrypt: the reverse; the cipher text length is 0 or a multiple
 * of 16. */
OpcUa_Crypto_PfnSymmetricDecrypt OpcUa_P_OpenSSL_AES_CBC_Decrypt;

/* The policies' SymmetricEncrypt and SymmetricDecrypt: the same with the key
 * length checked first. A key of the wrong length gives BadInvalidArgument
 * for AES-128 and Bad for AES-256. */
OpcUa_Crypto_PfnSymmetricEncrypt OpcUa_P_OpenSSL_AES_128_CBC_Encrypt;
OpcUa_Crypto_PfnSymmetricDecrypt OpcUa_P_OpenSSL_AES_128_CBC_Decrypt;
OpcUa_Crypto_PfnSymmetricEncrypt OpcUa_P_OpenSSL_AES_256_CBC_Encrypt;
OpcUa_Crypto_PfnSymmetricDecrypt OpcUa_P_OpenSSL_AES_256_CBC_Decrypt;

/* A context keyed for the direction with a 16, 24 or 32-byte key, padding
 * off; with a null vector it only gets one later. Null for another key
 * length or when OpenSSL refuses. */
EVP_CIPHER_CTX* OpcUa_P_OpenSSL_AES_CreateContext(OpcUa_Boolean bEncrypt,
                                                  const OpcUa_Key* pKey,
                                                  const OpcUa_Byte* pInitializationVector);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_OPENSSL_AES_H_ */
