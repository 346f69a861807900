// Honest messages whose values take far more memory than wire: arrays of
// the array limit of small values a DataValue holds (a null ExtensionObject
// in 5 bytes, an empty DataValue in 3, nothing in 1) in the responses and
// requests that carry them, a server's answers to the script client as
// much as a client's requests to the proxy. The decoder's memory budget
// admits each of them, and they decode to what was written.
#include "types_support.h"

#include <functional>

namespace {

constexpr OpcUa_Int32 kLimit = 65536; // the stack's default array limit

// What each DataValue of an array holds.
enum class Held
{
    Nothing,
    NullExtensionObject,
    EmptyDataValue
};

// kLimit DataValues, each holding `held`.
OpcUa_DataValue* dataValues(Held held)
{
    // The block comes back raw, so each element has to be initialised before its variant is
    // touched. The caller hands the array to a record, whose Clear then releases it with all that
    // the elements own.
    auto* pValues = allocateArray<OpcUa_DataValue>(kLimit);
    for (OpcUa_Int32 i = 0; i < kLimit; ++i)
    {
        OpcUa_DataValue_Initialize(&pValues[i]);
        OpcUa_Variant& value = pValues[i].Value;
        // Held::Nothing matches neither branch and leaves the variant as Initialize set it, which
        // holdEach later expects to read back as OpcUaType_Null.
        if (held == Held::NullExtensionObject)
        {
            value.Datatype = OpcUaType_ExtensionObject;
            OpcUa_ExtensionObject_Create(&value.Value.ExtensionObject);
        }
        else if (held == Held::EmptyDataValue)
        {
            value.Datatype = OpcUaType_DataValue;
            // The variant holds a scalar DataValue by pointer, so the inner one needs a block of
            // its own, taken from the same allocator that Clear frees to. It is initialised at
            // once, because the encoder walks it like the outer value.
            value.Value.DataValue = allocateArray<OpcUa_DataValue>(1);
            OpcUa_DataValue_Initialize(value.Value.DataValue);
        }
    }
    return pValues;
}

bool isZero(const OpcUa_DateTime& time)
{
    return time.dwLowDateTime == 0 && time.dwHighDateTime == 0;
}

// Looks at everything in a DataValue except its Value, which callers check on their own because it
// differs with `held`.
bool isEmpty(const OpcUa_DataValue& value)
{
    return value.StatusCode == OpcUa_Good && isZero(value.SourceTimestamp) && isZero(value.ServerTimestamp) &&
           value.SourcePicoseconds == 0 && value.ServerPicoseconds == 0;
}

// Whether the decoded array is kLimit DataValues that each hold `held`.
::testing::AssertionResult holdEach(const OpcUa_DataValue* pValues, OpcUa_Int32 iCount, Held held)
{
    // The count and the pointer are tested before the loop, so a short or missing array is
    // reported as a failure and not read.
    if (iCount != kLimit || pValues == nullptr)
        return ::testing::AssertionFailure() << iCount << " values";
    for (OpcUa_Int32 i = 0; i < iCount; ++i)
    {
        const OpcUa_Variant& value = pValues[i].Value;
        // A status, a timestamp or an array flag that appeared in decoding makes the element
        // wrong, even if the held value itself is right.
        bool right = isEmpty(pValues[i]) && value.ArrayType == OpcUa_VariantArrayType_Scalar;
        switch (held)
        {
        case Held::Nothing:
            right = right && value.Datatype == OpcUaType_Null;
            break;
        case Held::NullExtensionObject:
            // A null ExtensionObject still decodes to an allocated object; what marks it as null
            // is that it has no body and a type id of 0. The pointer test comes first, so the
            // later terms can follow it.
            right = right && value.Datatype == OpcUaType_ExtensionObject && value.Value.ExtensionObject != nullptr &&
                    value.Value.ExtensionObject->Encoding == OpcUa_ExtensionObjectEncoding_None &&
                    value.Value.ExtensionObject->TypeId.NodeId.Identifier.Numeric == 0;
            break;
        case Held::EmptyDataValue:
            // The inner DataValue must be empty as well: its own variant is null and its status,
            // times and picoseconds are at their defaults.
            right = right && value.Datatype == OpcUaType_DataValue && value.Value.DataValue != nullptr &&
                    value.Value.DataValue->Value.Datatype == OpcUaType_Null && isEmpty(*value.Value.DataValue);
            break;
        }
        // Stops at the first wrong element, so a broken array gives one message with its index and
        // not up to 65536 of them.
        if (!right)
            return ::testing::AssertionFailure() << "value " << i << " of " << iCount;
    }
    return ::testing::AssertionSuccess();
}

// A message of `arrays` arrays of kLimit DataValues each holding `held`:
// the record to write, and the check of the one read back.
struct Carrier
{
    const char* type;
    // Receives a record that is already initialised and sets just the fields that matter. All that
    // it attaches belongs to the record from then on.
    std::function<void(OpcUa_Void* pRecord, int arrays, Held held)> fill;
    std::function<void(const OpcUa_Void* pRecord, int arrays, Held held)> check;
};

// The response has a single results array, so both functions ignore the `arrays` argument, and the
// shapes that use this carrier pass 1.
const Carrier kReadResponse = {
    "ReadResponse",
    [](OpcUa_Void* pRecord, int, Held held) {
        auto* pResponse = static_cast<OpcUa_ReadResponse*>(pRecord);
        pResponse->NoOfResults = kLimit;
        pResponse->Results = dataValues(held);
    },
    [](const OpcUa_Void* pRecord, int, Held held) {
        const auto* pResponse = static_cast<const OpcUa_ReadResponse*>(pRecord);
        EXPECT_TRUE(holdEach(pResponse->Results, pResponse->NoOfResults, held));
    }};

// Each result's HistoryData holds one array.
const Carrier kHistoryReadResponse = {
    "HistoryReadResponse",
    [](OpcUa_Void* pRecord, int arrays, Held held) {
        auto* pResponse = static_cast<OpcUa_HistoryReadResponse*>(pRecord);
        pResponse->NoOfResults = arrays;
        pResponse->Results = allocateArray<OpcUa_HistoryReadResult>(arrays);
        for (int i = 0; i < arrays; ++i)
        {
            OpcUa_HistoryReadResult_Initialize(&pResponse->Results[i]);
            OpcUa_ExtensionObject& data = pResponse->Results[i].HistoryData;
            data.Encoding = OpcUa_ExtensionObjectEncoding_EncodeableObject;
            // The descriptor is set next to the object because it tells the encoder how to write
            // the body and Clear how to release it.
            data.Body.EncodeableObject.Type = &OpcUa_HistoryData_EncodeableType;
            // Creates the HistoryData already initialised, so just its count and array remain to
            // be filled. A failure here leaves the lambda, not the whole test.
            ASSERT_EQ(OpcUa_EncodeableObject_Create(&OpcUa_HistoryData_EncodeableType, &data.Body.EncodeableObject.Object),
                      OpcUa_Good);
            auto* pData = static_cast<OpcUa_HistoryData*>(data.Body.EncodeableObject.Object);
            pData->NoOfDataValues = kLimit;
            pData->DataValues = dataValues(held);
        }
    },
    [](const OpcUa_Void* pRecord, int arrays, Held held) {
        const auto* pResponse = static_cast<const OpcUa_HistoryReadResponse*>(pRecord);
        ASSERT_EQ(pResponse->NoOfResults, arrays);
        for (int i = 0; i < arrays; ++i)
        {
            const OpcUa_ExtensionObject& data = pResponse->Results[i].HistoryData;
            ASSERT_EQ(data.Encoding, OpcUa_ExtensionObjectEncoding_EncodeableObject);
            // The body is an untyped pointer, so the encoding and the type id must be confirmed
            // before the cast below. Either mismatch ends the check.
            ASSERT_EQ(data.Body.EncodeableObject.Type->TypeId, OpcUa_HistoryData_EncodeableType.TypeId);
            const auto* pData = static_cast<const OpcUa_HistoryData*>(data.Body.EncodeableObject.Object);
            EXPECT_TRUE(holdEach(pData->DataValues, pData->NoOfDataValues, held)) << "result " << i;
        }
    }};

// Each WriteValue's value is a Variant array.
const Carrier kWriteRequest = {
    "WriteRequest",
    [](OpcUa_Void* pRecord, int arrays, Held held) {
        auto* pRequest = static_cast<OpcUa_WriteRequest*>(pRecord);
        pRequest->NoOfNodesToWrite = arrays;
        pRequest->NodesToWrite = allocateArray<OpcUa_WriteValue>(arrays);
        for (int i = 0; i < arrays; ++i)
        {
            OpcUa_WriteValue& write = pRequest->NodesToWrite[i];
            OpcUa_WriteValue_Initialize(&write);
            // Ids run 1000, 1001 and so on, so the check notices elements that were decoded in the
            // wrong order.
            write.NodeId.Identifier.Numeric = static_cast<OpcUa_UInt32>(1000 + i);
            write.AttributeId = 13;
            write.Value.Value.Datatype = OpcUaType_DataValue;
            write.Value.Value.ArrayType = OpcUa_VariantArrayType_Array;
            // Array variants keep their length beside the pointer, inside the union. Datatype,
            // ArrayType, Length and pointer have to agree, as the encoder and Clear both choose
            // the union member from the first two.
            write.Value.Value.Value.Array.Length = kLimit;
            write.Value.Value.Value.Array.Value.DataValueArray = dataValues(held);
        }
    },
    [](const OpcUa_Void* pRecord, int arrays, Held held) {
        const auto* pRequest = static_cast<const OpcUa_WriteRequest*>(pRecord);
        ASSERT_EQ(pRequest->NoOfNodesToWrite, arrays);
        for (int i = 0; i < arrays; ++i)
        {
            const OpcUa_WriteValue& write = pRequest->NodesToWrite[i];
            EXPECT_EQ(write.NodeId.Identifier.Numeric, static_cast<OpcUa_UInt32>(1000 + i));
            // The union member read below is valid just for an array of DataValues, so type and
            // array kind are asserted first.
            ASSERT_EQ(write.Value.Value.Datatype, OpcUaType_DataValue);
            ASSERT_EQ(write.Value.Value.ArrayType, OpcUa_VariantArrayType_Array);
            EXPECT_TRUE(holdEach(write.Value.Value.Value.Array.Value.DataValueArray, write.Value.Value.Value.Array.Length,
                                 held))
                << "write " << i;
        }
    }};

struct Shape
{
    const char* name;
    const Carrier* carrier;
    int arrays;
    Held held;
    // In UA Binary an empty DataValue is its mask byte alone, 1 byte. Holding an empty DataValue
    // adds the variant's type byte and the inner mask, 3 bytes. Holding a null ExtensionObject
    // adds the variant's type byte, a two-byte node id and an encoding byte to the outer mask, 5
    // bytes.
    size_t wireBytes; // of one DataValue
};

// Wire size is wireBytes * kLimit * arrays: the largest shape here is 5 * 65536 * 4 = 1310720
// bytes, the smallest 1 * 65536 * 2 = 131072.
const Shape kShapes[] = {
    {"a ReadResponse of DataValues holding a null ExtensionObject", &kReadResponse, 1, Held::NullExtensionObject, 5},
    {"a ReadResponse of DataValues holding an empty DataValue", &kReadResponse, 1, Held::EmptyDataValue, 3},
    {"a HistoryReadResponse of 2 results of empty DataValues", &kHistoryReadResponse, 2, Held::Nothing, 1},
    {"a WriteRequest of 2 Variant arrays of empty DataValues", &kWriteRequest, 2, Held::Nothing, 1},
    // As many arrays as the allowance covers of the costliest elements, of
    // the next costliest and of the cheapest.
    {"a HistoryReadResponse of 4 results of DataValues holding a null ExtensionObject", &kHistoryReadResponse, 4,
     Held::NullExtensionObject, 5},
    {"a WriteRequest of 3 Variant arrays of DataValues holding an empty DataValue", &kWriteRequest, 3,
     Held::EmptyDataValue, 3},
    {"a WriteRequest of 7 Variant arrays of empty DataValues", &kWriteRequest, 7, Held::Nothing, 1},
};

class LargeMessages : public TypesTest
{
};

} // namespace

