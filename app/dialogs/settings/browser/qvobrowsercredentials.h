#ifndef QVOBROWSERCREDENTIALS_H
#define QVOBROWSERCREDENTIALS_H

#include <QDir>
#include <QString>
#include <QVariant>

#include <functional>

#include "uabytestringclass.h"
#include "uapkiutilityclass.h"

class UaChannelClass;

// The client side of a connection the settings dialog makes on its own (the
// server browser, the select-certificate dialog): the project's trust and
// revocation lists in a PKI utility, and the client's certificate and
// private key loaded through it. Relative paths lie in the project
// directory.
class QvoBrowserCredentials
{
public:
    using Setting = std::function<QVariant(const QString& key)>;

    explicit QvoBrowserCredentials(const QDir& projectDirectory);

    // Reads the trust-list and revocation-list locations, the client
    // certificate and the private key from the settings and loads both
    // files. False with the message of the first failed step.
    bool load(const Setting& setting, QString& error);

    // Gives a channel the PKI type, the two list locations and the client's
    // certificate and key.
    void configureChannel(UaChannelClass& channel, qint32 pkiType) const;

    // The longest, in milliseconds, the dialog's own connections wait for a
    // server: the project's network timeout, or DefaultTimeout where it sets
    // none (or 0, no limit), so that no dialog waits for ever.
    static quint32 timeout(const Setting& setting);
    static const quint32 DefaultTimeout = 10000;

    UaPkiUtilityClass& pkiUtility() { return m_pkiUtility; }
    const UaByteStringClass& certificate() const { return m_certificate; }
    const UaByteStringClass& privateKey() const { return m_privateKey; }
    // A path of the settings as the tool's file operations take it.
    QString absolutePath(const QString& path) const { return m_projectDirectory.absoluteFilePath(path); }

private:
    QDir m_projectDirectory;
    UaPkiUtilityClass m_pkiUtility;
    UaByteStringClass m_certificate;
    UaByteStringClass m_privateKey;
};

#endif // QVOBROWSERCREDENTIALS_H
