#ifndef UASERVER_H
#define UASERVER_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QScriptValue>
#include <QSet>
#include <QThreadPool>
#include <QVector>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

#include "opcua_endpoint.h"
#include "opcua_types.h"
#include "opcua_p_pkifactory.h"
#include "qvopeertext.h"
#include "qvoproxyservercontrol.h"
#include "uahookturns.h"

class QScriptContext;
class QScriptEngine;
class QvoApplicationInterface;
class QvoClientTraceModel;
class QvoMessageData;
class QvoServiceData;
class QvoSettingsModel;
class UaUnderlyingChannel;
struct UaServerCallbackData;
struct UaProxyService;

// The client-test proxy server: one endpoint of the tool's own stack on
// "/Client Test/Endpoint URL" (security None only, no certificate). Each
// secure channel a client under test opens gets an underlying channel of its
// own to "/Client Test/Underlying Server URL"; every service request on it is
// forwarded there unchanged, and the answer goes back after the script hook
// registered for the response type (if any) has had its say.
//
// The client's OpenSecureChannel is answered once its underlying channel is
// open, or refused with the underlying status, and a reason naming the real
// server, when it cannot be opened within "/Client Test/Network Timeout". A
// client's secure channel holds one underlying channel at a time. What a
// client holds at the real server through the proxy is what it would hold
// there directly: when its connection goes without a CloseSecureChannel, the
// underlying connection goes the same way (the real server keeps the channel
// and sessions as it would keep the client's), and the client's channel is
// closed, so that a renewal over a new connection is refused at once. A
// channel the client closes closes its underlying channel; its sessions are
// left to the real server's own session time-out either way. An underlying
// channel the real server drops is logged and closes the client's channel
// with its status and a reason naming the real server, once every call the
// client sent has its answer.
//
// Every call gets one answer, from whichever thread comes first: the real
// server's response, or a ServiceFault with the failure's status (a forward
// that failed, a time-out, the real server lost, the endpoint closing), each
// such fault a Warning of the results. The trace records what went out.
//
// Threads: construction, startup, shutdown, the hook registry and the hooks
// themselves run on the GUI thread; handlers and endpoint events on the
// listener's network thread, which never waits for the real server: the
// underlying channels are opened and closed on the proxy's own workers (at
// most one per connection the endpoint can hold); completions run on the
// underlying channels' threads or the stack's timer thread. A completion that
// has a hook hands the response to the hook turns on the GUI thread and goes
// on reading (see UaHookTurns): the turn answers the call once the hook has
// returned; shutdown(), and a close the window decided, send the responses
// still waiting as they came.
class UaServer : public QObject, public QvoProxyServerControl
{
public:
    // The application gives the log, the project and its settings.
    explicit UaServer(QvoApplicationInterface* application);
    ~UaServer() override;

    // Reads the endpoint URL and builds the endpoint configuration; Bad when
    // the setting is empty (logged).
    OpcUa_StatusCode initialize();
    void initializePKI();
    // Creates and opens the endpoint and binds the open project's client
    // trace, GUI thread; the failing step's status (logged).
    OpcUa_StatusCode openEndpoint();
    // Sends the responses waiting for their hooks' turns as they came, with
    // one Warning, stops recording into the trace, answers the calls the
    // real server has not answered with a fault, closes and
    // deletes the endpoint and hands the Warnings about calls still kept to
    // the results. After it the project may go.
    void closeEndpoint();

    void startup() override;
    bool isListening() const override { return m_hEndpoint != nullptr; }
    QString openFailure() const override { return m_strOpenFailure; }
    bool holdsCalls() const override;
    void shutdown() override;

    bool traceEnabled() const { return m_bTraceEnabled.load(); }
    void setTraceEnabled(bool enabled) override { m_bTraceEnabled.store(enabled); }

    void addHook(quint32 responseTypeId, const QScriptValue& hookFunction) override;
    void removeHook(quint32 responseTypeId) override;
    void clearAllHooks() override;
    bool hasHook(quint32 responseTypeId) const;
    void holdHooks(bool held) override;
    void endHooks(bool ended) override;
    // The hooked answers waiting for the hook now running; any thread.
    int hookCallsWaiting() const { return m_hookTurns.waiting(); }

