// Records of the family as ExtensionObject bodies: written under their binary
// encoding id, found again through the stack's type table, kept as bytes
// when no known type has the id, and released with the record that holds
// them.
#include "types_support.h"

#include <algorithm>

namespace {

// Follows records that are carried inside the ExtensionObject fields of other records. A test lets
// CreateExtension place a typed body in such a field, fills it through the returned pointer and
// encodes the outer record. It then looks for the expected type id and length in the bytes,
// decodes them and reads the body back through the descriptor stored beside it. The body belongs
// to the field that holds it, so clearing or deleting the outer record ends the life of the
// pointers into it. One test starts from bytes instead, with an id that has no known type.
bool contains(const Bytes& bytes, const Bytes& part)
{
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

using ExtensionBodies = TypesTest;

TEST_F(ExtensionBodies, AUserNameTokenTravelsUnderItsBinaryEncodingId)
{
    Record request(&OpcUa_ActivateSessionRequest_EncodeableType);
    auto* pRequest = request.as<OpcUa_ActivateSessionRequest>();
    OpcUa_Void* pBody = nullptr;
    // The body is created inside the request's own field, and pBody only points into it. The test
    // fills it through that pointer but must not release it separately.
    ASSERT_EQ(OpcUa_EncodeableObject_CreateExtension(&OpcUa_UserNameIdentityToken_EncodeableType,
                                                     &pRequest->UserIdentityToken, &pBody),
              OpcUa_Good);
    auto* pToken = static_cast<OpcUa_UserNameIdentityToken*>(pBody);
    setString(&pToken->PolicyId, "username");
    setString(&pToken->UserName, "kelvo");
    setByteString(&pToken->Password, {1, 2, 3});

    const Bytes message = writeMessage(&OpcUa_ActivateSessionRequest_EncodeableType, request.get());
    OpcUa_Int32 iBodySize = 0;
    {
        Encoding encoding;
        // The length is taken from GetSize rather than written as a number, so the search below
        // also proves that the length in the message agrees with the token's own sizing.
        ASSERT_EQ(OpcUa_UserNameIdentityToken_GetSize(pToken, encoding.encoder(), &iBodySize), OpcUa_Good);
    }
    // Type id 324 in its four-byte form, a binary body and its length.
    Bytes header = fromHex("01 00 44 01 01");
    // Only the low byte of the length is taken and the upper three are set to 0, which holds for
    // bodies below 256 bytes. This one has 32: 12 for the policy id, 9 for the user name, 7 for
    // the password and 4 for a null string.
    header.push_back(static_cast<OpcUa_Byte>(iBodySize));
    header.insert(header.end(), {0, 0, 0});
    EXPECT_TRUE(contains(message, header)) << hex(message);

    OpcUa_EncodeableType* pType = nullptr;
    OpcUa_Void* pDecoded = nullptr;
    ASSERT_EQ(readMessage(message, &OpcUa_ActivateSessionRequest_EncodeableType, &pType, &pDecoded), OpcUa_Good);
    auto* pDecodedRequest = static_cast<OpcUa_ActivateSessionRequest*>(pDecoded);
    const OpcUa_ExtensionObject& token = pDecodedRequest->UserIdentityToken;
    ASSERT_EQ(token.Encoding, OpcUa_ExtensionObjectEncoding_EncodeableObject);
    // A type has two ids: 322 names the type itself, while 324, the one on the wire, names its
    // binary encoding. Finding 322 here shows that the lookup led from the encoding id to the
    // right descriptor.
    ASSERT_EQ(token.Body.EncodeableObject.Type->TypeId, 322u);
    auto* pDecodedToken = static_cast<OpcUa_UserNameIdentityToken*>(token.Body.EncodeableObject.Object);
    EXPECT_STREQ(OpcUa_String_GetRawString(&pDecodedToken->UserName), "kelvo");
    EXPECT_EQ(pDecodedToken->Password.Length, 3);
    EXPECT_EQ(hex(writeMessage(pType, pDecoded)), hex(message));
    // Deletes the decoded request together with its token, so token and pDecodedToken must not be
    // used after this line. The original request is separate and still intact.
    OpcUa_EncodeableObject_Delete(pType, &pDecoded);

    // Clearing the request releases the token with it.
    OpcUa_ActivateSessionRequest_Clear(pRequest);
    EXPECT_EQ(pRequest->UserIdentityToken.Encoding, OpcUa_ExtensionObjectEncoding_None);
    // The pointer must be null as well as the encoding reset, or a later Clear could reach the
    // released token again.
    EXPECT_EQ(pRequest->UserIdentityToken.Body.EncodeableObject.Object, nullptr);
    EXPECT_TRUE(request.isInitialized());
}

TEST_F(ExtensionBodies, AMonitoringFilterIsWrittenUnder724AndDecodesBack)
{
    Record parameters(&OpcUa_MonitoringParameters_EncodeableType);
    auto* pParameters = parameters.as<OpcUa_MonitoringParameters>();
    pParameters->ClientHandle = 17;
    OpcUa_Void* pBody = nullptr;
    ASSERT_EQ(OpcUa_EncodeableObject_CreateExtension(&OpcUa_DataChangeFilter_EncodeableType, &pParameters->Filter,
                                                     &pBody),
              OpcUa_Good);
    auto* pFilter = static_cast<OpcUa_DataChangeFilter*>(pBody);
    pFilter->Trigger = OpcUa_DataChangeTrigger_StatusValueTimestamp;
    pFilter->DeadbandType = OpcUa_DeadbandType_Absolute;
    pFilter->DeadbandValue = 0.5;

    const Bytes bytes = encodeRecord(&OpcUa_MonitoringParameters_EncodeableType, parameters.get());
    // D4 02 is 724 with its low byte first, and the body length 10 00 00 00 is 16: two
    // enumerations of 4 bytes and a Double of 8. The Double 0.5 ends in E0 3F. The last five bytes
    // are the fields after the filter, which shows that the body ends where its length says.
    EXPECT_EQ(hex(bytes), "11 00 00 00 " "00 00 00 00 00 00 00 00 "
                          "01 00 D4 02 01 10 00 00 00 "
                          "02 00 00 00 01 00 00 00 00 00 00 00 00 00 E0 3F "
                          "00 00 00 00 00");

    Record decoded(&OpcUa_MonitoringParameters_EncodeableType);
    ASSERT_EQ(decodeRecord(&OpcUa_MonitoringParameters_EncodeableType, bytes, decoded.get()), OpcUa_Good);
    const OpcUa_ExtensionObject& filter = decoded.as<OpcUa_MonitoringParameters>()->Filter;
    ASSERT_EQ(filter.Encoding, OpcUa_ExtensionObjectEncoding_EncodeableObject);
    // The descriptor is checked before the cast below, since the object pointer is untyped and
    // reading it as another record would be undefined.
    ASSERT_EQ(filter.Body.EncodeableObject.Type->TypeId, 722u);
    const auto* pDecodedFilter = static_cast<const OpcUa_DataChangeFilter*>(filter.Body.EncodeableObject.Object);
    EXPECT_EQ(pDecodedFilter->Trigger, OpcUa_DataChangeTrigger_StatusValueTimestamp);
    EXPECT_EQ(pDecodedFilter->DeadbandValue, 0.5);
}

TEST_F(ExtensionBodies, ABodyOfAnUnknownTypeKeepsItsBytes)
{
    // Filter with type id 9999 (four-byte form), a binary body of three bytes.
    const Bytes bytes = fromHex("11 00 00 00 00 00 00 00 00 00 00 00 "
                                "01 00 0F 27 01 03 00 00 00 AA BB CC "
                                "00 00 00 00 00");
    Record parameters(&OpcUa_MonitoringParameters_EncodeableType);
    ASSERT_EQ(decodeRecord(&OpcUa_MonitoringParameters_EncodeableType, bytes, parameters.get()), OpcUa_Good);
    const OpcUa_ExtensionObject& filter = parameters.as<OpcUa_MonitoringParameters>()->Filter;
    ASSERT_EQ(filter.Encoding, OpcUa_ExtensionObjectEncoding_Binary);
    EXPECT_EQ(filter.Body.Binary.Length, 3);
    // Encoding again must give the same id, length and body, so a record can be passed on by a
    // program that does not know the type inside.
    EXPECT_EQ(hex(encodeRecord(&OpcUa_MonitoringParameters_EncodeableType, parameters.get())), hex(bytes));
}

TEST_F(ExtensionBodies, NotificationsOfTwoKindsInOneMessage)
{
    Record message(&OpcUa_NotificationMessage_EncodeableType);
    auto* pMessage = message.as<OpcUa_NotificationMessage>();
    pMessage->SequenceNumber = 4;
    // The count has to match the array allocated next, because encoding and clearing go by it.
    pMessage->NoOfNotificationData = 2;
    pMessage->NotificationData = allocateArray<OpcUa_ExtensionObject>(2);
    OpcUa_Void* pBody = nullptr;
    ASSERT_EQ(OpcUa_EncodeableObject_CreateExtension(&OpcUa_DataChangeNotification_EncodeableType,
                                                     &pMessage->NotificationData[0], &pBody),
              OpcUa_Good);
    // The typed pointer is kept because pBody is used again for the second body further down.
    auto* pDataChange = static_cast<OpcUa_DataChangeNotification*>(pBody);
    pDataChange->NoOfMonitoredItems = 3;
    pDataChange->MonitoredItems = allocateArray<OpcUa_MonitoredItemNotification>(3);
    for (OpcUa_UInt32 i = 0; i < 3; ++i)
    {
        OpcUa_MonitoredItemNotification_Initialize(&pDataChange->MonitoredItems[i]);
        pDataChange->MonitoredItems[i].ClientHandle = 10 + i;
        // The Datatype decides which member of the variant's union is in use. It has to agree with
        // the String set next, or encoding and clearing would treat the union as something else.
        pDataChange->MonitoredItems[i].Value.Value.Datatype = OpcUaType_String;
        setString(&pDataChange->MonitoredItems[i].Value.Value.Value.String, "value");
    }
    ASSERT_EQ(OpcUa_EncodeableObject_CreateExtension(&OpcUa_StatusChangeNotification_EncodeableType,
                                                     &pMessage->NotificationData[1], &pBody),
              OpcUa_Good);
    static_cast<OpcUa_StatusChangeNotification*>(pBody)->Status = 0x80AE0000u;

    const Bytes bytes = encodeRecord(&OpcUa_NotificationMessage_EncodeableType, message.get());
    EXPECT_TRUE(contains(bytes, fromHex("01 00 2B 03 01"))) << "DataChangeNotification under 811";
    // The second pattern holds a whole body: id 0x0334, which is 820, a length of 5, the status
    // 0x80AE0000 with its low byte first, and one byte for an empty DiagnosticInfo.
    EXPECT_TRUE(contains(bytes, fromHex("01 00 34 03 01 05 00 00 00 00 00 AE 80 00"))) << "StatusChange under 820";

    Record decoded(&OpcUa_NotificationMessage_EncodeableType);
    ASSERT_EQ(decodeRecord(&OpcUa_NotificationMessage_EncodeableType, bytes, decoded.get()), OpcUa_Good);
    const auto* pDecoded = decoded.as<OpcUa_NotificationMessage>();
    ASSERT_EQ(pDecoded->NoOfNotificationData, 2);
    EXPECT_EQ(pDecoded->NotificationData[0].Body.EncodeableObject.Type->TypeId, 809u);
    EXPECT_EQ(pDecoded->NotificationData[1].Body.EncodeableObject.Type->TypeId, 818u);
    // The handles were set to 10, 11 and 12. Reading the last one shows that the whole array
    // arrived in order, including the strings between the handles.
    EXPECT_EQ(static_cast<OpcUa_DataChangeNotification*>(pDecoded->NotificationData[0].Body.EncodeableObject.Object)
                  ->MonitoredItems[2]
                  .ClientHandle,
              12u);

    // Clearing releases every body with its elements and strings.
    OpcUa_NotificationMessage_Clear(pMessage);
    EXPECT_TRUE(message.isInitialized());
}

TEST_F(ExtensionBodies, HistoryDetailsAreSizedByTheirOwnType)
{
    Record request(&OpcUa_HistoryReadRequest_EncodeableType);
    OpcUa_Void* pBody = nullptr;
    ASSERT_EQ(OpcUa_EncodeableObject_CreateExtension(&OpcUa_ReadRawModifiedDetails_EncodeableType,
                                                     &request.as<OpcUa_HistoryReadRequest>()->HistoryReadDetails,
                                                     &pBody),
              OpcUa_Good);
    // The number has a fixed width, so setting it does not change the size of the body: 1 + 8 + 8
    // + 4 + 1 gives the 22 bytes searched for below.
    static_cast<OpcUa_ReadRawModifiedDetails*>(pBody)->NumValuesPerNode = 5;
    const Bytes bytes = encodeRecord(&OpcUa_HistoryReadRequest_EncodeableType, request.get());
    // Type id 649, binary, 22 bytes of body.
    EXPECT_TRUE(contains(bytes, fromHex("01 00 89 02 01 16 00 00 00"))) << hex(bytes);

    Record decoded(&OpcUa_HistoryReadRequest_EncodeableType);
    ASSERT_EQ(decodeRecord(&OpcUa_HistoryReadRequest_EncodeableType, bytes, decoded.get()), OpcUa_Good);
    const OpcUa_ExtensionObject& details = decoded.as<OpcUa_HistoryReadRequest>()->HistoryReadDetails;
    ASSERT_EQ(details.Encoding, OpcUa_ExtensionObjectEncoding_EncodeableObject);
    EXPECT_EQ(static_cast<OpcUa_ReadRawModifiedDetails*>(details.Body.EncodeableObject.Object)->NumValuesPerNode, 5u);
}

} // namespace
