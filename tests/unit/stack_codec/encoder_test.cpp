/*
 * Checks the binary encoder byte by byte and compares its two modes: with a size pointer a write
 * only reports how many bytes it would take, without one it puts them on the stream. The fixture's
 * encoder is a prototype that refuses to write; Open makes a handle from it that is bound to a
 * stream and a context, and the helpers run the tests' lambdas on such a handle. Tables of edge
 * cases pair a status with the bytes left on the stream, since some errors are found only after a
 * first part is out. The last test opens its own handle to try misuse, full streams and failing
 * allocations.
 */
#include "codec_fixture.h"

#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"

// What the encoder writes where the writer has a choice, what it refuses,
// and what its size mode says.

namespace
{
OpcUa_Variant int32ArrayVariant(OpcUa_Int32 count, OpcUa_Int32 first = 0)
{
    OpcUa_Variant variant;
    OpcUa_Variant_Initialize(&variant);
    variant.Datatype = OpcUaType_Int32;
    variant.ArrayType = OpcUa_VariantArrayType_Array;
    variant.Value.Array.Length = count;
    // At least one element is allocated, so a count of 0 still comes with a real pointer. The
    // elements count up from first: a count of 3 from 5 gives 5, 6, 7. The caller clears the
    // Variant.
    variant.Value.Array.Value.Int32Array =
        static_cast<OpcUa_Int32*>(OpcUa_Memory_Alloc(sizeof(OpcUa_Int32) * size_t(count > 0 ? count : 1)));
    for (OpcUa_Int32 i = 0; i < count; ++i)
        variant.Value.Array.Value.Int32Array[i] = first + i;
    return variant;
}

// A Range in an ExtensionObject of encoding 3 without a TypeId.
CodecTest_Range* rangeExtension(OpcUa_ExtensionObject* pExtension, double low, double high)
{
    void* pObject = nullptr;
    // EXPECT is used because ASSERT works only in functions returning void. The object belongs to
    // the extension, so the returned pointer is good until the extension is cleared.
    EXPECT_EQ(OpcUa_EncodeableObject_CreateExtension(&CodecTest_Range_EncodeableType, pExtension, &pObject),
              OpcUa_Good);
    auto* pRange = static_cast<CodecTest_Range*>(pObject);
    pRange->Low = low;
    pRange->High = high;
    return pRange;
}
} // namespace

using EncoderTest = CodecTest;

TEST_F(EncoderTest, SizeModeWritesNothingAndPrototypesWriteNothingAtAll)
{
    OpcUa_Int32 value = 5;
    OpcUa_Int32 iSize = 0;
    // The size pointer alone selects the mode: an Int32 is reported as 4 bytes.
    EXPECT_EQ(sizeOf([&](OpcUa_Encoder* h, OpcUa_Int32* piSize) { return h->WriteInt32(h, "V", &value, piSize); }), 4);

    // Every write of the prototype, in both modes.
    for (int kind = 0; kind < OpcUa_CodecKind_Count; ++kind)
    {
        KindValue sample{OpcUa_CodecKind(kind)};
        // The sample is a proper empty value, so the refusal comes from the state of the prototype
        // and not from the argument.
        CodecTest_ClearValue(OpcUa_CodecKind(kind), sample.get());
        EXPECT_EQ(CodecTest_WriteValue(m_pEncoder, OpcUa_CodecKind(kind), nullptr, sample.get(), nullptr),
                  OpcUa_BadInvalidState)
            << kind;
        iSize = 0;
        EXPECT_EQ(CodecTest_WriteValue(m_pEncoder, OpcUa_CodecKind(kind), nullptr, sample.get(), &iSize),
                  OpcUa_BadInvalidState)
            << kind;
        // A size call that fails answers -1, which replaces the 0 set before it and cannot be
        // taken for a size.
        EXPECT_EQ(iSize, -1);
        EXPECT_EQ(CodecTest_WriteArray(m_pEncoder, OpcUa_CodecKind(kind), nullptr, nullptr, 0, nullptr),
                  OpcUa_BadInvalidState)
            << kind;
    }
    CodecTest_Range range = {1, 2};
    EXPECT_EQ(m_pEncoder->WriteEncodeable(m_pEncoder, nullptr, &range, &CodecTest_Range_EncodeableType, nullptr),
              OpcUa_BadInvalidState);
    EXPECT_EQ(m_pEncoder->WriteMessage(m_pEncoder, &range, &CodecTest_Range_EncodeableType), OpcUa_BadInvalidState);
}

