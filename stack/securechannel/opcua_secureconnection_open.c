/* The OpenSecureChannel exchange of the secure connection: the Issue
 * request when the transport is up, Renew requests from the renew timer,
 * and the processing of the server's answer into an open or renewed
 * secure channel. */
#include <string.h>

#include "opcua_core.h"
#include "opcua_crypto.h"
#include "opcua_encodeableobject.h"
#include "opcua_secureconnection_internal.h"
#include "opcua_secureconversation.h"
#include "opcua_securestream.h"
#include "opcua_tcpsecurechannel.h"
#include "opcua_trace.h"

/* The asymmetric security mode of an OpenSecureChannel chunk. */
#define OPCUA_SECURECONNECTION_ASYMMETRIC_NONE 1
/* Covers Sign as well as SignAndEncrypt: the exchange itself distinguishes just secured and not
   secured, while the mode of later messages travels in the request's SecurityMode field. */
#define OPCUA_SECURECONNECTION_ASYMMETRIC_SECURED 3

/* Takes the address of the caller's pointer and sets it to null, so a second call on the same
   variable does nothing. BeginOpenSecureChannel relies on this null check after the pending
   request has taken the object over. */
static OpcUa_Void OpcUa_SecureConnection_FreeOpenRequest(OpcUa_OpenSecureChannelRequest** ppRequest)
{
    if (*ppRequest != OpcUa_Null)
    {
        OpcUa_OpenSecureChannelRequest_Clear(*ppRequest);
        OpcUa_Memory_Free(*ppRequest);
        *ppRequest = OpcUa_Null;
    }
}

/* The context borrows the record's namespace table and known types by plain assignment. The record
   must therefore outlive the context, which the callers clear again before they return. */
static OpcUa_Void OpcUa_SecureConnection_InitializeContext(OpcUa_SecureConnection* pRecord,
                                                           OpcUa_MessageContext* pContext)
{
    OpcUa_MessageContext_Initialize(pContext);
    pContext->NamespaceUris = pRecord->NamespaceUris;
    pContext->KnownTypes = pRecord->KnownTypes;
}

/* A byte string the provider fills after telling its length; an empty
 * answer is Bad. */
