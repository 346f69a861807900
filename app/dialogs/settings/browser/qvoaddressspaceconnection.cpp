// The browser's connection: discovery of the configured endpoint with the
// trust check of its certificate, the secured session, the keep-alive
// thread and the disconnect.
#include "qvoaddressspacemodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <memory>

#include "opcua_encodeableobject.h"
#include "qvobrowsercall.h"
#include "qvobrowsercredentials.h"
#include "qvobrowserendpoints.h"
#include "qvobrowseridentity.h"
#include "qvolifepingthread.h"
#include "qvoshowcertificatedialog.h"
#include "qvowexproject.h"
#include "uaactivatesessionrequestclass.h"
#include "uaactivatesessionresponseclass.h"
#include "uachannelclass.h"
#include "uaclosesessionrequestclass.h"
#include "uaclosesessionresponseclass.h"
#include "uacreatesessionrequestclass.h"
#include "uacreatesessionresponseclass.h"
#include "uacryptoproviderclass.h"
#include "uapkicertificateclass.h"
#include "uapkiutilityclass.h"
#include "uasecuritypolicy.h"
#include "uasessionclass.h"
#include "uastatuscodeclass.h"

namespace
{
// Paths of the project settings that the connection steps need. They are read in the model's
// thread while a step is being prepared, and the step's own thread gets only the finished values.
// A setting saved between two steps is therefore seen by the later one.
const char* const s_keyServerUrl = "/Server Test/Server URL";
const char* const s_keyTrustList = "/Advanced/Certificates/CertificateTrustListLocation";
const char* const s_keySecurityMode = "/Server Test/Secure Channel/MessageSecurityMode";
const char* const s_keySecurityPolicy = "/Server Test/Secure Channel/RequestedSecurityPolicyUri";
const char* const s_keyTokenType = "/Server Test/Session/UserAuthenticationPolicy";
const char* const s_keyTimeoutHint = "/Server Test/Session/DefaultTimeoutHint";
const char* const s_keySessionTimeout = "/Server Test/Session/RequestedSessionTimeout";
const char* const s_keyMaxResponseSize = "/Server Test/Session/MaxResponseMessageSize";
const char* const s_keyUserName = "/Server Test/Session/LoginNameGranted1";
const char* const s_keyPassword = "/Server Test/Session/LoginPasswordGranted1";

// Values of the token type setting that activateSession can build a token for; any other value
// ends the attempt there.
const int s_tokenAnonymous = 0;
const int s_tokenUserName = 1;
// In bytes; OPC UA asks for a client nonce of at least 32 in CreateSession.
const int s_clientNonceLength = 32;

QString statusText(OpcUa_StatusCode status)
{
    return UaStatusCodeClass(status).toString();
}

// A connection failure names the URL it tried: the browser connects to the
// saved one, which need not be the one being edited.
QString atUrl(OpcUa_StatusCode status, const QString& url)
{
    return QStringLiteral("%1 (URL \"%2\")").arg(statusText(status), url);
}

using QvoBrowserCall::setBytes;
using QvoBrowserCall::setText;

// A request that a connection step sends from its own thread, cleared when
// the last holder lets it go.
template <class Record>
std::shared_ptr<Record> stackRecord(void (*initialize)(Record*), void (*clear)(Record*))
{
    // Clear frees only what the record points to, so the deleter frees the record itself as well.
    // The step's lambda and the function that builds the request share it, which keeps the request
    // alive until the thread is done with it.
    std::shared_ptr<Record> record(new Record, [clear](Record* made) {
        clear(made);
        delete made;
    });
    initialize(record.get());
    return record;
}

// The handles the script classes hand out are the caller's.
template <class Handle>
std::unique_ptr<Handle> owned(Handle* handle)
{
    return std::unique_ptr<Handle>(handle);
}
} // namespace

// Half the session timeout the server granted, in milliseconds, so that a ping falls well inside
// it. 60000 gives 30000; 0, or a fraction that truncates to 0, is taken as 1000 and gives 500;
// 3000000000 is bounded to 2147483647 and gives 1073741823. The bounding comes before the cast
// because converting a double that int cannot hold is undefined.
int QvoAddressSpaceModel::keepAliveInterval(double revisedSessionTimeout)
{
    // Timeouts beyond the 32-bit range are bounded to its largest value.
    const double bounded = qBound(double(INT32_MIN), revisedSessionTimeout, double(INT32_MAX));
    int timeout = static_cast<int>(bounded);
    if (timeout == 0)
        timeout = 1000;
    return timeout / 2;
}

