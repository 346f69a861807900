#include "opcua_p_memory.h"
#include "opcua_p_memorygiveback.h"
#include "opcua_p_string.h"
#include "waituntil.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A heap buffer of exactly the given size, so that the sanitizer build
// catches a write past its end; filled with a marker byte.
struct ExactBuffer
{
    explicit ExactBuffer(size_t size, char fill = '#') : size(size), data(new char[size])
    {
        std::memset(data.get(), fill, size);
    }
    std::string bytes() const { return std::string(data.get(), size); }
    size_t size;
    std::unique_ptr<char[]> data;
};

} // namespace

TEST(PlatformMemory, MemCpyCopiesOnlyWhatFits)
{
    const char source[] = "abcd";
    ExactBuffer small(3);
    EXPECT_EQ(OpcUa_P_Memory_MemCpy(small.data.get(), 3, source, 4), OpcUa_BadOutOfRange);
    EXPECT_EQ(small.bytes(), "###");

    ExactBuffer exact(4);
    EXPECT_EQ(OpcUa_P_Memory_MemCpy(exact.data.get(), 4, source, 4), OpcUa_Good);
    EXPECT_EQ(exact.bytes(), "abcd");

    EXPECT_EQ(OpcUa_P_Memory_MemCpy(nullptr, 4, source, 4), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_Memory_MemCpy(exact.data.get(), 4, nullptr, 4), OpcUa_BadInvalidArgument);
}

TEST(PlatformMemory, ReAllocKeepsTheContentAndFreeIgnoresNull)
{
    auto* pBlock = static_cast<char*>(OpcUa_P_Memory_ReAlloc(nullptr, 4));
    ASSERT_NE(pBlock, nullptr);
    std::memcpy(pBlock, "kel", 4);
    pBlock = static_cast<char*>(OpcUa_P_Memory_ReAlloc(pBlock, 4096));
    ASSERT_NE(pBlock, nullptr);
    EXPECT_STREQ(pBlock, "kel");
    OpcUa_P_Memory_Free(pBlock);
    OpcUa_P_Memory_Free(nullptr);

    void* pAlloc = OpcUa_P_Memory_Alloc(16);
    EXPECT_NE(pAlloc, nullptr);
    OpcUa_P_Memory_Free(pAlloc);
}

// Blocks on either side of the size the heap maps blocks for themselves
// above, grown across it, advised to take large pages and faulted in: the
// bytes stay.
TEST(PlatformMemory, LargeBlocksKeepTheirBytesThroughGrowthAndAdvice)
{
    const size_t sizes[] = {OPCUA_P_MEMORY_MAPPED_ABOVE / 2, OPCUA_P_MEMORY_MAPPED_ABOVE + 3,
                            2 * OPCUA_P_MEMORY_MAPPED_ABOVE + OPCUA_P_MEMORY_LARGE_PAGE / 2};
    auto* pBlock = static_cast<unsigned char*>(OpcUa_P_Memory_Alloc(sizes[0]));
    ASSERT_NE(pBlock, nullptr);
    size_t filled = 0;
    for (size_t size : sizes)
    {
        pBlock = static_cast<unsigned char*>(OpcUa_P_Memory_ReAlloc(pBlock, size));
        ASSERT_NE(pBlock, nullptr);
        for (size_t i = 0; i < filled; ++i)
            ASSERT_EQ(pBlock[i], static_cast<unsigned char>(i * 13 + (i >> 16))) << i << " of " << size;
        for (size_t i = filled; i < size; ++i)
            pBlock[i] = static_cast<unsigned char>(i * 13 + (i >> 16));
        filled = size;
        OpcUa_P_Memory_AdviseLargePages(pBlock, size);
        OpcUa_P_Memory_AdviseLargePages(pBlock + 1, size - 1);
        OpcUa_P_Memory_FaultInLargeBlock(pBlock + 1, size - 1);
    }
    for (size_t i = 0; i < filled; ++i)
        ASSERT_EQ(pBlock[i], static_cast<unsigned char>(i * 13 + (i >> 16))) << i;
    OpcUa_P_Memory_Free(pBlock);
    OpcUa_P_Memory_AdviseLargePages(nullptr, OPCUA_P_MEMORY_MAPPED_ABOVE);
    OpcUa_P_Memory_FaultInLargeBlock(nullptr, OPCUA_P_MEMORY_MAPPED_ABOVE);
}

