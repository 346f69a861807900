/*
 * Loads a certificate store from configured folders and validates, saves, loads and splits DER
 * certificates. Opening reads the folders once into an OpenSSL store, a list of SHA-1 thumbprints
 * and a separate list of issuer certificates; the handle must be closed to free them. Validation
 * has two stages: OpenSSL builds and verifies a chain from the peer's certificates and the
 * issuers, then the chain must contain a certificate whose thumbprint is listed. The folder walk
 * stops at the first bad file and a failed step discards the whole store, so a handle never stands
 * for a partly loaded configuration.
 */
#include "opcua_p_openssl_pki.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "opcua_p_memory.h"
#include "opcua_p_openssl_files.h"
#include "opcua_p_openssl_hmac_sha.h"
#include "opcua_p_openssl_x509.h"
#include "opcua_trace.h"

/* The largest size still accepted; the reader asks for one byte more to notice anything beyond it. */
#define OpcUa_P_OpenSSL_PKI_MaxCertificateFileSize 65535
/* Slots added whenever the thumbprint array is full: capacity goes 0, 10, 20 and so on. */
#define OpcUa_P_OpenSSL_PKI_ThumbprintGrowth 10u

/* A fixed 20-byte array, so the trust list is one contiguous block and an index leads straight to
   a digest. */
typedef OpcUa_Byte OpcUa_P_OpenSSL_Thumbprint[OpcUa_P_OpenSSL_Sha1Length];

/* The handle OpenCertificateStore hands out. */
typedef struct _OpcUa_P_OpenSSL_CertificateStore
{
    /* The trusted certificates (and, when configured, the system's): the
     * only anchors a chain may end in. */
    X509_STORE* pStore;
    /* SHA-1 digests of the trusted directory's certificates; a verified
     * chain must contain one of them. */
    OpcUa_P_OpenSSL_Thumbprint* pTrustedThumbprints;
    /* Slots in use, as against the slots allocated in uTrustedCapacity; only those below this
       count hold a finished digest. */
    OpcUa_UInt32 uTrustedCount;
    OpcUa_UInt32 uTrustedCapacity;
    /* The issuer directory's certificates: material for chains, never
     * anchors. */
    STACK_OF(X509) * pIssuers;
} OpcUa_P_OpenSSL_CertificateStore;

/* The four directories of a configuration, copied and trimmed; empty when
 * not configured. */
typedef struct _OpcUa_P_OpenSSL_StorePaths
{
    /* The one folder that must be configured; the other three are skipped when their text is
       empty. */
    OpcUa_CharA szTrusted[OpcUa_P_OpenSSL_PKI_PathSize];
    OpcUa_CharA szRevoked[OpcUa_P_OpenSSL_PKI_PathSize];
    OpcUa_CharA szIssuers[OpcUa_P_OpenSSL_PKI_PathSize];
    OpcUa_CharA szRevokedIssuers[OpcUa_P_OpenSSL_PKI_PathSize];
} OpcUa_P_OpenSSL_StorePaths;

/* What the files of a store folder hold. */
typedef enum _OpcUa_P_OpenSSL_PKI_FileKind
{
    /* The kind decides both which file extension is looked for and where the content goes. */
    OpcUa_P_OpenSSL_PKI_TrustedCertificate,
    OpcUa_P_OpenSSL_PKI_IssuerCertificate,
    OpcUa_P_OpenSSL_PKI_RevocationList
} OpcUa_P_OpenSSL_PKI_FileKind;

/* The 2 in the size check is for the slash and the terminating zero: "/pki" and "a.der" need 4 + 5
   + 2 = 11 bytes. A path that does not fit is refused, never cut short. */
OpcUa_StatusCode OpcUa_P_OpenSSL_BuildFullPath(const OpcUa_CharA* szDirectory,
                                               const OpcUa_CharA* szFileName,
                                               OpcUa_Size nSize,
                                               OpcUa_CharA* szPath)
{
    if (szDirectory == OpcUa_Null || szFileName == OpcUa_Null || szPath == OpcUa_Null ||
        nSize < strlen(szDirectory) + strlen(szFileName) + 2)
    {
        return OpcUa_BadInvalidArgument;
    }
    snprintf(szPath, nSize, "%s/%s", szDirectory, szFileName);
    return OpcUa_Good;
}

/* A null directory becomes an empty text and is no error, which is how optional folders are marked
   as not configured. A path that is too long fails and leaves the buffer empty. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_PKI_CopyDirectory(const OpcUa_CharA* szDirectory, OpcUa_CharA* szBuffer)
{
    OpcUa_Size nLength = 0;

    szBuffer[0] = '\0';
    if (szDirectory == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    nLength = strlen(szDirectory);
    if (nLength > OpcUa_P_OpenSSL_PKI_MaxDirectoryLength)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "Certificate store file path length is too long: %d!\n", (int)nLength);
        return OpcUa_Bad;
    }
    memcpy(szBuffer, szDirectory, nLength + 1);
    /* Removes trailing backslashes only. The length test in front keeps a text made up entirely of
       them from running below index 0; it ends up empty. */
    while (nLength > 0 && szBuffer[nLength - 1] == '\\')
    {
        szBuffer[--nLength] = '\0';
    }
    return OpcUa_Good;
}

