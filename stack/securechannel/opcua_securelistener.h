/* The secure listener: the server side of secure conversation. It sits on a
 * transport listener (UA TCP) and is itself a listener for the endpoint
 * above: it keeps one secure channel per accepted transport connection in
 * its channel table, answers OpenSecureChannel and CloseSecureChannel
 * itself (opcua_securelistener_opensecurechannel.h), opens every received
 * chunk into a message stream and hands each complete service request to
 * its owner as a Request event, and wraps the owner's responses into secure
 * output streams (opcua_securelistener_responses.h). Channel events
 * (opened, closed, renewed, certificate checks, a lost transport) go to a
 * second callback.
 *
 * Threads: transport events, and with them all request processing, run on
 * the transport's network thread; the channel table's timer reports expired
 * channels from the timer thread; responses, and the owner's verdict on an
 * OpenSecureChannel answer it held back (taking the listener mutex as a
 * received chunk does), come from whatever thread the owner answers on.
 *
 * Locks, in the order they are taken: the listener mutex (held while one
 * chunk is processed, released around the owner callback and, outside
 * OpenSecureChannel processing, around the channel callback), the channel
 * table's lock, a channel's write mutex, a channel's state mutex. The
 * response operations never take the listener mutex: a response may hold a
 * channel's write mutex across its chunks while the network thread, holding
 * the listener mutex, waits for that write mutex. */
#ifndef OPCUA_SECURELISTENER_H_
#define OPCUA_SECURELISTENER_H_

#include "opcua_decoder.h"
#include "opcua_encoder.h"
#include "opcua_pki.h"
#include "opcua_securelistener_channelmanager.h"
#include "opcua_securelistener_policymanager.h"
#include "opcua_securestream.h"
#include "opcua_threadpool.h"

OPCUA_BEGIN_EXTERN_C

#define OpcUa_SecureListener_Signature 0xA0A40F79u

/* Listener states. */
#define OpcUa_SecureListener_State_Open 0
#define OpcUa_SecureListener_State_Closed 1
#define OpcUa_SecureListener_State_Opening 2

/* What the listener tells the channel callback. */
typedef enum _eOpcUa_SecureListener_SecureChannelEvent
{
    eOpcUa_SecureListener_SecureChannelOpen = 0,
    eOpcUa_SecureListener_SecureChannelClose = 1,
    eOpcUa_SecureListener_SecureChannelRenew = 2,
    eOpcUa_SecureListener_SecureChannelVerifyClientCertificate = 3,
    eOpcUa_SecureListener_SecureChannelVerifyClientCertificateRenew = 4,
    eOpcUa_SecureListener_SecureChannelTransportLost = 5,
    eOpcUa_SecureListener_SecureChannelOpenRequested = 6
} eOpcUa_SecureListener_SecureChannelEvent;

/* The channel callback. Its result counts for the two certificate events:
 * Bad refuses the certificate, BadContinue accepts one that failed
 * validation, Good and Uncertain leave the validation's verdict; and for
 * OpenRequested (a new channel's id, its answer ready but not sent): Bad
 * refuses the OpenSecureChannel with that status, GoodCompletesAsynchronously
 * holds the answer until OpcUa_SecureListener_CompleteOpen, anything else
 * sends it now. Open is reported once the answer went (or failed). The
 * client certificate and the policy URI stay the listener's. */
typedef OpcUa_StatusCode (OpcUa_SecureListener_SecureChannelCallback)(
    OpcUa_UInt32 uSecureChannelId,
    eOpcUa_SecureListener_SecureChannelEvent eEvent,
    OpcUa_StatusCode uStatus,
    OpcUa_ByteString* pClientCertificate,
    OpcUa_String* pSecurityPolicyUri,
    OpcUa_UInt16 uMessageSecurityModes,
    OpcUa_UInt32 uRequestedLifetime,
    OpcUa_Void* pCallbackData);

/* Answers a peer has not taken yet, waiting in its channel's queue: once
 * they hold this many bytes, its requests are not read until it took them,
 * so that a peer that sends and reads nothing meets TCP's own back-pressure
 * rather than growing the process. Owners that hold answers of their own
 * for a peer keep to the same bound. */
#define OPCUA_SECURELISTENER_UNTAKEN_MAX (64u * 1024u * 1024u)

