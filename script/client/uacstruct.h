#ifndef UACSTRUCT_H
#define UACSTRUCT_H

#include <new>

#include "uaclientsupport.h"
#include "uastructspec.h"

// A C structure of a wrapped type for the length of one service call:
// initialised when made, cleared (whatever it then holds) when it goes.
class UaCStruct
{
public:
    explicit UaCStruct(const UaStructSpec& spec)
        : m_spec(spec)
        , m_pData(::operator new(spec.cSize))
    {
        spec.initializeC(m_pData);
    }
    ~UaCStruct()
    {
        m_spec.clearC(m_pData);
        ::operator delete(m_pData);
    }
    UaCStruct(const UaCStruct&) = delete;
    UaCStruct& operator=(const UaCStruct&) = delete;

    void* data() const { return m_pData; }
    template <class CValue>
    CValue& as() const
    {
        return *static_cast<CValue*>(m_pData);
    }

private:
    const UaStructSpec& m_spec;
    void* m_pData;
};

// One synchronous service call of the script client classes: the script
// request is copied into a C request, invoke calls the stack, and on a Good
// call onAnswer sees the C response before the script response takes it
// over; otherwise the script response stays as it was. Returns the call's
// status.
template <class CRequest, class CResponse, class RequestHandle, class ResponseHandle, class OnAnswer>
OpcUa_StatusCode uaCallSynchronous(OpcUa_Channel channel,
                                   const RequestHandle& request,
                                   ResponseHandle& response,
                                   OpcUa_StatusCode (*invoke)(OpcUa_Channel, CRequest&, CResponse&),
                                   OnAnswer onAnswer)
{
    UaCStruct cRequest(RequestHandle::Private::Spec);
    UaCStruct cResponse(ResponseHandle::Private::Spec);
    OpcUa_StatusCode status = request.copyTo(cRequest.as<CRequest>());
    if (!uaIsGood(status))
        return status;
    status = invoke(channel, cRequest.as<CRequest>(), cResponse.as<CResponse>());
    if (!uaIsGood(status))
        return status;
    onAnswer(cResponse.as<CResponse>());
    response.attach(cResponse.as<CResponse>());
    return status;
}

#endif // UACSTRUCT_H
