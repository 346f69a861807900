/*
 * Runs the server side of secure channels on top of a transport listener: chunks that arrive on
 * connections are opened, joined into complete requests and handed to the owner's callback.
 * Transport events enter through OnNotify; a chunk goes on to ProcessRequest, is matched to its
 * channel, joins that channel's pending message and, once final, reaches the owner on the network
 * thread or through a thread pool. The record's Mutex guards the listener's state, the lost send
 * reports and the refusal details, and is released while the owner handles a request. A channel
 * can outlive its connection: unbinding loosens the two, and a renewal may take the channel over
 * later. The order of use is Create, Open, Close, Delete.
 */
#include "opcua_securelistener.h"

#include <string.h>

#include "opcua_binaryencoderinternal.h"
#include "opcua_bufferlist.h"
#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_proxystub.h"
#include "opcua_secureconversation.h"
#include "opcua_securelistener_opensecurechannel.h"
#include "opcua_securelistener_responses.h"
#include "opcua_tcplistener.h"
#include "opcua_tcpmessage.h"
#include "opcua_tcpsecurechannel.h"
#include "opcua_trace.h"
#include "opcua_types.h"

/* The first four bytes of a message body that a discovery-only channel
 * accepts: the four-byte form of a NodeId in namespace 0 (encoding byte 1,
 * namespace byte 0, UInt16 identifier). */
#define OPCUA_SECURELISTENER_FOURBYTE_NODEID(xIdentifier) (0x01u | ((OpcUa_UInt32)(xIdentifier) << 16))

/* A request the listener hands to the thread pool: the message is complete
 * and opened, so that the order of the channel's sequence numbers is kept
 * on the network thread. */
typedef struct _OpcUa_SecureListener_ThreadPoolJob
{
    /* Passed on to the owner as it was when the request came in; the connection may have closed by
       the time a worker runs the job. */
    OpcUa_Handle hConnection;
    OpcUa_SecureListener* pListener;
    /* Belongs to the job once it is queued. The worker deletes it after the owner's call,
       OpcUa_SecureListener_Free deletes it for a job that never ran, and QueueRequest hands it
       back to its caller when the pool refuses the job. */
    OpcUa_InputStream* pMessage;
    /* Taken from the channel at queueing time, so the worker checks the request against the
       setting that held when the message was complete. */
    OpcUa_Boolean bDiscoveryOnly;
    /* An id and not a pointer, because a waiting job holds no reference on its channel. The worker
       looks the channel up again and drops the request when the table no longer has it. */
    OpcUa_UInt32 uSecureChannelId;
} OpcUa_SecureListener_ThreadPoolJob;

/* Declared ahead because Open registers it with the transport, while its definition needs the
   event handlers further down. */
static OpcUa_StatusCode OpcUa_SecureListener_OnNotify(OpcUa_Listener* pTransportListener,
                                                      OpcUa_Void* pCallbackData,
                                                      eOpcUa_Listener_Event eEvent,
                                                      OpcUa_Handle hConnection,
                                                      OpcUa_InputStream** ppStream,
                                                      OpcUa_StatusCode uOperationStatus);

/*============================================================================
 * Shared helpers
 *===========================================================================*/

OpcUa_StatusCode OpcUa_SecureListener_RaiseChannelEvent(OpcUa_SecureListener* pListener,
                                                        OpcUa_UInt32 uSecureChannelId,
                                                        eOpcUa_SecureListener_SecureChannelEvent eEvent,
                                                        OpcUa_StatusCode uStatus,
                                                        OpcUa_ByteString* pClientCertificate,
                                                        OpcUa_String* pSecurityPolicyUri,
                                                        OpcUa_UInt16 uMessageSecurityModes,
                                                        OpcUa_UInt32 uRequestedLifetime)
{
    /* Having no channel callback is a valid setup: the event is dropped and counts as delivered. */
    if (pListener == OpcUa_Null || pListener->pfnSecureChannelCallback == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    /* The callback's own status goes back to the caller. The calls in this file ignore it, so an
       owner cannot stop a close or a lost connection by returning a bad status. */
    return pListener->pfnSecureChannelCallback(uSecureChannelId, eEvent, uStatus, pClientCertificate,
                                               pSecurityPolicyUri, uMessageSecurityModes, uRequestedLifetime,
                                               pListener->pSecureChannelCallbackData);
}

OpcUa_Void OpcUa_SecureListener_FreeChain(OpcUa_ByteString** ppChain)
{
    /* The elements are views into the chain as received. */
    OpcUa_Memory_Free(*ppChain);
    *ppChain = OpcUa_Null;
}

/* Gives back the reference that a table lookup took and nulls the caller's pointer. Error paths
   may therefore call it whether or not the lookup succeeded, and a second call does nothing. The
   channel must not be touched afterwards, since this may have been the last reference that kept
   it. */
OpcUa_Void OpcUa_SecureListener_ReleaseChannel(OpcUa_SecureListener* pListener, OpcUa_SecureChannel** ppChannel)
{
    if (ppChannel != OpcUa_Null && *ppChannel != OpcUa_Null)
    {
        OpcUa_SecureListener_ChannelManager_ReleaseChannel(pListener->ChannelManager, ppChannel);
        *ppChannel = OpcUa_Null;
    }
}

OpcUa_Void OpcUa_SecureListener_DropPendingInput(OpcUa_SecureChannel* pChannel)
{
    OpcUa_Stream* pPending = OpcUa_Null;

    OpcUa_SecureChannel_GetPendingInputStream(pChannel, &pPending);
    if (pPending != OpcUa_Null)
    {
        /* Detached before it is deleted, so that the channel does not point at a stream that is
           gone. */
        OpcUa_SecureChannel_SetPendingInputStream(pChannel, OpcUa_Null);
        OpcUa_Stream_Close(pPending);
        OpcUa_Stream_Delete(&pPending);
    }
}

/* Loosens a channel from its connection in a fixed order: the connection handle, the chunks still
   queued, a held-back response, then the partly received message. The callers here hold the
   listener mutex, which guards the unbound count, so the lock taken for the Lost list further down
   is a nested one and relies on a mutex that the same thread may lock again. Lock order is
   listener mutex, write mutex, state mutex. */
OpcUa_Void OpcUa_SecureListener_UnbindConnection(OpcUa_SecureListener* pListener,
                                                 OpcUa_SecureChannel* pChannel,
                                                 OpcUa_Boolean bCloseWhenDone)
{
    OpcUa_Handle hConnection = OpcUa_Null;
    OpcUa_BufferList* pLost = OpcUa_Null;
    OpcUa_Stream* pDelayedStream = OpcUa_Null;
    OpcUa_Void* pDelayedResponse = OpcUa_Null;
    OpcUa_EncodeableType* pDelayedType = OpcUa_Null;

    /* Loosened under the write mutex, so that no message queues a chunk
     * once the queue went. */
    pChannel->LockWriteMutex(pChannel);
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    hConnection = pChannel->TransportConnection;
    /* A channel without a connection keeps the number it has, so unbinding it twice does not make
       it look freshly unbound. */
    if (hConnection != OpcUa_Null)
    {
        /* Counts upwards, so a lower number means unbound for longer: with UnboundCount at 7 this
           channel gets 8, and the next one to lose its connection gets 9. */
        pChannel->UnboundOrder = ++pListener->UnboundCount;
        /* Tells LimitUnbound that there is something to count. The limit is not applied here
           because the caller holds the listener mutex and a reference on this channel. */
        pListener->UnboundSinceLimit = OpcUa_True;
    }
    pChannel->TransportConnection = OpcUa_Null;
    pChannel->SendCut = OpcUa_False;
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    /* The transport tells the senders of what it takes, once written or
     * dropped with its connection. */
    if (pChannel->SendQueue != OpcUa_Null && hConnection != OpcUa_Null &&
        OpcUa_IsGood(OpcUa_Listener_AddToSendQueue(pListener->TransportListener, hConnection, pChannel->SendQueue,
                                                   bCloseWhenDone ? 1u : 0u)))
    {
        /* The chunks are the transport's from here on. Without this line TakeReports below would
           report chunks as lost that the transport still has in hand. */
        pChannel->SendQueue = OpcUa_Null;
    }
    /* What the transport did not take can never be sent: a later connection
     * of the channel starts with an empty queue. */
    OpcUa_BufferList_TakeReports(&pChannel->SendQueue, &pLost, OpcUa_BadConnectionClosed);
    /* The block came from the old connection's socket. Left set, it would make the channel queue
       chunks on its next connection for a write completion that belongs to the old one. */
    pChannel->SendBlocked = OpcUa_False;
    pChannel->UnlockWriteMutex(pChannel);
    if (pLost != OpcUa_Null)
    {
        /* The reports are only collected here. Telling them runs the senders' code, which must not
           happen under the locks held now; TellLost or Close does it later. */
        OpcUa_Mutex_Lock(pListener->Mutex);
        OpcUa_BufferList_Append(&pListener->Lost, pLost);
        OpcUa_Mutex_Unlock(pListener->Mutex);
    }

    OpcUa_Mutex_Lock(pChannel->StateMutex);
    /* The three fields are taken and cleared together under the state mutex, so another thread
       sees either the whole held-back response or none of it. What they pointed to is then deleted
       by this thread alone. */
    pDelayedStream = pChannel->DelayedResponseStream;
    pDelayedResponse = pChannel->DelayedResponse;
    pDelayedType = pChannel->DelayedResponseType;
    pChannel->DelayedResponseStream = OpcUa_Null;
    pChannel->DelayedResponse = OpcUa_Null;
    pChannel->DelayedResponseType = OpcUa_Null;
    /* An answer the owner still held is gone with the connection. */
    pChannel->OpenAwaitingOwner = OpcUa_False;
    OpcUa_Mutex_Unlock(pChannel->StateMutex);

    /* The held-back stream holds a channel reference, given back through the
     * table's lock, which is never taken under the state mutex. */
    OpcUa_Stream_Delete(&pDelayedStream);
    if (pDelayedResponse != OpcUa_Null)
    {
        OpcUa_EncodeableObject_Delete(pDelayedType, &pDelayedResponse);
    }
    /* The rest of a message never arrives on another connection. */
    OpcUa_SecureListener_DropPendingInput(pChannel);
}

/* Tells the senders of chunks that will not be sent, one report at a time and with the mutex
   released, so that a report may call back into the listener. LostTellers counts the threads that
   are between the unlock and the next lock. Once the listener is closed the loop ends and leaves
   the remaining reports to Close. */
OpcUa_Void OpcUa_SecureListener_TellLost(OpcUa_SecureListener* pListener)
{
    OpcUa_BufferList* pReport = OpcUa_Null;

    OpcUa_Mutex_Lock(pListener->Mutex);
    while (pListener->Lost != OpcUa_Null && pListener->State != OpcUa_SecureListener_State_Closed)
    {
        pReport = pListener->Lost;
        pListener->Lost = pReport->pNext;
        /* Cut off from the rest of the list, which other threads may change while this one report
           is told without the mutex. */
        pReport->pNext = OpcUa_Null;
        ++pListener->LostTellers;
        OpcUa_Mutex_Unlock(pListener->Mutex);
        OpcUa_BufferList_TellReports(&pReport);
        OpcUa_Mutex_Lock(pListener->Mutex);
        /* Only the last teller wakes Close, and clearing the flag makes it a single post for a
           single wait. With two tellers and Close waiting, the first to finish takes the count
           from 2 to 1 and posts nothing; the second takes it from 1 to 0 and posts once. */
        if (--pListener->LostTellers == 0 && pListener->LostCloseWaits)
        {
            pListener->LostCloseWaits = OpcUa_False;
            OpcUa_Semaphore_Post(pListener->LostTold, 1);
        }
    }
    OpcUa_Mutex_Unlock(pListener->Mutex);
}

/* Close's part of telling the lost: every report left, also those a report
 * another thread tells meanwhile leaves behind, and the end of that one.
 * It waits for no lock a report may take. */
static OpcUa_Void OpcUa_SecureListener_TellLostAtClose(OpcUa_SecureListener* pRecord)
{
    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* Tested anew after every step: a report told by another thread may add entries to Lost while
       this thread waits or tells its own. */
    while (pRecord->Lost != OpcUa_Null || pRecord->LostTellers > 0)
    {
        if (pRecord->Lost != OpcUa_Null)
        {
            /* The mutex is let go first because TellReportsGuarded is given both the mutex and the
               list, and does its own locking around the list. */
            OpcUa_Mutex_Unlock(pRecord->Mutex);
            OpcUa_BufferList_TellReportsGuarded(pRecord->Mutex, &pRecord->Lost);
        }
        else
        {
            /* Set under the mutex, so a teller that finishes after the unlock sees it. The
               semaphore keeps its count, so a post that comes before the wait starts is not
               missed. */
            pRecord->LostCloseWaits = OpcUa_True;
            OpcUa_Mutex_Unlock(pRecord->Mutex);
            OpcUa_Semaphore_Wait(pRecord->LostTold);
        }
        OpcUa_Mutex_Lock(pRecord->Mutex);
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
}

/* Applies the table's limit on channels without a connection, but only when one was unbound since
   the last call, which spares most events a walk through the table. Callers must not hold the
   listener mutex or a channel lock. */
OpcUa_Void OpcUa_SecureListener_LimitUnbound(OpcUa_SecureListener* pListener)
{
    OpcUa_Boolean bUnbound = OpcUa_False;

    OpcUa_Mutex_Lock(pListener->Mutex);
    bUnbound = pListener->UnboundSinceLimit;
    /* Cleared in the same locked step as it is read. A channel unbound right after this sets it
       again, and the next call takes care of that channel. */
    pListener->UnboundSinceLimit = OpcUa_False;
    OpcUa_Mutex_Unlock(pListener->Mutex);
    if (bUnbound)
    {
        OpcUa_SecureListener_ChannelManager_LimitUnbound(pListener->ChannelManager);
    }
}

/* The channel bound to a transport connection, or the lookup's status. */
static OpcUa_StatusCode OpcUa_SecureListener_ChannelOfConnection(OpcUa_SecureListener* pListener,
                                                                 OpcUa_Handle hConnection,
                                                                 OpcUa_SecureChannel** ppChannel)
{
    /* On Good the caller holds a reference and gives it back with ReleaseChannel. */
    return OpcUa_SecureListener_ChannelManager_GetChannelByTransportConnection(pListener->ChannelManager,
                                                                               hConnection, ppChannel);
}

/* Gives a snapshot: another thread may unbind the channel as soon as the state mutex is free. A
   caller that acts on the result and needs it to hold keeps the listener mutex, under which this
   file does its unbinding. */
static OpcUa_Handle OpcUa_SecureListener_ConnectionOf(OpcUa_SecureChannel* pChannel)
{
    OpcUa_Handle hConnection = OpcUa_Null;

    OpcUa_Mutex_Lock(pChannel->StateMutex);
    hConnection = pChannel->TransportConnection;
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    return hConnection;
}

/*============================================================================
 * Create, Open, Close, Delete
 *===========================================================================*/

/* Frees whatever Create made so far; the record may be partly filled. */
static OpcUa_Void OpcUa_SecureListener_Free(OpcUa_SecureListener* pRecord)
{
    OpcUa_SecureListener_ThreadPoolJob* pJob = OpcUa_Null;

    /* The pool goes first, since its workers use the job list, the channel table and the mutex
       that are deleted below. */
    if (pRecord->ThreadPool != OpcUa_Null)
    {
        OpcUa_ThreadPool_Delete(&pRecord->ThreadPool);
    }
    if (pRecord->PendingJobs != OpcUa_Null)
    {
        /* Jobs the pool dropped unrun at its end. */
        while ((pJob = (OpcUa_SecureListener_ThreadPoolJob*)OpcUa_List_RemoveFirstElement(pRecord->PendingJobs)) !=
               OpcUa_Null)
        {
            OpcUa_Stream_Delete(&pJob->pMessage);
            OpcUa_Memory_Free(pJob);
        }
        OpcUa_List_Delete(&pRecord->PendingJobs);
    }
    /* The table goes while the mutex still exists, because its removal callback locks that mutex. */
    OpcUa_SecureListener_ChannelManager_Delete(&pRecord->ChannelManager);
    OpcUa_BufferList_TellReports(&pRecord->Lost);
    OpcUa_SecureListener_PolicyManager_Delete(&pRecord->PolicyManager);
    /* Null when Create failed at the provider: it frees a provider that was not made properly by
       itself, so this step meets only complete ones. */
    if (pRecord->PKIProvider != OpcUa_Null)
    {
        OpcUa_PKIProvider_Delete(pRecord->PKIProvider);
        OpcUa_Memory_Free(pRecord->PKIProvider);
        pRecord->PKIProvider = OpcUa_Null;
    }
    OpcUa_SecureListener_FreeChain(&pRecord->Chain);
    pRecord->ChainCount = 0;
    /* It pointed into the chain that was just freed. */
    pRecord->OwnCertificate = OpcUa_Null;
    if (pRecord->Mutex != OpcUa_Null)
    {
        OpcUa_Mutex_Delete(&pRecord->Mutex);
    }
    OpcUa_Semaphore_Delete(&pRecord->OwnerCallEnded);
    OpcUa_Semaphore_Delete(&pRecord->LostTold);
    pRecord->SanityCheck = 0;
    OpcUa_Memory_Free(pRecord);
}

/* The table calls this for a channel it takes out on its own account, after a timeout or to make
   room. It remembers an id given up for room, closes the connection if one is still bound, and
   reports the channel closed to the owner in both cases. */
static OpcUa_Void OpcUa_SecureListener_ChannelRemovedCallback(OpcUa_SecureChannel* pChannel, OpcUa_Void* pCallbackData)
{
    OpcUa_SecureListener* pListener = (OpcUa_SecureListener*)pCallbackData;
    OpcUa_Handle hConnection = OpcUa_SecureListener_ConnectionOf(pChannel);

    if (pChannel->GivenUpForRoom)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                    "OpcUa_SecureListener_ChannelRemovedCallback: SecureChannel %u given up for room!\n",
                    pChannel->SecureChannelId);
        OpcUa_Mutex_Lock(pListener->Mutex);
        /* A ring of the latest ids given up for room, read by RefusalReason when a client still
           uses one of them. The index wraps to 0 after the last slot, so a new id overwrites the
           oldest. */
        pListener->GivenUp[pListener->GivenUpNext] = pChannel->SecureChannelId;
        pListener->GivenUpNext = (pListener->GivenUpNext + 1u) % OPCUA_SECURELISTENER_GIVEN_UP_KEPT;
        OpcUa_Mutex_Unlock(pListener->Mutex);
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_SecureListener_ChannelRemovedCallback: SecureChannel %u timed out!\n",
                    pChannel->SecureChannelId);
    }
    if (hConnection != OpcUa_Null)
    {
        OpcUa_Listener_CloseConnection(pListener->TransportListener, hConnection, OpcUa_Good);
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_SecureListener_ChannelRemovedCallback: SecureChannel %u has no transport connection set!\n",
                    pChannel->SecureChannelId);
    }
    OpcUa_SecureListener_RaiseChannelEvent(pListener, pChannel->SecureChannelId, eOpcUa_SecureListener_SecureChannelClose,
                                           OpcUa_BadSecureChannelClosed, OpcUa_Null, OpcUa_Null, 0, 0);
}

