/* A bounded, growable byte block with a read/write position and an end of
 * data: every byte the stack moves passes through one. */
#ifndef OPCUA_BUFFER_H_
#define OPCUA_BUFFER_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

#define OpcUa_Buffer_Signature 0x43824B55u

/* A position argument that stands for the end of data. */
#define OpcUa_BufferPosition_End 0xFFFFFFFFu

typedef struct _OpcUa_Buffer
{
    OpcUa_UInt32 SanityCheck; /* OpcUa_Buffer_Signature once initialised */
    OpcUa_UInt32 Size;        /* bytes allocated */
    OpcUa_UInt32 EndOfData;   /* bytes valid for reading */
    OpcUa_UInt32 Position;    /* next byte read or written */
    OpcUa_UInt32 BlockSize;   /* growth step, at least 1 */
    OpcUa_UInt32 MaxSize;     /* 0: no limit */
    OpcUa_Byte* Data;
    OpcUa_Boolean FreeBuffer; /* the block is freed on clear and delete */
} OpcUa_Buffer;

/* Takes uBlockSize bytes at pData (none when pData is null) with uEndOfData
 * of them valid. An end of data beyond that: BadInvalidArgument, and the
 * data is not stored. */
OpcUa_StatusCode OpcUa_Buffer_Initialize(OpcUa_Buffer* pBuffer,
                                         OpcUa_Byte* pData,
                                         OpcUa_UInt32 uEndOfData,
                                         OpcUa_UInt32 uBlockSize,
                                         OpcUa_UInt32 uMaxSize,
                                         OpcUa_Boolean bFreeData);

/* A heap buffer, stored in *ppBuffer even when initialising it failed (the
 * caller then deletes it); the result is the initialisation's. */
OpcUa_StatusCode OpcUa_Buffer_Create(OpcUa_Byte* pData,
                                     OpcUa_UInt32 uEndOfData,
                                     OpcUa_UInt32 uBlockSize,
                                     OpcUa_UInt32 uMaxSize,
                                     OpcUa_Boolean bFreeData,
                                     OpcUa_Buffer** ppBuffer);

OpcUa_Void OpcUa_Buffer_Delete(OpcUa_Buffer** ppBuffer);

/* Frees an owned block and zeroes the record. */
OpcUa_Void OpcUa_Buffer_Clear(OpcUa_Buffer* pBuffer);

/* Copies up to *puCount bytes from the position; *puCount becomes the bytes
 * read. At the end of data: count 0 and BadEndOfStream. */
OpcUa_StatusCode OpcUa_Buffer_Read(OpcUa_Buffer* pBuffer, OpcUa_Byte* pDestination, OpcUa_UInt32* puCount);

/* Fewer than uCount bytes left: BadEndOfStream, position unchanged. */
OpcUa_StatusCode OpcUa_Buffer_Skip(OpcUa_Buffer* pBuffer, OpcUa_UInt32 uCount);

/* Grows by whole blocks where needed; beyond the maximum: BadEndOfStream,
 * the buffer unchanged. */
OpcUa_StatusCode OpcUa_Buffer_Write(OpcUa_Buffer* pBuffer, const OpcUa_Byte* pData, OpcUa_UInt32 uCount);

OpcUa_StatusCode OpcUa_Buffer_GetPosition(const OpcUa_Buffer* pBuffer, OpcUa_UInt32* puPosition);

/* OpcUa_BufferPosition_End moves to the end of data; beyond it:
 * BadEndOfStream. */
OpcUa_StatusCode OpcUa_Buffer_SetPosition(OpcUa_Buffer* pBuffer, OpcUa_UInt32 uPosition);

/* End of data and position 0; the block is kept. */
OpcUa_StatusCode OpcUa_Buffer_SetEmpty(OpcUa_Buffer* pBuffer);

/* True for null or no data. */
OpcUa_Boolean OpcUa_Buffer_IsEmpty(const OpcUa_Buffer* pBuffer);

/* Beyond the allocated size: BadEndOfStream. The position stays. The bytes
 * up to the new end must have been written: the bytes a block gains as it
 * grows are not cleared. */
OpcUa_StatusCode OpcUa_Buffer_SetEndOfData(OpcUa_Buffer* pBuffer, OpcUa_UInt32 uEndOfData);

/* Either output may be null. */
OpcUa_StatusCode OpcUa_Buffer_GetData(const OpcUa_Buffer* pBuffer, OpcUa_Byte** ppData, OpcUa_UInt32* puEndOfData);

OPCUA_END_EXTERN_C

#endif /* OPCUA_BUFFER_H_ */
