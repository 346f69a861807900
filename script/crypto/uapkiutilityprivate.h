#ifndef UAPKIUTILITYPRIVATE_H
#define UAPKIUTILITYPRIVATE_H

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <functional>

#include "opcua_pki.h"
#include "uasharedpayload.h"

class UaByteStringPrivate;

// The payload of "UaPkiUtility": the settings of a certificate store (PKI
// type, trust list and revocation list directories) and the stack's PKI
// provider. Each operation opens the store with the current settings, does
// its one job and closes it again, under the payload's mutex.
class UaPkiUtilityPrivate : public UaSharedPayload
{
public:
    // PKI type "OpenSSL", no locations.
    UaPkiUtilityPrivate();
    // The other's PKI type ("OpenSSL" where it has none) and locations; the
    // store starts closed.
    UaPkiUtilityPrivate(const UaPkiUtilityPrivate& other);
    UaPkiUtilityPrivate& operator=(const UaPkiUtilityPrivate&) = delete;
    ~UaPkiUtilityPrivate() override;

    // The stack's name of the PKI type ("OpenSSL", "None", ...); empty for
    // none.
    QString pkiTypeName() const;
    void setPkiTypeName(const QString& name);

    // Absolute paths.
    QString trustListLocation() const { return m_strTrustListLocation; }
    void setTrustListLocation(const QString& path) { m_strTrustListLocation = path; }
    QString revocationListLocation() const { return m_strRevocationListLocation; }
    void setRevocationListLocation(const QString& path) { m_strRevocationListLocation = path; }

    // The file's DER certificate into certificate; on failure certificate
    // keeps what it held.
    OpcUa_StatusCode loadCertificateFromFile(const QByteArray& path, UaByteStringPrivate& certificate);
    // The RSA key of a PEM file (no pass phrase) as PKCS #1 DER into
    // privateKey; on failure privateKey keeps what it held.
    OpcUa_StatusCode loadPrivateKeyFromFile(const QByteArray& path, UaByteStringPrivate& privateKey);
    // The certificate (and the chain behind it) against the trust list.
    OpcUa_StatusCode validateCertificate(const UaByteStringPrivate& certificate);

private:
    // Opens the store, runs the load into a new byte string that target takes
    // over on Good, and closes the store; target keeps its bytes otherwise.
    OpcUa_StatusCode loadFile(UaByteStringPrivate& target,
                              const std::function<OpcUa_StatusCode(OpcUa_ByteString*)>& load);
    // Callers hold the mutex.
    OpcUa_StatusCode openStore();
    OpcUa_StatusCode closeStore();

    OpcUa_PKIProvider m_provider;
    OpcUa_CertificateStoreConfiguration m_configuration;
    QString m_strTrustListLocation;
    QString m_strRevocationListLocation;
    QMutex m_mutex;
    bool m_bProviderCreated = false;
    bool m_bStoreOpen = false;
    OpcUa_Void* m_pStore = nullptr;
};

#endif // UAPKIUTILITYPRIVATE_H
