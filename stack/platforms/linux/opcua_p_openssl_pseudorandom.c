/*
 * Derives symmetric key material from a secret and a seed with an HMAC-based expansion, and cuts
 * it into the signing key, encryption key and initialization vector of a secure channel's two
 * directions. The keyset functions reach the expansion only through the provider's DeriveKey
 * pointer, so the provider decides which digest is used. Derivation follows a two-call convention:
 * a key whose data pointer is null only gets its length filled in, and a second call with
 * allocated buffers produces the bytes. Intermediate key material is wiped before its memory is
 * released.
 */
#include "opcua_p_openssl_pseudorandom.h"

#include <string.h>

#include <openssl/crypto.h>

#include "opcua_p_memory.h"
#include "opcua_p_openssl_hmac_sha.h"
#include "opcua_p_openssl_keycontexts.h"
#include "opcua_p_openssl_random.h"

/* P_hash(secret, seed): A(1) = HMAC(secret, seed), block i =
 * HMAC(secret, A(i) + seed), A(i+1) = HMAC(secret, A(i)); the blocks
 * concatenated and cut to nOutputLength. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_PHash(const OpcUa_CharA* szDigest,
                                              const OpcUa_ByteString* pSecret,
                                              const OpcUa_ByteString* pSeed,
                                              OpcUa_Byte* pOutput,
                                              OpcUa_Size nOutputLength)
{
    /* Both buffers have the size of OpenSSL's largest digest, so a MAC of either digest used here
       fits without allocation. */
    OpcUa_Byte a[EVP_MAX_MD_SIZE];
    OpcUa_Byte block[EVP_MAX_MD_SIZE];
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_Size nDone = 0;
    OpcUa_Size nMacLength = 0;
    /* The secret is bound to the context once, and that context then serves every MAC of the
       expansion. */
    EVP_MAC_CTX* pContext = OpcUa_P_OpenSSL_HMAC_CreateContext(szDigest, pSecret->Data, (OpcUa_Size)pSecret->Length);

    if (pContext == OpcUa_Null)
    {
        return OpcUa_Bad;
    }
    nMacLength = EVP_MAC_CTX_get_mac_size(pContext);
    uStatus = OpcUa_P_OpenSSL_HMAC_Compute(pContext, pSeed->Data, (OpcUa_Size)pSeed->Length, OpcUa_Null, 0, a);
    while (OpcUa_IsGood(uStatus) && nDone < nOutputLength)
    {
        /* The last block may be used only in part. With 20-byte SHA1 MACs and 50 bytes wanted, the
           rounds take 20, 20 and 10 bytes. */
        OpcUa_Size nTake = nOutputLength - nDone < nMacLength ? nOutputLength - nDone : nMacLength;

        uStatus = OpcUa_P_OpenSSL_HMAC_Compute(pContext, a, nMacLength, pSeed->Data, (OpcUa_Size)pSeed->Length, block);
        if (OpcUa_IsGood(uStatus))
        {
            memcpy(pOutput + nDone, block, nTake);
            nDone += nTake;
            /* A(i) is replaced in place, and only after the block that depends on it has been
               computed; swapping the two steps would change the whole output. */
            uStatus = OpcUa_P_OpenSSL_HMAC_Compute(pContext, a, nMacLength, OpcUa_Null, 0, a);
        }
    }
    EVP_MAC_CTX_free(pContext);
    /* These buffers hold key bytes and the chaining value, so they are wiped on failure too.
       OPENSSL_cleanse is used because a compiler may drop a plain memset on a buffer that is not
       read again. */
    OPENSSL_cleanse(a, sizeof(a));
    OPENSSL_cleanse(block, sizeof(block));
    return uStatus;
}

