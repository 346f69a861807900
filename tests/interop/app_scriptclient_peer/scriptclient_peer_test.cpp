// Test scripts against node-opcua's server through the script client
// classes: discovery, a session with Read, Write, Browse, Call and
// subscriptions with both publishes, and a secured channel.
#include "clienttest.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <memory>

#include "cuttingrelay.h"
#include "heapbytes.h"
#include "kelvopeer.h"
#include "opcua_p_openssl_x509.h"
#include "pkisupport.h"
#include "procmemory.h"
#include "qvowexproject.h"
#include "uabytestringclass.h"
#include "uacallbackwrapper.h"
#include "uasharedpayload.h"
#include "uasessionclass.h"
#include "eventwait.h"

namespace
{
// What every test script builds on. check() turns a bad status into an
// exception, which fails the test with its text.
const char* const s_prelude = R"(
function check(status, what) {
    if (!status.isGood())
        throw new Error(what + ": " + status.toString());
}
function header(session, request) {
    session.buildRequestHeader(request.RequestHeader);
    return request;
}
function getEndpoints(discovery) {
    var request = new UaGetEndpointsRequest();
    request.EndpointUrl = url;
    request.RequestHeader.TimeoutHint = 20000;
    var response = new UaGetEndpointsResponse();
    check(discovery.getEndpoints(request, response), "getEndpoints");
    return response;
}
function nodeId(name) {
    return UaNodeId.fromString("ns=1;s=Kelvo." + name);
}
var serverEndpoints;
var createResponse;
var clientNonce;
function createSession(channel) {
    var session = new UaSession(channel);
    session.DefaultTimeoutHint = 20000;
    var request = header(session, new UaCreateSessionRequest());
    request.EndpointUrl = url;
    request.SessionName = "kelvo script";
    request.RequestedSessionTimeout = 60000;
    request.ClientDescription.ApplicationUri = "urn:kelvo:test";
    request.ClientDescription.ApplicationType = 1;
    // The server refuses a nonce it has seen before.
    var nonce = "0x";
    for (var i = 0; i < 32; ++i)
        nonce += (0x100 + Math.floor(Math.random() * 256)).toString(16).substring(1);
    request.ClientNonce = UaByteString.fromHexString(nonce);
    request.ClientCertificate = channel.ClientCertificate;
    var response = new UaCreateSessionResponse();
    check(session.createSession(request, response), "createSession");
    check(response.ResponseHeader.ServiceResult, "CreateSession");
    serverEndpoints = response.ServerEndpoints;
    createResponse = response;
    clientNonce = request.ClientNonce;
    return session;
}
// The anonymous login of the endpoint the channel speaks to (any endpoint
// when no channel is named).
function anonymousPolicy(endpoints, channel) {
    for (var i = 0; i < endpoints.length; ++i) {
        if (channel && (endpoints[i].SecurityMode != channel.MessageSecurityMode ||
                        endpoints[i].SecurityPolicyUri !=
                            SecurityPolicy.policyToString(channel.RequestedSecurityPolicyUri)))
            continue;
        var tokens = endpoints[i].UserIdentityTokens;
        for (var j = 0; j < tokens.length; ++j)
            if (tokens[j].TokenType == 0)
                return tokens[j].PolicyId;
    }
    throw new Error("no anonymous login");
}
function activate(session, request, channel) {
    request = request || header(session, new UaActivateSessionRequest());
    var token = new UaAnonymousIdentityToken();
    token.PolicyId = anonymousPolicy(serverEndpoints, channel);
    var identity = new UaExtensionObject();
    identity.setAnonymousIdentityToken(token);
    request.UserIdentityToken = identity;
    var response = new UaActivateSessionResponse();
    check(session.activateSession(request, response), "activateSession");
    check(response.ResponseHeader.ServiceResult, "ActivateSession");
}
// ActivateSession on a secured channel: the client proves that it holds its
// certificate's key by signing the server's certificate and nonce with the
// channel's policy.
function activateSigned(session, channel) {
    var policy = channel.RequestedSecurityPolicyUri;
    var provider = new UaCryptoProvider(policy);
    var signed = createResponse.ServerCertificate.clone();
    signed.append(createResponse.ServerNonce);
    var signature = new UaByteString();
    signature.length = provider.MaximumAsymmetricKeyLength;
    check(provider.asymmetricSign(signed, channel.ClientPrivateKey, signature), "sign");
    var request = header(session, new UaActivateSessionRequest());
    request.ClientSignature.Algorithm = SignatureAlgorithm.signatureAlgorithmToString(
        policy == SecurityPolicy.Basic256Sha256 ? SignatureAlgorithm.AlgorithmUri_Signature_RsaSha256
                                                : SignatureAlgorithm.AlgorithmUri_Signature_RsaSha1);
    request.ClientSignature.Signature = signature;
    activate(session, request, channel);
    // The server signed the client's certificate and nonce the same way.
    var serverSigned = channel.ClientCertificate.clone();
    serverSigned.append(clientNonce);
    return provider.asymmetricVerify(serverSigned, UaPkiCertificate.publicKeyFromDER(createResponse.ServerCertificate),
                                     createResponse.ServerSignature.Signature);
}
function closeSession(session) {
    var request = header(session, new UaCloseSessionRequest());
    request.DeleteSubscriptions = true;
    var response = new UaCloseSessionResponse();
    check(session.closeSession(request, response), "closeSession");
    check(response.ResponseHeader.ServiceResult, "CloseSession");
}
function readValue(session, name) {
    var request = header(session, new UaReadRequest());
    var ids = new UaReadValueIds();
    ids.length = 1;
    var id = new UaReadValueId();
    id.NodeId = nodeId(name);
    id.AttributeId = 13;
    ids[0] = id;
    request.NodesToRead = ids;
    var response = new UaReadResponse();
    check(session.read(request, response), "read");
    check(response.ResponseHeader.ServiceResult, "Read");
    return response.Results[0];
}
)";

