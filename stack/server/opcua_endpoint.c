/*
 * Runs a server endpoint: it owns the listeners, the encoder and the decoder, turns requests
 * reported by a listener into service calls and sends the answers back. OnNotify takes a request
 * under the endpoint lock, wraps it in a call context that travels as an opaque handle, and the
 * lock is released while the service or raw callback runs. The context lives until the response is
 * sent or cancelled, which may be long after OnNotify has returned. Secure channel events go by a
 * separate path to the endpoint callback. Open comes before any request, and Delete closes an
 * endpoint that is still open.
 */
#include "opcua_endpoint.h"

#include <string.h>
#include <strings.h>

#include "opcua_binarydecoder.h"
#include "opcua_binaryencoder.h"
#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_httplistener.h"
#include "opcua_proxystub.h"
#include "opcua_securelistener.h"
#include "opcua_securestream.h"
#include "opcua_serverapi.h"
#include "opcua_serverstub.h"
#include "opcua_tcplistener.h"
#include "opcua_trace.h"

/* Closed is also the state between Create and Open. OnNotify turns requests away and
   EndSendResponse refuses to send unless the state is Open. */
#define OpcUa_Endpoint_State_Open 1u
#define OpcUa_Endpoint_State_Closed 2u

/* The record behind an OpcUa_Endpoint handle. Mutex guards the state and the taking over of
   requests and is released while a service works. A non-null TransportListener is what tells a UA
   TCP endpoint from an HTTP one in ReadChannelId and GetPeerLimitsBySecureChannelId. */
typedef struct _OpcUa_EndpointInternal
{
    OpcUa_UInt32 State;
    OpcUa_String Url;
    OpcUa_UInt32 Encoding;
    OpcUa_Endpoint_EventCallback* pfnEndpointCallback;
    OpcUa_Void* pCallbackData;
    OpcUa_Listener* TransportListener; /* UA TCP; null for HTTP */
    OpcUa_Listener* SecureListener;    /* every listener operation goes here */
    OpcUa_Encoder* Encoder;
    OpcUa_Decoder* Decoder;
    OpcUa_ServiceTable ServiceTable;
    OpcUa_Mutex Mutex;
} OpcUa_EndpointInternal;

/* One request from its arrival to the end of its response. */
typedef struct _OpcUa_Endpoint_CallContext
{
    /* Kept until the call ends, although a decoded request's bytes are released early: the
       listener is given this stream again to begin the response and to look up the security
       policy. */
    OpcUa_InputStream* InputStream;
    OpcUa_Handle Connection;
    /* Null until a response is begun. CancelSendResponse relies on this: a stream that is present
       has to be aborted through the listener. */
    OpcUa_OutputStream* OutputStream;
    /* Held by value and filled when the service is found. It stays zeroed for a raw request, so
       BeginSendResponse has no response type to create and answers BadInvalidState. */
    OpcUa_ServiceType Service;
    OpcUa_UInt32 SecureChannelId;
} OpcUa_Endpoint_CallContext;

/* Plain casts without a check: the handle must come from OpcUa_Endpoint_Create. */
#define OPCUA_ENDPOINT(xHandle) ((OpcUa_EndpointInternal*)(xHandle))
/* The same holds here: the handle must be a context that is still alive, since it is freed when
   its call ends. */
#define OPCUA_CONTEXT(xHandle) ((OpcUa_Endpoint_CallContext*)(xHandle))

/* Whether the text begins with the prefix, ignoring case. */
static OpcUa_Boolean OpcUa_Endpoint_HasPrefix(const OpcUa_CharA* szText, const OpcUa_CharA* szPrefix)
{
    return strncasecmp(szText, szPrefix, strlen(szPrefix)) == 0;
}

/* Judges by the URL stored in Open. Before that the URL is null and the answer is false, which
   makes the channel queries below return BadNotSupported. */
static OpcUa_Boolean OpcUa_Endpoint_IsUaTcp(OpcUa_EndpointInternal* pEndpoint)
{
    return !OpcUa_String_IsNull(&pEndpoint->Url) &&
           OpcUa_Endpoint_HasPrefix(OpcUa_String_GetRawString(&pEndpoint->Url), "opc.tcp:");
}

/* Ends a call's record together with the streams it still holds, and nulls the caller's handle so
   that a second call finds null and only logs. A stream that has been given to someone else must
   be nulled in the context first, or it would be deleted here under its new owner. */
