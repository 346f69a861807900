/* The record through which one call of a client channel is completed: a
 * thread waiting for the outcome (synchronous calls, connect, disconnect)
 * or the callback an asynchronous call gave. The status stays
 * BadWaitingForResponse until the first completion; later ones are
 * ignored.
 *
 * A call state is shared by the caller and whoever completes it (the
 * connection below, or the channel's connection-state callback slot), so it
 * counts references: Create gives one, AddRef another, and Delete gives one
 * back and frees the record with the last. A completion therefore never
 * reaches a freed record, even after its waiter has given up. */
#ifndef OPCUA_ASYNCCALLSTATE_H_
#define OPCUA_ASYNCCALLSTATE_H_

#include "opcua_core.h"
#include "opcua_encodeabletype.h"

OPCUA_BEGIN_EXTERN_C

typedef struct _OpcUa_InternalChannel* OpcUa_Channel;

/* Called once per asynchronous request: with the decoded response and its
 * type, which the callback then owns (it clears and frees the object), or
 * with neither and a status that is not Good. */
typedef OpcUa_StatusCode (OpcUa_Channel_ResponseCallback)(OpcUa_Channel hChannel,
                                                          OpcUa_Void* pResponse,
                                                          OpcUa_EncodeableType* pResponseType,
                                                          OpcUa_Void* pCallbackData,
                                                          OpcUa_StatusCode uStatus);

typedef struct _OpcUa_AsyncCallState
{
    OpcUa_Channel Channel;
    OpcUa_Void* Response; /* a decoded response, or for a connect the token record */
    OpcUa_EncodeableType* ResponseType;
    OpcUa_StatusCode Status; /* guarded by WaitMutex */
    OpcUa_Mutex WaitMutex;
    OpcUa_Semaphore WaitSemaphore; /* posted once, on the first completion */
    OpcUa_Channel_ResponseCallback* Callback; /* null for a waiting caller */
    OpcUa_Void* CallbackData;
    OpcUa_UInt32 ReferenceCount; /* atomic */
} OpcUa_AsyncCallState;

/* A call state for the channel with one reference; BadInvalidArgument for
 * null arguments, BadOutOfMemory, or the platform's status for the mutex
 * and the semaphore (nothing is kept then). */
OpcUa_StatusCode OpcUa_AsyncCallState_Create(OpcUa_Channel hChannel, OpcUa_AsyncCallState** ppAsyncState);

/* One more reference; nothing for null. */
OpcUa_Void OpcUa_AsyncCallState_AddRef(OpcUa_AsyncCallState* pAsyncState);

/* Gives one reference back and nulls the pointer; the last frees the
 * record, its mutex and semaphore, never the response. Nothing for null. */
OpcUa_Void OpcUa_AsyncCallState_Delete(OpcUa_AsyncCallState** ppAsyncState);

/* Waits until completed, at most uTimeout ms (0: no limit). Returns the
 * completion's status, or BadTimeout when the time ran out, after which
 * the status is BadOperationAbandoned and a late completion is ignored. */
OpcUa_StatusCode OpcUa_AsyncCallState_WaitForCompletion(OpcUa_AsyncCallState* pAsyncState, OpcUa_UInt32 uTimeout);

/* The first completion stores the status and wakes the waiter; a later
 * one changes nothing and gives BadInvalidState. */
OpcUa_StatusCode OpcUa_AsyncCallState_SignalCompletion(OpcUa_AsyncCallState* pAsyncState, OpcUa_StatusCode uStatus);

/* The same, storing the response and its type with the status; a later
 * completion's response is not kept (BadInvalidState: it stays the
 * caller's). */
OpcUa_StatusCode OpcUa_AsyncCallState_Complete(OpcUa_AsyncCallState* pAsyncState,
                                               OpcUa_Void* pResponse,
                                               OpcUa_EncodeableType* pResponseType,
                                               OpcUa_StatusCode uStatus);

OPCUA_END_EXTERN_C

#endif /* OPCUA_ASYNCCALLSTATE_H_ */
