// Exact bytes of records: initialised records of many types, sizes of the
// information-model types, and the encodings that field kinds, enumeration
// values and array forms must keep.
#include "types_support.h"

#include <cstring>

namespace {

// Compares records with the hex text of the bytes they must produce. The small text builders
// compose an expected string from runs of zero bytes and FF FF FF FF markers, and the tests set it
// against the hex form of what the encoder wrote. Table-driven cases look a type up by name, let a
// Record hold an initialised instance, and check its bytes or its computed size. The remaining
// tests fill in fields by hand, or decode given bytes and encode them again, to fix byte order,
// array forms, unlisted enumeration values and the state after a failing field.
std::string repeat(const char* byte, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        text += text.empty() ? "" : " ";
        text += byte;
    }
    return text;
}

std::string zeros(int count)
{
    return repeat("00", count);
}

std::string nulls(int count) // count absent arrays, strings or byte strings
{
    return repeat("FF FF FF FF", count);
}

// Skips empty parts, so a piece such as zeros(0) adds no stray blank. The comparison is on text,
// and a doubled space would fail it even when the bytes agree.
std::string join(std::initializer_list<std::string> parts)
{
    std::string text;
    for (const std::string& part : parts)
    {
        if (!part.empty())
        {
            text += text.empty() ? part : " " + part;
        }
    }
    return text;
}

// An initialised RequestHeader: null token, zero numbers, a null audit entry
// id and an ExtensionObject without body.
const std::string kRequestHeader = join({zeros(18), nulls(1), zeros(4), zeros(3)});
// An initialised ResponseHeader: zero numbers, an empty DiagnosticInfo, an
// empty string table and an ExtensionObject without body.
const std::string kResponseHeader = zeros(24);

// One row of the table below: a name that knownType() must find, and the hex text expected from
// the initialised record of that type.
struct InitializedCase
{
    const char* type;
    std::string bytes;
};

using Encodings = TypesTest;

// Each expected string is the sum of the fields' smallest forms. For ReadRequest that is 29 header
// bytes, 8 for a Double, 4 for an enumeration and 4 for the absent array, 45 bytes in all. A type
// added to the table needs its fields counted the same way.
TEST_F(Encodings, InitializedRecords)
{
    // Arrays of built-in kinds are written empty, arrays of structures and
    // enumerations absent (-1).
    const InitializedCase cases[] = {
        {"ReadRequest", join({kRequestHeader, zeros(8), zeros(4), nulls(1)})},
        {"ViewDescription", zeros(14)},
        {"BrowseResult", join({zeros(4), nulls(2)})},
        {"BrowseResponse", join({kResponseHeader, nulls(1), zeros(4)})},
        {"RegisterNodesRequest", join({kRequestHeader, zeros(4)})},
        {"UnregisterNodesResponse", kResponseHeader},
        {"CloseSecureChannelRequest", kRequestHeader},
        {"CloseSessionResponse", kResponseHeader},
        {"ServiceFault", kResponseHeader},
        {"RelativePathElement", join({zeros(6), nulls(1)})},
        {"EventFilter", nulls(2)},
        {"ContentFilter", nulls(1)},
        {"ParsingResult", zeros(12)},
        {"ElementOperand", zeros(4)},
        {"LiteralOperand", zeros(1)},
        {"EndpointConfiguration", zeros(33)},
        {"NotificationMessage", zeros(16)},
        {"DataChangeNotification", join({nulls(1), zeros(4)})},
        {"EventNotificationList", nulls(1)},
        {"SubscriptionAcknowledgement", zeros(8)},
        {"TransferResult", zeros(8)},
        {"MonitoredItemNotification", zeros(5)},
        {"StatusChangeNotification", zeros(5)},
        {"DataChangeFilter", zeros(16)},
        {"AggregateConfiguration", zeros(5)},
        {"AggregateFilter", zeros(23)},
        {"MonitoringParameters", zeros(20)},
        {"CallMethodRequest", zeros(8)},
        {"CallRequest", join({kRequestHeader, nulls(1)})},
        {"ModificationInfo", join({zeros(12), nulls(1)})},
        {"TimeZoneDataType", zeros(3)},
        {"StatusResult", zeros(5)},
        {"EndpointUrlListDataType", zeros(4)},
        {"NetworkGroupDataType", nulls(2)},
        {"ServiceCounterDataType", zeros(8)},
        {"XVType", zeros(12)},
        {"ArrayTestType", join({zeros(24 * 4), nulls(1)})},
        {"ReferenceNode", zeros(5)},
    };
    for (const InitializedCase& c : cases)
    {
        SCOPED_TRACE(c.type);
        OpcUa_EncodeableType* pType = knownType(c.type);
        // A failed ASSERT returns from the test body, so one unknown name also ends the cases
        // after it. The comparison below is an EXPECT and lets the loop go on.
        ASSERT_NE(pType, nullptr);
        Record record(pType);
        EXPECT_EQ(hex(encodeRecord(pType, record.get())), c.bytes);
    }
}