TEST_F(EncoderTest, EdgeCasesOfArraysAndVariants)
{
    struct Edge
    {
        const char* name;
        std::function<OpcUa_StatusCode(OpcUa_Encoder*)> write;
        OpcUa_StatusCode status;
        const char* bytes; // what the stream holds afterwards
    };
    OpcUa_Int32 values[3] = {1, 2, 3};
    CodecTest_Range ranges[2] = {{1, 2}, {3, 4}};
    OpcUa_Int32 enums[2] = {7, 8};
    OpcUa_Variant arrayOfNull;
    OpcUa_Variant_Initialize(&arrayOfNull);
    // The type stays 0, so only the array flag 0x80 makes up the encoding byte. That byte is
    // already on the stream when the error is found.
    arrayOfNull.ArrayType = OpcUa_VariantArrayType_Array;
    OpcUa_Variant scalarVariant;
    OpcUa_Variant_Initialize(&scalarVariant);
    scalarVariant.Datatype = OpcUaType_Variant;
    OpcUa_Variant nullBox;
    OpcUa_Variant_Initialize(&nullBox);
    // A NodeId is held by pointer, and this pointer is null. The type byte 17, hex 11, goes out
    // before that is noticed.
    nullBox.Datatype = OpcUaType_NodeId;
    OpcUa_Variant noDimensions;
    OpcUa_Variant_Initialize(&noDimensions);
    noDimensions.Datatype = OpcUaType_Int32;
    noDimensions.ArrayType = OpcUa_VariantArrayType_Matrix;
    // Two negative dimensions multiply to 6, which looks like a valid element count while the
    // array holds 3 values. Each dimension has to be checked by itself, and that happens before
    // the encoding byte is written.
    OpcUa_Int32 negative[2] = {-2, -3};
    // The Variants in this test borrow stack arrays or hold nothing, so they are not cleared.
    OpcUa_Variant negativeDimensions = noDimensions;
    negativeDimensions.Value.Matrix.NoOfDimensions = 2;
    negativeDimensions.Value.Matrix.Dimensions = negative;
    negativeDimensions.Value.Matrix.Value.Int32Array = values;
    const auto writeVariant = [](OpcUa_Variant* pVariant) {
        // The lambda keeps the pointer, not the Variant, so the Variants must live until the loop
        // over the cases has run.
        return [pVariant](OpcUa_Encoder* h) { return h->WriteVariant(h, nullptr, pVariant, nullptr); };
    };

    const Edge cases[] = {
        {"count -1 with elements", [&](OpcUa_Encoder* h) { return h->WriteInt32Array(h, nullptr, values, -1, nullptr); },
         OpcUa_Good, "FF FF FF FF"},
        {"count 0 without elements", [&](OpcUa_Encoder* h) { return h->WriteStringArray(h, nullptr, nullptr, 0, nullptr); },
         OpcUa_Good, "00 00 00 00"},
        {"a positive count without elements",
         [&](OpcUa_Encoder* h) { return h->WriteInt32Array(h, nullptr, nullptr, 2, nullptr); },
         OpcUa_BadInvalidArgument, ""},
        {"encodeables without elements",
         [&](OpcUa_Encoder* h) {
             // Without elements an encodeable array is written as a null array, whatever its
             // count. Int32 arrays differ: a positive count without elements is an invalid
             // argument there.
             return h->WriteEncodeableArray(h, nullptr, nullptr, 5, &CodecTest_Range_EncodeableType, nullptr);
         },
         OpcUa_Good, "FF FF FF FF"},
        {"encodeables", [&](OpcUa_Encoder* h) {
             // The count decides, not the array: only the first of the two ranges is written, as
             // 1.0 and 2.0 behind a count of 1.
             return h->WriteEncodeableArray(h, nullptr, ranges, 1, &CodecTest_Range_EncodeableType, nullptr);
         },
         OpcUa_Good, "01 00 00 00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40"},
        {"enumerated values",
         [&](OpcUa_Encoder* h) { return h->WriteEnumeratedArray(h, nullptr, enums, 2, CodecTest_EnumeratedType, nullptr); },
         OpcUa_Good, "02 00 00 00 07 00 00 00 08 00 00 00"},
        {"enumerated without elements",
         [&](OpcUa_Encoder* h) { return h->WriteEnumeratedArray(h, nullptr, nullptr, 2, CodecTest_EnumeratedType, nullptr); },
         OpcUa_Good, "FF FF FF FF"},
        {"array of type 0", writeVariant(&arrayOfNull), OpcUa_BadEncodingError, "80"},
        {"a Variant in a Variant", writeVariant(&scalarVariant), OpcUa_BadEncodingError, "18"},
        {"a boxed scalar without its box", writeVariant(&nullBox), OpcUa_BadInvalidArgument, "11"},
        {"a matrix without dimensions", writeVariant(&noDimensions), OpcUa_Good, "C6 00 00 00 00 00 00 00 00"},
        {"a matrix with negative dimensions", writeVariant(&negativeDimensions), OpcUa_BadInvalidArgument, ""},
    };
    for (const Edge& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Encoded written = encode(c.write);
        // Status and bytes are checked together, because a refused write may still have left its
        // first byte on the stream.
        EXPECT_EQ(statusText(written.status), statusText(c.status));
        EXPECT_EQ(hex(written.bytes), c.bytes);
    }

    // The length limit is checked once the count is out.
    m_context.MaxArrayLength = 65536;
    // 70000 is hex 11170, so the count reads 70 11 01 00, and nothing follows it because 70000
    // exceeds 65536. The same array in size mode gives 1 type byte, 4 for the count and 280000 for
    // the elements.
    OpcUa_Variant big = int32ArrayVariant(70000);
    const Encoded limited = encode([&](OpcUa_Encoder* h) {
        return h->WriteInt32Array(h, nullptr, big.Value.Array.Value.Int32Array, 70000, nullptr);
    });
    EXPECT_EQ(limited.status, OpcUa_BadEncodingError);
    EXPECT_EQ(hex(limited.bytes), "70 11 01 00");
    // Encodeable arrays know no limit; size mode checks none.
    EXPECT_EQ(sizeOf([&](OpcUa_Encoder* h, OpcUa_Int32* piSize) { return h->WriteVariant(h, nullptr, &big, piSize); }),
              1 + 4 + 4 * 70000);
    OpcUa_Variant_Clear(&big);

    // Sizes of arrays whatever their elements hold.
    EXPECT_EQ(sizeOf([&](OpcUa_Encoder* h, OpcUa_Int32* piSize) { return h->WriteInt32Array(h, nullptr, values, -1, piSize); }),
              4);
    // A null array counts as its 4-byte length alone. Size mode accepts the count of 3 without
    // elements that a write refuses, so a size that was worked out is no promise that the write
    // will succeed.
    EXPECT_EQ(sizeOf([&](OpcUa_Encoder* h, OpcUa_Int32* piSize) {
                  return h->WriteInt32Array(h, nullptr, nullptr, 3, piSize);
              }),
              4);
}