/* Positive configuration values, or the fallback. */
static OpcUa_UInt32 OpcUa_SecureListener_PoolSetting(OpcUa_Int32 iValue, OpcUa_UInt32 uFallback)
{
    /* With a fallback of 5, a configured 8 gives 8, while 0 and -3 both give 5. The cast is
       reached only for values above zero, so no negative number turns into a huge count. */
    return iValue > 0 ? (OpcUa_UInt32)iValue : uFallback;
}

/* Makes the job list before the pool, because a worker's first act is to take its job off that
   list. When the pool cannot be made the list stays in the record, and Create's failure path frees
   it. */
static OpcUa_StatusCode OpcUa_SecureListener_CreateThreadPool(OpcUa_SecureListener* pRecord)
{
    const OpcUa_ProxyStub_Configuration* pConfiguration = &OpcUa_ProxyStub_g_Configuration;
    OpcUa_UInt32 uThreads = OpcUa_SecureListener_PoolSetting(pConfiguration->iSecureListener_ThreadPool_MinThreads, 5);
    OpcUa_StatusCode uStatus = OpcUa_List_Create(&pRecord->PendingJobs);

    if (OpcUa_IsGood(uStatus))
    {
        /* The pool is never resized: the smaller count of threads serves. */
        uStatus = OpcUa_ThreadPool_Create(
            &pRecord->ThreadPool, uThreads, uThreads,
            OpcUa_SecureListener_PoolSetting(pConfiguration->iSecureListener_ThreadPool_MaxJobs, 20),
            pConfiguration->bSecureListener_ThreadPool_BlockOnAdd, pConfiguration->uSecureListener_ThreadPool_Timeout);
    }
    return uStatus;
}

/* The own certificate out of the server's certificate or chain. */
static OpcUa_StatusCode OpcUa_SecureListener_SplitServerCertificate(OpcUa_SecureListener* pRecord,
                                                                    OpcUa_ByteString* pServerCertificate)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* A listener without a certificate is allowed: the chain stays empty, OwnCertificate stays
       null and the status is Good. */
    if (pServerCertificate == OpcUa_Null || pServerCertificate->Length < 1 || pServerCertificate->Data == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    /* Kept as a pointer to the caller's byte string, which must therefore outlive the listener. */
    pRecord->ServerCertificate = pServerCertificate;
    uStatus = OpcUa_PKIProvider_SplitCertificateChain(pRecord->PKIProvider, pServerCertificate, &pRecord->ChainCount,
                                                      &pRecord->Chain);
    /* A provider that cannot split chains is no error. ServerCertificate is then all there is, and
       OwnCertificate stays null. */
    if (OpcUa_IsEqual(uStatus, OpcUa_BadNotSupported))
    {
        pRecord->ChainCount = 0;
        pRecord->Chain = OpcUa_Null;
        return OpcUa_Good;
    }
    if (OpcUa_IsGood(uStatus) && pRecord->Chain != OpcUa_Null && pRecord->ChainCount > 0)
    {
        /* The first element of the chain is the server's own certificate. This is a pointer into
           the chain array and is good only until FreeChain. */
        pRecord->OwnCertificate = &pRecord->Chain[0];
    }
    return uStatus;
}

