/*
 * Checks the table that leads from a numeric id and a namespace to the descriptor of an encodeable
 * type, and the functions that use a descriptor to make, compare, wrap and free objects.
 * Descriptors of a small sample record are added to a table and looked up by their type, binary or
 * XML id; the table answers with its own copies. A lookup that finds nothing gives a good status
 * and a null pointer, not an error. Failed additions, and lookups during additions, must not
 * disturb what the table already holds.
 */
#include "values_fixture.h"

#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_proxystub.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// A small record with something to free, so that a missed Clear shows.
struct Sample
{
    OpcUa_Int32 Number;
    OpcUa_String Text;
};

// Works on memory that holds no valid record yet. The string must be initialised here, as
// sampleClear releases whatever it finds in it.
void sampleInitialize(void* pValue)
{
    auto* pSample = static_cast<Sample*>(pValue);
    pSample->Number = 0;
    OpcUa_String_Initialize(&pSample->Text);
}

void sampleClear(void* pValue)
{
    auto* pSample = static_cast<Sample*>(pValue);
    pSample->Number = 0;
    OpcUa_String_Clear(&pSample->Text);
}

// Starts from a zeroed descriptor, so fields not set here stay null or 0. An id of 0 means that
// there is none of that kind, and a null namespaceUri stands for the standard's namespace. Name
// and URI are stored as pointers, so the strings must outlive the descriptor.
OpcUa_EncodeableType sampleType(const char* name, OpcUa_UInt32 typeId, OpcUa_UInt32 binaryId, OpcUa_UInt32 xmlId,
                                const char* namespaceUri = nullptr)
{
    OpcUa_EncodeableType type = {};
    type.TypeName = name;
    type.TypeId = typeId;
    type.BinaryEncodingTypeId = binaryId;
    type.XmlEncodingTypeId = xmlId;
    type.NamespaceUri = namespaceUri;
    type.AllocationSize = sizeof(Sample);
    type.Initialize = sampleInitialize;
    type.Clear = sampleClear;
    return type;
}

// A table in caller memory, created and deleted with the test.
struct Table
{
    Table() { EXPECT_EQ(OpcUa_EncodeableTypeTable_Create(&table), OpcUa_Good); }
    ~Table() { OpcUa_EncodeableTypeTable_Delete(&table); }

    // Takes the list by value, so the null appended here stays out of the caller's vector. With a
    // count of 0, AddTypes reads up to that null.
    OpcUa_StatusCode add(std::vector<OpcUa_EncodeableType*> types)
    {
        types.push_back(nullptr);
        return OpcUa_EncodeableTypeTable_AddTypes(&table, 0, types.data());
    }
    // The pointer starts at 0x1, so a null result proves that the lookup wrote it. A found
    // descriptor belongs to the table and must not be used after it.
    OpcUa_EncodeableType* find(OpcUa_UInt32 id, const char* namespaceUri = nullptr, OpcUa_StatusCode* pStatus = nullptr)
    {
        OpcUa_EncodeableType* pType = reinterpret_cast<OpcUa_EncodeableType*>(0x1);
        const OpcUa_StatusCode status = OpcUa_EncodeableTypeTable_Find(&table, id, namespaceUri, &pType);
        if (pStatus)
            *pStatus = status;
        return pType;
    }

    OpcUa_EncodeableTypeTable table;
};

const char* const kUri = "urn:kelvo:test";
} // namespace

using TypeTableTest = ValuesTest;

TEST_F(TypeTableTest, FindsATypeByEachOfItsIdsButNotByZero)
{
    Table t;
    OpcUa_EncodeableType type = sampleType("Sample", 100, 101, 0);
    OpcUa_EncodeableType other = sampleType("Other", 200, 202, 201);
    ASSERT_EQ(t.add({&type, &other}), OpcUa_Good);
    EXPECT_EQ(t.table.TypeCount, 2);
    // Each nonzero id is an entry of its own: 100 and 101 for Sample, whose XML id is 0, and 200,
    // 201 and 202 for Other, so 2 + 3 = 5.
    EXPECT_EQ(t.table.EntryCount, 5);

    OpcUa_StatusCode status = 0;
    OpcUa_EncodeableType* pById = t.find(100, nullptr, &status);
    EXPECT_EQ(status, OpcUa_Good);
    ASSERT_NE(pById, nullptr);
    EXPECT_EQ(t.find(101), pById);
    EXPECT_STREQ(pById->TypeName, "Sample");
    // The table holds its own copy of the descriptor.
    EXPECT_NE(pById, &type);
    EXPECT_EQ(OpcUa_EncodeableType_Compare(pById, &type), 0);
    EXPECT_STREQ(t.find(201)->TypeName, "Other");

    // Probes the edges: the 0 of the unused XML id, one below the lowest id, one in the gap
    // between the two types and one above the highest.
    for (OpcUa_UInt32 id : {0u, 99u, 102u, 203u})
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(t.find(id, nullptr, &status), nullptr);
        EXPECT_EQ(status, OpcUa_GoodNoData);
    }
    // Ids of the standard's namespace are not found under another one.
    EXPECT_EQ(t.find(100, kUri), nullptr);
}

