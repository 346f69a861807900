/*
 * Creates what the project's certificate settings name but the disk lacks: two folders, and a
 * self-signed certificate with its private key. makeMissing leads the work: projectPath turns each
 * setting into a path inside the project, and makeCertificate runs only when both files are
 * missing and the stack is running. It then goes from key pair to certificate to the two files,
 * and the first step that fails is logged and ends it. The names from hostName, applicationName
 * and applicationUri are what the certificate carries.
 */
#include "qvoprojectcertificate.h"

#include "opcua_builtintypes.h"
#include "opcua_core.h"
#include "opcua_crypto.h"
#include "opcua_key.h"
#include "opcua_p_datetime.h"
#include "opcua_p_openssl_x509.h"
#include "opcua_pki.h"
#include "opcua_proxystub.h"
#include "qvoapplicationinterface.h"
#include "qvoprojectnames.h"
#include "qvosavefile.h"
#include "qvosettingsmodel.h"
#include "qvowexproject.h"
#include "uastatuscodeclass.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>

#include <cstring>

namespace
{
const char* const s_keyTrustList = "/Advanced/Certificates/CertificateTrustListLocation";
const char* const s_keyRevocationList = "/Advanced/Certificates/CertificateRevocationListLocation";
const char* const s_keyCertificate = "/Advanced/Certificates/ClientCertificate";
const char* const s_keyPrivateKey = "/Advanced/Certificates/ClientPrivateKey";

const OpcUa_UInt32 s_keyBits = 2048;
// Years are counted as 365 days, and one day is added at the end: 5 * 365 + 1 = 1826 days.
const int s_validYears = 5;
const QString s_strProjectSuffix = QStringLiteral(".zel.xml");

const QString& source()
{
    static const QString text = QStringLiteral("QvoProjectCertificate::makeMissing()");
    return text;
}

QString statusText(OpcUa_StatusCode status)
{
    return UaStatusCodeClass(status).toString();
}

OpcUa_DateTime dateTimeIn(qint64 seconds)
{
    const OpcUa_UInt64 now = OpcUa_P_DateTime_ToUInt64(OpcUa_DateTime_UtcNow());
    // Negative seconds work too: the cast and the unsigned arithmetic wrap around, so -60 ends up
    // 60 seconds' worth of ticks before now.
    return OpcUa_P_DateTime_FromUInt64(now + static_cast<OpcUa_UInt64>(seconds) * OpcUa_P_DateTime_TicksPerSecond);
}

// The crypto provider of the policy whose signatures the certificate uses.
class Provider
{
public:
    Provider()
    {
        std::memset(&m_provider, 0, sizeof(m_provider));
        m_status = OpcUa_CryptoProvider_Create(OpcUa_SecurityPolicy_Basic256Sha256, &m_provider);
    }
    ~Provider()
    {
        // Only a provider that was created may be deleted; after a failed creation there is
        // nothing to give back.
        if (OpcUa_IsGood(m_status))
            OpcUa_CryptoProvider_Delete(&m_provider);
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    OpcUa_StatusCode status() const { return m_status; }
    OpcUa_CryptoProvider* get() { return &m_provider; }

private:
    OpcUa_CryptoProvider m_provider;
    OpcUa_StatusCode m_status;
};

// A key pair as PKCS #1 DER, cleared (the private bytes wiped by the stack)
// when it goes.
struct KeyPair
{
    KeyPair()
    {
        // Both keys are initialized at once so that the destructor can clear them even if
        // generate() was never called or stopped halfway.
        OpcUa_Key_Initialize(&publicKey);
        OpcUa_Key_Initialize(&privateKey);
    }
    ~KeyPair()
    {
        OpcUa_Key_Clear(&publicKey);
        OpcUa_Key_Clear(&privateKey);
    }
    // A copy would share the key buffers, and both destructors would clear them.
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;

    OpcUa_StatusCode generate(OpcUa_CryptoProvider* provider)
    {
        // The first call tells the room each key needs.
        OpcUa_StatusCode status =
            OpcUa_Crypto_GenerateAsymmetricKeypair(provider, OpcUa_Crypto_Rsa_Id, s_keyBits, &publicKey, &privateKey);
        if (OpcUa_IsBad(status))
            return status;
        for (OpcUa_Key* key : {&publicKey, &privateKey}) {
            // The room comes from the stack's allocator because OpcUa_Key_Clear gives it back. If
            // the second allocation fails, the destructor still releases the first.
            key->Key.Data = static_cast<OpcUa_Byte*>(OpcUa_Memory_Alloc(static_cast<OpcUa_UInt32>(key->Key.Length)));
            if (!key->Key.Data)
                return OpcUa_BadOutOfMemory;
        }
        status =
            OpcUa_Crypto_GenerateAsymmetricKeypair(provider, OpcUa_Crypto_Rsa_Id, s_keyBits, &publicKey, &privateKey);
        publicKey.Type = OpcUa_Crypto_KeyType_Rsa_Public;
        privateKey.Type = OpcUa_Crypto_KeyType_Rsa_Private;
        return status;
    }

