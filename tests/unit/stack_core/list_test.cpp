/*
 * Exercises the stack's linked list through its C interface: adding at either end, deleting by
 * cursor or by data, lookups and locking. The list holds plain pointers, so the tests store the
 * addresses of a few static letters and read the order back as a string. One cursor lives inside
 * the list and is shared by walks, lookups and inserts, so a walk discards a position set up
 * earlier and cursor checks must come before it. The lists are locals of the test bodies,
 * destroyed while the stack started by StackTest is still running.
 */
#include "stack_fixture.h"

#include "opcua_list.h"

#include <string>
#include <thread>
#include <vector>

namespace {

// Owns a created list for one scope. A copy would hold the same pointer and delete it a second
// time, so use it as a named local and pass the inner pointer on.
struct List
{
    // A constructor cannot use gtest's ASSERT macros, because they return from the function. A
    // failed creation is recorded and the test body still runs.
    List() { EXPECT_EQ(OpcUa_List_Create(&value), OpcUa_Good); }
    ~List() { OpcUa_List_Delete(&value); }

    // The data of a walk from the first element, as the letters they point to.
    std::string walk()
    {
        std::string letters;
        OpcUa_List_ResetCurrent(value);
        // Null can serve as the end mark because the adding functions refuse null data. After the
        // loop the cursor is past the last element.
        for (void* pData = OpcUa_List_GetCurrentElement(value); pData != nullptr;
             pData = OpcUa_List_GetNextElement(value))
            letters += *static_cast<char*>(pData);
        return letters;
    }
    OpcUa_UInt32 count()
    {
        OpcUa_UInt32 uCount = 0;
        EXPECT_EQ(OpcUa_List_GetNumberOfElements(value, &uCount), OpcUa_Good);
        return uCount;
    }

    OpcUa_List* value = nullptr;
};

// Separate objects, because the tests tell elements apart by address and not by the letter stored
// there.
char A = 'A', B = 'B', C = 'C', D = 'D';

} // namespace

using ListTest = StackTest;

TEST_F(ListTest, AddingAtEitherEnd)
{
    const struct
    {
        const char* name;
        OpcUa_StatusCode (*add)(OpcUa_List*, OpcUa_Void*);
        const char* order;
    } cases[] = {
        {"AddElementToEnd", OpcUa_List_AddElementToEnd, "ABC"},
        {"AddElement", OpcUa_List_AddElement, "CBA"},
        {"InsertElement", OpcUa_List_InsertElement, "CBA"}, // each before the previous one
    };
    for (const auto& c : cases)
    {
        // A new list for each case, so the first letter meets an empty list without a cursor. With
        // InsertElement, A becomes the cursor, B goes before A and takes the cursor, then C goes
        // before B: CBA. Had the cursor stayed on A, the result would be BCA.
        List list;
        for (char* pLetter : {&A, &B, &C})
            ASSERT_EQ(c.add(list.value, pLetter), OpcUa_Good) << c.name;
        EXPECT_EQ(list.walk(), c.order) << c.name;
        EXPECT_EQ(list.count(), 3u) << c.name;
        EXPECT_EQ(c.add(list.value, nullptr), OpcUa_BadInvalidArgument) << c.name;
        EXPECT_EQ(c.add(nullptr, &D), OpcUa_BadInvalidArgument) << c.name;
    }
}