// A large block freed is what the next large block of about its size
// takes, written whole; one much larger is not spent on it, and what is
// kept stays within its bounds. Sanitizer builds keep nothing.
TEST(PlatformMemory, ALargeBlockFreedServesTheNextOfItsSize)
{
    const size_t size = OPCUA_P_MEMORY_MAPPED_ABOVE + 100;
    OpcUa_P_Memory_ReleaseKept();
    auto* pFirst = static_cast<unsigned char*>(OpcUa_P_Memory_Alloc(size));
    ASSERT_NE(pFirst, nullptr);
    std::memset(pFirst, 0x5a, size);
    OpcUa_P_Memory_Free(pFirst);
    const bool keeps = OpcUa_P_Memory_ReleaseKept() >= size;

    pFirst = static_cast<unsigned char*>(OpcUa_P_Memory_Alloc(size));
    ASSERT_NE(pFirst, nullptr);
    OpcUa_P_Memory_Free(pFirst);
    auto* pNext = static_cast<unsigned char*>(OpcUa_P_Memory_Alloc(size - 50));
    ASSERT_NE(pNext, nullptr);
    if (keeps)
        EXPECT_EQ(pNext, pFirst);
    std::memset(pNext, 0xa5, size - 50);

    // Three times the size asked: left for a block of its own size.
    auto* pLarge = static_cast<unsigned char*>(OpcUa_P_Memory_Alloc(3 * size));
    ASSERT_NE(pLarge, nullptr);
    OpcUa_P_Memory_Free(pLarge);
    auto* pSmall = static_cast<unsigned char*>(OpcUa_P_Memory_Alloc(size));
    ASSERT_NE(pSmall, nullptr);
    if (keeps)
        EXPECT_NE(pSmall, pLarge);
    OpcUa_P_Memory_Free(pSmall);
    OpcUa_P_Memory_Free(pNext);

    // Grown from a kept block: its bytes stay.
    auto* pGrown = static_cast<unsigned char*>(OpcUa_P_Memory_Alloc(size));
    ASSERT_NE(pGrown, nullptr);
    std::memset(pGrown, 0x3c, size);
    pGrown = static_cast<unsigned char*>(OpcUa_P_Memory_ReAlloc(pGrown, 2 * size));
    ASSERT_NE(pGrown, nullptr);
    for (size_t i = 0; i < size; ++i)
        ASSERT_EQ(pGrown[i], 0x3c) << i;
    OpcUa_P_Memory_Free(pGrown);

    // More freed than the bounds hold: the oldest go back to the system.
    std::vector<void*> blocks;
    for (unsigned i = 0; i < OPCUA_P_MEMORY_KEPT_BLOCKS + 2; ++i)
        blocks.push_back(OpcUa_P_Memory_Alloc(OPCUA_P_MEMORY_KEPT_MAPPED / 3 + i * 4096));
    for (void* pBlock : blocks)
    {
        ASSERT_NE(pBlock, nullptr);
        OpcUa_P_Memory_Free(pBlock);
    }
    // Once the heaps are quiet, no more than the idle bound.
    ASSERT_TRUE(kelvo::waitUntil([] { return !OpcUa_P_MemoryGiveBack_IsPending(); }));
    const size_t kept = OpcUa_P_Memory_ReleaseKept();
    EXPECT_LE(kept, size_t(OPCUA_P_MEMORY_KEPT_MAPPED));
    if (keeps)
        EXPECT_GE(kept, size_t(OPCUA_P_MEMORY_KEPT_MAPPED / 3));
    EXPECT_EQ(OpcUa_P_Memory_ReleaseKept(), 0u);
}

