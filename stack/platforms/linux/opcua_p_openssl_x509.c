/*
 * Builds and signs X.509 version 3 certificates, and takes keys, signatures and thumbprints out of
 * existing ones. Creation is one chain of steps in OpcUa_P_OpenSSL_X509_Create, each run only
 * while the status is good, with signing last because the signature covers all the fields set
 * before it. The reading functions mostly parse DER bytes into a temporary X509 object, copy out
 * what is asked for and free the object. Several outputs follow a two-call pattern: without a
 * buffer the needed length is reported, with one the length is taken as its room. Nothing is kept
 * between calls.
 */
#include "opcua_p_openssl_x509.h"

#include <string.h>
#include <time.h>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "opcua_p_datetime.h"
#include "opcua_p_memory.h"
#include "opcua_p_openssl.h"
#include "opcua_p_openssl_files.h"
#include "opcua_p_openssl_hmac_sha.h"

/* Sizes the random buffer and with it the encoded serial number. It stays within the 20 bytes that
   RFC 5280 allows for one. */
#define OpcUa_P_OpenSSL_X509_SerialNumberLength 16

/* The first certificate of DER bytes (further bytes, such as the rest of a
 * chain, are left alone), or null. */
static X509* OpcUa_P_OpenSSL_X509_Parse(const OpcUa_ByteString* pCertificate)
{
    /* d2i_X509 advances this pointer to the end of the certificate it has read, so a local copy is
       passed and the caller's data pointer is left alone. */
    const unsigned char* pDer = pCertificate->Data;
    X509* pX509 = OpcUa_Null;

    if (pDer == OpcUa_Null || pCertificate->Length <= 0)
    {
        return OpcUa_Null;
    }
    pX509 = d2i_X509(OpcUa_Null, &pDer, (long)pCertificate->Length);
    if (pX509 == OpcUa_Null)
    {
        /* OpenSSL's error queue belongs to the thread. An entry left here could be taken for the
           failure of some later, unrelated call. */
        ERR_clear_error();
    }
    return pX509;
}

/* The given serial number, or 16 bytes from OpenSSL's generator: the top bit
 * clear keeps the number positive, the next one set keeps all 16 bytes in
 * its encoding. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_X509_SetSerialNumber(X509* pCertificate, OpcUa_Int32 iSerialNumber)
{
    OpcUa_Byte serial[OpcUa_P_OpenSSL_X509_SerialNumberLength];
    BIGNUM* pNumber = OpcUa_Null;
    OpcUa_Boolean bSet = OpcUa_False;

    /* Zero is the request for a random number, so it cannot itself be chosen as a serial number. */
    if (iSerialNumber != 0)
    {
        return ASN1_INTEGER_set(X509_get_serialNumber(pCertificate), iSerialNumber) == 1 ? OpcUa_Good : OpcUa_Bad;
    }
    if (OpcUa_IsBad(OpcUa_P_OpenSSL_SeedPRNG(OpcUa_Null)) || RAND_bytes(serial, (int)sizeof(serial)) != 1)
    {
        return OpcUa_Bad;
    }
    /* With these masks a first byte of 0xFF becomes 0x7F and 0x00 becomes 0x40. A set top bit
       would make DER put a zero byte in front, and a leading zero byte would be dropped, so either
       could change the encoded length. */
    serial[0] = (OpcUa_Byte)((serial[0] & 0x7F) | 0x40);
    pNumber = BN_bin2bn(serial, (int)sizeof(serial), OpcUa_Null);
    /* X509_get_serialNumber returns the certificate's own integer, which is overwritten in place.
       Nothing has to be set or freed afterwards except the BIGNUM. */
    bSet = pNumber != OpcUa_Null && BN_to_ASN1_INTEGER(pNumber, X509_get_serialNumber(pCertificate)) != OpcUa_Null;
    BN_free(pNumber);
    return bSet ? OpcUa_Good : OpcUa_Bad;
}