static OpcUa_Void OpcUa_Endpoint_DeleteContext(OpcUa_Endpoint hEndpoint, OpcUa_Handle* phContext)
{
    OpcUa_Endpoint_CallContext* pContext = OpcUa_Null;

    if (hEndpoint == OpcUa_Null || phContext == OpcUa_Null || *phContext == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_Endpoint_DeleteContext: NULL!\n");
        return;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Endpoint_DeleteContext!\n");
    pContext = OPCUA_CONTEXT(*phContext);
    OpcUa_Stream_Delete(&pContext->OutputStream);
    OpcUa_Stream_Delete(&pContext->InputStream);
    OpcUa_Memory_Free(pContext);
    *phContext = OpcUa_Null;
}

/*============================================================================
 * Create, Open, Close, Delete
 *===========================================================================*/

OpcUa_StatusCode OpcUa_Endpoint_Create(OpcUa_Endpoint* phEndpoint,
                                       OpcUa_UInt32 uSerializerType,
                                       OpcUa_ServiceType** ppSupportedServices)
{
    OpcUa_EndpointInternal* pEndpoint = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (phEndpoint == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *phEndpoint = OpcUa_Null;
    /* A caller without a service list of its own gets the stack's default one. */
    if (ppSupportedServices == OpcUa_Null)
    {
        ppSupportedServices = OpcUa_SupportedServiceTypes;
    }
    /* The registration has to be balanced by one OpcUa_ProxyStub_DeRegisterEndpoint. The failure
       paths below do that themselves; after a success it is left to OpcUa_Endpoint_Delete. */
    OpcUa_ProxyStub_RegisterEndpoint();
    pEndpoint = (OpcUa_EndpointInternal*)OpcUa_Memory_Alloc(sizeof(OpcUa_EndpointInternal));
    if (pEndpoint == OpcUa_Null)
    {
        OpcUa_ProxyStub_DeRegisterEndpoint();
        return OpcUa_BadOutOfMemory;
    }
    /* The zeros leave the listener slots null, which Open checks, and let the cleanup below
       recognise a mutex that was never made. */
    memset(pEndpoint, 0, sizeof(OpcUa_EndpointInternal));
    OpcUa_String_Initialize(&pEndpoint->Url);
    pEndpoint->State = OpcUa_Endpoint_State_Closed;
    if (uSerializerType == OpcUa_Endpoint_SerializerType_Binary)
    {
        pEndpoint->Encoding = OpcUa_Endpoint_SerializerType_Binary;
    }
    else
    {
        /* XML is a known format that is not implemented and so gets a different status from a
           number that names no format at all. */
        uStatus = uSerializerType == OpcUa_Endpoint_SerializerType_Xml ? OpcUa_BadNotImplemented
                                                                        : OpcUa_BadInvalidArgument;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Mutex_Create(&pEndpoint->Mutex);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_ServiceTable_AddTypes(&pEndpoint->ServiceTable, ppSupportedServices);
    }
    /* One exit for a refused serializer type, a failed mutex and a failed service table. The
       caller's handle still holds the null written at the start. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_ServiceTable_Clear(&pEndpoint->ServiceTable);
        if (pEndpoint->Mutex != OpcUa_Null)
        {
            OpcUa_Mutex_Delete(&pEndpoint->Mutex);
        }
        OpcUa_Memory_Free(pEndpoint);
        OpcUa_ProxyStub_DeRegisterEndpoint();
        return uStatus;
    }
    *phEndpoint = pEndpoint;
    return OpcUa_Good;
}

/* The listeners, encoder and decoder go; Open failed or the endpoint ends. */
static OpcUa_Void OpcUa_Endpoint_DeleteListeners(OpcUa_EndpointInternal* pEndpoint)
{
    /* The secure listener first: its channel timer may still reach the
     * transport listener until it is gone. */
    OpcUa_Listener_Delete(&pEndpoint->SecureListener);
    OpcUa_Listener_Delete(&pEndpoint->TransportListener);
    /* Encoder and decoder go after the listeners, because the secure listener was created with
       both and may use them until it is deleted. */
    OpcUa_Encoder_Delete(&pEndpoint->Encoder);
    OpcUa_Decoder_Delete(&pEndpoint->Decoder);
}

static OpcUa_StatusCode OpcUa_Endpoint_OnNotify(OpcUa_Listener* pListener,
                                                OpcUa_Void* pCallbackData,
                                                eOpcUa_Listener_Event eEvent,
                                                OpcUa_Handle hConnection,
                                                OpcUa_InputStream** ppStream,
                                                OpcUa_StatusCode uOperationStatus);

static OpcUa_StatusCode OpcUa_Endpoint_OnSecureChannelEvent(OpcUa_UInt32 uSecureChannelId,
                                                            eOpcUa_SecureListener_SecureChannelEvent eEvent,
                                                            OpcUa_StatusCode uStatus,
                                                            OpcUa_ByteString* pClientCertificate,
                                                            OpcUa_String* pSecurityPolicyUri,
                                                            OpcUa_UInt16 uSecurityMode,
                                                            OpcUa_UInt32 uRequestedLifetime,
                                                            OpcUa_Void* pCallbackData);

/* Builds the parts in the order they depend on each other: URL, encoder, decoder, transport
   listener, then for UA TCP the secure listener on top of them, and opens the listener last. A bad
   status skips the remaining steps and ends in one cleanup. The endpoint lock is held throughout,
   so a request arriving on a network thread while Open is still running waits in OnNotify until it
   has finished. */
OpcUa_StatusCode OpcUa_Endpoint_Open(OpcUa_Endpoint hEndpoint,
                                     const OpcUa_CharA* szUrl,
                                     const OpcUa_CharA* szTransportProfileUri,
                                     OpcUa_Endpoint_EventCallback* pfnEndpointCallback,
                                     OpcUa_Void* pCallbackData,
                                     OpcUa_ByteString* pServerCertificate,
                                     OpcUa_Key* pServerPrivateKey,
                                     OpcUa_Void* pPKIConfig,
                                     OpcUa_UInt32 uNoOfSecurityPolicies,
                                     OpcUa_Endpoint_SecurityPolicyConfiguration* pSecurityPolicies)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(hEndpoint);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pEndpoint == OpcUa_Null || szUrl == OpcUa_Null || szTransportProfileUri == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pEndpoint->Mutex);
    /* Close leaves the listener in place, so this refuses a second Open and also an Open after
       Close. A closed endpoint has to be deleted and created anew. */
    if (pEndpoint->SecureListener != OpcUa_Null)
    {
        OpcUa_Mutex_Unlock(pEndpoint->Mutex);
        return OpcUa_BadInvalidState;
    }
    pEndpoint->State = OpcUa_Endpoint_State_Open;
    uStatus = OpcUa_String_AttachCopy(&pEndpoint->Url, szUrl);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryEncoder_Create(&pEndpoint->Encoder);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryDecoder_Create(&pEndpoint->Decoder);
    }
    if (OpcUa_IsGood(uStatus))
    {
        if (OpcUa_Endpoint_HasPrefix(szUrl, "opc.tcp:"))
        {
            /* URL scheme and profile must agree. An "opc.tcp:" URL with the HTTPS profile ends
               here with BadNotSupported and is not tried as HTTP; an "http" URL with the UA TCP
               profile gets the same status from the last branch. */
            uStatus = strcasecmp(szTransportProfileUri, OpcUa_TransportProfile_UaTcp) == 0
                          ? OpcUa_TcpListener_Create(pServerCertificate, pServerPrivateKey, pPKIConfig,
                                                     &pEndpoint->TransportListener)
                          : OpcUa_BadNotSupported;
        }
        else if (OpcUa_Endpoint_HasPrefix(szUrl, "http") &&
                 strcasecmp(szTransportProfileUri, OpcUa_TransportProfile_HttpsBinary) == 0)
        {
            /* Plain HTTP has no secure channel: the HTTP listener takes the
             * secure listener's place and the policies are not used. */
            uStatus = OpcUa_HttpsListener_Create(pServerCertificate, pServerPrivateKey, pPKIConfig,
                                                 OpcUa_Endpoint_OnSecureChannelEvent, pEndpoint,
                                                 &pEndpoint->SecureListener);
        }
        else
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_Endpoint_Open: No transport for \"%s\" with profile \"%s\"!\n",
                        szUrl, szTransportProfileUri);
            uStatus = OpcUa_BadNotSupported;
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Stored before the listener is opened, because events can reach the callback from then
           on. */
        pEndpoint->pfnEndpointCallback = pfnEndpointCallback;
        pEndpoint->pCallbackData = pCallbackData;
    }
    /* Skipped for HTTP, where SecureListener already holds the HTTP listener and TransportListener
       is null. The secure listener borrows the endpoint's encoder and decoder, so they must
       outlive it. */
    if (OpcUa_IsGood(uStatus) && pEndpoint->TransportListener != OpcUa_Null)
    {
        uStatus = OpcUa_SecureListener_Create(pEndpoint->TransportListener, pEndpoint->Decoder, pEndpoint->Encoder,
                                              &OpcUa_ProxyStub_g_NamespaceUris, &OpcUa_ProxyStub_g_EncodeableTypes,
                                              pServerCertificate, pServerPrivateKey, pPKIConfig, uNoOfSecurityPolicies,
                                              pSecurityPolicies, OpcUa_Endpoint_OnSecureChannelEvent, pEndpoint,
                                              &pEndpoint->SecureListener);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Requests and connection events come in through OnNotify, while channel events use the
           callback given when the listener was created. Both get the endpoint itself as their
           callback data. */
        uStatus = OpcUa_Listener_Open(pEndpoint->SecureListener, &pEndpoint->Url, OpcUa_Endpoint_OnNotify, pEndpoint);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* A listener left behind by a failed Open would make the next Open answer BadInvalidState. */
        OpcUa_Endpoint_DeleteListeners(pEndpoint);
        pEndpoint->State = OpcUa_Endpoint_State_Closed;
    }
    OpcUa_Mutex_Unlock(pEndpoint->Mutex);
    return uStatus;
}

/* The state changes first, so OnNotify turns away new requests and EndSendResponse refuses answers
   while the listener shuts down. Listeners, encoder, decoder and service table stay until Delete,
   so calls still pending can be cancelled after Close. */
OpcUa_StatusCode OpcUa_Endpoint_Close(OpcUa_Endpoint hEndpoint)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(hEndpoint);
    OpcUa_Listener* pListener = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pEndpoint == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pEndpoint->Mutex);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Endpoint_Close: Cleaning up!\n");
    pEndpoint->State = OpcUa_Endpoint_State_Closed;
    /* Read while the lock is held, because it is used after the lock has been released. */
    pListener = pEndpoint->SecureListener;
    OpcUa_Mutex_Unlock(pEndpoint->Mutex);
    /* Without the lock: a notification in progress holds it and must end
     * before the listener's network thread does. */
    uStatus = OpcUa_Listener_Close(pListener);
    OpcUa_Mutex_Lock(pEndpoint->Mutex);
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Endpoint_Close: Done!\n");
    }
    OpcUa_Mutex_Unlock(pEndpoint->Mutex);
    return uStatus;
}

/* Works from the outside in: close if still open, delete the listeners so that no further
   notification can arrive, then free what requests use, and the mutex at the very end because a
   notification may need it until the listeners are gone. Calls still pending must be ended before
   this, since their contexts are used together with the endpoint. */
