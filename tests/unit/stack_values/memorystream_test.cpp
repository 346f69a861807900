/*
 * Exercises the memory stream behind the generic OpcUa_Stream calls, both as an output stream that
 * collects encoded bytes and as an input stream over bytes that exist already. An output stream is
 * created, written and closed, and then its block is taken, either lent by
 * OpcUa_MemoryStream_GetBuffer or given away by OpcUa_MemoryStream_DetachBuffer. The position
 * tells how many bytes of the block are content. The tests also pin who owns the bytes at each
 * point and which status refuses a call in the wrong state or direction.
 */
#include "values_fixture.h"

#include "largeanswer.h"

#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"
#include "opcua_types.h"

#include <cstring>
#include <vector>

namespace
{
const OpcUa_Byte kTen[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Takes the copy from the stack's own allocator, as a stream that owns its bytes releases them
// itself, which a constant or a local array would not survive. The caller owns the block until
// such a stream accepts it.
OpcUa_Byte* heapCopy(const OpcUa_Byte* pData, size_t length)
{
    auto* pCopy = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(length));
    memcpy(pCopy, pData, length);
    return pCopy;
}
} // namespace

using MemoryStreamTest = ValuesTest;

TEST_F(MemoryStreamTest, EncodeSequenceHandsTheWrittenBlockToTheCaller)
{
    OpcUa_OutputStream* pStream = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(4096, 0, &pStream), OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Write(pStream, kTen, 10), OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Close(pStream), OpcUa_Good);

    OpcUa_UInt32 position = 0;
    EXPECT_EQ(OpcUa_Stream_GetPosition(pStream, &position), OpcUa_Good);
    EXPECT_EQ(position, 10u);

    OpcUa_Byte* pData = nullptr;
    OpcUa_UInt32 length = 0;
    ASSERT_EQ(OpcUa_MemoryStream_DetachBuffer(pStream, &pData, &length), OpcUa_Good);
    // The length is the size of the block, not of the content: 4096 were allocated and 10 written.
    // A caller that passes the block on must take its count from the position.
    EXPECT_EQ(length, 4096u);
    EXPECT_EQ(memcmp(pData, kTen, 10), 0);
    EXPECT_EQ(pData[10], 0);
    // Nothing is left to hand out twice, and deleting the stream leaves the block alone.
    OpcUa_Byte* pLeft = nullptr;
    EXPECT_EQ(OpcUa_MemoryStream_GetBuffer(pStream, &pLeft, &length), OpcUa_Good);
    EXPECT_EQ(pLeft, nullptr);
    EXPECT_EQ(length, 0u);
    OpcUa_Stream_Delete(&pStream);
    EXPECT_EQ(pStream, nullptr);
    OpcUa_Memory_Free(pData);
}

TEST_F(MemoryStreamTest, BytesAreTakenOnlyFromAClosedStreamAndCloseWorksOnce)
{
    OpcUa_OutputStream* pStream = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(16, 0, &pStream), OpcUa_Good);
    OpcUa_Byte* pData = nullptr;
    OpcUa_UInt32 length = 0;

    // Both ways of taking the block are refused while the stream is open, since its content is not
    // final yet.
    EXPECT_EQ(OpcUa_MemoryStream_GetBuffer(pStream, &pData, &length), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_MemoryStream_DetachBuffer(pStream, &pData, &length), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_BadInvalidState, 0x80AF0000u);
    ASSERT_EQ(OpcUa_Stream_Write(pStream, kTen, 10), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Close(pStream), OpcUa_Good);

    // A closed stream refuses a second Close and even rewinding, so the content cannot change
    // between Close and the taking of the block.
    EXPECT_EQ(OpcUa_Stream_Close(pStream), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Stream_Write(pStream, kTen, 1), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Stream_Flush(pStream, OpcUa_True), OpcUa_BadInvalidState);
    EXPECT_EQ(OpcUa_Stream_SetPosition(pStream, 0), OpcUa_BadInvalidState);

    EXPECT_EQ(OpcUa_MemoryStream_GetBuffer(pStream, &pData, &length), OpcUa_Good);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(memcmp(pData, kTen, 10), 0);
    OpcUa_Stream_Delete(&pStream);
}

