/* RSA key pairs and private key files. Keys are PKCS #1 DER: OpcUa_Key type 6
 * for public keys, type 5 (or plain bytes) for private keys. */
#ifndef OPCUA_P_OPENSSL_RSA_KEYS_H_
#define OPCUA_P_OPENSSL_RSA_KEYS_H_

#include "opcua_p_cryptofactory.h"
#include "opcua_p_pkifactory.h"

OPCUA_BEGIN_EXTERN_C

/* A new RSA key pair of 1024 or 2048 bits (other sizes: BadInvalidArgument)
 * with the public exponent 65537. When either key has no data, both lengths
 * are set to the bit count, a bound of the encoded sizes, and nothing is
 * generated; otherwise each key's length is its room (too little:
 * BadInvalidArgument) and becomes the written size. */
OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_GenerateKeys(OpcUa_CryptoProvider* pProvider,
                                                  OpcUa_UInt32 uBits,
                                                  OpcUa_Key* pPublicKey,
                                                  OpcUa_Key* pPrivateKey);

/* GenerateAsymmetricKeyPair: OpcUa_P_OpenSSL_RSA_GenerateKeys for the type
 * OpcUa_Crypto_Rsa_Id; any other type: BadInvalidArgument. */
OpcUa_Crypto_PfnGenerateAsymmetricKeyPair OpcUa_P_OpenSSL_GenerateAsymmetricKeyPair;

/* LoadPrivateKeyFromFile: the RSA private key of a PEM file (plain or
 * encrypted; the password opens it and nothing ever prompts for one) or a
 * PKCS #12 file, as newly allocated PKCS #1 DER bytes the caller frees. A
 * null path or output, format 0 or a file that cannot be opened:
 * BadInvalidArgument; a PEM key that cannot be read (an encrypted one
 * without or with the wrong password included): Bad; a PKCS #12 file that
 * does not parse or open: BadEncodingError; a DER or other format:
 * BadNotSupported; a key that is not RSA: Bad. On failure the byte string is
 * null. */
OpcUa_PKI_PfnLoadPrivateKeyFromFile OpcUa_P_OpenSSL_RSA_LoadPrivateKeyFromFile;

/* SavePrivateKeyToFile: writes PKCS #1 DER private key bytes as PEM into a
 * file of mode 0600, replacing it only once the new one is complete. Without
 * a password (null or empty) the key is written in the clear as an RSA
 * PRIVATE KEY; with one it is written as an ENCRYPTED PRIVATE KEY (PKCS #8,
 * AES-256-CBC under a PBKDF2 key). A null path or key, format 0 or bytes
 * that are no RSA private key: BadInvalidArgument; a format other than PEM:
 * BadNotSupported, with the file untouched; no file can be created there:
 * BadInvalidArgument; not written: BadUnexpectedError. */
OpcUa_PKI_PfnSavePrivateKeyToFile OpcUa_P_OpenSSL_RSA_SavePrivateKeyToFile;

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_OPENSSL_RSA_KEYS_H_ */
