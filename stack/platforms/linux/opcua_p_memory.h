/* Heap memory of the stack. */
#ifndef OPCUA_P_MEMORY_H_
#define OPCUA_P_MEMORY_H_

#include "opcua_platformdefs.h"

OPCUA_BEGIN_EXTERN_C

/* Blocks up to this size come from the heap rather than from pages mapped
 * for them alone: the largest array a message decodes to at the default
 * array limit (65,536 DataValues of 56 bytes) fits. */
#define OPCUA_P_MEMORY_MAPPED_ABOVE (4u * 1024u * 1024u)
/* What a heap holds free below blocks still in use goes back once
 * OPCUA_P_MEMORY_GIVEN_BACK_AFTER bytes were freed in blocks of a page or
 * more and not taken again, as soon as the heaps are quiet
 * (opcua_p_memorygiveback.h), where the allocator does not do so itself.
 * So the freed memory that stays resident has one bound for the whole
 * process, however many threads carried large messages; warm memory for the
 * next large message is what is kept within OPCUA_P_MEMORY_KEPT_MAPPED
 * below, once for the whole process too. */
#define OPCUA_P_MEMORY_GIVEN_BACK_AFTER (16u * 1024u * 1024u)

/* The plain build is linked with an allocator that keeps the freed pages
 * of blocks below OPCUA_P_MEMORY_MAPPED_ABOVE for the next blocks while work
 * goes on and gives them back to the system once they have rested for
 * OPCUA_P_MEMORY_DECAY_MS, on a thread of its own, whatever thread freed
 * them: what the window's heaps free after a long line is taken again by
 * the next, and what many clients left goes back once the process rests. No
 * setting of the process is tuned for one thread's pattern. The sanitizer
 * builds keep their sanitizer's allocator. */
#define OPCUA_P_MEMORY_DECAY_MS 10000
/* The allocator gives a freed run of 8 MiB or more back at once, whatever
 * the decay (a large value freed, or a few MB freed beside free pages it
 * joins): every large message would come on fresh pages again. Its
 * oversize threshold of 0 turns that off for every arena but the first,
 * which the allocator makes before it reads the setting; the platform sets
 * that one as the program starts.
 * Freed neighbours join into one free run, and the allocator cuts a block
 * only from a run at most 2^lg_extent_max_active_fit times its size: at its
 * default of 64 times, the runs that a message's freed chunks of 64 KB
 * joined into were passed over, and the next message's chunks were mapped
 * fresh. And the allocator binds each thread to one of its arenas, a freed
 * block going back to the arena it came from: chunks taken on the thread
 * that reads one connection would rest where the thread reading the next
 * message does not take from. So the stack's blocks of a message chunk's
 * size or more (OPCUA_P_MEMORY_CHUNKS_FROM) come from one arena of their
 * own, shared by every thread, past the threads' caches. */
#define OPCUA_P_MEMORY_CONF_NUMBER(xNumber) #xNumber
#define OPCUA_P_MEMORY_CONF_OF(xDecayMs)                                                                           \
    "background_thread:true,max_background_threads:1,dirty_decay_ms:" OPCUA_P_MEMORY_CONF_NUMBER(xDecayMs)         \
    ",muzzy_decay_ms:0,oversize_threshold:0,lg_extent_max_active_fit:16"
#define OPCUA_P_MEMORY_ALLOCATOR_CONF OPCUA_P_MEMORY_CONF_OF(OPCUA_P_MEMORY_DECAY_MS)

/* A block mapped for itself comes on fresh pages every time, and a large
 * message is copied into such blocks as it crosses a process (decoded, kept,
 * sent on): faulting them in a page of 4 KB at a time costs many times the
 * copy. Asks the system for large pages over the block's whole 2 MB runs,
 * when it has them; blocks the heap serves, below the mapping threshold,
 * are left as they are. Alloc and ReAlloc do so for their own blocks; others
 * that allocate large blocks for the stack's bytes may too. */
#define OPCUA_P_MEMORY_LARGE_PAGE (2u * 1024u * 1024u)
OpcUa_Void OpcUa_P_Memory_AdviseLargePages(OpcUa_Void* pBlock, OpcUa_Size nSize);

/* A fresh large block about to be written whole (an encoded message kept
 * for good): large pages as above, and every page of it faulted in by one
 * call rather than by one fault per page as the copy reaches it, which on a
 * virtual machine costs several times the copy. Not for blocks that may stay
 * partly unwritten: the whole block becomes resident. */
OpcUa_Void OpcUa_P_Memory_FaultInLargeBlock(OpcUa_Void* pBlock, OpcUa_Size nSize);

