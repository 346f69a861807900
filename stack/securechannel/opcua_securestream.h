/* The secure stream: the OpcUa_Stream through which the secure listener and
 * the secure connection write and read the messages of a secure channel.
 * An output stream cuts the encoder's bytes into chunks at the body limit,
 * seals each chunk with the channel's sending keys and hands it to a
 * transport output stream under the channel's write mutex, queueing it on
 * the channel when the socket cannot take it. An input stream collects the
 * chunks of one received message, each opened (decrypted, verified, stripped
 * and its sequence number checked) on arrival, and reads the message bodies
 * across chunk boundaries. The chunk format itself: opcua_secureconversation.h. */
#ifndef OPCUA_SECURESTREAM_H_
#define OPCUA_SECURESTREAM_H_

#include "opcua_encoder.h"
#include "opcua_securechannel.h"
#include "opcua_stream.h"

OPCUA_BEGIN_EXTERN_C

#define OpcUa_SecureStream_Signature 0x725BED4Fu

/* Message types of a secure stream. */
#define OpcUa_SecureStream_MessageType_Message 1
#define OpcUa_SecureStream_MessageType_OpenSecureChannel 2
#define OpcUa_SecureStream_MessageType_CloseSecureChannel 3

/* The chunks an output stream with bounds keeps back before it sizes the
 * message it is writing: a message of up to one chunk more is never walked
 * twice, a larger one holds no more blocks than these before it streams. */
#define OpcUa_SecureStream_ChunksKeptBack 2u

/* The handle of a secure stream's OpcUa_Stream. Owners read and set the
 * fields marked so; everything else belongs to the stream. */
typedef struct _OpcUa_SecureStream
{
    OpcUa_UInt32 SanityCheck;
    OpcUa_UInt32 FlushCount;   /* owners: chunks already sent, so an error needs an abort chunk */
    OpcUa_Boolean Queued;      /* owners: a chunk went to the channel's queue, not yet to the socket */
    OpcUa_Stream* InnerStream; /* output: the transport stream; input: the last chunk's transport stream */
    OpcUa_Boolean Closed;
    OpcUa_Boolean WriteLockHeld; /* the stream holds the channel's write mutex */
    OpcUa_Buffer* Buffers;       /* output: the one chunk buffer; input: one per received chunk */
    OpcUa_UInt32 BufferCount;
    OpcUa_UInt32 MaxBufferCount; /* input: chunks allowed in the message */
    OpcUa_UInt32 MaxBodySize;    /* owners: input: body bytes allowed in the message; 0: no limit */
    OpcUa_UInt64 BodySize;       /* input: the body bytes of the chunks so far */
    OpcUa_UInt32 CurrentBuffer;  /* owners: set back to 0 before a received message is decoded */
    OpcUa_UInt32 PositionBase;   /* input: bytes read or skipped, less the current chunk's position */
    OpcUa_UInt32 RequestId;
    OpcUa_UInt32 SecureChannelId; /* owners set it on input streams */
    OpcUa_SecureChannel* SecureChannel;
    OpcUa_CryptoProvider* CryptoProvider; /* OPN: the provider that seals or opens */
    OpcUa_Int32 MessageType;              /* owners set it on input streams */
    const OpcUa_ByteString* SenderCertificate;
    const OpcUa_ByteString* OwnCertificate;
    OpcUa_Key* OwnPrivateKey;
    OpcUa_Key* SenderPublicKey;   /* owned */
    OpcUa_Key* ReceiverPublicKey; /* owned */
    const OpcUa_ByteString* ReceiverCertificateThumbprint;
    const OpcUa_String* SecurityPolicyUri; /* OPN output: written into every chunk */
    OpcUa_Int32 SecurityMode;
    OpcUa_UInt32 BodyLimit;    /* output: buffer position up to which body bytes fit in a chunk */
    OpcUa_UInt32 HeaderLength; /* output: buffer position after the sequence header */
    OpcUa_UInt32 PlainTextBlockSize;
    OpcUa_UInt32 CipherTextBlockSize;
    OpcUa_UInt32 SignatureSize;
    OpcUa_UInt32 BufferSlots; /* input: chunks the array has room for; it grows as they arrive */
    OpcUa_StreamBlock Block;  /* the chunk the coders read or write in place */
    /* input: the unread body bytes of the chunks after LaterChunk, valid
     * while LaterKnown and CurrentBuffer and BufferCount are still those it
     * was counted for, so that asking what is left does not walk every chunk
     * each time; anything that moves another chunk's position or end
     * clears LaterKnown. */
    OpcUa_UInt64 LaterRemaining;
    OpcUa_UInt32 LaterChunk;
    OpcUa_UInt32 LaterCount;
    OpcUa_Boolean LaterKnown;
    /* output: the peer's bounds on one message (0: none), taken from the
     * transport stream; the message's size is its body, the bytes between
     * each chunk's sequence header and its padding. While there are bounds
     * a message's chunks are kept back unsealed until it is whole, so that
     * its size comes for free. A message written through
     * OpcUa_SecureStream_WriteMessage that fills a chunk more than
     * OpcUa_SecureStream_ChunksKeptBack is sized there, once, by the
     * binary encoder: within the bounds the chunks kept back go out and
     * the rest chunk by chunk as it is written, past them it is refused.
     * Either way one too large for the peer costs nothing on the wire and
     * no sequence number: the owner can still answer in its place. */
    OpcUa_UInt32 MaxChunkCount;
    OpcUa_UInt32 MaxMessageSize;
    OpcUa_UInt64 MessageSize;         /* output: the body bytes of the message's chunks so far */
    OpcUa_Boolean BodyStated;         /* output: the body's size is known before its end */
    OpcUa_Boolean BodyTooLarge;       /* output: the size known is past the bounds */
    /* output: the message WriteMessage is writing, to be sized should it
     * outgrow what is kept back; null once sized or when not sizable. */
    OpcUa_Encoder* SizeEncoder;
    OpcUa_Void* SizeMessage;
    OpcUa_EncodeableType* SizeType;
    struct _OpcUa_BufferList* Held;   /* output: the chunks kept back, in order */
    OpcUa_UInt32 HeldCount;
    OpcUa_StatusCode TooLargeStatus; /* owners: what a message past the bounds fails with */
    /* owners: output: told whether the message went out, should its last
     * chunk wait in the channel's queue (then MessageSentLater is set):
     * MessageSentStatus once it went (Good, or what a message written in
     * place of the owner's stands for), the Bad status of its loss if not. */
    OpcUa_SecureChannel_PfnMessageSent* MessageSent;
    OpcUa_Void* MessageSentContext;
    OpcUa_StatusCode MessageSentStatus;
    OpcUa_Boolean MessageSentLater;
} OpcUa_SecureStream;

