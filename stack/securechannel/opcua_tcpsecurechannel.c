/*
 * Holds the security state of one secure channel: its current and previous token with their key
 * sets and crypto providers, its sequence counters and whether it is open. Create fills the
 * function slots through which owners call; a token made by GenerateSecurityToken or
 * RenewSecurityToken changes nothing until Open or Renew installs it. StateMutex guards this
 * state, and the two security set getters return Good with it still held, so ReleaseSecuritySet
 * must follow. WriteMutex is a separate lock that callers take and give back themselves. Clear
 * takes neither lock, so the channel must be out of use by then.
 */
#include "opcua_tcpsecurechannel.h"

#include <string.h>

#include "opcua_bufferlist.h"
#include "opcua_builtintypes.h"
#include "opcua_core.h"
#include "opcua_key.h"
#include "opcua_trace.h"

/* Bytes of the record's handle block. */
#define OpcUa_TcpSecureChannel_HandleSize 4u

/* A lifetime in milliseconds per tick of the channel table's timer, and per
 * grace tick. */
#define OpcUa_TcpSecureChannel_LifetimeTickMs 10000u
#define OpcUa_TcpSecureChannel_GraceTickMs 40000u

/* The contents are cleared before the block is freed, and the slot is nulled, so a second run on
   the same slot does nothing. Key sets given to Open or Renew must therefore come from
   OpcUa_Memory_Alloc. */
static OpcUa_Void OpcUa_TcpSecureChannel_DeleteKeyset(OpcUa_SecurityKeyset** ppKeyset)
{
    if (*ppKeyset != OpcUa_Null)
    {
        OpcUa_SecurityKeyset_Clear(*ppKeyset);
        OpcUa_Memory_Free(*ppKeyset);
        *ppKeyset = OpcUa_Null;
    }
}

/* Looks at one slot only. Where the current and the previous slot may share one provider object,
   the caller has to compare them first, or the other slot would keep a pointer to freed memory. */
static OpcUa_Void OpcUa_TcpSecureChannel_DeleteProvider(OpcUa_CryptoProvider** ppProvider)
{
    if (*ppProvider != OpcUa_Null)
    {
        OpcUa_CryptoProvider_Delete(*ppProvider);
        OpcUa_Memory_Free(*ppProvider);
        *ppProvider = OpcUa_Null;
    }
}