/* Builds the record step by step; each step runs only while the status is still good, and a
   failure hands the partly filled record to OpcUa_SecureListener_Free. The transport listener,
   codecs, namespace and type tables are kept as pointers and stay the caller's, so they must
   outlive the listener. On any failure *ppListener is null, unless ppListener itself was. */
OpcUa_StatusCode OpcUa_SecureListener_Create(OpcUa_Listener* pTransportListener,
                                             OpcUa_Decoder* pDecoder,
                                             OpcUa_Encoder* pEncoder,
                                             OpcUa_StringTable* pNamespaceUris,
                                             OpcUa_EncodeableTypeTable* pKnownTypes,
                                             OpcUa_ByteString* pServerCertificate,
                                             OpcUa_Key* pServerPrivateKey,
                                             OpcUa_Void* pPKIConfig,
                                             OpcUa_UInt32 uPolicyCount,
                                             OpcUa_Endpoint_SecurityPolicyConfiguration* pPolicies,
                                             OpcUa_SecureListener_SecureChannelCallback* pfnSecureChannelCallback,
                                             OpcUa_Void* pSecureChannelCallbackData,
                                             OpcUa_Listener** ppListener)
{
    OpcUa_SecureListener* pRecord = OpcUa_Null;
    OpcUa_UInt32 uIndex = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppListener == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppListener = OpcUa_Null;
    if (pTransportListener == OpcUa_Null || pDecoder == OpcUa_Null || pEncoder == OpcUa_Null ||
        pNamespaceUris == OpcUa_Null || pKnownTypes == OpcUa_Null || pPolicies == OpcUa_Null ||
        pPKIConfig == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pRecord = (OpcUa_SecureListener*)OpcUa_Memory_Alloc(sizeof(OpcUa_SecureListener));
    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* The failure path depends on this: a null member tells OpcUa_SecureListener_Free that the
       member was not made. */
    memset(pRecord, 0, sizeof(OpcUa_SecureListener));

    pRecord->PKIProvider = (OpcUa_PKIProvider*)OpcUa_Memory_Alloc(sizeof(OpcUa_PKIProvider));
    uStatus = pRecord->PKIProvider != OpcUa_Null ? OpcUa_Good : OpcUa_BadOutOfMemory;
    if (OpcUa_IsGood(uStatus))
    {
        memset(pRecord->PKIProvider, 0, sizeof(OpcUa_PKIProvider));
        uStatus = OpcUa_PKIProvider_Create((OpcUa_CertificateStoreConfiguration*)pPKIConfig, pRecord->PKIProvider);
        if (OpcUa_IsBad(uStatus))
        {
            /* Freed here and nulled, so that the general cleanup does not call
               OpcUa_PKIProvider_Delete on a provider whose creation failed. */
            OpcUa_Memory_Free(pRecord->PKIProvider);
            pRecord->PKIProvider = OpcUa_Null;
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_SplitServerCertificate(pRecord, pServerCertificate);
    }
    /* With the pool switched off ThreadPool stays null, which makes DispatchRequest call the owner
       on the network thread. */
    if (OpcUa_IsGood(uStatus) && OpcUa_ProxyStub_g_Configuration.bSecureListener_ThreadPool_Enabled)
    {
        uStatus = OpcUa_SecureListener_CreateThreadPool(pRecord);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_ChannelManager_Create(OpcUa_SecureListener_ChannelRemovedCallback, pRecord,
                                                             &pRecord->ChannelManager);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_PolicyManager_Create(&pRecord->PolicyManager);
    }
    /* Stops at the first policy the manager does not take; the listener is then not created at all
       rather than with some of its policies missing. */
    for (uIndex = 0; OpcUa_IsGood(uStatus) && uIndex < uPolicyCount; uIndex++)
    {
        uStatus = OpcUa_SecureListener_PolicyManager_AddSecurityPolicyConfiguration(pRecord->PolicyManager,
                                                                                   &pPolicies[uIndex]);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Mutex_Create(&pRecord->Mutex);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Both semaphores start at 0, so a wait blocks until the matching post arrives. */
        uStatus = OpcUa_Semaphore_Create(&pRecord->OwnerCallEnded, 0, 0x7FFFFFFFu);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Semaphore_Create(&pRecord->LostTold, 0, 0x7FFFFFFFu);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_SecureListener_Free(pRecord);
        return uStatus;
    }

    pRecord->Decoder = pDecoder;
    pRecord->Encoder = pEncoder;
    pRecord->NamespaceUris = pNamespaceUris;
    pRecord->KnownTypes = pKnownTypes;
    if (pServerPrivateKey != OpcUa_Null)
    {
        /* Copies the key structure itself. Key data it points to is still the caller's and has to
           stay valid as long as the listener. */
        pRecord->ServerPrivateKey = *pServerPrivateKey;
        pRecord->HasPrivateKey = OpcUa_True;
    }
    pRecord->SanityCheck = OpcUa_SecureListener_Signature;
    pRecord->TransportListener = pTransportListener;
    pRecord->State = OpcUa_SecureListener_State_Closed;
    pRecord->pfnSecureChannelCallback = pfnSecureChannelCallback;
    pRecord->pSecureChannelCallbackData = pSecureChannelCallbackData;
    pRecord->NextSecureChannelId = OpcUa_GetTickCount();
    /* Ids count up from the tick count, so a restarted server does not begin at a fixed number
       that clients may still hold from the run before. Zero is left out because ChannelOfChunk and
       OnConnectionClosed take it to mean a channel that was not opened. */
    if (pRecord->NextSecureChannelId == 0)
    {
        pRecord->NextSecureChannelId = 1;
    }

    /* Callers get the address of Base, and Handle leads from there back to the whole record. */
    pRecord->Base.Handle = pRecord;
    pRecord->Base.Open = OpcUa_SecureListener_Open;
    pRecord->Base.Close = OpcUa_SecureListener_Close;
    pRecord->Base.BeginSendResponse = OpcUa_SecureListener_BeginSendResponse;
    pRecord->Base.EndSendResponse = OpcUa_SecureListener_EndSendResponse;
    pRecord->Base.AbortSendResponse = OpcUa_SecureListener_AbortSendResponse;
    pRecord->Base.GetSecurityPolicyConfiguration = OpcUa_SecureListener_GetSecurityPolicyConfiguration;
    pRecord->Base.CloseConnection = OpcUa_SecureListener_CloseConnection;
    pRecord->Base.Delete = OpcUa_SecureListener_Delete;
    pRecord->Base.GetPeerInfo = OpcUa_SecureListener_GetPeerInfo;
    *ppListener = &pRecord->Base;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureListener_Open(OpcUa_Listener* pListener,
                                           OpcUa_String* sUrl,
                                           OpcUa_Listener_EventCallback* pfnCallback,
                                           OpcUa_Void* pCallbackData)
{
    OpcUa_SecureListener* pRecord = OPCUA_SECURELISTENER_RECORD(pListener, Open, OpcUa_SecureListener_Open);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || sUrl == OpcUa_Null || pfnCallback == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* Opening is refused as well as Open, so a second call cannot replace the callback of a
       listener that is still starting. */
    if (pRecord->State != OpcUa_SecureListener_State_Closed)
    {
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_BadInvalidState;
    }
    /* Set before the transport is opened, because its first events may need the callback. */
    pRecord->pfnListenerCallback = pfnCallback;
    pRecord->pListenerCallbackData = pCallbackData;
    /* The transport's own Open event moves the state on to Open, in OnTransportEvent. Until then
       ProcessRequest refuses chunks with BadShutdown, and Close returns BadInvalidState. */
    pRecord->State = OpcUa_SecureListener_State_Opening;
    uStatus = OpcUa_Listener_Open(pRecord->TransportListener, sUrl, OpcUa_SecureListener_OnNotify, &pRecord->Base);
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    return uStatus;
}

/* Shuts down in an order that later steps depend on: the state first, then the senders, then the
   transport, then the channels still bound, and the lost reports last. The mutex is not held while
   the transport closes, and the transport's status is what the caller gets. */
OpcUa_StatusCode OpcUa_SecureListener_Close(OpcUa_Listener* pListener)
{
    OpcUa_SecureListener* pRecord = OPCUA_SECURELISTENER_RECORD(pListener, Close, OpcUa_SecureListener_Close);
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    if (pRecord->State != OpcUa_SecureListener_State_Open)
    {
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_BadInvalidState;
    }
    /* From here on new chunks are refused, a second Close finds the wrong state, and TellLost
       leaves the reports to this thread. */
    pRecord->State = OpcUa_SecureListener_State_Closed;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* Messages that other threads write meanwhile end at their next chunk:
     * the network thread may be waiting for their write mutex, and the
     * unbinding below does. */
    OpcUa_SecureListener_ChannelManager_CutSends(pRecord->ChannelManager);
    /* The transport's network thread may be waiting for the mutex: it has
     * to finish before the transport returns from Close. */
    uStatus = OpcUa_Listener_Close(pRecord->TransportListener);
    /* The connections went with the transport: what waited in a channel's
     * queue for them goes now, and its senders are told at the close. */
    while (OpcUa_IsGood(OpcUa_SecureListener_ChannelManager_GetBoundChannel(pRecord->ChannelManager, &pChannel)))
    {
        /* The lookup gives a reference on a channel that still has a connection. Unbinding takes
           that connection away, so the same channel does not come back and the loop ends when none
           is left. */
        OpcUa_Mutex_Lock(pRecord->Mutex);
        OpcUa_SecureListener_UnbindConnection(pRecord, pChannel, OpcUa_False);
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
    }
    /* Comes after the unbinding, which is what puts the last reports on the list. */
    OpcUa_SecureListener_TellLostAtClose(pRecord);
    return uStatus;
}

OpcUa_Void OpcUa_SecureListener_Delete(OpcUa_Listener** ppListener)
{
    OpcUa_SecureListener* pRecord = OpcUa_Null;

    if (ppListener == OpcUa_Null)
    {
        return;
    }
    pRecord = OPCUA_SECURELISTENER_RECORD(*ppListener, Delete, OpcUa_SecureListener_Delete);
    if (pRecord == OpcUa_Null)
    {
        return;
    }
    /* Waits for a thread that is inside the mutex at this moment. No thread may use the listener
       afterwards, because the mutex itself is freed next. The caller's pointer is nulled at the
       end. */
    OpcUa_Mutex_Lock(pRecord->Mutex);
    pRecord->SanityCheck = 0;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    OpcUa_SecureListener_Free(pRecord);
    *ppListener = OpcUa_Null;
}

/*============================================================================
 * Transport events
 *===========================================================================*/

/* A transport connection was accepted: it gets a channel of its own, not
 * opened yet, that the table removes when no OpenSecureChannel follows. */
static OpcUa_StatusCode OpcUa_SecureListener_OnConnectionOpened(OpcUa_SecureListener* pRecord, OpcUa_Handle hConnection)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_UInt32 uReceiveBufferSize = 0;
    OpcUa_StatusCode uStatus = OpcUa_TcpSecureChannel_Create(&pChannel);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    pChannel->GraceTicks = 1;
    uStatus = OpcUa_Listener_GetReceiveBufferSize(pRecord->TransportListener, hConnection, &uReceiveBufferSize);
    /* A size of 0 is treated like a failed call, since the message and chunk limits below are
       worked out from it. */
    if (OpcUa_IsBad(uStatus) || uReceiveBufferSize == 0)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_SecureListener_OnNotify (ChannelOpened): INTERNAL ERROR! Could not retrieve receive buffer "
                    "size! Status 0x%08X, Size %u\n",
                    uStatus, uReceiveBufferSize);
        /* The table does not know the channel yet, so it is deleted directly and not released as a
           reference. */
        OpcUa_TcpSecureChannel_Delete(&pChannel);
        return OpcUa_BadInternalError;
    }
    /* The limits the transport's Acknowledge stated: the transport counts
     * the chunks and no more than the least body they carry, the stream the
     * body itself. */
    OpcUa_TcpMessage_GetRequestLimits(uReceiveBufferSize, &pChannel->MaxMessageSize, &pChannel->MaxChunkCount);
    /* A count of 0 becomes the largest UInt32, in effect no chunk limit, before
       CreateMessageStream hands it on as a plain maximum. */
    if (pChannel->MaxChunkCount == 0)
    {
        pChannel->MaxChunkCount = OpcUa_UInt32_Max;
    }
    /* Set before the channel enters the table, so that it can be found by its connection from the
       first moment it is there. */
    pChannel->TransportConnection = hConnection;
    uStatus = OpcUa_Listener_GetPeerInfo(pRecord->TransportListener, hConnection, &pChannel->PeerInfo);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_ChannelManager_AddChannel(pRecord->ChannelManager, pChannel);
    }
    /* On any failure up to and including AddChannel the channel still belongs to this function. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_TcpSecureChannel_Delete(&pChannel);
    }
    return uStatus;
}

/* The peer went: the channel stays in the table, unbound, so that a
 * renewal over a new connection can take it over, as long as it is not the
 * oldest of more such channels than the table keeps. */
