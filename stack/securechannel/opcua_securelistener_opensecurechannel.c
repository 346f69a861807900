/*
 * Handles the server's side of one OpenSecureChannel (OPN) exchange: it reads the chunk's security
 * header, checks certificates, channel and policy, decodes the request, derives keys, installs a
 * token on the channel and sends the response. One stack record carries the request's state
 * through these steps in a fixed order, later steps rely on what earlier ones stored there, and a
 * single clear frees what was not handed on. The response is sent at once, or parked in the
 * channel while other responses are being written or the channel's owner has yet to decide. The
 * parked response is guarded by the channel's state mutex, which is released before sending.
 */
#include "opcua_securelistener_opensecurechannel.h"

#include <string.h>

#include "opcua_core.h"
#include "opcua_crypto.h"
#include "opcua_encodeableobject.h"
#include "opcua_secureconversation.h"
#include "opcua_tcpsecurechannel.h"
#include "opcua_trace.h"
#include "opcua_types.h"

/* A response on its way: the record that is encoded, and the thumbprint of
 * the client certificate that the response's chunk headers point to, which
 * must live as long as the held-back stream. The channel frees a response
 * still waiting through this type's Clear. */
typedef struct _OpcUa_SecureListener_OpenSecureChannelAnswer
{
    OpcUa_OpenSecureChannelResponse Response; /* first: the answer is the response's address */
    /* Computed with the channel's crypto provider when the response is built; stays empty if the
       client sent no certificate. */
    OpcUa_ByteString Thumbprint;
} OpcUa_SecureListener_OpenSecureChannelAnswer;

/* Called through the type table when an answer is created, so both members can be cleared from the
   start, even if building the response fails half way. */
static OpcUa_Void OpcUa_SecureListener_Answer_Initialize(OpcUa_Void* pValue)
{
    OpcUa_SecureListener_OpenSecureChannelAnswer* pAnswer = (OpcUa_SecureListener_OpenSecureChannelAnswer*)pValue;

    if (pAnswer != OpcUa_Null)
    {
        OpcUa_OpenSecureChannelResponse_Initialize(&pAnswer->Response);
        OpcUa_ByteString_Initialize(&pAnswer->Thumbprint);
    }
}

/* Frees what the two members hold, including the server nonce that was moved into the response.
   The record itself is freed by the delete call that uses the type table. */
static OpcUa_Void OpcUa_SecureListener_Answer_Clear(OpcUa_Void* pValue)
{
    OpcUa_SecureListener_OpenSecureChannelAnswer* pAnswer = (OpcUa_SecureListener_OpenSecureChannelAnswer*)pValue;

    if (pAnswer != OpcUa_Null)
    {
        OpcUa_OpenSecureChannelResponse_Clear(&pAnswer->Response);
        OpcUa_ByteString_Clear(&pAnswer->Thumbprint);
    }
}

/* Made and freed only; encoded as the OpenSecureChannelResponse it starts
 * with. */
static OpcUa_EncodeableType OpcUa_SecureListener_AnswerType = {
    "OpenSecureChannelAnswer", 0, 0, 0, OpcUa_Null, sizeof(OpcUa_SecureListener_OpenSecureChannelAnswer),
    OpcUa_SecureListener_Answer_Initialize, OpcUa_SecureListener_Answer_Clear, OpcUa_Null, OpcUa_Null, OpcUa_Null, 0};

/* What one OPN request carries and makes on its way through the checks;
 * everything in it is freed at the end, whatever the outcome. */
typedef struct _OpcUa_SecureListener_OpenRequest
{
    /* 0 asks for a new channel on this connection; any other value names the channel to renew. */
    OpcUa_UInt32 uHeaderChannelId;
    OpcUa_String SecurityPolicyUri;
    OpcUa_ByteString SenderCertificate;
    OpcUa_ByteString ReceiverThumbprint;
    OpcUa_UInt32 uChainCount;
    /* Made by the chain split and freed with FreeChain; stays null when the provider cannot split. */
    OpcUa_ByteString* pChain;
    /* Borrowed, never freed: it points into pChain or, without a split, at SenderCertificate, so
       it is valid only as long as those are. */
    const OpcUa_ByteString* pClientCertificate; /* the chain's first element, or null */
    /* First set from the header's certificates to None or SignAndEncrypt. For a new channel
       CheckRequest replaces it with the mask of the requested mode, so it ends as Sign when a
       client with certificates asks for Sign. */
    OpcUa_UInt16 uModeMask;
    /* How the OPN chunk itself is protected, which is not the message mode of the channel: a
       channel that runs with Sign still has its OPN messages signed and encrypted. */
    OpcUa_Int32 eAsymmetricMode;
    OpcUa_Boolean bRenew;
    /* Becomes null once the response stream has taken the reference over, so that the clear does
       not release it a second time. */
    OpcUa_SecureChannel* pChannel; /* referenced */
    /* Owned by the request until InstallToken succeeds. Then it belongs to the channel, like the
       two key sets, and all three pointers are null here. */
    OpcUa_CryptoProvider* pProvider;
    OpcUa_Key ServerNonce;
    OpcUa_SecurityKeyset* pClientKeyset;
    OpcUa_SecurityKeyset* pServerKeyset;
    OpcUa_ChannelSecurityToken* pToken;
    OpcUa_InputStream* pInput;
    OpcUa_OpenSecureChannelRequest* pRequest;
} OpcUa_SecureListener_OpenRequest;

static OpcUa_Void OpcUa_SecureListener_OpenRequest_Initialize(OpcUa_SecureListener_OpenRequest* pOpen)
{
    /* Zeroing leaves the pointers null, which the clear reads as never made. That is what lets it
       run after a failure at any step. */
    memset(pOpen, 0, sizeof(OpcUa_SecureListener_OpenRequest));
    OpcUa_String_Initialize(&pOpen->SecurityPolicyUri);
    OpcUa_ByteString_Initialize(&pOpen->SenderCertificate);
    OpcUa_ByteString_Initialize(&pOpen->ReceiverThumbprint);
    OpcUa_Key_Initialize(&pOpen->ServerNonce);
}

/* Null is a normal input: the keys were never derived, or the channel has taken them over. The
   caller's pointer is reset, so a second call does nothing. */
static OpcUa_Void OpcUa_SecureListener_DeleteKeyset(OpcUa_SecurityKeyset** ppKeyset)
{
    if (*ppKeyset != OpcUa_Null)
    {
        OpcUa_SecurityKeyset_Clear(*ppKeyset);
        OpcUa_Memory_Free(*ppKeyset);
        *ppKeyset = OpcUa_Null;
    }
}

/* Frees only what the request still owns; whatever went to the channel or to the response stream
   was set to null at the handover. pClientCertificate is left alone because it points into memory
   freed here under another member. A null pChannel is an ordinary case for ReleaseChannel, reached
   after each response whose stream was made. */
static OpcUa_Void OpcUa_SecureListener_OpenRequest_Clear(OpcUa_SecureListener* pListener,
                                                         OpcUa_SecureListener_OpenRequest* pOpen)
{
    OpcUa_SecureListener_FreeChain(&pOpen->pChain);
    OpcUa_Key_Clear(&pOpen->ServerNonce);
    OpcUa_SecureListener_DeleteKeyset(&pOpen->pClientKeyset);
    OpcUa_SecureListener_DeleteKeyset(&pOpen->pServerKeyset);
    if (pOpen->pProvider != OpcUa_Null)
    {
        OpcUa_CryptoProvider_Delete(pOpen->pProvider);
        OpcUa_Memory_Free(pOpen->pProvider);
    }
    if (pOpen->pToken != OpcUa_Null)
    {
        OpcUa_EncodeableObject_Delete(&OpcUa_ChannelSecurityToken_EncodeableType, (OpcUa_Void**)&pOpen->pToken);
    }
    if (pOpen->pRequest != OpcUa_Null)
    {
        OpcUa_EncodeableObject_Delete(&OpcUa_OpenSecureChannelRequest_EncodeableType, (OpcUa_Void**)&pOpen->pRequest);
    }
    if (pOpen->pInput != OpcUa_Null)
    {
        OpcUa_Stream_Close(pOpen->pInput);
        OpcUa_Stream_Delete(&pOpen->pInput);
    }
    OpcUa_SecureListener_ReleaseChannel(pListener, &pOpen->pChannel);
    OpcUa_String_Clear(&pOpen->SecurityPolicyUri);
    OpcUa_ByteString_Clear(&pOpen->SenderCertificate);
    OpcUa_ByteString_Clear(&pOpen->ReceiverThumbprint);
}

