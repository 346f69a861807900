/*
 * Checks copy, compare and clear of the stack's built-in value types, which own heap memory behind
 * plain C structs. The usual path is to build a value with the helpers, copy it, compare, change
 * one part and compare again, so that both a shared pointer and an ignored field show. Copies are
 * then repeated under failing allocations, where the target must end up in its initial state
 * rather than half filled. Because a struct assignment copies pointers and not what they point to,
 * each test takes care that only one of the structs sharing memory is cleared.
 */
#include "values_fixture.h"
#include "values_helpers.h"

#include <algorithm>
#include <functional>

using BuiltInTypesTest = ValuesTest;

// Covers three states of a byte string, with bytes, empty and null, and copies over a target that
// still holds an earlier value.
TEST_F(BuiltInTypesTest, ByteStringsCopyDeepAndCompareByLengthThenBytes)
{
    OpcUa_ByteString source = byteString("abc");
    OpcUa_ByteString copy;
    OpcUa_ByteString_Initialize(&copy);
    ASSERT_EQ(OpcUa_ByteString_CopyTo(&source, &copy), OpcUa_Good);
    EXPECT_NE(copy.Data, source.Data);
    EXPECT_EQ(OpcUa_ByteString_Compare(&source, &copy), 0);
    // The copy becomes "abd", so "abc" has to sort before it; the changed byte also must not reach
    // the source.
    copy.Data[2] = 'd';
    EXPECT_LT(OpcUa_ByteString_Compare(&source, &copy), 0);

    // Null (-1) and empty (0) are different values and copy as such.
    OpcUa_ByteString null;
    OpcUa_ByteString_Initialize(&null);
    OpcUa_ByteString empty = {0, nullptr};
    EXPECT_NE(OpcUa_ByteString_Compare(&null, &empty), 0);
    // The target still owns "abd" here; afterwards it has length 0 and no block.
    ASSERT_EQ(OpcUa_ByteString_CopyTo(&empty, &copy), OpcUa_Good);
    EXPECT_EQ(copy.Length, 0);
    EXPECT_EQ(copy.Data, nullptr);
    ASSERT_EQ(OpcUa_ByteString_CopyTo(&null, &copy), OpcUa_Good);
    EXPECT_EQ(copy.Length, -1);
    EXPECT_EQ(OpcUa_ByteString_Compare(nullptr, nullptr), 0);
    EXPECT_NE(OpcUa_ByteString_Compare(&null, nullptr), 0);

    // The failed copy must leave the target null, with neither the length nor a pointer of the
    // source in it.
    failAllocationsFrom(0);
    EXPECT_EQ(OpcUa_ByteString_CopyTo(&source, &copy), OpcUa_BadOutOfMemory);
    allowAllocations();
    EXPECT_EQ(copy.Length, -1);
    OpcUa_ByteString_Clear(&source);
    OpcUa_ByteString_Clear(&copy);
    OpcUa_ByteString_Clear(nullptr);
}

