// The listener's connection table: slots, handles with versions, lookups and
// the release of what a record holds.
#include "opcua_memorystream.h"
#include "opcua_tcplistener_connectionmanager.h"
#include "tcp_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Literals further down assume this limit is 50: the refusal trace spells the number out, and
// index 0x32 serves as the first one out of bounds. A changed limit has to be carried into those
// tests.
constexpr OpcUa_UInt32 kSlots = OPCUA_TCPLISTENER_MAX_CONNECTIONS;

// Each test gets its own fixture object and so a fresh table, which is why tests can expect exact
// handles such as 0x00010000 for their first connection.
class ConnectionTable : public TcpTest
{
protected:
    void SetUp() override
    {
        TcpTest::SetUp();
        ASSERT_EQ(OpcUa_TcpListener_ConnectionManager_Create(&m_table), OpcUa_Good);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped at its ASSERT, so the table may never have been
        // created.
        if (m_table != nullptr) {
            // Several tests end with connections still in use. They are given back first, with no
            // callback, and only then does the table itself go.
            OpcUa_TcpListener_ConnectionManager_RemoveConnections(m_table, nullptr);
            OpcUa_TcpListener_ConnectionManager_Delete(&m_table);
        }
        TcpTest::TearDown();
    }

    // Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
    // returns one. On failure the test goes on and receives whatever pointer the call left, which
    // starts out null.
    OpcUa_TcpListener_Connection* create()
    {
        OpcUa_TcpListener_Connection* connection = nullptr;
        EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_CreateConnection(m_table, &connection), OpcUa_Good);
        return connection;
    }

    // Takes the pointer by value, so DeleteConnection is given the address of this local copy. The
    // test's own pointer still names the slot afterwards and can be compared or read.
    void remove(OpcUa_TcpListener_Connection* connection)
    {
        EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_DeleteConnection(m_table, &connection), OpcUa_Good);
    }

    OpcUa_StatusCode lookup(OpcUa_UInt32 handle, OpcUa_TcpListener_Connection** found = nullptr)
    {
        // The invalid start value makes the null check below meaningful: it passes only if a
        // failed lookup really wrote null to the output, not if it left the argument untouched.
        OpcUa_TcpListener_Connection* connection = reinterpret_cast<OpcUa_TcpListener_Connection*>(1);
        const OpcUa_StatusCode status =
            OpcUa_TcpListener_ConnectionManager_GetConnectionByHandle(m_table, handle, &connection);
        if (OpcUa_IsBad(status))
            EXPECT_EQ(connection, nullptr);
        if (found)
            *found = connection;
        return status;
    }

    OpcUa_UInt32 count()
    {
        OpcUa_UInt32 value = 0;
        EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_GetConnectionCount(m_table, &value), OpcUa_Good);
        return value;
    }

    OpcUa_TcpListener_ConnectionManager* m_table = nullptr;
};

TEST_F(ConnectionTable, SlotsAreHandedOutLowestFirstWithVersionOne)
{
    OpcUa_TcpListener_Connection* first = create();
    OpcUa_TcpListener_Connection* second = create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A handle carries the version in its upper 16 bits and the slot index in its lower 16, so
    // 0x00010001 is version 1 of slot 1.
    EXPECT_EQ(first->uConnectionId, 0x00010000u);
    EXPECT_EQ(second->uConnectionId, 0x00010001u);
    EXPECT_TRUE(first->bUsed);
    EXPECT_FALSE(first->bConnected);
    EXPECT_EQ(first->Socket, nullptr);
    EXPECT_NE(first->Mutex, nullptr);
    EXPECT_EQ(count(), 2u);

    // A freed slot is the next one handed out, one version on.
    remove(first);
    EXPECT_EQ(count(), 1u);
    OpcUa_TcpListener_Connection* again = create();
    // The same address comes back because records are reused in place; only the version in the
    // handle tells the two connections apart.
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->uConnectionId, 0x00020000u);
    EXPECT_TRUE(traced("OpcUa_TcpListener_Connection_Initialize: created"));
    EXPECT_TRUE(traced("->0(v2)!"));
}

