/*
 * Runs AES-CBC over whole blocks, one message per call. A policy wrapper checks the key length and
 * passes on to the general encrypt or decrypt function; both enter Apply with a direction flag.
 * Apply checks the arguments and answers length queries itself, and otherwise hands over to Run,
 * which gets a context, makes the single pass and frees the context. That context is a copy of one
 * already keyed for the key where there is one, which saves setting the key up again, or else is
 * built from the raw key bytes.
 */
#include "opcua_p_openssl_aes.h"

#include <openssl/evp.h>

#include "opcua_p_openssl_algorithms.h"
#include "opcua_p_openssl_keycontexts.h"

/* The caller owns the result and frees it with EVP_CIPHER_CTX_free. pKey is read without a null
   check. The length alone picks the cipher: 16 bytes give AES-128, 24 AES-192 and 32 AES-256. */
EVP_CIPHER_CTX* OpcUa_P_OpenSSL_AES_CreateContext(OpcUa_Boolean bEncrypt,
                                                  const OpcUa_Key* pKey,
                                                  const OpcUa_Byte* pInitializationVector)
{
    EVP_CIPHER* pCipher = OpcUa_P_OpenSSL_Algorithms_AesCbc(pKey->Key.Length);
    EVP_CIPHER_CTX* pContext = OpcUa_Null;
    OpcUa_Boolean bDone = OpcUa_False;

    if (pCipher == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    pContext = EVP_CIPHER_CTX_new();
    /* The context holds a reference of its own to the cipher. */
    bDone = pContext != OpcUa_Null &&
            EVP_CipherInit_ex2(pContext, pCipher, pKey->Key.Data, pInitializationVector, bEncrypt ? 1 : 0,
                               OpcUa_Null) == 1 &&
            EVP_CIPHER_CTX_set_padding(pContext, 0) == 1;
    /* This drops the reference that AesCbc handed out, needed on success and failure alike. */
    EVP_CIPHER_free(pCipher);
    if (!bDone)
    {
        /* EVP_CIPHER_CTX_free accepts null, so this also covers the case where no context could be
           allocated. */
        EVP_CIPHER_CTX_free(pContext);
        return OpcUa_Null;
    }
    return pContext;
}

/* A context for one message: a copy of the key's keyed context given the
 * vector, or one keyed now for a key without. */
static EVP_CIPHER_CTX* OpcUa_P_OpenSSL_AES_MessageContext(OpcUa_Boolean bEncrypt,
                                                          const OpcUa_Key* pKey,
                                                          const OpcUa_Byte* pInitializationVector)
{
    /* The keyed context still belongs to the key: it is only read here and must not be freed or
       run directly, since a pass changes the chaining state inside it. */
    const EVP_CIPHER_CTX* pKeyed = OpcUa_P_OpenSSL_KeyContexts_Cipher(pKey, bEncrypt);
    EVP_CIPHER_CTX* pContext = OpcUa_Null;

    if (pKeyed == OpcUa_Null)
    {
        /* Without a keyed context the key is set up for this message alone, and the vector goes in
           at the same step. */
        return OpcUa_P_OpenSSL_AES_CreateContext(bEncrypt, pKey, pInitializationVector);
    }
    pContext = EVP_CIPHER_CTX_new();
    /* The copy brings the cipher, the expanded key and the padding setting with it. Passing null
       for cipher and key leaves those in place, so the second call only sets the vector and starts
       a new chain. The direction has to match the one the context was keyed for, which is why
       bEncrypt also went into the lookup. */
    if (pContext == OpcUa_Null || EVP_CIPHER_CTX_copy(pContext, pKeyed) != 1 ||
        EVP_CipherInit_ex2(pContext, OpcUa_Null, OpcUa_Null, pInitializationVector, bEncrypt ? 1 : 0, OpcUa_Null) != 1)
    {
        EVP_CIPHER_CTX_free(pContext);
        return OpcUa_Null;
    }
    return pContext;
}

/* One pass over whole blocks, in either direction; the context copies the
 * initialisation vector, so the caller's stays as it was. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_AES_CBC_Run(OpcUa_Boolean bEncrypt,
                                                    const OpcUa_Byte* pInput,
                                                    OpcUa_Int32 iLength,
                                                    const OpcUa_Key* pKey,
                                                    const OpcUa_Byte* pInitializationVector,
                                                    OpcUa_Byte* pOutput)
{
    EVP_CIPHER_CTX* pContext = OpcUa_P_OpenSSL_AES_MessageContext(bEncrypt, pKey, pInitializationVector);
    int iUpdated = 0;
    int iFinal = 0;
    OpcUa_Boolean bDone = OpcUa_False;

    /* The && chain stops at the first failure, so a null context never reaches OpenSSL. With
       padding off the output is as long as the input: 32 bytes in give 32 from the update and 0
       from the final call. Any other sum counts as failure. After a failure pOutput may already
       hold part of the result. */
    bDone = pContext != OpcUa_Null &&
            EVP_CipherUpdate(pContext, pOutput, &iUpdated, pInput, iLength) == 1 &&
            EVP_CipherFinal_ex(pContext, pOutput + iUpdated, &iFinal) == 1 && iUpdated + iFinal == iLength;
    EVP_CIPHER_CTX_free(pContext);
    return bDone ? OpcUa_Good : OpcUa_Bad;
}

