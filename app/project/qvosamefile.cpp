#include "qvosamefile.h"

#include "qvopathbelow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

namespace
{
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// Device and inode decide: a name in another letter case on a file system
// that ignores case, a hard link and a bind mount all meet the same file.
bool identityOf(const struct stat& status, FileIdentity& identity)
{
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    return true;
}

bool identityOf(const QString& path, FileIdentity& identity)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && identityOf(status, identity);
}

QString parentOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}
} // namespace

QString qvoResolvedPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString existing = absolute;
    QStringList missing;
    for (;;) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            missing.prepend(canonical);
            return QDir::cleanPath(missing.join(QLatin1Char('/')));
        }
        if (existing == QLatin1String("/"))
            return QDir::cleanPath(absolute);
        missing.prepend(existing.mid(existing.lastIndexOf(QLatin1Char('/')) + 1));
        existing = parentOf(existing);
    }
}

bool qvoIsSameFile(const QString& first, const QString& second)
{
    if (first.isEmpty() || second.isEmpty())
        return false;
    const QString a = qvoResolvedPath(first);
    const QString b = qvoResolvedPath(second);
    FileIdentity identityA;
    FileIdentity identityB;
    if (identityOf(a, identityA) && identityOf(b, identityB))
        return identityA == identityB;
    return a == b;
}

bool qvoLiesIn(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString resolvedFolder = qvoResolvedPath(folder);
    FileIdentity folderIdentity;
    if (!identityOf(resolvedFolder, folderIdentity))
        return qvoIsAtOrBelow(qvoResolvedPath(path), resolvedFolder);
    // Every folder above the resolved path is one the file lies in.
    for (QString candidate = qvoResolvedPath(path);; candidate = parentOf(candidate)) {
        FileIdentity identity;
        if (identityOf(candidate, identity) && identity == folderIdentity)
            return true;
        if (candidate == QLatin1String("/"))
            return false;
    }
}

bool qvoIsOpenAs(const QString& path, int descriptor)
{
    struct stat status = {};
    FileIdentity open;
    FileIdentity named;
    return !path.isEmpty() && ::fstat(descriptor, &status) == 0 && identityOf(status, open) && identityOf(path, named)
        && open == named;
}
