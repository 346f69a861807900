/*
 * Feeds hand-written OPC UA binary bytes to the decoder and checks the status, the bytes consumed,
 * the values produced and the state of the outputs after a refusal. Bytes usually go through the
 * fixture's decode, which passes an open handle to a callback; the tests of handle reuse and of
 * the open and close calls open a handle themselves. Limits, namespace table and known types sit
 * in m_context, which tests change between decodes, so the order of steps inside a test matters.
 * Outputs are often filled with junk first, so that a refusal that leaves them untouched shows up.
 * Values read with success own memory and are cleared before the same variable is read into again.
 */
#include "codec_fixture.h"

#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"

// What the decoder refuses, what it accepts, and what it leaves behind.

namespace
{
// The left operand is taken by value, so it can be extended and returned without changing the
// caller's bytes. Messages are built as chains of such sums: type id, length, body.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Zero times gives no bytes, which the nesting test relies on when it counts levels as containers
// plus one innermost value.
Bytes repeat(const Bytes& bytes, int times)
{
    Bytes result;
    for (int i = 0; i < times; ++i)
        result = result + bytes;
    return result;
}

// Copies the value as it lies in memory, so the result matches the wire's little-endian order on a
// little-endian host. Negative values come out in two's complement: -1 gives FF FF FF FF.
Bytes int32Bytes(OpcUa_Int32 value)
{
    Bytes bytes(4);
    memcpy(bytes.data(), &value, 4);
    return bytes;
}
} // namespace

// Adds a one-line read for checks that need just the status. Tests that look at the decoded value
// call decode with their own variable instead, because here the value is gone when the call
// returns.
class DecoderTest : public CodecTest
{
protected:
    // Reads one value of the kind; the value is released afterwards.
    OpcUa_StatusCode read(OpcUa_CodecKind kind, const Bytes& bytes, OpcUa_UInt32* pConsumed = nullptr)
    {
        KindValue value(kind);
        // The kind picks the decoder's slot at run time, so one helper serves tables that mix
        // kinds. The value outlives the decode call, as the callback writes into it.
        return decode(bytes, [&](OpcUa_Decoder* h) { return CodecTest_ReadValue(h, kind, nullptr, value.get()); },
                      pConsumed);
    }
};

// The three array forms report the same count bytes differently, and callers depend on it. A count
// of -1 gives -1 for a built-in array but 0 for encodeable and enumerated ones; a count of -2 is a
// decoding error for the first and a limit error for the other two.
TEST_F(DecoderTest, ArrayCountsOfEachArrayForm)
{
    struct Count
    {
        const char* name;
        std::function<OpcUa_StatusCode(OpcUa_Decoder*, void**, OpcUa_Int32*)> read;
        const char* bytes;
        OpcUa_StatusCode status;
        OpcUa_Int32 count;
        // In this table, elements tells whether the pointer must be non-null afterwards. It is
        // separate from count because an empty encodeable array has count 0 and still owns a
        // block.
        bool elements;
    };
    // The casts give the three typed slots one signature, so the table can hold them side by side.
    const auto int32Array = [](OpcUa_Decoder* h, void** pp, OpcUa_Int32* pc) {
        return h->ReadInt32Array(h, "A", reinterpret_cast<OpcUa_Int32**>(pp), pc);
    };
    const auto rangeArray = [](OpcUa_Decoder* h, void** pp, OpcUa_Int32* pc) {
        return h->ReadEncodeableArray(h, "A", &CodecTest_Range_EncodeableType, pp, pc);
    };
    const auto enumArray = [](OpcUa_Decoder* h, void** pp, OpcUa_Int32* pc) {
        return h->ReadEnumeratedArray(h, "A", CodecTest_EnumeratedType, reinterpret_cast<OpcUa_Int32**>(pp), pc);
    };
    const Count cases[] = {
        {"built-in, null", int32Array, "FF FF FF FF", OpcUa_Good, -1, false},
        {"built-in, empty", int32Array, "00 00 00 00", OpcUa_Good, 0, false},
        {"built-in, -2", int32Array, "FE FF FF FF", OpcUa_BadDecodingError, 0, false},
        {"built-in, two", int32Array, "02 00 00 00 01 00 00 00 02 00 00 00", OpcUa_Good, 2, true},
        {"encodeable, null gives count 0", rangeArray, "FF FF FF FF", OpcUa_Good, 0, false},
        {"encodeable, empty keeps a block", rangeArray, "00 00 00 00", OpcUa_Good, 0, true},
        {"encodeable, -2", rangeArray, "FE FF FF FF", OpcUa_BadEncodingLimitsExceeded, 0, false},
        {"enumerated, null gives count 0", enumArray, "FF FF FF FF", OpcUa_Good, 0, false},
        {"enumerated, -2", enumArray, "FE FF FF FF", OpcUa_BadEncodingLimitsExceeded, 0, false},
        {"enumerated, one", enumArray, "01 00 00 00 09 00 00 00", OpcUa_Good, 1, true},
    };
    for (const Count& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The pointer starts non-null and the count at 77, so a slot that returns without setting
        // its outputs fails the checks below. The reset matters for the release too: this start
        // value is a stack address and must not reach OpcUa_Memory_Free.
        void* pElements = &pElements;
        OpcUa_Int32 iCount = 77;
        EXPECT_EQ(statusText(decode(hex(c.bytes), [&](OpcUa_Decoder* h) { return c.read(h, &pElements, &iCount); })),
                  statusText(c.status));
        EXPECT_EQ(iCount, c.count);
        EXPECT_EQ(pElements != nullptr, c.elements);
        // Freeing the block is enough here, since Int32 and Range elements own nothing themselves.
        // The empty encodeable array has to be freed as well.
        OpcUa_Memory_Free(pElements);
    }
}

