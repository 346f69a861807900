/* The UA TCP client connection: the transport under a client's secure
 * connection. It opens one TCP connection to an "opc.tcp:" URL, exchanges
 * Hello and Acknowledge to fix buffer sizes and limits, sends the chunks the
 * layer above writes and hands every chunk it receives, whole, to its owner
 * through the notify callback given to Connect. It does not look into the
 * chunks.
 *
 * Each connection owns a socket manager of one socket and with it one
 * network thread, on which every notification arrives (except the
 * Disconnect event of a Disconnect call, raised on the caller's thread). The
 * connection's lock guards its state, socket, incoming chunk and send queue;
 * it is never held while a notification runs. The expected order of calls:
 * Create, Connect, wait for Connect (or UnexpectedError), then per request
 * BeginSendRequest, write, EndSendRequest (or AbortSendRequest); on
 * AsyncWriteComplete AddToSendQueue; Disconnect; Delete. */
#ifndef OPCUA_TCPCONNECTION_H_
#define OPCUA_TCPCONNECTION_H_

#include "opcua_bufferlist.h"
#include "opcua_connection.h"

OPCUA_BEGIN_EXTERN_C

#define OpcUa_TcpConnection_Signature 0x4FCC07CBu

typedef enum _OpcUa_TcpConnection_State
{
    OpcUa_TcpConnection_State_Connecting = 1,    /* Connect until the Acknowledge */
    OpcUa_TcpConnection_State_Connected = 2,     /* after the Acknowledge, also a refused one */
    OpcUa_TcpConnection_State_Disconnected = 3,  /* after Create, Disconnect or a broken socket */
    OpcUa_TcpConnection_State_ErrorReceived = 4  /* an Error message arrived; the socket is still open */
} OpcUa_TcpConnection_State;

/* The record behind the connection's handle. */
typedef struct _OpcUa_TcpConnection
{
    OpcUa_UInt32 SanityCheck;
    OpcUa_TcpConnection_State ConnectionState;
    OpcUa_Socket Socket;
    OpcUa_Connection_EventCallback* NotifyCallback;
    OpcUa_Void* CallbackData;
    OpcUa_Mutex Mutex;
    OpcUa_InputStream* IncomingStream; /* the chunk being received */
    OpcUa_UInt32 ReceiveBufferSize;    /* the Hello's: the largest chunk taken */
    OpcUa_UInt32 SendBufferSize;       /* the chunk size of every request: at most the server's receive buffer */
    OpcUa_UInt32 MaxMessageSize;       /* requests; after the Acknowledge the server's, 0: no limit */
    OpcUa_UInt32 MaxChunkCount;        /* requests; after the Acknowledge the server's, 0: no limit */
    OpcUa_UInt32 uCurrentChunk;        /* intermediate chunks of the response so far */
    OpcUa_String sURL;
    OpcUa_SocketManager SocketManager;
    OpcUa_UInt32 uProtocolVersion;
    OpcUa_BufferList* pSendQueue;      /* bytes the socket did not take yet */
    OpcUa_Connection* pInterface;      /* the record the owner holds */
    OpcUa_UInt32 ResponseMaxMessageSize; /* the Hello's, what responses are held to; 0: no limit */
    OpcUa_UInt32 ResponseMaxChunkCount;  /* the Hello's; 0: no limit */
    OpcUa_UInt32 uMessageSize;         /* the least body the chunks of the response so far carry */
    OpcUa_String ErrorReason;          /* the reason of the server's Error message; null before one */
} OpcUa_TcpConnection;

/* A disconnected connection with its socket manager running; *ppConnection
 * is null on failure. */
OpcUa_StatusCode OpcUa_TcpConnection_Create(OpcUa_Connection** ppConnection);

