/* The symmetric algorithms the secure channel uses on every message, fetched
 * from OpenSSL's providers once when the platform starts rather than looked
 * up again per message. */
#ifndef OPCUA_P_OPENSSL_ALGORITHMS_H_
#define OPCUA_P_OPENSSL_ALGORITHMS_H_

#include <openssl/evp.h>

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

/* Fetches AES-128/192/256-CBC, HMAC, SHA1 and SHA256; Bad when OpenSSL
 * offers one of them not. Called by OpcUa_P_OpenSSL_Initialize. */
OpcUa_StatusCode OpcUa_P_OpenSSL_Algorithms_Fetch(OpcUa_Void);

/* Drops the fetched algorithms; contexts made from them keep their own
 * references. */
OpcUa_Void OpcUa_P_OpenSSL_Algorithms_Release(OpcUa_Void);

/* A reference of the caller's, freed with EVP_CIPHER_free, EVP_MAC_free or
 * EVP_MD_free: the fetched algorithm, or a fresh fetch before the platform
 * started. The CBC cipher for a key of 16, 24 or 32 bytes (null for other
 * lengths); the digest "SHA1" or "SHA256". Null when OpenSSL refuses. */
EVP_CIPHER* OpcUa_P_OpenSSL_Algorithms_AesCbc(OpcUa_Int32 iKeyLength);
EVP_MAC* OpcUa_P_OpenSSL_Algorithms_Hmac(OpcUa_Void);
EVP_MD* OpcUa_P_OpenSSL_Algorithms_Digest(const OpcUa_CharA* szName);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_OPENSSL_ALGORITHMS_H_ */