TEST_F(ListTest, CursorMovesOfTheAddingOperations)
{
    List list;
    ASSERT_EQ(OpcUa_List_AddElementToEnd(list.value, &A), OpcUa_Good);
    EXPECT_EQ(OpcUa_List_GetCurrentElement(list.value), &A) << "the first element becomes the cursor";
    ASSERT_EQ(OpcUa_List_AddElementToEnd(list.value, &C), OpcUa_Good);
    // D goes to the front, giving D A C, while the cursor stays on A.
    ASSERT_EQ(OpcUa_List_AddElement(list.value, &D), OpcUa_Good);
    EXPECT_EQ(OpcUa_List_GetCurrentElement(list.value), &A) << "adding does not move an existing cursor";

    // InsertElement goes before the cursor and becomes it.
    EXPECT_EQ(OpcUa_List_GetNextElement(list.value), &C);
    // The cursor has just moved from A to C, so B lands between them: D A B C. The step back to A
    // below confirms the link in the other direction.
    ASSERT_EQ(OpcUa_List_InsertElement(list.value, &B), OpcUa_Good);
    EXPECT_EQ(OpcUa_List_GetCurrentElement(list.value), &B);
    EXPECT_EQ(OpcUa_List_GetPrevElement(list.value), &A);
    EXPECT_EQ(list.walk(), "DABC");

    // Past the end there is no cursor: an inserted element goes to the end.
    List tail;
    ASSERT_EQ(OpcUa_List_AddElementToEnd(tail.value, &A), OpcUa_Good);
    // A is the sole element and the cursor, so one step forward leaves the list with no cursor.
    EXPECT_EQ(OpcUa_List_GetNextElement(tail.value), nullptr);
    ASSERT_EQ(OpcUa_List_InsertElement(tail.value, &B), OpcUa_Good);
    EXPECT_EQ(OpcUa_List_GetCurrentElement(tail.value), &B);
    EXPECT_EQ(tail.walk(), "AB");
}

TEST_F(ListTest, DeletingTheCursorMidWalkContinuesWithTheNext)
{
    List list;
    for (char* pLetter : {&A, &B, &C, &D})
        ASSERT_EQ(OpcUa_List_AddElementToEnd(list.value, pLetter), OpcUa_Good);

    // Remove B and D during one walk.
    std::string seen;
    OpcUa_List_ResetCurrent(list.value);
    void* pData = OpcUa_List_GetCurrentElement(list.value);
    while (pData != nullptr)
    {
        seen += *static_cast<char*>(pData);
        if (pData == &B || pData == &D)
        {
            // The delete itself moves the cursor to the following element, so the walk reads the
            // current element next. Asking for the next one would skip C after B is removed.
            // Deleting D, the last, leaves no cursor, and the null ends the loop.
            ASSERT_EQ(OpcUa_List_DeleteCurrentElement(list.value), OpcUa_Good);
            pData = OpcUa_List_GetCurrentElement(list.value);
        }
        else
        {
            pData = OpcUa_List_GetNextElement(list.value);
        }
    }
    EXPECT_EQ(seen, "ABCD");
    EXPECT_EQ(list.walk(), "AC");
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(OpcUa_List_DeleteCurrentElement(list.value), OpcUa_BadInvalidArgument) << "no cursor after the walk";
}

TEST_F(ListTest, DeleteElementByData)
{
    List list;
    for (char* pLetter : {&A, &B, &C})
        ASSERT_EQ(OpcUa_List_AddElementToEnd(list.value, pLetter), OpcUa_Good);
    OpcUa_List_ResetCurrent(list.value);
    OpcUa_List_GetNextElement(list.value); // cursor on B

    EXPECT_EQ(OpcUa_List_DeleteElement(list.value, &D), OpcUa_BadNotFound);
    EXPECT_EQ(OpcUa_List_GetCurrentElement(list.value), &B) << "a failed delete keeps the cursor";
    EXPECT_EQ(OpcUa_List_DeleteElement(list.value, &A), OpcUa_Good);
    EXPECT_EQ(OpcUa_List_GetCurrentElement(list.value), &B) << "another element's delete keeps the cursor";
    EXPECT_EQ(OpcUa_List_DeleteElement(list.value, &B), OpcUa_Good);
    EXPECT_EQ(OpcUa_List_GetCurrentElement(list.value), &C) << "the cursor's delete moves it on";
    // C is the last element left, so there is nothing for the cursor to move on to. Both end
    // pointers must then be null too.
    EXPECT_EQ(OpcUa_List_DeleteElement(list.value, &C), OpcUa_Good);
    EXPECT_EQ(OpcUa_List_GetCurrentElement(list.value), nullptr);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.value->pFirst, nullptr);
    EXPECT_EQ(list.value->pLast, nullptr);
    EXPECT_EQ(OpcUa_List_DeleteElement(list.value, nullptr), OpcUa_BadInvalidArgument);
}

