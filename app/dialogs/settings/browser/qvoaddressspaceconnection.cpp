// The browser's connection: discovery of the configured endpoint with the
// trust check of its certificate, the secured session, the keep-alive
// thread and the disconnect.
#include "qvoaddressspacemodel.h"

#include <QDir>
#include <QtEndian>

#include "opcua_encodeableobject.h"
#include "opcua_p_cryptofactory.h"
#include "qvobrowsercall.h"
#include "qvobrowserendpoints.h"
#include "qvobrowserpki.h"
#include "qvocertificateinfo.h"
#include "qvolifepingthread.h"
#include "qvoshowcertificatedialog.h"
#include "qvotrustlist.h"
#include "qvowexproject.h"
#include "uaactivatesessionrequestclass.h"
#include "uaactivatesessionresponseclass.h"
#include "uabytestringclass.h"
#include "uachannelclass.h"
#include "uaclosesessionrequestclass.h"
#include "uaclosesessionresponseclass.h"
#include "uacreatesessionrequestclass.h"
#include "uacreatesessionresponseclass.h"
#include "uasessionclass.h"
#include "uastatuscodeclass.h"

namespace
{
const char* const s_keyServerUrl = "/Server Test/Server URL";
const char* const s_keyTrustList = "/Advanced/Certificates/CertificateTrustListLocation";
const char* const s_keyNetworkTimeout = "/Server Test/Secure Channel/NetworkTimeout";
const char* const s_keySecurityMode = "/Server Test/Secure Channel/MessageSecurityMode";
const char* const s_keySecurityPolicy = "/Server Test/Secure Channel/RequestedSecurityPolicyUri";
const char* const s_keyTokenType = "/Server Test/Session/UserAuthenticationPolicy";
const char* const s_keyTimeoutHint = "/Server Test/Session/DefaultTimeoutHint";
const char* const s_keySessionTimeout = "/Server Test/Session/RequestedSessionTimeout";
const char* const s_keyMaxResponseSize = "/Server Test/Session/MaxResponseMessageSize";
const char* const s_keyUserName = "/Server Test/Session/LoginNameGranted1";
const char* const s_keyPassword = "/Server Test/Session/LoginPasswordGranted1";

const char* const s_signatureAlgorithm = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
const char* const s_encryptionRsa15 = "http://www.w3.org/2001/04/xmlenc#rsa-1_5";
const char* const s_encryptionRsaOaep = "http://www.w3.org/2001/04/xmlenc#rsa-oaep";

const qint32 s_pkiTypeNone = 1;
const qint32 s_pkiTypeOpenSsl = 2;
const int s_tokenAnonymous = 0;
const int s_tokenUserName = 1;
const int s_clientNonceLength = 32;

QString statusText(OpcUa_StatusCode status)
{
    return UaStatusCodeClass(status).toString();
}

QByteArray bytesOf(const OpcUa_ByteString& bytes)
{
    if (bytes.Length < 0)
        return QByteArray();
    if (bytes.Length == 0)
        return QByteArray("");
    return QByteArray(reinterpret_cast<const char*>(bytes.Data), bytes.Length);
}

// A copy in the stack's allocator for a request the caller clears.
void setBytes(OpcUa_ByteString& target, const QByteArray& bytes)
{
    OpcUa_ByteString view;
    view.Length = bytes.isNull() ? -1 : bytes.size();
    view.Data = reinterpret_cast<OpcUa_Byte*>(const_cast<char*>(bytes.constData()));
    OpcUa_ByteString_CopyTo(&view, &target);
}

void setText(OpcUa_String& target, const QString& text)
{
    OpcUa_String_AttachCopy(&target, text.toUtf8().constData());
}

QByteArray serverNonce(UaSessionClass& session)
{
    UaByteStringClass* nonce = session.getServerNonce();
    OpcUa_ByteString bytes;
    OpcUa_ByteString_Initialize(&bytes);
    static_cast<UaByteStringClass::Private*>(*nonce)->copyTo(bytes);
    delete nonce;
    const QByteArray copy = bytesOf(bytes);
    OpcUa_ByteString_Clear(&bytes);
    return copy;
}
} // namespace