    // The secure channel ids that have an underlying channel, ascending.
    QList<quint32> channelIds() const;
    // The proxy's workers: the tests wait for them to finish.
    QThreadPool& workers() { return m_workers; }

    // Calls the hook with the two wrappers (script objects the script never
    // deletes); its result is ignored. True when it returned normally; an
    // exception it throws is reported with its file and line to the Trace
    // log and Script Output, or at hookPlace (where the hook was
    // registered, "file:line") when it names no place of its own. A hook
    // that Stop or a close ended releases the calls waiting for their turn,
    // whose responses go out as they came. GUI thread only.
    bool callHookFunction(QObject* request, QObject* response, QScriptValue& hook, quint32 responseTypeId = 0,
                          const QString& hookPlace = QString());

    // The handler of every service: forwards the request over the underlying
    // channel of the call's secure channel. Once the endpoint closes, a
    // request is answered with BadShutdown and not forwarded.
    OpcUa_StatusCode forward(const UaProxyService& service,
                             OpcUa_Endpoint endpoint,
                             OpcUa_Handle callContext,
                             void* request,
                             OpcUa_EncodeableType* requestType);
    // The completion of a forwarded call; always 0.
    OpcUa_StatusCode requestComplete(void* channel,
                                     void* response,
                                     OpcUa_EncodeableType* responseType,
                                     UaServerCallbackData* callbackData,
                                     OpcUa_StatusCode status);
    // Whether an answer that waited in its channel's queue went out (Good)
    // or went with the client's connection; any thread.
    void responseSent(UaServerCallbackData* callbackData, OpcUa_StatusCode status);
    // While the client's answers not yet taken (in its channel's queue, or
    // waiting for their hooks' turns) hold more than the stack's bound for
    // them, the real server's thread that brought its last one waits: what
    // the client does not read, or the hooks do not yet take, piles up in
    // the real server's connection, not in kelvo. Ends once the client took
    // enough, turns were served or released, the client went, or the
    // endpoint closes.
    void awaitClientTaking(OpcUa_UInt32 secureChannelId);
    // The status tells a channel its client closed (Good) from one that
    // ended otherwise.
    OpcUa_StatusCode endpointEvent(eOpcUa_Endpoint_Event event, OpcUa_UInt32 secureChannelId,
                                   OpcUa_StatusCode status = OpcUa_Good);

