/*
 * Carries calls on a connection record to the transport behind it. Each wrapper names the slot it
 * wants, and the dispatch macro passes the record on to the function in that slot together with
 * the wrapper's own arguments, so the wrappers themselves hold no state. A request is opened with
 * BeginSendRequest, written to the stream that comes back, and then finished by EndSendRequest or
 * given up through AbortSendRequest, which both take the address of that stream pointer.
 */
#include "opcua_connection.h"

#include "opcua_dispatch.h"

OpcUa_StatusCode OpcUa_Connection_Connect(OpcUa_Connection* pConnection,
                                          OpcUa_String* sUrl,
                                          OpcUa_ClientCredential* pCredential,
                                          OpcUa_UInt32 uTimeout,
                                          OpcUa_Connection_EventCallback* pfnCallback,
                                          OpcUa_Void* pCallbackData)
{
    /* Connect is a member name here, not a value: the macro uses it to pick the function pointer
       out of the record. */
    return OPCUA_DISPATCH(pConnection, Connect, sUrl, pCredential, uTimeout, pfnCallback, pCallbackData);
}

OpcUa_StatusCode OpcUa_Connection_Disconnect(OpcUa_Connection* pConnection, OpcUa_Boolean bNotifyOnComplete)
{
    return OPCUA_DISPATCH(pConnection, Disconnect, bNotifyOnComplete);
}

OpcUa_StatusCode OpcUa_Connection_BeginSendRequest(OpcUa_Connection* pConnection,
                                                   OpcUa_OutputStream** ppOutputStream)
{
    return OPCUA_DISPATCH(pConnection, BeginSendRequest, ppOutputStream);
}

OpcUa_StatusCode OpcUa_Connection_EndSendRequest(OpcUa_Connection* pConnection,
                                                 OpcUa_OutputStream** ppOutputStream,
                                                 OpcUa_UInt32 uTimeout,
                                                 OpcUa_Connection_PfnOnResponse* pfnCallback,
                                                 OpcUa_Void* pCallbackData)
{
    return OPCUA_DISPATCH(pConnection, EndSendRequest, ppOutputStream, uTimeout, pfnCallback, pCallbackData);
}

OpcUa_StatusCode OpcUa_Connection_AbortSendRequest(OpcUa_Connection* pConnection,
                                                   OpcUa_StatusCode uStatus,
                                                   OpcUa_String* sReason,
                                                   OpcUa_OutputStream** ppOutputStream)
{
    return OPCUA_DISPATCH(pConnection, AbortSendRequest, uStatus, sReason, ppOutputStream);
}

OpcUa_StatusCode OpcUa_Connection_GetReceiveBufferSize(OpcUa_Connection* pConnection, OpcUa_UInt32* puSize)
{
    return OPCUA_DISPATCH(pConnection, GetReceiveBufferSize, puSize);
}

OpcUa_StatusCode OpcUa_Connection_AddToSendQueue(OpcUa_Connection* pConnection,
                                                 OpcUa_BufferList* pBufferList,
                                                 OpcUa_UInt32 uFlags)
{
    return OPCUA_DISPATCH(pConnection, AddToSendQueue, pBufferList, uFlags);
}

OpcUa_Void OpcUa_Connection_Delete(OpcUa_Connection** ppConnection)
{
    /* This slot takes the address of the caller's pointer and returns nothing, so it has a macro
       of its own: there is no status through which a missing record could be reported. */
    OPCUA_DISPATCH_DELETE(ppConnection);
}
