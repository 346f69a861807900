/*
 * Cuts an outgoing message into sealed chunks and joins received chunks into one readable message,
 * both behind the generic stream interface. Writing fills a single chunk buffer; when it is full,
 * Flush sends it, keeps it back until the message is known to fit the peer's bounds, or refuses
 * it. The first chunk sent takes the channel's write mutex, and the last one, or Delete, gives it
 * back; what a busy socket does not take waits in the channel's send queue. On input, AppendInput
 * opens one transport chunk at a time, and reading then walks across them from where Rewind puts
 * it.
 */
#include "opcua_securestream.h"

#include <string.h>

#include "opcua_binaryencoder.h"
#include "opcua_bufferlist.h"
#include "opcua_core.h"
#include "opcua_key.h"
#include "opcua_secureconversation.h"
#include "opcua_tcpsecurechannel.h"
#include "opcua_tcpstream.h"
#include "opcua_trace.h"

/* Received chunks are copied through a block of this size when their
 * transport stream cannot hand its buffer over. */
#define OpcUa_SecureStream_CopyBlockSize 4096u

/* Input streams grow their chunk array as chunks arrive, from this many. */
#define OpcUa_SecureStream_InitialChunkSlots 4u

/* Gets the secure stream record behind a generic stream, or null when the stream is null, has no
   record, or its record does not carry the signature value. Allocate sets that value and Delete
   zeroes it before freeing the record. The functions that take a generic stream from outside go
   through this check, directly or by the macro below, before they read a field of the record. */
