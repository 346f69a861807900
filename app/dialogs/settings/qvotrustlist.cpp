/*
 * Stores an accepted certificate in an existing directory, under a file name derived from its
 * thumbprint.
 */
#include "qvotrustlist.h"

#include "qvocertificateinfo.h"

#include <QDir>
#include <QSaveFile>

QString QvoTrustList::fileName(const QvoCertificateInfo& certificate)
{
    if (certificate.isNull())
        return QString();
    return QString::fromLatin1(certificate.thumbprint().toHex().toUpper()) + QStringLiteral(".der");
}

bool QvoTrustList::addCertificate(const QvoCertificateInfo& certificate, const QDir& directory)
{
    const QString name = fileName(certificate);
    // An empty name marks an empty certificate. The directory is not created here, so a missing
    // one is a failure.
    if (name.isEmpty() || !directory.exists())
        return false;
    QSaveFile file(directory.absoluteFilePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray der = certificate.der();
    if (file.write(der) != der.size())
    {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
