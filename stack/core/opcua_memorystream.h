/* Streams over a buffer in memory: used to encode or decode one object
 * without a transport. An output stream is written, closed, and then its
 * bytes are taken out; an input stream reads the caller's bytes. */
#ifndef OPCUA_MEMORYSTREAM_H_
#define OPCUA_MEMORYSTREAM_H_

#include "opcua_stream.h"

OPCUA_BEGIN_EXTERN_C

#define OpcUa_MemoryStream_Signature 0x25B49A0Eu

/* Reads uLength bytes at pData; with bTakeOwnership the stream frees them
 * on delete. */
OpcUa_StatusCode OpcUa_MemoryStream_CreateReadable(OpcUa_Byte* pData,
                                                   OpcUa_UInt32 uLength,
                                                   OpcUa_Boolean bTakeOwnership,
                                                   OpcUa_InputStream** ppStream);

/* Writes into a zero-filled block of uBlockSize bytes that grows by
 * uBlockSize up to uMaxSize (0: no limit). The bytes written are the
 * position, not the end of data, which starts at uBlockSize. */
OpcUa_StatusCode OpcUa_MemoryStream_CreateWriteable(OpcUa_UInt32 uBlockSize,
                                                    OpcUa_UInt32 uMaxSize,
                                                    OpcUa_OutputStream** ppStream);

/* Writes into the caller's uSize bytes at pData (not null), which stay the
 * caller's: an object whose size is known is encoded straight into where it
 * is kept. A write past their end fails with BadEndOfStream. */
OpcUa_StatusCode OpcUa_MemoryStream_CreateWriteableIn(OpcUa_Byte* pData,
                                                      OpcUa_UInt32 uSize,
                                                      OpcUa_OutputStream** ppStream);

/* The block and end of data of a closed output stream, which keeps them;
 * an open one gives BadInvalidState. */
OpcUa_StatusCode OpcUa_MemoryStream_GetBuffer(OpcUa_OutputStream* pStream,
                                              OpcUa_Byte** ppData,
                                              OpcUa_UInt32* puLength);

/* As GetBuffer, but the caller takes the block over (free it with
 * OpcUa_Memory_Free) and the stream is left empty. */
OpcUa_StatusCode OpcUa_MemoryStream_DetachBuffer(OpcUa_OutputStream* pStream,
                                                 OpcUa_Byte** ppData,
                                                 OpcUa_UInt32* puLength);

/* One word the stream carries for its user. */
OpcUa_StatusCode OpcUa_MemoryStream_SetUserData(OpcUa_Stream* pStream, OpcUa_Void* pUserData);
OpcUa_StatusCode OpcUa_MemoryStream_GetUserData(OpcUa_Stream* pStream, OpcUa_Void** ppUserData);

OPCUA_END_EXTERN_C

#endif /* OPCUA_MEMORYSTREAM_H_ */
