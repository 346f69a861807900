/* The HTTP stream: one HTTP/1.1 message as a stack stream, for the HTTP
 * listener (requests in, responses out) and the HTTP connection (requests
 * out, responses in). The encoder and decoder use it only through the
 * OpcUa_Stream record at its start. No TLS is done anywhere: the bytes on the
 * socket are plain HTTP.
 *
 * An input stream receives one message from its socket, one DataReady per
 * read event, into up to 100 receive buffers of 64 KiB: the start line and
 * the header fields are parsed in place (they always lie in the first
 * buffer) and the body stays where it arrived, chunk framing included; Read
 * hands out the body and skips the framing. Limits: a protocol line holds at
 * most 1024 bytes before its line end, a start or header line must begin
 * within the first 1024 bytes of the message, and a message has at most 20
 * header lines.
 *
 * An output stream collects the body in buffers of 256 KiB with head room in
 * front, and Flush writes the start line, the header lines and the body: with
 * Content-Length when the body fits one buffer, as chunks (one per buffer)
 * otherwise, one socket write per buffer. What the socket does not take is
 * handed to the owner with DetachBuffer (or CloseOrQueue) for its send
 * queue.
 *
 * A stream has no lock: one owner uses it at a time. */
#ifndef OPCUA_HTTPSTREAM_H_
#define OPCUA_HTTPSTREAM_H_

#include "opcua_bufferlist.h"
#include "opcua_config.h"
#include "opcua_httpmessage.h"

OPCUA_BEGIN_EXTERN_C

#define OpcUa_HttpsStream_InputSignature 0xB4155377u
#define OpcUa_HttpsStream_OutputSignature 0x83514D85u

#define OpcUa_HttpsStream_MessageType_Request 2u
#define OpcUa_HttpsStream_MessageType_Response 3u

/* Input states. */
#define OpcUa_HttpsStream_State_Created 0u
#define OpcUa_HttpsStream_State_StartLine 1u
#define OpcUa_HttpsStream_State_Headers 2u
#define OpcUa_HttpsStream_State_EvaluateHeaders 3u
#define OpcUa_HttpsStream_State_Body 4u
#define OpcUa_HttpsStream_State_Complete 5u

/* Request methods. */
#define OpcUa_HttpsStream_Method_Unknown 0u
#define OpcUa_HttpsStream_Method_Get 1u
#define OpcUa_HttpsStream_Method_Head 2u
#define OpcUa_HttpsStream_Method_Post 3u
#define OpcUa_HttpsStream_Method_Options 4u

#define OPCUA_HTTPSSTREAM_RECEIVE_BUFFER_SIZE 65536u
#define OPCUA_HTTPSSTREAM_RECEIVE_BUFFER_COUNT (OPCUA_HTTPS_MAX_RECEIVE_MESSAGE_LENGTH / OPCUA_HTTPSSTREAM_RECEIVE_BUFFER_SIZE)
#define OPCUA_HTTPSSTREAM_MAX_LINE_LENGTH 1024u

/* A body buffer of an output stream: the head (start line and header lines,
 * or a chunk-size line) goes into the room in front just before sending,
 * the line end after a chunk (and the last chunk after the last one) into
 * the room behind. */
#define OPCUA_HTTPSSTREAM_SEND_HEAD_ROOM OPCUA_HTTPS_MAX_SEND_HEADER_LENGTH
#define OPCUA_HTTPSSTREAM_SEND_BODY_SIZE 262144u
#define OPCUA_HTTPSSTREAM_SEND_TAIL_ROOM 7u
#define OPCUA_HTTPSSTREAM_SEND_BUFFER_COUNT 200u

/* A body of more than this many bytes makes an input message fail with
 * BadRequestTooLarge, one of more than this an output one with
 * BadEncodingLimitsExceeded. */
#define OPCUA_HTTPSSTREAM_MAX_SEND_BODY (OPCUA_HTTPSSTREAM_SEND_BODY_SIZE * OPCUA_HTTPSSTREAM_SEND_BUFFER_COUNT)

