/*
 * Drives the client side of an OPC UA channel: it chooses and owns the connections for a URL,
 * reports connection events through one callback slot, and sends requests and decodes their
 * responses. Connection events arrive in OpcUa_Channel_OnNotify, which takes the slot's callback
 * under the channel mutex and calls it after unlocking. The blocking calls sit on top of the
 * asynchronous ones: a reference counted call state goes into the slot or to the connection, and
 * the caller waits until a completion handler signals it. Requests need the secure connection that
 * a connect stores in the channel, so a channel is created, connected, used and then deleted.
 */
#include "opcua_channel.h"

#include <string.h>

#include "opcua_binarydecoder.h"
#include "opcua_binaryencoder.h"
#include "opcua_encodeableobject.h"
#include "opcua_httpconnection.h"
#include "opcua_proxystub.h"
#include "opcua_secureconnection.h"
#include "opcua_securestream.h"
#include "opcua_tcpconnection.h"
#include "opcua_trace.h"

/* The TCP prefix includes its colon and the HTTP prefix has none, so a URL starting with "https:"
   matches the HTTP prefix too. */
#define OPCUA_CHANNEL_TCP_SCHEME "opc.tcp:"
#define OPCUA_CHANNEL_HTTP_SCHEME "http"

/*============================================================================
 * The connection-state callback slot
 *===========================================================================*/

/* The channel's own completion handlers hold a reference on the call state
 * they were installed with while they sit in the slot, and whoever takes
 * one out of the slot to call it holds another until the call returns: a
 * waiter that gave up never frees the record under them. */
static OpcUa_Boolean OpcUa_Channel_IsInternalCallback(OpcUa_Channel_ConnectionStateCallback* pfnCallback)
{
    /* These two handlers take a call state as their data. The data of any other callback is opaque
       to the channel and must not be counted or released as a call state. */
    return pfnCallback == OpcUa_Channel_InternalConnectComplete ||
           pfnCallback == OpcUa_Channel_InternalDisconnectComplete;
}

/* Replaces the slot's callback; channel mutex held. */
static OpcUa_Void OpcUa_Channel_SetStateCallback(OpcUa_Channel hChannel,
                                                 OpcUa_Channel_ConnectionStateCallback* pfnCallback,
                                                 OpcUa_Void* pCallbackData)
{
    /* The old pair is saved before the slot is overwritten, because its reference is dropped last. */
    OpcUa_Channel_ConnectionStateCallback* pfnOld = hChannel->ConnectionStateCallback;
    OpcUa_AsyncCallState* pOldState = (OpcUa_AsyncCallState*)hChannel->ConnectionStateCallbackData;

    /* The new reference is taken before the old one is dropped. If the same call state is
       installed again, its count goes up by one and down by one; in the reverse order it could
       reach zero and be freed while still wanted. */
    if (OpcUa_Channel_IsInternalCallback(pfnCallback))
    {
        OpcUa_AsyncCallState_AddRef((OpcUa_AsyncCallState*)pCallbackData);
    }
    hChannel->ConnectionStateCallback = pfnCallback;
    hChannel->ConnectionStateCallbackData = pCallbackData;
    /* Only here is it known whether the old data really was a call state. For an application's
       callback pOldState is just a cast pointer and is left alone. */
    if (OpcUa_Channel_IsInternalCallback(pfnOld))
    {
        OpcUa_AsyncCallState_Delete(&pOldState);
    }
}

/* The slot's callback for one call; channel mutex held. Give it back with
 * OpcUa_Channel_ReleaseStateCallback once called. */
static OpcUa_Void OpcUa_Channel_TakeStateCallback(OpcUa_Channel hChannel,
                                                  OpcUa_Channel_ConnectionStateCallback** ppfnCallback,
                                                  OpcUa_Void** ppCallbackData)
{
    *ppfnCallback = hChannel->ConnectionStateCallback;
    *ppCallbackData = hChannel->ConnectionStateCallbackData;
    /* The count is raised while the mutex still guards the slot. Otherwise another thread could
       empty the slot between reading the pair and counting it, and the call state could be freed
       before the call. */
    if (OpcUa_Channel_IsInternalCallback(*ppfnCallback))
    {
        OpcUa_AsyncCallState_AddRef((OpcUa_AsyncCallState*)*ppCallbackData);
    }
}

/* Counterpart of OpcUa_Channel_TakeStateCallback. It works on the pair that was taken and not on
   the slot, so it needs no channel mutex and is unaffected if the slot has changed meanwhile. With
   a null callback it does nothing. */
static OpcUa_Void OpcUa_Channel_ReleaseStateCallback(OpcUa_Channel_ConnectionStateCallback* pfnCallback,
                                                     OpcUa_Void* pCallbackData)
{
    OpcUa_AsyncCallState* pState = (OpcUa_AsyncCallState*)pCallbackData;

    if (OpcUa_Channel_IsInternalCallback(pfnCallback))
    {
        OpcUa_AsyncCallState_Delete(&pState);
    }
}

/*============================================================================
 * Life cycle
 *===========================================================================*/

OpcUa_StatusCode OpcUa_Channel_Create(OpcUa_Channel* phChannel, OpcUa_Int32 eSerializerType)
{
    OpcUa_Channel hChannel = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Once this check has passed, the caller's handle is set to null, so each later error return
       leaves null there and not a stale value. */
    if (phChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *phChannel = OpcUa_Null;
    /* One registration is taken per channel. OpcUa_Channel_Delete gives it back; only when the
       allocation fails is it given back right here, as there is no record yet for Delete to work
       on. */
    OpcUa_ProxyStub_RegisterChannel();
    hChannel = (OpcUa_Channel)OpcUa_Memory_Alloc(sizeof(struct _OpcUa_InternalChannel));
    if (hChannel == OpcUa_Null)
    {
        OpcUa_ProxyStub_DeRegisterChannel();
        return OpcUa_BadOutOfMemory;
    }
    /* The zeroed record is what lets OpcUa_Channel_Clear run on a half built channel: whatever was
       not created yet is null, and Clear tests the mutex for null before using it. */
    memset(hChannel, 0, sizeof(struct _OpcUa_InternalChannel));
    OpcUa_String_Initialize(&hChannel->Url);
    OpcUa_StringTable_Initialize(&hChannel->NamespaceUris);
    uStatus = OpcUa_Mutex_Create(&hChannel->Mutex);
    /* Only the binary serializer is supported. The refusal is made through the status, so it
       passes the same cleanup at the end as a failed creation step. */
    if (OpcUa_IsGood(uStatus) && eSerializerType != OpcUa_Channel_SerializerType_Binary)
    {
        uStatus = OpcUa_BadNotSupported;
    }
    /* From here each step runs only while the status is still Good, so the first failure is the
       one returned and nothing after it is attempted. */
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryEncoder_Create(&hChannel->Encoder);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_BinaryDecoder_Create(&hChannel->Decoder);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_StringTable_AddStringList(&hChannel->NamespaceUris, OpcUa_ProxyStub_StandardNamespaceUris,
                                                  OpcUa_False);
    }
    /* The caller's handle is still null here, so a half built channel is never visible outside
       this function. */
    if (OpcUa_IsBad(uStatus))
    {
        /* Takes the count back too. */
        OpcUa_Channel_Delete(&hChannel);
        return uStatus;
    }
    *phChannel = hChannel;
    return OpcUa_Good;
}

