/*
 * Encrypts, decrypts, signs and verifies with RSA keys held as DER bytes, through OpenSSL's EVP
 * interface. Both cipher directions share one block loop, which takes its steps from the parsed
 * key and the padding and then either counts or converts. Signing and verification first hash the
 * data, then hand the digest to one of two functions that share the signature context setup.
 * Macros produce the thin policy entry points over both paths. Parsed keys and contexts live for
 * one call only and are freed inside it.
 */
#include "opcua_p_openssl_rsa.h"

#include <stdio.h>
#include <string.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "opcua_p_memory.h"
#include "opcua_p_openssl_hmac_sha.h"
#include "opcua_p_trace.h"

/* The key as OpenSSL's object, when it is of the expected type and its DER
 * bytes parse as an RSA key of that kind. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_ParseKey(const OpcUa_Key* pKey,
                                                     OpcUa_UInt32 uExpectedType,
                                                     EVP_PKEY** ppKey)
{
    /* The d2i functions move the pointer they are given past the bytes they read, so they get this
       local copy and the key keeps its own data pointer. */
    const unsigned char* pDer = pKey->Key.Data;

    *ppKey = OpcUa_Null;
    /* The type is compared before the bytes are parsed, so a private key handed to encryption
       gives BadInvalidArgument and not a parse error. */
    if (pKey->Type != uExpectedType)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* A zero or negative length skips the parser and ends below like a key that does not parse. On
       success d2i allocates a new object, which the caller must free. */
    if (pKey->Key.Length > 0)
    {
        *ppKey = uExpectedType == OpcUa_Crypto_KeyType_Rsa_Private
                     ? d2i_PrivateKey(EVP_PKEY_RSA, OpcUa_Null, &pDer, (long)pKey->Key.Length)
                     : d2i_PublicKey(EVP_PKEY_RSA, OpcUa_Null, &pDer, (long)pKey->Key.Length);
    }
    if (*ppKey == OpcUa_Null)
    {
        /* A failed parse leaves entries in OpenSSL's error queue for this thread. Left there, they
           could be taken for the reason of a later failure, such as the one traced after a failed
           signing. */
        ERR_clear_error();
        return OpcUa_BadUnexpectedError;
    }
    return OpcUa_Good;
}

/* Bytes a padding adds to each block. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_PaddingCost(OpcUa_Int32 iPadding, OpcUa_Int32* piCost)
{
    switch (iPadding)
    {
    /* Two leading bytes, at least eight random bytes and a zero separator: 2 + 8 + 1 = 11. */
    case OpcUa_P_OpenSSL_Rsa_Pkcs1Padding:
        *piCost = 11;
        return OpcUa_Good;
    /* Two hash lengths and two more bytes: 2 * 20 + 2 = 42 for SHA-1. This must agree with the
       digest set in the cipher context; SHA-256 there would cost 66. */
    case OpcUa_P_OpenSSL_Rsa_OaepPadding:
        *piCost = 42;
        return OpcUa_Good;
    case OpcUa_P_OpenSSL_Rsa_NoPadding:
        *piCost = 0;
        return OpcUa_Good;
    /* Refused here, before a context is made, so an unknown padding value is not passed on to
       OpenSSL. */
    default:
        return OpcUa_BadNotSupported;
    }
}

/* The key parsed, with its modulus size and the most plain text one block
 * holds under the padding. */
typedef struct _OpcUa_P_OpenSSL_RsaBlocks
{
    /* Owned by the caller of PrepareBlocks, who must free it even after a failure, since the key
       may have parsed before its padding was refused. */
    EVP_PKEY* pKey;
    /* In bytes, and also the length of each cipher block: 256 for a 2048-bit key. */
    OpcUa_Int32 iBlockSize;
    /* With 256-byte blocks this is 245 for PKCS #1 v1.5, 214 for OAEP and 256 without padding. */
    OpcUa_Int32 iPlainBlockSize;
} OpcUa_P_OpenSSL_RsaBlocks;

