// What a transport reported to its owner in a test: entries added on the
// transport's threads, awaited with generous deadlines on the test's.
#ifndef EVENTLOG_H
#define EVENTLOG_H

#include "socketrecorder.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace kelvo {

template <typename Entry>
class EventLog
{
public:
    void add(Entry entry)
    {
        // Notified under the lock: a waiter that wakes may destroy the log.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(std::move(entry));
        m_changed.notify_all();
    }

    // The n-th entry that matches, in *found when given.
    template <typename Match>
    bool waitFor(Match match, Entry* found = nullptr, std::size_t n = 1,
                 std::chrono::milliseconds timeout = kSocketWait)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            std::size_t seen = 0;
            for (const Entry& candidate : m_entries)
                if (match(candidate) && ++seen == n) {
                    if (found)
                        *found = candidate;
                    return true;
                }
            return false;
        });
    }

    template <typename Match>
    std::size_t count(Match match) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::size_t seen = 0;
        for (const Entry& candidate : m_entries)
            seen += match(candidate) ? 1 : 0;
        return seen;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_entries;
};

} // namespace kelvo

#endif // EVENTLOG_H
