/* The HTTP listener's table of accepted TCP connections. It finds a
 * connection by its socket, counts holds on each connection so that a record
 * is deleted only when nobody uses it any more, and runs a watchdog on the
 * stack's timer thread that drops connections idle for too long.
 *
 * Holds: the table holds each connection from its creation until the
 * connection is dropped; every lookup by socket adds one, which its user
 * gives back with ReleaseConnection; the listener keeps one for an incomplete
 * request waiting for more bytes and one for each request handed to the
 * endpoint until its response is ended or aborted. The record is deleted
 * (through the delete callback) when the last hold goes.
 *
 * Dropping (DropConnection) closes the connection's socket, discards its
 * partial request and send queue and passes the table's hold to the caller;
 * it happens once per connection, so the table's hold is never given back
 * twice. A dropped connection is no longer found by its socket but stays in
 * the list until its last hold is given back, so that Delete can still free
 * it. The watchdog drops a connection silent for the idle limit unless a
 * request of it is still being served; that one goes once its response is
 * ended and it has been idle that long.
 *
 * The list's lock guards membership and holds; a connection's mutex guards
 * its socket, send queue and request state. Lock order: the list's lock,
 * then a connection's mutex. */
#ifndef OPCUA_HTTPLISTENER_CONNECTIONMANAGER_H_
#define OPCUA_HTTPLISTENER_CONNECTIONMANAGER_H_

#include "opcua_bufferlist.h"
#include "opcua_list.h"

OPCUA_BEGIN_EXTERN_C

/* Room for the peer's "a.b.c.d:port". */
#define OPCUA_HTTPSLISTENER_PEERINFO_SIZE 64u

#define OPCUA_HTTPSLISTENER_WATCHDOG_INTERVAL 10000u
#define OPCUA_HTTPSLISTENER_IDLE_LIMIT 60000u

typedef struct _OpcUa_HttpsListener_Connection
{
    OpcUa_Socket Socket; /* null once closed */
    OpcUa_CharA PeerInfo[OPCUA_HTTPSLISTENER_PEERINFO_SIZE];
    OpcUa_UInt32 TimeAdded;        /* tick counts, ms */
    OpcUa_UInt32 TimeDisconnected;
    OpcUa_UInt32 LastActivity;     /* accept and every read */
    OpcUa_Boolean bConnected;
    OpcUa_Boolean bKeepAlive;      /* the last request asked for "keep-alive" */
    OpcUa_Listener* pListener;
    OpcUa_InputStream* pPendingStream; /* the incomplete request being received */
    OpcUa_Mutex Mutex;
    OpcUa_UInt32 RequestCount;       /* POST requests handed to the endpoint */
    OpcUa_UInt32 RequestsInProgress; /* of those, responses not yet ended */
    OpcUa_String SecurityPolicy;     /* the last request's "OPCUA-SecurityPolicy", owned */
    OpcUa_Int32 HoldCount;
    OpcUa_Boolean bTableHold;        /* not dropped yet */
    OpcUa_BufferList* pSendQueue;
    OpcUa_Boolean bCloseAfterSend;
} OpcUa_HttpsListener_Connection;

/* Called with the user data just before a record is deleted. */
typedef OpcUa_Void (OpcUa_HttpsListener_ConnectionManager_DeleteCallback)(OpcUa_Void* pUserData,
                                                                         OpcUa_HttpsListener_Connection* pConnection);

typedef struct _OpcUa_HttpsListener_ConnectionManager
{
    OpcUa_List* Connections; /* new ones at the front */
    OpcUa_Void* pUserData;   /* the listener */
    OpcUa_Timer Watchdog;
    OpcUa_HttpsListener_ConnectionManager_DeleteCallback* pfnDelete;
    OpcUa_UInt32 uIdleLimit;        /* ms */
    OpcUa_UInt32 uWatchdogInterval; /* ms */
} OpcUa_HttpsListener_ConnectionManager;

OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_Create(
    OpcUa_HttpsListener_ConnectionManager_DeleteCallback* pfnDelete,
    OpcUa_Void* pUserData,
    OpcUa_HttpsListener_ConnectionManager** ppManager);

