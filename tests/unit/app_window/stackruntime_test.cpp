#include "stackruntime.h"

#include <QList>

#include <gtest/gtest.h>

#include <memory>

#include "leakcheckpause.h"
#include "uareadrequestclass.h"
#include "uareadvalueids.h"
#include "uasharedpayload.h"

TEST(StackRuntime, StartsOnceAndStopsInReverse)
{
    QList<QvoStackRuntime::Event> events;
    QvoStackRuntime::setObserver([&](QvoStackRuntime::Event event) { events << event; });
    {
        QvoStackRuntime runtime;
        EXPECT_TRUE(runtime.start());
        EXPECT_TRUE(runtime.start());
        EXPECT_TRUE(runtime.isRunning());
        runtime.stop();
        runtime.stop();
        EXPECT_FALSE(runtime.isRunning());
        EXPECT_TRUE(runtime.start());
    }
    QvoStackRuntime::setObserver(nullptr);
    EXPECT_EQ(events, (QList<QvoStackRuntime::Event>{QvoStackRuntime::Started, QvoStackRuntime::Stopped,
                                                     QvoStackRuntime::Started, QvoStackRuntime::Stopped}));
}

TEST(StackRuntime, AFailingStartLeavesNothingRunning)
{
    QList<QvoStackRuntime::Event> events;
    QvoStackRuntime::setObserver([&](QvoStackRuntime::Event event) { events << event; });
    QvoStackRuntime runtime;
    QvoStackRuntime::failNextStart();
    EXPECT_FALSE(runtime.start());
    EXPECT_FALSE(runtime.isRunning());
    runtime.stop();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(runtime.start());
    QvoStackRuntime::setObserver(nullptr);
}

TEST(StackRuntime, HoldsTheKnownTypesWhileRunning)
{
    QvoStackRuntime runtime;
    ASSERT_TRUE(runtime.start());
    OpcUa_EncodeableType* type = nullptr;
    // 631 is ReadRequest; 633 its binary encoding id.
    ASSERT_EQ(OpcUa_EncodeableTypeTable_Find(&g_typeTable, 631, nullptr, &type), OpcUa_Good);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->TypeName, "ReadRequest");
    EXPECT_EQ(OpcUa_EncodeableTypeTable_Find(&g_typeTable, 633, nullptr, &type), OpcUa_Good);
    runtime.stop();
    EXPECT_EQ(g_typeTable.TypeCount, 0);
}

TEST(StackRuntime, AWrapperOutlivesTheStop)
{
    // A structure wrapper whose payload holds blocks of the stack's
    // allocator: a request with an array of nested structures.
    auto makeRequest = [] {
        auto request = std::make_unique<UaReadRequestClass>();
        UaReadValueIdsClass nodes(2);
        request->setNodesToRead(&nodes);
        return request;
    };
    const int before = UaSharedPayload::liveCount();
    QvoStackRuntime runtime;
    ASSERT_TRUE(runtime.start());
    makeRequest();
    EXPECT_EQ(UaSharedPayload::liveCount(), before) << "a wrapper gone while the stack runs is freed";

    std::unique_ptr<UaReadRequestClass> outliving;
    {
        // Left for the process's end below.
        const LeakCheckPause pause;
        outliving = makeRequest();
    }
    std::unique_ptr<UaReadRequestClass> nextRun = makeRequest();
    const int held = UaSharedPayload::liveCount();
    EXPECT_GT(held, before);
    runtime.stop();
    // Freeing now would call through the stack's missing call table; the
    // payloads stay for the process's end.
    outliving.reset();
    EXPECT_EQ(UaSharedPayload::liveCount(), held);

    // Released once the stack runs again, a payload of the earlier run is
    // freed as usual.
    ASSERT_TRUE(runtime.start());
    const int beforeRelease = UaSharedPayload::liveCount();
    nextRun.reset();
    EXPECT_LT(UaSharedPayload::liveCount(), beforeRelease);
    runtime.stop();
}