// Fixture whose tests do their work in script text and their checking in C++. A script leaves what
// it found in global variables, and these outlive the run() that set them, so the expectations,
// and any later run() of the same test, read them by name. A name changed in a script has to be
// changed in the eval(), isTrue() and text() calls below it as well.
class ScriptClientPeerTest : public ClientTest
{
protected:
    // Prepares the engine in two steps after the base class: the server's address as the global
    // url, then the prelude's functions. These look url up when they are called and keep no copy,
    // so a test may assign another address later and have createSession() and getEndpoints() use
    // it, as the test with the relay does.
    void SetUp() override
    {
        ClientTest::SetUp();
        // The address goes between single quotes as it is, with no escaping, so it must not
        // contain a quote or a backslash.
        eval(QStringLiteral("var url = '%1';").arg(QString::fromStdString(kelvo::peerEndpointUrl())));
        eval(s_prelude);
    }

    // What the main window does with a Publish answer while the receiver
    // lives: the script function is called on this thread with a copy of
    // the response.
    void callPublishFunctions(QObject* receiver)
    {
        // The receiver is the context of the connection: the function runs in the receiver's
        // thread, and the connection ends when the receiver is destroyed. As the function captures
        // this fixture, the receiver must not outlive it; a local object of the test body fulfils
        // that. The connection is queued, so nothing is called until the thread handles events,
        // and a test has to turn the event loop while it waits. Connect before the script begins a
        // Publish, since a signal sent earlier is lost, and connect once, since a second
        // connection would call the script twice.
        QObject::connect(
            UaCallbackWrapper::instance(), &UaCallbackWrapper::sigPublishComplete, receiver,
            [this](const UaPublishResponseClass& response, const QScriptValue& function, const QScriptValue& data) {
                // The function arrives as a const reference while call() is not const. The copy
                // still refers to the same script function.
                QScriptValue callback = function;
                // The engine owns the new response object and deletes it once no script value
                // refers to it, so the script may keep the answer after the callback returns. The
                // data given to beginPublish() follows as the second argument.
                callback.call(QScriptValue(), QScriptValueList()
                                                  << engine().newQObject(new UaPublishResponseClass(response),
                                                                         QScriptEngine::ScriptOwnership)
                                                  << data);
            },
            Qt::QueuedConnection);
    }

    // Runs the script; an exception fails the test with its text.
    void run(const QString& script)
    {
        // The text is evaluated as a global program, which is why its var declarations become
        // globals. A failure is recorded without ending the test: the C++ lines after run() still
        // execute, and variables that the script had not reached by then read as undefined. One
        // failed check() can therefore bring further failed expectations with it, and the first
        // message is the one to look at.
        const QScriptValue result = engine().evaluate(script);
        if (engine().hasUncaughtException())
        {
            // After an exception evaluate() returns the thrown value. For check(status, 'connect')
            // the message therefore reads "Error: connect: " followed by the text of the status.
            ADD_FAILURE() << result.toString().toStdString() << "\n"
                          << engine().uncaughtExceptionBacktrace().join("\n").toStdString();
            // Comes after the backtrace has been read, because clearing drops it too. Cleared, the
            // exception cannot be taken for one of a later call.
            engine().clearExceptions();
        }
    }
};

// Discovery needs a channel but no session, so the script goes straight from connect() to the two
// discovery services. Both answers are checked after the channel has been closed, which the
// response objects have to survive.
TEST_F(ScriptClientPeerTest, DiscoveryOverAChannelWithoutSecurity)
{
    // The connected state is copied into a variable before disconnect(), because the expectations
    // run when the whole script is over and would then find the channel closed.
    run("var channel = new UaChannel(); channel.NetworkTimeout = 20000;"
        "check(channel.connect(url), 'connect');"
        "var discovery = new UaDiscovery(channel);"
        "var endpoints = getEndpoints(discovery);"
        "var find = new UaFindServersRequest(); find.EndpointUrl = url; find.RequestHeader.TimeoutHint = 20000;"
        "var servers = new UaFindServersResponse();"
        "check(discovery.findServers(find, servers), 'findServers');"
        "var connected = channel.IsConnected;"
        "var closed = channel.disconnect();");
    EXPECT_TRUE(isTrue("connected"));
    EXPECT_TRUE(isTrue("endpoints.ResponseHeader.ServiceResult.isGood()"));
    // None, and three policies with Sign and SignAndEncrypt.
    EXPECT_EQ(eval("endpoints.Endpoints.length").toInt32(), 7);
    // The server may list others besides itself, so the number is only bounded from below, but the
    // first entry has to be the peer.
    EXPECT_TRUE(isTrue("servers.Servers.length >= 1"));
    EXPECT_EQ(text("servers.Servers[0].ApplicationUri"), "urn:kelvo:peer");
    EXPECT_TRUE(isTrue("closed.isGood() && !channel.IsConnected"));
    // The same discovery object reports the closed channel.
    EXPECT_EQ(code("discovery.getEndpoints(new UaGetEndpointsRequest(), endpoints)"), 0x80020000u);
    // The refused call was given the response that still held the first answer. Its seven
    // endpoints have to be there afterwards: a call that fails on a closed channel leaves the
    // response as it was.
    EXPECT_TRUE(isTrue("endpoints.Endpoints.length == 7"));
}

// The second channel is constructed from the first and never connects by itself, so whatever it
// reports about the connection comes from the shared state. The connection is opened through one
// object and closed through the other to show that either can act for both.
TEST_F(ScriptClientPeerTest, ChannelsSharingAStateConnectAndCloseTogether)
{
    // The results of the second connect() and of the two disconnect() calls are stored and not
    // passed to check(): two of them are expected to be refused, and check() would throw and end
    // the script there.
    run("var first = new UaChannel(); first.NetworkTimeout = 20000; var second = new UaChannel(first);"
        "check(first.connect(url), 'connect');"
        "var both = first.IsConnected && second.IsConnected;"
        "var again = first.connect(url);"
        "var stillConnected = second.IsConnected;"
        "var closed = second.disconnect(); var closedTwice = first.disconnect();");
    EXPECT_TRUE(isTrue("both && stillConnected"));
    // The shift by zero turns the number into an unsigned 32-bit value whatever sign the property
    // has: a signed -2136014848 becomes 2158952448, which is 0x80AF0000. Without it the comparison
    // would depend on how the script sees the code.
    EXPECT_EQ(eval("again.StatusCode >>> 0").toUInt32(), 0x80AF0000u);
    EXPECT_TRUE(isTrue("closed.isGood() && !first.IsConnected"));
    // By now the other channel has closed the shared connection, so this disconnect() has nothing
    // to close and gets the same code as the connect() on an open channel did.
    EXPECT_EQ(eval("closedTwice.StatusCode >>> 0").toUInt32(), 0x80AF0000u);
}