/* Leaves out "." and ".." along with hidden files. */
static int OpcUa_P_OpenSSL_PKI_IsVisible(const struct dirent* pEntry)
{
    return pEntry->d_name[0] != '.';
}

/* Byte order, whatever the locale. */
static int OpcUa_P_OpenSSL_PKI_CompareNames(const struct dirent** ppA, const struct dirent** ppB)
{
    /* The fixed order makes the walk repeatable: with several bad files it is the same one that
       ends it each time. */
    return strcmp((*ppA)->d_name, (*ppB)->d_name);
}

/* The extension is what follows the last dot. */
static OpcUa_Boolean OpcUa_P_OpenSSL_PKI_HasExtension(const OpcUa_CharA* szName, const OpcUa_CharA* szExtension)
{
    /* Letter case does not matter, so "ca.DER" counts as "der", while "ca.der.bak" and a name
       without a dot do not. */
    const OpcUa_CharA* szDot = strrchr(szName, '.');
    return szDot != OpcUa_Null && strcasecmp(szDot + 1, szExtension) == 0;
}

/* A certificate file: at most 65535 bytes of DER. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_PKI_ReadCertificateFile(const OpcUa_CharA* szPath, X509** ppCertificate)
{
    FILE* pFile = OpcUa_P_OpenSSL_OpenRegularFile(szPath, OpcUa_False);
    OpcUa_Byte* pBuffer = OpcUa_Null;
    const unsigned char* pDer = OpcUa_Null;
    size_t nRead = 0;
    OpcUa_Boolean bReadError = OpcUa_False;

    *ppCertificate = OpcUa_Null;
    if (pFile == OpcUa_Null)
    {
        /* A file that cannot be opened, cannot be read or is too large gives this status; bytes
           that are no certificate give Bad further down. */
        return OpcUa_BadDecodingError;
    }
    /* One byte more than allowed tells a file that is too large. */
    pBuffer = OpcUa_P_Memory_Alloc(OpcUa_P_OpenSSL_PKI_MaxCertificateFileSize + 1);
    if (pBuffer == OpcUa_Null)
    {
        fclose(pFile);
        return OpcUa_BadOutOfMemory;
    }
    /* A file of 65535 bytes passes. A larger one yields 65536 bytes here and is refused below,
       without its full size having to be known. */
    nRead = fread(pBuffer, 1, OpcUa_P_OpenSSL_PKI_MaxCertificateFileSize + 1, pFile);
    /* Has to be asked before fclose, after which the stream may no longer be used. */
    bReadError = ferror(pFile) != 0;
    fclose(pFile);
    if (bReadError || nRead > OpcUa_P_OpenSSL_PKI_MaxCertificateFileSize)
    {
        OpcUa_P_Memory_Free(pBuffer);
        return OpcUa_BadDecodingError;
    }
    /* d2i_X509 moves the pointer it is given, so a second one is passed and pBuffer still holds
       the address to free. The certificate does not depend on the buffer afterwards. */
    pDer = pBuffer;
    *ppCertificate = d2i_X509(OpcUa_Null, &pDer, (long)nRead);
    OpcUa_P_Memory_Free(pBuffer);
    if (*ppCertificate == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "No DER certificate in %s!\n", szPath);
        return OpcUa_Bad;
    }
    return OpcUa_Good;
}

/* Appends the certificate's SHA-1 digest to the trust list that OpcUa_P_OpenSSL_PKI_CheckTrustList
   consults later. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_PKI_AddThumbprint(OpcUa_P_OpenSSL_CertificateStore* pStore, X509* pCertificate)
{
    OpcUa_P_OpenSSL_Thumbprint* pGrown = OpcUa_Null;
    unsigned int uLength = 0;

    /* Also true for a new store, where both are 0: the first certificate makes room for 10
       digests, or 200 bytes, and the eleventh raises that to 20. */
    if (pStore->uTrustedCount == pStore->uTrustedCapacity)
    {
        pGrown = OpcUa_P_Memory_ReAlloc(pStore->pTrustedThumbprints,
                                        (pStore->uTrustedCapacity + OpcUa_P_OpenSSL_PKI_ThumbprintGrowth) *
                                            sizeof(OpcUa_P_OpenSSL_Thumbprint));
        /* The old array is still held by the store at this point, so closing the store frees it. */
        if (pGrown == OpcUa_Null)
        {
            return OpcUa_BadOutOfMemory;
        }
        pStore->pTrustedThumbprints = pGrown;
        pStore->uTrustedCapacity += OpcUa_P_OpenSSL_PKI_ThumbprintGrowth;
    }
    /* The digest goes directly into the first unused slot. The count is raised only after success,
       so a failed digest is never compared against. */
    if (X509_digest(pCertificate, EVP_sha1(), pStore->pTrustedThumbprints[pStore->uTrustedCount], &uLength) != 1 ||
        uLength != OpcUa_P_OpenSSL_Sha1Length)
    {
        return OpcUa_BadEncodingError;
    }
    ++pStore->uTrustedCount;
    return OpcUa_Good;
}