/* Called by an output stream with its connection handle when a socket write
 * fails. */
typedef OpcUa_Void (OpcUa_HttpsStream_PfnNotifyDisconnect)(OpcUa_Handle hConnection);

/* Called with the stream's connection handle once the stream is freed,
 * whoever deletes it. */
typedef OpcUa_Void (OpcUa_HttpsStream_PfnOnDelete)(OpcUa_Handle hConnection);

/* Where a walk over a received body stands; the framing of a chunked body is
 * read byte by byte, so a line may end in a later buffer or read. */
typedef struct _OpcUa_HttpsStream_BodyCursor
{
    OpcUa_UInt32 uBuffer;    /* receive buffer of the next byte */
    OpcUa_UInt32 uOffset;    /* its offset there */
    OpcUa_UInt32 eState;     /* see opcua_httpstream.c */
    OpcUa_UInt32 uRemaining; /* data bytes of the current chunk (or of the whole body) not yet passed */
    OpcUa_UInt32 uLineLength;
    OpcUa_UInt32 uDigits;
    OpcUa_UInt64 uChunkSize;
    OpcUa_Boolean bCarriageReturn; /* the line's "\r" was seen */
    OpcUa_Boolean bInExtension;    /* past the chunk size's digits */
} OpcUa_HttpsStream_BodyCursor;

typedef struct _OpcUa_HttpsStream
{
    OpcUa_Stream Base; /* Base.Handle is this record */
    OpcUa_UInt32 SanityCheck;
    OpcUa_UInt32 MessageType;
    OpcUa_Socket Socket;
    OpcUa_Boolean Closed;

    /* Input. */
    OpcUa_UInt32 State;
    OpcUa_UInt32 Method; /* cached once known */
    OpcUa_HttpsRequestLine RequestLine;
    OpcUa_HttpsStatusLine StatusLine;
    OpcUa_HttpsHeaderCollection* Headers;
    OpcUa_Boolean bLengthKnown; /* a length header was evaluated */
    OpcUa_Boolean bChunked;
    OpcUa_UInt32 ContentLength;
    OpcUa_UInt32 HeadOffset;  /* where the next head line starts in the first buffer */
    OpcUa_UInt32 HeaderCount;
    OpcUa_UInt32 BodyStart;   /* offset of the body in the first buffer */
    OpcUa_Buffer ReceiveBuffers[OPCUA_HTTPSSTREAM_RECEIVE_BUFFER_COUNT];
    OpcUa_UInt32 BufferCount;
    OpcUa_UInt32 ReceivedBytes; /* in all receive buffers */
    OpcUa_HttpsStream_BodyCursor Scan; /* how far DataReady checked the body */
    OpcUa_HttpsStream_BodyCursor Reader; /* where Read goes on */
    OpcUa_UInt32 BytesRead;
    OpcUa_UInt32 BodyReceived; /* data bytes of the body, once complete */

    /* The owner's connection and what it wants to hear of the stream. */
    OpcUa_Handle hConnection;
    OpcUa_HttpsStream_PfnOnDelete* pfnOnDelete;

    /* Output. */
    OpcUa_HttpsStream_PfnNotifyDisconnect* pfnNotifyDisconnect;
    OpcUa_UInt32 ResponseCode; /* of a response to send */
    OpcUa_Buffer HeaderBuffer;
    OpcUa_Buffer BodyBuffers[OPCUA_HTTPSSTREAM_SEND_BUFFER_COUNT];
    OpcUa_UInt32 BodyCount;
    OpcUa_UInt32 BodyLength;
    OpcUa_Boolean Framed; /* the head and chunk framing are in place: no more writing */
} OpcUa_HttpsStream;

/* A new input stream in state 0 for a message of type 2 (request) or 3
 * (response). */
OpcUa_StatusCode OpcUa_HttpsStream_CreateInput(OpcUa_Socket hSocket,
                                               OpcUa_UInt32 uMessageType,
                                               OpcUa_InputStream** ppStream);