quint32 QvoAddressSpaceModel::callTimeout() const
{
    return QvoBrowserCredentials::timeout([this](const QString& key) { return readSetting(key); });
}

// An empty value counts as missing. The message needs a %1, which is replaced by the key so that
// the log names the setting to fill in.
bool QvoAddressSpaceModel::requireSetting(const QString& key, const QString& message, QString& value)
{
    value = readSetting(key).toString();
    if (!value.isEmpty())
        return true;
    logError(message.arg(key));
    return false;
}

// Runs before each of the two channels is opened. The certificate and key are also kept in
// members, because createSession and activateSession take them from there and not from the
// credentials object. The members change only after a successful load.
bool QvoAddressSpaceModel::loadClientCredentials(QvoBrowserCredentials& credentials, QString& serverUrl)
{
    if (!requireSetting(QLatin1String(s_keyServerUrl), QStringLiteral("Can't get Server Url from settings %1"),
                        serverUrl))
        return false;
    QString error;
    if (!credentials.load([this](const QString& key) { return readSetting(key); }, error))
    {
        logError(error);
        return false;
    }
    m_clientCertificate = credentials.certificate();
    m_clientPrivateKey = credentials.privateKey();
    return true;
}

// Base for relative paths in the settings; without a project that is the program's current
// directory.
QDir QvoAddressSpaceModel::projectDirectory() const
{
    return m_pProject ? m_pProject->projectDirectory() : QDir::current();
}

// Runs one blocking stack call in a thread of its own and continues with next in the model's
// thread, so the dialog stays responsive. The connection is a chain of such steps, each started
// from the next of the one before, and one step at a time runs. The work must not touch the
// model's members: it gets copies, or pointers to the channel and session, which are deleted only
// after endStep has waited for the thread.
void QvoAddressSpaceModel::runStep(const std::function<OpcUa_StatusCode()>& work,
                                   const std::function<void(OpcUa_StatusCode)>& next)
{
    // Shared by the thread that writes it and the handler that reads it. The handler reads only
    // after endStep has waited, so no lock is needed.
    auto status = std::make_shared<OpcUa_StatusCode>(OpcUa_Good);
    // Tells a late finished signal from the current one. If step 3 was waited for elsewhere and
    // step 4 has started before the signal of step 3 is delivered, the handler holds 3 while
    // m_uStep is 4, and it returns.
    const quint64 step = ++m_uStep;
    m_pStepThread = QThread::create([work, status]() { *status = work(); });
    connect(m_pStepThread, &QThread::finished, this, [this, next, status, step]() {
        // A step that disconnectServer waited for has been dealt with.
        if (step != m_uStep || !m_pStepThread)
            return;
        // The thread pointer is cleared before next runs, since next usually starts the following
        // step and stores its thread in the same member.
        endStep();
        // A cancelled attempt goes no further: it closes what it opened.
        if (m_eAttempt == Attempt::Cancelled)
            closeCancelledAttempt();
        else
            next(*status);
        if (m_callReturned)
            m_callReturned();
    });
    m_pStepThread->start();
}

// Waits even when the finished signal has already arrived: QThread emits it shortly before the
// thread really ends, and deleting a QThread that still runs aborts the program. Without a step it
// does nothing, so disconnectServer can call it at any time.
void QvoAddressSpaceModel::endStep()
{
    if (!m_pStepThread)
        return;
    m_pStepThread->wait();
    delete m_pStepThread;
    m_pStepThread = nullptr;
}