// The refusals must come straight after the count: 4 bytes are consumed and no element is touched.
// The limits are changed step by step in one context, so each check depends on the assignments
// above it.
TEST_F(DecoderTest, ArrayLimitsRefuseBeforeAnythingIsRead)
{
    OpcUa_Int32* pElements = nullptr;
    OpcUa_Int32 iCount = 0;
    const auto readInt32s = [&](OpcUa_Decoder* h) { return h->ReadInt32Array(h, nullptr, &pElements, &iCount); };
    OpcUa_UInt32 uConsumed = 0;

    // The count sent is one more than this limit, 65537 against 65536.
    m_context.MaxArrayLength = 65536;
    EXPECT_EQ(decode(int32Bytes(65537) + Bytes(16, 0), readInt32s, &uConsumed), OpcUa_BadEncodingLimitsExceeded);
    EXPECT_EQ(uConsumed, 4u);
    EXPECT_EQ(pElements, nullptr);
    // Encodeable arrays obey the same limit.
    void* pRanges = nullptr;
    EXPECT_EQ(decode(int32Bytes(65537),
                     [&](OpcUa_Decoder* h) {
                         return h->ReadEncodeableArray(h, nullptr, &CodecTest_Range_EncodeableType, &pRanges, &iCount);
                     }),
              OpcUa_BadEncodingLimitsExceeded);

    // Without an array limit the memory the elements take is bounded by the
    // message size: 1000 bytes hold 250 Int32 in memory, not 251.
    m_context.MaxArrayLength = 0;
    m_context.MaxMessageLength = 1000;
    // 251 elements need 251 * 4 = 1004 bytes, over the limit of 1000. All 1004 bytes are supplied,
    // so the refusal comes from the limit and not from missing input.
    EXPECT_EQ(decode(int32Bytes(251) + Bytes(1004, 0), readInt32s, &uConsumed), OpcUa_BadEncodingLimitsExceeded);
    EXPECT_EQ(uConsumed, 4u);
    // 250 * 4 = 1000 meets the limit exactly and must pass. The assertion stops the test on
    // failure, since the last element is read through pElements below.
    ASSERT_EQ(decode(int32Bytes(250) + Bytes(1000, 1), readInt32s), OpcUa_Good);
    EXPECT_EQ(iCount, 250);
    // The element bytes are all 01, so the last Int32 reads 0x01010101 only if the whole array was
    // filled.
    EXPECT_EQ(pElements[249], 0x01010101);
    OpcUa_Memory_Free(pElements);
    pElements = nullptr;
    // Range records take 16 bytes each.
    EXPECT_EQ(decode(int32Bytes(63),
                     [&](OpcUa_Decoder* h) {
                         return h->ReadEncodeableArray(h, nullptr, &CodecTest_Range_EncodeableType, &pRanges, &iCount);
                     }),
              OpcUa_BadEncodingLimitsExceeded);
    // A message size of 0 admits no array at all.
    m_context.MaxMessageLength = 0;
    EXPECT_EQ(decode(int32Bytes(1) + int32Bytes(5), readInt32s), OpcUa_BadEncodingLimitsExceeded);
    // Zero elements take zero bytes, so an empty array still fits. A built-in array of count 0
    // gives a null pointer, so nothing is left to free.
    EXPECT_EQ(decode(int32Bytes(0), readInt32s), OpcUa_Good);
}

// The two limits differ on purpose of the checks: the same three bytes pass as a String, whose
// limit is 3, and fail as a ByteString, whose limit is 2.
TEST_F(DecoderTest, StringLimitsComeFromTheContext)
{
    m_context.MaxStringLength = 3;
    m_context.MaxByteStringLength = 2;
    EXPECT_EQ(read(OpcUa_CodecKind_String, hex("03 00 00 00 61 62 63")), OpcUa_Good);
    EXPECT_EQ(read(OpcUa_CodecKind_String, hex("04 00 00 00 61 62 63 64")), OpcUa_BadEncodingLimitsExceeded);
    EXPECT_EQ(read(OpcUa_CodecKind_ByteString, hex("03 00 00 00 61 62 63")), OpcUa_BadEncodingLimitsExceeded);
    // An XML element is a ByteString; a string NodeId's identifier a String.
    EXPECT_EQ(read(OpcUa_CodecKind_XmlElement, hex("03 00 00 00 61 62 63")), OpcUa_BadEncodingLimitsExceeded);
    // Four characters against a limit of 3: the limit also holds for a string nested in another
    // built-in type.
    EXPECT_EQ(read(OpcUa_CodecKind_NodeId, hex("03 00 00 04 00 00 00 61 62 63 64")), OpcUa_BadEncodingLimitsExceeded);
    // Here the identifier is a ByteString, so three bytes already exceed its limit of 2, although
    // a String identifier of that length would pass.
    EXPECT_EQ(read(OpcUa_CodecKind_NodeId, hex("05 00 00 03 00 00 00 61 62 63")), OpcUa_BadEncodingLimitsExceeded);
}

