// UaSession without a server: its defaults and shared state, the request
// headers it builds, and the checks every service makes before it calls the
// stack.
#include "clienttest.h"

#include "uacallbackdata.h"
#include "uarequestheaderclass.h"
#include "uasessionclass.h"
#include "uasessionservices.h"

namespace
{
using SessionTest = ClientTest;

// Turns a slot name into the stem of its request and response classes: "createSession" gives
// "CreateSession", from which the caller builds UaCreateSessionRequest. Only the first letter
// changes.
QString serviceOf(const QString& slot)
{
    return slot.left(1).toUpper() + slot.mid(1);
}

TEST_F(SessionTest, NewSessionHasTheDefaults)
{
    eval("var s = new UaSession();");
    EXPECT_EQ(eval("s.DefaultTimeoutHint").toUInt32(), 0u);
    EXPECT_EQ(eval("s.SessionTimeout").toNumber(), 0.0);
    EXPECT_TRUE(isTrue("s.ServerNonce.isEmpty()"));
    EXPECT_TRUE(isTrue("s.AuthenticationToken.equals(new UaNodeId())"));
    EXPECT_TRUE(isTrue("s.SessionId.equals(new UaNodeId())"));
    EXPECT_FALSE(isTrue("s.Channel.IsConnected"));
}

TEST_F(SessionTest, ConstructorSharesASessionOrAChannel)
{
    // Three kinds of argument are tried: s takes the channel c, t shares the whole state of s, and
    // 7 is neither, so own starts with a state of its own. The timeout is set through t and read
    // back through s.
    eval("var c = new UaChannel(); c.ServerUrl = 'opc.tcp://x:1';"
         "var s = new UaSession(c); var t = new UaSession(s); var own = new UaSession(7);"
         "t.DefaultTimeoutHint = 1500;");
    EXPECT_EQ(text("s.Channel.ServerUrl"), "opc.tcp://x:1");
    EXPECT_EQ(eval("s.DefaultTimeoutHint").toUInt32(), 1500u);
    EXPECT_EQ(text("own.Channel.ServerUrl"), "");
    // The channel read from a session is the session's: a change through it
    // reaches every other handle of that channel.
    eval("s.Channel.ServerUrl = 'opc.tcp://y:2';");
    EXPECT_EQ(text("c.ServerUrl"), "opc.tcp://y:2");
    // Here the channel itself is replaced, not changed. Because the channel belongs to the state s
    // and t share, setting it on t must also show in s.
    eval("var d = new UaChannel(); d.ServerUrl = 'opc.tcp://z:3'; t.Channel = d;");
    EXPECT_EQ(text("s.Channel.ServerUrl"), "opc.tcp://z:3");
}

TEST_F(SessionTest, RequestHeadersCountFromOneAcrossSharingHandles)
{
    // The third header is built through a temporary session made from s. Its handle must be 3, not
    // 1, which shows that the counter is part of the shared state and not of the single handle.
    eval("var s = new UaSession(); s.DefaultTimeoutHint = 2500;"
         "var h1 = new UaRequestHeader(); var h2 = new UaRequestHeader(); var h3 = new UaRequestHeader();"
         "s.buildRequestHeader(h1); s.buildRequestHeader(h2); new UaSession(s).buildRequestHeader(h3);");
    EXPECT_EQ(eval("h1.RequestHandle").toUInt32(), 1u);
    EXPECT_EQ(eval("h2.RequestHandle").toUInt32(), 2u);
    EXPECT_EQ(eval("h3.RequestHandle").toUInt32(), 3u);
    EXPECT_EQ(eval("h1.TimeoutHint").toUInt32(), 2500u);
    // A fresh UTC time stamp.
    EXPECT_TRUE(isTrue("Math.abs(h1.Timestamp.msecsTo(UaDateTime.utcNow())) < 600000"));
}

TEST_F(SessionTest, HeaderSharesTheSessionsToken)
{
    // The token is changed from 5 to 9 between the two headers. A header that copied the token
    // would leave h at 5, while h2, built afterwards, would show 9 either way.
    eval("var s = new UaSession(); var token = UaNodeId.fromString('ns=1;i=5'); s.AuthenticationToken = token;"
         "var h = new UaRequestHeader(); s.buildRequestHeader(h); token.setIdentifierNumeric(9);"
         "var h2 = new UaRequestHeader(); s.buildRequestHeader(h2);");
    // The header holds the token itself: later changes show in both.
    EXPECT_EQ(text("h.AuthenticationToken.toString()"), text("token.toString()"));
    EXPECT_EQ(text("h2.AuthenticationToken.toString()"), text("token.toString()"));
}

TEST_F(SessionTest, BuildRequestHeaderWithoutHeaderLogsAndCountsNothing)
{
    // Native calls are used here so that a null pointer reaches the method itself. The handle of 1
    // expected at the end shows that the refused call used up no number.
    UaSessionClass session;
    session.buildRequestHeader(nullptr);
    EXPECT_EQ(logged(Error), QStringList{"UaSession::buildRequestHeader(): Invalid parameter RequestHeader"});
    UaRequestHeaderClass header;
    session.buildRequestHeader(&header);
    EXPECT_EQ(header.getRequestHandle(), 1u);
}

TEST_F(SessionTest, EveryServiceOfAnUnconnectedSessionReportsTheChannel)
{
    QStringList slotNames = {"createSession", "activateSession", "closeSession", "cancel"};
    for (const UaSessionService& service : g_uaSessionServices)
        slotNames << QString::fromLatin1(service.slot);
    // Four services are named by hand and the table has to add the other 28. A service added to or
    // removed from the table fails here first, so that the loop below cannot silently cover fewer
    // services.
    ASSERT_EQ(slotNames.size(), 32);
    eval("var s = new UaSession();");
    for (const QString& slot : slotNames)
    {
        // logged() returns every entry since the last clear, so without this the second slot would
        // also see the message of the first.
        m_application.clear();
        const QString service = serviceOf(slot);
        // For "read" this runs s.read(new UaReadRequest(), new UaReadResponse()). Both class names
        // come from the one %2, so each service needs a request and a response class named after
        // its slot.
        EXPECT_EQ(code(QStringLiteral("s.%1(new Ua%2Request(), new Ua%2Response())").arg(slot, service)), 0x80000000u)
            << slot.toStdString();
        EXPECT_EQ(logged(Error), QStringList{QStringLiteral("UaSession::%1(): Invalid parameter Channel").arg(slot)});
    }
    m_application.clear();
    // beginPublish stays out of the loop because it takes a callback and a number where the others
    // take a response.
    EXPECT_EQ(code("s.beginPublish(new UaPublishRequest(), function() {}, 1)"), 0x80000000u);
    EXPECT_EQ(logged(Error), QStringList{"UaSession::beginPublish(): Invalid parameter Channel"});
}

TEST_F(SessionTest, WrongRequestObjectIsATypeError)
{
    eval("var s = new UaSession();");
    // The session has no connected channel, yet the result is a TypeError and not the channel's
    // status: the arguments are checked before the service looks at its channel. A null request is
    // refused in the same way.
    EXPECT_TRUE(error("s.read(new UaWriteRequest(), new UaReadResponse())").startsWith("TypeError"));
    EXPECT_TRUE(error("s.read(null, new UaReadResponse())").startsWith("TypeError"));
}

TEST_F(SessionTest, ResponseOfARefusedServiceKeepsItsContent)
{
    // 77 is an arbitrary mark set before the call; it would be lost if a refused service reset the
    // response or wrote a header into it.
    eval("var s = new UaSession(); var r = new UaReadResponse(); r.ResponseHeader.RequestHandle = 77;"
         "s.read(new UaReadRequest(), r);");
    EXPECT_EQ(eval("r.ResponseHeader.RequestHandle").toUInt32(), 77u);
}

TEST_F(SessionTest, CompletionOfAHandleThatIsGoneIsDropped)
{
    // A record whose session no longer exists: logged, nothing else touched.
    auto* session = new UaSessionClass;
    auto* record = new UaCallbackData;
    record->m_pSession = session;
    record->m_bAsynchronous = true;
    // From here on the record holds a dangling pointer. The completion may only compare it with
    // the sessions that still exist and must not follow it.
    delete session;
    // The status passed in, BadTimeout, is only logged; the return value is the general bad code
    // 0x80000000.
    EXPECT_EQ(UaSession_RequestComplete(nullptr, nullptr, nullptr, record, 0x800A0000u), 0x80000000u);
    EXPECT_EQ(logged(Error),
              QStringList{"UaSession_RequestComplete: pUaCallbackData->m_pSession not found in session list"});
    EXPECT_EQ(logged(Data), QStringList{"UaSession_RequestComplete: Status: BadTimeout (0x800a0000)"});
    m_application.clear();
    // Without a record even a good status of 0 gives the bad code, as there is no session to hand
    // the result to.
    EXPECT_EQ(UaSession_RequestComplete(nullptr, nullptr, nullptr, nullptr, 0), 0x80000000u);
    EXPECT_EQ(logged(Error), QStringList{"UaSession_RequestComplete: pUaCallbackData == 0"});
}
} // namespace
