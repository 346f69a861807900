/* The "OpenSSL" certificate store: directories of DER certificates and
 * revocation lists, read once when the store is opened, and the validation
 * of peer certificates against them.
 *
 * Layout: the trusted and issuer directories hold one certificate per file
 * named "*.der", the revocation list directories DER lists named "*.crl";
 * the extension is compared without regard to case, files whose names begin
 * with "." are skipped, files are read in alphabetical order and none may
 * exceed 65535 bytes. Changes to the directories are seen when the store is
 * opened again.
 *
 * Trust: only certificates of the trusted directory are trusted. Issuer
 * certificates and the certificates a peer sends behind its own serve to
 * build the chain of one validation and are trusted by nothing; they never
 * enter the store. A store is used by one thread at a time. */
#ifndef OPCUA_P_OPENSSL_PKI_H_
#define OPCUA_P_OPENSSL_PKI_H_

#include "opcua_p_pkifactory.h"

OPCUA_BEGIN_EXTERN_C

/* Size of the path buffers; a configured directory may have at most
 * OpcUa_P_OpenSSL_PKI_MaxDirectoryLength characters. */
#define OpcUa_P_OpenSSL_PKI_PathSize 4096u
#define OpcUa_P_OpenSSL_PKI_MaxDirectoryLength 4089u

/* OpenCertificateStore: reads the directories of the provider's
 * configuration. The trusted directory is required (null:
 * BadInvalidArgument); the issuer directory is read when set; with the flag
 * OpcUa_PKI_Flag_CheckRevocationLists the revocation lists of both
 * revocation directories are loaded and the certificate under validation is
 * checked against them (a self-signed one excepted: no authority's list can
 * name it); OpcUa_PKI_Flag_UseDefaultCertificatePaths adds the
 * system's certificates, which still count as trusted only when they also
 * lie in the trusted directory. A directory path too long or a directory
 * that cannot be read: Bad; a certificate file that cannot be read or is too
 * large: BadDecodingError; one that does not parse, a revocation list that
 * does not load or a library failure: Bad. The store is opened as a whole or
 * not at all: on failure *ppCertificateStore stays null. The handle points
 * at a record whose first field is the crypto library's store (X509_STORE*)
 * of the trusted certificates. */
OpcUa_PKI_PfnOpenCertificateStore OpcUa_P_OpenSSL_PKI_OpenCertificateStore;

/* CloseCertificateStore: frees the store and nulls the handle; Good. */
OpcUa_PKI_PfnCloseCertificateStore OpcUa_P_OpenSSL_PKI_CloseCertificateStore;

/* ValidateCertificate: the first certificate of the bytes, with the further
 * certificates behind it as untrusted helpers for its chain. Good only when
 * the chain verifies up to a certificate of the trusted directory (the
 * certificate itself, or one of its issuers). Otherwise:
 * - BadCertificateUntrusted: no trusted certificate in reach, a self-signed
 *   certificate that is not trusted;
 * - BadSecurityChecksFailed: a signature in the chain does not verify;
 * - BadCertificateTimeInvalid: a certificate or revocation list outside its
 *   validity, or with a malformed time;
 * - BadCertificateRevoked: listed in a revocation list;
 * - BadCertificateInvalid: any other verification error;
 * - Bad: the first certificate does not parse; BadInvalidArgument: a further
 *   one does not.
 * *piValidationCode gets OpenSSL's verification result (1 verified). */
OpcUa_PKI_PfnValidateCertificate OpcUa_P_OpenSSL_PKI_ValidateCertificate;

/* SaveCertificate: writes DER certificate bytes to the path as given (not
 * inside a store directory), replacing the file. Null arguments or bytes
 * that are no certificate: BadInvalidArgument; the file cannot be opened:
 * BadInvalidArgument; not written: BadUnexpectedError. */
OpcUa_PKI_PfnSaveCertificate OpcUa_P_OpenSSL_PKI_SaveCertificate;

/* LoadCertificate: the certificate of a DER file as newly allocated bytes
 * the caller frees. A null path or output, or a file that cannot be opened:
 * BadInvalidArgument; no DER certificate: Bad. On failure the byte string is
 * null. */
OpcUa_PKI_PfnLoadCertificate OpcUa_P_OpenSSL_PKI_LoadCertificate;

/* SplitCertificateChain: the certificates of concatenated DER certificates.
 * *puCertificateCount gets their number; with ppCertificates, *ppCertificates
 * gets an array (freed by the caller with OpcUa_Memory_Free) of byte strings
 * pointing into the chain's own bytes. The first certificate not parsing:
 * Bad; a later one: BadInvalidArgument; then the count is 0 and the array
 * null. */
OpcUa_PKI_PfnSplitCertificateChain OpcUa_P_OpenSSL_PKI_SplitCertificateChain;

/* directory + "/" + file name into a buffer of nSize bytes; too small or a
 * null argument: BadInvalidArgument. */
OpcUa_StatusCode OpcUa_P_OpenSSL_BuildFullPath(const OpcUa_CharA* szDirectory,
                                               const OpcUa_CharA* szFileName,
                                               OpcUa_Size nSize,
                                               OpcUa_CharA* szPath);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_OPENSSL_PKI_H_ */
