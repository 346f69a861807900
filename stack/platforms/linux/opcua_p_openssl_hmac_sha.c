/*
 * Computes SHA-1 and SHA-256 digests, and creates and checks HMAC signatures over the same two
 * hashes. A small constant record picks the hash, and macros generate the exported functions as
 * thin calls into one shared routine for each operation. Signing and verifying meet in one
 * generate step: it uses the context already keyed and kept with the key when there is one for
 * this hash, and otherwise keys a temporary one for a single MAC. Either way the MAC runs on a
 * duplicate, so a keyed context is not changed by use and can serve many messages.
 */
#include "opcua_p_openssl_hmac_sha.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>

#include "opcua_p_openssl_algorithms.h"
#include "opcua_p_openssl_keycontexts.h"

/* A hash as the HMAC and digest functions name and size it. */
typedef struct _OpcUa_P_OpenSSL_Hash
{
    /* Fetches the digest, sets up the HMAC and is compared by text with the name a prepared key
       context was made for. */
    const OpcUa_CharA* szName;
    /* Signing reports this length and verifying demands it of the signature: 20 for SHA-1, 32 for
       SHA-256. */
    OpcUa_Int32 iLength;
} OpcUa_P_OpenSSL_Hash;

/* The two records live as long as the program, so passing their addresses around needs no
   ownership. */
static const OpcUa_P_OpenSSL_Hash OpcUa_P_OpenSSL_s_Sha1 = {OpcUa_P_OpenSSL_HmacSha1Name, OpcUa_P_OpenSSL_Sha1Length};
static const OpcUa_P_OpenSSL_Hash OpcUa_P_OpenSSL_s_Sha256 = {OpcUa_P_OpenSSL_HmacSha256Name,
                                                             OpcUa_P_OpenSSL_Sha256Length};

/* Length 0 is accepted as long as pData is not null and gives the digest of the empty message; the
   HMAC functions below refuse empty data instead. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_Digest(const OpcUa_P_OpenSSL_Hash* pHash,
                                               const OpcUa_Byte* pData,
                                               OpcUa_Int32 iLength,
                                               OpcUa_Byte* pDigest)
{
    EVP_MD* pMd = OpcUa_Null;
    int iResult = 0;

    if (pData == OpcUa_Null || iLength < 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pDigest == OpcUa_Null)
    {
        return OpcUa_Bad;
    }
    /* The digest is fetched for this call and the reference belongs to this function, so it has to
       be released whether or not hashing succeeds. */
    pMd = OpcUa_P_OpenSSL_Algorithms_Digest(pHash->szName);
    if (pMd == OpcUa_Null)
    {
        return OpcUa_Bad;
    }
    /* The null after pDigest declines the written length: the caller already knows it from the
       hash and has made room for it. */
    iResult = EVP_Digest(pData, (size_t)iLength, pDigest, OpcUa_Null, pMd, OpcUa_Null);
    EVP_MD_free(pMd);
    return iResult == 1 ? OpcUa_Good : OpcUa_Bad;
}

/* The provider is part of the common signature but is not looked at, so unlike the HMAC pair these
   functions accept a null one. */
#define OPCUA_P_OPENSSL_DIGEST(xName, xHash)                                                                \
    OpcUa_StatusCode xName(OpcUa_CryptoProvider* pProvider, const OpcUa_Byte* pData, OpcUa_Int32 iLength,     \
                           OpcUa_Byte* pDigest)                                                               \
    {                                                                                                         \
        return OpcUa_P_OpenSSL_Digest(&(xHash), pData, iLength, pDigest);                                     \
    }
OPCUA_P_OPENSSL_DIGEST(OpcUa_P_OpenSSL_SHA1_Generate, OpcUa_P_OpenSSL_s_Sha1)
OPCUA_P_OPENSSL_DIGEST(OpcUa_P_OpenSSL_SHA256_Generate, OpcUa_P_OpenSSL_s_Sha256)

