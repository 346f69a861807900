/* Secure conversation chunks: what one chunk looks like on the wire and how
 * the stack seals an outgoing chunk and opens a received one.
 *
 * A chunk: MessageType ("OPN", "MSG", "CLO"), ChunkType ("F", "C", "A"),
 * MessageSize, SecureChannelId; for OPN the asymmetric security header
 * (SecurityPolicyUri, SenderCertificate, ReceiverCertificateThumbprint), for
 * MSG and CLO the symmetric one (TokenId); the sequence header
 * (SequenceNumber, RequestId); the body; with SignAndEncrypt the padding, its
 * size byte and, for cipher blocks above 256 bytes, an extra size byte; with
 * Sign or SignAndEncrypt the signature over everything before it.
 * SignAndEncrypt encrypts from the sequence header to the end of the
 * signature. OPN chunks use the asymmetric operations of the provider, MSG
 * and CLO chunks the symmetric ones.
 *
 * Checks on received chunks never read outside the chunk, and compare the
 * thumbprint and the padding in constant time. */
#ifndef OPCUA_SECURECONVERSATION_H_
#define OPCUA_SECURECONVERSATION_H_

#include "opcua_securestream.h"

OPCUA_BEGIN_EXTERN_C

/* What CheckInputHeaderType reports of a received chunk. */
#define OpcUa_SecureStream_InputType_OpenSecureChannel 0
#define OpcUa_SecureStream_InputType_CloseSecureChannel 1
#define OpcUa_SecureStream_InputType_Message 2

/* Limits of the asymmetric security header on input, in bytes. */
#define OpcUa_SecureStream_MaxSecurityPolicyUriLength 500u
#define OpcUa_SecureStream_MaxCertificateLength 5000u

/* Bytes of the message header and of the sequence header. */
#define OpcUa_SecureStream_MessageHeaderLength 12u
#define OpcUa_SecureStream_SequenceHeaderLength 8u

/* Header encoders, writing through the stream's Write. The MessageSize is
 * left as a placeholder that sealing overwrites, so is the SequenceNumber
 * (and for MSG and CLO the TokenId). A message type the encoder does not
 * write: BadInvalidArgument. */
OpcUa_StatusCode OpcUa_SecureStream_EncodeAsymmetricHeaders(OpcUa_Stream* pStream,
                                                            OpcUa_Int32 eMessageType,
                                                            OpcUa_Int32 eSecurityMode,
                                                            OpcUa_UInt32 uSecureChannelId,
                                                            OpcUa_UInt32 uRequestId,
                                                            const OpcUa_String* pSecurityPolicyUri,
                                                            const OpcUa_ByteString* pSenderCertificate,
                                                            const OpcUa_ByteString* pReceiverThumbprint);
OpcUa_StatusCode OpcUa_SecureStream_EncodeSymmetricHeaders(OpcUa_Stream* pStream,
                                                           OpcUa_Int32 eMessageType,
                                                           OpcUa_UInt32 uSecureChannelId,
                                                           OpcUa_UInt32 uRequestId,
                                                           OpcUa_UInt32 uTokenId);

/* Header decoders, reading a received chunk's transport stream; each stops
 * at the first failing field. CheckInputHeaderType reads the message type,
 * the chunk type and the message size from the chunk's first byte, wherever
 * the stream stood; a type other than OPN, MSG or CLO is Bad.
 * DecodeAsymmetricSecurityHeader refuses a URI over 500 bytes and a
 * certificate or thumbprint over 5000 with BadEncodingLimitsExceeded; its
 * outputs are the caller's to clear, and cleared after a failure. */
OpcUa_StatusCode OpcUa_SecureStream_CheckInputHeaderType(OpcUa_Stream* pStream, OpcUa_Int32* peInputType);
OpcUa_StatusCode OpcUa_SecureStream_DecodeSymmetricSecurityHeader(OpcUa_Stream* pStream,
                                                                  OpcUa_UInt32* puSecureChannelId,
                                                                  OpcUa_UInt32* puTokenId);
