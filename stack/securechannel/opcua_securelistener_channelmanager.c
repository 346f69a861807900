/*
 * Owns a listener's secure channels from the moment they are added until they are deleted, and
 * lends them out by counted reference. Lookups run through one shared search that raises the count
 * under the table lock, and giving a reference back only lowers it. Deletion is left to the timer
 * tick, to the limit on channels without a connection, and to the clearing of the whole table. The
 * tick and the limit move channels that must be reported to a local list first, so that the
 * callback runs after the table lock is left. Walks use the cursor stored in the list itself, so a
 * walk has to hold the table lock from reset to end.
 */
#include "opcua_securelistener_channelmanager.h"

#include <string.h>

#include "opcua_core.h"
#include "opcua_tcpsecurechannel.h"
#include "opcua_trace.h"

/* Passes the default interval on; ownership and failure behaviour are those of CreateWithInterval. */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_Create(
    OpcUa_SecureListener_ChannelManager_PfnChannelRemoved* pfnChannelRemoved,
    OpcUa_Void* pCallbackData,
    OpcUa_SecureListener_ChannelManager** ppChannelManager)
{
    return OpcUa_SecureListener_ChannelManager_CreateWithInterval(OpcUa_SecureListener_ChannelManager_TimerInterval,
                                                                  pfnChannelRemoved, pCallbackData, ppChannelManager);
}

/* Allocates the record and lets Initialize fill it. The output is nulled before anything can fail
   and set only at the end, so after any failure past the argument check the caller holds a null
   pointer and has nothing to free. */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_CreateWithInterval(
    OpcUa_UInt32 uTimerInterval,
    OpcUa_SecureListener_ChannelManager_PfnChannelRemoved* pfnChannelRemoved,
    OpcUa_Void* pCallbackData,
    OpcUa_SecureListener_ChannelManager** ppChannelManager)
{
    OpcUa_SecureListener_ChannelManager* pChannelManager = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (ppChannelManager == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppChannelManager = OpcUa_Null;
    pChannelManager =
        (OpcUa_SecureListener_ChannelManager*)OpcUa_Memory_Alloc(sizeof(OpcUa_SecureListener_ChannelManager));
    if (pChannelManager == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    uStatus = OpcUa_SecureListener_ChannelManager_Initialize(uTimerInterval, pfnChannelRemoved, pCallbackData,
                                                            pChannelManager);
    if (OpcUa_IsBad(uStatus))
    {
        /* Initialize has already undone its own list and timer, so only the record itself is left
           to free. */
        OpcUa_Memory_Free(pChannelManager);
        return uStatus;
    }
    *ppChannelManager = pChannelManager;
    return OpcUa_Good;
}

/* Fills a record supplied by the caller, so it also serves tables that were not allocated by
   CreateWithInterval. An interval of 0 is refused; a null pfnChannelRemoved is accepted, and
   channels then go without a report. */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_Initialize(
    OpcUa_UInt32 uTimerInterval,
    OpcUa_SecureListener_ChannelManager_PfnChannelRemoved* pfnChannelRemoved,
    OpcUa_Void* pCallbackData,
    OpcUa_SecureListener_ChannelManager* pChannelManager)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pChannelManager == OpcUa_Null || uTimerInterval == 0)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Both handles must start as null, because the failure path below passes the list handle on
       even when the list was never made. */
    memset(pChannelManager, 0, sizeof(OpcUa_SecureListener_ChannelManager));
    pChannelManager->pfnChannelRemoved = pfnChannelRemoved;
    pChannelManager->pCallbackData = pCallbackData;
    /* The list and the callback fields come before the timer: a tick may arrive as soon as the
       timer exists, and it uses all of them through the record. */
    uStatus = OpcUa_List_Create(&pChannelManager->SecureChannels);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Timer_Create(&pChannelManager->LifetimeTimer, uTimerInterval,
                                     OpcUa_SecureListener_ChannelManager_TimerCallback,
                                     OpcUa_SecureListener_ChannelManager_TimerKillCallback, pChannelManager);
    }
    if (OpcUa_IsBad(uStatus))
    {
        OpcUa_List_Delete(&pChannelManager->SecureChannels);
        /* Leaves a record on which Clear finds neither timer nor list and returns without doing
           anything. */
        memset(pChannelManager, 0, sizeof(OpcUa_SecureListener_ChannelManager));
    }
    return uStatus;
}

