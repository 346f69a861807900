/*
 * Forwards opening, renewing, closing and the token operations to the function pointers in the
 * channel record, so callers need not know which implementation filled them. The remaining
 * functions work on the record's fields directly: the open test reads the state under its mutex,
 * and the pending input stream is handed over as a plain pointer.
 */
#include "opcua_securechannel.h"

#include "opcua_core.h"
#include "opcua_dispatch.h"

/* The macros supply the parameter list and the arguments in slot order, so a new parameter must be
   added to both of them. */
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

/* Reads the state itself and does not go through the record's IsOpen slot. */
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
    /* The answer is a snapshot: another thread may close the channel right after the unlock, so
       callers must still expect later operations to fail. */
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
    /* The stream stored before is not released here; whoever replaces it must still hold it
       elsewhere or have disposed of it. */
    pChannel->PendingInputStream = pStream;
    return OpcUa_Good;
}
