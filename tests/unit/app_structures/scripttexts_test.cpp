// Texts a script sets, or copies over from other values, reach the stack as
// their kind's rule says: structure fields and the texts of LocalizedText,
// QualifiedName and DiagnosticInfo become null strings when empty; Variant
// strings, string array elements and NodeId texts become strings of length
// 0. Texts the stack gave keep their null or empty state while no script
// sets them, so a message read back goes out as it came in.
#include <functional>
#include <utility>

#include <QStringList>

#include "opcua_types.h"
#include "structtest.h"
#include "uadiagnosticinfoclass.h"
#include "uawritevalueclass.h"

namespace
{
QString stateOf(const OpcUa_String& text)
{
    if (OpcUa_String_IsNull(&text))
        return QStringLiteral("null");
    return OpcUa_String_StrSize(&text) == 0 ? QStringLiteral("empty") : QStringLiteral("text");
}

// A script's value written into its C record: the state of the texts asked for.
using TextStates = std::function<QString(const QScriptValue&)>;

template <class Handle, class C>
TextStates inRecord(OpcUa_Void (*initialize)(C*), OpcUa_Void (*clear)(C*), std::function<QString(const C&)> states)
{
    return [=](const QScriptValue& value) {
        const auto* handle = qscriptvalue_cast<Handle*>(value);
        if (!handle)
            return QStringLiteral("no such value");
        C c;
        initialize(&c);
        const OpcUa_StatusCode status = handle->copyTo(c);
        const QString result = OpcUa_IsGood(status) ? states(c) : QStringLiteral("failed");
        clear(&c);
        return result;
    };
}

TextStates inWriteValue(std::function<QString(const OpcUa_WriteValue&)> states)
{
    return inRecord<UaWriteValueClass>(&OpcUa_WriteValue_Initialize, &OpcUa_WriteValue_Clear, std::move(states));
}

const TextStates IndexRange = inWriteValue([](const OpcUa_WriteValue& c) { return stateOf(c.IndexRange); });
const TextStates NodeIdText =
    inWriteValue([](const OpcUa_WriteValue& c) { return stateOf(c.NodeId.Identifier.String); });
const TextStates VariantString =
    inWriteValue([](const OpcUa_WriteValue& c) { return stateOf(c.Value.Value.Value.String); });
const TextStates StringElements = inWriteValue([](const OpcUa_WriteValue& c) {
    const OpcUa_String* elements = c.Value.Value.Value.Array.Value.StringArray;
    QStringList states;
    for (int i = 0; i < c.Value.Value.Value.Array.Length; ++i)
        states << stateOf(elements[i]);
    return states.join(QLatin1Char('/'));
});
const TextStates LocalizedTexts = inWriteValue([](const OpcUa_WriteValue& c) {
    const OpcUa_LocalizedText* text = c.Value.Value.Value.LocalizedText;
    return stateOf(text->Locale) + QLatin1Char('/') + stateOf(text->Text);
});
const TextStates QualifiedName =
    inWriteValue([](const OpcUa_WriteValue& c) { return stateOf(c.Value.Value.Value.QualifiedName->Name); });
const TextStates AdditionalInfo = inRecord<UaDiagnosticInfoClass>(
    &OpcUa_DiagnosticInfo_Initialize, &OpcUa_DiagnosticInfo_Clear,
    std::function<QString(const OpcUa_DiagnosticInfo&)>(
        [](const OpcUa_DiagnosticInfo& c) { return stateOf(c.AdditionalInfo); }));

struct TextRow
{
    const char* script;
    TextStates states;
    const char* expected;
};

class ScriptTextsTest : public StructTest
{
protected:
    // "fromStack": a WriteValue as the stack decodes one whose texts are all
    // empty strings (its value a String).
    void SetUp() override
    {
        StructTest::SetUp();
        OpcUa_WriteValue c;
        OpcUa_WriteValue_Initialize(&c);
        c.NodeId.IdentifierType = OpcUa_IdentifierType_String;
        c.NodeId.NamespaceIndex = 1;
        OpcUa_String_AttachCopy(&c.NodeId.Identifier.String, "");
        c.AttributeId = 13;
        OpcUa_String_AttachCopy(&c.IndexRange, "");
        c.Value.Value.Datatype = OpcUaType_String;
        OpcUa_String_AttachCopy(&c.Value.Value.Value.String, "");
        auto* fromStack = new UaWriteValueClass(new UaWriteValuePrivate(c));
        OpcUa_WriteValue_Clear(&c);
        engine().globalObject().setProperty(QStringLiteral("fromStack"),
                                            engine().newQObject(fromStack, QScriptEngine::ScriptOwnership));
    }
};

const TextRow Rows[] = {
    // Structure fields: empty or null, a null string.
    {"var w = new UaWriteValue(); w", IndexRange, "null"},
    {"var w = new UaWriteValue(); w.IndexRange = ''; w", IndexRange, "null"},
    {"var w = new UaWriteValue(); w.IndexRange = new UaReadValueId().IndexRange; w", IndexRange, "null"},
    {"var w = new UaWriteValue(); w.IndexRange = fromStack.IndexRange; w", IndexRange, "null"},
    {"var w = fromStack.clone(); w.IndexRange = fromStack.IndexRange; w", IndexRange, "null"},
    {"var w = new UaWriteValue(); w.IndexRange = '2:3'; w", IndexRange, "text"},
    // What the stack gave and no script set goes back as it came.
    {"fromStack", IndexRange, "empty"},
    {"fromStack.clone()", IndexRange, "empty"},
    {"fromStack", NodeIdText, "empty"},
    {"fromStack", VariantString, "empty"},
    // NodeId texts: a string of length 0.
    {"var w = new UaWriteValue(); w.NodeId = UaNodeId.fromString('ns=1;s='); w", NodeIdText, "empty"},
    {"var w = new UaWriteValue(); var n = UaNodeId.fromString('ns=1;s=a'); n.setIdentifierString(''); w.NodeId = n; w",
     NodeIdText, "empty"},
    // Variant strings: a string of length 0.
    {"var w = new UaWriteValue(); var v = new UaVariant(); v.setString(''); w.Value.Value = v; w", VariantString,
     "empty"},
    {"var w = new UaWriteValue(); var v = new UaVariant(); v.setString(fromStack.IndexRange); w.Value.Value = v; w",
     VariantString, "empty"},
    // String array elements, new or set to '': strings of length 0.
    {"var w = new UaWriteValue(); var a = new UaStrings(3); a[1] = ''; a[2] = 'x'; var v = new UaVariant();"
     "v.setStringArray(a); w.Value.Value = v; w",
     StringElements, "empty/empty/text"},
    {"var w = new UaWriteValue(); var a = new UaStrings(1); var v = new UaVariant(); v.setStringArray(a);"
     "a.length = 2; w.Value.Value = v; w",
     StringElements, "empty/empty"},
    // LocalizedText and QualifiedName texts: empty or null, a null string.
    {"var w = new UaWriteValue(); var t = new UaLocalizedText(); t.Locale = ''; t.Text = 'x'; var v = new UaVariant();"
     "v.setLocalizedText(t); w.Value.Value = v; w",
     LocalizedTexts, "null/text"},
    {"var w = new UaWriteValue(); var t = new UaLocalizedText(); t.Text = ''; var v = new UaVariant();"
     "v.setLocalizedText(t); w.Value.Value = v; w",
     LocalizedTexts, "null/null"},
    {"var w = new UaWriteValue(); var q = new UaQualifiedName(); q.Name = fromStack.IndexRange; var v = new UaVariant();"
     "v.setQualifiedName(q); w.Value.Value = v; w",
     QualifiedName, "null"},
    // DiagnosticInfo texts: empty or null, a null string.
    {"var d = new UaDiagnosticInfo(); d.AdditionalInfo = ''; d", AdditionalInfo, "null"},
    {"var d = new UaDiagnosticInfo(); d.AdditionalInfo = 'x'; d", AdditionalInfo, "text"},
};

TEST_F(ScriptTextsTest, EachKindOfTextGoesToTheStackAsItsRuleSays)
{
    for (const TextRow& row : Rows)
        EXPECT_EQ(row.states(eval(QString::fromLatin1(row.script))), QLatin1String(row.expected)) << row.script;
}
} // namespace