/* Takes one file into the store: a trusted certificate into OpenSSL's store
 * and the trust list, an issuer certificate aside, a revocation list through
 * the file lookup. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_PKI_AddFile(const OpcUa_CharA* szPath,
                                                    OpcUa_P_OpenSSL_PKI_FileKind eKind,
                                                    OpcUa_P_OpenSSL_CertificateStore* pStore,
                                                    X509_LOOKUP* pLookup)
{
    X509* pCertificate = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (eKind == OpcUa_P_OpenSSL_PKI_RevocationList)
    {
        /* The result is the number of lists loaded, so 0 is a failure as well. The lookup belongs
           to the store, and the lists end up there. */
        if (X509_load_crl_file(pLookup, szPath, X509_FILETYPE_ASN1) <= 0)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "unexpected error X509_load_crl_file! %s\n", szPath);
            return OpcUa_Bad;
        }
        return OpcUa_Good;
    }
    uStatus = OpcUa_P_OpenSSL_PKI_ReadCertificateFile(szPath, &pCertificate);
    if (OpcUa_IsGood(uStatus) && eKind == OpcUa_P_OpenSSL_PKI_TrustedCertificate)
    {
        /* The same certificate twice is no error. */
        uStatus = X509_STORE_add_cert(pStore->pStore, pCertificate) == 1
                      ? OpcUa_P_OpenSSL_PKI_AddThumbprint(pStore, pCertificate)
                      : OpcUa_Bad;
    }
    else if (OpcUa_IsGood(uStatus))
    {
        /* The issuer list takes the certificate over. */
        if (sk_X509_push(pStore->pIssuers, pCertificate) > 0)
        {
            pCertificate = OpcUa_Null;
        }
        else
        {
            uStatus = OpcUa_BadOutOfMemory;
        }
    }
    /* OpenSSL's store keeps its own reference, so this one is released. The pointer is null if
       reading failed or the issuer list took the certificate, and X509_free accepts that. */
    X509_free(pCertificate);
    return uStatus;
}

/* Takes every regular, visible file of the folder with the kind's extension
 * ("der" or "crl"), in order; the first failure ends the walk. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_PKI_AddFolder(const OpcUa_CharA* szDirectory,
                                                      OpcUa_P_OpenSSL_PKI_FileKind eKind,
                                                      OpcUa_P_OpenSSL_CertificateStore* pStore,
                                                      X509_LOOKUP* pLookup)
{
    const OpcUa_CharA* szExtension = eKind == OpcUa_P_OpenSSL_PKI_RevocationList ? "crl" : "der";
    struct dirent** ppEntries = OpcUa_Null;
    OpcUa_CharA szPath[OpcUa_P_OpenSSL_PKI_PathSize];
    OpcUa_StatusCode uStatus = OpcUa_Good;
    struct stat fileStatus;
    int iCount = scandir(szDirectory, &ppEntries, OpcUa_P_OpenSSL_PKI_IsVisible, OpcUa_P_OpenSSL_PKI_CompareNames);
    int i = 0;

    /* An unreadable or missing folder is an error, whereas a folder without matching files is not. */
    if (iCount < 0)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "Cannot read the certificate store directory %s!\n", szDirectory);
        return OpcUa_Bad;
    }
    /* After a failure the loop still runs to its end, because scandir allocated each entry
       separately and they all have to be freed. */
    for (i = 0; i < iCount; ++i)
    {
        if (OpcUa_IsGood(uStatus) && OpcUa_P_OpenSSL_PKI_HasExtension(ppEntries[i]->d_name, szExtension))
        {
            uStatus = OpcUa_P_OpenSSL_BuildFullPath(szDirectory, ppEntries[i]->d_name, sizeof(szPath), szPath);
            /* stat follows symbolic links, so a link to a regular file is taken. A folder named
               like a certificate, or a link that leads nowhere, is skipped without an error. */
            if (OpcUa_IsGood(uStatus) && stat(szPath, &fileStatus) == 0 && S_ISREG(fileStatus.st_mode))
            {
                uStatus = OpcUa_P_OpenSSL_PKI_AddFile(szPath, eKind, pStore, pLookup);
            }
        }
        free(ppEntries[i]);
    }
    free(ppEntries);
    return uStatus;
}