// Each row pairs broken bytes with the exact status, since callers can tell a malformed value from
// an unsupported one or an exceeded limit. After the refusal the output must equal the empty value
// of its kind.
TEST_F(DecoderTest, MalformedValuesAreRefused)
{
    struct Refused
    {
        const char* name;
        OpcUa_CodecKind kind;
        const char* bytes;
        OpcUa_StatusCode status;
    };
    // The matrix rows aim at checks that a plain product would miss. Dimensions 2, 2, 2 give 8 for
    // 6 elements. Dimensions -2 and -1 multiply to 2, the very count sent, so the sign has to be
    // checked. Three dimensions of 65536 give 2^48, which wraps to 0 in 32 bits and would match
    // the count of 0. In the cut arrays, three Booleans have two bytes left, and a Double and a
    // DateTime, 8 bytes each, have three and four.
    const Refused cases[] = {
        {"NodeId form 6", OpcUa_CodecKind_NodeId, "06 41", OpcUa_BadDecodingError},
        {"NodeId form 63", OpcUa_CodecKind_NodeId, "3F 41", OpcUa_BadDecodingError},
        {"ExpandedNodeId form 7", OpcUa_CodecKind_ExpandedNodeId, "87 00", OpcUa_BadDecodingError},
        {"Variant holding a Variant", OpcUa_CodecKind_Variant, "18 00", OpcUa_BadEncodingError},
        {"Variant holding a DiagnosticInfo", OpcUa_CodecKind_Variant, "19 00", OpcUa_BadEncodingError},
        {"Variant of type 26", OpcUa_CodecKind_Variant, "1A 00", OpcUa_BadEncodingError},
        {"Variant array of type 0", OpcUa_CodecKind_Variant, "80 00 00 00 00", OpcUa_BadEncodingError},
        {"Variant array of DiagnosticInfos", OpcUa_CodecKind_Variant, "99 00 00 00 00", OpcUa_BadEncodingError},
        {"matrix dimensions not its count", OpcUa_CodecKind_Variant,
         "C6 06 00 00 00 " "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00 "
         "02 00 00 00 02 00 00 00 02 00 00 00",
         OpcUa_BadDecodingError},
        {"matrix with negative dimensions", OpcUa_CodecKind_Variant,
         "C6 02 00 00 00 01 00 00 00 02 00 00 00 02 00 00 00 FE FF FF FF FF FF FF FF", OpcUa_BadDecodingError},
        {"matrix without dimensions", OpcUa_CodecKind_Variant, "C6 01 00 00 00 07 00 00 00 00 00 00 00",
         OpcUa_BadDecodingError},
        {"matrix whose dimensions overflow", OpcUa_CodecKind_Variant,
         "C6 00 00 00 00 03 00 00 00 00 00 01 00 00 00 01 00 00 00 01 00", OpcUa_BadDecodingError},
        {"matrix of no elements written by an encoder without dimensions", OpcUa_CodecKind_Variant,
         "C6 00 00 00 00 00 00 00 00", OpcUa_BadDecodingError},
        {"ExtensionObject body encoding 3", OpcUa_CodecKind_ExtensionObject, "00 05 03", OpcUa_BadDataEncodingUnsupported},
        // A count the bytes left cannot hold is refused before anything is
        // allocated.
        {"Boolean array cut short", OpcUa_CodecKind_Variant, "81 03 00 00 00 01 01", OpcUa_BadEncodingLimitsExceeded},
        {"Double array cut inside a value", OpcUa_CodecKind_Variant, "8B 01 00 00 00 01 02 03",
         OpcUa_BadEncodingLimitsExceeded},
        {"DateTime array cut between halves", OpcUa_CodecKind_Variant, "8D 01 00 00 00 01 02 03 04",
         OpcUa_BadEncodingLimitsExceeded},
    };
    for (const Refused& c : cases)
    {
        SCOPED_TRACE(c.name);
        KindValue value(c.kind);
        // Junk instead of an empty value: the decoder has to overwrite its output without
        // releasing what was there, and a read that fails early must still reset it. Otherwise the
        // comparison below fails.
        memset(value.get(), 0x5A, sizeof(value.storage));
        EXPECT_EQ(statusText(decode(hex(c.bytes),
                                    [&](OpcUa_Decoder* h) { return CodecTest_ReadValue(h, c.kind, nullptr, value.get()); })),
                  statusText(c.status));
        // What a failed read leaves is the empty value.
        KindValue empty(c.kind);
        // Clearing brings the reference to the state a release leaves, which is what a refused
        // read is measured against.
        CodecTest_ClearValue(c.kind, empty.get());
        EXPECT_EQ(compareValues(c.kind, value.get(), empty.get()), 0);
    }
}

// A body that cannot be matched to a known type is no error: the read succeeds, takes the whole
// object and keeps the body for the caller. The type is matched by namespace and id together, so
// 886, a known id in namespace 0, is unknown in namespaces 1 and 9.
TEST_F(DecoderTest, ExtensionObjectBodiesOfUnknownTypesStayBytes)
{
    struct Kept
    {
        const char* name;
        const char* bytes;
        OpcUa_Int32 encoding;
        const char* body;
    };
    // The last two rows name a known type and still stay undecoded: one has length -1, so there is
    // no body to decode, and the other is marked as XML, which is kept as it came.
    const Kept cases[] = {
        {"numeric id of no known type", "01 00 05 00 01 02 00 00 00 AA BB", OpcUa_ExtensionObjectEncoding_Binary, "AA BB"},
        {"string id", "03 00 00 01 00 00 00 61 01 02 00 00 00 AA BB", OpcUa_ExtensionObjectEncoding_Binary, "AA BB"},
        {"namespace index outside the table", "01 09 76 03 01 01 00 00 00 AA", OpcUa_ExtensionObjectEncoding_Binary, "AA"},
        {"known id in another namespace", "01 01 76 03 01 01 00 00 00 AA", OpcUa_ExtensionObjectEncoding_Binary, "AA"},
        {"known type with a null body", "01 00 76 03 01 FF FF FF FF", OpcUa_ExtensionObjectEncoding_Binary, ""},
        {"XML body of a known type", "01 00 76 03 02 01 00 00 00 AA", OpcUa_ExtensionObjectEncoding_Xml, "AA"},
    };
    for (const Kept& c : cases)
    {
        SCOPED_TRACE(c.name);
        OpcUa_ExtensionObject value;
        OpcUa_UInt32 uConsumed = 0;
        // The value is not initialised before the read, so the assertion has to end the test on
        // failure before its fields are looked at.
        ASSERT_EQ(decode(hex(c.bytes), [&](OpcUa_Decoder* h) { return h->ReadExtensionObject(h, nullptr, &value); },
                         &uConsumed),
                  OpcUa_Good);
        // Skipping an unknown body must leave the stream right behind it, or whatever follows in a
        // message would be read from the wrong place.
        EXPECT_EQ(uConsumed, hex(c.bytes).size());
        EXPECT_EQ(value.Encoding, c.encoding);
        // A null body has no data pointer and counts as empty here. The XML row is read through
        // Binary too, which relies on both bodies having the same layout.
        const Bytes body = value.Body.Binary.Data ? Bytes(value.Body.Binary.Data, value.Body.Binary.Data +
                                                                                     value.Body.Binary.Length)
                                                  : Bytes();
        EXPECT_EQ(hex(body), c.body);
        OpcUa_ExtensionObject_Clear(&value);
    }
}