    OpcUa_Key publicKey;
    OpcUa_Key privateKey;
};
} // namespace

QvoProjectCertificate::QvoProjectCertificate(QvoWexProject& project)
    : m_project(project)
    , m_directory(project.projectDirectory())
{
}

QString QvoProjectCertificate::hostName()
{
    // Only what a DNS name may hold: the name also goes into the
    // certificate's extension text, where a comma would start a new entry.
    QString host;
    // Other characters are dropped, not replaced: "lab_pc,7" becomes "labpc7", and a name of which
    // nothing remains becomes "localhost".
    for (const QChar c : QSysInfo::machineHostName())
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('.'))
            host += c;
    return host.isEmpty() ? QStringLiteral("localhost") : host;
}

QString QvoProjectCertificate::applicationName() const
{
    QString project = QFileInfo(m_project.settingsFile()).fileName();
    // "plant.zel.xml" leaves "plant"; a file with another ending, such as "plant.xml", keeps its
    // whole name.
    if (project.endsWith(s_strProjectSuffix))
        project.chop(s_strProjectSuffix.size());
    return project.isEmpty() ? QStringLiteral("Kelvo") : QStringLiteral("Kelvo %1").arg(project);
}

// A space in the name becomes "%20", while a colon stays because it is passed as an exception:
// "plant 2" turns into "plant%202".
QString QvoProjectCertificate::applicationUri() const
{
    // Percent-encoded: nothing of the project's name can end the extension
    // entry the URI is written into.
    return QStringLiteral("urn:%1:%2")
        .arg(hostName(), QString::fromLatin1(QUrl::toPercentEncoding(applicationName(), QByteArrayLiteral(":"))));
}

QString QvoProjectCertificate::setting(const char* key) const
{
    QvoSettingsModel* settings = m_project.settingsModel();
    // Without a settings model each setting reads as empty, which the callers treat as nothing to
    // make.
    return settings ? settings->readSetting(QLatin1String(key), false).toString() : QString();
}

QString QvoProjectCertificate::projectPath(const char* key) const
{
    const QString value = setting(key);
    if (value.isEmpty())
        return QString();
    // The check must come before the path is joined and cleaned: "../pki/own.der" would otherwise
    // turn into a normal looking absolute path beside the project folder.
    if (!qvoIsRelativePathInside(QDir::fromNativeSeparators(value))) {
        qvoLog(Warning,
               QStringLiteral("%1 \"%2\" is not a path inside the project folder: nothing is made there")
                   .arg(QLatin1String(key), value),
               source());
        return QString();
    }
    return QDir::cleanPath(m_directory.absoluteFilePath(value));
}

bool QvoProjectCertificate::makeFolder(const char* key)
{
    const QString path = projectPath(key);
    // An empty path, whether unset or refused by projectPath, counts as success: there is nothing
    // to make.
    if (path.isEmpty() || QFileInfo(path).isDir())
        return true;
    if (!QDir().mkpath(path)) {
        qvoLog(Error, QStringLiteral("Can't create the folder \"%1\" of %2").arg(path, QLatin1String(key)), source());
        return false;
    }
    qvoLog(Info, QStringLiteral("Created the folder \"%1\" of %2").arg(path, QLatin1String(key)), source());
    return true;
}

bool QvoProjectCertificate::makeMissing()
{
    bool made = makeFolder(s_keyTrustList);
    // Unlike &&, the &= still calls makeFolder when the first folder failed, so both are tried.
    made &= makeFolder(s_keyRevocationList);
    const QString certificatePath = projectPath(s_keyCertificate);
    const QString keyPath = projectPath(s_keyPrivateKey);
    // Certificate and key are only made as a pair, so one unusable path rules out both; the result
    // is then that of the folders.
    if (certificatePath.isEmpty() || keyPath.isEmpty())
        return made;
    const bool certificateExists = QFileInfo::exists(certificatePath);
    const bool keyExists = QFileInfo::exists(keyPath);
    if (certificateExists && keyExists)
        return made;
    if (certificateExists != keyExists) {
        // A new pair would replace the file that is there.
        qvoLog(Warning,
               QStringLiteral("\"%1\" exists but \"%2\" does not: no certificate is made, the existing file is kept")
                   .arg(certificateExists ? certificatePath : keyPath, certificateExists ? keyPath : certificatePath),
               source());
        // A lone file is logged but is no failure: the result again tells only about the folders.
        return made;
    }
    if (!OpcUa_ProxyStub_g_PlatformLayerCalltable) {
        // Only the stack's own functions make certificates here.
        qvoLog(Warning, QStringLiteral("The OPC UA stack is not running: \"%1\" is not made").arg(certificatePath),
               source());
        // Here a wanted pair could not be made, so the result is false even if both folders are
        // fine.
        return false;
    }
    // makeCertificate stands first so that a failed folder does not keep it from running.
    return makeCertificate(certificatePath, keyPath) && made;
}

