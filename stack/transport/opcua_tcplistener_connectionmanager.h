/* The UA TCP listener's table of client connections: 50 fixed slots, each
 * handed out when a Hello arrives on a socket without a connection and given
 * back when the connection ends. A connection is named by its handle: the
 * slot index in the low 16 bits and the slot's version in the high 16 bits.
 * The version grows each time the slot is handed out, so a handle kept after
 * its connection ended never reaches the connection that uses the slot next.
 *
 * The table's mutex serialises creation, deletion and lookups; a record
 * found is used under its own mutex. Lock order: the listener's lock, then
 * the table's, then a record's. */
#ifndef OPCUA_TCPLISTENER_CONNECTIONMANAGER_H_
#define OPCUA_TCPLISTENER_CONNECTIONMANAGER_H_

#include "opcua_bufferlist.h"
#include "opcua_config.h"
#include "opcua_listener.h"

OPCUA_BEGIN_EXTERN_C

/* Room for the peer's "a.b.c.d:port". */
#define OPCUA_TCPLISTENER_PEERINFO_SIZE 64u

#define OPCUA_TCPLISTENER_CONNECTION_INDEX(xHandle) ((OpcUa_UInt32)(xHandle) & 0xFFFFu)
#define OPCUA_TCPLISTENER_CONNECTION_VERSION(xHandle) (((OpcUa_UInt32)(xHandle) >> 16) & 0xFFFFu)

/* One slot. The table sets the fields at creation and clears them when the
 * slot is given back; while the connection lives they are the listener's. */
typedef struct _OpcUa_TcpListener_Connection
{
    OpcUa_Socket Socket;                                /* null once the listener closed it */
    OpcUa_Int32 iDescriptor;                            /* the Socket's, -1 before it is taken */
    OpcUa_CharA PeerInfo[OPCUA_TCPLISTENER_PEERINFO_SIZE];
    OpcUa_Boolean bClosing;                             /* CloseConnection was asked */
    OpcUa_Boolean bConnected;                           /* the Hello was answered */
    OpcUa_Boolean bEstablished;                         /* past the handshake deadline's reach */
    OpcUa_UInt32 ReceiveBufferSize;                     /* at most the client's send buffer */
    OpcUa_UInt32 SendBufferSize;                        /* response chunks: at most the client's receive buffer */
    OpcUa_UInt32 PeerReceiveBufferSize;                 /* the receive buffer the Hello stated; 0 before it */
    OpcUa_Listener* pListener;
    OpcUa_InputStream* pInputStream;                    /* the chunk being received */
    OpcUa_Mutex Mutex;
    OpcUa_UInt32 MaxMessageSize;                        /* the client's, for responses; 0: no limit */
    OpcUa_UInt32 MaxChunkCount;                         /* the client's, for responses; 0: no limit */
    OpcUa_UInt32 uCurrentChunk;                         /* intermediate chunks of the message so far */
    OpcUa_UInt32 RequestMaxMessageSize;                 /* the Acknowledge's, for requests; 0: no limit */
    OpcUa_UInt32 RequestMaxChunkCount;                  /* the Acknowledge's, for requests; 0: no limit */
    OpcUa_UInt32 uMessageSize;                          /* the least body the chunks of the message so far carry */
    OpcUa_String sURL;
    OpcUa_UInt32 uProtocolVersion;
    OpcUa_BufferList* pSendQueue;
    OpcUa_Boolean bCloseWhenDone;                       /* close once the send queue is written */
    OpcUa_Boolean bNoRcvUntilDone;                      /* reading suspended until the queue is written */
    OpcUa_Boolean bRcvDataPending;                      /* a read event waits for the queue */
    OpcUa_Boolean bUsed;
    OpcUa_UInt32 uConnectionId;                         /* the handle; kept when the slot is cleared */
} OpcUa_TcpListener_Connection;

/* Called by RemoveConnections for each connection before its slot is
 * cleared. */
typedef OpcUa_Void (OpcUa_TcpListener_ConnectionManager_ConnectionDeleteCB)(OpcUa_Listener* pListener,
                                                                           OpcUa_TcpListener_Connection* pConnection);