// Starts the chain: a discovery channel, GetEndpoints, the choice of the endpoint with the trust
// check, a second channel with the configured security, CreateSession and ActivateSession. It
// returns while the first step still runs; the outcome arrives with sigConnectFinished. A failed
// attempt leaves the state at Failed, so this model refuses another try and a new one is needed.
void QvoAddressSpaceModel::beginConnect()
{
    // One connection per model.
    if (m_eAttempt != Attempt::None)
        return;
    m_eAttempt = Attempt::Running;
    // Ends threads and connection while the event loop's objects still exist, should the program
    // quit with the browser open.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &QvoAddressSpaceModel::disconnectServer);
    m_pCredentials.reset(new QvoBrowserCredentials(projectDirectory()));
    if (!loadClientCredentials(*m_pCredentials, m_sServerUrl))
        return finishConnect(false);

    if (!m_pChannel)
        m_pChannel = new UaChannelClass;
    // Discovery runs without message security or certificate check, because the server's
    // certificate is only learned from its answer. Nothing but the endpoint query goes over this
    // channel; user name and password wait for the second one.
    m_pCredentials->configureChannel(*m_pChannel, UaPkiType::None);
    m_pChannel->setMessageSecurityMode(OpcUa_MessageSecurityMode_None);
    m_pChannel->setRequestedSecurityPolicyUri(UaSecurityPolicy::None);
    m_uTimeout = callTimeout();
    m_pChannel->setNetworkTimeout(m_uTimeout);
    connectChannel([this](bool connected) {
        if (connected)
            fetchEndpoints();
        else
            finishConnect(false);
    });
}

// Opens m_pChannel, which the caller has configured, to the saved URL; discovery and session
// channel both come through here. After a failure the channel is deleted and the member null, so
// that a later disconnectServer finds nothing to close.
void QvoAddressSpaceModel::connectChannel(const std::function<void(bool)>& next)
{
    UaChannelClass* channel = m_pChannel;
    const QString url = m_sServerUrl;
    runStep([channel, url]() { return static_cast<OpcUa_StatusCode>(static_cast<unsigned int>(channel->connect(url))); },
            [this, next](OpcUa_StatusCode connected) {
                if (QvoBrowserCall::isGood(connected))
                    return next(true);
                logError(QStringLiteral("Error connecting channel: %1").arg(atUrl(connected, m_sServerUrl)));
                delete m_pChannel;
                m_pChannel = nullptr;
                next(false);
            });
}

void QvoAddressSpaceModel::fetchEndpoints()
{
    // Filled in the step's thread and read by chooseEndpoint afterwards. The shared pointer keeps
    // it alive between the two.
    auto endpoints = std::make_shared<QvoBrowserEndpoints>();
    UaChannelClass* channel = m_pChannel;
    const QString url = m_sServerUrl;
    const quint32 timeout = m_uTimeout;
    runStep(
        [endpoints, channel, url, timeout]() {
            // Two results count: status tells whether the call itself went through, serviceResult
            // what the server answered. Only when both are good is the channel closed here, still
            // off the GUI thread because disconnecting can block too.
            const OpcUa_StatusCode status = endpoints->fetch(*channel, url, timeout);
            // The discovery channel is done with; after a failure it stays
            // until disconnectServer.
            if (QvoBrowserCall::isGood(status) && QvoBrowserCall::isGood(endpoints->serviceResult()))
                channel->disconnect();
            return status;
        },
        [this, endpoints](OpcUa_StatusCode status) { chooseEndpoint(status, *endpoints); });
}

// Runs in the model's thread, as it reads settings and may open the trust prompt. The call's
// status is tested first, since the service result means something only when an answer came.
void QvoAddressSpaceModel::chooseEndpoint(OpcUa_StatusCode status, const QvoBrowserEndpoints& endpoints)
{
    if (!QvoBrowserCall::isGood(status))
    {
        logError(QStringLiteral("GetEndpoints returned: %1").arg(atUrl(status, m_sServerUrl)));
        return finishConnect(false);
    }
    if (!QvoBrowserCall::isGood(endpoints.serviceResult()))
    {
        logError(
            QStringLiteral("GetEndpoints Service Result: %1").arg(atUrl(endpoints.serviceResult(), m_sServerUrl)));
        return finishConnect(false);
    }
    // The discovery channel has no security, and connectSessionChannel would take an existing
    // channel over. Deleting it here makes that method create a new one.
    delete m_pChannel;
    m_pChannel = nullptr;

    // Mode, policy and token type must all be matched by one endpoint of the server. The policy is
    // stored as a number but offered as a URI, hence the conversion before the comparison.
    const int tokenType = readSetting(QLatin1String(s_keyTokenType)).toInt();
    const int mode = readSetting(QLatin1String(s_keySecurityMode)).toInt();
    const QString policyUri = UaSecurityPolicy::policyToString(readSetting(QLatin1String(s_keySecurityPolicy)).toInt());
    const QvoBrowserEndpoints::Choice choice = endpoints.choose(mode, policyUri, tokenType);
    if (!choice.endpoint)
    {
        logError(QStringLiteral("Can't find configured Endpoint. Check the settings"));
        return finishConnect(false);
    }
    // Kept beyond this step: the certificate for the session channel, the client signature and the
    // password, the policy id and policy URI for the identity token that activateSession builds.
    m_serverCertificate = UaByteStringClass(new UaByteStringPrivate(choice.endpoint->ServerCertificate));
    m_sUserTokenPolicyId = QvoBrowserEndpoints::text(choice.tokenPolicy->PolicyId);
    m_sUserTokenSecurityPolicyUri = QvoBrowserEndpoints::text(choice.tokenPolicy->SecurityPolicyUri);
    const bool trusted = validateServerCertificate(m_serverCertificate, m_pCredentials->pkiUtility());
    // The trust prompt waited for the user, who may have cancelled meanwhile.
    if (m_eAttempt == Attempt::Cancelled)
        return closeCancelledAttempt();
    if (!trusted)
        return finishConnect(false);
    connectSessionChannel();
}

