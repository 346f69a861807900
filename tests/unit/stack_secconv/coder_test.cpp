// The binary coders on the secure stream: they read and write a chunk's
// bytes in place and go through the stream only where a value crosses a
// chunk's end, with the bytes, statuses and positions the stream path gives
// (a stream that lends no block, as every stream did before).
#include "secconv_fixture.h"

#include "largeanswer.h"

#include "opcua_binarydecoder.h"
#include "opcua_binaryencoder.h"
#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"
#include "opcua_types.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

// A ReadResponse of 60 values of several kinds, with status codes and both
// timestamps: numbers, strings and arrays of any length straddle the chunk
// ends of every chunk size below somewhere.
struct Response
{
    Response()
    {
        OpcUa_ReadResponse_Initialize(&response);
        response.ResponseHeader.RequestHandle = 42;
        response.NoOfResults = 60;
        response.Results = static_cast<OpcUa_DataValue*>(OpcUa_Memory_Alloc(sizeof(OpcUa_DataValue) * 60));
        for (OpcUa_Int32 i = 0; i < response.NoOfResults; i++)
        {
            OpcUa_DataValue* pValue = &response.Results[i];
            OpcUa_DataValue_Initialize(pValue);
            OpcUa_Variant* pVariant = &pValue->Value;
            switch (i % 4)
            {
            case 0:
                pVariant->Datatype = OpcUaType_Double;
                pVariant->Value.Double = i * 0.25;
                break;
            case 1:
            {
                const std::string text = "value " + std::string(static_cast<size_t>(i), 'x');
                pVariant->Datatype = OpcUaType_String;
                OpcUa_String_AttachCopy(&pVariant->Value.String, text.c_str());
                break;
            }
            case 2:
                pVariant->Datatype = OpcUaType_Guid;
                pVariant->Value.Guid = static_cast<OpcUa_Guid*>(OpcUa_Memory_Alloc(sizeof(OpcUa_Guid)));
                std::memset(pVariant->Value.Guid, i, sizeof(OpcUa_Guid));
                break;
            default:
                pVariant->Datatype = OpcUaType_Int32;
                pVariant->ArrayType = OpcUa_VariantArrayType_Array;
                pVariant->Value.Array.Length = i % 9;
                pVariant->Value.Array.Value.Int32Array =
                    static_cast<OpcUa_Int32*>(OpcUa_Memory_Alloc(sizeof(OpcUa_Int32) * 9));
                for (int j = 0; j < 9; j++)
                    pVariant->Value.Array.Value.Int32Array[j] = i * 100 + j;
                break;
            }
            pValue->StatusCode = i % 5 == 0 ? 0x80340000u : 0;
            pValue->SourceTimestamp.dwLowDateTime = static_cast<OpcUa_UInt32>(i);
            pValue->SourceTimestamp.dwHighDateTime = 0x01DA0000u;
            pValue->ServerTimestamp = pValue->SourceTimestamp;
        }
    }
    ~Response() { OpcUa_ReadResponse_Clear(&response); }
    OpcUa_ReadResponse response;
};

// The message's bytes as written into a memory stream.
Bytes memoryBytes(OpcUa_Void* pMessage, OpcUa_EncodeableType* pType)
{
    OpcUa_Stream* pStream = nullptr;
    OpcUa_Byte* pData = nullptr;
    OpcUa_UInt32 uLength = 0;
    OpcUa_UInt32 uWritten = 0;
    EXPECT_EQ(OpcUa_MemoryStream_CreateWriteable(1024, 0, &pStream), OpcUa_Good);
    EXPECT_EQ(encodeMessage(pStream, pMessage, pType), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_GetPosition(pStream, &uWritten), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Close(pStream), OpcUa_Good);
    EXPECT_EQ(OpcUa_MemoryStream_GetBuffer(pStream, &pData, &uLength), OpcUa_Good);
    Bytes bytes(pData, pData + uWritten);
    OpcUa_Stream_Delete(&pStream);
    return bytes;
}

// What a decoder made of a received message: its status, the bytes it
// took from the stream and, when it succeeded, the message written again.
struct Decoded
{
    OpcUa_StatusCode status = OpcUa_Good;
    OpcUa_UInt32 consumed = 0;
    Bytes again;
    bool operator==(const Decoded& other) const
    {
        return status == other.status && consumed == other.consumed && again == other.again;
    }
};

std::ostream& operator<<(std::ostream& os, const Decoded& decoded)
{
    return os << "status 0x" << std::hex << decoded.status << std::dec << " after " << decoded.consumed
              << " bytes, " << decoded.again.size() << " written again";
}

