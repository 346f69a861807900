// Initialize and Clear of the message types, and the enumeration
// descriptors: what the records need before any byte is encoded.
#include "records.h"

namespace {

using Clearing = TypesTest;

TEST_F(Clearing, EveryTypeClearsBackToItsInitializedState)
{
    for (OpcUa_EncodeableType* pType : knownTypes())
    {
        SCOPED_TRACE(pType->TypeName);
        pType->Initialize(nullptr);
        pType->Clear(nullptr);
        Record record(pType);
        pType->Clear(record.get());
        EXPECT_TRUE(record.isInitialized());
        pType->Clear(record.get());
        EXPECT_TRUE(record.isInitialized());
    }
}

TEST_F(Clearing, ArraysAreReleasedByTheirPointerNotTheirCount)
{
    Record request(&OpcUa_ReadRequest_EncodeableType);
    auto* pRequest = request.as<OpcUa_ReadRequest>();

    // A count without a block: nothing to clear, the count goes back to 0.
    pRequest->NoOfNodesToRead = 3;
    OpcUa_ReadRequest_Clear(pRequest);
    EXPECT_TRUE(request.isInitialized());

    // A block with count 0 is freed all the same (the sanitizer build
    // reports the block otherwise).
    pRequest->NodesToRead = allocateArray<OpcUa_ReadValueId>(2);
    pRequest->NoOfNodesToRead = 0;
    OpcUa_ReadRequest_Clear(pRequest);
    EXPECT_TRUE(request.isInitialized());

    // Elements are cleared with everything they own.
    pRequest->NoOfNodesToRead = 2;
    pRequest->NodesToRead = allocateArray<OpcUa_ReadValueId>(2);
    for (int i = 0; i < 2; ++i)
    {
        OpcUa_ReadValueId_Initialize(&pRequest->NodesToRead[i]);
        setString(&pRequest->NodesToRead[i].IndexRange, "0:1");
    }
    OpcUa_ReadRequest_Clear(pRequest);
    EXPECT_TRUE(request.isInitialized());
}

TEST(EnumeratedTypes, DescriptorsListTheirMembersInTheirOwnOrder)
{
    const struct
    {
        const OpcUa_EnumeratedType* type;
        const char* name;
        int count;
        const char* last;
        OpcUa_Int32 lastValue;
    } cases[] = {
        {&OpcUa_NodeAttributesMask_EnumeratedType, "NodeAttributesMask", 32, "View", 1335532},
        {&OpcUa_AttributeWriteMask_EnumeratedType, "AttributeWriteMask", 23, "ValueForVariableType", 2097152},
        {&OpcUa_FilterOperator_EnumeratedType, "FilterOperator", 18, "BitwiseOr", 17},
        {&OpcUa_BrowseResultMask_EnumeratedType, "BrowseResultMask", 10, "TargetInfo", 60},
        {&OpcUa_EnumeratedTestType_EnumeratedType, "EnumeratedTestType", 3, "Green", 5},
        {&OpcUa_ExceptionDeviationFormat_EnumeratedType, "ExceptionDeviationFormat", 5, "Unknown", 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.type->TypeName, c.name);
        int count = 0;
        while (c.type->Values[count].Name != nullptr)
        {
            ++count;
        }
        ASSERT_EQ(count, c.count);
        EXPECT_STREQ(c.type->Values[count - 1].Name, c.last);
        EXPECT_EQ(c.type->Values[count - 1].Value, c.lastValue);
        EXPECT_EQ(c.type->Values[count].Value, 0) << "the end entry";
    }
    // The composite masks follow the single bits.
    const OpcUa_EnumeratedValue* pBrowse = OpcUa_BrowseResultMask_EnumeratedType.Values;
    EXPECT_STREQ(pBrowse[7].Name, "All");
    EXPECT_EQ(pBrowse[7].Value, 63);
    EXPECT_STREQ(pBrowse[8].Name, "ReferenceTypeInfo");
    EXPECT_EQ(pBrowse[8].Value, 3);
    const OpcUa_EnumeratedValue* pAttributes = OpcUa_NodeAttributesMask_EnumeratedType.Values;
    EXPECT_STREQ(pAttributes[22].Name, "Value");
    EXPECT_STREQ(pAttributes[23].Name, "All");
    EXPECT_EQ(pAttributes[23].Value, 0x3FFFFF);
}

} // namespace
