/* The connection interface record: a client-side transport (UA TCP, HTTP,
 * the secure connection on top of either) is reached only through it. An
 * implementation leaves an operation null when it does not offer it. */
#ifndef OPCUA_CONNECTION_H_
#define OPCUA_CONNECTION_H_

#include "opcua_listener.h"

OPCUA_BEGIN_EXTERN_C

/* What a channel hands a connection's Connect: the credentials and the
 * security it asks for. The pointers are the caller's and live only during
 * the call: a connection copies what it keeps. */
typedef struct _OpcUa_ClientCredential
{
    OpcUa_UInt32 CredentialType; /* always 0 */
    OpcUa_ByteString* pClientCertificate;
    OpcUa_ByteString* pClientPrivateKey;
    OpcUa_ByteString* pServerCertificate;
    /* Untyped, so the compiler does not check what a caller puts here; an implementation has to
       cast it back before use. */
    OpcUa_Void* pPkiConfig; /* an OpcUa_CertificateStoreConfiguration */
    OpcUa_String* pRequestedSecurityPolicyUri;
    /* Ten minutes is 600000 and one hour 3600000, which are the two token lifetime bounds in
       opcua_config.h. The value is what the caller asks for. */
    OpcUa_UInt32 uRequestedLifetime; /* ms */
    /* Kept as a 32-bit number despite its prefix, so the width of the field does not depend on how
       large a compiler makes an enum. */
    OpcUa_UInt32 eMessageSecurityMode;
} OpcUa_ClientCredential;

/* One callback receives these events, so a handler has to look at the event before it interprets
   the other arguments: what pEventArgument points to depends on it. */
typedef enum _OpcUa_ConnectionEvent
{
    /* Zero is set apart from the real events, so a zeroed variable does not pass for one of them. */
    OpcUa_ConnectionEvent_Invalid = 0,
    OpcUa_ConnectionEvent_Connect = 1,
    OpcUa_ConnectionEvent_Reconnecting = 2,
    OpcUa_ConnectionEvent_Disconnect = 3,
    OpcUa_ConnectionEvent_Response = 4,
    OpcUa_ConnectionEvent_ResponsePartial = 5,
    OpcUa_ConnectionEvent_ResponseAbort = 6,
    OpcUa_ConnectionEvent_AsyncWriteComplete = 7,
    OpcUa_ConnectionEvent_UnexpectedError = 8,
    OpcUa_ConnectionEvent_SecurityTokenRenewed = 9,
    /* The callback's return value counts here. A handler whose default branch returns a good
       status for events it does not know would answer the validation with it as well. */
    OpcUa_ConnectionEvent_CertificateValidation = 10
} OpcUa_ConnectionEvent;

/* Named ahead of its body because the two need each other: the callback and operation types take a
   pointer to the record, and the record holds pointers to the operation types. */
typedef struct _OpcUa_Connection OpcUa_Connection;

/* The owner's notify callback; its result answers a certificate
 * validation (pEventArgument then points to the peer's certificate). */
typedef OpcUa_StatusCode (OpcUa_Connection_EventCallback)(OpcUa_Connection* pConnection,
                                                          OpcUa_Void* pCallbackData,
                                                          OpcUa_ConnectionEvent eEvent,
                                                          OpcUa_InputStream** ppInputStream,
                                                          OpcUa_Void* pEventArgument,
                                                          OpcUa_StatusCode uOperationStatus);

/* Called once per request with the response stream or the failure. */
typedef OpcUa_StatusCode (OpcUa_Connection_PfnOnResponse)(OpcUa_Connection* pConnection,
                                                          OpcUa_Void* pCallbackData,
                                                          OpcUa_StatusCode uOperationStatus,
                                                          OpcUa_InputStream** ppInputStream);

/* This and the types after it are function types, not pointer types, so a slot or parameter adds
   its own asterisk, as in OpcUa_Connection_PfnConnect* Connect. */
typedef OpcUa_StatusCode (OpcUa_Connection_PfnConnect)(OpcUa_Connection* pConnection,
                                                       OpcUa_String* sUrl,
                                                       OpcUa_ClientCredential* pCredential,
                                                       OpcUa_UInt32 uTimeout,
                                                       OpcUa_Connection_EventCallback* pfnCallback,
                                                       OpcUa_Void* pCallbackData);
typedef OpcUa_StatusCode (OpcUa_Connection_PfnDisconnect)(OpcUa_Connection* pConnection,
                                                          OpcUa_Boolean bNotifyOnComplete);
/* The stream comes back through ppOutputStream, since the return value carries the status. */
typedef OpcUa_StatusCode (OpcUa_Connection_PfnBeginSendRequest)(OpcUa_Connection* pConnection,
                                                                OpcUa_OutputStream** ppOutputStream);
/* There are two results: the return value answers the call itself, while the outcome of the
   request reaches pfnCallback as uOperationStatus. The stream goes in by address, so an
   implementation is able to clear the caller's pointer. */
