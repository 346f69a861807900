// UaChannel without a server: its defaults, the state its handles share, the
// refusals of connect and disconnect, and a connect that fails.
#include "clienttest.h"

#include <QDir>
#include <QMetaProperty>
#include <QTemporaryDir>

#include "opcua_statuscodes.h"
#include "qvowexproject.h"
#include "uachannelclass.h"
#include "uachannelprivate.h"

namespace
{
using ChannelTest = ClientTest;

TEST_F(ChannelTest, NewChannelHasTheDefaults)
{
    eval("var c = new UaChannel();");
    EXPECT_EQ(eval("c.PkiType").toInt32(), 2);
    EXPECT_EQ(eval("c.MessageSecurityMode").toInt32(), 1);
    EXPECT_EQ(eval("c.RequestedSecurityPolicyUri").toInt32(), 0);
    EXPECT_EQ(eval("c.RequestedLifetime").toInt32(), 0);
    EXPECT_EQ(eval("c.NetworkTimeout").toUInt32(), 0xFFFFFFFFu);
    EXPECT_FALSE(isTrue("c.IsConnected"));
    EXPECT_EQ(text("c.ServerUrl"), "");
    EXPECT_EQ(text("c.CertificateTrustListLocation"), "");
    EXPECT_TRUE(isTrue("c.ClientCertificate.isEmpty() && c.ClientPrivateKey.isEmpty() && "
                       "c.ServerCertificate.isEmpty()"));
    EXPECT_EQ(text("c.toString()"), "Url=, Channel=0");
}

TEST_F(ChannelTest, HandlesMadeFromOneAnotherShareTheState)
{
    eval("var a = new UaChannel(); var b = new UaChannel(a); var other = new UaChannel(42);"
         "a.ServerUrl = 'opc.tcp://here:1'; b.NetworkTimeout = 5000; b.MessageSecurityMode = 3;");
    EXPECT_EQ(text("b.ServerUrl"), "opc.tcp://here:1");
    EXPECT_EQ(eval("a.NetworkTimeout").toUInt32(), 5000u);
    EXPECT_EQ(eval("a.MessageSecurityMode").toInt32(), 3);
    // Any other argument gives a state of its own.
    EXPECT_EQ(text("other.ServerUrl"), "");
}

TEST_F(ChannelTest, CertificatesAreSharedNotCopied)
{
    eval("var c = new UaChannel(); var cert = new UaByteString(); cert.setHexData('0x0102');"
         "c.ClientCertificate = cert; cert.append(UaByteString.fromHexString('0x03'));"
         "var read = c.ClientCertificate; read.setUInt32(7);");
    // The channel sees the later change of the value it was given, and a
    // value read from it is the channel's own.
    EXPECT_EQ(text("cert.toHexString()"), text("c.ClientCertificate.toHexString()"));
    EXPECT_EQ(eval("c.ClientCertificate.toUInt32()").toUInt32(), 7u);
}

TEST_F(ChannelTest, EnumerationPropertiesTakeNumbersAndTheEnumerationConstants)
{
    // The properties are of the enumeration types, which scripts see as
    // numbers: a constant of "PkiType" or "SecurityPolicy" and a plain
    // number are the same, and a number no key names is kept.
    const QMetaObject& meta = UaChannelClass::staticMetaObject;
    EXPECT_STREQ(meta.property(meta.indexOfProperty("PkiType")).typeName(), "UaPkiType::PkiType");
    EXPECT_STREQ(meta.property(meta.indexOfProperty("RequestedSecurityPolicyUri")).typeName(),
                 "UaSecurityPolicy::SecurityPolicy");
    eval("var c = new UaChannel();");
    const struct
    {
        const char* assignment;
        const char* property;
        int value;
    } cases[] = {
        {"c.PkiType = PkiType.None", "c.PkiType", 1},
        {"c.PkiType = PkiType.Override", "c.PkiType", 4},
        {"c.PkiType = 3", "c.PkiType", 3},
        {"c.PkiType = 0", "c.PkiType", 0},
        {"c.PkiType = 9", "c.PkiType", 9},
        {"c.RequestedSecurityPolicyUri = SecurityPolicy.Basic256Sha256", "c.RequestedSecurityPolicyUri", 3},
        {"c.RequestedSecurityPolicyUri = SecurityPolicy.Basic128Rsa15", "c.RequestedSecurityPolicyUri", 1},
        {"c.RequestedSecurityPolicyUri = 2", "c.RequestedSecurityPolicyUri", 2},
        {"c.RequestedSecurityPolicyUri = 7", "c.RequestedSecurityPolicyUri", 7},
        {"c.RequestedSecurityPolicyUri = -1", "c.RequestedSecurityPolicyUri", -1},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.assignment);
        eval(QLatin1String(entry.assignment));
        EXPECT_TRUE(isTrue(QStringLiteral("typeof %1 == 'number'").arg(QLatin1String(entry.property))));
        EXPECT_EQ(eval(QLatin1String(entry.property)).toInt32(), entry.value);
    }
    // Native callers see the same values.
    auto* channel = qscriptvalue_cast<UaChannelClass*>(eval("c"));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->getPkiType(), 9);
    channel->setRequestedSecurityPolicyUri(UaSecurityPolicy::Basic256);
    EXPECT_EQ(eval("c.RequestedSecurityPolicyUri == SecurityPolicy.Basic256").toBool(), true);
}

