/* The secure channel record: what one side of a secure conversation channel
 * keeps about it (id and state, security mode and policy, certificates, the
 * current and the previous security token with their key sets and crypto
 * provider, the sequence numbers sent and received, the partly received
 * message, the chunks waiting for the socket). The record is its own
 * interface: its operations sit in the slots below and are filled by
 * OpcUa_TcpSecureChannel_Create (opcua_tcpsecurechannel.h). The secure
 * listener, the secure connection and the secure stream share it. */
#ifndef OPCUA_SECURECHANNEL_H_
#define OPCUA_SECURECHANNEL_H_

#include "opcua_bufferlist.h"
#include "opcua_crypto.h"
#include "opcua_encodeabletype.h"
#include "opcua_listener.h"
#include "opcua_types.h"

OPCUA_BEGIN_EXTERN_C

/* Message security modes of a channel and of its streams. */
#define OpcUa_SecureChannel_SecurityMode_None 1u
#define OpcUa_SecureChannel_SecurityMode_Sign OpcUa_Crypto_SecurityMode_Sign
#define OpcUa_SecureChannel_SecurityMode_SignAndEncrypt OpcUa_Crypto_SecurityMode_SignAndEncrypt

/* Channel states. A closed channel is never opened again, only deleted. */
#define OpcUa_SecureChannelState_Created 0u
#define OpcUa_SecureChannelState_Opened 1u
#define OpcUa_SecureChannelState_Closed 2u

typedef struct _OpcUa_SecureChannel OpcUa_SecureChannel;

/* Told once whether a message whose last chunk had to wait in the queues
 * went out (see OpcUa_BufferList_PfnSent). */
typedef OpcUa_BufferList_PfnSent OpcUa_SecureChannel_PfnMessageSent;

/* Open and Renew install a token with its key sets and provider; on success
 * the channel owns the two key sets and the provider. Their parameters, and
 * the arguments after the channel as a dispatcher passes them on: */
#define OPCUA_SECURECHANNEL_INSTALL_PARAMETERS                                                                  \
    (OpcUa_SecureChannel * pChannel, OpcUa_Handle hTransportConnection, OpcUa_UInt32 uChannelId,                \
     OpcUa_UInt32 uTokenId, OpcUa_DateTime createdAt, OpcUa_UInt32 uRevisedLifetime, OpcUa_UInt32 uSecurityMode, \
     const OpcUa_ByteString* pPeerCertificate, const OpcUa_ByteString* pOwnCertificate,                       \
     OpcUa_SecurityKeyset* pReceivingKeyset, OpcUa_SecurityKeyset* pSendingKeyset,                             \
     OpcUa_CryptoProvider* pCryptoProvider)
#define OPCUA_SECURECHANNEL_INSTALL_ARGUMENTS                                                                \
    hTransportConnection, uChannelId, uTokenId, createdAt, uRevisedLifetime, uSecurityMode, pPeerCertificate, \
        pOwnCertificate, pReceivingKeyset, pSendingKeyset, pCryptoProvider

typedef OpcUa_StatusCode(OpcUa_SecureChannel_PfnOpen) OPCUA_SECURECHANNEL_INSTALL_PARAMETERS;
typedef OpcUa_SecureChannel_PfnOpen OpcUa_SecureChannel_PfnRenew;
typedef OpcUa_StatusCode (OpcUa_SecureChannel_PfnClose)(OpcUa_SecureChannel* pChannel);
typedef OpcUa_StatusCode (OpcUa_SecureChannel_PfnGenerateSecurityToken)(OpcUa_SecureChannel* pChannel,
                                                                        OpcUa_UInt32 uRequestedLifetime,
                                                                        OpcUa_ChannelSecurityToken** ppToken);
typedef OpcUa_StatusCode (OpcUa_SecureChannel_PfnRenewSecurityToken)(OpcUa_SecureChannel* pChannel,
                                                                     const OpcUa_ChannelSecurityToken* pCurrentToken,
                                                                     OpcUa_UInt32 uRequestedLifetime,
                                                                     OpcUa_ChannelSecurityToken** ppToken);
typedef OpcUa_StatusCode (OpcUa_SecureChannel_PfnGetSecuritySet)(OpcUa_SecureChannel* pChannel,
                                                                 OpcUa_UInt32 uTokenId,
                                                                 OpcUa_SecurityKeyset** ppReceivingKeyset,
                                                                 OpcUa_SecurityKeyset** ppSendingKeyset,
                                                                 OpcUa_CryptoProvider** ppCryptoProvider);
