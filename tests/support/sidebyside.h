// Runs of the real program that share nothing, side by side: an unattended
// run spends most of its time waiting (its start comes a second after its
// window is up, a named pipe is waited for seconds), so such runs need not
// wait in turn. A few at a time, so that a busy machine or a sanitizer's
// build still gives each run its time well within its deadline.
#ifndef SIDEBYSIDE_H
#define SIDEBYSIDE_H

#include <QThread>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace kelvo {

// Calls run(i) for every i below count, on threads of Qt's own (a QProcess
// started there needs their dispatcher); returns once every call returned.
inline void sideBySide(std::size_t count, const std::function<void(std::size_t)>& run)
{
    constexpr std::size_t atOnce = 4;
    std::atomic<std::size_t> next{0};
    std::vector<std::unique_ptr<QThread>> workers;
    for (std::size_t worker = 0; worker < atOnce && worker < count; ++worker) {
        workers.emplace_back(QThread::create([&] {
            for (std::size_t index = next++; index < count; index = next++)
                run(index);
        }));
        workers.back()->start();
    }
    for (const std::unique_ptr<QThread>& worker : workers)
        worker->wait();
}

} // namespace kelvo

#endif