/* Parses the key first and looks up the padding second, so a bad key is reported ahead of an
   unsupported padding. The two sizes may be used only when the result is Good. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_PrepareBlocks(const OpcUa_Key* pKey,
                                                          OpcUa_UInt32 uExpectedType,
                                                          OpcUa_Int32 iPadding,
                                                          OpcUa_P_OpenSSL_RsaBlocks* pBlocks)
{
    OpcUa_Int32 iCost = 0;
    OpcUa_StatusCode uStatus = OpcUa_P_OpenSSL_RSA_ParseKey(pKey, uExpectedType, &pBlocks->pKey);

    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_P_OpenSSL_RSA_PaddingCost(iPadding, &iCost);
    }
    if (OpcUa_IsGood(uStatus))
    {
        pBlocks->iBlockSize = EVP_PKEY_get_size(pBlocks->pKey);
        /* A 256-bit key has 32-byte blocks, so OAEP would leave 32 - 42 = -10 bytes. The check
           below refuses that before the size serves as a divisor and as the loop's step. */
        pBlocks->iPlainBlockSize = pBlocks->iBlockSize - iCost;
        /* A key too small for its padding would never move on. */
        if (pBlocks->iPlainBlockSize <= 0)
        {
            uStatus = OpcUa_BadInvalidArgument;
        }
    }
    return uStatus;
}

/* An encryption or decryption context with the padding set; OAEP uses SHA-1
 * for both its digest and its mask. */
