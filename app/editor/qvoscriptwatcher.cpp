#include "qvoscriptwatcher.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace
{
using Identity = QPair<quint64, quint64>;

// The device and inode of the file at path; none for a folder or nothing.
Identity identity(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return Identity();
    return Identity(quint64(info.st_dev), quint64(info.st_ino));
}

// The nearest folder of path that is there: a branch switch may take the
// file's folders along.
QString nearestFolder(const QString& path)
{
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            break;
        folder = up;
    }
    return folder;
}
} // namespace

QvoScriptWatcher::QvoScriptWatcher(QObject* parent)
    : QObject(parent)
    , m_watcher(this)
{
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &QvoScriptWatcher::sltFileChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &QvoScriptWatcher::sltFolderChanged);
}

void QvoScriptWatcher::setPaths(const QStringList& paths)
{
    m_paths = QSet<QString>(paths.begin(), paths.end());
    m_paths.remove(QString());
    for (const QString& path : follow())
        emit sigFileChanged(path);
}

void QvoScriptWatcher::sltFileChanged(const QString& path)
{
    QStringList changed = follow();
    if (m_paths.contains(path) && !changed.contains(path))
        changed.prepend(path);
    for (const QString& file : changed)
        emit sigFileChanged(file);
}

void QvoScriptWatcher::sltFolderChanged()
{
    for (const QString& path : follow())
        emit sigFileChanged(path);
}

QStringList QvoScriptWatcher::follow()
{
    QStringList changed;
    QSet<QString> folders;
    const QStringList watchedFiles = m_watcher.files();
    for (const QString& path : watchedFiles) {
        if (!m_paths.contains(path))
            m_watcher.removePath(path);
    }
    for (auto it = m_identities.begin(); it != m_identities.end();) {
        if (m_paths.contains(it.key()))
            ++it;
        else
            it = m_identities.erase(it);
    }

    for (const QString& path : qAsConst(m_paths)) {
        const Identity now = identity(path);
        const bool known = m_identities.contains(path);
        if (now == Identity()) {
            // Gone: its folder tells when it is back. Known as gone, with no
            // identity, so that its return counts as a change.
            if (watchedFiles.contains(path))
                m_watcher.removePath(path);
            if (known && m_identities.value(path) != Identity())
                changed << path;
            m_identities.insert(path, Identity());
            folders.insert(nearestFolder(path));
            continue;
        }
        const bool watched = watchedFiles.contains(path);
        if (watched && m_identities.value(path) == now)
            continue;
        if (watched)
            m_watcher.removePath(path);
        if (!m_watcher.addPath(path)) {
            // Not watchable (the system's watch limit): its folder stands in.
            folders.insert(nearestFolder(path));
            continue;
        }
        // A file first seen is no change; one back or replaced is.
        if (known)
            changed << path;
        m_identities.insert(path, now);
    }

    const QStringList watchedFolders = m_watcher.directories();
    for (const QString& folder : watchedFolders) {
        if (!folders.contains(folder))
            m_watcher.removePath(folder);
    }
    for (const QString& folder : qAsConst(folders)) {
        if (!watchedFolders.contains(folder))
            m_watcher.addPath(folder);
    }
    return changed;
}
