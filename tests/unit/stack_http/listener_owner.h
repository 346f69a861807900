// The owner of an HTTP listener in the tests, as an endpoint would be: it
// records the events with the request body each carried and answers
// requests, by default with an echo of the body. An answer may instead keep
// the request for the test to answer later, from its own thread.
#ifndef LISTENER_OWNER_H
#define LISTENER_OWNER_H

#include "eventlog.h"
#include "opcua_httplistener.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kelvo {

struct ListenerEvent
{
    int event = 0;
    OpcUa_StatusCode status = OpcUa_Good;
    OpcUa_Handle connection = nullptr;
    std::string body; // of a request
};

// A request the owner took and has not answered yet.
struct PendingRequest
{
    OpcUa_Listener* listener = nullptr;
    OpcUa_Handle connection = nullptr;
    OpcUa_InputStream* stream = nullptr;
    std::string body;
};

class ListenerOwner
{
public:
    // Runs inside the Request event with the body read; the result is the
    // event's.
    using Answer = std::function<OpcUa_StatusCode(PendingRequest&)>;

    ListenerOwner() : m_answer(echo) {}
    ~ListenerOwner() { dropPending(); }

    // Requests kept and not answered go, as a service that gives up drops
    // them; while their listener exists.
    void dropPending()
    {
        std::vector<PendingRequest> pending;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pending.swap(m_pending);
        }
        for (PendingRequest& request : pending)
            OpcUa_Stream_Delete(&request.stream);
    }

    static OpcUa_StatusCode callback(OpcUa_Listener* listener, OpcUa_Void* data, eOpcUa_Listener_Event event,
                                     OpcUa_Handle connection, OpcUa_InputStream** stream, OpcUa_StatusCode status)
    {
        return static_cast<ListenerOwner*>(data)->record(listener, int(event), connection, stream, status);
    }

    // Answers with the request's body.
    static OpcUa_StatusCode echo(PendingRequest& request) { return respond(request, request.body, OpcUa_Good); }

    // The response a service gives: a stream from BeginSendResponse, the
    // body, EndSendResponse with the status; the request's stream is used
    // up.
    static OpcUa_StatusCode respond(PendingRequest& request, const std::string& body, OpcUa_StatusCode status)
    {
        OpcUa_OutputStream* response = nullptr;
        OpcUa_StatusCode result =
            OpcUa_Listener_BeginSendResponse(request.listener, request.connection, &request.stream, &response);
        if (OpcUa_IsGood(result) && !body.empty())
            result = OpcUa_Stream_Write(response, reinterpret_cast<const OpcUa_Byte*>(body.data()),
                                        OpcUa_UInt32(body.size()));
        if (response == nullptr)
            return result;
        const OpcUa_StatusCode ended = OpcUa_Listener_EndSendResponse(request.listener, status, &response);
        return OpcUa_IsBad(result) ? result : ended;
    }

    void setAnswer(Answer answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = std::move(answer);
    }

    // Requests are kept for takePending instead of being answered.
    void keepRequests()
    {
        setAnswer([this](PendingRequest& request) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending.push_back(request);
            request.stream = nullptr;
            m_changed.notify_all();
            return OpcUa_Good;
        });
    }

    bool takePending(PendingRequest& request)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, kSocketWait, [&] { return !m_pending.empty(); }))
            return false;
        request = m_pending.front();
        m_pending.erase(m_pending.begin());
        return true;
    }

    // The n-th event of that kind.
    bool waitFor(int event, ListenerEvent* found = nullptr, std::size_t n = 1)
    {
        return m_events.waitFor([event](const ListenerEvent& candidate) { return candidate.event == event; }, found,
                                n);
    }

    std::size_t count(int event) const
    {
        return m_events.count([event](const ListenerEvent& candidate) { return candidate.event == event; });
    }

    // The body from the stream's read position on, as Read hands it out.
    static std::string readBody(OpcUa_InputStream* stream)
    {
        std::string bytes;
        OpcUa_Byte buffer[4096];
        for (;;) {
            OpcUa_UInt32 count = sizeof buffer;
            const OpcUa_StatusCode status = OpcUa_Stream_Read(stream, buffer, &count, nullptr, nullptr);
            bytes.append(reinterpret_cast<const char*>(buffer), count);
            if (status != OpcUa_Good)
                return bytes;
        }
    }

private:
    OpcUa_StatusCode record(OpcUa_Listener* listener, int event, OpcUa_Handle connection, OpcUa_InputStream** stream,
                            OpcUa_StatusCode status)
    {
        ListenerEvent entry{event, status, connection, std::string()};
        OpcUa_StatusCode result = OpcUa_Good;
        if (event == OpcUa_ListenerEvent_Request && stream != nullptr && *stream != nullptr) {
            entry.body = readBody(*stream);
            PendingRequest request{listener, connection, *stream, entry.body};
            Answer answer;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                answer = m_answer;
            }
            // Taken like an endpoint takes it: the pointer is nulled.
            *stream = nullptr;
            result = answer(request);
            if (request.stream != nullptr)
                *stream = request.stream; // not used up: the listener's again
        }
        m_events.add(entry);
        return result;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Answer m_answer;
    EventLog<ListenerEvent> m_events;
    std::vector<PendingRequest> m_pending;
};

} // namespace kelvo

#endif // LISTENER_OWNER_H
