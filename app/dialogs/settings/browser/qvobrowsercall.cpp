/*
 * Sends a Read through the session's wrappers for callers that hold plain C structures, with the
 * request built locally for the one call.
 */
#include "qvobrowsercall.h"

#include "uareadrequestclass.h"
#include "uareadresponseclass.h"

OpcUa_StatusCode QvoBrowserCall::read(UaSessionClass& session,
                                      OpcUa_ReadValueId* nodesToRead,
                                      int count,
                                      OpcUa_TimestampsToReturn timestamps,
                                      OpcUa_ReadResponse& response)
{
    OpcUa_ReadRequest request;
    OpcUa_ReadRequest_Initialize(&request);
    // A MaxAge of 0 asks the server for a fresh value and not a cached one.
    request.MaxAge = 0;
    request.TimestampsToReturn = timestamps;
    request.NoOfNodesToRead = count;
    request.NodesToRead = nodesToRead;
    buildHeader(session, request.RequestHeader);
    const OpcUa_StatusCode status = call<UaReadRequestClass, UaReadResponseClass>(
        request, response, [&session](UaReadRequestClass* in, UaReadResponseClass* out) {
            return session.read(in, out);
        });
    // Only the header is released: clearing the whole request would also free nodesToRead, which
    // is borrowed.
    OpcUa_RequestHeader_Clear(&request.RequestHeader);
    return status;
}
