/*
 * Fills string tables from lists of C strings or from arrays of records and then looks entries up
 * by text or by index. The tests separate entries the table has copied from those that only point
 * at the caller's text, by comparing addresses or by clearing the source first. Count is the
 * number of entries in use and Capacity the number of places, and calls that add nothing or are
 * refused must leave the checked one unchanged. A string found by index is a view into the table
 * and depends on the table for its text.
 */
#include "stack_fixture.h"

#include "opcua_stringtable.h"

namespace {

const OpcUa_String* cString(const char* text)
{
    return reinterpret_cast<const OpcUa_String*>(text);
}

// Clears the table in the destructor, so it is released even when a failed ASSERT leaves the test
// early.
struct Table
{
    Table() { OpcUa_StringTable_Initialize(&value); }
    ~Table() { OpcUa_StringTable_Clear(&value); }
    OpcUa_StringTable value;
};

} // namespace

using StringTableTest = StackTest;

TEST_F(StringTableTest, AddStringListAppendsAndKeepsSpareRoom)
{
    Table table;
    // The lists carry no count; the null pointer at the end marks where reading stops.
    const char* const first[] = {"urn:a", "urn:b", "urn:c", nullptr};
    const char* const second[] = {"urn:d", "urn:e", nullptr};
    ASSERT_EQ(OpcUa_StringTable_AddStringList(&table.value, first, OpcUa_True), OpcUa_Good);
    ASSERT_EQ(table.value.Count, 3u);
    // OpcUa_False attaches the texts without copying them. That suits literals, which outlive the
    // table.
    ASSERT_EQ(OpcUa_StringTable_AddStringList(&table.value, second, OpcUa_False), OpcUa_Good);
    EXPECT_EQ(table.value.Count, 5u);
    // At least 18 places for 5 entries means 13 or more are spare; the exact capacity is left
    // open.
    EXPECT_GE(table.value.Capacity, 18u);

    // Copies are the table's own; attached entries are the caller's texts.
    EXPECT_NE(OpcUa_String_GetRawString(&table.value.Values[0]), first[0]);
    // Index 3 is the first entry of the second list, as the first list filled 0 to 2.
    EXPECT_EQ(OpcUa_String_GetRawString(&table.value.Values[3]), second[0]);
    EXPECT_STREQ(OpcUa_String_GetRawString(&table.value.Values[4]), "urn:e");

    // A list with nothing but its end mark is valid and adds nothing.
    const char* const none[] = {nullptr};
    EXPECT_EQ(OpcUa_StringTable_AddStringList(&table.value, none, OpcUa_True), OpcUa_Good);
    EXPECT_EQ(table.value.Count, 5u);
    EXPECT_EQ(OpcUa_StringTable_AddStringList(nullptr, first, OpcUa_True), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_StringTable_AddStringList(&table.value, nullptr, OpcUa_True), OpcUa_BadInvalidArgument);
}

TEST_F(StringTableTest, AddStringsCopiesRecords)
{
    Table table;
    OpcUa_String strings[2];
    OpcUa_String_Initialize(&strings[0]);
    OpcUa_String_Initialize(&strings[1]);
    ASSERT_EQ(OpcUa_String_AttachCopy(&strings[0], "first"), OpcUa_Good);
    ASSERT_EQ(OpcUa_String_AttachCopy(&strings[1], "second"), OpcUa_Good);

    ASSERT_EQ(OpcUa_StringTable_AddStrings(&table.value, strings, 2), OpcUa_Good);
    // The sources are cleared before the table is read, so an entry that only shared their text
    // could not pass the check below.
    OpcUa_String_Clear(&strings[0]);
    OpcUa_String_Clear(&strings[1]);
    ASSERT_EQ(table.value.Count, 2u);
    EXPECT_STREQ(OpcUa_String_GetRawString(&table.value.Values[1]), "second");

    // A null array is accepted as nothing to add even with a count of 3, whereas AddStringList
    // refuses a null list.
    EXPECT_EQ(OpcUa_StringTable_AddStrings(&table.value, nullptr, 3), OpcUa_Good);
    EXPECT_EQ(OpcUa_StringTable_AddStrings(&table.value, strings, 0), OpcUa_Good);
    EXPECT_EQ(table.value.Count, 2u);
    EXPECT_EQ(OpcUa_StringTable_AddStrings(nullptr, strings, 2), OpcUa_BadInvalidArgument);
}