// The sizes follow from the field widths, and nested records add up: ServerStatusDataType is 8 + 8
// for two times, 4 for the state, 28 for its BuildInfo, 4 for a counter and 1 for an empty
// LocalizedText, which makes 53. Changing a nested type therefore changes the rows of the types
// that hold it.
TEST_F(Encodings, SizesOfInitializedRecords)
{
    const std::pair<const char*, OpcUa_Int32> cases[] = {
        {"BuildInfo", 28},
        {"RedundantServerDataType", 9},
        {"SamplingIntervalDiagnosticsDataType", 20},
        {"ServerDiagnosticsSummaryDataType", 48},
        {"ServerStatusDataType", 53},
        {"SessionDiagnosticsDataType", 319},
        {"SessionSecurityDiagnosticsDataType", 34},
        {"SubscriptionDiagnosticsDataType", 120},
        {"ModelChangeStructureDataType", 5},
        {"SemanticChangeStructureDataType", 4},
        {"Range", 16},
        {"EUInformation", 10},
        {"ComplexNumberType", 8},
        {"DoubleComplexNumberType", 16},
        {"AxisInformation", 35},
        {"ProgramDiagnosticDataType", 49},
        {"Annotation", 16},
        {"ReadRawModifiedDetails", 22},
    };
    for (const auto& [name, expected] : cases)
    {
        SCOPED_TRACE(name);
        OpcUa_EncodeableType* pType = knownType(name);
        ASSERT_NE(pType, nullptr);
        Record record(pType);
        // Starts at a value no size can have, so a GetSize that returned OpcUa_Good without
        // setting the result would fail the comparison.
        OpcUa_Int32 iSize = -7;
        Encoding encoding;
        ASSERT_EQ(pType->GetSize(record.get(), encoding.encoder(), &iSize), OpcUa_Good);
        EXPECT_EQ(iSize, expected);
    }
}

TEST_F(Encodings, AMessageNamesItsTypeByTheBinaryEncodingId)
{
    Record request(&OpcUa_ReadRequest_EncodeableType);
    const Bytes bytes = writeMessage(&OpcUa_ReadRequest_EncodeableType, request.get());
    // The first byte selects the four-byte NodeId form and the second is namespace 0. The id
    // follows with its low byte first: 0x0277 is 631.
    EXPECT_EQ(hex(Bytes(bytes.begin(), bytes.begin() + 4)), "01 00 77 02");
    EXPECT_EQ(hex(Bytes(bytes.begin() + 4, bytes.end())), hex(encodeRecord(&OpcUa_ReadRequest_EncodeableType, request.get())));

    OpcUa_EncodeableType* pType = nullptr;
    OpcUa_Void* pRecord = nullptr;
    // No expected type is passed here, so the reader has to find ReadRequest from the id in the
    // message alone. The record it returns belongs to the caller, which is why the test deletes it
    // at the end.
    ASSERT_EQ(readMessage(bytes, nullptr, &pType, &pRecord), OpcUa_Good);
    EXPECT_STREQ(pType->TypeName, "ReadRequest");
    OpcUa_EncodeableObject_Delete(pType, &pRecord);
}

