/*
 * Sends a session's services to the stack and brings the answers back in three ways. Create,
 * activate, close and cancel block in one stack call; invokeService starts a call and pumps events
 * until the completion wakes it; beginPublish returns at once and its answer goes to a script
 * callback. The last two share UaSession_RequestComplete, which finds its way back through a
 * UaCallbackData record. The set of live sessions and its lock keep completions away from
 * destroyed handles, and each handle's m_mutex guards its table of waits. Where both locks are
 * needed, the set's lock comes first.
 */
#include "uasessionclass.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScriptContext>
#include <QScriptEngine>
#include <QSemaphore>

#include "opcua_statuscodes.h"
#include "qvoapplicationinterface.h"
#include "qvostatuscodetext.h"
#include "uaactivatesessionrequestclass.h"
#include "uaactivatesessionresponseclass.h"
#include "uabytestringclass.h"
#include "uacallbackdata.h"
#include "uacallbackwrapper.h"
#include "uacancelrequestclass.h"
#include "uacancelresponseclass.h"
#include "uachannelclass.h"
#include "uaclosesessionrequestclass.h"
#include "uaclosesessionresponseclass.h"
#include "uacreatesessionrequestclass.h"
#include "uacreatesessionresponseclass.h"
#include "uacstruct.h"
#include "uadatetimeclass.h"
#include "uanodeidclass.h"
#include "uapayloadcost.h"
#include "uapublishrequestclass.h"
#include "uapublishresponseclass.h"
#include "uarequestheaderclass.h"
#include "uaresponseheaderprivate.h"
#include "uasessionprivate.h"

namespace
{
// Response types that carry only a header: the ServiceFault and the bare
// ResponseHeader.
const OpcUa_UInt32 s_serviceFaultTypeId = 395;
const OpcUa_UInt32 s_responseHeaderTypeId = 392;

const char* const s_completeSource = "UaSession_RequestComplete";

QString sessionSource(const char* slot)
{
    return QStringLiteral("UaSession::%1()").arg(QLatin1String(slot));
}

void logError(const QString& message, const QString& source)
{
    qvoLog(Error, message, source);
}

// A response the stack handed over and nobody takes: cleared through its
// type and freed.
void dropResponse(void* response, OpcUa_EncodeableType* responseType)
{
    if (!response)
        return;
    if (responseType && responseType->Clear)
        responseType->Clear(response);
    OpcUa_Memory_Free(response);
}

// Moves a stack response into the script response: only its header for a
// fault, the whole response for the service's own type. Anything else is
// not read; the result tells the caller so. The stack's structure is freed.
bool takeResponse(UaStructPayload& target,
                  const OpcUa_EncodeableType* expected,
                  void* response,
                  OpcUa_EncodeableType* responseType)
{
    // Needs a response type that is not null; both callers test that first. The response pointer
    // is dead on return whatever the result, so a caller must not drop it again.
    bool taken = true;
    // Both types begin with the header, so the pointer can be read as one. A fault counts as
    // taken: the caller sees true, and the reason for the failure is in the header's
    // ServiceResult.
    if (responseType->TypeId == s_serviceFaultTypeId || responseType->TypeId == s_responseHeaderTypeId)
        target.payloadAs<UaResponseHeaderPrivate>(0)->attach(*static_cast<OpcUa_ResponseHeader*>(response));
    else if (expected && responseType->TypeId == expected->TypeId)
        target.attachC(response);
    else
        taken = false;
    dropResponse(response, responseType);
    return taken;
}
} // namespace

QSet<UaSessionClass*> UaSessionClass::m_sSetSessions;
// Not recursive, and held for the whole of a session's completion: code that runs inside one must
// not make or destroy a session handle, as both take this lock.
QMutex UaSessionClass::m_sMutexSessions;

UaSessionClass::UaSessionClass()
    : UaSessionClass(new UaSessionPrivate)
{
}

UaSessionClass::UaSessionClass(const UaChannelClass* channel)
    : UaSessionClass(new UaSessionPrivate(channel ? static_cast<UaChannelPrivate*>(*channel) : nullptr))
{
}

UaSessionClass::UaSessionClass(const UaSessionClass& other)
    : UaSessionClass(other.d)
{
}