TEST_F(MemoryStreamTest, GrowsUpToItsMaximumAndReportsItAsChunkLength)
{
    OpcUa_OutputStream* pStream = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(8, 16, &pStream), OpcUa_Good);
    OpcUa_UInt32 chunkLength = 0;
    EXPECT_EQ(OpcUa_Stream_GetChunkLength(pStream, &chunkLength), OpcUa_Good);
    EXPECT_EQ(chunkLength, 16u);

    // Growth is judged by what is allocated plus what is to be written.
    EXPECT_EQ(OpcUa_Stream_Write(pStream, kTen, 8), OpcUa_Good);
    // 8 allocated plus 9 to write makes 17, over the limit of 16, so the write is refused as a
    // whole. The next one needs 8 + 7 = 15 and passes.
    EXPECT_EQ(OpcUa_Stream_Write(pStream, kTen, 9), OpcUa_BadEndOfStream);
    EXPECT_EQ(OpcUa_Stream_Write(pStream, kTen, 7), OpcUa_Good);
    EXPECT_EQ(OpcUa_Stream_Write(pStream, kTen, 2), OpcUa_BadEndOfStream);
    OpcUa_UInt32 position = 0;
    EXPECT_EQ(OpcUa_Stream_GetPosition(pStream, &position), OpcUa_Good);
    // 8 + 7 = 15: neither refused write stored a part of its bytes or moved the position.
    EXPECT_EQ(position, 15u);
    OpcUa_Stream_Delete(&pStream);
}

// A message whose size is known is written into where the caller keeps it:
// in place, with the values the coders write in the block and through the
// stream alike, and never past the caller's bytes.
TEST_F(MemoryStreamTest, WritesIntoTheCallersBytesAndNeverPastThem)
{
    LargeAnswer answer(100000, 77);
    OpcUa_ReadResponse& response = answer.response;

    // What a stream of its own writes.
    OpcUa_OutputStream* pGrowing = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(1024, 0, &pGrowing), OpcUa_Good);
    ASSERT_EQ(OpcUa_EncodeableObject_Encode(&OpcUa_ReadResponse_EncodeableType, &response, nullptr, pGrowing),
              OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Close(pGrowing), OpcUa_Good);
    OpcUa_UInt32 size = 0;
    ASSERT_EQ(OpcUa_Stream_GetPosition(pGrowing, &size), OpcUa_Good);
    OpcUa_Byte* pExpected = nullptr;
    OpcUa_UInt32 block = 0;
    // The block is lent, not detached, so pGrowing must stay alive until the last comparison with
    // pExpected.
    ASSERT_EQ(OpcUa_MemoryStream_GetBuffer(pGrowing, &pExpected, &block), OpcUa_Good);
    // Starts at -1, which cast to unsigned is 4294967295, so a call that left it alone could not
    // match the size.
    OpcUa_Int32 told = -1;
    ASSERT_EQ(OpcUa_EncodeableObject_GetSize(&OpcUa_ReadResponse_EncodeableType, &response, nullptr, &told),
              OpcUa_Good);
    // The size computed in advance must equal the bytes really written, as a caller may allocate
    // by it before encoding. One byte less makes the encoding fail, as shown further down.
    EXPECT_EQ(static_cast<OpcUa_UInt32>(told), size);

    // Exactly the size, with a guard byte after it.
    std::vector<OpcUa_Byte> target(size + 1, 0xA5);
    OpcUa_OutputStream* pStream = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteableIn(target.data(), size, &pStream), OpcUa_Good);
    ASSERT_EQ(OpcUa_EncodeableObject_Encode(&OpcUa_ReadResponse_EncodeableType, &response, nullptr, pStream),
              OpcUa_Good);
    // The message has filled the block to its last byte. One byte more, if it were written, would
    // land on the guard at target[size].
    EXPECT_EQ(OpcUa_Stream_Write(pStream, kTen, 1), OpcUa_BadEndOfStream);
    ASSERT_EQ(OpcUa_Stream_Close(pStream), OpcUa_Good);
    OpcUa_UInt32 position = 0;
    EXPECT_EQ(OpcUa_Stream_GetPosition(pStream, &position), OpcUa_Good);
    EXPECT_EQ(position, size);
    OpcUa_Byte* pData = nullptr;
    OpcUa_UInt32 length = 0;
    ASSERT_EQ(OpcUa_MemoryStream_GetBuffer(pStream, &pData, &length), OpcUa_Good);
    EXPECT_EQ(pData, target.data());
    EXPECT_EQ(length, size);
    // The bytes stay the caller's when the stream goes.
    OpcUa_Stream_Delete(&pStream);
    EXPECT_EQ(memcmp(target.data(), pExpected, size), 0);
    EXPECT_EQ(target[size], 0xA5);

    // One byte short: the message does not fit and nothing is written past.
    target.assign(size + 1, 0xA5);
    // The stream is told of size - 1 bytes, so target[size - 1] is now the first byte beyond its
    // reach and serves as the guard.
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteableIn(target.data(), size - 1, &pStream), OpcUa_Good);
    EXPECT_TRUE(OpcUa_IsBad(
        OpcUa_EncodeableObject_Encode(&OpcUa_ReadResponse_EncodeableType, &response, nullptr, pStream)));
    OpcUa_Stream_Delete(&pStream);
    EXPECT_EQ(target[size - 1], 0xA5);

    // No bytes: nothing to write into.
    EXPECT_EQ(OpcUa_MemoryStream_CreateWriteableIn(nullptr, 4, &pStream), OpcUa_BadInvalidArgument);
    EXPECT_EQ(pStream, nullptr);
    EXPECT_EQ(OpcUa_MemoryStream_CreateWriteableIn(target.data(), 4, nullptr), OpcUa_BadInvalidArgument);
    OpcUa_Stream_Delete(&pGrowing);
}

