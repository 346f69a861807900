// The server's channel table: lookups and references, and what each tick of
// its lifetime timer does with new, open and closed channels.
#include "secconv_fixture.h"

#include "opcua_core.h"
#include "opcua_securelistener_channelmanager.h"
#include "waituntil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Collects what the table reports through its callback. The count is atomic because the real timer
// can raise it from another thread while a test polls it. The ids are a plain vector and are read
// in the tests that drive the ticks themselves.
struct RemovedChannels
{
    std::atomic<int> count{0};
    std::vector<OpcUa_UInt32> ids;
};

// The id is copied here, during the callback, because the table deletes the channel afterwards.
// The count goes up last, so whoever sees it change finds the id already stored.
void recordRemoved(OpcUa_SecureChannel* pChannel, OpcUa_Void* pData)
{
    auto* pRemoved = static_cast<RemovedChannels*>(pData);
    pRemoved->ids.push_back(pChannel->SecureChannelId);
    pRemoved->count++;
}

// Gives each test a table whose timer does not interfere, so that ticks happen exactly when a test
// asks for them. Channels added through the helpers belong to the table, and TearDown deletes them
// with it.
class ChannelTableTest : public SecConvTest
{
protected:
    void SetUp() override
    {
        SecConvTest::SetUp();
        // The test ticks by itself; the table's own timer never comes round.
        ASSERT_EQ(OpcUa_SecureListener_ChannelManager_CreateWithInterval(0x7FFFFFFFu, recordRemoved, &removed, &table),
                  OpcUa_Good);
    }
    void TearDown() override
    {
        OpcUa_SecureListener_ChannelManager_Delete(&table);
        EXPECT_EQ(table, nullptr);
        SecConvTest::TearDown();
    }

    // A channel as the listener makes one for an accepted connection.
    OpcUa_SecureChannel* addNewChannel(int* pConnection)
    {
        OpcUa_SecureChannel* pChannel = nullptr;
        EXPECT_EQ(OpcUa_TcpSecureChannel_Create(&pChannel), OpcUa_Good);
        // One grace tick for a channel that has not been opened: it survives the first tick and
        // goes at the second. Open replaces the value with one derived from the lifetime.
        pChannel->GraceTicks = 1;
        pChannel->TransportConnection = pConnection;
        EXPECT_EQ(OpcUa_SecureListener_ChannelManager_AddChannel(table, pChannel), OpcUa_Good);
        // The pointer is borrowed. Adding a channel counts no reference, so it becomes dangling
        // once a tick removes the channel.
        return pChannel;
    }

    // The same, opened with a token of the lifetime.
    OpcUa_SecureChannel* addOpenChannel(int* pConnection, OpcUa_UInt32 uId, OpcUa_UInt32 uLifetime)
    {
        // Already in the table when it is opened, still under id 0. Open then gives it the id by
        // which lookups find it.
        OpcUa_SecureChannel* pChannel = addNewChannel(pConnection);
        OpcUa_SecurityKeyset* pClient = nullptr;
        OpcUa_SecurityKeyset* pServer = nullptr;
        // Handed to the channel by Open together with the key sets, so the helper releases none of
        // them.
        OpcUa_CryptoProvider* pProvider = newProvider(OpcUa_SecurityPolicy_None);
        Bytes nonce(32, 0);
        EXPECT_EQ(OpcUa_SecureChannel_DeriveKeys(1, pProvider, byteStringOver(nonce), byteStringOver(nonce), &pClient,
                                                 &pServer),
                  OpcUa_Good);
        EXPECT_EQ(pChannel->Open(pChannel, pConnection, uId, 1, OpcUa_DateTime_UtcNow(), uLifetime, 1, nullptr, nullptr,
                                 pClient, pServer, pProvider),
                  OpcUa_Good);
        return pChannel;
    }

