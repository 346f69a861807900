/*
 * Checks how a stack buffer grows, refuses, reads and positions over one memory block. Tests hand
 * a block to Initialize or Create, drive it through Write, Read, Skip and the position calls, then
 * look at Size, Position, EndOfData and Data directly, since a refused call must leave these as
 * they were. Blocks come either from the heap, through OwnedBuffer, or from the test's own memory,
 * which the buffer may fill but not replace. The fixture's allocation switch makes growth and
 * creation fail on demand.
 */
#include "values_fixture.h"

#include "opcua_buffer.h"
#include "opcua_core.h"

#include <vector>

namespace
{
// A buffer owning a heap block of blockSize bytes, nothing written yet.
struct OwnedBuffer
{
    // The whole block counts as size, with an end of data of 0. The tests that leave maxSize at 0
    // see growth without a limit.
    explicit OwnedBuffer(OpcUa_UInt32 blockSize, OpcUa_UInt32 maxSize = 0)
    {
        // The block comes from the stack's allocator because the buffer, told to own it, replaces
        // it on growth and releases it on Clear.
        auto* pData = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(blockSize));
        EXPECT_EQ(OpcUa_Buffer_Initialize(&buffer, pData, 0, blockSize, maxSize, OpcUa_True), OpcUa_Good);
    }
    ~OwnedBuffer() { OpcUa_Buffer_Clear(&buffer); }

    OpcUa_Buffer buffer;
};

// Values count up from first and wrap at 256, so bytes(4000, 1) holds 0 at index 255.
std::vector<OpcUa_Byte> bytes(size_t count, OpcUa_Byte first = 0)
{
    std::vector<OpcUa_Byte> result(count);
    for (size_t i = 0; i < count; ++i)
        result[i] = OpcUa_Byte(first + i);
    return result;
}
} // namespace

using BufferTest = ValuesTest;

// The size after growth is the smallest multiple of the block size that holds the data: 50 + 351 =
// 401 bytes in blocks of 100 need 500.
TEST_F(BufferTest, GrowsByWholeBlocksAndKeepsWhatWasWritten)
{
    struct Case
    {
        OpcUa_UInt32 blockSize;
        OpcUa_UInt32 written;
        OpcUa_UInt32 count;
        OpcUa_UInt32 expectedSize;
    };
    const Case cases[] = {
        {4096, 4000, 200, 8192},   // one more block makes room
        {4096, 4000, 96, 4096},    // fits exactly
        {100, 50, 351, 500},       // four more blocks
        {16, 0, 1, 16},            // first write into the initial block
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.blockSize << "/" << c.written << "/" << c.count);
        OwnedBuffer owned(c.blockSize);
        // The two runs start at different values, 1 and 7, so a second write that lands on the
        // first, or old bytes lost while the block moves, shows in the comparisons below.
        const auto first = bytes(c.written, 1);
        const auto second = bytes(c.count, 7);
        // In the last case written is 0 and the data pointer of an empty vector may be null; such
        // a write has to succeed and change nothing.
        ASSERT_EQ(OpcUa_Buffer_Write(&owned.buffer, first.data(), c.written), OpcUa_Good);
        ASSERT_EQ(OpcUa_Buffer_Write(&owned.buffer, second.data(), c.count), OpcUa_Good);
        EXPECT_EQ(owned.buffer.Size, c.expectedSize);
        EXPECT_EQ(owned.buffer.Position, c.written + c.count);
        EXPECT_EQ(owned.buffer.EndOfData, c.written + c.count);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), owned.buffer.Data));
        EXPECT_TRUE(std::equal(second.begin(), second.end(), owned.buffer.Data + c.written));
    }
}

// The needed 4000 + 200 = 4200 bytes would just meet the maximum, but the next whole block makes
// 8192, which is above it, so the write is refused.
TEST_F(BufferTest, RefusesToGrowBeyondItsMaximumAndStaysUnchanged)
{
    OwnedBuffer owned(4096, 4200);
    const auto data = bytes(4000);
    ASSERT_EQ(OpcUa_Buffer_Write(&owned.buffer, data.data(), 4000), OpcUa_Good);
    // Remembered to show that the refused write does not swap the block either.
    const OpcUa_Byte* pBlock = owned.buffer.Data;

    EXPECT_EQ(OpcUa_Buffer_Write(&owned.buffer, data.data(), 200), OpcUa_BadEndOfStream);
    // Pins the number itself, which the check by name above cannot do.
    EXPECT_EQ(OpcUa_BadEndOfStream, 0x80B00000u);
    EXPECT_EQ(owned.buffer.Size, 4096u);
    EXPECT_EQ(owned.buffer.Position, 4000u);
    EXPECT_EQ(owned.buffer.EndOfData, 4000u);
    EXPECT_EQ(owned.buffer.Data, pBlock);
    // What still fits is written.
    EXPECT_EQ(OpcUa_Buffer_Write(&owned.buffer, data.data(), 96), OpcUa_Good);
}