/* Either direction with its arguments checked. Encryption refuses empty
 * input; decrypting nothing gives nothing. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_AES_CBC_Apply(OpcUa_Boolean bEncrypt,
                                                      const OpcUa_Byte* pInput,
                                                      OpcUa_Int32 iInputLength,
                                                      const OpcUa_Key* pKey,
                                                      const OpcUa_Byte* pInitializationVector,
                                                      OpcUa_Byte* pOutput,
                                                      OpcUa_Int32* piOutputLength)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* pOutput is not among the tests, because null there is a valid request for the length. */
    if (pInput == OpcUa_Null || pKey == OpcUa_Null || pKey->Key.Data == OpcUa_Null ||
        pInitializationVector == OpcUa_Null || piOutputLength == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* A partial last block would be written past the output's end. */
    if (iInputLength < (bEncrypt ? 1 : 0) || iInputLength % OpcUa_P_OpenSSL_AesBlockSize != 0 ||
        pKey->Key.Length < 0)
    {
        /* For example, 0 bytes are refused for encryption but pass for decryption, 20 are refused
           both ways because 4 are left over, and 32 pass. The lower bound also stops negative
           multiples such as -16, whose remainder is 0. */
        return OpcUa_BadInvalidArgument;
    }
    /* A length query does no cipher work, so it does not find out whether the key length is one
       AES knows. When pOutput is given it must have room for iInputLength bytes: the value that
       *piOutputLength holds on entry is not read. */
    if (pOutput != OpcUa_Null && iInputLength > 0)
    {
        uStatus =
            OpcUa_P_OpenSSL_AES_CBC_Run(bEncrypt, pInput, iInputLength, pKey, pInitializationVector, pOutput);
        if (OpcUa_IsBad(uStatus))
        {
            /* Leaving here keeps *piOutputLength unchanged, so it is set only on success. */
            return uStatus;
        }
    }
    *piOutputLength = iInputLength;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_P_OpenSSL_AES_CBC_Encrypt(OpcUa_CryptoProvider* pProvider,
                                                 const OpcUa_Byte* pPlainText,
                                                 OpcUa_Int32 iPlainTextLength,
                                                 const OpcUa_Key* pKey,
                                                 const OpcUa_Byte* pInitializationVector,
                                                 OpcUa_Byte* pCipherText,
                                                 OpcUa_Int32* piCipherTextLength)
{
    /* pProvider is not used at this level; the policy wrappers are the ones that insist on it. */
    return OpcUa_P_OpenSSL_AES_CBC_Apply(OpcUa_True, pPlainText, iPlainTextLength, pKey, pInitializationVector,
                                         pCipherText, piCipherTextLength);
}

OpcUa_StatusCode OpcUa_P_OpenSSL_AES_CBC_Decrypt(OpcUa_CryptoProvider* pProvider,
                                                 const OpcUa_Byte* pCipherText,
                                                 OpcUa_Int32 iCipherTextLength,
                                                 const OpcUa_Key* pKey,
                                                 const OpcUa_Byte* pInitializationVector,
                                                 OpcUa_Byte* pPlainText,
                                                 OpcUa_Int32* piPlainTextLength)
{
    return OpcUa_P_OpenSSL_AES_CBC_Apply(OpcUa_False, pCipherText, iCipherTextLength, pKey, pInitializationVector,
                                         pPlainText, piPlainTextLength);
}

/* The policy wrappers differ only in the key length they demand and the
 * status a wrong one gets. */
#define OPCUA_P_OPENSSL_AES_POLICY_WRAPPER(xName, xGeneric, xKeyLength, xWrongKeyStatus)                              \
    OpcUa_StatusCode xName(OpcUa_CryptoProvider* pProvider, const OpcUa_Byte* pInput, OpcUa_Int32 iInputLength,     \
                           const OpcUa_Key* pKey, const OpcUa_Byte* pInitializationVector, OpcUa_Byte* pOutput,     \
                           OpcUa_Int32* piOutputLength)                                                             \
    {                                                                                                               \
        if (pProvider == OpcUa_Null || pKey == OpcUa_Null)                                                          \
        {                                                                                                           \
            return OpcUa_BadInvalidArgument;                                                                        \
        }                                                                                                           \
        if (pKey->Key.Length != (xKeyLength))                                                                       \
        {                                                                                                           \
            return (xWrongKeyStatus);                                                                               \
        }                                                                                                           \
        return xGeneric(pProvider, pInput, iInputLength, pKey, pInitializationVector, pOutput, piOutputLength);     \
    }

/* Each use defines one function. A 24-byte key, which the general functions accept, is refused by
   all four: with BadInvalidArgument by the AES-128 pair and with Bad by the AES-256 pair. The key
   length is tested before the data arguments, so it also applies to length queries. */
OPCUA_P_OPENSSL_AES_POLICY_WRAPPER(OpcUa_P_OpenSSL_AES_128_CBC_Encrypt, OpcUa_P_OpenSSL_AES_CBC_Encrypt, 16,
                                   OpcUa_BadInvalidArgument)
OPCUA_P_OPENSSL_AES_POLICY_WRAPPER(OpcUa_P_OpenSSL_AES_128_CBC_Decrypt, OpcUa_P_OpenSSL_AES_CBC_Decrypt, 16,
                                   OpcUa_BadInvalidArgument)
OPCUA_P_OPENSSL_AES_POLICY_WRAPPER(OpcUa_P_OpenSSL_AES_256_CBC_Encrypt, OpcUa_P_OpenSSL_AES_CBC_Encrypt, 32, OpcUa_Bad)
OPCUA_P_OPENSSL_AES_POLICY_WRAPPER(OpcUa_P_OpenSSL_AES_256_CBC_Decrypt, OpcUa_P_OpenSSL_AES_CBC_Decrypt, 32, OpcUa_Bad)
