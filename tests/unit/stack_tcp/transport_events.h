// Records what the UA TCP transports raise to their owner, with the chunk
// each request or response event carried, and waits for events with
// generous deadlines. A test may answer request events and act inside any
// event through a hook, as an owner does.
#ifndef TRANSPORT_EVENTS_H
#define TRANSPORT_EVENTS_H

#include "opcua_connection.h"
#include "opcua_listener.h"
#include "socketrecorder.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kelvo {

struct TransportEvent
{
    int event = 0;
    OpcUa_StatusCode status = OpcUa_Good;
    OpcUa_UInt32 connection = 0; // the listener's connection id
    bool hadStream = false;
    std::string chunk; // the chunk from its header on
};

class TransportEvents
{
public:
    // Runs on the transport's thread inside the event; the result answers
    // the listener's request events.
    using Hook = std::function<OpcUa_StatusCode(const TransportEvent&, OpcUa_InputStream**)>;

    static OpcUa_StatusCode connectionCallback(OpcUa_Connection*, OpcUa_Void* data, OpcUa_ConnectionEvent event,
                                               OpcUa_InputStream** stream, OpcUa_Void*, OpcUa_StatusCode status)
    {
        return static_cast<TransportEvents*>(data)->record(int(event), 0, stream, status);
    }

    static OpcUa_StatusCode listenerCallback(OpcUa_Listener*, OpcUa_Void* data, eOpcUa_Listener_Event event,
                                             OpcUa_Handle connection, OpcUa_InputStream** stream,
                                             OpcUa_StatusCode status)
    {
        return static_cast<TransportEvents*>(data)->record(int(event), OpcUa_UInt32(uintptr_t(connection)), stream,
                                                           status);
    }

    void setHook(Hook hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hook = std::move(hook);
    }

    // The n-th event of that kind (with any status).
    bool waitFor(int event, TransportEvent* found = nullptr, std::size_t n = 1)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kSocketWait, [&] {
            std::size_t seen = 0;
            for (const TransportEvent& candidate : m_events)
                if (candidate.event == event && ++seen == n) {
                    if (found)
                        *found = candidate;
                    return true;
                }
            return false;
        });
    }

    std::size_t count(int event) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::size_t seen = 0;
        for (const TransportEvent& candidate : m_events)
            seen += candidate.event == event ? 1 : 0;
        return seen;
    }

    std::vector<TransportEvent> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    // The chunk's bytes from the stream's position on.
    static std::string readAll(OpcUa_InputStream* stream)
    {
        std::string bytes;
        OpcUa_Byte buffer[4096];
        for (;;) {
            OpcUa_UInt32 count = sizeof buffer;
            if (OpcUa_Stream_Read(stream, buffer, &count, nullptr, nullptr) != OpcUa_Good || count == 0)
                return bytes;
            bytes.append(reinterpret_cast<const char*>(buffer), count);
        }
    }

private:
    OpcUa_StatusCode record(int event, OpcUa_UInt32 connection, OpcUa_InputStream** stream, OpcUa_StatusCode status)
    {
        TransportEvent entry;
        entry.event = event;
        entry.status = status;
        entry.connection = connection;
        entry.hadStream = stream != nullptr && *stream != nullptr;
        if (entry.hadStream)
            entry.chunk = readAll(*stream);
        Hook hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            hook = m_hook;
        }
        OpcUa_StatusCode result = OpcUa_Good;
        if (hook) {
            // A hook reading the stream again finds it where the owner would.
            if (entry.hadStream)
                OpcUa_Stream_SetPosition(*stream, 0);
            result = hook(entry, stream);
        }
        // Notified under the lock: a waiter that wakes may destroy the
        // recorder at once.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(entry);
        m_changed.notify_all();
        return result;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Hook m_hook;
    std::vector<TransportEvent> m_events;
};

} // namespace kelvo

#endif