typedef OpcUa_StatusCode (OpcUa_Connection_PfnEndSendRequest)(OpcUa_Connection* pConnection,
                                                              OpcUa_OutputStream** ppOutputStream,
                                                              OpcUa_UInt32 uTimeout,
                                                              OpcUa_Connection_PfnOnResponse* pfnCallback,
                                                              OpcUa_Void* pCallbackData);
/* The other way to finish a stream from BeginSendRequest. It takes a status and a reason where
   EndSendRequest takes a timeout and a callback, so no response callback can be given through it. */
typedef OpcUa_StatusCode (OpcUa_Connection_PfnAbortSendRequest)(OpcUa_Connection* pConnection,
                                                                OpcUa_StatusCode uStatus,
                                                                OpcUa_String* sReason,
                                                                OpcUa_OutputStream** ppOutputStream);
typedef OpcUa_StatusCode (OpcUa_Connection_PfnGetReceiveBufferSize)(OpcUa_Connection* pConnection,
                                                                    OpcUa_UInt32* puSize);
/* Has no result, so an implementation cannot tell the caller about a failure during deletion. */
typedef OpcUa_Void (OpcUa_Connection_PfnDelete)(OpcUa_Connection** ppConnection);
/* Takes a buffer list in place of an output stream and has no callback parameter, so it stands
   apart from the begin, end and abort sequence. */
typedef OpcUa_StatusCode (OpcUa_Connection_PfnAddToSendQueue)(OpcUa_Connection* pConnection,
                                                              OpcUa_BufferList* pBufferList,
                                                              OpcUa_UInt32 uFlags);

/* One transport fills in this table for a connection. Go through the OpcUa_Connection_ functions
   when a slot may be empty: a direct call through a null slot has no check in front of it. */
struct _OpcUa_Connection
{
    /* The only member that is not an operation, and so the only place in the record for an
       implementation's own data. Operations receive the record and can reach that data from it. */
    OpcUa_Handle Handle;
    OpcUa_Connection_PfnConnect* Connect;
    OpcUa_Connection_PfnDisconnect* Disconnect;
    OpcUa_Connection_PfnBeginSendRequest* BeginSendRequest;
    OpcUa_Connection_PfnEndSendRequest* EndSendRequest;
    OpcUa_Connection_PfnAbortSendRequest* AbortSendRequest;
    OpcUa_Connection_PfnGetReceiveBufferSize* GetReceiveBufferSize;
    /* Delete stands before AddToSendQueue here, though the functions below are declared the other
       way round. An initializer that goes by position has to follow the order of this struct. */
    OpcUa_Connection_PfnDelete* Delete;
    OpcUa_Connection_PfnAddToSendQueue* AddToSendQueue;
};

/* BadInvalidArgument for a missing record or operation, else the
 * operation's result. */
OpcUa_StatusCode OpcUa_Connection_Connect(OpcUa_Connection* pConnection,
                                          OpcUa_String* sUrl,
                                          OpcUa_ClientCredential* pCredential,
                                          OpcUa_UInt32 uTimeout,
                                          OpcUa_Connection_EventCallback* pfnCallback,
                                          OpcUa_Void* pCallbackData);
OpcUa_StatusCode OpcUa_Connection_Disconnect(OpcUa_Connection* pConnection, OpcUa_Boolean bNotifyOnComplete);
/* When the record or slot is missing no operation runs, so nothing has written to *ppOutputStream.
   Set it to null beforehand if it is looked at after a failure. */
OpcUa_StatusCode OpcUa_Connection_BeginSendRequest(OpcUa_Connection* pConnection,
                                                   OpcUa_OutputStream** ppOutputStream);
OpcUa_StatusCode OpcUa_Connection_EndSendRequest(OpcUa_Connection* pConnection,
                                                 OpcUa_OutputStream** ppOutputStream,
                                                 OpcUa_UInt32 uTimeout,
                                                 OpcUa_Connection_PfnOnResponse* pfnCallback,
                                                 OpcUa_Void* pCallbackData);
OpcUa_StatusCode OpcUa_Connection_AbortSendRequest(OpcUa_Connection* pConnection,
                                                   OpcUa_StatusCode uStatus,
                                                   OpcUa_String* sReason,
                                                   OpcUa_OutputStream** ppOutputStream);
OpcUa_StatusCode OpcUa_Connection_GetReceiveBufferSize(OpcUa_Connection* pConnection, OpcUa_UInt32* puSize);
/* A transport that leaves this slot null yields the same status as a null record, so the result
   alone does not tell a caller which of the two it met. */
OpcUa_StatusCode OpcUa_Connection_AddToSendQueue(OpcUa_Connection* pConnection,
                                                 OpcUa_BufferList* pBufferList,
                                                 OpcUa_UInt32 uFlags);

/* Deletes the connection and nulls the pointer; nothing for a null pointer
 * or record. */
OpcUa_Void OpcUa_Connection_Delete(OpcUa_Connection** ppConnection);

OPCUA_END_EXTERN_C

#endif /* OPCUA_CONNECTION_H_ */
