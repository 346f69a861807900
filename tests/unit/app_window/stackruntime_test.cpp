#include "stackruntime.h"

#include <QList>

#include <gtest/gtest.h>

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