static OpcUa_StatusCode OpcUa_SecureConnection_GetThumbprint(OpcUa_SecureConnection* pRecord,
                                                             OpcUa_ByteString* pThumbprint)
{
    /* This first call asks for the length alone, so the caller must pass an initialized byte
       string with no Data. If it reports 20, then 20 bytes are allocated below and the second call
       fills them. */
    OpcUa_StatusCode uStatus = OpcUa_Crypto_GetCertificateThumbprint(pRecord->CryptoProvider,
                                                                     pRecord->ServerCertificate, pThumbprint);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    if (pThumbprint->Length < 1)
    {
        return OpcUa_Bad;
    }
    /* The buffer belongs to the caller from here on, also when the second call fails;
       BeginOpenSecureChannel clears the thumbprint on its common way out. */
    pThumbprint->Data = (OpcUa_Byte*)OpcUa_Memory_Alloc((OpcUa_Size)pThumbprint->Length);
    if (pThumbprint->Data == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    return OpcUa_Crypto_GetCertificateThumbprint(pRecord->CryptoProvider, pRecord->ServerCertificate, pThumbprint);
}

/* None: one byte 0; Sign and SignAndEncrypt: a random key of the policy's
 * symmetric key length. */
static OpcUa_StatusCode OpcUa_SecureConnection_MakeNonce(OpcUa_SecureConnection* pRecord, OpcUa_ByteString* pNonce)
{
    /* Holds the generated bytes until they are handed to the nonce; on a failure it is cleared
       here and the nonce stays as the caller initialized it. */
    OpcUa_Key key;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* The mode is checked before anything is generated, so an unknown value ends as
       BadInvalidArgument without touching the nonce. */
    switch (pRecord->MessageSecurityMode)
    {
    case OpcUa_SecureChannel_SecurityMode_None:
        pNonce->Data = (OpcUa_Byte*)OpcUa_Memory_Alloc(1);
        if (pNonce->Data == OpcUa_Null)
        {
            return OpcUa_BadOutOfMemory;
        }
        pNonce->Data[0] = 0;
        pNonce->Length = 1;
        return OpcUa_Good;
    case OpcUa_SecureChannel_SecurityMode_Sign:
    case OpcUa_SecureChannel_SecurityMode_SignAndEncrypt:
        break;
    default:
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Key_Initialize(&key);
    /* Key generation takes two passes: with no Data this one reports the length, and after the
       allocation the second one writes the key. A length below 1 is turned into Bad, so no empty
       nonce goes into the key derivation. */
    uStatus = OpcUa_Crypto_GenerateKey(pRecord->CryptoProvider, -1, &key);
    if (OpcUa_IsGood(uStatus) && key.Key.Length < 1)
    {
        uStatus = OpcUa_Bad;
    }
    if (OpcUa_IsGood(uStatus))
    {
        key.Key.Data = (OpcUa_Byte*)OpcUa_Memory_Alloc((OpcUa_Size)key.Key.Length);
        uStatus = key.Key.Data != OpcUa_Null ? OpcUa_Good : OpcUa_BadOutOfMemory;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Crypto_GenerateKey(pRecord->CryptoProvider, -1, &key);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Key_Clear(&key);
        return uStatus;
    }
    *pNonce = key.Key;
    /* The assignment above copied the structure, not the bytes, so the buffer now belongs to the
       nonce. Clearing the key on this path would free memory the request still uses. */
    return OpcUa_Good;
}

/* A new secure channel for the Issue request. Send mutex held. */
static OpcUa_StatusCode OpcUa_SecureConnection_CreateChannel(OpcUa_SecureConnection* pRecord)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    /* The new channel is created before the old one is touched, so a failure here leaves the
       record with the channel it had. */
    OpcUa_StatusCode uStatus = OpcUa_TcpSecureChannel_Create(&pChannel);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* The server assigns the channel id; the real one arrives with the security token and is set
       when InstallToken opens the channel. */
    pChannel->SecureChannelId = 0;
    pChannel->SecurityMode = pRecord->MessageSecurityMode;
    pChannel->TransportConnection = pRecord->Interface;
    /* The network thread may read SecureChannel while it holds the receive mutex, so deleting the
       old channel and storing the new one happen under it. The caller already holds the send
       mutex, which keeps the lock order. */
    OpcUa_Mutex_Lock(pRecord->ReceiveMutex);
    OpcUa_TcpSecureChannel_Delete(&pRecord->SecureChannel);
    pRecord->SecureChannel = pChannel;
    OpcUa_Mutex_Unlock(pRecord->ReceiveMutex);
    return OpcUa_Good;
}

static OpcUa_StatusCode OpcUa_SecureConnection_BeginSendOpenSecureChannelRequest(OpcUa_SecureConnection* pRecord,
                                                                                 const OpcUa_ByteString* pThumbprint,
                                                                                 OpcUa_OutputStream** ppStream)
{
    OpcUa_OutputStream* pTransportStream = OpcUa_Null;
    /* Any mode other than None secures this exchange with the certificates of both sides. With
       None the certificates, the private key and the thumbprint are all passed as null. */
    OpcUa_Boolean bSecured = pRecord->MessageSecurityMode != OpcUa_SecureChannel_SecurityMode_None;
    OpcUa_StatusCode uStatus = OpcUa_Connection_BeginSendRequest(pRecord->TransportConnection, &pTransportStream);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* The request id is used up even when the creation fails, so a later request does not get the
       same one. The increment needs the send mutex, which the caller holds. */
    uStatus = OpcUa_SecureStream_CreateOpenSecureChannelOutput(
        pTransportStream, pRecord->SecureChannel, pRecord->NextRequestId++, pRecord->SecurityPolicyUri,
        bSecured ? OPCUA_SECURECONNECTION_ASYMMETRIC_SECURED : OPCUA_SECURECONNECTION_ASYMMETRIC_NONE,
        pRecord->CryptoProvider, bSecured ? pRecord->ClientOwnCertificate : OpcUa_Null,
        bSecured ? pRecord->ClientCertificate : OpcUa_Null, bSecured ? pRecord->ClientPrivateKey : OpcUa_Null,
        bSecured ? pRecord->ServerCertificate : OpcUa_Null, bSecured ? pThumbprint : OpcUa_Null, ppStream);
    if (OpcUa_IsBad(uStatus))
    {
        /* No secure stream exists to own the transport stream at this point, so it is deleted
           here. After a success it is reached as InnerStream of the secure stream. */
        OpcUa_Stream_Delete(&pTransportStream);
    }
    return uStatus;
}

/* Registers the request and sends its last chunk. On a failure after the
 * request was registered and already completed, the request belongs to
 * that completion and Good is returned. The stream is gone afterwards. */
static OpcUa_StatusCode OpcUa_SecureConnection_EndSendOpenSecureChannelRequest(
    OpcUa_SecureConnection* pRecord,
    OpcUa_OutputStream** ppStream,
    OpcUa_OpenSecureChannelRequest* pRequest,
    OpcUa_UInt32 uTimeout)
{
    /* The secure stream behind the output stream carries the request id given at its creation; the
       pending entry is registered under that id, and the server's answer is matched by it. */
    OpcUa_SecureStream* pSecureStream = (OpcUa_SecureStream*)(*ppStream)->Handle;
    OpcUa_SecureRequest* pPending = OpcUa_Null;
    /* Registration comes before the last chunk goes out. An answer whose id is not in the pending
       list is refused with BadUnknownResponse, so the entry must be there before the server can
       reply. The request becomes the callback data of the entry. */
    OpcUa_StatusCode uStatus = OpcUa_SecureConnection_AddPendingRequest(
        pRecord, pSecureStream->RequestId, uTimeout, OpcUa_SecureRequestType_OpenSecureChannel,
        OpcUa_SecureConnection_OnOpenSecureChannelResponse, pRequest, &pPending);

    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureConnection_SendStream(pRecord, ppStream, uTimeout, pPending);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* On failure the streams are still the caller's, so the transport gets its inner stream
           back with the reason before the secure stream around it is deleted below. */
        OpcUa_Connection_AbortSendRequest(pRecord->TransportConnection, uStatus, OpcUa_Null,
                                          &pSecureStream->InnerStream);
        if (pPending != OpcUa_Null)
        {
            OpcUa_SecureRequest* pRemoved = OpcUa_Null;

            OpcUa_SecureConnection_RemoveSecureRequestById(pRecord->Interface, pPending->RequestId, &pRemoved);
            if (pRemoved == OpcUa_Null)
            {
                /* Someone else has unlinked the entry and with it owns the request. Reporting Good
                   makes BeginOpenSecureChannel drop its pointer; a Bad status would make it free
                   the request a second time. */
                uStatus = OpcUa_Good;
            }
            /* Frees just the list entry. The OpenSecureChannel request it pointed to goes back to
               the caller, which frees it on the Bad status. */
            OpcUa_Memory_Free(pRemoved);
        }
    }
    OpcUa_Stream_Delete(ppStream);
    return uStatus;
}

/* The send mutex is held from the state check until the last chunk is out, so no other sender gets
   between the chunks or changes the state meanwhile. All failures run to one common cleanup at the
   end, which works because each later step is skipped once the status is Bad. */