typedef struct _OpcUa_TcpListener_ConnectionManager
{
    OpcUa_Mutex Mutex;
    OpcUa_UInt32 uConnectionCount;
    OpcUa_TcpListener_Connection Connections[OPCUA_TCPLISTENER_MAX_CONNECTIONS];
    OpcUa_Listener* pListener; /* set by the owning listener */
} OpcUa_TcpListener_ConnectionManager;

OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_Create(OpcUa_TcpListener_ConnectionManager** ppManager);

/* Zeroes the table, creates its mutex and gives every slot its index as
 * handle (version 0). */
OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_Initialize(OpcUa_TcpListener_ConnectionManager* pManager);

/* Deletes the mutex; the records are left alone. */
OpcUa_Void OpcUa_TcpListener_ConnectionManager_Clear(OpcUa_TcpListener_ConnectionManager* pManager);

/* Clears and frees the table and nulls *ppManager; nothing for null. */
OpcUa_Void OpcUa_TcpListener_ConnectionManager_Delete(OpcUa_TcpListener_ConnectionManager** ppManager);

/* The lowest free slot, initialised with a new version. All slots in use:
 * BadNotFound and a null record. */
OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_CreateConnection(OpcUa_TcpListener_ConnectionManager* pManager,
                                                                      OpcUa_TcpListener_Connection** ppConnection);

/* Clears the record and gives its slot back; nothing for a null record. A
 * record that still holds a socket is traced as a leak and cleared anyway.
 * The caller's pointer is left as it is. */
OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_DeleteConnection(OpcUa_TcpListener_ConnectionManager* pManager,
                                                                      OpcUa_TcpListener_Connection** ppConnection);

/* The connection in use, other than the one on hExcept, that has waited
 * longest since its Hello, at least uMinimumAge ms, for its handshake to
 * complete (its owner has answered nothing on it yet): among those whose
 * peers have sent nothing since their Hello, neither read nor waiting unread
 * (the test the socket manager evicts by, OpcUa_P_Socket_AwaitsHandshake),
 * or where there is none, among those whose message stopped halfway, a chunk
 * or a message begun, with no further bytes waiting unread: a peer that
 * spoke outlasts the silent ones, but peers that each send a byte after
 * their Hello cannot hold the table. One whose message came whole waits for
 * its owner's answer and is never chosen. BadNotFound and null when there
 * is none. Called on the listener's network thread, the one that changes
 * the message state it looks at. */
OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_GetOldestPending(OpcUa_TcpListener_ConnectionManager* pManager,
                                                                      OpcUa_Socket hExcept,
                                                                      OpcUa_UInt32 uMinimumAge,
                                                                      OpcUa_TcpListener_Connection** ppConnection);

/* The connection in use whose socket it is; BadNotFound and null else. */
OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_GetConnectionBySocket(
    OpcUa_TcpListener_ConnectionManager* pManager,
    OpcUa_Socket hSocket,
    OpcUa_TcpListener_Connection** ppConnection);

/* The connection the handle names: index below 50, slot in use, versions
 * equal; BadNotFound and null else. */
OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_GetConnectionByHandle(
    OpcUa_TcpListener_ConnectionManager* pManager,
    OpcUa_UInt32 uHandle,
    OpcUa_TcpListener_Connection** ppConnection);

/* For every slot in use, in slot order: the callback (may be null), then
 * the slot is cleared. */
OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_RemoveConnections(
    OpcUa_TcpListener_ConnectionManager* pManager,
    OpcUa_TcpListener_ConnectionManager_ConnectionDeleteCB* pfnConnectionDeleteCB);

OpcUa_StatusCode OpcUa_TcpListener_ConnectionManager_GetConnectionCount(OpcUa_TcpListener_ConnectionManager* pManager,
                                                                        OpcUa_UInt32* puCount);

OPCUA_END_EXTERN_C

#endif /* OPCUA_TCPLISTENER_CONNECTIONMANAGER_H_ */