/* Zero-fills the table, creates the list and starts the watchdog (10000 ms,
 * idle limit 60000 ms); the timer's status. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_Initialize(
    OpcUa_HttpsListener_ConnectionManager* pManager,
    OpcUa_HttpsListener_ConnectionManager_DeleteCallback* pfnDelete,
    OpcUa_Void* pUserData);

/* Stops the watchdog and deletes every record left, whatever its holds. */
OpcUa_Void OpcUa_HttpsListener_ConnectionManager_Clear(OpcUa_HttpsListener_ConnectionManager* pManager);
OpcUa_Void OpcUa_HttpsListener_ConnectionManager_Delete(OpcUa_HttpsListener_ConnectionManager** ppManager);

/* A different idle limit and watchdog interval (both > 0); the watchdog
 * starts anew. Not to be called from a timer callback. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_SetIdleTimeout(OpcUa_HttpsListener_ConnectionManager* pManager,
                                                                     OpcUa_UInt32 msecIdleLimit,
                                                                     OpcUa_UInt32 msecWatchdogInterval);

/* Records the time added and lists the connection first; Bad for a missing
 * argument. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_AddConnection(OpcUa_HttpsListener_ConnectionManager* pManager,
                                                                    OpcUa_HttpsListener_Connection* pConnection);

/* The connection (not dropped) of the socket with one hold more;
 * BadNotFound and null when there is none. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_GetConnectionBySocket(
    OpcUa_HttpsListener_ConnectionManager* pManager,
    OpcUa_Socket hSocket,
    OpcUa_HttpsListener_Connection** ppConnection);

/* Takes one hold on a connection that is still listed, dropped or not (a
 * handle from outside is checked this way); BadNotFound else. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_HoldConnection(OpcUa_HttpsListener_ConnectionManager* pManager,
                                                                     OpcUa_HttpsListener_Connection* pConnection);

/* Gives one hold back and nulls *ppConnection. The last one deletes the
 * record (Good); GoodCallAgain while others remain. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_ReleaseConnection(OpcUa_HttpsListener_ConnectionManager* pManager,
                                                                        OpcUa_HttpsListener_Connection** ppConnection);

/* Drops the connection: it is no longer found by its socket, its socket is
 * closed, its partial request and unsent bytes are discarded; the table's
 * hold passes to the caller, who gives it back with ReleaseConnection.
 * *pbWasConnected (may be null) tells whether it was connected until now.
 * GoodNoData, with no hold passed, when it was dropped before. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_DropConnection(OpcUa_HttpsListener_ConnectionManager* pManager,
                                                                     OpcUa_HttpsListener_Connection* pConnection,
                                                                     OpcUa_Boolean* pbWasConnected);

/* Drops every connection and gives the table's holds back: records nobody
 * else holds are deleted, the others once their holds are given back. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_RemoveConnections(OpcUa_HttpsListener_ConnectionManager* pManager);

/* Connections not dropped. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_GetConnectionCount(OpcUa_HttpsListener_ConnectionManager* pManager,
                                                                         OpcUa_UInt32* puCount);

/* A record with one hold (the table's), its mutex and an empty security
 * policy; BadOutOfMemory. */
OpcUa_StatusCode OpcUa_HttpsListener_Connection_Create(OpcUa_HttpsListener_Connection** ppConnection);
OpcUa_StatusCode OpcUa_HttpsListener_Connection_Initialize(OpcUa_HttpsListener_Connection* pConnection);

/* Deletes the partial request, the security policy, the send queue and the
 * mutex; the socket is not touched. */
OpcUa_Void OpcUa_HttpsListener_Connection_Clear(OpcUa_HttpsListener_Connection* pConnection);
OpcUa_Void OpcUa_HttpsListener_Connection_Delete(OpcUa_HttpsListener_Connection** ppConnection);

/* The watchdog: drops connections idle for the limit without a request in
 * progress. */
OpcUa_StatusCode OpcUa_HttpsListener_ConnectionManager_WatchdogTimerCallback(OpcUa_Void* pvCallbackData,
                                                                             OpcUa_Timer hTimer,
                                                                             OpcUa_UInt32 msecElapsed);

OPCUA_END_EXTERN_C

#endif /* OPCUA_HTTPLISTENER_CONNECTIONMANAGER_H_ */
