/*
 * Keeps one GetEndpoints response as a C structure that is initialised from construction on, so it
 * can be read or cleared at any time. fetch() replaces it and choose() searches it without
 * copying. Pointers in a Choice and references from at() therefore end with the next fetch() as
 * well as with the object.
 */
#include "qvobrowserendpoints.h"

#include "uachannelclass.h"
#include "uadatetimeclass.h"
#include "uadiscoveryclass.h"
#include "uagetendpointsrequestclass.h"
#include "uagetendpointsresponseclass.h"
#include "uarequestheaderclass.h"

#include <QScopedPointer>

QvoBrowserEndpoints::QvoBrowserEndpoints()
{
    OpcUa_GetEndpointsResponse_Initialize(&m_response);
}

QvoBrowserEndpoints::~QvoBrowserEndpoints()
{
    OpcUa_GetEndpointsResponse_Clear(&m_response);
}

OpcUa_StatusCode QvoBrowserEndpoints::fetch(UaChannelClass& channel, const QString& endpointUrl, quint32 timeoutHint)
{
    // The old answer goes first, so after a failed call count() is 0 and the previous server's
    // endpoints are gone. serviceResult() then reads the initial value, which makes the returned
    // status the one to check.
    OpcUa_GetEndpointsResponse_Clear(&m_response);
    OpcUa_GetEndpointsResponse_Initialize(&m_response);
    UaGetEndpointsRequestClass request;
    request.setEndpointUrl(endpointUrl);
    // The handle shares the request's header.
    QScopedPointer<UaRequestHeaderClass> header(request.getRequestHeader());
    header->setTimestampPrivate(UaDateTimeClass::utcNowPrivate());
    header->setTimeoutHint(timeoutHint);
    UaGetEndpointsResponseClass response;
    UaDiscoveryClass discovery(&channel);
    const OpcUa_StatusCode status = static_cast<unsigned int>(discovery.getEndpoints(&request, &response));
    // An Uncertain status such as 0x40000000 also fails this test and leaves the endpoints empty.
    if ((status & 0xC0000000u) == 0)
        static_cast<UaGetEndpointsResponseClass::Private*>(response)->copyTo(m_response);
    return status;
}

QvoBrowserEndpoints::Choice QvoBrowserEndpoints::choose(int securityMode, const QString& securityPolicyUri,
                                                        int tokenType) const
{
    Choice choice;
    for (int i = 0; i < count(); ++i)
    {
        const OpcUa_EndpointDescription& endpoint = at(i);
        if (endpoint.SecurityMode != securityMode || text(endpoint.SecurityPolicyUri) != securityPolicyUri)
            continue;
        // An endpoint that fits but has no matching token does not end the search: a later one may
        // offer the same mode and policy with the wanted token type.
        for (int t = 0; t < endpoint.NoOfUserIdentityTokens && endpoint.UserIdentityTokens; ++t)
        {
            const OpcUa_UserTokenPolicy& policy = endpoint.UserIdentityTokens[t];
            if (policy.TokenType != tokenType)
                continue;
            choice.endpoint = &endpoint;
            choice.tokenPolicy = &policy;
            return choice;
        }
    }
    return choice;
}

QString QvoBrowserEndpoints::text(const OpcUa_String& value)
{
    // The size counts bytes, as fromUtf8() expects, so text with multi-byte characters is not cut
    // short.
    return QString::fromUtf8(OpcUa_String_GetRawString(&value), OpcUa_String_StrSize(&value));
}