TEST_F(ChannelTest, LocationsAreResolvedAgainstTheOpenProject)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QvoWexProject project;
    project.setSettingsFile(QDir(folder.path()).filePath(QStringLiteral("project.settings")));
    m_application.m_pProject = &project;
    const QDir directory = project.projectDirectory();
    eval("var c = new UaChannel(); c.CertificateTrustListLocation = 'pki/trusted';"
         "c.CertificateRevocationListLocation = '/abs/crl';");
    EXPECT_EQ(text("c.CertificateTrustListLocation"), directory.absoluteFilePath(QStringLiteral("pki/trusted")));
    EXPECT_EQ(text("c.CertificateRevocationListLocation"), "/abs/crl");
    eval("c.CertificateRevocationListLocation = '';");
    EXPECT_EQ(text("c.CertificateRevocationListLocation"), directory.absolutePath());
    m_application.m_pProject = nullptr;

    // Without a project (native callers only) the working directory stands
    // in for it.
    eval("c.CertificateTrustListLocation = 'pki/trusted';");
    EXPECT_EQ(text("c.CertificateTrustListLocation"), QDir::current().absoluteFilePath(QStringLiteral("pki/trusted")));
}

TEST_F(ChannelTest, ConnectWithoutAnyUrlIsRefused)
{
    EXPECT_EQ(code("new UaChannel().connect('')"), OpcUa_BadInvalidArgument);
    EXPECT_EQ(logged(Error), QStringList{"UaChannelPrivate::connect(): No URL specified."});
    // connect2 reports under the same source.
    m_application.clear();
    eval("var token = new UaChannelSecurityToken();");
    EXPECT_EQ(code("new UaChannel().connect2('', token)"), OpcUa_BadInvalidArgument);
    EXPECT_EQ(logged(Error), QStringList{"UaChannelPrivate::connect(): No URL specified."});
}

TEST_F(ChannelTest, DisconnectOfAChannelThatIsNotConnectedIsRefused)
{
    EXPECT_EQ(code("new UaChannel().disconnect()"), OpcUa_BadInvalidState);
}

TEST_F(ChannelTest, FailedConnectLeavesNoStackChannel)
{
    eval(QStringLiteral("var c = new UaChannel(); c.NetworkTimeout = 10000; var url = '%1';").arg(closedPortUrl()));
    const quint32 status = code("c.connect(url)");
    EXPECT_TRUE(status & 0x80000000u) << std::hex << status;
    // The URL given is kept for the next connect.
    EXPECT_EQ(text("c.ServerUrl"), text("url"));
    EXPECT_FALSE(isTrue("c.IsConnected"));
    EXPECT_EQ(text("c.toString()"), text("'Url=' + url + ', Channel=0'"));
    EXPECT_EQ(qscriptvalue_cast<UaChannelClass*>(eval("c"))->getChannel(), nullptr);
    // A failed channel can try again, with the stored URL.
    EXPECT_TRUE(code("c.connect('')") & 0x80000000u);
}

TEST_F(ChannelTest, StackRefusalsComeBackAsTheirStatus)
{
    // A secured mode without certificates, and a scheme the stack does not
    // speak, are refused before any connection is made.
    eval("var c = new UaChannel(); c.MessageSecurityMode = 3; c.RequestedSecurityPolicyUri = 3;"
         "c.NetworkTimeout = 10000;");
    EXPECT_EQ(code(QStringLiteral("c.connect('%1')").arg(closedPortUrl())), OpcUa_BadInvalidArgument);
    EXPECT_TRUE(code("new UaChannel().connect('ftp://127.0.0.1:1')") & 0x80000000u);
    EXPECT_FALSE(isTrue("c.IsConnected"));
}

TEST_F(ChannelTest, WrongObjectWhereAChannelIsExpectedIsATypeError)
{
    EXPECT_TRUE(error("new UaSession().Channel = new UaNodeId();").startsWith("TypeError"));
}

TEST_F(ChannelTest, ConnectionStateCallbackAnswersOnlyLiveStates)
{
    // Certificates are left to the channel's own checks; any other event is
    // taken, also for a state that holds no stack channel.
    UaChannelClass channel;
    EXPECT_EQ(UaChannel_ConnectionStateChanged(nullptr, static_cast<UaChannelPrivate*>(channel),
                                               eOpcUa_Channel_Event_VerifyCertificate, OpcUa_Good, nullptr),
              OpcUa_BadContinue);
    EXPECT_EQ(UaChannel_ConnectionStateChanged(nullptr, static_cast<UaChannelPrivate*>(channel),
                                               eOpcUa_Channel_Event_Disconnected, OpcUa_Good, nullptr),
              OpcUa_Good);
    EXPECT_EQ(UaChannel_ConnectionStateChanged(nullptr, nullptr, eOpcUa_Channel_Event_Connected, OpcUa_Good, nullptr),
              OpcUa_Good);
    EXPECT_FALSE(UaChannelPrivate::isLive(channel));
}
} // namespace
