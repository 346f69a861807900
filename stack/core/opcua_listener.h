/* The listener interface record: a server-side transport (UA TCP, HTTP, the
 * secure listener on top of either) is reached only through it. An
 * implementation leaves an operation null when it does not offer it. */
#ifndef OPCUA_LISTENER_H_
#define OPCUA_LISTENER_H_

#include "opcua_stream.h"
#include "opcua_string.h"

OPCUA_BEGIN_EXTERN_C

/* Queued outgoing bytes and the policy a secure channel runs under belong to
 * the transports and the endpoint. */
typedef struct _OpcUa_BufferList OpcUa_BufferList;
typedef struct _OpcUa_Endpoint_SecurityPolicyConfiguration OpcUa_Endpoint_SecurityPolicyConfiguration;

/* One security policy an endpoint offers: its URI and the mask of the
 * message security modes it accepts. Filled for the channel of a request,
 * MessageSecurityModes holds that channel's mode itself (1, 2 or 3). */
#define OpcUa_Endpoint_SecurityMode_None 0x01u
#define OpcUa_Endpoint_SecurityMode_Sign 0x02u
#define OpcUa_Endpoint_SecurityMode_SignAndEncrypt 0x04u

struct _OpcUa_Endpoint_SecurityPolicyConfiguration
{
    OpcUa_String SecurityPolicyUri;
    OpcUa_UInt16 MessageSecurityModes;
    OpcUa_Void* pReserved; /* left null */
};

typedef enum _eOpcUa_Listener_Event
{
    OpcUa_ListenerEvent_Invalid = 0,
    OpcUa_ListenerEvent_Open = 1,
    OpcUa_ListenerEvent_Close = 2,
    OpcUa_ListenerEvent_ChannelOpened = 3,
    OpcUa_ListenerEvent_ChannelClosed = 4,
    OpcUa_ListenerEvent_Request = 5,
    OpcUa_ListenerEvent_RawRequest = 6,
    OpcUa_ListenerEvent_RequestPartial = 7,
    OpcUa_ListenerEvent_RequestAbort = 8,
    OpcUa_ListenerEvent_AsyncWriteComplete = 9,
    OpcUa_ListenerEvent_UnexpectedError = 10
} eOpcUa_Listener_Event;

typedef struct _OpcUa_Listener OpcUa_Listener;

/* The owner's callback. ppInputStream is the address of the listener's
 * stream pointer for the request events (the owner nulls it when it takes
 * the stream), else null. */
typedef OpcUa_StatusCode (OpcUa_Listener_EventCallback)(OpcUa_Listener* pListener,
                                                        OpcUa_Void* pCallbackData,
                                                        eOpcUa_Listener_Event eEvent,
                                                        OpcUa_Handle hConnection,
                                                        OpcUa_InputStream** ppInputStream,
                                                        OpcUa_StatusCode uOperationStatus);

typedef OpcUa_StatusCode (OpcUa_Listener_PfnOpen)(OpcUa_Listener* pListener,
                                                  OpcUa_String* sUrl,
                                                  OpcUa_Listener_EventCallback* pfnCallback,
                                                  OpcUa_Void* pCallbackData);
typedef OpcUa_StatusCode (OpcUa_Listener_PfnClose)(OpcUa_Listener* pListener);
typedef OpcUa_StatusCode (OpcUa_Listener_PfnBeginSendResponse)(OpcUa_Listener* pListener,
                                                               OpcUa_Handle hConnection,
                                                               OpcUa_InputStream** ppInputStream,
                                                               OpcUa_OutputStream** ppOutputStream);
typedef OpcUa_StatusCode (OpcUa_Listener_PfnEndSendResponse)(OpcUa_Listener* pListener,
                                                             OpcUa_StatusCode uStatus,
                                                             OpcUa_OutputStream** ppOutputStream);
typedef OpcUa_StatusCode (OpcUa_Listener_PfnAbortSendResponse)(OpcUa_Listener* pListener,
                                                               OpcUa_StatusCode uStatus,
                                                               OpcUa_String* sReason,
                                                               OpcUa_OutputStream** ppOutputStream);
typedef OpcUa_StatusCode (OpcUa_Listener_PfnGetReceiveBufferSize)(OpcUa_Listener* pListener,
                                                                  OpcUa_Handle hConnection,
                                                                  OpcUa_UInt32* puSize);
typedef OpcUa_StatusCode (OpcUa_Listener_PfnGetSecurityPolicyConfiguration)(
    OpcUa_Listener* pListener,
    OpcUa_InputStream* pInputStream,
    OpcUa_Endpoint_SecurityPolicyConfiguration* pConfiguration);
/* A Bad status tells the peer why, in the reason's words where it has
 * any (null: the status's own). */
