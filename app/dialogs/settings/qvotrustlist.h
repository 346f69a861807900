#ifndef QVOTRUSTLIST_H
#define QVOTRUSTLIST_H

#include <QString>

class QDir;
class QvoCertificateInfo;

// The trust-list directory as the tool writes it: a certificate accepted
// permanently lies there as DER under the name of its SHA-1 thumbprint.
class QvoTrustList
{
public:
    // 40 upper-case hexadecimal digits of the thumbprint and ".der"; empty
    // for an empty certificate. Nothing the peer wrote into the certificate
    // reaches the name.
    static QString fileName(const QvoCertificateInfo& certificate);
    // Writes the certificate into the directory through a temporary file,
    // replacing a file of the same name. False for an empty certificate or
    // a directory that cannot be written; an old file then stays as it was.
    static bool addCertificate(const QvoCertificateInfo& certificate, const QDir& directory);
};

#endif // QVOTRUSTLIST_H
