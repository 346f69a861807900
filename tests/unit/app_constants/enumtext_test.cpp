// The text functions of the enumeration holders, natively and as the
// script function "toString".
#include <QScriptEngine>

#include <gtest/gtest.h>

#include <climits>

#include "scripttest.h"
#include "uaaccesslevel.h"
#include "uaattributewritemask.h"
#include "uabrowseresultmask.h"
#include "uabuiltintype.h"
#include "uadiagnosticsmask.h"
#include "uamessagesecuritymode.h"
#include "uaminimumsamplinginterval.h"
#include "uamodelchangestructureverbmask.h"
#include "uanodeattributesmask.h"
#include "uanodeclass.h"
#include "uavaluerank.h"

namespace
{
// One row of the table: the text function to call, the number to give it and the text it must
// return. Rows of quite different classes fit one table because their text functions share the
// same shape, int in and QString out.
struct TextCase
{
    // A plain function pointer, so only static members fit. The parameter is an int and not an
    // enumerator, which lets rows pass numbers that no key has, such as 129 or INT_MIN.
    QString (*text)(int);
    int value;
    // Read as Latin-1. An empty text here matches a null QString as well as an empty one, since
    // QString compares the two as equal.
    const char* expected;
};

// The eight keys with a bit of their own, from 1 for Object to 128 for View. Unspecified is absent
// because 0 shares no bit with any number. The text is compared whole, so order and separators
// count too.
const QString allNodeClasses = QStringLiteral("Object | Variable | Method | ObjectType | VariableType | ReferenceType | "
                                              "DataType | View");
// The 22 names that -1 must give. ValueForVariableType stands last, out of the alphabetical order
// of the others, so a sorted list would not match.
const QString allWriteMaskBits = QStringLiteral(
    "AccessLevel | ArrayDimensions | BrowseName | ContainsNoLoops | DataType | Description | DisplayName | "
    "EventNotifier | Executable | Historizing | InverseName | IsAbstract | MinimumSamplingInterval | NodeClass | "
    "NodeId | Symmetric | UserAccessLevel | UserExecutable | UserWriteMask | ValueRank | WriteMask | "
    "ValueForVariableType");

// The order of the three steps matters. 63 lies above the limit of 60 for the browse result mask,
// yet reads "All" because an exact key is looked up first. 5 is 1 + 4 and no key:
// ReferenceTypeInfo (3) matches through the 1, TargetInfo (60) through the 4. The limit is a
// signed comparison, so INT_MIN passes it and, having only the top bit, gives an empty text.
const TextCase s_textCases[] = {
    // Mask classes: a key, else above the last key invalid with the number,
    // else every key sharing a bit, several-bit keys included.
    {&UaNodeClass::nodeClassToString, 0, "Unspecified"},
    {&UaNodeClass::nodeClassToString, 2, "Variable"},
    {&UaNodeClass::nodeClassToString, 3, "Object | Variable"},
    {&UaNodeClass::nodeClassToString, 100, "Method | ReferenceType | DataType"},
    {&UaNodeClass::nodeClassToString, 128, "View"},
    {&UaNodeClass::nodeClassToString, 129, "Invalid NodeClass 129"},
    {&UaNodeClass::nodeClassToString, INT_MAX, "Invalid NodeClass 2147483647"},
    {&UaBrowseResultMask::browseResultMaskToString, 3, "ReferenceTypeInfo"},
    {&UaBrowseResultMask::browseResultMaskToString, 5,
     "ReferenceTypeId | NodeClass | All | ReferenceTypeInfo | TargetInfo"},
    {&UaBrowseResultMask::browseResultMaskToString, 60, "TargetInfo"},
    // The limit is the key declared last, not the largest key.
    {&UaBrowseResultMask::browseResultMaskToString, 61, "Invalid BrowseResultMask 61"},
    {&UaBrowseResultMask::browseResultMaskToString, 62, "Invalid BrowseResultMask 62"},
    {&UaBrowseResultMask::browseResultMaskToString, 63, "All"},
    {&UaBrowseResultMask::browseResultMaskToString, 64, "Invalid BrowseResultMask 64"},
    {&UaModelChangeStructureVerbMask::modelChangeStructureVerbMaskToString, 0, ""},
    {&UaModelChangeStructureVerbMask::modelChangeStructureVerbMaskToString, 5, "NodeAdded | ReferenceAdded"},
    {&UaModelChangeStructureVerbMask::modelChangeStructureVerbMaskToString, 17,
     "Invalid ModelChangeStructureVerbMask 17"},
    {&UaModelChangeStructureVerbMask::modelChangeStructureVerbMaskToString, 31,
     "Invalid ModelChangeStructureVerbMask 31"},
    {&UaAttributeWriteMask::attributeWriteMaskToString, 3, "AccessLevel | ArrayDimensions"},
    {&UaAttributeWriteMask::attributeWriteMaskToString, 2097153, "Invalid AttributeWriteMask 2097153"},
    {&UaAttributeWriteMask::attributeWriteMaskToString, INT_MIN, ""},
    {&UaNodeAttributesMask::nodeAttributesMaskToString, 3,
     "AccessLevel | ArrayDimensions | All | Variable | VariableType"},
    {&UaNodeAttributesMask::nodeAttributesMaskToString, 2097153, "Invalid NodeAttributesMask 2097153"},
    {&UaNodeAttributesMask::nodeAttributesMaskToString, 4194303, "All"},
    {&UaNodeAttributesMask::nodeAttributesMaskToString, 1335532, "View"},
    // Plain classes never join bits, and leave the value out.
    {&UaAccessLevel::accessLevelToString, 3, "CurrentReadOrWrite"},
    {&UaAccessLevel::accessLevelToString, 5, "Invalid AccessLevel"},
    {&UaAccessLevel::accessLevelToString, -1, "Invalid AccessLevel"},
    {&UaDiagnosticsMask::diagnosticsMaskToString, 0, "Invalid DiagnosticsMask"},
    {&UaDiagnosticsMask::diagnosticsMaskToString, 99, "SymbolicIdAndText"},
    {&UaMessageSecurityMode::messageSecurityModeToString, 0, "Invalid"},
    {&UaMessageSecurityMode::messageSecurityModeToString, 4, "Invalid MessageSecurityMode"},
    {&UaMinimumSamplingInterval::minimumSamplingIntervalToString, -1, "Indeterminate"},
    {&UaMinimumSamplingInterval::minimumSamplingIntervalToString, -2, "Invalid MinimumSamplingInterval"},
    {&UaValueRank::valueRankToString, -3, "ScalarOrOneDimension"},
    {&UaValueRank::valueRankToString, -4, "Invalid ValueRank"},
    {&UaBuiltInType::builtInTypeToString, 25, "DiagnosticInfo"},
    {&UaBuiltInType::builtInTypeToString, 26, "Invalid BuiltInType"},
};

// The script functions of the holders, on an engine of their own.
class EnumScriptTextTest : public ScriptTest
{
protected:
    // Binds one plain class and one mask class, so that both rules are also reached through a
    // script call. Both C++ functions are named toString, hence the two separate global names.
    void SetUp() override
    {
        ScriptTest::SetUp();
        // A QScriptValue refers to its object, so properties set on this local handle land on the
        // engine's own global object.
        QScriptValue global = engine().globalObject();
        // The 0 is only the function's "length" property. It does not limit the arguments, so a
        // call with none or with two still reaches the C++ function, which has to judge the count
        // itself.
        global.setProperty(QStringLiteral("accessLevelText"), engine().newFunction(&UaAccessLevel::toString, 0));
        global.setProperty(QStringLiteral("nodeClassText"), engine().newFunction(&UaNodeClass::toString, 0));
    }
};
} // namespace