/* Deletes one connection with the channel's mutex let go: deleting the
 * transport joins its network thread, whose callbacks take the mutex. */
static OpcUa_Void OpcUa_Channel_DeleteConnection(OpcUa_Channel hChannel,
                                                 OpcUa_Connection** ppConnection,
                                                 const OpcUa_CharA* szBefore,
                                                 const OpcUa_CharA* szAfter)
{
    /* The local takes over the connection and the channel's pointer is set to null while the mutex
       is still held. A thread that looks during the unlocked deletion finds null, so it can
       neither use the dying connection nor delete it a second time. */
    OpcUa_Connection* pConnection = *ppConnection;

    if (pConnection == OpcUa_Null)
    {
        return;
    }
    *ppConnection = OpcUa_Null;
    /* Other threads may change the channel between this unlock and the lock at the end. A caller
       must not rely on channel fields it read before the call. When there was no connection to
       delete, the mutex is not released at all. */
    OpcUa_Mutex_Unlock(hChannel->Mutex);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "%s", szBefore);
    OpcUa_Connection_Delete(&pConnection);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "%s", szAfter);
    OpcUa_Mutex_Lock(hChannel->Mutex);
}

/* The transport first: once its network thread is gone, no event reaches
 * the secure connection while it is deleted. Channel mutex held. */
static OpcUa_Void OpcUa_Channel_DeleteConnections(OpcUa_Channel hChannel)
{
    /* Each of the two deletions may let the mutex go, so the pair is not emptied in one step: for
       a while a channel can have a secure connection and no transport. */
    OpcUa_Channel_DeleteConnection(hChannel, &hChannel->TransportConnection,
                                   "OpcUa_Channel_Clear: deleting transport connection\n",
                                   "OpcUa_Channel_Clear: transport connection deleted\n");
    OpcUa_Channel_DeleteConnection(hChannel, &hChannel->SecureConnection,
                                   "OpcUa_Channel_Clear: deleting secure connection\n",
                                   "OpcUa_Channel_Clear: secure connection deleted\n");
}

/* Empties the channel but leaves the record's own memory to OpcUa_Channel_Delete. It also serves a
   channel whose creation stopped halfway. Mutex, encoder and decoder are gone afterwards, so the
   channel can't be used or connected again. */
OpcUa_Void OpcUa_Channel_Clear(OpcUa_Channel hChannel)
{
    if (hChannel == OpcUa_Null)
    {
        return;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_Clear: waiting for channel access\n");
    /* The mutex is null only if OpcUa_Channel_Create could not make it. No connection or callback
       can have been stored then, which is why those steps are skipped below. */
    if (hChannel->Mutex != OpcUa_Null)
    {
        OpcUa_Mutex_Lock(hChannel->Mutex);
    }
    /* The record can hold a token pointer obtained from the secure connection, so it is wiped
       before that connection is deleted. */
    memset(&hChannel->SecurityToken, 0, sizeof(OpcUa_Channel_SecurityToken));
    if (hChannel->Mutex != OpcUa_Null)
    {
        /* The connections go before anything their callbacks use: an event or response arriving
           during the deletion still finds the slot, the decoder and the namespace table in place. */
        OpcUa_Channel_DeleteConnections(hChannel);
        /* If one of the channel's own handlers still sits in the slot, this drops the reference
           the slot held on its call state. */
        OpcUa_Channel_SetStateCallback(hChannel, OpcUa_Null, OpcUa_Null);
    }
    /* The secure connection was created with this encoder, this decoder and the namespace table,
       so they may only go now that it is deleted. */
    OpcUa_Encoder_Delete(&hChannel->Encoder);
    OpcUa_Decoder_Delete(&hChannel->Decoder);
    OpcUa_StringTable_Clear(&hChannel->NamespaceUris);
    OpcUa_String_Clear(&hChannel->Url);
    /* The mutex is released before it is destroyed, as a mutex must not be deleted while it is
       held. */
    if (hChannel->Mutex != OpcUa_Null)
    {
        OpcUa_Mutex_Unlock(hChannel->Mutex);
        OpcUa_Mutex_Delete(&hChannel->Mutex);
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_Clear: done\n");
}

/* Takes the caller's handle by address and sets it to null before the teardown, so a second call
   through the same variable returns at once. The registration is given back once per allocated
   channel, including one that failed later in OpcUa_Channel_Create. */
OpcUa_Void OpcUa_Channel_Delete(OpcUa_Channel* phChannel)
{
    OpcUa_Channel hChannel = OpcUa_Null;

    if (phChannel == OpcUa_Null || *phChannel == OpcUa_Null)
    {
        return;
    }
    hChannel = *phChannel;
    *phChannel = OpcUa_Null;
    OpcUa_Channel_Clear(hChannel);
    OpcUa_Memory_Free(hChannel);
    /* The registration goes last: the secure connection was handed the shared table of encodeable
       types, and it is gone only after the clear above. */
    OpcUa_ProxyStub_DeRegisterChannel();
}

/* Changes only the stored URL. An existing connection is not touched, and
   OpcUa_Channel_BeginConnect replaces the stored value with its own argument. If the copy fails
   the previous URL is already cleared, not kept. */
OpcUa_StatusCode OpcUa_Channel_SetUrl(OpcUa_Channel hChannel, const OpcUa_CharA* szUrl)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (hChannel == OpcUa_Null || szUrl == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(hChannel->Mutex);
    OpcUa_String_Clear(&hChannel->Url);
    uStatus = OpcUa_String_AttachCopy(&hChannel->Url, szUrl);
    OpcUa_Mutex_Unlock(hChannel->Mutex);
    return uStatus;
}

/* Replaces the whole table, including the standard URIs that OpcUa_Channel_Create put there, so
   the caller's list has to contain those it still needs. Message contexts point at this table, so
   requests encoded and responses decoded afterwards use the new list. */
OpcUa_StatusCode OpcUa_Channel_SetNamespaceUris(OpcUa_Channel hChannel,
                                                const OpcUa_CharA* const* pNamespaceUris,
                                                OpcUa_Boolean bCopy)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (hChannel == OpcUa_Null || pNamespaceUris == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(hChannel->Mutex);
    /* The old entries are cleared first, so if adding the new ones fails the previous list is not
       restored. */
    OpcUa_StringTable_Clear(&hChannel->NamespaceUris);
    uStatus = OpcUa_StringTable_AddStringList(&hChannel->NamespaceUris, pNamespaceUris, bCopy);
    OpcUa_Mutex_Unlock(hChannel->Mutex);
    return uStatus;
}

/*============================================================================
 * Connecting
 *===========================================================================*/

static OpcUa_Boolean OpcUa_Channel_HasBytes(const OpcUa_ByteString* pValue)
{
    /* A null pointer, an empty string and a null byte string of length -1 all count as having no
       bytes. */
    return pValue != OpcUa_Null && pValue->Length > 0;
}

/* The connections for the URL's scheme, compared as written: "opc.tcp:"
 * the secure connection over UA TCP, "http" the HTTP connection. Made with the
 * channel's mutex let go: a connection makes a timer, and the timer
 * thread calls back into the channel. On failure nothing is kept. */
static OpcUa_StatusCode OpcUa_Channel_CreateConnections(OpcUa_Channel hChannel,
                                                        const OpcUa_CharA* szUrl,
                                                        const OpcUa_CharA* szTransportProfileUri,
                                                        OpcUa_ByteString* pClientCertificate,
                                                        OpcUa_ByteString* pClientPrivateKey,
                                                        OpcUa_ByteString* pServerCertificate,
                                                        OpcUa_MessageSecurityMode eMessageSecurityMode,
                                                        OpcUa_Connection** ppTransportConnection,
                                                        OpcUa_Connection** ppSecureConnection)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Only the first eight characters are compared here; the rest of the URL is left to the
       connection. */
    if (szUrl != OpcUa_Null && strncmp(szUrl, OPCUA_CHANNEL_TCP_SCHEME, strlen(OPCUA_CHANNEL_TCP_SCHEME)) == 0)
    {
        /* The profile has to agree with the scheme. A null profile is refused as well, there is no
           default. */
        if (szTransportProfileUri == OpcUa_Null || strcmp(szTransportProfileUri, OpcUa_TransportProfile_UaTcp) != 0)
        {
            return OpcUa_BadNotSupported;
        }
        /* Without message security the certificates may be left out. With any other mode all three
           are needed: a client certificate without its private key, for example, is refused here
           before any connection is made. */
        if (eMessageSecurityMode != OpcUa_MessageSecurityMode_None &&
            (!OpcUa_Channel_HasBytes(pServerCertificate) || !OpcUa_Channel_HasBytes(pClientCertificate) ||
             !OpcUa_Channel_HasBytes(pClientPrivateKey)))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                        "OpcUa_Channel_BeginConnect: Cannot create secure channel without certificates!\n");
            return OpcUa_BadInvalidArgument;
        }
        /* The secure connection is stacked on the transport and takes it as an argument, hence
           this order. */
        uStatus = OpcUa_TcpConnection_Create(ppTransportConnection);
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_SecureConnection_Create(*ppTransportConnection, hChannel->Encoder, hChannel->Decoder,
                                                    &hChannel->NamespaceUris, &OpcUa_ProxyStub_g_EncodeableTypes,
                                                    ppSecureConnection);
        }
        /* A transport is of no use without the secure connection above it, so the caller gets
           either both connections or a failure. */
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Connection_Delete(ppTransportConnection);
        }
        return uStatus;
    }
    if (szUrl != OpcUa_Null && strncmp(szUrl, OPCUA_CHANNEL_HTTP_SCHEME, strlen(OPCUA_CHANNEL_HTTP_SCHEME)) == 0)
    {
        /* This profile is accepted with a notice in the trace, because the channel has a binary
           encoder only. Every other profile except OpcUa_TransportProfile_HttpsBinary is refused,
           and so is null. */
        if (szTransportProfileUri != OpcUa_Null &&
            strcmp(szTransportProfileUri, OpcUa_TransportProfile_HttpsSoapOrBinary) == 0)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_Channel_BeginConnect: Encoding limited to UA Binary!\n");
        }
        else if (szTransportProfileUri == OpcUa_Null ||
                 strcmp(szTransportProfileUri, OpcUa_TransportProfile_HttpsBinary) != 0)
        {
            return OpcUa_BadNotSupported;
        }
        /* The HTTP connection carries requests itself ("https:" it refuses
         * on Connect): no transport below it. */
        return OpcUa_HttpsConnection_Create(ppSecureConnection);
    }
    /* A null or empty URL ends here too, since it matches neither prefix. */
    return OpcUa_BadNotSupported;
}