// True lets the attempt go on. A certificate that fails validation is put to the user, and the
// call blocks until the prompt is answered.
bool QvoAddressSpaceModel::validateServerCertificate(UaByteStringClass& certificate, UaPkiUtilityClass& pkiUtility)
{
    // A server that sends no certificate at all has nothing to check.
    if (certificate.isEmpty())
        return true;
    const UaStatusCodeClass status = pkiUtility.validateCertificate(&certificate);
    if (status.isGood())
        return true;
    UaPkiCertificateClass shown(&certificate);
    QvoShowCertificateDialog prompt(&shown);
    switch (prompt.showDialog())
    {
    case QvoShowCertificateDialog::AcceptedTemporarily:
        // Remembered for connectSessionChannel, which picks the channel's certificate check by it.
        m_bServerCertificateAcceptedOnce = true;
        return true;
    case QvoShowCertificateDialog::AcceptedPermanently:
        // Permanent acceptance counts only if the file could be written: the session channel
        // checks against the trust list, where the certificate must then be found.
        return saveCertificate(&shown);
    default:
        logError(QStringLiteral("Server certificate is not trusted: %1").arg(status.toString()));
        return false;
    }
}

// Writes the certificate in DER form into the configured trust list folder. The thumbprint is a
// hash of the certificate, so accepting the same one again gives the same file name and no second
// entry.
bool QvoAddressSpaceModel::saveCertificate(const UaPkiCertificateClass* certificate)
{
    QString location;
    if (!requireSetting(QLatin1String(s_keyTrustList),
                        QStringLiteral("Can't get CertificateTrustListLocation from settings %1"), location))
        return false;
    if (!certificate)
        return false;
    // The name is the thumbprint's digits: nothing the peer wrote into the
    // certificate reaches the path.
    const QString thumbprint = owned(certificate->getThumbprint())->toHexString().mid(2);
    // A relative location is resolved against the project folder, while an absolute one is taken
    // as it stands.
    const QString file = QDir(projectDirectory().absoluteFilePath(location)).filePath(thumbprint + QStringLiteral(".der"));
    return certificate->toDERFile(file).isGood();
}

// Opens the channel that will carry the session. Credentials, server URL and timeout are read from
// the settings again and not carried over from discovery.
void QvoAddressSpaceModel::connectSessionChannel()
{
    m_pCredentials.reset(new QvoBrowserCredentials(projectDirectory()));
    if (!loadClientCredentials(*m_pCredentials, m_sServerUrl))
        return finishConnect(false);

    if (!m_pChannel)
        m_pChannel = new UaChannelClass;
    // A certificate the user accepted for this connection only is in no
    // trust list: the channel would refuse the very certificate the user
    // just accepted, so it takes it without a second check.
    m_pCredentials->configureChannel(*m_pChannel,
                                     m_bServerCertificateAcceptedOnce ? UaPkiType::None : UaPkiType::OpenSSL);
    // Must be set before the channel connects: with a security policy other than None, the request
    // that opens the channel is already encrypted with the server's public key.
    m_pChannel->setServerCertificate(&m_serverCertificate);
    m_uTimeout = callTimeout();
    m_pChannel->setNetworkTimeout(m_uTimeout);
    m_pChannel->setMessageSecurityMode(readSetting(QLatin1String(s_keySecurityMode)).toInt());
    m_pChannel->setRequestedSecurityPolicyUri(readSetting(QLatin1String(s_keySecurityPolicy)).toInt());
    connectChannel([this](bool connected) {
        if (connected)
            createSession();
        else
            finishConnect(false);
    });
}