TEST_F(DecoderTest, ABodyOfAKnownTypeIsReadWithinItsLength)
{
    // Range reads 16 bytes; the Int32 after each ExtensionObject must come
    // out whole whatever the body said.
    const Bytes low = hex("00 00 00 00 00 00 F0 3F");
    // Low is 1.0 and High is 2.0. Two different values show that the fields are read in order.
    const Bytes high = hex("00 00 00 00 00 00 00 40");
    // The length is 0x14 = 20, four bytes more than Range uses. These four must be skipped,
    // otherwise the EE bytes would be read as the Int32 that follows.
    const Bytes longer = hex("01 00 76 03 01 14 00 00 00") + low + high + hex("EE EE EE EE") + int32Bytes(42);
    // The length is 12, so High would start inside the body and end 4 bytes outside it. All 16
    // bytes are present in the message, so just the body's own bound can refuse the read.
    const Bytes shorter = hex("01 00 76 03 01 0C 00 00 00") + low + high + int32Bytes(42);
    const Bytes byDataType = hex("01 00 74 03 01 10 00 00 00") + low + high + int32Bytes(42);

    OpcUa_ExtensionObject value;
    OpcUa_Int32 after = 0;
    // The second read starts where the first one stopped, so its result shows whether the stream
    // position is right. It is left out after a refusal, whose status is passed on unchanged.
    const auto readBoth = [&](OpcUa_Decoder* h) {
        OpcUa_StatusCode status = h->ReadExtensionObject(h, nullptr, &value);
        return OpcUa_IsBad(status) ? status : h->ReadInt32(h, nullptr, &after);
    };

    ASSERT_EQ(decode(longer, readBoth), OpcUa_Good);
    EXPECT_EQ(after, 42);
    ASSERT_EQ(value.Encoding, OpcUa_ExtensionObjectEncoding_EncodeableObject);
    // The wire carried 886, the binary encoding id; the descriptor found through it reports 884,
    // the id of the type itself.
    EXPECT_EQ(value.Body.EncodeableObject.Type->TypeId, 884u);
    EXPECT_EQ(static_cast<CodecTest_Range*>(value.Body.EncodeableObject.Object)->High, 2.0);
    // BodySize keeps the length given on the wire, not the 16 bytes that Range used.
    EXPECT_EQ(value.BodySize, 20);
    OpcUa_ExtensionObject_Clear(&value);

    EXPECT_EQ(decode(shorter, readBoth), OpcUa_BadDecodingError);
    // The refused value is reset to empty, so it needs no clear before the next decode writes into
    // it.
    EXPECT_EQ(value.Encoding, OpcUa_ExtensionObjectEncoding_None);

    // Named by its DataType id, the body still decodes, and the TypeId then
    // names the binary encoding.
    ASSERT_EQ(decode(byDataType, readBoth), OpcUa_Good);
    EXPECT_EQ(value.Encoding, OpcUa_ExtensionObjectEncoding_EncodeableObject);
    EXPECT_EQ(value.TypeId.NodeId.Identifier.Numeric, 886u);
    EXPECT_EQ(after, 42);
    OpcUa_ExtensionObject_Clear(&value);

    // Bodies that claim more than their message holds, or less than nothing.
    EXPECT_EQ(read(OpcUa_CodecKind_ExtensionObject, hex("01 00 76 03 01 20 00 00 00") + low + high + hex("EE EE")),
              OpcUa_BadDecodingError);
    // The length is -2. Only -1 stands for a null body, as the table of kept bodies above shows;
    // other negative lengths are refused.
    EXPECT_EQ(read(OpcUa_CodecKind_ExtensionObject, hex("01 00 76 03 01 FE FF FF FF")), OpcUa_BadDecodingError);
}

TEST_F(DecoderTest, NestedBodiesStayInsideTheirOuterBody)
{
    // MonitoringParameters whose Filter holds a DataChangeFilter (20 bytes).
    const Bytes filter = hex("01 00 D4 02 01 10 00 00 00") + int32Bytes(1) + int32Bytes(2) + Bytes(8, 0);
    // The fields follow the record's order: ClientHandle 7, SamplingInterval 0, the filter,
    // QueueSize 10, DiscardOldest 1. That makes 4 + 8 + 25 + 4 + 1 = 42 bytes, where the filter is
    // a 9-byte header and a 16-byte body.
    const Bytes parameters = int32Bytes(7) + Bytes(8, 0) + filter + int32Bytes(10) + hex("01");
    // The stated length varies while the bytes after it stay whole. A wrong length therefore fails
    // on the body's bound, not on the end of the message.
    const auto outer = [&](OpcUa_Int32 length) {
        return hex("01 00 E6 02 01") + int32Bytes(length) + parameters;
    };
    OpcUa_ExtensionObject value;
    const auto readValue = [&](OpcUa_Decoder* h) { return h->ReadExtensionObject(h, nullptr, &value); };

    ASSERT_EQ(decode(outer(OpcUa_Int32(parameters.size())), readValue), OpcUa_Good);
    ASSERT_EQ(value.Encoding, OpcUa_ExtensionObjectEncoding_EncodeableObject);
    auto* pParameters = static_cast<CodecTest_MonitoringParameters*>(value.Body.EncodeableObject.Object);
    // QueueSize comes after the nested body, so a correct 10 shows that the outer read went on at
    // the right place.
    EXPECT_EQ(pParameters->QueueSize, 10u);
    EXPECT_EQ(pParameters->DiscardOldest, 1);
    ASSERT_EQ(pParameters->Filter.Encoding, OpcUa_ExtensionObjectEncoding_EncodeableObject);
    EXPECT_EQ(static_cast<CodecTest_DataChangeFilter*>(pParameters->Filter.Body.EncodeableObject.Object)->DeadbandType,
              2u);
    // This is the one release for both levels: the nested filter has to go with the object that
    // holds it.
    OpcUa_ExtensionObject_Clear(&value);

    // An outer body too short for what it holds: the inner body claims more
    // than is left of the outer one.
    EXPECT_EQ(decode(outer(20), readValue), OpcUa_BadDecodingError);
    // The outer body ends inside its last field.
    EXPECT_EQ(decode(outer(OpcUa_Int32(parameters.size()) - 1), readValue), OpcUa_BadDecodingError);
    // With a length of 41 the filter is already decoded when DiscardOldest fails, so the
    // half-filled object must be discarded and the value reset.
    EXPECT_EQ(value.Encoding, OpcUa_ExtensionObjectEncoding_None);
}