/* A copy of a certificate, or a null ByteString for none or an empty one. */
static OpcUa_StatusCode OpcUa_TcpSecureChannel_CopyCertificate(const OpcUa_ByteString* pSource,
                                                               OpcUa_ByteString* pTarget)
{
    OpcUa_ByteString_Initialize(pTarget);
    /* A negative length counts as no certificate, just like 0. The target was initialized above,
       so it stays a null ByteString and the result is still Good. */
    if (pSource == OpcUa_Null || pSource->Length <= 0 || pSource->Data == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    return OpcUa_IsGood(OpcUa_ByteString_CopyTo(pSource, pTarget)) ? OpcUa_Good : OpcUa_BadOutOfMemory;
}

/* Shared by NewToken, for a token handed to an owner, and Install, for the one stored in the
   channel. It takes no lock itself; both callers hold StateMutex around it. */
static OpcUa_Void OpcUa_TcpSecureChannel_SetToken(OpcUa_ChannelSecurityToken* pToken,
                                                  OpcUa_UInt32 uChannelId,
                                                  OpcUa_UInt32 uTokenId,
                                                  OpcUa_DateTime createdAt,
                                                  OpcUa_UInt32 uRevisedLifetime)
{
    pToken->ChannelId = uChannelId;
    pToken->TokenId = uTokenId;
    pToken->CreatedAt = createdAt;
    pToken->RevisedLifetime = uRevisedLifetime;
}

/* The record, its handle block and the two mutexes are made in turn, and a failure undoes the
   steps before it. The channel is stored in the caller's pointer only after the last step, so a
   half-built one is never visible. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_Create(OpcUa_SecureChannel** ppChannel)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppChannel = OpcUa_Null;

    pChannel = (OpcUa_SecureChannel*)OpcUa_Memory_Alloc(sizeof(OpcUa_SecureChannel));
    if (pChannel == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    /* The zeros matter beyond tidiness: Install, GetSecuritySet and Clear recognise empty key set,
       provider and stream slots by null, and ReceivedSequenceNumberValid starts false so that the
       first received number is accepted. */
    memset(pChannel, 0, sizeof(OpcUa_SecureChannel));
    /* Nothing here reads the block's bytes. Its presence marks a live record: the two token
       functions and Clear refuse a channel whose Handle is null. */
    pChannel->Handle = OpcUa_Memory_Alloc(OpcUa_TcpSecureChannel_HandleSize);
    if (pChannel->Handle == OpcUa_Null)
    {
        OpcUa_Memory_Free(pChannel);
        return OpcUa_BadOutOfMemory;
    }
    memset(pChannel->Handle, 0, OpcUa_TcpSecureChannel_HandleSize);

    uStatus = OpcUa_Mutex_Create(&pChannel->StateMutex);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Mutex_Create(&pChannel->WriteMutex);
        /* Only the first mutex exists at this point, so it is deleted here; the common cleanup
           below frees memory and knows nothing of mutexes. */
        if (OpcUa_IsBad(uStatus))
        {
            OpcUa_Mutex_Delete(&pChannel->StateMutex);
        }
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Memory_Free(pChannel->Handle);
        OpcUa_Memory_Free(pChannel);
        return uStatus;
    }

    pChannel->NextTokenId = 1;
    /* GetSequenceNumber increments before it returns, so a start of 50 makes 51 the first number
       handed out. */
    pChannel->SequenceNumber = 50;
    pChannel->State = OpcUa_SecureChannelState_Created;
    pChannel->SecurityMode = OpcUa_SecureChannel_SecurityMode_None;
    OpcUa_String_Initialize(&pChannel->SecurityPolicyUri);
    OpcUa_String_Initialize(&pChannel->PeerInfo);
    OpcUa_ByteString_Initialize(&pChannel->PeerCertificate);
    OpcUa_ByteString_Initialize(&pChannel->OwnCertificate);

    /* ReviseLifetime and CheckReceivedSequenceNumber have no slot and are called by name. IsOpen
       is the one slot filled with a function from outside the OpcUa_TcpSecureChannel group. */
    pChannel->Open = OpcUa_TcpSecureChannel_Open;
    pChannel->Renew = OpcUa_TcpSecureChannel_Renew;
    pChannel->Close = OpcUa_TcpSecureChannel_Close;
    pChannel->GenerateSecurityToken = OpcUa_TcpSecureChannel_GenerateSecurityToken;
    pChannel->RenewSecurityToken = OpcUa_TcpSecureChannel_RenewSecurityToken;
    pChannel->GetSecuritySet = OpcUa_TcpSecureChannel_GetSecuritySet;
    pChannel->GetCurrentSecuritySet = OpcUa_TcpSecureChannel_GetCurrentSecuritySet;
    pChannel->ReleaseSecuritySet = OpcUa_TcpSecureChannel_ReleaseSecuritySet;
    pChannel->GetSequenceNumber = OpcUa_TcpSecureChannel_GetSequenceNumber;
    pChannel->IsOpen = OpcUa_SecureChannel_IsOpen;
    pChannel->LockWriteMutex = OpcUa_TcpSecureChannel_LockWriteMutex;
    pChannel->UnlockWriteMutex = OpcUa_TcpSecureChannel_UnlockWriteMutex;

    *ppChannel = pChannel;
    return OpcUa_Good;
}

/* Open and Renew: the token, the certificates and the tick counters, then
 * the key sets and provider. The certificates are copied first, so that a
 * failure changes nothing and leaves the key sets and provider the
 * caller's. A renewal keeps what it replaces as the previous token. */