/* Creation sets *ppStream to null first and leaves it null on failure,
 * having freed what it made. */

/* A MSG or CLO output stream over a transport output stream, sealed with
 * the keys the channel currently sends with. The stream takes the transport
 * stream over; on a channel with a release operation its channel reference
 * counts as one the caller took and Delete gives it back. A channel without
 * keys: BadSecureChannelClosed. */
OpcUa_StatusCode OpcUa_SecureStream_CreateOutput(OpcUa_Stream* pInnerStream,
                                                 OpcUa_Int32 eMessageType,
                                                 OpcUa_UInt32 uRequestId,
                                                 OpcUa_SecureChannel* pChannel,
                                                 OpcUa_Stream** ppStream);

/* An OPN output stream. For a mode other than None every certificate and
 * key argument is required: the chunks are signed with the own private key
 * and encrypted for the receiver's certificate. The URI, certificates,
 * thumbprint and key must outlive the stream. */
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
                                                                  OpcUa_Stream** ppStream);

/* An input stream for the MSG or CLO chunks of one message, at most
 * uMaxChunkCount of them. The owner sets SecureChannelId and MessageType. */
OpcUa_StatusCode OpcUa_SecureStream_CreateInput(OpcUa_CryptoProvider* pProvider,
                                                OpcUa_Int32 eSecurityMode,
                                                OpcUa_UInt32 uMaxChunkCount,
                                                OpcUa_Stream** ppStream);

/* An input stream for OPN chunks. For a mode other than None the own and
 * the sender's certificate are required (either may be empty): the chunk is
 * decrypted for the own certificate and verified against the sender's. */
OpcUa_StatusCode OpcUa_SecureStream_CreateOpenSecureChannelInput(OpcUa_CryptoProvider* pProvider,
                                                                 OpcUa_Int32 eSecurityMode,
                                                                 const OpcUa_ByteString* pOwnCertificate,
                                                                 OpcUa_Key* pOwnPrivateKey,
                                                                 const OpcUa_ByteString* pSenderCertificate,
                                                                 const OpcUa_ByteString* pReceiverThumbprint,
                                                                 OpcUa_UInt32 uMaxChunkCount,
                                                                 OpcUa_Stream** ppStream);

/* Writes a whole message (its type id, then the message) through an
 * encoder open on the stream, which may be any output stream. On a secure
 * output stream with bounds the chunks are kept back until the message is
 * whole; one that outgrows OpcUa_SecureStream_ChunksKeptBack chunks and
 * the one being written is sized there by the binary encoder without
 * writing: within the bounds it then goes out chunk by chunk as it is
 * encoded, through the one chunk block; past them nothing of it is sent
 * and it fails with the stream's TooLargeStatus. */
