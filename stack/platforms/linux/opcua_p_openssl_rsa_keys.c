/*
 * Creates RSA key pairs and moves private keys between files and PKCS #1 DER bytes. The bytes come
 * from OpcUa_P_OpenSSL_RSA_EncodeKey, which is called with an empty key to learn the length and
 * with a buffer to fill it. OpenSSL's own key object lives only inside a call: it is generated,
 * read from a file or parsed from the bytes, used, and freed on success and failure alike. No
 * state is kept between calls.
 */
#include "opcua_p_openssl_rsa_keys.h"

#include <string.h>

#include <openssl/buffer.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "opcua_p_memory.h"
#include "opcua_p_openssl_files.h"

OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_GenerateKeys(OpcUa_CryptoProvider* pProvider,
                                                  OpcUa_UInt32 uBits,
                                                  OpcUa_Key* pPublicKey,
                                                  OpcUa_Key* pPrivateKey)
{
    EVP_PKEY* pKey = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_Boolean bQuery = OpcUa_False;

    if (pProvider == OpcUa_Null || pPublicKey == OpcUa_Null || pPrivateKey == OpcUa_Null ||
        (uBits != 1024 && uBits != 2048))
    {
        return OpcUa_BadInvalidArgument;
    }
    /* A key without data asks for its size. Such a key gets its own length here, and one of them
       is enough to return before the costly generation. For 2048 bits the length becomes 2048,
       ample room for a public key that encodes to 270 bytes. */
    if (pPublicKey->Key.Data == OpcUa_Null)
    {
        pPublicKey->Key.Length = (OpcUa_Int32)uBits;
        bQuery = OpcUa_True;
    }
    if (pPrivateKey->Key.Data == OpcUa_Null)
    {
        pPrivateKey->Key.Length = (OpcUa_Int32)uBits;
        bQuery = OpcUa_True;
    }
    if (bQuery)
    {
        return OpcUa_Good;
    }

    /* The exponent is 65537 by default. */
    pKey = EVP_RSA_gen(uBits);
    if (pKey == OpcUa_Null)
    {
        ERR_clear_error();
        return OpcUa_Bad;
    }
    uStatus = OpcUa_P_OpenSSL_RSA_EncodeKey(pKey, OpcUa_False, pPublicKey);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_OpenSSL_RSA_EncodeKey(pKey, OpcUa_True, pPrivateKey);
    }
    /* The encoded keys are copies in the caller's buffers, so the OpenSSL key can go whether or
       not both encodings worked. */
    EVP_PKEY_free(pKey);
    return uStatus;
}

OpcUa_StatusCode OpcUa_P_OpenSSL_GenerateAsymmetricKeyPair(OpcUa_CryptoProvider* pProvider,
                                                           OpcUa_UInt32 uType,
                                                           OpcUa_UInt32 uBits,
                                                           OpcUa_Key* pPublicKey,
                                                           OpcUa_Key* pPrivateKey)
{
    if (uType != OpcUa_Crypto_Rsa_Id)
    {
        return OpcUa_BadInvalidArgument;
    }
    return OpcUa_P_OpenSSL_RSA_GenerateKeys(pProvider, uBits, pPublicKey, pPrivateKey);
}

OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_LoadPrivateKeyFromFile(const OpcUa_CharA* szPrivateKeyFile,
                                                            OpcUa_Int32 iFileFormat,
                                                            const OpcUa_CharA* szPassword,
                                                            OpcUa_ByteString* pPrivateKey)
{
    EVP_PKEY* pKey = OpcUa_Null;
    /* Starting without data makes the first encoding below a length query, and lets the cleanup
       tell whether a buffer was ever allocated. */
    OpcUa_Key key = {0, {-1, OpcUa_Null}, OpcUa_Null, OpcUa_Null, OpcUa_Null};
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (szPrivateKeyFile == OpcUa_Null || pPrivateKey == OpcUa_Null || iFileFormat == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Done before the first step that can fail, so that later error returns leave a null byte
       string behind. */
    pPrivateKey->Length = -1;
    pPrivateKey->Data = OpcUa_Null;

    uStatus = OpcUa_P_OpenSSL_ReadFile(szPrivateKeyFile, iFileFormat, szPassword, OpcUa_Null, &pKey);
    /* A file may well hold another kind of key, such as an EC key. It is turned away here, before
       anything is allocated for it. */
    if (OpcUa_IsGood(uStatus) && EVP_PKEY_get_base_id(pKey) != EVP_PKEY_RSA)
    {
        uStatus = OpcUa_Bad;
    }
    /* Once for the length, once into a buffer of that length. */
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_OpenSSL_RSA_EncodeKey(pKey, OpcUa_True, &key);
    }
    if (OpcUa_IsGood(uStatus))
    {
        key.Key.Data = OpcUa_P_Memory_CallerAlloc((OpcUa_Size)key.Key.Length);
        uStatus = key.Key.Data != OpcUa_Null ? OpcUa_Good : OpcUa_BadOutOfMemory;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_OpenSSL_RSA_EncodeKey(pKey, OpcUa_True, &key);
    }
    EVP_PKEY_free(pKey);
    if (OpcUa_IsBad(uStatus))
    {
        if (key.Key.Data != OpcUa_Null)
        {
            /* The buffer may already hold part of the private key. OPENSSL_cleanse is used because
               a plain memset just before a free may be optimized away. */
            OPENSSL_cleanse(key.Key.Data, (size_t)key.Key.Length);
            OpcUa_P_Memory_CallerFree(key.Key.Data);
        }
        return uStatus;
    }
    *pPrivateKey = key.Key;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_SavePrivateKeyToFile(const OpcUa_CharA* szPrivateKeyFile,
                                                          OpcUa_Int32 iFileFormat,
                                                          const OpcUa_CharA* szPassword,
                                                          const OpcUa_ByteString* pPrivateKey)
{
    const unsigned char* pDer = OpcUa_Null;
    EVP_PKEY* pKey = OpcUa_Null;
    BIO* pPem = OpcUa_Null;
    BUF_MEM* pText = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    /* Stays 0 when no BIO could be made, which leads to the failure branch below. */
    int iWritten = 0;

    if (szPrivateKeyFile == OpcUa_Null || pPrivateKey == OpcUa_Null || pPrivateKey->Data == OpcUa_Null ||
        pPrivateKey->Length <= 0 || iFileFormat == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Refused before the file is touched: an existing key file stays. */
    if (iFileFormat != OpcUa_Crypto_Encoding_PEM)
    {
        return OpcUa_BadNotSupported;
    }
    /* d2i_PrivateKey moves the pointer it is given past the bytes it has read, so it works on a
       copy and the caller's byte string stays as it is. */
    pDer = pPrivateKey->Data;
    pKey = d2i_PrivateKey(EVP_PKEY_RSA, OpcUa_Null, &pDer, (long)pPrivateKey->Length);
    if (pKey == OpcUa_Null)
    {
        ERR_clear_error();
        return OpcUa_BadInvalidArgument;
    }

    /* The text is made in memory that is wiped when freed. A password means
     * encryption: the key is never stored in the clear beside a password
     * that was meant to protect it. */
    pPem = BIO_new(BIO_s_secmem());
    if (pPem != OpcUa_Null)
    {
        /* An empty password counts as none: "" takes the second branch and gives the unencrypted
           traditional form, just as null does. */
        iWritten = szPassword != OpcUa_Null && szPassword[0] != '\0'
                       ? PEM_write_bio_PKCS8PrivateKey(pPem, pKey, EVP_aes_256_cbc(), szPassword,
                                                       (int)strlen(szPassword), OpcUa_P_OpenSSL_PassphraseCallback,
                                                       (void*)szPassword)
                       : PEM_write_bio_PrivateKey_traditional(pPem, pKey, OpcUa_Null, OpcUa_Null, 0,
                                                              OpcUa_P_OpenSSL_PassphraseCallback, OpcUa_Null);
    }
    if (iWritten == 1 && BIO_get_mem_ptr(pPem, &pText) == 1 && pText != OpcUa_Null)
    {
        /* pText points into the BIO's own memory, so the file has to be written before BIO_free
           below. */
        uStatus = OpcUa_P_OpenSSL_WritePrivateFile(szPrivateKeyFile, (const OpcUa_Byte*)pText->data, pText->length);
    }
    else
    {
        uStatus = OpcUa_BadUnexpectedError;
    }
    BIO_free(pPem);
    EVP_PKEY_free(pKey);
    ERR_clear_error();
    return uStatus;
}