OpcUa_StatusCode OpcUa_SecureStream_DecodeAsymmetricSecurityHeader(OpcUa_Stream* pStream,
                                                                   OpcUa_UInt32* puSecureChannelId,
                                                                   OpcUa_String* pSecurityPolicyUri,
                                                                   OpcUa_ByteString* pSenderCertificate,
                                                                   OpcUa_ByteString* pReceiverThumbprint);
OpcUa_StatusCode OpcUa_SecureStream_DecodeSequenceHeader(OpcUa_Stream* pStream,
                                                         OpcUa_UInt32* puSequenceNumber,
                                                         OpcUa_UInt32* puRequestId);

/* Block and signature sizes by the provider's algorithm ids: symmetric
 * blocks of 16 for AES, else 1; symmetric signatures of 20 (HMAC-SHA1), 32
 * (HMAC-SHA256) or 0 bytes; asymmetric blocks of k - 11 and k (PKCS #1
 * v1.5), k - 42 and k (OAEP) or 1 and 1 (none), and signatures of k bytes,
 * k being the key's modulus in bytes. An unknown id: BadNotSupported. */
OpcUa_StatusCode OpcUa_SecureStream_GetSymmetricEncryptionBlockSizes(OpcUa_CryptoProvider* pProvider,
                                                                     OpcUa_UInt32* puPlainTextBlockSize,
                                                                     OpcUa_UInt32* puCipherTextBlockSize);
OpcUa_StatusCode OpcUa_SecureStream_GetSymmetricSignatureSize(OpcUa_CryptoProvider* pProvider,
                                                              OpcUa_UInt32* puSignatureSize);
OpcUa_StatusCode OpcUa_SecureStream_GetAsymmetricEncryptionBlockSizes(OpcUa_CryptoProvider* pProvider,
                                                                      const OpcUa_Key* pKey,
                                                                      OpcUa_UInt32* puPlainTextBlockSize,
                                                                      OpcUa_UInt32* puCipherTextBlockSize);
OpcUa_StatusCode OpcUa_SecureStream_GetAsymmetricSignatureSize(OpcUa_CryptoProvider* pProvider,
                                                               const OpcUa_Key* pKey,
                                                               OpcUa_UInt32* puSignatureSize);

/* A new key holding the certificate's public key; the caller clears and
 * frees it. */
OpcUa_StatusCode OpcUa_SecureStream_GetPublicKey(OpcUa_CryptoProvider* pProvider,
                                                 const OpcUa_ByteString* pCertificate,
                                                 OpcUa_Key** ppKey);

/* The padding count for uLength bytes from the sequence header to the end
 * of the body: what makes them, the signature and the size bytes whole
 * plaintext blocks. */
OpcUa_StatusCode OpcUa_SecureStream_GetPaddingSize(OpcUa_SecureStream* pSecureStream,
                                                   OpcUa_UInt32 uLength,
                                                   OpcUa_UInt16* puPaddingSize);

/* Sets the body limit for chunks of uChunkSize bytes (0: no limit). A
 * header that leaves no room for a body byte: BadUnexpectedError; an
 * unknown mode: BadSecurityModeRejected. */
OpcUa_StatusCode OpcUa_SecureStream_CalculateBodyLimit(OpcUa_SecureStream* pSecureStream, OpcUa_UInt32 uChunkSize);

/* uDataLength plus the signature length the provider reports; the output
 * length the provider reports for encrypting uDataLength bytes. */
OpcUa_StatusCode OpcUa_SecureStream_CalculateSignatureOutputLength(OpcUa_UInt32 uDataLength,
                                                                   OpcUa_CryptoProvider* pProvider,
                                                                   const OpcUa_Key* pKey,
                                                                   OpcUa_Boolean bSymmetric,
                                                                   OpcUa_UInt32* puLength);