OpcUa_StatusCode OpcUa_SecureStream_WriteMessage(OpcUa_Stream* pStream,
                                                 OpcUa_Encoder* hEncoder,
                                                 OpcUa_Void* pMessage,
                                                 OpcUa_EncodeableType* pType);

/* Gives up an output message of which nothing went out yet, so that the
 * owner can write another in its place: the chunks kept back are dropped,
 * the stream reopened with an empty body. Before that up to *puCount bytes
 * of the old body's start are copied to pHead, *puCount set to those
 * copied. BadInvalidState once a chunk of the message went out. */
OpcUa_StatusCode OpcUa_SecureStream_Restart(OpcUa_Stream* pStream, OpcUa_Byte* pHead, OpcUa_UInt32* puCount);

/* Takes one received chunk over from a transport input stream read up to
 * the sequence header, opens it with the given keys, adds it to the message
 * and checks its sequence number against those the channel received
 * before. *ppTransportStream is null on return whatever the outcome. A
 * signature that does not verify, a replayed or skipped sequence number:
 * BadSecurityChecksFailed; more chunks than allowed:
 * BadEncodingLimitsExceeded; a body past MaxBodySize, counted as what each
 * chunk holds after its sequence header and before its padding and
 * signature (an abort chunk's not counted): BadTcpMessageTooLarge; a
 * RequestId other than the first chunk's: BadRequestHeaderInvalid. */
OpcUa_StatusCode OpcUa_SecureStream_AppendInput(OpcUa_Stream** ppTransportStream,
                                                OpcUa_Stream* pStream,
                                                OpcUa_SecureChannel* pChannel,
                                                const OpcUa_Key* pVerificationKey,
                                                const OpcUa_Key* pDecryptionKey,
                                                const OpcUa_Key* pInitializationVector,
                                                OpcUa_CryptoProvider* pProvider);

/* The stream's operations, also reachable through its OpcUa_Stream. */
OpcUa_StatusCode OpcUa_SecureStream_Write(OpcUa_Stream* pStream, const OpcUa_Byte* pData, OpcUa_UInt32 uCount);
OpcUa_StatusCode OpcUa_SecureStream_Flush(OpcUa_Stream* pStream, OpcUa_Boolean bLastCall);
OpcUa_StatusCode OpcUa_SecureStream_Read(OpcUa_Stream* pStream,
                                         OpcUa_Byte* pData,
                                         OpcUa_UInt32* puCount,
                                         OpcUa_Stream_PfnOnReadyToRead* pfnCallback,
                                         OpcUa_Void* pCallbackData);
OpcUa_StatusCode OpcUa_SecureStream_GetPosition(OpcUa_Stream* pStream, OpcUa_UInt32* puPosition);
OpcUa_StatusCode OpcUa_SecureStream_SetPosition(OpcUa_Stream* pStream, OpcUa_UInt32 uPosition);
OpcUa_StatusCode OpcUa_SecureStream_Skip(OpcUa_Stream* pStream, OpcUa_UInt32 uCount);
OpcUa_StatusCode OpcUa_SecureStream_GetRemaining(OpcUa_Stream* pStream, OpcUa_UInt32* puRemaining);

/* Sets a received message to be read from its first chunk again: owners
 * decode a message only once all its chunks arrived. Each chunk keeps how far
 * it was read, which for a message not yet decoded is the start of its body.
 * BadInvalidArgument for anything but a secure input stream. */
OpcUa_StatusCode OpcUa_SecureStream_Rewind(OpcUa_Stream* pStream);
OpcUa_StatusCode OpcUa_SecureStream_GetChunkLength(OpcUa_Stream* pStream, OpcUa_UInt32* puLength);
OpcUa_StatusCode OpcUa_SecureStream_DetachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer, OpcUa_Boolean* pbMoreData);
OpcUa_StatusCode OpcUa_SecureStream_AttachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer);
OpcUa_StatusCode OpcUa_SecureStream_Close(OpcUa_Stream* pStream);

/* An output stream's sender is told through pfSent whether its message went
 * out, should its last chunk have to wait in the channel's queue (see
 * MessageSentLater). BadInvalidArgument for another kind of stream. */
OpcUa_StatusCode OpcUa_SecureStream_TellWhenSent(OpcUa_Stream* pStream,
                                                 OpcUa_SecureChannel_PfnMessageSent* pfSent,
                                                 OpcUa_Void* pContext);
OpcUa_Void OpcUa_SecureStream_Delete(OpcUa_Stream** ppStream);

OPCUA_END_EXTERN_C

#endif /* OPCUA_SECURESTREAM_H_ */