OpcUa_Void OpcUa_Endpoint_Delete(OpcUa_Endpoint* phEndpoint)
{
    OpcUa_EndpointInternal* pEndpoint = OpcUa_Null;
    OpcUa_Boolean bOpen = OpcUa_False;

    if (phEndpoint == OpcUa_Null || *phEndpoint == OpcUa_Null)
    {
        return;
    }
    pEndpoint = OPCUA_ENDPOINT(*phEndpoint);
    *phEndpoint = OpcUa_Null;
    OpcUa_Mutex_Lock(pEndpoint->Mutex);
    /* The listener is tested as well as the state, so an endpoint that was never opened, or whose
       Open failed, is not closed. */
    bOpen = pEndpoint->State == OpcUa_Endpoint_State_Open && pEndpoint->SecureListener != OpcUa_Null;
    OpcUa_Mutex_Unlock(pEndpoint->Mutex);
    if (bOpen)
    {
        /* Deleted while open, its network thread would run on freed
         * memory. */
        OpcUa_Endpoint_Close(pEndpoint);
    }
    /* Deleted without the lock: deleting a listener waits for its threads,
     * which may be waiting for the lock in a notification. */
    OpcUa_Endpoint_DeleteListeners(pEndpoint);
    OpcUa_Mutex_Lock(pEndpoint->Mutex);
    OpcUa_String_Clear(&pEndpoint->Url);
    OpcUa_ServiceTable_Clear(&pEndpoint->ServiceTable);
    OpcUa_Mutex_Unlock(pEndpoint->Mutex);
    OpcUa_Mutex_Delete(&pEndpoint->Mutex);
    OpcUa_Memory_Free(pEndpoint);
    OpcUa_ProxyStub_DeRegisterEndpoint();
}

/*============================================================================
 * Requests
 *===========================================================================*/

static OpcUa_StatusCode OpcUa_Endpoint_RaiseEvent(OpcUa_EndpointInternal* pEndpoint,
                                                  eOpcUa_Endpoint_Event eEvent,
                                                  OpcUa_StatusCode uStatus,
                                                  OpcUa_UInt32 uSecureChannelId,
                                                  OpcUa_Handle* phRawRequestContext,
                                                  OpcUa_ByteString* pClientCertificate,
                                                  OpcUa_String* pSecurityPolicyUri,
                                                  OpcUa_UInt16 uSecurityMode,
                                                  OpcUa_UInt32 uRequestedLifetime)
{
    /* An endpoint opened without a callback answers its events with Good; a raw request then
       counts as not taken and goes back to the listener. No lock is taken here: decoder and
       unsupported service events arrive with the endpoint lock held, raw requests with it
       released. */
    if (pEndpoint->pfnEndpointCallback == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    return pEndpoint->pfnEndpointCallback(pEndpoint, pEndpoint->pCallbackData, eEvent, uStatus, uSecureChannelId,
                                          phRawRequestContext, pClientCertificate, pSecurityPolicyUri, uSecurityMode,
                                          uRequestedLifetime);
}

/* One message from the stream: its type found in the stack's known types. */
static OpcUa_StatusCode OpcUa_Endpoint_DecodeRequest(OpcUa_EndpointInternal* pEndpoint,
                                                     OpcUa_InputStream* pStream,
                                                     OpcUa_Void** ppRequest,
                                                     OpcUa_EncodeableType** ppRequestType)
{
    OpcUa_MessageContext context;
    OpcUa_Decoder* hDecoder = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    *ppRequest = OpcUa_Null;
    *ppRequestType = OpcUa_Null;
    if (pEndpoint->Decoder == OpcUa_Null)
    {
        return OpcUa_BadInvalidState;
    }
    OpcUa_MessageContext_Initialize(&context);
    /* Points at the stack's shared tables, the same ones the secure listener was given. A message
       whose type is not in them cannot be turned into an object. */
    context.NamespaceUris = &OpcUa_ProxyStub_g_NamespaceUris;
    context.KnownTypes = &OpcUa_ProxyStub_g_EncodeableTypes;
    /* The endpoint's decoder is shared; Open yields a handle bound to this one stream, which is
       closed below whether or not the read succeeded. */
    uStatus = pEndpoint->Decoder->Open(pEndpoint->Decoder, pStream, &context, &hDecoder);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = hDecoder->ReadMessage(hDecoder, ppRequestType, ppRequest);
    }
    OpcUa_Decoder_Close(pEndpoint->Decoder, &hDecoder);
    OpcUa_MessageContext_Clear(&context);
    /* A read that failed part of the way may leave an object behind. It has to be deleted while
       its type is still known, so the type is nulled only afterwards. */
    if (OpcUa_IsBad(uStatus) && *ppRequest != OpcUa_Null)
    {
        OpcUa_EncodeableObject_Delete(*ppRequestType, ppRequest);
    }
    if (OpcUa_IsBad(uStatus))
    {
        *ppRequestType = OpcUa_Null;
    }
    return uStatus;
}

/* Answers the call with a ServiceFault. A message that is no request has no
 * request header to take the handle from: its fault carries handle 0. */
static OpcUa_StatusCode OpcUa_Endpoint_SendServiceFault(OpcUa_EndpointInternal* pEndpoint,
                                                        OpcUa_Void* pRequest,
                                                        OpcUa_EncodeableType* pRequestType,
                                                        OpcUa_Handle* phContext,
                                                        OpcUa_StatusCode uServiceResult)
{
    OpcUa_RequestHeader noHeader;
    const OpcUa_RequestHeader* pRequestHeader = &noHeader;
    OpcUa_Void* pFault = OpcUa_Null;
    OpcUa_EncodeableType* pFaultType = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    OpcUa_RequestHeader_Initialize(&noHeader);
    /* Only an object of a request type begins with a request header, which is what makes the cast
       below valid. Otherwise the pointer stays on the empty local header. */
    if (OpcUa_ServerApi_IsRequestType(pRequestType))
    {
        pRequestHeader = (const OpcUa_RequestHeader*)pRequest;
    }
    uStatus = OpcUa_ServerApi_CreateFault(pRequestHeader, uServiceResult, OpcUa_Null, OpcUa_Null, OpcUa_Null, &pFault,
                                          &pFaultType);
    if (OpcUa_IsGood(uStatus))
    {
        /* Sent with status Good because the failure travels inside the fault. A bad status here
           would make EndSendResponse cancel the call and send nothing. */
        uStatus = OpcUa_Endpoint_EndSendResponse(pEndpoint, phContext, OpcUa_Good, pFault, pFaultType);
    }
    if (OpcUa_IsEqual(uStatus, OpcUa_BadResponseTooLarge))
    {
        /* Answered all the same, by the listener's fault. */
        uStatus = OpcUa_Good;
    }
    /* The handle is still set when no fault could be created, or when EndSendResponse refused
       early, as with BadInvalidState after Close. The call then has to be ended here, or its
       context and stream would be left over. */
    if (OpcUa_IsBad(uStatus) && *phContext != OpcUa_Null)
    {
        OpcUa_Endpoint_CancelSendResponse(pEndpoint, uStatus, OpcUa_Null, phContext);
    }
    if (pFault != OpcUa_Null)
    {
        /* Sending does not take over the response object, so the fault is deleted whether or not
           it went out. */
        OpcUa_EncodeableObject_Delete(pFaultType, &pFault);
    }
    return uStatus;
}

/* The service record for a decoded message; a message that is not a
 * request never reaches a service. */
static OpcUa_StatusCode OpcUa_Endpoint_FindService(OpcUa_EndpointInternal* pEndpoint,
                                                   OpcUa_EncodeableType* pRequestType,
                                                   OpcUa_Endpoint_CallContext* pContext)
{
    /* A known type that is not a request is refused before the table is searched. It gets the same
       status as a request without a service, so both raise the event below and are later answered
       with a fault. */
    OpcUa_StatusCode uStatus = OpcUa_ServerApi_IsRequestType(pRequestType)
                                   ? OpcUa_ServiceTable_FindService(&pEndpoint->ServiceTable, pRequestType->TypeId,
                                                                    &pContext->Service)
                                   : OpcUa_BadServiceUnsupported;

    if (OpcUa_IsEqual(uStatus, OpcUa_BadServiceUnsupported))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                    "OpcUa_Endpoint_BeginProcessRequest: Unsupported Service with RequestTypeId %u requested! (HINT: %s)\n",
                    pRequestType->TypeId, pRequestType->TypeName != OpcUa_Null ? pRequestType->TypeName : "");
        /* The callback's answer is ignored: the event only informs, and the status returned from
           here leads to the fault in any case. */
        OpcUa_Endpoint_RaiseEvent(pEndpoint, eOpcUa_Endpoint_Event_UnsupportedServiceRequested, uStatus,
                                  pContext->SecureChannelId, OpcUa_Null, OpcUa_Null, OpcUa_Null, 0, 0);
    }
    else if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_Endpoint_BeginProcessRequest: Could not find service handler (0x%08X)\n",
                    uStatus);
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_Endpoint_BeginProcessRequest: Service with RequestTypeId %u called! (Request: %s)\n",
                    pRequestType->TypeId, pRequestType->TypeName != OpcUa_Null ? pRequestType->TypeName : "");
    }
    return uStatus;
}

