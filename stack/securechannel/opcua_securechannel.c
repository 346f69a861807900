#include "opcua_securechannel.h"

#include "opcua_core.h"
#include "opcua_dispatch.h"

OpcUa_StatusCode OpcUa_SecureChannel_Open OPCUA_SECURECHANNEL_INSTALL_PARAMETERS
{
    return OPCUA_DISPATCH(pChannel, Open, OPCUA_SECURECHANNEL_INSTALL_ARGUMENTS);
}

OpcUa_StatusCode OpcUa_SecureChannel_Renew OPCUA_SECURECHANNEL_INSTALL_PARAMETERS
{
    return OPCUA_DISPATCH(pChannel, Renew, OPCUA_SECURECHANNEL_INSTALL_ARGUMENTS);
}

OpcUa_StatusCode OpcUa_SecureChannel_Close(OpcUa_SecureChannel* pChannel)
{
    return OPCUA_DISPATCH_NOARGS(pChannel, Close);
}

OpcUa_StatusCode OpcUa_SecureChannel_GenerateSecurityToken(OpcUa_SecureChannel* pChannel,
                                                           OpcUa_UInt32 uRequestedLifetime,
                                                           OpcUa_ChannelSecurityToken** ppToken)
{
    return OPCUA_DISPATCH(pChannel, GenerateSecurityToken, uRequestedLifetime, ppToken);
}

OpcUa_StatusCode OpcUa_SecureChannel_RenewSecurityToken(OpcUa_SecureChannel* pChannel,
                                                        const OpcUa_ChannelSecurityToken* pCurrentToken,
                                                        OpcUa_UInt32 uRequestedLifetime,
                                                        OpcUa_ChannelSecurityToken** ppToken)
{
    if (pCurrentToken == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    return OPCUA_DISPATCH(pChannel, RenewSecurityToken, pCurrentToken, uRequestedLifetime, ppToken);
}

OpcUa_Boolean OpcUa_SecureChannel_IsOpen(OpcUa_SecureChannel* pChannel)
{
    OpcUa_Boolean bOpen = OpcUa_False;

    if (pChannel == OpcUa_Null)
    {
        return OpcUa_False;
    }
    /* The state changes under the state mutex on other threads. */
    if (pChannel->StateMutex != OpcUa_Null)
    {
        OpcUa_Mutex_Lock(pChannel->StateMutex);
    }
    bOpen = pChannel->State == OpcUa_SecureChannelState_Opened;
    if (pChannel->StateMutex != OpcUa_Null)
    {
        OpcUa_Mutex_Unlock(pChannel->StateMutex);
    }
    return bOpen;
}

OpcUa_StatusCode OpcUa_SecureChannel_GetPendingInputStream(OpcUa_SecureChannel* pChannel, OpcUa_Stream** ppStream)
{
    if (pChannel == OpcUa_Null || ppStream == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppStream = pChannel->PendingInputStream;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureChannel_SetPendingInputStream(OpcUa_SecureChannel* pChannel, OpcUa_Stream* pStream)
{
    if (pChannel == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pChannel->PendingInputStream = pStream;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_SecureChannel_AddQueuedMessage(OpcUa_SecureChannel* pChannel,
                                                      OpcUa_SecureChannel_PfnMessageSent* pfSent,
                                                      OpcUa_Void* pContext)
{
    OpcUa_SecureChannel_QueuedMessage** ppLast = &pChannel->QueuedMessages;
    OpcUa_SecureChannel_QueuedMessage* pMessage =
        (OpcUa_SecureChannel_QueuedMessage*)OpcUa_Memory_Alloc(sizeof(OpcUa_SecureChannel_QueuedMessage));

    if (pMessage == OpcUa_Null)
    {
        return OpcUa_BadOutOfMemory;
    }
    pMessage->Sent = pfSent;
    pMessage->Context = pContext;
    pMessage->InTransport = OpcUa_False;
    pMessage->Next = OpcUa_Null;
    while (*ppLast != OpcUa_Null)
    {
        ppLast = &(*ppLast)->Next;
    }
    *ppLast = pMessage;
    return OpcUa_Good;
}

OpcUa_SecureChannel_QueuedMessage* OpcUa_SecureChannel_TakeQueuedMessages(OpcUa_SecureChannel* pChannel,
                                                                          OpcUa_Boolean bInTransportOnly)
{
    OpcUa_SecureChannel_QueuedMessage* pTaken = pChannel->QueuedMessages;
    OpcUa_SecureChannel_QueuedMessage** ppEnd = &pChannel->QueuedMessages;

    /* The transport writes in order: those in its queue come first. */
    while (*ppEnd != OpcUa_Null && (!bInTransportOnly || (*ppEnd)->InTransport))
    {
        ppEnd = &(*ppEnd)->Next;
    }
    if (ppEnd == &pChannel->QueuedMessages)
    {
        return OpcUa_Null;
    }
    pChannel->QueuedMessages = *ppEnd;
    *ppEnd = OpcUa_Null;
    return pTaken;
}

OpcUa_Void OpcUa_SecureChannel_QueuedMessagesInTransport(OpcUa_SecureChannel* pChannel)
{
    OpcUa_SecureChannel_QueuedMessage* pMessage = OpcUa_Null;

    for (pMessage = pChannel->QueuedMessages; pMessage != OpcUa_Null; pMessage = pMessage->Next)
    {
        pMessage->InTransport = OpcUa_True;
    }
}

OpcUa_Void OpcUa_SecureChannel_TellQueuedMessages(OpcUa_SecureChannel_QueuedMessage* pMessages,
                                                  OpcUa_StatusCode uStatus)
{
    while (pMessages != OpcUa_Null)
    {
        OpcUa_SecureChannel_QueuedMessage* pNext = pMessages->Next;
        pMessages->Sent(pMessages->Context, uStatus);
        OpcUa_Memory_Free(pMessages);
        pMessages = pNext;
    }
}