typedef OpcUa_StatusCode (OpcUa_SecureChannel_PfnGetCurrentSecuritySet)(OpcUa_SecureChannel* pChannel,
                                                                        OpcUa_UInt32* puTokenId,
                                                                        OpcUa_SecurityKeyset** ppReceivingKeyset,
                                                                        OpcUa_SecurityKeyset** ppSendingKeyset,
                                                                        OpcUa_CryptoProvider** ppCryptoProvider);
typedef OpcUa_StatusCode (OpcUa_SecureChannel_PfnReleaseSecuritySet)(OpcUa_SecureChannel* pChannel,
                                                                     OpcUa_UInt32 uTokenId);
typedef OpcUa_UInt32 (OpcUa_SecureChannel_PfnGetSequenceNumber)(OpcUa_SecureChannel* pChannel);
typedef OpcUa_Boolean (OpcUa_SecureChannel_PfnIsOpen)(OpcUa_SecureChannel* pChannel);
typedef OpcUa_StatusCode (OpcUa_SecureChannel_PfnLockWriteMutex)(OpcUa_SecureChannel* pChannel);
typedef OpcUa_StatusCode (OpcUa_SecureChannel_PfnUnlockWriteMutex)(OpcUa_SecureChannel* pChannel);

/* Gives back one reference the caller holds (the server's channel table):
 * the owner, then the caller's channel pointer, which becomes null. */
typedef OpcUa_StatusCode (OpcUa_SecureChannel_PfnRelease)(OpcUa_Void* pOwner, OpcUa_SecureChannel** ppChannel);

struct _OpcUa_SecureChannel
{
    OpcUa_Handle Handle; /* a small zeroed block: Clear refuses a record without it */
    OpcUa_UInt32 SecureChannelId;

    OpcUa_SecureChannel_PfnOpen* Open;
    OpcUa_SecureChannel_PfnRenew* Renew;
    OpcUa_SecureChannel_PfnClose* Close;
    OpcUa_SecureChannel_PfnGenerateSecurityToken* GenerateSecurityToken;
    OpcUa_SecureChannel_PfnRenewSecurityToken* RenewSecurityToken;
    OpcUa_SecureChannel_PfnGetSecuritySet* GetSecuritySet;
    OpcUa_SecureChannel_PfnGetCurrentSecuritySet* GetCurrentSecuritySet;
    OpcUa_SecureChannel_PfnReleaseSecuritySet* ReleaseSecuritySet;
    OpcUa_SecureChannel_PfnGetSequenceNumber* GetSequenceNumber;
    OpcUa_SecureChannel_PfnIsOpen* IsOpen;
    OpcUa_SecureChannel_PfnLockWriteMutex* LockWriteMutex;
    OpcUa_SecureChannel_PfnUnlockWriteMutex* UnlockWriteMutex;

    /* Guards every field below (recursive). GetSecuritySet and
     * GetCurrentSecuritySet keep it until ReleaseSecuritySet. */
    OpcUa_Mutex StateMutex;
    /* Serialises whole outgoing messages and guards SendBlocked and
     * SendQueue. Taken before StateMutex, never while holding it. */
    OpcUa_Mutex WriteMutex;

    OpcUa_Handle TransportConnection; /* null once the connection is gone */
    /* The owner gives the connection up and settles its queue once the
     * message in progress lets go: further chunks are refused until then. */
    OpcUa_Boolean SendCut;
    OpcUa_UInt64 UnboundOrder;        /* when it went, in the order connections of the listener went */
    OpcUa_Boolean GivenUpForRoom;     /* removed without connection while more such channels were kept */
    OpcUa_Stream* PendingInputStream; /* a message whose chunks still arrive */
    OpcUa_UInt32 SequenceNumber;      /* last sequence number handed out */
    OpcUa_UInt32 ActiveOutputStreams; /* counted by the owners */
    OpcUa_UInt32 MaxChunkCount;       /* chunks allowed in one received message */
    OpcUa_UInt32 MaxMessageSize;      /* the body one received message may have; 0: no limit */
    OpcUa_UInt32 State;
    OpcUa_UInt32 SecurityMode;
    OpcUa_String SecurityPolicyUri;
    OpcUa_Boolean DiscoveryOnly;
    OpcUa_ByteString PeerCertificate;
    OpcUa_ByteString OwnCertificate;

