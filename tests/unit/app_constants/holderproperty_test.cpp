// The holders as the types of other classes' properties, as the wrappers
// declare them: enumeration properties that scripts read and write as
// numbers, the holder's keys known to the declaring class.
#include <QMetaProperty>
#include <QObject>
#include <QScriptEngine>

#include <gtest/gtest.h>

#include "scripttest.h"
#include "uamessagesecuritymode.h"
#include "uanodeclass.h"

namespace
{
class HolderPropertyProbe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(UaNodeClass::NodeClass NodeClass READ nodeClass WRITE setNodeClass)
    Q_PROPERTY(UaMessageSecurityMode::MessageSecurityMode SecurityMode READ securityMode WRITE setSecurityMode)

public:
    UaNodeClass::NodeClass nodeClass() const { return m_nodeClass; }
    void setNodeClass(UaNodeClass::NodeClass value) { m_nodeClass = value; }
    UaMessageSecurityMode::MessageSecurityMode securityMode() const { return m_securityMode; }
    void setSecurityMode(UaMessageSecurityMode::MessageSecurityMode value) { m_securityMode = value; }

private:
    UaNodeClass::NodeClass m_nodeClass = UaNodeClass::Unspecified;
    UaMessageSecurityMode::MessageSecurityMode m_securityMode = UaMessageSecurityMode::None;
};

using HolderPropertyTest = ScriptTest;
} // namespace

TEST_F(HolderPropertyTest, ReadAndWrittenAsNumbers)
{
    auto* probe = new HolderPropertyProbe;
    engine().globalObject().setProperty(QStringLiteral("probe"),
                                        engine().newQObject(probe, QScriptEngine::ScriptOwnership));
    const QMetaObject& meta = *probe->metaObject();
    const QMetaProperty nodeClass = meta.property(meta.indexOfProperty("NodeClass"));
    ASSERT_TRUE(nodeClass.isEnumType());
    EXPECT_STREQ(nodeClass.enumerator().scope(), "UaNodeClass");
    EXPECT_EQ(QString::fromLatin1(nodeClass.enumerator().valueToKey(UaNodeClass::View)), "View");

    EXPECT_EQ(text(QStringLiteral("typeof probe.NodeClass")), "number");
    EXPECT_EQ(text(QStringLiteral("probe.NodeClass = NodeClass.Variable; probe.NodeClass")), "2");
    // A mask or any other number is kept as it was written.
    EXPECT_EQ(text(QStringLiteral("probe.NodeClass = 3; probe.NodeClass")), "3");
    EXPECT_EQ(probe->nodeClass(), 3);
    EXPECT_EQ(text(QStringLiteral("probe.SecurityMode = MessageSecurityMode.SignAndEncrypt;"
                                  "MessageSecurityMode.toString(probe.SecurityMode)")),
              "SignAndEncrypt");
}

#include "holderproperty_test.moc"