// Each shape is filled, written, measured, read back and compared. The size check proves that the
// message is as compact as the shape claims, without which a successful decode would say little
// about memory use.
TEST_F(LargeMessages, ArraysOfTheLimitOfSmallBoxedValuesDecode)
{
    for (const Shape& shape : kShapes)
    {
        SCOPED_TRACE(shape.name);
        OpcUa_EncodeableType* pType = knownType(shape.carrier->type);
        ASSERT_NE(pType, nullptr);
        // Declared outside the block so that the bytes outlive the source record, which is cleared
        // and freed before decoding. The two large object trees therefore do not exist at the same
        // time.
        Bytes bytes;
        {
            Record record(pType);
            shape.carrier->fill(record.get(), shape.arrays, shape.held);
            bytes = writeMessage(pType, record.get());
        }
        // The values make the message, each in its smallest form.
        const size_t values = shape.wireBytes * kLimit * static_cast<size_t>(shape.arrays);
        ASSERT_GE(bytes.size(), values);
        // Headers, counts and wrappers may take less than 100 bytes per array. For the first shape
        // the message must be at least 327680 and below 327780 bytes.
        ASSERT_LT(bytes.size(), values + 100 * static_cast<size_t>(shape.arrays));

        OpcUa_EncodeableType* pRead = nullptr;
        OpcUa_Void* pRecord = nullptr;
        ASSERT_EQ(readMessage(bytes, pType, &pRead, &pRecord), OpcUa_Good) << bytes.size() << " bytes";
        EXPECT_EQ(pRead, pType);
        // An ASSERT that fails inside the check returns from that lambda alone, so the delete
        // below still runs.
        shape.carrier->check(pRecord, shape.arrays, shape.held);
        // ReadMessage allocated the record, so the test owns it; the type that was read tells how
        // to clear it before it is freed.
        OpcUa_EncodeableObject_Delete(pRead, &pRecord);
    }
}