    // Calls the timer callback directly, one call for one tick of 10000 ms. A lifetime of 600000
    // ms therefore lasts 60 calls, without any waiting.
    void tick(int count = 1)
    {
        for (int i = 0; i < count; i++)
            ASSERT_EQ(OpcUa_SecureListener_ChannelManager_TimerCallback(table, nullptr, 10000), OpcUa_Good);
    }

    // Counts the entries of the list itself, so channels without an id or already closed are
    // included.
    OpcUa_UInt32 channelCount()
    {
        OpcUa_UInt32 uCount = 0;
        OpcUa_List_GetNumberOfElements(table->SecureChannels, &uCount);
        return uCount;
    }

    // A successful lookup takes a reference, which has to go back at once. If it stayed, later
    // ticks would see the channel as in use and would close it instead of removing it.
    bool contains(OpcUa_UInt32 uId)
    {
        OpcUa_SecureChannel* pChannel = nullptr;
        if (OpcUa_IsBad(OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(table, uId, &pChannel)))
            return false;
        EXPECT_EQ(OpcUa_SecureListener_ChannelManager_ReleaseChannel(table, &pChannel), OpcUa_Good);
        return true;
    }

    // The table keeps a pointer to this and reports into it, so it must live until the table is
    // deleted in TearDown.
    RemovedChannels removed;
    OpcUa_SecureListener_ChannelManager* table = nullptr;
};

TEST_F(ChannelTableTest, LookupsCountReferencesAndReleasesGiveThemBack)
{
    int first = 0;
    int second = 0;
    OpcUa_SecureChannel* pFirst = addOpenChannel(&first, 11, 600000);
    OpcUa_SecureChannel* pSecond = addNewChannel(&second);
    // AddChannel stores the release function and the table in the channel. A holder can then give
    // its reference back through the channel alone, as is done below.
    EXPECT_EQ(pFirst->Release, OpcUa_SecureListener_ChannelManager_ReleaseChannel);
    EXPECT_EQ(pFirst->ReleaseOwner, table);

    OpcUa_SecureChannel* pFound = nullptr;
    ASSERT_EQ(OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(table, 11, &pFound), OpcUa_Good);
    EXPECT_EQ(pFound, pFirst);
    OpcUa_SecureChannel* pAgain = nullptr;
    ASSERT_EQ(OpcUa_SecureListener_ChannelManager_GetChannelByTransportConnection(table, &first, &pAgain), OpcUa_Good);
    EXPECT_EQ(pAgain, pFirst);
    // One reference from the lookup by id and one from the lookup by connection. Adding the
    // channel counted none.
    EXPECT_EQ(pFirst->ReferenceCount, 2u);
    // Overwrites pFound without a release. The reference to the first channel stays counted and is
    // given back further down through pFirst.
    ASSERT_EQ(OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(table, 0, &pFound), OpcUa_Good);
    EXPECT_EQ(pFound, pSecond) << "id 0 finds the newest channel not opened yet";
    EXPECT_EQ(pFound->Release(pFound->ReleaseOwner, &pFound), OpcUa_Good);
    EXPECT_EQ(pFound, nullptr);

    EXPECT_EQ(OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(table, 12, &pFound),
              OpcUa_BadSecureChannelIdInvalid);
    EXPECT_EQ(pFound, nullptr);
    // A channel without connection is never found by connection, not even
    // by a null one.
    pSecond->TransportConnection = nullptr;
    EXPECT_EQ(OpcUa_SecureListener_ChannelManager_GetChannelByTransportConnection(table, nullptr, &pFound),
              OpcUa_BadSecureChannelIdInvalid);
    EXPECT_EQ(OpcUa_SecureListener_ChannelManager_GetChannelByTransportConnection(table, &second, &pFound),
              OpcUa_BadSecureChannelIdInvalid);

    // ReleaseChannel sets the pointer it is given to null, so it is loaded again before each call.
    // The count goes from 2 to 1 to 0; the third release is refused and leaves it at 0 instead of
    // wrapping to 0xFFFFFFFF.
    pFound = pFirst;
    EXPECT_EQ(OpcUa_SecureListener_ChannelManager_ReleaseChannel(table, &pFound), OpcUa_Good);
    pFound = pFirst;
    EXPECT_EQ(OpcUa_SecureListener_ChannelManager_ReleaseChannel(table, &pFound), OpcUa_Good);
    pFound = pFirst;
    EXPECT_EQ(OpcUa_SecureListener_ChannelManager_ReleaseChannel(table, &pFound), OpcUa_BadInvalidState);
    EXPECT_EQ(pFirst->ReferenceCount, 0u);
    pFound = nullptr;
    EXPECT_EQ(OpcUa_SecureListener_ChannelManager_ReleaseChannel(table, &pFound), OpcUa_BadInvalidArgument);

    // The largest count there is. One more reference would wrap it to 0 and make a channel in use
    // look free for removal, so the lookup has to fail.
    pFirst->ReferenceCount = 0xFFFFFFFFu;
    EXPECT_EQ(OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(table, 11, &pFound),
              OpcUa_BadInternalError);
    EXPECT_EQ(pFound, nullptr);
    // No such references exist, so the count is put back before TearDown deletes the table.
    pFirst->ReferenceCount = 0;
}