/* How many ids of channels given up for room are remembered, so that a
 * client coming back for one is told why it is gone. */
#define OPCUA_SECURELISTENER_GIVEN_UP_KEPT 16u

/* Why the channel a chunk named cannot serve it. */
#define OpcUa_SecureListener_Refused_None -1       /* it can, as far as the listener knows */
#define OpcUa_SecureListener_Refused_Unknown 0     /* no such channel */
#define OpcUa_SecureListener_Refused_Elsewhere 1   /* bound to another connection */
#define OpcUa_SecureListener_Refused_Closed 2      /* no longer open */

typedef struct _OpcUa_SecureListener
{
    OpcUa_Listener Base; /* Base.Handle is this record */
    OpcUa_UInt32 SanityCheck;
    OpcUa_Mutex Mutex;
    OpcUa_Listener* TransportListener; /* not owned */
    OpcUa_Listener_EventCallback* pfnListenerCallback;
    OpcUa_Void* pListenerCallbackData;
    OpcUa_SecureListener_SecureChannelCallback* pfnSecureChannelCallback;
    OpcUa_Void* pSecureChannelCallbackData;
    OpcUa_Int32 State;
    OpcUa_SecureListener_ChannelManager* ChannelManager;
    OpcUa_SecureListener_PolicyManager* PolicyManager;
    OpcUa_PKIProvider* PKIProvider;
    OpcUa_Decoder* Decoder;                /* the owner's */
    OpcUa_Encoder* Encoder;                /* the owner's */
    OpcUa_StringTable* NamespaceUris;      /* the owner's */
    OpcUa_EncodeableTypeTable* KnownTypes; /* the owner's */
    OpcUa_ByteString* ServerCertificate;   /* as given, maybe a chain; not owned */
    OpcUa_ByteString* OwnCertificate;      /* the chain's first element, or null */
    OpcUa_UInt32 ChainCount;
    OpcUa_ByteString* Chain;               /* the array is owned, its elements point into ServerCertificate */
    OpcUa_Key ServerPrivateKey;            /* a copy of the record; the key bytes stay the owner's */
    OpcUa_Boolean HasPrivateKey;
    OpcUa_UInt32 NextSecureChannelId;
    OpcUa_UInt64 UnboundCount;             /* channels that lost their connection so far: their order */
    OpcUa_Boolean UnboundSinceLimit;       /* one did since the table was last held to its bound */
    /* Senders of messages that waited in the queue of a channel whose
     * connection went first, to be told without the mutex; under it. */
    OpcUa_BufferList* Lost;
    OpcUa_UInt32 LostTellers;              /* threads telling one of them now, Close's aside */
    OpcUa_Boolean LostCloseWaits;          /* Close waits for those threads */
    OpcUa_Semaphore LostTold;              /* posted once the last of them is through */
    OpcUa_UInt32 GivenUp[OPCUA_SECURELISTENER_GIVEN_UP_KEPT]; /* ids of the channels last given up for room */
    OpcUa_UInt32 GivenUpNext;              /* where the next one goes in GivenUp */
    OpcUa_UInt32 RefusedChannelId;         /* what the chunk being processed named, for the reason of a refusal */
    OpcUa_UInt32 RefusedTokenId;
    OpcUa_Int32 RefusedWhy;                /* OpcUa_SecureListener_Refused_* */
    OpcUa_ThreadPool* ThreadPool;          /* only with the pool configured */
    OpcUa_List* PendingJobs;               /* jobs handed to the pool and not yet run */
    OpcUa_UInt32 OwnerCallChannelId;       /* the channel whose request the owner handles on the network thread (0: none) */
    OpcUa_UInt64 OwnerCallThread;          /* and the thread it runs on */
    OpcUa_UInt32 OwnerCallWaiters;         /* closes waiting for that call to end */
    OpcUa_Semaphore OwnerCallEnded;        /* posted once for each of them when it ends */
} OpcUa_SecureListener;

/* Makes a closed listener over the transport listener and copies the
 * policies into its policy list. The certificate is split into its chain
 * with the PKI provider made from the configuration; the key record is
 * copied, its bytes are not. A null transport listener, decoder, encoder,
 * table, policy array, PKI configuration or out pointer:
 * BadInvalidArgument. */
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
                                             OpcUa_Listener** ppListener);