/* Counts as absent: a null pointer, a length of 0, the length -1 that OPC UA uses for a null byte
   string, and a length without data. */
static OpcUa_Boolean OpcUa_SecureListener_HasData(const OpcUa_ByteString* pBytes)
{
    return pBytes != OpcUa_Null && pBytes->Length > 0 && pBytes->Data != OpcUa_Null;
}

/* Compares the whole URI. Callers choose the case rule: the refusal of certificates with None
   ignores case, while the discovery-only exception asks for the exact spelling. */
static OpcUa_Boolean OpcUa_SecureListener_IsNonePolicy(const OpcUa_String* pUri, OpcUa_Boolean bIgnoreCase)
{
    return OpcUa_String_StrnCmp(pUri, (const OpcUa_String*)OpcUa_SecurityPolicy_None, OpcUa_String_All, bIgnoreCase) ==
           0;
}

/*============================================================================
 * Certificates
 *===========================================================================*/

OpcUa_StatusCode OpcUa_SecureListener_ValidateCertificate(OpcUa_SecureListener* pListener,
                                                          const OpcUa_ByteString* pCertificate)
{
    OpcUa_Void* pStore = OpcUa_Null;
    OpcUa_Int32 iValidationCode = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pListener == OpcUa_Null || pCertificate == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_PKIProvider_OpenCertificateStore(pListener->PKIProvider, &pStore);
    /* NotSupported is no reason to stop: validation goes on without an opened store, and the close
       at the end is skipped while pStore is null. */
    if (OpcUa_IsBad(uStatus) && !OpcUa_IsEqual(uStatus, OpcUa_BadNotSupported))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_SecureListener_ValidateCertificate: Could not open certificate store!\n");
        /* A bare OpcUa_Bad says nothing about the cause, so it is turned into BadSecurityConfig; a
           more specific code is passed on unchanged. */
        return uStatus == OpcUa_Bad ? OpcUa_BadSecurityConfig : uStatus;
    }
    /* Only the returned status decides. The detailed validation code is received but goes no
       further than this function. */
    uStatus = OpcUa_PKIProvider_ValidateCertificate(pListener->PKIProvider, pCertificate, pStore, &iValidationCode);
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureListener_ValidateCertificate: success\n");
    }
    else if (OpcUa_IsEqual(uStatus, OpcUa_BadNotSupported))
    {
        /* A certificate nobody checked is not a trusted one. */
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_SecureListener_ValidateCertificate: not supported\n");
        uStatus = OpcUa_BadCertificateUntrusted;
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING, "OpcUa_SecureListener_ValidateCertificate: Validation failed with 0x%08X\n",
                    uStatus);
    }
    /* Reached after success and failure alike, so an opened store is closed either way, and the
       result of closing does not touch uStatus. */
    if (pStore != OpcUa_Null)
    {
        OpcUa_PKIProvider_CloseCertificateStore(pListener->PKIProvider, &pStore);
    }
    return uStatus;
}

/* Reports Opened or Renewed for the request, whatever the outcome. */
static OpcUa_Void OpcUa_SecureListener_ReportOpen(OpcUa_SecureListener* pListener,
                                                  OpcUa_SecureListener_OpenRequest* pOpen,
                                                  OpcUa_UInt32 uSecureChannelId,
                                                  OpcUa_StatusCode uStatus,
                                                  OpcUa_UInt32 uRequestedLifetime)
{
    /* Relies on bRenew, so it must not run before FindChannel has set it. The id is a parameter
       because a request for a new channel has 0 in its header, and the real id exists only once
       the token is made. */
    OpcUa_SecureListener_RaiseChannelEvent(
        pListener, uSecureChannelId,
        pOpen->bRenew ? eOpcUa_SecureListener_SecureChannelRenew : eOpcUa_SecureListener_SecureChannelOpen, uStatus,
        &pOpen->SenderCertificate, &pOpen->SecurityPolicyUri, pOpen->uModeMask, uRequestedLifetime);
}

/* The validation, then the endpoint's say: BadContinue accepts what failed
 * validation, any other Bad refuses, Good cannot overrule a failure. */
static OpcUa_StatusCode OpcUa_SecureListener_CheckClientCertificate(OpcUa_SecureListener* pListener,
                                                                    OpcUa_SecureListener_OpenRequest* pOpen)
{
    /* Validates the bytes as they came in the header, with the chain if one was sent, not just the
       first element split from it. With a callback set, the result is only a proposal to the
       endpoint; without one it stands. */
    OpcUa_StatusCode uStatus = OpcUa_SecureListener_ValidateCertificate(pListener, &pOpen->SenderCertificate);
    OpcUa_StatusCode uAnswer = OpcUa_Good;

    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "ProcessOpenSecureChannelRequest: Client Certificate validated! (0x%08X)\n",
                    uStatus);
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "ProcessOpenSecureChannelRequest: Client Certificate not valid! (0x%08X)\n",
                    uStatus);
    }
    if (pListener->pfnSecureChannelCallback != OpcUa_Null)
    {
        /* The event carries the validation result as its status, so the endpoint can see what it
           would overrule. The lifetime is 0 because the request body has not been decoded yet. */
        uAnswer = OpcUa_SecureListener_RaiseChannelEvent(
            pListener, pOpen->uHeaderChannelId,
            pOpen->bRenew ? eOpcUa_SecureListener_SecureChannelVerifyClientCertificateRenew
                          : eOpcUa_SecureListener_SecureChannelVerifyClientCertificate,
            uStatus, &pOpen->SenderCertificate, &pOpen->SecurityPolicyUri, pOpen->uModeMask, 0);
        /* The upper 16 bits of a status are the code, the lower 16 hold flags and extra
           information; masking lets BadContinue match whatever its low bits are. It must be tested
           before the general Bad branch: BadContinue is Bad itself and would otherwise count as a
           refusal. */
        if (OpcUa_IsBad(uAnswer) && (uAnswer & 0xFFFF0000u) == OpcUa_BadContinue)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "ProcessOpenSecureChannelRequest: Client Certificate result ignored by callback!\n");
            uStatus = OpcUa_Good;
        }
        else if (OpcUa_IsBad(uAnswer))
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                        "ProcessOpenSecureChannelRequest: Client Certificate could not be validated by callback! (0x%08X)\n",
                        uAnswer);
            uStatus = uAnswer;
        }
    }
    /* Reached with Bad when the endpoint refused, and also when validation failed and the answer
       was Good or there was no callback. The failed open or renewal is reported here because later
       steps, which report the outcome otherwise, are then skipped. */
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_SecureListener_ReportOpen(pListener, pOpen, pOpen->uHeaderChannelId, uStatus, 0);
    }
    return uStatus;
}

/*============================================================================
 * The checks before the request is read
 *===========================================================================*/

/* Step by step: the security header's certificates decide the asymmetric
 * mode; sending certificates with the None policy is refused. */