/* Reads what the socket holds (one read) and parses on: Good once the
 * message is complete, GoodCallAgain while more is needed, else the
 * failure, after which the stream is of no further use. Failures:
 * BadDisconnect and the other socket statuses; BadDecodingError for a
 * protocol line that is too long or malformed line framing;
 * BadEncodingLimitsExceeded for too many header lines or a header line too
 * far into the message; BadHttpMethodNotAllowed for a request method other
 * than POST and HEAD; BadInvalidArgument for an unreadable start or header
 * line; BadSyntaxError without a length header; BadRequestHeaderInvalid for
 * conflicting or malformed length headers or chunk sizes; BadRequestTooLarge
 * for a body beyond the receive buffers. */
OpcUa_StatusCode OpcUa_HttpsStream_DataReady(OpcUa_InputStream* pStream);

/* An output stream over the socket (which may still be null) with the
 * start line and the header text (lines each ended by "\r\n") written into
 * its head; method, URI and header text are required. */
OpcUa_StatusCode OpcUa_HttpsStream_CreateRequest(OpcUa_Socket hSocket,
                                                 const OpcUa_CharA* szMethod,
                                                 const OpcUa_String* sRequestUri,
                                                 const OpcUa_CharA* szHeaders,
                                                 OpcUa_HttpsStream_PfnNotifyDisconnect* pfnNotifyDisconnect,
                                                 OpcUa_OutputStream** ppStream);

/* A response with the status code (100 to 999) and reason; the header text
 * may be null. */
OpcUa_StatusCode OpcUa_HttpsStream_CreateResponse(OpcUa_Socket hSocket,
                                                  OpcUa_UInt32 uStatusCode,
                                                  const OpcUa_CharA* szReason,
                                                  const OpcUa_CharA* szHeaders,
                                                  OpcUa_Handle hConnection,
                                                  OpcUa_HttpsStream_PfnNotifyDisconnect* pfnNotifyDisconnect,
                                                  OpcUa_OutputStream** ppStream);

OpcUa_StatusCode OpcUa_HttpsStream_GetMessageType(OpcUa_Stream* pStream, OpcUa_UInt32* puType);

/* The request's method code; 0 for output and response streams. */
OpcUa_StatusCode OpcUa_HttpsStream_GetMethod(OpcUa_Stream* pStream, OpcUa_UInt32* puMethod);

/* Good for POST and HEAD, else BadHttpMethodNotAllowed. */
OpcUa_StatusCode OpcUa_HttpsStream_CheckRequestLine(OpcUa_InputStream* pStream);

OpcUa_StatusCode OpcUa_HttpsStream_GetRequestUri(OpcUa_InputStream* pStream, OpcUa_Boolean bCopy, OpcUa_String* sUri);

/* The status code of a response stream, received or to be sent;
 * BadInvalidArgument for a request. */
OpcUa_StatusCode OpcUa_HttpsStream_GetStatusCode(OpcUa_Stream* pStream, OpcUa_UInt32* puStatusCode);

/* Input: the received header's value (GoodNoData when absent); output:
 * BadNotSupported. */
OpcUa_StatusCode OpcUa_HttpsStream_GetHeader(OpcUa_Stream* pStream,
                                             const OpcUa_CharA* szName,
                                             OpcUa_Boolean bCopy,
                                             OpcUa_String* sValue);

/* Output: appends "name: value\r\n" to the head; input: sets the value in
 * the received collection. */
OpcUa_StatusCode OpcUa_HttpsStream_SetHeader(OpcUa_Stream* pStream, const OpcUa_CharA* szName, const OpcUa_String* sValue);

OpcUa_StatusCode OpcUa_HttpsStream_GetSocket(OpcUa_Stream* pStream, OpcUa_Socket* phSocket);
OpcUa_StatusCode OpcUa_HttpsStream_SetSocket(OpcUa_Stream* pStream, OpcUa_Socket hSocket);

/* The handle given to CreateResponse; BadInvalidArgument for input. */
OpcUa_StatusCode OpcUa_HttpsStream_GetConnection(OpcUa_OutputStream* pStream, OpcUa_Handle* phConnection);

