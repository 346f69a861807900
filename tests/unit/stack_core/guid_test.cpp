/*
 * Checks GUIDs against one sample value and its text: formatting, strict parsing, creation,
 * comparison and copying. Formatting and parsing are first tested separately against the sample,
 * and then chained on freshly created GUIDs. Each function is also given null pointers, which are
 * either refused or have a defined meaning.
 */
#include "stack_fixture.h"

#include "opcua_core.h"
#include "opcua_guid.h"

#include <cstring>

namespace {

// The first three fields print as whole numbers. The eight single bytes are split, the first two
// forming the fourth group and the other six the last one.
const OpcUa_Guid kSample = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
const char* const kSampleText = "12345678-9abc-def0-0123-456789abcdef";

} // namespace

using GuidTest = StackTest;

TEST_F(GuidTest, TextFormIsLowerCaseWithoutBraces)
{
    char buffer[OpcUa_Guid_StringSize];
    EXPECT_EQ(OpcUa_Guid_ToStringA(&kSample, buffer), buffer);
    EXPECT_STREQ(buffer, kSampleText);
    EXPECT_EQ(OpcUa_Guid_ToStringA(nullptr, buffer), nullptr);
    EXPECT_EQ(OpcUa_Guid_ToStringA(&kSample, nullptr), nullptr);

    // This variant allocates the string, so the caller deletes it. Its size of 36 is 32 digits
    // plus 4 hyphens.
    OpcUa_String* pText = nullptr;
    ASSERT_EQ(OpcUa_Guid_ToString(&kSample, &pText), OpcUa_Good);
    EXPECT_STREQ(OpcUa_String_GetRawString(pText), kSampleText);
    EXPECT_EQ(OpcUa_String_StrSize(pText), 36u);
    OpcUa_String_Delete(&pText);
    EXPECT_EQ(OpcUa_Guid_ToString(nullptr, &pText), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Guid_ToString(&kSample, nullptr), OpcUa_BadInvalidArgument);
}

TEST_F(GuidTest, FromStringAcceptsBracesAndEitherCase)
{
    for (const char* text : {"12345678-9abc-def0-0123-456789abcdef", "{12345678-9abc-def0-0123-456789abcdef}",
                             "12345678-9ABC-DEF0-0123-456789ABCDEF", "{12345678-9AbC-dEf0-0123-456789aBcDeF"})
    {
        // Starts from the null GUID, so a parser that reports success without storing anything
        // fails the comparison.
        OpcUa_Guid guid = OpcUa_Guid_Null;
        EXPECT_EQ(OpcUa_Guid_FromString(text, &guid), OpcUa_Good) << text;
        EXPECT_TRUE(OpcUa_Guid_IsEqual(&guid, &kSample)) << text;
    }
}

TEST_F(GuidTest, FromStringRefusesMalformedText)
{
    // The sign, the 0x prefix and the leading blank keep the right length on purpose: the C
    // library's number parsers accept all three, so a parser built on them needs its own check of
    // every character.
    const char* const malformed[] = {
        "",
        "12345678-9abc-def0-0123-456789abcd",     // ten fields
        "12345678-9abc-def0-0123",                // four groups only
        "1234567-89abc-def0-0123-456789abcdef",   // hyphen in the wrong place
        "12345678-9abc-def0-0123-456789abcdeg",   // not a hex digit
        "12345678 9abc-def0-0123-456789abcdef",   // no hyphen
        "-2345678-9abc-def0-0123-456789abcdef",   // a sign is no digit
        "0x345678-9abc-def0-0123-456789abcdef",   // nor is a prefix
        " 2345678-9abc-def0-0123-456789abcdef",   // nor a blank
        "1-2-3-0405-060708090a0b",                // short fields
        "{{12345678-9abc-def0-0123-456789abcdef}", // one brace only
        "12345678-9abc-def0-0123-456789abcdef}",  // a closing brace needs an opening one
        "12345678-9abc-def0-0123-456789abcdef0",  // trailing characters
        "{12345678-9abc-def0-0123-456789abcdef}x",
        "12345678-9abc-def0-0123-456789abcdef ",
    };
    for (const char* text : malformed)
    {
        // Starts from the sample so that a partial write before the refusal becomes visible.
        OpcUa_Guid guid = kSample;
        EXPECT_EQ(OpcUa_Guid_FromString(text, &guid), OpcUa_BadInvalidArgument) << text;
        EXPECT_TRUE(OpcUa_Guid_IsEqual(&guid, &kSample)) << "a refused text leaves the GUID alone: " << text;
    }
    OpcUa_Guid guid;
    EXPECT_EQ(OpcUa_Guid_FromString(nullptr, &guid), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Guid_FromString(kSampleText, nullptr), OpcUa_BadInvalidArgument);
}

TEST_F(GuidTest, CreatedGuidsRoundTripThroughText)
{
    for (int i = 0; i < 50; ++i)
    {
        OpcUa_Guid created;
        ASSERT_EQ(OpcUa_Guid_Create(&created), &created);
        // The top four bits of Data3 hold the version, and 4 marks a randomly generated GUID; for
        // example 0x4ABC >> 12 is 4.
        EXPECT_EQ(created.Data3 >> 12, 4);
        char text[OpcUa_Guid_StringSize];
        OpcUa_Guid parsed;
        // Formatting returns the buffer it was given, which lets it feed the parser directly.
        ASSERT_EQ(OpcUa_Guid_FromString(OpcUa_Guid_ToStringA(&created, text), &parsed), OpcUa_Good);
        EXPECT_TRUE(OpcUa_Guid_IsEqual(&created, &parsed)) << text;
    }
    EXPECT_EQ(OpcUa_Guid_Create(nullptr), nullptr);
}

TEST_F(GuidTest, EqualityNullAndCopy)
{
    OpcUa_Guid other = kSample;
    EXPECT_TRUE(OpcUa_Guid_IsEqual(&kSample, &other));
    // Flips one bit in the very last byte, 0xEF to 0xEE, so a comparison that stops early would
    // still call them equal.
    other.Data4[7] ^= 1;
    EXPECT_FALSE(OpcUa_Guid_IsEqual(&kSample, &other));
    // Two null pointers are equal, but a null pointer never equals the sample, whichever side it
    // is on.
    EXPECT_TRUE(OpcUa_Guid_IsEqual(nullptr, nullptr));
    EXPECT_FALSE(OpcUa_Guid_IsEqual(&kSample, nullptr));
    EXPECT_FALSE(OpcUa_Guid_IsEqual(nullptr, &kSample));

    // A null pointer counts as a null GUID, just like the all-zero constant.
    EXPECT_TRUE(OpcUa_Guid_IsNull(nullptr));
    EXPECT_TRUE(OpcUa_Guid_IsNull(&OpcUa_Guid_Null));
    EXPECT_FALSE(OpcUa_Guid_IsNull(&kSample));

    OpcUa_Guid* pCopy = nullptr;
    ASSERT_EQ(OpcUa_Guid_Copy(&kSample, &pCopy), OpcUa_Good);
    EXPECT_NE(pCopy, &kSample);
    EXPECT_TRUE(OpcUa_Guid_IsEqual(pCopy, &kSample));
    // The copy is a separate block owned by the caller.
    OpcUa_Memory_Free(pCopy);
    EXPECT_EQ(OpcUa_Guid_Copy(nullptr, &pCopy), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_Guid_Copy(&kSample, nullptr), OpcUa_BadInvalidArgument);
}
