// The five operations of every known type, checked once over the whole list:
// an initialised record and a filled sample of each type (type_samples.h)
// size, encode and decode consistently, a decode that fails anywhere leaves
// nothing behind, and missing arguments are refused without side effects.
#include "type_samples.h"
#include "types_support.h"

#include "opcua_memorystream.h"

namespace {

// Runs one set of checks over whole lists of types instead of naming types one by one. Descriptors
// come from the known-type list or, paired with prepared bytes, from samples(), and their function
// pointers are called directly. Initialised records go from memory to bytes and back, and samples
// go from bytes to memory and back, so size, encoding and decoding are held against each other.
// Further tests cut the input short, leave arguments out or make the encoder fail, then look at
// the status and at what was left behind.
Bytes sampleBytes(const TypeSample& sample)
{
    return Bytes(sample.bytes, sample.bytes + sample.length);
}

class EveryType : public TypesTest
{
protected:
    // Each sample with its descriptor, in known-type order.
    std::vector<std::pair<OpcUa_EncodeableType*, Bytes>> samples()
    {
        std::vector<std::pair<OpcUa_EncodeableType*, Bytes>> result;
        for (size_t i = 0; i < kTypeSampleCount; ++i)
        {
            OpcUa_EncodeableType* pType = knownType(kTypeSamples[i].name);
            // The function returns a value, so gtest's ASSERT macros cannot be used in it. An
            // unknown name is reported and left out, and the other samples still run.
            EXPECT_NE(pType, nullptr) << kTypeSamples[i].name;
            if (pType != nullptr)
            {
                result.emplace_back(pType, sampleBytes(kTypeSamples[i]));
            }
        }
        return result;
    }
};

TEST_F(EveryType, InitializedRecordsSizeAsTheyEncodeAndDecodeBackToInitialized)
{
    for (OpcUa_EncodeableType* pType : knownTypes())
    {
        SCOPED_TRACE(pType->TypeName);
        Record record(pType);
        OpcUa_Int32 iSize = -7;
        {
            Encoding encoding;
            ASSERT_EQ(pType->GetSize(record.get(), encoding.encoder(), &iSize), OpcUa_Good);
            EXPECT_TRUE(encoding.bytes().empty()) << "sizing wrote bytes";
        }
        const Bytes bytes = encodeRecord(pType, record.get());
        // A negative size would turn into a huge unsigned number in this cast and fail the
        // comparison as well.
        EXPECT_EQ(static_cast<size_t>(iSize), bytes.size());
        // An initialised record encodes as small as the type can: the
        // minimum the decoder holds claimed counts against.
        EXPECT_EQ(pType->MinimumEncodedSize, bytes.size());

        Record decoded(pType, false);
        OpcUa_UInt32 uConsumed = 0;
        ASSERT_EQ(decodeRecord(pType, bytes, decoded.get(), &uConsumed), OpcUa_Good);
        EXPECT_EQ(uConsumed, bytes.size());
        EXPECT_TRUE(decoded.isInitialized());
    }
}

TEST_F(EveryType, FilledSamplesDecodeAndEncodeToTheSameBytes)
{
    for (const auto& [pType, bytes] : samples())
    {
        SCOPED_TRACE(pType->TypeName);
        Record record(pType, false);
        OpcUa_UInt32 uConsumed = 0;
        ASSERT_EQ(decodeRecord(pType, bytes, record.get(), &uConsumed), OpcUa_Good);
        // Catches a decoder that reports success but stops before the end, which the status alone
        // would not show.
        EXPECT_EQ(uConsumed, bytes.size());

        OpcUa_Int32 iSize = -7;
        Encoding encoding;
        ASSERT_EQ(pType->GetSize(record.get(), encoding.encoder(), &iSize), OpcUa_Good);
        EXPECT_EQ(static_cast<size_t>(iSize), bytes.size());
        EXPECT_EQ(hex(encodeRecord(pType, record.get())), hex(bytes));

        pType->Clear(record.get());
        EXPECT_TRUE(record.isInitialized());
        // Clear must leave no pointer to what it released, otherwise this second call would
        // release it twice.
        pType->Clear(record.get());
        EXPECT_TRUE(record.isInitialized()) << "a second Clear changed the record";
    }
}

// A sample of n bytes gives n decodes, from no input at all up to n - 1 bytes. The cuts thus fall
// inside strings, array elements and nested bodies, where parts already allocated have to be
// released again. A fresh record is used for each cut, so no state carries over.
TEST_F(EveryType, ADecodeCutShortAnywhereLeavesTheRecordEmpty)
{
    for (const auto& [pType, bytes] : samples())
    {
        SCOPED_TRACE(pType->TypeName);
        for (size_t length = 0; length < bytes.size(); ++length)
        {
            Record record(pType);
            const OpcUa_StatusCode uStatus =
                decodeRecord(pType, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(length)), record.get());
            ASSERT_TRUE(OpcUa_IsBad(uStatus)) << "decoded from the first " << length << " bytes";
            ASSERT_TRUE(record.isInitialized()) << "cut after " << length << " bytes";
        }
    }
}

