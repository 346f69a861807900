// The known-type list, the descriptors in it and their registration in the
// stack's type table.
#include "type_samples.h"
#include "records.h"

#include <cstddef>
#include <map>

namespace {

TEST(KnownTypes, TheListHoldsEveryTypeOnceInTableOrderAndEndsWithNull)
{
    // The size check has to stop the test when it fails, because the loop below indexes
    // kTypeSamples with the same i and would run past the shorter table.
    const std::vector<OpcUa_EncodeableType*> types = knownTypes();
    ASSERT_EQ(types.size(), 214u);
    ASSERT_EQ(types.size(), kTypeSampleCount);
    EXPECT_STREQ(types.front()->TypeName, "Node");
    EXPECT_STREQ(types.back()->TypeName, "Annotation");
    // The 214 entries take indexes 0 to 213, so index 214 is the null that ends the walk in
    // knownTypes().
    EXPECT_EQ(OpcUa_KnownEncodeableTypes[214], nullptr);
    for (size_t i = 0; i < types.size(); ++i)
    {
        EXPECT_STREQ(types[i]->TypeName, kTypeSamples[i].name) << "entry " << i + 1;
    }
}

TEST(KnownTypes, DescriptorsAreCompleteAndShareNoId)
{
    std::map<OpcUa_UInt32, const char*> owners;
    for (OpcUa_EncodeableType* pType : knownTypes())
    {
        SCOPED_TRACE(pType->TypeName);
        EXPECT_EQ(pType->NamespaceUri, nullptr);
        EXPECT_GT(pType->AllocationSize, 0u);
        EXPECT_NE(pType->Initialize, nullptr);
        EXPECT_NE(pType->Clear, nullptr);
        EXPECT_NE(pType->GetSize, nullptr);
        EXPECT_NE(pType->Encode, nullptr);
        EXPECT_NE(pType->Decode, nullptr);
        for (OpcUa_UInt32 uId : {pType->TypeId, pType->BinaryEncodingTypeId, pType->XmlEncodingTypeId})
        {
            EXPECT_NE(uId, 0u);
            // emplace leaves an id that is already present untouched, so on a duplicate `it`
            // points at the earlier owner and the message can name both types.
            const auto [it, inserted] = owners.emplace(uId, pType->TypeName);
            EXPECT_TRUE(inserted) << "id " << uId << " is also " << it->second << "'s";
        }
    }
    // Each of the 214 types brings three ids, and 214 * 3 = 642 holds if none was shared.
    EXPECT_EQ(owners.size(), 642u);
}

TEST(KnownTypes, RecordsHoldTheirFieldsInTableOrder)
{
    EXPECT_EQ(OpcUa_ReadRequest_EncodeableType.AllocationSize, sizeof(OpcUa_ReadRequest));
    EXPECT_EQ(offsetof(OpcUa_ReadRequest, RequestHeader), 0u);
    // Order is checked instead of exact offsets, since padding and pointer size differ between
    // platforms.
    EXPECT_LT(offsetof(OpcUa_ReadRequest, RequestHeader), offsetof(OpcUa_ReadRequest, MaxAge));
    EXPECT_LT(offsetof(OpcUa_ReadRequest, MaxAge), offsetof(OpcUa_ReadRequest, TimestampsToReturn));
    EXPECT_LT(offsetof(OpcUa_ReadRequest, TimestampsToReturn), offsetof(OpcUa_ReadRequest, NoOfNodesToRead));
    EXPECT_LT(offsetof(OpcUa_ReadRequest, NoOfNodesToRead), offsetof(OpcUa_ReadRequest, NodesToRead));
    // A fault may stand in for any response: its record is a response's header part.
    EXPECT_EQ(sizeof(OpcUa_ServiceFault), sizeof(OpcUa_ResponseHeader));
    EXPECT_EQ(offsetof(OpcUa_ReadResponse, ResponseHeader), 0u);
}

using KnownTypesInTheStack = TypesTest;

TEST_F(KnownTypesInTheStack, EveryIdOfEveryTypeFindsItsDescriptor)
{
    for (OpcUa_EncodeableType* pType : knownTypes())
    {
        SCOPED_TRACE(pType->TypeName);
        for (OpcUa_UInt32 uId : {pType->TypeId, pType->BinaryEncodingTypeId, pType->XmlEncodingTypeId})
        {
            OpcUa_EncodeableType* pFound = nullptr;
            // The null namespace matches the null NamespaceUri that the descriptors carry. Each
            // type is looked up three times, once per id, and all three must lead to the same
            // descriptor.
            ASSERT_EQ(OpcUa_EncodeableTypeTable_Find(&OpcUa_ProxyStub_g_EncodeableTypes, uId, nullptr, &pFound),
                      OpcUa_Good);
            ASSERT_NE(pFound, nullptr);
            // Name and decode function are compared, not the descriptor's address, so the test
            // also holds for a table that returns a copy.
            EXPECT_STREQ(pFound->TypeName, pType->TypeName);
            EXPECT_EQ(pFound->Decode, pType->Decode);
        }
    }
}

} // namespace
