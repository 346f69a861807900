/*
 * Encodes single values into a memory stream, compares the bytes with fixed hex text, and decodes
 * them again or decodes bytes written by hand. Input and Output own the streams: Output hands over
 * its bytes by closing its stream, while Input reads from its own copy of the bytes. Nothing in
 * the bytes says which type comes next, so a test has to decode in the order in which it encoded.
 * The failure tests check the returned status, and some also check how far the stream moved or
 * what was left in the target value.
 */
#include "codec_fixture.h"

#include "opcua_binaryencoderinternal.h"
#include "opcua_memorystream.h"

// The primitive codecs straight on memory streams, as the transports use
// them for their headers.

namespace
{
// An input stream over the bytes, deleted with the object.
struct Input
{
    // The stream reads from the member, not from the argument, so a temporary such as hex("01")
    // may be passed. OpcUa_False leaves the buffer with the vector, which frees it.
    explicit Input(const Bytes& bytes) : data(bytes)
    {
        EXPECT_EQ(OpcUa_MemoryStream_CreateReadable(data.data(), OpcUa_UInt32(data.size()), OpcUa_False, &pStream),
                  OpcUa_Good);
    }
    // The destructor body runs before the members are destroyed, so the stream is gone before the
    // bytes it points into.
    ~Input() { OpcUa_Stream_Delete(&pStream); }
    OpcUa_UInt32 position()
    {
        OpcUa_UInt32 uPosition = 0;
        EXPECT_EQ(OpcUa_Stream_GetPosition(pStream, &uPosition), OpcUa_Good);
        return uPosition;
    }
    Bytes data;
    OpcUa_InputStream* pStream = nullptr;
};

// An output stream whose bytes are read once it is closed.
struct Output
{
    // Blocks of 64 bytes and a maximum of 0, which sets no upper bound.
    Output() { EXPECT_EQ(OpcUa_MemoryStream_CreateWriteable(64, 0, &pStream), OpcUa_Good); }
    ~Output() { OpcUa_Stream_Delete(&pStream); }
    // Closes the stream, so call it after the last write. The copy ends at the stream's position,
    // which counts the bytes written, and not at the length that GetBuffer reports.
    Bytes bytes()
    {
        OpcUa_Byte* pData = nullptr;
        OpcUa_UInt32 uLength = 0;
        OpcUa_UInt32 uWritten = 0;
        EXPECT_EQ(OpcUa_Stream_Close(pStream), OpcUa_Good);
        EXPECT_EQ(OpcUa_Stream_GetPosition(pStream, &uWritten), OpcUa_Good);
        EXPECT_EQ(OpcUa_MemoryStream_GetBuffer(pStream, &pData, &uLength), OpcUa_Good);
        return Bytes(pData, pData + uWritten);
    }
    OpcUa_OutputStream* pStream = nullptr;
};
} // namespace

using PrimitivesTest = ValuesTest;

