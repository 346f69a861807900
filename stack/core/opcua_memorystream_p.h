/* A memory stream's state, for the binary coders: while the stream is open
 * they read and write its buffer in place instead of calling through the
 * stream record for every value. */
#ifndef OPCUA_MEMORYSTREAM_P_H_
#define OPCUA_MEMORYSTREAM_P_H_

#include "opcua_memorystream.h"

OPCUA_BEGIN_EXTERN_C

typedef struct _OpcUa_MemoryStream
{
    OpcUa_UInt32 SanityCheck;
    OpcUa_Buffer* pBuffer; /* the same record for the stream's whole life */
    OpcUa_Void* pUserData;
    OpcUa_Boolean Closed;
} OpcUa_MemoryStream;

/* The state of a memory stream of the given direction whose record holds
 * the memory stream's own Read (input) or Write (output); null for any
 * other stream. */
OpcUa_MemoryStream* OpcUa_MemoryStream_P_GetState(OpcUa_Stream* pStream, OpcUa_StreamType eType);

/* The buffer of such a state while the stream is open and the buffer
 * initialised; null otherwise, and for a null state. Whatever it refuses,
 * the stream's own Read and Write refuse too. */
static inline OpcUa_Buffer* OpcUa_MemoryStream_P_OpenBuffer(const OpcUa_MemoryStream* pState)
{
    if (pState == OpcUa_Null || pState->Closed || pState->pBuffer->SanityCheck != OpcUa_Buffer_Signature)
    {
        return OpcUa_Null;
    }
    return pState->pBuffer;
}

OPCUA_END_EXTERN_C

#endif /* OPCUA_MEMORYSTREAM_P_H_ */