// One session goes through the four services in turn. Success is judged on two levels: check() in
// the script looks at the status of the call itself, and the results for the single items, such as
// written.Results[0], are left for the expectations.
TEST_F(ScriptClientPeerTest, SessionReadsWritesBrowsesAndCalls)
{
    // The string is read back with a separate Read after the Write, so the value compared below
    // comes from the server and not from the request object. Browse collects the names of all
    // returned references, because their order is not relied on.
    run("var channel = new UaChannel(); channel.NetworkTimeout = 20000; check(channel.connect(url), 'connect');"
        "var session = createSession(channel); activate(session);"
        "var before = readValue(session, 'UInt32').Value.toUInt32();"

        "var write = header(session, new UaWriteRequest()); var values = new UaWriteValues(); values.length = 1;"
        "var value = new UaWriteValue(); value.NodeId = nodeId('ScriptString'); value.AttributeId = 13;"
        "var variant = new UaVariant(); variant.setString('written by a script'); value.Value.Value = variant;"
        "values[0] = value; write.NodesToWrite = values; var written = new UaWriteResponse();"
        "check(session.write(write, written), 'write');"
        "var after = readValue(session, 'ScriptString').Value.toString();"

        "var browse = header(session, new UaBrowseRequest()); var descriptions = new UaBrowseDescriptions();"
        "descriptions.length = 1; var description = new UaBrowseDescription();"
        "description.NodeId = UaNodeId.fromString('ns=1;s=Kelvo'); description.BrowseDirection = 0;"
        "description.IncludeSubtypes = true; description.ResultMask = 63; descriptions[0] = description;"
        "browse.NodesToBrowse = descriptions; var browsed = new UaBrowseResponse();"
        "check(session.browse(browse, browsed), 'browse');"
        "var names = []; var refs = browsed.Results[0].References;"
        "for (var i = 0; i < refs.length; ++i) names.push(refs[i].BrowseName.Name);"

        "var call = header(session, new UaCallRequest()); var methods = new UaCallMethodRequests(); methods.length = 1;"
        "var method = new UaCallMethodRequest(); method.ObjectId = UaNodeId.fromString('ns=1;s=Kelvo');"
        "method.MethodId = nodeId('Add'); var args = new UaVariants(); args.length = 2;"
        "var a = new UaVariant(); a.setInt32(40); var b = new UaVariant(); b.setInt32(2); args[0] = a; args[1] = b;"
        "method.InputArguments = args; methods[0] = method; call.MethodsToCall = methods;"
        "var called = new UaCallResponse(); check(session.call(call, called), 'call');"
        "var sum = called.Results[0].OutputArguments[0].toInt32();"

        "closeSession(session); check(channel.disconnect(), 'disconnect');");
    // The server's variable has to hold 42 when the test starts.
    // SubscriptionPublishesWaitingAndWithACallback changes the same variable to 4711 and writes 42
    // back for this reason.
    EXPECT_EQ(eval("before").toUInt32(), 42u);
    EXPECT_TRUE(isTrue("written.Results[0].isGood()"));
    EXPECT_EQ(text("after"), "written by a script");
    EXPECT_TRUE(isTrue("names.indexOf('Int32') >= 0 && names.indexOf('Add') >= 0"));
    // The two arguments of Add are 40 and 2, so the sum is 42. It has nothing to do with the 42
    // read above.
    EXPECT_EQ(eval("sum").toInt32(), 42);
    // Looked up after closeSession() and disconnect(): the session object keeps the timeout, the
    // nonce and the authentication token it was given when the session was created.
    EXPECT_TRUE(isTrue("session.SessionTimeout > 0 && !session.ServerNonce.isEmpty()"));
    EXPECT_TRUE(isTrue("!session.AuthenticationToken.equals(new UaNodeId())"));
}

// Separates two kinds of failure. When the server answers with a fault, the call itself succeeds
// and the bad code is in the response's ServiceResult. When the channel is closed, the call
// returns a bad status and there is no answer to look at. A script that checks just one of the two
// misses the other.
TEST_F(ScriptClientPeerTest, FaultsAndRefusalsReachTheScript)
{
    // The session object is made directly and not with the prelude's createSession(), so the
    // server knows no session for it. The request header is filled by hand for the same reason,
    // without header().
    run("var channel = new UaChannel(); channel.NetworkTimeout = 20000; check(channel.connect(url), 'connect');"
        "var session = new UaSession(channel);"
        // No session yet: the server answers with a fault.
        "var read = new UaReadRequest(); read.RequestHeader.TimeoutHint = 20000; read.RequestHeader.RequestHandle = 5;"
        "var ids = new UaReadValueIds(); ids.length = 1; var id = new UaReadValueId(); id.NodeId = nodeId('Int32');"
        "id.AttributeId = 13; ids[0] = id; read.NodesToRead = ids;"
        "var faulted = new UaReadResponse(); var faultStatus = session.read(read, faulted);"
        "var closed = channel.disconnect();"
        "var refused = new UaReadResponse(); var refusedStatus = session.read(read, refused);");
    EXPECT_TRUE(isTrue("faultStatus.isGood()"));
    EXPECT_TRUE(isTrue("faulted.ResponseHeader.ServiceResult.isBad()"));
    // A fault has no results, so the array has to be empty and not hold one entry for the
    // requested node.
    EXPECT_EQ(eval("faulted.Results.length").toInt32(), 0);
    EXPECT_EQ(eval("refusedStatus.StatusCode >>> 0").toUInt32(), 0x80000000u);

    // The request checks come after the channel's; modifySubscription keeps
    // its own source for them.
    run("check(channel.connect(url), 'connect');");
    // Fetches the C++ object behind the script's variable, so that null pointers can be passed
    // straight to the methods. The cast gives null if the variable holds something else, and the
    // assertion then ends the test before the pointer is used.
    auto* session = qscriptvalue_cast<UaSessionClass*>(eval("session"));
    ASSERT_NE(session, nullptr);
    // Has to come after the reconnect and directly before the two calls, because the log is
    // compared as a whole further down and earlier messages would be in it.
    m_application.clear();
    EXPECT_EQ(static_cast<unsigned int>(session->modifySubscription(nullptr, nullptr)), 0x80000000u);
    EXPECT_EQ(static_cast<unsigned int>(session->read(nullptr, nullptr)), 0x80000000u);
    // Both calls return the same code that a closed channel gave above, so the code alone does not
    // tell which check refused them. The messages do. They are compared letter for letter and in
    // the order of the calls, each with the source name its method reports.
    EXPECT_EQ(logged(Error), (QStringList{"UaSession::modifiySubscription(): Invalid parameter Request",
                                          "UaSession::read(): Invalid parameter Request"}));
    run("channel.disconnect();");
}