TEST_F(DecoderTest, ATypeOfAnotherNamespaceIsFoundByItsUri)
{
    // Copying the Range descriptor keeps its record size and its operations, so the type under
    // test differs from Range just in its name, ids and namespace.
    OpcUa_EncodeableType vendor = CodecTest_Range_EncodeableType;
    vendor.TypeName = "VendorRange";
    vendor.TypeId = 5000;
    vendor.BinaryEncodingTypeId = 5001;
    vendor.XmlEncodingTypeId = 0;
    vendor.NamespaceUri = kUri;
    // The list ends with null, as AddTypes takes no count.
    OpcUa_EncodeableType* list[] = {&vendor, nullptr};
    ASSERT_EQ(OpcUa_EncodeableTypeTable_AddTypes(&m_types, 0, list), OpcUa_Good);

    OpcUa_ExtensionObject value;
    // Namespace 1 is kUri; the type is named by its DataType id 5000.
    const Bytes bytes = hex("01 01 88 13 01 10 00 00 00") + Bytes(16, 0);
    ASSERT_EQ(decode(bytes, [&](OpcUa_Decoder* h) { return h->ReadExtensionObject(h, nullptr, &value); }), OpcUa_Good);
    EXPECT_EQ(value.Encoding, OpcUa_ExtensionObjectEncoding_EncodeableObject);
    EXPECT_STREQ(value.Body.EncodeableObject.Type->TypeName, "VendorRange");
    // The namespace index from the wire is kept, while the id changes from the 5000 that was sent
    // to 5001, the binary encoding's id.
    EXPECT_EQ(value.TypeId.NodeId.NamespaceIndex, 1);
    EXPECT_EQ(value.TypeId.NodeId.Identifier.Numeric, 5001u);
    OpcUa_ExtensionObject_Clear(&value);

    // Its binary encoding id in namespace 0, or in a namespace the context
    // cannot name, is no known type.
    EXPECT_EQ(decode(hex("01 00 89 13 01 10 00 00 00") + Bytes(16, 0),
                     [&](OpcUa_Decoder* h) { return h->ReadExtensionObject(h, nullptr, &value); }),
              OpcUa_Good);
    EXPECT_EQ(value.Encoding, OpcUa_ExtensionObjectEncoding_Binary);
    OpcUa_ExtensionObject_Clear(&value);
    // The index 1 can no longer be turned into a URI, so the very bytes that decoded above now
    // stay a plain body.
    m_context.NamespaceUris = nullptr;
    EXPECT_EQ(decode(bytes, [&](OpcUa_Decoder* h) { return h->ReadExtensionObject(h, nullptr, &value); }), OpcUa_Good);
    EXPECT_EQ(value.Encoding, OpcUa_ExtensionObjectEncoding_Binary);
    OpcUa_ExtensionObject_Clear(&value);
}