/* Empties the table but keeps the record, which Delete frees. Reference counts are not looked at,
   so callers must have stopped using their channels before this runs. */
OpcUa_Void OpcUa_SecureListener_ChannelManager_Clear(OpcUa_SecureListener_ChannelManager* pChannelManager)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;

    if (pChannelManager == OpcUa_Null)
    {
        return;
    }
    /* The timer goes first, outside the table lock: its callback runs under
     * the timer service's lock and takes the table lock, and must not find
     * a list that is being deleted. */
    if (pChannelManager->LifetimeTimer != OpcUa_Null)
    {
        OpcUa_Timer_Delete(&pChannelManager->LifetimeTimer);
    }
    /* A record whose Initialize failed has no list, and without one there is no lock to take. */
    if (pChannelManager->SecureChannels == OpcUa_Null)
    {
        return;
    }
    OpcUa_List_Enter(pChannelManager->SecureChannels);
    /* Each channel is taken out of the list before it is deleted, so the list never holds a
       pointer to a deleted channel. */
    while ((pChannel = (OpcUa_SecureChannel*)OpcUa_List_RemoveFirstElement(pChannelManager->SecureChannels)) !=
           OpcUa_Null)
    {
        OpcUa_TcpSecureChannel_Delete(&pChannel);
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureListener_ChannelManager_Clear: SecureChannel removed!\n");
    }
    /* The lock belongs to the list, so it has to be left before the list is deleted. */
    OpcUa_List_Leave(pChannelManager->SecureChannels);
    OpcUa_List_Delete(&pChannelManager->SecureChannels);
}

/* Null, or a pointer to null, is ignored. The caller's pointer is nulled at the end, so a second
   call with the same variable does nothing. */
OpcUa_Void OpcUa_SecureListener_ChannelManager_Delete(OpcUa_SecureListener_ChannelManager** ppChannelManager)
{
    if (ppChannelManager == OpcUa_Null || *ppChannelManager == OpcUa_Null)
    {
        return;
    }
    OpcUa_SecureListener_ChannelManager_Clear(*ppChannelManager);
    OpcUa_Memory_Free(*ppChannelManager);
    *ppChannelManager = OpcUa_Null;
}

/* On success the table owns the channel and will delete it. On failure the channel stays with the
   caller, with its release fields reset. */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_AddChannel(OpcUa_SecureListener_ChannelManager* pChannelManager,
                                                                OpcUa_SecureChannel* pChannel)
{
    OpcUa_UInt32 uCount = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pChannelManager == OpcUa_Null || pChannelManager->SecureChannels == OpcUa_Null || pChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_List_Enter(pChannelManager->SecureChannels);
    /* The count and the release pair are set before the channel enters the list and under the
       table lock, so that a lookup can't find it half prepared or have its new reference
       overwritten by this zero. */
    pChannel->ReferenceCount = 0;
    pChannel->Release = OpcUa_SecureListener_ChannelManager_ReleaseChannel;
    pChannel->ReleaseOwner = pChannelManager;
    OpcUa_List_GetNumberOfElements(pChannelManager->SecureChannels, &uCount);
    uStatus = OpcUa_List_AddElement(pChannelManager->SecureChannels, pChannel);
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_SecureListener_ChannelManager_AddChannel: SecureChannel added! %u in list\n", uCount);
    }
    else
    {
        /* The channel is not in the table, so it must not keep pointing at it as its release
           owner. */
        pChannel->Release = OpcUa_Null;
        pChannel->ReleaseOwner = OpcUa_Null;
    }
    OpcUa_List_Leave(pChannelManager->SecureChannels);
    return uStatus;
}