/* Starts a connect; the outcome reaches pfnCallback later through OpcUa_Channel_OnNotify. The work
   is split into two locked sections: the first stores the URL and removes the old connections, the
   second stores the new connections and the callback. They are created between the two, and the
   connect itself starts after the second. Earlier connections are gone even if this connect fails. */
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
                                            OpcUa_Void* pCallbackData)
{
    OpcUa_ClientCredential* pCredential = OpcUa_Null;
    OpcUa_Connection* pTransportConnection = OpcUa_Null;
    OpcUa_Connection* pSecureConnection = OpcUa_Null;
    OpcUa_String sUrl;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* A time-out of zero is refused here, so OpcUa_Channel_Connect converts its own zero before it
       calls. The callback is required because the outcome is reported through it. */
    if (hChannel == OpcUa_Null || pfnCallback == OpcUa_Null || uNetworkTimeout == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The connect runs with the mutex let go, when another thread may set
     * the channel's URL anew: it gets a copy of its own. */
    OpcUa_String_Initialize(&sUrl);
    OpcUa_Mutex_Lock(hChannel->Mutex);
    /* The stored URL is cleared even when szUrl is null or empty, so the URL of an earlier connect
       never lingers. */
    OpcUa_String_Clear(&hChannel->Url);
    if (szUrl != OpcUa_Null && szUrl[0] != '\0')
    {
        uStatus = OpcUa_String_AttachCopy(&hChannel->Url, szUrl);
        if (OpcUa_IsGood(uStatus))
        {
            /* The private copy is made from the stored string under the same lock, so the two
               agree. When szUrl is null or empty sUrl stays empty, and the creation of the
               connections then fails with OpcUa_BadNotSupported. */
            uStatus = OpcUa_String_StrnCpy(&sUrl, &hChannel->Url, OpcUa_String_All);
        }
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Mutex_Unlock(hChannel->Mutex);
            OpcUa_String_Clear(&sUrl);
            return uStatus;
        }
    }
    hChannel->NetworkTimeout = uNetworkTimeout;
    OpcUa_Channel_DeleteConnections(hChannel);
    OpcUa_Mutex_Unlock(hChannel->Mutex);

    uStatus = OpcUa_Channel_CreateConnections(hChannel, szUrl, szTransportProfileUri, pClientCertificate,
                                              pClientPrivateKey, pServerCertificate, eMessageSecurityMode,
                                              &pTransportConnection, &pSecureConnection);
    if (OpcUa_IsGood(uStatus))
    {
        /* The credential is allocated before the new connections are stored in the channel. If
           memory runs out, they still belong to this call alone and can be deleted below without
           touching the channel. */
        pCredential = (OpcUa_ClientCredential*)OpcUa_Memory_Alloc(sizeof(OpcUa_ClientCredential));
        uStatus = pCredential != OpcUa_Null ? OpcUa_Good : OpcUa_BadOutOfMemory;
    }
    OpcUa_Mutex_Lock(hChannel->Mutex);
    if (OpcUa_IsGood(uStatus))
    {
        /* A connect of another thread meanwhile loses its connections. */
        OpcUa_Channel_DeleteConnections(hChannel);
        /* From here the channel owns both connections. For HTTP the transport is null, and that
           null is how the event handling later tells the two kinds of channel apart. */
        hChannel->TransportConnection = pTransportConnection;
        hChannel->SecureConnection = pSecureConnection;
        /* The callback goes in before the connect is started, so an event raised while the connect
           call is still running already finds its receiver. */
        OpcUa_Channel_SetStateCallback(hChannel, pfnCallback, pCallbackData);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The credential holds pointers to the caller's certificates, key, PKI configuration and
           policy string, not copies. These have to stay valid at least until the connect call
           below returns. */
        memset(pCredential, 0, sizeof(OpcUa_ClientCredential));
        pCredential->CredentialType = 0;
        pCredential->pClientCertificate = pClientCertificate;
        pCredential->pClientPrivateKey = pClientPrivateKey;
        pCredential->pServerCertificate = pServerCertificate;
        pCredential->pPkiConfig = pPkiConfig;
        pCredential->pRequestedSecurityPolicyUri = pRequestedSecurityPolicyUri;
        pCredential->uRequestedLifetime = uRequestedLifetime;
        pCredential->eMessageSecurityMode = (OpcUa_UInt32)eMessageSecurityMode;
    }
    OpcUa_Mutex_Unlock(hChannel->Mutex);
    /* A Bad status at this point means the block that stores the connections was skipped, so the
       two locals are the only pointers to whatever was created. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Connection_Delete(&pTransportConnection);
        OpcUa_Connection_Delete(&pSecureConnection);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Called with the mutex let go, because OpcUa_Channel_OnNotify takes it. If the call
           fails, both connections stay stored in the channel until the next connect or
           OpcUa_Channel_Clear deletes them. */
        uStatus = OpcUa_Connection_Connect(pSecureConnection, &sUrl, pCredential, uNetworkTimeout,
                                           OpcUa_Channel_OnNotify, hChannel);
    }
    OpcUa_Memory_Free(pCredential);
    OpcUa_String_Clear(&sUrl);
    /* A Bad status is returned in full; any other keeps only its upper 16 bits. A status of
       0x00000400, for example, becomes 0, so callers may compare with OpcUa_Good. */
    return OpcUa_IsBad(uStatus) ? uStatus : (uStatus & 0xFFFF0000u);
}