int QvoAddressSpaceModel::keepAliveInterval(double revisedSessionTimeout)
{
    // Timeouts beyond the 32-bit range are bounded to its largest value.
    const double bounded = qBound(double(INT32_MIN), revisedSessionTimeout, double(INT32_MAX));
    int timeout = static_cast<int>(bounded);
    if (timeout == 0)
        timeout = 1000;
    return timeout / 2;
}

bool QvoAddressSpaceModel::requireSetting(const QString& key, const QString& message, QString& value)
{
    value = readSetting(key).toString();
    if (!value.isEmpty())
        return true;
    logError(message.arg(key));
    return false;
}

bool QvoAddressSpaceModel::loadClientCredentials(QvoBrowserPki& pki, QString& serverUrl)
{
    if (!requireSetting(QLatin1String(s_keyServerUrl), QStringLiteral("Can't get Server Url from settings %1"),
                        serverUrl))
        return false;
    QString error;
    if (pki.loadClientCredentials([this](const QString& key) { return readSetting(key); }, m_clientCertificate,
                                  m_clientPrivateKey, error))
        return true;
    logError(error);
    return false;
}

bool QvoAddressSpaceModel::connectChannel(const QString& serverUrl)
{
    const OpcUa_StatusCode connected = m_pChannel->connect(serverUrl);
    if (QvoBrowserCall::isGood(connected))
        return true;
    logError(QStringLiteral("Error connecting channel: %1").arg(statusText(connected)));
    delete m_pChannel;
    m_pChannel = nullptr;
    return false;
}

bool QvoAddressSpaceModel::getEndpointInfo()
{
    QvoBrowserPki pki(m_pProject ? m_pProject->projectDirectory() : QDir::current());
    QString serverUrl;
    if (!loadClientCredentials(pki, serverUrl))
        return false;

    if (!m_pChannel)
        m_pChannel = new UaChannelClass;
    pki.configureChannel(*m_pChannel, s_pkiTypeNone, m_clientCertificate, m_clientPrivateKey);
    m_pChannel->setMessageSecurityMode(OpcUa_MessageSecurityMode_None);
    m_pChannel->setRequestedSecurityPolicyUri(0);
    m_pChannel->setNetworkTimeout(readSetting(QLatin1String(s_keyNetworkTimeout)).toUInt());
    if (!connectChannel(serverUrl))
        return false;

    QvoBrowserEndpoints endpoints;
    const OpcUa_StatusCode status = endpoints.fetch(*m_pChannel, serverUrl);
    if (!QvoBrowserCall::isGood(status))
    {
        // The discovery channel stays until disconnectServer.
        logError(QStringLiteral("GetEndpoints returned: %1").arg(statusText(status)));
        return false;
    }
    if (!QvoBrowserCall::isGood(endpoints.serviceResult()))
    {
        logError(QStringLiteral("GetEndpoints Service Result: %1").arg(statusText(endpoints.serviceResult())));
        return false;
    }
    m_pChannel->disconnect();
    delete m_pChannel;
    m_pChannel = nullptr;

    const int tokenType = readSetting(QLatin1String(s_keyTokenType)).toInt();
    const int mode = readSetting(QLatin1String(s_keySecurityMode)).toInt();
    const QString policyUri = QvoBrowserEndpoints::policyToString(readSetting(QLatin1String(s_keySecurityPolicy)).toInt());
    const QvoBrowserEndpoints::Choice choice = endpoints.choose(mode, policyUri, tokenType);
    if (!choice.found)
    {
        logError(QStringLiteral("Can't find configured Endpoint. Check the settings"));
        return false;
    }
    m_serverCertificate = choice.serverCertificate;
    m_sUserTokenPolicyId = choice.userTokenPolicyId;
    m_sUserTokenSecurityPolicyUri = choice.userTokenSecurityPolicyUri;
    return validateServerCertificate(m_serverCertificate, pki);
}