/* What the two lookups share: the first channel the predicate accepts, with
 * one reference more. */
typedef OpcUa_Boolean (OpcUa_SecureListener_ChannelManager_PfnMatch)(const OpcUa_SecureChannel* pChannel,
                                                                     const OpcUa_Void* pKey);

/* The key is the address of the id, not the id itself. */
static OpcUa_Boolean OpcUa_SecureListener_ChannelManager_MatchId(const OpcUa_SecureChannel* pChannel,
                                                                 const OpcUa_Void* pKey)
{
    return pChannel->SecureChannelId == *(const OpcUa_UInt32*)pKey;
}

/* The key is the connection handle itself. Unbound channels hold a null connection, so without the
   null test a lookup for a null handle would return one of them. */
static OpcUa_Boolean OpcUa_SecureListener_ChannelManager_MatchConnection(const OpcUa_SecureChannel* pChannel,
                                                                         const OpcUa_Void* pKey)
{
    return pChannel->TransportConnection != OpcUa_Null && pChannel->TransportConnection == pKey;
}

/* Accepts a channel with any connection, so the key is ignored and may be null. */
static OpcUa_Boolean OpcUa_SecureListener_ChannelManager_MatchBound(const OpcUa_SecureChannel* pChannel,
                                                                    const OpcUa_Void* pKey)
{
    (void)pKey;
    return pChannel->TransportConnection != OpcUa_Null;
}

/* Walks from the head of the list and stops at the first match, so with several matches the one
   added last wins. The callers check the arguments and null the output beforehand, because it is
   written here only on success. */
static OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_Find(OpcUa_SecureListener_ChannelManager* pChannelManager,
                                                                 OpcUa_SecureListener_ChannelManager_PfnMatch* pfnMatch,
                                                                 const OpcUa_Void* pKey,
                                                                 OpcUa_SecureChannel** ppChannel)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;

    OpcUa_List_Enter(pChannelManager->SecureChannels);
    OpcUa_List_ResetCurrent(pChannelManager->SecureChannels);
    pChannel = (OpcUa_SecureChannel*)OpcUa_List_GetCurrentElement(pChannelManager->SecureChannels);
    while (pChannel != OpcUa_Null)
    {
        /* The connection is set and cleared under the channel's state
         * mutex; taking it inside the table lock keeps the lock order. */
        OpcUa_Boolean bMatch = OpcUa_False;

        /* The mutex covers just the comparison. The connection may change once it is unlocked, so
           a caller that depends on the binding has to check it again; the reference only
           guarantees that the channel still exists. */
        OpcUa_Mutex_Lock(pChannel->StateMutex);
        bMatch = pfnMatch(pChannel, pKey);
        OpcUa_Mutex_Unlock(pChannel->StateMutex);
        if (bMatch)
        {
            break;
        }
        pChannel = (OpcUa_SecureChannel*)OpcUa_List_GetNextElement(pChannelManager->SecureChannels);
    }
    /* An empty table also ends here, since the first element is then null. The same status serves
       every kind of lookup, including those that don't search by id. */
    if (pChannel == OpcUa_Null)
    {
        OpcUa_List_Leave(pChannelManager->SecureChannels);
        return OpcUa_BadSecureChannelIdInvalid;
    }
    /* One more step from the maximum would wrap the count to 0, and the channel would look unused
       and could be deleted while callers still hold it. */
    if (pChannel->ReferenceCount == OpcUa_UInt32_Max)
    {
        OpcUa_List_Leave(pChannelManager->SecureChannels);
        return OpcUa_BadInternalError;
    }
    /* This happens before the table lock is left. Otherwise a tick could delete the channel
       between finding it and counting the reference. */
    pChannel->ReferenceCount++;
    OpcUa_List_Leave(pChannelManager->SecureChannels);
    *ppChannel = pChannel;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(
    OpcUa_SecureListener_ChannelManager* pChannelManager,
    OpcUa_UInt32 uSecureChannelId,
    OpcUa_SecureChannel** ppChannel)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pChannelManager == OpcUa_Null || pChannelManager->SecureChannels == OpcUa_Null || ppChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppChannel = OpcUa_Null;
    /* The key points to this function's own parameter, which is enough because the search has
       finished with it on return. */
    uStatus = OpcUa_SecureListener_ChannelManager_Find(pChannelManager, OpcUa_SecureListener_ChannelManager_MatchId,
                                                       &uSecureChannelId, ppChannel);
    /* The shared search has two failures, no match and a full counter, so any other bad status
       below means the counter. */
    if (OpcUa_IsEqual(uStatus, OpcUa_BadSecureChannelIdInvalid))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID: Searched SecureChannel with id "
                    "%u NOT found!\n",
                    uSecureChannelId);
    }
    else if (OpcUa_IsBad(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID: Reference counter overflow at "
                    "SecureChannel with id %u!\n",
                    uSecureChannelId);
    }
    return uStatus;
}

OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_GetChannelByTransportConnection(
    OpcUa_SecureListener_ChannelManager* pChannelManager,
    OpcUa_Handle hTransportConnection,
    OpcUa_SecureChannel** ppChannel)
{
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pChannelManager == OpcUa_Null || pChannelManager->SecureChannels == OpcUa_Null || ppChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppChannel = OpcUa_Null;
    /* The handle goes in by value as the key, unlike the id lookup, which passes an address. */
    uStatus = OpcUa_SecureListener_ChannelManager_Find(
        pChannelManager, OpcUa_SecureListener_ChannelManager_MatchConnection, hTransportConnection, ppChannel);
    if (OpcUa_IsGood(uStatus))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_SecureListener_ChannelManager_GetChannelByTransportConnection: Searched securechannel "
                    "found!\n");
    }
    else if (OpcUa_IsEqual(uStatus, OpcUa_BadSecureChannelIdInvalid))
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                    "OpcUa_SecureListener_ChannelManager_GetChannelByTransportConnection: Searched SecureChannel NOT "
                    "found!\n");
    }
    else
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_ERROR,
                    "OpcUa_SecureListener_ChannelManager_GetChannelByTransportConnection: Reference counter overflow "
                    "at SecureChannel with id %u!\n",
                    0u);
    }
    return uStatus;
}

/* Takes no key, so a caller can repeat it to work through the bound channels one at a time. It
   moves on only if the caller unbinds the channel it was given; otherwise the same one may come
   back. */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_GetBoundChannel(OpcUa_SecureListener_ChannelManager* pChannelManager,
                                                                     OpcUa_SecureChannel** ppChannel)
{
    if (pChannelManager == OpcUa_Null || pChannelManager->SecureChannels == OpcUa_Null || ppChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppChannel = OpcUa_Null;
    return OpcUa_SecureListener_ChannelManager_Find(pChannelManager, OpcUa_SecureListener_ChannelManager_MatchBound,
                                                    OpcUa_Null, ppChannel);
}

/* Sets flags only: it neither takes references nor removes channels, so the table is unchanged
   afterwards. */
OpcUa_Void OpcUa_SecureListener_ChannelManager_CutSends(OpcUa_SecureListener_ChannelManager* pChannelManager)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;

    if (pChannelManager == OpcUa_Null || pChannelManager->SecureChannels == OpcUa_Null)
    {
        return;
    }
    OpcUa_List_Enter(pChannelManager->SecureChannels);
    OpcUa_List_ResetCurrent(pChannelManager->SecureChannels);
    pChannel = (OpcUa_SecureChannel*)OpcUa_List_GetCurrentElement(pChannelManager->SecureChannels);
    while (pChannel != OpcUa_Null)
    {
        OpcUa_Mutex_Lock(pChannel->StateMutex);
        /* The connection is tested and the flag set under one hold of the mutex, so a channel
           can't lose its connection between the two steps. Channels without a connection keep
           their flag as it was. */
        if (pChannel->TransportConnection != OpcUa_Null)
        {
            pChannel->SendCut = OpcUa_True;
        }
        OpcUa_Mutex_Unlock(pChannel->StateMutex);
        pChannel = (OpcUa_SecureChannel*)OpcUa_List_GetNextElement(pChannelManager->SecureChannels);
    }
    OpcUa_List_Leave(pChannelManager->SecureChannels);
}