/* The secure channel of a request stream, on a UA TCP endpoint. */
static OpcUa_StatusCode OpcUa_Endpoint_ReadChannelId(OpcUa_EndpointInternal* pEndpoint,
                                                     OpcUa_InputStream* pStream,
                                                     OpcUa_Endpoint_CallContext* pContext)
{
    /* HTTP has no secure channel; the id keeps the 0 it got when the context was zeroed. */
    if (pEndpoint->TransportListener == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    return OpcUa_SecureListener_GetChannelId(pEndpoint->SecureListener, pStream, &pContext->SecureChannelId);
}

/* The request's bytes go as soon as it is decoded: a pending call keeps
 * only its decoded request and records. */
static OpcUa_Void OpcUa_Endpoint_ReleaseRequestBytes(OpcUa_InputStream* pStream)
{
    OpcUa_Buffer buffer;
    OpcUa_Boolean bMoreData = OpcUa_True;

    /* Detached buffers belong to this function and are cleared one by one. The flag starts as true
       so that the first detach is tried; the loop ends when the stream reports no more data or a
       detach fails. */
    while (bMoreData && OpcUa_IsGood(OpcUa_Stream_DetachBuffer(pStream, &buffer, &bMoreData)))
    {
        OpcUa_Buffer_Clear(&buffer);
    }
}

/* A zeroed context for a request on the connection. */
static OpcUa_StatusCode OpcUa_Endpoint_NewContext(OpcUa_Handle hConnection,
                                                  OpcUa_InputStream** ppStream,
                                                  OpcUa_Endpoint_CallContext** ppContext)
{
    /* Checked before the allocation, so on this path there is no context to free and the stream
       has not been touched. */
    if (hConnection == OpcUa_Null || ppStream == OpcUa_Null || *ppStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppContext = (OpcUa_Endpoint_CallContext*)OpcUa_Memory_Alloc(sizeof(OpcUa_Endpoint_CallContext));
    if (*ppContext == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* Later code reads meaning into the zeros: null streams are not aborted, a null response type
       means no service was found, and channel id 0 means none was read. */
    memset(*ppContext, 0, sizeof(OpcUa_Endpoint_CallContext));
    return OpcUa_Good;
}

/* Runs with the endpoint lock held, which it releases around the service. */
static OpcUa_StatusCode OpcUa_Endpoint_BeginProcessRequest(OpcUa_EndpointInternal* pEndpoint,
                                                           OpcUa_Handle hConnection,
                                                           OpcUa_InputStream** ppStream)
{
    OpcUa_Endpoint_CallContext* pContext = OpcUa_Null;
    OpcUa_Handle hContext = OpcUa_Null;
    OpcUa_Void* pRequest = OpcUa_Null;
    OpcUa_EncodeableType* pRequestType = OpcUa_Null;
    OpcUa_StatusCode uFault = OpcUa_Good;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    uStatus = OpcUa_Endpoint_NewContext(hConnection, ppStream, &pContext);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Decoding and reading the channel id come first because they can fail while the stream is
       still the listener's, and then the bad status goes back to it. Once the stream has moved
       into the context, a failure is answered on the call itself. */
    uStatus = OpcUa_Endpoint_DecodeRequest(pEndpoint, *ppStream, &pRequest, &pRequestType);
    /* A Good read without an object would leave nothing to dispatch. It is made a decoding error
       here, so the trace and the event below cover it too. */
    if (OpcUa_IsGood(uStatus) && pRequest == OpcUa_Null)
    {
        uStatus = OpcUa_BadDecodingError;
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_Endpoint_BeginProcessRequest: ERROR READING REQUEST! Status 0x%08X \n",
                    uStatus);
        /* Channel id 0 is reported because the id is read only after a successful decode. */
        OpcUa_Endpoint_RaiseEvent(pEndpoint, eOpcUa_Endpoint_Event_DecoderError, uStatus, 0, OpcUa_Null, OpcUa_Null,
                                  OpcUa_Null, 0, 0);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Endpoint_ReadChannelId(pEndpoint, *ppStream, pContext);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* The stream is still the listener's. */
        OpcUa_Memory_Free(pContext);
        if (pRequest != OpcUa_Null)
        {
            OpcUa_EncodeableObject_Delete(pRequestType, &pRequest);
        }
        return uStatus;
    }
    /* The result goes into uFault and not uStatus, because a request without a service still
       deserves an answer: it goes on as a normal call and ends in a ServiceFault. */
    uFault = OpcUa_Endpoint_FindService(pEndpoint, pRequestType, pContext);
    pContext->Connection = hConnection;
    pContext->InputStream = *ppStream;
    *ppStream = OpcUa_Null;
    OpcUa_Endpoint_ReleaseRequestBytes(pContext->InputStream);

    hContext = pContext;
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Endpoint_BeginProcessRequest: Invoking service handler with context %p!\n",
                hContext);
    /* Released so that a slow service does not hold up other requests, and because sending an
       answer locks the same mutex to check that the endpoint is open. The endpoint may be closed
       in the meantime. */
    OpcUa_Mutex_Unlock(pEndpoint->Mutex);
    if (OpcUa_IsBad(uFault))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_Endpoint_BeginProcessRequest: Sending service fault with status 0x%08X!\n",
                    uFault);
        uStatus = OpcUa_Endpoint_SendServiceFault(pEndpoint, pRequest, pRequestType, &hContext, uFault);
    }
    else
    {
        /* The call is the service's from here. */
        uStatus = pContext->Service.BeginInvoke(pEndpoint, hContext, &pRequest, pRequestType);
    }
    /* Neither the context nor its stream may be used from here on. The call may already have been
       answered and freed, or the service may still be working on it. */
    OpcUa_Mutex_Lock(pEndpoint->Mutex);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Endpoint_BeginProcessRequest: Service handler returned! (0x%08X)\n",
                uStatus);
    /* A service that keeps the request for later has to null pRequest during BeginInvoke; what is
       still there now is deleted. The fault path does not take the request, so it is deleted here
       as well. */
    if (pRequest != OpcUa_Null)
    {
        OpcUa_EncodeableObject_Delete(pRequestType, &pRequest);
    }
    /* A client that has gone away is an ordinary end of a call and is not traced as an error, but
       its status is still returned. */
    if (OpcUa_IsBad(uStatus) && uStatus != OpcUa_BadDisconnect && uStatus != OpcUa_BadConnectionClosed)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_Endpoint_BeginProcessRequest: Not able to create/send response. (0x%08X)\n",
                    uStatus);
    }
    /* Good codes with a further meaning, such as GoodCompletesAsynchronously from the fault path,
       become plain Good for the listener. */
    return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_Good;
}