// Reads the received message with a binary decoder on the input stream, or
// on a stream that forwards to it.
Decoded decodeFrom(OpcUa_Stream* pInput, bool bForward)
{
    ForwardingStream forwarding(pInput);
    OpcUa_Stream* pStream = bForward ? &forwarding.record : pInput;
    OpcUa_Decoder* pDecoder = nullptr;
    OpcUa_Decoder* hDecoder = nullptr;
    OpcUa_MessageContext context = stackContext();
    OpcUa_EncodeableType* pType = nullptr;
    OpcUa_Void* pMessage = nullptr;
    OpcUa_UInt32 uStart = 0;
    OpcUa_UInt32 uEnd = 0;
    Decoded decoded;

    // Owners start decoding a received message at its first chunk.
    OpcUa_SecureStream_Rewind(pInput);
    EXPECT_EQ(OpcUa_Stream_GetPosition(pInput, &uStart), OpcUa_Good);
    EXPECT_EQ(OpcUa_BinaryDecoder_Create(&pDecoder), OpcUa_Good);
    EXPECT_EQ(OpcUa_BinaryDecoder_Open(pDecoder, pStream, &context, &hDecoder), OpcUa_Good);
    decoded.status = hDecoder->ReadMessage(hDecoder, &pType, &pMessage);
    OpcUa_Decoder_Close(pDecoder, &hDecoder);
    OpcUa_Decoder_Delete(&pDecoder);
    OpcUa_MessageContext_Clear(&context);
    EXPECT_EQ(OpcUa_Stream_GetPosition(pInput, &uEnd), OpcUa_Good);
    decoded.consumed = uEnd - uStart;
    if (OpcUa_IsGood(decoded.status))
    {
        decoded.again = memoryBytes(pMessage, pType);
        OpcUa_EncodeableObject_Delete(pType, &pMessage);
    }
    return decoded;
}

struct CoderCase
{
    const char* policyUri;
    OpcUa_UInt32 securityMode;
    OpcUa_UInt32 chunkSize;
};

std::string caseName(const CoderCase& c)
{
    return std::string(c.securityMode == OpcUa_SecureChannel_SecurityMode_None ? "None" : "SignAndEncrypt") + "/" +
           std::to_string(c.chunkSize);
}

// Chunk sizes from a few body bytes per chunk up to the whole message in
// one; without security and with Basic256Sha256 SignAndEncrypt.
const CoderCase kCases[] = {
    {OpcUa_SecurityPolicy_None, OpcUa_SecureChannel_SecurityMode_None, 40},
    {OpcUa_SecurityPolicy_None, OpcUa_SecureChannel_SecurityMode_None, 129},
    {OpcUa_SecurityPolicy_None, OpcUa_SecureChannel_SecurityMode_None, 1000},
    {OpcUa_SecurityPolicy_None, OpcUa_SecureChannel_SecurityMode_None, 65536},
    {OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_SecureChannel_SecurityMode_SignAndEncrypt, 112},
    {OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_SecureChannel_SecurityMode_SignAndEncrypt, 1024},
    {OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_SecureChannel_SecurityMode_SignAndEncrypt, 65536},
};

using CoderTest = SecConvTest;

TEST_F(CoderTest, TheEncoderWritesIntoTheChunksWhatTheStreamPathWrites)
{
    Response message;
    const Bytes expected = memoryBytes(&message.response, &OpcUa_ReadResponse_EncodeableType);
    for (const CoderCase& c : kCases)
    {
        SCOPED_TRACE(caseName(c));
        ChannelPair pair(c.policyUri, c.securityMode);
        std::vector<size_t> chunkSizes[2];
        for (bool bForward : {false, true})
        {
            ChunkRecorder recorder;
            recorder.chunkSize = c.chunkSize;
            OpcUa_Stream* pOutput = nullptr;
            ASSERT_EQ(OpcUa_SecureStream_CreateOutput(newRecordingStream(&recorder),
                                                      OpcUa_SecureStream_MessageType_Message, 1, pair.client,
                                                      &pOutput),
                      OpcUa_Good);
            ForwardingStream forwarding(pOutput);
            EXPECT_EQ(encodeMessage(bForward ? &forwarding.record : pOutput, &message.response,
                                 &OpcUa_ReadResponse_EncodeableType),
                      OpcUa_Good);
            EXPECT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_Good);
            OpcUa_Stream_Delete(&pOutput);
            for (const Bytes& chunk : recorder.chunks)
                chunkSizes[bForward].push_back(chunk.size());
            OpcUa_StatusCode uStatus = OpcUa_Bad;
            EXPECT_EQ(receiveMessage(pair.server, recorder.chunks, &uStatus, 100000), expected);
            EXPECT_EQ(uStatus, OpcUa_Good);
        }
        EXPECT_EQ(chunkSizes[0], chunkSizes[1]) << "the same cuts into chunks";
        EXPECT_EQ(chunkSizes[0].size() > 1, c.chunkSize < 65536);
    }
}