/* Values are taken as UTF-8: plain ASCII is unchanged by that, and names
 * beyond it are kept instead of being read as Latin-1. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_X509_Name_AddEntry(X509_NAME* pName, const OpcUa_Crypto_NameEntry* pEntry)
{
    if (pEntry->key == OpcUa_Null || pEntry->value == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The first -1 takes the value up to its terminating null, the second appends the entry after
       the existing ones, and the final 0 starts a new name component for it. "CN" followed by "O"
       therefore gives two components in that order. */
    return X509_NAME_add_entry_by_txt(pName, pEntry->key, MBSTRING_UTF8, (const unsigned char*)pEntry->value, -1, -1,
                                      0) == 1
               ? OpcUa_Good
               : OpcUa_Bad;
}

/* Turns one (name, value) pair into an extension through OpenSSL's configuration parser and
   appends it to the certificate. The context supplies the certificates and the key that some
   values refer to, for instance "subjectKeyIdentifier" = "hash". */
static OpcUa_StatusCode OpcUa_P_OpenSSL_X509_AddCustomExtension(X509* pCertificate,
                                                                const OpcUa_Crypto_Extension* pEntry,
                                                                X509V3_CTX* pContext)
{
    X509_EXTENSION* pExtension = OpcUa_Null;
    int iAdded = 0;

    if (pEntry->key == OpcUa_Null || pEntry->value == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* No configuration database is passed, so a value has to be complete in itself and cannot
       point to a section such as "@alt_names". */
    pExtension = X509V3_EXT_nconf(OpcUa_Null, pContext, pEntry->key, pEntry->value);
    if (pExtension == OpcUa_Null)
    {
        return OpcUa_Bad;
    }
    iAdded = X509_add_ext(pCertificate, pExtension, -1);
    /* X509_add_ext stores a copy, so this extension is freed whether or not adding it worked. */
    X509_EXTENSION_free(pExtension);
    return iAdded == 1 ? OpcUa_Good : OpcUa_Bad;
}

/* notBefore now, or validFrom when it lies ahead; notAfter validTo, both as
 * whole seconds from now. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_X509_SetValidity(X509* pCertificate,
                                                         OpcUa_DateTime validFrom,
                                                         OpcUa_DateTime validTo)
{
    /* The clock is read once. Both the offsets and the base time they are added to come from this
       one value, so the sums land on the requested times even if the clock moves on meanwhile. */
    OpcUa_DateTime now = OpcUa_P_DateTime_UtcNow();
    /* Shifts the tick count from the OPC UA epoch to the Unix epoch, then drops the fraction of a
       second. */
    time_t tNow = (time_t)((OpcUa_P_DateTime_ToUInt64(now) - OpcUa_P_DateTime_UnixEpoch) /
                           OpcUa_P_DateTime_TicksPerSecond);
    OpcUa_UInt32 uStart = 0;
    OpcUa_UInt32 uEnd = 0;
    /* Computed first, so that an end that has passed or lies too far ahead fails before the start
       is looked at. */
    OpcUa_StatusCode uStatus = OpcUa_P_GetDateTimeDiffInSeconds32(now, validTo, &uEnd);

    /* A validFrom that is not ahead leaves uStart at 0, which makes notBefore the present time.
       One that lies an hour ahead gives 3600. */
    if (OpcUa_IsGood(uStatus) && OpcUa_P_DateTime_Compare(&validFrom, &now) > 0)
    {
        uStatus = OpcUa_P_GetDateTimeDiffInSeconds32(now, validFrom, &uStart);
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* The zero is an offset in days; the whole distance is carried in seconds. */
    if (X509_time_adj_ex(X509_getm_notBefore(pCertificate), 0, (long)uStart, &tNow) == OpcUa_Null ||
        X509_time_adj_ex(X509_getm_notAfter(pCertificate), 0, (long)uEnd, &tNow) == OpcUa_Null)
    {
        return OpcUa_Bad;
    }
    return OpcUa_Good;
}

/* The subject name from the entries, and the issuer name: the issuer
 * certificate's subject, or the subject itself. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_X509_SetNames(X509* pCertificate,
                                                      const OpcUa_Crypto_NameEntry* pNameEntries,
                                                      OpcUa_UInt32 uNameEntryCount,
                                                      X509* pIssuerCertificate)
{
    X509_NAME* pName = X509_NAME_new();
    OpcUa_StatusCode uStatus = pName != OpcUa_Null ? OpcUa_Good : OpcUa_Bad;
    OpcUa_UInt32 uIndex = 0;

    /* Stops at the first entry that fails and keeps its status. With no entries the loop does not
       run and the subject is an empty name. */
    for (uIndex = 0; OpcUa_IsGood(uStatus) && uIndex < uNameEntryCount; ++uIndex)
    {
        uStatus = OpcUa_P_OpenSSL_X509_Name_AddEntry(pName, &pNameEntries[uIndex]);
    }
    if (OpcUa_IsGood(uStatus) &&
        (X509_set_subject_name(pCertificate, pName) != 1 ||
         X509_set_issuer_name(pCertificate, pIssuerCertificate != OpcUa_Null
                                                ? X509_get_subject_name(pIssuerCertificate)
                                                : pName) != 1))
    {
        uStatus = OpcUa_Bad;
    }
    /* Both setters copy the name, so the local one is freed on success as well. For a self-signed
       certificate the same name has been copied twice. */
    X509_NAME_free(pName);
    return uStatus;
}