TEST_F(PrimitivesTest, NumbersAreLittleEndianAndKeepTheirBits)
{
    Output out;
    EXPECT_EQ(OpcUa_Boolean_BinaryEncode(0x7F, out.pStream), OpcUa_Good); // not normalised to 1
    EXPECT_EQ(OpcUa_SByte_BinaryEncode(-2, out.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_UInt16_BinaryEncode(0x1234, out.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_Int32_BinaryEncode(-2, out.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_UInt64_BinaryEncode(0x0102030405060708ull, out.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_Float_BinaryEncode(1.0f, out.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_Double_BinaryEncode(-2.0, out.pStream), OpcUa_Good);
    // The low half goes first, each half little-endian: 0x11223344 becomes 44 33 22 11, then
    // 0x01D9AABB becomes BB AA D9 01.
    const OpcUa_DateTime dateTime = {0x11223344u, 0x01D9AABBu};
    EXPECT_EQ(OpcUa_DateTime_BinaryEncode(&dateTime, out.pStream), OpcUa_Good);
    // The first three fields are swapped as numbers, so 0x72962B91 becomes 91 2B 96 72 and 0xFA75
    // becomes 75 FA. The last eight bytes are written as they stand.
    const OpcUa_Guid guid = {0x72962B91u, 0xFA75, 0x4AE6, {0x8D, 0x28, 0xB4, 0x04, 0xDC, 0x7D, 0xAF, 0x63}};
    EXPECT_EQ(OpcUa_Guid_BinaryEncode(&guid, out.pStream), OpcUa_Good);
    const Bytes bytes = out.bytes();
    // 52 bytes without padding between the values. 1.0f is 0x3F800000 and gives 00 00 80 3F; -2.0
    // is 0xC000000000000000, so its one non-zero byte comes last.
    EXPECT_EQ(hex(bytes), "7F FE 34 12 FE FF FF FF 08 07 06 05 04 03 02 01 00 00 80 3F 00 00 00 00 00 00 00 C0 "
                          "44 33 22 11 BB AA D9 01 91 2B 96 72 75 FA E6 4A 8D 28 B4 04 DC 7D AF 63");

    Input in(bytes);
    OpcUa_Boolean boolean = 0;
    OpcUa_SByte sbyte = 0;
    OpcUa_UInt16 uint16 = 0;
    OpcUa_Int32 int32 = 0;
    OpcUa_UInt64 uint64 = 0;
    OpcUa_Float single = 0;
    OpcUa_Double dbl = 0;
    OpcUa_DateTime readDateTime = {};
    OpcUa_Guid readGuid = {};
    EXPECT_EQ(OpcUa_Boolean_BinaryDecode(&boolean, in.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_SByte_BinaryDecode(&sbyte, in.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_UInt16_BinaryDecode(&uint16, in.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_Int32_BinaryDecode(&int32, in.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_UInt64_BinaryDecode(&uint64, in.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_Float_BinaryDecode(&single, in.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_Double_BinaryDecode(&dbl, in.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_DateTime_BinaryDecode(&readDateTime, in.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_Guid_BinaryDecode(&readGuid, in.pStream), OpcUa_Good);
    EXPECT_EQ(boolean, 0x7F);
    EXPECT_EQ(sbyte, -2);
    EXPECT_EQ(uint16, 0x1234);
    EXPECT_EQ(int32, -2);
    EXPECT_EQ(uint64, 0x0102030405060708ull);
    EXPECT_EQ(single, 1.0f);
    EXPECT_EQ(dbl, -2.0);
    EXPECT_EQ(readDateTime.dwLowDateTime, dateTime.dwLowDateTime);
    EXPECT_EQ(readDateTime.dwHighDateTime, dateTime.dwHighDateTime);
    EXPECT_EQ(memcmp(&readGuid, &guid, sizeof(guid)), 0);
}

TEST_F(PrimitivesTest, StringsAndByteStringsTellNullFromEmpty)
{
    OpcUa_String abc = text("abc");
    OpcUa_String null;
    OpcUa_String_Initialize(&null);
    OpcUa_String empty;
    OpcUa_String_Initialize(&empty);
    // Attaching "" gives a string that is present but has no characters. It encodes as length 0,
    // while the merely initialised one encodes as length -1.
    ASSERT_EQ(OpcUa_String_AttachCopy(&empty, ""), OpcUa_Good);
    // Supplies a pointer that is not null; its byte does not reach the stream.
    OpcUa_Byte data[1] = {0};
    // For a length of 0 the pointer decides: with data it is written as 0, without data as -1. A
    // negative length such as -5 is written as -1 even though there is data.
    const OpcUa_ByteString emptyBytes = {0, data};
    const OpcUa_ByteString noData = {0, nullptr};
    const OpcUa_ByteString negative = {-5, data};

    Output out;
    EXPECT_EQ(OpcUa_String_BinaryEncode(&abc, out.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_String_BinaryEncode(&null, out.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_String_BinaryEncode(&empty, out.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_ByteString_BinaryEncode(&emptyBytes, out.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_ByteString_BinaryEncode(&noData, out.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_ByteString_BinaryEncode(&negative, out.pStream), OpcUa_Good);
    const Bytes bytes = out.bytes();
    // Reads as length 3 with "abc", then the lengths -1, 0, 0, -1 and -1 with nothing after them.
    EXPECT_EQ(hex(bytes), "03 00 00 00 61 62 63 FF FF FF FF 00 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF");

    Input in(bytes);
    OpcUa_String strings[3];
    for (auto& value : strings)
        EXPECT_EQ(OpcUa_String_BinaryDecode(&value, 0, in.pStream), OpcUa_Good);
    EXPECT_EQ(str(strings[0]), "abc");
    EXPECT_TRUE(OpcUa_String_IsNull(&strings[1]));
    EXPECT_TRUE(OpcUa_String_IsEmpty(&strings[2]));
    // Two of the three byte strings are read back; the last one has the same four bytes as the
    // second.
    OpcUa_ByteString byteStrings[2];
    for (auto& value : byteStrings)
        EXPECT_EQ(OpcUa_ByteString_BinaryDecode(&value, 0, in.pStream), OpcUa_Good);
    EXPECT_EQ(byteStrings[0].Length, 0);
    EXPECT_NE(byteStrings[0].Data, nullptr); // empty, not null
    EXPECT_EQ(byteStrings[1].Length, -1);
    EXPECT_EQ(byteStrings[1].Data, nullptr);

    for (auto& value : strings)
        OpcUa_String_Clear(&value);
    for (auto& value : byteStrings)
        OpcUa_ByteString_Clear(&value);
    OpcUa_String_Clear(&abc);
    OpcUa_String_Clear(&empty);
}

TEST_F(PrimitivesTest, AStringKeepsAZeroByteInsideIt)
{
    Input in(hex("03 00 00 00 61 00 62"));
    OpcUa_String value;
    ASSERT_EQ(OpcUa_String_BinaryDecode(&value, 0, in.pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_String_StrSize(&value), 3u);
    // The length is given explicitly, because a std::string built from the literal alone would end
    // at the zero byte.
    EXPECT_EQ(str(value), std::string("a\0b", 3));
    OpcUa_String_Clear(&value);
}

// Short input, limits and failing streams, each with the status and the
// value left behind.
TEST_F(PrimitivesTest, ShortInputAndLimitsGiveTheirOwnStatus)
{
    struct Case
    {
        const char* name;
        const char* bytes;
        // Bound to one of the targets declared below, so that cases of different types fit in one
        // table.
        std::function<OpcUa_StatusCode(OpcUa_InputStream*)> decode;
        OpcUa_StatusCode expected;
        // The stream position after the call, counting the length prefix and the part of a short
        // value that was taken.
        OpcUa_UInt32 consumed;
    };
    OpcUa_Int32 int32 = 0;
    OpcUa_DateTime dateTime = {};
    OpcUa_Guid guid = {};
    OpcUa_String string;
    OpcUa_String_Initialize(&string);
    OpcUa_ByteString byteString;
    OpcUa_ByteString_Initialize(&byteString);
    const auto readInt32 = [&](OpcUa_InputStream* s) { return OpcUa_Int32_BinaryDecode(&int32, s); };
    const auto readDateTime = [&](OpcUa_InputStream* s) { return OpcUa_DateTime_BinaryDecode(&dateTime, s); };
    const auto readGuid = [&](OpcUa_InputStream* s) { return OpcUa_Guid_BinaryDecode(&guid, s); };
    // Returns a reader with the limit built in. The limit is captured by value because the
    // parameter is gone by the time the returned reader runs, while the string outlives the table.
    const auto readString = [&](OpcUa_UInt32 limit) {
        return [&, limit](OpcUa_InputStream* s) { return OpcUa_String_BinaryDecode(&string, limit, s); };
    };
    const auto readByteString = [&](OpcUa_UInt32 limit) {
        return [&, limit](OpcUa_InputStream* s) { return OpcUa_ByteString_BinaryDecode(&byteString, limit, s); };
    };
    // A short number takes what is there: the DateTime row takes 4 bytes of the low half and 1 of
    // the high, so 5. A Guid's last eight bytes are read as a block and have their own status: 4 +
    // 2 + 2 + 2 of 8 gives 10. A length is checked before the content, so 0x0B = 11 against a
    // limit of 10 stops after 4 bytes, while 2 against 2 passes. A limit of 0 means none, yet a
    // length of -2 is still refused, as -1 is the one negative length that stands for null.
    const Case cases[] = {
        {"Int32 with 3 bytes", "01 02 03", readInt32, OpcUa_BadNotSupported, 3},
        {"Int32 at the end", "", readInt32, OpcUa_BadEndOfStream, 0},
        {"DateTime high half short", "01 02 03 04 05", readDateTime, OpcUa_BadNotSupported, 5},
        {"Guid Data2 short", "01 02 03 04 05", readGuid, OpcUa_BadNotSupported, 5},
        {"Guid Data4 short", "01 02 03 04 05 06 07 08 09 0A", readGuid, OpcUa_BadExpectedStreamToBlock, 10},
        {"String of 10 with 5 left", "0A 00 00 00 61 62 63 64 65", readString(0), OpcUa_BadDecodingError, 9},
        {"String over the limit", "0B 00 00 00 61", readString(10), OpcUa_BadEncodingLimitsExceeded, 4},
        {"String at the limit", "02 00 00 00 61 62", readString(2), OpcUa_Good, 6},
        {"String length -2, limit", "FE FF FF FF", readString(100), OpcUa_BadEncodingLimitsExceeded, 4},
        {"String length -2, no limit", "FE FF FF FF", readString(0), OpcUa_BadEncodingLimitsExceeded, 4},
        {"ByteString length -2", "FE FF FF FF", readByteString(0), OpcUa_BadEncodingLimitsExceeded, 4},
        {"ByteString over the limit", "05 00 00 00 01", readByteString(4), OpcUa_BadEncodingLimitsExceeded, 4},
        {"ByteString short", "05 00 00 00 01", readByteString(0), OpcUa_BadDecodingError, 5},
        {"ByteString length short", "05 00", readByteString(0), OpcUa_BadNotSupported, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Non-zero values go in before each case. The last case decodes a byte string, so guid and
        // dateTime still hold these sevens when the checks after the loop begin, and the zeros
        // found there come from the failed decode.
        int32 = 7;
        memset(&dateTime, 7, sizeof(dateTime));
        memset(&guid, 7, sizeof(guid));
        Input in(hex(c.bytes));
        EXPECT_EQ(statusText(c.decode(in.pStream)), statusText(c.expected));
        EXPECT_EQ(in.position(), c.consumed);
        // A successful case leaves a string that owns memory, and the next case decodes into the
        // same variable.
        OpcUa_String_Clear(&string);
        OpcUa_ByteString_Clear(&byteString);
    }
    // Failed reads leave zeros and null values.
    Input shortInt(hex("01 02 03"));
    int32 = 7;
    EXPECT_EQ(OpcUa_Int32_BinaryDecode(&int32, shortInt.pStream), OpcUa_BadNotSupported);
    EXPECT_EQ(int32, 0);
    // Data1 to Data3 are complete here and Data4 has one byte of eight, yet the whole Guid has to
    // come back null.
    Input shortGuid(hex("01 02 03 04 05 06 07 08 09"));
    EXPECT_EQ(OpcUa_Guid_BinaryDecode(&guid, shortGuid.pStream), OpcUa_BadExpectedStreamToBlock);
    EXPECT_TRUE(OpcUa_Guid_IsNull(&guid));
    // The low half could be read in full, but it is zeroed together with the missing high half.
    Input shortDate(hex("01 02 03 04 05"));
    EXPECT_EQ(OpcUa_DateTime_BinaryDecode(&dateTime, shortDate.pStream), OpcUa_BadNotSupported);
    EXPECT_EQ(dateTime.dwLowDateTime | dateTime.dwHighDateTime, 0u);
    Input shortString(hex("03 00 00 00 61"));
    EXPECT_EQ(OpcUa_String_BinaryDecode(&string, 0, shortString.pStream), OpcUa_BadDecodingError);
    EXPECT_TRUE(OpcUa_String_IsNull(&string));
}

TEST_F(PrimitivesTest, NullArgumentsAndFailingStreams)
{
    OpcUa_Int32 value = 0;
    OpcUa_String string;
    OpcUa_String_Initialize(&string);
    EXPECT_EQ(OpcUa_Int32_BinaryEncode(1, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Int32_BinaryDecode(nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_String_BinaryEncode(nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_String_BinaryDecode(&string, 0, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_ByteString_BinaryDecode(nullptr, 0, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Guid_BinaryEncode(nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_DateTime_BinaryDecode(nullptr, nullptr), OpcUa_BadInvalidArgument);

    // A stream of the other direction refuses the call; its status comes back.
    Output out;
    EXPECT_EQ(OpcUa_Int32_BinaryDecode(&value, out.pStream), OpcUa_BadInvalidArgument);
    // The stream has a byte in it, so the refusal comes from its direction and not from its being
    // empty.
    Input in(hex("01"));
    EXPECT_EQ(OpcUa_Int32_BinaryEncode(1, in.pStream), OpcUa_BadInvalidArgument);

    // A bounded output stream that is full.
    OpcUa_OutputStream* pFull = nullptr;
    // Block size and maximum are both 4, so one Int32 fills the stream exactly and the next single
    // byte has no room. That write is held to a bad status, not to a particular one.
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(4, 4, &pFull), OpcUa_Good);
    EXPECT_EQ(OpcUa_Int32_BinaryEncode(1, pFull), OpcUa_Good);
    EXPECT_TRUE(OpcUa_IsBad(OpcUa_Byte_BinaryEncode(1, pFull)));
    OpcUa_Stream_Delete(&pFull);
}

TEST_F(PrimitivesTest, AFailedAllocationLeavesANullString)
{
    // The stream is made before allocations start to fail, so the failure falls in the decode.
    Input in(hex("03 00 00 00 61 62 63"));
    OpcUa_String string;
    failAllocationsFrom(0);
    EXPECT_EQ(OpcUa_String_BinaryDecode(&string, 0, in.pStream), OpcUa_BadOutOfMemory);
    // Allocations are allowed again before the checks that follow, and before the stream is
    // deleted at the end of the test.
    allowAllocations();
    EXPECT_TRUE(OpcUa_String_IsNull(&string));
}

TEST_F(PrimitivesTest, TheConversionLayerCopiesAndChecksItsArguments)
{
    OpcUa_Int32 wire = 0;
    const OpcUa_Int32 native = -5;
    EXPECT_EQ(OpcUa_Int32_P_NativeToWire(&wire, &native), OpcUa_Good);
    // -5 is 0xFFFFFFFB, so the wire form starts with the low byte FB. Comparing bytes rather than
    // numbers shows the order in memory.
    EXPECT_EQ(memcmp(&wire, "\xFB\xFF\xFF\xFF", 4), 0);
    OpcUa_Int32 back = 0;
    EXPECT_EQ(OpcUa_Int32_P_WireToNative(&back, &wire), OpcUa_Good);
    EXPECT_EQ(back, native);
    const OpcUa_Guid guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    OpcUa_Guid copy = {};
    EXPECT_EQ(OpcUa_Guid_P_NativeToWire(&copy, &guid), OpcUa_Good);
    EXPECT_EQ(memcmp(&copy, &guid, sizeof(guid)), 0);
    EXPECT_EQ(OpcUa_Double_P_WireToNative(nullptr, nullptr), OpcUa_BadInvalidArgument);
    OpcUa_String s;
    EXPECT_EQ(OpcUa_String_P_NativeToWire(&s, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_String_P_WireToNative(&s, &s), OpcUa_Good);
}