    OpcUa_Boolean CurrentTokenActive; /* false: outgoing chunks still use the previous token */
    OpcUa_UInt32 NextTokenId;
    OpcUa_CryptoProvider* CurrentCryptoProvider;
    OpcUa_SecurityKeyset* CurrentReceivingKeyset;
    OpcUa_SecurityKeyset* CurrentSendingKeyset;
    OpcUa_ChannelSecurityToken CurrentToken; /* RevisedLifetime in milliseconds */
    OpcUa_CryptoProvider* PreviousCryptoProvider; /* may be CurrentCryptoProvider itself */
    OpcUa_SecurityKeyset* PreviousReceivingKeyset;
    OpcUa_SecurityKeyset* PreviousSendingKeyset;
    OpcUa_ChannelSecurityToken PreviousToken;

    OpcUa_UInt32 LifetimeTicks; /* RevisedLifetime / 10000, counted down by the channel table */
    OpcUa_UInt32 GraceTicks;    /* RevisedLifetime / 40000, counted down after the lifetime ticks */
    OpcUa_UInt32 ReferenceCount;
    OpcUa_SecureChannel_PfnRelease* Release; /* null on channels without an owner counting references */
    OpcUa_Void* ReleaseOwner;

    /* Output streams queue every chunk while SendBlocked; the owner hands
     * the queue to its transport (under the write mutex) once that can
     * write again, and clears the mark when the queue is empty. */
    OpcUa_Boolean SendBlocked;   /* the socket did not take a whole chunk */
    OpcUa_BufferList* SendQueue; /* chunks waiting for the socket, oldest first */

    OpcUa_Stream* DelayedResponseStream;
    OpcUa_Void* DelayedResponse;
    OpcUa_EncodeableType* DelayedResponseType;
    /* The OpenSecureChannel answer held in the delayed response waits for
     * the owner (OpcUa_SecureListener_CompleteOpen), not for a stream. */
    OpcUa_Boolean OpenAwaitingOwner;

    OpcUa_String PeerInfo;

    /* The last sequence number received, valid once a chunk was accepted. */
    OpcUa_UInt32 ReceivedSequenceNumber;
    OpcUa_Boolean ReceivedSequenceNumberValid;
};

/* Dispatchers: a null channel (or, for RenewSecurityToken, a null current
 * token) gives BadInvalidArgument, a missing operation BadInvalidArgument;
 * otherwise the channel's operation with the arguments unchanged. */
OpcUa_SecureChannel_PfnOpen OpcUa_SecureChannel_Open;
OpcUa_SecureChannel_PfnRenew OpcUa_SecureChannel_Renew;
OpcUa_StatusCode OpcUa_SecureChannel_Close(OpcUa_SecureChannel* pChannel);
OpcUa_StatusCode OpcUa_SecureChannel_GenerateSecurityToken(OpcUa_SecureChannel* pChannel,
                                                           OpcUa_UInt32 uRequestedLifetime,
                                                           OpcUa_ChannelSecurityToken** ppToken);
OpcUa_StatusCode OpcUa_SecureChannel_RenewSecurityToken(OpcUa_SecureChannel* pChannel,
                                                        const OpcUa_ChannelSecurityToken* pCurrentToken,
                                                        OpcUa_UInt32 uRequestedLifetime,
                                                        OpcUa_ChannelSecurityToken** ppToken);

/* True when the channel is open; false for null. */
OpcUa_Boolean OpcUa_SecureChannel_IsOpen(OpcUa_SecureChannel* pChannel);

/* Read or replace the partly received message; neither takes or gives
 * ownership. A null argument gives BadInvalidArgument. */
OpcUa_StatusCode OpcUa_SecureChannel_GetPendingInputStream(OpcUa_SecureChannel* pChannel,
                                                           OpcUa_Stream** ppStream);
OpcUa_StatusCode OpcUa_SecureChannel_SetPendingInputStream(OpcUa_SecureChannel* pChannel, OpcUa_Stream* pStream);

OPCUA_END_EXTERN_C

#endif /* OPCUA_SECURECHANNEL_H_ */
