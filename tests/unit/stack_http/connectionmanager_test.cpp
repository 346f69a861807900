// The HTTP listener's connection table on its own: holds, dropping, the
// delete callback and the idle watchdog. Records carry no socket here.
#include "opcua_httplistener_connectionmanager.h"
#include "stack_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class HttpConnectionManagerTest : public StackTest
{
protected:
    void SetUp() override
    {
        StackTest::SetUp();
        ASSERT_EQ(OpcUa_HttpsListener_ConnectionManager_Create(deleted, this, &m_manager), OpcUa_Good);
    }
    void TearDown() override
    {
        OpcUa_HttpsListener_ConnectionManager_Delete(&m_manager);
        EXPECT_EQ(m_manager, nullptr);
        StackTest::TearDown();
    }

    static OpcUa_Void deleted(OpcUa_Void* data, OpcUa_HttpsListener_Connection* connection)
    {
        auto* self = static_cast<HttpConnectionManagerTest*>(data);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_deleted.push_back(connection);
    }

    // A listed connection with a stand-in socket handle, never used as one.
    OpcUa_HttpsListener_Connection* add(OpcUa_Socket socket)
    {
        OpcUa_HttpsListener_Connection* connection = nullptr;
        EXPECT_EQ(OpcUa_HttpsListener_Connection_Create(&connection), OpcUa_Good);
        connection->LastActivity = OpcUa_GetTickCount();
        EXPECT_EQ(OpcUa_HttpsListener_ConnectionManager_AddConnection(m_manager, connection), OpcUa_Good);
        // Dropping closes a socket: the stand-in goes before that.
        m_sockets.push_back(socket);
        connection->Socket = socket;
        return connection;
    }

    // Drops the connection without touching its stand-in socket.
    OpcUa_StatusCode drop(OpcUa_HttpsListener_Connection* connection)
    {
        connection->Socket = nullptr;
        return OpcUa_HttpsListener_ConnectionManager_DropConnection(m_manager, connection, nullptr);
    }

    bool wasDeleted(const OpcUa_HttpsListener_Connection* connection)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::find(m_deleted.begin(), m_deleted.end(), connection) != m_deleted.end();
    }

    OpcUa_UInt32 count()
    {
        OpcUa_UInt32 value = 0;
        EXPECT_EQ(OpcUa_HttpsListener_ConnectionManager_GetConnectionCount(m_manager, &value), OpcUa_Good);
        return value;
    }

    static OpcUa_Socket socket(int n) { return reinterpret_cast<OpcUa_Socket>(std::uintptr_t(0x1000 + n)); }

    OpcUa_HttpsListener_ConnectionManager* m_manager = nullptr;
    std::mutex m_mutex;
    std::vector<OpcUa_HttpsListener_Connection*> m_deleted;
    std::vector<OpcUa_Socket> m_sockets;
};

TEST_F(HttpConnectionManagerTest, LookupsBySocketHoldTheConnection)
{
    OpcUa_HttpsListener_Connection* first = add(socket(1));
    add(socket(2));
    OpcUa_HttpsListener_Connection* found = nullptr;
    ASSERT_EQ(OpcUa_HttpsListener_ConnectionManager_GetConnectionBySocket(m_manager, socket(1), &found), OpcUa_Good);
    EXPECT_EQ(found, first);
    EXPECT_EQ(first->HoldCount, 2);
    EXPECT_EQ(OpcUa_HttpsListener_ConnectionManager_ReleaseConnection(m_manager, &found), OpcUa_GoodCallAgain);
    EXPECT_EQ(found, nullptr);

    EXPECT_EQ(OpcUa_HttpsListener_ConnectionManager_GetConnectionBySocket(m_manager, socket(3), &found),
              OpcUa_BadNotFound);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(count(), 2u);
}

TEST_F(HttpConnectionManagerTest, ADroppedConnectionLivesUntilItsLastHold)
{
    OpcUa_HttpsListener_Connection* connection = add(socket(1));
    OpcUa_HttpsListener_Connection* request = nullptr;
    ASSERT_EQ(OpcUa_HttpsListener_ConnectionManager_GetConnectionBySocket(m_manager, socket(1), &request), OpcUa_Good);

    ASSERT_EQ(drop(connection), OpcUa_Good);
    EXPECT_EQ(drop(connection), OpcUa_GoodNoData) << "the table's hold passes once";
    OpcUa_HttpsListener_Connection* found = nullptr;
    EXPECT_EQ(OpcUa_HttpsListener_ConnectionManager_GetConnectionBySocket(m_manager, nullptr, &found),
              OpcUa_BadInvalidArgument);
    EXPECT_EQ(count(), 0u);
    // A handle of it is still good for its holder.
    EXPECT_EQ(OpcUa_HttpsListener_ConnectionManager_HoldConnection(m_manager, connection), OpcUa_Good);
    OpcUa_HttpsListener_Connection* extra = connection;
    EXPECT_EQ(OpcUa_HttpsListener_ConnectionManager_ReleaseConnection(m_manager, &extra), OpcUa_GoodCallAgain);

    OpcUa_HttpsListener_Connection* table = connection;
    EXPECT_EQ(OpcUa_HttpsListener_ConnectionManager_ReleaseConnection(m_manager, &table), OpcUa_GoodCallAgain);
    EXPECT_FALSE(wasDeleted(connection));
    EXPECT_EQ(OpcUa_HttpsListener_ConnectionManager_ReleaseConnection(m_manager, &request), OpcUa_Good);
    EXPECT_TRUE(wasDeleted(connection));
    EXPECT_EQ(OpcUa_HttpsListener_ConnectionManager_HoldConnection(m_manager, connection), OpcUa_BadNotFound);
}