static OpcUa_StatusCode OpcUa_TcpSecureChannel_Install(OpcUa_Boolean bRenew,
                                                       OpcUa_SecureChannel* pChannel,
                                                       OpcUa_Handle hTransportConnection,
                                                       OpcUa_UInt32 uChannelId,
                                                       OpcUa_UInt32 uTokenId,
                                                       OpcUa_DateTime createdAt,
                                                       OpcUa_UInt32 uRevisedLifetime,
                                                       OpcUa_UInt32 uSecurityMode,
                                                       const OpcUa_ByteString* pPeerCertificate,
                                                       const OpcUa_ByteString* pOwnCertificate,
                                                       OpcUa_SecurityKeyset* pReceivingKeyset,
                                                       OpcUa_SecurityKeyset* pSendingKeyset,
                                                       OpcUa_CryptoProvider* pCryptoProvider)
{
    OpcUa_ByteString peerCertificate;
    OpcUa_ByteString ownCertificate;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    /* Key sets are not checked: a null one is stored as given, and GetSecuritySet then treats a
       token without a receiving key set as unknown. */
    if (pChannel == OpcUa_Null || hTransportConnection == OpcUa_Null || pCryptoProvider == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_ByteString_Initialize(&ownCertificate);
    uStatus = OpcUa_TcpSecureChannel_CopyCertificate(pPeerCertificate, &peerCertificate);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_TcpSecureChannel_CopyCertificate(pOwnCertificate, &ownCertificate);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_ByteString_Clear(&peerCertificate);
        return uStatus;
    }

    /* Tokens, key sets, provider and state change in one locked stretch, so a thread asking for a
       security set gets either the old token with its keys or the new token with its keys, not a
       mixture. */
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    if (bRenew)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_TcpSecureChannel_Renew: New token id for channel %u is %u\n",
                    pChannel->SecureChannelId, uTokenId);
        /* The current token moves down one slot, and the keys that were in the previous slot are
           deleted before their pointers are overwritten. With token 1 current, a Renew to 2 leaves
           1 as previous; a further Renew to 3 drops the keys of 1 and leaves 2 as previous. */
        pChannel->PreviousToken = pChannel->CurrentToken;
        OpcUa_TcpSecureChannel_DeleteKeyset(&pChannel->PreviousReceivingKeyset);
        OpcUa_TcpSecureChannel_DeleteKeyset(&pChannel->PreviousSendingKeyset);
        pChannel->PreviousReceivingKeyset = pChannel->CurrentReceivingKeyset;
        pChannel->PreviousSendingKeyset = pChannel->CurrentSendingKeyset;
        /* An owner may reuse one provider object across renewals: it is
         * deleted only once nothing refers to it any more. */
        if (pChannel->PreviousCryptoProvider != pChannel->CurrentCryptoProvider &&
            pChannel->PreviousCryptoProvider != pCryptoProvider)
        {
            /* If one provider object is passed at each renewal, the second renewal finds it in
               both slots and skips this. Deleting it would leave the current slot pointing at
               freed memory. */
            OpcUa_TcpSecureChannel_DeleteProvider(&pChannel->PreviousCryptoProvider);
        }
        pChannel->PreviousCryptoProvider = pChannel->CurrentCryptoProvider;
    }
    else
    {
        /* A second Open replaces what the first installed. */
        if (pChannel->CurrentReceivingKeyset != pReceivingKeyset)
        {
            /* Skipped when the same object is passed in again, because it is stored once more a
               few lines below. */
            OpcUa_TcpSecureChannel_DeleteKeyset(&pChannel->CurrentReceivingKeyset);
        }
        if (pChannel->CurrentSendingKeyset != pSendingKeyset)
        {
            OpcUa_TcpSecureChannel_DeleteKeyset(&pChannel->CurrentSendingKeyset);
        }
        if (pChannel->CurrentCryptoProvider != pCryptoProvider &&
            pChannel->CurrentCryptoProvider != pChannel->PreviousCryptoProvider)
        {
            /* A provider that the previous slot also refers to stays alive, since GetSecuritySet
               can still hand it out for the previous token. */
            OpcUa_TcpSecureChannel_DeleteProvider(&pChannel->CurrentCryptoProvider);
        }
    }
    /* The only place here that writes the flag: Open makes it true, Renew false.
       GetCurrentSecuritySet chooses its slot by it. */
    pChannel->CurrentTokenActive = !bRenew;
    pChannel->CurrentReceivingKeyset = pReceivingKeyset;
    pChannel->CurrentSendingKeyset = pSendingKeyset;
    pChannel->CurrentCryptoProvider = pCryptoProvider;

    OpcUa_ByteString_Clear(&pChannel->PeerCertificate);
    OpcUa_ByteString_Clear(&pChannel->OwnCertificate);
    /* The struct assignment hands the copies' memory to the channel, so the locals must not be
       cleared afterwards. The old certificates had to be cleared just before, or their memory
       would be lost. */
    pChannel->PeerCertificate = peerCertificate;
    pChannel->OwnCertificate = ownCertificate;
    pChannel->SecureChannelId = uChannelId;
    OpcUa_TcpSecureChannel_SetToken(&pChannel->CurrentToken, uChannelId, uTokenId, createdAt, uRevisedLifetime);
    pChannel->State = OpcUa_SecureChannelState_Opened;
    pChannel->TransportConnection = hTransportConnection;
    pChannel->SecurityMode = uSecurityMode;
    /* Both divisions drop the remainder: 600000 ms gives 60 lifetime and 15 grace ticks, 900000 ms
       gives 90 and 22 (22.5 cut down). */
    pChannel->LifetimeTicks = uRevisedLifetime / OpcUa_TcpSecureChannel_LifetimeTickMs;
    pChannel->GraceTicks = uRevisedLifetime / OpcUa_TcpSecureChannel_GraceTickMs;
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    return OpcUa_Good;
}

