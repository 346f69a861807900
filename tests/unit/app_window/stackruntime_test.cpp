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