UaSessionClass::UaSessionClass(const UaSessionPrivate* state)
    : d(const_cast<UaSessionPrivate*>(state))
{
    d->addRef();
    QMutexLocker lock(&m_sMutexSessions);
    m_sSetSessions.insert(this);
}

UaSessionClass::~UaSessionClass()
{
    // Out of the set first: a completion running now holds the set's lock
    // and finishes before the handle goes; a later one finds it gone.
    {
        QMutexLocker lock(&m_sMutexSessions);
        m_sSetSessions.remove(this);
    }
    d->release();
}

UaSessionClass& UaSessionClass::operator=(const UaSessionClass& other)
{
    // Only the shared state changes hands; the waits and the entry in the live set belong to this
    // handle and stay. Referencing the new state before releasing the old keeps self-assignment
    // from dropping the last reference.
    UaSessionPrivate* old = d;
    d = other.d;
    d->addRef();
    old->release();
    return *this;
}

QMutex& UaSessionClass::sessionsLock()
{
    return m_sMutexSessions;
}

bool UaSessionClass::isLive(UaSessionClass* session)
{
    // The caller must hold sessionsLock() and keep it while it uses the session. The pointer is
    // compared, not followed, so one to a destroyed handle may be passed.
    return m_sSetSessions.contains(session);
}

UaChannelClass* UaSessionClass::getChannel() const
{
    return new UaChannelClass(d->channel());
}

void UaSessionClass::setChannel(const UaChannelClass* channel)
{
    if (channel)
        d->setChannel(*channel);
}

UaNodeIdClass* UaSessionClass::getAuthenticationToken() const
{
    return new UaNodeIdClass(d->authenticationToken());
}

void UaSessionClass::setAuthenticationToken(const UaNodeIdClass* token)
{
    if (token)
        d->setAuthenticationToken(*token);
}

UaNodeIdClass* UaSessionClass::getSessionId() const
{
    return new UaNodeIdClass(d->sessionId());
}

void UaSessionClass::setSessionId(const UaNodeIdClass* id)
{
    if (id)
        d->setSessionId(*id);
}

quint32 UaSessionClass::getDefaultTimeoutHint() const
{
    return d->m_uDefaultTimeoutHint;
}

void UaSessionClass::setDefaultTimeoutHint(quint32 timeoutHint)
{
    d->m_uDefaultTimeoutHint = timeoutHint;
}

UaByteStringClass* UaSessionClass::getServerNonce() const
{
    return new UaByteStringClass(d->serverNonce());
}

double UaSessionClass::getSessionTimeout() const
{
    return d->m_dSessionTimeout;
}

void UaSessionClass::registerObjectType(QScriptEngine* engine)
{
    engine->globalObject().setProperty(
        QStringLiteral("UaSession"), engine->newQMetaObject(&staticMetaObject, engine->newFunction(&construct)));
}

QScriptValue UaSessionClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    QObject* argument = context->argument(0).toQObject();
    UaSessionClass* session;
    if (const UaSessionClass* other = qobject_cast<const UaSessionClass*>(argument))
        session = new UaSessionClass(*other);
    else
        session = new UaSessionClass(qobject_cast<const UaChannelClass*>(argument));
    return engine->newQObject(session, QScriptEngine::ScriptOwnership);
}

OpcUa_StatusCode UaSessionClass::checkChannel(const QString& source) const
{
    if (d->channel()->channel())
        return OpcUa_Good;
    // A connection that went stays closed for the session until its channel
    // connects again, also when a connect has failed since.
    if (d->channel()->isLost())
        return OpcUa_BadConnectionClosed;
    logError(QStringLiteral("Invalid parameter Channel"), source);
    return OpcUa_Bad;
}

OpcUa_StatusCode UaSessionClass::checkParameters(const char* slot,
                                                 const char* checkSource,
                                                 const void* request,
                                                 const void* response) const
{
    const QString source = sessionSource(slot);
    // OpcUa_Good is 0, so a nonzero status is a refusal. The channel is checked before the
    // arguments, and its error wins when both are wrong.
    if (const OpcUa_StatusCode refused = checkChannel(source))
        return refused;
    const QString argumentSource = checkSource ? QString::fromLatin1(checkSource) : source;
    if (!request)
    {
        logError(QStringLiteral("Invalid parameter Request"), argumentSource);
        return OpcUa_Bad;
    }
    if (!response)
    {
        logError(QStringLiteral("Invalid parameter Response"), argumentSource);
        return OpcUa_Bad;
    }
    return OpcUa_Good;
}

