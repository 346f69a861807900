// The far end of the connections under test: plain blocking POSIX sockets on
// 127.0.0.1, independent of the socket layer, plus a guard that deletes a
// socket manager at the end of a test.
#ifndef RAWPEER_H
#define RAWPEER_H

#include "opcua_p_socketmanager.h"
#include "socketrecorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace kelvo {

// Port 0 is useful for servers: the system then picks a free port, which the test looks up
// afterwards.
inline std::string localUrl(std::uint16_t port)
{
    return "opc.tcp://127.0.0.1:" + std::to_string(port);
}

// Owns one connected descriptor and closes it on destruction; -1 means closed. It can be moved but
// not copied, so a descriptor never has two owners.
class RawConnection
{
public:
    explicit RawConnection(int fd = -1) : m_fd(fd) {}
    ~RawConnection() { close(); }
    // The source must give up its descriptor. Otherwise both destructors would close the same
    // number, which might belong to another socket by the second time.
    RawConnection(RawConnection&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    RawConnection& operator=(RawConnection&& other) noexcept
    {
        // Without this test, moving an object onto itself would close its own connection.
        if (this != &other) {
            close();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Takes the port in host byte order. Failure gives a closed object, so callers check isOpen().
    // The connect can finish before the listener's owner accepts, because the system queues the
    // connection.
    static RawConnection connectTo(std::uint16_t port)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
        return RawConnection(fd);
    }

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // One send may take only part of the data, so the loop goes on from where it stopped: if 5 of
    // 12 bytes are taken, the next call starts at offset 5 with 7 left. Empty data returns true
    // without a call. After false, some of the bytes may already have gone out. MSG_NOSIGNAL turns
    // a write to a closed connection into an error instead of a SIGPIPE that would end the test
    // process.
    bool sendAll(const std::string& data)
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(m_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Appends whatever arrives within the wait; false on close, error or
    // silence.
    bool receiveSome(std::string& into, int waitMs = static_cast<int>(kSocketWait.count()))
    {
        // The socket is blocking, so a bare recv could hang the test for good; polling first
        // bounds the wait. An interrupted poll starts again with the full wait.
        pollfd pfd{m_fd, POLLIN, 0};
        int ready = 0;
        do
            ready = ::poll(&pfd, 1, waitMs);
        while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // 0 is the end of the stream and a negative count an error; into is left unchanged in both
        // cases.
        if (n <= 0)
            return false;
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    // Here size is the total length into must reach, counting what it held before the call. Each
    // round has a wait of its own, so data that trickles in can take longer than one wait.
    bool receiveExactly(std::string& into, std::size_t size)
    {
        while (into.size() < size)
            if (!receiveSome(into))
                return false;
        return true;
    }

    // True once the other side closed (end of stream or reset) within the wait.
    bool waitForClose()
    {
        std::string ignored;
        // Data that arrived before the close has to be read away first, since the end of the
        // stream only shows after it. Each round starts a new wait.
        for (;;) {
            pollfd pfd{m_fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, static_cast<int>(kSocketWait.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            // Silence for a whole wait counts as still open. A reset wakes the poll too, because
            // error conditions are reported without being asked for.
            if (ready <= 0)
                return false;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return n == 0 || errno != EINTR;
        }
    }

    // The local port of this end.
    std::uint16_t localPort() const
    {
        // Zeroed first, so a failed lookup gives port 0.
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    // The far end's port.
    std::uint16_t peerPort() const
    {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    // Tests also call this early to make the other side see the end of the stream. Setting -1
    // makes a repeated call, and the destructor after it, do nothing.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// A TCP socket bound to a free port of 127.0.0.1. Listening, it takes
// connections; not listening, it keeps the port closed (a connect to it is
// refused) and nobody else can take it meanwhile.
class RawListener
{
public:
    explicit RawListener(bool listening = true)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        // sin_port stays 0, which asks the system for a free port.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // listen is skipped when listening is false, leaving the port bound but refusing connects.
        // The backlog lets clients connect before accept() is called.
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || (listening && ::listen(m_fd, 64) != 0)) {
            ::close(m_fd);
            // After a failure the object is closed and its port stays 0; isOpen() tells.
            m_fd = -1;
            return;
        }
        // The port the system picked is known only after the bind, so it is read back here.
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~RawListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    std::uint16_t port() const { return m_port; }
    std::string url() const { return localUrl(m_port); }

    // Waits a bounded time for a client. A time-out and a failed accept4 both give a closed
    // connection. Close-on-exec is asked for again because accepted sockets don't inherit it from
    // the listener.
    RawConnection accept()
    {
        pollfd pfd{m_fd, POLLIN, 0};
        int ready = 0;
        do
            ready = ::poll(&pfd, 1, static_cast<int>(kSocketWait.count()));
        while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return RawConnection();
        return RawConnection(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// Deletes the manager when the test ends, unless the test did.
class ManagerGuard
{
public:
    // A constructor can't return the result, so it is kept for status().
    explicit ManagerGuard(OpcUa_UInt32 socketCount = 10)
    {
        m_status = OpcUa_P_SocketManager_Create(&m_manager, socketCount, 0);
    }
    ~ManagerGuard() { remove(); }
    ManagerGuard(const ManagerGuard&) = delete;
    ManagerGuard& operator=(const ManagerGuard&) = delete;

    OpcUa_SocketManager get() const { return m_manager; }
    OpcUa_StatusCode status() const { return m_status; }
    // A test may call this before its end; with a null handle it does nothing.
    void remove()
    {
        if (m_manager != nullptr)
            OpcUa_P_SocketManager_Delete(&m_manager);
    }

private:
    OpcUa_SocketManager m_manager = nullptr;
    OpcUa_StatusCode m_status = OpcUa_Bad;
};

// The recorder's address is handed over as callback data, so the recorder must outlive the
// manager: declare it before the ManagerGuard, as locals are destroyed in reverse order.
// OpcUa_Good doesn't mean connected; the outcome follows as a CONNECT or EXCEPT event.
inline OpcUa_StatusCode createClient(OpcUa_SocketManager manager, const std::string& url, SocketRecorder& recorder,
                                     OpcUa_Socket* socket)
{
    return OpcUa_P_SocketManager_CreateClient(manager, url.c_str(), 0, nullptr, nullptr, nullptr,
                                              SocketRecorder::callback, nullptr, &recorder, socket);
}

// The recorder must outlive the manager here too, since ACCEPT and later events reach it through
// the same callback.
inline OpcUa_StatusCode createServer(OpcUa_SocketManager manager, const std::string& url, SocketRecorder& recorder,
                                     OpcUa_Socket* socket)
{
    return OpcUa_P_SocketManager_CreateServer(manager, url.c_str(), nullptr, nullptr, nullptr,
                                              SocketRecorder::callback, &recorder, socket);
}

} // namespace kelvo

#endif // RAWPEER_H