TEST_F(ListTest, RemoveFirstElementAndLookups)
{
    List list;
    EXPECT_EQ(OpcUa_List_RemoveFirstElement(list.value), nullptr);
    // A single element is first, last and cursor at once, so removing it has to reset all three
    // pointers.
    ASSERT_EQ(OpcUa_List_AddElement(list.value, &A), OpcUa_Good);
    EXPECT_EQ(OpcUa_List_RemoveFirstElement(list.value), &A);
    EXPECT_EQ(list.value->pFirst, nullptr);
    EXPECT_EQ(list.value->pLast, nullptr);
    EXPECT_EQ(list.value->pCurrent, nullptr);
    EXPECT_EQ(list.count(), 0u);

    for (char* pLetter : {&A, &B, &C})
        ASSERT_EQ(OpcUa_List_AddElementToEnd(list.value, pLetter), OpcUa_Good);
    EXPECT_EQ(OpcUa_List_GetElement(list.value, &C), &C);
    // The successful lookup before this one moved the cursor to C, and the failed one must leave
    // it there.
    EXPECT_EQ(OpcUa_List_GetElement(list.value, &D), nullptr);
    EXPECT_EQ(OpcUa_List_GetCurrentElement(list.value), &C) << "a failed lookup keeps the cursor";
    EXPECT_EQ(OpcUa_List_RemoveFirstElement(list.value), &A);
    EXPECT_EQ(OpcUa_List_GetCurrentElement(list.value), &B) << "the cursor ends on the new first element";
    // Stepping back from the first element returns null but keeps the cursor, unlike stepping
    // forward from the last, which loses it.
    EXPECT_EQ(OpcUa_List_GetPrevElement(list.value), nullptr);
    EXPECT_EQ(OpcUa_List_GetCurrentElement(list.value), &B) << "at the start the cursor stays";

    EXPECT_EQ(OpcUa_List_GetCurrentElement(nullptr), nullptr);
    EXPECT_EQ(OpcUa_List_GetNextElement(nullptr), nullptr);
    EXPECT_EQ(OpcUa_List_ResetCurrent(nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_List_GetNumberOfElements(list.value, nullptr), OpcUa_BadInvalidArgument);
}

TEST_F(ListTest, ListInCallerMemoryIsReusable)
{
    OpcUa_List list;
    ASSERT_EQ(OpcUa_List_Initialize(&list), OpcUa_Good);
    ASSERT_EQ(OpcUa_List_AddElement(&list, &A), OpcUa_Good);
    ASSERT_EQ(OpcUa_List_AddElement(&list, &B), OpcUa_Good);
    // Initialize pairs with Clear for a list in the caller's own memory, as Create does with
    // Delete. Clear also gives up the mutex, so the list needs another Initialize before it is
    // used again.
    OpcUa_List_Clear(&list); // frees the elements, not the data
    EXPECT_EQ(list.uCount, 0u);
    EXPECT_EQ(list.hMutex, nullptr);
    OpcUa_List_Enter(&list); // without a lock: nothing
    OpcUa_List_Leave(&list);
    ASSERT_EQ(OpcUa_List_Initialize(&list), OpcUa_Good);
    ASSERT_EQ(OpcUa_List_AddElement(&list, &C), OpcUa_Good);
    OpcUa_List_Clear(&list);
    EXPECT_EQ(OpcUa_List_Initialize(nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_List_Create(nullptr), OpcUa_BadInvalidArgument);
}

TEST_F(ListTest, EnterAndLeaveSerialiseThreads)
{
    List list;
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    // Thread t uses the slots from t * 500 to t * 500 + 499, so no two threads add the same
    // address. The vector is sized up front and does not move its storage while they run.
    std::vector<char> data(kThreads * kRounds);
    std::vector<std::thread> threads;
    // The lambda takes t by value, since the loop changes it while earlier threads are already
    // running.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i)
            {
                char* pData = &data[t * kRounds + i];
                OpcUa_List_Enter(list.value);
                OpcUa_List_Enter(list.value); // the lock is recursive
                EXPECT_EQ(OpcUa_List_AddElementToEnd(list.value, pData), OpcUa_Good);
                OpcUa_List_Leave(list.value);
                // Every odd round removes one element, not necessarily the thread's own. The list
                // cannot be empty here, because each thread has added more elements than it has
                // removed.
                if (i % 2 == 1)
                    EXPECT_NE(OpcUa_List_RemoveFirstElement(list.value), nullptr);
                OpcUa_List_Leave(list.value);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads add 500 elements each and remove 250 each, which leaves 1000.
    EXPECT_EQ(list.count(), OpcUa_UInt32(kThreads * kRounds / 2));
}
