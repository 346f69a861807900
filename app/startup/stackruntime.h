#ifndef STACKRUNTIME_H
#define STACKRUNTIME_H

#include <functional>

#include "opcua_encodeabletype.h"
#include "opcua_proxystub.h"

// The application's own table of every known encodeable type, beside the one
// the stack keeps: the script layer looks descriptors up in it. It holds the
// types while the stack runtime runs.
extern OpcUa_EncodeableTypeTable g_typeTable;

// The OPC UA stack as the program brings it up before the main window and
// takes it down after it: platform layer, stack core with its configuration
// record, the one-second stack timer and the application's encodeable type
// table.
class QvoStackRuntime
{
public:
    enum Event
    {
        Started,
        Stopped
    };
    using Observer = std::function<void(Event)>;

    QvoStackRuntime() = default;
    QvoStackRuntime(const QvoStackRuntime&) = delete;
    QvoStackRuntime& operator=(const QvoStackRuntime&) = delete;
    ~QvoStackRuntime();

    // Brings the stack up; false when a step fails, with the steps already
    // done taken down again.
    bool start();
    // Takes the stack down in the reverse order of start(); harmless when it
    // is not running.
    void stop();
    bool isRunning() const { return m_bRunning; }

    // The stack configuration record the program starts the stack with.
    static OpcUa_ProxyStub_Configuration configuration();

    // Tests: the next start() fails as a failing stack would.
    static void failNextStart();
    // Tests: told of every start and stop.
    static void setObserver(Observer observer);

private:
    bool m_bRunning = false;
};

#endif // STACKRUNTIME_H
