// The secure stream around the chunks: cutting at the body limit, the
// chunk limit of a received message, reading and seeking across chunks,
// the write mutex from the first chunk to the last, received sequence
// numbers, and the stream's refusals.
#include "secconv_fixture.h"

#include "opcua_core.h"
#include "opcua_memorystream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using StreamTest = SecConvTest;

// A MSG chunk's message header, token id and sequence header together. The sequence number lies at
// offset 16 and the request id at 20, which the tests below read or patch directly.
constexpr size_t kSymmetricHeaderLength = 24;

// Uses EXPECT because ASSERT cannot stand in a function that returns a value; when creation fails
// the test goes on with whatever pOutput then holds. The recorder must outlive the returned
// stream. No pointer to the recording stream under it is kept, so the caller deletes just the
// returned one.
OpcUa_Stream* newOutput(OpcUa_SecureChannel* pChannel, ChunkRecorder* pRecorder, OpcUa_UInt32 uRequestId = 1)
{
    OpcUa_Stream* pOutput = nullptr;
    EXPECT_EQ(OpcUa_SecureStream_CreateOutput(newRecordingStream(pRecorder), OpcUa_SecureStream_MessageType_Message,
                                              uRequestId, pChannel, &pOutput),
              OpcUa_Good);
    return pOutput;
}

TEST_F(StreamTest, ABodyFillingTheLimitIsOneChunkAndOneByteMoreIsTwo)
{
    ChannelPair pair(OpcUa_SecurityPolicy_None, OpcUa_SecureChannel_SecurityMode_None);
    const OpcUa_UInt32 uChunkSize = 8192;
    // Without a signature or padding the body limit is the chunk size less the headers: 8192 - 24
    // = 8168 bytes.
    const size_t limit = uChunkSize - kSymmetricHeaderLength;

    // A body that exactly fills the chunk must not be cut early, or an empty final chunk would
    // follow it.
    std::vector<Bytes> chunks = sendMessage(pair.client, patternBytes(limit), uChunkSize);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0][3], 'F');
    EXPECT_EQ(chunks[0].size(), uChunkSize);

    // With 8169 bytes the first chunk is full at 8192 bytes and the second has 24 + 1 = 25, its
    // last byte being the body's last.
    const Bytes body = patternBytes(limit + 1);
    chunks = sendMessage(pair.client, body, uChunkSize);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0][3], 'C');
    EXPECT_EQ(chunks[0].size(), uChunkSize);
    EXPECT_EQ(chunks[1][3], 'F');
    EXPECT_EQ(chunks[1].size(), kSymmetricHeaderLength + 1);
    EXPECT_EQ(chunks[1].back(), body.back());
    EXPECT_EQ(readUInt32(chunks[1], 16), readUInt32(chunks[0], 16) + 1) << "one sequence number per chunk";

    // An empty body still sends one final chunk.
    chunks = sendMessage(pair.client, Bytes(), uChunkSize);
    // The final chunk is what ends a message for the receiver, so a message without a body must
    // send one too, made of headers alone.
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].size(), kSymmetricHeaderLength);
}

TEST_F(StreamTest, AReceivedMessageHasAtMostItsChunks)
{
    ChannelPair pair(OpcUa_SecurityPolicy_Basic128Rsa15, OpcUa_SecureChannel_SecurityMode_Sign);
    // At most 1024 - 24 = 1000 body bytes fit into a chunk, fewer with the signature, so 1500
    // bytes need two.
    std::vector<Bytes> chunks = sendMessage(pair.client, patternBytes(1500), 1024);
    ASSERT_EQ(chunks.size(), 2u);
    // The limit of one chunk is set on the receiving stream, so the first append succeeds and the
    // second is refused although its keys, signature and sequence number are right.
    OpcUa_Stream* pInput = newInputStream(pair.server, 1);
    EXPECT_EQ(appendChunk(pInput, pair.server, chunks[0]), OpcUa_Good);
    EXPECT_EQ(appendChunk(pInput, pair.server, chunks[1]), OpcUa_BadEncodingLimitsExceeded);
    OpcUa_Stream_Delete(&pInput);
}