bool QvoAddressSpaceModel::validateServerCertificate(const QByteArray& certificate, QvoBrowserPki& pki)
{
    // A server that sends no certificate at all has nothing to check.
    if (certificate.isNull())
        return true;
    const OpcUa_StatusCode status = pki.validateCertificate(certificate);
    if (QvoBrowserCall::isGood(status))
        return true;
    QvoShowCertificateDialog prompt(QvoCertificateInfo::fromDer(certificate));
    switch (prompt.showDialog())
    {
    case QvoShowCertificateDialog::AcceptedTemporarily:
        m_bServerCertificateAcceptedOnce = true;
        return true;
    case QvoShowCertificateDialog::AcceptedPermanently:
        return saveCertificate(certificate);
    default:
        logError(QStringLiteral("Server certificate is not trusted: %1").arg(statusText(status)));
        return false;
    }
}

bool QvoAddressSpaceModel::saveCertificate(const QByteArray& certificate)
{
    QString location;
    if (!requireSetting(QLatin1String(s_keyTrustList),
                        QStringLiteral("Can't get CertificateTrustListLocation from settings %1"), location))
        return false;
    const QDir project = m_pProject ? m_pProject->projectDirectory() : QDir::current();
    return QvoTrustList::addCertificate(QvoCertificateInfo::fromDer(certificate), QDir(project.absoluteFilePath(location)));
}

bool QvoAddressSpaceModel::connectServer()
{
    if (!getEndpointInfo())
        return false;
    QvoBrowserPki pki(m_pProject ? m_pProject->projectDirectory() : QDir::current());
    QString serverUrl;
    if (!loadClientCredentials(pki, serverUrl))
        return false;

    if (!m_pChannel)
        m_pChannel = new UaChannelClass;
    // A certificate the user accepted for this connection only is in no
    // trust list: the channel would refuse the very certificate the user
    // just accepted, so it takes it without a second check.
    pki.configureChannel(*m_pChannel, m_bServerCertificateAcceptedOnce ? s_pkiTypeNone : s_pkiTypeOpenSsl,
                         m_clientCertificate, m_clientPrivateKey);
    const UaByteStringClass serverCertificate = QvoBrowserPki::byteString(m_serverCertificate);
    m_pChannel->setServerCertificate(&serverCertificate);
    bool converts = false;
    const uint networkTimeout = readSetting(QLatin1String(s_keyNetworkTimeout)).toString().toUInt(&converts);
    if (converts)
        m_pChannel->setNetworkTimeout(networkTimeout);
    m_pChannel->setMessageSecurityMode(readSetting(QLatin1String(s_keySecurityMode)).toInt());
    m_pChannel->setRequestedSecurityPolicyUri(readSetting(QLatin1String(s_keySecurityPolicy)).toInt());
    if (!connectChannel(serverUrl))
        return false;

    if (!m_pSession)
        m_pSession = new UaSessionClass(m_pChannel);
    bool hintConverts = false;
    const uint timeoutHint = readSetting(QLatin1String(s_keyTimeoutHint)).toString().toUInt(&hintConverts);
    m_pSession->setDefaultTimeoutHint(timeoutHint);
    if (!hintConverts)
        logError(QStringLiteral("Can't get DefaultTimeoutHint from settings: %1").arg(QLatin1String(s_keyTimeoutHint)));

    if (!createSession(serverUrl) || !activateSession())
        return false;

    emit newLog(QStringLiteral("Browser Connected\nYou can drag nodes from the browser and drop them into a settings field"),
                false);
    m_pLifePingThread = new QvoLifePingThread(m_pSession, &m_sessionLock, this);
    m_pLifePingThread->setInterval(keepAliveInterval(m_pSession->getSessionTimeout()));
    m_pLifePingThread->startRun();
    return true;
}