TEST(PlatformString, StrncpyNeverWritesPastTheDestination)
{
    const struct
    {
        size_t destinationSize;
        const char* source;
        size_t count;
        std::string expected;
    } cases[] = {
        {8, "abc", 8, std::string("abc\0\0\0\0\0", 8)}, // pads like strncpy
        {8, "abcdef", 3, "abc#####"},                   // a cut copy stays unterminated, as strncpy leaves it
        {4, "abcdef", 4, "abcd"},                       // exactly the size: no terminator fits
        {4, "abcdef", 10, std::string("abc\0", 4)},     // count too large: cut and terminated
        {1, "abcdef", 10, std::string("\0", 1)},
    };
    for (const auto& c : cases)
    {
        ExactBuffer destination(c.destinationSize);
        EXPECT_EQ(OpcUa_P_String_strncpy(destination.data.get(), c.destinationSize, c.source, c.count), OpcUa_Good);
        EXPECT_EQ(destination.bytes(), c.expected) << c.source << " count " << c.count;
    }

    ExactBuffer untouched(2);
    EXPECT_EQ(OpcUa_P_String_strncpy(untouched.data.get(), 0, "abc", 3), OpcUa_Good);
    EXPECT_EQ(untouched.bytes(), "##");
    EXPECT_EQ(OpcUa_P_String_strncpy(nullptr, 4, "abc", 3), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_String_strncpy(untouched.data.get(), 2, nullptr, 3), OpcUa_BadInvalidArgument);
}

TEST(PlatformString, StrncatNeverWritesPastTheDestination)
{
    const struct
    {
        size_t destinationSize;
        const char* initial;
        const char* source;
        size_t count;
        const char* expected;
    } cases[] = {
        {10, "ab", "cdef", 10, "abcdef"},
        {10, "ab", "cdef", 2, "abcd"},
        {6, "ab", "cdefgh", 10, "abcde"}, // what does not fit is left out
        {3, "ab", "cd", 2, "ab"},         // only the terminator fits
    };
    for (const auto& c : cases)
    {
        ExactBuffer destination(c.destinationSize);
        std::memcpy(destination.data.get(), c.initial, std::strlen(c.initial) + 1);
        EXPECT_EQ(OpcUa_P_String_strncat(destination.data.get(), c.destinationSize, c.source, c.count), OpcUa_Good);
        EXPECT_STREQ(destination.data.get(), c.expected);
    }

    // A destination without a terminator inside its size takes nothing.
    ExactBuffer full(3);
    EXPECT_EQ(OpcUa_P_String_strncat(full.data.get(), 3, "x", 1), OpcUa_Good);
    EXPECT_EQ(full.bytes(), "###");
}

TEST(PlatformString, ComparisonsOrderLikeTheCLibrary)
{
    EXPECT_EQ(OpcUa_P_String_strncmp("abcX", "abcY", 3), 0);
    EXPECT_LT(OpcUa_P_String_strncmp("abcX", "abcY", 4), 0);
    EXPECT_GT(OpcUa_P_String_strncmp("b", "a", 1), 0);
    EXPECT_NE(OpcUa_P_String_strncmp("ABC", "abc", 3), 0);
    EXPECT_EQ(OpcUa_P_String_strnicmp("ABC", "abc", 3), 0);
    EXPECT_LT(OpcUa_P_String_strnicmp("ABC", "abd", 3), 0);

    EXPECT_EQ(OpcUa_P_String_strncmp(nullptr, nullptr, 3), 0);
    EXPECT_LT(OpcUa_P_String_strncmp(nullptr, "", 3), 0);
    EXPECT_GT(OpcUa_P_String_strnicmp("", nullptr, 3), 0);

    EXPECT_EQ(OpcUa_P_String_strlen("kelvo"), 5u);
    EXPECT_EQ(OpcUa_P_String_strlen(nullptr), 0u);
}

TEST(PlatformString, SnprintfCutsAndTerminates)
{
    ExactBuffer buffer(4);
    EXPECT_EQ(OpcUa_P_String_snprintf(buffer.data.get(), 4, "%s", "abcdef"), 6);
    EXPECT_EQ(buffer.bytes(), std::string("abc\0", 4));

    char wide[32];
    EXPECT_EQ(OpcUa_P_String_snprintf(wide, sizeof(wide), "%s:%u", "host", 4840u), 9);
    EXPECT_STREQ(wide, "host:4840");

    // Size 0 only measures.
    EXPECT_EQ(OpcUa_P_String_snprintf(nullptr, 0, "%d", 12345), 5);
    EXPECT_LT(OpcUa_P_String_snprintf(wide, sizeof(wide), nullptr), 0);
}
