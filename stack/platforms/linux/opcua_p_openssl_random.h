/* Random keys and nonces from OpenSSL's generator. */
#ifndef OPCUA_P_OPENSSL_RANDOM_H_
#define OPCUA_P_OPENSSL_RANDOM_H_

#include "opcua_p_cryptofactory.h"

OPCUA_BEGIN_EXTERN_C

/* Longest random key GenerateKey makes, in bytes. */
#define OpcUa_P_OpenSSL_MaxRandomKeyLength 1024

/* GenerateKey: a symmetric key of iKeyLength random bytes (1 to 1024; a
 * negative length takes the policy's symmetric key length). The key's type
 * and length are set first; without key data that is all (length query).
 * Otherwise the data, which must hold that many bytes, is filled; Bad when
 * the generator is not ready or fails. */
OpcUa_Crypto_PfnGenerateKey OpcUa_P_OpenSSL_Random_Key_Generate;

/* The length a key operation makes: iRequested, or for a negative request
 * the policy's default (the first value of its key-length block; a provider
 * without one gives BadInvalidArgument). 0 or more than iMaximum:
 * BadInvalidArgument. */
OpcUa_StatusCode OpcUa_P_OpenSSL_Random_ResolveKeyLength(const OpcUa_CryptoProvider* pProvider,
                                                         OpcUa_Int32 iRequested,
                                                         OpcUa_Int32 iMaximum,
                                                         OpcUa_Int32* piKeyLength);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_OPENSSL_RANDOM_H_ */
