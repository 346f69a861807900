/* X.509 certificates: creating application instance certificates, taking
 * their keys, signature and thumbprint, and certificate files. Certificates
 * travel as DER bytes; CreateCertificate alone hands out the crypto
 * library's certificate object (an X509*), which OpcUa_P_OpenSSL_X509_Encode
 * turns into bytes and OpcUa_P_OpenSSL_X509_Free releases. */
#ifndef OPCUA_P_OPENSSL_X509_H_
#define OPCUA_P_OPENSSL_X509_H_

#include "opcua_p_cryptofactory.h"
#include "opcua_p_pkifactory.h"

OPCUA_BEGIN_EXTERN_C

/* The signature digests CreateCertificate takes, named by their size in
 * bits: SHA-1 for every policy, SHA-256 only with a Basic256Sha256
 * provider. */
#define OpcUa_Crypto_SignatureAlgorithm_Sha1 160u
#define OpcUa_Crypto_SignatureAlgorithm_Sha256 256u

/* CreateCertificate: a version 3 certificate for the subject public key
 * (type 6), signed with the issuer private key (type 5).
 * - Serial number: iSerialNumber, or for 0 sixteen bytes of OpenSSL's
 *   generator as a positive integer of exactly 16 bytes.
 * - Subject: the name entries in order ("CN", "O", "DC", ... with UTF-8
 *   values; an unknown attribute fails with Bad).
 * - Issuer: without an issuer certificate the subject itself, and the
 *   private key must then belong to the subject public key (self-signed);
 *   with one (an X509*), its subject, and the private key must be its key.
 *   A key that does not fit: BadInvalidArgument.
 * - Validity: from now, or from validFrom when that lies ahead, until
 *   validTo (in the past: BadInvalidArgument; more than 2^32 - 1 seconds
 *   ahead: BadOutOfRange).
 * - Extensions: each (name, value) in OpenSSL's configuration syntax
 *   ("subjectAltName" = "URI:urn:x,DNS:host", "keyUsage" = "critical,...",
 *   ...), added in order; one that does not parse fails with Bad.
 * - Signature: uSignatureAlgorithm (OpcUa_Crypto_SignatureAlgorithm_*); any
 *   other, or SHA-256 with a provider of an older policy: BadNotSupported.
 * Null name entries, extensions or keys, or keys of the wrong type:
 * BadInvalidArgument. On Good *ppCertificate is the caller's; on failure it
 * is null. */
OpcUa_Crypto_PfnCreateCertificate OpcUa_P_OpenSSL_X509_SelfSigned_Custom_Create;

/* The same for the Basic256Sha256 provider, which also signs with SHA-256. */
OpcUa_Crypto_PfnCreateCertificate OpcUa_P_OpenSSL_X509_SelfSigned_Custom_Create_Sha256;

/* GetPublicKeyFromCert: the RSA public key of a DER certificate as type 6
 * PKCS #1 DER. Without key data only type and length are set; with data the
 * key's length is its room. Bytes that do not parse, no key or too little
 * room: BadInvalidArgument; a key that is not RSA: BadNotSupported. The
 * password is not read. */
OpcUa_Crypto_PfnGetPublicKeyFromCert OpcUa_P_OpenSSL_X509_GetPublicKey;

/* GetPrivateKeyFromCert: the RSA private key of a PKCS #12 file as type 5
 * PKCS #1 DER, with the same length rules. A file that cannot be opened:
 * BadInvalidArgument; no PKCS #12 structure, a wrong password or no key in
 * it: Bad; a key that is not RSA: BadNotSupported. */
OpcUa_Crypto_PfnGetPrivateKeyFromCert OpcUa_P_OpenSSL_X509_GetPrivateKey;

/* GetSignatureFromCert: the certificate's signature bytes and the crypto
 * library's id (NID) of its signature algorithm. Without signature data only
 * the length is set; with data its length is its room (too little:
 * BadInvalidArgument). Bytes that do not parse or an unknown algorithm:
 * Bad. */
OpcUa_Crypto_PfnGetSignatureFromCert OpcUa_P_OpenSSL_X509_GetSignature;

/* GetCertificateThumbprint: the SHA-1 digest (20 bytes) of the bytes as
 * given. Without thumbprint data only the length is set; with data its
 * length is its room (less than 20: BadInvalidArgument). */
OpcUa_Crypto_PfnGetCertificateThumbprint OpcUa_P_OpenSSL_X509_GetCertificateThumbprint;

/* Writes a certificate object (X509*) as DER into the file, created or
 * replaced. A null certificate or an empty path: BadInvalidArgument; any
 * other failure: Bad. The first argument is not read. */
OpcUa_StatusCode OpcUa_P_OpenSSL_X509_SaveToFile(OpcUa_Void* pIgnored,
                                                 const OpcUa_CharA* szPath,
                                                 const OpcUa_Void* pCertificate);

/* Reads one certificate from a DER, PEM or PKCS #12 file
 * (OpcUa_Crypto_Encoding_*; the password opens PKCS #12 files and encrypted
 * PEM, and nothing ever prompts for one) into newly allocated DER bytes,
 * which the caller frees. An empty path or a file that cannot be opened:
 * BadInvalidArgument; another format: BadNotSupported; no certificate read:
 * Bad. On failure the byte string is null. */
OpcUa_StatusCode OpcUa_P_OpenSSL_X509_LoadFromFile(const OpcUa_CharA* szPath,
                                                   OpcUa_Int32 iFileFormat,
                                                   const OpcUa_CharA* szPassword,
                                                   OpcUa_ByteString* pCertificate);

/* The DER bytes of a certificate object, newly allocated. */
OpcUa_StatusCode OpcUa_P_OpenSSL_X509_Encode(const OpcUa_Void* pCertificate, OpcUa_ByteString* pDer);

/* Releases a certificate object and nulls the pointer; null is ignored. */
OpcUa_Void OpcUa_P_OpenSSL_X509_Free(OpcUa_Void** ppCertificate);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_OPENSSL_X509_H_ */