// A message of three chunks, received and ready to read.
class ReceivedMessageTest : public StreamTest
{
protected:
    // Each test starts with a freshly sealed and received message, on a channel pair of its own,
    // so a test may close the stream or take its chunks away.
    void SetUp() override
    {
        StreamTest::SetUp();
        pair = std::make_unique<ChannelPair>(OpcUa_SecurityPolicy_Basic256, OpcUa_SecureChannel_SecurityMode_SignAndEncrypt);
        // A chunk of 1024 bytes has room for fewer than 1000 body bytes here, so 2500 bytes make
        // three chunks: a first, a middle and a last one.
        body = patternBytes(2500);
        std::vector<Bytes> chunks = sendMessage(pair->client, body, 1024);
        ASSERT_EQ(chunks.size(), 3u);
        input = newInputStream(pair->server);
        for (const Bytes& chunk : chunks)
            ASSERT_EQ(appendChunk(input, pair->server, chunk), OpcUa_Good);
        // Makes the first chunk the current one for reading. It does not undo reads already made
        // in the chunks, which a ManyChunkMessageTest below relies on.
        OpcUa_SecureStream_Rewind(input);
        // The position after Rewind need not be 0, so the tests give positions as start plus an
        // offset in the body.
        ASSERT_EQ(OpcUa_Stream_GetPosition(input, &start), OpcUa_Good);
    }
    // The stream goes before the channel pair whose keys its chunks were opened with.
    void TearDown() override
    {
        OpcUa_Stream_Delete(&input);
        pair.reset();
        StreamTest::TearDown();
    }
    // The stream's own state, for looking at the current chunk. The cast holds because input is
    // created as a secure stream, and it needs input to be set.
    OpcUa_SecureStream* secure() { return static_cast<OpcUa_SecureStream*>(input->Handle); }

    std::unique_ptr<ChannelPair> pair;
    Bytes body;
    OpcUa_Stream* input = nullptr;
    OpcUa_UInt32 start = 0;
};

TEST_F(ReceivedMessageTest, ReadingPastTheEndDeliversWhatThereIs)
{
    // Asks for 2600 bytes of a 2500 byte message: the read fills in what exists, sets the count to
    // 2500 and reports the end in its status, so a caller must look at both.
    Bytes data(body.size() + 100);
    OpcUa_UInt32 uCount = static_cast<OpcUa_UInt32>(data.size());
    EXPECT_EQ(OpcUa_Stream_Read(input, data.data(), &uCount, nullptr, nullptr), OpcUa_BadEndOfStream);
    EXPECT_EQ(uCount, body.size());
    data.resize(uCount);
    EXPECT_EQ(data, body);
    OpcUa_UInt32 uPosition = 0;
    EXPECT_EQ(OpcUa_Stream_GetPosition(input, &uPosition), OpcUa_Good);
    // Positions count body bytes across chunks; the headers, padding and signatures between two
    // chunks add nothing.
    EXPECT_EQ(uPosition, start + body.size());
    // At the end a further read gives the same status with a count of 0, which tells it from a
    // short read.
    uCount = 1;
    EXPECT_EQ(OpcUa_Stream_Read(input, data.data(), &uCount, nullptr, nullptr), OpcUa_BadEndOfStream);
    EXPECT_EQ(uCount, 0u);
}