/* Every failed check is traced and fails the validation. */
static int OpcUa_P_OpenSSL_CertificateStore_Verify_Callback(int iOk, X509_STORE_CTX* pContext)
{
    OpcUa_CharA szName[256];
    X509* pCurrent = OpcUa_Null;
    int iError = 0;

    /* OpenSSL calls this for passed checks too; those go through unchanged. */
    if (iOk)
    {
        return iOk;
    }
    iError = X509_STORE_CTX_get_error(pContext);
    pCurrent = X509_STORE_CTX_get_current_cert(pContext);
    szName[0] = '\0';
    /* Not every error concerns a certificate at hand; the name then stays empty in the trace. */
    if (pCurrent != OpcUa_Null)
    {
        X509_NAME_oneline(X509_get_subject_name(pCurrent), szName, (int)sizeof(szName));
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "\nverify error:\n\tnum=%d:%s\n\tdepth=%d\n\t%s\n", iError,
                X509_verify_cert_error_string(iError), X509_STORE_CTX_get_error_depth(pContext), szName);
    /* Here the missing certificate is the useful information, so the name of the issuer that was
       not found is traced too. */
    if (iError == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT && pCurrent != OpcUa_Null)
    {
        X509_NAME_oneline(X509_get_issuer_name(pCurrent), szName, (int)sizeof(szName));
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "\tissuer=%s\n", szName);
    }
    /* Zero ends the verification at this error. The context keeps its code, from which
       OpcUa_P_OpenSSL_PKI_ValidateCertificate derives the status. */
    return 0;
}

/* Also cleans up after a failed open, so it handles a null handle and a store that is only partly
   filled. The caller's handle is set to null, so closing it again does nothing and returns Good. */
OpcUa_StatusCode OpcUa_P_OpenSSL_PKI_CloseCertificateStore(OpcUa_PKIProvider* pProvider, OpcUa_Void** ppCertificateStore)
{
    OpcUa_P_OpenSSL_CertificateStore* pStore = OpcUa_Null;

    (void)pProvider;
    if (ppCertificateStore == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pStore = *ppCertificateStore;
    if (pStore != OpcUa_Null)
    {
        X509_STORE_free(pStore->pStore);
        /* The issuer list owns its certificates, so they are freed together with the stack. */
        sk_X509_pop_free(pStore->pIssuers, X509_free);
        OpcUa_P_Memory_Free(pStore->pTrustedThumbprints);
        OpcUa_P_Memory_Free(pStore);
    }
    *ppCertificateStore = OpcUa_Null;
    return OpcUa_Good;
}

/* Fills a new store from the directories, step by step; the first failure
 * ends it. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_PKI_FillStore(OpcUa_P_OpenSSL_CertificateStore* pStore,
                                                      const OpcUa_P_OpenSSL_StorePaths* pPaths,
                                                      OpcUa_Int32 iFlags)
{
    X509_LOOKUP* pFileLookup = OpcUa_Null;
    X509_LOOKUP* pDirectoryLookup = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    /* Any trusted certificate is an anchor, a CA in the middle of a chain as
     * well as a leaf trusted on its own: the signatures below it are still
     * all checked. */
    unsigned long uVerifyFlags = X509_V_FLAG_PARTIAL_CHAIN;

    /* Set on the store, from which every verification context initialized with it takes the
       callback over. */
    X509_STORE_set_verify_cb(pStore->pStore, OpcUa_P_OpenSSL_CertificateStore_Verify_Callback);
    /* The system's certificates become possible anchors in OpenSSL's eyes, but get no thumbprint.
       A chain ending in one of them must still pass the trust list. */
    if ((iFlags & OpcUa_PKI_Flag_UseDefaultCertificatePaths) != 0 && X509_STORE_set_default_paths(pStore->pStore) != 1)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "error at X509_STORE_set_default_paths!\n");
        return OpcUa_Bad;
    }
    /* The store owns the lookup and frees it, so the early returns below have nothing to release. */
    pFileLookup = X509_STORE_add_lookup(pStore->pStore, X509_LOOKUP_file());
    if (pFileLookup == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "error at X509_STORE_add_lookup!\n");
        return OpcUa_Bad;
    }
    /* There is no test for an empty path here, unlike for the other folders: the trusted folder
       has to be readable or the store does not open. */
    uStatus = OpcUa_P_OpenSSL_PKI_AddFolder(pPaths->szTrusted, OpcUa_P_OpenSSL_PKI_TrustedCertificate, pStore,
                                            pFileLookup);
    if (OpcUa_IsGood(uStatus) && pPaths->szIssuers[0] != '\0')
    {
        uStatus = OpcUa_P_OpenSSL_PKI_AddFolder(pPaths->szIssuers, OpcUa_P_OpenSSL_PKI_IssuerCertificate, pStore,
                                                pFileLookup);
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }

    /* Certificates of the trusted directory stored under their hash names
     * are found too. */
    pDirectoryLookup = X509_STORE_add_lookup(pStore->pStore, X509_LOOKUP_hash_dir());
    if (pDirectoryLookup == OpcUa_Null)
    {
        return OpcUa_Bad;
    }
    /* This lookup searches the folder during a verification, not now. It adds nothing to the
       thumbprints, which come solely from the files OpcUa_P_OpenSSL_PKI_AddFolder took. */
    if (X509_LOOKUP_add_dir(pDirectoryLookup, pPaths->szTrusted, X509_FILETYPE_ASN1) != 1)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "unexpected error at X509_LOOKUP_add_dir!\n");
        return OpcUa_Bad;
    }

    /* Without this flag the two revocation folders are not even read, so an unreadable one cannot
       fail the open. */
    if ((iFlags & OpcUa_PKI_Flag_CheckRevocationLists) != 0)
    {
        /* Asks for a revocation list for the leaf, not for the whole chain. If none is found the
           verification fails, and the status is then BadCertificateInvalid. */
        uVerifyFlags |= X509_V_FLAG_CRL_CHECK;
        if (pPaths->szRevoked[0] != '\0')
        {
            uStatus =
                OpcUa_P_OpenSSL_PKI_AddFolder(pPaths->szRevoked, OpcUa_P_OpenSSL_PKI_RevocationList, pStore, pFileLookup);
        }
        if (OpcUa_IsGood(uStatus) && pPaths->szRevokedIssuers[0] != '\0')
        {
            uStatus = OpcUa_P_OpenSSL_PKI_AddFolder(pPaths->szRevokedIssuers, OpcUa_P_OpenSSL_PKI_RevocationList, pStore,
                                                    pFileLookup);
        }
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
    }
    /* The flags are set once, after everything has been loaded, and each later verification
       inherits them. */
    if (X509_STORE_set_flags(pStore->pStore, uVerifyFlags) != 1)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "unexpected X509_STORE_set_flags X509_load_crl_file!\n");
        return OpcUa_Bad;
    }
    return OpcUa_Good;
}

