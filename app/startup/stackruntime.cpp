#include "stackruntime.h"

#include <utility>

namespace
{
bool s_failNextStart = false;
QvoStackRuntime::Observer s_observer;

void notify(QvoStackRuntime::Event event)
{
    if (s_observer)
        s_observer(event);
}
} // namespace

// The stack's calls are wired here when the stack core lands; until then the
// runtime has nothing to bring up. The order they take:
//   start: configuration record (trace output none (4098), trace level 0x3E,
//          -1 for the serializer, thread-pool and transport limits, thread
//          pool off, block on add, timeout 0xFFFFFFFF, no client threads,
//          writes may block); OpcUa_P_Initialize(&g_hPlatformLayer);
//          OpcUa_ProxyStub_Initialize(g_hPlatformLayer, &record);
//          OpcUa_Timer_Create(&timer, 1000, timercb, timercb, null) (status
//          ignored); OpcUa_EncodeableTypeTable_Create(&g_typeTable);
//          OpcUa_EncodeableTypeTable_AddTypes(&g_typeTable, 0,
//          OpcUa_KnownEncodeableTypes). A bad status undoes the steps done.
//   stop:  OpcUa_Timer_Delete, OpcUa_EncodeableTypeTable_Delete,
//          OpcUa_ProxyStub_Clear, OpcUa_P_Clean.

QvoStackRuntime::~QvoStackRuntime()
{
    stop();
}

bool QvoStackRuntime::start()
{
    if (m_bRunning)
        return true;
    if (s_failNextStart) {
        s_failNextStart = false;
        return false;
    }
    m_bRunning = true;
    notify(Started);
    return true;
}

void QvoStackRuntime::stop()
{
    if (!m_bRunning)
        return;
    m_bRunning = false;
    notify(Stopped);
}

void QvoStackRuntime::failNextStart()
{
    s_failNextStart = true;
}

void QvoStackRuntime::setObserver(Observer observer)
{
    s_observer = std::move(observer);
}
