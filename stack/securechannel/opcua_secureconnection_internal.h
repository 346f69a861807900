/* What the two halves of the secure connection share: opcua_secureconnection.c
 * (connect, send, receive, watchdog, disconnect) and
 * opcua_secureconnection_open.c (the OpenSecureChannel exchange and the
 * renewal). Not for other modules. */
#ifndef OPCUA_SECURECONNECTION_INTERNAL_H_
#define OPCUA_SECURECONNECTION_INTERNAL_H_

#include "opcua_secureconnection.h"

OPCUA_BEGIN_EXTERN_C

/* What an event leaves to be done once the connection's mutexes are
 * released, in this order: a renew timer to delete or to start, the
 * request completed, the owner's report, the cancellation of every pending
 * request; a loss (a report with the cancellation) is reported before the
 * request completed, so that whoever a lost request wakes finds the owner
 * told already.
 * Callbacks run with no lock held so that they may start new requests. */
typedef struct _OpcUa_SecureConnection_Outcome
{
    OpcUa_SecureRequest* Completed; /* unlinked; completed with CompletedStatus and CompletedStream, then freed */
    OpcUa_StatusCode CompletedStatus;
    OpcUa_InputStream* CompletedStream; /* deleted after the callback unless it took it */
    OpcUa_Boolean NotifyOwner;
    OpcUa_ConnectionEvent OwnerEvent;
    OpcUa_StatusCode OwnerStatus;
    OpcUa_Boolean CancelAll;
    OpcUa_StatusCode CancelStatus;
    OpcUa_UInt32 StartRenewTimer; /* period in ms; 0: none */
    OpcUa_Timer DeleteTimer;
} OpcUa_SecureConnection_Outcome;

/* The record of an interface record that belongs to a live secure
 * connection, or null. */
OpcUa_SecureConnection* OpcUa_SecureConnection_Record(OpcUa_Connection* pConnection);

/* The record behind an interface whose slot for the operation holds it. */
#define OPCUA_SECURECONNECTION_RECORD(xConnection, xSlot, xOperation)                                   \
    (((xConnection) != OpcUa_Null && (xConnection)->xSlot == (xOperation))                               \
         ? OpcUa_SecureConnection_Record(xConnection)                                                    \
         : OpcUa_Null)

/* The owner's thread and the network thread change the state only while
 * they hold both mutexes, taken in this order; either one suffices to read
 * it. */
OpcUa_Void OpcUa_SecureConnection_LockBoth(OpcUa_SecureConnection* pRecord);
OpcUa_Void OpcUa_SecureConnection_UnlockBoth(OpcUa_SecureConnection* pRecord);

/* Sets the state; both mutexes held. A connection that goes from connected
 * to disconnected other than by its owner's Disconnect is lost: from then
 * until the next Connect its calls fail with BadConnectionClosed. */
OpcUa_Void OpcUa_SecureConnection_SetState(OpcUa_SecureConnection* pRecord, OpcUa_UInt32 uState);

/* What a call fails with when the connection is not connected: it was
 * lost, or it is in no state for calls. */
OpcUa_StatusCode OpcUa_SecureConnection_NotConnectedStatus(const OpcUa_SecureConnection* pRecord);

/* Completes every pending request with the status. */
OpcUa_StatusCode OpcUa_SecureConnection_CancelOpenRequests(OpcUa_SecureConnection* pRecord, OpcUa_StatusCode uStatus);

/* One more (bIncrement) or one less output stream under way on the
 * channel, under its state mutex; szTrace (may be null) gets the count and
 * the channel id. A count that wraps or goes below 0: BadInternalError. */
OpcUa_StatusCode OpcUa_SecureConnection_CountStream(OpcUa_SecureChannel* pChannel,
                                                    OpcUa_Boolean bIncrement,
                                                    const OpcUa_CharA* szTrace);

/* A secure output stream of the message type over a new transport stream,
 * with the next request id. Send mutex held. */
OpcUa_StatusCode OpcUa_SecureConnection_CreateOutputStream(OpcUa_SecureConnection* pRecord,
                                                           OpcUa_Int32 eMessageType,
                                                           OpcUa_OutputStream** ppStream);

OpcUa_Void OpcUa_SecureConnection_Outcome_Initialize(OpcUa_SecureConnection_Outcome* pOutcome);

