/* The bodies of the UA TCP handshake messages, as both ends write and read
 * them after the 8-byte header that the TCP stream handles:
 * - Hello: ProtocolVersion, ReceiveBufferSize, SendBufferSize,
 *   MaxMessageSize, MaxChunkCount (UInt32 each), EndpointUrl (String);
 * - Acknowledge: the same five UInt32 without the URL;
 * - Error: Error (UInt32 status code), Reason (String). */
#ifndef OPCUA_TCPMESSAGE_H_
#define OPCUA_TCPMESSAGE_H_

#include "opcua_stream.h"
#include "opcua_string.h"

OPCUA_BEGIN_EXTERN_C

/* What Hello and Acknowledge negotiate. */
typedef struct _OpcUa_TcpMessage_Limits
{
    OpcUa_UInt32 ProtocolVersion;
    OpcUa_UInt32 ReceiveBufferSize;
    OpcUa_UInt32 SendBufferSize;
    OpcUa_UInt32 MaxMessageSize;
    OpcUa_UInt32 MaxChunkCount;
} OpcUa_TcpMessage_Limits;

/* The longest endpoint URL a Hello may carry. */
#define OPCUA_TCPMESSAGE_MAX_URL_LENGTH 4096u

/* The largest Hello: the message header, five limits and the URL with its
 * length. */
#define OPCUA_TCPMESSAGE_MAX_HELLO_SIZE (8u + 5u * 4u + 4u + OPCUA_TCPMESSAGE_MAX_URL_LENGTH)

/* The smallest buffer a peer may state: a chunk of it holds its headers
 * and some body under any policy. */
#define OPCUA_TCPMESSAGE_MIN_BUFFER_SIZE 8192u

/* What a chunk of secure conversation spends on other things than the
 * message's body, at most: its headers, signature and padding under any
 * symmetric policy. A chunk of a buffer's size carries at least that much
 * less of the body. */
#define OPCUA_TCPMESSAGE_CHUNK_OVERHEAD 128u

/* The limits an endpoint holds the requests it receives to, and states in
 * its Acknowledge whatever the client asks for: the message size of the
 * transport or of the decoder, whichever is smaller, and the chunks of
 * uReceiveBufferSize a message of that size needs, or the configured chunk
 * count where that is smaller. The client learns them before it sends and
 * cuts its requests to them. 0 stands for no limit. */
OpcUa_Void OpcUa_TcpMessage_GetRequestLimits(OpcUa_UInt32 uReceiveBufferSize,
                                             OpcUa_UInt32* puMaxMessageSize,
                                             OpcUa_UInt32* puMaxChunkCount);

/* The same for the responses a client receives, which its Hello states:
 * the server picks the size of its chunks, which may be as small as the
 * smallest legal buffer whatever the client's receive buffer, so the chunk
 * count is what a message of the limit needs in chunks of that size. */
OpcUa_Void OpcUa_TcpMessage_GetResponseLimits(OpcUa_UInt32 uReceiveBufferSize,
                                              OpcUa_UInt32* puMaxMessageSize,
                                              OpcUa_UInt32* puMaxChunkCount);

/* The least body a received chunk of uChunkLength bytes carries: less its
 * overhead at most. The transport counts a message by it, before the secure
 * layer knows the body exactly, so that what it refuses is past the limit
 * whatever the chunks' security. */
OpcUa_UInt32 OpcUa_TcpMessage_ChunkBodySize(OpcUa_UInt32 uChunkLength);

/* Counts a received chunk of uChunkLength bytes towards its message against
 * the receive limits (0: none): *puChunks holds the intermediate chunks so
 * far and *puMessageSize the least body they carry; a final chunk resets
 * both. A message that needs more chunks than uMaxChunkCount (the final one
 * included) or carries more than uMaxMessageSize for certain:
 * BadTcpMessageTooLarge for this and each further chunk of it, and the name
 * of the limit in *pszExceeded ("Chunk count" or "Message size"). The exact
 * body is the secure layer's to count. */
OpcUa_StatusCode OpcUa_TcpMessage_CountChunk(OpcUa_Boolean bFinal,
                                             OpcUa_UInt32 uChunkLength,
                                             OpcUa_UInt32 uMaxChunkCount,
                                             OpcUa_UInt32 uMaxMessageSize,
                                             OpcUa_UInt32* puChunks,
                                             OpcUa_UInt32* puMessageSize,
                                             const OpcUa_CharA** pszExceeded);

OpcUa_StatusCode OpcUa_TcpMessage_EncodeHello(OpcUa_OutputStream* pStream,
                                              const OpcUa_TcpMessage_Limits* pLimits,
                                              const OpcUa_String* sEndpointUrl);

/* sEndpointUrl receives its own copy; on failure it is left empty. A URL
 * longer than OPCUA_TCPMESSAGE_MAX_URL_LENGTH: BadTcpEndpointUrlInvalid. */
OpcUa_StatusCode OpcUa_TcpMessage_DecodeHello(OpcUa_InputStream* pStream,
                                              OpcUa_TcpMessage_Limits* pLimits,
                                              OpcUa_String* sEndpointUrl);

OpcUa_StatusCode OpcUa_TcpMessage_EncodeAcknowledge(OpcUa_OutputStream* pStream, const OpcUa_TcpMessage_Limits* pLimits);
OpcUa_StatusCode OpcUa_TcpMessage_DecodeAcknowledge(OpcUa_InputStream* pStream, OpcUa_TcpMessage_Limits* pLimits);

/* The most bytes of reason an Error message carries. */
#define OPCUA_TCPMESSAGE_MAX_REASON_LENGTH 4096u

/* The least an Error message takes: its header, the status and the
 * reason's length. */
#define OPCUA_TCPMESSAGE_MIN_ERROR_SIZE 16u

/* Writes the status and the reason, which every Error message holds to
 * its bound here: at most OPCUA_TCPMESSAGE_MAX_REASON_LENGTH bytes of it,
 * and no more than lets the whole message, header included, fit in
 * uMaxMessageSize bytes (the buffer of its peer). A reason cut short is cut
 * before the character that would not fit whole, so that the peer reads
 * text. A null reason is written as the null string. */
OpcUa_StatusCode OpcUa_TcpMessage_EncodeError(OpcUa_OutputStream* pStream,
                                              OpcUa_StatusCode uError,
                                              const OpcUa_String* sReason,
                                              OpcUa_UInt32 uMaxMessageSize);

/* The reason is read up to uMaxReasonLength bytes (0: no limit) into
 * sReason; on failure it is left empty. */
OpcUa_StatusCode OpcUa_TcpMessage_DecodeError(OpcUa_InputStream* pStream,
                                              OpcUa_StatusCode* puError,
                                              OpcUa_String* sReason,
                                              OpcUa_UInt32 uMaxReasonLength);

OPCUA_END_EXTERN_C

#endif /* OPCUA_TCPMESSAGE_H_ */
