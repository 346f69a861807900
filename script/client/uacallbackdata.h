#ifndef UACALLBACKDATA_H
#define UACALLBACKDATA_H

#include <QScriptValue>

#include "opcua_encodeabletype.h"
#include "uaref.h"
#include "uastructpayload.h"

class UaSessionClass;

// The script function of an asynchronous publish and the value handed back
// to it. Script values belong to their engine's thread: the holder is
// created and deleted there, and only carried across the stack's threads.
struct UaScriptCallback
{
    QScriptValue function;
    QScriptValue data;
};

// The completion record of one session request, handed to the stack as
// callback data. It is deleted exactly once: by the waiting slot after the
// completion released it, or by the completion itself when the slot gave up
// (or for an asynchronous publish).
struct UaCallbackData
{
    UaCallbackData() = default;
    UaCallbackData(const UaCallbackData&) = delete;
    UaCallbackData& operator=(const UaCallbackData&) = delete;
    // Sends the script callback (if any) back to its thread for deletion.
    ~UaCallbackData();

    quint32 m_uRequestHandle = 0;
    // The numeric NodeId of the request's data type.
    quint32 m_uRequestType = 0;
    UaSessionClass* m_pSession = nullptr;
    // The script's response object; null for the asynchronous publish.
    UaRef<UaStructPayload> m_pResponse;
    // The response type the service answers with.
    const OpcUa_EncodeableType* m_pResponseType = nullptr;
    UaScriptCallback* m_pCallback = nullptr;
    bool m_bAsynchronous = false;
    // Good until the completion records a failure.
    quint32 m_uStatus = 0;
};

#endif // UACALLBACKDATA_H