static OpcUa_SecureStream* OpcUa_SecureStream_State(OpcUa_Stream* pStream)
{
    OpcUa_SecureStream* pSecureStream = OpcUa_Null;

    if (pStream == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    pSecureStream = (OpcUa_SecureStream*)pStream->Handle;
    return pSecureStream != OpcUa_Null && pSecureStream->SanityCheck == OpcUa_SecureStream_Signature ? pSecureStream
                                                                                                      : OpcUa_Null;
}

/* The record of a secure stream whose slot holds the operation called, so
 * that an operation reached through another stream's record is refused. */
#define OPCUA_SECURESTREAM_STATE(xStream, xSlot, xOperation)                                             \
    ((xStream) != OpcUa_Null && (xStream)->xSlot == (OpcUa_Stream_Pfn##xSlot*)(xOperation)               \
         ? OpcUa_SecureStream_State(xStream)                                                             \
         : OpcUa_Null)

/* The input stream's position: what was read or skipped of the message. */
static OpcUa_UInt32 OpcUa_SecureStream_InputPosition(const OpcUa_SecureStream* pSecureStream)
{
    /* Before the first chunk arrives CurrentBuffer and BufferCount are both 0, so the base alone
       is returned and the chunk array, which does not exist yet, is not touched. */
    return pSecureStream->CurrentBuffer < pSecureStream->BufferCount
               ? pSecureStream->PositionBase + pSecureStream->Buffers[pSecureStream->CurrentBuffer].Position
               : pSecureStream->PositionBase;
}

/* The body bytes of a received chunk not yet read. */
static OpcUa_UInt32 OpcUa_SecureStream_ChunkRemaining(const OpcUa_Buffer* pBuffer)
{
    /* The comparison keeps the unsigned subtraction from wrapping: a Position past EndOfData
       counts as 0 bytes left, not as a number near four billion that Walk would go on to copy. */
    return pBuffer->EndOfData > pBuffer->Position ? pBuffer->EndOfData - pBuffer->Position : 0;
}

/* Makes chunk uIndex the current one of an input stream, the position kept. */
static OpcUa_Void OpcUa_SecureStream_EnterChunk(OpcUa_SecureStream* pSecureStream, OpcUa_UInt32 uIndex)
{
    /* Has to be read before CurrentBuffer changes, because it is computed from the chunk being
       left. */
    OpcUa_UInt32 uPosition = OpcUa_SecureStream_InputPosition(pSecureStream);

    /* The chunk left behind may have been read on, so the later total no
     * longer holds when an owner comes back to it. */
    pSecureStream->LaterKnown = OpcUa_False;
    pSecureStream->CurrentBuffer = uIndex;
    /* Chosen so that base plus the new chunk's own Position gives the position held before the
       switch: leaving at 100 for a chunk whose Position is 24 makes the base 76, and 76 + 24 is
       100 again. For a first chunk entered at position 0 the subtraction wraps below zero, and the
       unsigned addition in InputPosition wraps back to 0. */
    pSecureStream->PositionBase = uPosition - pSecureStream->Buffers[uIndex].Position;
    /* Rewind does not test Closed and can come here on a closed stream, so the coders' buffer is
       withheld here as well. */
    pSecureStream->Block.Buffer = pSecureStream->Closed ? OpcUa_Null : &pSecureStream->Buffers[uIndex];
}

/* The coders write the output chunk up to the body limit, and read the
 * current input chunk: the one a rewind or Read entered. Nothing once the
 * stream is closed. */
static OpcUa_StreamBlock* OpcUa_SecureStream_GetBlock(OpcUa_Stream* pStream)
{
    /* A stream of another kind gives null, while a closed or empty one gives a block without a
       buffer. The block lives inside the stream record, so a pointer to it stays the same from
       call to call, and EnterChunk and Close change its Buffer under whoever holds it. */
    OpcUa_SecureStream* pSecureStream = OPCUA_SECURESTREAM_STATE(pStream, GetBlock, OpcUa_SecureStream_GetBlock);

    if (pSecureStream == OpcUa_Null)
    {
        return OpcUa_Null;
    }
    pSecureStream->Block.Buffer = OpcUa_Null;
    pSecureStream->Block.Limit = OpcUa_UInt32_Max;
    if (!pSecureStream->Closed && pSecureStream->CurrentBuffer < pSecureStream->BufferCount)
    {
        pSecureStream->Block.Buffer = &pSecureStream->Buffers[pSecureStream->CurrentBuffer];
        if (pStream->Type == OpcUa_StreamType_Output)
        {
            /* The bytes of the chunk past BodyLimit are kept for what sealing adds. A coder that
               reaches the limit has to go through Write, which flushes the chunk and starts the
               next one. */
            pSecureStream->Block.Limit = pSecureStream->BodyLimit;
        }
    }
    return &pSecureStream->Block;
}

/* An output chunk buffer: no data yet, exactly one chunk once written. */
static OpcUa_StatusCode OpcUa_SecureStream_ResetOutputBuffer(OpcUa_Buffer* pBuffer, OpcUa_UInt32 uChunkSize)
{
    return OpcUa_Buffer_Initialize(pBuffer, OpcUa_Null, 0, uChunkSize, uChunkSize, OpcUa_True);
}

/* Frees a key the stream made for itself and nulls the pointer; a null key is left alone. Delete
   calls it for the two public keys taken from certificates. OwnPrivateKey is borrowed from the
   caller and must not be passed here. */
static OpcUa_Void OpcUa_SecureStream_FreeKey(OpcUa_Key** ppKey)
{
    if (*ppKey != OpcUa_Null)
    {
        OpcUa_Key_Clear(*ppKey);
        OpcUa_Memory_Free(*ppKey);
        *ppKey = OpcUa_Null;
    }
}

/* What every creation starts with: the caller's out pointer nulled, the
 * arguments judged, then a stream record and its interface record, zeroed
 * and filled for the direction; the caller adds the rest. */
static OpcUa_StatusCode OpcUa_SecureStream_Allocate(OpcUa_StreamType eType,
                                                    OpcUa_Boolean bArgumentsValid,
                                                    OpcUa_Stream** ppResult,
                                                    OpcUa_Stream** ppStream)
{
    OpcUa_Stream* pStream = OpcUa_Null;
    OpcUa_SecureStream* pSecureStream = OpcUa_Null;

    if (ppResult == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppResult = OpcUa_Null;
    /* The caller works this condition out in its argument list, before the call is made, so the
       expression there has to test each pointer before it follows it. */
    if (!bArgumentsValid)
    {
        return OpcUa_BadInvalidArgument;
    }
    pStream = (OpcUa_Stream*)OpcUa_Memory_Alloc(sizeof(OpcUa_Stream));
    pSecureStream = (OpcUa_SecureStream*)OpcUa_Memory_Alloc(sizeof(OpcUa_SecureStream));
    /* Either allocation may fail alone, so both results are judged together and both are given
       back. */
    if (pStream == OpcUa_Null || pSecureStream == OpcUa_Null)
    {
        OpcUa_Memory_Free(pStream);
        OpcUa_Memory_Free(pSecureStream);
        return OpcUa_BadOutOfMemory;
    }
    memset(pStream, 0, sizeof(OpcUa_Stream));
    memset(pSecureStream, 0, sizeof(OpcUa_SecureStream));
    pSecureStream->SanityCheck = OpcUa_SecureStream_Signature;
    /* A block size of 1 makes rounding to whole cipher blocks change nothing. It stays so for an
       OpenSecureChannel stream with security mode None, which asks the crypto provider for no
       sizes; the other creations overwrite it. */
    pSecureStream->PlainTextBlockSize = 1;
    pSecureStream->CipherTextBlockSize = 1;

    pStream->Type = eType;
    pStream->Handle = pSecureStream;
    pStream->GetPosition = OpcUa_SecureStream_GetPosition;
    pStream->SetPosition = OpcUa_SecureStream_SetPosition;
    pStream->DetachBuffer = OpcUa_SecureStream_DetachBuffer;
    pStream->AttachBuffer = OpcUa_SecureStream_AttachBuffer;
    pStream->Close = OpcUa_SecureStream_Close;
    pStream->Delete = OpcUa_SecureStream_Delete;
    /* No general seeking is promised. SetPosition still moves an input stream forward, and back as
       far as its first chunk allows. */
    pStream->CanSeek = OpcUa_False;
    pStream->GetBlock = OpcUa_SecureStream_GetBlock;
    /* The slots of the other direction stay null from the zeroing above. The operations compare
       their slot with their own address through the macro, so Write on an input stream or Read on
       an output stream ends with an invalid argument and not in the wrong buffer. */
    if (eType == OpcUa_StreamType_Input)
    {
        pStream->Read = OpcUa_SecureStream_Read;
        pStream->GetRemaining = OpcUa_SecureStream_GetRemaining;
    }
    else
    {
        pStream->GetChunkLength = OpcUa_SecureStream_GetChunkLength;
        pStream->Write = OpcUa_SecureStream_Write;
        pStream->Flush = OpcUa_SecureStream_Flush;
    }
    *ppStream = pStream;
    return OpcUa_Good;
}

/* Writes the headers of the next chunk into the empty output buffer and,
 * for the first chunk, fixes the header length and the body limit. */
static OpcUa_StatusCode OpcUa_SecureStream_WriteHeaders(OpcUa_Stream* pStream, OpcUa_UInt32 uTokenId)
{
    /* The headers are encoded through the stream itself and land at the buffer's current position,
       so the buffer must be empty when this is called. The symmetric headers carry the token id;
       the asymmetric ones name the policy, certificate and thumbprint, and uTokenId is not used
       for them. */
    OpcUa_SecureStream* pSecureStream = (OpcUa_SecureStream*)pStream->Handle;

    if (pSecureStream->MessageType == OpcUa_SecureStream_MessageType_OpenSecureChannel)
    {
        return OpcUa_SecureStream_EncodeAsymmetricHeaders(
            pStream, pSecureStream->MessageType, pSecureStream->SecurityMode, pSecureStream->SecureChannelId,
            pSecureStream->RequestId, pSecureStream->SecurityPolicyUri, pSecureStream->SenderCertificate,
            pSecureStream->ReceiverCertificateThumbprint);
    }
    return OpcUa_SecureStream_EncodeSymmetricHeaders(pStream, pSecureStream->MessageType,
                                                     pSecureStream->SecureChannelId, pSecureStream->RequestId,
                                                     uTokenId);
}

/* The first chunk's headers: while they are written nothing is cut into
 * chunks; a header that does not fit the chunk fails. Then the body limit
 * must leave room for body bytes, or writing could never make progress. */
static OpcUa_StatusCode OpcUa_SecureStream_StartOutput(OpcUa_Stream* pStream, OpcUa_UInt32 uTokenId)
{
    OpcUa_SecureStream* pSecureStream = (OpcUa_SecureStream*)pStream->Handle;
    OpcUa_UInt32 uChunkSize = 0;
    /* The transport's chunk length becomes the MaxSize of the output buffer, and each later chunk
       of the message takes its size from there. */
    OpcUa_StatusCode uStatus = OpcUa_Stream_GetChunkLength(pSecureStream->InnerStream, &uChunkSize);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    if (uChunkSize == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    pSecureStream->Buffers = (OpcUa_Buffer*)OpcUa_Memory_Alloc(sizeof(OpcUa_Buffer));
    if (pSecureStream->Buffers == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* Counted before the headers are encoded, because GetBlock hands out a buffer only while
       CurrentBuffer is below BufferCount. An output stream keeps to this one buffer slot; finished
       chunks leave it for a list or for the transport. */
    pSecureStream->BufferCount = 1;
    pSecureStream->MaxBufferCount = 1;
    uStatus = OpcUa_SecureStream_ResetOutputBuffer(&pSecureStream->Buffers[0], uChunkSize);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Lifted while the headers are written: with the 0 left from allocation, Write would find no
       room and flush a chunk that has no complete headers. */
    pSecureStream->BodyLimit = OpcUa_UInt32_Max;
    uStatus = OpcUa_SecureStream_WriteHeaders(pStream, uTokenId);
    if (OpcUa_IsGood(uStatus))
    {
        /* Nothing but the headers has been written, so the position is their length. CheckBounds,
           SizeNow and Restart count body bytes from here in later chunks too, which holds because
           the headers of one message keep the same length. */
        pSecureStream->HeaderLength = pSecureStream->Buffers[0].Position;
        uStatus = OpcUa_SecureStream_CalculateBodyLimit(pSecureStream, uChunkSize);
    }
    /* A limit equal to the header length is refused as well: no body byte would fit, and SizeNow
       divides by the difference of the two. */
    if (OpcUa_IsGood(uStatus) && pSecureStream->BodyLimit <= pSecureStream->HeaderLength)
    {
        uStatus = OpcUa_BadUnexpectedError;
    }
    return uStatus;
}

/* The public keys of an OPN stream's two certificates (each only when it
 * has data), the block sizes of the receiver's key, which encrypts, and the
 * signature size of the sender's, which signs. */
static OpcUa_StatusCode OpcUa_SecureStream_SetAsymmetricSizes(OpcUa_SecureStream* pSecureStream,
                                                              OpcUa_CryptoProvider* pProvider,
                                                              const OpcUa_ByteString* pReceiverCertificate,
                                                              const OpcUa_ByteString* pSenderCertificate)
{
    /* Both keys end up owned by the stream record. When the second one cannot be made the first
       stays there, and the Delete in the caller's failure path frees it. */
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pReceiverCertificate->Length > 0 && pReceiverCertificate->Data != OpcUa_Null)
    {
        uStatus = OpcUa_SecureStream_GetPublicKey(pProvider, pReceiverCertificate, &pSecureStream->ReceiverPublicKey);
    }
    if (OpcUa_IsGood(uStatus) && pSenderCertificate->Length > 0 && pSenderCertificate->Data != OpcUa_Null)
    {
        uStatus = OpcUa_SecureStream_GetPublicKey(pProvider, pSenderCertificate, &pSecureStream->SenderPublicKey);
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* An empty certificate passes the tests above without an error but leaves its key null. It is
       caught here, before the size queries use the keys, so a secured stream needs both
       certificates. */
    if (pSecureStream->ReceiverPublicKey == OpcUa_Null || pSecureStream->SenderPublicKey == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_SecureStream_GetAsymmetricEncryptionBlockSizes(pProvider, pSecureStream->ReceiverPublicKey,
                                                                   &pSecureStream->PlainTextBlockSize,
                                                                   &pSecureStream->CipherTextBlockSize);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureStream_GetAsymmetricSignatureSize(pProvider, pSecureStream->SenderPublicKey,
                                                                &pSecureStream->SignatureSize);
    }
    return uStatus;
}

/* Makes the output stream of an ordinary or closing message, secured with the channel's symmetric
   keys. On success the stream owns the transport stream and the caller's channel reference, and
   Delete gives up both. The security set is held only while sizes and headers are worked out; Seal
   asks for it again for each chunk. */
OpcUa_StatusCode OpcUa_SecureStream_CreateOutput(OpcUa_Stream* pInnerStream,
                                                 OpcUa_Int32 eMessageType,
                                                 OpcUa_UInt32 uRequestId,
                                                 OpcUa_SecureChannel* pChannel,
                                                 OpcUa_Stream** ppStream)
{
    OpcUa_Stream* pStream = OpcUa_Null;
    OpcUa_SecureStream* pSecureStream = OpcUa_Null;
    OpcUa_CryptoProvider* pProvider = OpcUa_Null;
    OpcUa_UInt32 uTokenId = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* OpenSecureChannel messages are refused here, since they are secured with certificates and
       need the other creation function. The channel's two function pointers are tested because
       this function calls both without looking again. */
    uStatus = OpcUa_SecureStream_Allocate(
        OpcUa_StreamType_Output,
        pInnerStream != OpcUa_Null && pChannel != OpcUa_Null && pChannel->GetCurrentSecuritySet != OpcUa_Null &&
            pChannel->ReleaseSecuritySet != OpcUa_Null &&
            (eMessageType == OpcUa_SecureStream_MessageType_Message ||
             eMessageType == OpcUa_SecureStream_MessageType_CloseSecureChannel),
        ppStream, &pStream);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    pSecureStream = (OpcUa_SecureStream*)pStream->Handle;
    pSecureStream->InnerStream = pInnerStream;
    pSecureStream->SecureChannel = pChannel;
    pSecureStream->MessageType = eMessageType;
    pSecureStream->RequestId = uRequestId;

    /* A Good result has to be paired with ReleaseSecuritySet for the same token id. From there on
       errors are therefore collected in uStatus, and the function runs on to the release instead
       of returning early. */
    uStatus = pChannel->GetCurrentSecuritySet(pChannel, &uTokenId, OpcUa_Null, OpcUa_Null, &pProvider);
    /* No security set was obtained, so this path leaves without releasing one. The two pointers
       are nulled first, or Delete would delete the transport stream and release the channel, which
       are still the caller's. */
    if (OpcUa_IsBad(uStatus))
    {
        pSecureStream->InnerStream = OpcUa_Null;
        pSecureStream->SecureChannel = OpcUa_Null;
        OpcUa_SecureStream_Delete(&pStream);
        return uStatus;
    }
    pSecureStream->SecurityMode = (OpcUa_Int32)pChannel->SecurityMode;
    pSecureStream->SecureChannelId = pChannel->SecureChannelId;
    if (pProvider == OpcUa_Null)
    {
        uStatus = OpcUa_BadSecureChannelClosed;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureStream_GetSymmetricEncryptionBlockSizes(pProvider, &pSecureStream->PlainTextBlockSize,
                                                                      &pSecureStream->CipherTextBlockSize);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureStream_GetSymmetricSignatureSize(pProvider, &pSecureStream->SignatureSize);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureStream_StartOutput(pStream, uTokenId);
    }
    /* Released only now because the sizes come from the set's provider and the headers carry its
       token id. */
    pChannel->ReleaseSecuritySet(pChannel, uTokenId);
    pSecureStream->TooLargeStatus = OpcUa_BadEncodingLimitsExceeded;
    /* Zero in a bound means there is none. With both at zero Flush sends each chunk as soon as it
       is full; with either one set it keeps chunks back until the message is known to fit. */
    if (OpcUa_IsBad(OpcUa_TcpStream_GetSendLimits(pInnerStream, &pSecureStream->MaxChunkCount,
                                                  &pSecureStream->MaxMessageSize)))
    {
        /* A transport that states no bounds takes any message. */
        pSecureStream->MaxChunkCount = 0;
        pSecureStream->MaxMessageSize = 0;
    }

    if (OpcUa_IsBad(uStatus))
    {
        /* The caller keeps its transport stream and its channel reference. */
        pSecureStream->InnerStream = OpcUa_Null;
        pSecureStream->SecureChannel = OpcUa_Null;
        OpcUa_SecureStream_Delete(&pStream);
        return uStatus;
    }
    *ppStream = pStream;
    return OpcUa_Good;
}

/* Makes the output stream of an OpenSecureChannel message. Policy, certificates, thumbprint,
   private key and provider are kept as pointers, not copied, and are used again for the headers
   and the seal of each chunk, so they must outlive the stream. The peer's bounds are not asked
   for: both stay 0, and Flush keeps nothing back. */
OpcUa_StatusCode OpcUa_SecureStream_CreateOpenSecureChannelOutput(OpcUa_Stream* pInnerStream,
                                                                  OpcUa_SecureChannel* pChannel,
                                                                  OpcUa_UInt32 uRequestId,
                                                                  const OpcUa_String* pSecurityPolicyUri,
                                                                  OpcUa_Int32 eSecurityMode,
                                                                  OpcUa_CryptoProvider* pProvider,
                                                                  const OpcUa_ByteString* pOwnCertificate,
                                                                  const OpcUa_ByteString* pSenderCertificate,
                                                                  OpcUa_Key* pOwnPrivateKey,
                                                                  const OpcUa_ByteString* pReceiverCertificate,
                                                                  const OpcUa_ByteString* pReceiverThumbprint,
                                                                  OpcUa_Stream** ppStream)
{
    OpcUa_Stream* pStream = OpcUa_Null;
    OpcUa_SecureStream* pSecureStream = OpcUa_Null;
    OpcUa_Boolean bSecured = eSecurityMode != (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_None;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* With security mode None the certificates, private key and thumbprint may be null; with any
       other mode all five must be given. A mode of 0 is refused in either case. */
    uStatus = OpcUa_SecureStream_Allocate(
        OpcUa_StreamType_Output,
        pInnerStream != OpcUa_Null && pChannel != OpcUa_Null && pSecurityPolicyUri != OpcUa_Null &&
            eSecurityMode != 0 && pProvider != OpcUa_Null &&
            (!bSecured || (pOwnCertificate != OpcUa_Null && pSenderCertificate != OpcUa_Null &&
                           pOwnPrivateKey != OpcUa_Null && pReceiverCertificate != OpcUa_Null &&
                           pReceiverThumbprint != OpcUa_Null)),
        ppStream, &pStream);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    pSecureStream = (OpcUa_SecureStream*)pStream->Handle;
    pSecureStream->MessageType = OpcUa_SecureStream_MessageType_OpenSecureChannel;
    pSecureStream->RequestId = uRequestId;
    pSecureStream->SecureChannelId = pChannel->SecureChannelId;
    pSecureStream->SecurityMode = eSecurityMode;
    pSecureStream->CryptoProvider = pProvider;
    pSecureStream->SecurityPolicyUri = pSecurityPolicyUri;
    pSecureStream->SenderCertificate = pSenderCertificate;
    pSecureStream->OwnCertificate = pOwnCertificate;
    pSecureStream->OwnPrivateKey = pOwnPrivateKey;
    pSecureStream->ReceiverCertificateThumbprint = pReceiverThumbprint;
    if (bSecured)
    {
        /* The receiver's certificate gives the encryption block sizes and the own certificate
           gives the signature size. pSenderCertificate is the one written into the headers, and no
           key is taken from it. */
        uStatus = OpcUa_SecureStream_SetAsymmetricSizes(pSecureStream, pProvider, pReceiverCertificate, pOwnCertificate);
    }
    if (OpcUa_IsGood(uStatus))
    {
        pSecureStream->InnerStream = pInnerStream;
        /* The token id is 0 because the asymmetric headers carry none. */
        uStatus = OpcUa_SecureStream_StartOutput(pStream, 0);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Nulled so that Delete leaves the transport stream to the caller. The channel needs no
           such step, as it is not in the record yet. */
        pSecureStream->InnerStream = OpcUa_Null;
        OpcUa_SecureStream_Delete(&pStream);
        return uStatus;
    }
    /* Set last: a stream that was never made gives back no channel
     * reference. */
    pSecureStream->SecureChannel = pChannel;
    *ppStream = pStream;
    return OpcUa_Good;
}

/* Makes an empty input stream for symmetrically secured chunks. It keeps no keys: AppendInput is
   given them with each chunk. What is fixed here are the block and signature sizes, taken from the
   provider. */
OpcUa_StatusCode OpcUa_SecureStream_CreateInput(OpcUa_CryptoProvider* pProvider,
                                                OpcUa_Int32 eSecurityMode,
                                                OpcUa_UInt32 uMaxChunkCount,
                                                OpcUa_Stream** ppStream)
{
    OpcUa_Stream* pStream = OpcUa_Null;
    OpcUa_SecureStream* pSecureStream = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    uStatus = OpcUa_SecureStream_Allocate(OpcUa_StreamType_Input, pProvider != OpcUa_Null, ppStream, &pStream);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    pSecureStream = (OpcUa_SecureStream*)pStream->Handle;
    pSecureStream->SecurityMode = eSecurityMode;
    /* The most chunks one message may have. No memory is reserved for them here, and 0 does not
       mean unlimited: AppendInput would refuse the very first chunk. */
    pSecureStream->MaxBufferCount = uMaxChunkCount;
    uStatus = OpcUa_SecureStream_GetSymmetricEncryptionBlockSizes(pProvider, &pSecureStream->PlainTextBlockSize,
                                                                  &pSecureStream->CipherTextBlockSize);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureStream_GetSymmetricSignatureSize(pProvider, &pSecureStream->SignatureSize);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_SecureStream_Delete(&pStream);
        return uStatus;
    }
    *ppStream = pStream;
    return OpcUa_Good;
}

/* Makes the input stream of an OpenSecureChannel message. As on the output side, certificates,
   private key, thumbprint and provider are borrowed pointers that must outlive the stream, while
   the public keys made from the two certificates belong to it. */
OpcUa_StatusCode OpcUa_SecureStream_CreateOpenSecureChannelInput(OpcUa_CryptoProvider* pProvider,
                                                                 OpcUa_Int32 eSecurityMode,
                                                                 const OpcUa_ByteString* pOwnCertificate,
                                                                 OpcUa_Key* pOwnPrivateKey,
                                                                 const OpcUa_ByteString* pSenderCertificate,
                                                                 const OpcUa_ByteString* pReceiverThumbprint,
                                                                 OpcUa_UInt32 uMaxChunkCount,
                                                                 OpcUa_Stream** ppStream)
{
    OpcUa_Stream* pStream = OpcUa_Null;
    OpcUa_SecureStream* pSecureStream = OpcUa_Null;
    OpcUa_Boolean bSecured = eSecurityMode != (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_None;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    uStatus = OpcUa_SecureStream_Allocate(
        OpcUa_StreamType_Input,
        pProvider != OpcUa_Null && (!bSecured || (pOwnCertificate != OpcUa_Null && pSenderCertificate != OpcUa_Null)),
        ppStream, &pStream);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    pSecureStream = (OpcUa_SecureStream*)pStream->Handle;
    pSecureStream->MessageType = OpcUa_SecureStream_MessageType_OpenSecureChannel;
    pSecureStream->SecurityMode = eSecurityMode;
    pSecureStream->MaxBufferCount = uMaxChunkCount;
    pSecureStream->CryptoProvider = pProvider;
    pSecureStream->OwnCertificate = pOwnCertificate;
    pSecureStream->OwnPrivateKey = pOwnPrivateKey;
    pSecureStream->SenderCertificate = pSenderCertificate;
    pSecureStream->ReceiverCertificateThumbprint = pReceiverThumbprint;
    if (bSecured)
    {
        /* The roles are turned around against the output side: the own certificate is now the
           receiver's, which sets the block sizes, and the peer's certificate is the sender's,
           which sets the signature size. */
        uStatus = OpcUa_SecureStream_SetAsymmetricSizes(pSecureStream, pProvider, pOwnCertificate, pSenderCertificate);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_SecureStream_Delete(&pStream);
        return uStatus;
    }
    *ppStream = pStream;
    return OpcUa_Good;
}

/*============================================================================
 * Output
 *===========================================================================*/

OpcUa_StatusCode OpcUa_SecureStream_Write(OpcUa_Stream* pStream, const OpcUa_Byte* pData, OpcUa_UInt32 uCount)
{
    /* Fills the chunk up to BodyLimit and flushes it while data is left over. With a limit of 100,
       a position of 90 and 25 bytes to write, 10 go in and the chunk is flushed; if the headers
       take 24 bytes the next chunk has room for 76, and the remaining 15 fit. */
    OpcUa_SecureStream* pSecureStream = OPCUA_SECURESTREAM_STATE(pStream, Write, OpcUa_SecureStream_Write);
    OpcUa_Buffer* pBuffer = OpcUa_Null;
    OpcUa_UInt32 uRoom = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSecureStream == OpcUa_Null || (pData == OpcUa_Null && uCount != 0))
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pSecureStream->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    /* Stays valid through the loop: a flush changes what this slot holds, not where the slot is. */
    pBuffer = &pSecureStream->Buffers[0];
    uRoom = pSecureStream->BodyLimit > pBuffer->Position ? pSecureStream->BodyLimit - pBuffer->Position : 0;
    /* Data that exactly fills the chunk does not flush it. Whether this chunk is the last is not
       known until more is written or the stream is closed; flushing it early would mark it as
       intermediate and leave a final chunk without a body to follow. */
    while (uRoom < uCount)
    {
        uStatus = OpcUa_Buffer_Write(pBuffer, pData, uRoom);
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_SecureStream_Flush(pStream, OpcUa_False);
        }
        /* A chunk the socket took in part waits in the channel's queue and
         * goes out before anything written later: the message goes on. */
        if (OpcUa_IsBad(uStatus) && !OpcUa_IsEqual(uStatus, OpcUa_BadWouldBlock))
        {
            return uStatus;
        }
        /* The data moves on after BadWouldBlock too. The chunk is already in the queue, and
           writing the same bytes again would put them into the message twice. */
        pData += uRoom;
        uCount -= uRoom;
        uRoom = pSecureStream->BodyLimit > pBuffer->Position ? pSecureStream->BodyLimit - pBuffer->Position : 0;
        if (uRoom == 0)
        {
            /* The next chunk's headers leave no room: nothing would ever
             * move on. */
            return OpcUa_BadUnexpectedError;
        }
    }
    return OpcUa_Buffer_Write(pBuffer, pData, uCount);
}

/* Hands the current chunk to the end of a list: the channel's queue of
 * sealed chunks waiting for the socket (from their first byte when they
 * never reached the transport, else from the position the transport got
 * to), or the stream's chunks kept back. The stream's buffer gives its data
 * up to the list and makes a new chunk on the next write. */
static OpcUa_StatusCode OpcUa_SecureStream_MoveChunk(OpcUa_SecureStream* pSecureStream,
                                                     OpcUa_BufferList** ppList,
                                                     OpcUa_Boolean bFromStart)
{
    OpcUa_Buffer* pBuffer = &pSecureStream->Buffers[0];
    /* Allocated before anything is changed, so that running out of memory leaves the chunk in the
       stream's buffer, where Delete frees it. */
    OpcUa_BufferList* pNode = (OpcUa_BufferList*)OpcUa_Memory_Alloc(sizeof(OpcUa_BufferList));

    if (pNode == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memset(pNode, 0, sizeof(*pNode));
    /* Copying the record passes the data block to the node. The reset at the end starts the
       stream's buffer without data, so the block has one owner, and the buffer's old size is used
       for the next chunk. */
    pNode->Buffer = *pBuffer;
    if (bFromStart)
    {
        pNode->Buffer.Position = 0;
    }
    OpcUa_BufferList_Append(ppList, pNode);
    return OpcUa_SecureStream_ResetOutputBuffer(pBuffer, pBuffer->MaxSize);
}

/* Puts a sealed chunk into the channel's queue; the caller must hold the channel's write mutex.
   Queued stays set for the rest of the message, and SendCurrent looks at it after the last chunk
   to decide whether the sender has to be told later. */
static OpcUa_StatusCode OpcUa_SecureStream_QueueChunk(OpcUa_SecureStream* pSecureStream, OpcUa_Boolean bFromStart)
{
    pSecureStream->Queued = OpcUa_True;
    return OpcUa_SecureStream_MoveChunk(pSecureStream, &pSecureStream->SecureChannel->SendQueue, bFromStart);
}

/* The sealed chunk to the transport stream, or to the channel's queue while
 * the socket is busy. */
static OpcUa_StatusCode OpcUa_SecureStream_SendChunk(OpcUa_SecureStream* pSecureStream, OpcUa_Boolean bLastCall)
{
    /* Gives Good when the transport took the whole chunk or when it was queued behind others, and
       BadWouldBlock when the socket took a part and the rest was queued. In all these cases the
       chunk is on its way and must not be sent again; any other Bad means that it is not. */
    OpcUa_SecureChannel* pChannel = pSecureStream->SecureChannel;
    OpcUa_Buffer* pBuffer = &pSecureStream->Buffers[0];
    OpcUa_Boolean bConnected = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;
    OpcUa_StatusCode uDetachStatus = OpcUa_Good;

    /* Looked at again although SendCurrent did so before sealing: the state mutex was free in
       between, and the connection may have been lost meanwhile. */
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    bConnected = pChannel->TransportConnection != OpcUa_Null && !pChannel->SendCut;
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    if (!bConnected)
    {
        return OpcUa_BadDisconnect;
    }

    /* SendBlocked and SendQueue are guarded by the write mutex this stream
     * holds. */
    if (pChannel->SendBlocked)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureStream_Flush: Async write in progress; appending buffer %p!\n",
                    (OpcUa_Void*)pBuffer->Data);
        /* The transport has seen nothing of this chunk, so it is queued from its first byte.
           Handing it to the transport now would put it ahead of bytes already waiting and break
           the order of the channel's byte stream. */
        return OpcUa_SecureStream_QueueChunk(pSecureStream, OpcUa_True);
    }

    uStatus = OpcUa_Stream_AttachBuffer(pSecureStream->InnerStream, pBuffer);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    uStatus = OpcUa_Stream_Flush(pSecureStream->InnerStream, bLastCall);
    /* Taken back whatever the flush said, because the stream needs the block again, either to
       write the next chunk into or to queue what is left of this one. */
    uDetachStatus = OpcUa_Stream_DetachBuffer(pSecureStream->InnerStream, pBuffer, OpcUa_Null);
    if (OpcUa_IsEqual(uStatus, OpcUa_BadWouldBlock))
    {
        if (OpcUa_IsBad(uDetachStatus))
        {
            return uDetachStatus;
        }
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_SecureStream_Flush: Buffer not completely written; storing buffer %p!\n",
                    (OpcUa_Void*)pBuffer->Data);
        /* Position is kept as the transport left it: if 3000 bytes of an 8192 byte chunk went out,
           it is queued at 3000 and the other 5192 follow later. */
        uDetachStatus = OpcUa_SecureStream_QueueChunk(pSecureStream, OpcUa_False);
        if (OpcUa_IsBad(uDetachStatus))
        {
            return uDetachStatus;
        }
        /* Set once the rest is in the queue. From now on the chunks of this message, and of later
           ones on the channel, line up behind it; nothing in this stream clears the flag. */
        pChannel->SendBlocked = OpcUa_True;
        return OpcUa_BadWouldBlock;
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_SecureStream_Flush: Could not flush transport stream! Status 0x%0X!\n",
                    uStatus);
        if (OpcUa_IsBad(uDetachStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                        "OpcUa_SecureStream_Flush: Could not detach buffer back from transport stream! Status 0x%0X!\n",
                        uDetachStatus);
        }
        return uStatus;
    }
    /* The flush itself went well, so what remains is whether the buffer came back. Without it the
       stream could not write another chunk. */
    return uDetachStatus;
}

/* Seals the current chunk with the keys the stream sends with. */
static OpcUa_StatusCode OpcUa_SecureStream_Seal(OpcUa_SecureStream* pSecureStream)
{
    /* The channel's keys are asked for anew with each chunk, so a long message does not tie up one
       security set from its first chunk to its last. An OpenSecureChannel chunk uses the keys in
       the stream record instead: the own private key signs and the receiver's public key encrypts,
       without an initialization vector. */
    OpcUa_SecureChannel* pChannel = pSecureStream->SecureChannel;
    OpcUa_SecurityKeyset* pSendingKeyset = OpcUa_Null;
    OpcUa_CryptoProvider* pProvider = OpcUa_Null;
    OpcUa_UInt32 uTokenId = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSecureStream->MessageType == OpcUa_SecureStream_MessageType_OpenSecureChannel)
    {
        return OpcUa_SecureStream_PrepareForSending(pSecureStream, pSecureStream->CryptoProvider,
                                                    pSecureStream->OwnPrivateKey, pSecureStream->ReceiverPublicKey,
                                                    OpcUa_Null);
    }
    uStatus = pChannel->GetCurrentSecuritySet(pChannel, &uTokenId, OpcUa_Null, &pSendingKeyset, &pProvider);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* A missing keyset or provider becomes a status and not an early return, since the set was
       obtained and has to be released below. */
    uStatus = pSendingKeyset != OpcUa_Null && pProvider != OpcUa_Null
                  ? OpcUa_SecureStream_PrepareForSending(pSecureStream, pProvider, &pSendingKeyset->SigningKey,
                                                         &pSendingKeyset->EncryptionKey,
                                                         &pSendingKeyset->InitializationVector)
                  : OpcUa_BadSecureChannelClosed;
    pChannel->ReleaseSecuritySet(pChannel, uTokenId);
    return uStatus;
}

