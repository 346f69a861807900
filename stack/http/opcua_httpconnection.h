/* The HTTP connection: the client side of UA Binary over plain HTTP. A
 * client channel connecting to an "http:" URL uses it in the place of the
 * secure connection: there is no secure channel, no signing or encryption
 * and no TLS ("https:" URLs are refused with BadNotSupported). Each request
 * is one POST whose body is the encoded request; the body of a "200"
 * response with the binary content type is the encoded response.
 *
 * Up to 10 requests are in flight, each in a request slot with a TCP
 * connection of its own; a slot carries one request at a time and keeps its
 * TCP connection for later requests while the server keeps it open.
 * Responses are matched to requests by the slot they arrive on. Every
 * request ends exactly once through its response callback: with the
 * response, the HTTP status as a status code, BadTimeout from the watchdog
 * (the slot's TCP connection is then closed, so a late response cannot
 * arrive), the receive failure, or BadDisconnect when the connection is
 * disconnected or deleted. Callbacks run without the connection's lock, on
 * the socket manager's network thread or the stack's timer thread.
 *
 * Events to the notify callback: Connect (the outcome of Connect),
 * Disconnect (from Disconnect with notification), AsyncWriteComplete (a
 * slot's send queue was written out). */
#ifndef OPCUA_HTTPCONNECTION_H_
#define OPCUA_HTTPCONNECTION_H_

#include "opcua_connection.h"
#include "opcua_httpstream.h"

OPCUA_BEGIN_EXTERN_C

#define OpcUa_HttpsConnection_Signature 0x3C439750u

#define OPCUA_HTTPSCONNECTION_SLOT_COUNT OPCUA_HTTPS_CONNECTION_MAX_PENDING_REQUESTS

/* Slot states. */
#define OpcUa_HttpsConnection_State_ConnectRequested 1u /* a TCP connection is to be made */
#define OpcUa_HttpsConnection_State_Connecting 2u       /* made; a finished request waits for it */
#define OpcUa_HttpsConnection_State_Connected 3u        /* connected and idle */
#define OpcUa_HttpsConnection_State_Writing 4u          /* a request is being written on a connected slot */
#define OpcUa_HttpsConnection_State_WaitingForResponse 5u
#define OpcUa_HttpsConnection_State_Free 6u /* no TCP connection */

struct _OpcUa_HttpsConnection;

typedef struct _OpcUa_HttpsConnection_Request
{
    struct _OpcUa_HttpsConnection* pRecord;
    OpcUa_UInt32 State;
    OpcUa_Socket Socket;
    OpcUa_OutputStream* pRequestStream; /* begun, not yet sent */
    OpcUa_InputStream* pResponseStream; /* being received */
    OpcUa_UInt32 SendTime;              /* tick count */
    OpcUa_UInt32 Timeout;               /* ms; 0 and 0xFFFFFFFF: none */
    OpcUa_Connection_PfnOnResponse* pfnCallback;
    OpcUa_Void* pCallbackData;
    OpcUa_Boolean bNotify; /* the owner awaits this slot's connect result */
    OpcUa_BufferList* pSendQueue;
} OpcUa_HttpsConnection_Request;

typedef struct _OpcUa_HttpsConnection
{
    OpcUa_UInt32 SanityCheck;
    OpcUa_Connection* pInterface; /* the record the owner holds */
    OpcUa_Connection_EventCallback* pfnNotify;
    OpcUa_Void* pNotifyData;
    OpcUa_Mutex Mutex; /* guards everything below and every slot */
    OpcUa_String Url;
    OpcUa_String Host; /* sent as "Host" */
    OpcUa_String Path; /* sent as the request URI */
    OpcUa_String SecurityPolicyUri; /* sent as "OPCUA-SecurityPolicy" */
    OpcUa_Timer Watchdog;
    OpcUa_SocketManager SocketManager;
    OpcUa_HttpsConnection_Request Requests[OPCUA_HTTPSCONNECTION_SLOT_COUNT];
} OpcUa_HttpsConnection;

