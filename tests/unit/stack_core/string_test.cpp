/*
 * Checks the string functions against the two shapes a string pointer may have: an initialized
 * record, or plain C text cast to the record type. The table-driven tests pass both shapes to the
 * same calls and compare status, size or order, while the other tests follow one record through a
 * row of changes. Ownership is checked by comparing text pointers: an equal pointer means the text
 * was taken over or viewed, a different one that it was copied. Records held in StringRecord are
 * cleared at scope end, so an owned text needs no free in the test. The test of the maximum length
 * sets its limit through the stack configuration before it appends.
 */
#include "stack_fixture.h"

#include "opcua_core.h"
#include "opcua_string.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Only the pointer type changes and no record is built. The result may go to library calls that
// tell the two shapes apart, but its fields must not be read directly, and it lives no longer than
// the text.
const OpcUa_String* cString(const char* text)
{
    return reinterpret_cast<const OpcUa_String*>(text);
}

// A record in caller memory, cleared at the end of the scope.
struct StringRecord
{
    StringRecord() { OpcUa_String_Initialize(&value); }
    // Initializing comes first, since attaching works on an existing record. The check is an
    // EXPECT because the ASSERT macros return from the function, which GoogleTest does not allow
    // in a constructor.
    explicit StringRecord(const char* text)
    {
        OpcUa_String_Initialize(&value);
        EXPECT_EQ(OpcUa_String_AttachCopy(&value, text), OpcUa_Good);
    }
    ~StringRecord() { OpcUa_String_Clear(&value); }
    // Reads by the reported size and not up to a terminator, so a wrong size shows up as a wrong
    // text. Tests that care about the terminator use strlen or EXPECT_STREQ on the raw string.
    std::string text() const
    {
        return std::string(OpcUa_String_GetRawString(&value), OpcUa_String_StrSize(&value));
    }
    OpcUa_String value;
};

} // namespace

using StringTest = StackTest;

TEST_F(StringTest, RecordsAndCStringsAreToldApart)
{
    StringRecord record("abc");
    StringRecord empty;
    // Attaching "" gives a record that is empty but not null; the next one is only initialized and
    // therefore null. The table below depends on this difference.
    ASSERT_EQ(OpcUa_String_AttachCopy(&empty.value, ""), OpcUa_Good);
    StringRecord null;

    EXPECT_STREQ(OpcUa_String_GetRawString(cString("abc")), "abc");
    EXPECT_STREQ(OpcUa_String_GetRawString(&record.value), "abc");
    EXPECT_EQ(OpcUa_String_GetRawString(nullptr), nullptr);

    // Null and empty exclude each other: a null string does not count as empty, although both have
    // size 0.
    const struct
    {
        const char* name;
        const OpcUa_String* string;
        bool isNull;
        bool isEmpty;
        OpcUa_UInt32 size;
    } cases[] = {
        {"null pointer", nullptr, true, false, 0},
        {"C string", cString("abcd"), false, false, 4},
        {"record", &record.value, false, false, 3},
        {"empty record", &empty.value, false, true, 0},
        {"null record", &null.value, true, false, 0},
    };
    for (const auto& c : cases)
    {
        // Comparing with OpcUa_False turns the library's boolean into a bool, so any nonzero value
        // counts as true.
        EXPECT_EQ(OpcUa_String_IsNull(c.string) != OpcUa_False, c.isNull) << c.name;
        EXPECT_EQ(OpcUa_String_IsEmpty(c.string) != OpcUa_False, c.isEmpty) << c.name;
        EXPECT_EQ(OpcUa_String_StrSize(c.string), c.size) << c.name;
    }

    // Null and "" both become a null string here, whereas attaching a copy of "" above kept an
    // empty one. Other text comes back as the same pointer, without a copy.
    EXPECT_EQ(OpcUa_String_FromCString(nullptr), nullptr);
    EXPECT_EQ(OpcUa_String_FromCString(""), nullptr);
    const char* text = "x";
    EXPECT_EQ(OpcUa_String_FromCString(text), cString(text));
}