TEST_F(EveryType, MissingArgumentsAreRefusedAndChangeNothing)
{
    for (const auto& [pType, bytes] : samples())
    {
        SCOPED_TRACE(pType->TypeName);
        // These two calls return nothing to check; the test passes if they come back without
        // touching the null pointer.
        pType->Initialize(nullptr);
        pType->Clear(nullptr);

        Record record(pType);
        ASSERT_EQ(decodeRecord(pType, bytes, record.get()), OpcUa_Good);
        {
            Encoding encoding;
            OpcUa_Int32 iSize = 5;
            EXPECT_EQ(pType->GetSize(nullptr, encoding.encoder(), &iSize), OpcUa_BadInvalidArgument);
            EXPECT_EQ(pType->GetSize(record.get(), nullptr, &iSize), OpcUa_BadInvalidArgument);
            EXPECT_EQ(pType->GetSize(record.get(), encoding.encoder(), nullptr), OpcUa_BadInvalidArgument);
            // Refused arguments leave the result alone, unlike a field that fails during sizing,
            // which sets it to -1.
            EXPECT_EQ(iSize, 5);
            EXPECT_EQ(pType->Encode(nullptr, encoding.encoder()), OpcUa_BadInvalidArgument);
            EXPECT_EQ(pType->Encode(record.get(), nullptr), OpcUa_BadInvalidArgument);
            EXPECT_TRUE(encoding.bytes().empty());
        }
        {
            Decoding decoding(bytes);
            EXPECT_EQ(pType->Decode(nullptr, decoding.decoder()), OpcUa_BadInvalidArgument);
            EXPECT_EQ(pType->Decode(record.get(), nullptr), OpcUa_BadInvalidArgument);
            // The decoder was given valid input, so a position of 0 shows that the arguments were
            // checked before anything was read.
            EXPECT_EQ(decoding.position(), 0u);
        }
        EXPECT_EQ(hex(encodeRecord(pType, record.get())), hex(bytes)) << "a refused call changed the record";
    }
}

TEST_F(EveryType, AFailingEncoderEndsTheOperationWithItsStatus)
{
    for (const auto& [pType, bytes] : samples())
    {
        SCOPED_TRACE(pType->TypeName);
        Record record(pType);
        ASSERT_EQ(decodeRecord(pType, bytes, record.get()), OpcUa_Good);

        // An encoder that is not opened refuses every field, sized or written.
        Encoding encoding;
        OpcUa_Int32 iSize = 5;
        EXPECT_EQ(pType->GetSize(record.get(), encoding.prototype(), &iSize), OpcUa_BadInvalidState);
        EXPECT_EQ(iSize, -1);
        EXPECT_EQ(pType->Encode(record.get(), encoding.prototype()), OpcUa_BadInvalidState);

        // A stream one byte too short: the stream's own status comes back.
        Encoding shortEncoding(static_cast<OpcUa_UInt32>(bytes.size() - 1));
        EXPECT_EQ(pType->Encode(record.get(), shortEncoding.encoder()), OpcUa_BadEndOfStream);
    }
}

} // namespace
