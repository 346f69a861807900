/* The server endpoint: opens a listening endpoint on a URL, turns each
 * request that arrives into a call of the service its type names (the
 * service table, opcua_servicetable.h), and sends the service's response,
 * or a ServiceFault, back on the connection the request came from. For an
 * "opc.tcp:" URL it stacks the secure listener on the UA TCP listener; for
 * an "http:" URL the HTTP listener serves alone.
 *
 * A service receives a call context (an opaque handle) for each request and
 * ends the call exactly once, with OpcUa_Endpoint_EndSendResponse or
 * OpcUa_Endpoint_CancelSendResponse, on any thread. Listener events arrive
 * on the listener's network thread; the endpoint's lock is held while a
 * request is decoded and looked up and released before the service runs. */
#ifndef OPCUA_ENDPOINT_H_
#define OPCUA_ENDPOINT_H_

#include "opcua_listener.h"
#include "opcua_servicetable.h"
#include "opcua_transportprofiles.h"

OPCUA_BEGIN_EXTERN_C

/* Message encodings of OpcUa_Endpoint_Create; only binary exists. */
#define OpcUa_Endpoint_SerializerType_Binary 1u
#define OpcUa_Endpoint_SerializerType_Xml 2u

typedef enum _eOpcUa_Endpoint_Event
{
    eOpcUa_Endpoint_Event_Invalid = 0,
    eOpcUa_Endpoint_Event_SecureChannelOpened = 1,
    eOpcUa_Endpoint_Event_SecureChannelClosed = 2,
    eOpcUa_Endpoint_Event_SecureChannelRenewed = 3,
    eOpcUa_Endpoint_Event_SecureChannelOpenVerifyCertificate = 4,
    eOpcUa_Endpoint_Event_SecureChannelRenewVerifyCertificate = 5,
    eOpcUa_Endpoint_Event_UnsupportedServiceRequested = 6,
    eOpcUa_Endpoint_Event_RawRequest = 7,
    eOpcUa_Endpoint_Event_DecoderError = 8,
    eOpcUa_Endpoint_Event_TransportConnectionClosed = 9,
    eOpcUa_Endpoint_Event_SecureChannelOpenRequested = 10
} eOpcUa_Endpoint_Event;

/* The application's callback. phRawRequestContext: event 7 only (the
 * callback takes the call by nulling it); pClientCertificate: events 1, 4,
 * 5 and 10; pSecurityPolicyUri and uSecurityMode: events 1 and 10;
 * uRequestedLifetime: events 1, 3 and 10. For events 4 and 5 the result
 * decides on the client's certificate: Bad refuses it, BadContinue accepts
 * one that failed validation; for event 10 (a new channel whose answer is
 * ready but not sent) Bad refuses the client's OpenSecureChannel with that
 * status, GoodCompletesAsynchronously holds the answer until
 * OpcUa_Endpoint_CompleteOpenSecureChannel, anything else sends it at once;
 * event 1 follows once it went. For events 1, 3 and 7 the result goes back
 * to the listener. A further OpenSecureChannel Issue on a connection reports
 * the id it replaces as closed (event 2). */
typedef OpcUa_StatusCode (OpcUa_Endpoint_EventCallback)(OpcUa_Endpoint hEndpoint,
                                                        OpcUa_Void* pCallbackData,
                                                        eOpcUa_Endpoint_Event eEvent,
                                                        OpcUa_StatusCode uStatus,
                                                        OpcUa_UInt32 uSecureChannelId,
                                                        OpcUa_Handle* phRawRequestContext,
                                                        OpcUa_ByteString* pClientCertificate,
                                                        OpcUa_String* pSecurityPolicyUri,
                                                        OpcUa_UInt16 uSecurityMode,
                                                        OpcUa_UInt32 uRequestedLifetime);

/* A closed endpoint whose service table holds copies of the listed records
 * (null: OpcUa_SupportedServiceTypes). Serializer type 1 only; 2:
 * BadNotImplemented, any other: BadInvalidArgument. */
OpcUa_StatusCode OpcUa_Endpoint_Create(OpcUa_Endpoint* phEndpoint,
                                       OpcUa_UInt32 uSerializerType,
                                       OpcUa_ServiceType** ppSupportedServices);

/* Creates the listeners for the URL and opens them on the address the URL
 * names: "opc.tcp:" with the UA TCP profile, or "http:" with the HTTPS UA
 * Binary profile (plain HTTP, no secure channel: the policies are not used;
 * "https:" gives BadNotSupported as no TLS is done); schemes and profiles
 * are compared without regard to case. Certificate, key and PKI
 * configuration go to the listeners, which keep pointers to them: they must
 * outlive the endpoint. Any other URL or profile: BadNotSupported. After a
 * failure the endpoint is to be deleted. */
