/*
 * Brings the OPC UA stack up in a fixed order, platform layer, proxy stub, timer, type table, and
 * takes it down in reverse. A start that fails undoes the steps already done and leaves the object
 * stopped. The handles are shared by the whole file while m_bRunning belongs to one object, so
 * only one object may be running at a time. The observer hears of completed starts and stops, not
 * of failures.
 */
#include "stackruntime.h"

#include "opcua_core.h"
#include "opcua_p_interface.h"
#include "opcua_proxystub.h"
#include "opcua_trace.h"
#include "opcua_types.h"

#include <utility>

OpcUa_EncodeableTypeTable g_typeTable;

namespace
{
bool s_failNextStart = false;
QvoStackRuntime::Observer s_observer;

OpcUa_Port_CallTable* g_hPlatformLayer = nullptr;
OpcUa_Timer s_hTimer = nullptr;

// The program's own stack timer: it keeps the timer thread busy and does
// nothing else.
OpcUa_StatusCode timercb(OpcUa_Void*, OpcUa_Timer, OpcUa_UInt32)
{
    return OpcUa_Good;
}

// The steps below the type table, in reverse order of start().
void takeDown()
{
    // Null when the timer could not be created, which start() tolerates.
    if (s_hTimer)
        OpcUa_Timer_Delete(&s_hTimer);
    OpcUa_ProxyStub_Clear();
    OpcUa_P_Clean(&g_hPlatformLayer);
}

void notify(QvoStackRuntime::Event event)
{
    if (s_observer)
        s_observer(event);
}
} // namespace

OpcUa_ProxyStub_Configuration QvoStackRuntime::configuration()
{
    OpcUa_ProxyStub_Configuration record;
    // No trace output: the program never names a trace file, and console
    // output would mix with an unattended run's own.
    record.TraceEnabled = OPCUA_TRACE_OUTPUT_NONE;
    record.TraceLevel = 0x3E;
    record.iSerializer_MaxAlloc = -1;
    record.iSerializer_MaxStringLength = -1;
    record.iSerializer_MaxByteStringLength = -1;
    record.iSerializer_MaxArrayLength = -1;
    record.iSerializer_MaxMessageSize = -1;
    record.bSecureListener_ThreadPool_Enabled = OpcUa_False;
    record.iSecureListener_ThreadPool_MinThreads = -1;
    record.iSecureListener_ThreadPool_MaxThreads = -1;
    record.iSecureListener_ThreadPool_MaxJobs = -1;
    record.bSecureListener_ThreadPool_BlockOnAdd = OpcUa_True;
    record.uSecureListener_ThreadPool_Timeout = OpcUa_Infinite;
    record.bTcpListener_ClientThreadsEnabled = OpcUa_False;
    record.iTcpListener_DefaultChunkSize = -1;
    record.iTcpListener_HelloTimeout = -1;
    record.iTcpConnection_DefaultChunkSize = -1;
    record.iTcpTransport_MaxMessageLength = -1;
    record.iTcpTransport_MaxChunkCount = -1;
    record.bTcpStream_ExpectWriteToBlock = OpcUa_True;
    return record;
}

QvoStackRuntime::~QvoStackRuntime()
{
    // Does nothing after an explicit stop() or a failed start.
    stop();
}

bool QvoStackRuntime::start()
{
    if (m_bRunning)
        return true;
    // Works once: the flag is cleared as it is used, so the next call starts normally. A call on a
    // running object returns above and leaves it set.
    if (s_failNextStart) {
        s_failNextStart = false;
        return false;
    }

    const OpcUa_ProxyStub_Configuration record = configuration();
    g_hPlatformLayer = nullptr;
    if (OpcUa_IsBad(OpcUa_P_Initialize(&g_hPlatformLayer)))
        return false;
    if (OpcUa_IsBad(OpcUa_ProxyStub_Initialize(g_hPlatformLayer, &record))) {
        // Only the platform layer is up here; takeDown() would also clear a proxy stub that never
        // started.
        OpcUa_P_Clean(&g_hPlatformLayer);
        return false;
    }
    // The timer has no job; a failure to create it changes nothing.
    s_hTimer = nullptr;
    // Ticks every 1000 ms; the same empty callback also serves for the timer's end.
    OpcUa_Timer_Create(&s_hTimer, 1000, timercb, timercb, nullptr);

    if (OpcUa_IsBad(OpcUa_EncodeableTypeTable_Create(&g_typeTable))) {
        takeDown();
        return false;
    }
    if (OpcUa_IsBad(OpcUa_EncodeableTypeTable_AddTypes(&g_typeTable, 0, OpcUa_KnownEncodeableTypes))) {
        // The table exists from here on, so it is deleted before the layers beneath it.
        OpcUa_EncodeableTypeTable_Delete(&g_typeTable);
        takeDown();
        return false;
    }

    // Set only after the last step, so stop() never meets a half-built stack.
    m_bRunning = true;
    notify(Started);
    return true;
}

void QvoStackRuntime::stop()
{
    if (!m_bRunning)
        return;
    // Cleared first, so a further stop(), even from the observer, returns at once.
    m_bRunning = false;
    OpcUa_EncodeableTypeTable_Delete(&g_typeTable);
    takeDown();
    notify(Stopped);
}

void QvoStackRuntime::failNextStart()
{
    s_failNextStart = true;
}

void QvoStackRuntime::setObserver(Observer observer)
{
    // Replaces the previous observer; an empty function turns notification off.
    s_observer = std::move(observer);
}