static OpcUa_StatusCode OpcUa_SecureListener_ReadCertificates(OpcUa_SecureListener* pListener,
                                                              OpcUa_SecureListener_OpenRequest* pOpen)
{
    /* Certificate and thumbprint belong together. Both present means a signed and encrypted OPN,
       neither means an unprotected one, and exactly one of them is refused below. */
    OpcUa_Boolean bCertificate = OpcUa_SecureListener_HasData(&pOpen->SenderCertificate);
    OpcUa_Boolean bThumbprint = OpcUa_SecureListener_HasData(&pOpen->ReceiverThumbprint);
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (!bCertificate && !bThumbprint)
    {
        pOpen->uModeMask = OpcUa_Endpoint_SecurityMode_None;
        pOpen->eAsymmetricMode = (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_None;
        /* pClientCertificate stays null on this path; later steps read that as a client without a
           certificate. */
        return OpcUa_Good;
    }
    if (!bCertificate || !bThumbprint)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                    "ProcessOpenSecureChannelRequest: Invalid sender and/or receiver certificates specified!\n");
        return OpcUa_Bad;
    }
    /* NotSupported is tolerated, and the sender certificate is then used unsplit. Any other
       failure ends the request. */
    uStatus = OpcUa_PKIProvider_SplitCertificateChain(pListener->PKIProvider, &pOpen->SenderCertificate,
                                                      &pOpen->uChainCount, &pOpen->pChain);
    if (OpcUa_IsBad(uStatus) && !OpcUa_IsEqual(uStatus, OpcUa_BadNotSupported))
    {
        return uStatus;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "ProcessOpenSecureChannelRequest: Client certificate chain has %u elements.\n",
                pOpen->uChainCount);
    /* A provider that cannot split leaves the certificate as it came. */
    pOpen->pClientCertificate = pOpen->pChain != OpcUa_Null && pOpen->uChainCount > 0 ? &pOpen->pChain[0]
                                                                                      : &pOpen->SenderCertificate;
    pOpen->uModeMask = OpcUa_Endpoint_SecurityMode_SignAndEncrypt;
    pOpen->eAsymmetricMode = (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_SignAndEncrypt;
    /* Case is ignored here so that a differently spelled None URI sent with certificates is
       refused as well. */
    if (OpcUa_SecureListener_IsNonePolicy(&pOpen->SecurityPolicyUri, OpcUa_True))
    {
        return OpcUa_Bad;
    }
    return OpcUa_Good;
}

/* The channel to open (the connection's own) or to renew (by id; it must
 * be bound to this connection or to none). */
static OpcUa_StatusCode OpcUa_SecureListener_FindChannel(OpcUa_SecureListener* pListener,
                                                         OpcUa_Handle hConnection,
                                                         OpcUa_SecureListener_OpenRequest* pOpen)
{
    OpcUa_Handle hBound = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Decided from the header alone, since the body is not readable yet. CheckRequest later
       insists that the request type in the body says the same. */
    pOpen->bRenew = pOpen->uHeaderChannelId != 0;
    if (!pOpen->bRenew)
    {
        /* A new channel is not created here: the connection must already have one in the channel
           manager, and the status of the lookup is the result. */
        return OpcUa_SecureListener_ChannelManager_GetChannelByTransportConnection(pListener->ChannelManager,
                                                                                   hConnection, &pOpen->pChannel);
    }
    /* Recorded before the lookup, so the three refusals below share the id and each adds only its
       own reason. */
    pListener->RefusedChannelId = pOpen->uHeaderChannelId;
    uStatus = OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(
        pListener->ChannelManager, pOpen->uHeaderChannelId, &pOpen->pChannel);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_SecureListener_ProcessOpenSecureChannelRequest: No secure channel found for the given id!\n");
        pListener->RefusedWhy = OpcUa_SecureListener_Refused_Unknown;
        return OpcUa_BadSecureChannelIdInvalid;
    }
    /* The binding is copied under the mutex and compared after the unlock, so no return below can
       leave the mutex locked. */
    OpcUa_Mutex_Lock(pOpen->pChannel->StateMutex);
    hBound = pOpen->pChannel->TransportConnection;
    OpcUa_Mutex_Unlock(pOpen->pChannel->StateMutex);
    /* A null binding passes: the channel has no connection at present, and the client may continue
       it on this one. For example, a channel opened on connection A and since unbound can be
       renewed from B, while one still bound to A cannot. */
    if (hBound != OpcUa_Null && hBound != hConnection)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_SecureListener_ProcessOpenSecureChannelRequest: SecureChannel id used by wrong transport "
                    "connection!\n");
        pListener->RefusedWhy = OpcUa_SecureListener_Refused_Elsewhere;
        return OpcUa_BadSecureChannelIdInvalid;
    }
    if (!OpcUa_SecureChannel_IsOpen(pOpen->pChannel))
    {
        /* Closed for good (its owner closed it, or its lifetime ran out
         * while in use): a renewal must not open it again. */
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_SecureListener_ProcessOpenSecureChannelRequest: SecureChannel %u is closed!\n",
                    pOpen->uHeaderChannelId);
        pListener->RefusedWhy = OpcUa_SecureListener_Refused_Closed;
        return OpcUa_BadSecureChannelIdInvalid;
    }
    return OpcUa_Good;
}

/* The policy: offered, or None on a channel that becomes discovery-only;
 * a renewal keeps the channel's policy and client certificate. */
static OpcUa_StatusCode OpcUa_SecureListener_CheckPolicy(OpcUa_SecureListener* pListener,
                                                         OpcUa_SecureListener_OpenRequest* pOpen)
{
    /* Set by FindChannel, which must have succeeded before this runs. */
    OpcUa_SecureChannel* pChannel = pOpen->pChannel;
    OpcUa_StatusCode uStatus =
        OpcUa_SecureListener_PolicyManager_IsValidSecurityPolicy(pListener->PolicyManager, &pOpen->SecurityPolicyUri);

    /* Held across the comparison and the update, so the channel's policy, peer certificate and
       discovery flag are seen and changed as one. There is a single unlock at the end; a branch
       that returned early would leave the mutex locked. */
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    if (OpcUa_IsBad(uStatus))
    {
        /* Both conditions are needed: the channel has no policy yet, and the client asked for
           exactly the None policy. Otherwise the policy list's refusal stands, and the channel is
           left as it was. */
        if (OpcUa_String_IsNull(&pChannel->SecurityPolicyUri) &&
            OpcUa_SecureListener_IsNonePolicy(&pOpen->SecurityPolicyUri, OpcUa_False))
        {
            pChannel->DiscoveryOnly = OpcUa_True;
            OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "ProcessOpenSecureChannelRequest: Discovery Only Channel Created\n");
            uStatus = OpcUa_Good;
        }
        else
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "ProcessOpenSecureChannelRequest: Invalid Policy Configuration requested!\n");
        }
    }
    if (OpcUa_IsGood(uStatus) && !pOpen->bRenew)
    {
        /* The channel keeps its own copy: renewals are compared with it, and the response stream
           takes its policy URI from it after the request has been freed. */
        uStatus = OpcUa_String_StrnCpy(&pChannel->SecurityPolicyUri, &pOpen->SecurityPolicyUri, OpcUa_String_All);
    }
    else if (OpcUa_IsGood(uStatus))
    {
        /* The whole URI counts: one policy's URI can begin another's. */
        if (OpcUa_String_StrnCmp(&pChannel->SecurityPolicyUri, &pOpen->SecurityPolicyUri, OpcUa_String_All,
                                 OpcUa_False) != 0)
        {
            uStatus = OpcUa_BadSecurityPolicyRejected;
        }
        else if (OpcUa_SecureListener_HasData(&pChannel->PeerCertificate))
        {
            /* The client must present the certificate the channel already knows, byte for byte;
               presenting none fails too. */
            if (pOpen->pClientCertificate == OpcUa_Null ||
                OpcUa_ByteString_Compare(&pChannel->PeerCertificate, pOpen->pClientCertificate) != 0)
            {
                uStatus = OpcUa_BadCertificateInvalid;
            }
        }
        else if (OpcUa_SecureListener_HasData(pOpen->pClientCertificate))
        {
            /* The reverse case: a channel without a client certificate cannot gain one through a
               renewal. */
            uStatus = OpcUa_BadCertificateInvalid;
        }
    }
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    return uStatus;
}