/* Carries the outcome out; no mutex of the connection may be held. */
OpcUa_Void OpcUa_SecureConnection_Finish(OpcUa_SecureConnection* pRecord, OpcUa_SecureConnection_Outcome* pOutcome);

/* Registers a pending request at the front of the list. */
OpcUa_StatusCode OpcUa_SecureConnection_AddPendingRequest(OpcUa_SecureConnection* pRecord,
                                                          OpcUa_UInt32 uRequestId,
                                                          OpcUa_UInt32 uTimeout,
                                                          OpcUa_UInt32 uRequestType,
                                                          OpcUa_Connection_PfnOnResponse* pfnCallback,
                                                          OpcUa_Void* pCallbackData,
                                                          OpcUa_SecureRequest** ppRequest);

/* Completes one unlinked request with the status and the stream (may be
 * null) and frees it; no mutex of the connection may be held. */
OpcUa_Void OpcUa_SecureConnection_CompleteRequest(OpcUa_SecureRequest* pRequest,
                                                  OpcUa_StatusCode uStatus,
                                                  OpcUa_InputStream** ppStream);

/* The one place where the connection is lost, whichever side found it: a
 * send that failed, the transport's disconnect, an Error message, a response
 * that cannot be read. A connection neither Disconnected nor in Error goes
 * Disconnected; the outcome takes its renew timer, reports the event to the
 * owner (while closing as Good, the disconnect it asked for) and ends every
 * pending request with the status, in that order. Whoever comes after finds
 * the connection Disconnected: false, and the outcome is left as it was.
 * Both mutexes held; a sender holds the send mutex from BeginSendRequest on,
 * so a send that finds the loss is the one that reports it. */
OpcUa_Boolean OpcUa_SecureConnection_Lose(OpcUa_SecureConnection* pRecord,
                                        OpcUa_ConnectionEvent eEvent,
                                        OpcUa_StatusCode uStatus,
                                        OpcUa_SecureConnection_Outcome* pOutcome);

/* Reports an event to the owner when it has a callback. */
OpcUa_Void OpcUa_SecureConnection_NotifyOwner(OpcUa_SecureConnection* pRecord,
                                              OpcUa_ConnectionEvent eEvent,
                                              OpcUa_StatusCode uStatus);

/* Sends the last chunk of a secure output stream and gives the transport
 * stream to the transport; both streams are gone on success (also when
 * the transport was closed once the last chunk was out), and stay with
 * the caller on failure. */
OpcUa_StatusCode OpcUa_SecureConnection_SendStream(OpcUa_SecureConnection* pRecord,
                                                   OpcUa_OutputStream** ppStream,
                                                   OpcUa_UInt32 uTimeout,
                                                   OpcUa_SecureRequest* pRequest);

/* Sends an OpenSecureChannel request of type Issue or Renew; takes the
 * send mutex itself. */
OpcUa_StatusCode OpcUa_SecureConnection_BeginOpenSecureChannel(OpcUa_SecureConnection* pRecord, OpcUa_Int32 eRequestType);

/* Processes an OpenSecureChannel answer chunk, or without a stream fails
 * the exchange with the status. Called with the receive mutex held, which
 * is held again on return; what follows goes to the outcome. */
OpcUa_StatusCode OpcUa_SecureConnection_ProcessOpenSecureChannelResponse(OpcUa_SecureConnection* pRecord,
                                                                         OpcUa_InputStream** ppChunk,
                                                                         OpcUa_StatusCode uStatus,
                                                                         OpcUa_Boolean bFinal,
                                                                         OpcUa_SecureConnection_Outcome* pOutcome);

/* Decodes an OpenSecureChannel answer from a message stream: the response
 * (type 447) or a ServiceFault, whose Bad ServiceResult becomes the result
 * (BadUnexpectedError when it is not Bad). */
OpcUa_StatusCode OpcUa_SecureConnection_ReadResponse(OpcUa_SecureConnection* pRecord,
                                                     OpcUa_InputStream* pStream,
                                                     OpcUa_OpenSecureChannelResponse** ppResponse,
                                                     OpcUa_Boolean* pbFault);

/* The response callback of a pending OpenSecureChannel request: frees the
 * request object; a Renew that timed out is reported and may be tried
 * again. */
OpcUa_Connection_PfnOnResponse OpcUa_SecureConnection_OnOpenSecureChannelResponse;

OPCUA_END_EXTERN_C

#endif /* OPCUA_SECURECONNECTION_INTERNAL_H_ */