typedef OpcUa_StatusCode (OpcUa_Listener_PfnCloseConnection)(OpcUa_Listener* pListener,
                                                             OpcUa_Handle hConnection,
                                                             OpcUa_StatusCode uStatus,
                                                             const OpcUa_String* sReason);
typedef OpcUa_Void (OpcUa_Listener_PfnDelete)(OpcUa_Listener** ppListener);
typedef OpcUa_StatusCode (OpcUa_Listener_PfnAddToSendQueue)(OpcUa_Listener* pListener,
                                                            OpcUa_Handle hConnection,
                                                            OpcUa_BufferList* pBufferList,
                                                            OpcUa_UInt32 uFlags);
typedef OpcUa_StatusCode (OpcUa_Listener_PfnGetPeerInfo)(OpcUa_Listener* pListener,
                                                         OpcUa_Handle hConnection,
                                                         OpcUa_String* sPeerInfo);

struct _OpcUa_Listener
{
    OpcUa_Handle Handle;
    OpcUa_Listener_PfnOpen* Open;
    OpcUa_Listener_PfnClose* Close;
    OpcUa_Listener_PfnBeginSendResponse* BeginSendResponse;
    OpcUa_Listener_PfnEndSendResponse* EndSendResponse;
    OpcUa_Listener_PfnAbortSendResponse* AbortSendResponse;
    OpcUa_Listener_PfnGetReceiveBufferSize* GetReceiveBufferSize;
    OpcUa_Listener_PfnGetSecurityPolicyConfiguration* GetSecurityPolicyConfiguration;
    OpcUa_Listener_PfnCloseConnection* CloseConnection;
    OpcUa_Listener_PfnDelete* Delete;
    OpcUa_Listener_PfnAddToSendQueue* AddToSendQueue;
    OpcUa_Listener_PfnGetPeerInfo* GetPeerInfo;
};

/* BadInvalidArgument for a missing record or operation (Open also without a
 * callback), else the operation's result. */
OpcUa_StatusCode OpcUa_Listener_Open(OpcUa_Listener* pListener,
                                     OpcUa_String* sUrl,
                                     OpcUa_Listener_EventCallback* pfnCallback,
                                     OpcUa_Void* pCallbackData);
OpcUa_StatusCode OpcUa_Listener_Close(OpcUa_Listener* pListener);
OpcUa_StatusCode OpcUa_Listener_BeginSendResponse(OpcUa_Listener* pListener,
                                                  OpcUa_Handle hConnection,
                                                  OpcUa_InputStream** ppInputStream,
                                                  OpcUa_OutputStream** ppOutputStream);
OpcUa_StatusCode OpcUa_Listener_EndSendResponse(OpcUa_Listener* pListener,
                                                OpcUa_StatusCode uStatus,
                                                OpcUa_OutputStream** ppOutputStream);
OpcUa_StatusCode OpcUa_Listener_AbortSendResponse(OpcUa_Listener* pListener,
                                                  OpcUa_StatusCode uStatus,
                                                  OpcUa_String* sReason,
                                                  OpcUa_OutputStream** ppOutputStream);
OpcUa_StatusCode OpcUa_Listener_GetReceiveBufferSize(OpcUa_Listener* pListener,
                                                     OpcUa_Handle hConnection,
                                                     OpcUa_UInt32* puSize);
OpcUa_StatusCode OpcUa_Listener_GetSecurityPolicyConfiguration(
    OpcUa_Listener* pListener,
    OpcUa_InputStream* pInputStream,
    OpcUa_Endpoint_SecurityPolicyConfiguration* pConfiguration);
OpcUa_StatusCode OpcUa_Listener_CloseConnection(OpcUa_Listener* pListener,
                                                OpcUa_Handle hConnection,
                                                OpcUa_StatusCode uStatus);
OpcUa_StatusCode OpcUa_Listener_CloseConnectionWithReason(OpcUa_Listener* pListener,
                                                          OpcUa_Handle hConnection,
                                                          OpcUa_StatusCode uStatus,
                                                          const OpcUa_String* sReason);
OpcUa_StatusCode OpcUa_Listener_AddToSendQueue(OpcUa_Listener* pListener,
                                               OpcUa_Handle hConnection,
                                               OpcUa_BufferList* pBufferList,
                                               OpcUa_UInt32 uFlags);
OpcUa_StatusCode OpcUa_Listener_GetPeerInfo(OpcUa_Listener* pListener,
                                            OpcUa_Handle hConnection,
                                            OpcUa_String* sPeerInfo);

/* Deletes the listener and nulls the pointer; nothing for a null pointer or
 * record. */
OpcUa_Void OpcUa_Listener_Delete(OpcUa_Listener** ppListener);

OPCUA_END_EXTERN_C

#endif /* OPCUA_LISTENER_H_ */
