/*
 * Pins the binary encoding of each value kind in a table that pairs a builder with the expected
 * bytes in hex. The first test builds a row's value, encodes it and compares the result with the
 * table, then decodes the table's bytes rather than the encoder's output, so a writer error cannot
 * hide a reader error. The second test goes the other way: it decodes input that is legal but
 * unusual, and encodes the value again to show what was understood. Changing an expected string
 * therefore changes the contract for both directions.
 */
#include "codec_fixture.h"

#include "opcua_encodeableobject.h"

// The bytes of each value kind as the writer chooses them, read back to the
// same value: one table, each row written, sized and read.

namespace
{
// One row of the table. The builder receives untyped storage and casts it, so the type it writes
// must be the one that belongs to the row's kind; the compiler cannot check this.
struct WireForm
{
    const char* name;
    OpcUa_CodecKind kind;
    std::function<void(void*)> build;
    const char* bytes;
    bool readsBack = true; // false where the reader cannot tell the value from another
};

// Makes a one-dimensional Int32 variant. The elements are copied into a block from
// OpcUa_Memory_Alloc, because the variant owns its array and outlives the initializer list.
OpcUa_Variant int32Array(std::initializer_list<OpcUa_Int32> values)
{
    OpcUa_Variant variant;
    OpcUa_Variant_Initialize(&variant);
    variant.Datatype = OpcUaType_Int32;
    variant.ArrayType = OpcUa_VariantArrayType_Array;
    variant.Value.Array.Length = OpcUa_Int32(values.size());
    variant.Value.Array.Value.Int32Array =
        static_cast<OpcUa_Int32*>(OpcUa_Memory_Alloc(values.size() * sizeof(OpcUa_Int32)));
    std::copy(values.begin(), values.end(), variant.Value.Array.Value.Int32Array);
    return variant;
}

// Turns the array variant into a matrix without copying the elements again. The element pointer is
// taken out first because the Array and Matrix members share the storage of one union, so writing
// the matrix fields may overwrite it; it is put back last.
OpcUa_Variant int32Matrix(std::initializer_list<OpcUa_Int32> values, std::initializer_list<OpcUa_Int32> dimensions)
{
    OpcUa_Variant variant = int32Array(values);
    OpcUa_Int32* pElements = variant.Value.Array.Value.Int32Array;
    variant.ArrayType = OpcUa_VariantArrayType_Matrix;
    variant.Value.Matrix.NoOfDimensions = OpcUa_Int32(dimensions.size());
    // The added byte keeps the request above zero even for an empty dimension list.
    variant.Value.Matrix.Dimensions =
        static_cast<OpcUa_Int32*>(OpcUa_Memory_Alloc(dimensions.size() * sizeof(OpcUa_Int32) + 1));
    std::copy(dimensions.begin(), dimensions.end(), variant.Value.Matrix.Dimensions);
    variant.Value.Matrix.Value.Int32Array = pElements;
    return variant;
}

OpcUa_DateTime dateTime(OpcUa_UInt32 low, OpcUa_UInt32 high)
{
    OpcUa_DateTime value = {low, high};
    return value;
}

// Numbers go out low byte first, so 0x80AB0000 becomes 00 00 AB 80. Numeric NodeIds take the
// smallest form that fits: 85 in namespace 0 needs two bytes, 300 (0x012C) needs the four-byte
// form, and namespace 300 or identifier 70000 (0x11170) forces the full numeric form, because the
// four-byte form has one byte for the namespace and two for the identifier.
const WireForm kWireForms[] = {
    {"Boolean keeps its byte", OpcUa_CodecKind_Boolean, [](void* p) { *static_cast<OpcUa_Boolean*>(p) = 2; }, "02"},
    {"Int16", OpcUa_CodecKind_Int16, [](void* p) { *static_cast<OpcUa_Int16*>(p) = -2; }, "FE FF"},
    {"StatusCode", OpcUa_CodecKind_StatusCode, [](void* p) { *static_cast<OpcUa_StatusCode*>(p) = 0x80AB0000; },
     "00 00 AB 80"},
    {"DateTime low half first", OpcUa_CodecKind_DateTime,
     [](void* p) { *static_cast<OpcUa_DateTime*>(p) = dateTime(1, 2); }, "01 00 00 00 02 00 00 00"},
    {"String abc", OpcUa_CodecKind_String, [](void* p) { *static_cast<OpcUa_String*>(p) = text("abc"); },
     "03 00 00 00 61 62 63"},
    {"null String", OpcUa_CodecKind_String, [](void* p) { OpcUa_String_Initialize(static_cast<OpcUa_String*>(p)); },
     "FF FF FF FF"},
    {"empty String", OpcUa_CodecKind_String,
     [](void* p) {
         // Initialising alone would give the null string of the row above, written as length -1.
         // Attaching a copy makes it present with length 0, and the two must stay distinct on the
         // wire.
         OpcUa_String_Initialize(static_cast<OpcUa_String*>(p));
         OpcUa_String_AttachCopy(static_cast<OpcUa_String*>(p), "");
     },
     "00 00 00 00"},
    {"XmlElement", OpcUa_CodecKind_XmlElement, [](void* p) { *static_cast<OpcUa_ByteString*>(p) = byteString("<a/>"); },
     "04 00 00 00 3C 61 2F 3E"},
    {"null ByteString", OpcUa_CodecKind_ByteString,
     [](void* p) { OpcUa_ByteString_Initialize(static_cast<OpcUa_ByteString*>(p)); }, "FF FF FF FF"},
    {"NodeId two-byte", OpcUa_CodecKind_NodeId, [](void* p) { *static_cast<OpcUa_NodeId*>(p) = numericNodeId(85); },
     "00 55"},
    {"NodeId four-byte, namespace 2", OpcUa_CodecKind_NodeId,
     [](void* p) { *static_cast<OpcUa_NodeId*>(p) = numericNodeId(85, 2); }, "01 02 55 00"},
    {"NodeId four-byte, identifier 300", OpcUa_CodecKind_NodeId,
     [](void* p) { *static_cast<OpcUa_NodeId*>(p) = numericNodeId(300); }, "01 00 2C 01"},
    {"NodeId numeric, namespace 300", OpcUa_CodecKind_NodeId,
     [](void* p) { *static_cast<OpcUa_NodeId*>(p) = numericNodeId(5, 300); }, "02 2C 01 05 00 00 00"},
    {"NodeId numeric, identifier 70000", OpcUa_CodecKind_NodeId,
     [](void* p) { *static_cast<OpcUa_NodeId*>(p) = numericNodeId(70000); }, "02 00 00 70 11 01 00"},
    {"NodeId string", OpcUa_CodecKind_NodeId, [](void* p) { *static_cast<OpcUa_NodeId*>(p) = stringNodeId("ab", 1); },
     "03 01 00 02 00 00 00 61 62"},
    {"NodeId Guid", OpcUa_CodecKind_NodeId, [](void* p) { *static_cast<OpcUa_NodeId*>(p) = guidNodeId(0xAB, 4); },
     "04 04 00 AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB"},
    {"NodeId opaque", OpcUa_CodecKind_NodeId,
     [](void* p) { *static_cast<OpcUa_NodeId*>(p) = opaqueNodeId("\x01\x02", 1); }, "05 01 00 02 00 00 00 01 02"},
    {"ExpandedNodeId with a URI writes namespace 0, in the form for 0", OpcUa_CodecKind_ExpandedNodeId,
     [](void* p) {
         auto* pValue = static_cast<OpcUa_ExpandedNodeId*>(p);
         OpcUa_ExpandedNodeId_Initialize(pValue);
         // The URI replaces the index, so namespace 5 goes out as 0. The form is chosen after
         // that: identifier 10 in namespace 0 fits the two-byte form, giving 80 0A instead of a
         // four-byte form. Index 5 is lost, hence no comparison after reading.
         pValue->NodeId = numericNodeId(10, 5);
         pValue->NamespaceUri = text("u");
     },
     "80 0A 01 00 00 00 75", false},
    {"ExpandedNodeId with an empty URI", OpcUa_CodecKind_ExpandedNodeId,
     [](void* p) {
         auto* pValue = static_cast<OpcUa_ExpandedNodeId*>(p);
         OpcUa_ExpandedNodeId_Initialize(pValue);
         pValue->NodeId = numericNodeId(10, 5);
         // An empty URI counts as absent here: no 80 flag is set and index 5 is kept, giving 01 05
         // 0A 00. The reader cannot know that a URI was attached, so this row is not compared
         // either.
         OpcUa_String_AttachCopy(&pValue->NamespaceUri, "");
     },
     "01 05 0A 00", false},
    {"ExpandedNodeId with URI and server index", OpcUa_CodecKind_ExpandedNodeId,
     [](void* p) {
         auto* pValue = static_cast<OpcUa_ExpandedNodeId*>(p);
         OpcUa_ExpandedNodeId_Initialize(pValue);
         pValue->NodeId = stringNodeId("s");
         pValue->NamespaceUri = text("u");
         // The first byte combines 80 for the URI, 40 for the server index and 03 for a string
         // identifier. The URI follows the identifier, and the server index comes last.
         pValue->ServerIndex = 3;
     },
     "C3 00 00 01 00 00 00 73 01 00 00 00 75 03 00 00 00"},
    {"empty DiagnosticInfo", OpcUa_CodecKind_DiagnosticInfo,
     [](void* p) { OpcUa_DiagnosticInfo_Initialize(static_cast<OpcUa_DiagnosticInfo*>(p)); }, "00"},
    {"full DiagnosticInfo: Locale before LocalizedText", OpcUa_CodecKind_DiagnosticInfo,
     [](void* p) {
         auto* pValue = static_cast<OpcUa_DiagnosticInfo*>(p);
         OpcUa_DiagnosticInfo_Initialize(pValue);
         pValue->SymbolicId = 1;
         pValue->NamespaceUri = 2;
         pValue->LocalizedText = 3;
         // The four indexes get different values so that a swapped pair shows up: 4 (Locale) is
         // written before 3 (LocalizedText), although the mask 7F only says that all seven fields
         // are present.
         pValue->Locale = 4;
         pValue->AdditionalInfo = text("x");
         pValue->InnerStatusCode = 0x80000000;
         OpcUa_DiagnosticInfo inner;
         OpcUa_DiagnosticInfo_Initialize(&inner);
         inner.SymbolicId = 5;
         // The outer value outlives this lambda, so it must not point at the local struct. On the
         // wire the inner value is nested at the end with its own mask, 01 05 00 00 00.
         pValue->InnerDiagnosticInfo = onHeap(inner);
     },
     "7F 01 00 00 00 02 00 00 00 04 00 00 00 03 00 00 00 01 00 00 00 78 00 00 00 80 01 05 00 00 00"},
    {"LocalizedText with an empty locale", OpcUa_CodecKind_LocalizedText,
     [](void* p) {
         auto* pValue = static_cast<OpcUa_LocalizedText*>(p);
         OpcUa_LocalizedText_Initialize(pValue);
         // Unlike the empty URI above, an empty locale still sets its mask bit and is written with
         // length 0, so the reader can tell it from a null one.
         OpcUa_String_AttachCopy(&pValue->Locale, "");
         pValue->Text = text("a");
     },
     "03 00 00 00 00 01 00 00 00 61"},
    {"empty LocalizedText", OpcUa_CodecKind_LocalizedText,
     [](void* p) { OpcUa_LocalizedText_Initialize(static_cast<OpcUa_LocalizedText*>(p)); }, "00"},
    {"QualifiedName", OpcUa_CodecKind_QualifiedName,
     [](void* p) {
         auto* pValue = static_cast<OpcUa_QualifiedName*>(p);
         pValue->NamespaceIndex = 1;
         pValue->Name = text("ab");
     },
     "01 00 02 00 00 00 61 62"},
    {"DataValue of only an Int32", OpcUa_CodecKind_DataValue,
     [](void* p) {
         auto* pValue = static_cast<OpcUa_DataValue*>(p);
         OpcUa_DataValue_Initialize(pValue);
         // Only the value differs from its default, so the mask is 01 and nothing else follows the
         // variant, which is its type byte 06 and the four bytes of 5.
         pValue->Value.Datatype = OpcUaType_Int32;
         pValue->Value.Value.Int32 = 5;
     },
     "01 06 05 00 00 00"},
    {"full DataValue: source picoseconds before server timestamp", OpcUa_CodecKind_DataValue,
     [](void* p) {
         auto* pValue = static_cast<OpcUa_DataValue*>(p);
         OpcUa_DataValue_Initialize(pValue);
         pValue->Value.Datatype = OpcUaType_Boolean;
         pValue->Value.Value.Boolean = 1;
         pValue->StatusCode = 0x40000000;
         pValue->SourceTimestamp = dateTime(1, 0);
         pValue->ServerTimestamp = dateTime(2, 0);
         // Each picosecond field takes two bytes and directly follows its own timestamp: 1 then 3
         // for the source, 2 then 4 for the server. The mask 3F has all six bits set.
         pValue->SourcePicoseconds = 3;
         pValue->ServerPicoseconds = 4;
     },
     "3F 01 01 00 00 00 40 01 00 00 00 00 00 00 00 03 00 02 00 00 00 00 00 00 00 04 00"},
    {"null Variant", OpcUa_CodecKind_Variant, [](void* p) { OpcUa_Variant_Initialize(static_cast<OpcUa_Variant*>(p)); },
     "00"},
    {"Variant Int32 array", OpcUa_CodecKind_Variant,
     [](void* p) { *static_cast<OpcUa_Variant*>(p) = int32Array({1, 2, 3}); },
     "86 03 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00"},
    {"Variant 2 x 3 matrix", OpcUa_CodecKind_Variant,
     [](void* p) { *static_cast<OpcUa_Variant*>(p) = int32Matrix({1, 2, 3, 4, 5, 6}, {2, 3}); },
     "C6 06 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00 "
     "02 00 00 00 02 00 00 00 03 00 00 00"},
    {"Variant null and empty arrays", OpcUa_CodecKind_Variant,
     [](void* p) {
         auto* pValue = static_cast<OpcUa_Variant*>(p);
         OpcUa_Variant_Initialize(pValue);
         pValue->Datatype = OpcUaType_String;
         pValue->ArrayType = OpcUa_VariantArrayType_Array;
         // A null array is length -1 with no elements after it. The type byte 8C is the array flag
         // 80 plus 12 for String; a matrix adds 40 as well, which is why the Int32 matrix above
         // starts with C6 and ends with its dimensions.
         pValue->Value.Array.Length = -1;
     },
     "8C FF FF FF FF"},
    {"Variant holding a boxed LocalizedText", OpcUa_CodecKind_Variant,
     [](void* p) {
         auto* pValue = static_cast<OpcUa_Variant*>(p);
         OpcUa_Variant_Initialize(pValue);
         pValue->Datatype = OpcUaType_LocalizedText;
         // A variant holds structured built-in types through a pointer, so the value has to live
         // on the heap.
         pValue->Value.LocalizedText = onHeap(localizedText("de", "x"));
     },
     "15 03 02 00 00 00 64 65 01 00 00 00 78"},
    {"ExtensionObject without a body", OpcUa_CodecKind_ExtensionObject,
     [](void* p) {
         auto* pValue = static_cast<OpcUa_ExtensionObject*>(p);
         OpcUa_ExtensionObject_Initialize(pValue);
         // With no body the encoding byte is 00 and no length follows it.
         pValue->TypeId.NodeId = numericNodeId(5);
     },
     "00 05 00"},
    {"ExtensionObject of a known type", OpcUa_CodecKind_ExtensionObject,
     [](void* p) {
         auto* pValue = static_cast<OpcUa_ExtensionObject*>(p);
         void* pObject = nullptr;
         OpcUa_EncodeableObject_CreateExtension(&CodecTest_Range_EncodeableType, pValue, &pObject);
         pValue->TypeId.NodeId = numericNodeId(886);
         // The body is written as its byte length, 0x10 for two doubles, followed by Low and High.
         static_cast<CodecTest_Range*>(pObject)->Low = 1.0;
         static_cast<CodecTest_Range*>(pObject)->High = 2.0;
     },
     "01 00 76 03 01 10 00 00 00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40"},
    {"ExtensionObject of an unknown type keeps its bytes", OpcUa_CodecKind_ExtensionObject,
     [](void* p) {
         auto* pValue = static_cast<OpcUa_ExtensionObject*>(p);
         OpcUa_ExtensionObject_Initialize(pValue);
         pValue->TypeId.NodeId = numericNodeId(5, 1);
         pValue->Encoding = OpcUa_ExtensionObjectEncoding_Binary;
         // The encoding byte is 01, as for the known type above, but with no type to decode into,
         // the body stays a byte string. This lets a value pass through a reader that does not
         // know it.
         pValue->Body.Binary = byteString("\xAA\xBB");
     },
     "01 01 05 00 01 02 00 00 00 AA BB"},
    {"ExtensionObject with an XML body", OpcUa_CodecKind_ExtensionObject,
     [](void* p) {
         auto* pValue = static_cast<OpcUa_ExtensionObject*>(p);
         OpcUa_ExtensionObject_Initialize(pValue);
         pValue->TypeId.NodeId = numericNodeId(885);
         pValue->Encoding = OpcUa_ExtensionObjectEncoding_Xml;
         pValue->Body.Xml = byteString("<a/>");
     },
     "01 00 75 03 02 04 00 00 00 3C 61 2F 3E"},
};
} // namespace

