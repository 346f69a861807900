// A flood of connections that send nothing, or a byte, to a UA TCP endpoint
// on 127.0.0.1, and a client timed from its connect to the answer to its
// Hello: what an endpoint under such a flood still owes real clients. Shared by the
// listener's tests and the proxy's.
#ifndef HELLOFLOOD_H
#define HELLOFLOOD_H

#include "opcua_statuscodes.h"
#include "tcpwire.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace kelvo {

// Opens connections, perSecond of them for the given time, on a thread of
// its own; each sends `say` once connected (nothing when empty) and nothing
// more. The flood's pace follows what the endpoint takes: it holds at most
// `held` connections the endpoint has not closed (the endpoint's room and a
// few more, never more than a quarter of the process's descriptors), has at
// most kFloodConnecting connects under way and gives up one the endpoint's
// full backlog leaves unanswered for a while, opens the next one only once
// there is room again, and never catches up later: on a machine too slow
// for the rate its connections neither pile up in the endpoint's backlog
// to reach it in bursts nor wait out the system's retries of their connects
// while counted as held. Connects do not block.
class ConnectionFlood
{
public:
    ConnectionFlood(std::uint16_t port, int perSecond, std::chrono::milliseconds duration, std::size_t held,
                    std::string say = std::string())
        : m_port(port), m_perSecond(perSecond), m_duration(duration), m_held(held), m_say(std::move(say)),
          m_thread([this] { run(); })
    {
    }
    ~ConnectionFlood()
    {
        m_stop = true;
        m_thread.join();
    }
    ConnectionFlood(const ConnectionFlood&) = delete;
    ConnectionFlood& operator=(const ConnectionFlood&) = delete;

    bool running() const { return !m_done; }
    // Connections made so far.
    std::size_t opened() const { return m_opened; }

private:
    using Clock = std::chrono::steady_clock;
    struct Connect
    {
        int fd;
        Clock::time_point started;
    };

    static constexpr std::size_t kFloodConnecting = 32;
    static constexpr std::chrono::milliseconds kGiveUpConnect{200};

    static std::size_t descriptorShare()
    {
        rlimit limit{};
        return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::size_t(limit.rlim_cur / 4) : 256;
    }

