/*
 * Holds one shared reference to each cipher, digest and MAC that messages need, and hands out
 * further references to them. Fetch fills the tables and Release empties them. The three lookup
 * functions raise the reference count of a stored algorithm, so the caller can free its own
 * reference without harming the table, and fetch afresh when the table has nothing to give.
 */
#include "opcua_p_openssl_algorithms.h"

#include <string.h>

/* Indexed by key length / 8 - 2: AES-128, AES-192, AES-256. */
static const OpcUa_CharA* const OpcUa_P_OpenSSL_s_AesNames[] = {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC"};
static const OpcUa_CharA* const OpcUa_P_OpenSSL_s_DigestNames[] = {"SHA1", "SHA256"};

/* The counts come from the name tables and size the pointer tables, so a name and its algorithm
   share one index. */
#define OPCUA_P_OPENSSL_AES_COUNT (sizeof(OpcUa_P_OpenSSL_s_AesNames) / sizeof(OpcUa_P_OpenSSL_s_AesNames[0]))
#define OPCUA_P_OPENSSL_DIGEST_COUNT (sizeof(OpcUa_P_OpenSSL_s_DigestNames) / sizeof(OpcUa_P_OpenSSL_s_DigestNames[0]))

/* Written only while the platform starts and stops, when no message is in
 * flight. */
static EVP_CIPHER* OpcUa_P_OpenSSL_g_apAes[OPCUA_P_OPENSSL_AES_COUNT];
static EVP_MD* OpcUa_P_OpenSSL_g_apDigests[OPCUA_P_OPENSSL_DIGEST_COUNT];
static EVP_MAC* OpcUa_P_OpenSSL_g_pHmac = OpcUa_Null;

OpcUa_StatusCode OpcUa_P_OpenSSL_Algorithms_Fetch(OpcUa_Void)
{
    OpcUa_Boolean bComplete = OpcUa_True;
    OpcUa_UInt32 i = 0;

    for (i = 0; i < OPCUA_P_OPENSSL_AES_COUNT; ++i)
    {
        /* Filled slots are kept, so a second call without a Release between neither fetches again
           nor leaks a reference. */
        if (OpcUa_P_OpenSSL_g_apAes[i] == OpcUa_Null)
        {
            OpcUa_P_OpenSSL_g_apAes[i] = EVP_CIPHER_fetch(OpcUa_Null, OpcUa_P_OpenSSL_s_AesNames[i], OpcUa_Null);
        }
        bComplete = bComplete && OpcUa_P_OpenSSL_g_apAes[i] != OpcUa_Null;
    }
    for (i = 0; i < OPCUA_P_OPENSSL_DIGEST_COUNT; ++i)
    {
        if (OpcUa_P_OpenSSL_g_apDigests[i] == OpcUa_Null)
        {
            OpcUa_P_OpenSSL_g_apDigests[i] = EVP_MD_fetch(OpcUa_Null, OpcUa_P_OpenSSL_s_DigestNames[i], OpcUa_Null);
        }
        bComplete = bComplete && OpcUa_P_OpenSSL_g_apDigests[i] != OpcUa_Null;
    }
    if (OpcUa_P_OpenSSL_g_pHmac == OpcUa_Null)
    {
        OpcUa_P_OpenSSL_g_pHmac = EVP_MAC_fetch(OpcUa_Null, "HMAC", OpcUa_Null);
    }
    bComplete = bComplete && OpcUa_P_OpenSSL_g_pHmac != OpcUa_Null;
    if (!bComplete)
    {
        /* It is all or nothing: one missing algorithm empties every slot, including those filled
           by an earlier call. */
        OpcUa_P_OpenSSL_Algorithms_Release();
        return OpcUa_Bad;
    }
    return OpcUa_Good;
}

OpcUa_Void OpcUa_P_OpenSSL_Algorithms_Release(OpcUa_Void)
{
    OpcUa_UInt32 i = 0;

    for (i = 0; i < OPCUA_P_OPENSSL_AES_COUNT; ++i)
    {
        EVP_CIPHER_free(OpcUa_P_OpenSSL_g_apAes[i]);
        /* Nulling the slot makes a repeated Release harmless and lets Fetch fill it again. */
        OpcUa_P_OpenSSL_g_apAes[i] = OpcUa_Null;
    }
    for (i = 0; i < OPCUA_P_OPENSSL_DIGEST_COUNT; ++i)
    {
        EVP_MD_free(OpcUa_P_OpenSSL_g_apDigests[i]);
        OpcUa_P_OpenSSL_g_apDigests[i] = OpcUa_Null;
    }
    EVP_MAC_free(OpcUa_P_OpenSSL_g_pHmac);
    OpcUa_P_OpenSSL_g_pHmac = OpcUa_Null;
}

EVP_CIPHER* OpcUa_P_OpenSSL_Algorithms_AesCbc(OpcUa_Int32 iKeyLength)
{
    OpcUa_UInt32 uIndex = 0;

    if (iKeyLength != 16 && iKeyLength != 24 && iKeyLength != 32)
    {
        return OpcUa_Null;
    }
    /* 16 / 8 - 2 is 0, 24 gives 1 and 32 gives 2. The test above keeps other lengths from indexing
       outside the table. */
    uIndex = (OpcUa_UInt32)(iKeyLength / 8 - 2);
    /* The count is raised before the pointer leaves, since the caller will free it. */
    if (OpcUa_P_OpenSSL_g_apAes[uIndex] != OpcUa_Null && EVP_CIPHER_up_ref(OpcUa_P_OpenSSL_g_apAes[uIndex]) == 1)
    {
        return OpcUa_P_OpenSSL_g_apAes[uIndex];
    }
    return EVP_CIPHER_fetch(OpcUa_Null, OpcUa_P_OpenSSL_s_AesNames[uIndex], OpcUa_Null);
}

EVP_MAC* OpcUa_P_OpenSSL_Algorithms_Hmac(OpcUa_Void)
{
    if (OpcUa_P_OpenSSL_g_pHmac != OpcUa_Null && EVP_MAC_up_ref(OpcUa_P_OpenSSL_g_pHmac) == 1)
    {
        return OpcUa_P_OpenSSL_g_pHmac;
    }
    return EVP_MAC_fetch(OpcUa_Null, "HMAC", OpcUa_Null);
}

EVP_MD* OpcUa_P_OpenSSL_Algorithms_Digest(const OpcUa_CharA* szName)
{
    OpcUa_UInt32 i = 0;

    for (i = 0; i < OPCUA_P_OPENSSL_DIGEST_COUNT; ++i)
    {
        /* Names are compared exactly, so another spelling such as "SHA-256" misses the table and
           goes to the fetch below. szName must not be null. */
        if (strcmp(szName, OpcUa_P_OpenSSL_s_DigestNames[i]) == 0 && OpcUa_P_OpenSSL_g_apDigests[i] != OpcUa_Null
            && EVP_MD_up_ref(OpcUa_P_OpenSSL_g_apDigests[i]) == 1)
        {
            return OpcUa_P_OpenSSL_g_apDigests[i];
        }
    }
    return EVP_MD_fetch(OpcUa_Null, szName, OpcUa_Null);
}