/* Lowers the count and leaves the channel in the table even when the count reaches 0; a later tick
   or LimitUnbound decides whether it goes. The first parameter is untyped because AddChannel
   stores this function in the channel together with the table as its owner. */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_ReleaseChannel(OpcUa_Void* pChannelManagerData,
                                                                    OpcUa_SecureChannel** ppChannel)
{
    OpcUa_SecureListener_ChannelManager* pChannelManager = (OpcUa_SecureListener_ChannelManager*)pChannelManagerData;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pChannelManager == OpcUa_Null || pChannelManager->SecureChannels == OpcUa_Null || ppChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    OpcUa_List_Enter(pChannelManager->SecureChannels);
    /* The null test comes first because the count is read through this pointer. On either failure
       the caller's pointer stays as it was. */
    if (*ppChannel == OpcUa_Null)
    {
        /* Only the status is set, so that every path from here leaves the table lock at the end. */
        uStatus = OpcUa_BadInvalidArgument;
    }
    else if ((*ppChannel)->ReferenceCount == 0)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "SecureListener - ChannelManager_ReleaseChannel: invalid ref count!\n");
        uStatus = OpcUa_BadInvalidState;
    }
    else
    {
        (*ppChannel)->ReferenceCount--;
        *ppChannel = OpcUa_Null;
    }
    OpcUa_List_Leave(pChannelManager->SecureChannels);
    return uStatus;
}

/* Reports and deletes the channels taken out of the table, without the
 * table lock. */
static OpcUa_Void OpcUa_SecureListener_ChannelManager_DeleteRemoved(OpcUa_SecureListener_ChannelManager* pChannelManager,
                                                                   OpcUa_List* pRemoved)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;

    while ((pChannel = (OpcUa_SecureChannel*)OpcUa_List_RemoveFirstElement(pRemoved)) != OpcUa_Null)
    {
        if (pChannelManager->pfnChannelRemoved != OpcUa_Null)
        {
            /* The callback gets a channel that is still complete, but it must not keep the
               pointer, because the channel is deleted right after. */
            pChannelManager->pfnChannelRemoved(pChannel, pChannelManager->pCallbackData);
        }
        OpcUa_TcpSecureChannel_Delete(&pChannel);
    }
    OpcUa_List_Clear(pRemoved);
}

/* The unreferenced channel without connection that gives way first, and
 * how many channels have no connection; under the table lock. One that is
 * not open (closed, or never opened) is of no use to a client: it goes
 * before any that a client could still take over, and among equals the one
 * that lost its connection first. */