/* The handle is null until everything has succeeded, so a caller never sees a partial store. The
   trusted folder's location is mandatory; the provider's Handle supplies the configuration. */
OpcUa_StatusCode OpcUa_P_OpenSSL_PKI_OpenCertificateStore(OpcUa_PKIProvider* pProvider, OpcUa_Void** ppCertificateStore)
{
    const OpcUa_CertificateStoreConfiguration* pConfiguration = OpcUa_Null;
    OpcUa_P_OpenSSL_StorePaths* pPaths = OpcUa_Null;
    OpcUa_P_OpenSSL_CertificateStore* pStore = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pProvider == OpcUa_Null || pProvider->Handle == OpcUa_Null || ppCertificateStore == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppCertificateStore = OpcUa_Null;
    pConfiguration = pProvider->Handle;
    if (pConfiguration->strTrustedCertificateListLocation == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }

    pPaths = OpcUa_P_Memory_Alloc(sizeof(*pPaths));
    if (pPaths == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* From here each step runs only if the previous ones were good, so that a single cleanup at
       the end serves all failures. */
    uStatus = OpcUa_P_OpenSSL_PKI_CopyDirectory(pConfiguration->strTrustedCertificateListLocation, pPaths->szTrusted);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus =
            OpcUa_P_OpenSSL_PKI_CopyDirectory(pConfiguration->strRevokedCertificateListLocation, pPaths->szRevoked);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus =
            OpcUa_P_OpenSSL_PKI_CopyDirectory(pConfiguration->strIssuerCertificateStoreLocation, pPaths->szIssuers);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_OpenSSL_PKI_CopyDirectory(pConfiguration->strRevokedIssuerCertificateListLocation,
                                                    pPaths->szRevokedIssuers);
    }

    if (OpcUa_IsGood(uStatus))
    {
        pStore = OpcUa_P_Memory_Alloc(sizeof(*pStore));
        uStatus = pStore != OpcUa_Null ? OpcUa_Good : OpcUa_BadOutOfMemory;
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Zeroed before anything is created, because closing frees every member and has to find
           null where a step was not reached. */
        memset(pStore, 0, sizeof(*pStore));
        pStore->pStore = X509_STORE_new();
        pStore->pIssuers = sk_X509_new_null();
        if (pStore->pStore == OpcUa_Null || pStore->pIssuers == OpcUa_Null)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "error at X509_STORE_new!\n");
            uStatus = OpcUa_Bad;
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_OpenSSL_PKI_FillStore(pStore, pPaths, pConfiguration->iFlags);
    }

    /* Can go before the store is used: OpenSSL copies the folder name it was given for its lookup. */
    OpcUa_P_Memory_Free(pPaths);
    /* Loading may leave entries in the thread's OpenSSL error queue even when it succeeds; later
       calls on this thread should not find them. */
    ERR_clear_error();
    if (OpcUa_IsBad(uStatus))
    {
        /* pStore is still null if a path was refused or memory ran out, and closing accepts that. */
        OpcUa_P_OpenSSL_PKI_CloseCertificateStore(pProvider, (OpcUa_Void**)&pStore);
        return uStatus;
    }
    *ppCertificateStore = pStore;
    return OpcUa_Good;
}