// Builds the request in the model's thread and sends it in a step. It needs a connected
// m_pChannel, to which the session object is bound for its whole life.
void QvoAddressSpaceModel::createSession()
{
    if (!m_pSession)
        m_pSession = new UaSessionClass(m_pChannel);
    bool hintConverts = false;
    // A text that is no number converts to 0, which falls back to the connection's timeout. With a
    // timeout of 10000, a hint of 30000 becomes 10000, 4000 stays 4000, and 0 becomes 10000.
    const uint timeoutHint = readSetting(QLatin1String(s_keyTimeoutHint)).toString().toUInt(&hintConverts);
    // Every call of the session waits at most its hint, and the hint is
    // at most the connection's bound: a larger one would hold the dialog
    // longer than the network timeout promises.
    m_pSession->setDefaultTimeoutHint(timeoutHint > 0 ? qMin<quint32>(timeoutHint, m_uTimeout) : m_uTimeout);
    // Logged but not fatal, since the fallback above already gives a usable hint.
    if (!hintConverts)
        logError(QStringLiteral("Can't get DefaultTimeoutHint from settings: %1").arg(QLatin1String(s_keyTimeoutHint)));

    const auto request =
        stackRecord<OpcUa_CreateSessionRequest>(OpcUa_CreateSessionRequest_Initialize, OpcUa_CreateSessionRequest_Clear);
    QvoBrowserCall::buildHeader(*m_pSession, request->RequestHeader);
    const UaPkiCertificateClass clientCertificate(&m_clientCertificate);
    // Taken from the certificate and not from a setting: servers compare this URI with the one
    // inside the client certificate and may refuse the session when they differ.
    setText(request->ClientDescription.ApplicationUri, clientCertificate.getApplicationUri());
    setText(request->ClientDescription.ProductUri, QStringLiteral("urn:Brennic:UaZelBrowserDialog"));
    setText(request->ClientDescription.ApplicationName.Locale, QStringLiteral("en"));
    setText(request->ClientDescription.ApplicationName.Text, QStringLiteral("Ua Zel Browser Dialog"));
    request->ClientDescription.ApplicationType = OpcUa_ApplicationType_Client;
    setText(request->EndpointUrl, m_sServerUrl);
    setText(request->SessionName, QStringLiteral("Ua Zel Browser Dialog Session"));
    setBytes(request->ClientNonce, *owned(UaCryptoProviderClass::createRandomData(s_clientNonceLength)));
    setBytes(request->ClientCertificate, m_clientCertificate);
    request->RequestedSessionTimeout = readSetting(QLatin1String(s_keySessionTimeout)).toDouble();
    request->MaxResponseMessageSize = readSetting(QLatin1String(s_keyMaxResponseSize)).toUInt();

    // The thread works on this copy of the pointer and not on the member, which belongs to the
    // model's thread.
    UaSessionClass* session = m_pSession;
    auto serviceResult = std::make_shared<OpcUa_StatusCode>(OpcUa_Good);
    runStep(
        [request, session, serviceResult]() {
            return QvoBrowserCall::callForServiceResult<UaCreateSessionRequestClass, UaCreateSessionResponseClass>(
                *request, *serviceResult, [session](UaCreateSessionRequestClass* in, UaCreateSessionResponseClass* out) {
                    return session->createSession(in, out);
                });
        },
        [this, serviceResult](OpcUa_StatusCode status) {
            if (sessionServiceSucceeded("CreateSession", status, *serviceResult))
                activateSession();
            else
                finishConnect(false);
        });
}

// Judges a finished service call for both session steps. The call's own status comes first; only
// if it is good does the server's service result decide, and the log says which of the two failed.
bool QvoAddressSpaceModel::sessionServiceSucceeded(const char* service, OpcUa_StatusCode status,
                                                   OpcUa_StatusCode serviceResult)
{
    const QString url = m_pChannel ? m_pChannel->getServerUrl() : QString();
    if (!QvoBrowserCall::isGood(status))
        logError(QStringLiteral("%1 returned: %2").arg(QLatin1String(service), atUrl(status, url)));
    else if (!QvoBrowserCall::isGood(serviceResult))
        logError(QStringLiteral("%1 Service Result: %2").arg(QLatin1String(service), atUrl(serviceResult, url)));
    else
        return true;
    // The channel stays until disconnectServer.
    delete m_pSession;
    // With a null session, closeConnection sends no CloseSession and only disconnects the channel.
    m_pSession = nullptr;
    return false;
}