OpcUa_StatusCode OpcUa_SecureConnection_BeginOpenSecureChannel(OpcUa_SecureConnection* pRecord, OpcUa_Int32 eRequestType)
{
    OpcUa_OpenSecureChannelRequest* pRequest = OpcUa_Null;
    OpcUa_MessageContext context;
    OpcUa_ByteString thumbprint;
    OpcUa_OutputStream* pStream = OpcUa_Null;
    OpcUa_Encoder* hEncoder = OpcUa_Null;
    OpcUa_UInt32 uTimeout = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null ||
        (eRequestType != OpcUa_SecureConnection_Issue && eRequestType != OpcUa_SecureConnection_Renew))
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Lives on the heap because it must survive this call: when the answer arrives, InstallToken
       needs its ClientNonce and SecurityMode to derive the keys. */
    pRequest = (OpcUa_OpenSecureChannelRequest*)OpcUa_Memory_Alloc(sizeof(OpcUa_OpenSecureChannelRequest));
    if (pRequest == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    OpcUa_OpenSecureChannelRequest_Initialize(pRequest);
    OpcUa_ByteString_Initialize(&thumbprint);
    OpcUa_SecureConnection_InitializeContext(pRecord, &context);

    OpcUa_Mutex_Lock(pRecord->SendMutex);
    if (eRequestType == OpcUa_SecureConnection_Issue)
    {
        /* An Issue is accepted just once per connect: the state moves from Connecting to Opening
           below, so a second Issue fails here with BadInvalidState. */
        if (pRecord->State != OpcUa_SecureConnectionState_Connecting)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "BeginOpenSecureChannel: Invalid State!\n");
            uStatus = OpcUa_BadInvalidState;
        }
        else
        {
            /* The send mutex is held already; a change of state needs the receive mutex too.
               Opening must be set before the request goes out, because the answer is accepted in
               Opening or Connected and in no other state. */
            OpcUa_Mutex_Lock(pRecord->ReceiveMutex);
            pRecord->State = OpcUa_SecureConnectionState_Opening;
            OpcUa_Mutex_Unlock(pRecord->ReceiveMutex);
            uStatus = OpcUa_SecureConnection_CreateChannel(pRecord);
        }
    }
    else if (pRecord->State != OpcUa_SecureConnectionState_Connected)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "BeginOpenSecureChannel: Invalid State!\n");
        uStatus = OpcUa_BadInvalidState;
    }
    else
    {
        /* A Renew may wait for half the lifetime asked for: with 3600000 ms it times out after
           1800000 ms. An Issue keeps the 0 set above. */
        uTimeout = pRecord->RequestedLifetime / 2;
    }
    if (OpcUa_IsGood(uStatus) && pRecord->MessageSecurityMode != OpcUa_SecureChannel_SecurityMode_None)
    {
        uStatus = OpcUa_SecureConnection_GetThumbprint(pRecord, &thumbprint);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureConnection_BeginSendOpenSecureChannelRequest(pRecord, &thumbprint, &pStream);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* The nonce is stored in the request itself, so the very bytes sent to the server are the
           ones used again for the key derivation when the answer comes. */
        uStatus = OpcUa_SecureConnection_MakeNonce(pRecord, &pRequest->ClientNonce);
    }
    if (OpcUa_IsGood(uStatus))
    {
        pRequest->RequestHeader.Timestamp = OpcUa_DateTime_UtcNow();
        pRequest->ClientProtocolVersion = 0;
        pRequest->RequestType = eRequestType;
        pRequest->SecurityMode = (OpcUa_Int32)pRecord->MessageSecurityMode;
        pRequest->RequestedLifetime = pRecord->RequestedLifetime;
        /* The encoder writes straight into the secure stream, so the stream has to exist before
           the message is encoded. */
        uStatus = pRecord->Encoder->Open(pRecord->Encoder, pStream, &context, &hEncoder);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = hEncoder->WriteMessage(hEncoder, pRequest, &OpcUa_OpenSecureChannelRequest_EncodeableType);
    }
    /* Closed whether or not the message could be written, and before the stream's last chunk is
       sent. */
    if (hEncoder != OpcUa_Null)
    {
        OpcUa_Encoder_Close(pRecord->Encoder, &hEncoder);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureConnection_EndSendOpenSecureChannelRequest(pRecord, &pStream, pRequest, uTimeout);
        if (OpcUa_IsGood(uStatus))
        {
            /* The pending request owns it now. */
            pRequest = OpcUa_Null;
        }
    }
    OpcUa_Mutex_Unlock(pRecord->SendMutex);
    OpcUa_Stream_Delete(&pStream);
    OpcUa_ByteString_Clear(&thumbprint);
    OpcUa_MessageContext_Clear(&context);
    /* Does nothing after a successful send, since the pointer was set to null when the pending
       request took the object; after a failure it frees the request together with its nonce. */
    OpcUa_SecureConnection_FreeOpenRequest(&pRequest);
    return uStatus;
}

/* An answered request does not come through here, since ProcessOpenSecureChannelResponse unlinks
   and frees it itself. This callback serves a request that ends without its answer, for example by
   timeout or cancellation, which is why the stream argument is ignored. */
