/*
 * Exercises the platform layer's helpers: sorting and searching, the tick count, the last error,
 * number parsing, and the copying and clearing of byte strings and keys. The copy tests follow
 * ownership: a copy must have its own buffer, and both sides are then cleared separately. For
 * keys, the type decides whether Clear frees bytes or hands a handle to the key's own free
 * function. A file-wide counter records the calls to that function, so the key tests reset it
 * before they start.
 */
#include "opcua_p_memory.h"
#include "opcua_p_utilities.h"

#include <sys/time.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// Compares instead of subtracting, since a - b can overflow for ints far apart. For 42 and -7 it
// gives 1 - 0 = 1, for equal values 0.
int compareInts(const void* pA, const void* pB)
{
    const int a = *static_cast<const int*>(pA);
    const int b = *static_cast<const int*>(pB);
    return (a > b) - (a < b);
}

// Milliseconds since the epoch, cut to the low 32 bits to be comparable with the tick count. The
// seconds are widened to 64 bits before the multiplication, so the cut happens once, at the end.
uint32_t wallClockMilliseconds()
{
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + now.tv_usec / 1000u);
}

// The buffer comes from the platform allocator because the tests release it through the platform's
// Clear functions. Length leaves out the terminating zero, which is not copied.
OpcUa_ByteString byteStringOf(const char* text)
{
    OpcUa_ByteString bytes;
    bytes.Length = static_cast<OpcUa_Int32>(std::strlen(text));
    bytes.Data = static_cast<OpcUa_Byte*>(OpcUa_P_Memory_Alloc(bytes.Length));
    std::memcpy(bytes.Data, text, bytes.Length);
    return bytes;
}

} // namespace

TEST(PlatformUtilities, SortAndSearch)
{
    int values[] = {42, -7, 19, 0, 1000, 3};
    OpcUa_P_QSort(values, 6, sizeof(int), compareInts, nullptr);
    const int sorted[] = {-7, 0, 3, 19, 42, 1000};
    EXPECT_EQ(std::memcmp(values, sorted, sizeof(values)), 0);

    const int present = 19;
    const int absent = 20;
    // The sorted array is -7, 0, 3, 19, 42, 1000, so 19 sits at index 3. The result points into
    // the array itself, not to the key.
    EXPECT_EQ(OpcUa_P_BSearch(&present, values, 6, sizeof(int), compareInts, nullptr), &values[3]);
    EXPECT_EQ(OpcUa_P_BSearch(&absent, values, 6, sizeof(int), compareInts, nullptr), nullptr);
    EXPECT_EQ(OpcUa_P_BSearch(&present, values, 0, sizeof(int), compareInts, nullptr), nullptr);
    EXPECT_EQ(OpcUa_P_BSearch(&present, nullptr, 6, sizeof(int), compareInts, nullptr), nullptr);

    // Nothing to sort: returns without touching anything.
    OpcUa_P_QSort(nullptr, 0, sizeof(int), compareInts, nullptr);
}

TEST(PlatformUtilities, TickCountFollowsTheWallClock)
{
    // The tick is read between two clock readings and must lie between them. With 100, 103 and 105
    // the check is 3 <= 5; a tick of 99 would give 2^32 - 1 and fail.
    const uint32_t before = wallClockMilliseconds();
    const uint32_t tick = OpcUa_P_GetTickCount();
    const uint32_t after = wallClockMilliseconds();
    // Modulo 2^32, so a wrap between the readings does not matter.
    EXPECT_LE(static_cast<uint32_t>(tick - before), static_cast<uint32_t>(after - before));
}

TEST(PlatformUtilities, LastErrorIsTheThreadsErrno)
{
    // Set directly before the call, as library calls in between could change errno.
    errno = ENOENT;
    EXPECT_EQ(OpcUa_P_GetLastError(), static_cast<OpcUa_UInt32>(ENOENT));
}