static EVP_PKEY_CTX* OpcUa_P_OpenSSL_RSA_CipherContext(EVP_PKEY* pKey, OpcUa_Boolean bEncrypt, OpcUa_Int32 iPadding)
{
    /* The two null arguments select OpenSSL's default library context and no special property
       query. */
    EVP_PKEY_CTX* pContext = EVP_PKEY_CTX_new_from_pkey(OpcUa_Null, pKey, OpcUa_Null);
    OpcUa_Boolean bReady = OpcUa_False;

    if (pContext == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    /* These calls return 1 on success and 0 or a negative value on failure, so each is compared
       with 1 rather than tested for truth. The order matters: the padding can be set only after
       the operation is initialised, and the OAEP digest names only once OAEP is the padding. The
       padding value passes straight through because the constants equal OpenSSL's. */
    bReady = (bEncrypt ? EVP_PKEY_encrypt_init(pContext) : EVP_PKEY_decrypt_init(pContext)) == 1 &&
             EVP_PKEY_CTX_set_rsa_padding(pContext, iPadding) == 1 &&
             (iPadding != OpcUa_P_OpenSSL_Rsa_OaepPadding ||
              (EVP_PKEY_CTX_set_rsa_oaep_md_name(pContext, "SHA1", OpcUa_Null) == 1 &&
               EVP_PKEY_CTX_set_rsa_mgf1_md_name(pContext, "SHA1", OpcUa_Null) == 1));
    if (!bReady)
    {
        /* A half-configured context is freed here, so a null result leaves the caller nothing to
           clean up. */
        EVP_PKEY_CTX_free(pContext);
        return OpcUa_Null;
    }
    return pContext;
}

/* Block by block in either direction: encryption takes pieces of the plain
 * block size and writes whole blocks, decryption the reverse. Each block is
 * worked aside, as OpenSSL may use the whole modulus size while working,
 * more than the piece's share of the output. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_Transform(OpcUa_Boolean bEncrypt,
                                                      OpcUa_CryptoProvider* pProvider,
                                                      const OpcUa_Byte* pInput,
                                                      OpcUa_Int32 iInputLength,
                                                      const OpcUa_Key* pKey,
                                                      OpcUa_Int32 iPadding,
                                                      OpcUa_Byte* pOutput,
                                                      OpcUa_Int32* piOutputLength)
{
    /* Starts empty because an empty plain text skips PrepareBlocks, while the clean-up at the end
       frees the key on that path too. */
    OpcUa_P_OpenSSL_RsaBlocks blocks = {OpcUa_Null, 0, 0};
    EVP_PKEY_CTX* pContext = OpcUa_Null;
    OpcUa_Byte* pBlock = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_Int32 iInputStep = 0;
    OpcUa_Int32 iOutputStep = 0;
    OpcUa_Int64 iTotal = 0;
    OpcUa_Int32 iOffset = 0;

    /* A null argument returns before the output length is written; later failures set it to -1. A
       null pOutput is no error but turns the call into a length query. */
    if (pProvider == OpcUa_Null || pInput == OpcUa_Null || pKey == OpcUa_Null || pKey->Key.Data == OpcUa_Null ||
        piOutputLength == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *piOutputLength = 0;

    /* An empty plain text is refused before the key is looked at. Decryption parses the key first,
       so a bad key is reported ahead of a bad cipher length. */
    uStatus = bEncrypt && iInputLength <= 0
                  ? OpcUa_BadInvalidArgument
                  : OpcUa_P_OpenSSL_RSA_PrepareBlocks(
                        pKey, bEncrypt ? OpcUa_Crypto_KeyType_Rsa_Public : OpcUa_Crypto_KeyType_Rsa_Private, iPadding,
                        &blocks);
    if (OpcUa_IsGood(uStatus))
    {
        /* The two directions mirror each other. With a 2048-bit key and OAEP, encryption reads up
           to 214 bytes and writes 256, and decryption reads 256 and writes at most 214. */
        iInputStep = bEncrypt ? blocks.iPlainBlockSize : blocks.iBlockSize;
        iOutputStep = bEncrypt ? blocks.iBlockSize : blocks.iPlainBlockSize;
        /* The block count is rounded up and multiplied in 64 bits, so the comparison itself cannot
           overflow: 500 bytes under OAEP with 256-byte blocks give (500 + 213) / 214 = 3 blocks,
           or 768 bytes. The limit also protects iOffset. In encryption the input step is no larger
           than the output step, so the offset stays within the same bound, and in decryption it
           ends exactly on the input length. */
        if (iInputLength <= 0 || (!bEncrypt && iInputLength % blocks.iBlockSize != 0) ||
            ((OpcUa_Int64)iInputLength + iInputStep - 1) / iInputStep * iOutputStep > OpcUa_Int32_Max)
        {
            uStatus = OpcUa_BadInvalidArgument;
        }
    }
    /* A length query needs neither a context nor a work buffer, so it does no RSA operation,
       though the key must still parse and suit the padding. */
    if (OpcUa_IsGood(uStatus) && pOutput != OpcUa_Null)
    {
        pContext = OpcUa_P_OpenSSL_RSA_CipherContext(blocks.pKey, bEncrypt, iPadding);
        pBlock = OpcUa_P_Memory_Alloc((OpcUa_Size)blocks.iBlockSize);
        if (pContext == OpcUa_Null)
        {
            uStatus = OpcUa_Bad;
        }
        else if (pBlock == OpcUa_Null)
        {
            uStatus = OpcUa_BadOutOfMemory;
        }
    }
    /* One initialised context serves the whole loop. A bad status from any step above keeps the
       loop from starting. */
    for (iOffset = 0; OpcUa_IsGood(uStatus) && iOffset < iInputLength; iOffset += iInputStep)
    {
        /* Only encryption can meet a short last piece: 500 bytes are taken as 214, 214 and 72.
           Decryption input was checked to be a whole number of blocks. */
        size_t nPiece = (size_t)(iInputLength - iOffset < iInputStep ? iInputLength - iOffset : iInputStep);
        /* Holds the room in pBlock on the way in and the bytes produced on the way out. It must be
           set anew for each block, or a short decrypted block would shrink the room stated for the
           next one. */
        size_t nWritten = (size_t)blocks.iBlockSize;
        int iDone = 0;

        if (pOutput == OpcUa_Null)
        {
            /* Counts a full step for each block. That is exact for encryption but an upper bound
               for decryption: 768 cipher bytes give 3 * 214 = 642, even if the text turns out to
               be 500 bytes long. */
            iTotal += iOutputStep;
            continue;
        }
        iDone = bEncrypt ? EVP_PKEY_encrypt(pContext, pBlock, &nWritten, pInput + iOffset, nPiece)
                         : EVP_PKEY_decrypt(pContext, pBlock, &nWritten, pInput + iOffset, nPiece);
        /* The second test keeps the copy below within the block's share of the output, which is
           what the caller's buffer was sized for. */
        if (iDone != 1 || nWritten > (size_t)iOutputStep)
        {
            uStatus = OpcUa_Bad;
            break;
        }
        /* Written at the running total and not at a multiple of the step, so a decrypted block
           shorter than the maximum leaves no gap before the next one. */
        memcpy(pOutput + iTotal, pBlock, nWritten);
        iTotal += (OpcUa_Int64)nWritten;
    }

    if (pBlock != OpcUa_Null)
    {
        /* After decryption the buffer still holds plain text, so it is wiped before the memory is
           given back. OPENSSL_cleanse is used because a plain memset just before a free may be
           optimised away. */
        OPENSSL_cleanse(pBlock, (size_t)blocks.iBlockSize);
        OpcUa_P_Memory_Free(pBlock);
    }
    /* Both free functions accept null, so success, failure and length query can share this one
       exit. */
    EVP_PKEY_CTX_free(pContext);
    EVP_PKEY_free(blocks.pKey);
    if (OpcUa_IsBad(uStatus))
    {
        /* Blocks finished before the failure may already be in the output; the length of -1 marks
           them as no result. */
        ERR_clear_error();
        *piOutputLength = -1;
        return uStatus;
    }
    *piOutputLength = (OpcUa_Int32)iTotal;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_Public_Encrypt(OpcUa_CryptoProvider* pProvider,
                                                    const OpcUa_Byte* pPlainText,
                                                    OpcUa_Int32 iPlainTextLength,
                                                    const OpcUa_Key* pPublicKey,
                                                    OpcUa_Int32 iPadding,
                                                    OpcUa_Byte* pCipherText,
                                                    OpcUa_Int32* piCipherTextLength)
{
    /* The direction flag also decides which key type is demanded: public here, private for
       decryption. */
    return OpcUa_P_OpenSSL_RSA_Transform(OpcUa_True, pProvider, pPlainText, iPlainTextLength, pPublicKey, iPadding,
                                         pCipherText, piCipherTextLength);
}

OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_Private_Decrypt(OpcUa_CryptoProvider* pProvider,
                                                     const OpcUa_Byte* pCipherText,
                                                     OpcUa_Int32 iCipherTextLength,
                                                     const OpcUa_Key* pPrivateKey,
                                                     OpcUa_Int32 iPadding,
                                                     OpcUa_Byte* pPlainText,
                                                     OpcUa_Int32* piPlainTextLength)
{
    return OpcUa_P_OpenSSL_RSA_Transform(OpcUa_False, pProvider, pCipherText, iCipherTextLength, pPrivateKey,
                                         iPadding, pPlainText, piPlainTextLength);
}

/* The policies' encrypt and decrypt functions differ only in the padding. */
#define OPCUA_P_OPENSSL_RSA_CIPHER_PAIR(xEncrypt, xDecrypt, xPadding)                                            \
    OpcUa_StatusCode xEncrypt(OpcUa_CryptoProvider* pProvider, const OpcUa_Byte* pPlainText,                     \
                              OpcUa_Int32 iPlainTextLength, const OpcUa_Key* pPublicKey, OpcUa_Byte* pCipherText, \
                              OpcUa_Int32* piCipherTextLength)                                                   \
    {                                                                                                            \
        return OpcUa_P_OpenSSL_RSA_Public_Encrypt(pProvider, pPlainText, iPlainTextLength, pPublicKey, xPadding, \
                                                  pCipherText, piCipherTextLength);                             \
    }                                                                                                            \
    OpcUa_StatusCode xDecrypt(OpcUa_CryptoProvider* pProvider, const OpcUa_Byte* pCipherText,                    \
                              OpcUa_Int32 iCipherTextLength, const OpcUa_Key* pPrivateKey, OpcUa_Byte* pPlainText, \
                              OpcUa_Int32* piPlainTextLength)                                                    \
    {                                                                                                            \
        return OpcUa_P_OpenSSL_RSA_Private_Decrypt(pProvider, pCipherText, iCipherTextLength, pPrivateKey,       \
                                                   xPadding, pPlainText, piPlainTextLength);                    \
    }
/* Each use expands to two complete function definitions, so no semicolon follows. Their signatures
   must match the function types under which the header declares them, or the compiler rejects the
   expansion. */
OPCUA_P_OPENSSL_RSA_CIPHER_PAIR(OpcUa_P_OpenSSL_RSA_PKCS1_V15_Encrypt, OpcUa_P_OpenSSL_RSA_PKCS1_V15_Decrypt,
                                OpcUa_P_OpenSSL_Rsa_Pkcs1Padding)
OPCUA_P_OPENSSL_RSA_CIPHER_PAIR(OpcUa_P_OpenSSL_RSA_OAEP_Encrypt, OpcUa_P_OpenSSL_RSA_OAEP_Decrypt,
                                OpcUa_P_OpenSSL_Rsa_OaepPadding)

/* A signing or verification context: PKCS #1 v1.5 signature format over a
 * digest whose length names its hash. */
static EVP_PKEY_CTX* OpcUa_P_OpenSSL_RSA_SignatureContext(EVP_PKEY* pKey, OpcUa_Boolean bSign, OpcUa_Int32 iDigestLength)
{
    EVP_PKEY_CTX* pContext = EVP_PKEY_CTX_new_from_pkey(OpcUa_Null, pKey, OpcUa_Null);
    /* Any length other than SHA-256's selects SHA-1. A digest of, say, 48 bytes is not caught
       here, but OpenSSL then refuses it because its size does not match the chosen hash. */
    const EVP_MD* pMd = iDigestLength == OpcUa_P_OpenSSL_Sha256Length ? EVP_sha256() : EVP_sha1();

    if (pContext == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    /* Initialisation comes first because the two settings belong to the started operation. Setting
       the digest makes OpenSSL put the hash's identifier in front of the digest inside the
       signature; without it the bare digest would be padded and other implementations would not
       accept the result. */
    if ((bSign ? EVP_PKEY_sign_init(pContext) : EVP_PKEY_verify_init(pContext)) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pContext, RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(pContext, pMd) != 1)
    {
        EVP_PKEY_CTX_free(pContext);
        return OpcUa_Null;
    }
    return pContext;
}

/* Writes OpenSSL's reason for a failed signing to the platform trace. */
static OpcUa_Void OpcUa_P_OpenSSL_RSA_TraceSignError(OpcUa_Void)
{
    /* The message fills at most 255 characters and the text around it adds 27, so with the
       terminator 283 of the 300 bytes in szLine are used and nothing is cut off. */
    OpcUa_CharA szError[256];
    OpcUa_CharA szLine[300];

    /* Takes the oldest entry in the queue, usually the closest to the cause. The rest are dropped
       after the trace so that they cannot show up with a later error. */
    ERR_error_string_n(ERR_get_error(), szError, sizeof(szError));
    snprintf(szLine, sizeof(szLine), "*** RSA_Private_Sign: %s ***\n", szError);
    OpcUa_P_Trace(szLine);
    ERR_clear_error();
}

OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_Private_Sign(OpcUa_CryptoProvider* pProvider,
                                                  OpcUa_Int32 iDigestLength,
                                                  const OpcUa_Byte* pDigest,
                                                  const OpcUa_Key* pPrivateKey,
                                                  OpcUa_Int32 iPadding,
                                                  OpcUa_ByteString* pSignature)
{
    EVP_PKEY* pKey = OpcUa_Null;
    EVP_PKEY_CTX* pContext = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_Int32 iModulusLength = 0;
    size_t nSignatureLength = 0;

    /* Signatures take the PKCS #1 v1.5 format whatever the padding says:
     * Basic256 signs with the OAEP name but not with OAEP. */
    (void)iPadding;
    /* A signature without data is allowed and asks for the length, but the digest pointer and a
       positive digest length are required even then. */
    if (pProvider == OpcUa_Null || pPrivateKey == OpcUa_Null || pSignature == OpcUa_Null || pDigest == OpcUa_Null ||
        pPrivateKey->Key.Data == OpcUa_Null || iDigestLength <= 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_P_OpenSSL_RSA_ParseKey(pPrivateKey, OpcUa_Crypto_KeyType_Rsa_Private, &pKey);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* In bytes, and an RSA signature is exactly this long: 256 for a 2048-bit key. */
    iModulusLength = EVP_PKEY_get_size(pKey);
    /* Even the length query needs the parsed key, as the length comes from its modulus. Nothing is
       signed in this branch. */
    if (pSignature->Data == OpcUa_Null)
    {
        pSignature->Length = iModulusLength;
    }
    else if (pSignature->Length < iModulusLength)
    {
        /* Sets the status instead of returning, so that the parsed key is still freed at the end. */
        uStatus = OpcUa_BadInvalidArgument;
    }
    else
    {
        pContext = OpcUa_P_OpenSSL_RSA_SignatureContext(pKey, OpcUa_True, iDigestLength);
        /* Tells OpenSSL how much room there is and comes back as the bytes written. A 300-byte
           buffer with a 2048-bit key goes in as 300 and ends as a length of 256. */
        nSignatureLength = (size_t)pSignature->Length;
        if (pContext == OpcUa_Null ||
            EVP_PKEY_sign(pContext, pSignature->Data, &nSignatureLength, pDigest, (size_t)iDigestLength) != 1)
        {
            /* Runs for a context that could not be set up as well as for a refused signing, and
               must come before other OpenSSL calls that could change the error queue. */
            OpcUa_P_OpenSSL_RSA_TraceSignError();
            uStatus = OpcUa_BadUnexpectedError;
        }
        else
        {
            /* Changed only on success; a failed signing leaves the caller's length as it was. */
            pSignature->Length = (OpcUa_Int32)nSignatureLength;
        }
    }
    /* The context is still null after a length query or a buffer that is too small, which the free
       function accepts. */
    EVP_PKEY_CTX_free(pContext);
    EVP_PKEY_free(pKey);
    return uStatus;
}

OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_Public_Verify(OpcUa_CryptoProvider* pProvider,
                                                   OpcUa_Int32 iDigestLength,
                                                   const OpcUa_Byte* pDigest,
                                                   const OpcUa_Key* pPublicKey,
                                                   OpcUa_Int32 iPadding,
                                                   const OpcUa_ByteString* pSignature)
{
    EVP_PKEY* pKey = OpcUa_Null;
    EVP_PKEY_CTX* pContext = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)iPadding;
    /* The provider is neither used nor checked here, unlike in signing. The signature's own data
       is looked at only after its length has been compared. */
    if (pDigest == OpcUa_Null || pPublicKey == OpcUa_Null || pPublicKey->Key.Data == OpcUa_Null ||
        pSignature == OpcUa_Null || iDigestLength <= 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_P_OpenSSL_RSA_ParseKey(pPublicKey, OpcUa_Crypto_KeyType_Rsa_Public, &pKey);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* An RSA signature fills the whole modulus, so another length cannot be valid and is answered
       without an RSA operation. As this comes before the data check, a signature with no data and
       length 0 gives BadSignatureInvalid. */
    if (pSignature->Length != EVP_PKEY_get_size(pKey))
    {
        uStatus = OpcUa_BadSignatureInvalid;
    }
    else if (pSignature->Data == OpcUa_Null)
    {
        /* Reached only when the length is right but the data is missing, which is a caller's
           mistake rather than a wrong signature. */
        uStatus = OpcUa_BadInvalidArgument;
    }
    else
    {
        /* OpenSSL compares the recovered digest itself. */
        pContext = OpcUa_P_OpenSSL_RSA_SignatureContext(pKey, OpcUa_False, iDigestLength);
        /* OpenSSL returns 0 for a mismatch and may return a negative value for other errors. Both,
           and a context that could not be set up, count as an invalid signature, so nothing but a
           clear 1 is accepted. */
        if (pContext == OpcUa_Null || EVP_PKEY_verify(pContext, pSignature->Data, (size_t)pSignature->Length,
                                                      pDigest, (size_t)iDigestLength) != 1)
        {
            uStatus = OpcUa_BadSignatureInvalid;
        }
    }
    /* A mismatch is an ordinary outcome but still leaves entries in the error queue, so the queue
       is emptied whatever the result. */
    ERR_clear_error();
    EVP_PKEY_CTX_free(pContext);
    EVP_PKEY_free(pKey);
    return uStatus;
}

/* A digest function of the hmac_sha module. */
typedef OpcUa_StatusCode(OpcUa_P_OpenSSL_PfnDigest)(OpcUa_CryptoProvider* pProvider,
                                                    const OpcUa_Byte* pData,
                                                    OpcUa_Int32 iLength,
                                                    OpcUa_Byte* pDigest);

/* The digest of the data, signed or verified with the key. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_SignData(OpcUa_P_OpenSSL_PfnDigest* pfnDigest,
                                                     OpcUa_Int32 iDigestLength,
                                                     OpcUa_Int32 iPadding,
                                                     OpcUa_CryptoProvider* pProvider,
                                                     const OpcUa_ByteString* pData,
                                                     const OpcUa_Key* pKey,
                                                     OpcUa_ByteString* pSignature,
                                                     const OpcUa_ByteString* pVerifySignature)
{
    /* EVP_MAX_MD_SIZE is OpenSSL's largest digest size, so the 20 bytes of SHA-1 and the 32 of
       SHA-256 both fit. */
    OpcUa_Byte digest[EVP_MAX_MD_SIZE];
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* The signature pointers also choose the operation: pSignature set means sign, otherwise
       pVerifySignature is verified. The key is not checked here, because both target functions do
       that. */
    if (pProvider == OpcUa_Null || (pSignature == OpcUa_Null && pVerifySignature == OpcUa_Null))
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The digest is made before the operation is chosen, so a signing call that only asks for the
       length hashes the data too, and a failing digest ends that query as well. */
    uStatus = pfnDigest(pProvider, pData->Data, pData->Length, digest);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    return pSignature != OpcUa_Null
               ? OpcUa_P_OpenSSL_RSA_Private_Sign(pProvider, iDigestLength, digest, pKey, iPadding, pSignature)
               : OpcUa_P_OpenSSL_RSA_Public_Verify(pProvider, iDigestLength, digest, pKey, iPadding, pVerifySignature);
}

/* The policies' sign and verify functions differ only in the digest and the
 * padding they hand on. */
#define OPCUA_P_OPENSSL_RSA_SIGNATURE_PAIR(xSign, xVerify, xDigest, xDigestLength, xPadding)                         \
    OpcUa_StatusCode xSign(OpcUa_CryptoProvider* pProvider, OpcUa_ByteString data, const OpcUa_Key* pPrivateKey,    \
                           OpcUa_ByteString* pSignature)                                                            \
    {                                                                                                               \
        return OpcUa_P_OpenSSL_RSA_SignData(xDigest, xDigestLength, xPadding, pProvider, &data, pPrivateKey,        \
                                            pSignature, OpcUa_Null);                                                \
    }                                                                                                               \
    OpcUa_StatusCode xVerify(OpcUa_CryptoProvider* pProvider, OpcUa_ByteString data, const OpcUa_Key* pPublicKey,   \
                             const OpcUa_ByteString* pSignature)                                                    \
    {                                                                                                               \
        if (pSignature == OpcUa_Null)                                                                               \
        {                                                                                                           \
            return OpcUa_BadInvalidArgument;                                                                        \
        }                                                                                                           \
        return OpcUa_P_OpenSSL_RSA_SignData(xDigest, xDigestLength, xPadding, pProvider, &data, pPublicKey,         \
                                            OpcUa_Null, pSignature);                                                \
    }

/* The digest function and the length in each use must belong together, since the length later
   picks the hash named in the signature. SHA-256 paired with the SHA-1 length would sign just the
   first 20 bytes of the digest, labelled as SHA-1. The padding given here is handed down and then
   ignored by signing and verification alike, so it does not change the signature. */
OPCUA_P_OPENSSL_RSA_SIGNATURE_PAIR(OpcUa_P_OpenSSL_RSA_PKCS1_V15_SHA1_Sign, OpcUa_P_OpenSSL_RSA_PKCS1_V15_SHA1_Verify,
                                   OpcUa_P_OpenSSL_SHA1_Generate, OpcUa_P_OpenSSL_Sha1Length,
                                   OpcUa_P_OpenSSL_Rsa_Pkcs1Padding)
OPCUA_P_OPENSSL_RSA_SIGNATURE_PAIR(OpcUa_P_OpenSSL_RSA_PKCS1_OAEP_SHA1_Sign,
                                   OpcUa_P_OpenSSL_RSA_PKCS1_OAEP_SHA1_Verify, OpcUa_P_OpenSSL_SHA1_Generate,
                                   OpcUa_P_OpenSSL_Sha1Length, OpcUa_P_OpenSSL_Rsa_OaepPadding)
OPCUA_P_OPENSSL_RSA_SIGNATURE_PAIR(OpcUa_P_OpenSSL_RSA_PKCS1_V15_SHA256_Sign,
                                   OpcUa_P_OpenSSL_RSA_PKCS1_V15_SHA256_Verify, OpcUa_P_OpenSSL_SHA256_Generate,
                                   OpcUa_P_OpenSSL_Sha256Length, OpcUa_P_OpenSSL_Rsa_Pkcs1Padding)

OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_Public_GetKeyLength(OpcUa_CryptoProvider* pProvider,
                                                         const OpcUa_Key* pPublicKey,
                                                         OpcUa_UInt32* puKeyLength)
{
    EVP_PKEY* pKey = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* These failures return before the output is written, as puKeyLength itself may be the null
       one. The provider takes no part in the result and is not checked. */
    if (pPublicKey == OpcUa_Null || pPublicKey->Key.Data == OpcUa_Null || puKeyLength == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puKeyLength = 0;
    uStatus = OpcUa_P_OpenSSL_RSA_ParseKey(pPublicKey, OpcUa_Crypto_KeyType_Rsa_Public, &pKey);
    if (OpcUa_IsBad(uStatus))
    {
        *puKeyLength = OpcUa_UInt32_Max;
        /* ParseKey leaves no key object behind when it fails, so there is nothing to free on this
           path. */
        return uStatus;
    }
    *puKeyLength = (OpcUa_UInt32)EVP_PKEY_get_bits(pKey);
    /* The length was taken in bits, unlike the byte sizes used for blocks and signatures: 2048
       here where EVP_PKEY_get_size gives 256. It has been copied out, so the key can go. */
    EVP_PKEY_free(pKey);
    return OpcUa_Good;
}