/* Opens the transport listener under it; only a closed listener opens
 * (BadInvalidState). */
OpcUa_StatusCode OpcUa_SecureListener_Open(OpcUa_Listener* pListener,
                                           OpcUa_String* sUrl,
                                           OpcUa_Listener_EventCallback* pfnCallback,
                                           OpcUa_Void* pCallbackData);

/* Closes an open listener (else BadInvalidState) and then the transport. */
OpcUa_StatusCode OpcUa_SecureListener_Close(OpcUa_Listener* pListener);

/* Frees the listener with its channels; the transport listener is the
 * owner's to delete. */
OpcUa_Void OpcUa_SecureListener_Delete(OpcUa_Listener** ppListener);

/* Closes the channel with that id (its connection handle for this
 * listener); the table removes it later. With Good the transport connection
 * stays; with Bad it is closed after an Error message with the status. */
OpcUa_StatusCode OpcUa_SecureListener_CloseConnection(OpcUa_Listener* pListener,
                                                      OpcUa_Handle hConnection,
                                                      OpcUa_StatusCode uStatus,
                                                      const OpcUa_String* sReason);

/* The owner's verdict on a channel whose OpenSecureChannel answer it held
 * back: Good sends the answer (Open is reported), Bad drops it and closes
 * the connection with an Error message carrying the status and the reason
 * (null: the status's own). Any thread;
 * BadSecureChannelIdInvalid when the channel is gone meanwhile (its Close
 * was reported), BadInvalidState when no answer waits for the owner. */
OpcUa_StatusCode OpcUa_SecureListener_CompleteOpen(OpcUa_Listener* pListener,
                                                   OpcUa_UInt32 uSecureChannelId,
                                                   OpcUa_StatusCode uStatus,
                                                   const OpcUa_String* sReason);

/* The policy URI (the channel's own text, not a copy) and the security
 * mode (1, 2 or 3) of the channel that carried a request. */
OpcUa_StatusCode OpcUa_SecureListener_GetSecurityPolicyConfiguration(
    OpcUa_Listener* pListener,
    OpcUa_InputStream* pInputStream,
    OpcUa_Endpoint_SecurityPolicyConfiguration* pConfiguration);
OpcUa_StatusCode OpcUa_SecureListener_GetSecureChannelSecurityPolicyConfiguration(
    OpcUa_Listener* pListener,
    OpcUa_UInt32 uSecureChannelId,
    OpcUa_Endpoint_SecurityPolicyConfiguration* pConfiguration);

/* The transport's peer text of a connection, and a copy of the peer text a
 * channel took when its connection was accepted. */
OpcUa_StatusCode OpcUa_SecureListener_GetPeerInfo(OpcUa_Listener* pListener,
                                                  OpcUa_Handle hConnection,
                                                  OpcUa_String* sPeerInfo);
OpcUa_StatusCode OpcUa_SecureListener_GetPeerInfoBySecureChannelId(OpcUa_Listener* pListener,
                                                                   OpcUa_UInt32 uSecureChannelId,
                                                                   OpcUa_String* sPeerInfo);

/* The transport connection a channel is bound to now, the one its
 * responses go on; BadNotConnected while it has none. */
OpcUa_StatusCode OpcUa_SecureListener_GetTransportConnectionBySecureChannelId(OpcUa_Listener* pListener,
                                                                              OpcUa_UInt32 uSecureChannelId,
                                                                              OpcUa_Handle* phConnection);

/* The connection handle of a channel is its secure channel id. */
OpcUa_StatusCode OpcUa_SecureListener_GetConnectionHandleBySecureChannelId(OpcUa_Listener* pListener,
                                                                           OpcUa_UInt32 uSecureChannelId,
                                                                           OpcUa_Handle* phConnection);

/* The secure channel id of the channel whose message stream it is. */
OpcUa_StatusCode OpcUa_SecureListener_GetChannelId(OpcUa_Listener* pListener,
                                                   OpcUa_InputStream* pStream,
                                                   OpcUa_UInt32* puSecureChannelId);
OpcUa_StatusCode OpcUa_SecureListener_GetSecureChannelId(OpcUa_InputStream* pStream, OpcUa_UInt32* puSecureChannelId);