// Input decides how deep the decoder recurses, so the bound is checked on both sides for each kind
// that can contain itself: the deepest accepted value and one step more.
TEST_F(DecoderTest, NestingIsBoundedAtOneHundredLevels)
{
    struct Nesting
    {
        const char* name;
        OpcUa_CodecKind kind;
        Bytes level; // one more level
        Bytes end;   // the innermost value
    };
    // Every row gives the bytes that open one more level and the empty value that closes the
    // chain. As containers carry no closing bytes, a deep value is just the opening bytes repeated
    // and then the end.
    const Nesting cases[] = {
        {"Variants in Variant arrays", OpcUa_CodecKind_Variant, hex("98 01 00 00 00"), hex("00")},
        {"DiagnosticInfos", OpcUa_CodecKind_DiagnosticInfo, hex("40"), hex("00")},
        // A DataValue's Variant holding a DataValue: two levels a step.
        {"DataValues in Variants", OpcUa_CodecKind_DataValue, hex("01 17"), hex("00")},
    };
    const OpcUa_UInt32 max = OPCUA_BINARYDECODER_MAX_DEPTH;
    for (const Nesting& c : cases)
    {
        SCOPED_TRACE(c.name);
        // With the hundred levels of the test's name, Variants take 99 containers and the
        // innermost value, 100 in all, and one more step gives 101. A DataValue step adds two
        // levels, so 50 steps are used: 49 * 2 + 1 = 99 passes and 50 * 2 + 1 = 101 is refused.
        const int steps = c.kind == OpcUa_CodecKind_DataValue ? int(max / 2) : int(max);
        EXPECT_EQ(read(c.kind, repeat(c.level, steps - 1) + c.end), OpcUa_Good);
        EXPECT_EQ(read(c.kind, repeat(c.level, steps) + c.end), OpcUa_BadDecodingError);
    }

    // ExtensionObjects: MonitoringParameters whose Filter holds the next.
    const auto nested = [&](int levels) {
        // An ExtensionObject with a null type id and no body, which is the innermost Filter and
        // counts as a level.
        Bytes bytes = hex("00 00 00");
        for (int i = 0; i < levels; ++i)
        {
            const Bytes body = int32Bytes(i) + Bytes(8, 0) + bytes + int32Bytes(0) + hex("00");
            bytes = hex("01 00 E6 02 01") + int32Bytes(OpcUa_Int32(body.size())) + body;
        }
        return bytes;
    };
    // Each level is one ExtensionObject; the innermost empty Filter one more.
    EXPECT_EQ(read(OpcUa_CodecKind_ExtensionObject, nested(int(max) - 1)), OpcUa_Good);
    // 100 wrapped objects and the empty Filter make 101 levels.
    EXPECT_EQ(read(OpcUa_CodecKind_ExtensionObject, nested(int(max))), OpcUa_BadDecodingError);

    // A handle's depth is back at 0 after a refused value: the last levels
    // of the refused bytes read again and again on the same handle.
    Bytes data = repeat(hex("98 01 00 00 00"), int(max)) + hex("00");
    OpcUa_InputStream* pStream = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateReadable(data.data(), OpcUa_UInt32(data.size()), OpcUa_False, &pStream),
              OpcUa_Good);
    OpcUa_Decoder* hDecoder = nullptr;
    // The handle is opened by hand because the same one has to be used again after a failure.
    ASSERT_EQ(OpcUa_BinaryDecoder_Open(m_pDecoder, pStream, &m_context, &hDecoder), OpcUa_Good);
    OpcUa_Variant variant;
    EXPECT_EQ(hDecoder->ReadVariant(hDecoder, nullptr, &variant), OpcUa_BadDecodingError);
    for (int i = 0; i < 3; ++i)
    {
        // A level takes 5 bytes, so skipping max - 1 of them leaves one array level and its empty
        // Variant, two levels in all. If the refused read had left its depth near the bound, this
        // small value would be refused as well.
        ASSERT_EQ(OpcUa_Stream_SetPosition(pStream, OpcUa_UInt32(5 * (max - 1))), OpcUa_Good);
        EXPECT_EQ(hDecoder->ReadVariant(hDecoder, nullptr, &variant), OpcUa_Good);
        OpcUa_Variant_Clear(&variant);
    }
    // The handle is closed before the stream it reads from is deleted.
    OpcUa_Decoder_Close(m_pDecoder, &hDecoder);
    OpcUa_Stream_Delete(&pStream);
}

// The inner infos are separate allocations, so a failure deep in the chain has to undo the levels
// already read.
TEST_F(DecoderTest, ADiagnosticInfoChainIsReadWholeOrNotAtAll)
{
    OpcUa_DiagnosticInfo value;
    const Bytes chain = hex("41 01 00 00 00 41 02 00 00 00 01 03 00 00 00");
    ASSERT_EQ(decode(chain, [&](OpcUa_Decoder* h) { return h->ReadDiagnosticInfo(h, nullptr, &value); }), OpcUa_Good);
    // These two assertions guard the pointers followed in the lines after them.
    ASSERT_NE(value.InnerDiagnosticInfo, nullptr);
    ASSERT_NE(value.InnerDiagnosticInfo->InnerDiagnosticInfo, nullptr);
    EXPECT_EQ(value.InnerDiagnosticInfo->InnerDiagnosticInfo->SymbolicId, 3);
    // The innermost info carries no locale, and an absent index reads as -1, not 0, since 0 is a
    // valid index.
    EXPECT_EQ(value.InnerDiagnosticInfo->InnerDiagnosticInfo->Locale, -1);
    OpcUa_DiagnosticInfo_Clear(&value);

    // The first two infos are intact; the innermost one announces a string of 5 bytes and supplies
    // one.
    const Bytes brokenInnermost = hex("41 01 00 00 00 41 02 00 00 00 10 05 00 00 00 61");
    EXPECT_EQ(decode(brokenInnermost, [&](OpcUa_Decoder* h) { return h->ReadDiagnosticInfo(h, nullptr, &value); }),
              OpcUa_BadDecodingError);
    // The outermost id 1 was read before the failure, so -1 shows that the whole value was reset.
    EXPECT_EQ(value.SymbolicId, -1);
    EXPECT_EQ(value.InnerDiagnosticInfo, nullptr);
}

