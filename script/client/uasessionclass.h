#ifndef UASESSIONCLASS_H
#define UASESSIONCLASS_H

#include <QMultiHash>
#include <QMutex>
#include <QScriptValue>
#include <QScriptable>
#include <QSet>

#include "uasessionservices.h"

class QScriptContext;
class QScriptEngine;
class QSemaphore;
class UaActivateSessionRequestClass;
class UaActivateSessionResponseClass;
class UaByteStringClass;
class UaCancelRequestClass;
class UaCancelResponseClass;
class UaChannelClass;
class UaCloseSessionRequestClass;
class UaCloseSessionResponseClass;
class UaCreateSessionRequestClass;
class UaCreateSessionResponseClass;
class UaNodeIdClass;
class UaPublishRequestClass;
class UaRequestHeaderClass;
class UaSessionPrivate;
struct UaCallbackData;

// The script class "UaSession": a handle over a shared session state
// (UaSessionPrivate). createSession, activateSession, closeSession and
// cancel block inside the stack; the services of UaSessionServices wait for
// their answer while the calling thread keeps processing events;
// beginPublish returns at once and calls a script function with the answer.
// The server browser uses the class natively, from the GUI thread and its
// keep-alive thread.
//
// Locks: the completion of a request takes the static set lock first, then
// the handle's mutex; slots take only the handle's mutex, briefly.
class UaSessionClass : public UaSessionServices, protected QScriptable
{
    Q_OBJECT
    Q_PROPERTY(UaChannelClass* Channel READ getChannel WRITE setChannel)
    Q_PROPERTY(UaNodeIdClass* AuthenticationToken READ getAuthenticationToken WRITE setAuthenticationToken)
    Q_PROPERTY(UaNodeIdClass* SessionId READ getSessionId WRITE setSessionId)
    Q_PROPERTY(quint32 DefaultTimeoutHint READ getDefaultTimeoutHint WRITE setDefaultTimeoutHint)
    Q_PROPERTY(UaByteStringClass* ServerNonce READ getServerNonce)
    Q_PROPERTY(double SessionTimeout READ getSessionTimeout)

public:
    UaSessionClass();
    explicit UaSessionClass(const UaChannelClass* channel);
    UaSessionClass(const UaSessionClass& other);
    explicit UaSessionClass(const UaSessionPrivate* state);
    ~UaSessionClass() override;
    // Shares the other handle's state; the waits stay this handle's.
    UaSessionClass& operator=(const UaSessionClass& other);

    operator UaSessionPrivate*() const { return d; }

    // New handles sharing the state's values, owned by the caller.
    UaChannelClass* getChannel() const;
    void setChannel(const UaChannelClass* channel);
    UaNodeIdClass* getAuthenticationToken() const;
    void setAuthenticationToken(const UaNodeIdClass* token);
    UaNodeIdClass* getSessionId() const;
    void setSessionId(const UaNodeIdClass* id);
    quint32 getDefaultTimeoutHint() const;
    void setDefaultTimeoutHint(quint32 timeoutHint);
    UaByteStringClass* getServerNonce() const;
    double getSessionTimeout() const;

    // Polls the semaphore in 1 ms steps, processing events in between, until
    // it is released or twice the timeout hint has passed (0: no limit).
    bool waitForCallback(unsigned int requestHandle, QSemaphore* semaphore, unsigned int timeoutHint);
    // The per-handle part of a completion, under the set lock.
    OpcUa_StatusCode requestComplete(OpcUa_Channel channel,
                                     void* response,
                                     OpcUa_EncodeableType* responseType,
                                     UaCallbackData* record,
                                     OpcUa_StatusCode status);
    // Whether the handle still exists; the caller holds sessionsLock().
    static bool isLive(UaSessionClass* session);
    static QMutex& sessionsLock();

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);

public slots:
    UaStatusCodeClass createSession(UaCreateSessionRequestClass* pRequest, UaCreateSessionResponseClass* pResponse);
    UaStatusCodeClass activateSession(UaActivateSessionRequestClass* pRequest,
                                      UaActivateSessionResponseClass* pResponse);
    UaStatusCodeClass closeSession(UaCloseSessionRequestClass* pRequest, UaCloseSessionResponseClass* pResponse);
    UaStatusCodeClass cancel(UaCancelRequestClass* pRequest, UaCancelResponseClass* pResponse);
    void buildRequestHeader(UaRequestHeaderClass* pRequestHeader);
    UaStatusCodeClass beginPublish(UaPublishRequestClass* pRequest, QScriptValue callbackFunction,
                                   QScriptValue callbackData);

protected:
    UaStatusCodeClass invokeService(const UaSessionService& service, UaStructPayload* request,
                                    UaStructPayload* response) override;

private:
    struct Wait
    {
        QSemaphore* semaphore;
        UaCallbackData* record;
    };

    // Good, or the status the slot returns without a stack call.
    OpcUa_StatusCode checkChannel(const QString& source) const;
    OpcUa_StatusCode checkParameters(const char* slot,
                                     const char* checkSource,
                                     const void* request,
                                     const void* response) const;
    void enterWait(UaCallbackData* record, QSemaphore* semaphore);
    // Removes the entry made for the record; false when the completion has
    // taken it already.
    bool removeWait(UaCallbackData* record);
    void completePublish(void* response, OpcUa_EncodeableType* responseType, UaCallbackData* record,
                         OpcUa_StatusCode status);
    void addToSessions();

    UaSessionPrivate* d;
    QMutex m_mutex;
    QMultiHash<quint32, Wait> m_waits;

    static QSet<UaSessionClass*> m_sSetSessions;
    static QMutex m_sMutexSessions;
};

// The response callback of every session request.
OpcUa_StatusCode UaSession_RequestComplete(OpcUa_Channel hChannel,
                                           OpcUa_Void* pResponse,
                                           OpcUa_EncodeableType* pResponseType,
                                           OpcUa_Void* pCallbackData,
                                           OpcUa_StatusCode uStatus);

#endif // UASESSIONCLASS_H