// What is left counts the body bytes of every chunk not yet read, never
// their padding or signature, so that a decoder can hold a claimed count
// against it.
TEST_F(ReceivedMessageTest, WhatIsLeftIsTheBodyNotYetRead)
{
    OpcUa_UInt32 uRemaining = 0;
    ASSERT_EQ(OpcUa_Stream_GetRemaining(input, &uRemaining), OpcUa_Good);
    EXPECT_EQ(uRemaining, body.size());
    // The steps add up to the 2500 bytes, leaving 2490, 990, 1 and 0. The second step runs from
    // the first chunk into the second, the third from there into the last, and the final one ends
    // exactly at the end, which still counts as Good.
    for (const OpcUa_UInt32 uStep : {10u, 1500u, 989u, 1u})
    {
        Bytes data(uStep);
        OpcUa_UInt32 uCount = uStep;
        ASSERT_EQ(OpcUa_Stream_Read(input, data.data(), &uCount, nullptr, nullptr), OpcUa_Good);
        const OpcUa_UInt32 uExpected = uRemaining - uStep;
        ASSERT_EQ(OpcUa_Stream_GetRemaining(input, &uRemaining), OpcUa_Good);
        EXPECT_EQ(uRemaining, uExpected) << "after " << uStep;
    }
    EXPECT_EQ(uRemaining, 0u);
    // Closing makes the question itself invalid; it does not answer 0, so a closed stream cannot
    // be taken for one read to its end.
    ASSERT_EQ(OpcUa_Stream_Close(input), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_GetRemaining(input, &uRemaining), OpcUa_BadInvalidState);
}

// What is left is kept without walking every chunk on each call; whatever
// the reads and an owner's return to the first chunk, it must still be the
// sum over the chunks from the current one.
class ManyChunkMessageTest : public StreamTest
{
protected:
    void SetUp() override
    {
        StreamTest::SetUp();
        pair = std::make_unique<ChannelPair>(OpcUa_SecurityPolicy_None, OpcUa_SecureChannel_SecurityMode_None);
        // At 1000 body bytes a chunk, 60000 bytes make 60 chunks, enough for a running count to
        // drift from the true sum if a chunk change were counted wrongly.
        body = patternBytes(60000);
    }
    void TearDown() override
    {
        OpcUa_Stream_Delete(&input);
        pair.reset();
        StreamTest::TearDown();
    }
    // Sends and receives the body and leaves the stream at its first chunk. Until a test calls
    // this, input is null and the helpers below must not be used.
    void receive()
    {
        std::vector<Bytes> chunks = sendMessage(pair->client, body, 1024);
        ASSERT_GT(chunks.size(), 50u);
        // The limit is the exact number of chunks, so the default of 16 does not stop the message.
        input = newInputStream(pair->server, static_cast<OpcUa_UInt32>(chunks.size()));
        for (const Bytes& chunk : chunks)
            ASSERT_EQ(appendChunk(input, pair->server, chunk), OpcUa_Good);
        OpcUa_SecureStream_Rewind(input);
    }
    OpcUa_SecureStream* secure() { return static_cast<OpcUa_SecureStream*>(input->Handle); }
    OpcUa_UInt32 remaining()
    {
        OpcUa_UInt32 uRemaining = 0;
        EXPECT_EQ(OpcUa_Stream_GetRemaining(input, &uRemaining), OpcUa_Good);
        return uRemaining;
    }
    // Works out the expected value the slow way, from the chunk buffers themselves: unread bytes
    // of the current chunk and those after it. It is independent of the count that GetRemaining
    // reports.
    OpcUa_UInt32 summed()
    {
        OpcUa_UInt32 uSum = 0;
        for (OpcUa_UInt32 i = secure()->CurrentBuffer; i < secure()->BufferCount; ++i)
        {
            const OpcUa_Buffer& chunk = secure()->Buffers[i];
            // The values are unsigned, so a position at or past the end of data counts as 0
            // instead of wrapping to a huge number.
            uSum += chunk.EndOfData > chunk.Position ? chunk.EndOfData - chunk.Position : 0;
        }
        return uSum;
    }

    std::unique_ptr<ChannelPair> pair;
    Bytes body;
    OpcUa_Stream* input = nullptr;
};

