#include "qvoremovedirectory.h"

#include <QDir>
#include <QFileInfo>

namespace
{
// Hidden entries count: one left behind keeps its folder and everything above it.
const QDir::Filters s_allEntries = QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

void noteBlocked(QString* blocked, const QString& path)
{
    if (blocked && blocked->isEmpty())
        *blocked = path;
}

void removeContents(const QString& path, QString* blocked)
{
    QDir dir(path);
    const QFileInfoList entries = dir.entryInfoList(s_allEntries);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            removeContents(entry.absoluteFilePath(), blocked);
            if (!dir.rmdir(entry.fileName()))
                noteBlocked(blocked, entry.absoluteFilePath());
        } else if (!dir.remove(entry.fileName())) {
            noteBlocked(blocked, entry.absoluteFilePath());
        }
    }
}
} // namespace

bool qvoRemoveDirectory(QDir& dir, QString* blocked)
{
    // A folder that is itself a link loses the link, not what it points at.
    const QString path = dir.absolutePath();
    const bool isLink = QFileInfo(path).isSymLink();
    QString firstBlocked;
    if (!isLink)
        removeContents(path, &firstBlocked);
    const QString name = dir.dirName();
    bool removed = false;
    if (dir.cdUp())
        removed = isLink ? dir.remove(name) : dir.rmdir(name);
    removed = removed || !QFileInfo::exists(path);
    if (!removed)
        noteBlocked(&firstBlocked, path);
    if (blocked)
        *blocked = removed ? QString() : firstBlocked;
    return removed;
}