// Gets one notification from a waiting publish() and the next through beginPublish() and a script
// function. The first Publish takes the item's initial value, 42, out of the way. Only then is
// 4711 written, so that the answer to the second Publish is the one that carries the change.
TEST_F(ScriptClientPeerTest, SubscriptionPublishesWaitingAndWithACallback)
{
    // Lives as long as the test body. When it goes, the connection made on the next line goes with
    // it, before the fixture that the connected function uses.
    QObject receiver;
    callPublishFunctions(&receiver);
    // ClientHandle 7 and the text 'mine' are there to be recognised: the handle has to come back
    // in the notification, the text as the second argument of onPublish(). The function stores -1
    // as the value when the first notification is not a data change, so such an answer is counted
    // but cannot pass for the written value.
    run("var channel = new UaChannel(); channel.NetworkTimeout = 20000; check(channel.connect(url), 'connect');"
        "var session = createSession(channel); activate(session);"

        "var create = header(session, new UaCreateSubscriptionRequest()); create.RequestedPublishingInterval = 100;"
        "create.RequestedLifetimeCount = 600; create.RequestedMaxKeepAliveCount = 20; create.PublishingEnabled = true;"
        "var subscription = new UaCreateSubscriptionResponse();"
        "check(session.createSubscription(create, subscription), 'createSubscription');"
        "var subscriptionId = subscription.SubscriptionId;"

        "var monitor = header(session, new UaCreateMonitoredItemsRequest()); monitor.SubscriptionId = subscriptionId;"
        "monitor.TimestampsToReturn = 2; var items = new UaMonitoredItemCreateRequests(); items.length = 1;"
        "var item = new UaMonitoredItemCreateRequest(); item.ItemToMonitor.NodeId = nodeId('UInt32');"
        "item.ItemToMonitor.AttributeId = 13; item.MonitoringMode = 2; item.RequestedParameters.ClientHandle = 7;"
        "item.RequestedParameters.SamplingInterval = 50; item.RequestedParameters.QueueSize = 10;"
        "items[0] = item; monitor.ItemsToCreate = items; var monitored = new UaCreateMonitoredItemsResponse();"
        "check(session.createMonitoredItems(monitor, monitored), 'createMonitoredItems');"

        "var publish = header(session, new UaPublishRequest()); var published = new UaPublishResponse();"
        "check(session.publish(publish, published), 'publish');"
        "var firstData = published.NotificationMessage.NotificationData[0].toDataChangeNotification();"

        "var answers = [];"
        "function onPublish(response, data) {"
        "    var change = response.NotificationMessage.NotificationData[0].toDataChangeNotification();"
        "    answers.push({data: data, subscription: response.SubscriptionId,"
        "                  value: change ? change.MonitoredItems[0].Value.Value.toUInt32() : -1,"
        "                  result: response.ResponseHeader.ServiceResult.isGood()});"
        "}"
        "var write = header(session, new UaWriteRequest()); var values = new UaWriteValues(); values.length = 1;"
        "var value = new UaWriteValue(); value.NodeId = nodeId('UInt32'); value.AttributeId = 13;"
        "var variant = new UaVariant(); variant.setUInt32(4711); value.Value.Value = variant; values[0] = value;"
        "write.NodesToWrite = values; check(session.write(write, new UaWriteResponse()), 'write');"
        "var begun = session.beginPublish(header(session, new UaPublishRequest()), onPublish, 'mine');");

    // The written value is due in the next publishing interval, and the
    // server owes an answer, a keep-alive at the latest, within its
    // keep-alive count of intervals: wait that long and as long again as a
    // busy machine may take, handling events, and stop as soon as the answer
    // has been handed to the script.
    const int owed = static_cast<int>(eval("subscription.RevisedPublishingInterval * "
                                           "subscription.RevisedMaxKeepAliveCount").toNumber());
    // The time limit is the server's own promise plus the usual deadline. With an interval of 100
    // ms and a keep-alive count of 20 granted, the promise is 2000 ms. The maximum keeps that part
    // positive if the product is zero. The outcome of the wait is not examined here, because the
    // number of answers is asserted below.
    kelvo::waitTurningEvents([this] { return eval("answers.length").toInt32() > 0; },
                             std::chrono::milliseconds(std::max(owed, 1)) + kelvo::kWaitDeadline);

    // Restoring and closing are done before the expectations, since a failed ASSERT leaves the
    // test body at once and would skip them. SessionReadsWritesBrowsesAndCalls relies on the 42.
    run("variant.setUInt32(42); write = header(session, new UaWriteRequest()); write.NodesToWrite = values;"
        "check(session.write(write, new UaWriteResponse()), 'write back');"
        "closeSession(session); check(channel.disconnect(), 'disconnect');");
    EXPECT_TRUE(isTrue("monitored.Results[0].StatusCode.isGood()"));
    EXPECT_EQ(eval("published.SubscriptionId").toUInt32(), eval("subscriptionId").toUInt32());
    EXPECT_EQ(eval("firstData.MonitoredItems[0].ClientHandle").toUInt32(), 7u);
    // A new monitored item reports its current value without any write, so the first notification
    // shows the 42 from before this test's own Write.
    EXPECT_EQ(eval("firstData.MonitoredItems[0].Value.Value.toUInt32()").toUInt32(), 42u);
    EXPECT_TRUE(isTrue("begun.isGood()"));
    // One beginPublish() must give exactly one call of the function. The test stops here
    // otherwise, because the lines below read answers[0].
    ASSERT_EQ(eval("answers.length").toInt32(), 1);
    EXPECT_EQ(text("answers[0].data"), "mine");
    EXPECT_TRUE(isTrue("answers[0].result && answers[0].subscription == subscriptionId"));
    // The -1 stored for an answer without a data change would read as 4294967295 here and fail the
    // comparison.
    EXPECT_EQ(eval("answers[0].value").toUInt32(), 4711u);
}