void UaSessionClass::buildRequestHeader(UaRequestHeaderClass* pRequestHeader)
{
    if (!pRequestHeader)
    {
        logError(QStringLiteral("Invalid parameter RequestHeader"), sessionSource("buildRequestHeader"));
        return;
    }
    pRequestHeader->setAuthenticationTokenPrivate(d->authenticationToken());
    pRequestHeader->setTimestampPrivate(UaDateTimeClass::utcNowPrivate());
    pRequestHeader->setRequestHandle(d->nextRequestHandle());
    pRequestHeader->setTimeoutHint(d->m_uDefaultTimeoutHint);
}

// ---------------------------------------------------------------- the four synchronous services

UaStatusCodeClass UaSessionClass::createSession(UaCreateSessionRequestClass* pRequest,
                                                UaCreateSessionResponseClass* pResponse)
{
    if (const OpcUa_StatusCode refused = checkParameters("createSession", nullptr, pRequest, pResponse))
        return UaStatusCodeClass(refused);
    return uaCallSynchronous(d->channel()->channel(), *pRequest, *pResponse, &uaInvokeCreateSession,
                             [this](OpcUa_CreateSessionResponse& answer) {
                                 // The call can be Good while the server refused the session;
                                 // token, id, nonce and timeout then keep their earlier values.
                                 if (!uaIsGood(answer.ResponseHeader.ServiceResult))
                                     return;
                                 // Read now, because the script response takes the C structure
                                 // over right after this lambda. The values go into the shared
                                 // state, so the other handles on it see them and
                                 // buildRequestHeader uses the new token.
                                 d->setAuthenticationToken(new UaNodeIdPrivate(answer.AuthenticationToken));
                                 d->setSessionId(new UaNodeIdPrivate(answer.SessionId));
                                 d->setServerNonce(new UaByteStringPrivate(answer.ServerNonce));
                                 d->m_dSessionTimeout = answer.RevisedSessionTimeout;
                             });
}

UaStatusCodeClass UaSessionClass::activateSession(UaActivateSessionRequestClass* pRequest,
                                                  UaActivateSessionResponseClass* pResponse)
{
    if (const OpcUa_StatusCode refused = checkParameters("activateSession", nullptr, pRequest, pResponse))
        return UaStatusCodeClass(refused);
    return uaCallSynchronous(d->channel()->channel(), *pRequest, *pResponse, &uaInvokeActivateSession,
                             [this](OpcUa_ActivateSessionResponse& answer) {
                                 if (uaIsGood(answer.ResponseHeader.ServiceResult))
                                     d->setServerNonce(new UaByteStringPrivate(answer.ServerNonce));
                             });
}

UaStatusCodeClass UaSessionClass::closeSession(UaCloseSessionRequestClass* pRequest,
                                               UaCloseSessionResponseClass* pResponse)
{
    if (const OpcUa_StatusCode refused = checkParameters("closeSession", nullptr, pRequest, pResponse))
        return UaStatusCodeClass(refused);
    // The empty lambda leaves the token in the state after a close, so buildRequestHeader goes on
    // using it until it is replaced.
    return uaCallSynchronous(d->channel()->channel(), *pRequest, *pResponse, &uaInvokeCloseSession,
                             [](OpcUa_CloseSessionResponse&) {});
}

UaStatusCodeClass UaSessionClass::cancel(UaCancelRequestClass* pRequest, UaCancelResponseClass* pResponse)
{
    if (const OpcUa_StatusCode refused = checkParameters("cancel", nullptr, pRequest, pResponse))
        return UaStatusCodeClass(refused);
    // Cancel reports a bad ServiceResult as its own result.
    OpcUa_StatusCode serviceResult = OpcUa_Good;
    const OpcUa_StatusCode status =
        uaCallSynchronous(d->channel()->channel(), *pRequest, *pResponse, &uaInvokeCancel,
                          [&serviceResult](OpcUa_CancelResponse& answer) {
                              serviceResult = answer.ResponseHeader.ServiceResult;
                          });
    // With a Good call and a ServiceResult of BadNothingToDo, BadNothingToDo is returned, although
    // the response has been filled. A failed call keeps its own status, as serviceResult is then
    // still Good.
    return UaStatusCodeClass(uaIsGood(status) && !uaIsGood(serviceResult) ? serviceResult : status);
}

