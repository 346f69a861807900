/*
 * Brings script values back to the thread of the one wrapper object, by signal for a publish
 * answer and by deferred deletion for a callback holder. Deleting a completion record uses the
 * second path, so it may happen on another thread.
 */
#include "uacallbackwrapper.h"

#include <QMetaObject>
#include <QThread>

#include "uacallbackdata.h"

UaCallbackWrapper* UaCallbackWrapper::m_pCallbackWrapper = nullptr;

UaCallbackWrapper::UaCallbackWrapper()
{
    // Queued connections copy arguments by registered type, so both must be known before the first
    // emit crosses threads.
    qRegisterMetaType<QScriptValue>("QScriptValue");
    qRegisterMetaType<UaPublishResponseClass>("UaPublishResponseClass");
}

UaCallbackWrapper* UaCallbackWrapper::instance()
{
    // Made once, on the thread of the first call, and kept for the process.
    static UaCallbackWrapper* const wrapper = new UaCallbackWrapper;
    m_pCallbackWrapper = wrapper;
    return wrapper;
}

void UaCallbackWrapper::publishComplete(const UaPublishResponseClass& response,
                                        const QScriptValue& callbackFunction,
                                        const QScriptValue& callbackData)
{
    emit sigPublishComplete(response, callbackFunction, callbackData);
}

void UaCallbackWrapper::releaseLater(UaScriptCallback* callback)
{
    if (!callback)
        return;
    if (QThread::currentThread() == thread())
    {
        delete callback;
        return;
    }
    // Runs once the wrapper's thread returns to its event loop; the caller must not use callback
    // after this.
    QMetaObject::invokeMethod(
        this, [callback] { delete callback; }, Qt::QueuedConnection);
}

UaCallbackData::~UaCallbackData()
{
    // Without a callback the wrapper is left alone, so deleting such a record cannot create it on
    // the wrong thread.
    if (m_pCallback)
        UaCallbackWrapper::instance()->releaseLater(m_pCallback);
}