/* A large block freed goes back to the system, and the next one, of the
 * next large message, would come on fresh pages again, which costs many
 * times its copy even with large pages. So the blocks of the mapped size
 * freed last are kept, up to OPCUA_P_MEMORY_KEPT_BLOCKS, and the next large
 * block takes the smallest of them it fits in, while that is at most twice
 * its size. Sanitizer builds keep none: a block kept would hide a use after
 * free. */
#define OPCUA_P_MEMORY_KEPT_BLOCKS 16u
/* What the process keeps of freed memory for its next large messages, all
 * keepers together: these blocks, the kept chunks (opcua_p_memorychunks.h)
 * and what users of the platform keep of their own (the client trace's
 * arrays) stay within one bound, however many threads or clients carried
 * large messages. Many clients' large messages at once have many blocks in
 * flight, each freed and taken again in turn: while they pass, what is kept
 * may grow to OPCUA_P_MEMORY_KEPT_WHILE_BUSY; once the heaps are quiet it
 * is let go of down to OPCUA_P_MEMORY_KEPT_MAPPED, the platform's blocks
 * first, then the keepers', then the chunks. */
#define OPCUA_P_MEMORY_KEPT_MAPPED (64u * 1024u * 1024u)
#define OPCUA_P_MEMORY_KEPT_WHILE_BUSY (256u * 1024u * 1024u)

/* A keeper's claim on nBytes of the bound: false, and nothing claimed, when
 * they do not fit in what the others left. Every claim granted is given back
 * with OpcUa_P_Memory_UnclaimKept once its memory is taken or let go of. */
OpcUa_Boolean OpcUa_P_Memory_ClaimKept(OpcUa_Size nBytes);
OpcUa_Void OpcUa_P_Memory_UnclaimKept(OpcUa_Size nBytes);
/* What the keepers hold under claims at this moment: memory freed and kept
 * for the next blocks, not in use. */
OpcUa_Size OpcUa_P_Memory_KeptInAll(OpcUa_Void);

/* A user of the platform that keeps memory of its own under claims lets go
 * of at least nOver bytes of it, oldest first, when the heaps are quiet
 * with more kept than the idle bound; returns the bytes let go of. Called on
 * the platform's give-back thread. */
typedef OpcUa_Size(OpcUa_P_Memory_PfnLetGo)(OpcUa_Size nOver);
#define OPCUA_P_MEMORY_KEEPERS 4u
/* Adds a keeper for the life of the process: BadResourceUnavailable when
 * OPCUA_P_MEMORY_KEEPERS are there already. */
OpcUa_StatusCode OpcUa_P_Memory_AddKeeper(OpcUa_P_Memory_PfnLetGo* pfnLetGo);

/* Gives back what the process keeps beyond its idle bound and the heaps'
 * free pages once enough were freed (the give-back thread, once the heaps
 * are quiet). */
OpcUa_Void OpcUa_P_Memory_GiveBackIdle(OpcUa_Void);

/* Gives the kept blocks, these and the chunks' (opcua_p_memorychunks.h),
 * back to the system (the platform's clean-up does), after the give-back
 * thread has ended: the bytes they held. */
OpcUa_Size OpcUa_P_Memory_ReleaseKept(OpcUa_Void);

/* A heap block of nSize bytes, or null when memory is exhausted. */
OpcUa_Void* OpcUa_P_Memory_Alloc(OpcUa_Size nSize);

/* Resizes like realloc; a null block allocates a new one. */
OpcUa_Void* OpcUa_P_Memory_ReAlloc(OpcUa_Void* pBuffer, OpcUa_Size nSize);

/* Frees a block; null is ignored. */
OpcUa_Void OpcUa_P_Memory_Free(OpcUa_Void* pBuffer);

/* Memory the platform hands to its callers, who give it back with the
 * stack's OpcUa_Memory_Free (OpcUa_ByteString_Clear and the like), and
 * memory of theirs it releases: it comes from and goes to the allocator of
 * the stack's call table, which an application may count or replace. Before
 * the stack has a call table it is the platform's own. */
OpcUa_Void* OpcUa_P_Memory_CallerAlloc(OpcUa_Size nSize);
OpcUa_Void* OpcUa_P_Memory_CallerReAlloc(OpcUa_Void* pBuffer, OpcUa_Size nSize);
OpcUa_Void OpcUa_P_Memory_CallerFree(OpcUa_Void* pBuffer);

/* Copies nCount bytes when they fit into the destination: BadOutOfRange (and
 * nothing copied) when they do not. */
OpcUa_StatusCode OpcUa_P_Memory_MemCpy(OpcUa_Void* pDestination,
                                       OpcUa_Size nDestinationSize,
                                       const OpcUa_Void* pSource,
                                       OpcUa_Size nCount);

OPCUA_END_EXTERN_C

#endif /* OPCUA_P_MEMORY_H_ */