    // The null-terminated list of service records the endpoint is made with.
    static OpcUa_ServiceType** supportedServices();

private:
    QvoSettingsModel* settingsModel() const;
    // GUI thread only.
    QString readSetting(const QString& key) const;
    // The copies of "/Client Test/Underlying Server URL" and "/Client
    // Test/Network Timeout" the listener thread reads: taken on the GUI
    // thread, read on any.
    void takeUnderlyingUrl();
    QString underlyingUrl() const;
    quint32 networkTimeout() const;
    // The open project's client trace, while the endpoint is open. A record
    // goes in only while it is bound; false: not recorded.
    bool recordRequest(QvoServiceData* record);
    void recordResponse(UaServerCallbackData* callbackData);
    void detachTrace();
    void log(int level, const QString& message, const QString& source) const;
    // A Warning about a client's call (not forwarded, answered with a fault
    // in its place, its hook not run): kept for the results, which the GUI
    // thread gets it into, and then logged. Any thread.
    void warnAboutCall(const QString& message, const QString& source, OpcUa_StatusCode status);
    void keepCallWarning(const QString& message, OpcUa_StatusCode status);
    // The kept Warnings become Warning results of the main window's run.
    // GUI thread.
    void deliverCallWarnings();
    // The endpoint's question on a new secure channel: hands the opening of
    // its underlying channel to a worker (the answer waits for it), or
    // refuses the client when there is no underlying server to open it to.
    OpcUa_StatusCode requestUnderlyingChannel(OpcUa_UInt32 secureChannelId);
    // A worker's part: opens the channel and lets the endpoint answer the
    // client, unless the client went meanwhile.
    void openUnderlyingChannel(OpcUa_UInt32 secureChannelId, const QString& url, quint32 timeout);
    // Drops the underlying channel of the secure channel (or the one being
    // opened for it), on a worker.
    void closeUnderlyingChannel(OpcUa_UInt32 secureChannelId);
    // The client's connection went: the underlying connection goes, its
    // channel left to the real server, and the client's channel is closed.
    void leaveUnderlyingChannel(OpcUa_UInt32 secureChannelId);
    // "<the real server's reason> (<status>)", or the status alone when it
    // gave none; the reason as the program keeps a peer's words, the whole
    // within maxBytes.
    static QString underlyingReason(OpcUa_StatusCode status, const QByteArray& serverReason,
                                    int maxBytes = MaxPeerTextBytes,
                                    QvoPeerTextForm form = QvoPeerTextForm::Escaped);
    // What the client is told, "<lead><underlyingReason>", the real server's
    // words verbatim: the status and the cut's mark stay in the bytes its
    // Error message carries.
    static QByteArray clientReason(const QString& lead, OpcUa_StatusCode status, const QByteArray& serverReason);
    // Logged, and kept as why the endpoint did not open.
    void refuseOpen(const QString& message, const QString& source);
    void deleteOnWorker(UaUnderlyingChannel* channel);
    // The real server dropped an underlying channel: logged, and its
    // client's connection is closed with the status once every call the
    // client sent has its answer. The channel's thread.
    void underlyingChannelLost(UaUnderlyingChannel* channel, OpcUa_StatusCode status);
    // What the client of a lost channel is told, and the log line that says
    // it; the status and the reason its channel is closed with.
    OpcUa_StatusCode reportLoss(UaUnderlyingChannel* channel, OpcUa_UInt32 secureChannelId, OpcUa_StatusCode status,
                                QByteArray* reason);
    // Takes the lost channel out of the map, its client's channel to be
    // closed once its calls are answered, and deletes it on a worker. Under
    // m_channelMapMutex, so that a call that comes meanwhile finds it lost.
    void loseUnderlyingChannel(UaUnderlyingChannel* channel, OpcUa_UInt32 secureChannelId, OpcUa_StatusCode status,
                               const QByteArray& reason);
    // Whether a call of the secure channel still waits for its answer or
    // is being answered. Under m_callsMutex.
    bool hasUnansweredCall(OpcUa_UInt32 secureChannelId) const;
    // Once the last call of a lost channel has its answer: closes the
    // client's channel on a worker, never on a thread that may be serving
    // that client. Under m_callsMutex.
    void closeWhenAnswered(OpcUa_UInt32 secureChannelId);
    void closeLostChannel(OpcUa_UInt32 secureChannelId);
    // What a call of the secure channel that ended with the status is
    // answered with: the status its lost channel is closed with, whichever
    // thread found the loss.
    OpcUa_StatusCode lossStatus(OpcUa_UInt32 secureChannelId, OpcUa_StatusCode status) const;
    // The lost channel is gone otherwise (closed, left, given a new
    // underlying channel): nothing more is closed for it.
    void forgetLoss(OpcUa_UInt32 secureChannelId);
    // Its client's channel closed: its loss and its answers not yet taken
    // are forgotten.
    void forgetClient(OpcUa_UInt32 secureChannelId);
    // Under m_callsMutex: the client's answers not yet taken weigh that
    // many bytes more (fewer, and the waiting threads look again).
    void countUntaken(OpcUa_UInt32 secureChannelId, qint64 bytes);
    // The endpoint calls of the workers and the channels' threads; nothing
    // once the endpoint is closing. completeOpen: Bad when the client's
    // answer could not be given (the client went, the endpoint closes).
    // A Bad status goes to the client with the reason (empty: the status's
    // own); closing with Good sends nothing.
    OpcUa_StatusCode completeOpen(OpcUa_UInt32 secureChannelId, OpcUa_StatusCode status,
                                  const QByteArray& reason = QByteArray());
    void closeClientChannel(OpcUa_UInt32 secureChannelId, OpcUa_StatusCode status,
                            const QByteArray& reason = QByteArray());
    // A response with a hook goes to the hook turns, which answer the call
    // in its turn (true); false: it has no hook to wait for. Any thread.
    bool handToHook(UaServerCallbackData* callbackData, const UaProxyService& service, void* response);
    // Only a hook that returned normally makes the response the wrapper's
    // copy (true); one that threw, could not run, was removed meanwhile or
    // left a response that cannot be copied back leaves the response as it
    // came. GUI thread.
    bool runHook(UaServerCallbackData* callbackData, const UaProxyService& service, void* response);
    // Makes the response the wrapper's copy when the whole of it can be
    // made; otherwise the response stays as it came and the failure is
    // reported as that of the hook registered at hookPlace. GUI thread.
    bool copyHookedResponse(const UaProxyService& service, const QObject* wrapper, void* response,
                            const QString& hookPlace);
    // Keeps the message in the trace record in its encoded form; one that
    // does not encode is recorded without content, with a Warning.
    void keepInTrace(QvoMessageData* message, const void* value, OpcUa_EncodeableType* type) const;
    void reportHookException(const QScriptValue& exception, int uncaughtLine, quint32 responseTypeId,
                             const QString& hookPlace);
    // A hook's failure, to the Trace log, Script Output and the results (an
    // Error): where ("file:line", empty when not known) and why. GUI thread.
    void reportHookFailure(quint32 responseTypeId, const QString& place, const QString& reason);
    // A hook that Stop or a close ended before it returned, and the
    // responses released with it that waited for their hooks: one Warning,
    // as the stopped run's.
    void reportHookStopped(quint32 responseTypeId, const QString& place, int released);
    // A hook Stop or a close ended: the answers waiting for their turns go
    // out as they came, told once the stop is over (reportHooksNotRun).
    void hookStopped(quint32 responseTypeId, const QString& hookPlace);
    // The one Warning about the answers that went out without their hooks
    // because of a stop (the stopped hook's, or the proxy's), once its
    // script has unwound or the proxy stopped. GUI thread.
    void reportHooksNotRun();
    // A run's script that a stopped hook was called from is still being
    // aborted (its evaluation, at the context it was in, on the stack): a
    // hook that comes meanwhile does not run, since the abort pending in
    // its engine would end it in its place and the run would go on. Its
    // response goes out as it came, as one that comes while the endpoint
    // closes. GUI thread.
    bool stopUnwinding(QScriptEngine* engine) const;
    void watchStopUnwinding();
    // What a hook did to its call, told the Trace log, Script Output and
    // the results after the Warnings before it.
    void reportHookOutcome(const QString& message, bool error);
    // A client's call is answered with the response (null: the call is
    // given up), or with a ServiceFault of the status in its place, of
    // which the results are told with the Warning (logged from source).
    // Whichever thread comes first answers it; nothing while closeEndpoint()
    // runs, which answers the calls still waiting itself.
    void answerCall(UaServerCallbackData* callbackData, void* response, OpcUa_EncodeableType* responseType,
                    bool record, bool hooked);
    void answerWithFault(UaServerCallbackData* callbackData, OpcUa_StatusCode status, const QString& warning,
                         const QString& source);
    // The one place both come through: send runs once the call is this
    // thread's to answer, and returns the Warning to log.
    void answer(UaServerCallbackData* callbackData, const std::function<QString()>& send, const QString& source);
    // The handler's work, while closeEndpoint() waits for it.
    OpcUa_StatusCode forwardCall(const UaProxyService& service,
                                 OpcUa_Endpoint endpoint,
                                 OpcUa_Handle callContext,
                                 void* request,
                                 OpcUa_EncodeableType* requestType);
    // Counts the call forwarded, or, once the shutdown began, takes it to
    // be answered by its handler with BadShutdown (false); decided under
    // m_callsMutex, as closeEndpoint() sweeps the calls.
    bool admitCall(UaServerCallbackData* callbackData);
    void answerWhileStopping(UaServerCallbackData* callbackData);
    // The Warning of a call that was not forwarded, and of one that got no
    // answer from the real server.
    static QString forwardFailureText(const UaServerCallbackData* callbackData, OpcUa_StatusCode status);
    static QString noAnswerText(const UaServerCallbackData* callbackData, OpcUa_StatusCode status);
    // Whether the call is still to be answered; it is from now on the
    // caller's to answer. Under m_callsMutex.
    static bool takeCall(UaServerCallbackData* callbackData);
    // Sends the answer of a call taken, under m_sendLock. What went out is
    // recorded with record, and the Warning of a fault kept for the
    // results; the Warning to log, empty when none went out.
    QString sendAnswer(UaServerCallbackData* callbackData, void* response, OpcUa_EncodeableType* responseType,
                       bool record, const QString& warning);
    QString sendAndRecord(UaServerCallbackData* callbackData, void* response, OpcUa_EncodeableType* responseType,
                          bool record, const QString& warning);
    // A client may read an answer and send its next request before the
    // answer's row is in the trace (its sender thread held up meanwhile):
    // that request's row waits for the rows of every answer its channel
    // began to send before it came.
    quint64 beginAnswerRow(OpcUa_UInt32 secureChannelId);
    void endAnswerRow(OpcUa_UInt32 secureChannelId, quint64 ticket);
    void waitForAnswerRows(OpcUa_UInt32 secureChannelId);
    QString sendFault(UaServerCallbackData* callbackData, OpcUa_StatusCode status, const QString& warning);
    // An answer the client got: its response row (record) and the Warning
    // of a fault, logged from source unless empty.
    void keepSentAnswer(UaServerCallbackData* callbackData, bool record, const QString& warning,
                        OpcUa_StatusCode warningStatus, const QString& source);
    // An answer still in its channel's queue once sent: kept by whichever of
    // the sender and responseSent() comes second. The Warning to log.
    QString keepQueuedAnswer(UaServerCallbackData* callbackData);
    // What the stack said of an answer that waited: it went out (Good), the
    // fault in its place did (BadResponseTooLarge), or neither did, and the
    // record then keeps its request row only. The Warning, logged from
    // source unless empty.
    QString settleQueuedAnswer(UaServerCallbackData* callbackData, OpcUa_StatusCode outcome, const QString& source);
    // The client got a fault with BadResponseTooLarge in place of the
    // response: its row (record) and the Warning, logged from source unless
    // empty. Returns the Warning.
    QString keepFaultInPlace(UaServerCallbackData* callbackData, bool record, const QString& warning,
                             const QString& source);
    // The response kept for the trace of an answer that waits counts against
    // the trace's budget (hold) until the stack tells; dropped (not hold),
    // it is let go of.
    void holdInTrace(UaServerCallbackData* callbackData, bool hold);
    // The answer of a call taken is out (or given up).
    void finishCall(UaServerCallbackData* callbackData);
    // The stack is done with the call: no completion comes for it (any
    // more). The call goes once it is answered too.
    void releaseCall(UaServerCallbackData* callbackData);
    // Frees the call once it is answered, out of its channel's queue and
    // done with by the stack. Under m_callsMutex.
    void deleteWhenDone(UaServerCallbackData* callbackData);
    // What the client of a secure channel stated in its Hello for what it
    // receives (0: no limit); not known once the channel or the endpoint
    // has gone. Under m_sendLock.
    struct UaClientLimits
    {
        bool known = false;
        OpcUa_UInt32 maxMessageSize = 0;
        OpcUa_UInt32 maxChunkCount = 0;
        OpcUa_UInt32 chunkSize = 0;
    };
    UaClientLimits clientLimits(quint32 secureChannelId) const;
    // "MaxMessageSize 8192, MaxChunkCount 0, response chunks of 8192 bytes".
    static QString limitsText(const UaClientLimits& limits);
    // Whether the response cannot reach the client however it is framed;
    // the limits it was held to go to limits.
    bool pastClientLimits(quint32 secureChannelId, OpcUa_EncodeableType* responseType, void* response,
                          UaClientLimits* limits) const;
    // The text of the Warning for a response the endpoint answered with a
    // fault in its place.
    static QString responseTooLargeText(const UaServerCallbackData* callbackData, const UaClientLimits& limits);
    // The hook registered for a response past the client's limits, which
    // it is not given.
    void reportHookNotRun(const UaProxyService& service, const UaClientLimits& limits);