TEST_F(ChannelTableTest, AnEmptyTableTicksWithoutChange)
{
    tick(3);
    EXPECT_EQ(channelCount(), 0u);
    EXPECT_EQ(removed.count, 0);
}

// The channel has one grace tick. The first tick uses it up and the second finds none left,
// removes the channel and reports it through the callback.
TEST_F(ChannelTableTest, AChannelNeverOpenedGoesAtTheSecondTick)
{
    int connection = 0;
    addNewChannel(&connection);
    tick();
    EXPECT_EQ(channelCount(), 1u);
    EXPECT_EQ(removed.count, 0);
    tick();
    EXPECT_EQ(channelCount(), 0u);
    EXPECT_EQ(removed.count, 1);
}

TEST_F(ChannelTableTest, AClosedChannelGoesSilentlyOnceUnreferenced)
{
    int connection = 0;
    OpcUa_SecureChannel* pChannel = addOpenChannel(&connection, 21, 600000);
    OpcUa_SecureChannel* pHeld = nullptr;
    // The reference held here is what keeps the closed channel in the table during the ticks
    // below.
    ASSERT_EQ(OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(table, 21, &pHeld), OpcUa_Good);
    pChannel->Close(pChannel);
    // A closed channel counts as inactive while referenced: its grace ticks
    // run down but it stays.
    tick(5);
    EXPECT_EQ(channelCount(), 1u);
    EXPECT_EQ(OpcUa_SecureListener_ChannelManager_ReleaseChannel(table, &pHeld), OpcUa_Good);
    // A lifetime of 600000 ms gives 15 grace ticks and just five have passed. The channel goes now
    // because it is closed and unreferenced, not because its time ran out.
    tick();
    EXPECT_EQ(channelCount(), 0u);
    EXPECT_EQ(removed.count, 0) << "no callback for a closed channel";
}

TEST_F(ChannelTableTest, AnOpenChannelLastsItsLifetimeAndAQuarterOfIt)
{
    int connection = 0;
    addOpenChannel(&connection, 31, 600000);
    // 60 lifetime ticks, 15 grace ticks, then it goes.
    tick(75);
    // Still present after 60 + 15 ticks. The check gives its reference back, so the next tick
    // finds the channel unused and may remove it.
    EXPECT_TRUE(contains(31));
    tick();
    EXPECT_FALSE(contains(31));
    // Stops the test when nothing was reported, since ids[0] would then read from an empty vector.
    ASSERT_EQ(removed.count, 1);
    EXPECT_EQ(removed.ids[0], 31u);
}