OpcUa_StatusCode OpcUa_Endpoint_Open(OpcUa_Endpoint hEndpoint,
                                     const OpcUa_CharA* szUrl,
                                     const OpcUa_CharA* szTransportProfileUri,
                                     OpcUa_Endpoint_EventCallback* pfnEndpointCallback,
                                     OpcUa_Void* pCallbackData,
                                     OpcUa_ByteString* pServerCertificate,
                                     OpcUa_Key* pServerPrivateKey,
                                     OpcUa_Void* pPKIConfig,
                                     OpcUa_UInt32 uNoOfSecurityPolicies,
                                     OpcUa_Endpoint_SecurityPolicyConfiguration* pSecurityPolicies);

/* Refuses further requests (BadShutdown) and closes the listener. Calls
 * still pending can no longer be answered and are to be cancelled. It does
 * not wait for the answers other threads are writing: one in progress ends
 * with a Bad result at its next chunk (never reported), one ended after
 * the close began gets BadInvalidState; the owner of an answer waiting in
 * a queue is told (Bad) before Close returns, and nobody is told later:
 * also not by a thread that closes a channel meanwhile, whose report in
 * progress Close waits to end (so no report waits for the thread that
 * closes the endpoint). */
OpcUa_StatusCode OpcUa_Endpoint_Close(OpcUa_Endpoint hEndpoint);

/* Frees the endpoint and its listeners (closing it first when still open)
 * and nulls the handle. */
OpcUa_Void OpcUa_Endpoint_Delete(OpcUa_Endpoint* phEndpoint);

/* The secure channel a call came on (0 on an HTTP endpoint), and its policy
 * URI (the channel's own text) and security mode. */
OpcUa_StatusCode OpcUa_Endpoint_GetMessageSecureChannelId(OpcUa_Endpoint hEndpoint,
                                                          OpcUa_Handle hContext,
                                                          OpcUa_UInt32* puSecureChannelId);
OpcUa_StatusCode OpcUa_Endpoint_GetMessageSecureChannelSecurityPolicy(
    OpcUa_Endpoint hEndpoint,
    OpcUa_Handle hContext,
    OpcUa_Endpoint_SecurityPolicyConfiguration* pSecurityPolicy);

/* A new initialised object of the call's response type. */
OpcUa_StatusCode OpcUa_Endpoint_BeginSendResponse(OpcUa_Endpoint hEndpoint,
                                                  OpcUa_Handle hContext,
                                                  OpcUa_Void** ppResponse,
                                                  OpcUa_EncodeableType** ppResponseType);

/* Ends the call: a status that is not Bad sends the response (which stays
 * the caller's), a Bad one cancels the call (Good). The context is freed
 * and *phContext nulled either way, except on an endpoint that is not open
 * (BadInvalidState): then nothing happens and the call is to be cancelled.
 * A response past the limits the client stated is not sent: the client gets
 * a ServiceFault with BadResponseTooLarge for its request in its place, its
 * channel goes on, and the result is BadResponseTooLarge. */
OpcUa_StatusCode OpcUa_Endpoint_EndSendResponse(OpcUa_Endpoint hEndpoint,
                                                OpcUa_Handle* phContext,
                                                OpcUa_StatusCode uStatus,
                                                OpcUa_Void* pResponse,
                                                OpcUa_EncodeableType* pResponseType);

typedef OpcUa_Void (OpcUa_Endpoint_PfnResponseSent)(OpcUa_Void* pContext, OpcUa_StatusCode uStatus);

/* OpcUa_Endpoint_EndSendResponse, but an answer whose last chunk has to
 * wait for the socket gives GoodCompletesAsynchronously, be it the response
 * or the ServiceFault with BadResponseTooLarge sent in its place. pfSent is
 * then called exactly once:
 *   Good                  the response's last chunk went to the socket whole;
 *   BadResponseTooLarge   the fault's last chunk did: the client got the fault;
 *   any other Bad         the client's connection, its channel or the
 *                         endpoint went first (at OpcUa_Endpoint_Close at the
 *                         latest): the client got neither.
 * Any other result means pfSent is never called: Good (the response went
 * out at once), BadResponseTooLarge (the fault in its place did), a failure
 * (nothing went out). It is called on whichever thread finds out (the
 * listener's network thread, the one closing a channel or the endpoint),
 * possibly before this function returns, and with none of the stack's locks
 * held: it may take locks of its own, wait for other threads (not one that
 * closes this endpoint) and call the stack (answer other calls, close a
 * channel), but must not close or delete this endpoint itself. */
OpcUa_StatusCode OpcUa_Endpoint_EndSendResponseWithReport(OpcUa_Endpoint hEndpoint,
                                                          OpcUa_Handle* phContext,
                                                          OpcUa_StatusCode uStatus,
                                                          OpcUa_Void* pResponse,
                                                          OpcUa_EncodeableType* pResponseType,
                                                          OpcUa_Endpoint_PfnResponseSent* pfSent,
                                                          OpcUa_Void* pSentContext);

