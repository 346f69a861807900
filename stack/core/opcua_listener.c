/*
 * Gives callers one plain function per listener operation and forwards each call, through the
 * dispatch macros, to the function pointer in the listener record. Nothing is kept here:
 * connection handles, streams and statuses pass straight through, and their meaning and ownership
 * are settled by the transport behind the record.
 */
#include "opcua_listener.h"

#include "opcua_dispatch.h"

/* The callback is checked before the record is looked at, so the transport's Open does not run
   without somewhere to deliver its events. pCallbackData is passed on untouched and may be null. */
OpcUa_StatusCode OpcUa_Listener_Open(OpcUa_Listener* pListener,
                                     OpcUa_String* sUrl,
                                     OpcUa_Listener_EventCallback* pfnCallback,
                                     OpcUa_Void* pCallbackData)
{
    return pfnCallback == OpcUa_Null ? OpcUa_BadInvalidArgument
                                     : OPCUA_DISPATCH(pListener, Open, sUrl, pfnCallback, pCallbackData);
}

OpcUa_StatusCode OpcUa_Listener_Close(OpcUa_Listener* pListener)
{
    return OPCUA_DISPATCH_NOARGS(pListener, Close);
}

/* Both streams travel by address, so the implementation can change the caller's pointers; read
   them again after the call. */
OpcUa_StatusCode OpcUa_Listener_BeginSendResponse(OpcUa_Listener* pListener,
                                                  OpcUa_Handle hConnection,
                                                  OpcUa_InputStream** ppInputStream,
                                                  OpcUa_OutputStream** ppOutputStream)
{
    return OPCUA_DISPATCH(pListener, BeginSendResponse, hConnection, ppInputStream, ppOutputStream);
}

OpcUa_StatusCode OpcUa_Listener_EndSendResponse(OpcUa_Listener* pListener,
                                                OpcUa_StatusCode uStatus,
                                                OpcUa_OutputStream** ppOutputStream)
{
    return OPCUA_DISPATCH(pListener, EndSendResponse, uStatus, ppOutputStream);
}

/* Unlike EndSendResponse this also carries a reason text, which is handed on unchecked, null
   included. */
OpcUa_StatusCode OpcUa_Listener_AbortSendResponse(OpcUa_Listener* pListener,
                                                  OpcUa_StatusCode uStatus,
                                                  OpcUa_String* sReason,
                                                  OpcUa_OutputStream** ppOutputStream)
{
    return OPCUA_DISPATCH(pListener, AbortSendResponse, uStatus, sReason, ppOutputStream);
}

OpcUa_StatusCode OpcUa_Listener_GetReceiveBufferSize(OpcUa_Listener* pListener,
                                                     OpcUa_Handle hConnection,
                                                     OpcUa_UInt32* puSize)
{
    return OPCUA_DISPATCH(pListener, GetReceiveBufferSize, hConnection, puSize);
}

/* The request is identified by its input stream, not by a connection handle as in the neighbouring
   calls. */
OpcUa_StatusCode OpcUa_Listener_GetSecurityPolicyConfiguration(
    OpcUa_Listener* pListener,
    OpcUa_InputStream* pInputStream,
    OpcUa_Endpoint_SecurityPolicyConfiguration* pConfiguration)
{
    return OPCUA_DISPATCH(pListener, GetSecurityPolicyConfiguration, pInputStream, pConfiguration);
}

/* Uses the same CloseConnection slot as the variant with a reason and passes null for it, so a
   transport implements just one operation. */
OpcUa_StatusCode OpcUa_Listener_CloseConnection(OpcUa_Listener* pListener,
                                                OpcUa_Handle hConnection,
                                                OpcUa_StatusCode uStatus)
{
    return OPCUA_DISPATCH(pListener, CloseConnection, hConnection, uStatus, OpcUa_Null);
}

OpcUa_StatusCode OpcUa_Listener_CloseConnectionWithReason(OpcUa_Listener* pListener,
                                                          OpcUa_Handle hConnection,
                                                          OpcUa_StatusCode uStatus,
                                                          const OpcUa_String* sReason)
{
    return OPCUA_DISPATCH(pListener, CloseConnection, hConnection, uStatus, sReason);
}

/* The flags and the buffer list go on unchanged; who frees the list, also on failure, is for the
   implementation to say. */
OpcUa_StatusCode OpcUa_Listener_AddToSendQueue(OpcUa_Listener* pListener,
                                               OpcUa_Handle hConnection,
                                               OpcUa_BufferList* pBufferList,
                                               OpcUa_UInt32 uFlags)
{
    return OPCUA_DISPATCH(pListener, AddToSendQueue, hConnection, pBufferList, uFlags);
}

OpcUa_StatusCode OpcUa_Listener_GetPeerInfo(OpcUa_Listener* pListener,
                                            OpcUa_Handle hConnection,
                                            OpcUa_String* sPeerInfo)
{
    return OPCUA_DISPATCH(pListener, GetPeerInfo, hConnection, sPeerInfo);
}

/* Takes the address of the caller's pointer so that the pointer can be nulled, and reports no
   status. */
OpcUa_Void OpcUa_Listener_Delete(OpcUa_Listener** ppListener)
{
    OPCUA_DISPATCH_DELETE(ppListener);
}