    QMap<unsigned int, UaUnderlyingChannel*> m_channels;
    // The secure channels whose underlying channel a worker is opening,
    // guarded like the channel map.
    QSet<unsigned int> m_opening;
    QThreadPool m_workers;
    // A registered hook and where a script registered it ("file:line", empty
    // when no script file did), the place a failure is reported at when no
    // exception names one.
    struct Hook
    {
        QScriptValue function;
        QString place;
    };
    QMap<unsigned int, Hook> m_hooks;
    OpcUa_Endpoint m_hEndpoint = nullptr;
    QByteArray m_endpointUrl;
    OpcUa_ByteString m_serverCertificate;
    OpcUa_Key m_serverPrivateKey;
    OpcUa_CertificateStoreConfiguration m_pkiConfig;
    OpcUa_Endpoint_SecurityPolicyConfiguration m_securityPolicy;
    bool m_bConfigured = false;
    // The first reason startup() did not open the endpoint; GUI thread.
    QString m_strOpenFailure;
    QvoApplicationInterface* m_pApplication;
    // What the calls handed to hooks since the last collection weigh; GUI
    // thread.
    qint64 m_iHookWeight = 0;
    // Where the last hook that was stopped left its run's script (see
    // stopUnwinding); GUI thread.
    QPointer<QScriptEngine> m_pStoppedEngine;
    // The stopped hook not told yet, and the answers that went out without
    // their hooks since the last Warning about them (any thread).
    struct StoppedHook
    {
        bool pending = false;
        quint32 responseTypeId = 0;
        QString place;
    };
    StoppedHook m_stoppedHook;
    std::atomic<int> m_iHooksNotRun{0};
    QScriptContext* m_pStoppedContext = nullptr;
    mutable QMutex m_hookMapMutex;
    mutable QMutex m_channelMapMutex;
    std::atomic<bool> m_bTraceEnabled{false};