TEST_F(StringTest, StrLenCountsUtf8Sequences)
{
    // Characters are counted, not bytes: the four-byte sequence followed by x is 5 bytes but 2
    // characters. The letter A is written as \x41 after \xA4 because a plain A is a hex digit and
    // would be read as part of the escape.
    const struct
    {
        const char* text;
        OpcUa_UInt32 characters;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA4\x41", 2},             // a-umlaut, A
        {"\x41\xE2\x82", 2},             // a three-byte sequence cut off at the end counts one
        {"\xE2\x82\xAC", 1},             // euro sign
        {"\xF0\x9F\x98\x80x", 2},        // four-byte sequence, x
        {"\x80\x80", 2},                 // stray continuation bytes count one each
        {"\xFC\x80\x80\x80\x80\x80z", 2} // six-byte lead
    };
    for (const auto& c : cases)
    {
        StringRecord record(c.text);
        EXPECT_EQ(OpcUa_String_StrLen(&record.value), c.characters) << c.text;
    }
    EXPECT_EQ(OpcUa_String_StrLen(nullptr), 0u);
}

TEST_F(StringTest, StrnCmpOrdersByLengthThenContent)
{
    constexpr OpcUa_UInt32 kAll = OpcUa_String_All;
    StringRecord b("b");
    StringRecord null;
    // A negative sign means that left sorts first. Length decides before content: "b" against "aa"
    // gives -1 because 1 byte is less than 2, although b follows a. With count 3, "abcd" and
    // "abxy" are compared as "abc" and "abx", and c before x gives -1.
    const struct
    {
        const OpcUa_String* left;
        const OpcUa_String* right;
        OpcUa_UInt32 count;
        bool ignoreCase;
        int sign;
    } cases[] = {
        {cString("b"), cString("aa"), kAll, false, -1},   // shorter first
        {cString("aa"), cString("b"), kAll, false, 1},
        {cString("b"), cString("aa"), 5, false, -1},      // a count above both sizes is the whole
        {cString("abcd"), cString("abxy"), 2, false, 0},  // only the first two bytes
        {cString("abcd"), cString("abxy"), 3, false, -1},
        {cString("abcd"), cString("abc"), 3, false, 0},   // the count at the shorter size: a prefix
        {cString("ABC"), cString("abc"), kAll, true, 0},
        {cString("ABC"), cString("abc"), kAll, false, -1},
        {&b.value, cString("b"), kAll, false, 0},          // a record and a C string
        {nullptr, cString("a"), kAll, false, -1},
        {cString("a"), nullptr, kAll, false, 1},
        {nullptr, nullptr, kAll, false, 0},
        {&null.value, cString("a"), kAll, false, -1},      // no text sorts first
        {cString("a"), &null.value, kAll, false, 1},
    };
    for (const auto& c : cases)
    {
        const OpcUa_Int32 result = OpcUa_String_StrnCmp(c.left, c.right, c.count, c.ignoreCase);
        // Reduces the result to -1, 0 or 1, for example -23 to 0 - 1 = -1, so the test fixes the
        // order but not the size of the difference.
        EXPECT_EQ((result > 0) - (result < 0), c.sign)
            << OpcUa_String_GetRawString(c.left) << " vs " << OpcUa_String_GetRawString(c.right) << " n=" << c.count;
    }
}

TEST_F(StringTest, StrnCpyMakesAnOwnedCopy)
{
    // The target starts with a text of its own, so the first copy has to replace something and not
    // just fill a null record.
    StringRecord target("old text");
    ASSERT_EQ(OpcUa_String_StrnCpy(&target.value, cString("hello"), 3), OpcUa_Good);
    EXPECT_EQ(target.text(), "hel");
    EXPECT_EQ(target.value.iLength, 3);
    // Tested as a bit, since other flags may be set beside it.
    EXPECT_TRUE(target.value.uFlags & OpcUa_String_Flag_Owned);

    ASSERT_EQ(OpcUa_String_StrnCpy(&target.value, cString("hello"), OpcUa_String_All), OpcUa_Good);
    EXPECT_EQ(target.text(), "hello");

    // A record copied onto itself, shortened.
    ASSERT_EQ(OpcUa_String_StrnCpy(&target.value, &target.value, 2), OpcUa_Good);
    // Source and target are one record, so the two bytes must be taken from "hello" before that
    // text is released.
    EXPECT_EQ(target.text(), "he");

    // A null source is valid and makes the target null, while a null target is refused.
    ASSERT_EQ(OpcUa_String_StrnCpy(&target.value, nullptr, OpcUa_String_All), OpcUa_Good);
    EXPECT_TRUE(OpcUa_String_IsNull(&target.value));
    EXPECT_EQ(OpcUa_String_StrnCpy(nullptr, cString("x"), 1), OpcUa_BadInvalidArgument);
}