/* Runs with the endpoint lock held, which it releases around the callback. */
static OpcUa_StatusCode OpcUa_Endpoint_BeginProcessRawRequest(OpcUa_EndpointInternal* pEndpoint,
                                                              OpcUa_Handle hConnection,
                                                              OpcUa_InputStream** ppStream)
{
    OpcUa_Endpoint_CallContext* pContext = OpcUa_Null;
    OpcUa_Handle hContext = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    uStatus = OpcUa_Endpoint_NewContext(hConnection, ppStream, &pContext);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    uStatus = OpcUa_Endpoint_ReadChannelId(pEndpoint, *ppStream, pContext);
    if (OpcUa_IsBad(uStatus))
    {
        /* Only the context's memory is freed. The stream has not been moved into it yet and stays
           with the listener. */
        OpcUa_Memory_Free(pContext);
        return uStatus;
    }
    pContext->Connection = hConnection;
    pContext->InputStream = *ppStream;
    *ppStream = OpcUa_Null;
    hContext = pContext;
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Endpoint_BeginProcessRawRequest: Invoking service handler with context %p!\n",
                hContext);
    OpcUa_Mutex_Unlock(pEndpoint->Mutex);
    /* The callback takes the request by nulling the context handle it is given, and then has to
       end the call itself with EndSendRawResponse or CancelSendResponse. Nothing has been decoded:
       it reads the stream it gets from GetRawRequest. */
    uStatus = OpcUa_Endpoint_RaiseEvent(pEndpoint, eOpcUa_Endpoint_Event_RawRequest, OpcUa_Good,
                                        pContext->SecureChannelId, &hContext, OpcUa_Null, OpcUa_Null, 0, 0);
    OpcUa_Mutex_Lock(pEndpoint->Mutex);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Endpoint_BeginProcessRawRequest: Service handler returned! (0x%08X)\n",
                uStatus);
    if (hContext != OpcUa_Null)
    {
        /* Not taken: the stream goes back to the listener. */
        *ppStream = pContext->InputStream;
        /* Taken out of the context before the context is deleted, or DeleteContext would delete
           the stream that was just given back. */
        pContext->InputStream = OpcUa_Null;
        OpcUa_Endpoint_DeleteContext(pEndpoint, &hContext);
    }
    return uStatus;
}

/* Used for tracing only. Both kinds of request share one text, and a value without a case of its
   own gets the last one. */
static const OpcUa_CharA* OpcUa_Endpoint_ListenerEventText(eOpcUa_Listener_Event eEvent)
{
    switch (eEvent)
    {
    case OpcUa_ListenerEvent_Invalid:
        return "OpcUa_Endpoint_OnNotify: Underlying listener raised invalid event!\n";
    case OpcUa_ListenerEvent_Open:
        return "OpcUa_Endpoint_OnNotify: Underlying listener raised open event!\n";
    case OpcUa_ListenerEvent_Close:
        return "OpcUa_Endpoint_OnNotify: Underlying listener raised close event!\n";
    case OpcUa_ListenerEvent_ChannelOpened:
        return "OpcUa_Endpoint_OnNotify: Underlying listener raised ChannelOpened event!\n";
    case OpcUa_ListenerEvent_ChannelClosed:
        return "OpcUa_Endpoint_OnNotify: Underlying listener raised ChannelClosed event!\n";
    case OpcUa_ListenerEvent_Request:
    case OpcUa_ListenerEvent_RawRequest:
        return "OpcUa_Endpoint_OnNotify: Underlying listener raised request event!\n";
    case OpcUa_ListenerEvent_RequestPartial:
        return "OpcUa_Endpoint_OnNotify: Underlying listener raised RequestPartial event!\n";
    case OpcUa_ListenerEvent_RequestAbort:
        return "OpcUa_Endpoint_OnNotify: Underlying listener raised RequestAbort event!\n";
    case OpcUa_ListenerEvent_AsyncWriteComplete:
        return "OpcUa_Endpoint_OnNotify: Underlying listener raised AsyncWriteComplete event!\n";
    case OpcUa_ListenerEvent_UnexpectedError:
        return "OpcUa_Endpoint_OnNotify: Underlying listener raised UnexpectedError event!\n";
    default:
        return "OpcUa_Endpoint_OnNotify: Underlying listener raised unknown event!\n";
    }
}

/* The listener's way into the endpoint. The lock is taken here, and the two request functions
   return with it held again even though they release it in between, so the unlock at the end fits
   all paths. Events other than requests are traced and answered with Good. */
static OpcUa_StatusCode OpcUa_Endpoint_OnNotify(OpcUa_Listener* pListener,
                                                OpcUa_Void* pCallbackData,
                                                eOpcUa_Listener_Event eEvent,
                                                OpcUa_Handle hConnection,
                                                OpcUa_InputStream** ppStream,
                                                OpcUa_StatusCode uOperationStatus)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(pCallbackData);
    OpcUa_Boolean bRequest = eEvent == OpcUa_ListenerEvent_Request || eEvent == OpcUa_ListenerEvent_RawRequest;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)uOperationStatus;
    if (pListener == OpcUa_Null || pEndpoint == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pEndpoint->Mutex);
    /* Only requests are refused when the endpoint is not open; close and other events still pass.
       The stream has not been touched, so it remains the listener's. */
    if (bRequest && pEndpoint->State != OpcUa_Endpoint_State_Open)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_Endpoint_OnNotify: Shutting down! Ignoring request!\n");
        OpcUa_Mutex_Unlock(pEndpoint->Mutex);
        return OpcUa_BadShutdown;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "%s", OpcUa_Endpoint_ListenerEventText(eEvent));
    if (eEvent == OpcUa_ListenerEvent_Request)
    {
        uStatus = OpcUa_Endpoint_BeginProcessRequest(pEndpoint, hConnection, ppStream);
    }
    else if (eEvent == OpcUa_ListenerEvent_RawRequest)
    {
        uStatus = OpcUa_Endpoint_BeginProcessRawRequest(pEndpoint, hConnection, ppStream);
    }
    OpcUa_Mutex_Unlock(pEndpoint->Mutex);
    return uStatus;
}

/* Turns a channel event into the matching endpoint event without taking the endpoint lock. The
   callback's answer goes back for opening, renewing, the two certificate checks and the open
   request. Close, transport loss and unknown events can no longer be refused, so their answer is
   dropped and Good is returned. */
static OpcUa_StatusCode OpcUa_Endpoint_OnSecureChannelEvent(OpcUa_UInt32 uSecureChannelId,
                                                            eOpcUa_SecureListener_SecureChannelEvent eEvent,
                                                            OpcUa_StatusCode uStatus,
                                                            OpcUa_ByteString* pClientCertificate,
                                                            OpcUa_String* pSecurityPolicyUri,
                                                            OpcUa_UInt16 uSecurityMode,
                                                            OpcUa_UInt32 uRequestedLifetime,
                                                            OpcUa_Void* pCallbackData)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(pCallbackData);
    OpcUa_StatusCode uResult = OpcUa_Good;

    if (pEndpoint == OpcUa_Null || pEndpoint->pfnEndpointCallback == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    switch (eEvent)
    {
    case eOpcUa_SecureListener_SecureChannelOpen:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Endpoint_OnSecureChannelEvent: SecureChannel opened!\n");
        uResult = OpcUa_Endpoint_RaiseEvent(pEndpoint, eOpcUa_Endpoint_Event_SecureChannelOpened, uStatus,
                                            uSecureChannelId, OpcUa_Null, pClientCertificate, pSecurityPolicyUri,
                                            uSecurityMode, uRequestedLifetime);
        break;
    case eOpcUa_SecureListener_SecureChannelClose:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Endpoint_OnSecureChannelEvent: SecureChannel closed!\n");
        OpcUa_Endpoint_RaiseEvent(pEndpoint, eOpcUa_Endpoint_Event_SecureChannelClosed, uStatus, uSecureChannelId,
                                  OpcUa_Null, OpcUa_Null, OpcUa_Null, 0, 0);
        break;
    case eOpcUa_SecureListener_SecureChannelRenew:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Endpoint_OnSecureChannelEvent: SecureChannel renewed!\n");
        /* A renewal passes on the requested lifetime only; certificate and policy arrive at the
           callback as null and the security mode as 0. */
        uResult = OpcUa_Endpoint_RaiseEvent(pEndpoint, eOpcUa_Endpoint_Event_SecureChannelRenewed, uStatus,
                                            uSecureChannelId, OpcUa_Null, OpcUa_Null, OpcUa_Null, 0, uRequestedLifetime);
        break;
    case eOpcUa_SecureListener_SecureChannelVerifyClientCertificate:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_Endpoint_OnSecureChannelEvent: SecureChannel open certificate verification request!\n");
        uResult = OpcUa_Endpoint_RaiseEvent(pEndpoint, eOpcUa_Endpoint_Event_SecureChannelOpenVerifyCertificate,
                                            uStatus, uSecureChannelId, OpcUa_Null, pClientCertificate, OpcUa_Null, 0, 0);
        break;
    case eOpcUa_SecureListener_SecureChannelVerifyClientCertificateRenew:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_Endpoint_OnSecureChannelEvent: SecureChannel renew certificate verification request!\n");
        uResult = OpcUa_Endpoint_RaiseEvent(pEndpoint, eOpcUa_Endpoint_Event_SecureChannelRenewVerifyCertificate,
                                            uStatus, uSecureChannelId, OpcUa_Null, pClientCertificate, OpcUa_Null, 0, 0);
        break;
    case eOpcUa_SecureListener_SecureChannelOpenRequested:
        uResult = OpcUa_Endpoint_RaiseEvent(pEndpoint, eOpcUa_Endpoint_Event_SecureChannelOpenRequested, uStatus,
                                            uSecureChannelId, OpcUa_Null, pClientCertificate, pSecurityPolicyUri,
                                            uSecurityMode, uRequestedLifetime);
        /* Bad refuses and the held answer is a Good: both go back whole. */
        return uResult;
    case eOpcUa_SecureListener_SecureChannelTransportLost:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Endpoint_OnSecureChannelEvent: SecureChannel lost transport connection!\n");
        OpcUa_Endpoint_RaiseEvent(pEndpoint, eOpcUa_Endpoint_Event_TransportConnectionClosed, uStatus,
                                  uSecureChannelId, OpcUa_Null, OpcUa_Null, OpcUa_Null, 0, 0);
        break;
    default:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Endpoint_OnSecureChannelEvent: unknown SecureChannel event!\n");
        OpcUa_Endpoint_RaiseEvent(pEndpoint, eOpcUa_Endpoint_Event_Invalid, uStatus, uSecureChannelId, OpcUa_Null,
                                  OpcUa_Null, OpcUa_Null, 0, 0);
        break;
    }
    /* Keeps the severity and code in the upper 16 bits and drops the lower 16, which carry
       additional information: 0x80130481 comes back as 0x80130000. A bad answer stays bad. */
    return uResult & 0xFFFF0000u;
}