TEST_F(EncoderTest, SizesAreAddedUpInSixtyFourBits)
{
    // Two strings claiming 1.5 GB each: the size cannot be told as an Int32.
    static char text[] = "x";
    OpcUa_String strings[2];
    for (auto& s : strings)
    {
        OpcUa_String_Initialize(&s);
        // The text is borrowed static memory that nobody frees. The claimed length far exceeds it,
        // so these strings may only be sized: a real write would read past the end of the text.
        s.uFlags = 0;
        s.strContent = text;
        s.iLength = 1500000000;
    }
    OpcUa_Int32 iSize = 0;
    // The sum is 4 + 2 * (4 + 1500000000) = 3000000012, above the Int32 maximum of 2147483647.
    // Added up in 32 bits it would wrap to a negative number instead of being refused. One string
    // alone gives 1500000008 and still fits.
    const Encoded sized = encode([&](OpcUa_Encoder* h) { return h->WriteStringArray(h, nullptr, strings, 2, &iSize); });
    EXPECT_EQ(sized.status, OpcUa_BadEncodingLimitsExceeded);
    EXPECT_EQ(iSize, -1);
    EXPECT_EQ(sizeOf([&](OpcUa_Encoder* h, OpcUa_Int32* piSize) { return h->WriteStringArray(h, nullptr, strings, 1, piSize); }),
              4 + 4 + 1500000000);
}

