/* The send queues of the transports: a singly linked chain of buffers that
 * still have to go out on a socket. Each element owns its data block; its
 * end of data is the number of bytes to send and its position the number
 * already sent. A transport hands chains to another transport's
 * AddToSendQueue, which takes them over. */
#ifndef OPCUA_BUFFERLIST_H_
#define OPCUA_BUFFERLIST_H_

#include "opcua_core.h"
#include "opcua_listener.h" /* declares OpcUa_BufferList */

OPCUA_BEGIN_EXTERN_C

struct _OpcUa_BufferList
{
    OpcUa_Buffer Buffer;
    OpcUa_BufferList* pNext;
};

/* Clears and frees every element of the chain and nulls *ppList. */
OpcUa_Void OpcUa_BufferList_Delete(OpcUa_BufferList** ppList);

/* Appends the chain pList (null: nothing) at the end of the queue *ppQueue. */
OpcUa_Void OpcUa_BufferList_Append(OpcUa_BufferList** ppQueue, OpcUa_BufferList* pList);

/* True when the queue holds no element. */
OpcUa_Boolean OpcUa_BufferList_IsEmpty(const OpcUa_BufferList* pQueue);

/* Detaches the output stream's buffer and makes one element out of what is
 * still unsent: a copy of its bytes up to the end of data, the position
 * kept. The stream's own buffer is released; the stream stays open.
 * BadNoData when the stream has no buffer, BadOutOfMemory. */
OpcUa_StatusCode OpcUa_BufferList_CreateFromStream(OpcUa_OutputStream* pStream, OpcUa_BufferList** ppElement);

/* Writes the unsent bytes of the queue's first element without blocking.
 * *puWritten is the count the socket took. Good: the element went out in
 * full and was removed; GoodCallAgain: the socket took part or nothing (the
 * platform raises WRITE once it takes more); BadDisconnect: the write
 * failed. An empty queue gives Good with nothing written. */
OpcUa_StatusCode OpcUa_BufferList_WriteFirst(OpcUa_Socket hSocket,
                                             OpcUa_BufferList** ppQueue,
                                             OpcUa_UInt32* puWritten);

OPCUA_END_EXTERN_C

#endif /* OPCUA_BUFFERLIST_H_ */