/* The provider is allocated on the heap because the channel takes it over together with the token.
   If creation fails, the memory is freed here and the pointer reset, so the request's clear does
   not call Delete on a provider that was never created. */
static OpcUa_StatusCode OpcUa_SecureListener_CreateProvider(OpcUa_SecureListener_OpenRequest* pOpen)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    pOpen->pProvider = (OpcUa_CryptoProvider*)OpcUa_Memory_Alloc(sizeof(OpcUa_CryptoProvider));
    if (pOpen->pProvider == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    memset(pOpen->pProvider, 0, sizeof(OpcUa_CryptoProvider));
    uStatus = OpcUa_CryptoProvider_Create(OpcUa_String_GetRawString(&pOpen->SecurityPolicyUri), pOpen->pProvider);
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Memory_Free(pOpen->pProvider);
        pOpen->pProvider = OpcUa_Null;
    }
    return uStatus;
}

/* A random nonce of the policy's length, or the one byte 1 without
 * security. */
static OpcUa_StatusCode OpcUa_SecureListener_CreateServerNonce(OpcUa_SecureListener_OpenRequest* pOpen)
{
    OpcUa_Key* pNonce = &pOpen->ServerNonce;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pOpen->eAsymmetricMode == (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_None)
    {
        /* Even this single byte is allocated, because the buffer is handed to the response and
           freed there in the same way as a random nonce. */
        pNonce->Key.Data = (OpcUa_Byte*)OpcUa_Memory_Alloc(1);
        if (pNonce->Key.Data == OpcUa_Null)
        {
            return OpcUa_BadOutOfMemory;
        }
        pNonce->Type = OpcUa_Crypto_KeyType_Symmetric;
        pNonce->Key.Data[0] = 1;
        pNonce->Key.Length = 1;
        return OpcUa_Good;
    }
    /* Generating takes two calls. This one, with length -1 and no buffer, only yields the length;
       the last call fills the buffer. If it sets Length to 32, 32 bytes are allocated and then 32
       random bytes are requested. */
    uStatus = OpcUa_Crypto_GenerateKey(pOpen->pProvider, -1, pNonce);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* A length that is not positive must not reach the allocation: -1 cast to an unsigned size
       would ask for an enormous block. */
    if (pNonce->Key.Length <= 0)
    {
        return OpcUa_BadInternalError;
    }
    pNonce->Key.Data = (OpcUa_Byte*)OpcUa_Memory_Alloc((OpcUa_Size)pNonce->Key.Length);
    if (pNonce->Key.Data == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* If this fails, the buffer stays in ServerNonce and is freed with the request. */
    return OpcUa_Crypto_GenerateKey(pOpen->pProvider, pNonce->Key.Length, pNonce);
}

/* The single OPN chunk, checked and opened into a message stream. */
static OpcUa_StatusCode OpcUa_SecureListener_OpenChunk(OpcUa_SecureListener* pListener,
                                                       OpcUa_SecureListener_OpenRequest* pOpen,
                                                       OpcUa_InputStream** ppChunk,
                                                       OpcUa_Boolean bFinal)
{
    OpcUa_SecureStream* pSecureStream = OpcUa_Null;
    /* The stream is stored in the request even if a later step fails, so the request's clear
       closes and deletes it. The private key is passed as null when the listener has none. */
    OpcUa_StatusCode uStatus = OpcUa_SecureStream_CreateOpenSecureChannelInput(
        pOpen->pProvider, pOpen->eAsymmetricMode, pListener->OwnCertificate,
        pListener->HasPrivateKey ? &pListener->ServerPrivateKey : OpcUa_Null, pOpen->pClientCertificate,
        &pOpen->ReceiverThumbprint, 1, &pOpen->pInput);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* The stream's handle is its secure stream record, which holds the sender's public key that
       the next call needs for the incoming chunk. */
    pSecureStream = (OpcUa_SecureStream*)pOpen->pInput->Handle;
    /* The chunk is passed by address because it can change hands here. That is why the caller
       looks at *ppChunk again before it frees the chunk after a failure. */
    uStatus = OpcUa_SecureStream_AppendInput(ppChunk, pOpen->pInput, pOpen->pChannel, pSecureStream->SenderPublicKey,
                                             pListener->HasPrivateKey ? &pListener->ServerPrivateKey : OpcUa_Null,
                                             OpcUa_Null, pOpen->pProvider);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    pSecureStream->SecureChannelId = pOpen->uHeaderChannelId;
    /* Tested after appending, so an error found in the chunk itself is returned in preference to
       this one. */
    if (!bFinal)
    {
        /* An OpenSecureChannel message is one chunk. */
        return OpcUa_BadNotSupported;
    }
    /* The body is decoded from the start of the stream, so it is rewound first. The decoded
       request belongs to pOpen from then on. */
    uStatus = OpcUa_SecureStream_Rewind(pOpen->pInput);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_ReadRequest(pListener, pOpen->pInput,
                                                   OpcUa_OpenSecureChannelRequest_EncodeableType.TypeId,
                                                   (OpcUa_Void**)&pOpen->pRequest);
    }
    return uStatus;
}

/* The endpoint's mode mask of a channel's message security mode. */
static OpcUa_UInt16 OpcUa_SecureListener_ModeMask(OpcUa_UInt32 uSecurityMode)
{
    /* The request's mode and the endpoint's mask are separate enumerations, so the values are
       mapped and not cast. The default also catches unknown modes, which is why a new request's
       mode is checked before it gets here. */
    switch (uSecurityMode)
    {
    case OpcUa_MessageSecurityMode_Sign:
        return OpcUa_Endpoint_SecurityMode_Sign;
    case OpcUa_MessageSecurityMode_SignAndEncrypt:
        return OpcUa_Endpoint_SecurityMode_SignAndEncrypt;
    default:
        return OpcUa_Endpoint_SecurityMode_None;
    }
}

/* The request's type and mode against the channel and the policy list. */
static OpcUa_StatusCode OpcUa_SecureListener_CheckRequest(OpcUa_SecureListener* pListener,
                                                          OpcUa_SecureListener_OpenRequest* pOpen)
{
    OpcUa_OpenSecureChannelRequest* pRequest = pOpen->pRequest;
    OpcUa_SecureChannel* pChannel = pOpen->pChannel;
    OpcUa_SecureListener_SecurityPolicyConfiguration configuration;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* uModeMask still holds what the header's certificates decided, so this test must come before
       the mask is replaced below. A client that asks for Sign in an OPN without certificates has
       the mask None and is refused. Renewals pass through this test too. */
    if (pRequest->SecurityMode != OpcUa_MessageSecurityMode_None &&
        pOpen->uModeMask != OpcUa_Endpoint_SecurityMode_SignAndEncrypt)
    {
        return OpcUa_BadSecurityChecksFailed;
    }
    if (pOpen->bRenew)
    {
        /* Header and body must agree: a channel id with an Issue request is refused here, and id 0
           with a Renew request further down. */
        if (pRequest->RequestType != OpcUa_SecurityTokenRequestType_Renew)
        {
            return OpcUa_BadRequestTypeInvalid;
        }
        /* A renewal brings a new token and new keys but cannot change the mode: a channel opened
           with Sign refuses a renewal that asks for SignAndEncrypt. */
        return (OpcUa_UInt32)pRequest->SecurityMode == pChannel->SecurityMode ? OpcUa_Good
                                                                              : OpcUa_BadSecurityPolicyRejected;
    }
    if (pRequest->RequestType != OpcUa_SecurityTokenRequestType_Issue)
    {
        return OpcUa_BadRequestTypeInvalid;
    }
    /* Only the three modes a channel can run in: ModeMask would take any
     * other for None. */
    if (pRequest->SecurityMode != OpcUa_MessageSecurityMode_None &&
        pRequest->SecurityMode != OpcUa_MessageSecurityMode_Sign &&
        pRequest->SecurityMode != OpcUa_MessageSecurityMode_SignAndEncrypt)
    {
        return OpcUa_BadSecurityModeRejected;
    }
    pOpen->uModeMask = OpcUa_SecureListener_ModeMask((OpcUa_UInt32)pRequest->SecurityMode);
    /* The configuration serves only as the question put to the policy manager. CheckPolicy asked
       about the URI alone; here URI and mode are asked about together. */
    memset(&configuration, 0, sizeof(configuration));
    OpcUa_String_SafeAttachReadOnly(&configuration.SecurityPolicyUri, &pOpen->SecurityPolicyUri);
    configuration.MessageSecurityModes = pOpen->uModeMask;
    uStatus = OpcUa_SecureListener_PolicyManager_IsValidSecurityPolicyConfiguration(pListener->PolicyManager,
                                                                                   &configuration);
    /* A discovery-only channel goes on although the policy list does not offer this configuration;
       CheckPolicy has already admitted it as an exception. */
    if (OpcUa_IsBad(uStatus) && !pChannel->DiscoveryOnly)
    {
        return uStatus;
    }
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    /* Must be stored before the keys are derived, because DeriveKeys is given the mode from the
       channel and not from the request. */
    pChannel->SecurityMode = (OpcUa_UInt32)pRequest->SecurityMode;
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    return OpcUa_Good;
}

