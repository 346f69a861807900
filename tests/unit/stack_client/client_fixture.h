// What the client channel's tests share: the stack per test with its trace
// in a file of the test's own, recorders of the channel's events and of
// asynchronous responses, and a channel connected to a server without
// security.
#ifndef CLIENT_FIXTURE_H
#define CLIENT_FIXTURE_H

#include "opcua_channel.h"
#include "opcua_clientapi.h"
#include "opcua_encodeableobject.h"
#include "opcua_p_cryptofactory.h"
#include "stackbytes.h"
#include "tcp_fixture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace kelvo {

constexpr std::chrono::milliseconds kEventWait = kelvo::kWaitDeadline;

// The events the channel reports to the application, in order.
class ChannelEvents
{
public:
    struct Event
    {
        eOpcUa_Channel_Event event;
        OpcUa_StatusCode status;
        OpcUa_UInt32 tokenId; // of a token record of the UA TCP kind, else 0
    };

    static OpcUa_StatusCode callback(OpcUa_Channel hChannel,
                                     OpcUa_Void* pCallbackData,
                                     eOpcUa_Channel_Event eEvent,
                                     OpcUa_StatusCode uStatus,
                                     OpcUa_Channel_SecurityToken* pToken)
    {
        (void)hChannel;
        auto* self = static_cast<ChannelEvents*>(pCallbackData);
        Event event{eEvent, uStatus, 0};
        if (pToken != nullptr && pToken->eTokenType == OpcUa_Channel_SecurityTokenType_UaTcp &&
            pToken->Token.TcpToken != nullptr)
            event.tokenId = pToken->Token.TcpToken->TokenId;
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_events.push_back(event);
        self->m_changed.notify_all();
        return OpcUa_Good;
    }

    std::vector<Event> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    // Waits for the n-th event of the kind (1 = the first) and returns it.
    bool waitFor(eOpcUa_Channel_Event kind, Event* pEvent = nullptr, int n = 1) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kEventWait, [&] {
            int seen = 0;
            for (const Event& event : m_events)
            {
                if (event.event == kind && ++seen == n)
                {
                    if (pEvent != nullptr)
                        *pEvent = event;
                    return true;
                }
            }
            return false;
        });
    }

    int count(eOpcUa_Channel_Event kind) const
    {
        int n = 0;
        for (const Event& event : events())
            n += event.event == kind ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// Asynchronous responses as they arrive; the objects are freed with it.
class Responses
{
public:
    struct Response
    {
        OpcUa_StatusCode status;
        OpcUa_EncodeableType* type;
        void* object;
        std::chrono::steady_clock::time_point at;
    };

    ~Responses() { clear(); }

    // Frees the responses; the stack must still be up.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Response& response : m_responses)
            OpcUa_EncodeableObject_Delete(response.type, &response.object);
        m_responses.clear();
    }

    static OpcUa_StatusCode callback(OpcUa_Channel hChannel,
                                     OpcUa_Void* pResponse,
                                     OpcUa_EncodeableType* pType,
                                     OpcUa_Void* pCallbackData,
                                     OpcUa_StatusCode uStatus)
    {
        (void)hChannel;
        auto* self = static_cast<Responses*>(pCallbackData);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_responses.push_back({uStatus, pType, pResponse, std::chrono::steady_clock::now()});
        self->m_changed.notify_all();
        return OpcUa_Good;
    }

    bool waitForCount(std::size_t n, std::chrono::milliseconds wait = kEventWait) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, wait, [&] { return m_responses.size() >= n; });
    }

    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_responses.size();
    }

    Response at(std::size_t index) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_responses.at(index);
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Response> m_responses;
};

// Clears each element of a returned array and frees it.
template <typename T>
void clearArray(T* pArray, OpcUa_Int32 count, void (*pfnClear)(T*))
{
    for (OpcUa_Int32 i = 0; pArray != nullptr && i < count; i++)
        pfnClear(&pArray[i]);
    OpcUa_Memory_Free(pArray);
}

// The time-out hint of a request that names none.
constexpr OpcUa_UInt32 kTimeoutHint = 10000;