OpcUa_StatusCode OpcUa_SecureConnection_OnOpenSecureChannelResponse(OpcUa_Connection* pConnection,
                                                                    OpcUa_Void* pCallbackData,
                                                                    OpcUa_StatusCode uStatus,
                                                                    OpcUa_InputStream** ppInputStream)
{
    OpcUa_OpenSecureChannelRequest* pRequest = (OpcUa_OpenSecureChannelRequest*)pCallbackData;
    /* Null when the connection is no longer live. The request is freed all the same, but nobody is
       told and no flag is touched. */
    OpcUa_SecureConnection* pRecord = OpcUa_SecureConnection_Record(pConnection);

    (void)ppInputStream;
    if (pRequest == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* A Renew that got no answer in time is reported, and the next tick of
     * the renew timer tries again: the token must not run out unnoticed. */
    if (pRecord != OpcUa_Null && pRequest->RequestType == OpcUa_SecureConnection_Renew &&
        OpcUa_IsEqual(uStatus, OpcUa_BadTimeout))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_SecureConnection_OnOpenSecureChannelResponse: Renew request timed out! 0x%08X\n", uStatus);
        /* Taking both mutexes is possible because a request is completed with none of them held.
           They are released again before the owner is called, as its callback may start new
           requests. */
        OpcUa_Mutex_Lock(pRecord->SendMutex);
        OpcUa_Mutex_Lock(pRecord->ReceiveMutex);
        /* While this flag is set the renew timer's ticks start nothing, so leaving it set after a
           timeout would end all further renewals. */
        pRecord->RenewUnderWay = OpcUa_False;
        OpcUa_Mutex_Unlock(pRecord->ReceiveMutex);
        OpcUa_Mutex_Unlock(pRecord->SendMutex);
        OpcUa_SecureConnection_NotifyOwner(pRecord, OpcUa_ConnectionEvent_Connect, uStatus);
    }
    /* Runs for every status, not just the timeout, because the callback is the last holder of the
       request. */
    OpcUa_SecureConnection_FreeOpenRequest(&pRequest);
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureConnection_ReadResponse(OpcUa_SecureConnection* pRecord,
                                                     OpcUa_InputStream* pStream,
                                                     OpcUa_OpenSecureChannelResponse** ppResponse,
                                                     OpcUa_Boolean* pbFault)
{
    OpcUa_MessageContext context;
    OpcUa_Decoder* hDecoder = OpcUa_Null;
    /* Goes into ReadMessage as the expected type and comes back as the type found, which is why it
       is checked again below before the message is cast. */
    OpcUa_EncodeableType* pType = &OpcUa_OpenSecureChannelResponse_EncodeableType;
    OpcUa_Void* pMessage = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRecord == OpcUa_Null || pStream == OpcUa_Null || ppResponse == OpcUa_Null || pbFault == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppResponse = OpcUa_Null;
    *pbFault = OpcUa_False;
    /* The chunk has been read once while it was appended and verified, so the stream is set back
       to its start before decoding. */
    OpcUa_SecureStream_Rewind(pStream);
    OpcUa_SecureConnection_InitializeContext(pRecord, &context);
    uStatus = pRecord->Decoder->Open(pRecord->Decoder, pStream, &context, &hDecoder);
    if (OpcUa_IsGood(uStatus))
    {
        /* The decoder is closed right after the read, so the checks below work on the decoded
           message alone and need to release nothing but that. */
        uStatus = hDecoder->ReadMessage(hDecoder, &pType, &pMessage);
        OpcUa_Decoder_Close(pRecord->Decoder, &hDecoder);
    }
    OpcUa_MessageContext_Clear(&context);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    if (pMessage == OpcUa_Null || pType == OpcUa_Null)
    {
        return OpcUa_BadUnexpectedError;
    }
    /* A type id identifies a type just within its namespace, so the namespace is compared too;
       null stands for the OPC UA namespace itself. */
    if (pType->TypeId == OpcUa_ServiceFault_EncodeableType.TypeId && pType->NamespaceUri == OpcUa_Null)
    {
        OpcUa_ServiceFault* pFault = (OpcUa_ServiceFault*)pMessage;

        *pbFault = OpcUa_True;
        uStatus = pFault->ResponseHeader.ServiceResult;
        /* Uncertain results count as well as Good ones: a fault never leaves this method as a
           success, so the caller cannot go on to use a response that is not there. */
        if (!OpcUa_IsBad(uStatus))
        {
            uStatus = OpcUa_BadUnexpectedError;
        }
        OpcUa_ServiceFault_Clear(pFault);
        OpcUa_Memory_Free(pFault);
        return uStatus;
    }
    if (pType->TypeId != OpcUa_OpenSecureChannelResponse_EncodeableType.TypeId || pType->NamespaceUri != OpcUa_Null)
    {
        /* The message is of some other type, so it is deleted through its own type description
           rather than with the clear function of the response. */
        OpcUa_EncodeableObject_Delete(pType, &pMessage);
        return OpcUa_BadUnknownResponse;
    }
    *ppResponse = (OpcUa_OpenSecureChannelResponse*)pMessage;
    return OpcUa_Good;
}

/* What the asymmetric header of an answer holds, and what the checks of it
 * leave: the sender certificate taken over (or null) and the security the
 * answer claims. */
typedef struct _OpcUa_SecureConnection_OpenAnswer
{
    /* The id from the chunk header. InstallToken compares it with the id of the open channel to
       tell a renewal from a first open. */
    OpcUa_UInt32 ChannelId;
    OpcUa_String PolicyUri;
    OpcUa_ByteString SenderCertificate;
    OpcUa_ByteString ReceiverThumbprint;
    OpcUa_ByteString* SenderChain; /* split, into SenderCertificate's bytes */
    OpcUa_UInt32 SenderChainCount;
    /* Set once the sender certificate has matched the configured server certificate byte for byte.
       While it is false, the certificate in the header counts as absent. */
    OpcUa_Boolean SenderTaken;
    /* One of the two asymmetric values above, worked out from what the header really contains and
       not from the configured mode. */
    OpcUa_Int32 Security;
    OpcUa_Stream* Message;
    /* Set by ReadResponse on success and owned by this structure until it is cleared. */
    OpcUa_OpenSecureChannelResponse* Response;
    /* The request this answer belongs to, already taken off the list. Null means that no request
       was matched, and the failure handling at the end of the processing depends on that
       difference. */
    OpcUa_SecureRequest* Pending;
} OpcUa_SecureConnection_OpenAnswer;

/* Works after any step of the processing, because the structure starts out zeroed and each part is
   released just as far as it was filled. */
static OpcUa_Void OpcUa_SecureConnection_OpenAnswer_Clear(OpcUa_SecureConnection_OpenAnswer* pAnswer)
{
    OpcUa_String_Clear(&pAnswer->PolicyUri);
    OpcUa_ByteString_Clear(&pAnswer->SenderCertificate);
    OpcUa_ByteString_Clear(&pAnswer->ReceiverThumbprint);
    /* Frees the array alone. Its entries point into the bytes of SenderCertificate, which were
       released above, so they must not be cleared one by one. */
    OpcUa_Memory_Free(pAnswer->SenderChain);
    pAnswer->SenderChain = OpcUa_Null;
    OpcUa_Stream_Delete(&pAnswer->Message);
    if (pAnswer->Response != OpcUa_Null)
    {
        OpcUa_OpenSecureChannelResponse_Clear(pAnswer->Response);
        OpcUa_Memory_Free(pAnswer->Response);
        pAnswer->Response = OpcUa_Null;
    }
    /* A matched request was unlinked and its callback will not run, so both the entry and the
       OpenSecureChannel request behind it are freed here, on success as on failure. */
    if (pAnswer->Pending != OpcUa_Null)
    {
        OpcUa_OpenSecureChannelRequest* pRequest = (OpcUa_OpenSecureChannelRequest*)pAnswer->Pending->CallbackData;

        OpcUa_SecureConnection_FreeOpenRequest(&pRequest);
        OpcUa_Memory_Free(pAnswer->Pending);
        pAnswer->Pending = OpcUa_Null;
    }
}

/* Steps 2 to 6: the header, the server certificate and the security of the
 * answer against what was asked for. */
static OpcUa_StatusCode OpcUa_SecureConnection_CheckAnswerHeader(OpcUa_SecureConnection* pRecord,
                                                                 OpcUa_InputStream* pChunk,
                                                                 OpcUa_SecureConnection_OpenAnswer* pAnswer)
{
    OpcUa_Boolean bSecured = pRecord->MessageSecurityMode != OpcUa_SecureChannel_SecurityMode_None;
    OpcUa_Boolean bHasSender = OpcUa_False;
    OpcUa_Boolean bHasThumbprint = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_SecureStream_DecodeAsymmetricSecurityHeader(
        pChunk, &pAnswer->ChannelId, &pAnswer->PolicyUri, &pAnswer->SenderCertificate, &pAnswer->ReceiverThumbprint);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Without a secured mode or a configured server certificate there is nothing to compare with,
       and SenderTaken stays false. */
    if (bSecured && pRecord->ServerCertificate != OpcUa_Null && pRecord->ServerCertificate->Length >= 1)
    {
        const OpcUa_ByteString* pFirst = &pAnswer->SenderCertificate;

        /* A PKI that cannot split takes the certificate as it came. */
        uStatus = pRecord->PkiProvider != OpcUa_Null
                      ? OpcUa_PKIProvider_SplitCertificateChain(pRecord->PkiProvider, &pAnswer->SenderCertificate,
                                                                &pAnswer->SenderChainCount, &pAnswer->SenderChain)
                      : OpcUa_BadNotSupported;
        if (OpcUa_IsGood(uStatus) && pAnswer->SenderChainCount > 0 && pAnswer->SenderChain != OpcUa_Null)
        {
            /* A sender may supply a whole chain with its own certificate first, so the first entry
               is compared, not the complete byte string. */
            pFirst = &pAnswer->SenderChain[0];
        }
        else if (OpcUa_IsBad(uStatus) && !OpcUa_IsEqual(uStatus, OpcUa_BadNotSupported))
        {
            return OpcUa_BadCertificateInvalid;
        }
        /* The lengths are compared first, so memcmp does not read past the shorter certificate. */
        if (pFirst->Length != pRecord->ServerCertificate->Length ||
            memcmp(pFirst->Data, pRecord->ServerCertificate->Data, (OpcUa_Size)pFirst->Length) != 0)
        {
            return OpcUa_BadCertificateInvalid;
        }
        pAnswer->SenderTaken = OpcUa_True;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "ProcessOpenSecureChannelResponse: SID %u, SURI \"%*.*s\"\n", pAnswer->ChannelId,
                (int)OpcUa_String_StrSize(&pAnswer->PolicyUri), (int)OpcUa_String_StrSize(&pAnswer->PolicyUri),
                OpcUa_String_GetRawString(&pAnswer->PolicyUri) != OpcUa_Null
                    ? OpcUa_String_GetRawString(&pAnswer->PolicyUri)
                    : "");
    /* Both parts present gives secured, neither gives none, and just one of them is refused. In
       mode None SenderTaken stays false, so a thumbprint in the header is enough to fail the
       answer. */
    bHasSender = pAnswer->SenderTaken && pAnswer->SenderCertificate.Length > 0;
    bHasThumbprint = pAnswer->ReceiverThumbprint.Length > 0;
    if (bHasSender && bHasThumbprint)
    {
        pAnswer->Security = OPCUA_SECURECONNECTION_ASYMMETRIC_SECURED;
    }
    else if (!bHasSender && !bHasThumbprint)
    {
        pAnswer->Security = OPCUA_SECURECONNECTION_ASYMMETRIC_NONE;
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                    "ProcessOpenSecureChannelResponse: Invalid sender and/or receiver certificates specified!\n");
        return OpcUa_BadCertificateInvalid;
    }
    /* An answer without certificate and thumbprint passes the checks above as unsecured; here it
       is refused if the connection asked for Sign or SignAndEncrypt. */
    if (bSecured && pAnswer->Security != OPCUA_SECURECONNECTION_ASYMMETRIC_SECURED)
    {
        return OpcUa_BadSecurityChecksFailed;
    }
    /* Returns a plain Good because uStatus may still hold BadNotSupported from a PKI that cannot
       split chains, which is no failure here. */
    return OpcUa_Good;
}