TEST(PlatformUtilities, CharAToIntReadsLeadingDecimals)
{
    const struct
    {
        const char* text;
        // Leading blanks and a sign are accepted and reading stops at the first character that is
        // no digit, so "0x10" gives 0. Text without leading digits gives 0, and numbers beyond 32
        // bits stop at the nearest limit.
        OpcUa_Int32 expected;
    } cases[] = {
        {"4840", 4840}, {"  -17", -17}, {"+8/path", 8}, {"12abc", 12}, {"abc", 0},
        {"", 0},        {"0x10", 0},    {"99999999999", INT32_MAX},   {"-99999999999", INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpcUa_P_CharAToInt(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(OpcUa_P_CharAToInt(nullptr), 0);
}

TEST(PlatformByteString, CopyOwnsItsBytes)
{
    OpcUa_ByteString source = byteStringOf("kelvo");
    OpcUa_ByteString copy;
    ASSERT_EQ(OpcUa_P_ByteString_Copy(&source, &copy), OpcUa_Good);
    ASSERT_EQ(copy.Length, 5);
    EXPECT_NE(copy.Data, source.Data);
    EXPECT_EQ(std::memcmp(copy.Data, "kelvo", 5), 0);

    // The source goes first and the copy after it. If they shared a buffer, the second Clear would
    // free it twice.
    OpcUa_P_ByteString_Clear(&source);
    EXPECT_EQ(source.Length, -1);
    EXPECT_EQ(source.Data, nullptr);
    OpcUa_P_ByteString_Clear(&copy);
    OpcUa_P_ByteString_Clear(nullptr);

    // Both lengths mean no bytes, yet the copy keeps them apart: 0 stays 0 and -1 stays -1. The
    // data pointer becomes null although the source has one.
    for (OpcUa_Int32 length : {0, -1})
    {
        OpcUa_Byte byte = 0;
        OpcUa_ByteString empty{length, &byte};
        // The target starts with a stale length and a stack address. Copy must overwrite both
        // without trying to free the old pointer.
        OpcUa_ByteString emptyCopy{99, &byte};
        EXPECT_EQ(OpcUa_P_ByteString_Copy(&empty, &emptyCopy), OpcUa_Good);
        EXPECT_EQ(emptyCopy.Length, length);
        EXPECT_EQ(emptyCopy.Data, nullptr);
    }

    // Data points at a local variable here, so Initialize has to reset the fields without freeing
    // what they held.
    OpcUa_ByteString initialized{7, reinterpret_cast<OpcUa_Byte*>(&copy)};
    OpcUa_P_ByteString_Initialize(&initialized);
    EXPECT_EQ(initialized.Length, -1);
    EXPECT_EQ(initialized.Data, nullptr);
    EXPECT_EQ(OpcUa_P_ByteString_Copy(nullptr, &copy), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_P_ByteString_Copy(&initialized, nullptr), OpcUa_BadInvalidArgument);
}

namespace {

// Shared by the key tests, which set it to 0 first so that their counts do not depend on the order
// they run in.
int g_clearHandleCalls = 0;

// Counts the call and drops the pointer without freeing it, because the handle in these tests is a
// stack object.
void clearHandle(OpcUa_Key* pKey)
{
    ++g_clearHandleCalls;
    pKey->Key.Data = nullptr;
}

} // namespace

TEST(PlatformKey, CopyTakesByteKeysOnly)
{
    g_clearHandleCalls = 0;
    OpcUa_Key source{1, byteStringOf("secret"), clearHandle};
    OpcUa_Key copy{};
    ASSERT_EQ(OpcUa_Key_Copy(&source, &copy), OpcUa_Good);
    EXPECT_EQ(copy.Type, 1u);
    // The source has a free function, but the copy holds plain bytes of its own and must not carry
    // it over.
    EXPECT_EQ(copy.fpClearHandle, nullptr);
    ASSERT_EQ(copy.Key.Length, 6);
    EXPECT_NE(copy.Key.Data, source.Key.Data);
    EXPECT_EQ(std::memcmp(copy.Key.Data, "secret", 6), 0);
    OpcUa_P_Key_Clear(&copy);
    EXPECT_EQ(copy.Type, 0u);
    EXPECT_EQ(copy.Key.Data, nullptr);

    // From type 20 on a key holds a crypto-library handle, never bytes.
    for (OpcUa_UInt32 type : {OpcUa_Key_FirstHandleType, OpcUa_Key_FirstHandleType + 1})
    {
        source.Type = type;
        EXPECT_EQ(OpcUa_Key_Copy(&source, &copy), OpcUa_BadInvalidArgument) << type;
    }
    // Back to a byte type before clearing. Left in the handle range, the key would go to
    // clearHandle, which merely drops the pointer, and the bytes would leak.
    source.Type = 1;
    OpcUa_P_Key_Clear(&source);
    EXPECT_EQ(g_clearHandleCalls, 0);
    EXPECT_EQ(OpcUa_Key_Copy(nullptr, &copy), OpcUa_BadInvalidArgument);
}

TEST(PlatformKey, ClearReleasesAHandleOnlyThroughItsFreeFunction)
{
    int handleObject = 0;
    g_clearHandleCalls = 0;
    // Type 22 lies in the handle range. Data carries the handle itself and the length is -1, since
    // there are no bytes to count.
    OpcUa_Key withFree{22, {-1, reinterpret_cast<OpcUa_Byte*>(&handleObject)}, clearHandle};
    OpcUa_P_Key_Clear(&withFree);
    EXPECT_EQ(g_clearHandleCalls, 1);
    EXPECT_EQ(withFree.Type, 0u);
    EXPECT_EQ(withFree.Key.Length, -1);
    EXPECT_EQ(withFree.Key.Data, nullptr);

    // Without a free function the handle is only forgotten (freeing the
    // stack object here would crash the sanitizer build).
    OpcUa_Key withoutFree{22, {-1, reinterpret_cast<OpcUa_Byte*>(&handleObject)}, nullptr};
    OpcUa_P_Key_Clear(&withoutFree);
    // Still the 1 from the first key: clearing the second one added no call.
    EXPECT_EQ(g_clearHandleCalls, 1);
    EXPECT_EQ(withoutFree.Key.Data, nullptr);
    OpcUa_P_Key_Clear(nullptr);
}
