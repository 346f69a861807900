#ifndef UAUNDERLYINGCHANNEL_H
#define UAUNDERLYINGCHANNEL_H

#include <QByteArray>

#include <functional>

#include "opcua_channel.h"

// The proxy's channel to the real server for one client's secure channel:
// security None, no certificate. It reports its loss (the real server
// dropped it, not a disconnect of the proxy's own) once, through the
// function it is given on the channel's network thread, or to the call that
// found it (beginInvoke). Deleted, it closes the secure channel, unless it
// was left to the real server: then only its connection goes, as that of a
// client that vanished, and the real server keeps the channel as it would
// keep that client's.
class UaUnderlyingChannel
{
public:
    using LostFunction = std::function<void(UaUnderlyingChannel* channel, OpcUa_StatusCode status)>;

    explicit UaUnderlyingChannel(LostFunction onLost);
    // Disconnects and waits for the channel's thread: never on that thread.
    ~UaUnderlyingChannel();
    UaUnderlyingChannel(const UaUnderlyingChannel&) = delete;
    UaUnderlyingChannel& operator=(const UaUnderlyingChannel&) = delete;

    // Opens the channel and waits at most timeout ms; BadTimeout after it.
    OpcUa_StatusCode connect(const QByteArray& url, OpcUa_UInt32 timeout);
    // Sends a request as OpcUa_Channel_BeginInvokeService does. A loss that
    // the call itself finds (the connection went while the request was
    // sent) is reported before the call returns, on the caller's thread: it
    // goes to *lost instead of the loss function, since the caller may hold
    // what that function takes. *lost is Good when the call found none.
    OpcUa_StatusCode beginInvoke(const char* serviceName,
                                 void* request,
                                 OpcUa_EncodeableType* requestType,
                                 OpcUa_Channel_ResponseCallback* callback,
                                 void* callbackData,
                                 OpcUa_StatusCode* lost);
    OpcUa_Channel channel() const { return m_hChannel; }
    // The reason the real server gave in the Error message that refused the
    // connect or ended the channel; empty when it sent none.
    QByteArray errorReason() const;
    // Deleting it drops the connection without closing the secure channel.
    void leaveToServer() { m_bClose = false; }

private:
    static OpcUa_StatusCode onStateChanged(OpcUa_Channel channel,
                                           OpcUa_Void* callbackData,
                                           eOpcUa_Channel_Event event,
                                           OpcUa_StatusCode status,
                                           OpcUa_Channel_SecurityToken* token);

    OpcUa_Channel m_hChannel = nullptr;
    LostFunction m_onLost;
    // Kept from a connect that failed, whose channel is gone.
    QByteArray m_refusal;
    bool m_bClose = true;
};

#endif // UAUNDERLYINGCHANNEL_H
