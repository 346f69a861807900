// UaDiscovery without a server: the channel it shares and the order and
// codes of its checks.
#include "clienttest.h"

#include "opcua_statuscodes.h"

namespace
{
using DiscoveryTest = ClientTest;

TEST_F(DiscoveryTest, UnconnectedChannelIsReportedFirst)
{
    const char* slotNames[][2] = {{"findServers", "FindServers"},
                              {"getEndpoints", "GetEndpoints"},
                              {"registerServer", "RegisterServer"}};
    eval("var d = new UaDiscovery();");
    for (const auto& slot : slotNames)
    {
        m_application.clear();
        EXPECT_EQ(code(QStringLiteral("d.%1(new Ua%2Request(), new Ua%2Response())").arg(slot[0], slot[1])),
                  OpcUa_BadInternalError);
        EXPECT_EQ(logged(Error),
                  QStringList{QStringLiteral("UaDiscovery::%1(): Invalid parameter Channel").arg(slot[0])});
    }
}

TEST_F(DiscoveryTest, ResponseKeepsItsDefaultsWhenTheCallIsRefused)
{
    eval("var d = new UaDiscovery(); var r = new UaGetEndpointsResponse();"
         "d.getEndpoints(new UaGetEndpointsRequest(), r);");
    EXPECT_EQ(eval("r.Endpoints.length").toInt32(), 0);
    EXPECT_EQ(eval("r.ResponseHeader.ServiceResult.StatusCode").toInt32(), 0);
}

TEST_F(DiscoveryTest, ChannelIsSharedWithEveryHandle)
{
    eval("var c = new UaChannel(); c.ServerUrl = 'opc.tcp://a:1';"
         "var own = new UaDiscovery(); var over = new UaDiscovery(c); var copy = new UaDiscovery(over);");
    EXPECT_EQ(text("own.Channel.ServerUrl"), "");
    EXPECT_EQ(text("over.Channel.ServerUrl"), "opc.tcp://a:1");
    // The object read from Channel is the discovery's own channel.
    eval("own.Channel.ServerUrl = 'opc.tcp://b:2';");
    EXPECT_EQ(text("own.Channel.ServerUrl"), "opc.tcp://b:2");
    // A discovery made from another shares its payload: a new channel set on
    // one is the other's too.
    eval("var e = new UaChannel(); e.ServerUrl = 'opc.tcp://e:5'; copy.Channel = e;");
    EXPECT_EQ(text("over.Channel.ServerUrl"), "opc.tcp://e:5");
    // Setting the channel just read keeps it.
    eval("over.Channel = over.Channel;");
    EXPECT_EQ(text("copy.Channel.ServerUrl"), "opc.tcp://e:5");
}
} // namespace