TEST_F(ConnectionTable, TheFiftyFirstConnectionIsRefused)
{
    for (OpcUa_UInt32 i = 0; i < kSlots; ++i)
        ASSERT_NE(create(), nullptr) << "slot " << i;
    EXPECT_EQ(count(), kSlots);

    // Starts as non-null so that the check for null proves the refused call cleared it.
    OpcUa_TcpListener_Connection* refused = reinterpret_cast<OpcUa_TcpListener_Connection*>(1);
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_CreateConnection(m_table, &refused), OpcUa_BadNotFound);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(count(), kSlots);
    EXPECT_TRUE(traced("OpcUa_TcpListener_ConnectionManager_CreateConnection: Maximum number of connections (50) reached!\n"));
}

TEST_F(ConnectionTable, HandleLookupRefusesStaleAndForeignHandles)
{
    OpcUa_TcpListener_Connection* connection = create();
    const OpcUa_UInt32 handle = connection->uConnectionId;
    OpcUa_TcpListener_Connection* found = nullptr;
    ASSERT_EQ(lookup(handle, &found), OpcUa_Good);
    EXPECT_EQ(found, connection);

    // The low half picks the slot and the high half must equal the slot's current version.
    // 0x00010032 asks for index 50, one past the last slot, 49. 0x00010005 is in range, but slot 5
    // was never handed out. The last two reach slot 0, which is in use at version 1, with versions
    // 0 and 7.
    const struct
    {
        OpcUa_UInt32 handle;
        const char* trace;
    } refused[] = {
        {0x00010032u, "Connection ID 50 out of bounds!"},
        {0x0001FFFFu, "Connection ID 65535 out of bounds!"},
        {0x00010005u, "Connection with id 5 not usable!"},
        {0x00000000u, "Version 1 of connection ID 0 does not match argument 0!"},
        {0x00070000u, "Version 1 of connection ID 0 does not match argument 7!"},
    };
    for (const auto& entry : refused) {
        SCOPED_TRACE(entry.trace);
        EXPECT_EQ(lookup(entry.handle), OpcUa_BadNotFound);
        EXPECT_TRUE(traced(entry.trace));
    }

    // Kept after its connection ended, the handle finds nothing: first a free
    // slot, then a slot of a newer connection.
    remove(connection);
    // The handle's version was right for the last use of this slot, yet the trace reports the slot
    // as not usable: being free is enough to refuse it.
    EXPECT_EQ(lookup(handle), OpcUa_BadNotFound);
    EXPECT_TRUE(traced("Connection with id 0 not usable!"));
    OpcUa_TcpListener_Connection* next = create();
    EXPECT_EQ(next->uConnectionId, 0x00020000u);
    EXPECT_EQ(lookup(handle), OpcUa_BadNotFound);
    EXPECT_TRUE(traced("Version 2 of connection ID 0 does not match argument 1!"));
    EXPECT_EQ(lookup(next->uConnectionId), OpcUa_Good);
}

// Since version 0 is skipped on wrapping, a handle of all zero bits never matches a connection.
TEST_F(ConnectionTable, VersionWrapsToOneNeverZero)
{
    OpcUa_TcpListener_Connection* connection = create();
    OpcUa_Trace_SetTraceLevel(0); // 130,000 lines would say nothing
    // The first create gave version 1, so each round's use equals the version it produces, and the
    // last one leaves 0xFFFF. The counter must be wider than 16 bits, or it could never exceed the
    // bound and end the loop.
    for (OpcUa_UInt32 use = 2; use <= 0xFFFFu; ++use) {
        remove(connection);
        connection = create();
    }
    EXPECT_EQ(connection->uConnectionId, 0xFFFF0000u);
    remove(connection);
    connection = create();
    EXPECT_EQ(connection->uConnectionId, 0x00010000u);
    // Versions repeat after 65535 uses of a slot, so the value of the very first handle is valid
    // again here.
    EXPECT_EQ(lookup(0x00010000u), OpcUa_Good);
}