TEST_F(ManyChunkMessageTest, WhatIsLeftAfterEveryReadIsTheSumOverTheChunks)
{
    receive();
    EXPECT_EQ(remaining(), body.size());
    Bytes data(body.size());
    size_t read = 0;
    // The step sizes run 1, 8, 57, 400, 739, 19 and so on. The remainder plus one lies between 1
    // and 1031, so the loop always moves on, and the reads end at uneven places inside and across
    // chunks.
    for (OpcUa_UInt32 uStep = 1; read < body.size(); uStep = uStep * 7 % 1031 + 1)
    {
        // The last step is cut to what is left, since asking for more would give BadEndOfStream
        // instead of Good.
        OpcUa_UInt32 uCount = static_cast<OpcUa_UInt32>(std::min<size_t>(uStep, body.size() - read));
        ASSERT_EQ(OpcUa_Stream_Read(input, data.data() + read, &uCount, nullptr, nullptr), OpcUa_Good);
        read += uCount;
        const OpcUa_UInt32 uRemaining = remaining();
        // Checked against both the chunk buffers and the bytes read so far, so an error that
        // shifted the count and the buffers alike would still show.
        ASSERT_EQ(uRemaining, summed()) << "after " << read;
        ASSERT_EQ(uRemaining, body.size() - read);
    }
    EXPECT_EQ(data, body);
}

TEST_F(ManyChunkMessageTest, BackOnTheFirstChunkAfterReadingAllNothingIsLeft)
{
    receive();
    EXPECT_EQ(remaining(), body.size());
    Bytes data(body.size());
    OpcUa_UInt32 uCount = static_cast<OpcUa_UInt32>(data.size());
    ASSERT_EQ(OpcUa_Stream_Read(input, data.data(), &uCount, nullptr, nullptr), OpcUa_Good);
    // Rewind changes the current chunk but leaves the chunks' own read positions at their ends.
    // The count must therefore stay 0 and not return to 60000.
    OpcUa_SecureStream_Rewind(input);
    EXPECT_EQ(remaining(), summed());
    EXPECT_EQ(remaining(), 0u);
}

TEST_F(ReceivedMessageTest, SeekingBackWorksWithinTheFirstChunkOnly)
{
    Bytes data(10);
    OpcUa_UInt32 uCount = 10;
    ASSERT_EQ(OpcUa_Stream_Read(input, data.data(), &uCount, nullptr, nullptr), OpcUa_Good);
    // Ten bytes are read and all lie in the first chunk, so going back to offset 4 is allowed; the
    // next two bytes are body[4] and body[5].
    ASSERT_EQ(OpcUa_Stream_SetPosition(input, start + 4), OpcUa_Good);
    uCount = 2;
    ASSERT_EQ(OpcUa_Stream_Read(input, data.data(), &uCount, nullptr, nullptr), OpcUa_Good);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 2), Bytes(body.begin() + 4, body.begin() + 6));

    // Forward across the chunk boundary, then back is refused.
    ASSERT_EQ(OpcUa_Stream_SetPosition(input, start + 1500), OpcUa_Good);
    // Offset 1500 is past the first chunk, which holds fewer than 1000 body bytes, and before the
    // end of the second.
    EXPECT_EQ(secure()->CurrentBuffer, 1u);
    uCount = 3;
    ASSERT_EQ(OpcUa_Stream_Read(input, data.data(), &uCount, nullptr, nullptr), OpcUa_Good);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 3), Bytes(body.begin() + 1500, body.begin() + 1503));
    // The stream is now at offset 1503. Offset 1400 lies in the same second chunk, yet going back
    // is refused there too; a decoder can return only while it is still in the first chunk.
    EXPECT_EQ(OpcUa_Stream_SetPosition(input, start + 1400), OpcUa_BadInvalidArgument);
    // A target past the body has a status of its own, so a caller can tell it from a backward
    // seek.
    EXPECT_EQ(OpcUa_Stream_SetPosition(input, start + 100000), OpcUa_BadEndOfStream);
}

