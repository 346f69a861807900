/*
 * Checks NodeIds from their text form to their stream form: parsing, construction from script
 * values, typed identifier access, sharing, ordering and unknown identifier types. Most tests
 * evaluate scripts and compare the printed text, which works as the common canonical form; the
 * ordering and stream tests use the C++ wrapper directly. An identifier is numeric, string, Guid
 * or opaque, and its namespace index is 16 bits wide.
 */
#include <QDataStream>

#include "scripttest.h"
#include "qvosettingcheck.h"
#include "qvosettingsnode.h"
#include "uanodeidclass.h"

namespace
{
using NodeIdTest = ScriptTest;
} // namespace

// The text form through the scripts' parser: a text is read whole or not at
// all, by the same rule the settings check applies to a NodeId setting, and
// every text toString writes parses back.
TEST_F(NodeIdTest, ParsesTextsWholeOrNotAtAll)
{
    const struct
    {
        const char* text;
        const char* printed; // nullptr: does not parse
        // Checked only for texts that parse; refused rows just carry 0.
        int namespaceIndex;
    } cases[] = {
        {"i=5", "i=5", 0},
        {"i=0", "i=0", 0},
        {"i=007", "i=7", 0},
        {"ns=0;i=5", "i=5", 0},
        {"NS=2;i=5", "ns=2;i=5", 2},
        {"ns=65535;i=4294967295", "ns=65535;i=4294967295", 65535},
        {"i=4294967295", "i=4294967295", 0},
        {"s=", "s=", 0},
        {"ns=2;s=Demo", "ns=2;s=Demo", 2},
        {"ns=3;s=Demo;Static=1", "ns=3;s=Demo;Static=1", 3},
        {"ns=1;s=a\nb", "ns=1;s=a\nb", 1},
        {"s=ns=70000;i=1", "s=ns=70000;i=1", 0},
        {"g=72962b91-fa75-4ae6-8d28-b404dc7daf63", "g=72962b91-fa75-4ae6-8d28-b404dc7daf63", 0},
        {"g={72962b91-fa75-4ae6-8d28-b404dc7daf63}", "g=72962b91-fa75-4ae6-8d28-b404dc7daf63", 0},
        {"ns=0;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63", "g=72962b91-fa75-4ae6-8d28-b404dc7daf63", 0},
        {"ns=1;g=72962b91-fa75-4ae6-8d28-b404dc7daf63", "ns=1;g=72962b91-fa75-4ae6-8d28-b404dc7daf63", 1},
        {"ns=65535;g={72962B91-FA75-4AE6-8D28-B404DC7DAF63}", "ns=65535;g=72962b91-fa75-4ae6-8d28-b404dc7daf63", 65535},
        {"b=0x0A1B", "b=0x0A1B", 0},
        {"b=0x0a1b", "b=0x0A1B", 0},
        {"ns=4;b=0X0a", "ns=4;b=0x0A", 4},
        // Read in part until now: another namespace, another node, no bytes.
        {"ns=70000;i=1", nullptr, 0},
        {"ns=65536;i=2258", nullptr, 0},
        {"ns=99999999999;i=1", nullptr, 0},
        {"ns=1;b=zz", nullptr, 0},
        {"b=xyz", nullptr, 0},
        {"b=0x123", nullptr, 0},
        {"b=0x0a\n", nullptr, 0},
        {"b=", nullptr, 0},
        {"g=72962b91-fa75-4ae6-8d28-b404dc7daf63zz", nullptr, 0},
        {"ns=1;g={72962b91-fa75-4ae6-8d28-b404dc7daf63", nullptr, 0},
        {"ns=1;g=72962b91-fa75-4ae6-8d28-b404dc7daf63}", nullptr, 0},
        {"ns=x;ns=1;i=5", nullptr, 0},
        {"i= 5", nullptr, 0},
        {"i=5 ", nullptr, 0},
        {"i=+5", nullptr, 0},
        // Never read.
        {"garbage", nullptr, 0},
        {"ns=1;x=Int32", nullptr, 0},
        {"ns=2;I=5", nullptr, 0},
        {"x=5", nullptr, 0},
        {"ns=2;", nullptr, 0},
        {"ns=x;i=5", nullptr, 0},
        {"ns=-1;i=5", nullptr, 0},
        {" i=5", nullptr, 0},
        {"i=4294967296", nullptr, 0},
        {"i=-1", nullptr, 0},
        {"i=abc", nullptr, 0},
        {"g=72962B91-FA75-4AE6-8D28-B404DC7DAF63", nullptr, 0},
        {"g=not-a-guid", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto& c : cases)
    {
        const QString nodeIdText = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        // The text is passed as a global variable, not pasted into the script source, so a line
        // break in it needs no escaping.
        engine().globalObject().setProperty(QStringLiteral("text"), QScriptValue(nodeIdText));
        const QScriptValue parsed = eval(QStringLiteral("UaNodeId.fromString(text)"));
        // An empty setting is one not configured; the parser reads no NodeId in it.
        if (!nodeIdText.isEmpty())
            EXPECT_EQ(QvoSettingCheck::refusal(QStringLiteral("/NodeIds/Int32"), QvoSettingsNode::ValueType_NodeId, nodeIdText)
                          .isEmpty(),
                      c.printed != nullptr);
        // The ExpandedNodeId's parser and constructor read the same texts.
        EXPECT_EQ(eval(QStringLiteral("UaExpandedNodeId.fromString(text)")).isNull(), !c.printed);
        // For a refused text the parser returns script null, and the checks below would have no
        // object to work on.
        if (!c.printed)
        {
            EXPECT_TRUE(parsed.isNull()) << parsed.toString().toStdString();
            continue;
        }
        ASSERT_FALSE(parsed.isNull());
        EXPECT_EQ(parsed.toString().toStdString(), c.printed);
        EXPECT_EQ(eval(QStringLiteral("UaNodeId.fromString(text).NamespaceIndex")).toInt32(), c.namespaceIndex);
        EXPECT_EQ(text(QStringLiteral("new UaExpandedNodeId(text).NodeId.toString()")).toStdString(), c.printed);
        // Parses the printed form again and compares values, so canonical printing must not lose
        // anything equality looks at.
        EXPECT_TRUE(isTrue(QStringLiteral("UaNodeId.fromString(UaNodeId.fromString(text).toString())"
                                          ".equals(UaNodeId.fromString(text))")));
    }
    // A wrong argument type or count gives undefined, unlike a text that does not parse, which
    // gives null.
    EXPECT_TRUE(eval("UaNodeId.fromString(5)").isUndefined());
    EXPECT_TRUE(eval("UaNodeId.fromString('i=1', 'i=2')").isUndefined());
}

// Opaque and string identifiers of any length are read whole, as the
// ExpandedNodeId's parser reads them, and a long text that is not one of
// them still gives null.
TEST_F(NodeIdTest, LongIdentifiersAreReadWhole)
{
    // Joining 100,001 empty entries repeats the four digits 100,000 times, which makes 400,000
    // characters. The first 200,000 of them are the hex digits of 100,000 bytes.
    eval("var digits = new Array(100001).join('0aF1');"
         "var opaque = UaNodeId.fromString('ns=1;b=0x' + digits.substring(0, 200000));"
         "var named = UaNodeId.fromString('ns=2;s=' + digits);");
    ASSERT_FALSE(eval("opaque").isNull());
    EXPECT_EQ(eval("opaque.getIdentifierOpaque().length").toInt32(), 100000);
    EXPECT_EQ(eval("opaque.NamespaceIndex").toInt32(), 1);
    // The last two bytes come from the last four digits used, 0aF1, so a text cut short anywhere
    // would show here.
    EXPECT_EQ(text("opaque.getIdentifierOpaque().getRange(99998, 99999).toHexString()"), "0x0AF1");
    ASSERT_FALSE(eval("named").isNull());
    EXPECT_EQ(eval("named.getIdentifierString().length").toInt32(), 400000);
    EXPECT_TRUE(isTrue("UaExpandedNodeId.fromString('b=0x' + digits.substring(0, 200000)).NodeId"
                       ".equals(UaNodeId.fromString('b=0x' + digits.substring(0, 200000)))"));
    // In order: an odd number of digits, a letter that is no hex digit at the very end, a missing
    // 0x, a number and a namespace far too large, and a Guid that is too long.
    for (const char* bad : {"'ns=1;b=0x' + digits.substring(0, 199999)", "'ns=1;b=0x' + digits.substring(0, 199998) + 'g0'",
                            "'ns=1;b=' + digits.substring(0, 200000)", "'i=' + digits.replace(/[^0-9]/g, '')",
                            "'ns=' + digits.replace(/[^0-9]/g, '') + ';i=1'", "'g=' + digits"})
    {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(eval(QStringLiteral("UaNodeId.fromString(%1)").arg(QLatin1String(bad))).isNull());
        EXPECT_TRUE(eval(QStringLiteral("UaExpandedNodeId.fromString(%1)").arg(QLatin1String(bad))).isNull());
    }
}

TEST_F(NodeIdTest, ScriptConstructor)
{
    eval("var guid = new UaGuid('72962b91-fa75-4ae6-8d28-b404dc7daf63'); var bytes = UaByteString.fromHexString('0x0A');"
         "var other = new UaNodeId('Pump', 4);");
    // A string argument is the identifier itself and is not parsed, so 'ns=1;i=5' becomes a string
    // identifier. Numbers wrap to their width: 65537 gives namespace 1, and -1 gives 4294967295.
    // Another NodeId is copied with its own namespace, so the 7 is ignored. true and null give the
    // default i=0.
    const struct
    {
        const char* arguments;
        const char* text;
    } cases[] = {
        {"", "i=0"},
        {"5, 0", "i=5"},
        {"5, 65537", "ns=1;i=5"},
        {"-1", "i=4294967295"},
        {"'ns=1;i=5'", "s=ns=1;i=5"},
        {"true", "i=0"},
        {"null", "i=0"},
        {"other, 7", "ns=4;s=Pump"},
        {"guid, 2", "ns=2;g=72962b91-fa75-4ae6-8d28-b404dc7daf63"},
        {"bytes, 1", "ns=1;b=0x0A"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(text(QStringLiteral("new UaNodeId(%1).toString()").arg(QLatin1String(c.arguments))), c.text);
    }
    EXPECT_EQ(text("UaNodeId(5, 3).toString()"), "ns=3;i=5") << "called without new";
    // The Guid and ByteString arguments are copied.
    eval("var n = new UaNodeId(bytes, 1); bytes.setHexData('0xFF');");
    EXPECT_EQ(text("n.toString()"), "ns=1;b=0x0A");
    EXPECT_EQ(eval("other.IdentifierType").toInt32(), 1);
    EXPECT_EQ(eval("new UaNodeId(guid, 0).IdentifierType").toInt32(), 2);
}

TEST_F(NodeIdTest, IdentifierGettersReportTheirType)
{
    // A getter that does not match the identifier's type returns 0, an empty string or null, and
    // sets the optional status argument to bad; a matching one sets it to good. The one object ok
    // is reused, so its state has to flip from call to call.
    eval("var s = new UaNodeId('Pump', 2); var ok = new UaStatusCode(0x80000000);");
    EXPECT_EQ(eval("s.getIdentifierNumeric()").toUInt32(), 0u);
    EXPECT_EQ(eval("s.getIdentifierNumeric(ok); ok.StatusCode").toUInt32(), 0x80000000u);
    EXPECT_EQ(text("s.getIdentifierString(ok)"), "Pump");
    EXPECT_EQ(eval("ok.StatusCode").toInt32(), 0);
    EXPECT_TRUE(eval("s.getIdentifierGuid(ok)").isNull());
    EXPECT_TRUE(isTrue("ok.isBad()"));
    EXPECT_TRUE(eval("s.getIdentifierOpaque()").isNull());
    EXPECT_EQ(eval("new UaNodeId(85).getIdentifierNumeric(ok)").toUInt32(), 85u);
    EXPECT_TRUE(isTrue("ok.isGood()"));
    EXPECT_EQ(text("new UaNodeId(85).getIdentifierString(ok)"), "");
    EXPECT_EQ(error("s.getIdentifierNumeric(3)"), "TypeError: <global>() at 1");
}

// Guid and Opaque identifiers are shared with the objects that set or read
// them; clones are not.
TEST_F(NodeIdTest, NestedIdentifiersAreShared)
{
    // The order matters: c is cloned while bytes is still empty, so the later setHexData reaches n
    // but not c.
    eval("var n = new UaNodeId(); var bytes = new UaByteString(); n.setIdentifierOpaque(bytes); var c = n.clone();"
         "bytes.setHexData('0x0A1B');");
    EXPECT_EQ(text("n.toString()"), "b=0x0A1B");
    EXPECT_EQ(text("c.toString()"), "b=NULL");
    eval("n.getIdentifierOpaque().setHexData('0xFF');");
    EXPECT_EQ(text("n.toString() + ' ' + bytes.toHexString()"), "b=0xFF 0xFF");

    // Switching g to a string identifier must let go of the Guid without clearing it, because held
    // still uses it.
    eval("var g = new UaNodeId(new UaGuid('72962b91-fa75-4ae6-8d28-b404dc7daf63'), 1); var held = g.getIdentifierGuid();"
         "g.setIdentifierString('Pump');");
    EXPECT_EQ(text("g.toString()"), "ns=1;s=Pump");
    EXPECT_EQ(text("held.toString()"), "{72962b91-fa75-4ae6-8d28-b404dc7daf63}") << "the earlier Guid keeps its value";
    eval("g.setIdentifierGuid(held); held.clone();");
    EXPECT_EQ(text("g.toString()"), "ns=1;g=72962b91-fa75-4ae6-8d28-b404dc7daf63");
    // The refused null leaves the identifier as it was, which the next check confirms.
    EXPECT_EQ(error("g.setIdentifierGuid(null)"), "TypeError: <global>() at 1");
    EXPECT_EQ(text("g.toString()"), "ns=1;g=72962b91-fa75-4ae6-8d28-b404dc7daf63");
    // 70000 - 65536 = 4464.
    eval("g.NamespaceIndex = 70000; g.setIdentifierNumeric(5);");
    EXPECT_EQ(text("g.toString()"), "ns=4464;i=5") << "the namespace keeps its low 16 bits, setters keep it";
}

TEST_F(NodeIdTest, EqualityAndOrdering)
{
    // The namespace is compared first, then the identifier type, then the value. Numbers compare
    // as numbers, so 2 comes before 10, and a shorter byte string comes before a longer one with
    // the same start. In memory the first Guid begins 00 00 00 01 and the second 02 00 00 00, so
    // the one with the larger Data1 comes first.
    const char* ascending[] = {
        "i=2", "i=10", "s=A", "s=B", "g=01000000-0000-0000-0000-000000000000", "g=00000002-0000-0000-0000-000000000000",
        "b=0x00", "b=0x0000", "ns=1;i=9", "ns=2;i=1",
    };
    // Compares neighbours in both directions, so a new entry must be put at its sorted place.
    for (size_t i = 0; i + 1 < std::size(ascending); ++i)
    {
        SCOPED_TRACE(ascending[i]);
        // fromString returns an object that the caller owns.
        const std::unique_ptr<UaNodeIdClass> a(UaNodeIdClass::fromString(QLatin1String(ascending[i])));
        const std::unique_ptr<UaNodeIdClass> b(UaNodeIdClass::fromString(QLatin1String(ascending[i + 1])));
        EXPECT_TRUE(*a < *b);
        EXPECT_FALSE(*b < *a);
        EXPECT_FALSE(*a == *b);
    }
    EXPECT_TRUE(isTrue("new UaNodeId(5, 0).equals(UaNodeId.fromString('ns=0;i=5'))"));
    EXPECT_FALSE(isTrue("new UaNodeId(5, 1).equals(new UaNodeId(5, 0))"));
    EXPECT_FALSE(isTrue("new UaNodeId('5').equals(new UaNodeId(5))"));
    // The Guid ordering takes the bytes as they lie in memory: Data1's least
    // significant byte first.
    EXPECT_TRUE(isTrue("var same = new UaNodeId(); same.equals(same)"));
}

// A stream with an identifier type none of the four is no NodeId: loading
// it fails, and the value it leaves prints, compares and saves as none.
TEST_F(NodeIdTest, UnknownIdentifierTypes)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The identifier type comes first in the stream, then the namespace: type 7 in namespace
        // 2.
        traceStream(out) << qint16(7) << qint16(2);
    }
    QDataStream in(bytes);
    traceStream(in);
    UaNodeIdClass nodeId;
    // The failed load still leaves the type and the namespace it read, which the checks below rely
    // on.
    EXPECT_FALSE(nodeId.load(in, 0));
    EXPECT_EQ(nodeId.toString(), "ns=2;invalid identifier type");
    // With an unknown type there is nothing to compare, so even a copy is unequal.
    EXPECT_FALSE(nodeId == UaNodeIdClass(nodeId));
    QByteArray saved;
    QDataStream out(&saved, QIODevice::WriteOnly);
    EXPECT_FALSE(nodeId.save(traceStream(out)));
    OpcUa_NodeId c;
    OpcUa_NodeId_Initialize(&c);
    // Unlike save, copyTo reports success and passes the unknown type on to the C struct.
    EXPECT_EQ(nodeId.copyTo(c), OpcUa_Good);
    EXPECT_EQ(c.IdentifierType, 7);
    OpcUa_NodeId_Clear(&c);
}
