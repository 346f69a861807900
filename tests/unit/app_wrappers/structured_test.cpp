// The built-ins made of fields: ExpandedNodeId, DiagnosticInfo,
// QualifiedName and LocalizedText.
#include <QDataStream>

#include "scripttest.h"
#include "uadiagnosticinfoclass.h"
#include "uaexpandednodeidclass.h"
#include "ualocalizedtextclass.h"
#include "uaqualifiednameclass.h"

namespace
{
using StructuredTest = ScriptTest;
} // namespace

// Text that cannot be parsed gives null, with or without new being involved, whereas a missing
// argument gives undefined. The printed form is not accepted as input either, so toString and
// fromString are no round trip. A UaNodeId argument is not taken over: the result is the null id
// i=0.
TEST_F(StructuredTest, ExpandedNodeIdTextAndConstruction)
{
    EXPECT_EQ(text("UaExpandedNodeId.fromString('ns=2;s=Pump').toString()"),
              "NodeId: ns=2;s=Pump, NamespaceUri: , ServerIndex: 0");
    EXPECT_EQ(text("new UaExpandedNodeId('ns=2;s=Pump').NodeId.toString()"), "ns=2;s=Pump");
    for (const char* bad : {"'nonsense'", "''", "'NodeId: i=5, NamespaceUri: , ServerIndex: 0'"})
    {
        EXPECT_TRUE(eval(QStringLiteral("UaExpandedNodeId.fromString(%1)").arg(QLatin1String(bad))).isNull()) << bad;
        EXPECT_TRUE(eval(QStringLiteral("UaExpandedNodeId(%1)").arg(QLatin1String(bad))).isNull()) << bad;
    }
    EXPECT_EQ(text("new UaExpandedNodeId(new UaNodeId(5, 2)).toString()"), "NodeId: i=0, NamespaceUri: , ServerIndex: 0");
    EXPECT_TRUE(eval("UaExpandedNodeId.fromString()").isUndefined());
    eval("var a = UaExpandedNodeId.fromString('i=5'); var b = a.clone(); b.ServerIndex = 1;");
    EXPECT_FALSE(isTrue("a.equals(b)"));
    // The index covers the full unsigned 32-bit range: 4294967295 must not come back as -1.
    EXPECT_EQ(text("b.ServerIndex = 4294967295; b.ServerIndex"), "4294967295");
}

TEST_F(StructuredTest, ExpandedNodeIdSharesItsNodeId)
{
    // n is the nested NodeId itself, so setting its namespace changes what e prints. The clone was
    // taken earlier and keeps its own NodeId without a namespace.
    eval("var e = UaExpandedNodeId.fromString('s=Pump'); var before = e.clone(); var n = e.NodeId; n.NamespaceIndex = 3;");
    EXPECT_EQ(text("e.toString()"), "NodeId: ns=3;s=Pump, NamespaceUri: , ServerIndex: 0");
    EXPECT_EQ(text("before.NodeId.toString()"), "s=Pump");
    // Assigning shares as well: m is changed only after it was stored, and e shows the change.
    eval("var m = new UaNodeId(7); e.NodeId = m; m.setIdentifierString('Valve');");
    EXPECT_EQ(text("e.NodeId.toString()"), "s=Valve");
    // A property write's backtrace has a single line.
    EXPECT_EQ(error("e.NodeId = 5"), "TypeError: <global>() at -1");
    EXPECT_EQ(error("e.NodeId = null"), "TypeError: <global>() at -1");
    EXPECT_EQ(text("e.NodeId.toString()"), "s=Valve");

    // Attaching a C value changes the nested NodeId in place.
    eval("var held = e.NodeId;");
    OpcUa_ExpandedNodeId c;
    OpcUa_ExpandedNodeId_Initialize(&c);
    c.NodeId.NamespaceIndex = 6;
    c.NodeId.Identifier.Numeric = 85;
    c.ServerIndex = 2;
    // held was read before this call, so it can show ns=6;i=85 only if attach refills the existing
    // NodeId instead of putting a new one in its place.
    qscriptvalue_cast<UaExpandedNodeIdClass*>(eval("e"))->attach(c);
    EXPECT_EQ(text("held.toString()"), "ns=6;i=85");
    EXPECT_EQ(text("e.ServerIndex"), "2");
}