TEST_F(StringTableTest, FindIndexMatchesWholeStringsOnly)
{
    Table table;
    // The second text appears again at index 3, and the search must report the lower index, 1. The
    // longer text that begins with it stands in front, so a comparison of beginnings would wrongly
    // stop at 0.
    const char* const uris[] = {"urn:kelvo:server", "urn:kelvo", "urn:other", "urn:kelvo", nullptr};
    ASSERT_EQ(OpcUa_StringTable_AddStringList(&table.value, uris, OpcUa_True), OpcUa_Good);

    const struct
    {
        const char* searched;
        OpcUa_StatusCode status;
        OpcUa_Int32 index;
    } cases[] = {
        {"urn:kelvo", OpcUa_Good, 1},             // not the longer entry that begins with it
        {"urn:kelvo:server", OpcUa_Good, 0},
        {"urn:other", OpcUa_Good, 2},
        {"urn:kelv", OpcUa_BadNotFound, -1},      // a prefix of entries is no match
        {"urn:kelvo:server:x", OpcUa_BadNotFound, -1},
        {"URN:OTHER", OpcUa_BadNotFound, -1},     // case matters
    };
    for (const auto& c : cases)
    {
        // 99 is neither a valid index nor -1, so the check shows that the call writes the output
        // also when nothing is found.
        OpcUa_Int32 index = 99;
        EXPECT_EQ(OpcUa_StringTable_FindIndex(&table.value, cString(c.searched), &index), c.status) << c.searched;
        EXPECT_EQ(index, c.index) << c.searched;
    }

    OpcUa_Int32 index = 0;
    EXPECT_EQ(OpcUa_StringTable_FindIndex(nullptr, cString("urn:a"), &index), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_StringTable_FindIndex(&table.value, nullptr, &index), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_StringTable_FindIndex(&table.value, cString("urn:a"), nullptr), OpcUa_BadInvalidArgument);
}

TEST_F(StringTableTest, FindStringGivesAReadOnlyView)
{
    Table table;
    const char* const uris[] = {"urn:a", "urn:b", nullptr};
    ASSERT_EQ(OpcUa_StringTable_AddStringList(&table.value, uris, OpcUa_True), OpcUa_Good);

    OpcUa_String found;
    ASSERT_EQ(OpcUa_StringTable_FindString(&table.value, 1, &found), OpcUa_Good);
    // The address is the entry's own, so the view must not be used after the table releases that
    // entry.
    EXPECT_EQ(OpcUa_String_GetRawString(&found), OpcUa_String_GetRawString(&table.value.Values[1]));
    OpcUa_String_Clear(&found); // the entry stays
    EXPECT_STREQ(OpcUa_String_GetRawString(&table.value.Values[1]), "urn:b");

    // Two entries make 0 and 1 valid, so 2 is the first index outside. The -1 that FindIndex
    // reports for a missing text also ends here as a null string with a Good status, so callers
    // must look at more than success.
    for (OpcUa_Int32 outside : {2, -1, 1000})
    {
        EXPECT_EQ(OpcUa_StringTable_FindString(&table.value, outside, &found), OpcUa_GoodNoData) << outside;
        EXPECT_TRUE(OpcUa_String_IsNull(&found)) << outside;
    }
    EXPECT_EQ(OpcUa_StringTable_FindString(nullptr, 0, &found), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_StringTable_FindString(&table.value, 0, nullptr), OpcUa_BadInvalidArgument);
}

TEST_F(StringTableTest, EnsureCapacityGrowsOnlyWhenNeeded)
{
    Table table;
    ASSERT_EQ(OpcUa_StringTable_EnsureCapacity(&table.value, 4), OpcUa_Good);
    // Exactly the requested capacity, without the spare room that adding a list leaves.
    EXPECT_EQ(table.value.Capacity, 4u);
    // Kept to show that a request for 3 places, fewer than the 4 present, does not move the array.
    OpcUa_String* pValues = table.value.Values;
    ASSERT_EQ(OpcUa_StringTable_EnsureCapacity(&table.value, 3), OpcUa_Good);
    EXPECT_EQ(table.value.Values, pValues);
    EXPECT_EQ(table.value.Capacity, 4u);
    // Unused places hold null strings and not raw memory, so string functions can work on them.
    for (OpcUa_UInt32 i = 0; i < table.value.Capacity; ++i)
        EXPECT_TRUE(OpcUa_String_IsNull(&table.value.Values[i]));

    EXPECT_EQ(OpcUa_StringTable_EnsureCapacity(&table.value, 0xFFFFFFFFu), OpcUa_BadOutOfMemory);
    // The failed growth to 4294967295 places leaves the existing 4 in place.
    EXPECT_EQ(table.value.Capacity, 4u);
    EXPECT_EQ(OpcUa_StringTable_EnsureCapacity(nullptr, 1), OpcUa_BadInvalidArgument);
}