TEST_F(ConnectionTable, SocketLookupFindsOnlyConnectionsInUse)
{
    OpcUa_TcpListener_Connection* connection = create();
    // A made-up value that only serves to be compared; no real socket stands behind it.
    OpcUa_Socket socket = reinterpret_cast<OpcUa_Socket>(0x1234);
    connection->Socket = socket;
    OpcUa_TcpListener_Connection* found = nullptr;
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_GetConnectionBySocket(m_table, socket, &found), OpcUa_Good);
    EXPECT_EQ(found, connection);
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_GetConnectionBySocket(m_table, reinterpret_cast<OpcUa_Socket>(0x99),
                                                                       &found),
              OpcUa_BadNotFound);
    EXPECT_EQ(found, nullptr);
    // A free slot whose socket field is null must not answer a null socket.
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_GetConnectionBySocket(m_table, nullptr, &found), OpcUa_BadNotFound);
    // Taken out again before the removal, because deleting a record that still holds a socket is
    // traced as a handle leak.
    connection->Socket = nullptr;
    remove(connection);
}

TEST_F(ConnectionTable, DeletingARecordWithASocketTracesTheLeakAndFreesIt)
{
    OpcUa_TcpListener_Connection* connection = create();
    connection->Socket = reinterpret_cast<OpcUa_Socket>(0x1234);
    // A separate copy is passed in, so the comparison below can tell whether the call changed it.
    OpcUa_TcpListener_Connection* pointer = connection;
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_DeleteConnection(m_table, &pointer), OpcUa_Good);
    EXPECT_EQ(pointer, connection) << "the caller's pointer is left as it is";
    EXPECT_TRUE(traced("OpcUa_TcpListener_Connection_Delete: HANDLE LEAK!\n"));
    // Reading the record after its deletion works because it is a slot of the table, which lives
    // until TearDown.
    EXPECT_FALSE(connection->bUsed);
    EXPECT_EQ(connection->Socket, nullptr);
    EXPECT_EQ(count(), 0u);
    // Given back twice, a slot is counted once.
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_DeleteConnection(m_table, &pointer), OpcUa_Good);
    EXPECT_EQ(count(), 0u);
}

// A record's pending chunk stream and its queued buffers go with it (the
// sanitizer build reports what would stay behind).
TEST_F(ConnectionTable, RemoveConnectionsCallsBackInSlotOrderAndReleasesEverything)
{
    std::vector<OpcUa_TcpListener_Connection*> connections;
    for (int i = 0; i < 5; ++i)
        connections.push_back(create());
    // Leaves gaps at slots 1 and 3, so the walk over the table has to skip free slots between used
    // ones.
    remove(connections[1]);
    remove(connections[3]);
    for (int i : {0, 2, 4}) {
        // The test never frees these bytes itself; they have to go together with the stream that
        // is attached to the record.
        OpcUa_Byte* bytes = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(4));
        ASSERT_EQ(OpcUa_MemoryStream_CreateReadable(bytes, 4, OpcUa_True, &connections[i]->pInputStream), OpcUa_Good);
        connections[i]->pSendQueue = queuedBytes("first");
        // A second entry makes the release follow pNext. The null check on pSendQueue below sees
        // only the head, so a forgotten second buffer would show up only in the sanitizer build.
        connections[i]->pSendQueue->pNext = queuedBytes("second");
        ASSERT_EQ(OpcUa_String_AttachCopy(&connections[i]->sURL, "opc.tcp://somewhere"), OpcUa_Good);
    }
    OpcUa_Listener listener{};
    m_table->pListener = &listener;

    // The callback is a plain function pointer, so the lambda may not capture anything; static
    // variables are reachable without a capture. They outlive the test body, hence the reset
    // before use.
    static std::vector<OpcUa_UInt32> seen;
    static OpcUa_Listener* seenListener;
    seen.clear();
    seenListener = nullptr;
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_RemoveConnections(
                  m_table,
                  [](OpcUa_Listener* listener, OpcUa_TcpListener_Connection* connection) {
                      seenListener = listener;
                      // The handle is still intact when the callback runs, so a listener can
                      // identify the connection that is about to go.
                      seen.push_back(connection->uConnectionId);
                  }),
              OpcUa_Good);
    EXPECT_EQ(seen, (std::vector<OpcUa_UInt32>{0x00010000u, 0x00010002u, 0x00010004u}));
    EXPECT_EQ(seenListener, &listener);
    EXPECT_EQ(count(), 0u);
    // Covers slots 1 and 3 too, which were given back earlier and must still be clear.
    for (OpcUa_TcpListener_Connection* connection : connections) {
        EXPECT_FALSE(connection->bUsed);
        EXPECT_EQ(connection->pInputStream, nullptr);
        EXPECT_EQ(connection->pSendQueue, nullptr);
    }
    EXPECT_TRUE(traced("OpcUa_TcpListener_Connection_Clear: clearing"));
}

