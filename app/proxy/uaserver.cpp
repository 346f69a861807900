#include "uaserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMutexLocker>
#include <QScriptContext>
#include <QScriptContextInfo>
#include <QScriptEngine>
#include <QTimer>
#include <QWriteLocker>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "opcua_channel.h"
#include "opcua_core.h"
#include "opcua_encodeableobject.h"
#include "opcua_key.h"
#include "opcua_p_cryptofactory.h"
#include "opcua_p_pkifactory.h"
#include "opcua_p_socket.h"
#include "opcua_pki.h"
#include "opcua_proxystub.h"
#include "opcua_securelistener.h"
#include "opcua_statuscodes.h"
#include "qvoapplicationinterface.h"
#include "qvoclienttracemodel.h"
#include "qvomainwindow.h"
#include "qvopeertext.h"
#include "qvoscriptsource.h"
#include "qvoservicedata.h"
#include "qvostatuscodetext.h"
#include "qvowexproject.h"
#include "qvosettingsmodel.h"
#include "uasharedpayload.h"
#include "uatransportprofile.h"
#include "uaunderlyingchannel.h"
#include "uaproxyservices.h"

UaServer* g_pUaServer = nullptr;

namespace {

const QString g_strKeyEndpointUrl = QStringLiteral("/Client Test/Endpoint URL");
const QString g_strKeyUnderlyingUrl = QStringLiteral("/Client Test/Underlying Server URL");
const QString g_strKeyNetworkTimeout = QStringLiteral("/Client Test/Network Timeout");
// Without the setting: how long an underlying channel may take to open (ms).
constexpr quint32 DefaultNetworkTimeout = 10000;
// How long a stopping endpoint gives answers still in their channels'
// queues to go out (ms).
constexpr qint64 QueuedAnswersWait = 2000;
const QString g_strKeyTrustList = QStringLiteral("/Advanced/Certificates/CertificateTrustListLocation");
const QString g_strKeyRevocationList = QStringLiteral("/Advanced/Certificates/CertificateRevocationListLocation");

constexpr OpcUa_StatusCode BadStatus = 0x80000000u;

bool isBadOrUncertain(OpcUa_StatusCode status)
{
    return (status & 0xC0000000u) != 0;
}

// The stack's BadDisconnect means a close without Error message, to the
// real server's side as to the client's: the client is told that its
// connection closed, and by whom.
OpcUa_StatusCode toldToClient(OpcUa_StatusCode status)
{
    return status == OpcUa_BadDisconnect ? OpcUa_BadConnectionClosed : status;
}

// A NUL-terminated copy from the stack's allocator, which the certificate
// store configuration frees; null when out of memory.
OpcUa_StringA stackStringCopy(const QByteArray& text)
{
    auto* copy = static_cast<OpcUa_StringA>(OpcUa_Memory_Alloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.constData(), text.size() + 1);
    return copy;
}

// "GetEndpointsResponse (429)": a response type by its name, the number as
// scripts register hooks for it.
QString hookTypeText(quint32 responseTypeId)
{
    OpcUa_EncodeableType* type = OpcUa_Null;
    OpcUa_EncodeableTypeTable_Find(&OpcUa_ProxyStub_g_EncodeableTypes, responseTypeId, OpcUa_Null, &type);
    return type ? QStringLiteral("%1 (%2)").arg(QLatin1String(type->TypeName)).arg(responseTypeId)
                : QStringLiteral("response type %1").arg(responseTypeId);
}

// The first line of the addHook call that the engine places on its last
// line (where its last argument ends): the nearest "addHook(" above whose
// parentheses are still open there, in the text the engine was given; the
// line the engine gave when the text does not show such a call.
int addHookFirstLine(const QString& text, int lastLine)
{
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    if (lastLine < 1 || lines.size() < lastLine)
        return lastLine;
    for (int first = lastLine; first >= 1; --first) {
        const int call = lines.at(first - 1).lastIndexOf(QLatin1String("addHook"));
        if (call < 0)
            continue;
        // The parentheses from the call on, past strings and line comments:
        // they open, and close no earlier than the line the engine gave.
        int depth = 0;
        bool opened = false;
        for (int line = first; line <= lastLine; ++line) {
            const QStringRef& lineText = lines.at(line - 1);
            QChar quote;
            for (int i = line == first ? call : 0; i < lineText.size(); ++i) {
                const QChar c = lineText.at(i);
                if (!quote.isNull()) {
                    if (c == QLatin1Char('\\'))
                        ++i;
                    else if (c == quote)
                        quote = QChar();
                } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                    quote = c;
                } else if (c == QLatin1Char('/') && i + 1 < lineText.size() && lineText.at(i + 1) == QLatin1Char('/')) {
                    break;
                } else if (c == QLatin1Char('(')) {
                    ++depth;
                    opened = true;
                } else if (c == QLatin1Char(')') && --depth == 0 && line < lastLine) {
                    return lastLine;
                }
            }
        }
        return opened ? first : lastLine;
    }
    return lastLine;
}

// The wrapper of one service's response that a hook sees, over a deep copy of
// the stack's C value, and its way back.
template <class Handle, class CValue>
QObject* wrap(const void* value)
{
    return new Handle(new typename Handle::Private(*static_cast<const CValue*>(value)));
}
template <class Handle, class CValue>
OpcUa_StatusCode copyBack(const QObject* wrapper, void* target)
{
    return static_cast<const Handle*>(wrapper)->copyTo(*static_cast<CValue*>(target));
}
// Roughly the heap a hook's wrapper holds; 0 for one of another type.
template <class Handle>
qint64 weigh(const QObject* wrapper)
{
    const auto* handle = qobject_cast<const Handle*>(wrapper);
    return handle ? uaPayloadWeight(*static_cast<const typename Handle::Private*>(*handle)) : 0;
}

// The calls handed to hooks since the engine last collected may weigh this
// much before it collects again.
constexpr qint64 HookGarbageAllowance = QvoClientTraceModel::DefaultMemoryBudget / 32;

} // namespace

// What the server needs to know of one forwarded service.
struct UaProxyService
{
    const char* name;
    quint32 requestTypeId;
    quint32 responseTypeId;
    OpcUa_EncodeableType* requestType;
    OpcUa_EncodeableType* responseType;
    QObject* (*wrapResponse)(const void*);
    OpcUa_StatusCode (*copyResponse)(const QObject*, void*);
    qint64 (*weighRequest)(const QObject*);
    qint64 (*weighResponse)(const QObject*);
};

// One forwarded call, from the handler to its completion.
struct UaServerCallbackData
{
    OpcUa_Endpoint endpoint = nullptr;
    OpcUa_Handle callContext = nullptr;
    quint32 requestHandle = 0;
    quint32 requestTypeId = 0;
    UaServer* m_pServer = nullptr;
    const UaProxyService* service = nullptr;
    // The call's record in the client trace while its response is still to
    // come: the reference the trace took for the call in flight, which
    // addResponse gives back. A call that ends without a recorded response
    // gives it back here, so no record outlives its rows.
    QvoServiceData* m_pServiceData = nullptr;
    // The same record for as long as the call lives, with a reference of
    // its own: a completion still reads it (for its hook and to know it is
    // traced) while closeEndpoint() may be answering the call and handing
    // the trace's reference over.
    QvoServiceData* m_pRecord = nullptr;
    quint32 secureChannelId = 0;
    // Guarded by the server's m_callsMutex: whether the client has its
    // answer, and whether the stack is done with the call.
    enum Answer
    {
        Waiting,
        Answering,
        Answered
    } answer = Waiting;
    bool released = false;
    // An answer still waiting in the channel's queue when its send returned
    // (under m_callsMutex): the sender has kept what the trace shows of it,
    // or the stack has told whether it went out. Whichever comes second
    // records it; the call lives until then.
    enum Queued
    {
        NotQueued,
        SenderDone,
        OutcomeKnown
    } queued = NotQueued;
    OpcUa_StatusCode queuedOutcome = OpcUa_Good;
    // Set before the send, read by whichever records it.
    bool recordQueued = false;
    QString queuedWarning;
    OpcUa_StatusCode queuedWarningStatus = OpcUa_Good;
    // Set once it waits: the Warning should the stack report that the
    // fault it put in place of a response too large went out instead.
    QString queuedTooLargeWarning;
    // What it weighs among its client's answers not yet taken: waiting in
    // the channel's queue, or for its hook's turn.
    qint64 queuedBytes = 0;
    qint64 turnBytes = 0;

    UaServerCallbackData() = default;
    UaServerCallbackData(const UaServerCallbackData&) = delete;
    UaServerCallbackData& operator=(const UaServerCallbackData&) = delete;
    ~UaServerCallbackData()
    {
        if (m_pServiceData)
            m_pServiceData->release();
        if (m_pRecord)
            m_pRecord->release();
    }
};

