// Records the events a socket manager delivers to its owners, for tests of
// the socket layer and of what builds on it.
//
// Register SocketRecorder::callback with the recorder as user data. Every
// event is kept with its socket, port and the thread it arrived on; tests
// wait for events with generous deadlines. An optional hook runs on the
// network thread before the event is recorded (it may read, write, close or
// block); drain() reads what a socket has into the recorder.
#ifndef SOCKETRECORDER_H
#define SOCKETRECORDER_H

#include "opcua_p_socket.h"
#include "waituntil.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvo {

// Long enough for a loaded CI machine; only a failing test waits this long.
inline constexpr std::chrono::milliseconds kSocketWait = kWaitDeadline;

struct SocketEvent
{
    OpcUa_Socket socket = nullptr;
    OpcUa_UInt32 event = OPCUA_SOCKET_NO_EVENT;
    OpcUa_UInt16 port = 0;
    std::thread::id thread;
    std::chrono::steady_clock::time_point when;
};

class SocketRecorder
{
public:
    using Hook = std::function<void(SocketRecorder&, const SocketEvent&)>;

    static OpcUa_StatusCode callback(OpcUa_Socket hSocket, OpcUa_UInt32 uEvent, OpcUa_Void* pUserData,
                                     OpcUa_UInt16 uPort, OpcUa_Boolean /*bIsSsl*/)
    {
        auto* recorder = static_cast<SocketRecorder*>(pUserData);
        SocketEvent event{hSocket, uEvent, uPort, std::this_thread::get_id(), std::chrono::steady_clock::now()};
        Hook hook;
        {
            std::lock_guard<std::mutex> lock(recorder->m_mutex);
            hook = recorder->m_hook;
        }
        if (hook)
            hook(*recorder, event);
        {
            std::lock_guard<std::mutex> lock(recorder->m_mutex);
            recorder->m_events.push_back(event);
        }
        recorder->m_changed.notify_all();
        return OpcUa_Good;
    }

    void setHook(Hook hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hook = std::move(hook);
    }

    // The owner of every socket reads at once on READ, as a transport does.
    void drainEveryRead()
    {
        setHook([](SocketRecorder& self, const SocketEvent& event) {
            if (event.event == OPCUA_SOCKET_READ_EVENT)
                self.drain(event.socket);
        });
    }

    // Reads until the socket would block or fails; keeps the bytes and the
    // last status. Returns that status.
    OpcUa_StatusCode drain(OpcUa_Socket socket)
    {
        OpcUa_Byte buffer[16384];
        OpcUa_UInt32 count = 0;
        OpcUa_StatusCode status = OpcUa_Good;
        std::string bytes;
        while ((status = OpcUa_P_Socket_Read(socket, buffer, sizeof buffer, &count)) == OpcUa_Good)
            bytes.append(reinterpret_cast<const char*>(buffer), count);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received[socket] += bytes;
            m_lastRead[socket] = status;
        }
        m_changed.notify_all();
        return status;
    }

    // Waits until pred (called under the recorder's lock with the events so
    // far) holds.
    bool waitUntil(const std::function<bool(const std::vector<SocketEvent>&)>& pred,
                   std::chrono::milliseconds timeout = kSocketWait)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return pred(m_events); });
    }

    // Waits for the n-th event of that kind on that socket (any socket when
    // null) and returns it in *found.
    bool waitForEvent(OpcUa_Socket socket, OpcUa_UInt32 event, SocketEvent* found = nullptr, std::size_t n = 1,
                      std::chrono::milliseconds timeout = kSocketWait)
    {
        return waitUntil(
            [&](const std::vector<SocketEvent>& events) {
                std::size_t seen = 0;
                for (const SocketEvent& candidate : events)
                    if (candidate.event == event && (socket == nullptr || candidate.socket == socket) && ++seen == n) {
                        if (found)
                            *found = candidate;
                        return true;
                    }
                return false;
            },
            timeout);
    }

    // Waits until at least size bytes were drained from the socket.
    bool waitForBytes(OpcUa_Socket socket, std::size_t size, std::chrono::milliseconds timeout = kSocketWait)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_received[socket].size() >= size; });
    }

    std::size_t count(OpcUa_Socket socket, OpcUa_UInt32 event) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::size_t seen = 0;
        for (const SocketEvent& candidate : m_events)
            if (candidate.event == event && (socket == nullptr || candidate.socket == socket))
                ++seen;
        return seen;
    }

    std::vector<SocketEvent> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    std::string received(OpcUa_Socket socket) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_received.find(socket);
        return found == m_received.end() ? std::string() : found->second;
    }

    OpcUa_StatusCode lastRead(OpcUa_Socket socket) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_lastRead.find(socket);
        return found == m_lastRead.end() ? OpcUa_Good : found->second;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Hook m_hook;
    std::vector<SocketEvent> m_events;
    std::map<OpcUa_Socket, std::string> m_received;
    std::map<OpcUa_Socket, OpcUa_StatusCode> m_lastRead;
};

} // namespace kelvo

#endif // SOCKETRECORDER_H