/* Starts the connect and returns GoodCompletesAsynchronously; the outcome
 * arrives as the Connect event (after the Acknowledge) or UnexpectedError
 * (the TCP connect failed, or an Error message came: a Bad status either
 * way, the transport's where the server's is not Bad). The credential and
 * the time-out are the secure layer's and not used here. A connection that
 * is not disconnected: BadInvalidState. */
OpcUa_StatusCode OpcUa_TcpConnection_Connect(OpcUa_Connection* pConnection,
                                             OpcUa_String* sUrl,
                                             OpcUa_ClientCredential* pCredential,
                                             OpcUa_UInt32 uTimeout,
                                             OpcUa_Connection_EventCallback* pfnCallback,
                                             OpcUa_Void* pCallbackData);

/* Closes the socket of a connecting, connected or error-received connection
 * and, with bNotifyOnComplete, raises Disconnect with Good. Otherwise
 * BadInvalidState. */
OpcUa_StatusCode OpcUa_TcpConnection_Disconnect(OpcUa_Connection* pConnection, OpcUa_Boolean bNotifyOnComplete);

/* An output stream for secure conversation chunks of the negotiated send
 * buffer size, with the server's chunk and message size limits.
 * BadConnectionClosed unless connected. */
OpcUa_StatusCode OpcUa_TcpConnection_BeginSendRequest(OpcUa_Connection* pConnection,
                                                      OpcUa_OutputStream** ppOutputStream);

/* Sends what the stream holds as its last chunk (behind data still queued
 * for the socket; what the socket does not take is queued) and deletes the
 * stream. Not connected: BadConnectionClosed, the stream deleted. */
OpcUa_StatusCode OpcUa_TcpConnection_EndSendRequest(OpcUa_Connection* pConnection,
                                                    OpcUa_OutputStream** ppOutputStream,
                                                    OpcUa_UInt32 uTimeout,
                                                    OpcUa_Connection_PfnOnResponse* pfnCallback,
                                                    OpcUa_Void* pCallbackData);

/* Deletes the stream, sending nothing: the secure layer writes its own
 * abort chunk. */
OpcUa_StatusCode OpcUa_TcpConnection_AbortSendRequest(OpcUa_Connection* pConnection,
                                                      OpcUa_StatusCode uStatus,
                                                      OpcUa_String* sReason,
                                                      OpcUa_OutputStream** ppOutputStream);

OpcUa_StatusCode OpcUa_TcpConnection_GetReceiveBufferSize(OpcUa_Connection* pConnection, OpcUa_UInt32* puSize);

/* A copy of the reason the server gave in its Error message (a null string
 * while none came). */
OpcUa_StatusCode OpcUa_TcpConnection_GetErrorReason(OpcUa_Connection* pConnection, OpcUa_String* pReason);
/* Takes the chain over and appends it to the send queue. */
OpcUa_StatusCode OpcUa_TcpConnection_AddToSendQueue(OpcUa_Connection* pConnection,
                                                    OpcUa_BufferList* pBufferList,
                                                    OpcUa_UInt32 uFlags);

/* Closes the socket without notification when still open, stops the
 * network thread, frees everything and nulls the pointer. No callback
 * follows its return. */
OpcUa_Void OpcUa_TcpConnection_Delete(OpcUa_Connection** ppConnection);

/* The socket event handler, on the network thread. */
OpcUa_StatusCode OpcUa_TcpConnection_SocketCallback(OpcUa_Socket hSocket,
                                                    OpcUa_UInt32 uSocketEvent,
                                                    OpcUa_Void* pUserData,
                                                    OpcUa_UInt16 uPort,
                                                    OpcUa_Boolean bIsSsl);

/* The broken-connection callback kept by the connection's output streams:
 * runs the disconnect handling of the connection (a OpcUa_TcpConnection
 * record). */
OpcUa_Void OpcUa_TcpConnection_ConnectionDisconnectCB(OpcUa_Handle hConnection);

OPCUA_END_EXTERN_C

#endif /* OPCUA_TCPCONNECTION_H_ */
