// What Qt 5.15's QtScript does with the wrappers' conventions, settled once:
// the wrapper templates rely on each of these.
#include <QObject>
#include <QScriptEngine>

#include <gtest/gtest.h>

#include "scripttest.h"
#include "uawrapper.h"

namespace
{
class ConventionProbe : public QObject
{
    Q_OBJECT
    Q_ENUMS(Kind)
    Q_PROPERTY(Kind kind READ kind WRITE setKind)
    Q_PROPERTY(quint8 unsignedByte READ unsignedByte WRITE setUnsignedByte)
    Q_PROPERTY(qint8 signedByte READ signedByte WRITE setSignedByte)

public:
    enum Kind
    {
        First = 0,
        Last = 7
    };

    Kind kind() const { return m_kind; }
    void setKind(Kind kind) { m_kind = kind; }
    quint8 unsignedByte() const { return m_unsigned; }
    void setUnsignedByte(quint8 value) { m_unsigned = value; }
    qint8 signedByte() const { return m_signed; }
    void setSignedByte(qint8 value) { m_signed = value; }

    int calls = 0;

public slots:
    bool takeConst(const ConventionProbe* other)
    {
        ++calls;
        return other != nullptr;
    }

private:
    Kind m_kind = First;
    quint8 m_unsigned = 0;
    qint8 m_signed = 0;
};

class ConventionsTest : public ScriptTest
{
protected:
    ConventionProbe* probe(const char* name)
    {
        auto* object = new ConventionProbe;
        engine().globalObject().setProperty(QLatin1String(name), engine().newQObject(object, QScriptEngine::ScriptOwnership));
        return object;
    }
};
} // namespace

Q_DECLARE_METATYPE(const ConventionProbe*)

// A slot spelling its argument "const T*" finds converters only under that
// spelling: with "T*" alone the engine refuses a wrong argument with a text of
// its own, so the wrappers register both.
TEST_F(ConventionsTest, ConstPointerArgumentsNeedTheirOwnConverters)
{
    ConventionProbe* a = probe("a");
    probe("b");
    qScriptRegisterMetaType<ConventionProbe*>(&engine(), &UaPointerConverters<ConventionProbe>::toScript,
                                              &UaPointerConverters<ConventionProbe>::fromScript);
    EXPECT_TRUE(isTrue("a.takeConst(b)"));
    EXPECT_TRUE(error("a.takeConst(3)").contains("unknown type"));

    UaPointerConverters<ConventionProbe>::registerWith(&engine());
    a->calls = 0;
    EXPECT_EQ(error("function caller() { return a.takeConst(3) }\ncaller()"), "TypeError: caller() at 1");
    EXPECT_EQ(a->calls, 0) << "a slot is not called once its argument failed to convert";
    EXPECT_EQ(error("a.takeConst(null)"), "TypeError: <global>() at 1");
    EXPECT_TRUE(isTrue("a.takeConst(b)"));
}

// An enum property reads and writes as a number, and takes a member's name,
// only while the enum type is not registered as a meta-type.
TEST_F(ConventionsTest, EnumPropertiesAreNumbersWhileTheirTypeIsUnregistered)
{
    ConventionProbe* p = probe("p");
    EXPECT_EQ(eval("p.kind = 7; p.kind").toInt32(), 7);
    EXPECT_EQ(eval("p.kind = 'First'; p.kind").toInt32(), 0);
    EXPECT_EQ(eval("p.kind = 5; p.kind").toInt32(), 5) << "a number outside the enumeration is kept";
    EXPECT_EQ(p->kind(), 5);
}

// Byte-sized properties: an unsigned byte is a number that wraps; a signed
// byte reads as a wrapped variant object, so signed bytes are declared wider.
TEST_F(ConventionsTest, UnsignedBytePropertiesAreNumbersSignedOnesAreNot)
{
    probe("p");
    EXPECT_EQ(eval("p.unsignedByte = 300; p.unsignedByte").toInt32(), 44);
    EXPECT_EQ(text("typeof p.unsignedByte"), "number");
    EXPECT_EQ(text("p.signedByte = 65; typeof p.signedByte"), "object");
}

// A constructor made with newQMetaObject and called with "new" must return an
// object: a text that does not parse gives null only without "new".
TEST_F(ConventionsTest, ConstructorsCalledWithNewGiveObjects)
{
    EXPECT_EQ(text("typeof new UaExpandedNodeId('nonsense')"), "object");
    EXPECT_TRUE(eval("UaExpandedNodeId('nonsense')").isNull());
    EXPECT_TRUE(eval("UaExpandedNodeId.fromString('nonsense')").isNull());
}

#include "qtscript_conventions_test.moc"
