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

OpcUa_StatusCode OpcUa_TcpMessage_EncodeHello(OpcUa_OutputStream* pStream,
                                              const OpcUa_TcpMessage_Limits* pLimits,
                                              const OpcUa_String* sEndpointUrl);

/* sEndpointUrl receives its own copy; on failure it is left empty. */
OpcUa_StatusCode OpcUa_TcpMessage_DecodeHello(OpcUa_InputStream* pStream,
                                              OpcUa_TcpMessage_Limits* pLimits,
                                              OpcUa_String* sEndpointUrl);

OpcUa_StatusCode OpcUa_TcpMessage_EncodeAcknowledge(OpcUa_OutputStream* pStream, const OpcUa_TcpMessage_Limits* pLimits);
OpcUa_StatusCode OpcUa_TcpMessage_DecodeAcknowledge(OpcUa_InputStream* pStream, OpcUa_TcpMessage_Limits* pLimits);

/* A null reason is written as the null string. */
OpcUa_StatusCode OpcUa_TcpMessage_EncodeError(OpcUa_OutputStream* pStream,
                                              OpcUa_StatusCode uError,
                                              const OpcUa_String* sReason);

/* The reason is read up to uMaxReasonLength bytes (0: no limit) into
 * sReason; on failure it is left empty. */
OpcUa_StatusCode OpcUa_TcpMessage_DecodeError(OpcUa_InputStream* pStream,
                                              OpcUa_StatusCode* puError,
                                              OpcUa_String* sReason,
                                              OpcUa_UInt32 uMaxReasonLength);

OPCUA_END_EXTERN_C

#endif /* OPCUA_TCPMESSAGE_H_ */