using WireFormTest = CodecTest;

// Uses EXPECT throughout, so one wrong row does not stop the rest; the trace names the row that
// failed.
TEST_F(WireFormTest, EachKindHasItsBytesAndReadsBack)
{
    for (const WireForm& form : kWireForms)
    {
        SCOPED_TRACE(form.name);
        KindValue value(form.kind);
        form.build(value.get());
        // The size pointer comes from the fixture and is handed on, so the same call serves for
        // sizing as well as writing. The second test passes null there and only writes.
        const Bytes bytes = encodeSized([&](OpcUa_Encoder* h, OpcUa_Int32* piSize) {
            return CodecTest_WriteValue(h, form.kind, "Field", value.get(), piSize);
        });
        EXPECT_EQ(hex(bytes), form.bytes);

        KindValue read(form.kind);
        OpcUa_UInt32 uConsumed = 0;
        EXPECT_EQ(statusText(decode(hex(form.bytes),
                                    [&](OpcUa_Decoder* h) {
                                        return CodecTest_ReadValue(h, form.kind, "Field", read.get());
                                    },
                                    &uConsumed)),
                  statusText(OpcUa_Good));
        // Catches a reader that returns the right value but stops short of the end, which would
        // misalign whatever field came next in a real message.
        EXPECT_EQ(uConsumed, hex(form.bytes).size());
        if (form.readsBack)
        {
            EXPECT_EQ(compareValues(form.kind, value.get(), read.get()), 0);
        }
    }
}