/* A connection without TCP connections, its socket manager (10 sockets) and
 * request watchdog running; *ppConnection is null on failure. */
OpcUa_StatusCode OpcUa_HttpsConnection_Create(OpcUa_Connection** ppConnection);

/* Starts a TCP connection to the URL in a free slot and returns
 * GoodCompletesAsynchronously; the outcome arrives as the Connect event.
 * The credential's requested security policy (may be null) is sent with
 * every request; the rest is not used, as no TLS is done. A URL without
 * "//" or host, or with blanks or control characters: BadSyntaxError;
 * "https:": BadNotSupported; no free slot: BadNotFound. */
OpcUa_StatusCode OpcUa_HttpsConnection_Connect(OpcUa_Connection* pConnection,
                                               OpcUa_String* sUrl,
                                               OpcUa_ClientCredential* pCredential,
                                               OpcUa_UInt32 uTimeout,
                                               OpcUa_Connection_EventCallback* pfnCallback,
                                               OpcUa_Void* pCallbackData);

/* Closes every slot's TCP connection, completes the requests in flight with
 * BadDisconnect and, with bNotifyOnComplete, raises Disconnect (no notify
 * callback: BadInvalidArgument). */
OpcUa_StatusCode OpcUa_HttpsConnection_Disconnect(OpcUa_Connection* pConnection, OpcUa_Boolean bNotifyOnComplete);

/* A request stream in the first idle connected slot, else the first free
 * one; BadResourceUnavailable when all are busy. */
OpcUa_StatusCode OpcUa_HttpsConnection_BeginSendRequest(OpcUa_Connection* pConnection,
                                                        OpcUa_OutputStream** ppOutputStream);

/* Sends the request (a free slot connects first); the callback follows
 * once. On failure the callback is not called. The stream belongs to the
 * connection from here on and the caller's pointer is null. */
OpcUa_StatusCode OpcUa_HttpsConnection_EndSendRequest(OpcUa_Connection* pConnection,
                                                      OpcUa_OutputStream** ppOutputStream,
                                                      OpcUa_UInt32 uTimeout,
                                                      OpcUa_Connection_PfnOnResponse* pfnCallback,
                                                      OpcUa_Void* pCallbackData);

/* Deletes a request stream not yet sent and frees its slot; BadNotFound for
 * a stream of no slot. */
OpcUa_StatusCode OpcUa_HttpsConnection_AbortSendRequest(OpcUa_Connection* pConnection,
                                                        OpcUa_StatusCode uStatus,
                                                        OpcUa_String* sReason,
                                                        OpcUa_OutputStream** ppOutputStream);

/* No fixed size: 0xFFFFFFFF. */
OpcUa_StatusCode OpcUa_HttpsConnection_GetReceiveBufferSize(OpcUa_Connection* pConnection, OpcUa_UInt32* puSize);

/* BadNotSupported: the connection queues only its own requests. */
OpcUa_StatusCode OpcUa_HttpsConnection_AddToSendQueue(OpcUa_Connection* pConnection,
                                                      OpcUa_BufferList* pBufferList,
                                                      OpcUa_UInt32 uFlags);

/* Completes what is in flight with BadDisconnect, closes everything, stops
 * the network thread and frees the connection; nulls the pointer. No
 * callback follows its return. Not to be called from a callback of the
 * connection. */
OpcUa_Void OpcUa_HttpsConnection_Delete(OpcUa_Connection** ppConnection);

/* The HTTP status of a response as a status code. */
OpcUa_StatusCode OpcUa_HttpsConnection_ConvertHttpStatusCode(OpcUa_UInt32 uHttpStatus);

/* The socket event handler of every slot's socket, on the network thread. */
OpcUa_StatusCode OpcUa_HttpsConnection_SocketCallback(OpcUa_Socket hSocket,
                                                      OpcUa_UInt32 uSocketEvent,
                                                      OpcUa_Void* pUserData,
                                                      OpcUa_UInt16 uPort,
                                                      OpcUa_Boolean bIsSsl);

OPCUA_END_EXTERN_C

#endif /* OPCUA_HTTPCONNECTION_H_ */