TEST_F(ConnectionTable, MissingArgumentsAreRefused)
{
    OpcUa_TcpListener_Connection* connection = nullptr;
    OpcUa_UInt32 value = 0;
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_Create(nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_Initialize(nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_CreateConnection(nullptr, &connection), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_CreateConnection(m_table, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_GetConnectionByHandle(m_table, 0, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_GetConnectionBySocket(nullptr, nullptr, &connection),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_GetConnectionCount(m_table, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_RemoveConnections(nullptr, nullptr), OpcUa_BadInvalidArgument);
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_GetConnectionCount(nullptr, &value), OpcUa_BadInvalidArgument);
    // Nothing to delete is no failure; a record from elsewhere is refused.
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_DeleteConnection(m_table, nullptr), OpcUa_Good);
    // Here the argument itself is valid but points to a null connection, unlike the call before
    // it.
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_DeleteConnection(m_table, &connection), OpcUa_Good);
    OpcUa_TcpListener_Connection foreign{};
    connection = &foreign;
    EXPECT_EQ(OpcUa_TcpListener_ConnectionManager_DeleteConnection(m_table, &connection), OpcUa_BadInvalidArgument);
    // Returns nothing to check; the test only needs the call to come back.
    OpcUa_TcpListener_ConnectionManager_Delete(nullptr);
}

// Threads creating, finding and deleting connections at once never share a
// slot and leave the count right.
TEST_F(ConnectionTable, ConcurrentUseKeepsSlotsApart)
{
    // Each thread holds at most one connection at a time, so no more than four slots are in use
    // and a refused creation counts as a failure.
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                OpcUa_TcpListener_Connection* connection = nullptr;
                if (OpcUa_TcpListener_ConnectionManager_CreateConnection(m_table, &connection) != OpcUa_Good) {
                    ++failures;
                    continue;
                }
                OpcUa_Mutex_Lock(connection->Mutex);
                // Gives every round of every thread its own value, from 1 (thread 0, round 0) to
                // 1200 (thread 3, round 299). The added 1 keeps the first one from being null. The
                // field is written under the record's mutex, which is released again before the
                // lookup.
                connection->Socket = reinterpret_cast<OpcUa_Socket>(static_cast<uintptr_t>(t * kRounds + round + 1));
                OpcUa_Mutex_Unlock(connection->Mutex);
                OpcUa_TcpListener_Connection* found = nullptr;
                // Finding another record under this handle would mean that two threads had been
                // given the same slot or that the handle had changed.
                if (OpcUa_TcpListener_ConnectionManager_GetConnectionByHandle(m_table, connection->uConnectionId,
                                                                              &found) != OpcUa_Good
                    || found != connection)
                    ++failures;
                OpcUa_Mutex_Lock(connection->Mutex);
                // Cleared so that the deletion does not report a leaked socket.
                connection->Socket = nullptr;
                OpcUa_Mutex_Unlock(connection->Mutex);
                OpcUa_TcpListener_ConnectionManager_DeleteConnection(m_table, &connection);
            }
        });
    // All threads must have ended before the totals are read, otherwise connections still open
    // would be counted.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(count(), 0u);
}

} // namespace