/* The macros supply the shared parameter list and Install's remaining arguments, so Open and Renew
   have one signature and differ only in the flag. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_Open OPCUA_SECURECHANNEL_INSTALL_PARAMETERS
{
    return OpcUa_TcpSecureChannel_Install(OpcUa_False, pChannel, OPCUA_SECURECHANNEL_INSTALL_ARGUMENTS);
}

OpcUa_StatusCode OpcUa_TcpSecureChannel_Renew OPCUA_SECURECHANNEL_INSTALL_PARAMETERS
{
    return OpcUa_TcpSecureChannel_Install(OpcUa_True, pChannel, OPCUA_SECURECHANNEL_INSTALL_ARGUMENTS);
}

/* Only the state changes. Tokens and key sets stay until Clear, and the getters do not look at the
   state, so a set can still be fetched from a closed channel. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_Close(OpcUa_SecureChannel* pChannel)
{
    if (pChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    pChannel->State = OpcUa_SecureChannelState_Closed;
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    return OpcUa_Good;
}

/* A new token of the channel id with the next token id, made now. */
static OpcUa_StatusCode OpcUa_TcpSecureChannel_NewToken(OpcUa_SecureChannel* pChannel,
                                                        OpcUa_UInt32 uChannelId,
                                                        OpcUa_UInt32 uRequestedLifetime,
                                                        OpcUa_ChannelSecurityToken** ppToken)
{
    OpcUa_ChannelSecurityToken* pToken = OpcUa_Null;
    OpcUa_UInt32 uRevisedLifetime = 0;

    pToken = (OpcUa_ChannelSecurityToken*)OpcUa_Memory_Alloc(sizeof(OpcUa_ChannelSecurityToken));
    if (pToken == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    OpcUa_ChannelSecurityToken_Initialize(pToken);
    /* The status is not looked at because the one failure, a null output pointer, cannot occur
       here. */
    OpcUa_TcpSecureChannel_ReviseLifetime(uRequestedLifetime, &uRevisedLifetime);
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    /* The id is read and advanced under one lock, so two threads asking at the same time get
       different ids, for example 1 and 2. An id is used up even if its token is never installed. */
    OpcUa_TcpSecureChannel_SetToken(pToken, uChannelId, pChannel->NextTokenId, OpcUa_DateTime_UtcNow(),
                                    uRevisedLifetime);
    pChannel->NextTokenId++;
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    *ppToken = pToken;
    return OpcUa_Good;
}

/* The token is built and handed out without the channel keeping a reference to it. It takes effect
   when its values are passed to Open or Renew. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_GenerateSecurityToken(OpcUa_SecureChannel* pChannel,
                                                              OpcUa_UInt32 uRequestedLifetime,
                                                              OpcUa_ChannelSecurityToken** ppToken)
{
    OpcUa_UInt32 uChannelId = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pChannel == OpcUa_Null || pChannel->Handle == OpcUa_Null || ppToken == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppToken = OpcUa_Null;
    /* Unlocked again before NewToken, which locks the same mutex for the token id. */
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    uChannelId = pChannel->SecureChannelId;
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    uStatus = OpcUa_TcpSecureChannel_NewToken(pChannel, uChannelId, uRequestedLifetime, ppToken);
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_TcpSecureChannel_GenerateSecurityToken: TOKEN ID is %u-%u\n",
                    (*ppToken)->ChannelId, (*ppToken)->TokenId);
    }
    return uStatus;
}

