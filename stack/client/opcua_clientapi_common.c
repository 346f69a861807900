/*
 * Turns the outcome of a synchronous service call into one of three results for the caller: an
 * error status, a fault's header alone, or a response of the expected type.
 */
#include "opcua_clientapi_common.h"

#include "opcua_core.h"
#include "opcua_encodeableobject.h"

OpcUa_StatusCode OpcUa_ClientApi_TakeResponse(OpcUa_StatusCode uStatus,
                                              OpcUa_Void** ppResponse,
                                              OpcUa_EncodeableType* pResponseType,
                                              OpcUa_EncodeableType* pExpectedType,
                                              OpcUa_ResponseHeader* pResponseHeader)
{
    if (ppResponse == OpcUa_Null || pExpectedType == OpcUa_Null || pResponseHeader == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    /* Tested before the type comparison below, which would otherwise delete a fault as an unknown
       response. */
    if (*ppResponse != OpcUa_Null && pResponseType != OpcUa_Null &&
        OpcUa_EncodeableType_Compare(pResponseType, &OpcUa_ServiceFault_EncodeableType) == 0)
    {
        *pResponseHeader = ((OpcUa_ServiceFault*)*ppResponse)->ResponseHeader;
        /* Only the outer block goes: the struct copy above shares the header's pointers, so
           clearing the fault would release what *pResponseHeader now holds. */
        OpcUa_Memory_Free(*ppResponse);
        *ppResponse = OpcUa_Null;
        return OpcUa_Good;
    }
    if (*ppResponse == OpcUa_Null || pResponseType == OpcUa_Null ||
        OpcUa_EncodeableType_Compare(pResponseType, pExpectedType) != 0)
    {
        OpcUa_EncodeableObject_Delete(pResponseType, ppResponse);
        return OpcUa_BadUnknownResponse;
    }
    return uStatus;
}
