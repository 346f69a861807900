/* A server endpoint's services: one record per service ties the request's
 * type id to the response type and to the functions that answer it, and
 * the endpoint keeps its records in a table sorted by request type id.
 * The stack's own records and the generated stubs are in opcua_serverapi.h;
 * the common flow of a stub and the ServiceFault in opcua_serverstub.h. */
#ifndef OPCUA_SERVICETABLE_H_
#define OPCUA_SERVICETABLE_H_

#include "opcua_encodeabletype.h"

OPCUA_BEGIN_EXTERN_C

/* A server endpoint (opcua_endpoint.h). */
typedef OpcUa_Void* OpcUa_Endpoint;

/* Called by the endpoint for every request of the service, with the call
 * context of the request; from then on it holds the call and ends it with
 * OpcUa_Endpoint_EndSendResponse or OpcUa_Endpoint_CancelSendResponse,
 * here or later on any thread. It may read the request while it runs; to
 * keep it beyond its return it nulls *ppRequest. */
typedef OpcUa_StatusCode (OpcUa_ServiceType_BeginInvokeFunction)(OpcUa_Endpoint hEndpoint,
                                                                 OpcUa_Handle hContext,
                                                                 OpcUa_Void** ppRequest,
                                                                 OpcUa_EncodeableType* pRequestType);

/* The synchronous implementation a generated stub calls; each service has
 * its own parameters and result (opcua_serverapi.h), so records keep it
 * under this type (spelt with the keyword void, which the compiler lets
 * stand for any function type) and the stub casts it back. */
typedef void (OpcUa_ServiceType_InvokeFunction)(void);

typedef struct _OpcUa_ServiceType
{
    OpcUa_UInt32 RequestTypeId;
    OpcUa_EncodeableType* ResponseType;
    OpcUa_ServiceType_BeginInvokeFunction* BeginInvoke;
    OpcUa_ServiceType_InvokeFunction* Invoke; /* null where BeginInvoke does not use one */
} OpcUa_ServiceType;

/* Records by value, sorted by request type id as unsigned numbers. */
typedef struct _OpcUa_ServiceTable
{
    OpcUa_UInt32 Count;
    OpcUa_ServiceType* Entries;
} OpcUa_ServiceTable;

/* Appends copies of the records of a null-terminated list and sorts the
 * table. A null table or list: BadInvalidArgument; no room:
 * BadOutOfMemory with the table unchanged. Ids are not checked for
 * duplicates; a search then finds one of them. */
OpcUa_StatusCode OpcUa_ServiceTable_AddTypes(OpcUa_ServiceTable* pTable, OpcUa_ServiceType** ppTypes);

/* Frees the records; nothing for null. */
OpcUa_Void OpcUa_ServiceTable_Clear(OpcUa_ServiceTable* pTable);

/* A copy of the record with the id, the output zeroed first; none:
 * BadServiceUnsupported. */
OpcUa_StatusCode OpcUa_ServiceTable_FindService(OpcUa_ServiceTable* pTable,
                                                OpcUa_UInt32 uRequestTypeId,
                                                OpcUa_ServiceType* pService);

/* -1, 0 or 1 by the request type ids; the first may point to a bare UInt32
 * key (the id is a record's first field). */
OpcUa_Int OpcUa_ServiceTable_Compare(const OpcUa_Void* pElement1, const OpcUa_Void* pElement2);

OPCUA_END_EXTERN_C

#endif /* OPCUA_SERVICETABLE_H_ */
