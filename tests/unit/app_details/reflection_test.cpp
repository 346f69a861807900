// The reflection constructor over an object of a test class and over plain
// QObjects with dynamic properties.
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include "detailstest.h"
#include "uanodeidclass.h"
#include "uauint32s.h"

// Declares one property of every form the reflection treats differently.
class ReflectedObject : public QObject
{
    Q_OBJECT
    Q_ENUMS(Colour)
    Q_PROPERTY(Colour Tone READ tone)
    Q_PROPERTY(Colour Mixed READ mixed)
    Q_PROPERTY(qreal Ratio READ ratio)
    Q_PROPERTY(quint8 Small READ small)
    Q_PROPERTY(bool Flag READ flag)
    Q_PROPERTY(QString Text READ text)
    Q_PROPERTY(qint64 Wide READ wide)
    Q_PROPERTY(UaNodeIdClass* Node READ node)
    Q_PROPERTY(QTimer* Timer READ timer)

public:
    // The keys are 1 and 2, which leaves 3 free as a value without a key.
    enum Colour
    {
        Red = 1,
        Blue = 2
    };

    Colour tone() const { return Blue; }
    // The text for such a value keeps the space and the number but has nothing in front: " (3)".
    Colour mixed() const { return static_cast<Colour>(3); }
    qreal ratio() const { return 2.5; }
    // 65 is also the code of the letter A, so a value treated as a character would not pass as the
    // number.
    quint8 small() const { return 65; }
    bool flag() const { return true; }
    QString text() const { return QStringLiteral("text"); }
    // This lies outside the 32-bit range, so a conversion to int on the way to the node would
    // change it.
    qint64 wide() const { return -5000000000LL; }
    // A new handle on every read, as every wrapper property hands out.
    UaNodeIdClass* node() const
    {
        // The handle is made over the payload of m_nodeId and has no owner here; whoever reads the
        // property has to delete it.
        auto* handle = new UaNodeIdClass(static_cast<UaNodeIdPrivate*>(m_nodeId));
        // Recording a QPointer keeps the handle observable after its deletion without keeping it
        // alive. The list is mutable because the getter is const.
        m_handed.append(handle);
        return handle;
    }
    // An object this one keeps.
    QTimer* timer() const { return m_pTimer; }

    UaNodeIdClass m_nodeId;
    // The timer is a child of this object and is destroyed with it, so a reader of the property
    // must not delete it, unlike the handles from node().
    QTimer* m_pTimer = new QTimer(this);
    mutable QList<QPointer<UaNodeIdClass>> m_handed;
};

// A class that declares no property of its own.
class BareObject : public QObject
{
    Q_OBJECT
};

// The set-up of DetailsTest fills the type map that gives nested wrapper pointers their rows.
class Reflection : public DetailsTest
{
};

TEST_F(Reflection, DeclaredPropertiesInOrderWithTheirForms)
{
    ReflectedObject object;
    // The name is set to show that objectName stays out even when it has a value, because QObject
    // declares it and not this class.
    object.setObjectName(QStringLiteral("never shown"));
    object.m_nodeId.setNamespaceIndex(3);
    const QPointer<QTimer> timerAlive(object.m_pTimer);
    QvoDetailsNode node(&object);
    EXPECT_EQ(node.name(), QStringLiteral("ReflectedObject"));
    EXPECT_FALSE(node.value().isValid());
    EXPECT_EQ(childNames(&node), QStringList({"Tone", "Mixed", "Ratio", "Small", "Flag", "Text", "Wide", "Node", "Timer"}))
        << "own properties only, objectName left out";

    // Enumerations appear as the key followed by the number in parentheses.
    EXPECT_EQ(nodeAt(&node, "Tone")->value(), QVariant(QStringLiteral("Blue (2)")));
    EXPECT_EQ(nodeAt(&node, "Mixed")->value(), QVariant(QStringLiteral(" (3)"))) << "a number that is no key";
    // A declared floating-point property becomes text with six decimals, so 2.5 turns into
    // "2.500000"; a dynamic one keeps its number.
    EXPECT_EQ(nodeAt(&node, "Ratio")->value(), QVariant(QStringLiteral("2.500000")));
    const QVariant small = nodeAt(&node, "Small")->value();
    // The type needs its own check, because 65 would compare equal in several number types.
    EXPECT_EQ(small.type(), QVariant::Int);
    EXPECT_EQ(small.toInt(), 65);
    EXPECT_EQ(nodeAt(&node, "Flag")->value(), QVariant(true));
    EXPECT_EQ(nodeAt(&node, "Text")->value(), QVariant(QStringLiteral("text")));
    EXPECT_EQ(nodeAt(&node, "Wide")->value(), QVariant(qint64(-5000000000LL)));

    const QvoDetailsNode* nodeId = nodeAt(&node, "Node");
    // Only the namespace was set, so the identifier is still numeric 0, and index 3 gives
    // "ns=3;i=0".
    EXPECT_EQ(nodeId->value(), QVariant(QStringLiteral("ns=3;i=0")));
    EXPECT_EQ(childNames(nodeId), QStringList({"IdentifierType", "NamespaceIndex"}));
    // One build reads the property once. The assertion also protects first() below from an empty
    // list.
    ASSERT_EQ(object.m_handed.size(), 1);
    EXPECT_TRUE(object.m_handed.first().isNull()) << "the handle read for the row is deleted once the row exists";

    const QvoDetailsNode* timer = nodeAt(&node, "Timer");
    EXPECT_EQ(timer->numChildren(), 0) << "a pointer type without a row";
    EXPECT_FALSE(timer->value().isValid());
    EXPECT_FALSE(timerAlive.isNull()) << "and the object the property shows is left alone";

    // The payload read through the handle is intact: a second build reads it again.
    QvoDetailsNode again(&object);
    EXPECT_EQ(nodeAt(&again, "Node")->value(), QVariant(QStringLiteral("ns=3;i=0")));
}