namespace {

#define UA_PROXY_INDEX(Service, RequestId, ResponseId) Index##Service,
enum ServiceIndex
{
    UA_PROXY_SERVICES(UA_PROXY_INDEX) ServiceCount
};
#undef UA_PROXY_INDEX

#define UA_PROXY_ROW(Service, RequestId, ResponseId)                                                                 \
    {#Service,                                                                                                       \
     RequestId,                                                                                                      \
     ResponseId,                                                                                                     \
     &OpcUa_##Service##Request_EncodeableType,                                                                       \
     &OpcUa_##Service##Response_EncodeableType,                                                                      \
     &wrap<Ua##Service##ResponseClass, OpcUa_##Service##Response>,                                                   \
     &copyBack<Ua##Service##ResponseClass, OpcUa_##Service##Response>,                                               \
     &weigh<Ua##Service##RequestClass>,                                                                              \
     &weigh<Ua##Service##ResponseClass>},
const UaProxyService g_services[ServiceCount] = {UA_PROXY_SERVICES(UA_PROXY_ROW)};
#undef UA_PROXY_ROW

const UaProxyService* serviceByResponseTypeId(quint32 typeId)
{
    for (const UaProxyService& service : g_services)
        if (service.responseTypeId == typeId)
            return &service;
    return nullptr;
}

// The stub of service I: checks what the endpoint hands over and calls the
// one handler. The endpoint frees the request when it returns.
template <int I>
OpcUa_StatusCode serviceStub(OpcUa_Endpoint endpoint,
                             OpcUa_Handle callContext,
                             OpcUa_Void** request,
                             OpcUa_EncodeableType* requestType)
{
    const UaProxyService& service = g_services[I];
    if (!requestType || !request || !*request || requestType->TypeId != service.requestTypeId)
        return OpcUa_BadInvalidArgument;
    UaServer* server = g_pUaServer;
    if (!server)
        return OpcUa_BadShutdown;
    return server->forward(service, endpoint, callContext, *request, requestType);
}

#define UA_PROXY_RECORD(Service, RequestId, ResponseId)                                                              \
    {RequestId, &OpcUa_##Service##Response_EncodeableType, &serviceStub<Index##Service>, nullptr},
OpcUa_ServiceType g_serviceRecords[ServiceCount] = {UA_PROXY_SERVICES(UA_PROXY_RECORD)};
#undef UA_PROXY_RECORD

} // namespace

extern "C" OpcUa_StatusCode UaServer_RequestComplete(OpcUa_Channel channel,
                                                     OpcUa_Void* response,
                                                     OpcUa_EncodeableType* responseType,
                                                     OpcUa_Void* callbackData,
                                                     OpcUa_StatusCode status)
{
    const QString source = QStringLiteral("UaServer_RequestComplete");
    if (isBadOrUncertain(status))
        qvoLog(Warning, QStringLiteral("uStatus == %1").arg(statusCodeText(status)), source);
    auto* data = static_cast<UaServerCallbackData*>(callbackData);
    if (!data) {
        qvoLog(Error, QStringLiteral("pUaCallbackData == 0"), source);
        return OpcUa_BadInvalidArgument;
    }
    if (!data->m_pServer) {
        qvoLog(Error, QStringLiteral("pUaCallbackData->m_pServer == 0"), source);
        return OpcUa_Good;
    }
    UaServer* server = data->m_pServer;
    const OpcUa_UInt32 secureChannelId = data->secureChannelId;
    const OpcUa_StatusCode result = server->requestComplete(channel, response, responseType, data, status);
    // A response read from the real server: its connection's next ones wait
    // there while the client has not taken its answers.
    if (response)
        server->awaitClientTaking(secureChannelId);
    return result;
}

extern "C" OpcUa_Void UaServer_ResponseSent(OpcUa_Void* callbackData, OpcUa_StatusCode status)
{
    auto* data = static_cast<UaServerCallbackData*>(callbackData);
    data->m_pServer->responseSent(data, status);
}

extern "C" OpcUa_StatusCode UaServer_EndpointCallback(OpcUa_Endpoint,
                                                      OpcUa_Void* callbackData,
                                                      eOpcUa_Endpoint_Event event,
                                                      OpcUa_StatusCode status,
                                                      OpcUa_UInt32 secureChannelId,
                                                      OpcUa_Handle*,
                                                      OpcUa_ByteString*,
                                                      OpcUa_String*,
                                                      OpcUa_UInt16,
                                                      OpcUa_UInt32)
{
    auto* server = static_cast<UaServer*>(callbackData);
    return server ? server->endpointEvent(event, secureChannelId, status) : OpcUa_Good;
}

OpcUa_ServiceType** UaServer::supportedServices()
{
    static OpcUa_ServiceType* list[ServiceCount + 1] = {};
    static const bool filled = [] {
        for (int i = 0; i < ServiceCount; ++i)
            list[i] = &g_serviceRecords[i];
        return true;
    }();
    Q_UNUSED(filled);
    return list;
}

UaServer::UaServer(QvoApplicationInterface* application)
    : m_pApplication(application)
{
    // A worker opens or closes one underlying channel at a time: as many as
    // the endpoint can hold clients, gone soon once idle.
    m_workers.setMaxThreadCount(OPCUA_TCPLISTENER_MAX_CONNECTIONS);
    m_workers.setExpiryTimeout(1000);
    OpcUa_ByteString_Initialize(&m_serverCertificate);
    OpcUa_Key_Initialize(&m_serverPrivateKey);
    OpcUa_CertificateStoreConfiguration_Initialize(&m_pkiConfig);
    std::memset(&m_securityPolicy, 0, sizeof(m_securityPolicy));
    OpcUa_String_Initialize(&m_securityPolicy.SecurityPolicyUri);
    initialize();
    // The listener thread must not read the settings while the GUI thread
    // may save them: it reads a copy, renewed on the GUI thread whenever the
    // saved values change, so a new value still applies to the next secure
    // channel.
    takeUnderlyingUrl();
    if (QvoSettingsModel* settings = settingsModel())
        connect(settings, &QvoSettingsModel::sigSavedValuesChanged, this, [this] { takeUnderlyingUrl(); });
}

UaServer::~UaServer()
{
    closeEndpoint();
    // A worker still opening gives its channel up once the connect returns
    // (at most the network time-out).
    m_workers.waitForDone();
    QMap<unsigned int, UaUnderlyingChannel*> channels;
    {
        QMutexLocker lock(&m_channelMapMutex);
        channels.swap(m_channels);
    }
    // Deleting a connected channel disconnects it and waits for its thread,
    // so no completion runs once this loop is through.
    for (UaUnderlyingChannel* channel : qAsConst(channels))
        delete channel;
    // A channel lost meanwhile went to a worker.
    m_workers.waitForDone();
    // Answered as the endpoint closed; their completions never came.
    QSet<UaServerCallbackData*> calls;
    {
        QMutexLocker lock(&m_callsMutex);
        calls.swap(m_calls);
    }
    for (UaServerCallbackData* call : qAsConst(calls))
        delete call;
    OpcUa_String_Clear(&m_securityPolicy.SecurityPolicyUri);
    OpcUa_CertificateStoreConfiguration_Clear(&m_pkiConfig);
    OpcUa_ByteString_Clear(&m_serverCertificate);
    OpcUa_Key_Clear(&m_serverPrivateKey);
}

QvoSettingsModel* UaServer::settingsModel() const
{
    QvoWexProject* project = m_pApplication ? m_pApplication->project() : nullptr;
    return project ? project->settingsModel() : nullptr;
}

QString UaServer::readSetting(const QString& key) const
{
    QvoSettingsModel* settings = settingsModel();
    return settings ? settings->readSetting(key, false).toString() : QString();
}

void UaServer::takeUnderlyingUrl()
{
    const QString url = readSetting(g_strKeyUnderlyingUrl);
    bool ok = false;
    const quint32 timeout = readSetting(g_strKeyNetworkTimeout).toUInt(&ok);
    QMutexLocker lock(&m_settingsMutex);
    m_underlyingUrl = url;
    m_networkTimeout = ok && timeout > 0 ? timeout : DefaultNetworkTimeout;
}

quint32 UaServer::networkTimeout() const
{
    QMutexLocker lock(&m_settingsMutex);
    return m_networkTimeout;
}

QString UaServer::underlyingUrl() const
{
    QMutexLocker lock(&m_settingsMutex);
    return m_underlyingUrl;
}

void UaServer::log(int level, const QString& message, const QString& source) const
{
    if (m_pApplication)
        m_pApplication->log(static_cast<QvoLogLevel>(level), message, source);
}

void UaServer::warnAboutCall(const QString& message, const QString& source, OpcUa_StatusCode status)
{
    keepCallWarning(message, status);
    log(Warning, message, source);
}

void UaServer::keepCallWarning(const QString& message, OpcUa_StatusCode status)
{
    QMutexLocker lock(&m_warningsMutex);
    m_callWarnings.append(CallWarning{message, status});
    // One delivery for all that come before it runs; closeEndpoint()
    // delivers what is left, and a delivery after the server went is
    // dropped with it.
    if (m_callWarnings.size() == 1)
        QMetaObject::invokeMethod(this, [this] { deliverCallWarnings(); }, Qt::QueuedConnection);
}

void UaServer::deliverCallWarnings()
{
    QVector<CallWarning> warnings;
    {
        QMutexLocker lock(&m_warningsMutex);
        warnings.swap(m_callWarnings);
    }
    QvoMainWindow* window = m_pApplication ? m_pApplication->mainWindow() : nullptr;
    if (!window)
        return;
    for (const CallWarning& warning : qAsConst(warnings))
        window->addCallFinding(warning.message, warning.status, false);
}

OpcUa_StatusCode UaServer::initialize()
{
    m_endpointUrl.clear();
    const QString url = readSetting(g_strKeyEndpointUrl);
    if (url.isEmpty()) {
        refuseOpen(QCoreApplication::translate("UaServer", "Can't get endpoint URL from settings: \"%1\"")
                       .arg(g_strKeyEndpointUrl),
                   QStringLiteral("UaServer::initialize()"));
        return BadStatus;
    }
    m_endpointUrl = url.toUtf8();
    OpcUa_String_Clear(&m_securityPolicy.SecurityPolicyUri);
    m_securityPolicy.MessageSecurityModes = OpcUa_Endpoint_SecurityMode_None;
    OpcUa_StatusCode status = OpcUa_String_AttachCopy(&m_securityPolicy.SecurityPolicyUri, OpcUa_SecurityPolicy_None);
    if (OpcUa_IsGood(status)) {
        initializePKI();
        m_bConfigured = true;
        m_bTraceEnabled.store(true);
    }
    return status;
}

void UaServer::initializePKI()
{
    OpcUa_CertificateStoreConfiguration_Clear(&m_pkiConfig);
    OpcUa_CertificateStoreConfiguration_Initialize(&m_pkiConfig);
    m_pkiConfig.strPkiType = stackStringCopy(QByteArrayLiteral(OpcUa_PKI_Type_OpenSSL));
    // Kept as the settings hold them: the stack resolves them.
    m_pkiConfig.strRevokedCertificateListLocation = stackStringCopy(readSetting(g_strKeyRevocationList).toUtf8());
    m_pkiConfig.strTrustedCertificateListLocation = stackStringCopy(readSetting(g_strKeyTrustList).toUtf8());
}

OpcUa_StatusCode UaServer::openEndpoint()
{
    const QString source = QStringLiteral("UaServer::startup()");
    if (m_hEndpoint)
        return OpcUa_BadInvalidState;
    m_bShutDown.store(false);
    m_hookTurns.open();
    {
        QMutexLocker lock(&m_callsMutex);
        m_bRefusingHandlers = false;
        m_bQueuedAnswersGivenUp = false;
    }
    OpcUa_StatusCode status =
        OpcUa_Endpoint_Create(&m_hEndpoint, OpcUa_Endpoint_SerializerType_Binary, supportedServices());
    if (OpcUa_IsBad(status)) {
        refuseOpen(QStringLiteral("OpcUa_Endpoint_Create failed: %1").arg(statusCodeText(status)), source);
        return status;
    }
    const char* profile = uaTransportProfileOf(m_endpointUrl);
    {
        // Bound while the endpoint is open; closeEndpoint() lets go of it
        // before the project, its owner, can go.
        QvoWexProject* project = m_pApplication ? m_pApplication->project() : nullptr;
        QMutexLocker lock(&m_traceMutex);
        m_pTraceModel = project ? dynamic_cast<QvoClientTraceModel*>(project->clientTraceModel()) : nullptr;
    }
    g_pUaServer = this;
    OpcUa_P_Socket_TakeListenError();
    status = OpcUa_Endpoint_Open(m_hEndpoint,
                                 m_endpointUrl.isEmpty() ? nullptr : m_endpointUrl.constData(),
                                 profile,
                                 &UaServer_EndpointCallback,
                                 this,
                                 &m_serverCertificate,
                                 &m_serverPrivateKey,
                                 &m_pkiConfig,
                                 1,
                                 &m_securityPolicy);
    if (OpcUa_IsBad(status)) {
        // Why the socket could not listen (a port another program holds:
        // "Address already in use"), where the status alone does not say.
        const int listenError = OpcUa_P_Socket_TakeListenError();
        g_pUaServer = nullptr;
        detachTrace();
        refuseOpen(listenError != 0
                       ? QStringLiteral("OpcUa_Endpoint_Open failed: %1 cannot listen: %2 (%3)")
                             .arg(QString::fromUtf8(m_endpointUrl),
                                  QString::fromLocal8Bit(std::strerror(listenError)), statusCodeText(status))
                       : QStringLiteral("OpcUa_Endpoint_Open failed: %1").arg(statusCodeText(status)),
                   source);
        OpcUa_Endpoint_Delete(&m_hEndpoint);
        return status;
    }
    m_strOpenFailure.clear();
    return OpcUa_Good;
}

void UaServer::refuseOpen(const QString& message, const QString& source)
{
    log(Error, message, source);
    // What fails after the first failure only follows from it.
    if (m_strOpenFailure.isEmpty())
        m_strOpenFailure = message;
}

void UaServer::closeEndpoint()
{
    // Answers waiting for their hooks' turns go out as the real server gave
    // them, here on this thread, before the sweep below: only calls it had
    // not answered get a fault. No hook runs now (the window's close
    // returns to this only once none is on its stack).
    m_bShutDown.store(true);
    {
        // The real server's threads waiting for their clients to take
        // answers read on, whatever the clients do.
        QMutexLocker lock(&m_callsMutex);
        m_answersSettled.wakeAll();
    }
    // The close is decided now, unless it was before.
    endHooks(true);
    reportHooksNotRun();
    {
        // Channels still being opened are given up when their connect ends.
        QMutexLocker lock(&m_channelMapMutex);
        m_opening.clear();
    }
    QWriteLocker sending(&m_sendLock);
    // No answer is being sent now, and none after: the calls still waiting
    // for the underlying server get their fault while the endpoint is open,
    // recorded as any answer.
    QVector<UaServerCallbackData*> waiting;
    {
        QMutexLocker lock(&m_callsMutex);
        for (UaServerCallbackData* call : qAsConst(m_calls))
            if (takeCall(call))
                waiting.append(call);
        m_lost.clear();
    }
    for (UaServerCallbackData* call : qAsConst(waiting)) {
        const QString told = sendFault(call, OpcUa_BadShutdown, noAnswerText(call, OpcUa_BadShutdown));
        if (!told.isEmpty())
            log(Warning, told, QStringLiteral("UaServer::closeEndpoint"));
        finishCall(call);
    }
    {
        // The requests that came since the shutdown began are answered by
        // their handlers with BadShutdown: those at work are through, and
        // their faults recorded, before the trace and the endpoint go. One
        // that comes later is refused as the closed endpoint refuses it.
        QMutexLocker lock(&m_callsMutex);
        m_bRefusingHandlers = true;
        while (m_iHandlers > 0)
            m_handlersDone.wait(&m_callsMutex);
        // Answers still in their channels' queues count once they went out;
        // those a client does not read in time go with the endpoint, as
        // answers it never got.
        const QDeadlineTimer due = std::exchange(m_queuedAnswersDue, QDeadlineTimer(QDeadlineTimer::Forever));
        while (m_iAnswersQueued > 0 && !due.hasExpired())
            m_answersSettled.wait(&m_callsMutex, due);
        m_bQueuedAnswersGivenUp = true;
    }
    // From here on nothing is recorded: completions still to come only give
    // their records back.
    detachTrace();
    if (m_hEndpoint) {
        OpcUa_Endpoint_Close(m_hEndpoint);
        OpcUa_Endpoint_Delete(&m_hEndpoint);
    }
    if (g_pUaServer == this)
        g_pUaServer = nullptr;
    // With the endpoint go the client channels kept without a connection,
    // whose closing it does not report one by one: their underlying
    // channels go as well.
    QMap<unsigned int, UaUnderlyingChannel*> channels;
    {
        QMutexLocker lock(&m_channelMapMutex);
        channels.swap(m_channels);
    }
    for (UaUnderlyingChannel* channel : qAsConst(channels))
        deleteOnWorker(channel);
    // No call is sent from here on: what was said about them is complete.
    deliverCallWarnings();
}

void UaServer::detachTrace()
{
    QMutexLocker lock(&m_traceMutex);
    // The answers still held go with the endpoint.
    if (m_pTraceModel)
        m_pTraceModel->forgetHeldResponses();
    m_pTraceModel = nullptr;
}

void UaServer::startup()
{
    openEndpoint();
}

void UaServer::shutdown()
{
    closeEndpoint();
}

QList<quint32> UaServer::channelIds() const
{
    QMutexLocker lock(&m_channelMapMutex);
    return m_channels.keys();
}

OpcUa_StatusCode UaServer::endpointEvent(eOpcUa_Endpoint_Event event, OpcUa_UInt32 secureChannelId,
                                         OpcUa_StatusCode status)
{
    const QString source = QStringLiteral("UaServer_EndpointCallback");
    switch (event) {
    case eOpcUa_Endpoint_Event_Invalid:
        log(Error, QStringLiteral("Invalid"), source);
        break;
    case eOpcUa_Endpoint_Event_SecureChannelOpenRequested:
        return requestUnderlyingChannel(secureChannelId);
    case eOpcUa_Endpoint_Event_SecureChannelOpened:
        if (OpcUa_IsGood(status))
            log(Info, QStringLiteral("Secure Channel Opened"), source);
        break;
    case eOpcUa_Endpoint_Event_SecureChannelClosed:
        log(Info, QStringLiteral("Secure Channel Closed"), source);
        closeUnderlyingChannel(secureChannelId);
        break;
    case eOpcUa_Endpoint_Event_SecureChannelRenewed:
        log(Info, QStringLiteral("Secure Channel Renewed"), source);
        break;
    case eOpcUa_Endpoint_Event_SecureChannelOpenVerifyCertificate:
    case eOpcUa_Endpoint_Event_SecureChannelRenewVerifyCertificate:
        log(Info, QStringLiteral("Verify certificate"), source);
        break;
    case eOpcUa_Endpoint_Event_UnsupportedServiceRequested:
        log(Error, QStringLiteral("Unsupported Service Requested"), source);
        break;
    case eOpcUa_Endpoint_Event_RawRequest:
        log(Warning, QStringLiteral("Raw unhandled non-UA request"), source);
        break;
    case eOpcUa_Endpoint_Event_DecoderError:
        log(Error, QStringLiteral("Decoder Error: the request is refused with %1").arg(statusCodeText(status)), source);
        break;
    case eOpcUa_Endpoint_Event_TransportConnectionClosed:
        // A client under test that is killed or loses its network goes this
        // way: worth a note, not an error of the tool.
        log(Warning, QStringLiteral("A secure channel lost its transport connection"), source);
        leaveUnderlyingChannel(secureChannelId);
        break;
    }
    return OpcUa_Good;
}

OpcUa_StatusCode UaServer::requestUnderlyingChannel(OpcUa_UInt32 secureChannelId)
{
    const QString url = underlyingUrl();
    if (url.isEmpty()) {
        log(Error, QStringLiteral("Can't get underlying server URL from settings: %1").arg(g_strKeyUnderlyingUrl),
            QStringLiteral("UaServer_EndpointCallback"));
        return OpcUa_BadInternalError;
    }
    const quint32 timeout = networkTimeout();
    {
        QMutexLocker lock(&m_channelMapMutex);
        m_opening.insert(secureChannelId);
    }
    m_workers.start([this, secureChannelId, url, timeout] { openUnderlyingChannel(secureChannelId, url, timeout); });
    return OpcUa_GoodCompletesAsynchronously;
}

void UaServer::openUnderlyingChannel(OpcUa_UInt32 secureChannelId, const QString& url, quint32 timeout)
{
    const QString source = QStringLiteral("UaServer_EndpointCallback");
    auto* channel = new UaUnderlyingChannel(
        [this](UaUnderlyingChannel* lost, OpcUa_StatusCode status) { underlyingChannelLost(lost, status); });
    const OpcUa_StatusCode status = toldToClient(channel->connect(url.toUtf8(), timeout));
    // The client is told who refused it: the real server, not the proxy's
    // endpoint, whose own refusals read alike.
    QString why;
    QByteArray refusal;
    if (OpcUa_IsBad(status)) {
        QByteArray serverReason = channel->errorReason();
        // Its words were in what could not be read.
        if (serverReason.isEmpty() && status == OpcUa_BadTcpMessageTooLarge)
            serverReason = QByteArrayLiteral("its message was larger than the proxy reads");
        // Without the real server's words, no socket could be made: the
        // stack keeps the last descriptors for the program itself.
        const bool shortOfDescriptors = status == OpcUa_BadResourceUnavailable && serverReason.isEmpty();
        if (shortOfDescriptors)
            serverReason = QByteArrayLiteral("kelvo is short of descriptors; try again once other clients have gone");
        why = underlyingReason(status, serverReason);
        refusal = status == OpcUa_BadTimeout
            ? QStringLiteral("the underlying server %1 did not open a channel within %2 ms.")
                  .arg(url)
                  .arg(timeout)
                  .toUtf8()
            : clientReason(shortOfDescriptors
                               ? QStringLiteral("kelvo cannot connect to the underlying server %1: ").arg(url)
                               : QStringLiteral("the underlying server %1 refused the connection: ").arg(url),
                           status, serverReason);
    }
    bool wanted = false;
    UaUnderlyingChannel* replaced = nullptr;
    if (OpcUa_IsGood(status)) {
        QMutexLocker lock(&m_channelMapMutex);
        wanted = m_opening.remove(secureChannelId);
        if (wanted) {
            // An id an endpoint opened again gives out must not leave the
            // earlier channel behind.
            replaced = m_channels.value(secureChannelId, nullptr);
            m_channels.insert(secureChannelId, channel);
            forgetLoss(secureChannelId);
        }
    } else {
        QMutexLocker lock(&m_channelMapMutex);
        wanted = m_opening.remove(secureChannelId);
    }
    if (OpcUa_IsBad(status)) {
        delete channel;
    } else if (!wanted) {
        // The client went while its channel was being opened.
        delete channel;
        return;
    }
    if (replaced)
        deleteOnWorker(replaced);
    const OpcUa_StatusCode answered = wanted ? completeOpen(secureChannelId, status, refusal) : OpcUa_BadNotFound;
    // The log tells of a refusal only where one went out: a client that went
    // meanwhile was told nothing.
    if (OpcUa_IsBad(status) && OpcUa_IsGood(answered))
        log(Warning, QStringLiteral("Could not open Secure Channel: %1").arg(why), source);
    // A client that went before its answer could be sent never learned its
    // channel and cannot take it over: the underlying channel goes.
    if (OpcUa_IsBad(answered) && OpcUa_IsGood(status))
        closeUnderlyingChannel(secureChannelId);
}

void UaServer::leaveUnderlyingChannel(OpcUa_UInt32 secureChannelId)
{
    // A client that vanished holds at the real server what it would hold
    // had it been connected directly: its channel, kept there for a
    // takeover, and its sessions, but no connection. So the proxy's
    // connection goes without a CloseSecureChannel. The client's channel
    // here is closed with it: a renewal over a new connection, which the
    // proxy cannot carry over to the real server, is refused at once
    // rather than answered Good and then failed. Calls in flight complete
    // into the void.
    UaUnderlyingChannel* channel = nullptr;
    {
        QMutexLocker lock(&m_channelMapMutex);
        m_opening.remove(secureChannelId);
        channel = m_channels.take(secureChannelId);
    }
    forgetClient(secureChannelId);
    if (channel) {
        channel->leaveToServer();
        deleteOnWorker(channel);
    }
    closeClientChannel(secureChannelId, OpcUa_Good);
}

void UaServer::closeUnderlyingChannel(OpcUa_UInt32 secureChannelId)
{
    UaUnderlyingChannel* channel = nullptr;
    {
        QMutexLocker lock(&m_channelMapMutex);
        m_opening.remove(secureChannelId);
        channel = m_channels.take(secureChannelId);
    }
    forgetClient(secureChannelId);
    if (channel)
        deleteOnWorker(channel);
}

void UaServer::deleteOnWorker(UaUnderlyingChannel* channel)
{
    // Disconnecting waits for the real server and for the channel's thread.
    m_workers.start([channel] { delete channel; });
}

void UaServer::underlyingChannelLost(UaUnderlyingChannel* channel, OpcUa_StatusCode status)
{
    OpcUa_UInt32 secureChannelId = 0;
    {
        QMutexLocker lock(&m_channelMapMutex);
        secureChannelId = m_channels.key(channel, 0);
    }
    if (secureChannelId == 0)
        return;
    // Logged before the client can be told.
    QByteArray reason;
    const OpcUa_StatusCode told = reportLoss(channel, secureChannelId, status, &reason);
    QMutexLocker lock(&m_channelMapMutex);
    // Dropped meanwhile by its client, or replaced.
    if (m_channels.value(secureChannelId, nullptr) == channel)
        loseUnderlyingChannel(channel, secureChannelId, told, reason);
}

OpcUa_StatusCode UaServer::reportLoss(UaUnderlyingChannel* channel, OpcUa_UInt32 secureChannelId,
                                      OpcUa_StatusCode status, QByteArray* reason)
{
    // The stack's status for the loss is not the one the client is told:
    // the words say the status the client gets.
    const OpcUa_StatusCode told = toldToClient(status);
    const QByteArray serverReason = channel->errorReason();
    const QString why = underlyingReason(told, serverReason);
    log(Warning,
        QStringLiteral("The underlying server %1 dropped the channel of secure channel %2: %3")
            .arg(underlyingUrl())
            .arg(secureChannelId)
            .arg(why),
        QStringLiteral("UaServer_EndpointCallback"));
    *reason = told == OpcUa_BadTcpMessageTooLarge
        ? QByteArrayLiteral("The real server's response was larger than the proxy takes, so it could not be "
                            "forwarded; the proxy's channel to the real server was closed.")
        : clientReason(QStringLiteral("the underlying server %1 dropped the channel: ").arg(underlyingUrl()), told,
                       serverReason);
    return told;
}

void UaServer::loseUnderlyingChannel(UaUnderlyingChannel* channel, OpcUa_UInt32 secureChannelId,
                                     OpcUa_StatusCode status, const QByteArray& reason)
{
    m_channels.remove(secureChannelId);
    {
        // The stack tells the loss before it ends the calls in flight: the
        // client's channel stays open for their faults.
        QMutexLocker lock(&m_callsMutex);
        m_lost.insert(secureChannelId, LostChannel{status, reason, false});
        closeWhenAnswered(secureChannelId);
    }
    // Not on its own thread, which deleting it waits for.
    deleteOnWorker(channel);
}

bool UaServer::hasUnansweredCall(OpcUa_UInt32 secureChannelId) const
{
    for (const UaServerCallbackData* call : m_calls)
        if (call->secureChannelId == secureChannelId
            && (call->answer != UaServerCallbackData::Answered || call->queued != UaServerCallbackData::NotQueued))
            return true;
    return false;
}

bool UaServer::holdsCalls() const
{
    QMutexLocker lock(&m_callsMutex);
    return std::any_of(m_calls.cbegin(), m_calls.cend(),
                       [](const UaServerCallbackData* call) { return call->answer == UaServerCallbackData::Waiting; });
}

void UaServer::closeWhenAnswered(OpcUa_UInt32 secureChannelId)
{
    const auto lost = m_lost.find(secureChannelId);
    if (lost == m_lost.end() || lost->closing || hasUnansweredCall(secureChannelId))
        return;
    lost->closing = true;
    m_workers.start([this, secureChannelId] { closeLostChannel(secureChannelId); });
}

void UaServer::closeLostChannel(OpcUa_UInt32 secureChannelId)
{
    LostChannel lost;
    {
        QMutexLocker lock(&m_callsMutex);
        const auto found = m_lost.find(secureChannelId);
        if (found == m_lost.end())
            return;
        // A call that came since then closes it once answered.
        if (hasUnansweredCall(secureChannelId)) {
            found->closing = false;
            return;
        }
        lost = *found;
    }
    closeClientChannel(secureChannelId, lost.status, lost.reason);
    forgetLoss(secureChannelId);
}

OpcUa_StatusCode UaServer::lossStatus(OpcUa_UInt32 secureChannelId, OpcUa_StatusCode status) const
{
    // A call the stack ends while the forward that found the loss is still
    // at work comes before the loss is kept.
    QMutexLocker lock(&m_callsMutex);
    const auto lost = m_lost.constFind(secureChannelId);
    return lost == m_lost.constEnd() ? toldToClient(status) : lost->status;
}

void UaServer::forgetLoss(OpcUa_UInt32 secureChannelId)
{
    QMutexLocker lock(&m_callsMutex);
    m_lost.remove(secureChannelId);
}

namespace {
// The reason of an Error message as the stack takes it: a record of its
// length, so that a zero byte of the real server's words ends nothing.
OpcUa_String reasonRecord(const QByteArray& reason)
{
    OpcUa_String record;
    OpcUa_String_Initialize(&record);
    OpcUa_String_AttachToString(reason.constData(), OpcUa_UInt32(reason.size()), OpcUa_False, OpcUa_False, &record);
    return record;
}
} // namespace

OpcUa_StatusCode UaServer::completeOpen(OpcUa_UInt32 secureChannelId, OpcUa_StatusCode status,
                                        const QByteArray& reason)
{
    if (!m_sendLock.tryLockForRead())
        return OpcUa_BadShutdown;
    const OpcUa_String record = reasonRecord(reason);
    const OpcUa_StatusCode answered = m_hEndpoint && !m_bShutDown.load()
        ? OpcUa_Endpoint_CompleteOpenSecureChannel(m_hEndpoint, secureChannelId, status,
                                                   reason.isEmpty() ? nullptr : &record)
        : OpcUa_BadShutdown;
    m_sendLock.unlock();
    return answered;
}

QString UaServer::underlyingReason(OpcUa_StatusCode status, const QByteArray& serverReason, int maxBytes,
                                   QvoPeerTextForm form)
{
    if (serverReason.isEmpty())
        return statusCodeText(status);
    const QString named = QStringLiteral(" (%1)").arg(statusCodeText(status));
    return qvoPeerText(serverReason, maxBytes - named.toUtf8().size(), form) + named;
}

QByteArray UaServer::clientReason(const QString& lead, OpcUa_StatusCode status, const QByteArray& serverReason)
{
    const QByteArray said = lead.toUtf8();
    return said
        + underlyingReason(status, serverReason, MaxPeerTextBytes - said.size(), QvoPeerTextForm::Verbatim).toUtf8();
}

void UaServer::closeClientChannel(OpcUa_UInt32 secureChannelId, OpcUa_StatusCode status, const QByteArray& reason)
{
    // The client's own status reasons speak of its side: the Error message
    // names the real server where it was the real server's doing.
    if (!m_sendLock.tryLockForRead())
        return;
    const OpcUa_String record = reasonRecord(reason);
    if (m_hEndpoint && !m_bShutDown.load())
        OpcUa_Endpoint_CloseSecureChannel(m_hEndpoint, secureChannelId, status, reason.isEmpty() ? nullptr : &record);
    m_sendLock.unlock();
}

OpcUa_StatusCode UaServer::forward(const UaProxyService& service,
                                   OpcUa_Endpoint endpoint,
                                   OpcUa_Handle callContext,
                                   void* request,
                                   OpcUa_EncodeableType* requestType)
{
    {
        QMutexLocker lock(&m_callsMutex);
        if (m_bRefusingHandlers) {
            lock.unlock();
            OpcUa_Endpoint_CancelSendResponse(endpoint, OpcUa_BadShutdown, nullptr, &callContext);
            return OpcUa_BadShutdown;
        }
        ++m_iHandlers;
    }
    const OpcUa_StatusCode status = forwardCall(service, endpoint, callContext, request, requestType);
    QMutexLocker lock(&m_callsMutex);
    --m_iHandlers;
    m_handlersDone.wakeAll();
    return status;
}

OpcUa_StatusCode UaServer::forwardCall(const UaProxyService& service,
                                       OpcUa_Endpoint endpoint,
                                       OpcUa_Handle callContext,
                                       void* request,
                                       OpcUa_EncodeableType* requestType)
{
    OpcUa_UInt32 secureChannelId = 0;
    OpcUa_Endpoint_GetMessageSecureChannelId(endpoint, callContext, &secureChannelId);
    if (m_bTraceEnabled.load())
        waitForAnswerRows(secureChannelId);
    QMutexLocker channelLock(&m_channelMapMutex);
    UaUnderlyingChannel* channel = m_channels.value(secureChannelId, nullptr);
    // A call that comes while the client's channel waits to be closed for
    // a loss is answered like those before it.
    OpcUa_StatusCode lost = OpcUa_Good;
    if (!channel) {
        QMutexLocker lock(&m_callsMutex);
        lost = m_lost.contains(secureChannelId) ? m_lost.value(secureChannelId).status : OpcUa_Good;
    }
    if (!channel && OpcUa_IsGood(lost) && !m_bShutDown.load()) {
        // The endpoint hands the call over with the request: a refused call
        // is ended here, or its context would stay behind.
        OpcUa_Endpoint_CancelSendResponse(endpoint, OpcUa_BadSecureChannelIdInvalid, nullptr, &callContext);
        return OpcUa_BadSecureChannelIdInvalid;
    }

    auto* data = new UaServerCallbackData;
    data->endpoint = endpoint;
    data->callContext = callContext;
    // Every request begins with its request header.
    data->requestHandle = static_cast<const OpcUa_RequestHeader*>(request)->RequestHandle;
    data->requestTypeId = service.requestTypeId;
    data->m_pServer = this;
    data->service = &service;
    data->secureChannelId = secureChannelId;
    if (m_bTraceEnabled.load()) {
        auto* record = new QvoServiceData(service.requestTypeId);
        record->m_uSecureChannelId = secureChannelId;
        keepInTrace(record->m_pRequest, request, requestType);
        if (recordRequest(record)) {
            data->m_pServiceData = record;
            record->addRef();
            data->m_pRecord = record;
        } else
            delete record;
    }
    if (!admitCall(data)) {
        channelLock.unlock();
        answerWhileStopping(data);
        return OpcUa_Good;
    }
    OpcUa_StatusCode status = lost;
    if (channel)
        status = channel->beginInvoke(service.name, request, requestType, &UaServer_RequestComplete, data, &lost);
    // The call found the real server gone (while the request was sent): the
    // channel goes as when its thread finds so, its client's channel closed
    // once this call has its fault too.
    QByteArray reason;
    if (channel && OpcUa_IsBad(lost)) {
        lost = reportLoss(channel, secureChannelId, lost, &reason);
        loseUnderlyingChannel(channel, secureChannelId, lost, reason);
    }
    channelLock.unlock();
    if (isBadOrUncertain(status)) {
        // No completion comes. The call failed, not the client's channel
        // (a request within this endpoint's limits may be past the real
        // server's): the client reads why in a fault for that call.
        const OpcUa_StatusCode failure = OpcUa_IsBad(lost) ? lost : lossStatus(secureChannelId, status);
        answerWithFault(data, failure, forwardFailureText(data, failure), QStringLiteral("UaServer::forward"));
        releaseCall(data);
    }
    return OpcUa_Good;
}

OpcUa_StatusCode UaServer::requestComplete(void*,
                                           void* response,
                                           OpcUa_EncodeableType* responseType,
                                           UaServerCallbackData* data,
                                           OpcUa_StatusCode status)
{
    if (response && responseType) {
        // A response that still goes out as the endpoint closes is
        // recorded; it no longer waits for a hook.
        bool record = false;
        if (m_bTraceEnabled.load() && data->m_pRecord) {
            if (responseType->TypeId == OpcUa_ServiceFault_EncodeableType.TypeId) {
                record = true;
            } else if (const UaProxyService* service = serviceByResponseTypeId(responseType->TypeId)) {
                // The hook's turn answers it; this thread reads on.
                if (!m_bShutDown.load() && handToHook(data, *service, response))
                    return 0;
                record = true;
            } else {
                log(Error, QStringLiteral("Callback with unknown TypeId=%1 received").arg(responseType->TypeId),
                    QStringLiteral("UaServer::requestComplete"));
            }
        }
        answerCall(data, response, responseType, record, false);
        OpcUa_EncodeableObject_Delete(responseType, &response);
    } else if (OpcUa_IsBad(status)) {
        status = lossStatus(data->secureChannelId, status);
        answerWithFault(data, status, noAnswerText(data, status), QStringLiteral("UaServer::requestComplete"));
    } else {
        answerCall(data, nullptr, nullptr, false, false);
    }
    releaseCall(data);
    return 0;
}

bool UaServer::admitCall(UaServerCallbackData* data)
{
    QMutexLocker lock(&m_callsMutex);
    m_calls.insert(data);
    // Before the sweep of closeEndpoint() the call is one it answers; after
    // it, no one else would.
    if (!m_bShutDown.load())
        return true;
    takeCall(data);
    return false;
}

void UaServer::answerWhileStopping(UaServerCallbackData* data)
{
    // Without the send lock, which closeEndpoint() holds: it waits for this
    // handler before the endpoint goes.
    const QString told = sendFault(data, OpcUa_BadShutdown, forwardFailureText(data, OpcUa_BadShutdown));
    finishCall(data);
    releaseCall(data);
    if (!told.isEmpty())
        log(Warning, told, QStringLiteral("UaServer::forward"));
}

QString UaServer::forwardFailureText(const UaServerCallbackData* data, OpcUa_StatusCode status)
{
    return QStringLiteral("%1 could not be forwarded to the underlying server: %2; the client got a ServiceFault "
                          "with that status")
        .arg(QLatin1String(data->service->name), statusCodeText(status));
}

QString UaServer::noAnswerText(const UaServerCallbackData* data, OpcUa_StatusCode status)
{
    return QStringLiteral("%1 got no answer from the underlying server: %2; the client got a ServiceFault with that "
                          "status")
        .arg(QLatin1String(data->service->name), statusCodeText(status));
}

bool UaServer::takeCall(UaServerCallbackData* data)
{
    if (data->answer != UaServerCallbackData::Waiting)
        return false;
    data->answer = UaServerCallbackData::Answering;
    return true;
}

void UaServer::answerCall(UaServerCallbackData* data, void* response, OpcUa_EncodeableType* responseType,
                          bool record, bool hooked)
{
    // Marked only on the call this completion answers: one closeEndpoint()
    // took meanwhile went out as a fault, without the hook's work.
    answer(data,
           [&] {
               if (record && data->m_pServiceData)
                   data->m_pServiceData->m_bHookApplied = hooked;
               return sendAnswer(data, response, responseType, record, QString());
           },
           QStringLiteral("UaServer::requestComplete"));
}

void UaServer::answerWithFault(UaServerCallbackData* data, OpcUa_StatusCode status, const QString& warning,
                               const QString& source)
{
    answer(data, [&] { return sendFault(data, status, warning); }, source);
}

void UaServer::answer(UaServerCallbackData* data, const std::function<QString()>& send, const QString& source)
{
    // Without the lock closeEndpoint() is at work and answers the call
    // itself. Waiting for the lock instead could wait for this very thread.
    if (!m_sendLock.tryLockForRead())
        return;
    bool taken = false;
    {
        QMutexLocker lock(&m_callsMutex);
        taken = takeCall(data);
    }
    const QString told = taken ? send() : QString();
    m_sendLock.unlock();
    if (!told.isEmpty())
        log(Warning, told, source);
    if (taken)
        finishCall(data);
}

QString UaServer::sendFault(UaServerCallbackData* data, OpcUa_StatusCode status, const QString& warning)
{
    void* fault = nullptr;
    if (OpcUa_IsBad(OpcUa_EncodeableObject_Create(&OpcUa_ServiceFault_EncodeableType, &fault)))
        return sendAnswer(data, nullptr, nullptr, false, QString());
    auto* header = &static_cast<OpcUa_ServiceFault*>(fault)->ResponseHeader;
    header->Timestamp = OpcUa_DateTime_UtcNow();
    header->RequestHandle = data->requestHandle;
    header->ServiceResult = status;
    // Recorded as the client gets it, whatever the recording flag is now:
    // the request row waits for it.
    const QString told = sendAnswer(data, fault, &OpcUa_ServiceFault_EncodeableType, data->m_pServiceData != nullptr,
                                    warning);
    OpcUa_EncodeableObject_Delete(&OpcUa_ServiceFault_EncodeableType, &fault);
    return told;
}

QString UaServer::limitsText(const UaClientLimits& limits)
{
    return limits.known ? QStringLiteral("MaxMessageSize %1, MaxChunkCount %2, response chunks of %3 bytes")
                              .arg(limits.maxMessageSize)
                              .arg(limits.maxChunkCount)
                              .arg(limits.chunkSize)
                        : QStringLiteral("its limits are no longer known");
}

QString UaServer::responseTooLargeText(const UaServerCallbackData* data, const UaClientLimits& limits)
{
    return QStringLiteral("%1: the response is larger than the client takes (%2); the client got a ServiceFault "
                          "with %3 in its place")
        .arg(QLatin1String(data->service->name), limitsText(limits), statusCodeText(OpcUa_BadResponseTooLarge));
}

void UaServer::reportHookNotRun(const UaProxyService& service, const UaClientLimits& limits)
{
    QString place;
    {
        QMutexLocker lock(&m_hookMapMutex);
        place = m_hooks.value(service.responseTypeId).place;
    }
    warnAboutCall(QStringLiteral("The hook for %1 registered at %2 was not run: the %3 response is larger than the "
                                 "client takes (%4), so the client gets a ServiceFault with %5 in its place")
                      .arg(hookTypeText(service.responseTypeId), place.isEmpty() ? QStringLiteral("<hook>") : place,
                           QLatin1String(service.name), limitsText(limits),
                           statusCodeText(OpcUa_BadResponseTooLarge)),
                  QStringLiteral("UaServer::requestComplete"), OpcUa_BadResponseTooLarge);
}

bool UaServer::pastClientLimits(quint32 secureChannelId, OpcUa_EncodeableType* type, void* response,
                                UaClientLimits* limits) const
{
    // Asked while no send runs into closeEndpoint(), which deletes the
    // endpoint under the write lock.
    if (!m_sendLock.tryLockForRead())
        return false;
    *limits = clientLimits(secureChannelId);
    m_sendLock.unlock();
    if (!limits->known || (limits->maxMessageSize == 0 && limits->maxChunkCount == 0))
        return false;
    OpcUa_Int32 size = -1;
    if (OpcUa_IsBad(OpcUa_EncodeableObject_GetSize(type, response, nullptr, &size)))
        return false;
    // Whatever the framing: the message is at least its body, and a chunk
    // carries less body than its size. Nearer the limits the endpoint
    // decides when it sends.
    const quint64 chunks = limits->chunkSize ? (quint64(size) + limits->chunkSize - 1) / limits->chunkSize : 0;
    return (limits->maxMessageSize != 0 && quint64(size) > limits->maxMessageSize)
        || (limits->maxChunkCount != 0 && chunks > limits->maxChunkCount);
}

UaServer::UaClientLimits UaServer::clientLimits(quint32 secureChannelId) const
{
    UaClientLimits limits;
    if (m_hEndpoint && !m_bShutDown.load())
        limits.known = OpcUa_IsGood(OpcUa_Endpoint_GetPeerLimitsBySecureChannelId(
            m_hEndpoint, secureChannelId, &limits.maxMessageSize, &limits.maxChunkCount, &limits.chunkSize));
    return limits;
}

bool UaServer::recordRequest(QvoServiceData* record)
{
    QMutexLocker lock(&m_traceMutex);
    if (!m_pTraceModel)
        return false;
    m_pTraceModel->addRequest(record);
    return true;
}

void UaServer::recordResponse(UaServerCallbackData* data)
{
    QMutexLocker lock(&m_traceMutex);
    // Without the trace (the server is shut down) the record keeps its
    // request row only; the callback data gives the reference back.
    if (!m_pTraceModel)
        return;
    m_pTraceModel->addResponse(data->m_pServiceData);
    data->m_pServiceData = nullptr;
}

QString UaServer::sendAnswer(UaServerCallbackData* data, void* response, OpcUa_EncodeableType* responseType,
                            bool record, const QString& warning)
{
    if (!record)
        return sendAndRecord(data, response, responseType, record, warning);
    const quint64 ticket = beginAnswerRow(data->secureChannelId);
    const QString told = sendAndRecord(data, response, responseType, record, warning);
    endAnswerRow(data->secureChannelId, ticket);
    return told;
}

quint64 UaServer::beginAnswerRow(OpcUa_UInt32 secureChannelId)
{
    QMutexLocker lock(&m_traceMutex);
    const quint64 ticket = ++m_iAnswerTickets;
    m_answersBeingRecorded[secureChannelId].append(ticket);
    return ticket;
}

void UaServer::endAnswerRow(OpcUa_UInt32 secureChannelId, quint64 ticket)
{
    QMutexLocker lock(&m_traceMutex);
    QList<quint64>& tickets = m_answersBeingRecorded[secureChannelId];
    tickets.removeOne(ticket);
    if (tickets.isEmpty())
        m_answersBeingRecorded.remove(secureChannelId);
    m_answerRowsRecorded.wakeAll();
}

void UaServer::waitForAnswerRows(OpcUa_UInt32 secureChannelId)
{
    // Answers begun later do not hold it back. A sender waits for nothing
    // a request's thread holds, so the wait ends.
    QMutexLocker lock(&m_traceMutex);
    const quint64 due = m_iAnswerTickets;
    for (;;) {
        const auto tickets = m_answersBeingRecorded.constFind(secureChannelId);
        if (tickets == m_answersBeingRecorded.constEnd() || tickets->first() > due)
            return;
        m_answerRowsRecorded.wait(&m_traceMutex);
    }
}

QString UaServer::sendAndRecord(UaServerCallbackData* data, void* response, OpcUa_EncodeableType* responseType,
                                bool record, const QString& warning)
{
    // The endpoint goes only under the write lock, after the calls waiting
    // have their answers.
    OpcUa_StatusCode sent = OpcUa_BadNotConnected;
    if (data->callContext && m_hEndpoint) {
        if (response) {
            data->recordQueued = record;
            if (!warning.isEmpty()) {
                data->queuedWarning = warning;
                data->queuedWarningStatus = static_cast<OpcUa_ServiceFault*>(response)->ResponseHeader.ServiceResult;
            }
            sent = OpcUa_Endpoint_EndSendResponseWithReport(data->endpoint, &data->callContext, OpcUa_Good, response,
                                                            responseType, &UaServer_ResponseSent, data);
        } else
            OpcUa_Endpoint_CancelSendResponse(data->endpoint, OpcUa_BadNoCommunication, nullptr,
                                              &data->callContext);
    }
    // The endpoint answered a response past the client's limits with a
    // fault at once: that is what the trace shows.
    if (sent == OpcUa_BadResponseTooLarge)
        return keepFaultInPlace(data, record, responseTooLargeText(data, clientLimits(data->secureChannelId)),
                                QString());
    // What did not go out is no answer the client got: the record keeps
    // its request row only.
    if (OpcUa_IsBad(sent))
        return QString();
    // Still under the lock: closeEndpoint() lets go of the trace only once
    // no send runs, so every call a client has its answer for is in it.
    if (record) {
        if (responseType->TypeId == OpcUa_ServiceFault_EncodeableType.TypeId)
            keepInTrace(data->m_pServiceData->m_pResponse, &static_cast<OpcUa_ServiceFault*>(response)->ResponseHeader,
                        &OpcUa_ResponseHeader_EncodeableType);
        else
            keepInTrace(data->m_pServiceData->m_pResponse, response, responseType);
    }
    if (sent == OpcUa_GoodCompletesAsynchronously) {
        OpcUa_Int32 size = 0;
        if (OpcUa_IsGood(OpcUa_EncodeableObject_GetSize(responseType, response, nullptr, &size)))
            data->queuedBytes = size;
        // The channel's limits are asked while they are sure to be known.
        data->queuedTooLargeWarning = responseTooLargeText(data, clientLimits(data->secureChannelId));
        if (record)
            holdInTrace(data, true);
        return keepQueuedAnswer(data);
    }
    // Kept while no shutdown can deliver the Warnings before it is.
    keepSentAnswer(data, record, warning, data->queuedWarningStatus, QString());
    return warning;
}

QString UaServer::keepFaultInPlace(UaServerCallbackData* data, bool record, const QString& warning,
                                   const QString& source)
{
    keepCallWarning(warning, OpcUa_BadResponseTooLarge);
    if (!source.isEmpty())
        log(Warning, warning, source);
    if (record) {
        OpcUa_ResponseHeader fault;
        OpcUa_ResponseHeader_Initialize(&fault);
        fault.Timestamp = OpcUa_DateTime_UtcNow();
        fault.RequestHandle = data->requestHandle;
        fault.ServiceResult = OpcUa_BadResponseTooLarge;
        keepInTrace(data->m_pServiceData->m_pResponse, &fault, &OpcUa_ResponseHeader_EncodeableType);
        recordResponse(data);
    }
    return warning;
}

void UaServer::holdInTrace(UaServerCallbackData* data, bool hold)
{
    QMutexLocker lock(&m_traceMutex);
    // Without the trace nothing records it.
    if (!m_pTraceModel)
        data->m_pServiceData->m_pResponse->clear();
    else if (hold)
        m_pTraceModel->holdResponse(data->m_pServiceData);
    else
        m_pTraceModel->dropHeldResponse(data->m_pServiceData);
}

QString UaServer::keepQueuedAnswer(UaServerCallbackData* data)
{
    // The answer waits in the channel's queue: it counts as the client's
    // once it went out, and as nothing the client got should its
    // connection go first. The stack's word may have come already.
    {
        QMutexLocker lock(&m_callsMutex);
        if (data->queued == UaServerCallbackData::NotQueued) {
            data->queued = UaServerCallbackData::SenderDone;
            ++m_iAnswersQueued;
            countUntaken(data->secureChannelId, data->queuedBytes);
            return QString();
        }
    }
    const QString told = settleQueuedAnswer(data, data->queuedOutcome, QString());
    QMutexLocker lock(&m_callsMutex);
    data->queued = UaServerCallbackData::NotQueued;
    return told;
}

QString UaServer::settleQueuedAnswer(UaServerCallbackData* data, OpcUa_StatusCode outcome, const QString& source)
{
    // The stack tells what the client got: the answer, the fault it put in
    // the place of one too large, or neither.
    if (outcome == OpcUa_BadResponseTooLarge)
        return keepFaultInPlace(data, data->recordQueued, data->queuedTooLargeWarning, source);
    if (OpcUa_IsGood(outcome)) {
        keepSentAnswer(data, data->recordQueued, data->queuedWarning, data->queuedWarningStatus, source);
        return data->queuedWarning;
    }
    if (data->recordQueued)
        holdInTrace(data, false);
    return QString();
}

void UaServer::finishCall(UaServerCallbackData* data)
{
    QMutexLocker lock(&m_callsMutex);
    data->answer = UaServerCallbackData::Answered;
    const OpcUa_UInt32 secureChannelId = data->secureChannelId;
    deleteWhenDone(data);
    closeWhenAnswered(secureChannelId);
}

void UaServer::releaseCall(UaServerCallbackData* data)
{
    QMutexLocker lock(&m_callsMutex);
    data->released = true;
    deleteWhenDone(data);
}

void UaServer::deleteWhenDone(UaServerCallbackData* data)
{
    if (data->released && data->answer == UaServerCallbackData::Answered
        && data->queued == UaServerCallbackData::NotQueued) {
        m_calls.remove(data);
        delete data;
    }
}

void UaServer::responseSent(UaServerCallbackData* data, OpcUa_StatusCode status)
{
    {
        QMutexLocker lock(&m_callsMutex);
        if (data->queued == UaServerCallbackData::NotQueued) {
            // Before its sender is through with it.
            data->queued = UaServerCallbackData::OutcomeKnown;
            data->queuedOutcome = status;
            return;
        }
        if (m_bQueuedAnswersGivenUp)
            status = OpcUa_BadShutdown;
    }
    settleQueuedAnswer(data, status, QStringLiteral("UaServer::responseSent"));
    QMutexLocker lock(&m_callsMutex);
    data->queued = UaServerCallbackData::NotQueued;
    --m_iAnswersQueued;
    countUntaken(data->secureChannelId, -data->queuedBytes);
    m_answersSettled.wakeAll();
    const OpcUa_UInt32 secureChannelId = data->secureChannelId;
    deleteWhenDone(data);
    closeWhenAnswered(secureChannelId);
}

void UaServer::countUntaken(OpcUa_UInt32 secureChannelId, qint64 bytes)
{
    // A client that went takes its count along: what it had waiting is
    // settled later, against nothing or a count that errs low.
    const auto untaken = m_untakenBytes.find(secureChannelId);
    if (untaken == m_untakenBytes.end()) {
        if (bytes > 0)
            m_untakenBytes.insert(secureChannelId, bytes);
    } else if ((*untaken += bytes) <= 0) {
        m_untakenBytes.erase(untaken);
    }
    if (bytes < 0)
        m_answersSettled.wakeAll();
}

void UaServer::forgetClient(OpcUa_UInt32 secureChannelId)
{
    QMutexLocker lock(&m_callsMutex);
    m_lost.remove(secureChannelId);
    // The real server's thread waiting for it to take its answers reads on.
    if (m_untakenBytes.remove(secureChannelId) > 0)
        m_answersSettled.wakeAll();
}

void UaServer::awaitClientTaking(OpcUa_UInt32 secureChannelId)
{
    // Every answer waiting is settled once: taken, its hook's turn served or
    // released, or gone with the client's connection or the endpoint.
    QMutexLocker lock(&m_callsMutex);
    while (m_untakenBytes.value(secureChannelId) > qint64(OPCUA_SECURELISTENER_UNTAKEN_MAX) && !m_bShutDown.load())
        m_answersSettled.wait(&m_callsMutex);
}

void UaServer::keepSentAnswer(UaServerCallbackData* data, bool record, const QString& warning,
                              OpcUa_StatusCode warningStatus, const QString& source)
{
    if (record)
        recordResponse(data);
    if (warning.isEmpty())
        return;
    keepCallWarning(warning, warningStatus);
    if (!source.isEmpty())
        log(Warning, warning, source);
}

bool UaServer::handToHook(UaServerCallbackData* data, const UaProxyService& service, void* response)
{
    if (!hasHook(service.responseTypeId))
        return false;
    // The client gets a fault in place of a response past its limits: no
    // hook sees what the client never receives, and its author is told.
    UaClientLimits limits;
    if (pastClientLimits(data->secureChannelId, service.responseType, response, &limits)) {
        reportHookNotRun(service, limits);
        return false;
    }
    // Until its turn it counts among its client's answers not yet taken:
    // the thread that read it reads that client's next ones only while they
    // stay within the bound, however long the turns wait.
    OpcUa_Int32 size = 0;
    if (OpcUa_IsGood(OpcUa_EncodeableObject_GetSize(service.responseType, response, nullptr, &size))) {
        QMutexLocker lock(&m_callsMutex);
        data->turnBytes = size;
        countUntaken(data->secureChannelId, size);
    }
    // The turn owns the response from here on: it answers the call with
    // the hook's copy, or, released without its turn (a hook before it was
    // stopped, a close), with the response as it came.
    const auto answerAndFree = [this, data, &service, response](bool hooked) {
        answerCall(data, response, service.responseType, true, hooked);
        void* owned = response;
        OpcUa_EncodeableObject_Delete(service.responseType, &owned);
        {
            QMutexLocker lock(&m_callsMutex);
            countUntaken(data->secureChannelId, -data->turnBytes);
        }
        releaseCall(data);
    };
    m_hookTurns.hand([this, data, &service, response, answerAndFree] {
        answerAndFree(runHook(data, service, response));
    },
                     [this, answerAndFree] {
                         m_iHooksNotRun.fetch_add(1);
                         answerAndFree(false);
                     });
    return true;
}

bool UaServer::runHook(UaServerCallbackData* data, const UaProxyService& service, void* response)
{
    const quint32 responseTypeId = service.responseTypeId;
    Hook hook;
    {
        QMutexLocker lock(&m_hookMapMutex);
        hook = m_hooks.value(responseTypeId);
    }
    if (!hook.function.isValid())
        return false;
    // The hook gets wrappers made for it, the request as it was forwarded
    // and the response as it came, and only one that returned normally
    // writes the response back.
    const std::unique_ptr<QObject> request = data->m_pRecord->m_pRequest->object();
    const std::unique_ptr<QObject> wrapper(service.wrapResponse(response));
    return callHookFunction(request.get(), wrapper.get(), hook.function, responseTypeId, hook.place)
        && copyHookedResponse(service, wrapper.get(), response, hook.place);
}

bool UaServer::copyHookedResponse(const UaProxyService& service, const QObject* wrapper, void* response,
                                  const QString& hookPlace)
{
    // The copy is made apart: a copy clears its target before it writes, so
    // one that fails half way (a value nested past the limit, or holding
    // itself) would send the client a response without its RequestHandle.
    OpcUa_EncodeableType* type = service.responseType;
    void* copy = nullptr;
    OpcUa_StatusCode status = OpcUa_EncodeableObject_Create(type, &copy);
    if (OpcUa_IsGood(status))
        status = service.copyResponse(wrapper, copy);
    if (OpcUa_IsBad(status)) {
        OpcUa_EncodeableObject_Delete(type, &copy);
        reportHookFailure(service.responseTypeId, hookPlace,
                          QStringLiteral("the response it left cannot be copied back: %1").arg(statusCodeText(status)));
        return false;
    }
    // Only a whole copy takes the place of the response as it came.
    type->Clear(response);
    std::memcpy(response, copy, type->AllocationSize);
    OpcUa_Memory_Free(copy);
    return true;
}

void UaServer::keepInTrace(QvoMessageData* message, const void* value, OpcUa_EncodeableType* type) const
{
    if (!message->setMessage(value, type))
        log(Warning,
            QStringLiteral("The client trace shows a %1 without its content: it could not be encoded")
                .arg(QLatin1String(type->TypeName)),
            QStringLiteral("UaServer::keepInTrace"));
}

bool UaServer::callHookFunction(QObject* request, QObject* response, QScriptValue& hook, quint32 responseTypeId,
                                const QString& hookPlace)
{
    if (!hook.isFunction())
        return false;
    QScriptEngine* engine = hook.engine();
    if (stopUnwinding(engine)) {
        // Counted with the stop it comes after.
        m_iHooksNotRun.fetch_add(1);
        return false;
    }
    QScriptValueList arguments;
    arguments << engine->newQObject(request, QScriptEngine::QtOwnership)
              << engine->newQObject(response, QScriptEngine::QtOwnership);
    // On the window's stack: a close meanwhile stops the hook and waits
    // until it has returned.
    QvoMainWindow* window = m_pApplication ? m_pApplication->mainWindow() : nullptr;
    QScriptValue result;
    const auto call = [&] { result = hook.call(QScriptValue(), arguments); };
    bool stopped = false;
    if (window)
        stopped = window->callHook(engine, call);
    else
        call();
    // What the hook reached through the two wrappers (arrays, elements) are
    // handles of the engine holding shares of this call's payloads, whose
    // size the engine does not know. A collection takes time in all the
    // script keeps alive, so it comes by the weight of the calls handed to
    // hooks: what the scripts did not keep goes back before it piles up,
    // and small calls do not pay for it each time.
    if (const UaProxyService* service = serviceByResponseTypeId(responseTypeId))
        m_iHookWeight += service->weighRequest(request) + service->weighResponse(response);
    if (m_iHookWeight > HookGarbageAllowance) {
        m_iHookWeight = 0;
        engine->collectGarbage();
    }
    const bool returned = !engine->hasUncaughtException();
    if (!returned) {
        if (stopped)
            hookStopped(responseTypeId, hookPlace);
        else
            reportHookException(result, engine->uncaughtExceptionLineNumber(), responseTypeId, hookPlace);
        engine->clearExceptions();
    }
    // The engine forgot the abort with the hook's call: a run's script the
    // hook was called from is stopped as well, once the hook's exception
    // is cleared, which would clear this abort with it.
    if (stopped && engine->isEvaluating()) {
        engine->abortEvaluation(QScriptValue());
        const bool watching = m_pStoppedContext;
        m_pStoppedEngine = engine;
        m_pStoppedContext = engine->currentContext();
        if (!watching)
            watchStopUnwinding();
    } else if (stopped) {
        // Told once the answers waiting behind this turn went out, unless
        // the proxy's stop tells it.
        QTimer::singleShot(0, this, [this] {
            if (!m_hookTurns.isClosed())
                reportHooksNotRun();
        });
    }
    return returned;
}

void UaServer::hookStopped(quint32 responseTypeId, const QString& hookPlace)
{
    // The answers waiting for their turns go out as they came once this
    // one's answer has; they, and those that come until the stop is over (a
    // run's script unwinding, the proxy stopping), are counted in the one
    // Warning about it.
    if (!m_stoppedHook.pending)
        m_stoppedHook = StoppedHook{true, responseTypeId, hookPlace};
    m_hookTurns.releaseWaiting();
}

void UaServer::reportHooksNotRun()
{
    const int released = m_iHooksNotRun.exchange(0);
    if (m_stoppedHook.pending) {
        m_stoppedHook.pending = false;
        reportHookStopped(m_stoppedHook.responseTypeId, m_stoppedHook.place, released);
    } else if (released == 1) {
        reportHookOutcome(QStringLiteral("The response that waited for its hook went out unchanged: the proxy server "
                                         "stopped before its turn"),
                          false);
    } else if (released > 1) {
        reportHookOutcome(QStringLiteral("The %1 responses that waited for their hooks went out unchanged: the proxy "
                                         "server stopped before their turn")
                              .arg(released),
                          false);
    }
}

bool UaServer::stopUnwinding(QScriptEngine* engine) const
{
    if (!m_pStoppedContext || engine != m_pStoppedEngine || !engine->isEvaluating())
        return false;
    for (QScriptContext* context = engine->currentContext(); context; context = context->parentContext())
        if (context == m_pStoppedContext)
            return true;
    return false;
}

void UaServer::watchStopUnwinding()
{
    // Forgotten once that evaluation has returned: a later one may reuse
    // the place of its contexts.
    QTimer::singleShot(10, this, [this] {
        if (m_pStoppedEngine && m_pStoppedEngine->isEvaluating()) {
            watchStopUnwinding();
            return;
        }
        m_pStoppedEngine = nullptr;
        m_pStoppedContext = nullptr;
        // A close under way tells it once the proxy stopped.
        if (!m_hookTurns.isClosed())
            reportHooksNotRun();
    });
}

void UaServer::reportHookException(const QScriptValue& exception, int uncaughtLine, quint32 responseTypeId,
                                   const QString& hookPlace)
{
    // The place the exception was raised, as the engine knows it: the
    // hook's own file when it was evaluated from one. A thrown text or
    // number carries no place of its own: the hook is named where its
    // script registered it.
    QString place = exception.property(QStringLiteral("fileName")).toString();
    if (place.isEmpty() && !hookPlace.isEmpty()) {
        reportHookFailure(responseTypeId, hookPlace, exception.toString());
        return;
    }
    const int line = exception.property(QStringLiteral("lineNumber")).isNumber()
        ? exception.property(QStringLiteral("lineNumber")).toInt32()
        : uncaughtLine;
    place = QStringLiteral("%1:%2").arg(place.isEmpty() ? QStringLiteral("<hook>") : QDir::cleanPath(place)).arg(line);
    reportHookFailure(responseTypeId, place, exception.toString());
}

void UaServer::reportHookFailure(quint32 responseTypeId, const QString& place, const QString& reason)
{
    // The reason last: an exception's own text ends a sentence in its own way.
    reportHookOutcome(QStringLiteral("The hook for %1 failed at %2, so the client gets the response unchanged: %3")
                          .arg(hookTypeText(responseTypeId), place.isEmpty() ? QStringLiteral("<hook>") : place, reason),
                      true);
}

void UaServer::reportHookStopped(quint32 responseTypeId, const QString& place, int released)
{
    QString message = QStringLiteral("The hook for %1 (%2) was stopped before it returned, so the client gets the "
                                     "response unchanged")
                          .arg(hookTypeText(responseTypeId), place.isEmpty() ? QStringLiteral("<hook>") : place);
    // The stop is one event, however many answers waited for it.
    if (released == 1)
        message += QStringLiteral("; the response that waited for its hook meanwhile went out unchanged as well");
    else if (released > 1)
        message += QStringLiteral("; the %1 responses that waited for their hooks meanwhile went out unchanged as "
                                  "well")
                       .arg(released);
    reportHookOutcome(message, false);
}

void UaServer::reportHookOutcome(const QString& message, bool error)
{
    log(error ? Error : Warning, message, QStringLiteral("UaServer::callHookFunction"));
    QvoMainWindow* window = m_pApplication ? m_pApplication->mainWindow() : nullptr;
    if (!window)
        return;
    // The client got what the test did not intend: a finding of the test
    // case running now (else of the run), after the Warnings that came
    // before it, which Script Output says as well.
    deliverCallWarnings();
    window->output(message, error ? QvoOutputWidget::Error : QvoOutputWidget::Warning);
}

void UaServer::addHook(quint32 responseTypeId, const QScriptValue& hookFunction)
{
    // Where the script registered it: the script code nearest the call.
    QString place;
    QScriptEngine* engine = hookFunction.engine();
    for (QScriptContext* context = engine ? engine->currentContext() : nullptr; context && place.isEmpty();
         context = context->parentContext()) {
        const QScriptContextInfo info(context);
        if (!info.fileName().isEmpty())
            place = QStringLiteral("%1:%2")
                        .arg(QDir::cleanPath(info.fileName()))
                        .arg(addHookFirstLine(qvoScriptSource(engine, info.fileName()), info.lineNumber()));
    }
    QMutexLocker lock(&m_hookMapMutex);
    m_hooks.insert(responseTypeId, Hook{hookFunction, place});
}

void UaServer::removeHook(quint32 responseTypeId)
{
    Hook removed;
    QMutexLocker lock(&m_hookMapMutex);
    removed = m_hooks.take(responseTypeId);
}

void UaServer::clearAllHooks()
{
    QMutexLocker lock(&m_hookMapMutex);
    m_hooks.clear();
}

void UaServer::holdHooks(bool held)
{
    if (held)
        m_hookTurns.hold();
    else
        m_hookTurns.endHold();
}

void UaServer::endHooks(bool ended)
{
    // A decided close ends within the time queued answers get from the
    // decision, however long sending the released ones takes after it.
    if (ended) {
        if (m_queuedAnswersDue.isForever())
            m_queuedAnswersDue = QDeadlineTimer(QueuedAnswersWait);
        m_hookTurns.close();
    } else {
        m_queuedAnswersDue = QDeadlineTimer(QDeadlineTimer::Forever);
        m_hookTurns.open();
    }
}

bool UaServer::hasHook(quint32 responseTypeId) const
{
    QMutexLocker lock(&m_hookMapMutex);
    return m_hooks.contains(responseTypeId);
}