/* Slot callback of the blocking connect. Connected and Disconnected both complete the call state,
   so a connection that breaks before it was ever established wakes the waiter as well. Certificate
   questions can't wait for the connect to return, and are passed on to the application's callback
   while the caller is still blocked. */
OpcUa_StatusCode OpcUa_Channel_InternalConnectComplete(OpcUa_Channel hChannel,
                                                       OpcUa_Void* pCallbackData,
                                                       eOpcUa_Channel_Event eEvent,
                                                       OpcUa_StatusCode uStatus,
                                                       OpcUa_Channel_SecurityToken* pSecurityToken)
{
    OpcUa_AsyncCallState* pState = (OpcUa_AsyncCallState*)pCallbackData;
    OpcUa_Channel_ConnectionStateCallback* pfnCallback = OpcUa_Null;
    OpcUa_Void* pData = OpcUa_Null;

    if (pState == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    switch (eEvent)
    {
    case eOpcUa_Channel_Event_Connected:
    case eOpcUa_Channel_Event_Disconnected:
        /* Only a Connected event hands over a token. That token is the channel's own record, so
           whoever receives it must not free it. The event's status is passed along unchanged,
           including a Bad one. */
        return OpcUa_AsyncCallState_Complete(pState,
                                             eEvent == eOpcUa_Channel_Event_Connected ? pSecurityToken : OpcUa_Null,
                                             &OpcUa_ChannelSecurityToken_EncodeableType, uStatus);
    case eOpcUa_Channel_Event_VerifyCertificate:
        /* Callback and data are read under one lock so that they belong together, since
           OpcUa_Channel_Connect changes them as a pair. The call is made unlocked, which lets the
           application use the channel from inside it. */
        OpcUa_Mutex_Lock(hChannel->Mutex);
        pfnCallback = hChannel->ConnectCallback;
        pData = hChannel->ConnectCallbackData;
        OpcUa_Mutex_Unlock(hChannel->Mutex);
        if (pfnCallback != OpcUa_Null)
        {
            return pfnCallback(hChannel, pData, eEvent, uStatus, pSecurityToken);
        }
        /* Without an application callback nobody can judge the certificate, so the answer is an
           error and not an acceptance. */
        return OpcUa_BadUnexpectedError;
    /* Other events, such as a renewed token, do not complete the call state: the waiter goes on
       waiting. */
    default:
        return OpcUa_BadUnexpectedError;
    }
}

/* Blocking connect built on OpcUa_Channel_BeginConnect. During the wait the slot holds the
   internal handler; afterwards the application's callback takes its place for later events. The
   token returned points into the channel, so the caller must neither free it nor use it after the
   channel is deleted. */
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
                                       OpcUa_UInt32 uTimeout)
{
    OpcUa_AsyncCallState* pState = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (hChannel == OpcUa_Null || szUrl == OpcUa_Null || ppSecurityToken == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppSecurityToken = OpcUa_Null;
    uStatus = OpcUa_AsyncCallState_Create(hChannel, &pState);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    OpcUa_Mutex_Lock(hChannel->Mutex);
    /* The slot is needed for the internal handler during the connect, so the application's
       callback is kept here, where OpcUa_Channel_InternalConnectComplete finds it for certificate
       questions. */
    hChannel->ConnectCallback = pfnCallback;
    hChannel->ConnectCallbackData = pCallbackData;
    OpcUa_Mutex_Unlock(hChannel->Mutex);

    /* OpcUa_Channel_BeginConnect refuses zero, so a zero time-out is passed to it as
       OpcUa_Infinite, while the wait below gets the caller's value as it is. */
    uStatus = OpcUa_Channel_BeginConnect(hChannel, szUrl, szTransportProfileUri, pClientCertificate,
                                         pClientPrivateKey, pServerCertificate, pPkiConfig,
                                         pRequestedSecurityPolicyUri, uRequestedLifetime, eMessageSecurityMode,
                                         uTimeout != 0 ? uTimeout : OpcUa_Infinite,
                                         OpcUa_Channel_InternalConnectComplete, pState);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_AsyncCallState_WaitForCompletion(pState, uTimeout);
        /* The connect may still be in progress when the wait gives up, so it is ended by a
           disconnect. Its result is ignored on purpose of the return value: the caller still sees
           OpcUa_BadTimeout. The disconnect puts its own handler in the slot, which drops the
           slot's reference on pState; the one held here keeps the record valid. */
        if (OpcUa_IsEqual(uStatus, OpcUa_BadTimeout))
        {
            OpcUa_Channel_Disconnect(hChannel);
        }
        else if (OpcUa_IsGood(uStatus))
        {
            *ppSecurityToken = (OpcUa_Channel_SecurityToken*)pState->Response;
        }
    }
    /* The response had to be read before this, because dropping the reference may free the call
       state. */
    OpcUa_AsyncCallState_Delete(&pState);

    OpcUa_Mutex_Lock(hChannel->Mutex);
    hChannel->ConnectCallback = OpcUa_Null;
    hChannel->ConnectCallbackData = OpcUa_Null;
    /* Done after success and failure alike. It removes the internal handler together with its
       reference, and from now on events go straight to the application. A null pfnCallback simply
       leaves the slot empty. */
    OpcUa_Channel_SetStateCallback(hChannel, pfnCallback, pCallbackData);
    OpcUa_Mutex_Unlock(hChannel->Mutex);
    return OpcUa_IsBad(uStatus) ? uStatus : (uStatus & 0xFFFF0000u);
}

/* Installs pfnCallback so that the coming disconnect event goes to it and no longer to the
   callback set by the connect. A null callback is allowed, and the event is then only traced. The
   connections are not deleted here; they stay with the channel until the next connect or
   OpcUa_Channel_Clear. */