static OpcUa_StatusCode OpcUa_SecureListener_OnConnectionClosed(OpcUa_SecureListener* pRecord, OpcUa_Handle hConnection)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_UInt32 uSecureChannelId = 0;
    OpcUa_StatusCode uStatus = OpcUa_SecureListener_ChannelOfConnection(pRecord, hConnection, &pChannel);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Noted now because the event is raised after the mutex is released; 0 means that no
       OpenSecureChannel succeeded on this connection. */
    uSecureChannelId = pChannel->SecureChannelId;
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_SecureListener_OnNotify: Transport Connection %p lost for SecureChannel %u\n",
                hConnection, uSecureChannelId);
    OpcUa_Mutex_Lock(pRecord->Mutex);
    OpcUa_SecureListener_UnbindConnection(pRecord, pChannel, OpcUa_True);
    if (uSecureChannelId == 0)
    {
        /* No OpenSecureChannel ever made it a channel: there is nothing to
         * report lost nor to take over later, and the table deletes it
         * without a word. */
        OpcUa_SecureChannel_Close(pChannel);
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* Raised without the listener mutex, so that the owner may call the listener from its
       callback. */
    if (uSecureChannelId != 0)
    {
        OpcUa_SecureListener_RaiseChannelEvent(pRecord, uSecureChannelId,
                                               eOpcUa_SecureListener_SecureChannelTransportLost, OpcUa_Good, OpcUa_Null,
                                               OpcUa_Null, 0, 0);
    }
    OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
    return OpcUa_Good;
}

/* The socket took the transport's queue: chunks that waited in the
 * channel follow, or the channel writes directly again. */
static OpcUa_StatusCode OpcUa_SecureListener_OnAsyncWriteComplete(OpcUa_SecureListener* pRecord,
                                                                  OpcUa_Handle hConnection)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_StatusCode uResult = OpcUa_Good;
    OpcUa_StatusCode uStatus = OpcUa_SecureListener_ChannelOfConnection(pRecord, hConnection, &pChannel);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Held over the look at the queue and the change of SendBlocked. Otherwise a sender could
       queue a chunk after the queue was found empty, and nothing would send it once the channel
       writes directly again. */
    pChannel->LockWriteMutex(pChannel);
    if (pChannel->SendQueue != OpcUa_Null)
    {
        /* A peer that let this much wait sends no more requests until it
         * took it. */
        OpcUa_UInt32 uFlags = OpcUa_BufferList_HoldsAtLeast(pChannel->SendQueue, OPCUA_SECURELISTENER_UNTAKEN_MAX)
                                  ? OPCUA_TCPLISTENER_NO_RCV_UNTIL_DONE
                                  : 0u;

        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_SecureListener_OnNotify: AsyncWriteComplete: Adding bufferlist to transport listener\n");
        uStatus = OpcUa_Listener_AddToSendQueue(pRecord->TransportListener, hConnection, pChannel->SendQueue, uFlags);
        if (OpcUa_IsGood(uStatus))
        {
            /* The transport took the chunks. SendBlocked stays set so that later chunks queue
               behind them in order, and GoodCallAgain tells the transport that there is more to
               write. If it does not take them, the queue stays with the channel. */
            pChannel->SendQueue = OpcUa_Null;
            pChannel->SendBlocked = OpcUa_True;
            uResult = OpcUa_GoodCallAgain;
        }
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_SecureListener_OnNotify: AsyncWriteComplete: Emptying bufferlist of transport listener\n");
        /* Adding a null list empties the transport's own queue. Direct writing starts again only
           once the transport confirmed that, or chunks could overtake others. */
        uStatus = OpcUa_Listener_AddToSendQueue(pRecord->TransportListener, hConnection, OpcUa_Null, 0);
        if (OpcUa_IsGood(uStatus))
        {
            pChannel->SendBlocked = OpcUa_False;
        }
    }
    pChannel->UnlockWriteMutex(pChannel);
    OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
    return OpcUa_IsBad(uStatus) ? uStatus : uResult;
}

/* The partly received message of the connection's channel goes, and so
 * does the connection; the channel stays for a renewal or the table. */
static OpcUa_StatusCode OpcUa_SecureListener_AbortRequestAndClose(OpcUa_SecureListener* pRecord,
                                                                  OpcUa_Handle hConnection,
                                                                  OpcUa_StatusCode uStatus)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_StatusCode uLookup = OpcUa_Good;

    OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                "OpcUa_SecureListener_AbortRequestAndClose: Clearing current input stream. 0x%08X\n", uStatus);
    /* When no channel is bound to the connection, nothing is dropped or closed here and the
       lookup's status goes back to the transport. */
    uLookup = OpcUa_SecureListener_ChannelOfConnection(pRecord, hConnection, &pChannel);
    if (OpcUa_IsBad(uLookup))
    {
        return uLookup;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* Unbound before the connection is closed, so a later ChannelClosed event for this connection
       finds no channel and does not report a lost transport. */
    OpcUa_SecureListener_UnbindConnection(pRecord, pChannel, OpcUa_False);
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
    return OpcUa_Listener_CloseConnection(pRecord->TransportListener, hConnection, uStatus);
}

/* Appends a MSG, CLO or abort chunk (read up to its sequence header) to the
 * message stream with the receiving keys of the token it names. */
static OpcUa_StatusCode OpcUa_SecureListener_AppendChunk(OpcUa_SecureChannel* pChannel,
                                                         OpcUa_UInt32 uTokenId,
                                                         OpcUa_InputStream** ppChunk,
                                                         OpcUa_InputStream* pMessage)
{
    OpcUa_SecurityKeyset* pReceivingKeyset = OpcUa_Null;
    OpcUa_CryptoProvider* pProvider = OpcUa_Null;
    /* A failure means the channel has no keys for this token; RefusalReason turns that status into
       a text for the client. A set that was handed out is held while its keys are in use and given
       back with the same token id. */
    OpcUa_StatusCode uStatus = pChannel->GetSecuritySet(pChannel, uTokenId, &pReceivingKeyset, OpcUa_Null, &pProvider);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    uStatus = OpcUa_SecureStream_AppendInput(ppChunk, pMessage, pChannel, &pReceivingKeyset->SigningKey,
                                             &pReceivingKeyset->EncryptionKey,
                                             &pReceivingKeyset->InitializationVector, pProvider);
    pChannel->ReleaseSecuritySet(pChannel, uTokenId);
    return uStatus;
}

/* A new message stream for the channel's MSG or CLO chunks, made with the
 * provider of the token the first chunk names. */
static OpcUa_StatusCode OpcUa_SecureListener_CreateMessageStream(OpcUa_SecureChannel* pChannel,
                                                                 OpcUa_UInt32 uTokenId,
                                                                 OpcUa_InputStream** ppMessage)
{
    OpcUa_CryptoProvider* pProvider = OpcUa_Null;
    OpcUa_StatusCode uStatus = pChannel->GetSecuritySet(pChannel, uTokenId, OpcUa_Null, OpcUa_Null, &pProvider);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    uStatus = OpcUa_SecureStream_CreateInput(pProvider, (OpcUa_Int32)pChannel->SecurityMode, pChannel->MaxChunkCount,
                                             ppMessage);
    /* The set is needed only to make the stream. AppendChunk fetches the keys of each chunk's own
       token, so a message may go on over a token renewal. */
    pChannel->ReleaseSecuritySet(pChannel, uTokenId);
    if (OpcUa_IsGood(uStatus))
    {
        /* The stream carries its own copy of the channel id, because the owner later asks
           GetSecureChannelId with nothing but the stream in hand. The body limit goes along, so
           that appending can hold the message to it. */
        OpcUa_SecureStream* pSecureStream = (OpcUa_SecureStream*)(*ppMessage)->Handle;
        pSecureStream->SecureChannelId = pChannel->SecureChannelId;
        pSecureStream->MessageType = OpcUa_SecureStream_MessageType_Message;
        pSecureStream->MaxBodySize = pChannel->MaxMessageSize;
    }
    return uStatus;
}

/* An abort chunk ends the message the connection's channel is receiving:
 * once it verifies, the partial message is dropped and the connection
 * stays. The status and reason inside are not read. */
static OpcUa_StatusCode OpcUa_SecureListener_AbortRequest(OpcUa_SecureListener* pRecord,
                                                          OpcUa_Handle hConnection,
                                                          OpcUa_InputStream** ppChunk)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_InputStream* pPending = OpcUa_Null;
    OpcUa_Int32 eInputType = 0;
    OpcUa_UInt32 uSecureChannelId = 0;
    OpcUa_UInt32 uTokenId = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppChunk == OpcUa_Null || *ppChunk == OpcUa_Null)
    {
        return OpcUa_SecureListener_AbortRequestAndClose(pRecord, hConnection, OpcUa_BadInvalidArgument);
    }
    uStatus = OpcUa_SecureStream_CheckInputHeaderType(*ppChunk, &eInputType);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureStream_DecodeSymmetricSecurityHeader(*ppChunk, &uSecureChannelId, &uTokenId);
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureListener_AbortRequest: SID %u, TID %u, Status 0x%08X\n",
                uSecureChannelId, uTokenId, uStatus);
    OpcUa_Mutex_Lock(pRecord->Mutex);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_ChannelOfConnection(pRecord, hConnection, &pChannel);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The abort chunk is appended like any other, so that it has to pass the same checks and
           takes its place in the sequence before it may end a message. An abort while no message
           is pending gives BadInvalidState and costs the client its connection. */
        OpcUa_SecureChannel_GetPendingInputStream(pChannel, &pPending);
        uStatus = pPending != OpcUa_Null ? OpcUa_SecureListener_AppendChunk(pChannel, uTokenId, ppChunk, pPending)
                                         : OpcUa_BadInvalidState;
    }
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_SecureListener_AbortRequest: Clearing current input stream.\n");
        OpcUa_SecureListener_DropPendingInput(pChannel);
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
        return OpcUa_Good;
    }
    /* The mutex and the channel reference are given back first, because AbortRequestAndClose looks
       the channel up and locks for itself. */
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
    /* Still set when the chunk was refused before the message stream took it over. */
    if (*ppChunk != OpcUa_Null)
    {
        OpcUa_Stream_Close(*ppChunk);
        OpcUa_Stream_Delete(ppChunk);
    }
    return OpcUa_SecureListener_AbortRequestAndClose(pRecord, hConnection, uStatus);
}

