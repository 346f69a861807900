// UaServer without an underlying server: settings, endpoint, stubs, hooks,
// and secure channels that get no underlying channel.
#include "proxytest.h"

#include <QTcpServer>

#include "opcua_channel.h"
#include "opcua_encodeableobject.h"
#include "opcua_statuscodes.h"
#include "qvostatuscodetext.h"
#include "uachannelclass.h"
#include "uareadrequestclass.h"
#include "uareadresponseclass.h"

namespace
{
// The tests below expect these same key texts inside the logged messages, so both must change
// together.
const QString KeyEndpointUrl = QStringLiteral("/Client Test/Endpoint URL");
const QString KeyUnderlyingUrl = QStringLiteral("/Client Test/Underlying Server URL");

class ProxyServerTest : public ProxyTest
{
protected:
    // The status a fresh client channel to the proxy opens with.
    static OpcUa_StatusCode connectThroughProxy(const QString& url)
    {
        // Each call uses a new client, so no channel state carries over from an earlier attempt.
        // Only a channel that opened is disconnected.
        UaChannelClass client;
        const OpcUa_StatusCode connected = static_cast<OpcUa_StatusCode>(client.connect(url).getStatusCode());
        if (OpcUa_IsGood(connected))
            client.disconnect();
        return connected;
    }
};

TEST_F(ProxyServerTest, EmptyEndpointUrlLeavesTheServerUnconfigured)
{
    // No endpoint URL is set in this test. Two errors are expected in this order: the missing
    // setting, then the failed opening that follows from it.
    UaServer& server = makeServer();
    EXPECT_FALSE(server.traceEnabled());
    EXPECT_EQ(server.openEndpoint(), OpcUa_BadInvalidArgument);
    EXPECT_EQ(logged(Error),
              QStringList({"UaServer::initialize(): Can't get endpoint URL from settings: \"/Client Test/Endpoint URL\"",
                           "UaServer::startup(): OpcUa_Endpoint_Open failed: " +
                               statusCodeText(OpcUa_BadInvalidArgument)}));
    EXPECT_EQ(g_pUaServer, nullptr);
}

TEST_F(ProxyServerTest, OnlyTheTwoSchemesWrittenInSmallLettersOpen)
{
    const QString port = freeEndpointUrl().section(':', 2);
    for (const QString& url : {QStringLiteral("OPC.TCP://127.0.0.1:") + port, QStringLiteral("ftp://127.0.0.1:") + port}) {
        SCOPED_TRACE(url.toStdString());
        // The log is emptied for each URL, because the check below expects exactly one error from
        // this round.
        m_application.clear();
        setSetting(KeyEndpointUrl, url);
        UaServer& server = makeServer();
        // Tracing is on as soon as a URL is set, even one that cannot be opened; with no URL at
        // all the test above expects it off.
        EXPECT_TRUE(server.traceEnabled());
        EXPECT_TRUE(OpcUa_IsBad(server.openEndpoint()));
        ASSERT_EQ(logged(Error).size(), 1);
        EXPECT_TRUE(logged(Error).first().startsWith("UaServer::startup(): OpcUa_Endpoint_Open failed: "));
        EXPECT_EQ(g_pUaServer, nullptr);
    }
}

// A port another program holds: the log says so, naming the endpoint.
TEST_F(ProxyServerTest, APortTakenByAnotherProgramIsLoggedAsAddressInUse)
{
    QTcpServer other;
    // Port 0 lets the system choose a free port. The listener lives until the end of the test, so
    // the port stays taken while the server tries to open it.
    ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
    const QString url = QStringLiteral("opc.tcp://127.0.0.1:%1").arg(other.serverPort());
    setSetting(KeyEndpointUrl, url);
    UaServer& server = makeServer();
    EXPECT_EQ(server.openEndpoint(), OpcUa_BadCommunicationError);
    EXPECT_EQ(logged(Error), QStringList(QStringLiteral("UaServer::startup(): OpcUa_Endpoint_Open failed: %1 cannot "
                                                        "listen: Address already in use (%2)")
                                             .arg(url, statusCodeText(OpcUa_BadCommunicationError))));
    EXPECT_FALSE(server.isListening());
}

TEST_F(ProxyServerTest, TheServiceListHoldsTheForwardedServicesAndTheStubsCheckTheirType)
{
    OpcUa_ServiceType** services = UaServer::supportedServices();
    int count = 0;
    const OpcUa_ServiceType* read = nullptr;
    // The list ends with a null pointer, so count is the number of entries when the loop stops.
    for (; services[count]; ++count) {
        EXPECT_NE(services[count]->RequestTypeId, 444u);
        EXPECT_NE(services[count]->RequestTypeId, 450u);
        if (services[count]->RequestTypeId == 629u)
            read = services[count];
    }
    EXPECT_EQ(count, 35);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ResponseType, &OpcUa_ReadResponse_EncodeableType);
    // There is no synchronous Invoke, so the checks below call BeginInvoke directly.
    EXPECT_EQ(read->Invoke, nullptr);

