/* The UA TCP message stream: the stream the UA TCP transports read chunks
 * with and write chunks with, one socket and one buffer per stream.
 *
 * An input stream assembles exactly one chunk (HEL, ACK, ERR, or a secure
 * conversation chunk OPN, MSG, CLO) from whatever the socket delivers, one
 * DataReady per read event, and then lets its owner read it. It never reads
 * past the end of its chunk. Its block holds the header until the header
 * gives the chunk's size, then exactly the chunk: the buffer size bounds
 * a chunk, it is not what every chunk costs.
 *
 * An output stream collects what is written and sends it as one chunk per
 * flush. For HEL, ACK and ERR it writes the 8-byte message header itself;
 * secure conversation chunks (message type 5) come with their header from
 * the secure stream above, which attaches each sealed chunk's buffer,
 * flushes and detaches it again.
 *
 * A stream has no lock: one owner uses it at a time. */
#ifndef OPCUA_TCPSTREAM_H_
#define OPCUA_TCPSTREAM_H_

#include "opcua_bufferlist.h"
#include "opcua_core.h"

OPCUA_BEGIN_EXTERN_C

#define OpcUa_TcpOutputStream_Signature 0x5B5941A2u
#define OpcUa_TcpInputStream_Signature 0x5B5941A6u

/* The size of the UA TCP message header: type, chunk type, message size. */
#define OPCUA_TCPSTREAM_HEADER_SIZE 8u

typedef enum _OpcUa_TcpStream_MessageType
{
    OpcUa_TcpStream_MessageType_Unknown = 0,       /* input: none yet; output: no header */
    OpcUa_TcpStream_MessageType_Invalid = 1,       /* input: the first byte matched no type */
    OpcUa_TcpStream_MessageType_Hello = 2,
    OpcUa_TcpStream_MessageType_Acknowledge = 3,
    OpcUa_TcpStream_MessageType_Error = 4,
    OpcUa_TcpStream_MessageType_SecureChannel = 5 /* OPN, MSG or CLO */
} OpcUa_TcpStream_MessageType;

typedef enum _OpcUa_TcpStream_State
{
    OpcUa_TcpStream_State_Empty = 0,
    OpcUa_TcpStream_State_HeaderStarted = 1,
    OpcUa_TcpStream_State_MessageStarted = 2,
    OpcUa_TcpStream_State_MessageComplete = 3
} OpcUa_TcpStream_State;

/* Kept by an output stream for its owner; the stream never calls it, as a
 * failed socket write reaches the owner as BadDisconnect from the flush. */
typedef OpcUa_Void (OpcUa_TcpStream_PfnNotifyDisconnect)(OpcUa_Handle hConnection);

typedef struct _OpcUa_TcpOutputStream
{
    OpcUa_OutputStream Base; /* Base.Handle is this record */
    OpcUa_UInt32 SanityCheck;
    OpcUa_TcpStream_MessageType MessageType;
    OpcUa_Socket Socket;
    OpcUa_Boolean Closed;
    OpcUa_UInt32 BufferSize;
    OpcUa_Buffer Buffer;
    OpcUa_UInt32 NoOfFlushes;
    OpcUa_UInt32 MaxNoOfFlushes; /* 0: no limit */
    OpcUa_UInt32 MaxMessageSize; /* the peer's bound on one message, for the stream's owner; 0: no limit */
    OpcUa_TcpStream_PfnNotifyDisconnect* NotifyDisconnect;
    /* The owner's word: the UA TCP listener keeps the connection's handle
     * here, so that a response finds its connection again. */
    OpcUa_Handle hConnection;
    OpcUa_Boolean HoldsSocket; /* OpcUa_TcpStream_HoldSocket: let go when the stream goes */
} OpcUa_TcpOutputStream;

typedef struct _OpcUa_TcpInputStream
{
    OpcUa_InputStream Base; /* Base.Handle is this record */
    OpcUa_UInt32 SanityCheck;
    OpcUa_TcpStream_MessageType MessageType;
    OpcUa_UInt32 MessageLength; /* from the header; 0 until known */
    OpcUa_Socket Socket;
    OpcUa_Boolean Closed;
    OpcUa_TcpStream_State State;
    OpcUa_UInt32 BufferSize; /* the largest chunk taken */
    OpcUa_Buffer Buffer; /* made by the first DataReady, of the chunk's size once known */
    OpcUa_Boolean IsFinal; /* chunk type F or A, and always for HEL, ACK and ERR */
    OpcUa_Boolean IsAbort; /* chunk type A */
} OpcUa_TcpInputStream;

/* A new input stream for one chunk of at most uBufferSize bytes, without a
 * buffer yet. BadOutOfMemory. */
OpcUa_StatusCode OpcUa_TcpStream_CreateInput(OpcUa_Socket hSocket,
                                             OpcUa_UInt32 uBufferSize,
                                             OpcUa_InputStream** ppStream);

/* A new output stream of chunks of uBufferSize bytes over the caller's
 * block (*ppBuffer, which must not be null, when ppBuffer is given), no
 * block at all for message type 5, or else a block of its own. Types 2, 3
 * and 4 write their header ("HELF", "ACKF", "ERRF" and a size placeholder)
 * at once. Types 1 and above 5: BadInvalidArgument. uMaxNoOfFlushes (0: no
 * limit) bounds the chunks of one message. On failure *ppStream is null. */
OpcUa_StatusCode OpcUa_TcpStream_CreateOutput(OpcUa_Socket hSocket,
                                              OpcUa_TcpStream_MessageType eMessageType,
                                              OpcUa_Byte** ppBuffer,
                                              OpcUa_UInt32 uBufferSize,
                                              OpcUa_TcpStream_PfnNotifyDisconnect* pfnDisconnectCB,
                                              OpcUa_UInt32 uMaxNoOfFlushes,
                                              OpcUa_OutputStream** ppStream);

