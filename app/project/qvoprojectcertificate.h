#ifndef QVOPROJECTCERTIFICATE_H
#define QVOPROJECTCERTIFICATE_H

#include <QDir>
#include <QString>

class QvoWexProject;

// The project's own application instance certificate: what its certificate
// settings name but does not exist yet is made when the project opens, so
// that the server browser and the certificate dialog work out of the box.
// The trust-list and revocation-list folders are created; a missing
// certificate together with its missing key is made with the stack's
// certificate functions (RSA 2048, SHA-256, five years, subject and URI
// from the application name and the host, the host as DNS name), the key
// in PEM readable by its owner only. Files that exist are never touched,
// and a path that leads out of the project folder is left alone. Each thing
// made, and each failure, goes to the Trace log.
class QvoProjectCertificate
{
public:
    explicit QvoProjectCertificate(QvoWexProject& project);

    // Makes what is missing; false when something could not be made.
    bool makeMissing();

    // The application name and URI the certificate is made for.
    QString applicationName() const;
    QString applicationUri() const;
    static QString hostName();

private:
    QString setting(const char* key) const;
    // The absolute path of a setting's relative path inside the project;
    // empty (and logged) for an empty setting or one that leads out.
    QString projectPath(const char* key) const;
    bool makeFolder(const char* key);
    bool makeCertificate(const QString& certificatePath, const QString& keyPath);

    QvoWexProject& m_project;
    QDir m_directory;
};

#endif // QVOPROJECTCERTIFICATE_H
