// What the fuzz targets that play a client of one of the stack's listeners
// share: the stack's configuration with the trace off, and a connection on
// 127.0.0.1 that carries one input, is half-closed and is done once the
// listener closed its end. A listener that keeps a finished connection open
// is a hang: the target aborts.
#ifndef FUZZCLIENT_H
#define FUZZCLIENT_H

#include "opcua_proxystub.h"
#include "opcua_trace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzzclient {

[[noreturn]] inline void giveUp(const char* target, const char* what)
{
    fprintf(stderr, "%s: %s (%s)\n", target, what, strerror(errno));
    abort();
}

// Defaults everywhere, the trace off, a listener chunk size of 8192 and the
// chunk count limit given (small limits let inputs reach their paths).
inline OpcUa_ProxyStub_Configuration configuration(OpcUa_Int32 maxChunkCount)
{
    OpcUa_ProxyStub_Configuration configuration;
    memset(&configuration, 0, sizeof configuration);
    configuration.TraceEnabled = OPCUA_TRACE_OUTPUT_NONE;
    configuration.TraceLevel = 0;
    configuration.iSerializer_MaxAlloc = -1;
    configuration.iSerializer_MaxStringLength = -1;
    configuration.iSerializer_MaxByteStringLength = -1;
    configuration.iSerializer_MaxArrayLength = -1;
    configuration.iSerializer_MaxMessageSize = -1;
    configuration.iSecureListener_ThreadPool_MinThreads = -1;
    configuration.iSecureListener_ThreadPool_MaxThreads = -1;
    configuration.iSecureListener_ThreadPool_MaxJobs = -1;
    configuration.uSecureListener_ThreadPool_Timeout = 0xFFFFFFFFu;
    configuration.iTcpListener_DefaultChunkSize = 8192;
    configuration.iTcpConnection_DefaultChunkSize = -1;
    configuration.iTcpTransport_MaxMessageLength = -1;
    configuration.iTcpTransport_MaxChunkCount = maxChunkCount;
    return configuration;
}

// Waits up to 30 s for the events; a signal does not end the wait.
inline void waitFor(int fd, short events, const char* target, const char* timedOut)
{
    for (;;)
    {
        pollfd descriptor{fd, events, 0};
        const int ready = poll(&descriptor, 1, 30000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            giveUp(target, timedOut);
        return;
    }
}

inline int connectTo(std::uint16_t port, const char* target)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0)
        giveUp(target, "cannot create a socket");
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (errno != EINTR)
        giveUp(target, "cannot connect to the listener");
    // libFuzzer's timeout alarm can interrupt the connect, which then goes
    // on by itself: wait for it and ask how it ended.
    waitFor(fd, POLLOUT, target, "the connect to the listener did not end");
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
    {
        errno = error;
        giveUp(target, "cannot connect to the listener");
    }
    return fd;
}

// False once the listener no longer takes bytes (it may close early; what
// it did not read is its business).
inline bool sendAll(int fd, const std::uint8_t* data, std::size_t size)
{
    std::size_t sent = 0;
    while (sent < size)
    {
        const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Half-closes, waits until the listener closes its end, and closes with a
// reset: thousands of inputs a minute would otherwise use up the local
// ports in TIME_WAIT.
inline void finish(int fd, const char* target)
{
    char buffer[4096];
    shutdown(fd, SHUT_WR);
    for (;;)
    {
        waitFor(fd, POLLIN, target, "the listener kept a finished connection open");
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            break;
    }
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
}

} // namespace fuzzclient

#endif
