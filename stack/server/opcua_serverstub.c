/*
 * Carries a decoded request through its service's synchronous function to a sent response.
 * OpcUa_ServerStub_BeginInvoke opens the response on the endpoint, has the given callback unpack
 * the request, and on a Bad result swaps the response for the ServiceFault that
 * OpcUa_ServerApi_CreateFault builds from the request's handle, the status and the diagnostics
 * already written. The endpoint then ends the call with whichever of the two is current, and a
 * failure on the way cancels the call instead. The current message object is deleted at the end,
 * sent or not.
 */
#include "opcua_serverstub.h"

#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_endpoint.h"

OpcUa_StatusCode OpcUa_ServerApi_CreateFault(const OpcUa_RequestHeader* pRequestHeader,
                                             OpcUa_StatusCode uServiceResult,
                                             OpcUa_DiagnosticInfo* pServiceDiagnostics,
                                             OpcUa_Int32* pNoOfStringTable,
                                             OpcUa_String** ppStringTable,
                                             OpcUa_Void** ppFault,
                                             OpcUa_EncodeableType** ppFaultType)
{
    OpcUa_ServiceFault* pFault = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (pRequestHeader == OpcUa_Null || ppFault == OpcUa_Null || ppFaultType == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    *ppFault = OpcUa_Null;
    *ppFaultType = OpcUa_Null;
    /* Checked before anything is allocated, so a refusal has nothing to undo. A count of 2 without
       a table pointer is refused; a count of 0 or less means there is no table. */
    if (pNoOfStringTable != OpcUa_Null && *pNoOfStringTable > 0 && ppStringTable == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    uStatus = OpcUa_EncodeableObject_Create(&OpcUa_ServiceFault_EncodeableType, (OpcUa_Void**)&pFault);
    if (OpcUa_IsBad(uStatus))
    {
        return uStatus;
    }
    pFault->ResponseHeader.Timestamp = OpcUa_DateTime_UtcNow();
    pFault->ResponseHeader.RequestHandle = pRequestHeader->RequestHandle;
    pFault->ResponseHeader.ServiceResult = uServiceResult;
    if (pServiceDiagnostics != OpcUa_Null)
    {
        /* The struct copy takes over the nested pointers. The source has to be initialised again,
           or deleting the response it sits in would free the same strings a second time. */
        pFault->ResponseHeader.ServiceDiagnostics = *pServiceDiagnostics;
        OpcUa_DiagnosticInfo_Initialize(pServiceDiagnostics);
    }
    if (pNoOfStringTable != OpcUa_Null && *pNoOfStringTable > 0)
    {
        pFault->ResponseHeader.NoOfStringTable = *pNoOfStringTable;
        pFault->ResponseHeader.StringTable = *ppStringTable;
        *pNoOfStringTable = 0;
        *ppStringTable = OpcUa_Null;
    }
    *ppFault = pFault;
    *ppFaultType = &OpcUa_ServiceFault_EncodeableType;
    return OpcUa_Good;
}

OpcUa_StatusCode OpcUa_ServerStub_BeginInvoke(OpcUa_Endpoint hEndpoint,
                                              OpcUa_Handle hContext,
                                              OpcUa_Void** ppRequest,
                                              OpcUa_EncodeableType* pRequestType,
                                              OpcUa_UInt32 uRequestTypeId,
                                              OpcUa_ServerStub_PfnCallInvoke* pfnCallInvoke)
{
    OpcUa_Void* pRequest = OpcUa_Null;
    OpcUa_Void* pResponse = OpcUa_Null;
    OpcUa_EncodeableType* pResponseType = OpcUa_Null;
    OpcUa_Void* pFault = OpcUa_Null;
    OpcUa_EncodeableType* pFaultType = OpcUa_Null;
    OpcUa_ServiceType_InvokeFunction* pfnInvoke = OpcUa_Null;
    OpcUa_ResponseHeader* pResponseHeader = OpcUa_Null;
    OpcUa_StatusCode uStatus = OpcUa_Good;

    if (hEndpoint == OpcUa_Null || hContext == OpcUa_Null || ppRequest == OpcUa_Null || *ppRequest == OpcUa_Null ||
        pRequestType == OpcUa_Null || pRequestType->TypeId != uRequestTypeId || pfnCallInvoke == OpcUa_Null)
    {
        return OpcUa_BadInvalidArgument;
    }
    pRequest = *ppRequest;
    uStatus = OpcUa_Endpoint_BeginSendResponse(hEndpoint, hContext, &pResponse, &pResponseType);
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = OpcUa_Endpoint_GetServiceFunction(hEndpoint, hContext, &pfnInvoke);
    }
    /* A service record may hold a null Invoke, so a Good lookup alone does not prove there is a
       function to call. */
    if (OpcUa_IsGood(uStatus) && pfnInvoke == OpcUa_Null)
    {
        uStatus = OpcUa_BadInvalidState;
    }
    if (OpcUa_IsGood(uStatus))
    {
        uStatus = pfnCallInvoke(pfnInvoke, hEndpoint, hContext, pRequest, pResponse);
        if (OpcUa_IsBad(uStatus))
        {
            /* Every response begins with its header: what the function put
             * into it goes with the fault. */
            pResponseHeader = (OpcUa_ResponseHeader*)pResponse;
            /* uStatus changes its meaning here: the service's failure goes in as the fault's
               result, and what comes back tells whether the fault could be built. If so it is Good
               and the send below runs; if not, the old response stays current and the call is
               cancelled. */
            uStatus = OpcUa_ServerApi_CreateFault((const OpcUa_RequestHeader*)pRequest, uStatus,
                                                  &pResponseHeader->ServiceDiagnostics, &pResponseHeader->NoOfStringTable,
                                                  &pResponseHeader->StringTable, &pFault, &pFaultType);
            if (OpcUa_IsGood(uStatus))
            {
                /* The old response goes only once the fault exists and its diagnostics have moved
                   out. Message and type must change together, as the send and the final delete use
                   them as a pair. */
                OpcUa_EncodeableObject_Delete(pResponseType, &pResponse);
                pResponse = pFault;
                pResponseType = pFaultType;
            }
        }
    }
    if (OpcUa_IsGood(uStatus))
    {
        /* A fault is sent with OpcUa_Good too, because the service's failure travels in its
           header. The context goes by address: the cancel below is skipped when it has become
           null. */
        uStatus = OpcUa_Endpoint_EndSendResponse(hEndpoint, &hContext, OpcUa_Good, pResponse, pResponseType);
    }
    if (OpcUa_IsEqual(uStatus, OpcUa_BadResponseTooLarge))
    {
        /* Answered all the same, by the endpoint's fault in its place. */
        uStatus = OpcUa_Good;
    }
    if (OpcUa_IsBad(uStatus) && hContext != OpcUa_Null)
    {
        /* Also on a closed endpoint, which answers nothing any more. */
        OpcUa_Endpoint_CancelSendResponse(hEndpoint, uStatus, OpcUa_Null, &hContext);
    }
    if (pResponse != OpcUa_Null)
    {
        OpcUa_EncodeableObject_Delete(pResponseType, &pResponse);
    }
    /* Folds every status that is not Bad into plain Good. */
    return OpcUa_IsBad(uStatus) ? uStatus : OpcUa_Good;
}