// Shows tolerance by the rewritten bytes: C0 05 read as a plain NodeId comes back as 00 05, so the
// two flag bits were dropped. Likewise 46 is Int32 with only the dimensions flag and is read as a
// scalar. The array of Variants comes back unchanged.
TEST_F(WireFormTest, TheReaderAcceptsWhatTheWriterNeverProduces)
{
    struct Accepted
    {
        const char* name;
        OpcUa_CodecKind kind;
        const char* bytes;
        const char* rewritten; // what the writer makes of the value read
    };
    const Accepted cases[] = {
        {"a plain NodeId ignores the expanded flags", OpcUa_CodecKind_NodeId, "C0 05", "00 05"},
        {"a larger form than needed", OpcUa_CodecKind_NodeId, "02 00 00 05 00 00 00", "00 05"},
        {"the dimensions flag without the array flag", OpcUa_CodecKind_Variant, "46 05 00 00 00",
         "06 05 00 00 00"},
        {"an empty ExpandedNodeId URI", OpcUa_CodecKind_ExpandedNodeId, "80 05 00 00 00 00", "00 05"},
        {"DataValue mask bits beyond the six", OpcUa_CodecKind_DataValue, "C0", "00"},
        {"a Good inner status", OpcUa_CodecKind_DiagnosticInfo, "20 00 00 00 00", "00"},
        {"an array of Variants", OpcUa_CodecKind_Variant, "98 01 00 00 00 06 07 00 00 00",
         "98 01 00 00 00 06 07 00 00 00"},
    };
    for (const Accepted& c : cases)
    {
        SCOPED_TRACE(c.name);
        KindValue value(c.kind);
        // A failed read ends the test, since there would be no meaningful value to write again.
        // The field name is null because the binary form carries no names.
        ASSERT_EQ(decode(hex(c.bytes), [&](OpcUa_Decoder* h) { return CodecTest_ReadValue(h, c.kind, nullptr, value.get()); }),
                  OpcUa_Good);
        const Encoded again =
            encode([&](OpcUa_Encoder* h) { return CodecTest_WriteValue(h, c.kind, nullptr, value.get(), nullptr); });
        EXPECT_EQ(hex(again.bytes), c.rewritten);
    }
}