    void startOne(std::vector<Connect>& connecting)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            return;
        }
        connecting.push_back(Connect{fd, Clock::now()});
    }

    // Connects that completed join the held ones (and say what they say);
    // failed ones and those unanswered too long are closed.
    void settleConnects(std::vector<Connect>& connecting, std::deque<int>& held)
    {
        std::vector<pollfd> waits;
        for (const Connect& connect : connecting)
            waits.push_back(pollfd{connect.fd, POLLOUT, 0});
        if (!waits.empty())
            ::poll(waits.data(), waits.size(), 0);
        std::vector<Connect> still;
        for (std::size_t i = 0; i < connecting.size(); ++i) {
            int error = 0;
            socklen_t length = sizeof error;
            if ((waits[i].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
                if (::getsockopt(connecting[i].fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 &&
                    (waits[i].revents & (POLLERR | POLLHUP)) == 0) {
                    held.push_back(connecting[i].fd);
                    ++m_opened;
                    if (!m_say.empty())
                        ::send(connecting[i].fd, m_say.data(), m_say.size(), MSG_NOSIGNAL);
                } else {
                    ::close(connecting[i].fd);
                }
            } else if (Clock::now() - connecting[i].started > kGiveUpConnect) {
                ::close(connecting[i].fd);
            } else {
                still.push_back(connecting[i]);
            }
        }
        connecting.swap(still);
    }

    // Closes what the endpoint closed: nothing else ever arrives.
    static void dropClosed(std::deque<int>& held)
    {
        std::vector<pollfd> waits;
        for (int fd : held)
            waits.push_back(pollfd{fd, POLLIN, 0});
        if (::poll(waits.data(), waits.size(), 0) <= 0)
            return;
        held.clear();
        for (const pollfd& wait : waits) {
            if ((wait.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                ::close(wait.fd);
            else
                held.push_back(wait.fd);
        }
    }

    void run()
    {
        const std::size_t keep = std::min(m_held, descriptorShare());
        const auto start = Clock::now();
        auto lastDrop = start;
        std::deque<int> held;
        std::vector<Connect> connecting;
        // Paced by attempts, not by connections made: a connect the
        // endpoint refuses (or no descriptor left) must not keep the thread
        // trying past its time.
        std::size_t attempted = 0;
        while (!m_stop && Clock::now() - start < m_duration) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            const std::size_t due = std::size_t(elapsed.count() * m_perSecond / 1000);
            settleConnects(connecting, held);
            if (held.size() + connecting.size() >= keep || Clock::now() - lastDrop >= std::chrono::milliseconds(20)) {
                dropClosed(held);
                lastDrop = Clock::now();
            }
            // What the endpoint did not take meanwhile is not made up for.
            for (; attempted < due && held.size() + connecting.size() < keep && connecting.size() < kFloodConnecting;
                 ++attempted)
                startOne(connecting);
            attempted = due;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int fd : held)
            ::close(fd);
        for (const Connect& connect : connecting)
            ::close(connect.fd);
        m_done = true;
    }

    const std::uint16_t m_port;
    const int m_perSecond;
    const std::chrono::milliseconds m_duration;
    const std::size_t m_held;
    const std::string m_say;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<std::size_t> m_opened{0};
    std::thread m_thread;
};

// Connections a flood holds beyond an endpoint's room for them: a few wait
// in its backlog for places to free.
constexpr std::size_t kFloodBeyondRoom = 64;

// What a client got for its Hello: the whole answer (empty when none came
// before the connection ended or the wait ran out) and how long after the
// start of its connect it came.
struct HelloAnswer
{
    std::string message;
    std::chrono::milliseconds took{0};

    std::string type() const { return message.substr(0, 4); }
};

// Connects, sends a Hello and waits for the answer; the client stays
// connected for the caller.
inline HelloAnswer timeHello(RawConnection& client, std::uint16_t port, const std::string& url)
{
    const auto start = std::chrono::steady_clock::now();
    HelloAnswer answer;
    client = RawConnection::connectTo(port);
    if (client.isOpen() && client.sendAll(hello(Limits{}, url)) && !receiveMessage(client, answer.message))
        answer.message.clear();
    answer.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return answer;
}

// The whole next message within the time left until the deadline; false
// when the connection ends or the deadline passes first.
inline bool receiveMessageBefore(RawConnection& client, std::string& into,
                                 std::chrono::steady_clock::time_point deadline)
{
    into.clear();
    for (;;) {
        if (into.size() >= 8 && into.size() >= readUInt32(into, 4))
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !client.receiveSome(into, static_cast<int>(left.count())))
            return false;
    }
}

// A connection to the port made within the wait, or none: while a flood
// fills the endpoint's backlog, a blocking connect may wait for minutes.
inline RawConnection connectWithin(std::uint16_t port, std::chrono::milliseconds wait)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return RawConnection();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    pollfd done{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    const bool connected =
        (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
         (errno == EINPROGRESS && ::poll(&done, 1, static_cast<int>(wait.count())) == 1 &&
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)) &&
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    if (!connected) {
        ::close(fd);
        return RawConnection();
    }
    return RawConnection(fd);
}

// What clients slow to say Hello got: how many were acknowledged, in how
// many connects in all, and what the last failed attempts got.
struct SlowHellos
{
    int acknowledged = 0;
    int connects = 0;
    std::string failures;
};

// Clients that each wait `delay` between their connect and their Hello (with
// no delay each says it at once after its own connect), all at once. One
// that is closed, or has no answer within ten seconds, tries again as real
// clients do, up to `attempts` connects in all: under a flood its connect
// may wait long in the endpoint's backlog on a busy machine.
inline SlowHellos slowHellos(std::uint16_t port, const std::string& url, int clients,
                             std::chrono::milliseconds delay, int attempts)
{
    SlowHellos result;
    int waiting = clients;
    for (int round = 0; round < attempts && waiting > 0; ++round) {
        std::vector<RawConnection> tries;
        for (int i = 0; i < waiting; ++i) {
            tries.push_back(connectWithin(port, std::chrono::seconds(10)));
            if (delay.count() == 0 && tries.back().isOpen())
                tries.back().sendAll(hello(Limits{}, url));
        }
        result.connects += waiting;
        if (delay.count() > 0) {
            std::this_thread::sleep_for(delay);
            for (RawConnection& client : tries)
                if (client.isOpen())
                    client.sendAll(hello(Limits{}, url));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        result.failures.clear();
        for (RawConnection& client : tries) {
            std::string answer;
            if (client.isOpen() && receiveMessageBefore(client, answer, deadline) && answer.substr(0, 4) == "ACKF") {
                ++result.acknowledged;
                --waiting;
            } else {
                result.failures += !client.isOpen() ? " no connect;"
                                   : answer.empty() ? " closed or silent;"
                                                    : " " + answer.substr(0, 4) + ";";
            }
        }
    }
    return result;
}

// What clients that each wait a while between their connect and their
// Hello got within a time after it: the Acknowledge, an Error message
// saying the endpoint has no room (BadTcpNotEnoughResources), or else what
// is described in failures.
struct DelayedHellos
{
    int acknowledged = 0;
    int toldWhy = 0;
    std::string failures;
};

// Clients that each connect, wait `delay` from their own connect on and
// send their Hello, all at once, each on a thread of its own so that a
// slow connect of one delays no other's Hello; each answer must come within
// `within` of its Hello. A client the endpoint closed before its Hello
// still reads what it was told.
inline DelayedHellos delayedHellos(std::uint16_t port, const std::string& url, int clients,
                                   std::chrono::milliseconds delay, std::chrono::milliseconds within)
{
    std::vector<std::string> answers(static_cast<std::size_t>(clients));
    {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < answers.size(); ++i)
            threads.emplace_back([&, i] {
                RawConnection client = connectWithin(port, std::chrono::seconds(10));
                if (!client.isOpen())
                    return;
                std::this_thread::sleep_for(delay);
                client.sendAll(hello(Limits{}, url));
                if (!receiveMessageBefore(client, answers[i], std::chrono::steady_clock::now() + within))
                    answers[i] = answers[i].empty() ? "closed or silent" : "part of a message";
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    DelayedHellos result;
    for (const std::string& answer : answers) {
        if (answer.substr(0, 4) == "ACKF")
            ++result.acknowledged;
        else if (answer.size() >= 12 && answer.substr(0, 4) == "ERRF" &&
                 readUInt32(answer, 8) == OpcUa_BadTcpNotEnoughResources)
            ++result.toldWhy;
        else
            result.failures += " " + (answer.empty() ? std::string("no connect") : answer.substr(0, 16)) + ";";
    }
    return result;
}

} // namespace kelvo

#endif