/* Follows the same path as GenerateSecurityToken but needs no lock for the channel id, which comes
   from the caller's token. That id is used as given and not compared with the channel's own. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_RenewSecurityToken(OpcUa_SecureChannel* pChannel,
                                                           const OpcUa_ChannelSecurityToken* pCurrentToken,
                                                           OpcUa_UInt32 uRequestedLifetime,
                                                           OpcUa_ChannelSecurityToken** ppToken)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pChannel == OpcUa_Null || pChannel->Handle == OpcUa_Null || pCurrentToken == OpcUa_Null ||
        ppToken == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppToken = OpcUa_Null;
    uStatus = OpcUa_TcpSecureChannel_NewToken(pChannel, pCurrentToken->ChannelId, uRequestedLifetime, ppToken);
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_TcpSecureChannel_RenewSecurityToken: TOKEN ID is %u-%u\n",
                    (*ppToken)->ChannelId, (*ppToken)->TokenId);
    }
    return uStatus;
}

/* A request of 0 becomes 600000, 900000 is kept and 7200000 becomes 3600000; the two limits
   themselves pass unchanged. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_ReviseLifetime(OpcUa_UInt32 uRequestedLifetime, OpcUa_UInt32* puRevisedLifetime)
{
    if (puRevisedLifetime == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (uRequestedLifetime < OpcUa_TcpSecureChannel_MinimumLifetime)
    {
        *puRevisedLifetime = OpcUa_TcpSecureChannel_MinimumLifetime;
    }
    else if (uRequestedLifetime > OpcUa_TcpSecureChannel_MaximumLifetime)
    {
        *puRevisedLifetime = OpcUa_TcpSecureChannel_MaximumLifetime;
    }
    else
    {
        *puRevisedLifetime = uRequestedLifetime;
    }
    return OpcUa_Good;
}

/* The pointers handed out remain the channel's. They may be used only while StateMutex is held,
   because a later Renew or Open can delete what they point to. */
static OpcUa_Void OpcUa_TcpSecureChannel_HandOut(OpcUa_SecurityKeyset* pReceivingKeyset,
                                                 OpcUa_SecurityKeyset* pSendingKeyset,
                                                 OpcUa_CryptoProvider* pCryptoProvider,
                                                 OpcUa_SecurityKeyset** ppReceivingKeyset,
                                                 OpcUa_SecurityKeyset** ppSendingKeyset,
                                                 OpcUa_CryptoProvider** ppCryptoProvider)
{
    if (ppReceivingKeyset != OpcUa_Null)
    {
        *ppReceivingKeyset = pReceivingKeyset;
    }
    if (ppSendingKeyset != OpcUa_Null)
    {
        *ppSendingKeyset = pSendingKeyset;
    }
    if (ppCryptoProvider != OpcUa_Null)
    {
        *ppCryptoProvider = pCryptoProvider;
    }
}

/* The two matches return without unlocking, which keeps a Renew on another thread from deleting
   the keys in use. The failure path has already unlocked, so ReleaseSecuritySet must not be called
   after it. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_GetSecuritySet(OpcUa_SecureChannel* pChannel,
                                                       OpcUa_UInt32 uTokenId,
                                                       OpcUa_SecurityKeyset** ppReceivingKeyset,
                                                       OpcUa_SecurityKeyset** ppSendingKeyset,
                                                       OpcUa_CryptoProvider** ppCryptoProvider)
{
    if (pChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "GetSecurityKeyset: Keysets for token id %u at channel %i requested.\n",
                uTokenId, (OpcUa_Int)pChannel->SecureChannelId);
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    /* A token slot that never received keys matches no id, not even the 0
     * it holds: a peer naming token 0 must not reach absent keys. */
    if (pChannel->CurrentReceivingKeyset != OpcUa_Null && uTokenId == pChannel->CurrentToken.TokenId)
    {
        OpcUa_TcpSecureChannel_HandOut(pChannel->CurrentReceivingKeyset, pChannel->CurrentSendingKeyset,
                                       pChannel->CurrentCryptoProvider, ppReceivingKeyset, ppSendingKeyset,
                                       ppCryptoProvider);
        return OpcUa_Good;
    }
    /* Chunks secured with the old token may still arrive after a renewal. With 2 current and 1
       previous, id 1 is answered here, while 3 falls through to the error. */
    if (pChannel->PreviousReceivingKeyset != OpcUa_Null && uTokenId == pChannel->PreviousToken.TokenId)
    {
        OpcUa_TcpSecureChannel_HandOut(pChannel->PreviousReceivingKeyset, pChannel->PreviousSendingKeyset,
                                       pChannel->PreviousCryptoProvider, ppReceivingKeyset, ppSendingKeyset,
                                       ppCryptoProvider);
        return OpcUa_Good;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR, "GetSecurityKeyset: Token id %u at secure channel %u invalid!\n", uTokenId,
                pChannel->SecureChannelId);
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    return OpcUa_BadSecureChannelTokenUnknown;
}

