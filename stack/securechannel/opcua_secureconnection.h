/* The secure connection: the client end of a secure conversation channel,
 * an OpcUa_Connection over a transport connection (UA TCP). It connects the
 * transport, opens the secure channel with an OpenSecureChannel request of
 * type Issue, renews the token from a timer, cuts each service request into
 * sealed chunks through a secure output stream, reassembles and opens the
 * response chunks the transport delivers and completes the pending request
 * whose id they carry; a watchdog completes requests whose time-out ran out
 * with BadTimeout; Disconnect sends one CloseSecureChannel message.
 *
 * Threads: the owner's thread calls Connect, the send operations,
 * Disconnect and Delete; the transport's network thread delivers events and
 * with them every response; the stack's timer thread runs the watchdog and
 * the renewal. Locks, in the order taken: the send mutex (held from
 * BeginSendRequest to EndSendRequest or AbortSendRequest, so the chunks of
 * two requests never mix), the receive mutex (held while a transport event
 * is processed), the pending-request list's lock. No lock is held while the
 * owner's event callback or a request's response callback runs, and timers
 * are made and deleted with none held, so that callbacks may start new
 * requests and timer callbacks may take the mutexes. */
#ifndef OPCUA_SECURECONNECTION_H_
#define OPCUA_SECURECONNECTION_H_

#include "opcua_connection.h"
#include "opcua_decoder.h"
#include "opcua_encoder.h"
#include "opcua_list.h"
#include "opcua_pki.h"
#include "opcua_securechannel.h"

OPCUA_BEGIN_EXTERN_C

#define OpcUa_SecureConnection_Signature 0x02348936u

/* States of a secure connection. */
#define OpcUa_SecureConnectionState_Connecting 1u
#define OpcUa_SecureConnectionState_Opening 2u
#define OpcUa_SecureConnectionState_Connected 3u
#define OpcUa_SecureConnectionState_Closing 5u
#define OpcUa_SecureConnectionState_Disconnected 6u
#define OpcUa_SecureConnectionState_Error 10u

/* Kinds of pending requests. */
#define OpcUa_SecureRequestType_OpenSecureChannel 1u
#define OpcUa_SecureRequestType_Service 3u

/* OpenSecureChannel request types. */
#define OpcUa_SecureConnection_Issue 0
#define OpcUa_SecureConnection_Renew 1

/* One request waiting for its response. */
typedef struct _OpcUa_SecureRequest
{
    OpcUa_Connection* Connection;
    OpcUa_Connection_PfnOnResponse* ResponseCallback;
    OpcUa_Void* CallbackData; /* OpenSecureChannel: the request object */
    OpcUa_UInt32 RequestType;
    OpcUa_UInt32 RequestId;
    OpcUa_UInt32 Start;   /* tick count when sent */
    OpcUa_UInt32 Timeout; /* ms; 0 and 0xFFFFFFFF: none */
} OpcUa_SecureRequest;

/* The record behind the connection's handle. */
typedef struct _OpcUa_SecureConnection
{
    OpcUa_UInt32 SanityCheck;
    OpcUa_Mutex ReceiveMutex;
    OpcUa_Mutex SendMutex;
    OpcUa_Boolean RenewUnderWay;
    OpcUa_Boolean RenewDelayed;
    OpcUa_Connection* TransportConnection; /* not owned */
    OpcUa_Connection_EventCallback* EventCallback;
    OpcUa_Void* EventCallbackData;
    OpcUa_UInt32 State;
    OpcUa_Boolean Lost; /* the connection ended under its owner; until the next Connect */
    OpcUa_Encoder* Encoder; /* borrowed, as are the decoder and both tables */
    OpcUa_Decoder* Decoder;
    OpcUa_StringTable* NamespaceUris;
    OpcUa_EncodeableTypeTable* KnownTypes;
    OpcUa_SecureChannel* SecureChannel;
    OpcUa_ByteString* ClientCertificate; /* own copy of the chain */
    OpcUa_ByteString* ClientOwnCertificate; /* first of the chain, into its bytes */
    OpcUa_UInt32 ChainCount;
    OpcUa_ByteString* Chain;
    OpcUa_Key* ClientPrivateKey;         /* type 5 over an own copy of the key bytes */
    OpcUa_ByteString* ServerCertificate; /* own copy */
    OpcUa_PKIProvider* PkiProvider;
    OpcUa_CertificateStoreConfiguration* PkiConfig; /* own copy the provider refers to */
    OpcUa_UInt32 NextRequestId;
    OpcUa_List* PendingRequests;
    OpcUa_Timer WatchdogTimer;
    OpcUa_UInt32 MessageSecurityMode;
    OpcUa_String* SecurityPolicyUri;
    OpcUa_CryptoProvider* CryptoProvider; /* the policy's, for the OpenSecureChannel exchanges */
    OpcUa_UInt32 RequestedLifetime;
    OpcUa_Timer RenewTimer;
    OpcUa_UInt32 MaxResponseChunks;
    OpcUa_UInt32 MaxResponseSize; /* the body a response may have; 0: no limit */
    OpcUa_Connection* Interface; /* the record the owner holds */
} OpcUa_SecureConnection;

/* A disconnected secure connection over the transport; the encoder,
 * decoder and both tables are borrowed and must outlive it. Every argument
 * is required. On failure nothing is kept and *ppConnection is null. */
OpcUa_StatusCode OpcUa_SecureConnection_Create(OpcUa_Connection* pTransportConnection,
                                               OpcUa_Encoder* pEncoder,
                                               OpcUa_Decoder* pDecoder,
                                               OpcUa_StringTable* pNamespaceUris,
                                               OpcUa_EncodeableTypeTable* pKnownTypes,
                                               OpcUa_Connection** ppConnection);