bool QvoAddressSpaceModel::createSession(const QString& serverUrl)
{
    OpcUa_CreateSessionRequest request;
    OpcUa_CreateSessionRequest_Initialize(&request);
    QvoBrowserCall::buildHeader(*m_pSession, request.RequestHeader);
    setText(request.ClientDescription.ApplicationUri, QvoCertificateInfo::fromDer(m_clientCertificate).applicationUri());
    setText(request.ClientDescription.ProductUri, QStringLiteral("urn:Brennic:UaZelBrowserDialog"));
    setText(request.ClientDescription.ApplicationName.Locale, QStringLiteral("en"));
    setText(request.ClientDescription.ApplicationName.Text, QStringLiteral("Ua Zel Browser Dialog"));
    request.ClientDescription.ApplicationType = OpcUa_ApplicationType_Client;
    setText(request.EndpointUrl, serverUrl);
    setText(request.SessionName, QStringLiteral("Ua Zel Browser Dialog Session"));
    setBytes(request.ClientNonce, QvoBrowserPki::randomBytes(s_clientNonceLength));
    setBytes(request.ClientCertificate, m_clientCertificate);
    request.RequestedSessionTimeout = readSetting(QLatin1String(s_keySessionTimeout)).toDouble();
    request.MaxResponseMessageSize = readSetting(QLatin1String(s_keyMaxResponseSize)).toUInt();

    OpcUa_StatusCode serviceResult = OpcUa_Good;
    const OpcUa_StatusCode status =
        QvoBrowserCall::callForServiceResult<UaCreateSessionRequestClass, UaCreateSessionResponseClass>(
            request, serviceResult, [this](UaCreateSessionRequestClass* in, UaCreateSessionResponseClass* out) {
                return m_pSession->createSession(in, out);
            });
    OpcUa_CreateSessionRequest_Clear(&request);
    return sessionServiceSucceeded("CreateSession", status, serviceResult);
}

bool QvoAddressSpaceModel::sessionServiceSucceeded(const char* service, OpcUa_StatusCode status,
                                                   OpcUa_StatusCode serviceResult)
{
    if (!QvoBrowserCall::isGood(status))
        logError(QStringLiteral("%1 returned: %2").arg(QLatin1String(service), statusText(status)));
    else if (!QvoBrowserCall::isGood(serviceResult))
        logError(QStringLiteral("%1 Service Result: %2").arg(QLatin1String(service), statusText(serviceResult)));
    else
        return true;
    // The channel stays until disconnectServer.
    delete m_pSession;
    m_pSession = nullptr;
    return false;
}