OpcUa_StatusCode OpcUa_Channel_BeginDisconnect(OpcUa_Channel hChannel,
                                               OpcUa_Channel_ConnectionStateCallback* pfnCallback,
                                               OpcUa_Void* pCallbackData)
{
    OpcUa_Connection* pSecureConnection = OpcUa_Null;

    if (hChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(hChannel->Mutex);
    OpcUa_Channel_SetStateCallback(hChannel, pfnCallback, pCallbackData);
    /* The pointer is read under the mutex but used after unlocking, because the disconnect event
       comes back through OpcUa_Channel_OnNotify, which takes the same mutex. */
    pSecureConnection = hChannel->SecureConnection;
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_BeginDisconnect: Beginning to disconnect!\n");
    OpcUa_Mutex_Unlock(hChannel->Mutex);
    return OpcUa_Connection_Disconnect(pSecureConnection, OpcUa_True);
}

/* Slot callback of the blocking disconnect: it wakes the waiter in OpcUa_Channel_Disconnect and
   hands it the event's status. The kind of event is not looked at, so any event passed to this
   handler ends the wait. */
OpcUa_StatusCode OpcUa_Channel_InternalDisconnectComplete(OpcUa_Channel hChannel,
                                                          OpcUa_Void* pCallbackData,
                                                          eOpcUa_Channel_Event eEvent,
                                                          OpcUa_StatusCode uStatus,
                                                          OpcUa_Channel_SecurityToken* pSecurityToken)
{
    (void)hChannel;
    (void)eEvent;
    (void)pSecurityToken;
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_InternalDisconnectComplete called!\n");
    return OpcUa_AsyncCallState_SignalCompletion((OpcUa_AsyncCallState*)pCallbackData, uStatus);
}

/* Blocking disconnect, also used by OpcUa_Channel_Connect to end a connect that took too long. It
   waits on a call state of its own, separate from that of the connect. */
OpcUa_StatusCode OpcUa_Channel_Disconnect(OpcUa_Channel hChannel)
{
    OpcUa_AsyncCallState* pState = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (hChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_AsyncCallState_Create(hChannel, &pState);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    uStatus = OpcUa_Channel_BeginDisconnect(hChannel, OpcUa_Channel_InternalDisconnectComplete, pState);
    /* If the disconnect could not be started the wait is skipped, since no event may ever come to
       end it. */
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_AsyncCallState_WaitForCompletion(pState, 0);
        if (OpcUa_IsEqual(uStatus, OpcUa_BadTimeout))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_Disconnect: Woke up with status 0x%08X\n", uStatus);
        }
    }
    /* The disconnect has been reported (or refused): nothing waits on the
     * slot any more. */
    OpcUa_Mutex_Lock(hChannel->Mutex);
    /* OpcUa_Channel_OnNotify normally has emptied the slot already when it reported the
       disconnect. The comparison makes sure that an application's callback installed meanwhile by
       another thread is not removed. */
    if (hChannel->ConnectionStateCallback == OpcUa_Channel_InternalDisconnectComplete)
    {
        OpcUa_Channel_SetStateCallback(hChannel, OpcUa_Null, OpcUa_Null);
    }
    OpcUa_Mutex_Unlock(hChannel->Mutex);
    OpcUa_AsyncCallState_Delete(&pState);
    return OpcUa_IsBad(uStatus) ? uStatus : (uStatus & 0xFFFF0000u);
}

/*============================================================================
 * Connection events
 *===========================================================================*/

/* A token record of the UA TCP kind for the current token, or of no kind
 * over another transport. Channel mutex held. */
static OpcUa_Void OpcUa_Channel_FillToken(OpcUa_Channel hChannel, OpcUa_Channel_SecurityToken* pToken)
{
    memset(pToken, 0, sizeof(OpcUa_Channel_SecurityToken));
    /* A null transport means the HTTP connection, whose token record stays all zero. */
    if (hChannel->TransportConnection != OpcUa_Null)
    {
        pToken->eTokenType = OpcUa_Channel_SecurityTokenType_UaTcp;
        /* If no token can be had, the kind still says UA TCP but the pointer is null, so a reader
           has to test the pointer and not only the kind. */
        if (OpcUa_IsBad(OpcUa_SecureConnection_GetSecurityToken(hChannel->SecureConnection, &pToken->Token.TcpToken)))
        {
            pToken->Token.TcpToken = OpcUa_Null;
        }
    }
}

/* Calls the application's callback outside the channel's mutex. */
static OpcUa_StatusCode OpcUa_Channel_Notify(OpcUa_Channel hChannel,
                                             OpcUa_Channel_ConnectionStateCallback* pfnCallback,
                                             OpcUa_Void* pCallbackData,
                                             eOpcUa_Channel_Event eEvent,
                                             OpcUa_StatusCode uStatus,
                                             OpcUa_Channel_SecurityToken* pToken)
{
    OpcUa_StatusCode uResult = OpcUa_Good;

    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_OnNotify: Notifying application!\n");
    /* The pair that was taken is called, not the slot's present content, and pfnCallback must not
       be null. The reference is released only after the call, since the handler still works on the
       call state. The result is returned so that the application's answer can travel back to the
       connection. */
    uResult = pfnCallback(hChannel, pCallbackData, eEvent, uStatus, pToken);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_OnNotify: Notifying application done!\n");
    OpcUa_Channel_ReleaseStateCallback(pfnCallback, pCallbackData);
    return uResult;
}

/* Receives the events of the secure or HTTP connection; pCallbackData is the channel given to the
   connect call. The mutex is locked once above the switch, and each case has to unlock it itself
   before calling out. A callback taken there must be given back exactly once, either by
   OpcUa_Channel_Notify or by a direct release. */