/* OpenSSL's verification error as a status. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_PKI_MapVerifyError(int iError)
{
    switch (iError)
    {
    /* These cases have in common that no anchor was reached: the issuer is missing or what was
       found is not trusted. */
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_CERT_UNTRUSTED:
    /* A self-signed CA the peer (or the issuer directory) brought along
     * anchors nothing. */
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return OpcUa_BadCertificateUntrusted;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return OpcUa_BadSecurityChecksFailed;
    /* Expired, not yet valid and unreadable dates share one status, for certificates and
       revocation lists alike. An outdated list therefore reports a time error although the
       certificate's own dates may be fine. */
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
        return OpcUa_BadCertificateTimeInvalid;
    case X509_V_ERR_CERT_REVOKED:
        return OpcUa_BadCertificateRevoked;
    /* Takes in everything else, for example a missing revocation list or an issuer that is not
       allowed to sign certificates. */
    default:
        return OpcUa_BadCertificateInvalid;
    }
}

/* Searches the list from its start. An empty list matches nothing, so a store whose trusted folder
   has no certificates accepts no chain. */
static OpcUa_Boolean OpcUa_P_OpenSSL_PKI_IsTrusted(const OpcUa_P_OpenSSL_CertificateStore* pStore,
                                                   const OpcUa_Byte* pThumbprint)
{
    OpcUa_UInt32 uIndex = 0;

    for (uIndex = 0; uIndex < pStore->uTrustedCount; ++uIndex)
    {
        if (CRYPTO_memcmp(pStore->pTrustedThumbprints[uIndex], pThumbprint, OpcUa_P_OpenSSL_Sha1Length) == 0)
        {
            return OpcUa_True;
        }
    }
    return OpcUa_False;
}

/* A verified chain counts only when one of its certificates lies in the
 * trusted directory: an anchor from the system's certificates is not
 * enough. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_PKI_CheckTrustList(const OpcUa_P_OpenSSL_CertificateStore* pStore,
                                                           STACK_OF(X509) * pChain)
{
    OpcUa_P_OpenSSL_Thumbprint thumbprint;
    unsigned int uLength = 0;
    int i = 0;

    /* The position does not matter: a listed leaf, intermediate or root is enough. With a root
       from the system's certificates and an intermediate from the trusted folder, the second
       certificate checked already decides. */
    for (i = 0; i < sk_X509_num(pChain); ++i)
    {
        if (X509_digest(sk_X509_value(pChain, i), EVP_sha1(), thumbprint, &uLength) != 1 ||
            uLength != OpcUa_P_OpenSSL_Sha1Length)
        {
            return OpcUa_BadEncodingError;
        }
        if (OpcUa_P_OpenSSL_PKI_IsTrusted(pStore, thumbprint))
        {
            return OpcUa_Good;
        }
    }
    return OpcUa_BadCertificateUntrusted;
}

/* The certificates behind the first one, which the caller frees. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_PKI_ParseFurther(const unsigned char* pDer,
                                                         long iRemaining,
                                                         STACK_OF(X509) * pCertificates)
{
    /* Certificates simply follow one another in the input. d2i_X509 moves pDer past the one it
       read, and the distance is subtracted: 2500 bytes with a first certificate of 1200 leave 1300
       for the next round. */
    while (iRemaining > 0)
    {
        const unsigned char* pStart = pDer;
        X509* pCertificate = d2i_X509(OpcUa_Null, &pDer, iRemaining);

        if (pCertificate == OpcUa_Null)
        {
            /* Bytes that are no certificate make the whole input invalid. Those read before stay
               in the caller's stack, which the caller frees. */
            return OpcUa_BadInvalidArgument;
        }
        if (sk_X509_push(pCertificates, pCertificate) <= 0)
        {
            /* The stack did not take this certificate, so nobody else would free it. */
            X509_free(pCertificate);
            return OpcUa_BadOutOfMemory;
        }
        iRemaining -= (long)(pDer - pStart);
    }
    return OpcUa_Good;
}

/* Parses the leaf and what follows it, lets OpenSSL verify a chain and then applies the trust
   list. The store is shared and its lists are not modified; what belongs to this validation is
   built here and freed at the end. */