// A client certificate for Basic256Sha256, and the peer's certificate in a
// trust list. Made once, before the tests count the stack's blocks: making
// certificates sets up the stack's crypto for good.
class SecuredScriptClientPeerTest : public ScriptClientPeerTest
{
protected:
    // Runs once for the suite, before any SetUp() takes its counts. What is made here is shared by
    // the tests through the static members and must not be changed by them.
    static void SetUpTestSuite()
    {
        ScriptClientPeerTest::SetUpTestSuite();
        CertificateRequest request;
        request.names = {{"CN", "kelvo script client"}, {"O", "kelvo"}};
        // The same URI as the ApplicationUri that createSession() sends. OPC UA has the server
        // compare the URI in the certificate with the one in the client's description, so the two
        // have to be changed together.
        request.extensions = applicationExtensions("urn:kelvo:test");
        request.signatureAlgorithm = OpcUa_Crypto_SignatureAlgorithm_Sha256;
        request.policyUri = OpcUa_SecurityPolicy_Basic256Sha256;
        s_clientCertificate = createCertificate(request).der();
        // The key is chosen by the request's own key field, so it has to be the one the
        // certificate was made with. activateSigned() signs with it, and the server checks that
        // signature against the certificate.
        s_clientKey = testKeyPair(request.key).privateKey;
        s_pStore = new TempDirectory;
        // The folder name is the relative trust list location that securedChannel() sets. Opening
        // a project in the store's folder is what makes the two meet.
        s_trusted = s_pStore->folder("trusted");
        // The converted file serves twice: it makes the peer trusted by lying in this folder, and
        // its bytes, read back on the next line, become the ServerCertificate of the channels.
        openssl({"x509", "-in", kelvo::peerServerCertificatePath(), "-outform", "DER", "-out", s_trusted + "/peer.der"});
        s_serverCertificate = readFile(s_trusted + "/peer.der");
    }
    static void TearDownTestSuite()
    {
        // Deleted and set to null, so that a repeated run of the suite begins with a new store.
        delete s_pStore;
        s_pStore = nullptr;
        ScriptClientPeerTest::TearDownTestSuite();
    }

    // The counts are taken before the base class sets up the engine and the script objects.
    // Whatever is created from here on has to be gone again when TearDown() compares.
    void SetUp() override
    {
        m_iPayloads = UaSharedPayload::liveCount();
        m_lBlocks = liveStackBlocks();
        ScriptClientPeerTest::SetUp();
    }
    // The order matters. The engine goes first, because the objects it owns hold payloads and
    // blocks of the stack's allocator. The application's pointer is cleared before the project it
    // points to is destroyed. The counts are compared last, when nothing of the test should be
    // left, and have to equal those of SetUp() exactly.
    void TearDown() override
    {
        dropEngine();
        m_application.m_pProject = nullptr;
        m_pProject.reset();
        EXPECT_EQ(UaSharedPayload::liveCount(), m_iPayloads) << "payloads left behind";
        EXPECT_EQ(liveStackBlocks(), m_lBlocks) << "blocks of the stack's allocator left behind";
    }

    // Scripts run with a project open; the channel's locations are relative
    // to its folder.
    void openProject(const std::string& folder)
    {
        // The fixture owns the project and the application only gets a plain pointer to it. The
        // folder of the settings file is the one that relative locations are resolved against, so
        // for a folder /x the location 'trusted' means /x/trusted. Call it before a script sets up
        // a secured channel.
        m_pProject = std::make_unique<QvoWexProject>();
        m_pProject->setSettingsFile(QDir(QString::fromStdString(folder)).filePath(QStringLiteral("project.settings")));
        m_application.m_pProject = m_pProject.get();
    }
    void giveCredentials()
    {
        // The three byte strings become globals that securedChannel() reads when it is called. The
        // function only configures a channel and leaves connecting to the caller. The policy and
        // security mode it sets are also what anonymousPolicy() compares with the server's
        // endpoints to find the matching login.
        engine().globalObject().setProperty("clientCertificate", byteString(s_clientCertificate));
        engine().globalObject().setProperty("clientKey", byteString(s_clientKey));
        engine().globalObject().setProperty("serverCertificate", byteString(s_serverCertificate));
        run("function securedChannel(policy) {"
            "    var channel = new UaChannel(); channel.NetworkTimeout = 20000;"
            "    channel.ClientCertificate = clientCertificate; channel.ClientPrivateKey = clientKey;"
            "    channel.ServerCertificate = serverCertificate; channel.CertificateTrustListLocation = 'trusted';"
            "    channel.PkiType = PkiType.OpenSSL; channel.RequestedSecurityPolicyUri = policy;"
            "    channel.MessageSecurityMode = 3; channel.RequestedLifetime = 600000;"
            "    return channel;"
            "}");
    }

    QScriptValue byteString(const Bytes& bytes)
    {
        // The structure only points at the vector's memory, and the const_cast is needed because
        // its data pointer is not const. The length is a signed 32-bit number, so the bytes must
        // not exceed that range.
        OpcUa_ByteString view{static_cast<OpcUa_Int32>(bytes.size()), const_cast<OpcUa_Byte*>(bytes.data())};
        // The script engine becomes the owner of the wrapper, so it is gone with the engine before
        // TearDown() counts.
        return engine().newQObject(new UaByteStringClass(new UaByteStringPrivate(view)),
                                   QScriptEngine::ScriptOwnership);
    }

    int m_iPayloads = 0;
    long m_lBlocks = 0;
    std::unique_ptr<QvoWexProject> m_pProject;
    static Bytes s_clientCertificate;
    static Bytes s_clientKey;
    static Bytes s_serverCertificate;
    static TempDirectory* s_pStore;
    static std::string s_trusted;
};

Bytes SecuredScriptClientPeerTest::s_clientCertificate;
Bytes SecuredScriptClientPeerTest::s_clientKey;
Bytes SecuredScriptClientPeerTest::s_serverCertificate;
TempDirectory* SecuredScriptClientPeerTest::s_pStore = nullptr;
std::string SecuredScriptClientPeerTest::s_trusted;

