/*
 * Keeps OpenSSL contexts attached to symmetric keys so that they are keyed once per keyset and
 * then looked up for each message. Preparing a keyset attaches a record to the signing key and
 * another to the encryption key and stores a clear function beside each. That function's address
 * also marks the record as this module's, and the lookups depend on it before they read the
 * record. The lookups hand out borrowed pointers, valid until the key is cleared or prepared
 * again.
 */
#include "opcua_p_openssl_keycontexts.h"

#include <string.h>

#include "opcua_p_memory.h"
#include "opcua_p_openssl_aes.h"
#include "opcua_p_openssl_hmac_sha.h"

/* What a key's pContexts points to: a signing key holds the MAC context, an
 * encryption key the two cipher contexts. */
typedef struct _OpcUa_P_OpenSSL_KeyContexts
{
    /* Borrowed from a string constant, so clearing does not free it; null in an encryption key's
       record. */
    const OpcUa_CharA* szDigest;
    EVP_MAC_CTX* pMac;
    EVP_CIPHER_CTX* pEncrypt;
    EVP_CIPHER_CTX* pDecrypt;
} OpcUa_P_OpenSSL_KeyContexts;

/* Copes with a half-filled record, since OpenSSL's free functions accept null, and with a key that
   has none. Both fields end up null, so a second call does nothing. */
static OpcUa_Void OpcUa_P_OpenSSL_KeyContexts_Clear(OpcUa_Key* pKey)
{
    OpcUa_P_OpenSSL_KeyContexts* pContexts = (OpcUa_P_OpenSSL_KeyContexts*)pKey->pContexts;

    if (pContexts != OpcUa_Null)
    {
        EVP_MAC_CTX_free(pContexts->pMac);
        EVP_CIPHER_CTX_free(pContexts->pEncrypt);
        EVP_CIPHER_CTX_free(pContexts->pDecrypt);
        OpcUa_P_Memory_Free(pContexts);
    }
    pKey->pContexts = OpcUa_Null;
    pKey->fpClearContexts = OpcUa_Null;
}

/* The key's record when it is one of ours. */
static const OpcUa_P_OpenSSL_KeyContexts* OpcUa_P_OpenSSL_KeyContexts_Of(const OpcUa_Key* pKey)
{
    /* The clear function's address identifies the record's type. Without this test the cast below
       could read a record of some other layout. */
    if (pKey == OpcUa_Null || pKey->fpClearContexts != OpcUa_P_OpenSSL_KeyContexts_Clear)
    {
        return OpcUa_Null;
    }
    return (const OpcUa_P_OpenSSL_KeyContexts*)pKey->pContexts;
}

/* An empty record attached to the key in place of what it held. */
static OpcUa_P_OpenSSL_KeyContexts* OpcUa_P_OpenSSL_KeyContexts_Attach(OpcUa_Key* pKey)
{
    OpcUa_P_OpenSSL_KeyContexts* pContexts = OpcUa_Null;

    /* Whatever the key held is released by the function that came with it; overwriting the pointer
       first would leak it. */
    if (pKey->fpClearContexts != OpcUa_Null)
    {
        pKey->fpClearContexts(pKey);
    }
    pContexts = (OpcUa_P_OpenSSL_KeyContexts*)OpcUa_P_Memory_Alloc(sizeof(OpcUa_P_OpenSSL_KeyContexts));
    if (pContexts != OpcUa_Null)
    {
        /* Clearing and the lookups rely on null for contexts that are not made yet or do not
           belong to this kind of key. */
        memset(pContexts, 0, sizeof(*pContexts));
        pKey->pContexts = pContexts;
        pKey->fpClearContexts = OpcUa_P_OpenSSL_KeyContexts_Clear;
    }
    return pContexts;
}

/* The HMAC digest of the provider's symmetric signature, or null. */
static const OpcUa_CharA* OpcUa_P_OpenSSL_KeyContexts_Digest(const OpcUa_CryptoProvider* pProvider)
{
    switch (pProvider->SymmetricSignatureAlgorithmId)
    {
    case OpcUa_Crypto_SymmetricSignature_HmacSha1:
        return OpcUa_P_OpenSSL_HmacSha1Name;
    case OpcUa_Crypto_SymmetricSignature_HmacSha256:
        return OpcUa_P_OpenSSL_HmacSha256Name;
    default:
        return OpcUa_Null;
    }
}

