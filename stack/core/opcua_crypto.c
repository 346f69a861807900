/*
 * Three jobs over a provider record: it defines the OpcUa_Crypto_ dispatchers by expanding the
 * provider's operation list, measures a certificate's public key, and builds the two key sets of a
 * secure channel. The key functions reach the provider through those dispatchers, so a null
 * provider or an empty slot comes back as a status that they pass on. Buffers are sized by asking
 * twice: a call on empty keys sets the lengths, memory is allocated to match, and the same call
 * then fills it. No state is kept between calls.
 */
#include "opcua_crypto.h"

#include "opcua_core.h"
#include "opcua_dispatch.h"

/* Each expansion is a complete function whose body is the provider dispatch, so every parameter
   list in the operation table has to name its provider pProvider. The parameter and argument lists
   arrive with their own parentheses and are pasted as they are. */
#define OPCUA_CRYPTO_DISPATCHER(xSlot, xDispatcher, xParameters, xArguments) \
    OpcUa_StatusCode OpcUa_Crypto_##xDispatcher xParameters                   \
    {                                                                         \
        OPCUA_DISPATCH_TO(pProvider, xSlot, xArguments)                       \
    }
OPCUA_CRYPTOPROVIDER_OPERATIONS(OPCUA_CRYPTO_DISPATCHER)
#undef OPCUA_CRYPTO_DISPATCHER

