/*
 * Writes and reads the headers of secure channel chunks and protects the bytes behind them. On
 * output a caller encodes the headers with placeholders, learns from the size functions how much
 * body fits, and then PrepareForSending fills in token id, sequence number, padding and size,
 * signs the chunk and encrypts it from the sequence header on. On input CheckInputHeaderType comes
 * first, then the matching security header decoder, then OpenInputBuffer, and only then the
 * sequence header, which may have been encrypted. Both directions share the stream's signature
 * size and block sizes, so these must fit the keys in use before a chunk is sealed or opened.
 */
#include "opcua_secureconversation.h"

#include <string.h>

#include "opcua_binaryencoderinternal.h"
#include "opcua_core.h"
#include "opcua_key.h"
#include "opcua_trace.h"

/* Cipher blocks above this many bytes need a second padding size byte. */
#define OpcUa_SecureStream_SinglePaddingByteLimit 256u

/* Padding bytes of PKCS #1 v1.5 and of OAEP with SHA-1. */
#define OpcUa_SecureStream_RsaPkcs1Overhead 11u
/* OAEP costs two hash lengths plus two bytes, so with the 20 byte SHA-1 hash 2 * 20 + 2 = 42. A
   256 byte RSA key then carries 256 - 42 = 214 bytes of plain text per block. */
#define OpcUa_SecureStream_RsaOaepOverhead 42u

/* Bytes of the four placeholder bytes and the message type and chunk type. */
static const OpcUa_Byte OpcUa_SecureStream_OpenHeader[8] = {'O', 'P', 'N', 'F', '0', '0', '0', '0'};
/* The four '0' characters keep room for the message size, which PrepareForSending writes at offset
   4 once the final length is known. */
static const OpcUa_Byte OpcUa_SecureStream_MessageHeader[8] = {'M', 'S', 'G', 'F', '0', '0', '0', '0'};
static const OpcUa_Byte OpcUa_SecureStream_CloseHeader[8] = {'C', 'L', 'O', 'F', '0', '0', '0', '0'};

/* The size, limit, sealing and opening code all ask here, because a different answer in one of
   them would shift the body end by a byte. A 2048 bit RSA key has 256 byte blocks and needs one
   size byte; a 3072 bit key has 384 byte blocks and needs two. */
static OpcUa_Boolean OpcUa_SecureStream_HasExtraPaddingByte(const OpcUa_SecureStream* pSecureStream)
{
    return pSecureStream->CipherTextBlockSize > OpcUa_SecureStream_SinglePaddingByteLimit;
}

/* Equal in time that depends on the length only. */
static OpcUa_Boolean OpcUa_SecureStream_EqualBytes(const OpcUa_Byte* pLeft, const OpcUa_Byte* pRight, OpcUa_UInt32 uLength)
{
    /* Differences are gathered with OR instead of leaving the loop at the first one, and volatile
       keeps the compiler from adding such an early exit. */
    volatile OpcUa_Byte uDifference = 0;
    OpcUa_UInt32 uIndex = 0;

    /* A length of zero compares equal, so the caller has to rule out empty input itself, as
       CheckReceiverThumbprint does. */
    for (uIndex = 0; uIndex < uLength; uIndex++)
    {
        uDifference |= (OpcUa_Byte)(pLeft[uIndex] ^ pRight[uIndex]);
    }
    return uDifference == 0;
}

/* Overwrites four bytes of the buffer at uOffset with a little-endian
 * UInt32; the buffer's position ends behind them. */
static OpcUa_StatusCode OpcUa_SecureStream_PutUInt32(OpcUa_Buffer* pBuffer, OpcUa_UInt32 uOffset, OpcUa_UInt32 uValue)
{
    OpcUa_Byte bytes[4];
    OpcUa_StatusCode uStatus = OpcUa_Buffer_SetPosition(pBuffer, uOffset);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Shifting instead of copying the integer makes the result independent of the host's byte
       order: 0x12345678 is stored as 78 56 34 12. */
    bytes[0] = (OpcUa_Byte)(uValue & 0xFFu);
    bytes[1] = (OpcUa_Byte)((uValue >> 8) & 0xFFu);
    bytes[2] = (OpcUa_Byte)((uValue >> 16) & 0xFFu);
    bytes[3] = (OpcUa_Byte)((uValue >> 24) & 0xFFu);
    return OpcUa_Buffer_Write(pBuffer, bytes, sizeof(bytes));
}

/*============================================================================
 * Headers
 *===========================================================================*/