TEST_F(ReceivedMessageTest, AClosedStreamRefusesEverything)
{
    Bytes data(4);
    OpcUa_UInt32 uCount = 4;
    ASSERT_EQ(OpcUa_Stream_Close(input), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Close(input), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Stream_Read(input, data.data(), &uCount, nullptr, nullptr), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_SecureStream_Skip(input, 1), OpcUa_BadInvalidState);
    OpcUa_Buffer buffer = {};
    // Unlike the refusals above, this one is not about the stream being closed: the status says
    // that the operation is not supported.
    EXPECT_EQ(OpcUa_Stream_AttachBuffer(input, &buffer), OpcUa_BadNotSupported);

    // The chunks can be handed out one by one, then there are none.
    OpcUa_Boolean bMoreData = OpcUa_False;
    // Detaching still works after Close. The flag is true for the first two chunks and false for
    // the third, and each detached buffer is the test's to clear.
    for (int i = 0; i < 3; i++)
    {
        ASSERT_EQ(OpcUa_Stream_DetachBuffer(input, &buffer, &bMoreData), OpcUa_Good);
        EXPECT_EQ(bMoreData, i < 2);
        OpcUa_Buffer_Clear(&buffer);
    }
    EXPECT_EQ(OpcUa_Stream_DetachBuffer(input, &buffer, &bMoreData), OpcUa_BadNotFound);
}

TEST_F(StreamTest, OutputStreamRefusals)
{
    ChannelPair pair(OpcUa_SecurityPolicy_None, OpcUa_SecureChannel_SecurityMode_None);
    ChunkRecorder recorder;
    OpcUa_Stream* pOutput = newOutput(pair.client, &recorder);
    // Starts at 5 so that the 0 expected below must have been written by the call.
    OpcUa_UInt32 uPosition = 5;
    EXPECT_EQ(OpcUa_Stream_SetPosition(pOutput, 0), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Stream_GetPosition(pOutput, &uPosition), OpcUa_Good);
    EXPECT_EQ(uPosition, 0u);
    // An operation reached through another stream's record is refused.
    OpcUa_Stream* pMemory = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(16, 0, &pMemory), OpcUa_Good);
    // The memory stream's state is swapped for the secure stream's, and the write function is
    // called directly, past the memory stream's own table. The state must be put back before the
    // delete, or the memory stream would release the wrong one.
    OpcUa_Handle memoryState = pMemory->Handle;
    pMemory->Handle = pOutput->Handle;
    EXPECT_EQ(OpcUa_SecureStream_Write(pMemory, reinterpret_cast<const OpcUa_Byte*>("x"), 1), OpcUa_BadInvalidArgument);
    pMemory->Handle = memoryState;
    OpcUa_Stream_Delete(&pMemory);

    // Nothing was written, so Close sends one final chunk with an empty body. The count of 1 below
    // shows that the refused calls afterwards sent nothing more.
    ASSERT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Stream_Write(pOutput, reinterpret_cast<const OpcUa_Byte*>("x"), 1), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Stream_Flush(pOutput, OpcUa_True), OpcUa_BadInvalidState);
    OpcUa_Stream_Delete(&pOutput);
    EXPECT_EQ(recorder.chunks.size(), 1u);

    // No keys yet, a closed channel, no connection.
    OpcUa_SecureChannel* pNew = nullptr;
    ASSERT_EQ(OpcUa_TcpSecureChannel_Create(&pNew), OpcUa_Good);
    OpcUa_Stream* pInner = newRecordingStream(&recorder);
    EXPECT_EQ(OpcUa_SecureStream_CreateOutput(pInner, OpcUa_SecureStream_MessageType_Message, 1, pNew, &pOutput),
              OpcUa_BadSecureChannelClosed);
    EXPECT_EQ(pOutput, nullptr);
    // A failed creation leaves the inner stream with the caller, who must delete it.
    OpcUa_Stream_Delete(&pInner);
    OpcUa_TcpSecureChannel_Delete(&pNew);

    // The channel is open when the stream is created and closed before the message is sent, so the
    // check has to be made again at sending.
    pOutput = newOutput(pair.client, &recorder);
    pair.client->Close(pair.client);
    EXPECT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_BadSecureChannelClosed);
    OpcUa_Stream_Delete(&pOutput);

    // A second pair is needed because the first client is closed, and that status would hide the
    // missing connection.
    ChannelPair other(OpcUa_SecurityPolicy_None, OpcUa_SecureChannel_SecurityMode_None);
    pOutput = newOutput(other.client, &recorder);
    other.client->TransportConnection = nullptr;
    EXPECT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_BadNotConnected);
    OpcUa_Stream_Delete(&pOutput);
}

