// The contract every wrapper and every array keeps, run over all of them:
// the script constructor gives the default value and its text; a clone equals
// the original and owns its value, so that editing the clone leaves the
// original as it was; save then load gives an equal value.
#include <functional>
#include <memory>

#include "scripttest.h"
#include "uabytestringclass.h"
#include "uadatavalueclass.h"
#include "uadatetimeclass.h"
#include "uadiagnosticinfoclass.h"
#include "uaexpandednodeidclass.h"
#include "uaextensionobjectclass.h"
#include "uaguidclass.h"
#include "ualocalizedtextclass.h"
#include "uanodeidclass.h"
#include "uaqualifiednameclass.h"
#include "uascriptarrays.h"
#include "uastatuscodeclass.h"
#include "uavariantclass.h"
#include "uaxmlelementclass.h"

#include "uabooleans.h"
#include "uabytes.h"
#include "uabytestrings.h"
#include "uadatavalues.h"
#include "uadatetimes.h"
#include "uadiagnosticinfos.h"
#include "uadoubles.h"
#include "uaexpandednodeids.h"
#include "uaextensionobjects.h"
#include "uafloats.h"
#include "uaguids.h"
#include "uaint16s.h"
#include "uaint32s.h"
#include "uaint64s.h"
#include "ualocalizedtexts.h"
#include "uanodeids.h"
#include "uaqualifiednames.h"
#include "uasbytes.h"
#include "uastatuscodes.h"
#include "uastrings.h"
#include "uauint16s.h"
#include "uauint32s.h"
#include "uauint64s.h"
#include "uavariants.h"
#include "uaxmlelements.h"