OpcUa_StatusCode OpcUa_SecureStream_EncodeAsymmetricHeaders(OpcUa_Stream* pStream,
                                                            OpcUa_Int32 eMessageType,
                                                            OpcUa_Int32 eSecurityMode,
                                                            OpcUa_UInt32 uSecureChannelId,
                                                            OpcUa_UInt32 uRequestId,
                                                            const OpcUa_String* pSecurityPolicyUri,
                                                            const OpcUa_ByteString* pSenderCertificate,
                                                            const OpcUa_ByteString* pReceiverThumbprint)
{
    /* A length of -1 marks a null byte string, which the binary encoding keeps apart from an empty
       one of length 0. */
    OpcUa_ByteString nullByteString = {-1, OpcUa_Null};
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Only an OpenSecureChannel message carries the policy, certificate and thumbprint; the other
       types go through EncodeSymmetricHeaders. */
    if (pStream == OpcUa_Null || pSecurityPolicyUri == OpcUa_Null ||
        eMessageType != OpcUa_SecureStream_MessageType_OpenSecureChannel)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Without security the caller's certificate and thumbprint are replaced by null values, so
       both pointers may be null here and nothing they hold is sent. */
    if (eSecurityMode == (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_None)
    {
        pSenderCertificate = &nullByteString;
        pReceiverThumbprint = &nullByteString;
    }
    else if (pSenderCertificate == OpcUa_Null || pReceiverThumbprint == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The calls follow the order of the fields on the wire, and the first failure skips the rest.
       Policy, certificate and thumbprint vary in length, which is why PrepareForSending finds the
       sequence header by counting back from the end of the headers and not at a fixed offset. */
    uStatus = OpcUa_Stream_Write(pStream, OpcUa_SecureStream_OpenHeader, sizeof(OpcUa_SecureStream_OpenHeader));
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_UInt32_BinaryEncode(uSecureChannelId, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_String_BinaryEncode(pSecurityPolicyUri, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_ByteString_BinaryEncode(pSenderCertificate, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_ByteString_BinaryEncode(pReceiverThumbprint, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Zero holds the place of the sequence number, which PrepareForSending overwrites when the
           chunk is about to be sent. */
        uStatus = OpcUa_UInt32_BinaryEncode(0, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_UInt32_BinaryEncode(uRequestId, pStream);
    }
    return uStatus;
}

/* Writes headers of a fixed 24 bytes: 8 for type and size, 4 for the channel id, 4 for the token
   id and 8 for the sequence header. Size, token id and sequence number are settled only in
   PrepareForSending, so the token id given here is provisional. */
OpcUa_StatusCode OpcUa_SecureStream_EncodeSymmetricHeaders(OpcUa_Stream* pStream,
                                                           OpcUa_Int32 eMessageType,
                                                           OpcUa_UInt32 uSecureChannelId,
                                                           OpcUa_UInt32 uRequestId,
                                                           OpcUa_UInt32 uTokenId)
{
    const OpcUa_Byte* pHeader = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    switch (eMessageType)
    {
    case OpcUa_SecureStream_MessageType_Message:
        pHeader = OpcUa_SecureStream_MessageHeader;
        break;
    case OpcUa_SecureStream_MessageType_CloseSecureChannel:
        pHeader = OpcUa_SecureStream_CloseHeader;
        break;
    /* An OpenSecureChannel message ends up here too, since its security header has no token id and
       a different layout. */
    default:
        return OpcUa_BadInvalidArgument;
    }
    /* The size of one array serves both choices because the two headers have 8 bytes each. */
    uStatus = OpcUa_Stream_Write(pStream, pHeader, sizeof(OpcUa_SecureStream_MessageHeader));
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_UInt32_BinaryEncode(uSecureChannelId, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The token id has to be the last field before the sequence header, as PrepareForSending
           replaces the four bytes directly in front of it. */
        uStatus = OpcUa_UInt32_BinaryEncode(uTokenId, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Placeholder for the sequence number, as in the asymmetric headers. */
        uStatus = OpcUa_UInt32_BinaryEncode(0, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_UInt32_BinaryEncode(uRequestId, pStream);
    }
    return uStatus;
}

/* Rewinds the stream, reads the 8 byte message header and leaves the stream right behind it, where
   the matching security header decoder has to continue. The output is written only for a known
   type. */
OpcUa_StatusCode OpcUa_SecureStream_CheckInputHeaderType(OpcUa_Stream* pStream, OpcUa_Int32* peInputType)
{
    OpcUa_Byte type[4];
    OpcUa_UInt32 uMessageSize = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pStream == OpcUa_Null || peInputType == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The transport hands a chunk over read past its message header. */
    uStatus = OpcUa_Stream_SetPosition(pStream, 0);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Binary_ReadBytes(pStream, type, sizeof(type), OpcUa_BadDecodingError);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Decoding the size moves the stream on to byte 8 and makes a chunk that ends inside its
           message header fail here. */
        uStatus = OpcUa_UInt32_BinaryDecode(&uMessageSize, pStream);
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Only three bytes are compared because the fourth is the chunk type, which differs between
       intermediate and final chunks of the same message. */
    if (memcmp(type, "MSG", 3) == 0)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "SecureStream - CheckInputHeaderType - Common Service\n");
        *peInputType = OpcUa_SecureStream_InputType_Message;
    }
    else if (memcmp(type, "OPN", 3) == 0)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "SecureStream - CheckInputHeaderType - OpenSecureChannel Service\n");
        *peInputType = OpcUa_SecureStream_InputType_OpenSecureChannel;
    }
    else if (memcmp(type, "CLO", 3) == 0)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "SecureStream - CheckInputHeaderType - CloseSecureChannel Service\n");
        *peInputType = OpcUa_SecureStream_InputType_CloseSecureChannel;
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "SecureStream - CheckInputHeaderType - Unknown Service\n");
        return OpcUa_Bad;
    }
    return OpcUa_Good;
}

/* Expects the stream behind the message header, where CheckInputHeaderType leaves it. The ids are
   passed on as received, so matching them to a channel and a token is up to the caller. If the
   second read fails, the channel id has already been written. */
OpcUa_StatusCode OpcUa_SecureStream_DecodeSymmetricSecurityHeader(OpcUa_Stream* pStream,
                                                                  OpcUa_UInt32* puSecureChannelId,
                                                                  OpcUa_UInt32* puTokenId)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pStream == OpcUa_Null || puSecureChannelId == OpcUa_Null || puTokenId == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_UInt32_BinaryDecode(puSecureChannelId, pStream);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_UInt32_BinaryDecode(puTokenId, pStream);
    }
    return uStatus;
}

/* Reads the fields in the order in which EncodeAsymmetricHeaders writes them and stops in front of
   the sequence header. On success the caller owns the three decoded values and has to clear them. */
OpcUa_StatusCode OpcUa_SecureStream_DecodeAsymmetricSecurityHeader(OpcUa_Stream* pStream,
                                                                   OpcUa_UInt32* puSecureChannelId,
                                                                   OpcUa_String* pSecurityPolicyUri,
                                                                   OpcUa_ByteString* pSenderCertificate,
                                                                   OpcUa_ByteString* pReceiverThumbprint)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pStream == OpcUa_Null || puSecureChannelId == OpcUa_Null || pSecurityPolicyUri == OpcUa_Null ||
        pSenderCertificate == OpcUa_Null || pReceiverThumbprint == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_UInt32_BinaryDecode(puSecureChannelId, pStream);
    if (OpcUa_IsGood(uStatus))
    {
        /* The maximum length bounds what a length field sent by the peer can make the decoder
           accept; the certificate and thumbprint below are bounded the same way. */
        uStatus =
            OpcUa_String_BinaryDecode(pSecurityPolicyUri, OpcUa_SecureStream_MaxSecurityPolicyUriLength, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus =
            OpcUa_ByteString_BinaryDecode(pSenderCertificate, OpcUa_SecureStream_MaxCertificateLength, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus =
            OpcUa_ByteString_BinaryDecode(pReceiverThumbprint, OpcUa_SecureStream_MaxCertificateLength, pStream);
    }
    /* The clean-up also runs when the channel id failed and none of the three values was decoded,
       so the caller must pass initialized values. After a failure nothing is left for it to free. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_String_Clear(pSecurityPolicyUri);
        OpcUa_ByteString_Clear(pSenderCertificate);
        OpcUa_ByteString_Clear(pReceiverThumbprint);
    }
    return uStatus;
}

/* In an encrypted chunk these two fields are the first encrypted bytes, so this call has to wait
   until OpenInputBuffer has succeeded. */
OpcUa_StatusCode OpcUa_SecureStream_DecodeSequenceHeader(OpcUa_Stream* pStream,
                                                         OpcUa_UInt32* puSequenceNumber,
                                                         OpcUa_UInt32* puRequestId)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pStream == OpcUa_Null || puSequenceNumber == OpcUa_Null || puRequestId == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_UInt32_BinaryDecode(puSequenceNumber, pStream);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_UInt32_BinaryDecode(puRequestId, pStream);
    }
    return uStatus;
}

/*============================================================================
 * Sizes
 *===========================================================================*/