bool QvoProjectCertificate::makeCertificate(const QString& certificatePath, const QString& keyPath)
{
    // Returns false so that each step below can log and leave in one statement.
    auto fail = [&](const QString& step, OpcUa_StatusCode status) {
        qvoLog(Error,
               QStringLiteral("Can't make the project's certificate \"%1\": %2 failed (%3)")
                   .arg(certificatePath, step, statusText(status)),
               source());
        return false;
    };
    // The two settings may name different folders. mkpath also succeeds for a folder that exists
    // already.
    for (const QString& file : {certificatePath, keyPath}) {
        const QString folder = QFileInfo(file).absolutePath();
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("creating the folder \"%1\"").arg(folder), OpcUa_Bad);
    }

    // Provider and key pair release themselves, so the early returns below need no cleanup for
    // them.
    Provider provider;
    if (OpcUa_IsBad(provider.status()))
        return fail(QStringLiteral("the crypto provider"), provider.status());
    KeyPair keys;
    OpcUa_StatusCode status = keys.generate(provider.get());
    if (OpcUa_IsBad(status))
        return fail(QStringLiteral("generating the key pair"), status);

    // These arrays have to stay alive until the certificate is created: the name and extension
    // entries hold only pointers into them.
    const QByteArray host = hostName().toUtf8();
    const QByteArray name = applicationName().toUtf8();
    const QByteArray uri = applicationUri().toUtf8();
    const QByteArray alternativeNames = "URI:" + uri + ",DNS:" + host;
    const OpcUa_Crypto_NameEntry names[] = {{"CN", name.constData()}, {"DC", host.constData()}};
    const OpcUa_Crypto_Extension extensions[] = {
        {"subjectAltName", alternativeNames.constData()},
        {"basicConstraints", "critical,CA:FALSE"},
        {"keyUsage", "critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,keyCertSign"},
        {"extendedKeyUsage", "serverAuth,clientAuth"},
        {"subjectKeyIdentifier", "hash"},
        {"authorityKeyIdentifier", "keyid,issuer"},
    };
    // The pair signs for itself: no issuer certificate is passed, and the private key belongs to
    // the public key being certified.
    OpcUa_Void* certificate = nullptr;
    // Valid from a minute ago: a peer whose clock is a little behind takes it.
    status = OpcUa_Crypto_CreateCertificate(provider.get(), 0, dateTimeIn(-60),
                                            dateTimeIn(qint64(s_validYears) * 365 * 24 * 3600 + 24 * 3600),
                                            names, sizeof(names) / sizeof(names[0]), &keys.publicKey, extensions,
                                            sizeof(extensions) / sizeof(extensions[0]),
                                            OpcUa_Crypto_SignatureAlgorithm_Sha256, nullptr, &keys.privateKey,
                                            &certificate);
    if (OpcUa_IsBad(status))
        return fail(QStringLiteral("creating the certificate"), status);
    OpcUa_ByteString der;
    OpcUa_ByteString_Initialize(&der);
    status = OpcUa_P_OpenSSL_X509_Encode(certificate, &der);
    // Freed before the status is looked at, so that a failed encoding does not leak the
    // certificate.
    OpcUa_P_OpenSSL_X509_Free(&certificate);
    if (OpcUa_IsBad(status))
        return fail(QStringLiteral("encoding the certificate"), status);
    // Takes a copy of the encoded bytes, which is why the stack's buffer can be cleared right
    // after.
    const QByteArray bytes(reinterpret_cast<const char*>(der.Data), der.Length);
    OpcUa_ByteString_Clear(&der);

    // The key first: a certificate without its key would stop the next
    // start from making a pair.
    OpcUa_CertificateStoreConfiguration configuration;
    OpcUa_CertificateStoreConfiguration_Initialize(&configuration);
    // The configuration takes a pointer to non-const char, so the literal is put into an array of
    // its own.
    static char s_pkiType[] = OpcUa_PKI_Type_OpenSSL;
    configuration.strPkiType = s_pkiType;
    OpcUa_PKIProvider pki;
    std::memset(&pki, 0, sizeof(pki));
    status = OpcUa_PKIProvider_Create(&configuration, &pki);
    if (OpcUa_IsGood(status)) {
        status = OpcUa_PKIProvider_SavePrivateKeyToFile(&pki, QFile::encodeName(keyPath).constData(),
                                                        OpcUa_Crypto_Encoding_PEM, nullptr, &keys.privateKey.Key);
        // The provider is deleted whether or not the key was saved; status keeps the result of the
        // saving for the check below.
        OpcUa_PKIProvider_Delete(&pki);
    }
    if (OpcUa_IsBad(status))
        return fail(QStringLiteral("writing the private key \"%1\"").arg(keyPath), status);
    if (!qvoSaveFileContents(certificatePath, bytes)) {
        // A key left alone would make the next makeMissing keep the existing file and make no
        // pair, so it goes and a later start can try again.
        QFile::remove(keyPath);
        return fail(QStringLiteral("writing \"%1\"").arg(certificatePath), OpcUa_Bad);
    }
    // A single arg call fills in all four values together; with chained calls a "%20" in the URI
    // could be taken for a place marker.
    qvoLog(Info,
           QStringLiteral("Created the project's certificate \"%1\" for \"%2\" (%3) and its private key \"%4\"")
               .arg(certificatePath, QString::fromUtf8(name), QString::fromUtf8(uri), keyPath),
           source());
    return true;
}
