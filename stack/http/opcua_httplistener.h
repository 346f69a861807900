/* The HTTP listener: the server side of UA Binary over plain HTTP. An
 * endpoint opened on an "http:" URL uses it in the place of the secure
 * listener: there is no secure channel, no signing or encryption and no TLS
 * ("https:" URLs are refused with BadNotSupported). Each POST carries one
 * encoded request in its body; the response to it carries the encoded
 * response.
 *
 * The listener accepts TCP connections on its own socket manager (one
 * network thread for the listening socket and up to 50 connections),
 * receives each request into an HTTP input stream, answers malformed or
 * unsupported requests itself (400, 405, 415, 200 for HEAD) and closes their
 * connection, hands good requests to its owner as Request events and sends
 * the owner's responses. Its connections live in the table of
 * opcua_httplistener_connectionmanager.h; a handle the owner gets is the
 * connection record, kept alive by the request's hold until the response
 * is ended or aborted. A connection stays open between requests until the
 * client closes it or the table's watchdog finds it idle.
 *
 * Events to the owner (listener callback): Open, Close, ChannelOpened (a
 * connection was accepted), ChannelClosed (a connection was lost or closed),
 * Request (a complete POST; the owner takes the stream by nulling the
 * pointer), AsyncWriteComplete (a send queue was written out),
 * UnexpectedError (an unknown socket event). The secure channel callback
 * (the secure listener's kind) hears of one pseudo channel, id 0: opened
 * after Open, closed at the end of Close. */
#ifndef OPCUA_HTTPLISTENER_H_
#define OPCUA_HTTPLISTENER_H_

#include "opcua_httplistener_connectionmanager.h"
#include "opcua_httpstream.h"
#include "opcua_listener.h"
#include "opcua_securelistener.h"

OPCUA_BEGIN_EXTERN_C

#define OpcUa_HttpsListener_Signature 0x596E77D5u

/* Sockets of the listener's manager: the listening one and one per
 * connection. */
#define OPCUA_HTTPSLISTENER_SOCKET_COUNT (OPCUA_HTTPS_LISTENER_MAX_CONNECTIONS + 1u)

typedef struct _OpcUa_HttpsListener
{
    OpcUa_Listener Base; /* Base.Handle is this record */
    OpcUa_UInt32 SanityCheck;
    OpcUa_Mutex Mutex; /* guards what Open, Close and Delete change */
    OpcUa_Socket Socket; /* the listening socket */
    OpcUa_SocketManager SocketManager;
    OpcUa_Listener_EventCallback* pfnListenerCallback;
    OpcUa_Void* pListenerCallbackData;
    OpcUa_Boolean bClosing; /* set by Close, cleared by Open */
    OpcUa_HttpsListener_ConnectionManager* ConnectionManager;
    OpcUa_ByteString* pServerCertificate; /* handed to the platform only */
    OpcUa_Key* pServerPrivateKey;
    OpcUa_Void* pPKIConfig;
    OpcUa_SecureListener_SecureChannelCallback* pfnSecureChannelCallback;
    OpcUa_Void* pSecureChannelCallbackData;
} OpcUa_HttpsListener;

/* A closed listener; *ppListener is null on failure. */
OpcUa_StatusCode OpcUa_HttpsListener_Create(OpcUa_ByteString* pServerCertificate,
                                            OpcUa_Key* pServerPrivateKey,
                                            OpcUa_Void* pPKIConfig,
                                            OpcUa_SecureListener_SecureChannelCallback* pfnSecureChannelCallback,
                                            OpcUa_Void* pSecureChannelCallbackData,
                                            OpcUa_Listener** ppListener);

/* How long a connection may stay silent before the watchdog drops it
 * (default 60000 ms) and how often the watchdog looks (default 10000 ms). */
OpcUa_StatusCode OpcUa_HttpsListener_SetIdleTimeout(OpcUa_Listener* pListener,
                                                    OpcUa_UInt32 msecIdleTimeout,
                                                    OpcUa_UInt32 msecWatchdogInterval);

/* Listens on the URL's port on every local address, raises Open and reports
 * the pseudo channel opened. An open listener: BadInvalidState; "https:":
 * BadNotSupported. On failure the listener is closed again. */
OpcUa_StatusCode OpcUa_HttpsListener_Open(OpcUa_Listener* pListener,
                                          OpcUa_String* sUrl,
                                          OpcUa_Listener_EventCallback* pfnCallback,
                                          OpcUa_Void* pCallbackData);

/* Stops the network thread, drops every connection without events (those
 * with a request in progress go once its response is ended or aborted),
 * reports the pseudo channel closed and raises Close. */