TEST(EnumTextTest, ValuesByTheRuleOfTheirClass)
{
    // EXPECT_EQ does not stop the loop, so one run reports each row that fails, with its number.
    for (const TextCase& c : s_textCases)
        EXPECT_EQ(c.text(c.value), QString::fromLatin1(c.expected)) << c.value << " expected " << c.expected;
    // Below the limit, negative values list every key they share a bit with.
    EXPECT_EQ(UaNodeClass::nodeClassToString(-1), allNodeClasses);
    EXPECT_EQ(UaAttributeWriteMask::attributeWriteMaskToString(-1), allWriteMaskBits);
}

// One number, truncated toward zero to an int; anything else is undefined.
TEST_F(EnumScriptTextTest, OneNumberGivesItsText)
{
    // Must be a named variable that outlives the table below: the table keeps only the pointer
    // from constData(), which would dangle if the bytes were a temporary.
    const QByteArray allNodeClassesText = allNodeClasses.toLatin1();
    // The rows out of range tell this conversion from the script language's own ToInt32, which
    // would wrap 1e10 to 1410065408 and turn NaN into 0, giving "Unspecified". The range applies
    // after truncation: 2147483647.9 becomes INT_MAX and not the smallest int.
    const struct
    {
        const char* call;
        const char* expected;
    } cases[] = {
        {"accessLevelText(3)", "CurrentReadOrWrite"},
        {"accessLevelText(2.9)", "CurrentWrite"},
        {"accessLevelText(-0.5)", "None"},
        {"accessLevelText(1e10)", "Invalid AccessLevel"},
        {"nodeClassText(3)", "Object | Variable"},
        {"nodeClassText(-1.9)", allNodeClassesText.constData()},
        // Out of the int range, NaN and the infinities are the smallest int,
        // which shares no bit with a node class.
        {"nodeClassText(1e10)", ""},
        {"nodeClassText(-2147483649)", ""},
        {"nodeClassText(NaN)", ""},
        {"nodeClassText(Infinity)", ""},
        {"nodeClassText(-Infinity)", ""},
        {"nodeClassText(-2147483648.9)", ""},
        {"nodeClassText(2147483647.9)", "Invalid NodeClass 2147483647"},
    };
    for (const auto& c : cases)
    {
        const QScriptValue result = eval(QLatin1String(c.call));
        // Checked apart from the text, because toString() converts whatever it is given, and a
        // String object would pass the comparison below.
        EXPECT_TRUE(result.isString()) << c.call;
        EXPECT_EQ(result.toString(), QString::fromLatin1(c.expected)) << c.call;
    }
}

TEST_F(EnumScriptTextTest, AnythingButOneNumberIsUndefined)
{
    // Several of these would convert to a valid number in script: '3' and [3] to 3, true to 1,
    // null to 0. Undefined for them shows that the argument's type is tested and nothing is
    // converted. A Number object fails too, as only a primitive number counts.
    for (const char* call : {"accessLevelText()", "accessLevelText('3')", "accessLevelText('x')", "accessLevelText(3, 4)",
                             "accessLevelText(null)", "accessLevelText(undefined)", "accessLevelText(true)",
                             "accessLevelText({})", "accessLevelText([3])", "nodeClassText(new Number(3))"})
        EXPECT_TRUE(eval(QLatin1String(call)).isUndefined()) << call;
    // Called as a constructor it still answers without harm.
    EXPECT_EQ(text(QStringLiteral("typeof new accessLevelText(3)")), "object");
    // A constructor call yields the new object whenever the function returns a primitive, so the
    // result is "object" both for the text above and for undefined here.
    EXPECT_EQ(text(QStringLiteral("typeof new accessLevelText()")), "object");
}