OpcUa_StatusCode OpcUa_P_OpenSSL_PKI_ValidateCertificate(OpcUa_PKIProvider* pProvider,
                                                         const OpcUa_ByteString* pCertificate,
                                                         OpcUa_Void* pCertificateStore,
                                                         OpcUa_Int32* piValidationCode)
{
    OpcUa_P_OpenSSL_CertificateStore* pStore = pCertificateStore;
    const unsigned char* pDer = OpcUa_Null;
    X509* pLeaf = OpcUa_Null;
    STACK_OF(X509)* pSent = OpcUa_Null;
    STACK_OF(X509)* pUntrusted = OpcUa_Null;
    X509_STORE_CTX* pContext = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    int i = 0;

    (void)pProvider;
    if (pCertificate == OpcUa_Null || pCertificate->Data == OpcUa_Null || pStore == OpcUa_Null ||
        piValidationCode == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *piValidationCode = 0;
    pDer = pCertificate->Data;
    /* An empty or negative length leaves pLeaf null and ends in the same Bad as bytes that do not
       parse. */
    if (pCertificate->Length > 0)
    {
        pLeaf = d2i_X509(OpcUa_Null, &pDer, (long)pCertificate->Length);
    }
    if (pLeaf == OpcUa_Null)
    {
        ERR_clear_error();
        return OpcUa_Bad;
    }

    /* What the peer sent behind its certificate helps to build the chain of
     * this one validation, beside the issuer directory's certificates; none
     * of it is trusted or kept. */
    pSent = sk_X509_new_null();
    /* A shallow copy: the stack is new, but the certificates still belong to the store's issuer
       list. Adding to the copy leaves that list as it is for other validations. */
    pUntrusted = sk_X509_dup(pStore->pIssuers);
    uStatus = pSent != OpcUa_Null && pUntrusted != OpcUa_Null ? OpcUa_Good : OpcUa_BadOutOfMemory;
    if (OpcUa_IsGood(uStatus))
    {
        /* The leaf's parse has moved pDer to its end, so the rest is the total less that distance:
           3000 bytes with a leaf of 1200 leave 1800. */
        uStatus = OpcUa_P_OpenSSL_PKI_ParseFurther(pDer, (long)(pCertificate->Length - (pDer - pCertificate->Data)),
                                                   pSent);
    }
    /* Inserting at index i puts the peer's certificates in front in the order sent: A and B before
       an issuer X give A, B, X. Both stacks now point to them, but pSent remains the owner. */
    for (i = 0; OpcUa_IsGood(uStatus) && i < sk_X509_num(pSent); ++i)
    {
        if (sk_X509_insert(pUntrusted, sk_X509_value(pSent, i), i) <= 0)
        {
            uStatus = OpcUa_BadOutOfMemory;
        }
    }

    if (OpcUa_IsGood(uStatus))
    {
        pContext = X509_STORE_CTX_new();
        /* The context borrows the leaf and the stack, so both must live until it has been freed. */
        if (pContext == OpcUa_Null || X509_STORE_CTX_init(pContext, pStore->pStore, pLeaf, pUntrusted) != 1)
        {
            uStatus = OpcUa_Bad;
        }
    }
    /* No authority's list can name a self-signed certificate: it is trusted
     * or not by the trust list alone, and asking for a list of its own would
     * refuse every one of them. */
    if (OpcUa_IsGood(uStatus) && X509_self_signed(pLeaf, 1) == 1)
    {
        /* Changes this context's own parameters; the store keeps the flag for other validations.
           The 1 passed to X509_self_signed has it verify the signature too, so a matching issuer
           name alone does not switch the check off. */
        X509_VERIFY_PARAM_clear_flags(X509_STORE_CTX_get0_param(pContext), X509_V_FLAG_CRL_CHECK);
    }
    /* The validation code is OpenSSL's own result, 1 for a verified chain. It stays 1 when the
       trust list then refuses that chain, so callers must decide by the returned status. */
    if (OpcUa_IsGood(uStatus))
    {
        *piValidationCode = X509_verify_cert(pContext);
        uStatus = *piValidationCode == 1 ? OpcUa_Good
                                         : OpcUa_P_OpenSSL_PKI_MapVerifyError(X509_STORE_CTX_get_error(pContext));
    }
    /* Only a chain OpenSSL verified is held against the trust list. */
    if (OpcUa_IsGood(uStatus))
    {
        /* The chain is borrowed from the context, so this has to come before the context is freed. */
        uStatus = OpcUa_P_OpenSSL_PKI_CheckTrustList(pStore, X509_STORE_CTX_get0_chain(pContext));
    }

    X509_STORE_CTX_free(pContext);
    /* Frees just the stack: its certificates belong to the store or to pSent. Freeing them here
       too would release them twice. */
    sk_X509_free(pUntrusted);
    sk_X509_pop_free(pSent, X509_free);
    X509_free(pLeaf);
    ERR_clear_error();
    return uStatus;
}

/* Writes a parsed certificate back as DER, so of several in a row only the first is saved. The
   store must not be null but is otherwise not used. */
OpcUa_StatusCode OpcUa_P_OpenSSL_PKI_SaveCertificate(OpcUa_PKIProvider* pProvider,
                                                     const OpcUa_ByteString* pCertificate,
                                                     OpcUa_Void* pCertificateStore,
                                                     const OpcUa_CharA* szPath)
{
    const unsigned char* pDer = OpcUa_Null;
    X509* pX509 = OpcUa_Null;
    BIO* pFile = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pProvider == OpcUa_Null || pProvider->Handle == OpcUa_Null || pCertificate == OpcUa_Null ||
        pCertificateStore == OpcUa_Null || szPath == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pDer = pCertificate->Data;
    if (pDer != OpcUa_Null && pCertificate->Length > 0)
    {
        pX509 = d2i_X509(OpcUa_Null, &pDer, (long)pCertificate->Length);
    }
    if (pX509 == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "Error writing %s\n", szPath);
        uStatus = OpcUa_BadInvalidArgument;
    }
    else
    {
        /* Opening for writing replaces the file's content, so it happens only after the input has
           proved to be a certificate; bad input leaves an existing file alone. */
        pFile = OpcUa_P_OpenSSL_NewFileBio(szPath, OpcUa_True);
        if (pFile == OpcUa_Null)
        {
            uStatus = OpcUa_BadInvalidArgument;
        }
        else if (i2d_X509_bio(pFile, pX509) != 1 || BIO_flush(pFile) != 1)
        {
            uStatus = OpcUa_BadUnexpectedError;
        }
        /* BIO_free stands before the status test so that the file is closed after a failed write
           as well. An earlier error is not overwritten. */
        if (pFile != OpcUa_Null && BIO_free(pFile) != 1 && OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_BadUnexpectedError;
        }
    }
    X509_free(pX509);
    ERR_clear_error();
    return uStatus;
}