// The whole message and the message cut short at points that fall inside
// and between values: decoding in place gives what the stream path gives.
TEST_F(CoderTest, TheDecoderReadsFromTheChunksWhatTheStreamPathReads)
{
    Response message;
    const Bytes whole = memoryBytes(&message.response, &OpcUa_ReadResponse_EncodeableType);
    const size_t cuts[] = {whole.size(), whole.size() - 1, whole.size() / 2 + 1, 700, 333, 30, 5};
    for (const CoderCase& c : kCases)
    {
        ChannelPair pair(c.policyUri, c.securityMode);
        for (size_t cut : cuts)
        {
            SCOPED_TRACE(caseName(c) + " cut at " + std::to_string(cut));
            const Bytes body(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            Decoded decoded[2];
            for (bool bForward : {false, true})
            {
                // Each message has sequence numbers of its own.
                const std::vector<Bytes> chunks = sendMessage(pair.client, body, c.chunkSize);
                OpcUa_Stream* pInput = newInputStream(pair.server, 100000);
                for (const Bytes& chunk : chunks)
                    ASSERT_EQ(appendChunk(pInput, pair.server, chunk), OpcUa_Good);
                decoded[bForward] = decodeFrom(pInput, bForward);
                OpcUa_Stream_Delete(&pInput);
            }
            EXPECT_EQ(decoded[0], decoded[1]);
            if (cut == whole.size())
            {
                EXPECT_EQ(decoded[0].status, OpcUa_Good);
                EXPECT_EQ(decoded[0].consumed, whole.size());
                EXPECT_EQ(decoded[0].again, whole);
            }
            else
            {
                EXPECT_TRUE(OpcUa_IsBad(decoded[0].status));
            }
        }
    }
}

// One large value across a thousand chunks and more, as a large answer
// arrives: it decodes whole, from its first chunk to its last.
TEST_F(CoderTest, AValueAcrossManyChunksDecodesWhole)
{
    const Bytes whole = [] {
        LargeAnswer answer(1500000);
        return memoryBytes(&answer.response, &OpcUa_ReadResponse_EncodeableType);
    }();
    for (const CoderCase& c : {kCases[2], kCases[5]})
    {
        SCOPED_TRACE(caseName(c));
        ChannelPair pair(c.policyUri, c.securityMode);
        const std::vector<Bytes> chunks = sendMessage(pair.client, whole, c.chunkSize);
        ASSERT_GT(chunks.size(), 1000u);
        OpcUa_Stream* pInput = newInputStream(pair.server, static_cast<OpcUa_UInt32>(chunks.size()));
        for (const Bytes& chunk : chunks)
            ASSERT_EQ(appendChunk(pInput, pair.server, chunk), OpcUa_Good);
        const Decoded decoded = decodeFrom(pInput, false);
        EXPECT_EQ(decoded.status, OpcUa_Good);
        EXPECT_EQ(decoded.consumed, whole.size());
        EXPECT_TRUE(decoded.again == whole);
        OpcUa_Stream_Delete(&pInput);
    }
}

// A closed stream lends nothing: the decoder meets the stream's own refusal.
TEST_F(CoderTest, AClosedStreamIsReadThroughTheStream)
{
    Response message;
    const Bytes whole = memoryBytes(&message.response, &OpcUa_ReadResponse_EncodeableType);
    ChannelPair pair(OpcUa_SecurityPolicy_None, OpcUa_SecureChannel_SecurityMode_None);
    Decoded decoded[2];
    for (bool bForward : {false, true})
    {
        OpcUa_Stream* pInput = newInputStream(pair.server);
        for (const Bytes& chunk : sendMessage(pair.client, whole, 1000))
            ASSERT_EQ(appendChunk(pInput, pair.server, chunk), OpcUa_Good);
        ASSERT_EQ(OpcUa_Stream_Close(pInput), OpcUa_Good);
        decoded[bForward] = decodeFrom(pInput, bForward);
        OpcUa_Stream_Delete(&pInput);
    }
    EXPECT_EQ(decoded[0], decoded[1]);
    EXPECT_EQ(decoded[0].status, OpcUa_BadInvalidState);
    EXPECT_EQ(decoded[0].consumed, 0u);
}

} // namespace