/*============================================================================
 * Ids, tokens and keys
 *===========================================================================*/

static OpcUa_Boolean OpcUa_SecureListener_IdInUse(OpcUa_SecureListener* pListener, OpcUa_UInt32 uSecureChannelId)
{
    /* A successful lookup also takes a reference. Only the answer matters here, so the reference
       is released at once; keeping it would hold the channel for good. */
    OpcUa_SecureChannel* pChannel = OpcUa_Null;

    if (OpcUa_IsBad(OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(pListener->ChannelManager,
                                                                                   uSecureChannelId, &pChannel)))
    {
        return OpcUa_False;
    }
    OpcUa_SecureListener_ReleaseChannel(pListener, &pChannel);
    return OpcUa_True;
}

/* The listener's next id; ids are never 0 and skip those still in use. */
static OpcUa_UInt32 OpcUa_SecureListener_NextSecureChannelId(OpcUa_SecureListener* pListener)
{
    /* Returns the id found at the previous call and searches the one for the next. The search
       starts one above the returned id, which is not on any channel yet and would look free. For
       example, with 4294967295 stored, that value is returned, the counter wraps to 0 and becomes
       1, and if 1 is in use, 2 is stored. */
    OpcUa_UInt32 uSecureChannelId = pListener->NextSecureChannelId;
    OpcUa_UInt32 uNext = uSecureChannelId;

    do
    {
        uNext++;
        if (uNext == 0)
        {
            uNext = 1;
        }
    } while (OpcUa_SecureListener_IdInUse(pListener, uNext));
    pListener->NextSecureChannelId = uNext;
    return uSecureChannelId;
}

/* The new token installed on the channel: a new channel with a new id, or
 * a renewal that may move the channel over to this connection. From here
 * the key sets and the provider are the channel's. */
static OpcUa_StatusCode OpcUa_SecureListener_InstallToken(OpcUa_SecureListener* pListener,
                                                          OpcUa_Handle hConnection,
                                                          OpcUa_SecureListener_OpenRequest* pOpen)
{
    OpcUa_SecureChannel* pChannel = pOpen->pChannel;
    OpcUa_SecureChannel* pConnectionChannel = OpcUa_Null;
    OpcUa_OpenSecureChannelRequest* pRequest = pOpen->pRequest;
    OpcUa_Handle hBound = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* The new id is put on the channel before the token is generated from that channel, since the
       token's ChannelId is what the channel is opened with and what the client is told. */
    if (!pOpen->bRenew)
    {
        OpcUa_UInt32 uSecureChannelId = OpcUa_SecureListener_NextSecureChannelId(pListener);
        OpcUa_UInt32 uReplacedId = 0;
        OpcUa_Mutex_Lock(pChannel->StateMutex);
        /* The old id is read and replaced under one lock, and the close event is raised only after
           the unlock, so the owner's callback does not run under the state mutex. An old id of 0
           means the channel was never opened, and there is nothing to close. */
        uReplacedId = pChannel->SecureChannelId;
        pChannel->SecureChannelId = uSecureChannelId;
        OpcUa_Mutex_Unlock(pChannel->StateMutex);
        if (uReplacedId != 0)
        {
            /* A further Issue on the connection re-opens its channel under a
             * new id: the id it replaces is closed for the owner, who would
             * otherwise keep whatever it holds for it. */
            OpcUa_SecureListener_RaiseChannelEvent(pListener, uReplacedId, eOpcUa_SecureListener_SecureChannelClose,
                                                   OpcUa_Good, OpcUa_Null, OpcUa_Null, 0, 0);
        }
        uStatus = OpcUa_SecureChannel_GenerateSecurityToken(pChannel, pRequest->RequestedLifetime, &pOpen->pToken);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "ProcessOpenSecureChannelRequest: Open: Revised Lifetime of Channel %u from %u to %u ms!\n",
                    uSecureChannelId, pRequest->RequestedLifetime, pOpen->pToken->RevisedLifetime);
    }
    else
    {
        /* The channel keeps its id; its current token is the starting point for the new one. */
        uStatus = OpcUa_SecureChannel_RenewSecurityToken(pChannel, &pChannel->CurrentToken,
                                                         pRequest->RequestedLifetime, &pOpen->pToken);
        if (OpcUa_IsBad(uStatus))
        {
            return uStatus;
        }
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "ProcessOpenSecureChannelRequest: Renew: Revised Lifetime of channel %u from %u to %u ms!\n",
                    pChannel->SecureChannelId, pRequest->RequestedLifetime, pOpen->pToken->RevisedLifetime);
        OpcUa_Mutex_Lock(pChannel->StateMutex);
        hBound = pChannel->TransportConnection;
        OpcUa_Mutex_Unlock(pChannel->StateMutex);
        /* FindChannel accepted only this connection or none, so a difference here means that the
           channel had no connection. The connection's own channel must be unbound before the
           renewed one is bound, or the connection would have two. */
        if (hBound != hConnection &&
            OpcUa_IsGood(OpcUa_SecureListener_ChannelManager_GetChannelByTransportConnection(
                pListener->ChannelManager, hConnection, &pConnectionChannel)))
        {
            /* The connection's own unopened channel gives way; the table
             * removes it. */
            OpcUa_SecureListener_UnbindConnection(pListener, pConnectionChannel, OpcUa_False);
            OpcUa_SecureListener_ReleaseChannel(pListener, &pConnectionChannel);
        }
    }
    /* Both functions take the same arguments, so only the choice depends on bRenew. This call
       binds the channel to hConnection and passes it the token, certificates, keys and provider. */
    uStatus = (pOpen->bRenew ? OpcUa_SecureChannel_Renew : OpcUa_SecureChannel_Open)(
        pChannel, hConnection, pOpen->pToken->ChannelId, pOpen->pToken->TokenId, pOpen->pToken->CreatedAt,
        pOpen->pToken->RevisedLifetime, (OpcUa_UInt32)pRequest->SecurityMode, pOpen->pClientCertificate,
        pListener->OwnCertificate, pOpen->pClientKeyset, pOpen->pServerKeyset, pOpen->pProvider);
    if (OpcUa_IsGood(uStatus))
    {
        /* The channel owns these three now, and null pointers keep the request's clear from
           freeing them while the channel uses them. After a failure they stay set, and the clear
           frees them. */
        pOpen->pClientKeyset = OpcUa_Null;
        pOpen->pServerKeyset = OpcUa_Null;
        pOpen->pProvider = OpcUa_Null;
    }
    return uStatus;
}

/*============================================================================
 * The response
 *===========================================================================*/

/* Sends a response made earlier into its stream with Good, then lets the
 * channel send with the new token. */
