// The service table, the ServiceFault and the generated default services,
// without a network.
#include "server_fixture.h"

#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_serverstub.h"

namespace {

// Drives the stack's service calls directly and compares their status codes, outputs and pointers.
// The table tests share one member that starts empty: AddTypes fills it from null-terminated
// lists, FindService looks a record up by request type id, and Clear empties it again after each
// test. The fault tests build a ServiceFault from a request header and follow who owns the string
// table afterwards. The remaining tests call the default service functions and the Begin stubs
// with good and bad arguments, using plain local addresses as endpoint and context.
class ServiceTableTest : public ServerTest
{
protected:
    void TearDown() override
    {
        // A test may have cleared the table already, so this also relies on a second Clear of an
        // empty table doing no harm.
        OpcUa_ServiceTable_Clear(&m_table);
        ServerTest::TearDown();
    }

    // No entries and a null pointer is the empty state, the same one Clear has to leave behind.
    OpcUa_ServiceTable m_table{0, nullptr};
};

TEST_F(ServiceTableTest, TheStacksListSortsByRequestTypeId)
{
    ASSERT_EQ(OpcUa_ServiceTable_AddTypes(&m_table, OpcUa_SupportedServiceTypes), OpcUa_Good);
    // The exact count guards the fixed indices below: a service added to or taken from the list
    // changes this number and the last index, 36.
    ASSERT_EQ(m_table.Count, 37u);
    EXPECT_EQ(m_table.Entries[0].RequestTypeId, OpcUa_TestStackRequest_EncodeableType.TypeId);
    EXPECT_EQ(m_table.Entries[1].RequestTypeId, OpcUa_TestStackExRequest_EncodeableType.TypeId);
    EXPECT_EQ(m_table.Entries[2].RequestTypeId, OpcUa_FindServersRequest_EncodeableType.TypeId);
    EXPECT_EQ(m_table.Entries[36].RequestTypeId, OpcUa_DeleteSubscriptionsRequest_EncodeableType.TypeId);
    // Strictly less, so equal ids fail as well as wrong order.
    for (OpcUa_UInt32 i = 1; i < m_table.Count; i++)
        EXPECT_LT(m_table.Entries[i - 1].RequestTypeId, m_table.Entries[i].RequestTypeId);
    // Every record answers with the response of its own request's service.
    for (OpcUa_UInt32 i = 0; i < m_table.Count; i++)
    {
        // "Response" has 8 letters: for a name of 12 the check reads from position 4. A name
        // shorter than 8 would make substr throw.
        const std::string response = m_table.Entries[i].ResponseType->TypeName;
        EXPECT_EQ(response.substr(response.size() - 8), "Response") << response;
        EXPECT_NE(m_table.Entries[i].Invoke, nullptr);
    }
}

TEST_F(ServiceTableTest, FindingAServiceByItsRequestTypeId)
{
    OpcUa_ServiceType found;
    // The table is still empty here, so a lookup without any entries has to miss cleanly.
    EXPECT_EQ(OpcUa_ServiceTable_FindService(&m_table, 629, &found), OpcUa_BadServiceUnsupported);
    ASSERT_EQ(OpcUa_ServiceTable_AddTypes(&m_table, OpcUa_SupportedServiceTypes), OpcUa_Good);
    ASSERT_EQ(OpcUa_ServiceTable_FindService(&m_table, OpcUa_ReadRequest_EncodeableType.TypeId, &found), OpcUa_Good);
    EXPECT_EQ(found.BeginInvoke, OpcUa_Server_BeginRead);
    EXPECT_EQ(found.ResponseType, &OpcUa_ReadResponse_EncodeableType);
    // The binary encoding id names no service; the output is left zeroed.
    EXPECT_EQ(OpcUa_ServiceTable_FindService(&m_table, OpcUa_ReadRequest_EncodeableType.BinaryEncodingTypeId, &found),
              OpcUa_BadServiceUnsupported);
    // The struct still held the Read record from the lookup before, so these zeros show that a
    // miss overwrites it.
    EXPECT_EQ(found.BeginInvoke, nullptr);
    EXPECT_EQ(found.RequestTypeId, 0u);
    EXPECT_EQ(OpcUa_ServiceTable_FindService(nullptr, 629, &found), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_ServiceTable_FindService(&m_table, 629, nullptr), OpcUa_BadInvalidArgument);
}

TEST_F(ServiceTableTest, ListsAddedInTurnKeepEveryRecord)
{
    // Write stands before Read, and Browse comes in a later call, so the expected order Browse,
    // Read, Write needs sorting across both calls.
    OpcUa_ServiceType* first[] = {&OpcUa_Write_ServiceType, &OpcUa_Read_ServiceType, nullptr};
    OpcUa_ServiceType* second[] = {&OpcUa_Browse_ServiceType, nullptr};
    OpcUa_ServiceType* empty[] = {nullptr};
    ASSERT_EQ(OpcUa_ServiceTable_AddTypes(&m_table, first), OpcUa_Good);
    ASSERT_EQ(OpcUa_ServiceTable_AddTypes(&m_table, second), OpcUa_Good);
    // A list of only the terminator succeeds and adds nothing: 2 + 1 + 0 records make the 3 below.
    ASSERT_EQ(OpcUa_ServiceTable_AddTypes(&m_table, empty), OpcUa_Good);
    ASSERT_EQ(m_table.Count, 3u);
    EXPECT_EQ(m_table.Entries[0].RequestTypeId, OpcUa_BrowseRequest_EncodeableType.TypeId);
    EXPECT_EQ(m_table.Entries[1].RequestTypeId, OpcUa_ReadRequest_EncodeableType.TypeId);
    EXPECT_EQ(m_table.Entries[2].RequestTypeId, OpcUa_WriteRequest_EncodeableType.TypeId);
    EXPECT_EQ(OpcUa_ServiceTable_AddTypes(nullptr, first), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_ServiceTable_AddTypes(&m_table, nullptr), OpcUa_BadInvalidArgument);
    OpcUa_ServiceTable_Clear(&m_table);
    EXPECT_EQ(m_table.Count, 0u);
    EXPECT_EQ(m_table.Entries, nullptr);
    OpcUa_ServiceTable_Clear(nullptr);
}

struct FaultCase
{
    // Becomes the suffix of the test's name, so it must be unique and hold only letters and
    // digits.
    const char* name;
    // The count told to CreateFault; two strings are allocated whatever it says.
    OpcUa_Int32 stringCount;
    // True if the fault takes the strings over; otherwise the caller keeps them and must free
    // them.
    bool moved;
};

class CreateFaultTest : public ServerTest, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(CreateFaultTest, TheFaultTakesOverDiagnosticsAndAStringTableOfAPositiveCount)
{
    OpcUa_RequestHeader header;
    OpcUa_RequestHeader_Initialize(&header);
    header.RequestHandle = 99;
    OpcUa_DiagnosticInfo diagnostics;
    OpcUa_DiagnosticInfo_Initialize(&diagnostics);
    // Differs from the initialised value, -1, so that a move shows in both the fault and the
    // caller's struct.
    diagnostics.SymbolicId = 4;
    OpcUa_Int32 count = GetParam().stringCount;
    // Comes from the stack's allocator because deleting the fault frees the array once it has
    // moved.
    auto* strings = static_cast<OpcUa_String*>(OpcUa_Memory_Alloc(2 * sizeof(OpcUa_String)));
    for (int i = 0; i < 2; i++)
    {
        OpcUa_String_Initialize(&strings[i]);
        OpcUa_String_AttachCopy(&strings[i], i == 0 ? "first" : "second");
    }
    // CreateFault may null this pointer; strings keeps the address for the comparisons and the
    // clean-up.
    OpcUa_String* table = strings;
    const OpcUa_DateTime before = OpcUa_DateTime_UtcNow();
    void* fault = nullptr;
    OpcUa_EncodeableType* faultType = nullptr;
    ASSERT_EQ(OpcUa_ServerApi_CreateFault(&header, OpcUa_BadTooManyOperations, &diagnostics, &count, &table, &fault,
                                          &faultType),
              OpcUa_Good);
    ASSERT_EQ(faultType, &OpcUa_ServiceFault_EncodeableType);
    auto* serviceFault = static_cast<OpcUa_ServiceFault*>(fault);
    EXPECT_EQ(serviceFault->ResponseHeader.RequestHandle, 99u);
    EXPECT_EQ(serviceFault->ResponseHeader.ServiceResult, OpcUa_BadTooManyOperations);
    // Joins the two halves into one number, as the low half alone can wrap between the two
    // readings: high 1 and low 5 give 4294967301.
    const auto ticks = [](const OpcUa_DateTime& time) {
        return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    };
    EXPECT_GE(ticks(serviceFault->ResponseHeader.Timestamp), ticks(before));
    EXPECT_EQ(serviceFault->ResponseHeader.ServiceDiagnostics.SymbolicId, 4);
    EXPECT_EQ(diagnostics.SymbolicId, -1) << "the caller's diagnostics are left initialised";
    if (GetParam().moved)
    {
        EXPECT_EQ(serviceFault->ResponseHeader.NoOfStringTable, GetParam().stringCount);
        // The same address, so the array was handed over and not copied.
        EXPECT_EQ(serviceFault->ResponseHeader.StringTable, strings);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(table, nullptr);
    }
    else
    {
        EXPECT_EQ(serviceFault->ResponseHeader.NoOfStringTable, 0);
        EXPECT_EQ(count, GetParam().stringCount);
        EXPECT_EQ(table, strings);
        // Both strings are cleared by the allocated number, since the count here is 0 or -1.
        for (int i = 0; i < 2; i++)
            OpcUa_String_Clear(&strings[i]);
        OpcUa_Memory_Free(strings);
    }
    // Frees a moved string table too, which is why the moved branch above frees nothing.
    OpcUa_EncodeableObject_Delete(faultType, &fault);
    EXPECT_EQ(OpcUa_ServerApi_CreateFault(nullptr, OpcUa_Bad, nullptr, nullptr, nullptr, &fault, &faultType),
              OpcUa_BadInvalidArgument);
}

INSTANTIATE_TEST_SUITE_P(StringTables, CreateFaultTest,
                         ::testing::Values(FaultCase{"Two", 2, true}, FaultCase{"None", 0, false},
                                           FaultCase{"Negative", -1, false}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(ServiceTableTest, DefaultInvokeFunctionsCheckTheirPointersAndAnswerBadNotImplemented)
{
    OpcUa_RequestHeader requestHeader;
    OpcUa_RequestHeader_Initialize(&requestHeader);
    OpcUa_ResponseHeader responseHeader;
    OpcUa_ResponseHeader_Initialize(&responseHeader);
    OpcUa_Int32 resultCount = 0;
    OpcUa_DataValue* results = nullptr;
    OpcUa_Int32 diagnosticCount = 0;
    OpcUa_DiagnosticInfo* diagnostics = nullptr;
    OpcUa_ReadValueId node;
    OpcUa_ReadValueId_Initialize(&node);
    // The calls below only need these two to be non-null.
    void* endpoint = &requestHeader;
    void* context = &responseHeader;
    struct Case
    {
        const char* name;
        OpcUa_Int32 nodeCount;
        const OpcUa_ReadValueId* nodes;
        OpcUa_Int32* resultCount;
        OpcUa_StatusCode expected;
    };
    // No nodes may come with a null array, but a count of 1 may not; a missing output pointer is
    // refused as well.
    const Case cases[] = {
        {"no nodes", 0, nullptr, &resultCount, OpcUa_BadNotImplemented},
        {"one node", 1, &node, &resultCount, OpcUa_BadNotImplemented},
        {"a count without nodes", 1, nullptr, &resultCount, OpcUa_BadInvalidArgument},
        {"no result count", 1, &node, nullptr, OpcUa_BadInvalidArgument},
    };
    for (const Case& call : cases)
        EXPECT_EQ(OpcUa_ServerApi_Read(endpoint, context, &requestHeader, 0.0, OpcUa_TimestampsToReturn_Both,
                                       call.nodeCount, call.nodes, &responseHeader, call.resultCount, &results,
                                       &diagnosticCount, &diagnostics),
                  call.expected)
            << call.name;
    // Zero nodes with a null array passed above, so the null endpoint is what gets refused here.
    EXPECT_EQ(OpcUa_ServerApi_Read(nullptr, context, &requestHeader, 0.0, OpcUa_TimestampsToReturn_Both, 0, nullptr,
                                   &responseHeader, &resultCount, &results, &diagnosticCount, &diagnostics),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_ServerApi_CreateSession(endpoint, context, &requestHeader, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, 0.0, 0, &responseHeader, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              OpcUa_BadInvalidArgument);
    // Neither a refusal nor BadNotImplemented may have touched the outputs.
    EXPECT_EQ(resultCount, 0);
    EXPECT_EQ(results, nullptr);
}

TEST_F(ServiceTableTest, AStubRefusesARequestOfAnotherTypeWithoutEndingTheCall)
{
    OpcUa_ReadRequest request;
    fillReadRequest(request, 1);
    void* pRequest = &request;
    int endpoint = 0;
    int context = 0;
    // The request and its type agree with each other but not with the Write stub.
    EXPECT_EQ(OpcUa_Server_BeginWrite(&endpoint, &context, &pRequest, &OpcUa_ReadRequest_EncodeableType),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Server_BeginRead(&endpoint, &context, nullptr, &OpcUa_ReadRequest_EncodeableType),
              OpcUa_BadInvalidArgument);
    // After both refusals the request still belongs to the test.
    OpcUa_ReadRequest_Clear(&request);
}

TEST_F(ServiceTableTest, RequestTypesAreToldFromOtherStructures)
{
    const std::pair<OpcUa_EncodeableType*, bool> cases[] = {
        {&OpcUa_ReadRequest_EncodeableType, true},          {&OpcUa_OpenSecureChannelRequest_EncodeableType, true},
        {&OpcUa_TestStackExRequest_EncodeableType, true},   {&OpcUa_ReadResponse_EncodeableType, false},
        {&OpcUa_ReadValueId_EncodeableType, false},         {&OpcUa_ServiceFault_EncodeableType, false},
    };
    // Comparing with OpcUa_False turns the stack's boolean into a bool, so any non-zero answer
    // counts as true.
    for (const auto& type : cases)
        EXPECT_EQ(OpcUa_ServerApi_IsRequestType(type.first) != OpcUa_False, type.second) << type.first->TypeName;
    EXPECT_FALSE(OpcUa_ServerApi_IsRequestType(nullptr));
}

} // namespace
