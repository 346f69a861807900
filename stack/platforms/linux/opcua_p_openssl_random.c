/*
 * Makes random keys in two steps: the requested length is resolved to a definite one, then
 * OpenSSL's generator fills the key's data if there is any.
 */
#include "opcua_p_openssl_random.h"

#include <openssl/rand.h>

#include "opcua_p_openssl.h"

OpcUa_StatusCode OpcUa_P_OpenSSL_Random_ResolveKeyLength(const OpcUa_CryptoProvider* pProvider,
                                                         OpcUa_Int32 iRequested,
                                                         OpcUa_Int32 iMaximum,
                                                         OpcUa_Int32* piKeyLength)
{
    if (iRequested < 0)
    {
        if (pProvider->Handle == OpcUa_Null)
        {
            return OpcUa_BadInvalidArgument;
        }
        /* The handle is read as an array of lengths. With a first value of 32, a request of -1
           becomes 32, and the range check below still applies to it. */
        iRequested = ((const OpcUa_Int32*)pProvider->Handle)[0];
    }
    if (iRequested == 0 || iRequested > iMaximum)
    {
        return OpcUa_BadInvalidArgument;
    }
    *piKeyLength = iRequested;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_P_OpenSSL_Random_Key_Generate(OpcUa_CryptoProvider* pProvider,
                                                     OpcUa_Int32 iKeyLength,
                                                     OpcUa_Key* pKey)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pProvider == OpcUa_Null || pKey == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_P_OpenSSL_Random_ResolveKeyLength(pProvider, iKeyLength, OpcUa_P_OpenSSL_MaxRandomKeyLength,
                                                      &iKeyLength);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }

    /* Length and type are set before the data is looked at, so a caller can ask for the length,
       allocate that much and call again. */
    pKey->Key.Length = iKeyLength;
    pKey->Type = OpcUa_Crypto_KeyType_Symmetric;
    if (pKey->Key.Data == OpcUa_Null)
    {
        return OpcUa_Good;
    }

    /* Never a fallback to a weaker source: no key rather than a guessable one. */
    if (OpcUa_IsBad(OpcUa_P_OpenSSL_SeedPRNG(OpcUa_Null)) || RAND_bytes(pKey->Key.Data, iKeyLength) != 1)
    {
        /* The length and type stay set after this failure, so the status alone tells that the data
           is no key. */
        return OpcUa_Bad;
    }
    return OpcUa_Good;
}