TEST_F(EncoderTest, ExtensionObjectsCarryTheLengthOfTheirBodyAsItIsNow)
{
    OpcUa_ExtensionObject extension;
    CodecTest_Range* pRange = rangeExtension(&extension, 1.0, 2.0);
    const Bytes range = encodeSized([&](OpcUa_Encoder* h, OpcUa_Int32* piSize) {
        return h->WriteExtensionObject(h, nullptr, &extension, piSize);
    });
    // No TypeId of its own: the type's binary encoding id.
    EXPECT_EQ(hex(range), "01 00 76 03 01 10 00 00 00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40");
    // The write stores the body length it found in the extension: two doubles, 16 bytes.
    EXPECT_EQ(extension.BodySize, 16);
    OpcUa_ExtensionObject_Clear(&extension);
    (void)pRange;

    // An object that changes size after it was encoded once, and a stale
    // BodySize: the length written is the body's.
    void* pObject = nullptr;
    ASSERT_EQ(OpcUa_EncodeableObject_CreateExtension(&CodecTest_Argument_EncodeableType, &extension, &pObject),
              OpcUa_Good);
    auto* pArgument = static_cast<CodecTest_Argument*>(pObject);
    // The extension is captured by reference, so each call encodes its state at that moment, and
    // BodySize afterwards tells the length of that body.
    const auto written = [&] {
        return encodeSized([&](OpcUa_Encoder* h, OpcUa_Int32* piSize) {
            return h->WriteExtensionObject(h, nullptr, &extension, piSize);
        });
    };
    const Bytes before = written();
    const OpcUa_Int32 emptyLength = extension.BodySize;
    // A null Name takes 4 bytes, the null NodeId 2, ValueRank 4, the null array 4 and the last
    // field 1, together 15.
    EXPECT_EQ(emptyLength, 4 + 2 + 4 + 4 + 1);
    // Name was null until now, so the assignment loses no memory. The new text has 13 characters
    // and adds just these, as the length prefix was there before.
    pArgument->Name = text("a longer name");
    const Bytes after = written();
    EXPECT_EQ(extension.BodySize, emptyLength + 13);
    EXPECT_EQ(after.size(), before.size() + 13);
    // The body length follows the 4 bytes of the TypeId and the encoding byte, so its lowest byte
    // is at index 5: 15 + 13 = 28.
    EXPECT_EQ(after[5], OpcUa_Byte(emptyLength + 13));
    // With the length checks off as well, a wrong BodySize of 3 must not find its way into the
    // output. The bytes have to equal those written before.
    extension.BodySize = 3;
    m_context.AlwaysCheckLengths = OpcUa_False;
    EXPECT_EQ(written(), after);

    // What is written reads back to the same object.
    OpcUa_ExtensionObject read;
    ASSERT_EQ(decode(after, [&](OpcUa_Decoder* h) { return h->ReadExtensionObject(h, nullptr, &read); }), OpcUa_Good);
    EXPECT_EQ(str(static_cast<CodecTest_Argument*>(read.Body.EncodeableObject.Object)->Name), "a longer name");
    OpcUa_ExtensionObject_Clear(&read);
    OpcUa_ExtensionObject_Clear(&extension);
}