TEST_F(Encodings, FieldsOfEachKindInTableOrder)
{
    // Every field holds a value of its own, so a field written out of order
    // or with the wrong width shows in the bytes.
    Record record(&OpcUa_ReadValueId_EncodeableType);
    auto* pValue = record.as<OpcUa_ReadValueId>();
    // A namespace other than 0 rules out the two-byte NodeId form, which has no room for one. The
    // id 85 is therefore written as 01 02 55 00, although the number itself would fit in one byte.
    pValue->NodeId.NamespaceIndex = 2;
    pValue->NodeId.Identifier.Numeric = 85;
    pValue->AttributeId = 13;
    setString(&pValue->IndexRange, "1:2");
    pValue->DataEncoding.NamespaceIndex = 0;
    setString(&pValue->DataEncoding.Name, "x");
    EXPECT_EQ(hex(encodeRecord(&OpcUa_ReadValueId_EncodeableType, record.get())),
              "01 02 55 00 0D 00 00 00 03 00 00 00 31 3A 32 00 00 01 00 00 00 78");

    Record triggering(&OpcUa_SetTriggeringResponse_EncodeableType);
    auto* pResponse = triggering.as<OpcUa_SetTriggeringResponse>();
    pResponse->NoOfAddResults = 1;
    pResponse->AddResults = allocateArray<OpcUa_StatusCode>(1);
    // Status codes are written low byte first, so 0x80340000 appears as 00 00 34 80. The two
    // arrays hold different codes so that swapping them would show.
    pResponse->AddResults[0] = 0x80340000u;
    pResponse->NoOfRemoveResults = 1;
    pResponse->RemoveResults = allocateArray<OpcUa_StatusCode>(1);
    pResponse->RemoveResults[0] = 0x803E0000u;
    // Each results array is followed by its diagnostics.
    EXPECT_EQ(hex(encodeRecord(&OpcUa_SetTriggeringResponse_EncodeableType, triggering.get())),
              join({kResponseHeader, "01 00 00 00 00 00 34 80", zeros(4), "01 00 00 00 00 00 3E 80", zeros(4)}));
}

// Covers the two ways an absent array can look in memory after a decode. In both cases encoding
// the record again must give back the bytes it was read from.
TEST_F(Encodings, AbsentArraysOfBuiltInKindsKeepTheirFormThroughADecode)
{
    // -1 for SubscriptionIds (UInt32) stays -1; -1 for an array of structures
    // reads as an empty record array and is written as -1 again.
    const Bytes bytes = fromHex(join({kRequestHeader, nulls(1)}));
    Record request(&OpcUa_DeleteSubscriptionsRequest_EncodeableType);
    ASSERT_EQ(decodeRecord(&OpcUa_DeleteSubscriptionsRequest_EncodeableType, bytes, request.get()), OpcUa_Good);
    EXPECT_EQ(request.as<OpcUa_DeleteSubscriptionsRequest>()->NoOfSubscriptionIds, -1);
    EXPECT_EQ(request.as<OpcUa_DeleteSubscriptionsRequest>()->SubscriptionIds, nullptr);
    EXPECT_EQ(hex(encodeRecord(&OpcUa_DeleteSubscriptionsRequest_EncodeableType, request.get())), hex(bytes));

    // The first marker is a null string and the second the absent array of structures. The count
    // in memory becomes 0 here, while the UInt32 array above keeps -1.
    const Bytes group = fromHex(nulls(2));
    Record network(&OpcUa_NetworkGroupDataType_EncodeableType);
    ASSERT_EQ(decodeRecord(&OpcUa_NetworkGroupDataType_EncodeableType, group, network.get()), OpcUa_Good);
    EXPECT_EQ(network.as<OpcUa_NetworkGroupDataType>()->NoOfNetworkPaths, 0);
    EXPECT_EQ(hex(encodeRecord(&OpcUa_NetworkGroupDataType_EncodeableType, network.get())), hex(group));

    // Clear returns the count to the initialised 0, not to the -1 that was decoded. A cleared
    // record would thus write this array as empty rather than absent.
    OpcUa_DeleteSubscriptionsRequest_Clear(request.as<OpcUa_DeleteSubscriptionsRequest>());
    EXPECT_EQ(request.as<OpcUa_DeleteSubscriptionsRequest>()->NoOfSubscriptionIds, 0);
}

TEST_F(Encodings, AFailingFieldEndsSizingAndEncodingThere)
{
    // The filter claims a decoded body but names no type: the encoder
    // refuses it after ClientHandle and SamplingInterval went through.
    Record parameters(&OpcUa_MonitoringParameters_EncodeableType);
    auto* pParameters = parameters.as<OpcUa_MonitoringParameters>();
    pParameters->ClientHandle = 17;
    pParameters->Filter.Encoding = OpcUa_ExtensionObjectEncoding_EncodeableObject;

    Encoding encoding;
    // The starting 5 must be replaced by -1: a size that failed midway is not left as a partial
    // sum that a caller could take for a length.
    OpcUa_Int32 iSize = 5;
    EXPECT_EQ(OpcUa_MonitoringParameters_GetSize(pParameters, encoding.encoder(), &iSize), OpcUa_BadInvalidArgument);
    EXPECT_EQ(iSize, -1);
    EXPECT_EQ(OpcUa_MonitoringParameters_Encode(pParameters, encoding.encoder()), OpcUa_BadInvalidArgument);
    // Sizing and encoding shared this encoder, so the text also shows that sizing wrote nothing.
    // What remains is 17 as 11 00 00 00 and the eight bytes of a zero Double.
    EXPECT_EQ(hex(encoding.bytes()), join({"11 00 00 00", zeros(8)})) << "fields after the failing one were written";
    // Takes the claim back before the record goes out of scope, since no type or object stands
    // behind it.
    pParameters->Filter.Encoding = OpcUa_ExtensionObjectEncoding_None;
}