/* Shared body of the two public derive functions, which differ only in the digest name. Secret and
   seed are checked before the length query is answered, so even a query needs both; a length of
   zero passes as long as the data pointer is set. If the expansion fails, the key's length and
   type stay as they were, though its buffer may already be partly written. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_Random_Key_DeriveWith(const OpcUa_CharA* szDigest,
                                                              OpcUa_CryptoProvider* pProvider,
                                                              const OpcUa_ByteString* pSecret,
                                                              const OpcUa_ByteString* pSeed,
                                                              OpcUa_Int32 iKeyLength,
                                                              OpcUa_Key* pKey)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pProvider == OpcUa_Null || pKey == OpcUa_Null || pSecret->Data == OpcUa_Null || pSecret->Length < 0 ||
        pSeed->Data == OpcUa_Null || pSeed->Length < 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The resolved length overwrites iKeyLength, so the query answer, the buffer check and the
       expansion below all work with the same number. */
    uStatus = OpcUa_P_OpenSSL_Random_ResolveKeyLength(pProvider, iKeyLength, OpcUa_P_OpenSSL_MaxDerivedKeyLength,
                                                      &iKeyLength);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Length query: the caller allocates this many bytes and calls again. */
    if (pKey->Key.Data == OpcUa_Null)
    {
        pKey->Key.Length = iKeyLength;
        return OpcUa_Good;
    }
    /* The incoming length is the buffer's capacity. A larger buffer is accepted, and its length is
       lowered to the derived size at the end. */
    if (pKey->Key.Length < iKeyLength)
    {
        return OpcUa_BadOutOfRange;
    }

    uStatus = OpcUa_P_OpenSSL_PHash(szDigest, pSecret, pSeed, pKey->Key.Data, (OpcUa_Size)iKeyLength);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    pKey->Type = OpcUa_Crypto_KeyType_Symmetric;
    pKey->Key.Length = iKeyLength;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_P_OpenSSL_Random_Key_Derive(OpcUa_CryptoProvider* pProvider,
                                                   OpcUa_ByteString secret,
                                                   OpcUa_ByteString seed,
                                                   OpcUa_Int32 iKeyLength,
                                                   OpcUa_Key* pKey)
{
    return OpcUa_P_OpenSSL_Random_Key_DeriveWith("SHA1", pProvider, &secret, &seed, iKeyLength, pKey);
}

OpcUa_StatusCode OpcUa_P_OpenSSL_Random_Key_Derive_Sha256(OpcUa_CryptoProvider* pProvider,
                                                          OpcUa_ByteString secret,
                                                          OpcUa_ByteString seed,
                                                          OpcUa_Int32 iKeyLength,
                                                          OpcUa_Key* pKey)
{
    return OpcUa_P_OpenSSL_Random_Key_DeriveWith("SHA256", pProvider, &secret, &seed, iKeyLength, pKey);
}

/* Key material is wiped before its memory goes back. The keys are the
 * caller's; the stream comes from the same allocator, so one release serves
 * both. */
static OpcUa_Void OpcUa_P_OpenSSL_ClearKeyBytes(OpcUa_Key* pKey)
{
    /* The length can be -1, which would turn into a huge size_t, so only positive lengths are
       wiped. */
    if (pKey->Key.Data != OpcUa_Null && pKey->Key.Length > 0)
    {
        OPENSSL_cleanse(pKey->Key.Data, (size_t)pKey->Key.Length);
    }
    OpcUa_P_Memory_CallerFree(pKey->Key.Data);
    if (pKey->fpClearContexts != OpcUa_Null)
    {
        pKey->fpClearContexts(pKey);
    }
    /* Null data with length -1 marks the key as empty. Passing such a key to a derive function
       again is a length query, so buffers must be allocated anew first. */
    pKey->Key.Data = OpcUa_Null;
    pKey->Key.Length = -1;
    pKey->Type = 0;
}

/* Fills all three keys of one direction from a single derived stream. The buffers must come from
   the caller allocator, because a failure after the length query stage wipes and frees all three,
   including when a length is rejected; the caller must not free them again. */