static OpcUa_SecureChannel* OpcUa_SecureListener_ChannelManager_FirstToGive(
    OpcUa_SecureListener_ChannelManager* pChannelManager,
    OpcUa_UInt32* puUnbound,
    OpcUa_UInt32* puState)
{
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_SecureChannel* pFirst = OpcUa_Null;
    OpcUa_Boolean bFirstUseless = OpcUa_False;

    *puUnbound = 0;
    OpcUa_List_ResetCurrent(pChannelManager->SecureChannels);
    pChannel = (OpcUa_SecureChannel*)OpcUa_List_GetCurrentElement(pChannelManager->SecureChannels);
    while (pChannel != OpcUa_Null)
    {
        OpcUa_Mutex_Lock(pChannel->StateMutex);
        if (pChannel->TransportConnection == OpcUa_Null)
        {
            /* Anything but open counts as useless here, so closed and never opened channels rank
               alike and only their order decides between them. */
            OpcUa_Boolean bUseless = pChannel->State != OpcUa_SecureChannelState_Opened;

            (*puUnbound)++;
            if (pChannel->ReferenceCount == 0 &&
                (pFirst == OpcUa_Null || (bUseless && !bFirstUseless) ||
                 (bUseless == bFirstUseless && pChannel->UnboundOrder < pFirst->UnboundOrder)))
            {
                pFirst = pChannel;
                bFirstUseless = bUseless;
                *puState = pChannel->State;
            }
        }
        OpcUa_Mutex_Unlock(pChannel->StateMutex);
        pChannel = (OpcUa_SecureChannel*)OpcUa_List_GetNextElement(pChannelManager->SecureChannels);
    }
    return pFirst;
}

/* Removes one channel per round until the count is back at the limit or no unreferenced candidate
   is left. If the limit were 3 with 5 unbound and unreferenced channels, the rounds would see 5
   and 4 and remove one each, and the third would see 3 and stop. */
OpcUa_Void OpcUa_SecureListener_ChannelManager_LimitUnbound(OpcUa_SecureListener_ChannelManager* pChannelManager)
{
    OpcUa_List removed;
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_UInt32 uUnbound = 0;
    OpcUa_UInt32 uState = 0;

    /* The local list is initialised last in this chain, so an early return never leaves one behind
       that needs clearing. */
    if (pChannelManager == OpcUa_Null || pChannelManager->SecureChannels == OpcUa_Null ||
        OpcUa_IsBad(OpcUa_List_Initialize(&removed)))
    {
        return;
    }
    OpcUa_List_Enter(pChannelManager->SecureChannels);
    /* The search has to come first in the condition because it fills in the count compared after
       it. It starts afresh each round, since the round before changed the table. */
    while ((pChannel = OpcUa_SecureListener_ChannelManager_FirstToGive(pChannelManager, &uUnbound, &uState)) !=
               OpcUa_Null &&
           uUnbound > OpcUa_SecureListener_ChannelManager_MaxUnbound)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                    "OpcUa_SecureListener_ChannelManager_LimitUnbound: %u SecureChannels without connection; giving up "
                    "SecureChannel %u!\n",
                    uUnbound, pChannel->SecureChannelId);
        /* As a tick would: a closed one silently, any other reported. */
        pChannel->GivenUpForRoom = OpcUa_True;
        if (uState == OpcUa_SecureChannelState_Closed)
        {
            /* Removal is by pointer, because the search has moved the list's cursor past the last
               element. The channel leaves the list before it is deleted. */
            OpcUa_List_DeleteElement(pChannelManager->SecureChannels, pChannel);
            OpcUa_TcpSecureChannel_Delete(&pChannel);
        }
        else if (OpcUa_IsGood(OpcUa_List_AddElementToEnd(&removed, pChannel)))
        {
            OpcUa_List_DeleteElement(pChannelManager->SecureChannels, pChannel);
        }
        else
        {
            /* No room to report it: the next channel that goes tries again. */
            break;
        }
    }
    OpcUa_List_Leave(pChannelManager->SecureChannels);
    /* This also runs when nothing was removed, because it clears the local list as well. */
    OpcUa_SecureListener_ChannelManager_DeleteRemoved(pChannelManager, &removed);
}

/* What a tick does with one channel, under the table lock and the channel's
 * state mutex. */
typedef enum _OpcUa_SecureListener_ChannelVerdict
{
    OpcUa_SecureListener_ChannelVerdict_Keep,
    /* The channel is deleted during the walk and the removed callback is not called. */
    OpcUa_SecureListener_ChannelVerdict_DeleteSilently,
    /* The channel moves to the local list and is reported and deleted after the walk. */
    OpcUa_SecureListener_ChannelVerdict_Remove
} OpcUa_SecureListener_ChannelVerdict;