/* The extension context names the issuer and its key, so that
 * authorityKeyIdentifier finds them. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_X509_AddExtensions(X509* pCertificate,
                                                           const OpcUa_Crypto_Extension* pExtensions,
                                                           OpcUa_UInt32 uExtensionCount,
                                                           X509* pIssuerCertificate,
                                                           EVP_PKEY* pIssuerKey)
{
    /* Lives on the stack for this call only and merely points to the certificates and the key; it
       owns none of them. */
    X509V3_CTX context;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_UInt32 uIndex = 0;

    /* Without an issuer certificate the new certificate stands in as its own issuer. The final 0
       selects the normal mode, in which extension values are really built from the context. */
    X509V3_set_ctx(&context, pIssuerCertificate != OpcUa_Null ? pIssuerCertificate : pCertificate, pCertificate,
                   OpcUa_Null, OpcUa_Null, 0);
    /* Has to follow X509V3_set_ctx, which resets the issuer key in the context. */
    if (X509V3_set_issuer_pkey(&context, pIssuerKey) != 1)
    {
        return OpcUa_Bad;
    }
    for (uIndex = 0; OpcUa_IsGood(uStatus) && uIndex < uExtensionCount; ++uIndex)
    {
        uStatus = OpcUa_P_OpenSSL_X509_AddCustomExtension(pCertificate, &pExtensions[uIndex], &context);
    }
    return uStatus;
}

/* Parses both keys and checks that the private key is the issuer's: the
 * subject's own for a self-signed certificate, else the issuer
 * certificate's. A certificate signed with another key would verify nowhere. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_X509_ParseKeys(const OpcUa_Key* pSubjectPublicKey,
                                                       const OpcUa_Key* pIssuerPrivateKey,
                                                       X509* pIssuerCertificate,
                                                       EVP_PKEY** ppSubjectKey,
                                                       EVP_PKEY** ppIssuerKey)
{
    /* Local copies again, since the d2i functions advance the pointers they are given. */
    const unsigned char* pPublicDer = pSubjectPublicKey->Key.Data;
    const unsigned char* pPrivateDer = pIssuerPrivateKey->Key.Data;

    *ppSubjectKey = pSubjectPublicKey->Key.Length > 0
                        ? d2i_PublicKey(EVP_PKEY_RSA, OpcUa_Null, &pPublicDer, (long)pSubjectPublicKey->Key.Length)
                        : OpcUa_Null;
    *ppIssuerKey = pIssuerPrivateKey->Key.Length > 0
                       ? d2i_PrivateKey(EVP_PKEY_RSA, OpcUa_Null, &pPrivateDer, (long)pIssuerPrivateKey->Key.Length)
                       : OpcUa_Null;
    /* One of the two keys may have been parsed even so. It stays in its output for the caller to
       free, and the same holds for the mismatch below. */
    if (*ppSubjectKey == OpcUa_Null || *ppIssuerKey == OpcUa_Null)
    {
        return OpcUa_Bad;
    }
    /* Both comparisons look at the public parts of the keys. Other results than 1 include negative
       ones for keys that cannot be compared, so the test is against 1 and not for zero. */
    if (pIssuerCertificate != OpcUa_Null ? X509_check_private_key(pIssuerCertificate, *ppIssuerKey) != 1
                                         : EVP_PKEY_eq(*ppSubjectKey, *ppIssuerKey) != 1)
    {
        return OpcUa_BadInvalidArgument;
    }
    return OpcUa_Good;
}