// ---------------------------------------------------------------- the waiting services

UaStatusCodeClass UaSessionClass::invokeService(const UaSessionService& service,
                                                UaStructPayload* request,
                                                UaStructPayload* response)
{
    if (const OpcUa_StatusCode refused = checkParameters(service.slot, service.checkSource, request, response))
        return UaStatusCodeClass(refused);
    // Must outlive the wait: header refers into it, and its TimeoutHint is read after the call has
    // begun.
    UaCStruct cRequest(*service.requestSpec);
    OpcUa_StatusCode status = request->copyToC(cRequest.data());
    if (!uaIsGood(status))
        return UaStatusCodeClass(status);
    // Every request structure begins with its header.
    const OpcUa_RequestHeader& header = cRequest.as<OpcUa_RequestHeader>();

    // The stack hands this record back to the completion. It shares the response payload, so the
    // answer has a target as long as the record exists. One side deletes it: this method, or the
    // completion after a timeout.
    UaCallbackData* record = new UaCallbackData;
    record->m_uRequestHandle = header.RequestHandle;
    record->m_uRequestType = service.requestTypeId;
    record->m_pSession = this;
    record->m_pResponse.reset(response);
    record->m_pResponseType = service.responseType;
    QSemaphore* semaphore = new QSemaphore(0);
    // Must come before begin, as the completion can run on another thread before begin returns.
    // Without the entry it would take the answer for a late one and delete the record while this
    // method still uses it.
    enterWait(record, semaphore);

    status = service.begin(d->channel()->channel(), cRequest.data(), &UaSession_RequestComplete, record);
    if (uaIsGood(status))
    {
        if (waitForCallback(record->m_uRequestHandle, semaphore, header.TimeoutHint))
        {
            // requestComplete sets m_uStatus only when no usable response came. A service fault is
            // usable, so it shows in the response header and not here.
            if (!uaIsGood(record->m_uStatus))
                status = record->m_uStatus;
            delete record;
            // The script's response handle holds the whole answer now.
            uaReportPayloadCost(engine(), *response);
        }
        else
        {
            // The record is the completion's now: it deletes it when the
            // late answer comes.
            status = OpcUa_BadTimeout;
        }
    }
    else
    {
        // The call did not start, so the record is still this method's. The entry goes first, or
        // the table would keep pointers to a deleted record and semaphore.
        removeWait(record);
        delete record;
    }
    delete semaphore;
    return UaStatusCodeClass(status);
}

void UaSessionClass::enterWait(UaCallbackData* record, QSemaphore* semaphore)
{
    QMutexLocker lock(&m_mutex);
    // Several waits may share a RequestHandle (nested script calls, the
    // browser's two threads); each is told apart by its record.
    m_waits.insert(record->m_uRequestHandle, Wait{semaphore, record});
}

bool UaSessionClass::removeWait(UaCallbackData* record)
{
    QMutexLocker lock(&m_mutex);
    // Entries with equal keys lie next to each other, so the walk ends when the key changes. With
    // two waits under handle 7, the record pointer decides which one goes.
    for (auto it = m_waits.find(record->m_uRequestHandle); it != m_waits.end() && it.key() == record->m_uRequestHandle;
         ++it)
    {
        if (it->record == record)
        {
            m_waits.erase(it);
            return true;
        }
    }
    return false;
}

bool UaSessionClass::waitForCallback(unsigned int requestHandle, QSemaphore* semaphore, unsigned int timeoutHint)
{
    QElapsedTimer clock;
    clock.start();
    // Twice the hint, in milliseconds and 64 bits: 5000 gives 10000, and 4294967295 gives
    // 8589934590, which 32 bits could not hold.
    const qint64 limit = 2 * static_cast<qint64>(timeoutHint);
    for (;;)
    {
        // Waits up to 1 ms for the permit, then lets events run so that the application keeps
        // responding. An event can start another service on this session; that inner wait ends
        // before this loop goes on, so this one may return well after its limit.
        if (semaphore->tryAcquire(1, 1))
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // A hint of 0 means no limit: the loop then ends only with the completion.
        if (timeoutHint == 0 || clock.elapsed() <= limit)
            continue;
        // Whoever removes the entry under this lock decides the outcome. If it is still there, the
        // call has timed out and the record passes to the completion; if not, the answer has
        // arrived.
        QMutexLocker lock(&m_mutex);
        for (auto it = m_waits.find(requestHandle); it != m_waits.end() && it.key() == requestHandle; ++it)
        {
            if (it->semaphore == semaphore)
            {
                m_waits.erase(it);
                return false;
            }
        }
        // The completion took the entry while the time ran out: its permit
        // is there, and the record stays the slot's.
        lock.unlock();
        // Does not block, because requestComplete erases the entry and releases the permit within
        // one hold of m_mutex.
        semaphore->acquire();
        return true;
    }
}