TEST_F(StreamTest, AFailedIntermediateChunkKeepsTheWriteMutexUntilDelete)
{
    ChannelPair pair(OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_SecureChannel_SecurityMode_Sign);
    ChunkRecorder recorder;
    recorder.chunkSize = 1024;
    OpcUa_Stream* pOutput = newOutput(pair.client, &recorder);
    const Bytes body = patternBytes(3000);
    // 1500 bytes are more than one chunk holds, so the first chunk goes out here and the stream
    // keeps the write mutex for the rest of the message.
    ASSERT_EQ(OpcUa_Stream_Write(pOutput, body.data(), 1500), OpcUa_Good);
    // Set after the first chunk is out, so the failure hits the second, an intermediate one.
    recorder.failStatus = OpcUa_BadCommunicationError;
    recorder.failCount = 1;
    EXPECT_EQ(OpcUa_Stream_Write(pOutput, body.data() + 1500, 1500), OpcUa_BadCommunicationError);
    EXPECT_EQ(static_cast<OpcUa_SecureStream*>(pOutput->Handle)->FlushCount, 1u) << "one chunk went out";
    // The message has begun but not ended, so the mutex stays held after the error; otherwise
    // another message's chunks could come in between.
    EXPECT_TRUE(static_cast<OpcUa_SecureStream*>(pOutput->Handle)->WriteLockHeld);
    // Deleted without Close, so Delete itself must give the mutex back; if it did not, later
    // writers on this channel would wait forever.
    OpcUa_Stream_Delete(&pOutput);
    EXPECT_TRUE(mutexIsFree(pair.client->WriteMutex));
}

TEST_F(StreamTest, ChunksOfOneMessageAreNeverMixedWithAnothers)
{
    ChannelPair pair(OpcUa_SecurityPolicy_Basic128Rsa15, OpcUa_SecureChannel_SecurityMode_SignAndEncrypt);
    // One recorder for both writers: it is only reached under the channel's
    // write mutex.
    ChunkRecorder recorder;
    recorder.chunkSize = 1024;
    const Bytes body = patternBytes(5000);
    // Each writer sends five messages in pieces of 500 bytes. A 5000 byte body needs several
    // chunks, so both threads have many chances to get between each other's chunks.
    auto writer = [&](OpcUa_UInt32 uRequestId) {
        for (int message = 0; message < 5; message++)
        {
            OpcUa_Stream* pOutput = newOutput(pair.client, &recorder, uRequestId);
            for (size_t offset = 0; offset < body.size(); offset += 500)
                ASSERT_EQ(OpcUa_Stream_Write(pOutput, body.data() + offset, 500), OpcUa_Good);
            ASSERT_EQ(OpcUa_Stream_Close(pOutput), OpcUa_Good);
            OpcUa_Stream_Delete(&pOutput);
        }
    };
    std::thread first(writer, 100);
    std::thread second(writer, 200);
    first.join();
    second.join();

    // Received in the order sent, message after message.
    size_t index = 0;
    while (index < recorder.chunks.size())
    {
        // Finds the final chunk of the message that starts at index; the range built from it
        // includes that chunk. A run that ends without a final chunk fails the assertion.
        size_t end = index;
        while (end < recorder.chunks.size() && recorder.lastFlags[end] == false)
            end++;
        ASSERT_LT(end, recorder.chunks.size());
        std::vector<Bytes> message(recorder.chunks.begin() + index, recorder.chunks.begin() + end + 1);
        OpcUa_StatusCode uStatus = OpcUa_Bad;
        // One receiving channel takes all messages, so this checks the sequence numbers from one
        // message to the next as well as each body. A chunk of the other writer would bring a
        // foreign request id or wrong bytes.
        EXPECT_EQ(receiveMessage(pair.server, message, &uStatus), body);
        ASSERT_EQ(uStatus, OpcUa_Good) << "message starting at chunk " << index;
        index = end + 1;
    }
    // Two writers with five messages each give ten final chunks.
    EXPECT_EQ(std::count(recorder.lastFlags.begin(), recorder.lastFlags.end(), true), 10);
}