OpcUa_StatusCode OpcUa_Channel_OnNotify(OpcUa_Connection* pConnection,
                                        OpcUa_Void* pCallbackData,
                                        OpcUa_ConnectionEvent eEvent,
                                        OpcUa_InputStream** ppInputStream,
                                        OpcUa_Void* pEventArgument,
                                        OpcUa_StatusCode uStatus)
{
    OpcUa_Channel hChannel = (OpcUa_Channel)pCallbackData;
    OpcUa_Channel_ConnectionStateCallback* pfnCallback = OpcUa_Null;
    OpcUa_Void* pData = OpcUa_Null;
    OpcUa_Channel_SecurityToken token;
    OpcUa_StatusCode uResult = OpcUa_Good;

    (void)ppInputStream;
    if (pConnection == OpcUa_Null || hChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Zeroed so that a case which sets only some fields, like the certificate one, hands no stray
       stack values to the application. */
    memset(&token, 0, sizeof(token));
    OpcUa_Mutex_Lock(hChannel->Mutex);
    OpcUa_Channel_TakeStateCallback(hChannel, &pfnCallback, &pData);
    switch (eEvent)
    {
    case OpcUa_ConnectionEvent_Connect:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_Channel_OnNotify: Underlying connection raised connect event with status 0x%08X!\n", uStatus);
        /* With an empty slot there is no reference to give back; the event is dropped and the
           function returns Good. */
        if (pfnCallback == OpcUa_Null)
        {
            OpcUa_Mutex_Unlock(hChannel->Mutex);
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_OnNotify: Can not notify application!\n");
            break;
        }
        OpcUa_Channel_FillToken(hChannel, &hChannel->SecurityToken);
        if (OpcUa_IsBad(uStatus))
        {
            /* No secure channel is open. */
            hChannel->SecurityToken.Token.TcpToken = OpcUa_Null;
        }
        /* An application's callback reads its own copy outside the mutex:
         * the channel's record may be cleared meanwhile by a Delete. The
         * synchronous connect hands its caller the channel's own token,
         * which lives as long as the channel. */
        token = hChannel->SecurityToken;
        /* The copy is of the record alone: its TcpToken still points to the same token as the
           channel's record. */
        OpcUa_Mutex_Unlock(hChannel->Mutex);
        /* OpcUa_Channel_InternalConnectComplete keeps the pointer as the response for its waiter,
           who reads it after this function has returned. The address of the local token would be
           invalid by then. */
        uResult = OpcUa_Channel_Notify(hChannel, pfnCallback, pData, eOpcUa_Channel_Event_Connected, uStatus,
                                       OpcUa_Channel_IsInternalCallback(pfnCallback) ? &hChannel->SecurityToken
                                                                                     : &token);
        break;
    case OpcUa_ConnectionEvent_Reconnecting:
        /* The application isn't told of a reconnect attempt. The slot stays filled, so the connect
           or disconnect event that follows still finds its receiver. */
        OpcUa_Mutex_Unlock(hChannel->Mutex);
        OpcUa_Channel_ReleaseStateCallback(pfnCallback, pData);
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_OnNotify: Underlying connection is trying to reconnect!\n");
        break;
    /* Both events reach the application as Disconnected, and the status passed along is all that
       tells them apart. Here they differ only in how they are traced. */
    case OpcUa_ConnectionEvent_Disconnect:
    case OpcUa_ConnectionEvent_UnexpectedError:
        if (eEvent == OpcUa_ConnectionEvent_Disconnect)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_OnNotify: Underlying connection raised disconnect event!\n");
        }
        else
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                        "OpcUa_Channel_OnNotify: Underlying connection raised unexpected error event with status "
                        "0x%08X!\n",
                        uStatus);
        }
        if (pfnCallback == OpcUa_Null)
        {
            OpcUa_Mutex_Unlock(hChannel->Mutex);
            if (eEvent == OpcUa_ConnectionEvent_Disconnect)
            {
                OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_OnNotify: Can not notify application: CB %p!\n",
                            (OpcUa_Void*)OpcUa_Null);
            }
            else
            {
                OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                            "OpcUa_Channel_OnNotify: Cannot inform client application about error 0x%08X\n", uStatus);
            }
            break;
        }
        /* The application hears of a loss once. */
        OpcUa_Channel_SetStateCallback(hChannel, OpcUa_Null, OpcUa_Null);
        /* The slot's reference is gone now, and the one taken at the top carries the call state
           through the call. In a blocking disconnect the count goes from three (waiter, slot, this
           call) to two here, and to one after OpcUa_Channel_Notify, leaving the waiter's. */
        OpcUa_Mutex_Unlock(hChannel->Mutex);
        uResult = OpcUa_Channel_Notify(hChannel, pfnCallback, pData, eOpcUa_Channel_Event_Disconnected, uStatus,
                                       OpcUa_Null);
        break;
    case OpcUa_ConnectionEvent_SecurityTokenRenewed:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_OnNotify: Security token has been renewed!\n");
        if (pfnCallback == OpcUa_Null)
        {
            OpcUa_Mutex_Unlock(hChannel->Mutex);
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_OnNotify: Can not notify application: CB %p!\n",
                        (OpcUa_Void*)OpcUa_Null);
            break;
        }
        /* The local record is filled, not the channel's, so a renewal does not change the record
           that a blocking connect returned to its caller. */
        OpcUa_Channel_FillToken(hChannel, &token);
        OpcUa_Mutex_Unlock(hChannel->Mutex);
        uResult = OpcUa_Channel_Notify(hChannel, pfnCallback, pData, eOpcUa_Channel_Event_SecurityTokenRenewed,
                                       uStatus, &token);
        break;
    case OpcUa_ConnectionEvent_CertificateValidation:
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_Channel_OnNotify: Underlying connection raised certificate validation event with status "
                    "0x%08X!\n",
                    uStatus);
        if (pfnCallback == OpcUa_Null)
        {
            OpcUa_Mutex_Unlock(hChannel->Mutex);
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_OnNotify: Can not notify application!\n");
            break;
        }
        /* The question is passed on only by a channel without a UA TCP transport, and only if
           there is a certificate to show. The refusal still has to give back the taken callback,
           since OpcUa_Channel_Notify is not reached. */
        if (hChannel->TransportConnection != OpcUa_Null || pEventArgument == OpcUa_Null)
        {
            /* UA TCP checks certificates itself. */
            OpcUa_Mutex_Unlock(hChannel->Mutex);
            OpcUa_Channel_ReleaseStateCallback(pfnCallback, pData);
            return OpcUa_BadUnexpectedError;
        }
        token.eTokenType = OpcUa_Channel_SecurityTokenType_Certificate;
        /* Only the length and the data pointer are copied. The application sees the connection's
           own bytes and has to copy them if it wants to keep them. */
        token.Token.Certificate = *(OpcUa_ByteString*)pEventArgument;
        OpcUa_Mutex_Unlock(hChannel->Mutex);
        /* The callback's status becomes the return value of this function, which is how the
           connection learns whether the certificate was accepted. */
        uResult = OpcUa_Channel_Notify(hChannel, pfnCallback, pData, eOpcUa_Channel_Event_VerifyCertificate, uStatus,
                                       &token);
        break;
    default:
        OpcUa_Mutex_Unlock(hChannel->Mutex);
        OpcUa_Channel_ReleaseStateCallback(pfnCallback, pData);
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_Channel_OnNotify: Underlying connection raised unspecified event!\n");
        break;
    }
    return OpcUa_IsBad(uResult) ? uResult : (uResult & 0xFFFF0000u);
}

/* Fetches the transport's text for its last error. Over HTTP, or before the first connect, there
   is no transport, and the caller gets an empty string with a Good status. */
OpcUa_StatusCode OpcUa_Channel_GetErrorReason(OpcUa_Channel hChannel, OpcUa_String* pReason)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (hChannel == OpcUa_Null || pReason == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* The string is initialized, not cleared, so anything it held before would not be freed: the
       caller should pass one that owns nothing. */
    OpcUa_String_Initialize(pReason);
    /* Held across the call, as a connection is taken out of the channel only under this mutex and
       so can't be deleted while its text is read. */
    OpcUa_Mutex_Lock(hChannel->Mutex);
    if (hChannel->TransportConnection != OpcUa_Null)
    {
        uStatus = OpcUa_TcpConnection_GetErrorReason(hChannel->TransportConnection, pReason);
    }
    OpcUa_Mutex_Unlock(hChannel->Mutex);
    return uStatus;
}

/*============================================================================
 * Requests
 *===========================================================================*/

static OpcUa_Void OpcUa_Channel_InitializeContext(OpcUa_Channel hChannel, OpcUa_MessageContext* pContext)
{
    /* The context only points to the channel's namespace table and the shared type table, so it
       must not outlive the channel. Whoever sets it up clears it after the encoder or decoder has
       been closed. */
    OpcUa_MessageContext_Initialize(pContext);
    pContext->NamespaceUris = &hChannel->NamespaceUris;
    pContext->KnownTypes = &OpcUa_ProxyStub_g_EncodeableTypes;
}

/* Encodes the request into a new output stream of the connection; on
 * failure nothing is left (the stream is aborted). */
