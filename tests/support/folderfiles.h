// What "nothing changed" compares: every file below a folder, hidden ones
// included, by its path relative to the folder, with its bytes.
#ifndef FOLDERFILES_H
#define FOLDERFILES_H
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

namespace kelvo {
inline QMap<QString, QByteArray> folderFiles(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        files.insert(QDir(folder).relativeFilePath(file.fileName()),
                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}
} // namespace kelvo
#endif