/* Completes what is pending (BadDisconnect, then BadOperationAbandoned),
 * frees everything and nulls the pointer. The transport is not deleted. */
OpcUa_Void OpcUa_SecureConnection_Delete(OpcUa_Connection** ppConnection);

/* Copies the credential, and for a secured mode checks the server
 * certificate against the certificate store (BadCertificateUntrusted and
 * the other validation results), then connects the transport. The outcome
 * of the connect arrives as the event Connect. Only a disconnected
 * connection connects (BadInvalidState); a failure leaves it in error. */
OpcUa_StatusCode OpcUa_SecureConnection_Connect(OpcUa_Connection* pConnection,
                                                OpcUa_String* sUrl,
                                                OpcUa_ClientCredential* pCredential,
                                                OpcUa_UInt32 uTimeout,
                                                OpcUa_Connection_EventCallback* pfnCallback,
                                                OpcUa_Void* pCallbackData);

/* Connected: sends one CloseSecureChannel message, disconnects the
 * transport and completes every pending request with BadDisconnect;
 * connecting or opening: disconnects the transport. With bNotifyOwner the
 * owner hears Disconnect (Good). Other states: BadInvalidState. */
OpcUa_StatusCode OpcUa_SecureConnection_Disconnect(OpcUa_Connection* pConnection, OpcUa_Boolean bNotifyOwner);

/* A secure output stream for one service request; on success the send
 * mutex stays held until EndSendRequest or AbortSendRequest. */
OpcUa_StatusCode OpcUa_SecureConnection_BeginSendRequest(OpcUa_Connection* pConnection,
                                                         OpcUa_OutputStream** ppOutputStream);

/* Registers the request (with a callback) and sends its last chunk. Good:
 * the stream is gone and the callback will be called once. A failure with
 * a callback leaves the stream and the send mutex to the caller, who calls
 * AbortSendRequest, and the callback is never called; without a callback
 * the stream is deleted and the failure returned. */
OpcUa_StatusCode OpcUa_SecureConnection_EndSendRequest(OpcUa_Connection* pConnection,
                                                       OpcUa_OutputStream** ppOutputStream,
                                                       OpcUa_UInt32 uTimeout,
                                                       OpcUa_Connection_PfnOnResponse* pfnCallback,
                                                       OpcUa_Void* pCallbackData);

/* Drops a request that was not sent whole: a stream that already sent
 * chunks ends with an abort chunk carrying the status and the reason
 * ("Error" when none). Deletes the stream and releases the send mutex. */
OpcUa_StatusCode OpcUa_SecureConnection_AbortSendRequest(OpcUa_Connection* pConnection,
                                                         OpcUa_StatusCode uStatus,
                                                         OpcUa_String* sReason,
                                                         OpcUa_OutputStream** ppOutputStream);

/* The secure channel's id and the id of its current token;
 * BadInvalidArgument without a secure channel. */
OpcUa_StatusCode OpcUa_SecureConnection_GetChannelId(OpcUa_Connection* pConnection, OpcUa_UInt32* puChannelId);
OpcUa_StatusCode OpcUa_SecureConnection_GetCurrentTokenId(OpcUa_Connection* pConnection, OpcUa_UInt32* puTokenId);

/* The secure channel's current token, not a copy; it stays the
 * connection's. BadInvalidArgument without a secure channel. */
OpcUa_StatusCode OpcUa_SecureConnection_GetSecurityToken(OpcUa_Connection* pConnection,
                                                         OpcUa_ChannelSecurityToken** ppToken);

/* Unlinks and returns the first pending request with the id (or of the
 * type); *ppRequest is null when there is none, and the result Good. */
OpcUa_StatusCode OpcUa_SecureConnection_RemoveSecureRequestById(OpcUa_Connection* pConnection,
                                                                OpcUa_UInt32 uRequestId,
                                                                OpcUa_SecureRequest** ppRequest);
OpcUa_StatusCode OpcUa_SecureConnection_RemoveSecureRequestByType(OpcUa_Connection* pConnection,
                                                                  OpcUa_UInt32 uRequestType,
                                                                  OpcUa_SecureRequest** ppRequest);

/* The transport's event callback. */
OpcUa_StatusCode OpcUa_SecureConnection_OnNotify(OpcUa_Connection* pTransport,
                                                 OpcUa_Void* pCallbackData,
                                                 OpcUa_ConnectionEvent eEvent,
                                                 OpcUa_InputStream** ppInputStream,
                                                 OpcUa_Void* pEventArgument,
                                                 OpcUa_StatusCode uStatus);

/* The response callback given to the transport with every request: a
 * final chunk, which the UA TCP transport delivers as an event instead. */
OpcUa_StatusCode OpcUa_SecureConnection_OnResponse(OpcUa_Connection* pTransport,
                                                   OpcUa_Void* pCallbackData,
                                                   OpcUa_StatusCode uStatus,
                                                   OpcUa_InputStream** ppInputStream);

/* Timer callbacks; the user data is the interface record. */
OpcUa_P_Timer_Callback OpcUa_SecureConnection_WatchdogTimerCallback;
OpcUa_P_Timer_Callback OpcUa_SecureConnection_WatchdogTimerKillCallback;
OpcUa_P_Timer_Callback OpcUa_SecureConnection_RenewTimerCallback;
OpcUa_P_Timer_Callback OpcUa_SecureConnection_RenewTimerKillCallback;

OPCUA_END_EXTERN_C

#endif /* OPCUA_SECURECONNECTION_H_ */
