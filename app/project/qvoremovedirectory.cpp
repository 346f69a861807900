#include "qvoremovedirectory.h"

#include <QDir>
#include <QFileInfo>

namespace
{
void removeContents(const QString& path)
{
    QDir dir(path);
    const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            removeContents(entry.absoluteFilePath());
            dir.rmdir(entry.fileName());
        } else {
            dir.remove(entry.fileName());
        }
    }
}
} // namespace

bool qvoRemoveDirectory(QDir& dir)
{
    // A folder that is itself a link loses the link, not what it points at.
    const bool isLink = QFileInfo(dir.absolutePath()).isSymLink();
    if (!isLink)
        removeContents(dir.absolutePath());
    const QString name = dir.dirName();
    if (dir.cdUp()) {
        if (isLink)
            dir.remove(name);
        else
            dir.rmdir(name);
    }
    return true;
}