    // Three calls must be refused: a request of another type, a missing type, and the right type
    // with a null request. The endpoint is null and the context a plain int, so the test counts on
    // a refusal before either is needed.
    void* request = nullptr;
    OpcUa_EncodeableObject_Create(&OpcUa_BrowseRequest_EncodeableType, &request);
    int context = 0;
    EXPECT_EQ(read->BeginInvoke(nullptr, &context, &request, &OpcUa_BrowseRequest_EncodeableType),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(read->BeginInvoke(nullptr, &context, &request, nullptr), OpcUa_BadInvalidArgument);
    void* none = nullptr;
    EXPECT_EQ(read->BeginInvoke(nullptr, &context, &none, &OpcUa_ReadRequest_EncodeableType),
              OpcUa_BadInvalidArgument);
    // The test created the request and still owns it after the refusals. It is deleted with the
    // type it was created with, not the one the stub expects.
    OpcUa_EncodeableObject_Delete(&OpcUa_BrowseRequest_EncodeableType, &request);
}

TEST_F(ProxyServerTest, HookRegistryKeepsOneHookPerResponseType)
{
    UaServer& server = makeServer();
    server.removeHook(632); // absent: no error
    server.addHook(632, eval("(function(q, r) {})"));
    server.addHook(632, eval("(function(q, r) { second = true; })"));
    server.addHook(528, eval("(function(q, r) {})"));
    EXPECT_TRUE(server.hasHook(632));
    // Removing one response type must leave the hook of the other in place; clearAllHooks() then
    // takes the remaining one.
    server.removeHook(528);
    EXPECT_FALSE(server.hasHook(528));
    EXPECT_TRUE(server.hasHook(632));
    server.clearAllHooks();
    EXPECT_FALSE(server.hasHook(632));
}

// The hook sees both wrappers; one that throws is reported with the place
// it threw and the exception's own text, which ends the message, and the
// caller learns that it did not return normally.
TEST_F(ProxyServerTest, HookSeesBothWrappersAndAThrowingHookIsReportedWithItsPlace)
{
    UaServer& server = makeServer();
    UaReadRequestClass request;
    request.setProperty("MaxAge", 250.0);
    UaReadResponseClass response;
    // The hook assigns to an undeclared name, which makes it a script global that eval() can read
    // after the call. The 250 set on the request must come back through it.
    QScriptValue returns = engine().evaluate("(function(q, r) { seenMaxAge = q.MaxAge; })", "hooks/read.js");
    EXPECT_TRUE(server.callHookFunction(&request, &response, returns, 632));
    EXPECT_EQ(eval("seenMaxAge").toNumber(), 250.0);
    EXPECT_TRUE(logged(Error).filter("UaServer::callHookFunction").isEmpty());

    // Each case pairs a hook with the file name given to the engine and the full message expected.
    // Lines count from 1: the throw stands on the third line of the first hook, hence ":3", and
    // the bad call on the second line of the other, hence ":2".
    const struct
    {
        const char* hook;
        const char* file;
        QString reported;
    } cases[] = {
        {"(function(q, r) {\n  r.ResponseHeader.RequestHandle = 77;\n  throw new Error('hook failed');\n})",
         "hooks/throwing.js",
         "The hook for ReadResponse (632) failed at hooks/throwing.js:3, so the client gets the response "
         "unchanged: Error: hook failed"},
        // The engine's text ends in a full stop of its own.
        {"(function(q, r) {\n  r.notThere();\n})", "hooks/typo.js",
         "The hook for ReadResponse (632) failed at hooks/typo.js:2, so the client gets the response unchanged: "
         "TypeError: Result of expression 'r.notThere' [undefined] is not a function."},
    };
    for (const auto& c : cases) {
        // Without this the errors of the previous case would still be in the log, and the
        // comparison with a single message would fail.
        m_application.clear();
        QScriptValue throws = engine().evaluate(QLatin1String(c.hook), QLatin1String(c.file));
        EXPECT_FALSE(server.callHookFunction(&request, &response, throws, 632)) << c.file;
        // The exception must not stay pending in the engine, which the next case and the test's
        // later scripts share.
        EXPECT_FALSE(engine().hasUncaughtException()) << c.file;
        EXPECT_EQ(logged(Error), QStringList{"UaServer::callHookFunction: " + c.reported}) << c.file;
    }

    // A value that cannot be called also counts as not having returned normally.
    QScriptValue notAFunction = eval("42");
    EXPECT_FALSE(server.callHookFunction(&request, &response, notAFunction, 632));
}

// Without an underlying channel the client is not told its channel opened:
// its OpenSecureChannel is refused with the reason.
TEST_F(ProxyServerTest, WithoutUnderlyingUrlTheClientsChannelIsRefused)
{
    const QString url = freeEndpointUrl();
    setSetting(KeyEndpointUrl, url);
    UaServer& server = makeServer();
    // The endpoint opens although no underlying URL is set; the lack only shows when a client
    // connects.
    ASSERT_EQ(server.openEndpoint(), OpcUa_Good);
    EXPECT_EQ(g_pUaServer, &server);
    EXPECT_EQ(connectThroughProxy(url), OpcUa_BadInternalError);
    // The message need not be in the log yet when connect() returns, so the event loop is turned
    // until it appears.
    EXPECT_TRUE(turnEventsUntil([&] {
        return logged(Error).contains("UaServer_EndpointCallback: Can't get underlying server URL from settings: "
                                      "/Client Test/Underlying Server URL");
    }));
    EXPECT_TRUE(server.channelIds().isEmpty());
    // Shut down explicitly, so that the test can see the global pointer being reset.
    server.shutdown();
    EXPECT_EQ(g_pUaServer, nullptr);
}

TEST_F(ProxyServerTest, UnreachableUnderlyingServerIsReportedAndTheClientsChannelRefusedWithItsStatus)
{
    const QString url = freeEndpointUrl();
    setSetting(KeyEndpointUrl, url);
    setSetting(KeyUnderlyingUrl, closedPortUrl());
    UaServer& server = makeServer();
    ASSERT_EQ(server.openEndpoint(), OpcUa_Good);
    // The exact status is left open, as long as it is bad. The logged warning must then name the
    // very status the client received, which ties the two sides together.
    const OpcUa_StatusCode refused = connectThroughProxy(url);
    EXPECT_TRUE(OpcUa_IsBad(refused));
    ASSERT_TRUE(turnEventsUntil([&] { return !logged(Warning).isEmpty(); }));
    const QStringList warnings = logged(Warning);
    EXPECT_EQ(warnings.first(),
              QStringLiteral("UaServer_EndpointCallback: Could not open Secure Channel: %1").arg(statusCodeText(refused)));
    EXPECT_TRUE(server.channelIds().isEmpty());
}

} // namespace