TEST_F(MemoryStreamTest, ReadsTheCallersBytesShortThenReportsTheEnd)
{
    OpcUa_InputStream* pStream = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateReadable(heapCopy(kTen, 10), 10, OpcUa_True, &pStream), OpcUa_Good);
    OpcUa_Byte target[16] = {};
    // Goes in as the number of bytes wanted and comes back as the number delivered, so it is set
    // anew before each read.
    OpcUa_UInt32 count = 6;

    EXPECT_EQ(OpcUa_Stream_Read(pStream, target, &count, nullptr, nullptr), OpcUa_Good);
    EXPECT_EQ(count, 6u);
    // Asks for 16 with 10 - 6 = 4 left. A short read still counts as good, so a caller must look
    // at count and not at the status alone.
    count = 16;
    EXPECT_EQ(OpcUa_Stream_Read(pStream, target + 6, &count, nullptr, nullptr), OpcUa_Good);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(memcmp(target, kTen, 10), 0);
    // The end is reported only by a read that starts with nothing left, and count then comes back
    // as 0.
    count = 1;
    EXPECT_EQ(OpcUa_Stream_Read(pStream, target, &count, nullptr, nullptr), OpcUa_BadEndOfStream);
    EXPECT_EQ(count, 0u);

    // Seek back and read again.
    EXPECT_EQ(OpcUa_Stream_SetPosition(pStream, 9), OpcUa_Good);
    // From position 9 one byte remains, kTen[9], so 5 wanted become 1 delivered, with the value
    // 10.
    count = 5;
    EXPECT_EQ(OpcUa_Stream_Read(pStream, target, &count, nullptr, nullptr), OpcUa_Good);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(target[0], 10);
    EXPECT_EQ(OpcUa_Stream_Close(pStream), OpcUa_Good);
    count = 1;
    EXPECT_EQ(OpcUa_Stream_Read(pStream, target, &count, nullptr, nullptr), OpcUa_BadInvalidState);
    // The stream owns the bytes: deleting it frees them.
    OpcUa_Stream_Delete(&pStream);

    // Without ownership the bytes stay the caller's.
    OpcUa_Byte local[3] = {7, 8, 9};
    ASSERT_EQ(OpcUa_MemoryStream_CreateReadable(local, 3, OpcUa_False, &pStream), OpcUa_Good);
    OpcUa_Stream_Delete(&pStream);
    EXPECT_EQ(local[2], 9);
}

TEST_F(MemoryStreamTest, OperationsOfTheOtherDirectionAreRefused)
{
    OpcUa_InputStream* pInput = nullptr;
    OpcUa_OutputStream* pOutput = nullptr;
    OpcUa_Byte local[4] = {};
    ASSERT_EQ(OpcUa_MemoryStream_CreateReadable(local, 4, OpcUa_False, &pInput), OpcUa_Good);
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(8, 0, &pOutput), OpcUa_Good);
    OpcUa_UInt32 count = 1;

    // Both streams are open here, so the refusal comes from the direction; a wrong state would
    // give OpcUa_BadInvalidState.
    EXPECT_EQ(OpcUa_Stream_Read(pOutput, local, &count, nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Stream_Write(pInput, local, 1), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Stream_Flush(pInput, OpcUa_True), OpcUa_BadInvalidArgument);
    // A record that names another stream's operation is refused by that operation.
    pInput->Write = pOutput->Write;
    // The record's pointer now leads to the output stream's function, which must itself recognise
    // that pInput is not one of its streams.
    EXPECT_EQ(OpcUa_Stream_Write(pInput, local, 1), OpcUa_BadInvalidArgument);
    pInput->Write = nullptr;
    // Only output streams hand out their block.
    OpcUa_Byte* pData = nullptr;
    OpcUa_UInt32 length = 0;
    // Closed first, since being open would be a reason of its own to refuse; what remains is the
    // direction.
    EXPECT_EQ(OpcUa_Stream_Close(pInput), OpcUa_Good);
    EXPECT_EQ(OpcUa_MemoryStream_GetBuffer(pInput, &pData, &length), OpcUa_BadInvalidArgument);

    OpcUa_Stream_Delete(&pInput);
    OpcUa_Stream_Delete(&pOutput);
}