TEST_F(StructuredTest, DiagnosticInfoChains)
{
    // join prints null as an empty string, so the last field is empty here; the isNull check below
    // is what tells null from an empty text.
    EXPECT_EQ(text("var d = new UaDiagnosticInfo(); [d.SymbolicId, d.NamespaceUri, d.Locale, d.LocalizedText, "
                   "d.AdditionalInfo, d.InnerStatusCode.StatusCode, d.InnerDiagnosticInfo].join('|')"),
              "-1|-1|-1|-1||0|");
    EXPECT_TRUE(eval("d.InnerDiagnosticInfo").isNull());

    // SymbolicId is set after inner was assigned, so the 7 in the printed chain proves that d
    // shares the record.
    eval("var inner = new UaDiagnosticInfo(); d.InnerDiagnosticInfo = inner; inner.SymbolicId = 7;");
    EXPECT_EQ(text("d.toString()"),
              "SymbolicId: -1, NamespaceUri: -1, Locale: -1, LocalizedText: -1, AdditionalInfo: , InnerStatusCode: "
              "Good (0x00000000), InnerDiagnosticInfo: SymbolicId: 7, NamespaceUri: -1, Locale: -1, LocalizedText: -1, "
              "AdditionalInfo: , InnerStatusCode: Good (0x00000000)");
    EXPECT_EQ(error("d.InnerDiagnosticInfo = null"), "TypeError: <global>() at -1");
    EXPECT_EQ(eval("d.InnerDiagnosticInfo.SymbolicId").toInt32(), 7) << "nothing removes an inner record";

    // Only one side with an inner record: unequal; the same inner payload:
    // equal once the own fields are.
    eval("var e = new UaDiagnosticInfo();");
    EXPECT_FALSE(isTrue("d.equals(e)"));
    eval("e.InnerDiagnosticInfo = inner;");
    EXPECT_TRUE(isTrue("d.equals(e)"));
    eval("e.InnerStatusCode = d.InnerStatusCode;");
    EXPECT_TRUE(isTrue("d.equals(e)"));

    // A record never becomes its own inner record, directly or further down.
    eval("d.InnerDiagnosticInfo = d; inner.InnerDiagnosticInfo = d;");
    // Both writes would close a loop, d to d and d to inner to d. They leave the chain as it was:
    // d still leads to the record with 7, and that record still ends the chain.
    EXPECT_EQ(eval("d.InnerDiagnosticInfo.SymbolicId").toInt32(), 7);
    EXPECT_TRUE(eval("inner.InnerDiagnosticInfo").isNull());
}

TEST_F(StructuredTest, DiagnosticInfoAttachAndPersistence)
{
    // The variables old and status keep hold of the nested parts, so the test can see what attach
    // does to each of them.
    eval("var d = new UaDiagnosticInfo(); var old = new UaDiagnosticInfo(); old.SymbolicId = 1; d.InnerDiagnosticInfo = old;"
         "var status = d.InnerStatusCode;");
    auto* d = qscriptvalue_cast<UaDiagnosticInfoClass*>(eval("d"));
    OpcUa_DiagnosticInfo c;
    OpcUa_DiagnosticInfo_Initialize(&c);
    c.InnerStatusCode = 0x800A0000u;
    d->attach(c);
    EXPECT_TRUE(eval("d.InnerDiagnosticInfo").isNull()) << "a record without a nested one drops the inner record";
    EXPECT_EQ(eval("old.SymbolicId").toInt32(), 1);
    EXPECT_TRUE(isTrue("status.isBad()")) << "the inner status code takes the value in place";
    // attach takes the content out of the C record and leaves it reset.
    EXPECT_EQ(c.InnerStatusCode, 0u);

    eval("var i = new UaDiagnosticInfo(); i.AdditionalInfo = 'inner'; d.InnerDiagnosticInfo = i; d.AdditionalInfo = 'outer';");
    UaDiagnosticInfoClass loaded;
    QByteArray bytes;
    EXPECT_TRUE(saveAndLoad(*d, loaded, &bytes));
    EXPECT_TRUE(loaded == *d);
    // One byte true before the inner level, one byte false at the end.
    const int level = 4 * 4 + 4 + 10 + 4; // four indexes, "outer" as QString, status
    // The offset adds up to 16 bytes of indexes, 4 for the string's length, 10 for five UTF-16
    // characters and 4 for the status: 34, the position right after the outer record's own fields.
    // A new field ahead of the flag would move it.
    EXPECT_EQ(bytes.at(level), 1);
    EXPECT_EQ(bytes.at(bytes.size() - 1), 0);
}

