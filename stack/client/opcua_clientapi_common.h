/* What every synchronous client service call does with the channel's
 * answer; the calls themselves are generated (opcua_clientapi.h). */
#ifndef OPCUA_CLIENTAPI_COMMON_H_
#define OPCUA_CLIENTAPI_COMMON_H_

#include "opcua_types.h"

OPCUA_BEGIN_EXTERN_C

/* Sorts out the answer to a synchronous call:
 * - a Bad status of the channel comes back unchanged;
 * - a ServiceFault: its ResponseHeader is moved into *pResponseHeader, the
 *   fault's block freed, *ppResponse null, and the result Good;
 * - an answer of another type than pExpectedType (or none, or without a
 *   type) is cleared and freed: BadUnknownResponse, *ppResponse null;
 * - otherwise Good and *ppResponse stays, for the caller to take apart. */
OpcUa_StatusCode OpcUa_ClientApi_TakeResponse(OpcUa_StatusCode uStatus,
                                              OpcUa_Void** ppResponse,
                                              OpcUa_EncodeableType* pResponseType,
                                              OpcUa_EncodeableType* pExpectedType,
                                              OpcUa_ResponseHeader* pResponseHeader);

OPCUA_END_EXTERN_C

#endif /* OPCUA_CLIENTAPI_COMMON_H_ */
