#include "qvosamefile.h"

#include "qvopathbelow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <sys/stat.h>

namespace
{
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    QPair<quint64, quint64> key() const { return qMakePair(quint64(device), quint64(inode)); }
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

// The longest part of a resolved path that exists; rest is what follows it.
bool nearestExisting(const QString& resolved, FileIdentity& identity, QString& rest)
{
    for (QString existing = resolved;; existing = parentOf(existing)) {
        if (identityOf(existing, identity)) {
            rest = resolved.mid(existing.size());
            return true;
        }
        if (existing == QLatin1String("/"))
            return false;
    }
}

QString joined(const QString& base, const QString& rest)
{
    return QDir::cleanPath(base + QLatin1Char('/') + rest);
}

// The entry below top (links followed) that is the file or folder target;
// empty when there is none. Each folder is entered once, so links that
// lead back above end there.
QString entryWithIdentity(const QString& top, const FileIdentity& topIdentity, const FileIdentity& target)
{
    if (topIdentity == target)
        return top;
    QSet<QPair<quint64, quint64>> entered{topIdentity.key()};
    QStringList pending{top};
    while (!pending.isEmpty()) {
        const QString folder = pending.takeLast();
        const QStringList names =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QString& name : names) {
            const QString entry = folder + QLatin1Char('/') + name;
            struct stat status = {};
            // A link that leads nowhere is no file of the folder.
            if (::stat(QFile::encodeName(entry).constData(), &status) != 0)
                continue;
            FileIdentity identity;
            identityOf(status, identity);
            if (identity == target)
                return entry;
            if (S_ISDIR(status.st_mode) && !entered.contains(identity.key())) {
                entered.insert(identity.key());
                pending << entry;
            }
        }
    }
    return QString();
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

QString qvoPathInFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return QString();
    const QString top = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString resolvedFolder = qvoResolvedPath(folder);
    const QString resolvedPath = qvoResolvedPath(path);
    if (qvoIsAtOrBelow(resolvedPath, resolvedFolder))
        return joined(top, resolvedPath.mid(resolvedFolder.size()));
    FileIdentity folderIdentity;
    FileIdentity target;
    QString rest;
    if (!identityOf(resolvedFolder, folderIdentity) || !nearestExisting(resolvedPath, target, rest))
        return QString();
    // A file that is not there yet is met through the folder it would go in.
    const QString entry = entryWithIdentity(top, folderIdentity, target);
    return entry.isEmpty() ? QString() : joined(entry, rest);
}

bool qvoIsOpenAs(const QString& path, int descriptor)
{
    struct stat status = {};
    FileIdentity open;
    FileIdentity named;
    return !path.isEmpty() && ::fstat(descriptor, &status) == 0 && identityOf(status, open) && identityOf(path, named)
        && open == named;
}