// Proves the client's identity to the server and logs the user in. It needs the session from
// CreateSession, because the signature and the password are both made with the nonce the server
// returned there.
void QvoAddressSpaceModel::activateSession()
{
    const int tokenType = readSetting(QLatin1String(s_keyTokenType)).toInt();
    // Other token types are not offered: the session stays unactivated
    // until disconnectServer.
    if (tokenType != s_tokenAnonymous && tokenType != s_tokenUserName)
        return finishConnect(false);

    const auto request = stackRecord<OpcUa_ActivateSessionRequest>(OpcUa_ActivateSessionRequest_Initialize,
                                                                   OpcUa_ActivateSessionRequest_Clear);
    QvoBrowserCall::buildHeader(*m_pSession, request->RequestHeader);
    const auto nonce = owned(m_pSession->getServerNonce());
    const int channelPolicy = m_pChannel->getRequestedSecurityPolicyUri();
    // The modes rise from None (1) through Sign (2) to SignAndEncrypt (3), so this holds for the
    // two secured ones. Without message security the signature stays empty.
    if (static_cast<int>(m_pChannel->getMessageSecurityMode()) > OpcUa_MessageSecurityMode_None)
        QvoBrowserIdentity::sign(request->ClientSignature, channelPolicy, m_serverCertificate, *nonce,
                                 m_clientPrivateKey);
    if (tokenType == s_tokenAnonymous)
    {
        OpcUa_AnonymousIdentityToken* token = nullptr;
        // Creates the token inside the request's extension object. The token belongs to the
        // request from then on and is freed when the request is cleared, so it is not deleted
        // here.
        OpcUa_EncodeableObject_CreateExtension(&OpcUa_AnonymousIdentityToken_EncodeableType,
                                               &request->UserIdentityToken, reinterpret_cast<OpcUa_Void**>(&token));
        if (token)
            setText(token->PolicyId, m_sUserTokenPolicyId);
    }
    else
    {
        OpcUa_UserNameIdentityToken* token = nullptr;
        OpcUa_EncodeableObject_CreateExtension(&OpcUa_UserNameIdentityToken_EncodeableType,
                                               &request->UserIdentityToken, reinterpret_cast<OpcUa_Void**>(&token));
        if (token)
        {
            setText(token->PolicyId, m_sUserTokenPolicyId);
            setText(token->UserName, readSetting(QLatin1String(s_keyUserName)).toString());
            // A token policy may leave its security policy empty. OPC UA then applies the
            // channel's policy to the password, and so does this code.
            const QString tokenPolicy = m_sUserTokenSecurityPolicyUri.isEmpty()
                ? UaSecurityPolicy::policyToString(channelPolicy)
                : m_sUserTokenSecurityPolicyUri;
            QvoBrowserIdentity::setPassword(*token, tokenPolicy, readSetting(QLatin1String(s_keyPassword)).toString(),
                                            *nonce, m_serverCertificate);
        }
    }

    UaSessionClass* session = m_pSession;
    auto serviceResult = std::make_shared<OpcUa_StatusCode>(OpcUa_Good);
    runStep(
        [request, session, serviceResult]() {
            return QvoBrowserCall::callForServiceResult<UaActivateSessionRequestClass, UaActivateSessionResponseClass>(
                *request, *serviceResult,
                [session](UaActivateSessionRequestClass* in, UaActivateSessionResponseClass* out) {
                    return session->activateSession(in, out);
                });
        },
        [this, serviceResult](OpcUa_StatusCode status) {
            if (!sessionServiceSucceeded("ActivateSession", status, *serviceResult))
                return finishConnect(false);
            emit newLog(
                QStringLiteral("Browser Connected\nYou can drag nodes from the browser and drop them into a settings field"),
                false);
            // Started only now, as the session is activated. From here on two threads use the
            // session, and m_sessionLock, which the calls of the GUI thread also take, keeps them
            // apart.
            m_pLifePingThread = new QvoLifePingThread(m_pSession, &m_sessionLock, this);
            // Uses the timeout held by the session after CreateSession, which the server may have
            // revised from the requested one.
            m_pLifePingThread->setInterval(keepAliveInterval(m_pSession->getSessionTimeout()));
            m_pLifePingThread->startRun();
            finishConnect(true);
        });
}