/*============================================================================
 * Answering a call
 *===========================================================================*/

static OpcUa_Boolean OpcUa_Endpoint_IsOpen(OpcUa_EndpointInternal* pEndpoint)
{
    OpcUa_Boolean bOpen = OpcUa_False;

    OpcUa_Mutex_Lock(pEndpoint->Mutex);
    /* Open sets the state before it has a listener, so the state alone would not show that
       responses can be sent. Both are read under the lock that Open holds. */
    bOpen = pEndpoint->State == OpcUa_Endpoint_State_Open && pEndpoint->SecureListener != OpcUa_Null;
    OpcUa_Mutex_Unlock(pEndpoint->Mutex);
    return bOpen;
}

/* Creates an empty response object of the service's type and does nothing else: no stream is
   opened and nothing is sent before EndSendResponse. The caller owns the object, also after
   sending, because EndSendResponse does not free it. */
OpcUa_StatusCode OpcUa_Endpoint_BeginSendResponse(OpcUa_Endpoint hEndpoint,
                                                  OpcUa_Handle hContext,
                                                  OpcUa_Void** ppResponse,
                                                  OpcUa_EncodeableType** ppResponseType)
{
    OpcUa_Endpoint_CallContext* pContext = OPCUA_CONTEXT(hContext);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (hEndpoint == OpcUa_Null || pContext == OpcUa_Null || ppResponse == OpcUa_Null || ppResponseType == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Endpoint_BeginSendResponse: Context %p\n", hContext);
    *ppResponse = OpcUa_Null;
    *ppResponseType = OpcUa_Null;
    /* The context of a raw request, or of a call for which no service was found, has no response
       type. */
    if (pContext->Service.ResponseType == OpcUa_Null)
    {
        return OpcUa_BadInvalidState;
    }
    uStatus = OpcUa_EncodeableObject_Create(pContext->Service.ResponseType, ppResponse);
    if (OpcUa_IsGood(uStatus))
    {
        *ppResponseType = pContext->Service.ResponseType;
    }
    return uStatus;
}

/* Encodes a response into the output stream (Good statuses only) and hands
 * the stream with the status to the listener. */
static OpcUa_StatusCode OpcUa_Endpoint_EncodeAndSendResponse(OpcUa_EndpointInternal* pEndpoint,
                                                             OpcUa_OutputStream** ppStream,
                                                             OpcUa_StatusCode uStatus,
                                                             OpcUa_Void* pResponse,
                                                             OpcUa_EncodeableType* pResponseType)
{
    OpcUa_MessageContext context;
    OpcUa_Encoder* hEncoder = OpcUa_Null;
    OpcUa_StatusCode uResult = OpcUa_Good;

    /* Tests both severity bits, so an uncertain status (0x40000000) goes to the listener without a
       body, like a bad one. For a Good status the response and its type must be present, which is
       checked before anything is written. */
    if ((uStatus & 0xC0000000u) == 0)
    {
        if (pResponse == OpcUa_Null || pResponseType == OpcUa_Null || pEndpoint->Encoder == OpcUa_Null)
        {
            return OpcUa_BadInvalidArgument;
        }
        OpcUa_MessageContext_Initialize(&context);
        context.NamespaceUris = &OpcUa_ProxyStub_g_NamespaceUris;
        context.KnownTypes = &OpcUa_ProxyStub_g_EncodeableTypes;
        uResult = pEndpoint->Encoder->Open(pEndpoint->Encoder, *ppStream, &context, &hEncoder);
        if (OpcUa_IsGood(uResult))
        {
            uResult = OpcUa_SecureStream_WriteMessage(*ppStream, hEncoder, pResponse, pResponseType);
        }
        OpcUa_Encoder_Close(pEndpoint->Encoder, &hEncoder);
        OpcUa_MessageContext_Clear(&context);
        /* Returning before the listener takes the stream leaves it in the caller's context, from
           where EndSendResponseWithReport can abort it. */
        if (OpcUa_IsBad(uResult))
        {
            return uResult;
        }
    }
    return OpcUa_Listener_EndSendResponse(pEndpoint->SecureListener, uStatus, ppStream);
}

/* The plain form, for callers that do not need to be told when the response has gone out. */
OpcUa_StatusCode OpcUa_Endpoint_EndSendResponse(OpcUa_Endpoint hEndpoint,
                                                OpcUa_Handle* phContext,
                                                OpcUa_StatusCode uStatus,
                                                OpcUa_Void* pResponse,
                                                OpcUa_EncodeableType* pResponseType)
{
    return OpcUa_Endpoint_EndSendResponseWithReport(hEndpoint, phContext, uStatus, pResponse, pResponseType,
                                                    OpcUa_Null, OpcUa_Null);
}

/* Ends the call on all paths but the early refusals for a null argument and for an endpoint that
   is not open. In those cases a context that was passed stays alive, and the caller still has to
   end it with CancelSendResponse. On the other paths the caller's handle is null on return,
   whatever the status. */
OpcUa_StatusCode OpcUa_Endpoint_EndSendResponseWithReport(OpcUa_Endpoint hEndpoint,
                                                          OpcUa_Handle* phContext,
                                                          OpcUa_StatusCode uStatus,
                                                          OpcUa_Void* pResponse,
                                                          OpcUa_EncodeableType* pResponseType,
                                                          OpcUa_Endpoint_PfnResponseSent* pfSent,
                                                          OpcUa_Void* pSentContext)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(hEndpoint);
    OpcUa_Endpoint_CallContext* pContext = OpcUa_Null;
    OpcUa_StatusCode uResult = OpcUa_Good;
    OpcUa_StatusCode uAbortResult = OpcUa_Good;

    if (pEndpoint == OpcUa_Null || phContext == OpcUa_Null || *phContext == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (!OpcUa_Endpoint_IsOpen(pEndpoint))
    {
        return OpcUa_BadInvalidState;
    }
    /* A bad status asks for the call to be dropped, so doing that is a success and Good is
       returned. The response object, if one was given, is not looked at. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Endpoint_CancelSendResponse(hEndpoint, uStatus, OpcUa_Null, phContext);
        return OpcUa_Good;
    }
    pContext = OPCUA_CONTEXT(*phContext);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Endpoint_EndSendResponse: Status 0x%08X, Context %p!\n", uStatus,
                *phContext);
    /* Opens the output stream that belongs to this request: the connection and the input stream
       kept in the context identify it to the listener. */
    uResult = OpcUa_Listener_BeginSendResponse(pEndpoint->SecureListener, pContext->Connection, &pContext->InputStream,
                                               &pContext->OutputStream);
    if (OpcUa_IsBad(uResult))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_Endpoint_EndSendResponse: Could not allocate response stream! (0x%08X)\n",
                    uResult);
    }
    else
    {
        /* Done before the encoding, because once the listener has taken the stream there is
           nothing left to register with. */
        if (pfSent != OpcUa_Null)
        {
            /* An HTTP response has no queue of its own: it counts as sent. */
            OpcUa_SecureStream_TellWhenSent(pContext->OutputStream, pfSent, pSentContext);
        }
        uResult = OpcUa_Endpoint_EncodeAndSendResponse(pEndpoint, &pContext->OutputStream, uStatus, pResponse,
                                                       pResponseType);
    }
    if (OpcUa_IsGood(uResult))
    {
        OpcUa_Endpoint_DeleteContext(hEndpoint, phContext);
        /* GoodCompletesAsynchronously is passed on, since it tells the caller that the response is
           not out yet. Other results that are not bad become plain Good. */
        return OpcUa_IsEqual(uResult, OpcUa_GoodCompletesAsynchronously) ? uResult : OpcUa_Good;
    }
    /* Found too large while it was written (the stream is still here) or
     * when it was sealed (the listener took the stream): either way the
     * listener answers the request with the failure in the response's
     * place. That call is over and the channel goes on; the caller learns
     * what its client got, or that it is told once the fault went out. */
    if (OpcUa_IsEqual(uResult, OpcUa_BadResponseTooLarge) && pContext->OutputStream != OpcUa_Null)
    {
        /* Needed only when the stream is still here. If the listener has already taken it,
           uAbortResult keeps its initial Good, and the test below treats both cases alike. */
        uAbortResult = OpcUa_Listener_AbortSendResponse(pEndpoint->SecureListener, uResult, OpcUa_Null,
                                                        &pContext->OutputStream);
    }
    if (OpcUa_IsEqual(uResult, OpcUa_BadResponseTooLarge) && OpcUa_IsGood(uAbortResult))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_Endpoint_EndSendResponse: Response too large for the client!\n");
        OpcUa_Endpoint_DeleteContext(hEndpoint, phContext);
        /* A caller can thus see BadResponseTooLarge although its call has been answered and its
           context is gone. It must not try to answer again; SendServiceFault turns this status
           into Good for that reason. */
        return OpcUa_IsEqual(uAbortResult, OpcUa_GoodCompletesAsynchronously) ? uAbortResult : uResult;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_Endpoint_EndSendResponse: Error 0x%08X! Cancelling response!\n", uResult);
    /* Aborts the stream if there still is one and frees the context. The original failure is
       returned, not the result of the cancelling. */
    OpcUa_Endpoint_CancelSendResponse(hEndpoint, uResult, OpcUa_Null, phContext);
    return uResult;
}