/* Seals the current chunk and sends it, the first chunk taking the
 * channel's write mutex and the last releasing it; after an intermediate
 * chunk, bStartNext writes the next chunk's headers into the emptied
 * buffer. */
static OpcUa_StatusCode OpcUa_SecureStream_SendCurrent(OpcUa_Stream* pStream,
                                                       OpcUa_Boolean bLastCall,
                                                       OpcUa_Boolean bStartNext)
{
    OpcUa_SecureStream* pSecureStream = (OpcUa_SecureStream*)pStream->Handle;
    OpcUa_SecureChannel* pChannel = pSecureStream->SecureChannel;
    OpcUa_Buffer* pBuffer = &pSecureStream->Buffers[0];
    OpcUa_Boolean bConnected = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* In the OPC UA TCP header the byte after the three letters of the message type marks the
       chunk: F for final, C for intermediate, A for abort. It has to be set before sealing,
       because the signature covers the header. */
    if (!bLastCall)
    {
        pBuffer->Data[3] = 'C';
    }
    /* Held from the first chunk to the last, so that the chunks of two
     * messages never mix on the channel. */
    if (!pSecureStream->WriteLockHeld)
    {
        pChannel->LockWriteMutex(pChannel);
        pSecureStream->WriteLockHeld = OpcUa_True;
    }

    /* Tested before sealing, which gives the chunk its sequence number, so that a channel without
       a connection uses none up. */
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    bConnected = pChannel->TransportConnection != OpcUa_Null && !pChannel->SendCut;
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    uStatus = bConnected ? OpcUa_SecureStream_Seal(pSecureStream) : OpcUa_BadNotConnected;
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureStream_SendChunk(pSecureStream, bLastCall);
    }

    if (OpcUa_IsBad(uStatus) && !OpcUa_IsEqual(uStatus, OpcUa_BadWouldBlock))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_SecureStream_Flush: Flush %u failed with 0x%08X! %s\n",
                    pSecureStream->FlushCount, uStatus, bLastCall ? "(Last)" : "");
    }
    else
    {
        /* A chunk the socket took only in part is on its way all the same:
         * the rest waits in the channel's queue. */
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureStream_Flush: Flush number %u! %s\n",
                    pSecureStream->FlushCount, bLastCall ? "(Last)" : "");
        /* Counts chunks sent or queued, also those that met BadWouldBlock. Once it is above zero
           the peer may have part of the message, and Restart refuses to begin it again. */
        pSecureStream->FlushCount++;
        if (!bLastCall)
        {
            OpcUa_StatusCode uHeaderStatus = OpcUa_Good;
            /* SendHeld passes false for the chunks it takes from the list, as their buffer is
               about to be replaced. Otherwise a failure to write the next headers outranks
               BadWouldBlock, because writing cannot go on without them. */
            if (bStartNext)
            {
                uHeaderStatus = OpcUa_Buffer_SetEmpty(pBuffer);
            }
            if (bStartNext && OpcUa_IsGood(uHeaderStatus))
            {
                uHeaderStatus = OpcUa_SecureStream_WriteHeaders(pStream, 0);
            }
            return OpcUa_IsBad(uHeaderStatus) ? uHeaderStatus : uStatus;
        }
    }
    /* When no chunk of the message had to be queued, MessageSentLater stays as it was and the
       status returned here is all the owner gets. The callback is tied to the queue only if a
       chunk had to wait and the last one did not fail. */
    if (bLastCall && pSecureStream->Queued && pSecureStream->MessageSent != OpcUa_Null &&
        (OpcUa_IsGood(uStatus) || OpcUa_IsEqual(uStatus, OpcUa_BadWouldBlock)))
    {
        /* The last chunk is the queue's last element: its sender is told
         * when the socket took it whole, or when it was dropped. */
        pSecureStream->MessageSentLater = OpcUa_IsGood(OpcUa_BufferList_TellWhenSent(
            pChannel->SendQueue, pSecureStream->MessageSent, pSecureStream->MessageSentContext,
            pSecureStream->MessageSentStatus));
    }
    /* Released after the last chunk whether it went out or failed. It has to come after the
       callback was tied to the queue: with the mutex free another thread may drain SendQueue, and
       its last element would no longer be this message's chunk. */
    if (bLastCall && pSecureStream->WriteLockHeld)
    {
        pSecureStream->WriteLockHeld = OpcUa_False;
        pChannel->UnlockWriteMutex(pChannel);
    }
    return uStatus;
}