EVP_MAC_CTX* OpcUa_P_OpenSSL_HMAC_CreateContext(const OpcUa_CharA* szDigest,
                                                const OpcUa_Byte* pKey,
                                                OpcUa_Size nKeyLength)
{
    /* Gives OpenSSL a valid address in place of a null key. A null key has to come with length 0,
       since there is no key material behind this address. */
    static const OpcUa_Byte emptyKey[1] = {0};
    EVP_MAC* pMac = OpcUa_P_OpenSSL_Algorithms_Hmac();
    EVP_MAC_CTX* pContext = OpcUa_Null;
    OSSL_PARAM params[2];

    if (pMac == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    pContext = EVP_MAC_CTX_new(pMac);
    /* The context holds its own reference to the MAC algorithm, so this one can go at once, before
       the context is checked. */
    EVP_MAC_free(pMac);
    if (pContext == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    /* Length 0 lets OpenSSL measure the zero-terminated name itself. The cast is needed because
       the constructor takes a non-const pointer, though the name is only read as a parameter. */
    params[0] = OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, (char*)szDigest, 0);
    params[1] = OSSL_PARAM_construct_end();
    /* A null key would leave the context without one. */
    if (EVP_MAC_init(pContext, pKey != OpcUa_Null ? pKey : emptyKey, nKeyLength, params) != 1)
    {
        EVP_MAC_CTX_free(pContext);
        return OpcUa_Null;
    }
    return pContext;
}

OpcUa_StatusCode OpcUa_P_OpenSSL_HMAC_Compute(const EVP_MAC_CTX* pKeyedContext,
                                              const OpcUa_Byte* pFirst,
                                              OpcUa_Size nFirstLength,
                                              const OpcUa_Byte* pSecond,
                                              OpcUa_Size nSecondLength,
                                              OpcUa_Byte* pMac)
{
    /* A copy of the keyed context spares hashing the key again. */
    EVP_MAC_CTX* pContext = EVP_MAC_CTX_dup(pKeyedContext);
    /* Filled by the final step; a MAC of length 0 counts as a failure below. */
    size_t nMacLength = 0;
    OpcUa_Boolean bDone = OpcUa_False;

    if (pContext == OpcUa_Null)
    {
        return OpcUa_Bad;
    }
    /* The steps stop at the first failure. An empty second piece is skipped, so it may be null, as
       when signing. EVP_MAX_MD_SIZE is the limit told to OpenSSL, not the measured size of pMac:
       the caller must have provided 20 or 32 bytes. */
    bDone = EVP_MAC_update(pContext, pFirst, nFirstLength) == 1 &&
            (nSecondLength == 0 || EVP_MAC_update(pContext, pSecond, nSecondLength) == 1) &&
            EVP_MAC_final(pContext, pMac, &nMacLength, EVP_MAX_MD_SIZE) == 1 && nMacLength > 0;
    /* Frees the duplicate on success and failure alike; the caller's keyed context remains the
       caller's. */
    EVP_MAC_CTX_free(pContext);
    return bDone ? OpcUa_Good : OpcUa_Bad;
}

/* The MAC of the data into pMac, which holds the hash's length. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_HMAC_Generate(const OpcUa_P_OpenSSL_Hash* pHash,
                                                      const OpcUa_Byte* pData,
                                                      OpcUa_Int32 iDataLength,
                                                      const OpcUa_Key* pKey,
                                                      OpcUa_Byte* pMac)
{
    /* The hash name is part of the lookup: a key prepared for SHA1 but used here with SHA256
       yields null and takes the slower path below. */
    const EVP_MAC_CTX* pKeyed = OpcUa_P_OpenSSL_KeyContexts_Mac(pKey, pHash->szName);
    EVP_MAC_CTX* pContext = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pKeyed != OpcUa_Null)
    {
        return OpcUa_P_OpenSSL_HMAC_Compute(pKeyed, pData, (OpcUa_Size)iDataLength, OpcUa_Null, 0, pMac);
    }
    /* Without a prepared context the key is hashed for this one MAC. The callers have checked the
       key, so its data is not null and its length is positive here. */
    pContext = OpcUa_P_OpenSSL_HMAC_CreateContext(pHash->szName, pKey->Key.Data, (OpcUa_Size)pKey->Key.Length);
    if (pContext == OpcUa_Null)
    {
        return OpcUa_Bad;
    }
    uStatus = OpcUa_P_OpenSSL_HMAC_Compute(pContext, pData, (OpcUa_Size)iDataLength, OpcUa_Null, 0, pMac);
    EVP_MAC_CTX_free(pContext);
    return uStatus;
}

/* Lengths must be strictly positive, which also keeps the later casts from OpcUa_Int32 to
   OpcUa_Size from turning a negative number into a huge one. */
static OpcUa_Boolean OpcUa_P_OpenSSL_HMAC_ArgumentsValid(const OpcUa_Byte* pData,
                                                         OpcUa_Int32 iDataLength,
                                                         const OpcUa_Key* pKey)
{
    return pData != OpcUa_Null && iDataLength > 0 && pKey != OpcUa_Null && pKey->Key.Data != OpcUa_Null &&
           pKey->Key.Length > 0;
}

