/*
 * Collects the client's security material from the project settings and passes it on to channels.
 * load() comes first: it fills the PKI utility and the two byte strings that configureChannel()
 * later reads. Its steps stop at the first failure and undo nothing, so the object can be partly
 * filled when it returns false.
 */
#include "qvobrowsercredentials.h"

#include "uachannelclass.h"
#include "uapkitype.h"
#include "uastatuscodeclass.h"

QvoBrowserCredentials::QvoBrowserCredentials(const QDir& projectDirectory)
    : m_projectDirectory(projectDirectory)
{
}

bool QvoBrowserCredentials::load(const Setting& setting, QString& error)
{
    // Each step names the setting's key, not its value.
    auto require = [&setting, &error](const char* key, const char* name, QString& value) {
        // A missing key and an empty text count alike, since an invalid QVariant converts to an
        // empty string.
        value = setting(QLatin1String(key)).toString();
        if (value.isEmpty())
            error = QStringLiteral("Can't get %1 from settings %2").arg(QLatin1String(name), QLatin1String(key));
        return !value.isEmpty();
    };
    // The file is named: a path that is wrong is seen at once.
    auto loaded = [this, &error](const UaStatusCodeClass& status, const char* name, const QString& file) {
        if (status.isGood())
            return true;
        // All texts go in with one arg() call, so a "%1" inside a file name is not substituted
        // again. cleanPath() folds the dots: "../pki/a.der" in project /p is shown as /pki/a.der.
        error = QStringLiteral("Error loading %1: %2 (file \"%3\")")
                    .arg(QLatin1String(name), status.toString(), QDir::cleanPath(absolutePath(file)));
        return false;
    };
    QString location;
    if (!require("/Advanced/Certificates/CertificateTrustListLocation", "CertificateTrustListLocation", location))
        return false;
    m_pkiUtility.setCertificateTrustListLocation(absolutePath(location));
    if (!require("/Advanced/Certificates/CertificateRevocationListLocation", "CertificateRevocationListLocation",
                 location))
        return false;
    m_pkiUtility.setCertificateRevocationListLocation(absolutePath(location));
    m_pkiUtility.setPkiType(UaPkiType::OpenSSL);
    QString file;
    // The short circuit keeps the file from being loaded without a path, and error holds the
    // message of the step that failed.
    if (!require("/Advanced/Certificates/ClientCertificate", "ClientCertificate", file) ||
        !loaded(m_pkiUtility.loadCertificateFromFile(absolutePath(file), &m_certificate), "ClientCertificate", file))
        return false;
    return require("/Advanced/Certificates/ClientPrivateKey", "ClientPrivateKey", file) &&
        loaded(m_pkiUtility.loadPrivateKeyFromFile(absolutePath(file), &m_privateKey), "ClientPrivateKey", file);
}

quint32 QvoBrowserCredentials::timeout(const Setting& setting)
{
    bool converts = false;
    // Empty, negative, non-numeric or too large text does not convert, so "2500" gives 2500, while
    // "-5", "5 s" and "0" all give 10000.
    const uint configured =
        setting(QStringLiteral("/Server Test/Secure Channel/NetworkTimeout")).toString().toUInt(&converts);
    return converts && configured > 0 ? configured : DefaultTimeout;
}

void QvoBrowserCredentials::configureChannel(UaChannelClass& channel, qint32 pkiType) const
{
    // The type is the caller's choice and can differ from the OpenSSL type load() sets on the
    // utility.
    channel.setPkiType(pkiType);
    channel.setCertificateTrustListLocation(m_pkiUtility.getCertificateTrustListLocation());
    channel.setCertificateRevocationListLocation(m_pkiUtility.getCertificateRevocationListLocation());
    channel.setClientCertificate(&m_certificate);
    channel.setClientPrivateKey(&m_privateKey);
}
