// A TCP relay on 127.0.0.1 in front of a server, which passes every byte
// both ways until the bytes its client sends contain a marker, and then
// cuts that client's connection, the way a network or a server may while a
// large message is on its way:
//   Reset: an RST (SO_LINGER 0);
//   Close: a FIN, what the client still sends read and dropped until it
//          closes too;
//   Error: a UA TCP Error message with a status and a reason, then as Close.
// The connection to the server goes with it. Given several cuts, the relay
// takes them in turn, one for each connection it cuts. Each client
// connection gets its own thread; a client that never sends the marker is
// relayed to the end. A test that needs the cut at a moment of its own
// gives a condition: past the marker the relay reads no more from its
// client until the condition holds (or the wait's deadline passed), and
// cuts then.
#ifndef CUTTINGRELAY_H
#define CUTTINGRELAY_H

#include "waituntil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvo {

class CuttingRelay
{
public:
    enum class Cut
    {
        Reset,
        Close,
        Error
    };

    CuttingRelay(std::uint16_t serverPort, std::string marker, Cut cut)
        : CuttingRelay(serverPort, std::move(marker), std::vector<Cut>{cut})
    {
    }
    CuttingRelay(std::uint16_t serverPort, std::string marker, std::vector<Cut> cuts,
                 std::function<bool()> cutWhen = {})
        : m_serverPort(serverPort), m_marker(std::move(marker)), m_kinds(std::move(cuts)),
          m_cutWhen(std::move(cutWhen))
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || listen(m_listener, 16) != 0
            || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~CuttingRelay()
    {
        m_stop = true;
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (std::thread& relay : m_relays)
            relay.join();
        if (m_listener >= 0)
            close(m_listener);
    }
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;

    std::uint16_t port() const { return m_port; }
    std::string url() const { return "opc.tcp://127.0.0.1:" + std::to_string(m_port); }
    // How many connections it cut.
    int cuts() const { return m_cuts; }

    // The Error message of the Error cut.
    static constexpr std::uint32_t kErrorStatus = 0x80AC0000u; // BadConnectionRejected
    static constexpr const char* kErrorReason = "The relay ended the connection.";

private:
    static sockaddr_in loopback(std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    static bool sendAll(int socket, const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    static std::string errorMessage()
    {
        std::string body;
        const auto appendUInt32 = [&body](std::uint32_t value) {
            for (int shift = 0; shift < 32; shift += 8)
                body.push_back(static_cast<char>((value >> shift) & 0xFFu));
        };
        const std::string reason = kErrorReason;
        appendUInt32(kErrorStatus);
        appendUInt32(static_cast<std::uint32_t>(reason.size()));
        body += reason;
        std::string message = "ERRF";
        const std::uint32_t size = static_cast<std::uint32_t>(8 + body.size());
        for (int shift = 0; shift < 32; shift += 8)
            message.push_back(static_cast<char>((size >> shift) & 0xFFu));
        return message + body;
    }

    void acceptLoop()
    {
        while (!m_stop) {
            pollfd listening{m_listener, POLLIN, 0};
            if (poll(&listening, 1, 50) <= 0)
                continue;
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(m_serverPort);
            if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                if (server >= 0)
                    close(server);
                close(client);
                continue;
            }
            m_relays.emplace_back([this, client, server] { relay(client, server); });
        }
    }

    // Both directions on one thread; a write blocks until the other end
    // takes it, as the peers read all the time.
    void relay(int client, int server)
    {
        std::string seen; // the end of what came before, for a marker across reads
        char buffer[65536];
        bool open = true;
        while (open && !m_stop) {
            pollfd sockets[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(sockets, 2, 50) <= 0)
                continue;
            if (sockets[1].revents) {
                const ssize_t got = recv(server, buffer, sizeof buffer, 0);
                open = got > 0 && sendAll(client, buffer, static_cast<std::size_t>(got));
            }
            if (open && sockets[0].revents) {
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                seen.append(buffer, static_cast<std::size_t>(got));
                if (seen.find(m_marker) != std::string::npos) {
                    if (m_cutWhen)
                        waitUntil([this] { return m_stop || m_cutWhen(); });
                    cut(client);
                    client = -1;
                    break;
                }
                seen.erase(0, seen.size() - std::min(seen.size(), m_marker.size()));
                open = sendAll(server, buffer, static_cast<std::size_t>(got));
            }
        }
        if (client >= 0)
            close(client);
        close(server);
    }

    void cut(int client)
    {
        const Cut kind = m_kinds[std::size_t(m_cuts++) % m_kinds.size()];
        if (kind == Cut::Reset) {
            const linger reset{1, 0};
            setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            close(client);
            return;
        }
        if (kind == Cut::Error) {
            const std::string error = errorMessage();
            sendAll(client, error.data(), error.size());
        }
        shutdown(client, SHUT_WR);
        // Until the client closes its end, bounded.
        char buffer[65536];
        const auto end = std::chrono::steady_clock::now() + kWaitDeadline;
        while (!m_stop && std::chrono::steady_clock::now() < end) {
            pollfd readable{client, POLLIN, 0};
            if (poll(&readable, 1, 50) > 0 && recv(client, buffer, sizeof buffer, 0) <= 0)
                break;
        }
        close(client);
    }

    const std::uint16_t m_serverPort;
    const std::string m_marker;
    const std::vector<Cut> m_kinds;
    const std::function<bool()> m_cutWhen;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_cuts{0};
    std::thread m_acceptor;
    std::list<std::thread> m_relays; // the acceptor's until it is joined
};

} // namespace kelvo

#endif // CUTTINGRELAY_H