// A request header with the handle and time-out hint.
inline OpcUa_RequestHeader requestHeader(OpcUa_UInt32 uHandle, OpcUa_UInt32 uTimeoutHint = kTimeoutHint)
{
    OpcUa_RequestHeader header;
    OpcUa_RequestHeader_Initialize(&header);
    header.RequestHandle = uHandle;
    header.TimeoutHint = uTimeoutHint;
    header.Timestamp = OpcUa_DateTime_UtcNow();
    return header;
}

// One ReadValueId for the value of ns=0;i=2258 (the server's current time).
inline OpcUa_ReadValueId currentTimeNode()
{
    OpcUa_ReadValueId node;
    OpcUa_ReadValueId_Initialize(&node);
    node.NodeId.Identifier.Numeric = 2258;
    node.AttributeId = 13;
    return node;
}

class ClientTest : public TcpTest
{
protected:
    void SetUp() override
    {
        TcpTest::SetUp();
        ASSERT_EQ(OpcUa_Channel_Create(&m_channel, OpcUa_Channel_SerializerType_Binary), OpcUa_Good);
    }
    void TearDown() override
    {
        OpcUa_Channel_Delete(&m_channel);
        m_responses.clear();
        TcpTest::TearDown();
    }

    // A synchronous unsecured connect to the URL; the token goes to
    // *ppToken when asked for.
    OpcUa_StatusCode connect(const std::string& url,
                             OpcUa_UInt32 uLifetime = 600000,
                             OpcUa_Channel_SecurityToken** ppToken = nullptr,
                             OpcUa_UInt32 uTimeout = 20000)
    {
        OpcUa_Channel_SecurityToken* pToken = nullptr;
        return OpcUa_Channel_Connect(m_channel, url.c_str(), OpcUa_TransportProfile_UaTcp, ChannelEvents::callback,
                                     &m_events, nullptr, nullptr, nullptr, nullptr,
                                     OpcUa_String_FromCString(OpcUa_SecurityPolicy_None), uLifetime,
                                     OpcUa_MessageSecurityMode_None, ppToken != nullptr ? ppToken : &pToken,
                                     uTimeout);
    }

    // A synchronous Read of the current time; the response's parts are
    // cleared here.
    OpcUa_StatusCode read(OpcUa_UInt32 uHandle, OpcUa_ResponseHeader* pHeader = nullptr,
                          OpcUa_UInt32 uTimeoutHint = kTimeoutHint)
    {
        OpcUa_RequestHeader header = requestHeader(uHandle, uTimeoutHint);
        OpcUa_ReadValueId node = currentTimeNode();
        OpcUa_ResponseHeader responseHeader;
        OpcUa_ResponseHeader_Initialize(&responseHeader);
        OpcUa_Int32 noOfResults = 0;
        OpcUa_DataValue* pResults = nullptr;
        OpcUa_Int32 noOfDiagnostics = 0;
        OpcUa_DiagnosticInfo* pDiagnostics = nullptr;
        const OpcUa_StatusCode uStatus =
            OpcUa_ClientApi_Read(m_channel, &header, 0, OpcUa_TimestampsToReturn_Both, 1, &node, &responseHeader,
                                 &noOfResults, &pResults, &noOfDiagnostics, &pDiagnostics);
        clearArray(pResults, noOfResults, OpcUa_DataValue_Clear);
        clearArray(pDiagnostics, noOfDiagnostics, OpcUa_DiagnosticInfo_Clear);
        if (pHeader != nullptr)
            *pHeader = responseHeader;
        else
            OpcUa_ResponseHeader_Clear(&responseHeader);
        return uStatus;
    }

    // Starts a Read with the time-out hint; the response goes to the
    // recorder.
    OpcUa_StatusCode beginRead(OpcUa_UInt32 uHandle, OpcUa_UInt32 uTimeoutHint, Responses* pResponses)
    {
        OpcUa_RequestHeader header = requestHeader(uHandle, uTimeoutHint);
        OpcUa_ReadValueId node = currentTimeNode();
        return OpcUa_ClientApi_BeginRead(m_channel, &header, 0, OpcUa_TimestampsToReturn_Both, 1, &node,
                                         Responses::callback, pResponses);
    }

    // Outlive the channel, whose deletion may still complete requests.
    ChannelEvents m_events;
    Responses m_responses;
    OpcUa_Channel m_channel = nullptr;
};

} // namespace kelvo

#endif
