// The owner of an HTTP connection in the tests, as a client channel would
// be: it records the connection's events and the completion of each
// request, with the response body read during the callback.
#ifndef CONNECTION_OWNER_H
#define CONNECTION_OWNER_H

#include "listener_owner.h"
#include "opcua_httpconnection.h"

#include <chrono>

namespace kelvo {

struct Completion
{
    OpcUa_StatusCode status = OpcUa_Good;
    bool hadStream = false;
    std::string body;
    std::chrono::steady_clock::time_point when;
};

// An event the connection raised and its status.
struct ConnectionEvent
{
    int event = 0;
    OpcUa_StatusCode status = OpcUa_Good;
};

class ConnectionOwner
{
public:
    static OpcUa_StatusCode notify(OpcUa_Connection*, OpcUa_Void* data, OpcUa_ConnectionEvent event,
                                   OpcUa_InputStream**, OpcUa_Void*, OpcUa_StatusCode status)
    {
        static_cast<ConnectionOwner*>(data)->m_events.add({int(event), status});
        return OpcUa_Good;
    }

    static OpcUa_StatusCode response(OpcUa_Connection*, OpcUa_Void* data, OpcUa_StatusCode status,
                                     OpcUa_InputStream** stream)
    {
        Completion completion;
        completion.status = status;
        completion.hadStream = stream != nullptr && *stream != nullptr;
        if (completion.hadStream)
            completion.body = ListenerOwner::readBody(*stream);
        completion.when = std::chrono::steady_clock::now();
        static_cast<ConnectionOwner*>(data)->m_completions.add(completion);
        return OpcUa_Good;
    }

    // Begins, writes and ends one request; the completion comes to this
    // owner.
    OpcUa_StatusCode send(OpcUa_Connection* connection, const std::string& body, OpcUa_UInt32 timeout = 0)
    {
        OpcUa_OutputStream* stream = nullptr;
        OpcUa_StatusCode status = OpcUa_Connection_BeginSendRequest(connection, &stream);
        if (OpcUa_IsBad(status))
            return status;
        status = OpcUa_Stream_Write(stream, reinterpret_cast<const OpcUa_Byte*>(body.data()), OpcUa_UInt32(body.size()));
        if (OpcUa_IsGood(status))
            status = OpcUa_Connection_EndSendRequest(connection, &stream, timeout, response, this);
        if (stream != nullptr)
            OpcUa_Connection_AbortSendRequest(connection, status, nullptr, &stream);
        return status;
    }

    // The status of the n-th event of that kind.
    bool waitForEvent(int event, OpcUa_StatusCode* status = nullptr, std::size_t n = 1)
    {
        ConnectionEvent found;
        if (!m_events.waitFor([event](const ConnectionEvent& candidate) { return candidate.event == event; }, &found,
                              n))
            return false;
        if (status)
            *status = found.status;
        return true;
    }

    std::size_t count(int event) const
    {
        return m_events.count([event](const ConnectionEvent& candidate) { return candidate.event == event; });
    }

    // The n-th request completed, in the order they completed.
    bool waitForCompletion(Completion* found = nullptr, std::size_t n = 1,
                           std::chrono::milliseconds timeout = kSocketWait)
    {
        return m_completions.waitFor([](const Completion&) { return true; }, found, n, timeout);
    }

    std::size_t completions() const
    {
        return m_completions.count([](const Completion&) { return true; });
    }

private:
    EventLog<ConnectionEvent> m_events;
    EventLog<Completion> m_completions;
};

} // namespace kelvo

#endif // CONNECTION_OWNER_H