/*============================================================================
 * Requests
 *===========================================================================*/

OpcUa_StatusCode OpcUa_SecureListener_ValidateDiscoveryChannel(OpcUa_InputStream* pStream)
{
    OpcUa_UInt32 uPosition = 0;
    OpcUa_UInt32 uEncodingId = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The position is remembered and set back after the peek, so the decoder later reads the
       message from its beginning. */
    uStatus = OpcUa_Stream_GetPosition(pStream, &uPosition);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_UInt32_BinaryDecode(&uEncodingId, pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Stream_SetPosition(pStream, uPosition);
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* The bytes are read as a little-endian number. An identifier of 428, which is 0x01AC, stands
       in the stream as 01 00 AC 01 and reads as 0x01AC0001, just what the macro builds: 0x01 or
       428 shifted left by 16. The same request type written in another NodeId form does not match
       and is refused too. */
    if (uEncodingId != OPCUA_SECURELISTENER_FOURBYTE_NODEID(OpcUa_GetEndpointsRequest_EncodeableType.BinaryEncodingTypeId) &&
        uEncodingId != OPCUA_SECURELISTENER_FOURBYTE_NODEID(OpcUa_FindServersRequest_EncodeableType.BinaryEncodingTypeId))
    {
        return OpcUa_BadSecurityPolicyRejected;
    }
    return OpcUa_Good;
}

/* Hands a complete request to the owner, without the listener mutex. An
 * owner that keeps the message nulls the pointer. */
static OpcUa_StatusCode OpcUa_SecureListener_CallOwner(OpcUa_SecureListener* pRecord,
                                                       OpcUa_Handle hConnection,
                                                       OpcUa_InputStream** ppMessage)
{
    OpcUa_Listener_EventCallback* pfnCallback = OpcUa_Null;
    OpcUa_Void* pCallbackData = OpcUa_Null;

    /* Callback and data are copied in one locked step, so they belong together, and the call
       itself runs on the copies. */
    OpcUa_Mutex_Lock(pRecord->Mutex);
    pfnCallback = pRecord->pfnListenerCallback;
    pCallbackData = pRecord->pListenerCallbackData;
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    /* Without an owner the request counts as handled, and the caller, who still has the message,
       deletes it. */
    if (pfnCallback == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    return pfnCallback(&pRecord->Base, pCallbackData, OpcUa_ListenerEvent_Request, hConnection, ppMessage, OpcUa_Good);
}

/* Runs one queued request on a pool thread, where the listener mutex is not held. Failures are
   traced and not returned, since the network thread that received the message has long moved on;
   they do not close the channel the way ProcessRequest does. */
static OpcUa_Void OpcUa_SecureListener_ThreadPoolJobMain(OpcUa_Void* pArgument)
{
    OpcUa_SecureListener_ThreadPoolJob* pJob = (OpcUa_SecureListener_ThreadPoolJob*)pArgument;
    OpcUa_SecureListener* pRecord = OpcUa_Null;
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pJob == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "SecureListener: Empty Arg!!\n");
        return;
    }
    pRecord = pJob->pListener;
    /* Taken off the list before anything else: whatever is still listed when the pool ends is
       deleted by OpcUa_SecureListener_Free, and this job would then be freed twice. */
    OpcUa_List_Enter(pRecord->PendingJobs);
    OpcUa_List_DeleteElement(pRecord->PendingJobs, pJob);
    OpcUa_List_Leave(pRecord->PendingJobs);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureListener_ThreadPoolJobMain started processing of job %p\n",
                (OpcUa_Void*)pJob);
    /* The reference taken here keeps the channel in memory until the owner has returned. */
    uStatus = OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(pRecord->ChannelManager,
                                                                            pJob->uSecureChannelId, &pChannel);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_SecureListener_ThreadPoolJobMain: Could not get securechannel for id %u: 0x%08X\n",
                    pJob->uSecureChannelId, uStatus);
    }
    if (OpcUa_IsGood(uStatus) && pJob->bDiscoveryOnly)
    {
        uStatus = OpcUa_SecureListener_ValidateDiscoveryChannel(pJob->pMessage);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                        "OpcUa_SecureListener_ThreadPoolJobMain: OpcUa_SecureListener_ValidateDiscoveryChannel failed "
                        "with status 0x%08X\n",
                        uStatus);
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_CallOwner(pRecord, pJob->hConnection, &pJob->pMessage);
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureListener_ThreadPoolJobMain: Endpoint returned with status 0x%08X\n",
                    uStatus);
    }
    OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
    OpcUa_Stream_Delete(&pJob->pMessage);
    OpcUa_Memory_Free(pJob);
}

/* Queues a complete request for a pool worker; the message is the job's
 * from then on. */
static OpcUa_StatusCode OpcUa_SecureListener_QueueRequest(OpcUa_SecureListener* pRecord,
                                                          OpcUa_Handle hConnection,
                                                          OpcUa_SecureChannel* pChannel,
                                                          OpcUa_InputStream** ppMessage)
{
    OpcUa_SecureListener_ThreadPoolJob* pJob =
        (OpcUa_SecureListener_ThreadPoolJob*)OpcUa_Memory_Alloc(sizeof(OpcUa_SecureListener_ThreadPoolJob));
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pJob == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    pJob->hConnection = hConnection;
    pJob->pListener = pRecord;
    pJob->pMessage = *ppMessage;
    pJob->bDiscoveryOnly = pChannel->DiscoveryOnly;
    pJob->uSecureChannelId = pChannel->SecureChannelId;
    /* Listed before the pool sees the job, because a worker may start at once and looks for the
       job in the list. */
    OpcUa_List_Enter(pRecord->PendingJobs);
    uStatus = OpcUa_List_AddElementToEnd(pRecord->PendingJobs, pJob);
    OpcUa_List_Leave(pRecord->PendingJobs);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Memory_Free(pJob);
        return uStatus;
    }
    *ppMessage = OpcUa_Null;
    /* Let go because AddJob may block on a full pool when so configured, and the workers that
       would make room need this mutex in CallOwner. The caller's reference keeps pChannel valid
       meanwhile. */
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    uStatus = OpcUa_ThreadPool_AddJob(pRecord->ThreadPool, OpcUa_SecureListener_ThreadPoolJobMain, pJob);
    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* The pool did not take the job, so no worker will: the listing is undone and the message goes
       back to the caller, who deletes it. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_List_Enter(pRecord->PendingJobs);
        OpcUa_List_DeleteElement(pRecord->PendingJobs, pJob);
        OpcUa_List_Leave(pRecord->PendingJobs);
        *ppMessage = pJob->pMessage;
        OpcUa_Memory_Free(pJob);
        /* A full pool is reported as a busy server, a status with a meaning for the client, which
           is about to lose its connection over it. */
        if (OpcUa_IsEqual(uStatus, OpcUa_BadWouldBlock))
        {
            uStatus = OpcUa_BadTcpServerTooBusy;
        }
    }
    return uStatus;
}

/* A complete message on the network thread: the discovery check, then the
 * owner (or a pool worker). Listener mutex held, released for the owner. */
static OpcUa_StatusCode OpcUa_SecureListener_DispatchRequest(OpcUa_SecureListener* pRecord,
                                                             OpcUa_Handle hConnection,
                                                             OpcUa_SecureChannel* pChannel,
                                                             OpcUa_InputStream** ppMessage)
{
    /* Collecting left the stream at its end, while the check and the decoder read from the start
       of the body. */
    OpcUa_StatusCode uStatus = OpcUa_SecureStream_Rewind(*ppMessage);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* With a pool the discovery check is left to the worker, which goes by the job's
       bDiscoveryOnly. */
    if (pRecord->ThreadPool != OpcUa_Null)
    {
        return OpcUa_SecureListener_QueueRequest(pRecord, hConnection, pChannel, ppMessage);
    }
    if (pChannel->DiscoveryOnly)
    {
        uStatus = OpcUa_SecureListener_ValidateDiscoveryChannel(*ppMessage);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                        "OpcUa_SecureListener_ProcessSessionCallRequest: NonDiscovery Service requested through non "
                        "secure channel.\n");
            return uStatus;
        }
    }
    /* Names the channel whose request the owner handles now, for WaitForOwnerCall. The thread id
       goes with it, so that a handler which closes its own channel does not wait for itself. */
    pRecord->OwnerCallChannelId = pChannel->SecureChannelId;
    pRecord->OwnerCallThread = OpcUa_Thread_GetCurrentThreadId();
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    uStatus = OpcUa_SecureListener_CallOwner(pRecord, hConnection, ppMessage);
    OpcUa_Mutex_Lock(pRecord->Mutex);
    pRecord->OwnerCallChannelId = 0;
    /* Posts once for every waiter and resets the count under the same lock. With three threads
       waiting it posts 3, and each of them checks again whether its channel is free. */
    if (pRecord->OwnerCallWaiters > 0)
    {
        OpcUa_Semaphore_Post(pRecord->OwnerCallEnded, pRecord->OwnerCallWaiters);
        pRecord->OwnerCallWaiters = 0;
    }
    return uStatus;
}

/* A close from another thread waits while the owner handles a request of
 * the channel on the network thread: a request the listener took in before
 * the close gets the answer its handler gives before the client is told
 * that its channel goes. Listener mutex held, released while waiting. */
static OpcUa_Void OpcUa_SecureListener_WaitForOwnerCall(OpcUa_SecureListener* pRecord, OpcUa_UInt32 uSecureChannelId)
{
    /* A loop, because another request of the same channel may have started before the woken thread
       got the mutex back. Requests that run in the pool are not waited for: QueueRequest does not
       set OwnerCallChannelId. */
    while (pRecord->OwnerCallChannelId == uSecureChannelId &&
           pRecord->OwnerCallThread != OpcUa_Thread_GetCurrentThreadId())
    {
        pRecord->OwnerCallWaiters++;
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        OpcUa_Semaphore_Wait(pRecord->OwnerCallEnded);
        OpcUa_Mutex_Lock(pRecord->Mutex);
    }
}

/* The channel a MSG or CLO chunk names, which must be the one on this
 * connection, and its security header. */
