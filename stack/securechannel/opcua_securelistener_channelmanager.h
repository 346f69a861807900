/* The server's secure channel table: every channel of a secure listener,
 * one per accepted transport connection from the moment it is accepted.
 * It finds channels by secure channel id or transport connection, counts
 * the references callers hold so that no channel goes while in use, every
 * 10 seconds removes closed channels, channels whose lifetime ran out and
 * channels that were never opened, and keeps a bounded number of channels
 * whose connection went (LimitUnbound).
 *
 * Locks: the table lock (the list's recursive mutex) guards membership and
 * every reference count; the timer takes a channel's state mutex inside it,
 * so nobody may take the table lock while holding a channel's state mutex. */
#ifndef OPCUA_SECURELISTENER_CHANNELMANAGER_H_
#define OPCUA_SECURELISTENER_CHANNELMANAGER_H_

#include "opcua_config.h"
#include "opcua_list.h"
#include "opcua_securechannel.h"

OPCUA_BEGIN_EXTERN_C

/* Milliseconds between two checks of the channels' lifetimes. */
#define OpcUa_SecureListener_ChannelManager_TimerInterval 10000u

/* Channels whose transport connection went that the table keeps for a
 * renewal over a new connection: as many as the transport has connections,
 * so that a peer that opens and drops channels in a loop cannot grow it. */
#define OpcUa_SecureListener_ChannelManager_MaxUnbound OPCUA_TCPLISTENER_MAX_CONNECTIONS

/* Called, without the table lock, for each channel the timer removes because
 * its lifetime ran out or it was never opened, and for each open or unopened
 * one LimitUnbound gives up (GivenUpForRoom set); the channel is deleted
 * after the call. */
typedef OpcUa_Void (OpcUa_SecureListener_ChannelManager_PfnChannelRemoved)(OpcUa_SecureChannel* pChannel,
                                                                           OpcUa_Void* pCallbackData);

typedef struct _OpcUa_SecureListener_ChannelManager
{
    OpcUa_List* SecureChannels; /* owned channels, newest first */
    OpcUa_Timer LifetimeTimer;
    OpcUa_SecureListener_ChannelManager_PfnChannelRemoved* pfnChannelRemoved;
    OpcUa_Void* pCallbackData;
} OpcUa_SecureListener_ChannelManager;

/* A table whose timer checks the channels every 10 seconds. */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_Create(
    OpcUa_SecureListener_ChannelManager_PfnChannelRemoved* pfnChannelRemoved,
    OpcUa_Void* pCallbackData,
    OpcUa_SecureListener_ChannelManager** ppChannelManager);

/* The same with another timer interval (tests). */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_CreateWithInterval(
    OpcUa_UInt32 uTimerInterval,
    OpcUa_SecureListener_ChannelManager_PfnChannelRemoved* pfnChannelRemoved,
    OpcUa_Void* pCallbackData,
    OpcUa_SecureListener_ChannelManager** ppChannelManager);

/* Makes the list and the timer in a table record; on failure nothing. */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_Initialize(
    OpcUa_UInt32 uTimerInterval,
    OpcUa_SecureListener_ChannelManager_PfnChannelRemoved* pfnChannelRemoved,
    OpcUa_Void* pCallbackData,
    OpcUa_SecureListener_ChannelManager* pChannelManager);

/* Deletes every channel whatever its references (no callback), the list and
 * the timer. */
OpcUa_Void OpcUa_SecureListener_ChannelManager_Clear(OpcUa_SecureListener_ChannelManager* pChannelManager);
OpcUa_Void OpcUa_SecureListener_ChannelManager_Delete(OpcUa_SecureListener_ChannelManager** ppChannelManager);

/* Takes the channel over: no references yet, its Release operation gives
 * references back to this table. */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_AddChannel(OpcUa_SecureListener_ChannelManager* pChannelManager,
                                                                OpcUa_SecureChannel* pChannel);

/* The first channel with the id (0: the newest one not opened yet) or with
 * the transport connection (never one without), with one reference more
 * that the caller gives back with ReleaseChannel. None:
 * BadSecureChannelIdInvalid; a count that cannot grow: BadInternalError. */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(
    OpcUa_SecureListener_ChannelManager* pChannelManager,
    OpcUa_UInt32 uSecureChannelId,
    OpcUa_SecureChannel** ppChannel);
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_GetChannelByTransportConnection(
    OpcUa_SecureListener_ChannelManager* pChannelManager,
    OpcUa_Handle hTransportConnection,
    OpcUa_SecureChannel** ppChannel);
/* Any channel still bound to a transport connection, as the lookups above
 * give it. */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_GetBoundChannel(OpcUa_SecureListener_ChannelManager* pChannelManager,
                                                                     OpcUa_SecureChannel** ppChannel);

/* Refuses further chunks on every channel bound to a transport connection
 * (SendCut), so that a message in progress lets its write mutex go at its
 * next chunk; the connections stay for the unbinding that follows. */
OpcUa_Void OpcUa_SecureListener_ChannelManager_CutSends(OpcUa_SecureListener_ChannelManager* pChannelManager);

/* Gives one reference back and nulls *ppChannel; a channel without
 * references: BadInvalidState. The channel's Release operation. */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_ReleaseChannel(OpcUa_Void* pChannelManager,
                                                                    OpcUa_SecureChannel** ppChannel);

/* Holds the channels without a transport connection to MaxUnbound: past it
 * the unreferenced one that lost its connection first gives way, those
 * that are not open (closed or never opened) before any other; a channel
 * with a connection never does. Closed ones go silently, others through
 * the removed callback (called without the table lock), as at a tick. */
OpcUa_Void OpcUa_SecureListener_ChannelManager_LimitUnbound(OpcUa_SecureListener_ChannelManager* pChannelManager);

/* One tick of the lifetime timer (the table is the user data). */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_TimerCallback(OpcUa_Void* pChannelManager,
                                                                   OpcUa_Timer hTimer,
                                                                   OpcUa_UInt32 msecElapsed);
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_TimerKillCallback(OpcUa_Void* pChannelManager,
                                                                       OpcUa_Timer hTimer,
                                                                       OpcUa_UInt32 msecElapsed);

OPCUA_END_EXTERN_C

#endif /* OPCUA_SECURELISTENER_CHANNELMANAGER_H_ */