/* Keys of another type or without bytes are passed over by the caller, which is not an error. */
static OpcUa_Boolean OpcUa_P_OpenSSL_KeyContexts_HasBytes(const OpcUa_Key* pKey)
{
    return pKey->Type == OpcUa_Crypto_KeyType_Symmetric && pKey->Key.Data != OpcUa_Null && pKey->Key.Length > 0
               ? OpcUa_True
               : OpcUa_False;
}

/* Works on the signing key first and on the encryption key only if that went well. A key that does
   not apply is skipped and keeps what it held. */
OpcUa_StatusCode OpcUa_P_OpenSSL_KeyContexts_PrepareKeyset(const OpcUa_CryptoProvider* pProvider,
                                                           OpcUa_SecurityKeyset* pKeyset)
{
    const OpcUa_CharA* szDigest = OpcUa_Null;
    OpcUa_P_OpenSSL_KeyContexts* pContexts = OpcUa_Null;
    OpcUa_Boolean bDone = OpcUa_True;

    if (pProvider == OpcUa_Null || pKeyset == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    szDigest = OpcUa_P_OpenSSL_KeyContexts_Digest(pProvider);
    if (szDigest != OpcUa_Null && OpcUa_P_OpenSSL_KeyContexts_HasBytes(&pKeyset->SigningKey))
    {
        pContexts = OpcUa_P_OpenSSL_KeyContexts_Attach(&pKeyset->SigningKey);
        bDone = pContexts != OpcUa_Null;
        if (bDone)
        {
            pContexts->szDigest = szDigest;
            pContexts->pMac = OpcUa_P_OpenSSL_HMAC_CreateContext(szDigest, pKeyset->SigningKey.Key.Data,
                                                                 (OpcUa_Size)pKeyset->SigningKey.Key.Length);
            bDone = pContexts->pMac != OpcUa_Null;
        }
    }
    if (bDone && pProvider->SymmetricEncryptionAlgorithmId != 0
        && OpcUa_P_OpenSSL_KeyContexts_HasBytes(&pKeyset->EncryptionKey))
    {
        pContexts = OpcUa_P_OpenSSL_KeyContexts_Attach(&pKeyset->EncryptionKey);
        bDone = pContexts != OpcUa_Null;
        if (bDone)
        {
            pContexts->pEncrypt = OpcUa_P_OpenSSL_AES_CreateContext(OpcUa_True, &pKeyset->EncryptionKey, OpcUa_Null);
            /* Both directions are made even if the first one failed; the test below needs both,
               and the cleanup frees whichever exists. */
            pContexts->pDecrypt = OpcUa_P_OpenSSL_AES_CreateContext(OpcUa_False, &pKeyset->EncryptionKey, OpcUa_Null);
            bDone = pContexts->pEncrypt != OpcUa_Null && pContexts->pDecrypt != OpcUa_Null;
        }
    }
    /* Undoes both keys together, so a failure never leaves a keyset with just one of them
       prepared. */
    if (!bDone)
    {
        OpcUa_P_OpenSSL_KeyContexts_Clear(&pKeyset->SigningKey);
        OpcUa_P_OpenSSL_KeyContexts_Clear(&pKeyset->EncryptionKey);
        return OpcUa_BadOutOfMemory;
    }
    return OpcUa_Good;
}

const EVP_MAC_CTX* OpcUa_P_OpenSSL_KeyContexts_Mac(const OpcUa_Key* pKey, const OpcUa_CharA* szDigest)
{
    const OpcUa_P_OpenSSL_KeyContexts* pContexts = OpcUa_P_OpenSSL_KeyContexts_Of(pKey);

    /* The order of the tests matters: an encryption key's record has no szDigest, and the null
       pMac ends the test before strcmp would read it. */
    if (pContexts == OpcUa_Null || pContexts->pMac == OpcUa_Null || strcmp(pContexts->szDigest, szDigest) != 0)
    {
        return OpcUa_Null;
    }
    return pContexts->pMac;
}

const EVP_CIPHER_CTX* OpcUa_P_OpenSSL_KeyContexts_Cipher(const OpcUa_Key* pKey, OpcUa_Boolean bEncrypt)
{
    const OpcUa_P_OpenSSL_KeyContexts* pContexts = OpcUa_P_OpenSSL_KeyContexts_Of(pKey);

    if (pContexts == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    /* A signing key's record has neither cipher context, so the answer is null for both
       directions. */
    return bEncrypt ? pContexts->pEncrypt : pContexts->pDecrypt;
}