// A message is a type id followed directly by the body, without the encoding byte and length of an
// ExtensionObject. The type found is returned together with the object.
TEST_F(DecoderTest, MessagesAreNamedByTheirBinaryEncodingId)
{
    struct Message
    {
        const char* name;
        Bytes bytes;
        OpcUa_EncodeableType* expected;
        OpcUa_StatusCode status;
        OpcUa_EncodeableType* type;
    };
    // An initialised ReadRequest: empty header, MaxAge 0, Source, no nodes.
    const Bytes emptyRequest = hex("00 00") + Bytes(8, 0) + Bytes(8, 0) + hex("FF FF FF FF 00 00 00 00 00 00 00") +
                               Bytes(8, 0) + int32Bytes(0) + hex("FF FF FF FF");
    OpcUa_EncodeableType* pRead = &CodecTest_ReadRequest_EncodeableType;
    // The expected type is a hint, not a demand: a Range is delivered even though a ReadRequest
    // was expected. A body cut short yields BadNotSupported here, not the decoding error that its
    // fields would give by themselves.
    const Message cases[] = {
        {"a known request", hex("01 00 77 02") + emptyRequest, nullptr, OpcUa_Good, pRead},
        {"the type the caller expects", hex("01 00 77 02") + emptyRequest, pRead, OpcUa_Good, pRead},
        {"another type than expected", hex("01 00 76 03") + Bytes(16, 0), pRead, OpcUa_Good,
         &CodecTest_Range_EncodeableType},
        {"a string type id", hex("03 00 00 01 00 00 00 61"), nullptr, OpcUa_BadNotSupported, nullptr},
        {"a type id of namespace 1", hex("01 01 77 02"), nullptr, OpcUa_BadNotSupported, nullptr},
        {"an unknown id", hex("01 00 78 02"), pRead, OpcUa_BadNotFound, nullptr},
        {"a body cut short", hex("01 00 77 02") + hex("00 00 00"), nullptr, OpcUa_BadNotSupported, nullptr},
    };
    for (const Message& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The variable goes in as the expected type and comes out as the type found. On a refusal
        // it must come out null, even if the caller had set it, as in the row with the unknown id.
        OpcUa_EncodeableType* pType = c.expected;
        // A non-null start value shows whether a refused read resets the object pointer.
        void* pMessage = &pType;
        EXPECT_EQ(statusText(decode(c.bytes, [&](OpcUa_Decoder* h) { return h->ReadMessage(h, &pType, &pMessage); })),
                  statusText(c.status));
        ASSERT_EQ(pType == nullptr ? std::string("null") : pType->TypeName,
                  c.type == nullptr ? std::string("null") : c.type->TypeName);
        EXPECT_EQ(pMessage != nullptr, c.type != nullptr);
        // The object has to be deleted with the type that came back, because that type created it;
        // the expected one may describe another record.
        OpcUa_EncodeableObject_Delete(pType, &pMessage);
    }
    // Without known types only the expected type can be read.
    m_context.KnownTypes = nullptr;
    OpcUa_EncodeableType* pType = nullptr;
    void* pMessage = nullptr;
    // The same bytes gave a Range in the table above. With neither a table nor an expected type,
    // the id has nothing to match.
    EXPECT_EQ(decode(hex("01 00 76 03") + Bytes(16, 0), [&](OpcUa_Decoder* h) { return h->ReadMessage(h, &pType, &pMessage); }),
              OpcUa_BadNotFound);
}