/* Drops the chunks kept back, and their count with them, since CheckBounds and SizeNow rely on
   HeldCount matching the list. These chunks were never sealed, so dropping them leaves no gap in
   the channel's sequence numbers. */
static OpcUa_Void OpcUa_SecureStream_DropHeld(OpcUa_SecureStream* pSecureStream)
{
    OpcUa_BufferList_Delete(&pSecureStream->Held);
    pSecureStream->HeldCount = 0;
}

/* The status comes from the stream record, so the result is the one set for this stream and not
   one fixed here. The stream itself is not changed. */
static OpcUa_StatusCode OpcUa_SecureStream_Refuse(const OpcUa_SecureStream* pSecureStream)
{
    OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                "OpcUa_SecureStream_Flush: Message of request %u needs more than the peer takes (%u chunks, %u bytes): "
                "refused before anything went out!\n",
                pSecureStream->RequestId, pSecureStream->MaxChunkCount, pSecureStream->MaxMessageSize);
    return pSecureStream->TooLargeStatus;
}

/* Counts the current chunk's body into the message and refuses the chunk
 * when the message would pass the peer's bounds (an intermediate chunk
 * needs room for the final one after it), or when its owner stated a size
 * past them. Nothing is sealed or sent yet. */
static OpcUa_StatusCode OpcUa_SecureStream_CheckBounds(OpcUa_SecureStream* pSecureStream, OpcUa_Boolean bLastCall)
{
    const OpcUa_Buffer* pBuffer = &pSecureStream->Buffers[0];
    /* With a bound of 4 chunks and 3 kept back, a final chunk makes 3 + 1 = 4 and passes, while an
       intermediate one makes 3 + 2 = 5 and is refused, because the final chunk after it would be
       the fifth. The sum is done in 64 bits so that it cannot wrap. */
    OpcUa_UInt64 uChunks = (OpcUa_UInt64)pSecureStream->FlushCount + pSecureStream->HeldCount + (bLastCall ? 1u : 2u);
    /* The size bound is held against body bytes alone: with 24 bytes of headers and data up to
       1000, the chunk counts 976. */
    OpcUa_UInt32 uBody = pBuffer->EndOfData > pSecureStream->HeaderLength ? pBuffer->EndOfData - pSecureStream->HeaderLength
                                                                          : 0;

    if (pSecureStream->BodyTooLarge || (pSecureStream->MaxChunkCount != 0 && uChunks > pSecureStream->MaxChunkCount) ||
        (pSecureStream->MaxMessageSize != 0 && pSecureStream->MessageSize + uBody > pSecureStream->MaxMessageSize))
    {
        return OpcUa_SecureStream_Refuse(pSecureStream);
    }
    /* Added only once the chunk has passed, so a refused chunk does not count towards the message. */
    pSecureStream->MessageSize += uBody;
    return OpcUa_Good;
}