TEST_F(Reflection, DynamicPropertiesKeepTheirValuesAndExpandPayloads)
{
    BareObject object;
    object.setProperty("Double", 2.5);
    // Stored as an unsigned char on purpose: a dynamic value keeps this type, while the declared
    // Small property above arrives as int.
    object.setProperty("Small", QVariant::fromValue(quint8(65)));
    QObject level;
    object.setProperty("Level", QVariant::fromValue(&level));
    UaUInt32sClass numbers(3);
    numbers.replace(0, 5u);
    numbers.replace(1, 6u);
    numbers.replace(2, 7u);
    // The QVariant holds just the pointer and takes no reference, so numbers has to outlive the
    // building of the node.
    object.setProperty("UInt32Array", QVariant::fromValue(static_cast<UaUInt32sPrivate*>(numbers)));

    QvoDetailsNode node(&object);
    EXPECT_EQ(node.name(), QStringLiteral("BareObject"));
    EXPECT_EQ(childNames(&node), QStringList({"Double", "Small", "Level", "UInt32Array"})) << "in the order set";
    EXPECT_EQ(nodeAt(&node, "Double")->value(), QVariant(2.5)) << "no six-decimal text for dynamic values";
    EXPECT_EQ(nodeAt(&node, "Small")->value().userType(), int(QMetaType::UChar));
    EXPECT_EQ(nodeAt(&node, "Level")->value().value<QObject*>(), &level) << "plain object pointers are not expanded";

    const QvoDetailsNode* array = nodeAt(&node, "UInt32Array");
    EXPECT_EQ(array->value(), QVariant(QStringLiteral("Size: 3")));
    // The check is fatal because the positions read below would give null if elements were
    // missing.
    ASSERT_EQ(childNames(array), QStringList({"[0]", "[1]", "[2]"}));
    EXPECT_EQ(array->at(0)->value(), QVariant(5u));
    EXPECT_EQ(array->at(2)->value().type(), QVariant::UInt);
    // The one reference is that of numbers itself; a higher count would mean a leaked handle, a
    // lower one a payload released too often.
    EXPECT_EQ(static_cast<UaUInt32sPrivate*>(numbers)->refCount(), 1) << "the payload's references are as before";
}

TEST_F(Reflection, ANullObjectGivesAnEmptyNode)
{
    // The cast selects the constructor that takes an object rather than a name.
    QvoDetailsNode node(static_cast<QObject*>(nullptr));
    EXPECT_TRUE(node.name().isNull());
    EXPECT_EQ(node.numChildren(), 0);
    EXPECT_FALSE(node.value().isValid());
}

TEST_F(Reflection, AnObjectWithoutPropertiesGivesItsClassNameOnly)
{
    BareObject object;
    // Unlike a plain QObject, a derived class does not list objectName, since only the object's
    // own class is searched for declared properties.
    object.setObjectName(QStringLiteral("inherited, not shown"));
    QvoDetailsNode node(&object);
    EXPECT_EQ(node.name(), QStringLiteral("BareObject"));
    EXPECT_EQ(node.numChildren(), 0);
}

#include "reflection_test.moc"
