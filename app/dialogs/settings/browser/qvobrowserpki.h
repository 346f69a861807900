#ifndef QVOBROWSERPKI_H
#define QVOBROWSERPKI_H

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QVariant>

#include <functional>

#include "opcua_platformdefs.h"
#include "uabytestringclass.h"

class UaChannelClass;

// What the browser and the select-certificate dialog need of the PKI: the
// client's certificate and key files, the trust check of a server
// certificate against the project's trust and revocation lists, and the
// asymmetric signature and encryption of the session's proofs. Relative
// paths are taken from the project directory. Built on the stack's PKI and
// crypto providers.
class QvoBrowserPki
{
public:
    explicit QvoBrowserPki(const QDir& projectDirectory);

    void setCertificateTrustListLocation(const QString& location);
    void setCertificateRevocationListLocation(const QString& location);
    QString certificateTrustListLocation() const { return m_sTrustList; }
    QString certificateRevocationListLocation() const { return m_sRevocationList; }
    QString absolutePath(const QString& path) const;

    // A DER certificate file; its bytes only on Good.
    OpcUa_StatusCode loadCertificateFromFile(const QString& path, QByteArray& certificate) const;
    // An unencrypted PEM private key as the channel takes it; only on Good.
    OpcUa_StatusCode loadPrivateKeyFromFile(const QString& path, QByteArray& privateKey) const;
    // Good when the certificate is trusted by the lists.
    OpcUa_StatusCode validateCertificate(const QByteArray& certificate) const;

    // The policy's asymmetric signature of the data with the private key.
    static OpcUa_StatusCode sign(const QString& policyUri, const QByteArray& data, const QByteArray& privateKey,
                                 QByteArray& signature);
    // The policy's asymmetric encryption with the certificate's public key.
    static OpcUa_StatusCode encrypt(const QString& policyUri, const QByteArray& data, const QByteArray& certificate,
                                    QByteArray& cipherText);
    // Reads the trust-list and revocation-list locations, the client
    // certificate and the private key from the settings (setting(key)) and
    // loads both files. False with the message of the first failed step.
    bool loadClientCredentials(const std::function<QVariant(const QString&)>& setting,
                               QByteArray& certificate,
                               QByteArray& privateKey,
                               QString& error);

    // Gives a channel the PKI type, the two list locations and the client's
    // certificate and key.
    void configureChannel(UaChannelClass& channel, qint32 pkiType, const QByteArray& certificate,
                          const QByteArray& privateKey) const;
    // The stack's byte string of the bytes: null stays null.
    static UaByteStringClass byteString(const QByteArray& bytes);

    // Random bytes from OpenSSL.
    static QByteArray randomBytes(int count);

private:
    QDir m_projectDirectory;
    QString m_sTrustList;
    QString m_sRevocationList;
};

#endif // QVOBROWSERPKI_H
