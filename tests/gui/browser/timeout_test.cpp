// A server that takes the browser's connection and then never answers one
// service: the call gives up with BadTimeout after the project's network
// timeout, not after the (larger) timeout hint, so the settings dialog is not
// held longer than the network timeout promises. The server is the stack
// tests' own: a socket on 127.0.0.1 that speaks UA TCP by hand.
#include "browsertest.h"

#include "fakeserver.h"
#include "opcua_core.h"
#include "opcua_p_cryptofactory.h"
#include "qvoaddressspacemodel.h"
#include "qvoaddressspacenode.h"

#include <QElapsedTimer>

#include <iostream>
#include <mutex>

namespace
{
const quint32 s_networkTimeout = 2000;
const quint32 s_timeoutHint = 20000;
// Generous for a loaded machine, and still well below the hint: a call that
// waited for the hint cannot pass.
const qint64 s_bound = 15000;

using kelvo::ClientRequest;
using kelvo::FakeServer;

void answerEndpoints(FakeServer& server, const ClientRequest& request)
{
    OpcUa_UserTokenPolicy anonymous;
    OpcUa_UserTokenPolicy_Initialize(&anonymous);
    OpcUa_String_AttachCopy(&anonymous.PolicyId, "anonymous");
    anonymous.TokenType = OpcUa_UserTokenType_Anonymous;
    OpcUa_EndpointDescription endpoint;
    OpcUa_EndpointDescription_Initialize(&endpoint);
    OpcUa_String_AttachCopy(&endpoint.EndpointUrl, server.url().c_str());
    OpcUa_String_AttachCopy(&endpoint.SecurityPolicyUri, OpcUa_SecurityPolicy_None);
    endpoint.SecurityMode = OpcUa_MessageSecurityMode_None;
    endpoint.NoOfUserIdentityTokens = 1;
    endpoint.UserIdentityTokens = &anonymous;
    OpcUa_GetEndpointsResponse response;
    OpcUa_GetEndpointsResponse_Initialize(&response);
    response.ResponseHeader.RequestHandle = static_cast<OpcUa_RequestHeader*>(request.object)->RequestHandle;
    response.ResponseHeader.Timestamp = OpcUa_DateTime_UtcNow();
    response.NoOfEndpoints = 1;
    response.Endpoints = &endpoint;
    server.respond(request.requestId, &OpcUa_GetEndpointsResponse_EncodeableType, &response);
    // The arrays are the stack frame's, the strings the stack's.
    endpoint.NoOfUserIdentityTokens = 0;
    endpoint.UserIdentityTokens = nullptr;
    OpcUa_UserTokenPolicy_Clear(&anonymous);
    OpcUa_EndpointDescription_Clear(&endpoint);
}

// A session whose timeout keeps the keep-alive thread quiet while the test
// runs.
void answerSession(FakeServer& server, const ClientRequest& request)
{
    OpcUa_CreateSessionResponse response;
    OpcUa_CreateSessionResponse_Initialize(&response);
    response.ResponseHeader.RequestHandle = static_cast<OpcUa_RequestHeader*>(request.object)->RequestHandle;
    response.ResponseHeader.Timestamp = OpcUa_DateTime_UtcNow();
    response.SessionId.Identifier.Numeric = 1001;
    response.AuthenticationToken.Identifier.Numeric = 1002;
    response.RevisedSessionTimeout = 600000;
    server.respond(request.requestId, &OpcUa_CreateSessionResponse_EncodeableType, &response);
    OpcUa_CreateSessionResponse_Clear(&response);
}

// Answers every request but those of one type, whose timeout hints it
// notes.
class SilentServer
{
public:
    explicit SilentServer(OpcUa_EncodeableType* silent)
    {
        // Types are told apart by their ids: the decoder's table need not
        // hold the very records the test names.
        auto is = [](const ClientRequest& request, const OpcUa_EncodeableType& type) {
            return request.type->TypeId == type.TypeId;
        };
        m_server.onRequest([this, silent, is](FakeServer& server, const ClientRequest& request) {
            if (is(request, *silent))
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_hints.push_back(static_cast<OpcUa_RequestHeader*>(request.object)->TimeoutHint);
            }
            else if (is(request, OpcUa_GetEndpointsRequest_EncodeableType))
                answerEndpoints(server, request);
            else if (is(request, OpcUa_CreateSessionRequest_EncodeableType))
                answerSession(server, request);
            else
                server.respondGood(request);
        });
    }
    QString url() const { return QString::fromStdString(m_server.url()); }
    std::vector<quint32> hints() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_hints;
    }

private:
    FakeServer m_server;
    mutable std::mutex m_mutex;
    std::vector<quint32> m_hints;
};
} // namespace

TEST(BrowserTimeout, AServiceNeverAnsweredReturnsBadTimeoutAfterTheNetworkTimeout)
{
    const struct
    {
        const char* service;
        OpcUa_EncodeableType* silent;
        const char* failure; // null: the connection stands and Browse waits
    } cases[] = {
        {"GetEndpoints", &OpcUa_GetEndpointsRequest_EncodeableType, "E:GetEndpoints returned: BadTimeout"},
        {"CreateSession", &OpcUa_CreateSessionRequest_EncodeableType, "E:CreateSession returned: BadTimeout"},
        {"ActivateSession", &OpcUa_ActivateSessionRequest_EncodeableType, "E:ActivateSession returned: BadTimeout"},
        {"Browse", &OpcUa_BrowseRequest_EncodeableType, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.service);
        SilentServer server(c.silent);
        BrowserProject project;
        project.set("/Server Test/Server URL", server.url());
        project.set("/Server Test/Secure Channel/NetworkTimeout", QString::number(s_networkTimeout));
        project.set("/Server Test/Session/DefaultTimeoutHint", QString::number(s_timeoutHint));
        QvoAddressSpaceModel model(&project.project());
        QStringList log;
        QObject::connect(&model, &QvoAddressSpaceModel::newLog,
                         [&log](const QString& message, bool error) { log << (error ? "E:" : "I:") + message; });

        QElapsedTimer clock;
        clock.start();
        const bool connected = connectBrowser(model);
        if (!c.failure)
        {
            ASSERT_TRUE(connected) << log.join("\n").toStdString();
            clock.restart();
            model.browseRoot();
            EXPECT_FALSE(model.nodeFromIndex(QModelIndex())->isBrowsed());
            EXPECT_EQ(model.rowCount(), 0);
        }
        const qint64 elapsed = clock.elapsed();
        std::cout << "[ figure   ] " << c.service << " never answered: returned after " << elapsed << " ms"
                  << std::endl;
        if (c.failure)
        {
            EXPECT_FALSE(connected);
            ASSERT_FALSE(log.isEmpty());
            EXPECT_TRUE(log.last().startsWith(QLatin1String(c.failure))) << log.join("\n").toStdString();
        }
        EXPECT_LT(elapsed, s_bound);
        // The request told the server how long the browser waits.
        EXPECT_EQ(server.hints(), std::vector<quint32>{s_networkTimeout});
    }
}