/* Chooses by CurrentTokenActive alone and succeeds for any channel that is not null, even before
   the first Open, when it yields token id 0 and null sets. The mutex is held on return then too. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_GetCurrentSecuritySet(OpcUa_SecureChannel* pChannel,
                                                              OpcUa_UInt32* puTokenId,
                                                              OpcUa_SecurityKeyset** ppReceivingKeyset,
                                                              OpcUa_SecurityKeyset** ppSendingKeyset,
                                                              OpcUa_CryptoProvider** ppCryptoProvider)
{
    if (pChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    if (pChannel->CurrentTokenActive)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "GetCurrentSecuritySet: Current Keysets requested. Returned token id is %u\n",
                    pChannel->CurrentToken.TokenId);
        if (puTokenId != OpcUa_Null)
        {
            *puTokenId = pChannel->CurrentToken.TokenId;
        }
        OpcUa_TcpSecureChannel_HandOut(pChannel->CurrentReceivingKeyset, pChannel->CurrentSendingKeyset,
                                       pChannel->CurrentCryptoProvider, ppReceivingKeyset, ppSendingKeyset,
                                       ppCryptoProvider);
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "GetCurrentSecuritySet: Current Keysets requested. Inactive. Returned token id is %u\n",
                    pChannel->PreviousToken.TokenId);
        if (puTokenId != OpcUa_Null)
        {
            *puTokenId = pChannel->PreviousToken.TokenId;
        }
        OpcUa_TcpSecureChannel_HandOut(pChannel->PreviousReceivingKeyset, pChannel->PreviousSendingKeyset,
                                       pChannel->PreviousCryptoProvider, ppReceivingKeyset, ppSendingKeyset,
                                       ppCryptoProvider);
    }
    return OpcUa_Good;
}

/* Gives back the lock left by either getter, once for each Good result. The token id goes into the
   trace only and is not compared with the set that was handed out. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_ReleaseSecuritySet(OpcUa_SecureChannel* pChannel, OpcUa_UInt32 uTokenId)
{
    if (pChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "ReleaseSecurityKeyset: Keyset for token %u released.\n", uTokenId);
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    return OpcUa_Good;
}

/* The lock covers the increment and not the sending: two threads get different numbers, but chunks
   leave in number order only if the callers also serialize their writes. */
OpcUa_UInt32 OpcUa_TcpSecureChannel_GetSequenceNumber(OpcUa_SecureChannel* pChannel)
{
    OpcUa_UInt32 uSequenceNumber = 0;

    if (pChannel == OpcUa_Null)
    {
        return 0;
    }
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    uSequenceNumber = ++pChannel->SequenceNumber;
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    return uSequenceNumber;
}

/* After 7 only 8 passes; 7 again or 9 closes the channel. After 4294966272, which lies above the
   wrap start, 5 passes as a wrap; after 4294966271, which does not, 5 is refused. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_CheckReceivedSequenceNumber(OpcUa_SecureChannel* pChannel,
                                                                    OpcUa_UInt32 uSequenceNumber)
{
    OpcUa_UInt32 uLast = 0;
    OpcUa_Boolean bAccepted = OpcUa_False;

    if (pChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pChannel->StateMutex);
    uLast = pChannel->ReceivedSequenceNumber;
    /* A flag of its own is needed because 0 can be a real sequence number and so cannot stand for
       none received yet. */
    if (!pChannel->ReceivedSequenceNumberValid)
    {
        bAccepted = OpcUa_True;
    }
    else if (uLast != OpcUa_UInt32_Max && uSequenceNumber == uLast + 1)
    {
        bAccepted = OpcUa_True;
    }
    else if (uLast > OpcUa_TcpSecureChannel_SequenceNumberWrapStart &&
             uSequenceNumber < OpcUa_TcpSecureChannel_SequenceNumberWrapLimit)
    {
        bAccepted = OpcUa_True;
    }

    if (bAccepted)
    {
        pChannel->ReceivedSequenceNumber = uSequenceNumber;
        pChannel->ReceivedSequenceNumberValid = OpcUa_True;
    }
    else
    {
        /* A replayed or skipped chunk ends the channel: nothing more it
         * carries can be trusted. */
        OpcUa_Trace(OPCUA_TRACE_LEVEL_WARNING,
                    "OpcUa_TcpSecureChannel_CheckReceivedSequenceNumber: Channel %u received sequence number %u "
                    "after %u; closing!\n",
                    pChannel->SecureChannelId, uSequenceNumber, uLast);
        /* Set directly, because Close would lock StateMutex, which is already held here. The last
           accepted number stays as it was. */
        pChannel->State = OpcUa_SecureChannelState_Closed;
    }
    OpcUa_Mutex_Unlock(pChannel->StateMutex);
    return bAccepted ? OpcUa_Good : OpcUa_BadSecurityChecksFailed;
}