// Common end of an attempt that was not cancelled. Credentials are needed only while connecting
// and are dropped on either outcome. The state is set at once, while the signal follows later,
// even when beginConnect fails before its first step.
void QvoAddressSpaceModel::finishConnect(bool connected)
{
    m_pCredentials.reset();
    m_eAttempt = connected ? Attempt::Connected : Attempt::Failed;
    // Told from the event loop: whoever hears it may delete the model.
    QMetaObject::invokeMethod(
        this, [this, connected]() { emit sigConnectFinished(connected); }, Qt::QueuedConnection);
}

// Acts only on a running attempt; one that has finished or is already being cancelled is left as
// it is. A blocking stack call cannot be interrupted, so its step is allowed to return first.
void QvoAddressSpaceModel::cancelConnect()
{
    if (m_eAttempt != Attempt::Running)
        return;
    m_eAttempt = Attempt::Cancelled;
    // A step that runs closes the attempt once it returns.
    if (!m_pStepThread)
        closeCancelledAttempt();
}

// Closes in a step of its own, since CloseSession waits for the server. It emits no
// sigConnectFinished; an owner learns of the end through the handler that runStep calls.
void QvoAddressSpaceModel::closeCancelledAttempt()
{
    // Set before runStep: if the state were still Cancelled when the step finishes, runStep would
    // come back here instead of calling next, and closing would start over without end.
    m_eAttempt = Attempt::Closing;
    m_pCredentials.reset();
    UaSessionClass* session = m_pSession;
    UaChannelClass* channel = m_pChannel;
    runStep([session, channel]() { return closeConnection(session, channel); },
            [this](OpcUa_StatusCode) {
                releaseConnection();
                m_eAttempt = Attempt::Failed;
            });
}

bool QvoAddressSpaceModel::isKeptAlive() const
{
    return m_pLifePingThread && m_pLifePingThread->isRunning();
}

// Works only on its arguments, because it runs in a step's thread after a cancel and in the
// caller's thread from disconnectServer. Either pointer may be null. The session is closed before
// the channel, as the request still travels over it.
OpcUa_StatusCode QvoAddressSpaceModel::closeConnection(UaSessionClass* session, UaChannelClass* channel)
{
    if (session)
    {
        OpcUa_CloseSessionRequest request;
        OpcUa_CloseSessionRequest_Initialize(&request);
        request.DeleteSubscriptions = OpcUa_False;
        QvoBrowserCall::buildHeader(*session, request.RequestHeader);
        // The server's answer changes nothing: the channel is disconnected whether or not
        // CloseSession succeeded.
        OpcUa_StatusCode ignored = OpcUa_Good;
        QvoBrowserCall::callForServiceResult<UaCloseSessionRequestClass, UaCloseSessionResponseClass>(
            request, ignored, [session](UaCloseSessionRequestClass* in, UaCloseSessionResponseClass* out) {
                return session->closeSession(in, out);
            });
        OpcUa_CloseSessionRequest_Clear(&request);
    }
    if (channel)
        channel->disconnect();
    return OpcUa_Good;
}

// The session goes first because it was built on the channel.
void QvoAddressSpaceModel::releaseConnection()
{
    delete m_pSession;
    m_pSession = nullptr;
    delete m_pChannel;
    m_pChannel = nullptr;
}

// Blocks until all threads have ended and the connection is closed. It may run twice, at the
// program's end and again from the destructor: the second time the pointers are null and each part
// is skipped.
bool QvoAddressSpaceModel::disconnectServer()
{
    // A step that still runs (at the program's end, or for an owner that
    // could not wait) returns within the network timeout; the attempt ends
    // here without an outcome.
    endStep();
    if (m_eAttempt == Attempt::Running || m_eAttempt == Attempt::Cancelled || m_eAttempt == Attempt::Closing)
        m_eAttempt = Attempt::Failed;
    if (m_pLifePingThread)
    {
        // The keep-alive thread must be gone before the session is closed and deleted, or a ping
        // could still use it. stopRun only asks it to end, so wait has to follow.
        m_pLifePingThread->stopRun();
        m_pLifePingThread->wait();
        delete m_pLifePingThread;
        m_pLifePingThread = nullptr;
    }
    closeConnection(m_pSession, m_pChannel);
    releaseConnection();
    return true;
}