/* The message is whole, or known to fit, and within the bounds: the
 * chunks kept back go out in order, then the one in the buffer, which is
 * the final one with bLastCall and otherwise starts the next. */
static OpcUa_StatusCode OpcUa_SecureStream_SendHeld(OpcUa_Stream* pStream, OpcUa_Boolean bLastCall)
{
    OpcUa_SecureStream* pSecureStream = (OpcUa_SecureStream*)pStream->Handle;
    /* SendCurrent works on slot 0, so the chunk there is set aside while those kept back take its
       place one after the other. The copy is the only hold on its data block until it is put back. */
    OpcUa_Buffer last = pSecureStream->Buffers[0];
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* BadWouldBlock does not end the loop: the chunk was queued, and the ones after it are queued
       behind it. Any other failure stops the message here. */
    while (pSecureStream->Held != OpcUa_Null && (OpcUa_IsGood(uStatus) || OpcUa_IsEqual(uStatus, OpcUa_BadWouldBlock)))
    {
        OpcUa_BufferList* pNode = pSecureStream->Held;

        /* Taken off the list before it is sent, so that after a failure DropHeld frees the
           remaining chunks and not this one a second time. */
        pSecureStream->Held = pNode->pNext;
        pSecureStream->HeldCount--;
        pSecureStream->Buffers[0] = pNode->Buffer;
        OpcUa_Memory_Free(pNode);
        /* Each of these is an intermediate chunk, since the one set aside follows them. No headers
           are written for a next chunk, because the list already holds complete ones. */
        uStatus = OpcUa_SecureStream_SendCurrent(pStream, OpcUa_False, OpcUa_False);
        /* Sent, queued (the queue took the data) or failed: the chunk's
         * block is done with. */
        OpcUa_Buffer_Clear(&pSecureStream->Buffers[0]);
    }
    /* Put back on failure as well, so that the stream owns the block again and Delete can free it. */
    pSecureStream->Buffers[0] = last;
    if (OpcUa_IsBad(uStatus) && !OpcUa_IsEqual(uStatus, OpcUa_BadWouldBlock))
    {
        OpcUa_SecureStream_DropHeld(pSecureStream);
        return uStatus;
    }
    /* With bLastCall the final chunk goes out and the write mutex is released. Without it the
       chunk goes as an intermediate one and its buffer gets new headers for the data still to be
       written. */
    return OpcUa_SecureStream_SendCurrent(pStream, bLastCall, !bLastCall);
}

/* Sizes the message being written when it fills a chunk more than are
 * kept back, so that a large one is not held whole in memory; true when
 * its size is known then. The size pass reads the message only: the
 * encoder's place in it is left as it is. A message the encoder cannot
 * size stays kept back to its end. */
static OpcUa_Boolean OpcUa_SecureStream_SizeNow(OpcUa_SecureStream* pSecureStream)
{
    OpcUa_Encoder* hEncoder = pSecureStream->SizeEncoder;
    OpcUa_Int32 iSize = -1;
    OpcUa_UInt32 uRoom = pSecureStream->BodyLimit - pSecureStream->HeaderLength;
    OpcUa_UInt64 uChunks = 0;

    /* A message that ends within the chunks kept back is never sized: its size is known from
       writing it, and the extra pass of the encoder is saved. Without an encoder, as when data was
       written directly, there is nothing to size with. */
    if (hEncoder == OpcUa_Null || pSecureStream->HeldCount < OpcUa_SecureStream_ChunksKeptBack)
    {
        return OpcUa_False;
    }
    /* Cleared before the attempt, so a message is sized at most once. If the encoder fails, later
       flushes find no encoder here and go on keeping chunks back. */
    pSecureStream->SizeEncoder = OpcUa_Null;
    if (OpcUa_IsBad(OpcUa_BinaryEncoder_GetMessageSize(hEncoder, pSecureStream->SizeMessage, pSecureStream->SizeType,
                                                        &iSize)))
    {
        return OpcUa_False;
    }
    /* Rounds up to whole chunks: 20000 bytes at 8000 per chunk give 27999 / 8000 = 3, and 16000
       bytes give 23999 / 8000 = 2. An empty message still needs one chunk. StartOutput made sure
       that uRoom is at least 1. */
    uChunks = iSize == 0 ? 1u : ((OpcUa_UInt64)iSize + uRoom - 1u) / uRoom;
    /* Set also when the message is too large. Flush then stops keeping chunks back, and
       BodyTooLarge makes CheckBounds refuse any further chunk. */
    pSecureStream->BodyStated = OpcUa_True;
    pSecureStream->BodyTooLarge =
        (pSecureStream->MaxMessageSize != 0 && (OpcUa_UInt32)iSize > pSecureStream->MaxMessageSize) ||
        (pSecureStream->MaxChunkCount != 0 && uChunks > pSecureStream->MaxChunkCount);
    return OpcUa_True;
}