// Opens the channel with connect2(), which also hands back the channel's security token, and sends
// discovery and session services through the same secured channel. The session is created and
// closed without being activated; activation with a signature is the subject of the next test.
TEST_F(SecuredScriptClientPeerTest, SignedAndEncryptedChannelCarriesTheSessionServices)
{
    // Ends the test at once if the peer's certificate could not be prepared for the suite, in
    // place of a less clear failure when the channel connects.
    ASSERT_FALSE(s_serverCertificate.empty());
    openProject(s_pStore->path());
    giveCredentials();
    run("var channel = securedChannel(SecurityPolicy.Basic256Sha256);"
        "var token = new UaChannelSecurityToken();"
        "check(channel.connect2(url, token), 'connect2');"
        "var endpoints = getEndpoints(new UaDiscovery(channel));"
        "var session = createSession(channel);"
        "closeSession(session); check(channel.disconnect(), 'disconnect');");
    EXPECT_TRUE(isTrue("token.ChannelId != 0 && token.TokenId != 0"));
    EXPECT_TRUE(isTrue("token.RevisedLifetime > 0"));
    // The same number as over the channel without security: the list of endpoints does not depend
    // on the channel that asks for it.
    EXPECT_EQ(eval("endpoints.Endpoints.length").toInt32(), 7);
    EXPECT_TRUE(isTrue("!session.SessionId.equals(new UaNodeId())"));
}

// Goes through the proof of possession in both directions: the client signs the server's
// certificate and nonce, and activateSigned() then verifies the server's signature over the
// client's certificate and nonce. Reading a value afterwards shows that the server accepted the
// activation.
TEST_F(SecuredScriptClientPeerTest, SessionIsActivatedWithTheClientSignature)
{
    ASSERT_FALSE(s_serverCertificate.empty());
    openProject(s_pStore->path());
    giveCredentials();
    // One client certificate serves all three policies. What changes is the signature algorithm
    // that activateSigned() names: RsaSha256 for the first policy and RsaSha1 for the other two.
    for (const char* policy : {"Basic256Sha256", "Basic256", "Basic128Rsa15"})
    {
        SCOPED_TRACE(policy);
        // The policy's name is inserted as a property of the script's SecurityPolicy object. Each
        // round declares the same globals again and so replaces the channel and session of the
        // round before, which were closed at the end of its script.
        run(QStringLiteral("var channel = securedChannel(SecurityPolicy.%1);"
                           "check(channel.connect(url), 'connect');"
                           "var session = createSession(channel);"
                           "var serverSignature = activateSigned(session, channel);"
                           "var value = readValue(session, 'ReadOnly');"
                           "closeSession(session); check(channel.disconnect(), 'disconnect');")
                .arg(QLatin1String(policy)));
        EXPECT_TRUE(isTrue("value.StatusCode.isGood()"));
        EXPECT_EQ(eval("value.Value.toInt32()").toInt32(), 7);
        // The verification result is returned as a status and not thrown, so the script can still
        // close the session and the channel, and the text of a bad status appears in the message
        // here.
        EXPECT_TRUE(isTrue("serverSignature.isGood()")) << text("serverSignature.toString()").toStdString();
        EXPECT_FALSE(isTrue("channel.IsConnected"));
    }
}

TEST_F(SecuredScriptClientPeerTest, TrustListIsLookedUpInTheProjectFolder)
{
    // The same relative location in a project folder without the peer's
    // certificate: the channel refuses the server.
    TempDirectory otherProject;
    // Creates the folder but leaves it empty. The location exists, so the refusal comes from the
    // missing certificate and not from a missing folder.
    otherProject.folder("trusted");
    openProject(otherProject.path());
    giveCredentials();
    eval("var channel = securedChannel(SecurityPolicy.Basic256Sha256);");
    // The script set the location to 'trusted' and reads back an absolute path in the open
    // project. This shows which folder is searched, before the connection attempt depends on it.
    EXPECT_EQ(text("channel.CertificateTrustListLocation"),
              QDir(QString::fromStdString(otherProject.path())).absoluteFilePath(QStringLiteral("trusted")));
    const quint32 status = code("channel.connect(url)");
    // Only the top bit is tested, which the error codes expected elsewhere in these tests have set
    // too. Any such failure is accepted, and the message shows the actual code in hexadecimal.
    EXPECT_TRUE(status & 0x80000000u) << std::hex << status;
    EXPECT_FALSE(isTrue("channel.IsConnected"));
}
// The heap's bytes in use, in MB, for a script to follow while it runs.
QScriptValue heapMegabytes(QScriptContext*, QScriptEngine*)
{
    // Converted to double before the division, so that parts of a megabyte are kept: 1572864 bytes
    // give 1.5 and not 1.
    return QScriptValue(double(kelvo::heapBytesInUse()) / (1024 * 1024));
}

// A loop of large Reads, each into a new response that the script drops
// after looking at a few results: the answers go back as the loop goes on,
// though the engine sees only the small objects of their handles.
TEST_F(ScriptClientPeerTest, LargeReadsIntoNewResponsesGiveTheirAnswersBackAsTheLoopGoesOn)
{
    // Makes the C++ function callable by name from the script, which has to measure between the
    // Reads itself. A measurement after run() would miss how high the heap went on the way.
    engine().globalObject().setProperty(QStringLiteral("heapMegabytes"), engine().newFunction(&heapMegabytes));
    // The starting value is taken after the request with its 10000 entries has been built, so that
    // the request is not counted as a rise. The heap is measured at the end of each round, while
    // the newest response is still held by its variable, and the highest difference is kept.
    run("var channel = new UaChannel(); channel.NetworkTimeout = 20000; check(channel.connect(url), 'connect');"
        "var session = createSession(channel); activate(session);"
        "var request = new UaReadRequest(); var ids = new UaReadValueIds(10000);"
        "for (var i = 0; i < 10000; ++i) {"
        "    var id = new UaReadValueId(); id.NodeId = nodeId('ReadOnly'); id.AttributeId = 13; ids[i] = id; }"
        "request.NodesToRead = ids;"
        "var good = 0, values = 0, base = heapMegabytes(), rise = 0;"
        "for (var r = 0; r < 60; ++r) {"
        "    header(session, request); var response = new UaReadResponse();"
        "    check(session.read(request, response), 'read');"
        "    for (var i = 0; i < response.Results.length; i += 1000) {"
        "        good += response.Results[i].StatusCode.isGood() ? 1 : 0;"
        "        values += response.Results[i].Value.toInt32(); }"
        "    rise = Math.max(rise, heapMegabytes() - base); }"
        "closeSession(session); check(channel.disconnect(), 'disconnect');");
    // Of 10000 results every 1000th is looked at, which is 10 for each Read and 600 for 60 Reads.
    // The next line adds up the 7 that each of them holds, giving 4200.
    EXPECT_EQ(eval("good").toInt32(), 600);
    EXPECT_EQ(eval("values").toInt32(), 600 * 7);
    // About 3 MB a Read stayed until the collector happened to run.
    const double rise = eval("rise").toNumber();
    // Sixty answers of about 3 MB would come to some 180 MB if they all stayed. The limit of 64 MB
    // lies well below that and still leaves room for a few answers waiting to be freed.
    EXPECT_LT(rise, 64.0) << rise << " MB";
    RecordProperty("HeapRiseMB", int(rise));
}