// 60 + 10 bytes exceed the block of 64, so the second write has to allocate. When that fails, none
// of the 10 bytes may count as written, not even the 4 that would have fit.
TEST_F(BufferTest, FailedGrowthLeavesTheBufferUnchanged)
{
    OwnedBuffer owned(64);
    const auto data = bytes(100);
    ASSERT_EQ(OpcUa_Buffer_Write(&owned.buffer, data.data(), 60), OpcUa_Good);
    failAllocationsFrom(0);
    EXPECT_EQ(OpcUa_Buffer_Write(&owned.buffer, data.data(), 10), OpcUa_BadOutOfMemory);
    allowAllocations();
    EXPECT_EQ(owned.buffer.Size, 64u);
    EXPECT_EQ(owned.buffer.Position, 60u);
    EXPECT_EQ(owned.buffer.EndOfData, 60u);
}

// With no maximum given, only the missing ownership stops growth here: eight bytes fill the
// caller's array and the ninth is refused.
TEST_F(BufferTest, NeverMovesBytesItDoesNotOwn)
{
    OpcUa_Byte callerBytes[8] = {};
    OpcUa_Buffer buffer;
    ASSERT_EQ(OpcUa_Buffer_Initialize(&buffer, callerBytes, 0, sizeof(callerBytes), 0, OpcUa_False), OpcUa_Good);
    const auto data = bytes(9);
    EXPECT_EQ(OpcUa_Buffer_Write(&buffer, data.data(), 8), OpcUa_Good);
    EXPECT_EQ(OpcUa_Buffer_Write(&buffer, data.data(), 1), OpcUa_BadEndOfStream);
    EXPECT_EQ(buffer.Data, callerBytes);
    OpcUa_Buffer_Clear(&buffer);
}

// A read that finds fewer bytes than asked for succeeds and reports the smaller count; only a read
// that finds none reports the end.
TEST_F(BufferTest, ReadsShortThenReportsTheEndOfStream)
{
    auto data = bytes(6, 10);
    OpcUa_Buffer buffer;
    ASSERT_EQ(OpcUa_Buffer_Initialize(&buffer, data.data(), 6, 6, 6, OpcUa_False), OpcUa_Good);
    // Two of the bytes 10 to 15 are skipped, so 12 to 15 remain and a request for 10 gets 4.
    ASSERT_EQ(OpcUa_Buffer_Skip(&buffer, 2), OpcUa_Good);

    OpcUa_Byte target[10] = {};
    OpcUa_UInt32 count = 10;
    EXPECT_EQ(OpcUa_Buffer_Read(&buffer, target, &count), OpcUa_Good);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(target[0], 12);
    EXPECT_EQ(target[3], 15);

    count = 10;
    EXPECT_EQ(OpcUa_Buffer_Read(&buffer, target, &count), OpcUa_BadEndOfStream);
    EXPECT_EQ(count, 0u);
    // Asking for nothing succeeds even at the end of the data.
    count = 0;
    EXPECT_EQ(OpcUa_Buffer_Read(&buffer, target, &count), OpcUa_Good);
    OpcUa_Buffer_Clear(&buffer);
}