static OpcUa_StatusCode OpcUa_SecureListener_SendAnswer(OpcUa_SecureListener* pListener,
                                                        OpcUa_SecureChannel* pChannel,
                                                        OpcUa_OutputStream** ppOutput,
                                                        OpcUa_SecureListener_OpenSecureChannelAnswer* pAnswer)
{
    /* Fetched first because ending the transport response needs the inner stream, and the secure
       stream is deleted right after that. The output stream is gone on return whatever the result,
       while the answer is left for the caller to free. */
    OpcUa_SecureStream* pSecureStream = (OpcUa_SecureStream*)(*ppOutput)->Handle;
    OpcUa_StatusCode uStatus = OpcUa_SecureListener_EncodeMessage(pListener, *ppOutput, &pAnswer->Response,
                                                                  &OpcUa_OpenSecureChannelResponse_EncodeableType);
    OpcUa_StatusCode uEndStatus = OpcUa_Good;

    if (OpcUa_IsGood(uStatus))
    {
        /* Skipped when encoding failed, so a half-written response is not completed; the transport
           is then ended with BadDisconnect. */
        uStatus = OpcUa_Stream_Close(*ppOutput);
    }
    if (OpcUa_IsEqual(uStatus, OpcUa_BadWouldBlock))
    {
        /* The socket took part of the chunk; the rest waits in the
         * channel's queue and goes out first. */
        uStatus = OpcUa_Good;
    }
    /* The transport stream ends with the secure one, sent or not. */
    uEndStatus = OpcUa_Listener_EndSendResponse(pListener->TransportListener,
                                                OpcUa_IsGood(uStatus) ? OpcUa_Good : OpcUa_BadDisconnect,
                                                &pSecureStream->InnerStream);
    OpcUa_Stream_Delete(ppOutput);
    /* The first failure counts: the result of ending the transport response matters only if
       encoding and closing went well. */
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = uEndStatus;
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Set only after the response is on its way, since the client learns of the new token from
           it. A message secured with the token before that would reach a client that does not know
           it yet. */
        OpcUa_Mutex_Lock(pChannel->StateMutex);
        pChannel->CurrentTokenActive = OpcUa_True;
        OpcUa_Mutex_Unlock(pChannel->StateMutex);
    }
    return uStatus;
}

/* The response's stream on the channel's connection: the transport stream
 * of the request's connection, wrapped into an OPN stream signed with the
 * server's key and encrypted for the client. */
static OpcUa_StatusCode OpcUa_SecureListener_BeginSendOpenSecureChannelResponse(
    OpcUa_SecureListener* pListener,
    OpcUa_SecureChannel* pChannel,
    OpcUa_InputStream* pRequestStream,
    OpcUa_Int32 eAsymmetricMode,
    OpcUa_CryptoProvider* pProvider,
    const OpcUa_ByteString* pReceiverThumbprint,
    OpcUa_OutputStream** ppOutput)
{
    /* The request's stream supplies the request id, by which the client matches the answer, and
       the inner stream the transport needs. Closing the request stream leaves this record in
       place; it is freed only when the stream is deleted with the request. */
    OpcUa_SecureStream* pRequest = (OpcUa_SecureStream*)pRequestStream->Handle;
    OpcUa_OutputStream* pTransportStream = OpcUa_Null;
    OpcUa_Handle hConnection = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    *ppOutput = OpcUa_Null;
    OpcUa_Stream_Close(pRequestStream);
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    /* Taken from the channel, where InstallToken has just bound the current connection, also for a
       channel that moved over in a renewal. */
    hConnection = pChannel->TransportConnection;
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    uStatus = OpcUa_Listener_BeginSendResponse(pListener->TransportListener, hConnection, &pRequest->InnerStream,
                                               &pTransportStream);
    if (OpcUa_IsGood(uStatus))
    {
        /* The policy URI and the client certificate come from the channel and not from the
           request, because a held-back stream can outlive the request and its copies. */
        uStatus = OpcUa_SecureStream_CreateOpenSecureChannelOutput(
            pTransportStream, pChannel, pRequest->RequestId, &pChannel->SecurityPolicyUri, eAsymmetricMode, pProvider,
            pListener->OwnCertificate, pListener->ServerCertificate,
            pListener->HasPrivateKey ? &pListener->ServerPrivateKey : OpcUa_Null, &pChannel->PeerCertificate,
            pReceiverThumbprint, ppOutput);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* No secure stream was made around it, so the transport stream has no other owner and is
           deleted here. */
        OpcUa_Stream_Delete(&pTransportStream);
    }
    return uStatus;
}

/* The answer to an accepted request: sent now, or held back in the channel
 * while another response of the channel is being written (the active
 * count is read and the answer stored under the state mutex, the same
 * mutex under which a response's end looks for it). */
