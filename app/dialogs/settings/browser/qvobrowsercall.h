#ifndef QVOBROWSERCALL_H
#define QVOBROWSERCALL_H

#include "opcua_platformdefs.h"
#include "opcua_types.h"
#include "uabytestringclass.h"
#include "uarequestheaderclass.h"
#include "uaresponseheaderclass.h"
#include "uasessionclass.h"
#include "uastatuscodeclass.h"

// The browser speaks to the server in the stack's own structures and lets
// the session's wrappers carry them: a request goes in through its wrapper,
// the response comes back as a C value the caller clears. This keeps the
// browser's many small requests readable without a handle per field.
namespace QvoBrowserCall
{
// A success: neither the Bad nor the Uncertain bit.
inline bool isGood(OpcUa_StatusCode status)
{
    return (status & 0xC0000000u) == 0;
}

// Copies in the stack's allocator, for a request the caller clears.
inline void setBytes(OpcUa_ByteString& target, const UaByteStringClass& bytes)
{
    static_cast<UaByteStringClass::Private*>(bytes)->copyTo(target);
}
inline void setText(OpcUa_String& target, const QString& text)
{
    OpcUa_String_AttachCopy(&target, text.toUtf8().constData());
}

// The session's next request header, into a cleared C header.
inline void buildHeader(UaSessionClass& session, OpcUa_RequestHeader& header)
{
    UaRequestHeaderClass handle;
    session.buildRequestHeader(&handle);
    static_cast<UaRequestHeaderClass::Private*>(handle)->copyTo(header);
}

// Runs one service (service(requestHandle*, responseHandle*) on the session)
// and copies the answer into the cleared C response whatever the status.
template <class RequestClass, class ResponseClass, class CRequest, class CResponse, class Service>
OpcUa_StatusCode call(const CRequest& request, CResponse& response, Service service)
{
    RequestClass requestHandle(new typename RequestClass::Private(request));
    ResponseClass responseHandle;
    const OpcUa_StatusCode status = static_cast<unsigned int>(service(&requestHandle, &responseHandle));
    static_cast<typename ResponseClass::Private*>(responseHandle)->copyTo(response);
    return status;
}
// Runs a service whose answer matters only by its header's ServiceResult.
template <class RequestClass, class ResponseClass, class CRequest, class Service>
OpcUa_StatusCode callForServiceResult(const CRequest& request, OpcUa_StatusCode& serviceResult, Service service)
{
    RequestClass requestHandle(new typename RequestClass::Private(request));
    ResponseClass responseHandle;
    const OpcUa_StatusCode status = static_cast<unsigned int>(service(&requestHandle, &responseHandle));
    const UaResponseHeaderClass header(responseHandle.getResponseHeaderPrivate());
    serviceResult = header.getServiceResultPrivate()->code();
    return status;
}

// The ReadValueId of the Value of a node of namespace 0.
inline OpcUa_ReadValueId standardValue(OpcUa_UInt32 identifier)
{
    OpcUa_ReadValueId node;
    OpcUa_ReadValueId_Initialize(&node);
    node.NodeId.Identifier.Numeric = identifier;
    node.AttributeId = 13;
    return node;
}

// A Read of the given nodes (borrowed) with a header from the session; the
// caller clears the response.
OpcUa_StatusCode read(UaSessionClass& session,
                      OpcUa_ReadValueId* nodesToRead,
                      int count,
                      OpcUa_TimestampsToReturn timestamps,
                      OpcUa_ReadResponse& response);
} // namespace QvoBrowserCall

#endif // QVOBROWSERCALL_H