/* Step 7 and 8: the one chunk of the answer, opened and verified. */
static OpcUa_StatusCode OpcUa_SecureConnection_OpenAnswerChunk(OpcUa_SecureConnection* pRecord,
                                                               OpcUa_InputStream** ppChunk,
                                                               OpcUa_Boolean bFinal,
                                                               OpcUa_SecureConnection_OpenAnswer* pAnswer)
{
    OpcUa_Stream* pPending = OpcUa_Null;
    OpcUa_SecureStream* pSecureMessage = OpcUa_Null;
    OpcUa_Boolean bSecured = pAnswer->Security == OPCUA_SECURECONNECTION_ASYMMETRIC_SECURED;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* The answer must fit in one chunk. A stream still pending on the channel means an earlier
       chunk of something unfinished, and it is unhooked from the channel before it is deleted so
       that the channel keeps no dangling pointer. */
    OpcUa_SecureChannel_GetPendingInputStream(pRecord->SecureChannel, &pPending);
    if (pPending != OpcUa_Null)
    {
        OpcUa_SecureChannel_SetPendingInputStream(pRecord->SecureChannel, OpcUa_Null);
        OpcUa_Stream_Delete(&pPending);
        return OpcUa_BadNotSupported;
    }
    /* The keys are chosen by the security the answer claims, which CheckAnswerHeader has already
       held against the configured mode. */
    uStatus = OpcUa_SecureStream_CreateOpenSecureChannelInput(
        pRecord->CryptoProvider, pAnswer->Security, bSecured ? pRecord->ClientOwnCertificate : OpcUa_Null,
        bSecured ? pRecord->ClientPrivateKey : OpcUa_Null, bSecured ? &pAnswer->SenderCertificate : OpcUa_Null,
        bSecured ? &pAnswer->ReceiverThumbprint : OpcUa_Null, pRecord->MaxResponseChunks, &pAnswer->Message);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    pSecureMessage = (OpcUa_SecureStream*)pAnswer->Message->Handle;
    /* The chunk is opened with the client's private key and verified with the sender's public key,
       so the request id and the message may be used just after this has succeeded. */
    uStatus = OpcUa_SecureStream_AppendInput(ppChunk, pAnswer->Message, pRecord->SecureChannel,
                                             pSecureMessage->SenderPublicKey, pRecord->ClientPrivateKey, OpcUa_Null,
                                             pRecord->CryptoProvider);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    pSecureMessage->SecureChannelId = pAnswer->ChannelId;
    pSecureMessage->MessageType = OpcUa_SecureStream_MessageType_OpenSecureChannel;
    /* A chunk that is not the final one fails the exchange. The request has not been matched yet
       at this point, so FailOpen has to find it by its type. */
    return bFinal ? OpcUa_Good : OpcUa_BadNotSupported;
}

