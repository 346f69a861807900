/* What every generated server stub shares: the ServiceFault that answers a
 * failed call, and the flow from request to response (create the response,
 * call the service's Invoke function with the request's fields and
 * pointers into the response, turn a Bad result into a fault, send). The
 * generated part (opcua_serverapi.c) only unpacks one service's request. */
#ifndef OPCUA_SERVERSTUB_H_
#define OPCUA_SERVERSTUB_H_

#include "opcua_servicetable.h"
#include "opcua_types.h"

OPCUA_BEGIN_EXTERN_C

/* A ServiceFault for the request: now, the request's handle and the
 * status. A DiagnosticInfo given moves into it (the caller's left
 * initialised), and so does a string table of a count above 0 (the caller's
 * count and pointer nulled). The caller deletes the fault with
 * OpcUa_EncodeableObject_Delete. On failure both outputs are null and the
 * caller's diagnostics untouched. */
OpcUa_StatusCode OpcUa_ServerApi_CreateFault(const OpcUa_RequestHeader* pRequestHeader,
                                             OpcUa_StatusCode uServiceResult,
                                             OpcUa_DiagnosticInfo* pServiceDiagnostics,
                                             OpcUa_Int32* pNoOfStringTable,
                                             OpcUa_String** ppStringTable,
                                             OpcUa_Void** ppFault,
                                             OpcUa_EncodeableType** ppFaultType);

/* Calls the Invoke function with the fields of one service's request and
 * pointers into its response. */
typedef OpcUa_StatusCode (OpcUa_ServerStub_PfnCallInvoke)(OpcUa_ServiceType_InvokeFunction* pfnInvoke,
                                                          OpcUa_Endpoint hEndpoint,
                                                          OpcUa_Handle hContext,
                                                          OpcUa_Void* pRequest,
                                                          OpcUa_Void* pResponse);

/* The stub of the service with the request type id. A missing argument or a
 * request of another type: BadInvalidArgument, the call not ended.
 * Otherwise the call is always ended, sent or cancelled; the result is
 * Good or the failure. The request stays the caller's. */
OpcUa_StatusCode OpcUa_ServerStub_BeginInvoke(OpcUa_Endpoint hEndpoint,
                                              OpcUa_Handle hContext,
                                              OpcUa_Void** ppRequest,
                                              OpcUa_EncodeableType* pRequestType,
                                              OpcUa_UInt32 uRequestTypeId,
                                              OpcUa_ServerStub_PfnCallInvoke* pfnCallInvoke);

OPCUA_END_EXTERN_C

#endif /* OPCUA_SERVERSTUB_H_ */