/* Has side effects: each call uses up one tick of the channel, so it must run once per channel and
   tick. An open channel with LifetimeTicks 2 and GraceTicks 1 spends ticks 1 and 2 on its lifetime
   and tick 3 on its grace, and is removed at tick 4 if nobody holds it. */
static OpcUa_SecureListener_ChannelVerdict OpcUa_SecureListener_ChannelManager_Judge(OpcUa_SecureChannel* pChannel)
{
    /* A closed channel without references goes at the first tick that sees it, whatever ticks it
       has left. */
    if (pChannel->State == OpcUa_SecureChannelState_Closed && pChannel->ReferenceCount == 0)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_SecureListener_ChannelManager_TimerCallback: removing SecureChannel %u after it was "
                    "closed!\n",
                    pChannel->SecureChannelId);
        return OpcUa_SecureListener_ChannelVerdict_DeleteSilently;
    }
    if (pChannel->State == OpcUa_SecureChannelState_Opened)
    {
        /* The lifetime is used up before the grace ticks begin. References don't stop the
           countdown; they only matter once both are 0. */
        if (pChannel->LifetimeTicks > 0)
        {
            pChannel->LifetimeTicks--;
        }
        else if (pChannel->GraceTicks > 0)
        {
            pChannel->GraceTicks--;
        }
        else if (pChannel->ReferenceCount == 0)
        {
            OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                        "OpcUa_SecureListener_ChannelManager_TimerCallback: removing SecureChannel %u after lifetime "
                        "expired!\n",
                        pChannel->SecureChannelId);
            return OpcUa_SecureListener_ChannelVerdict_Remove;
        }
        else
        {
            /* Still in use: it goes silently once the last user let go. */
            pChannel->State = OpcUa_SecureChannelState_Closed;
        }
        return OpcUa_SecureListener_ChannelVerdict_Keep;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM, "OpcUa_SecureListener_ChannelManager_TimerCallback: inactive SecureChannel!\n");
    /* Reached by channels that were never opened and by closed ones still referenced. Only the
       grace ticks count here: with 2 of them an unreferenced channel survives two ticks and is
       removed at the third. One with references stays, however many ticks pass. */
    if (pChannel->GraceTicks > 0)
    {
        pChannel->GraceTicks--;
    }
    else if (pChannel->ReferenceCount == 0)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_SYSTEM,
                    "OpcUa_SecureListener_ChannelManager_TimerCallback: removing inactive SecureChannel!\n");
        return OpcUa_SecureListener_ChannelVerdict_Remove;
    }
    return OpcUa_SecureListener_ChannelVerdict_Keep;
}

