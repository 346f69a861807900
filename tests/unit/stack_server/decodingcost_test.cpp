// What a request costs the endpoint that decodes it, counted through the
// stack's allocator: a message of tiny values (an empty DataValue is one
// byte on the wire and 56 in memory) is refused before it costs more than
// its memory budget, large honest messages still decode,
// and a value that runs past its message is a decoding error.
#include "server_fixture.h"

#include "opcua_binarydecoder.h"
#include "opcua_memorystream.h"

#include <memory>

namespace {

// The message's bytes as the stack writes them, type id first.
Bytes encoded(void* message, OpcUa_EncodeableType* type)
{
    OpcUa_OutputStream* pStream = nullptr;
    OpcUa_Byte* pData = nullptr;
    OpcUa_UInt32 uLength = 0;
    OpcUa_UInt32 uWritten = 0;
    Bytes bytes;
    if (OpcUa_MemoryStream_CreateWriteable(4096, 0, &pStream) == OpcUa_Good &&
        encodeMessage(pStream, message, type) == OpcUa_Good &&
        OpcUa_Stream_GetPosition(pStream, &uWritten) == OpcUa_Good && OpcUa_Stream_Close(pStream) == OpcUa_Good &&
        OpcUa_MemoryStream_GetBuffer(pStream, &pData, &uLength) == OpcUa_Good)
        bytes.assign(pData, pData + uWritten);
    OpcUa_Stream_Delete(&pStream);
    return bytes;
}

void appendInt32(Bytes& bytes, OpcUa_Int32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(static_cast<OpcUa_UInt32>(value) >> shift));
}

// A WriteRequest of `writes` WriteValues of the Value attribute, each
// holding a DataValue whose Variant is an array of `elements` values of the
// Variant type, each given by `element`: written by hand, since a message
// of millions of values would cost the test what it tests.
Bytes writeRequest(OpcUa_UInt32 requestHandle, int writes, OpcUa_Byte variantType, int elements, const Bytes& element)
{
    OpcUa_WriteRequest request;
    OpcUa_WriteRequest_Initialize(&request);
    request.RequestHeader.RequestHandle = requestHandle;
    request.RequestHeader.TimeoutHint = kLongWaitMs;
    Bytes bytes = encoded(&request, &OpcUa_WriteRequest_EncodeableType);
    // The array of WriteValues ends the message: its count goes last.
    bytes.resize(bytes.size() - 4);
    appendInt32(bytes, writes);
    // Node (numeric, two-byte form), Value attribute, no index range.
    Bytes value = {0x00, 0x54, 0x0D, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,
                   static_cast<OpcUa_Byte>(0x80 | variantType)};
    appendInt32(value, elements);
    for (int i = 0; i < elements; ++i)
        value.insert(value.end(), element.begin(), element.end());
    bytes.reserve(bytes.size() + value.size() * static_cast<std::size_t>(writes));
    for (int write = 0; write < writes; ++write)
        bytes.insert(bytes.end(), value.begin(), value.end());
    return bytes;
}

// The endpoint decodes a message up to its budget before it refuses it:
// for the largest here that is a second in a plain build, but some fifteen
// under ThreadSanitizer, whose shadow of the fresh arrays costs page faults,
// and more again on a busy machine.
constexpr std::chrono::milliseconds kDecodeWait = 6 * kelvo::kSocketWait;

class DecodingCostTest : public OpenChannelTest
{
protected:
    OpcUa_Port_CallTable* callTable() override { return m_allocator.table(); }

    void openWithRead()
    {
        m_read = withInvoke(OpcUa_Read_ServiceType, invokeFunction(readWithValues));
        m_services[0] = &m_read;
        m_services[1] = &OpcUa_Write_ServiceType;
        EndpointSettings settings;
        settings.services = m_services;
        open(settings);
    }

    // Sends the message and waits for its answer; what the stack took
    // meanwhile beyond what was live before is the peak's rise. The chunks
    // are made before, so that only the endpoint's share is counted.
    Answer send(const Bytes& message, long long* pRise)
    {
        const std::vector<Bytes> chunks = m_client->bodyChunks(message, OpcUa_SecureStream_MessageType_Message);
        const long long before = CountedAllocator::liveBytes();
        CountedAllocator::resetPeak();
        if (!m_client->sendAll(chunks))
        {
            Answer answer;
            answer.closed = true;
            return answer;
        }
        Answer answer = m_client->receive(kDecodeWait);
        *pRise = CountedAllocator::peakBytes() - before;
        return answer;
    }

    CountedAllocator m_allocator;
    OpcUa_ServiceType m_read{};
    OpcUa_ServiceType* m_services[3] = {nullptr, nullptr, nullptr};
};

