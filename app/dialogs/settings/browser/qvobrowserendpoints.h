#ifndef QVOBROWSERENDPOINTS_H
#define QVOBROWSERENDPOINTS_H

#include <QList>
#include <QString>

#include "opcua_types.h"

class UaChannelClass;

// The endpoints of one GetEndpoints call on a connected channel, for the
// browser's discovery and the select-certificate dialog.
class QvoBrowserEndpoints
{
public:
    // The endpoint chosen and its token policy, both null when none
    // qualifies; they point into the endpoints and live as long as they do.
    struct Choice
    {
        const OpcUa_EndpointDescription* endpoint = nullptr;
        const OpcUa_UserTokenPolicy* tokenPolicy = nullptr;
    };

    QvoBrowserEndpoints();
    ~QvoBrowserEndpoints();
    QvoBrowserEndpoints(const QvoBrowserEndpoints&) = delete;
    QvoBrowserEndpoints& operator=(const QvoBrowserEndpoints&) = delete;

    // GetEndpoints with the URL as EndpointUrl and a default request header
    // stamped now whose TimeoutHint (milliseconds) bounds the wait: a server
    // that does not answer in time gives BadTimeout. The endpoints are kept
    // only when the call is Good.
    OpcUa_StatusCode fetch(UaChannelClass& channel, const QString& endpointUrl, quint32 timeoutHint);
    OpcUa_StatusCode serviceResult() const { return m_response.ResponseHeader.ServiceResult; }
    int count() const { return m_response.Endpoints ? m_response.NoOfEndpoints : 0; }
    const OpcUa_EndpointDescription& at(int i) const { return m_response.Endpoints[i]; }

    // The first endpoint, in the server's order, with the mode, exactly this
    // policy URI and a token policy of the type; within it the first such
    // token policy.
    Choice choose(int securityMode, const QString& securityPolicyUri, int tokenType) const;

    static QString text(const OpcUa_String& value);

private:
    OpcUa_GetEndpointsResponse m_response;
};

#endif // QVOBROWSERENDPOINTS_H
