/*
 * Reads certificates and private keys from files, replaces private files in one step, and encodes
 * RSA keys to DER. ReadFile opens its input through NewFileBio and OpenRegularFile, which accept
 * regular files only, then picks a parser by format. The password reaches the PEM parsers through
 * the callback and the PKCS #12 parser directly. Certificates and keys handed out belong to the
 * caller. Reading and encoding clear OpenSSL's error queue after failed library calls, so that old
 * entries do not confuse a later check on the same thread.
 */
#include "opcua_p_openssl_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include "opcua_p_cryptofactory.h"
#include "opcua_p_pkifactory.h"
#include "opcua_p_memory.h"

/* The caller closes the returned stream. Null stands for every failure, from an empty path to a
   directory. */
FILE* OpcUa_P_OpenSSL_OpenRegularFile(const OpcUa_CharA* szPath, OpcUa_Boolean bWrite)
{
    int iFile = -1;
    struct stat status;
    FILE* pFile = OpcUa_Null;

    if (szPath == OpcUa_Null || szPath[0] == '\0')
    {
        return OpcUa_Null;
    }
    do
    {
        /* O_NONBLOCK keeps the open from hanging on a FIFO with no peer, and O_CLOEXEC keeps the
           descriptor out of programs started later. With bWrite an existing file is emptied right
           here, before its type is checked. */
        iFile = open(szPath, (bWrite ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY) | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (iFile < 0 && errno == EINTR);
    if (iFile < 0)
    {
        return OpcUa_Null;
    }
    /* The type is asked of the open descriptor, not the path, so the answer holds for the very
       file that will be used. Once fdopen succeeds the stream owns the descriptor, so close is
       right only on this failure path. */
    if (fstat(iFile, &status) != 0 || !S_ISREG(status.st_mode) ||
        (pFile = fdopen(iFile, bWrite ? "wb" : "rb")) == OpcUa_Null)
    {
        close(iFile);
        return OpcUa_Null;
    }
    return pFile;
}

BIO* OpcUa_P_OpenSSL_NewFileBio(const OpcUa_CharA* szPath, OpcUa_Boolean bWrite)
{
    FILE* pFile = OpcUa_P_OpenSSL_OpenRegularFile(szPath, bWrite);
    /* BIO_CLOSE passes the stream to the BIO, and freeing the BIO closes the file. If no BIO could
       be made, the stream is still ours to close. */
    BIO* pBio = pFile != OpcUa_Null ? BIO_new_fp(pFile, BIO_CLOSE) : OpcUa_Null;

    if (pFile != OpcUa_Null && pBio == OpcUa_Null)
    {
        fclose(pFile);
    }
    return pBio;
}

/* OpenSSL calls this for the pass phrase and takes the return value as its length, so no
   terminator is copied. With iSize 8, a phrase of 8 characters is returned whole, while one of 9
   gives 0. */
int OpcUa_P_OpenSSL_PassphraseCallback(char* pBuffer, int iSize, int iWriting, void* pUserData)
{
    const OpcUa_CharA* szPassphrase = pUserData;
    size_t nLength = 0;

    (void)iWriting;
    if (szPassphrase == OpcUa_Null || pBuffer == OpcUa_Null || iSize <= 0)
    {
        return 0;
    }
    nLength = strlen(szPassphrase);
    /* A pass phrase cut short would be a different one. */
    if (nLength > (size_t)iSize)
    {
        return 0;
    }
    memcpy(pBuffer, szPassphrase, nLength);
    return (int)nLength;
}

/* The key and the first certificate of a PKCS #12 file; either output may
 * be null when not wanted. */
static OpcUa_StatusCode OpcUa_P_OpenSSL_ReadPkcs12(BIO* pFile,
                                                  const OpcUa_CharA* szPassword,
                                                  EVP_PKEY** ppKey,
                                                  X509** ppCertificate)
{
    PKCS12* pPkcs12 = d2i_PKCS12_bio(pFile, OpcUa_Null);
    EVP_PKEY* pKey = OpcUa_Null;
    X509* pCertificate = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Files written by old tools use RC2 and 3DES: the legacy provider,
     * loaded beside the default one at start-up, reads them. */
    if (pPkcs12 == OpcUa_Null || PKCS12_parse(pPkcs12, szPassword, &pKey, &pCertificate, OpcUa_Null) != 1)
    {
        uStatus = OpcUa_BadEncodingError;
    }
    PKCS12_free(pPkcs12);
    /* A wanted object moves to the caller and the local pointer becomes null, so the frees at the
       end release only what was not asked for. */
    if (ppKey != OpcUa_Null)
    {
        *ppKey = pKey;
        pKey = OpcUa_Null;
    }
    if (ppCertificate != OpcUa_Null)
    {
        *ppCertificate = pCertificate;
        pCertificate = OpcUa_Null;
    }
    EVP_PKEY_free(pKey);
    X509_free(pCertificate);
    return uStatus;
}

OpcUa_StatusCode OpcUa_P_OpenSSL_ReadFile(const OpcUa_CharA* szPath,
                                         OpcUa_Int32 iFileFormat,
                                         const OpcUa_CharA* szPassword,
                                         X509** ppCertificate,
                                         EVP_PKEY** ppKey)
{
    BIO* pFile = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    /* The callback answers with the password or with nothing: an encrypted
     * file without one fails instead of prompting. */
    void* pPassword = (void*)szPassword;

    /* Exactly one output must be given: the two tests are equal both when neither is there and
       when both are. */
    if ((ppCertificate == OpcUa_Null) == (ppKey == OpcUa_Null))
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The output is cleared before the file is opened, so the caller finds null there if opening
       fails. */
    if (ppCertificate != OpcUa_Null)
    {
        *ppCertificate = OpcUa_Null;
    }
    else
    {
        *ppKey = OpcUa_Null;
    }
    pFile = OpcUa_P_OpenSSL_NewFileBio(szPath, OpcUa_False);
    if (pFile == OpcUa_Null)
    {
        ERR_clear_error();
        return OpcUa_BadInvalidArgument;
    }
    switch (iFileFormat)
    {
    case OpcUa_Crypto_Encoding_DER:
        if (ppCertificate != OpcUa_Null)
        {
            *ppCertificate = d2i_X509_bio(pFile, OpcUa_Null);
        }
        else
        {
            /* A private key is read from PEM or PKCS #12 only. */
            uStatus = OpcUa_BadNotSupported;
        }
        break;
    case OpcUa_Crypto_Encoding_PEM:
        if (ppCertificate != OpcUa_Null)
        {
            *ppCertificate = PEM_read_bio_X509(pFile, OpcUa_Null, OpcUa_P_OpenSSL_PassphraseCallback, pPassword);
        }
        else
        {
            *ppKey = PEM_read_bio_PrivateKey(pFile, OpcUa_Null, OpcUa_P_OpenSSL_PassphraseCallback, pPassword);
        }
        break;
    case OpcUa_Crypto_Encoding_PKCS12:
        uStatus = OpcUa_P_OpenSSL_ReadPkcs12(pFile, szPassword, ppKey, ppCertificate);
        break;
    default:
        uStatus = OpcUa_BadNotSupported;
        break;
    }
    BIO_free(pFile);
    ERR_clear_error();
    /* The parsers report failure by a null object, which becomes Bad here. It also catches a PKCS
       #12 file that parses well but lacks the wanted part, such as a key asked of a file holding
       only a certificate. */
    if (OpcUa_IsGood(uStatus) && (ppCertificate != OpcUa_Null ? *ppCertificate == OpcUa_Null : *ppKey == OpcUa_Null))
    {
        uStatus = OpcUa_Bad;
    }
    return uStatus;
}

/* All bytes to the descriptor, on through interrupted and partial writes. */
static OpcUa_Boolean OpcUa_P_OpenSSL_WriteAll(int iFile, const OpcUa_Byte* pData, OpcUa_Size nLength)
{
    while (nLength > 0)
    {
        ssize_t nWritten = write(iFile, pData, nLength);
        if (nWritten < 0 && errno == EINTR)
        {
            continue;
        }
        /* A write of 0 bytes counts as failure too, as retrying it could loop forever. A partial
           write goes on: 600 of 1000 bytes written leaves 400 for the next round. */
        if (nWritten <= 0)
        {
            return OpcUa_False;
        }
        pData += nWritten;
        nLength -= (OpcUa_Size)nWritten;
    }
    return OpcUa_True;
}

/* The data goes to a temporary file beside the target, which then takes over the target's name.
   Readers of szPath see the old content or the complete new one, and a failure before the rename
   leaves the old file as it was. */
OpcUa_StatusCode OpcUa_P_OpenSSL_WritePrivateFile(const OpcUa_CharA* szPath,
                                                 const OpcUa_Byte* pData,
                                                 OpcUa_Size nLength)
{
    static const OpcUa_CharA s_Suffix[] = ".XXXXXX";
    OpcUa_Size nPathLength = 0;
    OpcUa_CharA* szTemporary = OpcUa_Null;
    OpcUa_Boolean bWritten = OpcUa_False;
    int iFile = -1;

    if (szPath == OpcUa_Null || szPath[0] == '\0' || (pData == OpcUa_Null && nLength > 0))
    {
        return OpcUa_BadInvalidArgument;
    }
    nPathLength = strlen(szPath);
    /* sizeof counts the suffix's terminator: a path of 5 characters needs 5 + 8 = 13 bytes. */
    szTemporary = OpcUa_P_Memory_Alloc(nPathLength + sizeof(s_Suffix));
    if (szTemporary == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memcpy(szTemporary, szPath, nPathLength);
    memcpy(szTemporary + nPathLength, s_Suffix, sizeof(s_Suffix));

    /* mkstemp creates the file with mode 0600, so the key is never readable
     * by others, not even for a moment. */
    iFile = mkstemp(szTemporary);
    if (iFile < 0)
    {
        OpcUa_P_Memory_Free(szTemporary);
        return OpcUa_BadInvalidArgument;
    }
    /* The data is flushed to disk before the rename, so that the name does not come to point at
       content still unwritten after a crash. */
    bWritten = OpcUa_P_OpenSSL_WriteAll(iFile, pData, nLength) && fsync(iFile) == 0;
    /* close can report a late write error, so its result counts as well. */
    if (close(iFile) != 0)
    {
        bWritten = OpcUa_False;
    }
    if (bWritten && rename(szTemporary, szPath) != 0)
    {
        bWritten = OpcUa_False;
    }
    if (!bWritten)
    {
        /* After a successful rename the temporary name is gone, so only failures have something to
           remove. */
        unlink(szTemporary);
    }
    OpcUa_P_Memory_Free(szTemporary);
    return bWritten ? OpcUa_Good : OpcUa_BadUnexpectedError;
}

/* With a null Key.Data only the needed length and the type are filled in; the caller can then
   allocate and call again. With a buffer, Key.Length is its capacity on entry and the encoded size
   on return. */
OpcUa_StatusCode OpcUa_P_OpenSSL_RSA_EncodeKey(EVP_PKEY* pRsaKey, OpcUa_Boolean bPrivate, OpcUa_Key* pKey)
{
    int iLength = 0;
    unsigned char* pOut = OpcUa_Null;

    if (pRsaKey == OpcUa_Null || pKey == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (EVP_PKEY_get_base_id(pRsaKey) != EVP_PKEY_RSA)
    {
        return OpcUa_BadNotSupported;
    }
    /* For RSA keys both give the PKCS #1 structures. */
    iLength = bPrivate ? i2d_PrivateKey(pRsaKey, OpcUa_Null) : i2d_PublicKey(pRsaKey, OpcUa_Null);
    if (iLength <= 0)
    {
        ERR_clear_error();
        return OpcUa_BadInvalidArgument;
    }
    if (pKey->Key.Data != OpcUa_Null)
    {
        /* A 2048-bit public key with exponent 65537 takes 270 bytes: a capacity of 256 is refused
           with pKey unchanged, while 300 succeeds and Length becomes 270. */
        if (pKey->Key.Length < iLength)
        {
            return OpcUa_BadInvalidArgument;
        }
        /* The i2d functions move the pointer they are given past the written bytes, so they get a
           copy and Key.Data keeps pointing at the start. */
        pOut = pKey->Key.Data;
        iLength = bPrivate ? i2d_PrivateKey(pRsaKey, &pOut) : i2d_PublicKey(pRsaKey, &pOut);
        if (iLength <= 0)
        {
            ERR_clear_error();
            return OpcUa_BadInvalidArgument;
        }
    }
    pKey->Key.Length = iLength;
    pKey->Type = bPrivate ? OpcUa_Crypto_KeyType_Rsa_Private : OpcUa_Crypto_KeyType_Rsa_Public;
    return OpcUa_Good;
}