TEST_F(ChannelTableTest, ARenewalStartsTheLifetimeAgain)
{
    int connection = 0;
    OpcUa_SecureChannel* pChannel = addOpenChannel(&connection, 32, 600000);
    // Ten ticks into the grace period: without a renewal the channel would go at the 76th tick,
    // six from here.
    tick(70);
    OpcUa_SecurityKeyset* pClient = nullptr;
    OpcUa_SecurityKeyset* pServer = nullptr;
    OpcUa_CryptoProvider* pProvider = newProvider(OpcUa_SecurityPolicy_None);
    Bytes nonce(32, 0);
    ASSERT_EQ(OpcUa_SecureChannel_DeriveKeys(1, pProvider, byteStringOver(nonce), byteStringOver(nonce), &pClient,
                                             &pServer),
              OpcUa_Good);
    // Same channel id with token 2. The tick counts start again, so the channel lasts another 75
    // ticks, 145 in total, and goes at the next one.
    ASSERT_EQ(pChannel->Renew(pChannel, &connection, 32, 2, OpcUa_DateTime_UtcNow(), 600000, 1, nullptr, nullptr,
                              pClient, pServer, pProvider),
              OpcUa_Good);
    tick(75);
    EXPECT_TRUE(contains(32));
    tick();
    EXPECT_FALSE(contains(32));
}

TEST_F(ChannelTableTest, AnExpiredChannelInUseIsClosedAndGoesSilentlyLater)
{
    int connection = 0;
    OpcUa_SecureChannel* pChannel = addOpenChannel(&connection, 41, 600000);
    OpcUa_SecureChannel* pHeld = nullptr;
    ASSERT_EQ(OpcUa_SecureListener_ChannelManager_GetChannelByTransportConnection(table, &connection, &pHeld),
              OpcUa_Good);
    // The 76th tick would remove an unused channel. This one is referenced, so it is closed and
    // stays in the table, which keeps pHeld valid until it is released.
    tick(76);
    EXPECT_FALSE(OpcUa_SecureChannel_IsOpen(pChannel));
    EXPECT_EQ(channelCount(), 1u);
    EXPECT_EQ(OpcUa_SecureListener_ChannelManager_ReleaseChannel(table, &pHeld), OpcUa_Good);
    tick();
    EXPECT_EQ(channelCount(), 0u);
    // The expiry only closed the channel, and a closed one is removed without a callback, so
    // nothing is reported at either point.
    EXPECT_EQ(removed.count, 0);
}

TEST_F(ChannelTableTest, DeletingTheTableDeletesEveryChannel)
{
    int first = 0;
    int second = 0;
    addOpenChannel(&first, 51, 600000);
    OpcUa_SecureChannel* pHeld = nullptr;
    // Not released on purpose: deleting the table must free the channel even though a reference is
    // still counted.
    ASSERT_EQ(OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(table, 51, &pHeld), OpcUa_Good);
    addNewChannel(&second);
    // TearDown deletes the table; the sanitizers see whether the channels
    // went with it.
    EXPECT_EQ(channelCount(), 2u);
}

