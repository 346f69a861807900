/* The client channel: the stack's client end of one connection to an OPC
 * UA server. It owns the connections below it (for "opc.tcp:" URLs a UA TCP
 * connection with a secure connection on top), a binary encoder and
 * decoder and a namespace table; it encodes service requests into the
 * connection and hands decoded responses to a callback (asynchronous call)
 * or to the waiting thread (synchronous call), and turns the connection's
 * events into its own for the application's connection-state callback.
 *
 * Threads: the caller's thread for the Begin, synchronous and life-cycle
 * operations; the connection's network thread (or the stack's timer thread
 * when a request times out) for every callback. The channel's mutex is
 * never held while an application callback or the connection's Connect
 * runs. A synchronous call must not be made from a callback. */
#ifndef OPCUA_CHANNEL_H_
#define OPCUA_CHANNEL_H_

#include "opcua_asynccallstate.h"
#include "opcua_connection.h"
#include "opcua_p_pkifactory.h"
#include "opcua_stringtable.h"
#include "opcua_transportprofiles.h"
#include "opcua_types.h"

OPCUA_BEGIN_EXTERN_C

/* The only encoding a channel speaks. */
#define OpcUa_Channel_SerializerType_Binary 1

typedef enum _eOpcUa_Channel_Event
{
    eOpcUa_Channel_Event_Invalid = 0,
    eOpcUa_Channel_Event_Connected = 1,            /* Good: open; Bad: the connect (or a renewal) failed */
    eOpcUa_Channel_Event_Disconnected = 2,         /* once per loss; no token */
    eOpcUa_Channel_Event_SecurityTokenRenewed = 3,
    eOpcUa_Channel_Event_VerifyCertificate = 4     /* HTTPS only; the callback's result answers */
} eOpcUa_Channel_Event;

/* Kinds of OpcUa_Channel_SecurityToken. */
#define OpcUa_Channel_SecurityTokenType_None 0
#define OpcUa_Channel_SecurityTokenType_UaTcp 1
#define OpcUa_Channel_SecurityTokenType_Certificate 2

/* What a connection-state event carries: nothing, the secure connection's
 * current token (which stays the connection's; null when no secure channel
 * is open), or the peer certificate of an HTTPS connection (by value; the
 * bytes stay the connection's). */
typedef struct _OpcUa_Channel_SecurityToken
{
    OpcUa_Int32 eTokenType;
    union
    {
        OpcUa_ChannelSecurityToken* TcpToken;
        OpcUa_ByteString Certificate;
    } Token;
} OpcUa_Channel_SecurityToken;

typedef OpcUa_StatusCode (OpcUa_Channel_ConnectionStateCallback)(OpcUa_Channel hChannel,
                                                                 OpcUa_Void* pCallbackData,
                                                                 eOpcUa_Channel_Event eEvent,
                                                                 OpcUa_StatusCode uStatus,
                                                                 OpcUa_Channel_SecurityToken* pSecurityToken);

/* The record behind a channel handle; the caller holds only the handle. */
struct _OpcUa_InternalChannel
{
    OpcUa_String Url;
    OpcUa_UInt32 NetworkTimeout;
    OpcUa_Connection* TransportConnection; /* UA TCP; null otherwise */
    OpcUa_Connection* SecureConnection;    /* the one requests go through */
    OpcUa_Encoder* Encoder;
    OpcUa_Decoder* Decoder;
    OpcUa_Mutex Mutex;
    OpcUa_StringTable NamespaceUris;
    OpcUa_Channel_ConnectionStateCallback* ConnectionStateCallback;
    OpcUa_Void* ConnectionStateCallbackData;
    OpcUa_Channel_SecurityToken SecurityToken; /* reported with the Connected event */
    OpcUa_Channel_ConnectionStateCallback* ConnectCallback; /* parked during a synchronous connect */
    OpcUa_Void* ConnectCallbackData;
};

/* A channel of the serializer type (only OpcUa_Channel_SerializerType_Binary:
 * else BadNotSupported), counted with the stack while it lives. *phChannel is
 * null on failure. */
OpcUa_StatusCode OpcUa_Channel_Create(OpcUa_Channel* phChannel, OpcUa_Int32 eSerializerType);

/* Deletes the connections, the codec and the tables; nothing for null. */
OpcUa_Void OpcUa_Channel_Clear(OpcUa_Channel hChannel);

/* Clears and frees the channel, nulls the handle; nothing for null. */
OpcUa_Void OpcUa_Channel_Delete(OpcUa_Channel* phChannel);

/* Replaces the URL by a copy. */
OpcUa_StatusCode OpcUa_Channel_SetUrl(OpcUa_Channel hChannel, const OpcUa_CharA* szUrl);

/* Replaces the whole namespace table (index 0 too) by the null-terminated
 * list, copied with bCopy, else referenced. */
OpcUa_StatusCode OpcUa_Channel_SetNamespaceUris(OpcUa_Channel hChannel,
                                                const OpcUa_CharA* const* pNamespaceUris,
                                                OpcUa_Boolean bCopy);

/* Starts a connect over fresh connections (earlier ones are deleted); the
 * outcome arrives at the callback as Connected (Good or the failure) or
 * Disconnected. "opc.tcp:" with the UA TCP profile, or "http:" with an
 * HTTPS profile (UA Binary only, also for the profile that allows
 * SOAP/XML; no TLS, so "https:" is refused with BadNotSupported); other
 * schemes and profiles: BadNotSupported. A secured mode over UA TCP needs
 * the client certificate, its private key and the server certificate
 * (BadInvalidArgument). The certificates and the store configuration are
 * copied by the connection. */
