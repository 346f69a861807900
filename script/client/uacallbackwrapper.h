#ifndef UACALLBACKWRAPPER_H
#define UACALLBACKWRAPPER_H

#include <QObject>
#include <QScriptValue>

#include "uapublishresponseclass.h"

struct UaScriptCallback;

// Carries the answers of asynchronous publishes from the stack's threads to
// the GUI thread: the script host connects sigPublishComplete, queued, to
// the main window's slot that calls the script function. One instance for
// the process, made on the GUI thread by the script host's first call.
class UaCallbackWrapper : public QObject
{
    Q_OBJECT

public:
    static UaCallbackWrapper* instance();

    // Emits sigPublishComplete with the three values.
    void publishComplete(const UaPublishResponseClass& response,
                         const QScriptValue& callbackFunction,
                         const QScriptValue& callbackData);
    // Deletes the script values on this object's thread, where their engine
    // lives; from any thread.
    void releaseLater(UaScriptCallback* callback);

signals:
    void sigPublishComplete(const UaPublishResponseClass& response,
                            const QScriptValue& callbackFunction,
                            const QScriptValue& callbackData);

private:
    UaCallbackWrapper();
    static UaCallbackWrapper* m_pCallbackWrapper;
};

#endif // UACALLBACKWRAPPER_H