// Channels whose connection went are kept up to a bound: past it the one
// that went first gives way (one that is not open before any), one in use
// or still bound never does.
TEST_F(ChannelTableTest, ChannelsWithoutConnectionAreKeptUpToTheBound)
{
    // The rows are built from the table's own constant, so they keep testing the edge when the
    // bound changes.
    constexpr OpcUa_UInt32 kBound = OpcUa_SecureListener_ChannelManager_MaxUnbound;
    struct Case
    {
        const char* name;
        OpcUa_UInt32 bound;         // open channels with a connection: ids 1000 on
        OpcUa_UInt32 unbound;       // open channels without: ids 2000 on, the last made went first
        OpcUa_UInt32 closed;        // closed ones without, which went last: ids 3000 on
        OpcUa_UInt32 neverOpened;   // without, went last of all: id 0
        bool holdFirstGone;         // a reference to the unbound one that went first
        std::vector<OpcUa_UInt32> reported; // removed through the callback, in order
        OpcUa_UInt32 closedLeft;
    };
    // Channels that are not open give way first, even though they lost their connection last; a
    // closed one goes without a callback, one never opened is reported with id 0. Among open ones
    // the highest id went first: with kBound + 3 of them, the last three made are removed,
    // starting with 2000 + kBound + 2. If the first in line is held, the next one, 2000 + kBound -
    // 1, goes instead.
    const Case cases[] = {
        {"one past the bound", 3, kBound + 1, 0, 0, false, {2000 + kBound}, 0},
        {"three past it", 0, kBound + 3, 0, 0, false, {2000 + kBound + 2, 2000 + kBound + 1, 2000 + kBound}, 0},
        {"a closed one first, silently", 0, kBound, 1, 0, false, {}, 0},
        {"one never opened first", 0, kBound, 0, 1, false, {0}, 0},
        {"one in use is passed over", 0, kBound + 1, 0, 0, true, {2000 + kBound - 1}, 0},
        {"at the bound, whatever is bound", 2 * kBound, kBound, 0, 0, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sized once for the whole row. The channels keep pointers to the elements as their
        // connections, and growing the vector could move them.
        std::vector<int> connections(c.bound + c.unbound + c.closed + c.neverOpened);
        OpcUa_UInt32 next = 0;
        for (OpcUa_UInt32 i = 0; i < c.bound; i++, next++)
            addOpenChannel(&connections[next], 1000 + i, 600000);
        for (OpcUa_UInt32 i = 0; i < c.unbound; i++, next++) {
            OpcUa_SecureChannel* pChannel = addOpenChannel(&connections[next], 2000 + i, 600000);
            pChannel->TransportConnection = nullptr;
            // A lower number means the connection went earlier. With three channels the orders are
            // 3, 2, 1, so the last one made goes first, and a choice by list position or lowest id
            // would fail the test.
            pChannel->UnboundOrder = c.unbound - i;
        }
        for (OpcUa_UInt32 i = 0; i < c.closed; i++, next++) {
            OpcUa_SecureChannel* pChannel = addOpenChannel(&connections[next], 3000 + i, 600000);
            pChannel->Close(pChannel);
            pChannel->TransportConnection = nullptr;
            // Later than any of the open channels, so this one can go first just because it is
            // closed, not because of its age.
            pChannel->UnboundOrder = c.unbound + 1 + i;
        }
        for (OpcUa_UInt32 i = 0; i < c.neverOpened; i++, next++) {
            OpcUa_SecureChannel* pChannel = addNewChannel(&connections[next]);
            pChannel->TransportConnection = nullptr;
            // The highest order of the row. That it still goes first shows that not being open
            // counts before the order.
            pChannel->UnboundOrder = c.unbound + c.closed + 1 + i;
        }
        OpcUa_SecureChannel* pHeld = nullptr;
        // Holds the channel with order 1, the one that would otherwise be removed first.
        if (c.holdFirstGone)
            ASSERT_EQ(OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(table, 2000 + c.unbound - 1,
                                                                                     &pHeld),
                      OpcUa_Good);

        OpcUa_SecureListener_ChannelManager_LimitUnbound(table);

        // Compares the order as well as the ids, so removing the right channels in the wrong
        // sequence fails too.
        EXPECT_EQ(removed.ids, c.reported);
        for (OpcUa_UInt32 i = 0; i < c.bound; i++)
            EXPECT_TRUE(contains(1000 + i)) << i;
        OpcUa_UInt32 unboundLeft = 0;
        // Counts by lookup, and contains gives each reference back, so the count leaves the
        // channels as they were.
        for (OpcUa_UInt32 i = 0; i < c.unbound; i++)
            unboundLeft += contains(2000 + i) ? 1 : 0;
        // Picks the open channels out of the reported ids. The one never opened is reported as 0
        // and must not be subtracted from them.
        const auto openReported = std::count_if(c.reported.begin(), c.reported.end(),
                                                [](OpcUa_UInt32 id) { return id >= 2000 && id < 3000; });
        EXPECT_EQ(unboundLeft, c.unbound - OpcUa_UInt32(openReported));
        OpcUa_UInt32 closedLeft = 0;
        for (OpcUa_UInt32 i = 0; i < c.closed; i++)
            closedLeft += contains(3000 + i) ? 1 : 0;
        EXPECT_EQ(closedLeft, c.closedLeft);
        // Given back before the table goes, as the release needs both the table and the channel.
        if (pHeld != nullptr)
            EXPECT_EQ(OpcUa_SecureListener_ChannelManager_ReleaseChannel(table, &pHeld), OpcUa_Good);

        // Each row starts with an empty table and an empty record. The old table is deleted while
        // the connections its channels point to still exist, and the new one is there for the next
        // row or for TearDown.
        OpcUa_SecureListener_ChannelManager_Delete(&table);
        removed.ids.clear();
        removed.count = 0;
        ASSERT_EQ(OpcUa_SecureListener_ChannelManager_CreateWithInterval(0x7FFFFFFFu, recordRemoved, &removed, &table),
                  OpcUa_Good);
    }
}

// The real timer: a channel never opened is gone within two intervals.
TEST_F(SecConvTest, TheTimerRemovesChannelsOnItsOwn)
{
    RemovedChannels removed;
    OpcUa_SecureListener_ChannelManager* pTable = nullptr;
    // A short interval of 20 ms, so the second tick, which removes the channel, comes after about
    // 40 ms.
    ASSERT_EQ(OpcUa_SecureListener_ChannelManager_CreateWithInterval(20, recordRemoved, &removed, &pTable), OpcUa_Good);
    OpcUa_SecureChannel* pChannel = nullptr;
    ASSERT_EQ(OpcUa_TcpSecureChannel_Create(&pChannel), OpcUa_Good);
    pChannel->GraceTicks = 1;
    ASSERT_EQ(OpcUa_SecureListener_ChannelManager_AddChannel(pTable, pChannel), OpcUa_Good);
    // The removal happens on the timer's side, so the test polls the atomic count instead of
    // ticking by itself.
    EXPECT_TRUE(kelvo::waitUntil([&] { return removed.count != 0; }));
    EXPECT_EQ(removed.count, 1);
    // Deleted before the function ends, because the table reports into the local record.
    OpcUa_SecureListener_ChannelManager_Delete(&pTable);
}

TEST_F(SecConvTest, ChannelTableRefusesMissingArguments)
{
    OpcUa_SecureListener_ChannelManager* pTable = nullptr;
    EXPECT_EQ(OpcUa_SecureListener_ChannelManager_Create(nullptr, nullptr, nullptr), OpcUa_BadInvalidArgument);
    // The callback and its data may be null. The pointer that receives the table may not, as the
    // call before shows.
    ASSERT_EQ(OpcUa_SecureListener_ChannelManager_Create(nullptr, nullptr, &pTable), OpcUa_Good);
    OpcUa_SecureChannel* pChannel = nullptr;
    EXPECT_EQ(OpcUa_SecureListener_ChannelManager_AddChannel(pTable, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_SecureListener_ChannelManager_AddChannel(nullptr, pChannel), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_SecureListener_ChannelManager_GetChannelBySecureChannelID(pTable, 1, nullptr),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_SecureListener_ChannelManager_ReleaseChannel(nullptr, &pChannel), OpcUa_BadInvalidArgument);
    OpcUa_SecureListener_ChannelManager_Delete(&pTable);
    // The first Delete set the pointer to null, so this one finds no table and has nothing to
    // free.
    OpcUa_SecureListener_ChannelManager_Delete(&pTable);
}

} // namespace