// A length of 0 or below takes the whole source; a positive one takes that many leading bytes, so
// 2 of "cde" appended to "ab" gives "abcd". Asking for more than the source has is refused, not
// shortened.
TEST_F(BuiltInTypesTest, ByteStringConcatenationAppendsWhatIsAsked)
{
    struct Case
    {
        const char* name;
        std::string target;
        std::string source;
        OpcUa_Int32 length;
        OpcUa_StatusCode status;
        std::string result;
    };
    // The last two cases show that an empty operand is an error even when the whole source is
    // asked for; the target stays as it was.
    const Case cases[] = {
        {"whole source", "ab", "cde", 0, OpcUa_Good, "abcde"},
        {"negative means whole", "ab", "cde", -4, OpcUa_Good, "abcde"},
        {"first bytes", "ab", "cde", 2, OpcUa_Good, "abcd"},
        {"more than the source has", "ab", "cde", 4, OpcUa_BadInvalidArgument, "ab"},
        {"empty target", "", "cde", 0, OpcUa_BadInvalidArgument, ""},
        {"empty source, whole", "ab", "", 0, OpcUa_BadInvalidArgument, "ab"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OpcUa_ByteString target = byteString(c.target);
        OpcUa_ByteString source = byteString(c.source);
        // Sets the length to 0 so that the call sees an empty byte string and not a null one,
        // whose length is -1. The source gets the same treatment below.
        if (c.target.empty())
            target.Length = 0;
        if (c.source.empty())
            source.Length = 0;
        EXPECT_EQ(OpcUa_ByteString_Concatenate(&source, &target, c.length), c.status);
        // A null target has length -1, which would turn into a huge size in the cast; the maximum
        // with 0 prevents that.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(target.Data), OpcUa_Size(std::max(target.Length, 0))), c.result);
        OpcUa_ByteString_Clear(&target);
        OpcUa_ByteString_Clear(&source);
    }
    // Source and target being the same record is refused.
    OpcUa_ByteString self = byteString("x");
    EXPECT_EQ(OpcUa_ByteString_Concatenate(&self, &self, 0), OpcUa_BadInvalidArgument);
    OpcUa_ByteString other = byteString("y");
    // The target keeps its single byte when the longer block cannot be had.
    failAllocationsFrom(0);
    EXPECT_EQ(OpcUa_ByteString_Concatenate(&other, &self, 0), OpcUa_BadOutOfMemory);
    allowAllocations();
    EXPECT_EQ(self.Length, 1);
    OpcUa_ByteString_Clear(&self);
    OpcUa_ByteString_Clear(&other);
}

// A NodeId is null when its namespace is 0 and its identifier is zero, empty or missing in the
// form of its type. The same identifier in another namespace is a real id, as numeric 0 in
// namespace 1 shows.
TEST_F(BuiltInTypesTest, NodeIdNullness)
{
    struct Case
    {
        const char* name;
        // A function and not a value, since an id may own memory and each case clears the one it
        // made.
        std::function<OpcUa_NodeId()> make;
        bool isNull;
    };
    const Case cases[] = {
        {"initialised", [] { return numericNodeId(0); }, true},
        {"numeric 0 in namespace 1", [] { return numericNodeId(0, 1); }, false},
        {"numeric 5", [] { return numericNodeId(5); }, false},
        {"empty string", [] { return stringNodeId(""); }, true},
        {"null string",
         [] {
             // Switching the type alone would leave the identifier in its numeric form, so the
             // string member is initialised as well to make it a null string.
             OpcUa_NodeId id = numericNodeId(0);
             id.IdentifierType = OpcUa_IdentifierType_String;
             OpcUa_String_Initialize(&id.Identifier.String);
             return id;
         },
         true},
        {"string", [] { return stringNodeId("x"); }, false},
        {"empty string in namespace 2", [] { return stringNodeId("", 2); }, false},
        {"zero GUID", [] { return guidNodeId(0); }, true},
        {"null GUID pointer",
         [] {
             OpcUa_NodeId id = numericNodeId(0);
             // Only the type changes; the identifier stays as numericNodeId(0) left it, and the
             // case relies on that reading as a null pointer.
             id.IdentifierType = OpcUa_IdentifierType_Guid;
             return id;
         },
         true},
        {"GUID", [] { return guidNodeId(1); }, false},
        {"empty opaque", [] { return opaqueNodeId(""); }, true},
        {"opaque", [] { return opaqueNodeId("\x01"); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OpcUa_NodeId id = c.make();
        EXPECT_EQ(bool(OpcUa_NodeId_IsNull(&id)), c.isNull);

        // An ExpandedNodeId with a namespace URI is never null.
        OpcUa_ExpandedNodeId expanded;
        OpcUa_ExpandedNodeId_Initialize(&expanded);
        // The plain assignment hands the identifier's memory to expanded. Only expanded is cleared
        // below; clearing id too would release the memory twice.
        expanded.NodeId = id;
        EXPECT_EQ(bool(OpcUa_ExpandedNodeId_IsNull(&expanded)), c.isNull);
        expanded.NamespaceUri = text("urn:x");
        EXPECT_FALSE(OpcUa_ExpandedNodeId_IsNull(&expanded));
        OpcUa_ExpandedNodeId_Clear(&expanded);
    }
    EXPECT_TRUE(OpcUa_NodeId_IsNull(nullptr));
    EXPECT_TRUE(OpcUa_ExpandedNodeId_IsNull(nullptr));
}

// Runs the same steps for the four identifier types, since each keeps its identifier in a
// different form: in the struct itself, as text, behind a GUID pointer or as bytes.
TEST_F(BuiltInTypesTest, NodeIdsCopyIndependentlyAndCompareByEveryPart)
{
    // The opaque id starts with a zero byte, so its length of 3 is given; taken as a C string it
    // would be empty.
    const std::function<OpcUa_NodeId()> makers[] = {
        [] { return numericNodeId(85, 3); },
        [] { return stringNodeId("Kelvo.Value", 2); },
        [] { return guidNodeId(0x5A, 1); },
        [] { return opaqueNodeId(std::string("\x00\x01\x02", 3), 4); },
    };
    for (const auto& make : makers)
    {
        OpcUa_NodeId source = make();
        SCOPED_TRACE(source.IdentifierType);
        // The target starts with a string of its own, so the copy also has to replace a value of
        // another type.
        OpcUa_NodeId copy = stringNodeId("left over");
        ASSERT_EQ(OpcUa_NodeId_CopyTo(&source, &copy), OpcUa_Good);
        EXPECT_EQ(OpcUa_NodeId_Compare(&source, &copy), 0);
        // Clearing the source first and comparing with a newly made twin shows whether the copy
        // still depends on the source's memory.
        OpcUa_NodeId_Clear(&source);
        OpcUa_NodeId again = make();
        EXPECT_EQ(OpcUa_NodeId_Compare(&again, &copy), 0) << "the copy shares memory with its source";
        // Changes the namespace alone; the identifiers still match, so only the index can make the
        // ids differ.
        again.NamespaceIndex = 9;
        EXPECT_NE(OpcUa_NodeId_Compare(&again, &copy), 0);
        OpcUa_NodeId_Clear(&again);

        // Each allocation of the copy may fail without leaving anything behind.
        OpcUa_NodeId fresh = make();
        // The first function runs with allocations failing at successive points, the second checks
        // the target after a failure: it must be null and not keep the value from before.
        sweepAllocationFailures([&] { return OpcUa_NodeId_CopyTo(&fresh, &copy); },
                                [&](OpcUa_StatusCode) { EXPECT_TRUE(OpcUa_NodeId_IsNull(&copy)); });
        OpcUa_NodeId_Clear(&fresh);
        OpcUa_NodeId_Clear(&copy);
    }

    // The number 1 and the text "1" are different ids, and text is compared with regard to case.
    // The numeric id owns no memory and needs no Clear.
    OpcUa_NodeId a = numericNodeId(1);
    OpcUa_NodeId b = stringNodeId("1");
    EXPECT_NE(OpcUa_NodeId_Compare(&a, &b), 0);
    OpcUa_NodeId c = stringNodeId("abc");
    OpcUa_NodeId d = stringNodeId("ABC");
    EXPECT_NE(OpcUa_NodeId_Compare(&c, &d), 0);
    OpcUa_NodeId_Clear(&b);
    OpcUa_NodeId_Clear(&c);
    OpcUa_NodeId_Clear(&d);
}

TEST_F(BuiltInTypesTest, NodeIdEdgeForms)
{
    // A GUID NodeId without its GUID copies as such.
    OpcUa_NodeId noGuid = numericNodeId(0, 1);
    noGuid.IdentifierType = OpcUa_IdentifierType_Guid;
    OpcUa_NodeId copy;
    OpcUa_NodeId_Initialize(&copy);
    EXPECT_EQ(OpcUa_NodeId_CopyTo(&noGuid, &copy), OpcUa_Good);
    EXPECT_EQ(copy.IdentifierType, OpcUa_IdentifierType_Guid);
    EXPECT_EQ(copy.Identifier.Guid, nullptr);
    EXPECT_EQ(OpcUa_NodeId_Compare(&noGuid, &copy), 0);
    OpcUa_NodeId withGuid = guidNodeId(0, 1);
    // A missing GUID and one of zeros count alike for the null check in namespace 0, but the
    // comparison tells them apart.
    EXPECT_NE(OpcUa_NodeId_Compare(&noGuid, &withGuid), 0);
    OpcUa_NodeId_Clear(&withGuid);

    // An unknown identifier type is refused and compares unequal, even to itself.
    OpcUa_NodeId unknown = numericNodeId(7);
    unknown.IdentifierType = 9;
    EXPECT_EQ(OpcUa_NodeId_CopyTo(&unknown, &copy), OpcUa_BadInvalidArgument);
    // The target held the GUID form from above, so a refused copy resets it and does not leave the
    // old value.
    EXPECT_TRUE(OpcUa_NodeId_IsNull(&copy));
    // A second record with the same fields; this way the outcome cannot come from comparing a
    // record with its own address.
    OpcUa_NodeId unknownToo = unknown;
    EXPECT_NE(OpcUa_NodeId_Compare(&unknown, &unknownToo), 0);
    EXPECT_EQ(OpcUa_NodeId_CopyTo(nullptr, &copy), OpcUa_BadInvalidArgument);
}

// Changes one part at a time and puts it back before the next, so that each inequality has a
// single cause.
TEST_F(BuiltInTypesTest, ExpandedNodeIdsCompareServerUriAndNodeId)
{
    OpcUa_ExpandedNodeId a;
    OpcUa_ExpandedNodeId_Initialize(&a);
    a.NodeId = stringNodeId("node", 1);
    a.NamespaceUri = text("urn:a");
    a.ServerIndex = 2;
    OpcUa_ExpandedNodeId b;
    OpcUa_ExpandedNodeId_Initialize(&b);
    ASSERT_EQ(OpcUa_ExpandedNodeId_CopyTo(&a, &b), OpcUa_Good);
    EXPECT_EQ(OpcUa_ExpandedNodeId_Compare(&a, &b), 0);
    EXPECT_EQ(str(b.NamespaceUri), "urn:a");

    b.ServerIndex = 3;
    EXPECT_NE(OpcUa_ExpandedNodeId_Compare(&a, &b), 0);
    b.ServerIndex = 2;
    // The copy owns its URI, which has to be released before the new text takes its place.
    OpcUa_String_Clear(&b.NamespaceUri);
    b.NamespaceUri = text("urn:b");
    EXPECT_NE(OpcUa_ExpandedNodeId_Compare(&a, &b), 0);

    // The node's identifier and the URI are separate texts, so a failure may come after one of
    // them was copied. The target must then be null as a whole.
    sweepAllocationFailures([&] { return OpcUa_ExpandedNodeId_CopyTo(&a, &b); },
                            [&](OpcUa_StatusCode) { EXPECT_TRUE(OpcUa_ExpandedNodeId_IsNull(&b)); });
    // The sweep ends with a copy that succeeds, which also replaces the differing "urn:b".
    EXPECT_EQ(OpcUa_ExpandedNodeId_Compare(&a, &b), 0);
    OpcUa_ExpandedNodeId_Clear(&a);
    OpcUa_ExpandedNodeId_Clear(&b);
}

// Builds a chain of three infos, outer, inner and innermost, and checks that copy, compare and
// clear follow it to its end.
TEST_F(BuiltInTypesTest, DiagnosticInfosNestAndCopyWhole)
{
    OpcUa_DiagnosticInfo outer;
    OpcUa_DiagnosticInfo_Initialize(&outer);
    // The four fields are indexes into a string table, where 0 is a valid entry; -1 therefore
    // stands for not set.
    EXPECT_EQ(outer.SymbolicId, -1);
    EXPECT_EQ(outer.NamespaceUri, -1);
    EXPECT_EQ(outer.Locale, -1);
    EXPECT_EQ(outer.LocalizedText, -1);
    outer.SymbolicId = 3;
    outer.AdditionalInfo = text("outer");
    outer.InnerStatusCode = OpcUa_BadTimeout;
    OpcUa_DiagnosticInfo inner;
    OpcUa_DiagnosticInfo_Initialize(&inner);
    inner.Locale = 1;
    inner.AdditionalInfo = text("inner");
    OpcUa_DiagnosticInfo innermost;
    OpcUa_DiagnosticInfo_Initialize(&innermost);
    innermost.AdditionalInfo = text("innermost");
    // The innermost info is attached first, because onHeap places inner as it is at that moment
    // and a pointer set later would be missing from the heap copy. From here on, clearing outer
    // releases the whole chain, so inner and innermost are not cleared themselves.
    inner.InnerDiagnosticInfo = onHeap(innermost);
    outer.InnerDiagnosticInfo = onHeap(inner);

    OpcUa_DiagnosticInfo copy;
    OpcUa_DiagnosticInfo_Initialize(&copy);
    ASSERT_EQ(OpcUa_DiagnosticInfo_CopyTo(&outer, &copy), OpcUa_Good);
    EXPECT_EQ(OpcUa_DiagnosticInfo_Compare(&outer, &copy), 0);
    ASSERT_NE(copy.InnerDiagnosticInfo, nullptr);
    ASSERT_NE(copy.InnerDiagnosticInfo->InnerDiagnosticInfo, nullptr);
    // Equal contents at another address: the nested info was copied, not shared.
    EXPECT_NE(copy.InnerDiagnosticInfo, outer.InnerDiagnosticInfo);
    EXPECT_EQ(str(copy.InnerDiagnosticInfo->InnerDiagnosticInfo->AdditionalInfo), "innermost");

    // A difference deep down is found.
    copy.InnerDiagnosticInfo->InnerDiagnosticInfo->InnerStatusCode = 1;
    EXPECT_NE(OpcUa_DiagnosticInfo_Compare(&outer, &copy), 0);

    // A failure at a deeper level must also undo the outer level: no nested info remains and the
    // symbolic id is back at -1, not 3.
    sweepAllocationFailures([&] { return OpcUa_DiagnosticInfo_CopyTo(&outer, &copy); },
                            [&](OpcUa_StatusCode) {
                                EXPECT_EQ(copy.InnerDiagnosticInfo, nullptr);
                                EXPECT_EQ(copy.SymbolicId, -1);
                            });
    EXPECT_EQ(OpcUa_DiagnosticInfo_Compare(&outer, &copy), 0);
    OpcUa_DiagnosticInfo_Clear(&outer);
    OpcUa_DiagnosticInfo_Clear(&copy);
    // After Clear the record is as Initialize leaves it and can be used again.
    EXPECT_EQ(copy.InnerDiagnosticInfo, nullptr);
    EXPECT_EQ(copy.LocalizedText, -1);
}

// Both types are a pair of parts. The localized texts differ only in their locale and the
// qualified names only in their namespace index, so a comparison that looks at the text alone
// would fail.
TEST_F(BuiltInTypesTest, TextsAndNamesCopyAndCompareTheirParts)
{
    OpcUa_LocalizedText text1 = localizedText("en", "Hello");
    OpcUa_LocalizedText text2;
    OpcUa_LocalizedText_Initialize(&text2);
    ASSERT_EQ(OpcUa_LocalizedText_CopyTo(&text1, &text2), OpcUa_Good);
    EXPECT_EQ(OpcUa_LocalizedText_Compare(&text1, &text2), 0);
    OpcUa_LocalizedText other = localizedText("de", "Hello");
    EXPECT_NE(OpcUa_LocalizedText_Compare(&text1, &other), 0);
    // The target holds a complete earlier text here, so a failed copy must drop that as well as
    // anything new.
    sweepAllocationFailures([&] { return OpcUa_LocalizedText_CopyTo(&other, &text2); },
                            [&](OpcUa_StatusCode) { EXPECT_TRUE(OpcUa_String_IsNull(&text2.Locale)); });
    EXPECT_EQ(OpcUa_LocalizedText_Compare(&other, &text2), 0);

    OpcUa_QualifiedName name1;
    OpcUa_QualifiedName_Initialize(&name1);
    name1.NamespaceIndex = 2;
    name1.Name = text("Name");
    OpcUa_QualifiedName name2;
    OpcUa_QualifiedName_Initialize(&name2);
    ASSERT_EQ(OpcUa_QualifiedName_CopyTo(&name1, &name2), OpcUa_Good);
    EXPECT_EQ(OpcUa_QualifiedName_Compare(&name1, &name2), 0);
    name2.NamespaceIndex = 3;
    EXPECT_NE(OpcUa_QualifiedName_Compare(&name1, &name2), 0);

    for (auto* p : {&text1, &text2, &other})
        OpcUa_LocalizedText_Clear(p);
    OpcUa_QualifiedName_Clear(&name1);
    OpcUa_QualifiedName_Clear(&name2);
    // The index was 3 before; Clear resets the plain fields too, not just the text.
    EXPECT_EQ(name2.NamespaceIndex, 0);
}

// Gives the fields of the base values other than their initial ones, so that a field the copy
// leaves out makes the first comparison fail.
TEST_F(BuiltInTypesTest, DataValuesDifferInEveryField)
{
    OpcUa_DataValue base;
    OpcUa_DataValue_Initialize(&base);
    base.Value.Datatype = OpcUaType_String;
    base.Value.Value.String = text("value");
    base.StatusCode = OpcUa_BadTimeout;
    base.SourceTimestamp.dwLowDateTime = 1;
    base.ServerTimestamp.dwHighDateTime = 2;
    base.SourcePicoseconds = 3;
    base.ServerPicoseconds = 4;

    struct Case
    {
        const char* name;
        std::function<void(OpcUa_DataValue&)> change;
    };
    // Each change touches one field. The last one writes into the text itself, "value" becoming
    // "Value": if the copy shared that text with the base, both would change and still compare
    // equal.
    const Case cases[] = {
        {"server picoseconds", [](OpcUa_DataValue& v) { v.ServerPicoseconds = 5; }},
        {"source picoseconds", [](OpcUa_DataValue& v) { v.SourcePicoseconds = 5; }},
        {"server time stamp", [](OpcUa_DataValue& v) { v.ServerTimestamp.dwLowDateTime = 5; }},
        {"source time stamp", [](OpcUa_DataValue& v) { v.SourceTimestamp.dwHighDateTime = 5; }},
        {"status", [](OpcUa_DataValue& v) { v.StatusCode = OpcUa_Good; }},
        {"value", [](OpcUa_DataValue& v) { v.Value.Value.String.strContent[0] = 'V'; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OpcUa_DataValue copy;
        // Every case begins with a new copy, so that an earlier change cannot hide a field that
        // the comparison ignores.
        OpcUa_DataValue_Initialize(&copy);
        ASSERT_EQ(OpcUa_DataValue_CopyTo(&base, &copy), OpcUa_Good);
        EXPECT_EQ(OpcUa_DataValue_Compare(&base, &copy), 0);
        c.change(copy);
        EXPECT_NE(OpcUa_DataValue_Compare(&base, &copy), 0);
        OpcUa_DataValue_Clear(&copy);
    }
    OpcUa_DataValue copy;
    OpcUa_DataValue_Initialize(&copy);
    // The check looks at the variant's type: after a failure it must be null, so that no string
    // type is left without its text.
    sweepAllocationFailures([&] { return OpcUa_DataValue_CopyTo(&base, &copy); },
                            [&](OpcUa_StatusCode) { EXPECT_EQ(copy.Value.Datatype, OpcUaType_Null); });
    OpcUa_DataValue_Clear(&copy);
    OpcUa_DataValue_Clear(&base);
}

// Both encodings hold their body as bytes, so the same steps cover them and the Binary member
// serves to fill either.
TEST_F(BuiltInTypesTest, ExtensionObjectsWithBodiesOfBytes)
{
    for (OpcUa_Int32 encoding : {OpcUa_ExtensionObjectEncoding_Binary, OpcUa_ExtensionObjectEncoding_Xml})
    {
        SCOPED_TRACE(encoding);
        OpcUa_ExtensionObject* pSource = nullptr;
        OpcUa_ExtensionObject_Create(&pSource);
        ASSERT_NE(pSource, nullptr);
        pSource->TypeId.NodeId = numericNodeId(324);
        pSource->Encoding = encoding;
        pSource->Body.Binary = byteString("body");
        pSource->BodySize = 4;

        OpcUa_ExtensionObject copy;
        OpcUa_ExtensionObject_Initialize(&copy);
        ASSERT_EQ(OpcUa_ExtensionObject_CopyTo(pSource, &copy), OpcUa_Good);
        EXPECT_EQ(OpcUa_ExtensionObject_Compare(pSource, &copy), 0);
        EXPECT_NE(copy.Body.Binary.Data, pSource->Body.Binary.Data);
        // The cached body size counts as part of the value.
        copy.BodySize = 5;
        EXPECT_NE(OpcUa_ExtensionObject_Compare(pSource, &copy), 0);
        // Puts the size back so that the type id, 325 against 324, is the only difference in the
        // next comparison.
        copy.BodySize = 4;
        copy.TypeId.NodeId.Identifier.Numeric = 325;
        EXPECT_NE(OpcUa_ExtensionObject_Compare(pSource, &copy), 0);

        // The type id and the body are copied separately. When either fails, the target must not
        // keep a type id without a body.
        sweepAllocationFailures([&] { return OpcUa_ExtensionObject_CopyTo(pSource, &copy); },
                                [&](OpcUa_StatusCode) {
                                    EXPECT_EQ(copy.Encoding, OpcUa_ExtensionObjectEncoding_None);
                                    EXPECT_TRUE(OpcUa_ExpandedNodeId_IsNull(&copy.TypeId));
                                });
        EXPECT_EQ(OpcUa_ExtensionObject_Compare(pSource, &copy), 0);
        OpcUa_ExtensionObject_Clear(&copy);
        OpcUa_ExtensionObject_Delete(&pSource);
        EXPECT_EQ(pSource, nullptr);
    }

    OpcUa_ExtensionObject unknown;
    OpcUa_ExtensionObject_Initialize(&unknown);
    // An encoding the stack does not know gives no way to tell what the body holds, so the copy is
    // refused and the comparison, even with equal fields, reports a difference.
    unknown.Encoding = 7;
    OpcUa_ExtensionObject copy;
    OpcUa_ExtensionObject_Initialize(&copy);
    EXPECT_EQ(OpcUa_ExtensionObject_CopyTo(&unknown, &copy), OpcUa_BadInvalidArgument);
    EXPECT_EQ(copy.Encoding, OpcUa_ExtensionObjectEncoding_None);
    OpcUa_ExtensionObject unknownToo = unknown;
    EXPECT_NE(OpcUa_ExtensionObject_Compare(&unknown, &unknownToo), 0);
}

namespace
{
// Releases the characters of the text, but not the block that holds the string record.
void clearText(void* pValue)
{
    OpcUa_String_Clear(static_cast<OpcUa_String*>(pValue));
}
} // namespace

TEST_F(BuiltInTypesTest, DecodedObjectsThatCannotBeEncodedNeitherCopyNorCompareEqual)
{
    // A type without Encode: its objects can be held and released, but a
    // deep copy (which encodes) fails cleanly.
    OpcUa_EncodeableType type = {};
    // The other operations stay null from the initialisation above; the sizes and functions set
    // here are what holding and releasing an object takes.
    type.TypeName = "TextOnly";
    type.TypeId = 77;
    type.AllocationSize = sizeof(OpcUa_String);
    type.Initialize = [](void* pValue) { OpcUa_String_Initialize(static_cast<OpcUa_String*>(pValue)); };
    type.Clear = clearText;

    OpcUa_ExtensionObject source;
    OpcUa_ExtensionObject_Initialize(&source);
    source.Encoding = OpcUa_ExtensionObjectEncoding_EncodeableObject;
    source.Body.EncodeableObject.Type = &type;
    // The object has to be on the heap, because clearing source at the end releases it.
    source.Body.EncodeableObject.Object = onHeap(text("held"));

    OpcUa_ExtensionObject copy;
    OpcUa_ExtensionObject_Initialize(&copy);
    // The target begins with a body of bytes, so the test also shows that a failed copy drops the
    // previous contents and their encoding.
    copy.Encoding = OpcUa_ExtensionObjectEncoding_Binary;
    copy.Body.Binary = byteString("old");
    EXPECT_TRUE(OpcUa_IsBad(OpcUa_ExtensionObject_CopyTo(&source, &copy)));
    EXPECT_EQ(copy.Encoding, OpcUa_ExtensionObjectEncoding_None);
    EXPECT_EQ(copy.Body.EncodeableObject.Object, nullptr);

    // A plain assignment: same points to the very same object, and yet the two do not compare
    // equal. Only a record compared with itself does. As the object has one owner, same must not
    // be cleared.
    OpcUa_ExtensionObject same = source;
    EXPECT_NE(OpcUa_ExtensionObject_Compare(&source, &same), 0);
    EXPECT_EQ(OpcUa_ExtensionObject_Compare(&source, &source), 0);

    // Objects of different types never compare equal.
    OpcUa_EncodeableType otherType = type;
    // Differs from the first type in its id alone.
    otherType.TypeId = 78;
    same.Body.EncodeableObject.Type = &otherType;
    EXPECT_NE(OpcUa_ExtensionObject_Compare(&source, &same), 0);

    // Clearing the ExtensionObject releases the object through its type.
    OpcUa_ExtensionObject_Clear(&source);
    EXPECT_EQ(source.Body.EncodeableObject.Object, nullptr);
}
