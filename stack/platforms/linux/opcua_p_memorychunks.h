/* Freed blocks of a message chunk's size, kept for the next large message. */
#ifndef OPCUA_P_MEMORYCHUNKS_H_
#define OPCUA_P_MEMORYCHUNKS_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

/* A large message passes through a process as many blocks of its
 * connection's chunk size (received, then encoded to send on), freed once
 * it is through. Given back to a thread's heap they would stay there for
 * that thread alone, or, given back to the system, come on fresh pages for
 * the next message, which costs many times their copy. So freed blocks from
 * OPCUA_P_MEMORY_CHUNKS_FROM bytes up to the heap's mapping threshold are
 * kept, within what the process keeps in all (OpcUa_P_Memory_ClaimKept), in
 * lists of OPCUA_P_MEMORY_CHUNK_SIZES sizes, and taken by any thread. */
#define OPCUA_P_MEMORY_CHUNKS_FROM (8u * 1024u)
#define OPCUA_P_MEMORY_CHUNK_SIZES 8u

/* Keeps the freed block of nUsable usable bytes: false when it is not of a
 * chunk's size or the process's bound or the lists are full (free it then). */
OpcUa_Boolean OpcUa_P_MemoryChunks_Keep(OpcUa_Void* pBlock, OpcUa_Size nUsable);

/* A kept block that holds nSize bytes and no more than a block of nSize
 * would, or null. */
OpcUa_Void* OpcUa_P_MemoryChunks_Take(OpcUa_Size nSize);

/* Frees every kept block; returns the bytes they held. */
OpcUa_Size OpcUa_P_MemoryChunks_Release(OpcUa_Void);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_MEMORYCHUNKS_H_ */