/* Ends a call without a regular response. Only a stream that was already begun is aborted through
   the listener, with the given status and reason; otherwise the status goes no further and the
   context is just deleted. The endpoint's state is not checked, so pending calls can be ended
   after Close. */
OpcUa_StatusCode OpcUa_Endpoint_CancelSendResponse(OpcUa_Endpoint hEndpoint,
                                                   OpcUa_StatusCode uStatus,
                                                   OpcUa_String* sReason,
                                                   OpcUa_Handle* phContext)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(hEndpoint);
    OpcUa_Endpoint_CallContext* pContext = OpcUa_Null;

    if (pEndpoint == OpcUa_Null || phContext == OpcUa_Null || *phContext == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pContext = OPCUA_CONTEXT(*phContext);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Endpoint_CancelSendResponse: Context %p\n", *phContext);
    if (pContext->OutputStream != OpcUa_Null)
    {
        OpcUa_Listener_AbortSendResponse(pEndpoint->SecureListener, uStatus, sReason, &pContext->OutputStream);
    }
    OpcUa_Endpoint_DeleteContext(hEndpoint, phContext);
    return OpcUa_Good;
}

/*============================================================================
 * Queries
 *===========================================================================*/

/* The context of a call when endpoint, context and output are all given. */
static OpcUa_Endpoint_CallContext* OpcUa_Endpoint_Context(OpcUa_Endpoint hEndpoint,
                                                          OpcUa_Handle hContext,
                                                          const OpcUa_Void* pOutput)
{
    /* A null context is not tested for separately: the cast returns it as null, so one check in
       the caller covers all three arguments. */
    return hEndpoint != OpcUa_Null && pOutput != OpcUa_Null ? OPCUA_CONTEXT(hContext) : OpcUa_Null;
}

/* On an HTTP endpoint this succeeds with id 0. */
OpcUa_StatusCode OpcUa_Endpoint_GetMessageSecureChannelId(OpcUa_Endpoint hEndpoint,
                                                          OpcUa_Handle hContext,
                                                          OpcUa_UInt32* puSecureChannelId)
{
    OpcUa_Endpoint_CallContext* pContext = OpcUa_Endpoint_Context(hEndpoint, hContext, puSecureChannelId);

    if (pContext == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *puSecureChannelId = pContext->SecureChannelId;
    return OpcUa_Good;
}

/* The policy belongs to the channel the request came in on, and the listener finds it through the
   call's input stream. It can therefore be asked for only while the call's context is alive. */
OpcUa_StatusCode OpcUa_Endpoint_GetMessageSecureChannelSecurityPolicy(
    OpcUa_Endpoint hEndpoint,
    OpcUa_Handle hContext,
    OpcUa_Endpoint_SecurityPolicyConfiguration* pSecurityPolicy)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(hEndpoint);

    if (pEndpoint == OpcUa_Null || hContext == OpcUa_Null || pSecurityPolicy == OpcUa_Null ||
        pEndpoint->SecureListener == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    return OpcUa_Listener_GetSecurityPolicyConfiguration(pEndpoint->SecureListener, OPCUA_CONTEXT(hContext)->InputStream,
                                                         pSecurityPolicy);
}

/* Returns the function stored in the context when the request was dispatched, so a later
   UpdateServiceFunctions does not change a call in progress. For a raw request the result is Good
   with a null function. */
OpcUa_StatusCode OpcUa_Endpoint_GetServiceFunction(OpcUa_Endpoint hEndpoint,
                                                   OpcUa_Handle hContext,
                                                   OpcUa_ServiceType_InvokeFunction** ppfnInvoke)
{
    OpcUa_Endpoint_CallContext* pContext = OpcUa_Endpoint_Context(hEndpoint, hContext, ppfnInvoke);

    if (pContext == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppfnInvoke = pContext->Service.Invoke;
    return OpcUa_Good;
}

/* Changes the first entry with this request type id in place; requests dispatched afterwards use
   the new functions. A null argument leaves that function as it was, so passing only pfnInvoke
   keeps the present BeginInvoke. No entry is added for an unknown id. */
OpcUa_StatusCode OpcUa_Endpoint_UpdateServiceFunctions(OpcUa_Endpoint hEndpoint,
                                                       OpcUa_UInt32 uRequestTypeId,
                                                       OpcUa_ServiceType_BeginInvokeFunction* pfnBeginInvoke,
                                                       OpcUa_ServiceType_InvokeFunction* pfnInvoke)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(hEndpoint);
    OpcUa_UInt32 uIndex = 0;

    if (pEndpoint == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    for (uIndex = 0; uIndex < pEndpoint->ServiceTable.Count; uIndex++)
    {
        OpcUa_ServiceType* pService = &pEndpoint->ServiceTable.Entries[uIndex];
        if (pService->RequestTypeId != uRequestTypeId)
        {
            continue;
        }
        if (pfnBeginInvoke != OpcUa_Null)
        {
            pService->BeginInvoke = pfnBeginInvoke;
        }
        if (pfnInvoke != OpcUa_Null)
        {
            pService->Invoke = pfnInvoke;
        }
        return OpcUa_Good;
    }
    return OpcUa_BadNotFound;
}

/* Read under the same lock under which Open stores the value. Before a successful start the
   pointer is null. */
OpcUa_StatusCode OpcUa_Endpoint_GetCallbackData(OpcUa_Endpoint hEndpoint, OpcUa_Void** ppCallbackData)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(hEndpoint);

    if (pEndpoint == OpcUa_Null || ppCallbackData == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pEndpoint->Mutex);
    *ppCallbackData = pEndpoint->pCallbackData;
    OpcUa_Mutex_Unlock(pEndpoint->Mutex);
    return OpcUa_Good;
}

/* The stream remains the context's and is deleted with it, so the caller must not delete it. It is
   of use for a raw request; the bytes of a decoded one are released before its service runs. */
OpcUa_StatusCode OpcUa_Endpoint_GetRawRequest(OpcUa_Endpoint hEndpoint,
                                              OpcUa_Handle hContext,
                                              OpcUa_InputStream** ppRequest)
{
    OpcUa_Endpoint_CallContext* pContext = OpcUa_Endpoint_Context(hEndpoint, hContext, ppRequest);

    if (pContext == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppRequest = pContext->InputStream;
    return OpcUa_Good;
}

/* Begins a response that the caller writes to the stream itself. The stream is only lent, as the
   context keeps it for EndSendRawResponse or CancelSendResponse. If it cannot be opened the
   context stays alive, and the caller still has to end the call. */
OpcUa_StatusCode OpcUa_Endpoint_BeginSendRawResponse(OpcUa_Endpoint hEndpoint,
                                                     OpcUa_Handle hContext,
                                                     OpcUa_OutputStream** ppResponse)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(hEndpoint);
    OpcUa_Endpoint_CallContext* pContext = OPCUA_CONTEXT(hContext);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pEndpoint == OpcUa_Null || pContext == OpcUa_Null || ppResponse == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppResponse = OpcUa_Null;
    uStatus = OpcUa_Listener_BeginSendResponse(pEndpoint->SecureListener, pContext->Connection, &pContext->InputStream,
                                               &pContext->OutputStream);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_Endpoint_BeginSendRawResponse: Could not allocate response stream! (0x%08X)\n", uStatus);
        return uStatus;
    }
    *ppResponse = pContext->OutputStream;
    return OpcUa_Good;
}

