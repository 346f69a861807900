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

/* Tells the sender of a message whether it went out: Good once the element
 * holding its last bytes went to the socket whole, Bad when the element was
 * dropped unsent. Called once, on whichever thread finds out, with none of
 * the stack's locks held: it may take its own locks, wait for other
 * threads and call the stack (send, close a channel or a connection), but
 * must not delete the listener or endpoint whose thread calls it. */
typedef OpcUa_Void (OpcUa_BufferList_PfnSent)(OpcUa_Void* pContext, OpcUa_StatusCode uStatus);

struct _OpcUa_BufferList
{
    OpcUa_Buffer Buffer;
    OpcUa_BufferList* pNext;
    /* Set on the element with a message's last bytes whose sender waits to
     * be told; uSentStatus is what it is told once the element went out,
     * replaced by the status of its loss should it be dropped. */
    OpcUa_BufferList_PfnSent* pfSent;
    OpcUa_Void* pSentContext;
    OpcUa_StatusCode uSentStatus;
};

/* Clears and frees every element of the chain and nulls *ppList. A sender
 * still waiting is told BadConnectionClosed at once: a caller that holds a
 * lock takes the reports out first (OpcUa_BufferList_TakeReports). */
OpcUa_Void OpcUa_BufferList_Delete(OpcUa_BufferList** ppList);

/* The sender of the message whose last bytes are the queue's last element
 * is told through pfSent once that element is done: uSentStatus once it
 * went out (a message sent in place of another tells which with a status
 * of its own), the Bad status of its loss otherwise. BadInvalidState for an
 * empty queue or an element already told about. */
OpcUa_StatusCode OpcUa_BufferList_TellWhenSent(OpcUa_BufferList* pQueue,
                                               OpcUa_BufferList_PfnSent* pfSent,
                                               OpcUa_Void* pContext,
                                               OpcUa_StatusCode uSentStatus);

/* Empties the queue *ppQueue: the elements whose senders wait go, their
 * data freed, to the end of *ppReports with uStatus, the others are freed.
 * Called under the lock of the queue; the reports are told without it. */
OpcUa_Void OpcUa_BufferList_TakeReports(OpcUa_BufferList** ppQueue,
                                        OpcUa_BufferList** ppReports,
                                        OpcUa_StatusCode uStatus);

/* Tells each report its status, in order, and frees the list. */
OpcUa_Void OpcUa_BufferList_TellReports(OpcUa_BufferList** ppReports);

/* Takes the reports out of *ppReports under hMutex, which guards them, and
 * tells them once it is let go. */
OpcUa_Void OpcUa_BufferList_TellReportsGuarded(OpcUa_Mutex hMutex, OpcUa_BufferList** ppReports);

/* Appends the chain pList (null: nothing) at the end of the queue *ppQueue. */
OpcUa_Void OpcUa_BufferList_Append(OpcUa_BufferList** ppQueue, OpcUa_BufferList* pList);

/* True when the queue holds no element. */
OpcUa_Boolean OpcUa_BufferList_IsEmpty(const OpcUa_BufferList* pQueue);

/* True when the queue's elements hold nBytes unsent bytes or more; counts
 * no further than that. */
OpcUa_Boolean OpcUa_BufferList_HoldsAtLeast(const OpcUa_BufferList* pQueue, OpcUa_Size nBytes);

/* Detaches the output stream's buffer and makes one element out of what is
 * still unsent: a copy of its bytes up to the end of data, the position
 * kept. The stream's own buffer is released; the stream stays open.
 * BadNoData when the stream has no buffer, BadOutOfMemory. */
OpcUa_StatusCode OpcUa_BufferList_CreateFromStream(OpcUa_OutputStream* pStream, OpcUa_BufferList** ppElement);

/* Writes the unsent bytes of the queue's first element without blocking.
 * *puWritten is the count the socket took. Good: the element went out in
 * full and was removed (an element whose sender waits goes to *ppReports
 * with Good, to be told once the caller lets go of its locks); GoodCallAgain: the socket took part or nothing (the
 * platform raises WRITE once it takes more); BadDisconnect: the write
 * failed. An empty queue gives Good with nothing written. */
OpcUa_StatusCode OpcUa_BufferList_WriteFirst(OpcUa_Socket hSocket,
                                             OpcUa_BufferList** ppQueue,
                                             OpcUa_UInt32* puWritten,
                                             OpcUa_BufferList** ppReports);

OPCUA_END_EXTERN_C

#endif /* OPCUA_BUFFERLIST_H_ */