// Received chunks after the first must follow it in the channel's
// sequence: a replayed chunk and a skipped one fail the channel.
TEST_F(StreamTest, ReplayedAndSkippedChunksAreRefused)
{
    for (const PolicyCase& policy : policies())
    {
        SCOPED_TRACE(policy.name);
        // Security mode 1 is none and 2 is signing without encryption, so the sequence check is
        // tested both with and without a signature.
        const OpcUa_UInt32 uMode = std::string(policy.name) == "None" ? 1 : 2;
        const Bytes body = patternBytes(50);
        {
            // Each case has a pair of its own, because the failed check closes the server's
            // channel for good.
            ChannelPair pair(policy.uri, uMode);
            std::vector<Bytes> first = sendMessage(pair.client, body);
            OpcUa_StatusCode uStatus = OpcUa_Bad;
            EXPECT_EQ(receiveMessage(pair.server, first, &uStatus), body);
            EXPECT_EQ(uStatus, OpcUa_Good);
            // The same bytes are still correctly signed, so nothing but the sequence number,
            // already used, can give them away.
            receiveMessage(pair.server, first, &uStatus);
            EXPECT_EQ(uStatus, OpcUa_BadSecurityChecksFailed) << "replayed";
            EXPECT_FALSE(OpcUa_SecureChannel_IsOpen(pair.server));
        }
        {
            ChannelPair pair(policy.uri, uMode);
            std::vector<Bytes> first = sendMessage(pair.client, body);
            std::vector<Bytes> second = sendMessage(pair.client, body);
            std::vector<Bytes> third = sendMessage(pair.client, body);
            OpcUa_StatusCode uStatus = OpcUa_Bad;
            receiveMessage(pair.server, first, &uStatus);
            EXPECT_EQ(uStatus, OpcUa_Good);
            // The second message was sealed but never delivered, so the third arrives with a
            // number one too high.
            receiveMessage(pair.server, third, &uStatus);
            EXPECT_EQ(uStatus, OpcUa_BadSecurityChecksFailed) << "skipped";
        }
    }
}

TEST_F(StreamTest, EveryChunkOfAMessageHasItsRequestId)
{
    ChannelPair pair(OpcUa_SecurityPolicy_None, OpcUa_SecureChannel_SecurityMode_None);
    // The first chunk takes 8168 of the 9000 bytes and the second the other 832.
    std::vector<Bytes> chunks = sendMessage(pair.client, patternBytes(9000), 8192);
    ASSERT_EQ(chunks.size(), 2u);
    // Changes the request id of the second chunk from 1 to 99. Policy None has no signature, so
    // the change reaches the request id check instead of failing as a broken signature.
    writeUInt32(chunks[1], 20, 99);
    OpcUa_StatusCode uStatus = OpcUa_Good;
    receiveMessage(pair.server, chunks, &uStatus);
    EXPECT_EQ(uStatus, OpcUa_BadRequestHeaderInvalid);
}

// Takes the place of a transport stream's DetachBuffer, so that AppendInput has to fall back to
// copying.
OpcUa_StatusCode refuseToDetach(OpcUa_Stream*, OpcUa_Buffer*, OpcUa_Boolean*)
{
    return OpcUa_BadNotSupported;
}