    // Shut down: completions neither record nor send.
    std::atomic<bool> m_bShutDown{false};
    // The hook calls, one at a time on the GUI thread.
    UaHookTurns m_hookTurns{this};
    // Guards m_pTraceModel; held while a record is handed to it.
    QMutex m_traceMutex;
    QvoClientTraceModel* m_pTraceModel = nullptr;
    // The answers being sent and recorded, by secure channel, in the order
    // they began; guarded by m_traceMutex.
    quint64 m_iAnswerTickets = 0;
    QMap<OpcUa_UInt32, QList<quint64>> m_answersBeingRecorded;
    QWaitCondition m_answerRowsRecorded;
    mutable QMutex m_settingsMutex;
    QString m_underlyingUrl;
    quint32 m_networkTimeout = 0;
    // Completions send under the read lock; closeEndpoint() takes it
    // exclusively, so the endpoint never goes while a response is sent.
    // Completions only try it, so they never wait for a shutdown.
    mutable QReadWriteLock m_sendLock;
    // Calls forwarded that are not yet both answered and done with by the
    // stack; the last of the two frees it. Guards the calls' answer state.
    mutable QMutex m_callsMutex;
    QSet<UaServerCallbackData*> m_calls;
    // The secure channels whose underlying channel was lost, and what their
    // clients are closed with once every call they sent has its answer;
    // guarded by m_callsMutex.
    struct LostChannel
    {
        OpcUa_StatusCode status;
        QByteArray reason;
        bool closing;
    };
    QMap<unsigned int, LostChannel> m_lost;
    // The handlers at work, which closeEndpoint() waits for before the
    // endpoint goes, refusing those that come later; guarded by
    // m_callsMutex.
    int m_iHandlers = 0;
    bool m_bRefusingHandlers = false;
    QWaitCondition m_handlersDone;
    // Answers in their channels' queues whose senders are through, which
    // closeEndpoint() gives a bounded time to go out; guarded by
    // m_callsMutex.
    int m_iAnswersQueued = 0;
    QWaitCondition m_answersSettled;
    // The bytes of each client's answers among them, by its secure channel
    // id.
    QHash<OpcUa_UInt32, qint64> m_untakenBytes;
    // Past that time: what goes out later is after the records were kept,
    // neither a row nor a Warning.
    bool m_bQueuedAnswersGivenUp = false;
    // When the queued answers are given up: counted from the close's
    // decision (endHooks), so that sending and recording the answers it
    // released takes from that time instead of adding to it; GUI thread.
    QDeadlineTimer m_queuedAnswersDue{QDeadlineTimer::Forever};
    // Warnings about calls not yet in the results, in the order they came.
    struct CallWarning
    {
        QString message;
        OpcUa_StatusCode status;
    };
    QMutex m_warningsMutex;
    QVector<CallWarning> m_callWarnings;
};

// The server whose endpoint is open; the service stubs reach it through this.
extern UaServer* g_pUaServer;

#endif // UASERVER_H