TEST_F(HttpConnectionManagerTest, RemovingAllKeepsOnlyWhatIsStillHeld)
{
    OpcUa_HttpsListener_Connection* idle = add(nullptr);
    OpcUa_HttpsListener_Connection* busy = add(nullptr);
    ASSERT_EQ(OpcUa_HttpsListener_ConnectionManager_HoldConnection(m_manager, busy), OpcUa_Good);
    ASSERT_EQ(OpcUa_HttpsListener_ConnectionManager_RemoveConnections(m_manager), OpcUa_Good);
    EXPECT_TRUE(wasDeleted(idle));
    EXPECT_FALSE(wasDeleted(busy));
    EXPECT_EQ(count(), 0u);
    ASSERT_EQ(OpcUa_HttpsListener_ConnectionManager_ReleaseConnection(m_manager, &busy), OpcUa_Good);
    EXPECT_EQ(m_deleted.size(), 2u);
}

// The listener's close removes all while the socket thread drops and lets
// go of connections whose peers went: each record goes exactly once, and
// none is read after it went.
TEST_F(HttpConnectionManagerTest, RemovingAllWhileTheSocketThreadDropsLosesNothingTwice)
{
    constexpr int kConnections = 64;
    for (int round = 0; round < 50; ++round)
    {
        std::vector<OpcUa_HttpsListener_Connection*> connections;
        for (int i = 0; i < kConnections; ++i)
        {
            connections.push_back(add(nullptr));
        }
        std::atomic<bool> go{false};
        std::thread socketThread([&] {
            while (!go.load())
            {
                std::this_thread::yield();
            }
            // Backwards, so that both sides meet in the middle.
            for (auto it = connections.rbegin(); it != connections.rend(); ++it)
            {
                OpcUa_HttpsListener_Connection* connection = *it;
                if (OpcUa_HttpsListener_ConnectionManager_HoldConnection(m_manager, connection) != OpcUa_Good)
                {
                    continue;
                }
                OpcUa_HttpsListener_Connection* table = connection;
                if (OpcUa_HttpsListener_ConnectionManager_DropConnection(m_manager, connection, nullptr) == OpcUa_Good)
                {
                    OpcUa_HttpsListener_ConnectionManager_ReleaseConnection(m_manager, &table);
                }
                OpcUa_HttpsListener_ConnectionManager_ReleaseConnection(m_manager, &connection);
            }
        });
        go.store(true);
        ASSERT_EQ(OpcUa_HttpsListener_ConnectionManager_RemoveConnections(m_manager), OpcUa_Good);
        socketThread.join();
        EXPECT_EQ(count(), 0u);
        std::lock_guard<std::mutex> lock(m_mutex);
        ASSERT_EQ(m_deleted.size(), std::size_t(kConnections)) << "round " << round;
        m_deleted.clear();
    }
}

TEST_F(HttpConnectionManagerTest, TheWatchdogDropsIdleConnectionsButNotBusyOnes)
{
    // Idle for two seconds: a test thread held up for a while on a busy
    // machine still keeps the fresh one active in time.
    ASSERT_EQ(OpcUa_HttpsListener_ConnectionManager_SetIdleTimeout(m_manager, 2000, 50), OpcUa_Good);
    OpcUa_HttpsListener_Connection* idle = add(nullptr);
    OpcUa_HttpsListener_Connection* busy = add(nullptr);
    OpcUa_HttpsListener_Connection* fresh = add(nullptr);
    OpcUa_Mutex_Lock(busy->Mutex);
    busy->RequestsInProgress = 1;
    OpcUa_Mutex_Unlock(busy->Mutex);
    ASSERT_EQ(OpcUa_HttpsListener_ConnectionManager_HoldConnection(m_manager, busy), OpcUa_Good);

    EXPECT_TRUE(kelvo::waitUntil([&] { return wasDeleted(idle); }, kelvo::kWaitDeadline, [&] {
        // Activity keeps one connection alive.
        OpcUa_Mutex_Lock(fresh->Mutex);
        fresh->LastActivity = OpcUa_GetTickCount();
        OpcUa_Mutex_Unlock(fresh->Mutex);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }));
    EXPECT_FALSE(wasDeleted(fresh));
    // Some watchdog rounds for a deletion that must not come.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(wasDeleted(busy));

    // The response ends: the busy one is idle long since and goes too. Our
    // hold goes first, while the request still keeps the watchdog away, so
    // the table's hold is surely the last one.
    OpcUa_HttpsListener_Connection* held = busy;
    ASSERT_EQ(OpcUa_HttpsListener_ConnectionManager_ReleaseConnection(m_manager, &held), OpcUa_GoodCallAgain);
    OpcUa_Mutex_Lock(busy->Mutex);
    busy->RequestsInProgress = 0;
    OpcUa_Mutex_Unlock(busy->Mutex);
    EXPECT_TRUE(kelvo::waitUntil([&] { return wasDeleted(busy); }));
}

} // namespace