OpcUa_StatusCode OpcUa_Channel_BeginConnect(OpcUa_Channel hChannel,
                                            const OpcUa_CharA* szUrl,
                                            const OpcUa_CharA* szTransportProfileUri,
                                            OpcUa_ByteString* pClientCertificate,
                                            OpcUa_ByteString* pClientPrivateKey,
                                            OpcUa_ByteString* pServerCertificate,
                                            OpcUa_CertificateStoreConfiguration* pPkiConfig,
                                            OpcUa_String* pRequestedSecurityPolicyUri,
                                            OpcUa_UInt32 uRequestedLifetime,
                                            OpcUa_MessageSecurityMode eMessageSecurityMode,
                                            OpcUa_UInt32 uNetworkTimeout,
                                            OpcUa_Channel_ConnectionStateCallback* pfnCallback,
                                            OpcUa_Void* pCallbackData);

/* Connects and waits at most uTimeout ms (0: no limit); a connect that
 * takes longer is disconnected and BadTimeout returned. On success
 * *ppSecurityToken is the channel's own token record, whose token is the
 * secure connection's current one: a renewal changes it on the network
 * thread, so it is read at once or on the channel's callbacks. The
 * callback becomes the connection-state callback afterwards. */
OpcUa_StatusCode OpcUa_Channel_Connect(OpcUa_Channel hChannel,
                                       const OpcUa_CharA* szUrl,
                                       const OpcUa_CharA* szTransportProfileUri,
                                       OpcUa_Channel_ConnectionStateCallback* pfnCallback,
                                       OpcUa_Void* pCallbackData,
                                       OpcUa_ByteString* pClientCertificate,
                                       OpcUa_ByteString* pClientPrivateKey,
                                       OpcUa_ByteString* pServerCertificate,
                                       OpcUa_CertificateStoreConfiguration* pPkiConfig,
                                       OpcUa_String* pRequestedSecurityPolicyUri,
                                       OpcUa_UInt32 uRequestedLifetime,
                                       OpcUa_MessageSecurityMode eMessageSecurityMode,
                                       OpcUa_Channel_SecurityToken** ppSecurityToken,
                                       OpcUa_UInt32 uTimeout);

/* Installs the callback for the coming Disconnected event and disconnects
 * with notification; the connections stay until the next connect. */
OpcUa_StatusCode OpcUa_Channel_BeginDisconnect(OpcUa_Channel hChannel,
                                               OpcUa_Channel_ConnectionStateCallback* pfnCallback,
                                               OpcUa_Void* pCallbackData);

/* Disconnects and waits; the application's callback hears nothing of it
 * and is gone afterwards. */
OpcUa_StatusCode OpcUa_Channel_Disconnect(OpcUa_Channel hChannel);

/* A copy of the reason the server gave in the Error message that ended the
 * connection or refused the connect; a null string when none came (or for
 * a channel that is not "opc.tcp:"). */
OpcUa_StatusCode OpcUa_Channel_GetErrorReason(OpcUa_Channel hChannel, OpcUa_String* pReason);

/* Encodes the request (every request begins with its RequestHeader, whose
 * TimeoutHint is the request's time-out; 0: none) and sends it; the
 * callback gets the response. The request may be released on return. The
 * service name is not used. */
OpcUa_StatusCode OpcUa_Channel_BeginInvokeService(OpcUa_Channel hChannel,
                                                  const OpcUa_CharA* szServiceName,
                                                  OpcUa_Void* pRequest,
                                                  OpcUa_EncodeableType* pRequestType,
                                                  OpcUa_Channel_ResponseCallback* pfnCallback,
                                                  OpcUa_Void* pCallbackData);

/* The same, waiting for the response, which the caller then owns. */
OpcUa_StatusCode OpcUa_Channel_InvokeService(OpcUa_Channel hChannel,
                                             const OpcUa_CharA* szServiceName,
                                             OpcUa_Void* pRequest,
                                             OpcUa_EncodeableType* pRequestType,
                                             OpcUa_Void** ppResponse,
                                             OpcUa_EncodeableType** ppResponseType);

/* Sends an already encoded message body; the connection-level callback
 * gets the response stream undecoded. */
OpcUa_StatusCode OpcUa_Channel_BeginSendEncodedRequest(OpcUa_Channel hChannel,
                                                       OpcUa_ByteString* pEncodedRequest,
                                                       OpcUa_UInt32 uTimeout,
                                                       OpcUa_Connection_PfnOnResponse* pfnCallback,
                                                       OpcUa_Void* pCallbackData);

/* Handlers given to the connections. */
OpcUa_Connection_PfnOnResponse OpcUa_Channel_ResponseAvailable;
OpcUa_Connection_EventCallback OpcUa_Channel_OnNotify;
OpcUa_StatusCode OpcUa_Channel_DecodeResponse(OpcUa_Channel hChannel,
                                              OpcUa_InputStream* pStream,
                                              OpcUa_EncodeableType** ppResponseType,
                                              OpcUa_Void** ppResponse);
OpcUa_Channel_ConnectionStateCallback OpcUa_Channel_InternalConnectComplete;
OpcUa_Channel_ConnectionStateCallback OpcUa_Channel_InternalDisconnectComplete;

OPCUA_END_EXTERN_C

#endif /* OPCUA_CHANNEL_H_ */
