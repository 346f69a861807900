// Waiting for what the test thread's own Qt event loop produces (timers,
// queued signals, deferred deletes, models that move rows in batches): the
// loop turns between two polls of the condition.
#ifndef EVENTWAIT_H
#define EVENTWAIT_H

#include "waituntil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace kelvo {

// One turn of the loop, as QTest::qWait takes it, then a short rest.
inline void turnEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(5);
}

inline bool waitTurningEvents(const std::function<bool()>& condition,
                              std::chrono::milliseconds deadline = kWaitDeadline)
{
    return waitUntil(condition, deadline, turnEvents);
}

} // namespace kelvo

#endif
