#include "qvosamefile.h"

#include "qvopathbelow.h"
#include "qvosavefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <climits>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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

// What path leads to: a stream by the file its descriptor has open,
// whatever name that file goes by now; any other path as resolved.
bool targetIdentity(const QString& path, const QString& resolved, FileIdentity& identity)
{
    struct stat status = {};
    if (qvoStreamDescriptor(path) >= 0)
        return qvoTargetStatus(path, &status) && identityOf(status, identity);
    return identityOf(resolved, identity);
}

QString parentOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString joined(const QString& base, const QString& rest)
{
    return QDir::cleanPath(base + QLatin1Char('/') + rest);
}

// As many links as the system follows in one path.
const int s_maxLinks = 40;

// A folder the path lies in (or the path itself), with what of the path
// lies below it.
struct Container
{
    FileIdentity identity;
    QString rest;
};

// The existing part of a resolved path and every folder above it, nearest
// first.
QVector<Container> containersOf(const QString& resolved)
{
    QVector<Container> containers;
    for (QString existing = resolved;; existing = parentOf(existing)) {
        Container container;
        if (identityOf(existing, container.identity)) {
            container.rest = resolved.mid(existing.size());
            containers << container;
        }
        if (existing == QLatin1String("/"))
            return containers;
    }
}

// Where the path lies below the entry when the entry is one of its
// containers; empty when it is none.
QString metAt(const QString& entry, const FileIdentity& identity, const QVector<Container>& containers)
{
    for (const Container& container : containers) {
        if (container.identity == identity)
            return joined(entry, container.rest);
    }
    return QString();
}

// The path below top (links followed) that meets one of the containers of
// the resolved path; empty when there is none. Each folder is entered once,
// and a link to a folder that holds top (the way back up) is none of top's:
// a link to the project's parent does not make the whole project part of
// its library. A link whose target is not there yet meets what would be
// written through it. A plain file is looked at only when the path is a
// file with other names: otherwise the folder that holds it, or a link to
// it, is what meets it, and a large folder costs a read of each of its
// folders, not a look at each file.
QString pathMeeting(const QString& top, const FileIdentity& topIdentity, const QString& resolvedPath,
                    const QVector<Container>& containers, bool otherNames)
{
    // Folders entered, and those that hold top.
    QSet<QPair<quint64, quint64>> passed{topIdentity.key()};
    for (const Container& container : containersOf(qvoResolvedPath(top)))
        passed.insert(container.identity.key());
    QString met = metAt(top, topIdentity, containers);
    QVector<QByteArray> pending{QFile::encodeName(top)};
    while (met.isEmpty() && !pending.isEmpty()) {
        const QByteArray folder = pending.takeLast();
        DIR* listing = ::opendir(folder.constData());
        if (!listing)
            continue;
        while (const dirent* entry = ::readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            const unsigned char type = entry->d_type;
            if (!otherNames && type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN)
                continue;
            const QByteArray path = folder + '/' + entry->d_name;
            const QString name = QFile::decodeName(path);
            struct stat status = {};
            if (::stat(path.constData(), &status) != 0) {
                const QString target = qvoResolvedPath(name);
                if (qvoIsAtOrBelow(resolvedPath, target)) {
                    met = joined(name, resolvedPath.mid(target.size()));
                    break;
                }
                continue;
            }
            FileIdentity identity;
            identityOf(status, identity);
            if (S_ISDIR(status.st_mode) && passed.contains(identity.key()))
                continue;
            met = metAt(name, identity, containers);
            if (!met.isEmpty())
                break;
            if (S_ISDIR(status.st_mode)) {
                passed.insert(identity.key());
                pending << path;
            }
        }
        ::closedir(listing);
    }
    return met;
}
} // namespace

QString qvoResolvedPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // Name by name as the file system walks it, so that a link whose target
    // is not there yet leads to where a write through it would go.
    QStringList pending = QFileInfo(path).absoluteFilePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString resolved = QStringLiteral("/");
    int links = 0;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            resolved = parentOf(resolved);
            continue;
        }
        const QString next = joined(resolved, name);
        struct stat status = {};
        const QByteArray encoded = QFile::encodeName(next);
        // What is not there yet, and a chain of links too long to be one
        // the system follows, stay as written.
        if (::lstat(encoded.constData(), &status) != 0 || (S_ISLNK(status.st_mode) && ++links > s_maxLinks))
            return QDir::cleanPath(next + QLatin1Char('/') + pending.join(QLatin1Char('/')));
        if (!S_ISLNK(status.st_mode)) {
            resolved = next;
            continue;
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t size = ::readlink(encoded.constData(), target.data(), size_t(target.size()));
        if (size <= 0 || size >= target.size())
            return QDir::cleanPath(next + QLatin1Char('/') + pending.join(QLatin1Char('/')));
        target.truncate(int(size));
        const QString text = QFile::decodeName(target);
        pending = text.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
        if (text.startsWith(QLatin1Char('/')))
            resolved = QStringLiteral("/");
    }
    return resolved;
}

bool qvoIsSameFile(const QString& first, const QString& second)
{
    if (first.isEmpty() || second.isEmpty())
        return false;
    const QString a = qvoResolvedPath(first);
    const QString b = qvoResolvedPath(second);
    FileIdentity identityA;
    FileIdentity identityB;
    if (targetIdentity(first, a, identityA) && targetIdentity(second, b, identityB))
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
    if (!identityOf(resolvedFolder, folderIdentity))
        return QString();
    struct stat status = {};
    const bool otherNames = ::stat(QFile::encodeName(resolvedPath).constData(), &status) == 0
        && !S_ISDIR(status.st_mode) && status.st_nlink > 1;
    // A file that is not there yet is met through the folder it would go in.
    return pathMeeting(top, folderIdentity, resolvedPath, containersOf(resolvedPath), otherNames);
}

bool qvoIsOpenAs(const QString& path, int descriptor)
{
    struct stat status = {};
    FileIdentity open;
    FileIdentity named;
    return !path.isEmpty() && ::fstat(descriptor, &status) == 0 && identityOf(status, open) && identityOf(path, named)
        && open == named;
}