/* Supports the usual two calls: with null signature data it only reports the length, 32 for
   SHA-256 for instance, and with a buffer of that size it writes the MAC. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_HMAC_Sign(const OpcUa_P_OpenSSL_Hash* pHash,
                                                  OpcUa_CryptoProvider* pProvider,
                                                  const OpcUa_Byte* pData,
                                                  OpcUa_Int32 iDataLength,
                                                  const OpcUa_Key* pKey,
                                                  OpcUa_ByteString* pSignature)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pProvider == OpcUa_Null || pSignature == OpcUa_Null ||
        !OpcUa_P_OpenSSL_HMAC_ArgumentsValid(pData, iDataLength, pKey))
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pSignature->Data != OpcUa_Null)
    {
        uStatus = OpcUa_P_OpenSSL_HMAC_Generate(pHash, pData, iDataLength, pKey, pSignature->Data);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
    }
    /* Set after the MAC has been computed, so a failed call leaves the caller's length as it was. */
    pSignature->Length = pHash->iLength;
    return OpcUa_Good;
}

/* Recomputes the MAC and compares it. The length is checked first, so a 20-byte signature under
   SHA-256 is BadInvalidArgument and not BadSignatureInvalid, and the comparison never runs past
   the signature. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_HMAC_Verify(const OpcUa_P_OpenSSL_Hash* pHash,
                                                    OpcUa_CryptoProvider* pProvider,
                                                    const OpcUa_Byte* pData,
                                                    OpcUa_Int32 iDataLength,
                                                    const OpcUa_Key* pKey,
                                                    const OpcUa_ByteString* pSignature)
{
    /* Sized for OpenSSL's largest digest, which matches the limit OpcUa_P_OpenSSL_HMAC_Compute
       gives for its output. */
    OpcUa_Byte mac[EVP_MAX_MD_SIZE];
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pProvider == OpcUa_Null || pSignature == OpcUa_Null || pSignature->Data == OpcUa_Null ||
        pSignature->Length != pHash->iLength || !OpcUa_P_OpenSSL_HMAC_ArgumentsValid(pData, iDataLength, pKey))
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_P_OpenSSL_HMAC_Generate(pHash, pData, iDataLength, pKey, mac);
    /* The status is tested first because mac holds nothing defined when generating failed. */
    if (OpcUa_IsGood(uStatus) && CRYPTO_memcmp(mac, pSignature->Data, (size_t)pHash->iLength) != 0)
    {
        uStatus = OpcUa_BadSignatureInvalid;
    }
    /* The expected MAC is the valid signature for this data, so it is wiped from the stack on
       success and failure. OPENSSL_cleanse is not optimized away as a plain memset could be. */
    OPENSSL_cleanse(mac, sizeof(mac));
    return uStatus;
}

/* The policies' sign and verify functions differ only in the hash. */
#define OPCUA_P_OPENSSL_HMAC_PAIR(xSign, xVerify, xHash)                                                       \
    OpcUa_StatusCode xSign(OpcUa_CryptoProvider* pProvider, const OpcUa_Byte* pData, OpcUa_Int32 iDataLength,   \
                           const OpcUa_Key* pKey, OpcUa_ByteString* pSignature)                                 \
    {                                                                                                           \
        return OpcUa_P_OpenSSL_HMAC_Sign(&(xHash), pProvider, pData, iDataLength, pKey, pSignature);            \
    }                                                                                                           \
    OpcUa_StatusCode xVerify(OpcUa_CryptoProvider* pProvider, const OpcUa_Byte* pData, OpcUa_Int32 iDataLength, \
                             const OpcUa_Key* pKey, const OpcUa_ByteString* pSignature)                         \
    {                                                                                                           \
        return OpcUa_P_OpenSSL_HMAC_Verify(&(xHash), pProvider, pData, iDataLength, pKey, pSignature);          \
    }
OPCUA_P_OPENSSL_HMAC_PAIR(OpcUa_P_OpenSSL_HMAC_SHA1_Sign, OpcUa_P_OpenSSL_HMAC_SHA1_Verify, OpcUa_P_OpenSSL_s_Sha1)
OPCUA_P_OPENSSL_HMAC_PAIR(OpcUa_P_OpenSSL_HMAC_SHA256_Sign, OpcUa_P_OpenSSL_HMAC_SHA256_Verify,
                          OpcUa_P_OpenSSL_s_Sha256)