/* Gives the call up: a response begun is aborted; the context is freed. */
OpcUa_StatusCode OpcUa_Endpoint_CancelSendResponse(OpcUa_Endpoint hEndpoint,
                                                   OpcUa_StatusCode uStatus,
                                                   OpcUa_String* sReason,
                                                   OpcUa_Handle* phContext);

/* The Invoke function of the call's service record. */
OpcUa_StatusCode OpcUa_Endpoint_GetServiceFunction(OpcUa_Endpoint hEndpoint,
                                                   OpcUa_Handle hContext,
                                                   OpcUa_ServiceType_InvokeFunction** ppfnInvoke);

/* Replaces the non-null functions in the first record with the id
 * (BadNotFound without one). Only while the endpoint is not open. */
OpcUa_StatusCode OpcUa_Endpoint_UpdateServiceFunctions(OpcUa_Endpoint hEndpoint,
                                                       OpcUa_UInt32 uRequestTypeId,
                                                       OpcUa_ServiceType_BeginInvokeFunction* pfnBeginInvoke,
                                                       OpcUa_ServiceType_InvokeFunction* pfnInvoke);

/* The callback data given to Open (null before). */
OpcUa_StatusCode OpcUa_Endpoint_GetCallbackData(OpcUa_Endpoint hEndpoint, OpcUa_Void** ppCallbackData);

/* A raw request's stream, and its response stream, which ends (with the
 * context) through EndSendRawResponse. */
OpcUa_StatusCode OpcUa_Endpoint_GetRawRequest(OpcUa_Endpoint hEndpoint,
                                              OpcUa_Handle hContext,
                                              OpcUa_InputStream** ppRequest);
OpcUa_StatusCode OpcUa_Endpoint_BeginSendRawResponse(OpcUa_Endpoint hEndpoint,
                                                     OpcUa_Handle hContext,
                                                     OpcUa_OutputStream** ppResponse);
OpcUa_StatusCode OpcUa_Endpoint_EndSendRawResponse(OpcUa_Endpoint hEndpoint,
                                                   OpcUa_StatusCode uStatus,
                                                   OpcUa_Handle* phContext);

/* A copy of the peer text of the call's connection, or of a channel's
 * (BadNotSupported for an endpoint that is not "opc.tcp:"). */
OpcUa_StatusCode OpcUa_Endpoint_GetPeerInfoFromContext(OpcUa_Endpoint hEndpoint,
                                                       OpcUa_Handle hContext,
                                                       OpcUa_String* sPeerInfo);
OpcUa_StatusCode OpcUa_Endpoint_GetPeerInfoBySecureChannelId(OpcUa_Endpoint hEndpoint,
                                                             OpcUa_UInt32 uSecureChannelId,
                                                             OpcUa_String* sPeerInfo);

/* What the client of the secure channel stated in its Hello for the
 * responses it receives: MaxMessageSize and MaxChunkCount (0: no limit),
 * and the size of the chunks its responses go in (its receive buffer within
 * the endpoint's bounds). BadNotSupported for an endpoint that is not
 * "opc.tcp:", BadNotConnected while the channel has no connection. */
OpcUa_StatusCode OpcUa_Endpoint_GetPeerLimitsBySecureChannelId(OpcUa_Endpoint hEndpoint,
                                                              OpcUa_UInt32 uSecureChannelId,
                                                              OpcUa_UInt32* puMaxMessageSize,
                                                              OpcUa_UInt32* puMaxChunkCount,
                                                              OpcUa_UInt32* puChunkSize);

/* The verdict on a channel whose answer event 10 held back: Good sends it,
 * Bad refuses the client with an Error message carrying the status and the
 * reason (null: the status's own) and closes its connection. Any thread.
 * BadSecureChannelIdInvalid when the channel went meanwhile (its Close was
 * reported). */
OpcUa_StatusCode OpcUa_Endpoint_CompleteOpenSecureChannel(OpcUa_Endpoint hEndpoint,
                                                          OpcUa_UInt32 uSecureChannelId,
                                                          OpcUa_StatusCode uStatus,
                                                          const OpcUa_String* sReason);

/* Closes a secure channel through the listener, also one without a
 * connection, which then can no longer be renewed; with a Bad status the
 * client gets an Error message with it, its reason the given one (null:
 * the status's own), and its connection is closed. */
OpcUa_StatusCode OpcUa_Endpoint_CloseSecureChannel(OpcUa_Endpoint hEndpoint,
                                                   OpcUa_UInt32 uSecureChannelId,
                                                   OpcUa_StatusCode uStatus,
                                                   const OpcUa_String* sReason);

OPCUA_END_EXTERN_C

#endif /* OPCUA_ENDPOINT_H_ */