namespace
{
// Declared ahead because Contract::run takes a ContractTest, while ContractTest in turn uses
// Contract as its parameter type.
class ContractTest;

// One row of the parameterised test. The strings are script source that check() pastes into larger
// scripts, and run carries the C++ handle class. That lets one parameter type serve all the
// wrappers and arrays.
struct Contract
{
    // Also the name of the test case, so it must be unique in the list and hold only letters,
    // digits and underscores, as GoogleTest requires.
    std::string name;        // the script constructor
    std::string defaultText; // toString() of a new default value
    // Pasted after "var original =", so it has to be a single expression; where several statements
    // are needed, the contracts wrap them in a function called on the spot.
    std::string make;        // an expression giving a value other than the default
    // Runs as the body of a function whose argument v is the clone. It must make the clone unequal
    // to the original.
    std::string edit;        // statements on v that change it
    void (*run)(ContractTest& test, const Contract& contract);
};

class ContractTest : public ScriptTest, public ::testing::WithParamInterface<Contract>
{
public:
    // Static, so that the address of each instantiation fits the plain function pointer in
    // Contract::run; the test object therefore comes in as an argument.
    template <class Handle>
    static void check(ContractTest& test, const Contract& contract);
};

template <class Handle>
void ContractTest::check(ContractTest& test, const Contract& contract)
{
    const QString name = QString::fromStdString(contract.name);
    EXPECT_EQ(test.text(QStringLiteral("new %1().toString()").arg(name)).toStdString(), contract.defaultText);
    EXPECT_EQ(test.text(QStringLiteral("String(%1())").arg(name)).toStdString(), contract.defaultText)
        << "called without new";

    const QScriptValue made = test.eval(QStringLiteral("var original = %1; original").arg(QString::fromStdString(contract.make)));
    // The cast gives null if make produced some other class, and the assertion then ends the check
    // before the pointer is used. The object stays reachable through the global variable original
    // while native code works on it.
    Handle* original = qscriptvalue_cast<Handle*>(made);
    ASSERT_NE(original, nullptr);
    const QString originalText = original->toString();
    EXPECT_NE(originalText.toStdString(), contract.defaultText) << "make must give another value";

    Handle* copy = original->clone();
    // Asked in both directions, so that a comparison that looks at only one side's fields is
    // noticed.
    EXPECT_TRUE(copy->equals(original));
    EXPECT_TRUE(original->equals(copy));
    // Equal values are not enough: each handle must have a payload of its own. For arrays this
    // concerns the array itself, as elements may still be shared.
    EXPECT_NE(static_cast<typename Handle::Private*>(*copy), static_cast<typename Handle::Private*>(*original));
    test.engine().globalObject().setProperty(QStringLiteral("copy"), test.engine().toScriptValue(copy));
    // The edit goes through the script interface, on the same native object that copy points to,
    // so the comparisons below see its effect.
    test.eval(QStringLiteral("(function (v) { %1 })(copy)").arg(QString::fromStdString(contract.edit)));
    // Without this check, an edit that does nothing would let the next one pass without proving
    // anything. It also catches a nested value shared by both, since the two would then change
    // together and stay equal.
    EXPECT_FALSE(copy->equals(original)) << "the edit must change the clone";
    EXPECT_EQ(original->toString(), originalText) << "the edit of a clone reached the original";

    Handle loaded;
    EXPECT_TRUE(saveAndLoad(*original, loaded));
    EXPECT_TRUE(loaded == *original) << loaded.toString().toStdString();
}

// The handle class appears only in the function pointer, so it has to be named explicitly at each
// call.
template <class Handle>
Contract contract(std::string name, std::string defaultText, std::string make, std::string edit)
{
    return {std::move(name), std::move(defaultText), std::move(make), std::move(edit), &ContractTest::check<Handle>};
}

// The arrays of wrapped values: one made element; a copy shares its elements'
// payloads, so the edit grows the copy and replaces an element.
template <class Array>
Contract arrayOf(const Contract& element)
{
    const std::string name = Array::scriptName();
    // For node ids, make gives one element and the edit assigns to index 1. From a script this
    // grows the array to two, unlike the native replace(), which ignores an index past the end.
    // Writing into the existing element instead would reach the original through the shared
    // payload.
    return contract<Array>(name, "Size: -1 ",
                           "(function () { var a = new " + name + "(1); a[0] = " + element.make + "; return a })()",
                           "v[1] = " + element.make + ";");
}

// Plain values are not shared, so the edit can overwrite place 0 directly. With -5 the array goes
// from 0, -5 to -5, -5. The value must differ from the element default, or the edit would change
// nothing.
template <class Array>
Contract numbers(const std::string& value)
{
    const std::string name = Array::scriptName();
    return contract<Array>(name, "Size: -1 ",
                           "(function () { var a = new " + name + "(2); a[1] = " + value + "; return a })()",
                           "v[0] = " + value + ";");
}

// The edit takes the clone back to the default, Good. That still counts as a change, because it is
// compared with the original and not with a new value.
const Contract g_statusCode = contract<UaStatusCodeClass>("UaStatusCode", "Good (0x00000000)",
                                                          "new UaStatusCode(0x800A0000)", "v.StatusCode = 0;");
// A Guid has no script mutator: a native helper installed by the test
// changes it.
const Contract g_guid = contract<UaGuidClass>("UaGuid", "{00000000-0000-0000-0000-000000000000}",
                                              "new UaGuid('72962b91-fa75-4ae6-8d28-b404dc7daf63')",
                                              "setGuidData1(v, 7);");
// Built with fromHexString() because the constructor does not take over the content of its
// argument.
const Contract g_byteString = contract<UaByteStringClass>("UaByteString", "size=-1, data=NULL",
                                                          "UaByteString.fromHexString('0x0A1B')",
                                                          "v.setHexData('0xFF');");
const Contract g_xmlElement = contract<UaXmlElementClass>(
    "UaXmlElement", "", "(function () { var x = new UaXmlElement(); x.setString('<a/>'); return x })()",
    "v.setString('<b/>');");
const Contract g_nodeId = contract<UaNodeIdClass>("UaNodeId", "i=0", "new UaNodeId('Demo', 2)", "v.NamespaceIndex = 3;");
// The edit reaches into the nested NodeId and not the outer fields, so it fails if the clone
// shares that part with the original.
const Contract g_expandedNodeId = contract<UaExpandedNodeIdClass>(
    "UaExpandedNodeId", "NodeId: i=0, NamespaceUri: , ServerIndex: 0",
    "(function () { var e = new UaExpandedNodeId('ns=2;s=Pump'); e.NamespaceUri = 'urn:a'; e.ServerIndex = 1; "
    "return e })()",
    "v.NodeId.setIdentifierNumeric(7);");
// The half second makes the round trip cover the fraction as well as the whole seconds.
const Contract g_dateTime = contract<UaDateTimeClass>("UaDateTime", "0001-01-01T00:00:00.000Z",
                                                      "new UaDateTime('2010-06-15T12:30:45.500Z')", "v.addDays(1);");
// The inner object is the part under test: its Locale goes from -1 to 4 in the clone alone, which
// requires clone() to copy the whole chain.
const Contract g_diagnosticInfo = contract<UaDiagnosticInfoClass>(
    "UaDiagnosticInfo",
    "SymbolicId: -1, NamespaceUri: -1, Locale: -1, LocalizedText: -1, AdditionalInfo: , InnerStatusCode: Good "
    "(0x00000000)",
    "(function () { var d = new UaDiagnosticInfo(); d.SymbolicId = 2; d.AdditionalInfo = 'x'; "
    "d.InnerDiagnosticInfo = new UaDiagnosticInfo(); return d })()",
    "v.InnerDiagnosticInfo.Locale = 4;");
const Contract g_qualifiedName = contract<UaQualifiedNameClass>(
    "UaQualifiedName", "NamespaceIndex: 0, Name: ",
    "(function () { var q = new UaQualifiedName(); q.NamespaceIndex = 2; q.Name = 'Pump'; return q })()",
    "v.Name = 'Valve';");
const Contract g_localizedText = contract<UaLocalizedTextClass>(
    "UaLocalizedText", "Locale: , Text: ",
    "(function () { var t = new UaLocalizedText(); t.Locale = 'en'; t.Text = 'Pump'; return t })()",
    "v.Text = 'Valve';");
// The edit changes the code inside the nested StatusCode and does not assign a new one, so
// property access must reach the stored object and the clone must own it.
const Contract g_dataValue = contract<UaDataValueClass>(
    "UaDataValue",
    "Value: Null, StatusCode: Good (0x00000000), SourceTimestamp: 0001-01-01T00:00:00.000Z, ServerTimestamp: "
    "0001-01-01T00:00:00.000Z",
    "(function () { var d = new UaDataValue(); d.StatusCode = new UaStatusCode(0x80000000); "
    "d.SourceTimestamp = new UaDateTime('2010-06-15T12:30:45Z'); return d })()",
    "v.StatusCode.StatusCode = 0;");
// For the edit to work, toBinary() has to hand out the body itself and not a copy, and the clone
// has to have a body of its own.
const Contract g_extensionObject = contract<UaExtensionObjectClass>(
    "UaExtensionObject",
    "TypeId: NodeId: i=0, NamespaceUri: , ServerIndex: 0, Encoding: OpcUa_ExtensionObjectEncoding_None",
    "(function () { var e = new UaExtensionObject(); e.setBinary(UaByteString.fromHexString('0x0A1B')); "
    "e.TypeId.ServerIndex = 2; return e })()",
    "v.toBinary().setHexData('0xFF');");
const Contract g_variant = contract<UaVariantClass>(
    "UaVariant", "Null", "(function () { var v = new UaVariant(); v.setInt32(5); return v })()", "v.setInt32(6);");

// Builds the parameter list: the single wrappers first, then the arrays. arrayOf() reuses the make
// expression of a wrapper, so changing that expression changes the array's test too.
std::vector<Contract> contracts()
{
    std::vector<Contract> all = {g_statusCode,    g_guid,          g_byteString,  g_xmlElement,
                                 g_nodeId,        g_expandedNodeId, g_dateTime,   g_diagnosticInfo,
                                 g_qualifiedName, g_localizedText, g_dataValue,   g_variant,
                                 g_extensionObject};
    all.push_back(arrayOf<UaStatusCodesClass>(g_statusCode));
    all.push_back(arrayOf<UaGuidsClass>(g_guid));
    all.push_back(arrayOf<UaByteStringsClass>(g_byteString));
    all.push_back(arrayOf<UaXmlElementsClass>(g_xmlElement));
    all.push_back(arrayOf<UaNodeIdsClass>(g_nodeId));
    all.push_back(arrayOf<UaExpandedNodeIdsClass>(g_expandedNodeId));
    all.push_back(arrayOf<UaDateTimesClass>(g_dateTime));
    all.push_back(arrayOf<UaDiagnosticInfosClass>(g_diagnosticInfo));
    all.push_back(arrayOf<UaQualifiedNamesClass>(g_qualifiedName));
    all.push_back(arrayOf<UaLocalizedTextsClass>(g_localizedText));
    all.push_back(arrayOf<UaDataValuesClass>(g_dataValue));
    all.push_back(arrayOf<UaExtensionObjectsClass>(g_extensionObject));
    // Written out because both make and edit work on the length alone: one untouched element
    // already differs from the null array, and growing to two changes the clone.
    all.push_back(contract<UaVariantsClass>("UaVariants", "Size: -1 ", "new UaVariants(1)", "v.length = 2;"));
    all.push_back(numbers<UaBooleansClass>("true"));
    // The values use the width of their types: 200, 60000 and 4000000000 do not fit the signed
    // type of the same size, and -300 and -70000 do not fit the next smaller one.
    all.push_back(numbers<UaSBytesClass>("-5"));
    all.push_back(numbers<UaBytesClass>("200"));
    all.push_back(numbers<UaInt16sClass>("-300"));
    all.push_back(numbers<UaUInt16sClass>("60000"));
    all.push_back(numbers<UaInt32sClass>("-70000"));
    all.push_back(numbers<UaUInt32sClass>("4000000000"));
    // The 64-bit arrays also keep only 32 bits in a trace and come back without a sign, so a
    // negative or larger number here would fail the round trip.
    all.push_back(numbers<UaInt64sClass>("123456"));
    all.push_back(numbers<UaUInt64sClass>("654321"));
    // Floating values keep only the low 32 bits of their integer part in a
    // trace: whole numbers from 0 to 2^32 - 1 come back unchanged.
    all.push_back(numbers<UaFloatsClass>("12"));
    all.push_back(numbers<UaDoublesClass>("34"));
    // The untouched place 0 must also compare equal after loading, although it comes back as a
    // null string.
    all.push_back(numbers<UaStringsClass>("'b'"));
    return all;
}

std::string contractName(const ::testing::TestParamInfo<Contract>& info)
{
    return info.param.name;
}

// Script function taking a UaGuid and a number; the first argument has to be a UaGuid. It starts
// from the null Guid, so all the other fields become zero: setGuidData1(v, 7) gives
// {00000007-0000-0000-0000-000000000000}.
QScriptValue setGuidData1(QScriptContext* context, QScriptEngine*)
{
    OpcUa_Guid value = OpcUa_Guid_Null;
    value.Data1 = context->argument(1).toUInt32();
    // The handle converts to its payload, and attach() replaces the value in there, so the script
    // object passed in shows the change.
    static_cast<UaGuidPrivate*>(*qscriptvalue_cast<UaGuidClass*>(context->argument(0)))->attach(value);
    return QScriptValue();
}

} // namespace

TEST_P(ContractTest, KeepsTheContract)
{
    // Has to be in place before run(), as the edit of the Guid contract calls it by this name; the
    // other contracts do not use it.
    engine().globalObject().setProperty(QStringLiteral("setGuidData1"), engine().newFunction(&setGuidData1));
    GetParam().run(*this, GetParam());
}

// Makes one test of each row, so a failure names the wrapper or array concerned. A new wrapper is
// covered once it is added to contracts().
INSTANTIATE_TEST_SUITE_P(EveryWrapperAndArray, ContractTest, ::testing::ValuesIn(contracts()), contractName);