static OpcUa_StatusCode OpcUa_Channel_EncodeRequest(OpcUa_Channel hChannel,
                                                    OpcUa_Connection* pConnection,
                                                    OpcUa_Void* pRequest,
                                                    OpcUa_EncodeableType* pRequestType,
                                                    OpcUa_OutputStream** ppStream)
{
    OpcUa_MessageContext context;
    OpcUa_Encoder* hEncoder = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Connection_BeginSendRequest(pConnection, ppStream);

    /* After a successful begin the connection's send mutex is held along with the stream. Every
       path from here on has to end or abort the request, or later senders would block. */
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    OpcUa_Channel_InitializeContext(hChannel, &context);
    /* The channel's encoder acts as a factory: Open yields a separate handle bound to this stream
       and context, and that handle is the one closed below. */
    uStatus = hChannel->Encoder->Open(hChannel->Encoder, *ppStream, &context, &hEncoder);
    if (OpcUa_IsGood(uStatus))
    {
        /* The encoder is closed whether or not the write succeeded; the status of the write
           decides about the stream further down. */
        uStatus = OpcUa_SecureStream_WriteMessage(*ppStream, hEncoder, pRequest, pRequestType);
        OpcUa_Encoder_Close(hChannel->Encoder, &hEncoder);
    }
    OpcUa_MessageContext_Clear(&context);
    /* Aborting discards a partly written message and releases the stream, so the caller has
       nothing to clean up. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Connection_AbortSendRequest(pConnection, uStatus, OpcUa_Null, ppStream);
    }
    return uStatus;
}

/* Encodes and sends the request with the call state as the completion's
 * data, which takes one reference of its own for the connection. A failure
 * leaves nothing behind and never completes the call state. */
static OpcUa_StatusCode OpcUa_Channel_SendRequest(OpcUa_Channel hChannel,
                                                  OpcUa_Connection* pConnection,
                                                  OpcUa_Void* pRequest,
                                                  OpcUa_EncodeableType* pRequestType,
                                                  OpcUa_AsyncCallState* pState)
{
    OpcUa_OutputStream* pStream = OpcUa_Null;
    /* The request is read through a cast, so every request structure has to begin with its request
       header. The header's TimeoutHint becomes the time-out the connection applies to this
       request. */
    OpcUa_UInt32 uTimeout = ((OpcUa_RequestHeader*)pRequest)->TimeoutHint;
    OpcUa_StatusCode uStatus = OpcUa_Channel_EncodeRequest(hChannel, pConnection, pRequest, pRequestType, &pStream);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* The reference is taken before the request is sent, because the response may be handled on
       another thread before the send call returns. The count goes from one to two;
       OpcUa_Channel_ResponseAvailable drops one and the caller the other. */
    OpcUa_AsyncCallState_AddRef(pState);
    uStatus = OpcUa_Connection_EndSendRequest(pConnection, &pStream, uTimeout, OpcUa_Channel_ResponseAvailable,
                                              pState);
    if (OpcUa_IsBad(uStatus))
    {
        /* Deleting takes the address of a pointer, so a second variable is used: the connection's
           reference goes, while pState remains valid for the caller's own. */
        OpcUa_AsyncCallState* pConnectionReference = pState;

        OpcUa_Connection_AbortSendRequest(pConnection, uStatus, OpcUa_Null, &pStream);
        OpcUa_AsyncCallState_Delete(&pConnectionReference);
    }
    return uStatus;
}

/* Sends a request and returns without waiting; OpcUa_Channel_ResponseAvailable calls pfnCallback
   when the request completes. If this function returns a Bad status the callback is not called, so
   the caller handles the failure in one place only. */
OpcUa_StatusCode OpcUa_Channel_BeginInvokeService(OpcUa_Channel hChannel,
                                                  const OpcUa_CharA* szServiceName,
                                                  OpcUa_Void* pRequest,
                                                  OpcUa_EncodeableType* pRequestType,
                                                  OpcUa_Channel_ResponseCallback* pfnCallback,
                                                  OpcUa_Void* pCallbackData)
{
    OpcUa_Connection* pConnection = OpcUa_Null;
    OpcUa_AsyncCallState* pState = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)szServiceName;
    if (hChannel == OpcUa_Null || pRequest == OpcUa_Null || pRequestType == OpcUa_Null || pfnCallback == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(hChannel->Mutex);
    pConnection = hChannel->SecureConnection;
    OpcUa_Mutex_Unlock(hChannel->Mutex);
    /* This is the state before the first connect, and after one whose connections could not be
       created. */
    if (pConnection == OpcUa_Null)
    {
        return OpcUa_BadServerNotConnected;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_Channel_BeginInvokeService: called for %s!\n", pRequestType->TypeName);
    uStatus = OpcUa_AsyncCallState_Create(hChannel, &pState);
    if (OpcUa_IsGood(uStatus))
    {
        /* Set before sending, since the response may arrive before the send returns. A non-null
           Callback is also what makes OpcUa_Channel_ResponseAvailable call the application and not
           signal a waiter. */
        pState->Callback = pfnCallback;
        pState->CallbackData = pCallbackData;
        uStatus = OpcUa_Channel_SendRequest(hChannel, pConnection, pRequest, pRequestType, pState);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_Channel_BeginInvokeService: failed with 0x%08X!\n", uStatus);
    }
    /* The connection holds its own reference until the completion. */
    OpcUa_AsyncCallState_Delete(&pState);
    return OpcUa_IsBad(uStatus) ? uStatus : (uStatus & 0xFFFF0000u);
}

/* Blocking counterpart of OpcUa_Channel_BeginInvokeService. It leaves the Callback of the call
   state unset, which tells OpcUa_Channel_ResponseAvailable to signal it. On success the caller
   takes over the decoded response, together with the type needed to delete it. */
OpcUa_StatusCode OpcUa_Channel_InvokeService(OpcUa_Channel hChannel,
                                             const OpcUa_CharA* szServiceName,
                                             OpcUa_Void* pRequest,
                                             OpcUa_EncodeableType* pRequestType,
                                             OpcUa_Void** ppResponse,
                                             OpcUa_EncodeableType** ppResponseType)
{
    OpcUa_Connection* pConnection = OpcUa_Null;
    OpcUa_AsyncCallState* pState = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)szServiceName;
    if (hChannel == OpcUa_Null || pRequest == OpcUa_Null || pRequestType == OpcUa_Null || ppResponse == OpcUa_Null ||
        ppResponseType == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppResponse = OpcUa_Null;
    *ppResponseType = OpcUa_Null;
    OpcUa_Mutex_Lock(hChannel->Mutex);
    pConnection = hChannel->SecureConnection;
    OpcUa_Mutex_Unlock(hChannel->Mutex);
    if (pConnection == OpcUa_Null)
    {
        return OpcUa_BadServerNotConnected;
    }
    uStatus = OpcUa_AsyncCallState_Create(hChannel, &pState);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Channel_SendRequest(hChannel, pConnection, pRequest, pRequestType, pState);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The connection's watchdog enforces the request's time-out. */
        uStatus = OpcUa_AsyncCallState_WaitForCompletion(pState, 0);
    }
    /* With a Bad status both results stay null. They can also be null with a Good status, when the
       message was empty or of an unknown type, so callers have to test them before use. */
    if (OpcUa_IsGood(uStatus) || OpcUa_IsUncertain(uStatus))
    {
        *ppResponse = pState->Response;
        *ppResponseType = pState->ResponseType;
    }
    OpcUa_AsyncCallState_Delete(&pState);
    return OpcUa_IsBad(uStatus) ? uStatus : (uStatus & 0xFFFF0000u);
}

/* Decodes one message from the stream, with the type found by the decoder and not given by the
   caller. It uses the channel's decoder and namespace table without taking the channel mutex,
   relying on them to outlive the connections that deliver responses. */
OpcUa_StatusCode OpcUa_Channel_DecodeResponse(OpcUa_Channel hChannel,
                                              OpcUa_InputStream* pStream,
                                              OpcUa_EncodeableType** ppResponseType,
                                              OpcUa_Void** ppResponse)
{
    OpcUa_MessageContext context;
    OpcUa_Decoder* hDecoder = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (hChannel == OpcUa_Null || pStream == OpcUa_Null || ppResponseType == OpcUa_Null || ppResponse == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppResponseType = OpcUa_Null;
    *ppResponse = OpcUa_Null;
    OpcUa_Channel_InitializeContext(hChannel, &context);
    /* As with the encoder, the channel's decoder only opens a handle bound to this stream; the
       message is read through that handle. */
    uStatus = hChannel->Decoder->Open(hChannel->Decoder, pStream, &context, &hDecoder);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = hDecoder->ReadMessage(hDecoder, ppResponseType, ppResponse);
        OpcUa_Decoder_Close(hChannel->Decoder, &hDecoder);
    }
    OpcUa_MessageContext_Clear(&context);
    /* A failed read may have left a partly decoded object. It is deleted with the type reported
       for it, and both results are set to null so that the caller can't use or free it again. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_EncodeableObject_Delete(*ppResponseType, ppResponse);
        *ppResponseType = OpcUa_Null;
        *ppResponse = OpcUa_Null;
    }
    return uStatus;
}

/* Completion handler given to the connection by OpcUa_Channel_SendRequest. It decodes the
   response, hands it to the waiter or to the application's callback, and at the end drops the
   reference that was taken for the connection. It must therefore run just once for each request
   sent. */
OpcUa_StatusCode OpcUa_Channel_ResponseAvailable(OpcUa_Connection* pConnection,
                                                 OpcUa_Void* pCallbackData,
                                                 OpcUa_StatusCode uStatus,
                                                 OpcUa_InputStream** ppInputStream)
{
    OpcUa_AsyncCallState* pState = (OpcUa_AsyncCallState*)pCallbackData;
    OpcUa_EncodeableType* pType = OpcUa_Null;
    OpcUa_Void* pResponse = OpcUa_Null;

    if (pConnection == OpcUa_Null || pState == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* This mutex belongs to the one call state, not to the channel. It is held through the
       decoding and the signal or callback, so an application's callback runs with it held. */
    OpcUa_Mutex_Lock(pState->WaitMutex);
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_ResponseAvailable: Operation Status 0x%X (async state %p)\n",
                uStatus, (OpcUa_Void*)pState);
    /* An Uncertain status is not Good either: the stream is not read in that case, and type and
       response are handed over as null. */
    if (OpcUa_IsNotGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_Channel_ResponseAvailable: Request failed! (0x%08X)\n", uStatus);
    }
    else if (ppInputStream != OpcUa_Null && *ppInputStream != OpcUa_Null)
    {
        /* The status of the decoding replaces that of the transport, so a response that arrived
           but can't be read is reported as a failure. */
        uStatus = OpcUa_Channel_DecodeResponse(pState->Channel, *ppInputStream, &pType, &pResponse);
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_Channel_ResponseAvailable: Decoding failed! (0x%08X)\n",
                        uStatus);
        }
        else if (pType != OpcUa_Null)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_Channel_ResponseAvailable: %s\n", pType->TypeName);
        }
        else
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_Channel_ResponseAvailable: Empty or unknown response! (0x%08X)\n",
                        uStatus);
        }
    }
    else
    {
        /* A completion without a response has nothing to hand over. */
        uStatus = OpcUa_BadUnknownResponse;
    }
    /* No callback means that OpcUa_Channel_InvokeService is waiting on this call state. */
    if (pState->Callback == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_ResponseAvailable: Signalling Response!\n");
        if (OpcUa_IsBad(OpcUa_AsyncCallState_Complete(pState, pResponse, pType, uStatus)))
        {
            /* The waiter had given up: nobody takes the response. */
            OpcUa_EncodeableObject_Delete(pType, &pResponse);
        }
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_ResponseAvailable: Signalling Response Done!\n");
        OpcUa_Mutex_Unlock(pState->WaitMutex);
    }
    else
    {
        pState->Status = uStatus;
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_ResponseAvailable: Calling Application Callback!\n");
        /* The response is not deleted after the call, so the application takes it over and has to
           free it. The callback is also called for failures, with a null response and the Bad
           status. */
        pState->Callback(pState->Channel, pResponse, pType, pState->CallbackData, uStatus);
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_Channel_ResponseAvailable: Calling Application Callback Done!\n");
        /* Unlocked before the reference is dropped below, because that may free the call state and
           its mutex with it. */
        OpcUa_Mutex_Unlock(pState->WaitMutex);
    }
    /* The connection's reference. */
    OpcUa_AsyncCallState_Delete(&pState);
    /* Good even for a failed request, as the failure has already been delivered through the status
       given to the waiter or callback. */
    return OpcUa_Good;
}