/* Steps 11 and 12: the key sets of the new token go to the channel, which
 * opens or renews with them. Both mutexes held. */
static OpcUa_StatusCode OpcUa_SecureConnection_InstallToken(OpcUa_SecureConnection* pRecord,
                                                            const OpcUa_OpenSecureChannelRequest* pRequest,
                                                            OpcUa_SecureConnection_OpenAnswer* pAnswer,
                                                            OpcUa_Boolean* pbRenewed)
{
    OpcUa_SecureChannel* pChannel = pRecord->SecureChannel;
    const OpcUa_ChannelSecurityToken* pToken = &pAnswer->Response->SecurityToken;
    OpcUa_SecurityKeyset* pClientKeyset = OpcUa_Null;
    OpcUa_SecurityKeyset* pServerKeyset = OpcUa_Null;
    OpcUa_CryptoProvider* pProvider = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* The channel takes a provider of its own over. */
    pProvider = (OpcUa_CryptoProvider*)OpcUa_Memory_Alloc(sizeof(OpcUa_CryptoProvider));
    if (pProvider == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* Zeroed so that the failure path below can delete the provider even when its creation did not
       get far. */
    memset(pProvider, 0, sizeof(OpcUa_CryptoProvider));
    uStatus = OpcUa_CryptoProvider_Create(OpcUa_String_GetRawString(pRecord->SecurityPolicyUri), pProvider);
    if (OpcUa_IsGood(uStatus))
    {
        /* Both key sets come from the two nonces together: the client's, kept in the request since
           it was sent, and the server's from the response. */
        uStatus = OpcUa_SecureChannel_DeriveKeys((OpcUa_UInt32)pRequest->SecurityMode, pProvider,
                                                 pRequest->ClientNonce, pAnswer->Response->ServerNonce,
                                                 &pClientKeyset, &pServerKeyset);
    }
    *pbRenewed = OpcUa_SecureChannel_IsOpen(pChannel) && pAnswer->ChannelId == pChannel->SecureChannelId;
    if (OpcUa_IsGood(uStatus))
    {
        /* Both functions have the same signature. If the channel is open with id 7 and the answer
           is for 7, Renew is used; a channel that is not open yet takes Open. */
        OpcUa_SecureChannel_PfnOpen* pfnInstall = *pbRenewed ? pChannel->Renew : pChannel->Open;

        if (*pbRenewed)
        {
            /* Cleared before the install, so that the next timer tick can start another renewal
               even if this token cannot be installed. */
            pRecord->RenewUnderWay = OpcUa_False;
        }
        /* The server's key set goes in before the client's, the reverse of the order in which
           DeriveKeys returns them. Both have the same type, so the compiler would not notice a
           swap. */
        uStatus = pfnInstall(pChannel, pRecord->Interface, pToken->ChannelId, pToken->TokenId, pToken->CreatedAt,
                             pToken->RevisedLifetime, (OpcUa_UInt32)pRequest->SecurityMode,
                             pAnswer->SenderTaken ? &pAnswer->SenderCertificate : OpcUa_Null,
                             pRecord->ClientOwnCertificate, pServerKeyset, pClientKeyset, pProvider);
    }
    /* On failure the key sets and the provider are still owned here and are freed; on success the
       channel has taken them over and they must not be touched. */
    if (OpcUa_IsBad(uStatus))
    {
        if (pClientKeyset != OpcUa_Null)
        {
            OpcUa_SecurityKeyset_Clear(pClientKeyset);
            OpcUa_Memory_Free(pClientKeyset);
        }
        if (pServerKeyset != OpcUa_Null)
        {
            OpcUa_SecurityKeyset_Clear(pServerKeyset);
            OpcUa_Memory_Free(pServerKeyset);
        }
        OpcUa_CryptoProvider_Delete(pProvider);
        OpcUa_Memory_Free(pProvider);
        return uStatus;
    }
    if (*pbRenewed)
    {
        /* The server has the new token as soon as it answered. */
        OpcUa_Mutex_Lock(pChannel->StateMutex);
        /* Set under the channel's own state mutex, which is taken inside the two connection
           mutexes. */
        pChannel->CurrentTokenActive = OpcUa_True;
        OpcUa_Mutex_Unlock(pChannel->StateMutex);
    }
    return OpcUa_Good;
}

/* The exchange failed: the pending OpenSecureChannel request goes, and the
 * owner hears Connect with the failure. */
static OpcUa_Void OpcUa_SecureConnection_FailOpen(OpcUa_SecureConnection* pRecord,
                                                  OpcUa_StatusCode uStatus,
                                                  OpcUa_SecureConnection_Outcome* pOutcome)
{
    OpcUa_SecureRequest* pPending = OpcUa_Null;

    /* Searched by type because a failed exchange may have no readable request id, for example when
       no chunk arrived at all. */
    OpcUa_SecureConnection_RemoveSecureRequestByType(pRecord->Interface, OpcUa_SecureRequestType_OpenSecureChannel,
                                                     &pPending);
    if (pPending != OpcUa_Null)
    {
        OpcUa_OpenSecureChannelRequest* pRequest = (OpcUa_OpenSecureChannelRequest*)pPending->CallbackData;

        if (pRequest != OpcUa_Null && pRequest->RequestType == OpcUa_SecureConnection_Renew)
        {
            /* A failed renewal does not stop the next one. */
            pRecord->RenewUnderWay = OpcUa_False;
        }
        OpcUa_SecureConnection_FreeOpenRequest(&pRequest);
        OpcUa_Memory_Free(pPending);
    }
    /* The owner is told even when no request was pending. The report goes into the outcome because
       its callback must not run while the caller holds a mutex. */
    pOutcome->NotifyOwner = OpcUa_True;
    pOutcome->OwnerEvent = OpcUa_ConnectionEvent_Connect;
    pOutcome->OwnerStatus = uStatus;
}

OpcUa_StatusCode OpcUa_SecureConnection_ProcessOpenSecureChannelResponse(OpcUa_SecureConnection* pRecord,
                                                                         OpcUa_InputStream** ppChunk,
                                                                         OpcUa_StatusCode uStatus,
                                                                         OpcUa_Boolean bFinal,
                                                                         OpcUa_SecureConnection_Outcome* pOutcome)
{
    OpcUa_SecureConnection_OpenAnswer answer;
    OpcUa_OpenSecureChannelRequest* pRequest = OpcUa_Null;
    OpcUa_Boolean bFault = OpcUa_False;
    OpcUa_Boolean bRenewed = OpcUa_False;

    /* Uncertain is treated like Bad here. With a Good status but no chunk, the failure is reported
       as BadInvalidArgument. */
    if (ppChunk == OpcUa_Null || *ppChunk == OpcUa_Null || OpcUa_IsNotGood(uStatus))
    {
        OpcUa_SecureConnection_FailOpen(pRecord, OpcUa_IsNotGood(uStatus) ? uStatus : OpcUa_BadInvalidArgument,
                                        pOutcome);
        /* Good, because the failure has been dealt with and travels to the owner in the outcome. */
        return OpcUa_Good;
    }
    /* OpenAnswer_Clear runs at the end whichever step fails, so all pointers must be null before
       the first one is tried. */
    memset(&answer, 0, sizeof(answer));
    OpcUa_String_Initialize(&answer.PolicyUri);
    OpcUa_ByteString_Initialize(&answer.SenderCertificate);
    OpcUa_ByteString_Initialize(&answer.ReceiverThumbprint);

    /* The receive mutex comes after the send mutex. */
    OpcUa_Mutex_Unlock(pRecord->ReceiveMutex);
    OpcUa_Mutex_Lock(pRecord->SendMutex);
    OpcUa_Mutex_Lock(pRecord->ReceiveMutex);

    /* The receive mutex was free for a moment while the locks were taken in order. In that time
       the connection may have been lost or closed, so state and channel are checked now and not
       before. */
    if (pRecord->SecureChannel == OpcUa_Null || (pRecord->State != OpcUa_SecureConnectionState_Opening &&
                                                 pRecord->State != OpcUa_SecureConnectionState_Connected))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "ProcessOpenSecureChannelResponse: Invalid State!\n");
        uStatus = OpcUa_BadInvalidState;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureConnection_CheckAnswerHeader(pRecord, *ppChunk, &answer);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureConnection_OpenAnswerChunk(pRecord, ppChunk, bFinal, &answer);
    }
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_UInt32 uRequestId = ((OpcUa_SecureStream*)answer.Message->Handle)->RequestId;

        /* Unlinks the request, so from here on neither a timeout nor a cancellation can complete
           it as well. */
        OpcUa_SecureConnection_RemoveSecureRequestById(pRecord->Interface, uRequestId, &answer.Pending);
        if (answer.Pending == OpcUa_Null)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "ProcessOpenSecureChannelResponse: Unknown response with id %u\n",
                        uRequestId);
            uStatus = OpcUa_BadUnknownResponse;
        }
        else if (answer.Pending->RequestType != OpcUa_SecureRequestType_OpenSecureChannel ||
                 answer.Pending->CallbackData == OpcUa_Null)
        {
            /* The id of a service request: not the answer it claims to be.
             * The request goes back for its own response. */
            OpcUa_List_Enter(pRecord->PendingRequests);
            OpcUa_List_AddElement(pRecord->PendingRequests, answer.Pending);
            OpcUa_List_Leave(pRecord->PendingRequests);
            answer.Pending = OpcUa_Null;
            uStatus = OpcUa_BadUnknownResponse;
        }
        else
        {
            /* Set exactly when answer.Pending stays set. The failure branch below relies on this
               when it reads the request type without a null check. */
            pRequest = (OpcUa_OpenSecureChannelRequest*)answer.Pending->CallbackData;
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureConnection_ReadResponse(pRecord, answer.Message, &answer.Response, &bFault);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureConnection_InstallToken(pRecord, pRequest, &answer, &bRenewed);
    }
    if (OpcUa_IsGood(uStatus))
    {
        pRecord->State = OpcUa_SecureConnectionState_Connected;
        if (pRecord->RenewTimer == OpcUa_Null)
        {
            /* Three quarters of the lifetime: 3600000 ms gives a period of 2700000 ms. The product
               is formed in 64 bits since, for example, 3000000000 * 3 does not fit in 32; the
               quotient does again. A timer that already runs keeps its period. */
            pOutcome->StartRenewTimer = (OpcUa_UInt32)((OpcUa_UInt64)answer.Response->SecurityToken.RevisedLifetime * 3 / 4);
        }
        pOutcome->NotifyOwner = OpcUa_True;
        pOutcome->OwnerEvent = bRenewed ? OpcUa_ConnectionEvent_SecurityTokenRenewed : OpcUa_ConnectionEvent_Connect;
        pOutcome->OwnerStatus = OpcUa_Good;
    }
    else if (answer.Pending != OpcUa_Null)
    {
        /* The exchange this answer belonged to has failed. */
        if (pRequest->RequestType == OpcUa_SecureConnection_Renew)
        {
            /* Lets the next tick of the renew timer try again; the current token stays in use
               until then. */
            pRecord->RenewUnderWay = OpcUa_False;
        }
        pOutcome->NotifyOwner = OpcUa_True;
        pOutcome->OwnerEvent = OpcUa_ConnectionEvent_Connect;
        pOutcome->OwnerStatus = uStatus;
    }
    else if (!OpcUa_IsEqual(uStatus, OpcUa_BadUnknownResponse) ||
             pRecord->State == OpcUa_SecureConnectionState_Opening)
    {
        /* An answer to nothing pending is dropped once the channel is open
         * (a late answer to a Renew that timed out); while the first open
         * waits, it fails the open rather than leave it waiting. */
        OpcUa_SecureConnection_FailOpen(pRecord, uStatus, pOutcome);
    }
    /* Must come after the outcome is filled in, because the revised lifetime is read from the
       response that is freed here. */
    OpcUa_SecureConnection_OpenAnswer_Clear(&answer);
    /* Just the send mutex is released: the caller came in with the receive mutex and expects to
       hold it still. */
    OpcUa_Mutex_Unlock(pRecord->SendMutex);
    return uStatus;
}