/* The function (null: none) Delete calls with the connection handle after
 * freeing the stream: an owner that keeps something alive for a stream
 * handed on gives it back there. */
OpcUa_StatusCode OpcUa_HttpsStream_SetDeleteCallback(OpcUa_Stream* pStream,
                                                     OpcUa_HttpsStream_PfnOnDelete* pfnOnDelete,
                                                     OpcUa_Handle hConnection);

/* The input state 0 to 5; BadInvalidArgument for output. */
OpcUa_StatusCode OpcUa_HttpsStream_GetState(OpcUa_InputStream* pStream, OpcUa_UInt32* puState);

/* The stream operations behind the interface record; see opcua_stream.h.
 * Read hands out body bytes of a complete message; fewer than asked give
 * BadEndOfStream with the count of those copied. Positions count body
 * bytes. Flush sends the whole message and exists only as the last call
 * (bLastCall false: BadInvalidArgument); BadWouldBlock when the socket took
 * part of it. A response whose status allows no body (1xx, 204, 304) cannot
 * be flushed (BadInvalidState). */
/* The body bytes of a complete message not yet read. */
OpcUa_StatusCode OpcUa_HttpsStream_GetRemaining(OpcUa_InputStream* pStream, OpcUa_UInt32* puRemaining);
OpcUa_StatusCode OpcUa_HttpsStream_Read(OpcUa_InputStream* pStream,
                                        OpcUa_Byte* pBuffer,
                                        OpcUa_UInt32* puCount,
                                        OpcUa_Stream_PfnOnReadyToRead* pfnCallback,
                                        OpcUa_Void* pCallbackData);
OpcUa_StatusCode OpcUa_HttpsStream_Write(OpcUa_OutputStream* pStream, const OpcUa_Byte* pBuffer, OpcUa_UInt32 uCount);
OpcUa_StatusCode OpcUa_HttpsStream_Flush(OpcUa_OutputStream* pStream, OpcUa_Boolean bLastCall);

/* Output: flushes, then marks the stream closed even when the flush failed;
 * input: marks it closed. Closed already: BadInvalidState. */
OpcUa_StatusCode OpcUa_HttpsStream_Close(OpcUa_Stream* pStream);
OpcUa_Void OpcUa_HttpsStream_Delete(OpcUa_Stream** ppStream);

OpcUa_StatusCode OpcUa_HttpsStream_GetPosition(OpcUa_Stream* pStream, OpcUa_UInt32* puPosition);

/* Input only: moves the read position to that body byte
 * (OpcUa_StreamPosition_End: the end of the body). */
OpcUa_StatusCode OpcUa_HttpsStream_SetPosition(OpcUa_Stream* pStream, OpcUa_UInt32 uPosition);
OpcUa_StatusCode OpcUa_HttpsStream_GetChunkLength(OpcUa_Stream* pStream, OpcUa_UInt32* puLength);

/* Output: moves the first body buffer that still holds unsent bytes to the
 * caller (its bytes to send run from its position to its end of data);
 * BadNoData when none is left. Input: moves the first receive buffer to the
 * caller, forgets the parsed head and closes the stream. */
OpcUa_StatusCode OpcUa_HttpsStream_DetachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer, OpcUa_Boolean* pbMoreData);

/* Output: the buffer's bytes (up to its end of data) replace the content of
 * the last body buffer; the caller's record is cleared. Input:
 * BadNotSupported. */
OpcUa_StatusCode OpcUa_HttpsStream_AttachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer);

/* Sends the message and closes the stream: straight to the socket when the
 * send queue *ppSendQueue is empty, else complete but unsent behind what
 * waits there, so that bytes leave in the order they were produced; what the
 * socket does not take is appended to the queue (the socket's WRITE event
 * then drains it). The stream is left for the caller to delete. */
OpcUa_StatusCode OpcUa_HttpsStream_CloseOrQueue(OpcUa_OutputStream* pStream, OpcUa_BufferList** ppSendQueue);

OPCUA_END_EXTERN_C

#endif /* OPCUA_HTTPSTREAM_H_ */