/* Holds the stream's socket until the stream is deleted (OpcUa_P_Socket_Hold),
 * for a stream written without its owner's lock: a socket closed meanwhile,
 * even with its manager deleted, fails the flush with BadDisconnect instead
 * of being touched freed. Taken under the owner's lock while the owner is
 * open; BadDisconnect for a socket already closed. */
OpcUa_StatusCode OpcUa_TcpStream_HoldSocket(OpcUa_OutputStream* pStream);

/* Reads what the socket has towards the chunk: GoodCallAgain while it is
 * incomplete (also when the socket would block), Good once it is complete,
 * with the position after the header. Header faults: an unknown first byte
 * or chunk type BadDecodingError, a malformed type BadEncodingError; a
 * message size below 8 BadInvalidArgument, above the buffer size
 * BadRequestTooLarge. Socket failures come back as the socket reports them. */
OpcUa_StatusCode OpcUa_TcpStream_DataReady(OpcUa_InputStream* pStream);

/* The stream operations behind the interface record; see opcua_stream.h. */
OpcUa_StatusCode OpcUa_TcpStream_Read(OpcUa_InputStream* pStream,
                                      OpcUa_Byte* pBuffer,
                                      OpcUa_UInt32* puCount,
                                      OpcUa_Stream_PfnOnReadyToRead* pfnCallback,
                                      OpcUa_Void* pCallbackData);

/* Writing past the buffer sends an intermediate chunk first (type 5 gives
 * BadEndOfStream instead: its chunks are sealed above). */
OpcUa_StatusCode OpcUa_TcpStream_Write(OpcUa_OutputStream* pStream, const OpcUa_Byte* pBuffer, OpcUa_UInt32 uCount);

/* Sends the buffer as one chunk ('F' in the header on the last call).
 * BadTcpMessageTooLarge for an intermediate chunk beyond the limit,
 * BadWouldBlock when the socket took only part (the position then counts
 * the bytes sent, the end of data the chunk's length), BadDisconnect when
 * the socket failed. An empty buffer sends nothing. */
OpcUa_StatusCode OpcUa_TcpStream_Flush(OpcUa_OutputStream* pStream, OpcUa_Boolean bLastCall);

/* Completes the chunk in the buffer as the last one without sending it:
 * the header's message size for HEL, ACK and ERR, the position at the
 * chunk's start and the end of data at its end, as after a flush that sent
 * nothing. The owner then queues it behind data that still waits for the
 * socket, so that bytes leave in the order they were produced. The rest of
 * a partial flush is left as it is. */
OpcUa_StatusCode OpcUa_TcpStream_HoldBack(OpcUa_OutputStream* pStream);

/* Sends the chunk in the stream as the last one and closes the stream:
 * straight to the socket when the send queue *ppSendQueue is empty, else
 * behind what waits there, so that bytes leave in the order they were
 * produced; what the socket does not take is appended to the queue (the
 * socket's WRITE event then drains it). */
OpcUa_StatusCode OpcUa_TcpStream_CloseOrQueue(OpcUa_OutputStream* pStream, OpcUa_BufferList** ppSendQueue);

/* Output: sends what is left as the last chunk and marks the stream closed;
 * the status is that flush's (BadWouldBlock leaves the unsent rest in the
 * buffer for the owner to queue). Input: marks it closed. A second Close:
 * BadInvalidState. */
OpcUa_StatusCode OpcUa_TcpStream_Close(OpcUa_Stream* pStream);

/* Frees an output stream, or a closed input stream (an open one is left
 * alone), and nulls the pointer. */
OpcUa_Void OpcUa_TcpStream_Delete(OpcUa_Stream** ppStream);

OpcUa_StatusCode OpcUa_TcpStream_GetPosition(OpcUa_Stream* pStream, OpcUa_UInt32* puPosition);
OpcUa_StatusCode OpcUa_TcpStream_SetPosition(OpcUa_Stream* pStream, OpcUa_UInt32 uPosition);

/* The chunk size. */
OpcUa_StatusCode OpcUa_TcpStream_GetChunkLength(OpcUa_Stream* pStream, OpcUa_UInt32* puLength);

/* The peer's bounds on one message sent through an output stream: its
 * chunk count and its size (0: no limit). The owner above the transport
 * keeps to them before a chunk is sealed, so that a refused chunk costs no
 * sequence number. BadInvalidArgument for anything but a TCP output stream. */
OpcUa_StatusCode OpcUa_TcpStream_SetMaxMessageSize(OpcUa_OutputStream* pStream, OpcUa_UInt32 uMaxMessageSize);
OpcUa_StatusCode OpcUa_TcpStream_GetSendLimits(OpcUa_OutputStream* pStream,
                                               OpcUa_UInt32* puMaxChunkCount,
                                               OpcUa_UInt32* puMaxMessageSize);

/* Input: hands the chunk's buffer over and closes the stream. Output:
 * hands the buffer over (BadNoData without a block); the stream stays open
 * with no buffer. */
OpcUa_StatusCode OpcUa_TcpStream_DetachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer, OpcUa_Boolean* pbMoreData);

/* Output only (input: BadNotSupported): the stream takes the buffer over,
 * positioned at its end of data; the caller's record is emptied. */
OpcUa_StatusCode OpcUa_TcpStream_AttachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer);

OPCUA_END_EXTERN_C

#endif /* OPCUA_TCPSTREAM_H_ */
