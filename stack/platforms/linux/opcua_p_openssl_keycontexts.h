/* Contexts keyed once with a secure channel's symmetric keys when they are
 * derived and kept with the keys until they are cleared, so that each
 * message copies a ready context instead of keying a new one. */
#ifndef OPCUA_P_OPENSSL_KEYCONTEXTS_H_
#define OPCUA_P_OPENSSL_KEYCONTEXTS_H_

#include <openssl/evp.h>

#include "opcua_p_cryptofactory.h"

OPCUA_BEGIN_EXTERN_C

/* Keys the signing key's HMAC context with the provider's MAC digest and
 * the encryption key's AES contexts for both directions, replacing any the
 * keys held. A provider without symmetric algorithms (None) prepares
 * nothing. BadOutOfMemory when OpenSSL refuses, the keys then without
 * contexts. */
OpcUa_StatusCode OpcUa_P_OpenSSL_KeyContexts_PrepareKeyset(const OpcUa_CryptoProvider* pProvider,
                                                           OpcUa_SecurityKeyset* pKeyset);

/* The key's keyed HMAC context when it was prepared for this digest, else
 * null. Only ever copied: several threads may use it at once. */
const EVP_MAC_CTX* OpcUa_P_OpenSSL_KeyContexts_Mac(const OpcUa_Key* pKey, const OpcUa_CharA* szDigest);

/* The key's keyed AES context for the direction, else null; copied per
 * message as the HMAC context. */
const EVP_CIPHER_CTX* OpcUa_P_OpenSSL_KeyContexts_Cipher(const OpcUa_Key* pKey, OpcUa_Boolean bEncrypt);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_OPENSSL_KEYCONTEXTS_H_ */
