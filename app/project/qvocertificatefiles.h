#ifndef QVOCERTIFICATEFILES_H
#define QVOCERTIFICATEFILES_H

#include <QString>
#include <QVector>

// A file or folder of certificates and keys a project's settings name.
struct QvoCertificateFile
{
    QString key;
    // Absolute; a relative value is taken from the project folder, or from
    // the working directory where its value type says so.
    QString path;
    bool folder = false;
};

// What the settings file names as its certificates, keys and revocation
// lists (every setting whose value type is such a file) and as its trust
// and revocation list folders, read from the file as it is stored. Settings
// without a value are left out; a file that cannot be read names nothing.
QVector<QvoCertificateFile> qvoCertificateFiles(const QString& settingsFile);

#endif // QVOCERTIFICATEFILES_H