TEST_F(DecodingCostTest, AMessageOfTinyValuesIsRefusedBeforeItCostsMoreThanItsBound)
{
    openWithRead();
    // 64 and 256 Variant arrays of 65,000 empty DataValues: about 4.2 MB and
    // 16.6 MB that would take 56 times as much once decoded.
    for (const int writes : {64, 256})
    {
        SCOPED_TRACE(writes);
        const Bytes message = writeRequest(10, writes, OpcUaType_DataValue, 65000, Bytes{0x00});
        long long rise = 0;
        const Answer answer = send(message, &rise);
        EXPECT_TRUE(answer.error);
        EXPECT_EQ(answer.errorStatus, OpcUa_BadEncodingLimitsExceeded);
        // The decoder's share, and the received chunks twice over: for the
        // smaller message under 100 MB.
        const auto size = static_cast<OpcUa_UInt32>(message.size());
        const long long bound = static_cast<long long>(OpcUa_BinaryDecoder_MemoryBudget(
                                    size, OpcUa_ProxyStub_g_Configuration.iSerializer_MaxArrayLength)) + 2ll * size;
        EXPECT_LT(rise, bound) << "for a message of " << size << " bytes";
        if (writes == 64)
            EXPECT_LT(rise, 100ll << 20);
        EndpointEvent event;
        ASSERT_TRUE(m_endpoint->events().waitFor(eOpcUa_Endpoint_Event_DecoderError, &event));
        EXPECT_EQ(event.status, OpcUa_BadEncodingLimitsExceeded);
        // The refusal closes the channel: the next message comes on a new one.
        m_client = std::make_unique<TestClient>(m_endpoint->port());
        ASSERT_TRUE(m_client->connect());
        ASSERT_TRUE(m_client->openSecureChannel().received());
    }
}

TEST_F(DecodingCostTest, LargeHonestMessagesDecode)
{
    openWithRead();
    // A Write of a 65,000-element Variant array of Variants, of Int32 values
    // and of null ones, and one of two arrays of the array limit of empty
    // DataValues (56 bytes each in memory): the endpoint decodes them and
    // answers from its table.
    for (const Bytes& element : {Bytes{0x06, 0x01, 0x02, 0x03, 0x04}, Bytes{0x00}})
    {
        long long rise = 0;
        expectFault(send(writeRequest(20, 1, OpcUaType_Variant, 65000, element), &rise), OpcUa_BadNotImplemented,
                    20);
    }
    long long rise = 0;
    expectFault(send(writeRequest(21, 2, OpcUaType_DataValue, 65536, Bytes{0x00}), &rise), OpcUa_BadNotImplemented,
                21);

    // A Read of 10,000 values, request and response.
    OpcUa_ReadRequest request;
    OpcUa_ReadRequest_Initialize(&request);
    request.RequestHeader.RequestHandle = 30;
    request.NoOfNodesToRead = 10000;
    request.NodesToRead =
        static_cast<OpcUa_ReadValueId*>(OpcUa_Memory_Alloc(sizeof(OpcUa_ReadValueId) * request.NoOfNodesToRead));
    for (OpcUa_Int32 i = 0; i < request.NoOfNodesToRead; ++i)
    {
        OpcUa_ReadValueId_Initialize(&request.NodesToRead[i]);
        request.NodesToRead[i].NodeId.Identifier.Numeric = static_cast<OpcUa_UInt32>(1000 + i);
        request.NodesToRead[i].AttributeId = 13;
    }
    const Answer answer = m_client->call(&request, &OpcUa_ReadRequest_EncodeableType);
    OpcUa_ReadRequest_Clear(&request);
    ASSERT_TRUE(answer.message.is(OpcUa_ReadResponse_EncodeableType));
    const auto* pResponse = answer.message.as<OpcUa_ReadResponse>();
    ASSERT_EQ(pResponse->NoOfResults, 10000);
    EXPECT_EQ(pResponse->Results[9999].Value.Value.Int32, kReadValue + 9999);
}

TEST_F(DecodingCostTest, AStringRunningPastTheMessageIsADecodingError)
{
    openWithRead();
    // A Read of one node whose index range claims 100 bytes and has 12:
    // enough for the node's smallest form, not for the range.
    OpcUa_ReadRequest request;
    fillReadRequest(request, 40);
    Bytes message = encoded(&request, &OpcUa_ReadRequest_EncodeableType);
    OpcUa_ReadRequest_Clear(&request);
    // The node is the last thing in the message: its IndexRange (null) and
    // DataEncoding (namespace 0, null name) end it.
    ASSERT_EQ(Bytes(message.end() - 10, message.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    message.resize(message.size() - 10);
    appendInt32(message, 100);
    message.insert(message.end(), 12, '1');
    long long rise = 0;
    const Answer answer = send(message, &rise);
    EXPECT_TRUE(answer.error);
    EXPECT_EQ(answer.errorStatus, OpcUa_BadDecodingError);
}

} // namespace