// Chains are walked in loops: a very long one is built, printed, compared,
// copied and freed without exhausting the stack. The stack itself walks its
// records recursively, so it gets no chain deeper than it would decode.
TEST_F(StructuredTest, LongDiagnosticInfoChains)
{
    // Each new record is hung below the last one, which gives 200001 levels including top.
    auto* top = new UaDiagnosticInfoPrivate();
    UaDiagnosticInfoPrivate* level = top;
    for (int i = 0; i < 200000; ++i)
    {
        auto* next = new UaDiagnosticInfoPrivate();
        level->setInnerDiagnosticInfo(next);
        level = next;
    }
    UaDiagnosticInfoClass chain(top);
    UaDiagnosticInfoClass copy(chain);
    EXPECT_TRUE(copy == chain);
    // Every level prints more than one character, so a text this long cannot have been cut off
    // early.
    EXPECT_GT(chain.toString().size(), 200000);
    OpcUa_DiagnosticInfo c;
    OpcUa_DiagnosticInfo_Initialize(&c);
    EXPECT_EQ(chain.copyTo(c), OpcUa_BadEncodingLimitsExceeded);
    // The refused copy leaves no partial chain in c, so the same record can be used again below.
    EXPECT_EQ(c.InnerDiagnosticInfo, nullptr);

    // One record and 99 rounds of wrapping make 100 levels, a depth that copyTo accepts. The
    // wrapper outer ends with each round, so the records it refers to have to outlive it.
    UaDiagnosticInfoClass hundred;
    for (int i = 1; i < 100; ++i)
    {
        UaDiagnosticInfoClass outer;
        outer.setInnerDiagnosticInfo(&hundred);
        UaDiagnosticInfoClass::flatCopy(hundred, outer);
    }
    EXPECT_EQ(hundred.copyTo(c), OpcUa_Good);
    OpcUa_DiagnosticInfo_Clear(&c);
}

TEST_F(StructuredTest, QualifiedNames)
{
    // The wrapper keeps the index wider than the 16 bits of the C record, and only copyTo narrows
    // it: 70000 - 65536 = 4464, and -1 becomes 65535.
    eval("var q = new UaQualifiedName(); q.NamespaceIndex = 70000; q.Name = 'Pump';");
    EXPECT_EQ(text("q.toString()"), "NamespaceIndex: 70000, Name: Pump");
    OpcUa_QualifiedName c;
    OpcUa_QualifiedName_Initialize(&c);
    auto* q = qscriptvalue_cast<UaQualifiedNameClass*>(eval("q"));
    q->copyTo(c);
    EXPECT_EQ(c.NamespaceIndex, 4464);
    eval("q.NamespaceIndex = -1; q.Name = '';");
    q->copyTo(c);
    EXPECT_EQ(c.NamespaceIndex, 65535);
    EXPECT_TRUE(OpcUa_String_IsNull(&c.Name)) << "an empty name goes out null";
    c.NamespaceIndex = 65535;
    // Coming from C, 65535 stays positive and does not turn back into the -1 it was made from. The
    // C record is reset afterwards.
    q->attach(c);
    EXPECT_EQ(eval("q.NamespaceIndex").toInt32(), 65535);
    EXPECT_EQ(c.NamespaceIndex, 0);
    // A name never set and one set to '' count as equal, in line with an empty name going out as
    // null.
    EXPECT_TRUE(isTrue("var a = new UaQualifiedName(); var b = new UaQualifiedName(); b.Name = ''; a.equals(b)"));
    EXPECT_EQ(text("new UaQualifiedName().toString()"), "NamespaceIndex: 0, Name: ");
    // The array element refers to the assigned object, so a write through view[0] reaches shared.
    eval("var shared = new UaQualifiedName(); var view = new UaQualifiedNames(1); view[0] = shared; view[0].Name = 'X';");
    EXPECT_EQ(text("shared.Name"), "X");
}

// Replacing the placeholders one after the other would go wrong: with Locale '%2' put in first,
// the text would hold two %2, and the next step would fill both with '%1'.
TEST_F(StructuredTest, LocalizedTexts)
{
    // Texts are filled in one pass: a "%1" in a value stays as it is.
    EXPECT_EQ(text("var p = new UaLocalizedText(); p.Locale = '%2'; p.Text = '%1'; p.toString()"), "Locale: %2, Text: %1");
    EXPECT_EQ(text("var s = new UaStrings(2); s[0] = '%2'; s[1] = '%1'; s"), "Size: 2 [0] = %2|[1] = %1");
    EXPECT_EQ(text("new UaLocalizedText('Pump').toString()"), "Locale: , Text: ") << "takes no strings";
    EXPECT_FALSE(isTrue("var a = new UaLocalizedText(); a.Locale = 'en'; a.equals(new UaLocalizedText())"));
    eval("var t = new UaLocalizedText(); t.Locale = ''; t.Text = 'abc';");
    auto* t = qscriptvalue_cast<UaLocalizedTextClass*>(eval("t"));
    OpcUa_LocalizedText c;
    OpcUa_LocalizedText_Initialize(&c);
    t->copyTo(c);
    EXPECT_TRUE(OpcUa_String_IsNull(&c.Locale));
    EXPECT_STREQ(OpcUa_String_GetRawString(&c.Text), "abc");
    // The empty Locale went out as null, so this also checks that a wrapper built from a null
    // string equals one holding ''.
    UaLocalizedTextClass back(new UaLocalizedTextPrivate(c));
    EXPECT_TRUE(back == *t);
    back.attach(c);
    EXPECT_TRUE(OpcUa_String_IsNull(&c.Locale) && OpcUa_String_IsNull(&c.Text));
    OpcUa_LocalizedText_Clear(&c);
}