// A prototype is created and deleted and serves to open handles; a handle is opened and closed and
// does the reading. Each must refuse the other's calls with a status.
TEST_F(DecoderTest, HandlesAndPrototypesRefuseWhatTheyCannotDo)
{
    Bytes data = hex("01 02 03 04");
    OpcUa_InputStream* pStream = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateReadable(data.data(), 4, OpcUa_False, &pStream), OpcUa_Good);

    // Every read of the prototype itself.
    for (int kind = 0; kind < OpcUa_CodecKind_Count; ++kind)
    {
        // Going through all kinds covers the value slot and the array slot of each one, and the
        // kind is printed on failure because the loop has no trace.
        KindValue value{OpcUa_CodecKind(kind)};
        void* pElements = nullptr;
        OpcUa_Int32 iCount = 0;
        EXPECT_EQ(CodecTest_ReadValue(m_pDecoder, OpcUa_CodecKind(kind), nullptr, value.get()), OpcUa_BadInvalidState)
            << kind;
        EXPECT_EQ(CodecTest_ReadArray(m_pDecoder, OpcUa_CodecKind(kind), nullptr, &pElements, &iCount),
                  OpcUa_BadInvalidState)
            << kind;
    }
    OpcUa_EncodeableType* pType = nullptr;
    void* pMessage = nullptr;
    // ReadMessage belongs to no kind, so the loop above does not reach it.
    EXPECT_EQ(m_pDecoder->ReadMessage(m_pDecoder, &pType, &pMessage), OpcUa_BadInvalidState);

    OpcUa_Decoder* hDecoder = nullptr;
    EXPECT_EQ(OpcUa_BinaryDecoder_Open(m_pDecoder, nullptr, &m_context, &hDecoder), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_BinaryDecoder_Open(m_pDecoder, pStream, nullptr, &hDecoder), OpcUa_BadInvalidArgument);
    // Opened through the prototype's slot this time, where the two refusals above used the
    // function directly.
    ASSERT_EQ(m_pDecoder->Open(m_pDecoder, pStream, &m_context, &hDecoder), OpcUa_Good);
    // A second variable takes the output, since the refused Open sets it to null and the real
    // handle is still needed.
    OpcUa_Decoder* hAgain = hDecoder;
    EXPECT_EQ(hDecoder->Open(hDecoder, pStream, &m_context, &hAgain), OpcUa_BadInvalidState);
    EXPECT_EQ(hAgain, nullptr);
    EXPECT_EQ(hDecoder->PushNamespace(hDecoder, nullptr), OpcUa_Good);
    EXPECT_EQ(hDecoder->PopNamespace(hDecoder), OpcUa_Good);

    // Null outputs and types, and a slot that holds another operation.
    OpcUa_Int32 value = 0;
    EXPECT_EQ(hDecoder->ReadInt32(hDecoder, nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(hDecoder->ReadEncodeable(hDecoder, nullptr, nullptr, &value), OpcUa_BadInvalidArgument);
    EXPECT_EQ(hDecoder->ReadEnumerated(hDecoder, nullptr, nullptr, &value), OpcUa_BadInvalidArgument);
    EXPECT_EQ(hDecoder->ReadInt32Array(hDecoder, nullptr, nullptr, &value), OpcUa_BadInvalidArgument);
    EXPECT_EQ(hDecoder->ReadMessage(hDecoder, nullptr, &pMessage), OpcUa_BadInvalidArgument);
    // Calls the function itself, as a slot cannot be reached through a null handle.
    EXPECT_EQ(OpcUa_BinaryDecoder_ReadInt32(nullptr, nullptr, &value), OpcUa_BadInvalidArgument);
    // The function must notice that the handle's slot no longer holds it. This spoils ReadInt32 on
    // the handle, so the checks that need that slot come earlier.
    hDecoder->ReadInt32 = reinterpret_cast<OpcUa_Decoder_PfnReadInt32*>(hDecoder->ReadUInt32);
    EXPECT_EQ(OpcUa_BinaryDecoder_ReadInt32(hDecoder, nullptr, &value), OpcUa_BadInvalidArgument);
    // QualifiedNames are read through the handle's own UInt16 slot.
    hDecoder->ReadUInt16 = nullptr;
    OpcUa_QualifiedName name;
    EXPECT_EQ(hDecoder->ReadQualifiedName(hDecoder, nullptr, &name), OpcUa_BadInvalidArgument);
    // The name was not initialised and the read failed at its first field, so the empty string
    // shows that the output is reset before or on failure.
    EXPECT_TRUE(OpcUa_String_IsNull(&name.Name));

    // A prototype is deleted, not closed; a handle is closed.
    OpcUa_Decoder* pPrototype = m_pDecoder;
    // The prototype is passed through a copy of its pointer, so m_pDecoder stays as it was
    // whatever Close does to its argument.
    EXPECT_EQ(OpcUa_BinaryDecoder_Close(m_pDecoder, &pPrototype), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_BinaryDecoder_Close(m_pDecoder, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_BinaryDecoder_Close(nullptr, &hDecoder), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_BinaryDecoder_Close(m_pDecoder, &hDecoder), OpcUa_Good);
    EXPECT_EQ(hDecoder, nullptr);
    // The next three calls return nothing to check; the test is that they come back when given
    // null.
    OpcUa_Decoder_Close(nullptr, &hDecoder);
    OpcUa_Decoder_Delete(nullptr);
    OpcUa_BinaryDecoder_Delete(nullptr);
    EXPECT_EQ(OpcUa_BinaryDecoder_Create(nullptr), OpcUa_BadInvalidArgument);

    // Allocation failures on Create and Open leave nothing behind.
    OpcUa_Decoder* pDecoder = nullptr;
    // The decoder from the run that succeeds is kept, because the next sweep opens its handles on
    // it.
    sweepAllocationFailures([&] {
        const OpcUa_StatusCode status = OpcUa_BinaryDecoder_Create(&pDecoder);
        if (OpcUa_IsBad(status))
            EXPECT_EQ(pDecoder, nullptr);
        return status;
    });
    sweepAllocationFailures([&] {
        const OpcUa_StatusCode status = OpcUa_BinaryDecoder_Open(pDecoder, pStream, &m_context, &hDecoder);
        // Closing within the run keeps a handle opened with success from being overwritten by a
        // later Open.
        OpcUa_Decoder_Close(pDecoder, &hDecoder);
        return status;
    });
    OpcUa_Decoder_Delete(&pDecoder);
    EXPECT_EQ(pDecoder, nullptr);
    // The stream goes last, after the handles that were opened on it.
    OpcUa_Stream_Delete(&pStream);
}

TEST_F(DecoderTest, EveryFailedAllocationLeavesAnEmptyValue)
{
    // One value that allocates at every level: Variant array of DataValues
    // with strings, a Guid NodeId, an ExtensionObject of a known type with a
    // nested one, and a DiagnosticInfo chain beside it.
    const Bytes filter = hex("01 00 D4 02 01 10 00 00 00") + int32Bytes(1) + int32Bytes(2) + Bytes(8, 0);
    // The same 42-byte layout as in the nested body test, so that decoding allocates an outer
    // object and another one inside its Filter.
    const Bytes parameters = int32Bytes(7) + Bytes(8, 0) + filter + int32Bytes(10) + hex("01");
    const Bytes bytes = hex("97 03 00 00 00") +                                  // three DataValues
                        hex("01 0C 02 00 00 00 61 62") +                         // String "ab"
                        hex("01 11 04 01 00") + Bytes(16, 0x11) +                // Guid NodeId
                        hex("01 16 01 00 E6 02 01") + int32Bytes(OpcUa_Int32(parameters.size())) + parameters +
                        hex("41 01 00 00 00 10 01 00 00 00 78");                 // DiagnosticInfo chain
    // Declared outside the callbacks, as the reading callback fills them, the failure callback
    // inspects them and the final checks use what the successful run left.
    OpcUa_Variant variant;
    OpcUa_DiagnosticInfo info;
    sweepDecode(
        bytes,
        [&](OpcUa_Decoder* h) {
            // Both are initialised in each run. If ReadVariant fails, info is not read at all, yet
            // the failure callback still looks at it.
            OpcUa_Variant_Initialize(&variant);
            OpcUa_DiagnosticInfo_Initialize(&info);
            OpcUa_StatusCode status = h->ReadVariant(h, nullptr, &variant);
            if (OpcUa_IsGood(status))
            {
                status = h->ReadDiagnosticInfo(h, nullptr, &info);
                // Here the Variant was read completely and belongs to this callback, so it has to
                // be cleared when the second read fails. Without that its memory would leak and
                // the check for a null Datatype would fail.
                if (OpcUa_IsBad(status))
                    OpcUa_Variant_Clear(&variant);
            }
            return status;
        },
        [&](OpcUa_StatusCode status) {
            // The status must stay BadOutOfMemory from whatever depth it comes; a nested failure
            // may not turn into a decoding error or into a body kept as bytes.
            EXPECT_EQ(status, OpcUa_BadOutOfMemory);
            EXPECT_EQ(variant.Datatype, OpcUaType_Null);
            EXPECT_EQ(info.InnerDiagnosticInfo, nullptr);
        });
    // Checks the run in which no allocation failed, to show that the bytes are well formed and the
    // sweep reached the end of both values.
    EXPECT_EQ(variant.Value.Array.Length, 3);
    EXPECT_EQ(info.InnerDiagnosticInfo->AdditionalInfo.iLength, 1);
    OpcUa_Variant_Clear(&variant);
    OpcUa_DiagnosticInfo_Clear(&info);
}