using Enumerations = TypesTest;

// Enumerations travel as plain 32-bit numbers. Neither the encoder nor the decoder may reject or
// replace a number without a name, or a value set by a newer peer would be lost on the way
// through.
TEST_F(Enumerations, ValuesOutsideTheListTravelUnchanged)
{
    Record modification(&OpcUa_ModificationInfo_EncodeableType);
    // HistoryUpdateType has no 0, yet an initialised record holds it.
    EXPECT_EQ(hex(encodeRecord(&OpcUa_ModificationInfo_EncodeableType, modification.get())),
              join({zeros(8), zeros(4), nulls(1)}));

    Record filter(&OpcUa_DataChangeFilter_EncodeableType);
    // A negative number checks the sign as well: -5 is FB FF FF FF in two's complement, low byte
    // first, and has to come back as -5.
    filter.as<OpcUa_DataChangeFilter>()->Trigger = -5;
    filter.as<OpcUa_DataChangeFilter>()->DeadbandType = 7;
    const Bytes bytes = encodeRecord(&OpcUa_DataChangeFilter_EncodeableType, filter.get());
    EXPECT_EQ(hex(bytes), join({"FB FF FF FF 07 00 00 00", zeros(8)}));
    Record decoded(&OpcUa_DataChangeFilter_EncodeableType);
    ASSERT_EQ(decodeRecord(&OpcUa_DataChangeFilter_EncodeableType, bytes, decoded.get()), OpcUa_Good);
    EXPECT_EQ(decoded.as<OpcUa_DataChangeFilter>()->Trigger, -5);
    EXPECT_EQ(decoded.as<OpcUa_DataChangeFilter>()->DeadbandType, 7u);

    Record description(&OpcUa_ApplicationDescription_EncodeableType);
    description.as<OpcUa_ApplicationDescription>()->ApplicationType = 7;
    Record again(&OpcUa_ApplicationDescription_EncodeableType);
    ASSERT_EQ(decodeRecord(&OpcUa_ApplicationDescription_EncodeableType,
                           encodeRecord(&OpcUa_ApplicationDescription_EncodeableType, description.get()), again.get()),
              OpcUa_Good);
    EXPECT_EQ(again.as<OpcUa_ApplicationDescription>()->ApplicationType, 7);

    Record arrays(&OpcUa_ArrayTestType_EncodeableType);
    auto* pArrays = arrays.as<OpcUa_ArrayTestType>();
    // Count and pointer are set together, because the encoder takes the number of elements from
    // the count. The array mixes a named value with 0 and 99, so elements are held to the same
    // rule as single fields.
    pArrays->NoOfEnumeratedValues = 3;
    pArrays->EnumeratedValues = allocateArray<OpcUa_Int32>(3);
    pArrays->EnumeratedValues[0] = 0;
    pArrays->EnumeratedValues[1] = OpcUa_EnumeratedTestType_Yellow;
    pArrays->EnumeratedValues[2] = 99;
    Record arraysAgain(&OpcUa_ArrayTestType_EncodeableType);
    ASSERT_EQ(decodeRecord(&OpcUa_ArrayTestType_EncodeableType,
                           encodeRecord(&OpcUa_ArrayTestType_EncodeableType, arrays.get()), arraysAgain.get()),
              OpcUa_Good);
    // This has to be an ASSERT: the memcmp below reads three elements, which a shorter decoded
    // array would not have.
    ASSERT_EQ(arraysAgain.as<OpcUa_ArrayTestType>()->NoOfEnumeratedValues, 3);
    EXPECT_EQ(std::memcmp(arraysAgain.as<OpcUa_ArrayTestType>()->EnumeratedValues, pArrays->EnumeratedValues,
                          3 * sizeof(OpcUa_Int32)),
              0);
}

} // namespace
