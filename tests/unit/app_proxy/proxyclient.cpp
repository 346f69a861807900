/*
 * Sends one Read without blocking and collects its answer through a completion callback. After
 * connect(), sendRead() resets the shared state and starts the send, onResponse() stores the
 * answer, and waitForAnswer() turns the event loop until it is marked as arrived. A mutex guards
 * the answer and the channel handle they share.
 */
#include "proxyclient.h"

#include "opcua_encodeableobject.h"
#include "opcua_statuscodes.h"
#include "stackmessage.h"
#include "uachannelclass.h"

ProxyClient::ProxyClient()
    : m_channel(new UaChannelClass)
    , m_state(std::make_shared<State>())
{
}

ProxyClient::~ProxyClient()
{
    vanish();
}

OpcUa_StatusCode ProxyClient::connect(const QString& url)
{
    return static_cast<OpcUa_StatusCode>(m_channel->connect(url).getStatusCode());
}

OpcUa_StatusCode ProxyClient::sendRead(double maxAge, OpcUa_UInt32 requestHandle, OpcUa_UInt32 timeoutHint)
{
    {
        // Resetting first keeps an earlier answer from ending the next wait. The static callback
        // needs the channel handle for decoding.
        QMutexLocker lock(&m_state->mutex);
        m_state->answer = Answer();
        m_state->channel = m_channel->getChannel();
    }
    OpcUa_ReadRequest request;
    OpcUa_ReadRequest_Initialize(&request);
    request.RequestHeader.RequestHandle = requestHandle;
    request.RequestHeader.TimeoutHint = timeoutHint;
    request.MaxAge = maxAge;
    OpcUa_ReadValueId node;
    OpcUa_ReadValueId_Initialize(&node);
    node.NodeId.Identifier.Numeric = 2258; // the server's current time
    node.AttributeId = 13;
    request.NoOfNodesToRead = 1;
    // Points to a local variable, so the request must not be cleared with the stack's freeing
    // functions.
    request.NodesToRead = &node;
    Bytes body = encodeMessage(&request, &OpcUa_ReadRequest_EncodeableType);
    if (body.empty())
        return OpcUa_BadEncodingError;
    OpcUa_ByteString encoded;
    encoded.Length = static_cast<OpcUa_Int32>(body.size());
    encoded.Data = body.data();
    // Sent encoded, so that the client waits longer than the hint it sends:
    // what comes back at the hint is the proxy's answer, not its own.
    auto* hold = new std::shared_ptr<State>(m_state);
    const OpcUa_StatusCode status =
        OpcUa_Channel_BeginSendEncodedRequest(m_channel->getChannel(), &encoded, 120000, &ProxyClient::onResponse, hold);
    // After a failed start the state reference is freed here; otherwise onResponse() frees it.
    if (OpcUa_IsBad(status))
        delete hold;
    return status;
}

ProxyClient::Answer ProxyClient::waitForAnswer()
{
    // The lock is released between checks so that the callback can store its answer. After a
    // timeout, arrived is still false.
    turnEventsUntil([this] {
        QMutexLocker lock(&m_state->mutex);
        return m_state->answer.arrived;
    });
    QMutexLocker lock(&m_state->mutex);
    return m_state->answer;
}

void ProxyClient::vanish()
{
    // The channel is gone afterwards, so neither connect() nor sendRead() may follow.
    m_channel.reset();
}

OpcUa_StatusCode ProxyClient::onResponse(OpcUa_Connection*,
                                         OpcUa_Void* callbackData,
                                         OpcUa_StatusCode status,
                                         OpcUa_InputStream** stream)
{
    // Takes over the reference made in sendRead(), which keeps the state alive even if the client
    // is gone.
    std::unique_ptr<std::shared_ptr<State>> hold(static_cast<std::shared_ptr<State>*>(callbackData));
    State& state = **hold;
    Answer answer;
    answer.arrived = true;
    answer.status = status;
    void* response = nullptr;
    OpcUa_EncodeableType* responseType = nullptr;
    if (OpcUa_IsGood(status) && stream && *stream) {
        OpcUa_Channel channel = nullptr;
        {
            QMutexLocker lock(&state.mutex);
            channel = state.channel;
        }
        answer.status = OpcUa_Channel_DecodeResponse(channel, *stream, &responseType, &response);
    }
    if (response && responseType->TypeId == OpcUa_ServiceFault_EncodeableType.TypeId) {
        const OpcUa_ResponseHeader& header = static_cast<OpcUa_ServiceFault*>(response)->ResponseHeader;
        answer.fault = true;
        answer.status = header.ServiceResult;
        answer.requestHandle = header.RequestHandle;
    } else if (response && responseType->TypeId == OpcUa_ReadResponse_EncodeableType.TypeId) {
        const auto* read = static_cast<OpcUa_ReadResponse*>(response);
        answer.status = read->ResponseHeader.ServiceResult;
        answer.requestHandle = read->ResponseHeader.RequestHandle;
        // Any other result leaves value at 0.
        if (read->NoOfResults > 0 && read->Results[0].Value.Datatype == OpcUaType_Int32)
            answer.value = read->Results[0].Value.Value.Int32;
    }
    if (response)
        OpcUa_EncodeableObject_Delete(responseType, &response);
    // The answer is stored whole, after decoding. The lock, declared after hold, is released
    // before hold can free the mutex.
    QMutexLocker lock(&state.mutex);
    state.answer = answer;
    return OpcUa_Good;
}