TEST_F(MemoryStreamTest, BufferRecordsMoveBetweenStreamAndCaller)
{
    OpcUa_OutputStream* pStream = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(8, 0, &pStream), OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Write(pStream, kTen, 5), OpcUa_Good);

    OpcUa_Buffer buffer;
    OpcUa_Boolean moreData = OpcUa_True;
    // Unlike OpcUa_MemoryStream_DetachBuffer, this works on an open stream and hands over the
    // whole record, the position of 5 along with the bytes.
    ASSERT_EQ(OpcUa_Stream_DetachBuffer(pStream, &buffer, &moreData), OpcUa_Good);
    EXPECT_FALSE(moreData);
    EXPECT_EQ(buffer.Position, 5u);
    EXPECT_EQ(memcmp(buffer.Data, kTen, 5), 0);
    // The stream is left with an empty buffer.
    OpcUa_UInt32 position = 99;
    EXPECT_EQ(OpcUa_Stream_GetPosition(pStream, &position), OpcUa_Good);
    EXPECT_EQ(position, 0u);

    // Attaching hands the record back; the caller's record is emptied.
    ASSERT_EQ(OpcUa_Stream_AttachBuffer(pStream, &buffer), OpcUa_Good);
    EXPECT_EQ(buffer.Data, nullptr);
    // Writing goes on at the position the record brought back, so 6 to 10 follow the first five
    // values. The total of 10 exceeds the initial 8, so the block must still be able to grow after
    // its return; a maximum of 0 does not forbid it.
    EXPECT_EQ(OpcUa_Stream_Write(pStream, kTen + 5, 5), OpcUa_Good);
    ASSERT_EQ(OpcUa_Stream_Close(pStream), OpcUa_Good);
    OpcUa_Byte* pData = nullptr;
    OpcUa_UInt32 length = 0;
    ASSERT_EQ(OpcUa_MemoryStream_GetBuffer(pStream, &pData, &length), OpcUa_Good);
    EXPECT_EQ(memcmp(pData, kTen, 10), 0);

    EXPECT_EQ(OpcUa_Stream_DetachBuffer(pStream, nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Stream_AttachBuffer(pStream, nullptr), OpcUa_BadInvalidArgument);
    OpcUa_Stream_Delete(&pStream);
}

TEST_F(MemoryStreamTest, CarriesOneWordForItsUser)
{
    OpcUa_OutputStream* pStream = nullptr;
    ASSERT_EQ(OpcUa_MemoryStream_CreateWriteable(8, 0, &pStream), OpcUa_Good);
    int marker = 0;
    void* pUserData = nullptr;
    EXPECT_EQ(OpcUa_MemoryStream_GetUserData(pStream, &pUserData), OpcUa_Good);
    EXPECT_EQ(pUserData, nullptr);
    EXPECT_EQ(OpcUa_MemoryStream_SetUserData(pStream, &marker), OpcUa_Good);
    EXPECT_EQ(OpcUa_MemoryStream_GetUserData(pStream, &pUserData), OpcUa_Good);
    EXPECT_EQ(pUserData, &marker);
    OpcUa_Stream_Delete(&pStream);
    EXPECT_EQ(OpcUa_MemoryStream_SetUserData(nullptr, &marker), OpcUa_BadInvalidArgument);
}

TEST_F(MemoryStreamTest, FailedCreationLeavesNothingBehind)
{
    // Not a real stream: a failed creation has to replace it with null, or the Delete inside the
    // sweep would be handed this address.
    OpcUa_Stream* pStream = reinterpret_cast<OpcUa_Stream*>(0x1);
    sweepAllocationFailures(
        [&] {
            OpcUa_StatusCode status = OpcUa_MemoryStream_CreateWriteable(64, 0, &pStream);
            OpcUa_Stream_Delete(&pStream);
            return status;
        },
        [&](OpcUa_StatusCode status) {
            EXPECT_EQ(status, OpcUa_BadOutOfMemory);
            EXPECT_EQ(pStream, nullptr);
        });

    // A failed readable stream leaves the bytes with the caller, even when
    // it was to take them over.
    OpcUa_Byte* pData = heapCopy(kTen, 10);
    sweepAllocationFailures(
        [&] {
            // The same block is offered in each attempt, which works only because a failure leaves
            // it with the caller. The attempt that succeeds takes it over, so pData is not freed
            // here but by the Delete after the sweep.
            OpcUa_StatusCode status = OpcUa_MemoryStream_CreateReadable(pData, 10, OpcUa_True, &pStream);
            if (OpcUa_IsBad(status))
            {
                EXPECT_EQ(pData[9], 10);
                EXPECT_EQ(pStream, nullptr);
            }
            return status;
        });
    OpcUa_Stream_Delete(&pStream);

    EXPECT_EQ(OpcUa_MemoryStream_CreateWriteable(64, 0, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_MemoryStream_CreateReadable(nullptr, 4, OpcUa_False, &pStream), OpcUa_BadInvalidArgument);
    EXPECT_EQ(pStream, nullptr);
}