TEST_F(TypeTableTest, TellsTypesWithOneIdApartByTheirNamespace)
{
    Table t;
    OpcUa_EncodeableType standard = sampleType("Standard", 300, 301, 0);
    OpcUa_EncodeableType vendor = sampleType("Vendor", 300, 301, 0, kUri);
    // The vendor type goes in first, so the right answer for the standard one cannot come from the
    // order of adding.
    ASSERT_EQ(t.add({&vendor, &standard}), OpcUa_Good);

    EXPECT_STREQ(t.find(300)->TypeName, "Standard");
    EXPECT_STREQ(t.find(301)->TypeName, "Standard");
    // The key's URI need not be the descriptor's pointer.
    const std::string uri = kUri;
    EXPECT_STREQ(t.find(300, uri.c_str())->TypeName, "Vendor");
    // One character short of the URI: a matching prefix is not enough.
    EXPECT_EQ(t.find(300, "urn:kelvo:tes"), nullptr);
}

TEST_F(TypeTableTest, AddsInStepsAndAnEmptyListChangesNothing)
{
    Table t;
    OpcUa_StatusCode status = 0;
    EXPECT_EQ(t.find(1, nullptr, &status), nullptr);
    EXPECT_EQ(status, OpcUa_GoodNoData);

    OpcUa_EncodeableType* none[] = {nullptr};
    EXPECT_EQ(OpcUa_EncodeableTypeTable_AddTypes(&t.table, 0, none), OpcUa_Good);
    EXPECT_EQ(t.table.TypeCount, 0);
    EXPECT_EQ(t.table.Types, nullptr);

    OpcUa_EncodeableType first = sampleType("First", 10, 11, 12);
    OpcUa_EncodeableType second = sampleType("Second", 20, 21, 22);
    // Its ids lie below those already in the table, so lookups must not rely on types arriving in
    // rising order.
    OpcUa_EncodeableType third = sampleType("Third", 5, 6, 7);
    ASSERT_EQ(t.add({&first}), OpcUa_Good);
    // An explicit count takes that many, terminator or not.
    OpcUa_EncodeableType* list[] = {&second, &third};
    ASSERT_EQ(OpcUa_EncodeableTypeTable_AddTypes(&t.table, 2, list), OpcUa_Good);
    EXPECT_EQ(t.table.TypeCount, 3);
    for (OpcUa_UInt32 id : {10u, 11u, 12u, 20u, 21u, 22u, 5u, 6u, 7u})
        EXPECT_NE(t.find(id), nullptr) << id;
    EXPECT_STREQ(t.find(12)->TypeName, "First");

    EXPECT_EQ(OpcUa_EncodeableTypeTable_AddTypes(nullptr, 0, none), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_EncodeableTypeTable_AddTypes(&t.table, 0, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_EncodeableTypeTable_Find(&t.table, 10, nullptr, nullptr), OpcUa_BadInvalidArgument);
}

TEST_F(TypeTableTest, AFailedAddLeavesTheTableAsItWas)
{
    Table t;
    OpcUa_EncodeableType first = sampleType("First", 10, 11, 12);
    OpcUa_EncodeableType second = sampleType("Second", 20, 21, 22);
    ASSERT_EQ(t.add({&first}), OpcUa_Good);
    // An addition takes effect as a whole or not at all: after a failed allocation Second is not
    // found and the count is still 1. The sweep ends with an addition that succeeds, so Second is
    // found after it.
    sweepAllocationFailures([&] { return t.add({&second}); },
                            [&](OpcUa_StatusCode status) {
                                EXPECT_EQ(status, OpcUa_BadOutOfMemory);
                                EXPECT_EQ(t.table.TypeCount, 1);
                                EXPECT_STREQ(t.find(11)->TypeName, "First");
                                EXPECT_EQ(t.find(21), nullptr);
                            });
    EXPECT_STREQ(t.find(21)->TypeName, "Second");
}

TEST_F(TypeTableTest, ComparesDescriptorsByIdThenNamespace)
{
    OpcUa_EncodeableType low = sampleType("Low", 1, 0, 0);
    OpcUa_EncodeableType high = sampleType("High", 2, 0, 0);
    OpcUa_EncodeableType vendor = sampleType("Vendor", 1, 0, 0, kUri);
    OpcUa_EncodeableType longer = sampleType("Longer", 1, 0, 0, "urn:kelvo:test:more");
    // Same TypeId but other encoding ids: the comparison leaves those out, so this one equals low.
    OpcUa_EncodeableType sameAsLow = sampleType("Copy", 1, 9, 9);

    EXPECT_EQ(OpcUa_EncodeableType_Compare(&low, &low), 0);
    EXPECT_EQ(OpcUa_EncodeableType_Compare(&low, &sameAsLow), 0);
    EXPECT_LT(OpcUa_EncodeableType_Compare(&low, &high), 0);
    EXPECT_GT(OpcUa_EncodeableType_Compare(&high, &low), 0);
    // With equal ids the namespace decides. Null comes before a URI, and a URI comes before a
    // longer one that begins with it.
    EXPECT_LT(OpcUa_EncodeableType_Compare(&low, &vendor), 0);
    EXPECT_GT(OpcUa_EncodeableType_Compare(&vendor, &low), 0);
    EXPECT_LT(OpcUa_EncodeableType_Compare(&vendor, &longer), 0);
    EXPECT_LT(OpcUa_EncodeableType_Compare(nullptr, &low), 0);
    EXPECT_GT(OpcUa_EncodeableType_Compare(&low, nullptr), 0);
}

TEST_F(TypeTableTest, TheStacksTableLivesWithTheStack)
{
    OpcUa_EncodeableType type = sampleType("Stacked", 60000, 60001, 60002);
    OpcUa_EncodeableType* list[] = {&type, nullptr};
    ASSERT_EQ(OpcUa_ProxyStub_AddTypes(list), OpcUa_Good);
    OpcUa_EncodeableType* pFound = nullptr;
    EXPECT_EQ(OpcUa_EncodeableTypeTable_Find(&OpcUa_ProxyStub_g_EncodeableTypes, 60001, nullptr, &pFound),
              OpcUa_Good);
    ASSERT_NE(pFound, nullptr);
    EXPECT_STREQ(pFound->TypeName, "Stacked");

    // A later initialisation starts again without the types added before.
    OpcUa_ProxyStub_Clear();
    EXPECT_EQ(OpcUa_ProxyStub_g_EncodeableTypes.TypeCount, 0);
    // Between Clear and the next start the stack's table takes no types, and the call is refused
    // by its state.
    EXPECT_EQ(OpcUa_ProxyStub_AddTypes(list), OpcUa_BadInvalidState);
    // Runs the fixture's start a second time to bring the stack up again; types have to be added
    // anew after that.
    SetUp();
    EXPECT_EQ(OpcUa_EncodeableTypeTable_Find(&OpcUa_ProxyStub_g_EncodeableTypes, 60001, nullptr, &pFound),
              OpcUa_GoodNoData);
}

TEST_F(TypeTableTest, MessageContextTakesTheConfiguredLimits)
{
    OpcUa_MessageContext context;
    // Fills the context with a pattern, so that each value checked below must have been written by
    // Initialize.
    memset(&context, 0xAB, sizeof(context));
    OpcUa_MessageContext_Initialize(&context);
    EXPECT_EQ(context.MaxArrayLength, 65536);
    EXPECT_EQ(context.MaxStringLength, 16777216);
    EXPECT_EQ(context.MaxByteStringLength, 16777216);
    EXPECT_EQ(context.MaxMessageLength, 16777216);
    EXPECT_EQ(context.KnownTypes, nullptr);
    EXPECT_EQ(context.NamespaceUris, nullptr);
    EXPECT_FALSE(context.AlwaysCheckLengths);

    OpcUa_MessageContext_Clear(&context);
    EXPECT_EQ(context.MaxArrayLength, 0);
    OpcUa_MessageContext_Initialize(nullptr);
    OpcUa_MessageContext_Clear(nullptr);
}

TEST_F(TypeTableTest, ObjectsAreMadeAndReleasedThroughTheirDescriptor)
{
    OpcUa_EncodeableType type = sampleType("Sample", 100, 101, 0);
    void* pObject = nullptr;
    ASSERT_EQ(OpcUa_EncodeableObject_Create(&type, &pObject), OpcUa_Good);
    auto* pSample = static_cast<Sample*>(pObject);
    // Gives the object memory of its own, which Delete must free through the type's Clear before
    // it frees the object.
    ASSERT_EQ(OpcUa_String_AttachCopy(&pSample->Text, "owned text"), OpcUa_Good);
    OpcUa_EncodeableObject_Delete(&type, &pObject);
    EXPECT_EQ(pObject, nullptr);
    OpcUa_EncodeableObject_Delete(&type, &pObject);
    OpcUa_EncodeableObject_Delete(&type, nullptr);

    failAllocationsFrom(0);
    pObject = &type;
    EXPECT_EQ(OpcUa_EncodeableObject_Create(&type, &pObject), OpcUa_BadOutOfMemory);
    allowAllocations();
    EXPECT_EQ(pObject, nullptr);
    EXPECT_EQ(OpcUa_EncodeableObject_Create(nullptr, &pObject), OpcUa_BadInvalidArgument);

    // An ExtensionObject takes the new object as its body and frees it with itself.
    OpcUa_ExtensionObject extension;
    ASSERT_EQ(OpcUa_EncodeableObject_CreateExtension(&type, &extension, &pObject), OpcUa_Good);
    EXPECT_EQ(extension.Encoding, OpcUa_ExtensionObjectEncoding_EncodeableObject);
    EXPECT_EQ(extension.Body.EncodeableObject.Object, pObject);
    // The extension keeps the caller's pointer to the descriptor, not a copy, so the descriptor
    // must outlive it: it is needed to release the body.
    EXPECT_EQ(extension.Body.EncodeableObject.Type, &type);
    EXPECT_TRUE(OpcUa_ExpandedNodeId_IsNull(&extension.TypeId));
    ASSERT_EQ(OpcUa_String_AttachCopy(&static_cast<Sample*>(pObject)->Text, "body text"), OpcUa_Good);
    // pObject was only a second way to reach the body. From here on it dangles and must not be
    // passed to OpcUa_EncodeableObject_Delete.
    OpcUa_ExtensionObject_Clear(&extension);
    EXPECT_EQ(extension.Encoding, OpcUa_ExtensionObjectEncoding_None);

    failAllocationsFrom(0);
    EXPECT_EQ(OpcUa_EncodeableObject_CreateExtension(&type, &extension, &pObject), OpcUa_BadOutOfMemory);
    allowAllocations();
    EXPECT_EQ(pObject, nullptr);
    EXPECT_EQ(extension.Encoding, OpcUa_ExtensionObjectEncoding_None);
    EXPECT_EQ(OpcUa_EncodeableObject_CreateExtension(&type, nullptr, &pObject), OpcUa_BadInvalidArgument);
}

TEST_F(TypeTableTest, OnlyBinaryBodiesAreParsed)
{
    OpcUa_EncodeableType type = sampleType("Sample", 100, 101, 0);
    OpcUa_MessageContext context;
    OpcUa_MessageContext_Initialize(&context);
    OpcUa_ExtensionObject extension;
    OpcUa_ExtensionObject_Initialize(&extension);
    // The encoding alone leads to the refusal below; no body is set.
    extension.Encoding = OpcUa_ExtensionObjectEncoding_Xml;
    void* pObject = &type;

    EXPECT_EQ(OpcUa_EncodeableObject_ParseExtension(&extension, &context, &type, &pObject), OpcUa_BadNotSupported);
    EXPECT_EQ(pObject, nullptr);
    EXPECT_EQ(OpcUa_EncodeableObject_ParseExtension(&extension, nullptr, &type, &pObject), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_EncodeableObject_Encode(&type, nullptr, nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_EncodeableObject_Decode(&type, nullptr, nullptr, &pObject), OpcUa_BadInvalidArgument);
}

TEST_F(TypeTableTest, LookupsRunWhileTypesAreAdded)
{
    Table t;
    OpcUa_EncodeableType base = sampleType("Base", 1, 2, 3);
    ASSERT_EQ(t.add({&base}), OpcUa_Good);
    std::vector<OpcUa_EncodeableType> added;
    // Three ids per type without overlap: i = 0 gives 1000 to 1002 and i = 199 gives 1597 to 1599.
    // The vector is filled before the addresses of its elements are used, as growing it could move
    // them.
    for (OpcUa_UInt32 i = 0; i < 200; ++i)
        added.push_back(sampleType("Added", 1000 + 3 * i, 1001 + 3 * i, 1002 + 3 * i));

    std::atomic<bool> adding{true};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
    {
        readers.emplace_back([&] {
            while (adding)
            {
                OpcUa_EncodeableType* pType = nullptr;
                // Base is in the table before the readers start, so each lookup by its binary id 2
                // must succeed. Reading TypeId after Find has returned also requires that a found
                // descriptor stays usable while others are added.
                if (OpcUa_EncodeableTypeTable_Find(&t.table, 2, nullptr, &pType) != OpcUa_Good || pType == nullptr ||
                    pType->TypeId != 1)
                    ++misses;
            }
        });
    }
    for (auto& type : added)
        ASSERT_EQ(t.add({&type}), OpcUa_Good);
    // Must come before the joins: the readers loop until they see it, and join would wait for them
    // forever.
    adding = false;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(t.table.TypeCount, 201);
    EXPECT_STREQ(t.find(1599)->TypeName, "Added");
}