/* Walks the table once under its lock, deletes closed channels on the spot and collects the others
   that must go, which are reported after the lock is left. */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_TimerCallback(OpcUa_Void* pChannelManagerData,
                                                                   OpcUa_Timer hTimer,
                                                                   OpcUa_UInt32 msecElapsed)
{
    OpcUa_SecureListener_ChannelManager* pChannelManager = (OpcUa_SecureListener_ChannelManager*)pChannelManagerData;
    OpcUa_List removed;
    OpcUa_SecureChannel* pChannel = OpcUa_Null;
    OpcUa_UInt32 uCount = 0;
    OpcUa_UInt32 uRemoved = 0;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    (void)hTimer;
    (void)msecElapsed;
    if (pChannelManager == OpcUa_Null || pChannelManager->SecureChannels == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    /* Done before the lock is taken, so a failure skips this tick without having counted down any
       channel. */
    uStatus = OpcUa_List_Initialize(&removed);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                "OpcUa_SecureListener_ChannelManager_TimerCallback: Checking Channels for lifetime expiration!\n");

    OpcUa_List_Enter(pChannelManager->SecureChannels);
    OpcUa_List_GetNumberOfElements(pChannelManager->SecureChannels, &uCount);
    if (uCount > 0)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureListener_ChannelManager_TimerCallback: Checking %u channels!\n",
                    uCount);
    }
    OpcUa_List_ResetCurrent(pChannelManager->SecureChannels);
    pChannel = (OpcUa_SecureChannel*)OpcUa_List_GetCurrentElement(pChannelManager->SecureChannels);
    while (pChannel != OpcUa_Null)
    {
        OpcUa_SecureListener_ChannelVerdict eVerdict = OpcUa_SecureListener_ChannelVerdict_Keep;

        /* Held while judging because the verdict both reads and changes the state and the tick
           counters. */
        OpcUa_Mutex_Lock(pChannel->StateMutex);
        eVerdict = OpcUa_SecureListener_ChannelManager_Judge(pChannel);
        /* Appending comes before removal from the table, so the channel is always in at least one
           list. Its counters are already 0, so the next tick reaches the same verdict if it is
           still unreferenced and has not been renewed. */
        if (eVerdict == OpcUa_SecureListener_ChannelVerdict_Remove &&
            OpcUa_IsBad(OpcUa_List_AddElementToEnd(&removed, pChannel)))
        {
            /* No room to report it: it stays for the next tick. */
            eVerdict = OpcUa_SecureListener_ChannelVerdict_Keep;
        }
        /* The mutex belongs to the channel, so it must be unlocked before the channel can be
           deleted below. */
        OpcUa_Mutex_Unlock(pChannel->StateMutex);

        if (eVerdict == OpcUa_SecureListener_ChannelVerdict_Keep)
        {
            pChannel = (OpcUa_SecureChannel*)OpcUa_List_GetNextElement(pChannelManager->SecureChannels);
            continue;
        }
        /* The walk relies on the cursor standing on the following element after this. With
           channels A, B and C and B removed, the cursor is on C, so the loop goes on with the
           current element; asking for the next one would skip C. */
        OpcUa_List_DeleteCurrentElement(pChannelManager->SecureChannels);
        if (eVerdict == OpcUa_SecureListener_ChannelVerdict_DeleteSilently)
        {
            /* Allowed under the table lock because the count is 0 and no lookup can raise it while
               the lock is held. */
            OpcUa_TcpSecureChannel_Delete(&pChannel);
        }
        else
        {
            uRemoved++;
        }
        pChannel = (OpcUa_SecureChannel*)OpcUa_List_GetCurrentElement(pChannelManager->SecureChannels);
    }
    OpcUa_List_Leave(pChannelManager->SecureChannels);
    if (uCount > 0)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                    "OpcUa_SecureListener_ChannelManager_TimerCallback: Checking %u channels done!\n", uCount);
    }

    if (uRemoved > 0)
    {
        OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG, "OpcUa_SecureListener_ChannelManager_TimerCallback: deleting %u SecureChannel!\n",
                    uRemoved);
    }
    /* Runs only after the table lock is left, and is needed even with nothing removed because it
       clears the local list. */
    OpcUa_SecureListener_ChannelManager_DeleteRemoved(pChannelManager, &removed);
    return OpcUa_Good;
}

/* Frees nothing: the user data is the table itself, which belongs to whoever created it and is
   still needed by Clear after the timer is gone. */
OpcUa_StatusCode OpcUa_SecureListener_ChannelManager_TimerKillCallback(OpcUa_Void* pChannelManagerData,
                                                                       OpcUa_Timer hTimer,
                                                                       OpcUa_UInt32 msecElapsed)
{
    (void)pChannelManagerData;
    (void)hTimer;
    (void)msecElapsed;
    OpcUa_Trace(OPCUA_TRACE_LEVEL_DEBUG,
                "OpcUa_SecureListener_ChannelManager_TimerKillCallback: Lifetime expiration timer stopped!\n");
    return OpcUa_Good;
}