OpcUa_StatusCode OpcUa_SecureStream_Flush(OpcUa_Stream* pStream, OpcUa_Boolean bLastCall)
{
    /* Write calls this when a chunk is full and Close calls it for the final one. Without bounds a
       chunk goes straight out. With bounds it is counted first; then it is sent if the size is
       already known to fit, sent after those kept back if it is the last or the size has just been
       found, and kept back otherwise. */
    OpcUa_SecureStream* pSecureStream = OPCUA_SECURESTREAM_STATE(pStream, Flush, OpcUa_SecureStream_Flush);
    OpcUa_Buffer* pBuffer = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSecureStream == OpcUa_Null || pSecureStream->SecureChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pSecureStream->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    pBuffer = &pSecureStream->Buffers[0];
    /* An empty buffer holds no headers either, so there is no chunk to send and no type byte to
       look at below. */
    if (OpcUa_Buffer_IsEmpty(pBuffer))
    {
        return OpcUa_Good;
    }
    /* Looked at before the bounds, so that a message already refused for its size can still be
       ended. It goes as a last chunk whatever bLastCall says, which also gives the write mutex
       back. */
    if (pBuffer->Data[3] == 'A')
    {
        /* An abort ends what went out; what was kept back never goes. */
        OpcUa_SecureStream_DropHeld(pSecureStream);
        return OpcUa_SecureStream_SendCurrent(pStream, OpcUa_True, OpcUa_False);
    }
    if (pSecureStream->MaxChunkCount == 0 && pSecureStream->MaxMessageSize == 0)
    {
        return OpcUa_SecureStream_SendCurrent(pStream, bLastCall, OpcUa_True);
    }
    uStatus = OpcUa_SecureStream_CheckBounds(pSecureStream, bLastCall);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    if (pSecureStream->BodyStated)
    {
        /* Known to fit: each chunk goes out as it fills, and its block is
         * written again. */
        return OpcUa_SecureStream_SendCurrent(pStream, bLastCall, OpcUa_True);
    }
    /* The whole message is written and each of its chunks has passed CheckBounds, so the chunks
       kept back can go out together with this one. Nothing reached the channel before this point. */
    if (bLastCall)
    {
        return OpcUa_SecureStream_SendHeld(pStream, OpcUa_True);
    }
    if (OpcUa_SecureStream_SizeNow(pSecureStream))
    {
        /* What is kept back stays so when the message is past the bounds:
         * the owner drops it with the stream or restarts it. */
        return pSecureStream->BodyTooLarge ? OpcUa_SecureStream_Refuse(pSecureStream)
                                           : OpcUa_SecureStream_SendHeld(pStream, OpcUa_False);
    }
    pBuffer->Data[3] = 'C';
    /* Kept back unsealed. SendHeld has it sealed when it goes out, so it gets its token and
       sequence number in the order of sending and not of writing. */
    uStatus = OpcUa_SecureStream_MoveChunk(pSecureStream, &pSecureStream->Held, OpcUa_False);
    if (OpcUa_IsGood(uStatus))
    {
        pSecureStream->HeldCount++;
        /* The move left the buffer without data, so the headers can be written without emptying it
           first, as SendCurrent has to do. */
        uStatus = OpcUa_SecureStream_WriteHeaders(pStream, 0);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_SecureStream_WriteMessage(OpcUa_Stream* pStream,
                                                 OpcUa_Encoder* hEncoder,
                                                 OpcUa_Void* pMessage,
                                                 OpcUa_EncodeableType* pType)
{
    /* Any other stream is only written to. */
    OpcUa_SecureStream* pSecureStream = OPCUA_SECURESTREAM_STATE(pStream, Write, OpcUa_SecureStream_Write);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (hEncoder == OpcUa_Null || hEncoder->WriteMessage == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Only a message that starts the stream is the message its chunks
     * hold. */
    if (pSecureStream != OpcUa_Null &&
        (pSecureStream->MaxChunkCount != 0 || pSecureStream->MaxMessageSize != 0) && pSecureStream->FlushCount == 0 &&
        pSecureStream->Held == OpcUa_Null && pSecureStream->Buffers[0].EndOfData == pSecureStream->HeaderLength)
    {
        /* Lent to the stream for this one call: the encoder's writes fill chunks, Flush reaches
           SizeNow, and SizeNow uses these to size the message while it is still being encoded. */
        pSecureStream->SizeEncoder = hEncoder;
        pSecureStream->SizeMessage = pMessage;
        pSecureStream->SizeType = pType;
    }
    uStatus = hEncoder->WriteMessage(hEncoder, pMessage, pType);
    /* Cleared whether encoding succeeded or not. Encoder, message and type belong to the caller,
       and the stream must not hold on to them after the return. */
    if (pSecureStream != OpcUa_Null)
    {
        pSecureStream->SizeEncoder = OpcUa_Null;
        pSecureStream->SizeMessage = OpcUa_Null;
        pSecureStream->SizeType = OpcUa_Null;
    }
    if (OpcUa_IsGood(uStatus) && pSecureStream != OpcUa_Null && pSecureStream->BodyTooLarge)
    {
        /* An encoder that went on past the refusal: nothing of it goes. */
        uStatus = OpcUa_SecureStream_Refuse(pSecureStream);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_SecureStream_Restart(OpcUa_Stream* pStream, OpcUa_Byte* pHead, OpcUa_UInt32* puCount)
{
    /* Throws away what was written and puts the stream back behind its headers, so that another
       message can answer the same request. pHead receives the first body bytes of the old message;
       *puCount goes in as the room there and comes out as the bytes copied. A caller that does not
       want them passes null with a count of 0. */
    OpcUa_SecureStream* pSecureStream = OpcUa_SecureStream_State(pStream);
    OpcUa_Buffer* pFirst = OpcUa_Null;
    OpcUa_Buffer* pBuffer = OpcUa_Null;
    OpcUa_UInt32 uCount = 0;

    if (pSecureStream == OpcUa_Null || pStream->Type != OpcUa_StreamType_Output || pSecureStream->Buffers == OpcUa_Null ||
        puCount == OpcUa_Null || (pHead == OpcUa_Null && *puCount > 0))
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Once a chunk was sent or queued the message can no longer be taken back. It has to be
       finished or ended with an abort chunk. */
    if (pSecureStream->FlushCount > 0)
    {
        return OpcUa_BadInvalidState;
    }
    pBuffer = &pSecureStream->Buffers[0];
    /* The start of the body is in the oldest chunk kept back; the current buffer holds it only
       when nothing was kept back. */
    pFirst = pSecureStream->Held != OpcUa_Null ? &pSecureStream->Held->Buffer : pBuffer;
    if (pFirst->Data != OpcUa_Null && pFirst->EndOfData > pSecureStream->HeaderLength)
    {
        uCount = pFirst->EndOfData - pSecureStream->HeaderLength;
    }
    /* The smaller of what is there and what the caller has room for: of a 200 byte body 64 bytes
       fit a 64 byte head, and of a 30 byte body 30 are copied. */
    uCount = uCount < *puCount ? uCount : *puCount;
    if (uCount > 0)
    {
        memcpy(pHead, pFirst->Data + pSecureStream->HeaderLength, uCount);
    }
    *puCount = uCount;
    OpcUa_SecureStream_DropHeld(pSecureStream);
    pSecureStream->MessageSize = 0;
    pSecureStream->BodyStated = OpcUa_False;
    pSecureStream->BodyTooLarge = OpcUa_False;
    /* Close marks the stream closed even when the final flush was refused, so a message that
       proved too large at closing has to be reopened here before it can be written again. */
    pSecureStream->Closed = OpcUa_False;
    /* The buffer has no complete headers when its chunk was moved away and the next headers could
       not be written. They are then encoded afresh; otherwise the ones in place are used again. */
    if (pBuffer->Data == OpcUa_Null || pBuffer->EndOfData < pSecureStream->HeaderLength)
    {
        OpcUa_Buffer_SetEmpty(pBuffer);
        return OpcUa_SecureStream_WriteHeaders(pStream, 0);
    }
    /* The headers of every chunk of a message look alike but for the chunk
     * type; sealing fills in token and sequence number. */
    pBuffer->Data[3] = 'F';
    /* End and position both move back to the end of the headers: CheckBounds counts the body by
       EndOfData and Write finds its room by Position, so the two must agree. */
    pBuffer->EndOfData = pSecureStream->HeaderLength;
    pBuffer->Position = pSecureStream->HeaderLength;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureStream_GetChunkLength(OpcUa_Stream* pStream, OpcUa_UInt32* puLength)
{
    OpcUa_SecureStream* pSecureStream =
        OPCUA_SECURESTREAM_STATE(pStream, GetChunkLength, OpcUa_SecureStream_GetChunkLength);
    OpcUa_UInt32 uPosition = 0;

    if (pSecureStream == OpcUa_Null || puLength == OpcUa_Null || pSecureStream->Buffers == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* What is reported is the room left for body bytes in the current chunk, not the size of a
       chunk. It shrinks with each write, and at 0 the next byte starts another chunk. */
    uPosition = pSecureStream->Buffers[0].Position;
    *puLength = pSecureStream->BodyLimit > uPosition ? pSecureStream->BodyLimit - uPosition : 0;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureStream_AttachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer)
{
    OpcUa_SecureStream* pSecureStream =
        OPCUA_SECURESTREAM_STATE(pStream, AttachBuffer, OpcUa_SecureStream_AttachBuffer);

    if (pSecureStream == OpcUa_Null || pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pStream->Type == OpcUa_StreamType_Input)
    {
        return OpcUa_BadNotSupported;
    }
    if (pStream->Type != OpcUa_StreamType_Output || pSecureStream->Buffers == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The old block is freed before its record is overwritten, and the caller's record is zeroed
       afterwards, so the new block has one owner. The buffer has to begin with chunk headers of
       the usual length, as Flush reads the type byte in it and CheckBounds counts the body from
       HeaderLength. */
    OpcUa_Buffer_Clear(&pSecureStream->Buffers[0]);
    pSecureStream->Buffers[0] = *pBuffer;
    memset(pBuffer, 0, sizeof(OpcUa_Buffer));
    return OpcUa_Good;
}

/*============================================================================
 * Input
 *===========================================================================*/

/* The transport stream of the chunk appended last. Transports delete only
 * input streams that are closed (handing the buffer over closes them; a
 * chunk that was copied or refused leaves them open). */
static OpcUa_Void OpcUa_SecureStream_DropTransportStream(OpcUa_Stream** ppTransportStream)
{
    if (*ppTransportStream != OpcUa_Null)
    {
        /* The result is ignored: a stream that handed its buffer over is closed already, and the
           deletion has to follow either way. */
        OpcUa_Stream_Close(*ppTransportStream);
        OpcUa_Stream_Delete(ppTransportStream);
    }
}

/* The chunk's buffer with its position, taken over from the transport
 * stream, or copied when the transport cannot hand it over. */
static OpcUa_StatusCode OpcUa_SecureStream_TakeChunk(OpcUa_Stream* pTransportStream, OpcUa_Buffer* pBuffer)
{
    OpcUa_Byte block[OpcUa_SecureStream_CopyBlockSize];
    OpcUa_UInt32 uChunkLength = 0;
    OpcUa_UInt32 uPosition = 0;
    OpcUa_UInt32 uCount = 0;
    OpcUa_StatusCode uStatus = OpcUa_Stream_DetachBuffer(pTransportStream, pBuffer, OpcUa_Null);

    /* BadNotSupported alone leads to the copy below. Good means that the buffer was handed over,
       and any other failure is returned as it is. */
    if (!OpcUa_IsEqual(uStatus, OpcUa_BadNotSupported))
    {
        return uStatus;
    }
    uStatus = OpcUa_Stream_GetChunkLength(pTransportStream, &uChunkLength);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Stream_GetPosition(pTransportStream, &uPosition);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Sized for the chunk, so that the copy fits the first block; a length of 0 is raised to
           1. */
        uStatus = OpcUa_Buffer_Initialize(pBuffer, OpcUa_Null, 0, uChunkLength != 0 ? uChunkLength : 1u, 0,
                                          OpcUa_True);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The copy starts at the first byte and not at the current position, because the chunk's
           signature covers its headers too. */
        uStatus = OpcUa_Stream_SetPosition(pTransportStream, 0);
    }
    while (OpcUa_IsGood(uStatus))
    {
        OpcUa_StatusCode uReadStatus = OpcUa_Good;

        uCount = sizeof(block);
        uReadStatus = OpcUa_Stream_Read(pTransportStream, block, &uCount, OpcUa_Null, OpcUa_Null);
        if (OpcUa_IsBad(uReadStatus) && !OpcUa_IsEqual(uReadStatus, OpcUa_BadEndOfStream))
        {
            uStatus = uReadStatus;
            break;
        }
        /* Stored before the end of the stream is looked at, since the last read can deliver its
           bytes together with BadEndOfStream. */
        if (uCount > 0)
        {
            uStatus = OpcUa_Buffer_Write(pBuffer, block, uCount);
        }
        if (OpcUa_IsBad(uReadStatus) || uCount == 0)
        {
            break;
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The copy gets the position the transport stream had, as a buffer handed over would have.
           Whoever opens the chunk need not know which way it came. */
        uStatus = OpcUa_Buffer_SetPosition(pBuffer, uPosition);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Stream_SetPosition(pTransportStream, uPosition);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Buffer_Clear(pBuffer);
    }
    return uStatus;
}

/* Room for one more chunk in an input stream's array, which doubles as
 * chunks arrive instead of being sized for the most a message may have. */
static OpcUa_StatusCode OpcUa_SecureStream_ReserveChunk(OpcUa_SecureStream* pSecureStream)
{
    /* 64 bits wide, so that doubling a large slot count cannot wrap before it is compared with the
       limit. */
    OpcUa_UInt64 uSlots = pSecureStream->BufferSlots;
    OpcUa_Buffer* pBuffers = OpcUa_Null;

    if (pSecureStream->BufferCount < pSecureStream->BufferSlots)
    {
        return OpcUa_Good;
    }
    /* The array grows 4, 8, 16 and so on, and is cut to the limit: with a limit of 10 it goes 4,
       8, 10. AppendInput has already checked that the count is below the limit, so the cut still
       leaves at least one new slot. */
    uSlots = uSlots < OpcUa_SecureStream_InitialChunkSlots ? OpcUa_SecureStream_InitialChunkSlots : uSlots * 2;
    if (uSlots > pSecureStream->MaxBufferCount)
    {
        uSlots = pSecureStream->MaxBufferCount;
    }
    pBuffers = (OpcUa_Buffer*)OpcUa_Memory_ReAlloc(pSecureStream->Buffers, (OpcUa_Size)uSlots * sizeof(OpcUa_Buffer));
    if (pBuffers == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* Taken over only after success. A failed allocation leaves the stream with its old array and
       slot count, which Delete can still free. */
    pSecureStream->Buffers = pBuffers;
    pSecureStream->BufferSlots = (OpcUa_UInt32)uSlots;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureStream_AppendInput(OpcUa_Stream** ppTransportStream,
                                                OpcUa_Stream* pStream,
                                                OpcUa_SecureChannel* pChannel,
                                                const OpcUa_Key* pVerificationKey,
                                                const OpcUa_Key* pDecryptionKey,
                                                const OpcUa_Key* pInitializationVector,
                                                OpcUa_CryptoProvider* pProvider)
{
    /* Takes the transport stream over as soon as one is given: the caller's pointer is null
       afterwards, on failure too. The steps are to take the chunk's buffer, open it with the keys,
       store it as the current chunk, then check its sequence number, its request id and the size
       of the message so far. */
    OpcUa_SecureStream* pSecureStream = OpcUa_SecureStream_State(pStream);
    OpcUa_Buffer chunk;
    OpcUa_UInt32 uSequenceNumber = 0;
    OpcUa_UInt32 uRequestId = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppTransportStream == OpcUa_Null || *ppTransportStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pSecureStream == OpcUa_Null || pStream->Type != OpcUa_StreamType_Input || pChannel == OpcUa_Null)
    {
        OpcUa_SecureStream_DropTransportStream(ppTransportStream);
        return OpcUa_BadInvalidArgument;
    }
    /* The stream keeps the transport stream of its newest chunk only. The earlier chunk's data was
       taken or copied out of its own, so that one can go. */
    OpcUa_SecureStream_DropTransportStream(&pSecureStream->InnerStream);
    pSecureStream->InnerStream = *ppTransportStream;
    *ppTransportStream = OpcUa_Null;

    memset(&chunk, 0, sizeof(chunk));
    uStatus = OpcUa_SecureStream_TakeChunk(pSecureStream->InnerStream, &chunk);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Tested before the chunk is opened, so no decryption is spent on one that will be refused.
       The chunk's buffer is already in hand here and has to be freed. */
    if (pSecureStream->BufferCount >= pSecureStream->MaxBufferCount)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_SecureStream_AppendInput: %u max chunks per message exceeded! Close connection!\n",
                    pSecureStream->MaxBufferCount);
        OpcUa_Buffer_Clear(&chunk);
        return OpcUa_BadEncodingLimitsExceeded;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureStream_AppendInput: Appending buffer at index %u with data %p!\n",
                pSecureStream->BufferCount, (OpcUa_Void*)chunk.Data);

    /* Opened in the local record: a chunk that fails leaves the stream's array, count and position
       as they were. */
    uStatus = OpcUa_SecureStream_OpenInputBuffer(pSecureStream, &chunk, pProvider, pVerificationKey, pDecryptionKey,
                                                 pInitializationVector);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureStream_ReserveChunk(pSecureStream);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Buffer_Clear(&chunk);
        /* A bad signature is reported as the general security failure; other statuses pass
           unchanged. */
        return OpcUa_IsEqual(uStatus, OpcUa_BadSignatureInvalid) ? OpcUa_BadSecurityChecksFailed : uStatus;
    }
    /* From here on the array owns the chunk's data. When one of the checks below fails the chunk
       stays in the stream and is freed by Delete, so the local record must not be cleared any
       more. */
    pSecureStream->Buffers[pSecureStream->BufferCount] = chunk;
    /* Entered before it counts, so that the position goes on from the chunk
     * that was current. */
    OpcUa_SecureStream_EnterChunk(pSecureStream, pSecureStream->BufferCount);
    pSecureStream->BufferCount++;

    uStatus = OpcUa_SecureStream_DecodeSequenceHeader(pStream, &uSequenceNumber, &uRequestId);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureStream_AppendInput: appended chunk with SN %u, RID %u\n",
                uSequenceNumber, uRequestId);
    /* Only a chunk that opened counts for the channel's sequence: a forged
     * one must not move it. */
    uStatus = OpcUa_TcpSecureChannel_CheckReceivedSequenceNumber(pChannel, uSequenceNumber);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* The first chunk sets the request id, and each later one has to repeat it, because the chunks
       of one message belong to one request. */
    if (pSecureStream->BufferCount == 1)
    {
        pSecureStream->RequestId = uRequestId;
    }
    else if (uRequestId != pSecureStream->RequestId)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_SecureStream_AppendInput: Streams RID %u does not match received one: %u\n",
                    pSecureStream->RequestId, uRequestId);
        return OpcUa_BadRequestHeaderInvalid;
    }
    /* Opened, the chunk holds the body from here to its end; an abort
     * chunk ends the message rather than adding to it. */
    pSecureStream->BodySize += OpcUa_SecureStream_ChunkRemaining(&pSecureStream->Buffers[pSecureStream->BufferCount - 1]);
    /* The chunk was added to the total before the test, so a message of exactly the limit passes
       and one byte more fails. A limit of 0 turns the test off. */
    if (pSecureStream->MaxBodySize != 0 && pSecureStream->BodySize > pSecureStream->MaxBodySize &&
        pSecureStream->Buffers[pSecureStream->BufferCount - 1].Data[3] != 'A')
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_SecureStream_AppendInput: message size limit of %u exceeded! Close connection!\n",
                    pSecureStream->MaxBodySize);
        return OpcUa_BadTcpMessageTooLarge;
    }
    return OpcUa_Good;
}

/* Reads (pData) or skips (null) up to *puCount bytes across the chunks from
 * the current one; *puCount becomes the bytes delivered. */
static OpcUa_StatusCode OpcUa_SecureStream_Walk(OpcUa_SecureStream* pSecureStream,
                                                OpcUa_Byte* pData,
                                                OpcUa_UInt32* puCount,
                                                const OpcUa_CharA* szEndTrace)
{
    /* Takes what the current chunk has and goes on in the next. With 10 and 50 bytes left in two
       chunks, a request for 25 takes 10 from the first and 15 from the second. Each chunk is read
       from its own Position, which lies behind the headers that were decoded when it was appended. */
    OpcUa_UInt32 uRemaining = *puCount;
    OpcUa_UInt32 uDelivered = 0;

    while (uRemaining > 0 && pSecureStream->CurrentBuffer < pSecureStream->BufferCount)
    {
        OpcUa_Buffer* pBuffer = &pSecureStream->Buffers[pSecureStream->CurrentBuffer];
        OpcUa_UInt32 uAvailable = OpcUa_SecureStream_ChunkRemaining(pBuffer);
        OpcUa_UInt32 uTake = uRemaining < uAvailable ? uRemaining : uAvailable;

        if (uAvailable < uRemaining)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, szEndTrace, uRemaining, uAvailable);
        }
        if (uTake > 0)
        {
            if (pData != OpcUa_Null)
            {
                memcpy(pData + uDelivered, pBuffer->Data + pBuffer->Position, uTake);
            }
            pBuffer->Position += uTake;
            uDelivered += uTake;
            uRemaining -= uTake;
        }
        /* Stops on the last chunk and does not step past it, so CurrentBuffer stays a valid index
           and the position stays readable at the end of the message. */
        if (uRemaining == 0 || pSecureStream->CurrentBuffer + 1 >= pSecureStream->BufferCount)
        {
            break;
        }
        OpcUa_SecureStream_EnterChunk(pSecureStream, pSecureStream->CurrentBuffer + 1);
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureStream_Read: Buffer skip to index %u of %u!\n",
                    pSecureStream->CurrentBuffer, pSecureStream->BufferCount);
    }
    *puCount = uDelivered;
    /* A short read is no loss: the bytes found are delivered and counted in *puCount, and
       BadEndOfStream says that there were fewer than asked for. A request for 0 bytes gives Good. */
    return uRemaining > 0 ? OpcUa_BadEndOfStream : OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureStream_Read(OpcUa_Stream* pStream,
                                         OpcUa_Byte* pData,
                                         OpcUa_UInt32* puCount,
                                         OpcUa_Stream_PfnOnReadyToRead* pfnCallback,
                                         OpcUa_Void* pCallbackData)
{
    /* The chunks are in memory, so a read is answered at once from what has arrived, and the
       callback for data that comes later is not used. */
    OpcUa_SecureStream* pSecureStream = OPCUA_SECURESTREAM_STATE(pStream, Read, OpcUa_SecureStream_Read);

    (void)pfnCallback;
    (void)pCallbackData;
    if (pSecureStream == OpcUa_Null || pData == OpcUa_Null || puCount == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pSecureStream->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    return OpcUa_SecureStream_Walk(
        pSecureStream, pData, puCount,
        "OpcUa_SecureStream_Read: end of buffer reached: %u requested, %u available in buffer; need to skip)!\n");
}

/* The body bytes of the received chunks not yet read. */
OpcUa_StatusCode OpcUa_SecureStream_GetRemaining(OpcUa_Stream* pStream, OpcUa_UInt32* puRemaining)
{
    OpcUa_SecureStream* pSecureStream =
        OPCUA_SECURESTREAM_STATE(pStream, GetRemaining, OpcUa_SecureStream_GetRemaining);
    OpcUa_UInt64 uRemaining = 0;
    OpcUa_UInt32 uIndex = 0;

    if (pSecureStream == OpcUa_Null || puRemaining == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pSecureStream->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    /* No chunk has been appended yet, so there is no current buffer to measure. */
    if (pSecureStream->CurrentBuffer >= pSecureStream->BufferCount)
    {
        *puRemaining = 0;
        return OpcUa_Good;
    }
    /* The decoder asks before every string, array and body: a message of
     * many small chunks must not be walked whole each time. The total is
     * also recounted when the chunk or the chunk count differ from what it
     * was counted for, so that no path to another chunk can leave it stale. */
    if (!pSecureStream->LaterKnown || pSecureStream->LaterChunk != pSecureStream->CurrentBuffer ||
        pSecureStream->LaterCount != pSecureStream->BufferCount)
    {
        pSecureStream->LaterRemaining = 0;
        /* Only the chunks after the current one are summed up and remembered, as reading does not
           change them. With 10, 50 and 40 bytes left and the first chunk current, 90 is stored;
           after 4 bytes are read the answer is 90 + 6 = 96 without another walk. */
        for (uIndex = pSecureStream->CurrentBuffer + 1; uIndex < pSecureStream->BufferCount; ++uIndex)
        {
            pSecureStream->LaterRemaining += OpcUa_SecureStream_ChunkRemaining(&pSecureStream->Buffers[uIndex]);
        }
        pSecureStream->LaterChunk = pSecureStream->CurrentBuffer;
        pSecureStream->LaterCount = pSecureStream->BufferCount;
        pSecureStream->LaterKnown = OpcUa_True;
    }
    /* Added in 64 bits and cut to the largest 32-bit value below, so that a very long message
       reports the maximum and not a small wrapped number. */
    uRemaining = pSecureStream->LaterRemaining +
                 OpcUa_SecureStream_ChunkRemaining(&pSecureStream->Buffers[pSecureStream->CurrentBuffer]);
    *puRemaining = uRemaining > 0xFFFFFFFFu ? 0xFFFFFFFFu : (OpcUa_UInt32)uRemaining;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureStream_Rewind(OpcUa_Stream* pStream)
{
    /* AppendInput leaves the newest chunk current, so the owner of a complete message calls this
       before reading it from the front. The chunks' own positions are not reset: bytes already
       read from the first chunk stay read, and the reported position does not change. */
    OpcUa_SecureStream* pSecureStream = OpcUa_SecureStream_State(pStream);

    if (pSecureStream == OpcUa_Null || pStream->Type != OpcUa_StreamType_Input)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Entered like any other chunk, so that the position, the coders' block
     * and the later total stay those of the chunk read from. */
    if (pSecureStream->BufferCount > 0)
    {
        OpcUa_SecureStream_EnterChunk(pSecureStream, 0);
    }
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureStream_Skip(OpcUa_Stream* pStream, OpcUa_UInt32 uCount)
{
    OpcUa_SecureStream* pSecureStream = OpcUa_SecureStream_State(pStream);

    if (pSecureStream == OpcUa_Null || pStream->Type != OpcUa_StreamType_Input)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Tested before Closed, so skipping nothing succeeds on a closed stream too, and so does
       SetPosition to the place the stream is already at. */
    if (uCount == 0)
    {
        return OpcUa_Good;
    }
    if (pSecureStream->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    /* The walk without a target moves the positions and copies nothing. How far it came before the
       end is not reported; the caller gets BadEndOfStream and can ask GetPosition. */
    return OpcUa_SecureStream_Walk(
        pSecureStream, OpcUa_Null, &uCount,
        "OpcUa_SecureStream_Skip: end of buffer reached: %u requested, %u available in buffer; need to skip)!\n");
}

OpcUa_StatusCode OpcUa_SecureStream_GetPosition(OpcUa_Stream* pStream, OpcUa_UInt32* puPosition)
{
    OpcUa_SecureStream* pSecureStream =
        OPCUA_SECURESTREAM_STATE(pStream, GetPosition, OpcUa_SecureStream_GetPosition);

    /* An output stream reports 0 wherever it is, since its finished chunks are gone and no
       position in it can be returned to. */
    if (pSecureStream == OpcUa_Null || puPosition == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puPosition = pStream->Type == OpcUa_StreamType_Input ? OpcUa_SecureStream_InputPosition(pSecureStream) : 0;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureStream_SetPosition(OpcUa_Stream* pStream, OpcUa_UInt32 uPosition)
{
    OpcUa_SecureStream* pSecureStream =
        OPCUA_SECURESTREAM_STATE(pStream, SetPosition, OpcUa_SecureStream_SetPosition);
    OpcUa_UInt32 uCurrent = 0;
    OpcUa_UInt32 uBack = 0;

    if (pSecureStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pStream->Type == OpcUa_StreamType_Output)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_SecureStream_SetPosition: Owner tried to seek in output stream!\n");
        return OpcUa_BadInvalidState;
    }
    uCurrent = OpcUa_SecureStream_InputPosition(pSecureStream);
    /* Forward is a skip of the difference: from 20 to 35 passes over 15 bytes, across chunks if
       need be. */
    if (uPosition >= uCurrent)
    {
        return OpcUa_SecureStream_Skip(pStream, uPosition - uCurrent);
    }
    uBack = uCurrent - uPosition;
    /* Going back works only while the first chunk is current and holds enough bytes before its
       position. Later chunks are excluded, since a step back there could lead into the headers or
       the chunk before. */
    if (pSecureStream->CurrentBuffer != 0 || pSecureStream->BufferCount == 0 ||
        pSecureStream->Buffers[0].Position < uBack)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_SecureStream_SetPosition: Owner tried to seek backward! Not supported!\n");
        return OpcUa_BadInvalidArgument;
    }
    /* The base stays as it is and the chunk's Position drops, so the reported position drops by
       the same amount: from 20 to 5 takes off 15. The later chunks are untouched and their
       remembered total still holds. */
    pSecureStream->Buffers[0].Position -= uBack;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureStream_DetachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer, OpcUa_Boolean* pbMoreData)
{
    OpcUa_SecureStream* pSecureStream =
        OPCUA_SECURESTREAM_STATE(pStream, DetachBuffer, OpcUa_SecureStream_DetachBuffer);
    OpcUa_UInt32 uIndex = 0;

    if (pSecureStream == OpcUa_Null || pBuffer == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Hands out the first chunk that still has data. Calling it again gives the next one, as a
       chunk handed over from an input stream leaves an empty record behind that is skipped here. */
    for (uIndex = 0; uIndex < pSecureStream->BufferCount; uIndex++)
    {
        OpcUa_Buffer* pChunk = &pSecureStream->Buffers[uIndex];

        if (pChunk->Data == OpcUa_Null)
        {
            continue;
        }
        *pBuffer = *pChunk;
        if (pStream->Type == OpcUa_StreamType_Output)
        {
            /* An output stream goes on with an empty chunk buffer. */
            OpcUa_SecureStream_ResetOutputBuffer(pChunk, pBuffer->MaxSize);
        }
        else
        {
            /* Zeroed so that the data block belongs to the caller alone and Delete does not free
               it as well. The total of the later chunks may have counted this one and has to be
               worked out again. */
            memset(pChunk, 0, sizeof(OpcUa_Buffer));
            pSecureStream->LaterKnown = OpcUa_False;
        }
        /* True when chunks follow this one in the array, so that the caller knows to ask again. An
           output stream has a single slot, so the answer there is false. */
        if (pbMoreData != OpcUa_Null)
        {
            *pbMoreData = uIndex + 1 < pSecureStream->BufferCount;
        }
        return OpcUa_Good;
    }
    return OpcUa_BadNotFound;
}

OpcUa_StatusCode OpcUa_SecureStream_Close(OpcUa_Stream* pStream)
{
    OpcUa_SecureStream* pSecureStream = OPCUA_SECURESTREAM_STATE(pStream, Close, OpcUa_SecureStream_Close);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pSecureStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (pSecureStream->Closed)
    {
        return OpcUa_BadInvalidState;
    }
    if (pStream->Type == OpcUa_StreamType_Output)
    {
        /* The final chunk goes out here. Delete sends nothing, so an output stream that is deleted
           without being closed leaves its last chunk unsent. */
        uStatus = OpcUa_SecureStream_Flush(pStream, OpcUa_True);
    }
    /* Set even when the flush failed, so that a second Close is refused and does not send the
       chunk again. After a refusal for size, Restart clears it. */
    pSecureStream->Closed = OpcUa_True;
    pSecureStream->Block.Buffer = OpcUa_Null;
    return uStatus;
}

OpcUa_StatusCode OpcUa_SecureStream_TellWhenSent(OpcUa_Stream* pStream,
                                                 OpcUa_SecureChannel_PfnMessageSent* pfSent,
                                                 OpcUa_Void* pContext)
{
    OpcUa_SecureStream* pSecureStream = OpcUa_SecureStream_State(pStream);

    /* Has to be called before the last chunk is flushed, because SendCurrent reads the callback at
       that moment. It is called later only if chunks had to wait in the queue; a null callback
       takes an earlier one back. */
    if (pSecureStream == OpcUa_Null || pStream->Type != OpcUa_StreamType_Output)
    {
        return OpcUa_BadInvalidArgument;
    }
    pSecureStream->MessageSent = pfSent;
    pSecureStream->MessageSentContext = pContext;
    pSecureStream->MessageSentStatus = OpcUa_Good;
    return OpcUa_Good;
}

OpcUa_Void OpcUa_SecureStream_Delete(OpcUa_Stream** ppStream)
{
    OpcUa_SecureStream* pSecureStream = OpcUa_Null;
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_UInt32 uIndex = 0;

    if (ppStream == OpcUa_Null || *ppStream == OpcUa_Null)
    {
        return;
    }
    /* Null when the record is missing or does not carry the signature; then only the interface
       record is freed, as nothing behind it can be relied on. */
    pSecureStream = OpcUa_SecureStream_State(*ppStream);
    if (pSecureStream != OpcUa_Null)
    {
        pChannel = pSecureStream->SecureChannel;
        /* A message broken off between its chunks still holds the write mutex, and other messages
           on the channel would wait for it without end. It is released before the channel
           reference is given up, after which the channel is not touched again. */
        if (pChannel != OpcUa_Null && pSecureStream->WriteLockHeld)
        {
            pSecureStream->WriteLockHeld = OpcUa_False;
            pChannel->UnlockWriteMutex(pChannel);
        }
        if (pChannel != OpcUa_Null && pChannel->Release != OpcUa_Null)
        {
            pChannel->Release(pChannel->ReleaseOwner, &pSecureStream->SecureChannel);
        }
        OpcUa_SecureStream_FreeKey(&pSecureStream->SenderPublicKey);
        OpcUa_SecureStream_FreeKey(&pSecureStream->ReceiverPublicKey);
        /* On the input side the transport stream has to be closed before it can be deleted. On the
           output side it is deleted without being closed here. */
        if ((*ppStream)->Type == OpcUa_StreamType_Input)
        {
            OpcUa_SecureStream_DropTransportStream(&pSecureStream->InnerStream);
        }
        else
        {
            OpcUa_Stream_Delete(&pSecureStream->InnerStream);
        }
        /* The array is missing when creation failed before it was made, and for an input stream
           that received no chunk. */
        for (uIndex = 0; pSecureStream->Buffers != OpcUa_Null && uIndex < pSecureStream->BufferCount; uIndex++)
        {
            OpcUa_Buffer_Clear(&pSecureStream->Buffers[uIndex]);
        }
        OpcUa_Memory_Free(pSecureStream->Buffers);
        OpcUa_SecureStream_DropHeld(pSecureStream);
        /* Zeroed before the record is freed, so that the record no longer passes for a live
           stream. */
        pSecureStream->SanityCheck = 0;
        OpcUa_Memory_Free(pSecureStream);
    }
    OpcUa_Memory_Free(*ppStream);
    *ppStream = OpcUa_Null;
}
