#ifndef PROXYCLIENT_H
#define PROXYCLIENT_H

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QString>
#include <QThread>

#include <chrono>
#include <memory>

#include "opcua_channel.h"
#include "opcua_types.h"
#include "eventwait.h"

class UaChannelClass;

// A client under test for the proxy, on this stack's own client channel. It
// sends one Read at a time without waiting, so that the test thread can
// turn its event loop meanwhile: script hooks and the trace's move step run
// there.
class ProxyClient
{
public:
    // What came back for the Read.
    struct Answer
    {
        bool arrived = false;
        // Good, the ServiceResult of a ServiceFault, or the call's failure.
        OpcUa_StatusCode status = OpcUa_Good;
        bool fault = false;
        OpcUa_UInt32 requestHandle = 0;
        // The Int32 value of the first result of a ReadResponse.
        OpcUa_Int32 value = 0;
    };

    ProxyClient();
    ~ProxyClient();
    ProxyClient(const ProxyClient&) = delete;
    ProxyClient& operator=(const ProxyClient&) = delete;

    OpcUa_StatusCode connect(const QString& url);
    // A Read of one node; the underlying test server reads its MaxAge.
    OpcUa_StatusCode sendRead(double maxAge, OpcUa_UInt32 requestHandle, OpcUa_UInt32 timeoutHint = 60000);
    // Turns the event loop until the answer is there (generously).
    Answer waitForAnswer();
    // The client goes away, whatever it still waits for.
    void vanish();

private:
    static OpcUa_StatusCode onResponse(OpcUa_Connection*,
                                       OpcUa_Void* callbackData,
                                       OpcUa_StatusCode status,
                                       OpcUa_InputStream** stream);

    // Shared with a completion that may still come after the client went.
    struct State
    {
        QMutex mutex;
        Answer answer;
        OpcUa_Channel channel = nullptr;
    };
    std::unique_ptr<UaChannelClass> m_channel;
    std::shared_ptr<State> m_state;
};

// Turns the event loop until the condition holds; false when it did not
// within a generous time.
template <typename Condition>
bool turnEventsUntil(Condition condition)
{
    return kelvo::waitTurningEvents(condition, std::chrono::seconds(60));
}

// Turns the event loop for a while: for what must not happen.
inline void turnEventsFor(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

#endif // PROXYCLIENT_H