OpcUa_StatusCode OpcUa_SecureStream_GetSymmetricEncryptionBlockSizes(OpcUa_CryptoProvider* pProvider,
                                                                     OpcUa_UInt32* puPlainTextBlockSize,
                                                                     OpcUa_UInt32* puCipherTextBlockSize)
{
    /* A block size of one stands for no block alignment: GetPaddingSize then yields zero, and
       cipher text counts as long as plain text. */
    OpcUa_UInt32 uBlockSize = 1;

    if (pProvider == OpcUa_Null || puPlainTextBlockSize == OpcUa_Null || puCipherTextBlockSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    switch (pProvider->SymmetricEncryptionAlgorithmId)
    {
    /* AES works on 16 byte blocks whatever the key length, and CBC adds nothing to the length, so
       plain and cipher block sizes are equal. */
    case OpcUa_Crypto_SymmetricEncryption_Aes128Cbc:
    case OpcUa_Crypto_SymmetricEncryption_Aes256Cbc:
        uBlockSize = 16;
        break;
    /* No encryption and any algorithm id not listed above both keep the block size of one. */
    default:
        break;
    }
    *puPlainTextBlockSize = uBlockSize;
    *puCipherTextBlockSize = uBlockSize;
    return OpcUa_Good;
}

/* The result is the output length of the HMAC's hash: 20 bytes for SHA-1 and 32 for SHA-256.
   Algorithm id 0 gives 0, which suits only streams in mode None, since SignOutput refuses a
   signature size of zero. */
OpcUa_StatusCode OpcUa_SecureStream_GetSymmetricSignatureSize(OpcUa_CryptoProvider* pProvider,
                                                              OpcUa_UInt32* puSignatureSize)
{
    if (pProvider == OpcUa_Null || puSignatureSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    switch (pProvider->SymmetricSignatureAlgorithmId)
    {
    case 0:
        *puSignatureSize = 0;
        return OpcUa_Good;
    case OpcUa_Crypto_SymmetricSignature_HmacSha1:
        *puSignatureSize = 20;
        return OpcUa_Good;
    case OpcUa_Crypto_SymmetricSignature_HmacSha256:
        *puSignatureSize = 32;
        return OpcUa_Good;
    default:
        return OpcUa_BadNotSupported;
    }
}

/* The modulus of an RSA key in bytes. */
static OpcUa_StatusCode OpcUa_SecureStream_GetKeyBytes(OpcUa_CryptoProvider* pProvider,
                                                       const OpcUa_Key* pKey,
                                                       OpcUa_UInt32* puBytes)
{
    OpcUa_UInt32 uBits = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* The key is checked here and not in the public callers, because they need no key when the
       algorithm id is 0. */
    if (pKey == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The provider reports bits, so a 2048 bit key becomes 256 bytes below. */
    uStatus = OpcUa_Crypto_GetAsymmetricKeyLength(pProvider, pKey, &uBits);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    *puBytes = uBits / 8;
    return OpcUa_Good;
}

/* An RSA block always produces as many bytes as the modulus but takes in fewer, because the
   encryption padding needs its share. For a 2048 bit key that is 214 bytes in and 256 out with
   OAEP, and 245 in and 256 out with PKCS #1 v1.5. The key must be the one that encrypts, hence the
   receiver's for output. */
OpcUa_StatusCode OpcUa_SecureStream_GetAsymmetricEncryptionBlockSizes(OpcUa_CryptoProvider* pProvider,
                                                                      const OpcUa_Key* pKey,
                                                                      OpcUa_UInt32* puPlainTextBlockSize,
                                                                      OpcUa_UInt32* puCipherTextBlockSize)
{
    OpcUa_UInt32 uOverhead = 0;
    OpcUa_UInt32 uKeyBytes = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pProvider == OpcUa_Null || puPlainTextBlockSize == OpcUa_Null || puCipherTextBlockSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    switch (pProvider->AsymmetricEncryptionAlgorithmId)
    {
    /* Without an algorithm both sizes are one, the same neutral values as on the symmetric side,
       and the key may be null. */
    case 0:
        *puPlainTextBlockSize = 1;
        *puCipherTextBlockSize = 1;
        return OpcUa_Good;
    case OpcUa_Crypto_AsymmetricEncryption_RsaPkcs1V15:
        uOverhead = OpcUa_SecureStream_RsaPkcs1Overhead;
        break;
    case OpcUa_Crypto_AsymmetricEncryption_RsaOaepSha1:
        uOverhead = OpcUa_SecureStream_RsaOaepOverhead;
        break;
    default:
        return OpcUa_BadNotSupported;
    }
    uStatus = OpcUa_SecureStream_GetKeyBytes(pProvider, pKey, &uKeyBytes);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* A key no longer than the padding leaves no room for data. The unsigned subtraction below
       would wrap for a shorter key, and for an equal one give a block size of zero, by which other
       functions divide. */
    if (uKeyBytes <= uOverhead)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puPlainTextBlockSize = uKeyBytes - uOverhead;
    *puCipherTextBlockSize = uKeyBytes;
    return OpcUa_Good;
}

/* An RSA signature is as long as the modulus whatever hash it uses, so the length follows from the
   signing key alone. That key can differ in size from the one used for encryption. With algorithm
   id 0 the size is zero and no key is needed. */
OpcUa_StatusCode OpcUa_SecureStream_GetAsymmetricSignatureSize(OpcUa_CryptoProvider* pProvider,
                                                               const OpcUa_Key* pKey,
                                                               OpcUa_UInt32* puSignatureSize)
{
    if (pProvider == OpcUa_Null || puSignatureSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    switch (pProvider->AsymmetricEncryptionAlgorithmId)
    {
    case 0:
        *puSignatureSize = 0;
        return OpcUa_Good;
    case OpcUa_Crypto_AsymmetricEncryption_RsaPkcs1V15:
    case OpcUa_Crypto_AsymmetricEncryption_RsaOaepSha1:
        return OpcUa_SecureStream_GetKeyBytes(pProvider, pKey, puSignatureSize);
    default:
        return OpcUa_BadNotSupported;
    }
}

/* Allocates a key and fills it from the certificate in two calls, the first for type and length,
   the second for the data. On success the caller owns the key and has to clear and free it; once
   the arguments are accepted, a failure leaves *ppKey null. */
OpcUa_StatusCode OpcUa_SecureStream_GetPublicKey(OpcUa_CryptoProvider* pProvider,
                                                 const OpcUa_ByteString* pCertificate,
                                                 OpcUa_Key** ppKey)
{
    OpcUa_Key* pKey = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pProvider == OpcUa_Null || pCertificate == OpcUa_Null || ppKey == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppKey = OpcUa_Null;
    pKey = (OpcUa_Key*)OpcUa_Memory_Alloc(sizeof(OpcUa_Key));
    if (pKey == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    OpcUa_Key_Initialize(pKey);

    /* A key without data learns its type and length; a handle key is
     * complete after that. */
    uStatus = OpcUa_Crypto_GetPublicKeyFromCert(pProvider, pCertificate, OpcUa_Null, pKey);
    if (OpcUa_IsGood(uStatus) && pKey->Type < OpcUa_Key_FirstHandleType)
    {
        /* The length comes from the provider and sizes the allocation below, so zero or a negative
           value must not get through. */
        if (pKey->Key.Length <= 0)
        {
            uStatus = OpcUa_BadUnexpectedError;
        }
        else
        {
            pKey->Key.Data = (OpcUa_Byte*)OpcUa_Memory_Alloc((OpcUa_Size)pKey->Key.Length);
            uStatus = pKey->Key.Data != OpcUa_Null ? OpcUa_Good : OpcUa_BadOutOfMemory;
        }
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_Crypto_GetPublicKeyFromCert(pProvider, pCertificate, OpcUa_Null, pKey);
        }
    }
    /* One exit for a failure of either call or of the inner allocation, so that the half-built key
       is not leaked. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Key_Clear(pKey);
        OpcUa_Memory_Free(pKey);
        return uStatus;
    }
    *ppKey = pKey;
    return OpcUa_Good;
}

/* Finds how many bytes bring the plain text up to whole blocks. uLength counts from the sequence
   header to the end of the body. With 16 byte blocks, a 32 byte signature and a uLength of 108,
   the total is 108 + 32 + 1 = 141, the remainder 13 and the padding 3. The result leaves out the
   size bytes, which come on top. */
OpcUa_StatusCode OpcUa_SecureStream_GetPaddingSize(OpcUa_SecureStream* pSecureStream,
                                                   OpcUa_UInt32 uLength,
                                                   OpcUa_UInt16* puPaddingSize)
{
    OpcUa_UInt64 uTotal = 0;
    OpcUa_UInt64 uRemainder = 0;

    if (pSecureStream == OpcUa_Null || puPaddingSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Zero would divide by zero below, and the upper bound makes the padding, which is smaller
       than a block, fit its 16 bits. */
    if (pSecureStream->PlainTextBlockSize == 0 || pSecureStream->PlainTextBlockSize > 0xFFFFu)
    {
        return OpcUa_BadInternalError;
    }
    /* The sum is taken in 64 bits so that a length near the 32 bit maximum does not wrap. The
       constant 1 is the size byte, which is present even when the padding is zero. */
    uTotal = (OpcUa_UInt64)uLength + pSecureStream->SignatureSize + 1u +
             (OpcUa_SecureStream_HasExtraPaddingByte(pSecureStream) ? 1u : 0u);
    /* Data that already ends on a block boundary gets no padding, not a whole extra block, since
       the size byte alone tells the receiver the count. */
    uRemainder = uTotal % pSecureStream->PlainTextBlockSize;
    *puPaddingSize = (OpcUa_UInt16)(uRemainder == 0 ? 0 : pSecureStream->PlainTextBlockSize - uRemainder);
    return OpcUa_Good;
}

/* Sets BodyLimit, the highest offset from the start of the chunk at which the body may end so that
   padding, signature and cipher growth still fit. With a chunk size of 8192, 24 header bytes, AES
   and a 32 byte signature, 16 bytes stay clear, (8192 - 16) / 16 = 511 blocks follow, and the
   limit is 16 + 511 * 16 - 32 - 1 = 8159. Signature size, block sizes and header length have to be
   set before. */
OpcUa_StatusCode OpcUa_SecureStream_CalculateBodyLimit(OpcUa_SecureStream* pSecureStream, OpcUa_UInt32 uChunkSize)
{
    /* A chunk size of zero means no limit and becomes the largest 32 bit value. Signed 64 bit
       arithmetic lets the subtractions below go negative instead of wrapping. */
    OpcUa_Int64 iChunkSize = uChunkSize != 0 ? (OpcUa_Int64)uChunkSize : (OpcUa_Int64)OpcUa_UInt32_Max;
    OpcUa_Int64 iHeader = 0;
    OpcUa_Int64 iBlocks = 0;
    OpcUa_Int64 iLimit = 0;

    if (pSecureStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    switch (pSecureStream->SecurityMode)
    {
    case (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_None:
        iLimit = iChunkSize;
        break;
    case (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_Sign:
        /* Signing appends the signature and nothing else, so its length is the only deduction. */
        iLimit = iChunkSize - pSecureStream->SignatureSize;
        break;
    case (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_SignAndEncrypt:
        /* Whole cipher blocks from the sequence header to the end of the
         * chunk; their plain text holds the body, the padding size bytes
         * (at least one padding count) and the signature. */
        iHeader = pSecureStream->HeaderLength;
        /* The sequence header is encrypted, so only the bytes in front of it stay outside the
           blocks. With a header length of zero, blocks are counted from the start of the chunk. */
        if (iHeader != 0)
        {
            if (iHeader <= (OpcUa_Int64)OpcUa_SecureStream_SequenceHeaderLength || iHeader >= iChunkSize)
            {
                return OpcUa_BadUnexpectedError;
            }
            iHeader -= OpcUa_SecureStream_SequenceHeaderLength;
        }
        if (pSecureStream->CipherTextBlockSize == 0)
        {
            return OpcUa_BadUnexpectedError;
        }
        /* The division drops a partial block on purpose, since cipher text comes in whole blocks
           only. With 8200 bytes in the example above the last 8 would stay unused. */
        iBlocks = (iChunkSize - iHeader) / pSecureStream->CipherTextBlockSize;
        if (iBlocks == 0)
        {
            return OpcUa_BadUnexpectedError;
        }
        iLimit = iHeader + iBlocks * pSecureStream->PlainTextBlockSize - pSecureStream->SignatureSize - 1 -
                 (OpcUa_SecureStream_HasExtraPaddingByte(pSecureStream) ? 1 : 0);
        break;
    default:
        return OpcUa_BadSecurityModeRejected;
    }
    /* Reached when signature and size bytes do not fit: 16 clear bytes, one 16 byte block and a 32
       byte signature give 16 + 16 - 32 - 1 = -1. BodyLimit then keeps its former value. */
    if (iLimit < 0)
    {
        return OpcUa_BadUnexpectedError;
    }
    pSecureStream->BodyLimit = iLimit > (OpcUa_Int64)OpcUa_UInt32_Max ? OpcUa_UInt32_Max : (OpcUa_UInt32)iLimit;
    return OpcUa_Good;
}

/* Asks the provider for the signature length of the given key and adds the data length. No
   signature is made, because the signature passed in has no data pointer. */
OpcUa_StatusCode OpcUa_SecureStream_CalculateSignatureOutputLength(OpcUa_UInt32 uDataLength,
                                                                   OpcUa_CryptoProvider* pProvider,
                                                                   const OpcUa_Key* pKey,
                                                                   OpcUa_Boolean bSymmetric,
                                                                   OpcUa_UInt32* puLength)
{
    /* Sign operations report the signature length for a signature without
     * data; they still want some data to look at. */
    OpcUa_Byte probe = 0;
    OpcUa_ByteString probeData = {1, &probe};
    OpcUa_ByteString signature = {0, OpcUa_Null};
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pProvider == OpcUa_Null || pKey == OpcUa_Null || puLength == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = bSymmetric ? OpcUa_Crypto_SymmetricSign(pProvider, &probe, 1, pKey, &signature)
                         : OpcUa_Crypto_AsymmetricSign(pProvider, probeData, pKey, &signature);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* The length is a signed number, and a negative one would turn into a huge value in the
       unsigned sum below. */
    if (signature.Length < 0)
    {
        return OpcUa_BadUnexpectedError;
    }
    *puLength = uDataLength + (OpcUa_UInt32)signature.Length;
    return OpcUa_Good;
}

/* Asks the provider how long the cipher text of uDataLength bytes would be. It passes no output
   buffer, so nothing is encrypted, and the result is written only on success. */
OpcUa_StatusCode OpcUa_SecureStream_CalculateEncryptionOutputLength(OpcUa_UInt32 uDataLength,
                                                                    OpcUa_CryptoProvider* pProvider,
                                                                    const OpcUa_Key* pKey,
                                                                    OpcUa_Boolean bSymmetric,
                                                                    const OpcUa_Key* pInitializationVector,
                                                                    OpcUa_UInt32* puLength)
{
    OpcUa_Byte* pScratch = OpcUa_Null;
    OpcUa_Int32 iLength = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Only symmetric encryption uses an initialization vector. The length is bounded because the
       crypto functions take it as a signed 32 bit value. */
    if (pProvider == OpcUa_Null || pKey == OpcUa_Null || puLength == OpcUa_Null ||
        (bSymmetric && pInitializationVector == OpcUa_Null) || uDataLength > (OpcUa_UInt32)OpcUa_Int32_Max)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* One byte is allocated even for a length of zero, since an allocation of zero bytes may
       return null and would then look like a lack of memory. */
    pScratch = (OpcUa_Byte*)OpcUa_Memory_Alloc(uDataLength != 0 ? uDataLength : 1u);
    if (pScratch == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memset(pScratch, 0, uDataLength != 0 ? uDataLength : 1u);
    uStatus = bSymmetric ? OpcUa_Crypto_SymmetricEncrypt(pProvider, pScratch, (OpcUa_Int32)uDataLength, pKey,
                                                         pInitializationVector->Key.Data, OpcUa_Null, &iLength)
                         : OpcUa_Crypto_AsymmetricEncrypt(pProvider, pScratch, (OpcUa_Int32)uDataLength, pKey,
                                                          OpcUa_Null, &iLength);
    OpcUa_Memory_Free(pScratch);
    if (OpcUa_IsGood(uStatus) && iLength < 0)
    {
        uStatus = OpcUa_BadUnexpectedError;
    }
    if (OpcUa_IsGood(uStatus))
    {
        *puLength = (OpcUa_UInt32)iLength;
    }
    return uStatus;
}

/*============================================================================
 * Sealing
 *===========================================================================*/

OpcUa_StatusCode OpcUa_SecureStream_SignOutput(OpcUa_SecureStream* pSecureStream,
                                               OpcUa_CryptoProvider* pProvider,
                                               const OpcUa_Key* pSigningKey,
                                               OpcUa_Boolean bSymmetric)
{
    OpcUa_Buffer* pBuffer = OpcUa_Null;
    OpcUa_ByteString data = {0, OpcUa_Null};
    OpcUa_ByteString signature = {0, OpcUa_Null};
    OpcUa_UInt32 uEndOfData = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSecureStream == OpcUa_Null || pProvider == OpcUa_Null || pSigningKey == OpcUa_Null ||
        pSecureStream->Buffers == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Sealing deals with one chunk at a time, and that chunk sits in the first buffer. */
    pBuffer = &pSecureStream->Buffers[0];
    uStatus = OpcUa_Buffer_SetPosition(pBuffer, 0);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Buffer_GetData(pBuffer, &data.Data, &uEndOfData);
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Lengths are handed on as signed 32 bit values, so larger ones are refused before the casts.
       A signature size of zero is refused as well, so streams in mode None must not come here. */
    if (uEndOfData == 0 || uEndOfData > (OpcUa_UInt32)OpcUa_Int32_Max || pSecureStream->SignatureSize == 0 ||
        pSecureStream->SignatureSize > (OpcUa_UInt32)OpcUa_Int32_Max)
    {
        return OpcUa_BadInvalidArgument;
    }
    data.Length = (OpcUa_Int32)uEndOfData;
    /* The length goes in as the room available and comes back as the bytes produced, which is why
       it is checked again after signing. */
    signature.Length = (OpcUa_Int32)pSecureStream->SignatureSize;
    signature.Data = (OpcUa_Byte*)OpcUa_Memory_Alloc(pSecureStream->SignatureSize);
    if (signature.Data == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* The signature covers the chunk from its first byte, clear headers included, just as
       VerifyInputBuffer checks it. Whatever the headers should say has to be in place by now. */
    uStatus = bSymmetric ? OpcUa_Crypto_SymmetricSign(pProvider, data.Data, data.Length, pSigningKey, &signature)
                         : OpcUa_Crypto_AsymmetricSign(pProvider, data, pSigningKey, &signature);
    if (OpcUa_IsGood(uStatus) &&
        (signature.Length <= 0 || (OpcUa_UInt32)signature.Length > pSecureStream->SignatureSize))
    {
        uStatus = OpcUa_BadUnexpectedError;
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The position was moved to the start for signing; writing without going back to the end
           would overwrite the message header. */
        uStatus = OpcUa_Buffer_SetPosition(pBuffer, uEndOfData);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Buffer_Write(pBuffer, signature.Data, (OpcUa_UInt32)signature.Length);
    }
    OpcUa_Memory_Free(signature.Data);
    return uStatus;
}

/* Encrypts from the buffer's position to its end and leaves the bytes before the position
   readable. The caller therefore sets the position to the sequence header first. The provider is
   called twice, once for the output length and once for the cipher text, so that the length is
   checked before a byte of the buffer changes. */
OpcUa_StatusCode OpcUa_SecureStream_EncryptOutput(OpcUa_SecureStream* pSecureStream,
                                                  OpcUa_CryptoProvider* pProvider,
                                                  const OpcUa_Key* pEncryptionKey,
                                                  OpcUa_Boolean bSymmetric,
                                                  const OpcUa_Key* pInitializationVector)
{
    OpcUa_Buffer* pBuffer = OpcUa_Null;
    OpcUa_Byte* pScratch = OpcUa_Null;
    const OpcUa_Byte* pPlainText = OpcUa_Null;
    OpcUa_UInt32 uStart = 0;
    OpcUa_UInt32 uCount = 0;
    OpcUa_Int32 iOutputLength = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSecureStream == OpcUa_Null || pProvider == OpcUa_Null || pEncryptionKey == OpcUa_Null ||
        pSecureStream->Buffers == OpcUa_Null || (bSymmetric && pInitializationVector == OpcUa_Null))
    {
        return OpcUa_BadInvalidArgument;
    }
    pBuffer = &pSecureStream->Buffers[0];
    uStart = pBuffer->Position;
    /* An empty range is refused along with one too long for the signed lengths of the crypto
       functions. */
    if (pBuffer->EndOfData <= uStart || pBuffer->EndOfData - uStart > (OpcUa_UInt32)OpcUa_Int32_Max)
    {
        return OpcUa_BadInvalidArgument;
    }
    uCount = pBuffer->EndOfData - uStart;
    /* A symmetric cipher keeps the length and works in place, as the
     * opening side decrypts: every chunk of a message is sealed without a
     * copy. Asymmetric cipher text is longer than its plain text. */
    if (bSymmetric)
    {
        pPlainText = pBuffer->Data + uStart;
        pBuffer->Position = pBuffer->EndOfData;
    }
    else
    {
        /* Encrypting in place would destroy plain text not yet read: with a 2048 bit key and OAEP
           the first 256 byte output block would cover the first 42 bytes of the second 214 byte
           input block. */
        pScratch = (OpcUa_Byte*)OpcUa_Memory_Alloc(uCount);
        if (pScratch == OpcUa_Null)
        {
            return OpcUa_BadOutOfMemory;
        }
        uStatus = OpcUa_Buffer_Read(pBuffer, pScratch, &uCount);
        pPlainText = pScratch;
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* First call, without an output buffer, for the length only. */
        uStatus = bSymmetric
                      ? OpcUa_Crypto_SymmetricEncrypt(pProvider, pPlainText, (OpcUa_Int32)uCount, pEncryptionKey,
                                                      pInitializationVector->Key.Data, OpcUa_Null, &iOutputLength)
                      : OpcUa_Crypto_AsymmetricEncrypt(pProvider, pPlainText, (OpcUa_Int32)uCount, pEncryptionKey,
                                                       OpcUa_Null, &iOutputLength);
    }
    /* The cipher text goes back into the chunk buffer, which the body limit
     * sized for it; never past its allocation, and in place only over
     * exactly the plain text. */
    if (OpcUa_IsGood(uStatus) &&
        (iOutputLength <= 0 || (OpcUa_UInt64)uStart + (OpcUa_UInt32)iOutputLength > (OpcUa_UInt64)pBuffer->Size ||
         (bSymmetric && (OpcUa_UInt32)iOutputLength != uCount)))
    {
        uStatus = OpcUa_BadEndOfStream;
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Second call, which writes the cipher text over the plain text from the same start
           offset. */
        uStatus = bSymmetric ? OpcUa_Crypto_SymmetricEncrypt(pProvider, pPlainText, (OpcUa_Int32)uCount,
                                                             pEncryptionKey, pInitializationVector->Key.Data,
                                                             pBuffer->Data + uStart, &iOutputLength)
                             : OpcUa_Crypto_AsymmetricEncrypt(pProvider, pPlainText, (OpcUa_Int32)uCount,
                                                              pEncryptionKey, pBuffer->Data + uStart, &iOutputLength);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The end moves with the cipher text: three OAEP blocks of a 2048 bit key grow from 642 to
           768 bytes, while symmetric data keeps its end. */
        pBuffer->EndOfData = uStart + (OpcUa_UInt32)iOutputLength;
        pBuffer->Position = pBuffer->EndOfData;
    }
    /* Success and failure both pass here; only the asymmetric branch has a scratch copy to give
       back. */
    if (pScratch != OpcUa_Null)
    {
        memset(pScratch, 0, uCount);
        OpcUa_Memory_Free(pScratch);
    }
    return uStatus;
}

/* Turns an encoded chunk into the bytes to send, in an order that matters: token id and sequence
   number, padding, message size, signature, encryption. The signature covers all that is written
   before it, and encryption covers the signature too. The keys are checked by the functions that
   use them, so they may be null in mode None. OpenInputBuffer undoes these steps in reverse. */
OpcUa_StatusCode OpcUa_SecureStream_PrepareForSending(OpcUa_SecureStream* pSecureStream,
                                                      OpcUa_CryptoProvider* pProvider,
                                                      const OpcUa_Key* pSigningKey,
                                                      const OpcUa_Key* pEncryptionKey,
                                                      const OpcUa_Key* pInitializationVector)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_Buffer* pBuffer = OpcUa_Null;
    OpcUa_Boolean bOpenSecureChannel = OpcUa_False;
    OpcUa_UInt32 uSequenceHeader = 0;
    OpcUa_UInt32 uSequenceNumber = 0;
    OpcUa_UInt32 uTokenId = 0;
    OpcUa_UInt32 uEndOfData = 0;
    OpcUa_UInt32 uMessageSize = 0;
    OpcUa_UInt16 uPadding = 0;
    OpcUa_UInt32 uIndex = 0;
    OpcUa_Byte paddingByte = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* The lower bound on the header length keeps the subtractions that locate the sequence header
       and the token id from wrapping. */
    if (pSecureStream == OpcUa_Null || pSecureStream->SecureChannel == OpcUa_Null ||
        pSecureStream->Buffers == OpcUa_Null || pSecureStream->HeaderLength < OpcUa_SecureStream_MessageHeaderLength +
                                                                                 OpcUa_SecureStream_SequenceHeaderLength)
    {
        return OpcUa_BadInvalidArgument;
    }
    pChannel = pSecureStream->SecureChannel;
    if (pChannel->GetSequenceNumber == OpcUa_Null || pChannel->GetCurrentSecuritySet == OpcUa_Null ||
        pChannel->ReleaseSecuritySet == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pBuffer = &pSecureStream->Buffers[0];
    bOpenSecureChannel = pSecureStream->MessageType == OpcUa_SecureStream_MessageType_OpenSecureChannel;
    uSequenceHeader = pSecureStream->HeaderLength - OpcUa_SecureStream_SequenceHeaderLength;

    /* An OpenSecureChannel message is let through because it is the one that opens the channel. */
    if (!bOpenSecureChannel && !OpcUa_SecureChannel_IsOpen(pChannel))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_SecureStream_PrepareForSending: SecureStream belongs to closed secure channel!\n");
        return OpcUa_BadSecureChannelClosed;
    }
    /* The number comes from the channel and not from the stream, so streams on the same channel
       draw from one source. It is asked for only after the check for a closed channel. */
    uSequenceNumber = pChannel->GetSequenceNumber(pChannel);

    if (!bOpenSecureChannel)
    {
        /* The security set is wanted just for its token id, so the key arguments stay null. The
           keys given to this function have to belong to the same token. */
        uStatus = pChannel->GetCurrentSecuritySet(pChannel, &uTokenId, OpcUa_Null, OpcUa_Null, OpcUa_Null);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        /* With 24 header bytes the sequence header starts at 16 and the token id at 12. In an
           OpenSecureChannel chunk these four bytes belong to the thumbprint field, hence the
           condition around this block. */
        uStatus = OpcUa_SecureStream_PutUInt32(pBuffer, uSequenceHeader - 4u, uTokenId);
        /* Released whether or not the write worked, so that each set obtained is given back
           exactly once. */
        pChannel->ReleaseSecuritySet(pChannel, uTokenId);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureStream_PutUInt32(pBuffer, uSequenceHeader, uSequenceNumber);
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }

    /* The writes so far replaced bytes inside the headers, so this is still the end of the body. */
    uEndOfData = pBuffer->EndOfData;
    switch (pSecureStream->SecurityMode)
    {
    case (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_None:
        /* Without security the chunk is complete, and its size is simply the end of the data. */
        return OpcUa_SecureStream_PutUInt32(pBuffer, 4, uEndOfData);
    case (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_Sign:
    case (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_SignAndEncrypt:
        break;
    default:
        return OpcUa_Bad;
    }

    /* This size is final for signed chunks; with encryption it is computed anew below. */
    uMessageSize = uEndOfData + pSecureStream->SignatureSize;
    if (pSecureStream->SecurityMode == (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_SignAndEncrypt)
    {
        /* The length starts at the sequence header because the bytes in front of it are not
           encrypted and do not count towards whole blocks. */
        uStatus = OpcUa_SecureStream_GetPaddingSize(pSecureStream, uEndOfData - uSequenceHeader, &uPadding);
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_Buffer_SetPosition(pBuffer, uEndOfData);
        }
        /* The padding and its size byte all hold the count's low byte. */
        paddingByte = (OpcUa_Byte)(uPadding & 0xFFu);
        /* The loop runs once more than the padding count, and that extra byte is the size byte. A
           padding of 3 writes four bytes of value 3, a padding of 0 writes a single 0. */
        for (uIndex = 0; OpcUa_IsGood(uStatus) && uIndex <= uPadding; uIndex++)
        {
            uStatus = OpcUa_Buffer_Write(pBuffer, &paddingByte, 1);
        }
        /* The high byte of the count follows the low one: a padding of 300 is 0x012C, so 301 bytes
           of 0x2C are followed by one 0x01. */
        if (OpcUa_IsGood(uStatus) && OpcUa_SecureStream_HasExtraPaddingByte(pSecureStream))
        {
            paddingByte = (OpcUa_Byte)(uPadding >> 8);
            uStatus = OpcUa_Buffer_Write(pBuffer, &paddingByte, 1);
        }
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        uEndOfData = pBuffer->EndOfData;
        /* The header must state the length after encryption, so plain blocks are counted and
           multiplied by the cipher block size. A body ending at 124 with 3 padding bytes and the
           size byte ends at 128; (128 + 32 - 16) / 16 = 9 blocks, and the size is 16 + 9 * 16 =
           160. */
        uMessageSize = uSequenceHeader + ((uEndOfData + pSecureStream->SignatureSize - uSequenceHeader) /
                                          pSecureStream->PlainTextBlockSize) *
                                             pSecureStream->CipherTextBlockSize;
    }
    /* The size has to be written before signing because the signature covers it; changing it
       afterwards would make verification fail at the receiver. */
    uStatus = OpcUa_SecureStream_PutUInt32(pBuffer, 4, uMessageSize);
    if (OpcUa_IsGood(uStatus))
    {
        /* OpenSecureChannel messages are protected with the RSA keys, the others with the
           symmetric keys of the token. */
        uStatus = OpcUa_SecureStream_SignOutput(pSecureStream, pProvider, pSigningKey, !bOpenSecureChannel);
    }
    if (OpcUa_IsGood(uStatus) &&
        pSecureStream->SecurityMode == (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_SignAndEncrypt)
    {
        /* SignOutput leaves the position at the end of the chunk, while EncryptOutput starts at
           the position, so it is moved back to the sequence header. */
        uStatus = OpcUa_Buffer_SetPosition(pBuffer, uSequenceHeader);
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_SecureStream_EncryptOutput(pSecureStream, pProvider, pEncryptionKey, !bOpenSecureChannel,
                                                       pInitializationVector);
        }
    }
    return uStatus;
}

/*============================================================================
 * Opening
 *===========================================================================*/

OpcUa_StatusCode OpcUa_SecureStream_DecryptInputBuffer(OpcUa_Buffer* pBuffer,
                                                       OpcUa_CryptoProvider* pProvider,
                                                       const OpcUa_Key* pDecryptionKey,
                                                       OpcUa_Boolean bSymmetric,
                                                       const OpcUa_Key* pInitializationVector)
{
    OpcUa_UInt32 uStart = 0;
    OpcUa_UInt32 uCount = 0;
    OpcUa_Int32 iPlainTextLength = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pBuffer == OpcUa_Null || pProvider == OpcUa_Null || pDecryptionKey == OpcUa_Null ||
        (bSymmetric && pInitializationVector == OpcUa_Null) || pBuffer->Data == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Decryption begins at the position, so the caller must have read exactly the clear headers.
       What lies before it stays as it is, and VerifyInputBuffer needs it later. */
    uStart = pBuffer->Position;
    if (pBuffer->EndOfData < uStart || pBuffer->EndOfData - uStart > (OpcUa_UInt32)OpcUa_Int32_Max)
    {
        return OpcUa_BadInvalidArgument;
    }
    uCount = pBuffer->EndOfData - uStart;
    /* The first call has no output buffer and only reports the length; the second decrypts over
       the cipher text. */
    uStatus = bSymmetric ? OpcUa_Crypto_SymmetricDecrypt(pProvider, pBuffer->Data + uStart, (OpcUa_Int32)uCount,
                                                         pDecryptionKey, pInitializationVector->Key.Data, OpcUa_Null,
                                                         &iPlainTextLength)
                         : OpcUa_Crypto_AsymmetricDecrypt(pProvider, pBuffer->Data + uStart, (OpcUa_Int32)uCount,
                                                          pDecryptionKey, OpcUa_Null, &iPlainTextLength);
    /* Plain text never outgrows the cipher text it replaces in place. */
    if (OpcUa_IsGood(uStatus) && (iPlainTextLength < 0 || (OpcUa_UInt32)iPlainTextLength > uCount))
    {
        uStatus = OpcUa_BadUnexpectedError;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = bSymmetric ? OpcUa_Crypto_SymmetricDecrypt(pProvider, pBuffer->Data + uStart, (OpcUa_Int32)uCount,
                                                             pDecryptionKey, pInitializationVector->Key.Data,
                                                             pBuffer->Data + uStart, &iPlainTextLength)
                             : OpcUa_Crypto_AsymmetricDecrypt(pProvider, pBuffer->Data + uStart, (OpcUa_Int32)uCount,
                                                              pDecryptionKey, pBuffer->Data + uStart,
                                                              &iPlainTextLength);
    }
    /* The length is checked again because the second call sets it anew, and it decides where the
       data ends. */
    if (OpcUa_IsGood(uStatus) && (iPlainTextLength < 0 || (OpcUa_UInt32)iPlainTextLength > uCount))
    {
        uStatus = OpcUa_BadUnexpectedError;
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* One status for every cipher text that does not decrypt: a peer
         * told apart failed decryption from a failed signature would learn
         * about the plain text (RSA padding oracles). */
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "SecureStream->DecryptInputBuffer: Could not decrypt message!\n");
        return OpcUa_BadSecurityChecksFailed;
    }
    /* The plain text may be shorter than the cipher text: three 256 byte OAEP blocks shrink from
       768 to 642 bytes. The position stays in front of the sequence header for the steps that
       follow. */
    pBuffer->EndOfData = uStart + (OpcUa_UInt32)iPlainTextLength;
    pBuffer->Position = uStart;
    return OpcUa_Good;
}

/* Checks the signature in the last SignatureSize bytes against all bytes in front of it, counted
   from the start of the buffer and not from its position, since the clear headers are signed too.
   An encrypted chunk must be decrypted first. The buffer is left unchanged, so removing the
   signature is up to the caller. */
OpcUa_StatusCode OpcUa_SecureStream_VerifyInputBuffer(OpcUa_SecureStream* pSecureStream,
                                                      OpcUa_Buffer* pBuffer,
                                                      OpcUa_CryptoProvider* pProvider,
                                                      const OpcUa_Key* pVerificationKey,
                                                      OpcUa_Boolean bSymmetric)
{
    OpcUa_ByteString data = {0, OpcUa_Null};
    OpcUa_ByteString signature = {0, OpcUa_Null};
    OpcUa_UInt32 uSignedLength = 0;

    if (pSecureStream == OpcUa_Null || pBuffer == OpcUa_Null || pProvider == OpcUa_Null ||
        pVerificationKey == OpcUa_Null || pBuffer->Data == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Signature and clear headers must not overlap, and the 64 bit sum cannot wrap. Without this
       check the subtraction below could yield an offset outside the buffer. */
    if ((OpcUa_UInt64)pBuffer->EndOfData < (OpcUa_UInt64)pBuffer->Position + pSecureStream->SignatureSize ||
        pBuffer->EndOfData > (OpcUa_UInt32)OpcUa_Int32_Max)
    {
        return OpcUa_BadInvalidArgument;
    }
    uSignedLength = pBuffer->EndOfData - pSecureStream->SignatureSize;
    data.Data = pBuffer->Data;
    data.Length = (OpcUa_Int32)uSignedLength;
    signature.Data = pBuffer->Data + uSignedLength;
    signature.Length = (OpcUa_Int32)pSecureStream->SignatureSize;
    return bSymmetric ? OpcUa_Crypto_SymmetricVerify(pProvider, data.Data, data.Length, pVerificationKey, &signature)
                      : OpcUa_Crypto_AsymmetricVerify(pProvider, data, pVerificationKey, &signature);
}

/* Decrypts the stream's buffers one after another and stops at the first failure, with the earlier
   ones already turned into plain text. Each buffer's position has to be at its first encrypted
   byte. Signatures are not checked here. */
OpcUa_StatusCode OpcUa_SecureStream_DecryptInput(OpcUa_SecureStream* pSecureStream,
                                                 OpcUa_CryptoProvider* pProvider,
                                                 const OpcUa_Key* pDecryptionKey,
                                                 OpcUa_Boolean bSymmetric,
                                                 const OpcUa_Key* pInitializationVector)
{
    OpcUa_UInt32 uIndex = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSecureStream == OpcUa_Null || pDecryptionKey == OpcUa_Null ||
        (bSymmetric && pInitializationVector == OpcUa_Null))
    {
        return OpcUa_BadInvalidArgument;
    }
    pSecureStream->LaterKnown = OpcUa_False;
    for (uIndex = 0; uIndex < pSecureStream->BufferCount && OpcUa_IsGood(uStatus); uIndex++)
    {
        uStatus = OpcUa_SecureStream_DecryptInputBuffer(&pSecureStream->Buffers[uIndex], pProvider, pDecryptionKey,
                                                        bSymmetric, pInitializationVector);
    }
    return uStatus;
}

/* The receiver's thumbprint of an OPN chunk against the own certificate's,
 * before anything is decrypted with the own key. */
static OpcUa_StatusCode OpcUa_SecureStream_CheckReceiverThumbprint(OpcUa_SecureStream* pSecureStream,
                                                                   OpcUa_CryptoProvider* pProvider)
{
    OpcUa_ByteString ownThumbprint = {0, OpcUa_Null};
    const OpcUa_ByteString* pReceived = pSecureStream->ReceiverCertificateThumbprint;
    OpcUa_Boolean bEqual = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSecureStream->OwnCertificate == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The first call has no data pointer and only learns the length; the second fills the memory
       allocated for it. */
    uStatus = OpcUa_Crypto_GetCertificateThumbprint(pProvider, pSecureStream->OwnCertificate, &ownThumbprint);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    if (ownThumbprint.Length <= 0)
    {
        return OpcUa_Bad;
    }
    ownThumbprint.Data = (OpcUa_Byte*)OpcUa_Memory_Alloc((OpcUa_Size)ownThumbprint.Length);
    if (ownThumbprint.Data == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    uStatus = OpcUa_Crypto_GetCertificateThumbprint(pProvider, pSecureStream->OwnCertificate, &ownThumbprint);
    if (OpcUa_IsGood(uStatus))
    {
        /* The received thumbprint may be null or of any length the peer chose. Equal lengths are
           required before the bytes are compared, because EqualBytes reads that many from both
           sides. */
        bEqual = pReceived != OpcUa_Null && pReceived->Data != OpcUa_Null && ownThumbprint.Length > 0 &&
                 pReceived->Length == ownThumbprint.Length &&
                 OpcUa_SecureStream_EqualBytes(pReceived->Data, ownThumbprint.Data, (OpcUa_UInt32)ownThumbprint.Length);
        if (!bEqual)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                        "OpcUa_SecureStream_AppendInput: Receiver certificate thumbprints do not match!\n");
            uStatus = OpcUa_BadCertificateRevoked;
        }
    }
    OpcUa_Memory_Free(ownThumbprint.Data);
    return uStatus;
}

/* Strips padding, its size bytes and the signature of a decrypted and
 * verified chunk. Every padding byte and the size byte must hold the
 * padding count's low byte; they are compared without a branch on their
 * values. */
static OpcUa_StatusCode OpcUa_SecureStream_RemovePadding(OpcUa_SecureStream* pSecureStream, OpcUa_Buffer* pBuffer)
{
    /* Signed 64 bit offsets let a signature or padding count that is too large give a negative
       value, which the checks below catch, instead of wrapping around. */
    OpcUa_Int64 iLast = 0;
    OpcUa_Int64 iBodyEnd = 0;
    OpcUa_Int64 iIndex = 0;
    OpcUa_UInt32 uPadding = 0;
    OpcUa_Byte paddingByte = 0;
    OpcUa_UInt32 uDifference = 0;
    OpcUa_Boolean bExtra = OpcUa_SecureStream_HasExtraPaddingByte(pSecureStream);

    if (pSecureStream->CipherTextBlockSize == 0)
    {
        return OpcUa_BadInternalError;
    }
    /* The last byte before the signature, and for an extra size byte the
     * one before it, must lie within the chunk's plain text. */
    iLast = (OpcUa_Int64)pBuffer->EndOfData - pSecureStream->SignatureSize - 1;
    if (iLast < (OpcUa_Int64)pBuffer->Position + (bExtra ? 1 : 0))
    {
        return OpcUa_BadInvalidArgument;
    }
    if (bExtra)
    {
        /* The high byte is the last one before the signature and the low byte precedes it, as
           PrepareForSending writes them: 0x2C followed by 0x01 gives 300. */
        uPadding = ((OpcUa_UInt32)pBuffer->Data[iLast] << 8) | pBuffer->Data[iLast - 1];
        iBodyEnd = iLast - 1 - (OpcUa_Int64)uPadding;
        /* From here on iLast points to the low size byte, the last one that has to equal the
           padding bytes. */
        iLast -= 1;
    }
    else
    {
        uPadding = pBuffer->Data[iLast];
        iBodyEnd = iLast - (OpcUa_Int64)uPadding;
    }
    /* A count that reaches back past the position would cut into the clear headers, so it is
       refused before the loop uses it as a start index. */
    if (iBodyEnd < (OpcUa_Int64)pBuffer->Position)
    {
        return OpcUa_BadInvalidArgument;
    }
    paddingByte = (OpcUa_Byte)(uPadding & 0xFFu);
    /* The range includes the size byte, so even a padding of zero compares one byte. With a plain
       text ending at 160 and a 32 byte signature, the byte at 127 holds 3, the body ends at 124,
       and the bytes 124 to 127 are compared. */
    for (iIndex = iBodyEnd; iIndex <= iLast; iIndex++)
    {
        uDifference |= (OpcUa_UInt32)(pBuffer->Data[iIndex] ^ paddingByte);
    }
    if (uDifference != 0)
    {
        return OpcUa_BadSecurityChecksFailed;
    }
    /* Moving the end to the body's end drops padding, size bytes and signature in one step. */
    pBuffer->EndOfData = (OpcUa_UInt32)iBodyEnd;
    return OpcUa_Good;
}

/* Turns a received chunk back into sequence header and body, leaving the buffer's end at the end
   of the body. The position has to be behind the security header. Decryption comes before
   verification because the signature is encrypted too, and the padding is looked at only after the
   signature has proved good, so that its checks reveal nothing about altered data. */
OpcUa_StatusCode OpcUa_SecureStream_OpenInputBuffer(OpcUa_SecureStream* pSecureStream,
                                                    OpcUa_Buffer* pBuffer,
                                                    OpcUa_CryptoProvider* pProvider,
                                                    const OpcUa_Key* pVerificationKey,
                                                    const OpcUa_Key* pDecryptionKey,
                                                    const OpcUa_Key* pInitializationVector)
{
    OpcUa_Boolean bSymmetric = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Provider and keys are checked by the functions that use them, because mode None needs none
       of them. */
    if (pSecureStream == OpcUa_Null || pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The same split as in PrepareForSending: only OpenSecureChannel messages use the asymmetric
       keys. */
    bSymmetric = pSecureStream->MessageType != OpcUa_SecureStream_MessageType_OpenSecureChannel;
    switch (pSecureStream->SecurityMode)
    {
    case (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_None:
        return OpcUa_Good;
    case (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_Sign:
        uStatus = OpcUa_SecureStream_VerifyInputBuffer(pSecureStream, pBuffer, pProvider, pVerificationKey, bSymmetric);
        if (OpcUa_IsGood(uStatus))
        {
            /* The signature is cut off only once it has been verified. In the encrypted case
               RemovePadding takes it away together with the padding. */
            pBuffer->EndOfData -= pSecureStream->SignatureSize;
        }
        return uStatus;
    case (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_SignAndEncrypt:
        /* Only the asymmetric header carries a thumbprint. A mismatch means that the chunk was
           encrypted for another certificate, so the own private key is not applied to it. */
        if (!bSymmetric)
        {
            uStatus = OpcUa_SecureStream_CheckReceiverThumbprint(pSecureStream, pProvider);
        }
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_SecureStream_DecryptInputBuffer(pBuffer, pProvider, pDecryptionKey, bSymmetric,
                                                            pInitializationVector);
        }
        if (OpcUa_IsGood(uStatus))
        {
            /* VerifyInputBuffer works on the decrypted chunk, but the size in its clear header is
               still that of the cipher text, which is the value the sender signed. */
            uStatus =
                OpcUa_SecureStream_VerifyInputBuffer(pSecureStream, pBuffer, pProvider, pVerificationKey, bSymmetric);
        }
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_SecureStream_RemovePadding(pSecureStream, pBuffer);
        }
        return uStatus;
    default:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_SecureStream_AppendInput: Invalid message security mode requested!\n");
        return OpcUa_BadInvalidArgument;
    }
}
