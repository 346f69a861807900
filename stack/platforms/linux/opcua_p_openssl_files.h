/* What the certificate and key modules share: reading certificates and keys
 * from their files, writing key files, pass phrases, and RSA keys as PKCS #1
 * DER in OpcUa_Key records. */
#ifndef OPCUA_P_OPENSSL_FILES_H_
#define OPCUA_P_OPENSSL_FILES_H_

#include <stdio.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

/* Pass phrase callback for every PEM read and write: hands over the
 * zero-terminated text in pUserData and, without one, answers nothing. It
 * stands in for OpenSSL's default, which would prompt on the terminal. */
int OpcUa_P_OpenSSL_PassphraseCallback(char* pBuffer, int iSize, int iWriting, void* pUserData);

/* The regular file at szPath opened for reading ("rb") or replacing its
 * content ("wb"), as a stream or as a BIO that closes it; null when it does
 * not open or is no regular file. The open never waits: a named pipe or a
 * device would hold an ordinary open until its other end came. */
FILE* OpcUa_P_OpenSSL_OpenRegularFile(const OpcUa_CharA* szPath, OpcUa_Boolean bWrite);
BIO* OpcUa_P_OpenSSL_NewFileBio(const OpcUa_CharA* szPath, OpcUa_Boolean bWrite);

/* The certificate (into ppCertificate) or the private key (into ppKey) of a
 * DER, PEM or PKCS #12 file (OpcUa_Crypto_Encoding_*); exactly one output is
 * given. The password opens encrypted PEM and PKCS #12 files (null tries an
 * empty one for PKCS #12); nothing ever prompts for one. A file that cannot
 * be opened: BadInvalidArgument; another format, or DER for a key:
 * BadNotSupported; a PKCS #12 file that does not parse or open:
 * BadEncodingError; nothing of the kind read: Bad. */
OpcUa_StatusCode OpcUa_P_OpenSSL_ReadFile(const OpcUa_CharA* szPath,
                                         OpcUa_Int32 iFileFormat,
                                         const OpcUa_CharA* szPassword,
                                         X509** ppCertificate,
                                         EVP_PKEY** ppKey);

/* Replaces the file with the bytes, readable by its owner only (mode 0600):
 * written aside in the same folder and renamed over it, so a failed write
 * keeps the old file. No file can be created there: BadInvalidArgument; a
 * failed write: BadUnexpectedError. */
OpcUa_StatusCode OpcUa_P_OpenSSL_WritePrivateFile(const OpcUa_CharA* szPath,
                                                 const OpcUa_Byte* pData,
                                                 OpcUa_Size nLength);

/* An RSA key as PKCS #1 DER into a key record: the public part as type 6 or
 * the private key as type 5. Without key data only the length (and type) is
 * set; with data, the key's length is the room it has (less than needed:
 * BadInvalidArgument). A key of another algorithm: BadNotSupported. */
OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_EncodeKey(EVP_PKEY* pRsaKey, OpcUa_Boolean bPrivate, OpcUa_Key* pKey);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_OPENSSL_FILES_H_ */