/* Carries out the whole creation for both slot functions. The order matters: the public key and
   the names have to be in place before the extensions, because key identifiers are computed from
   what the certificate already holds, and the signature comes after everything it covers. The
   first failing step decides the returned status, and the steps after it are skipped. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_X509_Create(OpcUa_Boolean bSha256Allowed,
                                                    OpcUa_CryptoProvider* pProvider,
                                                    OpcUa_Int32 iSerialNumber,
                                                    OpcUa_DateTime validFrom,
                                                    OpcUa_DateTime validTo,
                                                    const OpcUa_Crypto_NameEntry* pNameEntries,
                                                    OpcUa_UInt32 uNameEntryCount,
                                                    const OpcUa_Key* pSubjectPublicKey,
                                                    const OpcUa_Crypto_Extension* pExtensions,
                                                    OpcUa_UInt32 uExtensionCount,
                                                    OpcUa_UInt32 uSignatureAlgorithm,
                                                    OpcUa_Void* pIssuerCertificate,
                                                    const OpcUa_Key* pIssuerPrivateKey,
                                                    OpcUa_Void** ppCertificate)
{
    /* Borrowed from the caller as an untyped pointer to an X509. It is read for its name and key
       and is not freed here. */
    X509* pIssuer = pIssuerCertificate;
    X509* pCertificate = OpcUa_Null;
    EVP_PKEY* pSubjectKey = OpcUa_Null;
    EVP_PKEY* pIssuerKey = OpcUa_Null;
    const EVP_MD* pDigest = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Checked apart from the other arguments, so that the output can be nulled before any of them
       is refused. */
    if (ppCertificate == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppCertificate = OpcUa_Null;
    /* The two lists must not be null even when their counts are 0; a caller without extensions
       still passes a valid pointer. */
    if (pProvider == OpcUa_Null || pNameEntries == OpcUa_Null || pExtensions == OpcUa_Null ||
        pSubjectPublicKey == OpcUa_Null || pIssuerPrivateKey == OpcUa_Null ||
        pSubjectPublicKey->Type != OpcUa_Crypto_KeyType_Rsa_Public ||
        pIssuerPrivateKey->Type != OpcUa_Crypto_KeyType_Rsa_Private || pSubjectPublicKey->Key.Data == OpcUa_Null ||
        pIssuerPrivateKey->Key.Data == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }

    /* The keys are matched before a certificate object exists, so a wrong pair costs nothing more
       than parsing. */
    uStatus = OpcUa_P_OpenSSL_X509_ParseKeys(pSubjectPublicKey, pIssuerPrivateKey, pIssuer, &pSubjectKey, &pIssuerKey);
    if (OpcUa_IsGood(uStatus))
    {
        pCertificate = X509_new();
        /* X509_set_pubkey takes its own hold on the key, which is why pSubjectKey can be freed
           below while the certificate lives on. */
        uStatus = pCertificate != OpcUa_Null && X509_set_version(pCertificate, X509_VERSION_3) == 1 &&
                          X509_set_pubkey(pCertificate, pSubjectKey) == 1
                      ? OpcUa_Good
                      : OpcUa_Bad;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_OpenSSL_X509_SetSerialNumber(pCertificate, iSerialNumber);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_OpenSSL_X509_SetNames(pCertificate, pNameEntries, uNameEntryCount, pIssuer);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_OpenSSL_X509_SetValidity(pCertificate, validFrom, validTo);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_OpenSSL_X509_AddExtensions(pCertificate, pExtensions, uExtensionCount, pIssuer, pIssuerKey);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The algorithm is judged only after the other fields are set, so a bad name or validity
           is reported ahead of an unsupported algorithm. The value 256 without bSha256Allowed ends
           in the last branch, like an unknown value. */
        if (uSignatureAlgorithm == OpcUa_Crypto_SignatureAlgorithm_Sha1)
        {
            pDigest = EVP_sha1();
        }
        else if (uSignatureAlgorithm == OpcUa_Crypto_SignatureAlgorithm_Sha256 && bSha256Allowed)
        {
            pDigest = EVP_sha256();
        }
        else
        {
            uStatus = OpcUa_BadNotSupported;
        }
    }
    /* The signature is checked once made: a certificate that does not verify
     * is never handed out. */
    if (OpcUa_IsGood(uStatus) &&
        (X509_sign(pCertificate, pIssuerKey, pDigest) <= 0 || X509_verify(pCertificate, pIssuerKey) != 1))
    {
        /* Reached when signing returned no signature size or when the check with the issuer's key
           did not return exactly 1. */
        uStatus = OpcUa_Bad;
    }

    /* Reached on every path after the argument checks. Keys that were never parsed are null here,
       which EVP_PKEY_free ignores. */
    EVP_PKEY_free(pSubjectKey);
    EVP_PKEY_free(pIssuerKey);
    ERR_clear_error();
    if (OpcUa_IsBad(uStatus))
    {
        /* The certificate may be half built, or null if the keys already failed; X509_free takes
           both. */
        X509_free(pCertificate);
        return uStatus;
    }
    *ppCertificate = pCertificate;
    return OpcUa_Good;
}

