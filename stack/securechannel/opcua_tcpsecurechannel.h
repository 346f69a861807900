/* The secure channel over UA TCP: the operations behind the slots of
 * OpcUa_SecureChannel. Tokens and key sets: Open installs the first token,
 * Renew keeps the token it replaces as the previous one (received chunks may
 * name either; anything older is unknown), and until the owner marks the new
 * token active (CurrentTokenActive) outgoing chunks keep using the previous
 * one. Sequence numbers: one counter for everything sent (the first chunk
 * carries 51) and a check of everything received. */
#ifndef OPCUA_TCPSECURECHANNEL_H_
#define OPCUA_TCPSECURECHANNEL_H_

#include "opcua_securechannel.h"

OPCUA_BEGIN_EXTERN_C

/* Revised lifetimes in milliseconds stay within 10 minutes and 1 hour. */
#define OpcUa_TcpSecureChannel_MinimumLifetime 600000u
#define OpcUa_TcpSecureChannel_MaximumLifetime 3600000u

/* Received sequence numbers may wrap once they passed this value, to a
 * number below OpcUa_TcpSecureChannel_SequenceNumberWrapLimit. */
#define OpcUa_TcpSecureChannel_SequenceNumberWrapStart 4294966271u
#define OpcUa_TcpSecureChannel_SequenceNumberWrapLimit 1024u

/* A new channel: id 0, state created, mode None, next token id 1, sequence
 * counter 50, its operations and both mutexes. BadOutOfMemory, or the
 * platform's status when a mutex cannot be made; then nothing is kept and
 * *ppChannel is null. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_Create(OpcUa_SecureChannel** ppChannel);

/* Installs the first token: it becomes current and active, the channel
 * open. Certificates are copied (one of length 0 or less becomes null); the
 * key sets and the provider are taken over on success only. A null channel,
 * transport connection or provider: BadInvalidArgument. */
OpcUa_SecureChannel_PfnOpen OpcUa_TcpSecureChannel_Open;

/* Installs a renewed token, inactive: the current token, key sets and
 * provider become the previous ones, whose earlier holders are released (a
 * provider object still in use is kept). Otherwise as Open. */
OpcUa_SecureChannel_PfnRenew OpcUa_TcpSecureChannel_Renew;

/* State closed. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_Close(OpcUa_SecureChannel* pChannel);

/* A new token the caller owns and frees (OpcUa_Memory_Free, or
 * OpcUa_EncodeableObject_Delete with OpcUa_ChannelSecurityToken_EncodeableType):
 * the channel's id, the next token id (1 first), now and the revised
 * lifetime. RenewSecurityToken takes the channel id from the given token;
 * the owners pass the channel's CurrentToken. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_GenerateSecurityToken(OpcUa_SecureChannel* pChannel,
                                                              OpcUa_UInt32 uRequestedLifetime,
                                                              OpcUa_ChannelSecurityToken** ppToken);
OpcUa_StatusCode OpcUa_TcpSecureChannel_RenewSecurityToken(OpcUa_SecureChannel* pChannel,
                                                           const OpcUa_ChannelSecurityToken* pCurrentToken,
                                                           OpcUa_UInt32 uRequestedLifetime,
                                                           OpcUa_ChannelSecurityToken** ppToken);

/* The requested lifetime within OpcUa_TcpSecureChannel_MinimumLifetime and
 * OpcUa_TcpSecureChannel_MaximumLifetime. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_ReviseLifetime(OpcUa_UInt32 uRequestedLifetime, OpcUa_UInt32* puRevisedLifetime);

/* The key sets and provider of the current or the previous token, by id;
 * any output may be null. On success the state mutex stays held until
 * ReleaseSecuritySet. An id of neither token (or of a token without keys):
 * BadSecureChannelTokenUnknown, the mutex released. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_GetSecuritySet(OpcUa_SecureChannel* pChannel,
                                                       OpcUa_UInt32 uTokenId,
                                                       OpcUa_SecurityKeyset** ppReceivingKeyset,
                                                       OpcUa_SecurityKeyset** ppSendingKeyset,
                                                       OpcUa_CryptoProvider** ppCryptoProvider);

/* The token outgoing chunks use: the current one when active, else the
 * previous one. The state mutex stays held until ReleaseSecuritySet. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_GetCurrentSecuritySet(OpcUa_SecureChannel* pChannel,
                                                              OpcUa_UInt32* puTokenId,
                                                              OpcUa_SecurityKeyset** ppReceivingKeyset,
                                                              OpcUa_SecurityKeyset** ppSendingKeyset,
                                                              OpcUa_CryptoProvider** ppCryptoProvider);

OpcUa_StatusCode OpcUa_TcpSecureChannel_ReleaseSecuritySet(OpcUa_SecureChannel* pChannel, OpcUa_UInt32 uTokenId);

/* The next sequence number to send (51 first); 0 for a null channel. */
OpcUa_UInt32 OpcUa_TcpSecureChannel_GetSequenceNumber(OpcUa_SecureChannel* pChannel);

/* Accepts the sequence number of a received chunk: the first one whatever it
 * is, every later one only when it follows the last one accepted (or wraps
 * below 1024 after 4294966271). A replayed, skipped or reordered number
 * closes the channel and gives BadSecurityChecksFailed. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_CheckReceivedSequenceNumber(OpcUa_SecureChannel* pChannel,
                                                                    OpcUa_UInt32 uSequenceNumber);

OpcUa_StatusCode OpcUa_TcpSecureChannel_LockWriteMutex(OpcUa_SecureChannel* pChannel);
OpcUa_StatusCode OpcUa_TcpSecureChannel_UnlockWriteMutex(OpcUa_SecureChannel* pChannel);

/* Releases everything the channel holds (strings, certificates, key sets,
 * providers, the pending input stream, queued chunks, the delayed response
 * and the mutexes). A record without its handle block: BadInvalidArgument. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_Clear(OpcUa_SecureChannel* pChannel);

/* Clear, free, null the pointer; null is Good. */
OpcUa_StatusCode OpcUa_TcpSecureChannel_Delete(OpcUa_SecureChannel** ppChannel);

OPCUA_END_EXTERN_C

#endif /* OPCUA_TCPSECURECHANNEL_H_ */