OpcUa_StatusCode OpcUa_HttpsListener_Close(OpcUa_Listener* pListener);

/* Closes the listener when still open, frees it and every connection
 * record and nulls the pointer. */
OpcUa_Void OpcUa_HttpsListener_Delete(OpcUa_Listener** ppListener);

/* Deletes the request's stream and gives a "200 OK" response stream for
 * the connection, with "Connection: keep-alive" when the request asked for
 * it. */
OpcUa_StatusCode OpcUa_HttpsListener_BeginSendResponse(OpcUa_Listener* pListener,
                                                       OpcUa_Handle hConnection,
                                                       OpcUa_InputStream** ppInputStream,
                                                       OpcUa_OutputStream** ppOutputStream);

/* Good: sends the response (behind what waits in the connection's send
 * queue). Bad: sends "500 Internal Server Error" instead and closes the
 * connection once it is written. The stream is deleted and the request's
 * hold given back in every case. */
OpcUa_StatusCode OpcUa_HttpsListener_EndSendResponse(OpcUa_Listener* pListener,
                                                     OpcUa_StatusCode uStatus,
                                                     OpcUa_OutputStream** ppOutputStream);

/* Sends nothing; deletes the stream, when given, and gives back the
 * request's hold. */
OpcUa_StatusCode OpcUa_HttpsListener_AbortSendResponse(OpcUa_Listener* pListener,
                                                       OpcUa_StatusCode uStatus,
                                                       OpcUa_String* sReason,
                                                       OpcUa_OutputStream** ppOutputStream);

/* No fixed size: 0xFFFFFFFF. */
OpcUa_StatusCode OpcUa_HttpsListener_GetReceiveBufferSize(OpcUa_Listener* pListener,
                                                          OpcUa_Handle hConnection,
                                                          OpcUa_UInt32* puSize);

/* The policy of the request's channel: always None with the mode None, as
 * no secure channel exists whatever policy the client names in its
 * "OPCUA-SecurityPolicy" header. BadInvalidArgument for a stream no
 * connection of this listener received. */
OpcUa_StatusCode OpcUa_HttpsListener_GetSecurityPolicyConfiguration(OpcUa_Listener* pListener,
                                                                    OpcUa_InputStream* pInputStream,
                                                                    OpcUa_Endpoint_SecurityPolicyConfiguration* pConfiguration);

/* Closes the connection without a ChannelClosed event, at once or once its
 * send queue is written; a Bad status sends "500 Internal Server Error"
 * first. Unknown connection: BadInvalidArgument. */
OpcUa_StatusCode OpcUa_HttpsListener_CloseConnection(OpcUa_Listener* pListener,
                                                     OpcUa_Handle hConnection,
                                                     OpcUa_StatusCode uStatus,
                                                     const OpcUa_String* sReason);

/* Flag of AddToSendQueue: close the connection once the queue is written. */
#define OPCUA_HTTPSLISTENER_CLOSE_WHEN_DONE 0x1u

/* Takes the chain over and appends it to the connection's send queue,
 * writing at once what the socket takes when the queue was empty. Unknown
 * connection: BadInvalidArgument; a closed one: BadDisconnect, the chain
 * freed. */
OpcUa_StatusCode OpcUa_HttpsListener_AddToSendQueue(OpcUa_Listener* pListener,
                                                    OpcUa_Handle hConnection,
                                                    OpcUa_BufferList* pBufferList,
                                                    OpcUa_UInt32 uFlags);

/* A copy of the peer's "a.b.c.d:port". */
OpcUa_StatusCode OpcUa_HttpsListener_GetPeerInfo(OpcUa_Listener* pListener,
                                                 OpcUa_Handle hConnection,
                                                 OpcUa_String* sPeerInfo);

/* The socket event handler of the listening socket and of every accepted
 * one, on the network thread. */
OpcUa_StatusCode OpcUa_HttpsListener_EventCallback(OpcUa_Socket hSocket,
                                                   OpcUa_UInt32 uSocketEvent,
                                                   OpcUa_Void* pUserData,
                                                   OpcUa_UInt16 uPort,
                                                   OpcUa_Boolean bIsSsl);

/* The table's delete callback: closes a socket still open. */
OpcUa_Void OpcUa_HttpsListener_ConnectionDeleteCallback(OpcUa_Void* pListener,
                                                        OpcUa_HttpsListener_Connection* pConnection);

/* The disconnect callback of the response streams; it only traces. */
OpcUa_Void OpcUa_HttpsListener_ConnectionDisconnectCB(OpcUa_Handle hConnection);

OPCUA_END_EXTERN_C

#endif /* OPCUA_HTTPLISTENER_H_ */