// Runs with the set's lock held by UaSession_RequestComplete and takes m_mutex inside it; the
// reverse order elsewhere could deadlock. It returns Good even for a failed answer, since the
// failure is passed on through the record or the callback.
OpcUa_StatusCode UaSessionClass::requestComplete(OpcUa_Channel channel,
                                                 void* response,
                                                 OpcUa_EncodeableType* responseType,
                                                 UaCallbackData* record,
                                                 OpcUa_StatusCode status)
{
    Q_UNUSED(channel);
    if (!record)
    {
        logError(QStringLiteral("Received requestComplete with pCallbackData = 0"),
                 QStringLiteral("UaSession::requestComplete()"));
        dropResponse(response, responseType);
        return OpcUa_Good;
    }
    QMutexLocker lock(&m_mutex);
    // A publish has no entry in the table, so it must branch off before the search, which would
    // treat it as a late answer and delete it.
    if (record->m_bAsynchronous)
    {
        completePublish(response, responseType, record, status);
        return OpcUa_Good;
    }
    for (auto it = m_waits.find(record->m_uRequestHandle); it != m_waits.end() && it.key() == record->m_uRequestHandle;
         ++it)
    {
        if (it->record != record)
            continue;
        // A response that comes with its type wins over the status passed in, which is then not
        // read.
        if (response && responseType)
        {
            if (!takeResponse(*record->m_pResponse, record->m_pResponseType, response, responseType))
                record->m_uStatus = OpcUa_BadUnknownResponse;
        }
        else
        {
            // Nothing usable arrived: a Good status becomes OpcUa_Bad, so the waiting call cannot
            // report success without an answer; a bad one is passed on.
            record->m_uStatus = uaIsGood(status) ? OpcUa_Bad : status;
        }
        // Copied out before erase invalidates the iterator. The release comes last: once the
        // waiting side has its permit it deletes the record, so everything must be written there
        // before.
        QSemaphore* semaphore = it->semaphore;
        m_waits.erase(it);
        semaphore->release();
        return OpcUa_Good;
    }
    // The wait has given up: with a hint of 1000 and an answer after 2500 ms, the caller already
    // has BadTimeout. The record was left for this moment and goes with the response.
    logError(QStringLiteral("Received requestComplete but can't find RequestHandle."),
             QStringLiteral("UaSession::requestComplete()"));
    dropResponse(response, responseType);
    delete record;
    return OpcUa_Good;
}

// ---------------------------------------------------------------- the asynchronous publish

UaStatusCodeClass UaSessionClass::beginPublish(UaPublishRequestClass* pRequest,
                                               QScriptValue callbackFunction,
                                               QScriptValue callbackData)
{
    const QString source = sessionSource("beginPublish");
    if (const OpcUa_StatusCode refused = checkChannel(source))
        return UaStatusCodeClass(refused);
    if (!pRequest)
    {
        logError(QStringLiteral("Invalid parameter Request"), source);
        return UaStatusCodeClass(OpcUa_Bad);
    }
    // The answer travels through the wrapper, which must live on this thread.
    UaCallbackWrapper::instance();
    const UaSessionService& service = g_uaSessionServices[UaSessionServiceId::Publish];
    UaCStruct cRequest(*service.requestSpec);
    OpcUa_StatusCode status = pRequest->copyTo(cRequest.as<OpcUa_PublishRequest>());
    if (!uaIsGood(status))
        return UaStatusCodeClass(status);
    UaCallbackData* record = new UaCallbackData;
    record->m_uRequestHandle = cRequest.as<OpcUa_PublishRequest>().RequestHeader.RequestHandle;
    record->m_uRequestType = service.requestTypeId;
    record->m_pSession = this;
    record->m_pResponseType = service.responseType;
    // Unlike invokeService, this sets no response payload; completePublish makes a new one. The
    // script's function and data travel with the record until then.
    record->m_pCallback = new UaScriptCallback{callbackFunction, callbackData};
    // Set before begin, since the completion may run at once and chooses its path by this mark.
    record->m_bAsynchronous = true;
    // After a Good begin the record belongs to the completion, which may already have deleted it,
    // so it must not be touched here again.
    status = service.begin(d->channel()->channel(), cRequest.data(), &UaSession_RequestComplete, record);
    if (!uaIsGood(status))
        delete record;
    return UaStatusCodeClass(status);
}