// A transport stream that cannot hand its buffer over is copied from.
TEST_F(StreamTest, ChunksAreCopiedFromATransportThatKeepsItsBuffer)
{
    ChannelPair pair(OpcUa_SecurityPolicy_Basic256Sha256, OpcUa_SecureChannel_SecurityMode_SignAndEncrypt);
    const Bytes body = patternBytes(10000);
    std::vector<Bytes> chunks = sendMessage(pair.client, body, 8192);
    ASSERT_EQ(chunks.size(), 2u);
    OpcUa_Stream* pInput = newInputStream(pair.server);
    for (const Bytes& chunk : chunks)
    {
        OpcUa_UInt32 uTokenId = 0;
        OpcUa_Stream* pTransport = transportStreamFor(chunk, &uTokenId);
        // Replaced after the headers were read, so the stream is otherwise in the state in which
        // an owner hands it over.
        pTransport->DetachBuffer = refuseToDetach;
        // The pair has had one token since it was made, so the current receiving keys are those
        // the chunk names and no lookup by token id is needed.
        OpcUa_SecurityKeyset* pKeys = pair.server->CurrentReceivingKeyset;
        ASSERT_EQ(OpcUa_SecureStream_AppendInput(&pTransport, pInput, pair.server, &pKeys->SigningKey,
                                                 &pKeys->EncryptionKey, &pKeys->InitializationVector,
                                                 pair.server->CurrentCryptoProvider),
                  OpcUa_Good);
        // AppendInput takes the stream and clears the caller's pointer on this path as well.
        EXPECT_EQ(pTransport, nullptr);
    }
    OpcUa_SecureStream_Rewind(pInput);
    Bytes received(body.size());
    OpcUa_UInt32 uCount = static_cast<OpcUa_UInt32>(received.size());
    EXPECT_EQ(OpcUa_Stream_Read(pInput, received.data(), &uCount, nullptr, nullptr), OpcUa_Good);
    EXPECT_EQ(received, body);
    OpcUa_Stream_Delete(&pInput);
}

TEST_F(StreamTest, CreationRefusesMissingArguments)
{
    ChannelPair pair(OpcUa_SecurityPolicy_None, OpcUa_SecureChannel_SecurityMode_None);
    ChunkRecorder recorder;
    // A non-null value that is never used as a stream; it is there so that the check for null
    // below proves the refused call cleared it.
    OpcUa_Stream* pStream = reinterpret_cast<OpcUa_Stream*>(&recorder);
    OpcUa_Stream* pInner = newRecordingStream(&recorder);
    EXPECT_EQ(OpcUa_SecureStream_CreateOutput(nullptr, 1, 1, pair.client, &pStream), OpcUa_BadInvalidArgument);
    EXPECT_EQ(pStream, nullptr);
    // The stream and the channel are valid here, so the message type 2 is what gets refused.
    EXPECT_EQ(OpcUa_SecureStream_CreateOutput(pInner, 2, 1, pair.client, &pStream), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_SecureStream_CreateOutput(pInner, 1, 1, nullptr, &pStream), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_SecureStream_CreateInput(nullptr, 1, 1, &pStream), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_SecureStream_CreateOpenSecureChannelInput(pair.client->CurrentCryptoProvider, 3, nullptr, nullptr,
                                                              nullptr, nullptr, 1, &pStream),
              OpcUa_BadInvalidArgument);
    // An OPN input for a secured mode needs both certificates to have keys.
    OpcUa_ByteString empty = {0, nullptr};
    OpcUa_CryptoProvider* pProvider = newProvider(OpcUa_SecurityPolicy_Basic256);
    // The certificates are given but have length 0, unlike the null pointers of the call before;
    // both are refused in mode 3.
    EXPECT_EQ(OpcUa_SecureStream_CreateOpenSecureChannelInput(pProvider, 3, &empty, nullptr, &empty, nullptr, 1,
                                                              &pStream),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(pStream, nullptr);
    deleteProvider(pProvider);
    // None of the refused creations took the inner stream, so the test still owns it.
    OpcUa_Stream_Delete(&pInner);

    // AppendInput takes the transport stream even when it refuses.
    OpcUa_UInt32 uTokenId = 0;
    OpcUa_Stream* pTransport = transportStreamFor(sendMessage(pair.client, Bytes(1, 1))[0], &uTokenId);
    OpcUa_Stream* pInput = newInputStream(pair.server);
    // The missing channel makes the call fail, yet the transport pointer comes back null: the
    // caller must not delete that stream after an error.
    EXPECT_EQ(OpcUa_SecureStream_AppendInput(&pTransport, pInput, nullptr, nullptr, nullptr, nullptr, nullptr),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(pTransport, nullptr);
    OpcUa_Stream_Delete(&pInput);
}

} // namespace