static OpcUa_StatusCode OpcUa_SecureListener_ChannelOfChunk(OpcUa_SecureListener* pRecord,
                                                            OpcUa_Handle hConnection,
                                                            OpcUa_InputStream* pChunk,
                                                            const OpcUa_CharA* szCaller,
                                                            OpcUa_UInt32* puTokenId,
                                                            OpcUa_SecureChannel** ppChannel)
{
    OpcUa_UInt32 uSecureChannelId = 0;
    OpcUa_StatusCode uStatus = OpcUa_SecureStream_DecodeSymmetricSecurityHeader(pChunk, &uSecureChannelId, puTokenId);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "%s: SecureChannelId %u, SecurityTokenId %u\n", szCaller, uSecureChannelId,
                *puTokenId);
    /* Noted before the checks, so that RefusalReason can name the channel and token even when no
       such channel is found. */
    pRecord->RefusedChannelId = uSecureChannelId;
    pRecord->RefusedTokenId = *puTokenId;
    /* Id 0 names the channel of a connection that never opened one. */
    if (uSecureChannelId == 0)
    {
        pRecord->RefusedWhy = OpcUa_SecureListener_Refused_Unknown;
        return OpcUa_BadSecureChannelIdInvalid;
    }
    uStatus = OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(pRecord->ChannelManager,
                                                                            uSecureChannelId, ppChannel);
    if (OpcUa_IsBad(uStatus))
    {
        pRecord->RefusedWhy = OpcUa_SecureListener_Refused_Unknown;
        return uStatus;
    }
    /* A channel takes chunks only from the connection it is bound to; otherwise chunks of two
       connections could end up in one message. The reference is given back here, so the caller's
       pointer is null after a refusal. */
    if (OpcUa_SecureListener_ConnectionOf(*ppChannel) != hConnection)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "%s: Call from different transport connection!\n", szCaller);
        pRecord->RefusedWhy = OpcUa_SecureListener_Refused_Elsewhere;
        OpcUa_SecureListener_ReleaseChannel(pRecord, ppChannel);
        return OpcUa_BadSecureChannelIdInvalid;
    }
    return OpcUa_Good;
}

/* Adds a MSG or CLO chunk to the channel's message. On Good with
 * *ppMessage set the message is complete; with it null, more chunks are
 * awaited and the message is the channel's pending input. */
static OpcUa_StatusCode OpcUa_SecureListener_CollectChunk(OpcUa_SecureChannel* pChannel,
                                                          OpcUa_UInt32 uTokenId,
                                                          OpcUa_InputStream** ppChunk,
                                                          OpcUa_Boolean bFinal,
                                                          OpcUa_InputStream** ppMessage)
{
    OpcUa_InputStream* pMessage = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    *ppMessage = OpcUa_Null;
    OpcUa_SecureChannel_GetPendingInputStream(pChannel, &pMessage);
    if (pMessage == OpcUa_Null)
    {
        uStatus = OpcUa_SecureListener_CreateMessageStream(pChannel, uTokenId, &pMessage);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
    }
    /* The channel lets go of the stream while a chunk is appended, since a failure deletes the
       stream here and the channel must not keep a pointer to it. */
    OpcUa_SecureChannel_SetPendingInputStream(pChannel, OpcUa_Null);
    uStatus = OpcUa_SecureListener_AppendChunk(pChannel, uTokenId, ppChunk, pMessage);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Stream_Delete(&pMessage);
        return uStatus;
    }
    /* For a message of three chunks, the first makes the stream and parks it in the channel, the
       second takes it out, adds to it and parks it again, and the final one hands the stream to
       the caller and leaves the channel without pending input. */
    if (!bFinal)
    {
        OpcUa_SecureChannel_SetPendingInputStream(pChannel, pMessage);
        return OpcUa_Good;
    }
    *ppMessage = pMessage;
    return OpcUa_Good;
}

/* Handles a CLO chunk. Even success ends in a bad status, BadDisconnect, because that is what
   sends ProcessRequest down the path that unbinds the channel and has the connection closed.
   Listener mutex held, released for the owner's event. */
static OpcUa_StatusCode OpcUa_SecureListener_ProcessCloseSecureChannelRequest(OpcUa_SecureListener* pRecord,
                                                                              OpcUa_Handle hConnection,
                                                                              OpcUa_InputStream** ppChunk,
                                                                              OpcUa_Boolean bFinal)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_InputStream* pMessage = OpcUa_Null;
    OpcUa_Void* pRequest = OpcUa_Null;
    OpcUa_UInt32 uTokenId = 0;
    OpcUa_UInt32 uSecureChannelId = 0;
    OpcUa_StatusCode uStatus = OpcUa_SecureListener_ChannelOfChunk(
        pRecord, hConnection, *ppChunk, "ProcessCloseSecureChannelRequest", &uTokenId, &pChannel);

    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_CollectChunk(pChannel, uTokenId, ppChunk, bFinal, &pMessage);
    }
    /* Good without a message means that further chunks are awaited, so the connection has to stay. */
    if (OpcUa_IsGood(uStatus) && pMessage == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "ProcessCloseSecureChannelRequest: Waiting for more chunks!\n");
        OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
        return OpcUa_Good;
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Only traced: the chunk was already opened with the keys of the token it names, so an
           older token the channel still knows may close it too. */
        if (uTokenId != pChannel->CurrentToken.TokenId)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "ProcessCloseSecureChannelRequest: TokenId does not match!\n");
        }
        uStatus = OpcUa_SecureStream_Rewind(pMessage);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Decoded to make sure the body really is a CloseSecureChannelRequest; its contents are
           not used. */
        uStatus = OpcUa_SecureListener_ReadRequest(pRecord, pMessage,
                                                   OpcUa_CloseSecureChannelRequest_EncodeableType.TypeId, &pRequest);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Closed before its owner hears of it: an answer the owner still
         * completes for the channel does not go to a client that closed it. */
        uSecureChannelId = pChannel->SecureChannelId;
        uStatus = OpcUa_SecureChannel_Close(pChannel);
        /* The owner may call the listener from its callback. The reference held here keeps the
           channel valid, and the event is raised from the saved id. */
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        OpcUa_SecureListener_RaiseChannelEvent(pRecord, uSecureChannelId, eOpcUa_SecureListener_SecureChannelClose,
                                               OpcUa_Good, OpcUa_Null, OpcUa_Null, 0, 0);
        OpcUa_Mutex_Lock(pRecord->Mutex);
    }
    OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
    if (pRequest != OpcUa_Null)
    {
        OpcUa_EncodeableObject_Delete(&OpcUa_CloseSecureChannelRequest_EncodeableType, &pRequest);
    }
    if (pMessage != OpcUa_Null)
    {
        OpcUa_Stream_Close(pMessage);
        OpcUa_Stream_Delete(&pMessage);
    }
    /* The transport closes the connection without an Error message. */
    return OpcUa_IsGood(uStatus) ? OpcUa_BadDisconnect : uStatus;
}

/* Handles a chunk of an ordinary message, which is any input type other than OpenSecureChannel and
   CloseSecureChannel. Listener mutex held; DispatchRequest releases it on the way to the owner or
   the pool. */
static OpcUa_StatusCode OpcUa_SecureListener_ProcessSessionCallRequest(OpcUa_SecureListener* pRecord,
                                                                       OpcUa_Handle hConnection,
                                                                       OpcUa_InputStream** ppChunk,
                                                                       OpcUa_Boolean bFinal)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_InputStream* pMessage = OpcUa_Null;
    OpcUa_UInt32 uTokenId = 0;
    OpcUa_StatusCode uStatus = OpcUa_SecureListener_ChannelOfChunk(
        pRecord, hConnection, *ppChunk, "OpcUa_SecureListener_ProcessSessionCallRequest", &uTokenId, &pChannel);

    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_CollectChunk(pChannel, uTokenId, ppChunk, bFinal, &pMessage);
    }
    if (OpcUa_IsGood(uStatus) && pMessage == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_SecureListener_ProcessSessionCallRequest: Waiting for more chunks!\n");
        OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
        return OpcUa_Good;
    }
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_SecureListener_ProcessSessionCallRequest: All %u chunks received; start processing!\n",
                    ((OpcUa_SecureStream*)pMessage->Handle)->BufferCount);
        uStatus = OpcUa_SecureListener_DispatchRequest(pRecord, hConnection, pChannel, &pMessage);
    }
    OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
    /* Null once the owner or a pool job took the message. In all other cases it ends here, also
       when the owner returned Good without keeping it. */
    if (pMessage != OpcUa_Null)
    {
        OpcUa_Stream_Close(pMessage);
        OpcUa_Stream_Delete(&pMessage);
    }
    return uStatus;
}

/* One received chunk. A failure closes the connection's channel (reported,
 * unless the chunk was a CLO or was never read) and loosens it from the
 * connection; the transport then answers with an Error message and closes
 * the connection (BadDisconnect: without the message). */
/* The reason the client of a chunk refused for the channel or token it
 * named is told, in szReason; false for any other refusal (such as the
 * owner's), which the status's own reason serves. Under the listener's
 * lock. */
static OpcUa_Boolean OpcUa_SecureListener_RefusalReason(OpcUa_SecureListener* pRecord,
                                                        OpcUa_StatusCode uStatus,
                                                        OpcUa_CharA* szReason,
                                                        OpcUa_Size nSize)
{
    OpcUa_UInt32 uChannelId = pRecord->RefusedChannelId;
    OpcUa_UInt32 uIndex = 0;

    /* Does not depend on RefusedWhy, because the channel was found and the token failed later. For
       token 3 on channel 17 the text is "SecurityToken 3 is not a current token of SecureChannel
       17." */
    if (uStatus == OpcUa_BadSecureChannelTokenUnknown && uChannelId != 0)
    {
        OpcUa_StringA_snprintf(szReason, nSize, "SecurityToken %u is not a current token of SecureChannel %u.",
                               pRecord->RefusedTokenId, uChannelId);
        return OpcUa_True;
    }
    /* Refused_None means that ChannelOfChunk did not refuse the chunk, so the status came from
       elsewhere and the ids noted here do not explain it. */
    if (uStatus != OpcUa_BadSecureChannelIdInvalid || pRecord->RefusedWhy == OpcUa_SecureListener_Refused_None)
    {
        return OpcUa_False;
    }
    /* Looked at first, because having been given up for room tells the client more than being
       unknown. Slots not used yet hold 0, which is why id 0 is kept out of the search: it would
       match them. */
    for (uIndex = 0; uChannelId != 0 && uIndex < OPCUA_SECURELISTENER_GIVEN_UP_KEPT; ++uIndex)
    {
        if (pRecord->GivenUp[uIndex] == uChannelId)
        {
            OpcUa_StringA_snprintf(szReason, nSize,
                                   "SecureChannel %u was given up for room: the server keeps %u channels without a "
                                   "connection, and it had gone the longest.",
                                   uChannelId, (OpcUa_UInt32)OpcUa_SecureListener_ChannelManager_MaxUnbound);
            return OpcUa_True;
        }
    }
    switch (pRecord->RefusedWhy)
    {
    case OpcUa_SecureListener_Refused_Elsewhere:
        OpcUa_StringA_snprintf(szReason, nSize, "SecureChannel %u belongs to another connection.", uChannelId);
        break;
    case OpcUa_SecureListener_Refused_Closed:
        OpcUa_StringA_snprintf(szReason, nSize, "SecureChannel %u is closed.", uChannelId);
        break;
    /* Serves ids the table does not have, and also id 0. */
    default:
        OpcUa_StringA_snprintf(szReason, nSize, "SecureChannel %u is not known to the server.", uChannelId);
        break;
    }
    return OpcUa_True;
}

