// What "nothing changed" compares: every file below a folder, hidden ones
// included, by its path relative to the folder, with its bytes.
#ifndef FOLDERFILES_H
#define FOLDERFILES_H
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>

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

// The files that differ between two snapshots of folderFiles(), each with
// what became of it: a readable failure where comparing the maps is not.
inline QStringList changedFiles(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after)
{
    QStringList changed;
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (!after.contains(it.key()))
            changed << it.key() + QStringLiteral(" (gone)");
        else if (after.value(it.key()) != it.value())
            changed << it.key() + QStringLiteral(" (changed)");
    }
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        if (!before.contains(it.key()))
            changed << it.key() + QStringLiteral(" (new)");
    }
    return changed;
}

// Copies every file below a folder into another, over what is there; the
// folders on the way are made. False at the first file that fails.
inline bool copyFolder(const QString& source, const QString& target)
{
    QDirIterator it(source, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = target + QLatin1Char('/') + QDir(source).relativeFilePath(file);
        QFile::remove(copy);
        if (!QDir().mkpath(QFileInfo(copy).absolutePath()) || !QFile::copy(file, copy))
            return false;
    }
    return true;
}
} // namespace kelvo
#endif