/* A channel opened with None where None is not offered serves discovery
 * only: its messages must start with the encoding id of FindServers or
 * GetEndpoints (BadSecurityPolicyRejected). The stream's position is kept. */
OpcUa_StatusCode OpcUa_SecureListener_ValidateDiscoveryChannel(OpcUa_InputStream* pStream);

/* Decodes one message of the expected type id from a message stream
 * (another type: BadUnexpectedError), and encodes one into an output
 * stream, with the listener's codec and tables. */
OpcUa_StatusCode OpcUa_SecureListener_ReadRequest(OpcUa_SecureListener* pListener,
                                                  OpcUa_InputStream* pStream,
                                                  OpcUa_UInt32 uExpectedTypeId,
                                                  OpcUa_Void** ppMessage);
OpcUa_StatusCode OpcUa_SecureListener_EncodeMessage(OpcUa_SecureListener* pListener,
                                                    OpcUa_OutputStream* pStream,
                                                    OpcUa_Void* pMessage,
                                                    OpcUa_EncodeableType* pType);

/*============================================================================
 * Shared by the listener's modules
 *===========================================================================*/

/* The record behind an interface whose slot for the operation holds it, or
 * null. */
#define OPCUA_SECURELISTENER_RECORD(xListener, xSlot, xOperation)                                       \
    (((xListener) != OpcUa_Null && (xListener)->Handle != OpcUa_Null && (xListener)->xSlot == (xOperation) \
      && ((OpcUa_SecureListener*)(xListener)->Handle)->SanityCheck == OpcUa_SecureListener_Signature)  \
         ? (OpcUa_SecureListener*)(xListener)->Handle                                                   \
         : OpcUa_Null)

/* Calls the channel callback when there is one; Good otherwise. */
OpcUa_StatusCode OpcUa_SecureListener_RaiseChannelEvent(OpcUa_SecureListener* pListener,
                                                        OpcUa_UInt32 uSecureChannelId,
                                                        eOpcUa_SecureListener_SecureChannelEvent eEvent,
                                                        OpcUa_StatusCode uStatus,
                                                        OpcUa_ByteString* pClientCertificate,
                                                        OpcUa_String* pSecurityPolicyUri,
                                                        OpcUa_UInt16 uMessageSecurityModes,
                                                        OpcUa_UInt32 uRequestedLifetime);

/* Frees the array of a certificate chain split by the PKI provider; its
 * elements point into the certificates as received. */
OpcUa_Void OpcUa_SecureListener_FreeChain(OpcUa_ByteString** ppChain);

/* Gives a channel reference back to the table. */
OpcUa_Void OpcUa_SecureListener_ReleaseChannel(OpcUa_SecureListener* pListener, OpcUa_SecureChannel** ppChannel);

/* Drops a channel's partly received message, if any. */
OpcUa_Void OpcUa_SecureListener_DropPendingInput(OpcUa_SecureChannel* pChannel);

/* Loosens a channel from its transport connection: the chunks still waiting
 * for the socket go to the transport first (closing the connection after
 * them with bCloseWhenDone), a held-back OpenSecureChannel response that can
 * no longer be sent is dropped, and so are chunks the transport no longer
 * takes (their senders are told by TellLost). Under the listener mutex; the
 * caller holds the table to its bound of unbound channels afterwards,
 * without it (LimitUnbound). */
OpcUa_Void OpcUa_SecureListener_UnbindConnection(OpcUa_SecureListener* pListener,
                                                 OpcUa_SecureChannel* pChannel,
                                                 OpcUa_Boolean bCloseWhenDone);

/* Tells the senders of messages that Unbind dropped: without the listener
 * mutex or any other of the stack's locks, one at a time, and none once
 * Close began: Close tells those left and waits for the one a thread may be
 * telling then, so that no report begins or runs once it returned. */
OpcUa_Void OpcUa_SecureListener_TellLost(OpcUa_SecureListener* pListener);

/* After channels lost their connection: the oldest ones past the table's
 * bound go, reported Closed like expired channels. Without the listener
 * mutex, as the channel callback may be called. */
OpcUa_Void OpcUa_SecureListener_LimitUnbound(OpcUa_SecureListener* pListener);

OPCUA_END_EXTERN_C

#endif /* OPCUA_SECURELISTENER_H_ */