OpcUa_StatusCode OpcUa_P_OpenSSL_DeriveChannelKeyset(OpcUa_CryptoProvider* pProvider,
                                                     OpcUa_ByteString secret,
                                                     OpcUa_ByteString seed,
                                                     OpcUa_SecurityKeyset* pKeyset)
{
    OpcUa_Key* keys[3];
    OpcUa_Int32 policyLengths[3];
    OpcUa_Boolean bLengthQuery = OpcUa_False;
    OpcUa_Int64 iTotal = 0;
    OpcUa_Key stream;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_Int32 iOffset = 0;
    int i = 0;

    if (pProvider == OpcUa_Null || pKeyset == OpcUa_Null || pProvider->DeriveKey == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    keys[0] = &pKeyset->SigningKey;
    keys[1] = &pKeyset->EncryptionKey;
    keys[2] = &pKeyset->InitializationVector;
    policyLengths[0] = pProvider->DerivedSignatureKeyLength;
    policyLengths[1] = pProvider->DerivedEncryptionKeyLength;
    policyLengths[2] = pProvider->SymmetricKeyLength;

    for (i = 0; i < 3; ++i)
    {
        /* One missing buffer turns the whole call into a length query: each null key gets its
           policy length, keys that have a buffer are left alone, and nothing is derived. */
        if (keys[i]->Key.Data == OpcUa_Null)
        {
            keys[i]->Key.Length = policyLengths[i];
            bLengthQuery = OpcUa_True;
        }
    }
    if (bLengthQuery)
    {
        return OpcUa_Good;
    }

    for (i = 0; i < 3 && OpcUa_IsGood(uStatus); ++i)
    {
        if (keys[i]->Key.Length <= 0)
        {
            uStatus = OpcUa_BadInvalidArgument;
        }
        /* The sum is kept in 64 bits, so three large Int32 lengths cannot overflow it before the
           limit is checked. */
        iTotal += keys[i]->Key.Length;
    }
    if (OpcUa_IsGood(uStatus) && iTotal > OpcUa_P_OpenSSL_MaxDerivedKeyLength)
    {
        uStatus = OpcUa_BadInvalidArgument;
    }

    /* One stream for all three keys, sized by the provider's own answer. */
    stream.Type = 0;
    /* Set up before any step that can fail, since the stream is cleared on the failure paths too.
       The null data pointer also makes the first DeriveKey call a length query. */
    stream.Key.Data = OpcUa_Null;
    stream.Key.Length = 0;
    stream.fpClearHandle = OpcUa_Null;
    stream.pContexts = OpcUa_Null;
    stream.fpClearContexts = OpcUa_Null;
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = pProvider->DeriveKey(pProvider, secret, seed, (OpcUa_Int32)iTotal, &stream);
    }
    if (OpcUa_IsGood(uStatus) && stream.Key.Length <= 0)
    {
        uStatus = OpcUa_BadUnexpectedError;
    }
    if (OpcUa_IsGood(uStatus))
    {
        stream.Key.Data = OpcUa_P_Memory_CallerAlloc((OpcUa_Size)stream.Key.Length);
        uStatus = stream.Key.Data != OpcUa_Null ? OpcUa_Good : OpcUa_BadOutOfMemory;
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Same arguments as the first call, but the stream now has a buffer, so this call produces
           the bytes. */
        uStatus = pProvider->DeriveKey(pProvider, secret, seed, (OpcUa_Int32)iTotal, &stream);
    }
    for (i = 0; i < 3 && OpcUa_IsGood(uStatus); ++i)
    {
        /* The keys are cut in the fixed order signing key, encryption key, initialization vector.
           With lengths 32, 32 and 16 the stream has 80 bytes and the cuts start at 0, 32 and 64.
           Both peers must cut alike, so changing the order breaks interoperability. */
        memcpy(keys[i]->Key.Data, stream.Key.Data + iOffset, (size_t)keys[i]->Key.Length);
        keys[i]->Type = OpcUa_Crypto_KeyType_Symmetric;
        iOffset += keys[i]->Key.Length;
    }
    OpcUa_P_OpenSSL_ClearKeyBytes(&stream);
    if (OpcUa_IsGood(uStatus))
    {
        /* Runs only once all key bytes are in place; if it fails, the finished keys are discarded
           as well. */
        uStatus = OpcUa_P_OpenSSL_KeyContexts_PrepareKeyset(pProvider, pKeyset);
    }

    if (OpcUa_IsBad(uStatus))
    {
        for (i = 0; i < 3; ++i)
        {
            OpcUa_P_OpenSSL_ClearKeyBytes(keys[i]);
        }
    }
    return uStatus;
}

/* Derives both directions from the two nonces, client keyset first. iKeySize is only checked
   against the provider's symmetric key length; the actual lengths come from the keysets. With null
   buffers in both keysets, one call answers the length query for both. */
OpcUa_StatusCode OpcUa_P_OpenSSL_DeriveChannelKeysets(OpcUa_CryptoProvider* pProvider,
                                                      OpcUa_ByteString clientNonce,
                                                      OpcUa_ByteString serverNonce,
                                                      OpcUa_Int32 iKeySize,
                                                      OpcUa_SecurityKeyset* pClientKeyset,
                                                      OpcUa_SecurityKeyset* pServerKeyset)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pProvider == OpcUa_Null || clientNonce.Data == OpcUa_Null || serverNonce.Data == OpcUa_Null ||
        pClientKeyset == OpcUa_Null || pServerKeyset == OpcUa_Null || iKeySize == 0 ||
        iKeySize > pProvider->SymmetricKeyLength)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The nonces swap roles between the calls: the client's keys take the server nonce as secret
       and the client nonce as seed, the server's keys the reverse. This gives each direction
       different keys. */
    uStatus = OpcUa_P_OpenSSL_DeriveChannelKeyset(pProvider, serverNonce, clientNonce, pClientKeyset);
    if (OpcUa_IsGood(uStatus))
    {
        /* If this second derivation fails, the client keyset keeps its keys and remains the
           caller's to clear. */
        uStatus = OpcUa_P_OpenSSL_DeriveChannelKeyset(pProvider, clientNonce, serverNonce, pServerKeyset);
    }
    return uStatus;
}