static OpcUa_StatusCode OpcUa_SecureListener_ProcessRequest(OpcUa_SecureListener* pRecord,
                                                            OpcUa_Handle hConnection,
                                                            OpcUa_InputStream** ppChunk,
                                                            OpcUa_Boolean bFinal)
{
    /* Room for the longest text: the one about a channel given up for room takes 135 characters
       when both numbers have ten digits, plus the terminator. */
    OpcUa_CharA szReason[192];
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_Int32 eInputType = -1;
    OpcUa_Boolean bReport = OpcUa_False;
    OpcUa_UInt32 uSecureChannelId = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (hConnection == OpcUa_Null || ppChunk == OpcUa_Null || *ppChunk == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* Cleared for every chunk, so that a refusal is not explained with what an earlier chunk,
       perhaps of another connection, left behind. */
    pRecord->RefusedChannelId = 0;
    pRecord->RefusedTokenId = 0;
    pRecord->RefusedWhy = OpcUa_SecureListener_Refused_None;
    /* Covers a listener that is still opening as well as a closed one. The type is then not read,
       so bReport stays false and the channel is unbound without being reported closed. */
    if (pRecord->State != OpcUa_SecureListener_State_Open)
    {
        uStatus = OpcUa_BadShutdown;
    }
    else
    {
        uStatus = OpcUa_SecureStream_CheckInputHeaderType(*ppChunk, &eInputType);
    }
    if (OpcUa_IsGood(uStatus))
    {
        switch (eInputType)
        {
        case OpcUa_SecureStream_InputType_OpenSecureChannel:
            uStatus = OpcUa_SecureListener_ProcessOpenSecureChannelRequest(pRecord, hConnection, ppChunk, bFinal);
            break;
        case OpcUa_SecureStream_InputType_CloseSecureChannel:
            uStatus = OpcUa_SecureListener_ProcessCloseSecureChannelRequest(pRecord, hConnection, ppChunk, bFinal);
            break;
        default:
            uStatus = OpcUa_SecureListener_ProcessSessionCallRequest(pRecord, hConnection, ppChunk, bFinal);
            break;
        }
        /* Set only once the chunk's type is known. A CLO is left out because its handler raises
           the close event itself, and the owner would hear of it twice. */
        bReport = eInputType != OpcUa_SecureStream_InputType_CloseSecureChannel;
    }
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        /* Keeps the code in the upper 16 bits and drops the information bits below, so the
           transport can compare the result with plain status codes. */
        return uStatus & 0xFFFF0000u;
    }

    if (*ppChunk != OpcUa_Null)
    {
        OpcUa_Stream_Close(*ppChunk);
        OpcUa_Stream_Delete(ppChunk);
    }
    /* Looked up by connection and not by the id in the chunk: a client that names a foreign
       channel loses its own, and the channel it named is left alone. */
    if (OpcUa_IsGood(OpcUa_SecureListener_ChannelOfConnection(pRecord, hConnection, &pChannel)))
    {
        if (bReport)
        {
            uSecureChannelId = pChannel->SecureChannelId;
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_SecureListener_ProcessRequest: Closing channel due error 0x%08X!\n",
                        uStatus);
            /* Closed before the mutex is released and the owner hears of it, so no answer can
               still go out on the channel in between. The reference from the lookup keeps pChannel
               valid over the callback. */
            OpcUa_SecureChannel_Close(pChannel);
            OpcUa_Mutex_Unlock(pRecord->Mutex);
            OpcUa_SecureListener_RaiseChannelEvent(pRecord, uSecureChannelId, eOpcUa_SecureListener_SecureChannelClose,
                                                   uStatus, OpcUa_Null, OpcUa_Null, 0, 0);
            OpcUa_Mutex_Lock(pRecord->Mutex);
        }
        /* Done for a refused CLO or unread chunk too, because the transport closes the connection
           after any bad status. */
        OpcUa_SecureListener_UnbindConnection(pRecord, pChannel, OpcUa_False);
        OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
    }
    if (OpcUa_SecureListener_RefusalReason(pRecord, uStatus, szReason, sizeof(szReason)))
    {
        /* The client learns which channel or token: told here, the
         * transport then only closes. */
        OpcUa_Listener_CloseConnectionWithReason(pRecord->TransportListener, hConnection, uStatus,
                                                 (const OpcUa_String*)szReason);
        uStatus = OpcUa_BadDisconnect;
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    return uStatus;
}

static OpcUa_StatusCode OpcUa_SecureListener_OnTransportEvent(OpcUa_SecureListener* pRecord,
                                                              eOpcUa_Listener_Event eEvent,
                                                              OpcUa_Handle hConnection,
                                                              OpcUa_InputStream** ppStream,
                                                              OpcUa_StatusCode uOperationStatus)
{
    OpcUa_Listener_EventCallback* pfnCallback = OpcUa_Null;
    OpcUa_Void* pOwnerData = OpcUa_Null;
    OpcUa_StatusCode uResult = OpcUa_Good;

    /* The message events return from inside the switch with the status of their handler; the
       others fall through to the update of the state below it. */
    switch (eEvent)
    {
    case OpcUa_ListenerEvent_Open:
    case OpcUa_ListenerEvent_Close:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureListener_OnNotify: Transport listener %s event (0x%08X)\n",
                    eEvent == OpcUa_ListenerEvent_Open ? "open" : "close", uOperationStatus);
        OpcUa_Mutex_Lock(pRecord->Mutex);
        pfnCallback = pRecord->pfnListenerCallback;
        pOwnerData = pRecord->pListenerCallbackData;
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        if (pfnCallback != OpcUa_Null)
        {
            /* The owner's status is not used: it cannot veto the transport's opening or closing. */
            pfnCallback(&pRecord->Base, pOwnerData, eEvent, hConnection, OpcUa_Null, uOperationStatus);
        }
        break;
    case OpcUa_ListenerEvent_ChannelOpened:
        uResult = OpcUa_SecureListener_OnConnectionOpened(pRecord, hConnection);
        if (OpcUa_IsBad(uResult))
        {
            return uResult;
        }
        break;
    case OpcUa_ListenerEvent_ChannelClosed:
        uResult = OpcUa_SecureListener_OnConnectionClosed(pRecord, hConnection);
        if (OpcUa_IsBad(uResult))
        {
            return uResult;
        }
        break;
    case OpcUa_ListenerEvent_Request:
    case OpcUa_ListenerEvent_RequestPartial:
        /* The transport reports a broken message this way. There is no chunk to process, so what
           was received of the message is dropped. */
        if (OpcUa_IsBad(uOperationStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_SecureListener_OnNotify: %s with 0x%08X; aborting and closing connection ...\n",
                        eEvent == OpcUa_ListenerEvent_Request ? "Request" : "RequestPartial", uOperationStatus);
            return OpcUa_SecureListener_AbortRequestAndClose(pRecord, hConnection, uOperationStatus);
        }
        /* Request and RequestPartial differ only in whether the chunk is the last one of its
           message. */
        return OpcUa_SecureListener_ProcessRequest(pRecord, hConnection, ppStream,
                                                   eEvent == OpcUa_ListenerEvent_Request);
    case OpcUa_ListenerEvent_RequestAbort:
        return OpcUa_SecureListener_AbortRequest(pRecord, hConnection, ppStream);
    case OpcUa_ListenerEvent_AsyncWriteComplete:
        uResult = OpcUa_SecureListener_OnAsyncWriteComplete(pRecord, hConnection);
        break;
    case OpcUa_ListenerEvent_UnexpectedError:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_SecureListener_OnNotify: Unexpected error for transport connection %p\n",
                    hConnection);
        break;
    default:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureListener_OnNotify: Default\n");
        break;
    }

    OpcUa_Mutex_Lock(pRecord->Mutex);
    /* The message events do not get here, so a bad status on a single request leaves the
       listener's state as it is. */
    if (OpcUa_IsBad(uOperationStatus))
    {
        pRecord->State = OpcUa_SecureListener_State_Closed;
    }
    else if (eEvent == OpcUa_ListenerEvent_Open)
    {
        pRecord->State = OpcUa_SecureListener_State_Open;
    }
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    return uResult & 0xFFFF0000u;
}

static OpcUa_StatusCode OpcUa_SecureListener_OnNotify(OpcUa_Listener* pTransportListener,
                                                      OpcUa_Void* pCallbackData,
                                                      eOpcUa_Listener_Event eEvent,
                                                      OpcUa_Handle hConnection,
                                                      OpcUa_InputStream** ppStream,
                                                      OpcUa_StatusCode uOperationStatus)
{
    OpcUa_Listener* pListener = (OpcUa_Listener*)pCallbackData;
    /* The data is the Base pointer that Open gave the transport; a pointer that does not lead to a
       listener record is refused. */
    OpcUa_SecureListener* pRecord = OPCUA_SECURELISTENER_RECORD(pListener, Open, OpcUa_SecureListener_Open);
    OpcUa_StatusCode uResult = OpcUa_Good;

    (void)pTransportListener;
    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uResult = OpcUa_SecureListener_OnTransportEvent(pRecord, eEvent, hConnection, ppStream, uOperationStatus);
    /* Whatever the event, a channel may have lost its connection on it. */
    OpcUa_SecureListener_TellLost(pRecord);
    /* Runs after the event, with no listener lock held, because the table may remove channels here
       and its callback then locks the mutex, closes connections and raises events. */
    OpcUa_SecureListener_LimitUnbound(pRecord);
    return uResult;
}

/*============================================================================
 * Queries and the codec
 *===========================================================================*/

OpcUa_StatusCode OpcUa_SecureListener_CloseConnection(OpcUa_Listener* pListener,
                                                      OpcUa_Handle hConnection,
                                                      OpcUa_StatusCode uStatus,
                                                      const OpcUa_String* sReason)
{
    OpcUa_SecureListener* pRecord =
        OPCUA_SECURELISTENER_RECORD(pListener, CloseConnection, OpcUa_SecureListener_CloseConnection);
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    /* The handle given out for a channel is its id in the form of a pointer, as
       GetConnectionHandleBySecureChannelId makes it: handle 0x2A is channel 42. It is not a
       transport handle. */
    OpcUa_UInt32 uSecureChannelId = (OpcUa_UInt32)(uintptr_t)hConnection;
    /* Kept aside because uStatus is used for the results of the steps below. */
    OpcUa_StatusCode uReason = uStatus;
    OpcUa_Handle hTransport = OpcUa_Null;

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(pRecord->ChannelManager,
                                                                            uSecureChannelId, &pChannel);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_SecureListener_CloseConnection: No secure channel with id %u found.\n", uSecureChannelId);
        return uStatus;
    }
    /* With a good status only the channel is closed: no Error message is sent, and the connection
       is not unbound here. */
    if (OpcUa_IsBad(uReason))
    {
        /* The client is told why, and its connection goes: a channel closed
         * under it would leave it sending into nothing. */
        OpcUa_Mutex_Lock(pRecord->Mutex);
        /* Comes before the connection is read, because waiting releases the mutex and the channel
           may lose its connection meanwhile. */
        OpcUa_SecureListener_WaitForOwnerCall(pRecord, uSecureChannelId);
        hTransport = OpcUa_SecureListener_ConnectionOf(pChannel);
        OpcUa_SecureListener_UnbindConnection(pRecord, pChannel, OpcUa_False);
        if (hTransport != OpcUa_Null)
        {
            OpcUa_Listener_CloseConnectionWithReason(pRecord->TransportListener, hTransport, uReason, sReason);
        }
        OpcUa_Mutex_Unlock(pRecord->Mutex);
    }
    uStatus = OpcUa_SecureChannel_Close(pChannel);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_SecureListener_CloseConnection: Could not close secure channel with id %u found.\n",
                    uSecureChannelId);
    }
    OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
    /* Nothing guarantees a transport event soon after this call, so reports and the limit are
       dealt with here as OnNotify does, once the mutex and the channel are released. */
    OpcUa_SecureListener_TellLost(pRecord);
    OpcUa_SecureListener_LimitUnbound(pRecord);
    return uStatus;
}