OpcUa_StatusCode OpcUa_SecureStream_CalculateEncryptionOutputLength(OpcUa_UInt32 uDataLength,
                                                                    OpcUa_CryptoProvider* pProvider,
                                                                    const OpcUa_Key* pKey,
                                                                    OpcUa_Boolean bSymmetric,
                                                                    const OpcUa_Key* pInitializationVector,
                                                                    OpcUa_UInt32* puLength);

/* Completes the chunk in the output buffer: TokenId, SequenceNumber,
 * padding, MessageSize, signature, encryption. MSG and CLO chunks need an
 * open channel (BadSecureChannelClosed). */
OpcUa_StatusCode OpcUa_SecureStream_PrepareForSending(OpcUa_SecureStream* pSecureStream,
                                                      OpcUa_CryptoProvider* pProvider,
                                                      const OpcUa_Key* pSigningKey,
                                                      const OpcUa_Key* pEncryptionKey,
                                                      const OpcUa_Key* pInitializationVector);
OpcUa_StatusCode OpcUa_SecureStream_SignOutput(OpcUa_SecureStream* pSecureStream,
                                               OpcUa_CryptoProvider* pProvider,
                                               const OpcUa_Key* pSigningKey,
                                               OpcUa_Boolean bSymmetric);
OpcUa_StatusCode OpcUa_SecureStream_EncryptOutput(OpcUa_SecureStream* pSecureStream,
                                                  OpcUa_CryptoProvider* pProvider,
                                                  const OpcUa_Key* pEncryptionKey,
                                                  OpcUa_Boolean bSymmetric,
                                                  const OpcUa_Key* pInitializationVector);

/* Opens one received chunk whose position is at its sequence header, by the
 * stream's security mode: verifies (and decrypts) it and sets its end of
 * data to the end of the body. A wrong thumbprint (OPN):
 * BadCertificateRevoked before anything is decrypted; a signature that
 * does not verify: BadSignatureInvalid; padding that does not fit or is
 * not all of its size byte: BadSecurityChecksFailed or BadInvalidArgument. */
OpcUa_StatusCode OpcUa_SecureStream_OpenInputBuffer(OpcUa_SecureStream* pSecureStream,
                                                    OpcUa_Buffer* pBuffer,
                                                    OpcUa_CryptoProvider* pProvider,
                                                    const OpcUa_Key* pVerificationKey,
                                                    const OpcUa_Key* pDecryptionKey,
                                                    const OpcUa_Key* pInitializationVector);

/* Decrypts in place from the buffer's position to its end of data; the end
 * of data becomes the end of the plain text. */
OpcUa_StatusCode OpcUa_SecureStream_DecryptInputBuffer(OpcUa_Buffer* pBuffer,
                                                       OpcUa_CryptoProvider* pProvider,
                                                       const OpcUa_Key* pDecryptionKey,
                                                       OpcUa_Boolean bSymmetric,
                                                       const OpcUa_Key* pInitializationVector);

/* Verifies the signature in the last SignatureSize bytes before the end of
 * data over every byte before it. */
OpcUa_StatusCode OpcUa_SecureStream_VerifyInputBuffer(OpcUa_SecureStream* pSecureStream,
                                                      OpcUa_Buffer* pBuffer,
                                                      OpcUa_CryptoProvider* pProvider,
                                                      const OpcUa_Key* pVerificationKey,
                                                      OpcUa_Boolean bSymmetric);

/* Decrypts every chunk of an input stream in turn, stopping at the first
 * failure. */
OpcUa_StatusCode OpcUa_SecureStream_DecryptInput(OpcUa_SecureStream* pSecureStream,
                                                 OpcUa_CryptoProvider* pProvider,
                                                 const OpcUa_Key* pDecryptionKey,
                                                 OpcUa_Boolean bSymmetric,
                                                 const OpcUa_Key* pInitializationVector);

OPCUA_END_EXTERN_C

#endif /* OPCUA_SECURECONVERSATION_H_ */