// Two limits apply: a position may go up to the end of data, 17, while the end of data may go up
// to the block size, 32.
TEST_F(BufferTest, PositionsAndEndOfDataStayWithinTheBlock)
{
    auto data = bytes(32);
    OpcUa_Buffer buffer;
    ASSERT_EQ(OpcUa_Buffer_Initialize(&buffer, data.data(), 17, 32, 0, OpcUa_False), OpcUa_Good);
    // Starts at a value that is not expected, so a getter that stores nothing fails the check.
    OpcUa_UInt32 position = 99;

    EXPECT_EQ(OpcUa_Buffer_SetPosition(&buffer, OpcUa_BufferPosition_End), OpcUa_Good);
    EXPECT_EQ(OpcUa_Buffer_GetPosition(&buffer, &position), OpcUa_Good);
    EXPECT_EQ(position, 17u);
    EXPECT_EQ(OpcUa_Buffer_SetPosition(&buffer, 18), OpcUa_BadEndOfStream);
    EXPECT_EQ(OpcUa_Buffer_SetPosition(&buffer, 0), OpcUa_Good);
    // A skip is refused as a whole; it does not stop at the end of data, so the position stays 0.
    EXPECT_EQ(OpcUa_Buffer_Skip(&buffer, 18), OpcUa_BadEndOfStream);
    EXPECT_EQ(buffer.Position, 0u);

    EXPECT_EQ(OpcUa_Buffer_SetEndOfData(&buffer, 33), OpcUa_BadEndOfStream);
    EXPECT_EQ(OpcUa_Buffer_SetEndOfData(&buffer, 32), OpcUa_Good);
    EXPECT_EQ(buffer.Position, 0u);

    EXPECT_FALSE(OpcUa_Buffer_IsEmpty(&buffer));
    // Emptying drops the contents but keeps the block for further use.
    EXPECT_EQ(OpcUa_Buffer_SetEmpty(&buffer), OpcUa_Good);
    EXPECT_TRUE(OpcUa_Buffer_IsEmpty(&buffer));
    EXPECT_EQ(buffer.Data, data.data());
    OpcUa_Buffer_Clear(&buffer);
}

TEST_F(BufferTest, RefusesRecordsItDidNotInitialise)
{
    OpcUa_Byte data[4] = {};
    // Left uninitialised on purpose: Initialize has to put the record into a defined state even
    // when it refuses the arguments.
    OpcUa_Buffer buffer;
    // The end of data must lie within the given block, and nothing is stored otherwise.
    EXPECT_EQ(OpcUa_Buffer_Initialize(&buffer, data, 5, 4, 0, OpcUa_True), OpcUa_BadInvalidArgument);
    // The refused call asked for ownership of an array on the stack. Had the pointer been kept, a
    // later Clear would release memory that is not from the heap.
    EXPECT_EQ(buffer.Data, nullptr);
    // Without a block there can be no data, so an end of data of 1 is refused.
    EXPECT_EQ(OpcUa_Buffer_Initialize(&buffer, nullptr, 1, 4, 0, OpcUa_False), OpcUa_BadInvalidArgument);

    OpcUa_Buffer zeroed = {};
    OpcUa_UInt32 count = 1;
    EXPECT_EQ(OpcUa_Buffer_Write(&zeroed, data, 1), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Buffer_Read(&zeroed, data, &count), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Buffer_SetPosition(&zeroed, 0), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Buffer_GetData(&zeroed, nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Buffer_SetEmpty(&zeroed), OpcUa_Good);
    EXPECT_TRUE(OpcUa_Buffer_IsEmpty(nullptr));
}

// A refusal of the data still leaves a record to delete, while a failed allocation leaves the
// pointer null. Callers have to release by the pointer, not by the status.
TEST_F(BufferTest, CreateHandsOverARecordEvenWhenItsDataIsRefused)
{
    OpcUa_Buffer* pBuffer = nullptr;
    EXPECT_EQ(OpcUa_Buffer_Create(nullptr, 0, 8, 0, OpcUa_False, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Buffer_Create(nullptr, 3, 8, 0, OpcUa_False, &pBuffer), OpcUa_BadInvalidArgument);
    ASSERT_NE(pBuffer, nullptr);
    OpcUa_Buffer_Delete(&pBuffer);
    EXPECT_EQ(pBuffer, nullptr);

    failAllocationsFrom(0);
    EXPECT_EQ(OpcUa_Buffer_Create(nullptr, 0, 8, 0, OpcUa_False, &pBuffer), OpcUa_BadOutOfMemory);
    allowAllocations();
    EXPECT_EQ(pBuffer, nullptr);

    // A buffer without a block grows into one of its own.
    ASSERT_EQ(OpcUa_Buffer_Create(nullptr, 0, 8, 0, OpcUa_False, &pBuffer), OpcUa_Good);
    const OpcUa_Byte data[3] = {1, 2, 3};
    EXPECT_EQ(OpcUa_Buffer_Write(pBuffer, data, 3), OpcUa_Good);
    EXPECT_EQ(pBuffer->Size, 8u);
    OpcUa_Buffer_Delete(&pBuffer);
}