/* Sends a message that is already encoded. No call state is involved: pfnCallback goes straight to
   the connection and receives the raw response stream, which OpcUa_Channel_DecodeResponse can
   decode. The channel mutex is held from start to end here, so the connection can't be taken out
   of the channel and deleted during the send. */
OpcUa_StatusCode OpcUa_Channel_BeginSendEncodedRequest(OpcUa_Channel hChannel,
                                                       OpcUa_ByteString* pEncodedRequest,
                                                       OpcUa_UInt32 uTimeout,
                                                       OpcUa_Connection_PfnOnResponse* pfnCallback,
                                                       OpcUa_Void* pCallbackData)
{
    OpcUa_OutputStream* pStream = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* A positive length without data is refused, while an empty byte string is allowed and sends
       nothing from it. */
    if (hChannel == OpcUa_Null || pEncodedRequest == OpcUa_Null || pfnCallback == OpcUa_Null ||
        (pEncodedRequest->Length > 0 && pEncodedRequest->Data == OpcUa_Null))
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(hChannel->Mutex);
    if (hChannel->SecureConnection == OpcUa_Null)
    {
        OpcUa_Mutex_Unlock(hChannel->Mutex);
        return OpcUa_BadServerNotConnected;
    }
    uStatus = OpcUa_Connection_BeginSendRequest(hChannel->SecureConnection, &pStream);
    /* Only a positive length is written. The test also protects the cast: a null byte string of
       length -1 would turn into 4294967295 bytes. */
    if (OpcUa_IsGood(uStatus) && pEncodedRequest->Length > 0)
    {
        uStatus = OpcUa_Stream_Write(pStream, pEncodedRequest->Data, (OpcUa_UInt32)pEncodedRequest->Length);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Connection_EndSendRequest(hChannel->SecureConnection, &pStream, uTimeout, pfnCallback,
                                                  pCallbackData);
    }
    /* A stream still set here was not consumed by the send, either because the write failed or
       because ending the request did. The status is kept and returned after the abort. */
    if (pStream != OpcUa_Null)
    {
        /* The connection's send mutex goes with its stream. */
        OpcUa_Connection_AbortSendRequest(hChannel->SecureConnection, uStatus, OpcUa_Null, &pStream);
    }
    OpcUa_Mutex_Unlock(hChannel->Mutex);
    return OpcUa_IsBad(uStatus) ? uStatus : (uStatus & 0xFFFF0000u);
}