/* Sends what was written to the stream from BeginSendRawResponse. The call is over even if this
   fails, so there is nothing to try again or to cancel afterwards. */
OpcUa_StatusCode OpcUa_Endpoint_EndSendRawResponse(OpcUa_Endpoint hEndpoint,
                                                   OpcUa_StatusCode uStatus,
                                                   OpcUa_Handle* phContext)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(hEndpoint);
    OpcUa_Handle hContext = OpcUa_Null;
    OpcUa_StatusCode uResult = OpcUa_Good;

    if (pEndpoint == OpcUa_Null || phContext == OpcUa_Null || *phContext == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The handle moves into a local variable, so the caller has lost it before the listener is
       called, while the context can still be deleted below. */
    hContext = *phContext;
    *phContext = OpcUa_Null;
    uResult = OpcUa_Listener_EndSendResponse(pEndpoint->SecureListener, uStatus, &OPCUA_CONTEXT(hContext)->OutputStream);
    if (OpcUa_IsBad(uResult))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_Endpoint_EndSendRawResponse: Could not send response stream! (0x%08X)\n",
                    uResult);
    }
    /* Also deletes the output stream if the listener has left it in the context after a failure. */
    OpcUa_Endpoint_DeleteContext(hEndpoint, &hContext);
    return uResult;
}

/* Goes by the connection stored in the call and has no test for the kind of transport, unlike the
   query by channel id below. */
OpcUa_StatusCode OpcUa_Endpoint_GetPeerInfoFromContext(OpcUa_Endpoint hEndpoint,
                                                       OpcUa_Handle hContext,
                                                       OpcUa_String* sPeerInfo)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(hEndpoint);

    if (pEndpoint == OpcUa_Null || hContext == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    return OpcUa_Listener_GetPeerInfo(pEndpoint->SecureListener, OPCUA_CONTEXT(hContext)->Connection, sPeerInfo);
}

OpcUa_StatusCode OpcUa_Endpoint_GetPeerInfoBySecureChannelId(OpcUa_Endpoint hEndpoint,
                                                             OpcUa_UInt32 uSecureChannelId,
                                                             OpcUa_String* sPeerInfo)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(hEndpoint);

    if (pEndpoint == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* On an HTTP endpoint SecureListener holds the HTTP listener, which must not be passed to an
       OpcUa_SecureListener function. */
    if (!OpcUa_Endpoint_IsUaTcp(pEndpoint))
    {
        return OpcUa_BadNotSupported;
    }
    return OpcUa_SecureListener_GetPeerInfoBySecureChannelId(pEndpoint->SecureListener, uSecureChannelId, sPeerInfo);
}

/* Works in two steps: the secure listener finds the transport connection under the channel id, and
   the transport listener, which knows the limits, is asked with that connection. */
OpcUa_StatusCode OpcUa_Endpoint_GetPeerLimitsBySecureChannelId(OpcUa_Endpoint hEndpoint,
                                                              OpcUa_UInt32 uSecureChannelId,
                                                              OpcUa_UInt32* puMaxMessageSize,
                                                              OpcUa_UInt32* puMaxChunkCount,
                                                              OpcUa_UInt32* puChunkSize)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(hEndpoint);
    OpcUa_Handle hConnection = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pEndpoint == OpcUa_Null || puMaxMessageSize == OpcUa_Null || puMaxChunkCount == OpcUa_Null ||
        puChunkSize == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (!OpcUa_Endpoint_IsUaTcp(pEndpoint) || pEndpoint->TransportListener == OpcUa_Null)
    {
        return OpcUa_BadNotSupported;
    }
    /* This has to be the transport listener's connection. The handle that CloseSecureChannel looks
       up belongs to the secure listener and would mean nothing to the TCP listener. */
    uStatus = OpcUa_SecureListener_GetTransportConnectionBySecureChannelId(pEndpoint->SecureListener,
                                                                          uSecureChannelId, &hConnection);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    return OpcUa_TcpListener_GetPeerLimits(pEndpoint->TransportListener, hConnection, puMaxMessageSize,
                                           puMaxChunkCount, puChunkSize);
}

/* Finds the secure listener's own connection handle for the channel and closes that through the
   general listener interface, with the status and reason given. If the id cannot be found, the
   status of the search is returned and nothing is closed. */
OpcUa_StatusCode OpcUa_Endpoint_CloseSecureChannel(OpcUa_Endpoint hEndpoint,
                                                   OpcUa_UInt32 uSecureChannelId,
                                                   OpcUa_StatusCode uStatus,
                                                   const OpcUa_String* sReason)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(hEndpoint);
    OpcUa_Handle hConnection = OpcUa_Null;
    OpcUa_StatusCode uResult = OpcUa_Good;

    if (pEndpoint == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uResult = OpcUa_SecureListener_GetConnectionHandleBySecureChannelId(pEndpoint->SecureListener, uSecureChannelId,
                                                                        &hConnection);
    if (OpcUa_IsBad(uResult))
    {
        return uResult;
    }
    return OpcUa_Listener_CloseConnectionWithReason(pEndpoint->SecureListener, hConnection, uStatus, sReason);
}

/* The second half of an open request that the endpoint callback chose to hold when
   SecureChannelOpenRequested was raised. The channel id is the one reported with that event, and
   the status and reason go to the secure listener unchanged. */
OpcUa_StatusCode OpcUa_Endpoint_CompleteOpenSecureChannel(OpcUa_Endpoint hEndpoint,
                                                          OpcUa_UInt32 uSecureChannelId,
                                                          OpcUa_StatusCode uStatus,
                                                          const OpcUa_String* sReason)
{
    OpcUa_EndpointInternal* pEndpoint = OPCUA_ENDPOINT(hEndpoint);

    if (pEndpoint == OpcUa_Null || pEndpoint->SecureListener == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    return OpcUa_SecureListener_CompleteOpen(pEndpoint->SecureListener, uSecureChannelId, uStatus, sReason);
}