/* Uses WriteMutex and not StateMutex, so a thread holding it through a long write does not keep
   others from the key sets or the state. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_LockWriteMutex(OpcUa_SecureChannel* pChannel)
{
    if (pChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Lock(pChannel->WriteMutex);
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_TcpSecureChannel_UnlockWriteMutex(OpcUa_SecureChannel* pChannel)
{
    if (pChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_Mutex_Unlock(pChannel->WriteMutex);
    return OpcUa_Good;
}

/* Empties the record but does not free it; Delete does that. Nulling Handle marks the record as
   cleared, so a second Clear is refused instead of releasing things again. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_Clear(OpcUa_SecureChannel* pChannel)
{
    if (pChannel == OpcUa_Null || pChannel->Handle == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_String_Clear(&pChannel->SecurityPolicyUri);
    OpcUa_String_Clear(&pChannel->PeerInfo);
    OpcUa_Memory_Free(pChannel->Handle);
    pChannel->Handle = OpcUa_Null;
    OpcUa_ByteString_Clear(&pChannel->PeerCertificate);
    OpcUa_ByteString_Clear(&pChannel->OwnCertificate);

    OpcUa_TcpSecureChannel_DeleteKeyset(&pChannel->CurrentReceivingKeyset);
    OpcUa_TcpSecureChannel_DeleteKeyset(&pChannel->CurrentSendingKeyset);
    OpcUa_TcpSecureChannel_DeleteKeyset(&pChannel->PreviousReceivingKeyset);
    OpcUa_TcpSecureChannel_DeleteKeyset(&pChannel->PreviousSendingKeyset);
    /* After renewals one provider object may sit in both slots. Dropping the second reference
       keeps it from being deleted twice. */
    if (pChannel->PreviousCryptoProvider == pChannel->CurrentCryptoProvider)
    {
        pChannel->PreviousCryptoProvider = OpcUa_Null;
    }
    OpcUa_TcpSecureChannel_DeleteProvider(&pChannel->CurrentCryptoProvider);
    OpcUa_TcpSecureChannel_DeleteProvider(&pChannel->PreviousCryptoProvider);

    if (pChannel->PendingInputStream != OpcUa_Null)
    {
        OpcUa_Stream_Close(pChannel->PendingInputStream);
        OpcUa_Stream_Delete(&pChannel->PendingInputStream);
    }
    /* Unbinding hands a channel's queue on; one deleted while bound tells
     * its senders here. */
    OpcUa_BufferList_Delete(&pChannel->SendQueue);
    OpcUa_Mutex_Delete(&pChannel->StateMutex);
    OpcUa_Stream_Delete(&pChannel->DelayedResponseStream);
    if (pChannel->DelayedResponse != OpcUa_Null)
    {
        /* The type's Clear releases what the response's fields own, and the free below releases
           the block itself. Without a type only the block can go. */
        if (pChannel->DelayedResponseType != OpcUa_Null && pChannel->DelayedResponseType->Clear != OpcUa_Null)
        {
            pChannel->DelayedResponseType->Clear(pChannel->DelayedResponse);
        }
        OpcUa_Memory_Free(pChannel->DelayedResponse);
        pChannel->DelayedResponse = OpcUa_Null;
    }
    OpcUa_Mutex_Delete(&pChannel->WriteMutex);
    return OpcUa_Good;
}

/* The record is freed whatever Clear returns, and Clear's status is passed on to the caller. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_Delete(OpcUa_SecureChannel** ppChannel)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppChannel == OpcUa_Null || *ppChannel == OpcUa_Null)
    {
        return OpcUa_Good;
    }
    uStatus = OpcUa_TcpSecureChannel_Clear(*ppChannel);
    OpcUa_Memory_Free(*ppChannel);
    *ppChannel = OpcUa_Null;
    return uStatus;
}