TEST_F(EncoderTest, ExtensionObjectEdgeCases)
{
    struct Edge
    {
        const char* name;
        std::function<void(OpcUa_ExtensionObject*)> build;
        OpcUa_StatusCode status;
        const char* bytes;
        OpcUa_Int32 bodySize;
    };
    const Edge cases[] = {
        {"binary encoding with a null body",
         [](OpcUa_ExtensionObject* p) {
             p->TypeId.NodeId = numericNodeId(7);
             p->Encoding = OpcUa_ExtensionObjectEncoding_Binary;
             // A length of -1 marks a null body. It is written as FF FF FF FF, while BodySize
             // becomes 0.
             p->Body.Binary.Length = -1;
         },
         OpcUa_Good, "00 07 01 FF FF FF FF", 0},
        {"a TypeId of its own wins over the type's",
         [](OpcUa_ExtensionObject* p) {
             rangeExtension(p, 0, 0);
             // 884 is hex 374, hence 74 03 in place of the type's own 76 03. The body is still
             // encoded by the type.
             p->TypeId.NodeId = numericNodeId(884);
         },
         OpcUa_Good, "01 00 74 03 01 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 16},
        {"a TypeId with a known namespace URI",
         [](OpcUa_ExtensionObject* p) {
             // The URI wins over the index 9: it is looked up, found at 1 and written as that
             // index. ServerIndex 4 leaves no trace in the bytes.
             p->TypeId.NodeId = numericNodeId(7, 9);
             p->TypeId.NamespaceUri = text("urn:kelvo:codec");
             p->TypeId.ServerIndex = 4;
         },
         OpcUa_Good, "01 01 07 00 00", 0},
        {"a TypeId with an unknown namespace URI",
         [](OpcUa_ExtensionObject* p) {
             p->TypeId.NodeId = numericNodeId(7);
             p->TypeId.NamespaceUri = text("urn:nowhere");
         },
         OpcUa_BadNotFound, "", 0},
        {"a decoded object without its type",
         [](OpcUa_ExtensionObject* p) { p->Encoding = OpcUa_ExtensionObjectEncoding_EncodeableObject; },
         OpcUa_BadInvalidArgument, "", 0},
        {"an encoding no body form exists for",
         [](OpcUa_ExtensionObject* p) { p->Encoding = 7; }, OpcUa_BadEncodingError, "", 0},
    };
    for (const Edge& c : cases)
    {
        SCOPED_TRACE(c.name);
        OpcUa_ExtensionObject value;
        OpcUa_ExtensionObject_Initialize(&value);
        c.build(&value);
        // A value that no case expects, so that a BodySize of 0 or 16 afterwards shows that the
        // encoder set it.
        value.BodySize = 99;
        OpcUa_Int32 iSize = 0;
        // Both modes run on the same value and must agree in status. Where they succeed, the size
        // must also equal the number of bytes written.
        const Encoded sized = encode([&](OpcUa_Encoder* h) { return h->WriteExtensionObject(h, nullptr, &value, &iSize); });
        const Encoded written = encode([&](OpcUa_Encoder* h) { return h->WriteExtensionObject(h, nullptr, &value, nullptr); });
        EXPECT_EQ(statusText(sized.status), statusText(c.status));
        EXPECT_EQ(statusText(written.status), statusText(c.status));
        EXPECT_EQ(hex(written.bytes), c.bytes);
        if (OpcUa_IsGood(c.status))
        {
            EXPECT_EQ(iSize, OpcUa_Int32(written.bytes.size()));
            EXPECT_EQ(value.BodySize, c.bodySize);
        }
        else
        {
            EXPECT_EQ(iSize, -1);
        }
        // Neither an encoding of 7 nor an object without a type tells Clear how to release a body,
        // so such values become empty first. The Range case keeps its encoding, so that its object
        // is released.
        if (value.Encoding == 7 || value.Body.EncodeableObject.Type == nullptr)
            value.Encoding = OpcUa_ExtensionObjectEncoding_None;
        OpcUa_ExtensionObject_Clear(&value);
    }

    // A type of another namespace is named by that namespace's index.
    OpcUa_EncodeableType vendor = CodecTest_Range_EncodeableType;
    vendor.BinaryEncodingTypeId = 5001;
    vendor.NamespaceUri = kUri;
    OpcUa_ExtensionObject value;
    CodecTest_Range range = {0, 0};
    OpcUa_ExtensionObject_Initialize(&value);
    value.Encoding = OpcUa_ExtensionObjectEncoding_EncodeableObject;
    value.Body.EncodeableObject.Type = &vendor;
    // The object is on the stack and only borrowed, so this value is never cleared.
    value.Body.EncodeableObject.Object = &range;
    const Encoded vendorBytes = encode([&](OpcUa_Encoder* h) { return h->WriteExtensionObject(h, nullptr, &value, nullptr); });
    // Four-byte form, namespace index 1, then 5001 as hex 1389 with the low byte first, then the
    // encoding byte of a binary body.
    EXPECT_EQ(hex(Bytes(vendorBytes.bytes.begin(), vendorBytes.bytes.begin() + 5)), "01 01 89 13 01");
    // The value points to vendor, so the next encode sees the new URI and fails to find it in the
    // namespace table.
    vendor.NamespaceUri = "urn:nowhere";
    EXPECT_EQ(encode([&](OpcUa_Encoder* h) { return h->WriteExtensionObject(h, nullptr, &value, nullptr); }).status,
              OpcUa_BadNotFound);
}

TEST_F(EncoderTest, MessagesBeginWithTheirTypesBinaryEncodingId)
{
    CodecTest_ReadRequest request;
    CodecTest_ReadRequest_EncodeableType.Initialize(&request);
    request.MaxAge = 0.5;
    const Encoded written =
        encode([&](OpcUa_Encoder* h) { return h->WriteMessage(h, &request, &CodecTest_ReadRequest_EncodeableType); });
    ASSERT_EQ(written.status, OpcUa_Good);
    // 631 is hex 277, written as a four-byte NodeId in namespace 0. The size compared below
    // includes these 4 bytes.
    EXPECT_EQ(hex(Bytes(written.bytes.begin(), written.bytes.begin() + 4)), "01 00 77 02");
    // Its size, worked out before anything is written, is what is written.
    EXPECT_EQ(static_cast<std::size_t>(sizeOf([&](OpcUa_Encoder* h, OpcUa_Int32* piSize) {
                  return OpcUa_BinaryEncoder_GetMessageSize(h, &request, &CodecTest_ReadRequest_EncodeableType, piSize);
              })),
              written.bytes.size());
    // An initialised request: its NodesToRead a null array, its enumeration 0.
    EXPECT_EQ(hex(Bytes(written.bytes.end() - 8, written.bytes.end())), "00 00 00 00 FF FF FF FF");

    OpcUa_EncodeableType* pType = nullptr;
    void* pMessage = nullptr;
    // The decoder finds the type by the id in front and returns it with a new object. The caller
    // needs that type to delete the object.
    ASSERT_EQ(decode(written.bytes, [&](OpcUa_Decoder* h) { return h->ReadMessage(h, &pType, &pMessage); }), OpcUa_Good);
    EXPECT_EQ(pType->BinaryEncodingTypeId, 631u);
    EXPECT_EQ(static_cast<CodecTest_ReadRequest*>(pMessage)->MaxAge, 0.5);
    OpcUa_EncodeableObject_Delete(pType, &pMessage);

    // Unlike an ExtensionObject, a message cannot have a type outside namespace 0, even if its URI
    // is known. The refusal comes before the first byte.
    OpcUa_EncodeableType vendor = CodecTest_ReadRequest_EncodeableType;
    vendor.NamespaceUri = kUri;
    const Encoded refused = encode([&](OpcUa_Encoder* h) { return h->WriteMessage(h, &request, &vendor); });
    EXPECT_EQ(refused.status, OpcUa_BadNotSupported);
    EXPECT_TRUE(refused.bytes.empty());
    OpcUa_Int32 refusedSize = 0;
    EXPECT_EQ(encode([&](OpcUa_Encoder* h) {
                  return OpcUa_BinaryEncoder_GetMessageSize(h, &request, &vendor, &refusedSize);
              }).status,
              OpcUa_BadNotSupported);
    EXPECT_EQ(refusedSize, -1);
    // The missing message is reported rather than the unsupported type: arguments are checked
    // first.
    EXPECT_EQ(encode([&](OpcUa_Encoder* h) { return h->WriteMessage(h, nullptr, &vendor); }).status,
              OpcUa_BadInvalidArgument);
    CodecTest_ReadRequest_EncodeableType.Clear(&request);
}

TEST_F(EncoderTest, TheExportedSizesAgreeWithTheWrites)
{
    const Encoded checked = encode([&](OpcUa_Encoder* h) {
        OpcUa_Int32 iSize = 0;
        // NodeId forms: two-byte, four-byte, numeric, string, Guid, opaque, none.
        OpcUa_NodeId ids[] = {numericNodeId(1), numericNodeId(300), numericNodeId(70000), stringNodeId("abc"),
                              guidNodeId(1), opaqueNodeId("xy")};
        // Ids up to 255 fit the two-byte form and ids up to 65535 the four-byte form, so 70000
        // needs 1 + 2 + 4. The others have the same 3 bytes in front, then a 4-byte length with
        // the text or bytes, or the 16 bytes of a Guid.
        const OpcUa_Int32 sizes[] = {2, 4, 7, 3 + 4 + 3, 19, 3 + 4 + 2};
        for (size_t i = 0; i < 6; ++i)
        {
            EXPECT_EQ(OpcUa_BinaryEncoder_NodeIdGetSize(h, &ids[i], OpcUa_NodeId_GetEncodingByte(&ids[i]), &iSize),
                      OpcUa_Good);
            EXPECT_EQ(iSize, sizes[i]) << i;
            OpcUa_Int32 iWritten = 0;
            EXPECT_EQ(h->WriteNodeId(h, nullptr, &ids[i], &iWritten), OpcUa_Good);
            EXPECT_EQ(iWritten, sizes[i]);
            OpcUa_NodeId_Clear(&ids[i]);
        }
        // The given encoding byte decides, not the NodeId, which the loop has already cleared. 6
        // names no NodeId form, so only the encoding byte itself counts.
        EXPECT_EQ(OpcUa_BinaryEncoder_NodeIdGetSize(h, &ids[0], 6, &iSize), OpcUa_Good);
        EXPECT_EQ(iSize, 1);

        OpcUa_DiagnosticInfo info;
        OpcUa_DiagnosticInfo_Initialize(&info);
        info.Locale = 3;
        EXPECT_EQ(OpcUa_DiagnosticInfo_GetEncodingByte(&info), 0x08);
        EXPECT_EQ(OpcUa_BinaryEncoder_DiagnosticInfoGetSize(h, &info, 0x08, &iSize), OpcUa_Good);
        // One mask byte and the 4-byte Locale. A null pointer gives 0 below, even with a mask that
        // asks for fields.
        EXPECT_EQ(iSize, 5);
        EXPECT_EQ(OpcUa_BinaryEncoder_DiagnosticInfoGetSize(h, nullptr, 0x7F, &iSize), OpcUa_Good);
        EXPECT_EQ(iSize, 0);

        OpcUa_LocalizedText textValue = localizedText("en", "hello");
        EXPECT_EQ(OpcUa_LocalizedText_GetEncodingByte(&textValue), 0x03);
        // The mask passed in has only the text bit, so the locale is left out although it is set:
        // 10 bytes, where mask 0x03 would give 16.
        EXPECT_EQ(OpcUa_BinaryEncoder_LocalizedTextGetSize(h, &textValue, 0x02, &iSize), OpcUa_Good);
        EXPECT_EQ(iSize, 1 + 4 + 5);
        OpcUa_LocalizedText_Clear(&textValue);

        OpcUa_DataValue dataValue;
        OpcUa_DataValue_Initialize(&dataValue);
        dataValue.ServerPicoseconds = 1;
        dataValue.SourceTimestamp.dwHighDateTime = 1;
        // 0x04 stands for the source timestamp and 0x20 for the server picoseconds. The
        // picoseconds are flagged even though the server timestamp is unset.
        EXPECT_EQ(OpcUa_DataValue_GetEncodingByte(&dataValue), 0x24);
        EXPECT_EQ(OpcUa_BinaryEncoder_DataValueGetSize(h, &dataValue, 0x24, &iSize), OpcUa_Good);
        EXPECT_EQ(iSize, 1 + 8 + 2);

        OpcUa_ExtensionObject extension;
        rangeExtension(&extension, 1, 2);
        const OpcUa_NodeId typeId = numericNodeId(886);
        EXPECT_EQ(OpcUa_BinaryEncoder_ExtensionObjectGetSize(h, &extension, &typeId, &iSize), OpcUa_Good);
        // TypeId, encoding byte, length and body add up to 25, the number of bytes an actual write
        // of such a Range produces.
        EXPECT_EQ(iSize, 4 + 1 + 4 + 16);
        EXPECT_EQ(extension.BodySize, 16);
        OpcUa_ExtensionObject_Clear(&extension);

        EXPECT_EQ(OpcUa_NodeId_GetEncodingByte(nullptr), 0);
        EXPECT_EQ(OpcUa_DataValue_GetEncodingByte(nullptr), 0);
        EXPECT_EQ(OpcUa_LocalizedText_GetEncodingByte(nullptr), 0);
        EXPECT_EQ(OpcUa_DiagnosticInfo_GetEncodingByte(nullptr), 0);
        EXPECT_EQ(OpcUa_BinaryEncoder_LocalizedTextGetSize(h, nullptr, 0, &iSize), OpcUa_BadInvalidArgument);
        EXPECT_EQ(iSize, -1);
        return OpcUa_Good;
    });
    // The size functions and the size mode must leave the stream untouched.
    EXPECT_TRUE(checked.bytes.empty());
    OpcUa_Int32 iSize = 0;
    // The same null pointer gave a good 0 on an open handle. On the prototype the state is refused
    // and the size becomes -1.
    EXPECT_EQ(OpcUa_BinaryEncoder_DiagnosticInfoGetSize(m_pEncoder, nullptr, 0, &iSize), OpcUa_BadInvalidState);
    EXPECT_EQ(iSize, -1);
}

TEST_F(EncoderTest, HandlesRefuseWhatTheyCannotDo)
{
    OpcUa_OutputStream* pStream = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(4, 4, &pStream), OpcUa_Good);
    OpcUa_Encoder* hEncoder = nullptr;
    ASSERT_EQ(m_pEncoder->Open(m_pEncoder, pStream, &m_context, &hEncoder), OpcUa_Good);
    // Starts as a valid pointer, so that the null afterwards shows that the refused Open has reset
    // its output.
    OpcUa_Encoder* hAgain = hEncoder;
    EXPECT_EQ(hEncoder->Open(hEncoder, pStream, &m_context, &hAgain), OpcUa_BadInvalidState);
    EXPECT_EQ(hAgain, nullptr);
    EXPECT_EQ(hEncoder->PushNamespace(hEncoder, nullptr), OpcUa_Good);
    EXPECT_EQ(hEncoder->PopNamespace(hEncoder), OpcUa_Good);

    OpcUa_Int32 value = 1;
    // These refusals must not write anything: the stream has room for just the one Int32 that is
    // written further down.
    EXPECT_EQ(hEncoder->WriteInt32(hEncoder, nullptr, nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(hEncoder->WriteEncodeable(hEncoder, nullptr, &value, nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(hEncoder->WriteEnumerated(hEncoder, nullptr, &value, nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(hEncoder->WriteEncodeableArray(hEncoder, nullptr, nullptr, 0, nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_BinaryEncoder_WriteInt32(nullptr, nullptr, &value, nullptr), OpcUa_BadInvalidArgument);

    // A failing stream write comes back unchanged: the stream holds 4 bytes.
    EXPECT_EQ(hEncoder->WriteInt32(hEncoder, nullptr, &value, nullptr), OpcUa_Good);
    const OpcUa_StatusCode full = hEncoder->WriteInt32(hEncoder, nullptr, &value, nullptr);
    EXPECT_TRUE(OpcUa_IsBad(full));
    OpcUa_Variant variant = int32ArrayVariant(2);
    // The Variant fails at its first byte and passes on the same code. It is compared with the
    // code caught above, so the test does not depend on which one the stream uses.
    EXPECT_EQ(hEncoder->WriteVariant(hEncoder, nullptr, &variant, nullptr), full);
    OpcUa_Variant_Clear(&variant);

    // QualifiedNames go through the handle's own UInt16 slot; a slot that
    // holds another operation is refused.
    OpcUa_QualifiedName name;
    OpcUa_QualifiedName_Initialize(&name);
    // The slots are changed in this handle only and not put back, so these checks come after its
    // last regular writes.
    hEncoder->WriteUInt16 = nullptr;
    EXPECT_EQ(hEncoder->WriteQualifiedName(hEncoder, nullptr, &name, nullptr), OpcUa_BadInvalidArgument);
    hEncoder->WriteInt32 = reinterpret_cast<OpcUa_Encoder_PfnWriteInt32*>(hEncoder->WriteUInt32);
    // Called directly, because a call through the changed slot would run the UInt32 write and
    // never reach this check.
    EXPECT_EQ(OpcUa_BinaryEncoder_WriteInt32(hEncoder, nullptr, &value, nullptr), OpcUa_BadInvalidArgument);

    // A second pointer to the prototype is passed, so that m_pEncoder keeps its value for the rest
    // of the test and for the fixture.
    OpcUa_Encoder* pPrototype = m_pEncoder;
    EXPECT_EQ(OpcUa_BinaryEncoder_Close(m_pEncoder, &pPrototype), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_BinaryEncoder_Close(m_pEncoder, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_BinaryEncoder_Close(m_pEncoder, &hEncoder), OpcUa_Good);
    EXPECT_EQ(hEncoder, nullptr);
    EXPECT_EQ(OpcUa_BinaryEncoder_Create(nullptr), OpcUa_BadInvalidArgument);
    // hEncoder is already null here, so these calls get nothing to close or delete. They give no
    // status to check; they only have to return.
    OpcUa_Encoder_Close(nullptr, &hEncoder);
    OpcUa_Encoder_Delete(nullptr);

    OpcUa_Encoder* pEncoder = nullptr;
    // The sweep ends with a successful Create, and that encoder serves the next sweep.
    sweepAllocationFailures([&] { return OpcUa_BinaryEncoder_Create(&pEncoder); });
    sweepAllocationFailures([&] {
        // The status is kept before Close, which runs after failed attempts too. This way no
        // attempt leaves a handle open for the next one.
        const OpcUa_StatusCode status = OpcUa_BinaryEncoder_Open(pEncoder, pStream, &m_context, &hEncoder);
        OpcUa_Encoder_Close(pEncoder, &hEncoder);
        return status;
    });
    OpcUa_Encoder_Delete(&pEncoder);
    EXPECT_EQ(pEncoder, nullptr);
    // Goes last, because the handles above were opened on this stream.
    OpcUa_Stream_Delete(&pStream);
}