// Runs inside requestComplete with both locks held and ends by deleting the record. Success or
// failure, the script's callback is handed a response object through the wrapper.
void UaSessionClass::completePublish(void* response,
                                     OpcUa_EncodeableType* responseType,
                                     UaCallbackData* record,
                                     OpcUa_StatusCode status)
{
    UaPublishResponseClass answer;
    UaStructPayload& payload = *static_cast<UaPublishResponsePrivate*>(answer);
    // The result if nothing came: the status passed in, or OpcUa_Bad if that was Good. A taken
    // response turns it into Good, an unknown type into BadUnknownResponse.
    OpcUa_StatusCode serviceResult = uaIsGood(status) ? OpcUa_Bad : status;
    const bool answered = response && responseType;
    if (answered && takeResponse(payload, record->m_pResponseType, response, responseType))
        serviceResult = OpcUa_Good;
    else if (answered)
        serviceResult = OpcUa_BadUnknownResponse;
    // A fault from the server was taken and counts as Good here: its header already holds the
    // server's ServiceResult, which must not be overwritten.
    if (!uaIsGood(serviceResult))
    {
        // The script learns of the failure through the ServiceResult.
        UaResponseHeaderPrivate* header = payload.payloadAs<UaResponseHeaderPrivate>(0);
        // The header is copied out, changed in one field and put back, so its other fields are
        // kept. Clear comes after attach and frees whatever the local structure still holds.
        OpcUa_ResponseHeader cHeader;
        OpcUa_ResponseHeader_Initialize(&cHeader);
        header->copyTo(cHeader);
        cHeader.ServiceResult = serviceResult;
        header->attach(cHeader);
        OpcUa_ResponseHeader_Clear(&cHeader);
    }
    UaCallbackWrapper::instance()->publishComplete(answer, record->m_pCallback->function, record->m_pCallback->data);
    delete record;
}

// The stack calls this for waiting services and publishes alike, possibly on a network thread. A
// completion that cannot be matched to a live session is logged, its response dropped and
// OpcUa_Bad returned.
OpcUa_StatusCode UaSession_RequestComplete(OpcUa_Channel hChannel,
                                           OpcUa_Void* pResponse,
                                           OpcUa_EncodeableType* pResponseType,
                                           OpcUa_Void* pCallbackData,
                                           OpcUa_StatusCode uStatus)
{
    const QString source = QLatin1String(s_completeSource);
    qvoLog(Data, QStringLiteral("Status: %1").arg(statusCodeText(uStatus)), source);
    UaCallbackData* record = static_cast<UaCallbackData*>(pCallbackData);
    if (!record)
    {
        logError(QStringLiteral("pUaCallbackData == 0"), source);
        dropResponse(pResponse, pResponseType);
        return OpcUa_Bad;
    }
    if (!record->m_pSession)
    {
        logError(QStringLiteral("pUaCallbackData->m_pSession == 0"), source);
        dropResponse(pResponse, pResponseType);
        delete record;
        return OpcUa_Bad;
    }
    // The check and the use must lie within one hold of the lock; if it were released in between,
    // a handle found live could be destroyed before requestComplete runs.
    QMutexLocker lock(&UaSessionClass::sessionsLock());
    if (!UaSessionClass::isLive(record->m_pSession))
    {
        logError(QStringLiteral("pUaCallbackData->m_pSession not found in session list"), source);
        dropResponse(pResponse, pResponseType);
        delete record;
        return OpcUa_Bad;
    }
    return record->m_pSession->requestComplete(hChannel, pResponse, pResponseType, record, uStatus);
}