bool QvoAddressSpaceModel::activateSession()
{
    const int tokenType = readSetting(QLatin1String(s_keyTokenType)).toInt();
    // Other token types are not offered: the session stays unactivated
    // until disconnectServer.
    if (tokenType != s_tokenAnonymous && tokenType != s_tokenUserName)
        return false;

    OpcUa_ActivateSessionRequest request;
    OpcUa_ActivateSessionRequest_Initialize(&request);
    QvoBrowserCall::buildHeader(*m_pSession, request.RequestHeader);
    const QByteArray nonce = serverNonce(*m_pSession);
    const QString channelPolicy = QvoBrowserEndpoints::policyToString(m_pChannel->getRequestedSecurityPolicyUri());
    if (static_cast<int>(m_pChannel->getMessageSecurityMode()) > OpcUa_MessageSecurityMode_None)
    {
        // A failed signature goes out empty: the server judges the request.
        QByteArray signature;
        QvoBrowserPki::sign(channelPolicy, m_serverCertificate + nonce, m_clientPrivateKey, signature);
        setText(request.ClientSignature.Algorithm, QLatin1String(s_signatureAlgorithm));
        setBytes(request.ClientSignature.Signature, signature);
    }
    if (tokenType == s_tokenAnonymous)
    {
        OpcUa_AnonymousIdentityToken* token = nullptr;
        OpcUa_EncodeableObject_CreateExtension(&OpcUa_AnonymousIdentityToken_EncodeableType, &request.UserIdentityToken,
                                               reinterpret_cast<OpcUa_Void**>(&token));
        if (token)
            setText(token->PolicyId, m_sUserTokenPolicyId);
    }
    else
    {
        OpcUa_UserNameIdentityToken* token = nullptr;
        OpcUa_EncodeableObject_CreateExtension(&OpcUa_UserNameIdentityToken_EncodeableType, &request.UserIdentityToken,
                                               reinterpret_cast<OpcUa_Void**>(&token));
        if (token)
        {
            setText(token->PolicyId, m_sUserTokenPolicyId);
            setText(token->UserName, readSetting(QLatin1String(s_keyUserName)).toString());
            const QString tokenPolicy =
                m_sUserTokenSecurityPolicyUri.isEmpty() ? channelPolicy : m_sUserTokenSecurityPolicyUri;
            const char* algorithm = nullptr;
            if (tokenPolicy == QLatin1String(OpcUa_SecurityPolicy_Basic128Rsa15))
                algorithm = s_encryptionRsa15;
            else if (tokenPolicy == QLatin1String(OpcUa_SecurityPolicy_Basic256))
                algorithm = s_encryptionRsaOaep;
            if (algorithm)
            {
                // Length (little-endian, counting what follows), password in
                // UTF-8, server nonce.
                const QByteArray secret = readSetting(QLatin1String(s_keyPassword)).toString().toUtf8() + nonce;
                QByteArray plain(4, '\0');
                qToLittleEndian<quint32>(static_cast<quint32>(secret.size()), plain.data());
                plain += secret;
                QByteArray cipherText;
                QvoBrowserPki::encrypt(tokenPolicy, plain, m_serverCertificate, cipherText);
                setBytes(token->Password, cipherText);
                setText(token->EncryptionAlgorithm, QLatin1String(algorithm));
            }
        }
    }

    OpcUa_StatusCode serviceResult = OpcUa_Good;
    const OpcUa_StatusCode status =
        QvoBrowserCall::callForServiceResult<UaActivateSessionRequestClass, UaActivateSessionResponseClass>(
            request, serviceResult, [this](UaActivateSessionRequestClass* in, UaActivateSessionResponseClass* out) {
                return m_pSession->activateSession(in, out);
            });
    OpcUa_ActivateSessionRequest_Clear(&request);
    return sessionServiceSucceeded("ActivateSession", status, serviceResult);
}

bool QvoAddressSpaceModel::isKeptAlive() const
{
    return m_pLifePingThread && m_pLifePingThread->isRunning();
}

bool QvoAddressSpaceModel::disconnectServer()
{
    if (m_pLifePingThread)
    {
        m_pLifePingThread->stopRun();
        m_pLifePingThread->wait();
        delete m_pLifePingThread;
        m_pLifePingThread = nullptr;
    }
    if (m_pSession)
    {
        OpcUa_CloseSessionRequest request;
        OpcUa_CloseSessionRequest_Initialize(&request);
        request.DeleteSubscriptions = OpcUa_False;
        QvoBrowserCall::buildHeader(*m_pSession, request.RequestHeader);
        OpcUa_StatusCode ignored = OpcUa_Good;
        QvoBrowserCall::callForServiceResult<UaCloseSessionRequestClass, UaCloseSessionResponseClass>(
            request, ignored, [this](UaCloseSessionRequestClass* in, UaCloseSessionResponseClass* out) {
                return m_pSession->closeSession(in, out);
            });
        OpcUa_CloseSessionRequest_Clear(&request);
        delete m_pSession;
        m_pSession = nullptr;
    }
    if (m_pChannel)
    {
        m_pChannel->disconnect();
        delete m_pChannel;
        m_pChannel = nullptr;
    }
    return true;
}