OpcUa_StatusCode OpcUa_P_OpenSSL_PKI_LoadCertificate(OpcUa_PKIProvider* pProvider,
                                                     const OpcUa_CharA* szPath,
                                                     OpcUa_Void* pCertificateStore,
                                                     OpcUa_ByteString* pCertificate)
{
    (void)pProvider;
    (void)pCertificateStore;
    if (szPath == OpcUa_Null || pCertificate == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* DER files take no password, so none is passed. */
    return OpcUa_P_OpenSSL_X509_LoadFromFile(szPath, OpcUa_Crypto_Encoding_DER, OpcUa_Null, pCertificate);
}

/* Counts the certificates in a row of DER and, if asked, returns an array describing them. The
   entries point into the chain's own bytes, so the chain must outlive them and only the array is
   to be freed. */
OpcUa_StatusCode OpcUa_P_OpenSSL_PKI_SplitCertificateChain(const OpcUa_ByteString* pCertificateChain,
                                                           OpcUa_UInt32* puCertificateCount,
                                                           OpcUa_ByteString** ppCertificates)
{
    const unsigned char* pDer = OpcUa_Null;
    OpcUa_ByteString* pCertificates = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_UInt32 uCount = 0;
    long iRemaining = 0;

    if (pCertificateChain == OpcUa_Null || puCertificateCount == OpcUa_Null ||
        (pCertificateChain->Length > 0 && pCertificateChain->Data == OpcUa_Null))
    {
        return OpcUa_BadInvalidArgument;
    }
    *puCertificateCount = 0;
    if (ppCertificates != OpcUa_Null)
    {
        *ppCertificates = OpcUa_Null;
    }
    pDer = pCertificateChain->Data;
    /* A negative length is treated as empty, and an empty chain is Good with a count of 0 and a
       null array. */
    iRemaining = pCertificateChain->Length > 0 ? (long)pCertificateChain->Length : 0;

    while (OpcUa_IsGood(uStatus) && iRemaining > 0)
    {
        const unsigned char* pStart = pDer;
        X509* pCertificate = d2i_X509(OpcUa_Null, &pDer, iRemaining);
        OpcUa_ByteString* pGrown = OpcUa_Null;

        if (pCertificate == OpcUa_Null)
        {
            /* The status tells the cases apart: Bad when the input does not even begin with a
               certificate, BadInvalidArgument when unreadable bytes follow at least one good one. */
            uStatus = uCount == 0 ? OpcUa_Bad : OpcUa_BadInvalidArgument;
            break;
        }
        /* Parsing served only to find where the certificate ends, which pDer now shows. */
        X509_free(pCertificate);
        iRemaining -= (long)(pDer - pStart);
        ++uCount;
        if (ppCertificates != OpcUa_Null)
        {
            /* Grows by one entry per certificate. The result goes into its own variable so that,
               on failure, pCertificates still holds the old array for the cleanup below. */
            pGrown = OpcUa_P_Memory_CallerReAlloc(pCertificates, uCount * sizeof(OpcUa_ByteString));
            if (pGrown == OpcUa_Null)
            {
                uStatus = OpcUa_BadOutOfMemory;
                break;
            }
            pCertificates = pGrown;
            /* Certificates of 1200 and 900 bytes give one entry of length 1200 at offset 0 and one
               of length 900 at offset 1200. */
            pCertificates[uCount - 1].Length = (OpcUa_Int32)(pDer - pStart);
            pCertificates[uCount - 1].Data = (OpcUa_Byte*)pStart;
        }
    }
    ERR_clear_error();
    if (OpcUa_IsBad(uStatus))
    {
        /* The outputs were set to 0 and null at the start and are still so here, so the caller has
           nothing to free after a failure. */
        OpcUa_P_Memory_CallerFree(pCertificates);
        return uStatus;
    }
    *puCertificateCount = uCount;
    if (ppCertificates != OpcUa_Null)
    {
        *ppCertificates = pCertificates;
    }
    return OpcUa_Good;
}