// What the process holds at its peak while a script runs, above what it held
// before, in MB.
struct PeakRise
{
    // Members are initialised in the order of their declaration, so the memory in use is read
    // first and the peak is reset after it. Creating the object is therefore the start of the
    // measurement, and it has to stand before the script that is to be measured.
    qint64 before = kelvo::memoryOf(QCoreApplication::applicationPid(), "VmRSS");
    bool reset = kelvo::resetPeak(QCoreApplication::applicationPid());
    int megabytes() const
    {
        // The peak since the reset minus the memory held at the start, cut to whole megabytes.
        return int((kelvo::memoryOf(QCoreApplication::applicationPid(), "VmHWM") - before) / (1024 * 1024));
    }
};

// A loop that reads a large value into a new response each time and looks
// at nothing: the values go back as the loop goes on, though each one is no
// more than a small handle to the engine.
TEST_F(ScriptClientPeerTest, LargeValuesReadInALoopGoBackAsTheLoopGoesOn)
{
    // The node to read, as the part of its name that nodeId() completes, and a script expression
    // that gives the length of the variable value. Both are pasted into the script text.
    struct Case
    {
        const char* node;
        const char* length;
    };
    const Case cases[] = {{"LargeByteString", "value.toByteString().length"},
                          {"LargeString", "value.toString().length"}};
    engine().globalObject().setProperty(QStringLiteral("heapMegabytes"), engine().newFunction(&heapMegabytes));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.node);
        // Made anew for each case, so that the peak of the first one is not carried into the
        // second.
        const PeakRise peak;
        // The value is fetched and measured in the first round only, and the variable is set to
        // null at once, so no script variable keeps a value alive. In the other rounds just the
        // status is read. A rise of the heap can thus only come from responses that were dropped
        // and not yet freed.
        run(QStringLiteral(
                "var channel = new UaChannel(); channel.NetworkTimeout = 20000; check(channel.connect(url), 'connect');"
                "var session = createSession(channel); activate(session);"
                "var request = new UaReadRequest(); var ids = new UaReadValueIds(1); var id = new UaReadValueId();"
                "id.NodeId = nodeId('%1'); id.AttributeId = 13; ids[0] = id; request.NodesToRead = ids;"
                "var good = 0, length = 0, base = heapMegabytes(), rise = 0;"
                "for (var r = 0; r < 100; ++r) {"
                "    header(session, request); var response = new UaReadResponse();"
                "    check(session.read(request, response), 'read');"
                "    good += response.Results[0].StatusCode.isGood() ? 1 : 0;"
                "    if (r == 0) { var value = response.Results[0].Value; length = %2; value = null; }"
                "    rise = Math.max(rise, heapMegabytes() - base); }"
                "closeSession(session); check(channel.disconnect(), 'disconnect');")
                .arg(QLatin1String(c.node), QLatin1String(c.length)));
        EXPECT_EQ(eval("good").toInt32(), 100);
        // The length is 4194304 in both cases, counted in bytes for the byte string and in
        // characters for the string.
        EXPECT_EQ(eval("length").toInt32(), 4 * 1024 * 1024);
        // Each Read's value stayed until the collector happened to run: 100
        // Reads held 280 MB and more.
        const double rise = eval("rise").toNumber();
        // At 4 MB each, the limit has room for about 16 values, while the loop reads 100.
        EXPECT_LT(rise, 64.0) << rise << " MB";
        RecordProperty(std::string(c.node) + "HeapRiseMB", int(rise));
        // The process's peak is recorded for the report but not compared with a limit; the test is
        // decided by the heap in use.
        RecordProperty(std::string(c.node) + "PeakRiseMB", peak.megabytes());
    }
}

// Waiting Publishes of a subscription to a large value that changes at
// every sampling: each answer carries a new 4 MB change, and goes back as
// the loop goes on.
TEST_F(ScriptClientPeerTest, LargeChangesPublishedInALoopGoBackAsTheLoopGoesOn)
{
    engine().globalObject().setProperty(QStringLiteral("heapMegabytes"), engine().newFunction(&heapMegabytes));
    const PeakRise peak;
    // Each publish() waits for its answer. From the second on, the request acknowledges the
    // sequence number of the answer before, so that the server need not keep that notification for
    // a repeat. The loop ends at 50 changes. An answer without data adds nothing to the count,
    // which is why up to 100 Publishes are allowed. A queue size of 1 keeps just the newest change
    // when sampling is faster than publishing.
    run("var channel = new UaChannel(); channel.NetworkTimeout = 20000; check(channel.connect(url), 'connect');"
        "var session = createSession(channel); activate(session);"
        "var create = header(session, new UaCreateSubscriptionRequest()); create.RequestedPublishingInterval = 50;"
        "create.RequestedLifetimeCount = 600; create.RequestedMaxKeepAliveCount = 20; create.PublishingEnabled = true;"
        "var subscription = new UaCreateSubscriptionResponse();"
        "check(session.createSubscription(create, subscription), 'createSubscription');"
        "var monitor = header(session, new UaCreateMonitoredItemsRequest());"
        "monitor.SubscriptionId = subscription.SubscriptionId; monitor.TimestampsToReturn = 2;"
        "var items = new UaMonitoredItemCreateRequests(); items.length = 1; var item = new UaMonitoredItemCreateRequest();"
        "item.ItemToMonitor.NodeId = nodeId('LargeChanging'); item.ItemToMonitor.AttributeId = 13;"
        "item.MonitoringMode = 2; item.RequestedParameters.ClientHandle = 7;"
        "item.RequestedParameters.SamplingInterval = 50; item.RequestedParameters.QueueSize = 1;"
        "items[0] = item; monitor.ItemsToCreate = items; var monitored = new UaCreateMonitoredItemsResponse();"
        "check(session.createMonitoredItems(monitor, monitored), 'createMonitoredItems');"
        "var changes = 0, sequence = 0, base = heapMegabytes(), rise = 0;"
        "for (var p = 0; p < 100 && changes < 50; ++p) {"
        "    var publish = header(session, new UaPublishRequest());"
        "    if (sequence) {"
        "        publish.SubscriptionAcknowledgements[0].SubscriptionId = subscription.SubscriptionId;"
        "        publish.SubscriptionAcknowledgements[0].SequenceNumber = sequence; }"
        "    var published = new UaPublishResponse();"
        "    check(session.publish(publish, published), 'publish');"
        "    sequence = published.NotificationMessage.SequenceNumber;"
        "    changes += published.NotificationMessage.NotificationData.length;"
        "    rise = Math.max(rise, heapMegabytes() - base); }"
        "closeSession(session); check(channel.disconnect(), 'disconnect');");
    EXPECT_TRUE(isTrue("monitored.Results[0].StatusCode.isGood()"));
    // Fewer than 50 means that the 100 Publishes were used up before enough changes arrived, and
    // the measured rise would then say little.
    EXPECT_EQ(eval("changes").toInt32(), 50);
    // Each answer's change stayed until the collector happened to run: 50
    // answers held 120 MB and more.
    const double rise = eval("rise").toNumber();
    EXPECT_LT(rise, 64.0) << rise << " MB";
    RecordProperty("HeapRiseMB", int(rise));
    RecordProperty("PeakRiseMB", peak.megabytes());
}