TEST_F(StringTest, AttachingDecidesWhoFreesTheText)
{
    // Read-only: the caller's text survives the clear.
    char callerText[] = "caller";
    StringRecord readOnly;
    ASSERT_EQ(OpcUa_String_AttachReadOnly(&readOnly.value, callerText), OpcUa_Good);
    // The same address shows that the record points at the caller's array, which must therefore
    // outlive it.
    EXPECT_EQ(OpcUa_String_GetRawString(&readOnly.value), callerText);
    // The destructor clears this record again, so a cleared record must stand a second clear.
    OpcUa_String_Clear(&readOnly.value);
    EXPECT_STREQ(callerText, "caller");

    // A copy and a taken-over heap text are freed by the clear (the
    // sanitizer build reports a leak otherwise).
    StringRecord copy;
    ASSERT_EQ(OpcUa_String_AttachCopy(&copy.value, callerText), OpcUa_Good);
    EXPECT_NE(OpcUa_String_GetRawString(&copy.value), callerText);
    // The text has to come from the library's allocator because the record's clear will release
    // it. Five bytes are the four letters and the terminator.
    char* heapText = static_cast<char*>(OpcUa_Memory_Alloc(5));
    std::memcpy(heapText, "heap", 5);
    StringRecord taken;
    ASSERT_EQ(OpcUa_String_AttachWithOwnership(&taken.value, heapText), OpcUa_Good);
    EXPECT_EQ(OpcUa_String_GetRawString(&taken.value), heapText);

    // An explicit length keeps that many bytes.
    StringRecord part;
    // The length counts bytes of the source, so 2 of "abcdef" leaves "ab".
    ASSERT_EQ(OpcUa_String_AttachToString("abcdef", 2, OpcUa_True, OpcUa_False, &part.value), OpcUa_Good);
    EXPECT_EQ(part.text(), "ab");

    // A null text cannot have 1 byte. The length 0x80000000 in the next call is 2147483648, one
    // more than a signed 32-bit integer can hold.
    EXPECT_EQ(OpcUa_String_AttachToString(nullptr, 1, OpcUa_True, OpcUa_True, &part.value), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_String_AttachToString("x", 0x80000000u, OpcUa_False, OpcUa_False, &part.value),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(part.text(), "ab") << "a refused attach leaves the target alone";
}

TEST_F(StringTest, SafeAttachMakesAViewThatNeverFrees)
{
    StringRecord source("shared");
    OpcUa_String view;
    // The view has not been initialized, so the call must not try to release whatever the record
    // held before.
    ASSERT_EQ(OpcUa_String_SafeAttachReadOnly(&view, &source.value), OpcUa_Good);
    // Both records share one address, so the view is usable only as long as the source keeps its
    // text.
    EXPECT_EQ(OpcUa_String_GetRawString(&view), OpcUa_String_GetRawString(&source.value));
    OpcUa_String_Clear(&view); // by mistake: must not free the source's text
    EXPECT_EQ(source.text(), "shared");

    ASSERT_EQ(OpcUa_String_SafeAttachReadOnly(&view, cString("literal")), OpcUa_Good);
    EXPECT_STREQ(OpcUa_String_GetRawString(&view), "literal");
    EXPECT_EQ(OpcUa_String_SafeAttachReadOnly(nullptr, cString("x")), OpcUa_BadInvalidArgument);
    // A null source is refused here, unlike in StrnCpy, where it makes the target null.
    EXPECT_EQ(OpcUa_String_SafeAttachReadOnly(&view, nullptr), OpcUa_BadInvalidArgument);
}

TEST_F(StringTest, CreateNewStringAndDelete)
{
    OpcUa_String* pString = nullptr;
    ASSERT_EQ(OpcUa_String_CreateNewString("abcdef", 4, OpcUa_True, OpcUa_False, &pString), OpcUa_Good);
    // EXPECT_STREQ reads up to the terminator, so the copy of 4 bytes must end with one although
    // the source goes on with "ef".
    EXPECT_STREQ(OpcUa_String_GetRawString(pString), "abcd");
    EXPECT_EQ(OpcUa_String_StrSize(pString), 4u);
    // Takes the address of the pointer so that it can set it to null after the record is gone.
    OpcUa_String_Delete(&pString);
    EXPECT_EQ(pString, nullptr);

    char* heapText = static_cast<char*>(OpcUa_Memory_Alloc(4));
    std::memcpy(heapText, "own", 4);
    // With these flags the record keeps the heap pointer itself, and the test must not free it
    // after handing it over.
    ASSERT_EQ(OpcUa_String_CreateNewString(heapText, OpcUa_String_All, OpcUa_False, OpcUa_True, &pString), OpcUa_Good);
    EXPECT_EQ(OpcUa_String_GetRawString(pString), heapText);
    OpcUa_String_Delete(&pString); // frees the text with the record

    // A null text with length 0 is a valid way to get a null record. The calls below show that the
    // same text with another length is refused.
    ASSERT_EQ(OpcUa_String_CreateNewString(nullptr, 0, OpcUa_True, OpcUa_True, &pString), OpcUa_Good);
    EXPECT_TRUE(OpcUa_String_IsNull(pString));
    OpcUa_String_Delete(&pString);

    // A marker that is never dereferenced. It shows that a refused call sets the output to null
    // instead of leaving it as it was.
    pString = reinterpret_cast<OpcUa_String*>(0x1);
    EXPECT_EQ(OpcUa_String_CreateNewString(nullptr, OpcUa_String_All, OpcUa_True, OpcUa_True, &pString),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(pString, nullptr);
    EXPECT_EQ(OpcUa_String_CreateNewString(nullptr, 3, OpcUa_True, OpcUa_True, &pString), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_String_CreateNewString("x", 1, OpcUa_True, OpcUa_True, nullptr), OpcUa_BadInvalidArgument);

    const char* literal = "literal";
    OpcUa_String* pLiteral = const_cast<OpcUa_String*>(cString(literal));
    OpcUa_String_Delete(&pLiteral); // a C string is left alone
    // The pointer keeps its value, whereas deleting a record sets it to null.
    EXPECT_EQ(pLiteral, cString(literal));
    OpcUa_String_Delete(nullptr);
}

TEST_F(StringTest, StrnCatAppendsWithinTheLimit)
{
    StringRecord target("ab");
    // The limit counts the appended bytes, not the resulting length: 2 of "cdef" added to "ab"
    // makes 4 bytes.
    ASSERT_EQ(OpcUa_String_StrnCat(&target.value, cString("cdef"), 2), OpcUa_Good);
    EXPECT_EQ(target.text(), "abcd");
    ASSERT_EQ(OpcUa_String_StrnCat(&target.value, cString("xy"), OpcUa_String_All), OpcUa_Good);
    EXPECT_EQ(target.text(), "abcdxy");
    // The text being appended belongs to the target, so its 6 bytes must stay readable while the
    // target grows to 12.
    ASSERT_EQ(OpcUa_String_StrnCat(&target.value, &target.value, OpcUa_String_All), OpcUa_Good);
    EXPECT_EQ(target.text(), "abcdxyabcdxy");
    EXPECT_EQ(std::strlen(OpcUa_String_GetRawString(&target.value)), 12u) << "terminated";

    // Appending to a read-only text leaves the caller's text alone.
    const char callerText[] = "fixed";
    StringRecord readOnly;
    ASSERT_EQ(OpcUa_String_AttachReadOnly(&readOnly.value, callerText), OpcUa_Good);
    // The result needs 7 bytes with its terminator and the caller's array has 6, so the record
    // must move to a text of its own.
    ASSERT_EQ(OpcUa_String_StrnCat(&readOnly.value, cString("!"), 1), OpcUa_Good);
    EXPECT_EQ(readOnly.text(), "fixed!");
    EXPECT_STREQ(callerText, "fixed");

    // Nothing to append changes nothing.
    StringRecord null;
    EXPECT_EQ(OpcUa_String_StrnCat(&target.value, nullptr, 3), OpcUa_Good);
    EXPECT_EQ(OpcUa_String_StrnCat(&target.value, &null.value, 3), OpcUa_Good);
    // A count of 0 succeeds like a null source does; only the missing target below is an error.
    EXPECT_EQ(OpcUa_String_StrnCat(&target.value, cString("z"), 0), OpcUa_Good);
    EXPECT_EQ(target.text(), "abcdxyabcdxy");
    EXPECT_EQ(OpcUa_String_StrnCat(nullptr, cString("z"), 1), OpcUa_BadInvalidArgument);
}

TEST_F(StringTest, StrnCatNeverGrowsPastTheMaximumStringLength)
{
    // Starts from the fixture's settings so that only the string limit differs.
    OpcUa_ProxyStub_Configuration configuration = applicationConfiguration();
    configuration.iSerializer_MaxStringLength = 8;
    ASSERT_EQ(OpcUa_ProxyStub_ReInitialize(&configuration), OpcUa_Good);

    StringRecord target("12345");
    // 5 + 3 = 8 bytes, which equals the limit and is still allowed. The next append would make 9.
    ASSERT_EQ(OpcUa_String_StrnCat(&target.value, cString("678"), OpcUa_String_All), OpcUa_Good);
    EXPECT_EQ(target.text(), "12345678") << "exactly at the limit";
    EXPECT_EQ(OpcUa_String_StrnCat(&target.value, cString("9"), 1), OpcUa_BadEncodingLimitsExceeded);
    EXPECT_EQ(target.text(), "12345678") << "a refused append leaves the target as it was";
    EXPECT_EQ(target.value.iLength, 8);
}

TEST_F(StringTest, WideConversions)
{
    OpcUa_CharW* pWide = nullptr;
    ASSERT_EQ(OpcUa_String_AtoW("A\xE4", &pWide), OpcUa_Good);
    EXPECT_EQ(pWide[0], 0x41);
    // 0xE4 is 228, and read as a signed byte that is 228 - 256 = -28. The conversion widens this
    // value and does not decode a character set.
    EXPECT_EQ(pWide[1], -28) << "bytes above 0x7F are sign-extended";
    EXPECT_EQ(pWide[2], 0);

    OpcUa_CharA* pText = nullptr;
    // 0x141 does not fit into a byte; its low byte is 0x41, the letter A.
    const OpcUa_CharW wide[] = {0x141, 0x42, 0};
    ASSERT_EQ(OpcUa_String_WtoA(wide, &pText), OpcUa_Good);
    EXPECT_STREQ(pText, "AB") << "the low byte of each character";
    // Both conversions allocate their result, and the caller has to free it with the library's
    // function.
    OpcUa_Memory_Free(pWide);
    OpcUa_Memory_Free(pText);

    pWide = reinterpret_cast<OpcUa_CharW*>(0x1);
    EXPECT_EQ(OpcUa_String_AtoW(nullptr, &pWide), OpcUa_BadInvalidArgument);
    EXPECT_EQ(pWide, nullptr);
    EXPECT_EQ(OpcUa_String_WtoA(nullptr, &pText), OpcUa_BadInvalidArgument);
}

TEST_F(StringTest, SnprintfCutsAndTerminates)
{
    // Filled without a terminator, so the comparison below works only if the call writes one.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // Returns the full length of 6 although only 3 characters and the terminator fit, so a result
    // not below the buffer size means the text was cut.
    EXPECT_EQ(OpcUa_StringA_snprintf(buffer, sizeof(buffer), "%s", "sixsix"), 6);
    EXPECT_STREQ(buffer, "six");
    EXPECT_EQ(OpcUa_StringA_snprintf(nullptr, 4, "%d", 1), -1);
    // A size of 0 is an error here, while the standard snprintf would return the needed length.
    EXPECT_EQ(OpcUa_StringA_snprintf(buffer, 0, "%d", 1), -1);
    EXPECT_EQ(OpcUa_StringA_snprintf(buffer, sizeof(buffer), nullptr), -1);
}