/* Reads what a query wants of one channel under its state mutex. */
typedef OpcUa_StatusCode (OpcUa_SecureListener_PfnReadChannel)(OpcUa_SecureChannel* pChannel, OpcUa_Void* pTarget);

/* Looks a channel up by id and runs one reader on it while its state mutex is held. A reader must
   be short and must not call into the channel table, whose lock is not to be taken under a state
   mutex. */
static OpcUa_StatusCode OpcUa_SecureListener_ReadChannel(OpcUa_SecureListener* pRecord,
                                                         OpcUa_UInt32 uSecureChannelId,
                                                         OpcUa_SecureListener_PfnReadChannel* pfnRead,
                                                         OpcUa_Void* pTarget)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* pRecord comes straight from the record check in the callers, so a wrong listener shows up
       here as null. */
    if (pRecord == OpcUa_Null || pTarget == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(pRecord->ChannelManager,
                                                                            uSecureChannelId, &pChannel);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    uStatus = pfnRead(pChannel, pTarget);
    /* Unlocked before the reference goes back, both for the lock order and because the channel,
       with its mutex, may be deleted on release. */
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
    return uStatus;
}

/* Mode and policy URI are read in one locked step, so they belong to the same state of the
   channel. */
static OpcUa_StatusCode OpcUa_SecureListener_ReadPolicy(OpcUa_SecureChannel* pChannel, OpcUa_Void* pTarget)
{
    OpcUa_Endpoint_SecurityPolicyConfiguration* pConfiguration = (OpcUa_Endpoint_SecurityPolicyConfiguration*)pTarget;

    pConfiguration->MessageSecurityModes = (OpcUa_UInt16)pChannel->SecurityMode;
    pConfiguration->pReserved = OpcUa_Null;
    return OpcUa_String_SafeAttachReadOnly(&pConfiguration->SecurityPolicyUri, &pChannel->SecurityPolicyUri);
}

static OpcUa_StatusCode OpcUa_SecureListener_ReadPeerInfo(OpcUa_SecureChannel* pChannel, OpcUa_Void* pTarget)
{
    /* Copies the whole text, so the caller's string stays usable after the channel is gone. */
    return OpcUa_String_StrnCpy((OpcUa_String*)pTarget, &pChannel->PeerInfo, OpcUa_String_All);
}

OpcUa_StatusCode OpcUa_SecureListener_GetSecureChannelSecurityPolicyConfiguration(
    OpcUa_Listener* pListener,
    OpcUa_UInt32 uSecureChannelId,
    OpcUa_Endpoint_SecurityPolicyConfiguration* pConfiguration)
{
    return OpcUa_SecureListener_ReadChannel(
        OPCUA_SECURELISTENER_RECORD(pListener, GetSecurityPolicyConfiguration,
                                    OpcUa_SecureListener_GetSecurityPolicyConfiguration),
        uSecureChannelId, OpcUa_SecureListener_ReadPolicy, pConfiguration);
}

OpcUa_StatusCode OpcUa_SecureListener_GetSecurityPolicyConfiguration(
    OpcUa_Listener* pListener,
    OpcUa_InputStream* pInputStream,
    OpcUa_Endpoint_SecurityPolicyConfiguration* pConfiguration)
{
    OpcUa_UInt32 uSecureChannelId = 0;
    /* The id comes from the message stream and not from a connection, so this also works after the
       channel lost its connection, for as long as the table keeps it. */
    OpcUa_StatusCode uStatus = OpcUa_SecureListener_GetChannelId(pListener, pInputStream, &uSecureChannelId);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    return OpcUa_SecureListener_GetSecureChannelSecurityPolicyConfiguration(pListener, uSecureChannelId,
                                                                           pConfiguration);
}

OpcUa_StatusCode OpcUa_SecureListener_GetPeerInfo(OpcUa_Listener* pListener,
                                                  OpcUa_Handle hConnection,
                                                  OpcUa_String* sPeerInfo)
{
    OpcUa_SecureListener* pRecord = OPCUA_SECURELISTENER_RECORD(pListener, GetPeerInfo, OpcUa_SecureListener_GetPeerInfo);

    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Takes a transport handle, unlike CloseConnection, which takes a handle made from a channel
       id. GetPeerInfoBySecureChannelId serves callers that have only the id. */
    return OpcUa_Listener_GetPeerInfo(pRecord->TransportListener, hConnection, sPeerInfo);
}

OpcUa_StatusCode OpcUa_SecureListener_GetPeerInfoBySecureChannelId(OpcUa_Listener* pListener,
                                                                   OpcUa_UInt32 uSecureChannelId,
                                                                   OpcUa_String* sPeerInfo)
{
    /* Base has no entry of its own for this query, so the listener is checked by its GetPeerInfo
       entry. */
    return OpcUa_SecureListener_ReadChannel(
        OPCUA_SECURELISTENER_RECORD(pListener, GetPeerInfo, OpcUa_SecureListener_GetPeerInfo), uSecureChannelId,
        OpcUa_SecureListener_ReadPeerInfo, sPeerInfo);
}

static OpcUa_StatusCode OpcUa_SecureListener_ReadConnection(OpcUa_SecureChannel* pChannel, OpcUa_Void* pTarget)
{
    *(OpcUa_Handle*)pTarget = pChannel->TransportConnection;
    /* The handle has been written in either case: a channel without a connection gives a null
       handle together with BadNotConnected. */
    return pChannel->TransportConnection != OpcUa_Null ? OpcUa_Good : OpcUa_BadNotConnected;
}

OpcUa_StatusCode OpcUa_SecureListener_GetTransportConnectionBySecureChannelId(OpcUa_Listener* pListener,
                                                                              OpcUa_UInt32 uSecureChannelId,
                                                                              OpcUa_Handle* phConnection)
{
    return OpcUa_SecureListener_ReadChannel(
        OPCUA_SECURELISTENER_RECORD(pListener, GetPeerInfo, OpcUa_SecureListener_GetPeerInfo), uSecureChannelId,
        OpcUa_SecureListener_ReadConnection, phConnection);
}

OpcUa_StatusCode OpcUa_SecureListener_GetConnectionHandleBySecureChannelId(OpcUa_Listener* pListener,
                                                                           OpcUa_UInt32 uSecureChannelId,
                                                                           OpcUa_Handle* phConnection)
{
    /* The id itself is not looked up: a handle for an unknown channel is made without complaint,
       and CloseConnection is what finds out that there is no such channel. */
    if (pListener == OpcUa_Null || phConnection == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *phConnection = (OpcUa_Handle)(uintptr_t)uSecureChannelId;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureListener_GetSecureChannelId(OpcUa_InputStream* pStream, OpcUa_UInt32* puSecureChannelId)
{
    OpcUa_SecureStream* pSecureStream = OpcUa_Null;

    if (pStream == OpcUa_Null || pStream->Handle == OpcUa_Null || puSecureChannelId == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pSecureStream = (OpcUa_SecureStream*)pStream->Handle;
    /* Handle can belong to any kind of stream; the signature tells that its record is a secure
       stream before the id is read from it. */
    if (pSecureStream->SanityCheck != OpcUa_SecureStream_Signature)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puSecureChannelId = pSecureStream->SecureChannelId;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureListener_GetChannelId(OpcUa_Listener* pListener,
                                                   OpcUa_InputStream* pStream,
                                                   OpcUa_UInt32* puSecureChannelId)
{
    (void)pListener;
    return OpcUa_SecureListener_GetSecureChannelId(pStream, puSecureChannelId);
}

/* Decodes one message and accepts it only if it has the expected type. On Good the caller owns
   *ppMessage and deletes it with that type, as ProcessCloseSecureChannelRequest does. The stream
   must stand at the start of the body and stays the caller's. */
OpcUa_StatusCode OpcUa_SecureListener_ReadRequest(OpcUa_SecureListener* pListener,
                                                  OpcUa_InputStream* pStream,
                                                  OpcUa_UInt32 uExpectedTypeId,
                                                  OpcUa_Void** ppMessage)
{
    OpcUa_MessageContext context;
    OpcUa_Decoder* hDecoder = OpcUa_Null;
    OpcUa_EncodeableType* pType = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pListener == OpcUa_Null || pStream == OpcUa_Null || ppMessage == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppMessage = OpcUa_Null;
    OpcUa_MessageContext_Initialize(&context);
    /* The tables are lent by the listener for the length of this call and are not made anew for
       each message. */
    context.NamespaceUris = pListener->NamespaceUris;
    context.KnownTypes = pListener->KnownTypes;
    uStatus = pListener->Decoder->Open(pListener->Decoder, pStream, &context, &hDecoder);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = hDecoder->ReadMessage(hDecoder, &pType, ppMessage);
    }
    /* Deleted with the type that was decoded, since the expected one would free the wrong fields.
       The caller is left with a null message and BadUnexpectedError. */
    if (OpcUa_IsGood(uStatus) && pType->TypeId != uExpectedTypeId)
    {
        OpcUa_EncodeableObject_Delete(pType, ppMessage);
        uStatus = OpcUa_BadUnexpectedError;
    }
    /* Reached on every path from here on, also when opening the decoder or reading the message
       failed. */
    OpcUa_Decoder_Close(pListener->Decoder, &hDecoder);
    OpcUa_MessageContext_Clear(&context);
    return uStatus;
}

/* The counterpart of ReadRequest: writes one message with the listener's encoder and tables. pType
   must describe pMessage. The stream is neither flushed nor closed here, and the message stays the
   caller's, also on failure; part of it may then already be in the stream. */
OpcUa_StatusCode OpcUa_SecureListener_EncodeMessage(OpcUa_SecureListener* pListener,
                                                    OpcUa_OutputStream* pStream,
                                                    OpcUa_Void* pMessage,
                                                    OpcUa_EncodeableType* pType)
{
    OpcUa_MessageContext context;
    OpcUa_Encoder* hEncoder = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pListener == OpcUa_Null || pStream == OpcUa_Null || pMessage == OpcUa_Null || pType == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_MessageContext_Initialize(&context);
    context.NamespaceUris = pListener->NamespaceUris;
    context.KnownTypes = pListener->KnownTypes;
    uStatus = pListener->Encoder->Open(pListener->Encoder, pStream, &context, &hEncoder);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = hEncoder->WriteMessage(hEncoder, pMessage, pType);
    }
    OpcUa_Encoder_Close(pListener->Encoder, &hEncoder);
    OpcUa_MessageContext_Clear(&context);
    return uStatus;
}
