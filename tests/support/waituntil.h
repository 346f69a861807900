// Waiting for what another thread or process produces (output files, logs,
// sockets, timers): poll the condition until it holds or the deadline has
// passed. Never one read and never a fixed sleep: a busy 2-core machine
// running the sanitized tree may take many times longer than an idle one.
#ifndef WAITUNTIL_H
#define WAITUNTIL_H

#include <chrono>
#include <functional>
#include <thread>

namespace kelvo {

// Generous on purpose: a condition that already holds returns at once, so
// the figure only matters when something is wrong.
constexpr std::chrono::milliseconds kWaitDeadline{20000};

// True as soon as the condition holds, false when the deadline passed first.
// `between` runs between two polls, for example to process Qt events
// (QCoreApplication::processEvents) when the producer is the test's own
// event loop; without it the test thread sleeps a little.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = kWaitDeadline,
                      const std::function<void()>& between = {})
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        if (between)
            between();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace kelvo

#endif