/* The two slot functions differ only in the digests they allow. */
#define OPCUA_P_OPENSSL_X509_CREATE(xName, xSha256Allowed)                                                         \
    OpcUa_StatusCode xName(OpcUa_CryptoProvider* pProvider, OpcUa_Int32 iSerialNumber, OpcUa_DateTime validFrom,   \
                           OpcUa_DateTime validTo, const OpcUa_Crypto_NameEntry* pNameEntries,                     \
                           OpcUa_UInt32 uNameEntryCount, const OpcUa_Key* pSubjectPublicKey,                       \
                           const OpcUa_Crypto_Extension* pExtensions, OpcUa_UInt32 uExtensionCount,                \
                           OpcUa_UInt32 uSignatureAlgorithm, OpcUa_Void* pIssuerCertificate,                       \
                           const OpcUa_Key* pIssuerPrivateKey, OpcUa_Void** ppCertificate)                         \
    {                                                                                                              \
        return OpcUa_P_OpenSSL_X509_Create(xSha256Allowed, pProvider, iSerialNumber, validFrom, validTo,           \
                                           pNameEntries, uNameEntryCount, pSubjectPublicKey, pExtensions,          \
                                           uExtensionCount, uSignatureAlgorithm, pIssuerCertificate,               \
                                           pIssuerPrivateKey, ppCertificate);                                      \
    }
/* With OpcUa_False a request for SHA-256 ends in BadNotSupported, while the second function
   accepts it. SHA-1 is accepted by both. */
OPCUA_P_OPENSSL_X509_CREATE(OpcUa_P_OpenSSL_X509_SelfSigned_Custom_Create, OpcUa_False)
OPCUA_P_OPENSSL_X509_CREATE(OpcUa_P_OpenSSL_X509_SelfSigned_Custom_Create_Sha256, OpcUa_True)

OpcUa_StatusCode OpcUa_P_OpenSSL_X509_GetPublicKey(OpcUa_CryptoProvider* pProvider,
                                                   const OpcUa_ByteString* pCertificate,
                                                   const OpcUa_CharA* szPassword,
                                                   OpcUa_Key* pPublicKey)
{
    X509* pX509 = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)szPassword;
    if (pProvider == OpcUa_Null || pCertificate == OpcUa_Null || pCertificate->Data == OpcUa_Null ||
        pPublicKey == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* When the bytes hold a chain, the key comes from its first certificate. */
    pX509 = OpcUa_P_OpenSSL_X509_Parse(pCertificate);
    /* X509_get0_pubkey lends the certificate's own key. It is not freed separately, and it has to
       be encoded before X509_free below. */
    if (pX509 == OpcUa_Null || X509_get0_pubkey(pX509) == OpcUa_Null)
    {
        uStatus = OpcUa_BadInvalidArgument;
    }
    else
    {
        uStatus = OpcUa_P_OpenSSL_RSA_EncodeKey(X509_get0_pubkey(pX509), OpcUa_False, pPublicKey);
    }
    X509_free(pX509);
    ERR_clear_error();
    return uStatus;
}

/* Reads the key from the file on each call, so a caller that first asks for the length has the
   file opened and decrypted twice. The null argument in place of a certificate output tells that
   only the key is wanted. */