OpcUa_StatusCode OpcUa_SecureConnection_RenewTimerCallback(OpcUa_Void* pvCallbackData,
                                                           OpcUa_Timer hTimer,
                                                           OpcUa_UInt32 msecElapsed)
{
    /* The timer carries the connection's interface, not the record. The lookup gives null when
       that connection is no longer live, and the tick then does nothing. */
    OpcUa_SecureConnection* pRecord = OpcUa_SecureConnection_Record((OpcUa_Connection*)pvCallbackData);
    OpcUa_UInt32 uChannelId = 0;
    OpcUa_Boolean bBusy = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)hTimer;
    if (pRecord == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_SecureConnection_RenewTimerCallback\n");
    OpcUa_Mutex_Lock(pRecord->SendMutex);
    OpcUa_Mutex_Lock(pRecord->ReceiveMutex);
    /* Used for the traces alone; 0 when there is no channel. */
    uChannelId = pRecord->SecureChannel != OpcUa_Null ? pRecord->SecureChannel->SecureChannelId : 0;
    /* A tick outside the Connected state is traced and returns Good, so the owner hears nothing of
       it. */
    if (pRecord->State != OpcUa_SecureConnectionState_Connected)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_SecureConnection_RenewTimerCallback: Secure connection with channel %u in invalid state (%u) "
                    "for renew!\n",
                    uChannelId, pRecord->State);
    }
    else if (pRecord->RenewUnderWay)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                    "OpcUa_SecureConnection_RenewTimerCallback: Renew secure channel token of channel %u already under "
                    "way! (%u msec)!\n",
                    uChannelId, msecElapsed);
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                    "OpcUa_SecureConnection_RenewTimerCallback: Starting renew secure channel token of channel %u after "
                    "%u msec!\n",
                    uChannelId, msecElapsed);
        /* Set before the mutexes are released for the send, so that another tick in the meantime
           finds a renewal under way and does not start a second one. */
        pRecord->RenewUnderWay = OpcUa_True;
        OpcUa_Mutex_Lock(pRecord->SecureChannel->StateMutex);
        /* Counts the output streams under way on the channel. The count has its own mutex, so it
           is copied out under it and judged afterwards. */
        bBusy = pRecord->SecureChannel->ActiveOutputStreams > 0;
        OpcUa_Mutex_Unlock(pRecord->SecureChannel->StateMutex);
        if (bBusy)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                        "OpcUa_SecureConnection_RenewTimerCallback: Channel %u busy, delaying renew message!\n",
                        uChannelId);
            /* RenewUnderWay stays set along with this, so later ticks leave the delayed renewal
               alone instead of starting one of their own. */
            pRecord->RenewDelayed = OpcUa_True;
        }
        else
        {
            /* BeginOpenSecureChannel takes the send mutex itself, so both are released first. It
               checks for Connected again, which covers a loss of the connection in this gap. */
            OpcUa_Mutex_Unlock(pRecord->ReceiveMutex);
            OpcUa_Mutex_Unlock(pRecord->SendMutex);
            uStatus = OpcUa_SecureConnection_BeginOpenSecureChannel(pRecord, OpcUa_SecureConnection_Renew);
            OpcUa_Mutex_Lock(pRecord->SendMutex);
            OpcUa_Mutex_Lock(pRecord->ReceiveMutex);
            if (OpcUa_IsBad(uStatus))
            {
                OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                            "OpcUa_SecureConnection_RenewTimerCallback: Could not send OpenSecureChannel request to "
                            "renew the secure channel token! 0x%08X\n",
                            uStatus);
                /* The request never got out, so no answer or timeout would clear the flag; without
                   this the following ticks would all be turned away. */
                pRecord->RenewUnderWay = OpcUa_False;
            }
        }
    }
    OpcUa_Mutex_Unlock(pRecord->ReceiveMutex);
    OpcUa_Mutex_Unlock(pRecord->SendMutex);
    /* Reported after both mutexes are released, as the owner's callback may start new requests. A
       tick that was skipped or delayed leaves the status Good and reports nothing. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_SecureConnection_NotifyOwner(pRecord, OpcUa_ConnectionEvent_Connect, uStatus);
    }
    return uStatus;
}

/* Has nothing to release: the callback data of the renew timer is the connection's interface,
   which does not belong to the timer. */
OpcUa_StatusCode OpcUa_SecureConnection_RenewTimerKillCallback(OpcUa_Void* pvCallbackData,
                                                               OpcUa_Timer hTimer,
                                                               OpcUa_UInt32 msecElapsed)
{
    (void)pvCallbackData;
    (void)hTimer;
    (void)msecElapsed;
    return OpcUa_Good;
}
