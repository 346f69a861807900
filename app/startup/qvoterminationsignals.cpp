#include "qvoterminationsignals.h"

#include "qvoreaderwait.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
const int s_signals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int s_signalCount = int(sizeof s_signals / sizeof s_signals[0]);

// What the handler may touch: a descriptor and a counter.
int s_wake[2] = {-1, -1};
std::atomic<int> s_received{0};
// When the first came: the waits it ends count from there.
std::atomic<qint64> s_receivedAt{0};
struct sigaction s_previous[s_signalCount];

void onTerminationSignal(int signal)
{
    const int saved = errno;
    // Set before the count: a wait that sees the signal sees when it came.
    if (s_received.load() == 0) {
        timespec now = {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        s_receivedAt = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
    if (s_received.fetch_add(1) > 0) {
        // Asked again: the program ends now, as the signal ends it.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(s_wake[1], &byte, 1);
    errno = saved;
}
} // namespace

QvoTerminationSignals::QvoTerminationSignals(std::function<void()> onSignal)
    : m_onSignal(std::move(onSignal))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, s_wake) != 0)
        return;
    s_received = 0;
    // Waits that no event loop turns watch for the signal themselves.
    qvoSetTerminationSignals(&s_received, &s_receivedAt, s_wake[0]);
    m_pNotifier = new QSocketNotifier(s_wake[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &QvoTerminationSignals::takeSignal);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < s_signalCount; ++i)
        ::sigaction(s_signals[i], &action, &s_previous[i]);
}

QvoTerminationSignals::~QvoTerminationSignals()
{
    if (!m_pNotifier)
        return;
    for (int i = 0; i < s_signalCount; ++i)
        ::sigaction(s_signals[i], &s_previous[i], nullptr);
    qvoSetTerminationSignals(nullptr, nullptr, -1);
    delete m_pNotifier;
    ::close(s_wake[0]);
    ::close(s_wake[1]);
    s_wake[0] = s_wake[1] = -1;
}

void QvoTerminationSignals::takeNextAsFirst()
{
    s_received = 0;
}

void QvoTerminationSignals::takeSignal()
{
    char byte = 0;
    while (::read(s_wake[0], &byte, 1) > 0) {
    }
    if (m_onSignal)
        m_onSignal();
}