OpcUa_StatusCode OpcUa_P_OpenSSL_X509_GetPrivateKey(OpcUa_CryptoProvider* pProvider,
                                                    const OpcUa_CharA* szPkcs12Path,
                                                    const OpcUa_CharA* szPassword,
                                                    OpcUa_Key* pPrivateKey)
{
    EVP_PKEY* pKey = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pProvider == OpcUa_Null || szPkcs12Path == OpcUa_Null || pPrivateKey == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_P_OpenSSL_ReadFile(szPkcs12Path, OpcUa_Crypto_Encoding_PKCS12, szPassword, OpcUa_Null, &pKey);
    /* Narrows the reader's separate status for a broken or unopened PKCS #12 structure to the
       plain Bad that this slot reports; other statuses pass through unchanged. */
    if (uStatus == OpcUa_BadEncodingError)
    {
        uStatus = OpcUa_Bad;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_OpenSSL_RSA_EncodeKey(pKey, OpcUa_True, pPrivateKey);
    }
    EVP_PKEY_free(pKey);
    return uStatus;
}

OpcUa_StatusCode OpcUa_P_OpenSSL_X509_GetSignature(OpcUa_CryptoProvider* pProvider,
                                                   const OpcUa_ByteString* pCertificate,
                                                   OpcUa_Signature* pSignature)
{
    X509* pX509 = OpcUa_Null;
    const ASN1_BIT_STRING* pBits = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    int iLength = 0;
    int iAlgorithm = NID_undef;

    if (pProvider == OpcUa_Null || pCertificate == OpcUa_Null || pSignature == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Null or empty certificate data is caught by the parser, and therefore gives Bad and not
       BadInvalidArgument. */
    pX509 = OpcUa_P_OpenSSL_X509_Parse(pCertificate);
    if (pX509 == OpcUa_Null)
    {
        return OpcUa_Bad;
    }
    /* pBits points into pX509, so the bytes have to be copied out before the certificate is freed. */
    X509_get0_signature(&pBits, OpcUa_Null, pX509);
    iLength = pBits != OpcUa_Null ? ASN1_STRING_length(pBits) : 0;
    iAlgorithm = X509_get_signature_nid(pX509);
    /* A length query leaves the algorithm untouched and succeeds even when the algorithm is
       unknown. A certificate signed with a 2048-bit RSA key reports 256 here, and a later call
       with room for only 128 bytes is refused. */
    if (pSignature->Signature.Data == OpcUa_Null)
    {
        pSignature->Signature.Length = iLength;
    }
    else if (pSignature->Signature.Length < iLength)
    {
        uStatus = OpcUa_BadInvalidArgument;
    }
    else if (iAlgorithm == NID_undef)
    {
        uStatus = OpcUa_Bad;
    }
    else
    {
        memcpy(pSignature->Signature.Data, ASN1_STRING_get0_data(pBits), (size_t)iLength);
        /* Replaces the room with the size really written, which may be smaller. */
        pSignature->Signature.Length = iLength;
        pSignature->Algorithm = iAlgorithm;
    }
    X509_free(pX509);
    return uStatus;
}

/* Hashes the bytes without parsing them. If they hold a whole chain, the digest covers all of it
   and differs from that of the first certificate alone. */
OpcUa_StatusCode OpcUa_P_OpenSSL_X509_GetCertificateThumbprint(OpcUa_CryptoProvider* pProvider,
                                                               const OpcUa_ByteString* pCertificate,
                                                               OpcUa_ByteString* pThumbprint)
{
    if (pProvider == OpcUa_Null || pCertificate == OpcUa_Null || pCertificate->Data == OpcUa_Null ||
        pCertificate->Length <= 0 || pThumbprint == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The length is fixed by the digest, so a query needs no look at the certificate's contents. */
    if (pThumbprint->Data == OpcUa_Null)
    {
        pThumbprint->Length = OpcUa_P_OpenSSL_Sha1Length;
        return OpcUa_Good;
    }
    if (pThumbprint->Length < OpcUa_P_OpenSSL_Sha1Length)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Cuts a larger room down to the digest size: 32 on entry becomes 20. */
    pThumbprint->Length = OpcUa_P_OpenSSL_Sha1Length;
    return OpcUa_P_OpenSSL_SHA1_Generate(pProvider, pCertificate->Data, pCertificate->Length, pThumbprint->Data);
}

OpcUa_StatusCode OpcUa_P_OpenSSL_X509_SaveToFile(OpcUa_Void* pIgnored,
                                                 const OpcUa_CharA* szPath,
                                                 const OpcUa_Void* pCertificate)
{
    BIO* pFile = OpcUa_Null;
    OpcUa_Boolean bWritten = OpcUa_False;

    (void)pIgnored;
    if (pCertificate == OpcUa_Null || szPath == OpcUa_Null || szPath[0] == '\0')
    {
        return OpcUa_BadInvalidArgument;
    }
    pFile = OpcUa_P_OpenSSL_NewFileBio(szPath, OpcUa_True);
    if (pFile != OpcUa_Null)
    {
        /* Flushing brings write errors of buffered data to light here, while they can still change
           the result. */
        bWritten = i2d_X509_bio(pFile, pCertificate) == 1 && BIO_flush(pFile) == 1;
        /* BIO_free stands first so that it runs even after a failed write; the other way round,
           the short circuit would skip it and leak the BIO. Its own result counts too, since
           closing is the last step. */
        bWritten = BIO_free(pFile) == 1 && bWritten;
    }
    ERR_clear_error();
    return bWritten ? OpcUa_Good : OpcUa_Bad;
}

OpcUa_StatusCode OpcUa_P_OpenSSL_X509_LoadFromFile(const OpcUa_CharA* szPath,
                                                   OpcUa_Int32 iFileFormat,
                                                   const OpcUa_CharA* szPassword,
                                                   OpcUa_ByteString* pCertificate)
{
    X509* pX509 = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pCertificate == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Set before reading, so that the caller finds a null byte string after any failure further
       down. */
    pCertificate->Length = -1;
    pCertificate->Data = OpcUa_Null;
    uStatus = OpcUa_P_OpenSSL_ReadFile(szPath, iFileFormat, szPassword, &pX509, OpcUa_Null);
    /* A PKCS #12 file that does not open is reported as Bad, like other files that yield no
       certificate. */
    if (uStatus == OpcUa_BadEncodingError)
    {
        uStatus = OpcUa_Bad;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_OpenSSL_X509_Encode(pX509, pCertificate);
    }
    /* The encoded bytes are a separate allocation, so the object is no longer needed. It is null
       if reading failed, which X509_free ignores. */
    X509_free(pX509);
    return uStatus;
}

/* Encodes in two passes: i2d_X509 without an output only returns the size, then it writes into a
   buffer of exactly that size. The buffer comes from the caller allocator and passes to the caller
   on Good. */
OpcUa_StatusCode OpcUa_P_OpenSSL_X509_Encode(const OpcUa_Void* pCertificate, OpcUa_ByteString* pDer)
{
    unsigned char* pOut = OpcUa_Null;
    int iLength = 0;

    if (pCertificate == OpcUa_Null || pDer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pDer->Length = -1;
    pDer->Data = OpcUa_Null;
    iLength = i2d_X509(pCertificate, OpcUa_Null);
    if (iLength <= 0)
    {
        ERR_clear_error();
        return OpcUa_Bad;
    }
    pDer->Data = OpcUa_P_Memory_CallerAlloc((OpcUa_Size)iLength);
    if (pDer->Data == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* i2d_X509 moves this pointer past the written bytes. Passing pDer->Data itself would lose the
       start of the buffer, which the caller needs for reading and freeing. */
    pOut = pDer->Data;
    /* A second pass that reports another size means the buffer does not hold the expected
       encoding, so it is given back and the output nulled. */
    if (i2d_X509(pCertificate, &pOut) != iLength)
    {
        ERR_clear_error();
        OpcUa_P_Memory_CallerFree(pDer->Data);
        pDer->Data = OpcUa_Null;
        return OpcUa_Bad;
    }
    /* Set only now, so the length remains -1 on the failure paths above. */
    pDer->Length = iLength;
    return OpcUa_Good;
}

OpcUa_Void OpcUa_P_OpenSSL_X509_Free(OpcUa_Void** ppCertificate)
{
    if (ppCertificate != OpcUa_Null)
    {
        /* Because the caller's pointer is nulled afterwards, a second call with the same variable
           passes null to X509_free, which does nothing. */
        X509_free(*ppCertificate);
        *ppCertificate = OpcUa_Null;
    }
}
