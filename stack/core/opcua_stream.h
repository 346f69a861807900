/* The stream interface record: encoders and decoders read and write through
 * it without knowing whether the bytes live in memory, on a socket or in a
 * secure channel. Each transport fills one record per stream. */
#ifndef OPCUA_STREAM_H_
#define OPCUA_STREAM_H_

#include "opcua_buffer.h"

OPCUA_BEGIN_EXTERN_C

typedef enum _OpcUa_StreamType
{
    OpcUa_StreamType_Input = 1, /* readable */
    OpcUa_StreamType_Output = 2 /* writeable */
} OpcUa_StreamType;

/* A stream's position argument that stands for the end of data. */
#define OpcUa_StreamPosition_End OpcUa_BufferPosition_End

typedef struct _OpcUa_Stream OpcUa_Stream;
typedef OpcUa_Stream OpcUa_InputStream;
typedef OpcUa_Stream OpcUa_OutputStream;

/* Told by a stream whose Read had to wait once more bytes arrived. */
typedef OpcUa_StatusCode (OpcUa_Stream_PfnOnReadyToRead)(OpcUa_Stream* pStream,
                                                        OpcUa_Void* pCallbackData,
                                                        OpcUa_StatusCode uOperationStatus);

typedef OpcUa_StatusCode (OpcUa_Stream_PfnGetPosition)(OpcUa_Stream* pStream, OpcUa_UInt32* puPosition);
typedef OpcUa_StatusCode (OpcUa_Stream_PfnSetPosition)(OpcUa_Stream* pStream, OpcUa_UInt32 uPosition);
typedef OpcUa_StatusCode (OpcUa_Stream_PfnGetChunkLength)(OpcUa_Stream* pStream, OpcUa_UInt32* puLength);
typedef OpcUa_StatusCode (OpcUa_Stream_PfnDetachBuffer)(OpcUa_Stream* pStream,
                                                        OpcUa_Buffer* pBuffer,
                                                        OpcUa_Boolean* pbMoreData);
typedef OpcUa_StatusCode (OpcUa_Stream_PfnAttachBuffer)(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer);
typedef OpcUa_StatusCode (OpcUa_Stream_PfnClose)(OpcUa_Stream* pStream);
typedef OpcUa_Void (OpcUa_Stream_PfnDelete)(OpcUa_Stream** ppStream);
typedef OpcUa_StatusCode (OpcUa_Stream_PfnRead)(OpcUa_Stream* pStream,
                                               OpcUa_Byte* pBuffer,
                                               OpcUa_UInt32* puCount,
                                               OpcUa_Stream_PfnOnReadyToRead* pfnCallback,
                                               OpcUa_Void* pCallbackData);
typedef OpcUa_StatusCode (OpcUa_Stream_PfnWrite)(OpcUa_Stream* pStream, const OpcUa_Byte* pBuffer, OpcUa_UInt32 uCount);
typedef OpcUa_StatusCode (OpcUa_Stream_PfnFlush)(OpcUa_Stream* pStream, OpcUa_Boolean bLastCall);
typedef OpcUa_StatusCode (OpcUa_Stream_PfnGetRemaining)(OpcUa_Stream* pStream, OpcUa_UInt32* puRemaining);

/* The block a stream that keeps its bytes in buffers lends the binary
 * coders: they read or write a value in place wherever the block holds all
 * of it, moving the block's position as the stream's own Read or Write
 * would, and call through the stream only where a value crosses the block's
 * end. The stream keeps the record current for as long as it lives. */
typedef struct _OpcUa_StreamBlock
{
    OpcUa_Buffer* Buffer; /* the current block; null while the stream lends none */
    OpcUa_UInt32 Limit;   /* an output block is written up to this position at most */
} OpcUa_StreamBlock;

/* The stream's block record, brought up to date; null when it lends none. */
typedef OpcUa_StreamBlock* (OpcUa_Stream_PfnGetBlock)(OpcUa_Stream* pStream);

/* An input stream fills Read and leaves Write and Flush null; an output
 * stream the other way round. */
struct _OpcUa_Stream
{
    OpcUa_StreamType Type;
    OpcUa_Handle Handle; /* the implementation's state */
    OpcUa_Stream_PfnGetPosition* GetPosition;
    OpcUa_Stream_PfnSetPosition* SetPosition;
    OpcUa_Stream_PfnGetChunkLength* GetChunkLength;
    OpcUa_Stream_PfnDetachBuffer* DetachBuffer;
    OpcUa_Stream_PfnAttachBuffer* AttachBuffer;
    OpcUa_Stream_PfnClose* Close;
    OpcUa_Stream_PfnDelete* Delete;
    OpcUa_Boolean CanSeek;
    OpcUa_Stream_PfnRead* Read;
    OpcUa_Stream_PfnWrite* Write;
    OpcUa_Stream_PfnFlush* Flush;
    /* Optional, input: the bytes still to be read of a message the stream
     * holds whole, so that a decoder can check a claimed length before it
     * allocates; null where the stream cannot say. */
    OpcUa_Stream_PfnGetRemaining* GetRemaining;
    OpcUa_Stream_PfnGetBlock* GetBlock; /* null: the stream lends no block */
};

/* Each dispatcher gives BadInvalidArgument for a missing record or
 * operation and otherwise the operation's result. */
OpcUa_StatusCode OpcUa_Stream_Read(OpcUa_Stream* pStream,
                                   OpcUa_Byte* pBuffer,
                                   OpcUa_UInt32* puCount,
                                   OpcUa_Stream_PfnOnReadyToRead* pfnCallback,
                                   OpcUa_Void* pCallbackData);
OpcUa_StatusCode OpcUa_Stream_Write(OpcUa_Stream* pStream, const OpcUa_Byte* pBuffer, OpcUa_UInt32 uCount);
OpcUa_StatusCode OpcUa_Stream_Flush(OpcUa_Stream* pStream, OpcUa_Boolean bLastCall);
OpcUa_StatusCode OpcUa_Stream_Close(OpcUa_Stream* pStream);
OpcUa_StatusCode OpcUa_Stream_GetChunkLength(OpcUa_Stream* pStream, OpcUa_UInt32* puLength);
OpcUa_StatusCode OpcUa_Stream_AttachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer);

/* pbMoreData may be null. */
OpcUa_StatusCode OpcUa_Stream_DetachBuffer(OpcUa_Stream* pStream, OpcUa_Buffer* pBuffer, OpcUa_Boolean* pbMoreData);
OpcUa_StatusCode OpcUa_Stream_GetPosition(OpcUa_Stream* pStream, OpcUa_UInt32* puPosition);
OpcUa_StatusCode OpcUa_Stream_SetPosition(OpcUa_Stream* pStream, OpcUa_UInt32 uPosition);
OpcUa_StatusCode OpcUa_Stream_GetRemaining(OpcUa_Stream* pStream, OpcUa_UInt32* puRemaining);

/* The stream's block record (OpcUa_StreamBlock), or null for a stream that
 * lends none. */
OpcUa_StreamBlock* OpcUa_Stream_GetBlock(OpcUa_Stream* pStream);

/* Deletes the stream and nulls the pointer; nothing for a null pointer or
 * record. */
OpcUa_Void OpcUa_Stream_Delete(OpcUa_Stream** ppStream);

OPCUA_END_EXTERN_C

#endif /* OPCUA_STREAM_H_ */