// A large Write whose connection goes while its chunks are on their way: a
// relay in front of the server resets it, closes it, or sends an Error
// message and closes it when it sees a mark near the start of the value. The
// Write fails, and by the time it returns the channel reads not connected
// and the Publish that waited has completed; connect() opens the channel
// again at once, and a Read on the session goes through. Twice for each
// cut: which side of the client finds the loss first, its send or its
// receive, varies.
TEST_F(ScriptClientPeerTest, ALargeWriteCutWhileItIsSentLeavesTheChannelLostAndReadyToConnect)
{
    QObject receiver;
    // Connected once for all six rounds. Connecting inside the loop would call onPublish() more
    // than once for an answer and break the check that exactly one arrives.
    callPublishFunctions(&receiver);
    using Cut = kelvo::CuttingRelay::Cut;
    // The label appears in the trace of a failed expectation, and the cut tells the relay how to
    // end the connection.
    const struct
    {
        const char* name;
        Cut cut;
    } cuts[] = {{"reset", Cut::Reset}, {"closed", Cut::Close}, {"Error message", Cut::Error}};
    for (const auto& c : cuts)
    {
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(round));
            // Each round has its own relay, which stands between client and server until the round
            // ends. Its address is new each time, so the script's url has to be set again before
            // the client connects.
            const kelvo::CuttingRelay relay(kelvo::peerPort(), "kelvo: cut the connection here", c.cut);
            eval(QStringLiteral("url = '%1';").arg(QString::fromStdString(relay.url())));
            // A Publish must still be waiting when the connection goes. The first publish()
            // therefore takes the early answer, and the keep-alive count of 300 at 200 ms keeps
            // the next one back for 60 seconds. The 8 MB after the mark make sure that most of the
            // Write is still to be sent when the relay acts. The connected state is read directly
            // after write(), before any events are handled. The Write's status is stored, as it is
            // expected to be bad.
            run("var channel = new UaChannel(); channel.NetworkTimeout = 20000; check(channel.connect(url), 'connect');"
                "var session = createSession(channel); activate(session);"
                "var create = header(session, new UaCreateSubscriptionRequest());"
                "create.RequestedPublishingInterval = 200; create.RequestedLifetimeCount = 1000;"
                "create.RequestedMaxKeepAliveCount = 300; create.PublishingEnabled = true;"
                "check(session.createSubscription(create, new UaCreateSubscriptionResponse()), 'createSubscription');"
                // The first answer comes after one interval; the next not
                // before the keep-alive, a minute later.
                "check(session.publish(header(session, new UaPublishRequest()), new UaPublishResponse()), 'publish');"
                "var published = [];"
                "function onPublish(response, data) { published.push(response.ResponseHeader.ServiceResult); }"
                "var begun = session.beginPublish(header(session, new UaPublishRequest()), onPublish, 'waiting');"
                "var value = UaByteString.fromHexString('0x6b656c766f3a206375742074686520636f6e6e656374696f6e2068657265');"
                "var rest = new UaByteString(); rest.length = 8 * 1024 * 1024; value.append(rest);"
                "var write = header(session, new UaWriteRequest()); var values = new UaWriteValues(1);"
                "var item = new UaWriteValue(); item.NodeId = nodeId('LargeByteString'); item.AttributeId = 13;"
                "var variant = new UaVariant(); variant.setByteString(value); item.Value.Value = variant;"
                "values[0] = item; write.NodesToWrite = values;"
                "var written = session.write(write, new UaWriteResponse());"
                "var connectedAfterWrite = channel.IsConnected;");
            // Shows that the Write failed because of the relay and not for another reason, and
            // that a single connection was cut.
            EXPECT_EQ(relay.cuts(), 1);
            EXPECT_TRUE(isTrue("begun.isGood()"));
            EXPECT_TRUE(isTrue("written.isBad()")) << text("written.toString()").toStdString();
            EXPECT_FALSE(isTrue("connectedAfterWrite"));
            // The completion reaches the script through the queued connection, so events have to
            // be handled before published can fill.
            EXPECT_TRUE(kelvo::waitTurningEvents([this] { return eval("published.length").toInt32() > 0; }));
            // The waiting Publish has to end once and with a bad result: neither forgotten nor
            // reported a second time.
            EXPECT_TRUE(isTrue("published.length == 1 && published[0].isBad()"));
            // The session lives on at the server, activated over the new
            // connection, and goes with its subscription.
            run("check(channel.connect(url), 'connect again'); activate(session);"
                "var read = readValue(session, 'UInt32'); closeSession(session); check(channel.disconnect(), 'disconnect');");
            // Read through the same relay and the same session object after connecting again, so
            // both the new connection and the activated session are in working order.
            EXPECT_TRUE(isTrue("read.StatusCode.isGood()"));
        }
    }
}
} // namespace