OpcUa_StatusCode OpcUa_Crypto_GetKeyLength(const OpcUa_CharA* szSecurityPolicyUri,
                                           const OpcUa_ByteString* pCertificate,
                                           OpcUa_UInt32* puKeyLength)
{
    OpcUa_CryptoProvider provider;
    OpcUa_Key publicKey;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (szSecurityPolicyUri == OpcUa_Null || pCertificate == OpcUa_Null || puKeyLength == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The key has to start empty: that makes the first extraction below a length query, and it
       lets the clear at the end run even when no buffer was ever allocated. */
    OpcUa_Key_Initialize(&publicKey);
    *puKeyLength = 0;

    uStatus = OpcUa_CryptoProvider_Create(szSecurityPolicyUri, &provider);
    /* The only failure that returns directly: no provider was made and the key holds no buffer
       yet, so there is nothing to undo. Later failures fall through to the shared cleanup. */
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Once for the key's length, once into a buffer of that length. */
    uStatus = OpcUa_Crypto_GetPublicKeyFromCert(&provider, pCertificate, OpcUa_Null, &publicKey);
    /* Checked before the cast to a size, so a zero or negative length never reaches the allocator. */
    if (OpcUa_IsGood(uStatus) && publicKey.Key.Length <= 0)
    {
        uStatus = OpcUa_BadUnexpectedError;
    }
    if (OpcUa_IsGood(uStatus))
    {
        publicKey.Key.Data = OpcUa_Memory_Alloc((OpcUa_Size)publicKey.Key.Length);
        uStatus = publicKey.Key.Data != OpcUa_Null ? OpcUa_Good : OpcUa_BadOutOfMemory;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Crypto_GetPublicKeyFromCert(&provider, pCertificate, OpcUa_Null, &publicKey);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Crypto_GetAsymmetricKeyLength(&provider, &publicKey, puKeyLength);
    }
    /* Reached by success and failure alike. The result of the delete is dropped, so the caller
       sees the status of the measurement. */
    OpcUa_CryptoProvider_Delete(&provider);
    OpcUa_Key_Clear(&publicKey);
    return uStatus;
}

/* The length-query call tells each key its length; a buffer of that length
 * is made for it. */
static OpcUa_StatusCode OpcUa_SecureChannel_AllocateKeys(OpcUa_SecurityKeyset* pKeyset)
{
    OpcUa_Key* keys[3] = {&pKeyset->SigningKey, &pKeyset->EncryptionKey, &pKeyset->InitializationVector};
    int i = 0;

    for (i = 0; i < 3; ++i)
    {
        /* With lengths 32, 32 and 16 the loop makes three separate buffers of those sizes. If the
           second length were 0 it would stop with the first buffer already attached; DeriveKeys
           then clears both sets, so nothing is undone here. */
        if (keys[i]->Key.Length <= 0)
        {
            return OpcUa_BadUnexpectedError;
        }
        keys[i]->Key.Data = OpcUa_Memory_Alloc((OpcUa_Size)keys[i]->Key.Length);
        if (keys[i]->Key.Data == OpcUa_Null)
        {
            return OpcUa_BadOutOfMemory;
        }
    }
    return OpcUa_Good;
}

/* An unsecured channel still carries key sets: one zero byte per key, the
 * signing and encryption keys of type 2, the initialisation vector of the
 * symmetric type. */
static OpcUa_StatusCode OpcUa_SecureChannel_PlaceholderKeys(OpcUa_SecurityKeyset* pKeyset)
{
    OpcUa_Key* keys[3] = {&pKeyset->SigningKey, &pKeyset->EncryptionKey, &pKeyset->InitializationVector};
    int i = 0;

    for (i = 0; i < 3; ++i)
    {
        keys[i]->Type = i < 2 ? OpcUa_Crypto_KeyType_NoSecurity : OpcUa_Crypto_KeyType_Symmetric;
        keys[i]->Key.Data = OpcUa_Memory_Alloc(1);
        if (keys[i]->Key.Data == OpcUa_Null)
        {
            return OpcUa_BadOutOfMemory;
        }
        keys[i]->Key.Data[0] = 0;
        /* Set only once the byte exists, so a failed allocation does not leave a length of 1
           without data. */
        keys[i]->Key.Length = 1;
    }
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureChannel_DeriveKeys(OpcUa_UInt32 uSecurityMode,
                                                OpcUa_CryptoProvider* pProvider,
                                                OpcUa_ByteString clientNonce,
                                                OpcUa_ByteString serverNonce,
                                                OpcUa_SecurityKeyset** ppClientKeyset,
                                                OpcUa_SecurityKeyset** ppServerKeyset)
{
    OpcUa_SecurityKeyset* pClient = OpcUa_Null;
    OpcUa_SecurityKeyset* pServer = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppClientKeyset == OpcUa_Null || ppServerKeyset == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppClientKeyset = OpcUa_Null;
    *ppServerKeyset = OpcUa_Null;

    pClient = OpcUa_Memory_Alloc(sizeof(OpcUa_SecurityKeyset));
    pServer = OpcUa_Memory_Alloc(sizeof(OpcUa_SecurityKeyset));
    if (pClient == OpcUa_Null || pServer == OpcUa_Null)
    {
        OpcUa_Memory_Free(pClient);
        OpcUa_Memory_Free(pServer);
        return OpcUa_BadOutOfMemory;
    }
    /* Both sets are initialised before either is filled, because the failure path below clears
       both, however far the work got. */
    OpcUa_SecurityKeyset_Initialize(pClient);
    OpcUa_SecurityKeyset_Initialize(pServer);

    if (uSecurityMode == OpcUa_Crypto_SecurityMode_Sign || uSecurityMode == OpcUa_Crypto_SecurityMode_SignAndEncrypt)
    {
        /* -1: the policy's own sizes. The first call only sets the lengths. */
        uStatus = OpcUa_Crypto_DeriveChannelKeysets(pProvider, clientNonce, serverNonce, -1, pClient, pServer);
        /* One derivation call serves both directions, so the client and the server set both need
           their buffers before it is repeated. */
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_SecureChannel_AllocateKeys(pClient);
        }
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_SecureChannel_AllocateKeys(pServer);
        }
        if (OpcUa_IsGood(uStatus))
        {
            /* The nonces and the size argument must be the same as in the length query, or the
               keys might not fit the buffers allocated from it. */
            uStatus = OpcUa_Crypto_DeriveChannelKeysets(pProvider, clientNonce, serverNonce, -1, pClient, pServer);
        }
    }
    else
    {
        uStatus = OpcUa_SecureChannel_PlaceholderKeys(pClient);
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_SecureChannel_PlaceholderKeys(pServer);
        }
    }

    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_SecurityKeyset_Clear(pClient);
        OpcUa_SecurityKeyset_Clear(pServer);
        OpcUa_Memory_Free(pClient);
        OpcUa_Memory_Free(pServer);
        return uStatus;
    }
    *ppClientKeyset = pClient;
    *ppServerKeyset = pServer;
    return OpcUa_Good;
}