static OpcUa_StatusCode OpcUa_SecureListener_SendOpenSecureChannelResponse(OpcUa_SecureListener* pListener,
                                                                           OpcUa_SecureListener_OpenRequest* pOpen,
                                                                           OpcUa_Boolean bForOwner)
{
    OpcUa_SecureChannel* pChannel = pOpen->pChannel;
    OpcUa_SecureListener_OpenSecureChannelAnswer* pAnswer = OpcUa_Null;
    OpcUa_OutputStream* pOutput = OpcUa_Null;
    OpcUa_CryptoProvider* pProvider = OpcUa_Null;
    OpcUa_Boolean bDelayed = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_EncodeableObject_Create(&OpcUa_SecureListener_AnswerType, (OpcUa_Void**)&pAnswer);

    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    /* Must come from the channel: InstallToken handed the provider over, and the request's own
       pointer is null by now. */
    pProvider = pChannel->CurrentCryptoProvider;
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    if (OpcUa_SecureListener_HasData(pOpen->pClientCertificate))
    {
        /* Called twice, like the nonce generation: without a buffer it yields only the length,
           then the second call writes the bytes. For a 20-byte thumbprint, the first call sets
           Length to 20, 20 bytes are allocated, and the second fills them. */
        uStatus = OpcUa_Crypto_GetCertificateThumbprint(pProvider, pOpen->pClientCertificate, &pAnswer->Thumbprint);
        if (OpcUa_IsGood(uStatus) && pAnswer->Thumbprint.Length <= 0)
        {
            uStatus = OpcUa_Bad;
        }
        if (OpcUa_IsGood(uStatus))
        {
            pAnswer->Thumbprint.Data = (OpcUa_Byte*)OpcUa_Memory_Alloc((OpcUa_Size)pAnswer->Thumbprint.Length);
            uStatus = pAnswer->Thumbprint.Data != OpcUa_Null ? OpcUa_Good : OpcUa_BadOutOfMemory;
        }
        if (OpcUa_IsGood(uStatus))
        {
            uStatus = OpcUa_Crypto_GetCertificateThumbprint(pProvider, pOpen->pClientCertificate, &pAnswer->Thumbprint);
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        pAnswer->Response.ResponseHeader.Timestamp = OpcUa_DateTime_UtcNow();
        pAnswer->Response.ResponseHeader.RequestHandle = pOpen->pRequest->RequestHeader.RequestHandle;
        pAnswer->Response.ResponseHeader.ServiceResult = OpcUa_Good;
        pAnswer->Response.ServerProtocolVersion = 0;
        /* Copied by value. The token holds only numbers and a time, so the copy stays valid after
           the request frees its own token. */
        pAnswer->Response.SecurityToken = *pOpen->pToken;
        pAnswer->Response.ServerNonce = pOpen->ServerNonce.Key;
        /* The response has taken over the nonce's buffer. Without this reset, the request and the
           answer would both free it. */
        OpcUa_ByteString_Initialize(&pOpen->ServerNonce.Key);
        /* Any mode other than None gives a signed and encrypted OPN response, so a channel running
           with Sign gets the same response protection as one with SignAndEncrypt. */
        uStatus = OpcUa_SecureListener_BeginSendOpenSecureChannelResponse(
            pListener, pChannel, pOpen->pInput,
            pChannel->SecurityMode == OpcUa_SecureChannel_SecurityMode_None
                ? (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_None
                : (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_SignAndEncrypt,
            pProvider, &pAnswer->Thumbprint, &pOutput);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Deleting the answer also frees the nonce it took over. pOpen->pChannel is still set on
           this path, so the request's clear releases the channel reference. */
        OpcUa_EncodeableObject_Delete(&OpcUa_SecureListener_AnswerType, (OpcUa_Void**)&pAnswer);
        return uStatus;
    }
    /* The stream holds the request's channel reference now. */
    pOpen->pChannel = OpcUa_Null;

    OpcUa_Mutex_Lock(pChannel->StateMutex);
    /* The stream, the answer and the waiting flag are stored under one lock. A response that ends
       at this moment sees either nothing or an answer marked as waiting for the owner, which the
       delayed sender leaves alone. */
    if (bForOwner && pChannel->DelayedResponseStream == OpcUa_Null)
    {
        pChannel->DelayedResponseStream = pOutput;
        pChannel->DelayedResponse = pAnswer;
        pChannel->DelayedResponseType = &OpcUa_SecureListener_AnswerType;
        pChannel->OpenAwaitingOwner = OpcUa_True;
        OpcUa_Mutex_Unlock(pChannel->StateMutex);
        return OpcUa_GoodCompletesAsynchronously;
    }
    if (bForOwner)
    {
        /* Another answer still waits for its stream: this one cannot. */
        OpcUa_Mutex_Unlock(pChannel->StateMutex);
        /* Freed after the unlock and not stored anywhere; the answer that already waits in the
           channel is untouched. */
        OpcUa_Stream_Delete(&pOutput);
        OpcUa_EncodeableObject_Delete(&OpcUa_SecureListener_AnswerType, (OpcUa_Void**)&pAnswer);
        return OpcUa_BadInvalidState;
    }
    /* Testing and storing must happen under the same lock. If the last active response ended
       between the two, it would find no answer to send, and this one would be left behind with
       nobody to send it. */
    if (pChannel->ActiveOutputStreams > 0 && pChannel->DelayedResponseStream == OpcUa_Null)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                    "OpcUa_SecureListener_SendOpenSecureChannelResponse: Delaying response for channel %u! %u streams "
                    "active.\n",
                    pChannel->SecureChannelId, pChannel->ActiveOutputStreams);
        pChannel->DelayedResponseStream = pOutput;
        pChannel->DelayedResponse = pAnswer;
        pChannel->DelayedResponseType = &OpcUa_SecureListener_AnswerType;
        bDelayed = OpcUa_True;
    }
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    if (bDelayed)
    {
        /* Stream and answer now belong to the channel. This status is a Good one, so the caller
           reports success although the response has yet to be sent. */
        return OpcUa_GoodCompletesAsynchronously;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureListener_SendOpenSecureChannelResponse: Sending response for channel %u!\n",
                pChannel->SecureChannelId);
    uStatus = OpcUa_SecureListener_SendAnswer(pListener, pChannel, &pOutput, pAnswer);
    /* SendAnswer has already removed the stream; the answer with its thumbprint had to last until
       then. */
    OpcUa_EncodeableObject_Delete(&OpcUa_SecureListener_AnswerType, (OpcUa_Void**)&pAnswer);
    return uStatus;
}

OpcUa_StatusCode OpcUa_SecureListener_SendDelayedOpenSecureChannelResponse(OpcUa_SecureListener* pListener,
                                                                           OpcUa_SecureChannel* pChannel)
{
    OpcUa_OutputStream* pOutput = OpcUa_Null;
    OpcUa_SecureListener_OpenSecureChannelAnswer* pAnswer = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Finding nothing to send is not an error: the function then returns Good, so it can be called
       whenever an answer might be waiting. */
    if (pListener == OpcUa_Null || pChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    /* Besides a waiting stream, two things are required: the held response must be of this file's
       answer type, as the cast below depends on it, and the owner must have given its verdict.
       Otherwise it stays where it is. */
    if (pChannel->DelayedResponseStream != OpcUa_Null && pChannel->DelayedResponseType == &OpcUa_SecureListener_AnswerType &&
        !pChannel->OpenAwaitingOwner)
    {
        /* Taking the answer out of the channel under the lock makes this call its only owner, so
           two threads ending responses at the same time cannot both send it. */
        pOutput = pChannel->DelayedResponseStream;
        pAnswer = (OpcUa_SecureListener_OpenSecureChannelAnswer*)pChannel->DelayedResponse;
        pChannel->DelayedResponseStream = OpcUa_Null;
        pChannel->DelayedResponse = OpcUa_Null;
        pChannel->DelayedResponseType = OpcUa_Null;
    }
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    if (pOutput == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    /* Sent outside the state mutex: writing takes the channel's write
     * mutex, which is never taken under the state mutex. */
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_SecureListener_SendDelayedOpenSecureChannelResponse: Sending response!\n");
    uStatus = OpcUa_SecureListener_SendAnswer(pListener, pChannel, &pOutput, pAnswer);
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_SecureListener_SendDelayedOpenSecureChannelResponse: Done!\n");
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "OpcUa_SecureListener_SendDelayedOpenSecureChannelResponse: Error 0x%08X!\n",
                    uStatus);
    }
    /* The channel no longer refers to the answer, so it is freed here whether or not it was sent. */
    OpcUa_EncodeableObject_Delete(&OpcUa_SecureListener_AnswerType, (OpcUa_Void**)&pAnswer);
    return uStatus;
}

/*============================================================================
 * One OPN chunk
 *===========================================================================*/

OpcUa_StatusCode OpcUa_SecureListener_ProcessOpenSecureChannelRequest(OpcUa_SecureListener* pListener,
                                                                      OpcUa_Handle hConnection,
                                                                      OpcUa_InputStream** ppChunk,
                                                                      OpcUa_Boolean bFinal)
{
    OpcUa_SecureListener_OpenRequest open;
    OpcUa_UInt32 uSecureChannelId = 0;
    OpcUa_UInt32 uRequestedLifetime = 0;
    OpcUa_Stream* pPending = OpcUa_Null;
    OpcUa_StatusCode uAnswer = OpcUa_Good;
    OpcUa_Boolean bForOwner = OpcUa_False;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Refused before anything is made, and the chunk stays with the caller. Failures in the chain
       of steps below close and delete the chunk if it is still there. */
    if (pListener == OpcUa_Null || hConnection == OpcUa_Null || ppChunk == OpcUa_Null || *ppChunk == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* From here on, each return must be preceded by the request's clear. */
    OpcUa_SecureListener_OpenRequest_Initialize(&open);
    /* The first failure skips all later steps. Their order matters: the certificates set the mode
       and the client certificate, the channel is needed for the policy check, the provider for the
       nonce and the chunk, and the decoded request for the keys. */
    uStatus = OpcUa_SecureStream_DecodeAsymmetricSecurityHeader(*ppChunk, &open.uHeaderChannelId,
                                                                &open.SecurityPolicyUri, &open.SenderCertificate,
                                                                &open.ReceiverThumbprint);
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "ProcessOpenSecureChannelRequest: SID %u, SURI \"%s\"\n",
                    open.uHeaderChannelId,
                    OpcUa_String_IsNull(&open.SecurityPolicyUri) ? "" : OpcUa_String_GetRawString(&open.SecurityPolicyUri));
        uStatus = OpcUa_SecureListener_ReadCertificates(pListener, &open);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_FindChannel(pListener, hConnection, &open);
    }
    /* The status must be tested first, because pChannel is set only when the lookup succeeded. */
    if (OpcUa_IsGood(uStatus) && open.pChannel->OpenAwaitingOwner)
    {
        /* The client did not wait for the answer to its last request. */
        uStatus = OpcUa_BadInvalidState;
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Input still pending on the channel means that another message was not finished. That
           input is dropped and the OPN refused, so the two do not get mixed. */
        OpcUa_SecureChannel_GetPendingInputStream(open.pChannel, &pPending);
        if (pPending != OpcUa_Null)
        {
            OpcUa_SecureListener_DropPendingInput(open.pChannel);
            uStatus = OpcUa_BadNotSupported;
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_CheckPolicy(pListener, &open);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_CreateProvider(&open);
    }
    /* Done before the chunk is opened, since the chunk is checked with this certificate. An
       unprotected OPN has no certificate to validate. */
    if (OpcUa_IsGood(uStatus) && open.eAsymmetricMode != (OpcUa_Int32)OpcUa_SecureChannel_SecurityMode_None)
    {
        uStatus = OpcUa_SecureListener_CheckClientCertificate(pListener, &open);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_CreateServerNonce(&open);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_OpenChunk(pListener, &open, ppChunk, bFinal);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_CheckRequest(pListener, &open);
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* Uses the mode stored on the channel and the nonces of both sides, so it can run only
           after the body has been decoded and checked. The key sets stay with the request until
           InstallToken passes them on. */
        uStatus = OpcUa_SecureChannel_DeriveKeys(open.pChannel->SecurityMode, open.pProvider,
                                                 open.pRequest->ClientNonce, open.ServerNonce.Key, &open.pClientKeyset,
                                                 &open.pServerKeyset);
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_SecureListener_InstallToken(pListener, hConnection, &open);
    }
    if (OpcUa_IsBad(uStatus))
    {
        /* Null means that the chunk has already been taken over, so there is nothing left to free
           here. */
        if (*ppChunk != OpcUa_Null)
        {
            OpcUa_Stream_Close(*ppChunk);
            OpcUa_Stream_Delete(ppChunk);
        }
        OpcUa_SecureListener_OpenRequest_Clear(pListener, &open);
        return uStatus;
    }

    /* The request loses its channel pointer once the response stream exists, so the id for the
       later report is taken from the token. */
    uSecureChannelId = open.pToken->ChannelId;
    uRequestedLifetime = open.pRequest->RequestedLifetime;
    if (!open.bRenew)
    {
        /* The owner may refuse the new channel, or answer it later. */
        uAnswer = OpcUa_SecureListener_RaiseChannelEvent(pListener, uSecureChannelId,
                                                         eOpcUa_SecureListener_SecureChannelOpenRequested, OpcUa_Good,
                                                         &open.SenderCertificate, &open.SecurityPolicyUri,
                                                         open.uModeMask, uRequestedLifetime);
        /* The token is already installed at this point. The refusal sends no response and raises
           no Opened event; the owner's status goes to the caller. */
        if (OpcUa_IsBad(uAnswer))
        {
            OpcUa_SecureListener_OpenRequest_Clear(pListener, &open);
            return uAnswer;
        }
    }
    /* uAnswer is still Good for a renewal, since the owner is not asked then. Only a new channel
       can have its answer held for the owner. */
    bForOwner = OpcUa_IsEqual(uAnswer, OpcUa_GoodCompletesAsynchronously);
    uStatus = OpcUa_SecureListener_SendOpenSecureChannelResponse(pListener, &open, bForOwner);
    /* Normally empty by now because the response took the bytes over. It matters when sending
       failed before that, so the nonce does not stay in memory while the outcome is reported. */
    OpcUa_Key_Clear(&open.ServerNonce);
    /* From here the outcome is reported, sent or not; an answer held for
     * the owner is reported when the owner lets it go. */
    if (!bForOwner || OpcUa_IsBad(uStatus))
    {
        OpcUa_SecureListener_ReportOpen(pListener, &open, uSecureChannelId, uStatus, uRequestedLifetime);
    }
    OpcUa_SecureListener_OpenRequest_Clear(pListener, &open);
    /* Good results lose their low 16 bits, so the caller gets the plain code; 0x002E0000,
       GoodCompletesAsynchronously, passes unchanged. Bad results are returned whole. */
    return OpcUa_IsBad(uStatus) ? uStatus : (uStatus & 0xFFFF0000u);
}

/*============================================================================
 * The owner's verdict on a held-back answer
 *===========================================================================*/

OpcUa_StatusCode OpcUa_SecureListener_CompleteOpen(OpcUa_Listener* pListener,
                                                   OpcUa_UInt32 uSecureChannelId,
                                                   OpcUa_StatusCode uStatus,
                                                   const OpcUa_String* sReason)
{
    OpcUa_SecureListener* pRecord =
        OPCUA_SECURELISTENER_RECORD(pListener, CloseConnection, OpcUa_SecureListener_CloseConnection);
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_Handle hConnection = OpcUa_Null;
    OpcUa_Boolean bWaiting = OpcUa_False;
    OpcUa_Boolean bStreamsActive = OpcUa_False;
    OpcUa_StatusCode uResult = OpcUa_Good;

    /* Id 0 is never given to a channel, so it is refused together with a listener that yields no
       record. */
    if (pRecord == OpcUa_Null || uSecureChannelId == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Taken like a received chunk: the network thread must not work on the
     * channel meanwhile. */
    OpcUa_Mutex_Lock(pRecord->Mutex);
    uResult = OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(pRecord->ChannelManager,
                                                                            uSecureChannelId, &pChannel);
    if (OpcUa_IsBad(uResult))
    {
        OpcUa_Mutex_Unlock(pRecord->Mutex);
        return OpcUa_BadSecureChannelIdInvalid;
    }
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    /* The flag is cleared and the active streams are read under one lock, which settles who sends
       the answer. If streams are active, the last one to end finds the flag cleared and sends it;
       if none are, this call does. */
    bWaiting = pChannel->OpenAwaitingOwner;
    pChannel->OpenAwaitingOwner = OpcUa_False;
    /* Kept for the refusal below, which closes the connection only after the channel has been
       closed and unbound from it. */
    hConnection = pChannel->TransportConnection;
    bStreamsActive = pChannel->ActiveOutputStreams > 0 ? OpcUa_True : OpcUa_False;
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    if (!bWaiting)
    {
        /* No answer was waiting, for instance because a verdict had already been given and had
           cleared the flag. Neither an event nor a close follows. */
        uResult = OpcUa_BadInvalidState;
    }
    else if (OpcUa_IsGood(uStatus))
    {
        /* Streams still being written send it when they end. */
        if (!bStreamsActive)
        {
            uResult = OpcUa_SecureListener_SendDelayedOpenSecureChannelResponse(pRecord, pChannel);
        }
        /* Makes up for the report that was left out when the answer was held back. The request is
           long freed, so certificate, policy, mode and lifetime come from the channel. With
           streams still active uResult is Good, and the answer itself follows later. */
        OpcUa_SecureListener_RaiseChannelEvent(pRecord, uSecureChannelId, eOpcUa_SecureListener_SecureChannelOpen,
                                               uResult, &pChannel->PeerCertificate, &pChannel->SecurityPolicyUri,
                                               OpcUa_SecureListener_ModeMask(pChannel->SecurityMode),
                                               pChannel->CurrentToken.RevisedLifetime);
    }
    else
    {
        /* The owner refused. The channel is closed and unbound before the connection is closed
           with the owner's status and reason. uResult stays Good, because it tells whether the
           verdict was carried out and not what it was. */
        OpcUa_SecureChannel_Close(pChannel);
        OpcUa_SecureListener_UnbindConnection(pRecord, pChannel, OpcUa_False);
        if (hConnection != OpcUa_Null)
        {
            OpcUa_Listener_CloseConnectionWithReason(pRecord->TransportListener, hConnection, uStatus, sReason);
        }
    }
    /* Gives back the reference taken by the lookup, while the listener's mutex is still held. */
    OpcUa_SecureListener_ReleaseChannel(pRecord, &pChannel);
    OpcUa_Mutex_Unlock(pRecord->Mutex);
    OpcUa_SecureListener_LimitUnbound(pRecord);
    return uResult;
}
